/*
 * Shows the active points of sale as a grid of cards whose column count follows the window's
 * width. rebuild() clears the column, reads the boxes into one PosStats index and makes a card of
 * figure tiles per point. Box changes and resizes that alter the column count don't rebuild
 * directly: they start m_pending, which runs rebuild() from the event loop. A click on a card
 * emits pointOpened, and the page itself answers by pushing the detail page.
 */
#include "shop/pages/pos/pos_list_page.h"

#include "common/dazoz_format.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "money/sale_returns.h"
#include "shop/pages/pos/pos_detail_page.h"
#include "shop/pages/pos/pos_mini_stats.h"
#include "shop/pages/pos/pos_page.h"
#include "shop/pages/pos/pos_stats.h"
#include "shop/pages/pos/pos_widgets.h"
#include "ui/app_theme.h"
#include "ui/clear_layout.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QDate>
#include <QPointer>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Falls back on the page's own width when the window's is not a number.
int posListWindowWidth(const QWidget *page)
{
    const double width = PlatformAdaptive::windowWidth(page);
    return std::isnan(width) ? page->width() : int(width);
}

// A card of fixed width-to-height ratio that opens its point when clicked.
class PosListCard : public QFrame
{
public:
    PosListCard(double ratio, std::function<void()> onTap, QWidget *parent)
        : QFrame(parent), m_ratio(ratio), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // The ratio is width over height: at 0.62 a card 360 wide is int(580.6) = 580 high.
    int heightForWidth(int width) const override { return int(width / m_ratio); }
    QSize sizeHint() const override { return QSize(360, int(360 / m_ratio)); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The card is used again after the callback, so the callback must not delete it on the
        // spot.
        if (event->button() == Qt::LeftButton && m_onTap)
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        const int wanted = heightForWidth(width());
        // Setting the height sends another resize; by then the height matches and the chain ends.
        // The explicit height holds the ratio even where a layout ignores height-for-width.
        if (height() != wanted)
            setFixedHeight(wanted);
    }

private:
    double m_ratio;
    std::function<void()> m_onTap;
};

// The card's head: the brand gradient under the card's top corners.
class PosListCardHead : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        constexpr double radius = 12;
        const QRectF box(rect());
        QPainterPath path;
        // The path starts and ends at square bottom corners, where the head meets the tiles; the
        // two top corners alone are rounded.
        path.moveTo(box.bottomLeft());
        path.lineTo(box.left(), box.top() + radius);
        path.quadTo(box.topLeft(), QPointF(box.left() + radius, box.top()));
        path.lineTo(box.right() - radius, box.top());
        path.quadTo(box.topRight(), QPointF(box.right(), box.top() + radius));
        path.lineTo(box.bottomRight());
        path.closeSubpath();
        p.fillPath(path, AppTheme::primaryGradient());
    }
};

} // namespace

