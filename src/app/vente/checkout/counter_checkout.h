#pragma once

#include "money/payment_modes.h"
#include "platform/json.h"
#include "services/sale/sale_totals.h"
#include "services/sale/sale_writer.h"
#include "ui/modal_layer.h"
#include "vente/vente_checkout.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QFrame;
class Vente;
class VenteState;
class VenteTabData;
class ModalLayer;

// How the seller settled a counter sale: a mode of the table, with the mode
// or the reduction that makes up what it left to pay, or a sale on credit
// or on the customer's slate, which no mode names. It stays typed up to the
// sale's write, and becomes the record's texts in one place (`fill`).
struct CounterPayment {
    enum class Way { Paid, Credit, Slate };
    Way way = Way::Paid;
    PaymentModes::Id mode = PaymentModes::Id::Cash;
    // A split payment: the second mode of the rest, or none when the rest
    // is written off as a reduction.
    std::optional<PaymentModes::Id> second;
    bool restReduced = false;
    qint64 rest = 0;

    static CounterPayment paid(PaymentModes::Id mode) { return {Way::Paid, mode, std::nullopt, false, 0}; }
    static CounterPayment split(PaymentModes::Id first, PaymentModes::Id second, qint64 rest)
    {
        return {Way::Paid, first, second, false, rest};
    }
    static CounterPayment reduced(PaymentModes::Id first, qint64 rest) { return {Way::Paid, first, std::nullopt, true, rest}; }
    static CounterPayment credit() { return {Way::Credit, PaymentModes::Id::Other, std::nullopt, false, 0}; }
    static CounterPayment slate() { return {Way::Slate, PaymentModes::Id::Other, std::nullopt, false, 0}; }
    bool isSplit() const { return second || restReduced; }
    // The sale's type, mode, second mode and second amount as the record
    // keeps them and the service reads them: "OrangeMoney" for a whole
    // payment, "orangemoney" first of a split one, "Crédit", "Ardoise".
    void fill(SaleInput &input) const;
};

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
    void onPaymentCard(PaymentModes::Id mode, const SaleTotals::SheetAmounts &amounts);
    void alertComplement(qint64 missing, PaymentModes::Id firstMode);
    // The sale write with what follows it. False when refused because
    // another sale of the counter is being written.
    bool createVente(const CounterPayment &payment);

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
    // `again`: the same payment, started once more.
    void finishSale(const SaleResult &result, const QString &tabId, const std::function<void()> &again);
    // The refusal of a line whose location lacks the units, with the choice
    // to sell them from where they are.
    void offerLocation(const LocationStock::Shortage &shortage, const QString &tabId,
                       const std::function<void()> &again);
    void afterReceipt(const QVariant &value);
    void alertD();
    void startCredit(const CounterPayment &payment);
    // A credit's due date is seen, and may be changed, before the sale is
    // recorded; one the customer picker had the seller choose is kept.
    void startCreditWithDueDate();

    // A payment-mode card tapped on the sheet: its sale starts once the
    // sheet has closed, or the complement dialog when the amount received
    // falls short of the total.
    struct PendingCard {
        PaymentModes::Id mode = PaymentModes::Id::Other;
        qint64 due = 0;      // the sheet's total
        qint64 received = 0; // "Montant reçu" when the card was tapped
    };

    QPointer<Vente> m_vente;
    QPointer<ModalLayer> m_sheet;
    QHash<QString, QString> m_recuErrors;
    std::optional<PendingCard> m_pendingCard;
};

// The totals and payment controls of a panel. It lives as long as the
// counter's layout and follows the state in place: the current tab, its
// lines, the customer and the amounts.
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

    Kind kind() const { return m_kind; }
    void refresh();

private:
    QWidget *buildHeader();
    QWidget *buildCartList();
    QWidget *buildCustomerCard();
    QWidget *buildBottom();
    QWidget *buildTotals(QWidget *parent);
    void pickCustomer(bool fromCard);
    // The cart lines of the current tab, last added on top: cards are
    // added for new lines and built again only when a line left or the
    // tab changed.
    void syncCartList();
    // The "Montant reçu" field follows the current tab's text.
    void bindTab();

    CounterCheckout &m_checkout;
    QPointer<Vente> m_vente;
    Kind m_kind;
    QString m_tabId;
    QList<QMetaObject::Connection> m_tabConnections;
    QLabel *m_title = nullptr;
    QLabel *m_termine = nullptr;
    QPushButton *m_customerChip = nullptr;
    QWidget *m_customerHost = nullptr;
    QVBoxLayout *m_customerLayout = nullptr;
    class QScrollArea *m_cartScroll = nullptr;
    QVBoxLayout *m_cartLayout = nullptr;
    QLabel *m_emptyCart = nullptr;
    QString m_linesTab;
    QStringList m_lineKeys;
    QList<QPointer<QWidget>> m_lineCards;
    QPushButton *m_kitchen = nullptr;
    QFrame *m_totals = nullptr;
    QPushButton *m_reductionChip = nullptr;
    QLabel *m_sousTotal = nullptr;
    QWidget *m_remiseRow = nullptr;
    QLabel *m_remiseLabel = nullptr;
    QLabel *m_remise = nullptr;
    QWidget *m_tvaRow = nullptr;
    QLabel *m_tva = nullptr;
    QWidget *m_reductionRow = nullptr;
    QLabel *m_reduction = nullptr;
    QLabel *m_total = nullptr;
    QLineEdit *m_recu = nullptr;
    QLabel *m_recuIcon = nullptr;
    QLabel *m_recuError = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_iac = nullptr;
    QPushButton *m_credit = nullptr;
    QPushButton *m_regler = nullptr;
    QString m_customerSignature;
    int m_shownIdle = -1;
};
