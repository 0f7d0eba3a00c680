/*
 * Builds the platform administration console and keeps it in step with two data sources, the
 * provider's statistics and the agenda store's events and notes. A provider change runs through
 * onSuperAdminChanged, which settles the set of tabs first and then lets rebuild choose among the
 * loading, error, empty and content views. A store change goes through rebuildFollowUp, which
 * recomputes the index that the shop cards read. The page works through a state object, which must
 * have its provider and store before build runs. Tabs and pages share one order and index.
 */
#include "shop/pages/admin/console/admin_page.h"

#include "core/dates/clock.h"
#include "shop/pages/admin/console/admin_actions_tab.h"
#include "shop/pages/admin/console/admin_agenda_store.h"
#include "shop/pages/admin/console/admin_agenda_tab.h"
#include "shop/pages/admin/console/admin_console_rules.h"
#include "shop/pages/admin/console/admin_overview_tab.h"
#include "shop/pages/admin/console/admin_shops_tab.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/shop_details_page.h"
#include "shop/pages/admin/console/super_admin_activity_report_page.h"
#include "shop/pages/admin/console/super_admin_provider.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <memory>

namespace {

QLabel *consoleLabel(const QString &text, Style::Tone tone, int pixels, Style::Weight weight, QWidget *parent,
                     const QString &name = {})
{
    QLabel *label = Style::label(text, tone, pixels, weight, parent);
    label->setObjectName(name);
    return label;
}

// The "Actions" page (users and platform staff).
QWidget *buildAdminActionsTab(SuperAdminProvider *provider, QWidget *parent)
{
    return new AdminActionsTab(provider, parent);
}

// The "Agenda" page (appointments, notes, broadcasts).
QWidget *buildAdminAgendaTab(SuperAdminProvider *provider, AdminAgendaStore *store, QWidget *parent)
{
    return new AdminAgendaTab(provider, store, parent);
}

} // namespace

// The raw pointers are not deleted here: the page's Qt object tree owns the widgets, the provider
// and the store.
class AdminPageState
{
public:
    explicit AdminPageState(AdminPage *page) : q(page) {}

    void build();
    void onSuperAdminChanged();
    void updateTabController();
    void rebuild();
    void onMainTabChanged(int index);
    void rebuildFollowUp();
    void loadEventsAndNotes();
    void refreshAdminData(std::function<void()> done);
    bool isPrimary() const { return provider->isPrimaryAdmin(); }

    AdminPage *q;
    SuperAdminProvider *provider = nullptr;
    AdminAgendaStore *store = nullptr;
    // The shops tab holds this member's address, so it is rebuilt in place rather than replaced by
    // another object.
    AdminConsoleRules::FollowUpIndex followUp;
    // Starts at the largest quint64, so the first rebuild hands the statistics on unless the
    // provider's count has that very value.
    quint64 seenGeneration = quint64(-1);
    QStringList tabLabels;

    QPushButton *reportButton = nullptr;
    QPushButton *refreshButton = nullptr;
    QWidget *tabStrip = nullptr;
    QTabBar *mainTabs = nullptr;
    QStackedWidget *body = nullptr;
    QLabel *errorMessage = nullptr;
    QPushButton *retryButton = nullptr;
    QFrame *banner = nullptr;
    QLabel *bannerText = nullptr;
    QPushButton *bannerButton = nullptr;
    QStackedWidget *pages = nullptr;
    AdminOverviewTab *overview = nullptr;
    AdminShopsTab *shops = nullptr;
    QWidget *actions = nullptr;
    QWidget *agenda = nullptr;
};

