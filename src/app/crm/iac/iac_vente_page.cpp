/*
 * Takes a counter cart through a payer-scheme sale in three steps: scheme, customer, then payment
 * mode. m_step says which step rebuild() draws from scratch, while the chosen scheme and customer
 * stay in members from one step to the next. Pressing a payment mode starts processPayment, which
 * checks the session and the customer and asks for the connection state; recordSale then hands the
 * sale to a SaleWriter, and finish closes the pages and shows the receipt. The screens and the
 * stored sale both split the total through IacShares, so the amounts shown are the amounts
 * recorded.
 */
#include "crm/iac/iac_vente_page.h"

#include "money/payment_modes.h"

#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "crm/convention/convention_widgets.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_writer.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/vente_hooks.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

// The counter's payer-scheme sale opens this page.
const bool iacSaleInstalled = [] {
    // The initialiser is there for its side effect: it runs when the program's static objects are
    // set up, and the constant's value carries no information.
    VenteHooks::provideIacSale(&IacVentePage::open);
    return true;
}();

IacVentePage::OpenReceipt &iacReceiptOpener()
{
    // A function-local static is made on first use, so setOpenReceipt can be called from any other
    // initialiser. While it is empty, finish() opens the Achat page itself.
    static IacVentePage::OpenReceipt open;
    return open;
}

QString iacMoney(qint64 amount)
{
    DazozFormat format;
    return format(amount) + QStringLiteral(" F");
}

// A cart value as text (the counter keeps numbers or texts).
QString iacLineText(const Json &line, const char *key, const QString &fallback)
{
    // A missing key, a null and a line that is not an object all give the fallback.
    if (!line.is_object() || !line.contains(key) || line[key].is_null())
        return fallback;
    const Json &v = line[key];
    if (v.is_string())
        return JsonText::toQString(v.get<std::string>());
    // Integers are tested first because is_number() is true for them as well; this way they never
    // pass through a double.
    if (v.is_number_integer())
        return QString::number(v.get<long long>());
    // Fifteen significant digits give the short form of a decimal: 0.1 reads "0.1", without the
    // tail of its binary value.
    if (v.is_number())
        return QString::number(v.get<double>(), 'g', 15);
    // What is left, such as a boolean or a list, is written as JSON text, so true becomes "true".
    return JsonText::toQString(v.dump());
}

// How a type of scheme is drawn. `from` and `to` are the ends of a chosen card's gradient, and
// `from` alone colours the glyph and badge of a card that is not chosen.
struct IacKind {
    QString badge;
    QColor from;
    QColor to;
    QString glyph;
};

IacKind iacKindOf(const QString &type)
{
    if (type == QLatin1String("ipm"))
        return {QStringLiteral("IPM"), AppTheme::hue(Hue::Blue, 600), AppTheme::hue(Hue::Blue, 800),
                QStringLiteral("✚")};
    if (type == QLatin1String("assurance"))
        return {QStringLiteral("ASSURANCE"), AppTheme::hue(Hue::Green, 600),
                AppTheme::hue(Hue::Green, 800), QStringLiteral("☂")};
    // The last case takes any type that is not one of the two above, including an empty one.
    return {QStringLiteral("CONVENTION"), AppTheme::hue(Hue::Purple, 600),
            AppTheme::hue(Hue::Purple, 800), QStringLiteral("☍")};
}

QLabel *iacLabel(const QString &text, int px, bool bold, Style::Tone tone, QWidget *parent)
{
    QLabel *l = Style::label(text, tone, px, bold ? Style::Weight::Bold : Style::Weight::Normal, parent);
    // Wrapping is on by default; callers whose text must stay on one line, such as glyphs and
    // amounts, switch it off again.
    l->setWordWrap(true);
    return l;
}

// A text in a kind's own colour.
QLabel *iacKindLabel(const QString &text, int px, const QColor &kind, QWidget *parent)
{
    auto *l = new TintBadge(text, kind, TintBadge::Ground::None, parent);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Style::setFont(l, px, Style::Weight::Bold);
    return l;
}

QPushButton *iacButton(const QString &text, const QString &name, bool primary, QWidget *parent)
{
    QPushButton *b = Style::button(text, primary ? Style::Button::Primary : Style::Button::Outlined, parent);
    b->setObjectName(name);
    b->setMinimumHeight(44);
    Style::setFont(b, 15, primary ? Style::Weight::Bold : Style::Weight::Normal);
    return b;
}

QWidget *iacHeader(const QString &glyph, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    auto *icon = iacLabel(glyph, 26, true, Style::Tone::Accent, box);
    icon->setFixedWidth(40);
    icon->setWordWrap(false);
    h->addWidget(icon);
    auto *v = new QVBoxLayout;
    v->addWidget(iacLabel(title, 20, true, Style::Tone::Text, box));
    v->addWidget(iacLabel(subtitle, 13, false, Style::Tone::Secondary, box));
    h->addLayout(v, 1);
    return box;
}

QFrame *iacCard(QWidget *parent, const QString &name = QString())
{
    auto *card = new Card(parent);
    if (!name.isEmpty())
        card->setObjectName(name);
    return card;
}

