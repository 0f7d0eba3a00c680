#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AllProduct;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QTabBar;
class VirtualCardGrid;

// The catalogue of one shop as the console loaded it: the rules behind the
// page, plain functions of their inputs.
namespace ShopCatalogue {

// A product map's member through its text form; empty for a missing member
// or an item that is not an object.
QString textOf(const Json &product, const char *member);

// The point of sale a product names (`pointDeVenteId`, else
// `point_de_vente_id`), trimmed; empty when none.
QString pointOfSaleOf(const Json &product);

struct TabEntry {
    QString id; // empty: every product
    QString label;
};

// The products grouped by point of sale once per load, with the lower-case
// search keys made at the same time so that a keystroke costs one pass.
struct Grouping {
    std::vector<TabEntry> tabs;
    QHash<QString, std::vector<int>> groups; // point-of-sale id -> indices
    QStringList lowerNames;                  // per product
    QStringList lowerCodes;                  // per product
};

// `names` maps point-of-sale ids to their local names.
Grouping group(const std::vector<Json> &products, const QHash<QString, QString> &names);

// The indices of the products of one tab that match the search text.
std::vector<int> filter(const Grouping &grouping, int productCount, const QString &pointOfSaleId,
                        const QString &search);

// Card texts.
QString cardTitle(const Json &product);
QString cardSubtitle(const Json &product);
bool isService(const Json &product);
// `quant` read as every quantity, to the nearest whole unit ("12.0" is 12,
// 2.5 is 3); what does not read ("", missing) is 0.
qint64 wholeQuantity(const QString &text);
// The stock a card shows: for a product of this device's own shop, the stock
// derived from its records (to the nearest whole unit), as every other screen
// shows it; else (a service, another shop) its `quant` as the service sent it.
qint64 shownStock(const QString &pid, const QString &quant, bool service, const QString &shopId);

// The inline picture of a product: the decoded bytes when the text is plain
// base64 of more than 20 characters, naming no "default.png"; else nothing
// (the default picture is shown).
std::optional<QByteArray> inlinePicture(const QString &image);

// The card picture of an image text at `side` pixels, decoded once and kept
// for the run (by its text): the default product picture when the text is
// no inline picture.
QPixmap cardPicture(const QString &image, int side);

// The in-memory product record handed to the add-stock dialog.
std::shared_ptr<AllProduct> recordOf(const Json &product, const QString &shopId);

// The products whose `upcean` is exactly `code`, in list order.
std::vector<int> matchingCode(const std::vector<Json> &products, const QString &code);

// Whether the followed shop is this device's own shop (preference "shopid"):
// only then do stock entries, local points of sale and acknowledgements of
// this device belong to it.
bool isThisDeviceShop(const QString &shopId);

} // namespace ShopCatalogue

// The "Stock" tab of the console's page of one shop: the catalogue handed
// down by that page, one tab per point of sale, a search, a scan that opens
// the add-stock dialog and the product forms. It loads nothing itself; after
// a change it asks its owner to reload.
class ShopStockPage : public QWidget
{
    Q_OBJECT
public:
    // Reloads the shop's data and calls `done` once it has ended.
    using Refresh = std::function<void(std::function<void()> done)>;

    ShopStockPage(const Json &shop, const std::vector<Json> &products, bool isLoading,
                  const std::optional<QString> &errorMessage, Refresh onRefresh, QWidget *parent = nullptr);
    ~ShopStockPage() override;

    // New inputs from the owner; a synchronisation runs when they differ.
    void setInputs(const std::vector<Json> &products, bool isLoading, const std::optional<QString> &errorMessage);

    void setRefresh(Refresh onRefresh) { m_onRefresh = std::move(onRefresh); }

    QString shopId() const { return m_shopId; }
    const std::vector<Json> &products() const { return m_products; }
    const std::vector<ShopCatalogue::TabEntry> &tabEntries() const { return m_grouping.tabs; }
    QTabBar *tabBar() const { return m_tabBar; }
    // The products of one tab after the search.
    std::vector<Json> filteredProductsForPdv(const QString &pointOfSaleId) const;
    int groupingCount() const { return m_groupings; }

    void scanBarcodeNow();
    void navigateToAddProduct();
    void openEditProduct(int index);
    void showAddStockDialog(const std::shared_ptr<AllProduct> &product, bool desktop);
    void addStockToProduct(const std::shared_ptr<AllProduct> &product, qint64 quantity, std::function<void()> done);

private:
    void syncFromParent();
    void buildPdvTabsAndGrouping();
    void refreshView();
    void refreshList();
    QWidget *buildProductCard(int index, QWidget *parent);
    void reloadProducts();
    QString currentTabId() const;
    QString shopName() const;

    Json m_shop;
    QString m_shopId;
    std::vector<Json> m_input;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    Refresh m_onRefresh;
    bool m_synced = false;

    std::vector<Json> m_products;
    ShopCatalogue::Grouping m_grouping;
    std::vector<int> m_shown;
    int m_groupings = 0;

    QStackedLayout *m_stack = nullptr;
    QLabel *m_errorText = nullptr;
    QLineEdit *m_searchController = nullptr;
    QTabBar *m_tabBar = nullptr;
    VirtualCardGrid *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
};
