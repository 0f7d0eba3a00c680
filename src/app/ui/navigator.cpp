/*
 * Keeps a stack of page routes, animates the change between them and turns the user's back
 * gestures into going back. Each stack change first finishes the running transition, updates
 * m_routes, moves leaving routes to m_retiring, starts the new transition and only then emits its
 * signals. One animation serves all transitions; finishTransition() settles the page it moved and
 * schedules the retired routes for deletion. Modal layers are direct children of the navigator,
 * kept above the pages and closed before a page is popped. An application-wide event filter,
 * shared by all navigators, relays back gestures as Escape.
 */
#include "ui/navigator.h"

#include "ui/forms/typed_input.h"
#include "ui/modal_layer.h"
#include "ui/still_shown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// KeypadModifier is masked out, so only real modifiers such as Shift or Ctrl make it a different
// key.
bool isEscape(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isAltLeft(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Left && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}

// The navigator a back gesture at `widget` is for: the one holding it, or,
// for a window with nothing focused, the deepest one shown in it.
Navigator *navigatorForBack(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (auto *navigator = qobject_cast<Navigator *>(widget))
        return navigator;
    if (auto *navigator = Navigator::enclosing(widget))
        return navigator;
    Navigator *deepest = nullptr;
    int deepestLevel = -1;
    for (Navigator *navigator : widget->findChildren<Navigator *>()) {
        if (!navigator->isVisible())
            continue;
        // Counts the steps up to `widget`: a navigator directly in the window has level 1, one
        // inside a page of that navigator has level 3 and wins. On equal levels the first one
        // found stays.
        int level = 0;
        for (QWidget *w = navigator; w && w != widget; w = w->parentWidget())
            ++level;
        if (level > deepestLevel) {
            deepest = navigator;
            deepestLevel = level;
        }
    }
    return deepest;
}

// What the user's "back" does at a navigator: closes the topmost dialog or
// sheet when it may be dismissed (one that must be answered stays, and the
// gesture stops at it), else pops the top page. False when there is nothing
// to go back from.
bool navigatorGoBack(Navigator *navigator)
{
    if (ModalLayer *layer = navigator->topLayer()) {
        layer->dismiss();
        return true;
    }
    if (navigator->depth() <= 1)
        return false;
    // The user may answer later, when the navigator is gone or another page is on top; the page is
    // popped only if it is still the current one.
    QPointer<Navigator> guard(navigator);
    QPointer<QWidget> page(navigator->currentPage());
    TypedInput::confirmDrop(navigator, page, [guard, page] {
        if (guard && page && guard->currentPage() == page)
            guard->pop();
    });
    return true;
}

// Every back gesture (Escape, Alt+Left, the mouse's back button) reaches the
// screen as one Escape press, sent where the keyboard is (else to the top
// dialog or page): a screen that must refuse to close (a sale being
// written, a dialog that cannot be dismissed) takes it, and what no widget
// takes climbs to the navigator, which goes back.
class NavigatorBackGestures : public QObject
{
public:
    // Each Navigator constructor calls this, but one filter is enough: a second would relay each
    // gesture twice. Without an application object it does nothing, and a later call can still
    // install it.
    static void install()
    {
        static NavigatorBackGestures *filter = nullptr;
        if (filter || !qApp)
            return;
        filter = new NavigatorBackGestures(qApp);
        qApp->installEventFilter(filter);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // An Escape no widget of the pages took has climbed to their navigator.
            if (auto *navigator = qobject_cast<Navigator *>(widget); navigator && isEscape(key)) {
                if (navigatorGoBack(navigator)) {
                    key->accept();
                    return true;
                }
                // With nothing to go back from, the key keeps climbing, so a navigator nested in a
                // page leaves it to the one outside.
                return false;
            }
            if (m_delivering)
                return false;
            // Escape at a focused widget takes the ordinary road up; only a
            // window with nothing focused, and Alt+Left, need the relay.
            // A drop-down's list is a window of its own: its Escape closes the list alone.
            const bool relay = isAltLeft(key) || (isEscape(key) && widget->isWindow() && widget->windowType() != Qt::Popup);
            return relay && deliver(navigatorForBack(widget));
        }
        case QEvent::MouseButtonPress:
        // A quick second press arrives as a double click; without this case it would be lost as a
        // back gesture.
        case QEvent::MouseButtonDblClick:
            if (!m_delivering && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton)
                return deliver(navigatorForBack(widget));
            return false;
        default:
            return false;
        }
    }

private:
    using QObject::QObject;

    // Prefers the focused widget inside the navigator, then the top layer, then the current page.
    // It returns true once the Escape is sent, whether or not a widget took it, so the original
    // event goes no further.
    bool deliver(Navigator *navigator)
    {
        if (!navigator)
            return false;
        QWidget *target = navigator;
        QWidget *focus = QApplication::focusWidget();
        if (focus && navigator->isAncestorOf(focus))
            target = focus;
        else if (ModalLayer *layer = navigator->topLayer())
            target = layer;
        else if (QWidget *page = navigator->currentPage())
            target = page;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Set while the event is sent, so that the filter does not relay this Escape again on its
        // way up.
        m_delivering = true;
        QCoreApplication::sendEvent(target, &escape);
        m_delivering = false;
        return true;
    }

    bool m_delivering = false;
};

} // namespace

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    NavigatorBackGestures::install();
    m_animation = new QVariantAnimation(this);
    m_animation->setObjectName(QStringLiteral("pageTransition"));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { applyCurrentProgress(); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { finishTransition(); });
}

