#pragma once

#include "common/dazoz_format.h"
#include "models/product_record.h"
#include "platform/json.h"
#include "services/sale/customer_slots.h"
#include "vente/text_controller.h"

#include <QDateTime>
#include <QList>
#include <QObject>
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

// Members keyed by token: the current team, then the picked ones; a member
// already there is replaced in place, one without token is dropped.
QList<QVariantMap> mergeTeam(const QList<QVariantMap> &current, const QList<QVariantMap> &picked);

// The state every piece of the service sale screen reads and changes.
class ServiceVenteState : public QObject
{
    Q_OBJECT
public:
    explicit ServiceVenteState(const QList<QVariantMap> &initialMembers, QObject *parent = nullptr);

    // The debounce delay of the search (tests shorten it).
    static void setSearchDelayForTesting(int ms);

    QList<QVariantMap> authors;
    TextController searchController;
    TextController montantRecuController;
    QString searchText;
    QList<ServiceCatalogueItem> catalogue;
    QList<ServiceCatalogueItem> filtered;
    int filterGeneration = 0; // counts the changes of `filtered`
    Json cartLines = Json::array();
    ContactInfo contacInfo;
    DazozFormat format;
    // The id and date of the sale last recorded from this screen (0 and
    // invalid before it): a sale takes both when it is recorded.
    qint64 venteIdBase = 0;
    QDateTime venteDate;
    bool isCreatingVente = false;
    bool isPaymentInProgress = false;
    std::optional<QString> paymentError;
    bool tvaSwitch = false;
    std::optional<qint64> montantRecu;
    std::optional<qint64> difference;
    std::optional<qint64> reductionAmount;
    std::optional<QString> paymentMode;
    std::optional<QString> complementMode;
    std::optional<qint64> complementAmount;
    std::optional<QString> linkedRdvId;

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

    QTimer m_debounce;
};
