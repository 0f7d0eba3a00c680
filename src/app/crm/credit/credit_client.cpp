/*
 * Builds the page of one credit customer and takes her settlements. build() is the centre: it
 * reads the figures from CreditBalance into m_figures, then draws a new body with the cards, the
 * credit sales and the open settlements, and the options menu and the settlement sheet work from
 * those same figures. A settlement goes from the sheet to createReg(), which stores it, waits for
 * the commit and then hands it to sendSettlement(); m_saving bars a second one meanwhile. The PDF
 * statement is a separate path, from shareWhatsApp() through generatePdf(), with its own m_pdfBusy
 * flag.
 */
#include "crm/credit/credit_client.h"

#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_reglement.h"
#include "crm/credit/credit_statement.h"
#include "crm/credit/credit_tabs.h"
#include "crm/credit/credit_widgets.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/sale_refunds.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/share/share_sheet.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/date_picker.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "vente/checkout/checkout_dialogs.h"

#include <QFile>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

const QString creditClientTag = QStringLiteral("[CreditClient]");

// The customer's picture, drawn round inside a ring of the primary colour.
class CreditAvatar : public QWidget
{
public:
    CreditAvatar(int diameter, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_renderer(QStringLiteral(":/images/avatar.svg"), this)
    {
        setObjectName(QStringLiteral("avatar"));
        // The 8 extra pixels make room for the ring. With a diameter of 80 the widget is 88 wide,
        // the ring's rectangle 85 and the picture's 78.
        setFixedSize(diameter + 8, diameter + 8);
    }
    bool loaded() const { return m_renderer.isValid(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 3 wide and centred on this outline, so an inset of 1.5 keeps its outer edge
        // inside the widget. The picture starts 5 pixels in, which leaves a gap of 2 between it
        // and the ring.
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QRectF picture = ring.adjusted(3.5, 3.5, -3.5, -3.5);
        QPainterPath round;
        round.addEllipse(picture);
        // The round clip is for the picture alone. The ring lies outside it, so without the
        // restore() below it would not be painted.
        p.save();
        p.setClipPath(round);
        // Painted first, so that transparent parts of the picture show the surface colour.
        p.fillPath(round, AppTheme::color(ColorRole::Surface));
        m_renderer.render(&p, picture);
        p.restore();
        p.setPen(QPen(AppTheme::primaryColor(), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
    }

private:
    // A member that also has the widget as its QObject parent. Members are destroyed before the
    // QWidget base deletes its children, and the renderer then leaves the child list, so it is not
    // deleted twice.
    QSvgRenderer m_renderer;
};

} // namespace

// What one build reads once: the sold lines by sale and the products by id.
class CreditClientState
{
public:
    // Keyed by the sale's vid. A sale with no sold line has no entry, and buildTransaction() then
    // draws its amount alone.
    QHash<QString, QList<std::shared_ptr<AllItem>>> linesBySale;
    QHash<QString, std::shared_ptr<AllProduct>> products;
    // Read once, when the state is constructed, so that all the sales of one build are reduced by
    // the same table of returns.
    SaleRefunds::Table refunds = SaleRefunds::Table::readOrEmpty();
    // Mutable because buildTransaction() receives the state as const and still formats its amounts
    // through it.
    mutable DazozFormat format;
};

// Works out a sale's VAT from what was recorded, in this order: the stored amount, else the excess
// of `montant` over the base. With a subtotal of 10000, a `montant` of 11800 and no stored amount,
// the total is 1800. When neither gives a figure but the flag is set, total stays 0 and lineVat()
// falls back on the rate.
CreditSaleVat CreditSaleVat::of(const AllVente &vente, const QList<qint64> &lineTotals)
{
    CreditSaleVat vat;
    const qint64 amount = Money::readWholeOr0(vente.montant.value_or(QString()), creditClientTag);
    // The recorded subtotal wins. The sum of the lines stands in for it only when the field is
    // empty, which is why the caller computes the line totals beforehand.
    if (!vente.subtotal.isEmpty()) {
        vat.base = Money::readWholeOr0(vente.subtotal, creditClientTag);
    } else {
        for (qint64 t : lineTotals)
            vat.base += t;
    }
    // The flag is accepted as "1" or as "true" in any case; another text counts as not enabled.
    vat.enabled = vente.tva_enabled == QLatin1String("1") || vente.tva_enabled.toLower() == QLatin1String("true");
    const qint64 stored = (vente.tva_amount.isEmpty() || vente.tva_amount == QLatin1String("0"))
        ? 0
        : Money::readWholeOr0(vente.tva_amount, creditClientTag);
    // A base of 0 proves nothing, since the whole amount would then pass for VAT. An amount at or
    // below the base, as after a reduction, gives no VAT by this way either.
    const bool byDifference = vat.base > 0 && amount > vat.base;
    // Any one of the three grounds is enough, so a sale whose flag is off still shows VAT when an
    // amount was stored or can be deduced.
    vat.show = vat.enabled || stored > 0 || byDifference;
    vat.total = stored > 0 ? stored : (byDifference ? amount - vat.base : 0);
    vat.rate = Money::rateOf(vente.tva_rate);
    return vat;
}

qint64 CreditSaleVat::lineTotal(const QString &quant, const QString &prix)
{
    return Money::round(Money::readQuantity(quant).value_or(0) * Money::read(prix).value_or(0));
}

// Gives a line its share of the sale's VAT in proportion to its weight in the base: with a total
// of 1800 on a base of 10000, a line of 2500 gets 450. Each share is rounded on its own, so the
// shares need not add up exactly to the total.
qint64 CreditSaleVat::lineVat(qint64 line) const
{
    // Also keeps the division below from running on a base of 0.
    if (!show || base <= 0)
        return 0;
    if (total > 0)
        return Money::round(double(total) * double(line) / double(base));
    // For a value made by of(), show with a total of 0 means the flag is set, because the two
    // other grounds for show give a total above 0.
    return enabled ? Money::vatOf(line, rate) : 0;
}

// Returns a reference to one static value shared by all the pages: assigning to it changes the
// timeout of the requests sent afterwards. It starts at ApiRequest's default on the first call.
int &CreditClient::requestTimeoutMs()
{
    static int ms = ApiRequest::defaultTimeoutMs;
    return ms;
}

// Lays out the parts that last as long as the page (title bar, scroll area, pulse) and leaves the
// content to build(). The build() at the end must stay after the scroll area is made, since it
// looks that area up by its object name and uses it without a null check.
CreditClient::CreditClient(const QVariantMap &client, QWidget *parent)
    : QWidget(parent)
    , m_client(client)
    , m_chosenDate(Clock::today())
{
    setObjectName(QStringLiteral("CreditClient"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel *title = nullptr;
    QFrame *bar = CreditWidgets::titleBar(this, displayName(), &title, 20);
    title->setObjectName(QStringLiteral("clientTitle"));
    QToolButton *options = CreditWidgets::barButton(QStringLiteral("⋮"), QStringLiteral("Options"), QStringLiteral("optionsButton"));
    // The menu is made at each click, so its entries follow the figures of the latest build().
    connect(options, &QToolButton::clicked, this, [this, options] {
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("optionsMenu"));
        // Frees the menu once it closes. Otherwise each click would leave one more menu as a child
        // of the page.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const auto &[value, text] : menuEntries()) {
            QAction *action = menu->addAction(text);
            action->setData(value);
            // The initialiser `value = value` copies the structured binding, which a lambda cannot
            // capture by its plain name before C++20. The copy also outlives the loop.
            connect(action, &QAction::triggered, this, [this, value = value] { chooseOption(value); });
        }
        menu->popup(options->mapToGlobal(QPoint(0, options->height())));
    });
    bar->layout()->addWidget(options);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("clientScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    // A placeholder until the first build(), which takes it out and puts the real body in its
    // place.
    m_body = new QWidget;
    scroll->setWidget(m_body);
    new QVBoxLayout(m_body);

    // The heartbeat of the saving title. One run lasts a second; the finished handler turns the
    // direction round and starts again for as long as m_saving holds, so clearing that flag is
    // enough to end the loop.
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.95);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(1000);
    m_pulse->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_pulse, &QVariantAnimation::finished, this, [this] {
        if (!m_saving)
            return;
        m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                 : QAbstractAnimation::Forward);
        m_pulse->start();
    });
    // The values from 0.95 to 1.0 become font sizes: 18 × 0.95 is 17.1, rounded to 17, so the
    // title swings between 17 and 18. The title exists only while the overlay does, hence the
    // test.
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_overlayTitle)
            Style::setFont(m_overlayTitle, qRound(18 * value.toDouble()), Style::Weight::Bold);
    });
    // The sold lines carry the mode's colour in their text.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { build(); });
    build();
}

