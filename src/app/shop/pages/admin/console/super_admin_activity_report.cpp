/*
 * Turns a platform statistics document into a shop activity report and then into spreadsheet rows.
 * For each shop object, the builder takes the raw last-sale value and has it parsed as a count, an
 * ISO text or a looser date. It compares the resulting instant with a 48-hour limit, and counts
 * and labels the row. An instant carries both absolute microseconds, used for comparing, and
 * wall-clock fields, used for display, so the two must be filled in together. The sheet is
 * produced from a finished report, since its summary lines depend on totals that are complete only
 * once every shop has been read.
 */
#include "shop/pages/admin/console/super_admin_activity_report.h"

#include "core/dates/dates.h"
#include "platform/log.h"

#include <QDate>
#include <QHash>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

// Both limits mark the same moment in different units: 1,000,000,000,000 ms equals 1,000,000,000
// s. A count above this one is read as milliseconds, a smaller one above the next limit as
// seconds, and the rest are not taken as dates.
constexpr qint64 reportMsThreshold = 1000000000000LL;
constexpr qint64 reportSecondsThreshold = 1000000000LL;
// Year 9999: beyond it a count is no sale date anyone sent on purpose, and
// the microsecond arithmetic would overflow.
constexpr qint64 reportMaxMs = 253402300799999LL;

// Strings lose their JSON quotes and null becomes empty, while other values use their JSON text.
// The number 3 and the string "3" therefore give the same result, which the type lookup relies on.
QString reportText(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return JsonText::toQString(value.dump());
}

// The local offset from UTC of an hour of a day, remembered: the
// conversion costs more than everything else a date reading does, and
// statistics hold thousands of dates of the same few days.
qint64 reportLocalOffsetSeconds(const QDate &date, int hour)
{
    // Each thread has its own cache, so no lock is needed. The key is unique as long as the hour
    // stays within 0 to 23, because each day takes up 24 consecutive keys.
    thread_local QHash<qint64, int> cache;
    const qint64 key = date.toJulianDay() * 24 + hour;
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // The offset is sampled at the start of the hour and then serves for every minute of it.
    const int offset = QDateTime(date, QTime(hour, 0)).offsetFromUtc();
    // Emptying the whole cache keeps memory bounded at little cost, since a dropped entry is
    // simply computed again. The iterator above is not used past this point.
    if (cache.size() > 100000)
        cache.clear();
    cache.insert(key, offset);
    return offset;
}

// The Julian day number of 1 January 1970, which converts between QDate day numbers and days since
// the Unix epoch.
constexpr qint64 reportJulian1970 = 2440588;

// Year, month and day (and the time) with values past the end of their unit
// carried into the next one, as calendar arithmetic does.
std::optional<ConsoleInstant> reportCompose(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                                            qint64 second, qint64 micro, std::optional<qint64> offsetMinutes)
{
    // These bounds are far wider than real calendar values because carrying is allowed. They keep
    // the narrowing casts to int below and the conversion of hours and minutes to seconds within
    // range.
    if (year < -271820 || year > 275759 || std::abs(month) > 100000 || std::abs(day) > 10000000 || std::abs(hour) > 10000000 ||
        std::abs(minute) > 100000000 || std::abs(second) > 1000000000)
        return std::nullopt;
    // The date starts at 1 January and is moved forward, months first and days second. Adding
    // months while the day is still 1 avoids clamping to a shorter month: month 2, day 31 of 2023
    // becomes 1 February plus 30 days, so 3 March.
    QDate date(int(year), 1, 1);
    // QDate has no year zero, so that year ends here with no result.
    if (!date.isValid())
        return std::nullopt;
    if (month != 1)
        date = date.addMonths(int(month - 1));
    if (day != 1)
        date = date.addDays(day - 1);
    qint64 secs = hour * 3600 + minute * 60 + second;
    // Division rounds down, also for negative times, so that the remainder lands within 0 to
    // 86399. For example 24:00:00 gives one extra day and 0 seconds, while -1 second gives -1 day
    // and 86399 seconds.
    qint64 extraDays = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    secs -= extraDays * 86400;
    if (extraDays)
        date = date.addDays(extraDays);
    if (!date.isValid())
        return std::nullopt;
    ConsoleInstant out;
    // A text that names an offset is shown in UTC; one without is taken as local time.
    out.utc = offsetMinutes.has_value();
    const qint64 wallSecs = (date.toJulianDay() - reportJulian1970) * 86400 + secs;
    qint64 utcSecs = wallSecs;
    if (offsetMinutes) {
        // The offset is subtracted to reach UTC, which can change the day: 00:30 on 1 May at
        // +02:00 is 22:30 on 30 April, and those are the fields stored.
        utcSecs -= *offsetMinutes * 60;
        // Shown in UTC: the wall fields follow the instant, not the text.
        const qint64 days = utcSecs >= 0 ? utcSecs / 86400 : -((-utcSecs + 86399) / 86400);
        out.wallDate = QDate::fromJulianDay(days + reportJulian1970);
        out.wallMsOfDay = (utcSecs - days * 86400) * 1000 + micro / 1000;
    } else {
        // The lookup needs the normalised hour, so this must come after the day carry. The
        // displayed fields stay as written; only the absolute instant is shifted.
        utcSecs -= reportLocalOffsetSeconds(date, int(secs / 3600));
        out.wallDate = date;
        out.wallMsOfDay = secs * 1000 + micro / 1000;
    }
    out.micros = utcSecs * 1000000 + micro;
    return out;
}

