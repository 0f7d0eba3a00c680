/*
 * Drives the state behind an open table tab without its widgets, from cart edits and totals to
 * kitchen orders, slate checks and deletion. Most tests build a VenteTabState from a tab record,
 * act on it, then compare its answers with what reached the local boxes. The kitchen is replaced
 * by a recorder, so a test can tell an order that was stored from one that was also announced.
 * Tests that need a stored tab go through addTab(); the others use a tab that lives only in the
 * test. Store failures are brought on per box through TestStore, to check that a refused step
 * leaves the earlier records as they were.
 */
#include "vente/ventab/vente_tab_fixture.h"

#include "models/business_id.h"
#include "models/store/record_store.h"
#include "services/sale/customer_slots.h"
#include "support/test_store.h"
#include "vente/checkout/kitchen_socket.h"
#include "vente/ventab/vente_tab_state.h"

#include <QSignalSpy>
#include <QVariantList>
#include <functional>

namespace {

// Takes the place of the kitchen connection and keeps each order as the payload built from its
// arguments, in the order sent.
class RecordingKitchen : public KitchenSocket
{
public:
    void emitCommandeCuisine(const QString &date, const Json &items, const QStringList &laboratoireIds,
                             const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                             const QString &vid, const std::optional<QString> &tableId) override
    {
        sent.push_back(payload(date, items, laboratoireIds, montant, pointDeVenteId, shopId, vid, tableId));
    }
    // Starts as an array so that its size counts the orders, 0 before the first one.
    Json sent = Json::array();
};

// Reads the quantity as text, since its exact form is part of what is tested: "3" and "3.0" are
// different results. A quantity stored as a number would throw here.
QString qt(const VenteTabState &st, int i)
{
    return JsonText::toQString(st.selected()[size_t(i)]["qt"].get<std::string>());
}

QString prix(const VenteTabState &st, int i)
{
    return JsonText::toQString(st.selected()[size_t(i)]["prix"].get<std::string>());
}

} // namespace

// Adds the recording kitchen to the tab fixture. The recorder is a member, so each test starts
// with nothing sent.
class VenteTabStateTest : public VenteTabFixture
{
protected:
    void SetUp() override
    {
        VenteTabFixture::SetUp();
        // Set after the base SetUp and withdrawn before the base TearDown, so the recorder is in
        // place only while the fixture is complete.
        KitchenSocket::setInstance(&kitchen);
    }
    void TearDown() override
    {
        // The singleton holds a bare pointer to a member of this fixture, so it must let go before
        // the fixture is destroyed.
        KitchenSocket::setInstance(nullptr);
        VenteTabFixture::TearDown();
    }
    RecordingKitchen kitchen;
};

// The number shown is the table's numero, not its id or its place in a list: t-b is the second
// table of pdv-1, yet the title says 9.
TEST_F(VenteTabStateTest, titleShowsTheTablesDisplayNumberAmongItsPointOfSale)
{
    addTable(QStringLiteral("t-a"), QStringLiteral("7"), QStringLiteral("pdv-1"));
    addTable(QStringLiteral("t-other"), QStringLiteral("2"), QStringLiteral("pdv-2"));
    addTable(QStringLiteral("t-b"), QStringLiteral("9"), QStringLiteral("pdv-1"));
    struct Case {
        QString tabid;
        QString expected;
    } cases[] = {
        {QStringLiteral("flottant_1700000000000"), QStringLiteral("Table flottante")},
        {QStringLiteral("t-b"), QStringLiteral("TABLE N°: 9")},
        {QStringLiteral(" t-other "), QStringLiteral("TABLE N°: 2")}, // other point of sale: searched among all
        {QStringLiteral("gone"), QStringLiteral("Table")},
    };
    // The ids cover a floating table, one found in the current point of sale, one with blanks
    // around it that belongs to another, and one that no table has, which falls back to the bare
    // word.
    for (const Case &c : cases) {
        AllVentab tab;
        tab.vtid = BusinessId::nextText();
        tab.tabid = c.tabid;
        VenteTabState st(tab);
        st.setCurrentPointDeVenteId(QStringLiteral("pdv-1"));
        EXPECT_EQ(st.title(), c.expected) << c.tabid.toStdString();
        // Only the id with the flottant_ prefix is floating; an unknown table is not.
        EXPECT_EQ(st.isFloating(), c.expected == QStringLiteral("Table flottante"));
    }
}

