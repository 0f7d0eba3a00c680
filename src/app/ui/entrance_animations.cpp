/*
 * Plays a one-time entrance on a wrapped child by redrawing it through a graphics effect, leaving
 * its layout alone. The derived constructor calls initialize, which hides the child and schedules
 * start after the first frame and the delay. While the animation runs, each value goes to the
 * subclass's apply, which turns progress into opacity, scale and offset for the effect. When it
 * ends, finish removes the effect, and apply does nothing from then on.
 */
#include "ui/entrance_animations.h"

#include "ui/curves.h"
#include "ui/still_shown.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

void EntranceEffect::setState(double opacity, double scale, QPointF offset)
{
    m_opacity = opacity;
    m_scale = scale;
    m_offset = offset;
    update();
}

void EntranceEffect::draw(QPainter *painter)
{
    if (m_opacity <= 0.0)
        return;
    // With nothing to change, the source is drawn straight away, without going through a pixmap.
    if (m_opacity >= 1.0 && m_scale == 1.0 && m_offset.isNull()) {
        drawSource(painter);
        return;
    }
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied with the painter's own opacity, so a fade already set on it is kept.
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->translate(m_offset.x() * bounds.width(), m_offset.y() * bounds.height());
    // Painter transforms act on the drawing in reverse order: the centre moves to the origin, the
    // scale applies, the centre moves back, and the offset comes last, so the scale does not
    // shrink it.
    painter->translate(bounds.center());
    painter->scale(m_scale, m_scale);
    painter->translate(-bounds.center());
    painter->drawPixmap(origin, pixmap);
    painter->restore();
}

EntranceAnimation::EntranceAnimation(QWidget *child, int durationMs, int delayMs, QWidget *parent)
    : QWidget(parent), m_child(child), m_effect(new EntranceEffect(child)), m_duration(durationMs),
      m_delay(delayMs)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_effect->setObjectName(QStringLiteral("entranceEffect"));
    child->setGraphicsEffect(m_effect);
}

// Must be called from the derived constructor: apply is pure virtual and cannot be reached while
// the base constructor runs.
void EntranceAnimation::initialize()
{
    // Not yet visible until the animation begins.
    apply(0.0);
    afterFirstFrame(this, [this] {
        QTimer::singleShot(std::max(0, m_delay), this, StillShown::guard(this, [this] { start(); }));
    });
}

bool EntranceAnimation::isRunning() const
{
    return m_animation && m_animation->state() != QAbstractAnimation::Stopped;
}

void EntranceAnimation::start()
{
    // Keeps the entrance to a single run, even if start is called again.
    if (m_started)
        return;
    m_started = true;
    m_animation = new QVariantAnimation(this);
    m_animation->setObjectName(QStringLiteral("entranceAnimation"));
    m_animation->setDuration(std::max(0, m_duration));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { finish(); });
    m_animation->start();
}

// Clearing the effect makes Qt delete it, so the pointer must be nulled too. If the child has been
// given another effect, Qt has already deleted this one and the new one is left in place.
void EntranceAnimation::finish()
{
    // At rest the child draws directly.
    if (m_child->graphicsEffect() == m_effect)
        m_child->setGraphicsEffect(nullptr);
    m_effect = nullptr;
}

AnimatedFadeIn::AnimatedFadeIn(QWidget *child, int durationMs, int delayMs, QWidget *parent)
    : EntranceAnimation(child, durationMs, delayMs, parent)
{
    setObjectName(QStringLiteral("animatedFadeIn"));
    initialize();
}

void AnimatedFadeIn::apply(double progress)
{
    if (!effect())
        return;
    // The offset shrinks from 2 % to 0 as slide goes from 0 to 1: a child 300 px high starts 6 px
    // low.
    const double slide = Curves::easeOutCubic().valueForProgress(progress);
    effect()->setState(Curves::easeOut().valueForProgress(progress), 1.0, QPointF(0.0, 0.02 * (1.0 - slide)));
}

AnimatedCard::AnimatedCard(QWidget *child, int durationMs, int delayMs, QWidget *parent)
    : EntranceAnimation(child, durationMs, delayMs, parent)
{
    setObjectName(QStringLiteral("animatedCard"));
    initialize();
}

void AnimatedCard::apply(double progress)
{
    if (!effect())
        return;
    const double grow = Curves::easeOutCubic().valueForProgress(progress);
    effect()->setState(Curves::easeOut().valueForProgress(progress), 0.95 + 0.05 * grow, QPointF());
}
