#pragma once

#include "common/change_batch.h"
#include "common/dazoz_format.h"
#include "platform/json.h"
#include "services/sale/customer_slots.h"
#include "vente/vente_tab_data.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class AllProduct;
class Location;
class ProductListNotifier;
class VenteCartProvider;
class VenteProvider;
class VenteUiProvider;

// The state of one counter screen: its tabs, the screen-wide checkout flags,
// the feature switches and the saves of the tabs. No widget: the screen
// (Vente) draws it and redraws on changed().
class VenteState : public QObject
{
    Q_OBJECT
public:
    struct Holders {
        VenteProvider *vente = nullptr;
        VenteCartProvider *cart = nullptr;
        VenteUiProvider *ui = nullptr;
        ProductListNotifier *products = nullptr;
    };

    explicit VenteState(const Holders &holders, QObject *parent = nullptr);
    ~VenteState() override;

    // ---- Screen-wide checkout flags (the checkout sets and clears them).
    // Each setter emits changed() when the value changes.
    bool isCheckoutBusy() const { return m_isCheckoutBusy; } // payment sheet open
    void setCheckoutBusy(bool busy);
    bool isCreditStarted() const { return m_isCreditStarted; } // a credit sale was started; never cleared here
    void setCreditStarted(bool started);
    bool isPaymentStarted() const { return m_isPaymentStarted; } // a payment-mode card started a paid sale
    void setPaymentStarted(bool started);
    std::optional<QString> recu() const { return m_recu; } // "Montant reçu" as the payment form saved it
    void setRecu(const std::optional<QString> &recu);
    std::optional<QString> lastPaymentError() const { return m_lastPaymentError; }
    void setLastPaymentError(const std::optional<QString> &error);

    // ---- Switches and identity (read at start and on settings changes).
    bool tvaSwitch() const { return m_tvaSwitch; }
    void setTvaSwitch(bool on);
    bool creditEnabled() const { return m_creditEnabled; }
    bool caisseEnabled() const { return m_caisseEnabled; }
    void setCaisseEnabled(bool on);
    bool barloEnabled() const { return m_barloEnabled; }
    std::optional<QString> typebise() const { return m_typebise; }
    void setTypebise(const std::optional<QString> &type);
    std::optional<QString> pointDeVenteId() const { return m_pointDeVenteId; }
    void setPointDeVenteId(const std::optional<QString> &id);
    std::optional<QString> shopId() const { return m_shopId; }

    // Money text of an amount (see DazozFormat).
    QString format(const QString &amount) { return m_format(amount); }
    QString format(qint64 amount) { return m_format(amount); }

    // Holds changed() back while it lives (nested batches: until the
    // outermost ends), then emits it once if anything asked for it. A step
    // that sets several flags then redraws the panels once, with all of
    // them set, instead of once per flag.
    using ChangeBatch = ::ChangeBatch<VenteState>;

    // ---- Holders.
    VenteProvider *venteProvider() const { return m_holders.vente; }
    VenteCartProvider *venteCartProvider() const { return m_holders.cart; }
    VenteUiProvider *venteUiProvider() const { return m_holders.ui; }
    ProductListNotifier *productList() const { return m_holders.products; }

    // ---- Tabs.
    const std::vector<std::unique_ptr<VenteTabData>> &tabs() const { return m_tabs; }
    int tabCount() const { return int(m_tabs.size()); }
    // The holder's index (may be out of range).
    int currentTabIndex() const;
    // The current tab; creates one first when there is none.
    VenteTabData &currentTab();
    VenteTabData *tabAt(int index) const;
    // Appends an empty tab named "Vente " + (open tabs + 1) and makes it current.
    VenteTabData &createNewTab();
    // The close mark: removes the tab, or empties the last open one.
    void closeTab(int position);
    // A tab of the strip was picked. Refused (false) while a sale is
    // written: its payment would be started from another tab's cart.
    bool selectTab(int index);
    // A tab's sale is being written: the counter must not close, nor its
    // tabs be added or closed, until the write has ended.
    bool isSaleBeingWritten() const;
    // After the receipt: drops every finalised tab and makes the first open
    // one current, or a new tab when none is left.
    void removeFinalizedTabs();

    // ---- The current tab's values.
    CartLines &selected() { return currentTab().selected; }
    ContactInfo contacInfo() { return currentTab().contacInfo; }
    // Stores the customer and saves the tabs at once; the caller redraws.
    void setContacInfo(const ContactInfo &info);
    qint64 sum() { return currentTab().total(); }

    // ---- Saves.
    // True when the tabs may be written for the shop in the preferences.
    bool shouldPersistCarts();
    // Debounced: VenteProvider writes 350 ms after the last request.
    void saveVenteTabs();
    // Immediate; cancels a pending debounced write. Removes "vente_tabs"
    // when no tab is open (the last cart was sold).
    void saveVenteTabsSyncForce();
    // At start: rebuilds the tabs from "vente_tabs" (one empty tab when
    // nothing usable is stored).
    void restoreVenteTabs();
    // The tabs text as it would be saved (open tabs only).
    QString serializeOpenTabs(int *openCount = nullptr);
    bool isSavingTabs() const { return m_isSavingTabs; }