// A cart that cannot be parsed must not stop the tab from opening. The second half checks that the
// tab id decides whether a reload replaces the working cart.
TEST_F(VenteTabStateTest, undecodableTabOpensEmptyAndAnotherTabsCartReplacesIt)
{
    auto broken = addTab(QStringLiteral("v1"), QStringLiteral("t1"));
    broken->selecteds = QStringLiteral("[{not json");
    // Saved first, so the state is built from a record whose broken text the store itself
    // accepted.
    ASSERT_TRUE(broken->save().ok());
    VenteTabState st(*broken);
    EXPECT_TRUE(st.selected().empty());

    AllVentab same = *broken;
    same.selecteds = JsonText::dumpText(Json::array({line(1, "A", "100", "1.0")}));
    st.reloadFromVentab(same); // same vtid: the working cart stays
    EXPECT_TRUE(st.selected().empty());
    // Only the id differs from the copy refused above, so the id alone makes the cart change from
    // no line to one.
    AllVentab other = same;
    other.vtid = QStringLiteral("v2");
    st.reloadFromVentab(other);
    EXPECT_EQ(st.selected().size(), 1u);
}

// Follows one cart through the steps in their order: line sums, customer discount, VAT on what is
// left, then the fixed reduction.
TEST_F(VenteTabStateTest, sumRoundsEachLineAndTheBreakdownFollowsTheDiscountVatAndReduction)
{
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    tab.tabid = QStringLiteral("t1");
    VenteTabState st(tab);
    st.setSelected(Json::array({line(1, "A", "1000", "1.5")}));
    EXPECT_EQ(st.sum(), 1500); // round(1000 × 1.5), as at the counter

    addUser(QStringLiteral("c1"), QStringLiteral("10"));
    st.setSelected(Json::array({line(1, "A", "1500", "2"), line(2, "B", "2500", "1")}));
    // Slot 0 holds the customer, whose stored 10 is the discount percentage; the typed name sits
    // in slot 4.
    st.setContacInfo(QVariantList{CustomerSlots::userSlot(user(QStringLiteral("c1"))), QVariant(), QVariant(),
                                  QVariant(), QStringLiteral(" Awa"), QVariant(), QVariant(), QVariant(), QVariant()});
    st.setTvaEnabled(true);
    VenteTabState::Breakdown b = st.computeTotalWithRemise();
    // 1500 × 2 + 2500 = 5500; 10% of it is 550, which leaves 4950; 18% VAT on that is 891, and
    // 4950 + 891 = 5841.
    EXPECT_EQ(b.subtotal, 5500);
    EXPECT_EQ(b.remiseAmount, 550);
    EXPECT_EQ(b.subtotalApresRemise, 4950);
    EXPECT_EQ(b.tvaAmount, 891);
    EXPECT_EQ(b.totalFinal, 5841);
    // An empty message means accepted. The reduction comes off after VAT: 5841 − 841 = 5000, while
    // the VAT stays at 891.
    EXPECT_TRUE(st.applyReductionText(QStringLiteral("841"), st.reductionCeiling()).isEmpty());
    EXPECT_EQ(st.computeTotalWithRemise().totalFinal, 5000);
    EXPECT_EQ(st.computeTotalWithRemise().tvaAmount, 891);

    st.applyRemiseText(QStringLiteral("99999"), 5500);
    // The typed 99999 is cut to the limit of 5500 passed with it, not refused.
    EXPECT_EQ(st.remiseOverride(), 5500);
    st.setSelected(Json::array({line(1, "A", "1000", "1")}));
    EXPECT_EQ(st.computeTotalWithRemise().remiseAmount, 1000); // cut to the smaller cart
    // The whole cart is discounted away, and the total stays at 0 although a reduction of 841 was
    // accepted earlier.
    EXPECT_EQ(st.computeTotalWithRemise().totalFinal, 0);
    // The text is not a whole amount, so it removes the typed discount instead of keeping the last
    // one.
    st.applyRemiseText(QStringLiteral("12.5"), 1000);
    EXPECT_FALSE(st.remiseOverride().has_value()); // back to the customer's percentage
}

