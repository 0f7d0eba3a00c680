/*
 * Exercises the convention screens and the calculations behind them: what a convention's members
 * bought and paid, the list, the creation form, the detail with its tabs, a member's page and the
 * credit sale started there. The tests put records in the local boxes, build a page in the
 * fixture's window, drive it by typing, clicks or direct calls, then compare the boxes, the
 * message shown and the requests the test service received. Records go in before the page that
 * reads them, and a service answer is seeded before the action that triggers the request. Saves
 * finish asynchronously, so the tests poll for a signal, a route result or a message.
 */
#include "crm/depense/depense_fixture.h"
#include "crm/look_check.h"

#include "crm/convention/convention_detail.h"
#include "crm/convention/convention_figures.h"
#include "crm/convention/conventions_page.h"
#include "crm/convention/create_convention.h"
#include "crm/convention/member_detail.h"
#include "models/store/record_store.h"
#include "services/offline_write.h"
#include "services/stock/stock_service.h"
#include "vente/addvente/add_vente.h"
#include "vente/product_selection_page.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "ui/masked_line_edit.h"
#include "ui/modal_layer.h"
#include "ui/page_route.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

// Adds to the depense fixture short request timeouts, a widget lookup by name and builders for
// conventions and their sales. The boxes, the window, the service and the preferences come from
// the base class.
class ConventionsTest : public DepenseFixture
{
protected:
    void SetUp() override
    {
        // The base runs first here and last in TearDown, so the timeouts change only while the
        // base fixture is up.
        DepenseFixture::SetUp();
        m_formTimeout = ConventionForm::requestTimeoutMs();
        m_detailTimeout = ConventionDetail::requestTimeoutMs();
        m_memberTimeout = MemberDetail::requestTimeoutMs();
        // The three functions return references to settings shared by the whole process, hence the
        // saved copies put back in TearDown. At 1 500 ms, a request the service leaves hanging
        // gives up well inside the 8 000 ms the tests wait for a save to finish.
        ConventionForm::requestTimeoutMs() = ConventionDetail::requestTimeoutMs() = MemberDetail::requestTimeoutMs() = 1500;
    }
    void TearDown() override
    {
        ConventionForm::requestTimeoutMs() = m_formTimeout;
        ConventionDetail::requestTimeoutMs() = m_detailTimeout;
        MemberDetail::requestTimeoutMs() = m_memberTimeout;
        DepenseFixture::TearDown();
    }

    // The newest widget of that name (a sheet that is closing may still
    // hold an older one).
    template <class W = QWidget>
    W *find(const QString &name)
    {
        const QList<W *> all = window->window->findChildren<W *>(name);
        // An empty list gives null rather than a failure, so a QTRY_VERIFY can poll for a widget
        // that is not built yet. Calls that use the result directly need the widget to be there
        // already.
        return all.isEmpty() ? nullptr : all.last();
    }

    // Stores a convention under the given id with a fixed phone, address and author. The members
    // are one comma-separated text; left out, the field stays without a value, which is not the
    // same as an empty text.
    static std::shared_ptr<AllConvention> addConvention(const QString &convid, const QString &structure, const QString &date,
                                                        const std::optional<QString> &membres = std::nullopt,
                                                        const std::optional<QString> &client = std::nullopt)
    {
        auto c = std::make_shared<AllConvention>();
        c->convid = convid;
        c->structure = structure;
        c->telephone = QStringLiteral("77 123 45 67");
        c->adresse = QStringLiteral("Plateau, Dakar");
        c->dateconvention = date;
        c->auteur = QStringLiteral("tok-admin-secret");
        c->membres = membres;
        c->client = client;
        // A refused write fails the test here, not later as a puzzling difference in the figures.
        EXPECT_TRUE(Boxes::getConventions().value().add(c).ok());
        return c;
    }

    // Adds a sale to the convention side of a client's account. The amount received at once is "0"
    // and the type is "2", a credit sale, unless the caller says otherwise.
    static std::shared_ptr<AllVente> addConventionSale(const QString &vid, const QString &client, const QString &montant,
                                                       const QString &date, const QString &type = QStringLiteral("2"))
    {
        auto v = addSale(vid, client, montant, type, QStringLiteral("0"), date);
        // The flag is set on the stored sale in a second step, since the arguments given to
        // addSale do not carry it. Without the flag the sale would be the client's own and stay
        // out of the convention's figures.
        changeSale(vid, [](AllVente &sale) { sale.convention = true; });
        return v;
    }

    // Reads a convention back from the box by its id, so a test sees what was really stored rather
    // than the object it built. Gives null when no record has the id; most callers dereference the
    // result at once and so must have added the convention before.
    static std::shared_ptr<AllConvention> stored(const QString &convid)
    {
        for (const auto &c : Boxes::getConventions().value().values())
            if (c->convid == convid)
                return c;
        return nullptr;
    }

private:
    // The timeouts found at set-up, in milliseconds, kept so that TearDown can put them back for
    // the tests that follow.
    int m_formTimeout = 0, m_detailTimeout = 0, m_memberTimeout = 0;
};

