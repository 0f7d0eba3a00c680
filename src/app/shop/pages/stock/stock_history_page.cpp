/*
 * Shows stock movements as a list that can be searched, filtered and narrowed to one product.
 * StockHistoryData holds the articles and movements with precomputed times, types and article
 * positions, and its filter returns movement positions rather than copies. The page keeps these in
 * m_filtered and refresh passes them to the model, whose roles the delegate paints. A user action
 * changes the query, filters or selection, then applyFilters and refresh run in that order. New
 * movements need both steps again, since older positions no longer fit.
 */
#include "shop/pages/stock/stock_history_page.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/modal_layer.h"
#include "ui/platform_adaptive.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using LocationWidgets::TextLook;

// Fixed height in pixels, shared by the delegate's size hint and by firstScreenRows. The lines
// drawn in paint have to fit into it, because rows do not grow with their content.
constexpr int kHistoryRowHeight = 96;
// A row takes the base time plus one step per position to fade in: 300 ms for row 0, 500 ms for
// row 4. The rows thus settle from top to bottom.
constexpr int kHistoryEntranceBaseMs = 300;
constexpr int kHistoryEntranceStepMs = 50;

// Wording and look of one article kind. quantityLabel goes to the selected product's box,
// shortLabel to the suggestions and stockLabel to the before/after line of a movement.
struct HistoryKind {
    QString label;
    QString icon;
    QColor colour;
    QString quantityLabel;
    QString shortLabel;
    QString stockLabel;
};

// Expects a kind from normalizeTpd. Any other text gets the product look, and its label becomes
// "Produit" instead of the text passed in.
HistoryKind historyKind(const QString &normalized)
{
    if (normalized == QStringLiteral("Service"))
        return {normalized, QStringLiteral("🛎"), AppTheme::hue(Hue::Purple, 700), QStringLiteral("Unités vendues"),
                QStringLiteral("vendues"), QStringLiteral("Unités vendues")};
    if (normalized == QStringLiteral("Consommable"))
        return {normalized, QStringLiteral("⚗"), AppTheme::hue(Hue::Teal, 700), QStringLiteral("Stock consommable"),
                QStringLiteral("en stock"), QStringLiteral("Stock consommable")};
    return {QStringLiteral("Produit"), QStringLiteral("▦"), AppTheme::primaryColor(), QStringLiteral("Stock actuel"),
            QStringLiteral("en stock"), QStringLiteral("Stock")};
}

// The pale background for a kind. The colour is translucent, so code that needs contrast first
// blends it over the surface it is painted on.
QColor historyKindTint(const QString &normalized)
{
    QColor c = normalized == QStringLiteral("Service")       ? AppTheme::hue(Hue::Purple)
               : normalized == QStringLiteral("Consommable") ? AppTheme::hue(Hue::Teal)
                                                             : AppTheme::primaryColor();
    c.setAlphaF(0.12);
    return c;
}

// Both returns share an icon, as do both cancellations; the colour and the label tell them apart.
// The switch has no default so that a compiler can report a missing type.
QString historyTypeIcon(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE: return QStringLiteral("🛒");
    case StockMovementType::ACHAT: return QStringLiteral("⊕");
    case StockMovementType::INVENTAIRE: return QStringLiteral("▦");
    case StockMovementType::AJUSTEMENT: return QStringLiteral("☰");
    case StockMovementType::RETOUR_CLIENT:
    case StockMovementType::RETOUR_FOURNISSEUR: return QStringLiteral("↶");
    case StockMovementType::ANNULATION_VENTE:
    case StockMovementType::ANNULATION_ACHAT: return QStringLiteral("⊘");
    case StockMovementType::TRANSFERT_INTERNE: return QStringLiteral("⇄");
    }
    return QStringLiteral("☰");
}

// Greens mark movements that bring stock in (purchase, customer return, cancelled sale) and reds
// those that take it out (sale, supplier return, cancelled purchase). Within each family the shade
// gets lighter from the plain movement to the return to the cancellation.
QColor historyTypeColour(StockMovementType type)
{
    switch (type) {
    case StockMovementType::VENTE: return AppTheme::hue(Hue::Red, 600);
    case StockMovementType::ACHAT: return AppTheme::hue(Hue::Green, 600);
    case StockMovementType::INVENTAIRE: return AppTheme::primaryColor();
    case StockMovementType::AJUSTEMENT: return AppTheme::hue(Hue::Orange, 600);
    case StockMovementType::RETOUR_CLIENT: return AppTheme::hue(Hue::Green, 400);
    case StockMovementType::RETOUR_FOURNISSEUR: return AppTheme::hue(Hue::Red, 400);
    case StockMovementType::ANNULATION_VENTE: return AppTheme::hue(Hue::Green, 300);
    case StockMovementType::ANNULATION_ACHAT: return AppTheme::hue(Hue::Red, 300);
    case StockMovementType::TRANSFERT_INTERNE: return AppTheme::hue(Hue::Purple, 600);
    }
    return AppTheme::hue(Hue::Orange, 600);
}

// The order of the type chips in the filter dialog. The list is written by hand, so a type added
// to the enum has to be added here before users can filter by it.
const QList<StockMovementType> &historyTypes()
{
    static const QList<StockMovementType> types = {
        StockMovementType::VENTE,         StockMovementType::ACHAT,           StockMovementType::INVENTAIRE,
        StockMovementType::AJUSTEMENT,    StockMovementType::RETOUR_CLIENT,   StockMovementType::RETOUR_FOURNISSEUR,
        StockMovementType::ANNULATION_VENTE, StockMovementType::ANNULATION_ACHAT, StockMovementType::TRANSFERT_INTERNE};
    return types;
}

// Start of the day in local time, in microseconds, the unit of the movement times it is compared
// with in filter.
qint64 historyMidnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch() * 1000;
}

QLabel *historyLabel(const QString &text, const LocationWidgets::TextLook &look, QWidget *parent)
{
    return LocationWidgets::text(text, look, parent);
}

// A chip of the filter bar: its text on its colour and a delete cross.
QWidget *historyFilterChip(const QString &text, const QColor &colour, const QString &objectName, QWidget *parent,
                           std::function<void()> onDelete)
{
    auto *chip = new QFrame(parent);
    chip->setObjectName(objectName);
    Style::setTint(chip, colour, 0.15, 14);
    auto *h = new QHBoxLayout(chip);
    h->setContentsMargins(10, 2, 4, 2);
    auto *label = new QLabel(text, chip);
    Style::setTint(label, colour, 0);
    Style::setFont(label, 0, Style::Weight::Medium);
    label->setObjectName(objectName + QStringLiteral("Text"));
    h->addWidget(label);
    auto *cross = new QToolButton(chip);
    cross->setObjectName(objectName + QStringLiteral("Delete"));
    cross->setText(QStringLiteral("✕"));
    cross->setAutoRaise(true);
    // Using the chip as context drops the callback together with the chip. The callback changes a
    // filter, which rebuilds the bar and discards this very chip while its click is still being
    // handled, so rebuildFilterBar removes chips with deleteLater.
    QObject::connect(cross, &QToolButton::clicked, chip, std::move(onDelete));
    h->addWidget(cross);
    return chip;
}

