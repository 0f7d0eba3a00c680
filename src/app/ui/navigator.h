#pragma once

#include "ui/page_route.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class ModalLayer;
class QVariantAnimation;

// A stack of pages, one shown at a time, each entering and leaving with its
// route's transition. Dialogs and sheets opened over a navigator's pages
// count as its topmost entries: pop() closes them first, replaceAll() and
// popToFirst() close them all.
class Navigator : public QWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator holding `context`, else the one of the global key.
    static Navigator *of(const QWidget *context);
    // The navigator holding `context`, or nothing.
    static Navigator *enclosing(const QWidget *context);

    // Takes the route (and its page) and shows it with its transition.
    PageRoute *push(PageRoute *route);
    PageRoute *push(QWidget *page);
    // Closes the topmost dialog or sheet, else the top page, which hands
    // `result` to its route's popped(). The first page is never popped:
    // false when there is nothing to close.
    bool pop(const QVariant &result = QVariant());
    bool canPop() const;
    // Shows `route` in place of the top page (dialogs over it close; the
    // page leaves with no result); the pages below stay.
    PageRoute *pushReplacement(PageRoute *route);
    PageRoute *pushReplacement(QWidget *page);
    // Shows `route` in place of every page (they leave with no result).
    PageRoute *replaceAll(PageRoute *route);
    PageRoute *replaceAll(QWidget *page);
    // Back to the first page; the top page plays its closing transition.
    void popToFirst();

    int depth() const { return int(m_routes.size()); }
    QWidget *currentPage() const;
    PageRoute *currentRoute() const;
    QList<QWidget *> pages() const;
    bool isTransitioning() const;
    // The topmost open dialog or sheet over these pages.
    ModalLayer *topLayer() const;

signals:
    void currentPageChanged(QWidget *page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addRoute(PageRoute *route);
    void retire(PageRoute *route);
    void startTransition(PageRoute *route, bool forward, QWidget *background);
    void finishTransition();
    void applyCurrentProgress();
    void updateVisibility();
    void closeLayers();
    bool isPage(const QWidget *widget) const;

    QList<PageRoute *> m_routes;
    // Left the stack; kept until the running transition no longer shows them.
    QList<PageRoute *> m_retiring;
    QVariantAnimation *m_animation = nullptr;
    QPointer<PageRoute> m_animated;
    QPointer<QWidget> m_background;
    bool m_forward = true;
};

// Reaches a navigator from code that holds no widget (notification taps,
// the shop-change clean-up).
class NavigatorKey
{
public:
    Navigator *navigator() const { return m_navigator; }
    void attach(Navigator *navigator) { m_navigator = navigator; }

    // The application's key.
    static NavigatorKey &global();

private:
    QPointer<Navigator> m_navigator;
};
