#pragma once

#include "models/payment_records.h"
#include "models/sale_records.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QDate>
#include <QString>
#include <memory>
#include <optional>

// Recording a customer's settlement: the amount check, the stored record,
// and the closing of the whole debt once the payments reach it.
//
// A settlement changes, in one all-or-nothing write (RecordBatch), and each
// with its change queued in the same turn:
// - the new settlement (table "reglement", "create": the settlement object,
//   with the sales it settled in `paie`);
// - when it settles the whole debt, each earlier settlement of the customer
//   it closes ("reglement", "update": rid and regled "1") and each credit
//   sale it settles ("vente", "update": vid and type "1"), so that the
//   service, the other devices' pull and a full resynchronisation all read
//   the same debt.
// The caller tells the user and sends the settlement's request only once
// the write is past its commit point (RecordBatch::whenCommitted).
namespace CreditReglement {

// A settlement above what the customer owes is refused; the French message
// names what is owed.
std::optional<QString> refuseAboveOwed(qint64 amount, qint64 owed);

struct Stored {
    std::shared_ptr<AllReglement> reglement;
    quint32 key = 0;
    // The sales turned into paid sales, as {"vid": ...} maps.
    Json paie = Json::array();
    bool settledInFull = false;
    qint64 totalCredit = 0;
    // The settlement's own change, already queued: the request carries it.
    RecordChange change;
    // The earlier settlements it closed (rids) and the sales it settled (vids).
    QStringList closed;
    QStringList settled;
};

struct Input {
    QString rid;          // the settlement id
    QString uid;          // the customer
    QString montant;      // digits
    QDate date;           // the chosen day, at the time of recording; invalid: now
    qint64 paid = 0;      // the open settlements before this one
    QString token;
    QString mode;         // how it was paid: a counter mode key ("Cash", "Wave", …)
};

// The mode a settlement was paid in; empty for a settlement recorded
// without one. The record keeps it in its seventh field; the settlement
// object carries it as `mode`, which the pull writes back there.
QString modeOf(const AllReglement &reglement);

// Stores the settlement (refused above what the customer owes) and queues
// its changes; when the payments reach the customer's whole debt (every
// author's credit sales) the credit sales that leave the customer something
// to pay become paid sales (a cancelled one was never owed; a payer scheme's
// sale stays owed by the scheme) and every settlement of the customer is
// closed. All of it or nothing: the error text when nothing was kept.
std::optional<Stored> store(const Input &input, QString *error);

// The settlement object the service and the queue carry.
Json settlementObject(const AllReglement &reglement, const Json &paie);

// Sends the settlement's request (carrying stored.change) through the
// offline-first path, once it is past its commit point. Once the service has
// it, what it closed, queued behind it, goes with a push at once.
void submit(const Stored &stored, ApiRequest request, OfflineWriteOptions options, OfflineWrite::Done done);

// The change of a new settlement: upid its rid, table "reglement", action
// "create", keyp its store key, data the settlement object.
RecordChange settlementChange(const AllReglement &reglement, quint32 key, const Json &paie, const QString &token);

} // namespace CreditReglement