TEST_F(ConventionsTest, totalsAndCardFiguresFromTheIndex)
{
    // m2 is a member of both conventions, so his 10 000 of sales and his 4 000 paid count in k1
    // and again in k2. The blank after the comma in k2 is deliberate: that member's id is read as
    // " m3".
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1,m2"));
    addConvention(QStringLiteral("k2"), QStringLiteral("Port"), QStringLiteral("2025-04-01"), QStringLiteral("m2, m3"));
    addConventionSale(QStringLiteral("v1"), QStringLiteral("m1"), QStringLiteral("20000"), QStringLiteral("2025-03-10 10:00:00.000"));
    // The amount is written with a blank between the thousands and must still be read as 10 000;
    // otherwise k1 would not reach 30 000.
    addConventionSale(QStringLiteral("v2"), QStringLiteral("m2"), QStringLiteral("10 000"), QStringLiteral("2025-03-11 10:00:00.000"));
    addConventionSale(QStringLiteral("v3"), QStringLiteral(" m3"), QStringLiteral("5000"), QStringLiteral("2025-03-11 10:00:00.000"));
    addSale(QStringLiteral("v4"), QStringLiteral("m1"), QStringLiteral("99999"), QStringLiteral("1")); // no convention flag
    // r1 and r2 differ in their fourth argument, "1" for r1 and the default for r2, and both count
    // as payments: 30 000 + 4 000 = 34 000 for k1.
    addReglement(QStringLiteral("r1"), QStringLiteral("m1"), QStringLiteral("30000"), QStringLiteral("1"));
    addReglement(QStringLiteral("r2"), QStringLiteral("m2"), QStringLiteral("4000"));

    const ConventionIndex index = ConventionIndex::load();
    const auto k1 = stored(QStringLiteral("k1"));
    const auto k2 = stored(QStringLiteral("k2"));
    // m1 paid more than he bought: the convention owes 0, never less.
    EXPECT_EQ(index.figuresOf(*k1).ventes, 30000);
    // Payments are reported in full even when they exceed the sales: 34 000 paid against 30 000
    // bought. Only the remainder is held at 0.
    EXPECT_EQ(index.figuresOf(*k1).versements, 34000);
    EXPECT_EQ(index.figuresOf(*k1).reste(), 0);
    // " m3" keeps its blank in the members text: its sale matches exactly.
    EXPECT_EQ(index.figuresOf(*k2).ventes, 15000);
    // 10 000 from m2 and 5 000 from " m3" make 15 000; less the 4 000 m2 paid, 11 000 is left.
    EXPECT_EQ(index.figuresOf(*k2).reste(), 11000);
    const auto totals = index.totalsOf({k1, k2});
    EXPECT_EQ(totals.ventes, 45000);
    EXPECT_EQ(totals.versements, 38000);
    // The overall remainder comes from the summed sales and payments, 45 000 - 38 000 = 7 000.
    // Adding the remainders of the two conventions, 0 + 11 000, would give another number, because
    // k1's excess of 4 000 is lost once it is held at 0.
    EXPECT_EQ(totals.reste(), 7000);

    auto *page = show(new ConventionsPage, {800, 900});
    ASSERT_EQ(page->shown().size(), 2);
    EXPECT_EQ(page->shown()[0]->convid, QStringLiteral("k2")) << "newest first, dates without a time read";
    QTRY_VERIFY(find(QStringLiteral("conventionCard_k1")) != nullptr);
    EXPECT_EQ(find(QStringLiteral("conventionCard_k1"))->findChild<QLabel *>(QStringLiteral("cardDate"))->text(), QStringLiteral("05-03-2025"));
    // The same 7 000 as the index gave, shown with a dot between the thousands.
    EXPECT_TRUE(find<QLabel>(QStringLiteral("totalReste"))->text().contains(QStringLiteral("7.000")));
    grabToPng(window->window.get(), QStringLiteral("conventions_list"));

    // The search filters once typing pauses.
    find<QLineEdit>(QStringLiteral("searchField"))->setText(QStringLiteral("PORT"));
    // "PORT" finds the structure "Port", so case does not matter. The comparison polls because the
    // list changes only after the typing pause.
    QTRY_COMPARE(page->shown().size(), 1);
    find<QLineEdit>(QStringLiteral("searchField"))->setText(QStringLiteral("introuvable"));
    QTRY_VERIFY(page->shown().isEmpty());
    EXPECT_TRUE(find(QStringLiteral("emptyState"))->isVisible());
}

// A settlement names no sale: what a member pays goes to her own credit
// outside the convention first, and only the rest lowers what the
// convention owes. Each case is a member of her own convention, with 4 500
// of convention sales.
TEST_F(ConventionsTest, aMembersSettlementOfHerOwnCreditLeavesWhatTheConventionOwes)
{
    struct Case {
        const char *what;
        const char *ownSale;  // her credit sale outside the convention, "" for none
        const char *received; // what that sale took at once
        // "2" is a sale on credit and "1" one paid at the counter; only the first can absorb a
        // settlement before the convention does.
        const char *ownType;
        bool ownCancelled;
        QList<const char *> settlements;
        qint64 reste;
    };
    // The settlement first covers what is still due on her own credit, then lowers the 4 500. With
    // 1 000 taken at once, her own credit is 2 000, so 1 000 of the 3 000 paid reaches the
    // convention and 3 500 is left. A cancelled or already paid sale absorbs nothing: 4 500 - 3
    // 000 = 1 500. With 9 000 paid, 6 000 remains after her own credit, more than the convention
    // owes, and the result stops at 0.
    const Case cases[] = {
        {"her own 3 000 paid", "3000", "0", "2", false, {"3000"}, 4500},
        {"2 000 beyond her own credit", "3000", "0", "2", false, {"3000", "2000"}, 2500},
        {"no credit of her own", "", "0", "2", false, {"3000"}, 1500},
        {"1 000 of her own taken at once", "3000", "1000", "2", false, {"3000"}, 3500},
        {"her own credit cancelled", "3000", "0", "2", true, {"3000"}, 1500},
        {"her own sale paid at the counter", "3000", "3000", "1", false, {"3000"}, 1500},
        {"more than both", "3000", "0", "2", false, {"9000"}, 0},
    };
    int n = 0;
    // All the cases live in the boxes together, each with its own member and convention ids, so a
    // payment counted for the wrong member would also show up in another case.
    for (const Case &c : cases) {
        const QString id = QString::number(++n);
        const QString member = QStringLiteral("mem") + id;
        addConvention(QStringLiteral("conv") + id, QStringLiteral("Structure ") + id, QStringLiteral("2025-03-05"), member);
        addConventionSale(QStringLiteral("cv") + id + QStringLiteral("a"), member, QStringLiteral("3000"),
                          QStringLiteral("2025-03-10 10:00:00.000"));
        addConventionSale(QStringLiteral("cv") + id + QStringLiteral("b"), member, QStringLiteral("1500"),
                          QStringLiteral("2025-03-11 10:00:00.000"));
        // An empty amount means she has no sale of her own, and no record is added for it.
        if (*c.ownSale) {
            const QString vid = QStringLiteral("own") + id;
            addSale(vid, member, QString::fromUtf8(c.ownSale), QString::fromUtf8(c.ownType), QString::fromUtf8(c.received));
            if (c.ownCancelled)
                changeSale(vid, [](AllVente &sale) { sale.annulation = QStringLiteral("1"); });
        }
        int r = 0;
        for (const char *amount : c.settlements)
            addReglement(QStringLiteral("reg") + id + QString::number(++r), member, QString::fromUtf8(amount));
    }
    // The raw records are read once, after the last case is stored, and serve to check the second
    // way of building the index.
    const QList<std::shared_ptr<AllVente>> ventes = Boxes::getVentes().value().values();
    const QList<std::shared_ptr<AllReglement>> reglements = Boxes::getReglements().value().values();
    // Counting starts again so that the ids match those given while storing: the first case is
    // conv1 here too.
    n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto convention = stored(QStringLiteral("conv") + QString::number(++n));
        ASSERT_TRUE(convention);
        // The convention's sales stay at 4 500 whatever she bought outside it or paid; only the
        // remainder moves. Both ways of building the index, from the stored boxes and from lists
        // of records, must agree on it.
        EXPECT_EQ(ConventionIndex::load().figuresOf(*convention).ventes, 4500);
        EXPECT_EQ(ConventionIndex::load().figuresOf(*convention).reste(), c.reste) << "from the indexes";
        EXPECT_EQ(ConventionIndex::fromRecords(ventes, reglements).figuresOf(*convention).reste(), c.reste)
            << "from the records";
    }
    // The detail's badge reads the same.
    auto *detail = show(new ConventionDetail(*stored(QStringLiteral("conv1"))), {800, 900});
    // In the first case the 3 000 paid went entirely to her own credit, so the detail still shows
    // the full 4 500 as owed.
    EXPECT_EQ(detail->calculateTotal(), 4500);
}

