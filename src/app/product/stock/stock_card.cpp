#include "product/stock/stock_card.h"

#include "common/app_theme.h"
#include "common/product_image.h"
#include "vente/vente_widgets.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The picture area: a light blue-grey panel with the status stripe on top.
class StockCardPicture : public QWidget
{
public:
    StockCardPicture(const std::optional<QColor> &accent, QWidget *parent)
        : QWidget(parent), m_accent(accent)
    {
    }
    ProductImage *image = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF4, 0xF6, 0xF8));
        if (m_accent)
            p.fillRect(QRect(0, 0, width(), 3), *m_accent);
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (!image)
            return;
        const int side = int(std::min(width(), height()) * 0.88);
        image->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    }

private:
    std::optional<QColor> m_accent;
};

QString stockCardHex(const QColor &c, double alpha = 1.0)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

QString StockProductCard::formatProductTitle(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    bool hasLetter = false;
    bool allUpper = true;
    for (const QChar c : trimmed) {
        const ushort u = c.unicode();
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
    if (std::isfinite(stock) && stock == std::floor(stock))
        return QString::number(qint64(stock));
    return QString::number(stock, 'f', 1);
}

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
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#product_%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                      .arg(pid, vm.isOutOfStock ? QStringLiteral("#E57373") : QStringLiteral("#E0E0E0")));
    if (vm.isOutOfStock) {
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.78);
        setGraphicsEffect(fade);
    }
    const int fontBase = compact ? 12 : 13;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 8);
    column->setSpacing(compact ? 4 : 6);

    auto *picture = new StockCardPicture(vm.accentColor, this);
    picture->setObjectName(QStringLiteral("stockCardPicture"));
    ProductImage::Arguments args;
    args.image = product.image.value_or(QString());
    args.pid = pid;
    args.fit = ImageFit::Contain;
    args.filterQuality = FilterQuality::Low;
    args.imageCacheKey = product.dateModification ? product.dateModification : product.dateCreation;
    picture->image = new ProductImage(args, picture);
    m_picture = picture;
    column->addWidget(picture);

    const QString badge = statusBadgeText(vm);
    if (!badge.isEmpty()) {
        QString icon = QStringLiteral("◷");
        QColor colour(0xE6, 0x4A, 0x19);
        if (!vm.isPastExpiry && vm.isOutOfStock) {
            icon = QStringLiteral("⊘");
            colour = QColor(0xD3, 0x2F, 0x2F);
        } else if (!vm.isPastExpiry && vm.isExpiringSoon) {
            colour = QColor(0xFB, 0x8C, 0x00);
        } else if (!vm.isPastExpiry && vm.isLowStock) {
            icon = QStringLiteral("⚠");
            colour = AppTheme::primaryColor();
        }
        m_badge = new QLabel(icon + QLatin1Char(' ') + badge, picture);
        m_badge->setObjectName(QStringLiteral("stockStatusBadge"));
        m_badge->setProperty("badgeText", badge);
        m_badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 2px 7px;"
                                              " font-weight: bold; font-size: %2px;")
                                   .arg(colour.name())
                                   .arg(fontBase - 2));
        m_badge->adjustSize();
    }

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(10, 0, 10, 0);
    titleRow->setSpacing(6);
    auto *title = new QLabel(formatProductTitle(vm.title), this);
    title->setObjectName(QStringLiteral("stockCardTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px; color: #212121;").arg(fontBase + 1));
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 6);
    titleRow->addWidget(title, 1, Qt::AlignTop);
    if (!vm.isService) {
        auto *chip = new QLabel((vm.chipWarning ? QStringLiteral("⚠ ") : QStringLiteral("▣ "))
                                    + stockQuantityText(vm.currentStock),
                                this);
        chip->setObjectName(QStringLiteral("stockChip"));
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 9px;"
                                           " padding: 1px 7px; font-weight: bold; font-size: %4px;")
                                .arg(vm.chipForeground.name(), vm.chipBackground.name(),
                                     stockCardHex(vm.chipForeground, 0.2))
                                .arg(fontBase - 1));
        titleRow->addWidget(chip, 0, Qt::AlignTop);
    }
    column->addLayout(titleRow);

    const QString subtitleText = productSubtitle(product, vm.isService);
    if (!subtitleText.trimmed().isEmpty()) {
        auto *subtitle = new QLabel(this);
        subtitle->setObjectName(QStringLiteral("stockCardSubtitle"));
        subtitle->setStyleSheet(QStringLiteral("color: #757575; font-size: %1px; padding: 0 10px;").arg(fontBase - 1));
        subtitle->setText(subtitle->fontMetrics().elidedText(subtitleText, Qt::ElideRight, 180));
        column->addWidget(subtitle);
    }

    column->addStretch(1);
    auto *price = new QLabel(vm.priceText + QStringLiteral(" XOF"), this);
    price->setObjectName(QStringLiteral("stockCardPrice"));
    price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    price->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px; color: %2; padding: 0 10px;")
                             .arg(fontBase + 2)
                             .arg(AppTheme::primaryColor().name()));
    column->addWidget(price);

    if (opening) {
        m_overlay = new QWidget(this);
        m_overlay->setObjectName(QStringLiteral("stockCardOpening"));
        m_overlay->setAttribute(Qt::WA_StyledBackground);
        m_overlay->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.85); border-radius: 12px;"));
        auto *centre = new QVBoxLayout(m_overlay);
        centre->addWidget(new Spinner(22, 2.5, AppTheme::primaryColor(), m_overlay), 0, Qt::AlignCenter);
    }
}

void StockProductCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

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
