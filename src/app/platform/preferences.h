#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <variant>

// The typed preferences store: text, boolean, integer, real and text-list
// values, kept as one JSON file that is replaced atomically on every change.
// A value comes back with the kind it was stored with; asking for another
// kind gives nothing.
class Preferences : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Text, Boolean, Integer, Real, TextList };
    using Value = std::variant<QString, bool, qint64, double, QStringList>;

    // The store of the application, in the data directory, loaded on first use.
    static Preferences &instance();
    // Drops the shared store so the next instance() reloads from the current
    // data directory (tests).
    static void resetInstance();

    explicit Preferences(const QString &filePath, QObject *parent = nullptr);

    QString filePath() const { return m_path; }

    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<Value> value(const QString &key) const;
    std::optional<Kind> kindOf(const QString &key) const;

    // Each write replaces the file; false (and nothing changed, in memory or
    // on disk) when the file cannot be written.
    bool setString(const QString &key, const QString &value) { return set(key, value); }
    bool setBool(const QString &key, bool value) { return set(key, value); }
    bool setInt(const QString &key, qint64 value) { return set(key, value); }
    bool setDouble(const QString &key, double value) { return set(key, value); }
    bool setStringList(const QString &key, const QStringList &value) { return set(key, value); }
    bool set(const QString &key, const Value &value);
    // A literal would otherwise become a boolean.
    bool set(const QString &key, const char *value) = delete;

    bool contains(const QString &key) const { return m_values.count(key) > 0; }
    QStringList keys() const;
    bool remove(const QString &key);
    bool clear();

    // Reads the file again, dropping what is in memory.
    void reload();

    // The reason the last write failed, in French.
    QString errorString() const { return m_error; }

    // What stood in the file's place and was set aside by name since the
    // last call (a link, whose target is never read nor written): where it
    // went, and what it was, in French.
    struct SetAside {
        QString path;
        QString what;
    };
    QList<SetAside> takeSetAside() { return std::exchange(m_setAside, {}); }

signals:
    void changed(const QString &key);

private:
    bool save(const std::map<QString, Value> &values);
    void keepDamagedCopy(const QString &reason);
    // True when nothing but a regular file (or nothing) is at the path now.
    bool setAsideForeign();

    QString m_path;
    std::map<QString, Value> m_values;
    QString m_error;
    QList<SetAside> m_setAside;
};
