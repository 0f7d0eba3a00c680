/*
 * Holds the shop's feature switches and identity for the settings screens and keeps three copies
 * in step: the fields in sw, the preferences and the server. start() runs getShop(), which shows
 * what the preferences hold, asks the server for its copy, stores it, and fills in defaults for a
 * shop this device had no main switches for. updateSwitch() sends a flip down one of three routes,
 * which differ in when the preferences are written and whether a request is made. Preferences are
 * written before the settings notifier is bumped, because onSettingsChanged() reads them again.
 * Answers can arrive after the object is gone, so the callbacks hold it through a QPointer and
 * still call their done function.
 */
#include "settings/setting_state.h"

#include "common/change_notifiers.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "common/shop_logo_source.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/socket/socket_service.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QGuiApplication>
#include <memory>

namespace {

using FeatureSwitches::wire;

// Passed to message() as an int. SettingPlain shows the text without a mark in front, but in the
// same snack bar kind as an error.
enum SettingMessageKind { SettingSuccess, SettingError, SettingPlain };

const QString settingTimeoutText = QStringLiteral("La requête a pris trop de temps");
const QString settingServerRefusal = QStringLiteral("Erreur lors de la sauvegarde sur le serveur");

// The subject ends with a space so it can be joined to the on or off word: "TVA " and "activée"
// become "TVA activée avec succès !". The words differ by row because they agree in gender and
// number with the subject. resultLog is filled for the three stock rows alone, as updateStock() is
// the one route that logs it.
struct SettingOpTexts {
    QString key, name, subject, on, off, missingShop, exception, exceptionLog, resultLog;
};

// The list is a function-local static, so it is built at the first call and the pointers
// settingTextsFor() hands out stay valid for the life of the program. There is no row for the
// three productForm switches, which makes updateSwitch() ignore their keys.
const QList<SettingOpTexts> &settingOpTexts()
{
    const QString genericMissing = QStringLiteral("Impossible de mettre à jour: shopid manquant");
    const QString genericError = QStringLiteral("Erreur lors de la mise à jour");
    const QString ee = QStringLiteral("activée"), de = QStringLiteral("désactivée");
    const QString e = QStringLiteral("activé"), d = QStringLiteral("désactivé");
    static const QList<SettingOpTexts> all = {
        {"tva", "updateTva", "TVA ", ee, de, "Impossible de mettre à jour la TVA: shopid manquant",
         "Erreur lors de la mise à jour de la TVA", "Erreur mise à jour TVA: ", {}},
        {"credit", "updateCredit", "Crédit ", e, d, "Impossible de mettre à jour le crédit: shopid manquant",
         "Erreur lors de la mise à jour du crédit", "Erreur mise à jour Crédit: ", {}},
        {"depenses", "updateExpenses", "Dépenses ", "activées", "désactivées",
         "Impossible de mettre à jour les dépenses: shopid manquant", "Erreur lors de la mise à jour des dépenses",
         "Erreur mise à jour Dépenses: ", {}},
        {"caisse", "updateCaisse", "Caisse ", ee, de, "Impossible de mettre à jour la caisse: shopid manquant",
         "Erreur lors de la mise à jour de la caisse", "Erreur mise à jour Caisse: ", {}},
        {"vente_modifier", "updateVenteModifier", "Modification de vente ", ee, de, genericMissing, genericError,
         "Erreur mise à jour Vente Modifier: ", {}},
        {"vente_retour", "updateVenteRetour", "Retour de vente ", e, d, genericMissing, genericError,
         "Erreur mise à jour Vente Retour: ", {}},
        {"vente_annuler", "updateVenteAnnuler", "Annulation de vente ", ee, de, genericMissing, genericError,
         "Erreur mise à jour Vente Annuler: ", {}},
        {"conventions", "updateConventions", "Conventions ", "activées", "désactivées", genericMissing, genericError,
         "Erreur mise à jour Conventions: ", {}},
        {"labo_menu", "updateLaboMenu", "Menu Labo ", e, d, genericMissing, genericError,
         "Erreur mise à jour Menu Labo: ", {}},
        {"barlo", "updateBarlo", "Barlo ", e, d, genericMissing, genericError, "Erreur mise à jour Barlo: ", {}},
        {"calendar", "updateCalendar", "Calendrier ", e, d, genericMissing, genericError,
         "Erreur mise à jour Calendrier: ", {}},
        {"stock_add", "updateStockAdd", "Ajout de produits ", e, d, genericMissing, genericError,
         "Erreur mise à jour Stock Add: ", "Stock Add update result: "},
        {"stock_import", "updateStockImport", "Import de produits ", e, d, genericMissing, genericError,
         "Erreur mise à jour Stock Import: ", "Stock Import update result: "},
        {"stock_scan", "updateStockScan", "Scan code-barres ", e, d, genericMissing, genericError,
         "Erreur mise à jour Stock Scan: ", "Stock Scan update result: "},
        {"qrcode_marchand", "updateQrcodeMarchand", "QR code marchand ", e, d, genericMissing, genericError,
         "Erreur mise à jour QR code marchand: ", {}},
    };
    return all;
}

// Null means the key has no flip operation. updateSwitch() tests for it before choosing a route,
// which is why the routes and their callbacks use the pointer without testing it again.
const SettingOpTexts *settingTextsFor(const QString &key)
{
    for (const SettingOpTexts &t : settingOpTexts())
        if (t.key == key)
            return &t;
    return nullptr;
}

// These three switches are saved through the "updateShop" request with the shop's identity, not
// through the "settings" request the other server-saved switches use.
bool settingIsStockKey(const QString &key)
{
    return key == QLatin1String("stock_add") || key == QLatin1String("stock_import") || key == QLatin1String("stock_scan");
}

// A missing preference and an empty one both come back as an empty string, so callers need just
// one isEmpty() test.
QString settingPref(const Preferences &prefs, const char *key)
{
    return prefs.getString(QString::fromLatin1(key)).value_or(QString());
}

// Shortens a text for the log and says how much was cut. A body of 1200 characters with a limit of
// 1000 gives its first 1000 characters, then "... (200 caractères supplémentaires)". A body of
// exactly the limit is returned whole.
QString settingCut(const QString &body, int limit)
{
    if (body.size() <= limit)
        return body;
    return body.left(limit) + QStringLiteral("... (") + QString::number(body.size() - limit)
           + QStringLiteral(" caractères supplémentaires)");
}

QString settingBoolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// As returned by settingSessionForSave(), token and shop are not empty, while device may be.
struct SettingSession {
    QString token, shop, device;
};

// What a save needs from the preferences; nothing (and the reason logged)
// without a token or a shop.
std::optional<SettingSession> settingSessionForSave(const Preferences &prefs)
{
    SettingSession session{CurrentSession::token(prefs).value_or(QString()), CurrentSession::shopId(prefs).value_or(QString()),
                           extractDeviceId(CurrentSession::device(prefs))};
    if (session.token.isEmpty()) {
        Log::error(QStringLiteral("Token manquant"));
        return std::nullopt;
    }
    if (session.shop.isEmpty()) {
        Log::error(QStringLiteral("ShopID manquant"));
        return std::nullopt;
    }
    return session;
}

// The common envelope of the three "settings" requests.
ApiRequest settingsRequest(const QString &token, const QString &shopId, const QString &device, const Json &map)
{
    // The switches travel as JSON text in the single "data" field, next to the token and the shop
    // id. A device that is not known is left out of the form altogether and not sent as an empty
    // field.
    ApiRequest request = ApiRequest::multipart(QStringLiteral("settings"));
    request.field(QStringLiteral("token"), token);
    request.field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("data"), JsonText::dumpText(map));
    request.timeout(SettingState::requestTimeoutMs);
    return request;
}

