#include "services/sync/sync_element_loop.h"

#include "common/json_decode.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/own_files/file_io.h"
#include "platform/own_files/own_files.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "services/stock/location_ledger.h"
#include "services/sync/sync_dispatcher.h"
#include "services/sync/sync_exchange.h"
#include "services/sync/sync_row_check.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

namespace {
bool oneElementPerTurn = false;
}

void SyncElementLoop::setOneElementPerTurnForTesting(bool on)
{
    oneElementPerTurn = on;
}

SyncElementLoop::SyncElementLoop(QObject *parent) : QObject(parent)
{
    // A timer, not a posted call: posted calls run one after another in
    // the same pass of the event loop, and two turns would go by without
    // the window's own timers and input in between.
    m_resume.setSingleShot(true);
    m_resume.setInterval(0);
    connect(&m_resume, &QTimer::timeout, this, [this] { step(); });
}

void SyncElementLoop::start(std::shared_ptr<const Json> elements, SyncIndexes *indexes, Options options,
                            std::function<void(const Summary &)> done)
{
    m_elements = std::move(elements);
    m_indexes = indexes;
    m_options = std::move(options);
    m_done = std::move(done);
    m_summary = Summary();
    m_summary.count = m_elements && m_elements->is_array() ? int(m_elements->size()) : 0;
    m_next = 0;
    m_prefixOpen = true;
    m_pendingAcks.clear();
    m_pendingCursor.clear();
    m_acknowledged.clear();
    m_writeNsPerElement = 0;
    // A compaction copies the whole file: one in a turn would freeze the
    // window as long as a box is large.
    m_noCompaction.emplace();
    // Grown once, not again in the middle of a turn.
    m_acknowledged.reserve(m_summary.count);
    m_watch.emplace(m_options.kind == SyncRunKind::Full);
    m_everyElementApplied = true;
    const bool large = m_summary.count >= 20000;
    m_n1 = large ? 2000 : 1000;
    m_n2 = large ? 2000 : 500;
    LocationLedger::instance().beginPull();
    step();
}

void SyncElementLoop::step()
{
    const bool full = m_options.kind == SyncRunKind::Full;
    auto stop = [this] { return m_options.stopRequested && m_options.stopRequested(); };

    m_turnTimer.start();
    const int firstOfTurn = m_summary.processed;
    const SyncWriteHold::Scope held(m_hold);
    while (m_next < size_t(m_summary.count)) {
        const int processed = m_summary.processed;
        // Both runs give the event loop a turn now and then: a large pull
        // never freezes the window, and a click or a socket message waits
        // no longer than a slice. The slice counts the writes of the turn
        // too, reckoned from what the last turn's took by element.
        const qint64 elapsedNs = m_turnTimer.nsecsElapsed();
        const double writesNs = m_writeNsPerElement * double(processed - firstOfTurn);
        if (processed > 0 && !m_yielded
            && (oneElementPerTurn || processed % m_n1 == 0 || double(elapsedNs) + writesNs >= double(turnMs) * 1e6)) {
            const qint64 waitedBefore = FileIo::flushWaitNs().load();
            commitTurn();
            if (processed > firstOfTurn) {
                // The flushes wait on the disk once a commit, whatever it
                // holds: counted by element they would shrink every next
                // turn, on a slow disk down to one element a turn.
                const qint64 waited = FileIo::flushWaitNs().load() - waitedBefore;
                const qint64 writing = std::max<qint64>(0, m_turnTimer.nsecsElapsed() - elapsedNs - waited);
                const double perElement = double(writing) / double(processed - firstOfTurn);
                m_writeNsPerElement = m_writeNsPerElement > 0 ? (m_writeNsPerElement + perElement) / 2 : perElement;
            }
            if (full && stop()) {
                m_summary.stopped = true;
                break;
            }
            // The full run reports every N2 elements; the dashboard's at each turn.
            if (!full && m_options.progress)
                m_options.progress(processed, m_summary.count);
            // Let the screen breathe, then carry on with this element.
            m_yielded = true;
            m_resume.start();
            return;
        }
        m_yielded = false;
        const Json &element = (*m_elements)[m_next];
        ++m_summary.processed;
        if (full && stop()) {
            m_summary.stopped = true;
            break;
        }
        if (full && (m_summary.processed % m_n2 == 0 || m_summary.processed == 1 ||
                     m_summary.processed == m_summary.count) && m_options.progress) {
            m_options.progress(m_summary.processed, m_summary.count);
        }
        m_elementTimer.start();

        const SyncExchange::ElementContent content =
            full ? SyncExchange::fullElementContent(element) : SyncExchange::incrementalElementContent(element);
        if (content.kind == SyncExchange::ElementContent::NeedsWorker) {
            // Large content: decoded on a worker, the loop resumes with it.
            commitTurn();
            auto *watcher = new QFutureWatcher<JsonDecoded>(this);
            connect(watcher, &QFutureWatcher<JsonDecoded>::finished, this, [this, watcher] {
                watcher->deleteLater();
                const SyncWriteHold::Scope resumed(m_hold);
                const JsonDecoded decoded = watcher->result();
                const Json &current = (*m_elements)[m_next];
                SyncExchange::ElementContent decodedContent;
                if (std::optional<Json> changes = SyncExchange::fullChangesFromDecoded(decoded.value, decoded.error)) {
                    decodedContent.kind = SyncExchange::ElementContent::Ready;
                    decodedContent.changes = std::move(*changes);
                }
                handle(current, decodedContent);
                ++m_next;
                step();
            });
            watcher->setFuture(decodeJsonInWorker(content.text));
            return;
        }
        handle(element, content);
        ++m_next;
    }
    commitTurn();
    finish();
}