// Runs the same texts through two checks. Both refuse unreadable amounts, but only the reduction
// has a ceiling, so 1001 is too much as a reduction and fine as an amount received.
TEST_F(VenteTabStateTest, fieldChecksGiveTheirFrenchMessages)
{
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    VenteTabState st(tab);
    // An empty expected message means that the text is accepted.
    struct Case {
        QString text;
        QString reduction; // ceiling 1000
        QString recu;
    } cases[] = {
        {QString(), QStringLiteral("Veuillez saisir un montant"), QStringLiteral("Veuillez saisir le montant reçu")},
        {QStringLiteral("abc"), QStringLiteral("Montant invalide"), QStringLiteral("Montant invalide")},
        {QStringLiteral("-5"), QStringLiteral("Montant invalide"), QStringLiteral("Montant invalide")},
        {QStringLiteral("12.5"), QStringLiteral("Montant invalide"), QStringLiteral("Montant invalide")},
        {QStringLiteral(" 1 500 "), QStringLiteral("La réduction ne peut pas dépasser le total"), QString()},
        {QStringLiteral("1 000"), QString(), QString()},
        {QStringLiteral("1500.0"), QStringLiteral("Montant invalide"), QStringLiteral("Montant invalide")},
        {QStringLiteral("999999999999"), QStringLiteral("Montant invalide"), QStringLiteral("Montant invalide")},
        {QStringLiteral("1001"), QStringLiteral("La réduction ne peut pas dépasser le total"), QString()},
        {QStringLiteral("1000"), QString(), QString()},
        {QStringLiteral("0"), QString(), QString()},
    };
    for (const Case &c : cases) {
        // Blanks are dropped before reading, so " 1 500 " is 1500 and fails only the ceiling of
        // 1000. The ceiling itself is allowed. 999999999999 does not fit a 32-bit integer and is
        // invalid in both checks, not merely above the ceiling.
        EXPECT_EQ(st.applyReductionText(c.text, 1000), c.reduction) << c.text.toStdString();
        EXPECT_EQ(VenteTabState::validateRecu(c.text), c.recu) << c.text.toStdString();
    }
    // The typed price is rounded before it is compared: 1499.6 becomes 1500 and passes, 1499.4
    // becomes 1499 and is refused.
    EXPECT_TRUE(VenteTabState::validateNewPrice(QStringLiteral("1499.6"), QStringLiteral("1500")).isEmpty());
    EXPECT_EQ(VenteTabState::validateNewPrice(QStringLiteral("1499.4"), QStringLiteral("1500")),
              QStringLiteral("Prix minimum 1500"));
    // An empty field is refused with the minimum as well, rather than read as no change.
    EXPECT_EQ(VenteTabState::validateNewPrice(QString(), QStringLiteral("1500")), QStringLiteral("Prix minimum 1500"));
}

// Taps and scans of one product must meet on a single cart line, and the stored tab must follow.
// The checks read the tab from the box again instead of trusting the state.
TEST_F(VenteTabStateTest, tapsAndScansFindTheLineByKeyAndEveryChangeIsStored)
{
    const QString vtid = BusinessId::nextText();
    auto stored = addTab(vtid, QStringLiteral("t1"));
    const quint32 half = addProduct(QStringLiteral("p-half"), QStringLiteral("Demi"), QStringLiteral("500"), "10", "Produit",
                                    {}, true);
    const quint32 coca = addProduct(QStringLiteral("p-coca"), QStringLiteral("Coca"), QStringLiteral("700"), "10", "Produit",
                                    QStringLiteral("123456"));
    VenteTabState st(*stored);
    // Fetches the product by key at each tap, as the box holds it then.
    auto product = [](quint32 key) { return Boxes::getProducts().value().get(StoreKey(key)); };

    ASSERT_TRUE(st.tapProduct(product(half)));
    ASSERT_TRUE(st.tapProduct(product(half)));
    // The product is sold by half units, so each tap adds 0.5 and two taps make "1.0".
    EXPECT_EQ(qt(st, 0), QStringLiteral("1.0"));

    // The short code is passed over without being reported as unknown, unlike the six-digit one
    // that matches no product.
    EXPECT_EQ(st.scanCode(QStringLiteral("123")), VenteTabState::ScanOutcome::Ignored);
    EXPECT_EQ(st.scanCode(QStringLiteral("999999")), VenteTabState::ScanOutcome::NotFound);
    EXPECT_EQ(st.scanCode(QStringLiteral("123456")), VenteTabState::ScanOutcome::Added);
    // A scan writes two digits, "01" then "02", while a tap writes a decimal form. Both forms have
    // to be read as the same number for the steps below to add up.
    EXPECT_EQ(qt(st, 1), QStringLiteral("01"));
    EXPECT_EQ(st.scanCode(QStringLiteral("123456")), VenteTabState::ScanOutcome::Increased);
    EXPECT_EQ(qt(st, 1), QStringLiteral("02"));
    // The increment reached the stored tab too.
    const Json kept = *JsonText::parse(storedTab(vtid)->selecteds->toUtf8());
    EXPECT_EQ(kept[1]["qt"], "02");

    ASSERT_TRUE(st.tapProduct(product(coca)));
    // The tap finds the scanned line and reads its "02" as 2, so 2 + 1 gives "3.0" and the cart
    // still has two lines.
    EXPECT_EQ(qt(st, 1), QStringLiteral("3.0"));
    EXPECT_EQ(st.selected().size(), 2u);

    // A price edit is stored at once.
    st.setPriceOfKey(QString::number(coca), QStringLiteral("900"));
    EXPECT_EQ(JsonText::parse(storedTab(vtid)->selecteds->toUtf8())->at(1)["prix"], "900");
    // The minimum comes from the product's price of 700, not from the line, which now says 900.
    // Raising a line's price therefore does not raise its floor.
    EXPECT_EQ(st.priceMinimum(st.selected()[1]), QStringLiteral("700"));
}

