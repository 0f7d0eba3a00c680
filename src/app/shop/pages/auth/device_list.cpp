/*
 * Turns the devices answer and the cached records into card entries, then joins the entries that
 * stand for one physical device. parseAnswer yields raw items, entriesFromItems makes entries of
 * them and gives them their fingerprint, mergeSameDevices groups by that fingerprint, and
 * sortDevices orders a list in place. Conversion has to come before merging, because an entry no
 * longer holds the device description from which the fingerprint is computed. No state is kept
 * between calls; saveDevice alone touches storage, the devices box.
 */
#include "shop/pages/auth/device_list.h"

#include "core/dates/dates.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/sync/row_values.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace DeviceList {

namespace {

// The first key that is present and not null decides, even if its text is blank: {"id": "", "uid":
// "7"} gives an empty text, not "7".
QString deviceIdText(const Json &map)
{
    return firstText(map, {"id", "uid", "device_id"}).trimmed();
}

QString trimmedText(const Json &map, const char *key)
{
    return textOf(RowValues::member(map, key)).trimmed();
}

// The seconds kept where the text has them: two devices added within one
// minute still keep the earlier.
std::optional<QDateTime> deviceAddedDate(const QString &text)
{
    // ISO is tried first for its seconds; the general reader takes the texts that are in another
    // form.
    if (auto when = Dates::readIso(text))
        return when;
    return Dates::read(text);
}

// The whole text must be one base-10 number in the 64-bit range: " 42 " gives 42, while "42a", an
// empty text or an overflow gives nothing.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

// The result points into `map`, so it is valid while that object lives and is left unchanged. A
// value that is not an object has no keys and gives nullptr.
const Json *firstPresent(const Json &map, std::initializer_list<const char *> keys)
{
    if (!map.is_object())
        return nullptr;
    // The order of the keys is their priority. An empty string counts as present and stops the
    // search.
    for (const char *key : keys) {
        const auto it = map.find(key);
        if (it != map.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

QString textOf(const Json *value)
{
    if (!value || value->is_null())
        return QString();
    return RowValues::textForm(*value).value_or(QString());
}

QString firstText(const Json &map, std::initializer_list<const char *> keys)
{
    return textOf(firstPresent(map, keys));
}

// Makes texts comparable that differ in case or spacing: "  BrandX   M5 " becomes "brandx m5". The
// expression is static, so it is built once.
QString normalizeKey(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.trimmed().toLower().replace(spaces, QStringLiteral(" "));
}

// The description arrives either as an object or as the JSON text of one. A text that decodes to
// an array or a number is refused like any other value, so callers can look up keys in the result.
std::optional<Json> parseDeviceInfoMap(const Json &value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        const QString text = JsonText::toQString(value.get<std::string>());
        if (text.isEmpty())
            return std::nullopt;
        std::optional<Json> decoded = JsonText::parse(text);
        if (decoded && decoded->is_object())
            return decoded;
    }
    return std::nullopt;
}

// Brand "BrandX" and model "M5" give "BrandX - M5"; with one of them blank the other stands alone,
// without the dash. "name" and "model" are read when both are blank.
QString parseDeviceName(const Json &value)
{
    const std::optional<Json> info = parseDeviceInfoMap(value);
    if (!info)
        return QString();
    const QString brand = trimmedText(*info, "deviceBrand");
    const QString model = trimmedText(*info, "deviceModel");
    if (!brand.isEmpty() || !model.isEmpty()) {
        QStringList parts;
        if (!brand.isEmpty())
            parts << brand;
        if (!model.isEmpty())
            parts << model;
        return parts.join(QStringLiteral(" - "));
    }
    return firstText(*info, {"name", "model"}).trimmed();
}

namespace {

// Expects `n` already normalized. "appareil" is the normalized form of the default name, which
// says nothing about the device: a key made of it would join unrelated devices, so the result is
// empty and mergeSameDevices turns to the identifier. Name "m5" with user "Awa" and phone "77"
// gives "user:m5|awa|77"; without user and phone it gives "name:m5".
QString userFingerprint(const QString &n, const QString &u, const QString &p)
{
    if (n.isEmpty() || n == QLatin1String("appareil"))
        return QString();
    if (!u.isEmpty() || !p.isEmpty())
        return QStringLiteral("user:") + n + QLatin1Char('|') + normalizeKey(u) + QLatin1Char('|') + normalizeKey(p);
    return QStringLiteral("name:") + n;
}

// Unlike firstText, this goes on to the second key when the first is present but blank.
QString firstNonEmptyTrimmed(const Json &map, const char *first, const char *second)
{
    const QString a = trimmedText(map, first);
    return a.isEmpty() ? trimmedText(map, second) : a;
}

} // namespace

// Tries the strongest evidence first: the vendor identifier, then brand and model, then the
// machine text, and last the name together with the user. The prefixes "vid:", "hw:", "user:" and
// "name:" keep keys of different origin from matching each other.
QString deviceFingerprintFromRaw(const Json &item)
{
    const Json *device = RowValues::member(item, "device");
    if (device) {
        if (const std::optional<Json> info = parseDeviceInfoMap(*device)) {
            const QString v = trimmedText(*info, "identifierForVendor");
            // "null" and "{}" are texts of a missing identifier; taken as keys they would put
            // different devices on one card.
            if (!v.isEmpty() && v.toLower() != QLatin1String("null") && v != QLatin1String("{}"))
                return QStringLiteral("vid:") + v;
            const QString brand = trimmedText(*info, "deviceBrand");
            const QString model = firstText(*info, {"deviceModel", "model", "utsname.machine:"}).trimmed();
            // The bar stays even when one side is blank, so model "M5" without a brand gives
            // "hw:|m5".
            if (!brand.isEmpty() || !model.isEmpty())
                return QStringLiteral("hw:") + normalizeKey(brand) + QLatin1Char('|') + normalizeKey(model);
            // Reached when the look-up above stopped at a blank text. With "deviceModel" empty and
            // "utsname.machine:" holding "M5,1", the model is empty but this order of keys still
            // finds "hw:m5,1". The colon belongs to the key.
            const QString machine = firstText(*info, {"utsname.machine:", "model"}).trimmed();
            if (!machine.isEmpty())
                return QStringLiteral("hw:") + normalizeKey(machine);
        }
    }
    // No hardware text was usable: the name is taken from the description, then from the item's
    // own "name" or "label".
    QString name = device ? parseDeviceName(*device) : QString();
    if (name.isEmpty())
        name = textOf(RowValues::member(item, "name"));
    if (name.isEmpty())
        name = textOf(RowValues::member(item, "label"));
    return userFingerprint(normalizeKey(name), firstNonEmptyTrimmed(item, "user_nom", "userNom"),
                           firstNonEmptyTrimmed(item, "user_telephone", "userTelephone"));
}

// A stored fingerprint wins. Entries made by entryFromRecord carry neither a fingerprint nor user
// fields, so their key rests on the name, or is empty for a blank or default one.
QString fingerprintForDeviceMap(const Json &entry)
{
    const QString stored = trimmedText(entry, "deviceFingerprint");
    if (!stored.isEmpty())
        return stored;
    QString name = textOf(RowValues::member(entry, "name"));
    if (name.isEmpty())
        name = textOf(RowValues::member(entry, "label"));
    return userFingerprint(normalizeKey(name), trimmedText(entry, "userNom"), trimmedText(entry, "userTelephone"));
}

std::optional<qint64> deviceNumericId(const Json &entry)
{
    return wholeNumber(firstText(entry, {"id", "uid", "device_id"}));
}

// "added" comes first, which is why mergeDeviceEntry writes the date it keeps under that key.
QString deviceAddedRaw(const Json &entry)
{
    return firstText(entry, {"added", "date", "datec"});
}

// Changes `target` in place and leaves `other` as it is. The greatest numeric identifier stands
// for the card, the earliest readable date is kept, blank user fields are filled, and the
// identifiers of both end up in "mergedIds".
void mergeDeviceEntry(Json &target, const Json &other)
{
    QStringList ids;
    // Starts from the identifiers gathered by earlier merges, so folding in a third sign-in does
    // not lose the first two.
    if (const Json *merged = RowValues::member(target, "mergedIds"); merged && merged->is_array()) {
        for (const Json &id : *merged)
            ids << textOf(&id);
    }
    const QString otherId = deviceIdText(other);
    if (!otherId.isEmpty() && !ids.contains(otherId))
        ids << otherId;

    const std::optional<qint64> mine = deviceNumericId(target);
    const std::optional<qint64> theirs = deviceNumericId(other);
    // Target 12 with other 15 takes 15, and a later 9 leaves it at 15. A numeric identifier
    // replaces one that is not a number; the reverse does not happen.
    if (theirs && (!mine || *theirs > *mine)) {
        const QString targetId = deviceIdText(target);
        // When the target came without "mergedIds", its own identifier is saved here before the
        // next step overwrites it.
        if (!targetId.isEmpty() && !ids.contains(targetId))
            ids.prepend(targetId);
        // The pointer cannot be null here: `theirs` was read through the same keys of the same
        // object.
        target["id"] = *firstPresent(other, {"id", "uid", "device_id"});
    }
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(JsonText::toStd(id));
    target["mergedIds"] = list;

    // One sign-in flagged as the current device is enough to flag the whole card.
    const bool current = RowValues::strictTrue(RowValues::member(target, "isCurrentDevice"))
                         || RowValues::strictTrue(RowValues::member(other, "isCurrentDevice"));
    target["isCurrentDevice"] = current;

    for (const char *key : {"name", "userNom", "userTelephone"}) {
        const QString a = trimmedText(target, key);
        const QString b = trimmedText(other, key);
        if (b.isEmpty())
            continue;
        // Blank fields are filled. A name already there gives way in one case: "Appareil" is
        // replaced by a longer name, such as "BrandX - M5".
        if (a.isEmpty() || (qstrcmp(key, "name") == 0 && b.size() > a.size() && a.toLower() == QLatin1String("appareil")))
            target[key] = JsonText::toStd(b);
    }

    const QString mineDate = deviceAddedRaw(target);
    const QString theirDate = deviceAddedRaw(other);
    if (!theirDate.isEmpty()) {
        // A missing date takes the other one unread. Otherwise both must be readable and the other
        // strictly earlier, so an unreadable date cannot displace the one on the card.
        bool take = mineDate.isEmpty();
        if (!take) {
            const std::optional<QDateTime> a = deviceAddedDate(mineDate);
            const std::optional<QDateTime> b = deviceAddedDate(theirDate);
            take = a && b && *b < *a;
        }
        if (take)
            target["added"] = JsonText::toStd(theirDate);
    }

    // An existing fingerprint is left alone; the other's is copied when the target has none.
    if (trimmedText(target, "deviceFingerprint").isEmpty()) {
        const QString fp = trimmedText(other, "deviceFingerprint");
        if (!fp.isEmpty())
            target["deviceFingerprint"] = JsonText::toStd(fp);
    }
}

// The first entry of a group gives the card its position and its base values, and later ones are
// folded into it, so the result follows the order of first appearance.
QList<Json> mergeSameDevices(const QList<Json> &entries)
{
    QList<Json> groups;
    groups.reserve(entries.size());
    // One look-up per entry: the group of each key, by its index.
    QHash<QString, qsizetype> groupOf;
    groupOf.reserve(entries.size());
    for (const Json &entry : entries) {
        QString key = fingerprintForDeviceMap(entry);
        // Without a fingerprint the identifier is the key; the "id:" prefix keeps it apart from
        // fingerprints.
        if (key.isEmpty())
            key = QStringLiteral("id:") + deviceIdText(entry);
        const auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            Json group = entry;
            const QString id = deviceIdText(entry);
            // Seeds the list with the entry's own identifier, in place of any list it came with;
            // mergeDeviceEntry adds the others to it.
            group["mergedIds"] = id.isEmpty() ? Json::array() : Json::array({JsonText::toStd(id)});
            // The size before the append is the index the new group is about to get, so these two
            // steps must stay in this order.
            groupOf.insert(key, groups.size());
            groups.append(std::move(group));
        } else {
            mergeDeviceEntry(groups[*found], entry);
        }
    }
    // A last pass cleans each group's identifiers: blanks and repeats go, then they are sorted.
    for (Json &group : groups) {
        QStringList ids;
        if (const Json *merged = RowValues::member(group, "mergedIds"); merged && merged->is_array()) {
            for (const Json &id : *merged) {
                const QString text = textOf(&id);
                if (!text.isEmpty() && !ids.contains(text))
                    ids << text;
            }
        }
        // Numbers compare by value, greatest first: "9", "abc", "15" becomes "15", "9", "abc",
        // where a plain text comparison would put "9" before "15".
        std::stable_sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) {
            const std::optional<qint64> x = wholeNumber(a);
            const std::optional<qint64> y = wholeNumber(b);
            // Numbers before texts, so that mixed lists still sort consistently.
            if (x && y)
                return *x > *y;
            if (x || y)
                return bool(x);
            return a > b;
        });
        // A card of a single identifier loses the key, so "mergedIds" in the result means at least
        // two sign-ins.
        if (ids.size() < 2) {
            group.erase("mergedIds");
            continue;
        }
        Json list = Json::array();
        for (const QString &id : ids)
            list.push_back(JsonText::toStd(id));
        group["mergedIds"] = list;
    }
    return groups;
}