void SyncElementLoop::handle(const Json &element, const SyncExchange::ElementContent &content)
{
    const QString upid = RowValues::text(element, "upid").value_or(QString());
    // Acknowledged by this run (not written yet when it is of this turn), or
    // before it: the box is asked each time, never held from one turn to
    // the next, which a clean-up may empty or a restore replace.
    if (!upid.isEmpty() && (m_acknowledged.contains(upid) || SyncExchange::isAcknowledged(upid))) {
        Log::write(QStringLiteral("ℹ️ SYNC: Élément %1 déjà reçu (upid %2), non réappliqué")
                       .arg(RowValues::text(element, "id").value_or(QString()), upid));
        finishElement(element, Handled::AlreadyHeld);
        return;
    }
    if (content.kind != SyncExchange::ElementContent::Ready) {
        const bool kept = setAside(element, QStringLiteral("contenu illisible, absent ou trop volumineux"));
        finishElement(element, kept ? Handled::SetAside : Handled::Failed);
        return;
    }
    if (const std::optional<QString> refused = SyncRowCheck::refusal(content.changes, m_options.kind)) {
        const bool kept = setAside(element, *refused);
        finishElement(element, kept ? Handled::SetAside : Handled::Failed);
        return;
    }
    finishElement(element, applyChanges(element, content.changes) ? Handled::Applied : Handled::Failed);
}

int SyncElementLoop::statIndex(const QString &table)
{
    for (int i = 0; i < m_summary.stats.size(); ++i) {
        if (m_summary.stats[i].table == table)
            return i;
    }
    m_summary.stats.append({table, 0, 0});
    return int(m_summary.stats.size()) - 1;
}

