/*
 * Draws the counter screen and keeps it in step with a VenteState, which holds the tabs, their
 * carts and the settings. Signals from the state and its providers ask for a redraw on the next
 * event-loop turn; redraw() then updates the header, tab strip, body and overlay from the state.
 * Nothing is drawn until firstFrame() has restored the tabs, because the drawing code reads the
 * current tab. Changes in the record boxes also start a throttled reload of the product list. The
 * destructor saves the carts before it marks the state disposed and cuts the connections.
 */
#include "vente/vente.h"

#include "common/change_notifiers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "models/store/value_json.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "services/providers_refresh.h"
#include "services/sale/cart_line.h"
#include "services/sale/location_stock.h"
#include "services/sale/point_de_vente_scope.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/modal_layer.h"
#include "ui/navigation/home_route.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/product_selection_page.h"
#include "vente/sale_location.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_checkout.h"
#include "vente/vente_hooks.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using VenteIcons::Icon;

namespace {

// Empty until setSharedHolders() fills it. Being local to the function, it is built at the first
// call, so the setter does not depend on the order in which the program's static objects start.
std::function<VenteState::Holders()> &sharedHoldersSource()
{
    static std::function<VenteState::Holders()> source;
    return source;
}

// The sale tabs: one named after a long customer name is no wider than
// 180 pixels, its text elided.
class SaleTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    // Caps the width and leaves the height alone: a hint of 240 pixels becomes 180, one of 120
    // stays 120. The bar is set not to expand, so tabs keep this width, and its ElideRight mode
    // shortens the text that no longer fits.
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        size.setWidth(std::min(size.width(), 180));
        return size;
    }
};

// The veil and card shown while the current tab writes its sale.
class LoadingOverlay : public TintVeil
{
public:
    explicit LoadingOverlay(QWidget *parent) : TintVeil(parent)
    {
        setObjectName(QStringLiteral("loadingOverlay"));
        auto *outer = new QVBoxLayout(this);
        outer->setAlignment(Qt::AlignCenter);
        auto *card = new Card(this, Style::Surface::PlainCard);
        card->setObjectName(QStringLiteral("loadingCard"));
        card->setFixedWidth(300);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(28, 28, 28, 28);
        layout->setSpacing(14);
        auto *badge = new QLabel(card);
        badge->setFixedSize(64, 64);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(VenteIcons::pixmap(Icon::Cart, 32, AppTheme::color(ColorRole::OnPrimary)));
        Style::setSurface(badge, Style::Surface::Brand);
        // A radius of half the 64-pixel side turns the square badge into a disc.
        Style::setCorners(badge, 32);
        layout->addWidget(badge, 0, Qt::AlignHCenter);
        layout->addWidget(new Spinner(36, 3.5, card), 0, Qt::AlignHCenter);
        auto *title = Style::label(QStringLiteral("Création de la vente"), Style::Tone::Text, 18, Style::Weight::Bold, card);
        title->setObjectName(QStringLiteral("loadingTitle"));
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *wait = Style::label(QStringLiteral("Veuillez patienter..."), Style::Tone::Secondary, 14, Style::Weight::Normal, card);
        wait->setAlignment(Qt::AlignCenter);
        layout->addWidget(wait);
        outer->addWidget(card);
    }

protected:
    // Leaves the event accepted, so a press on the veil is not passed up to the widget below it.
    // The veil covers the body only; the header's controls stay reachable and are held back by
    // refuseWhileSaleIsWritten() or by being disabled.
    void mousePressEvent(QMouseEvent *) override {}
};

// A white text on the brand header, the weight of a chip.
void onBrandText(QWidget *widget, int pixelSize, Style::Weight weight)
{
    Style::setTone(widget, Style::Tone::OnPrimary);
    Style::setFont(widget, pixelSize, weight);
}

QIcon onBrandIcon(Icon icon, int size = 18)
{
    return VenteIcons::icon(icon, size, AppTheme::color(ColorRole::OnPrimary));
}

} // namespace

// Call it before a Vente is built: the constructor asks for the holders once and hands them to its
// state, so a source set later does not change a screen that already exists.
void Vente::setSharedHolders(std::function<VenteState::Holders()> source)
{
    sharedHoldersSource() = std::move(source);
}

// Calls the source afresh each time, so it is the source that must return the same holders if
// several screens are to share them.
VenteState::Holders Vente::sharedHolders()
{
    return sharedHoldersSource() ? sharedHoldersSource()() : fallbackHolders();
}

VenteState::Holders Vente::fallbackHolders()
{
    // No application root (a counter shown on its own): one set of holders
    // for the whole run all the same, so that a pending write outlives the screen.
    static QPointer<QObject> owner;
    // The owner is a child of the application object and is deleted with it. The QPointer then
    // reads null, so a later application object in the same process gets new holders instead of
    // dangling ones.
    if (!owner) {
        owner = new QObject(QCoreApplication::instance());
        new VenteProvider(owner);
        new VenteCartProvider(owner);
        new VenteUiProvider(owner);
        new ProductListNotifier(owner);
    }
    VenteState::Holders holders;
    // The lookup goes by type, which is unambiguous because the block above creates one holder of
    // each type under this owner.
    holders.vente = owner->findChild<VenteProvider *>();
    holders.cart = owner->findChild<VenteCartProvider *>();
    holders.ui = owner->findChild<VenteUiProvider *>();
    holders.products = owner->findChild<ProductListNotifier *>();
    return holders;
}