    // ---- Cart copy and redraw.
    // Hands VenteCartProvider a copy of the current tab's lines and redraws.
    void syncCartNotifierAndUi();
    // Asks the screen to redraw (coalesced; held back during a ChangeBatch).
    void requestRedraw();

    // ---- Catalogue entries and cart-line operations (the one adding rule).
    // Card tap: the counter's sale price, default location.
    void addProductFromCard(const std::shared_ptr<AllProduct> &product);
    // Scanned code: the first product bearing it exactly. False when none.
    bool addProductFromScan(const QString &code);
    // A code typed or sent by a keyboard scanner into the search field, then
    // Enter: added as a scan when exactly one product bears it (blanks
    // around it ignored). False otherwise: the text stays a search.
    bool addProductFromTypedCode(const QString &text);
    // The plus, minus and dialog changes of the line at `index` of the current tab.
    void increaseLine(int index);
    void decreaseLine(int index);
    void setLineQuantity(int index, double quantity);
    void setLinePrice(const QString &keyText, const QString &prix);
    double productQuantityInCart(const QString &keyText);

    // ---- Locations.
    std::shared_ptr<Location> getDefaultLocation();
    // Whole-number stock of the product at the location (first record).
    qint64 getStockInLocation(const QString &productId, const QString &locationId);
    std::shared_ptr<Location> findLocationWithStock(const QString &productId, double needed);
    // The location the counter sells from (SaleLocation), nothing when no
    // location is active.
    std::shared_ptr<Location> saleLocation();
    // The seller's choice: the current tab's lines that sold from the
    // counter's location sell from the new one.
    void setSaleLocation(const QString &locationId);
    // The lines of the product in the current tab sell from the location.
    void sellProductFrom(const QString &productId, const QString &locationId);

    // ---- Lifecycle (called by the screen).
    void readSwitches();
    // Settings notifier: a shop change resets the carts, else re-reads the switches.
    void onSettingsChanged();
    void resetCartsForShopChange();
    // Leaving the screen (back navigation, deactivation): clears wrong
    // finalised marks, logs, and saves.
    void logTabsBeforeLeaving(const QString &headline);
    bool hasLeft() const { return m_hasLeft; }
    void markLeft() { m_hasLeft = true; }
    void markDisposed() { m_isDisposed = true; }
    bool isDisposed() const { return m_isDisposed; }

    // Whether the sales box holds a sale with this id.
    static bool saleIsRecorded(const QString &vid);

    // Finds the product record of a line's key (nullptr when gone).
    static std::shared_ptr<AllProduct> productForKey(const QString &keyText);

signals:
    // Redraw.
    void changed();
    // The tab list or the current tab changed.
    void tabsChanged();
    // The current tab's "Montant reçu" text changed.
    void montantRecuChanged();
    // A product went into the cart from the catalogue or the scan: the
    // screen empties its search field and gives it the focus.
    void searchResetRequested();
    // A product went into the cart without a price that reads (blank or
    // no amount): it would be sold at 0 F unless the seller corrects it.
    void priceUnreadable(const QString &productName);

private:
    void tellIfPriceUnreadable(const AllProduct &product, const QString &prix);
    void attachRecuHandler();
    void logRestoredTabs(int index) const;
    void correctFinalizedWithLines();
    // Saved: not finalised, and not the cart of a sale already recorded.
    static bool isSavable(const VenteTabData &tab);
    Json serializeTab(const VenteTabData &tab, bool quiet);
    std::optional<QString> prefShopId() const;

    // Sets `field` and asks for a redraw when the value differs.
    template <typename T>
    void assign(T &field, const T &value);

    Holders m_holders;
    bool m_isCheckoutBusy = false;
    bool m_isCreditStarted = false;
    bool m_isPaymentStarted = false;
    std::optional<QString> m_recu;
    std::optional<QString> m_lastPaymentError;
    bool m_tvaSwitch = false;
    bool m_creditEnabled = true;
    bool m_caisseEnabled = false;
    bool m_barloEnabled = false;
    std::optional<QString> m_typebise;
    std::optional<QString> m_pointDeVenteId;
    DazozFormat m_format;
    friend class ::ChangeBatch<VenteState>;
    ChangeGate m_changeGate;
    std::vector<std::unique_ptr<VenteTabData>> m_tabs;
    std::optional<QString> m_shopId;
    bool m_isSavingTabs = false;
    bool m_hasLeft = false;
    bool m_isDisposed = false;
    QPointer<TextController> m_attachedRecu;
    QMetaObject::Connection m_recuConnection;
};
