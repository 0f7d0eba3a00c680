/*
 * Moves the session from one shop to another as a chain of callbacks, each step starting only when
 * the one before has answered. ShopSwitch::run flushes the old shop's queue, asks "switcher",
 * clears the old data, lets applyEntry write the new session, then has loadShopSwitches fetch the
 * switches before it reports. The order matters: until "switcher" agrees nothing of the old shop
 * is cleared, and the clean-up has to end before new values are stored. The steps share the state
 * in Preferences, which CurrentSession reads and writes.
 */
#include "shop/pages/boutique/shop_switch.h"

#include "common/change_notifiers.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/business/business_type.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/auth_service.h"
#include "services/offline_write.h"
#include "services/shop_change_cleanup.h"
#include "services/sync/row_values.h"
#include "services/updates_sync_service.h"
#include "shop/pages/boutique/shop_list_rules.h"

#include <QPointer>

namespace {

// A box that does not open counts as an empty queue, so run then goes on to ask "switcher".
qsizetype switchQueueLength()
{
    auto box = Boxes::getUpdates();
    return box.ok() ? box.value().length() : 0;
}

// The seller's list names the register switch of each shop.
void writeListedCaisse(const Json &entry, const QString &shopId)
{
    // An entry that does not mention "caisse" leaves the stored switch as it is; it does not turn
    // it off.
    if (shopId.isEmpty() || !entry.is_object() || !entry.contains("caisse"))
        return;
    // Only the text "1" turns the register on. A member that yields no text falls back to "0" and
    // so stores false.
    const QString caisse = RowValues::text(entry, "caisse").value_or(QStringLiteral("0"));
    Preferences::instance().setBool(FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Caisse), shopId),
                                    caisse == QLatin1String("1"));
}

// The switches a settings answer gives for its shop: the object its
// shop.settings text holds; nothing when the answer is not one.
std::optional<Json> switchesOfAnswer(const ApiReply &reply)
{
    // A 200 alone is not enough: an HTML page can come with that status too, and it is turned away
    // before the parsing.
    if (reply.status != 200 || OfflineWrite::isHtmlPage(reply))
        return std::nullopt;
    const Json answer = OfflineWrite::parseAnswer(reply);
    // Both pointers look into `answer`, so they are usable only while it lives; the text is copied
    // out of it before the function returns.
    const Json *shop = answer.is_object() ? RowValues::member(answer, "shop") : nullptr;
    const Json *field = shop && shop->is_object() ? RowValues::member(*shop, "settings") : nullptr;
    if (!field || !field->is_string())
        return std::nullopt;
    // The switches are JSON written inside a JSON string, hence a second parse:
    // {"shop":{"settings":"{\"a\":\"1\"}"}} first gives the text {"a":"1"}, then the object.
    const std::optional<Json> settings = JsonText::parse(JsonText::toQString(field->get<std::string>()));
    if (!settings || !settings->is_object())
        return std::nullopt;
    return settings;
}

// The clean-up took the switches of the shop being left; the new shop's
// come back from the service before any screen reads them (the sidebar's
// entries, the counter's VAT and register), as a sign-in brings them with
// the shop record. Without an answer the shop keeps its defaults until the
// settings screen loads it.
void loadShopSwitches(const QString &shopId, std::function<void()> done)
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    // `done` is called on every path, here as well, because the rest of the switch and its final
    // report hang on it.
    if (token.isEmpty() || shopId.isEmpty()) {
        done();
        return;
    }
    ApiRequest request = ApiRequest::multipart(QStringLiteral("settings"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    if (const QString device = extractDeviceId(CurrentSession::device(prefs)); !device.isEmpty())
        request.field(QStringLiteral("device"), device);
    // The business type is read from the session, so applyEntry must already have stored the new
    // shop's type when this runs.
    request.field(QStringLiteral("data"), JsonText::dumpText(FeatureSwitches::loadMap(
                                              prefs, shopId, CurrentSession::businessType(prefs).value_or(QString()))));
    request.timeout(ShopSwitch::settingsTimeoutMs);
    // The answer comes after this function may have returned, so the shop id and `done` are
    // captured by value.
    ApiClient::instance().send(request, nullptr, [shopId, done](const ApiReply &reply) {
        const std::optional<Json> settings = switchesOfAnswer(reply);
        if (!settings) {
            Log::warn(QStringLiteral("[Boutique] Réglages de la boutique ") + shopId
                      + QStringLiteral(" non reçus: valeurs par défaut jusqu'au prochain chargement"));
            done();
            return;
        }
        // As the settings load reads them: only "1" is on, a null member says nothing.
        Preferences &p = Preferences::instance();
        // Three results: nothing for an absent or null key, so the stored value stays; true for
        // "1"; false for anything else, such as "0".
        const auto on = [&](const std::string &key) -> std::optional<bool> {
            const auto found = settings->find(key);
            if (found == settings->end() || found->is_null())
                return std::nullopt;
            return RowValues::textForm(*found).value_or(QString()) == QLatin1String("1");
        };
        // Counts the setBool calls that returned true over both loops; at 0 the settings listeners
        // are not woken.
        int written = 0;
        for (const FeatureSwitches::Switch &sw : FeatureSwitches::switches())
            if (const std::optional<bool> v = on(JsonText::toStd(sw.serverKey)))
                written += p.setBool(FeatureSwitches::prefKey(sw, shopId), *v) ? 1 : 0;
        // The form fields have server and preference keys of their own, so they need a second pass
        // beside the switches.
        for (const QString &field : FeatureSwitches::formFields())
            if (const std::optional<bool> v = on(JsonText::toStd(FeatureSwitches::fieldServerKey(field))))
                written += p.setBool(FeatureSwitches::fieldPrefKey(field, shopId), *v) ? 1 : 0;
        Log::ok(QStringLiteral("[Boutique] %1 réglage(s) de la boutique %2 repris du serveur").arg(written).arg(shopId));
        if (written > 0)
            Commons::settingsChangeNotifier().bump();
        done();
    });
}

} // namespace

