/*
 * Maps each session value to one key of the preferences store and keeps no copy of its own, so a
 * read gives what the store returns at that moment. Text values pass through two private helpers,
 * while the confirmation flag goes straight to the store's boolean calls. Writers and removers
 * hand back the store's own answer. Each setter is a separate store call, so a caller that changes
 * several values has to check each result.
 */
#include "common/session/session.h"

namespace CurrentSession {

namespace {

// Passes the store's optional on without a default, so each caller decides what absence means;
// sessionEnvelope, for one, turns it into an empty text.
std::optional<QString> text(const Preferences &prefs, QLatin1String key)
{
    return prefs.getString(key);
}

// Nothing is trimmed or checked, and an empty text is handed to the store like any other value
// instead of being turned into a removal.
bool setText(Preferences &prefs, QLatin1String key, const QString &value)
{
    return prefs.setString(key, value);
}

} // namespace

// The `Key::` qualifier is needed: within this namespace a bare `token` names this function, not
// the key.
std::optional<QString> token(const Preferences &prefs) { return text(prefs, Key::token); }
std::optional<QString> uid(const Preferences &prefs) { return text(prefs, Key::uid); }
std::optional<QString> shopId(const Preferences &prefs) { return text(prefs, Key::shopId); }
std::optional<QString> device(const Preferences &prefs) { return text(prefs, Key::device); }
std::optional<QString> role(const Preferences &prefs) { return text(prefs, Key::role); }
std::optional<QString> businessType(const Preferences &prefs) { return text(prefs, Key::businessType); }
// Returned as unparsed text, so a caller has to parse it and deal with malformed JSON itself.
std::optional<QString> userRights(const Preferences &prefs) { return text(prefs, Key::userRights); }
std::optional<QString> agent(const Preferences &prefs) { return text(prefs, Key::agent); }
// Test the value, not just the optional: `if (otpVerified(prefs))` is also true when a false is
// stored.
std::optional<bool> otpVerified(const Preferences &prefs) { return prefs.getBool(Key::otpVerified); }
std::optional<QString> myShop(const Preferences &prefs) { return text(prefs, Key::myShop); }

std::optional<QString> userName(const Preferences &prefs) { return text(prefs, Key::userName); }
std::optional<QString> userNom(const Preferences &prefs) { return text(prefs, Key::userNom); }
std::optional<QString> userPrenom(const Preferences &prefs) { return text(prefs, Key::userPrenom); }
std::optional<QString> userTelephone(const Preferences &prefs) { return text(prefs, Key::userTelephone); }

std::optional<QString> shopName(const Preferences &prefs) { return text(prefs, Key::shopName); }
std::optional<QString> shopAddress(const Preferences &prefs) { return text(prefs, Key::shopAddress); }
std::optional<QString> shopPhone(const Preferences &prefs) { return text(prefs, Key::shopPhone); }
std::optional<QString> shopLogo(const Preferences &prefs) { return text(prefs, Key::shopLogo); }

bool setToken(const QString &value, Preferences &prefs) { return setText(prefs, Key::token, value); }
bool setUid(const QString &value, Preferences &prefs) { return setText(prefs, Key::uid, value); }
// Writes the id alone. The role and the shop's business type, name, address, telephone and logo
// keep their old values until their own setters run.
bool setShopId(const QString &value, Preferences &prefs) { return setText(prefs, Key::shopId, value); }
bool setDevice(const QString &value, Preferences &prefs) { return setText(prefs, Key::device, value); }
bool setRole(const QString &value, Preferences &prefs) { return setText(prefs, Key::role, value); }
// Stores the code without calling BusinessContext::updateFromCode, which is the call that emits
// changed().
bool setBusinessType(const QString &value, Preferences &prefs) { return setText(prefs, Key::businessType, value); }
bool setUserRights(const QString &value, Preferences &prefs) { return setText(prefs, Key::userRights, value); }
bool setAgent(const QString &value, Preferences &prefs) { return setText(prefs, Key::agent, value); }
bool setOtpVerified(bool value, Preferences &prefs) { return prefs.setBool(Key::otpVerified, value); }
bool setMyShop(const QString &value, Preferences &prefs) { return setText(prefs, Key::myShop, value); }
bool setUserName(const QString &value, Preferences &prefs) { return setText(prefs, Key::userName, value); }
bool setUserNom(const QString &value, Preferences &prefs) { return setText(prefs, Key::userNom, value); }
bool setUserPrenom(const QString &value, Preferences &prefs) { return setText(prefs, Key::userPrenom, value); }
bool setUserTelephone(const QString &value, Preferences &prefs) { return setText(prefs, Key::userTelephone, value); }
bool setShopName(const QString &value, Preferences &prefs) { return setText(prefs, Key::shopName, value); }
bool setShopAddress(const QString &value, Preferences &prefs) { return setText(prefs, Key::shopAddress, value); }
bool setShopPhone(const QString &value, Preferences &prefs) { return setText(prefs, Key::shopPhone, value); }
bool setShopLogo(const QString &value, Preferences &prefs) { return setText(prefs, Key::shopLogo, value); }

// Differs from setOtpVerified(false): afterwards there is no stored value, instead of a stored
// false.
bool removeOtpVerified(Preferences &prefs) { return prefs.remove(Key::otpVerified); }
bool removeMyShop(Preferences &prefs) { return prefs.remove(Key::myShop); }

} // namespace CurrentSession