// The caller adds the returned layout to its own, while the labels already belong to `parent`.
// valueName becomes the object name of the value label, by which it can be found.
QHBoxLayout *iacRow(QWidget *parent, const QString &label, const QString &value, const QString &valueName, Style::Tone tone)
{
    auto *row = new QHBoxLayout;
    row->addWidget(iacLabel(label, 14, false, Style::Tone::Text, parent), 1);
    auto *v = iacLabel(value, 15, true, tone, parent);
    v->setObjectName(valueName);
    // The amount stays on one line; the label beside it has the stretch and wraps when space is
    // short.
    v->setWordWrap(false);
    row->addWidget(v);
    return row;
}

const QString iacFrame = QStringLiteral("═══════════════════════════════════════════════════════");

} // namespace

IacShares IacShares::of(qint64 total, std::optional<double> prisencharge)
{
    IacShares s;
    const double p = Money::percentWithin(prisencharge.value_or(0));
    s.covered = Money::shareOf(total, p);
    // Taken as the remainder and not computed from a percentage, so both shares always add up to
    // the total, whatever rounding shareOf does. For 12500 at 80 percent, 10000 is covered and
    // 2500 is left to the customer.
    s.customer = total - s.covered;
    // For display. The shares above are computed from the unrounded percentage, so they may differ
    // slightly from what the shown figure suggests.
    s.percent = int(Money::round(p));
    return s;
}

void IacVentePage::setOpenReceipt(OpenReceipt open)
{
    iacReceiptOpener() = std::move(open);
}

int &IacVentePage::requestTimeoutMs()
{
    // Returned by reference, so a caller can change it. It is read when a request is shaped, and a
    // new value applies from the next request on.
    static int ms = 10000;
    return ms;
}

// The query must already be in lower case: the fields are lowered here, the query is not. Schemes
// come out in the order given, and null entries are dropped.
QList<std::shared_ptr<AllConvention>> IacVentePage::offeredSchemes(const QList<std::shared_ptr<AllConvention>> &all,
                                                                   const QString &query)
{
    QList<std::shared_ptr<AllConvention>> out;
    for (const auto &c : all) {
        if (!c)
            continue;
        const QString type = c->type.value_or(QString());
        // This comparison respects case, so a type stored as "IPM" or "convention" is not offered.
        if (type != QLatin1String("ipm") && type != QLatin1String("assurance") && type != QLatin1String("Convention"))
            continue;
        if (!query.isEmpty()) {
            const QString kind = type == QLatin1String("ipm") ? QStringLiteral("ipm")
                                 : type == QLatin1String("assurance") ? QStringLiteral("assurance")
                                                                      : QStringLiteral("convention");
            // A hit in one field is enough. "assur" finds every insurer by its type, even when
            // neither its name nor its telephone contains it.
            if (!c->structure.value_or(QString()).toLower().contains(query) && !c->telephone.value_or(QString()).toLower().contains(query)
                && !type.toLower().contains(query) && !kind.contains(query))
                continue;
        }
        out.append(c);
    }
    return out;
}

IacVentePage::IacVentePage(Json cartLines, qint64 cartTotal, QWidget *parent)
    : QWidget(parent), m_cartLines(std::move(cartLines)), m_cartTotal(cartTotal)
{
    setObjectName(QStringLiteral("iacVentePage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(conventionPageBar(this, QStringLiteral("iacVenteBar"), QStringLiteral("Vente avec IAC"), nullptr));

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget() below hands it to the scroll area. rebuild()
    // empties its layout and leaves the widget itself in place.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("iacVenteContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(24, 20, 24, 20);
    m_contentLayout->setSpacing(14);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);

    // The busy overlay covers the steps and blocks them.
    m_overlay = new TintVeil(this);
    // A child of the page and not of the scrolled content, so it covers the steps and is left
    // alone when rebuild() clears them.
    m_overlay->setObjectName(QStringLiteral("iacLoadingOverlay"));
    auto *ov = new QVBoxLayout(m_overlay);
    ov->setAlignment(Qt::AlignCenter);
    auto *card = new Card(m_overlay, Style::Surface::PlainCard);
    card->setObjectName(QStringLiteral("iacLoadingCard"));
    card->setFixedWidth(300);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(24, 24, 24, 24);
    cv->setSpacing(12);
    auto *badge = new TintBadge(QStringLiteral("⊕"), ColorRole::Primary, TintBadge::Ground::Full, card);
    badge->setFixedSize(64, 64);
    Style::setFont(badge, 28);
    cv->addWidget(badge, 0, Qt::AlignHCenter);
    auto *bar = new QProgressBar(card);
    // An empty range makes Qt show a busy bar without a percentage, as the length of the work is
    // unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    cv->addWidget(bar);
    m_overlayTitle = iacLabel(QStringLiteral("Création de la vente"), 18, true, Style::Tone::Text, card);
    m_overlayTitle->setAlignment(Qt::AlignCenter);
    cv->addWidget(m_overlayTitle);
    auto *wait = iacLabel(QStringLiteral("Veuillez patienter..."), 13, false, Style::Tone::Secondary, card);
    wait->setAlignment(Qt::AlignCenter);
    cv->addWidget(wait);
    ov->addWidget(card);
    m_overlay->hide();

    // The factor scales the 18 pixel title: 0.95 gives 17, 1.00 gives 18 and 1.05 gives 19 after
    // rounding. Start and end are equal, so the loop has no jump.
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.95);
    m_pulse->setKeyValueAt(0.5, 1.05);
    m_pulse->setEndValue(0.95);
    m_pulse->setDuration(2400);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // Runs until setProcessing(false) stops it.
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_overlay->isVisible())
            Style::setFont(m_overlayTitle, qRound(18 * v.toDouble()), Style::Weight::Bold);
    });

    // Only the first step shows schemes, and going back to it reads the box again, so the other
    // steps need no refresh. The list alone is rebuilt, which leaves the search field and its
    // cursor untouched.
    if (const auto box = Boxes::getConventions(); box.ok() && box.value().box())
        m_watch = connect(box.value().box(), &Box::changed, this, [this] {
            if (m_step == 0)
                rebuildSchemeList();
        });
    rebuild();
}

