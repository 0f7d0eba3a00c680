#pragma once

#include "models/boxes.h"
#include "models/record_index.h"

#include <QDateTime>
#include <QHash>
#include <utility>

// What the appointment book reads of every appointment (its readable date
// and whether it is pending), kept current by the box's change events: a
// load, a day tap or a month change reads this, never the whole box.
// Appointments are listed under their day, in box order; those whose date
// does not read are listed and counted nowhere.
struct RendezVousBookEntry {
    QDateTime when;  // invalid when the date does not read
    qint64 day = 0;  // julian day of `when`
    bool pending = false;
};

class RendezVousBookIndex : public RecordIndex<AllRendezVous, RendezVousBookEntry>
{
public:
    // One for the process, brought up to date at each use.
    static RendezVousBookIndex &instance();
    // The appointments of a day, in box order.
    const Keys &keysOfDay(const QDate &day) const { return keysOf(QString::number(day.toJulianDay())); }
    bool hasDay(const QDate &day) const { return !keysOfDay(day).empty(); }
    // The appointments of a month: all of them and the pending ones.
    std::pair<int, int> monthCounts(int year, int month) const { return m_months.value(qint64(year) * 100 + month, {0, 0}); }

protected:
    StoreResult<TypedBox<AllRendezVous>> openBox() const override { return Boxes::getRendezVous(); }
    void readAll(const TypedBox<AllRendezVous> &box, const std::function<void(const StoreKey &, const AllRendezVous &)> &visit) const override;
    RendezVousBookEntry entryOf(const AllRendezVous &rdv) const override;
    Groups groupsOf(const RendezVousBookEntry &entry) const override;
    void added(const StoreKey &, const RendezVousBookEntry &entry) override { count(entry, 1); }
    void removed(const StoreKey &, const RendezVousBookEntry &entry) override { count(entry, -1); }
    void cleared() override { m_months.clear(); }

private:
    void count(const RendezVousBookEntry &entry, int by);

    QHash<qint64, std::pair<int, int>> m_months; // yyyymm -> (all, pending)
};
