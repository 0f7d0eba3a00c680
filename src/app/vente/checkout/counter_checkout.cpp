/*
 * Drives a sale at the counter from the received amount to the receipt. regler opens the payment
 * sheet, a tapped card is held until that sheet has finished, and the payment then goes to the
 * complement dialog or straight to createVente. Credit sales first pass through the customer and
 * due-date dialogs. createVente starts a SaleWriter, whose result comes back to finishSale, which
 * either frees the cart for another try or empties it and opens the receipt. Dialogs and callbacks
 * outlive the call that made them, so they hold the view weakly and find their tab again by id.
 */
#include "vente/checkout/counter_checkout.h"

#include "common/request_helpers.h"
#include "core/dates/clock.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "providers/product_list_notifier.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/client_remise.h"
#include "services/sale/point_de_vente_scope.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/checkout/kitchen_order.h"
#include "vente/checkout/kitchen_socket.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

const QString frame = QStringLiteral("═══════════════════════════════════════════════════════");

// A function-local static is built on first use, so the hook can be set from another static
// initialiser whatever the order. It stays empty until setOpenReceipt is called, and finishSale
// then pushes its own receipt route.
CounterCheckout::OpenReceipt &receiptOpener()
{
    static CounterCheckout::OpenReceipt open;
    return open;
}

CounterCheckout::OpenIac &iacOpener()
{
    static CounterCheckout::OpenIac open;
    return open;
}

// Runs during static initialisation, so the factory is in place without an explicit call from
// elsewhere; each call of the factory gives a new CounterCheckout.
const bool registered = [] {
    VenteCheckout::setFactory([] { return std::make_unique<CounterCheckout>(); });
    return true;
}();

// A string is taken as it is because dump() would put quotes around it: the string "12" and the
// number 12 both give 12. A JSON null gives the text null.
QString jsonText(const Json &v)
{
    if (v.is_string())
        return JsonText::toQString(v.get<std::string>());
    return JsonText::toQString(v.dump());
}

} // namespace

CounterCheckout::~CounterCheckout() = default;

void CounterCheckout::setOpenReceipt(OpenReceipt open)
{
    receiptOpener() = std::move(open);
}

void CounterCheckout::setOpenIac(OpenIac open)
{
    iacOpener() = std::move(open);
}

// Null until bind has run and again once the view is gone, so a method must test the result before
// it touches a tab.
VenteState *CounterCheckout::state() const
{
    return m_vente ? &m_vente->state() : nullptr;
}

// Must come before anything that relies on state(); the entry points that receive a Vente call it
// first.
void CounterCheckout::bind(Vente &vente)
{
    (void)registered;
    m_vente = &vente;
}

QWidget *CounterCheckout::buildPaymentSection(Vente &vente)
{
    bind(vente);
    return new PaymentPanel(*this, vente, PaymentPanel::Kind::Desktop);
}

// The register setting picks the kind when the block is built: the mobile payment panel with it,
// the totals block without it.
QWidget *CounterCheckout::buildBottomBlock(Vente &vente)
{
    bind(vente);
    return new PaymentPanel(
        *this, vente, vente.state().caisseEnabled() ? PaymentPanel::Kind::Mobile : PaymentPanel::Kind::TotalsBlock);
}

// Errors are kept per tab id, so switching tabs does not mix them. An empty message removes the
// entry, which is how typing a new amount clears it.
void CounterCheckout::setRecuError(const QString &tabId, const QString &message)
{
    if (message.isEmpty())
        m_recuErrors.remove(tabId);
    else
        m_recuErrors.insert(tabId, message);
}

void CounterCheckout::onMontantRecuChanged(Vente &vente)
{
    bind(vente);
    VenteState &st = vente.state();
    if (st.isDisposed())
        return;
    VenteTabData &tab = st.currentTab();
    // Cleared before the r.changed test below, so the old error goes away even when the text leads
    // to no new amount.
    setRecuError(tab.id, QString());
    const auto b = SaleTotals::priceBreakdown(tab.total(), tab.contacInfo, st.tvaSwitch());
    const SaleTotals::Received r = SaleTotals::onMontantRecuText(tab.recuController()->text(),
                                                                 SaleTotals::amountDue(b, tab.reductionAmount));
    if (!r.changed)
        return;
    tab.montantRecu = r.montantRecu;
    tab.resteOuARendre = r.resteOuARendre;
    emit amountsChanged();
}

