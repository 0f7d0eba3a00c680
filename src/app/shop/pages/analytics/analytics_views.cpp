/*
 * Builds the blocks of the statistics screen as widget trees: the general summary, sales or
 * expenses, stock and team views. Each view takes its figures from the provider when it is called,
 * works out shares and averages, and hands formatted text to small file-local helpers that make
 * labels, panels and banners. Nothing here listens to the provider, so a block keeps the figures
 * it was built with until it is built anew. Blocks come back without a parent and belong to
 * whoever adds them to a layout. Two builders, the alert strip and the best-selling products,
 * return null when they have nothing to show, so their callers must test the result.
 */
#include "common/session/session.h"
#include "platform/preferences.h"
#include "shop/pages/analytics/analytics.h"
#include "shop/pages/analytics/analytics_cards.h"
#include "shop/pages/analytics/analytics_state.h"
#include "shop/pages/analytics/financial_report.h"
#include "ui/app_theme.h"
#include "ui/entrance_animations.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"
#include "ui/virtual_card_grid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// What a text of the views is: its tone, its size in pixels (0: the
// default) and its weight.
struct TextLook {
    Style::Tone tone = Style::Tone::Text;
    int pixels = 0;
    Style::Weight weight = Style::Weight::Normal;
};

// Base of nearly all fixed-tone texts here. The label has no parent until a layout takes it, and
// an empty `name` leaves the object name unset.
QLabel *viewsLabel(const QString &text, const TextLook &look, const QString &name = {})
{
    auto *l = new QLabel(text);
    // QLabel guesses the format by default, so a product or member name holding something like
    // "<b>" would be read as markup. Plain text shows it as typed.
    l->setTextFormat(Qt::PlainText);
    Style::setTone(l, look.tone);
    Style::setFont(l, look.pixels, look.weight);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// A text in a data colour, made readable on the card.
QLabel *viewsInk(const QString &text, const QColor &colour, int pixels, Style::Weight weight = Style::Weight::Normal,
                 const QString &name = {})
{
    // Same build as viewsLabel, but the ink comes from a data colour given by the caller instead
    // of a theme tone.
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    Style::setTint(l, colour, 0);
    Style::setFont(l, pixels, weight);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// A white text or glyph on a white veil over a coloured fill.
void viewsVeil(QWidget *widget, qreal alpha, qreal radius, qreal edgeAlpha = 0)
{
    // The numbers are captured by value because the closure outlives this call. The white is
    // looked up inside it, so it is the theme's value at the time the closure runs.
    Style::setPainted(widget, [alpha, radius, edgeAlpha] {
        const QColor white = AppTheme::color(ColorRole::OnPrimary);
        Style::Painted look;
        look.fill = AppTheme::withAlpha(white, alpha);
        // With the default edge of 0 the look keeps its own default edge; a button such as the PDF
        // one passes 0.5 to get an outline.
        if (edgeAlpha > 0)
            look.edge = AppTheme::withAlpha(white, edgeAlpha);
        look.radius = radius;
        look.ink = white;
        return look;
    });
}

// A panel of a data colour's tint over the card, edged with the colour.
void viewsPanel(QWidget *panel, const QColor &colour, qreal alpha, qreal edgeAlpha, qreal edgeWidth, qreal radius)
{
    // `colour` is fixed when the panel is built, while the surface under it is read when the
    // closure runs.
    Style::setPainted(panel, [colour, alpha, edgeAlpha, edgeWidth, radius] {
        Style::Painted look;
        // The tint is blended onto the surface colour first, so the fill follows the card colour
        // of the current theme as well as the data colour.
        look.fill = AppTheme::over(AppTheme::withAlpha(colour, alpha), AppTheme::color(ColorRole::Surface));
        // An `edgeAlpha` of 0 skips both the edge and its width, which is how memberTile gets a
        // borderless panel.
        if (edgeAlpha > 0) {
            look.edge = AppTheme::withAlpha(colour, edgeAlpha);
            look.edgeWidth = edgeWidth;
        }
        look.radius = radius;
        return look;
    });
}

// A plain card of the views: the surface with its corners.
void viewsCard(QWidget *card, qreal radius, const QColor &edge = {}, qreal edgeWidth = 1)
{
    // The default `edge` is an invalid QColor and is handed on as it is; callers that want a
    // coloured border pass one, as compactKpiTile and memberCard do.
    Style::setPainted(card, [radius, edge, edgeWidth] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Surface);
        look.edge = edge;
        look.edgeWidth = edgeWidth;
        look.radius = radius;
        return look;
    });
}

// Insets a block from the sides of the page. `inner` becomes a child of the wrapper, and the
// wrapper is what is returned, so hiding or looking up the block itself means going through its
// object name.
QWidget *viewsMargins(QWidget *inner, int side = 16)
{
    auto *wrap = new QWidget;
    auto *m = new QVBoxLayout(wrap);
    m->setContentsMargins(side, 0, side, 0);
    m->addWidget(inner);
    return wrap;
}

// A fill of two data colours, top left to bottom right; none given: the brand's.
QBrush viewsGradient(const QColor &a = {}, const QColor &b = {})
{
    // Only the first colour decides: when it is invalid the brand gradient is returned and `b` is
    // not looked at.
    if (!a.isValid())
        return AppTheme::primaryGradient();
    // The end points are fractions of the shape, from corner (0,0) to corner (1,1), not pixels.
    QLinearGradient g(0, 0, 1, 1);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

// A filled frame with white text on it.
void viewsFilled(QWidget *frame, const QBrush &fill, qreal radius)
{
    // The brush and radius are captured by value, since the caller's brush is often a temporary
    // that is gone once the call returns.
    Style::setPainted(frame, [fill, radius] {
        // The brand's gradient is read again, for a change of business type.
        Style::Painted look;
        look.fill = fill.style() == Qt::NoBrush ? QBrush(AppTheme::primaryGradient()) : fill;
        look.radius = radius;
        return look;
    });
}

// A banner on a gradient: icon tile, title and a translucent chip.
QWidget *viewsBanner(const QString &name, const QBrush &background, const QString &icon, const QString &title,
                     const QString &chip)
{
    // The base `name` also names the two texts inside: "stockBanner" gives "stockBannerTitle" and
    // "stockBannerChip". A rename of the banner therefore renames these as well. The returned
    // widget is the margin wrapper around the banner.
    auto *banner = new QFrame;
    banner->setObjectName(name);
    viewsFilled(banner, background, 24);
    auto *h = new QHBoxLayout(banner);
    h->setContentsMargins(20, 20, 20, 20);
    h->setSpacing(16);
    auto *tile = viewsLabel(icon, TextLook{Style::Tone::OnPrimary, 30});
    viewsVeil(tile, 0.2, 16);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(60, 60);
    h->addWidget(tile);
    auto *v = new QVBoxLayout;
    v->addWidget(viewsLabel(title, TextLook{Style::Tone::OnPrimary, 24, Style::Weight::Bold}, name + QStringLiteral("Title")));
    auto *pill = viewsLabel(chip, TextLook{Style::Tone::OnPrimary}, name + QStringLiteral("Chip"));
    pill->setContentsMargins(10, 3, 10, 3);
    viewsVeil(pill, 0.25, 10);
    // Maximum stops the pill from growing past its text; otherwise the column would stretch it to
    // the width of the title.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    v->addWidget(pill);
    h->addLayout(v);
    h->addStretch(1);
    return viewsMargins(banner);
}

// French plural ending, which starts at two: 0 and 1 give no "s", 2 gives one. It suits whole
// counts only.
QString viewsPlural(int n) { return n >= 2 ? QStringLiteral("s") : QString(); }

} // namespace