IacVentePage::~IacVentePage() = default;

void IacVentePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so nothing else makes it follow the page's size.
    m_overlay->setGeometry(rect());
}

void IacVentePage::open(QWidget *context, const Json &cartLines, qint64 cartTotal, std::function<void(bool)> done)
{
    Navigator *nav = Navigator::of(context);
    // Without a navigator nothing opens and `done` is not called.
    if (!nav)
        return;
    auto *page = new IacVentePage(cartLines, cartTotal);
    // The callback waits for finish(), which calls it with true once the sale is recorded.
    page->setDone(std::move(done));
    nav->push(new CustomPageRoute(page, AxisDirection::Left));
}

void IacVentePage::selectIac(const std::shared_ptr<AllConvention> &scheme)
{
    m_selectedIac = scheme;
    // On the first step the list is enough, as it holds both the cards and the summary; a full
    // rebuild would replace the search field while it is in use.
    if (m_step == 0)
        rebuildSchemeList();
    else
        rebuild();
}

void IacVentePage::setClientInfo(const ContactInfo &info)
{
    if (!info)
        return; // closed without a choice: the earlier one stays
    m_clientInfo = info;
    // Swaps the pick button for the customer's card and enables "Suivant", both of which are
    // decided when the step is built.
    rebuild();
}

// The choices made so far are kept, so going back and forth loses nothing. Any value other than 0
// and 1 shows the payment step.
void IacVentePage::goToStep(int step)
{
    m_step = step;
    rebuild();
}

QString IacVentePage::clientName() const
{
    if (!m_clientInfo)
        return {};
    // A picked record wins over the entered text even when its name is empty; slot 2 is used only
    // when slot 0 holds no record.
    if (const auto user = CheckoutCustomer::recordOf(CheckoutCustomer::slot(*m_clientInfo, 0)))
        return user->nom.value_or(QString());
    return CheckoutCustomer::textOf(CheckoutCustomer::slot(*m_clientInfo, 2));
}

QString IacVentePage::clientPhone() const
{
    if (!m_clientInfo)
        return {};
    // Same order as in clientName(), with slot 3 for the entered telephone.
    if (const auto user = CheckoutCustomer::recordOf(CheckoutCustomer::slot(*m_clientInfo, 0)))
        return user->telephone.value_or(QString());
    return CheckoutCustomer::textOf(CheckoutCustomer::slot(*m_clientInfo, 3));
}

void IacVentePage::rebuild()
{
    // Both pointers refer to widgets that clearLayout is about to remove. Clearing them first lets
    // rebuildSchemeList see that there is no list to fill, and buildSchemeStep sets them again.
    m_search = nullptr;
    m_listLayout = nullptr;
    clearLayout(m_contentLayout);
    if (m_step == 0)
        buildSchemeStep(m_contentLayout);
    else if (m_step == 1)
        buildClientStep(m_contentLayout);
    else
        buildPaymentStep(m_contentLayout);
    m_contentLayout->addStretch(1);
}

void IacVentePage::buildSchemeStep(QVBoxLayout *layout)
{
    layout->addWidget(iacHeader(QStringLiteral("✚"), QStringLiteral("Sélectionner une IAC"),
                                QStringLiteral("Choisissez l'IAC à utiliser pour cette vente"), m_content));
    auto *searchRow = new QHBoxLayout;
    m_search = new SearchField(QStringLiteral("Rechercher une IAC..."), m_content);
    m_search->setObjectName(QStringLiteral("iacSearchField"));
    m_search->setMinimumHeight(40);
    // Filled before the signal is connected, so restoring the query does not start a list rebuild
    // at a moment when the list layout does not exist yet.
    m_search->setText(m_searchQuery);
    Style::setFont(m_search, 14);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Lowered here because offeredSchemes compares the query as it stands with lowered fields.
        m_searchQuery = text.toLower();
        rebuildSchemeList();
    });
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    auto *list = new QWidget(m_content);
    list->setObjectName(QStringLiteral("iacList"));
    // Has to be set before the call at the end, since rebuildSchemeList returns at once without
    // it.
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    layout->addWidget(list);
    rebuildSchemeList();
}