// Sets the field and both stored amounts together so that they agree: with 6398 due, the text
// becomes "6398", montantRecu 6398 and resteOuARendre 0.
void CounterCheckout::autoFillMontantRecu()
{
    VenteState *st = state();
    if (!st)
        return;
    VenteTabData &tab = st->currentTab();
    const auto b = SaleTotals::priceBreakdown(tab.total(), tab.contacInfo, st->tvaSwitch());
    const qint64 due = SaleTotals::amountDue(b, tab.reductionAmount);
    tab.recuController()->setText(QString::number(due));
    tab.montantRecu = due;
    tab.resteOuARendre = 0;
    emit amountsChanged();
}

void CounterCheckout::showReductionDialog(QWidget *context)
{
    VenteState *st = state();
    if (!st)
        return;
    VenteTabData &tab = st->currentTab();
    // This total is computed without tab.reductionAmount, so a reduction already on the tab is not
    // taken off the figure the dialog receives.
    const qint64 total = SaleTotals::priceBreakdown(tab.total(), tab.contacInfo, st->tvaSwitch()).total;
    ModalDialog::open(context ? context : m_vente.data(), CheckoutDialogs::reductionContent(*this, total));
}

// Returns the message to show for a refused amount. An empty return only means there is nothing to
// show: the sheet may have opened, or the call was ignored because the cart is empty, a payment or
// credit is under way, or no view is bound.
QString CounterCheckout::regler(const QString &recuText, SaleTotals::EmptyWording wording)
{
    VenteState *st = state();
    if (!st)
        return QString();
    VenteTabData &tab = st->currentTab();
    if (st->isCreditStarted() || st->isPaymentStarted() || st->isSaleBeingWritten() || tab.isCreatingVente
        || tab.selected.empty())
        return QString();
    const QString message = SaleTotals::validateMontantRecu(recuText, wording);
    if (!message.isEmpty())
        return message;
    {
        const VenteState::ChangeBatch batch(*st);
        st->setRecu(recuText);
        st->setCheckoutBusy(true);
    }
    const qint64 reduction = tab.reductionAmount.value_or(0);
    auto *sheet = new PaymentSheet(*this, tab.total(), reduction);
    m_sheet = BottomSheet::open(m_vente, sheet, true, true);
    // Without a sheet there is no finished signal to release the busy flag, so it is released
    // here.
    if (!m_sheet) {
        st->setCheckoutBusy(false);
        return QString();
    }
    QPointer<Vente> vente = m_vente;
    // Runs however the sheet closes, by a card or by being dismissed. The weak pointer covers a
    // view destroyed while the sheet was open.
    connect(m_sheet, &ModalLayer::finished, this, [this, vente](const QVariant &) {
        if (!vente)
            return;
        VenteState &s = vente->state();
        {
            const VenteState::ChangeBatch batch(s);
            VenteTabData &current = s.currentTab();
            current.isCreatingVente = false;
            current.isProcessingPayment = false;
            s.setCheckoutBusy(false);
            s.requestRedraw();
        }
        // What the tapped card asked for starts once the sheet has closed,
        // after the resets above.
        const std::optional<PendingCard> pending = std::exchange(m_pendingCard, std::nullopt);
        // The exchange above has already emptied m_pendingCard, so a later sheet dismissed without
        // a tap cannot start this payment again.
        if (pending) {
            // With 5000 due and 3000 received, the complement dialog is opened for the missing
            // 2000. With 5000 or more received, the sale is written at once in the tapped mode.
            if (pending->received < pending->due) {
                alertComplement(pending->due - pending->received, pending->mode);
            } else {
                s.setPaymentStarted(true);
                createVente(CounterPayment::paid(pending->mode));
            }
        }
    });
    return QString();
}

