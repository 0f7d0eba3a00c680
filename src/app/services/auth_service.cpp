/*
 * Carries a session token from sign-in to an open shop, and copies a shop record's settings and
 * opening hours into per-shop preferences. The work runs as a chain of callbacks: reload the shop
 * list, ask for the shop, decode the answer in a worker, clean up after the shop open before, save
 * the new one, then tell the server. The order matters, because the clean-up compares the new shop
 * id with the one still stored, and the session's own writes wait for a readable record. Chained
 * preference writes stop at the first refusal, and those already made stay. Both SettingsHelper
 * extractions only log their failures, so a saved shop does not imply saved settings.
 */
#include "services/auth_service.h"

#include "common/change_notifiers.h"
#include "common/json_decode.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/business/business_type.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "services/offline_write.h"
#include "services/shop_change_cleanup.h"
#include "services/shops_storage.h"
#include "services/sync/row_values.h"

#include <QFutureWatcher>
#include <QPointer>
#include <memory>

namespace {

// Used in log texts only; no preference key is built from it.
const QString storeName = QStringLiteral("Préférences");
// Zero or less leaves the class constant in force, since both requests test for a value above
// zero.
int testGetShopTimeoutMs = 0;
int testSwitcherTimeoutMs = 0;

// Runs `fn` unless the caller's context went away meanwhile.
template <typename Fn>
auto guarded(QObject *context, Fn fn)
{
    // A QPointer turns null when its object is destroyed, but it is null as well when no context
    // was given. `hasContext` keeps the two apart: without it, the inner steps below, which pass
    // nullptr, would never get their callback. The test is made when the answer arrives, so a
    // vanished context drops the answer but does not stop the work under way.
    return [guard = QPointer<QObject>(context), hasContext = context != nullptr, fn = std::move(fn)](auto &&...args) {
        if (!hasContext || guard)
            fn(std::forward<decltype(args)>(args)...);
    };
}

// TooDeep is separate from Failed for getShop(), which hands out an empty object for the first and
// nothing for the second. The sign-in treats both as a failure.
enum class LookupKind { Found, TooDeep, Failed };

struct Lookup {
    // Failed is the default so that a plain `Lookup{}` serves as the answer of the failing exits.
    LookupKind kind = LookupKind::Failed;
    Json shop;
};

// A write's answer, logged with the key when the store refused it.
bool loggedWrite(bool written, const QString &key)
{
    // The reason is read from the shared Preferences instance, so this call belongs directly
    // around the write it reports on.
    if (!written)
        Log::error(QStringLiteral("[AuthService] Préférence %1 non enregistrée: %2")
                       .arg(key, Preferences::instance().errorString()));
    return written;
}

bool write(const QString &key, const Preferences::Value &value)
{
    return loggedWrite(Preferences::instance().set(key, value), key);
}

// The fallback stands in for a missing member, a JSON null and a value without a text form. With
// "tva": null and the fallback "0", the result is "0". A text form that exists but is empty comes
// back as it is.
QString textFormOr(const Json &shop, const char *key, const QString &fallback)
{
    const Json *value = RowValues::member(shop, key);
    if (!value || value->is_null())
        return fallback;
    return RowValues::textForm(*value).value_or(fallback);
}

// Runs the checks from the cheapest to the dearest: answered, status 200, not a page, not too
// deep, decodable, an object. Each exit logs its reason and answers once, so a caller waiting on
// `done` is not left hanging by a bad reply.
void lookUpShop(const QString &token, QObject *context, std::function<void(Lookup)> done)
{
    // The guard is put on once, here, and copied into the nested callbacks. The calls below get
    // nullptr as their context, so the chain runs to its end and only the last step looks at
    // whether the caller is still there.
    auto answer = guarded(context, std::move(done));
    // On this road `done` runs before lookUpShop() returns; callers must have their state ready
    // before they call.
    if (token.isEmpty()) {
        Log::warn(QStringLiteral("[AuthService] getShop: Token vide"));
        answer(Lookup{});
        return;
    }
    // The list's load hands back no result, so getShop is sent whatever became of it.
    AuthService::instance().loadAllShopsData(token, nullptr, [token, answer] {
        const ApiRequest request = ApiRequest::form(QStringLiteral("getShop"))
                                       .field(QStringLiteral("token"), token)
                                       .timeout(testGetShopTimeoutMs > 0 ? testGetShopTimeoutMs : AuthService::getShopTimeoutMs);
        ApiClient::instance().send(request, nullptr, [answer](const ApiReply &reply) {
            if (!reply.answered()) {
                const QString error = reply.timedOut ? QStringLiteral("La requête a pris trop de temps") : reply.error;
                Log::error(QStringLiteral("[AuthService] Erreur réseau getShop: ") + error);
                answer(Lookup{});
                return;
            }
            if (reply.status != 200) {
                Log::error(QStringLiteral("[AuthService] Erreur HTTP: ") + QString::number(reply.status));
                answer(Lookup{});
                return;
            }
            const QString body = reply.text();
            // A page can come with status 200. "<!DOCTYPE html>" is caught by its first character,
            // and a page preceded by some other text by the "<html>" inside it.
            if (body.trimmed().startsWith(u'<') || body.contains(QStringLiteral("<html>"))) {
                Log::warn(QStringLiteral("[AuthService] Le serveur a renvoyé du HTML au lieu de JSON"));
                answer(Lookup{});
                return;
            }
            // Measured on the raw text, before any decoding, so a body that is nested too deeply
            // never reaches the parser.
            if (!isJsonDepthSafe(body)) {
                Log::warn(QStringLiteral("[AuthService] Structure JSON trop profonde"));
                answer(Lookup{LookupKind::TooDeep, Json::object()});
                return;
            }
            // The watcher has to outlive this callback, so it is on the heap without a parent and
            // disposes of itself once finished. Being also the connection's context, it keeps the
            // slot on its own thread.
            auto *watcher = new QFutureWatcher<JsonDecoded>();
            QObject::connect(watcher, &QFutureWatcher<JsonDecoded>::finished, watcher, [watcher, answer] {
                // The deletion waits for the event loop, so reading the result on the next line is
                // still valid.
                watcher->deleteLater();
                const JsonDecoded decoded = watcher->result();
                if (!decoded.ok()) {
                    // The error's wording only chooses the log line; both branches lead to the
                    // same failed look-up.
                    if (decoded.error.toLower().contains(QStringLiteral("stack")) ||
                        decoded.error.toLower().contains(QStringLiteral("overflow")))
                        Log::error(QStringLiteral("[AuthService] Données trop complexes (stack overflow)"));
                    else
                        Log::error(QStringLiteral("[AuthService] Erreur getShop: ") + decoded.error);
                    answer(Lookup{});
                    return;
                }
                if (!decoded.value->is_object()) {
                    Log::error(QStringLiteral("[AuthService] Erreur getShop: la réponse n'est pas un objet"));
                    answer(Lookup{});
                    return;
                }
                Log::ok(QStringLiteral("[AuthService] JSON parsé avec succès"));
                answer(Lookup{LookupKind::Found, *decoded.value});
            });
            // Set after the connection above: a future that finishes at once could otherwise
            // signal before anyone listens, and the look-up would never answer.
            watcher->setFuture(decodeJsonInWorker(body));
        });
    });
}

} // namespace

