#pragma once

#include "models/change_queue_records.h"
#include "platform/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Which records a change concerns, by their business identity: a sale's
// `vid`, a product's `pid`, a location-stock record's product and location, …
// A store key is no identity (it differs from device to device and changes
// when a record is written again), so the order of the queue is decided by
// these names, derived from the table and the rows alone: a change queued by
// any version reads the same. A change also names the records it depends on
// (a stock entry its product, a return its sale), so that it never reaches
// the service before the creation of one of them.
namespace ChangeIdentity {

// Every identity the rows name, each as "table:id" (marked apart for the
// records the change only depends on). A change whose table or rows give
// none falls back on its record key, as the queue always did.
QSet<QString> of(const QString &table, const Json &rows, const QString &keyp);
QSet<QString> of(const AllUpdate &update);

// The identities of `identities` that name a record the change changes
// itself, not one it only depends on.
QSet<QString> changed(const QSet<QString> &identities);

// The ids that name the rows' own records where one member names them (a
// sale's `vid`, a product's `pid`, ...), as the rows give them.
QStringList ownIds(const QString &table, const Json &rows);

// Whether a later change must wait behind an earlier one: one of them
// changes a record the other changes or depends on. Two changes that only
// depend on the same record (two entries of one product) need not wait.
bool sameRecord(const QSet<QString> &earlier, const QSet<QString> &later);

} // namespace ChangeIdentity
