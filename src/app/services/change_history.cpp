/*
 * Remembers, in two files of the data folder, which changes the server confirmed and when records
 * with a waiting change were last changed by someone else. confirmed() feeds both files, and
 * newerThan() compares a waiting change's own time with the notes. A PullWatch accompanies one
 * pull: it is built before the rows arrive, told of the applied elements, and closed by
 * finished(), which merges what it heard. After a complete full pull it also sets aside the
 * confirmed changes that the server's data no longer holds. wiping() has to come before such a
 * watch is built, because the constructor reads the cursor noted there.
 */
#include "services/change_history.h"

#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/change_identity.h"
#include "services/set_aside_changes.h"
#include "services/shop_change_cleanup.h"
#include "services/stock/location_stock_rows.h"
#include "services/sync/row_values.h"
#include "services/sync/sync_exchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace change_history {

// The confirmed changes kept stay below this size: the oldest half goes
// beyond it (a shop that never resynchronises in full keeps its latest ones).
constexpr qint64 confirmedFileLimit = 4 * 1024 * 1024;

// One JSON array with an entry per shop: its id, the cursor as text, and an object from record
// identity to milliseconds.
QString notesPath()
{
    return QDir(Settings::instance().dataDir()).filePath(QStringLiteral("modifications_entendues.json"));
}

// One JSON object per line, oldest first, so that a new confirmation can be appended without
// rewriting the file. The lines of different shops are mixed.
QString confirmedPath()
{
    return QDir(Settings::instance().dataDir()).filePath(QStringLiteral("modifications_confirmees.jsonl"));
}

const QString tag = QStringLiteral("[Updates]");

// A member that is missing and one that is not a string both read as empty, so a shop id stored as
// a number would match no shop.
QString text(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? JsonText::toQString(it->get<std::string>()) : QString();
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QString error;
    if (OwnFiles::makeFolders(Settings::instance().dataDir(), QFileInfo(path).absolutePath(), tag, &error)
        && OwnFiles::replace(path, bytes, tag, &error))
        return true;
    Log::warn(QStringLiteral("[Updates] %1 non écrit: %2").arg(path, error));
    return false;
}

// ---- The notes: what was heard of the records of waiting changes ----

struct ShopNotes {
    // The sync position noted before the boxes were emptied; a full pull takes elements up to it
    // for already known.
    qint64 cursor = 0;
    // From record identity to the latest moment, in milliseconds, at which a change to it was
    // heard.
    QHash<QString, qint64> heard;
};

Json readNotesFile()
{
    const std::optional<QByteArray> bytes = OwnFiles::read(notesPath());
    if (!bytes)
        return Json::array();
    // A missing file, unreadable text and anything but an array all count as no notes, and the
    // next write starts afresh.
    std::optional<Json> all = JsonText::parse(*bytes);
    return all && all->is_array() ? *all : Json::array();
}

ShopNotes notesOf(const QString &shopId)
{
    ShopNotes notes;
    for (const Json &entry : readNotesFile()) {
        if (!entry.is_object() || text(entry, "shopid") != shopId)
            continue;
        notes.cursor = SyncExchange::cursorNumber(text(entry, "curseur"));
        if (const auto heard = entry.find("entendues"); heard != entry.end() && heard->is_object()) {
            for (auto it = heard->begin(); it != heard->end(); ++it) {
                if (it->is_number_integer())
                    notes.heard.insert(JsonText::toQString(it.key()), it->get<qint64>());
            }
        }
    }
    return notes;
}

// Replaces the shop's whole entry and carries the other shops' over. `notes` must therefore be
// complete, normally taken from notesOf() and then altered, as whatever it lacks is lost.
void writeNotes(const QString &shopId, const ShopNotes &notes)
{
    Json all = Json::array();
    for (const Json &entry : readNotesFile()) {
        if (entry.is_object() && text(entry, "shopid") != shopId)
            all.push_back(entry);
    }
    Json heard = Json::object();
    for (auto it = notes.heard.cbegin(); it != notes.heard.cend(); ++it)
        heard[JsonText::toStd(it.key())] = it.value();
    Json entry = Json::object();
    entry["shopid"] = JsonText::toStd(shopId);
    entry["curseur"] = JsonText::toStd(QString::number(notes.cursor));
    entry["entendues"] = heard;
    all.push_back(entry);
    writeWhole(notesPath(), JsonText::dump(all));
}

QSet<QString> changedRecords(const AllUpdate &change)
{
    return ChangeIdentity::changed(ChangeIdentity::of(change));
}

