/*
 * Shows the shop's home page, with figures, period cards and recent transactions, and keeps it in
 * step with the stored records. Changes in the boxes, the settings, the table orders and the
 * synchronisation mostly end in scheduleRebuild(), which merges them into one rebuild(). That
 * method reads a snapshot, derives returns and figures from it in that order, then fills widgets
 * built once in the constructor. The transaction list and the credit totals come from a
 * DashboardProvider instead, which has its own recomputation and signals when it ends. Callbacks
 * that outlive a call check that the dashboard still exists or is still shown.
 */
#include "dashboard/dashboard.h"

#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "common/shop_logo_source.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/business_id.h"
#include "money/sale_money.h"
#include "platform/image_cache/network_image_cache.h"

#include "common/change_notifiers.h"
#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "core/business/business_type.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "crm/credit/credit.h"
#include "crm/depense/depense.h"
#include "crm/iac/iac_page.h"
#include "crm/iac/iac_stats.h"
#include "dashboard/dashboard_provider.h"
#include "dashboard/sales_facts.h"
#include "dashboard/sales_list_model.h"
#include "features/restaurant/orders/table_order_navigation.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "services/restaurant/table_orders_notifier.h"
#include "ui/app_theme.h"
#include "ui/pictures/home_icons.h"

#include "dashboard/close_caisse_dialog.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/carte/carte.h"
#include "services/paiements_exchange.h"
#include "services/sync/auto_sync.h"
#include "services/sync/incremental_sync.h"
#include "shop/pages/admin/sandbox_banner.h"
#include "shop/pages/caisse/paiements_page.h"
#include "shop/pages/notifications/notifications_page.h"
#include "shop/pages/rendezvous/rendezvous_page.h"
#include "ui/fade_page_route.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/painted.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"
#include "vente/resto.h"
#include "vente/troc/troc_recu.h"
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Made at the first call, so its use does not depend on the order in which globals are
// initialised.
const QString &dashTag()
{
    static const QString tag = QStringLiteral("[Dashboard]");
    return tag;
}

// A figure card: filled in the colour of what it counts, white text on it.
QPushButton *dashCard(const QString &name, QWidget *parent, Style::Button kind)
{
    auto *card = new QPushButton(parent);
    card->setObjectName(name);
    card->setMinimumHeight(64);
    card->setCursor(Qt::PointingHandCursor);
    Style::setButton(card, kind);
    Style::setFont(card, 13);
    return card;
}

// An amount of the sales' figures; while they are being made, that they load.
QString dashAmountText(qint64 amount, bool waiting)
{
    return waiting ? QStringLiteral("…") : DashboardRules::amountText(amount);
}

// The two parts are also kept as properties because they cannot be split back from the text: the
// value of the Tables card contains a line break of its own.
void dashSetCard(QPushButton *card, const QString &value, const QString &label)
{
    card->setText(value + QStringLiteral("\n") + label);
    card->setProperty("figureValue", value);
    card->setProperty("figureLabel", label);
}

// "Crédit clients" (CreditBalance::computePortefeuilleStats), with what the
// shop owes the customers who paid beyond what they kept.
QString dashCreditClientsLabel(const DashboardState &state)
{
    if (state.creditAvoirs < 1)
        return QStringLiteral("Crédit clients");
    return QStringLiteral("Crédit clients (avoirs ") + DashboardRules::amountText(state.creditAvoirs) + QStringLiteral(")");
}

// Numbers follow the order of the period chips, 0 to 4; another number gets the message without a
// period.
QString dashEmptyMessage(int period)
{
    switch (period) {
    case 0:
        return QStringLiteral("Aucune transaction aujourd'hui");
    case 1:
        return QStringLiteral("Aucune transaction hier");
    case 2:
        return QStringLiteral("Aucune transaction cette semaine");
    case 3:
        return QStringLiteral("Aucune transaction ce mois");
    case 4:
        return QStringLiteral("Aucune transaction cette année");
    default:
        return QStringLiteral("Aucune transaction");
    }
}

// The dashboard whose payments load the synchronisation runs.
QPointer<Dashboard> &dashPaymentsLoaderOwner()
{
    // The guarded pointer turns null when its dashboard is destroyed, so a later comparison cannot
    // match a dead object.
    static QPointer<Dashboard> owner;
    return owner;
}

// The tone of a figure's heading: money out in the expense colour, the rest
// in the brand's.
Style::Tone dashCardTone(int index)
{
    // Takes the card numbers of showFigureDialog: 0 for takings, 1 for appointments, 2 for
    // expenses.
    return index == 2 ? Style::Tone::Expense : Style::Tone::Accent;
}

// A transaction's letter disc: the colour of its state, the same in both
// modes.
QColor dashBadgeColor(bool cancelled, const QString &labo, const QString &type, bool barter)
{
    // The first match wins, so the order is the rule. A cancelled sale is grey whatever its state,
    // and a barter of type "1" is green because the type is tested before the barter.
    if (cancelled)
        return AppTheme::hue(Hue::Grey, 500);
    if (labo == QLatin1String("en_preparation"))
        return AppTheme::hue(Hue::Orange, 600);
    if (labo == QLatin1String("preparation_terminee") || type == QLatin1String("1"))
        return AppTheme::hue(Hue::Green, 600);
    if (barter)
        return AppTheme::hue(Hue::Purple, 600);
    return type == QLatin1String("2") ? AppTheme::hue(Hue::Orange, 600) : AppTheme::hue(Hue::Red, 600);
}

// A logo kept as Base64 image data, or nothing.
std::optional<QPixmap> dashDecodedLogo(const QString &stored)
{
    const ShopLogoSource::Reading reading = ShopLogoSource::read(stored);
    QPixmap pixmap;
    // The bytes are decoded only if the logo is held inline; a file reference or undecodable data
    // gives nothing, and refreshHeader goes on to its next choice.
    if (reading.kind != ShopLogoSource::Reading::Kind::Inline || !pixmap.loadFromData(reading.bytes) || pixmap.isNull())
        return std::nullopt;
    return pixmap;
}

} // namespace

// Builds the widgets first, then connects the sources of change, then reads the shop and asks for
// the first rebuild. The connections may lead to methods that use the widgets, so the two halves
// cannot be swapped.
Dashboard::Dashboard(std::function<void()> onOpenSettings, QWidget *parent)
    : QWidget(parent)
    , m_onOpenSettings(std::move(onOpenSettings))
    , m_syncId(BusinessId::next())
{
    // Started before anything is built, so that the time noted in paintEvent includes the
    // construction.
    m_sinceStart.start();
    setObjectName(QStringLiteral("Dashboard"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);
    buildBody(layout);

    // Each change of the sales box starts the wait again, so a burst of stored sales leads to one
    // check after the last of them.
    m_salesDebounce.setSingleShot(true);
    m_salesDebounce.setInterval(salesDebounceMs);
    // The holder rebuilds the screen when its figures of the same sales are
    // ready, most often before this wait ends: a sale gives one rebuild.
    connect(&m_salesDebounce, &QTimer::timeout, this, [this] {
        // Nothing to do if a rebuild has already taken these sales in, or if an attached provider
        // is about to signal its own result, since that signal schedules the rebuild.
        const DashboardProvider *p = provider();
        if (m_salesSinceRebuild && !(p && p->isAttached() && (p->recomputePending() || p->isLoading())))
            scheduleRebuild();
    });
    m_rebuildTimer.setSingleShot(true);
    // An interval of 0 runs the rebuild at the next pass of the event loop: ten requests made
    // within one pass give one rebuild.
    m_rebuildTimer.setInterval(0);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &Dashboard::rebuild);

    // A box that cannot be opened is skipped here and below: the screen still works but does not
    // follow that box.
    if (auto b = Boxes::getVentes(); b && b.value().box())
        connect(b.value().box(), &Box::changed, this, [this] {
            m_salesSinceRebuild = true;
            m_salesDebounce.start();
        });
    // A table made on the tables screen counts on the Tables tile as soon as it is stored.
    for (auto box : {Boxes::getCaisses().ok() ? Boxes::getCaisses().value().box() : nullptr,
                     Boxes::getPointDeVentes().ok() ? Boxes::getPointDeVentes().value().box() : nullptr,
                     Boxes::getTabales().ok() ? Boxes::getTabales().value().box() : nullptr}) {
        if (box)
            connect(box, &Box::changed, this, &Dashboard::scheduleRebuild);
    }
    if (auto b = Boxes::getNotifications(); b && b.value().box())
        connect(b.value().box(), &Box::changed, this, &Dashboard::refreshBadge);
    connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this, [this] {
        // getShop rereads names and switches and schedules a rebuild; the provider is refreshed
        // apart because it holds figures of its own.
        getShop();
        if (DashboardProvider *p = provider())
            p->forceRefresh();
    });
    connect(&TablesSyncNotifier(), &CounterNotifier::changed, this, &Dashboard::scheduleRebuild);
    // The sales' figures made on a worker are there.
    connect(&SalesFacts::instance(), &SalesFacts::ready, this, &Dashboard::scheduleRebuild);
    // While loadingQuick is set the signal is ignored, except when no rebuild has happened yet, so
    // that the screen shows something instead of waiting for the first result.
    if (DashboardProvider *p = provider())
        connect(p, &DashboardProvider::changed, this, [this, p] {
            // A recomputation that starts brings nothing to show; the one that ends does.
            if (!p->state().loadingQuick || m_rebuilds == 0)
                scheduleRebuild();
        });

    // The incremental synchronisation reloads the payments after its push.
    QPointer<Dashboard> self(this);
    // Recorded together with the loader: the destructor compares the owner to decide whether the
    // loader is still its own to remove.
    dashPaymentsLoaderOwner() = this;
    // The synchronisation is shared and may outlive this screen, so the loader holds a guarded
    // pointer and does nothing once the dashboard is gone.
    IncrementalSync::instance().setPaymentsLoader([self] {
        if (self)
            self->loadPaiements([self] {
                if (self)
                    self->scheduleRebuild();
            });
    });

    getShop();
    // The stored marks first, then the orders the notifications still hold;
    // whatever they bring is taken as already announced.
    TableOrdersNotifier &orders = TableOrdersNotifier::instance();
    // Done before unseenCountChanged is connected below, so marks read from the preferences do not
    // raise an announcement.
    orders.loadFromPrefs();
    // Put off to the event loop because it may touch the screen, which the constructor has not
    // finished setting up.
    QTimer::singleShot(0, this, StillShown::guard(this, [this] {
        TableOrdersNotifier::instance().replayPendingCommandesFromNotifications();
        if (!StillShown::isShown(this))
            return;
        // From here on only orders beyond this count are announced by onTableOrdersChanged.
        m_ackedOrders = TableOrdersNotifier::instance().unseenCount();
        refreshTableBadges();
        scheduleRebuild();
    }));
    connect(&orders, &TableOrdersNotifier::unseenCountChanged, this, &Dashboard::onTableOrdersChanged);
    // The rows write some colours into their text (the returned amount): a
    // change of mode builds the shown ones again.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this,
            [this] { m_rows->refresh([](int) { return true; }); });
    // The request for payments waits until the first frame is out, so the network exchange does
    // not hold up the first display.
    afterFirstFrame(this, [this] {
        loadPaiements([this] { scheduleRebuild(); });
        syncPeriodToProvider();
    });
}