// Dates come in several written forms: year first or day first, with or without a time. They must
// be compared as dates, not as text, or "05-03-2025" would sort among the oldest.
TEST_F(ConventionsTest, orderOfConventionDates)
{
    QList<std::shared_ptr<AllConvention>> list;
    const char *dates[] = {"2024-01-01", "n'importe", "05-03-2025", "2025-01-10 08:00", "", "2023-12-31 23:59:00"};
    for (int i = 0; i < 6; ++i) {
        auto c = std::make_shared<AllConvention>();
        // The id is the place in the list of dates, so the expected order can be read as
        // positions.
        c->convid = QString::number(i);
        c->dateconvention = QString::fromUtf8(dates[i]);
        list << c;
    }
    QStringList order;
    for (const auto &c : ConventionText::sortedNewestFirst(list))
        order << *c->convid;
    // The 5 March 2025 comes first, then 10 January 2025, 1 January 2024 and 31 December 2023. The
    // unreadable text and the empty one come last and keep the order they had, 1 before 4.
    EXPECT_EQ(order, (QStringList{"2", "3", "0", "5", "1", "4"}));
}

TEST_F(ConventionsTest, membersResolveByExactUidOrToken)
{
    // The three users cover an id that contains a shorter one ("12" within "1234"), a user reached
    // through his token, and an id stored with blanks around it.
    addUser(QStringLiteral("1234"), QStringLiteral("Long"), QStringLiteral("1"));
    addUser(QStringLiteral("u9"), QStringLiteral("Jeton"), QStringLiteral("2"), QStringLiteral("tok-9"));
    addUser(QStringLiteral(" u5 "), QStringLiteral("Blancs"), QStringLiteral("3"));
    const auto users = Boxes::getUsers().value().values();
    // "12" must find nobody, since an id that is part of another is no match. In the long text,
    // blanks are ignored, while empty entries and "null" in either case are dropped. The names
    // come in the order of the ids in the text, Blancs before Long, although Long was added first.
    const struct {
        const char *membres;
        QStringList names;
    } cases[] = {
        {"12", {}},
        {"1234", {QStringLiteral("Long")}},
        {"tok-9", {QStringLiteral("Jeton")}},
        {"u5, 1234 ,null,,NULL", {QStringLiteral("Blancs"), QStringLiteral("Long")}},
        {"null", {}},
    };
    for (const auto &c : cases) {
        QStringList names;
        for (const auto &u : ConventionMembers::resolve(ConventionMembers::memberIds(QString::fromUtf8(c.membres)), users))
            names << *u->nom;
        EXPECT_EQ(names, c.names) << c.membres;
    }
}

