#include "crm/credit/credit_widgets.h"

#include "common/app_theme.h"
#include "common/dateur.h"
#include "ui/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace CreditWidgets {

QString gradientBrush()
{
    const QList<QColor> colours = AppTheme::primaryColors();
    const QColor a = colours.value(0, QColor(0xF57C00));
    const QColor b = colours.value(1, a);
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)").arg(a.name(), b.name());
}

QToolButton *barButton(const QString &glyph, const QString &toolTip, const QString &objectName)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setText(glyph);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 20px; border: none; padding: 4px 8px; }"
                                         "QToolButton::menu-indicator { image: none; }"));
    return button;
}

QFrame *titleBar(QWidget *page, const QString &text, QLabel **title, int titleSize)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setStyleSheet(QStringLiteral("#titleBar { background: %1; }").arg(gradientBrush()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 10, 12, 10);
    QToolButton *back = barButton(QStringLiteral("←"), QStringLiteral("Retour"), QStringLiteral("backButton"));
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page); nav && nav->currentPage() == page)
            nav->pop();
    });
    row->addWidget(back);
    auto *label = new QLabel(text, bar);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: %1px;").arg(titleSize));
    row->addWidget(label, 1);
    if (title)
        *title = label;
    return bar;
}

QLabel *badge(const QString &glyph, const QColor &background, const QColor &foreground, int diameter)
{
    auto *label = new QLabel(glyph);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(diameter, diameter);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; font-size: %4px; font-weight: bold;")
                             .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb))
                             .arg(diameter / 2)
                             .arg(qMax(10, diameter / 2)));
    return label;
}

QLabel *chip(const QString &text, const QColor &background, const QColor &foreground, int pointSize, bool bold)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 3px 10px; font-size: %3px; %4")
                             .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb))
                             .arg(pointSize)
                             .arg(bold ? QStringLiteral("font-weight: bold;") : QString()));
    return label;
}

QWidget *amountXof(const QString &amount, const QString &amountCss, const QString &amountName, Qt::Alignment align,
                   const QColor &xofColour, const QColor &ground)
{
    auto *box = new QFrame;
    box->setObjectName(amountName + QStringLiteral("Box"));
    if (ground.isValid())
        box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; }").arg(box->objectName(), ground.name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(ground.isValid() ? 10 : 0, ground.isValid() ? 4 : 0, ground.isValid() ? 10 : 0, ground.isValid() ? 4 : 0);
    column->setSpacing(0);
    auto *label = new QLabel(amount, box);
    label->setObjectName(amountName);
    label->setAlignment(align);
    label->setStyleSheet(amountCss);
    column->addWidget(label);
    auto *xof = new QLabel(QStringLiteral("XOF"), box);
    xof->setAlignment(align);
    xof->setStyleSheet(QStringLiteral("color: %1; font-size: 9px;").arg(xofColour.name()));
    column->addWidget(xof);
    return box;
}

QWidget *column(QWidget *content, bool desktop)
{
    if (!desktop)
        return content;
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(800);
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    return holder;
}

bool showDate(const QString &stored, QString *date, QString *time)
{
    const auto read = Dateur::readStored(stored);
    if (!read)
        return false;
    static const Dateur formats;
    if (date)
        *date = read->toString(formats.displayDateFormat);
    if (time)
        *time = read->toString(formats.timeFormat);
    return true;
}

} // namespace CreditWidgets