CreditClient::~CreditClient() = default;

QString CreditClient::uid() const
{
    return m_client.value(QStringLiteral("uid")).toString();
}

QString CreditClient::displayName() const
{
    return CreditStatement::customerName(m_client);
}

void CreditClient::refresh()
{
    build();
}

namespace credit_client {

// The box is made without a parent; the layout it is added to gives it one.
QWidget *emptyBox(const QString &text, const QString &name)
{
    auto *box = new Card;
    box->setObjectName(name);
    auto *row = new QHBoxLayout(box);
    row->addWidget(Style::label(QStringLiteral("ℹ"), Style::Tone::Hint, 18));
    QLabel *label = Style::label(text, Style::Tone::Secondary);
    row->addWidget(label, 1);
    return box;
}

// Only the sold lines of these sales and their products are read.
void readSoldLines(const QList<std::pair<StoreKey, std::shared_ptr<AllVente>>> &credits, CreditClientState &state)
{
    // Works in two steps for each box: a pass that looks at a single field and notes the keys
    // wanted, then a full read of those records alone. The sales decide which lines are read, and
    // the lines decide which products.
    QSet<QString> vids;
    for (const auto &credit : credits)
        vids.insert(credit.second->vid.value_or(QString()));
    QSet<QString> pids;
    // Without sales the pass over the items is skipped, and as pids then stays empty the one over
    // the products is too. A box that cannot be opened leaves its hash empty, which
    // buildTransaction() copes with.
    if (auto items = Boxes::getItems(); items && !vids.isEmpty()) {
        QList<StoreKey> wanted;
        // Uses nothing of the item but its vid, the one field asked for in the pass. A test on
        // another field would need that field requested as well.
        const auto wantLine = [&](const StoreKey &key, const AllItem &item) {
            if (vids.contains(item.vid.value_or(QString())))
                wanted.append(key);
        };
        items.value().forEachRecordReading(wantLine, &AllItem::vid);
        for (const StoreKey &key : std::as_const(wanted)) {
            // A key noted in the pass may yield no record here; such a line is left out.
            if (const auto item = items.value().get(key)) {
                state.linesBySale[item->vid.value_or(QString())].append(item);
                pids.insert(item->pid.value_or(QString()));
            }
        }
    }
    if (auto products = Boxes::getProducts(); products && !pids.isEmpty()) {
        QList<StoreKey> wanted;
        // Several products may carry the same pid. The first one met in the pass is kept and the
        // others are not read.
        QSet<QString> seen;
        const auto wantProduct = [&](const StoreKey &key, const AllProduct &product) {
            const QString pid = product.pid.value_or(QString());
            if (pids.contains(pid) && !seen.contains(pid)) {
                seen.insert(pid);
                wanted.append(key);
            }
        };
        products.value().forEachRecordReading(wantProduct, &AllProduct::pid);
        for (const StoreKey &key : std::as_const(wanted))
            if (const auto product = products.value().get(key))
                state.products.insert(product->pid.value_or(QString()), product);
    }
}

} // namespace credit_client

