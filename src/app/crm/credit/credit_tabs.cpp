/*
 * Turns the credit portfolio and the users box into the tabs of the credit customers list. build
 * first makes one common list of users who owe something, then copies it into each tab, keeping
 * the rows that belong there and recounting them by the tab's kind of credit. Within a tab, the
 * rows are then grouped by month through their indexes. The small functions around it supply its
 * inputs (seller filter, conventions switch) and its texts (month names, tab titles).
 */
#include "crm/credit/credit_tabs.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace {

// "aucun" is a stored word for no name, matched exactly, and counts the same as an empty one.
bool creditTabsNoName(const QString &nom)
{
    return nom.isEmpty() || nom == QLatin1String("aucun");
}

// The maps hold positions in `list`, so the list must not be reordered or shortened once they are
// filled.
struct CreditTabsUsers {
    QHash<QString, int> byUid;   // first user of each uid, box order
    QHash<QString, int> byToken; // first user of each sign-in token
    QList<std::shared_ptr<AllUser>> list;

    std::shared_ptr<AllUser> firstWithUid(const QString &uid) const
    {
        const auto it = byUid.constFind(uid);
        return it == byUid.constEnd() ? nullptr : list.at(*it);
    }
    // The first user whose uid or token is `id`.
    std::shared_ptr<AllUser> firstNamed(const QString &id) const
    {
        // -1 stands for not found, since 0 is a valid position.
        const int a = byUid.value(id, -1);
        const int b = byToken.value(id, -1);
        if (a < 0 && b < 0)
            return nullptr;
        // When both match, the earlier user in box order wins: uid at 7 and token at 3 give the
        // user at 3.
        return list.at(a < 0 ? b : (b < 0 ? a : std::min(a, b)));
    }
};

