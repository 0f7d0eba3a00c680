/*
 * Fades a page by giving it an opacity effect in beginTransition, updating it at each
 * applyTransition step and removing it in endTransition.
 */
#include "ui/fade_page_route.h"


#include <QGraphicsOpacityEffect>
#include <QWidget>

FadePageRoute::FadePageRoute(QWidget *page, QObject *parent) : PageRoute(page, parent) {}

double FadePageRoute::opacityAt(double progress)
{
    // Slow at both ends: progress 0.25 gives 0.125, and 0.5 gives 0.5.
    static const QEasingCurve curve(QEasingCurve::InOutQuad);
    return curve.valueForProgress(progress);
}

void FadePageRoute::beginTransition()
{
    if (!page() || m_opacity)
        return;
    m_opacity = new QGraphicsOpacityEffect(page());
    m_opacity->setObjectName(QStringLiteral("fadeTransitionOpacity"));
    page()->setGraphicsEffect(m_opacity);
}

void FadePageRoute::applyTransition(const QRect &target, double progress)
{
    if (!page())
        return;
    page()->setGeometry(target);
    if (m_opacity)
        m_opacity->setOpacity(opacityAt(progress));
}

void FadePageRoute::endTransition()
{
    // The page owns its effect and deletes it here; an effect set by other code stays.
    if (page() && m_opacity && page()->graphicsEffect() == m_opacity)
        page()->setGraphicsEffect(nullptr);
    m_opacity = nullptr;
}