// An amount is cut into whole monthly shares whose sum must stay equal to the amount, the last
// month taking whatever rounding leaves.
TEST_F(ConventionsTest, followUpSpreadsWithoutANegativeMonth)
{
    // 7 over 2 months rounds 3.5 up to 4 and leaves 3. Doing the same with 2 over 4 months would
    // give 1, 1, 1 and then -1, so the expected shares there are 0, 0, 0 and 2. For 10 000 over 3,
    // the last share is the larger one, 3 334.
    const struct {
        qint64 amount;
        int count;
        QList<qint64> shares;
    } cases[] = {
        {10000, 4, {2500, 2500, 2500, 2500}},
        {10000, 3, {3333, 3333, 3334}},
        {2, 4, {0, 0, 0, 2}},
        {5, 1, {5}},
        {7, 2, {4, 3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConventionSuivi::spread(c.amount, c.count), c.shares) << c.amount << "/" << c.count;
    // A key that is not a real month, such as "2024-13" or "mars", comes back unchanged instead of
    // being turned into a wrong name.
    const struct {
        const char *key;
        const char *name;
    } names[] = {{"2024-03", "Mars 2024"}, {"2024-13", "2024-13"}, {"mars", "mars"}, {"2025-08", "Août 2025"}};
    for (const auto &n : names)
        EXPECT_EQ(ConventionSuivi::monthName(QString::fromUtf8(n.key)), QString::fromUtf8(n.name));
}

// Checks how sales and payments fall into the rows and months of the follow-up: a sale with
// instalment dates is spread over its months, one without them stays in the month it was made.
TEST_F(ConventionsTest, followUpRowsByClient)
{
    // The day is passed in, so the months expected do not depend on when the test runs.
    const QDate today(2025, 6, 20);
    addUser(QStringLiteral("m1"), QStringLiteral("Awa"), QStringLiteral("1"));
    addUser(QStringLiteral("m2"), QStringLiteral("Awa"), QStringLiteral("2")); // same name, another client
    auto convention = addConvention(QStringLiteral("k"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1,m2,m3"));
    auto spread = addConventionSale(QStringLiteral("v1"), QStringLiteral("m1"), QStringLiteral("10000"), QStringLiteral("2025-01-02 10:00:00.000"));
    // The sale is from 2 January and its instalments run from 15 January to 3 April. Both end
    // months count whole, which makes four months of 10 000 / 4 = 2 500.
    changeSale(QStringLiteral("v1"), [](AllVente &v) {
        v.debut_echeance = QStringLiteral("2025-01-15 00:00:00.000");
        v.fin_echeance = QStringLiteral("2025-04-03 00:00:00.000");
    });
    addConventionSale(QStringLiteral("v2"), QStringLiteral("m2"), QStringLiteral("3000"), QStringLiteral("2025-05-02 10:00:00.000"));
    // Made in May 2024, one year before v2: grouping by month without the year would add its 999
    // to the 3 000 of May 2025.
    addConventionSale(QStringLiteral("v3"), QStringLiteral("m2"), QStringLiteral("999"), QStringLiteral("2024-05-02 10:00:00.000"));
    addReglement(QStringLiteral("r1"), QStringLiteral("m2"), QStringLiteral("1000"), QStringLiteral("0"), QStringLiteral("2025-05-20 09:00:00.000"));

    const ConventionIndex index = ConventionIndex::load();
    // The figures go in as arguments: the convention, its sales, the index, the users' names and
    // the day. m3 has neither a sale nor a user and must not produce a row.
    const SuiviData data = ConventionSuivi::prepare(*stored(QStringLiteral("k")), index.conventionSales(*stored(QStringLiteral("k"))),
                                                    index, ConventionSuivi::userNames(), today);
    // Six months ending with that of the given day, oldest first. The indexes used below count
    // from there: 0 is January, 3 is April and 4 is May.
    EXPECT_EQ(data.months, (QStringList{"2025-01", "2025-02", "2025-03", "2025-04", "2025-05", "2025-06"}));
    ASSERT_EQ(data.clients.size(), 2) << "two clients of one name stay two rows; m3 has nothing";
    EXPECT_EQ(data.clients[0].clientId, QStringLiteral("m1"));
    EXPECT_EQ(data.clients[0].months[0].credits, 2500);
    EXPECT_EQ(data.clients[0].months[3].credits, 2500);
    EXPECT_EQ(data.clients[1].clientId, QStringLiteral("m2"));
    EXPECT_EQ(data.clients[1].name, QStringLiteral("Awa"));
    EXPECT_EQ(data.clients[1].months[4].credits, 3000) << "a sale before the range counts nowhere";
    EXPECT_EQ(data.clients[1].totalCredits(), 3000);
    // The payment is placed by its own date, 20 May, in the same column as the sale but apart from
    // the credits.
    EXPECT_EQ(data.clients[1].months[4].versements, 1000);
}

TEST_F(ConventionsTest, formChecks)
{
    // An empty message means the value is accepted. A missing number and an incomplete one get
    // different messages; "77 123 45 6" is one digit short.
    const struct {
        const char *phone;
        const char *message;
    } phones[] = {{"", "Le téléphone est requis"}, {"77 123 45 6", "Numéro de téléphone invalide"}, {"77 123 45 67", ""}};
    for (const auto &p : phones)
        EXPECT_EQ(ConventionForm::checkPhone(QString::fromUtf8(p.phone)), QString::fromUtf8(p.message)) << p.phone;
    // The address is optional, so an empty one passes, and blanks around it are ignored. The
    // ending must be neither a single letter nor as long as "senegal", and accented letters are
    // refused.
    const struct {
        const char *email;
        bool ok;
    } emails[] = {{"", true},         {" awa.ndiaye@ipres.sn ", true}, {"a-b_c@x.co", true}, {"awa@ipres.s", false},
                  {"awa@ipres.senegal", false}, {"aïda@ipres.sn", false}, {"awa@ipres", false}, {"@ipres.sn", false}};
    for (const auto &e : emails)
        EXPECT_EQ(ConventionForm::checkEmail(QString::fromUtf8(e.email)).isEmpty(), e.ok) << e.email;
    // The form shows day first and the record keeps year first. A date that does not exist, such
    // as 31 February, gives no value instead of sliding into March.
    EXPECT_EQ(ConventionForm::storedDate(QStringLiteral("05-03-2025")), QStringLiteral("2025-03-05"));
    EXPECT_FALSE(ConventionForm::storedDate(QStringLiteral("31-02-2025")).has_value());
    // The mask has nine places: of the ten digits given the last is dropped, and the blanks are
    // put in by the mask.
    EXPECT_EQ(MaskedLineEdit::applyMask(QStringLiteral("00 000 00 00"), QStringLiteral("7712345678")), QStringLiteral("77 123 45 67"));

    auto *form = show(new CreateConvention, {800, 1000});
    // Blanks only: the name must be trimmed before the check, or this would pass as a filled
    // field.
    find<QLineEdit>(QStringLiteral("structureField"))->setText(QStringLiteral("   "));
    form->saveConvention();
    // The three required fields report their errors after one attempt, so the user need not save
    // again to discover the next one. Nothing may reach the box.
    EXPECT_EQ(find<QLabel>(QStringLiteral("structureFieldError"))->text(), QStringLiteral("Le nom de la structure est requis"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("telephoneFieldError"))->text(), QStringLiteral("Le téléphone est requis"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("adresseFieldError"))->text(), QStringLiteral("L'adresse est requise"));
    EXPECT_EQ(shownSnackText(form), QStringLiteral("Veuillez corriger les erreurs dans le formulaire"));
    EXPECT_EQ(Boxes::getConventions().value().length(), 0);
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("convention_form_errors"));
}

// Whatever the service answers, the convention is stored and the form closes with a true result.
// The answer only decides whether the change must also wait in the queue.
TEST_F(ConventionsTest, aConventionIsCreatedSentOrQueuedAndTheFormClosesOnce)
{
    // Only the first answer confirms the save. Plain text, a JSON refusal, an HTML page, an empty
    // body, a status of 500 and no answer at all must leave the change queued.
    const struct {
        const char *name;
        Json shape;
        bool sent;
    } cases[] = {
        {"ok", Json::object(), true},
        {"texte", Json{{"raw", "enregistré"}}, false},
        {"refus", Json{{"body", Json{{"success", false}}}}, false},
        {"html", Json{{"raw", "<html><body>Erreur</body></html>"}}, false},
        {"vide", Json{{"raw", ""}}, false},
        {"500", Json{{"status", 500}}, false},
        {"hang", Json{{"hang", true}}, false},
    };
    int queued = 0;
    for (const auto &c : cases) {
        ASSERT_TRUE(service->seed(Json{{"convention", c.shape}}));
        auto *form = show(new CreateConvention, {800, 1000});
        QVariant result;
        // Connected before the save, because the route emits its result once, when the form
        // closes. An invalid QVariant therefore means the form is still open.
        QObject::connect(window->navigator->currentRoute(), &PageRoute::popped, [&result](const QVariant &r) { result = r; });
        find<QLineEdit>(QStringLiteral("structureField"))->setText(QStringLiteral(" IPRES ") + QString::fromUtf8(c.name));
        // Typed key by key, as a user would do. Of the eleven digits, the nine that fit the mask
        // are kept.
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("telephoneField")), QStringLiteral("77123456789"));
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("telephoneField"))->text(), QStringLiteral("77 123 45 67"));
        find<QLineEdit>(QStringLiteral("dateField"))->setText(QStringLiteral("05032025"));
        find<QLineEdit>(QStringLiteral("adresseField"))->setText(QStringLiteral("Plateau"));
        find<QLineEdit>(QStringLiteral("emailReferentField"))->setText(QStringLiteral("ref@ipres.sn"));
        if (QString::fromUtf8(c.name) == QLatin1String("ok"))
            grabToPng(window->window.get(), QStringLiteral("convention_form"));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("saveButton")), Qt::LeftButton);
        EXPECT_TRUE(form->isSaving());
        // Called directly while the first save is still running. Were it not ignored, a second
        // record would be stored and the count after the loop would be too high.
        form->saveConvention(); // a second press while saving does nothing
        QTRY_VERIFY_WITH_TIMEOUT(result.isValid(), 8000);
        EXPECT_TRUE(result.toBool()) << c.name;
        EXPECT_EQ(shownSnackText(window->window.get()).contains(QStringLiteral("plus tard")), !c.sent) << c.name;
        TestWait::settleAnimations(window->window.get());

        // The newest record is the last in the box. Its name ends with that of the case and has
        // lost its leading blank, and optional fields left empty have no value rather than an
        // empty text.
        const auto record = Boxes::getConventions().value().values().last();
        EXPECT_EQ(record->structure, QStringLiteral("IPRES ") + QString::fromUtf8(c.name));
        EXPECT_EQ(record->dateconvention, QStringLiteral("2025-03-05"));
        EXPECT_FALSE(record->client.has_value());
        EXPECT_FALSE(record->notes.has_value());
        if (!c.sent)
            ++queued;
        // The queue is not emptied between cases, so its length grows by one for each save that
        // was not confirmed and stays the same after the confirmed one.
        EXPECT_EQ(Boxes::getUpdates().value().length(), queued) << c.name;
    }
    EXPECT_EQ(Boxes::getConventions().value().length(), qsizetype(std::size(cases))) << "one record per save, never two";
    const Json sent = requestsFor("convention");
    // Not an exact count: a change queued behind another waits for the push instead of going out
    // on its own, so the later cases need not send a request here. The first request belongs to
    // the "ok" case, when the queue was empty.
    ASSERT_GE(sent.size(), 1u);
    // The form fields carry the same values as the record: the date with the year first, the phone
    // with its blanks. Members that have no value locally are sent as an empty text.
    const Json &fields = sent[0]["fields"];
    EXPECT_EQ(fields["dateconvention"], "2025-03-05");
    EXPECT_EQ(fields["telephone"], "77 123 45 67");
    EXPECT_EQ(fields["membres"], "");
    EXPECT_EQ(fields["data"][0]["action"], "create");
    EXPECT_FALSE(fields.contains("type"));
    // The order of the fields is checked too, not just their presence: the token leads and the
    // data closes the request.
    const std::vector<std::string> order = sent[0]["fieldOrder"];
    EXPECT_EQ(order.front(), "token");
    EXPECT_EQ(order.back(), "data");
    ASSERT_EQ(Boxes::getIndates().value().length(), 1) << "only the JSON answer names the server's id";
    EXPECT_TRUE(Boxes::getIndates().value().values().first()->upid->startsWith(QStringLiteral("sc")));
    const auto update = Boxes::getUpdates().value().values().last();
    EXPECT_EQ(update->table, QStringLiteral("convention"));
    EXPECT_EQ(update->dataJson()[0]["dateconvention"], "2025-03-05");
}