// One figure of a row: glyph, value, label and subtitle from top to bottom. The tile sets no width
// of its own; kpiRow shares out the room. Callers pass finished text, so units, percent signs and
// the "…" placeholder are their concern.
QWidget *AnalyticsState::compactKpiTile(const QColor &colour, const QString &subtitle, const QString &icon,
                                        const QString &label, const QString &value)
{
    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("kpiTile"));
    // Many tiles share the object name "kpiTile"; this property tells them apart by their label.
    tile->setProperty("kpiLabel", label);
    viewsCard(tile, 14, AppTheme::withAlpha(colour, 0.5), 1.5);
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(2);
    v->addWidget(viewsInk(icon, colour, 20));
    auto *valueLabel = viewsInk(value, colour, 17, Style::Weight::Bold, QStringLiteral("kpiValue"));
    valueLabel->setMinimumWidth(10);
    // Ignored makes the layout disregard the width of the text, so a long amount cannot push the
    // tile wider than its neighbours. That also drops the minimum width to nothing, which is why
    // the line above sets one of 10.
    valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(valueLabel);
    // The label below may be cut when the tile is narrow, so its full text stays reachable as a
    // tooltip.
    tile->setToolTip(label);
    auto *labelLabel = viewsLabel(label, TextLook{Style::Tone::Text, 13}, QStringLiteral("kpiLabel"));
    labelLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(labelLabel);
    auto *sub = viewsLabel(subtitle, TextLook{Style::Tone::Secondary, 11}, QStringLiteral("kpiSubtitle"));
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(sub);
    return tile;
}

// Gives all tiles the same stretch of 1, and since their texts ignore their own width the row
// splits evenly: three tiles get about a third each. The row takes ownership of the tiles, and its
// side margins of 16 line it up with blocks wrapped by viewsMargins.
QWidget *AnalyticsState::kpiRow(const QList<QWidget *> &tiles)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 0, 16, 0);
    h->setSpacing(10);
    for (QWidget *t : tiles)
        h->addWidget(t, 1);
    return row;
}

// Short warnings for the general view. With counts (0, 3) it shows a single chip "3 ruptures";
// with (1, 0) a single chip "1 expiration < 30j".
QWidget *AnalyticsState::alertStrip(int expiring, int outOfStock)
{
    // Null means there is no strip at all, which spares the page an empty row and its spacing. The
    // caller has to check before adding it.
    if (expiring <= 0 && outOfStock <= 0)
        return nullptr;
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("alertStrip"));
    auto *h = new QHBoxLayout(strip);
    h->setContentsMargins(16, 0, 16, 0);
    h->setSpacing(10);
    // Note the order of the colours: this lambda takes the base colour first and the dark one
    // second, whereas AnalyticsCards::chip is given the dark one first.
    auto chip = [](const QColor &colour, const QColor &dark, const QString &icon, const QString &text) {
        auto *c = viewsLabel(icon + QStringLiteral("  ") + text, TextLook{Style::Tone::Text, 0, Style::Weight::Medium},
                             QStringLiteral("alertChip"));
        c->setContentsMargins(12, 6, 12, 6);
        AnalyticsCards::chip(c, dark, colour, 0.12, 14, 0.35);
        c->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        return c;
    };
    if (outOfStock > 0)
        h->addWidget(chip(AnalyticsColors::orange, AnalyticsColors::orange800, QStringLiteral("⚠"),
                          QString::number(outOfStock) + QStringLiteral(" rupture") + viewsPlural(outOfStock)));
    if (expiring > 0)
        h->addWidget(chip(AnalyticsColors::red600, AnalyticsColors::red800, QStringLiteral("◷"),
                          QString::number(expiring) + QStringLiteral(" expiration") + viewsPlural(expiring)
                              + QStringLiteral(" < 30j")));
    // Takes up the room left over, so one or two chips stay packed on the left.
    h->addStretch(1);
    return strip;
}

