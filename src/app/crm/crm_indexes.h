#pragma once

#include "models/boxes.h"
#include "models/record_index.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// What the customer, supplier, convention and payer-scheme screens read of
// the large boxes, each index kept current by its box's change events: a
// keystroke, a tap or a redraw reads these, never the whole box. Built at
// first use, for the whole process.
namespace CrmIndexes {

// A sale: its customer, amounts and what a payer scheme looks at.
struct SaleEntry {
    QString client;
    QString vid;
    QString motifLower;  // the label in lower case, for sales a payer scheme may cover
    double amount = 0;   // montant, 0 when unreadable
    double cpar = 0;     // the covered share as stored, 0 when unreadable
    bool convention = false;
    bool payerCandidate = false; // type "2" or the convention flag
};

class SalesIndex : public RecordIndex<AllVente, SaleEntry>
{
public:
    static SalesIndex &instance();
    // A customer of at least one sale ("" and "s" are no customer).
    bool isCustomer(const QString &uid) const;
    // The sales whose vid is `vid`, in box order.
    const Keys &keysOfVid(const QString &vid) const;
    // The payer-candidate sales by lower-cased label (non-empty labels).
    const QHash<QString, Keys> &candidatesByMotif() const { return m_byMotif; }
    // The whole francs of a client's sales with the convention flag (each
    // amount rounded), or nothing when he has none; kept as sales change.
    std::optional<qint64> conventionSum(const QString &client) const;

protected:
    StoreResult<TypedBox<AllVente>> openBox() const override { return Boxes::getVentes(); }
    void readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const override;
    SaleEntry entryOf(const AllVente &vente) const override;
    Groups groupsOf(const SaleEntry &entry) const override { return Groups{entry.client}; }
    void added(const StoreKey &key, const SaleEntry &entry) override;
    void removed(const StoreKey &key, const SaleEntry &entry) override;
    void cleared() override;

private:
    struct ConventionSum {
        qint64 whole = 0;
        int count = 0;
    };
    QHash<QString, Keys> m_byVid;
    QHash<QString, Keys> m_byMotif;
    QHash<QString, ConventionSum> m_conventionSums;
};

// A sale as the settled-credit history weighs it: its customer, id, kind
// and the minute of its date.
struct HistorySaleEntry {
    QString client;
    QString vid;
    std::optional<qint64> minuteKey; // yyyyMMddHHmm, when the date reads
    std::optional<qint64> minutes;   // minutes from a fixed day, the same
    char type = 0;                   // '1', '2', or 0 for any other kind
};

class HistorySalesIndex : public RecordIndex<AllVente, HistorySaleEntry>
{
public:
    static HistorySalesIndex &instance();
    // Minutes from a fixed day of a yyyyMMddHHmm minute, enough to compare
    // and subtract.
    static std::optional<qint64> minutesOf(const std::optional<qint64> &minuteKey);

protected:
    StoreResult<TypedBox<AllVente>> openBox() const override { return Boxes::getVentes(); }
    void readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const override;
    HistorySaleEntry entryOf(const AllVente &vente) const override;
    Groups groupsOf(const HistorySaleEntry &entry) const override { return Groups{entry.client}; }
};

// A settlement of a customer's credit.
struct SettlementEntry {
    QString client;
    double amount = 0;
};

class SettlementsIndex : public RecordIndex<AllReglement, SettlementEntry>
{
public:
    static SettlementsIndex &instance();
    // The client's settlements: the amounts added in box order, and the
    // same in whole francs (each one rounded).
    double sumOf(const QString &client) const;
    qint64 wholeSumOf(const QString &client) const { return m_wholeSums.value(client); }

protected:
    StoreResult<TypedBox<AllReglement>> openBox() const override { return Boxes::getReglements(); }
    void readAll(const TypedBox<AllReglement> &box, const std::function<void(const StoreKey &, const AllReglement &)> &visit) const override;
    SettlementEntry entryOf(const AllReglement &reglement) const override;
    Groups groupsOf(const SettlementEntry &entry) const override { return Groups{entry.client}; }
    void added(const StoreKey &, const SettlementEntry &entry) override;
    void removed(const StoreKey &, const SettlementEntry &entry) override;
    void cleared() override { m_wholeSums.clear(); }

private:
    QHash<QString, qint64> m_wholeSums;
};

// A stock entry with a provider: what it cost.
struct StockEntry {
    QString provider;
    qint64 worth = 0;
    int unreadable = 0;
};

class StockProvidersIndex : public RecordIndex<AllStock, StockEntry>
{
public:
    static StockProvidersIndex &instance();

protected:
    StoreResult<TypedBox<AllStock>> openBox() const override { return Boxes::getStocks(); }
    void readAll(const TypedBox<AllStock> &box, const std::function<void(const StoreKey &, const AllStock &)> &visit) const override;
    StockEntry entryOf(const AllStock &stock) const override;
    Groups groupsOf(const StockEntry &entry) const override
    {
        return entry.provider.isEmpty() ? Groups{} : Groups{entry.provider};
    }
};

// A payment to a supplier.
struct SupplierPaymentEntry {
    QString fournisseur;
    qint64 amount = 0;
    int unreadable = 0;
};

class SupplierPaymentsIndex : public RecordIndex<AllPaiementDetteFournisseur, SupplierPaymentEntry>
{
public:
    static SupplierPaymentsIndex &instance();

protected:
    StoreResult<TypedBox<AllPaiementDetteFournisseur>> openBox() const override { return Boxes::getPaiementDetteFournisseurs(); }
    void readAll(const TypedBox<AllPaiementDetteFournisseur> &box,
                 const std::function<void(const StoreKey &, const AllPaiementDetteFournisseur &)> &visit) const override;
    SupplierPaymentEntry entryOf(const AllPaiementDetteFournisseur &payment) const override;
    Groups groupsOf(const SupplierPaymentEntry &entry) const override { return Groups{entry.fournisseur}; }
};

// An appointment: its customer (trimmed) and whether it was cancelled.
struct AppointmentEntry {
    QString client;
    bool cancelled = false;
};

class AppointmentsIndex : public RecordIndex<AllRendezVous, AppointmentEntry>
{
public:
    static AppointmentsIndex &instance();
    // The customer holds an appointment that is not cancelled.
    bool hasActive(const QString &trimmedUid) const { return m_active.value(trimmedUid) > 0; }

protected:
    StoreResult<TypedBox<AllRendezVous>> openBox() const override { return Boxes::getRendezVous(); }
    void readAll(const TypedBox<AllRendezVous> &box, const std::function<void(const StoreKey &, const AllRendezVous &)> &visit) const override;
    AppointmentEntry entryOf(const AllRendezVous &rdv) const override;
    Groups groupsOf(const AppointmentEntry &entry) const override
    {
        return entry.client.isEmpty() ? Groups{} : Groups{entry.client};
    }
    void added(const StoreKey &, const AppointmentEntry &entry) override;
    void removed(const StoreKey &, const AppointmentEntry &entry) override;
    void cleared() override { m_active.clear(); }

private:
    QHash<QString, int> m_active;
};

// A user, and the texts the lists show and search.
struct UserEntry {
    QString uid;
    QString token;
    QString nom;
    QString role;
    QString nomLower;   // the name as stored, lower-cased
    QString nameLower;  // sanitised, lower-cased
    QString phoneLower; // sanitised, lower-cased
};

class UsersIndex : public RecordIndex<AllUser, UserEntry>
{
public:
    static UsersIndex &instance();
    // Listed under its uid and under its token: the first user (box order)
    // whose uid or token is `id`.
    std::optional<StoreKey> firstByUidOrToken(const QString &id) const;
    // The first user whose uid is exactly `uid`.
    std::optional<StoreKey> firstByUid(const QString &uid) const;
    // Every user key in box order (kept until the box changes).
    const Keys &ordered();
    // The record itself (read whole, once).
    static std::shared_ptr<AllUser> record(const StoreKey &key);

protected:
    StoreResult<TypedBox<AllUser>> openBox() const override { return Boxes::getUsers(); }
    void readAll(const TypedBox<AllUser> &box, const std::function<void(const StoreKey &, const AllUser &)> &visit) const override;
    UserEntry entryOf(const AllUser &user) const override;
    Groups groupsOf(const UserEntry &entry) const override;

private:
    Keys m_ordered;
    quint64 m_orderedVersion = ~quint64(0);
};

// An invoice: what the list filters, searches and sorts on.
struct FactureEntry {
    QString auteur;
    QString etatLower;
    QString numeroLower;
    QString montantLower;
    QString client;
    QString dateText;
    QDateTime when; // the date's minute, when it reads
    int rank = 0;   // 0 a readable date, 1 an unreadable one, 2 none
};

class FacturesIndex : public RecordIndex<AllFacture, FactureEntry>
{
public:
    static FacturesIndex &instance();
    // Every invoice newest first: readable dates by minute, then unreadable
    // ones by their text (greatest first), then those without a date; box
    // order among equals. Sorted again only after a change of the box.
    const Keys &newestFirst();
    // The minute a stored invoice date reads as ("yyyy-MM-dd HH:mm", what
    // follows ignored).
    static std::optional<QDateTime> minuteOf(const QString &text);

protected:
    StoreResult<TypedBox<AllFacture>> openBox() const override { return Boxes::getFactures(); }
    void readAll(const TypedBox<AllFacture> &box, const std::function<void(const StoreKey &, const AllFacture &)> &visit) const override;
    FactureEntry entryOf(const AllFacture &facture) const override;
    Groups groupsOf(const FactureEntry &) const override { return Groups{}; }

private:
    Keys m_sorted;
    quint64 m_sortedVersion = ~quint64(0);
};

// A product's name by its pid.
struct ProductNameEntry {
    QString pid;
    QString nom;
    bool hasPid = false;
};

class ProductNamesIndex : public RecordIndex<AllProduct, ProductNameEntry>
{
public:
    static ProductNamesIndex &instance();
    // The name of the first product (box order) whose pid is exactly `pid`.
    std::optional<QString> nameOf(const QString &pid) const;
    // The same for the first product whose trimmed pid is `trimmedPid`.
    std::optional<QString> nameOfTrimmed(const QString &trimmedPid) const;

protected:
    StoreResult<TypedBox<AllProduct>> openBox() const override { return Boxes::getProducts(); }
    void readAll(const TypedBox<AllProduct> &box, const std::function<void(const StoreKey &, const AllProduct &)> &visit) const override;
    ProductNameEntry entryOf(const AllProduct &product) const override;
    Groups groupsOf(const ProductNameEntry &entry) const override { return entry.hasPid ? Groups{entry.pid} : Groups{}; }
    void added(const StoreKey &key, const ProductNameEntry &entry) override;
    void removed(const StoreKey &key, const ProductNameEntry &entry) override;
    void cleared() override { m_trimmed.clear(); }

private:
    QHash<QString, Keys> m_trimmed;
};

// The record of a typed box under `key`, or none.
template <class T>
std::shared_ptr<T> recordAt(StoreResult<TypedBox<T>> box, const StoreKey &key)
{
    return box.ok() ? box.value().get(key) : nullptr;
}

// The records under `keys`, in their order.
template <class T>
QList<std::shared_ptr<T>> recordsAt(const TypedBox<T> &box, const std::vector<StoreKey> &keys)
{
    QList<std::shared_ptr<T>> out;
    out.reserve(qsizetype(keys.size()));
    for (const StoreKey &key : keys)
        if (auto record = box.get(key))
            out.append(std::move(record));
    return out;
}

} // namespace CrmIndexes
