/*
 * Provides two variants of the shop list on top of ShopListScreen, which they extend with bar
 * buttons. Boutique settles the current shop and the role each time loadCurrentShopId runs, and
 * the role decides whether the back button shows. BoutiqueRole3 reads the staff flag and the
 * user's name once, in its constructor, and opens other pages through the navigator. Both take
 * their data from the stored preferences through CurrentSession and ShopListRules.
 */
#include "shop/pages/boutique/boutique.h"

#include "common/session/session.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/pictures/shop_logo_image.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "shop/pages/admin/profil.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/row_values.h"
#include "shop/pages/admin/console/admin_page.h"
#include "shop/pages/auth/connected_devices_page.h"
#include "shop/pages/boutique/shop_list_rules.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace {

// The object name identifies the button in the widget tree, while the tip is what the user reads.
QPushButton *boutiqueAction(const QString &glyph, const QString &tip, const QString &name, QWidget *parent)
{
    QPushButton *button = ShopListScreen::barButton(glyph, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    return button;
}

} // namespace

Boutique::Boutique(QWidget *parent) : ShopListScreen(QStringLiteral("Boutique"), false, parent)
{
    QPushButton *add = boutiqueAction(QStringLiteral("⊕"), QStringLiteral("Ajouter"), QStringLiteral("shopListAdd"), this);
    connect(add, &QPushButton::clicked, this, &Boutique::addShop);
    actions()->addWidget(add);
}

void Boutique::loadCurrentShopId()
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    const QString token = CurrentSession::token(prefs).value_or(QString());
    // The role resolved for this token, user and phone comes first; the stored one is a fallback.
    // Missing values go in as empty texts.
    std::optional<QString> role = ShopListRules::resolvedRole(token, CurrentSession::uid(prefs).value_or(QString()),
                                                              CurrentSession::userTelephone(prefs).value_or(QString()));
    // Shown only: the switch alone writes the role, from the shop list.
    if (!role)
        role = CurrentSession::role(prefs);
    m_role = role;
    // Needs the role settled above. A missing role reads as an empty text and hides the back
    // button.
    setBackVisible(m_role.value_or(QString()) == QLatin1String("4"));
    setCurrentShopId(shopId);
}

BoutiqueRole3::BoutiqueRole3(bool pushed, QWidget *parent)
    : ShopListScreen(QStringLiteral("BoutiqueRole3"), true, parent), m_pushed(pushed)
{
    // Pushed from the empty-register view, the screen needs a way back.
    setBackVisible(pushed);
    auto *admin = boutiqueAction(QStringLiteral("⚙"), QStringLiteral("Super Admin"), QStringLiteral("shopListSuperAdmin"), this);
    // Hidden from the start; loadSuperAdminStatus shows it when the user is staff.
    admin->hide();
    m_adminButton = admin;
    auto *devices = boutiqueAction(QStringLiteral("▭"), QStringLiteral("Appareils connectés"), QStringLiteral("shopListDevices"), this);
    auto *add = boutiqueAction(QStringLiteral("⊕"), QStringLiteral("Ajouter"), QStringLiteral("shopListAdd"), this);
    auto *profile = boutiqueAction(QStringLiteral("☺"), QStringLiteral("Profil"), QStringLiteral("shopListProfile"), this);
    connect(admin, &QPushButton::clicked, this, [this] { push(new AdminPage); });
    connect(devices, &QPushButton::clicked, this, [this] { push(new ConnectedDevicesPage); });
    connect(add, &QPushButton::clicked, this, &BoutiqueRole3::addShop);
    connect(profile, &QPushButton::clicked, this, [this] { push(new Profil); });
    // The order of this list is the order of the buttons on the bar.
    for (QPushButton *b : {admin, devices, add, profile})
        actions()->addWidget(b);
    // Has to follow the assignment of m_adminButton, which it dereferences.
    loadSuperAdminStatus();
    loadCurrentUserName();
}

// Takes charge of a page created without a parent. When there is no navigator, or the navigator
// refuses the page, nobody else would own it, so it is deleted here.
void BoutiqueRole3::push(QWidget *page)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !nav->push(page))
        delete page;
}

void BoutiqueRole3::loadSuperAdminStatus()
{
    // Reads the stored "agent" value; the flag and the button's visibility are set together so
    // that they agree.
    m_superAdmin = ShopListRules::isAgent(Preferences::instance().value(QStringLiteral("agent")));
    m_adminButton->setVisible(m_superAdmin);
}

void BoutiqueRole3::loadCurrentUserName()
{
    Preferences &prefs = Preferences::instance();
    QString name = ShopListRules::displayName(CurrentSession::userNom(prefs), CurrentSession::userName(prefs),
                                              CurrentSession::userPrenom(prefs));
    const QString token = CurrentSession::token(prefs).value_or(QString());
    // The users are searched when the session's own name is not usable, and not without a token.
    // If nothing is found, the first name stays.
    if (!ShopListRules::usableName(name) && !token.isEmpty()) {
        if (std::optional<QString> fromUsers = ShopListRules::nameFromUsers(token, CurrentSession::uid(prefs).value_or(QString())))
            name = *fromUsers;
    }
    m_userName = name;
    // Just the title falls back to "Mes Businesses"; userName() still returns the name as found,
    // usable or not.
    setTitle(ShopListRules::usableName(name) ? name : QStringLiteral("Mes Businesses"));
}

QWidget *BoutiqueRole3::buildLogo(const Json &entry, int size, QWidget *parent) const
{
    // The entry's logo text passes through sellerLogo before it is drawn. The widget belongs to
    // `parent`.
    auto *logo = new ShopLogoCircle(ShopListRules::sellerLogo(RowValues::text(entry, "logo")), size, parent);
    logo->setObjectName(QStringLiteral("shopCardLogo"));
    return logo;
}
