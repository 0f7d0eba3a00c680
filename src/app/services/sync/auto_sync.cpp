/*
 * Starts incremental synchronisations from a periodic timer, from a return to the foreground and
 * from a connectivity return that a single-shot timer holds back. The first two go through
 * performAutoSync, where m_running lets one cycle run at a time; the third ends in makeUpdates,
 * which neither reads nor sets that flag. The constructor only wires the timers, and nothing fires
 * by itself until start has run.
 */
#include "services/sync/auto_sync.h"

#include "common/internet_helper.h"
#include "models/business_id.h"
#include "services/sync/incremental_sync.h"

#include <QGuiApplication>

namespace {
AutoSync::Intervals &intervalsInForce()
{
    static AutoSync::Intervals intervals;
    return intervals;
}
} // namespace

AutoSync::AutoSync(QObject *parent)
    : QObject(parent)
    , m_intervals(intervalsInForce())
    , m_instanceId(BusinessId::next())
{
    m_periodic.setInterval(m_intervals.periodMs);
    connect(&m_periodic, &QTimer::timeout, this, &AutoSync::performAutoSync);
    m_connectivityDebounce.setSingleShot(true);
    m_connectivityDebounce.setInterval(m_intervals.connectivityDelayMs);
    connect(&m_connectivityDebounce, &QTimer::timeout, this, &AutoSync::makeUpdates);
}

AutoSync::~AutoSync() = default;

void AutoSync::setIntervalsForTesting(const Intervals &intervals)
{
    intervalsInForce() = intervals;
}

AutoSync::Intervals AutoSync::defaultIntervals()
{
    return Intervals{};
}

void AutoSync::start()
{
    if (m_started)
        return;
    m_started = true;
    m_periodic.start();
    m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AutoSync::onApplicationStateChanged);
    connect(&InternetHelper::instance(), &InternetHelper::onStatusChange, this, &AutoSync::onConnectivityChanged);
}

void AutoSync::performAutoSync()
{
    if (m_running)
        return;
    m_running = true;
    InternetHelper::instance().hasConnection(this, [this](bool connected) {
        if (!connected) {
            // Both ways out must clear the flag: left set, it would turn away each later periodic
            // or resume trigger.
            m_running = false;
            return;
        }
        IncrementalSync::instance().performSync(m_instanceId, this, [this](const QString &error) {
            m_running = false;
            emit syncFinished(error);
        });
    });
}

// An empty m_lastConnected does not equal false, so a first report never counts as a return.
// Reports of true, false, true start the timer once, on the third.
void AutoSync::onConnectivityChanged(bool connected)
{
    // The first report only tells how things stand at start: the periodic
    // run covers a session that starts online.
    const bool returned = connected && m_lastConnected == false;
    m_lastConnected = connected;
    if (returned)
        m_connectivityDebounce.start();
}

void AutoSync::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive) {
        if (m_wasActive)
            m_leftActive = true;
        return;
    }
    // A session started in the background does not synchronise on its first activation, because
    // m_wasActive is still false; leaving and coming back after that does.
    const bool resumed = m_wasActive && m_leftActive;
    m_wasActive = true;
    m_leftActive = false;
    if (resumed)
        performAutoSync();
}

void AutoSync::makeUpdates()
{
    IncrementalSync::instance().performSync(m_instanceId, this, [this](const QString &error) { emit syncFinished(error); });
}