// Creates the widgets once, connects the signals, then sets the tabs and the first view. The
// agenda tab and the connections at the end need both the provider and the store.
void AdminPageState::build()
{
    q->setObjectName(QStringLiteral("AdminPage"));
    Style::setSurface(q, Style::Surface::Page);
    const bool desktop = PlatformAdaptive::isDesktop(q);
    auto *v = new QVBoxLayout(q);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto bar = LocationWidgets::appBar(q, QStringLiteral("⚙"), QStringLiteral("Super Admin"), desktop ? 17 : 15);
    reportButton = LocationWidgets::appBarAction(QStringLiteral("▤"), QStringLiteral("Rapport d'activité"), QStringLiteral("reportButton"), bar.bar);
    refreshButton = LocationWidgets::appBarAction(QStringLiteral("↻"), QStringLiteral("Actualiser"), QStringLiteral("refreshButton"), bar.bar);
    bar.layout->addWidget(reportButton);
    bar.layout->addWidget(refreshButton);
    QObject::connect(reportButton, &QPushButton::clicked, q, [this] { q->openActivityReport(); });
    QObject::connect(refreshButton, &QPushButton::clicked, q, [this] { refreshAdminData({}); });
    v->addWidget(bar.bar);

    tabStrip = new QWidget(q);
    tabStrip->setObjectName(QStringLiteral("mainTabStrip"));
    Style::setSurface(tabStrip, Style::Surface::PlainCard);
    Style::setCorners(tabStrip, 0);
    auto *ts = new QVBoxLayout(tabStrip);
    ts->setContentsMargins(8, 4, 8, 0);
    ts->setSpacing(0);
    mainTabs = new QTabBar(tabStrip);
    mainTabs->setObjectName(QStringLiteral("mainTabs"));
    mainTabs->setDrawBase(false);
    mainTabs->setExpanding(true);
    Style::setFont(mainTabs, 0, Style::Weight::Medium);
    ts->addWidget(mainTabs);
    ts->addWidget(Style::divider(tabStrip));
    v->addWidget(tabStrip);

    body = new QStackedWidget(q);
    body->setObjectName(QStringLiteral("consoleBody"));
    // 0: loading.
    auto *loading = new QWidget(body);
    loading->setObjectName(QStringLiteral("loadingView"));
    auto *lv = new QVBoxLayout(loading);
    lv->addStretch(1);
    auto *ring = new QProgressBar(loading);
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(160, 6);
    lv->addWidget(ring, 0, Qt::AlignHCenter);
    lv->addWidget(consoleLabel(QStringLiteral("Chargement des données..."), Style::Tone::Secondary, ConsoleWidgets::points(11),
                               Style::Weight::Normal, loading),
                  0, Qt::AlignHCenter);
    lv->addStretch(1);
    body->addWidget(loading);
    // 1: error.
    auto *error = new QWidget(body);
    error->setObjectName(QStringLiteral("errorView"));
    auto *ev = new QVBoxLayout(error);
    const int pad = int(PlatformAdaptive::horizontalPadding(q));
    ev->setContentsMargins(pad, pad, pad, pad);
    ev->addStretch(1);
    auto *card = new Card(error, Style::Surface::Expense);
    card->setObjectName(QStringLiteral("errorCard"));
    card->setMinimumWidth(desktop ? 420 : 300);
    card->setMaximumWidth(desktop ? 520 : 420);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(desktop ? 32 : 22, desktop ? 28 : 20, desktop ? 32 : 22, desktop ? 28 : 20);
    cv->setSpacing(12);
    cv->addWidget(consoleLabel(QStringLiteral("⊗"), Style::Tone::Error, ConsoleWidgets::points(desktop ? 40 : 32), Style::Weight::Normal, card), 0,
                  Qt::AlignHCenter);
    cv->addWidget(consoleLabel(QStringLiteral("Erreur"), Style::Tone::Error, ConsoleWidgets::points(desktop ? 16 : 14), Style::Weight::Bold, card),
                  0, Qt::AlignHCenter);
    errorMessage = consoleLabel(QString(), Style::Tone::Text, 0, Style::Weight::Normal, card, QStringLiteral("errorMessage"));
    errorMessage->setWordWrap(true);
    errorMessage->setAlignment(Qt::AlignCenter);
    cv->addWidget(errorMessage);
    retryButton = Style::button(QStringLiteral("↻ Réessayer"), Style::Button::Danger, card);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    QObject::connect(retryButton, &QPushButton::clicked, q, [this] { refreshAdminData({}); });
    cv->addWidget(retryButton, 0, Qt::AlignHCenter);
    ev->addWidget(card, 0, Qt::AlignHCenter);
    ev->addStretch(1);
    body->addWidget(error);
    // 2: empty.
    auto *empty = new EmptyState(QStringLiteral("Aucune donnée disponible"), QStringLiteral("☐"), body);
    empty->setObjectName(QStringLiteral("emptyView"));
    body->addWidget(empty);
    // 3: content.
    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("contentView"));
    auto *cov = new QVBoxLayout(content);
    cov->setContentsMargins(0, 0, 0, 0);
    cov->setSpacing(0);
    banner = new QFrame(content);
    banner->setObjectName(QStringLiteral("cacheBanner"));
    Style::setSurface(banner, Style::Surface::Warning);
    auto *bh = new QHBoxLayout(banner);
    bh->setContentsMargins(14, 6, 10, 6);
    bh->addWidget(consoleLabel(QStringLiteral("☁"), Style::Tone::Warning, ConsoleWidgets::points(14), Style::Weight::Normal, banner));
    bannerText = consoleLabel(QString(), Style::Tone::Warning, 0, Style::Weight::Medium, banner, QStringLiteral("cacheBannerText"));
    bh->addWidget(bannerText, 1);
    bannerButton = Style::button(QStringLiteral("Actualiser"), Style::Button::Outlined, banner);
    bannerButton->setObjectName(QStringLiteral("bannerRefreshButton"));
    QObject::connect(bannerButton, &QPushButton::clicked, q, [this] { refreshAdminData({}); });
    bh->addWidget(bannerButton);
    auto *bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(12, 8, 12, 0);
    bannerRow->addWidget(banner);
    cov->addLayout(bannerRow);
    pages = new QStackedWidget(content);
    pages->setObjectName(QStringLiteral("mainPages"));
    auto open = [this](const Json &shop) { q->showShopDetails(shop); };
    // Parented to pages but not yet in the stack; updateTabController adds the pages in the order
    // the role calls for.
    overview = new AdminOverviewTab(open, pages);
    shops = new AdminShopsTab(open, pages);
    agenda = buildAdminAgendaTab(provider, store, pages);
    cov->addWidget(pages, 1);
    body->addWidget(content);
    v->addWidget(body, 1);

    QObject::connect(mainTabs, &QTabBar::currentChanged, q, [this](int index) { onMainTabChanged(index); });
    QObject::connect(provider, &SuperAdminProvider::stateChanged, q, [this] { onSuperAdminChanged(); });
    QObject::connect(store, &AdminAgendaStore::eventsChanged, q, [this] { rebuildFollowUp(); });
    QObject::connect(store, &AdminAgendaStore::notesChanged, q, [this] { rebuildFollowUp(); });
    shops->setFollowUp(&followUp);
    // The bar has no tabs yet, so this first call fills it for either role. It precedes rebuild so
    // that the overview knows the role before it gets statistics.
    updateTabController();
    rebuild();
}

