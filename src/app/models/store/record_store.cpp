#include "record_store.h"

#include "file_io.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <iterator>

RecordStore::RecordStore(QObject *parent) : QObject(parent) {}

RecordStore::~RecordStore()
{
    closeAll();
}

RecordStore &RecordStore::instance()
{
    // Never destroyed: the lock files go with the process.
    static RecordStore *store = [] {
        auto *made = new RecordStore;
        made->setHoldsTurnWrites(true);
        return made;
    }();
    return *store;
}

StoreStatus RecordStore::init(const QString &directory)
{
    if (directory.isEmpty())
        return StoreStatus::failure(StoreError::Io, QStringLiteral("No directory given for the record store."));
    const bool existed = QFileInfo(directory).isDir();
    if (!QDir().mkpath(directory))
        return StoreStatus::failure(StoreError::Io, QStringLiteral("Cannot create the directory %1.").arg(directory));
    // The folder holds the session token in the changes it queues: its
    // user's only.
    if (!existed)
        QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_directory = directory;
    m_journal.setDirectory(directory);
    return {};
}

QString RecordStore::normalizedName(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            c = QChar(char16_t(u + 0x20));
    }
    return out;
}

QString RecordStore::dataFileName(const QString &name)
{
    return normalizedName(name) + QStringLiteral(".box");
}

QString RecordStore::compactionFileName(const QString &name)
{
    return normalizedName(name) + QStringLiteral(".boxc");
}

QString RecordStore::lockFileName(const QString &name)
{
    return normalizedName(name) + QStringLiteral(".lock");
}

StoreResult<Box *> RecordStore::openWith(const QString &name, const TypeAdapter *adapter)
{
    const QString key = normalizedName(name);
    settleLate(key);
    if (auto it = m_boxes.find(key); it != m_boxes.end()) {
        if (it->second->adapter() != adapter)
            return StoreStatus::failure(StoreError::WrongClass,
                                        QStringLiteral("The box \"%1\" is already open with another record class.").arg(key));
        return it->second;
    }
    if (m_directory.isEmpty())
        return StoreStatus::failure(StoreError::NotOpen, QStringLiteral("The record store is not initialised."));
    if (!QFileInfo(m_directory).isDir()) {
        if (StoreStatus made = init(m_directory); !made)
            return made;
    }
    auto *box = new Box(this, key, m_directory, adapter, &m_registry);
    box->m_fieldsOnOpen = fieldsIndexedOnOpen(key);
    if (StoreStatus status = box->open(); !status) {
        delete box;
        return status;
    }
    m_boxes.emplace(key, box);
    return box;
}

StoreStatus RecordStore::openLaterWith(const QString &name, const TypeAdapter *adapter,
                                       std::function<void(const StoreStatus &)> failed)
{
    const QString key = normalizedName(name);
    if (const auto late = m_late.find(key); late != m_late.end()) {
        if (late->second->box->adapter() != adapter)
            return StoreStatus::failure(
                StoreError::WrongClass,
                QStringLiteral("The box \"%1\" is already open with another record class.").arg(key));
        return {};
    }
    if (m_boxes.count(key) != 0 || m_directory.isEmpty() || !QFileInfo(m_directory).isDir())
        return openWith(name, adapter).status();
    auto *box = new Box(this, key, m_directory, adapter, &m_registry);
    if (!box->isLarge(QFileInfo(QDir(m_directory).filePath(dataFileName(key))).size())) {
        delete box;
        return openWith(name, adapter).status();
    }
    box->m_fieldsOnOpen = fieldsIndexedOnOpen(key);
    auto late = std::make_shared<LateOpen>();
    late->box = box;
    late->failed = std::move(failed);
    m_late.emplace(key, late);
    if (!m_lateQuitWatched && QCoreApplication::instance()) {
        // A worker still reading a file when the program ends is waited for.
        m_lateQuitWatched = true;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { stopLateOpens(); });
    }
    std::lock_guard<std::mutex> lock(m_lateMutex);
    m_lateQueue.push_back(std::move(late));
    if (m_lateRunning == 0) {
        for (std::thread &worker : std::exchange(m_lateWorkers, {}))
            worker.join(); // done with their last box already
        m_lateStop = false;
    }
    // A few boxes at once: those a sale writes come in while the first
    // screen's own are read, not after them.
    if (m_lateRunning < lateOpeners() && size_t(m_lateRunning) < m_lateQueue.size()) {
        ++m_lateRunning;
        m_lateWorkers.emplace_back([this] { runLateOpens(); });
    }
    return {};
}

