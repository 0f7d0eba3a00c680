/*
 * Works out who the clients and suppliers are, what is owed to each supplier, and how stored text
 * is cleaned, searched and read as a number. Lists and debts are read from the boxes on every
 * call, and a box that cannot be read adds nothing instead of stopping the work. Amounts pass
 * through readNumber() and then bookRound(), so text that does not read counts as 0;
 * supplierDebts() adds up the number of such texts and logs them once at the end.
 */
#include "crm/contact_book.h"

#include "common/lenient_amount.h"
#include "platform/log.h"

#include <cmath>
#include <limits>

namespace ContactBook {

namespace {

bool bookIsControl(char16_t c)
{
    // Tab, line feed and carriage return are not counted as control characters here; DEL and the
    // range 0x80 to 0x9F are.
    return (c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

// One line per build for the texts that did not read, not one per record.
void bookReportUnreadable(int unreadable, const QString &what)
{
    if (unreadable > 0)
        Log::warn(QStringLiteral("[Contacts] %1 montant(s) illisible(s) compté(s) 0 (%2)").arg(unreadable).arg(what));
}

qint64 bookRound(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Kept below the qint64 maximum of about 9.22e18, because llround gives no dependable result
    // for a value that does not fit.
    constexpr double limit = 9.0e18;
    if (value > limit || value < -limit)
        return 0;
    return qint64(std::llround(value));
}

} // namespace

QString sanitizeDisplayString(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0xFFFD)
            out.append(QLatin1Char('?'));
        else if (!bookIsControl(u))
            out.append(c);
    }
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
    if (search.isEmpty())
        return users;
    const QString needle = search.toLower();
    QList<UserPtr> out;
    for (const UserPtr &user : users) {
        if (!user)
            continue;
        // Both sides are in lower case and the stored text is cleaned first, so hidden control
        // characters inside a name cannot break a match.
        if (sanitizeDisplayString(user->nom.value_or(QString())).toLower().contains(needle)
            || sanitizeDisplayString(user->telephone.value_or(QString())).toLower().contains(needle))
            out.append(user);
    }
    return out;
}

QList<UserPtr> clients()
{
    QSet<QString> ids;
    const auto ventes = Boxes::getVentes();
    if (ventes.ok() && ventes.value().box()) {
        ventes.value().box()->forEachEntry([&ids](const StoreKey &, const StoreValue &value) {
            const auto vente = std::dynamic_pointer_cast<AllVente>(value.toRecord());
            if (!vente || !vente->client)
                return;
            const QString &client = *vente->client;
            if (!client.isEmpty() && client != QLatin1String("s"))
                ids.insert(client);
        });
    } else {
        Log::error(QStringLiteral("❌ Erreur récupération clients: ") + ventes.errorString());
    }
    QList<UserPtr> out;
    const auto users = Boxes::getUsers();
    if (!users.ok())
        return out;
    for (const UserPtr &user : users.value().values()) {
        // Either the role or a sale is enough. An empty id never enters ids, so a user without a
        // uid is listed only by role.
        if (user && (user->role == QLatin1String("1") || ids.contains(user->uid.value_or(QString()))))
            out.append(user);
    }
    return out;
}

QList<UserPtr> suppliers()
{
    QSet<QString> ids;
    const auto stocks = Boxes::getStocks();
    if (stocks.ok() && stocks.value().box()) {
        stocks.value().box()->forEachEntry([&ids](const StoreKey &, const StoreValue &value) {
            const auto stock = std::dynamic_pointer_cast<AllStock>(value.toRecord());
            if (stock && stock->provider && !stock->provider->isEmpty())
                ids.insert(*stock->provider);
        });
    } else {
        Log::error(QStringLiteral("❌ Erreur récupération fournisseurs: ") + stocks.errorString());
    }
    QList<UserPtr> out;
    const auto users = Boxes::getUsers();
    if (!users.ok())
        return out;
    for (const UserPtr &user : users.value().values()) {
        if (user && (user->role == QLatin1String("2") || ids.contains(user->uid.value_or(QString()))))
            out.append(user);
    }
    return out;
}

double readNumber(const std::optional<QString> &text, int *unreadable)
{
    // Most stored amounts are plain digits: those need no general reader.
    if (text && !text->isEmpty() && text->size() <= 15) {
        // At most 15 digits, so the value neither overflows qint64 nor loses precision as a
        // double, which is exact up to 2^53, about 9.0e15. "1500" is read here as 1500; "1 500"
        // stops at the space and goes to the lenient reader.
        qint64 value = 0;
        bool plain = true;
        for (const QChar c : *text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                plain = false;
                break;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        if (plain)
            return double(value);
    }
    if (text) {
        if (const auto value = LenientAmount::read(*text))
            return *value;
    }
    // A missing amount is counted as well as one that does not read.
    if (unreadable)
        ++*unreadable;
    return 0.0;
}

qint64 readWhole(const std::optional<QString> &text, int *unreadable)
{
    return bookRound(readNumber(text, unreadable));
}

qint64 stockWorth(const AllStock &stock, int *unreadable)
{
    // The product is rounded, not the factors: 2.5 at 333 gives 832.5, which becomes 833, where
    // rounding the quantity first would give 999.
    return bookRound(readNumber(stock.quant, unreadable) * readNumber(stock.achat, unreadable));
}

SupplierDebts supplierDebts()
{
    SupplierDebts out;
    int unreadable = 0;
    const auto stocks = Boxes::getStocks();
    if (stocks.ok()) {
        for (const auto &stock : stocks.value().values()) {
            if (!stock || !stock->provider || stock->provider->isEmpty())
                continue;
            // order takes an id at its first purchase only, so each supplier is listed once, in
            // the order the stock was read.
            auto it = out.purchases.find(*stock->provider);
            if (it == out.purchases.end()) {
                it = out.purchases.insert(*stock->provider, 0);
                out.order.append(*stock->provider);
            }
            *it += stockWorth(*stock, &unreadable);
        }
    }
    const auto payments = Boxes::getPaiementDetteFournisseurs();
    if (payments.ok()) {
        // Payments without a supplier gather under an empty id. Purchases never use that id, so
        // they lower no debt.
        for (const auto &payment : payments.value().values())
            if (payment)
                out.payments[payment->fournisseur.value_or(QString())] += readWhole(payment->montant, &unreadable);
    }
    // Purchases of 50000 and payments of 20000 give a debt of 30000, added to total. With payments
    // of 60000 the difference is -10000: the supplier gets no entry in debts and takes nothing off
    // what is owed to the others.
    for (const QString &id : std::as_const(out.order)) {
        const qint64 debt = out.purchases.value(id) - out.payments.value(id, 0);
        if (debt > 0) {
            out.debts.insert(id, debt);
            out.total += debt;
        }
    }
    bookReportUnreadable(unreadable, QStringLiteral("dettes fournisseurs"));
    return out;
}

QSet<QString> clientsWithAppointment()
{
    QSet<QString> out;
    const auto rdvs = Boxes::getRendezVous();
    if (!rdvs.ok() || !rdvs.value().box())
        return out;
    rdvs.value().box()->forEachEntry([&out](const StoreKey &, const StoreValue &value) {
        const auto rdv = std::dynamic_pointer_cast<AllRendezVous>(value.toRecord());
        // An appointment without a statut counts as still standing; only annule, in upper or lower
        // case, is left out.
        if (!rdv || rdv->statut.value_or(QString()).toLower() == QLatin1String("annule"))
            return;
        const QString id = rdv->clientId.value_or(QString()).trimmed();
        if (!id.isEmpty())
            out.insert(id);
    });
    return out;
}

} // namespace ContactBook
