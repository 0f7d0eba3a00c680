/*
 * Turns incoming public orders into table tabs or, when they are already paid, into sales, and
 * keeps three id lists: tabs not yet seen, orders synced and orders handled.
 * handleCommandePublic() picks the route; after the tab route it calls handleVentabUpdate(), which
 * marks the tab unseen and alerts. The lists change in memory at once and flushPersist() writes
 * them later, so code that reloads them must flush first. Tabs, tables and products are found
 * through TableOrderIndexes, and a box that cannot be opened or written mostly surfaces as a
 * std::runtime_error.
 */
#include "services/restaurant/table_orders_notifier.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/payment_modes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/notifications/notification_service.h"
#include "services/record_batch.h"
#include "services/restaurant/table_order_indexes.h"
#include "services/shop_change_cleanup.h"
#include "services/sync/row_values.h"
#include "services/table_order_events.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const QString kOrdersUnseenKey = QStringLiteral("unseen_table_order_vtids");
const QString kOrdersSyncedKey = QStringLiteral("synced_commandepublic_order_ids");
const QString kOrdersHandledKey = QStringLiteral("handled_commandepublic_order_ids");
// Applies to the synced and handled lists; the unseen list is not capped.
constexpr int kOrdersIdCap = 500;
// A write to a tab 7999 ms after its last alert is ignored by handleVentabUpdate(); at 8000 ms it
// is looked at again.
constexpr qint64 kOrdersAlertGapMs = 8000;
// Must stay longer than the alert gap, or pruning would forget an alert whose gap is still
// running.
constexpr qint64 kOrdersAlertMemoryMs = 60000;
// These three are bits of m_pendingWrites, one per stored list, so that requests can be joined: 1
// | 4 = 5 writes the unseen and the handled list.
constexpr int kOrdersPendingUnseen = 1;
constexpr int kOrdersPendingSynced = 2;
constexpr int kOrdersPendingHandled = 4;

QString ordersTrim(const std::optional<QString> &value)
{
    return value.value_or(QString()).trimmed();
}

// Turns a box that did not open into an exception, so callers can use the result without a check.
// Callers that must not fail, such as tableLabel() and loadFromPrefs(), catch it themselves.
TypedBox<AllVentab> ordersTabBox()
{
    auto box = Boxes::getVentabs();
    if (!box.ok())
        throw std::runtime_error(box.errorString().toStdString());
    return box.value();
}

TypedBox<AllTabale> ordersTableBox()
{
    auto box = Boxes::getTabales();
    if (!box.ok())
        throw std::runtime_error(box.errorString().toStdString());
    return box.value();
}

void ordersChecked(const StoreStatus &status)
{
    if (!status.ok())
        throw std::runtime_error(status.errorString().toStdString());
}

// A tab is open as long as its vid is blank. Reopening a tab therefore means emptying vid, and a
// tab with any other vid counts as settled.
bool ordersTabOpen(const AllVentab &tab)
{
    return ordersTrim(tab.vid).isEmpty();
}

// The order id after "cp_", trimmed.
QString ordersIdOfVtid(const QString &vtid)
{
    // "cp_42" gives "42". Any other vtid gives an empty text, which addHandled() ignores, so
    // callers need not test the prefix first.
    return vtid.startsWith(QStringLiteral("cp_")) ? vtid.mid(3).trimmed() : QString();
}

// A field without a text and a blank one both come back empty, so callers need a single isEmpty()
// test.
QString ordersText(const Json &order, const char *key)
{
    return RowValues::text(order, key).value_or(QString()).trimmed();
}

// Blank, unparsable or non-array text becomes an empty array, so callers can loop over the result
// without checking it.
Json ordersDecode(const std::optional<QString> &selecteds)
{
    const QString text = ordersTrim(selecteds);
    if (text.isEmpty())
        return Json::array();
    const std::optional<Json> decoded = JsonText::parse(text);
    return decoded && decoded->is_array() ? *decoded : Json::array();
}

// Entries that are not objects are dropped, because the merge and payment code reads "pid", "nom"
// and "qt" from each line.
Json ordersMapLines(const Json &decoded)
{
    Json lines = Json::array();
    for (const Json &line : decoded) {
        if (line.is_object())
            lines.push_back(line);
    }
    return lines;
}

// No value means missing or unreadable, and the caller picks the default:
// linesFromPublicOrderItems() takes 1, while sums and subtractions take 0.
std::optional<double> ordersQuantity(const Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    return Money::readQuantity(RowValues::textForm(*value).value_or(QString()));
}

// Whole values are written without decimals, so 3.0 gives "3" and 2.5 gives "2.5". The 1e15 bound
// keeps the cast to qint64 in range, and 15 digits hide binary noise: 0.1 + 0.2 gives "0.3".
QString ordersQuantityText(double value)
{
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

// A whole amount of the order: "1500" and "1500.0" are 1500, "abc" 0.
qint64 ordersWhole(const Json *value)
{
    if (!value || value->is_null())
        return 0;
    return Money::readWhole(RowValues::textForm(*value).value_or(QString())).value_or(0);
}

// A missing or null field is false and a boolean counts as it is. With integerCounts an integer is
// true only when it is 1; what is left is true only when its text is exactly "1".
bool ordersFlag(const Json &order, const char *key, bool integerCounts)
{
    const Json *v = RowValues::member(order, key);
    if (!v || v->is_null())
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (integerCounts && v->is_number_integer())
        return v->get<qint64>() == 1;
    return RowValues::textForm(*v).value_or(QString()) == QStringLiteral("1");
}

QString ordersNowText()
{
    return Clock::now().toString(Qt::ISODateWithMs);
}

} // namespace

namespace {

// What the real-time link and the sync apply tell the tracker.
class TrackerOrderEvents final : public TableOrderEvents
{
public:
    void tabWritten(const QString &auteur, const QString &selecteds, const QString &tabid, const QString &vid,
                    const QString &vtid) override
    {
        TableOrdersNotifier::instance().handleVentabUpdate(auteur, selecteds, tabid, vid, vtid);
    }
    void publicOrder(const Json &order) override { TableOrdersNotifier::instance().handleCommandePublic(order); }
    void reloadAndReplay() override
    {
        TableOrdersNotifier::instance().loadFromPrefs();
        TableOrdersNotifier::instance().replayPendingCommandesFromNotifications();
    }
    bool settingsPageVisible() const override { return TableOrdersNotifier::instance().settingsPageVisible(); }
};

TrackerOrderEvents trackerOrderEvents;
// The call is made for its side effect; the comma expression only gives the static a value.
// trackerOrderEvents must stand above this line, since statics of one source file are built in
// order.
const bool trackerOrderEventsInstalled = (TableOrderEvents::install(&trackerOrderEvents), true);

} // namespace

TableOrdersNotifier &TableOrdersNotifier::instance()
{
    static TableOrdersNotifier notifier;
    return notifier;
}

TableOrdersNotifier::TableOrdersNotifier()
{
    // Writes still gathered when the application quits are made then.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flushPersist(); });
}

namespace {
// The shop switch forgets the marks even when nothing has asked for the
// notifier yet in this run (they are in the preferences).
[[maybe_unused]] const bool kOrdersCleanupRegistered = [] {
    ShopChangeCleanup::setTableOrdersClear([] {
        TableOrdersNotifier::instance().clearForShopChange();
        return QString();
    });
    return true;
}();
} // namespace

qint64 TableOrdersNotifier::now() const
{
    return Clock::millis();
}

// ---- state and persistence ------------------------------------------------

void TableOrdersNotifier::setUnseenCount()
{
    // The signal goes out only when the size differs, so callers may call this after any edit.
    // Exchanging one id for another, as absorbVentabInto() can do, emits nothing.
    if (m_unseenCount == m_unseen.size())
        return;
    m_unseenCount = int(m_unseen.size());
    emit unseenCountChanged(m_unseenCount);
}

// The sets change in memory at once; their writes are gathered until the
// event loop turns again, so a burst of orders costs one write of each set
// rather than one per order (each write stores the whole set anyway).
void TableOrdersNotifier::persist()
{
    schedulePersist(kOrdersPendingUnseen);
}

namespace {
// New ids are appended, so the oldest stand in front and are the ones cut: a list of 503 loses its
// first 3.
void ordersCap(QStringList &set)
{
    if (set.size() > kOrdersIdCap)
        set = set.mid(set.size() - kOrdersIdCap);
}

// A failed write is only logged. The list in memory stays right and is written whole the next time
// a change to it is persisted.
void ordersWrite(const QStringList &set, const QString &key, const QString &tag)
{
    if (!Preferences::instance().setString(key, JsonText::dumpText(JsonText::fromVariant(QVariant(set)))))
        Log::write(tag + Preferences::instance().errorString());
}
} // namespace

