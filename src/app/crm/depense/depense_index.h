#pragma once

#include "crm/depense/depense_ledger.h"
#include "models/boxes.h"
#include "models/record_index.h"

// The expenses of the sales box (type "3"), each already made into the
// entry the expense screen reads (its date read and written out, its
// amount read), kept current by the box's change events: a new year, a
// new session or a rebuild of the screen reads these, not the 100,000
// sales around them. Other sales have an empty entry. One for the process.
struct DepenseIndexEntry {
    std::shared_ptr<const DepenseEntry> depense; // null for a sale that is no expense
    bool dated = false;                          // its date reads
};

class DepenseIndex : public RecordIndex<AllVente, DepenseIndexEntry>
{
public:
    static DepenseIndex &instance();
    // The expenses, in box order (kept until the box changes).
    const std::vector<const DepenseIndexEntry *> &expenses();

protected:
    StoreResult<TypedBox<AllVente>> openBox() const override { return Boxes::getVentes(); }
    void readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const override;
    DepenseIndexEntry entryOf(const AllVente &vente) const override;
    Groups groupsOf(const DepenseIndexEntry &) const override { return Groups{}; }
    void added(const StoreKey &key, const DepenseIndexEntry &entry) override;
    void removed(const StoreKey &key, const DepenseIndexEntry &entry) override;
    void cleared() override { m_keys.clear(); }

private:
    Keys m_keys; // the expenses' keys, sorted
    std::vector<const DepenseIndexEntry *> m_ordered;
    quint64 m_orderedVersion = ~quint64(0);
};
