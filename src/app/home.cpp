/*
 * Runs the home shell: it reads the role, the business type and the feature switches from the
 * preferences into m_state, then shows either the empty-register view or the tab navigation. Most
 * changes write m_state and call rebuild(), which joins the requests of one turn into a single
 * build(). The tab layout is resolved again from that state whenever it is needed, so a tab index
 * has meaning only together with the current role and switches. Setting and register changes come
 * back through the same path. A new sale goes through the register check, the choice of a point of
 * sale and the opening dialog before it reaches a sale screen.
 */
#include "home.h"

#include "common/change_notifiers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/business/business_type.h"
#include "crm/convention/conventions_page.h"
#include "crm/customer.h"
#include "home/empty_caisse_view.h"
#include "home/home_navigation.h"
#include "home/open_caisse_dialog.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "shop/core/caisse_sessions.h"
#include "shop/core/home_authorization.h"
#include "ui/platform_adaptive.h"

#include "dashboard/dashboard.h"
#include "home/sale_screens.h"
#include "home/select_point_de_vente_dialog.h"
#include "home/settings_tab_effects.h"
#include "home/stock_gate.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/carte/carte.h"
#include "registration/begin.h"
#include "services/sandbox/sandbox_service.h"
#include "services/sync/auto_sync.h"
#include "settings/setting.h"
#include "shop/pages/boutique/boutique.h"
#include "shop/pages/laboratoires/labo_page.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigation/home_route.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QStackedLayout>
#include <QTimer>

namespace {

// Screens that leave for the home build it through the route.
const bool homeRouteInstalled = [] {
    // Runs during static initialisation, which is the only purpose of the constant. The route code
    // can then create a home without knowing this class.
    HomeRoute::setFactory([](const std::optional<QString> &typebise) { return new Home(typebise); });
    return true;
}();

Preferences &prefs()
{
    return Preferences::instance();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString optText(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("null");
}

// Keeps "null" apart from "false" in the logs, so a switch that was never stored can be told from
// one that was turned off.
QString optBoolText(const std::optional<bool> &value)
{
    return value ? boolText(*value) : QStringLiteral("null");
}

// Runs `fn` on the next turn of the event loop while `home` is shown.
void afterFrame(QWidget *home, std::function<void()> fn)
{
    // `home` is also the timer's context, so the call is dropped if the home is destroyed before
    // the next turn.
    QTimer::singleShot(0, home, StillShown::guard(home, std::move(fn)));
}

} // namespace

Home::Home(const std::optional<QString> &typebise, QWidget *parent)
    : QWidget(parent)
    , m_typebise(typebise)
{
    setObjectName(QStringLiteral("home"));
    // Taken once per home: nextSessionId() offers it as the id of the first register session
    // opened from here.
    m_state.creationMillis = BusinessId::next();
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_state.selectedIndex = 0;
    // Comes before the settings are read: when a token is present, its preference writes are
    // finished on return.
    verifyAndFixAuthState();
    loadInitialSettings();
    connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this, &Home::onSettingsChanged);
    connect(&Commons::caisseChangeNotifier(), &CounterNotifier::changed, this, &Home::onRegistersChanged);
    getRole();
    // A second reading shortly after the start picks up preferences written in the meantime. The
    // shown value is saved first because getRole() overwrites it, and loadConventionsEnabled()
    // could then no longer see a change.
    QTimer::singleShot(300, this, StillShown::guard(this, [this] {
        const bool before = m_state.conventionsEnabled;
        getRole();
        loadConventionsEnabled(before);
    }));
    // Listens to the register box itself, so a register written or removed outside this class also
    // refreshes the home. The connection ends with the home, and is not made when the box cannot
    // be opened.
    if (auto caisses = Boxes::getCaisses(); caisses.ok() && caisses.value().box()) {
        connect(caisses.value().box(), &Box::changed, this,
                [this](const StoreKey &, const StoreValue &, bool) { onRegistersChanged(); });
    }
    // The index is read when the callback runs, not when it is queued, so a tab chosen in between
    // is the one that counts.
    afterFirstFrame(this, [this] { syncSettingsTabEffects(m_state.selectedIndex); });
    // Must exist before build(), because createScreen() hands it to the dashboard.
    m_autoSync = new AutoSync(this);
    m_autoSync->start();
    // Called directly and not through rebuild(), so the home already has its view when the
    // constructor returns.
    build();
}

Home::~Home() = default;

bool Home::isShown() const
{
    return StillShown::isShown(this);
}

// A code given to the constructor outranks the session's for as long as this home lives, even if
// it is an empty string. The stored type is used only when none was given.
std::optional<QString> Home::businessTypeCode() const
{
    return m_typebise ? m_typebise : m_state.typebise;
}

