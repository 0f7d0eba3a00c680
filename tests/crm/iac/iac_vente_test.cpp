/*
 * Checks a sale whose price is split between the customer and a paying scheme. The split and the
 * scheme filter are tested as plain functions; the other tests drive an IacVentePage in the
 * fixture's window, by clicks or direct calls. Its outcome is then read from several sides:
 * requests the service received, local boxes, change queue, receipts and the done callback. A sale
 * ends asynchronously, so tests wait for a receipt before reading those. The receipt hook and the
 * request timeout are shared by all pages, so they are set before each page test and put back
 * after it.
 */
#include "core/dates/clock.h"
#include "crm/credit/credit_fixture.h"

#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_reglement.h"
#include "crm/credit/credit_statement.h"
#include "crm/credit/credit_stats_index.h"
#include "crm/credit/credit_tabs.h"
#include "crm/iac/iac_stats.h"
#include "crm/iac/iac_vente_page.h"
#include "models/change_queue_records.h"
#include "services/sale/customer_slots.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <QPushButton>

namespace {

class IacVenteTest : public CreditFixture
{
protected:
    // requestTimeoutMs() hands back a reference to a shared setting, so the old value is saved
    // before it is overwritten. The 1500 ms stay well below the 5000 ms the tests wait for a
    // receipt, which leaves an unanswered request time to give up and the sale time to be recorded
    // locally.
    void SetUp() override
    {
        CreditFixture::SetUp();
        m_timeout = IacVentePage::requestTimeoutMs();
        IacVentePage::requestTimeoutMs() = 1500;
        // Receipts are collected instead of opened. The hook captures this fixture, so it must not
        // outlive it.
        IacVentePage::setOpenReceipt([this](QWidget *, const Json &r) { receipts.push_back(r); });
    }
    void TearDown() override
    {
        // Dropped while the fixture still exists; a later call would otherwise write into a
        // destroyed vector.
        IacVentePage::setOpenReceipt(nullptr);
        IacVentePage::requestTimeoutMs() = m_timeout;
        // Clears the customer picker a test may have put in place, so the next test does not
        // inherit its answer.
        VenteHooks::resetAll();
        CreditFixture::TearDown();
    }

    // An empty rate leaves prisencharge unset, which is a case of its own and not a rate of zero
    // typed in. The add is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value. The pointer handed back is the one given to the box, and one test compares
    // the page's selection with it by identity.
    static std::shared_ptr<AllConvention> addScheme(const QString &convid, const QString &structure, const QString &type,
                                                    std::optional<double> rate, const QString &telephone = QStringLiteral("33 821 00 00"))
    {
        auto c = std::make_shared<AllConvention>();
        c->convid = convid;
        c->structure = structure;
        c->telephone = telephone;
        c->adresse = QStringLiteral("Dakar");
        c->dateconvention = QStringLiteral("2026-01-05");
        c->auteur = QStringLiteral("tok-admin-secret");
        c->type = type;
        c->prisencharge = rate;
        EXPECT_TRUE(Boxes::getConventions().value().add(c).ok());
        return c;
    }

    // 4 x 2500 + 1 x 5000 = 15000. The first line holds its price and quantity as text and the
    // second as numbers, so both forms pass through the sale.
    static Json cart15000()
    {
        return Json::parse(R"([{"pid":"p1","nom":"Doliprane","prix":"2500","qt":"4"},{"pid":"p2","nom":"Amoxicilline","prix":5000,"qt":1}])");
    }

    // The total is passed on its own and is not worked out from the lines: some tests give 1005 or
    // 1000 with the 15000 cart to get the shares they need. Once a sale has gone through, the page
    // leaves the navigator, so the pointer is not for use after the receipt has come.
    IacVentePage *openPage(qint64 total, const Json &lines = cart15000())
    {
        auto *page = new IacVentePage(lines, total);
        page->setDone([this](bool recorded) {
            // Results are appended, not overwritten, so a callback that ran twice would show as
            // two entries.
            doneResults << recorded;
            // The counter hears the result while the payer page is still up.
            pageUpWhenDone << (window->navigator->depth() == 2);
        });
        return show(page);
    }

    // Several widgets in the window can carry one name, for instance when a page is opened more
    // than once; the last one found is taken. With the default type a card is found without
    // knowing its class. An absent name gives null, so a caller that is unsure of the widget
    // asserts on it first.
    template <class W = QWidget>
    W *find(const QString &name)
    {
        const QList<W *> all = window->window->findChildren<W *>(name);
        return all.isEmpty() ? nullptr : all.last();
    }

