/*
 * Checks the rules behind the sale screen without opening a window: catalogue order and search,
 * cart arithmetic, payment fields, customers, appointments and team. Records are put in the boxes
 * first, then read back through the loaders or through a ServiceVenteState built on the spot. The
 * state keeps the cart, customer, reduction and payment choices and works out its totals from them
 * on request; the difference and the payment fields follow from those totals. Tables of cases are
 * used throughout, mostly with a fresh state per row; the test of the setters shares one state on
 * purpose.
 */
#include "service_vente_fixture.h"

#include "vente/service_vente/service_vente_customer.h"
#include "vente/service_vente/service_vente_state.h"
#include "vente/service_vente/team_picker.h"

#include <QSignalSpy>
#include <functional>

namespace {

using ServiceState = ServiceVenteFixture;

// Builds a cart line as the state keeps it: the price and quantity are strings, so a test can also
// pass text that is no number. The key is what ties the line to a stored product.
Json line(quint32 key, const char *prix, const char *qt)
{
    return Json{{"key", key}, {"pid", "p"}, {"nom", "n"}, {"prix", prix}, {"image", ""}, {"qt", qt}};
}

// A missing name becomes an empty string, so the list keeps one entry per item and a comparison
// still shows where it stood.
QStringList names(const QList<ServiceCatalogueItem> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << i.product->nom.value_or(QString());
    return out;
}

} // namespace