std::optional<ConsoleInstant> reportFromCount(qint64 n)
{
    qint64 ms = 0;
    // Seconds are multiplied only when the count is at most 1,000,000,000,000, so the product fits
    // easily in 64 bits. Exactly that count is read as seconds and then fails the upper limit
    // below.
    if (n > reportMsThreshold)
        ms = n;
    else if (n > reportSecondsThreshold)
        ms = n * 1000;
    else
        return std::nullopt;
    // This check has to come before the conversion to microseconds, which could otherwise overflow
    // for a very large count.
    if (ms > reportMaxMs) {
        Log::error(QStringLiteral("Erreur parsing lastVente: date hors limites (%1)").arg(n));
        return std::nullopt;
    }
    ConsoleInstant out;
    out.micros = ms * 1000;
    // Shown in local time: the offset of that hour, from the cache.
    const qint64 utcSecs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const qint64 utcDays = utcSecs >= 0 ? utcSecs / 86400 : -((-utcSecs + 86399) / 86400);
    const QDate utcDate = QDate::fromJulianDay(utcDays + reportJulian1970);
    const qint64 wallSecs = utcSecs + reportLocalOffsetSeconds(utcDate, int((utcSecs - utcDays * 86400) / 3600));
    const qint64 wallDays = wallSecs >= 0 ? wallSecs / 86400 : -((-wallSecs + 86399) / 86400);
    out.wallDate = QDate::fromJulianDay(wallDays + reportJulian1970);
    // The part of the count below one second is added back here, because the offset arithmetic
    // works in whole seconds.
    out.wallMsOfDay = (wallSecs - wallDays * 86400) * 1000 + (ms - utcSecs * 1000);
    return out;
}

// Unreadable text becomes 0. For the loose date reader this means a bad year, month or day rejects
// the date, while a bad time field just counts as zero.
qint64 reportField(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? v : 0;
}