// Draws the whole content again from the stored records. The figures come first because the cards
// read them from m_figures, as do the menu and the sheet later on. It can run at any time, even
// during a save, as a change of theme or of width calls it.
void CreditClient::build()
{
    const bool narrow = PlatformAdaptive::isMobile(this);
    // Remembers which layout was drawn, for resizeEvent() to tell when the other one is needed.
    m_lastNarrow = narrow;
    const QString customer = uid();
    // Every seller sees what the customer owes, whoever sold and took her money.
    m_figures.total = CreditBalance::detteBruteDepuisVentes(customer);
    m_figures.verses = CreditBalance::sumReglementsOuverts(customer);
    // What soldeClient gives, without reading both boxes again.
    const qint64 solde = std::max<qint64>(0, m_figures.total) - m_figures.verses;
    // At most one of the two is above 0. With a total of 5000 and 7000 settled, the balance is
    // −2000, so reste is 0 and avoir 2000. A negative total with no settlement counts as 0 and
    // gives neither.
    m_figures.reste = std::max<qint64>(0, solde);
    m_figures.avoir = std::max<qint64>(0, -solde);

    // A new body in place of the old one.
    auto *scroll = findChild<QScrollArea *>(QStringLiteral("clientScroll"));
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("clientBody"));
    auto *page = new QVBoxLayout(m_body);
    const int margin = narrow ? 16 : 24;
    page->setContentsMargins(margin, margin, margin, margin);
    page->setSpacing(14);
    addAccountHeader(page, narrow);
    addFigures(page, narrow);
    addCredits(page, customer);
    addReglements(page, customer);
    page->addStretch(1);

    // The old widget is taken out before the new one goes in, because QScrollArea::setWidget()
    // deletes the widget it replaces at once. With deleteLater() below, a handler of the old body
    // that is still running can finish first.
    QWidget *old = scroll->takeWidget();
    scroll->setWidget(CreditWidgets::column(m_body, PlatformAdaptive::isDesktop(this)));
    if (old)
        old->deleteLater();
    // Keeps the veil in front when the page is drawn again in the middle of a save.
    if (m_overlay)
        m_overlay->raise();
}

// The avatar in a ring of the primary colour, the phone chip.
void CreditClient::addAccountHeader(QVBoxLayout *page, bool narrow)
{
    const int avatarSize = narrow ? 80 : 100;
    auto *ring = new CreditAvatar(avatarSize);
    auto *ringRow = new QHBoxLayout;
    ringRow->addStretch(1);
    ringRow->addWidget(ring);
    ringRow->addStretch(1);
    page->addLayout(ringRow);
    // A customer without a phone number gets the chip with its glyph alone.
    QLabel *phone = CreditWidgets::chip(QStringLiteral("✆  ") + m_client.value(QStringLiteral("telephone")).toString(),
                                        ColorRole::Text, narrow ? 13 : 14, false);
    phone->setObjectName(QStringLiteral("phoneChip"));
    auto *phoneRow = new QHBoxLayout;
    phoneRow->addStretch(1);
    phoneRow->addWidget(phone);
    phoneRow->addStretch(1);
    page->addLayout(phoneRow);
}

// The three cards, how to read them, and what the shop owes when it does.
void CreditClient::addFigures(QVBoxLayout *page, bool narrow)
{
    auto *cards = new QHBoxLayout;
    cards->setSpacing(narrow ? 8 : 12);
    cards->addWidget(buildSummaryCard(QStringLiteral("Total"), m_figures.total, ColorRole::Expense, narrow, QStringLiteral("cardTotal")));
    cards->addWidget(buildSummaryCard(QStringLiteral("Versés"), m_figures.verses, ColorRole::Income, narrow, QStringLiteral("cardVerses")));
    // The third place holds one card or the other. When she owes nothing and is owed nothing it is
    // "Reste", showing 0.
    if (m_figures.avoir > 0)
        cards->addWidget(buildSummaryCard(QStringLiteral("Avoir"), m_figures.avoir, ColorRole::Income, narrow, QStringLiteral("cardAvoir")));
    else
        cards->addWidget(buildSummaryCard(QStringLiteral("Reste"), m_figures.reste, ColorRole::Warning, narrow, QStringLiteral("cardReste")));
    page->addLayout(cards);
    QLabel *reading = Style::label(QStringLiteral("Crédit clients : ventes à crédit de tous les vendeurs, après retours, moins tous ses règlements"),
                                   Style::Tone::Hint, narrow ? 11 : 12);
    reading->setObjectName(QStringLiteral("readingLabel"));
    reading->setWordWrap(true);
    page->addWidget(reading);
    if (m_figures.avoir > 0) {
        DazozFormat format;
        QLabel *avoir = Style::label(QStringLiteral("Le magasin doit ") + format(m_figures.avoir)
                                         + QStringLiteral(" F à ce client : à déduire de sa prochaine vente à crédit, ou à lui rembourser."),
                                     Style::Tone::Secondary, narrow ? 13 : 14, Style::Weight::Bold);
        avoir->setObjectName(QStringLiteral("avoirNote"));
        avoir->setWordWrap(true);
        page->addWidget(avoir);
    }
}

// The customer's credits, newest first.
void CreditClient::addCredits(QVBoxLayout *page, const QString &customer)
{
    page->addWidget(buildSectionHeader(QStringLiteral("CRÉDITS"), QStringLiteral("₣"), ColorRole::Expense));
    // Takes the sales of type "2" recorded for this customer, whichever seller made them;
    // cancellation is not tested here. Each one is prepended while the map is walked, so the order
    // shown is the reverse of the map's: "newest first" rests on later sales having later keys.
    QList<std::pair<StoreKey, std::shared_ptr<AllVente>>> credits;
    if (auto ventes = Boxes::getVentes()) {
        for (const auto &[key, vente] : ventes.value().toMap())
            if (vente && vente->type.value_or(QString()) == QLatin1String("2") && vente->client.value_or(QString()) == customer)
                credits.prepend({key, vente});
    }
    // Lives for this one build. The cards copy the texts they need out of it and their tap handler
    // does not capture it, so it may go when the method returns.
    CreditClientState state;
    credit_client::readSoldLines(credits, state);
    if (credits.isEmpty())
        page->addWidget(credit_client::emptyBox(QStringLiteral("Aucun crédit"), QStringLiteral("noCredit")));
    for (const auto &[key, vente] : credits) {
        page->addWidget(buildTransaction(key, vente, state));
    }
}

// Its open settlements, newest first.
void CreditClient::addReglements(QVBoxLayout *page, const QString &customer)
{
    page->addWidget(buildSectionHeader(QStringLiteral("RÈGLEMENTS"), QStringLiteral("⇅"), ColorRole::Income));
    QList<std::shared_ptr<AllReglement>> reglements;
    // The test on regled, exactly "0", is the one sumReglementsOuverts() is described by, so the
    // lines listed are those that make up the "Versés" card. Prepending again reverses the order
    // of the box.
    if (auto box = Boxes::getReglements()) {
        for (const auto &reglement : box.value().values())
            if (reglement && reglement->client.value_or(QString()) == customer && reglement->regled.value_or(QString()) == QLatin1String("0"))
                reglements.prepend(reglement);
    }
    if (reglements.isEmpty())
        page->addWidget(credit_client::emptyBox(QStringLiteral("Aucun règlement"), QStringLiteral("noReglement")));
    for (const auto &reglement : reglements)
        page->addWidget(buildTransaction2(*reglement));
}

