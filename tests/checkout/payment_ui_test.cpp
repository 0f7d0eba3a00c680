/*
 * Drives the counter screen through its own widgets to check how a cart gets paid: cash, mobile
 * money, split, reduced, on credit or through a third-party payer. A typical test opens the
 * screen, stores a product, puts it in the cart, types the amount received and clicks a button. It
 * then waits for the dialog or receipt and reads the recorded sale back from Boxes. Widgets are
 * looked up by object name, and UI steps that finish later are polled with a timeout. Some tests
 * also install process-wide hooks or settings, which have to be put back before the test ends.
 */
#include "core/dates/clock.h"
#include "counter_fixture.h"

#include "crm/iac/iac_vente_page.h"
#include "money/payment_modes.h"
#include "ui/app_theme.h"

#include "support/grab.h"
#include "support/keyboard_walk.h"
#include "support/qt_print.h"
#include "support/test_images.h"
#include "support/wait_for.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/customer_avatar.h"
#include "ui/snack_bar.h"
#include "ui/ui_fixture.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/checkout/counter_checkout.h"
#include "vente/checkout/kitchen_socket.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"
#include "vente/vente_state.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Adds one shared path to the counter fixture, for the tests that need a payment smaller than the
// total.
class PaymentUi : public CounterFixture
{
protected:
    // A 10.000 cart paid 6.000 by `card` on the sheet: the complement opens.
    void payShortBy(const char *card)
    {
        // The ASSERT macros return only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise the test would go on without the complement dialog.
        open();
        // addProduct returns the key of the stored product, and the cart line must carry that same
        // key along with the id, name and price.
        const quint32 k = addProduct("p1", "Savon", "10000", "50");
        fillCart(Json::array({line(k, "p1", "Savon", "10000", "1.0")}));
        typeRecu("6000");
        click(find<QPushButton>("reglerButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("paymentSheet") != nullptr; }, 2000));
        // The sheet can be found as soon as it exists, while it may still be moving into place;
        // letting the animation end first gives the click a fixed target.
        TestWait::settleAnimations(window->window.get());
        click(find<QPushButton>(card));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("complementDialog") != nullptr; }, 2000));
    }
};

} // namespace

// Covers the two gates in front of the payment sheet: the pay button stays disabled while the cart
// is empty, and an unusable amount keeps the sheet closed once the cart has a line.
TEST_F(PaymentUi, emptyCartCannotBePaidAndTheFieldRefusesBadAmounts)
{
    open();
    auto *regler = find<QPushButton>("reglerButton");
    ASSERT_TRUE(regler);
    EXPECT_FALSE(regler->isEnabled());
    EXPECT_TRUE(find<QLabel>("emptyCart"));

    const quint32 k = addProduct("p1", "Savon", "1500", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1500", "2.0")}));
    // Looked up again rather than reusing the earlier pointer, so the check reads the button that
    // is on screen after the cart changed.
    regler = find<QPushButton>("reglerButton");
    ASSERT_TRUE(regler && regler->isEnabled());
    EXPECT_EQ(find<QLabel>("totalAmount")->text(), QStringLiteral("3.000 XOF"));

    // Naming std::pair on the first entry fixes the element type for the bare braces that follow.
    // Empty input has its own message, while letters, a negative number and a decimal comma share
    // one.
    for (const auto &[text, message] : {std::pair{"", "Veuillez saisir le montant reçu"}, {"abc", "Montant invalide"},
                                        {"-5", "Montant invalide"}, {"12,5", "Montant invalide"}}) {
        SCOPED_TRACE(text);
        typeRecu(QString::fromUtf8(text));
        click(find<QPushButton>("reglerButton"));
        auto *error = find<QLabel>("montantRecuError");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->text(), QString::fromUtf8(message));
        EXPECT_FALSE(find("paymentSheet"));
        // A refused amount must not leave the checkout marked busy, which the next round of the
        // loop depends on to be able to click again.
        EXPECT_FALSE(screen->state().isCheckoutBusy());
    }
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);
}