// The kind of article outranks the name: zeta, a service, comes before alpha, a product. Within a
// kind the order is alphabetical without regard to case, as a plain character comparison would put
// Brosse before alpha. The search trims its text, ignores case, and is tried here on the name, the
// reference and the category.
TEST_F(ServiceState, catalogueListsServicesFirstWithoutConsumablesAndSearchesFiveFields)
{
    addProduct("p1", "alpha", "1000", "Produit");
    addProduct("p2", "zeta", "2000", "Service");
    addProduct("p3", "Gel", "500", "Consommable");
    const quint32 kit = addProduct("p4", "Brosse", "700", "Produit");
    auto p = Boxes::getProducts().value().get(StoreKey(kit));
    p->reference = QStringLiteral("kit-01");
    p->categorie = QStringLiteral("Dry care");
    // Saved before the catalogue is loaded, because "KIT" and "DRY" can match through these two
    // fields alone.
    ASSERT_TRUE(p->save().ok());
    addProduct("p5", "Coupe", "3000", "Service");

    const auto catalogue = ServiceCatalogue::load();
    EXPECT_EQ(names(catalogue), QStringList({"Coupe", "zeta", "alpha", "Brosse"}));
    // Blank text filters nothing out. "gel" finds nothing although such an article is stored,
    // because consumables were already left out on loading.
    struct Case {
        const char *search;
        QStringList expected;
    } cases[] = {
        {"", {"Coupe", "zeta", "alpha", "Brosse"}},
        {"   ", {"Coupe", "zeta", "alpha", "Brosse"}},
        {"  KIT ", {"Brosse"}},
        {" DRY ", {"Brosse"}},
        {"gel", {}},
        {"ZE", {"zeta"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(ServiceCatalogue::filter(catalogue, QString::fromUtf8(c.search))), c.expected) << c.search;
}

// Amounts are whole francs, rounded after multiplying: 333 at 1.5 is 499.5 and becomes 500. VAT at
// 18% is rounded too: 1001 gives 180.18, so 180, and 1003 gives 180.54, so 181. The discount is
// taken before VAT, the reduction after it.
TEST_F(ServiceState, cartTotalsFollowTheRoundingDiscountVatAndReductionRules)
{
    addUser("c10", "Awa", "1");
    auto awa = Boxes::getUsers().value().values().last();
    awa->remise = QStringLiteral("10");
    ASSERT_TRUE(awa->save().ok());
    // The slots hold no discount rate, just the id c10; the 10% has to be found through it on the
    // saved user.
    const ContactInfo customer = QVariantList{QStringLiteral("c10"), QVariant(), QStringLiteral("77"), QStringLiteral("77"), QStringLiteral("Awa")};
    struct Case {
        const char *name;
        Json lines;
        bool vat;
        ContactInfo customer;
        std::optional<qint64> reduction;
        // Read in order: gross, reduction, discount, net, total, net plus VAT, VAT. In the last
        // row a reduction of 20000 is cut to the 15000 due: the total falls to 0 while net and net
        // plus VAT keep 15000.
        ServiceCartTotals expected;
    } cases[] = {
        {"unreadable qt counts 0", Json::array({line(1, "2500.0", "1.5"), line(2, "1000", "x")}), false, {}, {},
         {3750, 0, 0, 3750, 3750, 3750, 0}},
        {"half away from zero", Json::array({line(1, "333", "1.5")}), false, {}, {}, {500, 0, 0, 500, 500, 500, 0}},
        {"vat 1001", Json::array({line(1, "1001", "1")}), true, {}, {}, {1001, 0, 0, 1001, 1181, 1181, 180}},
        {"vat 1003", Json::array({line(1, "1003", "1")}), true, {}, {}, {1003, 0, 0, 1003, 1184, 1184, 181}},
        {"discount and vat", Json::array({line(1, "5000", "1"), line(2, "2500", "1.5")}), true, customer, {},
         {8750, 0, 875, 7875, 9293, 9293, 1418}},
        {"reduction capped", Json::array({line(1, "15000", "1")}), false, {}, 20000, {15000, 15000, 0, 15000, 0, 15000, 0}},
    };
    for (const Case &c : cases) {
        // A new state per row, so that no customer, VAT switch or reduction carries over from the
        // row before.
        ServiceVenteState st({});
        st.setCart(c.lines);
        st.setTvaSwitch(c.vat);
        st.setCustomer(c.customer);
        st.setReduction(c.reduction);
        const ServiceCartTotals t = st.computeCartTotals();
        EXPECT_EQ(t.gross, c.expected.gross) << c.name;
        EXPECT_EQ(t.reduction, c.expected.reduction) << c.name;
        EXPECT_EQ(t.discount, c.expected.discount) << c.name;
        EXPECT_EQ(t.net, c.expected.net) << c.name;
        EXPECT_EQ(t.total, c.expected.total) << c.name;
        EXPECT_EQ(t.netPlusVat, c.expected.netPlusVat) << c.name;
        EXPECT_EQ(t.vat, c.expected.vat) << c.name;
    }
}

// A line belongs to a stored record, not to a product id: the two gels share the id "dup" and
// still get a line each, and tapping the first again raises its own quantity to 2.0. The step is
// 0.5 for a product sold by halves and 1 otherwise.
TEST_F(ServiceState, tapsAddOneLinePerRecordAndStepByTheProductsUnit)
{
    const quint32 half = addProduct("p1", "Soin", "1000", "Service", true);
    const quint32 a = addProduct("dup", "Gel A", "5 000", "Produit");
    const quint32 b = addProduct("dup", "Gel B", "12x", "Produit");
    ServiceVenteState st({});
    st.loadServices();
    auto item = [&](quint32 key) {
        for (const auto &i : st.catalogue())
            if (i.key == key)
                return i;
        // Marks the test as failed but still has to return something, hence the blank item.
        ADD_FAILURE() << "no item " << key;
        return ServiceCatalogueItem{};
    };
    st.toggleService(item(half));
    EXPECT_EQ(st.cartLines()[0]["qt"], "0.5");
    st.toggleService(item(half));
    EXPECT_EQ(st.cartLines()[0]["qt"], "1.0");
    st.toggleService(item(a));
    st.toggleService(item(b));
    st.toggleService(item(a));
    ASSERT_EQ(st.cartLines().size(), 3u);
    // Read leniently, as every amount is: a grouped price keeps its value.
    EXPECT_EQ(st.cartLines()[1],
              (Json{{"key", a},
                    {"pid", "dup"},
                    {"nom", "Gel A"},
                    {"prix", "5000.0"},
                    {"image", "default.png"},
                    {"qt", "2.0"}}));
    // "12x" is not read as 12: a price that is no number counts as 0.
    EXPECT_EQ(st.cartLines()[2]["prix"], "0.0");

    Json unreadable = st.cartLines();
    // A tap treats an unreadable quantity as 1, so adding one unit gives 2.0. The totals differ
    // here: they count such a line as 0.
    unreadable[2]["qt"] = "abc";
    st.setCart(unreadable);
    st.toggleService(item(b));
    EXPECT_EQ(st.cartLines()[2]["qt"], "2.0");

    // Minus takes off the product's own step and drops the line once nothing is left: 1.5 less 1
    // leaves 0.5, while 1.0 less 1 removes it. A key with no product behind it steps by 1, so its
    // line can still be removed.
    struct Case {
        const char *name;
        quint32 key;
        const char *qt;
        const char *after; // nullptr: the line is removed
    } cases[] = {
        {"half at 0.5", half, "0.5", nullptr},
        {"half at 1.0", half, "1.0", "0.5"},
        {"whole at 1.0", a, "1.0", nullptr},
        {"whole at 1.5", a, "1.5", "0.5"},
        {"deleted product at 1.0", 9999, "1.0", nullptr},
    };
    for (const Case &c : cases) {
        st.setCart(Json::array({line(c.key, "100", c.qt)}));
        st.decrement(0);
        // The size is checked before indexing, so a line wrongly removed shows up as a failed
        // comparison and not as a read from an empty array.
        if (c.after)
            EXPECT_EQ(st.cartLines().size() == 1 ? st.cartLines()[0]["qt"] : Json(), c.after) << c.name;
        else
            EXPECT_TRUE(st.cartLines().empty()) << c.name;
    }
}

TEST_F(ServiceState, teamLabelAndMergeKeepOrderAndReplaceByToken)
{
    auto member = [](const char *token, const char *name) {
        return QVariantMap{{"token", QString::fromUtf8(token)}, {"name", QString::fromUtf8(name)}};
    };
    EXPECT_EQ(serviceTeamLabel({}), "Équipe : à définir");
    EXPECT_EQ(serviceTeamLabel({member("a", "Duz")}), "Duz");
    EXPECT_EQ(serviceTeamLabel({member("a", "A"), member("b", "B"), member("c", "C")}), "A, B, C");
    // Five members are shortened to the count and the first two names, where three were still
    // listed in full.
    EXPECT_EQ(serviceTeamLabel({member("a", "A"), member("b", "B"), member("c", "C"), member("d", "D"), member("e", "E")}),
              "5 membres: A, B...");

    // A member with a known token takes the place of the old entry, so B' stays second. One with
    // an empty token is dropped, and a new one goes to the end.
    const auto merged = mergeTeam({member("a", "A"), member("b", "B")}, {member("b", "B'"), member("", "X"), member("c", "C")});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0]["name"], "A");
    EXPECT_EQ(merged[1]["name"], "B'");
    EXPECT_EQ(merged[2]["name"], "C");
}