void AdminPageState::onSuperAdminChanged()
{
    // While the page is not shown the change is left alone, and the provider's message with it:
    // consuming it here would use it up without the user seeing it.
    if (!StillShown::isShown(q))
        return;
    const QString message = provider->consumeSnackBarMessage();
    if (!message.isEmpty())
        showSnackBar(q, message, SnackBar::Kind::Warning);
    updateTabController();
    rebuild();
}

// Rebuilds the tabs when their number does not fit the role, 4 for the primary administrator and 3
// for other staff; otherwise the current tab stays. Going from 3 to 4, Actions comes in at index 2
// and Agenda moves from 2 to 3.
void AdminPageState::updateTabController()
{
    const bool primary = isPrimary();
    const int wanted = primary ? 4 : 3;
    if (mainTabs->count() != wanted) {
        // Without the blocker, removing and adding tabs would emit currentChanged and call
        // onMainTabChanged on half-built pages. The page index is therefore set by hand below.
        const QSignalBlocker blocker(mainTabs);
        while (mainTabs->count() > 0)
            mainTabs->removeTab(0);
        // removeWidget takes a page off the stack without deleting it, so the same page objects go
        // back in with their contents.
        while (pages->count() > 0)
            pages->removeWidget(pages->widget(0));
        tabLabels = {QStringLiteral("Vue d'ensemble"), QStringLiteral("Boutiques")};
        QStringList glyphs = {QStringLiteral("▦"), QStringLiteral("⌂")};
        pages->addWidget(overview);
        pages->addWidget(shops);
        if (primary) {
            // Built the first time the primary administrator's tabs are needed, then kept and used
            // again.
            if (!actions)
                actions = buildAdminActionsTab(provider, pages);
            pages->addWidget(actions);
            tabLabels << QStringLiteral("Actions");
            glyphs << QStringLiteral("⚙");
        } else if (actions) {
            // Out of the stack but still a child of pages, so it is hidden explicitly.
            actions->hide();
        }
        pages->addWidget(agenda);
        tabLabels << QStringLiteral("Agenda");
        glyphs << QStringLiteral("▣");
        for (int i = 0; i < tabLabels.size(); ++i)
            mainTabs->addTab(glyphs[i] + QStringLiteral("  ") + tabLabels[i]);
        mainTabs->setCurrentIndex(0);
        pages->setCurrentIndex(0);
    }
    // Outside the count check, so the overview is told the role even when the tabs stay as they
    // are.
    overview->setPrimary(primary);
}

