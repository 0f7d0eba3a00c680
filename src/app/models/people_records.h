#pragma once

#include "models/record_base.h"

#include <QString>
#include <optional>

// People, sign-in accounts, rights and devices.

// Every person the shop knows: team members, customers, suppliers (role tells).
class AllUser : public Record
{
public:
    static constexpr int typeId = 2;
    static constexpr const char *boxName = "ussers";

    std::optional<QString> uid;                          // 0, required
    std::optional<QString> nom;                          // 1, required
    std::optional<QString> avatar;                       // 2, required
    std::optional<QString> telephone;                    // 3, required
    std::optional<QString> email;                        // 4, required
    std::optional<QString> role;                         // 5, required
    std::optional<QString> auteur;                       // 6, required
    std::optional<QString> actif;                        // 7, required
    std::optional<QString> token;                        // 8, may be absent
    std::optional<QString> convention;                   // 9, may be absent
    std::optional<QString> matricule;                    // 10, may be absent
    std::optional<QString> genre;                        // 11, may be absent
    std::optional<QString> dateNaissance;                // 12, may be absent
    std::optional<QString> droits;                       // 13, may be absent
    std::optional<QString> remise;                       // 14, may be absent
    std::optional<QString> pointDeVenteIds;              // 15, may be absent

    // The customer discount in percent: remise read as a number, 0 when
    // absent, blank or unreadable, kept within 0 to 100.
    double remisePercent() const;
};

class AllUserAdapter : public TableAdapter<AllUser>
{
public:
    AllUserAdapter();
};

// The sign-in account of a team member in this shop.
class AllConfig : public Record
{
public:
    static constexpr int typeId = 9;
    static constexpr const char *boxName = "configs";

    std::optional<QString> cid;                          // 0, required
    std::optional<QString> uid;                          // 1, required
    std::optional<QString> role;                         // 2, required
    std::optional<QString> pass;                         // 3, required
    std::optional<QString> telephone;                    // 4, required
    std::optional<QString> nom;                          // 5, required
    std::optional<QString> avatar;                       // 6, required
};

class AllConfigAdapter : public TableAdapter<AllConfig>
{
public:
    AllConfigAdapter();
};

// The rights of one team member, as JSON text.
class UserDroits : public Record
{
public:
    static constexpr int typeId = 31;
    static constexpr const char *boxName = "user_droits";

    std::optional<QString> uid;                          // 0, required
    std::optional<QString> droitsJson;                   // 1, required
};

class UserDroitsAdapter : public TableAdapter<UserDroits>
{
public:
    UserDroitsAdapter();
};

// One device on which the shop's account is signed in.
class AllDevice : public Record
{
public:
    static constexpr int typeId = 27;
    static constexpr const char *boxName = "devices";

    std::optional<QString> deviceId;                     // 0, required
    std::optional<QString> name;                         // 1, required
    std::optional<QString> shopId;                       // 2, may be absent
    std::optional<QString> added;                        // 3, may be absent
    std::optional<QString> deviceInfo;                   // 4, may be absent
    bool isCurrent = false;                              // 5, required on read
    std::optional<QString> reserved6;                    // 6, may be absent
    std::optional<QString> reserved7;                    // 7, may be absent
    std::optional<QString> reserved8;                    // 8, may be absent
};

class AllDeviceAdapter : public TableAdapter<AllDevice>
{
public:
    AllDeviceAdapter();
};
