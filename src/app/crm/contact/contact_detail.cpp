/*
 * Shows one contact: an identity card, figure cards that also switch the view, and the list of
 * sales, purchases or appointments behind the chosen figure. checkContactType() loads the
 * contact's records and decides whether it is a client, a supplier or both, then calls build(),
 * which redraws the body from those members. build() copies the dated records into the m_shown
 * lists, and the grid asks for cards by index into them. Appointment changes, edits and a
 * completed new appointment go back through checkContactType(), while a theme change, a crossed
 * width limit or a new view needs only build(). Without a uid the page stops at an error message
 * and none of this is set up.
 */
#include "crm/contact/contact_detail.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "money/payment_modes.h"
#include "ui/card_label.h"
#include "ui/navigation/screen_doors.h"

#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "crm/contact/addeur_contact.h"
#include "crm/contact/contact_book.h"
#include "crm/contact/contact_widgets.h"
#include "crm/contact/dette_fournisseurs_page.h"
#include "crm/credit/credit_client.h"
#include "crm/credit/credit_widgets.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A figure's card: in the accent or a thing's colour, outlined, filled pale
// when it is the one shown; painted in the mode in force.
class DetailStatsCard : public TapFrame
{
public:
    // Without a colour of its own the card follows the accent. `onTap` goes to the base class, and
    // the highlight is fixed for the card's life, so a new selection needs new cards.
    DetailStatsCard(std::optional<QColor> thing, bool highlighted, std::function<void()> onTap)
        : TapFrame(std::move(onTap)), m_thing(thing), m_highlighted(highlighted)
    {
    }

    // Looked up at each paint and not stored, so the card follows the theme mode in force.
    QColor ink() const { return m_thing ? AppTheme::readableOn(*m_thing) : AppTheme::color(ColorRole::Accent); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = ink();
        const qreal pen = m_highlighted ? 2 : 1;
        p.setPen(QPen(m_highlighted ? colour : AppTheme::withAlpha(colour, 0.25), pen));
        p.setBrush(m_highlighted ? QBrush(AppTheme::withAlpha(colour, 0.12)) : QBrush(Qt::NoBrush));
        // A stroke is centred on its path, so the rectangle shrinks by half the pen: 1 on each
        // side for a pen of 2. Without this the outer half of the outline would be cut off at the
        // widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), 14, 14);
    }

private:
    std::optional<QColor> m_thing;
    bool m_highlighted;
};

// The stored word "aucun" counts as no name. The comparison is exact, so "Aucun" is still taken as
// a name.
bool detailHasName(const AllUser &user)
{
    const QString nom = user.nom.value_or(QString());
    return !nom.isEmpty() && nom != QLatin1String("aucun");
}

// A date read leniently as "dd-MM-yyyy " and "HH:mm"; the stored text and
// no time when it does not read.
std::pair<QString, QString> detailDateTime(const std::optional<QString> &stored)
{
    const QString text = stored.value_or(QString());
    static const Dateur formats;
    // Callers recognise a failed read by the empty second part. On success the first part already
    // ends with a space, so the two can be joined directly.
    if (const auto when = Dates::read(text))
        return {when->toString(formats.displayDateFormat), when->toString(formats.timeFormat)};
    return {text, QString()};
}

QString detailNumber(double value)
{
    // Twelve significant digits without trailing zeros: 2.0 gives "2", 2.5 gives "2.5", and 0.1 +
    // 0.2 gives "0.3". From 1e12 upwards the text switches to exponent form.
    return QString::number(value, 'g', 12);
}

} // namespace