// "y-M-d" (or day-first "d-M-y": a short first field and a four-digit
// last one) with an optional "H:m:s" after a blank.
std::optional<ConsoleInstant> reportLooseDate(const QString &text)
{
    QString datePart = text;
    QString timePart;
    if (text.contains(u' ')) {
        const QStringList fields = text.split(u' ');
        datePart = fields.value(0);
        timePart = fields.size() > 1 ? fields[1] : QStringLiteral("00:00:00");
    }
    QStringList d = datePart.split(u'-');
    if (d.size() != 3)
        return std::nullopt;
    // Both widths are tested, so "5-3-2024" is swapped into year 2024, month 3, day 5, while
    // "2024-3-5" stays in its order.
    if (d[0].size() <= 2 && d[2].size() == 4)
        std::swap(d[0], d[2]);
    const qint64 year = reportField(d[0]);
    const qint64 month = reportField(d[1]);
    const qint64 day = reportField(d[2]);
    if (year <= 0 || month <= 0 || day <= 0)
        return std::nullopt;
    // Missing time fields count as zero, so "14:07" is read as 14:07:00. The result has no offset
    // and is therefore local time.
    const QStringList t = timePart.split(u':');
    const qint64 hour = timePart.isEmpty() ? 0 : reportField(t.value(0));
    const qint64 minute = t.size() >= 2 ? reportField(t[1]) : 0;
    const qint64 second = t.size() >= 3 ? reportField(t[2]) : 0;
    return reportCompose(year, month, day, hour, minute, second, 0, std::nullopt);
}

} // namespace

QDateTime ConsoleInstant::dateTime() const
{
    // Rounds down to the millisecond on both sides of the epoch: -1 microsecond becomes -1 ms, not
    // 0, which keeps earlier instants earlier.
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return utc ? Dates::fromMillis(ms).toUTC() : Dates::fromMillis(ms);
}

QDate ConsoleInstant::shownDate() const
{
    // The stored wall date avoids a time zone conversion; an instant whose wall fields were not
    // filled in is converted from its microseconds instead.
    return wallDate.isValid() ? wallDate : dateTime().date();
}

QString ConsoleInstant::dayMinuteText(const QString &between) const
{
    // Works on the stored wall fields and builds the text digit by digit, giving dd/MM/yyyy, the
    // separator, then HH:mm. Seconds are dropped, not rounded, so 14:07:59 shows as 14:07.
    QDate d = wallDate;
    qint64 ms = wallMsOfDay;
    if (!d.isValid()) {
        const QDateTime at = dateTime();
        d = at.date();
        ms = at.time().msecsSinceStartOfDay();
    }
    const qint64 minutes = ms / 60000;
    QString out;
    out.reserve(20);
    auto two = [&out](qint64 v) {
        out += QChar(u'0' + int(v / 10 % 10));
        out += QChar(u'0' + int(v % 10));
    };
    two(d.day());
    out += u'/';
    two(d.month());
    out += u'/';
    out += QString::number(d.year()).rightJustified(4, u'0');
    out += between;
    two(minutes / 60);
    out += u':';
    two(minutes % 60);
    return out;
}