// A save the service took: status 200 and an answer that reads and does
// not say it failed.
bool settingTaken(const ApiReply &reply)
{
    return OfflineWrite::defaultAccept(reply, OfflineWrite::parseAnswer(reply));
}

// A timeout gets a fixed sentence of its own; for other failures the text reported by the client
// is used.
QString settingReplyError(const ApiReply &reply)
{
    return reply.timedOut ? settingTimeoutText : reply.error;
}

// The dump of a save's map with its shopid and device in front (never the token).
QString settingDumpBefore(const Json &map, const QString &shopId, const QString &device)
{
    // Used for the log, not for the request. The map's entries are copied after the two fixed
    // ones, so a map with its own "shopid" or "device" would replace the value written here.
    Json before = Json::object();
    before["shopid"] = JsonText::toStd(shopId);
    before["device"] = JsonText::toStd(device);
    for (auto it = map.begin(); it != map.end(); ++it)
        before[it.key()] = it.value();
    return JsonText::dumpText(before);
}

} // namespace

// Finds the key's position in FeatureSwitches::switches() and returns the field at the same
// position in the array. The two lists must therefore have the same order and length: a switch
// added to one alone would make keys point at the wrong field or past the end. An unknown key
// gives null. Callers that dereference the result at once use keys taken from switches() or
// already accepted by updateSwitch().
bool *SettingState::Switches::byKey(const QString &k)
{
    bool *fields[] = {&tva, &credit, &expenses, &caisse, &qrcodeMarchand, &productFormUpc, &productFormQuantity,
                      &productFormImage, &stockAdd, &stockImport, &stockScan, &venteModifier, &venteRetour,
                      &venteAnnuler, &conventions, &laboMenu, &barlo, &calendar};
    const auto &all = FeatureSwitches::switches();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].serverKey == k)
            return fields[i];
    return nullptr;
}

// The cast lets the const reader share byKey(), and it does nothing but read through the pointer.
// An unknown key reads as off.
bool SettingState::Switches::valueOf(const QString &k) const
{
    bool *field = const_cast<Switches *>(this)->byKey(k);
    return field && *field;
}

// The two arguments have different roles: the screen is where messages appear and whose visibility
// decides whether redraws are announced, while the parent is the QObject owner. They may be the
// same widget.
SettingState::SettingState(QWidget *screen, QObject *parent)
    : QObject(parent), m_screen(screen)
{
}

SettingState::~SettingState() = default;

// The words "null" and "aucun" count as no name, so a placeholder saved as text does not hide a
// better name from another source.
bool SettingState::isValidName(const std::optional<QString> &name)
{
    return name && !name->isEmpty() && *name != QLatin1String("null") && *name != QLatin1String("aucun");
}

bool SettingState::shown() const { return StillShown::isShown(m_screen.data()); }

// Announces a change just while the screen is shown. The fields themselves have already changed by
// then, so whoever draws later from the state sees the current values.
void SettingState::redraw()
{
    if (shown())
        emit changed();
}

bool SettingState::isBusy(const QString &serverKey) const { return m_busy.contains(serverKey); }

// The key is removed before it may be added, so it is in the list at most once and a single
// setBusy(key, false) frees it.
void SettingState::setBusy(const QString &serverKey, bool busy)
{
    m_busy.removeAll(serverKey);
    if (busy)
        m_busy << serverKey;
}

// Dropped without trace when the screen is no longer shown, so an answer that comes late does not
// put its message over another page.
void SettingState::message(const QString &text, int kind)
{
    if (!shown())
        return;
    const SnackBar::Kind k = kind == SettingSuccess ? SnackBar::Kind::Success : SnackBar::Kind::Error;
    const QString shownText = kind == SettingSuccess ? QStringLiteral("✔ ") + text
                              : kind == SettingError ? QStringLiteral("✖ ") + text
                                                     : text;
    showSnackBar(m_screen.data(), shownText, k, 2000);
}

void SettingState::start()
{
    // The flag is set before anything else runs, so a second call neither loads the shop again nor
    // connects the signals twice, which would make each change be handled twice.
    if (m_started)
        return;
    m_started = true;
    Log::write(QStringLiteral("🔵 Setting - initState() appelé"));
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Coming back to the foreground writes a log line and loads nothing. The connection ends
        // with this object, its context.
        connect(app, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                Log::sync(QStringLiteral("Application revenue au premier plan - Les settings sont déjà chargés depuis getShop"));
        });
    }
    getShop();
    // The notifier is also bumped by this object's own saves, so onSettingsChanged() runs for them
    // as well and sets sw from the preferences. A value that is not yet stored when the bump goes
    // out would be overwritten there.
    connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this, &SettingState::onSettingsChanged);
    Log::info(QStringLiteral("Timer de synchronisation des settings désactivé (optimisation)"));
}

// ---------------------------------------------------------------- exchanges

