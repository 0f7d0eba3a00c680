/*
 * Turns the console's raw statistics, appointments and notes into values ready to show: sorted and
 * filtered shops, badge texts, silent shops and chart points. The shop functions go through one
 * lookup that tolerates a missing or malformed list, then hand out pointers to the entries rather
 * than copies, so the statistics must stay alive and unchanged while a result is in use. The shop
 * list and the follow-up index do their heavy work in setStats and rebuild; both must be called
 * again when their data changes, before the cheap lookups are used. Dates are compared as
 * microseconds since the epoch.
 */
#include "shop/pages/admin/console/admin_console_rules.h"

#include <QLocale>
#include <algorithm>

namespace AdminConsoleRules {

namespace {

const Json &rulesShopsList(const Json &stats)
{
    // Static because a reference is returned: the fallback has to outlive the call. The other
    // result points into stats itself, so a temporary must not be passed.
    static const Json empty = Json::array();
    if (!stats.is_object())
        return empty;
    const auto it = stats.find("shops");
    return it != stats.end() && it->is_array() ? *it : empty;
}

std::optional<QString> rulesNonEmpty(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A member that is absent or null counts as missing; any other kind is
// read through its text form.
std::optional<QString> rulesMember(const Json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return JsonText::textOf(object, name);
}

QString rulesBadge(int count, const std::optional<QDateTime> &date, bool compact, const QString &one, const QString &many)
{
    if (count < 1)
        return QString();
    // The plural text brings its own leading space, so 3 and " notes" give "3 notes", while 1
    // gives the bare singular with no number.
    QString label = count == 1 ? one : QString::number(count) + many;
    if (date) {
        // A fixed locale keeps the month names French whatever the system language is.
        static const QLocale french(QLocale::French, QLocale::France);
        label += QStringLiteral(" · ") +
                 french.toString(*date, compact ? QStringLiteral("dd/MM/yy") : QStringLiteral("dd MMM yyyy"));
    }
    return label;
}

} // namespace

std::vector<const Json *> shopsOf(const Json &stats)
{
    std::vector<const Json *> out;
    const Json &shops = rulesShopsList(stats);
    out.reserve(shops.size());
    for (const Json &shop : shops) {
        if (shop.is_object())
            out.push_back(&shop);
    }
    return out;
}

int shopEntryCount(const Json &stats) { return int(rulesShopsList(stats).size()); }

std::optional<QString> shopIdFromData(const Json &shop)
{
    if (!shop.is_object())
        return std::nullopt;
    std::optional<QString> id = rulesMember(shop, "id");
    // The fallback runs only when the first member is absent or null. An id that is present but
    // empty stops here and yields nothing, even if shopid holds a value.
    if (!id)
        id = rulesMember(shop, "shopid");
    return id ? rulesNonEmpty(*id) : std::nullopt;
}

std::optional<QString> shopIdFromAgendaItem(const Json &item)
{
    if (!item.is_object())
        return std::nullopt;
    std::optional<QString> id = rulesMember(item, "shopId");
    if (!id)
        id = rulesMember(item, "shopid");
    return id ? rulesNonEmpty(*id) : std::nullopt;
}

std::vector<const Json *> filterShops(const std::vector<const Json *> &shops, const QString &query)
{
    if (query.isEmpty())
        return shops;
    const QString q = query.toLower();
    std::vector<const Json *> out;
    for (const Json *shop : shops) {
        if (JsonText::textOf(*shop, "nom").toLower().contains(q) || JsonText::textOf(*shop, "telephone").toLower().contains(q) ||
            JsonText::textOf(*shop, "adresse").toLower().contains(q))
            out.push_back(shop);
    }
    return out;
}

ShopSortKey sortKeyOf(const Json &shop)
{
    ShopSortKey key;
    if (!shop.is_object())
        return key;
    const QString creation = JsonText::textOf(shop, "creation");
    if (!creation.isEmpty()) {
        // An unreadable creation is treated like a missing one: dated stays false and the shop is
        // ranked by name among the undated.
        if (const auto at = ConsoleDates::readIsoInstant(creation)) {
            key.dated = true;
            key.creationMicros = at->micros;
        }
    }
    key.name = JsonText::textOf(shop, "nom").toLower();
    return key;
}

bool shopComesBefore(const ShopSortKey &a, const ShopSortKey &b)
{
    // This test must come first. Past it both keys are of the same kind, so an undated key's zero
    // creationMicros is never compared with a real instant.
    if (a.dated != b.dated)
        return a.dated;
    // Names play no part between dated shops. Two with the same instant are equal in both
    // directions, which leaves their order to the stable sort.
    if (a.dated)
        return a.creationMicros > b.creationMicros;
    return a.name > b.name;
}

void ShopList::setStats(const Json &stats)
{
    const std::vector<const Json *> shops = shopsOf(stats);
    // Each key is computed once per shop here, so the sort does not parse dates and lower-case
    // names again at every comparison.
    std::vector<std::pair<ShopSortKey, const Json *>> keyed;
    keyed.reserve(shops.size());
    for (const Json *shop : shops)
        keyed.emplace_back(sortKeyOf(*shop), shop);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return shopComesBefore(a.first, b.first); });
    m_sorted.clear();
    m_haystacks.clear();
    m_sorted.reserve(keyed.size());
    m_haystacks.reserve(keyed.size());
    for (const auto &[key, shop] : keyed) {
        m_sorted.push_back(shop);
        // Kept apart with a character no query can hold across fields.
        m_haystacks.push_back(JsonText::textOf(*shop, "nom").toLower() + QChar(0) + JsonText::textOf(*shop, "telephone").toLower() +
                              QChar(0) + JsonText::textOf(*shop, "adresse").toLower());
    }
}