void AdminPageState::rebuild()
{
    const SuperAdminState &s = provider->state();
    // Either kind of load disables the refresh, retry and banner buttons, so a second click cannot
    // start another load meanwhile.
    const bool busy = s.isLoading || s.isRefreshing;
    const bool hasStats = s.stats.has_value();
    reportButton->setVisible(isPrimary());
    reportButton->setEnabled(hasStats);
    refreshButton->setEnabled(!busy);
    refreshButton->setText(s.isRefreshing ? QStringLiteral("◌") : QStringLiteral("↻"));
    retryButton->setEnabled(!busy);
    bannerButton->setEnabled(!busy);
    tabStrip->setVisible(hasStats);
    // The first match wins: loading, error, missing statistics, content. A state with both
    // statistics and an error message shows the error card.
    if (s.isLoading) {
        body->setCurrentIndex(0);
    } else if (!s.errorMessage.isEmpty()) {
        errorMessage->setText(s.errorMessage);
        body->setCurrentIndex(1);
    } else if (!hasStats) {
        body->setCurrentIndex(2);
    } else {
        banner->setVisible(s.statsFromCache);
        bannerText->setText(s.isRefreshing ? QStringLiteral("Données en cache — actualisation en cours…")
                                           : QStringLiteral("Données en cache — connexion serveur indisponible"));
        body->setCurrentIndex(3);
    }
    // A state change may concern just a flag such as isRefreshing; comparing generations spares
    // both tabs a redraw when the statistics are the same.
    if (provider->statsGeneration() != seenGeneration) {
        seenGeneration = provider->statsGeneration();
        // Points into the provider's state; nothing is copied here.
        const Json *stats = s.stats ? &*s.stats : nullptr;
        shops->setStats(stats);
        overview->setStats(stats);
    }
}

void AdminPageState::onMainTabChanged(int index)
{
    pages->setCurrentIndex(index);
    // Index 1 is the shops page for both roles, as Actions and Agenda come after it. Opening it
    // loads events and notes again for the cards' badges.
    if (index == 1 && StillShown::isShown(q))
        loadEventsAndNotes();
}

void AdminPageState::loadEventsAndNotes()
{
    store->loadEvents();
    store->loadNotes();
}

// Works the index out anew from the event and note lists and today's date. It runs for either
// signal, so after a reload of both it may run once with one new and one old list.
void AdminPageState::rebuildFollowUp()
{
    followUp.rebuild(store->flatEventsList(), store->notes(), Clock::today());
    // The pointer is the same as before; the call is made to have the cards refreshed.
    shops->setFollowUp(&followUp);
}

// Starts three loads and lets whichever ends last call done: the shared counter goes from 3 to 2
// to 1 to 0. This relies on each load calling back once, also when it fails; with one call
// missing, done would not run.
void AdminPageState::refreshAdminData(std::function<void()> done)
{
    auto remaining = std::make_shared<int>(3);
    auto one = [remaining, done] {
        if (--*remaining == 0 && done)
            done();
    };
    provider->loadStats(one);
    store->loadNotes(one);
    store->loadEvents(one);
}

// The order counts: the state must exist to hold the provider and the store, and build uses both.
// As children of the page they are deleted with it.
AdminPage::AdminPage(QWidget *parent) : QWidget(parent), m_state(std::make_unique<AdminPageState>(this))
{
    m_state->provider = new SuperAdminProvider(this);
    m_state->store = new AdminAgendaStore(this);
    m_state->build();
    // Statistics once the console is on screen; the agenda at once.
    afterFirstFrame(this, [this] { m_state->provider->loadStats(); });
    m_state->loadEventsAndNotes();
}

AdminPage::~AdminPage()
{
    // Comes first in the teardown: m_state is freed after this body, and the provider itself, a
    // child of the page, later still in QWidget's destructor.
    m_state->provider->dispose();
}

SuperAdminProvider *AdminPage::provider() const { return m_state->provider; }

AdminAgendaStore *AdminPage::agendaStore() const { return m_state->store; }

void AdminPage::refreshAdminData(std::function<void()> done) { m_state->refreshAdminData(std::move(done)); }

void AdminPage::showShopDetails(const Json &shop)
{
    if (!shop.is_object())
        return;
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The QPointer turns null when this page is destroyed, so a callback that comes later does
    // nothing. The details page's own callback reloads the statistics, while its closing reloads
    // the events and notes.
    QPointer<AdminPage> self(this);
    auto *page = new ShopDetailsPage(shop, [self] {
        if (self)
            self->m_state->provider->loadStats();
    });
    PageRoute *route = nav->push(page);
    if (route) {
        QObject::connect(route, &PageRoute::popped, this, [self](const QVariant &) {
            if (self && StillShown::isShown(self))
                self->m_state->loadEventsAndNotes();
        });
    }
}

// The button is hidden or disabled under the same two conditions, but the method is public, so it
// checks them itself.
void AdminPage::openActivityReport()
{
    if (!m_state->isPrimary() || !m_state->provider->state().stats)
        return;
    if (Navigator *nav = Navigator::of(this))
        nav->push(new SuperAdminActivityReportPage(m_state->provider));
}

QStringList AdminPage::mainTabLabels() const { return m_state->tabLabels; }

int AdminPage::currentMainTab() const { return m_state->mainTabs->currentIndex(); }

// Goes through the tab bar, so currentChanged switches the page as a click does; setting the index
// already current emits nothing.
void AdminPage::setCurrentMainTab(int index) { m_state->mainTabs->setCurrentIndex(index); }