void SettingState::saveSingleSettingToServer(const QString &key, bool value, std::function<void(bool)> done)
{
    Preferences &prefs = Preferences::instance();
    const std::optional<SettingSession> session = settingSessionForSave(prefs);
    // Without a token or a shop, done(false) runs before this function returns, so callers must
    // have their own state ready before they call it.
    if (!session) {
        done(false);
        return;
    }
    const QString &token = session->token, &shop = session->shop, &device = session->device;
    Log::sent(QStringLiteral("ShopID utilisé: ") + shop);
    Log::sent(QStringLiteral("Envoi du setting '") + key + QStringLiteral("' = ") + wire(value)
              + QStringLiteral(" vers ?v1&e=settings"));
    // The request carries a full map and not just the flipped switch. The key and its new value
    // are handed over as well, along with the shop and the business type.
    const Json map = FeatureSwitches::fullMap(prefs, shop, businessType.value_or(QString()), key, value);
    Log::sent(QStringLiteral("[_saveSingleSettingToServer] Data AVANT retrait:\n   ")
              + settingDumpBefore(map, shop, device) + QStringLiteral("\n   Nombre de settings: ")
              + QString::number(map.size() + 3));
    Log::sent(QStringLiteral("[_saveSingleSettingToServer] Data APRÈS retrait (à envoyer):\n   ")
              + JsonText::dumpText(map) + QStringLiteral("\n   Setting modifié: ") + key + QStringLiteral(" = ")
              + wire(value) + QStringLiteral("\n   Nombre de settings: ") + QString::number(map.size()));
    // The application is the context, not this object, so the answer is still handled when the
    // settings screen has been closed. That is why the lambda captures the key and done but not
    // `this`; the caller's done decides what to do if the state is gone.
    ApiClient::instance().send(settingsRequest(token, shop, device, map), QCoreApplication::instance(),
                               [key, done](const ApiReply &reply) {
        // No answer at all and a refused save both end in done(false). They are told apart in the
        // log alone, where the first carries the network error or the timeout text and the second
        // the status code.
        if (!reply.answered()) {
            Log::error(QStringLiteral("Erreur lors de la sauvegarde du setting \"") + key
                       + QStringLiteral("\" sur le serveur: ") + settingReplyError(reply));
            done(false);
            return;
        }
        const QString body = reply.text();
        Log::received(QStringLiteral("Réponse du serveur pour setting \"") + key + QStringLiteral("\":\n   Status Code: ")
                      + QString::number(reply.status) + QStringLiteral("\n   Body Length: ")
                      + QString::number(body.size()) + QStringLiteral("\n   Body: ") + settingCut(body, 1000));
        if (settingTaken(reply)) {
            Log::ok(QStringLiteral("Setting '") + key + QStringLiteral("' sauvegardé avec succès sur le serveur"));
            Log::sync(QStringLiteral("Les autres utilisateurs et appareils synchroniseront automatiquement ce changement"));
            done(true);
        } else {
            Log::error(QStringLiteral("Erreur sauvegarde setting '") + key + QStringLiteral("': ")
                       + QString::number(reply.status));
            done(false);
        }
    });
}

// Sends the whole set as the preferences hold it, so whatever is to be saved must be written there
// first, as initializeDefaultSettings() does. Like the single save, it calls done exactly once on
// each path, at once when the token or the shop is missing, and its answer does not depend on this
// object being alive.
void SettingState::saveSettingsToServer(std::function<void(bool)> done)
{
    Preferences &prefs = Preferences::instance();
    const std::optional<SettingSession> session = settingSessionForSave(prefs);
    if (!session) {
        done(false);
        return;
    }
    const QString &token = session->token, &shop = session->shop, &device = session->device;
    Log::sent(QStringLiteral("ShopID utilisé: ") + shop);
    const Json map = FeatureSwitches::serverMap(prefs, shop, businessType.value_or(QString()));
    Log::sent(QStringLiteral("[_saveSettingsToServer] Data AVANT retrait:\n   ") + settingDumpBefore(map, shop, device)
              + QStringLiteral("\n   Nombre de settings: ") + QString::number(map.size() + 3));
    Log::sent(QStringLiteral("[_saveSettingsToServer] Data APRÈS retrait (à envoyer):\n   ") + JsonText::dumpText(map)
              + QStringLiteral("\n   Nombre de settings: ") + QString::number(map.size()));
    ApiClient::instance().send(settingsRequest(token, shop, device, map), QCoreApplication::instance(),
                               [done](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::error(QStringLiteral("Erreur lors de la sauvegarde des réglages sur le serveur: ") + settingReplyError(reply));
            done(false);
        } else if (settingTaken(reply)) {
            Log::ok(QStringLiteral("Settings sauvegardés avec succès sur le serveur: ") + settingCut(reply.text(), 1000));
            Log::sync(QStringLiteral("Les autres utilisateurs et appareils synchroniseront automatiquement ces changements"));
            done(true);
        } else {
            Log::error(QStringLiteral("Erreur sauvegarde settings: ") + QString::number(reply.status) + QStringLiteral(" - ")
                       + settingCut(reply.text(), 1000));
            done(false);
        }
    });
}