// The sort keys are read once per entry rather than in each comparison.
void sortDevices(QList<Json> &entries)
{
    struct Keyed {
        std::optional<qint64> number;
        QString date;
        Json entry;
    };
    QList<Keyed> keyed;
    keyed.reserve(entries.size());
    // A braced list is evaluated from left to right, so number and date are read before the entry
    // is moved away. Keep the move last.
    for (Json &entry : entries)
        keyed.append({wholeNumber(firstText(entry, {"id", "uid"})), deviceAddedRaw(entry), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.number && b.number)
            return *a.number > *b.number;
        if (a.number || b.number)
            return bool(a.number);
        // Dates compare as texts here, and an entry without one comes after those that have one.
        return a.date > b.date;
    });
    entries.clear();
    for (Keyed &k : keyed)
        entries.append(std::move(k.entry));
}

std::optional<QList<Json>> parseAnswer(int status, const QByteArray &body)
{
    // A body starting with "<" is a web page, not JSON, even when it comes with status 200.
    if (status != 200 || body.isEmpty() || body.trimmed().startsWith('<'))
        return std::nullopt;
    QString error;
    const std::optional<Json> decoded = JsonText::parse(body, &error);
    if (!decoded) {
        Log::warn(QStringLiteral("[Appareils] Réponse illisible: ") + error);
        return std::nullopt;
    }
    // Points into `decoded`, which has to outlive the loop below. The list is either the whole
    // answer or its "devices" member.
    const Json *list = nullptr;
    if (decoded->is_array())
        list = &*decoded;
    else if (const Json *devices = RowValues::member(*decoded, "devices"); devices && devices->is_array())
        list = devices;
    QList<Json> items;
    if (!list)
        return items;
    items.reserve(qsizetype(list->size()));
    // Elements that are not objects are dropped, since the conversion to entries reads keys from
    // them.
    for (const Json &item : *list) {
        if (item.is_object())
            items.append(item);
    }
    return items;
}

