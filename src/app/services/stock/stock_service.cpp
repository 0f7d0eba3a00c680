/*
 * Answers what stock a product has, and writes the records that change or describe it: entries,
 * movements, alert settings and the quantities held by locations. Figures come from StockFigures,
 * which derives them from entries, sales, returns, counts and products; a movement is a log line
 * and does not alter the figure. Entries pass through updateStock() first, which checks them and
 * logs the movements, and are stored and queued afterwards. Changes meant for other devices go to
 * a local queue before any request is sent, so a network failure does not undo them.
 */
#include "services/stock/stock_service.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/location_stock.h"
#include "services/stock/location_ledger.h"
#include "services/stock/location_stock_rows.h"
#include "services/stock/stock_alert_service.h"
#include "services/stock/stock_figures.h"
#include "services/stock/stock_reading.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// An absent text reads as empty, so comparisons made through this helper treat a missing id and an
// empty one alike.
QString stockText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

// Keeps absent apart from empty: no value gives a default Json, while an empty string gives a JSON
// text.
Json jsonText(const std::optional<QString> &value)
{
    return value ? Json(JsonText::toStd(*value)) : Json();
}

// The signed-in user's token, or "system" for changes made without one.
QString author()
{
    const QString token = CurrentSession::token().value_or(QString());
    return token.isEmpty() ? QStringLiteral("system") : token;
}

// The box is asked for only when it is already open. A closed box and a failed access both give no
// value, which readers take as "no alert" and setStockAlert() reports as a failure.
std::optional<TypedBox<StockAlert>> alertsBox()
{
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(StockAlert::boxName)))
        return std::nullopt;
    auto box = Boxes::getStockAlerts();
    if (!box.ok())
        return std::nullopt;
    return box.value();
}

} // namespace

StockService &StockService::instance()
{
    // Allocated once at first use and never deleted, so its destructor does not run while other
    // static objects are being torn down at exit.
    static StockService *service = new StockService;
    return *service;
}

// The callback gets a trimmed product id and passes it on as stockChanged; a listener that holds
// an id with spaces around it has to trim it before comparing.
StockService::StockService(QObject *parent)
    : QObject(parent)
    , m_figures(std::make_unique<StockFigures>([this](const QString &pid) { emit stockChanged(pid); }))
{
}

// Defined here because deleting the StockFigures held by the unique_ptr needs its complete type,
// which this file includes.
StockService::~StockService() = default;

void StockService::invalidateAll()
{
    // The derived figures and the location ledger are dropped together, so that one does not go on
    // answering from records the other has already forgotten.
    m_figures->invalidateAll();
    LocationLedger::instance().forgetAll();
}

// ---- Current stock ---------------------------------------------------------

double StockService::getCurrentStock(const QString &productId)
{
    // The id is matched exactly, spaces included. The first request derives the figure and later
    // ones reuse it until a change makes StockFigures forget it.
    return m_figures->figure(productId).value();
}

// The starting quantity and the kind come from the records passed in, not from the box, and the
// figures are not kept. Results are keyed by trimmed pid: records with " 12" and "12" share the
// key "12" and the later one overwrites the earlier. Null records and blank pids are left out.
QHash<QString, double> StockService::computeCurrentStocksForProducts(const QList<std::shared_ptr<AllProduct>> &products)
{
    QHash<QString, double> out;
    for (const auto &product : products) {
        if (!product)
            continue;
        const QString pid = stockText(product->pid).trimmed();
        if (pid.isEmpty())
            continue;
        // A quantity that is absent or cannot be read counts as 0, so the product still gets a
        // figure from its entries and sales.
        const double initial = StockReading::quantity(stockText(product->quant)).value_or(0.0);
        out.insert(pid, m_figures->figureFor(pid, initial, isServiceProduct(product.get())).value());
    }
    return out;
}

std::shared_ptr<AllProduct> StockService::getProduct(const QString &productId)
{
    auto box = Boxes::getProducts();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la récupération du produit %1: %2").arg(productId, box.errorString()));
        return nullptr;
    }
    // StockFigures gives the key of the first product with exactly this pid. The record is then
    // read from the box and its pid compared again, so a key that now leads to another product
    // returns null instead of the wrong record.
    if (const std::optional<StoreKey> key = m_figures->productKey(productId)) {
        auto product = box.value().get(*key);
        if (product && product->pid == productId)
            return product;
    }
    return nullptr;
}

// A null product is not a service, and the kind must be exactly "Service", with that capital.
bool StockService::isServiceProduct(const AllProduct *product)
{
    return product && product->tpd.value_or(QString()) == QLatin1String("Service");
}

// ---- Movements and validation ----------------------------------------------

