#pragma once

#include "common/dazoz_format.h"
#include "models/box_subset.h"
#include "models/product_record.h"
#include "models/stock_records.h"
#include "product/detail/product_recap.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QTimer;

// What the Récap tab shows, loaded once per product until the boxes change.
struct RecapBundle {
    std::optional<ProductRecap::StockDetails> stockDetails;        // goods
    std::optional<ProductRecap::ServiceSales> serviceSalesDetails; // services
    std::shared_ptr<StockAlert> stockAlert;
    std::shared_ptr<AllProduct> product;
};

// The state of the product detail screen: who may add stock, the user's
// current point of sale, and the recap cache kept true by the boxes it
// reads. changed() asks the screen to rebuild.
class ProductState : public QObject
{
    Q_OBJECT
public:
    static constexpr int refreshDebounceMs = 100;
    static constexpr qint64 serviceMemoSeconds = 600;

    explicit ProductState(std::shared_ptr<AllProduct> product, QObject *parent = nullptr);
    ~ProductState() override;

    const std::shared_ptr<AllProduct> &product() const { return m_product; }
    void setProduct(std::shared_ptr<AllProduct> product);
    bool isService() const;

    // Start-up: role, point of sale, box listeners. The screen warms the
    // recap after its first frame.
    void start();

    std::optional<QString> role;
    bool isSuperAdmin() const { return m_isSuperAdmin; }
    bool canAddStock() const { return role.value_or(QString()) == QStringLiteral("4") || m_isSuperAdmin; }
    // Overrides of the title, price and barcode texts; the record's own when unset.
    std::optional<QString> nom;
    std::optional<QString> prix;
    std::optional<QString> upcean;
    QString image = QStringLiteral("default.png");
    std::optional<QString> quant;
    DazozFormat &money() { return m_money; }

    // The entries the Stock tab lists: one per entry id (blanks aside), the
    // first stored winning, in box order. The box is read when first asked,
    // then followed through its changes.
    const QList<std::shared_ptr<AllStock>> &stockEntries();

    const std::optional<QString> &currentPointDeVenteId() const { return m_currentPointDeVenteId; }
    void getRole();
    void loadCurrentPointDeVenteId();

    // ---- Recap cache ----------------------------------------------------
    bool isRecapCacheValid() const;
    // Starts one load (after the current turn of the event loop) unless the
    // cache is valid or a load is pending; changed() follows the load.
    void warmRecapCache();
    void invalidateRecapCache();
    bool isRecapLoading() const { return m_recapFuture && !m_recapCache; }
    const std::optional<RecapBundle> &recapCache() const { return m_recapCache; }
    std::optional<QDateTime> recapCacheTime() const { return m_recapCacheTime; }
    // The memoised recap of the shown product (computed on a miss).
    ProductRecap::StockDetails getStockDetails(bool includeExpiration);
    // Reused for 10 minutes after the last computation.
    ProductRecap::ServiceSales getServiceSalesDetails();
    // The detail of the recap card has been opened: the chart shows, and
    // the batches' expiry split is computed once, after this turn.
    bool recapDetailsExpanded() const { return m_recapDetailsExpanded; }
    void expandRecapDetails();

    // How many recaps were computed (not taken from the memo).
    int stockDetailsComputations() const { return m_stockComputations; }
    int serviceSalesComputations() const { return m_serviceComputations; }
    int refreshes() const { return m_refreshes; }

signals:
    void changed();

private:
    void setupBoxListeners();
    void debouncedRefresh();
    RecapBundle loadRecapBundle();

    std::shared_ptr<AllProduct> m_product;
    bool m_isSuperAdmin = false;
    std::optional<QString> m_currentPointDeVenteId;
    DazozFormat m_money;

    std::optional<ProductRecap::StockDetails> m_stockDetailsMemo;
    std::optional<ProductRecap::ServiceSales> m_serviceSalesMemo;
    std::optional<QDateTime> m_recapCacheTime;
    std::optional<RecapBundle> m_recapCache;
    bool m_recapFuture = false;
    std::optional<QString> m_recapCacheKey;
    bool m_recapDetailsExpanded = false;

    std::unique_ptr<BoxSubset<AllStock>> m_entries;
    QList<std::shared_ptr<AllStock>> m_entryList;
    int m_entryRevision = -1;

    QList<QMetaObject::Connection> m_subscriptions;
    QTimer *m_refreshTimer = nullptr;
    int m_stockComputations = 0;
    int m_serviceComputations = 0;
    int m_refreshes = 0;
};
