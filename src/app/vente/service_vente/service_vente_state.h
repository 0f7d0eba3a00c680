#pragma once

#include "common/change_batch.h"
#include "common/dazoz_format.h"
#include "models/product_record.h"
#include "platform/json.h"
#include "services/sale/customer_slots.h"
#include "vente/text_controller.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>

// One sellable record of the catalogue with the key it is stored under: the
// key, not the pid, names a cart line's product.
struct ServiceCatalogueItem {
    quint32 key = 0;
    std::shared_ptr<AllProduct> product;
};

// The seven whole-franc figures of the cart, in this order.
struct ServiceCartTotals {
    qint64 gross = 0;
    qint64 reduction = 0;
    qint64 discount = 0;
    qint64 net = 0;
    qint64 total = 0;
    qint64 netPlusVat = 0;
    qint64 vat = 0;
};

// What the sale stores for the money received and its complement.
struct ServicePaymentFields {
    QString recu;
    QString mode;
    QString cpar;
    QString mtc;
    // Each payment of a reduced sale settled in two modes, as JSON text
    // ([{mode, montant}, ...]); empty otherwise.
    QString modesPaiement;
    // The sale's amount: the total less a rest written off, as every road
    // records it.
    qint64 montant = 0;
};

// Catalogue rules shared by the service sale screen and its selection page.
namespace ServiceCatalogue {
// Every product but consumables, services first, then by lower-cased name.
QList<ServiceCatalogueItem> load();
QList<ServiceCatalogueItem> filter(const QList<ServiceCatalogueItem> &all, const QString &searchText);
bool isService(const AllProduct &product);
double stepOf(const AllProduct &product);
// "2" for a whole number, "1.5" otherwise.
QString quantityLabel(double value);
// A line's qt read as a number; 1 when missing or unreadable.
double quantityOf(const Json &line);
// Index of the first line naming `key`, -1 when none.
int lineIndexOf(const Json &lines, quint32 key);
// Adds the item's line or raises it by one step.
void toggle(Json &lines, const ServiceCatalogueItem &item);
// prix read leniently (0 when unreadable) and written with a point: "5000.0".
QString linePrice(const AllProduct &product);
} // namespace ServiceCatalogue

// The cart form's check of that field: its message, empty when accepted.
QString montantRecuError(const QString &text);

// The team label of the top bar.
QString serviceTeamLabel(const QList<QVariantMap> &authors);

// Members keyed by token (by uid for one without a token of their own): the
// current team, then the picked ones; a member already there is replaced in
// place, one without token is dropped.
QList<QVariantMap> mergeTeam(const QList<QVariantMap> &current, const QList<QVariantMap> &picked);

// The state every piece of the service sale screen reads and changes.
class ServiceVenteState : public QObject
{
    Q_OBJECT
public:
    explicit ServiceVenteState(const QList<QVariantMap> &initialMembers, QObject *parent = nullptr);

    // The debounce delay of the search (tests shorten it).
    static void setSearchDelayForTesting(int ms);

    TextController searchController;
    TextController montantRecuController;

    const QList<QVariantMap> &authors() const { return m_authors; }
    const QString &searchText() const { return m_searchText; }
    const QList<ServiceCatalogueItem> &catalogue() const { return m_catalogue; }
    const QList<ServiceCatalogueItem> &filtered() const { return m_filtered; }
    int filterGeneration() const { return m_filterGeneration; } // counts the changes of `filtered`
    const Json &cartLines() const { return m_cartLines; }
    const ContactInfo &contacInfo() const { return m_contacInfo; }
    // Money text of an amount (see DazozFormat).
    template <typename Amount>
    QString format(const Amount &amount)
    {
        return m_format(amount);
    }
    // The id and date of the sale last recorded from this screen (0 and
    // invalid before it): a sale takes both when it is recorded.
    qint64 venteIdBase() const { return m_venteIdBase; }
    const QDateTime &venteDate() const { return m_venteDate; }
    void setSaleId(qint64 venteIdBase, const QDateTime &venteDate);
    std::optional<qint64> montantRecu() const { return m_montantRecu; }
    std::optional<qint64> difference() const { return m_difference; }
    std::optional<qint64> reductionAmount() const { return m_reductionAmount; }