namespace setting_state {

// The service's answer to the load, read; nothing (and why, in the log)
// when it did not come, came empty, refused or as HTML, or does not read.
std::optional<Json> loadAnswerOf(const ApiReply &reply)
{
    // Each failure gives nothing, which makes loadShopSettingsFromServer() skip
    // takeServedSettings(), so neither the switches nor the preferences are touched by a bad
    // answer.
    if (!reply.answered()) {
        Log::warn(QStringLiteral("Erreur lors du chargement des réglages depuis le serveur: ")
                  + settingReplyError(reply) + QStringLiteral("\n   Type d'erreur: ")
                  + (reply.timedOut ? QStringLiteral("TimeoutException") : QStringLiteral("ClientException")));
        if (reply.timedOut)
            Log::write(QStringLiteral("   ⏱️ Timeout: La requête a pris plus de 10 secondes"));
        else
            Log::write(QStringLiteral("   🌐 Erreur réseau: ") + reply.error);
        return std::nullopt;
    }
    const QString body = reply.text();
    const QString statusLines = QStringLiteral("   Status Code: ") + QString::number(reply.status)
        + QStringLiteral("\n   Body Length: ") + QString::number(body.size());
    Log::received(QStringLiteral("Réponse reçue du serveur:\n") + statusLines);
    if (reply.status != 200 || body.isEmpty()) {
        Log::warn(QStringLiteral("Réponse serveur vide ou erreur, conservation des settings locaux"));
        Log::received(QStringLiteral("Réponse du serveur:\n") + statusLines + QStringLiteral("\n   Body: ")
                      + (body.isEmpty() ? QStringLiteral("(vide)") : settingCut(body, 1000)));
        return std::nullopt;
    }
    // Checked before parsing so that an error page is logged as HTML and not as a JSON syntax
    // error. It is enough that the text starts with "<" after leading spaces, or that "<html>"
    // appears somewhere in it.
    if (body.trimmed().startsWith(QLatin1Char('<')) || body.contains(QLatin1String("<html>"))) {
        Log::warn(QStringLiteral("Le serveur a retourné du HTML, conservation des settings locaux"));
        Log::received(QStringLiteral("Réponse complète du serveur:\n") + statusLines
                      + QStringLiteral("\n   Body (premiers 500 caractères): ") + body.left(500)
                      + (body.size() > 500 ? QStringLiteral("\n   ... (") + QString::number(body.size() - 500)
                                 + QStringLiteral(" caractères supplémentaires)")
                                           : QString()));
        return std::nullopt;
    }
    QString parseError;
    // Parses the raw bytes of the reply; the decoded text above serves the checks and the log.
    std::optional<Json> answer = JsonText::parse(reply.body, &parseError);
    if (!answer) {
        Log::error(QStringLiteral("Erreur parsing JSON réglages: ") + parseError);
        Log::received(QStringLiteral("Réponse du serveur (raw):\n") + statusLines + QStringLiteral("\n   Body: ")
                      + settingCut(body, 1000));
        return std::nullopt;
    }
    Log::ok(QStringLiteral("JSON parsé avec succès:\n   Contenu: ") + settingCut(JsonText::dumpText(*answer), 500));
    return answer;
}

// The shop's settings: a JSON object sent as a string in shop.settings; an
// empty object when any step of it is missing or does not read.
Json servedSettingsOf(const Json &answer)
{
    // Unwraps two levels of JSON. The answer {"shop":{"settings":"{\"tva\":\"1\"}"}} gives the
    // object {"tva":"1"}. Each contains() test has to come before the matching [], since reading a
    // missing key of a const JSON value is not allowed. The empty object returned on failure has
    // no keys, so the later steps keep the current value of each switch and field.
    if (!answer.is_object() || !answer.contains("shop") || answer["shop"].is_null()) {
        Log::warn(QStringLiteral("Pas de champ shop dans la réponse"));
        return Json::object();
    }
    if (!answer["shop"].is_object() || !answer["shop"].contains("settings") || answer["shop"]["settings"].is_null()) {
        Log::warn(QStringLiteral("Pas de champ settings dans shop"));
        return Json::object();
    }
    const Json &value = answer["shop"]["settings"];
    Log::received(QStringLiteral("Settings reçus (chaîne): ") + JsonText::dumpText(value));
    // Settings sent as a real JSON object and not as a string are refused here, even if their
    // content would be usable.
    if (!value.is_string()) {
        Log::warn(QStringLiteral("Erreur parsing settings: les settings ne sont pas une chaîne JSON"));
        Log::write(QStringLiteral("   Settings string: ") + JsonText::dumpText(value));
        return Json::object();
    }
    const QString text = JsonText::toQString(value.get<std::string>());
    if (text.isEmpty() || text == QLatin1String("{}")) {
        Log::warn(QStringLiteral("Settings vides ou null"));
        return Json::object();
    }
    QString error;
    const std::optional<Json> decoded = JsonText::parse(text, &error);
    // Text that parses but is an array, a number or a plain string is refused too, because the
    // callers look values up by key.
    if (!decoded || !decoded->is_object()) {
        Log::warn(QStringLiteral("Erreur parsing settings: ")
                  + (decoded ? QStringLiteral("pas un objet JSON") : error));
        Log::write(QStringLiteral("   Settings string: ") + text);
        return Json::object();
    }
    Log::ok(QStringLiteral("Settings parsés avec succès: ") + JsonText::dumpText(*decoded));
    return *decoded;
}

// The preference keys the served settings give a value to (a switch's
// null does not count, a form field's does).
QSet<QString> servedKeysOf(const Json &data, const QString &shop)
{
    // getShop() adds this set to the keys stored beforehand, so that defaults do not replace what
    // the service has just given. A null form field counts as given because servedFields() turns
    // it into a definite off.
    QSet<QString> keys;
    for (const auto &s : FeatureSwitches::switches())
        if (data.contains(JsonText::toStd(s.serverKey)) && !data[JsonText::toStd(s.serverKey)].is_null())
            keys << FeatureSwitches::prefKey(s, shop);
    for (const QString &field : FeatureSwitches::formFields())
        if (data.contains(JsonText::toStd(FeatureSwitches::fieldServerKey(field))))
            keys << FeatureSwitches::fieldPrefKey(field, shop);
    return keys;
}

// Each switch as served: "1" is on, anything else off; an absent key keeps
// `current`, and so does a null one but for the cash register's, which is off.
QList<bool> servedSwitches(const Json &data, const QList<bool> &current)
{
    // `current` must hold one value per switch, in the order of switches(); the result has the
    // same length and order.
    const auto &all = FeatureSwitches::switches();
    QList<bool> next;
    for (int i = 0; i < all.size(); ++i) {
        const std::string k = JsonText::toStd(all[i].serverKey);
        const bool isCaisse = all[i].serverKey == QLatin1String("caisse");
        bool value = current[i];
        if (data.contains(k)) {
            const Json &v = data[k];
            if (v.is_null())
                value = isCaisse ? false : current[i];
            else
                value = (v.is_string() ? JsonText::toQString(v.get<std::string>()) : JsonText::dumpText(v))
                    == QLatin1String("1");
            if (isCaisse)
                Log::ok(QStringLiteral("[Setting] Clé \"caisse\" trouvée dans settingsData: ")
                        + (v.is_null() ? QStringLiteral("0") : JsonText::dumpText(v)) + QStringLiteral(" -> ")
                        + settingBoolText(value));
        } else if (isCaisse) {
            Log::warn(QStringLiteral("[Setting] Clé \"caisse\" ABSENTE des settingsData, conservation valeur locale: ")
                      + settingBoolText(current[i]));
        }
        next << value;
    }
    return next;
}

// The product form's fields, as stored and as served: only the string "1"
// turns one on; an absent key keeps the stored value.
struct ServedFields {
    // The two lists run in the order of formFields(). Keeping both lets takeServedSettings() see
    // whether a field changed without reading the preferences again.
    QList<bool> current, next;
};

ServedFields servedFields(const Preferences &prefs, const Json &data, const QString &shop)
{
    ServedFields fields;
    for (const QString &field : FeatureSwitches::formFields()) {
        // A field this device has not stored yet starts from its load default, so an absent key in
        // the answer leaves it at that default.
        const bool cur = prefs.getBool(FeatureSwitches::fieldPrefKey(field, shop))
                             .value_or(FeatureSwitches::fieldLoadDefault(field));
        const std::string k = JsonText::toStd(FeatureSwitches::fieldServerKey(field));
        bool value = cur;
        // Stricter than for the switches: the number 1, which would turn a switch on, turns a form
        // field off, and so does null.
        if (data.contains(k))
            value = !data[k].is_null() && data[k].is_string()
                && JsonText::toQString(data[k].get<std::string>()) == QLatin1String("1");
        fields.current << cur;
        fields.next << value;
    }
    return fields;
}

// The switches then the fields written to the shop's keys; false at the
// first one the preferences refuse, logged.
bool storeServed(Preferences &prefs, const QString &shop, const QList<bool> &switches, const QList<bool> &fields)
{
    // Both lists must follow the order of switches() and formFields(), since values are matched to
    // keys by index. The loop stops at the first refusal, and the keys written before it keep
    // their new values.
    const auto &all = FeatureSwitches::switches();
    for (int i = 0; i < all.size(); ++i) {
        if (!prefs.setBool(FeatureSwitches::prefKey(all[i], shop), switches[i])) {
            Log::error(QStringLiteral("Erreur parsing JSON réglages: ") + prefs.errorString());
            return false;
        }
    }
    const QStringList &names = FeatureSwitches::formFields();
    for (int i = 0; i < names.size(); ++i) {
        if (!prefs.setBool(FeatureSwitches::fieldPrefKey(names[i], shop), fields[i])) {
            Log::error(QStringLiteral("Erreur parsing JSON réglages: ") + prefs.errorString());
            return false;
        }
    }
    return true;
}

} // namespace setting_state