// Both buttons move by one whole unit. A line of 1 or less is removed by minus, while 1.5 goes
// down to 0.5 and stays.
TEST_F(VenteTabStateTest, plusAndMinusFollowTheQuantityRules)
{
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    tab.tabid = QStringLiteral("t1");
    VenteTabState st(tab);
    struct Case {
        QString before;
        bool plus;
        QString after; // "" = line removed
    } cases[] = {
        {"1.0", false, ""}, {"01", false, ""}, {"0.5", false, ""}, {"1.5", false, "0.5"}, {"3", false, "2"},
        {"2.0", true, "3"}, {"01", true, "2"}, {"2.5", true, "3.5"}, {"x", true, "1"},
    };
    // Each case starts from a fresh one-line cart, so a removed line does not affect the next
    // case. Whole results lose their decimals (\"2.0\" plus one is \"3\"), and the unreadable
    // \"x\" counts as 0 and becomes \"1\".
    for (const Case &c : cases) {
        st.setSelected(Json::array({line(1, "A", "100", c.before)}));
        if (c.plus)
            st.plus(0);
        else
            st.minus(0, VenteTabState::isMinQuantity(st.selected()[0]));
        if (c.after.isEmpty())
            EXPECT_TRUE(st.selected().empty()) << c.before.toStdString();
        else
            EXPECT_EQ(qt(st, 0), c.after) << c.before.toStdString();
    }
    // The oldest line at its minimum goes, not the newest.
    st.setSelected(Json::array({line(1, "Old", "100", "1.0"), line(2, "New", "100", "3")}));
    st.minus(0, true);
    ASSERT_EQ(st.selected().size(), 1u);
    EXPECT_EQ(st.selected()[0]["nom"], "New");
    EXPECT_TRUE(tab.selecteds.value_or(QString()).isEmpty()); // the given copy is not the stored record
    EXPECT_EQ(prix(st, 0), QStringLiteral("100"));
}