// Joins the requests of one turn: openLabo() may ask twice and gets one build. The build runs on a
// later turn, so callers may still change m_state after asking. The flag is cleared before
// build(), so a request made during the build schedules another one.
void Home::rebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        if (isShown())
            build();
    });
}

void Home::onRegistersChanged()
{
    // A synchronisation can write many registers in a row, and rebuilding for each would read the
    // empty view's lists again every time.
    if (isShown() && !Commons::syncInProgressNotifier().value())
        rebuild();
}

void Home::onSettingsChanged()
{
    if (!isShown())
        return;
    // getRole reads the switch too: the change is judged against what was shown.
    const bool before = m_state.conventionsEnabled;
    getRole();
    loadConventionsEnabled(before);
}

// The result comes from FeatureSwitches::isOn() alone. With `log` set, the shop's value and the
// shared value are read again only to show in the log what was stored behind that result.
bool Home::readSwitch(FeatureSwitches::Key key, bool log) const
{
    const QString shopId = CurrentSession::shopId(prefs()).value_or(QString());
    const FeatureSwitches::Switch &sw = FeatureSwitches::of(key);
    const QString &feature = sw.serverKey;
    const bool result = FeatureSwitches::isOn(key, prefs(), shopId);
    if (log) {
        const std::optional<bool> perShop = prefs().getBool(FeatureSwitches::prefKey(sw, shopId));
        const std::optional<bool> shared = prefs().getBool(FeatureSwitches::globalKey(sw));
        Log::write(QStringLiteral("🔍 [Home] %1 - shopid: %2").arg(feature, shopId.isEmpty() ? QStringLiteral("(aucun)") : shopId));
        Log::write(QStringLiteral("🔍 [Home] %1 - valeur boutique: %2").arg(feature, optBoolText(perShop)));
        Log::write(QStringLiteral("🔍 [Home] %1 - valeur générale: %2").arg(feature, optBoolText(shared)));
        Log::write(QStringLiteral("🔍 [Home] %1 - résultat: %2").arg(feature, boolText(result)));
    }
    return result;
}

bool Home::readConventionsEnabled(bool log) const
{
    return readSwitch(FeatureSwitches::Key::Conventions, log);
}

// Refreshes everything the layout depends on from the preferences, and asks for a rebuild if the
// home is shown. It overwrites conventionsEnabled, so a caller that needs the earlier value must
// save it first.
void Home::getRole()
{
    m_state.sessionUserKey = CaisseSessions::sessionUserKey();
    m_state.role = CurrentSession::role(prefs());
    m_state.typebise = CurrentSession::businessType(prefs());
    m_state.caisseEnabled = readSwitch(FeatureSwitches::Key::Caisse, false);
    m_state.conventionsEnabled = readConventionsEnabled(false);
    // The recovery writes m_state.role directly, so it has to come before the log line and the
    // rebuild that use the role.
    if (!m_state.role || m_state.role->isEmpty())
        recoverRole();

    // Both flags are cleared first, so rights that are missing or unreadable grant nothing and do
    // not leave the flags of an earlier reading in place.
    m_state.hasRoleLaboInDroits = false;
    m_state.hasLaboratoireIds = false;
    const QString droits = CurrentSession::userRights(prefs()).value_or(QString());
    if (!droits.isEmpty()) {
        if (std::optional<Json> parsed = JsonText::parse(droits); parsed && parsed->is_object()) {
            // Only a JSON true counts here: the text "true" or the number 1 does not.
            // `laboratoireIds` must likewise be an array with at least one entry.
            m_state.hasRoleLaboInDroits = parsed->contains("roleLabo") && (*parsed)["roleLabo"] == Json(true);
            m_state.hasLaboratoireIds = parsed->contains("laboratoireIds") && (*parsed)["laboratoireIds"].is_array()
                && !(*parsed)["laboratoireIds"].empty();
        }
    }
    // Once the lab role is gone the lab counts as closed, so if the role comes back the user
    // starts from the empty view again.
    if (!m_state.isRoleLabo())
        m_state.laboOpened = false;
    Log::write(QStringLiteral("🔍 [Home] Rôle: %1, Typebise: %2, roleLabo: %3, laboratoireIds: %4")
                   .arg(optText(m_state.role), optText(m_state.typebise), boolText(m_state.hasRoleLaboInDroits),
                        boolText(m_state.hasLaboratoireIds)));
    if (isShown())
        rebuild();
}