void TableOrdersNotifier::persistSynced()
{
    ordersCap(m_synced);
    schedulePersist(kOrdersPendingSynced);
}

void TableOrdersNotifier::persistHandled()
{
    ordersCap(m_handled);
    schedulePersist(kOrdersPendingHandled);
}

// Only the request that finds the mask at zero starts a timer; later ones in the same turn just
// add their bit. The mask must therefore return to zero whenever the writes are done or dropped.
void TableOrdersNotifier::schedulePersist(int which)
{
    const bool idle = m_pendingWrites == 0;
    m_pendingWrites |= which;
    if (idle)
        QTimer::singleShot(0, this, [this] { flushPersist(); });
}

// Can be called early, as loadFromPrefs() and the quit handler do. The mask is cleared first, so a
// timer that fires afterwards finds nothing pending and writes nothing.
void TableOrdersNotifier::flushPersist()
{
    const int pending = m_pendingWrites;
    m_pendingWrites = 0;
    if (pending & kOrdersPendingUnseen)
        ordersWrite(m_unseen, kOrdersUnseenKey, QStringLiteral("⚠️ TableOrdersNotifier._persist: "));
    if (pending & kOrdersPendingSynced)
        ordersWrite(m_synced, kOrdersSyncedKey, QStringLiteral("⚠️ TableOrdersNotifier._persistSyncedOrderIds: "));
    if (pending & kOrdersPendingHandled)
        ordersWrite(m_handled, kOrdersHandledKey,
                    QStringLiteral("⚠️ TableOrdersNotifier._persistHandledOrderIds: "));
}

// Returns whether the vtid is new, which handleVentabUpdate() uses to alert once per mark. The
// caller updates the count and asks for the write.
bool TableOrdersNotifier::addUnseen(const QString &vtid)
{
    if (vtid.isEmpty() || m_unseen.contains(vtid))
        return false;
    m_unseen.append(vtid);
    return true;
}

bool TableOrdersNotifier::removeUnseen(const QString &vtid)
{
    return m_unseen.removeAll(vtid) > 0;
}

// Changes memory only; the caller must follow with persistHandled(), which also applies the cap.
void TableOrdersNotifier::addHandled(const QString &orderId)
{
    if (!orderId.isEmpty() && !m_handled.contains(orderId))
        m_handled.append(orderId);
}

void TableOrdersNotifier::loadFromPrefs()
{
    // Gathered writes go out first. Otherwise the lists read below would be older than the ones in
    // memory, and the latest marks would be lost.
    flushPersist();
    try {
        const Preferences &prefs = Preferences::instance();
        const std::pair<const QString *, QStringList *> sets[] = {
            {&kOrdersUnseenKey, &m_unseen}, {&kOrdersSyncedKey, &m_synced}, {&kOrdersHandledKey, &m_handled}};
        for (const auto &[key, set] : sets) {
            set->clear();
            const QString text = prefs.getString(*key).value_or(QString());
            if (text.isEmpty())
                continue;
            QString error;
            const std::optional<Json> list = JsonText::parse(text, &error);
            // An unparsable text ends the whole load through the exception: this list stays empty
            // and no reconciling follows. A text that parses to something other than an array only
            // leaves its own list empty.
            if (!list)
                throw std::runtime_error(error.toStdString());
            if (!list->is_array())
                continue;
            for (const Json &element : *list) {
                if (element.is_null())
                    continue;
                // Ids stored as numbers are read as text too, and blanks and duplicates are
                // dropped, which keeps the lists free of repeats as addUnseen() and addHandled()
                // do.
                const QString id = RowValues::textForm(element).value_or(QString()).trimmed();
                if (!id.isEmpty() && !set->contains(id))
                    set->append(id);
            }
        }
        reconcileWithOpenVentabs();
        setUnseenCount();
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ TableOrdersNotifier.loadFromPrefs: ") + QString::fromUtf8(e.what()));
    }
}

// Keeps an unseen mark only while some tab with that vtid is open, has lines and comes from a
// client. Marks keep their order, on which firstUnseenPublicOrderVtid() depends. If the box does
// not open, the exception leaves m_unseen as it was. The caller updates the count.
void TableOrdersNotifier::reconcileWithOpenVentabs()
{
    if (m_unseen.isEmpty())
        return;
    TypedBox<AllVentab> box = ordersTabBox();
    QStringList kept;
    for (const QString &vtid : std::as_const(m_unseen)) {
        bool live = false;
        for (quint32 key : TableOrderIndexes::instance().tabsWithVtid(vtid)) {
            const auto tab = box.get(StoreKey(key));
            if (tab && ordersTabOpen(*tab) && hasItems(tab->selecteds) && isClientAuteurSync(ordersTrim(tab->auteur))) {
                live = true;
                break;
            }
        }
        if (live)
            kept.append(vtid);
    }
    m_unseen = kept;
}

void TableOrdersNotifier::clearForShopChange()
{
    m_unseen.clear();
    m_synced.clear();
    m_handled.clear();
    m_lastNotifyByVtid.clear();
    // With the mask at zero, a timer already queued writes nothing, so the keys removed below are
    // not created again as empty lists.
    m_pendingWrites = 0;
    // Lets the replay of stored notifications run once more after the switch.
    m_replayDone = false;
    setUnseenCount();
    Preferences &prefs = Preferences::instance();
    for (const QString &key : {kOrdersUnseenKey, kOrdersSyncedKey, kOrdersHandledKey}) {
        if (prefs.contains(key) && !prefs.remove(key)) {
            Log::write(QStringLiteral("⚠️ TableOrdersNotifier clearForShopChange: ") + prefs.errorString());
            return;
        }
    }
}

// ---- marks ------------------------------------------------------------------

void TableOrdersNotifier::markVtidSeen(const QString &vtidGiven)
{
    const QString vtid = vtidGiven.trimmed();
    if (vtid.isEmpty())
        return;
    // Seeing tab "cp_42" also marks order 42 as handled, even when the tab was not in the unseen
    // list, so a second delivery of the order takes the handled branch of handleCommandePublic()
    // and raises no alert.
    addHandled(ordersIdOfVtid(vtid));
    persistHandled();
    if (removeUnseen(vtid)) {
        setUnseenCount();
        persist();
        TablesSyncNotifier().bump();
    }
}

bool TableOrdersNotifier::isUnseenVtid(const QString &vtid) const
{
    const QString id = vtid.trimmed();
    return !id.isEmpty() && m_unseen.contains(id);
}

// The oldest "cp_" mark comes first. Without one the oldest mark of any kind is returned, so the
// result need not be a public order; only an empty list gives no value.
std::optional<QString> TableOrdersNotifier::firstUnseenPublicOrderVtid() const
{
    for (const QString &vtid : m_unseen) {
        if (vtid.startsWith(QStringLiteral("cp_")))
            return vtid;
    }
    if (m_unseen.isEmpty())
        return std::nullopt;
    return m_unseen.first();
}

// An author is a client when no user record names it. A blank author and a failed look-up count as
// a client too, so a tab is announced rather than passed over in silence.
bool TableOrdersNotifier::isClientAuteurSync(const QString &auteur)
{
    if (auteur.isEmpty())
        return true;
    try {
        return !TableOrderIndexes::instance().isUserAuthor(auteur);
    } catch (...) {
        return true;
    }
}

bool TableOrdersNotifier::isClientOrder(const QString &auteurGiven) const
{
    const QString auteur = auteurGiven.trimmed();
    if (auteur.isEmpty())
        return true;
    // The session's own token is tested before the user records, so tabs written under this
    // session are not announced even when no user record carries the token.
    const QString token = CurrentSession::token().value_or(QString()).trimmed();
    if (!token.isEmpty() && auteur == token)
        return false;
    return isClientAuteurSync(auteur);
}

