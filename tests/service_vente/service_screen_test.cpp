/*
 * Drives the sale screen through its widgets and checks what the user would read against what the
 * screen's state holds. A test first fills the stored boxes and preferences, then calls open(),
 * which builds the window that find(), click(), tapCard() and typeRecu() act on. Pages, sheets and
 * dialogs appear and leave over time, so tests wait for a widget by its object name before
 * touching it, and let animations settle before taking a picture or looking at what is left. A
 * test that needs a second screen drops the first with window.reset() and opens again on the same
 * stored data.
 */
#include "service_vente_fixture.h"

#include "support/grab.h"
#include "support/snack_text.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "vente/service_vente/service_grid.h"
#include "vente/service_vente/service_selection_page.h"
#include "vente/service_vente/service_vente_recording.h"
#include "vente/service_vente/team_picker.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using ServiceScreen = ServiceVenteFixture;

} // namespace

// Below 900 pixels the cart fills the screen and the selection page opens
// by itself; from 900 the catalogue stands beside the cart.
TEST_F(ServiceScreen, layoutAtEachSideOfTheDesktopWidth)
{
    addProduct("p1", "Coupe homme", "5000");
    addProduct("p2", "Shampoing", "2500", "Produit", true);
    addProduct("p3", "Tresses", "15000");
    // The two widths touch the limit from both sides: 899 must open the selection page and 900
    // must not. The products are stored before the loop and outlive the window, so both passes
    // sell from the same three.
    for (int width : {899, 900}) {
        SCOPED_TRACE(width);
        open(width, 700);
        const bool desktop = width >= 900;
        EXPECT_EQ(screen->isDesktopLayout(), desktop);
        if (!desktop) {
            // The page opens without a click, some time after open() returns, so the test polls
            // for it. The ASSERT ends the test on a timeout, before the pointer fetched on the
            // next line is used.
            ASSERT_TRUE(QTest::qWaitFor([&] { return find<ServiceSelectionPage>("ServiceSelectionPage"); }, 2000));
            auto *page = find<ServiceSelectionPage>("ServiceSelectionPage");
            EXPECT_EQ(page->grid()->columnCount(), 3);
            grabToPng(window->window.get(), QStringLiteral("service_selection_899"));
            page->toggleService(page->filteredItems()[0]);
            page->toggleService(page->filteredItems()[2]);
            settle();
            EXPECT_EQ(find<QPushButton>("selectionValidate")->text(), "Valider (2)");
            click(find<QPushButton>("selectionValidate"));
            // Validating hands the selection back to the cart after the click has returned, so the
            // size is polled for up to ten seconds instead of being read at once.
            QTRY_VERIFY_WITH_TIMEOUT(screen->state().cartLines().size() == 2u, 10000);
            EXPECT_EQ(screen->state().cartLines().size(), 2u);
        } else {
            TestWait::settleAnimations(window->window.get());
            EXPECT_EQ(find<ServiceSelectionPage>("ServiceSelectionPage"), nullptr);
            EXPECT_TRUE(find<QWidget>("servicesPane"));
            EXPECT_EQ(find<QWidget>("cartPane")->width(), 400);
            // Three taps make two cart lines: the second tap on the third card raises the quantity
            // of its line and adds no other.
            tapCard(screen->state().catalogue()[0].key);
            tapCard(screen->state().catalogue()[2].key);
            tapCard(screen->state().catalogue()[2].key);
        }
        typeRecu("30000");
        grabToPng(window->window.get(), QStringLiteral("service_vente_%1").arg(width));
        window.reset();
    }
}

// The neighbouring widths pin down where a column is gained. The pane goes from 2 to 3 at 520, to
// 4 at 800 and to 5 at 1100; the page goes from 2 to 3 at 520 and to 4 at 900. The limits belong
// to the grid's own width, not the window's, as both grids are shown here without a screen around
// them.
TEST_F(ServiceScreen, gridColumnsFollowTheWidthOfTheGrid)
{
    struct Case {
        int width;
        int pane;
        int page;
    } cases[] = {{1100, 5, 4}, {1099, 4, 4}, {900, 4, 4}, {899, 4, 3}, {800, 4, 3}, {799, 3, 3}, {600, 3, 3}, {520, 3, 3}, {519, 2, 2}};
    for (const Case &c : cases) {
        ServiceGrid pane(&ServiceGrid::paneColumns, false);
        ServiceGrid page(&ServiceGrid::pageColumns, true);
        pane.resize(c.width, 400);
        page.resize(c.width, 400);
        pane.show();
        page.show();
        // Showing and resizing take effect through events, so these are delivered before the
        // column counts are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(pane.columnCount(), c.pane) << c.width;
        EXPECT_EQ(page.columnCount(), c.page) << c.width;
    }
}