StockOutcome StockService::validateStockOperation(const QString &productId, double quantity)
{
    // Refuses an unknown product first, then judges the stock that would result. Nothing is
    // written here, so a caller can stop on a refusal without undoing anything.
    const auto product = getProduct(productId);
    if (!product)
        return StockOutcome::validation(QStringLiteral("Produit non trouvé: ") + productId);
    const double stock = getCurrentStock(productId);
    // Taking from a service passes whatever its figure, since it has no units to run out of. For
    // other products a result of exactly 0 passes: stock 3 and quantity -3 is accepted, while -5
    // gives -2 and goes on to the alert settings.
    if ((isServiceProduct(product.get()) && quantity < 0) || stock + quantity >= 0)
        return {};
    if (const auto box = alertsBox()) {
        for (const auto &alert : box->values()) {
            if (!alert || alert->productId != productId)
                continue;
            // Only this flag refuses the operation; alertEnabled is not consulted. With stock 3
            // and quantity -5 the message reads 3 available and 5 requested, the sign being
            // dropped.
            if (alert->blockSalesWhenLow)
                return StockOutcome::insufficient(QStringLiteral("Stock insuffisant: %1 (demandé: %2)")
                                                      .arg(StockReading::shortNumber(stock),
                                                           StockReading::shortNumber(std::abs(quantity))));
            // The first setting found for the product decides, and later duplicates are not looked
            // at.
            break;
        }
    }
    // Without a blocking setting a negative stock is allowed and only logged, so callers must not
    // assume that a valid operation leaves the stock at zero or above.
    Log::write(QStringLiteral("⚠️ ATTENTION: Stock négatif autorisé pour %1: %2 → %3")
                   .arg(productId)
                   .arg(stock)
                   .arg(stock + quantity));
    return {};
}

// Stores one movement and arranges for its change to be sent. With a batch, the record is
// registered for roll-back and its change held until the caller queues it; without one, the change
// is queued at once. The stock values are written as given, so keeping successive movements
// consistent is up to updateStock().
StockOutcome StockService::writeMovement(const QString &productId, StockMovementType type, const QString &reason,
                                         double quantity, double stockBefore, double stockAfter,
                                         const std::optional<QString> &fromLocationId,
                                         const std::optional<QString> &toLocationId, const QString &auteur,
                                         const StockUpdateOptions &options)
{
    auto movement = std::make_shared<StockMovement>();
    movement->movementId = BusinessId::nextText();
    movement->productId = productId;
    movement->setType(type);
    movement->quantity = quantity;
    movement->stockBefore = stockBefore;
    movement->stockAfter = stockAfter;
    movement->date = StockReading::recordDate(Clock::now());
    movement->auteur = auteur;
    movement->reason = reason;
    movement->referenceId = options.referenceId;
    movement->unitPrice = options.unitPrice;
    // The value carries no sign: -3 units at 2.5 give 7.5. Without a unit price the total is not
    // set.
    if (options.unitPrice)
        movement->totalValue = *options.unitPrice * std::abs(quantity);
    movement->notes = options.notes;
    movement->fromLocationId = fromLocationId;
    movement->toLocationId = toLocationId;

    // A closed movement box is not an error: the method logs it and still reports success, so the
    // stock change itself can go on without its log line.
    if (RecordStore::instance().isBoxOpen(QString::fromLatin1(StockMovement::boxName))) {
        auto box = Boxes::getStockMovements();
        if (!box.ok()) {
            Log::write(QStringLiteral("⚠️ Erreur lors de l'accès à la box stock_movements: ") + box.errorString());
            return StockOutcome::failure(box.errorString());
        }
        const auto added = box.value().add(movement);
        if (!added.ok())
            return StockOutcome::failure(added.errorString());
        // Registered before the change is handled, so a later failure in the caller can still take
        // this record out.
        if (options.batch)
            options.batch->added(box.value(), StoreKey(added.value()));
        // A skipped movement stays in the local box only; it is still registered with the batch
        // and leaves with it on a roll-back.
        if (!options.skipSync) {
            const RecordChange change = LocationStockRows::movementChange(*movement);
            if (options.batch)
                options.batch->hold(change);
            else if (!OfflineWrite::queue(change)) {
                // A movement the other devices would never hear of is not kept.
                if (const StoreStatus removed = box.value().remove(StoreKey(added.value())); !removed.ok())
                    Log::write(QStringLiteral("❌ Mouvement de stock non retiré: ") + removed.errorString());
                return StockOutcome::failure(QStringLiteral("Mouvement de stock non mis en attente"));
            }
        }
    } else {
        Log::write(QStringLiteral("⚠️ Box stock_movements non ouverte - mouvement non enregistré"));
    }

    return {};
}

