#include "main_init.h"

#include "box_recovery.h"
#include "common/session/feature_switches.h"
#include "crm/achat/achat.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/private_folder.h"
#include "platform/settings.h"
#include "root_view.h"
#include "services/notifications/notification_service.h"
#include "services/offline_write.h"
#include "services/socket/socket_service.h"
#include "services/start_repairs.h"
#include "services/stock/stock_alert_service.h"
#include "services/stock/stock_figures.h"
#include "ui/app_theme.h"
#include "ui/forms/when_kept.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <execinfo.h>
#include <memory>
#include <optional>

namespace {

enum class Recovery { Plain, Guarded, GuardedWithStack, CloseFirst };

struct BoxStep
{
    const char *box;
    Recovery recovery;
};

// Registration order of the adapters (not their type-id order).
const char *const adapterOrder[] = {
    "AllProduct", "AllStock", "AllUser", "AllVente", "AllItem", "AllReglement", "AllUpdate", "AllIndate",
    "AllConfig", "AllInventory", "AllAbime", "AllTabale", "AllVentab", "AllLast", "AllNotification",
    "AllCaisse", "StockMovement", "StockAlert", "Location", "ProductLocationStock", "AllTroc", "AllRetour",
    "AllRetourItem", "AllConvention", "AllFacture", "AllItemFacture", "AllDevice", "GroupInventaire",
    "AllRendezVous", "DepenseCategory", "UserDroits", "AllPaiementDetteFournisseur", "VersementRecette",
    "VersementBanque", "PointDeVente", "Laboratoire", "Requisition", "ProductionCuisine", "CommandeCuisine",
};

const BoxStep boxOrder[] = {
    {"prodcts", Recovery::GuardedWithStack},
    {"stocks", Recovery::Plain},
    {"ussers", Recovery::Plain},
    {"allsventes", Recovery::Guarded},
    {"reglments", Recovery::Plain},
    // What a sale writes, opened beside the home's boxes: the first sale
    // after a start does not wait for them.
    {"items", Recovery::Plain},
    {"stock_movements", Recovery::CloseFirst},
    {"updates", Recovery::Plain},
    {"indates", Recovery::Plain},
    {"configs", Recovery::Plain},
    {"inventors", Recovery::Plain},
    {"group_inventaires", Recovery::Guarded},
    {"abimes", Recovery::Plain},
    {"tabales", Recovery::Plain},
    {"ventabs", Recovery::Plain},
    {"lasts", Recovery::Plain},
    {"notifications", Recovery::Plain},
    {"caisses", Recovery::Plain},
    {"stock_alerts", Recovery::Plain},
    {"locations", Recovery::Plain},
    {"points_de_vente", Recovery::Plain},
    {"laboratoires", Recovery::Plain},
    {"requisitions", Recovery::Plain},
    {"production_cuisine", Recovery::Plain},
    {"commandes_cuisine", Recovery::Plain},
    {"product_location_stocks", Recovery::Plain},
    {"trocs", Recovery::Plain},
    {"retours", Recovery::Guarded},
    {"retour_items", Recovery::Guarded},
    {"conventions", Recovery::GuardedWithStack},
    {"factures", Recovery::GuardedWithStack},
    {"item_factures", Recovery::GuardedWithStack},
    {"devices", Recovery::GuardedWithStack},
    {"rendez_vous", Recovery::GuardedWithStack},
    {"depense_categories", Recovery::Plain},
    {"user_droits", Recovery::Guarded},
    {"paiement_dette_fournisseurs", Recovery::Guarded},
    {"versement_recettes", Recovery::Guarded},
    {"versement_banques", Recovery::Guarded},
};

} // namespace

QStringList startupBoxOrder()
{
    QStringList names;
    for (const BoxStep &step : boxOrder)
        names << QString::fromLatin1(step.box);
    return names;
}

namespace {

QString stackTrace()
{
    void *frames[32];
    const int count = ::backtrace(frames, 32);
    char **symbols = ::backtrace_symbols(frames, count);
    if (!symbols)
        return QStringLiteral("(non disponible)");
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    ::free(symbols);
    return lines.join(u'\n');
}

QString errorText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

// One run of start-up; it owns itself until `done` has been called.
class Startup : public std::enable_shared_from_this<Startup>
{
public:
    Startup(const StartupEnvironment &environment, StartupDone done)
        : m_env(environment), m_done(std::move(done))
    {
        if (m_env.dataDir.isEmpty())
            m_env.dataDir = Settings::instance().dataDir();
        if (!m_env.store)
            m_env.store = &RecordStore::instance();
        if (!m_env.preferences)
            m_env.preferences = &Preferences::instance();
    }