// Creating a convention needs the shop id. Without it the save stops before the record is stored
// or queued and the form can be used again, unlike adding a member, where the change is kept and
// queued.
TEST_F(ConventionsTest, withoutASessionNothingIsStored)
{
    prefs().remove(QStringLiteral("shopid"));
    auto *form = show(new CreateConvention, {800, 1000});
    find<QLineEdit>(QStringLiteral("structureField"))->setText(QStringLiteral("IPRES"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("telephoneField")), QStringLiteral("771234567"));
    find<QLineEdit>(QStringLiteral("adresseField"))->setText(QStringLiteral("Plateau"));
    form->saveConvention();
    QTRY_COMPARE(shownSnackText(form), QStringLiteral("Token ou shopid manquant"));
    EXPECT_FALSE(form->isSaving());
    EXPECT_EQ(Boxes::getConventions().value().length(), 0);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
}

TEST_F(ConventionsTest, addingAMemberUpdatesTheConvention)
{
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addUser(QStringLiteral("m2"), QStringLiteral("Moussa Fall"), QStringLiteral("770000002"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("NULL"));
    auto *detail = show(new ConventionDetail(*stored(QStringLiteral("k1"))), {800, 900});
    // Merely opening the detail rewrites the stored record. If the text "NULL" stayed, it would
    // stand in front of the first member added, and the later check for exactly "m1" would fail.
    EXPECT_FALSE(stored(QStringLiteral("k1"))->membres.has_value()) << "a \"null\" members text is cleared";
    detail->tabs()->setCurrentIndex(1);
    QTRY_VERIFY(find<QLabel>(QStringLiteral("membersEmpty")) != nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("membersEmpty"))->text(), QStringLiteral("Aucun membre ajouté pour le moment"));

    // One spy serves the whole test: its first signal is for the confirmed member, its second for
    // the one queued. The duplicate refused in between is expected to emit nothing.
    QSignalSpy finished(detail, &ConventionDetail::memberUpdateFinished);
    detail->addMember(QStringLiteral("m1"));
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 8000);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(shownSnackText(detail), QStringLiteral("✓ Membre ajouté avec succès"));
    EXPECT_EQ(stored(QStringLiteral("k1"))->membres, QStringLiteral("m1"));
    const Json sent = requestsFor("convention");
    ASSERT_EQ(sent.size(), 1u);
    // The request carries the complete members text after the change, not just the id added.
    EXPECT_EQ(sent[0]["fields"]["membres"], "m1");
    EXPECT_EQ(sent[0]["fields"]["data"][0]["action"], "update");
    EXPECT_EQ(detail->members().size(), 1);

    // A member already in the list is refused at once, with no waiting: the message is there when
    // the call returns and the number of requests has not moved.
    detail->addMember(QStringLiteral("m1"));
    EXPECT_EQ(shownSnackText(detail), QStringLiteral("Ce client est déjà membre de la convention"));
    EXPECT_EQ(requestsFor("convention").size(), 1u);

    // Without the shop id the change is queued, not kept on this device only.
    prefs().remove(QStringLiteral("shopid"));
    detail->addMember(QStringLiteral("m2"));
    QTRY_VERIFY(finished.count() == 2);
    EXPECT_FALSE(finished.at(1).at(0).toBool());
    EXPECT_EQ(stored(QStringLiteral("k1"))->membres, QStringLiteral("m1,m2"));
    const auto updates = Boxes::getUpdates().value().values();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0]->table, QStringLiteral("convention"));
    EXPECT_EQ(updates[0]->action, QStringLiteral("update"));
    // The queued change holds both members, since it replaces the text as a whole when it is sent
    // later.
    EXPECT_EQ(updates[0]->dataJson()[0]["membres"], "m1,m2");
    EXPECT_TRUE(shownSnackText(detail).contains(QStringLiteral("plus tard")));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("convention_detail_members"));
}

// The edit button only says the editing is not offered yet: one sheet with
// its title, its line and "Fermer", and nothing else is touched.
TEST_F(ConventionsTest, theEditButtonOnlySaysTheEditingIsNotReady)
{
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1"));
    // A copy, not a pointer to the stored record, so that a change made to the record while the
    // sheet is open would show in the comparison at the end.
    const AllConvention before = *stored(QStringLiteral("k1"));
    auto *detail = show(new ConventionDetail(before), {800, 900});
    const int shownTab = detail->tabs()->currentIndex();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("editButton")), Qt::LeftButton);
    QWidget *sheet = nullptr;
    // The search is repeated at each try, as the sheet does not exist right after the click;
    // finding it is not enough, it must also be visible.
    QTRY_VERIFY((sheet = find(QStringLiteral("editSheet"))) != nullptr && sheet->isVisible());
    ASSERT_NE(qobject_cast<BottomSheet *>(ModalLayer::of(sheet)), nullptr);
    // The sheet slides in, so the image must wait for the animation to end, or the pixels read
    // below would belong to the page behind it.
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("convention_edit_sheet"));
    // White with rounded top corners: the dim page shows at the very corner.
    const auto *surface = ModalLayer::of(sheet)->findChild<QFrame *>(QStringLiteral("bottomSheet"));
    ASSERT_NE(surface, nullptr);
    const QImage shot = window->window->grab().toImage();
    // Translates a point of the sheet's surface into window coordinates before reading its colour
    // from the image. The middle of the top edge must be white and the corner must not.
    const auto at = [&](QPoint p) { return shot.pixelColor(surface->mapTo(window->window.get(), p)).name().toStdString(); };
    EXPECT_EQ(at(QPoint(surface->width() / 2, 2)), "#ffffff");
    EXPECT_NE(at(QPoint(1, 1)), "#ffffff") << "square corners";

    QStringList texts;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_EQ(texts.join(QStringLiteral(" | ")).toStdString(),
              "ℹ | Édition de convention | Fonctionnalité en cours de développement");
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("editSheetText"))->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    const QList<QAbstractButton *> buttons = sheet->findChildren<QAbstractButton *>();
    ASSERT_EQ(buttons.size(), 1) << "no control but the one that closes";
    EXPECT_EQ(buttons[0]->text().toStdString(), "Fermer");
    EXPECT_TRUE(sheet->findChildren<QLineEdit *>().isEmpty());

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // Waits until the sheet is really gone, not just hidden, before checking that the detail is
    // again the current page, on the same tab.
    QTRY_VERIFY(find(QStringLiteral("editSheet")) == nullptr);
    EXPECT_EQ(window->navigator->currentPage(), detail);
    EXPECT_EQ(detail->tabs()->currentIndex(), shownTab);
    const auto after = stored(QStringLiteral("k1"));
    EXPECT_EQ(after->structure, before.structure);
    EXPECT_EQ(after->membres, before.membres);
    EXPECT_TRUE(Boxes::getUpdates().value().values().isEmpty()) << "nothing is queued";
    EXPECT_TRUE(requestsFor("convention").empty()) << "nothing is sent";
}