// Looks for the role in the configs box, then in the users box if that gave none. A role found is
// kept in m_state and in the preferences, so the next getRole() reads it there without a search.
// Without a token nothing is searched and the role stays as it was.
void Home::recoverRole()
{
    const std::optional<QString> token = CurrentSession::token(prefs());
    if (!token || token->isEmpty()) {
        Log::warn(QStringLiteral("[Home] Token absent des préférences: rôle non récupéré"));
        return;
    }
    const std::optional<QString> uid = CurrentSession::uid(prefs());
    const std::optional<QString> telephone = CurrentSession::userTelephone(prefs());
    const std::optional<QString> userId = prefs().getString(QStringLiteral("user_id"));

    if (auto configs = Boxes::getConfigs(); configs.ok()) {
        const auto all = configs.value().values();
        QList<std::shared_ptr<AllConfig>> matches;
        for (const auto &config : all) {
            if (!config)
                continue;
            // The uid and telephone are tested for presence first because two empty optionals
            // compare equal: without that, a user with no telephone would match every config that
            // has none. The token needs no such test, having been checked above.
            if (config->uid == token || (uid && config->uid == uid) || (telephone && config->telephone == telephone))
                matches.append(config);
        }
        QString found;
        // Only the first match is asked for its role. If it has none, later matches are not tried
        // and the search moves on to the users.
        if (!matches.isEmpty())
            found = matches.first()->role.value_or(QString());
        Log::write(QStringLiteral("🔍 [Home] Récupération du rôle (configs): %1 cherché(s), %2 trouvé(s), rôle: %3")
                       .arg(all.size())
                       .arg(matches.size())
                       .arg(found.isEmpty() ? QStringLiteral("(aucun)") : found));
        if (!found.isEmpty()) {
            m_state.role = found;
            CurrentSession::setRole(found, prefs());
            return;
        }
    } else {
        Log::warn(QStringLiteral("Erreur lors de la récupération du rôle: %1").arg(configs.errorString()));
    }

    // Reached when the configs gave no role and also when their box could not be read, so a
    // failure there does not end the search.
    if (auto users = Boxes::getUsers(); users.ok()) {
        const auto all = users.value().values();
        QList<std::shared_ptr<AllUser>> matches;
        for (const auto &user : all) {
            if (!user)
                continue;
            // Same precaution as for the configs: `user_id` and uid take part only when they are
            // set, or records lacking those fields would match.
            if (user->auteur == token || (userId && user->auteur == userId) || user->uid == token
                || (uid && user->uid == uid))
                matches.append(user);
        }
        QString found;
        if (!matches.isEmpty())
            found = matches.first()->role.value_or(QString());
        Log::write(QStringLiteral("🔍 [Home] Récupération du rôle (ussers): %1 cherché(s), %2 trouvé(s), rôle: %3")
                       .arg(all.size())
                       .arg(matches.size())
                       .arg(found.isEmpty() ? QStringLiteral("(aucun)") : found));
        if (!found.isEmpty()) {
            m_state.role = found;
            CurrentSession::setRole(found, prefs());
        }
    } else {
        Log::warn(QStringLiteral("Erreur lors de la récupération du rôle: %1").arg(users.errorString()));
    }
}

void Home::loadInitialSettings()
{
    SandboxService::ensureDefaultForNewShop();
    const bool conventions = readConventionsEnabled(true);
    const bool laboMenu = readSwitch(FeatureSwitches::Key::LaboMenu, true);
    if (!isShown())
        return;
    m_state.typebise = CurrentSession::businessType(prefs());
    m_state.conventionsEnabled = conventions;
    m_state.laboMenuEnabled = laboMenu;
    rebuild();
}

// `previous` is the value that was on screen. Callers pass it because getRole() has already stored
// the new one in m_state; comparing with that would never show a change. Without it, the current
// state is taken as the earlier value.
void Home::loadConventionsEnabled(std::optional<bool> previous)
{
    const bool enabled = readConventionsEnabled(true);
    if (isShown()) {
        const bool was = previous.value_or(m_state.conventionsEnabled);
        m_state.conventionsEnabled = enabled;
        rebuild();
        // With the Sessions tab gone, index 3 belongs to another entry: without a lab tab,
        // getSettingsIndex() gives 3 + 0 + 0 = 3, so the user would land on the settings. The home
        // goes back to the first tab instead.
        if (was && !enabled && m_state.selectedIndex == 3) {
            Log::write(QStringLiteral("🔍 Conventions désactivées (était actif), sortie de l'index Sessions (3) → 0"));
            afterFrame(this, [this] {
                m_state.selectedIndex = 0;
                rebuild();
            });
        }
        if (was != enabled)
            afterFrame(this, [this] { rebuild(); });
    }
    // Outside the test above because it makes its own check before touching the state.
    loadLaboMenuEnabled();
}