// The values are read when a request is built, so a change applies to later requests and not to
// one already sent.
void AuthService::setTimeoutsMsForTesting(int getShopMs, int switcherMs)
{
    testGetShopTimeoutMs = getShopMs;
    testSwitcherTimeoutMs = switcherMs;
}

AuthService &AuthService::instance()
{
    // Created at the first call and never deleted, so the `this` held by callbacks still pending
    // stays valid until the process ends.
    static AuthService *service = new AuthService();
    return *service;
}

// Takes a null pointer and a JSON null too, so the result of a member look-up can be passed in
// unchecked. The comparison is exact: the text "null" gives nothing, while a text of spaces counts
// as a value.
std::optional<QString> AuthService::usable(const Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    std::optional<QString> text = RowValues::textForm(*value);
    if (!text || text->isEmpty() || *text == QStringLiteral("null"))
        return std::nullopt;
    return text;
}

bool AuthService::applyWrites(const PreferenceWrites &writes)
{
    for (const auto &[key, value] : writes) {
        // Stops at the first refusal without undoing the writes before it, so a false answer can
        // leave part of the list stored.
        if (!write(key, value))
            return false;
    }
    return true;
}

// Two roads follow the look-up. A record without a shop only gets the session stored and the
// creation flag raised; a record with one goes through clean-up, saving, repair and the switcher
// call. `done` receives one outcome on either road.
void AuthService::processLoginAfterAuth(const QString &token, QObject *context, std::function<void(Outcome)> done,
                                        const PreferenceWrites &sessionWrites)
{
    auto answer = guarded(context, std::move(done));
    // Comes before the look-up, so the device description is stored even when the sign-in then
    // fails.
    ensureDeviceInfoSaved();
    // The inner steps get no context on purpose of completeness: once begun, the writes and the
    // switcher call go through even if the screen that asked is closed, and only `done` is
    // withheld.
    lookUpShop(token, nullptr, [this, token, answer, sessionWrites](const Lookup &lookup) {
        // A look-up that did not answer a readable record (too deep
        // included) is a failure, not an account without a shop: nothing of
        // the session is written and the caller offers to try again.
        if (lookup.kind != LookupKind::Found) {
            Log::error(QStringLiteral("[AuthService] Impossible de charger les données de la boutique"));
            answer(Outcome::LookupFailed);
            return;
        }
        const Json &shop = lookup.shop;
        const Json *id = RowValues::member(shop, "id");
        const QString shopId = id && !id->is_null() ? RowValues::textForm(*id).value_or(QString()) : QString();
        // A missing id, a null one and "0" all mean an account without a shop. An id with an empty
        // or no text form is a different case: it counts as a shop, its record is saved, and the
        // switcher call is skipped further down.
        if (!id || id->is_null() || shopId == QStringLiteral("0")) {
            Log::info(QStringLiteral("[AuthService] Création de boutique nécessaire"));
            namespace Key = CurrentSession::Key;
            // The session writes go first, so a token among them is overwritten by the one passed
            // in. The && chain keeps a later write from being tried once one is refused; the
            // clean-up and the switcher call have no part in this branch.
            const bool written = applyWrites(sessionWrites)
                                 && loggedWrite(CurrentSession::setToken(token), Key::token)
                                 && write(QStringLiteral("createShop"), QStringLiteral("1"))
                                 && loggedWrite(CurrentSession::setOtpVerified(true), Key::otpVerified);
            if (!written) {
                Log::error(QStringLiteral("[AuthService] Erreur processLoginAfterAuth: préférences non enregistrées"));
                // LookupFailed also stands for a refused preference write, as Outcome has no
                // separate value for it. The caller offers the same retry in both cases.
                answer(Outcome::LookupFailed);
                return;
            }
            answer(Outcome::NoShop);
            return;
        }
        // Must run before saveShopDataToPreferences(), which overwrites the stored shop id. Done
        // afterwards, the clean-up would find the new id as the previous one, take it for the same
        // shop, and keep the old shop's queue.
        clearBusinessData(shopId, nullptr, [this, token, answer, sessionWrites, shop, shopId] {
            // The new session's writes come after the clean-up, whose flush
            // still sends the old shop's changes under the old session.
            if (!applyWrites(sessionWrites) || !saveShopDataToPreferences(shop, token)) {
                Log::error(QStringLiteral("[AuthService] Erreur processLoginAfterAuth: préférences non enregistrées"));
                answer(Outcome::LookupFailed);
                return;
            }
            // The result is not used: whatever could not be repaired shows in the log, and the
            // sign-in goes on.
            verifyCriticalPreferences(token);
            if (shopId.isEmpty()) {
                Log::ok(QStringLiteral("[AuthService] Process login terminé avec succès"));
                answer(Outcome::ShopFound);
                return;
            }
            // The server's answer does not alter the outcome. The shop is already stored on the
            // device, so a refusal or a timeout still ends in ShopFound, only later.
            callSwitcher(token, shopId, nullptr, [answer](bool) {
                Log::ok(QStringLiteral("[AuthService] Process login terminé avec succès"));
                answer(Outcome::ShopFound);
            });
        });
    });
}