// Works in two modes. Without options.stockBefore the change is still to come: it is validated,
// and the stock after is computed. With stockBefore the change is already in the figures:
// validation is skipped, and the current figure is the stock after. The method writes movements
// only; the record that really changes the stock is the caller's to store.
StockOutcome StockService::updateStock(const QString &productId, const QString &reason, StockMovementType type,
                                       double quantity, const StockUpdateOptions &options)
{
    auto fail = [](const StockOutcome &outcome) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour du stock: ") + outcome.errorString());
        return outcome;
    };
    // Infinity and NaN are refused here in both modes, since the applied mode skips validation and
    // either value would spread into the stock written on the movements.
    if (!std::isfinite(quantity))
        return fail(StockOutcome::validation(QStringLiteral("Quantité invalide")));
    const bool applied = options.stockBefore.has_value();
    if (!applied) {
        const StockOutcome valid = validateStockOperation(productId, quantity);
        if (!valid)
            return fail(valid);
    }
    // Looked up again because the applied mode has not gone through validation, and because the
    // final log line needs the product's name.
    const auto product = getProduct(productId);
    if (!product)
        return fail(StockOutcome::validation(QStringLiteral("Produit non trouvé: ") + productId));
    const double stockBefore = applied ? *options.stockBefore : getCurrentStock(productId);
    // Example for -3 units: not yet applied, a figure of 10 gives 10 before and 7 after. Already
    // applied, stockBefore is 10 and the figure itself reads 7. Adding the quantity in that second
    // case would count it twice.
    const double stockAfter = applied ? getCurrentStock(productId) : stockBefore + quantity;
    const QString auteur = author();

    // One movement per place the units leave from or go to.
    struct Part {
        double quantity = 0;
        std::optional<QString> from;
        std::optional<QString> to;
    };
    QList<Part> parts;
    // Without shares there is one movement, with the locations the options name, if any.
    if (options.shares.isEmpty()) {
        parts.append({quantity, options.fromLocationId, options.toLocationId});
    } else {
        // The shares hold positive amounts, so the split works on the absolute quantity and the
        // sign is put back on each part. A quantity of 0 takes the positive sign.
        const double sign = quantity < 0 ? -1 : 1;
        double left = std::abs(quantity);
        for (const StockPlacement::Share &share : options.shares) {
            // A share never takes more than what remains, so shares that add up to more than the
            // quantity do not inflate the movements.
            const double part = std::min(left, share.quantity);
            if (!(part > StockPlacement::epsilon))
                continue;
            left -= part;
            // An empty id stands for units left to place, written as a movement without a
            // location.
            const std::optional<QString> at =
                share.locationId.isEmpty() ? std::nullopt : std::optional<QString>(share.locationId);
            // Units taken out name the place they leave in "from"; units brought in name the place
            // they reach in "to".
            parts.append({sign * part, sign < 0 ? at : std::nullopt, sign < 0 ? std::nullopt : at});
        }
        // What the shares do not cover gets a movement without a location, so the parts still add
        // up: -5 with shares A 2 and B 2 gives -2, -2 and -1. The empty check keeps one movement
        // even when no share was usable.
        if (left > StockPlacement::epsilon || parts.isEmpty())
            parts.append({sign * left, std::nullopt, std::nullopt});
    }

    double running = stockBefore;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part &part = parts.at(i);
        const double partBefore = running;
        // Each part starts where the previous one ended, and the last is set to stockAfter instead
        // of being summed. From 10 to 5 in parts -2, -2, -1 the values run 10, 8, 6, 5, and
        // neither rounding nor a figure that differs from the sum leaves the chain short of the
        // reported stock.
        running = i + 1 == parts.size() ? stockAfter : running + part.quantity;
        if (const StockOutcome written = writeMovement(productId, type, reason, part.quantity, partBefore, running,
                                                       part.from, part.to, auteur, options);
            !written)
            return fail(written);
    }

    Log::write(QStringLiteral("✅ Stock mis à jour: %1 - %2 → %3 (%4)")
                   .arg(stockText(product->nom))
                   .arg(stockBefore)
                   .arg(stockAfter)
                   .arg(StockMovementTypeExtension::value(type)));
    if (const auto alert = checkStockAlerts(productId)) {
        // The callback holds its own copy of the id, because it runs on a later turn of the event
        // loop, when the caller's string may be gone.
        Log::write(QStringLiteral("⚠️ Alerte stock: ") + alert->message);
        // Once the whole action is written (a sale's lines come after its
        // movements), and only if it was kept.
        QTimer::singleShot(0, &StockAlertService::instance(),
                           [productId] { StockAlertService::instance().notifyLowStock(productId); });
    }
    return {};
}

// Goes through the whole movement box and matches the id exactly. An empty list can mean no
// movement, a closed box or a failed access; only the last of these is logged.
QList<std::shared_ptr<StockMovement>> StockService::getMovementHistory(const QString &productId)
{
    QList<std::shared_ptr<StockMovement>> out;
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(StockMovement::boxName)))
        return out;
    auto box = Boxes::getStockMovements();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la récupération de l'historique: ") + box.errorString());
        return out;
    }
    for (const auto &movement : box.value().values()) {
        if (movement && movement->productId == productId)
            out.append(movement);
    }
    sortNewestFirst(out);
    return out;
}

void StockService::sortNewestFirst(QList<std::shared_ptr<StockMovement>> &movements)
{
    // Read each date once; an unreadable one sorts after every readable one.
    struct Keyed {
        qint64 at;
        QString date;
        std::shared_ptr<StockMovement> movement;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(movements.size()));
    for (auto &m : movements) {
        // The date is taken before the pointer is moved into the sort entry, since the list's own
        // pointer is null afterwards. A null movement is given an empty date instead of being
        // dereferenced.
        const QString date = m ? stockText(m->date) : QString();
        keyed.push_back({StockReading::instant(date).value_or(std::numeric_limits<qint64>::min()), date, std::move(m)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.at != b.at)
            return a.at > b.at;
        // At the same instant the greater date text comes first, which also orders the unreadable
        // dates among themselves. Entries equal in both keep their given order, thanks to the
        // stable sort.
        return a.date > b.date;
    });
    for (qsizetype i = 0; i < movements.size(); ++i)
        movements[i] = std::move(keyed[size_t(i)].movement);
}