void Home::loadLaboMenuEnabled()
{
    const bool enabled = readSwitch(FeatureSwitches::Key::LaboMenu, false);
    if (!isShown())
        return;
    m_state.laboMenuEnabled = enabled;
    rebuild();
}

// Computes the layout from the current state on each call and stores nothing. An index taken from
// one result should not be used after the role or the switches have changed. Each call also passes
// the business code on to BusinessContext.
HomeShellLayout Home::resolveHomeShell()
{
    const std::optional<QString> code = businessTypeCode();
    BusinessContext::updateFromCode(code);
    HomeShellInput input;
    input.role = m_state.role;
    input.businessType = TevoBusinessTypes::fromCode(code);
    input.isRoleLabo = m_state.isRoleLabo();
    input.conventionsEnabled = m_state.conventionsEnabled;
    input.showLabo = m_state.showLabo();
    // The callback travels with the layout to the dashboard and may be called after the home is
    // gone, hence the guarded pointer. The settings index is worked out at the tap, so it follows
    // tabs added or removed since.
    QPointer<Home> self(this);
    input.onOpenSettings = [self] {
        if (self)
            self->onItemTapped(self->getSettingsIndex());
    };
    return HomeShell::resolve(input);
}

// Has to agree with the order of the tabs that HomeShell::resolve() gives, since the result is
// used as an index into that layout. Without the optional tabs it is 3; with conventions and lab
// it is 3 + 1 + 1 = 5; for the lab role it is 1. A new tab placed before the settings must be
// counted here too.
int Home::getSettingsIndex() const
{
    if (m_state.role == QStringLiteral("3.1") || m_state.hasRoleLaboInDroits)
        return 1;
    return 3 + (m_state.conventionsEnabled ? 1 : 0) + (m_state.showLabo() ? 1 : 0);
}

void Home::onItemTapped(int index)
{
    const HomeShellLayout layout = resolveHomeShell();
    // Checked against a layout resolved now, because the tab that sent the index may have
    // disappeared since it was drawn.
    if (index < 0 || index >= layout.count()) {
        Log::warn(QStringLiteral("Index invalide: %1 (max: %2)").arg(index).arg(layout.count() - 1));
        return;
    }
    if (index == m_state.selectedIndex)
        return;
    m_state.selectedIndex = index;
    rebuild();
    syncSettingsTabEffects(index);
}

// Tells the notification and table-order code whether the settings tab is in front. The
// notification flag is raised only for role "4", the table-order flag for any role. Both are
// written on each call, so leaving the tab lowers them again.
void Home::syncSettingsTabEffects(int index)
{
    const bool onSettings = index == getSettingsIndex();
    SettingsTabEffects &effects = SettingsTabEffects::instance();
    effects.setNotificationSettingsPageVisible(onSettings && m_state.role == QStringLiteral("4"));
    effects.setTableOrdersSettingsPageVisible(onSettings);
}

// Opens the lab in one of three ways: a lab user goes to the first tab, a home with a lab tab
// switches to it, and any other home gets the page pushed on top.
void Home::openLabo()
{
    // Set before anything else: for a lab user shouldShowEmptyCaisseView() looks at this flag
    // alone, and the layout resolved below is built from the same state.
    m_state.laboOpened = true;
    rebuild();
    if (m_state.isRoleLabo()) {
        m_state.selectedIndex = 0;
        rebuild();
        return;
    }
    const int index = resolveHomeShell().indexOf(HomeScreen::LaboPage);
    if (index >= 0) {
        m_state.selectedIndex = index;
        rebuild();
        return;
    }
    if (Navigator *nav = Navigator::of(this))
        nav->push(new LaboPage(true));
}

// Applies the same test as getRole(), but on the rights stored at this moment and not on the flag
// kept in m_state. Empty or unreadable rights give false.
bool Home::checkRoleLaboInDroits() const
{
    const QString droits = CurrentSession::userRights(prefs()).value_or(QString());
    if (droits.isEmpty())
        return false;
    const std::optional<Json> parsed = JsonText::parse(droits);
    return parsed && parsed->is_object() && parsed->contains("roleLabo") && (*parsed)["roleLabo"] == Json(true);
}

