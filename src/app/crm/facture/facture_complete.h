#pragma once

#include "crm/facture/facture_document.h"
#include "crm/facture/facture_figures.h"
#include "models/document_records.h"
#include "models/sale_records.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class QToolButton;

// The invoice view: one invoice (or one sale of an invoice) in full, with
// its customer, lines or sales, summary and footer; it shares and prints
// the invoice's A4 document, opens the editor and marks the invoice paid.
class FactureComplete : public QWidget
{
    Q_OBJECT
public:
    explicit FactureComplete(const QMap<QString, QString> &factureData, QWidget *parent = nullptr);
    ~FactureComplete() override;

    const QMap<QString, QString> &factureData() const { return m_factureData; }

    // What the screen shows, for the tests and the document.
    std::shared_ptr<AllFacture> facture() const { return m_facture; }
    const QList<std::shared_ptr<AllItem>> &items() const { return m_items; }
    const QList<std::shared_ptr<AllVente>> &ventes() const { return m_ventes; }
    bool isLoading() const { return m_isLoading; }
    bool isIacFacture() const { return m_isIacFacture; }
    std::optional<QString> clientName() const { return m_clientName; }
    std::optional<QString> clientPhone() const { return m_clientPhone; }
    std::optional<QString> clientEmail() const { return m_clientEmail; }
    QByteArray validLogoBytes() const;
    FactureFigures figures() const;
    // The number shown in the header and as the barcode.
    QString numberText() const;
    // The customer shown: name, phone, e-mail.
    std::array<QString, 3> shownCustomer() const;

    // The document's bytes (empty when it could not be built).
    QByteArray buildPdfBytes();
    // The document written as "facture_<number>.pdf"; empty on failure.
    QString savePdfToFile(const QByteArray &bytes);
    void print();
    void sharePdf();
    void markFactureAsPaid();
    void openEditFacture();

    // The lines an update carries, each with its sale id.
    Json factureItemsPayload() const;

    // The shop logo and the default one, once loaded.
    static bool isValidImageBytes(const QByteArray &bytes);
    static QByteArray defaultTevoLogoBytes();

signals:
    void loaded();
    void logoLoaded();

private:
    void loadFacture();
    void loadItems();
    void loadLogo();
    void loadCustomerInfo();
    QString value(const char *key) const;
    std::optional<QString> valueOpt(const char *key) const;
    void pushUpdate(const std::shared_ptr<AllFacture> &facture);
    // The document written to its file; empty (and said) on failure.
    QString writeDocument();
    void rebuild();
    QWidget *buildCard();
    QLayout *buildCardHeader(QWidget *card, const QString &number);
    QLayout *buildCardCustomer();
    QLayout *buildCardLines();
    QWidget *buildCardSummary(QWidget *card);
    QWidget *buildCardFooter(QWidget *card, const QString &number);
    FactureDocument::ViewInput documentInput();

    QMap<QString, QString> m_factureData;
    std::shared_ptr<AllFacture> m_facture;
    QList<std::shared_ptr<AllItem>> m_items;
    QList<std::shared_ptr<AllVente>> m_ventes;
    QList<std::pair<QString, QList<std::shared_ptr<AllItem>>>> m_itemsByVente;
    bool m_isLoading = true;
    bool m_isIacFacture = false;
    QByteArray m_logoBytes;
    QByteArray m_defaultLogoBytes;
    std::optional<QString> m_clientName, m_clientPhone, m_clientEmail;
    int m_loadRun = 0;

    QVBoxLayout *m_body = nullptr;
    QWidget *m_card = nullptr;
    QToolButton *m_editButton = nullptr;
    QToolButton *m_validateButton = nullptr;
};