    void run()
    {
        // No push messaging on this desktop: the line names no other platform.
        Log::write(QStringLiteral("ℹ️ Firebase non initialisé (messagerie push non utilisée sur ce poste)"));
        // Step 2 (orientation) has nothing to do on a desktop window.
        // Before anything is written there: the data folder is its user's only.
        PrivateFolder::secure(m_env.dataDir);
        initStore();
        if (QString error; !registerAdapters(&error))
            return fail(error);
        // The stock's look-ups are indexed by the opening of a large box.
        StockFigures::indexOnOpen(store());
        StartRepairs::indexOnOpen(store());
        Achat::indexOnOpen(store());
        // Before any box is read: an action that a stop cut in the middle is
        // taken back whole.
        (void)store().journal().recover();
        if (QString error; !openBoxes(&error))
            return fail(error);
        // Before anything is pushed: the changes whose answer never came.
        OfflineWrite::recoverInFlight();
        StartRepairs::run();
        startNotifications();
    }

private:
    void fail(const QString &error) { m_done(nullptr, error); }

    RecordStore &store() { return *m_env.store; }

    void initStore()
    {
        StoreStatus status = store().init(m_env.dataDir);
        if (status)
            return;
        Log::write(QStringLiteral("⚠️ [main] Échec de l'initialisation du stockage local, nouvel essai: ")
                   + status.errorString());
        status = store().init(m_env.dataDir);
        if (!status)
            Log::write(QStringLiteral("❌ [main] Impossible d'initialiser le stockage local: ") + status.errorString());
    }

    bool registerAdapters(QString *error)
    {
        for (const char *className : adapterOrder) {
            const QString name = QString::fromLatin1(className);
            const RecordTypeInfo *info = nullptr;
            for (const RecordTypeInfo &candidate : RecordTypes::all()) {
                if (candidate.className == name)
                    info = &candidate;
            }
            if (!info) {
                *error = QStringLiteral("Aucun adaptateur pour %1.").arg(name);
                return false;
            }
            if (StoreStatus status = store().registerAdapter(info->makeAdapter()); !status) {
                *error = status.errorString();
                return false;
            }
        }
        return true;
    }

    bool openBoxes(QString *error)
    {
        for (const BoxStep &step : boxOrder) {
            const QString name = QString::fromLatin1(step.box);
            if (!openBox(name, step.recovery, error))
                return false;
            if (name == QLatin1String("item_factures"))
                initTheme();
        }
        return true;
    }

    StoreStatus open(const QString &name) { return RecordTypes::forBox(name)->openBox(store()); }

    // A large box is opened on the store's worker: the first screen waits
    // only for the boxes it reads (any read of a box waits for its opening).
    // False only when the recovery of a plain box failed: start-up ends.
    bool openBox(const QString &name, Recovery recovery, QString *error)
    {
        auto self = shared_from_this();
        const StoreStatus opened =
            RecordTypes::forBox(name)->openBoxLater(store(), [self, name, recovery](const StoreStatus &failed) {
                // Start-up is over: a box that cannot be put right stays closed.
                QString error;
                if (!self->recover(name, recovery, failed, &error))
                    Log::write(QStringLiteral("❌ Impossible d'ouvrir la box ") + name + QStringLiteral(": ") + error);
                // What was set aside is told, as damage found later is.
                emit self->store().setAsideFound();
            });
        if (opened)
            return true;
        return recover(name, recovery, opened, error);
    }