int RecordStore::lateOpeners()
{
    return std::clamp(QThread::idealThreadCount() / 4, 1, 3);
}

void RecordStore::runLateOpens()
{
    std::unique_lock<std::mutex> lock(m_lateMutex);
    while (!m_lateStop && !m_lateQueue.empty()) {
        const std::shared_ptr<LateOpen> late = m_lateQueue.front();
        m_lateQueue.pop_front();
        if (late->state != LateOpen::State::Waiting)
            continue; // asked for first, and opened on the store's thread
        late->state = LateOpen::State::Opening;
        lock.unlock();
        // The work that needs the store's thread (the check's worker, the
        // events) begins when the box is taken in.
        StoreStatus status = late->box->open(false);
        const QString key = late->box->name();
        lock.lock();
        late->status = std::move(status);
        late->state = LateOpen::State::Done;
        m_lateDone.notify_all();
        QMetaObject::invokeMethod(
            this, [this, key] { settleLateNow(key); }, Qt::QueuedConnection);
    }
    --m_lateRunning;
}

void RecordStore::settleLate(const QString &key) const
{
    if (m_late.empty() || QThread::currentThread() != thread())
        return;
    const_cast<RecordStore *>(this)->settleLateNow(key);
}

void RecordStore::settleLateNow(const QString &name)
{
    // A copy: the name may be the key of the entry that goes below.
    const QString key = name;
    const auto found = m_late.find(key);
    if (found == m_late.end())
        return;
    const std::shared_ptr<LateOpen> late = found->second;
    bool here = false;
    {
        std::unique_lock<std::mutex> lock(m_lateMutex);
        if (late->state == LateOpen::State::Waiting) {
            late->state = LateOpen::State::Opening;
            here = true;
        } else {
            m_lateDone.wait(lock, [&late] { return late->state == LateOpen::State::Done; });
        }
    }
    if (here)
        late->status = late->box->open(false);
    m_late.erase(key);
    Box *box = late->box;
    if (!late->status) {
        delete box;
        if (late->failed)
            late->failed(late->status);
        else
            Log::error(QStringLiteral("[Box] ") + late->status.errorString());
        return;
    }
    m_boxes.emplace(key, box);
    box->startWorkAfterOpen();
    if (box->m_setAsideAtOpen)
        emit setAsideFound();
}

void RecordStore::settleLateOpens()
{
    while (!m_late.empty())
        settleLateNow(m_late.begin()->first);
}

bool RecordStore::opensLate(const QString &name) const
{
    return m_late.count(normalizedName(name)) != 0;
}

void RecordStore::stopLateOpens()
{
    {
        std::lock_guard<std::mutex> lock(m_lateMutex);
        m_lateStop = true;
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_lateMutex);
        workers = std::exchange(m_lateWorkers, {});
    }
    for (std::thread &worker : workers)
        worker.join();
    std::lock_guard<std::mutex> lock(m_lateMutex);
    m_lateStop = false;
    m_lateRunning = 0;
}

StoreResult<Box *> RecordStore::openBoxNamed(const QString &name) const
{
    const QString key = normalizedName(name);
    settleLate(key);
    auto it = m_boxes.find(key);
    if (it == m_boxes.end())
        return StoreStatus::failure(StoreError::NotOpen,
                                    QStringLiteral("Box not found. Did you forget to call openBox()? (%1)").arg(key));
    return it->second;
}

bool RecordStore::isBoxOpen(const QString &name) const
{
    const QString key = normalizedName(name);
    settleLate(key);
    return m_boxes.count(key) != 0;
}

QStringList RecordStore::openBoxNames() const
{
    if (!m_late.empty() && QThread::currentThread() == thread())
        const_cast<RecordStore *>(this)->settleLateOpens();
    QStringList names;
    for (const auto &entry : m_boxes)
        names << entry.first;
    return names;
}

RecordStore::Action::Action(RecordStore &store) : m_store(&store)
{
    if (store.m_actionDepth++ == 0)
        m_heldBefore = store.m_held.size();
}

RecordStore::Action::~Action()
{
    if (m_done)
        return;
    if (StoreStatus status = commit(); !status)
        Log::error(QStringLiteral("[Box] ") + status.errorString());
}

StoreStatus RecordStore::Action::commit()
{
    if (m_done)
        return {};
    m_done = true;
    if (--m_store->m_actionDepth > 0)
        return {};
    return m_store->writeHeld();
}

bool RecordStore::Action::discard()
{
    if (m_done)
        return false;
    m_done = true;
    if (--m_store->m_actionDepth > 0)
        return false;
    // What the turn held before the action stays held.
    m_store->takeHeldBack(m_heldBefore);
    return true;
}