void Home::verifyAndFixAuthState()
{
    if (m_state.isVerifyingAuth) {
        Log::write(QStringLiteral("⏳ [Home] _verifyAndFixAuthState déjà en cours, attente..."));
        return;
    }
    // Stays raised through the delayed second look, and a call made meanwhile returns at once.
    // Each way out has to lower it, or later calls would do nothing.
    m_state.isVerifyingAuth = true;
    const QString token = CurrentSession::token(prefs()).value_or(QString());
    const bool otpVerified = CurrentSession::otpVerified(prefs()).value_or(false);
    const QString shopId = CurrentSession::shopId(prefs()).value_or(QString());
    const std::optional<QString> myshop = CurrentSession::myShop(prefs());
    Log::write(QStringLiteral("🔐 [Home] _verifyAndFixAuthState - Vérification:"));
    Log::write(QStringLiteral("   token: %1").arg(token.isEmpty() ? QStringLiteral("❌ Absent") : QStringLiteral("✅ Présent")));
    Log::write(QStringLiteral("   otp_verified: %1").arg(boolText(otpVerified)));
    Log::write(QStringLiteral("   myshop: %1").arg(optText(myshop)));
    Log::write(QStringLiteral("   shopid: %1").arg(shopId.isEmpty() ? QStringLiteral("❌ Manquant") : QStringLiteral("✅ Présent")));

    auto repair = [](bool writeOtp, bool writeShop) {
        bool ok = true;
        // The setter stands on the left of && so that it runs even if an earlier write failed;
        // `ok` then remembers any failure for the single log line below.
        if (writeOtp)
            ok = CurrentSession::setOtpVerified(true, prefs()) && ok;
        if (writeShop)
            ok = CurrentSession::setMyShop(QStringLiteral("active"), prefs()) && ok;
        if (!ok)
            Log::error(QStringLiteral("[Home] Erreur lors de la vérification de l'état d'authentification: %1")
                           .arg(prefs().errorString()));
    };

    if (!token.isEmpty()) {
        const bool fixOtp = !otpVerified;
        const bool fixShop = myshop != QStringLiteral("active");
        if (fixOtp)
            Log::warn(QStringLiteral("[Home] Token présent mais otp_verified false - Correction automatique"));
        if (fixShop)
            Log::warn(QStringLiteral("[Home] Token présent mais myshop non actif - Correction automatique"));
        repair(fixOtp, fixShop);
        Log::ok(QStringLiteral("[Home] Token présent - État corrigé, AUCUNE redirection vers Begin()"));
        m_state.isVerifyingAuth = false;
        return;
    }

    Log::warn(QStringLiteral("[Home] Token absent - Vérification approfondie..."));
    // The token is read a second time after 50 ms, in case it was still being written at the first
    // look. The home is the timer's context, so nothing runs once it is destroyed.
    QTimer::singleShot(50, this, [this, repair] {
        const QString again = CurrentSession::token(prefs()).value_or(QString());
        if (!again.isEmpty()) {
            Log::ok(QStringLiteral("[Home] Token trouvé lors de la vérification approfondie - Correction"));
            repair(true, true);
            Log::ok(QStringLiteral("[Home] État corrigé, AUCUNE redirection"));
            m_state.isVerifyingAuth = false;
            return;
        }
        Log::error(QStringLiteral("[Home] Token vraiment absent après vérifications - Redirection vers Begin"));
        m_state.isVerifyingAuth = false;
        // Leaving waits another 100 ms, so it comes at least 150 ms after the first look. A home
        // that is no longer shown by then does not touch the navigation.
        QTimer::singleShot(100, this, [this] {
            if (!isShown())
                return;
            if (Navigator *nav = Navigator::enclosing(this))
                nav->replaceAll(new Begin);
        });
    });
}

// The order of the tests matters. For a lab user only the opened flag counts, whatever the
// registers say. Others see the empty view only if the register switch is on, their role is not
// exempt, their session key is known and they have no open register.
bool Home::shouldShowEmptyCaisseView() const
{
    if (m_state.isRoleLabo())
        return !m_state.laboOpened;
    if (!m_state.caisseEnabled)
        return false;
    bool isNumber = false;
    // "4" parses and is exempt, while a missing role becomes "0" and goes on to the register test.
    // "3.1" is not an integer, so isNumber is false and it goes on as well.
    const int role = m_state.role.value_or(QStringLiteral("0")).toInt(&isNumber);
    if (isNumber && role >= 4)
        return false;
    const QString key = m_state.sessionUserKey.value_or(QString());
    if (key.isEmpty())
        return false;
    return !CaisseSessions::userHasOpenCaisse(key);
}

bool Home::isStockCatalogGateEnabled() const
{
    if (m_state.isRoleLabo())
        return false;
    return BusinessCapabilities(TevoBusinessTypes::fromCode(businessTypeCode())).hasStockTab();
}

