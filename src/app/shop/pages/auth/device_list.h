#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <initializer_list>
#include <optional>

class AllDevice;

// How the connected-devices screen turns the service's answer and its own
// cache into cards: one card per physical device, however many sign-ins the
// service reports for it. Entries are JSON objects with the keys `id`,
// `name`, `added`, `userNom`, `userTelephone`, `shopId`, `isCurrentDevice`,
// `deviceFingerprint` and, for a merged card, `mergedIds`.
namespace DeviceList {

// The value of the first listed key that is present and not null; nullptr
// when none is.
const Json *firstPresent(const Json &map, std::initializer_list<const char *> keys);
// The text form of a value; empty for none or null.
QString textOf(const Json *value);
QString firstText(const Json &map, std::initializer_list<const char *> keys);

// Trimmed, lower-cased, each run of white space one space.
QString normalizeKey(const QString &text);
// An object (as is, or decoded from its JSON text); nothing otherwise.
std::optional<Json> parseDeviceInfoMap(const Json &value);
// "Brand - Model", else the description's name or model; empty for none.
QString parseDeviceName(const Json &value);

QString deviceFingerprintFromRaw(const Json &item);
QString fingerprintForDeviceMap(const Json &entry);

// The identifier as a number; nothing when it is not a whole number.
std::optional<qint64> deviceNumericId(const Json &entry);
QString deviceAddedRaw(const Json &entry);

// Folds `other` into `target` (the card that already stands for the device).
void mergeDeviceEntry(Json &target, const Json &other);
// One pass: entries of one fingerprint (else of one identifier) become one.
QList<Json> mergeSameDevices(const QList<Json> &entries);
// Numeric identifiers first, greatest first; the others by date text,
// greatest first. Equal entries keep their order.
void sortDevices(QList<Json> &entries);

// The items of a devices answer; nothing when the answer cannot be used
// (another status, empty, HTML, not JSON). A JSON value of another shape
// gives no items.
std::optional<QList<Json>> parseAnswer(int status, const QByteArray &body);
// The card of one answer item; nothing when the item belongs to another shop.
std::optional<Json> entryFromItem(const Json &item, const QString &shopId);
// Answer items to cards: another shop's items left out, in answer order.
QList<Json> entriesFromItems(const QList<Json> &items, const QString &shopId);
// The card of a cached record.
Json entryFromRecord(const AllDevice &device);

// Writes one item into the cache (updates the record of its identifier, or
// adds one); false when nothing could be written.
bool saveDevice(const Json &item, const QString &shopId, bool isCurrent);

// "dd-MM-yyyy" of the first pattern that reads the text; the text unchanged
// when none does; empty for a blank text.
QString formatDateJMA(const QString &text);

} // namespace DeviceList
