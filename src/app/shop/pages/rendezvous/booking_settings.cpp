/*
 * Reads, checks and writes a shop's service categories and booking settings, with per-shop
 * preferences as the local copy and one multipart request as the way to the server. Category lists
 * pass through one reader that turns each field into text, so later code need not test JSON types.
 * Opening hours live in a table indexed by day, parsed from the stored text and written out in two
 * forms. A save writes the preferences first, then sends the document and judges the answer.
 * Categories waiting for such a save sit in a second list, which is merged into server lists and
 * removed once a save succeeds.
 */
#include "shop/pages/rendezvous/booking_settings.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/pages/rendezvous/rendezvous_rules.h"

#include <QPointer>
#include <QSet>

namespace {

// Two separate lists per shop: the full cached list, and under the second prefix only the
// categories that still wait for a settings save.
const char *const categoriesPrefix = "categories_service_";
const char *const createdPrefix = "categories_service_crees_";

// Strings come out without quotes, other JSON values as their dump: 3 gives "3" and true gives
// "true". Callers test for null first, since null would give the text "null".
QString bookingText(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get<std::string>());
    return JsonText::toQString(value.dump());
}

// A whole decimal number, or nothing.
std::optional<qint64> bookingWhole(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// An absent preference and an empty one look the same to the callers.
QString prefText(const QString &key)
{
    return Preferences::instance().getString(key).value_or(QString());
}

} // namespace

