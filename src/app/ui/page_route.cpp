/*
 * Moves a page in and out according to a progress between 0 and 1. The plain route puts the page
 * on its target at once, while CustomPageRoute shifts and fades it. Its opacity effect is
 * installed by beginTransition(), driven by applyTransition() and taken off by endTransition(), in
 * that order. The page is held by a guarded pointer, so each step does nothing once the page has
 * been destroyed.
 */
#include "ui/page_route.h"

#include "ui/curves.h"

#include <QGraphicsOpacityEffect>
#include <cmath>

PageRoute::PageRoute(QWidget *page, QObject *parent) : QObject(parent), m_page(page)
{
}

PageRoute::~PageRoute() = default;

void PageRoute::applyTransition(const QRect &target, double)
{
    if (m_page)
        m_page->setGeometry(target);
}

void PageRoute::endTransition()
{
}

CustomPageRoute::CustomPageRoute(QWidget *page, AxisDirection direction, QObject *parent)
    : PageRoute(page, parent), m_direction(direction)
{
}

QPointF CustomPageRoute::startOffset(AxisDirection direction)
{
    // The page starts on the side it moves away from: Up starts 5 % below its place, since y grows
    // downwards.
    switch (direction) {
    case AxisDirection::Up:
        return {0.0, 0.05};
    case AxisDirection::Right:
        return {-0.05, 0.0};
    case AxisDirection::Down:
        return {0.0, -0.05};
    case AxisDirection::Left:
        return {0.05, 0.0};
    }
    return {};
}

double CustomPageRoute::opacityAt(double progress) const
{
    return Curves::easeOut().valueForProgress(progress);
}

QPointF CustomPageRoute::offsetAt(double progress) const
{
    // The offset shrinks as the curve rises. For Up on a page 800 high, a curve value of 0 gives
    // 40 pixels below the target, 0.5 gives 20 and 1 gives none.
    return startOffset(m_direction) * (1.0 - Curves::fastOutSlowIn().valueForProgress(progress));
}

void CustomPageRoute::beginTransition()
{
    if (!page())
        return;
    if (!m_opacity) {
        // An effect still in place is used again when a transition begins before the last one
        // ended. The page owns the effect once it is set.
        m_opacity = new QGraphicsOpacityEffect(page());
        m_opacity->setObjectName(QStringLiteral("pageTransitionOpacity"));
        page()->setGraphicsEffect(m_opacity);
    }
}

void CustomPageRoute::applyTransition(const QRect &target, double progress)
{
    if (!page())
        return;
    const QPointF offset = offsetAt(progress);
    page()->setGeometry(target.translated(int(std::lround(offset.x() * target.width())),
                                          int(std::lround(offset.y() * target.height()))));
    if (m_opacity)
        m_opacity->setOpacity(opacityAt(progress));
}

// Only this route's own effect is taken off; one set on the page by other code stays. Taking it
// off also deletes it.
void CustomPageRoute::endTransition()
{
    // A page at rest draws directly, not through an off-screen copy.
    if (page() && m_opacity && page()->graphicsEffect() == m_opacity)
        page()->setGraphicsEffect(nullptr);
    m_opacity = nullptr;
}