// Blank and "0" mean an online order and a "flottant" prefix a floating table.
// handleVentabUpdate() compares the result with the text "en ligne" to choose its title, so that
// wording must be changed in both places together.
QString TableOrdersNotifier::tableLabel(const QString &tabidGiven)
{
    const QString tabid = tabidGiven.trimmed();
    if (tabid.isEmpty() || tabid == QStringLiteral("0"))
        return QStringLiteral("en ligne");
    if (tabid.startsWith(QStringLiteral("flottant")))
        return QStringLiteral("table flottante");
    try {
        if (const std::optional<quint32> key = TableOrderIndexes::instance().firstTableByTabid(tabid)) {
            if (const auto table = ordersTableBox().get(StoreKey(*key)))
                return QStringLiteral("Table ") + TableOrderIndexes::displayNumber(table->numero, *key);
        }
    } catch (...) {
        // An unreadable box names the table by its id.
    }
    return QStringLiteral("Table ") + tabid;
}

// A single line with a name gives that name, three lines give "3 articles", and an empty or
// unreadable list gives the general text.
QString TableOrdersNotifier::itemsSummary(const std::optional<QString> &selecteds)
{
    const std::optional<Json> decoded = JsonText::parse(selecteds.value_or(QString()));
    if (decoded && decoded->is_array() && !decoded->empty()) {
        if (decoded->size() == 1 && decoded->front().is_object()) {
            const QString name = RowValues::text(decoded->front(), "nom").value_or(QString()).trimmed();
            if (!name.isEmpty())
                return name;
        }
        return QString::number(decoded->size()) + QStringLiteral(" articles");
    }
    return QStringLiteral("Nouvelle commande reçue");
}

bool TableOrdersNotifier::hasItems(const std::optional<QString> &selecteds)
{
    const QString text = ordersTrim(selecteds);
    if (text.isEmpty())
        return false;
    const std::optional<Json> decoded = JsonText::parse(text);
    if (decoded && decoded->is_array())
        return !decoded->empty();
    // Text that is not an array counts as content only beyond two characters, so "{}" is empty
    // while a longer unreadable text is taken as having lines and its tab is not treated as empty.
    return text.size() > 2;
}

void TableOrdersNotifier::handleVentabUpdate(const QString &auteur, const QString &selecteds, const QString &tabid,
                                             const QString &vid, const QString &vtidGiven)
{
    // The flag silences the sound and the message only; the tab is still marked unseen and
    // counted.
    const bool maySound = !m_settingsPageVisible;
    const QString vtid = vtidGiven.trimmed();
    if (vtid.isEmpty())
        return;
    Log::write(QStringLiteral("🔵 [DEBUG] TableOrdersNotifier: onglet %1 de la table %2 (%3)")
                   .arg(vtid, tabid, vid.trimmed().isEmpty() ? QStringLiteral("ouvert") : QStringLiteral("réglé")));
    // A settled tab needs no attention any more, so its mark goes whoever wrote it and before the
    // checks on lines and author.
    if (!vid.trimmed().isEmpty()) {
        if (removeUnseen(vtid)) {
            setUnseenCount();
            persist();
        }
        return;
    }
    if (!hasItems(selecteds) || !isClientOrder(auteur))
        return;
    const qint64 at = now();
    const auto last = m_lastNotifyByVtid.constFind(vtid);
    // Leaves before addUnseen(), so a tab that was marked seen right after its alert is not marked
    // unseen again by another write within the gap.
    if (last != m_lastNotifyByVtid.constEnd() && at - last.value() < kOrdersAlertGapMs)
        return;
    const bool isNew = addUnseen(vtid);
    setUnseenCount();
    persist();
    TablesSyncNotifier().bump();
    // A tab already marked unseen still refreshes the table views through bump(), but gets no
    // second alert and keeps its earlier alert time.
    if (!isNew)
        return;
    m_lastNotifyByVtid.insert(vtid, at);
    // Prunes old alert times whenever a new one is recorded, so the map does not grow for the
    // whole run. erase() returns the next position, hence the step forward only in the other
    // branch.
    for (auto it = m_lastNotifyByVtid.begin(); it != m_lastNotifyByVtid.end();) {
        if (at - it.value() > kOrdersAlertMemoryMs)
            it = m_lastNotifyByVtid.erase(it);
        else
            ++it;
    }
    const QString label = tableLabel(tabid);
    const QString body = itemsSummary(selecteds);
    const QString title = label == QStringLiteral("en ligne") ? QStringLiteral("Nouvelle commande en ligne")
                                                              : QStringLiteral("Nouvelle commande — ") + label;
    if (!maySound)
        return;
    try {
        NotificationService::instance().playCommandeSound();
    } catch (...) {
        // A sound that does not play changes nothing.
    }
    // Public orders end here with the sound alone; other client tabs also get a message that
    // carries their vtid, tabid and author.
    if (vtid.startsWith(QStringLiteral("cp_")))
        return;
    try {
        Json data = Json::object();
        data["vtid"] = JsonText::toStd(vtid);
        data["tabid"] = JsonText::toStd(tabid);
        data["auteur"] = JsonText::toStd(auteur);
        NotificationService::instance().showSocketMessage(data, QStringLiteral("table_order"), body, title);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ TableOrdersNotifier notification: ") + QString::fromUtf8(e.what()));
    }
}

// Deletes the tab, drops its unseen mark and, for a "cp_" tab, marks the order handled, so that a
// later unpaid delivery is taken in only if hasOpenVentabForPublicOrder() finds an open tab. The
// lists change in memory only: the caller must persist both and update the count. A failed removal
// throws.
void TableOrdersNotifier::deleteTabWithBookkeeping(const std::shared_ptr<AllVentab> &tab, QList<RemovedVentab> *removed,
                                                   const QString &reportedTabid)
{
    const QString vtid = ordersTrim(tab->vtid);
    if (removed)
        removed->append({reportedTabid, vtid});
    if (!vtid.isEmpty())
        removeUnseen(vtid);
    addHandled(ordersIdOfVtid(vtid));
    ordersChecked(tab->remove());
}

// Settled tabs of the table are deleted along with open ones. The result pairs the table id with
// each vtid removed, and an empty table id removes nothing.
QList<RemovedVentab> TableOrdersNotifier::removeVentabsForTabid(const QString &tabidGiven)
{
    QList<RemovedVentab> removed;
    const QString tabid = tabidGiven.trimmed();
    if (tabid.isEmpty())
        return removed;
    TypedBox<AllVentab> box = ordersTabBox();
    QList<std::shared_ptr<AllVentab>> tabs;
    for (quint32 key : TableOrderIndexes::instance().tabsOfTable(tabid)) {
        // The records are collected before the first deletion, so the loop that deletes works on a
        // fixed list.
        if (auto tab = box.get(StoreKey(key)))
            tabs.append(tab);
    }
    for (const auto &tab : std::as_const(tabs))
        deleteTabWithBookkeeping(tab, &removed, tabid);
    if (!removed.isEmpty()) {
        persistHandled();
        setUnseenCount();
        persist();
        TablesSyncNotifier().bump();
    }
    return removed;
}

// Several tabs may share a vtid and all of them go. False means that none was found, in which case
// nothing is written and no view is refreshed.
bool TableOrdersNotifier::removeVentabByVtid(const QString &vtidGiven)
{
    const QString vtid = vtidGiven.trimmed();
    if (vtid.isEmpty())
        return false;
    TypedBox<AllVentab> box = ordersTabBox();
    QList<std::shared_ptr<AllVentab>> tabs;
    for (quint32 key : TableOrderIndexes::instance().tabsWithVtid(vtid)) {
        if (auto tab = box.get(StoreKey(key)))
            tabs.append(tab);
    }
    for (const auto &tab : std::as_const(tabs))
        deleteTabWithBookkeeping(tab, nullptr, QString());
    if (tabs.isEmpty())
        return false;
    persistHandled();
    setUnseenCount();
    persist();
    TablesSyncNotifier().bump();
    return true;
}

// ---- public orders into open tabs ---------------------------------------

std::optional<QString> TableOrdersNotifier::tableNumberFromOrderMap(const Json &order)
{
    // "0" stands for no table, so it falls through to the device text: "table:12" gives "12", and
    // a bare "table:" gives no number.
    const QString table = ordersText(order, "table");
    if (!table.isEmpty() && table != QStringLiteral("0"))
        return table;
    const QString device = ordersText(order, "device");
    if (device.startsWith(QStringLiteral("table:"))) {
        const QString rest = device.mid(6).trimmed();
        if (!rest.isEmpty())
            return rest;
    }
    return std::nullopt;
}

std::shared_ptr<AllTabale> TableOrdersNotifier::findTableByDisplayNumber(const QString &numberGiven)
{
    const QString number = numberGiven.trimmed();
    if (number.isEmpty())
        return nullptr;
    TableOrderIndexes &indexes = TableOrderIndexes::instance();
    // The displayed number wins over the table id: for "5", a table shown as 5 is taken before
    // another whose tabid is "5".
    std::optional<quint32> key = indexes.firstTableByDisplayNumber(number);
    if (!key)
        key = indexes.firstTableByTabid(number);
    return key ? ordersTableBox().get(StoreKey(*key)) : nullptr;
}

