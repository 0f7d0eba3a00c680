#pragma once

#include "core/dates/clock.h"
#include "platform/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The console's reading of the loose dates of its statistics, and the
// platform activity report built from them.

// A moment read from the statistics, to the microsecond (the server may send
// fractions finer than Qt's milliseconds). `utc` is true when the text
// carried "Z" or an offset: it is then shown in UTC, otherwise local time.
struct ConsoleInstant {
    qint64 micros = 0; // since 1970-01-01 UTC
    bool utc = false;
    // The day and the time of day as shown (UTC or local), when known
    // without a time-zone conversion (a date read from a text).
    QDate wallDate;
    qint64 wallMsOfDay = 0;

    QDateTime dateTime() const;
    // "dd/MM/yyyy HH:mm" in the zone the moment was read in.
    QString dayMinuteText(const QString &between = QStringLiteral(" ")) const;
    QDate shownDate() const;
};

// Not Dates': the service's statistics, not a record's text: JavaScript's dates (six-digit years, carry-over, µs).
namespace ConsoleDates {

// An ISO 8601 date or date-time: year of 4 to 6 digits (optionally signed),
// month and day with optional hyphens (so "20240105" too), an optional time
// after "T" or a blank with optional colons and a fraction after "." or ",",
// and an optional "Z" or offset. Values past the end of their unit carry over.
std::optional<ConsoleInstant> readIsoInstant(const QString &text);
// The same as a date-time (UTC when the text carried a zone, else local).
std::optional<QDateTime> readIso(const QString &text);

// The one reader of a shop's last sale, for the overview and the report:
// a text (digits as seconds or milliseconds, ISO 8601, "y-M-d H:m:s",
// "y-M-d", and day-first "d-M-y"), a whole number of seconds or
// milliseconds, or a map holding `dateup`, `date` or `dateVente`.
// Booleans, reals, lists and anything unreadable give nothing.
std::optional<ConsoleInstant> parseLastVente(const Json &value);

// `lastVente`, else `lastvente`, of a shop map.
const Json *lastVenteOf(const Json &shop);

} // namespace ConsoleDates

struct SuperAdminActivityRow {
    QString nom;
    QString telephone;
    QString adresse;
    QString typeLabel;
    QString creation;
    int usersCount = 0;
    QString lastVenteLabel;
    QString activityStatus;

    // The eight cells of the row in the spreadsheet.
    QStringList toExcelRow() const;
};

struct SuperAdminTypeSegment {
    QString label;
    int count = 0;
};

struct SuperAdminActivityReport {
    QDateTime generatedAt;
    int totalShops = 0;
    int activeShops = 0;
    int inactiveShops = 0;
    int neverSoldShops = 0;
    int totalUsers = 0;
    QList<SuperAdminActivityRow> rows;
    QList<SuperAdminTypeSegment> typeSegments;
};

struct SuperAdminActivityExportResult {
    QByteArray bytes;
    QString fileName;
};

class SuperAdminActivityReportBuilder
{
public:
    static inline const QString activeStatus = QStringLiteral("Active (<48h)");
    static inline const QString inactiveStatus = QStringLiteral("Inactive (>48h)");
    static inline const QString neverSoldStatus = QStringLiteral("Aucune vente");

    static SuperAdminActivityReport build(const Json &stats, const QDateTime &now = Clock::now());
    static std::optional<ConsoleInstant> parseLastVente(const Json &value) { return ConsoleDates::parseLastVente(value); }
    // "Boutique" … "Pressing" for "1" … "6"; another code its own text; "N/A" when absent.
    static QString typeLabel(const Json &shop);

    // Every row of the spreadsheet, from row 1 down, each from column A.
    static QList<QStringList> sheetRows(const SuperAdminActivityReport &report);
    // "rapport_activite_tevo_yyyyMMdd_HHmm.xlsx"
    static QString fileName(const QDateTime &generatedAt);
    // count ÷ total × 100, halves away from zero; 0 when total is below 1.
    static int percent(int count, int total);
};