// Paints a whole row by hand, so a long history needs no widget per movement. Its text and colours
// come from the model's roles, and the entrance timing comes from the page.
class HistoryRowDelegate : public QStyledItemDelegate
{
public:
    HistoryRowDelegate(StockHistoryPage *page, QObject *parent) : QStyledItemDelegate(parent), m_page(page) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Must stay the same for each row, as the list is set to uniform item sizes and the page
        // derives its first screen from this height.
        return QSize(option.rect.width(), kHistoryRowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Opacity, font and pen are changed below, and the view paints further rows with the same
        // painter. Without this save and the restore at the end, one row's fade would carry over
        // to the next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The total is 0 for rows beyond the first screen, which are drawn finished at once. For
        // row 2 the total is 300 + 2 × 50 = 400 ms, so after 200 ms t is 0.5: half opaque and 10
        // pixels below its final place.
        const int total = StockHistoryPage::rowEntranceMs(index.row(), m_page->firstScreenRows());
        double t = 1.0;
        if (total > 0)
            t = std::clamp(double(m_page->entranceElapsedMs()) / total, 0.0, 1.0);
        painter->setOpacity(t);
        QRectF r = QRectF(option.rect).adjusted(2, 4, -2, -4).translated(0, (1.0 - t) * 20);
        QPainterPath card;
        card.addRoundedRect(r, 12, 12);
        const QColor surface = AppTheme::color(ColorRole::Surface);
        painter->fillPath(card, surface);
        painter->setPen(AppTheme::color(ColorRole::Divider));
        painter->drawPath(card);

        const QColor colour = index.data(StockHistoryModel::ColourRole).value<QColor>();
        QColor tint = colour;
        tint.setAlphaF(0.12);
        const QRectF square(r.left() + 12, r.top() + (r.height() - 56) / 2, 56, 56);
        QPainterPath sq;
        sq.addRoundedRect(square, 12, 12);
        painter->fillPath(sq, tint);
        // The tint is translucent, so the icon's contrast is judged against the tint blended over
        // the card, which is what the eye sees behind it.
        painter->setPen(AppTheme::readableOn(colour, AppTheme::over(tint, surface)));
        QFont iconFont = option.font;
        iconFont.setPointSizeF(iconFont.pointSizeF() * 1.6);
        painter->setFont(iconFont);
        painter->drawText(square, Qt::AlignCenter, index.data(StockHistoryModel::IconRole).toString());

        const double left = square.right() + 12;
        const double right = r.right() - 12;
        QFont bold = option.font;
        bold.setBold(true);
        // `y` is the top of the next text line and moves down as lines are drawn. Optional lines
        // advance it only when present, so the ones below close up.
        double y = r.top() + 8;
        const double line = QFontMetricsF(option.font).height() + 1;

        // Change badge at the end of the first line.
        const bool increase = index.data(StockHistoryModel::IncreaseRole).toBool();
        const QString delta = index.data(StockHistoryModel::DeltaRole).toString();
        painter->setFont(bold);
        // Measured in the bold font the badge is drawn with; measuring in the normal font would
        // make it too narrow. The centred text gets 8 pixels on either side.
        const double badgeWidth = QFontMetricsF(bold).horizontalAdvance(delta) + 16;
        const QRectF badge(right - badgeWidth, y, badgeWidth, line + 2);
        QPainterPath bp;
        bp.addRoundedRect(badge, 8, 8);
        painter->fillPath(bp, AppTheme::color(increase ? ColorRole::IncomeSurface : ColorRole::ExpenseSurface));
        painter->setPen(AppTheme::color(increase ? ColorRole::Income : ColorRole::Expense));
        painter->drawText(badge, Qt::AlignCenter, delta);

        painter->setPen(AppTheme::color(ColorRole::Text));
        // The label's width ends 8 pixels before the badge, which is why the badge is measured and
        // placed first.
        painter->drawText(QRectF(left, y, badge.left() - left - 8, line), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(StockHistoryModel::LabelRole).toString());
        y += line + 2;
        painter->setFont(option.font);
        const QString article = index.data(StockHistoryModel::ArticleRole).toString();
        // The model returns no article name when one product is selected or the article is
        // unknown; the row then skips this line together with its kind tag.
        if (!article.isEmpty()) {
            const QString kind = index.data(StockHistoryModel::KindRole).toString();
            const HistoryKind k = historyKind(kind);
            const double kindWidth = QFontMetricsF(option.font).horizontalAdvance(kind) + 10;
            QPainterPath kp;
            const QRectF kindRect(left, y, kindWidth, line);
            kp.addRoundedRect(kindRect, 6, 6);
            painter->fillPath(kp, historyKindTint(kind));
            painter->setPen(AppTheme::readableOn(k.colour, AppTheme::over(historyKindTint(kind), surface)));
            painter->drawText(kindRect, Qt::AlignCenter, kind);
            painter->setPen(AppTheme::color(ColorRole::Text));
            const QRectF nameRect(kindRect.right() + 6, y, right - kindRect.right() - 6, line);
            // The name gets what the kind tag leaves of the line and is cut with an ellipsis when
            // it is longer.
            painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetricsF(option.font).elidedText(article, Qt::ElideRight, nameRect.width()));
            y += line;
        }
        painter->setPen(AppTheme::color(ColorRole::SecondaryText));
        QString stockLine = index.data(StockHistoryModel::StockLineRole).toString();
        const QString reason = index.data(StockHistoryModel::ReasonRole).toString();
        painter->drawText(QRectF(left, y, right - left, line), Qt::AlignLeft | Qt::AlignVCenter, stockLine);
        y += line;
        if (!reason.isEmpty()) {
            painter->setPen(AppTheme::color(ColorRole::HintText));
            painter->drawText(QRectF(left, y, right - left, line), Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetricsF(option.font).elidedText(reason, Qt::ElideRight, right - left));
        }
        painter->setPen(AppTheme::color(ColorRole::HintText));
        // Placed from the bottom of the card rather than from `y`, so the date keeps its position
        // whether or not the article and reason lines are there.
        painter->drawText(QRectF(left, r.bottom() - line - 6, right - left, line), Qt::AlignRight | Qt::AlignVCenter,
                          index.data(StockHistoryModel::DateRole).toString());
        painter->restore();
    }

private:
    // Not owned. The delegate is a child of the list, which lives inside the page, so the page
    // outlasts it.
    StockHistoryPage *m_page;
};

} // namespace

// ---- StockHistoryData ---------------------------------------------------------

