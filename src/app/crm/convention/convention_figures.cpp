/*
 * Works out what the clients of a convention bought and paid, and lays those amounts out month by
 * month. A ConventionIndex answers from lists grouped once in fromRecords, or, after load, from
 * the shared CRM indexes with records fetched from the boxes on demand; each query picks its
 * source by testing m_sales or m_settlements. The clients of a convention come from clientIds,
 * which the sales list, the figures and the follow-up all share. ConventionSuivi::prepare takes
 * the sales list, the index and a uid-to-name map, and returns the table of months and client
 * rows.
 */
#include "crm/convention/convention_figures.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/credit/credit_balance.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "money/sale_money.h"
#include "platform/log.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace ConventionText {

// A date that cannot be read comes back exactly as stored, without the trailing blank, and a
// missing one gives an empty string.
QString conventionDateText(const std::optional<QString> &text, bool trailingBlank)
{
    if (const auto when = Dates::read(text))
        return when->toString(QStringLiteral("dd-MM-yyyy")) + (trailingBlank ? QStringLiteral(" ") : QString());
    return text.value_or(QString());
}

QList<std::shared_ptr<AllConvention>> sortedNewestFirst(QList<std::shared_ptr<AllConvention>> conventions)
{
    // Each date is parsed once and kept beside its convention, so the sort does not parse it again
    // at every comparison. A null convention is kept and sorts with the undated ones.
    QList<std::pair<std::optional<QDateTime>, std::shared_ptr<AllConvention>>> keyed;
    keyed.reserve(conventions.size());
    for (const auto &c : conventions)
        keyed.append({c ? Dates::read(c->dateconvention) : std::nullopt, c});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // Dated entries come before undated ones. Two undated entries compare as equal, and the
        // stable sort then leaves them in the order they arrived.
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        return a.first && *a.first > *b.first;
    });
    QList<std::shared_ptr<AllConvention>> out;
    out.reserve(keyed.size());
    for (const auto &entry : keyed)
        out.append(entry.second);
    return out;
}

} // namespace ConventionText

// Fills the per-client hashes and sets neither m_sales nor m_settlements, which is what makes the
// queries answer from the hashes. Null records are skipped, and records without a client are
// grouped under the empty string.
ConventionIndex ConventionIndex::fromRecords(const QList<Vente> &ventes, const QList<Reglement> &reglements)
{
    ConventionIndex index;
    index.m_refunds = SaleRefunds::Table::readOrEmpty();
    for (const Vente &vente : ventes) {
        // Credit sales outside a convention are kept apart for ownCreditOf. They then fall into
        // the next test and stay out of the convention lists and sums.
        if (vente && !vente->convention && vente->isCredit())
            index.m_ownCreditByClient[vente->client.value_or(QString())].append(vente);
        if (!vente || !vente->convention)
            continue;
        const QString client = vente->client.value_or(QString());
        index.m_salesByClient[client].append(vente);
        // The sum grows with the list so that conventionSalesSum does not have to read the amounts
        // again.
        index.m_salesSumByClient[client] +=
            Money::readWholeOr0(vente->montant.value_or(QString()), QStringLiteral("[Convention]"));
    }
    for (const Reglement &reglement : reglements) {
        if (!reglement)
            continue;
        const QString client = reglement->client.value_or(QString());
        index.m_reglementsByClient[client].append(reglement);
        index.m_reglementSumByClient[client] +=
            Money::readWholeOr0(reglement->montant.value_or(QString()), QStringLiteral("[Convention]"));
    }
    return index;
}

// A box that fails to open is only logged, and the index is still returned. The index points at
// the shared instances without owning them, while the refunds are read once here and kept for the
// life of this object.
ConventionIndex ConventionIndex::load()
{
    if (!Boxes::getVentes().ok())
        Log::write(QStringLiteral("Error loading convention ventes: ") + Boxes::getVentes().errorString());
    if (!Boxes::getReglements().ok())
        Log::write(QStringLiteral("Error calculating reglements: ") + Boxes::getReglements().errorString());
    ConventionIndex index;
    index.m_sales = &CrmIndexes::SalesIndex::instance();
    index.m_settlements = &CrmIndexes::SettlementsIndex::instance();
    index.m_refunds = SaleRefunds::Table::readOrEmpty();
    return index;
}

