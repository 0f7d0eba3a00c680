/*
 * Holds what the transports share: the endpoint, the building of request addresses from it, and
 * the removal of queries from error texts. requestUrl reads the endpoint at each call, so a
 * session id set after the handshake appears in later requests.
 */
#include "platform/socketio/engine_io_transport.h"

#include "core/dates/clock.h"

#include <QDateTime>
#include <QRegularExpression>

EngineIoTransport::EngineIoTransport(EngineIoEndpoint endpoint, QObject *parent)
    : QObject(parent), m_endpoint(std::move(endpoint))
{
}

QUrl EngineIoTransport::requestUrl(bool websocket) const
{
    QUrl url = m_endpoint.url;
    if (websocket)
        url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));

    // Built by hand: QUrlQuery would leave '+' as is, which the server reads
    // as a space.
    QByteArray query;
    const auto add = [&query](const QString &key, const QString &value) {
        if (!query.isEmpty())
            query.append('&');
        query.append(QUrl::toPercentEncoding(key));
        query.append('=');
        query.append(QUrl::toPercentEncoding(value));
    };
    for (const auto &[key, value] : m_endpoint.query)
        add(key, value);
    add(QStringLiteral("EIO"), QStringLiteral("4"));
    add(QStringLiteral("transport"), name());
    // Left out of the first request, which is how the server knows to open a new session.
    if (!m_endpoint.sid.isEmpty())
        add(QStringLiteral("sid"), m_endpoint.sid);
    if (!websocket) {
        // Defeats caches between the client and the server.
        static quint64 counter = 0;
        // The counter separates requests made within the same millisecond; in base 36, its value
        // 36 is written "10".
        add(QStringLiteral("t"), QString::number(Clock::millis(), 36)
                                     + QLatin1Char('.') + QString::number(++counter, 36));
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QString EngineIoTransport::withoutQuery(const QString &text)
{
    // Stops at white space or a quote, so the rest of the message survives: "p?a=1 refused"
    // becomes "p refused".
    static const QRegularExpression query(QStringLiteral("\\?[^\\s\"']*"));
    QString cleaned = text;
    cleaned.replace(query, QString());
    return cleaned;
}