std::vector<const Json *> ShopList::filtered(const QString &query) const
{
    if (query.isEmpty())
        return m_sorted;
    const QString q = query.toLower();
    std::vector<const Json *> out;
    for (size_t i = 0; i < m_sorted.size(); ++i) {
        // The two vectors are filled in the same loop, so index i means the same shop in both; any
        // change to one must be made to the other. Matches come out already in sorted order.
        if (m_haystacks[i].contains(q))
            out.push_back(m_sorted[i]);
    }
    return out;
}

std::optional<QDateTime> eventDateFromEvent(const Json &event)
{
    if (!event.is_object())
        return std::nullopt;
    if (auto at = ConsoleDates::readIso(JsonText::textOf(event, "eventDate")))
        return at;
    return ConsoleDates::readIso(JsonText::textOf(event, "date"));
}

bool isUpcomingEvent(const Json &event, const QDate &today)
{
    const auto at = eventDateFromEvent(event);
    // The instant is brought to local time before its day is taken, since today is a local
    // calendar day and the stored text may carry another offset.
    return at && at->toLocalTime().date() >= today; // one earlier today counts
}

void FollowUpIndex::rebuild(const std::vector<Json> &events, const std::vector<Json> &notes, const QDate &today)
{
    m_byShop.clear();
    // Remembered so that a caller can compare builtFor with the current day: the upcoming counts
    // go stale at midnight even when the data has not changed.
    m_today = today;
    // Local midnight in microseconds, the unit of the parsed instants. Comparing with this single
    // number replaces a calendar conversion per appointment.
    const qint64 midnight = QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch() * 1000;
    for (const Json &note : notes) {
        const auto id = shopIdFromAgendaItem(note);
        if (!id)
            continue;
        Counts &f = m_byShop[*id];
        // Counted before the date is read, so a note with an unreadable date still raises the
        // count but cannot become the last note.
        ++f.notes;
        if (const auto at = ConsoleDates::readIsoInstant(JsonText::textOf(note, "date")); at && (!f.lastNote || at->micros > f.lastNote->micros))
            f.lastNote = at;
    }
    for (const Json &event : events) {
        const auto id = shopIdFromAgendaItem(event);
        if (!id || !event.is_object())
            continue;
        auto at = ConsoleDates::readIsoInstant(JsonText::textOf(event, "eventDate"));
        if (!at)
            at = ConsoleDates::readIsoInstant(JsonText::textOf(event, "date"));
        // Upcoming: its day is today or later, so one earlier today counts.
        if (!at || at->micros < midnight)
            continue;
        // The entry is created only after the checks above, so an appointment that is past or has
        // no readable date leaves no trace in the index.
        Counts &f = m_byShop[*id];
        ++f.rdv;
        if (!f.nextRdv || at->micros < f.nextRdv->micros)
            f.nextRdv = at;
    }
}

ShopFollowUp FollowUpIndex::forShop(const std::optional<QString> &shopId) const
{
    // An unknown shop and a missing id give the same answer, zero counts and no dates, so callers
    // need no special case.
    if (!shopId || shopId->isEmpty())
        return {};
    const auto it = m_byShop.constFind(*shopId);
    if (it == m_byShop.constEnd())
        return {};
    ShopFollowUp out;
    out.noteCount = it->notes;
    out.rdvCount = it->rdv;
    if (it->lastNote)
        out.lastNoteDate = it->lastNote->dateTime();
    if (it->nextRdv)
        out.nextRdvDate = it->nextRdv->dateTime();
    return out;
}

QString noteBadgeText(int count, const std::optional<QDateTime> &date, bool compact)
{
    return rulesBadge(count, date, compact, QStringLiteral("Note"), QStringLiteral(" notes"));
}

QString rdvBadgeText(int count, const std::optional<QDateTime> &date, bool compact)
{
    return rulesBadge(count, date, compact, QStringLiteral("RDV"), QStringLiteral(" RDV"));
}