// What the client still owes on his credit sales outside any convention. Both sources apply the
// same filter, no convention and isCredit; a box that fails to open gives 0.
qint64 ConventionIndex::ownCreditOf(const QString &client) const
{
    QList<Vente> own;
    if (!m_sales) {
        own = m_ownCreditByClient.value(client);
    } else if (const auto box = Boxes::getVentes(); box.ok()) {
        std::vector<StoreKey> keys;
        // The convention flag is in the index entry, so convention sales are dropped before any
        // record is fetched. The credit test needs the record itself and comes after.
        for (const StoreKey &key : m_sales->keysOf(client))
            if (!m_sales->entry(key)->convention)
                keys.push_back(key);
        for (const Vente &vente : CrmIndexes::recordsAt(box.value(), keys))
            if (vente && vente->isCredit())
                own.append(vente);
    }
    qint64 owed = 0;
    // Each remainder is floored at 0 on its own, so an overpaid sale cannot lower the debt of
    // another: remainders of 3000 and -500 give 3000, not 2500.
    for (const Vente &vente : std::as_const(own))
        if (!CreditBalance::venteCreditAnnulee(*vente))
            owed += std::max<qint64>(0, CreditBalance::resteVente(*vente, m_refunds));
    return owed;
}

// Settlements are taken to cover the client's own credit first, and the convention gets what is
// left. With 50000 settled and 20000 of own credit the result is 30000; with 10000 settled it is
// 0, not -10000.
qint64 ConventionIndex::settledForConvention(const QString &client) const
{
    return std::max<qint64>(0, reglementSumOfClient(client) - ownCreditOf(client));
}

// Only convention sales are returned, in no date order; conventionSales does the sorting. A box
// that fails to open looks the same as a client without sales.
QList<ConventionIndex::Vente> ConventionIndex::salesOfClient(const QString &client) const
{
    if (!m_sales)
        return m_salesByClient.value(client);
    const auto box = Boxes::getVentes();
    if (!box.ok())
        return {};
    std::vector<StoreKey> keys;
    for (const StoreKey &key : m_sales->keysOf(client))
        if (m_sales->entry(key)->convention)
            keys.push_back(key);
    return CrmIndexes::recordsAt(box.value(), keys);
}

QList<ConventionIndex::Reglement> ConventionIndex::reglementsOfClient(const QString &client) const
{
    if (!m_settlements)
        return m_reglementsByClient.value(client);
    const auto box = Boxes::getReglements();
    return box.ok() ? CrmIndexes::recordsAt(box.value(), m_settlements->keysOf(client)) : QList<Reglement>();
}

qint64 ConventionIndex::reglementSumOfClient(const QString &client) const
{
    return m_settlements ? m_settlements->wholeSumOf(client) : m_reglementSumByClient.value(client);
}

// No value means the client has no convention sale, which differs from sales that add up to 0.
// figuresOf relies on this to decide whether his settlements count.
std::optional<qint64> ConventionIndex::conventionSalesSum(const QString &client) const
{
    if (!m_sales) {
        const auto sales = m_salesByClient.constFind(client);
        if (sales == m_salesByClient.constEnd() || sales->isEmpty())
            return std::nullopt;
        return m_salesSumByClient.value(client);
    }
    return m_sales->conventionSum(client);
}

// The convention's own client comes first, then the members in their listed order. Each id appears
// once, because the callers add up per id and a client also listed as a member would otherwise be
// counted twice.
QStringList ConventionIndex::clientIds(const AllConvention &convention)
{
    QStringList ids;
    if (convention.client && !convention.client->isEmpty())
        ids.append(*convention.client);
    for (const QString &member : convention.membresList()) {
        if (!ids.contains(member))
            ids.append(member);
    }
    return ids;
}

QList<ConventionIndex::Vente> ConventionIndex::conventionSales(const AllConvention &convention) const
{
    QList<std::pair<std::optional<QDateTime>, Vente>> keyed;
    for (const QString &id : clientIds(convention)) {
        for (const Vente &vente : salesOfClient(id))
            keyed.append({SaleMoney::date(*vente), vente});
    }
    // Same order as sortedNewestFirst: newest first, undated last, and ties in the order of
    // clientIds.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        return a.first && *a.first > *b.first;
    });
    QList<Vente> out;
    out.reserve(keyed.size());
    for (const auto &entry : keyed)
        out.append(entry.second);
    return out;
}