namespace ServiceCategories {

// Each missing or null field takes its default, so {"nom": "Soin", "capacite_simultane": 3,
// "duree": null} becomes "Soin", "", "3", "0" and "60". Other keys are dropped, and an element
// that is not an object yields the five defaults.
Json read(const Json &element)
{
    static const std::array<std::pair<const char *, const char *>, 5> fields = {{
        {"nom", ""}, {"description", ""}, {"capacite_simultane", "1"}, {"frais_reservation", "0"}, {"duree", "60"},
    }};
    Json record = Json::object();
    for (const auto &[key, fallback] : fields) {
        // `contains` has to come before the subscript, because reading an absent key of a const
        // object is not allowed.
        if (element.is_object() && element.contains(key) && !element[key].is_null())
            record[key] = JsonText::toStd(bookingText(element[key]));
        else
            record[key] = fallback;
    }
    return record;
}

Json readList(const Json &value)
{
    Json list = Json::array();
    if (value.is_array()) {
        for (const Json &element : value)
            list.push_back(read(element));
    } else if (value.is_object()) {
        list.push_back(read(value));
    }
    return list;
}

// `error` is set only when text is there but cannot be used. A missing shop id or an empty
// preference is the normal "nothing cached yet" case and leaves it untouched, so callers can log
// whenever it is filled.
Json cached(const QString &shopId, QString *error)
{
    const QString text = prefText(RendezVousRules::shopKey(categoriesPrefix, shopId));
    if (shopId.isEmpty() || text.isEmpty())
        return Json::array();
    QString why;
    const std::optional<Json> parsed = JsonText::parse(text, &why);
    if (!parsed || !parsed->is_array()) {
        if (error)
            *error = parsed ? QStringLiteral("la liste enregistrée n'est pas un tableau") : why;
        return Json::array();
    }
    return readList(*parsed);
}

// False means either that there was no shop to store for or that the preference write failed.
bool store(const QString &shopId, const Json &list)
{
    if (shopId.isEmpty())
        return false;
    return Preferences::instance().setString(RendezVousRules::shopKey(categoriesPrefix, shopId), JsonText::dumpText(list));
}

// Integer division and remainder split the value: 135 gives 2 and 15, hence "2 h 15 min". A zero
// remainder drops the minutes.
QString formatDuree(int minutes)
{
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const int h = minutes / 60;
    const int r = minutes % 60;
    if (r == 0)
        return QStringLiteral("%1 h").arg(h);
    return QStringLiteral("%1 h %2 min").arg(h).arg(r);
}

// Both 90 and " 90 " give 90. A value such as 90.0 is dumped as "90.0", which is not a whole
// number, and so gives 60.
int dureeOf(const Json &record)
{
    if (!record.is_object() || !record.contains("duree") || record["duree"].is_null())
        return 60;
    const std::optional<qint64> value = bookingWhole(bookingText(record["duree"]).trimmed());
    return value ? int(*value) : 60;
}

// The checks run in order (name, capacity, fee, duration) and stop at the first refusal, leaving
// `record` empty and `error` filled. Callers test `record` to tell the two results apart.
Built build(const QString &name, const QString &description, const QString &capacity, const QString &fee,
            const std::optional<QString> &duration)
{
    Built built;
    const QString nom = name.trimmed();
    if (nom.isEmpty()) {
        built.error = QStringLiteral("Le nom de la catégorie est requis");
        return built;
    }
    // Text that is no whole number counts as 1 and is accepted; only a number below 1 is refused.
    // So "abc" passes as 1 while "0" is an error. The duration below follows the same pattern with
    // 60.
    const qint64 capacite = bookingWhole(capacity.trimmed()).value_or(1);
    if (capacite < 1) {
        built.error = QStringLiteral("La capacité simultanée doit être au minimum 1");
        return built;
    }
    const double frais = Money::readWritten(fee).value_or(0);
    if (frais < 0) {
        built.error = QStringLiteral("Les frais de réservation ne peuvent pas être négatifs");
        return built;
    }
    qint64 duree = 60;
    if (duration) {
        duree = bookingWhole(duration->trimmed()).value_or(60);
        if (duree < 1) {
            built.error = QStringLiteral("La durée doit être d'au moins 1 minute");
            return built;
        }
    }
    // Numbers are stored as text, as `read` produces them, and the fee takes two decimals: 12.5
    // becomes "12.50".
    Json record = Json::object();
    record["nom"] = JsonText::toStd(nom);
    record["description"] = JsonText::toStd(description.trimmed());
    record["capacite_simultane"] = JsonText::toStd(QString::number(capacite));
    record["frais_reservation"] = JsonText::toStd(QString::number(frais, 'f', 2));
    if (duration)
        record["duree"] = JsonText::toStd(QString::number(duree));
    built.record = record;
    return built;
}

// The matches are copies in the order of the list. A value that is not an array gives no matches.
QList<Json> filter(const Json &list, const QString &search)
{
    QList<Json> out;
    if (!list.is_array())
        return out;
    const QString query = search.toLower();
    for (const Json &record : list) {
        if (query.isEmpty()) {
            out << record;
            continue;
        }
        const QString nom = JsonText::textOf(record, "nom").toLower();
        const QString description = JsonText::textOf(record, "description").toLower();
        if (nom.contains(query) || description.contains(query))
            out << record;
    }
    return out;
}

// Appends without looking for duplicates; `withCreated` skips repeated names when it merges.
// Stored text that is unreadable or not an array is replaced by a new list holding just this
// record.
void rememberCreated(const QString &shopId, const Json &record)
{
    if (shopId.isEmpty())
        return;
    const QString key = RendezVousRules::shopKey(createdPrefix, shopId);
    Json list = JsonText::parse(prefText(key)).value_or(Json::array());
    if (!list.is_array())
        list = Json::array();
    list.push_back(record);
    Preferences::instance().setString(key, JsonText::dumpText(list));
}

void forgetCreated(const QString &shopId)
{
    if (!shopId.isEmpty())
        Preferences::instance().remove(RendezVousRules::shopKey(createdPrefix, shopId));
}

// Server records come first and win over a created one of the same name. With "Coupe" from the
// server and "Coupe", "Soin", "Soin" waiting, the result is "Coupe", "Soin". Names are compared
// exactly, including case, and nothing is written to the preferences here.
Json withCreated(const QString &shopId, Json serverList)
{
    if (!serverList.is_array())
        serverList = Json::array();
    const std::optional<Json> created = JsonText::parse(prefText(RendezVousRules::shopKey(createdPrefix, shopId)));
    if (!created || !created->is_array())
        return serverList;
    QSet<QString> names;
    for (const Json &record : serverList)
        names.insert(JsonText::textOf(record, "nom"));
    for (const Json &record : *created) {
        const QString nom = JsonText::textOf(record, "nom");
        if (!nom.isEmpty() && !names.contains(nom)) {
            // Going through `read` fills in the `duree` that a record built without a duration
            // lacks, so the merged list has one shape.
            serverList.push_back(read(record));
            names.insert(nom);
        }
    }
    return serverList;
}

} // namespace ServiceCategories

namespace BookingSettings {

// The position of a key is the index of its day in every HoursTable, and `dayLabel` keeps its
// labels in the same order. Reordering one without the others would attach hours or labels to the
// wrong day.
const std::array<const char *, dayCount> dayKeys = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi",
                                                     "dimanche"};

// An unknown key is returned as it is, so the caller still has something to show.
QString dayLabel(const QString &key)
{
    static const std::array<const char *, dayCount> labels = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi",
                                                              "Samedi", "Dimanche"};
    for (int i = 0; i < dayCount; ++i)
        if (key == QLatin1String(dayKeys[size_t(i)]))
            return QString::fromLatin1(labels[size_t(i)]);
    return key;
}

