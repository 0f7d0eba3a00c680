/*
 * Builds the application's root widget and ties shared state to its lifetime. The constructor
 * records the view as the live root, attaches the navigator to the global key, applies the theme,
 * installs the callbacks for shared holders and shop changes, and then pushes the first page. The
 * holders are made on first read as children of the view. Callbacks reach them through a guarded
 * pointer, and the destructor withdraws the callbacks before Qt deletes the children.
 */
#include "root_view.h"

#include "dashboard/dashboard_provider.h"
#include "home.h"
#include "providers/product_list_notifier.h"
#include "registration/begin.h"
#include "services/change_history.h"
#include "services/set_aside_changes.h"
#include "services/shop_change_cleanup.h"
#include "services/updates_sync_service.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "vente/vente.h"
#include "vente/vente_providers.h"

#include <QLocale>
#include <QVBoxLayout>

namespace {
// The QPointer turns null when the view it holds is destroyed, so RootView::of() cannot return a
// dangling root. A newly built view replaces the earlier one.
QPointer<RootView> &liveRoot()
{
    static QPointer<RootView> root;
    return root;
}
} // namespace

RootView::RootView(bool signedIn, const std::optional<QString> &typebise, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("rootView"));
    liveRoot() = this;
    setLocale(QLocale(QLocale::French, QLocale::France));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(this);
    m_navigator->setObjectName(QStringLiteral("appNavigator"));
    m_navigator->setAutoFillBackground(true);
    layout->addWidget(m_navigator);
    NavigatorKey::global().attach(m_navigator);
    // Needs m_navigator, which it dereferences, so it comes after the navigator is created.
    applyTheme();
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, &RootView::applyTheme);
    // Before the first page: a home built now reads the root's holders.
    installShopChangeResets();
    if (signedIn)
        m_navigator->push(new Home(typebise));
    else
        m_navigator->push(new Begin);
    // Whatever screen is shown: a change the service keeps refusing was set aside.
    connect(&UpdatesSyncService::instance(), &UpdatesSyncService::changesSetAside, this, [this](int count, const QString &) {
        showSnackBar(this, UpdatesSyncService::setAsideMessage(count), SnackBar::Kind::Warning, 8000);
    });
    // A confirmed change the service gave no trace of at a full resynchronisation.
    connect(&ChangeHistory::notifier(), &ChangeHistory::Notifier::confirmedMissing, this,
            [this](int count, const QString &) {
        showSnackBar(this, ChangeHistory::missingMessage(count), SnackBar::Kind::Warning, 8000);
    });
    connect(&UpdatesSyncService::instance(), &UpdatesSyncService::sessionRefused, this, [this] {
        showSnackBar(this, UpdatesSyncService::sessionRefusedMessage(), SnackBar::Kind::Warning, 8000);
    });
    // What was set aside before is never left apart in silence: offered
    // again at each start.
    if (signedIn) {
        // An empty reminder means there is nothing to offer, and no snack bar is shown.
        if (const QString reminder = SetAsideChanges::reminder(SetAsideChanges::list().size()); !reminder.isEmpty())
            showSnackBar(this, reminder, SnackBar::Kind::Warning, 8000);
    }
}

RootView::~RootView()
{
    // If a newer root was built before this one goes, the callbacks are already its own; clearing
    // them here would cut it off from its holders.
    if (liveRoot() != this)
        return;
    for (auto holder : {ShopChangeCleanup::RootHolder::ProductList, ShopChangeCleanup::RootHolder::Dashboard,
                        ShopChangeCleanup::RootHolder::VenteCart, ShopChangeCleanup::RootHolder::VenteUi,
                        ShopChangeCleanup::RootHolder::Vente})
        ShopChangeCleanup::setRootHolderReset(holder, {});
    ShopChangeCleanup::setViewCheck({});
    Vente::setSharedHolders({});
    DashboardProvider::setShared({});
}

