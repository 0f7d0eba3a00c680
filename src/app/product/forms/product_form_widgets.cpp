#include "product/forms/product_form_widgets.h"

#include "common/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace ProductFormWidgets {

QWidget *titleBar(const QString &title, std::function<void()> onBack, QLabel **titleLabel)
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    const QColor brand = AppTheme::primaryColor();
    bar->setStyleSheet(QStringLiteral("#titleBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }")
                           .arg(brand.name(), brand.darker(125).name()));
    bar->setMinimumHeight(56);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *back = new QPushButton(QStringLiteral("←"));
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 22px; border: none; padding: 4px 10px; }"));
    QObject::connect(back, &QPushButton::clicked, back, [onBack] {
        if (onBack)
            onBack();
    });
    layout->addWidget(back);
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    layout->addWidget(label, 1);
    if (titleLabel)
        *titleLabel = label;
    return bar;
}

QPushButton *gradientButton(const QString &objectName, const QString &glyph, const QString &tooltip)
{
    auto *button = new QPushButton(glyph);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setFixedSize(44, 44);
    button->setCursor(Qt::PointingHandCursor);
    const QColor brand = AppTheme::primaryColor();
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 18px; border: none; border-radius: 10px;"
                                         " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                              .arg(brand.name(), brand.darker(125).name()));
    return button;
}

QCheckBox *toggle(const QString &objectName, const QColor &accent)
{
    auto *box = new QCheckBox;
    box->setObjectName(objectName);
    box->setCursor(Qt::PointingHandCursor);
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 40px; height: 22px; border-radius: 11px; background: #CFD8DC; }"
                                      "QCheckBox::indicator:checked { background: %1; }"
                                      "QCheckBox::indicator:disabled { background: #FFCC80; }")
                           .arg(accent.name()));
    return box;
}

QLabel *errorLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    label->hide();
    return label;
}

QPixmap circlePhoto(const QString &path, int side)
{
    QPixmap circle(side, side);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, side, side);
    painter.setClipPath(clip);
    const QImage picture = path.isEmpty() ? QImage() : QImage(path);
    painter.fillRect(0, 0, side, side, QColor(0xEEEEEE));
    if (!picture.isNull()) {
        painter.drawImage(QRect(0, 0, side, side), picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        painter.setPen(QColor(0x9E9E9E));
        QFont font = painter.font();
        font.setPixelSize(std::max(1, side / 3));
        painter.setFont(font);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QStringLiteral("▣"));
    }
    painter.end();
    return circle;
}

const QStringList &menuCategories()
{
    static const QStringList list = {QStringLiteral("Entrées"), QStringLiteral("Plats"), QStringLiteral("Désserts"),
                                     QStringLiteral("Boissons"), QStringLiteral("FastFood")};
    return list;
}

} // namespace ProductFormWidgets