bool TableOrdersNotifier::isCashPublicOrder(const Json &order)
{
    static const QStringList cash{QStringLiteral("cash"),   QStringLiteral("especes"), QStringLiteral("espèces"),
                                  QStringLiteral("espece"), QStringLiteral("espèce"),  QStringLiteral("liquide")};
    return cash.contains(ordersText(order, "payment_method").toLower());
}

// Picks the one tab that a table's orders are merged into, among open tabs with lines. The first
// tab whose vtid lacks "cp_" wins at once, even behind public ones: with "cp_7" at key 2 and a
// staff tab at key 5, key 5 is returned. Without a staff tab the public tab with the lowest key is
// used.
std::shared_ptr<AllVentab> TableOrdersNotifier::findCanonicalOpenVentabForTable(const AllTabale &table)
{
    const QString tabid = ordersTrim(table.tabid);
    if (tabid.isEmpty())
        return nullptr;
    TypedBox<AllVentab> box = ordersTabBox();
    std::shared_ptr<AllVentab> oldestPublic;
    for (quint32 key : TableOrderIndexes::instance().tabsOfTable(tabid)) {
        auto tab = box.get(StoreKey(key));
        if (!tab || !ordersTabOpen(*tab) || !hasItems(tab->selecteds))
            continue;
        if (!ordersTrim(tab->vtid).startsWith(QStringLiteral("cp_")))
            return tab;
        if (!oldestPublic)
            oldestPublic = tab;
    }
    return oldestPublic;
}

// A tab matched by vtid is returned whatever its state, settled or empty; the requirement to be
// open and have lines applies only to the search by table that follows.
std::shared_ptr<AllVentab> TableOrdersNotifier::findOpenVentabForTable(const AllTabale &table,
                                                                       const std::optional<QString> &vtid)
{
    TypedBox<AllVentab> box = ordersTabBox();
    const QString wanted = vtid.value_or(QString()).trimmed();
    if (!wanted.isEmpty()) {
        if (const auto key = TableOrderIndexes::instance().firstTabWithVtid(wanted)) {
            if (auto tab = box.get(StoreKey(*key)))
                return tab;
        }
    }
    for (quint32 key : TableOrderIndexes::instance().tabsOfTable(ordersTrim(table.tabid))) {
        auto tab = box.get(StoreKey(key));
        if (tab && ordersTabOpen(*tab) && hasItems(tab->selecteds))
            return tab;
    }
    return nullptr;
}

// Tries the table's shared tab, then the order's own "cp_" tab, then the server's vtid. A tab
// returned may have been reopened in memory only, so the caller must save it, as
// syncCommandePublicToVentab() does after merging the lines.
std::shared_ptr<AllVentab> TableOrdersNotifier::findVentabForPublicOrder(const AllTabale &table,
                                                                         const std::optional<QString> &orderIdGiven,
                                                                         const std::optional<QString> &serverVtid)
{
    if (auto canonical = findCanonicalOpenVentabForTable(table))
        return canonical;
    TypedBox<AllVentab> box = ordersTabBox();
    TableOrderIndexes &indexes = TableOrderIndexes::instance();
    auto byVtid = [&](const QString &vtid) -> std::shared_ptr<AllVentab> {
        const auto key = indexes.firstTabWithVtid(vtid);
        auto tab = key ? box.get(StoreKey(*key)) : nullptr;
        if (tab && !ordersTabOpen(*tab))
            tab->vid = QString();
        return tab;
    };
    const QString orderId = orderIdGiven.value_or(QString()).trimmed();
    if (!orderId.isEmpty()) {
        if (auto tab = byVtid(QStringLiteral("cp_") + orderId))
            return tab;
    }
    const QString server = serverVtid.value_or(QString()).trimmed();
    if (!server.isEmpty()) {
        if (auto tab = byVtid(server))
            return tab;
    }
    // An order with an id that has no tab yet gets none of the looser matches below; the null
    // result makes the caller create a tab for it.
    if (!orderId.isEmpty())
        return nullptr;
    if (auto open = findOpenVentabForTable(table, serverVtid))
        return open;
    // Last resort for an order without an id: a settled tab of the table that has no lines is
    // emptied and used again instead of adding another.
    for (quint32 key : indexes.tabsOfTable(ordersTrim(table.tabid))) {
        auto tab = box.get(StoreKey(key));
        if (tab && !ordersTabOpen(*tab) && !hasItems(tab->selecteds)) {
            tab->vid = QString();
            tab->selecteds = QString();
            return tab;
        }
    }
    return nullptr;
}

// Looks for the order's own tab first. Failing that, an open tab with lines on its table is
// enough, because the order may have been folded into that tab and no longer have one of its own.
bool TableOrdersNotifier::hasOpenVentabForPublicOrder(const QString &orderId, const Json &order)
{
    if (!orderId.isEmpty()) {
        TypedBox<AllVentab> box = ordersTabBox();
        for (quint32 key : TableOrderIndexes::instance().tabsWithVtid(QStringLiteral("cp_") + orderId)) {
            auto tab = box.get(StoreKey(key));
            if (tab && ordersTabOpen(*tab) && hasItems(tab->selecteds))
                return true;
        }
    }
    if (const std::optional<QString> number = tableNumberFromOrderMap(order)) {
        if (const auto table = findTableByDisplayNumber(*number))
            return findCanonicalOpenVentabForTable(*table) != nullptr;
    }
    return false;
}

Json TableOrdersNotifier::linesFromPublicOrderItems(const Json *itemsGiven)
{
    Json lines = Json::array();
    if (!itemsGiven)
        return lines;
    Json items = *itemsGiven;
    // Items may come as an array or as a text that holds one. Text that does not parse to an array
    // stays a string and yields no lines below.
    if (items.is_string()) {
        const QString text = JsonText::toQString(items.get<std::string>());
        const std::optional<Json> decoded = text.trimmed().isEmpty() ? std::nullopt : JsonText::parse(text);
        if (decoded && decoded->is_array())
            items = *decoded;
    }
    if (!items.is_array())
        return lines;
    // Opened at the first item that matches a product and then reused for the rest. If the box
    // does not open, lines keep the pid and price given by the order.
    std::optional<TypedBox<AllProduct>> products;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        const QString name = ordersText(item, "nom");
        if (name.isEmpty())
            continue;
        QString pid = ordersText(item, "pid");
        if (pid.isEmpty())
            pid = ordersText(item, "product_id");
        QString price = ordersText(item, "prix");
        if (price.isEmpty())
            price = ordersText(item, "price");
        std::optional<quint32> productKey;
        if (const auto key = TableOrderIndexes::instance().firstProductMatch(pid, name.toLower())) {
            if (!products) {
                auto box = Boxes::getProducts();
                if (box.ok())
                    products = box.value();
            }
            if (products) {
                if (const auto product = products->get(StoreKey(*key))) {
                    productKey = *key;
                    // The local product's pid replaces the order's, so that lines for the same
                    // product meet in mergeSelectedLines(). An order pid "x9" whose name matches
                    // product "17" becomes "17"; a product without a pid leaves the order's in
                    // place.
                    if (pid.isEmpty() || ordersTrim(product->pid) != pid)
                        pid = ordersTrim(product->pid).isEmpty() ? pid : ordersTrim(product->pid);
                    if (price.isEmpty())
                        price = product->prix.value_or(QString());
                }
            }
        }
        // The first of the three names with a non-null value decides: {"quantity": null, "qt":
        // "2"} gives 2. If that value cannot be read, the later names are not tried and the
        // quantity is 1.
        std::optional<double> quantity;
        for (const char *key : {"quantity", "qt", "qty"}) {
            const Json *member = RowValues::member(item, key);
            if (member && !member->is_null()) {
                quantity = ordersQuantity(member);
                break;
            }
        }
        Json line = Json::object();
        // The name stands in for a missing pid, so a line always has one and can be matched by it
        // later.
        line["pid"] = JsonText::toStd(pid.isEmpty() ? name : pid);
        line["nom"] = JsonText::toStd(name);
        line["prix"] = JsonText::toStd(price.isEmpty() ? QStringLiteral("0") : price);
        line["qt"] = JsonText::toStd(ordersQuantityText(quantity.value_or(1)));
        if (productKey)
            line["key"] = *productKey;
        const QString image = ordersText(item, "image");
        if (!image.isEmpty())
            line["image"] = JsonText::toStd(image);
        lines.push_back(line);
    }
    return lines;
}