// Cuts day, hour and minute off a key written as yyyyMMddHHmm: 202503141530 / 1000000 is 202503,
// which gives "2025-03". The zero padding makes text order the same as date order, which the sort
// of the months relies on.
QString creditTabsMonthKey(qint64 minuteKey)
{
    const qint64 month = minuteKey / 1000000;
    return QStringLiteral("%1-%2").arg(month / 100, 4, 10, QLatin1Char('0')).arg(month % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace CreditTabs {

// Roles other than "3" get no filter. The token is looked up only when no uid is stored.
std::optional<QString> filtreAuteur()
{
    const Preferences &prefs = Preferences::instance();
    if (CurrentSession::role(prefs).value_or(QString()) != QLatin1String("3"))
        return std::nullopt;
    QString id = CurrentSession::uid(prefs).value_or(QString());
    if (!CurrentSession::uid(prefs))
        id = CurrentSession::token(prefs).value_or(QString());
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// The switch is kept per shop, so the answer follows the shop of the current session.
bool conventionsEnabled()
{
    const Preferences &prefs = Preferences::instance();
    const QString shop = CurrentSession::shopId(prefs).value_or(QString());
    return FeatureSwitches::isOn(FeatureSwitches::Key::Conventions, prefs, shop);
}

QString monthName(const QString &key)
{
    static const QStringList names = {
        QStringLiteral("Janvier"), QStringLiteral("Février"), QStringLiteral("Mars"), QStringLiteral("Avril"),
        QStringLiteral("Mai"), QStringLiteral("Juin"), QStringLiteral("Juillet"), QStringLiteral("Août"),
        QStringLiteral("Septembre"), QStringLiteral("Octobre"), QStringLiteral("Novembre"), QStringLiteral("Décembre")};
    // Parts after the second are ignored: "2025-03-14" also gives "Mars 2025".
    const QStringList parts = key.split(QLatin1Char('-'));
    if (parts.size() < 2)
        return key;
    bool yearOk = false, monthOk = false;
    const int year = parts.at(0).toInt(&yearOk);
    const int month = parts.at(1).toInt(&monthOk);
    // The range check also protects names.at below: month 3 reads index 2, and a 0 or a 13 would
    // fall outside the list.
    if (!yearOk || !monthOk || month < 1 || month > 12)
        return key;
    return names.at(month - 1) + QLatin1Char(' ') + QString::number(year);
}

// The positions must follow the order in which build appends its kinds: simple first, then
// convention, then slate. The slate tab is therefore at 2 with conventions and at 1 without.
QString tabTitle(int position, bool conventions, bool hasArdoise)
{
    if (position == 1 && conventions)
        return QStringLiteral("Crédits Convention");
    if (hasArdoise && position == (conventions ? 2 : 1))
        return QStringLiteral("Ardoise");
    return QStringLiteral("Crédits Simples");
}

// A users box that does not open, or figures that cannot be worked out, end the build with that
// status and not with an empty list.
StoreResult<Result> build(const std::optional<QString> &filtre, bool conventions, const QDate &today)
{
    auto usersBox = Boxes::getUsers();
    if (!usersBox)
        return usersBox.status();
    auto figures = CreditBalance::portefeuille(filtre);
    if (!figures)
        return figures.status();
    const CreditBalance::Portefeuille &portefeuille = figures.value();

    CreditTabsUsers users;
    // users.list is filled in the same order as `keyed`, null users included, so one index means
    // the same user in both.
    QList<std::pair<StoreKey, std::shared_ptr<AllUser>>> keyed = usersBox.value().toMap();
    users.list.reserve(keyed.size());
    for (const auto &entry : keyed)
        users.list.append(entry.second);
    // From the last user back, so that the first of each id stays.
    for (int i = int(users.list.size()) - 1; i >= 0; --i) {
        const auto &user = users.list.at(i);
        if (!user)
            continue;
        // insert overwrites, so going backwards leaves the lowest position for each id. A user
        // without a uid is filed under the empty text.
        users.byUid.insert(user->uid.value_or(QString()), i);
        if (user->token)
            users.byToken.insert(*user->token, i);
    }

    // The credit list: one entry per user owing something by its own count,
    // the last user first.
    QList<Entry> listed;
    // Goes through user records, not uids: two users sharing a uid make two rows with the same
    // figures.
    for (int i = int(keyed.size()) - 1; i >= 0; --i) {
        const auto &[key, user] = keyed.at(i);
        if (!user)
            continue;
        const QString uid = user->uid.value_or(QString());
        const qint64 total = portefeuille.of(uid).creditListTotal();
        // Only an exact 0 is dropped here; a negative total is dropped later in each tab, after
        // the recount.
        if (total == 0)
            continue;
        Entry entry;
        entry.uid = uid;
        entry.total = total;
        // The key keeps its type, number or text, so that it can still point to the same record in
        // the box.
        entry.map = {{QStringLiteral("uid"), uid},
                     {QStringLiteral("nom"), user->nom.value_or(QString())},
                     {QStringLiteral("key"), key.isInteger() ? QVariant(qint64(key.integer())) : QVariant(key.text())},
                     {QStringLiteral("total"), total},
                     {QStringLiteral("telephone"), user->telephone.value_or(QString())}};
        // Completion from the first user of that uid.
        QString nom = entry.map.value(QStringLiteral("nom")).toString();
        QString telephone = entry.map.value(QStringLiteral("telephone")).toString();
        // Name and phone are completed independently, each only when it is missing. An empty uid
        // is left alone, as it would bring in the details of an unrelated user who has none
        // either.
        if ((creditTabsNoName(nom) || telephone.isEmpty()) && !uid.isEmpty()) {
            if (const auto first = users.firstWithUid(uid)) {
                if (creditTabsNoName(nom))
                    entry.map[QStringLiteral("nom")] = first->nom.value_or(QString());
                if (telephone.isEmpty())
                    entry.map[QStringLiteral("telephone")] = first->telephone.value_or(QString());
            }
        }
        listed.append(entry);
    }

    Result result;
    result.hasConvention = conventions;
    result.hasArdoise = portefeuille.anySlateSale;
    struct TabKind { QString label; bool slate; bool convention; };
    QList<TabKind> kinds = {{QStringLiteral("Simples"), false, false}};
    if (result.hasConvention)
        kinds.append({QStringLiteral("Convention"), false, true});
    if (result.hasArdoise)
        kinds.append({QStringLiteral("Ardoise"), true, false});

    // Same form as creditTabsMonthKey, so undated sales join the group of the current month.
    const QString thisMonth = today.toString(QStringLiteral("yyyy-MM"));
    for (int position = 0; position < kinds.size(); ++position) {
        const TabKind &kind = kinds.at(position);
        Tab tab;
        tab.label = kind.label;
        tab.title = tabTitle(position, result.hasConvention, result.hasArdoise);
        tab.slate = kind.slate;
        tab.convention = kind.convention;
        // The simple and convention tabs both count plain credit; they differ by customer, not by
        // kind of sale.
        const auto figureKind = kind.slate ? CreditBalance::Kind::Slate : CreditBalance::Kind::Plain;

        // Taken by value: the recount below changes total and map for this tab only, and the next
        // tab starts again from the common list.
        for (Entry entry : listed) {
            const CreditBalance::Customer &customer = portefeuille.of(entry.uid);
            if (kind.slate) {
                if (customer.of(CreditBalance::Kind::Slate).sales == 0)
                    continue;
            } else {
                const auto user = users.firstWithUid(entry.uid);
                // Either the user's own convention or a convention sale makes a member. The single
                // test puts a customer in at most one of the two plain tabs, while the slate tab
                // may list her as well.
                const bool member = (user && !user->convention.value_or(QString()).isEmpty()) || customer.conventionSale;
                if (member != kind.convention)
                    continue;
            }
            const CreditBalance::KindFigures &own = customer.of(figureKind);
            if (own.sales > 0) {
                // Cancelled only when all her sales of this kind are: 2 of 3 gives false. Without
                // a sale of this kind, isCancelled stays unset and the overall total is kept.
                entry.isCancelled = own.cancelled == own.sales;
                entry.total = qint64(std::llround(own.total));
                entry.map[QStringLiteral("isCancelled")] = *entry.isCancelled;
                entry.map[QStringLiteral("total")] = entry.total;
            }
            if (entry.total <= 0)
                continue;
            // Taken from the customer as a whole, not from the tab's kind, so someone listed in a
            // plain and the slate tab has the same amount in both.
            entry.amount = customer.shown() ? customer.reste() : 0;

            // The row's name: a customer without name and phone may be known
            // under its sign-in token.
            QString nom = entry.map.value(QStringLiteral("nom")).toString();
            QString telephone = entry.map.value(QStringLiteral("telephone")).toString();
            // Only the local name and phone change from here on; the map handed to the account
            // screen keeps what it had.
            if (creditTabsNoName(nom) && telephone.isEmpty() && !entry.uid.isEmpty()) {
                if (const auto user = users.firstNamed(entry.uid)) {
                    if (creditTabsNoName(nom))
                        nom = user->nom.value_or(QString());
                    telephone = user->telephone.value_or(QString());
                } else {
                    Log::write(QStringLiteral("DEBUG credit - Utilisateur non trouvé pour uid: ") + entry.uid);
                }
            }
            entry.displayName = !creditTabsNoName(nom) ? nom : (!telephone.isEmpty() ? telephone : QStringLiteral("Client"));
            // The text "Client" alone does not decide, as it may be a real name: the row is left
            // undrawn only when name and phone are both empty.
            entry.drawn = !(entry.displayName == QLatin1String("Client") && nom.isEmpty() && telephone.isEmpty());
            // Cancelled rows stay in the list but add nothing to the tab's total; an unset
            // isCancelled counts as not cancelled.
            if (!entry.isCancelled.value_or(false))
                tab.total += entry.amount;
            tab.entries.append(entry);
        }

        // Months of the latest credit sale of the tab's kind.
        QHash<QString, int> monthIndex;
        for (int i = 0; i < tab.entries.size(); ++i) {
            const Entry &entry = tab.entries.at(i);
            const CreditBalance::KindFigures &own = portefeuille.of(entry.uid).of(figureKind);
            // A row without a sale of this kind has no month to go to: it stays in the tab's
            // entries and total only.
            if (own.sales == 0)
                continue;
            const QString key = own.latest ? creditTabsMonthKey(*own.latest) : thisMonth;
            auto it = monthIndex.constFind(key);
            if (it == monthIndex.constEnd()) {
                // The size before the append is the position the new month is about to take.
                it = monthIndex.insert(key, int(tab.months.size()));
                tab.months.append(Month{key, monthName(key), {}, 0});
            }
            // The reference is taken after the append, which may move the list's elements.
            Month &month = tab.months[*it];
            month.entries.append(i);
            month.amount += entry.amount;
        }
        // Newest first by text comparison. The positions in monthIndex no longer hold after this,
        // while the row indexes in each month still do, since tab.entries is not reordered.
        std::stable_sort(tab.months.begin(), tab.months.end(),
                         [](const Month &a, const Month &b) { return a.key > b.key; });
        result.tabs.append(tab);
    }
    return result;
}

} // namespace CreditTabs
