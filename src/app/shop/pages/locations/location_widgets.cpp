#include "shop/pages/locations/location_widgets.h"

#include "shop/pages/locations/location_kinds.h"
#include "ui/navigator.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/vente_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace LocationWidgets {

AppBar appBar(QWidget *page, const QString &glyph, const QString &title, int titlePoints)
{
    AppBar out;
    auto *bar = new GradientBar(page);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(60);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(10);
    auto *back = appBarAction(QStringLiteral("←"), QStringLiteral("Retour"), QStringLiteral("backButton"), bar);
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    row->addWidget(back);
    auto *icon = new QLabel(glyph, bar);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(36, 36);
    icon->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,0.2); color: white; border-radius: 9px; font-size: 18px; }"));
    row->addWidget(icon);
    auto *label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("appBarTitle"));
    label->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; font-size: %1pt; background: transparent; }")
                             .arg(titlePoints));
    label->setMinimumWidth(40);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    out.bar = bar;
    out.layout = row;
    out.title = label;
    out.icon = icon;
    return out;
}

QPushButton *appBarAction(const QString &glyph, const QString &tooltip, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setFixedSize(38, 38);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,0.12); border: none;"
                                         " border-radius: 19px; font-size: 18px; }"
                                         "QPushButton:hover { background: rgba(255,255,255,0.25); }"));
    return button;
}

QFrame *card(const QString &objectName, QWidget *parent, const QColor &border)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 14px; }")
                             .arg(objectName, border.name(QColor::HexArgb)));
    return frame;
}

QLabel *cardTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; font-size: 12pt; color: #263238; border: none; background: transparent; }"));
    return label;
}

QPushButton *primaryButton(const QString &text, const QString &objectName, QWidget *parent, const QString &background)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 12px;"
                                         " font-weight: bold; font-size: 11pt; padding: 0 18px; }"
                                         "QPushButton:disabled { background: #BDBDBD; }")
                              .arg(background.isEmpty() ? VenteWidgets::gradientCss() : background));
    return button;
}

QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #455A64; background: white; border: 1.5px solid #B0BEC5;"
                                         " border-radius: 12px; font-size: 11pt; padding: 0 18px; }"
                                         "QPushButton:disabled { color: #BDBDBD; }"));
    return button;
}

QLabel *badge(const QString &text, const QColor &colour, QWidget *parent, bool filled)
{
    auto *label = new QLabel(text, parent);
    QColor tint = colour;
    tint.setAlphaF(0.14);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 8px;"
                                        " font-weight: bold; font-size: 9pt; border: none; }")
                             .arg(filled ? colour.name() : tint.name(QColor::HexArgb), filled ? QStringLiteral("white") : colour.name()));
    return label;
}

QString realText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace LocationWidgets