// The caller gives each card its own object name, while the amount inside is named "cardAmount" in
// all of them: to find one amount, look inside its card.
QWidget *CreditClient::buildSummaryCard(const QString &label, qint64 amount, ColorRole colour, bool narrow, const QString &name)
{
    auto *card = new TintFrame;
    card->setObjectName(name);
    // The light shade carries white text in both modes.
    const QColor fill = AppTheme::color(colour, ThemeMode::Light);
    card->setGradient(fill, fill.lighter(130));
    card->setRadius(14);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(2);
    column->addWidget(Style::label(label, Style::Tone::OnPrimary, narrow ? 12 : 14));
    DazozFormat format;
    QLabel *value = Style::label(format(amount), Style::Tone::OnPrimary, narrow ? 16 : 20, Style::Weight::Bold);
    value->setObjectName(QStringLiteral("cardAmount"));
    // An explicit minimum replaces the width the text would ask for, so a long amount is cut
    // rather than pushing the row of three cards beyond a narrow screen.
    value->setMinimumWidth(20);
    column->addWidget(value);
    column->addWidget(Style::label(QStringLiteral("F"), Style::Tone::OnPrimary, 11));
    return card;
}

QWidget *CreditClient::buildSectionHeader(const QString &title, const QString &glyph, ColorRole colour)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 8, 0, 0);
    row->addWidget(CreditWidgets::badge(glyph, colour, 30));
    row->addWidget(Style::label(title, CreditWidgets::toneOf(colour), 15, Style::Weight::Bold), 1);
    return header;
}

// Makes the card of one credit sale: date, due date, what the customer still owes of it, then its
// sold lines with their VAT. The returned frame has no parent until the caller adds it to the
// page.
QWidget *CreditClient::buildTransaction(const StoreKey &key, const std::shared_ptr<AllVente> &vente, const CreditClientState &state)
{
    // The handler keeps the page by a guarded pointer and the sale by a shared one, so a tap opens
    // the sale as it was drawn, and does nothing once the page is gone.
    QPointer<CreditClient> self(this);
    auto *frame = new TapFrame([self, key, vente] {
        if (self)
            self->openAchat(key, *vente);
    });
    frame->setObjectName(QStringLiteral("creditLine"));
    frame->setProperty("vid", vente->vid.value_or(QString()));
    frame->setCursor(Qt::PointingHandCursor);
    Style::setSurface(frame, Style::Surface::Card);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    auto *top = new QHBoxLayout;
    top->addWidget(CreditWidgets::badge(QStringLiteral("↓"), ColorRole::Expense, 36));
    auto *dates = new QVBoxLayout;
    dates->setSpacing(0);
    QString day, time;
    const QString stored = vente->date.value_or(QString());
    // showDate() returns false for a date it cannot read. The stored text is then shown as it is,
    // or "Date inconnue" when it is blank.
    if (!CreditWidgets::showDate(stored, &day, &time))
        day = stored.trimmed().isEmpty() ? QStringLiteral("Date inconnue") : stored;
    dates->addWidget(Style::label(day, Style::Tone::Text, 0, Style::Weight::Medium));
    dates->addWidget(Style::label(time, Style::Tone::Secondary, 12));
    const QString due = CreditWidgets::dueDateText(vente->fin_echeance);
    if (!due.isEmpty()) {
        QLabel *dueLabel = Style::label(due, Style::Tone::Warning, 12, Style::Weight::Medium);
        dueLabel->setObjectName(QStringLiteral("creditDueDate"));
        dates->addWidget(dueLabel);
    }
    top->addLayout(dates, 1);
    // The customer's own part: a payer scheme's share is the scheme's.
    const qint64 unpaid = CreditBalance::resteVente(*vente, state.refunds);
    // The amount can be negative: a `montant` of 5000 with 6000 in `recu` and no payer share gives
    // −1000. The minus is put in front here by hand.
    QLabel *amount = Style::label((unpaid < 0 ? QStringLiteral("-") : QString()) + state.format(unpaid) + QStringLiteral(" F"),
                                  Style::Tone::Expense, 15, Style::Weight::Bold);
    amount->setObjectName(QStringLiteral("creditAmount"));
    top->addWidget(amount);
    column->addLayout(top);

    const auto lines = state.linesBySale.value(vente->vid.value_or(QString()));
    // No divider and no VAT work for a sale without sold lines.
    if (lines.isEmpty())
        return frame;
    column->addWidget(Style::divider());
    // Computed for all the lines before the loop that draws them, because the VAT base may be
    // their sum. The loop then finds each total at the index of its line.
    QList<qint64> totals;
    for (const auto &item : lines)
        totals.append(CreditSaleVat::lineTotal(item->quant.value_or(QString()), item->prix.value_or(QString())));
    const CreditSaleVat vat = CreditSaleVat::of(*vente, totals);
    for (int i = 0; i < lines.size(); ++i) {
        const auto &item = lines.at(i);
        const qint64 lineTotal = totals.at(i);
        const qint64 lineVat = vat.lineVat(lineTotal);
        const auto product = state.products.value(item->pid.value_or(QString()));
        // The name recorded on the sold line comes first, so a product renamed since keeps the
        // name it was sold under. The product's own name fills in for an empty one, and "Produit"
        // when there is no such product or it has no name.
        QString name = item->nom.value_or(QString());
        if (name.isEmpty())
            name = product ? product->nom.value_or(QStringLiteral("Produit")) : QStringLiteral("Produit");
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("soldLine"));
        auto *rowLayout = new QGridLayout(row);
        rowLayout->setContentsMargins(4, 2, 4, 2);
        rowLayout->addWidget(Style::label(QStringLiteral("▣"), Style::Tone::Hint, 0), 0, 0, 2, 1);
        QLabel *nameLabel = Style::label(name, Style::Tone::Text, 0, Style::Weight::Medium);
        nameLabel->setObjectName(QStringLiteral("soldName"));
        rowLayout->addWidget(nameLabel, 0, 1);
        // For display only. The line's total was worked out by lineTotal() from the recorded
        // price, not from this whole number.
        const qint64 unit = Money::readWhole(item->prix.value_or(QString())).value_or(0);
        // A quantity that is no number comes back as written: it is data.
        QString detail = QStringLiteral("Qt: ") + state.format(item->quant.value_or(QStringLiteral("0"))).toHtmlEscaped()
            + QStringLiteral("   PU: ") + state.format(unit) + QStringLiteral(" F");
        // The share is shown only when above 0, so a sale without VAT keeps a plain quantity and
        // price.
        if (lineVat > 0)
            detail += QStringLiteral("   <span style='color:%1'>TVA: ").arg(AppTheme::css(ColorRole::Warning)) + state.format(lineVat)
                      + QStringLiteral(" F</span>");
        QLabel *detailLabel = Style::label(detail, Style::Tone::Secondary, 12);
        detailLabel->setObjectName(QStringLiteral("soldDetail"));
        // Set outright instead of leaving Qt to detect it. A detail without the coloured span
        // could be taken for plain text, and the characters escaped in the quantity would then
        // show as entities.
        detailLabel->setTextFormat(Qt::RichText);
        rowLayout->addWidget(detailLabel, 1, 1);
        // What is shown at the end of the line includes its VAT: a line of 2500 with a share of
        // 450 reads 2950.
        QLabel *end = Style::label(state.format(lineTotal + lineVat) + QStringLiteral(" F"), Style::Tone::Text, 0, Style::Weight::Bold);
        end->setObjectName(QStringLiteral("soldTotal"));
        rowLayout->addWidget(end, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
        if (product && !product->upcean.value_or(QString()).isEmpty()) {
            QLabel *ref = Style::label(QStringLiteral("# Ref: ") + *product->upcean, Style::Tone::Hint, 11);
            ref->setObjectName(QStringLiteral("soldRef"));
            rowLayout->addWidget(ref, 2, 1);
        }
        rowLayout->setColumnStretch(1, 1);
        column->addWidget(row);
    }
    return frame;
}