void IacVentePage::rebuildSchemeList()
{
    // Null on the customer and payment steps, where no list is shown.
    if (!m_listLayout)
        return;
    clearLayout(m_listLayout);
    QWidget *parent = m_listLayout->parentWidget();
    // Read again at each rebuild, so a scheme added or changed meanwhile shows up. A box that does
    // not open looks the same as one without schemes.
    QList<std::shared_ptr<AllConvention>> all;
    if (auto box = Boxes::getConventions(); box.ok())
        all = box.value().values();
    const auto offered = offeredSchemes(all, m_searchQuery);
    if (offered.isEmpty()) {
        auto *empty = iacCard(parent, QStringLiteral("iacEmpty"));
        auto *v = new QVBoxLayout(empty);
        // An empty list has two causes, and the texts differ: a search without a hit asks for
        // another term, no scheme at all sends the user to create one.
        const bool searching = !m_searchQuery.isEmpty();
        auto *icon = iacLabel(searching ? QStringLiteral("⊘") : QStringLiteral("ℹ"), 32, false, Style::Tone::Hint, empty);
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        auto *t = iacLabel(searching ? QStringLiteral("Aucune IAC trouvée") : QStringLiteral("Aucune IAC disponible"), 16, true,
                           Style::Tone::Text, empty);
        t->setObjectName(QStringLiteral("iacEmptyTitle"));
        t->setAlignment(Qt::AlignCenter);
        v->addWidget(t);
        auto *s = iacLabel(searching ? QStringLiteral("Essayez avec un autre terme de recherche")
                                     : QStringLiteral("Veuillez créer une IAC dans la section Gestion IAC"),
                           13, false, Style::Tone::Secondary, empty);
        s->setAlignment(Qt::AlignCenter);
        v->addWidget(s);
        m_listLayout->addWidget(empty);
    }
    for (const auto &scheme : offered) {
        // Compared by id and not by pointer, so the choice stays marked when the box hands out
        // another object for the same scheme.
        const bool chosen = m_selectedIac && m_selectedIac->convid == scheme->convid;
        const IacKind kind = iacKindOf(scheme->type.value_or(QString()));
        // The handler holds its own shared pointer, so the scheme stays valid for the click even
        // if the box drops it in the meantime.
        auto *card = new TintFrame(parent, [this, scheme] { selectIac(scheme); });
        card->setObjectName(QStringLiteral("iacCard_") + scheme->convid.value_or(QString()));
        card->setRadius(12);
        if (chosen)
            card->setGradient(kind.from, kind.to);
        else
            Style::setSurface(card, Style::Surface::Card);
        // A chosen card has a coloured gradient behind it, so both its text tones become the one
        // meant for that ground.
        const Style::Tone text = chosen ? Style::Tone::OnPrimary : Style::Tone::Text;
        const Style::Tone soft = chosen ? Style::Tone::OnPrimary : Style::Tone::Secondary;
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(14, 12, 14, 12);
        QLabel *glyph = chosen ? iacLabel(kind.glyph, 24, true, Style::Tone::OnPrimary, card) : iacKindLabel(kind.glyph, 24, kind.from, card);
        glyph->setFixedWidth(36);
        glyph->setWordWrap(false);
        h->addWidget(glyph);
        auto *v = new QVBoxLayout;
        auto *top = new QHBoxLayout;
        auto *b = chosen ? new TintBadge(kind.badge, ColorRole::OnPrimary, TintBadge::Ground::Pale, card)
                         : new TintBadge(kind.badge, kind.from, TintBadge::Ground::Full, card);
        b->setPaleAlpha(0.24);
        b->setRadius(6);
        b->setContentsMargins(8, 2, 8, 2);
        Style::setFont(b, 11, Style::Weight::Bold);
        top->addWidget(b);
        if (chosen)
            top->addWidget(iacLabel(QStringLiteral("✓"), 16, true, Style::Tone::OnPrimary, card));
        top->addStretch(1);
        v->addLayout(top);
        QLabel *name = Style::label(QString(), text, 16, Style::Weight::Bold, card);
        // The label is made empty first because the cut needs the metrics of its final font. Names
        // wider than 420 pixels end in an ellipsis.
        name->setText(name->fontMetrics().elidedText(scheme->structure.value_or(QString()), Qt::ElideRight, 420));
        name->setObjectName(QStringLiteral("iacCardName"));
        v->addWidget(name);
        const QString phone = scheme->telephone.value_or(QString());
        if (!phone.isEmpty())
            v->addWidget(iacLabel(QStringLiteral("☎ ") + phone, 13, false, soft, card));
        if (scheme->prisencharge) {
            // Called for the rounded percentage alone, so the total of 0 has no effect on what is
            // shown.
            const QString prise = QStringLiteral("Prise en charge: %1%").arg(IacShares::of(0, scheme->prisencharge).percent);
            v->addWidget(chosen ? iacLabel(prise, 12, true, Style::Tone::OnPrimary, card) : iacKindLabel(prise, 12, kind.from, card));
        }
        h->addLayout(v, 1);
        h->addWidget(iacLabel(QStringLiteral("›"), 22, true, soft, card));
        m_listLayout->addWidget(card);
    }

    // The sale summary under the list.
    auto *summary = iacCard(parent, QStringLiteral("iacSummary"));
    // The summary sits in the same layout as the cards, so choosing a scheme refreshes its amounts
    // and its button along with them.
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 14, 16, 14);
    sv->addWidget(iacLabel(QStringLiteral("Résumé de la vente"), 16, true, Style::Tone::Text, summary));
    sv->addLayout(iacRow(summary, QStringLiteral("Total:"), iacMoney(m_cartTotal), QStringLiteral("iacTotal"), Style::Tone::Text));
    // With no scheme, or a percentage of 0 or less, the customer pays the whole total and the two
    // extra rows would say nothing new.
    if (m_selectedIac && m_selectedIac->prisencharge && *m_selectedIac->prisencharge > 0) {
        const IacShares s = IacShares::of(m_cartTotal, m_selectedIac->prisencharge);
        sv->addLayout(iacRow(summary, QStringLiteral("Prise en charge (%1%):").arg(s.percent), QStringLiteral("-") + iacMoney(s.covered),
                             QStringLiteral("iacCovered"), Style::Tone::Warning));
        // One remaining amount everywhere: what the customer is charged.
        sv->addLayout(iacRow(summary, QStringLiteral("Montant restant:"), iacMoney(s.customer), QStringLiteral("iacRemaining"),
                             Style::Tone::Accent));
    }
    auto *next = iacButton(QStringLiteral("Suivant"), QStringLiteral("iacNext0"), true, summary);
    // Enabled at build time; selectIac rebuilds the list, which is what turns the button on after
    // a choice.
    next->setEnabled(m_selectedIac != nullptr);
    connect(next, &QPushButton::clicked, this, [this] {
        if (m_selectedIac)
            goToStep(1);
    });
    sv->addWidget(next);
    m_listLayout->addWidget(summary);
}