// A null contact is replaced by an empty record, so the other methods can dereference m_contact
// without a test. The empty uid then leads to the error page below.
ContactDetail::ContactDetail(std::shared_ptr<AllUser> contact, QWidget *parent)
    : QWidget(parent)
    , m_contact(contact ? std::move(contact) : std::make_shared<AllUser>())
{
    setObjectName(QStringLiteral("ContactDetail"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Returns before the actions, the body and the connections are made. That is why resizeEvent()
    // tests m_body before it calls build(), which uses all of them.
    if (m_contact->uid.value_or(QString()).isEmpty()) {
        layout->addWidget(CreditWidgets::titleBar(this, QStringLiteral("Erreur"), nullptr, 20));
        auto *invalid = new QLabel(QStringLiteral("Contact invalide"), this);
        invalid->setObjectName(QStringLiteral("invalidContact"));
        invalid->setAlignment(Qt::AlignCenter);
        layout->addWidget(invalid, 1);
        return;
    }
    // The bar starts without a text; build() fills m_title, so a changed name appears after a
    // redraw.
    QFrame *bar = CreditWidgets::titleBar(this, QString(), &m_title, 20);
    m_detteAction = CreditWidgets::barButton(QStringLiteral("☷"), QStringLiteral("Dette"), QStringLiteral("detteAction"));
    m_rdvAction = CreditWidgets::barButton(QStringLiteral("▣"), QStringLiteral("RDV"), QStringLiteral("rdvAction"));
    m_editAction = CreditWidgets::barButton(QStringLiteral("✎"), QStringLiteral("Modifier"), QStringLiteral("editAction"));
    for (QToolButton *action : {m_detteAction, m_rdvAction, m_editAction}) {
        action->setToolButtonStyle(Qt::ToolButtonTextOnly);
        Style::setFont(action, 14);
        bar->layout()->addWidget(action);
    }
    connect(m_detteAction, &QToolButton::clicked, this, &ContactDetail::openDette);
    connect(m_rdvAction, &QToolButton::clicked, this, &ContactDetail::openRendezVous);
    connect(m_editAction, &QToolButton::clicked, this, &ContactDetail::openEdit);
    layout->addWidget(bar);
    m_body = new QWidget(this);
    // build() later casts this layout to QVBoxLayout, so the body must keep a layout of that type.
    new QVBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body, 1);

    // The appointments box is the one this screen watches; a burst of
    // changes (a synchronisation) is redrawn once.
    const auto rdvs = Boxes::getRendezVous();
    if (rdvs.ok() && rdvs.value().box()) {
        QPointer<ContactDetail> self(this);
        m_rendezVousSubscription = connect(rdvs.value().box(), &Box::changed, this, [self](const StoreKey &, const StoreValue &, bool deleted) {
            // Deletions do not schedule a refresh, and neither does a change that arrives while
            // one is waiting: fifty changes handled in one go lead to a single reload.
            if (!self || deleted || self->m_refreshPending)
                return;
            self->m_refreshPending = true;
            // A zero delay runs once control is back in the event loop, after the current burst.
            // With the page as context, the call is dropped if the page is destroyed first.
            QTimer::singleShot(0, self, [self] {
                if (!self)
                    return;
                // Cleared before the visibility test; a refresh skipped while the page is hidden
                // would otherwise leave the flag set and block the following ones.
                self->m_refreshPending = false;
                if (!StillShown::isShown(self))
                    return;
                Log::write(QStringLiteral("🔄 [ContactDetail] Changement détecté dans RendezVous box, rafraîchissement..."));
                self->checkContactType();
            });
        });
        Log::write(QStringLiteral("✅ [ContactDetail] Listener RendezVous configuré"));
    } else {
        Log::write(QStringLiteral("⚠️ [ContactDetail] Erreur configuration listener RendezVous: ") + rdvs.errorString());
    }

    // The phone line carries the mode's colour in its text.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] {
        // Only the colours have changed, so the body is drawn again without reloading any record.
        if (m_body)
            build();
    });
    // Must be set before checkContactType(), which loads appointments only for this business type.
    m_isSalon = CurrentSession::businessType().value_or(QString()) == QLatin1String("3");
    checkContactType();
    // The opening view is picked once, after the load has filled the flags: appointments first in
    // a salon, then sales, then purchases. Later refreshes leave m_selectedView alone, so the
    // user's choice survives them.
    if (m_isSalon && !m_contactRendezVous.isEmpty())
        m_selectedView = QStringLiteral("rdv");
    else if (m_isClient)
        m_selectedView = QStringLiteral("client");
    else if (m_isFournisseur)
        m_selectedView = QStringLiteral("fournisseur");
    // checkContactType() has already drawn the body, but before a view was chosen; this call draws
    // the chosen one.
    build();
}

void ContactDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the layout kind flips. build() records the kind in m_lastNarrow, so
    // resizing within one kind creates no widgets.
    if (m_body && PlatformAdaptive::isMobile(this) != m_lastNarrow)
        build();
}

ContactDetail::~ContactDetail()
{
    // Does nothing when no subscription was made, as on the error page, because the handle is then
    // empty.
    disconnect(m_rendezVousSubscription);
}