void AuthService::getShop(const QString &token, QObject *context, std::function<void(std::optional<Json>)> done)
{
    // A value here may be the empty object of an answer nested too deeply, so callers have to
    // check for the members they need instead of taking any value for a shop.
    lookUpShop(token, context, [done = std::move(done)](const Lookup &lookup) {
        if (lookup.kind == LookupKind::Failed)
            done(std::nullopt);
        else
            done(lookup.shop);
    });
}

void AuthService::loadAllShopsData(const QString &token, QObject *context, std::function<void()> done)
{
    auto finish = guarded(context, std::move(done));
    // Finishes at once and without a request, which means that `done` can run before this method
    // returns.
    if (token.isEmpty()) {
        Log::warn(QStringLiteral("AuthService.loadAllShopsData: Token vide"));
        finish();
        return;
    }
    Log::write(QStringLiteral("📦 [AuthService] Chargement des boutiques depuis le serveur..."));
    ShopsStorage::loadFromServer(token, nullptr, [finish] {
        Log::ok(QStringLiteral("[AuthService] Boutiques chargées avec succès"));
        finish();
    });
}

bool AuthService::switcherAgreed(const ApiReply &reply)
{
    // Evaluated left to right: the body is parsed only when the status is 200 and it is not a
    // page.
    return reply.status == 200 && !OfflineWrite::isHtmlPage(reply)
           && !OfflineWrite::answerSaysFailed(OfflineWrite::parseAnswer(reply));
}

