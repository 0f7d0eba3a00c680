/*
 * Opens the sale tab or the receipt that a table order leads to, from a tapped notification, the
 * tables card or a direct call. A paid notification goes to openReceipt, which looks for a stored
 * sale; the rest goes to openOrderInVente, which resolves the tab and the table before pushing the
 * page. Identifiers link the records: public order 42 has the tab vtid "cp_42" and the sale vid
 * "cpvente_42". The done callback gets true once the pushed page is closed, and false when nothing
 * was pushed.
 */
#include "features/restaurant/orders/table_order_navigation.h"

#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "services/restaurant/table_order_indexes.h"
#include "services/restaurant/table_orders_notifier.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "services/notifications/notification_tap_targets.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/sync/row_values.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "vente/ventab/vente_tab.h"
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>

namespace {

QString navTrim(const std::optional<QString> &value)
{
    return value.value_or(QString()).trimmed();
}

QString navOrderId(const std::optional<Json> &order)
{
    return order ? RowValues::text(*order, "id").value_or(QString()).trimmed() : QString();
}

// Pushes `page` on the navigator of `context`; `done(true)` once it was closed.
void navPushAndWait(QWidget *context, PageRoute *route, const std::function<void(bool)> &done)
{
    // A null context means the global navigator, so callers must tell a context that was null from
    // the start from one destroyed meanwhile before they pass their guard here.
    Navigator *navigator = context ? Navigator::of(context) : NavigatorKey::global().navigator();
    if (!navigator) {
        // No navigator will take the route, so its page and the route itself are freed here.
        delete route->page();
        delete route;
        if (done)
            done(false);
        return;
    }
    // Connected before the push so that the close cannot be missed; the route is the context
    // object, so the connection ends with it.
    QObject::connect(route, &PageRoute::popped, route, [done](const QVariant &) {
        if (done)
            done(true);
    });
    navigator->push(route);
}

void navFloating(QWidget *context, const QString &text)
{
    showSnackBar(context, text, SnackBar::Kind::Info);
}

} // namespace

namespace {

// A tapped notification of a table order opens that order's tab.
const bool tableOrderTapInstalled = [] {
    // Initialising the constant runs this registration when the program loads; the value true is
    // there only to have something to initialise.
    NotificationTapTargets::setOrder(
        [](const std::optional<Json> &order, const std::optional<QString> &orderId, const std::optional<QString> &tabId,
           const std::optional<QString> &vtid, std::function<void(bool)> done) {
        Navigator *navigator = NavigatorKey::global().navigator();
        if (!navigator) {
            done(false);
            return;
        }
        // The table number and the paid state come from the order alone: a tap carrying only ids
        // goes the unpaid way, to the sale tab.
        std::optional<QString> tableNumber;
        bool paid = false;
        if (order) {
            tableNumber = TableOrdersNotifier::tableNumberFromOrderMap(*order);
            paid = TableOrdersNotifier::isCommandePublicPaid(*order);
        }
        TableOrderNavigation::openFromNotification(navigator, paid, order, orderId, tabId, tableNumber, vtid,
                                                   std::move(done));
    });
    return true;
}();

} // namespace

