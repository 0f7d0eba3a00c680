#pragma once

#include "common/change_batch.h"
#include "models/kitchen_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "services/sale/customer_slots.h"
#include "services/sale/sale_writer.h"
#include "vente/text_controller.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

// The four busy flags of a tab's checkout, and what each control may do
// while they hold.
struct TabBusyFlags
{
    bool isProcessingPayment = false; // the payment sheet is open
    bool isProcessingCredit = false;  // a credit or slate sale was started
    bool isPaymentStarted = false;    // a payment card was tapped
    bool isCreatingVente = false;     // a sale or a kitchen order is being written

    bool creditEnabled() const { return !isProcessingCredit && !isProcessingPayment && !isCreatingVente; }
    bool reglerEnabled() const { return !isProcessingCredit && !isCreatingVente; }
    bool kitchenEnabled() const { return creditEnabled(); }
    // The sheet (or its close) is over: payment and credit flags drop,
    // a sale being written keeps its own.
    void sheetClosed() { isProcessingPayment = isProcessingCredit = isPaymentStarted = false; }
    void saleEnded() { isCreatingVente = isProcessingPayment = isProcessingCredit = false; }

    bool operator==(const TabBusyFlags &) const = default;
};

// The state of one table-tab checkout: the tab record, its working cart,
// customer, amounts and flags, and the rules that change them. The screen
// (VenteTab) draws it and calls these operations; it redraws on changed().
class VenteTabState : public QObject
{
    Q_OBJECT
public:
    using ProductList = QList<std::shared_ptr<AllProduct>>;

    // `ventab` is looked up in "ventabs" by its vtid so that write-backs
    // change the stored record; a tab no longer stored is kept as given and
    // stored again at its first write-back (its cart is never dropped).
    explicit VenteTabState(const AllVentab &ventab, QObject *parent = nullptr);

    // The tab record, the stored one when "ventabs" holds it; its cart is
    // written back from the working cart.
    const AllVentab &ventab() const { return *m_ventab; }
    TextController recuController;

