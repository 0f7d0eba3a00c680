/*
 * Writes log lines after masking secrets, escaping control characters and limiting length. A line
 * first passes the silence flag and then the burst limiter active on its thread, if any, so that
 * dropped lines cost no masking; what remains goes to the installed sink or to stderr. The sink is
 * shared by the threads under a mutex, whereas the active limiter is a per-thread pointer set by a
 * scope object. The masking functions also work alone, on text or on a JSON value.
 */
#include "platform/log.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// Guards the sink and keeps lines from different threads from mixing.
QMutex sinkMutex;
// Atomic so that write() can test it without taking the mutex.
std::atomic<bool> linesDropped{false};
Log::Sink &currentSink()
{
    static Log::Sink sink;
    return sink;
}

// Compared as whole names in lower case. isSecretName() looks here for names of up to 13
// characters, the length of "authorization"; a longer entry needs that limit raised.
const QSet<QString> &exactSecretNames()
{
    static const QSet<QString> names{
        QStringLiteral("token"), QStringLiteral("auteur"), QStringLiteral("auteurs"),
        QStringLiteral("password"), QStringLiteral("pass"), QStringLiteral("passe"),
        QStringLiteral("otp"), QStringLiteral("code"), QStringLiteral("pwd"),
        QStringLiteral("passwd"), QStringLiteral("mdp"), QStringLiteral("pin"),
        QStringLiteral("secret"), QStringLiteral("authorization"),
        QStringLiteral("motdepasse"), QStringLiteral("mot_de_passe"),
        QStringLiteral("apikey"), QStringLiteral("api_key"), QStringLiteral("otp_code"),
        QStringLiteral("otpcode"), QStringLiteral("code_otp"),
    };
    return names;
}