// The records of the shop's changes that wait: set aside, and (signed in to
// it) queued.
QSet<QString> waitingRecords(const QString &shopId)
{
    // The queue and the set-aside list are those of the shop signed in, so for another shop the
    // answer is an empty set.
    QSet<QString> out;
    if (CurrentSession::shopId(Preferences::instance()).value_or(QString()) != shopId)
        return out;
    for (const SetAsideChanges::Entry &entry : SetAsideChanges::list()) {
        if (entry.change)
            out.unite(changedRecords(*entry.change));
    }
    // A queue that cannot be read adds nothing; the set-aside records already gathered still
    // count.
    if (StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates()) {
        for (const auto &update : queue.value().values()) {
            if (update)
                out.unite(changedRecords(*update));
        }
    }
    return out;
}

// Derives the time from the number in the change's upid. A missing or unreadable number gives 0,
// the oldest time, so a note with a positive time counts as newer than such a change.
qint64 madeAt(const AllUpdate &change)
{
    bool ok = false;
    const qint64 id = change.upid.value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? BusinessId::millisOf(id) : 0;
}

// ---- The confirmed changes ----

QList<Json> readConfirmedLines()
{
    QList<Json> lines;
    const std::optional<QByteArray> bytes = OwnFiles::read(confirmedPath());
    if (!bytes)
        return lines;
    for (const QByteArray &raw : bytes->split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // A damaged line is passed over by itself and the others survive; it disappears from the
        // file at the next rewrite.
        if (std::optional<Json> parsed = JsonText::parse(line); parsed && parsed->is_object())
            lines.append(*parsed);
    }
    return lines;
}

void writeConfirmedLines(const QList<Json> &lines)
{
    QByteArray bytes;
    for (const Json &line : lines)
        bytes += JsonText::dump(line) + '\n';
    writeWhole(confirmedPath(), bytes);
}

void appendConfirmed(const QList<Json> &added)
{
    if (added.isEmpty())
        return;
    const QFileInfo file(confirmedPath());
    if (file.isFile() && !file.isSymLink() && file.size() > confirmedFileLimit) {
        QList<Json> lines = readConfirmedLines();
        // New lines are added at the end, so the second half is the recent one. Of 5 lines, 5 / 2
        // = 2 are dropped and 3 stay. The size is tested before the addition, so the file can
        // exceed the limit until the next call.
        lines = lines.mid(lines.size() / 2);
        lines.append(added);
        writeConfirmedLines(lines);
        return;
    }
    QByteArray bytes;
    for (const Json &line : added)
        bytes += JsonText::dump(line) + '\n';
    QString error;
    if (!OwnFiles::makeFolders(Settings::instance().dataDir(), file.absolutePath(), tag, &error)
        || !OwnFiles::append(file.filePath(), bytes, tag, &error))
        Log::warn(QStringLiteral("[Updates] Modification confirmée non notée: ") + error);
}

// Whether two values of one member say the same, however each was written:
// the same text, the same number ("8400", 8400, "8400.0") or the same moment.
bool sameValue(const Json &mine, const Json &theirs)
{
    const std::optional<QString> a = RowValues::textForm(mine);
    const std::optional<QString> b = RowValues::textForm(theirs);
    // Two values without a text form count as the same, one against a text as different.
    if (!a || !b)
        return a.has_value() == b.has_value();
    if (a->trimmed() == b->trimmed())
        return true;
    const std::optional<double> x = Money::readQuantity(a->trimmed());
    const std::optional<double> y = Money::readQuantity(b->trimmed());
    // Once both read as numbers the answer is final and no date is tried. The margin absorbs
    // binary rounding: 0.3 and 0.30000000000000004 are the same here.
    if (x && y)
        return std::abs(*x - *y) < 1e-9;
    const std::optional<QDateTime> s = Dates::read(*a);
    const std::optional<QDateTime> t = Dates::read(*b);
    // Compared in whole seconds, so 10:00:00.100 and 10:00:00.900 of one day are the same moment.
    return s && t && s->toSecsSinceEpoch() == t->toSecsSinceEpoch();
}

// Whether a pulled row holds what the confirmed row set: every plain member
// both carry says the same (the author's token is the service's to write).
bool holds(const Json &pulled, const Json &mine)
{
    if (!pulled.is_object() || !mine.is_object())
        return false;
    // Members found on one side only, and nested ones, do not count against the row. {"a": "8400",
    // "b": "x"} is held by {"a": 8400}, since "a" agrees and "b" is absent. Rows that share no
    // plain member are therefore held as well.
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        if (it->is_structured() || it.key() == "auteur" || it.key() == "auteurs")
            continue;
        const auto there = pulled.find(it.key());
        if (there == pulled.end() || there->is_structured())
            continue;
        if (!sameValue(*it, *there))
            return false;
    }
    return true;
}