QString StockHistoryData::normalizeTpd(const AllProduct *product)
{
    // The comparison is exact, including case. A null product, a missing kind or an unknown text
    // all become "Produit", so callers have just three values to handle.
    const QString tpd = product ? product->tpd.value_or(QString()) : QString();
    if (tpd == QStringLiteral("Service") || tpd == QStringLiteral("Consommable"))
        return tpd;
    return QStringLiteral("Produit");
}

// `query` must already be lower case, because only the product's fields are lowered here. The kind
// is searched as stored, not normalized, so an article that has no kind is not found through this
// field by typing "produit".
bool StockHistoryData::matches(const AllProduct &product, const QString &query)
{
    return product.nom.value_or(QString()).toLower().contains(query)
           || product.reference.value_or(QString()).toLower().contains(query)
           || product.upcean.value_or(QString()).toLower().contains(query)
           || product.tpd.value_or(QString()).toLower().contains(query);
}

// Replaces the articles and then runs the movements through setMovements again, because each
// movement remembers its article as a position in this list and the old positions would point to
// other articles.
void StockHistoryData::setProducts(QList<std::shared_ptr<AllProduct>> products)
{
    m_products = std::move(products);
    m_byPid.clear();
    m_kinds.clear();
    m_kinds.reserve(size_t(m_products.size()));
    for (int i = 0; i < m_products.size(); ++i) {
        const QString pid = m_products[i] ? m_products[i]->pid.value_or(QString()) : QString();
        // When several products share an id, the first in the list is the one movements are linked
        // to.
        if (!m_byPid.contains(pid))
            m_byPid.insert(pid, i);
        // Also done for a null entry, so that m_kinds keeps the same positions as m_products.
        m_kinds.push_back(normalizeTpd(m_products[i].get()));
    }
    setMovements(std::move(m_movements));
}

// Fills four lists that run in parallel: entry i of m_at, m_productOf and m_types describes
// movement i. They have to be replaced together. Without `newestFirst` the movements keep the
// order they came in.
void StockHistoryData::setMovements(QList<std::shared_ptr<StockMovement>> movements, bool newestFirst)
{
    const size_t n = size_t(movements.size());
    // Dates are parsed once, before sorting, since the comparison runs many times per element and
    // filter needs the results again later. A null record keeps an empty slot so that positions
    // still match.
    std::vector<std::optional<qint64>> at(n);
    for (size_t i = 0; i < n; ++i)
        if (const auto &m = movements[qsizetype(i)])
            at[i] = StockReading::instant(m->date.value_or(QString()));
    if (newestFirst) {
        // The order of StockService::sortNewestFirst, from the times read above: an
        // unreadable one after every readable one, then by the date as written.
        std::vector<int> order(n);
        // Positions are sorted instead of the records, so that one resulting order can be applied
        // to both the movements and their times.
        for (size_t i = 0; i < n; ++i)
            order[i] = int(i);
        const auto text = [&movements](int i) { return movements[i] ? movements[i]->date.value_or(QString()) : QString(); };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // An unreadable time is given the smallest value, which puts it at the end of a
            // descending sort. Several such entries are equal here and are then ordered by their
            // date text, also descending.
            const qint64 x = at[size_t(a)].value_or(std::numeric_limits<qint64>::min());
            const qint64 y = at[size_t(b)].value_or(std::numeric_limits<qint64>::min());
            return x != y ? x > y : text(a) > text(b);
        });
        QList<std::shared_ptr<StockMovement>> sorted;
        sorted.reserve(movements.size());
        std::vector<std::optional<qint64>> sortedAt(n);
        // Each position occurs once in `order`, so moving the pointers out of the old list is
        // sound. The comparison helper reads that list too and must not be used from here on.
        for (size_t i = 0; i < n; ++i) {
            sorted << std::move(movements[order[i]]);
            sortedAt[i] = at[size_t(order[i])];
        }
        movements = std::move(sorted);
        at = std::move(sortedAt);
    }
    m_movements = std::move(movements);
    m_at = std::move(at);
    // -1 stands for a movement whose article is not known. A null movement keeps this value and
    // the AJUSTEMENT default, as the loop below skips it.
    m_productOf.assign(n, -1);
    m_types.assign(n, StockMovementType::AJUSTEMENT);
    for (size_t i = 0; i < n; ++i) {
        const auto &m = m_movements[qsizetype(i)];
        if (!m)
            continue;
        m_productOf[i] = m_byPid.value(m->productId.value_or(QString()), -1);
        m_types[i] = m->type();
    }
}

const AllProduct *StockHistoryData::productOf(qsizetype movementIndex) const
{
    // Takes a position in the movement list, not a row of the view, and does not check its range.
    // The pointer returned is not owned and is good until setProducts replaces the articles; null
    // means that the article is unknown.
    const int p = m_productOf[size_t(movementIndex)];
    return p >= 0 ? m_products[p].get() : nullptr;
}

// Looks up the id as stored and returns null when it is unknown. The shared pointer lets the page
// keep the product selected even if the list is replaced.
std::shared_ptr<AllProduct> StockHistoryData::productFor(const QString &pid) const
{
    const int p = m_byPid.value(pid, -1);
    return p >= 0 ? m_products[p] : nullptr;
}

// Returns movement positions in ascending order, so the rows keep the order of the movement list.
// `searchApplies` is false while a product is selected: the query then holds that product's name
// and the list has already been limited to its movements.
std::vector<int> StockHistoryData::filter(const Filters &filters, bool searchApplies) const
{
    const bool search = searchApplies && !filters.query.isEmpty();
    // What each article says to the search and kind tests, worked out once per article.
    std::vector<char> passes(m_products.size(), 1);
    // Matching text is the costly part, so each article is tested once here and its movements just
    // read the result. With neither a search nor a kind filter the loop is skipped.
    if (search || filters.tpd) {
        for (qsizetype i = 0; i < m_products.size(); ++i) {
            bool ok = m_products[i] != nullptr;
            if (ok && search)
                ok = matches(*m_products[i], filters.query);
            if (ok && filters.tpd)
                ok = m_kinds[size_t(i)] == *filters.tpd;
            passes[size_t(i)] = ok;
        }
    }
    // Movements without a known article are dropped only when a test needs the article; with no
    // search or kind filter they stay in the list.
    const bool needsArticle = search || filters.tpd;
    const bool period = filters.start || filters.end;
    // A missing bound becomes the smallest or largest possible time, so an open-ended period needs
    // no case of its own below.
    const qint64 from = filters.start ? historyMidnight(*filters.start) : std::numeric_limits<qint64>::min();
    // The upper bound lies 24 hours after the start of the end day, so the end day itself is
    // included: with an end on the 5th, a movement that day at 18:00 passes and one on the 6th at
    // 09:00 does not.
    const qint64 to = filters.end ? historyMidnight(*filters.end) + 86400LL * 1000000 : std::numeric_limits<qint64>::max();
    std::vector<int> out;
    out.reserve(size_t(m_movements.size()));
    for (size_t i = 0; i < m_productOf.size(); ++i) {
        if (needsArticle) {
            const int p = m_productOf[i];
            if (p < 0 || !passes[size_t(p)])
                continue;
        }
        if (filters.type && m_types[i] != *filters.type)
            continue;
        // A movement whose date could not be read has no time to compare and is kept whatever the
        // period.
        if (period && m_at[i] && (*m_at[i] < from || *m_at[i] > to))
            continue;
        out.push_back(int(i));
    }
    return out;
}