// ---- Alerts ------------------------------------------------------------------

StockOutcome StockService::setStockAlert(const QString &productId, qint64 minStock, qint64 maxStock, bool alertEnabled,
                                 bool blockSalesWhenLow)
{
    // Finds the product's setting or makes one, stores it, then queues the change for the other
    // devices. If the queue refuses, the stored change is undone and a failure returned, so
    // success means both stored and queued.
    auto box = alertsBox();
    if (!box) {
        Log::write(QStringLiteral("⚠️ [StockService] Box stock_alerts non ouverte - alerte non configurée pour ")
                   + productId);
        return StockOutcome::failure(QStringLiteral("les alertes de stock ne sont pas disponibles"));
    }
    const QString id = productId.trimmed();
    std::shared_ptr<StockAlert> existing;
    for (const auto &alert : box->values()) {
        // Both sides are trimmed, so a setting saved with spaces around its id is updated, not
        // doubled. The first match is the one edited, and its id is rewritten trimmed.
        if (alert && stockText(alert->productId).trimmed() == id) {
            existing = alert;
            break;
        }
    }
    const QString auteur = author();
    // What the setting held, put back when its change cannot be queued.
    const std::optional<StockAlert> before = existing ? std::optional<StockAlert>(*existing) : std::nullopt;
    // Set only when a record is added. The undo step below relies on this: either "before" holds
    // the old values or this key is set, so one of the two is there to use.
    std::optional<quint32> addedKey;
    std::shared_ptr<StockAlert> alert = existing ? existing : std::make_shared<StockAlert>();
    alert->productId = id;
    alert->minStock = minStock;
    alert->maxStock = maxStock;
    alert->alertEnabled = alertEnabled;
    alert->blockSalesWhenLow = blockSalesWhenLow;
    if (existing) {
        // The object is edited in place before it is saved. On a failed save its old values are
        // copied back, so that code sharing the pointer does not see limits that were not stored.
        if (const StoreStatus saved = alert->save(); !saved.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la configuration de l'alerte: ") + saved.errorString());
            *alert = *before;
            return StockOutcome::failure(saved.errorString());
        }
        Log::write(QStringLiteral("✅ [StockService] Alerte mise à jour pour \"%1\"").arg(id));
    } else {
        const auto added = box->add(alert);
        if (!added.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la configuration de l'alerte: ") + added.errorString());
            return StockOutcome::failure(added.errorString());
        }
        addedKey = added.value();
        Log::write(QStringLiteral("✅ [StockService] Nouvelle alerte créée pour \"%1\"").arg(id));
    }

    Json row = Json::object();
    row["productId"] = JsonText::toStd(id);
    row["minStock"] = minStock;
    row["maxStock"] = maxStock;
    row["alertEnabled"] = alertEnabled;
    row["blockSalesWhenLow"] = blockSalesWhenLow;
    // This method does not edit the last alert date or the count; they are sent as they stand so
    // that the row describes the whole setting.
    row["lastAlertDate"] = jsonText(alert->lastAlertDate);
    row["alertCount"] = alert->alertCount;
    RecordChange change;
    change.ensureUpid();
    change.table = QStringLiteral("stock_alert");
    change.action = existing ? QStringLiteral("update") : QStringLiteral("create");
    change.keyp = id;
    change.auteur = auteur;
    change.data = Json::array({row});
    if (!OfflineWrite::queue(change)) {
        Log::write(QStringLiteral("❌ Erreur lors de la configuration de l'alerte: mise en attente impossible"));
        // A setting the other devices would never hear of is not kept.
        if (before)
            *alert = *before;
        // An updated setting is saved again with its old values, a new one is removed by its key.
        // If this fails too it is logged, and the caller still gets the queue failure.
        const StoreStatus back = before ? alert->save() : box->remove(StoreKey(*addedKey));
        if (!back.ok())
            Log::write(QStringLiteral("❌ Alerte non remise en l'état: ") + back.errorString());
        return StockOutcome::failure(QStringLiteral("la modification n'a pas pu être mise en attente d'envoi"));
    }
    Log::write(QStringLiteral("✅ Alerte configurée pour %1: min=%2, max=%3").arg(productId).arg(minStock).arg(maxStock));
    return {};
}

// Returns the first setting whose trimmed id matches, enabled or not. Null stands for both a
// closed box and no match; the log tells them apart.
std::shared_ptr<StockAlert> StockService::getStockAlert(const QString &productId)
{
    auto box = alertsBox();
    if (!box) {
        Log::write(QStringLiteral("⚠️ [StockService] Box stock_alerts non ouverte pour getStockAlert"));
        return nullptr;
    }
    const QString id = productId.trimmed();
    const auto alerts = box->values();
    for (const auto &alert : alerts) {
        if (alert && stockText(alert->productId).trimmed() == id) {
            Log::write(QStringLiteral("✅ [StockService] Alerte trouvée pour %1: minStock=%2, maxStock=%3")
                           .arg(id)
                           .arg(alert->minStock.value_or(0))
                           .arg(alert->maxStock.value_or(0)));
            return alert;
        }
    }
    Log::write(QStringLiteral("⚠️ [StockService] Aucune alerte trouvée pour %1 (total alertes: %2)")
                   .arg(id)
                   .arg(alerts.size()));
    return nullptr;
}