// Only notes the choice and closes the sheet; the payment itself starts in the finished handler
// set up by regler.
void CounterCheckout::onPaymentCard(PaymentModes::Id mode, const SaleTotals::SheetAmounts &amounts)
{
    VenteState *st = state();
    if (!st)
        return;
    VenteTabData &tab = st->currentTab();
    if (st->isPaymentStarted() || st->isSaleBeingWritten() || tab.isCreatingVente || tab.isProcessingPayment)
        return;
    // Blocks a second tap while the sheet is closing. The finished handler clears it again before
    // it acts on the pending card.
    tab.isProcessingPayment = true;
    st->requestRedraw();
    // The received amount is read from the field at the moment of the tap. Text that gives no
    // number counts as 0, so the whole amount due is then treated as missing.
    m_pendingCard = PendingCard{mode, amounts.t,
                                Money::readTyped(tab.recuController()->text(), Money::Typed::ZeroAllowed).value_or(0)};
    if (m_sheet)
        m_sheet->done();
}

void CounterCheckout::alertComplement(qint64 missing, PaymentModes::Id firstMode)
{
    if (!m_vente)
        return;
    const bool desktop = PlatformAdaptive::isDesktop(m_vente);
    const bool creating = m_vente->state().currentTab().isCreatingVente;
    ModalDialog::open(m_vente, CheckoutDialogs::complementContent(*this, missing, firstMode, desktop), !creating);
}

// With a customer on the tab the sale goes on to its due date. Without one, alertD asks for a
// customer first and, for a credit, comes back through startCreditWithDueDate.
void CounterCheckout::startCreditSale()
{
    VenteState *st = state();
    if (!st || st->isPaymentStarted() || st->isSaleBeingWritten())
        return;
    if (st->currentTab().contacInfo) {
        startCreditWithDueDate();
        return;
    }
    alertD();
}

void CounterCheckout::startCreditWithDueDate()
{
    VenteState *st = state();
    if (!st || !st->currentTab().contacInfo)
        return;
    // A due date chosen earlier, for instance along with the customer, is kept and the seller is
    // not asked a second time.
    if (CheckoutCustomer::hasChosenDueEnd(st->currentTab().contacInfo)) {
        startCredit(CounterPayment::credit());
        return;
    }
    // The proposed end is 30 days on: a dialog opened on 1 March offers 31 March. The same
    // captured day becomes the start date, even if midnight passes before the seller confirms.
    const QDate today = Clock::today();
    const QString tabId = st->currentTab().id;
    QPointer<Vente> vente = m_vente;
    auto *content = CheckoutDialogs::creditDueDateContent(today, today.addDays(30), [this, vente, tabId, today](const QDate &end) {
        if (!vente)
            return;
        VenteState &s = vente->state();
        // The seller may have changed tab or removed the customer while the dialog was open; the
        // dates must not land on another sale.
        if (s.currentTab().id != tabId || !s.currentTab().contacInfo)
            return;
        // Slots 5 and 6 are the due dates; what follows them stays.
        QVariantList list = *s.currentTab().contacInfo;
        // Pads with null values up to index 6 so that the two writes below stay in range: a list
        // of 5 slots gets two more, and a list of 9 is left at its length.
        while (list.size() < 7)
            list << QVariant();
        list[5] = QDateTime(today, QTime(0, 0));
        list[6] = QDateTime(end, QTime(0, 0));
        s.setContacInfo(list);
        startCredit(CounterPayment::credit());
    });
    ModalDialog::open(m_vente, content, true);
}

// createVente returns true only after it has found a state, which is why st can be used below
// without its own test. The credit flag is set only when the write was really started.
void CounterCheckout::startCredit(const CounterPayment &payment)
{
    VenteState *st = state();
    if (!createVente(payment))
        return;
    st->setCreditStarted(true);
}