// Landing view of the statistics: a summary card on the period, then rows of tiles for money,
// activity and stock. Ratios are worked out at the top with a guard for a zero divisor, so a
// period without sales shows zeros rather than "inf" or "nan".
QWidget *AnalyticsState::generalOverview()
{
    const auto &g = analytics->general();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("generalOverview"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);

    const qint64 net = g.net();
    // Share of the sales net of tax kept as result: a net of 30 000 on 120 000 gives 25.0. It
    // divides by caHt(), while the shares below divide by `ca`, so the two kinds of percentage do
    // not have the same base.
    const double margin = g.caHt() > 0 ? double(net) / double(g.caHt()) * 100.0 : 0.0;
    // Not capped at 100: expenses of 150 000 against sales of 100 000 show as 150%. The lambda
    // holds `g` by reference and must stay local to this method.
    auto shareOfSales = [&g](qint64 amount) { return g.ca > 0 ? double(amount) / double(g.ca) * 100.0 : 0.0; };
    // Average sale rounded to a whole amount, halves away from zero: 10 000 over 3 sales gives 3
    // 333, and 5 over 2 gives 3.
    const qint64 basket = g.salesCount > 0 ? std::llround(double(g.ca) / g.salesCount) : 0;
    // A period counted as 0 days is treated as one day, so the division holds. 45 transactions
    // over 30 days give 1.5.
    const double perDay = g.transactions > 0 ? double(g.transactions) / std::max(1, g.days) : 0.0;
    const int filtre = analytics->filtre();
    // Whole-year filter reads "Année" and the year; any other value is taken as a month number and
    // passed to monthName.
    const QString period = filtre == AnalyticsProvider::wholeYear
                               ? QStringLiteral("Année ") + QString::number(analytics->selectedYear())
                               : FinancialReport::monthName(filtre) + QLatin1Char(' ') + QString::number(analytics->selectedYear());

    // Summary card.
    auto *summary = new QFrame;
    summary->setObjectName(QStringLiteral("summaryCard"));
    viewsFilled(summary, viewsGradient(), 20);
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(20, 18, 20, 18);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(viewsLabel(QStringLiteral("Synthèse de la période"),
                                 TextLook{Style::Tone::OnPrimary, 17, Style::Weight::Bold}));
    titles->addWidget(viewsLabel(period, TextLook{Style::Tone::OnPrimary}, QStringLiteral("summaryPeriod")));
    head->addLayout(titles, 1);
    auto *pdf = new QPushButton(QStringLiteral("⬇ PDF"));
    pdf->setObjectName(QStringLiteral("summaryPdf"));
    pdf->setFlat(true);
    pdf->setMinimumHeight(30);
    Style::setFont(pdf, 0, Style::Weight::Bold);
    viewsVeil(pdf, 0.2, 12, 0.5);
    // AnalyticsState is not a QObject, so the screen serves as the context object: the connection
    // ends when the screen or the button is destroyed.
    QObject::connect(pdf, &QPushButton::clicked, screen, [this] { exportFinancialReport(); });
    head->addWidget(pdf, 0, Qt::AlignTop);
    sv->addLayout(head);
    const QString pending = QStringLiteral("…");
    // The net result needs the sale lines. Until `linesReady` is set the label shows "…" in place
    // of an amount that would still change.
    auto *netLabel = viewsLabel(g.linesReady ? money(net) : pending, TextLook{Style::Tone::OnPrimary, 32, Style::Weight::Bold},
                                QStringLiteral("summaryNet"));
    // A loss in pale red on the brand.
    if (net < 0)
        Style::setPainted(netLabel, [] {
            // Sets the ink alone, leaving the gradient of the card behind the label to show
            // through. Whether the loss look applies is decided once, when the card is built.
            Style::Painted look;
            look.ink = AnalyticsColors::red100;
            return look;
        });
    sv->addWidget(netLabel);
    sv->addWidget(viewsLabel(QStringLiteral("Résultat net HT (ventes HT − charges) · marge ")
                                 + (g.linesReady ? QString::number(margin, 'f', 1) + QStringLiteral("%") : pending),
                             TextLook{Style::Tone::OnPrimary}, QStringLiteral("summaryMargin")));
    v->addWidget(viewsMargins(summary));

    // Sales, cost of goods, expenses and average basket. The two cost tiles carry their weight in
    // the sales as a subtitle: costs of 60 000 on sales of 80 000 read "75% du CA". The cost
    // amount waits for the sale lines like the net result does.
    v->addWidget(kpiRow({compactKpiTile(AnalyticsColors::green700, QString::number(g.salesCount) + QStringLiteral(" op."),
                                        QStringLiteral("↗"), QStringLiteral("Ventes"), money(g.ca)),
                         // The cost of the goods sold is no expense of the
                         // expense book: each under its own name.
                         compactKpiTile(AppTheme::hue(Hue::Brown, 600),
                                        QString::number(shareOfSales(g.purchaseCosts), 'f', 0) + QStringLiteral("% du CA"),
                                        QStringLiteral("▤"), QStringLiteral("Coût des marchandises vendues"),
                                        g.linesReady ? money(g.purchaseCosts) : pending),
                         compactKpiTile(AnalyticsColors::red700,
                                        QString::number(shareOfSales(g.expenses), 'f', 0) + QStringLiteral("% du CA"),
                                        QStringLiteral("↘"), QStringLiteral("Dépenses"), money(g.expenses)),
                         compactKpiTile(AppTheme::primaryColor(), QStringLiteral("Par vente"), QStringLiteral("▣"),
                                        QStringLiteral("Panier moy."), money(basket))}));
    // Both this block and the next one may be null; declaring the pointer in the condition keeps a
    // null from reaching the layout.
    if (QWidget *alerts = alertStrip(analytics->expiringProducts(), analytics->outOfStockProducts()))
        v->addWidget(alerts);
    if (QWidget *top = topSellingProductsOverview())
        v->addWidget(top);
    v->addWidget(AnalyticsCards::sectionHeader(QStringLiteral("Activité & Performance"), QStringLiteral("▲"), AnalyticsColors::orange));
    // Activity tiles. With no reduction the third one reads "Aucune" and a dash instead of a zero
    // amount.
    v->addWidget(kpiRow(
        {compactKpiTile(AnalyticsColors::orange700, QString::number(perDay, 'f', 1) + QStringLiteral("/jour"), QStringLiteral("☰"),
                        QStringLiteral("Transactions"), QString::number(g.transactions)),
         compactKpiTile(AnalyticsColors::teal700, QStringLiteral("Sur ") + QString::number(g.teamMembers), QStringLiteral("☻"),
                        QStringLiteral("Équipe active"), QString::number(g.activeMembers)),
         compactKpiTile(AnalyticsColors::purple700,
                        g.reductionCount == 0 ? QStringLiteral("Aucune")
                                              : QString::number(g.reductionCount) + QStringLiteral(" appliquée")
                                                    + viewsPlural(g.reductionCount),
                        QStringLiteral("⚑"), QStringLiteral("Réductions"),
                        g.reductionCount == 0 ? QStringLiteral("—") : money(g.reductionSum))}));
    // The test is on the number of lines, not on their margin, so the banner stays away when no
    // line qualifies.
    if (g.higherPriceLines > 0) {
        auto *banner = viewsLabel(QStringLiteral("↗  ") + money(g.higherPriceMargin) + QStringLiteral(" de marge sur ventes au prix supérieur"),
                                  TextLook{Style::Tone::Text, 0, Style::Weight::Medium}, QStringLiteral("higherPriceBanner"));
        banner->setContentsMargins(10, 10, 10, 10);
        AnalyticsCards::chip(banner, AnalyticsColors::green700, AnalyticsColors::green600, 0.1, 12, 0.3);
        v->addWidget(viewsMargins(banner));
    }
    v->addWidget(AnalyticsCards::sectionHeader(QStringLiteral("Inventaire & Stock"), QStringLiteral("▤"), AppTheme::primaryColor()));
    // Products in stock as a share of the catalogue: 45 of 60 gives 75. The cast to double comes
    // first, as dividing two ints would give 0 for anything under the full catalogue.
    const double availability = analytics->totalProducts() > 0
                                    ? double(analytics->productsInStock()) / analytics->totalProducts() * 100.0
                                    : 0.0;
    v->addWidget(kpiRow({compactKpiTile(AppTheme::primaryColor(), QStringLiteral("Coût d'achat"), QStringLiteral("▤"),
                                        QStringLiteral("Valeur stock"), money(analytics->stockValue())),
                         compactKpiTile(AnalyticsColors::green700, QStringLiteral("Prix catalogue"), QStringLiteral("⌂"),
                                        QStringLiteral("Potentiel vente"), money(analytics->potentialSalesValue())),
                         compactKpiTile(AnalyticsColors::indigo, QString::number(availability, 'f', 0) + QStringLiteral("% dispo."),
                                        QStringLiteral("✔"), QStringLiteral("En stock"),
                                        QString::number(analytics->productsInStock()) + QLatin1Char('/')
                                            + QString::number(analytics->totalProducts()))}));
    return page;
}