// Words from the list above that are also common in prose. masked() asks for more evidence before
// it hides what follows them.
bool isWeakSecretName(QStringView name)
{
    for (const char16_t *word : {u"code", u"pin", u"pass", u"passe", u"otp"})
        if (name.compare(QStringView(word), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Underscore and hyphen belong to a name, so "X-Auth-Token" is examined as one word.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

// Index just past a JSON-ish value that starts at `from`: a quoted text, a
// bracketed list or map (balanced, quotes respected), or a bare word.
qsizetype valueEnd(const QString &text, qsizetype from)
{
    const qsizetype n = text.size();
    if (from >= n)
        return from;
    const QChar first = text.at(from);
    if (first == u'"' || first == u'\'') {
        qsizetype i = from + 1;
        while (i < n) {
            if (text.at(i) == u'\\') {
                // Steps over the escaped character too. A text that ends before its closing quote
                // counts as a value up to the end, so a value cut short is still masked whole.
                i += 2;
                continue;
            }
            if (text.at(i) == first)
                return i + 1;
            ++i;
        }
        return n;
    }
    if (first == u'{' || first == u'[') {
        // Both kinds of bracket share one counter, and brackets inside double quotes are ignored.
        // If the balance is not reached, the value extends to the end of the text.
        int depth = 0;
        bool inText = false;
        for (qsizetype i = from; i < n; ++i) {
            const QChar c = text.at(i);
            if (inText) {
                if (c == u'\\')
                    ++i;
                else if (c == u'"')
                    inText = false;
                continue;
            }
            if (c == u'"')
                inText = true;
            else if (c == u'{' || c == u'[')
                ++depth;
            else if (c == u'}' || c == u']') {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return n;
    }
    qsizetype i = from;
    while (i < n) {
        const QChar c = text.at(i);
        // In "token=abc&x=1" the value stops at the ampersand, so the next field stays readable.
        if (c == u'&' || c == u',' || c == u';' || c == u'}' || c == u']' || c == u')' || c.isSpace())
            break;
        ++i;
    }
    return i;
}

} // namespace

namespace {

// Payloads from outside reach log lines: a line is cut to a bounded length,
// and control characters are written as escapes, so that no message fills
// the disk, turns the log binary or forges a line of its own.
QString boundedLine(const QString &line)
{
    constexpr qsizetype limit = Log::maxLineLength;
    const bool cut = line.size() > limit;
    // Cutting before masking bounds the work on huge payloads. A secret split by the cut is still
    // covered, since valueEnd() runs to the end of an unfinished value.
    const QString masked = LogMask::masked(cut ? line.left(limit) : line);
    QString out;
    out.reserve(masked.size() + 16);
    for (const QChar c : masked) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u <= 0x9F)) {
            out.append(c);
            continue;
        }
        switch (u) {
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            out.append(QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')));
            break;
        }
    }
    if (cut)
        out.append(QStringLiteral(" … [%1 caractères coupés]").arg(line.size() - limit));
    return out;
}

} // namespace

namespace {

// The limiter in force on this thread; null means lines are not limited.
thread_local LogBurst *t_burst = nullptr;

// Measures from the first call and does not follow changes of the system clock, which could
// otherwise stretch or shorten a window.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

} // namespace

LogBurst::LogBurst(QString what, int perSecond) : m_what(std::move(what)), m_perSecond(std::max(1, perSecond)) {}

LogBurst::~LogBurst()
{
    flush();
}

// Remembers the limiter it replaces, so scopes can nest. They must end in reverse order on the
// thread that made them.
LogBurst::Scope::Scope(LogBurst &burst) : m_previous(std::exchange(t_burst, &burst)) {}

LogBurst::Scope::~Scope()
{
    t_burst = m_previous;
}

// Counts lines in windows of at least one second. With a limit of 3, five lines in a window give
// three written and two counted; the first line after the window ends has flush() report the two,
// then opens a new window.
bool LogBurst::admit()
{
    const qint64 now = monotonicMs();
    if (m_windowStart < 0 || now - m_windowStart >= 1000) {
        flush();
        m_windowStart = now;
        m_written = 0;
    }
    if (m_written < m_perSecond) {
        ++m_written;
        return true;
    }
    if (m_leftOut == 0)
        m_leftOutSince = now;
    ++m_leftOut;
    return false;
}

void LogBurst::flush()
{
    if (m_leftOut == 0)
        return;
    const qint64 count = std::exchange(m_leftOut, 0);
    // Taken as at least one millisecond, and measured from the first line left out, not from the
    // start of the window.
    const double seconds = std::max<qint64>(1, monotonicMs() - m_leftOutSince) / 1000.0;
    // With no limiter in place, a write made from here does not go through admit(), which may be
    // the very function that called flush(). The previous one is put back afterwards.
    LogBurst *const inside = std::exchange(t_burst, nullptr);
    Log::info(QStringLiteral("%1 : %2 ligne(s) de journal semblables non écrites en %3 s")
                  .arg(m_what)
                  .arg(count)
                  .arg(seconds, 0, 'f', 1));
    t_burst = inside;
}

// The sink runs with the mutex held, so it must not log or change the sink itself: the mutex is
// not recursive and the thread would block on its own lock.
void Log::write(const QString &line)
{
    if (linesDropped.load(std::memory_order_relaxed))
        return;
    if (t_burst && !t_burst->admit())
        return;
    const QString safe = boundedLine(line);
    QMutexLocker lock(&sinkMutex);
    if (currentSink()) {
        currentSink()(safe);
        return;
    }
    const QByteArray bytes = safe.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Also ends a silence. An empty sink sends lines to stderr again.
void Log::setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex);
    currentSink() = std::move(sink);
    linesDropped.store(false, std::memory_order_relaxed);
}

// Removes the sink as well, so logging resumes only through a new call to setSink().
void Log::silence()
{
    QMutexLocker lock(&sinkMutex);
    currentSink() = {};
    linesDropped.store(true, std::memory_order_relaxed);
}

namespace LogMask {

bool isSecretName(QStringView name)
{
    // Without allocating for the many ordinary words of a line.
    if (name.size() <= 13 && exactSecretNames().contains(name.toString().toLower()))
        return true;
    // These words count anywhere in a name, so "accessToken" is secret. The listed ones must match
    // whole: "code" is secret, "barcode" is not.
    return name.contains(u"token", Qt::CaseInsensitive) || name.contains(u"password", Qt::CaseInsensitive)
           || name.contains(u"passwd", Qt::CaseInsensitive) || name.contains(u"secret", Qt::CaseInsensitive);
}

namespace log_mask {

// Deeper than any text the program parses may be: what lies below is not
// logged at all, so that nothing secret can hide there.
constexpr int deepest = 64;

// Builds a masked copy and leaves the input alone. A list or map under a secret name is replaced
// whole by one marker, while null is kept, since it shows that no value was there.
nlohmann::ordered_json masked(const nlohmann::ordered_json &value, int depth)
{
    if (depth > deepest && value.is_structured())
        return "…";
    if (value.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSecretName(QString::fromStdString(it.key())) && !it.value().is_null())
                out[it.key()] = "***";
            else
                out[it.key()] = masked(it.value(), depth + 1);
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto &element : value)
            out.push_back(masked(element, depth + 1));
        return out;
    }
    return value;
}

} // namespace log_mask

