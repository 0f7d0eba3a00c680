#pragma once

#include <QGraphicsEffect>
#include <QPointF>
#include <QWidget>

class QVariantAnimation;

// Draws its widget faded, scaled around its centre and shifted by a
// fraction of its size, without touching the widget's layout.
class EntranceEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit EntranceEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    double opacity() const { return m_opacity; }
    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    void setState(double opacity, double scale, QPointF offset);

protected:
    void draw(QPainter *painter) override;

private:
    double m_opacity = 1.0;
    double m_scale = 1.0;
    QPointF m_offset;
};

// A wrapper that shows its child with an entrance animation once, `delay`
// milliseconds after it is first shown (a zero delay still waits for the
// next turn of the event loop), and only if it is still shown by then.
class EntranceAnimation : public QWidget
{
    Q_OBJECT
public:
    QWidget *child() const { return m_child; }
    int duration() const { return m_duration; }
    int delay() const { return m_delay; }
    // True once the animation has started (it runs only once).
    bool hasStarted() const { return m_started; }
    bool isRunning() const;

protected:
    EntranceAnimation(QWidget *child, int durationMs, int delayMs, QWidget *parent);
    // Opacity, scale and offset at `progress` (0 to 1).
    virtual void apply(double progress) = 0;
    EntranceEffect *effect() const { return m_effect; }

    void initialize();

private:
    void start();
    void finish();

    QWidget *m_child;
    EntranceEffect *m_effect;
    QVariantAnimation *m_animation = nullptr;
    int m_duration;
    int m_delay;
    bool m_started = false;
};

// Fades in (ease-out) while rising from 2 % of its height below (ease-out cubic).
class AnimatedFadeIn : public EntranceAnimation
{
    Q_OBJECT
public:
    AnimatedFadeIn(QWidget *child, int durationMs, int delayMs = 0, QWidget *parent = nullptr);

protected:
    void apply(double progress) override;
};

// Fades in (ease-out) while growing from 95 % around its centre (ease-out cubic).
class AnimatedCard : public EntranceAnimation
{
    Q_OBJECT
public:
    AnimatedCard(QWidget *child, int durationMs, int delayMs = 0, QWidget *parent = nullptr);

protected:
    void apply(double progress) override;
};
