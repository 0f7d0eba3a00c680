/*
 * Builds and paints one product card of the stock grid: picture with status badge, title, stock
 * chip, subtitle and price. The constructor turns the product and its view model into child
 * widgets once, so a change of data needs a new card. Static helpers work out the texts, and the
 * opening state adds a veil with a spinner. The badge and the veil are outside the layouts, so
 * resizeEvent places them. A left click released inside the card emits tapped, and the owner
 * decides what to open.
 */
#include "product/stock/stock_card.h"

#include "product/detail/product_detail_widgets.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_widgets.h"
#include "ui/painted.h"
#include "ui/pictures/product_image.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The picture area: a quiet panel with the status stripe on top.
class StockCardPicture : public QWidget
{
public:
    StockCardPicture(const std::optional<QColor> &accent, QWidget *parent)
        : QWidget(parent), m_accent(accent)
    {
    }
    // Set by the card after construction, because the image needs this panel as its parent. Until
    // then resizeEvent has nothing to place and returns.
    ProductImage *image = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::color(ColorRole::SurfaceVariant));
        if (m_accent)
            p.fillRect(QRect(0, 0, width(), 3), *m_accent);
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (!image)
            return;
        // The image is a centred square of 88 % of the shorter side. A panel of 198 by 148 gives
        // 130, placed at x = 34, y = 9.
        const int side = int(std::min(width(), height()) * 0.88);
        image->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    }

private:
    std::optional<QColor> m_accent;
};

} // namespace

// Softens titles typed in capitals: "SAVON  LIQUIDE" becomes "Savon Liquide", with runs of blanks
// reduced to one. A title with a lowercase letter, without letters, or of at most four characters
// such as "USB" is just trimmed. Digits do not prevent the change, so "500ML" becomes "500ml".
QString StockProductCard::formatProductTitle(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    bool hasLetter = false;
    bool allUpper = true;
    for (const QChar c : trimmed) {
        const ushort u = c.unicode();
        // Counts ASCII letters and the range 0xC0 to 0xFF, which holds the accented Latin-1
        // letters. Characters outside these ranges have no say in whether the title is all
        // capitals.
        const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0xC0 && u <= 0xFF);
        if (!letter)
            continue;
        hasLetter = true;
        if (c != c.toUpper())
            allUpper = false;
    }
    if (!hasLetter || !allUpper || trimmed.size() <= 4)
        return trimmed;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = trimmed.split(blanks, Qt::SkipEmptyParts);
    for (QString &w : words)
        w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// The category comes before the brand, and a service shows neither. Blank values count as missing;
// when both are, the result is empty and the constructor adds no subtitle.
QString StockProductCard::productSubtitle(const AllProduct &product, bool isService)
{
    if (isService)
        return QStringLiteral("Service");
    const QString categorie = product.categorie.value_or(QString()).trimmed();
    if (!categorie.isEmpty())
        return categorie;
    return product.marque.value_or(QString()).trimmed();
}

QString StockProductCard::stockQuantityText(double stock)
{
    // Whole numbers lose their decimals: 12.0 gives "12", 2.5 gives "2.5". Infinity equals its own
    // floor, so without the isfinite test it would reach the integer cast, which is undefined for
    // it.
    if (std::isfinite(stock) && stock == std::floor(stock))
        return QString::number(qint64(stock));
    return QString::number(stock, 'f', 1);
}

// The order is the priority when several states hold: expired, out of stock, expiring soon, low
// stock. A product both expired and out of stock reads "Expiré". Expiring in 5 days gives "5j".
// The constructor's choice of icon and colour follows the same order and must change with it.
QString StockProductCard::statusBadgeText(const StockProductCardVm &vm)
{
    if (vm.isPastExpiry)
        return QStringLiteral("Expiré");
    if (vm.isOutOfStock)
        return QStringLiteral("Rupture");
    if (vm.isExpiringSoon)
        return QString::number(vm.expiryStatus.daysLeft.value_or(0)) + QLatin1Char('j');
    if (vm.isLowStock)
        return QStringLiteral("Alerte");
    return QString();
}