void AuthService::callSwitcher(const QString &token, const QString &shopId, QObject *context,
                               std::function<void(bool)> done)
{
    auto answer = guarded(context, std::move(done));
    const ApiRequest request = ApiRequest::form(QStringLiteral("switcher"))
                                   .field(QStringLiteral("token"), token)
                                   .field(QStringLiteral("shopid"), shopId)
                                   .timeout(testSwitcherTimeoutMs > 0 ? testSwitcherTimeoutMs : switcherTimeoutMs);
    ApiClient::instance().send(request, nullptr, [answer](const ApiReply &reply) {
        // False covers silence, a timeout and a refusal alike; they differ only in the log line.
        if (!reply.answered()) {
            const QString error =
                reply.timedOut ? QStringLiteral("La requête switcher a pris trop de temps") : reply.error;
            Log::warn(QStringLiteral("[AuthService] Exception switcher: ") + error);
            answer(false);
            return;
        }
        if (!switcherAgreed(reply)) {
            Log::warn(QStringLiteral("[AuthService] Erreur switcher: ") + QString::number(reply.status));
            answer(false);
            return;
        }
        Log::ok(QStringLiteral("[AuthService] Switcher appelé avec succès"));
        answer(true);
    });
}

void AuthService::clearBusinessData(const QString &newShopId, QObject *context, std::function<void()> done)
{
    const std::optional<QString> previous = CurrentSession::shopId();
    // With "12" stored and "12" coming, the queue is kept; with "7" stored and "12" coming, it is
    // flushed and the rest set aside. A missing or empty stored id never counts as the same shop,
    // even when the new id is empty too.
    const bool sameShop = previous && !previous->isEmpty() && *previous == newShopId;
    ShopChangeCleanup::clearAll(previous, true, context, std::move(done),
                                sameShop ? ShopChangeCleanup::QueuePolicy::Keep
                                         : ShopChangeCleanup::QueuePolicy::FlushThenSetAside);
}

