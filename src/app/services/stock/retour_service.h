#pragma once

#include "models/document_records.h"
#include "models/sale_records.h"
#include "services/offline_write.h"
#include "services/record_batch.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Sale returns: one AllRetour with its AllRetourItem lines, sent to the
// server or queued. Holds no state; make one where needed.
class RetourService
{
public:
    // One returned line as the receipt collects it: "pid", "nom", "quant"
    // (real as text, "2.0"), "prix" (whole francs), "type" ("ENDOMMAGE" or
    // "NON_ENDOMMAGE") and optionally "raison".
    using Line = QMap<QString, QString>;

    struct Created {
        bool ok = false;
        QString retourId;      // set when ok
        QString errorString;   // French, when not ok
    };

    // Records written with the return, in its batch: a French error when
    // they could not be (the whole return is then taken back). The service
    // puts sound goods back into its own stock from the lines' "stock_restore",
    // so whatever change these records hold is never queued.
    using Alongside = std::function<QString(RecordBatch &batch)>;

    // Checks the lines against the sale (known products, no more than was
    // sold less what earlier returns took back), stores the return and its
    // lines (the sound ones count back into the product's stock) and what
    // `alongside` writes, then sends it (or queues it). Returns once stored;
    // `sent`, when given, runs once the server part is settled (while
    // `context` lives).
    Created createRetour(const QList<Line> &lines, const QString &motif, const QString &vid,
                         QObject *context = nullptr, std::function<void(const OfflineWrite::Result &)> sent = {},
                         const Alongside &alongside = {});

    // The lines of one return, in store order.
    QList<std::shared_ptr<AllRetourItem>> getRetourItems(const QString &retourId);
    // Every return, in store order.
    QList<std::shared_ptr<AllRetour>> getAllRetours();

    // The quantity taken back from sale `vid`, by product id, over all its returns.
    static QHash<QString, double> returnedByPid(const QString &vid);
    // The lines of sale `vid` for what the customer kept: each line less
    // what was taken back of its product (the earlier lines first), a line
    // wholly taken back left out. The stored lines are not changed.
    static QList<std::shared_ptr<AllItem>> keptLines(const QList<std::shared_ptr<AllItem>> &lines, const QString &vid);
};
