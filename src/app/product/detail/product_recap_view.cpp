// The Récap tab of the product detail screen: the stock recap card of a
// good and the sales recap of a service, with their 30-day charts.
#include "product/detail/product.h"

#include "product/detail/product_detail_widgets.h"
#include "product/detail/product_state.h"
#include "ui/app_theme.h"
#include "ui/charts/line_chart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ProductDetailUi;
using namespace ProductRecap;

namespace {

// What each figure is: out (sales, expired) in the expense colour, a warning
// in orange, what came in in green, dates in the information colour.
constexpr ColorRole kRecapRed = ColorRole::Expense;
constexpr ColorRole kRecapOrange = ColorRole::Warning;
constexpr ColorRole kRecapGreen = ColorRole::Income;
constexpr ColorRole kRecapTeal = ColorRole::Info;
// This and the brand colour below both resolve to the Accent role, so the rows that use one or the
// other are drawn in the same colour; only the constant's name tells them apart at the call sites.
constexpr ColorRole kRecapPurple = ColorRole::Accent;
constexpr ColorRole kRecapBrand = ColorRole::Accent;

QString recapWhen(const QDateTime &d) { return d.toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

// One detail row: icon on a tint of its colour, label, bold value; above
// it, when a date is given, the date or the span of two dates.
QWidget *buildSummaryRow(const QString &glyph, ColorRole colour, bool desktop, const QString &labelText,
                         const QString &value, const std::optional<QDateTime> &date = std::nullopt,
                         const std::optional<QDateTime> &premiereDate = std::nullopt)
{
    // The holder is created without a parent; it belongs to the caller until it is added to a
    // layout that sits on a widget.
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("summaryRow"));
    holder->setAccessibleName(labelText);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    // `date` is the later end and decides whether the line exists at all: a `premiereDate` given
    // without it is ignored. With 01/03/2024 08:30 as first and 12/03/2024 10:00 as last, the line
    // reads "01/03/2024 08:30 - 12/03/2024 10:00"; when both are the same moment, as with a single
    // entry, it is written once.
    if (date) {
        const QString span = premiereDate && *premiereDate != *date
                                 ? recapWhen(*premiereDate) + QStringLiteral(" - ") + recapWhen(*date)
                                 : recapWhen(*date);
        auto *line = label(span, Style::Tone::Secondary, 11);
        line->setObjectName(QStringLiteral("summaryRowDate"));
        column->addWidget(line);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconBadge(glyph, colour, desktop ? 34 : 30));
    // The stretch of 1 gives the label all the spare width, which pushes the value to the right
    // edge so that the values of stacked rows line up.
    row->addWidget(label(labelText, Style::Tone::Text, desktop ? 15 : 14), 1);
    auto *v = label(value, toneOf(colour), desktop ? 16 : 15, Style::Weight::Bold);
    v->setObjectName(QStringLiteral("summaryRowValue"));
    row->addWidget(v);
    column->addLayout(row);
    return holder;
}

QWidget *buildStatusChip(ColorRole colour, const QString &glyph, bool desktop, const QString &text)
{
    // Glyph and text are joined into one string, so the chip is a single badge with one font and
    // one colour rather than a small layout.
    auto *chip = new TintBadge(glyph + QStringLiteral(" ") + text, colour);
    chip->setPaleAlpha(0.1);
    chip->setOutline(1);
    chip->setRadius(desktop ? 14 : 12);
    chip->setContentsMargins(10, 4, 10, 4);
    Style::setFont(chip, desktop ? 13 : 12, Style::Weight::Medium);
    chip->setObjectName(QStringLiteral("statusChip"));
    return chip;
}

// Writes a service quantity so that it always shows a decimal part: 3 becomes "3.0" and 2.5 stays
// "2.5". Goods use formatRecapQty instead, where 12 stays "12".
QString serviceQty(double v)
{
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 gives "0.3". From 1e15
    // upwards this format switches to an exponent, and the test below leaves such a text alone
    // because "1e+15.0" would not be a number.
    QString text = QString::number(v, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

namespace product_recap_view {

// Returns a layout without a parent, which the caller must add to its own. The badge at the end is
// there only for an expired or soon expiring product; the title's stretch keeps it at the right
// edge.
QHBoxLayout *recapHeader(bool desktop, const ExpiryStatus &expiry)
{
    const bool expired = expiry.expired();
    auto *header = new QHBoxLayout;
    header->addWidget(iconBadge(QStringLiteral("▥"), kRecapBrand, desktop ? 38 : 34));
    header->addWidget(label(QStringLiteral("Récapitulatif du stock"), Style::Tone::Text, desktop ? 19 : 17, Style::Weight::Bold), 1);
    if (!expired && !expiry.expiringSoon())
        return header;
    // An expired product shows the word, while one that expires soon shows the days left, for
    // example "⚠ 12j". The fallback of 0 only serves when no day count was set.
    auto *badge = new TintBadge(QStringLiteral("⚠ ") + (expired ? QStringLiteral("Expiré") : QStringLiteral("%1j").arg(expiry.daysLeft.value_or(0))),
                                expired ? AppTheme::hue(Hue::Red, 600) : AppTheme::hue(Hue::Orange, 800), TintBadge::Ground::Full);
    badge->setRadius(10);
    badge->setContentsMargins(9, 3, 9, 3);
    Style::setFont(badge, 0, Style::Weight::Bold);
    badge->setObjectName(QStringLiteral("recapExpiryBadge"));
    header->addWidget(badge);
    return header;
}

// The chips of what needs acting on; nothing when all is well.
QHBoxLayout *statusChips(bool desktop, bool outOfStock, bool threshold, const ExpiryStatus &expiry)
{
    const bool expired = expiry.expired();
    const bool soon = expiry.expiringSoon();
    // A null result, rather than an empty layout, lets the caller leave the row out altogether; an
    // empty one would still take part in the card's column and its spacing. Callers must therefore
    // test the pointer.
    if (!outOfStock && !threshold && !expired && !soon)
        return nullptr;
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    if (outOfStock)
        chips->addWidget(buildStatusChip(kRecapRed, QStringLiteral("⊘"), desktop, QStringLiteral("Rupture de stock")));
    // The caller passes `threshold` as false when the stock is out, so this chip and the one above
    // do not appear together. An expiry chip can stand beside either of them.
    if (threshold)
        chips->addWidget(buildStatusChip(kRecapBrand, QStringLiteral("↘"), desktop, QStringLiteral("Seuil de commande atteint")));
    if (expired)
        chips->addWidget(buildStatusChip(kRecapRed, QStringLiteral("⚠"), desktop, QStringLiteral("Produit expiré")));
    else if (soon)
        chips->addWidget(buildStatusChip(kRecapOrange, QStringLiteral("◷"), desktop, QStringLiteral("Expire bientôt")));
    // The trailing stretch takes the spare width, which keeps the chips at their natural size on
    // the left.
    chips->addStretch(1);
    return chips;
}

// The stock now, in figures, in words and as its formula.
QFrame *currentStockPanel(const StockDetails &d, bool desktop)
{
    // A negative stock counts as out of stock too. buildStockSummaryContent makes the same test
    // for the chips, and the two must stay alike or the icon here would contradict the "Rupture de
    // stock" chip.
    const bool outOfStock = d.stockActuel <= 0;
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("currentStockPanel"));
    Style::setSurface(panel, Style::Surface::Tinted);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(14, 12, 14, 12);
    auto *stockRow = new QHBoxLayout;
    stockRow->addWidget(label(outOfStock ? QStringLiteral("⚠") : QStringLiteral("✔"), toneOf(outOfStock ? kRecapOrange : kRecapGreen), 24));
    auto *big = label(formatRecapQty(d.stockActuel), Style::Tone::Text, desktop ? 34 : 30, Style::Weight::Bold);
    big->setObjectName(QStringLiteral("stockActuel"));
    stockRow->addWidget(big);
    stockRow->addWidget(label(QStringLiteral("unités"), Style::Tone::Secondary, 15), 0, Qt::AlignBottom);
    stockRow->addStretch(1);
    panelLayout->addLayout(stockRow);
    // The sentence was composed beforehand and travels inside the details, whereas the formula
    // below is built here from the separate figures. A change to how one counts a movement has to
    // be carried over to the other.
    auto *resume = label(d.resumeStock, Style::Tone::Text, 13);
    resume->setObjectName(QStringLiteral("resumeStock"));
    resume->setWordWrap(true);
    panelLayout->addWidget(resume);
    // The formula starts from `stockBase`, and the flag tells whether that base is an inventory or
    // the stock at creation. It takes the period's entries and exits, not the all-time totals,
    // because movements before a reference inventory are already contained in its count.
    auto *formule = label(buildStockRecapFormule(d.stockBaseIsInventaire, d.quantitesEntreesPeriode, d.quantitesSortiesPeriode,
                                                 d.quantitesVendues, d.stockActuel, d.stockBase),
                          Style::Tone::Accent, 13, Style::Weight::Bold);
    // Working on a copy of the label's own font changes the family alone and keeps the rest of
    // what was set. The style hint makes Qt pick another fixed-width font where no family called
    // "monospace" is installed.
    QFont mono = formule->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    formule->setFont(mono);
    formule->setObjectName(QStringLiteral("recapFormule"));
    formule->setWordWrap(true);
    panelLayout->addWidget(formule);
    return panel;
}

// The rows of "Voir le détail": the base, what came in and went out, the
// expiry date and the batches' split.
QWidget *detailRows(const StockDetails &d, const AllProduct &product, const ExpiryStatus &expiry, bool desktop)
{
    const bool expired = expiry.expired();
    const bool soon = expiry.expiringSoon();
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("recapDetails"));
    auto *rows = new QVBoxLayout(details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // The base row is shown even when it is 0, since the other figures are counted from it; the
    // movement rows below appear only above 0. Only an inventory passes a date, so the creation
    // row has no date line.
    if (d.stockBaseIsInventaire)
        rows->addWidget(buildSummaryRow(QStringLiteral("▦"), kRecapBrand, desktop, QStringLiteral("Inventaire de référence"),
                                        formatRecapQty(d.stockBase), d.dateInventaire));
    else
        rows->addWidget(buildSummaryRow(QStringLiteral("✚"), kRecapBrand, desktop, QStringLiteral("Stock à la création"),
                                        formatRecapQty(d.stockBase)));
    // The last entry goes before the first in the arguments, because buildSummaryRow takes the end
    // of the span first and its start as an optional extra. Swapping them would print the span
    // backwards. The sales row follows the same order.
    if (d.quantitesEntreesPeriode > 0)
        rows->addWidget(buildSummaryRow(QStringLiteral("↓"), kRecapGreen, desktop, QStringLiteral("Entrées"),
                                        formatRecapQty(d.quantitesEntreesPeriode), d.derniereEntree, d.premiereEntree));
    if (d.quantitesSortiesPeriode > 0)
        rows->addWidget(buildSummaryRow(QStringLiteral("↑"), kRecapOrange, desktop, QStringLiteral("Sorties / ajustements"),
                                        formatRecapQty(d.quantitesSortiesPeriode)));
    if (d.quantitesVendues > 0)
        rows->addWidget(buildSummaryRow(QStringLiteral("◈"), kRecapRed, desktop, QStringLiteral("Ventes"),
                                        formatRecapQty(d.quantitesVendues), d.derniereVente, d.premiereVente));
    // A missing expiry and one made only of spaces both leave the row out. A text that cannot be
    // read as a date is still shown, as it was typed, because formatExpirationDate hands it back
    // unchanged.
    const QString expiryText = product.expiration.value_or(QString());
    if (!expiryText.trimmed().isEmpty())
        rows->addWidget(buildSummaryRow(QStringLiteral("◷"), expired ? kRecapRed : (soon ? kRecapOrange : kRecapTeal), desktop,
                                        QStringLiteral("Date d'expiration"), formatExpirationDate(expiryText)));
    // Both quantities start at 0 and are filled only when the split between batches was asked for,
    // so the heading stays hidden without a split. With 8 units left, 3 of them expired, two rows
    // follow: 5 under "Non expirés" and 3 under "Expirés". A side at 0 gets no row.
    if (d.quantiteExpiree > 0 || d.quantiteNonExpiree > 0) {
        auto *heading = label(QStringLiteral("Péremption (lots)"), Style::Tone::Secondary, 12, Style::Weight::Bold);
        heading->setContentsMargins(0, 6, 0, 0);
        heading->setObjectName(QStringLiteral("batchesHeading"));
        rows->addWidget(heading);
        if (d.quantiteNonExpiree > 0)
            rows->addWidget(buildSummaryRow(QStringLiteral("✔"), kRecapGreen, desktop, QStringLiteral("Non expirés"),
                                            formatRecapQty(d.quantiteNonExpiree)));
        if (d.quantiteExpiree > 0)
            rows->addWidget(buildSummaryRow(QStringLiteral("⚠"), kRecapRed, desktop, QStringLiteral("Expirés"),
                                            formatRecapQty(d.quantiteExpiree)));
    }
    return details;
}

QString thresholdText(const std::shared_ptr<StockAlert> &alert)
{
    // A missing alert and an alert without a minimum both read as 0 here, which is why the tests
    // below check the pointer again to tell them apart.
    const qint64 minStock = alert ? alert->minStock.value_or(0) : 0;
    // A minimum of 5 gives "5". A minimum of 0 or unset gives "0 (désactivé)" when `alertEnabled`
    // tests true. What remains, namely no alert, 0 without that flag, or a negative minimum, falls
    // through to "Non défini".
    if (alert && minStock >= 1)
        return QString::number(minStock);
    if (alert && minStock == 0 && alert->alertEnabled)
        return QStringLiteral("0 (désactivé)");
    return QStringLiteral("Non défini");
}

} // namespace product_recap_view

// Builds the whole card of a good from figures computed beforehand; only the expiry is worked out
// here. The header, the chips, the details and the card's tint share that one ExpiryStatus, so
// they cannot disagree about the product's state.
QWidget *Product::buildStockSummaryContent(const StockDetails &d, const std::shared_ptr<StockAlert> &alert,
                                           const AllProduct &product)
{
    using namespace product_recap_view;
    const bool desktop = isDesktop();
    const ExpiryStatus expiry = checkExpiration(product);
    const bool outOfStock = d.stockActuel <= 0;
    const qint64 minStock = alert ? alert->minStock.value_or(0) : 0;
    // Reaching the threshold includes equality: with a minimum of 5, a stock of 5 or 2 sets it and
    // 6 does not. A stock of 0 or less is left to the out-of-stock chip, and a minimum below 1
    // means that there is no threshold to reach.
    const bool threshold = !outOfStock && alert && minStock >= 1 && d.stockActuel <= double(minStock);

    // The card tinted by the state of the expiry, plain otherwise.
    QFrame *cardFrame = card(QStringLiteral("stockRecapCard"));
    if (expiry.expired() || expiry.expiringSoon())
        Style::setSurface(cardFrame, expiry.expired() ? Style::Surface::Expense : Style::Surface::Warning);
    auto *column = new QVBoxLayout(cardFrame);
    const int pad = desktop ? 22 : 16;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(12);
    column->addLayout(recapHeader(desktop, expiry));
    // statusChips returns null when there is nothing to report, so the layout is added only when
    // it exists.
    if (QHBoxLayout *chips = statusChips(desktop, outOfStock, threshold, expiry))
        column->addLayout(chips);
    column->addWidget(currentStockPanel(d, desktop));
    // This call appends the toggle and, when open, the detail panel directly to the column, so its
    // place here fixes where they appear: between the current stock and the threshold row.
    addRecapDetails(column, d, product, expiry);
    column->addWidget(buildThresholdRow(alert, product));
    return cardFrame;
}

// "Voir le détail": its rows, the batches' split and the chart.
void Product::addRecapDetails(QVBoxLayout *column, const StockDetails &d, const AllProduct &product,
                              const ExpiryStatus &expiry)
{
    auto *toggle = new QPushButton((m_detailsOpen ? QStringLiteral("▾  ") : QStringLiteral("▸  ")) + QStringLiteral("Voir le détail"));
    toggle->setObjectName(QStringLiteral("recapDetailsToggle"));
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    Style::setButton(toggle, Style::Button::Text);
    Style::setFont(toggle, 14, Style::Weight::Bold);
    column->addWidget(toggle);
    // The open flag belongs to this widget and the expanded flag to the state. When the state is
    // not expanded the panel is forced shut, so past this point an open panel implies an expanded
    // state. This has to come before the block below, which builds the rows.
    if (!m_state->recapDetailsExpanded())
        m_detailsOpen = false;
    if (m_detailsOpen) {
        QWidget *details = product_recap_view::detailRows(d, product, expiry, isDesktop());
        // The chart goes into the layout of the detail widget, not into the card's column, so it
        // appears and disappears with the rows.
        if (m_state->recapDetailsExpanded())
            details->layout()->addWidget(buildStockEvolutionChart(d));
        column->addWidget(details);
    }
    // Only `this` is captured: `d`, `product` and `expiry` are references owned by the caller and
    // may be gone by the time of the click. The rebuild fetches the figures again.
    connect(toggle, &QPushButton::clicked, this, [this] {
        // The flag is flipped before anything rebuilds, since the rebuild reads it to decide
        // whether to show the rows.
        m_detailsOpen = !m_detailsOpen;
        if (m_detailsOpen && !m_state->recapDetailsExpanded()) {
            m_state->expandRecapDetails(); // rebuilds
            // Expanding the state has already led to a rebuild, so going on to build() would
            // construct the tab a second time for one click.
            return;
        }
        if (m_detailsOpen)
            m_state->expandRecapDetails();
        // Reached when closing, and when opening again while the state is still expanded. Closing
        // does not reset the state's flag; it only redraws without the rows.
        build();
    });
}

// The low-stock threshold, changed by a click.
QWidget *Product::buildThresholdRow(const std::shared_ptr<StockAlert> &alert, const AllProduct &product)
{
    // The row is itself a button with a layout inside, so the whole strip reacts to the click and
    // not just the value.
    auto *thresholdRow = new QPushButton;
    thresholdRow->setObjectName(QStringLiteral("thresholdRow"));
    thresholdRow->setCursor(Qt::PointingHandCursor);
    Style::setSurface(thresholdRow, Style::Surface::Subtle);
    auto *thresholdLayout = new QHBoxLayout(thresholdRow);
    thresholdLayout->setContentsMargins(12, 8, 12, 8);
    thresholdLayout->addWidget(iconBadge(QStringLiteral("⚑"), kRecapOrange, 30));
    thresholdLayout->addWidget(label(QStringLiteral("Seuil d'alerte stock bas"), Style::Tone::Text, 14), 1);
    auto *thresholdValue = label(product_recap_view::thresholdText(alert), Style::Tone::Text, 14, Style::Weight::Bold);
    thresholdValue->setObjectName(QStringLiteral("thresholdValue"));
    thresholdLayout->addWidget(thresholdValue);
    // A QPushButton takes its size hint from its own text and icon, both empty here, and not from
    // the layout placed in it. Without a minimum height the row could be squeezed below its icon
    // and labels.
    thresholdRow->setMinimumHeight(50);
    // The id is copied out because `product` is a reference that may not outlive this call, while
    // the click comes later. The shared pointer is captured by value for the same reason and keeps
    // the alert alive with the connection. The dialog can receive a null alert and an empty id.
    const QString pid = product.pid.value_or(QString());
    connect(thresholdRow, &QPushButton::clicked, this, [this, alert, pid] { showStockAlertDialog(alert, pid); });
    return thresholdRow;
}

QWidget *Product::buildStockEvolutionChart(const StockDetails &details)
{
    const bool desktop = isDesktop();
    // The state must hold a product when this runs, since the pointer is dereferenced without a
    // test. The details come from the caller, so the curve is drawn from the same figures as the
    // rows above it.
    const QList<StockChartPoint> points = generateStockChartData(*m_state->product(), details);
    // first() and last() below need at least one point. The caller adds the result to a layout
    // without testing it, so an empty widget is returned rather than null.
    if (points.isEmpty())
        return new QWidget;
    QFrame *block = card(QStringLiteral("stockEvolutionChart"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 8);
    const double first = points.first().stock, last = points.last().stock;
    // An unchanged stock counts as up: 10 to 10 is drawn in green. A move from 20 to 30 gives
    // "+50.0%" in green, and one from 20 to 5 gives "-75.0%" in red. The theoretical stock plays
    // no part in this figure.
    const bool up = last - first >= 0;
    auto *header = new QHBoxLayout;
    header->addWidget(iconBadge(QStringLiteral("∿"), kRecapBrand, 32));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("Stock overview"), Style::Tone::Text, 15, Style::Weight::Bold));
    auto *evolution = label(evolutionText(first, last) + QStringLiteral(" sur la période"), toneOf(up ? kRecapGreen : kRecapRed), 13,
                            Style::Weight::Medium);
    evolution->setObjectName(QStringLiteral("stockEvolutionText"));
    titles->addWidget(evolution);
    header->addLayout(titles, 1);
    column->addLayout(header);
    QStringList days;
    LineChartSeries stock, theory;
    // The three lists grow together, one entry per point, so a given index is the same day in the
    // labels and in both lines.
    for (const StockChartPoint &p : points) {
        days << p.date;
        stock.values << p.stock;
        theory.values << p.stockTheorique;
    }
    // The two lines in colours of their own, the theory one made to read on
    // the chart's surface.
    stock.color = AppTheme::hue(Hue::Pink);
    stock.width = 3;
    stock.markerSize = desktop ? 6 : 5;
    stock.tooltipSuffix = QStringLiteral("unités");
    theory.color = AppTheme::readableOn(AppTheme::hue(Hue::Indigo, 900), AppTheme::color(ColorRole::Surface), 3.0);
    // A thinner dashed line without markers keeps the theoretical stock distinct from the real one
    // even where the two overlap or the colours are hard to tell apart.
    theory.width = 2.5;
    theory.dashed = true;
    theory.markers = false;
    auto *chart = new LineChart(days, {stock, theory}, desktop ? 280 : 240, AppTheme::primaryColor());
    chart->setObjectName(QStringLiteral("stockChart"));
    column->addWidget(chart);
    // Callers receive what withEntrance returns, which is the widget to place in the layout;
    // `block` is handed over to it.
    return LineChart::withEntrance(block);
}

// Takes its totals from the state and places the sales chart above them. Unlike the card of a
// good, it has no toggle: the chart is built each time the card is.
QWidget *Product::buildServiceSalesSummary()
{
    const bool desktop = isDesktop();
    const ServiceSales s = m_state->getServiceSalesDetails();
    auto *cardFrame = new QFrame;
    cardFrame->setObjectName(QStringLiteral("serviceRecapCard"));
    Style::setSurface(cardFrame, Style::Surface::Tinted);
    auto *column = new QVBoxLayout(cardFrame);
    const int pad = desktop ? 22 : 16;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->addWidget(brandBadge(QStringLiteral("▥"), 36, 18, 10));
    header->addWidget(label(QStringLiteral("Récapitulatif des ventes"), Style::Tone::Text, desktop ? 19 : 17, Style::Weight::Bold), 1);
    column->addLayout(header);
    column->addWidget(buildServiceSalesChart());

    QFrame *total = card(QStringLiteral("serviceTotalBox"));
    auto *totalRow = new QHBoxLayout(total);
    totalRow->setContentsMargins(14, 10, 14, 10);
    totalRow->addWidget(label(QStringLiteral("◈  Total des ventes"), Style::Tone::Text, 15, Style::Weight::Medium), 1);
    auto *totalValue = new QLabel(serviceQty(s.totalVentes));
    Style::setBrandGradient(totalValue, 10);
    totalValue->setContentsMargins(12, 4, 12, 4);
    Style::setFont(totalValue, 16, Style::Weight::Bold);
    totalValue->setObjectName(QStringLiteral("serviceTotal"));
    totalRow->addWidget(totalValue);
    column->addWidget(total);
    // money() yields a formatter, which is then applied to the amount; quantities go through
    // serviceQty instead, so the two kinds of figure are not written alike.
    column->addWidget(buildSummaryRow(QStringLiteral("₣"), kRecapBrand, desktop, QStringLiteral("Montant total"), m_state->money()(s.montantTotal)));
    column->addWidget(buildSummaryRow(QStringLiteral("◉"), kRecapBrand, desktop, QStringLiteral("Ventes aujourd'hui"), serviceQty(s.ventesAujourdhui)));
    column->addWidget(buildSummaryRow(QStringLiteral("▦"), kRecapBrand, desktop, QStringLiteral("Ventes ce mois"), serviceQty(s.ventesCeMois)));
    // The same moment is used twice: the bold value gives the day and the line above it adds the
    // time, for example "05/02/2024" under "05/02/2024 14:10". A service without sales has neither
    // this row nor the next one.
    if (s.premiereVente)
        column->addWidget(buildSummaryRow(QStringLiteral("✓"), kRecapPurple, desktop, QStringLiteral("Première vente"),
                                          s.premiereVente->toString(QStringLiteral("dd/MM/yyyy")), s.premiereVente));
    if (s.derniereVente)
        column->addWidget(buildSummaryRow(QStringLiteral("◷"), kRecapTeal, desktop, QStringLiteral("Dernière vente"),
                                          s.derniereVente->toString(QStringLiteral("dd/MM/yyyy")), s.derniereVente));
    return cardFrame;
}

QWidget *Product::buildServiceSalesChart()
{
    const bool desktop = isDesktop();
    const QColor primary = AppTheme::color(ColorRole::Accent);
    // The points are computed for the current point of sale, read from the state at each build, so
    // the curve follows that choice only once the card is rebuilt.
    const QList<ServiceChartPoint> points = generateServiceSalesChartData(*m_state->product(), m_state->currentPointDeVenteId());
    QFrame *block = card(QStringLiteral("serviceSalesChart"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 8);
    // With no points both ends count as 0, so the card is still drawn with an empty chart. The
    // stock chart differs here, as it gives way to a blank widget.
    const double first = points.isEmpty() ? 0 : points.first().ventes;
    const double last = points.isEmpty() ? 0 : points.last().ventes;
    auto *header = new QHBoxLayout;
    header->addWidget(brandBadge(QStringLiteral("∿"), 32, 15, 8));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("Évolution des ventes"), Style::Tone::Text, 15, Style::Weight::Bold));
    // A steady or rising figure takes the brand colour and a falling one red. Only the two end
    // days are compared: 4 sales on the first day and 6 on the last give "+50.0%", whatever
    // happened in between.
    auto *evolution = label(evolutionText(first, last) + QStringLiteral(" sur la période"),
                            toneOf(last - first >= 0 ? kRecapBrand : kRecapRed), 13, Style::Weight::Medium);
    evolution->setObjectName(QStringLiteral("serviceEvolutionText"));
    titles->addWidget(evolution);
    header->addLayout(titles, 1);
    column->addLayout(header);
    QStringList days;
    LineChartSeries sales;
    for (const ServiceChartPoint &p : points) {
        days << p.date;
        sales.values << p.ventes;
    }
    // The line and the chart itself share the Accent colour, as there is a single series and
    // nothing to tell it apart from.
    sales.color = primary;
    sales.width = 3;
    sales.markerSize = desktop ? 6 : 5;
    sales.markerBorder = true;
    sales.tooltipSuffix = QStringLiteral("ventes");
    auto *chart = new LineChart(days, {sales}, desktop ? 280 : 240, primary);
    chart->setObjectName(QStringLiteral("serviceChart"));
    column->addWidget(chart);
    return LineChart::withEntrance(block);
}
