#pragma once

#include "shop/pages/boutique/shop_list_screen.h"

// "Mes Businesses" for owners and other roles: the list, the switch and the
// creation of a further shop; the back button only for the owner-manager.
class Boutique : public ShopListScreen
{
    Q_OBJECT
public:
    explicit Boutique(QWidget *parent = nullptr);

    std::optional<QString> currentRole() const { return m_role; }

protected:
    void loadCurrentShopId() override;

private:
    std::optional<QString> m_role;
};

// The same list as sellers and laboratory agents see it, with the user's
// name as title and his own entries: the console (platform staff), the
// connected devices, a new shop and the profile.
class BoutiqueRole3 : public ShopListScreen
{
    Q_OBJECT
public:
    explicit BoutiqueRole3(bool pushed = false, QWidget *parent = nullptr);

    bool isPushed() const { return m_pushed; }
    bool isSuperAdmin() const { return m_superAdmin; }
    QString userName() const { return m_userName; }

protected:
    QWidget *buildLogo(const Json &entry, int size, QWidget *parent) const override;

private:
    void loadCurrentUserName();
    void loadSuperAdminStatus();
    void push(QWidget *page);

    bool m_pushed;
    bool m_superAdmin = false;
    QString m_userName;
    QWidget *m_adminButton = nullptr;
};
