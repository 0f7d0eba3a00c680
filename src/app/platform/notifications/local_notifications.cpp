/*
 * Shows desktop notifications at once or at a planned time, and keeps the plans on disk between
 * runs. A plan waits on its own timer; arm then calls the virtual show, which sends it over D-Bus
 * or, when no server answers, hands it to the fallback. Plans read back by restorePlanned take the
 * same path, late ones included. The server's ids are mapped to the caller's id and payload, so
 * that a click signal can be turned into a call of the tap handler given to initialize.
 */
#include "platform/notifications/local_notifications.h"

#include "platform/json.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/settings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

namespace {

constexpr const char *kNotifyService = "org.freedesktop.Notifications";
constexpr const char *kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char *kNotifyInterface = "org.freedesktop.Notifications";
// A planned notification is re-checked against the wall clock at least this
// often, so that a clock change or a suspended machine does not shift it.
constexpr qint64 kPlannedRecheckMs = 60000;
// A due notification that nothing could show yet (start-up, before the
// window is there) is tried again each second for a minute.
constexpr int kShowRetryMs = 1000;
constexpr int kShowAttempts = 60;

QString plannedFilePath()
{
    return QDir(Settings::instance().dataDir()).filePath(LocalNotifications::plannedFileName());
}

// A QPointer goes null when the installed object is destroyed, so instance() then returns to the
// default instead of a dangling pointer.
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
    // Built on the first call that finds nothing installed, and never deleted, so the reference
    // stays usable until the process ends.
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

// Without a fallback this returns false, which arm takes as a reason to try again.
bool LocalNotifications::show(int id, const QString &title, const QString &body, const QString &payload)
{
    return m_fallback && m_fallback(id, title, body, payload);
}

void LocalNotifications::tap(int id, const QString &payload)
{
    if (m_onTap)
        m_onTap(id, payload);
}

// cancel is virtual: in the D-Bus class it also closes a notification already on screen under this
// id, besides dropping the old plan. An `at` already past is shown from within plan, before this
// returns.
bool LocalNotifications::schedule(int id, const QString &title, const QString &body, const QString &payload,
                                  const QDateTime &at)
{
    cancel(id);
    plan(id, title, body, payload, at);
    savePlanned();
    return true;
}

void LocalNotifications::plan(int id, const QString &title, const QString &body, const QString &payload,
                              const QDateTime &at)
{
    m_planned.remove(id);
    auto planned = std::make_shared<Planned>();
    planned->title = title;
    planned->body = body;
    planned->payload = payload;
    planned->at = at;
    planned->timer = std::make_unique<QTimer>();
    planned->timer->setSingleShot(true);
    m_planned.insert(id, planned);
    // The timer holds only the id and looks the plan up again when it fires, so a cancelled plan
    // is simply not found.
    connect(planned->timer.get(), &QTimer::timeout, this, [this, id] { arm(id); });
    arm(id);
}

void LocalNotifications::arm(int id)
{
    // This copy of the pointer keeps the plan and its timer alive while show runs, even if the id
    // is cancelled or planned again meanwhile.
    const std::shared_ptr<Planned> planned = m_planned.value(id);
    if (!planned)
        return;
    // The system's clock, not the application's: this stands in for the
    // desktop's own scheduler, which keeps time whatever a test sets.
    const qint64 left = QDateTime::currentDateTime().msecsTo(planned->at);
    if (left > 0) {
        // With 150000 ms left the waits are 60000, 60000 and 30000, the clock being read again
        // each time. The cap also keeps the value within an int.
        planned->timer->start(int(std::min(left, kPlannedRecheckMs)));
        return;
    }
    ++planned->showAttempts;
    // The first try comes when due and the 60th some 59 waits later; after that the plan is
    // dropped even if nothing showed it. Until then it stays in the file, so a restart in between
    // still finds it.
    if (!show(id, planned->title, planned->body, planned->payload) && planned->showAttempts < kShowAttempts) {
        planned->timer->start(kShowRetryMs);
        return;
    }
    // If the id was planned again during show, the table holds another object, and that newer plan
    // must stay.
    if (m_planned.value(id) == planned) {
        m_planned.remove(id);
        savePlanned();
    }
}

void LocalNotifications::cancel(int id)
{
    if (m_planned.remove(id) > 0)
        savePlanned();
}

QString LocalNotifications::lateTitle(const QString &title)
{
    return QStringLiteral("En retard : ") + title;
}

// The time is given in the machine's zone: a plan due at 08:30 UTC reads 09:30 where the clock is
// one hour ahead.
QString LocalNotifications::lateBody(const QString &body, const QDateTime &due)
{
    const QDateTime local = due.toLocalTime();
    return body + QStringLiteral("\n(prévu le %1 à %2, pendant que Tevo était fermé)")
                      .arg(local.toString(QStringLiteral("dd/MM/yyyy")), local.toString(QStringLiteral("HH:mm")));
}

void LocalNotifications::savePlanned() const
{
    const QString path = plannedFilePath();
    // No plans means no file, which restorePlanned takes as nothing to restore.
    if (m_planned.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            Log::warn(QStringLiteral("Notifications planifiées: impossible de vider ") + path);
        return;
    }
    // In time order, so that the file reads as the agenda it is.
    QList<int> ids = m_planned.keys();
    // QHash gives its keys in no fixed order; ids 7 and 3 due at the same instant are written 3
    // first, so equal plans give the same file.
    std::stable_sort(ids.begin(), ids.end(), [this](int a, int b) {
        const QDateTime x = m_planned.value(a)->at;
        const QDateTime y = m_planned.value(b)->at;
        return x != y ? x < y : a < b;
    });
    Json list = Json::array();
    for (const int id : ids) {
        const Planned &planned = *m_planned.value(id);
        Json entry = Json::object();
        entry["id"] = id;
        entry["title"] = JsonText::toStd(planned.title);
        entry["body"] = JsonText::toStd(planned.body);
        entry["payload"] = JsonText::toStd(planned.payload);
        // UTC keeps the instant right if the time zone changes between two runs.
        entry["at"] = JsonText::toStd(planned.at.toUTC().toString(Qt::ISODateWithMs));
        list.push_back(std::move(entry));
    }
    QString error;
    // A failed save is only logged: the plans in memory still fire while the process runs.
    if (!OwnFiles::replace(path, JsonText::dump(list), QStringLiteral("Notifications planifiées:"), &error))
        Log::warn(QStringLiteral("Notifications planifiées non enregistrées: ") + error);
}

// Returns the number of entries planned again, late ones included. A missing or unreadable file
// gives 0, and an entry without an integer id or a valid date is skipped without stopping the
// others.
int LocalNotifications::restorePlanned()
{
    const QString path = plannedFilePath();
    if (OwnFiles::kindOf(path) == OwnFiles::Kind::None)
        return 0;
    const std::optional<QByteArray> bytes = OwnFiles::read(path);
    if (!bytes) {
        Log::warn(QStringLiteral("Notifications planifiées illisibles: ") + path);
        return 0;
    }
    const std::optional<Json> list = JsonText::parse(*bytes);
    if (!list || !list->is_array()) {
        Log::warn(QStringLiteral("Notifications planifiées illisibles: ") + path);
        return 0;
    }
    const QDateTime now = QDateTime::currentDateTime();
    int restored = 0;
    for (const Json &entry : *list) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer())
            continue;
        const int id = entry["id"].get<int>();
        auto textOf = [&entry](const char *key) { return JsonText::textOf(entry, key); };
        // Our own plan file, written just above in UTC ISO form: no record date.
        const QDateTime at = QDateTime::fromString(textOf("at"), Qt::ISODateWithMs);
        // Planned again in this run already: that plan is the newer one.
        if (!at.isValid() || m_planned.contains(id))
            continue;
        ++restored;
        if (at > now) {
            plan(id, textOf("title"), textOf("body"), textOf("payload"), at);
        } else {
            Log::info(QStringLiteral("Notification planifiée pendant la fermeture, affichée en retard: ") + textOf("title"));
            // The past instant makes arm show it immediately, with the same retries as any plan if
            // nothing can show it yet.
            plan(id, lateTitle(textOf("title")), lateBody(textOf("body"), at), textOf("payload"), at);
        }
    }
    // A late entry shown inside the loop has already rewritten the file with just the plans known
    // at that point; this save puts the later ones back. Skipped entries disappear from the file
    // here.
    savePlanned();
    return restored;
}