// Handed to HomeNavigation as its screen factory. Each call builds a new widget without a parent,
// so the caller has to take charge of it.
QWidget *Home::createScreen(HomeScreen screen, const HomeShellLayout &layout)
{
    switch (screen) {
    case HomeScreen::Dashboard: {
        auto *dashboard = new Dashboard(layout.onOpenSettings);
        dashboard->setAutoSync(m_autoSync);
        return dashboard;
    }
    case HomeScreen::Customer: return new Customer;
    case HomeScreen::Carte: return new Carte(true);
    // The stock screen itself is built when "Stock" is first shown: built
    // at start, hidden, it would read every stock record of the shop.
    case HomeScreen::StockGate:
        return new StockGate;
    case HomeScreen::ConventionsPage: return new ConventionsPage;
    case HomeScreen::LaboPage: return new LaboPage(false);
    case HomeScreen::Setting: return new Setting(true);
    case HomeScreen::BoutiqueRole3: return new BoutiqueRole3(false);
    case HomeScreen::Boutique: return new Boutique;
    }
    // There is no default case, so the compiler can warn when a HomeScreen value is added but not
    // handled. A value outside the enumeration gets an empty widget, not a null pointer.
    return new QWidget;
}

// Null while the navigation is in front. The view is replaced at each build that shows it, so the
// pointer should not be kept across turns.
EmptyCaisseView *Home::emptyCaisseView() const
{
    return m_emptyView.data();
}

// Null until a build has shown the navigation for the first time, which may be late if the home
// starts on the empty view.
QWidget *Home::destination(HomeScreen screen) const
{
    return m_navigation ? m_navigation->screen(screen) : nullptr;
}

// Chooses between the two views of the stack. The empty view is made again each time, whereas the
// navigation is made once and kept, so its screens survive a passage through the empty view.
void Home::build()
{
    ++m_buildCount;
    if (shouldShowEmptyCaisseView()) {
        // Rebuilt at every build: its lists are read again.
        const bool labo = m_state.role == QStringLiteral("3.1") || checkRoleLaboInDroits();
        QPointer<Home> self(this);
        EmptyCaisseView::Actions actions;
        actions.openCaisseDialog = [self](const std::optional<QString> &id) {
            if (self)
                self->showOpenCaisseDialog(id);
        };
        actions.openLabo = [self] {
            if (self)
                self->openLabo();
        };
        // The page belongs to this callback once it is passed in: if the home or its navigator is
        // gone, it is deleted here, as nothing else would free it.
        actions.push = [self](QWidget *page) {
            Navigator *nav = self ? Navigator::of(self) : nullptr;
            if (nav)
                nav->push(page);
            else
                delete page;
        };
        auto *view = new EmptyCaisseView(labo, actions, this);
        // The new view is put in front before the previous one is released, so the stack is not
        // left on a widget that is about to go.
        m_stack->addWidget(view);
        m_stack->setCurrentWidget(view);
        if (m_emptyView)
            m_emptyView->deleteLater();
        m_emptyView = view;
        return;
    }
    if (m_emptyView) {
        m_emptyView->deleteLater();
        m_emptyView = nullptr;
    }
    if (!m_navigation) {
        m_navigation = new HomeNavigation(
            [this](HomeScreen screen, const HomeShellLayout &layout) { return createScreen(screen, layout); });
        connect(m_navigation, &HomeNavigation::entryTapped, this, &Home::onItemTapped);
        connect(m_navigation, &HomeNavigation::newSaleTapped, this, &Home::handleNewSale);
        QPointer<Home> self(this);
        // Starts switched off; the real state is set below on every build. Passing the gate is
        // remembered in m_state, so it stays off for the rest of this home's life, and a new home
        // asks again.
        m_gate = new StockCatalogGate(false, m_navigation, [self] {
            if (!self)
                return;
            self->m_state.catalogGateDismissed = true;
            self->rebuild();
        }, this);
        m_stack->addWidget(m_gate);
    }
    buildHomeNavigation();
    // Decided again at each build, since the role and the business type it depends on can change
    // while the gate lives on.
    m_gate->setGateEnabled(isStockCatalogGateEnabled() && !m_state.catalogGateDismissed);
    m_stack->setCurrentWidget(m_gate);
}

