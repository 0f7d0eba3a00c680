/*
 * Turns the console's JSON statistics into an activity report and then into the text rows of a
 * spreadsheet. build walks the shops array once, reads each shop's last sale through ConsoleDates,
 * files the shop as active, inactive or never sold, and counts it under its type. sheetRows
 * flattens the finished report, and fileName derives a name from the time it is handed. Dates
 * travel as ConsoleInstant, microseconds since the epoch plus a flag telling whether the text
 * named a zone, so they compare as plain integers.
 */
#include "shop/pages/admin/super_admin_activity_report.h"

#include "platform/log.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

// A bare count carries no unit, so its size decides: above 1000000000000 it is milliseconds, above
// 1000000000 it is seconds, and anything smaller is no date. 1700000000 is thus read as seconds
// and becomes 1700000000000 ms.
constexpr qint64 reportMsThreshold = 1000000000000LL;
constexpr qint64 reportSecondsThreshold = 1000000000LL;
// Year 9999: beyond it a count is no sale date anyone sent on purpose, and
// the microsecond arithmetic would overflow.
constexpr qint64 reportMaxMs = 253402300799999LL;

// Numbers come out in their JSON form, so a type sent as 3 and one sent as "3" give the same key
// to typeLabel.
QString reportText(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return JsonText::toQString(value.dump());
}

// Year, month and day (and the time) with values past the end of their unit
// carried into the next one, as calendar arithmetic does.
std::optional<ConsoleInstant> reportCompose(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                                            qint64 second, qint64 micro, std::optional<qint64> offsetMinutes)
{
    // These limits keep the casts to int below from overflowing; fields come from text and can
    // hold any 64-bit value.
    if (year < -271820 || year > 275759 || std::abs(month) > 100000 || std::abs(day) > 10000000)
        return std::nullopt;
    QDate date(int(year), 1, 1);
    if (!date.isValid())
        return std::nullopt;
    // Starting from 1 January and adding lets excess carry over: 2024-02-30 goes to 1 February,
    // then 29 days on to 1 March.
    date = date.addMonths(int(month - 1)).addDays(day - 1);
    if (!date.isValid())
        return std::nullopt;
    // The offset is taken off to reach UTC: 10:00 at +02:00 gives 36000 - 7200 = 28800 seconds,
    // which is 08:00. Without an offset the time is read as the device's local time.
    const qint64 secs = hour * 3600 + minute * 60 + second - (offsetMinutes ? *offsetMinutes * 60 : 0);
    QDateTime base = offsetMinutes ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime(date, QTime(0, 0));
    base = base.addSecs(secs);
    if (!base.isValid())
        return std::nullopt;
    ConsoleInstant out;
    // QDateTime stops at milliseconds, so the microseconds are added to the count afterwards.
    out.micros = base.toMSecsSinceEpoch() * 1000 + micro;
    out.utc = offsetMinutes.has_value();
    return out;
}

std::optional<ConsoleInstant> reportFromCount(qint64 n)
{
    qint64 ms = 0;
    if (n > reportMsThreshold)
        ms = n;
    else if (n > reportSecondsThreshold)
        ms = n * 1000;
    else
        return std::nullopt;
    // Checked before the multiplication by 1000 below, which then stays well inside 64 bits.
    if (ms > reportMaxMs) {
        Log::error(QStringLiteral("Erreur parsing lastVente: date hors limites (%1)").arg(n));
        return std::nullopt;
    }
    return ConsoleInstant{ms * 1000, false};
}

// Unreadable text becomes 0. For a date field the caller takes that as a refusal; for a time field
// it just means zero.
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
    // "5-3-2024" becomes 2024, 3, 5; the month stays in the middle either way.
    if (d[0].size() <= 2 && d[2].size() == 4)
        std::swap(d[0], d[2]);
    const qint64 year = reportField(d[0]);
    const qint64 month = reportField(d[1]);
    const qint64 day = reportField(d[2]);
    if (year <= 0 || month <= 0 || day <= 0)
        return std::nullopt;
    // Splitting an empty time still yields one empty field, so minute and second fall to 0 by the
    // size tests.
    const QStringList t = timePart.split(u':');
    const qint64 hour = timePart.isEmpty() ? 0 : reportField(t.value(0));
    const qint64 minute = t.size() >= 2 ? reportField(t[1]) : 0;
    const qint64 second = t.size() >= 3 ? reportField(t[2]) : 0;
    return reportCompose(year, month, day, hour, minute, second, 0, std::nullopt);
}

} // namespace