// Makes the card of one settlement. Unlike a sale's card it is a plain frame that opens nothing
// when tapped.
QWidget *CreditClient::buildTransaction2(const AllReglement &reglement)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("reglementLine"));
    frame->setProperty("rid", reglement.rid.value_or(QString()));
    Style::setSurface(frame, Style::Surface::Card);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(CreditWidgets::badge(QStringLiteral("↑"), ColorRole::Income, 36));
    auto *dates = new QVBoxLayout;
    dates->setSpacing(0);
    QString day, time;
    const QString stored = reglement.date.value_or(QString());
    // A date stored as exactly one space leaves both the day and the time empty. An empty one, or
    // any other blank text, gives "Date inconnue".
    if (stored != QLatin1String(" ") && !CreditWidgets::showDate(stored, &day, &time))
        day = stored.trimmed().isEmpty() ? QStringLiteral("Date inconnue") : stored;
    QLabel *dayLabel = Style::label(day, Style::Tone::Text, 0, Style::Weight::Medium);
    dayLabel->setObjectName(QStringLiteral("reglementDay"));
    dates->addWidget(dayLabel);
    QLabel *timeLabel = Style::label(time, Style::Tone::Secondary, 12);
    timeLabel->setObjectName(QStringLiteral("reglementTime"));
    dates->addWidget(timeLabel);
    row->addLayout(dates, 1);
    DazozFormat format;
    QLabel *amount = Style::label(format(reglement.montant.value_or(QStringLiteral("0"))) + QStringLiteral(" F"), Style::Tone::Income, 15,
                                  Style::Weight::Bold);
    amount->setObjectName(QStringLiteral("reglementAmount"));
    row->addWidget(amount);
    return frame;
}

// Opens the sale's own page, handing the sale over as a JSON map that AchatSale::fromMap() reads.
// Without a navigator around the page nothing happens.
void CreditClient::openAchat(const StoreKey &key, const AllVente &vente)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // A field that was not recorded goes over as an empty text, so its key is still present in the
    // map.
    auto text = [](const std::optional<QString> &value) { return JsonText::toStd(value.value_or(QString())); };
    Json map = Json::object();
    // The key keeps its kind, number or text. A number sent as text would no longer be the same
    // key in the store.
    if (key.isInteger())
        map["key"] = key.integer();
    else
        map["key"] = JsonText::toStd(key.text());
    map["montant"] = text(vente.montant);
    map["vid"] = text(vente.vid);
    map["recu"] = text(vente.recu);
    // The name comes from the customer this page was opened with, not from the sale.
    map["nom"] = JsonText::toStd(m_client.value(QStringLiteral("nom")).toString());
    map["mtc"] = text(vente.mtc);
    map["mode"] = text(vente.mode);
    map["cpar"] = text(vente.cpar);
    map["type"] = text(vente.type);
    map["tva_enabled"] = JsonText::toStd(vente.tva_enabled);
    map["tva_amount"] = JsonText::toStd(vente.tva_amount);
    map["tva_rate"] = JsonText::toStd(vente.tva_rate);
    map["subtotal"] = JsonText::toStd(vente.subtotal);
    nav->push(new Achat(AchatSale::fromMap(map)));
}

// "Règlement" is offered only while something remains to pay. A customer who is even with the
// shop, or in credit, is left with the sharing entry.
QList<QPair<QString, QString>> CreditClient::menuEntries() const
{
    QList<QPair<QString, QString>> entries;
    if (m_figures.reste > 0)
        entries.append({QStringLiteral("reglement"), QStringLiteral("Règlement")});
    entries.append({QStringLiteral("whatsapp"), QStringLiteral("Envoyer par WhatsApp")});
    return entries;
}

void CreditClient::chooseOption(const QString &value)
{
    // Tests the remainder again, because a build() may have changed the figures between the
    // opening of the menu and the choice.
    if (value == QLatin1String("reglement") && m_figures.reste > 0)
        openReglementSheet();
    else if (value == QLatin1String("whatsapp"))
        shareWhatsApp();
}

void CreditClient::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
    // Rebuilding reads the boxes again, so it is done only when the width crosses the limit
    // between the two layouts, not at each step of a resize.
    if (PlatformAdaptive::isMobile(this) != m_lastNarrow)
        build();
}

// ---- The saving overlay