// Builds the fixed parts, the header and an empty body host, and leaves the body's content to the
// first redraw. The state and the checkout must exist before initState(), whose connections use
// them.
Vente::Vente(bool embedded, QWidget *parent)
    : QWidget(parent)
    , m_embedded(embedded)
{
    setObjectName(QStringLiteral("vente"));
    // Lets the screen itself hold the keyboard focus, by Tab or by a click, so that
    // keyPressEvent() can receive Escape and Back.
    setFocusPolicy(Qt::StrongFocus);
    m_state = std::make_unique<VenteState>(sharedHolders(), nullptr);
    m_catalogue = std::make_unique<VenteCatalogue>();
    m_checkout = VenteCheckout::create();

    m_rootLayout = new QVBoxLayout(this);
    m_rootLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->setSpacing(0);
    buildHeader();
    m_bodyHost = new QWidget(this);
    m_bodyHost->setObjectName(QStringLiteral("venteBody"));
    m_bodyLayout = new QVBoxLayout(m_bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->addWidget(m_bodyHost, 1);
    initState();
}

// deactivate() comes first because it may save the carts, which must happen before dispose() marks
// the state disposed. Both run here, in the destructor's body, while m_state still exists: members
// are destroyed before QWidget deletes the child widgets and QObject drops the remaining
// connections.
Vente::~Vente()
{
    deactivate();
    dispose();
}

void Vente::initState()
{
    // The notifiers live longer than the screen and their handlers read m_state. Such connections
    // are kept in m_connections so that dispose() can cut them while the state is still there.
    m_connections << connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this, [this] {
        m_state->onSettingsChanged();
    });
    m_connections << connect(&Commons::venteCartsResetNotifier(), &CounterNotifier::changed, this, [this] {
        if (!m_state->isDisposed())
            m_state->resetCartsForShopChange();
    });

    // The typed text becomes the query in force when this timer runs out. Starting it again during
    // the wait begins a new 200 ms, so a word typed without a longer pause filters the catalogue
    // once, not once per letter.
    m_searchDebounce = new QTimer(this);
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(200);
    connect(m_searchDebounce, &QTimer::timeout, this, [this] {
        if (m_state->isDisposed())
            return;
        m_searchQuery = m_typedSearch;
        scheduleRedraw();
    });
    // Waits for 300 ms of quiet before the product list is asked to load. onRecordEvent() restarts
    // it during a burst of changes, but only up to a limit.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(300);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        if (!m_state->isDisposed() && m_state->productList())
            m_state->productList()->loadIfNeeded(m_state->pointDeVenteId());
    });

    connect(m_state.get(), &VenteState::changed, this, &Vente::scheduleRedraw);
    connect(m_state.get(), &VenteState::tabsChanged, this, &Vente::scheduleRedraw);
    // The field is emptied before the focus is asked for, so the next code or word typed starts
    // from a blank text.
    connect(m_state.get(), &VenteState::searchResetRequested, this, [this] {
        if (m_searchField)
            m_searchField->clear();
        requestSearchFocus();
    });
    connect(m_state.get(), &VenteState::priceUnreadable, this, [this](const QString &name) {
        showSnackBar(this, QStringLiteral("« %1 » n'a pas de prix lisible : il serait vendu 0 F. Saisissez son prix avant "
                                          "d'encaisser.").arg(name),
                     SnackBar::Kind::Warning, 5000);
    });
    // A change of the received amount goes straight to the checkout's own widgets. It asks for no
    // redraw here, so typing an amount does not rebuild the tab strip and the body.
    connect(m_state.get(), &VenteState::montantRecuChanged, this, [this] {
        if (m_checkout)
            m_checkout->onMontantRecuChanged(*this);
    });
    if (m_state->venteUiProvider())
        connect(m_state->venteUiProvider(), &VenteUiProvider::changed, this, &Vente::scheduleRedraw);
    if (m_state->productList())
        connect(m_state->productList(), &ProductListNotifier::changed, this, &Vente::scheduleRedraw);

    // The point of sale must be set before the load below, which passes that id on to the product
    // list.
    m_state->setPointDeVenteId(PointDeVenteScope::getCurrentPointDeVenteId());
    if (m_state->productList())
        m_state->productList()->loadIfNeeded(m_state->pointDeVenteId());
    getAllData();
    setupRecordListeners();

    // A mobile system may end a suspended application without any further notice, so the carts are
    // saved as soon as it leaves the foreground. On a desktop the inactive state also comes when
    // the window merely loses the focus, so this save can run often.
    m_connections << connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (m_state->isDisposed())
            return;
        if (s == Qt::ApplicationSuspended || s == Qt::ApplicationHidden || s == Qt::ApplicationInactive) {
            Log::write(QStringLiteral("💾 [Vente] Application en arrière-plan, sauvegarde des paniers..."));
            m_state->saveVenteTabs();
        } else if (s == Qt::ApplicationActive) {
            Log::write(QStringLiteral("🔄 Application revenue au premier plan, rafraîchissement de la liste..."));
            if (m_state->productList())
                m_state->productList()->loadIfNeeded(m_state->pointDeVenteId());
        }
    });

    // The body's icons are drawn in the inks of the mode: a change of mode
    // builds the body again (the sheet gives the rest at once).
    m_connections << connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] {
        // With no body there is nothing drawn in the old inks, and the first one will be built in
        // the new ones.
        if (m_state->isDisposed() || !m_body)
            return;
        m_body->hide();
        // deleteLater() keeps the old body alive until the event loop comes round. Without its
        // object name, a lookup by name cannot find it in place of the new one. Setting m_body to
        // null is what makes rebuildBody() take its building branch.
        m_body->setObjectName(QString());
        m_body->deleteLater();
        m_body = nullptr;
        scheduleRedraw();
    });

    // Saves every 30 seconds while the screen is in use. The handler skips a screen that has been
    // left, since deactivate() has already dealt with its carts, and a set of tabs that are all
    // finalized. With one finalized tab and one open tab it saves.
    m_autoSaveTimer = new QTimer(this);
    m_autoSaveTimer->setInterval(30000);
    connect(m_autoSaveTimer, &QTimer::timeout, this, [this] {
        if (m_state->isDisposed() || m_state->hasLeft() || m_state->tabs().empty())
            return;
        const bool anyOpen = std::any_of(m_state->tabs().begin(), m_state->tabs().end(),
                                         [](const auto &t) { return !t->isFinalized; });
        if (anyOpen)
            m_state->saveVenteTabs();
    });
    m_autoSaveTimer->start();

    // Runs once control is back in the event loop, after the constructor has returned. By then the
    // caller can have placed the screen in its window, whose width decides between the wide and
    // the narrow layout.
    QTimer::singleShot(0, this, &Vente::firstFrame);
}