// Follows a member's debt from the convention's figure to its full payment: 10 000 of sales with 3
// 000 already paid, then a settlement of exactly the 7 000 left. Reaching the full amount closes
// the sales and the earlier payment together.
TEST_F(ConventionsTest, aSettlementCompletesTheMembersCredit)
{
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1"));
    addConventionSale(QStringLiteral("v1"), QStringLiteral("m1"), QStringLiteral("6000"), QStringLiteral("2025-03-10 10:00:00.000"));
    addConventionSale(QStringLiteral("v2"), QStringLiteral("m1"), QStringLiteral("4000"), QStringLiteral("2025-04-10 10:00:00.000"));
    addReglement(QStringLiteral("r0"), QStringLiteral("m1"), QStringLiteral("3000"), QStringLiteral("0"), QStringLiteral("2025-04-12 10:00:00.000"));

    auto *detail = show(new ConventionDetail(*stored(QStringLiteral("k1"))), {1000, 900});
    // The detail gives what is still owed, 10 000 - 3 000 = 7 000, while the member's page further
    // down gives the sales alone, 10 000, under the same method name.
    EXPECT_EQ(detail->calculateTotal(), 7000);
    detail->tabs()->setCurrentIndex(3);
    QTRY_VERIFY(find(QStringLiteral("suiviDesktopTable")) != nullptr);
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("convention_detail_suivi"));
    detail->tabs()->setCurrentIndex(0);
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("convention_detail_info"));

    auto *member = new MemberDetail(*Boxes::getUsers().value().values().first(), *stored(QStringLiteral("k1")));
    // Pushed over the detail rather than shown in a new window. Its sales may arrive after the
    // push, hence the wait before the totals are read.
    window->navigator->push(member);
    QTRY_COMPARE_WITH_TIMEOUT(member->ventes().size(), 2, 10000);
    ASSERT_EQ(member->ventes().size(), 2);
    EXPECT_EQ(member->calculateTotal(), 10000);

    // Refused amounts store nothing.
    const struct {
        const char *typed;
        const char *message;
    } refused[] = {{"", "Veuillez saisir un montant"}, {"0", "Le montant doit être supérieur à 0"},
                   {"-5", "Le montant doit être supérieur à 0"}, {"12a", "Montant invalide"},
                   {"999999999999", "Montant invalide"}};
    // Each text has its own reason: nothing typed, zero or less, not a number. 999999999999
    // consists of digits only and is still refused as invalid, because of its size.
    for (const auto &r : refused)
        EXPECT_EQ(MemberDetail::checkAmount(QString::fromUtf8(r.typed)), QString::fromUtf8(r.message)) << r.typed;
    member->showReglementDialog();
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = find<QLineEdit>(QStringLiteral("montantField"))) != nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("detteBox"))->text(),
              QStringLiteral("Dette: 10.000 XOF · Versés (en attente): 3.000 XOF\nReste à payer: 7.000 XOF"));
    field->setText(QStringLiteral("0"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("saveReglement")), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>(QStringLiteral("montantError"))->text(), QStringLiteral("Le montant doit être supérieur à 0"));
    // Only r0, stored at the start, is there: the refused 0 left no record, and the sheet stays
    // open with its message so that the same field can be filled again.
    EXPECT_EQ(Boxes::getReglements().value().length(), 1);
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("member_reglement_sheet"));

    // Watched from here on, after the refused attempt, so a count of one belongs to the 7 000.
    QSignalSpy finished(member, &MemberDetail::reglementFinished);
    field->setText(QStringLiteral("7000"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("saveReglement")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 8000);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(shownSnackText(member), QStringLiteral("✓ Règlement enregistré avec succès"));

    // 3 000 + 7 000 covers the 10 000, so both sales pass from credit to type "1", and the earlier
    // settlement is closed along with the new one.
    for (const auto &v : Boxes::getVentes().value().values())
        EXPECT_EQ(v->type, QStringLiteral("1")) << v->vid->toStdString();
    for (const auto &r : Boxes::getReglements().value().values())
        EXPECT_EQ(r->regled, QStringLiteral("1")) << r->rid->toStdString();
    const Json sent = requestsFor("reglement");
    ASSERT_EQ(sent.size(), 1u);
    const Json &fields = sent[0]["fields"];
    EXPECT_EQ(fields["montant"], "7000");
    EXPECT_EQ(fields["client"], "m1");
    // The total and the remainder sent are those before this payment: 10 000 bought and 7 000
    // left, which the amount then covers.
    EXPECT_EQ(fields["total"], "10000");
    EXPECT_EQ(fields["reste"], "7000");
    const Json &row = fields["data"][0]["data"][0];
    // The new settlement goes out already closed, so it needs no update of its own; its payment
    // list has two entries, as many as the sales it closes.
    EXPECT_EQ(row["regled"], "1");
    EXPECT_EQ(row["paie"].size(), 2u);
    EXPECT_EQ(fields["data"][0]["table"], "reglement");
    // What the settlement closed (the earlier 3 000 and both sales) follows
    // with the push, so that the service and the other devices close it too.
    QTRY_COMPARE_WITH_TIMEOUT(Boxes::getUpdates().value().length(), 0, 8000);
    // Read once the queue is empty, since the rows arrive with the push. The sales come first,
    // then the earlier settlement.
    EXPECT_EQ(receivedRows("update").join(QStringLiteral(" | ")).toStdString(),
              R"(vente {"vid":"v1","type":"1"} | vente {"vid":"v2","type":"1"} | reglement {"rid":"r0","regled":"1"})");
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("member_detail"));
}