// A day with only one time, or with an empty one, does not count as defined.
bool DayHours::defined() const
{
    return ouverture && !ouverture->isEmpty() && fermeture && !fermeture->isEmpty();
}

// A day missing from the object keeps what the table already held, so the caller decides the
// defaults by what it passes in. A day that is present replaces both times, and a member it lacks
// becomes unset.
bool parseHours(const QString &text, HoursTable &table, QString *error)
{
    QString why;
    const std::optional<Json> parsed = JsonText::parse(text, &why);
    if (!parsed || !parsed->is_object()) {
        if (error)
            *error = parsed ? QStringLiteral("les horaires ne sont pas un objet JSON") : why;
        return false;
    }
    for (int i = 0; i < dayCount; ++i) {
        const char *key = dayKeys[size_t(i)];
        if (!parsed->contains(key))
            continue;
        const Json &day = (*parsed)[key];
        if (!day.is_object()) {
            if (error)
                *error = QStringLiteral("le jour %1 n'est pas un objet").arg(QString::fromLatin1(key));
            return false;
        }
        // Null and absent both mean unset, while an empty string stays an empty string;
        // `storedHours` relies on that difference to write them back unchanged.
        auto timeOf = [&day](const char *member) -> std::optional<QString> {
            if (!day.contains(member) || day[member].is_null())
                return std::nullopt;
            return bookingText(day[member]);
        };
        table[size_t(i)].ouverture = timeOf("ouverture");
        table[size_t(i)].fermeture = timeOf("fermeture");
    }
    return true;
}

bool anyDefined(const HoursTable &table)
{
    for (const DayHours &day : table)
        if (day.defined())
            return true;
    return false;
}

namespace {

// All seven days are written, set or not. For a day with an opening time "09:00" and no closing
// time, the stored form has null for `fermeture` and the sent form has "".
Json hoursJson(const HoursTable &table, bool sent)
{
    Json hours = Json::object();
    for (int i = 0; i < dayCount; ++i) {
        const DayHours &day = table[size_t(i)];
        auto value = [sent](const std::optional<QString> &time) -> Json {
            if (time)
                return JsonText::toStd(*time);
            return sent ? Json("") : Json();
        };
        hours[dayKeys[size_t(i)]] = Json{{"ouverture", value(day.ouverture)}, {"fermeture", value(day.fermeture)}};
    }
    return hours;
}

} // namespace

Json storedHours(const HoursTable &table)
{
    return hoursJson(table, false);
}

Json sentHours(const HoursTable &table)
{
    return hoursJson(table, true);
}

// Scans whatever members the object has, not just the known day keys, and skips one that is not an
// object where `parseHours` would give up. Missing or empty text is false without a reason, since
// nothing has been stored yet.
bool storedHoursHaveDay(const std::optional<QString> &text, QString *error)
{
    if (!text || text->isEmpty())
        return false;
    QString why;
    const std::optional<Json> parsed = JsonText::parse(*text, &why);
    if (!parsed || !parsed->is_object()) {
        if (error)
            *error = parsed ? QStringLiteral("les horaires ne sont pas un objet JSON") : why;
        return false;
    }
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        const Json &day = it.value();
        if (!day.is_object())
            continue;
        const QString ouverture = day.contains("ouverture") && !day["ouverture"].is_null() ? bookingText(day["ouverture"]) : QString();
        const QString fermeture = day.contains("fermeture") && !day["fermeture"].is_null() ? bookingText(day["fermeture"]) : QString();
        if (!ouverture.isEmpty() && !fermeture.isEmpty())
            return true;
    }
    return false;
}

// The switches travel as 1 or 0 rather than as booleans, and the category list is an array even
// when the caller has none.
Json document(const HoursTable &table, const Switches &switches, const Json &categories)
{
    Json doc = Json::object();
    doc["horaires"] = sentHours(table);
    doc["parametres"] = Json{{"calendrier_enabled", switches.calendrier ? 1 : 0},
                             {"selection_equipe_enabled", switches.equipe ? 1 : 0},
                             {"service_enabled", switches.service ? 1 : 0}};
    doc["categories_service"] = categories.is_array() ? categories : Json::array();
    return doc;
}