// The difference is worked out afresh from the current total: 10000 received on 8000 gives 2000,
// on 10000 it gives 0, and after a reduction of 500, on 9500, it gives 500. The recorded change
// must agree with it.
TEST_F(ServiceState, theDifferenceAndTheRecordedChangeFollowTheTotal)
{
    const quint32 k = addProduct("p1", "Coupe", "8000");
    const quint32 k2 = addProduct("p2", "Brushing", "2000");
    ServiceVenteState st({});
    st.loadServices();
    // Picked by key, because the catalogue is sorted and its order need not be that of the adding.
    st.toggleService(st.catalogue()[0].key == k ? st.catalogue()[0] : st.catalogue()[1]);
    st.montantRecuController.setText(QStringLiteral("10000"));
    EXPECT_EQ(st.difference(), 2000);
    // A line added after the amount was typed: the change is 0, not 2000.
    st.toggleService(st.catalogue()[0].key == k2 ? st.catalogue()[0] : st.catalogue()[1]);
    EXPECT_EQ(st.difference(), 0);
    EXPECT_EQ(st.paymentFields(st.computeCartTotals()).mtc, "0");
    st.setReduction(500);
    EXPECT_EQ(st.difference(), 500);

    // What is not a whole number counts 0, as the payment cards read it.
    st.setReduction(std::nullopt);
    st.montantRecuController.setText(QStringLiteral("1500.5"));
    EXPECT_EQ(st.montantRecu(), 0);
    EXPECT_EQ(st.difference(), -10000);
    st.montantRecuController.clear();
    // An empty field has no difference at all, which is not the same as 0 received and the whole
    // total missing.
    EXPECT_FALSE(st.difference().has_value());
}