// Writes in two groups, the identity first and the remaining preferences after it. False can
// therefore mean that the token and shop id are already the new ones while later values are still
// the old.
bool AuthService::saveShopDataToPreferences(const Json &shop, const QString &token)
{
    const QString shopId = textFormOr(shop, "id", QString());
    const QString typebise = textFormOr(shop, "typebise", QString());
    namespace Key = CurrentSession::Key;
    // Members the record lacks are written as empty text and not skipped. Otherwise the logo,
    // phone or address of the shop open before would stay on under the new shop's name.
    const bool written =
        loggedWrite(CurrentSession::setToken(token), Key::token)
        && loggedWrite(CurrentSession::setShopId(shopId), Key::shopId)
        && loggedWrite(CurrentSession::setShopLogo(textFormOr(shop, "logo", QString())), Key::shopLogo)
        && loggedWrite(CurrentSession::setShopName(textFormOr(shop, "nom", QString())), Key::shopName)
        && loggedWrite(CurrentSession::setShopPhone(textFormOr(shop, "telephone", QString())), Key::shopPhone)
        && loggedWrite(CurrentSession::setShopAddress(textFormOr(shop, "adresse", QString())), Key::shopAddress)
        && loggedWrite(CurrentSession::setBusinessType(typebise), Key::businessType);
    if (!written) {
        Log::error(QStringLiteral("[AuthService] Erreur saveShopDataToPreferences: préférence non enregistrée"));
        return false;
    }
    // Updated only once the code is stored, so a refused write above leaves the running business
    // type as it was.
    BusinessContext::updateFromCode(typebise);
    bool rest = write(QStringLiteral("tva"), textFormOr(shop, "tva", QStringLiteral("0")))
                && loggedWrite(CurrentSession::setMyShop(QStringLiteral("active")), Key::myShop)
                && loggedWrite(CurrentSession::setOtpVerified(true), Key::otpVerified);
    if (rest) {
        // Unlike the identity members, this one is left untouched when the server sends nothing
        // for it.
        const Json *tevostore = RowValues::member(shop, "tevostore");
        if (tevostore && !tevostore->is_null())
            rest = write(QStringLiteral("tevostore"), RowValues::textForm(*tevostore).value_or(QString()));
    }
    if (!rest) {
        Log::error(QStringLiteral("[AuthService] Erreur saveShopDataToPreferences: préférence non enregistrée"));
        return false;
    }
    // Settings and hours are stored under keys that contain the shop id, hence the test for an
    // empty one. Neither call returns a result, so what goes wrong in them does not turn the
    // answer into false.
    if (!shopId.isEmpty() && shop.contains("settings"))
        SettingsHelper::extractAndSaveSettingsFromShopData(shop, shopId);
    if (!shopId.isEmpty() && shop.contains("horaires"))
        SettingsHelper::extractAndSaveHorairesFromShopData(shop, shopId);
    Log::ok(QStringLiteral("[AuthService] Données boutique sauvegardées"));
    return true;
}

// Repairs first, then reads everything back and judges by what is really stored. A repair only
// fills a gap: a token already present is kept, even if it differs from the one passed in.
bool AuthService::verifyCriticalPreferences(const QString &token)
{
    Preferences &prefs = Preferences::instance();
    namespace Key = CurrentSession::Key;
    // Each repair puts its write before `&& ok`, so all the needed ones are tried even after one
    // has failed. With `ok` in front, the first refusal would skip the others.
    bool ok = true;
    if (CurrentSession::token(prefs).value_or(QString()).isEmpty())
        ok = loggedWrite(CurrentSession::setToken(token, prefs), Key::token) && ok;
    if (!CurrentSession::otpVerified(prefs).value_or(false))
        ok = loggedWrite(CurrentSession::setOtpVerified(true, prefs), Key::otpVerified) && ok;
    if (CurrentSession::myShop(prefs) != QStringLiteral("active"))
        ok = loggedWrite(CurrentSession::setMyShop(QStringLiteral("active"), prefs), Key::myShop) && ok;
    if (!ok) {
        Log::error(QStringLiteral("[AuthService] Erreur verifyCriticalPreferences: ") + prefs.errorString());
        return false;
    }
    // Each write above is on disk once set() returns: nothing to wait for.
    const bool hasToken = !CurrentSession::token(prefs).value_or(QString()).isEmpty();
    const bool verified = CurrentSession::otpVerified(prefs).value_or(false);
    const bool active = CurrentSession::myShop(prefs) == QStringLiteral("active");
    const bool hasShop = !CurrentSession::shopId(prefs).value_or(QString()).isEmpty();
    auto mark = [](bool good) { return good ? QStringLiteral("✅") : QStringLiteral("❌"); };
    Log::write(QStringLiteral("✅ [AuthService] Vérification %1:").arg(storeName));
    Log::write(QStringLiteral("   - token: ") + mark(hasToken));
    Log::write(QStringLiteral("   - otp_verified: ") + mark(verified));
    Log::write(QStringLiteral("   - myshop: ") + mark(active));
    Log::write(QStringLiteral("   - shopid: ") + mark(hasShop));
    // The shop id is logged above but left out of the result, as the sign-in also lets a record
    // with an empty id through.
    return hasToken && verified && active;
}