// Restores the saved tabs, then creates one only if none came back. This order gives the drawing
// code a current tab to read.
void Vente::firstFrame()
{
    if (m_state->isDisposed())
        return;
    m_state->restoreVenteTabs();
    if (m_state->tabs().empty()) {
        Log::write(QStringLiteral("⚠️ [Vente] Aucun onglet après restauration, création d'un onglet par défaut"));
        m_state->createNewTab();
    }
    // Opens the gate that redraw() tests. Redraws asked for earlier by signals return without
    // drawing; from here on they work, and the first one is done at once instead of being queued.
    m_built = true;
    m_state->syncCartNotifierAndUi();
    redraw();
}

// Reads the switches at once, then refreshes the providers. The refresh may finish after the
// screen has been closed, so its callback checks both the pointer and the disposed flag before it
// touches the state.
void Vente::getAllData()
{
    m_state->readSwitches();
    QPointer<Vente> self(this);
    ProvidersRefresh::refresh(this, [self] {
        if (!self || self->m_state->isDisposed())
            return;
        self->scheduleRedraw();
        if (self->m_state->productList())
            self->m_state->productList()->loadIfNeeded(self->m_state->pointDeVenteId());
    });
}

void Vente::setupRecordListeners()
{
    // What remains of opening one box: the box, or null with the error text, the log line for its
    // changes, and whether it holds the products. Plain values let the loop below treat the four
    // boxes alike.
    struct Watch {
        Box *box;
        QString error;
        QString line;
        bool product;
    };
    auto watch = [](auto result, const QString &line, bool product) {
        return result ? Watch{result.value().box(), QString(), line, product}
                      : Watch{nullptr, result.errorString(), line, product};
    };
    const QList<Watch> watches = {
        watch(Boxes::getItems(), QStringLiteral("🔄 Changement détecté dans Items box (vente), rafraîchissement..."), false),
        watch(Boxes::getVentes(), QStringLiteral("🔄 Changement détecté dans Ventes box, rafraîchissement..."), false),
        watch(Boxes::getStocks(), QStringLiteral("🔄 Changement détecté dans Stocks box, rafraîchissement..."), false),
        watch(Boxes::getProducts(), QStringLiteral("🔄 Changement détecté dans Products box, rafraîchissement..."), true),
    };
    // Kept out of the list above because a change of location only concerns the header button. It
    // neither reloads the catalogue nor counts towards the success line logged at the end.
    if (auto locations = Boxes::getLocations())
        m_connections << connect(locations.value().box(), &Box::changed, this, [this] {
            if (!m_state->isDisposed())
                refreshLocationButton();
        });
    int watched = 0;
    for (const Watch &w : watches) {
        // A box that did not open is logged and passed over, so the other boxes are still watched.
        if (!w.box) {
            Log::write(QStringLiteral("❌ [Vente] Erreur lors de la mise en place des écouteurs: ") + w.error);
            continue;
        }
        // Copied because the handler outlives this function, while `w` refers to an element of a
        // local list.
        const QString line = w.line;
        const bool product = w.product;
        m_connections << connect(w.box, &Box::changed, this,
                                 [this, line, product](const StoreKey &, const StoreValue &value, bool deleted) {
                                     // A deletion starts nothing here. For a product no list of
                                     // touched products is given, so onRecordEvent() takes its
                                     // general road; for the other boxes the written value is
                                     // asked which products it touches.
                                     if (!deleted)
                                         onRecordEvent(line, product, product ? std::nullopt : VenteCatalogue::productsTouchedBy(value));
                                 });
        ++watched;
    }
    if (watched == int(watches.size()))
        Log::write(QStringLiteral("✅ [Vente] Écoute des changements des boxes en place"));
}

// Handles one change in a watched box. `touched` names the products whose cards are to be
// refilled; without a value the change is not tied to known products and the generation number
// goes up instead. Both roads then reach the delayed reload of the list.
void Vente::onRecordEvent(const QString &logLine, bool product, const std::optional<QStringList> &touched)
{
    if (m_state->isDisposed())
        return;
    Log::write(logLine);
    // The product list follows the product box itself; only the search
    // texts are made again, at the next search.
    if (product)
        m_catalogue->invalidateTexts();
    // A sale or a stock entry changes the cards of its products only.
    if (touched)
        refillCardsOf(*touched);
    else
        ++m_generation;
    // Changes arriving closer than the refresh's wait (a pull) would put it
    // off until the last one: the catalogue follows at least once a second.
    if (!m_refreshTimer->isActive() || !m_refreshDue.isValid() || m_refreshDue.elapsed() < refreshAtMostMs) {
        // The clock starts only with an idle timer, so it measures the whole burst, not the gap
        // since the last change. With changes every 100 ms, each one restarts the 300 ms wait
        // until the clock passes refreshAtMostMs. Later changes then leave the timer alone, and it
        // fires no more than about 300 ms after its last restart.
        if (!m_refreshTimer->isActive())
            m_refreshDue.start();
        m_refreshTimer->start();
    }
}

// ---------------------------------------------------------------- redraw

void Vente::scheduleRedraw()
{
    // One queued redraw serves all requests made before it runs, so ten signals in one step cost
    // one redraw.
    if (m_redrawPending || m_state->isDisposed())
        return;
    m_redrawPending = true;
    // The flag is tested again because redrawNow() or firstFrame() may have drawn in the meantime.
    // redraw() clears it, and the queued call then has nothing left to do.
    QTimer::singleShot(0, this, [this] {
        if (m_redrawPending)
            redraw();
    });
}