namespace TableOrderNavigation {

// Goes through the index to the key, then reads that one record from the box. Null stands alike
// for a blank vtid, a box that cannot be opened and an unknown vtid.
std::shared_ptr<AllVentab> findVentabByVtid(const QString &vtidGiven)
{
    const QString vtid = vtidGiven.trimmed();
    if (vtid.isEmpty())
        return nullptr;
    auto box = Boxes::getVentabs();
    if (!box.ok())
        return nullptr;
    const auto key = TableOrderIndexes::instance().firstTabWithVtid(vtid);
    return key ? box.value().get(StoreKey(*key)) : nullptr;
}

std::shared_ptr<AllTabale> findTableByTabid(const QString &tabidGiven)
{
    const QString tabid = tabidGiven.trimmed();
    if (tabid.isEmpty())
        return nullptr;
    auto box = Boxes::getTabales();
    if (!box.ok())
        return nullptr;
    const auto key = TableOrderIndexes::instance().firstTableByTabid(tabid);
    return key ? box.value().get(StoreKey(*key)) : nullptr;
}

// Reads the stored tab again by vtid, then by its own key. A tab without a vtid is returned as it
// is; null is possible when neither way finds it, and the caller must handle that.
static std::shared_ptr<AllVentab> refreshVentabFromBox(const std::shared_ptr<AllVentab> &tab)
{
    if (navTrim(tab->vtid).isEmpty())
        return tab;
    if (auto found = findVentabByVtid(navTrim(tab->vtid)))
        return found;
    if (!tab->key())
        return nullptr;
    auto box = Boxes::getVentabs();
    if (!box.ok())
        return tab;
    return box.value().get(*tab->key());
}

// Finds the tab and the table from whichever identifiers are known. The order of the steps
// matters, since later ones fill in or replace what earlier ones found.
OrderTarget resolveOrderTarget(const std::optional<QString> &orderIdGiven, const std::optional<QString> &tabidGiven,
                               const std::optional<QString> &tableNumber, const std::optional<QString> &vtidGiven)
{
    TableOrdersNotifier &notifier = TableOrdersNotifier::instance();
    const QString orderId = navTrim(orderIdGiven);
    QString tabKey = navTrim(vtidGiven);
    if (tabKey.isEmpty() && !orderId.isEmpty())
        tabKey = QStringLiteral("cp_") + orderId;
    OrderTarget target;
    // The tab derived from the order id is tried first; the given vtid serves only when that one
    // is not found.
    if (!orderId.isEmpty())
        target.tab = findVentabByVtid(QStringLiteral("cp_") + orderId);
    if (!target.tab && !tabKey.isEmpty())
        target.tab = findVentabByVtid(tabKey);
    if (!navTrim(tabidGiven).isEmpty())
        target.table = findTableByTabid(navTrim(tabidGiven));
    if (!target.table && !navTrim(tableNumber).isEmpty())
        target.table = TableOrdersNotifier::findTableByDisplayNumber(navTrim(tableNumber));
    if (!target.table && target.tab) {
        const QString tabid = navTrim(target.tab->tabid);
        // A tabid of "0" or one beginning with "flottant" is not looked up as a table, so such a
        // tab gets none at this step.
        if (!tabid.isEmpty() && tabid != QStringLiteral("0") && !tabid.startsWith(QStringLiteral("flottant")))
            target.table = findTableByTabid(tabid);
    }
    const std::optional<QString> orderArg = orderId.isEmpty() ? std::nullopt : std::optional<QString>(orderId);
    const std::optional<QString> serverVtid = vtidGiven ? std::optional<QString>(vtidGiven->trimmed()) : std::nullopt;
    if (target.table) {
        // The table's canonical open tab replaces even a tab found by id. The search by order runs
        // only when there is none and the tab in hand is missing or empty.
        if (auto canonical = TableOrdersNotifier::findCanonicalOpenVentabForTable(*target.table))
            target.tab = canonical;
        else if (!target.tab || !TableOrdersNotifier::hasItems(target.tab->selecteds)) {
            if (auto found = TableOrdersNotifier::findVentabForPublicOrder(*target.table, orderArg, serverVtid))
                target.tab = found;
        }
    }
    // Reached when no tab was found, even if a table was: the display number then decides the
    // table again and replaces the earlier one.
    if (!target.tab && !navTrim(tableNumber).isEmpty()) {
        target.table = TableOrdersNotifier::findTableByDisplayNumber(navTrim(tableNumber));
        if (target.table)
            target.tab = TableOrdersNotifier::findVentabForPublicOrder(*target.table, orderArg, serverVtid);
    }
    if (target.tab && target.table) {
        const QString tabid = navTrim(target.tab->tabid);
        // When both are known but disagree, the tab's own tabid wins, provided a table with that
        // tabid is found.
        if (!tabid.isEmpty() && tabid != navTrim(target.table->tabid)) {
            if (auto other = findTableByTabid(tabid))
                target.table = other;
        }
    }
    // Callers can rely on a returned tab having items. The table is kept even when the tab is
    // dropped, and openOrderInVente logs whether there was one.
    if (target.tab && !TableOrdersNotifier::hasItems(target.tab->selecteds))
        target.tab.reset();
    Q_UNUSED(notifier);
    return target;
}

// Ranks a tab for findBestOccupiedVentab; -1 excludes one that already has a vid or holds no
// items. An unseen "cp_" tab with two lines, 1500 x 2 and 500 x 1, gets 10000 + 5000 + 20 + 30 + 5
// = 15055.
int ventabOpenScore(const AllVentab &tab, const TableOrdersNotifier &notifier)
{
    if (!navTrim(tab.vid).isEmpty() || !TableOrdersNotifier::hasItems(tab.selecteds))
        return -1;
    int score = 0;
    const QString vtid = navTrim(tab.vtid);
    if (notifier.isUnseenVtid(vtid))
        score += 10000;
    if (vtid.startsWith(QStringLiteral("cp_")))
        score += 5000;
    const std::optional<Json> decoded = JsonText::parse(tab.selecteds.value_or(QString()));
    if (!decoded || !decoded->is_array())
        return score;
    score += 10 * int(decoded->size());
    for (const Json &line : *decoded) {
        if (!line.is_object())
            continue;
        const qint64 price = Money::readWhole(RowValues::text(line, "prix").value_or(QString())).value_or(0);
        const double qt = Money::readQuantity(RowValues::text(line, "qt").value_or(QString())).value_or(1);
        // Each line's amount is cut to whole hundreds separately: 1990 adds 19 points. The weights
        // are not strict ranks, since a line of 1000000 adds as much as being unseen.
        score += int(Money::round(double(price) * qt) / 100);
    }
    return score;
}

std::shared_ptr<AllVentab> findBestOccupiedVentab(const std::optional<QString> &pointDeVenteId)
{
    auto box = Boxes::getVentabs();
    if (!box.ok())
        return nullptr;
    const TableOrdersNotifier &notifier = TableOrdersNotifier::instance();
    std::shared_ptr<AllVentab> best;
    // Starting at -1 with a strict comparison leaves out the tabs scored -1 and keeps the first of
    // equal scores in the box's order.
    int bestScore = -1;
    for (const auto &tab : box.value().values()) {
        if (!tab || !PointDeVenteScope::matchesPointDeVente(tab->pointDeVenteId, pointDeVenteId))
            continue;
        const int score = ventabOpenScore(*tab, notifier);
        if (score > bestScore) {
            bestScore = score;
            best = tab;
        }
    }
    return best;
}

void openOrderInVente(QWidget *context, const std::optional<QString> &orderIdGiven, const std::optional<QString> &vtid,
                      const std::optional<Json> &orderData, const std::optional<QString> &tabid,
                      const std::optional<QString> &tableNumber, std::function<void(bool opened)> done)
{
    QPointer<QWidget> guard(context);
    TableOrdersNotifier &notifier = TableOrdersNotifier::instance();
    QString orderId = orderIdGiven ? orderIdGiven->trimmed() : navOrderId(orderData);
    QString tabKey = navTrim(vtid);
    if (tabKey.isEmpty() && !orderId.isEmpty())
        tabKey = QStringLiteral("cp_") + orderId;
    try {
        // Comes before the target is resolved, because that step is not given the order and must
        // find its tab by ids. A tab that already has items is left alone.
        if (orderData) {
            const auto found = tabKey.isEmpty() ? nullptr : findVentabByVtid(tabKey);
            if (!found || !TableOrdersNotifier::hasItems(found->selecteds))
                notifier.handleCommandePublic(*orderData);
        }
        const OrderTarget target = resolveOrderTarget(orderId.isEmpty() ? orderIdGiven : std::optional<QString>(orderId), tabid,
                                                      tableNumber, tabKey.isEmpty() ? vtid : std::optional<QString>(tabKey));
        if (target.tab) {
            std::shared_ptr<AllVentab> tab = refreshVentabFromBox(target.tab);
            if (!tab)
                tab = target.tab;
            // The resolved tab may be the table's canonical one with another vtid, so the order's
            // own "cp_" vtid is marked as well.
            notifier.markVtidSeen(tab->vtid.value_or(QString()));
            if (!orderId.isEmpty())
                notifier.markVtidSeen(QStringLiteral("cp_") + orderId);
            // A context destroyed meanwhile differs from one that was null from the start: without
            // this check the null guard would open the page on the global navigator after its
            // screen has gone.
            if (context && !guard) {
                if (done)
                    done(false);
                return;
            }
            auto *page = new VenteTab(*tab);
            page->setObjectName(QStringLiteral("ventab_") + navTrim(tab->vtid));
            navPushAndWait(guard, new PageRoute(page), done);
            return;
        }
        Log::write(QStringLiteral("⚠️ openOrderInVente: table=%1 ventab=false orderId=%2 vtid=%3 tableNumber=%4 tabid=%5")
                       .arg(target.table ? QStringLiteral("true") : QStringLiteral("false"), orderId, tabKey,
                            tableNumber.value_or(QString()), tabid.value_or(QString())));
        if (!context || guard)
            navFloating(guard, !orderId.isEmpty() || !tabKey.isEmpty()
                                   ? QStringLiteral("Panier introuvable pour cette commande. Attendez la sync ou rouvrez depuis Tables.")
                                   : QStringLiteral("Commande introuvable — données de notification incomplètes."));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ openOrderInVente: ") + QString::fromUtf8(e.what()));
    }
    if (done)
        done(false);
}

void openReceipt(QWidget *context, const std::optional<Json> &orderData, const std::optional<QString> &orderIdGiven,
                 const std::optional<QString> &saleVidGiven, std::function<void(bool opened)> done)
{
    QPointer<QWidget> guard(context);
    TableOrdersNotifier &notifier = TableOrdersNotifier::instance();
    try {
        // The vid comes from the first source that has one: the argument, the order itself, then
        // the order's id, where 42 gives "cpvente_42".
        QString saleVid = navTrim(saleVidGiven);
        if (saleVid.isEmpty() && orderData) {
            saleVid = TableOrdersNotifier::saleVidFromOrder(*orderData);
            if (saleVid.isEmpty() && !navOrderId(orderData).isEmpty())
                saleVid = QStringLiteral("cpvente_") + navOrderId(orderData);
        }
        // Done before the sales are read below, so that a sale written from the paid order can be
        // among them; a vid returned here replaces the one found so far.
        if (orderData && TableOrdersNotifier::isCommandePublicPaid(*orderData)) {
            const QString written = notifier.syncCommandePublicToVente(*orderData);
            if (!written.isEmpty())
                saleVid = written;
        }
        if (saleVid.isEmpty()) {
            if (!context || guard)
                showSnackBar(guard, QStringLiteral("Reçu introuvable — synchronisez puis réessayez."), SnackBar::Kind::Info);
            if (done)
                done(false);
            return;
        }
        auto sales = Boxes::getVentes();
        if (!sales.ok())
            throw std::runtime_error(sales.errorString().toStdString());
        const auto all = sales.value().values();
        auto find = [&all](const QString &vid) -> std::shared_ptr<AllVente> {
            for (const auto &sale : all) {
                if (sale && navTrim(sale->vid) == vid)
                    return sale;
            }
            return nullptr;
        };
        std::shared_ptr<AllVente> sale = find(saleVid);
        const QString orderId = orderIdGiven ? orderIdGiven->trimmed() : navOrderId(orderData);
        // The vid found so far may match no stored sale; the one derived from the order id is then
        // tried, and saleVid follows it for the marking below.
        if (!sale && !orderId.isEmpty()) {
            if (auto other = find(QStringLiteral("cpvente_") + orderId)) {
                sale = other;
                saleVid = QStringLiteral("cpvente_") + orderId;
            }
        }
        // Marked before the sale is checked, so the order is marked as seen even when only the
        // message below is shown.
        if (!orderId.isEmpty())
            notifier.markVtidSeen(QStringLiteral("cp_") + orderId);
        notifier.markVtidSeen(saleVid);
        if (context && !guard) {
            if (done)
                done(false);
            return;
        }
        if (sale) {
            auto *page = new Achat(AchatSale::fromVente(sale), QString());
            navPushAndWait(guard, new CustomPageRoute(page, AxisDirection::Up), done);
            return;
        }
        navFloating(guard, QStringLiteral("Reçu introuvable. Lancez une synchronisation."));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ openReceipt: ") + QString::fromUtf8(e.what()));
    }
    if (done)
        done(false);
}

void openFromNotification(QWidget *context, bool paid, const std::optional<Json> &order,
                          const std::optional<QString> &orderId, const std::optional<QString> &tabId,
                          const std::optional<QString> &tableNumber, const std::optional<QString> &vtid,
                          std::function<void(bool opened)> done)
{
    if (paid) {
        const std::optional<QString> saleVid =
            order ? std::optional<QString>(TableOrdersNotifier::saleVidFromOrder(*order)) : std::nullopt;
        openReceipt(context, order, orderId, saleVid, std::move(done));
        return;
    }
    // The order itself is handed over inside openOrderInVente when its tab
    // is missing or empty: once is enough.
    openOrderInVente(context, orderId, vtid, order, tabId, tableNumber, std::move(done));
}

void openFromTablesCard(QWidget *context, const std::optional<QString> &pointDeVenteId, std::function<void(bool opened)> done)
{
    QPointer<QWidget> guard(context);
    const std::optional<QString> unseen = TableOrdersNotifier::instance().firstUnseenPublicOrderVtid();
    // Runs either at once or after the first attempt has failed, so it holds its own copies and
    // checks again that the screen still exists.
    auto fallback = [guard, context, pointDeVenteId, done]() {
        if (context && !guard) {
            if (done)
                done(false);
            return;
        }
        const std::shared_ptr<AllVentab> best = findBestOccupiedVentab(pointDeVenteId);
        if (!best) {
            if (done)
                done(false);
            return;
        }
        const QString vtid = navTrim(best->vtid);
        // The "cp_" prefix is taken off to get the order id: "cp_42" gives "42". Other tabs are
        // passed by vtid and tabid alone.
        const std::optional<QString> orderId =
            vtid.startsWith(QStringLiteral("cp_")) ? std::optional<QString>(vtid.mid(3)) : std::nullopt;
        openOrderInVente(guard, orderId, vtid, std::nullopt, best->tabid, std::nullopt, done);
    };
    // The point de vente does not filter the unseen order; it applies only to the fallback.
    if (unseen && unseen->startsWith(QStringLiteral("cp_"))) {
        // Nothing is open while the screen pushed here stays, so the
        // fallback applies only when nothing was pushed.
        bool answered = false;
        openOrderInVente(context, unseen->mid(3), *unseen, std::nullopt, std::nullopt, std::nullopt,
                         [done, fallback, answered](bool opened) mutable {
                             if (answered)
                                 return;
                             answered = true;
                             if (opened) {
                                 if (done)
                                     done(true);
                                 return;
                             }
                             fallback();
                         });
        return;
    }
    fallback();
}

} // namespace TableOrderNavigation