namespace ConsoleDates {

// Reads from left to right with `i` as the cursor and gives nothing as soon as a required part is
// malformed or text is left over. Month, day and time values are not range-checked here;
// reportCompose carries them, so 30 February 2024 becomes 1 March.
std::optional<ConsoleInstant> readIsoInstant(const QString &input)
{
    // By hand rather than with a regular expression: lists read thousands.
    const QString text = input.trimmed();
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Checks the bounds itself, so callers may look past the end. `number` below does not, and
    // must be called only on positions already known to hold digits.
    auto digit = [&](qsizetype at) { return at < n && p[at] >= u'0' && p[at] <= u'9'; };
    auto number = [&](qsizetype from, qsizetype count) {
        qint64 v = 0;
        for (qsizetype k = from; k < from + count; ++k)
            v = v * 10 + (p[k].unicode() - u'0');
        return v;
    };
    bool negative = false;
    if (i < n && (p[i] == u'+' || p[i] == u'-')) {
        negative = p[i] == u'-';
        ++i;
    }
    qsizetype yearDigits = 0;
    while (digit(i + yearDigits))
        ++yearDigits;
    // The year takes 4 to 6 digits; without hyphens the month and the day
    // take the last four of the run.
    qsizetype run = yearDigits;
    bool hyphens = i + run < n && p[i + run] == u'-';
    // For "20240501" the run is 8 digits, leaving 4 for the year; for "2024-05-01" the run is the
    // year itself. The length check that follows also ensures that four digits remain for month
    // and day in the compact form.
    qsizetype yearLength = hyphens ? run : run - 4;
    if (yearLength < 4 || yearLength > 6)
        return std::nullopt;
    const qint64 year = (negative ? -1 : 1) * number(i, yearLength);
    i += yearLength;
    qint64 month = 0, day = 0;
    if (hyphens) {
        ++i;
        if (!digit(i) || !digit(i + 1))
            return std::nullopt;
        month = number(i, 2);
        i += 2;
        // The second hyphen is optional, so "2024-0501" is accepted too. The test for a third
        // digit refuses a day that runs on into more digits.
        if (i < n && p[i] == u'-')
            ++i;
        if (!digit(i) || !digit(i + 1) || digit(i + 2))
            return std::nullopt;
        day = number(i, 2);
        i += 2;
    } else {
        month = number(i, 2);
        day = number(i + 2, 2);
        i += 4;
    }
    qint64 hour = 0, minute = 0, second = 0, micro = 0;
    std::optional<qint64> offset;
    if (i < n) {
        if (p[i] != u'T' && p[i] != u' ')
            return std::nullopt;
        ++i;
        if (!digit(i) || !digit(i + 1))
            return std::nullopt;
        hour = number(i, 2);
        i += 2;
        // Moves the cursor only on success. After a failed read the same characters are still
        // there for the zone check, which lets "T14+02" be read as an hour followed directly by an
        // offset.
        auto two = [&](qint64 &into) {
            qsizetype at = i;
            if (at < n && p[at] == u':')
                ++at;
            if (!digit(at) || !digit(at + 1))
                return false;
            into = number(at, 2);
            i = at + 2;
            return true;
        };
        // Short-circuiting keeps the order: seconds are tried only after minutes, and a fraction
        // only after seconds.
        if (two(minute) && two(second) && i < n && (p[i] == u'.' || p[i] == u',') && digit(i + 1)) {
            ++i;
            qsizetype count = 0;
            while (digit(i + count))
                ++count;
            // The fraction is scaled to six digits: ".5" becomes 500000 microseconds and
            // ".1234567" is cut to 123456. The cursor still skips every digit read.
            const qsizetype kept = std::min<qsizetype>(count, 6);
            micro = number(i, kept);
            for (qsizetype k = kept; k < 6; ++k)
                micro *= 10;
            i += count;
        }
        // Whatever remains must be a complete zone that reaches the end of the text; anything else
        // rejects the whole input.
        if (i < n) {
            qsizetype at = i;
            if (p[at] == u' ')
                ++at;
            if (at < n && (p[at] == u'Z' || p[at] == u'z') && at + 1 == n) {
                offset = 0;
            } else if (at < n && (p[at] == u'+' || p[at] == u'-') && digit(at + 1) && digit(at + 2)) {
                const bool minus = p[at] == u'-';
                // The offset is kept in minutes and its sign applied last, so that it covers both
                // parts: "-05:30" gives 300 + 30, then -330. The minutes may be left out, as in
                // "+02".
                qint64 minutes = number(at + 1, 2) * 60;
                at += 3;
                if (at < n && p[at] == u':')
                    ++at;
                if (at < n) {
                    if (!digit(at) || !digit(at + 1) || at + 2 != n)
                        return std::nullopt;
                    minutes += number(at, 2);
                }
                offset = minus ? -minutes : minutes;
            } else {
                return std::nullopt;
            }
        }
    }
    return reportCompose(year, month, day, hour, minute, second, micro, offset);
}

std::optional<QDateTime> readIso(const QString &text)
{
    const auto instant = readIsoInstant(text);
    if (!instant)
        return std::nullopt;
    // The result is in UTC when the text named a zone and in local time otherwise, with anything
    // finer than a millisecond dropped.
    return instant->dateTime();
}

std::optional<ConsoleInstant> parseLastVente(const Json &value)
{
    if (value.is_null() || value.is_boolean())
        return std::nullopt;
    if (value.is_object()) {
        // The first key present with a non-null value decides the result. If that value cannot be
        // read, the later keys are not tried.
        for (const char *key : {"dateup", "date", "dateVente"}) {
            const auto it = value.find(key);
            if (it != value.end() && !it->is_null())
                return parseLastVente(*it);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        // A value beyond the signed range would turn into a wrong number in the conversion below,
        // so it is refused first.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
            Log::error(QStringLiteral("Erreur parsing lastVente: nombre hors limites"));
            return std::nullopt;
        }
        return reportFromCount(value.get<qint64>());
    }
    // Numbers with a fractional part, as well as arrays, end here without a date.
    if (!value.is_string())
        return std::nullopt;
    const QString text = JsonText::toQString(value.get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Long digit strings are treated as counts, while shorter ones go on to the date readers:
    // "1714572000" is a number of seconds, but "20240501" is below the limit and is read as a
    // compact ISO date.
    const bool allDigits = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (allDigits) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok && n > reportSecondsThreshold)
            return reportFromCount(n);
    }
    // The strict reader goes first because it handles zones and fractions. Texts such as
    // "2024-5-1", with one-digit fields, fail there and reach the loose reader.
    if (const auto iso = readIsoInstant(text))
        return iso;
    return reportLooseDate(text);
}