namespace {

std::optional<StockAlertStatus> evaluate(const StockAlert &alert, double stock)
{
    // Both limits are exclusive and a missing one counts as 0. With minimum 5 and maximum 20,
    // stocks of 5 and 20 raise nothing, 4.5 is low and 20.5 is high. The low test runs first, so
    // it wins if the limits cross.
    const qint64 minimum = alert.minStock.value_or(0);
    const qint64 maximum = alert.maxStock.value_or(0);
    if (stock < double(minimum))
        return StockAlertStatus{AlertType::LOW_STOCK, QStringLiteral("Stock faible: %1 (minimum: %2)")
                                                          .arg(StockReading::shortNumber(stock))
                                                          .arg(minimum)};
    if (stock > double(maximum))
        return StockAlertStatus{AlertType::HIGH_STOCK, QStringLiteral("Stock élevé: %1 (maximum: %2)")
                                                           .arg(StockReading::shortNumber(stock))
                                                           .arg(maximum)};
    return std::nullopt;
}

} // namespace

std::optional<StockAlertStatus> StockService::checkStockAlerts(const QString &productId)
{
    auto box = alertsBox();
    if (!box)
        return std::nullopt;
    // Disabled settings are passed over, and the first enabled one gives the answer even when that
    // answer is no alert; later settings are not tried. The stock is derived only once such a
    // setting is found.
    for (const auto &alert : box->values()) {
        if (alert && alert->productId == productId && alert->alertEnabled)
            return evaluate(*alert, getCurrentStock(productId));
    }
    return std::nullopt;
}

QList<StockAlertStatus> StockService::getAllActiveAlerts()
{
    QList<StockAlertStatus> out;
    auto box = alertsBox();
    if (!box)
        return out;
    const auto alerts = box->values();
    // Each product is judged by its first enabled setting, as checkStockAlerts does.
    QHash<QString, std::shared_ptr<StockAlert>> firstEnabled;
    for (const auto &alert : alerts) {
        // Filled in box order and not overwritten, so it holds the same setting checkStockAlerts()
        // would pick.
        if (alert && alert->alertEnabled && !firstEnabled.contains(stockText(alert->productId)))
            firstEnabled.insert(stockText(alert->productId), alert);
    }
    for (const auto &alert : alerts) {
        if (!alert || !alert->alertEnabled)
            continue;
        const QString id = stockText(alert->productId);
        // The lookup finds an entry because the loop above stored one for each enabled setting's
        // id. Two enabled settings of one product are both judged by the first: with minimums 5
        // then 10 and a stock of 7, neither is listed.
        if (const auto status = evaluate(*firstEnabled.value(id), getCurrentStock(id)))
            out.append(*status);
    }
    return out;
}

// ---- Locations -------------------------------------------------------------------

QString StockService::defaultLocationId(const QString &shopId)
{
    // The same on every device of the shop, so that two devices that each
    // make it make one location.
    return shopId.isEmpty() ? BusinessId::nextText() : QStringLiteral("defaut-") + shopId;
}

// Returns the first location's id when one exists, without moving any stock. Otherwise it makes
// the default location and places there what no location holds yet. With share false the changes
// are built but not queued. A failure to queue is logged and the id still returned, because the
// location is already stored.
std::optional<QString> StockService::createDefaultLocationAndDispatchStock(bool share)
{
    auto box = Boxes::getLocations();
    if (!box.ok()) {
        Log::write(QStringLiteral("⚠️ Erreur lors de l'accès à la box locations: ") + box.errorString());
        Log::write(QStringLiteral("❌ Erreur lors de la création de l'emplacement par défaut: ") + box.errorString());
        return std::nullopt;
    }
    const Preferences &prefs = Preferences::instance();
    const std::optional<QString> shopName = CurrentSession::shopName(prefs);
    const std::optional<QString> address = CurrentSession::shopAddress(prefs);
    const auto locations = box.value().values();
    if (!locations.isEmpty()) {
        Log::write(QStringLiteral("ℹ️ Des emplacements existent déjà (%1)").arg(locations.size()));
        return stockText(locations.first()->locationId);
    }
    const QString name = shopName.value_or(QStringLiteral("Boutique"));
    Log::write(QStringLiteral("🏪 Création d'un emplacement par défaut: ") + name);
    const QDateTime now = Clock::now();
    auto location = std::make_shared<Location>();
    // A shop id of "42" gives "defaut-42". Without a shop id the location gets a fresh id, so
    // calling this before the shop is known loses the match between devices.
    location->locationId = defaultLocationId(CurrentSession::shopId(prefs).value_or(QString()).trimmed());
    location->name = name;
    location->type = LocationTypeExtension::value(LocationType::BOUTIQUE);
    location->address = address;
    location->description = QStringLiteral("Emplacement par défaut créé automatiquement");
    location->isActive = true;
    location->createdAt = StockReading::isoMicros(now);
    location->updatedAt = location->createdAt;
    const QString id = *location->locationId;
    // Stored under its own location id as the key. Nothing has been placed yet, so a failure here
    // can return without anything to undo.
    if (const StoreStatus stored = box.value().put(StoreKey(id), location); !stored.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la création de l'emplacement par défaut: ") + stored.errorString());
        return std::nullopt;
    }
    Log::write(QStringLiteral("✅ Emplacement par défaut créé: %1 (ID: %2)").arg(name, id));
    // The service and the other devices learn it like any change: the
    // location first, then what was placed there.
    RecordChange created;
    created.upid = BusinessId::nextText();
    created.table = QStringLiteral("location");
    created.action = QStringLiteral("create");
    created.keyp = id;
    created.data = Json::array({LocationStockRows::locationRow(*location)});
    // The location's change is put in before the dispatch appends its own, which gives the order
    // the queue receives them in.
    QList<RecordChange> changes{created};
    dispatchAllProductsToLocation(id, changes);
    if (!share)
        return id;
    auto updates = Boxes::getUpdates();
    QList<std::shared_ptr<AllUpdate>> queued;
    for (const RecordChange &change : changes)
        queued << change.toUpdate();
    // The changes are handed over in one addAll() call instead of one write per product, which
    // matters when the whole catalogue was just placed.
    const StoreStatus added = updates.ok() ? updates.value().addAll(queued).status() : updates.status();
    if (!added.ok())
        Log::write(QStringLiteral("❌ Emplacement par défaut non mis en attente d'envoi: ") + added.errorString());
    return id;
}