// Removes the loader only if this dashboard is still its owner; when a newer one has taken over,
// its loader must stay. The guarded pointer is still valid here, because it is cleared later, in
// the base class's destruction.
Dashboard::~Dashboard()
{
    if (dashPaymentsLoaderOwner() == this)
        IncrementalSync::instance().setPaymentsLoader({});
}

// Chooses once and keeps the choice: the shared holder if there is one, otherwise one made here. A
// shared holder that appears later is not taken up while a choice is kept, so the connection made
// in the constructor stays on the object being read.
DashboardProvider *Dashboard::provider() const
{
    // The holder first asked is the one the screen follows and reads.
    if (m_provider)
        return m_provider;
    if (DashboardProvider *shared = DashboardProvider::shared())
        return m_provider = shared;
    if (!m_ownProvider) {
        // Made on demand from a const method, hence the cast. The dashboard is its parent and
        // deletes it.
        m_ownProvider = new DashboardProvider(const_cast<Dashboard *>(this));
        m_ownProvider->attach();
    }
    return m_provider = m_ownProvider;
}

// The provider filters the transactions by period, so it has to learn of the choice that the chips
// and the carousel already show.
void Dashboard::syncPeriodToProvider()
{
    if (DashboardProvider *p = provider())
        p->setSelectedPeriod(m_selectedPeriod);
}

// Just stores the object. hookAutoSync reads it at the first show, so it has to be given before
// then; afterwards it no longer changes which synchronisation is followed.
void Dashboard::setAutoSync(AutoSync *autoSync)
{
    m_givenAutoSync = autoSync;
}

// Runs at each show event but acts once: m_autoSync stays set, which prevents a second connection
// and a doubled refresh.
void Dashboard::hookAutoSync()
{
    if (m_autoSync)
        return;
    // The home shell runs the periodic synchronisation of the session and
    // hands it over; the dashboard refreshes after each run. Shown on its
    // own, it runs its own.
    m_autoSync = m_givenAutoSync;
    if (!m_autoSync) {
        // The one made here has the dashboard as parent, and m_ownsAutoSync records that it is not
        // the shell's.
        m_autoSync = new AutoSync(this);
        m_ownsAutoSync = true;
        m_autoSync->start();
    }
    // A run that ended with an error changes nothing on the screen. After a good one the returns
    // are refreshed if the counts moved, and a rebuild is scheduled in either case.
    connect(m_autoSync, &AutoSync::syncFinished, this, [this](const QString &error) {
        if (!error.isEmpty())
            return;
        GetAllData();
        scheduleRebuild();
    });
}

// The hook waits for the first show so that the creator of the screen has had time to call
// setAutoSync.
void Dashboard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    hookAutoSync();
}

// Notes the time of the first paint that follows a rebuild; a paint of the still empty widgets
// does not count. rebuild() calls update() until this has happened.
void Dashboard::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_painted && m_rebuilds > 0) {
        m_painted = true;
        m_firstPaintMs = m_sinceStart.elapsed();
    }
}

// A style change can arrive before the rows exist, hence the test on m_rows.
void Dashboard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Rows kept from before the screen took its window's style lost the
    // room of their chips to the new style: they are made again under it.
    if (event->type() == QEvent::StyleChange && m_rows)
        m_rows->refresh([](int) { return true; });
}

// Reads the session's shop data and feature switches from the preferences into members, which the
// refresh methods then use without reading them again. It must run again after a settings change,
// otherwise buttons and cards follow the old switches.
void Dashboard::getShop()
{
    Preferences &prefs = Preferences::instance();
    m_shopName = CurrentSession::shopName(prefs);
    m_phone = CurrentSession::shopPhone(prefs);
    m_address = CurrentSession::shopAddress(prefs);
    m_logo = CurrentSession::shopLogo(prefs);
    m_shopId = CurrentSession::shopId(prefs);
    // Read before the switches, because the calendar switch also depends on the business type
    // taken from it.
    m_identity = DashboardIdentity::fromPreferences();
    BusinessContext::updateFromCode(m_identity.businessType);
    const QString shop = m_shopId.value_or(QString());
    const QString businessType = m_identity.businessType.value_or(QString());
    m_creditEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Credit, prefs, shop);
    m_caisseEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Caisse, prefs, shop);
    m_qrcodeEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, shop);
    m_calendarEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Calendar, prefs, shop, businessType);
    scheduleRebuild();
}

// Refreshes the returns when the stored records seem to have changed. It compares counts, not
// contents: with 12 sales before and after, an edited sale gives the same snapshot and the method
// returns early. rebuild() reads the returns afresh anyway, so the screen does not depend on this
// one.
void Dashboard::GetAllData()
{
    // Keeps a call made during the reading below from starting a second one.
    if (m_refreshRunning)
        return;
    m_refreshRunning = true;
    // A box that cannot be opened counts -1, which keeps it apart from an empty box with 0:
    // opening it later is seen as a change.
    auto count = [](const auto &box) { return box ? qint64(box.value().length()) : qint64(-1); };
    RefreshSnapshot now;
    now.counts = {count(Boxes::getVentes()), count(Boxes::getReglements()), count(Boxes::getRetours()),
                  count(Boxes::getCaisses())};
    // Role and user are part of the comparison, so a change of account refreshes even if the
    // counts are equal.
    now.role = m_identity.role.value_or(QString());
    now.userKey = m_identity.userKey();
    if (now == m_refreshSnapshot) {
        m_refreshRunning = false;
        return;
    }
    // The sales are found through the ledger: none is built for this.
    const DashboardSnapshot snapshot = DashboardSnapshot::read(&m_sales);
    m_retours = DashboardRules::retourAmounts(snapshot);
    // For role "3" the number of own sales and the open session are worked out for the log alone;
    // nothing on the screen uses them.
    if (now.role == QLatin1String("3") && !now.userKey.isEmpty()) {
        const QString uid = m_identity.userId.value_or(QString());
        const QString token = m_identity.token.value_or(QString());
        qsizetype own = 0;
        if (auto ventes = Boxes::getVentes()) {
            // Asks for the author field alone, as nothing else of the sale is needed for counting.
            ventes.value().forEachRecordReading(
                [&](const StoreKey &, const AllVente &v) {
                // The comparison adds 1 or 0, so a sale is counted once even if its author equals
                // both ids.
                own += v.auteur.value_or(QString()) == uid || v.auteur.value_or(QString()) == token;
                },
                &AllVente::auteur);
        }
        Log::write(QStringLiteral("[CAISSE_DEBUG] GetAllData role3: ventesAvantCaisse=%1").arg(own));
        const auto open = DashboardRules::getOpenCaisse(now.userKey, m_identity, snapshot);
        Log::write(QStringLiteral("[CAISSE_DEBUG] GetAllData: auteur=%1, openCaisse=%2")
                       .arg(QStringLiteral("***"),
                            open ? QStringLiteral("cid=%1 datec=%2")
                                       .arg(open->cid.value_or(QString()), open->datec.value_or(QString()))
                                 : QStringLiteral("NULL")));
    }
    // Stored at the end, once the reading it stands for is complete.
    m_refreshSnapshot = now;
    m_refreshRunning = false;
}

// Fetches the payments and keeps them in m_paiements. As long as the dashboard exists, `done` runs
// on each way out, whether there is no session, no connection, an error or a good reply.
// manualSync relies on this to close its progress dialog.
void Dashboard::loadPaiements(std::function<void()> done)
{
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    // Without a session no request is made, but the caller is still told that the loading is over.
    if (!CurrentSession::token() || !CurrentSession::shopId()) {
        if (done)
            done();
        return;
    }
    // Two waits follow, for the connection check and for the reply; the guard is tested after each
    // because the screen may close during either.
    QPointer<Dashboard> self(this);
    InternetHelper::instance().hasConnection(this, [self, token, shopId, done](bool online) {
        if (!self)
            return;
        if (!online) {
            if (done)
                done();
            return;
        }
        ApiClient::instance().send(PaiementsExchange::request(token, shopId), self, [self, done](const ApiReply &reply) {
            if (!self)
                return;
            // A failed exchange leaves m_paiements as it was, so the last known payments remain on
            // the screen. A timeout is logged as 408.
            if (reply.status != 200) {
                Log::warn(QStringLiteral("Erreur chargement paiements: statut %1").arg(reply.timedOut ? 408 : reply.status));
            } else {
                PaiementsExchange::ReadOptions options;
                options.readCashouts = false;
                options.firstValueFallback = true;
                const auto reading = PaiementsExchange::read(reply.body, options);
                if (reading.outcome == PaiementsExchange::Reading::Outcome::Read) {
                    // The list is replaced as a whole, and only when the reply could be read.
                    self->m_paiements = reading.paiements;
                    Log::write(QStringLiteral("%1 %2 paiement(s) reçu(s)").arg(dashTag()).arg(reading.paiements.size()));
                } else if (reading.outcome == PaiementsExchange::Reading::Outcome::Unreadable) {
                    Log::warn(QStringLiteral("Erreur parsing paiements: %1").arg(reading.error));
                }
            }
            if (done)
                done();
        });
    });
}

