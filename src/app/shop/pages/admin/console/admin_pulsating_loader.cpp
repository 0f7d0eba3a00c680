/*
 * Draws a waiting emblem from two independent drivers. An eased animation runs back and forth and
 * gives the discs their size and opacity through pulse and opacity, while an elapsed-time clock
 * gives the ring its angle in paintEvent; the animation and a timer both ask for the repaints.
 */
#include "shop/pages/admin/console/admin_pulsating_loader.h"

#include "ui/app_theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

PulsatingLoaderWidget::PulsatingLoaderWidget(bool desktop, QWidget *parent) : QWidget(parent), m_desktop(desktop)
{
    setObjectName(QStringLiteral("pulsatingLoader"));
    setFixedSize(desktop ? 80 : 70, desktop ? 80 : 70);
    m_controller = new QVariantAnimation(this);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(halfCycleMs);
    m_controller->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_controller, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Forward, then back, for as long as the emblem lives.
    connect(m_controller, &QVariantAnimation::finished, this, [this] {
        // The direction must turn before start: a backward run begins at the end value, so the
        // value goes on from 1.0 down to 0.0 without a jump.
        m_controller->setDirection(m_controller->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                            : QAbstractAnimation::Forward);
        m_controller->start();
    });
    m_controller->start();
    // Triggers repaints about 60 times a second. The ring's angle comes from m_clock, so late
    // ticks do not slow the turn.
    m_spin = new QTimer(this);
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_spin->start();
    m_clock.start();
}

double PulsatingLoaderWidget::pulse() const
{
    return 0.85 + 0.30 * m_controller->currentValue().toDouble();
}

double PulsatingLoaderWidget::opacity() const
{
    return 0.2 + 0.3 * m_controller->currentValue().toDouble();
}

void PulsatingLoaderWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = AppTheme::color(ColorRole::Accent);
    const QPointF c = rect().center() + QPointF(0.5, 0.5);
    const double side = width();
    auto disc = [&](double diameter, double alpha) {
        QColor fill = primary;
        fill.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(c, diameter / 2, diameter / 2);
    };
    disc(side * pulse(), opacity());
    disc((m_desktop ? 60.0 : 50.0) * 0.7 * pulse(), opacity() / 2);
    const double ring = m_desktop ? 50.0 : 42.0;
    QPen pen(primary, 3.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // One turn a second, in Qt's sixteenths of a degree; negative angles run clockwise. At 250 ms:
    // -250 * 360 / 1000 = -90 degrees, times 16 = -1440.
    const int start = int(-(m_clock.elapsed() % 1000) * 360 / 1000) * 16;
    p.drawArc(QRectF(c.x() - ring / 2, c.y() - ring / 2, ring, ring), start, 100 * 16);
    QFont font = p.font();
    font.setPixelSize(m_desktop ? 24 : 20);
    p.setFont(font);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("⚙"));
}