void CreditClient::setSaving(bool saving)
{
    // Set before anything else: the pulse's finished handler and the guards against a second
    // settlement all read this flag.
    m_saving = saving;
    if (m_reglerButton) {
        m_reglerButton->setText(saving ? QStringLiteral("…") : QStringLiteral("Régler"));
        m_reglerButton->setEnabled(!saving);
    }
    if (!saving) {
        m_pulse->stop();
        if (m_overlay) {
            m_overlay->deleteLater();
            // Cleared at once, since deleteLater() leaves the object alive for a while. With the
            // old pointer still set, the next save would take the veil for present and show none.
            m_overlay = nullptr;
            m_overlayTitle = nullptr;
        }
        return;
    }
    // A repeated call while saving keeps the veil already there.
    if (m_overlay)
        return;
    m_overlay = new TintVeil(this);
    m_overlay->setObjectName(QStringLiteral("savingOverlay"));
    auto *outer = new QVBoxLayout(m_overlay);
    auto *card = new Card(nullptr, Style::Surface::PlainCard);
    card->setObjectName(QStringLiteral("savingCard"));
    card->setFixedWidth(300);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    TintBadge *badge = CreditWidgets::badge(QStringLiteral("₣"), ColorRole::Primary, 64, TintBadge::Ground::Full);
    Style::setFont(badge, 28);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto *progress = new QProgressBar;
    // A range from 0 to 0 turns a QProgressBar into a busy indicator; the length of the save is
    // not known. The PDF dialog does the same.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    column->addWidget(progress);
    m_overlayTitle = Style::label(QStringLiteral("Enregistrement du règlement"), Style::Tone::Text, 17, Style::Weight::Bold);
    m_overlayTitle->setObjectName(QStringLiteral("savingTitle"));
    m_overlayTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_overlayTitle);
    QLabel *wait = Style::label(QStringLiteral("Veuillez patienter..."), Style::Tone::Secondary, 0);
    wait->setAlignment(Qt::AlignCenter);
    column->addWidget(wait);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // Sized before it is shown, so that it covers the page from its first painting.
    placeOverlay();
    m_overlay->show();
    m_overlay->raise();
    // The previous save may have ended on a backward run, and the direction would otherwise carry
    // over.
    m_pulse->setDirection(QAbstractAnimation::Forward);
    m_pulse->start();
}