// Ranked list of products, each with a bar that compares its revenue with the best one. The ranks
// follow the order of the provider's list; nothing is sorted here.
QWidget *AnalyticsState::topSellingProductsOverview()
{
    const auto &top = analytics->general().top;
    if (top.isEmpty())
        return nullptr;
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("topSelling"));
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(AnalyticsCards::sectionHeader(QStringLiteral("Produits les mieux vendus"), QStringLiteral("♛"),
                                               AnalyticsColors::amber700));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("topSellingCard"));
    viewsCard(card, 16);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(14, 10, 14, 10);
    // The best revenue has to be known before the first bar is drawn, hence a separate pass. It is
    // searched for rather than read from the first row, so the bars do not depend on the list's
    // order.
    qint64 highest = 0;
    for (const auto &t : top)
        highest = std::max(highest, t.revenue);
    for (int i = 0; i < top.size(); ++i) {
        const auto &t = top[i];
        // Gold, silver-grey and bronze-brown for the first three, one blue-grey for the rest. The
        // badge and the bar of a row share this colour.
        const QColor rank = i == 0 ? AnalyticsColors::amber700
                            : i == 1 ? AnalyticsColors::grey600
                            : i == 2 ? AnalyticsColors::brown400
                                     : AnalyticsColors::blueGrey400;
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("topSellingRow"));
        auto *rv = new QVBoxLayout(row);
        rv->setContentsMargins(0, 6, 0, 6);
        auto *h = new QHBoxLayout;
        auto *badge = viewsLabel(QString::number(i + 1), TextLook{Style::Tone::Text, 0, Style::Weight::Bold});
        Style::setTint(badge, rank, 0.12, 8);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(32, 32);
        h->addWidget(badge);
        auto *names = new QVBoxLayout;
        auto *name = viewsLabel(t.nom.isEmpty() ? QStringLiteral("Produit") : t.nom, TextLook{Style::Tone::Text, 0, Style::Weight::Bold},
                                QStringLiteral("topSellingName"));
        // Lets a long product name be cut instead of pushing the revenue column out of the card.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(name);
        names->addWidget(viewsLabel(formatUiQty(t.quantity) + QStringLiteral(" vendu") + (t.quantity == 1 ? QString() : QStringLiteral("s")),
                                    TextLook{Style::Tone::Secondary, 12}, QStringLiteral("topSellingQty")));
        h->addLayout(names, 1);
        h->addWidget(viewsInk(money(t.revenue), AnalyticsColors::green700, 0, Style::Weight::Bold, QStringLiteral("topSellingRevenue")));
        rv->addLayout(h);
        // The share of the best revenue, as a bar over a quiet track.
        auto *bar = new QFrame;
        bar->setObjectName(QStringLiteral("topSellingBar"));
        bar->setFixedHeight(5);
        // Revenue 30 000 against a best of 40 000 gives 0.75. The clamp turns a negative revenue
        // into an empty bar, and a best below 1 gives 0 to avoid dividing by zero. The gradient
        // below relies on the value lying between 0 and 1.
        const double share = highest >= 1 ? std::clamp(double(t.revenue) / double(highest), 0.0, 1.0) : 0.0;
        bar->setProperty("share", share);
        Style::setPainted(bar, [rank, share] {
            const QColor track = AppTheme::color(ColorRole::SurfaceVariant);
            const QColor filled = AppTheme::over(AppTheme::withAlpha(rank, 0.75), AppTheme::color(ColorRole::Surface));
            // One gradient draws both parts of the bar: the same colour from 0 to `share`, then
            // the track from a hair further on, which makes a sharp edge rather than a fade.
            QLinearGradient split(0, 0, 1, 0);
            split.setColorAt(0, filled);
            split.setColorAt(share, filled);
            // QGradient refuses positions above 1, hence the min. For a share of 1 this stop lands
            // on 1 with the track colour, and the next line replaces it with the filled colour, so
            // the order of these two lines matters.
            split.setColorAt(std::min(1.0, share + 1e-6), track);
            split.setColorAt(1, share >= 1.0 ? filled : track);
            Style::Painted look;
            look.fill = split;
            look.radius = 2;
            return look;
        });
        rv->addWidget(bar);
        cv->addWidget(row);
        // Dividers go between rows, so the last row gets none.
        if (i + 1 < top.size()) {
            cv->addWidget(Style::divider());
        }
    }
    v->addWidget(viewsMargins(card));
    return block;
}

// Serves both the sales view and the expenses view: `vente()` picks the words, the arrow and the
// green or red shades, and the layout is the same. A change made here shows in both.
QWidget *AnalyticsState::ventesDepensesOverview()
{
    const bool sales = analytics->vente() == AnalyticsProvider::Ventes;
    const QColor c600 = sales ? AnalyticsColors::green600 : AnalyticsColors::red600;
    const QColor c400 = sales ? AnalyticsColors::green400 : AnalyticsColors::red400;
    const QString word = sales ? QStringLiteral("Ventes") : QStringLiteral("Dépenses");
    const QString icon = sales ? QStringLiteral("↗") : QStringLiteral("↘");
    const int filtre = analytics->filtre();
    // Months 1 to 12 show their name; any other filter value shows the year.
    const QString period = filtre >= 1 && filtre <= 12 ? FinancialReport::monthName(filtre)
                                                       : QStringLiteral(" ") + QString::number(analytics->selectedYear());
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("ventesDepensesOverview"));
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    // The banner's white title reads on the kind's deep shades.
    const Hue kind = sales ? Hue::Green : Hue::Red;
    v->addWidget(viewsBanner(QStringLiteral("kindBanner"), viewsGradient(AppTheme::hue(kind, 800), AppTheme::hue(kind, 600)),
                             icon, word, period));
    const int n = int(analytics->filteredTransactions().size());
    const double perDay = analytics->averageTransactionsPerDay();
    // fmt() drops the sign, so a negative total gets its "-" put back by hand. The currency suffix
    // of money() is not used here.
    v->addWidget(AnalyticsCards::mainStatCard(c600, 0, c600, c400, icon, QString::number(perDay, 'f', 1) + QStringLiteral(" transactions/jour"),
                                              perDay, QString::number(n) + QStringLiteral(" transaction") + viewsPlural(n),
                                              QStringLiteral("Total ") + word,
                                              (analytics->totalSum() < 0 ? QStringLiteral("-") : QString()) + fmt(analytics->totalSum())));
    // value() tolerates a short list: a brand with a single colour uses it for both ends of the
    // gradient instead of reading past the end.
    const QList<QColor> brand = AppTheme::primaryColors();
    v->addWidget(AnalyticsCards::pair(
        AnalyticsCards::animatedStatCard(brand.value(0), 200, brand.value(0), brand.value(1, brand.value(0)), QStringLiteral("☰"),
                                         QStringLiteral("Total enregistré"), QStringLiteral("Transactions"), QString::number(n)),
        AnalyticsCards::animatedStatCard(AnalyticsColors::purple, 300, AnalyticsColors::purple600, AnalyticsColors::purple400,
                                         QStringLiteral("▧"), QStringLiteral("Par jour"), QStringLiteral("Moyenne/jour"),
                                         QString::number(perDay, 'f', 1))));
    return block;
}

