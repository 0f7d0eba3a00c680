#pragma once

#include "platform/preferences.h"

#include <QString>
#include <optional>

// The signed-in session and the current shop's identity, as kept in the
// preferences store. Every reader goes through here; the keys are the ones
// on disk ("token", "shopid", …), read by older versions and other devices
// as well. Each value is absent when nothing is stored.
namespace CurrentSession {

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

} // namespace CurrentSession
