#include "platform/notifications/local_notifications.h"

#include "platform/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace {

constexpr const char *kNotifyService = "org.freedesktop.Notifications";
constexpr const char *kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char *kNotifyInterface = "org.freedesktop.Notifications";
// A planned notification is re-checked against the wall clock at least this
// often, so that a clock change or a suspended machine does not shift it.
constexpr qint64 kPlannedRecheckMs = 60000;

QPointer<LocalNotifications> &installedNotifications()
{
    static QPointer<LocalNotifications> notifications;
    return notifications;
}

} // namespace

LocalNotifications::LocalNotifications(QObject *parent) : QObject(parent) {}
LocalNotifications::~LocalNotifications() = default;

LocalNotifications &LocalNotifications::instance()
{
    if (installedNotifications())
        return *installedNotifications();
    static LocalNotifications *fallback = new FreedesktopNotifications;
    return *fallback;
}

void LocalNotifications::setInstance(LocalNotifications *notifications)
{
    installedNotifications() = notifications;
}

bool LocalNotifications::initialize(TapHandler onTap)
{
    m_onTap = std::move(onTap);
    return true;
}

bool LocalNotifications::show(int id, const QString &title, const QString &body, const QString &payload)
{
    return m_fallback && m_fallback(id, title, body, payload);
}

void LocalNotifications::tap(int id, const QString &payload)
{
    if (m_onTap)
        m_onTap(id, payload);
}

bool LocalNotifications::schedule(int id, const QString &title, const QString &body, const QString &payload,
                                  const QDateTime &at)
{
    cancel(id);
    auto planned = std::make_shared<Planned>();
    planned->title = title;
    planned->body = body;
    planned->payload = payload;
    planned->at = at;
    planned->timer = std::make_unique<QTimer>();
    planned->timer->setSingleShot(true);
    m_planned.insert(id, planned);
    connect(planned->timer.get(), &QTimer::timeout, this, [this, id] { arm(id); });
    arm(id);
    return true;
}

void LocalNotifications::arm(int id)
{
    const std::shared_ptr<Planned> planned = m_planned.value(id);
    if (!planned)
        return;
    const qint64 left = QDateTime::currentDateTime().msecsTo(planned->at);
    if (left <= 0) {
        m_planned.remove(id);
        show(id, planned->title, planned->body, planned->payload);
        return;
    }
    planned->timer->start(int(std::min(left, kPlannedRecheckMs)));
}

void LocalNotifications::cancel(int id)
{
    m_planned.remove(id);
}

FreedesktopNotifications::FreedesktopNotifications(QObject *parent) : LocalNotifications(parent) {}
FreedesktopNotifications::~FreedesktopNotifications() = default;

bool FreedesktopNotifications::serverAnswers()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(QString::fromLatin1(kNotifyService));
    return registered.isValid() && registered.value();
}

bool FreedesktopNotifications::initialize(TapHandler onTap)
{
    LocalNotifications::initialize(std::move(onTap));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !m_connected) {
        bus.connect(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                    QString::fromLatin1(kNotifyInterface), QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                    QString::fromLatin1(kNotifyInterface), QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        m_connected = true;
    }
    // Without a notification server the banner shows them: still usable.
    return true;
}

bool FreedesktopNotifications::show(int id, const QString &title, const QString &body, const QString &payload)
{
    if (!serverAnswers())
        return LocalNotifications::show(id, title, body, payload);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                                                      QString::fromLatin1(kNotifyInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    uint replaces = 0;
    for (auto it = m_byServerId.cbegin(); it != m_byServerId.cend(); ++it) {
        if (it->id == id)
            replaces = it.key();
    }
    call << QStringLiteral("Tevo") << replaces << QString() << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Ouvrir")} << hints << int(-1);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        Log::write(QStringLiteral("⚠️ Serveur de notifications sans réponse: ") + reply.errorMessage());
        return LocalNotifications::show(id, title, body, payload);
    }
    const uint serverId = reply.arguments().constFirst().toUInt();
    m_byServerId.insert(serverId, {id, payload});
    return true;
}

void FreedesktopNotifications::cancel(int id)
{
    LocalNotifications::cancel(id);
    for (auto it = m_byServerId.begin(); it != m_byServerId.end();) {
        if (it->id != id) {
            ++it;
            continue;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                                                          QString::fromLatin1(kNotifyInterface), QStringLiteral("CloseNotification"));
        call << it.key();
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
        it = m_byServerId.erase(it);
    }
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString &action)
{
    const auto it = m_byServerId.constFind(serverId);
    if (it == m_byServerId.constEnd() || action != QStringLiteral("default"))
        return;
    const Shown shown = it.value();
    tap(shown.id, shown.payload);
}

void FreedesktopNotifications::onNotificationClosed(uint serverId, uint)
{
    m_byServerId.remove(serverId);
}
