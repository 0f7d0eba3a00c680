#pragma once

#include "models/document_records.h"
#include "models/product_record.h"
#include "models/sale_records.h"
#include "platform/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;
class QLabel;
class QComboBox;
class FactureTitleBar;

// The invoice editor: an invoice from sales (its sales can be taken off)
// or a pro forma (product lines added from the catalogue, changed,
// removed). It picks the customer, changes the state, saves the invoice
// and its lines locally and sends the update or queues it. It closes with
// the result true after a save that changed something.
class EditFacture : public QWidget
{
    Q_OBJECT
public:
    explicit EditFacture(std::shared_ptr<AllFacture> facture, QWidget *parent = nullptr);

    // One editor line: "key" (the product's store key), "pid", "nom",
    // "prix", "qt" (at least two digits).
    using Line = QMap<QString, QString>;

    bool isProformaMode() const;
    bool isLoaded() const { return m_loaded; }
    std::shared_ptr<AllFacture> facture() const { return m_facture; }
    const QList<Line> &selectedProducts() const { return m_selectedProducts; }
    const QList<std::shared_ptr<AllVente>> &ventes() const { return m_ventes; }
    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }
    std::optional<QString> clientName() const { return m_clientName; }
    std::optional<QString> clientPhone() const { return m_clientPhone; }

    void addProductToCart(const AllProduct &product);
    void updateProductQuantity(int index, const QString &quantity);
    void removeProductFromCart(int index);
    void removeVenteFromFacture(int index);
    qint64 calculateSubtotal() const;
    void changeFactureEtat(const QString &etat);
    // Saves locally; sends the update (or queues it) when asked.
    void saveItems(bool syncToServer = true);
    void saveAndPop();
    QString pdfTitle() const;
    QString buildFactureMessage() const;
    QByteArray buildPdfBytes() const;
    // "facture_<numero>_<ms>.pdf" in the exports folder; empty on failure.
    QString generatePdf() const;
    void handlePrint();
    void openPdfPreview();
    void shareWhatsApp();
    void scanCodeBarre();
    void openAddNewProduct();
    void openClientSelector();
    void showAddProductsDialog();
    // A customer answer of the picker: "id", "name", "phone", "email".
    static QMap<QString, std::optional<QString>> parseAddeurClientResult(const QVariantList &answer);

    Json buildItemsPayload() const;

signals:
    void loaded();

private:
    void initializeData();
    void loadProducts();
    void loadClientInfo();
    void loadItemsFromFacture();
    void loadProductsFromFacture();
    void updateFactureAmount();
    void persistProductItems();
    void syncFactureToServer();
    void refresh();
    QWidget *buildVenteCard(int index);
    QWidget *buildLineCard(int index);

    std::shared_ptr<AllFacture> m_facture;
    QList<std::shared_ptr<AllProduct>> m_products;
    QList<Line> m_selectedProducts;
    QList<std::shared_ptr<AllVente>> m_ventes;
    // Sale ids of the invoice that are not on this device: kept in `vid`.
    QStringList m_missingVids;
    std::optional<QString> m_clientName, m_clientPhone, m_clientEmail;
    bool m_loaded = false;
    bool m_changed = false;

    FactureTitleBar *m_bar = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_toolbar = nullptr;
    QLabel *m_clientLabel = nullptr;
    QComboBox *m_etatMenu = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_iacSummary = nullptr;
};