PosListPage::PosListPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("posListPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPushButton *add = PosWidgets::gradientBar(this, layout, QStringLiteral("Points de vente"));
    connect(add, &QPushButton::clicked, this, [this] {
        // The dialog may call back after the page is gone, so the callback holds a guarded pointer
        // instead of relying on this.
        QPointer<PosListPage> self(this);
        PosPage::showAddPointDeVenteDialog(this, [self] {
            if (self)
                self->rebuild();
        });
    });
    m_content = PosWidgets::scrollColumn(this, layout, 1200);
    // The page answers its own signal, so a card needs to emit pointOpened and nothing more;
    // without a navigator the click opens nothing here.
    connect(this, &PosListPage::pointOpened, this, [this](const std::shared_ptr<PointDeVente> &point) {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new PosDetailPage(point));
    });

    // Bursts of writes (a synchronisation) fold into one rebuild per turn.
    m_pending.setSingleShot(true);
    // At interval 0 the timer fires once control is back in the event loop, and start() on a
    // running timer restarts it: ten changes in a row give one rebuild.
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &PosListPage::rebuild);
    auto listen = [this](Box *box) {
        if (box)
            m_listeners.append(connect(box, &Box::changed, this,
                                       [this](const StoreKey &, const StoreValue &, bool) { m_pending.start(); }));
    };
    // A box that does not open is passed over, so the page still comes up but is not refreshed by
    // that box.
    if (auto b = Boxes::getPointDeVentes(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getCaisses(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getVentes(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getProducts(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getItems(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getReglements(); b.ok())
        listen(b.value().box());
    rebuild();
}

PosListPage::~PosListPage()
{
    // Cuts the box connections while the page's members still exist; QObject's own cleanup would
    // come after m_pending is destroyed.
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
}

// At 1100 wide there are 3 columns, at 1099 two, at 639 one.
int PosListPage::cardColumnsFor(int width) { return width >= 1100 ? 3 : width >= 640 ? 2 : 1; }
// Width over height: all three values are below 1, so the cards stand taller than wide.
double PosListPage::cardRatioFor(int columns) { return columns >= 3 ? 0.62 : columns == 2 ? 0.68 : 0.64; }
// Takes the width inside one card, not the window's.
int PosListPage::tileColumnsFor(int cardWidth) { return cardWidth >= 520 ? 3 : cardWidth >= 340 ? 2 : 1; }

void PosListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Compares column counts, not widths: going from 1000 to 1050 starts nothing, 1090 to 1110
    // rebuilds. The timer puts the work off, so widgets are not torn down during the resize.
    if (cardColumnsFor(posListWindowWidth(this)) != m_builtColumns)
        m_pending.start();
}

void PosListPage::rebuild()
{
    ++m_rebuilds;
    clearLayout(m_content);
    QList<std::shared_ptr<PointDeVente>> all;
    if (auto b = Boxes::getPointDeVentes(); b.ok())
        all = b.value().values();
    const QList<std::shared_ptr<PointDeVente>> points = PosStats::activePoints(all);
    const int windowWidth = posListWindowWidth(this);
    // Recorded before the return for an empty list, so that resizeEvent() has a count to compare
    // with in that case too.
    m_builtColumns = cardColumnsFor(windowWidth);
    if (points.isEmpty()) {
        m_content->addWidget(PosWidgets::emptyCard(this));
        m_content->addStretch(1);
        return;
    }

    // The boxes are read once into one index for the whole grid, and each card then asks it for
    // its own point's figures. A box that does not open leaves its list empty, and the cards still
    // appear.
    PosStats::Caisses caisses;
    PosStats::Sales sales;
    PosStats::Products products;
    if (auto b = Boxes::getCaisses(); b.ok())
        caisses = b.value().values();
    if (auto b = Boxes::getVentes(); b.ok())
        sales = b.value().values();
    if (auto b = Boxes::getProducts(); b.ok())
        products = b.value().values();
    const PosStats::PointIndex index(caisses, sales, products, SaleReturns::read(), PosStats::readReste(),
                                    Clock::today());

    DazozFormat format;
    const bool large = PlatformAdaptive::isDesktop(this);
    const int columns = m_builtColumns;
    const double ratio = cardRatioFor(columns);
    // Works out one card's width before any layout has run: a window of 1280 gives 3 columns and
    // (1200 - 32 - 28) / 3 = 380, and 378 then gives 2 tile columns. The 14 must match the grid's
    // spacing, and the 1200 the width given to the scroll column.
    const int columnWidth = (std::min(windowWidth, 1200) - 32 - 14 * (columns - 1)) / columns;
    const int tileColumns = tileColumnsFor(columnWidth - 2);
    // The figures' colours: the brand, then the other colours of the scheme.
    const Tint brand(ColorRole::Primary), primary(AppTheme::hue(Hue::DeepPurple)), tertiary(AppTheme::hue(Hue::Teal, 600)),
        secondary(ColorRole::SecondaryText), errorColour(ColorRole::Error), inverse(ColorRole::Text);

    auto *grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("posGrid"));
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(14);
    // Equal stretch keeps a lone card at one column's width instead of the whole row.
    for (int c = 0; c < columns; ++c)
        gridLayout->setColumnStretch(c, 1);
    for (int i = 0; i < points.size(); ++i) {
        // Copied, so the card's callback keeps the point alive on its own after this function
        // ends.
        const auto point = points[i];
        const QMap<QString, qint64> stats = index.statsFor(point->pointDeVenteId.value_or(QString()));
        auto figure = [&stats](const char *key) { return stats.value(QString::fromLatin1(key), 0); };
        QPointer<PosListPage> self(this);
        auto *card = new PosListCard(ratio, [self, point] {
            if (self)
                emit self->pointOpened(point);
        }, grid);
        card->setObjectName(QStringLiteral("posCard"));
        card->setProperty("pointDeVenteId", point->pointDeVenteId.value_or(QString()));
        Style::setSurface(card, Style::Surface::Card);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(0, 0, 0, 0);
        cardLayout->setSpacing(0);
        auto *header = new PosListCardHead(card);
        header->setObjectName(QStringLiteral("posCardHeader"));
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(14, 12, 14, 12);
        auto *icon = Style::label(QStringLiteral("⌂"), Style::Tone::OnPrimary, 24, Style::Weight::Normal, header);
        auto *texts = new QVBoxLayout;
        auto *name = Style::label(point->name.value_or(QString()), Style::Tone::OnPrimary, 15, Style::Weight::Bold, header);
        name->setObjectName(QStringLiteral("posCardName"));
        name->setWordWrap(true);
        // Caps a wrapped name, since the card's height is fixed and a long name would take room
        // from the tiles.
        name->setMaximumHeight(44);
        auto *active = Style::label(QStringLiteral("●  Actif"), Style::Tone::OnPrimary, 11, Style::Weight::Normal, header);
        texts->addWidget(name);
        texts->addWidget(active);
        headerLayout->addWidget(icon);
        headerLayout->addLayout(texts, 1);
        cardLayout->addWidget(header);

        // Made without a parent; buildMasonryMiniStats() below gives them one. None gets an onTap,
        // so the tiles here open nothing themselves.
        QList<QWidget *> tiles;
        tiles << PosMiniStats::buildMiniStat(QStringLiteral("⊞"),
                                             QStringLiteral("%1 / %2").arg(figure("openCaisses")).arg(figure("totalCaisses")),
                                             QStringLiteral("Caisses"), brand, large);
        tiles << PosMiniStats::buildMiniStat(QStringLiteral("≣"), QString::number(figure("totalVentes")),
                                             QStringLiteral("Ventes (%1 auj.)").arg(figure("ventesAujourdhui")), primary,
                                             large);
        tiles << PosMiniStats::buildMiniStat(QStringLiteral("¤"), format(figure("totalMontant")),
                                             QStringLiteral("Montant total"), tertiary, large);
        tiles << PosMiniStats::buildMiniStat(
            QStringLiteral("▣"), QStringLiteral("%1/%2").arg(figure("produitsActifs")).arg(figure("totalProduits")),
            QStringLiteral("Produits"), secondary, large);
        tiles << PosMiniStats::buildMiniStat(
            QStringLiteral("▭"), QStringLiteral("%1 (%2)").arg(figure("creditCount")).arg(format(figure("creditMontant"))),
            QStringLiteral("Crédits · Reste à encaisser"), secondary, large);
        tiles << PosMiniStats::buildMiniStat(
            QStringLiteral("↘"),
            QStringLiteral("%1 (%2)").arg(figure("depenseCount")).arg(format(figure("depenseMontant"))),
            QStringLiteral("Dépense"), errorColour, large);
        tiles << PosMiniStats::buildMiniStat(
            QStringLiteral("◷"),
            QStringLiteral("%1 (%2)").arg(figure("ardoiseCount")).arg(format(figure("ardoiseMontant"))),
            QStringLiteral("Ardoise"), inverse, large);
        // Matched to the tiles by position, seven of each: a tile added or moved above needs the
        // same change here, as the loop indexes names by the tile count.
        const QStringList names = {QStringLiteral("tileCaisses"), QStringLiteral("tileVentes"),
                                   QStringLiteral("tileMontant"), QStringLiteral("tileProduits"),
                                   QStringLiteral("tileCredit"),  QStringLiteral("tileDepense"),
                                   QStringLiteral("tileArdoise")};
        for (int t = 0; t < tiles.size(); ++t)
            tiles[t]->setObjectName(names[t]);
        // The ratio fixes the card's height whatever the tiles need, so the surplus scrolls inside
        // the card, up and down only.
        auto *scroll = new QScrollArea(card);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The card shows through.
        scroll->viewport()->setAutoFillBackground(false);
        auto *body = new QWidget(scroll);
        body->setObjectName(QStringLiteral("posCardBody"));
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(10, 10, 10, 10);
        bodyLayout->addWidget(
            PosMiniStats::buildMasonryMiniStats(tileColumns, tiles, tileColumns == 3 ? 6 : 5, body));
        bodyLayout->addStretch(1);
        scroll->setWidget(body);
        cardLayout->addWidget(scroll, 1);
        // Fills row by row: with 3 columns the fifth card, i = 4, goes to row 1, column 1.
        gridLayout->addWidget(card, i / columns, i % columns);
    }
    m_content->addWidget(grid);
    m_content->addStretch(1);
}