// ---- header -------------------------------------------------------------

void Dashboard::buildHeader(QVBoxLayout *layout)
{
    // Buttons are created in their order from left to right. Which of them show is decided later
    // by refreshHeader, so a new conditional button needs a line there too.
    auto *bar = new TintFrame(this);
    bar->setFill(ColorRole::Surface);
    bar->setRadius(0);
    bar->setObjectName(QStringLiteral("dashboardHeader"));
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 8, 12, 8);
    barColumn->addLayout(row);
    barColumn->addWidget(Style::divider(bar));
    m_logoButton = new QPushButton(bar);
    m_logoButton->setObjectName(QStringLiteral("dashboardShopLogo"));
    m_logoButton->setFixedSize(40, 40);
    m_logoButton->setIconSize(QSize(28, 28));
    connect(m_logoButton, &QPushButton::clicked, this, [this] {
        if (m_onOpenSettings)
            m_onOpenSettings();
    });
    row->addWidget(m_logoButton);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("dashboardTitle"));
    row->addWidget(m_title, 1);

    // Adds the button to the row at once, so the order of the calls is the order on the screen.
    auto action = [&](const QString &name, const QString &text, const QString &tooltip) {
        auto *button = new QPushButton(text, bar);
        button->setObjectName(name);
        button->setToolTip(tooltip);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
        return button;
    };
    m_closeButton = action(QStringLiteral("closeCaisseButton"), QStringLiteral("Clôturer"), QStringLiteral("Clôturer"));
    Style::setButton(m_closeButton, Style::Button::Danger);
    connect(m_closeButton, &QPushButton::clicked, this, &Dashboard::showCloseCaisseDialog);
    m_rdvButton = action(QStringLiteral("rendezVousButton"), HomeIcons::glyph(QStringLiteral("calendar_month")),
                         QStringLiteral("Rendez-vous"));
    connect(m_rdvButton, &QPushButton::clicked, this, [this] { openPage(new RendezVousPage); });
    m_iacButton = action(QStringLiteral("iacButton"), QStringLiteral("✚ IAC"), QStringLiteral("IAC"));
    connect(m_iacButton, &QPushButton::clicked, this, [this] { openPage(new IacPage, [this](const QVariant &) { scheduleRebuild(); }); });
    m_carteButton = action(QStringLiteral("carteButton"), QStringLiteral("☰ Carte"), QStringLiteral("Carte"));
    connect(m_carteButton, &QPushButton::clicked, this, [this] { openPage(new Carte(false)); });
    m_creditButton = action(QStringLiteral("creditButton"), QStringLiteral("Crédits"), QStringLiteral("Crédits"));
    connect(m_creditButton, &QPushButton::clicked, this, [this] { openPage(new Credit); });
    m_notificationsButton = action(QStringLiteral("notificationsButton"), QStringLiteral("Notifications"), QStringLiteral("Notifications"));
    // Pushes through the navigator itself instead of openPage to use a fading route; the page is
    // created only once a navigator has been found.
    connect(m_notificationsButton, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new FadePageRoute(new NotificationsPage));
    });
    // The badge is a child of the button but in no layout, so it is placed by hand here and must
    // be resized by refreshBadge when its text changes.
    auto *badge = new TintBadge(QString(), AppTheme::hue(Hue::Red, 600), TintBadge::Ground::Full, m_notificationsButton);
    badge->setObjectName(QStringLiteral("notificationsBadge"));
    badge->setRadius(7);
    badge->setContentsMargins(3, 0, 3, 0);
    Style::setFont(badge, 9);
    m_badge = badge;
    m_badge->move(16, 0);
    m_badge->hide();
    m_syncButton = action(QStringLiteral("syncButton"), QStringLiteral("⟳"), QStringLiteral("Synchroniser"));
    connect(m_syncButton, &QPushButton::clicked, this, &Dashboard::manualSync);
    layout->addWidget(bar);
}

// Looks for the point of sale in order: that of the open register session, then the first one in
// the user's rights, then the first in the user's own list. If none is found, or the one found has
// no name, the shop's name in capitals is used, or "POS:" without one.
QString Dashboard::displayName() const
{
    const QString fallback = m_shopName && !m_shopName->isEmpty() ? m_shopName->toUpper() : QStringLiteral("POS:");
    std::optional<QString> id;
    if (const auto open = DashboardRules::getOpenCaisse(m_identity.userKey(), m_identity, m_snapshot)) {
        const QString pdv = open->pointDeVenteId.value_or(QString()).trimmed();
        // The text "null" in any case counts as no id, as does blank text.
        if (!pdv.isEmpty() && pdv.toLower() != QLatin1String("null"))
            id = pdv;
    }
    if (!id) {
        const QString token = m_identity.token.value_or(QString());
        const QString uid = m_identity.userId.value_or(QString());
        if (const auto u = m_snapshot.signedInUser(token, uid)) {
            // Rights that are absent or cannot be parsed become a null value, which fails
            // is_object(), so the search goes on with the list below.
            const Json rights = JsonText::parse(u->droits.value_or(QString())).value_or(Json());
            if (rights.is_object() && rights.contains("pointDeVenteIds") && rights["pointDeVenteIds"].is_array()
                && !rights["pointDeVenteIds"].empty()) {
                const Json &first = rights["pointDeVenteIds"][0];
                // Text is taken as it is, while another kind of value is written out as JSON: the
                // number 12 becomes "12". The lookup below needs text in both cases.
                id = first.is_string() ? QString::fromStdString(first.get<std::string>()) : QString::fromStdString(first.dump());
            } else {
                const QString list = u->pointDeVenteIds.value_or(QString()).trimmed();
                // Parsed only if it looks like an array: "[7,9]" gives "7", while "7,9" is not
                // read and leaves the id unset.
                const Json ids = list.startsWith(QLatin1Char('[')) ? JsonText::parse(list).value_or(Json()) : Json();
                if (ids.is_array() && !ids.empty())
                    id = ids[0].is_string() ? QString::fromStdString(ids[0].get<std::string>()) : QString::fromStdString(ids[0].dump());
            }
        }
    }
    if (!id)
        return fallback;
    auto box = Boxes::getPointDeVentes();
    if (!box)
        return fallback;
    // The id may be the key of the record itself; if not, the records are searched for one that
    // carries it in a field, and the first match is kept.
    std::shared_ptr<PointDeVente> pdv = box.value().get(StoreKey(*id));
    if (!pdv) {
        for (const auto &p : box.value().values()) {
            if (p && p->pointDeVenteId.value_or(QString()) == *id) {
                pdv = p;
                break;
            }
        }
    }
    const QString name = pdv ? pdv->name.value_or(QString()).trimmed() : QString();
    // A point of sale named "Centre" shows as "PDV : CENTRE".
    return name.isEmpty() ? fallback : QStringLiteral("PDV : ") + name.toUpper();
}

// Through the shared image cache: fetched once, then from disk; a spinner
// glyph while it comes, the shop icon when it does not.
void Dashboard::showLogoFromService(const QString &url)
{
    // A new address drops the old picture and its failure mark and starts one load; the same
    // address falls through to the display below. That is why refreshHeader can call this at each
    // rebuild without fetching again.
    if (url != m_logoUrl) {
        m_logoUrl = url;
        m_logoPicture = QPixmap();
        m_logoFailed = false;
        QPointer<Dashboard> self(this);
        NetworkImageCache::instance().load(QUrl(url), url, {{"Accept", "image/*"}}, this,
                                           [self, url](const NetworkImageCache::Result &result) {
                                               // The logo may have been changed during the load: an
                                               // answer for an address no longer wanted is ignored.
                                               if (!self || self->m_logoUrl != url)
                                                   return;
                                               QPixmap picture;
                                               // Bytes that arrive but do not form a picture count
                                               // as a failure too. The picture is scaled to cover
                                               // 56 pixels, twice the icon size of 28.
                                               if (result.ok() && picture.loadFromData(result.bytes) && !picture.isNull())
                                                   self->m_logoPicture = picture.scaled(56, 56, Qt::KeepAspectRatioByExpanding,
                                                                                        Qt::SmoothTransformation);
                                               else
                                                   self->m_logoFailed = true;
                                               if (!result.ok())
                                                   Log::write(QStringLiteral("⚠️ [Dashboard] Logo non chargé: ") + result.error);
                                               // Calls itself with the address already stored, so
                                               // no second load starts and the result is shown by
                                               // the part below.
                                               self->showLogoFromService(url);
                                           });
    }
    if (!m_logoPicture.isNull()) {
        m_logoButton->setText(QString());
        m_logoButton->setIcon(QIcon(m_logoPicture));
        m_logoButton->setProperty("logoShown", QStringLiteral("image"));
    } else if (m_logoFailed) {
        m_logoButton->setIcon(QIcon());
        m_logoButton->setText(HomeIcons::glyph(AppTheme::shopIcon()));
        m_logoButton->setProperty("logoShown", QStringLiteral("icon"));
    } else if (m_logoButton->property("logoShown").toString() != QLatin1String("loading")) {
        // Reached only if the button does not already show the loading glyph, which spares it a
        // redraw at each rebuild during the wait.
        m_logoButton->setIcon(QIcon());
        m_logoButton->setText(QStringLiteral("◌"));
        m_logoButton->setProperty("logoShown", QStringLiteral("loading"));
    }
}

