/*
 * Keeps typed values in a sorted in-memory map that mirrors one JSON file. Getters answer from the
 * map alone and do not touch the disk. A write builds a changed copy of the map, saves that copy
 * whole, and only after success swaps it in and emits changed(), so memory does not run ahead of
 * the file. Loading and saving both begin with setAsideForeign(), which moves a link or special
 * file away from the path before it is opened.
 */
#include "platform/preferences.h"

#include "core/dates/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <memory>

namespace {
// The holder lives inside the function, so it exists from its first use. It may be empty:
// instance() fills it on demand and resetInstance() empties it again.
std::unique_ptr<Preferences> &sharedStore()
{
    static std::unique_ptr<Preferences> store;
    return store;
}

// Picks the JSON form from the alternative the variant holds. Text goes through JsonText, alone or
// element by element; an empty list still becomes an array.
Json toJson(const Preferences::Value &value)
{
    return std::visit(
        [](const auto &v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                return JsonText::toStd(v);
            } else if constexpr (std::is_same_v<T, QStringList>) {
                Json list = Json::array();
                for (const QString &element : v)
                    list.push_back(JsonText::toStd(element));
                return list;
            } else {
                // Booleans, integers and reals keep their own JSON kind, which lets fromJson()
                // give back the same alternative: a real 3.0 is written with its decimal point and
                // does not return as an integer.
                return v;
            }
        },
        value);
}

// The inverse of toJson(). Null, nested objects and arrays holding anything but text have no
// matching alternative and give nothing, which reload() counts as a dropped key.
std::optional<Preferences::Value> fromJson(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return Preferences::Value(JsonText::toQString(value.get_ref<const std::string &>()));
    case Json::value_t::boolean:
        return Preferences::Value(value.get<bool>());
    // The parser stores 5 as unsigned and -5 as signed, so both labels are needed for one integer
    // kind.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return Preferences::Value(value.get<qint64>());
    case Json::value_t::number_float:
        return Preferences::Value(value.get<double>());
    case Json::value_t::array: {
        QStringList list;
        for (const auto &element : value) {
            // One foreign element refuses the whole list: ["a", 1] gives nothing, not a list of
            // "a" alone.
            if (!element.is_string())
                return std::nullopt;
            list.append(JsonText::toQString(element.get_ref<const std::string &>()));
        }
        return Preferences::Value(list);
    }
    default:
        return std::nullopt;
    }
}

// No conversion between kinds: an integer 3 asked for as a double gives nothing, exactly like an
// absent key.
template <typename T>
std::optional<T> as(const std::map<QString, Preferences::Value> &values, const QString &key)
{
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (const T *v = std::get_if<T>(&it->second))
        return *v;
    return std::nullopt;
}
} // namespace

Preferences &Preferences::instance()
{
    // The data directory is read only when the store is created; a later change of it has no
    // effect until resetInstance().
    auto &store = sharedStore();
    if (!store)
        store = std::make_unique<Preferences>(
            QDir(Settings::instance().dataDir()).filePath(QStringLiteral("preferences.json")));
    return *store;
}

void Preferences::resetInstance()
{
    sharedStore().reset();
}

Preferences::Preferences(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_path(filePath)
{
    reload();
}

// Returns true when the caller may go on to use the path, either because nothing foreign was there
// or because it was renamed away. On false, m_error holds the reason and the caller must not open
// the path.
bool Preferences::setAsideForeign()
{
    // The link test comes first because exists() follows links: a link to a missing target would
    // otherwise pass for a free path.
    const QFileInfo info(m_path);
    // A folder in its place is told as a file that cannot be read.
    if (!info.isSymLink() && (!info.exists() || info.isFile() || info.isDir()))
        return true;
    const QString what = info.isSymLink() ? QStringLiteral("un lien symbolique vers %1").arg(info.symLinkTarget())
                                          : QStringLiteral("un fichier spécial (ni fichier ordinaire ni lien)");
    const QString stem =
        m_path + QStringLiteral(".lien-") + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A name already taken gets -1, then -2 and so on, since rename() would replace an existing
    // file. Dangling links count as taken too.
    QString aside = stem;
    for (int n = 1; QFileInfo(aside).exists() || QFileInfo(aside).isSymLink(); ++n)
        aside = stem + QStringLiteral("-%1").arg(n);
    // rename(2) moves the link itself: its target is neither read nor written.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
        m_error =
            QStringLiteral("Le fichier de préférences %1 est %2 et ne peut pas être mis de côté").arg(m_path, what);
        Log::error(QStringLiteral("[Preferences] ") + m_error);
        return false;
    }
    Log::warn(QStringLiteral("[Preferences] Le fichier de préférences était %1 ; mis de côté sous %2 sans toucher à sa "
                             "cible")
                  .arg(what, aside));
    m_setAside.append({aside, what});
    return true;
}