// Adds each incoming line to the first tab line with the same pid, or the same name ignoring case,
// and appends it when there is none: 2 in the tab and 1 incoming give "3". Appended lines take
// part at once, so repeats within the incoming lines merge too. The two arrays must be different
// objects, since appending can move the elements being read.
void TableOrdersNotifier::mergeSelectedLines(Json &tabLines, const Json &incoming)
{
    for (const Json &line : incoming) {
        if (!line.is_object())
            continue;
        const QString pid = RowValues::text(line, "pid").value_or(QString());
        const QString nom = RowValues::text(line, "nom").value_or(QString());
        const QString lowerNom = nom.trimmed().toLower();
        bool merged = false;
        for (Json &existing : tabLines) {
            if (!existing.is_object())
                continue;
            const bool samePid = !pid.isEmpty() && RowValues::text(existing, "pid").value_or(QString()) == pid;
            const bool sameName =
                !nom.isEmpty() && RowValues::text(existing, "nom").value_or(QString()).trimmed().toLower() == lowerNom;
            if (!samePid && !sameName)
                continue;
            const double sum = ordersQuantity(RowValues::member(existing, "qt")).value_or(0)
                + ordersQuantity(RowValues::member(line, "qt")).value_or(0);
            existing["qt"] = JsonText::toStd(ordersQuantityText(sum));
            // The incoming price replaces the tab's for the whole summed quantity, not just for
            // the units added; a missing or null price leaves the old one.
            if (const Json *price = RowValues::member(line, "prix"); price && !price->is_null())
                existing["prix"] = *price;
            merged = true;
            break;
        }
        if (!merged)
            tabLines.push_back(line);
    }
}

void TableOrdersNotifier::absorbVentabInto(const std::shared_ptr<AllVentab> &source,
                                           const std::shared_ptr<AllVentab> &target)
{
    // Two objects can stand for one stored record, so the keys are compared as well as the
    // pointers. Without this the tab would double its own lines and then be deleted.
    if (source == target || (source->key() && target->key() && *source->key() == *target->key()))
        return;
    const Json sourceLines = ordersMapLines(ordersDecode(source->selecteds));
    if (!sourceLines.empty()) {
        Json lines = ordersMapLines(ordersDecode(target->selecteds));
        mergeSelectedLines(lines, sourceLines);
        target->selecteds = JsonText::dumpText(lines);
        if (ordersTrim(target->auteur).isEmpty())
            target->auteur = source->auteur;
        // The target is saved before the source is removed. If the save fails, the exception
        // leaves the source record and its lines in the box.
        ordersChecked(target->save());
    }
    // An unseen mark moves with the lines, so the order still shows as new on the tab that now
    // holds it.
    if (removeUnseen(ordersTrim(source->vtid)))
        addUnseen(ordersTrim(target->vtid));
    ordersChecked(source->remove());
}

void TableOrdersNotifier::consolidateOpenVentabsOnTable(const QString &tabidGiven, const QString &keptGiven)
{
    const QString tabid = tabidGiven.trimmed();
    const QString keptVtid = keptGiven.trimmed();
    if (tabid.isEmpty() || keptVtid.isEmpty())
        return;
    TypedBox<AllVentab> box = ordersTabBox();
    // One copy of the keys serves both loops, so removing tabs below does not disturb the walk.
    const std::set<quint32> keys = TableOrderIndexes::instance().tabsOfTable(tabid);
    std::shared_ptr<AllVentab> kept;
    for (quint32 key : keys) {
        auto tab = box.get(StoreKey(key));
        if (tab && ordersTrim(tab->vtid) == keptVtid) {
            kept = tab;
            break;
        }
    }
    // With no tab to keep, nothing is touched: the others would have nowhere to put their lines.
    if (!kept)
        return;
    bool changed = false;
    for (quint32 key : keys) {
        auto tab = box.get(StoreKey(key));
        // Settled tabs stay, as do further tabs with the kept vtid; only other open tabs are
        // folded in or removed.
        if (!tab || tab == kept || ordersTrim(tab->vtid) == keptVtid || !ordersTabOpen(*tab))
            continue;
        if (hasItems(tab->selecteds)) {
            absorbVentabInto(tab, kept);
            changed = true;
        } else {
            // removeUnseen() stands first so that it is called even when changed is already true;
            // the other way round, || would skip it and leave a mark for a deleted tab.
            changed = removeUnseen(ordersTrim(tab->vtid)) || changed;
            ordersChecked(tab->remove());
        }
    }
    if (changed) {
        setUnseenCount();
        persist();
        TablesSyncNotifier().bump();
    }
}