// Reloads what belongs to the contact and settles its kind, then redraws. Each box is handled
// apart, so one that fails is logged and the others are still read.
void ContactDetail::checkContactType()
{
    const QString uid = m_contact->uid.value_or(QString());
    if (uid.isEmpty())
        return;
    const auto ventes = Boxes::getVentes();
    if (ventes.ok()) {
        // The index gives the keys of this uid, so only the contact's own sales are fetched. The
        // uid is used as stored here, unlike for appointments, where it is trimmed.
        m_clientVentes = CrmIndexes::recordsAt(ventes.value(), CrmIndexes::SalesIndex::instance().keysOf(uid));
        m_isClient = !m_clientVentes.isEmpty();
    } else {
        Log::write(QStringLiteral("Error checking client ventes: ") + ventes.errorString());
        m_isClient = false;
    }
    const auto stocks = Boxes::getStocks();
    if (stocks.ok()) {
        m_fournisseurStocks = CrmIndexes::recordsAt(stocks.value(), CrmIndexes::StockProvidersIndex::instance().keysOf(uid));
        // Sorted here so that build(), which filters without reordering, lists the newest purchase
        // first.
        ContactBook::sortNewestFirst(m_fournisseurStocks);
        m_isFournisseur = !m_fournisseurStocks.isEmpty();
    } else {
        Log::write(QStringLiteral("Error checking fournisseur stocks: ") + stocks.errorString());
        m_isFournisseur = false;
    }
    // Records outweigh the stored role, which is used only when there are none. A contact of role
    // "1" with stock entries and no sale is therefore shown as a supplier alone.
    if (!m_isClient && !m_isFournisseur) {
        m_isClient = m_contact->role == QLatin1String("1");
        m_isFournisseur = m_contact->role == QLatin1String("2");
    }
    if (m_isSalon) {
        const auto rdvs = Boxes::getRendezVous();
        // Emptied before the box is tested, so a failed read leaves no appointments from an
        // earlier load.
        m_contactRendezVous.clear();
        if (rdvs.ok()) {
            const QString wanted = uid.trimmed();
            const QList<StoreKey> keys = rdvs.value().keys();
            Log::write(QStringLiteral("🔍 [ContactDetail] Total rendez-vous dans la box: %1").arg(keys.size()));
            Log::write(QStringLiteral("🔍 [ContactDetail] UID du contact: \"%1\" (longueur: %2)").arg(uid).arg(uid.size()));
            // Logs at most the first five appointments of the box, whoever they belong to; the
            // result below does not depend on this loop.
            for (int i = 0; i < keys.size() && i < 5; ++i) {
                const auto rdv = rdvs.value().get(keys[i]);
                if (!rdv)
                    continue;
                Log::write(QStringLiteral("🔍 [ContactDetail] RDV sample: rdvId=%1, clientId=%2, null=%3, nullOuVide=%4")
                               .arg(rdv->rdvId.value_or(QString()), rdv->clientId.value_or(QString()))
                               .arg(rdv->clientId ? QStringLiteral("false") : QStringLiteral("true"))
                               .arg(rdv->clientId.value_or(QString()).isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
            }
            // A uid made only of spaces trims to nothing; it is not looked up and the list stays
            // empty.
            if (!wanted.isEmpty())
                m_contactRendezVous = CrmIndexes::recordsAt(rdvs.value(), CrmIndexes::AppointmentsIndex::instance().keysOf(wanted));
            for (const auto &rdv : std::as_const(m_contactRendezVous))
                Log::write(QStringLiteral("✅ [ContactDetail] RDV trouvé: rdvId=%1, clientId=%2, titre=%3")
                               .arg(rdv->rdvId.value_or(QString()), rdv->clientId.value_or(QString()), rdv->titre.value_or(QString())));
            ContactBook::sortNewestFirst(m_contactRendezVous);
            Log::write(QStringLiteral("🔍 [ContactDetail] Rendez-vous trouvés pour ce contact: %1").arg(m_contactRendezVous.size()));
        } else {
            Log::write(QStringLiteral("❌ Error checking client rendez-vous: ") + rdvs.errorString());
            Log::write(QStringLiteral("❌ Stack trace: ContactDetail::checkContactType"));
        }
    } else {
        Log::write(QStringLiteral("ℹ️ [ContactDetail] Pas un salon (isSalon=false), rendez-vous non chargés"));
    }
    // Has to follow the loads above, since build() reads the flags and the three lists.
    if (m_body)
        build();
}

// Cancelled sales add nothing to the sum, though they remain in m_clientVentes and so in the count
// shown above it. Amounts that do not read count 0.
qint64 ContactDetail::totalVentes() const
{
    qint64 total = 0;
    for (const auto &vente : m_clientVentes)
        if (vente && !SaleMoney::isCancelled(*vente))
            total += ContactBook::readWhole(vente->montant);
    return total;
}

qint64 ContactDetail::totalStocks() const
{
    qint64 total = 0;
    // Each entry is rounded before it is added, in the same way as on its own card: 10.4 and 10.4
    // make 20, not 21.
    for (const auto &stock : m_fournisseurStocks)
        if (stock)
            total += ContactBook::stockWorth(*stock);
    return total;
}

// The highlighted figure and the list both depend on the view, so the whole body is rebuilt. This
// usually runs from a tap on a card that build() is about to remove.
void ContactDetail::selectView(const QString &view)
{
    m_selectedView = view;
    build();
}

// Redraws the title, the actions and the body from the members, reading no box. It can be called
// at any time once the constructor has made the bar and the body.
void ContactDetail::build()
{
    const bool narrow = PlatformAdaptive::isMobile(this);
    m_lastNarrow = narrow;
    // The phone stands in when there is no usable name.
    m_title->setText(detailHasName(*m_contact) ? m_contact->nom.value_or(QString()) : m_contact->telephone.value_or(QString()));
    m_detteAction->setVisible(m_isFournisseur);
    m_rdvAction->setVisible(m_isSalon);
    m_detteAction->setText(narrow ? QStringLiteral("☷") : QStringLiteral("☷ Dette"));
    m_rdvAction->setText(narrow ? QStringLiteral("▣") : QStringLiteral("▣ RDV"));
    m_editAction->setText(narrow ? QStringLiteral("✎") : QStringLiteral("✎ Modifier"));

    QLayout *layout = m_body->layout();
    // Empties the layout from the front until takeAt() returns null. Widgets go through
    // deleteLater() because the call may come from one of them, whose tap handler is still
    // running; the layout item is not a QObject and is deleted at once.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *info = new QWidget;
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 12, 16, 8);
    infoLayout->addWidget(buildInfoCard(narrow));
    layout->addWidget(CreditWidgets::column(info, desktop));

    // These lists must be refilled before the grid is made, as its cards are found by index in
    // them. Records with no date are left out here but still count in the figures: five sales of
    // which one is undated show 5 above a list of four.
    m_shownVentes.clear();
    m_shownStocks.clear();
    m_shownRendezVous.clear();
    for (const auto &v : std::as_const(m_clientVentes))
        if (v && !v->date.value_or(QString()).isEmpty())
            m_shownVentes.append(v);
    for (const auto &s : std::as_const(m_fournisseurStocks))
        if (s && !s->date.value_or(QString()).isEmpty())
            m_shownStocks.append(s);
    for (const auto &r : std::as_const(m_contactRendezVous))
        if (r && !r->date.value_or(QString()).isEmpty())
            m_shownRendezVous.append(r);

    QWidget *list = nullptr;
    int count = 0;
    QString emptyGlyph, emptyText;
    VirtualCardGrid::CardFactory factory;
    int rowHeight = 72;
    // Anything but "rdv" and "client", the empty text included, shows the purchases. Each branch
    // sets the count, the placeholder and the factory together, so that they all refer to the same
    // list.
    if (m_selectedView == QLatin1String("rdv")) {
        count = int(m_shownRendezVous.size());
        emptyGlyph = QStringLiteral("▣");
        emptyText = QStringLiteral("Aucun rendez-vous enregistré");
        // The factory keeps only the page pointer and reads the shown list when a card is asked
        // for, not when the grid is made.
        factory = [this](int i, QWidget *p) { return buildRendezVousCard(i, p); };
        rowHeight = 104;
    } else if (m_selectedView == QLatin1String("client")) {
        count = int(m_shownVentes.size());
        emptyGlyph = QStringLiteral("▤");
        emptyText = QStringLiteral("Pas de transaction");
        factory = [this](int i, QWidget *p) { return buildVenteCard(i, p); };
    } else {
        count = int(m_shownStocks.size());
        emptyGlyph = QStringLiteral("▣");
        emptyText = QStringLiteral("Aucun achat enregistré");
        factory = [this](int i, QWidget *p) { return buildStockCard(i, p); };
        rowHeight = 112;
    }
    if (count == 0) {
        list = ContactWidgets::emptyState(emptyGlyph, emptyText);
    } else {
        auto *grid = new VirtualCardGrid(factory);
        grid->setObjectName(QStringLiteral("detailList"));
        grid->setFrameShape(QFrame::NoFrame);
        grid->setShape(1, 8, 1.0, rowHeight, 16);
        grid->setCount(count);
        list = grid;
    }
    layout->addWidget(CreditWidgets::column(list, desktop));
    // Item 0 is the identity card and item 1 the list, so this gives the list the spare height.
    // Adding a widget before the list would shift the index.
    static_cast<QVBoxLayout *>(layout)->setStretch(1, 1);
}

// Makes the identity block and, for a client or a supplier, the figure cards beside it. Their
// order and number follow the flags set by checkContactType().
QWidget *ContactDetail::buildInfoCard(bool narrow)
{
    const bool both = m_isClient && m_isFournisseur;
    // A contact that is both client and supplier gets its own purple, passed through readableOn()
    // to suit the ground; the others take the accent.
    const QColor accent = both ? AppTheme::readableOn(AppTheme::hue(Hue::Purple, 600)) : AppTheme::color(ColorRole::Accent);
    auto *card = new Card;
    card->setObjectName(QStringLiteral("infoCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto *identity = new QWidget(card);
    auto *idCol = new QVBoxLayout(identity);
    idCol->setContentsMargins(0, 0, 0, 0);
    // `both` is tested first, since such a contact would also pass the two tests after it.
    const QString glyph = both ? QStringLiteral("⇄") : m_isClient ? QStringLiteral("☺") : m_isFournisseur ? QStringLiteral("⌂") : QStringLiteral("○");
    const int diameter = narrow ? 48 : 60;
    TintBadge *avatar = CreditWidgets::badge(glyph, ColorRole::Primary, diameter, TintBadge::Ground::Full);
    avatar->setParent(identity);
    avatar->setObjectName(QStringLiteral("kindAvatar"));
    // The glyph is sized at half the circle: 24 in a badge of 48, 30 in one of 60.
    Style::setFont(avatar, diameter / 2);
    idCol->addWidget(avatar, 0, Qt::AlignHCenter);
    if (detailHasName(*m_contact)) {
        QLabel *name = Style::label(m_contact->nom.value_or(QString()), Style::Tone::Text, narrow ? 14 : 16, Style::Weight::Bold, identity);
        name->setObjectName(QStringLiteral("infoName"));
        name->setAlignment(Qt::AlignCenter);
        idCol->addWidget(name);
    }
    // The phone is escaped because the label reads markup; a "<" in the stored text would
    // otherwise be taken as a tag. Both values go into one arg() call, so a "%1" inside the phone
    // is not replaced in turn. The colour is written into the text, which is why a theme change
    // needs a rebuild.
    auto *phone = richLabel(QStringLiteral("<span style='color:%1'>☏</span> %2").arg(AppTheme::css(accent), m_contact->telephone.value_or(QString()).toHtmlEscaped()), identity);
    phone->setObjectName(QStringLiteral("infoPhone"));
    phone->setAlignment(Qt::AlignCenter);
    Style::setTone(phone, Style::Tone::Secondary);
    Style::setFont(phone, 13);
    idCol->addWidget(phone);
    row->addWidget(identity, narrow ? 2 : 1);
    // With neither kind there is no figure to show, so the card ends with the identity block.
    if (!m_isClient && !m_isFournisseur)
        return card;

    DazozFormat format;
    const bool withRdv = m_isSalon && !m_contactRendezVous.isEmpty();
    // The brand's figures in the accent, the appointments in their colour.
    const std::optional<QColor> brand;
    struct Entry {
        QString label;
        int count;
        QString value;
        QString view;
        std::optional<QColor> colour;
    };
    QList<Entry> entries;
    // Appointments have no amount, so the formatted count also serves as the value.
    if (withRdv)
        entries.append({QStringLiteral("RDV"), int(m_contactRendezVous.size()), format(qint64(m_contactRendezVous.size())),
                        QStringLiteral("rdv"), AppTheme::hue(Hue::Purple, 600)});
    // A client who is also a supplier gets both figures, which makes three cards when there are
    // appointments too.
    if (m_isClient) {
        entries.append({QStringLiteral("Transactions"), int(m_clientVentes.size()), format(totalVentes()), QStringLiteral("client"), brand});
        if (m_isFournisseur)
            entries.append({QStringLiteral("Produits"), int(m_fournisseurStocks.size()), format(totalStocks()),
                            QStringLiteral("fournisseur"), brand});
    } else if (!withRdv) {
        entries.append({QStringLiteral("Produits"), int(m_fournisseurStocks.size()), format(totalStocks()),
                        QStringLiteral("fournisseur"), brand});
    }
    auto *stats = new QWidget(card);
    auto *statsRow = new QHBoxLayout(stats);
    statsRow->setContentsMargins(0, 0, 0, 0);
    statsRow->setSpacing(8);
    // A single card is highlighted whatever the view, as there is nothing else to choose; with
    // several, the one matching m_selectedView is.
    for (const Entry &e : std::as_const(entries))
        statsRow->addWidget(buildStatsCard(e.label, e.count, e.value, e.view, e.colour, entries.size() == 1 || e.view == m_selectedView), 1);
    row->addWidget(stats, narrow ? 3 : 2);
    return card;
}

QWidget *ContactDetail::buildStatsCard(const QString &label, int count, const QString &value, const QString &view,
                                       const std::optional<QColor> &colour, bool highlighted)
{
    QPointer<ContactDetail> self(this);
    // The view is copied into the handler because the tap comes long after this call has returned.
    auto *card = new DetailStatsCard(colour, highlighted, [self, view] {
        if (self)
            self->selectView(view);
    });
    // The name is built from the view, for instance "stats_rdv", so each figure can be found apart
    // from the others.
    card->setObjectName(QStringLiteral("stats_") + view);
    card->setProperty("highlighted", highlighted);
    card->setCursor(Qt::PointingHandCursor);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(2);
    // A given colour and a colour role take different constructors; without a colour the number
    // uses the accent role, like the card's own ink.
    auto *number = colour ? new TintBadge(QString::number(count), *colour, TintBadge::Ground::None, card)
                          : new TintBadge(QString::number(count), ColorRole::Accent, TintBadge::Ground::None, card);
    number->setObjectName(QStringLiteral("statsCount"));
    Style::setFont(number, 24, Style::Weight::Bold);
    col->addWidget(number);
    QLabel *name = Style::label(label, Style::Tone::Secondary, 12, Style::Weight::Normal, card);
    name->setAlignment(Qt::AlignCenter);
    col->addWidget(name);
    QLabel *amount = Style::label(value, Style::Tone::Text, 13, Style::Weight::Bold, card);
    amount->setObjectName(QStringLiteral("statsValue"));
    amount->setAlignment(Qt::AlignCenter);
    col->addWidget(amount);
    return card;
}

// Draws one sale from m_shownVentes. Its type decides the letter, the label and the colour, and a
// credit sale also opens the client's credit page.
QWidget *ContactDetail::buildVenteCard(int index, QWidget *parent)
{
    // value() gives a null pointer for an index outside the list, which leaves a blank card and
    // not an invalid access.
    const std::shared_ptr<AllVente> vente = m_shownVentes.value(index);
    const QString type = vente ? vente->type.value_or(QString()) : QString();
    // Looks for the word anywhere in the mode, in either case. A sale of type "2" with such a mode
    // keeps the letter "C" but is labelled "Ardoise" and does not open the credit page.
    const bool ardoise = vente && vente->mode.value_or(QString()).toLower().contains(QStringLiteral("ardoise"));
    const bool credit = type == QLatin1String("2") && !ardoise;
    QPointer<ContactDetail> self(this);
    // The handler is attached to each card, so the test on `credit` is what keeps the others from
    // reacting.
    auto *card = new Card(parent, Style::Surface::Card, [self, credit] {
        if (self && credit)
            self->openCredit();
    });
    card->setObjectName(QStringLiteral("venteCard"));
    if (!vente)
        return card;
    if (credit)
        card->setCursor(Qt::PointingHandCursor);
    QString letter, label;
    ColorRole colour = ColorRole::Primary;
    // Type "1" gives "V" and the cash label, type "2" gives "C", and anything else, an absent type
    // included, falls to "D" with the expense colour.
    if (type == QLatin1String("1")) {
        letter = QStringLiteral("V"), label = PaymentModes::of(PaymentModes::Id::Cash).nameText();
    } else if (type == QLatin1String("2")) {
        letter = QStringLiteral("C"), colour = ColorRole::Warning;
        label = ardoise ? QStringLiteral("Ardoise") : AppTheme::isPharmacy() ? QStringLiteral("IAC") : QStringLiteral("Crédit");
    } else {
        letter = QStringLiteral("D"), colour = ColorRole::Expense, label = QStringLiteral("Dép.");
    }
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    TintBadge *letterBadge = CreditWidgets::badge(letter, colour, 40);
    letterBadge->setPaleAlpha(0.15);
    row->addWidget(letterBadge);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    // Starts as the stored text, which is what appears if showDate() leaves it unchanged.
    QString date = vente->date.value_or(QString()), time;
    CreditWidgets::showDate(vente->date.value_or(QString()), &date, &time);
    QLabel *dateLabel = Style::label(date, Style::Tone::Text, 14, Style::Weight::Bold, card);
    dateLabel->setObjectName(QStringLiteral("venteDate"));
    text->addWidget(dateLabel);
    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    second->addWidget(Style::label(QStringLiteral("◷"), Style::Tone::Secondary, 0, Style::Weight::Normal, card));
    TintBadge *chip = CreditWidgets::chip(label, colour, 11);
    chip->setPaleAlpha(0.15);
    chip->setObjectName(QStringLiteral("venteKind"));
    second->addWidget(chip);
    QLabel *timeLabel = Style::label(time, Style::Tone::Secondary, 12, Style::Weight::Normal, card);
    timeLabel->setObjectName(QStringLiteral("venteTime"));
    second->addWidget(timeLabel);
    second->addStretch(1);
    text->addLayout(second);
    row->addLayout(text, 1);
    DazozFormat format;
    row->addWidget(CreditWidgets::amountXof(format(vente->montant.value_or(QString())), QStringLiteral("venteAmount"), Qt::AlignRight,
                                            Style::Tone::OnPrimary, 14, CreditWidgets::AmountGround::Brand));
    return card;
}

// Finds a product's name in up to two lookups: the key as stored, then the trimmed key. If both
// fail, the key itself is shown so that the row can still be told apart.
QString ContactDetail::productName(const QString &key) const
{
    const CrmIndexes::ProductNamesIndex &products = CrmIndexes::ProductNamesIndex::instance();
    // A product that is found but has an empty name ends the search here with a fixed label; only
    // a missing product goes on to the second lookup.
    if (const std::optional<QString> name = products.nameOf(key))
        return name->isEmpty() ? QStringLiteral("Produit sans nom") : *name;
    Log::write(QStringLiteral("❌ Erreur récupération produit pour stock: aucun produit de ce pid"));
    Log::write(QStringLiteral("   - productkey: ") + key);
    // Catches keys stored with stray spaces: " 12 " fails above and is looked up here as "12".
    if (const std::optional<QString> name = products.nameOfTrimmed(key.trimmed()))
        return name->isEmpty() ? QStringLiteral("Produit sans nom") : *name;
    Log::write(QStringLiteral("❌ Erreur recherche alternative: aucun produit de ce pid"));
    return QStringLiteral("Produit (ID: ") + key + QStringLiteral(")");
}

QWidget *ContactDetail::buildStockCard(int index, QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("stockCard"));
    const std::shared_ptr<AllStock> stock = m_shownStocks.value(index);
    if (!stock)
        return card;
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *text = new QVBoxLayout;
    QLabel *name = Style::label(productName(stock->productkey.value_or(QString())), Style::Tone::Text, 14, Style::Weight::Bold, card);
    name->setObjectName(QStringLiteral("stockProduct"));
    name->setWordWrap(true);
    // Limits a wrapped name to two lines plus a small margin, since the grid gives each row a set
    // height: with a line spacing of 18 the limit is 40.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    text->addWidget(name);
    const auto [date, time] = detailDateTime(stock->date);
    // The date part ends with a space, so no separator is added. When the date did not read,
    // `time` is empty and the stored text stands alone.
    QLabel *dateLabel = Style::label(time.isEmpty() ? date : date + time, Style::Tone::Secondary, 12, Style::Weight::Normal, card);
    dateLabel->setObjectName(QStringLiteral("stockDate"));
    text->addWidget(dateLabel);
    top->addLayout(text, 1);
    DazozFormat format;
    // Uses the same calculation as totalStocks(), so the cards and the figure above them round
    // alike.
    top->addWidget(CreditWidgets::amountXof(format(ContactBook::stockWorth(*stock)), QStringLiteral("stockTotal"), Qt::AlignRight,
                                            Style::Tone::OnPrimary, 14, CreditWidgets::AmountGround::Brand));
    col->addLayout(top);
    auto *box = new Card(card, Style::Surface::Subtle);
    box->setObjectName(QStringLiteral("stockFigures"));
    auto *figures = new QHBoxLayout(box);
    figures->setContentsMargins(8, 4, 8, 4);
    auto *qty = new QLabel(QStringLiteral("Quantité: ") + detailNumber(ContactBook::readQuantity(stock->quant)), box);
    qty->setObjectName(QStringLiteral("stockQuantity"));
    figures->addWidget(qty);
    figures->addStretch(1);
    // The unit price is read leniently, so a text that does not read is shown as the formatted 0.
    auto *unit = new QLabel(QStringLiteral("Prix unitaire: ") + format(ContactBook::readNumber(stock->achat)), box);
    unit->setObjectName(QStringLiteral("stockUnit"));
    figures->addWidget(unit);
    col->addWidget(box);
    return card;
}

QWidget *ContactDetail::buildRendezVousCard(int index, QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("rdvCard"));
    const std::shared_ptr<AllRendezVous> rdv = m_shownRendezVous.value(index);
    if (!rdv)
        return card;
    // An absent status counts as planned, and so does one that matches none of the words below.
    // Lower-casing lets "Confirme" match "confirme".
    const QString statut = rdv->statut.value_or(QStringLiteral("planifie")).toLower();
    QString chipText;
    ColorRole colour = ColorRole::Warning;
    if (statut == QLatin1String("confirme"))
        chipText = QStringLiteral("Confirmé"), colour = ColorRole::Income;
    else if (statut == QLatin1String("annule"))
        chipText = QStringLiteral("Annulé"), colour = ColorRole::Expense;
    else if (statut == QLatin1String("termine"))
        chipText = QStringLiteral("Terminé"), colour = ColorRole::Info;
    else
        chipText = QStringLiteral("Planifié");
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    // The glyph and the status chip take their colour from the same role, so both change with the
    // status.
    top->addWidget(Style::label(QStringLiteral("▣"), CreditWidgets::toneOf(colour), 20, Style::Weight::Normal, card));
    auto *text = new QVBoxLayout;
    const QString titre = rdv->titre.value_or(QString());
    QLabel *title = Style::label(titre.isEmpty() ? QStringLiteral("Rendez-vous") : titre, Style::Tone::Text, 14, Style::Weight::Bold, card);
    title->setObjectName(QStringLiteral("rdvTitle"));
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    text->addWidget(title);
    const auto [date, time] = detailDateTime(rdv->date);
    // Built like the stock card's date: both parts when the date reads, otherwise the stored text
    // alone.
    QLabel *when = Style::label(time.isEmpty() ? date : date + time, Style::Tone::Secondary, 12, Style::Weight::Normal, card);
    when->setObjectName(QStringLiteral("rdvDate"));
    text->addWidget(when);
    top->addLayout(text, 1);
    TintBadge *chip = CreditWidgets::chip(chipText, colour, 11);
    chip->setPaleAlpha(0.15);
    chip->setObjectName(QStringLiteral("rdvStatus"));
    top->addWidget(chip, 0, Qt::AlignTop);
    col->addLayout(top);
    if (rdv->description && !rdv->description->isEmpty()) {
        QLabel *description = Style::label(QStringLiteral("✎ ") + *rdv->description, Style::Tone::Secondary, 12, Style::Weight::Normal, card);
        description->setObjectName(QStringLiteral("rdvDescription"));
        description->setWordWrap(true);
        description->setContentsMargins(8, 4, 8, 4);
        // Allows three lines; the extra 8 is the sum of the top and bottom margins of 4 set above,
        // without which the third line would be cut.
        description->setMaximumHeight(description->fontMetrics().lineSpacing() * 3 + 8);
        Style::setSurface(description, Style::Surface::Subtle);
        col->addWidget(description);
    }
    return card;
}

void ContactDetail::openEdit()
{
    // The form follows the stored role and not the flags found from the records: any role but "1",
    // an absent one included, opens it as a supplier.
    const QString type = m_contact->role == QLatin1String("1") ? QStringLiteral("client") : QStringLiteral("fournisseur");
    QPointer<ContactDetail> self(this);
    // The sheet receives the same shared record as this page, so what it changes in that object
    // appears when checkContactType() redraws.
    AddeurContact::showSheet(this, new AddeurContact(type, m_contact), [self] {
        if (self)
            self->checkContactType();
    });
}

void ContactDetail::openDette()
{
    // No callback is passed, so coming back from the debts page does not reload this one.
    ContactWidgets::pushPage(this, new DetteFournisseursPage(m_contact));
}

void ContactDetail::openRendezVous()
{
    Navigator *nav = Navigator::of(this);
    // A page that sits under no navigator has nowhere to push the screen, so the action does
    // nothing.
    if (!nav)
        return;
    PageRoute *route = nav->push(
        new CustomPageRoute(ScreenDoors::build(ScreenDoors::Door::NewAppointment, m_contact->uid.value_or(QString()))));
    QPointer<ContactDetail> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // Reloads only when the screen closes with a result; leaving it without one keeps the
        // current lists. The page must also still be the one shown.
        if (self && result.isValid() && !result.isNull() && StillShown::isShown(self))
            self->checkContactType();
    });
}

void ContactDetail::openCredit()
{
    // Reached from a credit sale's card. The client is passed as named values, with an absent uid
    // or name sent as an empty text.
    ContactWidgets::pushPage(this, new CreditClient({{QStringLiteral("uid"), m_contact->uid.value_or(QString())},
                                                     {QStringLiteral("nom"), m_contact->nom.value_or(QString())}}));
}