// Starts with `context` itself and climbs its parents. A null context, or one outside a root view,
// falls through to the live root, which may be null.
RootView *RootView::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *root = qobject_cast<RootView *>(const_cast<QWidget *>(w)))
            return root;
    }
    return liveRoot();
}

void RootView::applyTheme()
{
    // The whole look follows the mode: the application's palette and style
    // sheet, and the root's own palette for what is painted by hand.
    AppTheme::applyToApplication();
    // A palette set on a widget takes precedence over the application's, so the view and the
    // navigator need theirs set again at each mode change.
    const QPalette palette = AppTheme::theme(AppTheme::themeMode()).palette();
    setPalette(palette);
    m_navigator->setPalette(palette);
    ++m_themeApplications;
}

void RootView::installShopChangeResets()
{
    // Only holders already created hold anything to forget.
    QPointer<RootView> self(this);
    // Every counter and dashboard shown works on the root's holders.
    Vente::setSharedHolders([self]() -> VenteState::Holders {
        if (!self)
            return Vente::fallbackHolders();
        VenteState::Holders holders;
        holders.vente = self->venteProvider();
        holders.cart = self->venteCartProvider();
        holders.ui = self->venteUiProvider();
        holders.products = self->productListNotifier();
        return holders;
    });
    DashboardProvider::setShared(
        [self]() -> DashboardProvider * { return self ? self->dashboardProvider() : nullptr; });
    ShopChangeCleanup::setViewCheck([] { return NavigatorKey::global().navigator() != nullptr; });
    ShopChangeCleanup::setRootHolderReset(ShopChangeCleanup::RootHolder::ProductList, [self] {
        // Tests the member rather than calling productListNotifier(), which would create a list
        // just to invalidate it. The next three resets do the same with their holders.
        if (self && self->m_productList)
            self->m_productList->invalidate();
    });
    ShopChangeCleanup::setRootHolderReset(ShopChangeCleanup::RootHolder::Dashboard, [self] {
        if (self && self->m_dashboard)
            self->m_dashboard->resetForShopChange();
    });
    ShopChangeCleanup::setRootHolderReset(ShopChangeCleanup::RootHolder::VenteCart, [self] {
        if (self && self->m_venteCart)
            self->m_venteCart->clear();
    });
    ShopChangeCleanup::setRootHolderReset(ShopChangeCleanup::RootHolder::VenteUi, [self] {
        if (self && self->m_venteUi)
            self->m_venteUi->resetForShopChange();
    });
    // The saved tabs are in the preferences: forgotten even before the holder exists.
    ShopChangeCleanup::setRootHolderReset(ShopChangeCleanup::RootHolder::Vente, [self] {
        // Unlike the resets above, this calls the getter, so the holder is created if needed in
        // order to clear the saved tabs.
        if (self)
            self->venteProvider()->clearSavedTabs();
    });
}

ProductListNotifier *RootView::productListNotifier()
{
    if (!m_productList)
        m_productList = new ProductListNotifier(this);
    return m_productList;
}

DashboardProvider *RootView::dashboardProvider()
{
    if (!m_dashboard) {
        // The member is set before attach() runs, so a read of the provider during that call gets
        // this object and not a second one.
        m_dashboard = new DashboardProvider(this);
        m_dashboard->attach();
    }
    return m_dashboard;
}

VenteProvider *RootView::venteProvider()
{
    if (!m_vente)
        m_vente = new VenteProvider(this);
    return m_vente;
}

// Until the first read m_venteCart is null, and the cart's shop-change reset does nothing.
VenteCartProvider *RootView::venteCartProvider()
{
    if (!m_venteCart)
        m_venteCart = new VenteCartProvider(this);
    return m_venteCart;
}

VenteUiProvider *RootView::venteUiProvider()
{
    if (!m_venteUi)
        m_venteUi = new VenteUiProvider(this);
    return m_venteUi;
}