    // The box could not be opened: a damaged file is set aside and the box
    // opened again. False when it cannot be, for a box start-up cannot do
    // without.
    bool recover(const QString &name, Recovery recovery, const StoreStatus &opened, QString *error)
    {
        Log::write(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box ") + name + QStringLiteral(": ")
                   + opened.errorString());
        // Held by another running copy of the application: its files are fine.
        if (opened.code() == StoreError::Locked)
            return true;
        // A lock, permission or disk failure is no damage: nothing is moved.
        if (opened.code() == StoreError::Io) {
            *error = BoxRecovery::folderProblem(opened);
            return false;
        }
        if (recovery == Recovery::GuardedWithStack)
            Log::write(QStringLiteral("   Stack trace: ") + stackTrace());
        if (recovery == Recovery::CloseFirst && store().isBoxOpen(name))
            (void)store().closeBox(name);

        QString failure;
        BoxRecovery aside;
        if (!aside.moveAside(store().directory(), name, Clock::now())) {
            failure = aside.errorString();
        } else {
            for (const QString &copy : aside.copies())
                Log::write(QStringLiteral("   → Copie gardée: ") + copy);
            // The user hears of it with the rest set aside at start.
            if (!aside.copies().isEmpty())
                store().noteSetAside({name, 0, 1, aside.copies().first(), {}, {}, false});
            if (recovery == Recovery::CloseFirst)
                Log::write(QStringLiteral("   → Box stock_movements supprimée du disque (données corrompues ou format incompatible)."));
            if (StoreStatus again = open(name); !again)
                failure = again.errorString();
            else if (recovery == Recovery::CloseFirst)
                Log::write(QStringLiteral("   → Box stock_movements recréée avec succès."));
        }
        if (failure.isEmpty())
            return true;
        switch (recovery) {
        case Recovery::Plain:
            *error = failure;
            return false;
        case Recovery::Guarded:
        case Recovery::GuardedWithStack:
            Log::write(QStringLiteral("❌ Impossible de récupérer la box ") + name + QStringLiteral(": ") + failure);
            return true;
        case Recovery::CloseFirst:
            Log::write(QStringLiteral("❌ Impossible de récupérer la box stock_movements (delete/reopen): ") + failure);
            return true;
        }
        return true;
    }

    void initTheme()
    {
        try {
            AppTheme::initialize();
            Log::write(QStringLiteral("✅ Thème de l'application initialisé"));
        } catch (const std::exception &e) {
            Log::write(QStringLiteral("⚠️ Erreur lors de l'initialisation du thème: ") + errorText(e));
        }
    }

    void startNotifications()
    {
        auto self = shared_from_this();
        try {
            NotificationService::instance().initialize([self](bool) {
                Log::write(QStringLiteral("🔔 Service de notifications initialisé"));
                self->afterNotifications();
            });
        } catch (const std::exception &e) {
            Log::write(QStringLiteral("⚠️ Erreur lors de l'initialisation du service de notifications: ") + errorText(e));
            afterNotifications();
        }
    }

    void afterNotifications()
    {
        try {
            StockAlertService::instance().startPeriodicCheck();
            Log::write(QStringLiteral("📊 Service d'alertes de stock initialisé"));
        } catch (const std::exception &e) {
            Log::write(QStringLiteral("⚠️ Erreur lors de l'initialisation du service d'alertes: ") + errorText(e));
        }
        if (QString error; !repairSession(&error))
            return fail(error);
        startSocket();
    }

    void logState(const Preferences &prefs)
    {
        const std::optional<QString> myshop = CurrentSession::myShop(prefs);
        Log::write(QStringLiteral("   - token: ") + (m_token ? QStringLiteral("✅ Présent") : QStringLiteral("❌ Absent")));
        Log::write(QStringLiteral("   - otp_verified: ")
                   + (CurrentSession::otpVerified(prefs).value_or(false) ? QStringLiteral("true")
                                                                                     : QStringLiteral("false")));
        Log::write(QStringLiteral("   - myshop: ") + (myshop ? *myshop : QStringLiteral("null")));
    }

