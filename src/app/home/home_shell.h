#pragma once

#include "core/business/business_type.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The screens the home can show, one per destination kind. The content area
// builds one widget per kind and keeps it alive.
enum class HomeScreen {
    Dashboard,
    Customer,
    Carte,          // inHomeShell true
    StockGate,
    ConventionsPage,
    LaboPage,
    Setting,        // inHomeShell true
    BoutiqueRole3,
    Boutique,
};

struct HomeShellInput {
    std::optional<QString> role;
    TevoBusinessType businessType = TevoBusinessType::retail;
    bool isRoleLabo = false;
    bool conventionsEnabled = false;
    bool showLabo = false;
    std::function<void()> onOpenSettings;
};

// Three parallel lists: position i describes destination i.
struct HomeShellLayout {
    QList<HomeScreen> screens;
    QStringList icons;  // icon names (HomeIcons)
    QStringList labels;
    // Given to the dashboard when the content area builds it.
    std::function<void()> onOpenSettings;

    int count() const { return int(screens.size()); }
    int indexOf(HomeScreen screen) const { return int(screens.indexOf(screen)); }
};

class HomeShell
{
public:
    HomeShell() = delete;

    static HomeShellLayout resolve(const HomeShellInput &input);
    // The class name of a screen kind ("Dashboard", "StockGate", ...).
    static QString screenName(HomeScreen screen);

private:
    static HomeShellLayout layout(const QList<HomeScreen> &screens, const QStringList &icons,
                                  const QStringList &labels);
};
