#pragma once

#include "models/product_record.h"
#include "models/sale_records.h"
#include "models/store/store_key.h"
#include "platform/json.h"
#include "services/sale/customer_slots.h"
#include "vente/editvente/edit_vente_amounts.h"
#include "vente/text_controller.h"

#include <QList>
#include <QStringList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What the sale editor holds while one recorded sale is being changed: the
// cart lines, the customer, the VAT decision, the received amount, the
// flags of the payment steps, and the save of the changed sale.
//
// The lines come at once from what the opener gives (else from the sale's
// items), so "Crédit" and "Régler" never save an empty cart by accident.
// VAT is decided once from the record and those lines; afterwards only a
// change of the shop's settings decides it again.
class RecordBatch;

class EditVenteState : public QObject
{
    Q_OBJECT
public:
    using ProductEntry = std::pair<quint32, std::shared_ptr<AllProduct>>;

    EditVenteState(const Json &selected, qint64 sum, const Json &allC, std::shared_ptr<AllVente> vente,
                   std::optional<StoreKey> venteKey, QObject *parent = nullptr);
    ~EditVenteState() override;

    // ---- What the screen reads.
    Json selected = Json::array();
    qint64 sum = 0;
    Json allC;
    std::shared_ptr<AllVente> vente;
    std::optional<StoreKey> venteKey;   // the sale's key in "allsventes"
    TextController recuController;
    std::optional<qint64> montantRecu;
    std::optional<qint64> resteOuARendre;
    ContactInfo clientInfo;
    EditVenteAmounts::VatDecision vat;
    const qint64 idBase;

    // ---- The payment steps; each setter emits changed() when the value changes.
    // The field's text as "Régler" saved it.
    std::optional<QString> recu() const { return m_recu; }
    void setRecu(const std::optional<QString> &recu);
    bool isPaymentStarted() const { return m_isPaymentStarted; }
    void setPaymentStarted(bool started);
    bool isCreditChosen() const { return m_isCreditChosen; }
    void setCreditChosen(bool chosen);
    bool isPaymentInProgress() const { return m_isPaymentInProgress; }
    void setPaymentInProgress(bool inProgress);
    bool isModeChosen() const { return m_isModeChosen; }
    void setModeChosen(bool chosen);
    // From the save's start to its end (the save sets and clears it).
    bool isSaving() const { return m_isSaving; }
    // The lines and amounts are in (set once at start).
    bool isLoaded() const { return m_isLoaded; }

    // ---- Catalogue.
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    // Every product of the box in key order, or those matching the search
    // text; computed once per search text and product-box change.
    const QList<ProductEntry> &filteredProducts();
    // The product of a line, read under its store key ("key" as text).
    std::shared_ptr<AllProduct> productOfLine(const Json &line) const;
    // Index of the first line of the product, or -1.
    int lineIndexOf(quint32 productKey) const;
    void addProductToCart(const std::shared_ptr<AllProduct> &product, quint32 key);
    // Adds the first product (lowest key) whose barcode is `code`; false
    // when there is none.
    bool addByBarcode(const QString &code);

    // ---- Lines.
    void increment(int index);
    // Lowers the quantity, or removes the line at its minimum.
    void decrement(int index);
    // Sets the price of the first line with the key of the line at `index`
    // (that line itself when it has no product key).
    void setLinePrice(int index, const QString &prix);
    // The lowest price the price dialog accepts for the line (catalogue
    // price read leniently, else the line's own price), as a whole number
    // text; "" when neither reads.
    QString minimumPriceOf(const Json &line) const;

    // ---- Amounts.
    EditVenteAmounts::Figures figures() const;
    qint64 calculateSubtotal() const;
    void autoFillMontantRecu();
    void calculateResteOuARendre();
    // The customer (also clears it with nothing); redraws.
    void setClient(const ContactInfo &info);

    // The shop's VAT switch ("tva_enabled_<shop>", else "tva_enabled").
    static bool vatPreference();

    // ---- Save.
    // kind "1" paid, "2" credit. The change is written locally, then sent or
    // queued; `saveFinished` follows with the receipt map after the pause.
    void createVente(const QString &kind, const QString &mode, const QString &cpar, const QString &mtc);
    // The pause between the save and the receipt (tests shorten it).
    static void setSavePauseForTesting(int ms);
    static int savePauseMs();

    // The sale's items as cart lines (items found by vid through an index).
    Json loadItemsFromVente() const;

signals:
    // Lines, customer, flags or VAT changed: the screen redraws.
    void changed();
    // The received amount or the change moved (the field is not rebuilt).
    void amountsChanged();
    void saveFinished(const Json &receipt);
    // Nothing of the save was kept (French message); the save may be tried again.
    void saveFailed(const QString &message);
    // How the saved change stands with the server, when it is not confirmed.
    void notice(const QString &message, bool error);

private:
    // Sets `field` and emits changed() when the value differs.
    template <typename T>
    void assign(T &field, const T &value);
    void initializeForm(const Json &given);
    void onMontantRecuChanged(const QString &text);
    void reloadVatOnSettingsChange();
    void writeSave(bool online, const QString &kind, const QString &mode, const QString &cpar, const QString &mtc);
    // The steps of writeSave, in their order. A step that cannot write says
    // why (the reason the user reads, what the log keeps) and the save stops,
    // everything written taken back.
    struct SaveRun;
    struct SaveRefusal {
        QString reason;
        QString detail;
    };
    std::optional<SaveRefusal> saveCustomer(SaveRun &run);
    std::optional<SaveRefusal> replaceOldLines(SaveRun &run);
    std::optional<SaveRefusal> rewriteSale(SaveRun &run);
    std::optional<SaveRefusal> writeNewLines(SaveRun &run);
    std::optional<SaveRefusal> moveStock(SaveRun &run);
    std::optional<SaveRefusal> queueChange(SaveRun &run);
    std::optional<SaveRefusal> handOver(SaveRun &run);
    Json receiptOf(const SaveRun &run) const;
    void refuseSave(RecordBatch &written, const SaveRefusal &refusal);
    void finishSave(const Json &receipt);

    EditVenteAmounts::StoredVat m_stored;
    qint64 m_loadedSubtotal = 0;
    QString m_searchQuery;
    QList<ProductEntry> m_filtered;
    bool m_filteredValid = false;
    QList<ProductEntry> m_products;
    QStringList m_productTexts;
    bool m_productsValid = false;
    bool m_saveStarted = false;
    bool m_clientChanged = false;
    QList<QMetaObject::Connection> m_connections;
    std::optional<QString> m_recu;
    bool m_isSaving = false;
    bool m_isPaymentStarted = false;
    bool m_isCreditChosen = false;
    bool m_isPaymentInProgress = false;
    bool m_isModeChosen = false;
    bool m_isLoaded = false;
};