// For a client with 100000 of convention sales, 40000 of settlements and 10000 of own credit, this
// adds 100000 to ventes and 30000 to versements. A member with settlements but no convention sales
// adds nothing to either.
ConventionIndex::Figures ConventionIndex::figuresOf(const AllConvention &convention) const
{
    Figures figures;
    for (const QString &id : clientIds(convention)) {
        const std::optional<qint64> sales = conventionSalesSum(id);
        if (!sales)
            continue;
        figures.ventes += *sales;
        // Only a client with convention sales brings his settlements, and
        // only what they paid beyond his own credit outside the convention.
        if (!id.isEmpty())
            figures.versements += settledForConvention(id);
    }
    return figures;
}

ConventionIndex::Figures ConventionIndex::totalsOf(const QList<std::shared_ptr<AllConvention>> &conventions) const
{
    Figures totals;
    for (const auto &convention : conventions) {
        if (!convention)
            continue;
        const Figures one = figuresOf(*convention);
        totals.ventes += one.ventes;
        totals.versements += one.versements;
    }
    return totals;
}

namespace ConventionMembers {

// Splits the stored comma-separated text: " a1, null,,b2 " gives a1 and b2. Order and duplicates
// are kept.
QStringList memberIds(const std::optional<QString> &membres)
{
    QStringList ids;
    if (!membres)
        return ids;
    for (const QString &piece : membres->trimmed().split(QLatin1Char(','))) {
        const QString id = piece.trimmed();
        if (id.isEmpty() || id.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            continue;
        ids.append(id);
    }
    return ids;
}

namespace {

// The member index: each user under its trimmed uid (a later one replacing
// an earlier one), and under its trimmed token where nothing is listed yet.
template <class User, class Fields>
QList<User> membersResolved(const QStringList &ids, const QList<User> &users, Fields fields)
{
    // Inserting a uid overwrites whatever is there, even an entry made from a token, so a uid wins
    // over an equal token whichever user comes first. Between equal tokens the first user stays.
    QHash<QString, User> index;
    for (const User &user : users) {
        const auto [uid, token] = fields(user);
        if (!uid.isEmpty())
            index.insert(uid, user);
        if (!token.isEmpty() && !index.contains(token))
            index.insert(token, user);
    }
    QList<User> members;
    // The result follows the order of the ids, and a repeated id gives the member again. An
    // unknown id is logged and left out, so the result can be shorter than the list.
    for (const QString &id : ids) {
        const auto it = index.constFind(id);
        if (it == index.constEnd()) {
            Log::write(QStringLiteral("   Membre %1: aucun utilisateur").arg(id));
            continue;
        }
        members.append(*it);
    }
    return members;
}

} // namespace

// Null users are removed first because the lambda below dereferences each one.
QList<std::shared_ptr<AllUser>> resolve(const QStringList &ids, const QList<std::shared_ptr<AllUser>> &users)
{
    QList<std::shared_ptr<AllUser>> present;
    for (const auto &user : users)
        if (user)
            present.append(user);
    return membersResolved(ids, present, [](const std::shared_ptr<AllUser> &user) {
        return std::pair{user->uid.value_or(QString()).trimmed(), user->token.value_or(QString()).trimmed()};
    });
}

// Matching runs on store keys and index entries, so full records are fetched only for the members
// found. A key whose record cannot be had is dropped.
QList<std::shared_ptr<AllUser>> resolve(const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    const QList<StoreKey> keys(users.ordered().cbegin(), users.ordered().cend());
    QList<std::shared_ptr<AllUser>> out;
    for (const StoreKey &key : membersResolved(ids, keys, [&users](const StoreKey &k) {
             const CrmIndexes::UserEntry *user = users.entry(k);
             // The entry is used without a null test because the keys were taken from this same
             // index.
             return std::pair{user->uid.trimmed(), user->token.trimmed()};
         }))
        if (auto user = CrmIndexes::UsersIndex::record(key))
            out.append(std::move(user));
    return out;
}

} // namespace ConventionMembers

qint64 SuiviRow::totalCredits() const
{
    qint64 sum = 0;
    for (const SuiviMonth &m : months)
        sum += m.credits;
    return sum;
}

qint64 SuiviRow::totalVersements() const
{
    qint64 sum = 0;
    for (const SuiviMonth &m : months)
        sum += m.versements;
    return sum;
}

namespace ConventionSuivi {

namespace {

// The month is padded to two digits, so 5 March 2024 gives "2024-03". This text links a date to
// its column in prepare, and monthName reads it back.
QString suiviKey(const QDate &date) { return QStringLiteral("%1-%2").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0')); }

std::optional<QDate> suiviDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    if (const auto when = Dates::read(text.trimmed()))
        return when->date();
    return std::nullopt;
}

} // namespace

// Splits an amount into count whole shares that add up to exactly that amount: 100 over 3 gives
// 33, 33, 34, and 200 over 3 gives 67, 67, 66. A count below 1 gives no shares.
QList<qint64> spread(qint64 amount, int count)
{
    QList<qint64> shares;
    if (count < 1)
        return shares;
    qint64 share = qint64(std::llround(double(amount) / double(count)));
    // Rounding up can use more than the amount before the last share. For 5 over 10 the share
    // rounds to 1 and nine of them make 9, so it falls back to 5 / 10 = 0 and the last share takes
    // all 5.
    if (amount >= 0 && share * (count - 1) > amount)
        share = amount / count;
    for (int i = 0; i < count - 1; ++i)
        shares.append(share);
    shares.append(amount - share * (count - 1));
    return shares;
}

// Turns "2024-03" into "Mars 2024". A key that is not a year and a month from 1 to 12 is returned
// unchanged, which also keeps the lookup in names within bounds.
QString monthName(const QString &key)
{
    static const QStringList names = {
        QStringLiteral("Janvier"), QStringLiteral("Février"), QStringLiteral("Mars"), QStringLiteral("Avril"),
        QStringLiteral("Mai"), QStringLiteral("Juin"), QStringLiteral("Juillet"), QStringLiteral("Août"),
        QStringLiteral("Septembre"), QStringLiteral("Octobre"), QStringLiteral("Novembre"), QStringLiteral("Décembre")};
    const QStringList parts = key.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return key;
    bool okYear = false, okMonth = false;
    const int year = parts[0].toInt(&okYear);
    const int month = parts[1].toInt(&okMonth);
    if (!okYear || !okMonth || month < 1 || month > 12)
        return key;
    return names[month - 1] + QLatin1Char(' ') + QString::number(year);
}

// The first user with a given uid gives the name. A user without nom is entered with an empty
// name, so prepare shows that instead of its fallback; if the box fails to open, the map is empty
// and the fallback applies.
QHash<QString, QString> userNames()
{
    QHash<QString, QString> names;
    if (auto box = Boxes::getUsers(); box.ok()) {
        for (const auto &user : box.value().values()) {
            if (user && user->uid && !names.contains(*user->uid))
                names.insert(*user->uid, user->nom.value_or(QString()));
        }
    }
    return names;
}

// Looks up just the given uids through the index instead of walking through all users; uids it
// does not find are absent from the map.
QHash<QString, QString> userNames(const QStringList &uids)
{
    QHash<QString, QString> names;
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    for (const QString &uid : uids)
        if (const std::optional<StoreKey> key = users.firstByUid(uid))
            names.insert(uid, users.entry(*key)->nom);
    return names;
}

// Works in three passes: find the first and last month, list the months between them, then fill
// one row per client. The sales passed in should be those of this convention, since they set the
// range even when their client has no row.
SuiviData prepare(const AllConvention &convention, const QList<std::shared_ptr<AllVente>> &conventionSales,
                  const ConventionIndex &index, const QHash<QString, QString> &namesByUid, const QDate &today)
{
    const QStringList ids = ConventionIndex::clientIds(convention);
    std::optional<QDate> start, end;
    auto widen = [&](const std::optional<QDate> &date, bool asStart, bool asEnd) {
        if (!date)
            return;
        if (asStart && (!start || *date < *start))
            start = date;
        if (asEnd && (!end || *date > *end))
            end = date;
    };
    // A due-date start can only move the beginning earlier and a due-date end can only move the
    // end later, while a settlement date below may do both.
    for (const auto &vente : conventionSales) {
        widen(suiviDate(vente->debut_echeance), true, false);
        widen(suiviDate(vente->fin_echeance), false, true);
    }
    for (const QString &id : ids) {
        for (const auto &reglement : index.reglementsOfClient(id)) {
            const auto date = suiviDate(reglement->date.value_or(QString()));
            widen(date, true, true);
        }
    }
    // With no due-date start and no dated settlement, the table begins at the convention's own
    // date, or today if that cannot be read.
    if (!start) {
        const auto conventionDay = Dates::read(convention.dateconvention);
        start = conventionDay ? conventionDay->date() : today;
    }
    // The table reaches at least the current month, even when the last due date has passed.
    if (!end || *end < today)
        end = today;

    SuiviData data;
    QHash<QString, int> monthIndex;
    // Both bounds are set to the first of their month, so 31 January to 1 March gives three
    // months. Stepping from day 1 also keeps addMonths from shortening the day.
    for (QDate month(start->year(), start->month(), 1); month <= QDate(end->year(), end->month(), 1); month = month.addMonths(1)) {
        monthIndex.insert(suiviKey(month), int(data.months.size()));
        data.months.append(suiviKey(month));
    }
    // Happens when the start falls in a month after the end, for instance a convention dated next
    // month with no sales or settlements yet.
    if (data.months.isEmpty())
        return data;

    QHash<QString, QList<std::shared_ptr<AllVente>>> salesById;
    for (const auto &vente : conventionSales)
        salesById[vente->client.value_or(QString())].append(vente);

    for (const QString &id : ids) {
        SuiviRow row;
        row.clientId = id;
        row.name = namesByUid.value(id, QStringLiteral("Client inconnu"));
        // One slot per listed month, so position i here belongs to data.months[i] and monthIndex
        // can address both.
        row.months = QList<SuiviMonth>(data.months.size());
        for (const auto &vente : salesById.value(id)) {
            const qint64 amount =
                Money::readWholeOr0(vente->montant.value_or(QString()), QStringLiteral("[Convention]"));
            const auto from = suiviDate(vente->debut_echeance);
            const auto to = suiviDate(vente->fin_echeance);
            if (from && to) {
                // Counts calendar months with both ends included, whatever the day: 15 November
                // 2023 to 3 February 2024 is 12 - 9 + 1 = 4. An end in a month before the start
                // gives less than 1, and the sale is left out.
                const int count = (to->year() - from->year()) * 12 + (to->month() - from->month()) + 1;
                if (count < 1)
                    continue;
                const QList<qint64> shares = spread(amount, count);
                QDate month(from->year(), from->month(), 1);
                for (int i = 0; i < count; ++i, month = month.addMonths(1)) {
                    // A month that is not in the table gives -1 and its share is skipped, never
                    // written out of range.
                    const int at = monthIndex.value(suiviKey(month), -1);
                    if (at >= 0)
                        row.months[at].credits += shares[i];
                }
                // The sale is already spread over its due months; going on would add its full
                // amount again in the month it was sold.
                continue;
            }
            // Without both due dates the whole amount goes to the month of the sale, and a sale
            // with no readable date is left out.
            const auto sold = suiviDate(vente->date.value_or(QString()));
            if (!sold)
                continue;
            const int at = monthIndex.value(suiviKey(*sold), -1);
            if (at >= 0)
                row.months[at].credits += amount;
        }
        // Settlements are entered in full in the month they were paid. figuresOf first takes off
        // the client's own credit, so its versements can be lower than the total of this row.
        for (const auto &reglement : index.reglementsOfClient(id)) {
            const auto paid = suiviDate(reglement->date.value_or(QString()));
            if (!paid)
                continue;
            const int at = monthIndex.value(suiviKey(*paid), -1);
            if (at >= 0)
                row.months[at].versements +=
                    Money::readWholeOr0(reglement->montant.value_or(QString()), QStringLiteral("[Convention]"));
        }
        // Clients with nothing bought or paid in the listed months get no row, so data.clients can
        // be shorter than the list of ids.
        if (row.totalCredits() > 0 || row.totalVersements() > 0)
            data.clients.append(row);
    }
    return data;
}

} // namespace ConventionSuivi