// Asks for the missing customer in two steps, the kind of sale and then the person. Closing either
// step without a choice leaves the tab as it was.
void CounterCheckout::alertD()
{
    if (!m_vente)
        return;
    QPointer<Vente> vente = m_vente;
    QPointer<ModalLayer> dialog;
    auto *content = CheckoutDialogs::customerRequiredContent([this, vente](const QString &choice) {
        if (!vente || choice.isEmpty())
            return;
        // Any non-empty choice other than "Crédit" is handled as a slate, here and in the callback
        // below.
        VenteHooks::PickerFlags flags;
        if (choice == QStringLiteral("Crédit"))
            flags.creditMode = true;
        else
            flags.slateMode = true;
        VenteHooks::pickCustomer(vente, flags, [this, vente, choice](const ContactInfo &result) {
            if (!vente || !result)
                return;
            VenteState &st = vente->state();
            if (choice == QStringLiteral("Crédit")) {
                if (!st.creditEnabled())
                    return;
                // Keeps the first five slots, then slots 5 and 6 only when both exist. A result of
                // 9 slots gives 7, one of 6 gives 5, and one of 3 stays at 3.
                QVariantList slotList = result->size() > 4 ? result->mid(0, 5) : *result;
                if (result->size() > 6)
                    slotList << result->at(5) << result->at(6);
                st.setContacInfo(slotList);
                st.requestRedraw();
                // The customer must be on the tab before this call, since startCreditWithDueDate
                // returns at once without one.
                startCreditWithDueDate();
                return;
            }
            st.setContacInfo(result);
            st.requestRedraw();
            std::shared_ptr<AllUser> user = CheckoutCustomer::recordOf(CheckoutCustomer::slot(*result, 0));
            // When slot 0 yields no record, the uid is taken from the first entry of the list in
            // slot 1 and looked up among the stored users. If the users cannot be read, user stays
            // null and no sale starts.
            if (!user) {
                const QVariant s1 = CheckoutCustomer::slot(*result, 1);
                if (CheckoutCustomer::isList(s1) && !s1.toList().isEmpty()
                    && !CheckoutCustomer::isNullSlot(s1.toList().at(0))) {
                    const QString uid = CheckoutCustomer::textOf(s1.toList().at(0));
                    if (const auto users = Boxes::getUsers(); users.ok()) {
                        for (const auto &u : users.value().values()) {
                            if (u && u->uid.value_or(QString()) == uid) {
                                user = u;
                                break;
                            }
                        }
                    }
                }
            }
            // A slate sale starts only for a user whose role is "4" once trimmed. For anyone else
            // the customer stays on the tab and the payment is not started.
            if (user && user->role.value_or(QString()).trimmed() == QLatin1String("4"))
                startCredit(CounterPayment::slate());
        });
    });
    ModalDialog::open(m_vente, content, true);
}

void CounterCheckout::openIacVenteFlow()
{
    VenteState *st = state();
    if (!st)
        return;
    VenteTabData &tab = st->currentTab();
    if (tab.selected.empty()) {
        showSnackBar(m_vente, QStringLiteral("Veuillez sélectionner des produits avant de procéder à une vente IAC"),
                     SnackBar::Kind::Warning, 4000);
        return;
    }
    const QString tabId = tab.id;
    QPointer<Vente> vente = m_vente;
    // Called back with whether the sale was recorded; a false leaves the cart untouched. The tab
    // is found by id because another one may be current by then, and if it has been closed nothing
    // is emptied.
    auto done = [vente, tabId](bool recorded) {
        if (!recorded || !vente)
            return;
        VenteState &s = vente->state();
        for (const auto &t : s.tabs()) {
            if (t->id != tabId)
                continue;
            t->selected.clear();
            t->contacInfo.reset();
            t->prixController()->clear();
            t->recuController()->clear();
        }
        s.syncCartNotifierAndUi();
        s.saveVenteTabs();
    };
    // The payer-scheme page takes the lines in their saved form.
    const Json lines = CartLine::toJson(tab.selected);
    // An opener set through setOpenIac takes the place of the VenteHooks page; both get the same
    // lines, total and callback.
    if (iacOpener()) {
        iacOpener()(m_vente, lines, tab.total(), done);
        return;
    }
    VenteHooks::openIacSale(m_vente, lines, tab.total(), done);
}

void CounterCheckout::createCommandeCuisine()
{
    VenteState *st = state();
    if (!st)
        return;
    VenteTabData &tab = st->currentTab();
    if (tab.selected.empty() || tab.total() <= 0)
        return;
    // A register opened since the counter was shown gives it its point of sale.
    if (st->pointDeVenteId().value_or(QString()).isEmpty())
        st->setPointDeVenteId(PointDeVenteScope::getCurrentPointDeVenteId());
    // Marks the tab as busy while the order goes out, which also makes regler and onPaymentCard
    // return early. Every branch of the switch only breaks, so the reset after it is reached
    // whatever the status. The cart keeps its lines, since the customer has yet to pay.
    tab.isCreatingVente = true;
    st->requestRedraw();
    const KitchenOrders::Sent sent =
        KitchenOrders::send(CartLine::toJson(tab.selected), tab.total(), tab.id, st->pointDeVenteId());
    switch (sent.status) {
    case KitchenOrders::Sent::Status::Nothing:
        break;
    case KitchenOrders::Sent::Status::NoPointDeVente:
        KitchenOrders::tellNoPointDeVente(m_vente, sent.message);
        break;
    case KitchenOrders::Sent::Status::Sent:
        showSnackBar(m_vente, sent.message, SnackBar::Kind::Success, 2000);
        break;
    case KitchenOrders::Sent::Status::Failed:
        showSnackBar(m_vente, sent.message, SnackBar::Kind::Error);
        break;
    }
    tab.isCreatingVente = false;
    st->requestRedraw();
}