QWidget *IacVentePage::summaryWithClient()
{
    // Unlike the first step's summary, this one keeps its rows at 0 percent: nothing covered, and
    // the whole total to pay. The customer and payment steps share it.
    const IacShares s = IacShares::of(m_cartTotal, m_selectedIac ? m_selectedIac->prisencharge : std::nullopt);
    auto *summary = iacCard(m_content, QStringLiteral("iacSummaryClient"));
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 14, 16, 14);
    sv->addLayout(iacRow(summary, QStringLiteral("Total:"), iacMoney(m_cartTotal), QStringLiteral("iacTotal"), Style::Tone::Text));
    sv->addLayout(iacRow(summary, QStringLiteral("Prise en charge (%1%):").arg(s.percent), QStringLiteral("-") + iacMoney(s.covered),
                         QStringLiteral("iacCovered"), Style::Tone::Warning));
    sv->addWidget(Style::divider(summary));
    sv->addLayout(iacRow(summary, QStringLiteral("Montant à payer:"), iacMoney(s.customer), QStringLiteral("iacToPay"),
                         Style::Tone::Accent));
    return summary;
}

void IacVentePage::buildClientStep(QVBoxLayout *layout)
{
    layout->addWidget(iacHeader(QStringLiteral("☺"), QStringLiteral("Sélectionner un client"),
                                QStringLiteral("Choisissez ou créez un client pour cette vente"), m_content));
    auto pick = [this] {
        VenteHooks::PickerFlags flags;
        // recordSale reads the matricule from slot 7 of the answer and sends it along when a
        // walk-in customer is created.
        flags.withMatricule = true;
        // The picker answers later, perhaps after this page was closed; the guarded pointer is
        // null by then and the answer is dropped.
        QPointer<IacVentePage> self = this;
        VenteHooks::pickCustomer(this, flags, [self](const ContactInfo &info) {
            if (self)
                self->setClientInfo(info);
        });
    };
    if (!m_clientInfo) {
        auto *b = iacButton(QStringLiteral("+  Sélectionner ou créer un client"), QStringLiteral("iacPickClient"), false, m_content);
        connect(b, &QPushButton::clicked, this, pick);
        layout->addWidget(b);
    } else {
        auto *card = iacCard(m_content, QStringLiteral("iacClientCard"));
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(14, 12, 14, 12);
        h->addWidget(iacLabel(QStringLiteral("✓"), 20, true, Style::Tone::Accent, card));
        auto *v = new QVBoxLayout;
        auto *name = iacLabel(clientName(), 16, true, Style::Tone::Text, card);
        name->setObjectName(QStringLiteral("iacClientName"));
        v->addWidget(name);
        if (!clientPhone().isEmpty())
            v->addWidget(iacLabel(clientPhone(), 13, false, Style::Tone::Secondary, card));
        h->addLayout(v, 1);
        QPushButton *edit = Style::button(QStringLiteral("✎"), Style::Button::Text, card);
        edit->setObjectName(QStringLiteral("iacEditClient"));
        Style::setFont(edit, 18);
        // Editing opens the same picker, and its answer replaces the whole customer information,
        // not single fields.
        connect(edit, &QPushButton::clicked, this, pick);
        h->addWidget(edit);
        layout->addWidget(card);
    }
    layout->addWidget(summaryWithClient());
    auto *row = new QHBoxLayout;
    auto *back = iacButton(QStringLiteral("Retour"), QStringLiteral("iacBack1"), false, m_content);
    connect(back, &QPushButton::clicked, this, [this] { goToStep(0); });
    auto *next = iacButton(QStringLiteral("Suivant"), QStringLiteral("iacNext1"), true, m_content);
    // setClientInfo rebuilds the step, so the button is enabled as soon as a customer is known.
    next->setEnabled(m_clientInfo.has_value());
    connect(next, &QPushButton::clicked, this, [this] {
        if (m_clientInfo)
            goToStep(2);
    });
    row->addWidget(back);
    row->addWidget(next);
    layout->addLayout(row);
}

