#pragma once

#include "ui/page_route.h"

#include <QPointer>

class QGraphicsOpacityEffect;

// The fade that opens the notification centre after a tap: 300 ms in,
// 250 ms out, the page's opacity following an ease-in-out curve.
class FadePageRoute : public PageRoute
{
    Q_OBJECT
public:
    static constexpr int forwardDurationMs = 300;
    static constexpr int reverseDurationMs = 250;

    explicit FadePageRoute(QWidget *page, QObject *parent = nullptr);

    int transitionDuration() const override { return forwardDurationMs; }
    int reverseTransitionDuration() const override { return reverseDurationMs; }
    void beginTransition() override;
    void applyTransition(const QRect &target, double progress) override;
    void endTransition() override;

    static double opacityAt(double progress);

private:
    QPointer<QGraphicsOpacityEffect> m_opacity;
};
