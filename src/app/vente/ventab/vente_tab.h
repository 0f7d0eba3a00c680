#pragma once

#include "models/table_records.h"
#include "platform/json.h"
#include "services/sale/sale_writer.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;
class ModalLayer;
class ProductListNotifier;
class VenteTabCatalogue;
class VenteTabState;
class VirtualCardGrid;

// The checkout of one open tab of a restaurant table or floating table:
// catalogue and scan (wide layout), cart lines, totals, kitchen order,
// payment sheet, split payment, credit and slate, and the sale.
class VenteTab : public QWidget
{
    Q_OBJECT
public:
    explicit VenteTab(const AllVentab &ventab, QWidget *parent = nullptr);
    ~VenteTab() override;

    const AllVentab &ventab() const;
    VenteTabState &state() { return *m_state; }
    // The caller shows the screen with another tab.
    void setVentab(const AllVentab &ventab);
    bool isDesktopLayout() const { return m_desktop; }

    // ---- Actions (the controls call them; tests too).
    void scanCodeBarre();
    void regler();
    void credit();
    void alertD();
    void openPaymentSheet();
    void onPaymentCard(const QString &mode);
    void alertComplement(qint64 remainder, const QString &firstMode);
    void openClientSelector(const QString &kind);
    void createVente(const QString &type, const QString &mode, const QString &cpar, const QString &mtc);
    void createOrUpdateCommandeCuisine();
    void showPriceDialog(int index);
    void showRemiseEditDialog(qint64 current, qint64 maximum);
    void showReductionDialog();
    void showDeleteFloatingTableDialog();
    void pickCustomer();
    void openProductSelection();

    // The receipt screen of the recorded sale; `closed` once it is left.
    using OpenReceipt = std::function<void(QWidget *context, const Json &receipt, std::function<void()> closed)>;
    static void setOpenReceipt(OpenReceipt open);

    ModalLayer *openSheet() const;

signals:
    void saleFinished(const SaleResult &result);
    // The screen left (back arrow, floating table deleted, tabs paid).
    void closed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void requestRedraw();
    void redraw();
    // The catalogue follows the shared product list, the search and the
    // width; a tap or a cart change never touches it.
    void requestCatalogueSync();
    void syncCatalogue();
    void applyCatalogueShape();
    QWidget *buildProductCard(int index, QWidget *parent);
    void rebuildPanel();
    void updateAmounts();
    QWidget *buildAppBar();
    QWidget *buildSearchBar();
    QWidget *buildPanel();
    QWidget *buildCartHeader(QWidget *panel);
    QWidget *buildCartLines(QWidget *panel);
    QWidget *buildPaymentArea(QWidget *panel);
    void buildRecuField(QWidget *pay, QVBoxLayout *pv);
    QWidget *buildLineCard(const Json &line, int index);
    QWidget *buildTotals();
    QWidget *buildSheetContent();
    QWidget *buildEmptyState();
    void finishSale(const SaleResult &result);
    void startCreditSale(const QString &mode);
    void closeScreen();
    ProductListNotifier *productList();
    QString money(qint64 amount) const;

    std::unique_ptr<VenteTabState> m_state;
    bool m_desktop = false;
    bool m_redrawPending = false;
    bool m_cardTapped = false;
    bool m_closing = false;
    QLabel *m_title = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QWidget *m_body = nullptr;
    QHBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_left = nullptr;
    QLineEdit *m_search = nullptr;
    QStackedWidget *m_productStack = nullptr;
    VirtualCardGrid *m_productGrid = nullptr;
    std::unique_ptr<VenteTabCatalogue> m_catalogue;
    QTimer *m_catalogueTimer = nullptr;
    bool m_productsChanged = false;
    // Slices of the shared list not yet taken (see requestCatalogueSync).
    bool m_slicesWaiting = false;
    // Cards side by side (a window above 1200 pixels) or one per row.
    bool m_cardGrid = false;
    QWidget *m_panelHost = nullptr;
    QVBoxLayout *m_panelLayout = nullptr;
    QLineEdit *m_recu = nullptr;
    QLabel *m_recuError = nullptr;
    QLabel *m_recuIcon = nullptr;
    QLabel *m_recuBadge = nullptr;
    QPointer<ModalLayer> m_sheet;
    QPointer<QWidget> m_sheetContent;
    QPointer<ProductListNotifier> m_products;
};
