#pragma once

#include "platform/json.h"
#include "vente/checkout/sale_totals.h"
#include "ui/modal_layer.h"
#include "vente/checkout/sale_writer.h"
#include "vente/vente_checkout.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QFrame;
class Vente;
class VenteState;
class VenteTabData;
class ModalLayer;

// The checkout of one counter screen: its panels, the payment sheet and
// dialogs, and the sale write with what follows it (tab emptied, receipt).
class CounterCheckout : public QObject, public VenteCheckout
{
    Q_OBJECT
public:
    CounterCheckout() = default;
    ~CounterCheckout() override;

    QWidget *buildPaymentSection(Vente &vente) override;
    QWidget *buildBottomBlock(Vente &vente) override;
    void onMontantRecuChanged(Vente &vente) override;

    // ---- Operations the panels call (tests call them too).
    void autoFillMontantRecu();
    void showReductionDialog(QWidget *context);
    // "Régler": checks the received text (the panel's wording), then opens the sheet.
    // Returns the field's message, empty when the sheet opened.
    QString regler(const QString &recuText, SaleTotals::EmptyWording wording);
    void startCreditSale();
    void openIacVenteFlow();
    void createCommandeCuisine();
    // A payment-mode card of the sheet was tapped.
    void onPaymentCard(const QString &modeKey, const SaleTotals::SheetAmounts &amounts);
    void alertComplement(qint64 missing, const QString &firstMode);
    // The sale write with what follows it. False when refused because
    // another sale of the counter is being written.
    bool createVente(const QString &type, const QString &mode, const QString &cpar, const QString &mtc);

    // The message of the tab's "Montant reçu" check, kept until the text
    // changes (the narrow layout rebuilds its block at each redraw).
    QString recuError(const QString &tabId) const { return m_recuErrors.value(tabId); }
    void setRecuError(const QString &tabId, const QString &message);

    Vente *vente() const { return m_vente; }
    VenteState *state() const;
    ModalLayer *openSheet() const { return m_sheet; }

    // The receipt page of a recorded sale (tests replace the receipt screen).
    using OpenReceipt = std::function<void(QWidget *context, const Json &receipt)>;
    static void setOpenReceipt(OpenReceipt open);
    using OpenIac = std::function<void(QWidget *context, const Json &lines, qint64 subtotal, std::function<void(bool)> done)>;
    static void setOpenIac(OpenIac open);

signals:
    void saleFinished(const SaleResult &result);
    // The received amount or the change moved: the panels update in place
    // (a whole redraw would rebuild the field being typed in).
    void amountsChanged();

private:
    void bind(Vente &vente);
    void finishSale(const SaleResult &result, const QString &tabId);
    void afterReceipt(const QVariant &value);
    void alertD();
    void startCredit(const QString &mode);

    QPointer<Vente> m_vente;
    QPointer<ModalLayer> m_sheet;
    QHash<QString, QString> m_recuErrors;
};

// The totals and payment controls of a panel; rebuilt parts follow the state.
class PaymentPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Kind {
        Desktop,     // the wide layout's right column
        TotalsBlock, // narrow layout without cash registers
        Mobile       // narrow layout with cash registers
    };
    PaymentPanel(CounterCheckout &checkout, Vente &vente, Kind kind, QWidget *parent = nullptr);

    void refresh();

private:
    QWidget *buildHeader();
    QWidget *buildCartList();
    QWidget *buildCustomerCard();
    QWidget *buildBottom();
    void pickCustomer(bool fromCard);

    CounterCheckout &m_checkout;
    QPointer<Vente> m_vente;
    Kind m_kind;
    QLabel *m_title = nullptr;
    QLabel *m_termine = nullptr;
    QPushButton *m_customerChip = nullptr;
    QWidget *m_customerHost = nullptr;
    QVBoxLayout *m_customerLayout = nullptr;
    QPushButton *m_kitchen = nullptr;
    QFrame *m_totals = nullptr;
    QLineEdit *m_recu = nullptr;
    QLabel *m_recuIcon = nullptr;
    QLabel *m_recuError = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_iac = nullptr;
    QPushButton *m_credit = nullptr;
    QPushButton *m_regler = nullptr;
    QString m_customerSignature;
};