// The amounts chain together. One Coupe at 5000 and 1.5 Soin at 2500 make 8750; the 10% discount
// takes 875 and leaves 7875; VAT at 18% is 1417.5, rounded to 1418; the total is 9293. The
// difference is the received amount less that total, shown without a sign, its label telling which
// way it goes.
TEST_F(ServiceScreen, cartSummaryShowsEveryRowAndTheDifferenceFollowsTheTotal)
{
    prefs().setBool(QStringLiteral("tva_enabled_12"), true);
    auto awa = addUser("c1", "Awa", "1", "770");
    // The discount lives on the stored user, and the customer set later carries no rate, just the
    // id c1. The record therefore has to be saved before the totals are read.
    awa->remise = QStringLiteral("10");
    ASSERT_TRUE(awa->save().ok());
    const quint32 a = addProduct("p1", "Coupe", "5000");
    const quint32 b = addProduct("p2", "Soin", "2500", "Produit", true);
    open(1280);
    ServiceVenteState &st = screen->state();
    EXPECT_EQ(find<QLabel>("teamLabel")->text(), "Équipe : à définir");
    EXPECT_TRUE(find<QLabel>("cartEmpty"));
    tapCard(a);
    // The product is sold by halves, so three taps bring its line to 1.5.
    tapCard(b);
    tapCard(b);
    tapCard(b);
    // The badge counts lines and not quantities: 1 and 1.5 units still show as 2.
    EXPECT_EQ(find<QLabel>("cartCount")->text(), "2");
    st.setCustomer(QVariantList{"c1", QVariant(), "770", "770", "Awa"});
    settle();
    EXPECT_EQ(find<QLabel>("remiseLabel")->text(), "Remise client (10%)");
    EXPECT_EQ(find<QLabel>("remiseAmount")->text(), "-875 F");
    EXPECT_EQ(find<QLabel>("sousTotalAmount")->text(), "7.875 F");
    EXPECT_EQ(find<QLabel>("tvaAmount")->text(), "1.418 F");
    EXPECT_EQ(find<QLabel>("totalAmount")->text(), "9.293 F");
    // 10000 less 9293 leaves 707 to give back; 9000 falls 293 short.
    typeRecu("10000");
    EXPECT_EQ(find<QLabel>("differenceLabel")->text(), "À rendre");
    EXPECT_EQ(find<QLabel>("differenceAmount")->text(), "707 F");
    typeRecu("9000");
    EXPECT_EQ(find<QLabel>("differenceLabel")->text(), "Manquant");
    EXPECT_EQ(find<QLabel>("differenceAmount")->text(), "293 F");
    click(find<QPushButton>("fillTotalButton"));
    EXPECT_EQ(find<QLineEdit>("montantRecuField")->text(), "9293");
    EXPECT_EQ(find<QLabel>("differenceAmount")->text(), "0 F");
    // The customer leaves: the difference follows the new total.
    st.setCustomer(std::nullopt);
    settle();
    // Without the customer the discount goes and VAT is taken on the full 8750: 1575, for a total
    // of 10325. The field still holds 9293, so 1032 is missing though nobody typed anything.
    EXPECT_EQ(find<QLabel>("differenceLabel")->text(), "Manquant");
    EXPECT_EQ(find<QLabel>("differenceAmount")->text(), "1.032 F");
    grabToPng(window->window.get(), QStringLiteral("service_vente_summary"));

    // Minus on the half-unit line at 1.5 leaves 1.0; the bin removes it.
    auto minus = window->window->findChildren<QPushButton *>("cartItemMinus");
    ASSERT_EQ(minus.size(), 2);
    click(minus[1]);
    EXPECT_EQ(st.cartLines()[1]["qt"], "1.0");
    // The buttons are looked up again rather than kept from before, because a change to the cart
    // may rebuild its rows and leave old pointers dangling.
    click(window->window->findChildren<QPushButton *>("cartItemDelete")[1]);
    EXPECT_EQ(st.cartLines().size(), 1u);
}