// Puts the order's lines into a tab and returns that tab's vtid; no value means that the order had
// no usable line and no tab was written. Failed box writes throw before the order is marked
// synced.
std::optional<QString> TableOrdersNotifier::syncCommandePublicToVentab(const Json &order)
{
    const QString orderId = ordersText(order, "id");
    const bool cash = isCashPublicOrder(order);
    TypedBox<AllVentab> box = ordersTabBox();
    TableOrderIndexes &indexes = TableOrderIndexes::instance();
    const QString serverVtid = ordersText(order, "vtid");
    const QString publicVtid = orderId.isEmpty() ? QString() : QStringLiteral("cp_") + orderId;

    // A tab the order has: its server id or "cp_" and the order id, first in box order.
    auto ownTab = [&](bool withLines) -> std::shared_ptr<AllVentab> {
        // The keys of both ids share one ordered set, so the lowest store key wins whichever id it
        // came from.
        std::set<quint32> keys;
        if (!publicVtid.isEmpty())
            keys = indexes.tabsWithVtid(publicVtid);
        if (!serverVtid.isEmpty()) {
            const std::set<quint32> more = indexes.tabsWithVtid(serverVtid);
            keys.insert(more.begin(), more.end());
        }
        for (quint32 key : keys) {
            auto tab = box.get(StoreKey(key));
            if (tab && (!withLines || hasItems(tab->selecteds)))
                return tab;
        }
        return nullptr;
    };

    // An order already synced returns the vtid of its tab and adds nothing, provided its own tab
    // still has lines or its table has an open one. Otherwise it is taken in again from the start.
    if (!orderId.isEmpty() && m_synced.contains(orderId)) {
        // Cash orders are recorded as synced too, so a second delivery
        // never adds their lines again.
        if (auto done = ownTab(true))
            return ordersTrim(done->vtid);
        // Merged earlier into the staff tab of its table (its own tab was
        // folded in): that open tab already holds its lines.
        if (const std::optional<QString> number = tableNumberFromOrderMap(order)) {
            if (const auto table = findTableByDisplayNumber(*number)) {
                if (const auto canonical = findCanonicalOpenVentabForTable(*table))
                    return ordersTrim(canonical->vtid);
            }
        }
        // The mark comes off before the lines are read, so an order that turns out to have none is
        // not left as synced.
        m_synced.removeAll(orderId);
        Log::write(QStringLiteral("🔄 commandepublic #") + orderId
                   + QStringLiteral(": re-sync (ventab local absent ou vide)"));
    }

    const Json *itemsValue = RowValues::member(order, "items");
    const Json lines = linesFromPublicOrderItems(itemsValue);
    if (lines.empty()) {
        const QString kind =
            !itemsValue || itemsValue->is_null() ? QStringLiteral("null") : QString::fromUtf8(itemsValue->type_name());
        Log::write(QStringLiteral("⚠️ commandepublic #") + orderId + QStringLiteral(": aucun article (items=")
                   + kind + QStringLiteral(")"));
        return std::nullopt;
    }

    const std::optional<QString> number = tableNumberFromOrderMap(order);
    const std::shared_ptr<AllTabale> table = number ? findTableByDisplayNumber(*number) : nullptr;
    QString newVtid = serverVtid;
    // The server's vtid comes first, then "cp_" with the order id, and for an order with neither
    // the current time in milliseconds.
    if (newVtid.isEmpty())
        newVtid = publicVtid.isEmpty() ? QString::number(now()) : publicVtid;
    QString auteur = ordersText(order, "auteur");
    if (auteur.isEmpty())
        auteur = QStringLiteral("client_public");

    // Empty tabs count here, unlike in the check for synced orders, so a tab that lost its lines
    // is filled again instead of being doubled.
    std::shared_ptr<AllVentab> own = (!serverVtid.isEmpty() || !orderId.isEmpty()) ? ownTab(false) : nullptr;
    std::shared_ptr<AllVentab> target = own;
    if (table) {
        if (auto canonical = findCanonicalOpenVentabForTable(*table)) {
            // Folding the order's own tab into the table's shared tab comes before the new lines
            // are merged, so they go into the tab that remains and not into a deleted one.
            if (own && ordersTrim(own->vtid) != ordersTrim(canonical->vtid))
                absorbVentabInto(own, canonical);
            target = canonical;
        }
    }
    // Reached with a table only when it has no open tab with lines, so what remains to find is a
    // settled or empty tab of this order.
    if (!target && table)
        target = findVentabForPublicOrder(*table, orderId.isEmpty() ? std::nullopt : std::optional<QString>(orderId),
                                          serverVtid.isEmpty() ? std::nullopt : std::optional<QString>(serverVtid));
    QString tabid;
    // A table found gives its own id, and otherwise the target tab keeps the one it has. For a new
    // tab, "0" means that the order names a table that was not found and "flottant_cp" that it
    // names none; tableLabel() shows these as online and floating.
    if (table)
        tabid = ordersTrim(table->tabid);
    else if (target)
        tabid = ordersTrim(target->tabid);
    else
        tabid = number ? QStringLiteral("0") : QStringLiteral("flottant_cp");

    if (!target) {
        auto tab = std::make_shared<AllVentab>();
        tab->vtid = newVtid;
        tab->vid = QString();
        tab->tabid = tabid;
        tab->selecteds = JsonText::dumpText(lines);
        tab->date = ordersNowText();
        tab->auteur = auteur;
        const auto added = box.add(tab);
        if (!added.ok())
            throw std::runtime_error(added.errorString().toStdString());
        target = tab;
    } else {
        Json merged = ordersMapLines(ordersDecode(target->selecteds));
        mergeSelectedLines(merged, lines);
        target->selecteds = JsonText::dumpText(merged);
        // The order's author replaces the tab's, so handleVentabUpdate() judges a staff tab that
        // received a client's lines by the client and announces it.
        target->auteur = auteur;
        // A merge never leaves new lines in a closed tab: the tab is reopened.
        target->vid = QString();
        // Only a blank or "0" table id is replaced, so a merge never moves a tab that already
        // belongs to a table.
        if (ordersTrim(target->tabid).isEmpty() || target->tabid == QStringLiteral("0"))
            target->tabid = tabid;
        ordersChecked(target->save());
    }
    // Folding tabs together makes sense only for a real table: tabs under "0" or a floating id can
    // belong to unrelated guests.
    if (table && !tabid.startsWith(QStringLiteral("flottant")) && tabid != QStringLiteral("0")) {
        const QString keptVtid = ordersTrim(target->vtid);
        consolidateOpenVentabsOnTable(tabid, keptVtid);
        // Consolidation may have added lines to the kept record through another object, so it is
        // read again before its lines are counted for the log.
        if (const auto key = indexes.firstTabWithVtid(keptVtid))
            if (auto again = box.get(StoreKey(*key)))
                target = again;
    }
    // The mark is set only once the tab is stored. An exception above leaves the order unsynced,
    // so a later delivery can try again.
    if (!orderId.isEmpty()) {
        if (!m_synced.contains(orderId))
            m_synced.append(orderId);
        persistSynced();
    }
    TablesSyncNotifier().bump();
    const int count = int(ordersDecode(target->selecteds).size());
    Log::write(
        QStringLiteral("✅ commandepublic synchronisée → ventab %1 tabid=%2 (%3 ligne(s), cash=%4, fusion table=%5)")
            .arg(ordersTrim(target->vtid), ordersTrim(target->tabid))
            .arg(count)
            .arg(cash ? QStringLiteral("true") : QStringLiteral("false"),
                 table ? QStringLiteral("true") : QStringLiteral("false")));
    return ordersTrim(target->vtid);
}

// ---- public orders paid at order time -----------------------------------

bool TableOrdersNotifier::isCommandePublicPaid(const Json &order)
{
    // Cash is ruled out first: a cash order goes to a tab even when its status or flags say it is
    // paid.
    if (isCashPublicOrder(order))
        return false;
    static const QStringList confirmed{
        QStringLiteral("confirmed"), QStringLiteral("confirmee"), QStringLiteral("confirmée"),
        QStringLiteral("paid"),      QStringLiteral("paye"),      QStringLiteral("payée"),
        QStringLiteral("payee"),     QStringLiteral("completed"),
    };
    if (confirmed.contains(ordersText(order, "status").toLower()))
        return true;
    if (ordersFlag(order, "paye", true) || ordersFlag(order, "paid", true) || ordersFlag(order, "is_paid", false))
        return true;
    const Json *received = RowValues::member(order, "recu");
    // A null "recu" counts as missing, so the second name is tried as well.
    if (!received || received->is_null())
        received = RowValues::member(order, "montant_recu");
    const qint64 amount = ordersWhole(RowValues::member(order, "montant"));
    // The amount must be at least 1, otherwise an order with no readable amounts would pass as
    // paid because 0 >= 0. With 1500 due, 1500 received is paid and 1499 is not.
    return amount >= 1 && ordersWhole(received) >= amount;
}

// The vid inside the nested "vente" object wins over the flat fields. An empty result tells
// syncCommandePublicToVente() to choose an id itself.
QString TableOrdersNotifier::saleVidFromOrder(const Json &order)
{
    if (const Json *vente = RowValues::member(order, "vente"); vente && vente->is_object()) {
        const QString vid = ordersText(*vente, "vid");
        if (!vid.isEmpty())
            return vid;
    }
    for (const char *key : {"vid", "vente_id", "sale_id"}) {
        if (RowValues::isPresent(order, key))
            return ordersText(order, key);
    }
    return QString();
}

// A recognised method is stored under its standard label; one classed as Other keeps the text of
// the order, so nothing is lost.
QString TableOrdersNotifier::modeFromPayment(const Json &order)
{
    const QString given = ordersText(order, "payment_method");
    const PaymentModes::Id id = PaymentModes::classify(given);
    return id == PaymentModes::Id::Other ? given : PaymentModes::of(id).labelText();
}

