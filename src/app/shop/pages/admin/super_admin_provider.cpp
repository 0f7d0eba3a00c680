/*
 * Keeps the console's state in memory and ends a load from the event loop, so loadStats returns
 * before its signal or callback comes.
 */
#include "shop/pages/admin/super_admin_provider.h"

#include <QTimer>

SuperAdminProvider::SuperAdminProvider(QObject *parent) : QObject(parent) {}

const SuperAdminState &SuperAdminProvider::state() const
{
    return m_state;
}

SuperAdminState &SuperAdminProvider::mutableState()
{
    return m_state;
}

void SuperAdminProvider::loadStats(std::function<void()> done)
{
    // Nothing to fetch in the stand-in: the load ends on the next turn.
    QTimer::singleShot(0, this, [this, done = std::move(done)] {
        // After dispose the signal is withheld, but the callback still runs.
        if (!m_disposed)
            emit stateChanged();
        if (done)
            done();
    });
}

QString SuperAdminProvider::consumeSnackBarMessage()
{
    QString message;
    // Swapping empties the stored message, so it is handed out once.
    std::swap(message, m_snackBarMessage);
    return message;
}

void SuperAdminProvider::dispose()
{
    m_disposed = true;
}