    // ---- The working cart, customer, amounts and flags. Each setter emits
    // changed() when the value changes.
    const Json &selected() const { return m_selected; }
    void setSelected(const Json &lines);
    const ContactInfo &contacInfo() const { return m_contacInfo; }
    void setContacInfo(const ContactInfo &info);
    // A customer picked for the tab: their own remise replaces a typed one.
    void chooseCustomer(const ContactInfo &info);
    // The received amount as "Régler" read it; the sale records it.
    std::optional<QString> montantRecuSaisi() const { return m_montantRecuSaisi; }
    void setMontantRecuSaisi(const std::optional<QString> &text);
    // The field's amount and the change, which follow the field (amountsChanged()).
    std::optional<qint64> montantRecu() const { return m_montantRecu; }
    std::optional<qint64> resteOuARendre() const { return m_resteOuARendre; }
    // The remise typed in its dialog, in place of the customer's percentage.
    std::optional<qint64> remiseOverride() const { return m_remiseOverride; }
    std::optional<qint64> reductionAmount() const { return m_reductionAmount; }
    void setReductionAmount(std::optional<qint64> amount);
    bool tvaEnabled() const { return m_tvaEnabled; }
    void setTvaEnabled(bool on);
    const TabBusyFlags &flags() const { return m_flags; }
    void setFlags(const TabBusyFlags &flags);
    // One step on a copy of the flags, e.g. `[](TabBusyFlags &f) { f.sheetClosed(); }`.
    template <typename Step>
    void changeFlags(Step step)
    {
        TabBusyFlags f = m_flags;
        step(f);
        setFlags(f);
    }
    std::optional<QString> currentPointDeVenteId() const { return m_currentPointDeVenteId; }
    void setCurrentPointDeVenteId(const std::optional<QString> &id);
    // The search field's text. No changed(): the catalogue follows the field
    // through its debounce, and the cart panel does not show it (a redraw
    // per keystroke would rebuild the panel for nothing).
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text) { m_searchText = text; }

    // Holds changed() back while it lives (nested batches: until the
    // outermost ends), then emits it once if anything asked for it: a step
    // that sets several fields redraws once, with all of them set.
    using ChangeBatch = ::ChangeBatch<VenteTabState>;

    // ---- Start-up and the tab record.
    static bool readTvaSwitch();
    void loadTvaStatus();
    // Another tab given by the caller: its cart replaces the working one when
    // its vtid differs and its cart reads as a list.
    void reloadFromVentab(const AllVentab &other);
    bool isFloating() const;
    QString title() const;
    // Cart → tab record → "ventabs" → "tables_sync" → changed().
    void writeBack();
    void emitTablesSyncFromVentab();
    // Removes the floating table's tab ("remove" event, local delete, queued
    // "ventab" delete). False when the tab could not be deleted.
    bool deleteFloatingTable(QString *error = nullptr);

    // ---- Amounts (whole francs).
    static qint64 parseInt(const QString &text);
    static qint64 parseInt(const Json &value);
    qint64 sum() const;
    struct Breakdown {
        qint64 subtotal = 0;
        qint64 remiseAmount = 0;
        qint64 subtotalApresRemise = 0;
        qint64 tvaAmount = 0;
        qint64 totalFinal = 0;
    };
    Breakdown computeTotalWithRemise() const;
    qint64 remisePercentDisplay() const;
    void onMontantRecuChanged();
    void calculateResteOuARendre();
    void autoFillMontantRecu();
    // "OK" of the discount dialog.
    void applyRemiseText(const QString &text, qint64 maximum);
    // The total before the reduction (the reduction dialog's ceiling).
    qint64 reductionCeiling() const;
    // "Appliquer": the field's message, or "" when applied.
    QString applyReductionText(const QString &text, qint64 ceiling);
    // The panel's "Montant reçu" check: message or "".
    static QString validateRecu(const QString &text);
    // A typed received amount in whole francs ("1500", " 1 500 ", "1500.0");
    // nothing for a text that is not one ("abc", "12.5").
    static std::optional<qint64> receivedAmount(const QString &text);

    // ---- Catalogue and cart lines.
    static bool shouldDisplayProduct(const AllProduct &product);
    ProductList filteredProducts(const ProductList &products) const;
    // Card tap; false when a line's quantity cannot be read (nothing changed).
    bool tapProduct(const std::shared_ptr<AllProduct> &product);
    enum class ScanOutcome { Ignored, Added, Increased, NotFound };
    ScanOutcome scanCode(const QString &code);
    static bool isMinQuantity(const Json &line);
    void plus(int index);
    // `atMinimum` as the card decided when it was built.
    void minus(int index, bool atMinimum);
    QString priceMinimum(const Json &line) const;
    // The price dialog's check: the message, or "" when accepted.
    static QString validateNewPrice(const QString &text, const QString &minimum);
    void setPriceOfKey(const QString &keyText, const QString &price);

    // ---- Kitchen order.
    std::optional<QString> kitchenPointDeVente() const;
    std::shared_ptr<CommandeCuisine> findExistingCommandeCuisine() const;
    // Whether the order was made for this tab (at or after its opening).
    bool orderBelongsToTab(const CommandeCuisine &order) const;
    Json getAddedItems(const CommandeCuisine &order) const;
    enum class KitchenButton { Hidden, Passer, MettreAJour };
    KitchenButton kitchenButton() const;
    bool kitchenTermine() const;
    struct KitchenResult {
        enum class Status { EmptyCart, NoPointDeVente, Created, Updated, NothingAdded, Failed };
        Status status = Status::EmptyCart;
        QString message;
    };
    KitchenResult createOrUpdateCommandeCuisine();

    // ---- Sale.
    // The received amount recorded for this road.
    QString recuFor(const QString &type, const QString &mode) const;
    SaleInput saleInput(const QString &type, const QString &mode, const QString &cpar, const QString &mtc) const;
    // A slate's conditions: the first failure's message (and its kind), or
    // "" when the slate may be created.
    struct Refusal {
        QString message;
        bool red = false;
    };
    static Refusal ardoiseRefusal(const QVariantList &result);
    static std::shared_ptr<AllUser> resolveCustomer(const QVariantList &result);

signals:
    void changed();
    // The received amount or the change moved (the panels update in place).
    void amountsChanged();

private:
    // Sets `field` and asks for changed() when the value differs.
    template <typename T>
    void assign(T &field, const T &value);
    void notifyChanged();
    KitchenResult createCommandeCuisine();
    KitchenResult updateCommandeCuisine(const std::shared_ptr<CommandeCuisine> &order);
    qint64 tabOpenedAtMs() const;

    std::shared_ptr<AllVentab> m_ventab;
    Json m_selected = Json::array();
    ContactInfo m_contacInfo;
    std::optional<QString> m_montantRecuSaisi;
    std::optional<qint64> m_montantRecu;
    std::optional<qint64> m_resteOuARendre;
    std::optional<qint64> m_remiseOverride;
    std::optional<qint64> m_reductionAmount;
    bool m_tvaEnabled = false;
    TabBusyFlags m_flags;
    std::optional<QString> m_currentPointDeVenteId;
    QString m_searchText;
    friend class ::ChangeBatch<VenteTabState>;
    ChangeGate m_changeGate;
};