// `hoursFlag` affects the success message alone. A `success` of 1 or "true" is not a boolean and
// ends as Refused, like an unreadable body.
SaveOutcome readAnswer(const QByteArray &body, bool hoursFlag)
{
    SaveOutcome outcome;
    QString why;
    const std::optional<Json> parsed = JsonText::parse(RendezVousRules::cleanWarnings(body), &why);
    if (!parsed || !parsed->is_object() || !parsed->contains("success") || !(*parsed)["success"].is_boolean()) {
        // When parsing failed, `why` already holds the parser's reason and must not be
        // overwritten.
        if (parsed)
            why = QStringLiteral("réponse sans \"success\" booléen");
        Log::warn(QStringLiteral("Erreur parsing réponse: ") + why);
        // An answer that says nothing readable is no confirmation.
        outcome.kind = SaveOutcome::Kind::Refused;
        outcome.message = QStringLiteral("Erreur serveur: Échec de la sauvegarde");
        return outcome;
    }
    if ((*parsed)["success"].get<bool>()) {
        outcome.kind = SaveOutcome::Kind::Success;
        outcome.message = hoursFlag ? QStringLiteral("Horaires et paramètres sauvegardés avec succès")
                                    : QStringLiteral("Paramètres sauvegardés avec succès");
        return outcome;
    }
    const QString message = JsonText::textOf(*parsed, "message");
    outcome.kind = SaveOutcome::Kind::Refused;
    outcome.message = QStringLiteral("Erreur serveur: ")
                      + (message.isEmpty() ? QStringLiteral("Échec de la sauvegarde") : message);
    return outcome;
}

// The flags limit what is written to the preferences; the document sent carries hours, switches
// and categories whatever they say. The caller must therefore pass complete current values even
// for a part it did not change. `done` may be empty.
void save(const HoursTable &table, const Switches &switches, const Json &categories, bool hoursFlag,
          bool settingsFlag, QObject *context, std::function<void(const SaveOutcome &)> done)
{
    Preferences &prefs = Preferences::instance();
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString token = CurrentSession::token(prefs).value_or(QString());
    // Without a shop or a token nothing is stored or sent, and `done` runs before this call
    // returns, unlike in the other outcomes.
    if (shopId.isEmpty() || token.isEmpty()) {
        SaveOutcome outcome;
        outcome.kind = SaveOutcome::Kind::Missing;
        outcome.message = QStringLiteral("Impossible de sauvegarder : informations manquantes");
        if (done)
            done(outcome);
        return;
    }
    using RendezVousRules::shopKey;
    // The local copy is written before the request goes out and is not rolled back, so the
    // settings stay on the device when the server refuses or cannot be reached.
    if (settingsFlag) {
        prefs.setBool(shopKey("calendrier_enabled_", shopId), switches.calendrier);
        prefs.setBool(shopKey("selection_equipe_enabled_", shopId), switches.equipe);
        prefs.setBool(shopKey("service_enabled_", shopId), switches.service);
    }
    if (hoursFlag)
        prefs.setString(shopKey("horaires_ouverture_", shopId), JsonText::dumpText(storedHours(table)));
    ServiceCategories::store(shopId, categories);

    const Json doc = document(table, switches, categories);
    ApiRequest request = ApiRequest::multipart(QStringLiteral("rendezvous"));
    request.version = QStringLiteral("v2");
    request.field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("action"), QStringLiteral("create"));
    const QString deviceId = extractDeviceId(CurrentSession::device(prefs));
    if (!deviceId.isEmpty())
        request.field(QStringLiteral("device"), deviceId);
    request.field(QStringLiteral("rdv"), JsonText::dumpText(doc));
    Log::sent(QStringLiteral("[Horaires] Envoi des paramètres de réservation (boutique %1)").arg(shopId));

    // A null guard alone cannot tell "no context was given" from "the context was destroyed". The
    // flag keeps the two apart, so that callers without a context still get their answer.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    ApiClient::instance().send(request, &ApiClient::instance(),
                               [done, guard, hasContext, hoursFlag, shopId](const ApiReply &reply) {
        SaveOutcome outcome;
        if (!reply.answered()) {
            Log::error(QStringLiteral("Erreur lors de la sauvegarde rdv: ") + reply.error);
            outcome.kind = SaveOutcome::Kind::Failed;
            outcome.message = QStringLiteral("Erreur lors de la sauvegarde: ") + reply.error;
        } else if (reply.status != 200) {
            outcome.kind = SaveOutcome::Kind::BadStatus;
            outcome.message = QStringLiteral("Erreur lors de la sauvegarde sur le serveur");
        } else {
            outcome = readAnswer(reply.body, hoursFlag);
            // Only a confirmed save releases the waiting categories; after any other outcome they
            // must stay to be merged again. The captured shop id names the shop that was saved,
            // even if the session has changed since, and this runs whether or not the context
            // still exists.
            if (outcome.kind == SaveOutcome::Kind::Success)
                ServiceCategories::forgetCreated(shopId);
        }
        if (done && (!hasContext || guard))
            done(outcome);
    });
}

} // namespace BookingSettings