// The first order carries the whole cart and each later one only what was added since. The button
// follows the difference between the cart and the order: Passer without an order, Hidden when
// nothing is new, MettreAJour when something is.
TEST_F(VenteTabStateTest, kitchenOrderIsCreatedForTheTableThenUpdatedWithTheAddedItemsOnly)
{
    const QString vtid = BusinessId::nextText();
    auto stored = addTab(vtid, QStringLiteral("t1"), Json::array({line(1, "Riz", "1500", "2.0")}));
    VenteTabState st(*stored);
    st.setCurrentPointDeVenteId(QStringLiteral("pdv-1"));
    EXPECT_EQ(st.kitchenButton(), VenteTabState::KitchenButton::Passer);
    EXPECT_EQ(st.createOrUpdateCommandeCuisine().status, VenteTabState::KitchenResult::Status::Created);
    // The busy flag must be down again once the order is made.
    EXPECT_FALSE(st.flags().isCreatingVente);
    ASSERT_EQ(kitchen.sent.size(), 1u);
    EXPECT_EQ(kitchen.sent[0]["tableId"], "t1");
    EXPECT_EQ(kitchen.sent[0]["items"].size(), 1u);
    EXPECT_EQ(st.kitchenButton(), VenteTabState::KitchenButton::Hidden);

    st.plus(0); // "2.0" → "3"
    {
        // The cart is copied, extended and set back, so that the change goes through the setter.
        Json lines = st.selected();
        lines.push_back(line(2, "Jus", "500", "1.0"));
        st.setSelected(lines);
    }
    EXPECT_EQ(st.kitchenButton(), VenteTabState::KitchenButton::MettreAJour);
    EXPECT_EQ(st.createOrUpdateCommandeCuisine().status, VenteTabState::KitchenResult::Status::Updated);
    ASSERT_EQ(kitchen.sent.size(), 2u);
    // The kitchen gets differences: Riz went from 2 to 3, so 1.0 is sent, and Jus is new, so its
    // full 1.0 is sent.
    const Json added = kitchen.sent[1]["items"];
    ASSERT_EQ(added.size(), 2u);
    // The item's pid is the line's key, "1", and not the line's own pid, which would be "p1".
    EXPECT_EQ(added[0]["pid"], "1");
    EXPECT_EQ(added[0]["qt"], "1.0");
    EXPECT_EQ(added[1]["pid"], "2");
    EXPECT_EQ(added[1]["qt"], "1.0");
    // Each order also queues a change for the service: a create with the table, then an update
    // with the same added items the kitchen heard.
    const auto changes = updates(QStringLiteral("commande_cuisine"));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0]->action, QStringLiteral("create"));
    EXPECT_EQ(changes[0]->dataJson()[0]["table_id"], "t1");
    EXPECT_EQ(changes[1]->action, QStringLiteral("update"));
    EXPECT_EQ(changes[1]->dataJson()[0]["items"], added);
    // Two changes to one order still need two ids, or they could not be told apart in the queue.
    EXPECT_NE(changes[0]->upid, changes[1]->upid);

    // Lowering a quantity sends nothing.
    st.minus(0, false);
    // Riz is now 2 against 3 already ordered. The decrease is not sent as a negative quantity, and
    // the kitchen still has its two messages.
    EXPECT_EQ(st.createOrUpdateCommandeCuisine().status, VenteTabState::KitchenResult::Status::NothingAdded);
    EXPECT_EQ(kitchen.sent.size(), 2u);
}

