#pragma once

#include "models/document_records.h"
#include "models/sale_records.h"
#include "models/store/store_key.h"
#include "services/sale/customer_slots.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QLineEdit;
class QTabBar;
class QTimer;
class QVBoxLayout;
class VirtualCardGrid;
namespace FactureCommon {
struct Submit;
}

// The shop's invoices, by state tab and search, newest first. Its "+" menu
// creates an invoice from recorded sales or an empty pro forma.
class Facture : public QWidget
{
    Q_OBJECT
public:
    explicit Facture(QWidget *parent = nullptr);

    // The invoices shown for the current tab and search, in order.
    QList<std::shared_ptr<AllFacture>> filteredFactures() const;
    void setSelectedTab(int index);
    void setSearchQuery(const QString &text);

    // The filter and order over given records: the seller's own invoices
    // (role "3": `auteur` is the uid or the token), the tab's state, the
    // search over number, amount and customer name; newest first.
    struct FilterInput {
        QString role, uid, token;
        int tab = 0;
        QString query; // lower-cased
    };
    static QList<std::shared_ptr<AllFacture>> filter(const QList<std::shared_ptr<AllFacture>> &all,
                                                     const FilterInput &in);

    // The sales the "from sales" dialog offers (sales and credit sales not
    // cancelled nor invoiced yet), newest first.
    static QList<std::shared_ptr<AllVente>> offeredVentes();
    static QList<std::shared_ptr<AllVente>> offeredVentes(const QList<std::shared_ptr<AllVente>> &ventes,
                                                          const QList<std::shared_ptr<AllFacture>> &factures);
    void showCreateFromVentesDialog();
    // Creates the invoice of the chosen sales for the picked customer.
    void createFactureFromVentes(const QStringList &vids, const QVariantList &customer);

    void showProformaForm();
    void createProformaFacture(const QString &commentaire);
    void setSelectedClient(const ContactInfo &client) { m_selectedClient = client; }
    const ContactInfo &selectedClient() const { return m_selectedClient; }

    // What a tap on an invoice opens.
    void openFacture(const std::shared_ptr<AllFacture> &facture);

signals:
    void created(const std::shared_ptr<AllFacture> &facture);

private:
    // The store keys of the invoices shown, from the index kept current by
    // the invoices box.
    QList<StoreKey> filteredKeys() const;
    void redraw();
    // Sends a new invoice; says so when it waits in the queue or was lost.
    void submitCreated(const FactureCommon::Submit &what);
    QWidget *buildCard(int index, QWidget *parent);

    int m_selectedTab = 0;
    QString m_searchQuery;
    bool m_isCreating = false;
    ContactInfo m_selectedClient;
    QLineEdit *m_search = nullptr;
    QTabBar *m_tabs = nullptr;
    QTimer *m_searchTimer = nullptr;
    QWidget *m_empty = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QList<StoreKey> m_rows; // the invoices with a card, in order
};