// An unconfirmed settlement must stay on the device and wait in the queue exactly once, whether
// the service failed, refused, did not answer or could not be reached.
TEST_F(ConventionsTest, aSettlementTheServerDidNotConfirmIsQueuedOnce)
{
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1"));
    addConventionSale(QStringLiteral("v1"), QStringLiteral("m1"), QStringLiteral("6000"), QStringLiteral("2025-03-10 10:00:00.000"));
    auto *member = show(new MemberDetail(*Boxes::getUsers().value().values().first(), *stored(QStringLiteral("k1"))), {800, 900});
    // A refusal counts even when it comes with an id, as in the answer with "srv-1". In the last
    // case the service would accept, but the device is offline and never asks it.
    const struct {
        Json mode;
        bool online;
    } cases[] = {{"error", true},
                 {"html", true},
                 {"empty", true},
                 {"hang", true},
                 {Json{{"body", Json{{"success", false}, {"upid", "srv-1"}}}}, true},
                 {Json{{"body", Json{{"error", "membre inconnu"}}}}, true},
                 {"upid", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode.dump());
        // Each settlement alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        // The service keeps the requests of the earlier cases, so the count is compared with what
        // it was before this one.
        const std::size_t asked = requestsFor("reglement").size();
        ASSERT_TRUE(service->seed(Json{{"reglement", c.mode}}));
        if (c.online)
            online();
        else
            offline();
        member->showReglementDialog();
        QLineEdit *field = nullptr;
        // The sheet of the previous case may still hold a field of the same name, so the one found
        // must also be visible.
        QTRY_VERIFY((field = find<QLineEdit>(QStringLiteral("montantField"))) != nullptr && field->isVisible());
        // Seven payments of 500 make 3 500, less than the 6 000 sold. No case closes the sale,
        // which would bring further changes along with the settlement.
        field->setText(QStringLiteral("500"));
        QSignalSpy finished(member, &MemberDetail::reglementFinished);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("saveReglement")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 8000);
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        EXPECT_FALSE(member->isSaving());
        EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
        EXPECT_EQ(requestsFor("reglement").size(), asked + (c.online ? 1u : 0u));
        EXPECT_TRUE(shownSnackText(member).contains(QStringLiteral("plus tard")));
        // Lets the sheet finish closing before the next case opens another one.
        TestWait::settleAnimations(window->window.get());
    }
    // One record for each case: a failed send neither removes the settlement nor stores it again.
    EXPECT_EQ(Boxes::getReglements().value().length(), qsizetype(std::size(cases)));
    const auto update = Boxes::getUpdates().value().values().last();
    EXPECT_EQ(update->table, QStringLiteral("reglement"));
    EXPECT_EQ(update->dataJson()[0]["client"], "m1") << "the queue carries the row itself";
}

// A member added is confirmed only by an answer that does not say it
// failed; anything else leaves the update queued.
TEST_F(ConventionsTest, aMemberAddedThatTheServerDidNotConfirmIsQueued)
{
    // A different member for each answer, because adding the same one again would be refused as a
    // duplicate before any request is made.
    const char *members[] = {"m1", "m2", "m3", "m4"};
    for (const char *m : members)
        addUser(QString::fromLatin1(m), QStringLiteral("Membre ") + QString::fromLatin1(m), QStringLiteral("770000001"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"));
    auto *detail = show(new ConventionDetail(*stored(QStringLiteral("k1"))), {800, 900});
    const Json shapes[] = {
        Json{{"raw", "<html><body>Erreur</body></html>"}},
        Json{{"raw", ""}},
        Json{{"body", Json{{"success", false}}}},
        Json{{"body", Json{{"error", "convention inconnue"}}}},
    };
    QSignalSpy finished(detail, &ConventionDetail::memberUpdateFinished);
    int n = 0;
    for (const Json &shape : shapes) {
        SCOPED_TRACE(shape.dump());
        // Each member's update alone in the queue: one queued behind another
        // would wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed(Json{{"convention", shape}}));
        detail->addMember(QString::fromLatin1(members[n]));
        ++n;
        // The spy is shared by the cases, so the wait is for the n-th signal and not for the
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == n, 8000);
        EXPECT_FALSE(finished.last().at(0).toBool());
        // One request for each member added so far: the send was attempted once and not repeated
        // after the refusal.
        EXPECT_EQ(requestsFor("convention").size(), std::size_t(n));
        EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
        EXPECT_EQ(shownSnackText(detail), QStringLiteral("Membre ajouté. La mise à jour sera envoyée au serveur plus tard."));
    }
}

// When not even the queue can take a change, no convention screen says it
// will be sent later: each says it could not be kept.
TEST_F(ConventionsTest, whatCannotBeQueuedIsNeverSaidToBeSentLater)
{
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1"));
    addConventionSale(QStringLiteral("v1"), QStringLiteral("m1"), QStringLiteral("6000"), QStringLiteral("2025-03-10 10:00:00.000"));
    // Both kinds of request are made to fail, so each change would have to fall back on the queue,
    // and closing its box takes that way out too.
    ASSERT_TRUE(service->seed(Json{{"convention", Json{{"status", 500}}}, {"reglement", "error"}}));
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("updates")).ok());

    // The form.
    auto *form = show(new CreateConvention, {800, 1000});
    QVariant result;
    QObject::connect(window->navigator->currentRoute(), &PageRoute::popped, [&result](const QVariant &r) { result = r; });
    find<QLineEdit>(QStringLiteral("structureField"))->setText(QStringLiteral("IPRES Thiès"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("telephoneField")), QStringLiteral("771234567"));
    find<QLineEdit>(QStringLiteral("dateField"))->setText(QStringLiteral("05032025"));
    find<QLineEdit>(QStringLiteral("adresseField"))->setText(QStringLiteral("Thiès"));
    form->saveConvention();
    // The form still closes with a result. The message is therefore looked for in the window, as
    // the form itself is leaving.
    QTRY_VERIFY_WITH_TIMEOUT(result.isValid(), 8000);
    EXPECT_EQ(shownSnackText(window->window.get()), OfflineWrite::lostMessage());

    // A member added.
    auto *detail = show(new ConventionDetail(*stored(QStringLiteral("k1"))), {800, 900});
    QSignalSpy added(detail, &ConventionDetail::memberUpdateFinished);
    // Added after m1, so that the first user in the box, opened as the member further down, is
    // still m1.
    addUser(QStringLiteral("m2"), QStringLiteral("Moussa Fall"), QStringLiteral("770000002"));
    detail->addMember(QStringLiteral("m2"));
    QTRY_VERIFY_WITH_TIMEOUT(added.count() == 1, 8000);
    EXPECT_EQ(shownSnackText(detail), OfflineWrite::lostMessage());

    // A member's settlement.
    auto *member = show(new MemberDetail(*Boxes::getUsers().value().values().first(), *stored(QStringLiteral("k1"))), {800, 900});
    member->showReglementDialog();
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = find<QLineEdit>(QStringLiteral("montantField"))) != nullptr && field->isVisible());
    field->setText(QStringLiteral("500"));
    // A settlement is kept with its change or not at all: it is taken back,
    // and the user may record it again.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("saveReglement")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shownSnackText(member).startsWith(QStringLiteral("Erreur lors de l'enregistrement: ")),
                             8000);
    EXPECT_TRUE(
        shownSnackText(member).contains(QStringLiteral("le règlement n'a pas été enregistré, vous pouvez réessayer")))
        << shownSnackText(member).toStdString();
    // The settlement is gone from the box and no request was made for it. Recording it again
    // therefore cannot count the same payment twice.
    EXPECT_TRUE(Boxes::getReglements().value().isEmpty());
    EXPECT_TRUE(requestsFor("reglement").empty());
}

} // namespace

