#include "common/session/session.h"

namespace CurrentSession {

namespace {

std::optional<QString> text(const Preferences &prefs, const char *key)
{
    return prefs.getString(QString::fromLatin1(key));
}

} // namespace

std::optional<QString> token(const Preferences &prefs) { return text(prefs, "token"); }
std::optional<QString> uid(const Preferences &prefs) { return text(prefs, "uid"); }
std::optional<QString> shopId(const Preferences &prefs) { return text(prefs, "shopid"); }
std::optional<QString> device(const Preferences &prefs) { return text(prefs, "device"); }
std::optional<QString> role(const Preferences &prefs) { return text(prefs, "role"); }
std::optional<QString> businessType(const Preferences &prefs) { return text(prefs, "typebise"); }
std::optional<QString> userRights(const Preferences &prefs) { return text(prefs, "user_droits"); }
std::optional<QString> agent(const Preferences &prefs) { return text(prefs, "agent"); }
std::optional<bool> otpVerified(const Preferences &prefs) { return prefs.getBool(QStringLiteral("otp_verified")); }
std::optional<QString> myShop(const Preferences &prefs) { return text(prefs, "myshop"); }

std::optional<QString> userName(const Preferences &prefs) { return text(prefs, "name"); }
std::optional<QString> userNom(const Preferences &prefs) { return text(prefs, "nom"); }
std::optional<QString> userPrenom(const Preferences &prefs) { return text(prefs, "prenom"); }
std::optional<QString> userTelephone(const Preferences &prefs) { return text(prefs, "telephone"); }

std::optional<QString> shopName(const Preferences &prefs) { return text(prefs, "boutique"); }
std::optional<QString> shopAddress(const Preferences &prefs) { return text(prefs, "adresseb"); }
std::optional<QString> shopPhone(const Preferences &prefs) { return text(prefs, "ntel"); }
std::optional<QString> shopLogo(const Preferences &prefs) { return text(prefs, "logo"); }

} // namespace CurrentSession
