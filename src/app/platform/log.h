#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

// The one logging helper. Every line goes through the masker first, so a
// token or password that reached a log line by way of a record, a request or
// a socket payload never leaves the process; then it is bounded and its
// control characters escaped.
class Log
{
public:
    using Sink = std::function<void(const QString &line)>;
    // Longer lines are cut; control characters are written as escapes.
    static constexpr qsizetype maxLineLength = 8192;

    static void write(const QString &line);

    // Lines with their marker: "✅", "⚠️", "❌", "📤", "📥", "🔄", "ℹ️".
    static void ok(const QString &message) { write(QStringLiteral("✅ ") + message); }
    static void warn(const QString &message) { write(QStringLiteral("⚠️ ") + message); }
    static void error(const QString &message) { write(QStringLiteral("❌ ") + message); }
    static void sent(const QString &message) { write(QStringLiteral("📤 ") + message); }
    static void received(const QString &message) { write(QStringLiteral("📥 ") + message); }
    static void sync(const QString &message) { write(QStringLiteral("🔄 ") + message); }
    static void info(const QString &message) { write(QStringLiteral("ℹ️ ") + message); }

    // Replaces the console with another sink (tests); an empty sink restores it.
    static void setSink(Sink sink);
    // Drops every line before anything of it is masked or bounded, for a
    // program that prints nothing (benchmarks): a line then costs a test.
    // setSink writes them again, masked as ever.
    static void silence();
};

// The lines written for each of many like events (messages received from
// the socket): within a second the first `perSecond` lines are written,
// the others only counted, and the count is written in one line once that
// second is over. A flood of events then costs the log a few lines a
// second, not every line of every event.
class LogBurst
{
public:
    LogBurst(QString what, int perSecond);
    ~LogBurst();
    LogBurst(const LogBurst &) = delete;
    LogBurst &operator=(const LogBurst &) = delete;

    // While one lives, the lines this thread writes count against `burst`.
    class Scope
    {
    public:
        explicit Scope(LogBurst &burst);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        LogBurst *m_previous;
    };

    // Writes the count of the lines left out so far, if any.
    void flush();
    qint64 leftOut() const { return m_leftOut; }

private:
    friend class Log;
    // Whether a line may be written now (false: counted instead).
    bool admit();

    QString m_what;
    int m_perSecond;
    qint64 m_windowStart = -1;
    int m_written = 0;
    qint64 m_leftOut = 0;
    qint64 m_leftOutSince = -1;
};

// The masker: values of members named like a secret become "***".
namespace LogMask {

// True for member names whose values are never logged: token, auteur,
// auteurs, password, pass, otp, code and their close relatives.
bool isSecretName(QStringView name);

// Masks structured data, whatever its depth.
nlohmann::ordered_json masked(const nlohmann::ordered_json &value);

// Masks free text: JSON fragments ("token": "…"), query strings and form
// fields (token=…), "name: value" pairs and "Bearer …" credentials.
QString masked(const QString &text);

} // namespace LogMask
