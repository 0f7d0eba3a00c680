#pragma once

#include "models/box_subset.h"
#include "models/location_records.h"
#include "models/product_record.h"
#include "models/stock_records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

class LocationSale;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class VirtualCardGrid;

// One stock location: its figures, the products stocked there and the
// internal transfers into and out of it; edits it, starts a transfer, moves
// a product back to the default location or sells one unit from here.
class LocationDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit LocationDetailPage(std::shared_ptr<Location> location, QWidget *parent = nullptr);
    ~LocationDetailPage() override;

    const std::shared_ptr<Location> &location() const { return m_location; }
    // Re-reads the location's records and transfers, newest first, and redraws.
    void loadData();

    const QList<std::shared_ptr<ProductLocationStock>> &locationStocks() const { return m_locationStocks; }
    const QList<std::shared_ptr<StockMovement>> &movements() const { return m_movements; }
    // The shown records: quantity above 0 and product still in the catalogue.
    int totalProducts() const;
    double totalStockInLocation() const;
    // "« Riz » -2": the products this location holds below zero (two devices
    // took the same units), for the warning of the header.
    QStringList negativeStocks() const;
    std::shared_ptr<AllProduct> product(const QString &pid) const { return m_productsByPid.value(pid); }

    void selectTab(const QString &key);
    QString selectedTab() const { return m_selectedTab; }

    void showEditLocationDialog();
    void openInternalTransfer();
    void showProductActionDialog(const std::shared_ptr<AllProduct> &product,
                                 const std::shared_ptr<ProductLocationStock> &record);
    void transferToDefaultLocation(const std::shared_ptr<AllProduct> &product,
                                   const std::shared_ptr<ProductLocationStock> &record,
                                   const std::shared_ptr<Location> &defaultLocation);

    LocationSale &sale() { return *m_sale; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // The tab buttons and the list of the selected tab (the header stays).
    void showTab();
    QWidget *buildStockList();
    QWidget *buildMovementsList();
    QWidget *stockRow(const std::shared_ptr<ProductLocationStock> &record, QWidget *parent);
    QWidget *movementRow(const std::shared_ptr<StockMovement> &movement, QWidget *parent);
    void showBusy(bool busy);
    bool isShownRecord(const ProductLocationStock &record) const;
    // The figures and address card under the app bar.
    void buildHeader();
    // The height of a movement row of its kind (with or without notes).
    int movementHeight(const std::shared_ptr<StockMovement> &movement);
    // The list of the selected tab follows its records: the rows of records
    // still listed keep their cards, only new or changed ones are made.
    void followList(const QList<const void *> &before, bool remakeAll);

    std::shared_ptr<Location> m_location;
    // This location's records and internal transfers, read once and followed through the boxes' changes.
    std::unique_ptr<BoxSubset<ProductLocationStock>> m_records;
    std::unique_ptr<BoxSubset<StockMovement>> m_transfers;
    QList<std::shared_ptr<ProductLocationStock>> m_locationStocks;
    QList<std::shared_ptr<ProductLocationStock>> m_shownStocks;
    QList<std::shared_ptr<StockMovement>> m_movements;
    QHash<QString, std::shared_ptr<AllProduct>> m_productsByPid;
    QHash<QString, QString> m_locationNames;
    // What loadData() must read again: the boxes changed since it last ran.
    bool m_locationsStale = true;
    bool m_productsStale = true;
    int m_recordsRevision = -1;
    int m_transfersRevision = -1;
    // What the header was last built from.
    QString m_headerShown;
    // Records saved or removed since then, whose rows are made anew (a
    // record edited in place and saved again keeps its address).
    QSet<const void *> m_touched;
    int m_rowHeightWithNotes = 0;
    int m_rowHeightWithoutNotes = 0;
    QString m_selectedTab = QStringLiteral("stock");
    LocationSale *m_sale = nullptr;

    QLabel *m_title = nullptr;
    QLabel *m_titleIcon = nullptr;
    QWidget *m_header = nullptr;
    QVBoxLayout *m_headerLayout = nullptr;
    QPushButton *m_stockTab = nullptr;
    QPushButton *m_movementsTab = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_overlay = nullptr;
};