std::optional<Json> entryFromItem(const Json &item, const QString &shopId)
{
    // An item that names no shop is taken as belonging to the requested one.
    const QString shop = firstText(item, {"shopId", "shopid", "shop_id"});
    if (!shop.isEmpty() && shop != shopId)
        return std::nullopt;
    QString name;
    if (const Json *device = RowValues::member(item, "device"))
        name = parseDeviceName(*device);
    if (name.isEmpty())
        name = textOf(RowValues::member(item, "name"));
    if (name.isEmpty())
        name = textOf(RowValues::member(item, "label"));
    if (name.isEmpty())
        name = QStringLiteral("Appareil");
    Json entry = Json::object();
    // "serial" is accepted as a last resort. It is stored under "id", where the later look-ups,
    // which do not know "serial", can find it. The value keeps its JSON type.
    const Json *id = firstPresent(item, {"id", "uid", "device_id", "serial"});
    entry["id"] = id ? *id : Json("");
    entry["name"] = JsonText::toStd(name);
    entry["added"] = JsonText::toStd(firstText(item, {"added", "date", "datec", "addedDate"}));
    entry["userNom"] = JsonText::toStd(trimmedText(item, "user_nom"));
    entry["userTelephone"] = JsonText::toStd(trimmedText(item, "user_telephone"));
    entry["shopId"] = JsonText::toStd(shopId);
    // Starts as false; nothing in the item is consulted for it.
    entry["isCurrentDevice"] = false;
    // Computed from the raw item, because the entry does not carry its "device" description along.
    entry["deviceFingerprint"] = JsonText::toStd(deviceFingerprintFromRaw(item));
    return entry;
}