// Draws at once, for a caller that needs the widgets up to date on return. A redraw already queued
// is made void, since redraw() clears the pending flag.
void Vente::redrawNow()
{
    redraw();
}

// Measures the window, not this widget, so a counter embedded beside other content takes the
// layout of the whole window even when its own width is smaller.
bool Vente::isWideLayout() const
{
    const double width = window() ? double(window()->width()) : double(this->width());
    return PlatformAdaptive::isDesktop(width);
}

void Vente::redraw()
{
    // Cleared before any work, so that a change signalled while drawing can queue another redraw.
    // If it were cleared at the end, that request would be lost.
    m_redrawPending = false;
    if (m_state->isDisposed() || !m_built)
        return;
    if (m_closeButton) {
        m_closeButton->setVisible(!m_embedded);
        m_closeButton->setEnabled(!m_state->isSaleBeingWritten());
    }
    if (m_newTabButton)
        m_newTabButton->setEnabled(!m_state->isSaleBeingWritten());
    if (m_barloButton)
        m_barloButton->setVisible(m_state->barloEnabled());
    rebuildTabBar();
    refreshLocationButton();
    rebuildBody();
    updateLoadingOverlay();
    // The shared cart provider is given the lines of the tab on screen, so it follows every switch
    // of tab through the redraw that the switch causes.
    if (!m_state->tabs().empty() && m_state->venteCartProvider())
        m_state->venteCartProvider()->setSelectedFromTab(m_state->currentTab().selected);
    // Comes after the body has been rebuilt, so the focus goes to widgets that are now on screen
    // and not to ones just replaced.
    takeSearchFocusOffer();
    emit redrawn();
}

// Builds the header once, from the constructor. Later redraws only change what is visible, enabled
// or written in it, so its buttons and their connections last as long as the screen.
void Vente::buildHeader()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("venteAppBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    m_closeButton = VenteWidgets::iconButton(Icon::Close, Style::Button::OnBrand, 40, QStringLiteral("venteCloseButton"), bar);
    m_closeButton->setVisible(!m_embedded);
    connect(m_closeButton, &QPushButton::clicked, this, &Vente::closeToHome);
    row->addWidget(m_closeButton);
    auto *title = new QLabel(QStringLiteral("Nouvelle vente"), bar);
    title->setObjectName(QStringLiteral("venteTitle"));
    onBrandText(title, 20, Style::Weight::Bold);
    row->addWidget(title);
    row->addStretch(1);
    m_locationButton = Style::button(QString(), Style::Button::OnBrand, bar);
    m_locationButton->setIcon(onBrandIcon(Icon::Inventory));
    m_locationButton->setObjectName(QStringLiteral("saleLocationButton"));
    m_locationButton->setToolTip(QStringLiteral("Emplacement d'où la vente retire le stock"));
    Style::setFont(m_locationButton, 14, Style::Weight::Medium);
    connect(m_locationButton, &QPushButton::clicked, this, &Vente::openLocationMenu);
    row->addWidget(m_locationButton);
    refreshLocationButton();
    auto *newTab = Style::button(QStringLiteral("Nouvel onglet"), Style::Button::OnBrand, bar);
    newTab->setIcon(onBrandIcon(Icon::Add));
    newTab->setObjectName(QStringLiteral("newTabButton"));
    Style::setFont(newTab, 14, Style::Weight::Medium);
    connect(newTab, &QPushButton::clicked, this, [this] {
        // Before firstFrame() the saved tabs are not back yet, so a click that early creates
        // nothing.
        if (m_built && !refuseWhileSaleIsWritten())
            m_state->createNewTab();
    });
    m_newTabButton = newTab;
    row->addWidget(newTab);
    m_barloButton = Style::button(QStringLiteral("Barlo"), Style::Button::OnBrand, bar);
    m_barloButton->setIcon(onBrandIcon(Icon::Swap));
    m_barloButton->setObjectName(QStringLiteral("barloButton"));
    Style::setFont(m_barloButton, 14, Style::Weight::Medium);
    // Stays hidden until a redraw has read barloEnabled() from the state.
    m_barloButton->setVisible(false);
    connect(m_barloButton, &QPushButton::clicked, this, &Vente::openTroc);
    row->addWidget(m_barloButton);
    column->addLayout(row);

    m_tabBar = new SaleTabBar(bar);
    m_tabBar->setObjectName(QStringLiteral("venteTabBar"));
    m_tabBar->setExpanding(false);
    m_tabBar->setElideMode(Qt::ElideRight);
    m_tabBar->setTabsClosable(false);
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setDrawBase(false);
    Style::setTabsOnBrand(m_tabBar);
    m_tabBar->setVisible(false);
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        // The bar emits this signal for changes made by code too. rebuildTabBar() raises the flag
        // while it adds, removes and selects tabs, so that its passing positions are not written
        // back to the state. An index of -1 means that the bar has no tab left.
        if (m_tabBarUpdating || index < 0)
            return;
        if (m_state->isSaleBeingWritten() && index != m_state->currentTabIndex()) {
            // The strip goes back to the tab whose sale is written.
            refuseWhileSaleIsWritten();
            // The bar has already moved to the clicked tab when it emits the signal. Putting it
            // back waits for the next turn of the event loop, when the bar has finished handling
            // the click.
            QTimer::singleShot(0, this, [this] { rebuildTabBar(); });
            return;
        }
        m_state->selectTab(index);
    });
    column->addWidget(m_tabBar);
    m_header = bar;
    m_rootLayout->addWidget(bar);
}

// The button is hidden when there is no current location. It reads the location afresh on each
// call, so it can be called after a choice in the menu, a change in the locations box or a redraw.
void Vente::refreshLocationButton()
{
    if (!m_locationButton)
        return;
    const std::shared_ptr<Location> location = SaleLocation::current(false);
    m_locationButton->setVisible(location != nullptr);
    if (location)
        m_locationButton->setText(QStringLiteral("Emplacement: ") + location->name.value_or(QString()));
}

