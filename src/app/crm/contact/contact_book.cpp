/*
 * Decides who is a customer or a supplier, turns stored texts into shown, searched or counted
 * values, and works out what the shop owes. The key functions work from the CrmIndexes singletons,
 * and usersAt() turns their keys into records for clients() and suppliers(). Amount texts pass
 * through one helper, so an unreadable one is counted the same way for prices and quantities.
 * supplierDebts() keeps its last result with the versions of the two indexes it came from, and
 * owedTo() adds up a part of that result.
 */
#include "crm/contact/contact_book.h"

#include "core/money/money.h"
#include "crm/crm_indexes.h"
#include "platform/log.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace ContactBook {

namespace {

bool bookIsControl(char16_t c)
{
    // The gaps in these ranges are deliberate: 0x09, 0x0A and 0x0D pass. The last range covers
    // delete and the control codes above it.
    return (c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

// One line per build for the texts that did not read, not one per record.
void bookReportUnreadable(int unreadable, const QString &what)
{
    if (unreadable > 0)
        Log::warn(QStringLiteral("[Contacts] %1 montant(s) illisible(s) compté(s) 0 (%2)").arg(unreadable).arg(what));
}

} // namespace

QString sanitizeDisplayString(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Works on UTF-16 units; surrogate halves lie outside the tested ranges, so characters
        // made of two units come through whole.
        const char16_t u = c.unicode();
        if (u == 0xFFFD)
            out.append(QLatin1Char('?'));
        else if (!bookIsControl(u))
            out.append(c);
    }
    // Trimming after the removal also takes spaces that stood behind a dropped character: 0x01
    // followed by " Ali" ends as "Ali".
    return out.trimmed();
}

QString rowTitle(const AllUser &user, const QString &fallback)
{
    const QString nom = sanitizeDisplayString(user.nom.value_or(QString()));
    if (!nom.isEmpty())
        return nom;
    if (!sanitizeDisplayString(user.telephone.value_or(QString())).isEmpty())
        return user.telephone.value_or(QString());
    return fallback;
}

QList<UserPtr> filterUsers(const QList<UserPtr> &users, const QString &search)
{
    // This path returns the list untouched, null entries included; a real search drops them.
    if (search.isEmpty())
        return users;
    const QString needle = search.toLower();
    QList<UserPtr> out;
    for (const UserPtr &user : users) {
        if (!user)
            continue;
        if (sanitizeDisplayString(user->nom.value_or(QString())).toLower().contains(needle)
            || sanitizeDisplayString(user->telephone.value_or(QString())).toLower().contains(needle))
            out.append(user);
    }
    return out;
}

namespace {

// Walks the users once in box order, so a user who meets both conditions is still listed once.
// `listed` is asked only when the role does not match.
QList<StoreKey> bookUserKeys(const QString &role, const std::function<bool(const QString &uid)> &listed)
{
    QList<StoreKey> out;
    CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    for (const StoreKey &key : users.ordered()) {
        // Used without a null test, so each key from ordered() must have an entry in the same
        // index.
        const CrmIndexes::UserEntry *user = users.entry(key);
        if (user->role == role || listed(user->uid))
            out.append(key);
    }
    return out;
}

} // namespace

QList<StoreKey> clientKeys()
{
    // A failed box is only logged; the list is still built from the indexes, so users of role "1"
    // stay listed.
    if (!Boxes::getVentes().ok())
        Log::error(QStringLiteral("❌ Erreur récupération clients: ") + Boxes::getVentes().errorString());
    const CrmIndexes::SalesIndex &sales = CrmIndexes::SalesIndex::instance();
    return bookUserKeys(QStringLiteral("1"), [&sales](const QString &uid) { return sales.isCustomer(uid); });
}

QList<StoreKey> supplierKeys()
{
    if (!Boxes::getStocks().ok())
        Log::error(QStringLiteral("❌ Erreur récupération fournisseurs: ") + Boxes::getStocks().errorString());
    const CrmIndexes::StockProvidersIndex &stocks = CrmIndexes::StockProvidersIndex::instance();
    // The empty uid is refused before the lookup, so a user without one is not tied to whatever
    // the index holds under the empty id.
    return bookUserKeys(QStringLiteral("2"), [&stocks](const QString &uid) { return !uid.isEmpty() && !stocks.keysOf(uid).empty(); });
}

QList<StoreKey> filterKeys(const QList<StoreKey> &keys, const QString &search)
{
    if (search.isEmpty())
        return keys;
    const QString needle = search.toLower();
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    QList<StoreKey> out;
    for (const StoreKey &key : keys) {
        const CrmIndexes::UserEntry *user = users.entry(key);
        // The index already holds both texts lower-cased, so no record is read per keystroke. A
        // key without an entry fails any search but is kept when the search is empty.
        if (user && (user->nameLower.contains(needle) || user->phoneLower.contains(needle)))
            out.append(key);
    }
    return out;
}

QList<UserPtr> usersAt(const QList<StoreKey> &keys)
{
    QList<UserPtr> out;
    out.reserve(keys.size());
    for (const StoreKey &key : keys)
        if (UserPtr user = CrmIndexes::UsersIndex::record(key))
            out.append(std::move(user));
    return out;
}

QList<UserPtr> clients()
{
    return usersAt(clientKeys());
}

QList<UserPtr> suppliers()
{
    return usersAt(supplierKeys());
}

namespace {

double bookCounted(const std::optional<double> &value, const std::optional<QString> &text, int *unreadable)
{
    // Counts a failure only when there was something to read: "abc" that gives no value adds one,
    // while "  " or an absent text adds nothing. A text that reads as zero has a value, so it is
    // not counted.
    if (!value && unreadable && text && !text->trimmed().isEmpty())
        ++*unreadable;
    return value.value_or(0.0);
}

} // namespace

double readNumber(const std::optional<QString> &text, int *unreadable)
{
    return bookCounted(text ? Money::read(*text) : std::nullopt, text, unreadable);
}

double readQuantity(const std::optional<QString> &text, int *unreadable)
{
    return bookCounted(text ? Money::readQuantity(*text) : std::nullopt, text, unreadable);
}

qint64 readWhole(const std::optional<QString> &text, int *unreadable)
{
    return Money::round(readNumber(text, unreadable));
}

qint64 stockWorth(const AllStock &stock, int *unreadable)
{
    // Rounds only the product: 2.5 at 333.3 is 833.25, so 833, whereas rounding each factor first
    // would give another figure. Two unreadable texts raise the counter by two.
    return Money::round(readQuantity(stock.quant, unreadable) * readNumber(stock.achat, unreadable));
}

SupplierDebts supplierDebts()
{
    const CrmIndexes::StockProvidersIndex &stocks = CrmIndexes::StockProvidersIndex::instance();
    const CrmIndexes::SupplierPaymentsIndex &payments = CrmIndexes::SupplierPaymentsIndex::instance();
    static SupplierDebts cached;
    // Starts at the highest value on both sides so the first call does not match and computes the
    // result.
    static std::pair<quint64, quint64> cachedAt{~quint64(0), ~quint64(0)};
    if (cachedAt == std::pair{stocks.version(), payments.version()})
        return cached;
    SupplierDebts out;
    int unreadable = 0;
    QList<std::pair<StoreKey, QString>> firsts;
    for (auto it = stocks.groups().cbegin(); it != stocks.groups().cend(); ++it) {
        qint64 sum = 0;
        for (const StoreKey &key : *it) {
            const CrmIndexes::StockEntry *stock = stocks.entry(key);
            sum += stock->worth;
            unreadable += stock->unreadable;
        }
        out.purchases.insert(it.key(), sum);
        // front() needs a group that is not empty, and stands for the provider's first entry, so
        // keys within a group must be in stored order.
        firsts.append({it->front(), it.key()});
    }
    // In order of each provider's first stock entry.
    std::sort(firsts.begin(), firsts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &first : std::as_const(firsts))
        out.order.append(first.second);
    for (auto it = payments.groups().cbegin(); it != payments.groups().cend(); ++it) {
        qint64 sum = 0;
        for (const StoreKey &key : *it) {
            const CrmIndexes::SupplierPaymentEntry *payment = payments.entry(key);
            sum += payment->amount;
            unreadable += payment->unreadable;
        }
        out.payments.insert(it.key(), sum);
    }
    // Only providers with stock can have a debt. Purchases of 5000 against 3000 paid leave 2000;
    // with 6000 paid nothing is inserted and debtOf() answers 0.
    for (const QString &id : std::as_const(out.order)) {
        const qint64 debt = out.purchases.value(id) - out.payments.value(id, 0);
        if (debt > 0)
            out.debts.insert(id, debt);
    }
    // Reached only when the figures are recomputed, so calls answered from the cache do not repeat
    // the warning.
    bookReportUnreadable(unreadable, QStringLiteral("dettes fournisseurs"));
    cached = out;
    cachedAt = {stocks.version(), payments.version()};
    return out;
}

qint64 owedTo(const SupplierDebts &debts, const QList<StoreKey> &suppliers)
{
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    QSet<QString> counted;
    qint64 total = 0;
    for (const StoreKey &key : suppliers) {
        const auto *user = users.entry(key);
        // Debts are held by uid, so two users sharing one uid must count once: a debt of 2000 adds
        // 2000, not 4000.
        if (user && !counted.contains(user->uid)) {
            counted.insert(user->uid);
            total += debts.debtOf(user->uid);
        }
    }
    return total;
}

QSet<QString> clientsWithAppointment()
{
    QSet<QString> out;
    const CrmIndexes::AppointmentsIndex &rdvs = CrmIndexes::AppointmentsIndex::instance();
    for (auto it = rdvs.groups().cbegin(); it != rdvs.groups().cend(); ++it)
        if (rdvs.hasActive(it.key()))
            out.insert(it.key());
    return out;
}

bool hasAppointment(const QString &uid)
{
    // Trimmed to match the way appointments are grouped; the uid would otherwise miss its group
    // over a stray space.
    return CrmIndexes::AppointmentsIndex::instance().hasActive(uid.trimmed());
}

} // namespace ContactBook
