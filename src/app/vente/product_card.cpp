#include "vente/product_card.h"

#include "common/app_theme.h"
#include "common/product_image.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_widgets.h"

#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString cardRgba(const QColor &c, double alpha)
{
    return QStringLiteral("cardRgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel *cardChip(QWidget *parent, const QString &text, const QString &css, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->setStyleSheet(css);
    return label;
}

} // namespace

namespace ProductCard {

ClickableFrame *build(const std::shared_ptr<AllProduct> &product, bool fullWidth, int width,
                      const std::function<QString(const QString &)> &formatPrice)
{
    const CatalogueCardData data = VenteCatalogue::cardData(product);
    auto *card = new ClickableFrame;
    const QString pid = product->pid.value_or(QString());
    card->setObjectName(fullWidth ? QStringLiteral("product_card_") + pid + QStringLiteral("_") + QString::number(data.key)
                                  : QStringLiteral("product_card_") + pid);
    card->setProperty("pid", pid);
    const QColor brand = AppTheme::primaryColor();
    QString border, background;
    int borderWidth = 3;
    if (data.isExpired || data.isOutOfStock) {
        border = QStringLiteral("#D32F2F"), background = QStringLiteral("#FFEBEE");
        card->setProperty("status", QStringLiteral("red"));
    } else if (data.isExpiring) {
        border = QStringLiteral("#F57C00"), background = QStringLiteral("#FFF3E0");
        card->setProperty("status", QStringLiteral("orange"));
    } else if (data.isBelowThreshold) {
        border = brand.name(), background = cardRgba(brand, 0.1);
        card->setProperty("status", QStringLiteral("brand"));
    } else {
        border = QStringLiteral("#EEEEEE"), background = QStringLiteral("white"), borderWidth = 1;
        card->setProperty("status", QStringLiteral("normal"));
    }
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3px solid %4; border-radius: 16px; }")
                            .arg(card->objectName(), background)
                            .arg(borderWidth)
                            .arg(border));
    if (data.isOutOfStock) {
        auto *faded = new QGraphicsOpacityEffect(card);
        faded->setOpacity(0.6);
        card->setGraphicsEffect(faded);
    }
    if (!fullWidth)
        card->setFixedWidth(width);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto *image = ProductImage::forProduct(*product, ImageFit::Cover, card);
    image->setCornerRadius(10);
    image->setFixedHeight(120);
    layout->addWidget(image);
    auto *title = new QLabel(data.title, card);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; color: #212121; background: transparent;"));
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    layout->addWidget(title);
    if (!data.modeleMarque.isEmpty()) {
        auto *mm = new QLabel(data.modeleMarque, card);
        mm->setWordWrap(true);
        mm->setMaximumHeight(mm->fontMetrics().lineSpacing() * 2 + 2);
        mm->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: transparent;").arg(brand.name()));
        layout->addWidget(mm);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    const QColor accent = data.isService ? QColor(0x38, 0x8E, 0x3C) : brand;
    auto *type = new QLabel(card);
    type->setObjectName(QStringLiteral("typeChip"));
    type->setText(data.isService ? QStringLiteral("S") : QStringLiteral("P"));
    type->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px; font-weight: 700;")
                            .arg(accent.name(), cardRgba(accent, 0.12)));
    row->addWidget(type);
    row->addWidget(cardChip(card, data.stockText,
                        QStringLiteral("color: #F57C00; background: #FFF3E0; border: 1px solid #FFE0B2; border-radius: 8px;"
                                       " padding: 2px 8px; font-weight: 600;"),
                        QStringLiteral("stockChip")));
    row->addStretch(1);
    auto *price = cardChip(card, formatPrice(data.price) + QStringLiteral(" XOF"),
                       QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 3px 10px; font-weight: 700;")
                           .arg(VenteWidgets::gradientCss()),
                       QStringLiteral("priceChip"));
    row->addWidget(price);
    layout->addLayout(row);
    return card;
}

} // namespace ProductCard