// Summary of the stock in money and in products, with alert panels at the end for products that
// ran out or expire soon. The alerts are added on their own counts, so either, both or none may
// appear.
QWidget *AnalyticsState::stockOverview()
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("stockOverview"));
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    const qint64 value = analytics->stockValue(), potential = analytics->potentialSalesValue(),
                 benefit = analytics->potentialBenefit();
    const int total = analytics->totalProducts(), inStock = analytics->productsInStock(),
              out = analytics->outOfStockProducts(), expiring = analytics->expiringProducts();
    const double p = total > 0 ? double(inStock) / total * 100.0 : 0.0;
    // Two margins on different bases: `m` compares the gain with the cost, `n` compares the
    // benefit with the selling value. With a cost of 200 000, a potential of 300 000 and a benefit
    // of 60 000, `m` is 50.0 and `n` is 20.0.
    const double m = value > 0 ? double(potential - value) / double(value) * 100.0 : 0.0;
    const double n = potential > 0 ? double(benefit) / double(potential) * 100.0 : 0.0;
    v->addWidget(viewsBanner(QStringLiteral("stockBanner"), viewsGradient(), QStringLiteral("▤"),
                             QStringLiteral("Inventaire & Stock"), QStringLiteral("Analyse complète")));
    const QList<QColor> brand = AppTheme::primaryColors();
    // chopped(2) takes off the " F" that money() puts at the end, while keeping the sign that
    // fmt() would lose. If money() changes its suffix, the 2 here and in the two cards below must
    // change with it.
    v->addWidget(AnalyticsCards::mainStatCard(brand.value(0), 0, brand.value(0), brand.value(1, brand.value(0)), QStringLiteral("▤"),
                                              QString::number(p, 'f', 1) + QStringLiteral("% en stock"), p,
                                              QStringLiteral("Basée sur le prix d'achat"), QStringLiteral("Valeur Stock (Coût)"),
                                              money(value).chopped(2)));
    // With no cost there is nothing to measure the margin against, so both the text and the number
    // passed to the card fall back to 0.
    v->addWidget(AnalyticsCards::mainStatCard(
        AnalyticsColors::green600, 100, AnalyticsColors::green600, AnalyticsColors::green400, QStringLiteral("↗"),
        value > 0 ? QStringLiteral("+") + QString::number(m, 'f', 1) + QStringLiteral("% de marge") : QStringLiteral("0% de marge"),
        value > 0 ? m : 0.0, QStringLiteral("Basée sur le prix de vente"), QStringLiteral("Valeur Potentielle Ventes"),
        money(potential).chopped(2)));
    // The benefit may be negative, in which case the card turns red; the amount keeps its minus
    // sign through money().
    const QColor bc600 = benefit < 0 ? AnalyticsColors::red600 : AnalyticsColors::green600;
    const QColor bc400 = benefit < 0 ? AnalyticsColors::red400 : AnalyticsColors::green400;
    v->addWidget(AnalyticsCards::mainStatCard(
        bc600, 200, bc600, bc400, QStringLiteral("⛀"),
        potential > 0 ? QString::number(n, 'f', 1) + QStringLiteral("% de marge nette") : QStringLiteral("0% de marge nette"),
        potential > 0 ? n : 0.0, QStringLiteral("Après coûts et dépenses"), QStringLiteral("Bénéfice Potentiel"),
        money(benefit).chopped(2)));
    v->addWidget(AnalyticsCards::pair(
        AnalyticsCards::animatedStatCard(AnalyticsColors::purple, 200, AnalyticsColors::purple600, AnalyticsColors::purple400,
                                         QStringLiteral("▣"), QString::number(out) + QStringLiteral(" en rupture"),
                                         QStringLiteral("Total Produits"), QString::number(total)),
        AnalyticsCards::animatedStatCard(AnalyticsColors::green600, 300, AnalyticsColors::green600, AnalyticsColors::green400,
                                         QStringLiteral("✔"), QString::number(p, 'f', 0) + QStringLiteral("% disponibles"),
                                         QStringLiteral("En Stock"), QString::number(inStock))));
    // The count is passed apart from the text because it is shown again as a large number on the
    // right. The text label is named after the panel, as in "expiringAlert" and
    // "expiringAlertText".
    auto alert = [](const QString &name, const QColor &colour, const QString &icon, const QString &title, const QString &text,
                    int count) {
        auto *panel = new QFrame;
        panel->setObjectName(name);
        viewsPanel(panel, colour, 0.1, 0.4, 1.5, 16);
        auto *h = new QHBoxLayout(panel);
        h->setContentsMargins(16, 14, 16, 14);
        h->addWidget(viewsInk(icon, colour, 26));
        auto *t = new QVBoxLayout;
        t->addWidget(viewsLabel(title, TextLook{Style::Tone::Text, 15, Style::Weight::Bold}));
        t->addWidget(viewsLabel(text, TextLook{Style::Tone::Secondary}, name + QStringLiteral("Text")));
        h->addLayout(t, 1);
        h->addWidget(viewsInk(QString::number(count), colour, 28, Style::Weight::Bold));
        return viewsMargins(panel);
    };
    // The plural goes on both the noun and the adjective: 1 reads "1 produit épuisé", 3 reads "3
    // produits épuisés".
    if (out > 0)
        v->addWidget(alert(QStringLiteral("outOfStockAlert"), AnalyticsColors::orange, QStringLiteral("⚠"), QStringLiteral("Rupture de Stock"),
                           QString::number(out) + QStringLiteral(" produit") + viewsPlural(out) + QStringLiteral(" épuisé")
                               + viewsPlural(out),
                           out));
    if (expiring > 0)
        v->addWidget(alert(QStringLiteral("expiringAlert"), AnalyticsColors::red600, QStringLiteral("⚠"),
                           QStringLiteral("Produits qui vont expirer"),
                           QString::number(expiring) + QStringLiteral(" produit") + viewsPlural(expiring)
                               + QStringLiteral(" dans les 30 prochains jours"),
                           expiring));
    return block;
}