bool SyncElementLoop::applyChanges(const Json &element, const Json &changes)
{
    const bool full = m_options.kind == SyncRunKind::Full;
    SyncApplyContext context;
    context.kind = m_options.kind;
    context.instanceId = m_options.instanceId;
    context.indexes = m_indexes;
    context.stopRequested = m_options.stopRequested;
    context.elementAuteur = RowValues::text(element, "auteur");
    if (!full && !context.elementAuteur)
        context.elementAuteur = QString();
    context.elementShopid = RowValues::text(element, "shopid");

    size_t total = changes.size();
    if (full && total > size_t(SyncExchange::maxChangesPerElement)) {
        Log::warn(QStringLiteral("SYNC: Trop d'éléments à traiter (%1), limitation à %2")
                      .arg(total)
                      .arg(SyncExchange::maxChangesPerElement));
        total = size_t(SyncExchange::maxChangesPerElement);
    }
    for (size_t n = 0; n < total; ++n) {
        if (full && context.shouldStop())
            break;
        const Json &change = changes[n];
        if (!change.is_object()) {
            Log::warn(QStringLiteral("SYNC: Erreur lors du traitement item #%1: changement de table illisible (%2)")
                          .arg(n + 1)
                          .arg(SyncExchange::kindName(change)));
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        const QString fallback = full ? QStringLiteral("unknown") : QString();
        const QString table = RowValues::text(change, "table").value_or(fallback);
        const QString action = RowValues::text(change, "action").value_or(fallback);
        static const Json noRows;
        const Json *rowsPtr = RowValues::member(change, "data");
        const Json &rows = rowsPtr ? *rowsPtr : noRows;

        if (full) {
            if (table == QStringLiteral("shop"))
                continue;
            if (table == QStringLiteral("tabale")) {
                Log::write(QStringLiteral("🔵 [SYNC] table 'tabale' existe: oui, action=%1, éléments=%2")
                               .arg(action)
                               .arg(rows.is_array() ? rows.size() : 0));
            }
        } else if (table.isEmpty() || action.isEmpty() || rows.is_null() || (rows.is_array() && rows.empty())) {
            continue;
        }
        const int stat = full ? statIndex(table) : -1;
        context.table = table;
        context.changeAuteur = RowValues::text(change, "auteur");
        const SyncDispatcher::Outcome outcome = SyncDispatcher::dispatch(action, rows, context);
        if (!outcome.error.isEmpty()) {
            // The rows were checked before: what fails now (a write the
            // store refused) may pass later. The element is not
            // acknowledged and the cursor stays before it.
            if (!full) {
                Log::warn(QStringLiteral("SYNC Dashboard: Erreur lors du traitement de la table '%1': %2").arg(table, outcome.error));
            } else if (outcome.entry && outcome.entry->guarded) {
                Log::warn(QStringLiteral("SYNC: Erreur lors du traitement de la table '%1': %2")
                              .arg(QLatin1String(outcome.entry->guardName), outcome.error));
            } else {
                Log::warn(QStringLiteral("SYNC: Erreur lors du traitement item #%1: %2").arg(n + 1).arg(outcome.error));
            }
            return false;
        }
        if (outcome.applied && m_watch)
            m_watch->applied(element, table, action, rows);
        if (stat >= 0) {
            m_summary.stats[stat].count += outcome.counted;
            m_summary.stats[stat].ms += timer.elapsed();
        }
    }
    return true;
}

void SyncElementLoop::finishElement(const Json &element, Handled handled)
{
    const bool full = m_options.kind == SyncRunKind::Full;
    if (full && m_elementTimer.elapsed() > 1000) {
        Log::write(QStringLiteral("🔵 [DEBUG] Traitement données #%1 lent: %2ms")
                       .arg(m_summary.processed)
                       .arg(m_elementTimer.elapsed()));
    }
    if (handled != Handled::Applied && handled != Handled::AlreadyHeld)
        m_everyElementApplied = false;
    if (handled == Handled::Failed) {
        // Offered again by a later pull: the cursor stays before it.
        m_prefixOpen = false;
        return;
    }
    if (handled == Handled::Applied) {
        // Acknowledged with the turn's writes.
        const QString upid = RowValues::text(element, "upid").value_or(QString());
        m_pendingAcks.append(upid);
        if (!upid.isEmpty())
            m_acknowledged.insert(upid);
    }
    if (m_prefixOpen)
        m_pendingCursor = RowValues::text(element, "id").value_or(QStringLiteral("0"));
}

void SyncElementLoop::commitTurn()
{
    // The turn's writes are committed (on the disk) before their
    // acknowledgements, and those before the cursor passes them: a power cut
    // then pulls again what it took, never skips it.
    StoreStatus written = m_hold.commit();
    // The location records the turn's rows and movements touched follow
    // their movements, in the turn's own action.
    if (written.ok() && LocationLedger::instance().hasTouched())
        LocationLedger::instance().reconcileTouched(m_options.kind == SyncRunKind::Full);
    if (written.ok())
        written = RecordStore::instance().commitTurn();
    const QStringList acks = std::exchange(m_pendingAcks, {});
    QString cursor = std::exchange(m_pendingCursor, {});
    if (!written.ok()) {
        // Which element it was is not known: none of the turn counts as
        // kept, all of it is pulled again.
        Log::warn(QStringLiteral("SYNC: Écriture refusée: %1").arg(written.errorString()));
        if (m_summary.storeError.isEmpty())
            m_summary.storeError = QStringLiteral("écriture refusée");
        m_prefixOpen = false;
        return;
    }
    if (!acks.isEmpty()) {
        if (!SyncExchange::acknowledgeAll(acks, m_options.instanceId)) {
            // Not known as held: pulled and applied again later, so the
            // cursor must not pass them.
            Log::error(QStringLiteral("SYNC: Accusé de réception de %1 élément(s) non enregistré").arg(acks.size()));
            m_summary.storeError = QStringLiteral("accusé de réception non enregistré");
            m_prefixOpen = false;
            return;
        }
        m_summary.acknowledged += int(acks.size());
        if (const StoreStatus kept = RecordStore::instance().commitTurn(); !kept.ok()) {
            Log::error(QStringLiteral("SYNC: Accusé de réception de %1 élément(s) non enregistré").arg(acks.size()));
            m_summary.storeError = QStringLiteral("accusé de réception non enregistré");
            m_prefixOpen = false;
            return;
        }
    }
    if (cursor.isEmpty())
        return;
    m_summary.cursorId = cursor;
    if (m_options.kind != SyncRunKind::Incremental)
        return;
    // Past what is kept, so that a stop from here on pulls only the rest.
    const bool due = SyncExchange::cursorNumber(cursor) > SyncExchange::cursorNumber(SyncExchange::currentCursor());
    if (due && !SyncExchange::advanceCursor(cursor)) {
        Log::error(QStringLiteral("SYNC Dashboard: Curseur de synchronisation non enregistré"));
        if (m_summary.storeError.isEmpty())
            m_summary.storeError = QStringLiteral("curseur non enregistré");
        m_prefixOpen = false;
    }
}

QString SyncElementLoop::setAsideFolder()
{
    return QDir(Settings::instance().dataDir()).filePath(QStringLiteral("sync_mis_de_cote"));
}

bool SyncElementLoop::setAside(const Json &element, const QString &reason)
{
    const QString id = RowValues::text(element, "id").value_or(QString());
    const QString upid = RowValues::text(element, "upid").value_or(QString());
    const QDir folder(setAsideFolder());
    // Bounded: what comes from outside never fills the disk.
    constexpr qint64 folderLimit = 64LL * 1024 * 1024;
    constexpr qsizetype elementKept = 6 * 1024 * 1024;
    std::string text = element.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (qsizetype(text.size()) > elementKept)
        text.resize(size_t(elementKept));
    qint64 used = 0;
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files))
        used += file.size();
    QString kept;
    const bool withinBound = used + qint64(text.size()) <= folderLimit;
    if (withinBound) {
        const QString path = SafeFileName::inside(folder.path(), QStringLiteral("element-%1-%2.json").arg(id, upid));
        if (!path.isEmpty()
            && OwnFiles::makeFolders(Settings::instance().dataDir(), folder.path(), QStringLiteral("SYNC:"))
            && OwnFiles::replace(path, QByteArrayView(text.data(), qsizetype(text.size())), QStringLiteral("SYNC:")))
            kept = path;
    }
    if (withinBound && kept.isEmpty()) {
        // A full disk, not the bound: the element would be gone for good.
        Log::error(QStringLiteral("SYNC: Élément %1 (upid %2) ne peut pas être appliqué (%3) et sa copie n'a pas pu "
                                  "être écrite: il sera reçu à nouveau")
                       .arg(id, upid, reason));
        m_summary.storeError = QStringLiteral("copie d'un élément mis de côté non écrite");
        return false;
    }
    Log::warn(QStringLiteral("SYNC: Élément %1 (upid %2) mis de côté, il ne peut pas être appliqué: %3. %4")
                  .arg(id, upid, reason,
                       kept.isEmpty() ? QStringLiteral("Copie non gardée (place limitée).")
                                      : QStringLiteral("Copie: ") + kept));
    return true;
}

void SyncElementLoop::finish()
{
    if (m_summary.processed < m_summary.count)
        m_summary.stopped = true;
    LocationLedger::instance().endPull();
    m_noCompaction.reset();
    // The rules' boxes, and those of the acknowledgements and the cursor.
    QList<QPointer<Box>> written = m_hold.takeWrittenBoxes();
    if (StoreResult<TypedBox<AllIndate>> indates = Boxes::getIndates(); indates && indates.value().box())
        written.append(indates.value().box());
    if (StoreResult<TypedBox<AllLast>> lasts = Boxes::getLasts(); lasts && lasts.value().box())
        written.append(lasts.value().box());
    // Each box that is due in a turn of its own.
    for (const QPointer<Box> &box : written) {
        if (box)
            QTimer::singleShot(0, box.data(), [box] { (void)box->compactIfDue(); });
    }
    if (m_watch) {
        m_watch->finished(!m_summary.stopped && m_everyElementApplied && m_summary.storeError.isEmpty());
        m_watch.reset();
    }
    auto done = std::move(m_done);
    m_done = {};
    if (done)
        done(m_summary);
}