void Vente::openLocationMenu()
{
    if (!m_built || refuseWhileSaleIsWritten())
        return;
    const std::shared_ptr<Location> current = SaleLocation::current(false);
    const QString currentId = current ? current->locationId.value_or(QString()) : QString();
    const QString defaultId = LocationStock::defaultLocationId();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("saleLocationMenu"));
    // Each opening builds a new menu from the current choices, and closing it frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto &location : SaleLocation::choices()) {
        const QString id = location->locationId.value_or(QString());
        // A location without a name is listed under its id, so its entry is not blank.
        QString text = location->name.value_or(id);
        if (id == defaultId)
            text += QStringLiteral(" (par défaut)");
        QAction *action = menu->addAction(text);
        action->setObjectName(QStringLiteral("saleLocation_") + id);
        action->setCheckable(true);
        action->setChecked(id == currentId);
        // The id is copied into the handler: the location record belongs to the loop and need not
        // last until the click.
        connect(action, &QAction::triggered, this, [this, id] {
            m_state->setSaleLocation(id);
            refreshLocationButton();
        });
    }
    // Opens the menu under the button's lower left corner. popup() returns at once, unlike exec(),
    // so the choice arrives through the actions' handlers.
    menu->popup(m_locationButton->mapToGlobal(QPoint(0, m_locationButton->height())));
}

// Brings the strip in line with the state's tabs without building it again. Surplus tabs go from
// the end and the labels are then rewritten by position. From A, B, C with A closed, the third
// position is removed and the first two become B and C. Which tab was closed therefore does not
// matter here.
void Vente::rebuildTabBar()
{
    const auto &tabs = m_state->tabs();
    const bool show = tabs.size() >= 2;
    m_tabBarUpdating = true;
    while (m_tabBar->count() > int(tabs.size()))
        m_tabBar->removeTab(m_tabBar->count() - 1);
    QFont font = m_tabBar->font();
    font.setPixelSize(isWideLayout() ? 14 : 12);
    m_tabBar->setFont(font);
    for (int i = 0; i < int(tabs.size()); ++i) {
        if (i >= m_tabBar->count())
            m_tabBar->addTab(tabs[size_t(i)]->name);
        else if (m_tabBar->tabText(i) != tabs[size_t(i)]->name)
            m_tabBar->setTabText(i, tabs[size_t(i)]->name);
        auto *closeMark = qobject_cast<QPushButton *>(m_tabBar->tabButton(i, QTabBar::RightSide));
        if (!closeMark) {
            closeMark = VenteWidgets::iconButton(Icon::Close, Style::Button::OnBrand, 20, QString(), m_tabBar);
            closeMark->setIconSize(QSize(14, 14));
            // The mark looks up its own position at the time of the click, because an index
            // captured when it was made could be out of date once tabs have been removed. The
            // strip itself changes at the next redraw, after this handler has returned.
            connect(closeMark, &QPushButton::clicked, this, [this, closeMark] {
                if (refuseWhileSaleIsWritten())
                    return;
                for (int t = 0; t < m_tabBar->count(); ++t) {
                    if (m_tabBar->tabButton(t, QTabBar::RightSide) == closeMark) {
                        m_state->closeTab(t);
                        return;
                    }
                }
            });
            m_tabBar->setTabButton(i, QTabBar::RightSide, closeMark);
        }
        // Named again on each pass, so that the number always matches the mark's present position.
        closeMark->setObjectName(QStringLiteral("tabClose_") + QString::number(i));
        closeMark->setVisible(show);
        closeMark->setEnabled(!m_state->isSaleBeingWritten());
    }
    const int index = m_state->currentTabIndex();
    // Done while m_tabBarUpdating is still set: the selection comes from the state and must not be
    // sent back to it as if the user had clicked.
    if (index >= 0 && index < m_tabBar->count())
        m_tabBar->setCurrentIndex(index);
    m_tabBar->setVisible(show);
    m_tabBarUpdating = false;
}

// The wide layout keeps its frame and cart panel between redraws and refreshes the product area.
// The narrow one keeps its frame and payment block but replaces the cart content each time. The
// frame itself is built again only when the width crosses the limit or m_body is null.
void Vente::rebuildBody()
{
    const bool wide = isWideLayout();
    if (wide != m_lastWide || !m_body) {
        if (m_body)
            m_body->deleteLater();
        // These members describe or point into the old body. They are reset before the new one is
        // built, so that nothing goes on using widgets that are about to be deleted.
        m_shownProductsSignature.clear();
        m_cardPool.clear();
        m_productArea = nullptr;
        m_productScroll = nullptr;
        m_productStatus = nullptr;
        m_productStatusName.clear();
        m_loadingMoreRow = nullptr;
        m_cartPanel = nullptr;
        m_lastWide = wide;
        m_body = wide ? buildPOSLayout() : buildMobileFrame();
        m_bodyLayout->addWidget(m_body);
    }
    if (wide) {
        rebuildProductArea();
        // The cart panel follows the tabs, their lines and the payment itself.
        if (m_checkout && !m_cartPanel) {
            QWidget *panel = m_checkout->buildPaymentSection(*this);
            panel->setParent(m_cartPanelHost);
            m_cartPanelHost->layout()->addWidget(panel);
            // setParent() hides a widget, so the panel has to be shown explicitly.
            panel->show();
            m_cartPanel = panel;
        }
        return;
    }
    // The narrow counter keeps the filter up to date but shows no catalogue.
    if (m_state->productList())
        (void)m_catalogue->getFilteredProducts(m_state->productList()->products(), m_searchQuery);
    QWidget *fresh = buildMobileLayout();
    // The cast holds because buildMobileFrame() gives its frame a QVBoxLayout; that must stay so
    // if the frame is changed.
    auto *frameLayout = static_cast<QVBoxLayout *>(m_body->layout());
    if (m_mobileContent) {
        frameLayout->replaceWidget(m_mobileContent, fresh);
        m_mobileContent->deleteLater();
    } else {
        // Inserted at the top with a stretch of 1, so the cart takes the spare height and the
        // payment block, added after it, stays at the bottom.
        frameLayout->insertWidget(0, fresh, 1);
    }
    m_mobileContent = fresh;
    // The payment block shows while the tab has lines; it follows the state
    // itself, and is built again only when the cash registers are switched.
    VenteTabData &tab = m_state->currentTab();
    const bool caisse = m_state->caisseEnabled();
    if (m_bottomBlock && m_bottomBlockCaisse != caisse) {
        // Hidden and stripped of its name at once, because its deletion is deferred and its
        // replacement may be built a few lines below, in the same call.
        m_bottomBlock->hide();
        m_bottomBlock->setObjectName(QString());
        m_bottomBlock->deleteLater();
        m_bottomBlock = nullptr;
    }
    if (tab.lineCount() > 0 && !m_bottomBlock && m_checkout) {
        QWidget *bottom = m_checkout->buildBottomBlock(*this);
        bottom->setParent(m_body);
        m_bottomBlockCaisse = caisse;
        frameLayout->addWidget(bottom);
        m_bottomBlock = bottom;
    }
    // An emptied cart hides the block without deleting it. Going from 2 lines to 0 and back to 1
    // shows the same widget again.
    if (m_bottomBlock)
        m_bottomBlock->setVisible(tab.lineCount() > 0);
}

