#pragma once

#include "models/location_records.h"
#include "models/stock_records.h"

#include "services/record_batch.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

class Box;
class RecordStore;

// What each location holds of a product is derived from its stock
// movements, as the product's stock is from its records: a movement takes
// its units from the location it names as its source and puts them at the
// one it names as its destination (a movement that names neither moves what
// is left to place). Units that reached a location with no movement of their
// own (a service's or an earlier version's record) count through the
// place's opening, one movement under an id every device gives it.
//
// The records of "product_location_stocks" are a kept reading of those
// figures: the roads that move units write both, and after each turn of a
// pull the records of every product it touched are brought back to their
// movements. A row of the service is read as that reading: when it says
// otherwise the log tells it, and the movements stand. So two devices'
// offline moves add up, and a record deleted, or a row sent again, moves
// nothing.
class LocationLedger : public QObject
{
public:
    static LocationLedger &instance();

    struct Effect {
        QString locationId;
        double units = 0; // > 0 put there, < 0 taken away
    };
    // The units the movement moves at each location it names.
    static QList<Effect> effects(const StockMovement &movement);
    // "ouverture-<product>@<location>".
    static QString openingId(const QString &productId, const QString &locationId);
    // The fields looked up by product, indexed by the opening of a large box.
    static void indexOnOpen(RecordStore &store);

    // What each location holds of the product (exact id) by its movements.
    QHash<QString, double> figures(const QString &productId);

    // The opening movement of units placed at a location without a
    // movement of their own (stock before and after: the product's).
    static std::shared_ptr<StockMovement> opening(const QString &productId, const QString &locationId,
                                                  double units, const QString &reason);

    // Writes the movement of `quantity` units placed at `to` or taken from
    // `from` (one of them may be empty: what is left to place) by a road
    // whose own movement names no location (a return's sound units, the
    // excess a stock-out or a count takes from the locations). Its change is
    // held in `batch`, else queued. False when the store refused it (logged).
    static bool place(const QString &productId, const QString &from, const QString &to, double quantity,
                      const QString &reason, RecordBatch *batch);

    // ---- After a pull's turn ---------------------------------------------
    // A pulled row (or movement) is about to change what the records of the
    // product hold: what they hold now is kept as the turn's starting point.
    void touch(const QString &productId);
    // The service's reading of one place, from a pulled row. A reading that
    // carries no change of units (a service that keeps only each record's
    // quantity, or a record made without movements) opens a place that has
    // no opening yet with what the movements known so far do not explain.
    void noteReading(const QString &productId, const QString &locationId, const QString &stockId, double quantity,
                     bool quantityOnly);
    // A pulled movement row ("create"), before the turn writes it.
    void noteMovementRow(const QString &movementId, const StockMovement &movement);
    // Brings the records of every product touched to their movements, in
    // the turn's own action. The incremental run sends a place's reading
    // back when the service's row said otherwise; the full run sends nothing.
    void reconcileTouched(bool full);
    bool hasTouched() const { return !m_touched.isEmpty(); }
    // A pull begins or ends: what each place held before it is what a turn's
    // figure is weighed against, however the pull was cut into turns.
    void beginPull() { m_heldBeforePull.clear(); }
    void endPull() { m_heldBeforePull.clear(); }

    // Every place whose records its movements do not explain, and that has
    // no opening yet, gets one: the units an earlier version placed without
    // a movement. Run once per data folder (a second run finds nothing).
    // Returns the openings written; -1 when a box is not open or a write
    // was refused.
    int adoptRecords();

    // What the product's records hold, by location (several records at one
    // place together).
    static QHash<QString, double> recordsOf(const QString &productId);

    void forgetAll();
    // The product's kept figures are read again at the next request (its
    // movement is about to change in place).
    void forgetProduct(const QString &productId);

private:
    LocationLedger() = default;
    struct Place {
        QHash<QString, double> held;
        // By location: what the service's rows read there, record by record.
        QHash<QString, QHash<QString, double>> readings;
        QHash<QString, double> pulledMoves; // by location: the turn's pulled movements not yet written
        // By location, for the places without an opening: what the rows
        // that carry no change of units read there, record by record, and
        // what the movements known at the first of them put there.
        QHash<QString, QHash<QString, double>> openReadings;
        QHash<QString, double> knownAtReading;
        static double total(const QHash<QString, double> &byRecord);
    };
    struct Kept {
        QHash<QString, double> figures;
        bool anyMovement = false;
        QSet<QString> moved; // locations some movement names
    };
    Kept &keptOf(const QString &productId);
    bool knownMovement(const QString &movementId);
    void follow();
    void movementChanged(const StoreKey &key, const StoreValue &value, bool deleted);

    QPointer<Box> m_box;
    QMetaObject::Connection m_connection;
    QHash<QString, Kept> m_kept;
    QHash<QString, Place> m_touched;
    QSet<QString> m_pulledMovementIds; // this turn's
    // By product: what its records held when the pull first touched it.
    QHash<QString, QHash<QString, double>> m_heldBeforePull;
};