void Home::buildHomeNavigation()
{
    const HomeShellLayout layout = resolveHomeShell();
    const QString role = m_state.role.value_or(QString());
    Log::write(QStringLiteral("🔍 Home build - Rôle: %1, Typebise: %2, Conventions enabled: %3")
                   .arg(optText(m_state.role), optText(businessTypeCode()), boolText(m_state.conventionsEnabled)));
    Log::write(QStringLiteral("🔍   - Sessions visible: %1").arg(boolText(m_state.conventionsEnabled)));
    // Serves the log only: the screens themselves come from the layout.
    QString chosen;
    if (m_state.isRoleLabo())
        chosen = QStringLiteral("Labo");
    else if (role == QLatin1String("3"))
        chosen = QStringLiteral("BoutiqueRole3");
    else if (role == QLatin1String("4"))
        chosen = QStringLiteral("Setting");
    else
        chosen = QStringLiteral("Boutique/Setting");
    Log::write(QStringLiteral("🔍 Écrans sélectionnés: %1").arg(chosen));
    Log::write(QStringLiteral("🔍 Nombre d'écrans: %1, Conventions enabled: %2").arg(layout.count()).arg(boolText(m_state.conventionsEnabled)));
    Log::write(QStringLiteral("🔍 Nombre d'icônes: %1, Nombre de noms: %2").arg(layout.icons.size()).arg(layout.labels.size()));
    Log::write(QStringLiteral("🔍 Liste des noms: [%1]").arg(layout.labels.join(QLatin1String(", "))));
    if (m_state.selectedIndex >= layout.count()) {
        Log::write(QStringLiteral("🔍 Index invalide (%1 >= %2), réinitialisation à 0").arg(m_state.selectedIndex).arg(layout.count()));
        // The correction waits for the next turn, so apply() below still receives the old index
        // this once. With four tabs left and index 4 selected, the following build shows tab 0.
        afterFrame(this, [this] {
            m_state.selectedIndex = 0;
            rebuild();
        });
    }
    m_navigation->apply(layout, m_state.selectedIndex);
}

// Code "3" opens the service sale and "5" the restaurant; any other code, the empty one included,
// gets the counter. Without a navigator no route takes the screen, so it is deleted here.
void Home::openSaleScreen(const QString &code)
{
    QWidget *screen = nullptr;
    if (code == QLatin1String("3"))
        screen = SaleScreens::createServiceSale();
    else if (code == QLatin1String("5"))
        screen = SaleScreens::createRestaurant();
    else
        screen = SaleScreens::createCounter();
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CustomPageRoute(screen, AxisDirection::Up));
    else
        delete screen;
}

void Home::handleNewSale()
{
    const QString code = businessTypeCode().value_or(QString());
    // A service business, or a shop with the register switch off, sells without any register, so
    // the checks below are skipped.
    if (code == QLatin1String("3") || !m_state.caisseEnabled) {
        openSaleScreen(code);
        return;
    }
    // The session key is read again here and not taken from m_state, so the answer fits the user
    // of this moment.
    if (CaisseSessions::userHasOpenCaisse(CaisseSessions::sessionUserKey())) {
        openSaleScreen(code);
        return;
    }
    const auto authorized = HomeAuthorization::getAuthorizedPointDeVentes();
    if (!isShown())
        return;
    // With no authorised point of sale there is nothing to choose, and the opening dialog comes up
    // without one. Otherwise the choice has to come first, as the dialog refuses to open without
    // it.
    if (authorized.isEmpty())
        showOpenCaisseDialog(std::nullopt);
    else
        showSelectPointDeVenteDialog();
}

// Role "4" is offered the active points of sale, other roles only those they are authorised for.
// The stored role is preferred, and the one in m_state serves when none is stored.
QList<std::shared_ptr<PointDeVente>> Home::getPointsDeVenteForDialog() const
{
    const QString role = CurrentSession::role(prefs()).value_or(m_state.role.value_or(QString()));
    if (role == QLatin1String("4"))
        return HomeAuthorization::activePointDeVentes();
    return HomeAuthorization::getAuthorizedPointDeVentes();
}

void Home::showSelectPointDeVenteDialog()
{
    const auto points = getPointsDeVenteForDialog();
    if (!isShown())
        return;
    if (points.isEmpty()) {
        showOpenCaisseDialog(std::nullopt);
        return;
    }
    // The callbacks are written before the layer exists, since ModalDialog::open() needs the
    // finished picker. They share this cell, which is filled right after the opening, and find the
    // layer in it when they run.
    auto layer = std::make_shared<QPointer<ModalDialog>>();
    QPointer<Home> self(this);
    auto *picker = new SelectPointDeVenteDialog(
        points,
        [self, layer](const QString &id) {
            // The picker is closed before the next dialog opens, so the two do not lie on top of
            // each other.
            if (*layer)
                (*layer)->done();
            if (self)
                self->showOpenCaisseDialog(id);
        },
        [layer] {
            if (*layer)
                (*layer)->done();
        });
    *layer = ModalDialog::open(this, picker, true);
}