// No layout manages the veil, a direct child of the page, so its geometry is set by hand when it
// is made and again at each resize.
void CreditClient::placeOverlay()
{
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

// ---- The settlement sheet

void CreditClient::openReglementSheet()
{
    // Date and mode start afresh at each opening. Both must be set before the sheet is built,
    // which reads them to fill the date field and to mark the chosen button.
    m_chosenDate = Clock::today();
    // Relies on the counter offering at least one mode: first() on an empty list is not allowed.
    m_chosenMode = PaymentSheet::modes().first().key;
    // The two amounts are fixed for the life of the sheet. Its check and the settlement it creates
    // use them even if the page is drawn again underneath.
    const qint64 paid = m_figures.verses;
    const qint64 remaining = m_figures.reste;
    m_sheet = BottomSheet::open(this, buildReglementSheet(paid, remaining), true, true);
}

// Builds the sheet and keeps three of its widgets in members: the date text for pickDate(), the
// amount field for the check on tapping, and the button for setSaving().
QWidget *CreditClient::buildReglementSheet(qint64 paid, qint64 remaining)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("reglementSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);
    column->addWidget(Style::label(QStringLiteral("⇅  Règlement"), Style::Tone::Text, 20, Style::Weight::Bold));

    auto *dateButton = new QPushButton;
    dateButton->setObjectName(QStringLiteral("dateField"));
    dateButton->setCursor(Qt::PointingHandCursor);
    Style::setButton(dateButton, Style::Button::Subtle);
    auto *dateRow = new QHBoxLayout(dateButton);
    dateRow->setContentsMargins(12, 0, 12, 0);
    auto *calendar = new QLabel(QStringLiteral("▦"));
    dateRow->addWidget(calendar);
    m_dateText = new QLabel(m_chosenDate.toString(QStringLiteral("dd/MM/yyyy")));
    m_dateText->setObjectName(QStringLiteral("dateText"));
    dateRow->addWidget(m_dateText, 1);
    dateRow->addWidget(new QLabel(QStringLiteral("▾")));
    // A push button takes its size from its own text, which is empty here, and not from the layout
    // placed inside it. Without this minimum the date row would be squeezed.
    dateButton->setMinimumHeight(46);
    connect(dateButton, &QPushButton::clicked, this, &CreditClient::selectDate);
    column->addWidget(dateButton);

    column->addWidget(Style::label(QStringLiteral("Montant"), Style::Tone::Secondary, 0));
    auto *amountRow = new QHBoxLayout;
    amountRow->addWidget(new QLabel(QStringLiteral("₣")));
    m_montantField = new QLineEdit;
    m_montantField->setObjectName(QStringLiteral("montantField"));
    m_montantField->setPlaceholderText(QStringLiteral("Montant"));
    // Only a hint to on-screen keyboards. Other characters can still be typed or pasted, so the
    // text is checked when "Régler" is pressed.
    m_montantField->setInputMethodHints(Qt::ImhDigitsOnly);
    m_montantField->setMinimumHeight(40);
    amountRow->addWidget(m_montantField, 1);
    amountRow->addWidget(new QLabel(QStringLiteral("F CFA")));
    column->addLayout(amountRow);
    auto *error = new QLabel;
    error->setObjectName(QStringLiteral("montantError"));
    Style::setTone(error, Style::Tone::Error);
    Style::setFont(error, 12);
    error->hide();
    column->addWidget(error);

    // Paid how: the modes the counter takes, one chosen at a time.
    column->addWidget(Style::label(QStringLiteral("Mode de paiement"), Style::Tone::Secondary, 0));
    auto *modeRow = new QHBoxLayout;
    auto *modeGroup = new QButtonGroup(sheet);
    modeGroup->setExclusive(true);
    for (const PaymentSheet::Mode &mode : PaymentSheet::modes()) {
        auto *choice = new QPushButton(mode.label);
        choice->setObjectName(QStringLiteral("reglementMode") + mode.key);
        choice->setCheckable(true);
        // Checked before the signal is connected, so building the sheet does not run the handler
        // below; that is why the style of the first choice is set directly.
        choice->setChecked(mode.key == m_chosenMode);
        choice->setMinimumHeight(40);
        choice->setCursor(Qt::PointingHandCursor);
        Style::setButton(choice, choice->isChecked() ? Style::Button::Primary : Style::Button::Outlined);
        modeGroup->addButton(choice);
        // In an exclusive group a change toggles two buttons, the one released and the one
        // pressed. Both get their style again, but only the one now on gives its key to
        // m_chosenMode.
        connect(choice, &QPushButton::toggled, this, [this, choice, key = mode.key](bool on) {
            Style::setButton(choice, on ? Style::Button::Primary : Style::Button::Outlined);
            if (on)
                m_chosenMode = key;
        });
        modeRow->addWidget(choice, 1);
    }
    column->addLayout(modeRow);

    m_reglerButton = new QPushButton(QStringLiteral("Régler"));
    m_reglerButton->setObjectName(QStringLiteral("reglerButton"));
    m_reglerButton->setMinimumHeight(46);
    Style::setButton(m_reglerButton, Style::Button::Brand);
    Style::setFont(m_reglerButton, 16, Style::Weight::Bold);
    column->addWidget(m_reglerButton);
    // The label belongs to the sheet while the handler runs on behalf of the page, so the pointer
    // is guarded and tested before each use.
    QPointer<QLabel> errorGuard(error);
    connect(m_reglerButton, &QPushButton::clicked, this, [this, errorGuard, paid, remaining] {
        if (m_saving || !m_montantField)
            return;
        // Without a usable positive number the sheet stays open with its message, and nothing is
        // stored.
        const std::optional<qint64> amount = Money::readTyped(m_montantField->text(), Money::Typed::Positive);
        if (!amount) {
            if (errorGuard) {
                errorGuard->setText(QStringLiteral("Veuillez saisir un montant"));
                errorGuard->show();
            }
            return;
        }
        // The refusal comes back as the text to show; no text means the amount is accepted against
        // what remained when the sheet was opened.
        if (const auto refused = CreditReglement::refuseAboveOwed(*amount, remaining)) {
            if (errorGuard) {
                errorGuard->setText(*refused);
                errorGuard->show();
            }
            return;
        }
        if (errorGuard)
            errorGuard->hide();
        // The amount is passed on as the digits of the number read, not as typed, so the record
        // and the request carry the same text.
        createReg(paid, remaining, QString::number(*amount));
    });
    // Enter goes through the button's click(), so it meets the same checks, and does nothing while
    // the button is disabled during a save.
    connect(m_montantField, &QLineEdit::returnPressed, m_reglerButton, &QPushButton::click);
    return sheet;
}

void CreditClient::selectDate()
{
    const QDate today = Clock::today();
    // The choice runs from 1 January ten years back up to today: on any day of 2024 it starts on 1
    // January 2014. A settlement cannot be dated in the future.
    const QDate first(today.year() - 10, 1, 1);
    const QDate initial = (!m_chosenDate.isValid() || m_chosenDate > today) ? today : m_chosenDate;
    QPointer<CreditClient> self(this);
    DatePicker::pick(this, initial, first, today, [self](const std::optional<QDate> &date) {
        if (self && date)
            self->pickDate(*date);
    });
}

void CreditClient::pickDate(const QDate &date)
{
    // An invalid date leaves the choice as it was, and picking the same day again changes nothing.
    if (!date.isValid() || date == m_chosenDate)
        return;
    m_chosenDate = date;
    if (m_dateText)
        m_dateText->setText(date.toString(QStringLiteral("dd/MM/yyyy")));
}

// Stores a settlement and sees it through: the connection check, the store, the commit, then the
// sending. Each stage answers later through a callback, so each one first tests that the page
// still exists.
void CreditClient::createReg(qint64 paid, qint64 remaining, const QString &montant)
{
    if (m_saving)
        return;
    // Raised before the connection check, which answers later. A second tap during that wait is
    // stopped by the test above.
    setSaving(true);
    // One rid for the whole journey: it names the stored record, the acknowledgement awaited from
    // the server and the settlementFinished signal.
    const QString rid = BusinessId::nextText();
    QPointer<CreditClient> self(this);
    const QString mode = m_chosenMode;
    InternetHelper::instance().hasConnection(this, [self, rid, paid, remaining, montant, mode](bool online) {
        // Nothing has been stored at this point, so a page closed during the check drops the
        // settlement entirely.
        if (!self)
            return;
        CreditReglement::Input input;
        input.rid = rid;
        input.uid = self->uid();
        input.montant = montant;
        input.date = self->m_chosenDate;
        input.paid = paid;
        input.token = CurrentSession::token().value_or(QString());
        input.mode = mode;
        // The comparison is only logged. Whether the account is cleared is decided by
        // settledInFull, further down.
        Log::write(QStringLiteral("DEBUG createReg: Condition tt >= restInt: %1")
                       .arg(paid + Money::readWholeOr0(montant, creditClientTag) >= remaining
                                ? QStringLiteral("true")
                                : QStringLiteral("false")));
        QString error;
        const std::optional<CreditReglement::Stored> stored = CreditReglement::store(input, &error);
        if (!stored) {
            // The veil goes but the sheet is left open, so the amount entered is still there for
            // another try.
            self->setSaving(false);
            SnackBars::error(self, QStringLiteral("Erreur lors de l'enregistrement: ") + error);
            return;
        }
        // Stored: the sheet closes, so that a second tap cannot store a
        // second settlement. The overlay stays until the settlement is past
        // its commit point; only then is it sent, told and the screen drawn
        // again, outside the write.
        if (self->m_sheet)
            self->m_sheet->done();
        // A copy for the callback, since `stored` is gone by the time a later commit is reported.
        const CreditReglement::Stored kept = *stored;
        RecordBatch::whenCommitted(self, [self, kept, montant, paid, remaining, online](bool committed) {
            if (!self)
                return;
            // Lifted whatever the outcome, before any message or new drawing.
            self->setSaving(false);
            if (!committed) {
                SnackBars::error(self,
                                 QStringLiteral("Erreur lors de l'enregistrement: le règlement n'a pas pu être "
                                                "gardé sur l'appareil, refaites-le après avoir redémarré Tevo"));
                return;
            }
            // Called while the page is still in place, because the sending looks up the navigator
            // from it. The pop() below may take the page away.
            self->sendSettlement(montant, paid, remaining, online, kept);
            if (kept.settledInFull) {
                // Goes back only if this page is the one on top. Otherwise pop() would close
                // whatever page had been opened over it.
                if (Navigator *nav = Navigator::enclosing(self); nav && nav->currentPage() == self)
                    nav->pop();
                return;
            }
            self->m_chosenDate = Clock::today();
            self->build();
        });
    });
}

// Sends a settlement that is already stored and committed, so a failure here costs the sending and
// not the record. `paid` and `remaining` are the figures from before this settlement.
void CreditClient::sendSettlement(const QString &montant, qint64 paid, qint64 remaining, bool online,
                                  const CreditReglement::Stored &stored)
{
    const AllReglement &reglement = *stored.reglement;
    const QString rid = reglement.rid.value_or(QString());
    // The very change queued with the records: the queue keeps it once.
    const RecordChange &change = stored.change;

    ApiRequest request = ApiRequest::multipart(QStringLiteral("reglement"));
    request.timeout(requestTimeoutMs());
    // The author is taken from the queued change and not from the session, so both name the same
    // one. `total` includes the new amount while `reste` does not: with 2000 paid, 3000 remaining
    // and a settlement of 3000, they are "5000" and "3000".
    request.field(QStringLiteral("token"), change.auteur)
        .field(QStringLiteral("shopid"), CurrentSession::shopId().value_or(QString()))
        .field(QStringLiteral("montant"), montant)
        .field(QStringLiteral("client"), reglement.client.value_or(QString()))
        .field(QStringLiteral("total"), QString::number(paid + Money::readWholeOr0(montant, creditClientTag)))
        .field(QStringLiteral("reste"), QString::number(remaining));
    const QString device = extractDeviceId(CurrentSession::device());
    // The field is left out when no device id can be drawn from the session, rather than sent
    // empty.
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));

    OfflineWriteOptions options;
    // The answer of the check made in createReg(); the connection is not tested again here.
    options.online = online;
    options.acknowledgementInid = rid;
    options.logName = QStringLiteral("reglement");
    // Only an answer naming the change by a text upid confirms it.
    options.requireUpid();
    // Tightens acceptsUpid() by also requiring a text: an answer such as {"upid": 12} does not
    // confirm the settlement.
    options.accept = [](const ApiReply &reply, const Json &answer) {
        if (!OfflineWrite::acceptsUpid(reply, answer) || !answer["upid"].is_string())
            return false;
        Log::write(QStringLiteral("upid : ") + JsonText::textOf(answer, "upid"));
        return true;
    };
    QPointer<CreditClient> self(this);
    // Looked up now because the page may be closed before the answer comes, as it is after a
    // settlement in full. The navigator then carries the message in its place.
    QPointer<Navigator> nav(Navigator::of(this));
    CreditReglement::submit(stored, request, options, [self, nav, rid](const OfflineWrite::Result &result) {
        QWidget *where = self ? static_cast<QWidget *>(self.data()) : static_cast<QWidget *>(nav.data());
        // Nothing is shown when the settlement was sent. A lost one is an error, and any other
        // unsent one is a warning that it will go later.
        if (result.outcome == OfflineWrite::Outcome::Lost && where)
            SnackBars::error(where, OfflineWrite::lostMessage());
        else if (!result.sent() && where)
            SnackBars::warning(where, QStringLiteral("Règlement enregistré, il sera envoyé plus tard"));
        // Emitted for every outcome, with whether it was sent, provided the page still exists.
        if (self)
            emit self->settlementFinished(rid, result.sent());
    });
}