// Follows one taxed cash sale from the typed amount to the receipt and checks that the badge, the
// sheet, the stored sale and the receipt agree on the same figures.
TEST_F(PaymentUi, cashPaymentFromTheSheetRecordsTheSaleAndOpensTheReceipt)
{
    open();
    // Tax is turned on both in the preferences and in the state of the screen that is already
    // open. The expected totals below include it.
    prefs().setBool("tva_enabled", true);
    screen->state().setTvaSwitch(true);
    const quint32 a = addProduct("pa", "Riz parfumé 5 kg", "2525", "50");
    const quint32 b = addProduct("pb", "Huile 1 L", "3500", "50");
    fillCart(Json::array({line(a, "pa", "Riz parfumé 5 kg", "2525", "1.0"), line(b, "pb", "Huile 1 L", "3500", "1.0")}));
    typeRecu("10000");
    ASSERT_TRUE(find<QLabel>("changeBadge"));
    // The goods come to 2525 + 3500 = 6025. The expected total of 7110 fits 18% tax, 7109.5
    // rounded up, and 10000 - 7110 leaves 2890 to give back.
    EXPECT_EQ(find<QLabel>("changeBadge")->text(), QStringLiteral("↑ À rendre: 2.890 XOF"));
    // The cart changes after the amount was typed: the change follows it.
    fillCart(Json::array({line(a, "pa", "Riz parfumé 5 kg", "2525", "1.0"), line(b, "pb", "Huile 1 L", "3500", "2.0")}));
    // A second bottle brings the goods to 9525 and the taxed total to 11240, so the same 10000 is
    // now 1240 short and the badge changes its arrow and wording as well as its amount.
    EXPECT_EQ(find<QLabel>("changeBadge")->text(), QStringLiteral("↓ Manquant: 1.240 XOF"));
    fillCart(Json::array({line(a, "pa", "Riz parfumé 5 kg", "2525", "1.0"), line(b, "pb", "Huile 1 L", "3500", "1.0")}));
    EXPECT_EQ(find<QLabel>("changeBadge")->text(), QStringLiteral("↑ À rendre: 2.890 XOF"));
    grabToPng(find("paymentSection"), QStringLiteral("checkout_payment_section"));

    click(find<QPushButton>("reglerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("paymentSheet") != nullptr; }, 2000));
    // The checkout counts as busy from the moment the sheet opens, before a mode has been chosen.
    EXPECT_TRUE(screen->state().isCheckoutBusy());
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("checkout_payment_sheet"));
    EXPECT_EQ(find<QLabel>("sheetTotal")->text(), QStringLiteral("7.110 XOF"));
    EXPECT_EQ(find<QLabel>("sheetDelta")->text(), QStringLiteral("2.890 XOF"));

    click(find<QPushButton>("paymentCardCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 5000));
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->mode, QStringLiteral("Cash"));
    // Amounts are stored as plain digits, without the thousands dot and currency that the labels
    // show.
    EXPECT_EQ(ventes[0]->montant, QStringLiteral("7110"));
    EXPECT_EQ(ventes[0]->recu, QStringLiteral("10000"));
    // Two items for one sale: each cart line gets its own record.
    EXPECT_EQ(Boxes::getItems().value().length(), 2);
    // The receipt of the sale just recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("cardTotal") != nullptr; }, 3000));
    EXPECT_EQ(find<QLabel>("cardTotal")->text(), QStringLiteral("7.110 XOF"));
    EXPECT_EQ(find<QLabel>("cardReceived")->text(), QStringLiteral("10.000 XOF"));
    EXPECT_EQ(find<QLabel>("cardChange")->text(), QStringLiteral("2.890 XOF"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("checkout_receipt"));
}

// A cash sale with the keyboard alone: "Montant reçu", Tab reaches "Régler"
// (not the fill button), Enter from the field opens the sheet on its first
// mode, Tab walks the modes, Enter pays.
TEST_F(PaymentUi, aSaleIsPaidWithTabAndEnterAlone)
{
    // The steps depend on one another, since each key press goes to whatever holds the focus after
    // the previous one. That is why the focus name is asserted between them.
    open();
    const quint32 k = addProduct("p1", "Savon", "1500", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1500", "2.0")}));
    auto *field = find<QLineEdit>("montantRecuField");
    ASSERT_TRUE(field);
    field->setFocus(Qt::MouseFocusReason);
    KeyboardWalk keys(field);
    // The single entry is the text typed into the field, and the returned list names the fields
    // passed through. Only the amount field may appear in it before the focus lands on the pay
    // button.
    EXPECT_EQ(keys.tabThrough({"5000"}), QStringList{"montantRecuField"});
    EXPECT_EQ(keys.focusName(), QStringLiteral("reglerButton"));
    // Goes back to the field because the sheet must also open with Enter pressed there, not just
    // from the button.
    QTest::keyClick(keys.focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(keys.focusName(), QStringLiteral("montantRecuField"));
    keys.press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("paymentSheet") != nullptr; }, 2000));
    // The sheet exists before its first card has taken the focus, so the focus is polled instead
    // of read once.
    QTRY_COMPARE(keys.focusName(), QStringLiteral("paymentCardCash"));
    const QStringList modes = keys.cycle();
    // Only the first four stops are compared, so other focusable widgets after the mode cards do
    // not affect the result. The full walk is printed on failure.
    EXPECT_EQ(modes.mid(0, 4),
              (QStringList{"paymentCardCash", "paymentCardWave", "paymentCardOrangeMoney", "paymentCardCarte"}))
        << modes.join(u' ').toStdString();
    // The walk must end where it began, because the next Enter pays with the focused card and the
    // sale is expected to be in cash.
    ASSERT_EQ(keys.focusName(), QStringLiteral("paymentCardCash"));
    keys.press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 5000));
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->mode, QStringLiteral("Cash"));
    EXPECT_EQ(ventes[0]->montant, QStringLiteral("3000"));
    EXPECT_EQ(ventes[0]->recu, QStringLiteral("5000"));
}

