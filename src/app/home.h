#pragma once

#include "common/session/feature_switches.h"
#include "home/home_shell.h"
#include "models/organisation_records.h"
#include "shop/core/caisse_opening.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AutoSync;
class EmptyCaisseView;
class HomeNavigation;
class QStackedLayout;
class StockCatalogGate;

// What the home knows about the user, the shop and its switches.
struct HomeState {
    std::optional<QString> role;
    qint64 creationMillis = 0;             // the id of a register opened from this home
    std::optional<QString> typebise;
    bool caisseEnabled = false;
    bool conventionsEnabled = false;
    bool laboMenuEnabled = false;
    bool isVerifyingAuth = false;
    std::optional<QString> sessionUserKey;
    bool hasRoleLaboInDroits = false;
    bool hasLaboratoireIds = false;
    bool catalogGateDismissed = false;
    bool laboOpened = false;
    int selectedIndex = 0;

    bool isRoleLabo() const { return role == QStringLiteral("3.1") || hasRoleLaboInDroits; }
    bool showLabo() const
    {
        return laboMenuEnabled
            && (role == QStringLiteral("3.1") || role == QStringLiteral("4") || hasRoleLaboInDroits || hasLaboratoireIds);
    }
};

// The main screen of a signed-in user: the destinations chosen by role,
// business type and shop switches, behind the register and catalogue gates.
class Home : public QWidget
{
    Q_OBJECT
public:
    explicit Home(const std::optional<QString> &typebise = std::nullopt, QWidget *parent = nullptr);
    ~Home() override;

    std::optional<QString> typebise() const { return m_typebise; }
    const HomeState &state() const { return m_state; }

    // The business-type code in force: the one given, else the preference.
    std::optional<QString> businessTypeCode() const;

    HomeShellLayout resolveHomeShell();
    void getRole();
    void loadInitialSettings();
    // `previous`: the switch as the caller saw it before reloading (default: the state's).
    void loadConventionsEnabled(std::optional<bool> previous = std::nullopt);
    void loadLaboMenuEnabled();
    void onItemTapped(int index);
    int getSettingsIndex() const;
    void syncSettingsTabEffects(int index);
    void openLabo();
    bool checkRoleLaboInDroits() const;
    void verifyAndFixAuthState();

    bool shouldShowEmptyCaisseView() const;
    bool isStockCatalogGateEnabled() const;

    // "Nouvelle vente".
    void handleNewSale();
    void showSelectPointDeVenteDialog();
    QList<std::shared_ptr<PointDeVente>> getPointsDeVenteForDialog() const;
    void showOpenCaisseDialog(const std::optional<QString> &selectedPointDeVenteId = std::nullopt);
    void openCaisse(const CaisseOpening::Amounts &amounts, const std::optional<QString> &pointDeVenteId,
                    CaisseOpening::Done done);

    // Asks for a build on the next turn of the event loop (coalesced).
    void rebuild();
    int buildCount() const { return m_buildCount; }

    HomeNavigation *navigation() const { return m_navigation; }
    StockCatalogGate *catalogGate() const { return m_gate; }
    // The session's automatic synchronisation, running while the home lives.
    AutoSync *autoSync() const { return m_autoSync; }
    EmptyCaisseView *emptyCaisseView() const;
    // The screen widget standing for `screen`, when built.
    QWidget *destination(HomeScreen screen) const;

private:
    void build();
    void buildHomeNavigation();
    // The heavy screens not shown at start-up, built once the shell is on screen.
    void onSettingsChanged();
    void onRegistersChanged();
    bool readConventionsEnabled(bool log) const;
    bool readSwitch(FeatureSwitches::Key key, bool log) const;
    void recoverRole();
    QWidget *createScreen(HomeScreen screen, const HomeShellLayout &layout);
    void openSaleScreen(const QString &code);
    QString nextSessionId() const;
    bool isShown() const;

    std::optional<QString> m_typebise;
    HomeState m_state;
    QStackedLayout *m_stack = nullptr;
    HomeNavigation *m_navigation = nullptr;
    StockCatalogGate *m_gate = nullptr;
    AutoSync *m_autoSync = nullptr;
    QPointer<EmptyCaisseView> m_emptyView;
    bool m_rebuildPending = false;
    int m_buildCount = 0;
};