namespace table_orders_notifier {

// What a paid order says of its sale, read once before anything is written.
struct PaidOrder {
    QString orderId;
    QString saleVid;
    // A tab with this vtid is treated as the order's own, so releasePaidOrderTabs() deletes it
    // whole.
    QString ownServerVtid;
    Json lines;
    QString amount;
    QString received;
    QString mode;
    QString auteur;
    std::shared_ptr<AllTabale> table;
    QString tableId;
    std::optional<QString> date;
    std::optional<QString> client;
};

TypedBox<AllVente> salesBox()
{
    auto box = Boxes::getVentes();
    if (!box.ok())
        throw std::runtime_error(box.errorString().toStdString());
    return box.value();
}

// Walks the sales in order and returns the first with this vid, or null, which writePaidSale()
// reads as a sale to be created.
std::shared_ptr<AllVente> saleOf(const TypedBox<AllVente> &sales, const QString &saleVid)
{
    for (const auto &sale : sales.values()) {
        if (sale && ordersTrim(sale->vid) == saleVid)
            return sale;
    }
    return nullptr;
}

PaidOrder readPaidOrder(const Json &order, const QString &orderId, const QString &saleVid)
{
    PaidOrder paid;
    paid.orderId = orderId;
    paid.saleVid = saleVid;
    paid.ownServerVtid = ordersText(order, "vtid");
    paid.lines = TableOrdersNotifier::linesFromPublicOrderItems(RowValues::member(order, "items"));
    // Tells a missing field from a blank one: only a missing field falls through to the next name
    // below. A blank amount stays blank here and is dealt with by newSale() and fillInSale().
    auto presentText = [&order](const char *key) -> std::optional<QString> {
        if (!RowValues::isPresent(order, key))
            return std::nullopt;
        return ordersText(order, key);
    };
    paid.amount = presentText("montant").value_or(presentText("total").value_or(QStringLiteral("0")));
    // Without any received amount the sale is taken as paid in full: an order with only "total" at
    // 2000 gets 2000 for both the amount and the received sum.
    paid.received = presentText("recu").value_or(presentText("montant_recu").value_or(paid.amount));
    paid.mode = TableOrdersNotifier::modeFromPayment(order);
    paid.auteur = ordersText(order, "auteur");
    if (paid.auteur.isEmpty())
        paid.auteur = QStringLiteral("client_public");
    if (const auto number = TableOrdersNotifier::tableNumberFromOrderMap(order))
        paid.table = TableOrdersNotifier::findTableByDisplayNumber(*number);
    // The id of a table found here wins over the order's own "tabid", which is used only when the
    // number led to no table.
    if (paid.table)
        paid.tableId = ordersTrim(paid.table->tabid);
    else if (RowValues::isPresent(order, "tabid"))
        paid.tableId = RowValues::text(order, "tabid").value_or(QString());
    paid.date = RowValues::text(order, "date");
    paid.client = RowValues::text(order, "client");
    return paid;
}

// Everything written so far is taken back, then the error goes to the caller.
[[noreturn]] void refuse(RecordBatch &written, const QString &error)
{
    // A roll-back that fails is logged, and the caller still gets the error that started it.
    if (!written.rollBack())
        Log::write(QStringLiteral("❌ La vente n'a pas pu être entièrement retirée de l'appareil"));
    throw std::runtime_error(error.toStdString());
}

std::shared_ptr<AllVente> newSale(const PaidOrder &paid)
{
    auto sale = std::make_shared<AllVente>();
    sale->vid = paid.saleVid;
    sale->date = paid.date.value_or(ordersNowText());
    // Amounts are read leniently: an unreadable one is kept as written
    // and counts 0 where it is summed.
    sale->montant = paid.amount.isEmpty() ? QStringLiteral("0") : paid.amount;
    sale->type = QStringLiteral("1");
    sale->client = paid.client.value_or(QString());
    // A blank received sum takes the amount already settled above, so montant must be set before
    // this line.
    sale->recu = paid.received.isEmpty() ? sale->montant : paid.received;
    sale->motif = QString();
    sale->mode = paid.mode;
    sale->cpar = QString();
    sale->mtc = QStringLiteral("0");
    sale->auteur = paid.auteur;
    if (!paid.tableId.isEmpty())
        sale->tableId = paid.tableId;
    return sale;
}

// A sale already here takes only what the order gives.
void fillInSale(AllVente &sale, const PaidOrder &paid)
{
    if (paid.date)
        sale.date = *paid.date;
    if (!paid.amount.isEmpty())
        sale.montant = paid.amount;
    sale.type = QStringLiteral("1");
    if (paid.client)
        sale.client = *paid.client;
    if (!paid.received.isEmpty())
        sale.recu = paid.received;
    if (!paid.mode.isEmpty())
        sale.mode = paid.mode;
    // Set without a test because readPaidOrder() never leaves the author blank.
    sale.auteur = paid.auteur;
    if (!paid.tableId.isEmpty())
        sale.tableId = paid.tableId;
}

// The order's lines as the sale's, unless the sale has lines already.
void addSaleLines(const PaidOrder &paid, RecordBatch &written)
{
    auto itemsResult = Boxes::getItems();
    if (!itemsResult.ok())
        refuse(written, itemsResult.errorString());
    TypedBox<AllItem> items = itemsResult.value();
    // One stored line with this vid is enough to stop, so delivering the same paid order again
    // does not double the lines of its sale.
    for (const auto &item : items.values()) {
        if (item && ordersTrim(item->vid) == paid.saleVid)
            return;
    }
    const QString prefix = BusinessId::nextText();
    QList<std::shared_ptr<AllItem>> records;
    int index = 0;
    for (const Json &line : paid.lines) {
        auto item = std::make_shared<AllItem>();
        // Lines share one prefix and differ by position, as in prefix_0 and prefix_1, so the ids
        // are distinct within the sale.
        item->id = prefix + u'_' + QString::number(index++);
        item->pid = RowValues::text(line, "pid").value_or(QString());
        item->prix = RowValues::text(line, "prix").value_or(QStringLiteral("0"));
        item->nom = RowValues::text(line, "nom").value_or(QString());
        item->quant = RowValues::text(line, "qt").value_or(QStringLiteral("1"));
        item->vid = paid.saleVid;
        records.append(item);
    }
    const auto added = items.addAll(records);
    if (!added.ok())
        refuse(written, added.errorString());
    written.added(items, added.value());
}

// The sale and its lines are kept together or not at all.
void writePaidSale(TypedBox<AllVente> &sales, const PaidOrder &paid)
{
    RecordBatch written;
    if (std::shared_ptr<AllVente> sale = saleOf(sales, paid.saleVid)) {
        // The batch must be told of the sale before fillInSale() overwrites its fields, while the
        // values to go back to are still there.
        if (const auto key = sale->key())
            written.replacing(sales, *key, sale);
        fillInSale(*sale, paid);
        if (const StoreStatus saved = sale->save(); !saved.ok())
            refuse(written, saved.errorString());
    } else {
        const auto added = sales.add(newSale(paid));
        if (!added.ok())
            refuse(written, added.errorString());
        written.added(sales, StoreKey(added.value()));
    }
    if (!paid.lines.empty())
        addSaleLines(paid, written);
    // Comes last, after the lines: any failure before this point goes through refuse(), which
    // takes the sale back too.
    written.commit();
}

// The tab's lines less the paid quantities (same pid, or same name ignoring
// case); the lines left at nothing are dropped.
Json linesLeftAfterPaying(const Json &tabLines, const Json &paidLines)
{
    // Each paid line is taken from the first matching tab line only: 3 in the tab less 1 paid
    // leaves 2, while 1 less 2 stops at 0 and the line is dropped. Paid lines with no match change
    // nothing. Tab lines whose quantity is missing or unreadable count 0 and are dropped as well.
    Json remaining = ordersMapLines(tabLines);
    for (const Json &line : paidLines) {
        const QString pid = RowValues::text(line, "pid").value_or(QString());
        const QString nom = RowValues::text(line, "nom").value_or(QString()).trimmed().toLower();
        for (Json &existing : remaining) {
            const bool samePid = !pid.isEmpty() && RowValues::text(existing, "pid").value_or(QString()) == pid;
            const bool sameName =
                !nom.isEmpty() && RowValues::text(existing, "nom").value_or(QString()).trimmed().toLower() == nom;
            if (!samePid && !sameName)
                continue;
            const double left = ordersQuantity(RowValues::member(existing, "qt")).value_or(0)
                - ordersQuantity(RowValues::member(line, "qt")).value_or(0);
            existing["qt"] = JsonText::toStd(ordersQuantityText(std::max(0.0, left)));
            break;
        }
    }
    Json kept = Json::array();
    for (const Json &line : remaining) {
        if (ordersQuantity(RowValues::member(line, "qt")).value_or(0) > 0)
            kept.push_back(line);
    }
    return kept;
}

} // namespace table_orders_notifier

// The sale is written first, then the tabs are released and the order is marked. If the sale
// cannot be stored, the exception comes before any tab is touched, so the guests' lines are still
// there.
QString TableOrdersNotifier::syncCommandePublicToVente(const Json &order)
{
    using namespace table_orders_notifier;
    const QString orderId = ordersText(order, "id");
    QString saleVid = saleVidFromOrder(order);
    // The id is built from the order's, so a second delivery of order 42 finds the sale
    // "cpvente_42" again. Without an order id a new one is made, and repeats cannot be recognised
    // by it.
    if (saleVid.isEmpty())
        saleVid = orderId.isEmpty() ? BusinessId::nextText() : QStringLiteral("cpvente_") + orderId;
    TypedBox<AllVente> sales = salesBox();
    // Synced without its sale: the order was merged into a tab before it
    // was paid.
    bool mergedEarlier = false;
    if (!orderId.isEmpty() && m_synced.contains(orderId)) {
        // Synced and already sold: the order is finished, so neither the sale nor the tabs are
        // touched again.
        if (const auto sale = saleOf(sales, saleVid))
            return sale->vid.value_or(saleVid);
        m_synced.removeAll(orderId);
        mergedEarlier = true;
    }
    const PaidOrder paid = readPaidOrder(order, orderId, saleVid);
    writePaidSale(sales, paid);
    const bool tabsChanged = releasePaidOrderTabs(paid, mergedEarlier);
    markPaidOrderDone(paid, tabsChanged);
    Log::write(QStringLiteral("✅ commandepublic payée → vente ") + saleVid + QStringLiteral(" (reçu)"));
    return saleVid;
}

