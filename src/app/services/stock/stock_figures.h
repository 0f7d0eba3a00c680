#pragma once

#include "models/boxes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class RecordStore;
// The records the derived stock is made of, grouped by product and kept in
// step with their boxes, and the figures already derived from them.
//
// Each box is read once, then followed through its change events: a new
// record is added to its group (and to the kept figures it concerns); a
// record replaced or deleted makes that box's groups stale, to be read again
// at the next request (a whole box cleared is then one read, not one per key).
// Products are the exception: a pull stores them one by one while screens
// ask for figures, so each product change moves only that product's entry
// and forgets only its figures.
//
// Until a screen asks for the figures of many products at once, a figure
// is derived from its product's own records only, found through the
// boxes' business-id indexes (kept beside a large box), and a kept figure
// follows the changes of the records it was made of: the first sale after
// a start reads its own products' lines, not every line of the shop.
class StockFigures : public QObject
{
public:
    // One derived figure and the terms it was made of.
    struct Figure {
        double initial = 0;       // product quant, or the latest inventory's count
        bool hasInventory = false;
        qint64 inventoryAt = 0;   // microseconds since 1970 UTC
        double entries = 0;       // stock entries, products a barter took in, sound goods returned
        double sold = 0;
        bool service = false;
        double value() const;
    };

    // The fields the figures look their records up by, indexed by the
    // opening of a large box (before the boxes are opened).
    static void indexOnOpen(RecordStore &store);

    using Notify = std::function<void(const QString &trimmedProductId)>;
    explicit StockFigures(Notify notify, QObject *parent = nullptr);

    // The kept figure of the product (exact id), derived first when needed;
    // `derived` tells whether it was derived now.
    Figure figure(const QString &productId, bool *derived = nullptr);
    // The figure of a product given as a record (its quant and kind), not kept.
    Figure figureFor(const QString &trimmedProductId, double initial, bool service);

    // The box key of the first product whose pid equals `productId` exactly.
    std::optional<StoreKey> productKey(const QString &productId);

    void invalidateAll();

    // Every box read whole and followed, as a screen listing many products
    // needs (figureFor() does it first).
    void readWhole();
    // Whether the figures come from the boxes read whole (tests).
    bool readsWhole() const { return m_whole; }

private:
    // Product and sale ids as numbers: the decimal ids this system makes are
    // taken as they are, any other text gets a negative number of its own.
    using IdKey = qint64;
    IdKey internId(QStringView id);
    std::optional<IdKey> findId(QStringView id) const;

    struct ItemLine {
        double quant;
        IdKey vid;
        bool received; // the product a barter took in from the customer
    };
    struct EntryLine {
        double quant;
        std::optional<qint64> at;
    };
    struct InventoryLine {
        StoreKey key;
        double base;
        std::optional<qint64> at;
    };
    struct ProductRow {
        StoreKey key;
        double quant;
        bool service;
    };
    // The products sharing one pid, in key order: the first one counts.
    struct ProductRows {
        ProductRow first;
        std::vector<ProductRow> later;
    };
    struct SaleAt {
        IdKey vid;
        qint64 at;
    };

    // Which keys a box held when it was last read or followed.
    class KeySet
    {
    public:
        bool contains(const StoreKey &key) const;
        void insert(const StoreKey &key);
        void clear();

    private:
        std::vector<bool> m_integers;
        QSet<QString> m_texts;
    };

    // The pid each product key held when it was last read or followed, so
    // that a replaced or deleted product leaves the entry it was in.
    class KeyPids
    {
    public:
        const QString *find(const StoreKey &key) const;
        void insert(const StoreKey &key, const QString &pid);
        void remove(const StoreKey &key);
        void clear();

    private:
        std::vector<std::optional<QString>> m_integers;
        QHash<QString, QString> m_texts;
    };

    template <class Line>
    struct Index {
        QPointer<Box> box;
        bool built = false;
        bool stale = false;
        KeySet keys;
        QHash<IdKey, std::vector<Line>> groups;
        void reset()
        {
            built = false;
            stale = false;
            keys.clear();
            groups.clear();
        }
        bool usable() const { return built && !stale && box && box->isOpen(); }
    };

    void ensureItems();
    void ensureEntries();
    void ensureReturns();
    void ensureInventories();
    void ensureProducts();
    void ensureSales();
    // True when the barter sales were read again (the lines must be too).
    bool ensureBarters();
    template <class Line>
    void follow(Index<Line> &index, Box *box, void (StockFigures::*onChange)(const StoreKey &, const StoreValue &, bool));

    void itemChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void entryChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void returnChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void inventoryChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void productChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void saleChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void barterSaleChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void trocChanged(const StoreKey &key, const StoreValue &value, bool deleted);

