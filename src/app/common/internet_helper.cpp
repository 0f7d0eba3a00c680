/*
 * Decides whether the service answers by racing TCP connections to its targets, and repeats the
 * test on a timer while onStatusChange has listeners. hasConnection hands the targets to a Probe,
 * which reports one result and deletes itself. connectNotify and disconnectNotify start and stop
 * the timer, and runPeriodicCheck compares each result with m_lastStatus before emitting. Sockets,
 * timers and queued calls need a running event loop.
 */
#include "common/internet_helper.h"

#include "platform/settings.h"

#include <QMetaMethod>
#include <QTcpSocket>
#include <memory>

namespace {
std::optional<InternetHelper::Target> targetOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const int fallback = (scheme == u"https" || scheme == u"wss") ? 443 : 80;
    return InternetHelper::Target{url.host(), quint16(url.port(fallback))};
}

// One round of connection attempts; deletes itself when it has answered.
class Probe : public QObject
{
public:
    // The target list must not be empty: with no socket to report, only the timeout would answer.
    Probe(const QList<InternetHelper::Target> &targets, int timeoutMs, QObject *context,
          std::function<void(bool)> done)
        : m_context(context)
        , m_hasContext(context != nullptr)
        , m_done(std::move(done))
        , m_pending(targets.size())
    {
        for (const auto &target : targets) {
            auto *socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::connected, this, [this] { finish(true); });
            connect(socket, &QTcpSocket::errorOccurred, this, [this] {
                // One failure settles nothing while others are pending; with two targets, the
                // second error brings the count to 0 and answers false.
                if (--m_pending == 0)
                    finish(false);
            });
            socket->connectToHost(target.host, target.port);
        }
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(false); });
        m_timer.start(timeoutMs);
    }

private:
    void finish(bool connected)
    {
        if (m_finished)
            return;
        // Set before the sockets are aborted, so that nothing they still signal can answer a
        // second time.
        m_finished = true;
        m_timer.stop();
        for (auto *socket : findChildren<QTcpSocket *>())
            socket->abort();
        // The QPointer is null both when no context was given and when it has been destroyed;
        // m_hasContext tells the two apart.
        if (!m_hasContext || m_context)
            m_done(connected);
        deleteLater();
    }

    QPointer<QObject> m_context;
    bool m_hasContext;
    std::function<void(bool)> m_done;
    qsizetype m_pending;
    QTimer m_timer;
    bool m_finished = false;
};
} // namespace

InternetHelper &InternetHelper::instance()
{
    static InternetHelper *helper = new InternetHelper;
    return *helper;
}

InternetHelper::InternetHelper(QObject *parent)
    : QObject(parent)
{
    m_periodic.setInterval(10000);
    connect(&m_periodic, &QTimer::timeout, this, &InternetHelper::runPeriodicCheck);
}

QList<InternetHelper::Target> InternetHelper::configuredTargets()
{
    QList<Target> list;
    for (const QUrl &url : {Settings::instance().apiUrl(), Settings::instance().socketUrl()}) {
        const auto target = targetOf(url);
        // An https and a wss address on the same host both fall back to port 443, so one
        // connection is enough.
        if (target && !list.contains(*target))
            list.append(*target);
    }
    return list;
}

void InternetHelper::hasConnection(QObject *context, std::function<void(bool)> done)
{
    const QList<Target> list = targets();
    if (list.isEmpty()) {
        // Offline by configuration: answer on the next turn, like a real test.
        QPointer<QObject> guard(context);
        const bool hasContext = context != nullptr;
        QTimer::singleShot(0, this, [guard, hasContext, done = std::move(done)] {
            if (!hasContext || guard)
                done(false);
        });
        return;
    }
    new Probe(list, m_timeoutMs, context, std::move(done));
}

void InternetHelper::setIntervalMs(int ms)
{
    m_periodic.setInterval(ms);
}

void InternetHelper::runPeriodicCheck()
{
    // A probe may last as long as the interval (both default to 10 s), so a tick is skipped while
    // one is open.
    if (m_checking)
        return;
    m_checking = true;
    hasConnection(this, [this](bool connected) {
        m_checking = false;
        // The listeners left during the probe: a late result must not fill m_lastStatus again.
        if (!m_periodic.isActive())
            return;
        // An empty m_lastStatus differs from both answers, so the first result after a start is
        // emitted.
        if (m_lastStatus != connected) {
            m_lastStatus = connected;
            emit onStatusChange(connected);
        }
    });
}

void InternetHelper::connectNotify(const QMetaMethod &signal)
{
    if (signal != QMetaMethod::fromSignal(&InternetHelper::onStatusChange))
        return;
    // Queued to run in this object's thread, whichever thread connected; the listener may be gone
    // by then, hence the second look.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_periodic.isActive() && isSignalConnected(QMetaMethod::fromSignal(&InternetHelper::onStatusChange))) {
            m_periodic.start();
            runPeriodicCheck();
        }
    }, Qt::QueuedConnection);
}

void InternetHelper::disconnectNotify(const QMetaMethod &signal)
{
    // Qt passes an invalid signal when everything is disconnected at once, so that case must go
    // on.
    if (signal.isValid() && signal != QMetaMethod::fromSignal(&InternetHelper::onStatusChange))
        return;
    QMetaObject::invokeMethod(this, [this] {
        if (!isSignalConnected(QMetaMethod::fromSignal(&InternetHelper::onStatusChange))) {
            m_periodic.stop();
            m_lastStatus.reset();
        }
    }, Qt::QueuedConnection);
}