Navigator::~Navigator()
{
    // The child animation is destroyed only after this class's own members; stopping it here keeps
    // its slots from running on destroyed lists.
    m_animation->stop();
}

// The search starts at the parent, so for a navigator it gives the one around it; of() accepts the
// context itself.
Navigator *Navigator::enclosing(const QWidget *context)
{
    for (QWidget *w = context ? context->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

Navigator *Navigator::of(const QWidget *context)
{
    if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(context)))
        return navigator;
    if (auto *navigator = enclosing(context))
        return navigator;
    return NavigatorKey::global().navigator();
}

QWidget *Navigator::currentPage() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last()->page();
}

PageRoute *Navigator::currentRoute() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last();
}

QList<QWidget *> Navigator::pages() const
{
    QList<QWidget *> result;
    for (auto *route : m_routes)
        result.append(route->page());
    return result;
}

bool Navigator::isTransitioning() const
{
    return m_animation->state() != QAbstractAnimation::Stopped;
}

// Qt keeps child widgets in stacking order, and so the list is read from its end. A layer that is
// closing remains a child until its deferred deletion and is skipped.
ModalLayer *Navigator::topLayer() const
{
    const auto layers = findChildren<ModalLayer *>(Qt::FindDirectChildrenOnly);
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        if (!(*it)->isClosing())
            return *it;
    }
    return nullptr;
}

bool Navigator::canPop() const
{
    return topLayer() || m_routes.size() > 1;
}

PageRoute *Navigator::push(QWidget *page)
{
    return push(new PageRoute(page));
}

// Takes ownership of the route, and deletes it when it has no page. Open layers are not closed:
// updateVisibility() raises them above the new page.
PageRoute *Navigator::push(PageRoute *route)
{
    if (!route || !route->page()) {
        delete route;
        return nullptr;
    }
    finishTransition();
    QWidget *previous = currentPage();
    addRoute(route);
    startTransition(route, true, previous);
    emit currentPageChanged(route->page());
    return route;
}

// An open layer receives the result in place of the page, so one call removes one or the other.
// The first page is never popped.
bool Navigator::pop(const QVariant &result)
{
    if (auto *layer = topLayer()) {
        layer->done(result);
        return true;
    }
    if (m_routes.size() <= 1)
        return false;
    finishTransition();
    PageRoute *route = m_routes.takeLast();
    route->setResult(result);
    // Retired before the transition starts: with a duration of 0, startTransition() finishes at
    // once and cleans up what is in m_retiring.
    retire(route);
    QWidget *top = currentPage();
    top->setGeometry(rect());
    startTransition(route, false, top);
    // The new top first: a result handler may well push again.
    emit currentPageChanged(top);
    // The route is still valid even if a handler of the signal above pushed a page and so finished
    // the transition, because its deletion is deferred.
    emit route->popped(result);
    return true;
}

PageRoute *Navigator::pushReplacement(QWidget *page)
{
    return pushReplacement(new PageRoute(page));
}

// The replaced page is retired but remains visible as the background while the new one moves in.
// Its popped() carries an empty result, after the new page has become current.
PageRoute *Navigator::pushReplacement(PageRoute *route)
{
    if (!route || !route->page()) {
        delete route;
        return nullptr;
    }
    if (m_routes.isEmpty())
        return push(route);
    closeLayers();
    finishTransition();
    QWidget *previous = currentPage();
    PageRoute *replaced = m_routes.takeLast();
    retire(replaced);
    addRoute(route);
    startTransition(route, true, previous);
    emit currentPageChanged(route->page());
    emit replaced->popped(QVariant());
    return route;
}

PageRoute *Navigator::replaceAll(QWidget *page)
{
    return replaceAll(new PageRoute(page));
}

// Only the former top page stays visible behind the new one; the other retired pages are hidden.
// popped() is emitted from the top down: a stack of A, B, C reports C, B, A.
PageRoute *Navigator::replaceAll(PageRoute *route)
{
    if (!route || !route->page()) {
        delete route;
        return nullptr;
    }
    closeLayers();
    finishTransition();
    QWidget *previous = currentPage();
    const QList<PageRoute *> removed = m_routes;
    m_routes.clear();
    for (auto *old : removed)
        retire(old);
    addRoute(route);
    startTransition(route, true, previous);
    emit currentPageChanged(route->page());
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        emit (*it)->popped(QVariant());
    return route;
}