void SettingState::loadShopSettingsFromServer(std::function<void()> done)
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shop = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = extractDeviceId(CurrentSession::device(prefs));
    // The done function is called on each way out, as getShop() relies on it to finish. A missing
    // token ends the load silently, a missing shop id with a line in the log.
    if (token.isEmpty()) {
        done();
        return;
    }
    if (shop.isEmpty()) {
        Log::error(QStringLiteral("ShopID manquant pour charger les settings"));
        done();
        return;
    }
    Log::sent(QStringLiteral("Chargement des settings depuis ?v1&e=settings\n   ShopID: ") + shop
              + QStringLiteral("\n   Device: ") + device);
    const Json map = FeatureSwitches::loadMap(prefs, shop, businessType.value_or(QString()));
    Log::sent(QStringLiteral("[_loadShopSettingsFromServer] Data à envoyer:\n   ") + JsonText::dumpText(map));
    // The reply may come after the state is destroyed: the answer is then dropped but done still
    // runs. The shop id is captured with it, so the served values are stored under the shop the
    // request was made for and not one selected since.
    QPointer<SettingState> self(this);
    ApiClient::instance().send(settingsRequest(token, shop, device, map), QCoreApplication::instance(),
                               [self, shop, done](const ApiReply &reply) {
        if (self) {
            if (const std::optional<Json> answer = setting_state::loadAnswerOf(reply))
                self->takeServedSettings(setting_state::servedSettingsOf(*answer), shop);
        }
        done();
    });
}

// Compares the served settings with what is held, and writes and announces them when something
// differs. The form fields are compared with the stored values, the switches with those in sw, so
// a switch that is stored correctly but shown differently also counts as a change.
void SettingState::takeServedSettings(const Json &data, const QString &shop)
{
    Preferences &p = Preferences::instance();
    const QString type = businessType.value_or(QString());
    const auto &all = FeatureSwitches::switches();
    // Recorded before the early return below, because getShop() needs to know which keys were
    // served even when none of them changed anything.
    m_servedKeys = setting_state::servedKeysOf(data, shop);
    QList<bool> current;
    for (const auto &s : all)
        current << FeatureSwitches::readPerShop(p, s, shop, type);
    Log::write(QStringLiteral("🔍 [Setting] SettingsData reçu du serveur: ") + JsonText::dumpText(data));
    const QList<bool> next = setting_state::servedSwitches(data, current);
    const setting_state::ServedFields fields = setting_state::servedFields(p, data, shop);
    bool something = fields.current != fields.next;
    for (int i = 0; i < all.size() && !something; ++i)
        something = next[i] != sw.valueOf(all[i].serverKey);
    // With nothing new, the switches are read again from the preferences and the screen is
    // redrawn, but the notifier is not bumped, so other listeners are spared a useless reload.
    if (!something) {
        Log::info(QStringLiteral("Aucun changement détecté dans les settings"));
        applySettingsFromShopData(p, shop);
        redraw();
        return;
    }
    for (int i = 0; i < all.size(); ++i)
        *sw.byKey(all[i].serverKey) = next[i];
    Log::write(QStringLiteral("💾 [Setting] Sauvegarde des settings dans ") + p.filePath() + QStringLiteral(":"));
    // A refused write ends here without a bump, so listeners are not told to reload a set that is
    // partly written.
    if (!setting_state::storeServed(p, shop, next, fields.next))
        return;
    Log::ok(QStringLiteral("Settings chargés depuis le serveur et sauvegardés:\n   - Product Form Fields: 26 champs"));
    applySettingsFromShopData(p, shop);
    // Comes after the values are stored, since onSettingsChanged() answers the bump by reading the
    // preferences.
    Commons::settingsChangeNotifier().bump();
    redraw();
}

void SettingState::applySettingsFromShopData(const Preferences &prefs, const std::optional<QString> &shop)
{
    // Without a shop there are no keys to read, so the switches keep the values they have and are
    // not cleared.
    if (!shop || shop->isEmpty()) {
        Log::warn(QStringLiteral("ShopID vide, impossible d'appliquer les settings"));
        return;
    }
    Log::received(QStringLiteral("Application des settings depuis les données de la boutique (shopid: ") + *shop
                  + QStringLiteral(")"));
    const QString type = businessType.value_or(QString());
    QStringList lines;
    for (const auto &s : FeatureSwitches::switches()) {
        // The business type goes into the read along with the shop, so businessType must be up to
        // date before this function is called; getShop() and the options door both set it first.
        const bool v = FeatureSwitches::read(prefs, s, *shop, type);
        *sw.byKey(s.serverKey) = v;
        lines << QStringLiteral("   - ") + s.serverKey + QStringLiteral(": ") + settingBoolText(v);
    }
    Log::ok(QStringLiteral("Settings appliqués depuis les données de la boutique:\n") + lines.join(QLatin1Char('\n')));
}

// Writes a default for each switch and form field not in `keep`, then sends the stored set to the
// server. The preferences come first because the save builds its map from them. done runs whether
// or not the server takes the save, and the local defaults stay in place if it does not.
void SettingState::initializeDefaultSettings(const QString &shop, std::function<void()> done, const QSet<QString> &keep)
{
    Preferences &prefs = Preferences::instance();
    const bool salon = businessType.value_or(QString()) == QLatin1String("3");
    const auto &all = FeatureSwitches::switches();
    for (int i = 0; i < all.size(); ++i) {
        bool v = false;
        // The limits are positions in switches(), in the order used by Switches::byKey().
        // Positions 0 to 7, from tva to the productForm switches, take the value now in sw.
        // Positions 8 to 13, the stock and sale switches, start on. Positions 14 to 16,
        // conventions, laboMenu and barlo, start off. Position 17, calendar, is on for business
        // type "3" and off for others. A switch inserted in the middle shifts these ranges.
        if (i < 8)
            v = sw.valueOf(all[i].serverKey);
        else if (i < 14)
            v = true;
        else if (i < 17)
            v = false;
        else
            v = salon;
        // A switch this device already holds (from the sign-in or another
        // device) is kept: the save below would otherwise spread the
        // default to the server and every other device.
        const QString key = FeatureSwitches::prefKey(all[i], shop);
        if (keep.contains(key))
            continue;
        // At the first refusal the work stops and nothing is sent, so the server does not receive
        // a set that is only partly initialised here.
        if (!prefs.setBool(key, v)) {
            Log::error(QStringLiteral("Erreur lors de l'initialisation des settings par défaut: ") + prefs.errorString());
            done();
            return;
        }
    }
    for (const QString &field : FeatureSwitches::formFields()) {
        const QString key = FeatureSwitches::fieldPrefKey(field, shop);
        if (keep.contains(key))
            continue;
        if (!prefs.setBool(key, FeatureSwitches::fieldDefault(field))) {
            Log::error(QStringLiteral("Erreur lors de l'initialisation des settings par défaut: ") + prefs.errorString());
            done();
            return;
        }
    }
    Log::ok(QStringLiteral("Settings par défaut initialisés pour shopid: ") + shop);
    // The result changes the log line and nothing else; getShop() finishes the same way after a
    // failed save.
    saveSettingsToServer([done](bool ok) {
        if (ok)
            Log::ok(QStringLiteral("Settings par défaut sauvegardés sur le serveur"));
        else
            Log::warn(QStringLiteral("Erreur lors de la sauvegarde des settings par défaut sur le serveur"));
        done();
    });
}