const Json *lastVenteOf(const Json &shop)
{
    if (!shop.is_object())
        return nullptr;
    // The lower-case spelling is used when the first is missing or null. The pointer refers into
    // `shop`, so it must not outlive it, and it may point to a JSON null, which parseLastVente
    // accepts.
    auto it = shop.find("lastVente");
    if (it == shop.end() || it->is_null())
        it = shop.find("lastvente");
    return it == shop.end() ? nullptr : &*it;
}

} // namespace ConsoleDates

QStringList SuperAdminActivityRow::toExcelRow() const
{
    // The order of these eight cells must match the column headings written in sheetRows.
    return {nom, telephone, adresse, typeLabel, creation, QString::number(usersCount), lastVenteLabel, activityStatus};
}

// Expects a JSON object, which build checks before calling.
QString SuperAdminActivityReportBuilder::typeLabel(const Json &shop)
{
    const auto it = shop.find("typebise");
    if (it == shop.end() || it->is_null())
        return QStringLiteral("N/A");
    const QString code = reportText(*it);
    // A plain table: hashing the code cost more than the rest of a row.
    static const QString labels[] = {QStringLiteral("Boutique"), QStringLiteral("Quincaillerie"), QStringLiteral("Salon"),
                                     QStringLiteral("Pharmacie"), QStringLiteral("Restaurant"), QStringLiteral("Pressing")};
    // The codes "1" to "6" index the table from zero, so "3" gives the third label. Any other code
    // is shown unchanged and forms its own segment.
    if (code.size() == 1 && code[0] >= u'1' && code[0] <= u'6')
        return labels[code[0].unicode() - u'1'];
    return code;
}

