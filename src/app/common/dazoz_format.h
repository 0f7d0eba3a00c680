#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// Money text: a whole number of francs with "." between groups of thousands
// (from 4 digits on), no sign and no currency; callers add "-" and " F",
// " FCFA", " XOF" or "f" themselves.
class DazozFormat
{
public:
    DazozFormat() = default;

    // An invalid (absent) QVariant gives back the last result; texts that
    // hold no number come back as given.
    std::optional<QString> call(const QVariant &amount);

    QString operator()(const QString &amount) { return *call(QVariant(amount)); }
    QString operator()(const char *amount) { return (*this)(QString::fromUtf8(amount)); }
    QString operator()(double amount) { return *call(QVariant(amount)); }
    QString operator()(int amount) { return *call(QVariant(amount)); }
    QString operator()(qint64 amount) { return *call(QVariant(amount)); }
    std::optional<QString> operator()(std::nullopt_t) { return call(QVariant()); }

    std::optional<QString> lastResult() const { return m_lastResult; }

private:
    std::optional<QString> m_lastResult;
};