// The map is emptied first, so each early return leaves an empty store. No changed() is emitted
// here: listeners have to read the values again themselves.
void Preferences::reload()
{
    m_values.clear();
    if (!setAsideForeign())
        return;
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warn(QStringLiteral("[Preferences] Fichier de préférences illisible (%1) : %2 ; démarrage avec des préférences vides.")
                      .arg(m_path, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // An empty or blank file counts as a store without values, not as damage, so no copy is kept.
    if (bytes.trimmed().isEmpty())
        return;
    QString parseError;
    const std::optional<Json> document = JsonText::parse(bytes, &parseError);
    if (!document || !document->is_object()) {
        keepDamagedCopy(document ? QStringLiteral("le contenu n'est pas un objet JSON") : parseError);
        return;
    }
    // Keys of an unknown kind are left out of the map while the others load. The next save writes
    // the map alone and would erase them from the file, which is why a copy is kept now.
    QStringList dropped;
    for (auto it = document->begin(); it != document->end(); ++it) {
        const QString key = JsonText::toQString(it.key());
        if (auto value = fromJson(it.value()))
            m_values[key] = *value;
        else
            dropped.append(key);
    }
    if (!dropped.isEmpty())
        keepDamagedCopy(QStringLiteral("valeurs d'un type inconnu pour %1").arg(dropped.join(u", ")));
}

// Must run while the damaged bytes are still at m_path, and after m_values is filled: the logged
// ending depends on whether any value survived.
void Preferences::keepDamagedCopy(const QString &reason)
{
    const QString copy = m_path + QStringLiteral(".damaged-")
                         + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (const std::optional<QByteArray> bytes = OwnFiles::read(m_path))
        OwnFiles::replace(copy, *bytes, QStringLiteral("[Preferences]"));
    Log::warn(QStringLiteral("[Preferences] Fichier de préférences endommagé (%1) ; copie gardée dans %2 ; %3")
                  .arg(reason, copy,
                       m_values.empty() ? QStringLiteral("démarrage avec des préférences vides.")
                                        : QStringLiteral("les valeurs lisibles sont gardées.")));
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    return as<QString>(m_values, key);
}
std::optional<bool> Preferences::getBool(const QString &key) const
{
    return as<bool>(m_values, key);
}
std::optional<qint64> Preferences::getInt(const QString &key) const
{
    return as<qint64>(m_values, key);
}
std::optional<double> Preferences::getDouble(const QString &key) const
{
    return as<double>(m_values, key);
}
std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    return as<QStringList>(m_values, key);
}

std::optional<Preferences::Value> Preferences::value(const QString &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::optional<Preferences::Kind> Preferences::kindOf(const QString &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // Relies on Kind listing its names in the order of Value's alternatives: index 0 is Text,
    // index 4 is TextList. Reordering either one alone would mislabel stored values.
    return Kind(it->second.index());
}

// The keys come out in the map's sorted order, not in the order they were set.
QStringList Preferences::keys() const
{
    QStringList list;
    for (const auto &entry : m_values)
        list.append(entry.first);
    return list;
}

// Storing an equal value still rewrites the file and emits changed().
bool Preferences::set(const QString &key, const Value &value)
{
    auto next = m_values;
    next[key] = value;
    if (!save(next))
        return false;
    // The swap precedes the signal, so a slot that reads the key sees the new value.
    m_values = std::move(next);
    emit changed(key);
    return true;
}

bool Preferences::remove(const QString &key)
{
    // An absent key is already a success: no write, no signal.
    if (!contains(key))
        return true;
    auto next = m_values;
    next.erase(key);
    if (!save(next))
        return false;
    m_values = std::move(next);
    emit changed(key);
    return true;
}

bool Preferences::clear()
{
    return clearExcept({});
}

// All removals share one save, so they succeed or fail together. With a, b and c stored and b
// kept, the file is written once and changed() follows for a and c. Names in `kept` that are not
// stored are ignored.
bool Preferences::clearExcept(const QStringList &kept)
{
    std::map<QString, Value> next;
    QStringList removed;
    for (const auto &[key, value] : m_values) {
        if (kept.contains(key))
            next.emplace(key, value);
        else
            removed << key;
    }
    if (!save(next))
        return false;
    m_values = std::move(next);
    // Emitted after the whole swap: a slot called for the first key already finds the others gone.
    for (const QString &key : removed)
        emit changed(key);
    return true;
}

// Writes `values`, not m_values, and leaves the map to the caller, which adopts its copy only on
// true.
bool Preferences::save(const std::map<QString, Value> &values)
{
    // Made an object explicitly: with no values the file must hold {}, as a null document would be
    // reported as damaged on the next load.
    Json document = Json::object();
    for (const auto &entry : values)
        document[JsonText::toStd(entry.first)] = toJson(entry.second);

    const QString folder = QFileInfo(m_path).absolutePath();
    // Never written through a link (its target would get the token).
    if (!setAsideForeign())
        return false;
    // Written beside the old file and renamed over it: a crash leaves either
    // the old content or the new one, never a torn file. The session token
    // lives here: readable by its owner only.
    QString error;
    // The folder has to exist before the file can be placed in it; if making it fails, the
    // replacement is not tried, and `error` describes the step that failed.
    if (!OwnFiles::makeFolders(folder, folder, QStringLiteral("[Preferences]"), &error)
        || !OwnFiles::replace(m_path, JsonText::dump(document), QStringLiteral("[Preferences]"), &error)) {
        m_error = QStringLiteral("Impossible d'enregistrer les préférences (%1) : %2").arg(m_path, error);
        Log::error(QStringLiteral("[Preferences] ") + m_error);
        return false;
    }
    // A success wipes the reason of an earlier failure.
    m_error.clear();
    return true;
}