// Passes the full set for the shop to the socket service. No key or value is added to the map, so
// the new value must already be in the preferences, which is why callers store it first. Without a
// shop nothing is sent.
void SettingState::emitSettingsSync()
{
    const Preferences &prefs = Preferences::instance();
    const QString shop = CurrentSession::shopId(prefs).value_or(QString());
    if (shop.isEmpty())
        return;
    SocketService::instance().emitSettingsSync(
        FeatureSwitches::fullMap(prefs, shop, businessType.value_or(QString())), shop);
}

// ---------------------------------------------------------------- the shop

void SettingState::findUserInBox(const QString &token)
{
    // Only the user's own record: matched by its uid or by its own sign-in
    // token, never a record the user created (auteur).
    auto users = Boxes::getUsers();
    // If the box cannot be read, the name and the avatar stay as the preferences gave them.
    if (!users.ok())
        return;
    const QString uid = currentUid.value_or(QString());
    QList<std::shared_ptr<AllUser>> found;
    for (const auto &u : users.value().values()) {
        if (!u)
            continue;
        // Each identifier is tested for being empty before it is compared; otherwise a session
        // without a token would match each record whose token is an empty string.
        if ((!token.isEmpty() && u->token && *u->token == token) || (!uid.isEmpty() && u->uid && *u->uid == uid))
            found << u;
    }
    // Done before the name checks, since those return early: a user whose name is already known
    // may still lack an avatar. An avatar found in the preferences is kept.
    if (!avatar || avatar->isEmpty()) {
        if (!found.isEmpty() && found.first()->avatar)
            avatar = found.first()->avatar;
    }
    if (isValidName(userName)) {
        Log::ok(QStringLiteral("Nom déjà chargé depuis ") + Preferences::instance().filePath() + QStringLiteral(": ")
                + *userName);
        return;
    }
    // The name is taken from the box just when there is a token, although a record may already
    // have matched by uid above.
    if (token.isEmpty()) {
        Log::warn(QStringLiteral("Token manquant pour rechercher dans la box"));
        return;
    }
    Log::write(QStringLiteral("🔍 Recherche du nom dans la box des users"));
    Log::write(QStringLiteral("🔍 Utilisateurs trouvés: ") + QString::number(found.size()));
    if (found.isEmpty()) {
        Log::warn(QStringLiteral("Aucun utilisateur trouvé dans la box"));
        return;
    }
    // With several matches, the first in the box's order supplies both the avatar and the name.
    const std::optional<QString> nom = found.first()->nom;
    Log::write(QStringLiteral("🔍 Nom trouvé dans la box: ") + nom.value_or(QStringLiteral("null")));
    if (isValidName(nom)) {
        userName = nom;
        Log::ok(QStringLiteral("Nom chargé depuis la box des users: ") + *nom);
    } else {
        Log::warn(QStringLiteral("Nom invalide dans la box: ") + nom.value_or(QStringLiteral("null")));
    }
}

// Works in two passes. The first fills the fields from the preferences and redraws at once, so the
// screen does not wait for the network. The second runs when the load ends, well or badly: it
// reads the preferences again, adds defaults if the shop had none of its main switches stored, and
// sets the user's name and rights. done is optional here and is called at the very end, even if
// the state has been destroyed in the meantime.
void SettingState::getShop(std::function<void()> done)
{
    Log::write(QStringLiteral("🚀 getShop() appelé - Début de la méthode"));
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> id = CurrentSession::shopId(prefs);
    // On the first call lastShopId is unset, so nothing is reset. If it is "12" and the session
    // now says "15", the switches return to their initial values so that those of shop 12 do not
    // show for shop 15. calendar alone is carried over, and isSuperAdmin stays false until it is
    // read again at the end.
    if (lastShopId && *lastShopId != id.value_or(QString())) {
        Log::sync(QStringLiteral("Changement de business détecté: ") + *lastShopId + QStringLiteral(" -> ")
                  + id.value_or(QString()));
        Log::sync(QStringLiteral("Réinitialisation des réglages..."));
        const bool calendar = sw.calendar;
        sw = Switches();
        sw.calendar = calendar;
        isSuperAdmin = false;
    }
    // Having no shop is remembered as an empty string, not as unset, so going from no shop to a
    // first one also counts as a change.
    lastShopId = id.value_or(QString());
    shopName = CurrentSession::shopName(prefs);
    shopPhone = CurrentSession::shopPhone(prefs);
    shopLogo = CurrentSession::shopLogo(prefs);
    shopAddress = CurrentSession::shopAddress(prefs);
    shopId = id;
    businessType = CurrentSession::businessType(prefs);
    avatar = prefs.getString(QStringLiteral("avatar"));
    const QString token = CurrentSession::token(prefs).value_or(QString());
    // Without a uid the token stands in for it, so findUserInBox() then compares the token with
    // the records' uid as well as with their token.
    currentUid = CurrentSession::uid(prefs).value_or(token);
    findUserInBox(token);
    redraw();

    const QString shop = shopId.value_or(QString());
    // Decided before the load, because takeServedSettings() writes the keys of all the switches
    // when it stores an answer, after which a new shop would look like a known one. One of the
    // three keys tva, credit or caisse is enough for the shop to count as known.
    const bool hasStored = !shop.isEmpty()
                           && (prefs.contains(FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Tva), shop))
                               || prefs.contains(FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Credit), shop))
                               || prefs.contains(FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Caisse), shop)));
    // A snapshot of the keys that hold a value, taken before the load for the same reason. With no
    // shop selected it is not used, since the callback then skips the defaults.
    QSet<QString> storedBefore;
    for (const auto &s : FeatureSwitches::switches())
        if (prefs.contains(FeatureSwitches::prefKey(s, shop)))
            storedBefore << FeatureSwitches::prefKey(s, shop);
    for (const QString &field : FeatureSwitches::formFields())
        if (prefs.contains(FeatureSwitches::fieldPrefKey(field, shop)))
            storedBefore << FeatureSwitches::fieldPrefKey(field, shop);
    Log::received(QStringLiteral("[getShop] Chargement des settings depuis le serveur avant application locale..."));
    // Keys left from an earlier load must not count for this one: if the request fails,
    // takeServedSettings() does not run and the set has to stay empty.
    m_servedKeys.clear();
    QPointer<SettingState> self(this);
    loadShopSettingsFromServer([self, hasStored, storedBefore, done] {
        if (!self) {
            if (done)
                done();
            return;
        }
        Preferences &p = Preferences::instance();
        // Runs after a failed load too, and then gives the switches their stored values. The
        // identity fields below are read again because the session may have changed while the
        // request was under way.
        self->applySettingsFromShopData(p, self->shopId);
        self->shopName = CurrentSession::shopName(p);
        self->shopPhone = CurrentSession::shopPhone(p);
        self->shopLogo = CurrentSession::shopLogo(p);
        self->shopAddress = CurrentSession::shopAddress(p);
        self->businessType = CurrentSession::businessType(p);
        // Kept as a function because it runs either at once or after the defaults have been saved.
        // It captures the QPointer and not the bare object, as that save brings a second wait
        // during which the screen may close.
        auto finish = [self, done] {
            if (self) {
                Preferences &pp = Preferences::instance();
                const auto name = CurrentSession::userName(pp);
                const auto nom = CurrentSession::userNom(pp);
                const auto prenom = CurrentSession::userPrenom(pp);
                // The full name wins, then the last name with the first name in front if there is
                // one, then the first name alone. A prenom "A" and a nom "B" give "A B". If none
                // is valid, the name found earlier, for example in the users box, stays.
                if (isValidName(name))
                    self->userName = name;
                else if (isValidName(nom))
                    self->userName = isValidName(prenom) ? *prenom + QLatin1Char(' ') + *nom : *nom;
                else if (isValidName(prenom))
                    self->userName = prenom;
                // The agent value is trimmed first, so " 1 " counts as "1"; a missing value gives
                // false.
                self->isSuperAdmin = CurrentSession::agent(pp).value_or(QString()).trimmed() == QLatin1String("1");
                self->redraw();
            }
            if (done)
                done();
        };
        const QString id = self->shopId.value_or(QString());
        // Defaults are for a shop with an id and none of its main switches stored before the load.
        // A known shop goes straight to the end.
        if (!hasStored && !id.isEmpty()) {
            Log::write(QStringLiteral("🆕 Nouveau business détecté ou settings manquants pour shopid: ") + id);
            Log::write(QStringLiteral("📝 Initialisation avec les settings actuels comme valeurs par défaut..."));
            // A switch held before (the sign-in, another device) or just
            // taken from the service's answer stays: after a change of shop,
            // the service's copy is what this device had forgotten of the
            // shop. Defaults fill the rest.
            self->initializeDefaultSettings(id, finish, storedBefore + self->m_servedKeys);
        } else {
            finish();
        }
    });
}