TEST_F(ServiceState, paymentFieldsOfEachWayOfPaying)
{
    // The field mtc has several uses. It holds the second payment when a mode completes the sale,
    // the change when more than the total was received (10000 on 8000 gives 2000), and the amount
    // taken off when there is a reduction. The name in cpar tells these apart and is empty for
    // change.
    struct Case {
        const char *name;
        const char *price;
        const char *typed;
        std::optional<QString> complementMode;
        std::optional<qint64> complementAmount;
        std::optional<qint64> reduction;
        std::optional<QString> mode;
        // With a reduction of 500 on 8000, 7500 is due. If 1500 of that is paid by Wave, both
        // payments go into modesPaiement, since cpar is taken by the reduction. If the 1500 is
        // written off instead, mtc becomes 2000 and the amount 6000. An empty field counts as the
        // total paid in "cash".
        ServicePaymentFields expected;
    } cases[] = {
        {"complement by a mode", "12000", "10000", QStringLiteral("Wave"), 2000, {}, QStringLiteral("Cash"), {"10000", "Cash", "Wave", "2000", ""}},
        {"received above", "8000", "10000", {}, {}, {}, QStringLiteral("Wave"), {"10000", "Wave", "", "2000", ""}},
        {"empty field", "8000", "", {}, {}, {}, {}, {"8000", "cash", "", "0", ""}},
        {"reduction wins, both payments kept", "8000", "6000", QStringLiteral("Wave"), 1500, 500, QStringLiteral("Cash"),
         {"6000", "Cash", "Réduction", "500", R"([{"mode":"Cash","montant":"6000"},{"mode":"Wave","montant":"1500"}])"}},
        // The rest written off is taken off with the reduction, and off the amount.
        {"reduction and a written-off rest", "8000", "6000", QStringLiteral("Réduction"), 1500, 500, QStringLiteral("Cash"),
         {"6000", "Cash", "Réduction", "2000", "", 6000}},
        {"reduction paid in one mode", "8000", "7500", {}, {}, 500, QStringLiteral("Wave"), {"7500", "Wave", "Réduction", "500", ""}},
        {"written off", "10000", "6000", QStringLiteral("Réduction"), 4000, {}, QStringLiteral("Cash"), {"6000", "Cash", "Réduction", "4000", "", 6000}},
        {"unreadable received", "10000", "1500.5", QStringLiteral("Wave"), 10000, {}, QStringLiteral("Cash"), {"0", "Cash", "Wave", "10000", ""}},
    };
    for (const Case &c : cases) {
        ServiceVenteState st({});
        st.setCart(Json::array({line(1, c.price, "1")}));
        st.montantRecuController.setText(QString::fromUtf8(c.typed));
        st.setComplementMode(c.complementMode);
        st.setComplementAmount(c.complementAmount);
        st.setReduction(c.reduction);
        st.setPaymentMode(c.mode);
        const ServicePaymentFields f = st.paymentFields(st.computeCartTotals());
        EXPECT_EQ(f.recu, c.expected.recu) << c.name;
        EXPECT_EQ(f.mode, c.expected.mode) << c.name;
        EXPECT_EQ(f.cpar, c.expected.cpar) << c.name;
        EXPECT_EQ(f.mtc, c.expected.mtc) << c.name;
        EXPECT_EQ(f.modesPaiement, c.expected.modesPaiement) << c.name;
        // A row that gives no amount of its own expects the cart's total; the rows that write off
        // a rest give the lower amount.
        if (c.expected.montant > 0)
            EXPECT_EQ(f.montant, c.expected.montant) << c.name;
        else
            EXPECT_EQ(f.montant, st.computeCartTotals().total) << c.name;
    }
}