StockProductCard::StockProductCard(const AllProduct &product, const StockProductCardVm &vm, bool compact, bool opening,
                                   QWidget *parent)
    : QFrame(parent)
{
    const QString pid = product.pid.value_or(QString());
    setObjectName(QStringLiteral("product_") + pid);
    setAccessibleName(vm.title + QStringLiteral(", ") + vm.priceText + QStringLiteral(" XOF"));
    setCursor(Qt::PointingHandCursor);
    // Kept as a member because paintEvent needs it later and the view model is not stored.
    m_outOfStock = vm.isOutOfStock;
    if (vm.isOutOfStock) {
        // The effect applies to the card with all its children, and the card takes ownership of
        // it.
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.78);
        setGraphicsEffect(fade);
    }
    const int fontBase = compact ? 12 : 13;

    auto *column = new QVBoxLayout(this);
    // The 1 px margins leave the painted border visible around the picture; resizeEvent subtracts
    // the same 2 px from the width.
    column->setContentsMargins(1, 1, 1, 8);
    column->setSpacing(compact ? 4 : 6);

    auto *picture = new StockCardPicture(vm.accentColor, this);
    picture->setObjectName(QStringLiteral("stockCardPicture"));
    ProductImage::Arguments args;
    args.image = product.image.value_or(QString());
    args.pid = pid;
    args.fit = ImageFit::Contain;
    args.filterQuality = FilterQuality::Low;
    // The key uses the modification date, or the creation date when there is none, so it changes
    // when that date does.
    args.imageCacheKey = product.dateModification ? product.dateModification : product.dateCreation;
    picture->image = new ProductImage(args, picture);
    m_picture = picture;
    column->addWidget(picture);

    const QString badge = statusBadgeText(vm);
    if (!badge.isEmpty()) {
        QString icon = QStringLiteral("◷");
        // These defaults stand for an expired product. Each branch below excludes that case again,
        // so the look agrees with the text from statusBadgeText.
        QColor colour = AppTheme::hue(Hue::DeepOrange, 700);
        if (!vm.isPastExpiry && vm.isOutOfStock) {
            icon = QStringLiteral("⊘");
            colour = AppTheme::hue(Hue::Red, 700);
        } else if (!vm.isPastExpiry && vm.isExpiringSoon) {
            colour = AppTheme::hue(Hue::Orange, 600);
        } else if (!vm.isPastExpiry && vm.isLowStock) {
            icon = QStringLiteral("⚠");
            colour = AppTheme::primaryColor();
        }
        m_badge = new QLabel(icon + QLatin1Char(' ') + badge, picture);
        m_badge->setObjectName(QStringLiteral("stockStatusBadge"));
        m_badge->setProperty("badgeText", badge);
        Style::setMark(m_badge, colour, 8);
        m_badge->setContentsMargins(7, 2, 7, 2);
        Style::setFont(m_badge, fontBase - 2, Style::Weight::Bold);
        // No layout sizes the badge, so it takes its own size here, after its text, margins and
        // font are set. resizeEvent relies on that width.
        m_badge->adjustSize();
    }

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(10, 0, 10, 0);
    titleRow->setSpacing(6);
    auto *title = new QLabel(formatProductTitle(vm.title), this);
    title->setObjectName(QStringLiteral("stockCardTitle"));
    title->setWordWrap(true);
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, fontBase + 1, Style::Weight::Bold);
    // Limits the title to two lines plus 6 px: a line spacing of 17 gives 40. It must follow
    // setFont, since the metrics come from the font in use.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 6);
    titleRow->addWidget(title, 1, Qt::AlignTop);
    if (!vm.isService) {
        auto *chip = new QLabel((vm.chipWarning ? QStringLiteral("⚠ ") : QStringLiteral("▣ "))
                                    + stockQuantityText(vm.currentStock),
                                this);
        chip->setObjectName(QStringLiteral("stockChip"));
        // The roles are copied so the callback does not hold a reference to the view model. The
        // colours themselves are looked up each time it runs.
        const ColorRole fill = vm.chipFill, ink = vm.chipInk;
        Style::setPainted(chip, [fill, ink] {
            Style::Painted look;
            look.fill = AppTheme::color(fill);
            look.edge = AppTheme::withAlpha(AppTheme::color(ink), 0.2);
            look.radius = 9;
            return look;
        });
        chip->setContentsMargins(7, 1, 7, 1);
        Style::setTone(chip, ProductDetailUi::toneOf(vm.chipInk));
        Style::setFont(chip, fontBase - 1, Style::Weight::Bold);
        titleRow->addWidget(chip, 0, Qt::AlignTop);
    }
    column->addLayout(titleRow);

    const QString subtitleText = productSubtitle(product, vm.isService);
    if (!subtitleText.trimmed().isEmpty()) {
        auto *subtitle = new QLabel(this);
        subtitle->setObjectName(QStringLiteral("stockCardSubtitle"));
        Style::setTone(subtitle, Style::Tone::Secondary);
        Style::setFont(subtitle, fontBase - 1);
        subtitle->setContentsMargins(10, 0, 10, 0);
        // The subtitle is cut at a fixed 180 px, whatever the card's width. The font is set first
        // because the measurement depends on it.
        subtitle->setText(subtitle->fontMetrics().elidedText(subtitleText, Qt::ElideRight, 180));
        column->addWidget(subtitle);
    }

    // The stretch takes the spare height, so the price sits at the bottom however many lines the
    // texts above need.
    column->addStretch(1);
    auto *price = new QLabel(vm.priceText + QStringLiteral(" XOF"), this);
    price->setObjectName(QStringLiteral("stockCardPrice"));
    price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Style::setTone(price, Style::Tone::Accent);
    Style::setFont(price, fontBase + 2, Style::Weight::Bold);
    price->setContentsMargins(10, 0, 10, 0);
    column->addWidget(price);

    // The veil covers the whole card and is outside the layout; its geometry comes from
    // resizeEvent.
    if (opening) {
        auto *veil = new TintFrame(this);
        veil->setFill(ColorRole::Surface, 0.85);
        veil->setRadius(12);
        m_overlay = veil;
        m_overlay->setObjectName(QStringLiteral("stockCardOpening"));
        auto *centre = new QVBoxLayout(m_overlay);
        centre->addWidget(new Spinner(22, 2.5, AppTheme::primaryColor(), m_overlay), 0, Qt::AlignCenter);
    }
}