// ---- The statement

QString CreditClient::generatePdf(QString *error)
{
    // Returns the path of the file written, or an empty text on failure. The reason is then put in
    // `error` when the caller gave one, so the path is the sign of success to test.
    const CreditStatement::Data data = CreditStatement::gather(m_client, m_dateur.now);
    const QString path = CreditStatement::filePath(data);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("chemin du fichier invalide");
        return QString();
    }
    QString writeError;
    const QByteArray bytes = CreditStatement::document(data).toPdf(&writeError);
    // An empty document counts as a failure and stops before the file is touched, so an earlier
    // statement at that path is not replaced by nothing.
    if (bytes.isEmpty()) {
        if (error)
            *error = writeError;
        return QString();
    }
    if (!OwnFiles::replace(path, bytes, QStringLiteral("[CreditClient]"), error))
        return QString();
    return path;
}

void CreditClient::shareWhatsApp()
{
    // Held from here until the statement has been generated. Choosing the entry again in the
    // meantime does nothing, so two runs cannot write the same file.
    if (m_pdfBusy)
        return;
    m_pdfBusy = true;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("pdfProgress"));
    auto *column = new QVBoxLayout(box);
    auto *spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    column->addWidget(spinner);
    column->addSpacing(16);
    QLabel *text = Style::label(QStringLiteral("Génération du PDF..."), Style::Tone::Text, PlatformAdaptive::isDesktop(this) ? 16 : 14);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    // Guarded, because the dialog may be gone by the time the document is ready.
    QPointer<ModalDialog> dialog = ModalDialog::open(this, box, false);

    // Let the dialog show before the document is laid out.
    QPointer<CreditClient> self(this);
    // The wait is of no length: it only lets the event loop turn once. The work then runs in one
    // go on the interface thread, so the spinner does not move while it lasts.
    QTimer::singleShot(0, this, [self, dialog] {
        if (!self)
            return;
        QString error;
        const QString path = self->generatePdf(&error);
        if (dialog)
            dialog->done();
        // Cleared ahead of the early returns below, so each way out leaves the menu entry usable
        // again.
        self->m_pdfBusy = false;
        // When the page is no longer the one shown, the file stays written but no share sheet or
        // message appears over another page.
        if (!StillShown::isShown(self))
            return;
        if (path.isEmpty()) {
            SnackBars::error(self, QStringLiteral("Erreur lors du partage PDF: ") + error);
            return;
        }
        const QString name = self->displayName();
        const ShareSheet::Result shared =
            ShareSheet::instance().shareFile(path, CreditStatement::sharedFileName(name), QStringLiteral("Relevé crédit - ") + name);
        if (!shared.ok)
            SnackBars::error(self, QStringLiteral("Erreur lors du partage PDF: ") + shared.error);
    });
}