// A customer is a list of slots whose meaning depends on where it came from. The number of slots
// does not settle it: appointment, address book and listed customer all have five here. What tells
// them apart is the content, such as an id in the first slot or a nested list in the second.
TEST_F(ServiceState, customerNameAndSaleFieldsOfEachSlotLayout)
{
    const auto user = addUser("u7", "Fatou", "1", "771112233");
    const QVariant unset;
    struct Case {
        const char *name;
        QVariantList slotList;
        const char *display;
        ServiceCustomer::ForSale sale;
    } cases[] = {
        {"appointment", {"c1", unset, "770", "770", "Awa"}, "Awa", {"c1", "Awa", "770"}},
        {"appointment without name", {"c1", unset, "770", "770", ""}, "", {"c1", "", "770"}},
        {"typed in", {unset, unset, "Moussa", "781", unset, unset, unset, unset, unset}, "Moussa", {"", "Moussa", "781"}},
        {"address book", {unset, QVariantList{unset, unset, "790", unset, "Ali"}, "Ali", "790", " Ali"}, " Ali", {"", "Ali", "790"}},
        {"listed customer", {CustomerSlots::userSlot(user), QVariantList{"u7", unset, "771112233", unset, "Fatou"}, unset, unset, " Fatou"},
         " Fatou", {"u7", "Fatou", "771112233"}},
    };
    for (const Case &c : cases) {
        const ContactInfo info = c.slotList;
        // The displayed name keeps the leading space some layouts carry, while the name written on
        // the sale is without it.
        EXPECT_EQ(ServiceCustomer::displayName(info), QString::fromUtf8(c.display)) << c.name;
        const auto sale = ServiceCustomer::forSale(info);
        EXPECT_EQ(sale.id, c.sale.id) << c.name;
        EXPECT_EQ(sale.name, c.sale.name) << c.name;
        EXPECT_EQ(sale.phone, c.sale.phone) << c.name;
    }
    EXPECT_EQ(ServiceCustomer::displayName(std::nullopt), "");
}

TEST_F(ServiceState, appointmentsOfTheShopNewestFirstWithTheirCustomers)
{
    addRendezVous("r1", "2025-03-05 10:00", "c1");
    addRendezVous("r2", "pas une date", "c1");
    addRendezVous("r3", "2025-03-06T09:00:00Z", "c2", "12", "Couleur");
    addRendezVous("r4", "2025-03-07 09:00", "c1", "99");
    addRendezVous("r5", "2025-03-08 09:00", "");
    // The order below leaves out r4, of another shop, and r5, without a customer. An unreadable
    // date does not remove r2 but puts it last, and the ISO form of r3 sorts together with the
    // plain one.
    QStringList order;
    for (const auto &[key, rdv] : ServiceCustomer::appointmentsOfShop(QStringLiteral("12")))
        order << rdv->rdvId.value_or(QString());
    EXPECT_EQ(order, QStringList({"r3", "r1", "r2"}));
    EXPECT_EQ(ServiceCustomer::cardDate("2025-03-05 09:30"), "05/03/2025 à 09:30");
    EXPECT_EQ(ServiceCustomer::cardDate("pas une date"), "pas une date");

    QList<std::shared_ptr<AllUser>> users;
    // Adds to the list in call order, which matters because the index must choose between several
    // users matching the same id.
    auto user = [&](const char *uid, const char *nom, const char *tel, std::optional<QString> token, const char *auteur) {
        auto u = std::make_shared<AllUser>();
        u->uid = QString::fromUtf8(uid);
        u->nom = QString::fromUtf8(nom);
        u->telephone = QString::fromUtf8(tel);
        u->token = token;
        u->auteur = QString::fromUtf8(auteur);
        users << u;
        return u;
    };
    user("x1", "Par auteur", "", std::nullopt, "c9");
    auto byToken = user("x2", "aucun", "775", QStringLiteral("c9"), "z");
    user("c9", "Second", "", std::nullopt, "z");
    auto nameless = user("c3", "null", "", std::nullopt, "z");
    ServiceCustomer::UserIndex index;
    index.build(users);
    // Three users match "c9": x1 by auteur, x2 by token and the last by uid. The token match wins
    // even though x1 comes first in the list.
    EXPECT_EQ(index.find("c9"), byToken);
    EXPECT_EQ(ServiceCustomer::nameOf(index.find("c9")), "775");
    EXPECT_EQ(ServiceCustomer::nameOf(index.find("c3")), "Client");
    // Here three users share the auteur "z" and the first one in the list is kept.
    EXPECT_EQ(index.find("z")->uid, "x2");
    EXPECT_EQ(index.find("nobody"), nullptr);
    // The name falls back in steps: "aucun" and "null" count as no name, then the phone is used,
    // then "Client", which also serves when no user was found.
    EXPECT_EQ(ServiceCustomer::nameOf(nullptr), "Client");
    Q_UNUSED(nameless);
}