bool isDeletion(const QString &action)
{
    return action == QLatin1String("delete");
}

} // namespace change_history

namespace ChangeHistory {

void confirmed(const QString &shopId, const AllUpdate &change, const QString &serverUpid)
{
    confirmed(shopId, QList<std::pair<const AllUpdate *, QString>>{{&change, serverUpid}});
}

void confirmed(const QString &shopId, const QList<std::pair<const AllUpdate *, QString>> &changes)
{
    using namespace change_history;
    if (shopId.isEmpty())
        return;
    QList<Json> lines;
    for (const auto &[change, serverUpid] : changes) {
        // Without a table the records could not be looked for later, so such a change is not
        // noted.
        if (!change || change->table.value_or(QString()).isEmpty())
            continue;
        Json line = ShopChangeCleanup::changeRow(*change);
        line["shopid"] = JsonText::toStd(shopId);
        // No author: the session's token is never written here, and a
        // change offered again goes under the session signed in then.
        line.erase("auteur");
        Json rows = change->dataJson();
        for (Json &row : rows) {
            if (row.is_object()) {
                row.erase("auteur");
                row.erase("token");
            }
        }
        line["data"] = rows;
        // Lets a later full pull recognise the very element this change became; without it, only
        // the rows' contents can tell.
        if (!serverUpid.isEmpty())
            line["upid_serveur"] = JsonText::toStd(serverUpid);
        lines.append(line);
    }
    appendConfirmed(lines);

    // A set-aside change of one of these records is older than the one
    // confirmed when it was made before it.
    QSet<QString> waiting;
    // The set-aside list concerns the shop signed in, so a confirmation for another shop is
    // written to the file but dates no note.
    if (CurrentSession::shopId(Preferences::instance()).value_or(QString()) == shopId) {
        for (const SetAsideChanges::Entry &entry : SetAsideChanges::list()) {
            if (entry.change)
                waiting.unite(changedRecords(*entry.change));
        }
    }
    if (waiting.isEmpty())
        return;
    ShopNotes notes = notesOf(shopId);
    bool noted = false;
    for (const auto &[change, serverUpid] : changes) {
        if (!change)
            continue;
        const qint64 at = madeAt(*change);
        for (const QString &record : changedRecords(*change) & waiting) {
            // The latest time wins whatever the order of confirmation: 2000 followed by 1000 stays
            // 2000.
            notes.heard[record] = qMax(notes.heard.value(record, 0), at);
            noted = true;
        }
    }
    if (noted)
        writeNotes(shopId, notes);
}

// Gives the newest time noted for one of the change's records, if it is later than the change
// itself, and nothing otherwise.
std::optional<qint64> newerThan(const QString &shopId, const AllUpdate &change)
{
    using namespace change_history;
    const QString action = change.action.value_or(QString());
    // Only updates and deletions can be overtaken; for other actions the notes are not read.
    if (action != QLatin1String("update") && !isDeletion(action))
        return std::nullopt;
    const Json rows = change.dataJson();
    for (const Json &row : rows) {
        // A single row of this kind exempts the whole change, its other rows included.
        if (row.is_object() && row.contains("quantityChange"))
            return std::nullopt;
    }
    const ShopNotes notes = notesOf(shopId);
    const qint64 made = madeAt(change);
    std::optional<qint64> newest;
    for (const QString &record : changedRecords(change)) {
        // Strictly later, so a note bearing the change's own time does not count against it. For a
        // change made at 1000 with notes at 900, 1200 and 1500, the answer is 1500.
        if (const auto it = notes.heard.constFind(record); it != notes.heard.constEnd() && *it > made)
            newest = qMax(newest.value_or(0), *it);
    }
    return newest;
}

void wiping(const QString &shopId)
{
    using namespace change_history;
    if (shopId.isEmpty())
        return;
    // Reads the cursor in force at the moment of the call, so this must run before the cursor is
    // reset for the full pull.
    const qint64 cursor = SyncExchange::cursorNumber(SyncExchange::currentCursor());
    ShopNotes notes = notesOf(shopId);
    // The noted cursor only moves forward. With 500 noted, a call at 300 writes nothing, so a
    // second wipe in the middle of a resynchronisation does not lower the mark.
    if (cursor <= notes.cursor)
        return;
    notes.cursor = cursor;
    writeNotes(shopId, notes);
}

void forgetConfirmed()
{
    // Drops the lines of all shops together; the notes stay. A file that does not exist is no
    // failure.
    if (QFile::exists(change_history::confirmedPath()) && !QFile::remove(change_history::confirmedPath()))
        Log::warn(QStringLiteral("[Updates] Modifications confirmées non effacées: ")
                  + change_history::confirmedPath());
}

QString missingMessage(int count)
{
    return count > 1 ? QStringLiteral("%1 modifications confirmées par le serveur n'y figurent plus : l'appareil a "
                                      "repris les données du serveur. Paramètres › Options › Modifications non "
                                      "envoyées pour les renvoyer.")
                           .arg(count)
                     : QStringLiteral("Une modification confirmée par le serveur n'y figure plus : l'appareil a repris "
                                      "les données du serveur. Paramètres › Options › Modifications non envoyées pour "
                                      "la renvoyer.");
}

QString missingSaid()
{
    return QStringLiteral("Confirmée, mais absente des données du serveur à la dernière synchronisation complète");
}

Notifier &notifier()
{
    static Notifier instance;
    return instance;
}

PullWatch::PullWatch(bool full) : m_full(full)
{
    using namespace change_history;
    m_shopId = CurrentSession::shopId(Preferences::instance()).value_or(QString());
    if (m_shopId.isEmpty())
        return;
    // Taken at the start, so that rows applied during the pull can be compared with what was
    // waiting then.
    m_watched = waitingRecords(m_shopId);
    if (!m_full)
        return;
    m_cursor = notesOf(m_shopId).cursor;
    for (const Json &line : readConfirmedLines()) {
        if (text(line, "shopid") != m_shopId)
            continue;
        // The line's own text serves as its identity when the file is rewritten. It is recorded
        // before the rows are examined, so a line whose rows name no record leaves the file too.
        m_looked.insert(JsonText::dump(line));
        Confirmed entry;
        entry.line = line;
        entry.action = text(line, "action");
        entry.serverUpid = text(line, "upid_serveur");
        const QString table = text(line, "table");
        // Rows are identified one at a time, since a single call over all of them would not tell
        // which row belongs to which record.
        for (const Json &row : ShopChangeCleanup::changeOfRow(line)->dataJson()) {
            for (const QString &record :
                 ChangeIdentity::changed(ChangeIdentity::of(table, Json::array({row}), QString()))) {
                // A table whose rows name no record cannot be looked for.
                if (!record.contains(QLatin1String(":#")))
                    entry.rows.insert(record, row);
            }
        }
        if (entry.rows.isEmpty())
            continue;
        // The position the entry takes when appended below; nothing may be added to the list in
        // between, or the indexes would point to another entry.
        const int index = int(m_confirmed.size());
        for (auto it = entry.rows.cbegin(); it != entry.rows.cend(); ++it) {
            m_confirmedByIdentity[it.key()].append(index);
            m_watched.insert(it.key());
        }
        // A deletion is kept until the service gives the record back.
        if (isDeletion(entry.action)) {
            entry.kept = QSet<QString>(entry.rows.keyBegin(), entry.rows.keyEnd());
            // True when each row carries the location stock key. A row pulled for the record then
            // does not undo the deletion. `rows` is not empty here, so all_of cannot be true for
            // want of rows.
            entry.emptiedOnly = std::all_of(entry.rows.cbegin(), entry.rows.cend(), [](const Json &row) {
                return row.is_object() && row.contains(LocationStockRows::changeKey);
            });
        }
        if (!entry.serverUpid.isEmpty())
            m_confirmedByServerUpid.insert(entry.serverUpid, index);
        m_confirmed.append(entry);
    }
}

// Does two things: it updates which confirmed records the server still holds, and tells whether
// the row is this device's own confirmed change.
bool PullWatch::match(const QString &identity, const QString &action, const Json &row)
{
    using namespace change_history;
    bool ours = false;
    for (const int index : m_confirmedByIdentity.value(identity)) {
        Confirmed &entry = m_confirmed[index];
        if (isDeletion(entry.action)) {
            if (isDeletion(action)) {
                entry.kept.insert(identity);
                ours = true;
            } else if (!entry.emptiedOnly) {
                // The service gave the record back, so the deletion no longer holds; a deletion
                // pulled afterwards puts it in place again.
                entry.kept.remove(identity);
            }
        } else if (!isDeletion(action) && holds(row, entry.rows.value(identity))) {
            // Not withdrawn by later rows: once the value has been seen, a different one that
            // follows is a newer change and not a loss.
            entry.kept.insert(identity);
            ours = true;
        }
    }
    return ours;
}

void PullWatch::applied(const Json &element, const QString &table, const QString &action, const Json &rows)
{
    using namespace change_history;
    // A record another device created that bears this device's mark.
    if (action == QLatin1String("create")) {
        for (const QString &id : ChangeIdentity::ownIds(table, rows)) {
            bool ok = false;
            const qint64 number = id.toLongLong(&ok);
            if (ok)
                BusinessId::metOnAnotherDevice(number, m_full);
        }
    }
    // Placed after the id check, which concerns creations even when no record is watched.
    if (m_watched.isEmpty() || !rows.is_array())
        return;
    const auto ownElement = m_confirmedByServerUpid.constFind(RowValues::text(element, "upid").value_or(QString()));
    if (ownElement != m_confirmedByServerUpid.constEnd()) {
        Confirmed &entry = m_confirmed[*ownElement];
        // The element carries the upid noted at confirmation, so the whole change has arrived and
        // its contents need no comparison.
        entry.kept = QSet<QString>(entry.rows.keyBegin(), entry.rows.keyEnd());
    }
    // A full run brings again what was pulled before the boxes emptied, and
    // this device's own confirmed changes: neither is news.
    const bool news = !m_full
        || (ownElement == m_confirmedByServerUpid.constEnd()
            && SyncExchange::cursorNumber(RowValues::text(element, "id").value_or(QString())) > m_cursor);
    std::optional<qint64> moment;
    for (const Json &row : rows) {
        for (const QString &record :
             ChangeIdentity::changed(ChangeIdentity::of(table, Json::array({row}), QString()))) {
            if (!m_watched.contains(record))
                continue;
            // Called even when the element is no news, because it also records what was found.
            // Moved behind `news &&`, it would be skipped for old elements and their changes
            // reported missing.
            const bool ours = match(record, action, row);
            if (news && !ours) {
                // Taken once, so the records of one element share the same time: the device's time
                // of hearing, not one sent by the server.
                if (!moment)
                    moment = BusinessId::nowMillis();
                m_heard[record] = *moment;
            }
        }
    }
}

void PullWatch::finished(bool whole)
{
    using namespace change_history;
    if (m_shopId.isEmpty())
        return;
    // Only a full pull that reached its end can prove an absence. After an interrupted one,
    // changes not yet pulled would look missing.
    if (m_full && whole && !m_looked.isEmpty())
        concludeConfirmed();
    if (m_heard.isEmpty())
        return;
    // Read again here and not kept from the constructor, as confirmed() may have written notes
    // during the pull.
    ShopNotes notes = notesOf(m_shopId);
    // Only the records that still have a change waiting are of use.
    const QSet<QString> waiting = waitingRecords(m_shopId);
    for (auto it = notes.heard.begin(); it != notes.heard.end();)
        it = waiting.contains(it.key()) ? std::next(it) : notes.heard.erase(it);
    for (auto it = m_heard.cbegin(); it != m_heard.cend(); ++it) {
        if (waiting.contains(it.key()))
            notes.heard[it.key()] = qMax(notes.heard.value(it.key(), 0), it.value());
    }
    writeNotes(m_shopId, notes);
}

void PullWatch::concludeConfirmed()
{
    using namespace change_history;
    QList<std::shared_ptr<AllUpdate>> missing;
    for (const Confirmed &entry : std::as_const(m_confirmed)) {
        // `kept` only receives identities present in `rows`, so equal sizes mean that all were
        // found. With 2 of 3 found, the whole change is set aside, not just the missing row.
        if (entry.kept.size() == entry.rows.size())
            continue;
        missing.append(ShopChangeCleanup::changeOfRow(entry.line));
        Log::warn(QStringLiteral("[Sync] Modification confirmée %1 (%2) absente des données du serveur: mise de côté")
                      .arg(text(entry.line, "table"), entry.action));
    }
    QString path;
    // Not set aside: still noted, the next full resynchronisation looks again.
    if (!missing.isEmpty() && !ShopChangeCleanup::setAside(missing, m_shopId, &path, missingSaid(), true))
        return;
    // What this pull looked at leaves the file; what was confirmed meanwhile stays.
    QList<Json> left;
    for (const Json &line : readConfirmedLines()) {
        if (!m_looked.contains(JsonText::dump(line)))
            left.append(line);
    }
    // Reached only when nothing was missing or the set-aside succeeded. Rewriting first would lose
    // the missing changes if setting them aside then failed.
    writeConfirmedLines(left);
    // Sent last, when both the set-aside entries and the shortened file are in place for whoever
    // reacts.
    if (!missing.isEmpty())
        emit notifier().confirmedMissing(int(missing.size()), path);
}

} // namespace ChangeHistory