// ---- StockHistoryModel ------------------------------------------------------

void StockHistoryModel::reset(const StockHistoryData *data, std::vector<int> rows, const AllProduct *selected)
{
    // `data` and `selected` are borrowed and must stay alive until the next reset. The rows are
    // positions in the movement list, so the model has to be reset whenever that list changes.
    beginResetModel();
    m_data = data;
    m_rows = std::move(rows);
    m_selected = selected;
    endResetModel();
}

int StockHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Goes from the view's row to a movement position and then to the record, and works out what
// several roles share before choosing. A selected product takes the place of the article lookup,
// so the rows follow its kind.
QVariant StockHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!m_data || !index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const int i = m_rows[size_t(index.row())];
    const auto &m = m_data->movements()[i];
    if (!m)
        return {};
    const AllProduct *article = m_selected ? m_selected : m_data->productOf(i);
    const StockMovementType type = m->type();
    const QString kind = StockHistoryData::normalizeTpd(article);
    // For a service the before and after values count units sold, not goods on hand, which changes
    // how the direction and the badge are worked out.
    const bool soldCounter = article && article->tpd.value_or(QString()) == QStringLiteral("Service");
    const double before = m->stockBefore.value_or(0);
    const double after = m->stockAfter.value_or(0);
    const double quantity = m->quantity.value_or(0);
    // A service moving from 4 to 6 counts as an increase whatever the sign of its quantity, since
    // its counter went up. For other articles the sign decides, and a quantity of 0 counts as a
    // decrease.
    const bool increase = soldCounter ? after >= before : quantity > 0;
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole: return StockMovementTypeExtension::label(type);
    case DeltaRole: return StockHistoryPage::formatMovementDelta(increase, soldCounter, quantity);
    case IncreaseRole: return increase;
    case ArticleRole:
        // Left empty when a product is selected, because the box above the list already names it;
        // the delegate then omits the line.
        return (!m_selected && article) ? article->nom.value_or(QString()) : QString();
    case KindRole: return kind;
    case StockLineRole: {
        const QString label = article ? historyKind(kind).stockLabel : QStringLiteral("Stock");
        // Rounds to whole units, so 2.5 reads as 3. Infinite and NaN values read as 0, as llround
        // has no defined result for them.
        auto whole = [](double v) { return std::isfinite(v) ? QString::number(std::llround(v)) : QStringLiteral("0"); };
        return label + QStringLiteral(" : ") + whole(before) + QStringLiteral(" → ") + whole(after);
    }
    case ReasonRole: return m->reason.value_or(QString());
    case DateRole: {
        const QString stored = m->date.value_or(QString());
        // The time is in microseconds, hence the division by 1000 before it is handed to a
        // function that takes milliseconds.
        const auto at = StockReading::instant(stored);
        // An unreadable date is shown as stored.
        return at ? Dates::fromMillis(*at / 1000).toString(QStringLiteral("dd/MM/yyyy HH:mm")) : stored;
    }
    case ColourRole: return historyTypeColour(type);
    case IconRole: return historyTypeIcon(type);
    default: return {};
    }
}

// ---- StockHistoryPage -------------------------------------------------------

