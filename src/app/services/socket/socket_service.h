#pragma once

#include "core/dates/clock.h"
#include "models/store/box.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/socketio/socket_io_client.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class SocketRecordChanges;

// The real-time client of the signed-in device: one Socket.IO connection to
// the shop's socket server (TEVO_SOCKET_URL; none set, no connection),
// authenticated with the session of the preferences. It sends the shop's
// cross-device events, applies those the other devices send to the boxes
// and preferences, and raises local notifications for them.
//
// One instance for the whole run; only the connection inside it is replaced
// or dropped. After three counted failures in a row the connection is
// dropped and initialize() refuses to reconnect for five whole minutes.
// While signed in, a connection that has stopped trying is made again by
// the service itself after a pause that grows up to a minute; live updates
// are paused meanwhile (livePausedChanged).
class SocketService : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Json &data)>;

    static SocketService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(SocketService *service);

    explicit SocketService(QObject *parent = nullptr);
    ~SocketService() override;

    // Replaces the connection by a new one; `done` runs once it is under way
    // (or refused). Never fails to its caller.
    virtual void initialize(std::function<void()> done = {});
    bool isConnected() const;

    // One handler added by on(); off(listener) removes it alone, and does
    // nothing once the connection it was added to has been replaced.
    struct Listener {
        QPointer<SocketIoClient> socket;
        QString event;
        quint64 id = 0;
        bool isValid() const { return socket && id != 0; }
    };

    // Handlers of one event on the current connection (the device-connection
    // screens); without a connection, a warning and nothing else.
    Listener on(const QString &event, Handler handler, QObject *context = nullptr);
    // Every handler of the event, other screens' included.
    void off(const QString &event);
    void off(const Listener &listener);
    // Sends when connected, else drops the data with a warning. With `ack`,
    // the server is asked to acknowledge and its answer reaches `ack`.
    void emitEvent(const QString &event, const Json &data, std::function<void(const Json &arguments)> ack = {},
                   QObject *context = nullptr);

    // The shop's events. Not connected: caisse, tables and settings events
    // are dropped; kitchen orders wait in a queue for the next connection; a
    // laboratory status is still applied here.
    virtual void emitCaisseSync(const QString &action, const Json &caisse, const QString &shopId);
    void emitTablesSync(const QString &action, const QString &shopId, const QString &tableId, const Json &ventab,
                        const QString &vtid);
    void emitSettingsSync(const Json &settings, const QString &shopId);
    virtual void emitCommandeCuisine(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                     const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                     const QString &vid, const std::optional<QString> &tableId = std::nullopt);
    void emitVenteLaboStatus(const QString &date, const QString &status, const QString &pointDeVenteId,
                             const QString &shopId, const QString &vid);
    bool emitAdminNotificationBroadcast(const QString &author, const std::optional<QStringList> &businessTypes,
                                        const QString &message, const std::optional<QString> &id,
                                        const std::optional<QString> &shopId, const QString &targetMode,
                                        const QString &title);

    static Json commandeCuisinePayload(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                       const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                       const QString &vid, const std::optional<QString> &tableId);

    // Kitchen orders waiting for a connection, oldest first.
    const Json &pendingCommandeCuisine() const { return m_pendingCommandeCuisine; }

    // Bumped each time a kitchen order was written here (received, or made
    // on this device).
    int commandeCuisineReceived() const { return m_commandeCuisineReceived; }
    void bumpCommandeCuisineReceived();
    // The kitchen order or sale whose preparation has just finished; back to
    // nothing five seconds later.
    std::optional<QString> venteLaboTermineeVid() const { return m_venteLaboTermineeVid; }
    void notifyPreparationTermineeFromSync(const QString &id);

    // The connection's query, as initialize() builds it from the preferences
    // and the laboratories.
    static QueryItems buildAuthMap();

    // Every received event that is not one of the client's life events.
    void handleMessage(const QString &event, const Json &data);

    // Received events wait here and are handled a slice at a time, each
    // slice short enough for the window to stay live whatever the rate of
    // events; beyond these bounds the oldest waiting event is dropped (the
    // next synchronisation brings its change) and the drops told in one line.
    static constexpr int inboxLimit = 2000;
    static constexpr qsizetype inboxByteLimit = 32 * 1024 * 1024;
    static constexpr int sliceMs = 8;
    // At most this many socket notifications are stored and shown a second;
    // the others of a burst are counted and told in one line.
    static constexpr int notificationsPerSecond = 5;
    qsizetype inboxSize() const { return qsizetype(m_inbox.size()); }
    // Since the start: every event received is handled or dropped, in slices.
    struct InboxTally {
        qint64 received = 0, handled = 0, dropped = 0, slices = 0;
    };
    const InboxTally &inboxTally() const { return m_tally; }
    // An event as a packet read from the link brings it (for benchmarks).
    void receiveForTesting(const QString &event, Json data, qsizetype packetBytes)
    {
        receive(event, std::move(data), packetBytes);
    }
    // Keys of the messages accepted within the duplicate window.
    qsizetype duplicateMemorySize() const { return m_messageTimestamps.size(); }

    // Test seam: how long a finished announcement stays.
    void setTermineeHoldMs(int ms) { m_termineeHoldMs = ms; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    void setRetryPausesForTesting(int firstMs, int longestMs)
    {
        m_retryFirstMs = firstMs;
        m_retryLongestMs = longestMs;
    }
    // The connection has stopped and the next attempt waits for its pause.
    bool isLivePaused() const { return m_livePaused; }
    bool hasConnection() const { return m_socket != nullptr; }
    // The connection object (tests read its id).
    SocketIoClient *connection() const { return m_socket; }

signals:
    void commandeCuisineReceivedChanged(int value);
    void venteLaboTermineeVidChanged();
    void connectedChanged(bool connected);
    void livePausedChanged(bool paused);

private:
    static QDateTime now() { return Clock::now(); }
    static qint64 nowMs() { return Clock::millis(); }
    void dropConnection();
    void setConnected(bool connected);
    void installLifecycle(SocketIoClient *socket, const QueryItems &auth);
    void installMessageListener(SocketIoClient *socket);
    void countFailure(const QString &event);
    void dropAfterDelivery();
    void scheduleRetry();
    void retryNow();
    void setLivePaused(bool paused);
    void onConnect(SocketIoClient *socket, const QueryItems &auth);
    void onReconnect(const Json &attempts);
    void flushPendingCommandeCuisine();
    bool send(const QString &event, const Json &data);
    // True (and logged) when the message, or a row it carries, names
    // another shop than the signed-in one.
    bool foreignShop(const QString &event, const Json &data) const;
    // The events whose messages change records ("database_update", ...).
    static bool isRecordChangeEvent(const QString &event);

    // The shop events.
    void applyCaisseSync(const Json &data);
    void applySettingsSync(const Json &data);
    void applyTablesSync(const Json &data);
    void applyCommandePublicFromSocketMap(const Json &message);
    void handleCommandeCuisineNotification(const Json &data);
    void applyVenteLaboStatus(const Json &data);
    void announceTerminee(const QString &id);
    void playTerminerIfCaisse();

    QPointer<SocketIoClient> m_socket;
    bool m_isConnected = false;
    int m_consecutiveFailures = 0;
    std::optional<QDateTime> m_lastFailureTime;
    QTimer m_retryTimer;
    int m_retryRound = 0;
    int m_retryRoundAtConnect = 0;
    qint64 m_connectedAtMs = -1;
    int m_retryFirstMs = 3000;
    int m_retryLongestMs = 60000;
    bool m_livePaused = false;
    // In arrival order, with what it weighs (from the packet it came in).
    struct Received {
        QString event;
        Json data;
        qsizetype bytes = 0;
    };
    void receive(const QString &event, Json data, qsizetype packetBytes);
    void drainInbox();
    void handleMessage(const QString &event, const Json &data, const QString &key);
    // The steps of a received message: the shop events applied on their own
    // (true when it was one), the record changes, the notification.
    bool applyShopEvent(const QString &event, const Json &data);
    void applyLocally(const QString &event, const std::optional<Json> &map);
    void showReceived(const QString &event, const std::optional<Json> &map, const QString &title, const QString &body);
    // Whether the message with `key` was accepted less than two seconds ago;
    // if not, it is remembered as accepted now. Constant time.
    bool isDuplicate(const QString &key);
    // Whether a notification may be stored and shown now (a few a second).
    bool admitNotification();
    void tellDropped();

    std::deque<Received> m_inbox;
    qsizetype m_inboxBytes = 0;
    bool m_drainScheduled = false;
    // While a burst waits, no box it writes is compacted: a small box that a
    // flood rewrites would be copied and flushed every few dozen messages
    // (on a slow disk most of the burst's time). Once over, the next write
    // compacts it.
    std::optional<Box::CompactionDeferral> m_burstNoCompaction;
    qint64 m_dropped = 0;
    InboxTally m_tally;
    std::unique_ptr<LogBurst> m_logBurst;
    // Key to the time (ms) it was last accepted, and the same in that order.
    QHash<QString, qint64> m_messageTimestamps;
    std::deque<std::pair<qint64, QString>> m_acceptedInOrder;
    qint64 m_notificationWindowMs = -1;
    int m_notificationsInWindow = 0;
    qint64 m_notificationsLeftOut = 0;
    QHash<QString, qint64> m_lastEmittedTablesSyncByVtid;
    QHash<QString, qint64> m_lastEmittedCommandeCuisineByVid;
    QHash<QString, qint64> m_lastCommandeCuisineNotificationByVid;
    Json m_pendingCommandeCuisine = Json::array();
    int m_commandeCuisineReceived = 0;
    std::optional<QString> m_venteLaboTermineeVid;
    int m_termineeHoldMs = 5000;
    std::unique_ptr<SocketRecordChanges> m_recordChanges;
};

// Pieces of the received-message dispatch that read a message alone.
namespace SocketMessages {

// The text form of a value ("null" for null).
QString textOf(const Json &value);
// Event name, "|" and the hash of the whole message: only the very same
// message is a duplicate.
QString messageKey(const QString &event, const Json &data);
// The default title of a record-change map ("Modification de vente").
QString formatTitle(const Json &map);

} // namespace SocketMessages