// Gives the location each product's unplaced units, as a location record with an opening movement,
// and appends the matching changes for the caller to queue. It needs both the product and the
// location stock boxes and does nothing if either is unavailable. A failed write ends the run;
// products placed before it stay placed, with their changes in the list.
void StockService::dispatchAllProductsToLocation(const QString &locationId, QList<RecordChange> &changes)
{
    auto products = Boxes::getProducts();
    auto stocks = Boxes::getProductLocationStocks();
    if (!stocks.ok())
        Log::write(QStringLiteral("⚠️ Erreur lors de l'accès à la box product_location_stocks: ") + stocks.errorString());
    if (!products.ok() || !stocks.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors du dispatch des produits: ")
                   + (products.ok() ? stocks.errorString() : products.errorString()));
        return;
    }
    // What each product already holds at any location: only the rest of its
    // stock is placed here, so no unit is at two places.
    QSet<QString> placed;
    QHash<QString, double> held;
    for (const auto &stock : stocks.value().values()) {
        if (!stock)
            continue;
        // A product that already has a record at this location is skipped whatever that record
        // holds, even 0.
        if (stock->locationId == locationId)
            placed.insert(stockText(stock->productId));
        // Quantities are summed over all locations with their sign, so a record below zero raises
        // what is left to place.
        held[stockText(stock->productId)] += stock->quantity.value_or(0.0);
    }
    int count = 0;
    const QString now = StockReading::isoMicros(Clock::now());
    for (const auto &product : products.value().values()) {
        if (!product || isServiceProduct(product.get()))
            continue;
        const QString pid = stockText(product->pid);
        if (placed.contains(pid))
            continue;
        // What is left to place of the stock the catalogue shows.
        const double quantity = getCurrentStock(pid) - held.value(pid);
        // With a stock of 10 and 4 held elsewhere, 6 are placed. Written this way, the test also
        // turns away NaN, along with zero and negative remainders.
        if (!(quantity > 0))
            continue;
        auto stock = std::make_shared<ProductLocationStock>();
        // Joins product and location, as in "12_defaut-42", and serves as the box key below, so
        // this pair always goes to the same key.
        stock->stockId = pid + QLatin1Char('_') + locationId;
        stock->productId = pid;
        stock->locationId = locationId;
        stock->quantity = quantity;
        stock->lastUpdated = now;
        stock->notes = QStringLiteral("Dispatch automatique lors de la création de l'emplacement par défaut");
        if (const StoreStatus stored = stocks.value().put(StoreKey(*stock->stockId), stock); !stored.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors du dispatch des produits: ") + stored.errorString());
            return;
        }
        // The units placed without a sale or a transfer: the place's
        // opening, under the id every device gives it.
        const auto opening = LocationLedger::opening(pid, locationId, quantity,
                                                     QStringLiteral("Dispatch automatique vers l'emplacement par défaut"));
        // An unavailable movement box does not stop the placement; the product then gets its
        // location record without an opening.
        if (auto movements = Boxes::getStockMovements(); movements.ok()) {
            const StoreKey key(*opening->movementId);
            // As the opening's id is the same each time, it may already be in the box. It is then
            // neither written over nor sent again.
            if (!movements.value().box()->containsKey(key)) {
                if (const StoreStatus stored = movements.value().put(key, opening); !stored.ok()) {
                    Log::write(QStringLiteral("❌ Erreur lors du dispatch des produits: ") + stored.errorString());
                    return;
                }
                changes << LocationStockRows::movementChange(*opening);
            }
        }
        changes << LocationStockRows::change(QStringLiteral("create"), *stock, quantity);
        // Remembered at once, so a second catalogue record with the same pid does not place the
        // same units again.
        placed.insert(pid);
        ++count;
    }
    Log::write(QStringLiteral("✅ %1 produits dispatchés vers l'emplacement par défaut").arg(count));
}