// Fills title, logo and buttons from the members set by getShop and rebuild, so m_snapshot must be
// fresh before the call.
void Dashboard::refreshHeader()
{
    m_title->setText(displayName());
    Style::setTone(m_title, Style::Tone::Accent);
    Style::setFont(m_title, 16, Style::Weight::Bold);
    const QString stored = m_logo.value_or(QString());
    const ShopLogoSource::Reading reading = ShopLogoSource::read(stored);
    // An address is worked out only for a logo kept as a file name; inline data is decoded
    // directly.
    const std::optional<QString> logoUrl =
        reading.kind == ShopLogoSource::Reading::Kind::File ? resolveShopLogoUrl(reading.file) : std::nullopt;
    // First an inline picture, then one fetched from the service. A logo that is stored but gives
    // neither shows the shop icon, and no logo at all shows an icon for the trade.
    if (const auto pixmap = dashDecodedLogo(stored)) {
        m_logoButton->setText(QString());
        m_logoButton->setIcon(QIcon(*pixmap));
        m_logoButton->setProperty("logoShown", QStringLiteral("image"));
    } else if (logoUrl) {
        showLogoFromService(*logoUrl);
    } else if (reading.kind != ShopLogoSource::Reading::Kind::None) {
        m_logoButton->setIcon(QIcon());
        m_logoButton->setText(HomeIcons::glyph(AppTheme::shopIcon()));
        m_logoButton->setProperty("logoShown", QStringLiteral("icon"));
    } else {
        m_logoButton->setIcon(QIcon());
        const QString icon = m_identity.isPharmacy() ? QStringLiteral("local_pharmacy") : QStringLiteral("store");
        m_logoButton->setText(HomeIcons::glyph(icon));
        m_logoButton->setProperty("logoShown", QStringLiteral("icon"));
    }
    // Codes "3" and "4" are compared with the theme's business type, code "5" with that of
    // m_identity. The same split is used by the cards, so a change to one of these tests has to be
    // made there too.
    const QString type = AppTheme::businessTypeCode().value_or(QString());
    m_closeButton->setVisible(hasOpenCaisse());
    m_rdvButton->setVisible(type == QLatin1String("3") && m_calendarEnabled);
    m_iacButton->setVisible(type == QLatin1String("4"));
    m_carteButton->setVisible(m_identity.businessType.value_or(QString()) == QLatin1String("5"));
    m_creditButton->setVisible(m_creditEnabled);
    refreshBadge();
}

// Also connected directly to the notifications box, so reading a notification updates the number
// without a rebuild.
void Dashboard::refreshBadge()
{
    int unread = 0;
    if (auto box = Boxes::getNotifications()) {
        for (const auto &n : box.value().values())
            unread += n && !n->isRead ? 1 : 0;
    }
    m_badge->setVisible(unread > 0);
    // 9 is shown as "9" and 10 as "9+"; one digit and a sign is the widest text.
    m_badge->setText(unread >= 10 ? QStringLiteral("9+") : QString::number(unread));
    // Needed because no layout adjusts the badge to its text.
    m_badge->adjustSize();
}

// ---- body ---------------------------------------------------------------

void Dashboard::buildBody(QVBoxLayout *layout)
{
    // Two pages: an empty one while a register session has to be opened first, and the content.
    // The header stands outside, so it remains visible with either.
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("dashboardBody"));
    layout->addWidget(m_body, 1);
    m_blank = new QWidget(m_body);
    m_blank->setObjectName(QStringLiteral("emptyCaisseBody"));
    Style::setSurface(m_blank, Style::Surface::Page);
    m_body->addWidget(m_blank);

    m_content = new QWidget(m_body);
    m_content->setObjectName(QStringLiteral("dashboardContent"));
    m_body->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 8, 12, 8);
    // The order of these calls is the order from top to bottom; the panel added last takes the
    // remaining height.
    column->addWidget(new SandboxBanner(m_content));
    buildSummaryCards(column);
    buildPeriodChips(column);
    buildPeriodCarousel(column);

    auto *panel = new QFrame(m_content);
    panel->setObjectName(QStringLiteral("transactionsPanel"));
    Style::setSurface(panel, Style::Surface::PlainCard);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->addWidget(buildPaiementsHeader(panel));
    panelColumn->addWidget(buildTransactionsArea(panel), 1);
    column->addWidget(panel, 1);
}

void Dashboard::buildSummaryCards(QVBoxLayout *column)
{
    auto *summary = new QHBoxLayout;
    m_mainCard = dashCard(QStringLiteral("summaryMainCard"), m_content, Style::Button::Primary);
    m_depenseCard = dashCard(QStringLiteral("summaryDepenseCard"), m_content, Style::Button::Danger);
    // This layout does not place the card's text, which the button draws itself. It serves the
    // order badge: refreshTableBadges inserts at position 0, and the stretch keeps the badge at
    // the top.
    auto *mainCorner = new QVBoxLayout(m_mainCard);
    mainCorner->setContentsMargins(0, 4, 4, 0);
    mainCorner->addStretch(1);
    summary->addWidget(m_mainCard, 1);
    summary->addWidget(m_depenseCard, 1);
    column->addLayout(summary);
    // The branches must follow those of refreshSummary, which writes the text of this card, so
    // that a click opens the page of the figure shown.
    connect(m_mainCard, &QPushButton::clicked, this, [this] {
        const QString type = AppTheme::businessTypeCode().value_or(QString());
        auto again = [this](const QVariant &) { scheduleRebuild(); };
        if (type == QLatin1String("3"))
            openPage(new RendezVousPage, again);
        else if (type == QLatin1String("4"))
            openPage(new IacPage, again);
        else if (m_identity.businessType.value_or(QString()) == QLatin1String("5"))
            openTablesPage();
        else
            openPage(new Credit, again);
    });
    connect(m_depenseCard, &QPushButton::clicked, this, [this] {
        openPage(new Depense, [this](const QVariant &) {
            // A closed expense page may have added records: the returns are checked and the
            // figures drawn again.
            GetAllData();
            scheduleRebuild();
        });
    });
}

void Dashboard::buildPeriodChips(QVBoxLayout *column)
{
    m_chipRow = new QScrollArea(m_content);
    m_chipRow->setObjectName(QStringLiteral("periodChips"));
    m_chipRow->setFrameShape(QFrame::NoFrame);
    m_chipRow->setFixedHeight(48);
    m_chipRow->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chipRow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *chips = new QWidget(m_chipRow);
    auto *chipLayout = new QHBoxLayout(chips);
    chipLayout->setContentsMargins(0, 4, 0, 4);
    // The index p is shared by the chips, the carousel pages, the dots and m_figures, so a sixth
    // period would have to be added to each of them.
    for (int p = 0; p < 5; ++p) {
        auto *chip = new QPushButton(DashboardRules::periodLabels().at(p), chips);
        chip->setObjectName(QStringLiteral("periodChip%1").arg(p));
        chip->setCursor(Qt::PointingHandCursor);
        // The number is captured by value, so each chip keeps its own after the loop has moved on.
        connect(chip, &QPushButton::clicked, this, [this, p] { selectPeriod(p); });
        chipLayout->addWidget(chip);
        m_chips[p] = chip;
    }
    chipLayout->addStretch(1);
    m_chipRow->setWidget(chips);
    m_chipRow->setWidgetResizable(true);
    column->addWidget(m_chipRow);
}

// A page of three cards for each period, and the dots under them.
void Dashboard::buildPeriodCarousel(QVBoxLayout *column)
{
    m_carousel = new QStackedWidget(m_content);
    m_carousel->setObjectName(QStringLiteral("periodCarousel"));
    m_carousel->setFixedHeight(90);
    for (int p = 0; p < 5; ++p) {
        auto *page = new QWidget(m_carousel);
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        // refreshCarousel and refreshTableBadges find these cards again by object name and use the
        // result without testing it; a renamed card has to be renamed there as well.
        QPushButton *encaisse = dashCard(QStringLiteral("encaisseCard%1").arg(p), page, Style::Button::Primary);
        QPushButton *second = dashCard(QStringLiteral("secondCard%1").arg(p), page, Style::Button::Warning);
        QPushButton *depense = dashCard(QStringLiteral("depenseCard%1").arg(p), page, Style::Button::Danger);
        row->addWidget(encaisse, 1);
        row->addWidget(second, 1);
        // Holds the unseen-order badge at the top-right corner.
        auto *secondCorner = new QVBoxLayout(second);
        secondCorner->setContentsMargins(0, 3, 3, 0);
        secondCorner->addStretch(1);
        row->addWidget(depense, 1);
        connect(encaisse, &QPushButton::clicked, this, [this, p] { showFigureDialog(0, p); });
        connect(depense, &QPushButton::clicked, this, [this, p] { showFigureDialog(2, p); });
        // Chooses by business type as refreshCarousel does for the text. For code "5" it passes
        // the click to the main card, which opens the tables page, so there is one path to it.
        connect(second, &QPushButton::clicked, this, [this, p] {
            const QString type = AppTheme::businessTypeCode().value_or(QString());
            if (type == QLatin1String("3"))
                showFigureDialog(1, p);
            else if (type == QLatin1String("4"))
                openPage(new IacPage, [this](const QVariant &) { scheduleRebuild(); });
            else if (m_identity.businessType.value_or(QString()) == QLatin1String("5"))
                m_mainCard->click();
            else
                openPage(new Credit, [this](const QVariant &) { scheduleRebuild(); });
        });
        m_carousel->addWidget(page);
    }
    column->addWidget(m_carousel);
    auto *dots = new QHBoxLayout;
    dots->addStretch(1);
    // refreshCarousel sets width and colour of the dots; only height and corner are fixed here.
    for (int p = 0; p < 5; ++p) {
        auto *dot = new TintFrame(m_content);
        dot->setObjectName(QStringLiteral("periodDot%1").arg(p));
        dot->setFixedHeight(8);
        dot->setRadius(4);
        m_dots[p] = dot;
        dots->addWidget(dot);
    }
    dots->addStretch(1);
    column->addLayout(dots);
}