QDateTime ConsoleInstant::dateTime() const
{
    // Rounds down for times before 1970 too: -1 µs gives -1 ms, where plain division would give 0
    // and land after the instant.
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms);
}

namespace ConsoleDates {

std::optional<ConsoleInstant> readIsoInstant(const QString &input)
{
    // Month, day and time fields need two digits each, so "2024-3-5" fails here and is left to
    // reportLooseDate. The dashes are optional, and a zone is accepted only after a time.
    static const QRegularExpression iso(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = iso.match(input.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    qint64 micro = 0;
    if (!m.captured(7).isEmpty()) {
        // Padded on the right, then cut to six digits: "5" means 500000 µs, and "1234567" keeps
        // 123456.
        const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
        micro = fraction.toLongLong();
    }
    // Three cases: no zone leaves the offset empty, meaning local time; "Z" sets 0; a signed one
    // is in minutes, so "-05:30" gives -330.
    std::optional<qint64> offset;
    if (!m.captured(8).isEmpty()) {
        offset = 0;
        if (!m.captured(9).isEmpty()) {
            const qint64 minutes = m.captured(10).toLongLong() * 60 + m.captured(11).toLongLong();
            offset = m.captured(9) == QLatin1String("-") ? -minutes : minutes;
        }
    }
    // Groups that did not match are empty and convert to 0, so a date alone means midnight.
    return reportCompose(m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong(),
                         m.captured(4).toLongLong(), m.captured(5).toLongLong(), m.captured(6).toLongLong(), micro, offset);
}

std::optional<QDateTime> readIso(const QString &text)
{
    const auto instant = readIsoInstant(text);
    if (!instant)
        return std::nullopt;
    return instant->dateTime();
}

// Accepts the shapes a last sale may take: an object wrapping the date, an integer count, or text.
// A fractional number is refused.
std::optional<ConsoleInstant> parseLastVente(const Json &value)
{
    if (value.is_null() || value.is_boolean())
        return std::nullopt;
    if (value.is_object()) {
        // The first key holding a non-null value decides; if that value cannot be read, the later
        // keys are not tried.
        for (const char *key : {"dateup", "date", "dateVente"}) {
            const auto it = value.find(key);
            if (it != value.end() && !it->is_null())
                return parseLastVente(*it);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        // A larger unsigned value would not fit the signed type read below.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
            Log::error(QStringLiteral("Erreur parsing lastVente: nombre hors limites"));
            return std::nullopt;
        }
        return reportFromCount(value.get<qint64>());
    }
    if (!value.is_string())
        return std::nullopt;
    const QString text = JsonText::toQString(value.get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    if (digits.match(text).hasMatch()) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        // Digits too small to be a count go on to the date readers: "20240305" is below the limit
        // and is read as 5 March 2024.
        if (ok && n > reportSecondsThreshold)
            return reportFromCount(n);
    }
    if (const auto iso = readIsoInstant(text))
        return iso;
    return reportLooseDate(text);
}

// The pointer leads into the given shop, so it must not outlive it. It may point to a JSON null,
// which parseLastVente reads as no sale.
const Json *lastVenteOf(const Json &shop)
{
    if (!shop.is_object())
        return nullptr;
    auto it = shop.find("lastVente");
    if (it == shop.end() || it->is_null())
        it = shop.find("lastvente");
    return it == shop.end() ? nullptr : &*it;
}

} // namespace ConsoleDates

// The order must match the column headings in sheetRows.
QStringList SuperAdminActivityRow::toExcelRow() const
{
    return {nom, telephone, adresse, typeLabel, creation, QString::number(usersCount), lastVenteLabel, activityStatus};
}

QString SuperAdminActivityReportBuilder::typeLabel(const Json &shop)
{
    const auto it = shop.find("typebise");
    if (it == shop.end() || it->is_null())
        return QStringLiteral("N/A");
    const QString code = reportText(*it);
    static const QHash<QString, QString> labels = {
        {QStringLiteral("1"), QStringLiteral("Boutique")},   {QStringLiteral("2"), QStringLiteral("Quincaillerie")},
        {QStringLiteral("3"), QStringLiteral("Salon")},      {QStringLiteral("4"), QStringLiteral("Pharmacie")},
        {QStringLiteral("5"), QStringLiteral("Restaurant")}, {QStringLiteral("6"), QStringLiteral("Pressing")},
    };
    // An unknown code serves as its own label and so forms its own segment.
    return labels.value(code, code);
}

SuperAdminActivityReport SuperAdminActivityReportBuilder::build(const Json &stats, const QDateTime &now)
{
    SuperAdminActivityReport report;
    report.generatedAt = now;
    // 48 hours in milliseconds, taken off before the change to microseconds so that it compares
    // directly with micros.
    const qint64 threshold = (now.toMSecsSinceEpoch() - 172800000LL) * 1000;
    const auto shopsIt = stats.is_object() ? stats.find("shops") : stats.end();
    if (!stats.is_object() || shopsIt == stats.end() || !shopsIt->is_array())
        return report;
    QList<int> segmentCounts;
    // Maps a label to its place in typeSegments. The places hold because the loop only appends;
    // sorting waits until it has ended.
    QHash<QString, int> segmentIndex;
    for (const Json &shop : *shopsIt) {
        if (!shop.is_object())
            continue;
        SuperAdminActivityRow row;
        const auto users = shop.find("users");
        row.usersCount = users != shop.end() && users->is_array() ? int(users->size()) : 0;
        const Json *raw = ConsoleDates::lastVenteOf(shop);
        const std::optional<ConsoleInstant> last = raw ? ConsoleDates::parseLastVente(*raw) : std::nullopt;
        if (!last) {
            row.activityStatus = neverSoldStatus;
            ++report.neverSoldShops;
            row.lastVenteLabel = neverSoldStatus;
        } else {
            // A sale exactly 48 hours old still counts as active.
            if (last->micros < threshold) {
                row.activityStatus = inactiveStatus;
                ++report.inactiveShops;
            } else {
                row.activityStatus = activeStatus;
                ++report.activeShops;
            }
            row.lastVenteLabel = last->dateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        }
        row.typeLabel = typeLabel(shop);
        const auto seg = segmentIndex.constFind(row.typeLabel);
        if (seg == segmentIndex.constEnd()) {
            segmentIndex.insert(row.typeLabel, int(report.typeSegments.size()));
            report.typeSegments.append({row.typeLabel, 1});
        } else {
            ++report.typeSegments[*seg].count;
        }
        row.nom = JsonText::textOf(shop, "nom", QStringLiteral("Sans nom"));
        row.telephone = JsonText::textOf(shop, "telephone");
        row.adresse = JsonText::textOf(shop, "adresse");
        row.creation = JsonText::textOf(shop, "creation");
        report.totalUsers += row.usersCount;
        report.rows.append(std::move(row));
    }
    // Names compare by character code, so "Zoo" comes before "abc"; equal names keep the order of
    // the input.
    std::stable_sort(report.rows.begin(), report.rows.end(),
                     [](const SuperAdminActivityRow &a, const SuperAdminActivityRow &b) { return a.nom < b.nom; });
    std::stable_sort(report.typeSegments.begin(), report.typeSegments.end(),
                     [](const SuperAdminTypeSegment &a, const SuperAdminTypeSegment &b) { return a.count > b.count; });
    // Entries that were not objects were skipped, so this equals the sum of the three status
    // counts.
    report.totalShops = int(report.rows.size());
    return report;
}

// Each share is rounded alone, so a column need not add up to 100: three types with one shop each
// give 33, 33 and 33.
int SuperAdminActivityReportBuilder::percent(int count, int total)
{
    if (total < 1)
        return 0;
    return int(std::round(double(count) / double(total) * 100.0));
}

QList<QStringList> SuperAdminActivityReportBuilder::sheetRows(const SuperAdminActivityReport &report)
{
    QList<QStringList> rows;
    rows.append({QStringLiteral("Rapport d'activité — plateforme Tevo")});
    rows.append({QStringLiteral("Généré le"), report.generatedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm"))});
    rows.append({QStringLiteral("Boutiques"), QString::number(report.totalShops)});
    rows.append({QStringLiteral("Actives (<48h)"), QString::number(report.activeShops)});
    rows.append({QStringLiteral("Inactives (>48h)"), QString::number(report.inactiveShops)});
    rows.append({QStringLiteral("Sans vente"), QString::number(report.neverSoldShops)});
    rows.append({QStringLiteral("Utilisateurs"), QString::number(report.totalUsers)});
    // An empty list stands as a blank row between two sections.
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

// The name goes down to the minute, so two reports made within the same minute share it.
QString SuperAdminActivityReportBuilder::fileName(const QDateTime &generatedAt)
{
    return QStringLiteral("rapport_activite_tevo_") + generatedAt.toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".xlsx");
}