// Adds up the records because one location may have several for a product. Null and non-finite
// records are already left out by getLocationStocks(), hence no check in the loop.
double StockService::getLocationStock(const QString &productId, const QString &locationId)
{
    double total = 0;
    for (const auto &stock : getLocationStocks(productId)) {
        if (stock->locationId == locationId)
            total += stock->quantity.value_or(0.0);
    }
    return total;
}

// Pairs the derived stock with what each location holds, for the StockPlacement functions to
// split. If the location box cannot be read, the result has the stock but no location, so all of
// it appears as left to place.
StockPlacement::Of StockService::placement(const QString &productId)
{
    StockPlacement::Of of;
    of.stock = getCurrentStock(productId);
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        Log::write(QStringLiteral("⚠️ Erreur lors de l'accès à la box product_location_stocks: ")
                   + box.errorString());
        return of;
    }
    box.value().forEachRecordReading(
        [&](const StoreKey &, const ProductLocationStock &record) {
        if (record.productId == productId)
            of.add(record.locationId.value_or(QString()), record.quantity.value_or(0.0));
        },
        &ProductLocationStock::productId, &ProductLocationStock::locationId);
    return of;
}

// Returns the location records of a product, comparing trimmed ids. Records with a non-finite
// quantity are dropped so that callers can sum the rest; a missing quantity counts as 0 and stays
// in.
QList<std::shared_ptr<ProductLocationStock>> StockService::getLocationStocks(const QString &productId)
{
    QList<std::shared_ptr<ProductLocationStock>> out;
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        Log::write(QStringLiteral("⚠️ Erreur lors de l'accès à la box product_location_stocks: ") + box.errorString());
        return out;
    }
    const QString id = productId.trimmed();
    for (const auto &stock : box.value().values()) {
        if (stock && stockText(stock->productId).trimmed() == id && std::isfinite(stock->quantity.value_or(0.0)))
            out.append(stock);
    }
    return out;
}

// ---- Stock entries ---------------------------------------------------------------

StockOutcome StockService::recordStockOut(const QString &productId, const QString &reason, double quantity,
                                          const QString &notes, QObject *context,
                                          std::function<void(const OfflineWrite::Result &)> sent)
{
    // The caller gives a positive count and the sign is added when it is passed on: 4 units out
    // become an entry of -4. A negative count is refused, as it would otherwise turn into an
    // addition.
    if (!std::isfinite(quantity) || !(quantity > 0))
        return StockOutcome::validation(QStringLiteral("Quantité invalide"));
    EntryMovement movement;
    movement.type = StockMovementType::AJUSTEMENT;
    // Blank notes are replaced by a text built from the reason, so the movement still says why the
    // units left.
    movement.notes = notes.trimmed().isEmpty() ? QStringLiteral("Sortie de stock — ") + reason : notes.trimmed();
    // The entry tells the others; the movement stays this device's log.
    movement.synced = false;
    movement.logName = QStringLiteral("sortie stock");
    return recordStockEntry(productId, reason, -quantity, movement, context, std::move(sent));
}

// The counterpart of recordStockOut(): the quantity keeps its sign, the notes are stored as given,
// and the movement is sent to the other devices along with the entry.
StockOutcome StockService::recordStockIn(const QString &productId, const QString &reason, double quantity,
                                         const QString &notes, QObject *context,
                                         std::function<void(const OfflineWrite::Result &)> sent)
{
    if (!std::isfinite(quantity) || !(quantity > 0))
        return StockOutcome::validation(QStringLiteral("Quantité invalide"));
    EntryMovement movement;
    movement.type = StockMovementType::ACHAT;
    movement.notes = notes;
    movement.synced = true;
    movement.logName = QStringLiteral("ajout stock");
    return recordStockEntry(productId, reason, quantity, movement, context, std::move(sent));
}

