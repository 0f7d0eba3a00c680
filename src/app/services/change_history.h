#pragma once

#include "models/change_queue_records.h"
#include "platform/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// What this device knows of the records its own changes concern, beyond the
// queue, kept per shop in two files of the data directory that the clean-up
// at a change of shop leaves alone:
//
// - "modifications_entendues.json": for each record that has a change of
//   this device waiting (queued or set aside), the moment the device last
//   heard of a newer change of it: one it pulled, or one of its own the
//   service confirmed; and how far it had pulled the shop when its boxes
//   were last emptied, so that a full resynchronisation that brings the same
//   changes again does not take them as news. A set-aside change offered
//   again is compared with it (newerThan).
// - "modifications_confirmees.jsonl": the changes the service confirmed
//   since the last full resynchronisation of the shop, one JSON line each.
//   A full resynchronisation replaces the device's records by the service's
//   (the service holds the shop's data); a confirmed change the service
//   gives no trace of then is not reverted in silence: it is set aside (the
//   device's records no longer hold it), so that "Renvoyer" applies it and
//   sends it again, and the user is told.
//
// Moments are read on the ids' clock (BusinessId::nowMillis), so a change
// id and a moment compare whatever the system clock did.
namespace ChangeHistory {

// The service confirmed `change` for `shopId`; `serverUpid` is the update
// id its answer named, when it named one.
void confirmed(const QString &shopId, const AllUpdate &change, const QString &serverUpid = QString());
// The same for the changes of one push (the push's answer names no update id).
void confirmed(const QString &shopId, const QList<std::pair<const AllUpdate *, QString>> &changes);

// The moment the device heard of (or had confirmed) a change of a record
// `change` changes, later than `change` was made, when sending `change`
// would overwrite it at the service: an update or a deletion (a quantity
// change adds to what the service holds and overwrites nothing). Nothing
// when there is none.
std::optional<qint64> newerThan(const QString &shopId, const AllUpdate &change);

// The business boxes are about to be emptied (a full resynchronisation or a
// change of shop): how far the device had pulled the shop is kept.
void wiping(const QString &shopId);

// A sign-out: the confirmed changes kept (the shop's data) go.
void forgetConfirmed();

// What the user is told when confirmed changes were missing from what the
// service gave back, and the reason listed beside each of them.
QString missingMessage(int count);
QString missingSaid();

class Notifier : public QObject
{
    Q_OBJECT
signals:
    // Confirmed changes the service gave no trace of were set aside in `path`.
    void confirmedMissing(int count, const QString &path);
};
Notifier &notifier();

// Follows one pull, as the element loop applies it: the records of this
// device's waiting changes that the pull changes, the marks of the ids of
// records other devices created (BusinessId::metOnAnotherDevice), and, for
// a full resynchronisation, the confirmed changes the service still holds.
class PullWatch
{
public:
    // For the signed-in shop.
    explicit PullWatch(bool full);

    // A table change of `element` was applied.
    void applied(const Json &element, const QString &table, const QString &action, const Json &rows);
    // The pull ended; `whole`: every element it brought was applied.
    void finished(bool whole);

private:
    struct Confirmed {
        Json line; // as kept in the file
        QString action;
        QString serverUpid;
        QHash<QString, Json> rows; // by the identity of the record each changes
        QSet<QString> kept;        // the identities the service gave back as changed
        // A deletion that emptied one record of a place (its rows say the
        // units it took): what the place holds after it came from elsewhere
        // (a merged record, another device's sale), so it is no sign that
        // the service lost the deletion.
        bool emptiedOnly = false;
    };
    // Notes what the row tells of the confirmed changes of `identity`;
    // whether it is one of them (this device's own, coming back).
    bool match(const QString &identity, const QString &action, const Json &row);
    // The confirmed changes the pull gave no trace of are set aside.
    void concludeConfirmed();

    bool m_full = false;
    QString m_shopId;
    qint64 m_cursor = 0; // full run: what was pulled before the boxes emptied
    QSet<QString> m_watched;
    QHash<QString, qint64> m_heard;
    QList<Confirmed> m_confirmed;
    QHash<QString, QList<int>> m_confirmedByIdentity;
    QHash<QString, int> m_confirmedByServerUpid;
    QSet<QByteArray> m_looked; // the shop's lines of the file, as read
};

} // namespace ChangeHistory