// An order and its change for the service go together: when the change cannot
// be kept, the order is not kept either (a new one is gone, an updated one is
// as it was), the kitchen hears nothing, and the user is told.
TEST_F(VenteTabStateTest, kitchenOrderThatCannotBeKeptIsNotWrittenAndSaysSo)
{
    const QString notKept = QStringLiteral(
        "La commande cuisine n'a pas pu être enregistrée sur cet appareil: rien n'a été envoyé en cuisine. Réessayez.");
    auto stored = addTab(BusinessId::nextText(), QStringLiteral("t1"), Json::array({line(1, "Riz", "1500", "2.0")}));
    VenteTabState st(*stored);
    st.setCurrentPointDeVenteId(QStringLiteral("pdv-1"));

    // Makes only the queue of changes fail; the box of the orders can still be written, so an
    // order left behind would show up below.
    TestStore::failWritesOf(QStringLiteral("updates"));
    VenteTabState::KitchenResult refused = st.createOrUpdateCommandeCuisine();
    EXPECT_EQ(refused.status, VenteTabState::KitchenResult::Status::Failed);
    EXPECT_EQ(refused.message, notKept);
    EXPECT_TRUE(Boxes::getCommandesCuisine().value().isEmpty());
    EXPECT_EQ(kitchen.sent.size(), 0u);
    EXPECT_FALSE(st.flags().isCreatingVente);
    // The button still offers a first order, so the user can try again from the same screen.
    EXPECT_EQ(st.kitchenButton(), VenteTabState::KitchenButton::Passer);

    // Opening the boxes again ends the failure, and the same cart can now be ordered.
    ASSERT_TRUE(TestStore::openEveryBox());
    ASSERT_EQ(st.createOrUpdateCommandeCuisine().status, VenteTabState::KitchenResult::Status::Created);
    const auto created = st.findExistingCommandeCuisine();
    ASSERT_NE(created, nullptr);
    // Kept as copies of the text, so that a later change to the order object cannot alter what it
    // is compared with.
    const QString montant = created->montant.value_or(QString());
    const QString itemsJson = created->itemsJson.value_or(QString());

    {
        Json lines = st.selected();
        lines.push_back(line(2, "Jus", "500", "1.0"));
        st.setSelected(lines);
    }
    // An update writes to two boxes. Each one is made to fail in turn, since the order must come
    // out unchanged whichever write is refused.
    for (const char *box : {"updates", "commandes_cuisine"}) {
        SCOPED_TRACE(box);
        TestStore::failWritesOf(QString::fromLatin1(box));
        refused = st.createOrUpdateCommandeCuisine();
        EXPECT_EQ(refused.status, VenteTabState::KitchenResult::Status::Failed);
        EXPECT_EQ(refused.message, notKept);
        // The boxes are opened again before the order is looked up, so the comparison is with what
        // the store holds and not with an object left in memory.
        ASSERT_TRUE(TestStore::openEveryBox());
        const auto kept = st.findExistingCommandeCuisine();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->montant, montant);
        EXPECT_EQ(kept->itemsJson, itemsJson);
        // Still the single message and the single change of the creation: neither refused update
        // added one.
        EXPECT_EQ(kitchen.sent.size(), 1u);
        EXPECT_EQ(updates(QStringLiteral("commande_cuisine")).size(), 1u);
        // The added Jus is still in the cart and not in the order, so the update remains on offer.
        EXPECT_EQ(st.kitchenButton(), VenteTabState::KitchenButton::MettreAJour);
    }
    // Once the store writes again the same update goes through.
    EXPECT_EQ(st.createOrUpdateCommandeCuisine().status, VenteTabState::KitchenResult::Status::Updated);
    EXPECT_EQ(kitchen.sent.size(), 2u);
    EXPECT_EQ(updates(QStringLiteral("commande_cuisine")).size(), 2u);
}

// Tables are used again, so the table alone cannot link an order to a tab. This order has the same
// table and point of sale as the new tab, but belongs to the party before.
TEST_F(VenteTabStateTest, aPaidPartysReadyOrderIsNotTheNewTabsOrder)
{
    // The earlier party's order, made before this tab was opened, is ready.
    auto old = std::make_shared<CommandeCuisine>();
    // The order takes its id and date before the tab takes its own id, which makes it the older of
    // the two.
    old->ccid = BusinessId::nextText();
    old->pointDeVenteId = QStringLiteral("pdv-1");
    old->tableId = QStringLiteral("t1");
    old->date = old->ccid;
    old->montant = QStringLiteral("3000");
    old->auteur = QStringLiteral("tok-secret");
    old->statut = QStringLiteral("preparation_terminee");
    old->itemsJson = QStringLiteral("[]");
    ASSERT_TRUE(Boxes::getCommandesCuisine().value().add(old).ok());
    auto stored = addTab(BusinessId::nextText(), QStringLiteral("t1"), Json::array({line(1, "Riz", "1500", "1.0")}));
    VenteTabState st(*stored);
    st.setCurrentPointDeVenteId(QStringLiteral("pdv-1"));
    EXPECT_EQ(st.findExistingCommandeCuisine(), nullptr);
    EXPECT_FALSE(st.kitchenTermine());
    EXPECT_EQ(st.kitchenButton(), VenteTabState::KitchenButton::Passer);
    EXPECT_EQ(st.createOrUpdateCommandeCuisine().status, VenteTabState::KitchenResult::Status::Created);
    // Creating the new order must leave the earlier one alone: its status and amount are the ones
    // set above.
    EXPECT_EQ(old->statut, QStringLiteral("preparation_terminee"));
    EXPECT_EQ(old->montant, QStringLiteral("3000"));
}