SuperAdminActivityReport SuperAdminActivityReportBuilder::build(const Json &stats, const QDateTime &now)
{
    SuperAdminActivityReport report;
    report.generatedAt = now;
    // 172,800,000 ms is 48 hours; the factor of 1000 turns the limit into microseconds to match
    // the instants. A sale exactly at the limit still counts as active.
    const qint64 threshold = (now.toMSecsSinceEpoch() - 172800000LL) * 1000;
    const auto shopsIt = stats.is_object() ? stats.find("shops") : stats.end();
    if (!stats.is_object() || shopsIt == stats.end() || !shopsIt->is_array())
        return report;
    for (const Json &shop : *shopsIt) {
        // Skipped entries produce no row and so do not enter the total either.
        if (!shop.is_object())
            continue;
        SuperAdminActivityRow row;
        const auto users = shop.find("users");
        row.usersCount = users != shop.end() && users->is_array() ? int(users->size()) : 0;
        const Json *raw = ConsoleDates::lastVenteOf(shop);
        const std::optional<ConsoleInstant> last = raw ? ConsoleDates::parseLastVente(*raw) : std::nullopt;
        // A date that is present but unreadable is counted like a missing one, so each row falls
        // into exactly one of the three status counts.
        if (!last) {
            row.activityStatus = neverSoldStatus;
            ++report.neverSoldShops;
            row.lastVenteLabel = neverSoldStatus;
        } else {
            if (last->micros < threshold) {
                row.activityStatus = inactiveStatus;
                ++report.inactiveShops;
            } else {
                row.activityStatus = activeStatus;
                ++report.activeShops;
            }
            row.lastVenteLabel = last->dayMinuteText();
        }
        row.typeLabel = typeLabel(shop);
        // A handful of labels: a look along the list beats hashing each one.
        auto seg = std::find_if(report.typeSegments.begin(), report.typeSegments.end(),
                                [&row](const SuperAdminTypeSegment &s) { return s.label == row.typeLabel; });
        if (seg == report.typeSegments.end())
            report.typeSegments.append({row.typeLabel, 1});
        else
            ++seg->count;
        row.nom = JsonText::textOf(shop, "nom", QStringLiteral("Sans nom"));
        row.telephone = JsonText::textOf(shop, "telephone");
        row.adresse = JsonText::textOf(shop, "adresse");
        row.creation = JsonText::textOf(shop, "creation");
        report.totalUsers += row.usersCount;
        report.rows.append(std::move(row));
    }
    // The comparison is by character code, so upper-case letters come before lower-case ones.
    // Shops with equal names keep their input order.
    std::stable_sort(report.rows.begin(), report.rows.end(),
                     [](const SuperAdminActivityRow &a, const SuperAdminActivityRow &b) { return a.nom < b.nom; });
    // Largest segments come first; equal counts keep the order in which the types were first met.
    std::stable_sort(report.typeSegments.begin(), report.typeSegments.end(),
                     [](const SuperAdminTypeSegment &a, const SuperAdminTypeSegment &b) { return a.count > b.count; });
    report.totalShops = int(report.rows.size());
    return report;
}

int SuperAdminActivityReportBuilder::percent(int count, int total)
{
    // Avoids a division by zero for an empty report. Shares are rounded separately, so three equal
    // thirds show as 33 each and add up to 99.
    if (total < 1)
        return 0;
    return int(std::round(double(count) / double(total) * 100.0));
}

QList<QStringList> SuperAdminActivityReportBuilder::sheetRows(const SuperAdminActivityReport &report)
{
    // Rows differ in width: a summary of labels and values, the type breakdown, then the shop
    // table. Empty rows separate the three blocks.
    QList<QStringList> rows;
    rows.append({QStringLiteral("Rapport d'activité — plateforme Tevo")});
    rows.append({QStringLiteral("Généré le"), report.generatedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm"))});
    rows.append({QStringLiteral("Boutiques"), QString::number(report.totalShops)});
    rows.append({QStringLiteral("Actives (<48h)"), QString::number(report.activeShops)});
    rows.append({QStringLiteral("Inactives (>48h)"), QString::number(report.inactiveShops)});
    rows.append({QStringLiteral("Sans vente"), QString::number(report.neverSoldShops)});
    rows.append({QStringLiteral("Utilisateurs"), QString::number(report.totalUsers)});
    rows.append(QStringList());
    rows.append({QStringLiteral("Répartition par type de boutique")});
    rows.append({QStringLiteral("Type"), QStringLiteral("Nombre"), QStringLiteral("%")});
    for (const SuperAdminTypeSegment &s : report.typeSegments)
        rows.append({s.label, QString::number(s.count), QString::number(percent(s.count, report.totalShops)) + u'%'});
    rows.append(QStringList());
    rows.append({QStringLiteral("Boutique"), QStringLiteral("Téléphone"), QStringLiteral("Adresse"), QStringLiteral("Type"),
                 QStringLiteral("Date création"), QStringLiteral("Utilisateurs"), QStringLiteral("Dernière vente"),
                 QStringLiteral("Statut activité")});
    for (const SuperAdminActivityRow &row : report.rows)
        rows.append(row.toExcelRow());
    return rows;
}

QString SuperAdminActivityReportBuilder::fileName(const QDateTime &generatedAt)
{
    // The name is precise to the minute, so two reports generated within the same minute get the
    // same file name.
    return QStringLiteral("rapport_activite_tevo_") + generatedAt.toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".xlsx");
}