void IacVentePage::buildPaymentStep(QVBoxLayout *layout)
{
    layout->addWidget(iacHeader(QStringLiteral("▭"), QStringLiteral("Moyen de paiement"),
                                QStringLiteral("Choisissez le moyen de paiement pour le montant restant"), m_content));
    layout->addWidget(summaryWithClient());
    layout->addWidget(iacLabel(QStringLiteral("Moyens de paiement disponibles"), 16, true, Style::Tone::Text, m_content));
    const IacShares s = IacShares::of(m_cartTotal, m_selectedIac ? m_selectedIac->prisencharge : std::nullopt);
    // A mode without a gradient of its own is drawn in its own colour; one
    // without any colour takes the theme's.
    auto gradient = [](const PaymentModes::Mode &m) -> std::pair<QColor, QColor> {
        // value() gives a default colour where at() would run out of range, should the gradient
        // have no stops.
        const QGradientStops theme = AppTheme::primaryGradient().stops();
        return {m.gradientStart() ? QColor::fromRgba(m.gradientStart()) : theme.value(0).second,
                m.gradientEnd() ? QColor::fromRgba(m.gradientEnd()) : theme.value(theme.size() - 1).second};
    };
    // Measured when the step is built; a later resize does not rearrange the cards until the next
    // rebuild.
    const bool desktop = width() > 900;
    auto *grid = new QWidget(m_content);
    auto *g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(12);
    int i = 0;
    for (const PaymentModes::Mode &m : PaymentModes::counterModes()) {
        const QString key = m.keyText();
        const auto [from, to] = gradient(m);
        auto *card = new TintFrame(grid, [this, key] {
            // The overlay already blocks clicks, and this test also covers a press that arrives by
            // another way.
            if (!m_processing)
                processPayment(key);
        });
        card->setObjectName(QStringLiteral("iacPay_") + key);
        card->setMinimumHeight(96);
        card->setGradient(from, to);
        card->setRadius(14);
        auto *v = new QVBoxLayout(card);
        v->addWidget(Style::label(m.glyphText(), Style::Tone::OnPrimary, 24, Style::Weight::Normal, card), 0, Qt::AlignHCenter);
        v->addWidget(Style::label(m.nameText(), Style::Tone::OnPrimary, 15, Style::Weight::Bold, card), 0, Qt::AlignHCenter);
        // Every card shows the customer's share and not the cart total, as that is what is
        // collected at the counter.
        QLabel *amount = Style::label(iacMoney(s.customer), Style::Tone::OnPrimary, 13, Style::Weight::Normal, card);
        amount->setObjectName(QStringLiteral("iacPayAmount"));
        v->addWidget(amount, 0, Qt::AlignHCenter);
        const int columns = desktop ? 4 : 2;
        // Cards fill row by row: the sixth one (i = 5) lands in row 1, column 1 with four columns,
        // and in row 2, column 1 with two.
        g->addWidget(card, i / columns, i % columns);
        ++i;
    }
    layout->addWidget(grid);
    auto *back = iacButton(QStringLiteral("Retour"), QStringLiteral("iacBack2"), false, m_content);
    connect(back, &QPushButton::clicked, this, [this] { goToStep(1); });
    layout->addWidget(back);
}

void IacVentePage::setProcessing(bool on)
{
    m_processing = on;
    if (on) {
        // Sized and raised before it is shown, so it covers the page from its first appearance.
        m_overlay->setGeometry(rect());
        m_overlay->raise();
        m_overlay->show();
        m_pulse->start();
    } else {
        m_overlay->hide();
        m_pulse->stop();
    }
}

// The common way out of a payment that did not go through. It unlocks the page and leaves the step
// and the choices as they are, so the user can correct something or press a mode again.
void IacVentePage::fail(const QString &message, bool red)
{
    setProcessing(false);
    showSnackBar(this, message, red ? SnackBar::Kind::Error : SnackBar::Kind::Info, 4000);
}

void IacVentePage::processPayment(const QString &mode)
{
    // A second press while a sale is under way would record the same cart twice.
    if (m_processing)
        return;
    // The page is locked before any check, so each early return below has to go through fail(), or
    // the overlay would stay up for good.
    setProcessing(true);
    const Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    const QString device = CurrentSession::device(prefs).value_or(QString());
    if (!token || !shopId) {
        fail(QStringLiteral("Erreur: Token ou shopid manquant"));
        return;
    }
    const QVariantList info = m_clientInfo.value_or(QVariantList());
    const auto picked = CheckoutCustomer::recordOf(CheckoutCustomer::slot(info, 0));
    const QString clientId = picked ? picked->uid.value_or(QString()) : QString();
    // A picked customer with an id needs nothing more. Otherwise the sale has to create the
    // customer, and both a name and a telephone are required for that.
    if (clientId.isEmpty()) {
        const QString name = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 2));
        const QString phone = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 3));
        if (name.isEmpty() || phone.isEmpty()) {
            fail(QStringLiteral("Erreur: Informations client manquantes"));
            return;
        }
    }
    // The connection check answers later, so the page is held by a guarded pointer, and the token,
    // shop and mode are copied into the handler.
    QPointer<IacVentePage> self = this;
    InternetHelper::instance().hasConnection(this, [self, token = *token, shopId = *shopId, device, mode](bool online) {
        if (self)
            self->recordSale(online, token, shopId, device, mode);
    });
}

