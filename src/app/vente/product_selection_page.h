#pragma once

#include "models/product_record.h"
#include "platform/json.h"
#include "services/sale/cart_line.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class VenteTabData;
class Location;

// A full page to pick several products at once and add them to a cart.
// With a tab or an item list the products are merged into it and the page
// closes with true; with neither it closes with the new lines (a
// QVariantList of line maps); its back arrow closes it with nothing.
class ProductSelectionPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 88;
    static constexpr int cacheExtent = 250;

    ProductSelectionPage(VenteTabData *tab = nullptr, Json *items = nullptr, QWidget *parent = nullptr);
    ~ProductSelectionPage() override;

    // The list to merge into, looked up when the button is pressed (a
    // screen whose tabs may change meanwhile gives it instead of a tab).
    void setTargetResolver(std::function<Json *()> resolver) { m_resolver = std::move(resolver); }
    // The same for a counter's tab: the cart to merge into.
    void setCartResolver(std::function<CartLines *()> resolver) { m_cartResolver = std::move(resolver); }
    // What a keyboard scanner sends (the code, then Enter) goes to `take`;
    // when it takes the text (true) the field is emptied for the next scan,
    // otherwise the text stays a search. Without one Enter only searches.
    void setTypedCodeHandler(std::function<bool(const QString &)> take) { m_typedCode = std::move(take); }

    const QList<std::shared_ptr<AllProduct>> &filteredProducts() const { return m_filtered; }
    QStringList selectedKeys() const { return m_selectedKeys; }
    void toggleProductSelection(const QString &keyText);
    // The lines the page builds when it has no list to merge into.
    CartLine buildProductData(const AllProduct &product);
    // Merges the chosen products and closes the page.
    void addSelectedProductsToCart();
    // The location the counter sells from, or nothing.
    static std::shared_ptr<Location> defaultLocation();

signals:
    // The page asks its navigator to close with `result`.
    void finished(const QVariant &result);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadProducts();
    void filterProducts();
    void scanBarcode();
    void takeTypedCode();
    void clearSearch();
    void refresh();
    void layoutCards();
    QWidget *buildProductCard(const std::shared_ptr<AllProduct> &product, bool selected);
    void close(const QVariant &result);

    VenteTabData *m_tab;
    Json *m_items;
    std::function<Json *()> m_resolver;
    std::function<CartLines *()> m_cartResolver;
    std::function<bool(const QString &)> m_typedCode;
    QLineEdit *m_searchField = nullptr;
    QPushButton *m_clearButton = nullptr;
    QLabel *m_countBadge = nullptr;
    QWidget *m_bottomBar = nullptr;
    QPushButton *m_addButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_canvas = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QTimer *m_debounce = nullptr;
    QString m_searchQuery;
    QStringList m_selectedKeys;
    QList<std::shared_ptr<AllProduct>> m_allProducts;
    QList<std::shared_ptr<AllProduct>> m_filtered;
    QMap<int, QPointer<QWidget>> m_cards;   // by row
    bool m_closed = false;
};
