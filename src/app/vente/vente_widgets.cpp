/*
 * Draws the counter's shared small widgets and turns raw mouse and button events into taps and
 * long presses. Colours come from AppTheme, as a style-sheet string or as a brush. The tap widgets
 * keep one flag between press and release, which decides the signal sent. The spinner is driven by
 * its own timer, from construction on.
 */
#include "vente/vente_widgets.h"

#include "common/app_theme.h"
#include "vente/vente_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace VenteWidgets {

QString gradientCss()
{
    const QLinearGradient g = AppTheme::primaryGradient();
    const QGradientStops stops = g.stops();
    // Only the two end stops are used; a gradient without stops gives the primary colour twice, so
    // the brush stays valid.
    const QString from = stops.isEmpty() ? AppTheme::primaryColor().name() : stops.first().second.name();
    const QString to = stops.isEmpty() ? AppTheme::primaryColor().name() : stops.last().second.name();
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)").arg(from, to);
}

QPushButton *iconButton(int icon, const QColor &color, const QString &background, int size, bool round,
                        const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(VenteIcons::icon(VenteIcons::Icon(icon), size / 2, color));
    button->setIconSize(QSize(size / 2, size / 2));
    // A round button takes half its size as radius: size 40 gives 20px, a full circle. Otherwise
    // the corners are 10px.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: %2px; }"
                                         "QPushButton:disabled { background: #BDBDBD; }")
                              .arg(background)
                              .arg(round ? size / 2 : 10));
    return button;
}

} // namespace VenteWidgets

GradientBar::GradientBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void GradientBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QBrush(AppTheme::primaryGradient()));
}

void ClickableFrame::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QFrame::mousePressEvent(event);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared on release of any button, so a press counts for one click at most.
    // Releasing outside the frame cancels the tap.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

LongPressButton::LongPressButton(QWidget *parent) : QPushButton(parent)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(longPressMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_long = true;
        emit longPressed();
    });
    // Qt emits released before clicked, so the timer is stopped before the tap is judged. Held 300
    // ms, the button emits tapped(); held 700 ms, it emits longPressed() at 500 ms and the click
    // that follows is swallowed.
    connect(this, &QPushButton::pressed, this, [this] {
        // Needed because a long press released outside the button brings no clicked() to reset the
        // flag.
        m_long = false;
        m_timer->start();
    });
    connect(this, &QPushButton::released, m_timer, &QTimer::stop);
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_long)
            emit tapped();
        m_long = false;
    });
}

Spinner::Spinner(int size, double stroke, const QColor &color, QWidget *parent)
    : QWidget(parent), m_stroke(stroke), m_color(color)
{
    setFixedSize(size, size);
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 8 degrees per tick makes a full turn in 45 ticks, about 720 ms.
        m_angle = (m_angle + 8) % 360;
        update();
    });
    m_timer->start();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Half the pen lies outside the arc's path: a stroke of 4 gives an inset of 3, which keeps it
    // unclipped.
    const double inset = m_stroke / 2 + 1;
    // Qt counts in sixteenths of a degree, anticlockwise; the minus sign turns the three-quarter
    // arc clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}