// Follows one payment from refusal to abandonment. An empty or fractional amount stops at the form
// with a message and no payment sheet; 0 is a valid amount and goes through; closing the
// complement dialog must leave the sale ready to be started again with nothing stored.
TEST_F(ServiceScreen, paymentSheetNeedsAReceivedAmountAndClosingTheComplementFreesTheButton)
{
    addProduct("p1", "Coupe", "10000");
    open(1280);
    tapCard(screen->state().catalogue()[0].key);
    click(find<QPushButton>("validerButton"));
    EXPECT_TRUE(find<QLabel>("montantRecuError"));
    EXPECT_EQ(find<QPushButton>("paymentCardCash"), nullptr);

    // Not a whole number of francs: refused as every typed amount is.
    typeRecu("1500.5");
    click(find<QPushButton>("validerButton"));
    ASSERT_TRUE(find<QLabel>("montantRecuError"));
    EXPECT_EQ(find<QLabel>("montantRecuError")->text(), "Montant invalide");
    EXPECT_EQ(find<QPushButton>("paymentCardCash"), nullptr);
    // Zero counts as an amount typed, unlike an empty field. With 0 received on a total of 10000
    // the label reads as missing, yet the sheet still opens, since the rest can be settled by a
    // second mode.
    typeRecu("0");
    EXPECT_EQ(find<QLabel>("differenceLabel")->text(), "Manquant");
    click(find<QPushButton>("validerButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("paymentCardCarte"); }, 2000));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("service_payment_sheet"));
    click(find<QPushButton>("paymentCardCarte"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("complementTileCash"); }, 2000));
    // Nothing received: the whole total remains.
    EXPECT_EQ(find<QLabel>("complementAmount")->text(), "10.000 XOF");
    // The mode picked for the first part is not offered again for the rest, while a reduction is,
    // as a way to write the rest off.
    EXPECT_EQ(find<QPushButton>("complementTileCarte"), nullptr);
    EXPECT_TRUE(find<QPushButton>("complementTileReduction"));
    EXPECT_FALSE(find<QPushButton>("validerButton")->isEnabled());
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("service_complement_dialog"));
    click(find<QPushButton>("complementClose"));
    // The checks below need the dialog gone: closing it ends the payment, which frees the button,
    // and the typed 0 stays in the field.
    TestWait::settleAnimations(window->window.get());
    EXPECT_FALSE(screen->state().isPaymentInProgress());
    EXPECT_TRUE(find<QPushButton>("validerButton")->isEnabled());
    EXPECT_EQ(find<QLineEdit>("montantRecuField")->text(), "0");
    EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
}

// A negative amount received would credit the second mode with more than
// the sale: the cart form refuses it, whichever way the sale is started.
TEST_F(ServiceScreen, aNegativeReceivedAmountIsRefused)
{
    addProduct("p1", "Coupe", "10000");
    open(1280);
    tapCard(screen->state().catalogue()[0].key);
    // The second value has spaces around it, so that trimming or padding cannot hide the minus
    // sign.
    for (const char *typed : {"-5000", " -1 "}) {
        SCOPED_TRACE(typed);
        typeRecu(QString::fromUtf8(typed));
        click(find<QPushButton>("validerButton"));
        ASSERT_TRUE(find<QLabel>("montantRecuError"));
        EXPECT_EQ(find<QLabel>("montantRecuError")->text(), "Montant invalide");
        EXPECT_EQ(find<QPushButton>("paymentCardCash"), nullptr);
        grabToPng(window->window.get(), QStringLiteral("service_negative_received"));
        // Starts the recording directly, past the form's own check. The flag is raised by hand
        // first so that its fall shows createVente() has given up; with the flag already down, the
        // wait below would end at once and prove nothing.
        screen->state().setPaymentInProgress(true);
        screen->recorder().createVente();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->state().isPaymentInProgress(), 10000);
        EXPECT_FALSE(screen->state().isPaymentInProgress());
        EXPECT_FALSE(screen->state().isCreatingVente());
        EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
        EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
    }
    // Cleared, the field asks for an amount again; a valid one hides the message.
    typeRecu("");
    click(find<QPushButton>("validerButton"));
    EXPECT_EQ(find<QLabel>("montantRecuError")->text(), "Veuillez saisir le montant reçu");
    typeRecu("0");
    EXPECT_EQ(find<QLabel>("montantRecuError"), nullptr);
}