// Writes the session from the shop list's entry alone, without a request. It belongs after the
// clean-up, and before loadShopSwitches, which reads the session back.
void ShopSwitch::applyEntry(const Json &entry, const Options &options)
{
    Preferences &prefs = Preferences::instance();
    using ShopListRules::text;
    const QString shopId = text(entry, "shopid");
    CurrentSession::setShopId(shopId, prefs);
    CurrentSession::setMyShop(QStringLiteral("active"), prefs);
    CurrentSession::setShopLogo(text(entry, "logo"), prefs);
    CurrentSession::setShopName(text(entry, "nom"), prefs);
    Commons::settingsChangeNotifier().bump();
    CurrentSession::setShopPhone(text(entry, "telephone"), prefs);
    CurrentSession::setShopAddress(text(entry, "adresse"), prefs);
    // The role of the user in the new shop, as the shop list gives it.
    CurrentSession::setRole(text(entry, "role"), prefs);
    // Kept optional because the two uses differ: the session stores an empty string for a missing
    // type, while BusinessContext is told that there is none.
    const std::optional<QString> typebise = RowValues::text(entry, "typebise");
    CurrentSession::setBusinessType(typebise.value_or(QString()), prefs);
    BusinessContext::updateFromCode(typebise);
    if (options.writeCaisse)
        writeListedCaisse(entry, shopId);
}

// `context` only decides whether the report is delivered; its end does not stop the steps.
void ShopSwitch::run(const Json &entry, QObject *context, std::function<void(const Result &)> done, Options options)
{
    // Remembered apart, since a null guard alone cannot tell "no context was given" (report
    // anyway) from "the context has been destroyed" (stay silent).
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto finish = [guard, hasContext, done](const Result &result) {
        if (hasContext && !guard)
            return;
        if (done)
            done(result);
    };
    const QString newShopId = ShopListRules::text(entry, "shopid");
    Log::sync(QStringLiteral("[Boutique] Changement vers la boutique ") + newShopId);

    // What the old shop still owes the service goes under its own shop id.
    UpdatesSyncService::instance().flush(nullptr, [entry, newShopId, options, finish](UpdatesSyncService::Outcome) {
        // The flush's own outcome is ignored; what is left in the queue decides. With 3 changes
        // left, setAsideUnsent lets the switch go on and its absence stops it; with 0 left neither
        // branch runs.
        if (const qsizetype unsent = switchQueueLength(); unsent > 0 && options.setAsideUnsent) {
            // The clean-up after "switcher" sets them aside under this shop.
            Log::warn(QStringLiteral("[Boutique] %1 modification(s) non envoyée(s) mise(s) de côté avec le changement")
                          .arg(unsent));
        } else if (unsent > 0) {
            Log::warn(QStringLiteral("[Boutique] %1 modification(s) non envoyée(s): changement annulé").arg(unsent));
            finish({Outcome::UnsentChanges, false,
                    QStringLiteral("Des modifications de cette boutique n'ont pas encore été envoyées. "
                                   "Réessayez quand la connexion sera rétablie.")});
            return;
        }
        Preferences &prefs = Preferences::instance();
        const QString token = CurrentSession::token(prefs).value_or(QString());
        const ApiRequest request = ApiRequest::form(QStringLiteral("switcher"))
                                       .field(QStringLiteral("token"), token)
                                       .field(QStringLiteral("shopid"), newShopId);
        ApiClient::instance().send(request, nullptr, [entry, options, finish](const ApiReply &reply) {
            // Nothing local has been touched at this point, so returning is enough to stay on the
            // old shop.
            if (!AuthService::switcherAgreed(reply)) {
                Log::warn(QStringLiteral("[Boutique] switcher refusé: ")
                          + (reply.answered() ? QString::number(reply.status) : reply.error));
                finish({Outcome::Refused, false,
                        QStringLiteral("Le changement de boutique a échoué. Vous restez sur la boutique actuelle.")});
                return;
            }
            // Noted now because the later callbacks do not carry the reply; the final result needs
            // it.
            const bool emptyBody = reply.body.isEmpty();
            // Must be read before applyEntry overwrites the current shop id, or the clean-up would
            // be given the new shop.
            const std::optional<QString> leaving = CurrentSession::shopId();
            ShopChangeCleanup::clearAll(leaving, true, nullptr, [entry, options, finish, emptyBody] {
                applyEntry(entry, options);
                const QString shopId = ShopListRules::text(entry, "shopid");
                // The answer may overwrite the register switch that applyEntry has just written
                // from the list, which is why the list's value is written a second time
                // afterwards.
                loadShopSwitches(shopId, [entry, options, finish, emptyBody, shopId] {
                    // What the seller's list says of the register stays the last word.
                    if (options.writeCaisse)
                        writeListedCaisse(entry, shopId);
                    Log::ok(QStringLiteral("[Boutique] Boutique active: ") + shopId);
                    // Reached even when the settings did not arrive: loadShopSwitches calls back
                    // either way, and the switch still counts as done.
                    finish({Outcome::Switched, emptyBody, QString()});
                });
            });
        });
    });
}
