#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "models/stock_records.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/stock/stock_placement.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class StockFigures;

// Why a stock operation was refused or failed; the message is French and
// meant for the user.
struct StockError {
    enum class Kind {
        StockValidation,   // unknown product, invalid quantity, shop not identified
        StockInsufficient, // the product's alert blocks sales below zero
        Failure            // a box could not be read or written
    };
    Kind kind = Kind::Failure;
    QString message;
};

// The answer of a stock operation: ok, or the error that stopped it.
class StockOutcome
{
public:
    StockOutcome() = default;
    StockOutcome(StockError error) : m_error(std::move(error)) {}
    static StockOutcome validation(const QString &message) { return StockError{StockError::Kind::StockValidation, message}; }
    static StockOutcome insufficient(const QString &message) { return StockError{StockError::Kind::StockInsufficient, message}; }
    static StockOutcome failure(const QString &message) { return StockError{StockError::Kind::Failure, message}; }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::optional<StockError> &error() const { return m_error; }
    QString errorString() const { return m_error ? m_error->message : QString(); }
    bool isInsufficient() const { return m_error && m_error->kind == StockError::Kind::StockInsufficient; }
    bool isValidation() const { return m_error && m_error->kind == StockError::Kind::StockValidation; }

private:
    std::optional<StockError> m_error;
};

enum class AlertType { LOW_STOCK, HIGH_STOCK };

// One evaluation of a product's alert setting.
struct StockAlertStatus {
    AlertType type = AlertType::LOW_STOCK;
    QString message;
};

// The optional arguments of updateStock.
struct StockUpdateOptions {
    std::optional<QString> fromLocationId;
    // Where the units go back to (a cancelled or reduced sale's location).
    std::optional<QString> toLocationId;
    // Where the units leave from (units out) or go to (units in), place by
    // place: one movement per share, naming its location (none for what is
    // left to place), so that each unit can be given back where it left
    // from; what the shares do not cover moves from or to what is left to
    // place. Given, it stands for fromLocationId and toLocationId.
    QList<StockPlacement::Share> shares;
    std::optional<QString> notes;
    std::optional<QString> referenceId;
    bool skipSync = false;              // true: no change record is queued
    std::optional<double> unitPrice;
    // Part of a write of several records: the movement is noted there, and
    // its change is held there instead of being queued at once.
    RecordBatch *batch = nullptr;
    // The records that move the stock are already written (a rewritten
    // sale's lines): the movement goes from this stock to the stock now,
    // and nothing is refused.
    std::optional<double> stockBefore;
};

// Stock arithmetic of the shop. A product's stock is never stored: it is
// derived from its starting quantity, its latest inventory, its stock
// entries and its sold lines. The figures are kept per product and kept
// true by the change events of the boxes they come from, so asking for the
// stock of every card of a page costs one look-up per card.
class StockService : public QObject
{
    Q_OBJECT
public:
    static StockService &instance();
    ~StockService() override;

    // ---- Current stock -------------------------------------------------
    // The derived stock (never below 0). Never fails: an unreadable box
    // counts as empty.
    double getCurrentStock(const QString &productId);
    // The derived stock of every product of the list with a non-blank pid,
    // keyed by the trimmed pid (a later duplicate wins). The quantity and
    // kind are those of the given records.
    QHash<QString, double> computeCurrentStocksForProducts(const QList<std::shared_ptr<AllProduct>> &products);
    // The first product whose pid equals `productId` exactly, or nullptr.
    std::shared_ptr<AllProduct> getProduct(const QString &productId);
    static bool isServiceProduct(const AllProduct *product);

    // ---- Movements and validation ---------------------------------------
    // Ok when the operation may go through; else the refusal.
    StockOutcome validateStockOperation(const QString &productId, double quantity);
    // Validates, then logs one StockMovement per share of options.shares
    // (one when none is given; each queued unless options.skipSync) and
    // checks the product's alert. Synchronous.
    StockOutcome updateStock(const QString &productId, const QString &reason, StockMovementType type,
                             double quantity, const StockUpdateOptions &options = {});
    // The product's movements, newest first; empty when the box is closed.
    QList<std::shared_ptr<StockMovement>> getMovementHistory(const QString &productId);
    // Newest first by the time the date reads as (with "T" or a blank
    // between date and time), the date text breaking ties; unreadable dates last.
    static void sortNewestFirst(QList<std::shared_ptr<StockMovement>> &movements);