// Shared by both directions, the sign of the quantity telling them apart. It logs the movement,
// adds the entry, settles the locations for units taken out, queues the changes, then sends the
// request. The returned outcome covers the local part only; the server's result comes later
// through "sent", which is not called when this method returns a failure.
StockOutcome StockService::recordStockEntry(const QString &productId, const QString &reason, double quantity,
                                            const EntryMovement &entryMovement, QObject *context,
                                            std::function<void(const OfflineWrite::Result &)> sent)
{
    // Refused before anything is written: an entry the server can never be
    // told about would only make this device disagree with the others.
    const QString shopId = CurrentSession::shopId().value_or(QString());
    if (shopId.isEmpty())
        return StockOutcome::validation(QStringLiteral("Boutique non identifiée"));

    const QString auteur = author();
    // One id ties everything together: the entry's sid, the movement's reference, the queued
    // change's upid, the request's sid and the acknowledgement expected for it. They must stay
    // equal for the reply to be matched to the waiting change.
    const QString entryId = BusinessId::nextText();
    const QString date = StockReading::recordDate(Clock::now());

    // The movement and the entry are kept together or not at all.
    RecordBatch written;
    StockUpdateOptions options;
    options.referenceId = entryId;
    options.notes = entryMovement.notes;
    options.skipSync = !entryMovement.synced;
    options.batch = &written;
    // Must come before the entry is added, because updateStock() computes the stock after from a
    // figure that does not count the entry yet. With 10 in stock and 4 taken out it logs 10 to 6;
    // with the entry stored first it would log 6 to 2.
    const StockOutcome moved = updateStock(productId, reason, entryMovement.type, quantity, options);
    if (!moved)
        return moved;
    const QString logName = entryMovement.logName;
    // Rolls back what the batch has registered and returns the error it was given. A roll-back
    // that fails is only logged, so the caller still learns the first cause.
    auto takeBack = [&written, &logName](const QString &error) {
        if (!written.rollBack())
            Log::write(QStringLiteral("❌ Mouvement de stock non retiré (%1)").arg(logName));
        return StockOutcome::failure(error);
    };

    auto entry = std::make_shared<AllStock>();
    entry->sid = entryId;
    entry->productkey = productId;
    entry->achat = QStringLiteral("0");
    // The text keeps the sign and a decimal point: 4 units out are stored as "-4.0", and the
    // request sends the same text.
    entry->quant = StockReading::realText(quantity);
    entry->provider = reason;
    entry->date = date;
    entry->auteur = auteur;
    entry->vente = QString();
    auto stocks = Boxes::getStocks();
    if (!stocks.ok())
        return takeBack(stocks.errorString());
    const auto key = stocks.value().add(entry);
    if (!key.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de l'enregistrement du stock (%1): ").arg(logName) + key.errorString());
        return takeBack(key.errorString());
    }
    Json row = Json::object();
    row["sid"] = JsonText::toStd(entryId);
    row["pid"] = JsonText::toStd(productId);
    row["date"] = JsonText::toStd(date);
    row["quant"] = JsonText::toStd(*entry->quant);
    row["prix"] = "0";
    row["prixVente"] = "";
    row["provider"] = JsonText::toStd(reason);
    RecordChange change;
    change.upid = entryId;
    change.table = QStringLiteral("stock");
    change.action = QStringLiteral("create");
    // The key the box gave the new entry, as decimal text, so this can only be filled in after the
    // add.
    change.keyp = QString::number(key.value());
    change.auteur = auteur;
    change.data = Json::array({row});
    // Units taken out come out of what is left to place first: the
    // locations lose only what that lacks, in the same write.
    if (quantity < 0 && !LocationStock::settle(productId, &written))
        return takeBack(QStringLiteral("Stock par emplacement non mis à jour"));
    // The entry's change ahead of its movement's, in the turn of the records:
    // it can then go out at once while the movement follows with the push.
    if (!OfflineWrite::queue(change))
        return takeBack(QStringLiteral("Entrée de stock non mise en attente"));
    // The batch is told of the entry's change only once it is really in the queue, and before
    // queueHeld() can fail, so a roll-back at that point knows about it.
    written.queued(change);
    if (!written.queueHeld())
        return takeBack(QStringLiteral("Mouvement de stock non mis en attente"));
    // From here on nothing is taken back: the entry counts even if the request below fails, and
    // its change is already queued.
    written.commit();

    ApiRequest request = ApiRequest::multipart(QStringLiteral("createStock&create=yes"));
    request.field(QStringLiteral("token"), auteur)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("pid"), productId)
        .field(QStringLiteral("sid"), entryId)
        .field(QStringLiteral("date"), date)
        .field(QStringLiteral("quant"), *entry->quant)
        .field(QStringLiteral("prix"), QStringLiteral("0"))
        .field(QStringLiteral("provider"), reason)
        .field(QStringLiteral("prixVente"), QString());
    const QString device = getDeviceInfoForRequest();
    // The device field is left out altogether when there is no device information, instead of
    // being sent empty.
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    // The full change travels inside the request beside the plain fields, under the same id as the
    // queued copy.
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));

    OfflineWrite::Options sendOptions;
    sendOptions.acknowledgementInid = entryId;
    sendOptions.logName = logName;
    // Becomes null if the caller's object is destroyed while the request is under way. A null
    // pointer alone could not tell that from a call made without a context, so hasCaller remembers
    // which it was.
    QPointer<QObject> caller = context;
    const bool hasCaller = context != nullptr;
    OfflineWrite::submit(change, request, this,
                         [caller, hasCaller, sent, logName](const OfflineWrite::Result &result) {
                             // A failed send is only logged. An answer from the server is logged
                             // with its status and masked text; without an answer, the network
                             // error is logged if there is one.
                             if (!result.sent()) {
                                 if (result.reply.answered())
                                     Log::write(QStringLiteral("⚠️ Sync %1 — HTTP %2: %3")
                                                    .arg(logName)
                                                    .arg(result.reply.status)
                                                    .arg(LogMask::masked(result.reply.text())));
                                 else if (!result.reply.error.isEmpty())
                                     Log::write(QStringLiteral("⚠️ Sync %1 — erreur réseau: ").arg(logName)
                                                + result.reply.error);
                             }
                             // Called for failed sends as well as successful ones, so the receiver
                             // must look at the result. It is skipped only when no callback was
                             // given or the context it was tied to no longer exists.
                             if (sent && (!hasCaller || caller))
                                 sent(result);
                         },
                         sendOptions);
    return {};
}
