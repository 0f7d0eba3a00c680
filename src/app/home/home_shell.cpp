/*
 * Decides which destinations the home offers and in what order, from the user's role, the business
 * type and two switches. resolve grows the screens, icons and labels side by side, layout packs
 * them into one result, and the settings callback is attached last. A branch that appends to one
 * list must append to the other two, or every later label shifts onto the wrong screen.
 */
#include "home/home_shell.h"

HomeShellLayout HomeShell::layout(const QList<HomeScreen> &screens, const QStringList &icons, const QStringList &labels)
{
    HomeShellLayout result;
    result.screens = screens;
    result.icons = icons;
    result.labels = labels;
    return result;
}

HomeShellLayout HomeShell::resolve(const HomeShellInput &input)
{
    HomeShellLayout result;
    // Returns early, so the business type, the switches and the role string have no say here: the
    // result is LaboPage, then BoutiqueRole3.
    if (input.isRoleLabo) {
        result = layout({HomeScreen::LaboPage, HomeScreen::BoutiqueRole3}, {QStringLiteral("science"), QStringLiteral("brightness")},
                        {QStringLiteral("Labo"), QStringLiteral("Config")});
        result.onOpenSettings = input.onOpenSettings;
        return result;
    }
    QList<HomeScreen> screens = {HomeScreen::Dashboard, HomeScreen::Customer};
    QStringList icons = {QStringLiteral("dashboard"), QStringLiteral("group")};
    QStringList labels = {QStringLiteral("Ventes"), QStringLiteral("Contacts")};
    if (input.businessType == TevoBusinessType::restaurant) {
        screens << HomeScreen::Carte;
        icons << QStringLiteral("menu_book");
        labels << QStringLiteral("Carte");
    } else {
        screens << HomeScreen::StockGate;
        icons << QStringLiteral("inventory");
        labels << QStringLiteral("Stock");
    }
    if (input.conventionsEnabled) {
        screens << HomeScreen::ConventionsPage;
        icons << QStringLiteral("handshake");
        labels << QStringLiteral("Sessions");
    }
    if (input.showLabo) {
        screens << HomeScreen::LaboPage;
        icons << QStringLiteral("science");
        labels << QStringLiteral("Labo");
    }
    // The role picks only the screen behind the last entry, so one icon and label serve all three
    // branches. An absent role becomes an empty string and ends at Boutique. Role "3" in a
    // restaurant with conventions on and showLabo off gives Dashboard, Customer, Carte,
    // ConventionsPage, BoutiqueRole3.
    const QString role = input.role.value_or(QString());
    if (role == QLatin1String("4"))
        screens << HomeScreen::Setting;
    else if (role == QLatin1String("3"))
        screens << HomeScreen::BoutiqueRole3;
    else
        screens << HomeScreen::Boutique;
    icons << QStringLiteral("brightness");
    labels << QStringLiteral("Config");
    result = layout(screens, icons, labels);
    result.onOpenSettings = input.onOpenSettings;
    return result;
}

QString HomeShell::screenName(HomeScreen screen)
{
    switch (screen) {
    case HomeScreen::Dashboard: return QStringLiteral("Dashboard");
    case HomeScreen::Customer: return QStringLiteral("Customer");
    case HomeScreen::Carte: return QStringLiteral("Carte");
    case HomeScreen::StockGate: return QStringLiteral("StockGate");
    case HomeScreen::ConventionsPage: return QStringLiteral("ConventionsPage");
    case HomeScreen::LaboPage: return QStringLiteral("LaboPage");
    case HomeScreen::Setting: return QStringLiteral("Setting");
    case HomeScreen::BoutiqueRole3: return QStringLiteral("BoutiqueRole3");
    case HomeScreen::Boutique: return QStringLiteral("Boutique");
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn about an
    // unnamed screen.
    return QString();
}