void AuthService::ensureDeviceInfoSaved()
{
    // An empty object counts as nothing stored, so the description is built again.
    const QString stored = CurrentSession::device().value_or(QString());
    if (!stored.isEmpty() && stored != QStringLiteral("{}"))
        return;
    // Builds the description from this machine and stores it.
    const Json device = getDeviceInfo();
    // The description comes back whether or not it was stored, so success is judged by reading the
    // preference again. This relies on getDeviceInfo() storing the very text that dumpText()
    // gives.
    if (CurrentSession::device().value_or(QString()) != JsonText::dumpText(device)) {
        Log::warn(QStringLiteral("[AuthService] Erreur ensureDeviceInfoSaved: ") + Preferences::instance().errorString());
        return;
    }
    Log::ok(QStringLiteral("[AuthService] Device info sauvegardé: ") + JsonText::dumpText(device));
}

// Writes value by value. One the answer lacks leaves the stored one alone, and only a refused
// write makes the method return false, with the earlier writes kept.
bool AuthService::saveUserDataToPreferences(const Json &userData, const QString &phone, const QString &token)
{
    const Json *nested = RowValues::member(userData, "data");
    // The members may sit under "data" or at the top level. `source` refers into `userData` and is
    // valid only as long as that is.
    const Json &source = nested && nested->is_object() ? *nested : userData;
    // Looks in the nested object first and falls back to the top level when the member is absent
    // or null there. With {"uid": "5", "data": {"uid": null}} it finds "5". The result may still
    // be a null pointer or a JSON null, which usable() accepts.
    auto field = [&](const char *key) -> const Json * {
        const Json *value = RowValues::member(source, key);
        if (value && !value->is_null())
            return value;
        return RowValues::member(userData, key);
    };
    Preferences &prefs = Preferences::instance();
    namespace Key = CurrentSession::Key;
    auto fail = [] {
        Log::error(QStringLiteral("[AuthService] Erreur saveUserDataToPreferences: préférence non enregistrée"));
        return false;
    };
    if (auto uid = usable(field("uid")); uid && !loggedWrite(CurrentSession::setUid(*uid), Key::uid))
        return fail();
    if (!phone.isEmpty() && phone != QStringLiteral("null")
        && !loggedWrite(CurrentSession::setUserTelephone(phone), Key::userTelephone))
        return fail();
    if (auto auteur = usable(field("auteur")); auteur && !write(QStringLiteral("user_id"), *auteur))
        return fail();
    // The presence of "prenom" decides, not its content. With "prenom": "" the stored name stays
    // and "nom" is not looked at.
    const Json *prenom = field("prenom");
    if (prenom) {
        if (auto name = usable(prenom);
            name && !loggedWrite(CurrentSession::setUserName(name->trimmed()), Key::userName))
            return fail();
    } else if (auto name = usable(field("nom"));
               name && !loggedWrite(CurrentSession::setUserName(name->trimmed()), Key::userName)) {
        return fail();
    }
    const Json *role = RowValues::member(source, "role");
    if (!role || role->is_null()) {
        role = RowValues::member(userData, "role");
        if (!role || role->is_null())
            role = RowValues::member(userData, "userRole");
    }
    // Written only when no role is stored yet, so an answer received later cannot replace the one
    // in use.
    if (auto roleText = usable(role); roleText && CurrentSession::role(prefs).value_or(QString()).isEmpty() &&
                                      !loggedWrite(CurrentSession::setRole(*roleText), Key::role))
        return fail();
    // An empty token leaves both the stored token and the verified mark as they are, so user data
    // can be saved without touching the session.
    if (!token.isEmpty()
        && !(loggedWrite(CurrentSession::setToken(token), Key::token)
             && loggedWrite(CurrentSession::setOtpVerified(true), Key::otpVerified)))
        return fail();
    if (auto email = usable(field("email")); email && !write(QStringLiteral("email"), *email))
        return fail();
    // The name "default.png" counts as no picture: an avatar stored earlier is not replaced by it.
    if (auto avatar = usable(field("avatar"));
        avatar && *avatar != QStringLiteral("default.png") && !write(QStringLiteral("avatar"), *avatar))
        return fail();
    // The rights arrive either as an object or as text; both end up as text under one key, and a
    // value of another type is ignored.
    if (const Json *droits = field("droits")) {
        if (droits->is_object()) {
            if (!loggedWrite(CurrentSession::setUserRights(JsonText::dumpText(*droits)), Key::userRights))
                return fail();
        } else if (droits->is_string()) {
            if (auto text = usable(droits);
                text && !loggedWrite(CurrentSession::setUserRights(*text), Key::userRights))
                return fail();
        }
    }
    // A missing agent is not a failure. The stored one is kept, and the branches below only differ
    // in what they log.
    if (auto agent = usable(field("agent"))) {
        if (!loggedWrite(CurrentSession::setAgent(*agent), Key::agent))
            return fail();
        Log::ok(QStringLiteral("[AuthService] Agent sauvegardé depuis jsonData: ") + *agent);
    } else if (auto kept = CurrentSession::agent(prefs); kept && !kept->isEmpty()) {
        Log::info(QStringLiteral("[AuthService] Agent préservé depuis %1: %2").arg(storeName, *kept));
    } else {
        Log::warn(QStringLiteral("[AuthService] Agent introuvable dans la réponse et dans les préférences"));
    }
    Log::ok(QStringLiteral("[AuthService] Données utilisateur sauvegardées"));
    return true;
}