// Detailed stock lists. The rows are split into three groups, sorted by what matters in each,
// counted in tiles, then shown in scrolling sections. The groups are not exclusive: a product near
// its expiry is listed there and also under in stock or out of stock, so the three counts can add
// up to more than the number of products.
QWidget *AnalyticsState::stockDetails()
{
    using Row = AnalyticsProvider::StockRow;
    // Pointers into the provider's rows, cheap to sort. They are meant for this call alone; what
    // the cards need later is copied in `section`.
    QList<const Row *> inStock, out, expiring;
    for (const Row &row : analytics->stockRows()) {
        if (row.expirationInfo.isExpiring)
            expiring.append(&row);
        (row.quantity > 0 ? inStock : out).append(&row);
    }
    // Most valuable stock first. Being stable, the sort leaves rows of equal value in the
    // provider's order.
    std::stable_sort(inStock.begin(), inStock.end(), [](const Row *a, const Row *b) { return a->value > b->value; });
    // QString's `<` compares character codes, not the rules of a language, so capitals sort before
    // small letters.
    std::stable_sort(out.begin(), out.end(), [](const Row *a, const Row *b) { return a->name < b->name; });
    // Expired products first, then the fewest days left. A row without a number of days counts as
    // 999, so the order runs: expired, 3 days, 12 days, unknown.
    std::stable_sort(expiring.begin(), expiring.end(), [](const Row *a, const Row *b) {
        if (a->expirationInfo.isExpired != b->expirationInfo.isExpired)
            return a->expirationInfo.isExpired;
        return a->expirationInfo.daysLeft.value_or(999) < b->expirationInfo.daysLeft.value_or(999);
    });
    const bool desktop = PlatformAdaptive::isDesktop(screen);
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("stockDetails"));
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 12, 0, 0);
    v->setSpacing(20);
    auto tile = [](const QColor &colour, const QColor &dark, const QString &icon, const QString &label, int count) {
        auto *t = new QFrame;
        t->setObjectName(QStringLiteral("periodStatCard"));
        viewsPanel(t, colour, 0.08, 0.3, 1, 14);
        auto *tv = new QVBoxLayout(t);
        auto *top = new QHBoxLayout;
        top->addWidget(viewsInk(icon, colour, 16));
        auto *l = viewsLabel(label, TextLook{Style::Tone::Secondary, 12});
        l->setWordWrap(true);
        top->addWidget(l, 1);
        tv->addLayout(top);
        tv->addWidget(viewsInk(QString::number(count), dark, 22, Style::Weight::Bold,
                                 QStringLiteral("periodStatValue")));
        return t;
    };
    auto *tiles = new QWidget;
    auto *th = new QHBoxLayout(tiles);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(12);
    th->addWidget(tile(AnalyticsColors::green600, AnalyticsColors::green700, QStringLiteral("✔"), QStringLiteral("Produits en stock"),
                       int(inStock.size())), 1);
    th->addWidget(tile(AnalyticsColors::orange, AnalyticsColors::orange700, QStringLiteral("⚠"), QStringLiteral("En rupture"), int(out.size())), 1);
    th->addWidget(tile(AnalyticsColors::red600, AnalyticsColors::red700, QStringLiteral("⚠"), QStringLiteral("Expiration"), int(expiring.size())), 1);
    v->addWidget(tiles);

    // Twelve significant digits hide binary noise, so 0.1 + 0.2 reads "0.3". Whole numbers gain a
    // decimal, 5 becoming "5.0", while a text already holding a point or an exponent, such as
    // "1e+12", is left alone.
    auto quantityText = [](double q) {
        QString t = QString::number(q, 'g', 12);
        if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
            t += QStringLiteral(".0");
        return t;
    };
    // `kind` steers the look and the content of the cards: 0 is in stock, 1 is out of stock, 2 is
    // expiring. The lambda captures by reference and is called within this method only, unlike the
    // card builder inside it.
    auto section = [&](const QString &name, const QColor &colour, const QString &icon, const QString &title,
                       const QList<const Row *> &rows, int kind) {
        auto *panel = new QFrame;
        panel->setObjectName(name);
        viewsPanel(panel, colour, 0.06, 0.35, kind == 2 ? 2 : 1, 16);
        auto *pv = new QVBoxLayout(panel);
        pv->addWidget(viewsLabel(icon + QStringLiteral("  ") + title + QStringLiteral(" (") + QString::number(rows.size()) + QLatin1Char(')'),
                                 TextLook{Style::Tone::Text, desktop ? 17 : 16, Style::Weight::Bold}, name + QStringLiteral("Title")));
        // Fetches the heading just added, as the last item of the layout, to give it the dark
        // shade of the section's colour. It has to stay right after that addWidget, or it would
        // pick another item.
        if (auto *heading = qobject_cast<QLabel *>(pv->itemAt(pv->count() - 1)->widget()))
            Style::setTint(heading, AnalyticsColors::dark(colour), 0);
        // Every row of the list is reachable: the cards on screen are made as the box scrolls.
        auto shown = std::make_shared<QList<Row>>();
        // The rows are copied into a shared list that the card builder keeps alive. A later change
        // to the provider's rows therefore neither alters this list nor leaves the cards with
        // dangling pointers.
        shown->reserve(rows.size());
        for (const Row *r : rows)
            shown->append(*r);
        // The builder runs again after this method has returned, as cards come into view, so it
        // captures by value. The exception is `this`, needed for fmt(): the state must outlive the
        // grid.
        auto *area = new VirtualCardGrid([this, shown, kind, desktop, quantityText](int index, QWidget *parent) -> QWidget * {
            auto *card = new QFrame(parent);
            card->setObjectName(QStringLiteral("stockProductCard"));
            // An index outside the list yields an empty card, so the grid still gets a widget
            // back.
            if (index < 0 || index >= shown->size())
                return card;
            const Row &r = shown->at(index);
            // True for all rows but the last, on the same test that adds the dividing line below.
            card->setProperty("divider", index + 1 < shown->size());
            // A thin line parts a row from the next.
            auto *rows = new QVBoxLayout(card);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(0);
            auto *h = new QHBoxLayout;
            h->setContentsMargins(4, 8, 4, 8);
            rows->addLayout(h, 1);
            if (index + 1 < shown->size())
                rows->addWidget(Style::divider(card));
            // Green for stock in hand and orange for out of stock. In the expiring list the colour
            // depends on the row instead: red once expired, orange before.
            QColor state = kind == 0 ? AnalyticsColors::green600 : AnalyticsColors::orange;
            if (kind == 2)
                state = r.expirationInfo.isExpired ? AnalyticsColors::red600 : AnalyticsColors::orange;
            const int side = desktop ? 44 : 40;
            auto *t = viewsLabel(kind == 0 ? QStringLiteral("✔") : QStringLiteral("⚠"), TextLook{Style::Tone::Text, 18});
            AnalyticsCards::chip(t, AnalyticsColors::dark(state), state, 0.15, 10);
            t->setAlignment(Qt::AlignCenter);
            t->setFixedSize(side, side);
            h->addWidget(t);
            auto *mid = new QVBoxLayout;
            auto *nameLabel = viewsLabel(r.name, TextLook{Style::Tone::Text, desktop ? 15 : 14, Style::Weight::Bold},
                                         QStringLiteral("stockProductName"));
            nameLabel->setWordWrap(true);
            // Caps a wrapped name at two lines plus 2 pixels, 38 for a line spacing of 18, because
            // the row height is fixed. The cap is read from the label's font, so it comes after
            // the font is set.
            nameLabel->setMaximumHeight(nameLabel->fontMetrics().lineSpacing() * 2 + 2);
            mid->addWidget(nameLabel);
            if (!r.reference.isEmpty())
                mid->addWidget(viewsLabel(QStringLiteral("Ref: ") + r.reference, TextLook{Style::Tone::Secondary, 12}));
            h->addLayout(mid, 1);
            auto *right = new QVBoxLayout;
            QString badge;
            // In the expiring list the badge tells the time left: "⚠ Expiré", or "12j" for 12
            // days, or nothing when the number of days is unknown. The other lists show the
            // quantity there.
            if (kind == 2)
                badge = r.expirationInfo.isExpired ? QStringLiteral("⚠ Expiré")
                        : r.expirationInfo.daysLeft ? QString::number(*r.expirationInfo.daysLeft) + QStringLiteral("j")
                                                    : QString();
            else
                badge = quantityText(r.quantity) + QStringLiteral(" unités");
            auto *badgeLabel = viewsLabel(badge, TextLook{Style::Tone::OnPrimary, desktop ? 13 : 12, Style::Weight::Bold},
                                          QStringLiteral("stockProductBadge"));
            badgeLabel->setContentsMargins(8, 2, 8, 2);
            viewsFilled(badgeLabel, state, 8);
            right->addWidget(badgeLabel, 0, Qt::AlignRight);
            // Complements the badge: where the badge shows the days, this line gives the quantity;
            // where the badge shows the quantity, it gives the value.
            right->addWidget(viewsLabel(kind == 2 ? quantityText(r.quantity) + QStringLiteral(" unités")
                                                  : fmt(r.value) + QStringLiteral(" FCFA"),
                                        TextLook{Style::Tone::Secondary, 12}),
                             0, Qt::AlignRight);
            h->addLayout(right);
            return card;
        });
        area->setObjectName(name + QStringLiteral("List"));
        Style::setSurface(area, Style::Surface::PlainCard);
        area->setShape(1, 0, 1.0, 64, 8);
        area->setCount(int(shown->size()));
        // Rows of 64 pixels plus 16, up to a cap after which the box scrolls. Three rows take 208;
        // five would take 336, which fits under 400 on desktop but is cut to 300 elsewhere. The 64
        // must match the one given to setShape.
        area->setFixedHeight(int(std::min<qsizetype>(desktop ? 400 : 300, shown->size() * 64 + 16)));
        pv->addWidget(area);
        return panel;
    };
    // An empty group gets no section, though its tile above still shows 0.
    if (!inStock.isEmpty())
        v->addWidget(section(QStringLiteral("inStockSection"), AnalyticsColors::green600, QStringLiteral("✔"),
                             QStringLiteral("Produits en stock"), inStock, 0));
    if (!out.isEmpty())
        v->addWidget(section(QStringLiteral("outOfStockSection"), AnalyticsColors::orange, QStringLiteral("⚠"),
                             QStringLiteral("Produits en rupture"), out, 1));
    if (!expiring.isEmpty())
        v->addWidget(section(QStringLiteral("expiringSection"), AnalyticsColors::red600, QStringLiteral("⚠"),
                             QStringLiteral("Produits qui vont expirer"), expiring, 2));
    return block;
}