QWidget *Dashboard::buildPaiementsHeader(QWidget *panel)
{
    m_paiementsHeader = new QPushButton(panel);
    m_paiementsHeader->setObjectName(QStringLiteral("paiementsHeader"));
    m_paiementsHeader->setMinimumHeight(52);
    auto *headerRow = new QHBoxLayout(m_paiementsHeader);
    auto *headerText = new QVBoxLayout;
    auto *headerTitle = new QLabel(QStringLiteral("PAIEMENT REÇU"), m_paiementsHeader);
    Style::setFont(headerTitle, 0, Style::Weight::Bold);
    m_paiementsRange = new QLabel(m_paiementsHeader);
    m_paiementsRange->setObjectName(QStringLiteral("paiementsRange"));
    headerText->addWidget(headerTitle);
    headerText->addWidget(m_paiementsRange);
    headerRow->addLayout(headerText, 1);
    m_paiementsTotal = new QLabel(m_paiementsHeader);
    m_paiementsTotal->setObjectName(QStringLiteral("paiementsTotal"));
    Style::setSurface(m_paiementsTotal, Style::Surface::Income);
    Style::setTone(m_paiementsTotal, Style::Tone::Income);
    Style::setFont(m_paiementsTotal, 0, Style::Weight::Bold);
    m_paiementsTotal->setContentsMargins(8, 2, 8, 2);
    headerRow->addWidget(m_paiementsTotal);
    headerRow->addWidget(new QLabel(QStringLiteral("›"), m_paiementsHeader));
    // The list is read at the click, so the page gets the payments last loaded, possibly none if
    // the loading has not ended.
    connect(m_paiementsHeader, &QPushButton::clicked, this, [this] { openPage(new PaiementsPage(m_paiements)); });
    return m_paiementsHeader;
}

