#pragma once

#include "models/product_record.h"
#include "models/store/box.h"
#include "models/store/store_key.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The products the sales screens may sell at the current point of sale,
// kept for ten minutes per point of sale. The list is published whole once
// read: the screens draw it a page at a time, so the first products show at
// once, and a search reaches every product from the first drawing on. Once
// read, the list follows the product box: a product stored, changed or
// removed (on this device, by a pull or over the socket) moves only its own
// entry, the changes of a moment gathered into one new list.
class ProductListNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds cacheLifetime{600'000};
    static constexpr int preloadDelayMs = 800;

    explicit ProductListNotifier(QObject *parent = nullptr);

    // A copy of the current list (shared until written to, so a read costs nothing).
    QList<std::shared_ptr<AllProduct>> products() const { return m_products; }
    bool isLoading() const { return m_loading; }

    // Reloads unless the list is still good for that point of sale (without
    // one: the point of sale of the user's open register). Returns at once.
    void loadIfNeeded(const std::optional<QString> &pointDeVenteId = std::nullopt);
    // Empties the list; the next load reads the box again.
    void invalidate();
    // Keeps the list for the screens until the next load has read the box
    // again: a stored product must not empty the counter while it sells.
    void markStale();

    // How long the changes of the product box are gathered before the list
    // takes them.
    static constexpr int followDelayMs = 50;
    // The most changes the list takes in one turn; more (a pull of the whole
    // catalogue, a box cleared) are taken this many at a time, each part in
    // a turn of its own.
    static constexpr int followAtMost = 2000;

signals:
    void changed();

private:
    bool isCacheValid(const std::optional<QString> &pointDeVenteId) const;
    void readProducts();
    bool sellable(const AllProduct &product, const std::optional<QString> &pointDeVente) const;
    void follow(Box *box);
    void onProductStored(const StoreKey &key);
    void applyStored();
    void finishLoad();
    void failLoad();

    QList<std::shared_ptr<AllProduct>> m_products;
    std::vector<StoreKey> m_keys; // the box key of each product of the list, in box order
    QPointer<Box> m_followed;
    QList<StoreKey> m_stored; // keys stored or removed since the list last took them
    QTimer *m_followTimer = nullptr;
    std::optional<QString> m_listPointDeVente;
    std::optional<QString> m_loadingFor;
    bool m_loading = false;
    std::optional<qint64> m_loadTime; // milliseconds since 1970
};