QStringList SettingsHelper::shopPreferenceKeys(const QString &shopId)
{
    QStringList keys;
    // Every switch and form field the sign-in copies: one lost here (the Labo
    // menu, Barlo) would come back only when the settings screen loads, the
    // sidebar changing under the user.
    for (const FeatureSwitches::Switch &s : FeatureSwitches::switches())
        keys << FeatureSwitches::prefKey(s, shopId);
    for (const QString &name : FeatureSwitches::formFields())
        keys << FeatureSwitches::fieldPrefKey(name, shopId);
    // The prefix must stay the one extractAndSaveHorairesFromShopData() writes under, or this list
    // would miss the stored hours.
    keys << QStringLiteral("horaires_ouverture_") + shopId;
    return keys;
}

void SettingsHelper::extractAndSaveSettingsFromShopData(const Json &shop, const QString &shopId)
{
    if (shopId.isEmpty()) {
        Log::warn(QStringLiteral("EXTRACT SETTINGS: shopid vide"));
        return;
    }
    Log::received(QStringLiteral("EXTRACT SETTINGS: Extraction des paramètres depuis les données de la boutique..."));
    const Json *field = RowValues::member(shop, "settings");
    if (!field || field->is_null()) {
        Log::warn(QStringLiteral("EXTRACT SETTINGS: Pas de champ settings dans les données de la boutique"));
        return;
    }
    const QString text = RowValues::textForm(*field).value_or(QString());
    Log::received(QStringLiteral("EXTRACT SETTINGS: Settings trouvés (chaîne): ") + text);
    // Returns before any write, so an empty settings text leaves the shop's stored switches as
    // they were.
    if (text.isEmpty() || text == QStringLiteral("{}") || text == QStringLiteral("null")) {
        Log::warn(QStringLiteral("EXTRACT SETTINGS: Settings vides ou null"));
        return;
    }
    QString error;
    // The settings travel as JSON text inside the record, hence a parse of their own.
    const std::optional<Json> settings = JsonText::parse(text, &error);
    if (!settings || !settings->is_object()) {
        // Text such as "[1]" parses without an error but is no object, so the message is supplied
        // here.
        if (error.isEmpty())
            error = QStringLiteral("ce n'est pas un objet");
        Log::warn(QStringLiteral("EXTRACT SETTINGS: Erreur parsing settings: ") + error);
        Log::write(QStringLiteral("   Settings string: ") + text);
        return;
    }
    Log::ok(QStringLiteral("EXTRACT SETTINGS: Settings parsés avec succès: %1 settings").arg(settings->size()));
    // On means that the text form is exactly "1"; anything else, including a value without a text
    // form, is off. A JSON null takes `nullDefault` instead. Both callers test contains() first,
    // because [] on a constant object needs the key to exist.
    auto valueOf = [&](const std::string &key, const char *nullDefault) {
        const Json &value = (*settings)[key];
        const QString asText = value.is_null() ? QString::fromLatin1(nullDefault)
                                               : RowValues::textForm(value).value_or(QString());
        return asText == QStringLiteral("1");
    };
    // Every switch the record holds, the kitchen menu, Barlo and the calendar
    // included: one left for the settings screen's later load would make the
    // sidebar or a screen change under the user after its first paint.
    const QString businessType = textFormOr(shop, "typebise", QString());
    for (const FeatureSwitches::Switch &s : FeatureSwitches::switches()) {
        const std::string settingsKey = JsonText::toStd(s.serverKey);
        // A switch the record does not mention keeps its stored value; it is not reset to its
        // default.
        if (s.signInLabel.isEmpty() || !settings->contains(settingsKey))
            continue;
        // The default matters only for a key that is present with a null value. If the switch is
        // on by default for this business type, null becomes "1" and so true.
        const bool on = valueOf(settingsKey, FeatureSwitches::defaultOf(s, businessType) ? "1" : "0");
        // One refusal ends the whole extraction: the switches before it stay written, the form
        // fields are not reached, and no change is announced.
        if (!write(FeatureSwitches::prefKey(s, shopId), on)) {
            Log::error(QStringLiteral("EXTRACT SETTINGS: Erreur lors de l'extraction des paramètres: ") +
                       Preferences::instance().errorString());
            return;
        }
        Log::ok(QStringLiteral("EXTRACT SETTINGS: %1 = %2")
                    .arg(s.signInLabel, on ? QStringLiteral("true") : QStringLiteral("false")));
    }
    for (const QString &name : FeatureSwitches::formFields()) {
        const QString key = FeatureSwitches::fieldServerKey(name);
        if (!settings->contains(JsonText::toStd(key)))
            continue;
        // Form fields have no default per business type, so null simply means off.
        const bool on = valueOf(JsonText::toStd(key), "0");
        if (!write(FeatureSwitches::fieldPrefKey(name, shopId), on)) {
            Log::error(QStringLiteral("EXTRACT SETTINGS: Erreur lors de l'extraction des paramètres: ") +
                       Preferences::instance().errorString());
            return;
        }
        Log::ok(QStringLiteral("EXTRACT SETTINGS: %1 = %2").arg(key, on ? QStringLiteral("true") : QStringLiteral("false")));
    }
    Log::ok(QStringLiteral("EXTRACT SETTINGS: Tous les paramètres extraits et sauvegardés avec succès"));
    // Announced once and after the last write, so whoever reads the switches in response finds the
    // complete set.
    Commons::settingsChangeNotifier().bump();
}

