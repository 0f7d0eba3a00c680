#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QWidget>

class QGraphicsOpacityEffect;

// One page on the navigator's stack and the way it comes in and goes out.
// The plain route shows its page at once. The navigator owns routes and
// pages once pushed.
class PageRoute : public QObject
{
    Q_OBJECT
public:
    explicit PageRoute(QWidget *page, QObject *parent = nullptr);
    ~PageRoute() override;

    QWidget *page() const { return m_page; }

    virtual int transitionDuration() const { return 0; }
    virtual int reverseTransitionDuration() const { return 0; }

    // Called by the navigator around a transition; `progress` runs from 0
    // (off) to 1 (in place) forwards and back again when the page closes.
    virtual void beginTransition() {}
    virtual void applyTransition(const QRect &target, double progress);
    virtual void endTransition();

    // Set when the route leaves the stack: what pop() was given, or nothing
    // when it was removed another way.
    QVariant result() const { return m_result; }
    void setResult(const QVariant &result) { m_result = result; }

signals:
    void popped(const QVariant &result);

private:
    QPointer<QWidget> m_page;
    QVariant m_result;
};

enum class AxisDirection { Up, Right, Down, Left };

// The shared page transition: 350 ms in, 250 ms out; the page fades in
// (ease-out) while sliding 5 % of its own size towards `direction`
// (fast-out-slow-in). The page underneath does not move.
class CustomPageRoute : public PageRoute
{
    Q_OBJECT
public:
    static constexpr int forwardDurationMs = 350;
    static constexpr int reverseDurationMs = 250;

    CustomPageRoute(QWidget *page, AxisDirection direction = AxisDirection::Up,
                    QObject *parent = nullptr);

    AxisDirection direction() const { return m_direction; }
    // Where the page starts, as a fraction of its size (x right, y down).
    static QPointF startOffset(AxisDirection direction);

    int transitionDuration() const override { return forwardDurationMs; }
    int reverseTransitionDuration() const override { return reverseDurationMs; }
    void beginTransition() override;
    void applyTransition(const QRect &target, double progress) override;
    void endTransition() override;

    // The page's opacity and offset (fraction of its size) at `progress`.
    double opacityAt(double progress) const;
    QPointF offsetAt(double progress) const;

private:
    AxisDirection m_direction;
    QPointer<QGraphicsOpacityEffect> m_opacity;
};