// The first condition that fails gives the message, so each case passes one check more than the
// case before it, apart from the two that are allowed.
TEST_F(VenteTabStateTest, slateConditionsRefuseInTheirOrder)
{
    // The role is stored with blanks around it and must still count as role 4.
    addUser(QStringLiteral("boss"), QString(), QStringLiteral(" 4 "));
    addUser(QStringLiteral("seller"), QString(), QStringLiteral("3"));
    addUser(QStringLiteral("cust"), QString(), QStringLiteral("1"));
    // Builds the nine-slot customer list with the customer in slot 0 and the sponsor's id in slot
    // 8, the two slots these checks depend on.
    auto result = [](const QVariant &slot0, const QVariant &sponsor) {
        QVariantList l{slot0, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), sponsor};
        return l;
    };
    const QVariant cust = CustomerSlots::userSlot(user(QStringLiteral("cust")));
    struct Case {
        QVariantList list;
        QString message;
    } cases[] = {
        {QVariantList{}, QStringLiteral("Informations client invalides")},
        {result(QVariant(), QVariant()), QStringLiteral("Client introuvable")},
        {result(CustomerSlots::userSlot(user(QStringLiteral("boss"))), QVariant()), QString()},
        {result(cust, QVariant()),
         QStringLiteral("Seuls les gérants (rôle 4) peuvent avoir une ardoise. Veuillez sélectionner un gérant ou un parrain.")},
        {result(cust, QStringLiteral("nobody")), QStringLiteral("Parrain introuvable")},
        {result(cust, QStringLiteral("seller")), QStringLiteral("Le parrain doit être un gérant (rôle 4)")},
        {result(cust, QStringLiteral("boss")), QString()},
    };
    // An empty message means the slate is allowed: a customer with role 4 needs no sponsor, and
    // any other needs a sponsor who exists and has role 4.
    for (const Case &c : cases)
        EXPECT_EQ(VenteTabState::ardoiseRefusal(c.list).message, c.message) << c.message.toStdString();
}

// Two sources can give the amount received: the one kept by an earlier payment step and the text
// now in the field. The payment type and its label decide which one is recorded.
TEST_F(VenteTabStateTest, theCreditRoadRecordsTheFieldAsItIsNow)
{
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    VenteTabState st(tab);
    st.setMontantRecuSaisi(QStringLiteral("9000")); // an earlier "Régler"
    st.recuController.setText(QStringLiteral("2500"));
    // With both set, credit takes the field's 2500, the slate records 0 and cash takes the kept
    // 9000.
    EXPECT_EQ(st.recuFor(QStringLiteral("2"), QStringLiteral("Crédit")), QStringLiteral("2500"));
    EXPECT_EQ(st.recuFor(QStringLiteral("2"), QStringLiteral("Ardoise")), QStringLiteral("0"));
    EXPECT_EQ(st.recuFor(QStringLiteral("1"), QStringLiteral("Cash")), QStringLiteral("9000"));
    // Text that is no amount counts as 0, both for the credit sale and for montantRecu().
    st.recuController.setText(QStringLiteral("abc"));
    EXPECT_EQ(st.recuFor(QStringLiteral("2"), QStringLiteral("Crédit")), QStringLiteral("0"));
    EXPECT_EQ(st.montantRecu(), 0);
    st.recuController.setText(QString());
    // An empty field gives no value at all, which differs from the 0 of an unreadable one.
    EXPECT_FALSE(st.montantRecu().has_value());
    // Two sales of one screen never share an id.
    EXPECT_NE(st.saleInput("1", "Cash", "", "").venteId, st.saleInput("1", "Cash", "", "").venteId);
}

// Removing the tab and queueing its deletion must succeed or fail together, or the service would
// keep a tab that is gone here.
TEST_F(VenteTabStateTest, deletingAFloatingTableQueuesItsDeletion)
{
    const QString vtid = BusinessId::nextText();
    auto stored = addTab(vtid, QStringLiteral("flottant_1"));
    VenteTabState st(*stored);
    ASSERT_TRUE(st.deleteFloatingTable());
    EXPECT_EQ(storedTab(vtid), nullptr);
    const auto queued = updates(QStringLiteral("ventab"));
    // Exactly one change is queued, and its data names the tab by vtid.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->action, QStringLiteral("delete"));
    EXPECT_EQ(queued[0]->dataJson()[0]["vtid"], JsonText::toStd(vtid));
    // A change id of its own, as every queued change has.
    const QString upid = queued[0]->upid.value_or(QString());
    EXPECT_FALSE(upid.isEmpty());
    EXPECT_NE(upid, vtid);

    // When the deletion cannot be queued the tab stays, and the user is told.
    const QString kept = BusinessId::nextText();
    auto other = addTab(kept, QStringLiteral("flottant_2"));
    VenteTabState second(*other);
    // The queue cannot be written from here on, while the tab's own box still can, so only the
    // rule above keeps the second tab.
    TestStore::failWritesOf(QStringLiteral("updates"));
    QString error;
    EXPECT_FALSE(second.deleteFloatingTable(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("n'a pas pu être gardée"))) << error.toStdString();
    EXPECT_NE(storedTab(kept), nullptr);
}