    void addItem(const StoreKey &key, const AllItem &item);
    void addEntry(const StoreKey &key, const AllStock &entry);
    void addReturn(const StoreKey &key, const AllRetourItem &line);
    void addInventory(const StoreKey &key, const AllInventory &inventory);
    void addProduct(const StoreKey &key, const AllProduct &product);
    // The product stored under `key` taken out of its entry; its pid, if any.
    std::optional<QString> removeProduct(const StoreKey &key);
    bool receivedLine(IdKey vid, IdKey pid, const std::optional<QString> &nom);

    // A replaced or deleted record: the box is read again at the next request.
    template <class Line>
    void markStale(Index<Line> &index);
    void markSalesStale();
    bool forgetFiguresWithInventory();

    std::optional<qint64> saleAt(IdKey vid) const;
    Figure derive(const QString &trimmedProductId, double initial, bool service, bool log);
    void forget(const QString &trimmedProductId);
    template <class Fn>
    void forEachKept(const QString &trimmedProductId, Fn fn);

    // ---- Before the boxes are read whole ----
    enum Own { OwnItems, OwnEntries, OwnReturns, OwnInventories, OwnProducts, OwnSales, OwnTrocs, OwnCount };
    // The boxes followed and, for the records a kept figure was made of,
    // their key and the (trimmed) product id they counted for.
    struct OwnFollow {
        QPointer<Box> box;
        QMetaObject::Connection connection;
        std::map<StoreKey, QString> pids;
    };
    // The product a barter took in: by the barter record, else by name in
    // the sale's summary.
    struct OwnBarter {
        std::optional<QString> product; // trimmed
        std::optional<QString> name;
        bool any() const { return product || name; }
    };
    Figure deriveOwn(const QString &productId, bool log, bool *complete);
    std::optional<StoreKey> ownProductKey(const QString &productId);
    OwnBarter ownBarter(const QString &vid);
    bool ownReceived(const StoreKey &key, const QString &vid, const OwnBarter &barter);
    std::optional<qint64> ownSaleAt(const QString &vid);
    void followOwn();
    void ownChanged(Own source, const StoreKey &key, const StoreValue &value, bool deleted);
    void ownItemChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void ownSaleChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void forgetOwn(const QString &trimmedProductId);
    std::optional<QString> forgetHeld(Own source, const StoreKey &key);
    void forgetAllOwn();

    // A screen that asks product after product for its figure (a list)
    // comes to read the boxes whole: past that many products whose figure
    // was derived one by one, they are (a figure derived again after a
    // change counts once).
    static constexpr int ownProductsBeforeWhole = 256;
    QSet<QString> m_ownDerived;
    bool m_whole = false;
    OwnFollow m_own[OwnCount];
    std::set<StoreKey> m_ownBarterSales; // barter sales and barters met by the look-ups
    std::set<StoreKey> m_ownTrocs;

    Notify m_notify;
    QHash<QString, IdKey> m_textIds;
    Index<ItemLine> m_items;
    Index<EntryLine> m_entries;
    // Returned units that go back to stock, by product, dated by their line id.
    Index<EntryLine> m_returns;
    Index<InventoryLine> m_inventories;

    QPointer<Box> m_productBox;
    bool m_productsBuilt = false;
    KeyPids m_productPids;
    QHash<QString, ProductRows> m_products; // exact pid -> its products

    QPointer<Box> m_saleBox;
    bool m_salesBuilt = false;
    bool m_salesStale = false;
    KeySet m_saleKeys;
    // Sales with a readable date, by vid, equal vids in store order (the last wins).
    std::vector<SaleAt> m_sales;
    qint64 m_saleMaxKey = -1;
    bool m_saleTextKeys = false;

    // Barter sales by vid, with the product taken in from the customer: its
    // id as the barter's record gives it, so that line counts as a receipt.
    // A device that has the sale but not yet its barter (the incremental
    // pull does not bring barters) reads the name in the sale's summary.
    QPointer<Box> m_barterBox;
    QPointer<Box> m_trocBox;
    bool m_bartersBuilt = false;
    bool m_bartersStale = false;
    KeySet m_barterKeys;
    KeySet m_trocKeys;
    QHash<IdKey, IdKey> m_receivedProducts;
    QHash<IdKey, QString> m_receivedNames;
    QSet<IdKey> m_receivedTaken; // barter sales whose received line is among the lines read

    QHash<QString, Figure> m_kept;         // exact product id -> figure
    QHash<QString, QStringList> m_untrimmed; // trimmed id -> kept exact ids that differ from it
};