namespace analytics_views {

// The shown name: the signed-in user's own names, else the stored name cut at its first blank.
std::pair<QString, QString> memberNames(const AllUser &u, const Preferences &prefs, const QString &myUid)
{
    // A member without a uid is compared as an empty text, so an empty `myUid` must be ruled out
    // first; otherwise such a member would be given the signed-in user's names.
    if (!myUid.isEmpty() && u.uid.value_or(QString()) == myUid) {
        const QString p = CurrentSession::userPrenom(prefs).value_or(QString());
        const QString n = CurrentSession::userNom(prefs).value_or(QString());
        // One of the two names is enough. When both are missing, the code goes on to the stored
        // name.
        if (!p.isEmpty() || !n.isEmpty())
            return {p, n};
    }
    const QString stored = u.nom.value_or(QString());
    if (!stored.isEmpty()) {
        // "A B C" gives "A" as first name and "B C" as last name. Trimming first keeps a leading
        // blank from producing an empty first name.
        const QStringList parts = stored.trimmed().split(QLatin1Char(' '));
        if (parts.size() >= 2)
            return {parts.first(), parts.mid(1).join(QLatin1Char(' '))};
        // A single word counts as the last name. Splitting an empty text still yields one part, so
        // first() is valid even when the stored name is made of blanks.
        return {QString(), parts.first()};
    }
    return {QString(), stored};
}

// The first name above the last one.
QString memberNameText(const AllUser &u)
{
    // The preferences are read at each call, so a card built after the user changes their name
    // shows the new one.
    Preferences &prefs = Preferences::instance();
    const auto [p, n] = memberNames(u, prefs, CurrentSession::uid(prefs).value_or(QString()));
    if (!p.isEmpty() && !n.isEmpty())
        return p + QLatin1Char('\n') + n;
    if (!p.isEmpty())
        return p;
    // When both parts are empty the stored name is returned untouched, which may itself be empty.
    return n.isEmpty() ? u.nom.value_or(QString()) : n;
}

// Placeholder that usersOverview shows in place of the member cards when the period has no user
// statistics.
QWidget *usersEmpty()
{
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("usersEmpty"));
    auto *ev = new QVBoxLayout(empty);
    auto *icon = viewsInk(QStringLiteral("☻"), AnalyticsColors::purple, 56);
    icon->setAlignment(Qt::AlignCenter);
    ev->addWidget(icon);
    auto *t = viewsLabel(QStringLiteral("Aucune activité pour cette période"),
                         TextLook{Style::Tone::Text, 16, Style::Weight::Bold});
    t->setAlignment(Qt::AlignCenter);
    ev->addWidget(t);
    auto *s = viewsLabel(QStringLiteral("Les statistiques des utilisateurs apparaîtront ici"),
                         TextLook{Style::Tone::Secondary});
    s->setAlignment(Qt::AlignCenter);
    ev->addWidget(s);
    return empty;
}

// A member's role as its card tells it: its label, its colour and its glyph.
struct MemberRole {
    QString label;
    QColor colour;
    QString glyph;
};

// The role is stored as a text code. Codes other than "3" and "4", and a missing role, fall back
// to "Agent". The brand colour is passed in so that the caller can use the same value for the rest
// of the card.
MemberRole memberRoleOf(const AllUser &u, const QColor &brand)
{
    const QString role = u.role.value_or(QString());
    if (role == QLatin1String("3"))
        return {QStringLiteral("Vendeur"), brand, QStringLiteral("☺")};
    if (role == QLatin1String("4"))
        return {QStringLiteral("Gérant"), AnalyticsColors::purple, QStringLiteral("♜")};
    return {QStringLiteral("Agent"), AnalyticsColors::orange, QStringLiteral("☺")};
}

// The glyph, the name, the role and share chips, and the star of the top member.
QLayout *memberHead(const AnalyticsProvider::UserStats &s, const MemberRole &role, bool topMember)
{
    // The layout has no parent yet; adding it to the card's layout is what gives its widgets an
    // owner. `s.user` is dereferenced without a test, so it must be set.
    auto *head = new QHBoxLayout;
    auto *icon = viewsLabel(topMember ? QStringLiteral("♛") : role.glyph, TextLook{Style::Tone::OnPrimary, 20});
    // For the top member, gold replaces the role's colour here and the crown replaces its glyph;
    // the role itself stays readable in the chip below.
    Style::setGradient(icon, topMember ? AnalyticsColors::amber700 : role.colour,
                       topMember ? AnalyticsColors::amber : role.colour.lighter(130), 12, true);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(44, 44);
    head->addWidget(icon);
    auto *nv = new QVBoxLayout;
    nv->addWidget(viewsLabel(memberNameText(*s.user), TextLook{Style::Tone::Text, 16, Style::Weight::Bold},
                             QStringLiteral("memberName")));
    auto *chips = new QHBoxLayout;
    auto *roleChip = viewsLabel(role.label, TextLook{}, QStringLiteral("memberRole"));
    roleChip->setContentsMargins(8, 2, 8, 2);
    Style::setTint(roleChip, role.colour, 0.12, 8);
    chips->addWidget(roleChip);
    // A member with no part in the sales gets no share chip, rather than one reading 0.0%.
    if (s.contributionPercent > 0) {
        auto *shareChip =
            viewsLabel(QStringLiteral("↗ ") + QString::number(s.contributionPercent, 'f', 1) + QStringLiteral("%"),
                       TextLook{}, QStringLiteral("memberShare"));
        shareChip->setContentsMargins(8, 2, 8, 2);
        Style::setTint(shareChip, AppTheme::primaryColor(), 0.12, 8);
        chips->addWidget(shareChip);
    }
    chips->addStretch(1);
    nv->addLayout(chips);
    head->addLayout(nv, 1);
    if (topMember)
        head->addWidget(viewsInk(QStringLiteral("★"), AnalyticsColors::amber700, 20));
    return head;
}

} // namespace analytics_views

// Team view: overall counts, then the best seller's banner, then one card per member in the
// provider's order. The banner and the crown are chosen separately, the first by sales total and
// the second by share of the sales.
QWidget *AnalyticsState::usersOverview()
{
    const auto &g = analytics->general();
    const auto &stats = analytics->userStats();
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("usersOverview"));
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    v->addWidget(viewsBanner(QStringLiteral("usersBanner"), viewsGradient(AnalyticsColors::purple600, AnalyticsColors::purple400),
                             QStringLiteral("☻"), QStringLiteral("Utilisateurs"), QStringLiteral("Performance des utilisateurs")));
    v->addWidget(AnalyticsCards::pair(
        AnalyticsCards::animatedStatCard(AnalyticsColors::purple, 0, AnalyticsColors::purple600, AnalyticsColors::purple400,
                                         QStringLiteral("☻"), QStringLiteral("Utilisateurs enregistrés"),
                                         QStringLiteral("Total Utilisateurs"), QString::number(g.teamMembers)),
        AnalyticsCards::animatedStatCard(AnalyticsColors::green600, 100, AnalyticsColors::green600, AnalyticsColors::green400,
                                         QStringLiteral("↗"), QStringLiteral("Utilisateurs actifs"), QStringLiteral("Avec Activité"),
                                         QString::number(g.activeMembers))));
    v->addWidget(AnalyticsCards::sectionHeader(QStringLiteral("Performance par Utilisateur"), QStringLiteral("▲"), AnalyticsColors::purple));
    // This early return also protects membersActivity, which divides by the number of members.
    if (stats.isEmpty()) {
        v->addWidget(analytics_views::usersEmpty());
        return block;
    }
    v->addWidget(membersActivity(stats));

    // Largest share among members who sold something. Starting from 0 means that without sales
    // nobody is crowned.
    double best = 0;
    for (const auto &s : stats)
        if (s.totalVentes > 0)
            best = std::max(best, s.contributionPercent);
    const AnalyticsProvider::UserStats *performer = nullptr;
    // The strict comparison keeps the first member on a tie, so there is a single best seller.
    for (const auto &s : stats)
        if (!performer || s.totalVentes > performer->totalVentes)
            performer = &s;
    // With no sales in the period the search still ends on some member, so the total is tested
    // before a banner is made.
    if (performer && performer->totalVentes > 0)
        v->addWidget(viewsMargins(bestPerformerBanner(*performer)));
    // Comparing doubles with == works because `best` is a copy of one of these very values, not a
    // new calculation. Members tied on the largest share are all crowned, while the banner names
    // just one.
    for (const auto &s : stats)
        v->addWidget(viewsMargins(
            new AnimatedFadeIn(memberCard(s, s.contributionPercent > 0 && s.contributionPercent == best), 400)));
    return block;
}