// Each setter tells the screen once per change and not for the same value;
// a step that sets several fields tells it once, after the last.
TEST_F(VenteTabStateTest, settersTellTheScreenOncePerChangeAndABatchOnceInAll)
{
    AllVentab tab;
    tab.vtid = BusinessId::nextText();
    tab.tabid = QStringLiteral("t1");
    VenteTabState st(tab);
    // Counts the signal that makes the screen redraw.
    QSignalSpy changed(&st, &VenteTabState::changed);
    const ContactInfo awa = QVariantList{QVariant(), QVariant(), QStringLiteral("Awa"), QStringLiteral("771234567")};
    // set is called twice with the same value; isSet proves that the first call really took effect
    // and did not just send the signal.
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<bool()> isSet;
    };
    // The closures share one state and run in this order, so each must set a value that the state
    // does not hold yet. The VAT case takes the opposite of the stored switch for that reason.
    const std::vector<Case> cases = {
        {"cart", [&] { st.setSelected(Json::array({line(1, "A", "100", "1")})); },
         [&] { return st.selected().size() == 1u; }},
        {"customer", [&] { st.setContacInfo(awa); }, [&] { return st.contacInfo() == awa; }},
        {"amount read", [&] { st.setMontantRecuSaisi(QStringLiteral("500")); },
         [&] { return st.montantRecuSaisi() == QStringLiteral("500"); }},
        {"reduction", [&] { st.setReductionAmount(50); }, [&] { return st.reductionAmount() == 50; }},
        {"VAT", [&] { st.setTvaEnabled(!VenteTabState::readTvaSwitch()); },
         [&] { return st.tvaEnabled() != VenteTabState::readTvaSwitch(); }},
        {"flags", [&] { st.changeFlags([](TabBusyFlags &f) { f.isCreatingVente = true; }); },
         [&] { return st.flags().isCreatingVente; }},
        {"point of sale", [&] { st.setCurrentPointDeVenteId(QStringLiteral("pdv-1")); },
         [&] { return st.currentPointDeVenteId() == QStringLiteral("pdv-1"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        c.set();
        EXPECT_TRUE(c.isSet());
        EXPECT_EQ(changed.count(), 1);
        c.set();
        EXPECT_EQ(changed.count(), 1) << "the same value again tells nothing";
    }

    // A typed remise gives way to the customer picked next, in one change.
    st.setSelected(Json::array({line(1, "A", "1000", "1")}));
    // 100 is below the limit of 1000 and is kept as typed, which gives the next step something to
    // clear.
    st.applyRemiseText(QStringLiteral("100"), 1000);
    ASSERT_EQ(st.remiseOverride(), 100);
    changed.clear();
    // An empty ContactInfo stands for no customer. Two fields change, yet the screen is told once.
    st.chooseCustomer(ContactInfo());
    EXPECT_FALSE(st.contacInfo().has_value());
    EXPECT_FALSE(st.remiseOverride().has_value());
    EXPECT_EQ(changed.count(), 1);

    changed.clear();
    {
        // The batch lasts as long as this object, so it needs a name: an unnamed one would end
        // within its own statement.
        const VenteTabState::ChangeBatch outer(st);
        st.changeFlags([](TabBusyFlags &f) { f.saleEnded(); });
        {
            // A nested batch that ends must stay silent while the outer one is open; the count of
            // 0 below proves it.
            const VenteTabState::ChangeBatch inner(st);
            st.setSelected(Json::array());
        }
        st.setMontantRecuSaisi(std::nullopt);
        EXPECT_EQ(changed.count(), 0);
    }
    // The one signal comes when the outer batch is destroyed, with the cart and the amount both
    // already changed.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(st.selected().empty());

    // The search text follows the field without redrawing the cart panel.
    changed.clear();
    // The field changes on every key press, so the new text is kept without a signal.
    st.setSearchText(QStringLiteral("riz"));
    EXPECT_EQ(st.searchText(), QStringLiteral("riz"));
    EXPECT_EQ(changed.count(), 0);
}