// From A, B, C, D, the top D is animated away over A while B and C are retired unseen; popped()
// then comes for D, C and B. Layers are closed even when only one page is left.
void Navigator::popToFirst()
{
    closeLayers();
    if (m_routes.size() <= 1)
        return;
    finishTransition();
    PageRoute *top = m_routes.takeLast();
    const QList<PageRoute *> between = m_routes.mid(1);
    m_routes.resize(1);
    retire(top);
    for (auto *route : between)
        retire(route);
    QWidget *first = currentPage();
    first->setGeometry(rect());
    startTransition(top, false, first);
    emit currentPageChanged(first);
    emit top->popped(QVariant());
    for (auto it = between.crbegin(); it != between.crend(); ++it)
        emit (*it)->popped(QVariant());
}

// Page and route become children of the navigator. A widget is hidden by setParent(), and the page
// shows again when the transition calls updateVisibility().
void Navigator::addRoute(PageRoute *route)
{
    route->setParent(this);
    QWidget *page = route->page();
    page->setParent(this);
    page->setGeometry(rect());
    m_routes.append(route);
}

// The page leaves the stack but must live on for its exit animation; finishTransition() disposes
// of it.
void Navigator::retire(PageRoute *route)
{
    StillShown::markClosed(route->page());
    m_retiring.append(route);
}

// Progress runs from 0 to 1 for an arriving page and from 1 to 0 for a leaving one. The members
// are set before the duration is tested, since finishTransition() reads them to settle a change
// without animation.
void Navigator::startTransition(PageRoute *route, bool forward, QWidget *background)
{
    const int duration = forward ? route->transitionDuration() : route->reverseTransitionDuration();
    m_animated = route;
    m_forward = forward;
    m_background = background;
    if (duration <= 0) {
        finishTransition();
        return;
    }
    route->beginTransition();
    const double from = forward ? 0.0 : 1.0;
    route->applyTransition(rect(), from);
    updateVisibility();
    m_animation->setDuration(duration);
    m_animation->setStartValue(from);
    m_animation->setEndValue(1.0 - from);
    m_animation->start();
}

void Navigator::applyCurrentProgress()
{
    if (m_animated)
        m_animated->applyTransition(rect(), m_animation->currentValue().toDouble());
}

// Runs at the animation's end and also before each stack change, so two transitions never overlap;
// with nothing pending it only refreshes visibility. An arriving page is put at its final place,
// while a leaving one is about to be hidden and needs none.
void Navigator::finishTransition()
{
    m_animation->stop();
    if (m_animated) {
        if (m_forward)
            m_animated->applyTransition(rect(), 1.0);
        m_animated->endTransition();
    }
    m_animated = nullptr;
    m_background = nullptr;
    // The list is emptied before its routes are handled, so none of them can be disposed of twice.
    const QList<PageRoute *> retiring = std::exchange(m_retiring, {});
    for (auto *route : retiring) {
        if (QWidget *page = route->page()) {
            page->hide();
            page->deleteLater();
        }
        route->deleteLater();
    }
    updateVisibility();
}

void Navigator::updateVisibility()
{
    // During a transition the moving page (the new top, or the one leaving)
    // is drawn over the still page under it.
    QWidget *top = currentPage();
    QWidget *moving = m_animated ? m_animated->page() : nullptr;
    QWidget *still = moving ? m_background.data() : nullptr;
    auto shown = [&](QWidget *page) { return page && (page == top || page == moving || page == still); };
    for (auto *route : m_routes)
        route->page()->setVisible(shown(route->page()));
    for (auto *route : m_retiring) {
        if (route->page())
            route->page()->setVisible(shown(route->page()));
    }
    if (still)
        still->raise();
    if (moving)
        moving->raise();
    else if (top)
        top->raise();
    // Dialogs, sheets and snack bars stay above every page.
    QList<QWidget *> overlays;
    for (auto *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!isPage(child))
            overlays.append(child);
    }
    // Raised in their existing stacking order, which keeps the overlays' order among themselves
    // and the top layer on top.
    for (auto *overlay : overlays)
        overlay->raise();
}

// Retiring pages count too; otherwise a page on its way out would be raised as an overlay.
bool Navigator::isPage(const QWidget *widget) const
{
    auto holds = [widget](const QList<PageRoute *> &routes) {
        return std::any_of(routes.cbegin(), routes.cend(),
                           [widget](const PageRoute *route) { return route->page() == widget; });
    };
    return holds(m_routes) || holds(m_retiring);
}

void Navigator::closeLayers()
{
    // Ends because done() marks a layer as closing at once and topLayer() then skips it. A layer
    // opened by a finished() handler on this navigator is closed as well.
    while (auto *layer = topLayer())
        layer->done(QVariant());
}

// The animated page is left to applyTransition(), which derives its place from the new rect and
// the current progress. The background is resized separately because it may be a retired page, no
// longer in m_routes.
void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto *route : m_routes) {
        if (route != m_animated)
            route->page()->setGeometry(rect());
    }
    if (m_background)
        m_background->setGeometry(rect());
    applyCurrentProgress();
}

NavigatorKey &NavigatorKey::global()
{
    static NavigatorKey key;
    return key;
}