QList<Json> entriesFromItems(const QList<Json> &items, const QString &shopId)
{
    QList<Json> entries;
    entries.reserve(items.size());
    for (const Json &item : items) {
        if (std::optional<Json> entry = entryFromItem(item, shopId))
            entries.append(std::move(*entry));
    }
    return entries;
}

Json entryFromRecord(const AllDevice &device)
{
    Json entry = Json::object();
    entry["id"] = JsonText::toStd(device.deviceId.value_or(QString()));
    entry["name"] = JsonText::toStd(device.name.value_or(QString()));
    entry["added"] = JsonText::toStd(device.added.value_or(QString()));
    // A record without a shop gives a null, which firstPresent treats as absent.
    entry["shopId"] = device.shopId ? Json(JsonText::toStd(*device.shopId)) : Json();
    entry["isCurrentDevice"] = device.isCurrent;
    return entry;
}

// Updates the first record with this identifier, or adds one. An item without an identifier is
// refused, as a later save could not find its record again.
bool saveDevice(const Json &item, const QString &shopId, bool isCurrent)
{
    const QString key = firstText(item, {"id", "uid", "device_id", "serial"});
    if (key.isEmpty())
        return false;
    auto box = Boxes::getDevices();
    if (!box.ok()) {
        Log::warn(QStringLiteral("[Appareils] Cache indisponible: ") + box.status().errorString());
        return false;
    }
    std::optional<QString> info;
    // A description that is already text is kept as it stands; another value is stored as its JSON
    // text.
    if (const Json *value = RowValues::member(item, "deviceInfo"); value && !value->is_null())
        info = value->is_string() ? JsonText::toQString(value->get<std::string>()) : JsonText::dumpText(*value);
    const QString name = firstText(item, {"name", "label"});
    // The match is on the record's own deviceId, not on its key in the box, hence the walk through
    // the values.
    for (const auto &record : box.value().values()) {
        if (!record || record->deviceId.value_or(QString()) != key)
            continue;
        // A blank name or a missing description leaves what the record already holds.
        if (!name.isEmpty())
            record->name = name;
        record->shopId = shopId;
        record->isCurrent = isCurrent;
        if (const Json *added = RowValues::member(item, "added"); added && !added->is_null())
            record->added = textOf(added);
        if (const Json *date = RowValues::member(item, "date"); date && !date->is_null())
            record->added = textOf(date);
        if (info)
            record->deviceInfo = info;
        const StoreStatus saved = record->save();
        if (!saved.ok())
            Log::warn(QStringLiteral("[Appareils] Enregistrement impossible: ") + saved.errorString());
        return saved.ok();
    }
    auto record = std::make_shared<AllDevice>();
    record->deviceId = key;
    // The default name is given to new records only; an update without a name keeps the old one.
    record->name = name.isEmpty() ? QStringLiteral("Appareil") : name;
    record->shopId = shopId;
    record->isCurrent = isCurrent;
    const QString added = firstText(item, {"added", "date"});
    if (!added.isEmpty())
        record->added = added;
    record->deviceInfo = info;
    const auto addedKey = box.value().add(record);
    if (!addedKey.ok())
        Log::warn(QStringLiteral("[Appareils] Enregistrement impossible: ") + addedKey.status().errorString());
    return addedKey.ok();
}

QString formatDateJMA(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // A text read as 5 March 2024 comes out as "05-03-2024".
    if (const auto when = Dates::read(trimmed))
        return when->date().toString(QStringLiteral("dd-MM-yyyy"));
    return trimmed;
}

} // namespace DeviceList
