#include "product/detail/product_detail_widgets.h"

#include "common/app_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ProductDetailUi {

QString brandGradientCss()
{
    const QLinearGradient g = AppTheme::primaryGradient();
    QStringList stops;
    for (const auto &[at, colour] : g.stops())
        stops << QStringLiteral("stop:%1 %2").arg(at).arg(colour.name());
    if (stops.isEmpty())
        stops << QStringLiteral("stop:0 %1").arg(AppTheme::primaryColor().name());
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, %1)").arg(stops.join(QStringLiteral(", ")));
}

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel *label(const QString &text, const QString &css, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; %1 }").arg(css));
    return l;
}

QFrame *card(const QString &objectName, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 16px; border: 1px solid #EEEEEE; }")
                             .arg(objectName));
    return frame;
}

QWidget *scrollPage(const QString &objectName, QWidget *content, int left, int top, int right, int bottom)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    page->setObjectName(objectName + QStringLiteral("Page"));
    page->setStyleSheet(QStringLiteral("QWidget#%1Page { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                                       " stop:0 #FAFAFA, stop:1 #FFFFFF); }")
                            .arg(objectName));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(left, top, right, bottom);
    content->setMaximumWidth(600);
    row->addStretch(1);
    row->addWidget(content, 100, Qt::AlignTop);
    row->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QPushButton *gradientButton(const QString &objectName, const QString &text, int height, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; color: white; font-weight: bold;"
                                         " font-size: 15px; border: none; border-radius: 14px; }"
                                         "QPushButton#%1:disabled { background: #BDBDBD; }")
                              .arg(objectName, brandGradientCss()));
    return button;
}

QLabel *iconBadge(const QString &glyph, const QColor &colour, int size, QWidget *parent)
{
    auto *l = new QLabel(glyph, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(size, size);
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; font-size: %4px; border: none; }")
                         .arg(rgba(colour, 0.12), colour.name())
                         .arg(size / 4)
                         .arg(int(size * 0.55)));
    return l;
}

} // namespace ProductDetailUi
