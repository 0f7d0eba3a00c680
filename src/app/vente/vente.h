#pragma once

#include "platform/json.h"
#include "vente/vente_state.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ProductCard;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTabBar;
class QTimer;
class QVBoxLayout;
class VenteCatalogue;
class VenteCheckout;

// The sales counter: tabs of carts, the catalogue beside the cart panel on a
// wide window (from 900 pixels), the cart alone on a narrow one.
// `embedded`: shown inside the restaurant screen, without a close button.
class Vente : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cartPanelWidth = 500;
    static constexpr int gridFromWidth = 1200;  // wider: grid, else list

    explicit Vente(bool embedded = false, QWidget *parent = nullptr);
    ~Vente() override;

    bool embedded() const { return m_embedded; }
    // The holders a counter uses when no application root exists.
    static VenteState::Holders fallbackHolders();
    // The application root hands its holders to every counter it shows
    // (empty function: none, the fallback ones are used).
    static void setSharedHolders(std::function<VenteState::Holders()> source);
    static VenteState::Holders sharedHolders();
    VenteState &state() { return *m_state; }
    VenteCatalogue &catalogue() { return *m_catalogue; }

    // The card of cart line `line` at `index` of the current tab's lines
    // (plus / minus / quantity dialog / price dialog).
    QWidget *buildSelectedProductCard(const CartLine &line, int index, QWidget *parent);

    bool isWideLayout() const;
    // The barcode scan of the catalogue's scan button.
    void scanCodeBarre();
    void requestSearchFocus();
    // The search takes the keyboard unless a field already has it: typing
    // (or a keyboard-wedge scanner's first code) on an idle counter goes
    // to the search.
    void offerSearchFocus();
    // Back navigation: saves, checks, then closes the route.
    void handleBackRequest();
    // Opens the product selection page for the current tab.
    void openProductSelection();
    // Redraws now instead of at the next turn of the event loop (tests).
    void redrawNow();

signals:
    // After every redraw.
    void redrawn();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void initState();
    void takeSearchFocusOffer();
    void firstFrame();
    void getAllData();
    void setupRecordListeners();
    void onRecordEvent(const QString &logLine, bool product, const std::optional<QStringList> &touched);
    // The shown cards of these products filled again on the next turn.
    void refillCardsOf(const QStringList &pids);
    void scheduleRedraw();
    void redraw();
    void deactivate();
    void dispose();

    void buildHeader();
    void rebuildTabBar();
    // The location the counter sells from, and the seller's choice of it.
    void refreshLocationButton();
    void openLocationMenu();
    void rebuildBody();
    QWidget *buildPOSLayout();
    QWidget *buildMobileLayout();
    QWidget *buildMobileFrame();
    QWidget *buildCataloguePanel();
    // Refills the catalogue's cards (kept from one search to the next) and
    // shows the loading line, the empty state or the "more" row.
    void rebuildProductArea();
    QWidget *buildLoadingState();
    QWidget *buildEmptyState();
    void updateLoadingOverlay();
    void onScroll();
    void loadMoreProducts();
    void onSearchTextChanged(const QString &text);
    void closeToHome();
    // While a tab's sale is being written: says so and returns true.
    bool refuseWhileSaleIsWritten();
    void openCustomerPicker();
    void openTroc();
    // `typed`: what the entry starts with instead of the line's quantity.
    void showQuantityDialog(int index, const QString &typed = QString());
    void showPriceDialog(const CartLine &line);
    void showProductNotFound(const QString &code);

    bool m_embedded;
    std::unique_ptr<VenteState> m_state;
    std::unique_ptr<VenteCatalogue> m_catalogue;
    std::unique_ptr<VenteCheckout> m_checkout;
    // The search field's text, and the query it becomes after the debounce.
    QString m_typedSearch;
    QString m_searchQuery;
    bool m_redrawPending = false;
    bool m_built = false;
    bool m_lastWide = false;
    bool m_tabBarUpdating = false;
    int m_generation = 0;

    QVBoxLayout *m_rootLayout = nullptr;
    QWidget *m_header = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_newTabButton = nullptr;
    QPushButton *m_barloButton = nullptr;
    QPushButton *m_locationButton = nullptr;
    QTabBar *m_tabBar = nullptr;
    QWidget *m_bodyHost = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_cataloguePanel;
    QPointer<QWidget> m_cartPanel;
    QPointer<QWidget> m_cartPanelHost;
    QPointer<QWidget> m_mobileContent;
    QPointer<QWidget> m_bottomBlock;
    bool m_bottomBlockCaisse = false; // the switch the bottom block was built for
    QPointer<QLineEdit> m_searchField;
    bool m_searchFocusOffered = false;
    QPointer<QScrollArea> m_productScroll;
    // The catalogue's area, its grid and the cards it refills (all owned by the area).
    QPointer<QWidget> m_productArea;
    QVBoxLayout *m_productColumn = nullptr;
    QGridLayout *m_productGrid = nullptr;
    QList<ProductCard *> m_cardPool;
    QSet<QString> m_cardsToRefill;
    int m_gridColumns = 0;
    QPointer<QWidget> m_productStatus;
    QString m_productStatusName;
    QPointer<QWidget> m_loadingMoreRow;
    QPointer<QWidget> m_overlay;
    QString m_shownProductsSignature;

    QTimer *m_searchDebounce = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QElapsedTimer m_refreshDue;
    static constexpr qint64 refreshAtMostMs = 1000;
    QTimer *m_autoSaveTimer = nullptr;
    QList<QMetaObject::Connection> m_connections;
};