// A paid order deletes only its own tabs; a staff tab it was merged into
// earlier loses the order's quantities alone, so other guests' dishes stay.
bool TableOrdersNotifier::releasePaidOrderTabs(const table_orders_notifier::PaidOrder &paid, bool mergedEarlier)
{
    TypedBox<AllVentab> tabs = ordersTabBox();
    const QString tableTabid = paid.table ? ordersTrim(paid.table->tabid) : paid.tableId.trimmed();
    // Without a table id there are no tabs to look through; false tells markPaidOrderDone() that
    // none changed.
    if (tableTabid.isEmpty())
        return false;
    const QString ownPublic = paid.orderId.isEmpty() ? QString() : QStringLiteral("cp_") + paid.orderId;
    const QString &ownServer = paid.ownServerVtid;
    bool tabsChanged = false;
    QList<std::shared_ptr<AllVentab>> ofTable;
    for (quint32 key : TableOrderIndexes::instance().tabsOfTable(tableTabid)) {
        if (auto tab = tabs.get(StoreKey(key)))
            ofTable.append(tab);
    }
    for (const auto &tab : std::as_const(ofTable)) {
        const QString vtid = ordersTrim(tab->vtid);
        if ((!ownPublic.isEmpty() && vtid == ownPublic) || (!ownServer.isEmpty() && vtid == ownServer)) {
            deleteTabWithBookkeeping(tab, nullptr, tableTabid);
            tabsChanged = true;
        }
    }
    // Looked up after the order's own tabs are gone, so the tab found is another one. It is used
    // only for an order merged before payment; otherwise the table's tab never held these lines
    // and must not lose any.
    const std::shared_ptr<AllVentab> merged =
        mergedEarlier && paid.table ? findCanonicalOpenVentabForTable(*paid.table) : nullptr;
    if (!merged)
        return tabsChanged;
    const Json kept = table_orders_notifier::linesLeftAfterPaying(ordersDecode(merged->selecteds), paid.lines);
    // When the paid lines were all the tab had, the tab goes too, so no empty open tab is left on
    // the table.
    if (kept.empty()) {
        deleteTabWithBookkeeping(merged, nullptr, tableTabid);
    } else {
        merged->selecteds = JsonText::dumpText(kept);
        ordersChecked(merged->save());
    }
    return true;
}

void TableOrdersNotifier::markPaidOrderDone(const table_orders_notifier::PaidOrder &paid, bool tabsChanged)
{
    // Deleting a "cp_" tab added its order to the handled list in memory, which is written here
    // even when the paid order itself has no id.
    if (tabsChanged)
        persistHandled();
    if (!paid.orderId.isEmpty()) {
        if (!m_synced.contains(paid.orderId))
            m_synced.append(paid.orderId);
        // Both lists are needed: the synced mark lets syncCommandePublicToVente() return the
        // existing sale, and the handled mark lets handleCommandePublic() leave a repeated
        // delivery alone.
        addHandled(paid.orderId);
        persistSynced();
        persistHandled();
    }
    removeUnseen(QStringLiteral("cp_") + paid.orderId);
    if (!paid.orderId.isEmpty())
        removeUnseen(paid.saleVid);
    setUnseenCount();
    persist();
    TablesSyncNotifier().bump();
}

// ---- intake --------------------------------------------------------------

void TableOrdersNotifier::handleCommandePublic(const Json &order)
{
    const QString orderId = ordersText(order, "id");
    // A handled order raises no alert. If it is paid it is ignored; if unpaid it is passed on only
    // while an open tab can still hold it, so a tab that was deleted or settled does not come
    // back.
    if (!orderId.isEmpty() && m_handled.contains(orderId)) {
        if (!isCommandePublicPaid(order) && hasOpenVentabForPublicOrder(orderId, order))
            syncCommandePublicToVentab(order);
        return;
    }
    if (isCommandePublicPaid(order)) {
        const QString vid = syncCommandePublicToVente(order);
        if (!vid.isEmpty() && !orderId.isEmpty()) {
            markVtidSeen(QStringLiteral("cp_") + orderId);
            markVtidSeen(vid);
        }
        return;
    }
    const std::optional<QString> vtid = syncCommandePublicToVentab(order);
    if (!vtid) {
        Log::write(QStringLiteral("⚠️ handleCommandePublic: sync ventab échouée (id=") + orderId
                   + QStringLiteral(")"));
        return;
    }
    const qint64 at = now();
    const auto last = m_lastNotifyByVtid.constFind(*vtid);
    // Worked out before handleVentabUpdate() runs, because that call records a new alert time for
    // the same vtid.
    const bool recent = last != m_lastNotifyByVtid.constEnd() && at - last.value() < kOrdersAlertGapMs;
    if (!vtid->isEmpty()) {
        if (const auto key = TableOrderIndexes::instance().firstTabWithVtid(vtid->trimmed())) {
            if (const auto tab = ordersTabBox().get(StoreKey(*key))) {
                if (recent)
                    return;
                // The values come from the stored tab and not from the order, which may have been
                // merged into another tab. From here the order follows the same path as any tab
                // write, including the author check, the unseen mark and the alert.
                handleVentabUpdate(tab->auteur.value_or(QString()), tab->selecteds.value_or(QString()),
                                   tab->tabid.value_or(QString()), tab->vid.value_or(QString()),
                                   tab->vtid.value_or(QString()));
                return;
            }
        }
    }
    // Reached when the tab cannot be read back. The vtid is marked unseen without sound or
    // message, and the time is recorded so that a repeat within the gap does not alert.
    if (!recent && addUnseen(*vtid)) {
        setUnseenCount();
        persist();
        TablesSyncNotifier().bump();
        m_lastNotifyByVtid.insert(*vtid, at);
    }
}

void TableOrdersNotifier::replayPendingCommandesFromNotifications()
{
    // The replay runs once until clearForShopChange() resets the flag. A replay that failed counts
    // as done too, since the flag is also set after the catch below.
    if (m_replayDone)
        return;
    try {
        auto box = Boxes::getNotifications();
        if (!box.ok())
            throw std::runtime_error(box.errorString().toStdString());
        QList<std::shared_ptr<AllNotification>> all = box.value().values();
        if (all.isEmpty()) {
            m_replayDone = true;
            return;
        }
        // Newest first, with dates compared as text, which is right for ISO dates. Null records
        // and blank dates compare as empty and go last, so the cut to 80 drops them before the
        // recent ones.
        std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
            return (a ? a->date.value_or(QString()) : QString()) > (b ? b->date.value_or(QString()) : QString());
        });
        if (all.size() > 80)
            all = all.mid(0, 80);
        int count = 0;
        for (const auto &notification : std::as_const(all)) {
            if (!notification)
                continue;
            const QString text = notification->payload.value_or(QString()).trimmed();
            if (text.isEmpty())
                continue;
            const std::optional<Json> payload = JsonText::parse(text);
            if (!payload || !payload->is_object()
                || ordersText(*payload, "table").toLower() != QStringLiteral("commandepublic"))
                continue;
            // "data" may hold one order or an array of them; both become an array, so a single
            // loop serves.
            const Json *data = RowValues::member(*payload, "data");
            Json orders = Json::array();
            if (data && data->is_array())
                orders = *data;
            else if (data && data->is_object())
                orders.push_back(*data);
            const QString author = ordersText(*payload, "auteur");
            for (const Json &order : orders) {
                if (!order.is_object())
                    continue;
                Json copy = order;
                // The author of the notification overrides the one inside the order, on a copy, so
                // the parsed payload stays unchanged.
                if (!author.isEmpty())
                    copy["auteur"] = JsonText::toStd(author);
                const QString orderId = ordersText(copy, "id");
                if (!orderId.isEmpty() && m_handled.contains(orderId)) {
                    // Calls the tab sync directly, so a handled order can regain its lines without
                    // an alert. When there is nothing left to restore, the notification is marked
                    // read instead.
                    if (!isCommandePublicPaid(copy) && hasOpenVentabForPublicOrder(orderId, copy)) {
                        syncCommandePublicToVentab(copy);
                    } else {
                        notification->isRead = true;
                        ordersChecked(notification->save());
                    }
                    continue;
                }
                handleCommandePublic(copy);
                ++count;
            }
        }
        if (count > 0) {
            // Marks set early in the replay can be out of date by its end, for instance when a tab
            // was folded into another, so the list is checked against the open tabs before it is
            // counted and written.
            reconcileWithOpenVentabs();
            setUnseenCount();
            persist();
            TablesSyncNotifier().bump();
            Log::write(QStringLiteral("✅ Replay notifications: %1 commande(s) → ventab").arg(count));
        }
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ replayPendingCommandesFromNotifications: ") + QString::fromUtf8(e.what()));
    }
    m_replayDone = true;
}