void SettingsHelper::extractAndSaveHorairesFromShopData(const Json &shop, const QString &shopId)
{
    if (shopId.isEmpty()) {
        Log::warn(QStringLiteral("EXTRACT HORAIRES: shopid vide"));
        return;
    }
    Log::received(QStringLiteral("EXTRACT HORAIRES: Extraction des horaires depuis les données de la boutique..."));
    // Stays empty when the member is absent or null, so that one test below covers those cases
    // along with "{}" and "null". The stored hours are kept then.
    QString text;
    if (const Json *field = RowValues::member(shop, "horaires"); field && !field->is_null()) {
        text = RowValues::textForm(*field).value_or(QString());
        Log::received(QStringLiteral("EXTRACT HORAIRES: Horaires trouvés dans horaires (chaîne): ") + text);
    }
    if (text.isEmpty() || text == QStringLiteral("{}") || text == QStringLiteral("null")) {
        Log::warn(QStringLiteral("EXTRACT HORAIRES: Horaires vides ou non présents dans les données de la boutique"));
        return;
    }
    QString error;
    // Parsed only as a check, and any valid JSON passes. The text itself is stored as received,
    // not a rewritten form of the parsed value.
    if (!JsonText::parse(text, &error)) {
        Log::warn(QStringLiteral("EXTRACT HORAIRES: Erreur parsing horaires: ") + error);
        Log::write(QStringLiteral("   Horaires string: ") + text);
        return;
    }
    Log::ok(QStringLiteral("EXTRACT HORAIRES: Horaires parsés avec succès"));
    if (!write(QStringLiteral("horaires_ouverture_") + shopId, text)) {
        Log::error(QStringLiteral("EXTRACT HORAIRES: Erreur lors de l'extraction des horaires: ") +
                   Preferences::instance().errorString());
        return;
    }
    Log::ok(QStringLiteral("EXTRACT HORAIRES: Horaires sauvegardés dans ") + storeName);
}