QString StockHistoryPage::formatQty(double value)
{
    // Writes a quantity as briefly as possible, with two decimals at most. Infinite and NaN values
    // become "0", which also keeps them away from the integer conversion below.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == std::floor(value))
        return QString::number(qint64(value));
    // Trailing zeros go first and then a point left bare: 2.5 becomes "2.50" and then "2.5", while
    // 1.999 becomes "2.00", "2." and finally "2".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// The sign comes from `increase`, not from the quantity, which is reduced to its size first. An
// increase of 3 gives "+3", a decrease of -2.5 gives "-2.5", and a service's 3 gives a plain "3".
QString StockHistoryPage::formatMovementDelta(bool increase, bool soldCounter, double quantity)
{
    double magnitude = std::abs(quantity);
    if (magnitude == 0)
        magnitude = 0; // no "-0"
    const QString text = formatQty(magnitude);
    if (soldCounter)
        return text;
    return (increase ? QStringLiteral("+") : QStringLiteral("-")) + text;
}

// Gives 0, meaning no animation, to rows outside the first screen, so rows reached by scrolling
// appear at once. With 7 rows on screen, row 6 takes 600 ms and row 7 takes none.
int StockHistoryPage::rowEntranceMs(int index, int firstScreenRows)
{
    if (index < 0 || index >= firstScreenRows)
        return 0;
    return kHistoryEntranceBaseMs + kHistoryEntranceStepMs * index;
}

// Whole rows that fit, plus one for the row cut off at the bottom: 600 / 96 + 1 = 7. The height
// counts as at least one row, so the result is 2 or more even before the list has been laid out.
int StockHistoryPage::firstScreenRows() const
{
    const int height = m_list ? std::max(m_list->viewport()->height(), kHistoryRowHeight) : kHistoryRowHeight;
    return height / kHistoryRowHeight + 1;
}

// Before the first start, the large value makes each row count as finished and so be drawn fully
// opaque.
qint64 StockHistoryPage::entranceElapsedMs() const
{
    return m_entrance.isValid() ? m_entrance.elapsed() : 1000000;
}

StockHistoryPage::StockHistoryPage(QWidget *parent) : QWidget(parent)
{
    // Creates the widgets first, then loads articles, then movements. loadAllHistory has to stay
    // last because it ends in refresh, which touches nearly every widget made here.
    setObjectName(QStringLiteral("StockHistoryPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const bool wide = PlatformAdaptive::windowWidth(this) > 600;
    auto bar = LocationWidgets::appBar(this, QStringLiteral("🕘"), QStringLiteral("Historique des mouvements"), wide ? 15 : 13);
    auto *filterButton = LocationWidgets::appBarAction(QStringLiteral("⚲"), QStringLiteral("Filtres"), QStringLiteral("filterButton"), bar.bar);
    bar.layout->addWidget(filterButton);
    connect(filterButton, &QPushButton::clicked, this, &StockHistoryPage::showFilterDialog);
    v->addWidget(bar.bar);

    auto *searchCard = LocationWidgets::card(QStringLiteral("searchCard"), this);
    auto *sv = new QVBoxLayout(searchCard);
    sv->setContentsMargins(12, 10, 12, 10);
    auto *fieldRow = new QHBoxLayout;
    m_search = new QLineEdit(searchCard);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("⚲  Rechercher par nom, référence, code-barres, produit, service, consommable…"));
    m_search->setMinimumHeight(40);
    fieldRow->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchCard);
    m_clearSearch->setObjectName(QStringLiteral("clearSearchButton"));
    m_clearSearch->setText(QStringLiteral("✕"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->hide();
    fieldRow->addWidget(m_clearSearch);
    sv->addLayout(fieldRow);
    m_countLine = historyLabel(QString(), TextLook{Style::Tone::Secondary}, searchCard);
    m_countLine->setObjectName(QStringLiteral("countLine"));
    sv->addWidget(m_countLine);
    m_selectedBox = new QFrame(searchCard);
    m_selectedBox->setObjectName(QStringLiteral("selectedBox"));
    m_selectedBox->hide();
    sv->addWidget(m_selectedBox);
    m_suggestions = new QListWidget(searchCard);
    m_suggestions->setObjectName(QStringLiteral("suggestions"));
    m_suggestions->setMaximumHeight(wide ? 320 : 260);
    // A click on a suggestion must leave the focus in the search field. The suggestions are shown
    // only while the field has it, so losing it would hide the list the user is clicking on.
    m_suggestions->setFocusPolicy(Qt::NoFocus);
    m_suggestions->hide();
    sv->addWidget(m_suggestions);
    auto *cardHost = new QWidget(this);
    auto *ch = new QVBoxLayout(cardHost);
    ch->setContentsMargins(16, 12, 16, 6);
    ch->addWidget(searchCard);
    v->addWidget(cardHost);

    m_filterBar = new QWidget(this);
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    // Created once and reused; rebuildFilterBar relies on finding a horizontal layout here.
    new QHBoxLayout(m_filterBar);
    m_filterBar->layout()->setContentsMargins(16, 0, 16, 4);
    m_filterBar->hide();
    v->addWidget(m_filterBar);

    m_empty = historyLabel(QString(), TextLook{Style::Tone::Hint, 16}, this);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    v->addWidget(m_empty, 1);
    auto *listHost = new QWidget(this);
    auto *lh = new QVBoxLayout(listHost);
    lh->setContentsMargins(16, 0, 16, 0);
    m_list = new QListView(listHost);
    lh->addWidget(m_list);
    m_list->setObjectName(QStringLiteral("movementList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and assume the rest, which keeps long histories fast and holds
    // true because the delegate's height is fixed.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    Style::setSurface(m_list, Style::Surface::Transparent);
    m_model = new StockHistoryModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new HistoryRowDelegate(this, m_list));
    v->addWidget(listHost, 1);

    m_entranceTimer = new QTimer(this);
    // About 60 repaints a second while the rows fade in.
    m_entranceTimer->setInterval(16);
    connect(m_entranceTimer, &QTimer::timeout, this, [this] {
        m_list->viewport()->update();
        // The last row of the first screen finishes last, so once its time is over nothing moves
        // any more and the timer can rest until the next refresh.
        if (entranceElapsedMs() > rowEntranceMs(firstScreenRows() - 1, firstScreenRows()))
            m_entranceTimer->stop();
    });

    // With a product selected, the cross must also bring back the full history, which clearing the
    // text alone would not do. Otherwise emptying the field is enough, since the search handler
    // then filters again.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] {
        if (m_selected)
            clearProductSelection();
        else
            m_search->clear();
    });
    connect(m_suggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The id stored with the item is looked up again, so an entry whose product is no longer
        // known does nothing.
        if (auto p = m_data.productFor(item->data(Qt::UserRole).toString()))
            selectProduct(p);
    });

    loadProducts();
    SearchDebounce::attach(m_search, this, [this] {
        // Lower case is required by StockHistoryData::matches, and trimming keeps stray spaces
        // from hiding results.
        m_searchQuery = m_search->text().trimmed().toLower();
        applyFilters();
        refresh();
    });
    m_search->installEventFilter(this);
    loadAllHistory();
}

bool StockHistoryPage::eventFilter(QObject *watched, QEvent *event)
{
    // Gaining or losing the focus decides whether suggestions show. The refresh waits for the
    // event loop, so widgets are not rebuilt in the middle of the focus change, and the event
    // still reaches the field.
    if (watched == m_search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QTimer::singleShot(0, this, [this] { refresh(); });
    return QWidget::eventFilter(watched, event);
}

// Null entries are dropped here, which the sort below relies on. If the products cannot be read,
// the list is empty and movements appear without an article name.
void StockHistoryPage::loadProducts()
{
    QList<std::shared_ptr<AllProduct>> products;
    if (auto box = Boxes::getProducts(); box.ok())
        for (const auto &p : box.value().values())
            if (p)
                products << p;
    // Sorted by name regardless of case. Suggestions take the first matches in this order, so they
    // come out alphabetical.
    std::stable_sort(products.begin(), products.end(), [](const auto &a, const auto &b) {
        return a->nom.value_or(QString()).toLower() < b->nom.value_or(QString()).toLower();
    });
    m_data.setProducts(std::move(products));
}

// Loads the movements of all products. A box that is not open gives an empty history without an
// error, whereas a failed read leaves the earlier movements and rows in place and tells the user.
void StockHistoryPage::loadAllHistory()
{
    m_loading = true;
    QList<std::shared_ptr<StockMovement>> all;
    if (RecordStore::instance().isBoxOpen(QString::fromLatin1(StockMovement::boxName))) {
        auto box = Boxes::getStockMovements();
        if (!box.ok()) {
            // The log gets the raw error, while the user sees the text FailureText derives from
            // it.
            Log::write(QStringLiteral("❌ Erreur lors du chargement de l'historique complet: ") + box.errorString());
            SnackBars::error(this, QStringLiteral("Erreur lors du chargement: ") + FailureText::forUser(box.errorString()));
            // Cleared on this early way out too; otherwise refresh would keep the list hidden
            // behind the loading text.
            m_loading = false;
            refresh();
            return;
        }
        for (const auto &m : box.value().values())
            if (m)
                all << m;
    }
    m_data.setMovements(std::move(all), true);
    // Has to follow setMovements at once: m_filtered still holds positions in the previous list,
    // and the model would use them to index the new one.
    applyFilters();
    m_loading = false;
    refresh();
}

// Loads the selected product's movements, or those of all products when none is selected. Filters
// that are set still apply to the result.
void StockHistoryPage::loadHistory()
{
    if (!m_selected) {
        loadAllHistory();
        return;
    }
    m_loading = true;
    m_data.setMovements(StockService::instance().getMovementHistory(m_selected->pid.value_or(QString())));
    applyFilters();
    m_loading = false;
    refresh();
}

// Only recomputes m_filtered; the screen changes when refresh follows. The text search is switched
// off while a product is selected, because the field then holds its name.
void StockHistoryPage::applyFilters()
{
    m_filters.query = m_searchQuery;
    m_filtered = m_data.filter(m_filters, !m_selected);
}

// Offers the first 15 products when nothing is typed and up to 20 matches otherwise. The caps
// limit how many row widgets rebuildSuggestions has to create.
QList<std::shared_ptr<AllProduct>> StockHistoryPage::filteredProducts() const
{
    const auto &products = m_data.products();
    if (m_searchQuery.isEmpty())
        return products.mid(0, 15);
    QList<std::shared_ptr<AllProduct>> out;
    for (const auto &p : products) {
        if (p && StockHistoryData::matches(*p, m_searchQuery)) {
            out << p;
            if (out.size() == 20)
                break;
        }
    }
    return out;
}

// An empty field offers products only while none is selected, so focusing the field after a choice
// does not bring the whole list back unless there is a query.
bool StockHistoryPage::showSearchResults() const
{
    return m_search->hasFocus() && (!m_searchQuery.isEmpty() || !m_selected);
}

// Needs a non-null product. The query is set directly so that it agrees with the field at once,
// and giving up the focus closes the suggestions.
void StockHistoryPage::selectProduct(const std::shared_ptr<AllProduct> &product)
{
    m_selected = product;
    m_search->setText(product->nom.value_or(QString()));
    m_searchQuery = product->nom.value_or(QString()).toLower();
    m_search->clearFocus();
    loadHistory();
}

void StockHistoryPage::clearProductSelection()
{
    m_selected.reset();
    // Signals are held back so that emptying the field does not start a search of its own; the
    // query is cleared by hand and the reload below already refreshes the page.
    m_search->blockSignals(true);
    m_search->clear();
    m_search->blockSignals(false);
    m_searchQuery.clear();
    loadAllHistory();
}

// Resets the kind, type and period but leaves the search text and the selected product as they
// are.
void StockHistoryPage::clearFilters()
{
    m_filters.tpd.reset();
    m_filters.type.reset();
    m_filters.start.reset();
    m_filters.end.reset();
    applyFilters();
    refresh();
}

// An empty value lifts the filter. Like the two setters below, it filters the movements already in
// memory and reads nothing from the store.
void StockHistoryPage::setTypeFilter(std::optional<StockMovementType> type)
{
    m_filters.type = type;
    applyFilters();
    refresh();
}

// The value has to be one of the results of normalizeTpd, since it is compared with the normalized
// kinds and not with the stored text.
void StockHistoryPage::setTpdFilter(std::optional<QString> tpd)
{
    m_filters.tpd = std::move(tpd);
    applyFilters();
    refresh();
}

// Either end may be left empty for an open period. The days are expected in order: a start after
// the end would match no movement with a readable date.
void StockHistoryPage::setPeriod(std::optional<QDate> start, std::optional<QDate> end)
{
    m_filters.start = start;
    m_filters.end = end;
    applyFilters();
    refresh();
}

// Brings the widgets in line with the current state without filtering, so applyFilters must have
// run after any change to the filters or movements.
void StockHistoryPage::refresh()
{
    m_clearSearch->setVisible(!m_search->text().isEmpty());
    const qsizetype n = qsizetype(m_filtered.size());
    // The plural ending appears from two upwards: "0 mouvement", "1 mouvement", "2 mouvements".
    m_countLine->setText(QStringLiteral("Tous les articles — %1 mouvement%2").arg(n).arg(n > 1 ? QStringLiteral("s") : QString()));
    m_countLine->setVisible(!m_selected);
    rebuildSelection();
    rebuildSuggestions();
    rebuildFilterBar();
    // The model copies the row positions but only borrows m_data and the selected product, both of
    // which the page keeps alive.
    m_model->reset(&m_data, m_filtered, m_selected.get());
    const bool empty = m_filtered.empty();
    // The loading text comes first. The other two tell an empty product history from an empty
    // general list.
    m_empty->setText(m_loading ? QStringLiteral("…")
                     : m_selected ? QStringLiteral("🕘\nAucun mouvement trouvé")
                                  : QStringLiteral("🕘\nAucun mouvement enregistré"));
    m_empty->setVisible(empty || m_loading);
    // The list sits in a host that gives it its side margins.
    m_list->parentWidget()->setVisible(!empty && !m_loading);
    // Each refresh that has rows starts the fade again from zero. The timer stops itself once the
    // first screen has settled.
    if (!empty) {
        m_entrance.start();
        m_entranceTimer->start();
    }
}

void StockHistoryPage::rebuildSelection()
{
    // A widget can hold one layout, so the old one must go before a new one is set. Deleting it
    // also removes the nested layouts but not the widgets, which are handled next.
    delete m_selectedBox->layout();
    // Removal is deferred because the close button's own click leads here through
    // clearProductSelection, and it must not be destroyed while it is still sending that click.
    for (QWidget *w : m_selectedBox->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->deleteLater();
    m_selectedBox->setVisible(bool(m_selected));
    if (!m_selected)
        return;
    const QString kind = StockHistoryData::normalizeTpd(m_selected.get());
    const HistoryKind k = historyKind(kind);
    const QColor kindTint = historyKindTint(kind);
    // setTint takes the colour and its strength separately, so the translucent tint is split into
    // an opaque colour and its alpha.
    QColor kindColour = kindTint;
    kindColour.setAlpha(255);
    Style::setTint(m_selectedBox, kindColour, kindTint.alphaF(), 10);
    auto *h = new QHBoxLayout(m_selectedBox);
    h->setContentsMargins(10, 6, 6, 6);
    auto *selectedIcon = new QLabel(k.icon, m_selectedBox);
    Style::setTint(selectedIcon, k.colour, 0);
    Style::setFont(selectedIcon, 21);
    h->addWidget(selectedIcon);
    auto *col = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    top->addWidget(LocationWidgets::badge(kind, k.colour, m_selectedBox));
    auto *name = historyLabel(m_selected->nom.value_or(QString()), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, m_selectedBox);
    name->setObjectName(QStringLiteral("selectedName"));
    top->addWidget(name, 1);
    col->addLayout(top);
    // Asked for again on each rebuild, so the box shows the stock as it is at that moment.
    const double stock = StockService::instance().getCurrentStock(m_selected->pid.value_or(QString()));
    auto *qty = historyLabel(k.quantityLabel + QStringLiteral(" : ") + QString::number(std::isfinite(stock) ? std::llround(stock) : 0),
                             TextLook{Style::Tone::Secondary}, m_selectedBox);
    qty->setObjectName(QStringLiteral("selectedQuantity"));
    col->addWidget(qty);
    h->addLayout(col, 1);
    auto *close = new QToolButton(m_selectedBox);
    close->setObjectName(QStringLiteral("clearSelectionButton"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Voir tous les produits"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &StockHistoryPage::clearProductSelection);
    h->addWidget(close);
}

// While hidden, the old entries are left alone; they are replaced the next time the list is shown.
void StockHistoryPage::rebuildSuggestions()
{
    const bool show = showSearchResults();
    m_suggestions->setVisible(show);
    if (!show)
        return;
    m_suggestions->clear();
    const auto products = filteredProducts();
    if (products.isEmpty()) {
        auto *item = new QListWidgetItem(QStringLiteral("⊘  Aucun produit trouvé pour « ") + m_search->text() + QStringLiteral(" »"),
                                         m_suggestions);
        // Without flags the message can be neither selected nor clicked, so it is not mistaken for
        // a product.
        item->setFlags(Qt::NoItemFlags);
        return;
    }
    // One call covers the products on offer instead of one query per row. The result is keyed by
    // trimmed id, which is why the lookup below trims too.
    const auto stocks = StockService::instance().computeCurrentStocksForProducts(products);
    for (const auto &p : products) {
        const QString kind = StockHistoryData::normalizeTpd(p.get());
        const HistoryKind k = historyKind(kind);
        QStringList subtitle;
        if (!p->tpd.value_or(QString()).isEmpty())
            subtitle << *p->tpd;
        if (!p->upcean.value_or(QString()).isEmpty())
            subtitle << QStringLiteral("Ref: ") + *p->upcean;
        const double stock = stocks.value(p->pid.value_or(QString()).trimmed(), 0);
        const qint64 quantity = std::isfinite(stock) ? std::llround(stock) : 0;
        auto *item = new QListWidgetItem(m_suggestions);
        // The click handler set up in the constructor reads this id to find the product.
        item->setData(Qt::UserRole, p->pid.value_or(QString()));
        item->setData(Qt::UserRole + 1, subtitle.join(QStringLiteral(" · ")));
        item->setData(Qt::UserRole + 2, quantity);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("suggestionRow"));
        // Compared by id and not by pointer, so the mark survives a reload that creates new
        // product objects.
        const bool selected = m_selected && m_selected->pid == p->pid;
        if (selected)
            Style::setSurface(row, Style::Surface::Tinted);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        auto *icon = new QLabel(k.icon, row);
        Style::setTint(icon, k.colour, 0.12, 16);
        icon->setFixedSize(32, 32);
        icon->setAlignment(Qt::AlignCenter);
        h->addWidget(icon);
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        col->addWidget(historyLabel(p->nom.value_or(QString()), TextLook{Style::Tone::Text, 0, selected ? Style::Weight::Bold : Style::Weight::Normal}, row));
        col->addWidget(historyLabel(subtitle.join(QStringLiteral(" · ")), TextLook{Style::Tone::Secondary, 11}, row));
        h->addLayout(col, 1);
        auto *qcol = new QVBoxLayout;
        qcol->setSpacing(0);
        auto *q = new QLabel(QString::number(quantity), row);
        // A quantity of zero or less is shown in orange instead of the kind's colour, so a lack of
        // stock stands out.
        Style::setTint(q, quantity > 0 ? k.colour : AppTheme::hue(Hue::Orange, 700), 0);
        Style::setFont(q, 0, Style::Weight::Bold);
        q->setObjectName(QStringLiteral("suggestionQuantity"));
        q->setAlignment(Qt::AlignRight);
        qcol->addWidget(q);
        qcol->addWidget(historyLabel(k.shortLabel, TextLook{Style::Tone::Hint, 9}, row));
        h->addLayout(qcol);
        // The list does not take an item's height from the widget placed on it, so the height is
        // given here.
        item->setSizeHint(QSize(0, 48));
        // The list becomes the owner of the row widget and deletes it when the entries are
        // cleared.
        m_suggestions->setItemWidget(item, row);
    }
}

void StockHistoryPage::rebuildFilterBar()
{
    auto *layout = static_cast<QHBoxLayout *>(m_filterBar->layout());
    // Takes out the chips, the clear button and the stretch. Widgets are deleted later because one
    // of them may be the source of the click being handled; the layout items have no such tie and
    // go at once.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const bool any = m_filters.tpd || m_filters.type || m_filters.start || m_filters.end;
    m_filterBar->setVisible(any);
    if (!any)
        return;
    if (m_filters.tpd) {
        const HistoryKind k = historyKind(*m_filters.tpd);
        layout->addWidget(historyFilterChip(k.icon + QStringLiteral(" ") + *m_filters.tpd, k.colour, QStringLiteral("tpdFilterChip"),
                                            m_filterBar, [this] { setTpdFilter(std::nullopt); }));
    }
    if (m_filters.type) {
        layout->addWidget(historyFilterChip(StockMovementTypeExtension::label(*m_filters.type), historyTypeColour(*m_filters.type),
                                            QStringLiteral("typeFilterChip"), m_filterBar, [this] { setTypeFilter(std::nullopt); }));
    }
    if (m_filters.start || m_filters.end) {
        // Three wordings: both ends give a range, a start alone reads "from", and an end alone
        // reads "until". The chip's cross lifts both ends together.
        const QString f = QStringLiteral("dd/MM/yyyy");
        QString text;
        if (m_filters.start && m_filters.end)
            text = m_filters.start->toString(f) + QStringLiteral(" - ") + m_filters.end->toString(f);
        else if (m_filters.start)
            text = QStringLiteral("À partir du ") + m_filters.start->toString(f);
        else
            text = QStringLiteral("Jusqu'au ") + m_filters.end->toString(f);
        layout->addWidget(historyFilterChip(text, AppTheme::primaryColor(), QStringLiteral("periodFilterChip"), m_filterBar,
                                            [this] { setPeriod(std::nullopt, std::nullopt); }));
    }
    auto *clear = new QPushButton(QStringLiteral("Effacer"), m_filterBar);
    clear->setObjectName(QStringLiteral("clearFiltersButton"));
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, this, &StockHistoryPage::clearFilters);
    layout->addWidget(clear);
    layout->addStretch(1);
}

// Builds a dialog whose chips show the filters in force. Choosing a chip applies it and closes the
// dialog, so there is no confirm button.
void StockHistoryPage::showFilterDialog()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("filterDialog"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(18, 16, 18, 12);
    v->addWidget(historyLabel(QStringLiteral("Filtres"), TextLook{Style::Tone::Text, 19, Style::Weight::Bold}, content));
    // Becomes null if the page is destroyed while the dialog is open. The handlers test it before
    // they touch the page.
    QPointer<StockHistoryPage> self(this);
    auto chip = [content](const QString &text, bool selected, const QString &objectName) {
        auto *b = new QPushButton(text, content);
        b->setObjectName(objectName);
        b->setCheckable(true);
        b->setChecked(selected);
        // A chosen chip is filled with the brand colour.
        const auto look = [b] { Style::setButton(b, b->isChecked() ? Style::Button::Primary : Style::Button::Subtle); };
        look();
        QObject::connect(b, &QPushButton::toggled, b, look);
        return b;
    };
    auto flow = [content, v](const QList<QPushButton *> &chips) {
        // Chips wrap three or four to a line.
        QHBoxLayout *row = nullptr;
        for (int i = 0; i < chips.size(); ++i) {
            // Starts a new line at every fourth chip: the ten type chips take lines of 4, 4 and 2,
            // and the four kind chips take one. Only the last line gets a stretch to keep its
            // chips on the left.
            if (i % 4 == 0) {
                row = new QHBoxLayout;
                v->addLayout(row);
            }
            row->addWidget(chips[i]);
        }
        if (row)
            row->addStretch(1);
        Q_UNUSED(content);
    };
    // Captured by value in the handlers below, as they run after this function has returned. If
    // the content is in no modal layer, it does nothing.
    auto closeDialog = [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    };

    v->addWidget(historyLabel(QStringLiteral("Type de mouvement"), TextLook{Style::Tone::Text, 0, Style::Weight::Medium}, content));
    QList<QPushButton *> typeChips;
    auto *allTypes = chip(QStringLiteral("Tous"), !m_filters.type, QStringLiteral("typeChipTous"));
    connect(allTypes, &QPushButton::clicked, content, [self, closeDialog] {
        if (self)
            self->setTypeFilter(std::nullopt);
        closeDialog();
    });
    typeChips << allTypes;
    for (StockMovementType type : historyTypes()) {
        auto *b = chip(StockMovementTypeExtension::label(type), m_filters.type == type,
                       QStringLiteral("typeChip_") + StockMovementTypeExtension::value(type));
        connect(b, &QPushButton::clicked, content, [self, type, closeDialog] {
            // Choosing the type already in force lifts the filter. The comparison reads the
            // filters at the time of the click, not as they were when the dialog was built.
            if (self)
                self->setTypeFilter(self->m_filters.type == type ? std::nullopt : std::optional<StockMovementType>(type));
            closeDialog();
        });
        typeChips << b;
    }
    flow(typeChips);

    v->addWidget(historyLabel(QStringLiteral("Type d'article"), TextLook{Style::Tone::Text, 0, Style::Weight::Medium}, content));
    QList<QPushButton *> kindChips;
    auto *allKinds = chip(QStringLiteral("Tous"), !m_filters.tpd, QStringLiteral("tpdChipTous"));
    connect(allKinds, &QPushButton::clicked, content, [self, closeDialog] {
        if (self)
            self->setTpdFilter(std::nullopt);
        closeDialog();
    });
    kindChips << allKinds;
    // These texts must match what normalizeTpd returns, since the filter compares them with the
    // normalized kinds. As with the types, choosing the active kind again lifts it.
    for (const QString &kind : {QStringLiteral("Produit"), QStringLiteral("Service"), QStringLiteral("Consommable")}) {
        auto *b = chip(historyKind(kind).icon + QStringLiteral(" ") + kind, m_filters.tpd == kind, QStringLiteral("tpdChip_") + kind);
        connect(b, &QPushButton::clicked, content, [self, kind, closeDialog] {
            if (self)
                self->setTpdFilter(self->m_filters.tpd == kind ? std::nullopt : std::optional<QString>(kind));
            closeDialog();
        });
        kindChips << b;
    }
    flow(kindChips);

    v->addWidget(historyLabel(QStringLiteral("Période"), TextLook{Style::Tone::Text, 0, Style::Weight::Medium}, content));
    const QString f = QStringLiteral("dd/MM/yyyy");
    // The button names the period only when both ends are set; otherwise it invites the user to
    // choose one.
    auto *period = new QPushButton(QStringLiteral("📅 ") + ((m_filters.start && m_filters.end)
                                                               ? m_filters.start->toString(f) + QStringLiteral(" - ") + m_filters.end->toString(f)
                                                               : QStringLiteral("Sélectionner une période")),
                                   content);
    period->setObjectName(QStringLiteral("periodButton"));
    // Does not call closeDialog, so the filter dialog is left open when the range picker is
    // opened.
    connect(period, &QPushButton::clicked, content, [self] {
        if (self)
            self->selectDateRange();
    });
    v->addWidget(period);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *clear = new QPushButton(QStringLiteral("Effacer"), content);
    clear->setObjectName(QStringLiteral("dialogClearButton"));
    connect(clear, &QPushButton::clicked, content, [self, closeDialog] {
        if (self)
            self->clearFilters();
        closeDialog();
    });
    auto *close = new QPushButton(QStringLiteral("Fermer"), content);
    close->setObjectName(QStringLiteral("dialogCloseButton"));
    connect(close, &QPushButton::clicked, content, closeDialog);
    actions->addWidget(clear);
    actions->addWidget(close);
    v->addLayout(actions);
    ModalDialog::open(this, content);
}

// Lets the user choose two days on separate calendars. Nothing changes until the choice is
// confirmed; cancelling just closes the picker.
void StockHistoryPage::selectDateRange()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dateRangePicker"));
    auto *v = new QVBoxLayout(content);
    v->addWidget(historyLabel(QStringLiteral("Sélectionner une période"), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, content));
    auto *row = new QHBoxLayout;
    const QDate first(2020, 1, 1);
    // Today is the last day offered, so a period cannot be set to end in the future from here.
    const QDate last = Clock::today();
    // Adds one titled calendar to the row and returns it so that the confirm handler can read it.
    // The reference captures are used only during this function.
    auto calendar = [&](const QString &name, const QString &title, const std::optional<QDate> &initial) {
        auto *col = new QVBoxLayout;
        col->addWidget(historyLabel(title, TextLook{}, content));
        auto *c = new QCalendarWidget(content);
        c->setObjectName(name);
        // Set before the selected date, because QCalendarWidget holds the selection within its
        // range.
        c->setDateRange(first, last);
        c->setGridVisible(false);
        c->setSelectedDate(initial.value_or(last));
        col->addWidget(c);
        row->addLayout(col);
        return c;
    };
    // The current period is shown again only when both ends are set. With one or none, both
    // calendars start on today.
    const bool both = m_filters.start && m_filters.end;
    auto *start = calendar(QStringLiteral("startCalendar"), QStringLiteral("Du"), both ? m_filters.start : std::nullopt);
    auto *end = calendar(QStringLiteral("endCalendar"), QStringLiteral("Au"), both ? m_filters.end : std::nullopt);
    v->addLayout(row);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("rangeCancel"));
    auto *ok = new QPushButton(QStringLiteral("Valider"), content);
    ok->setObjectName(QStringLiteral("rangeConfirm"));
    actions->addWidget(cancel);
    actions->addWidget(ok);
    v->addLayout(actions);
    QPointer<StockHistoryPage> self(this);
    connect(cancel, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    connect(ok, &QPushButton::clicked, content, [self, content, start, end] {
        // The dates are read before the layer is closed, since closing it may take the calendars
        // with it.
        QDate from = start->selectedDate();
        QDate to = end->selectedDate();
        // The calendars do not restrict each other, so the days may be picked in either order: the
        // 12th and then the 5th becomes the 5th to the 12th, as setPeriod expects.
        if (to < from)
            std::swap(from, to);
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        // The page may have gone while the picker was open, so it is tested before the period is
        // applied.
        if (self)
            self->setPeriod(from, to);
    });
    ModalDialog::open(this, content);
}
