#pragma once

#include "platform/api_client.h"
#include "platform/json.h"
#include "platform/preferences.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// Turns a session token issued at sign-in into a working session: records
// the device, looks the user's shop up, empties what belonged to the shop
// open before, writes the new shop's identity, switches and opening hours,
// repairs the session preferences start-up relies on, and tells the server
// which shop is in use. Keeps no state of its own.
class AuthService : public QObject
{
    Q_OBJECT
public:
    static constexpr int getShopTimeoutMs = 10000;
    static constexpr int switcherTimeoutMs = 10000;
    // Shorter limits for tests; 0 restores the ones above.
    static void setTimeoutsMsForTesting(int getShopMs, int switcherMs);

    // How the road goes on. A look-up that failed is told apart from an
    // account without a shop: only the latter leads to the shop creation.
    enum class Outcome { ShopFound, NoShop, LookupFailed };

    // Preference writes that belong to the session being opened; they are
    // made only once the look-up has answered (shop or no shop).
    using PreferenceWrites = QList<std::pair<QString, Preferences::Value>>;

    static AuthService &instance();

    // Never fails towards the caller; `done` runs on the UI thread unless
    // `context` is gone by then.
    void processLoginAfterAuth(const QString &token, QObject *context, std::function<void(Outcome)> done,
                               const PreferenceWrites &sessionWrites = {});

    // The look-up's answer: the shop record, an empty object for an answer
    // nested too deeply, nothing on every failure.
    void getShop(const QString &token, QObject *context, std::function<void(std::optional<Json>)> done);
    void loadAllShopsData(const QString &token, QObject *context, std::function<void()> done);
    void callSwitcher(const QString &token, const QString &shopId, QObject *context, std::function<void(bool)> done);
    // Whether a "switcher" answer agrees: status 200, its body empty or not;
    // an error page or an answer that says it failed does not.
    static bool switcherAgreed(const ApiReply &reply);
    // The shop-change clean-up for the shop that was open before. When that
    // is the shop now signed into, the change queue stays for the coming
    // push; otherwise it is sent first and what cannot be sent is kept aside.
    void clearBusinessData(const QString &newShopId, QObject *context, std::function<void()> done);

    // False (after the log line) when a preference could not be written.
    static bool saveShopDataToPreferences(const Json &shop, const QString &token);
    static bool verifyCriticalPreferences(const QString &token);
    static void ensureDeviceInfoSaved();
    static bool saveUserDataToPreferences(const Json &userData, const QString &phone, const QString &token);
    // Writes each in order; false at the first that fails.
    static bool applyWrites(const PreferenceWrites &writes);

    // A value the server sent counts when its text form is neither empty nor "null".
    static std::optional<QString> usable(const Json *value);

private:
    explicit AuthService(QObject *parent = nullptr) : QObject(parent) {}
};

// Copies the shop record's switch text and opening-hours text into the
// per-shop preferences.
class SettingsHelper
{
public:
    SettingsHelper() = delete;

    // Every preference of one shop's settings: all its switches, the
    // form-field switches and the opening hours.
    static QStringList shopPreferenceKeys(const QString &shopId);

    static void extractAndSaveSettingsFromShopData(const Json &shop, const QString &shopId);
    static void extractAndSaveHorairesFromShopData(const Json &shop, const QString &shopId);
};
