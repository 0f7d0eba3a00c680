#pragma once

#include "platform/preferences.h"

#include <QLatin1String>
#include <QString>
#include <optional>

// The signed-in session and the current shop's identity, as kept in the
// preferences store. Every reader and writer goes through here; the keys are
// the ones on disk ("token", "shopid", …), read by older versions and other
// devices as well. Each value is absent when nothing is stored.
namespace CurrentSession {

// The keys on disk, for the writes carried as data until they are made (the
// sign-in's, made once the shop is known) and for the logs that name them.
namespace Key {
inline constexpr QLatin1String token("token");
inline constexpr QLatin1String uid("uid");
inline constexpr QLatin1String shopId("shopid");
inline constexpr QLatin1String device("device");
inline constexpr QLatin1String role("role");
inline constexpr QLatin1String businessType("typebise");
inline constexpr QLatin1String userRights("user_droits");
inline constexpr QLatin1String agent("agent");
inline constexpr QLatin1String otpVerified("otp_verified");
inline constexpr QLatin1String myShop("myshop");
inline constexpr QLatin1String userName("name");
inline constexpr QLatin1String userNom("nom");
inline constexpr QLatin1String userPrenom("prenom");
inline constexpr QLatin1String userTelephone("telephone");
inline constexpr QLatin1String shopName("boutique");
inline constexpr QLatin1String shopAddress("adresseb");
inline constexpr QLatin1String shopPhone("ntel");
inline constexpr QLatin1String shopLogo("logo");
} // namespace Key

// The signed-in user's token; absent when nobody is signed in.
std::optional<QString> token(const Preferences &prefs = Preferences::instance());
// The signed-in user's id.
std::optional<QString> uid(const Preferences &prefs = Preferences::instance());
// The current shop's id.
std::optional<QString> shopId(const Preferences &prefs = Preferences::instance());
// The raw description of this device.
std::optional<QString> device(const Preferences &prefs = Preferences::instance());
// The signed-in user's role in the current shop.
std::optional<QString> role(const Preferences &prefs = Preferences::instance());
// The current shop's business-type code.
std::optional<QString> businessType(const Preferences &prefs = Preferences::instance());
// The user's rights, as the JSON text the service sent.
std::optional<QString> userRights(const Preferences &prefs = Preferences::instance());
// "1" for platform staff.
std::optional<QString> agent(const Preferences &prefs = Preferences::instance());
// Whether the user's telephone number was confirmed by code.
std::optional<bool> otpVerified(const Preferences &prefs = Preferences::instance());
// The id of the user's own shop.
std::optional<QString> myShop(const Preferences &prefs = Preferences::instance());

// The user's display name ("name"), family name ("nom"), first name
// ("prenom") and telephone number.
std::optional<QString> userName(const Preferences &prefs = Preferences::instance());
std::optional<QString> userNom(const Preferences &prefs = Preferences::instance());
std::optional<QString> userPrenom(const Preferences &prefs = Preferences::instance());
std::optional<QString> userTelephone(const Preferences &prefs = Preferences::instance());

// The current shop's name, address, telephone number and logo name.
std::optional<QString> shopName(const Preferences &prefs = Preferences::instance());
std::optional<QString> shopAddress(const Preferences &prefs = Preferences::instance());
std::optional<QString> shopPhone(const Preferences &prefs = Preferences::instance());
std::optional<QString> shopLogo(const Preferences &prefs = Preferences::instance());

// The writers of the same values, under the same keys. Each gives the
// store's answer: false, with the reason in `prefs.errorString()`, when the
// file could not be written.
bool setToken(const QString &value, Preferences &prefs = Preferences::instance());
bool setUid(const QString &value, Preferences &prefs = Preferences::instance());
bool setShopId(const QString &value, Preferences &prefs = Preferences::instance());
bool setDevice(const QString &value, Preferences &prefs = Preferences::instance());
bool setRole(const QString &value, Preferences &prefs = Preferences::instance());
bool setBusinessType(const QString &value, Preferences &prefs = Preferences::instance());
bool setUserRights(const QString &value, Preferences &prefs = Preferences::instance());
bool setAgent(const QString &value, Preferences &prefs = Preferences::instance());
bool setOtpVerified(bool value, Preferences &prefs = Preferences::instance());
bool setMyShop(const QString &value, Preferences &prefs = Preferences::instance());
bool setUserName(const QString &value, Preferences &prefs = Preferences::instance());
bool setUserNom(const QString &value, Preferences &prefs = Preferences::instance());
bool setUserPrenom(const QString &value, Preferences &prefs = Preferences::instance());
bool setUserTelephone(const QString &value, Preferences &prefs = Preferences::instance());
bool setShopName(const QString &value, Preferences &prefs = Preferences::instance());
bool setShopAddress(const QString &value, Preferences &prefs = Preferences::instance());
bool setShopPhone(const QString &value, Preferences &prefs = Preferences::instance());
bool setShopLogo(const QString &value, Preferences &prefs = Preferences::instance());

// A session without token keeps neither the confirmation nor the shop state.
bool removeOtpVerified(Preferences &prefs = Preferences::instance());
bool removeMyShop(Preferences &prefs = Preferences::instance());

} // namespace CurrentSession
