#pragma once

#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/record_index.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

// What the point-of-sale detail screen reads of the large boxes, by point
// of sale, kept current by the boxes' change events: opening the screen of
// one point, or one record changed, touches that point's records only.
// Built at first use, for the whole process.
namespace PosIndexes {

// The four sales tabs of a point: paid sales (not cancelled), credits,
// slates and expenses.
enum class SaleList { Ventes = 0, Credits, Ardoise, Depense };
constexpr int saleListCount = 4;

// What the tabs read of a sale to filter, sort and count it.
struct SaleEntry {
    std::optional<QString> point;
    QString auteur;
    QString date;      // as stored
    double amount = 0; // montant, read as the point of sale reads a stored amount
    QString type;
    bool cancelled = false; // annulation "1"
    bool slate = false;     // mode, lower-cased, names the slate
    bool thirdLine = false; // its card shows a customer or a reason under the date
    // The tab that lists the sale, none for another type.
    std::optional<SaleList> list() const;
    // The date read both ways (Dates::readWallClock, readIsoWallClock),
    // each once, when first asked for.
    const std::optional<Dates::WallClock> &safeAt() const;
    const std::optional<Dates::WallClock> &isoAt() const;

private:
    mutable std::optional<std::optional<Dates::WallClock>> m_safeAt, m_isoAt;
};

// A key and the date text it sorts by (newest first).
struct Dated {
    QString date;
    StoreKey key;
};
using DatedKeys = std::vector<Dated>;

class SalesByPoint : public RecordIndex<AllVente, SaleEntry>
{
public:
    static SalesByPoint &instance();
    // The point's sales of one tab, newest first: the date texts in
    // descending order, box order among equal texts.
    const DatedKeys &listed(const QString &point, SaleList list);
    // The distinct non-empty authors of those sales, in ascending order.
    QStringList authors(const QString &point, SaleList list);

protected:
    StoreResult<TypedBox<AllVente>> openBox() const override { return Boxes::getVentes(); }
    void readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const override;
    SaleEntry entryOf(const AllVente &vente) const override;
    Groups groupsOf(const SaleEntry &entry) const override
    {
        return entry.point ? Groups{*entry.point} : Groups{};
    }
    void added(const StoreKey &key, const SaleEntry &entry) override;
    void removed(const StoreKey &key, const SaleEntry &entry) override;
    void cleared() override { m_points.clear(); }

private:
    // Made for a point at its first use, then kept record by record.
    struct PointLists {
        std::array<std::optional<DatedKeys>, saleListCount> lists;
        std::array<QHash<QString, int>, saleListCount> authors;
    };
    PointLists &built(const QString &point, SaleList list);
    // The list (and its authors) that holds the entry, when it is made already.
    struct Followed {
        DatedKeys *keys = nullptr;
        QHash<QString, int> *authors = nullptr;
    };
    Followed followed(const SaleEntry &entry);
    QHash<QString, PointLists> m_points;
};

// Register records and catalogue entries by point: only which point a
// record belongs to is kept; the screen reads the few records of its point.
struct PointEntry {
    std::optional<QString> point;
};

template <class T, StoreResult<TypedBox<T>> (*Open)()>
class KeysByPoint : public RecordIndex<T, PointEntry>
{
public:
    using Groups = typename RecordIndex<T, PointEntry>::Groups;
    // The records of the point, in box order.
    QList<std::shared_ptr<T>> recordsOf(const QString &point)
    {
        QList<std::shared_ptr<T>> records;
        auto box = Open();
        if (!this->ensure() || !box.ok())
            return records;
        const auto &keys = this->keysOf(point);
        records.reserve(qsizetype(keys.size()));
        for (const StoreKey &key : keys)
            if (auto record = box.value().get(key))
                records << record;
        return records;
    }

protected:
    StoreResult<TypedBox<T>> openBox() const override { return Open(); }
    void readAll(const TypedBox<T> &box, const std::function<void(const StoreKey &, const T &)> &visit) const override
    {
        box.forEachRecordReading(visit, &T::pointDeVenteId);
    }
    PointEntry entryOf(const T &record) const override { return PointEntry{record.pointDeVenteId}; }
    Groups groupsOf(const PointEntry &entry) const override { return entry.point ? Groups{*entry.point} : Groups{}; }
};

using CaissesByPoint = KeysByPoint<AllCaisse, &Boxes::getCaisses>;
using ProductsByPoint = KeysByPoint<AllProduct, &Boxes::getProducts>;
CaissesByPoint &caisses();
ProductsByPoint &products();

} // namespace PosIndexes