// Translates the way of paying into the text fields of the sale. Credit and slate share type "2"
// and differ only by mode, with the split fields empty; a paid sale has type "1".
void CounterPayment::fill(SaleInput &input) const
{
    switch (way) {
    case Way::Credit:
    case Way::Slate:
        input.type = QStringLiteral("2");
        input.mode = way == Way::Credit ? QStringLiteral("Crédit") : QStringLiteral("Ardoise");
        input.cpar = QString();
        input.mtc = QString();
        return;
    case Way::Paid:
        break;
    }
    const QString key = PaymentModes::of(mode).keyText();
    input.type = QStringLiteral("1");
    // A split payment writes the first mode's key in lower case, a single payment writes it
    // unchanged.
    input.mode = isSplit() ? key.toLower() : key;
    // A second mode takes precedence; "Réduction" is written only when there is none and the rest
    // was waived. For a split with a rest of 2000, mtc below is "2000"; otherwise it is empty.
    input.cpar = second ? PaymentModes::of(*second).keyText() : restReduced ? QStringLiteral("Réduction") : QString();
    input.mtc = isSplit() ? QString::number(rest) : QString();
}

// True means that the write was started, not that the sale is recorded; the outcome arrives in
// finishSale. It works on the current tab, so a caller that waited on a dialog has to check that
// the tab is still the same.
bool CounterCheckout::createVente(const CounterPayment &payment)
{
    VenteState *st = state();
    if (!st)
        return false;
    // One sale at a time on a counter: a second one started from another
    // tab while the first is written would be a second payment.
    if (st->isSaleBeingWritten()) {
        Log::write(QStringLiteral("⏳ [Vente] Paiement refusé: une vente est en cours d'enregistrement"));
        return false;
    }
    VenteTabData &tab = st->currentTab();
    tab.isCreatingVente = true;
    tab.pendingStockTransfers = Json::array();
    {
        const VenteState::ChangeBatch batch(*st);
        st->setPaymentStarted(true);
        st->setLastPaymentError(std::nullopt);
        st->requestRedraw();
    }

    SaleInput input;
    // Each sale its own id, taken as its write starts; its date is taken
    // when it is recorded (a counter may stay open past midnight).
    input.venteId = BusinessId::next();
    input.recu = st->recu();
    input.tvaSwitch = st->tvaSwitch();
    input.pointDeVenteId = st->pointDeVenteId();
    input.lines = tab.selected;
    input.contacInfo = tab.contacInfo;
    input.reductionAmount = tab.reductionAmount;
    payment.fill(input);
    QPointer<Vente> vente = m_vente;
    // Holds the view weakly because the writer may ask for the refresh after the counter has
    // closed.
    input.refreshProducts = [vente] {
        if (vente && vente->state().productList())
            vente->state().productList()->loadIfNeeded(vente->state().pointDeVenteId());
    };
    // The tab is saved with the id of its sale before the sale is written:
    // after a crash its cart comes back only when no such sale exists.
    tab.saleVid = QString::number(input.venteId);
    st->saveVenteTabsSyncForce();

    auto *writer = new SaleWriter(this);
    const QString tabId = tab.id;
    // Marks the tab as soon as the writer reports the sale recorded, ahead of the final result.
    // finishSale takes the mark back if the sale does not stand in the end.
    connect(writer, &SaleWriter::recorded, this, [this, tabId] {
        if (VenteState *s = state()) {
            for (const auto &t : s->tabs())
                if (t->id == tabId)
                    t->isSaleRecorded = true;
        }
    });
    // The same payment again, once the seller chose where the units leave from.
    auto again = [this, payment] { createVente(payment); };
    // The writer is still running its callback here, so it is released with deleteLater and not
    // deleted directly. The tab travels as an id because the list of tabs can change before the
    // result comes.
    writer->start(input, [this, writer, tabId, again](const SaleResult &result) {
        writer->deleteLater();
        finishSale(result, tabId, again);
    });
    return true;
}