// Reads the session at each call and corrects isSuperAdmin if it differs, so the answer does not
// depend on when getShop() last ran. It does not announce the correction: a caller that needs the
// screen redrawn has to see to that.
bool SettingState::getIsSuperAdmin()
{
    const bool flag = CurrentSession::agent().value_or(QString()).trimmed()
                      == QLatin1String("1");
    if (flag != isSuperAdmin) {
        Log::sync(QStringLiteral("[_getIsSuperAdmin] Mise à jour _isSuperAdmin: ") + settingBoolText(isSuperAdmin)
                  + QStringLiteral(" -> ") + settingBoolText(flag));
        isSuperAdmin = flag;
    }
    return flag;
}

void SettingState::onSettingsChanged()
{
    // While the screen is hidden a bump is ignored, and sw keeps its earlier values.
    if (!shown())
        return;
    Log::sync(QStringLiteral("Settings changés détectés, réapplication depuis les données de la boutique..."));
    const Preferences &prefs = Preferences::instance();
    const auto id = CurrentSession::shopId(prefs);
    // With no shop selected, neither the switches nor the screen changes.
    if (id && !id->isEmpty()) {
        applySettingsFromShopData(prefs, id);
        redraw();
    }
}

// ---------------------------------------------------------------- switches

void SettingState::updateSwitch(const QString &key, bool value, std::function<void()> done)
{
    // An omitted callback is replaced by an empty one, so the three routes can call done() without
    // testing it.
    if (!done)
        done = [] {};
    const SettingOpTexts *texts = settingTextsFor(key);
    // While a save of the same switch is under way a second flip is dropped, so two answers cannot
    // compete over which value to restore. Different switches do not block one another. done still
    // runs, so a caller waiting on it is not left hanging.
    if (!texts || isBusy(key)) {
        done();
        return;
    }
    const QString shop = settingPref(Preferences::instance(), "shopid");
    if (shop.isEmpty()) {
        message(texts->missingShop, SettingPlain);
        done();
        return;
    }
    // The routes differ in what is trusted first. Stock switches are stored after the server
    // accepts them, qrcode_marchand is stored here without a request of its own, and the rest are
    // stored first and put back if the server refuses.
    if (settingIsStockKey(key))
        updateStock(key, value, shop, done);
    else if (key == QLatin1String("qrcode_marchand"))
        updateQr(value, shop, done);
    else
        updateServerSaved(key, value, shop, done);
}

void SettingState::updateServerSaved(const QString &key, bool value, const QString &shop, std::function<void()> done)
{
    // Shows and stores the new value at once, then asks the server, and undoes both steps on a
    // refusal. The switch stays busy from here until the answer.
    const SettingOpTexts *texts = settingTextsFor(key);
    const FeatureSwitches::Switch s = *FeatureSwitches::byServerKey(key);
    Log::sent(QStringLiteral("ShopID utilisé pour ") + texts->name + QStringLiteral(": ") + shop);
    setBusy(key, true);
    *sw.byKey(key) = value;
    redraw();
    Preferences &prefs = Preferences::instance();
    const QString prefName = FeatureSwitches::prefKey(s, shop);
    // Read before the write below replaces it, since it is what a refused save puts back. If tva
    // was on and is flipped off, previous is true, and a refusal writes true to the same key
    // again.
    const bool previous = FeatureSwitches::read(prefs, s, shop, businessType.value_or(QString()));
    // If the preferences refuse, no request is made, so the server does not get a value this
    // device could not keep. The switch on screen goes back to what is stored.
    if (!prefs.setBool(prefName, value)) {
        Log::write(texts->exceptionLog + prefs.errorString());
        *sw.byKey(key) = FeatureSwitches::read(prefs, s, shop, businessType.value_or(QString()));
        message(texts->exception, SettingError);
        setBusy(key, false);
        redraw();
        done();
        return;
    }
    QPointer<SettingState> self(this);
    // The preference name and the old value are captured, so the stored value can be put back
    // after this object is gone, and under the shop that was changed even if another has been
    // selected since.
    saveSingleSettingToServer(key, value, [self, key, value, prefName, previous, done](bool ok) {
        const SettingOpTexts *t = settingTextsFor(key);
        if (!ok) {
            Preferences::instance().setBool(prefName, previous);
            if (self && self->shown()) {
                *self->sw.byKey(key) = previous;
                self->message(settingServerRefusal, SettingError);
            }
        } else {
            // Sent whether or not the state still exists, because other screens read the same
            // stored switches. The preference already holds the new value from before the request.
            Commons::settingsChangeNotifier().bump();
            if (self) {
                // Comes after the server's agreement, so a value it refused is not passed on to
                // the socket service.
                self->emitSettingsSync();
                if (self->shown())
                    self->message(t->subject + (value ? t->on : t->off) + QStringLiteral(" avec succès !"), SettingSuccess);
            }
        }
        if (self) {
            // Reached after success and refusal alike; without it updateSwitch() would go on
            // ignoring this switch. The redraw shows the final value and the end of the busy state
            // together.
            self->setBusy(key, false);
            self->redraw();
        }
        done();
    });
}