// Roles 3 and 4 are kept, 3.1 and 1 are not. u4 repeats the token t1 and is dropped in favour of
// u1. Where the token is missing or empty, the auteur stands in for it, and a placeholder name
// gives way to the phone or, without one, to "Utilisateur".
TEST_F(ServiceState, teamMembersAreSellersAndManagersOncePerToken)
{
    addUser("u1", "Duz", "3", "770", QStringLiteral("t1"));
    addUser("u2", "Cuisine", "3.1", "771", QStringLiteral("t2"));
    addUser("u3", "Client", "1", "772", QStringLiteral("t3"));
    addUser("u4", "Double", "4", "773", QStringLiteral("t1"));
    addUser("u5", "aucun", "4", "774123", std::nullopt, QStringLiteral("a5"));
    addUser("u6", "null", "3", "", QStringLiteral(""), QStringLiteral("a6"));
    const auto members = TeamMembers::load();
    QStringList shown;
    for (const auto &m : members)
        shown << m.token + ":" + m.name;
    EXPECT_EQ(shown, QStringList({"t1:Duz", "a5:774123", "a6:Utilisateur"}));
    QStringList found;
    for (const auto &m : TeamMembers::filter(members, " 4123 "))
        found << m.name;
    EXPECT_EQ(found, QStringList({"774123"}));
    EXPECT_EQ(TeamMembers::countText(1), "1 membre sélectionné");
    EXPECT_EQ(TeamMembers::countText(3), "3 membres sélectionnés");
}

// Each payment step's setter refreshes the screen once per change and not
// for the same value; a step that sets several refreshes it once, after the last.
TEST_F(ServiceState, paymentSettersRefreshOncePerChangeAndABatchOnceInAll)
{
    ServiceVenteState st({});
    // Counts the signals that make the screen refresh; it is cleared before each measurement so
    // that counts do not add up.
    QSignalSpy changed(&st, &ServiceVenteState::changed);
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<bool()> isSet;
    };
    // The rows share one state and each changes a value not yet touched, so the first call is a
    // real change. The sale id and its date are set together and must count as one.
    const std::vector<Case> cases = {
        {"creating", [&] { st.setCreatingVente(true); }, [&] { return st.isCreatingVente(); }},
        {"payment in progress", [&] { st.setPaymentInProgress(true); }, [&] { return st.isPaymentInProgress(); }},
        {"payment error", [&] { st.setPaymentError(QStringLiteral("refusé")); },
         [&] { return st.paymentError() == QStringLiteral("refusé"); }},
        {"VAT", [&] { st.setTvaSwitch(true); }, [&] { return st.tvaSwitch(); }},
        {"mode", [&] { st.setPaymentMode(QStringLiteral("Wave")); },
         [&] { return st.paymentMode() == QStringLiteral("Wave"); }},
        {"complement mode", [&] { st.setComplementMode(QStringLiteral("Cash")); },
         [&] { return st.complementMode() == QStringLiteral("Cash"); }},
        {"complement amount", [&] { st.setComplementAmount(700); }, [&] { return st.complementAmount() == 700; }},
        {"appointment", [&] { st.setLinkedRdvId(QStringLiteral("r1")); },
         [&] { return st.linkedRdvId() == QStringLiteral("r1"); }},
        {"sale id", [&] { st.setSaleId(42, QDateTime::fromSecsSinceEpoch(1700000000)); },
         [&] { return st.venteIdBase() == 42 && st.venteDate().isValid(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        c.set();
        EXPECT_TRUE(c.isSet());
        EXPECT_EQ(changed.count(), 1);
        c.set();
        EXPECT_EQ(changed.count(), 1) << "the same value again refreshes nothing";
    }

    // The flags and mode are still set from the rows above, so the three calls in the batch are
    // real changes; without that, a count of 0 inside it would prove nothing.
    changed.clear();
    {
        // The batch lasts as long as its object, so it needs a name: an unnamed one would end on
        // the same line. Batches nest, and the end of the inner one must not signal, as the count
        // of 0 after it shows. The single signal comes when the outer one closes.
        const ServiceVenteState::ChangeBatch outer(st);
        st.setCreatingVente(false);
        {
            const ServiceVenteState::ChangeBatch inner(st);
            st.setPaymentInProgress(false);
        }
        st.setPaymentMode(std::nullopt);
        EXPECT_EQ(changed.count(), 0);
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(st.isCreatingVente() || st.isPaymentInProgress() || st.paymentMode());
}