void IacVentePage::recordSale(bool online, const QString &token, const QString &shopId, const QString &device, const QString &mode)
{
    Q_UNUSED(shopId);
    Q_UNUSED(device);
    const QVariantList info = m_clientInfo.value_or(QVariantList());
    const QString enteredName = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 2));
    const QString matricule = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 7));
    const IacShares shares = IacShares::of(m_cartTotal, m_selectedIac ? m_selectedIac->prisencharge : std::nullopt);
    // These values are copied out of the members because the handlers below may run later and must
    // describe the sale as it was confirmed.
    const qint64 cartTotal = m_cartTotal;
    const QString structure = m_selectedIac ? m_selectedIac->structure.value_or(QString()) : QString();
    const QString convid = m_selectedIac ? m_selectedIac->convid.value_or(QString()) : QString();
    const bool withScheme = m_selectedIac != nullptr;

    // The counter's write (whole or not at all, register rule, refusals,
    // its own id); the payer sale's own fields are set here.
    SaleInput input;
    input.online = online;
    input.lines = CartLine::readAll(m_cartLines);
    input.contacInfo = m_clientInfo;
    input.remiseOverride = 0;
    input.convention = withScheme;
    // Type "2" makes this a payer sale: IacStats then accepts it by its label even without the
    // convention flag.
    input.type = QStringLiteral("2");
    input.mode = mode;
    input.movesStock = false;
    input.stampsCaisse = false;
    input.waitsForPaymentLink = false;
    // Sets the money fields of the stored sale. A cart of 12500 at 80 percent gives `montant` and
    // `subtotal` 12500, `cpar` 10000, and `recu` and `mtc` 2500.
    input.shapeSale = [shares, cartTotal, structure, mode](AllVente &vente) {
        vente.montant = QString::number(cartTotal);
        vente.subtotal = QString::number(cartTotal);
        vente.recu = QString::number(shares.customer);
        // The structure name has to stay in this label, since IacStats finds a scheme's sales by
        // looking for it there.
        vente.motif = QStringLiteral("Vente avec IAC: ") + structure;
        vente.mode = mode;
        // The scheme's share is fixed at the time of the sale; the figures read it from here, so a
        // later change of the percentage leaves a share above 0 as it was.
        vente.cpar = QString::number(shares.covered);
        vente.mtc = QString::number(shares.customer);
        vente.debut_echeance = QString();
        vente.fin_echeance = QString();
    };
    // Taken from the lines already read into the input, so the row lists the same items as the
    // sale.
    const Json lines = CartLine::toJson(input.lines);
    // Builds the sale's row from the finished record, after shapeSale, so it carries the same id,
    // date and amounts as the stored sale.
    input.saleRow = [lines, token, mode, convid, withScheme](const AllVente &vente) {
        Json rowItems = Json::array();
        for (const Json &line : lines) {
            Json entry = Json::object();
            // All item values are written as text, whatever the cart held: a quantity of 2 becomes
            // "2", and a missing price or quantity becomes "0".
            entry["pid"] = JsonText::toStd(iacLineText(line, "pid", QString()));
            entry["prix"] = JsonText::toStd(iacLineText(line, "prix", QStringLiteral("0")));
            entry["nom"] = JsonText::toStd(iacLineText(line, "nom", QString()));
            entry["qt"] = JsonText::toStd(iacLineText(line, "qt", QStringLiteral("0")));
            rowItems.push_back(entry);
        }
        Json row = Json::object();
        row["vid"] = JsonText::toStd(vente.vid.value_or(QString()));
        row["date"] = JsonText::toStd(vente.date.value_or(QString()));
        row["montant"] = JsonText::toStd(vente.montant.value_or(QString()));
        row["type"] = "2";
        row["client"] = JsonText::toStd(vente.client.value_or(QString()));
        row["recu"] = JsonText::toStd(vente.recu.value_or(QString()));
        row["motif"] = JsonText::toStd(vente.motif.value_or(QString()));
        row["mode"] = JsonText::toStd(mode);
        row["auteur"] = JsonText::toStd(token);
        row["cpar"] = JsonText::toStd(vente.cpar.value_or(QString()));
        row["mtc"] = JsonText::toStd(vente.mtc.value_or(QString()));
        row["items"] = rowItems;
        // Without a scheme the key is left out, not sent empty; the request below follows the same
        // rule.
        if (withScheme)
            row["convention"] = JsonText::toStd(convid);
        return row;
    };
    const QString motif = QStringLiteral("Vente avec IAC: ") + structure;
    input.shapeRequest = [motif, convid, withScheme](ApiRequest &request) {
        for (auto &field : request.fields) {
            // The existing field is overwritten in place, so the request does not end up with two
            // labels, and it agrees with the label in the stored sale.
            if (field.first == QLatin1String("motif"))
                field.second = motif;
        }
        if (withScheme)
            request.field(QStringLiteral("convention"), convid);
        // Read at this moment through requestTimeoutMs(), in milliseconds.
        request.timeout(requestTimeoutMs());
        SaleRequest::logRequest(QStringLiteral("createVente IAC"), request);
    };
    input.shapeWalkInRequest = [matricule](ApiRequest &request) {
        request.field(QStringLiteral("actif"), QStringLiteral("1"));
        // An empty matricule is not sent at all.
        if (!matricule.isEmpty())
            request.field(QStringLiteral("matricule"), matricule);
    };
    // Confirmed only by an answer that names the sale by a text "upid".
    input.acceptAnswer = [](const ApiReply &reply, const Json &answer) {
        // The order matters: "upid" is looked at only after acceptsUpid has agreed to the answer.
        // A numeric "upid" does not confirm the sale.
        return OfflineWrite::acceptsUpid(reply, answer) && answer["upid"].is_string();
    };

    QPointer<IacVentePage> self = this;
    // The page owns the writer, so it goes with the page if the answer never comes.
    auto *writer = new SaleWriter(this);
    writer->start(input, [self, writer, enteredName, mode, cartTotal, online](const SaleResult &result) {
        // The writer is still running this callback, so it is deleted later from the event loop
        // and not on the spot.
        writer->deleteLater();
        if (!self)
            return;
        // Nothing was stored in this case, so the page stays open with the writer's message. What
        // follows uses result.sale, which has to wait for this test.
        if (!result.recorded()) {
            self->fail(result.message, true);
            return;
        }
        const AllVente &vente = *result.sale->vente;
        const QString clientId = vente.client.value_or(QString());
        // The receipt is the same whatever the server answers.
        QString receiptName = enteredName;
        // The name is looked for in three places: the entered text, then the user record with the
        // sale's client id, then the plain word "Client".
        if (receiptName.isEmpty()) {
            if (const auto users = Boxes::getUsers(); users.ok()) {
                for (const auto &u : users.value().values()) {
                    if (u && u->uid.value_or(QString()) == clientId) {
                        receiptName = u->nom.value_or(QString());
                        break;
                    }
                }
            }
        }
        if (receiptName.isEmpty())
            receiptName = QStringLiteral("Client");
        Json receipt = Json::object();
        receipt["key"] = JsonText::toStd(QString::number(result.sale->key));
        receipt["vid"] = JsonText::toStd(vente.vid.value_or(QString()));
        receipt["montant"] = JsonText::toStd(vente.montant.value_or(QString()));
        receipt["recu"] = JsonText::toStd(vente.recu.value_or(QString()));
        receipt["nom"] = JsonText::toStd(receiptName);
        receipt["mode"] = JsonText::toStd(mode);
        receipt["cpar"] = JsonText::toStd(vente.cpar.value_or(QString()));
        receipt["mtc"] = JsonText::toStd(vente.mtc.value_or(QString()));
        receipt["type"] = "2";
        receipt["motif"] = JsonText::toStd(vente.motif.value_or(QString()));
        // The tax fields are zero, so the subtotal below is the cart total itself.
        receipt["tva_enabled"] = "0";
        receipt["tva_amount"] = "0";
        receipt["tva_rate"] = "0";
        receipt["subtotal"] = JsonText::toStd(QString::number(cartTotal));
        receipt["date"] = JsonText::toStd(vente.date.value_or(QString()));
        receipt["client"] = JsonText::toStd(clientId);
        receipt["url_paiement"] = "";
        // Offline, a queued sale is the expected result and is not logged here; online, it means
        // the answer did not confirm the sale.
        if (result.sent)
            Log::write(QStringLiteral("✅ Vente IAC envoyée au serveur avec succès"));
        else if (result.queued && online)
            Log::write(QStringLiteral("⚠️ Réponse sans upid: la vente IAC sera envoyée plus tard"));
        // Sent is tested first, then lost; a recorded sale that is neither counts as queued, which
        // decides the message shown over the receipt.
        self->finish(receipt, result.sent     ? OfflineWrite::Outcome::Sent
                              : result.lost ? OfflineWrite::Outcome::Lost
                                            : OfflineWrite::Outcome::Queued);
    });
}