void SettingState::updateStock(const QString &key, bool value, const QString &shop, std::function<void()> done)
{
    const SettingOpTexts *texts = settingTextsFor(key);
    // Taken from sw before it is changed. It is what the screen returns to on failure; the
    // preferences need no undoing on this route, as they are written after the server has
    // accepted.
    const bool previous = sw.valueOf(key);
    Preferences &prefs = Preferences::instance();
    Log::sent(QStringLiteral("ShopID utilisé pour ") + texts->name + QStringLiteral(": ") + shop);
    // The shop's identity comes from the preferences now, never from a copy
    // of the screen that may be stale: a request without the shop's name
    // would blank or revert it on the server.
    const std::optional<QString> name = CurrentSession::shopName(prefs);
    if (!name || name->trimmed().isEmpty()) {
        Log::error(texts->exceptionLog + QStringLiteral("nom de la boutique absent des préférences"));
        message(QStringLiteral("Impossible de mettre à jour: nom de la boutique introuvable sur cet appareil"),
                SettingError);
        done();
        return;
    }
    // Marked busy after the name check, so the early return above has nothing to clear.
    setBusy(key, true);
    *sw.byKey(key) = value;
    redraw();

    // All three stock flags go with each request, not just the changed one. Turning stock_scan on
    // sends the new value for stock_scan and the stored values for stock_add and stock_import, so
    // these two are sent as they stand.
    QList<std::pair<QString, QString>> flags;
    for (const QString &k : {QStringLiteral("stock_add"), QStringLiteral("stock_import"), QStringLiteral("stock_scan")}) {
        const auto s = *FeatureSwitches::byServerKey(k);
        const bool on = k == key ? value : FeatureSwitches::read(prefs, s, shop, QString());
        flags << std::make_pair(k, wire(on));
    }
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString device = extractDeviceId(CurrentSession::device(prefs));
    const QString phone = CurrentSession::shopPhone(prefs).value_or(QString()), address = CurrentSession::shopAddress(prefs).value_or(QString());
    const QString logo = CurrentSession::shopLogo(prefs).value_or(QString()), type = CurrentSession::businessType(prefs).value_or(QString());

    ApiRequest request = ApiRequest::multipart(QStringLiteral("updateShop"));
    request.field(QStringLiteral("shopid"), shop);
    request.field(QStringLiteral("nom"), *name);
    request.field(QStringLiteral("telephone"), phone);
    request.field(QStringLiteral("adresse"), address);
    request.field(QStringLiteral("montant"), QString());
    // A logo held as picture data has no name the service knows: left out,
    // the service keeps its logo.
    const bool logoIsData = ShopLogoSource::read(logo).kind == ShopLogoSource::Reading::Kind::Inline;
    if (!logoIsData)
        request.field(QStringLiteral("logo"), logo);
    request.field(QStringLiteral("auteur"), token);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("typebise"), type);
    for (const auto &f : flags)
        request.field(f.first, f.second);
    // The same facts are sent a second time as a row of JSON, under partly different names: nom
    // becomes boutique and telephone becomes tel. The logo follows the same rule in both places,
    // so the two forms agree.
    Json row = Json::object();
    if (!logoIsData)
        row["logo"] = JsonText::toStd(logo);
    row["boutique"] = JsonText::toStd(*name);
    row["tel"] = JsonText::toStd(phone);
    row["adresse"] = JsonText::toStd(address);
    row["auteur"] = JsonText::toStd(token);
    row["device"] = JsonText::toStd(device);
    row["typebise"] = JsonText::toStd(type);
    row["shopid"] = JsonText::toStd(shop);
    for (const auto &f : flags)
        row[JsonText::toStd(f.first)] = JsonText::toStd(f.second);
    // Takes both the request and the row, so it must run before the row is turned into text below;
    // what it puts in the row afterwards would not be sent.
    FeatureSwitches::mergeShopFlagsIntoUpdateShop(request, prefs, shop, row);
    // The row is wrapped in an array, so "data" is a list with a single shop in it.
    request.field(QStringLiteral("data"), JsonText::dumpText(Json::array({row})));
    request.timeout(requestTimeoutMs);

    QPointer<SettingState> self(this);
    ApiClient::instance().send(request, QCoreApplication::instance(),
                               [self, key, value, previous, shop, done](const ApiReply &reply) {
        const SettingOpTexts *t = settingTextsFor(key);
        // Puts back the switch on screen and shows the reason. It captures by reference, which
        // holds because it is called just within this reply and is not kept.
        const auto restore = [&](const QString &text) {
            if (self && self->shown()) {
                *self->sw.byKey(key) = previous;
                self->message(text, SettingError);
            }
        };
        if (!reply.answered()) {
            Log::write(t->exceptionLog + settingReplyError(reply));
            restore(t->exception);
        } else {
            Log::write(t->resultLog + settingCut(reply.text(), 1000));
            if (!settingTaken(reply)) {
                restore(settingServerRefusal);
            } else {
                Preferences &p = Preferences::instance();
                const auto s = *FeatureSwitches::byServerKey(key);
                // Two keys are written, the shop's own and the global one. If the first is refused
                // the second is not tried, and the screen goes back to the old value.
                if (!p.setBool(FeatureSwitches::prefKey(s, shop), value)
                    || !p.setBool(FeatureSwitches::globalKey(s), value)) {
                    Log::write(t->exceptionLog + p.errorString());
                    restore(t->exception);
                } else {
                    // Both keys are stored by now, so listeners that answer the bump by reading
                    // the preferences, and the map built for the socket service, have the new
                    // value.
                    Commons::settingsChangeNotifier().bump();
                    if (self) {
                        self->emitSettingsSync();
                        if (self->shown())
                            self->message(t->subject + (value ? t->on : t->off) + QStringLiteral(" avec succès !"),
                                          SettingSuccess);
                    }
                }
            }
        }
        if (self) {
            self->setBusy(key, false);
            self->redraw();
        }
        done();
    });
}

// Makes no request of its own: the value is stored, announced and passed to the socket service,
// all before the function returns. Busy is therefore set and cleared within the one call, and
// there is no later answer to guard against.
void SettingState::updateQr(bool value, const QString &shop, std::function<void()> done)
{
    const SettingOpTexts *texts = settingTextsFor(QStringLiteral("qrcode_marchand"));
    setBusy(texts->key, true);
    sw.qrcodeMarchand = value;
    redraw();
    Preferences &prefs = Preferences::instance();
    const QString prefName = FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::QrcodeMarchand), shop);
    // On a refused write the switch is read back from the preferences, and nothing is announced or
    // passed on. The error appears without a mark, and the success text without the "avec succès"
    // the other routes add.
    if (!prefs.setBool(prefName, value)) {
        Log::write(texts->exceptionLog + prefs.errorString());
        sw.qrcodeMarchand = FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, shop);
        message(texts->exception, SettingPlain);
    } else {
        Commons::settingsChangeNotifier().bump();
        emitSettingsSync();
        message(texts->subject + (value ? texts->on : texts->off), SettingSuccess);
    }
    // Shared by both outcomes, so the switch is freed and the screen redrawn after a failure too.
    setBusy(texts->key, false);
    redraw();
    done();
}