void Home::showOpenCaisseDialog(const std::optional<QString> &selectedPointDeVenteId)
{
    const auto authorized = HomeAuthorization::getAuthorizedPointDeVentes();
    if (!isShown())
        return;
    // A missing id is accepted only for a user without any authorised point of sale. The others
    // are asked to choose one, and no dialog is opened.
    if (!authorized.isEmpty() && !selectedPointDeVenteId) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner un point de vente pour ouvrir une caisse."),
                     SnackBar::Kind::Warning, 3000);
        return;
    }
    auto *dialog = new OpenCaisseDialog(selectedPointDeVenteId, PlatformAdaptive::isDesktop(this));
    QPointer<ModalDialog> layer = ModalDialog::open(this, dialog, false);
    if (!layer)
        return;
    // The opening answers through a callback, and by then the home, the dialog or its layer may
    // each be gone. They are tracked separately and tested one by one before use.
    QPointer<OpenCaisseDialog> guard(dialog);
    connect(dialog, &OpenCaisseDialog::cancelled, layer, [layer] {
        if (layer)
            layer->done();
    });
    QPointer<Home> self(this);
    connect(dialog, &OpenCaisseDialog::submitted, dialog,
            [self, guard, layer, selectedPointDeVenteId](const CaisseOpening::Amounts &amounts) {
        if (!self || !guard)
            return;
        // Marks the dialog as busy until the answer comes. Outcomes that leave it open must lower
        // this again, or it would stay busy for good.
        guard->setRunning(true);
        self->openCaisse(amounts, selectedPointDeVenteId, [self, guard, layer](const CaisseOpening::Result &result) {
            QWidget *context = self ? static_cast<QWidget *>(self.data()) : nullptr;
            switch (result.outcome) {
            // Another register is already open, so trying again from this dialog would not help:
            // it is closed and the message says where to go.
            case CaisseOpening::Outcome::Refused:
                if (guard)
                    guard->setRunning(false);
                if (layer)
                    layer->done();
                if (context)
                    showSnackBar(context,
                                 QStringLiteral("Impossible d'ouvrir une nouvelle caisse : une caisse est déjà ouverte. "
                                                "Clôturez-la d'abord depuis le tableau de bord."),
                                 SnackBar::Kind::Warning, 4000);
                return;
            // The dialog stays open with its amounts, so the user can send them again.
            case CaisseOpening::Outcome::Failed:
                if (guard)
                    guard->setRunning(false);
                if (context)
                    showSnackBar(context, QStringLiteral("Erreur lors de l'ouverture de la caisse"), SnackBar::Kind::Error, 4000);
                return;
            case CaisseOpening::Outcome::NotKept:
                // The dialog stays with its amounts, to open it again.
                if (guard)
                    guard->setRunning(false);
                WhenKept::tellNotKept(context);
                return;
            // These three outcomes all close the dialog. Lost is reported as an error and stays
            // 6000 ms instead of 4000. Whether the sale screen follows depends on opened(), not on
            // the outcome's name.
            case CaisseOpening::Outcome::Sent:
            case CaisseOpening::Outcome::Queued:
            case CaisseOpening::Outcome::Lost:
                if (layer)
                    layer->done();
                if (context) {
                    const bool lost = result.outcome == CaisseOpening::Outcome::Lost;
                    showSnackBar(context, CaisseOpening::openedMessage(result.outcome),
                                 lost ? SnackBar::Kind::Error : SnackBar::Kind::Success, lost ? 6000 : 4000);
                }
                // A register is opened to sell: the counter comes next.
                if (self && result.opened())
                    self->openSaleScreen(self->businessTypeCode().value_or(QString()));
                return;
            }
        });
    });
}

QString Home::nextSessionId() const
{
    // One id per session: a second opening from this same home (its first
    // session ended elsewhere) must not reuse the first one's cid.
    const QString own = QString::number(m_state.creationMillis);
    // If a stored register already has this home's number as its cid, say 1700000000000, a new id
    // is drawn. If the box cannot be read, the home's own number is returned without that check.
    if (auto caisses = Boxes::getCaisses(); caisses.ok()) {
        for (const auto &c : caisses.value().values()) {
            if (c && c->cid.value_or(QString()).trimmed() == own)
                return BusinessId::nextText();
        }
    }
    return own;
}

void Home::openCaisse(const CaisseOpening::Amounts &amounts, const std::optional<QString> &pointDeVenteId,
                      CaisseOpening::Done done)
{
    QPointer<Home> self(this);
    CaisseOpening::open(amounts, pointDeVenteId, nextSessionId(), nullptr, [self, done](const CaisseOpening::Result &result) {
        // The rebuild is requested before `done` runs, so the home leaves the empty view even if
        // the callback goes on to open a sale screen. `done` is called even when the home is gone,
        // so it must check its own pointers.
        if (result.opened() && self && self->isShown())
            self->rebuild();
        if (done)
            done(result);
    });
}
