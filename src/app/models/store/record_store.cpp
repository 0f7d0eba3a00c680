#include "record_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

RecordStore::RecordStore(QObject *parent) : QObject(parent) {}

RecordStore::~RecordStore()
{
    closeAll();
}

RecordStore &RecordStore::instance()
{
    // Never destroyed: the lock files go with the process.
    static RecordStore *store = new RecordStore;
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
    if (StoreStatus status = box->open(); !status) {
        delete box;
        return status;
    }
    m_boxes.emplace(key, box);
    return box;
}

StoreResult<Box *> RecordStore::openBoxNamed(const QString &name) const
{
    const QString key = normalizedName(name);
    auto it = m_boxes.find(key);
    if (it == m_boxes.end())
        return StoreStatus::failure(StoreError::NotOpen,
                                    QStringLiteral("Box not found. Did you forget to call openBox()? (%1)").arg(key));
    return it->second;
}

bool RecordStore::isBoxOpen(const QString &name) const
{
    return m_boxes.count(normalizedName(name)) != 0;
}

QStringList RecordStore::openBoxNames() const
{
    QStringList names;
    for (const auto &entry : m_boxes)
        names << entry.first;
    return names;
}

StoreStatus RecordStore::closeBox(const QString &name)
{
    auto it = m_boxes.find(normalizedName(name));
    if (it == m_boxes.end())
        return {};
    // A box closed on purpose ends the action in progress: what it wrote stays.
    m_journal.commit();
    Box *box = it->second;
    m_boxes.erase(it);
    box->release();
    // A handler of this box's signals may be running: delete it later.
    box->deleteLater();
    return {};
}

void RecordStore::closeAll()
{
    m_journal.commit();
    std::map<QString, Box *> boxes;
    boxes.swap(m_boxes);
    for (auto &[name, box] : boxes) {
        box->closeFiles();
        delete box;
    }
}

StoreStatus RecordStore::deleteBoxFromDisk(const QString &name)
{
    m_journal.commit();
    if (StoreStatus status = closeBox(name); !status)
        return status;
    const QDir dir(m_directory);
    // The compaction file goes too: left behind, it would bring old contents
    // back at the next open.
    for (const QString &file : {dataFileName(name), compactionFileName(name), lockFileName(name)}) {
        const QString path = dir.filePath(file);
        if (QFile::exists(path) && !QFile::remove(path))
            return StoreStatus::failure(StoreError::Io, QStringLiteral("Cannot delete %1.").arg(path));
    }
    return {};
}