    // Slot 0 carries a customer who already exists; the other slots stay invalid, but the list
    // still has its full length.
    static QVariantList pickedSlots(const std::shared_ptr<AllUser> &user)
    {
        QVariantList picked(CustomerSlots::slotCount);
        picked[0] = CustomerSlots::userSlot(user);
        return picked;
    }
    // Describes a customer typed in by hand: slot 0 stays invalid, so there is no known user and
    // the page has to create one. Slot 4 repeats the name with a leading space, and slot 7 is set
    // only when a matricule is given.
    static QVariantList typedSlots(const QString &name, const QString &phone, const QString &matricule)
    {
        QVariantList picked(CustomerSlots::slotCount);
        picked[2] = name;
        picked[3] = phone;
        picked[4] = QStringLiteral(" ") + name;
        if (!matricule.isEmpty())
            picked[7] = matricule;
        return picked;
    }

    // Filled by the hook set in SetUp. Its size is what the tests wait on to know that a sale is
    // over.
    std::vector<Json> receipts;
    QList<bool> doneResults;
    // Runs parallel to doneResults, with one entry per call of the callback.
    QList<bool> pageUpWhenDone;

private:
    int m_timeout = 0;
};

// Both shares must add up to the total in each row, so the customer's part has to be the remainder
// and not a second rounding. For 1005 at 50 %, rounding both halves would give 503 + 503 = 1006.
TEST(IacSharesTest, SplitsAndShownPercentage)
{
    // The percentage is rounded for display only: 12.5 shows as 13, yet the covered part of 1000
    // is 125 and not 130. A missing rate and a NaN both leave the whole sum to the customer.
    const struct {
        qint64 total;
        std::optional<double> rate;
        qint64 covered, customer;
        int percent;
    } cases[] = {
        {15000, 70.0, 10500, 4500, 70},
        {1005, 50.0, 503, 502, 50}, // 502.5 rounds away from zero
        {1000, std::nullopt, 0, 1000, 0},
        {1000, 12.5, 125, 875, 13},
        {999, 100.0, 999, 0, 100},
        // A share the service gives out of range is held within 0 .. 100 %.
        {1000, 150.0, 1000, 0, 100},
        {1000, -20.0, 0, 1000, 0},
        {1000, std::nan(""), 0, 1000, 0},
    };
    for (const auto &c : cases) {
        const IacShares s = IacShares::of(c.total, c.rate);
        EXPECT_EQ(s.covered, c.covered) << c.total;
        EXPECT_EQ(s.customer, c.customer) << c.total;
        EXPECT_EQ(s.covered + s.customer, c.total);
        EXPECT_EQ(s.percent, c.percent) << c.total;
    }
}

// Schemes "d", without a type, and "e", with a lower-case "convention", are offered for no query,
// so the type test holds before any search and minds the case of that word.
TEST(IacSharesTest, OfferedSchemesByTypeAndSearch)
{
    auto make = [](const char *id, const char *structure, std::optional<QString> type, const char *phone) {
        auto c = std::make_shared<AllConvention>();
        c->convid = QString::fromUtf8(id);
        c->structure = QString::fromUtf8(structure);
        c->type = std::move(type);
        c->telephone = QString::fromUtf8(phone);
        return c;
    };
    const QList<std::shared_ptr<AllConvention>> all = {
        make("a", "IPM Sococim", QStringLiteral("ipm"), "33 800 11 11"), make("b", "AXA", QStringLiteral("assurance"), "33 900 22 22"),
        make("c", "Mairie", QStringLiteral("Convention"), "77 000 00 00"), make("d", "Accord", std::nullopt, "33 800 11 11"),
        make("e", "Petite", QStringLiteral("convention"), "33 800 11 11")};
    // "assu" and "conv" match on the type, "soco" on the structure whatever its case, and "800" on
    // the telephone. That number is also in "d" and "e", which stay out because of their type. Ids
    // are compared in the order of the input list.
    const struct {
        const char *query;
        QStringList ids;
    } cases[] = {{"", {"a", "b", "c"}}, {"assu", {"b"}}, {"800", {"a"}}, {"conv", {"c"}}, {"soco", {"a"}}, {"zzz", {}}};
    for (const auto &c : cases) {
        QStringList got;
        for (const auto &s : IacVentePage::offeredSchemes(all, QString::fromUtf8(c.query)))
            got << *s->convid;
        EXPECT_EQ(got, c.ids) << c.query;
    }
}

// Goes through the whole page by mouse: scheme at step 0, customer at step 1, payment at step 2,
// with each Next button disabled until its choice is made. At 70 % of 15000 the scheme covers
// 10500, which leaves the 4.500 F shown at the first and last steps.
TEST_F(IacVenteTest, PayerSaleDrivenThroughTheStepsReachesTheServer)
{
    online();
    const auto scheme = addScheme(QStringLiteral("1700000000001"), QStringLiteral("IPM Sococim"), QStringLiteral("ipm"), 70.0);
    addScheme(QStringLiteral("1700000000002"), QStringLiteral("AXA Santé"), QStringLiteral("assurance"), std::nullopt);
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("77 111 22 33"));
    // Answers the picker at once, inside the click, so the customer's name can be read straight
    // after it without waiting.
    VenteHooks::setPickCustomer([awa](QWidget *, const VenteHooks::PickerFlags &flags, std::function<void(const ContactInfo &)> done) {
        EXPECT_TRUE(flags.withMatricule);
        EXPECT_FALSE(flags.pickImmediately || flags.creditMode || flags.slateMode);
        done(pickedSlots(awa));
    });
    IacVentePage *page = openPage(15000);
    auto *next0 = find<QPushButton>(QStringLiteral("iacNext0"));
    ASSERT_TRUE(next0);
    EXPECT_FALSE(next0->isEnabled());
    QWidget *card = find(QStringLiteral("iacCard_1700000000001"));
    ASSERT_TRUE(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_EQ(page->selectedIac(), scheme);
    EXPECT_EQ(find<QLabel>(QStringLiteral("iacRemaining"))->text(), QStringLiteral("4.500 F"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_vente_step0"));
    // Looked up again instead of using next0, so the test does not depend on the button surviving
    // the choice of a scheme.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("iacNext0")), Qt::LeftButton);
    EXPECT_EQ(page->currentStep(), 1);
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("iacNext1"))->isEnabled());
    QTest::mouseClick(find<QPushButton>(QStringLiteral("iacPickClient")), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>(QStringLiteral("iacClientName"))->text(), QStringLiteral("Awa Ndiaye"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_vente_step1"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("iacNext1")), Qt::LeftButton);
    EXPECT_EQ(page->currentStep(), 2);
    EXPECT_EQ(find<QLabel>(QStringLiteral("iacToPay"))->text(), QStringLiteral("4.500 F"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_vente_step2"));

    QWidget *cash = find(QStringLiteral("iacPay_Cash"));
    QTest::mouseClick(cash, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(cash, Qt::LeftButton, {}, QPoint(20, 20)); // a second tap records nothing more
    // The sale may already be over at this point, so the picture of the overlay is taken only if
    // there is one to take.
    if (page->isProcessing())
        grabToPng(window->window.get(), QStringLiteral("iac_vente_overlay"));
    QTRY_COMPARE_WITH_TIMEOUT(int(receipts.size()), 1, 5000);

    const Json sent = requestsFor("createVente");
    // Exactly one request shows that the second tap was ignored.
    ASSERT_EQ(sent.size(), 1u);
    const Json &f = sent[0]["fields"];
    // Amounts travel as text. Both recu and mtc carry the customer's 4500, cpar the scheme's
    // 10500, and montant the full 15000.
    EXPECT_EQ(sent[0]["version"], "v2");
    EXPECT_EQ(f["typev"], "2");
    EXPECT_EQ(f["cpar"], "10500");
    EXPECT_EQ(f["recu"], "4500");
    EXPECT_EQ(f["mtc"], "4500");
    EXPECT_EQ(f["montant"], "15000");
    EXPECT_EQ(f["client"], "u-awa");
    EXPECT_EQ(f["convention"], "1700000000001");
    EXPECT_EQ(f["motif"], "Vente avec IAC: IPM Sococim");
    EXPECT_EQ(f["mode"], "Cash");
    EXPECT_EQ(f["vente"], cart15000());
    EXPECT_EQ(f["data"][0]["table"], "vente");
    EXPECT_EQ(f["data"][0]["data"][0]["convention"], "1700000000001");
    // The customer was picked from those already known, so none is created on the server.
    EXPECT_TRUE(requestsFor("users", "create").empty());

    // The same sale must also be in the local boxes, with both of its items tied to it through the
    // sale's vid.
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    const AllVente &v = *ventes[0];
    EXPECT_EQ(v.type, QStringLiteral("2"));
    EXPECT_TRUE(v.convention);
    EXPECT_EQ(v.cpar, QStringLiteral("10500"));
    EXPECT_EQ(v.subtotal, QStringLiteral("15000"));
    EXPECT_EQ(v.tva_amount, QStringLiteral("0"));
    const auto items = all(Boxes::getItems());
    ASSERT_EQ(items.size(), 2);
    for (const auto &i : items)
        EXPECT_EQ(i->id, v.vid);
    // The cart gave this price and quantity as numbers; they are stored as text.
    EXPECT_EQ(items[1]->prix, QStringLiteral("5000"));
    EXPECT_EQ(items[1]->quant, QStringLiteral("1"));
    // The server took the sale, so nothing is left to push. An unconfirmed sale leaves one entry
    // here, as a later test checks.
    EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
    EXPECT_EQ(all(Boxes::getIndates()).size(), 1);

    EXPECT_EQ(doneResults, QList<bool>{true});
    EXPECT_EQ(pageUpWhenDone, QList<bool>{true});
    // The page closes after the done callback, which still saw a depth of 2, so the return to 1
    // has to be waited for.
    QTRY_COMPARE(window->navigator->depth(), 1);
    EXPECT_EQ(receipts[0]["nom"], "Awa Ndiaye");
    EXPECT_EQ(receipts[0]["cpar"], "10500");
    EXPECT_EQ(receipts[0]["tva_rate"], "0");
    // The dashboard's pharmacy figures see the sale.
    EXPECT_EQ(IacStats::totalSoldeAllConventions(), 10500);
    EXPECT_EQ(IacStats::priseEnChargeForPeriod(0), 10500);
}

// A payer sale of 5 000 whose scheme covers 80 %: the customer pays 1 000 at
// the counter and the scheme owes 4 000. The customer also owes 2 000 of a
// plain credit sale. Every credit figure of the customer's account counts
// the 2 000 only (account, its line, the settlement cap, the statement, the
// credit list, the dashboard's portfolio); the scheme's figures keep its
// 4 000, and settling the customer's 2 000 leaves the payer sale owed by
// the scheme.
TEST_F(IacVenteTest, ThePayersShareIsNoDebtOfTheCustomer)
{
    // Everything checked here is read from the local boxes, so no answer from the service is
    // needed.
    offline();
    const auto scheme =
        addScheme(QStringLiteral("1700000000001"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0);
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa"), QStringLiteral("77"));
    IacVentePage *page = openPage(5000, Json::parse(R"([{"pid":"p1","nom":"Doliprane","prix":"2500","qt":"2"}])"));
    // Direct calls replace the clicks, but the order stays: the payment needs both the scheme and
    // the customer.
    page->selectIac(scheme);
    page->setClientInfo(pickedSlots(awa));
    page->processPayment(QStringLiteral("Cash"));
    QTRY_COMPARE_WITH_TIMEOUT(int(receipts.size()), 1, 5000);
    QTRY_COMPARE(window->navigator->depth(), 1);
    // Read before the plain sale is added, while the payer sale is certain to be the only one. The
    // ASSERT also guards the access by index.
    ASSERT_EQ(all(Boxes::getVentes()).size(), 1);
    const auto payer = all(Boxes::getVentes()).at(0);
    ASSERT_EQ(payer->cpar, QStringLiteral("4000"));
    ASSERT_EQ(payer->recu, QStringLiteral("1000"));
    addSale(QStringLiteral("v-plain"), QStringLiteral("u-awa"), QStringLiteral("2000"));

    const QString uid = QStringLiteral("u-awa");
    // Nothing is settled yet, so the gross debt and the remainder are equal; after the settlement
    // below the remainder is 0.
    EXPECT_EQ(CreditBalance::detteBruteDepuisVentes(uid), 2000);
    EXPECT_EQ(CreditBalance::resteAPayer(uid), 2000);
    EXPECT_EQ(CreditStatsIndex::instance().stats(std::nullopt)->outstanding, 2000);
    const CreditStatement::Data statement =
        CreditStatement::gather(customer(uid, QStringLiteral("Awa"), QString()), Clock::now());
    EXPECT_EQ(statement.totalCredit, 2000);
    EXPECT_EQ(statement.remaining, 2000);
    // Listed with the convention credits (its payer sale is a convention's).
    const auto tabs = CreditTabs::build(std::nullopt, true);
    ASSERT_TRUE(tabs.ok());
    // Summed over all tabs, so a customer listed twice would give 4000 and one charged with the
    // scheme's share 6000.
    qint64 listed = 0;
    for (const auto &tab : tabs.value().tabs)
        for (const auto &entry : tab.entries)
            listed += entry.uid == uid ? entry.amount : 0;
    EXPECT_EQ(listed, 2000);

    auto *account = show(new CreditClient(customer(uid, QStringLiteral("Awa"), QStringLiteral("77"))));
    EXPECT_EQ(account->figures().total, 2000);
    EXPECT_EQ(account->figures().reste, 2000);
    // Sorted so that the check does not depend on the order in which the labels are found. No
    // label may show the scheme's 4.000 F.
    QStringList lines;
    for (QLabel *amount : account->findChildren<QLabel *>(QStringLiteral("creditAmount")))
        lines << amount->text();
    lines.sort();
    EXPECT_EQ(lines.join(QStringLiteral(" | ")).toStdString(), "0 F | 2.000 F");
    CreditReglement::Input input;
    input.rid = QStringLiteral("r-above");
    input.uid = uid;
    // One above the cap. If the scheme's 4000 counted as the customer's debt, the cap would be
    // 6000 and this would pass.
    input.montant = QStringLiteral("2001");
    input.token = QStringLiteral("tok-admin-secret");
    QString why;
    EXPECT_FALSE(CreditReglement::store(input, &why));
    EXPECT_EQ(why, QStringLiteral("Le montant dépasse ce que le client doit : 2.000 F"));

    // The customer settles the 2 000: the plain sale is paid, the scheme
    // still owes its 4 000.
    input.rid = QStringLiteral("r-full");
    // Exactly the cap is accepted, and the refused attempt has used up none of it: 2000 - 2000 =
    // 0.
    input.montant = QStringLiteral("2000");
    ASSERT_TRUE(CreditReglement::store(input, &why)) << why.toStdString();
    EXPECT_EQ(CreditBalance::resteAPayer(uid), 0);
    // Only the plain sale turns to type 1. The payer sale has to keep type 2 while its scheme owes
    // the 4000 checked next.
    for (const auto &v : all(Boxes::getVentes()))
        EXPECT_EQ(v->type, v->vid == QStringLiteral("v-plain") ? QStringLiteral("1") : QStringLiteral("2"))
            << v->vid->toStdString();
    EXPECT_EQ(IacStats::amountsForConvention(*scheme).value(QStringLiteral("montantPriseEnCharge")), 4000);
}

// Whatever goes wrong with the answer, the customer has paid, so the sale must be recorded,
// waiting in the queue exactly once, and its receipt handed out.
TEST_F(IacVenteTest, UnconfirmedAnswersQueueTheSaleOnce)
{
    online();
    // Shortened further so that the hanging case ends soon; TearDown puts the original value back.
    IacVentePage::requestTimeoutMs() = 700;
    // A body with status 1 but no upid, and one with a upid but success false, are both queued, so
    // neither sign alone counts as the server having taken the sale.
    const struct {
        const char *what;
        const char *shape;
    } cases[] = {{"server error", R"({"status":500})"},
                 {"HTML", R"({"raw":"<html><body>erreur</body></html>"})"},
                 {"empty", R"({"raw":""})"},
                 {"no upid", R"({"body":{"status":1}})"},
                 {"refused", R"({"body":{"success":false,"upid":"sv-1","message":"stock insuffisant"}})"},
                 {"hang", R"({"hang":true})"}};
    const auto scheme = addScheme(QStringLiteral("1700000000001"), QStringLiteral("IPM Sococim"), QStringLiteral("ipm"), 50.0);
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa"), QStringLiteral("77"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        service->reset();
        ASSERT_TRUE(service->seed(Json{{"createVente", Json::parse(c.shape)}}));
        // The queue is emptied in each round, so the single entry expected below belongs to this
        // case. Sales from earlier rounds stay in their box and are not counted here.
        for (const auto &[key, u] : Boxes::getUpdates().value().toMap())
            ASSERT_TRUE(Boxes::getUpdates().value().remove(key).ok());
        receipts.clear();
        // 1005 at 50 % splits unevenly into 503 and 502, so the receipt also shows which side gets
        // the rounding.
        IacVentePage *page = openPage(1005);
        page->selectIac(scheme);
        page->setClientInfo(pickedSlots(awa));
        page->processPayment(QStringLiteral("Wave"));
        QTRY_COMPARE_WITH_TIMEOUT(int(receipts.size()), 1, 5000);
        const auto updates = all(Boxes::getUpdates());
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates[0]->table, QStringLiteral("vente"));
        EXPECT_EQ(receipts[0]["cpar"], "503");
        EXPECT_EQ(receipts[0]["recu"], "502");
        // Never silent about a sale the server has not taken.
        EXPECT_EQ(shownSnackText(window->window.get()),
                  QStringLiteral("Vente IAC enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard."));
    }
}

// The sale refers to the new customer's uid, so the customer must be queued first for the server
// to know it when the sale arrives.
TEST_F(IacVenteTest, OfflineNewCustomerIsQueuedBeforeTheSale)
{
    offline();
    const auto scheme = addScheme(QStringLiteral("1700000000001"), QStringLiteral("IPM Sococim"), QStringLiteral("ipm"), std::nullopt);
    IacVentePage *page = openPage(15000);
    page->selectIac(scheme);
    page->setClientInfo(typedSlots(QStringLiteral("Moussa Fall"), QStringLiteral("77 555 44 33"), QStringLiteral("MAT-77")));
    page->processPayment(QStringLiteral("Carte"));
    QTRY_COMPARE_WITH_TIMEOUT(int(receipts.size()), 1, 5000);
    const auto users = all(Boxes::getUsers());
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->role, QStringLiteral("1"));
    EXPECT_EQ(users[0]->matricule, QStringLiteral("MAT-77"));
    const auto updates = all(Boxes::getUpdates());
    // The order of the two entries is the point of this test, not just their number.
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[0]->table, QStringLiteral("user"));
    EXPECT_EQ(updates[1]->table, QStringLiteral("vente"));
    const auto ventes = all(Boxes::getVentes());
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->client, users[0]->uid);
    // Without a rate the scheme covers nothing and the customer pays all 15000, yet the sale is
    // still marked as a convention's.
    EXPECT_EQ(ventes[0]->cpar, QStringLiteral("0"));
    EXPECT_EQ(ventes[0]->recu, QStringLiteral("15000"));
    EXPECT_TRUE(ventes[0]->convention);
    EXPECT_EQ(receipts[0]["nom"], "Moussa Fall");
}

// The phone is missing, which is enough to refuse the payment. The page must then be idle again
// and leave no trace of the attempt.
TEST_F(IacVenteTest, MissingCustomerDetailsWriteNothing)
{
    online();
    const auto scheme = addScheme(QStringLiteral("1700000000001"), QStringLiteral("IPM Sococim"), QStringLiteral("ipm"), 70.0);
    IacVentePage *page = openPage(15000);
    page->selectIac(scheme);
    page->setClientInfo(typedSlots(QStringLiteral("Moussa Fall"), QString(), QString()));
    page->goToStep(2);
    page->processPayment(QStringLiteral("Cash"));
    // The message is waited for first, so the checks below run after the refusal and not before
    // the page has acted.
    QTRY_COMPARE(shownSnackText(page), QStringLiteral("Erreur: Informations client manquantes"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_vente_missing_client"));
    EXPECT_FALSE(page->isProcessing());
    EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
    EXPECT_TRUE(all(Boxes::getUsers()).isEmpty());
    EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
    // The callback stays silent, so the counter does not take the refusal for a finished sale.
    EXPECT_TRUE(doneResults.isEmpty());
    EXPECT_TRUE(requestsFor("createVente").empty());
}

// The page follows the schemes' box while it is open: a scheme added later gets its card without
// the page being reopened. The title tells an empty box apart from a search that matches nothing.
TEST_F(IacVenteTest, EmptyListThenASchemeArrives)
{
    openPage(1000);
    ASSERT_TRUE(find<QLabel>(QStringLiteral("iacEmptyTitle")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("iacEmptyTitle"))->text(), QStringLiteral("Aucune IAC disponible"));
    addScheme(QStringLiteral("1700000000009"), QStringLiteral("Mairie de Dakar"), QStringLiteral("Convention"), 40.0);
    QTRY_VERIFY(find(QStringLiteral("iacCard_1700000000009")));
    auto *search = find<QLineEdit>(QStringLiteral("iacSearchField"));
    QTest::keyClicks(search, QStringLiteral("xyz"));
    QTRY_COMPARE(find<QLabel>(QStringLiteral("iacEmptyTitle"))->text(), QStringLiteral("Aucune IAC trouvée"));
    // Typing keeps the field (the list alone is redrawn).
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("iacSearchField")), search);
}

} // namespace