void CounterCheckout::offerLocation(const LocationStock::Shortage &shortage, const QString &tabId,
                                    const std::function<void()> &again)
{
    if (!m_vente)
        return;
    QPointer<Vente> vente = m_vente;
    const QString pid = shortage.productId;
    const QString there = shortage.offeredLocationId;
    auto *content = CheckoutDialogs::locationShortageContent(
        LocationStock::describe(shortage), LocationStock::locationName(there), [vente, tabId, pid, there, again] {
            // again() pays whichever tab is current, so an answer given after a change of tab is
            // dropped.
            if (!vente || vente->state().currentTab().id != tabId)
                return;
            Log::write(QStringLiteral("📍 [Vente] %1 vendu depuis l'emplacement %2").arg(pid, there));
            // Has to precede again(), which reads the cart lines afresh for the new attempt.
            vente->state().sellProductFrom(pid, there);
            if (again)
                again();
        });
    ModalDialog::open(m_vente, content, true);
}

// Called with the writer's result, recorded or not. The tab may have been closed meanwhile, in
// which case tab stays null and only the counter-wide flags are reset.
void CounterCheckout::finishSale(const SaleResult &result, const QString &tabId, const std::function<void()> &again)
{
    VenteState *st = state();
    if (!st) {
        emit saleFinished(result);
        return;
    }
    VenteTabData *tab = nullptr;
    for (const auto &t : st->tabs())
        if (t->id == tabId)
            tab = t.get();
    if (!result.recorded()) {
        // Nothing was written: the counter must be usable again.
        if (result.shortage && !result.shortage->offeredLocationId.isEmpty())
            offerLocation(*result.shortage, tabId, again);
        else if (auto *bar = showSnackBar(m_vente, result.message, SnackBar::Kind::Error, 4000))
            bar->setAction(QStringLiteral("OK"), [] {});
        if (tab) {
            tab->isCreatingVente = false;
            // A sale taken back after being written leaves a cart to pay.
            tab->saleVid.clear();
            tab->isSaleRecorded = false;
        }
        {
            const VenteState::ChangeBatch batch(*st);
            st->setPaymentStarted(false);
            st->setCreditStarted(false);
            st->saveVenteTabs();
            st->requestRedraw();
        }
        emit saleFinished(result);
        return;
    }
    {
        const VenteState::ChangeBatch batch(*st);
        st->setLastPaymentError(result.paymentError);
        st->setPaymentStarted(false);
        if (tab) {
            tab->isCreatingVente = false;
            Log::write(QStringLiteral("🗑️ [Vente] Vidage du panier et finalisation AVANT navigation..."));
            Log::write(QStringLiteral("   - Produits dans le panier avant vidage: %1").arg(tab->lineCount()));
            // Emptied before the receipt opens, so a paid cart is no longer there to be paid again
            // behind it. The tab itself stays, marked as finalized, until afterReceipt removes it.
            tab->empty();
            tab->isProcessingPayment = false;
            tab->isFinalized = true;
            KitchenOrders::forgetTab(tab->id);
            Log::write(QStringLiteral("   - Panier vidé et marqué comme finalisé"));
            Log::write(QStringLiteral("   - Produits dans le panier après vidage: %1").arg(tab->lineCount()));
            Log::write(QStringLiteral("   - isFinalized: true"));
        }
        // Saved at once so that the stored tabs no longer hold the paid cart if the program stops
        // while the receipt is open.
        st->saveVenteTabsSyncForce();
        st->syncCartNotifierAndUi();
    }

    // The sale is recorded at this point; this error concerns its payment, so it is shown without
    // stopping the way to the receipt.
    if (const std::optional<QString> error = st->lastPaymentError(); error && !error->isEmpty())
        showSnackBar(m_vente, formatPaymentErrorForUser(*error), SnackBar::Kind::Error, 5000);
    if (result.lost)
        showSnackBar(m_vente, SaleWriter::lostMessage(), SnackBar::Kind::Error, 8000);

    const Json &receipt = result.receipt;
    Log::write(frame);
    Log::write(QStringLiteral("🔗 URL DE PAIEMENT DANS ACHATDATA"));
    Log::write(frame);
    // A key absent from the receipt falls back to an empty text, so the log still gets its line.
    const QString url = jsonText(receipt.value("url_paiement", Json("")));
    Log::write(QStringLiteral("🔗 URL de paiement dans achatData: ") + url);
    Log::write(QStringLiteral("🔗 URL de paiement est vide: ") + (url.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
    Log::write(QStringLiteral("🔗 VID: ") + jsonText(receipt.value("vid", Json(""))));
    Log::write(QStringLiteral("🔗 Key: ") + jsonText(receipt.value("key", Json(0))));
    Log::write(frame);
    Log::write(frame);
    Log::write(QStringLiteral("📤 NAVIGATION VERS ACHAT APRÈS VENTE"));
    Log::write(frame);
    Log::write(QStringLiteral("📋 Données de la vente:"));
    for (const auto &[label, key] : {std::pair{"Key", "key"}, {"VID", "vid"}, {"Montant", "montant"}, {"Type", "type"},
                                     {"Client", "client"}, {"Date", "date"}, {"Mode", "mode"}})
        Log::write(QStringLiteral("   - %1: ").arg(QLatin1String(label)) + jsonText(receipt.value(key, Json(""))));
    Log::write(frame);

    // Sent after the cart has been emptied and before any navigation, so listeners find the
    // counter already in its final state.
    emit saleFinished(result);

    QPointer<Vente> vente = m_vente;
    QPointer<Navigator> nav = Navigator::of(m_vente);
    if (nav)
        nav->popToFirst();
    // The navigator is preferred as context for the opener, with the view as fallback when there
    // is none.
    QWidget *context = nav ? static_cast<QWidget *>(nav.data()) : static_cast<QWidget *>(vente.data());
    if (receiptOpener()) {
        receiptOpener()(context, receipt);
    } else if (nav) {
        auto *route = new CustomPageRoute(VenteHooks::receiptScreen(receipt), AxisDirection::Up);
        QPointer<CounterCheckout> self = this;
        // Connected before the push so that the closing of the receipt cannot be missed. The
        // connection lives as long as the navigator, which may outlast both the view and this
        // object, hence the two weak pointers.
        connect(route, &PageRoute::popped, nav, [self, vente](const QVariant &value) {
            if (!vente || !self) {
                Log::write(QStringLiteral("ℹ️ [Vente] Vue démontée après la navigation: fin du traitement"));
                return;
            }
            self->afterReceipt(value);
        });
        nav->push(route);
    }
}

void CounterCheckout::afterReceipt(const QVariant &value)
{
    VenteState *st = state();
    if (!st)
        return;
    Log::write(frame);
    Log::write(QStringLiteral("📥 RETOUR APRÈS VENTE (Achat fermé)"));
    Log::write(QStringLiteral("📋 Valeur de retour: ") + value.toString());
    Log::write(QStringLiteral("📋 Type de retour: ") + QString::fromLatin1(value.typeName() ? value.typeName() : "null"));
    if (!value.isValid()) {
        Log::write(QStringLiteral("   - Aucune valeur retournée (null)"));
    } else if (value.typeId() == QMetaType::QVariantMap) {
        Log::write(QStringLiteral("📋 Détails du retour:"));
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            Log::write(QStringLiteral("   - ") + it.key() + QStringLiteral(": ") + it.value().toString());
    } else {
        Log::write(QStringLiteral("   - ") + value.toString());
    }
    Log::write(frame);
    // Removes the tabs that finishSale marked as finalized; the cart display is synchronised
    // afterwards so that it reflects the tabs that remain.
    st->removeFinalizedTabs();
    st->syncCartNotifierAndUi();
    QPointer<Vente> vente = m_vente;
    // The next customer's first scan goes to the search, not to the last sale's buttons.
    if (vente)
        vente->requestSearchFocus();
    // The product list is reloaded half a second later, once focus has been given back. The timer
    // is dropped if this object is destroyed first, and the weak pointer covers the view.
    QTimer::singleShot(500, this, [vente] {
        if (!vente)
            return;
        Log::write(QStringLiteral("🔄 Rafraîchissement final de la liste des produits..."));
        VenteState &s = vente->state();
        if (s.productList())
            s.productList()->loadIfNeeded(s.pointDeVenteId());
        s.requestRedraw();
    });
}