TEST_F(ServiceScreen, reductionDialogChecksItsAmount)
{
    addProduct("p1", "Coupe", "15000");
    open(1280);
    tapCard(screen->state().catalogue()[0].key);
    // The rows share one screen, so their order matters. The refused ones come first, while no
    // reduction is set, and must leave it unset. Then "0" follows 500 and "" follows 15000, which
    // shows that both take an earlier reduction away. 15000 equals the total and is still allowed;
    // 15001 is one over.
    struct Case {
        const char *typed;
        const char *error; // nullptr: accepted
        std::optional<qint64> reduction;
    } cases[] = {
        {"abc", "Montant invalide", {}},
        {"-5", "Montant invalide", {}},
        {"15001", "Max 15.000 F", {}},
        {"500", nullptr, 500},
        {"0", nullptr, {}},
        {"15000", nullptr, 15000},
        {"", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        click(find<QPushButton>("reductionButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLineEdit>("reductionField"); }, 2000));
        auto *field = find<QLineEdit>("reductionField");
        // Emptied first so that the typed text stands alone, whatever the dialog put in the field
        // when it opened.
        field->clear();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        click(find<QPushButton>("reductionOk"));
        if (c.error) {
            EXPECT_EQ(find<QLabel>("reductionError")->text(), QString::fromUtf8(c.error));
            // A refused amount keeps the dialog open with its message, so it has to be cancelled
            // before the next row can open a new one.
            click(find<QPushButton>("reductionCancel"));
        }
        TestWait::settleAnimations(window->window.get());
        EXPECT_EQ(screen->state().reductionAmount(), c.reduction);
        if (c.reduction == 15000) {
            EXPECT_EQ(find<QLabel>("totalAmount")->text(), "0 F");
        }
    }
}

TEST_F(ServiceScreen, teamPickerReturnsTheChosenInListOrderAndMergesThem)
{
    addUser("u1", "Awa", "3", "770", QStringLiteral("t1"));
    addUser("u2", "Binta", "4", "771", QStringLiteral("t2"));
    addUser("u3", "Coumba", "3", "772", QStringLiteral("t3"));
    // The screen starts with t2 already in the team under an older name, so that the merge has an
    // entry to replace.
    open(1280, 800, {{{"token", "t2"}, {"name", "Binta (ancienne)"}}});
    click(find<QPushButton>("teamButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ServiceVente>("ServiceVente"); }, 2000));
    auto cards = window->window->findChildren<QPushButton *>("memberCard");
    ASSERT_EQ(cards.size(), 3);
    // The last card is clicked before the middle one, to show that the result follows the list and
    // not the clicks. The count of 1 also shows that the team already on the screen is not
    // preselected.
    click(cards[2]);
    EXPECT_EQ(find<QLabel>("teamCount")->text(), "1 membre sélectionné");
    cards = window->window->findChildren<QPushButton *>("memberCard");
    click(cards[1]);
    EXPECT_EQ(find<QLabel>("teamCount")->text(), "2 membres sélectionnés");
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("service_team_picker"));
    click(find<QPushButton>("teamContinue"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->state().authors().size() == 2, 10000);
    const auto &team = screen->state().authors();
    ASSERT_EQ(team.size(), 2);
    // The chosen t2 replaces the old entry with the same token, so the team has two members and
    // not three, and the old name is gone.
    EXPECT_EQ(team[0]["name"], "Binta");
    EXPECT_EQ(team[1]["name"], "Coumba");
    EXPECT_EQ(find<QLabel>("teamLabel")->text(), "Binta, Coumba");

    // Back without choosing: the team stays.
    click(find<QPushButton>("teamButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("teamBack"); }, 2000));
    // A card outside the team is marked before going back: were the selection kept, the team would
    // grow to three.
    click(window->window->findChildren<QPushButton *>("memberCard")[0]);
    click(find<QPushButton>("teamBack"));
    TestWait::settleAnimations(window->window.get());
    EXPECT_EQ(screen->state().authors().size(), 2);
}

// A salon made today has no member in its user box: the signed-in owner,
// manager or seller is in the picker all the same, once.
TEST_F(ServiceScreen, theSignedInMemberCanBeCreditedFromTheFirstSale)
{
    // With no record in the user box, the name on the member's card can come from these
    // preferences alone.
    prefs().setString("name", "Mariama Sy");
    prefs().setString("telephone", "776543210");
    struct Case {
        const char *role;
        bool ownRecordInTheBox;
        QStringList cards;
    };
    // Roles 4 and 3 get a card for themselves. When the box already holds a record with the same
    // token, that record's name is shown and no second card is added. Role 3.1 is not offered at
    // all.
    const Case cases[] = {
        {"4", false, {"Mariama Sy"}},
        {"3", false, {"Mariama Sy"}},
        {"4", true, {"Mariama (fiche)"}},
        {"3.1", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.ownRecordInTheBox ? " with its record" : ""));
        // Empties the box so that a record added by one row cannot supply the card of a later one.
        ASSERT_TRUE(Boxes::getUsers().value().clear().ok());
        prefs().setString("role", c.role);
        if (c.ownRecordInTheBox)
            addUser("u-own", "Mariama (fiche)", "4", "776543210", QStringLiteral("tok-owner"));
        open(1280);
        click(find<QPushButton>("teamButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<ServiceVente>("ServiceVente"); }, 2000));
        auto *picker = find<ServiceVente>("ServiceVente");
        QStringList names;
        for (const TeamMember &m : picker->members())
            names << m.name;
        EXPECT_EQ(names, c.cards);
        if (c.cards.isEmpty()) {
            EXPECT_TRUE(window->window->findChildren<QPushButton *>("memberCard").isEmpty());
        } else {
            click(window->window->findChildren<QPushButton *>("memberCard")[0]);
            click(find<QPushButton>("teamContinue"));
            QTRY_VERIFY_WITH_TIMEOUT(screen->state().authors().size() == 1, 10000);
            // The sale is credited by token, so it must be the same whether the card was built
            // from the preferences or from a stored record.
            EXPECT_EQ(screen->state().authors()[0]["token"], "tok-owner");
            EXPECT_EQ(screen->state().authors()[0]["name"].toString(), c.cards[0]);
        }
        window.reset();
    }
}

TEST_F(ServiceScreen, teamPickerAsksForAMemberBeforeContinuing)
{
    addUser("u1", "Awa", "3", "770", QStringLiteral("t1"));
    open(1280);
    click(find<QPushButton>("teamButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ServiceVente>("ServiceVente"); }, 2000));
    auto *picker = find<ServiceVente>("ServiceVente");
    // Toggling the same token twice selects and then deselects it, which leaves the picker with
    // nothing chosen.
    picker->toggleUserSelection("t1");
    picker->toggleUserSelection("t1");
    QMetaObject::invokeMethod(picker, [picker] {
        // "Continuer" is hidden with nothing selected; its action still refuses.
        picker->findChild<QPushButton *>("teamContinue")->click();
    });
    settle();
    EXPECT_EQ(shownSnackText(picker), "Veuillez sélectionner au moins un membre de l'équipe");
    EXPECT_TRUE(find<ServiceVente>("ServiceVente"));
}

TEST_F(ServiceScreen, selectionPageBackLeavesTheCartAsItWas)
{
    const quint32 k = addProduct("p1", "Coupe", "5000");
    open(1280);
    tapCard(k);
    click(find<QPushButton>("addServicesButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ServiceSelectionPage>("ServiceSelectionPage"); }, 2000));
    auto *page = find<ServiceSelectionPage>("ServiceSelectionPage");
    // The page starts from the cart's quantity, so one more tap makes 2.0. It works on its own
    // selection: going back drops that and the cart keeps 1.0, since the cart is changed on
    // validation.
    page->toggleService(page->filteredItems()[0]);
    EXPECT_EQ(page->selectedItems()[0]["qt"], "2.0");
    click(find<QPushButton>("selectionBack"));
    TestWait::settleAnimations(window->window.get());
    EXPECT_EQ(screen->state().cartLines()[0]["qt"], "1.0");
}

TEST_F(ServiceScreen, salonChoiceOpensTheDirectoryWhenDismissedAndAppointmentsWhenChosen)
{
    // The three appointments cover three situations: r1 has a known customer whose name is the
    // placeholder "aucun", r2 points at a customer who is not stored, and r3 belongs to another
    // shop and must not be listed.
    addUser("c1", "aucun", "1", "775551122");
    addRendezVous("r1", "2025-03-05 10:00", "c1", "12", "Tresses");
    addRendezVous("r2", "2025-03-06 09:00", "c-unknown");
    addRendezVous("r3", "2025-03-07 09:00", "c1", "77");
    int pickerOpened = 0;
    // Answers in place of the customer directory: it counts its openings, checks that no special
    // mode is asked for, and reports that nobody was picked.
    VenteHooks::setPickCustomer([&](QWidget *, const VenteHooks::PickerFlags &flags, std::function<void(const ContactInfo &)> done) {
        ++pickerOpened;
        EXPECT_FALSE(flags.pickImmediately || flags.creditMode || flags.withMatricule || flags.slateMode);
        done(std::nullopt);
    });
    open(1280);
    click(find<QPushButton>("clientPickerServices"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("clientChoiceRendezVous"); }, 2000));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("service_client_choice"));
    // Escape goes to the modal layer that holds the choice, not to the button. Dismissing the
    // choice means falling through to the directory.
    QTest::keyClick(ModalLayer::of(find<QPushButton>("clientChoiceRendezVous")), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pickerOpened == 1; }, 2000));

    click(find<QPushButton>("clientPickerServices"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("clientChoiceRendezVous"); }, 2000));
    click(find<QPushButton>("clientChoiceRendezVous"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("rendezVousCard"); }, 2000));
    auto cards = window->window->findChildren<QPushButton *>("rendezVousCard");
    ASSERT_EQ(cards.size(), 2);
    // The newest comes first, so r2 of 6 March stands before r1 of 5 March.
    EXPECT_EQ(cards[0]->property("rdvId"), "r2");
    EXPECT_EQ(cards[0]->findChild<QLabel *>("rendezVousName")->text(), "Client");
    EXPECT_EQ(cards[1]->findChild<QLabel *>("rendezVousName")->text(), "775551122");
    EXPECT_EQ(cards[1]->findChild<QLabel *>("rendezVousDate")->text(), "05/03/2025 à 10:00");
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("service_rendezvous_sheet"));
    click(cards[1]);
    TestWait::settleAnimations(window->window.get());
    ServiceVenteState &st = screen->state();
    EXPECT_EQ(st.linkedRdvId(), "r1");
    ASSERT_TRUE(st.contacInfo());
    // With "aucun" as a name, the phone number fills the name slot as well as the two phone slots,
    // so the cart has something to show.
    EXPECT_EQ(*st.contacInfo(), (QVariantList{"c1", QVariant(), "775551122", "775551122", "775551122"}));
    EXPECT_EQ(find<QLabel>("clientName")->text(), "775551122");
    EXPECT_EQ(pickerOpened, 1);
}

TEST_F(ServiceScreen, noAppointmentWithACustomerSaysSo)
{
    // The appointment exists but has an empty customer id, so it cannot supply a customer and the
    // screen says so instead of showing an empty sheet.
    addRendezVous("r1", "2025-03-05 10:00", "");
    open(1280);
    screen->selectClientFromRendezVous();
    EXPECT_EQ(shownSnackText(screen), "Aucun rendez-vous avec client trouvé");
    EXPECT_FALSE(screen->state().contacInfo().has_value());
}

TEST_F(ServiceScreen, searchAndEmptyCatalogueMessages)
{
    open(1280);
    EXPECT_EQ(find<QLabel>("servicesEmpty")->text(), "Aucun service ou produit disponible");
    // The window is closed and opened again so that the new screen loads the product added in
    // between. The same label then carries the other message: nothing matches the search, as
    // opposed to nothing to sell.
    window.reset();
    addProduct("p1", "Coupe", "5000");
    open(1280);
    QTest::keyClicks(find<QLineEdit>("searchField"), "zzz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("servicesEmpty"); }, 2000));
    EXPECT_EQ(find<QLabel>("servicesEmpty")->text(), "Aucun article trouvé");
}