    // ---- Alerts ----------------------------------------------------------
    // Stores (creates or updates) the product's alert setting and queues it.
    // The outcome says whether it was stored; a failure is also logged.
    StockOutcome setStockAlert(const QString &productId, qint64 minStock, qint64 maxStock, bool alertEnabled,
                       bool blockSalesWhenLow);
    // The product's first alert setting, enabled or not; nullptr when none.
    std::shared_ptr<StockAlert> getStockAlert(const QString &productId);
    // Low or high stock for the product's first enabled setting; nothing otherwise.
    std::optional<StockAlertStatus> checkStockAlerts(const QString &productId);
    // Every enabled setting that reports an alert, in store order.
    QList<StockAlertStatus> getAllActiveAlerts();

    // ---- Locations ---------------------------------------------------------
    // The first location's id, or the shop's default location (named after
    // the shop, its id made from the shop's) with what is left to place of
    // every product's stock placed there. Nothing on
    // failure. Only once the shop's records are pulled (`share`, the full
    // resynchronisation) are both queued for the service: before, an empty
    // box does not mean that the shop has no location.
    std::optional<QString> createDefaultLocationAndDispatchStock(bool share = false);
    // The id of the shop's default location, the same on every device.
    static QString defaultLocationId(const QString &shopId);
    // Quantity of the product held at one location (sum of its per-location
    // records); 0 when none.
    double getLocationStock(const QString &productId, const QString &locationId);
    // The product's per-location records, in store order.
    QList<std::shared_ptr<ProductLocationStock>> getLocationStocks(const QString &productId);
    // Where the product's stock is: its derived stock, what each location
    // holds of it and what is left to place (StockPlacement gives the rule).
    // Every screen that shows a product's stock beside its locations reads it.
    StockPlacement::Of placement(const QString &productId);

    // ---- Stock entries ---------------------------------------------------------
    // Takes `quantity` (> 0) of the product out of stock: an AJUSTEMENT
    // movement, a negative stock entry, and that entry sent to the server
    // (or queued when offline or not confirmed). The units come out of what
    // is left to place first; only what that lacks is taken from the
    // locations (LocationStock::settle), so they never hold more than the
    // stock. The returned outcome covers
    // the local part; `sent`, when given, runs once the server part is
    // settled (while `context` lives).
    StockOutcome recordStockOut(const QString &productId, const QString &reason, double quantity,
                                const QString &notes, QObject *context = nullptr,
                                std::function<void(const OfflineWrite::Result &)> sent = {});
    // Puts `quantity` (> 0) of the product into stock the same way: an ACHAT
    // movement (queued) and a positive stock entry, so that every stock
    // figure follows, sent to the server or queued.
    StockOutcome recordStockIn(const QString &productId, const QString &reason, double quantity,
                               const QString &notes, QObject *context = nullptr,
                               std::function<void(const OfflineWrite::Result &)> sent = {});

    // Drops every kept figure (tests, shop change); the next request reads
    // the boxes again.
    void invalidateAll();

signals:
    // The stock of the product (trimmed id) may have changed; an empty id
    // means any product.
    void stockChanged(const QString &productId);

private:
    explicit StockService(QObject *parent = nullptr);
    // The movement that goes with a stock entry.
    struct EntryMovement {
        StockMovementType type = StockMovementType::AJUSTEMENT;
        QString notes;
        bool synced = false; // its own change is queued besides the entry's
        QString logName;
    };
    // One movement of the product, queued unless options.skipSync.
    StockOutcome writeMovement(const QString &productId, StockMovementType type, const QString &reason,
                               double quantity, double stockBefore, double stockAfter,
                               const std::optional<QString> &fromLocationId,
                               const std::optional<QString> &toLocationId, const QString &auteur,
                               const StockUpdateOptions &options);
    // The movement, then the signed stock entry, then the entry sent or queued.
    StockOutcome recordStockEntry(const QString &productId, const QString &reason, double quantity,
                                  const EntryMovement &movement, QObject *context,
                                  std::function<void(const OfflineWrite::Result &)> sent);
    // Places at the location what is left to place of each product's stock
    // (once per product); the records' changes are added to `changes`.
    void dispatchAllProductsToLocation(const QString &locationId, QList<RecordChange> &changes);
    std::unique_ptr<StockFigures> m_figures;
};
