/*
 * Turns the cart of a counter tab into a kitchen order and tells the counter whether such an order
 * is still up to date. `send` writes the order to the device's box, queues the change for the
 * server, then emits it on the kitchen socket; a failure in the first two steps ends the send
 * before anything is emitted. A map shared by the whole process links each tab to the `ccid` of
 * its order, so a later send from that tab updates that order. `buttonFor` and the finished-order
 * checks rest on the same comparison of stored items with cart lines.
 */
#include "vente/checkout/kitchen_order.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/cart_line.h"
#include "services/sale/sale_totals.h"
#include "services/updates_sync_service.h"
#include "ui/navigation/screen_doors.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "vente/checkout/kitchen_socket.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <algorithm>

namespace KitchenOrders {

namespace {

// The map lives in memory until the process ends and holds just the `ccid`, so `orderOfTab` has to
// look the order up in the box each time.
QHash<QString, QString> &tabOrders()
{
    static QHash<QString, QString> map;
    return map;
}

// An absent table id and an empty one both mean a counter order.
bool noTable(const CommandeCuisine &order)
{
    return order.tableId.value_or(QString()).isEmpty();
}

QString memberText(const Json &map, const char *key)
{
    return SaleTotals::lineText(map, key);
}

// `findExisting` ranks orders by this text, which follows time order as long as the numbers have
// the same count of digits.
QString nowMs()
{
    return QString::number(Clock::millis());
}

} // namespace

// Gives the latest order without a table at this point of sale, whichever tab sent it. An order
// without a date compares as empty text and loses to a dated one. An empty point of sale, an
// unavailable box and no match all give null.
std::shared_ptr<CommandeCuisine> findExisting(const std::optional<QString> &pointDeVenteId)
{
    const QString pdv = pointDeVenteId.value_or(QString());
    if (pdv.isEmpty())
        return nullptr;
    const auto box = Boxes::getCommandesCuisine();
    if (!box.ok()) {
        Log::write(QStringLiteral("⚠️ Erreur lors de la recherche de commande cuisine: ") + box.errorString());
        return nullptr;
    }
    std::shared_ptr<CommandeCuisine> best;
    for (const auto &order : box.value().values()) {
        if (!order || order->pointDeVenteId.value_or(QString()) != pdv || !noTable(*order))
            continue;
        // Greatest date text first; the first of equal dates stays.
        if (!best || order->date.value_or(QString()) > best->date.value_or(QString()))
            best = order;
    }
    return best;
}

// True when the order holds the same articles in the same quantities as the lines, whatever their
// order: A×2, B×1 matches B×1, A×2. Quantities are compared as text, so "2" and "2.0" differ.
// Names and prices play no part, so a price change alone leaves the order matching.
bool matchesForItems(const CommandeCuisine &order, const Json &lines)
{
    const std::optional<Json> items = JsonText::parse(order.itemsJson.value_or(QString()).toUtf8());
    if (!items || !items->is_array() || !lines.is_array())
        return false;
    QHash<QString, QString> table;
    for (const Json &item : *items) {
        if (!item.is_object())
            continue;
        // `itemsOf` stores a line's `key` as `pid`, so `pid` is read first here, while the cart
        // lines below are read by `key` first.
        QString id = item.contains("pid") ? memberText(item, "pid") : memberText(item, "key");
        if (id.isEmpty())
            continue;
        const QString qt = item.contains("qt") ? memberText(item, "qt")
                                                : (item.contains("quant") ? memberText(item, "quant") : QStringLiteral("0"));
        table.insert(id, qt);
    }
    // Without this count check, a cart that lost a line would still match: the loop below looks up
    // the cart's lines in the order, not the reverse. With A and B stored and A alone in the cart,
    // 2 differs from 1.
    if (table.size() != qsizetype(lines.size()))
        return false;
    for (const Json &line : lines) {
        const QString id = line.contains("key") ? memberText(line, "key") : memberText(line, "pid");
        const QString qt = line.contains("qt") ? memberText(line, "qt")
                                                : (line.contains("quant") ? memberText(line, "quant") : QStringLiteral("1"));
        const auto it = table.constFind(id);
        if (it == table.constEnd() || *it != qt)
            return false;
    }
    return true;
}

// Looks through the orders of the point of sale without regard to the tab, so a finished order
// with identical contents is enough, whoever sent it.
bool hasTermineeByStatut(const Json &lines, const std::optional<QString> &pointDeVenteId)
{
    const QString pdv = pointDeVenteId.value_or(QString());
    if (pdv.isEmpty())
        return false;
    const auto box = Boxes::getCommandesCuisine();
    if (!box.ok())
        return false;
    for (const auto &order : box.value().values()) {
        if (order && order->statut == QLatin1String("preparation_terminee")
            && order->pointDeVenteId.value_or(QString()) == pdv && noTable(*order) && matchesForItems(*order, lines))
            return true;
    }
    return false;
}

// The order is picked by its `ccid`, and the first one found without a table decides. The `statut`
// is not read here: true says that this order still holds exactly these lines.
bool isTermineeForItems(const Json &lines, const std::optional<QString> &vid,
                        const std::optional<QString> &pointDeVenteId)
{
    const QString id = vid.value_or(QString());
    const QString pdv = pointDeVenteId.value_or(QString());
    if (id.isEmpty() || pdv.isEmpty())
        return false;
    const auto box = Boxes::getCommandesCuisine();
    if (!box.ok())
        return false;
    for (const auto &order : box.value().values()) {
        if (order && order->ccid.value_or(QString()) == id && order->pointDeVenteId.value_or(QString()) == pdv
            && noTable(*order))
            return matchesForItems(*order, lines);
    }
    return false;
}

// Laboratories linked to the point of sale, or the whole list when none is linked. With L1, L2 and
// L3 stored and L1 and L3 linked, the result is L1, L3; with no link it is all three. An
// unavailable box gives an empty list.
QStringList laboratoireIds(const std::optional<QString> &pointDeVenteId)
{
    QStringList linked;
    QStringList all;
    const auto box = Boxes::getLaboratoires();
    if (!box.ok())
        return {};
    const QString pdv = pointDeVenteId.value_or(QString());
    for (const auto &labo : box.value().values()) {
        if (!labo)
            continue;
        const QString lid = labo->lid.value_or(QString());
        all << lid;
        if (labo->hasPointDeVente(pdv))
            linked << lid;
    }
    return linked.isEmpty() ? all : linked;
}

// Keeps four texts per line and renames `key` to `pid`, the name `matchesForItems` looks for
// first. Changing a name here must be matched there, or orders already sent would look different
// from their cart.
Json itemsOf(const Json &lines)
{
    Json items = Json::array();
    if (!lines.is_array())
        return items;
    for (const Json &line : lines) {
        Json item = Json::object();
        item["nom"] = JsonText::toStd(memberText(line, "nom"));
        item["qt"] = JsonText::toStd(memberText(line, "qt"));
        item["prix"] = JsonText::toStd(memberText(line, "prix"));
        item["pid"] = JsonText::toStd(memberText(line, "key"));
        items.push_back(item);
    }
    return items;
}

void rememberOrderOfTab(const QString &tabId, const QString &ccid)
{
    tabOrders().insert(tabId, ccid);
}

// After this, the next `send` from the tab adds a new order instead of updating the previous one.
void forgetTab(const QString &tabId)
{
    tabOrders().remove(tabId);
}

// Null when the tab has no remembered order, and also when that order has since left the box, in
// which case `send` creates a new one.
std::shared_ptr<CommandeCuisine> orderOfTab(const QString &tabId)
{
    const QString ccid = tabOrders().value(tabId);
    if (ccid.isEmpty())
        return nullptr;
    const auto box = Boxes::getCommandesCuisine();
    if (!box.ok())
        return nullptr;
    for (const auto &order : box.value().values()) {
        if (order && order->ccid.value_or(QString()) == ccid)
            return order;
    }
    return nullptr;
}

// `cartCopy` decides whether there is anything to send, and `tabLines` is what gets compared with
// the order. If the order holds A×2 and the tab now has A×3, the result is `MettreAJour`; back at
// A×2 the button is hidden again.
Button buttonFor(const Json &cartCopy, const Json &tabLines, const QString &tabId,
                 const std::optional<QString> &pointDeVenteId)
{
    if (!cartCopy.is_array() || cartCopy.empty() || !(CartLine::amount(cartCopy) > 0))
        return Button::Hidden;
    // The tab's own order comes first; the latest of the point of sale stands in when the tab has
    // none.
    std::shared_ptr<CommandeCuisine> existing = orderOfTab(tabId);
    if (!existing)
        existing = findExisting(pointDeVenteId);
    if (existing && matchesForItems(*existing, tabLines))
        return Button::Hidden;
    return existing ? Button::MettreAJour : Button::Passer;
}

// `total` is stored as given, not recomputed from the lines. An empty cart or a total of zero or
// less returns the untouched default result. The `Sent` status means stored on the device and
// queued, not yet received by the server.
Sent send(const Json &lines, qint64 total, const QString &tabId, const std::optional<QString> &pointDeVenteId)
{
    Sent out;
    if (!lines.is_array() || lines.empty() || total <= 0)
        return out;
    const Preferences &prefs = Preferences::instance();
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString pdv = pointDeVenteId.value_or(QString());
    if (shopId.isEmpty() || pdv.isEmpty()) {
        out.status = Sent::Status::NoPointDeVente;
        out.message = QStringLiteral("Point de vente non configuré");
        return out;
    }
    // Returns a copy of `out`. When the queue step fails, `order` and `updated` are already filled
    // in, so callers must go by `status`.
    auto fail = [&out](const QString &error) {
        Log::write(QStringLiteral("⚠️ Erreur création commande cuisine: ") + error);
        out.status = Sent::Status::Failed;
        out.message = QStringLiteral("Erreur: ") + error;
        return out;
    };
    auto box = Boxes::getCommandesCuisine();
    if (!box.ok())
        return fail(box.errorString());

    const Json items = itemsOf(lines);
    RecordBatch written;
    const std::shared_ptr<CommandeCuisine> earlier = orderOfTab(tabId);
    std::shared_ptr<CommandeCuisine> order;
    quint32 key = 0;
    // The integer key is needed both to overwrite the same record and to name it in the queued
    // change; without one, a new order is added.
    if (earlier && earlier->key() && earlier->key()->isInteger()) {
        // The kitchen gets the whole cart again under the same order.
        order = std::make_shared<CommandeCuisine>(*earlier);
        order->date = nowMs();
        order->montant = QString::number(total);
        order->statut = QStringLiteral("en_attente");
        order->itemsJson = JsonText::toQString(items.dump());
        key = earlier->key()->integer();
        const StoreStatus put = box.value().put(StoreKey(key), order);
        if (!put.ok())
            return fail(put.errorString());
        // Recorded once the write has succeeded, so a rollback has the earlier order to put back.
        // This is why the changes above are made on a copy.
        written.replacing(box.value(), StoreKey(key), earlier);
        out.updated = true;
    } else {
        order = std::make_shared<CommandeCuisine>();
        order->ccid = BusinessId::nextText();
        order->pointDeVenteId = pdv;
        order->date = nowMs();
        order->montant = QString::number(total);
        order->auteur = token;
        order->statut = QStringLiteral("en_attente");
        order->itemsJson = JsonText::toQString(items.dump());
        order->shopid = shopId;
        const auto added = box.value().add(order);
        if (!added.ok())
            return fail(added.errorString());
        key = added.value();
        written.added(box.value(), StoreKey(key));
    }
    out.order = order;

    // The server's row carries the items as an array, whereas the stored order keeps them as text.
    Json row = Json::object();
    row["ccid"] = JsonText::toStd(order->ccid.value_or(QString()));
    row["point_de_vente_id"] = JsonText::toStd(pdv);
    row["table_id"] = nullptr;
    row["date"] = JsonText::toStd(order->date.value_or(QString()));
    row["montant"] = JsonText::toStd(order->montant.value_or(QString()));
    row["auteur"] = JsonText::toStd(order->auteur.value_or(token));
    row["statut"] = "en_attente";
    row["items"] = items;
    row["shop_id"] = JsonText::toStd(shopId);
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.keyp = QString::number(key);
    change.table = QStringLiteral("commande_cuisine");
    change.action = out.updated ? QStringLiteral("update") : QStringLiteral("create");
    change.data = Json::array({row});
    // The box was written first, so a refusal here has to undo it: a new order is taken out, an
    // updated one gets its earlier contents back.
    if (!OfflineWrite::queue(change)) {
        // An order the kitchen and the server would never hear of is not kept.
        if (!written.rollBack())
            Log::write(QStringLiteral("❌ Commande cuisine non retirée de l'appareil"));
        return fail(QStringLiteral("file d'attente indisponible"));
    }
    // Done after the queue has accepted the change, so the tab is not linked to an order that was
    // rolled back.
    rememberOrderOfTab(tabId, order->ccid.value_or(QString()));

    KitchenSocket &socket = KitchenSocket::instance();
    socket.emitCommandeCuisine(order->date.value_or(QString()), items, laboratoireIds(pdv),
                               order->montant.value_or(QString()), pdv, shopId, order->ccid.value_or(QString()));
    socket.bumpCommandeCuisineReceived();
    sendPendingUpdatesToServer();
    out.status = Sent::Status::Sent;
    out.message = QStringLiteral("Commande cuisine envoyée. Vous pouvez continuer à ajouter des articles.");
    return out;
}

void tellNoPointDeVente(QWidget *context, const QString &refusal)
{
    // The order takes the point of sale of the user's open register: the
    // message names the first step still missing on the way to one, and its
    // action leads to that step.
    const QString shop = CurrentSession::shopId().value_or(QString());
    const bool registerOn = FeatureSwitches::isOn(FeatureSwitches::Key::Caisse, Preferences::instance(), shop);
    // A box that cannot be read counts as having no point of sale.
    const auto points = Boxes::getPointDeVentes();
    const bool anyPoint = points.ok() && points.value().length() > 0;
    // Only the shop's administrator has the switches.
    const bool administrator = CurrentSession::role().value_or(QString()) == QLatin1String("4");
    QString step;
    QString action;
    // This default serves the case without a point of sale; the administrator's case replaces it.
    // An empty `action` leaves the message without a button, whatever the door.
    ScreenDoors::Door door = ScreenDoors::Door::PointsOfSale;
    if (!registerOn) {
        step = administrator
            ? QStringLiteral("activez d'abord « Activer la caisse » (Config › Options), puis ouvrez la caisse sur un "
                             "point de vente pour envoyer les commandes en cuisine.")
            : QStringLiteral("l'administrateur de la boutique doit d'abord activer « Activer la caisse » (Config › "
                             "Options), puis ouvrez la caisse sur un point de vente pour envoyer les commandes en "
                             "cuisine.");
        if (administrator) {
            action = QStringLiteral("Activer la caisse");
            door = ScreenDoors::Door::FeatureOptions;
        }
    } else if (!anyPoint) {
        step = QStringLiteral("créez d'abord un point de vente, puis ouvrez la caisse sur ce point de vente pour envoyer les "
                              "commandes en cuisine.");
        action = QStringLiteral("Points de vente");
    } else {
        step = QStringLiteral("ouvrez la caisse sur un point de vente (tableau de bord › Ouvrir la caisse) pour envoyer les "
                              "commandes en cuisine.");
    }
    SnackBar *bar = showSnackBar(context, refusal + QStringLiteral(" : ") + step, SnackBar::Kind::Warning, 10000);
    if (!bar || action.isEmpty())
        return;
    // The context may be destroyed before the action is tapped; the guarded pointer is then null
    // and the tap does nothing.
    QPointer<QWidget> from(context);
    bar->setAction(action, [from, door] {
        if (Navigator *navigator = from ? Navigator::of(from) : nullptr)
            navigator->push(ScreenDoors::build(door));
    });
}

} // namespace KitchenOrders