// The transactions' three states: loading, none in the period, the rows.
QWidget *Dashboard::buildTransactionsArea(QWidget *panel)
{
    // The order in which the pages are added is used as numbers in refreshTransactions: 0 loading,
    // 1 empty, 2 rows.
    m_transactionsArea = new QStackedWidget(panel);
    auto *loading = new QLabel(QStringLiteral("Chargement…"), m_transactionsArea);
    loading->setObjectName(QStringLiteral("transactionsLoading"));
    loading->setAlignment(Qt::AlignCenter);
    m_transactionsArea->addWidget(loading);
    auto *empty = new QWidget(m_transactionsArea);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new QLabel(QStringLiteral("—"), empty);
    emptyIcon->setAlignment(Qt::AlignCenter);
    Style::setTone(emptyIcon, Style::Tone::Hint);
    Style::setFont(emptyIcon, 32);
    m_emptyMessage = new QLabel(empty);
    m_emptyMessage->setObjectName(QStringLiteral("transactionsEmpty"));
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    Style::setFont(m_emptyMessage, 0, Style::Weight::Bold);
    auto *emptyHint = new QLabel(QStringLiteral("Vos transactions apparaîtront ici"), empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    Style::setTone(emptyHint, Style::Tone::Secondary);
    emptyColumn->addWidget(emptyIcon);
    emptyColumn->addWidget(m_emptyMessage);
    emptyColumn->addWidget(emptyHint);
    emptyColumn->addStretch(1);
    m_transactionsArea->addWidget(empty);
    // Only the rows in view exist: a redraw costs the same at 20 sales or 200;
    // a stored change makes again only the rows whose look it changes.
    m_rowModel = new SalesListModel(this);
    // The grid calls this when it needs a row. transactionRow makes it without a parent, and the
    // parent given here takes it over.
    m_rows = new VirtualCardGrid(
        [this](int index, QWidget *parent) {
            QWidget *row = transactionRow(m_rowModel->row(index));
            row->setParent(parent);
            return row;
        },
        m_transactionsArea);
    m_rows->setObjectName(QStringLiteral("transactionsList"));
    m_rows->setFrameShape(QFrame::NoFrame);
    // The height given to the grid is the constant that transactionRow fixes on each row; the two
    // must stay equal for the rows to fit their places.
    m_rows->setShape(1, 6, 1.0, transactionRowHeight, 0);
    // Ties the grid to the model: refreshTransactions then hands new rows to the model and does
    // not touch the grid.
    KeyedRows::follow(m_rows, m_rowModel);
    m_transactionsArea->addWidget(m_rows);
    return m_transactionsArea;
}

// Shows the chosen period at once from the figures already at hand, then tells the provider. The
// transaction list follows when the provider signals its result.
void Dashboard::selectPeriod(int period)
{
    period = std::clamp(period, 0, 4);
    m_carousel->setCurrentIndex(period);
    m_selectedPeriod = period;
    // Immediate instead of scheduled, so the click is answered in the same pass; chips and dots
    // take their new look in refreshCarousel.
    rebuildNow();
    // Moves the chip row by about one chip per period: period 3 asks for 285 pixels, or the end of
    // the bar if that comes sooner.
    m_chipRow->horizontalScrollBar()->setValue(std::min(period * 95, m_chipRow->horizontalScrollBar()->maximum()));
    syncPeriodToProvider();
}

// A request made while one is waiting is absorbed by it. Use this from signals, and rebuildNow()
// where the result must be visible on return.
void Dashboard::scheduleRebuild()
{
    if (!m_rebuildTimer.isActive())
        m_rebuildTimer.start();
}

void Dashboard::rebuildNow()
{
    // Drops a waiting rebuild, which would only repeat the work about to be done.
    m_rebuildTimer.stop();
    rebuild();
}

// Reads the records and refills the screen. Each step uses the one before: the returns need the
// snapshot, the figures need both, and the widgets read the members all three have set.
void Dashboard::rebuild()
{
    ++m_rebuilds;
    // Cleared before the reading, so a sale stored from here on marks the screen as out of date
    // again.
    m_salesSinceRebuild = false;
    // The small boxes read again; the sales' figures kept by the ledger.
    m_snapshot = DashboardSnapshot::read(&m_sales);
    m_retours = DashboardRules::retourAmounts(m_snapshot);
    m_figures = m_sales.figures(m_identity, m_snapshot, m_retours, Clock::now());
    // While the figures are still being made the cards show "…". SalesFacts::ready schedules
    // another rebuild when they are there.
    m_figuresWaiting = m_sales.waiting();
    refreshHeader();
    // With the empty page shown the hidden content is not refilled; the header above it has
    // already been refreshed.
    const bool blank = shouldShowEmptyCaisseView();
    m_body->setCurrentWidget(blank ? m_blank : m_content);
    if (blank) {
        // If nothing on the screen changed, Qt might not paint again, and paintEvent would not
        // note the first paint.
        if (!m_painted)
            update();
        return;
    }
    refreshSummary();
    refreshCarousel();
    refreshTableBadges();
    refreshTransactions();
    if (!m_painted)
        update();
}

bool Dashboard::hasOpenCaisse() const
{
    return DashboardRules::hasOpenCaisse(m_identity, m_snapshot);
}

// The empty page appears if the register feature is on, the role is below 4 and no session is
// open. An absent or unreadable role counts as 0, so it is held to the rule; role "4" is not.
bool Dashboard::shouldShowEmptyCaisseView() const
{
    bool ok = false;
    const int role = m_identity.role.value_or(QString()).toInt(&ok);
    return m_caisseEnabled && (ok ? role : 0) < 4 && !hasOpenCaisse();
}

// Chooses what the main card counts by business type, in the same order as the click handler in
// buildSummaryCards. The credit and monthly expense amounts come from the provider's state, not
// from m_figures.
void Dashboard::refreshSummary()
{
    const DashboardState state = provider() ? provider()->state() : DashboardState::initial();
    const QString type = AppTheme::businessTypeCode().value_or(QString());
    // Shown again first, because an earlier pass may have hidden it in the last branch.
    m_mainCard->setVisible(true);
    if (type == QLatin1String("3")) {
        dashSetCard(m_mainCard, QString::number(DashboardRules::totalRendezVousCount(m_snapshot)), QStringLiteral("Rendez-vous"));
    } else if (type == QLatin1String("4")) {
        // The schemes' share is on the period card: the customers' own debts are here.
        dashSetCard(m_mainCard, dashAmountText(state.creditOutstanding, m_figuresWaiting), dashCreditClientsLabel(state));
    } else if (m_identity.businessType.value_or(QString()) == QLatin1String("5")) {
        // Counts the tables of the current point of sale, the one openTablesPage also opens.
        const auto tables = DashboardRules::tablesFigures(DashboardRules::currentPointDeVenteId(m_identity, m_snapshot));
        dashSetCard(m_mainCard,
                    QStringLiteral("%1 libres / %2 occupées\n%3").arg(tables.free).arg(tables.occupied)
                        .arg(tables.amount < 1 ? QStringLiteral("0 f") : DazozFormat()(tables.amount) + QStringLiteral(" f")),
                    QStringLiteral("Tables"));
    } else if (m_creditEnabled) {
        // For the remaining business types the card depends on the credit switch; with it off
        // there is nothing to count and the card is hidden.
        dashSetCard(m_mainCard, dashAmountText(state.creditOutstanding, m_figuresWaiting), dashCreditClientsLabel(state));
    } else {
        m_mainCard->setVisible(false);
    }
    // The locale is given explicitly, so the month is in French whatever the language of the
    // system.
    const QString month = QLocale(QLocale::French, QLocale::France).toString(Clock::now().date(), QStringLiteral("MMMM"));
    dashSetCard(m_depenseCard, dashAmountText(state.depenseMois, m_figuresWaiting),
                QStringLiteral("Dépenses ") + month);
}

// Fills all five pages at each rebuild, not just the visible one, so moving to another period
// shows current figures.
void Dashboard::refreshCarousel()
{
    const QString type = AppTheme::businessTypeCode().value_or(QString());
    const bool restaurant = m_identity.businessType.value_or(QString()) == QLatin1String("5");
    const bool salon = m_identity.businessType.value_or(QString()) == QLatin1String("3");
    // Worked out once before the loop, as the tables have no period: the same amount appears on
    // the five pages. Other trades skip the reading and use empty figures.
    const auto tables = restaurant ? DashboardRules::tablesFigures(DashboardRules::currentPointDeVenteId(m_identity, m_snapshot))
                                   : DashboardRules::TablesFigures{};
    for (int p = 0; p < 5; ++p) {
        const auto &f = m_figures[p];
        QWidget *page = m_carousel->widget(p);
        auto *encaisse = page->findChild<QPushButton *>(QStringLiteral("encaisseCard%1").arg(p));
        auto *second = page->findChild<QPushButton *>(QStringLiteral("secondCard%1").arg(p));
        auto *depense = page->findChild<QPushButton *>(QStringLiteral("depenseCard%1").arg(p));
        dashSetCard(encaisse, dashAmountText(f.encaisseTotal, m_figuresWaiting), QStringLiteral("Encaissé"));
        dashSetCard(depense, dashAmountText(f.depenseTotal, m_figuresWaiting), QStringLiteral("Dépense"));
        // Made visible before the choice, since the last branch hides it and the switches may have
        // changed since.
        second->setVisible(true);
        if (type == QLatin1String("3"))
            dashSetCard(second, QString::number(f.rendezVous), QStringLiteral("Rendez-vous"));
        else if (type == QLatin1String("4"))
            dashSetCard(second, dashAmountText(f.credit, m_figuresWaiting), QStringLiteral("Part des organismes"));
        else if (restaurant)
            dashSetCard(second, tables.amount < 1 ? QStringLiteral("0 f") : DazozFormat()(tables.amount) + QStringLiteral(" f"),
                        QStringLiteral("Tables"));
        else if (m_creditEnabled && !salon)
            dashSetCard(second, dashAmountText(f.credit, m_figuresWaiting), QStringLiteral("Reste à encaisser"));
        else
            second->setVisible(false);
    }
    m_carousel->setCurrentIndex(m_selectedPeriod);
    for (int p = 0; p < 5; ++p) {
        const bool on = p == m_selectedPeriod;
        Style::setButton(m_chips[p], on ? Style::Button::Primary : Style::Button::Subtle);
        // The dot of the selected period is drawn 24 pixels wide and the others 8, the same as
        // their height.
        m_dots[p]->setFixedWidth(on ? 24 : 8);
        m_dots[p]->setFill(on ? ColorRole::Primary : ColorRole::HintText);
    }
}

// ---- table orders ---------------------------------------------------------

QLabel *Dashboard::buildTableOrderBadge(int count, bool compact, QWidget *parent)
{
    // No badge for zero: callers must accept a null result. From 100 the text becomes "99+", while
    // 99 is still written out.
    if (count < 1)
        return nullptr;
    auto *badge = new QLabel(count >= 100 ? QStringLiteral("99+") : QString::number(count), parent);
    badge->setObjectName(compact ? QStringLiteral("tableOrderBadgeCompact") : QStringLiteral("tableOrderBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedHeight(compact ? 16 : 20);
    badge->setMinimumWidth(compact ? 16 : 20);
    // Red, ringed in white, in both modes.
    Style::setPainted(badge, [] {
        Style::Painted look;
        look.fill = AppTheme::hue(Hue::Red, 600);
        look.edge = AppTheme::color(ColorRole::OnPrimary);
        look.radius = -1;
        look.ink = AppTheme::color(ColorRole::OnPrimary);
        return look;
    });
    // The compact form goes on the carousel cards, the larger one on the main card; margins and
    // font follow the heights of 16 and 20 set above.
    const int side = compact ? 3 : 5;
    badge->setContentsMargins(side, 0, side, 0);
    Style::setFont(badge, compact ? 9 : 11, Style::Weight::Bold);
    return badge;
}

// Follows the unseen-order count on its own: a count change alone does not
// need the figures read again.
void Dashboard::refreshTableBadges()
{
    // For trades other than code "5" the count is taken as 0, which removes badges left from
    // before instead of leaving them in place.
    const bool restaurant = m_identity.businessType.value_or(QString()) == QLatin1String("5");
    const int count = restaurant ? TableOrdersNotifier::instance().unseenCount() : 0;
    auto place = [count](QPushButton *card, QPointer<QLabel> &badge, bool compact) {
        // The old badge is deleted before the new one is inserted, so repeated calls do not pile
        // up labels. Deleting a null pointer does nothing, which covers the first call.
        delete badge.data();
        badge = buildTableOrderBadge(count, compact, card);
        // The cast relies on the vertical layout that buildSummaryCards and buildPeriodCarousel
        // give these cards; a card with another layout must not be passed here.
        if (badge)
            static_cast<QVBoxLayout *>(card->layout())->insertWidget(0, badge, 0, Qt::AlignTop | Qt::AlignRight);
    };
    place(m_mainCard, m_tablesBadge, false);
    for (int p = 0; p < 5; ++p)
        place(m_carousel->widget(p)->findChild<QPushButton *>(QStringLiteral("secondCard%1").arg(p)),
              m_carouselTablesBadges[p], true);
}

// Updates the badges and announces orders above the count already acknowledged. m_ackedOrders is
// then set to the new count, upwards or downwards.
void Dashboard::onTableOrdersChanged(int count)
{
    if (!StillShown::isShown(this))
        return;
    refreshTableBadges();
    // With that page visible the count is acknowledged without a message.
    if (TableOrdersNotifier::instance().settingsPageVisible()) {
        m_ackedOrders = count;
        scheduleRebuild();
        return;
    }
    if (m_identity.businessType.value_or(QString()) == QLatin1String("5") && m_ackedOrders < count) {
        // With 3 acknowledged and 5 unseen, 2 are announced as new. If the count falls to 1,
        // nothing is said, and the next order is again announced as one.
        const int fresh = count - m_ackedOrders;
        // Stays until the staff dismiss it or look: an order must not go unnoticed.
        SnackBar *bar = showSnackBar(this,
                                     fresh == 1 ? QStringLiteral("Nouvelle commande client reçue")
                                                : QString::number(fresh) + QStringLiteral(" nouvelles commandes client reçues"),
                                     SnackBar::Kind::Info, 0);
        if (bar) {
            // The message can outlast this screen, so its action checks that the dashboard still
            // exists.
            QPointer<Dashboard> self(this);
            bar->setAction(QStringLiteral("Voir"), [self] {
                if (self)
                    self->openTablesPage();
            });
        }
    }
    m_ackedOrders = count;
    scheduleRebuild();
}

// Tries the table order navigation first. If that reports it opened nothing, the general Resto
// page is opened instead; if it did open, the unseen orders count as acknowledged.
void Dashboard::openTablesPage()
{
    TableOrderNavigation::openFromTablesCard(this, DashboardRules::currentPointDeVenteId(m_identity, m_snapshot),
                                             StillShown::guard(this, [this](bool opened) {
                                                 if (opened) {
                                                     m_ackedOrders = TableOrdersNotifier::instance().unseenCount();
                                                     scheduleRebuild();
                                                     return;
                                                 }
                                                 openPage(new Resto, [this](const QVariant &) { scheduleRebuild(); });
                                             }));
}

// ---- transactions -------------------------------------------------------

QString Dashboard::partyName(const Json &entry) const
{
    using DashboardRules::textOf;
    if (textOf(entry, "type") == QLatin1String("3")) {
        // The general word replaces a motif that is missing or null; one that is present but empty
        // is returned as it is.
        if (!entry.contains("motif") || entry["motif"].is_null())
            return QStringLiteral("Dépense");
        return textOf(entry, "motif");
    }
    const QString client = textOf(entry, "client");
    // An empty client and the single letter "s" both stand for a sale without a named customer.
    if (client.isEmpty() || client == QLatin1String("s"))
        return QStringLiteral("Particulier");
    // The client field may hold a uid or a phone number, so both are tried, the uid first.
    auto user = m_snapshot.userByUid(client);
    if (!user)
        user = m_snapshot.userByPhone(client);
    // With no matching user the stored text is shown itself, for instance a number typed at the
    // sale.
    if (!user)
        return client;
    const QString nom = user->nom.value_or(QString());
    // The words "aucun" and "null" stored as a name count as no name, and the phone is shown
    // instead.
    if (!nom.isEmpty() && nom != QLatin1String("aucun") && nom != QLatin1String("null"))
        return nom;
    const QString phone = user->telephone.value_or(QString());
    return phone.isEmpty() ? QStringLiteral("Client") : phone;
}

QString Dashboard::authorName(const Json &entry) const
{
    const QString auteur = DashboardRules::textOf(entry, "auteur");
    if (auteur.isEmpty())
        return QStringLiteral("Utilisateur inconnu");
    // The signed-in user is recognised by either id without searching the users, so the own sales
    // have a name even if the user's record is absent from the snapshot.
    if (auteur == m_identity.userId.value_or(QString()) || auteur == m_identity.token.value_or(QString())) {
        const QString name = m_identity.userName.value_or(QString());
        return name.isEmpty() ? QStringLiteral("Moi") : name;
    }
    // Other authors are looked up under any of their ids; a user without a name is treated like an
    // unknown one.
    const auto user = m_snapshot.userByAnyId(auteur);
    const QString nom = user ? user->nom.value_or(QString()) : QString();
    return nom.isEmpty() ? QStringLiteral("Utilisateur inconnu") : nom;
}

// Gathers what a row shows into plain values, so that the model can hold rows and the grid can
// build widgets later, when they come into view. Text that depends on the snapshot is settled
// here; transactionRow adds only layout and colours.
SalesListRow Dashboard::salesRow(const Json &entry) const
{
    using DashboardRules::textOf;
    SalesListRow shown;
    shown.entry = entry;
    shown.vid = textOf(entry, "vid");
    const QString &vid = shown.vid;
    const QString type = textOf(entry, "type");
    const QString mode = textOf(entry, "mode");
    // The stored sale decides whether it is cancelled, as the entry may be older. An entry without
    // a sale number, such as an expense, is judged by its motif; a numbered sale that is not found
    // keeps the default.
    if (const auto stored = vid.isEmpty() ? nullptr : m_snapshot.venteByVid(vid))
        shown.cancelled = stored->isCancelled();
    else if (vid.isEmpty())
        shown.cancelled = DashboardRules::isCancelled(textOf(entry, "motif"));
    shown.returns = !vid.isEmpty() && m_snapshot.hasReturns(vid);
    shown.barter = mode.toLower().contains(QLatin1String("troc"));
    shown.party = partyName(entry);
    if (!vid.isEmpty())
        shown.author = authorName(entry);
    const QString date = textOf(entry, "date");
    const QString day = DashboardRules::formatDate(date, Clock::now());
    shown.when = (day.isEmpty() ? QString() : day + QStringLiteral(" ")) + DashboardRules::formatTime(date);
    // "Annulée" takes the place of the payment mode. An entry without a type is formatted as type
    // "1".
    shown.pill = shown.cancelled ? QStringLiteral("Annulée")
                                 : DashboardRules::formatModeForPill(mode, type.isEmpty() ? QStringLiteral("1") : type,
                                                                     m_identity.isPharmacy());
    // Filled only for a sale that stands, as the row shows no returned amount on a cancelled one.
    if (shown.returns && !shown.cancelled)
        shown.returned = m_retours.value(vid, 0);
    shown.details = DashboardRules::paymentDetailLines(entry, m_snapshot);
    return shown;
}

// Builds one row as a button whose parts are labels, from values already settled in salesRow. The
// caller must give it a parent, since none is set here.
QWidget *Dashboard::transactionRow(const SalesListRow &shown)
{
    using DashboardRules::textOf;
    const Json &entry = shown.entry;
    const QString &vid = shown.vid;
    const QString type = textOf(entry, "type");
    const QString labo = textOf(entry, "labo");
    const bool cancelled = shown.cancelled;
    const bool returns = shown.returns;
    const bool barter = shown.barter;

    auto *row = new QPushButton;
    row->setObjectName(QStringLiteral("transactionRow"));
    row->setProperty("vid", vid);
    row->setProperty("cancelled", cancelled);
    row->setCursor(Qt::PointingHandCursor);
    // Must stay the height passed to the grid in buildTransactionsArea.
    row->setFixedHeight(transactionRowHeight);
    Style::setSurface(row, cancelled ? Style::Surface::Subtle : Style::Surface::Card);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    // The first match wins: X for cancelled, W for a barter of whatever type, then V for type "1",
    // C for "2" and D for the rest. An arrow is added if the sale has returns.
    const QString letter = cancelled ? QStringLiteral("X") : barter ? QStringLiteral("W")
        : type == QLatin1String("1") ? QStringLiteral("V") : type == QLatin1String("2") ? QStringLiteral("C") : QStringLiteral("D");
    auto *badge = new QLabel(letter + (returns ? QStringLiteral("↩") : QString()), row);
    badge->setObjectName(QStringLiteral("transactionBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(44, 44);
    Style::setMark(badge, dashBadgeColor(cancelled, labo, type, barter), -1);
    Style::setFont(badge, 16, Style::Weight::Bold);
    layout->addWidget(badge);

    auto *middle = new QVBoxLayout;
    auto *party = new QLabel(shown.party, row);
    party->setObjectName(QStringLiteral("transactionParty"));
    Style::setTone(party, Style::Tone::Text);
    Style::setFont(party, 0, Style::Weight::Bold);
    middle->addWidget(party);
    const QString &pill = shown.pill;
    // The chip reads its colours from the mode it is painted in.
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *chip = new TintBadge(pill, cancelled ? ColorRole::Expense : ColorRole::Income, TintBadge::Ground::Pale, row);
    chip->setGroundTint(cancelled ? ColorRole::ExpenseSurface : ColorRole::IncomeSurface);
    chip->setRadius(4);
    chip->setContentsMargins(5, 1, 5, 1);
    chip->setObjectName(QStringLiteral("transactionPill"));
    chip->setProperty("pill", pill);
    line->addWidget(chip);
    auto *time = new QLabel(shown.when, row);
    time->setObjectName(QStringLiteral("transactionTime"));
    Style::setTone(time, Style::Tone::Text);
    line->addWidget(time);
    line->addStretch(1);
    middle->addLayout(line);
    // An entry without a sale number has neither number nor author to show, so the line is left
    // out.
    if (!vid.isEmpty()) {
        auto *ids = new QLabel(QStringLiteral("N°: %1 · %2").arg(vid, shown.author), row);
        ids->setObjectName(QStringLiteral("transactionIds"));
        Style::setTone(ids, Style::Tone::Secondary);
        Style::setFont(ids, 11);
        middle->addWidget(ids);
    }
    layout->addLayout(middle, 1);

    auto *amount = new QLabel(row);
    amount->setObjectName(QStringLiteral("transactionAmount"));
    amount->setTextFormat(Qt::RichText);
    // The amount is rich text: struck through when cancelled, with the returned amount and the
    // payment details as smaller lines below it.
    QString amountHtml = cancelled ? QStringLiteral("<s>%1</s>").arg(DashboardRules::formatAmount(entry.value("montant", Json())))
                                   : DashboardRules::formatAmount(entry.value("montant", Json()));
    if (returns && !cancelled)
        amountHtml += QStringLiteral("<br><span style='color:%2;font-size:10px'>-%1</span>")
                          .arg(DashboardRules::formatAmount(shown.returned), AppTheme::css(AppTheme::hue(Hue::Orange, 300)));
    const QStringList &details = shown.details;
    // Escaped because details may contain stored text, which would otherwise be read as markup in
    // this label.
    for (const QString &detail : details)
        amountHtml += QStringLiteral("<br><span style='font-size:10px;font-weight:normal'>%1</span>").arg(detail.toHtmlEscaped());
    amount->setProperty("paymentDetails", details);
    amount->setText(amountHtml);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A dark chip in both modes, grey once cancelled.
    Style::setMark(amount, cancelled ? AppTheme::hue(Hue::Grey, 500) : AppTheme::hue(Hue::BlueGrey, 900), 8);
    amount->setContentsMargins(8, 4, 8, 4);
    Style::setFont(amount, 0, Style::Weight::Bold);
    layout->addWidget(amount);
    // The whole row is the button: a rich-text label would keep the press.
    for (QLabel *label : row->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The effect covers the whole row with its labels, so no colour has to be changed for each
    // part.
    if (cancelled) {
        auto *faded = new QGraphicsOpacityEffect(row);
        faded->setOpacity(0.6);
        row->setGraphicsEffect(faded);
    }
    // The entry is copied into the handler, as the row lives on after `shown` has gone and the
    // model may have replaced its rows.
    connect(row, &QPushButton::clicked, this, [this, entry] { openTransaction(entry); });
    return row;
}

// Moves the provider's transactions into the row model and picks the page to show. The payments
// header is refreshed here too, because it depends on the selected period.
void Dashboard::refreshTransactions()
{
    const DashboardProvider *p = provider();
    const DashboardState state = p ? p->state() : DashboardState::initial();
    // The loading page appears only if there is nothing to show yet: during a reload the earlier
    // rows stay on the screen.
    if (state.loadingQuick && state.transactions.isEmpty()) {
        m_rowModel->replaceRows({});
        m_transactionsArea->setCurrentIndex(0);
        return;
    }
    m_paiementsHeader->setVisible(m_qrcodeEnabled);
    m_paiementsRange->setText(DashboardRules::dateRangeForPeriod(m_selectedPeriod, Clock::now()));
    m_paiementsTotal->setText(DazozFormat()(DashboardRules::totalRecuForPeriod(m_paiements, m_selectedPeriod, Clock::now()))
                              + QStringLiteral("f"));
    QList<SalesListRow> rows;
    rows.reserve(state.transactions.size());
    for (const Json &entry : state.transactions)
        rows.append(salesRow(entry));
    // Given to the model even when empty, so that no row of the previous period remains behind the
    // message.
    m_rowModel->replaceRows(rows);
    if (state.transactions.isEmpty()) {
        m_emptyMessage->setText(dashEmptyMessage(m_selectedPeriod));
        m_transactionsArea->setCurrentIndex(1);
        return;
    }
    m_transactionsArea->setCurrentIndex(2);
}

// Pushes a page and, if asked, runs `closed` with the page's result when it is popped. The page
// belongs to this method until it is pushed.
void Dashboard::openPage(QWidget *page, std::function<void(const QVariant &)> closed)
{
    Navigator *nav = Navigator::of(this);
    if (!nav) {
        // Without a navigator nobody else would delete the page, which was created by the caller
        // without a parent.
        delete page;
        return;
    }
    PageRoute *route = nav->push(page);
    // The route is tested because the push may yield none. The callback is dropped if the
    // dashboard is not shown when the page closes.
    if (route && closed)
        connect(route, &PageRoute::popped, this, [this, closed](const QVariant &result) {
            if (StillShown::isShown(this))
                closed(result);
        });
}

// Chooses the page by the kind of entry: barter first, then expense, otherwise the sale. The
// barter test comes first because it looks at the mode, whatever type the entry carries.
void Dashboard::openTransaction(const Json &entry)
{
    using DashboardRules::textOf;
    const QString vid = textOf(entry, "vid");
    if (textOf(entry, "mode").toLower().contains(QLatin1String("troc"))) {
        const auto troc = m_snapshot.trocForSale(vid);
        // The entry alone is not enough for this page: without the stored barter a message is
        // shown and nothing opens.
        if (!troc) {
            showSnackBar(this, QStringLiteral("Troc non trouvé"), SnackBar::Kind::Error, 4000);
            return;
        }
        openPage(new TrocRecu(*troc));
        return;
    }
    // Opens the list of expenses, not this one expense.
    if (textOf(entry, "type") == QLatin1String("3")) {
        openPage(new Depense);
        return;
    }
    // The stored sale is preferred; if it cannot be found, the page is built from the values in
    // the entry.
    const auto stored = vid.isEmpty() ? nullptr : m_snapshot.venteByVid(vid);
    AchatSale sale = stored ? AchatSale::fromVente(stored) : AchatSale::fromMap(entry);
    openPage(new Achat(sale), [this](const QVariant &result) {
        // A true result tells that something changed; a page that was only looked at costs no new
        // reading.
        if (result.toBool()) {
            GetAllData();
            scheduleRebuild();
        }
    });
}

// ---- dialogs ------------------------------------------------------------

void Dashboard::showFigureDialog(int card, int period)
{
    // Shows the figures computed by the last rebuild, so the dialog agrees with the card that was
    // clicked. `card` is 0 for takings and 1 for appointments; another value gives the expenses.
    const auto &f = m_figures[std::clamp(period, 0, 4)];
    const QString periodText = DashboardRules::periodLabels().value(period);
    const QString range = DashboardRules::dateRangeForPeriod(period, Clock::now());
    QString title;
    QStringList lines;
    DazozFormat format;
    if (card == 0) {
        title = QStringLiteral("Encaissé - ") + periodText;
        lines << QStringLiteral("<b>Total encaissé</b>: %1f").arg(format(f.encaisseTotal))
              << QStringLiteral("Nombre de transactions: %1").arg(f.encaisseCount) << QStringLiteral("Période: ") + range;
        if (!f.byMode.isEmpty()) {
            // Copied so that the sorting does not reorder m_figures. Largest amount first, and
            // equal amounts keep their order: 500, 900, 500 becomes 900 and then the two 500 as
            // they stood.
            auto modes = f.byMode;
            std::stable_sort(modes.begin(), modes.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
            lines << QStringLiteral("<b>Par moyen de paiement</b>");
            for (const auto &[label, amount] : modes)
                lines << QStringLiteral("%1: <span style='color:%3'><b>%2f</b></span>")
                             .arg(label.toHtmlEscaped(), format(amount), AppTheme::css(ColorRole::Income));
        }
    } else if (card == 1) {
        title = QStringLiteral("Rendez-vous - ") + periodText;
        lines << QStringLiteral("<b>Nombre de rendez-vous</b>: %1").arg(f.rendezVous) << QStringLiteral("Période: ") + range;
        auto days = DashboardRules::rendezVousByDate(period, m_snapshot, Clock::now());
        // Days are compared as dates if both can be read, otherwise as plain text. By text alone
        // "02/03" would come before "28/02".
        std::stable_sort(days.begin(), days.end(), [](const auto &a, const auto &b) {
            const auto da = Dates::read(a.first);
            const auto db = Dates::read(b.first);
            return da && db ? *da < *db : a.first < b.first;
        });
        if (!days.isEmpty())
            lines << QStringLiteral("<b>Par date</b>");
        for (const auto &[day, count] : days)
            lines << QStringLiteral("%1: %2 rendez-vous").arg(day).arg(count);
    } else {
        title = QStringLiteral("Dépenses - ") + periodText;
        lines << QStringLiteral("<b>Total des dépenses</b>: %1f").arg(format(f.depenseTotal))
              << QStringLiteral("Nombre de dépenses: %1").arg(f.depenseCount) << QStringLiteral("Période: ") + range;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("figureDetailDialog"));
    auto *column = new QVBoxLayout(content);
    auto *heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("figureDetailTitle"));
    Style::setTone(heading, dashCardTone(card));
    Style::setFont(heading, 16, Style::Weight::Bold);
    column->addWidget(heading);
    // The lines are joined with HTML breaks, so stored text among them has to be escaped
    // beforehand, as is done for the payment labels.
    auto *body = new QLabel(lines.join(QStringLiteral("<br>")), content);
    body->setObjectName(QStringLiteral("figureDetailBody"));
    body->setTextFormat(Qt::RichText);
    column->addWidget(body);
    auto *close = new QPushButton(QStringLiteral("Fermer"), content);
    close->setObjectName(QStringLiteral("figureDetailClose"));
    column->addWidget(close);
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (dialog) {
        QPointer<ModalDialog> guard(dialog);
        // Connected after the opening, because the button closes the dialog that has only then
        // come into being.
        connect(close, &QPushButton::clicked, dialog, [guard] { if (guard) guard->done(); });
    }
}

void Dashboard::alertOffline()
{
    ModalDialog::alert(this, QStringLiteral("⚠️"), QStringLiteral("Désolé vous n'êtes pas connecté à internet!"),
                       {DialogAction{QStringLiteral("Sortir"), QVariant(), true, QStringLiteral("offlineSortir")}});
}

// Runs a chain of waits: connection check, synchronisation, payments, a short delay, then the
// refresh. Each link tests that the dashboard still exists, and the progress dialog is closed both
// on failure and at the end.
void Dashboard::manualSync()
{
    QPointer<Dashboard> self(this);
    InternetHelper::instance().hasConnection(this, [self](bool online) {
        if (!self)
            return;
        if (!online) {
            self->alertOffline();
            return;
        }
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("syncProgressDialog"));
        auto *column = new QVBoxLayout(content);
        auto *title = new QLabel(QStringLiteral("Synchronisation en cours"), content);
        Style::setFont(title, 16, Style::Weight::Bold);
        column->addWidget(title);
        column->addWidget(new QLabel(QStringLiteral("Veuillez patienter..."), content));
        // The opening may yield nothing, which is why m_progress is tested before each use.
        self->m_progress = ModalDialog::open(self, content, false);
        Log::sync(QStringLiteral("Début synchronisation manuelle..."));
        IncrementalSync::instance().performSync(self->m_syncId, self, [self](const QString &error) {
            if (!self)
                return;
            // On an error the chain stops: the payments are not loaded and the screen keeps its
            // present figures.
            if (!error.isEmpty()) {
                Log::error(QStringLiteral("Erreur synchronisation: ") + error);
                if (self->m_progress)
                    self->m_progress->done();
                showSnackBar(self, QStringLiteral("Erreur: ") + error, SnackBar::Kind::Error, 3000);
                return;
            }
            Log::ok(QStringLiteral("Synchronisation terminée, chargement des paiements..."));
            // Its callback also runs when the payments could not be fetched, so the progress
            // dialog does not stay open because of them.
            self->loadPaiements([self] {
                if (!self)
                    return;
                Log::ok(QStringLiteral("Paiements chargés, rechargement des données..."));
                QTimer::singleShot(100, self.data(), [self] {
                    if (!self)
                        return;
                    if (self->m_progress)
                        self->m_progress->done();
                    // The returns are checked first and the screen is then rebuilt at once, so the
                    // new figures are in place when the message appears.
                    self->GetAllData();
                    self->rebuildNow();
                    Log::ok(QStringLiteral("Interface mise à jour"));
                    showSnackBar(self, QStringLiteral("Données synchronisées avec succès"), SnackBar::Kind::Success, 2000);
                });
            });
        });
    });
}

// Prepares the session from records read at this moment and opens the closing dialog over the
// dashboard. Without a user key or an open session there is nothing to close, and a message says
// so.
void Dashboard::showCloseCaisseDialog()
{
    // Read without the sales ledger that rebuild() passes, since the preparation below works from
    // the snapshot's own list of sales.
    const DashboardSnapshot snapshot = DashboardSnapshot::read();
    const QString key = m_identity.userKey();
    const auto opening = key.isEmpty() ? nullptr : DashboardRules::getOpenCaisse(key, m_identity, snapshot);
    if (!opening) {
        showSnackBar(this, QStringLiteral("Aucune caisse ouverte trouvée."), SnackBar::Kind::Error, 4000);
        return;
    }
    // Sales may name their author by token or by user id, so both are passed on; empty ones are
    // left out.
    QStringList aliases;
    for (const auto &id : {m_identity.token, m_identity.userId}) {
        if (id && !id->isEmpty())
            aliases << *id;
    }
    const auto session = CaisseClosing::prepare(opening, aliases, snapshot.ventes, DashboardRules::retourAmounts(snapshot));
    QPointer<Dashboard> self(this);
    // The last argument runs when the closing is about to be written, possibly much later. It
    // reads the records again, so a session closed in the meantime is found missing instead of
    // being closed twice.
    CloseCaisseDialog::open(this, session, m_identity.token.value_or(QString()), {m_shopName, m_phone, m_address},
                            [self, key]() -> std::shared_ptr<AllCaisse> {
                                // A dashboard that is gone gives null, which writeClosing handles
                                // as having no open session.
                                if (!self)
                                    return nullptr;
                                return DashboardRules::getOpenCaisse(key, self->m_identity, DashboardSnapshot::read());
                            });
}
