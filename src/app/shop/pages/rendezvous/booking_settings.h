#pragma once

#include "platform/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>

// The shop's service categories: one reading rule for every reader of the
// list, the checks of the two category sheets, and the per-shop cache.
namespace ServiceCategories {

// An element of a category list as a record of exactly five texts.
Json read(const Json &element);
// An array mapped element by element, one object as a list of one, else [].
Json readList(const Json &value);
// The cached list of a shop (the preference), [] when absent or unreadable.
Json cached(const QString &shopId, QString *error = nullptr);
bool store(const QString &shopId, const Json &list);

// "45 min", "1 h", "1 h 30 min".
QString formatDuree(int minutes);
// `duree` read as a whole number, 60 when it is not one.
int dureeOf(const Json &record);

struct Built {
    std::optional<Json> record;
    QString error; // the orange message when refused
};
// The record of a sheet. Without `duration` (the appointment form) it has
// four keys and no `duree`.
Built build(const QString &name, const QString &description, const QString &capacity, const QString &fee,
            const std::optional<QString> &duration);

// Records whose name or description, lower-cased, contains the query
// (lower-cased, not trimmed); all of them for an empty query.
QList<Json> filter(const Json &list, const QString &search);

// Categories created in the appointment form reach the server only with the
// next booking-settings save. Until then a list from the server that lacks
// one of them gets it back (matched by name), so that it is not lost.
void rememberCreated(const QString &shopId, const Json &record);
void forgetCreated(const QString &shopId);
Json withCreated(const QString &shopId, Json serverList);

} // namespace ServiceCategories

// The booking settings document {horaires, parametres, categories_service}:
// opening hours, the three booking switches and the category list, kept in
// per-shop preferences and sent whole with every save.
namespace BookingSettings {

constexpr int dayCount = 7;
extern const std::array<const char *, dayCount> dayKeys;
QString dayLabel(const QString &key);

struct DayHours {
    std::optional<QString> ouverture; // nothing: never set
    std::optional<QString> fermeture;
    bool defined() const;
};
using HoursTable = std::array<DayHours, dayCount>;

// Reads the stored hours into `table`, day by day; false (with the reason)
// when the text is not an object or a day is not one; the days read before
// stay read.
bool parseHours(const QString &text, HoursTable &table, QString *error = nullptr);
bool anyDefined(const HoursTable &table);
// As stored: unset times are null (never set) or "" (read as empty).
Json storedHours(const HoursTable &table);
// As sent: unset times are "".
Json sentHours(const HoursTable &table);
// Whether stored hours hold a day with both times; false (with the reason)
// for a text that does not parse.
bool storedHoursHaveDay(const std::optional<QString> &text, QString *error = nullptr);

struct Switches {
    bool calendrier = false;
    bool equipe = false;
    bool service = false;
};
Json document(const HoursTable &table, const Switches &switches, const Json &categories);

struct SaveOutcome {
    enum class Kind { Success, Refused, BadStatus, Failed, Missing };
    Kind kind = Kind::Failed;
    QString message; // the snack text
    bool shown = true;
};

// Stores what the flags name (and the category list), then sends the whole
// document with "?v2&e=rendezvous", action "create". Nothing is queued.
// `done` runs on the UI thread unless `context` is gone.
void save(const HoursTable &table, const Switches &switches, const Json &categories, bool hoursFlag,
          bool settingsFlag, QObject *context, std::function<void(const SaveOutcome &)> done);

// The answer of a save, status 200: only an object with a boolean
// `success` true is a success.
SaveOutcome readAnswer(const QByteArray &body, bool hoursFlag);

} // namespace BookingSettings