    bool repairSession(QString *error)
    {
        Preferences &prefs = *m_env.preferences;
        // A store that cannot be read would pass for "nobody signed in".
        const QFileInfo file(prefs.filePath());
        if (file.exists() && (!file.isFile() || !file.isReadable())) {
            *error = QStringLiteral("Le fichier de préférences %1 est illisible.").arg(prefs.filePath());
            return false;
        }
        auto failed = [&] {
            *error = prefs.errorString().isEmpty() ? QStringLiteral("Écriture des préférences impossible.")
                                                   : prefs.errorString();
            return false;
        };
        m_token = CurrentSession::token(prefs);
        m_typebise = CurrentSession::businessType(prefs);
        const bool otpVerified = CurrentSession::otpVerified(prefs).value_or(false);
        const std::optional<QString> myshop = CurrentSession::myShop(prefs);
        Log::write(QStringLiteral("🔍 [main] État initial au démarrage:"));
        logState(prefs);
        if (hasToken()) {
            if (!otpVerified) {
                Log::write(QStringLiteral("⚠️ [main] Token présent mais OTP non vérifié. Correction automatique..."));
                if (!CurrentSession::setOtpVerified(true, prefs))
                    return failed();
                Log::write(QStringLiteral("✅ [main] otp_verified corrigé à true"));
            }
            if (myshop != QStringLiteral("active")) {
                Log::write(QStringLiteral("⚠️ [main] Token présent mais myshop non actif. Correction automatique..."));
                if (!CurrentSession::setMyShop(QStringLiteral("active"), prefs))
                    return failed();
                Log::write(QStringLiteral("✅ [main] myshop corrigé à \"active\""));
            }
        } else if (otpVerified || myshop == QStringLiteral("active")) {
            Log::write(QStringLiteral("⚠️ [main] Token absent, mais otp_verified ou myshop actif. Réinitialisation..."));
            if (!CurrentSession::removeOtpVerified(prefs) || !CurrentSession::removeMyShop(prefs))
                return failed();
            Log::write(QStringLiteral("✅ [main] otp_verified et myshop réinitialisés"));
        }
        if (hasToken()) {
            const QString shop = CurrentSession::shopId(prefs).value_or(QString());
            if (!FeatureSwitches::adoptVatKeyWithoutShop(prefs, shop))
                return failed();
        }
        m_verified = CurrentSession::otpVerified(prefs).value_or(false);
        Log::write(QStringLiteral("✅ [main] État final après corrections:"));
        logState(prefs);
        return true;
    }

    bool hasToken() const { return m_token && !m_token->isEmpty(); }
    bool signedIn() const { return hasToken() && m_verified; }

    void startSocket()
    {
        if (!signedIn()) {
            Log::write(QStringLiteral("ℹ️ Socket.IO non initialisé (token manquant ou OTP non validé)"));
            return finish();
        }
        Log::write(QStringLiteral("🚀 Initialisation Socket.IO en cours..."));
        auto self = shared_from_this();
        try {
            SocketService::instance().initialize([self] {
                Log::write(QStringLiteral("✅ Socket.IO initialisé (connexion en cours...)"));
                self->finish();
            });
        } catch (const std::exception &e) {
            Log::write(QStringLiteral("⚠️ Erreur lors de l'initialisation Socket.IO: ") + errorText(e));
            finish();
        }
    }

    void finish()
    {
        auto *root = new RootView(signedIn(), m_typebise);
        QList<BoxSetAside> setAside = store().takeSetAside();
        for (const Preferences::SetAside &file : m_env.preferences->takeSetAside())
            setAside.append({QFileInfo(m_env.preferences->filePath()).fileName(), 0, 1, file.path, file.what, {}, false});
        // Writes that could not reach the disk were taken back: said whichever
        // screen made them, once the screens waiting on that turn have run,
        // so that nothing they say hides it.
        QObject::connect(&store(), &RecordStore::writeLost, root, [navigator = QPointer<Navigator>(root->navigator())] {
            if (navigator)
                QTimer::singleShot(0, navigator.data(), [navigator] { WhenKept::tellNotKept(navigator); });
        });
        const QString notice = BoxRecovery::setAsideNotice(setAside);
        if (!notice.isEmpty()) {
            SnackBar *bar = showSnackBar(root->navigator(), notice, SnackBar::Kind::Warning, 0);
            if (bar)
                bar->setAction(QStringLiteral("OK"), {});
        }
        // Damage found later (a box opened or checked on a worker) is told
        // the same way.
        QObject::connect(&store(), &RecordStore::setAsideFound, root,
                         [navigator = root->navigator(), store = &store()] {
            const QString later = BoxRecovery::setAsideNotice(store->takeSetAside());
            if (later.isEmpty())
                return;
            if (SnackBar *bar = showSnackBar(navigator, later, SnackBar::Kind::Warning, 0))
                bar->setAction(QStringLiteral("OK"), {});
        });
        m_done(root, QString());
    }

    StartupEnvironment m_env;
    StartupDone m_done;
    std::optional<QString> m_token;
    std::optional<QString> m_typebise;
    bool m_verified = false;
};

} // namespace

// With TZ unset the C library checks /etc/localtime again at every
// local-time conversion (a file status call each time), and start-up reads
// the dates of every sale. Named once, the zone file is read once; a TZ the
// user set is left as it is.
void nameLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}


void initializeApp(StartupDone done)
{
    initializeApp(StartupEnvironment{}, std::move(done));
}

void initializeApp(const StartupEnvironment &environment, StartupDone done)
{
    nameLocalTimeZone();
    std::make_shared<Startup>(environment, std::move(done))->run();
}