namespace {

// Walks the whole path from the member's page: choose the products, confirm as a credit, then
// check the sale, its item, the stock, the queued change and the figures of the convention.
TEST_F(ConventionsTest, aCreditSaleForTheMemberCarriesTheChosenProductsAndCountsForHimAndTheConvention)
{
    // Without a connection the sale's change stays in the queue, where its content can be read at
    // the end.
    offline();
    // The delay before the sale page leaves is shared by the process. It is shortened here and set
    // to 2 000 at the end of the test for those that follow.
    AddVente::setExitDelayForTesting(50);
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1"));
    addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QString());
    const auto riz = Boxes::getProducts().value().values().first();
    auto *member = show(new MemberDetail(*Boxes::getUsers().value().values().first(), *stored(QStringLiteral("k1"))), {800, 900});
    member->navigateToCreditSale();

    // The products are chosen first.
    ProductSelectionPage *picker = nullptr;
    QTRY_VERIFY((picker = qobject_cast<ProductSelectionPage *>(window->navigator->currentPage())) != nullptr);
    // The picker knows a product by its key in the box, written as text, and not by its id
    // "p-riz".
    picker->toggleProductSelection(QString::number(riz->key()->integer()));
    picker->addSelectedProductsToCart();
    AddVente *finalisation = nullptr;
    QTRY_VERIFY((finalisation = qobject_cast<AddVente *>(window->navigator->currentPage())) != nullptr);
    auto *name = finalisation->findChild<QLabel *>(QStringLiteral("customerName"));
    ASSERT_NE(name, nullptr);
    // The customer is already filled in: the member travels from his page through the picker to
    // the sale.
    EXPECT_TRUE(name->text().contains(QStringLiteral("Awa Ndiaye"))) << name->text().toStdString();
    EXPECT_EQ(finalisation->findChild<QLabel *>(QStringLiteral("productsTitle"))->text(), QStringLiteral("Produits (1)"));
    // The price comes from what the fixture's addProduct stores, as no price is given in this
    // test.
    EXPECT_EQ(finalisation->findChild<QLabel *>(QStringLiteral("totalsTotal"))->text(), QStringLiteral("100 XOF"));
    grabToPng(window->window.get(), QStringLiteral("member_credit_sale"));
    QTest::mouseClick(finalisation->findChild<QPushButton *>(QStringLiteral("creditButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(all(Boxes::getVentes()).size() == 1, 5000);

    const auto vente = all(Boxes::getVentes()).first();
    EXPECT_TRUE(vente->convention);
    EXPECT_EQ(vente->client.value_or(QString()), QStringLiteral("m1"));
    EXPECT_EQ(vente->type.value_or(QString()), QStringLiteral("2"));
    EXPECT_EQ(vente->montant.value_or(QString()), QStringLiteral("100"));
    const auto items = all(Boxes::getItems());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->vid, vente->vid);
    EXPECT_EQ(StockService::instance().getCurrentStock(QStringLiteral("p-riz")), 9.0) << "the product leaves the stock";
    QList<std::shared_ptr<AllUpdate>> queued;
    // The queue may also hold changes to other tables, such as the one touched by the stock, so
    // only those of the sales are counted.
    for (const auto &u : all(Boxes::getUpdates()))
        if (u->table == QStringLiteral("vente"))
            queued << u;
    ASSERT_EQ(queued.size(), 1);
    const Json row = queued[0]->dataJson()[0];
    EXPECT_EQ(row["convention"], "1") << "other devices read the flag back";
    EXPECT_EQ(row["items"].size(), 1u);

    // It counts for the member and for the convention.
    EXPECT_EQ(ConventionIndex::load().figuresOf(*stored(QStringLiteral("k1"))).ventes, 100);
    // Built without being shown, and read at once: the page must have the member's sales as soon
    // as it is constructed.
    MemberDetail again(*Boxes::getUsers().value().values().first(), *stored(QStringLiteral("k1")));
    EXPECT_EQ(again.ventes().size(), 1);
    EXPECT_EQ(again.calculateTotal(), 100);
    AddVente::setExitDelayForTesting(2000);
}

// Leaving the product choice with no result must bring the user back to the member's page without
// opening the sale page or storing a sale.
TEST_F(ConventionsTest, aCreditSaleLeftWithoutProductsRecordsNothing)
{
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1"));
    auto *member = show(new MemberDetail(*Boxes::getUsers().value().values().first(), *stored(QStringLiteral("k1"))), {800, 900});
    member->navigateToCreditSale();
    QTRY_VERIFY(qobject_cast<ProductSelectionPage *>(window->navigator->currentPage()) != nullptr);
    window->navigator->pop(QVariant());
    TestWait::settleAnimations(window->window.get());
    EXPECT_EQ(window->navigator->currentPage(), member);
    EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
}

// The list, each tab of a convention and a member's page read in both
// modes.
TEST_F(ConventionsTest, screensReadInBothModes)
{
    addUser(QStringLiteral("m1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addConvention(QStringLiteral("k1"), QStringLiteral("IPRES"), QStringLiteral("2025-03-05"), QStringLiteral("m1"));
    addConvention(QStringLiteral("k2"), QStringLiteral("Port"), QStringLiteral("2025-04-01"));
    addConventionSale(QStringLiteral("v1"), QStringLiteral("m1"), QStringLiteral("6000"), QStringLiteral("2025-03-10 10:00:00.000"));
    addConventionSale(QStringLiteral("v2"), QStringLiteral("m1"), QStringLiteral("4000"), QStringLiteral("2025-04-10 10:00:00.000"));
    addReglement(QStringLiteral("r0"), QStringLiteral("m1"), QStringLiteral("3000"), QStringLiteral("0"), QStringLiteral("2025-04-12 10:00:00.000"));
    // Waits for the animations before each picture, so that both modes are compared on a page at
    // rest.
    const auto shown = [this] {
        TestWait::settleAnimations(window->window.get());
        return LookShot{window->window.get(), window->window.get()};
    };
    // Drops the whole window after a check, so that the next page is built anew instead of being
    // recoloured.
    const auto close = [this] { window.reset(); };

    checkBothModes(QStringLiteral("conventions_list_look"), [&] {
        show(new ConventionsPage, {800, 900});
        return shown();
    }, close);
    // In the order of the detail's tabs, as the place in this list is also the tab index selected
    // below.
    const char *tabs[] = {"info", "members", "sales", "suivi"};
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tabs[tab]);
        checkBothModes(QStringLiteral("convention_detail_%1_look").arg(QLatin1String(tabs[tab])), [&] {
            auto *detail = show(new ConventionDetail(*stored(QStringLiteral("k1"))), {1000, 900});
            detail->tabs()->setCurrentIndex(tab);
            return shown();
        }, close);
    }
    checkBothModes(QStringLiteral("member_detail_look"), [&] {
        auto *member = show(new MemberDetail(*Boxes::getUsers().value().values().first(), *stored(QStringLiteral("k1"))),
                            {800, 900});
        // This lambda returns a value, so the ASSERT macros, which return nothing, cannot be used
        // in it; a plain wait wrapped in EXPECT_TRUE takes their place. Both sales must be loaded
        // before the picture is taken.
        EXPECT_TRUE(TestWait::until([member] { return member->ventes().size() == 2; }, 10000));
        return shown();
    }, close);
    // The look set for the checks must not carry over into the tests that follow.
    clearLook();
}

} // namespace