nlohmann::ordered_json masked(const nlohmann::ordered_json &value)
{
    return log_mask::masked(value, 0);
}

// Looks for a secret name, a separator and a value, and replaces the value. `copied` marks how far
// the input has been dealt with, so untouched stretches are added in one piece. In "token=abc&x=1"
// the value spans 6 to 9, giving "token=***" and then the rest, "&x=1".
QString masked(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        // "Bearer <credential>"
        if ((text.at(i) == u'B' || text.at(i) == u'b')
            && QStringView(text).mid(i, 7).compare(u"Bearer ", Qt::CaseInsensitive) == 0
            && (i == 0 || !isNameChar(text.at(i - 1)))) {
            const qsizetype start = i + 7;
            const qsizetype end = valueEnd(text, start);
            if (end > start) {
                out += QStringView(text).mid(copied, start - copied);
                out += u"***";
                copied = i = end;
                continue;
            }
        }
        // Moves on unless a name starts exactly here, so a name is not tested again from its
        // middle.
        if (!isNameChar(text.at(i)) || (i > 0 && isNameChar(text.at(i - 1)))) {
            ++i;
            continue;
        }
        qsizetype nameEnd = i;
        while (nameEnd < n && isNameChar(text.at(nameEnd)))
            ++nameEnd;
        const QStringView name = QStringView(text).mid(i, nameEnd - i);
        if (!isSecretName(name)) {
            i = nameEnd;
            continue;
        }
        // Optional closing quote of a JSON member name, then ':' or '='.
        const bool quoted = i > 0 && (text.at(i - 1) == u'"' || text.at(i - 1) == u'\'');
        qsizetype j = nameEnd;
        if (j < n && (text.at(j) == u'"' || text.at(j) == u'\''))
            ++j;
        while (j < n && text.at(j) == u' ')
            ++j;
        // Without a separator the word is prose: "token expired" stays as it is.
        if (j >= n || (text.at(j) != u':' && text.at(j) != u'=')) {
            i = nameEnd;
            continue;
        }
        // Short common words ("Status Code: 500") count only as a member
        // name or a form field, not in prose.
        if (!quoted && text.at(j) == u':' && isWeakSecretName(name)) {
            i = nameEnd;
            continue;
        }
        ++j;
        while (j < n && text.at(j) == u' ')
            ++j;
        qsizetype end = valueEnd(text, j);
        // For "Authorization: Basic abc" the first value found is just "Basic", as a bare word
        // ends at a space; the end is then moved past "abc".
        const QString word = text.mid(j, end - j);
        // "Authorization: Bearer <credential>": the credential goes too.
        if ((word.compare(u"Bearer", Qt::CaseInsensitive) == 0 || word.compare(u"Basic", Qt::CaseInsensitive) == 0)
            && end < n && text.at(end) == u' ')
            end = valueEnd(text, end + 1);
        // A presence marker ("token: ✅ Présent") says nothing of the value.
        if (end == j || word == u"null" || word == u"✅" || word == u"❌") {
            i = end > j ? end : j;
            continue;
        }
        // Quotes around the value are put back, so {"pin":"12"} becomes {"pin":"***"} and keeps
        // its shape.
        const QChar first = text.at(j);
        out += QStringView(text).mid(copied, j - copied);
        if (first == u'"' || first == u'\'')
            out += first + QStringLiteral("***") + first;
        else
            out += u"***";
        // Scanning resumes after the value, so its content is not searched for names.
        copied = i = end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace LogMask