QString formatCreationDate(const QString &text)
{
    const auto at = ConsoleDates::readIsoInstant(text);
    if (!at)
        return text;
    // The same day conversion as in newShopsPerMonth, so the date shown for a shop falls in the
    // month where the chart counts it.
    const QDate d = at->shownDate();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QString telLink(const QString &phone)
{
    QString kept;
    // Spaces, dots and other separators drop out: "06 12-34" becomes "tel:061234". Only ASCII
    // digits pass.
    for (QChar c : phone) {
        if ((c >= u'0' && c <= u'9') || c == u'+')
            kept += c;
    }
    return kept.isEmpty() ? QString() : QStringLiteral("tel:") + kept;
}

std::vector<InactivityEntry> inactiveShops(const Json &stats, const QDateTime &now)
{
    const qint64 nowMicros = now.toMSecsSinceEpoch() * 1000;
    // 48 hours in microseconds: 48 x 3600 x 1000000.
    const qint64 threshold = nowMicros - 172800000000LL;
    std::vector<InactivityEntry> out;
    for (const Json *shop : shopsOf(stats)) {
        if (!shopIdFromData(*shop))
            continue;
        const Json *raw = ConsoleDates::lastVenteOf(*shop);
        const std::optional<ConsoleInstant> last = raw ? ConsoleDates::parseLastVente(*raw) : std::nullopt;
        if (!last) {
            // A missing sale and one that cannot be parsed end up alike, with neither hours nor
            // date, and both are reported as never having sold.
            out.push_back({shop, std::nullopt, std::nullopt});
            continue;
        }
        // A sale exactly 48 hours old still counts as active; one microsecond older is listed.
        if (last->micros >= threshold)
            continue;
        // Whole hours, rounded down: 50 h 40 min is stored as 50.
        out.push_back({shop, (nowMicros - last->micros) / 3600000000LL, last});
    }
    std::stable_sort(out.begin(), out.end(), [](const InactivityEntry &a, const InactivityEntry &b) {
        // 999999 hours is about 114 years, which puts shops without a sale above real silences.
        // Equal hours keep the order of the statistics.
        return a.hoursSinceLastSale.value_or(999999) > b.hoursSinceLastSale.value_or(999999);
    });
    return out;
}

QString silenceText(const InactivityEntry &entry)
{
    if (!entry.hoursSinceLastSale)
        return QStringLiteral("Aucune vente");
    // Whole days, rounded down: 71 hours give 2, hence "2 jours". Entries from inactiveShops have
    // at least 48 hours, so they always take the plural.
    const qint64 days = *entry.hoursSinceLastSale / 24;
    return QStringLiteral("Aucune vente depuis %1 jour%2").arg(days).arg(days > 1 ? QStringLiteral("s") : QString());
}

QString lastSaleLine(const InactivityEntry &entry)
{
    if (!entry.lastSaleDate)
        return QStringLiteral("Aucune vente enregistrée");
    return QStringLiteral("Dernière vente: ") + entry.lastSaleDate->dayMinuteText(QStringLiteral(" à "));
}

QList<ChartData> platformTotals(const Json &stats)
{
    qint64 users = 0;
    for (const Json *shop : shopsOf(stats)) {
        const auto it = shop->find("users");
        // Adds up list lengths, so someone listed in two shops counts twice. A shop without a
        // users list adds nothing.
        if (it != shop->end() && it->is_array())
            users += qint64(it->size());
    }
    return {{QStringLiteral("Utilisateurs"), users, ColorRole::Info},
            {QStringLiteral("Boutiques"), shopEntryCount(stats), ColorRole::Warning}};
}

QList<ChartData> newShopsPerMonth(const Json &stats, const QDate &today)
{
    QHash<int, qint64> counts;
    for (const Json *shop : shopsOf(stats)) {
        const QString creation = JsonText::textOf(*shop, "creation");
        if (creation.isEmpty())
            continue;
        if (const auto at = ConsoleDates::readIsoInstant(creation)) {
            const QDate d = at->shownDate();
            // Year and month packed in one integer, March 2024 being 202403. The lookup below must
            // build its key the same way.
            ++counts[d.year() * 100 + d.month()];
        }
    }
    QList<ChartData> out;
    const QDate first(today.year(), today.month(), 1);
    // For a day in March 2024, n = 11 gives 4/2023 and n = 0 gives 3/2024. Months without a
    // creation still get a point, with value 0; creations outside the window are never looked up.
    for (int n = 11; n >= 0; --n) {
        const QDate month = first.addMonths(-n);
        out.append({QStringLiteral("%1/%2").arg(month.month()).arg(month.year()),
                    counts.value(month.year() * 100 + month.month()), ColorRole::Warning});
    }
    return out;
}

Change changeOverPeriod(const QList<ChartData> &months)
{
    Change change;
    if (months.isEmpty())
        return {QStringLiteral("+0.0%"), true};
    const qint64 first = months.first().value;
    const qint64 last = months.last().value;
    // Only the two end months matter. From 4 to 5 gives 1 / 4 x 100, "25.0"; a first month of zero
    // gives "0.0" rather than a division by zero.
    const QString number = first < 1 ? QStringLiteral("0.0") : QString::number(double(last - first) / double(first) * 100.0, 'f', 1);
    change.rising = last >= first;
    // A falling number already carries its minus sign, so only the plus has to be added.
    change.text = change.rising ? QStringLiteral("+") + number + u'%' : number + u'%';
    return change;
}

} // namespace AdminConsoleRules