FreedesktopNotifications::FreedesktopNotifications(QObject *parent) : LocalNotifications(parent) {}
FreedesktopNotifications::~FreedesktopNotifications() = default;

// Asks the bus whether the name has an owner at this moment; a failed query counts as no server.
// It is asked again at each show, so a server that starts or stops later is noticed.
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
    // A second call replaces the handler but leaves the signals connected once; if the bus was
    // down, a later call tries again.
    if (bus.isConnected() && !m_connected) {
        // SLOT names are matched at run time: renaming the slots or changing their argument types
        // would still compile, but the signals would no longer arrive.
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
    // The notification specification wants urgency as a byte, hence uchar rather than int; 2 is
    // its critical level.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The installed menu entry gives the server the launcher icon and the
    // application it groups the notification under.
    const QString entry = QGuiApplication::desktopFileName();
    if (!entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    // 0 asks for a new notification; the server id of one still shown under this id makes the
    // server replace it instead of stacking a second.
    uint replaces = 0;
    for (auto it = m_byServerId.cbegin(); it != m_byServerId.cend(); ++it) {
        if (it->id == id)
            replaces = it.key();
    }
    // Notify depends on argument order and types: application name, replaced id, icon, title,
    // body, actions, hints, timeout. Actions are pairs of key and label, and the key "default" is
    // what onActionInvoked looks for. A timeout of -1 leaves the duration to the server.
    call << QStringLiteral("Tevo") << replaces << entry << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Ouvrir")} << hints << int(-1);
    // Waits up to two seconds for the id, while the interface keeps handling events; other calls
    // may therefore reach this object before the reply does.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        Log::write(QStringLiteral("⚠️ Serveur de notifications sans réponse: ") + reply.errorMessage());
        return LocalNotifications::show(id, title, body, payload);
    }
    const uint serverId = reply.arguments().constFirst().toUInt();
    // Needed to recognise the click, to replace the notification and to close it, since the server
    // knows only its own id.
    m_byServerId.insert(serverId, {id, payload});
    return true;
}

// Drops a waiting plan as well as what is on screen. The close request is sent without waiting for
// a reply, and the entry is erased at once, so the server's closing signal then finds nothing to
// remove.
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
    // An id not in the table, such as that of another program's notification, is ignored.
    const auto it = m_byServerId.constFind(serverId);
    if (it == m_byServerId.constEnd() || action != QStringLiteral("default"))
        return;
    // Copied because the tap handler may cancel or show notifications, which changes the table and
    // would leave the iterator invalid.
    const Shown shown = it.value();
    tap(shown.id, shown.payload);
}

// Once the entry is gone, showing the same id again starts a new notification instead of replacing
// a closed one.
void FreedesktopNotifications::onNotificationClosed(uint serverId, uint)
{
    m_byServerId.remove(serverId);
}