bool RecordStore::holdsWrite()
{
    if (m_actionDepth > 0)
        return true;
    if (QThread::currentThread() != thread())
        return false;
    if (m_turnHeld)
        return true;
    if (!m_holdsTurns)
        return false;
    // Without an event loop no turn ends: each write goes to its file.
    if (!m_journal.noting() || !QCoreApplication::instance())
        return false;
    m_turnHeld = true;
    m_journal.commitAtTurnEnd();
    return true;
}

bool RecordStore::endTurn()
{
    if (m_actionDepth > 0)
        return true; // the open action writes them when it ends
    const StoreStatus status = writeHeld();
    if (!status) {
        Log::error(QStringLiteral("[Box] Écriture annulée : ") + status.errorString());
        emit writeLost(writeLostMessage());
    }
    return status.ok();
}

QString RecordStore::writeLostMessage()
{
    return QStringLiteral("La dernière modification n'a pas pu être écrite sur le disque de l'appareil : "
                          "elle a été annulée. Vérifiez la place libre puis refaites-la.");
}

void RecordStore::takeHeldBack(size_t from)
{
    std::vector<std::shared_ptr<Box::HeldWrite>> held;
    if (from < m_held.size()) {
        held.assign(std::make_move_iterator(m_held.begin() + qsizetype(from)), std::make_move_iterator(m_held.end()));
        m_held.resize(from);
    }
    if (from == 0)
        m_turnHeld = false;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (Box *box = (*it)->box.data(); box && box->isOpen())
            box->undoHeld(**it);
    }
}

StoreStatus RecordStore::writeHeld()
{
    m_turnHeld = false;
    if (m_held.empty())
        return {};
    // Refused before the commit point (the test seam stands for a full
    // disk): nothing of the action stays.
    StoreStatus status;
    for (const auto &write : m_held) {
        Box *box = write->box.data();
        if (!box || !box->isOpen()) {
            status = StoreStatus::failure(StoreError::Closed, QStringLiteral("Box has already been closed."));
            break;
        }
        if (status = box->refusedBeforeCommit(*write); !status)
            break;
    }
    // The commit point: every write of the action in the journal, one flush.
    if (status) {
        std::vector<WriteJournal::BoxWrite> writes;
        writes.reserve(m_held.size());
        for (const auto &write : m_held)
            writes.push_back({write->box->name(), write->at, QByteArrayView(write->bytes)});
        status = m_journal.commitWrites(writes);
    }
    if (!status) {
        // Nothing of the action stays, in the files or in memory.
        takeHeldBack();
        return status;
    }
    // Then the box files, with no flush: one write per box for what the
    // action appended to it (its held writes follow one another in its
    // file), in the order the boxes were first written. A box that cannot
    // take them keeps them to write again; the journal holds them meanwhile.
    std::vector<std::pair<Box *, std::vector<const Box::HeldWrite *>>> runs;
    for (const auto &held : m_held) {
        Box *box = held->box.data();
        auto run = std::find_if(runs.begin(), runs.end(), [box](const auto &r) { return r.first == box; });
        if (run == runs.end())
            runs.push_back({box, {held.get()}});
        else
            run->second.push_back(held.get());
    }
    for (auto &[box, writes] : runs) {
        if (StoreStatus written = box->flushHeld(writes); !written)
            Log::error(QStringLiteral("[Box] ") + written.errorString());
    }
    std::vector<QPointer<Box>> boxes;
    for (const auto &write : std::exchange(m_held, {}))
        boxes.push_back(write->box);
    for (const QPointer<Box> &box : boxes) {
        if (box)
            (void)box->compactIfDue();
    }
    if (m_journal.checkpointDue())
        scheduleCheckpoint();
    return {};
}

StoreStatus RecordStore::commitTurn()
{
    if (m_actionDepth > 0)
        return {};
    return writeHeld();
}

void RecordStore::scheduleCheckpoint()
{
    if (m_checkpointScheduled)
        return;
    if (!QCoreApplication::instance() || QThread::currentThread() != thread()) {
        if (StoreStatus status = checkpoint(); !status)
            Log::error(QStringLiteral("[Box] ") + status.errorString());
        return;
    }
    m_checkpointScheduled = true;
    // After the turn that called for it: its screen says "done" first.
    QMetaObject::invokeMethod(this, [this] {
        m_checkpointScheduled = false;
        if (StoreStatus status = checkpoint(); !status)
            Log::error(QStringLiteral("[Box] ") + status.errorString());
    }, Qt::QueuedConnection);
}