// The first mode takes the 6000 that was typed and the complement dialog collects the remaining
// 10000 - 6000 = 4000 with a second mode.
TEST_F(PaymentUi, shortPaymentOpensTheComplementAndRecordsASplitSale)
{
    ASSERT_NO_FATAL_FAILURE(payShortBy("paymentCardWave"));
    EXPECT_FALSE(find("complementModeWave")) << "the first mode is not offered again";
    EXPECT_EQ(find<QLabel>("complementMissing")->text(), QStringLiteral("4.000 XOF"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("checkout_complement_dialog"));
    click(find<QPushButton>("complementModeCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 5000));
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    // In a split sale the first mode is stored in lower case, unlike the "Cash" of a sale paid in
    // one go. The second mode goes to cpar and its share to mtc.
    EXPECT_EQ(ventes[0]->mode, QStringLiteral("wave"));
    EXPECT_EQ(ventes[0]->cpar, QStringLiteral("Cash"));
    EXPECT_EQ(ventes[0]->mtc, QStringLiteral("4000"));
}

// The rest written off on the complement dialog is the sale's reduction:
// the first mode in lower case, "Réduction" and the amount written off.
TEST_F(PaymentUi, shortPaymentWrittenOffRecordsTheReduction)
{
    ASSERT_NO_FATAL_FAILURE(payShortBy("paymentCardOrangeMoney"));
    TestWait::settleAnimations(window->window.get());
    click(find<QPushButton>("complementReduction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 5000));
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->type, QStringLiteral("1"));
    EXPECT_EQ(ventes[0]->mode, QStringLiteral("orangemoney"));
    EXPECT_EQ(ventes[0]->cpar, QStringLiteral("Réduction"));
    EXPECT_EQ(ventes[0]->mtc, QStringLiteral("4000"));
    // The recorded amount is what remains after the write-off, 10000 - 4000 = 6000, which here
    // equals the amount received.
    EXPECT_EQ(ventes[0]->montant, QStringLiteral("6000"));
}

// Both payment paths are refused for want of an open cash register. What matters afterwards is
// that the flags are cleared, the cart is kept and the buttons work again, so that the cashier can
// retry.
TEST_F(PaymentUi, refusedSaleLeavesTheCounterUsable)
{
    // Switched on before the screen opens, and no register is opened in this test, which is what
    // makes the sale fail.
    prefs().setBool("caisse_enabled", true);
    open();
    const quint32 k = addProduct("p1", "Savon", "1000", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1000", "1.0")}));
    typeRecu("1000");
    click(find<QPushButton>("reglerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("paymentSheet") != nullptr; }, 2000));
    TestWait::settleAnimations(window->window.get());
    click(find<QPushButton>("paymentCardCash"));
    // There may be no snack bar yet when the poll starts, so the pointer is tested before its text
    // is read.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto *bar = SnackBar::current(screen);
        return bar && bar->text().contains(QStringLiteral("Veuillez ouvrir une caisse"));
    }, 3000));
    settle();
    VenteState &st = screen->state();
    // Four separate flags guard a payment, two on the screen state and two on the tab. One left
    // set could keep the counter blocked although nothing was sold.
    EXPECT_FALSE(st.isPaymentStarted());
    EXPECT_FALSE(st.isCheckoutBusy());
    EXPECT_FALSE(st.currentTab().isCreatingVente);
    EXPECT_FALSE(st.currentTab().isProcessingPayment);
    EXPECT_EQ(st.currentTab().lineCount(), 1);
    EXPECT_TRUE(find<QPushButton>("reglerButton")->isEnabled());
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);

    // The credit path: refused as well, and the buttons come back.
    QVariantList customer(9);
    // Slot 0 holds the stored user. The other slots stay invalid variants, which is enough for the
    // credit button to go on to the due date.
    customer[0] = QVariant::fromValue(addUser("u-1", "Awa"));
    st.setContacInfo(customer);
    settle();
    click(find<QPushButton>("creditButton"));
    confirmDueDate();
    // The refusal arrives after the due date is confirmed, so both credit flags are waited for
    // before the button is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !st.currentTab().isCreatingVente && !st.isCreditStarted(); }, 3000));
    settle();
    EXPECT_TRUE(find<QPushButton>("creditButton")->isEnabled());
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);
}

// With a customer already on the tab, the credit button goes straight to the due date dialog. The
// sale is written only on confirmation and carries the chosen date, not the proposed one.
TEST_F(PaymentUi, creditSaleWithACustomerOnTheTab)
{
    open();
    const quint32 k = addProduct("p1", "Savon", "1000", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1000", "2.0")}));
    QVariantList customer(9);
    auto user = addUser("u-7", "Fatou");
    customer[0] = QVariant::fromValue(user);
    // The nested list carries the uid at index 0 and the name at index 4. The name is repeated in
    // slot 4 of the outer list with a leading space.
    customer[1] = QVariantList{"u-7", QVariant(), "77", QVariant(), "Fatou"};
    customer[4] = QStringLiteral(" Fatou");
    screen->state().setContacInfo(customer);
    settle();
    grabToPng(find("paymentSection"), QStringLiteral("checkout_payment_section_customer"));
    // Read once through Clock, so that the proposed, chosen and stored dates are all compared with
    // the same day.
    const QDate today = Clock::today();
    click(find<QPushButton>("creditButton"));
    // Nothing is recorded before the due date was seen: today + 30 days, proposed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("creditDueDateDialog") != nullptr; }, 3000));
    TestWait::settleAnimations(window->window.get());
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);
    EXPECT_EQ(find<QPushButton>("creditDueDate")->text(), today.addDays(30).toString("dd-MM-yyyy"));
    grabToPng(window->window.get(), QStringLiteral("checkout_credit_due_date"));
    // Changed to the 45th day.
    click(find<QPushButton>("creditDueDate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QCalendarWidget>("datePickerCalendar") != nullptr; }, 3000));
    // Selecting a day in the calendar is not enough by itself: the OK button is clicked next, and
    // the text of the date button is then polled until it shows the new day.
    find<QCalendarWidget>("datePickerCalendar")->setSelectedDate(today.addDays(45));
    click(find<QPushButton>("datePickerOk"));
    QTRY_COMPARE(find<QPushButton>("creditDueDate")->text(), today.addDays(45).toString("dd-MM-yyyy"));
    // Changing the date must not record the sale either; that is left to the confirm button.
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);
    click(find<QPushButton>("creditDueConfirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 5000));
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->type, QStringLiteral("2"));
    EXPECT_EQ(ventes[0]->mode, QStringLiteral("Crédit"));
    EXPECT_EQ(ventes[0]->client, QStringLiteral("u-7"));
    // The term starts on the day of the sale and ends on the chosen day, both stored as dd-MM-yyyy
    // text.
    EXPECT_EQ(ventes[0]->debut_echeance, today.toString("dd-MM-yyyy"));
    EXPECT_EQ(ventes[0]->fin_echeance, today.addDays(45).toString("dd-MM-yyyy"));
    // The receipt that opens says it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("cardDueDate") != nullptr; }, 3000));
    EXPECT_EQ(find<QLabel>("cardDueDate")->text(), QStringLiteral("Échéance: ") + today.addDays(45).toString("dd-MM-yyyy"));
    // isVisibleTo asks whether the label would show if the window did, so the answer does not
    // depend on the window itself being on screen.
    EXPECT_TRUE(find<QLabel>("cardDueDate")->isVisibleTo(window->window.get()));
}

TEST_F(PaymentUi, aCreditWhoseDueDateIsCancelledRecordsNothing)
{
    open();
    const quint32 k = addProduct("p1", "Savon", "1000", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1000", "1.0")}));
    QVariantList customer(9);
    customer[0] = QVariant::fromValue(addUser("u-7", "Fatou"));
    screen->state().setContacInfo(customer);
    settle();
    click(find<QPushButton>("creditButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("creditDueDateDialog") != nullptr; }, 3000));
    TestWait::settleAnimations(window->window.get());
    click(find<QPushButton>("creditDueCancel"));
    QTRY_VERIFY(find("creditDueDateDialog") == nullptr);
    // A single check right after the dialog closes could miss a sale written a little later, so
    // the count has to stay at zero for 300 ms.
    EXPECT_STAYS(Boxes::getVentes().value().length() == 0, 300);
    EXPECT_FALSE(screen->state().isCreditStarted());
    EXPECT_TRUE(find<QPushButton>("creditButton")->isEnabled());
    EXPECT_EQ(screen->state().currentTab().lineCount(), 1);
}

// The receipt of a credit sale names its customer, one picked from the
// stored customers or one typed in the picker, and shows nothing received.
namespace {
// The parameter chooses where the customer comes from: false for a stored user, true for a name
// typed by hand.
class CreditReceipt : public CounterFixture, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P(CreditReceipt, namesItsCustomerAndOwesTheWholeAmount)
{
    const bool typed = GetParam();
    open();
    const quint32 k = addProduct("p1", "Savon", "1375", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1375", "2.0")}));
    QVariantList customer(9);
    // A typed customer has no user record, only a name in slot 2 and a telephone number in slot 3.
    // A stored one fills slots 0 and 1 instead. Both must give the same receipt.
    if (typed) {
        customer[2] = QStringLiteral("Mariama Sow");
        customer[3] = QStringLiteral("771234567");
    } else {
        customer[0] = QVariant::fromValue(addUser("u-9", "Mariama Sow"));
        customer[1] = QVariantList{"u-9", QVariant(), "77", QVariant(), "Mariama Sow"};
    }
    screen->state().setContacInfo(customer);
    settle();
    click(find<QPushButton>("creditButton"));
    confirmDueDate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 5000));
    WAIT_FOR(find<QLabel>("cardClient"), 5000);
    // Compares the fullText property, which must hold the whole name whatever the label itself
    // displays.
    EXPECT_EQ(find<QLabel>("cardClient")->property("fullText").toString(), QStringLiteral("Client: Mariama Sow"));
    EXPECT_EQ(find<QLabel>("cardReceived")->text(), QStringLiteral("0 XOF"));
    // Nothing was received, so the change row is retitled and shows the whole debt: 2 x 1375 =
    // 2750.
    EXPECT_EQ(find<QLabel>("cardChangeTitle")->text(), QStringLiteral("Doit"));
    EXPECT_EQ(find<QLabel>("cardChange")->text(), QStringLiteral("2.750 XOF"));
    grabToPng(window->window.get(), typed ? QStringLiteral("checkout_credit_receipt_typed")
                                          : QStringLiteral("checkout_credit_receipt_stored"));
}

// The generator gives the two runs readable names instead of indexes; googletest requires such
// names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(PaymentUi, CreditReceipt, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "typedInThePicker" : "storedCustomer"; });

// At a width of 480 the totals block is shown at first, and the mobile section appears once the
// cash register is enabled. Each has to accept the amount field and the pay button.
TEST_F(PaymentUi, narrowLayoutShowsTheBlockOrTheMobileSection)
{
    open(QSize(480, 900));
    const quint32 k = addProduct("p1", "Savon", "1500", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1500", "1.0")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("totalsAndPaymentBlock") != nullptr; }, 2000));
    EXPECT_FALSE(find("mobilePaymentSection"));
    typeRecu("1000");
    // The sign carries the meaning: 1000 - 1500 = -500 is money still missing, and the badge shows
    // it without the minus.
    EXPECT_EQ(screen->state().currentTab().resteOuARendre, -500);
    auto *badge = find<QLabel>("changeBadge");
    ASSERT_TRUE(badge) << window->window->findChildren<QLabel *>("changeBadge").size();
    EXPECT_EQ(badge->text(), QStringLiteral("↓ Manquant: 500 XOF"));
    grabToPng(window->window.get(), QStringLiteral("checkout_totals_block_narrow"));
    screen->state().setCaisseEnabled(true);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("mobilePaymentSection") != nullptr; }, 2000));
    typeRecu("");
    click(find<QPushButton>("reglerButton"));
    // The mobile section words the empty amount differently from the wide layout, which says
    // "Veuillez saisir le montant reçu".
    EXPECT_EQ(find<QLabel>("montantRecuError")->text(), QStringLiteral("Montant requis"));
    grabToPng(window->window.get(), QStringLiteral("checkout_mobile_section_narrow"));
}

// Without a customer on the tab, the credit button first opens a dialog offering credit or slate,
// and the sale goes on once the picker has returned someone. The three cases share one product and
// one list of sales.
TEST_F(PaymentUi, creditWithoutCustomerGoesThroughThePicker)
{
    open();
    const quint32 k = addProduct("p1", "Savon", "1000", "50");
    auto awa = addUser("u-awa", "Awa", "3");
    // The spaces around the 4 are deliberate input: this user must still be allowed the slate that
    // the user with code 3 is refused.
    auto chef = addUser("u-chef", "Chef", " 4 ");
    QVariantList picked;
    // Stands in for the picker and answers at once. It captures picked by reference, so each case
    // only has to refill that list before clicking.
    VenteHooks::setPickCustomer([&picked](QWidget *, const VenteHooks::PickerFlags &, std::function<void(const ContactInfo &)> done) {
        done(picked);
    });
    struct Case {
        const char *name;
        const char *button;
        std::shared_ptr<AllUser> user;
        bool withDates;
        const char *mode; // "" when no sale is expected
        const char *start;
    };
    const Case cases[] = {
        {"credit with dates", "customerRequiredCredit", awa, true, "Crédit", "01-03-2025"},
        {"slate of a seller", "customerRequiredArdoise", awa, false, "", ""},
        {"slate of a manager", "customerRequiredArdoise", chef, false, "Ardoise", ""},
    };
    // Counts the sales expected so far. The refused case leaves it at 1, so the last case waits
    // for a second sale, not a third.
    int sales = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fillCart(Json::array({line(k, "p1", "Savon", "1000", "1.0")}));
        // The customer kept from the previous case would skip the dialog under test, so the tab is
        // cleared first.
        screen->state().setContacInfo(std::nullopt);
        settle();
        // A fresh list for each case keeps the dates of the first one from leaking into those that
        // must have none.
        picked = QVariantList(9);
        picked[0] = QVariant::fromValue(c.user);
        picked[1] = QVariantList{c.user->uid.value_or(QString()), QVariant(), "77", QVariant(), c.user->nom.value_or(QString())};
        picked[4] = QStringLiteral(" ") + c.user->nom.value_or(QString());
        if (c.withDates) {
            // Slots 5 and 6 carry the start and end of the credit. The sale must take these dates
            // as they are, and no due date dialog is confirmed in this test.
            picked[5] = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
            picked[6] = QDateTime(QDate(2025, 4, 15), QTime(0, 0));
        }
        click(find<QPushButton>("creditButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("customerRequiredDialog") != nullptr; }, 2000));
        TestWait::settleAnimations(window->window.get());
        click(find<QPushButton>(QString::fromLatin1(c.button)));
        if (QString::fromUtf8(c.mode).isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(find("customerRequiredDialog") == nullptr, 10000);
            EXPECT_EQ(int(Boxes::getVentes().value().length()), sales);
            // The slate is refused but the chosen customer stays on the tab. The counter was not
            // closed by a sale, so the next case reuses it.
            EXPECT_TRUE(screen->state().currentTab().contacInfo.has_value());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return Boxes::getVentes().value().length() == sales + 1; }, 5000));
        ++sales;
        const auto v = Boxes::getVentes().value().values().last();
        EXPECT_EQ(v->type, QStringLiteral("2"));
        EXPECT_EQ(v->mode, QString::fromUtf8(c.mode));
        if (c.withDates) {
            EXPECT_EQ(v->debut_echeance, QString::fromUtf8(c.start));
            EXPECT_EQ(v->fin_echeance, QStringLiteral("15-04-2025"));
        }
        // The sale ends the counter: open a new one for the next case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 5000));
        // The screen goes away with its window, so its pointer is cleared before open() sets up a
        // new one. The product key remains usable because the product is in the store, not in the
        // window.
        window.reset();
        screen = nullptr;
        open();
    }
    // Removes the picker hook, which refers to a local variable of this test.
    VenteHooks::resetAll();
}

// The dialog stays open through the refused amounts, which lets one field pointer serve the whole
// loop.
TEST_F(PaymentUi, reductionDialogChecksAndAppliesTheAmount)
{
    open();
    const quint32 k = addProduct("p1", "Savon", "3000", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "3000", "1.0")}));
    click(find<QPushButton>("reductionChip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("reductionDialog") != nullptr; }, 2000));
    TestWait::settleAnimations(window->window.get());
    auto *field = find<QLineEdit>("reductionField");
    // The last entry sits one above the 3000 total, the smallest whole amount that is too much.
    for (const auto &[text, message] : {std::pair{"", "Veuillez saisir un montant"}, {"12.5", "Montant invalide"},
                                        {"3001", "La réduction ne peut pas dépasser le total"}}) {
        field->setText(QString::fromUtf8(text));
        click(find<QPushButton>("reductionApply"));
        EXPECT_EQ(find<QLabel>("reductionError")->text(), QString::fromUtf8(message));
    }
    field->setText("500");
    grabToPng(window->window.get(), QStringLiteral("checkout_reduction_dialog"));
    click(find<QPushButton>("reductionApply"));
    EXPECT_EQ(screen->state().currentTab().reductionAmount, 500);
    settle();
    // The reduction comes off the displayed total, 3000 - 500 = 2500, and is shown on its own line
    // with a minus sign.
    EXPECT_EQ(find<QLabel>("totalAmount")->text(), QStringLiteral("2.500 XOF"));
    EXPECT_EQ(find<QLabel>("reductionAmount")->text(), QStringLiteral("-500 XOF"));
}

// The button depends on comparing the cart with the order already sent: it offers to send when
// there is none, disappears when they match and offers an update when they differ.
TEST_F(PaymentUi, restaurantKitchenButtonFollowsItsOrder)
{
    open();
    KitchenSocket socket;
    // The instance points at a local object, so it is set back to null at the end, before that
    // object is destroyed.
    KitchenSocket::setInstance(&socket);
    VenteState &st = screen->state();
    st.setTypebise(QStringLiteral("5"));
    st.setPointDeVenteId(QStringLiteral("pdv-1"));
    const quint32 k = addProduct("p1", "Yassa", "2500", "50");
    fillCart(Json::array({line(k, "p1", "Yassa", "2500", "1.0")}));
    auto *kitchen = find<QPushButton>("kitchenOrderButton");
    ASSERT_TRUE(kitchen);
    EXPECT_EQ(kitchen->text(), QStringLiteral("Passer commande cuisine"));
    click(kitchen);
    EXPECT_EQ(Boxes::getCommandesCuisine().value().length(), 1);
    EXPECT_FALSE(find("kitchenOrderButton")) << "the cart equals its order";
    EXPECT_FALSE(st.currentTab().isCreatingVente);
    // This writes straight into the cart line, so syncCartNotifierAndUi has to follow for the
    // button to take the new quantity into account.
    st.currentTab().selected[0].setQuantity(2);
    st.syncCartNotifierAndUi();
    settle();
    kitchen = find<QPushButton>("kitchenOrderButton");
    ASSERT_TRUE(kitchen);
    EXPECT_EQ(kitchen->text(), QStringLiteral("Mettre à jour commande"));
    click(kitchen);
    // The update rewrites the existing order instead of adding one: the count stays at 1 while the
    // amount becomes 2 x 2500 = 5000.
    EXPECT_EQ(Boxes::getCommandesCuisine().value().length(), 1);
    EXPECT_EQ(Boxes::getCommandesCuisine().value().values()[0]->montant, QStringLiteral("5000"));
    KitchenSocket::setInstance(nullptr);
}

// The cart is handed to a separate page that splits the price between a payer and the customer.
// Once that page has recorded the sale, the original tab must be empty, or the same goods could be
// sold twice.
TEST_F(PaymentUi, pharmacyPayerSaleEmptiesTheTabItHandedOver)
{
    // The business type is global to the process, so the previous value is kept here and restored
    // at the end for the tests that follow.
    const std::optional<QString> businessType = AppTheme::businessTypeCode();
    AppTheme::setBusinessTypeCode(QStringLiteral("4"));
    std::vector<Json> receipts;
    // Collects the receipts instead of opening them, and the first one to arrive signals that the
    // sale is finished.
    IacVentePage::setOpenReceipt([&receipts](QWidget *, const Json &r) { receipts.push_back(r); });
    auto scheme = std::make_shared<AllConvention>();
    scheme->convid = QStringLiteral("1700000000001");
    scheme->structure = QStringLiteral("IPM Sococim");
    scheme->telephone = QStringLiteral("33 821 00 00");
    scheme->adresse = QStringLiteral("Dakar");
    scheme->dateconvention = QStringLiteral("2026-01-05");
    scheme->auteur = QStringLiteral("tok-secret");
    scheme->type = QStringLiteral("ipm");
    scheme->prisencharge = 70;
    ASSERT_TRUE(Boxes::getConventions().value().add(scheme).ok());
    auto user = addUser("u-7", "Fatou");

    open();
    const quint32 k = addProduct("p1", "Doliprane", "2500", "50");
    fillCart(Json::array({line(k, "p1", "Doliprane", "2500", "6.0")}));
    click(find<QPushButton>("iacButton"));
    IacVentePage *page = nullptr;
    // The lambda also assigns the page it finds, so the pointer is ready for use as soon as the
    // wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = window->window->findChild<IacVentePage *>()) != nullptr; }, 3000));
    // The page is driven by its methods in the order of its steps: payer, customer, step 2, then
    // payment.
    page->selectIac(scheme);
    QVariantList customer(9);
    customer[0] = QVariant::fromValue(user);
    page->setClientInfo(customer);
    page->goToStep(2);
    page->processPayment(QStringLiteral("Cash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receipts.empty(); }, 5000));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->state().currentTab().selected.empty());
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    // The cart is worth 6 x 2500 = 15000. The payer covers 70%, or 10500, and the customer pays
    // the other 4500. Here cpar holds an amount, where a split sale puts the name of the second
    // mode.
    EXPECT_EQ(ventes[0]->cpar, QStringLiteral("10500"));
    EXPECT_EQ(ventes[0]->recu, QStringLiteral("4500"));
    EXPECT_TRUE(ventes[0]->convention);

    IacVentePage::setOpenReceipt(nullptr);
    AppTheme::setBusinessTypeCode(businessType);
}

// The payment sheet's cards show their mode's picture, and the customer's
// own picture (base64 in the picker's list) shows in the customer card; a
// telephone number in its place gives the default avatar.
// Each card of the payment sheet is filled with its own mode's brand colour.
TEST(PaymentSheetModes, eachCardIsFilledInItsModesColour)
{
    const QList<PaymentSheet::Mode> modes = PaymentSheet::modes();
    // The loop reads both lists with one index, so their sizes must match before it starts.
    ASSERT_EQ(modes.size(), qsizetype(PaymentModes::counterModes().size()));
    for (qsizetype i = 0; i < modes.size(); ++i) {
        const PaymentModes::Mode &row = PaymentModes::counterModes()[std::size_t(i)];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(modes[i].key, row.keyText());
        EXPECT_EQ(modes[i].color.rgba(), row.brandColour);
    }
}

TEST_F(PaymentUi, modeCardsShowTheirPicturesAndTheCustomerCardThePicture)
{
    open();
    const quint32 k = addProduct("p1", "Savon", "1000", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1000", "2.0")}));
    QVariantList customer(9);
    // Index 2 of the nested list holds either picture data or a telephone number, and the avatar
    // has to tell them apart. No stored user is set in slot 0.
    customer[1] = QVariantList{"u-7", QVariant(), TestImages::pngBase64(QColor(20, 160, 90)), QVariant(), "Fatou"};
    customer[4] = QStringLiteral(" Fatou");
    screen->state().setContacInfo(customer);
    settle();
    auto *card = find("customerCard");
    ASSERT_NE(card, nullptr);
    auto *avatar = card->findChild<CustomerAvatar *>(QStringLiteral("customerAvatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->shown(), CustomerAvatar::Shown::OwnPicture);
    EXPECT_EQ(avatar->width(), 50);
    grabToPng(find("paymentSection"), QStringLiteral("checkout_customer_picture"));

    customer[1] = QVariantList{"u-8", QVariant(), "771234567", QVariant(), "Awa"};
    customer[4] = QStringLiteral(" Awa");
    screen->state().setContacInfo(customer);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto *c = find("customerCard");
        // The card is searched for again on each poll and may be absent for a moment, hence the
        // null checks before the avatar is read.
        auto *a = c ? c->findChild<CustomerAvatar *>(QStringLiteral("customerAvatar")) : nullptr;
        return a && a->shown() == CustomerAvatar::Shown::DefaultAvatar;
    }, 2000));

    typeRecu("2000");
    click(find<QPushButton>("reglerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("paymentSheet") != nullptr; }, 2000));
    TestWait::settleAnimations(window->window.get());
    for (const char *mode : {"Cash", "Wave", "OrangeMoney", "Carte"}) {
        SCOPED_TRACE(mode);
        auto *tile = find<QPushButton>(QStringLiteral("paymentCard") + QString::fromLatin1(mode));
        ASSERT_NE(tile, nullptr);
        auto *image = tile->findChild<QLabel *>(QStringLiteral("paymentCardImage"));
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->pixmap().isNull());
        // A QLabel shows either text or a pixmap, so empty text confirms that the picture was not
        // replaced by a written label.
        EXPECT_TRUE(image->text().isEmpty()) << image->text().toStdString();
    }
    grabToPng(window->window.get(), QStringLiteral("checkout_payment_sheet_pictures"));
}
