#pragma once

#include "platform/json.h"
#include "services/sale/customer_slots.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class AddVenteState;
class QHBoxLayout;
class QVBoxLayout;

// "Finalisez la vente": records a sale prepared elsewhere (the credit sale
// of a convention member) as a paid or credit sale, sends it or queues it,
// then leaves for its receipt.
class AddVente : public QWidget
{
    Q_OBJECT
public:
    AddVente(Json lines, qint64 sum, const ContactInfo &contacInfo, QWidget *parent = nullptr);
    ~AddVente() override;

    AddVenteState &state() { return *m_state; }
    // A convention member's sale: on credit it counts for the member and the
    // convention.
    void setConventionSale(bool convention);
    qint64 venteId() const;

    // The four figures of the screen, whole francs.
    struct Figures {
        qint64 subtotal = 0;
        qint64 tva = 0;
        qint64 total = 0;
    };
    static Figures figuresFor(qint64 sum, bool tvaSwitch);

    // Records the sale (type "1" paid, "2" credit).
    void createVente(const QString &type, const QString &mode, const QString &cpar, const QString &mtc);
    void bottonSheet3();
    void alertComplement(qint64 amountDue, const QString &complementKey);
    void alertD();

    // The pause before the receipt (tests shorten it).
    static void setExitDelayForTesting(int ms);
    // The requests' 10 s bound (tests shorten it).
    static void setRequestTimeoutForTesting(int ms);

signals:
    void recorded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildAppBar();
    QWidget *buildCustomerColumn(QWidget *body);
    void addProductsTable(QWidget *left, QVBoxLayout *leftLayout);
    QWidget *buildPaymentPanel(QWidget *body);
    QHBoxLayout *buildReceivedRow();
    void buildSavingOverlay(QWidget *body);
    void refresh();
    void applyLayout();
    void openPicker();
    void regler();
    void credit();
    void leaveForReceipt(const Json &receipt);
    // False, after saying so, when there is no product to sell above 0 F.
    bool hasSomethingToSell();

    std::unique_ptr<AddVenteState> m_state;
};