// Reacts on release, so dragging off the card before letting go cancels the click. The signal
// comes last because its receiver, Stock::openProduct, rebuilds the grid while this handler is
// still running.
void StockProductCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void StockProductCard::paintEvent(QPaintEvent *)
{
    // The card's surface and border, read in the mode in force; a product
    // out of stock has its border in the expense colour.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px pen on whole pixels, which keeps the border sharp and
    // inside the card.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, 12, 12);
    p.fillPath(shape, AppTheme::color(ColorRole::Surface));
    const QColor edge = m_outOfStock ? AppTheme::withAlpha(AppTheme::color(ColorRole::Expense), 0.7)
                                     : AppTheme::color(ColorRole::Border);
    p.setPen(QPen(edge, 1));
    p.drawPath(shape);
}

// A card 200 px wide gives a picture 198 * 3 / 4 = 148 px high; very narrow cards keep at least
// 40. The badge is then set 8 px from the picture's top right corner, so a 60 px badge on a 198 px
// picture starts at x = 130.
void StockProductCard::resizeEvent(QResizeEvent *event)
{
    // The picture area is 4 wide by 3 high; the texts take the rest.
    if (m_picture)
        m_picture->setFixedHeight(std::max(40, (width() - 2) * 3 / 4));
    QFrame::resizeEvent(event);
    if (m_badge && m_picture)
        m_badge->move(m_picture->width() - m_badge->width() - 8, 8);
    if (m_overlay) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    }
}