StoreStatus RecordStore::flushBoxes()
{
    // The boxes whose new file was flushed: their name in the folder is
    // flushed next. A box still empty keeps waiting for its first record.
    std::vector<Box *> created;
    for (auto &[name, box] : m_boxes) {
        bool flushedNew = false;
        if (StoreStatus status = box->flushFile(&flushedNew); !status)
            return status;
        if (flushedNew)
            created.push_back(box);
    }
    if (!created.empty()) {
        if (FileIo::flushDirectory(QFile::encodeName(m_directory).constData()) != 0)
            return StoreStatus::failure(StoreError::Io, QStringLiteral("Cannot flush the folder %1.").arg(m_directory));
        for (Box *box : created)
            box->m_createdUnflushed = false;
    }
    return {};
}

StoreStatus RecordStore::checkpoint()
{
    if (!m_held.empty()) {
        if (m_actionDepth > 0)
            return {}; // the open action's writes are not committed yet
        if (StoreStatus status = writeHeld(); !status)
            return status;
    }
    if (!m_journal.holdsFrames())
        return flushBoxes();
    // The boxes first: only once they hold every committed action may the
    // log's room be used again.
    if (StoreStatus status = flushBoxes(); !status)
        return status;
    return m_journal.startCycle();
}

StoreStatus RecordStore::closeBox(const QString &name)
{
    settleLate(normalizedName(name));
    auto it = m_boxes.find(normalizedName(name));
    if (it == m_boxes.end())
        return {};
    // A box closed on purpose ends the action in progress: what it wrote
    // stays. The log then names no box that is not open.
    if (StoreStatus status = writeHeld(); !status)
        Log::error(QStringLiteral("[Box] ") + status.errorString());
    if (StoreStatus status = checkpoint(); !status)
        Log::error(QStringLiteral("[Box] ") + status.errorString());
    m_journal.commit();
    it = m_boxes.find(normalizedName(name));
    if (it == m_boxes.end())
        return {};
    Box *box = it->second;
    m_boxes.erase(it);
    box->release();
    // A handler of this box's signals may be running: delete it later.
    box->deleteLater();
    return {};
}

void RecordStore::closeAll()
{
    // Those the worker has not handed in yet are closed unused.
    stopLateOpens();
    for (auto &[key, late] : std::exchange(m_late, {}))
        delete late->box;
    {
        std::lock_guard<std::mutex> lock(m_lateMutex);
        m_lateQueue.clear();
    }
    // A clean close leaves nothing to play forward at the next start.
    if (StoreStatus status = writeHeld(); !status)
        Log::error(QStringLiteral("[Box] ") + status.errorString());
    if (StoreStatus status = checkpoint(); !status)
        Log::error(QStringLiteral("[Box] ") + status.errorString());
    m_journal.commit();
    m_journal.release();
    std::map<QString, Box *> boxes;
    boxes.swap(m_boxes);
    for (auto &[name, box] : boxes) {
        box->closeFiles();
        delete box;
    }
}

StoreStatus RecordStore::deleteBoxFromDisk(const QString &name)
{
    if (StoreStatus status = checkpoint(); !status)
        return status;
    m_journal.commit();
    if (StoreStatus status = closeBox(name); !status)
        return status;
    const QDir dir(m_directory);
    // The compaction file goes too: left behind, it would bring old contents
    // back at the next open.
    for (const QString &file : {dataFileName(name), compactionFileName(name), lockFileName(name),
                                BoxSidecar::fileName(normalizedName(name))}) {
        const QString path = dir.filePath(file);
        if (QFile::exists(path) && FileIo::remove(QFile::encodeName(path).constData()) != 0)
            return StoreStatus::failure(StoreError::Io, QStringLiteral("Cannot delete %1.").arg(path));
    }
    if (FileIo::flushDirectory(QFile::encodeName(m_directory).constData()) != 0)
        Log::warn(QStringLiteral("[Box] Cannot flush the folder %1").arg(m_directory));
    return {};
}

void RecordStore::indexOnOpen(const QString &name, const std::vector<int> &fields)
{
    std::vector<int> &held = m_indexedOnOpen[normalizedName(name)];
    for (const int field : fields) {
        if (field >= 0 && field < 256 && std::find(held.begin(), held.end(), field) == held.end())
            held.push_back(field);
    }
}

std::vector<int> RecordStore::fieldsIndexedOnOpen(const QString &name) const
{
    const auto found = m_indexedOnOpen.find(normalizedName(name));
    return found == m_indexedOnOpen.end() ? std::vector<int>() : found->second;
}