void IacVentePage::finish(const Json &receipt, OfflineWrite::Outcome outcome)
{
    // Everything that needs this page comes first: unlocking it, the signal and the counter's
    // callback. That callback is moved out of m_done before it is called, so it cannot run a
    // second time.
    setProcessing(false);
    emit saleRecorded(JsonText::textOf(receipt, "vid"));
    const QString logo = CurrentSession::shopLogo().value_or(QString());
    // The counter empties the tab it handed over before the pages close.
    if (auto done = std::exchange(m_done, nullptr))
        done(true);
    // Looked up while the page is still inside its navigator, and guarded in case the navigator
    // goes away too.
    QPointer<Navigator> nav = Navigator::of(this);
    Log::write(iacFrame);
    Log::write(QStringLiteral("📤 NAVIGATION VERS ACHAT APRÈS VENTE IAC: ") + JsonText::textOf(receipt, "vid"));
    Log::write(iacFrame);
    // This can remove the page itself, so the lines after it use locals and the arguments, not
    // members.
    if (nav)
        nav->popToFirst();
    // Null when there is no navigator. A receipt opener that was set is still called with it,
    // while the built-in receipt page needs a navigator to open in.
    QWidget *context = nav ? static_cast<QWidget *>(nav.data()) : nullptr;
    if (iacReceiptOpener())
        iacReceiptOpener()(context, receipt);
    else if (nav)
        nav->push(new CustomPageRoute(new Achat(AchatSale::fromMap(receipt), logo), AxisDirection::Up));
    // Said over the receipt: the sale is on this device, not yet on the server.
    if (nav && outcome == OfflineWrite::Outcome::Queued)
        showSnackBar(nav, QStringLiteral("Vente IAC enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard."),
                     SnackBar::Kind::Warning, 3000);
    else if (nav && outcome == OfflineWrite::Outcome::Lost)
        showSnackBar(nav, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 5000);
}