QWidget *Vente::buildMobileFrame()
{
    auto *frame = new QWidget(m_bodyHost);
    frame->setObjectName(QStringLiteral("mobileFrame"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both pointers referred to children of an earlier frame. Null makes rebuildBody() insert new
    // content and build the payment block again when the cart has lines.
    m_mobileContent = nullptr;
    m_bottomBlock = nullptr;
    return frame;
}

// Lays out the catalogue, which takes the spare width, a one-pixel rule and the cart host, whose
// width is fixed. The host is left empty with a layout ready; rebuildBody() puts the checkout's
// panel into it.
QWidget *Vente::buildPOSLayout()
{
    auto *body = new QWidget(m_bodyHost);
    body->setObjectName(QStringLiteral("posLayout"));
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget *catalogue = buildCataloguePanel();
    catalogue->setParent(body);
    row->addWidget(catalogue, 1);
    m_cartPanelHost = new QFrame(body);
    m_cartPanelHost->setObjectName(QStringLiteral("cartPanelHost"));
    m_cartPanelHost->setFixedWidth(cartPanelWidth);
    // The surface colour from the palette: a plain rectangle, no corners.
    m_cartPanelHost->setBackgroundRole(QPalette::Base);
    // The background role alone paints nothing: a child widget shows its parent's background
    // unless it is told to fill its own.
    m_cartPanelHost->setAutoFillBackground(true);
    auto *hostLayout = new QVBoxLayout(m_cartPanelHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // The line between the catalogue and the cart.
    auto *rule = new TintFrame(body);
    rule->setFill(ColorRole::Divider);
    rule->setRadius(0);
    rule->setFixedWidth(1);
    row->addWidget(rule);
    row->addWidget(m_cartPanelHost);
    return body;
}

// Builds a picture of the current tab as it is now. Its labels follow nothing by themselves; a
// change shows because each narrow redraw makes this widget again.
QWidget *Vente::buildMobileLayout()
{
    VenteTabData &tab = m_state->currentTab();
    const int lines = tab.lineCount();
    const double pad = PlatformAdaptive::horizontalPadding(window() ? double(window()->width()) : double(width()));
    auto *body = new QWidget(m_body);
    body->setObjectName(QStringLiteral("mobileLayout"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(body);
    header->setObjectName(QStringLiteral("mobileCartHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(int(pad), 8, int(pad), 8);
    row->setSpacing(10);
    auto *cartIcon = new QLabel(header);
    cartIcon->setPixmap(VenteIcons::pixmap(Icon::Cart, 26, AppTheme::color(ColorRole::OnPrimary)));
    row->addWidget(cartIcon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *panier = new QLabel(QStringLiteral("Panier"), header);
    onBrandText(panier, 17, Style::Weight::Bold);
    titles->addWidget(panier);
    const QString count = lines == 0 ? QStringLiteral("Vide")
        : lines == 1               ? QStringLiteral("1 produit")
                                   : QString::number(lines) + QStringLiteral(" produits");
    auto *countLabel = new QLabel(count, header);
    countLabel->setObjectName(QStringLiteral("cartCountLabel"));
    onBrandText(countLabel, 12, Style::Weight::Normal);
    titles->addWidget(countLabel);
    row->addLayout(titles);
    row->addStretch(1);

    const QString name = CustomerSlots::clientName(tab.contacInfo);
    // A customer whose name is empty is shown as "Client", like no customer at all, but with the
    // person icon instead of the add icon.
    auto *customer = Style::button(tab.contacInfo && !name.isEmpty() ? name : QStringLiteral("Client"), Style::Button::OnBrand, header);
    customer->setIcon(onBrandIcon(tab.contacInfo ? Icon::Person : Icon::PersonAdd));
    customer->setObjectName(QStringLiteral("customerChip"));
    Style::setFont(customer, 14, Style::Weight::Medium);
    // The chip reflects the last redraw only. openCustomerPicker() tests the same three conditions
    // again, since the state may have moved since then.
    customer->setEnabled(!m_state->isCheckoutBusy() && !m_state->isCreditStarted() && !tab.isCreatingVente);
    connect(customer, &QPushButton::clicked, this, &Vente::openCustomerPicker);
    row->addWidget(customer);
    if (lines > 0) {
        auto *total = new QLabel(m_state->format(tab.total()) + QStringLiteral(" XOF"), header);
        total->setObjectName(QStringLiteral("totalChip"));
        onBrandText(total, 14, Style::Weight::Bold);
        row->addWidget(total);
    }
    QPushButton *plus = VenteWidgets::iconButton(Icon::Add, Style::Button::Subtle, 40, QStringLiteral("addProductsButton"), header);
    connect(plus, &QPushButton::clicked, this, &Vente::openProductSelection);
    row->addWidget(plus);
    column->addWidget(header);

    if (lines == 0) {
        auto *empty = new QWidget(body);
        empty->setObjectName(QStringLiteral("emptyCart"));
        auto *layout = new QVBoxLayout(empty);
        layout->setAlignment(Qt::AlignCenter);
        layout->setSpacing(14);
        auto *icon = new QLabel(empty);
        icon->setPixmap(VenteIcons::pixmap(Icon::CartEmpty, 96, AppTheme::color(ColorRole::HintText)));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto *text = Style::label(QStringLiteral("Votre panier est vide"), Style::Tone::Secondary, 18, Style::Weight::Medium, empty);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        auto *add = Style::button(QStringLiteral("Ajouter des articles"), Style::Button::Brand, empty);
        add->setIcon(onBrandIcon(Icon::Add));
        add->setObjectName(QStringLiteral("addArticlesButton"));
        add->setMinimumHeight(46);
        connect(add, &QPushButton::clicked, this, &Vente::openProductSelection);
        layout->addWidget(add, 0, Qt::AlignHCenter);
        column->addWidget(empty, 1);
        return body;
    }

    auto *scroll = new QScrollArea(body);
    // The name carries the tab id and the number of lines: for an id of A and 3 lines it ends in
    // "A_3".
    scroll->setObjectName(QStringLiteral("mobile_cart_list_") + tab.id + QStringLiteral("_") + QString::number(lines));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(int(pad), int(pad), int(pad), int(pad));
    listLayout->setSpacing(12);
    // Goes from the last line to the first, so the end of the cart is shown on top. Each card is
    // still given its real index in the cart: 3 lines give the cards 2, 1 and 0, and each must act
    // on its own line.
    for (int i = lines - 1; i >= 0; --i)
        listLayout->addWidget(buildSelectedProductCard(tab.selected[size_t(i)], i, list));
    // Takes up the height left over, so a few cards stay together at the top instead of being
    // spread out.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return body;
}

// The overlay follows the current tab's own flag, so it belongs to the sale being written there.
// It is created when first needed and let go as soon as the flag drops.
void Vente::updateLoadingOverlay()
{
    const bool creating = !m_state->tabs().empty() && m_state->currentTab().isCreatingVente;
    if (!creating) {
        if (m_overlay)
            m_overlay->deleteLater();
        m_overlay = nullptr;
        return;
    }
    // Its parent is the body host, not the body, so it survives a body that is rebuilt during the
    // write.
    if (!m_overlay)
        m_overlay = new LoadingOverlay(m_bodyHost);
    m_overlay->setGeometry(m_bodyHost->rect());
    m_overlay->show();
    // A body added to the host after the overlay would lie above it; raising it on every redraw
    // keeps the veil on top.
    m_overlay->raise();
}

void Vente::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    offerSearchFocus();
}

void Vente::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is not in a layout, so its size has to be set by hand.
    if (m_overlay)
        m_overlay->setGeometry(m_bodyHost->rect());
    // The new width may call for the other layout. Going through the queue folds the many events
    // of a dragged window edge into few redraws.
    scheduleRedraw();
}

void Vente::keyPressEvent(QKeyEvent *event)
{
    // Key_Back is the back key of Android devices; it takes the same road as Escape. Other keys go
    // on to QWidget.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        handleBackRequest();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- navigation

bool Vente::refuseWhileSaleIsWritten()
{
    // Callers stop when this returns true, and the user has then already been told why. It covers
    // keyboard and menu roads that a disabled button does not.
    if (!m_state->isSaleBeingWritten())
        return false;
    // Leaving now would drop the sale's receipt and could offer its cart
    // again: the write ends first (the online wait is bounded).
    Log::write(QStringLiteral("⏳ [Vente] Action refusée: une vente est en cours d'enregistrement"));
    showSnackBar(this, QStringLiteral("Vente en cours d'enregistrement, veuillez patienter..."), SnackBar::Kind::Warning,
                 3000);
    return true;
}

// Saves nothing itself: the carts are dealt with by deactivate() when the screen is destroyed.
void Vente::closeToHome()
{
    if (refuseWhileSaleIsWritten())
        return;
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    nav->replaceAll(new CustomPageRoute(HomeRoute::create(CurrentSession::businessType()),
                                        AxisDirection::Down));
}

// With tabs open, forces a save, waits 200 ms, reads the stored text back for the log and only
// then leaves. Without tabs it leaves at once.
void Vente::handleBackRequest()
{
    if (refuseWhileSaleIsWritten())
        return;
    if (!m_state->isDisposed() && !m_state->tabs().empty()) {
        m_state->logTabsBeforeLeaving(
            QStringLiteral("💾 [Vente] Retour arrière détecté, sauvegarde des paniers..."));
        m_state->saveVenteTabsSyncForce();
        QPointer<Vente> self(this);
        QTimer::singleShot(200, this, [self] {
            if (!self)
                return;
            Preferences &prefs = Preferences::instance();
            // The reload comes before the read because the check is about what was stored. Its
            // outcome is only logged: the screen is left whether or not the text can be read.
            prefs.reload();
            const QString stored = prefs.getString(QStringLiteral("vente_tabs")).value_or(QString());
            if (!stored.isEmpty()) {
                Log::write(QStringLiteral("✅ [Vente] Vérification: ") + QString::number(stored.size())
                           + QStringLiteral(" caractères sauvegardés"));
                QString error;
                const auto parsed = JsonText::parse(stored, &error);
                if (parsed && parsed->is_array()) {
                    // Counts cart lines, not quantities: tabs with 2 and 3 lines give 5. An entry
                    // without a "selected" list adds nothing.
                    qint64 count = 0;
                    for (const Json &e : *parsed) {
                        if (e.is_object() && e.contains("selected") && e["selected"].is_array())
                            count += qint64(e["selected"].size());
                    }
                    Log::write(QStringLiteral("✅ [Vente] Vérification: ") + QString::number(count) + QStringLiteral(" produit(s) sauvegardé(s)"));
                } else {
                    Log::write(QStringLiteral("❌ [Vente] Erreur lors de la vérification de la sauvegarde: ") + error);
                }
            } else {
                Log::write(QStringLiteral("⚠️ [Vente] Sauvegarde non vérifiée: le texte enregistré est vide"));
            }
            if (Navigator *nav = Navigator::of(self))
                nav->pop();
        });
        return;
    }
    if (Navigator *nav = Navigator::of(this))
        nav->pop();
}

void Vente::openCustomerPicker()
{
    VenteTabData &tab = m_state->currentTab();
    // The conditions are tested at the moment of the call, so the customer cannot be changed once
    // a payment, a credit or a sale is under way.
    if (m_state->isCheckoutBusy() || m_state->isCreditStarted() || tab.isCreatingVente)
        return;
    QPointer<Vente> self(this);
    VenteHooks::pickCustomer(this, {}, [self](const ContactInfo &info) {
        // The picker may answer after the screen has gone, or with no customer; in both cases the
        // tab keeps the one it has.
        if (!self || !info)
            return;
        self->m_state->setContacInfo(info);
        self->scheduleRedraw();
    });
}

// Opens the exchange with the current tab's customer. An answer of false changes nothing here.
void Vente::openTroc()
{
    QPointer<Vente> self(this);
    VenteHooks::openTroc(this, m_state->currentTab().contacInfo, [self](bool recorded) {
        if (!self || !recorded)
            return;
        if (self->m_state->productList())
            self->m_state->productList()->loadIfNeeded(self->m_state->pointDeVenteId());
        // The list may well be current: the cards' stock figures are not, one unit in and one out.
        self->scheduleRedraw();
        self->requestSearchFocus();
    });
}

void Vente::openProductSelection()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The id is kept rather than the tab itself: the callbacks below run later, when the tab may
    // have been closed or another one selected.
    const QString tabId = m_state->currentTab().id;
    auto *page = new ProductSelectionPage(nullptr, nullptr);
    QPointer<Vente> self(this);
    // The tab is looked up when the products are added: it may have gone
    // (shop change) while the page was open.
    page->setCartResolver([self, tabId]() -> CartLines * {
        if (!self)
            return nullptr;
        // The pointer leads to the tab's own lines, so additions go into its cart without a copy.
        // It is good only as long as the tab exists, and null tells the page that the tab is gone.
        for (const auto &tab : self->m_state->tabs()) {
            if (tab->id == tabId)
                return &tab->selected;
        }
        return nullptr;
    });
    // A keyboard scanner's code goes straight into the tab's cart, as at
    // the wide counter's search field.
    page->setTypedCodeHandler([self, tabId](const QString &text) {
        // addProductFromTypedCode() is given no tab, so a code is passed on only while the tab the
        // page was opened for is still the current one. False tells the page that the code was not
        // taken.
        if (!self || self->m_state->isDisposed() || self->m_state->currentTab().id != tabId)
            return false;
        return self->m_state->addProductFromTypedCode(text);
    });
    PageRoute *route = nav->push(new CustomPageRoute(page, AxisDirection::Up));
    connect(route, &PageRoute::popped, this, [self, tabId](const QVariant &result) {
        // Only a true that really is a bool counts. QVariant converts other values as well: the
        // number 1 gives true with toBool(), but its type is int, so it is ignored here.
        if (!self || result.toBool() != true || result.metaType().id() != QMetaType::Bool)
            return;
        const auto &tabs = self->m_state->tabs();
        const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const auto &t) { return t->id == tabId; });
        // A tab that has gone meanwhile counts as 0 lines in the log; the remaining tabs are still
        // saved and the cart provider brought up to date.
        const int count = it == tabs.end() ? 0 : (*it)->lineCount();
        Log::write(QStringLiteral("✅ [Vente] Produits ajoutés: ") + QString::number(count)
                   + QStringLiteral(" produits dans l'onglet ") + tabId);
        self->m_state->saveVenteTabsSyncForce();
        self->m_state->syncCartNotifierAndUi();
    });
}

// ---------------------------------------------------------------- leaving

void Vente::deactivate()
{
    // A screen already left, disposed or without tabs has nothing to save and is only marked as
    // left. A second call therefore does not save again.
    if (m_state->isDisposed() || m_state->hasLeft() || m_state->tabs().empty()) {
        m_state->markLeft();
        return;
    }
    // Asked before markLeft(), so that the answer describes the state as it was while the screen
    // was still in use.
    const bool pass = m_state->shouldPersistCarts();
    m_state->markLeft();
    if (!pass)
        return;
    m_state->logTabsBeforeLeaving(QStringLiteral("💾 [Vente] Page quittée (deactivate), sauvegarde des paniers..."));
    m_state->saveVenteTabs();
}

// The disposed flag is set first: callbacks still to come test it and return. The timers are then
// stopped and the outside senders disconnected, all before m_state is destroyed.
void Vente::dispose()
{
    m_state->markDisposed();
    m_searchDebounce->stop();
    m_refreshTimer->stop();
    m_autoSaveTimer->stop();
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // Cuts every connection from the state to this screen, so that a signal sent late cannot reach
    // a widget being taken down.
    disconnect(m_state.get(), nullptr, this, nullptr);
}