    // ---- The payment steps. Each setter emits changed() when the value changes.
    bool isCreatingVente() const { return m_isCreatingVente; }
    void setCreatingVente(bool creating);
    bool isPaymentInProgress() const { return m_isPaymentInProgress; }
    void setPaymentInProgress(bool inProgress);
    std::optional<QString> paymentError() const { return m_paymentError; }
    void setPaymentError(const std::optional<QString> &error);
    bool tvaSwitch() const { return m_tvaSwitch; }
    void setTvaSwitch(bool on);
    std::optional<QString> paymentMode() const { return m_paymentMode; }
    void setPaymentMode(const std::optional<QString> &mode);
    // The second mode of a split payment, and the amount it pays.
    std::optional<QString> complementMode() const { return m_complementMode; }
    void setComplementMode(const std::optional<QString> &mode);
    std::optional<qint64> complementAmount() const { return m_complementAmount; }
    void setComplementAmount(std::optional<qint64> amount);
    // The appointment the sale settles.
    std::optional<QString> linkedRdvId() const { return m_linkedRdvId; }
    void setLinkedRdvId(const std::optional<QString> &id);

    // Holds changed() back while it lives (nested batches: until the
    // outermost ends), then emits it once if anything asked for it: a step
    // that sets several fields refreshes the screen once, with all of them set.
    using ChangeBatch = ::ChangeBatch<ServiceVenteState>;

    void loadSettings();
    void loadServices();
    void filterServices();

    qint64 getTotal() const;
    ServiceCartTotals computeCartTotals() const;

    // The cart's product under its store key (a look-up, no box scan).
    std::shared_ptr<AllProduct> productForCartLine(const Json &line) const;

    void toggleService(const ServiceCatalogueItem &item);
    void increment(int index);
    void decrement(int index);
    void removeLine(int index);
    void setCart(const Json &lines);
    void setCustomer(const ContactInfo &info);
    void setReduction(std::optional<qint64> amount);
    void mergeAuthors(const QList<QVariantMap> &picked);

    // Received amount and the difference, which follows the total.
    void onMontantRecuChanged();
    void calculateResteOuARendre();
    void autoFillMontantRecu();

    // The fields the sale stores for the money, from the state as it stands.
    ServicePaymentFields paymentFields(const ServiceCartTotals &totals) const;

    // After the receipt of a recorded sale: a clean screen for the next one.
    void resetForNextSale();

    // Forgets the last sale's id and date: the next sale takes its own.
    void renewSaleId();

    // The name of the chosen customer ("" when none).
    QString clientName() const;

signals:
    void changed();

private:
    void applySearch();
    // Sets `field` and asks for changed() when the value differs.
    template <typename T>
    void assign(T &field, const T &value);
    void notifyChanged();

    QTimer m_debounce;
    QList<QVariantMap> m_authors;
    QString m_searchText;
    QList<ServiceCatalogueItem> m_catalogue;
    QList<ServiceCatalogueItem> m_filtered;
    int m_filterGeneration = 0;
    Json m_cartLines = Json::array();
    ContactInfo m_contacInfo;
    DazozFormat m_format;
    qint64 m_venteIdBase = 0;
    QDateTime m_venteDate;
    bool m_isCreatingVente = false;
    bool m_isPaymentInProgress = false;
    std::optional<QString> m_paymentError;
    bool m_tvaSwitch = false;
    std::optional<qint64> m_montantRecu;
    std::optional<qint64> m_difference;
    std::optional<qint64> m_reductionAmount;
    std::optional<QString> m_paymentMode;
    std::optional<QString> m_complementMode;
    std::optional<qint64> m_complementAmount;
    std::optional<QString> m_linkedRdvId;
    friend class ::ChangeBatch<ServiceVenteState>;
    ChangeGate m_changeGate;
};