// Counts from the given list, whereas the pair of cards above it in the view uses the provider's
// general figures. The list must not be empty, because its size is a divisor.
QWidget *AnalyticsState::membersActivity(const QList<AnalyticsProvider::UserStats> &stats)
{
    int active = 0;
    // Expenses alone are enough to count as active; sales are not required.
    for (const auto &s : stats)
        if (s.totalVentes > 0 || s.totalDepenses > 0)
            ++active;
    // The percentage is rounded to a whole number, halves up: 2 active out of 3 is 66.67 and reads
    // "67% actifs".
    return AnalyticsCards::pair(
        AnalyticsCards::animatedStatCard(AnalyticsColors::purple, 0, AnalyticsColors::purple600,
                                         AnalyticsColors::purple400, QStringLiteral("☻"),
                                         QString::number(active) + QStringLiteral(" actifs"),
                                         QStringLiteral("Total Utilisateurs"), QString::number(stats.size())),
        AnalyticsCards::animatedStatCard(
            AnalyticsColors::green600, 100, AnalyticsColors::green600, AnalyticsColors::green400, QStringLiteral("↗"),
            QString::number(std::floor(double(active) / stats.size() * 100.0 + 0.5), 'f', 0)
                + QStringLiteral("% actifs"),
            QStringLiteral("Avec Activité"), QString::number(active)));
}

// Expects a performer with a user set and a positive total, as usersOverview checks the total and
// fmt() would drop a minus sign.
QWidget *AnalyticsState::bestPerformerBanner(const AnalyticsProvider::UserStats &performer)
{
    auto *banner = new QFrame;
    banner->setObjectName(QStringLiteral("bestPerformer"));
    // Gold deep enough for its white texts to read.
    viewsFilled(banner, viewsGradient(AppTheme::hue(Hue::Amber, 900), AppTheme::hue(Hue::Orange, 800)), 18);
    auto *h = new QHBoxLayout(banner);
    h->setContentsMargins(16, 14, 16, 14);
    h->addWidget(viewsLabel(QStringLiteral("♛"), TextLook{Style::Tone::OnPrimary, 30}));
    auto *t = new QVBoxLayout;
    t->addWidget(
        viewsLabel(QStringLiteral("Meilleur Performeur"), TextLook{Style::Tone::OnPrimary, 0, Style::Weight::Bold}));
    t->addWidget(viewsLabel(analytics_views::memberNameText(*performer.user),
                            TextLook{Style::Tone::OnPrimary, 17, Style::Weight::Bold},
                            QStringLiteral("bestPerformerName")));
    t->addWidget(
        viewsLabel(fmt(performer.totalVentes) + QStringLiteral(" XOF en ventes"), TextLook{Style::Tone::OnPrimary}));
    h->addLayout(t, 1);
    auto *share = viewsLabel(QString::number(performer.contributionPercent, 'f', 1) + QStringLiteral("%"),
                             TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, QStringLiteral("bestPerformerShare"));
    share->setContentsMargins(12, 6, 12, 6);
    // A white pill on the amber banner in both modes.
    Style::setPainted(share, [] {
        const QColor white = AppTheme::color(ColorRole::OnPrimary);
        Style::Painted look;
        look.fill = white;
        look.radius = 12;
        // The amber is adjusted against the pill's own white, since the label sits on that and not
        // on the gold around it.
        look.ink = AppTheme::readableOn(AnalyticsColors::amber700, white);
        return look;
    });
    h->addWidget(share);
    return banner;
}

// `topMember`: the member with the largest share of the sales, crowned and edged in gold.
QWidget *AnalyticsState::memberCard(const AnalyticsProvider::UserStats &s, bool topMember)
{
    // Read once, so the role chip of a seller and the best-day strip share the same brand colour.
    const QColor brand = AppTheme::primaryColor();
    const analytics_views::MemberRole role = analytics_views::memberRoleOf(*s.user, brand);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("memberCard"));
    card->setProperty("topMember", topMember);
    // A gold, thicker edge marks the top member; other cards take a faint edge in the colour of
    // their role.
    viewsCard(card, 18, topMember ? AnalyticsColors::amber : AppTheme::withAlpha(role.colour, 0.2),
              topMember ? 2.5 : 1.5);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(16, 14, 16, 14);
    cv->addLayout(analytics_views::memberHead(s, role, topMember));
    auto *tiles = new QHBoxLayout;
    // Equal stretch keeps sales and expenses at the same width, whatever the length of their
    // amounts.
    tiles->addWidget(memberTile(AnalyticsColors::green600, QStringLiteral("Ventes"), s.totalVentes, s.nombreVentes,
                                s.moyenneVente, QStringLiteral("memberSales")),
                     1);
    tiles->addWidget(memberTile(AnalyticsColors::red600, QStringLiteral("Dépenses"), s.totalDepenses, s.nombreDepenses,
                                s.moyenneDepense, QStringLiteral("memberExpenses")),
                     1);
    cv->addLayout(tiles);
    // The best day is optional, so it is tested before being dereferenced, and a day without a
    // positive amount is left out.
    if (s.meilleurJour && s.meilleurJourMontant > 0) {
        auto *bestDay = viewsLabel(QStringLiteral("▧ Meilleur jour: ") + *s.meilleurJour + QStringLiteral("   ")
                                       + fmt(s.meilleurJourMontant),
                                   TextLook{}, QStringLiteral("memberBestDay"));
        cv->addWidget(bestDay);
        bestDay->setContentsMargins(6, 6, 6, 6);
        Style::setTint(bestDay, brand, 0.08, 10);
    }
    // Members listed without a transaction get no total line, so their card ends at the tiles.
    if (s.totalTransactions > 0) {
        auto *total =
            viewsLabel(QStringLiteral("☰ ") + QString::number(s.totalTransactions) + QStringLiteral(" transaction")
                           + viewsPlural(s.totalTransactions) + QStringLiteral(" au total"),
                       TextLook{Style::Tone::Secondary}, QStringLiteral("memberTotal"));
        cv->addWidget(total);
        total->setContentsMargins(6, 6, 6, 6);
        Style::setSurface(total, Style::Surface::Subtle);
    }
    return card;
}

// Half of a member's card, used for sales and for expenses. The amount is shown without a sign,
// and its label is named after the tile, as in "memberSales" and "memberSalesTotal".
QWidget *AnalyticsState::memberTile(const QColor &c, const QString &title, qint64 total, int count, double average,
                                    const QString &name)
{
    auto *t = new QFrame;
    t->setObjectName(name);
    viewsPanel(t, c, 0.08, 0, 0, 12);
    auto *tv = new QVBoxLayout(t);
    tv->addWidget(viewsInk(title, c, 0, Style::Weight::Bold));
    tv->addWidget(
        viewsLabel(fmt(total), TextLook{Style::Tone::Text, 18, Style::Weight::Bold}, name + QStringLiteral("Total")));
    tv->addWidget(viewsLabel(QString::number(count) + QStringLiteral(" transaction") + viewsPlural(count),
                             TextLook{Style::Tone::Secondary, 12}));
    // A zero average means there is nothing to tell, so the line is left out. Otherwise it is
    // rounded to a whole amount, halves up: 1249.5 becomes 1250.
    if (average > 0)
        tv->addWidget(viewsLabel(QStringLiteral("Moy: ") + fmt(qint64(std::floor(average + 0.5))),
                                 TextLook{Style::Tone::Secondary, 12}));
    return t;
}
