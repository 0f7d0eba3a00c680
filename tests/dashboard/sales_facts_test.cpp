#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_stats_index.h"
#include "dashboard/dashboard_figures.h"
#include "dashboard/dashboard_provider.h"
#include "dashboard/dashboard_sales.h"
#include "dashboard/sales_facts.h"
#include "models/boxes_fixture.h"
#include "models/kept_box_file.h"
#include "platform/preferences.h"
#include "support/test_store.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <atomic>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The dashboard's figures read from the sales' kept facts (kept beside the
// sales box and taken at a start) against the figures of every sale, over
// the roads a sale is written, changed or taken away by, and over a kept
// file that is missing, damaged, behind the box file or another file's; and
// the same for what the facts keep of the users (the dashboard's look-ups)
// and the settlements (the customers' credit totals).
namespace {

const QDateTime kFactsNow(QDate(2025, 3, 15), QTime(12, 0)); // a Saturday

std::shared_ptr<AllVente> factsSale(const QString &vid, const QString &date, const QString &type, const QString &montant,
                                    const QString &mode = QStringLiteral("cash"), const QString &auteur = QStringLiteral("tok"))
{
    auto v = dashboardSale(vid, date, type, montant, mode, auteur);
    v->caisseId = QStringLiteral("C1");
    return v;
}

std::shared_ptr<AllRetourItem> factsReturn(const QString &vid, const QString &prix, const QString &quant)
{
    auto line = std::make_shared<AllRetourItem>();
    line->vid = vid;
    line->prix = prix;
    line->quant = quant;
    line->id = line->retourId = line->pid = line->nom = line->typeString = line->stockRestore = QString();
    return line;
}

class SalesFactsTest : public BoxesFixture
{
protected:
    void SetUp() override
    {
        BoxesFixture::SetUp();
        setNow(kFactsNow);
        const QList<std::shared_ptr<AllVente>> seed = {
            factsSale(QStringLiteral("v1"), QStringLiteral("2025-03-15 09:00"), QStringLiteral("1"), QStringLiteral("1000")),
            factsSale(QStringLiteral("v2"), QStringLiteral("2025-03-14 10:00"), QStringLiteral("1"), QStringLiteral("5000"),
                      QStringLiteral("Wave")),
            factsSale(QStringLiteral("v3"), QStringLiteral("2025-03-10 10:00"), QStringLiteral("2"), QStringLiteral("4000")),
            factsSale(QStringLiteral("v4"), QStringLiteral("2025-03-02 10:00"), QStringLiteral("3"), QStringLiteral("900")),
            factsSale(QStringLiteral("v5"), QStringLiteral("2025-01-05 10:00"), QStringLiteral("1"), QStringLiteral("300"),
                      QStringLiteral("carte")),
            factsSale(QStringLiteral("v6"), QStringLiteral("2024-11-05 10:00"), QStringLiteral("1"), QStringLiteral("800")),
            factsSale(QStringLiteral("v7"), QStringLiteral("2025-03-15 11:30"), QStringLiteral("1"), QStringLiteral("2500"),
                      QStringLiteral("cash"), QStringLiteral("u2")),
        };
        for (const auto &v : seed)
            keys << ventes().add(v).value();
        // The customers of the credit sales, one listed twice.
        addUser(QStringLiteral("c1"), QStringLiteral("Client 1"));
        addUser(QStringLiteral("c2"), QStringLiteral("Client 2"));
        addUser(QStringLiteral("c2"), QStringLiteral("Client 2 bis"));
    }
    static DashboardIdentity manager() { return dashboardManager(); }
    static DashboardIdentity seller() { return dashboardSeller(); }
    static TypedBox<AllVente> ventes() { return Boxes::getVentes().value(); }
    static TypedBox<AllUser> users() { return Boxes::getUsers().value(); }
    static TypedBox<AllReglement> reglements() { return Boxes::getReglements().value(); }
    static std::shared_ptr<AllReglement> settlement(const QString &rid, const QString &client, const QString &montant,
                                                    const QString &regled = QStringLiteral("0"))
    {
        auto r = std::make_shared<AllReglement>();
        r->rid = rid;
        r->date = QStringLiteral("2025-03-15 12:05");
        r->auteur = QStringLiteral("tok");
        r->client = client;
        r->montant = montant;
        r->regled = regled;
        return r;
    }
    // The dashboard's look-ups of users by each id equal a pass over the
    // users box: the same keys in box order, the same ids of each.
    static void expectEveryLookUp(const std::string &step)
    {
        using By = DashboardUsers::By;
        const auto all = users().toMap();
        QSet<QString> ids = {QString(), QStringLiteral("nobody")};
        for (const auto &[key, u] : all) {
            for (const auto *id : {&u->uid, &u->telephone, &u->auteur, &u->token})
                ids.insert(id->value_or(QStringLiteral("absent")));
        }
        const DashboardUsers &index = DashboardUsers::instance();
        const std::pair<By, std::optional<QString> AllUser::*> fields[] = {{By::Uid, &AllUser::uid},
                                                                           {By::Phone, &AllUser::telephone},
                                                                           {By::Auteur, &AllUser::auteur},
                                                                           {By::Token, &AllUser::token}};
        for (const auto &[by, member] : fields) {
            for (const QString &id : std::as_const(ids)) {
                std::vector<StoreKey> whole;
                for (const auto &[key, u] : all) {
                    if ((*u).*member == id)
                        whole.push_back(key);
                }
                EXPECT_EQ(index.keysBy(by, id), whole) << step << " by " << char(by) << " " << qPrintable(id);
            }
        }
        for (const auto &[key, u] : all) {
            const auto entry = index.entry(key);
            ASSERT_TRUE(entry.has_value()) << step;
            EXPECT_TRUE(entry->uid == u->uid && entry->telephone == u->telephone && entry->auteur == u->auteur
                        && entry->token == u->token)
                << step << " " << qPrintable(u->uid.value_or("-"));
        }
        EXPECT_FALSE(index.entry(StoreKey(QStringLiteral("no such user"))).has_value()) << step;
    }
    static void expectAll(const std::string &step)
    {
        expectEveryFigure(step);
        expectCreditTotals(step);
        expectEveryLookUp(step);
    }
    static std::array<DashboardRules::PeriodFigures, 5> everySale(const DashboardIdentity &who)
    {
        const auto snapshot = DashboardSnapshot::read();
        return DashboardRules::computePeriodFigures(who, snapshot, DashboardRules::retourAmounts(snapshot), kFactsNow);
    }
    // The figures once the facts are made (by the worker when they were not kept).
    static std::array<DashboardRules::PeriodFigures, 5> fromFacts(SalesLedger &ledger, const DashboardIdentity &who)
    {
        const auto snapshot = DashboardSnapshot::read(&ledger);
        auto figures = ledger.figures(who, snapshot, DashboardRules::retourAmounts(snapshot), kFactsNow);
        if (ledger.waiting()) {
            SalesFacts::instance().waitForBuild();
            figures = ledger.figures(who, snapshot, DashboardRules::retourAmounts(snapshot), kFactsNow);
        }
        EXPECT_FALSE(ledger.waiting());
        return figures;
    }
    // The figures of both users equal those of every sale.
    static void expectEveryFigure(const std::string &step)
    {
        for (const DashboardIdentity &who : {manager(), seller()}) {
            SalesLedger ledger;
            const auto kept = fromFacts(ledger, who);
            const auto whole = everySale(who);
            EXPECT_EQ(ledger.fullReads(), 0) << step;
            for (int p = 0; p < 5; ++p) {
                SCOPED_TRACE(step + " / " + who.role->toStdString() + " / period " + std::to_string(p));
                EXPECT_EQ(kept[p].encaisseCount, whole[p].encaisseCount);
                EXPECT_EQ(kept[p].encaisseTotal, whole[p].encaisseTotal);
                EXPECT_EQ(kept[p].byMode, whole[p].byMode);
                EXPECT_EQ(kept[p].depenseCount, whole[p].depenseCount);
                EXPECT_EQ(kept[p].depenseTotal, whole[p].depenseTotal);
                EXPECT_EQ(kept[p].credit, whole[p].credit);
            }
        }
    }
    // And the customers' credit totals, for every seller and one.
    static void expectCreditTotals(const std::string &step)
    {
        for (const std::optional<QString> &seller : {std::optional<QString>(), std::optional<QString>(QStringLiteral("u2"))}) {
            const auto whole = CreditBalance::computePortefeuilleStats(seller);
            ASSERT_TRUE(whole.ok());
            const auto kept = CreditStatsIndex::instance().stats(seller);
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->outstanding, whole.value().outstanding) << step << " " << qPrintable(seller.value_or("-"));
            EXPECT_EQ(kept->pending, whole.value().pending) << step << " " << qPrintable(seller.value_or("-"));
        }
    }
    // As at a start: the kept file written, the boxes it describes opened again.
    static void restart(bool writeFirst = true)
    {
        if (writeFirst)
            SalesFacts::instance().writeNow();
        RecordStore &store = RecordStore::instance();
        for (const char *name : {"allsventes", "ussers", "reglments"})
            ASSERT_TRUE(store.closeBox(QString::fromLatin1(name)).ok()) << name;
        ASSERT_TRUE(store.openBox<AllVente>(QStringLiteral("allsventes")).ok());
        ASSERT_TRUE(store.openBox<AllUser>(QStringLiteral("ussers")).ok());
        ASSERT_TRUE(store.openBox<AllReglement>(QStringLiteral("reglments")).ok());
    }
    static QString keptPath() { return KeptBoxFile::pathOf(*ventes().box(), SalesFacts::suffix()); }
    QList<quint32> keys;
};

struct FactsRoad {
    const char *name;
    std::function<void(const QList<quint32> &)> change;
};

TEST_F(SalesFactsTest, theFiguresReadFromTheKeptFactsEqualThoseOfEverySaleOverEveryRoad)
{
    const QString today = QStringLiteral("2025-03-15 12:00");
    auto box = ventes();
    const QList<FactsRoad> roads =
        {
            {"a counter sale",
             [&](const auto &) { ASSERT_TRUE(box.add(factsSale("n1", today, "1", "1200", "orange money")).ok()); }},
            {"a credit sale",
             [&](const auto &) {
        auto v = factsSale("n2", today, "2", "3000", "Ardoise", "u2");
        v->client = QStringLiteral("c2");
        ASSERT_TRUE(box.add(v).ok());
             }},
            {"a settlement of a credit, then its customer's credit cancelled",
             [&](const auto &) {
        auto settled = std::make_shared<AllReglement>();
        settled->rid = QStringLiteral("r1");
        settled->date = QStringLiteral("2025-03-15 12:05");
        settled->auteur = QStringLiteral("tok");
        settled->client = QStringLiteral("c2");
        settled->montant = QStringLiteral("1000");
        settled->regled = QStringLiteral("0");
        ASSERT_TRUE(Boxes::getReglements().value().add(settled).ok());
        expectCreditTotals("settled");
        for (const auto &[key, v] : box.toMap()) {
            if (v->vid == QStringLiteral("v3")) {
                auto copy = std::make_shared<AllVente>(*v);
                copy->annulation = QStringLiteral("1");
                ASSERT_TRUE(box.put(key, copy).ok());
            }
        }
             }},
                           {"a split payment",
                            [&](const auto &) {
        auto v = factsSale("n3", today, "1", "5000");
        v->modes_paiement = QStringLiteral(R"([{"mode":"Wave","montant":"3000"},{"mode":"cash","montant":"2000"}])");
        ASSERT_TRUE(box.add(v).ok());
                            }},
        {"a sale cancelled",
         [&](const auto &k) {
        auto copy = std::make_shared<AllVente>(*box.get(StoreKey(k[0])));
        copy->motif = QStringLiteral("Vente annulée");
        ASSERT_TRUE(box.put(StoreKey(k[0]), copy).ok());
         }},
        {"a sale edited to another day and amount",
         [&](const auto &k) {
        auto copy = std::make_shared<AllVente>(*box.get(StoreKey(k[2])));
        copy->date = QStringLiteral("2025-03-15 08:00");
        copy->montant = QStringLiteral("6500");
        ASSERT_TRUE(box.put(StoreKey(k[2]), copy).ok());
         }},
        {"a sale returned in part",
         [&](const auto &) { ASSERT_TRUE(Boxes::getRetourItems().value().add(factsReturn("v7", "500", "1")).ok()); }},
        {"the first sale of a mode taken away", [&](const auto &k) { ASSERT_TRUE(box.remove(StoreKey(k[1])).ok()); }},
        {"a page of a pull: sales replaced and added in one write",
         [&](const auto &k) {
        auto changed = std::make_shared<AllVente>(*box.get(StoreKey(k[4])));
        changed->montant = QStringLiteral("450");
        changed->date = QStringLiteral("2025-03-13 10:00");
        ASSERT_TRUE(box.putAll({{StoreKey(k[4]), changed},
                                {StoreKey(quint32(5000)), factsSale("p1", today, "1", "700", "Wave")},
                                {StoreKey(QStringLiteral("srv-1")), factsSale("p2", today, "3", "250")}})
                        .ok());
         }},
        {"a customer added, one listed twice given another uid, one removed",
         [&](const auto &) {
        auto added = std::make_shared<AllUser>(*users().toMap().begin()->second);
        added->uid = QStringLiteral("c3");
        added->telephone = QString();
        added->token = QStringLiteral("tk-c3");
        ASSERT_TRUE(users().add(added).ok());
        auto credit = factsSale("n4", today, "2", "2500", "Ardoise", "tok");
        credit->client = QStringLiteral("c3");
        ASSERT_TRUE(box.add(credit).ok());
        for (const auto &[key, u] : users().toMap()) {
            if (u->nom == QStringLiteral("Client 2 bis")) {
                auto copy = std::make_shared<AllUser>(*u);
                copy->uid = QStringLiteral("c1");
                copy->auteur = QStringLiteral("u2");
                copy->token = std::nullopt;
                ASSERT_TRUE(users().put(key, copy).ok());
            }
        }
        expectAll("users changed");
        const auto first = users().toMap().begin()->first;
        ASSERT_TRUE(users().remove(first).ok());
         }},
        {"settlements opened, closed and removed",
         [&](const auto &) {
        ASSERT_TRUE(reglements().add(settlement("r2", "c2", "700.5")).ok());
        ASSERT_TRUE(reglements().add(settlement("r3", "c3", "400")).ok());
        ASSERT_TRUE(reglements().add(settlement("r4", "c1", "9000", "1")).ok());
        expectAll("settlements added");
        for (const auto &[key, r] : reglements().toMap()) {
            if (r->rid == QStringLiteral("r1")) {
                auto copy = std::make_shared<AllReglement>(*r);
                copy->regled = QStringLiteral("1");
                ASSERT_TRUE(reglements().put(key, copy).ok());
            } else if (r->rid == QStringLiteral("r3")) {
                ASSERT_TRUE(reglements().remove(key).ok());
            }
        }
         }},
        {"a full resynchronisation: the box emptied and written again",
         [&](const auto &) {
        const auto all = box.toMap();
        ASSERT_TRUE(box.clear().ok());
        QList<std::pair<StoreKey, std::shared_ptr<AllVente>>> again;
        for (const auto &[key, v] : all)
            again.append({key, std::make_shared<AllVente>(*v)});
        ASSERT_TRUE(box.putAll(again).ok());
         }},
        };
    expectAll("at first");
    for (const FactsRoad &road : roads) {
        road.change(keys);
        if (HasFatalFailure())
            return;
        expectAll(road.name);
        // And after a start, from the kept file alone.
        const SalesFacts &facts = SalesFacts::instance();
        const int reads = facts.fullReads();
        const int people = facts.peopleReads();
        const int settlements = facts.settlementReads();
        restart();
        box = ventes();
        expectAll(std::string(road.name) + ", after a start");
        EXPECT_TRUE(facts.tookKeptFile()) << road.name;
        EXPECT_EQ(facts.fullReads(), reads) << road.name;
        EXPECT_EQ(facts.peopleReads(), people) << road.name;
        EXPECT_EQ(facts.settlementReads(), settlements) << road.name;
    }
}

TEST_F(SalesFactsTest, AKeptFileMissingDamagedBehindOrOfAnotherFileGivesTheFiguresOfEverySale)
{
    struct Case {
        const char *name;
        std::function<void(const QString &path)> spoil;
        bool caughtUp; // taken, with the sales written after it read again
    };
    const QList<Case> cases =
        {
            {"missing", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, false},
            {"cut short",
             [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.resize(file.size() / 2));
             },
             false},
            {"a byte changed",
             [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2);
        char c = 0;
        file.getChar(&c);
        file.seek(file.size() / 2);
        file.putChar(char(c ^ 0x5a));
             },
             false},
                      {"behind the box file",
                       [](const QString &) {
        // Sales written after it, the program stopped before it was written again.
        ASSERT_TRUE(ventes().add(factsSale("late", "2025-03-15 12:30", "1", "990", "Wave")).ok());
        auto copy = std::make_shared<AllVente>(*ventes().get(StoreKey(quint32(0))));
        copy->montant = QStringLiteral("1111");
        ASSERT_TRUE(ventes().put(StoreKey(quint32(0)), copy).ok());
                       },
                       true},
        {"behind the users and the settlements",
         [](const QString &) {
        auto u = std::make_shared<AllUser>(*users().toMap().begin()->second);
        u->uid = QStringLiteral("c3");
        ASSERT_TRUE(users().add(u).ok());
        ASSERT_TRUE(reglements().add(settlement("late", "c3", "250")).ok());
        auto credit = factsSale("late-credit", "2025-03-15 12:30", "2", "800", "Ardoise");
        credit->client = QStringLiteral("c3");
        ASSERT_TRUE(ventes().add(credit).ok());
         },
         true},
        {"taken of another box file",
         [](const QString &path) {
        // Its end and size agree, the bytes before its end do not.
        const auto kept = KeptBoxFile::read(path, "dashboard sales facts 3 shop");
        ASSERT_TRUE(kept);
        KeptBoxFile::Contents other = *kept;
        other.mark.window ^= 1;
        ASSERT_TRUE(KeptBoxFile::write(path, "dashboard sales facts 3 shop", other, nullptr));
         },
         false},
        {"of another reading",
         [](const QString &path) {
        const auto kept = KeptBoxFile::read(path, "dashboard sales facts 3 shop");
        ASSERT_TRUE(kept);
        ASSERT_TRUE(KeptBoxFile::write(path, "dashboard sales facts 3 pharmacy", *kept, nullptr));
         },
         false},
        {"kept by the version before (its tag)",
         [](const QString &path) {
        const auto kept = KeptBoxFile::read(path, "dashboard sales facts 3 shop");
        ASSERT_TRUE(kept);
        ASSERT_TRUE(KeptBoxFile::write(path, "dashboard sales facts 2 shop", *kept, nullptr));
         },
         false},
        };
    ASSERT_TRUE(reglements().add(settlement("r1", "c2", "1500")).ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectAll("before");
        SalesFacts::instance().writeNow();
        ASSERT_TRUE(QFile::exists(keptPath()));
        c.spoil(keptPath());
        if (HasFatalFailure())
            return;
        const int reads = SalesFacts::instance().fullReads();
        restart(false);
        expectAll(c.name);
        EXPECT_EQ(SalesFacts::instance().tookKeptFile(), c.caughtUp);
        EXPECT_EQ(SalesFacts::instance().fullReads(), reads + (c.caughtUp ? 0 : 1));
    }
}

// The users' or the settlements' box file is another than the one the kept
// file describes (emptied and written anew, as a full resynchronisation of
// a shop's customers can leave it): that part alone is read whole.
TEST_F(SalesFactsTest, AUsersOrSettlementsFileOtherThanTheOneDescribedIsReadWhole)
{
    ASSERT_TRUE(reglements().add(settlement("r1", "c2", "1500")).ok());
    ASSERT_TRUE(reglements().add(settlement("r2", "c1", "300")).ok());
    auto credit = factsSale("credit-c1", "2025-03-15 09:30", "2", "5000", "Ardoise");
    credit->client = QStringLiteral("c1");
    ASSERT_TRUE(ventes().add(credit).ok());
    struct Case {
        const char *name;
        const char *box;
        std::function<void()> rewrite;
    };
    const QList<Case> cases =
        {
            {"the users", "ussers",
             [this] {
        addUser(QStringLiteral("c1"), QStringLiteral("Client 1"));
        addUser(QStringLiteral("c9"), QStringLiteral("Client 9"));
             }},
            {"the settlements", "reglments",
             [] { ASSERT_TRUE(reglements().add(settlement("r9", "c1", "4100")).ok()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectAll("before");
        SalesFacts &facts = SalesFacts::instance();
        facts.writeNow();
        const int people = facts.peopleReads();
        const int settlements = facts.settlementReads();
        // The file made anew, with other records, while the program was stopped.
        RecordStore &store = RecordStore::instance();
        ASSERT_TRUE(store.closeBox(QString::fromLatin1(c.box)).ok());
        ASSERT_TRUE(
            QFile::remove(QDir(TestEnv::dataDir()).filePath(RecordStore::dataFileName(QString::fromLatin1(c.box)))));
        if (QByteArray(c.box) == "ussers")
            ASSERT_TRUE(store.openBox<AllUser>(QStringLiteral("ussers")).ok());
        else
            ASSERT_TRUE(store.openBox<AllReglement>(QStringLiteral("reglments")).ok());
        c.rewrite();
        if (HasFatalFailure())
            return;
        // Taken again from the kept file at the next start.
        restart(false);
        expectAll(c.name);
        EXPECT_TRUE(facts.tookKeptFile());
        const bool users = QByteArray(c.box) == "ussers";
        EXPECT_EQ(facts.peopleReads(), people + (users ? 1 : 0));
        EXPECT_EQ(facts.settlementReads(), settlements + (users ? 0 : 1));
    }
}

// A kill at any moment of the kept file's writing leaves a store that opens
// and figures that are those of every sale.
TEST_F(SalesFactsTest, AKillWhileTheKeptFactsAreWrittenLeavesAStoreThatOpensAndRightFigures)
{
    expectAll("before");
    SalesFacts::instance().writeNow();
    for (const int stage : {0, 1, 2}) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(ventes().add(factsSale(QStringLiteral("k%1").arg(stage), "2025-03-15 12:40", "1", "321", "Wave")).ok());
        addUser(QStringLiteral("k%1").arg(stage), QStringLiteral("Client k"));
        auto credit = factsSale(QStringLiteral("kc%1").arg(stage), "2025-03-15 12:41", "2", "900", "Ardoise");
        credit->client = QStringLiteral("k%1").arg(stage);
        ASSERT_TRUE(ventes().add(credit).ok());
        ASSERT_TRUE(reglements()
                        .add(settlement(QStringLiteral("kr%1").arg(stage), QStringLiteral("k%1").arg(stage), "100"))
                        .ok());
        // Taken into the facts before the child is made.
        expectAll("records added");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SalesFacts::setWriteHook([stage](int reached) {
                if (reached == stage)
                    ::kill(::getpid(), SIGKILL);
            });
            SalesFacts::instance().writeNow();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        restart(false);
        expectAll("after the kill");
        // Whatever the kill left: the file before (caught up), or the new one.
        EXPECT_TRUE(SalesFacts::instance().tookKeptFile());
    }
}

// The fault mended: every start read every sale again for the dashboard's
// figures (and again for the holder's lists and expenses). Written with
// what the ledger already told, so that it runs on the code before.
TEST_F(SalesFactsTest, aStartTakesTheDashboardsFiguresWithoutReadingEverySale)
{
    const QString kept = QDir(TestEnv::dataDir()).filePath(QStringLiteral("allsventes.box.dash"));
    QFile::remove(kept);
    SalesLedger before;
    const auto first = fromFacts(before, manager());
    // What a session keeps is beside the box soon after its first figures.
    WAIT_FOR(QFile::exists(kept), 5000);
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("allsventes")).ok());
    ASSERT_TRUE(RecordStore::instance().openBox<AllVente>(QStringLiteral("allsventes")).ok());
    SalesLedger ledger;
    const auto again = fromFacts(ledger, manager());
    EXPECT_EQ(ledger.fullReads(), 0);
    EXPECT_EQ(again[4].encaisseTotal, first[4].encaisseTotal);
    EXPECT_EQ(again[4].encaisseTotal, everySale(manager())[4].encaisseTotal);
}

// The facts not kept (a first start, a file of another reading) are made on
// a worker from a snapshot of the boxes while the window's thread goes on:
// meanwhile the figures are not given (never figures of part of the sales)
// and nothing reads the sales on the window's thread. What happens to the
// boxes while the worker reads (records written, a compaction, a box
// emptied, closed and opened again, another shop's boxes) leaves figures
// that are those of every sale once it is done, and nothing read freed.
TEST_F(SalesFactsTest, theFactsNotKeptAreMadeOnAWorkerWhileTheWindowsThreadGoesOn)
{
    ASSERT_TRUE(reglements().add(settlement("r1", "c2", "1500")).ok());
    struct Road {
        const char *name;
        std::function<void()> during; // on the window's thread, the worker held
    };
    const QList<Road> roads =
        {
            {"sales, users and settlements written",
             [] {
        ASSERT_TRUE(ventes().add(factsSale("w1", "2025-03-15 12:10", "1", "4321", "Wave")).ok());
        auto changed = std::make_shared<AllVente>(*ventes().get(StoreKey(quint32(0))));
        changed->montant = QStringLiteral("7777");
        ASSERT_TRUE(ventes().put(StoreKey(quint32(0)), changed).ok());
        ASSERT_TRUE(ventes().remove(StoreKey(quint32(1))).ok());
        auto u = std::make_shared<AllUser>(*users().toMap().begin()->second);
        u->uid = QStringLiteral("c7");
        ASSERT_TRUE(users().add(u).ok());
        auto credit = factsSale("w2", "2025-03-15 12:11", "2", "2600", "Ardoise");
        credit->client = QStringLiteral("c7");
        ASSERT_TRUE(ventes().add(credit).ok());
        ASSERT_TRUE(reglements().add(settlement("w3", "c7", "600")).ok());
             }},
            {"the sales box compacted",
             [] {
        const StoreKey key(quint32(2));
        for (int i = 0; i < 70; ++i) {
            auto again = std::make_shared<AllVente>(*ventes().get(key));
            again->montant = QString::number(4000 + i);
            ASSERT_TRUE(ventes().put(key, again).ok());
        }
        // The turn's writes in the file, then the copy swapped in.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        ASSERT_TRUE(ventes().box()->compactIfDue().ok());
        ventes().box()->finishBackgroundWork();
        ASSERT_LT(ventes().box()->deadEntryCount(), 60);
             }},
                      {"the sales box emptied and written again",
                       [] {
        const auto all = ventes().toMap();
        ASSERT_TRUE(ventes().clear().ok());
        QList<std::pair<StoreKey, std::shared_ptr<AllVente>>> again;
        for (const auto &[key, v] : all) {
            auto copy = std::make_shared<AllVente>(*v);
            copy->montant = QString::number(copy->montant->toInt() + 1);
            again.append({key, copy});
        }
        ASSERT_TRUE(ventes().putAll(again).ok());
                       }},
        {"the sales box closed and opened again",
         [] {
        RecordStore &store = RecordStore::instance();
        ASSERT_TRUE(store.closeBox(QStringLiteral("allsventes")).ok());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(store.openBox<AllVente>(QStringLiteral("allsventes")).ok());
        ASSERT_TRUE(ventes().add(factsSale("w4", "2025-03-15 12:12", "1", "999")).ok());
         }},
        {"another shop's boxes",
         [] {
        // Every box closed and the record types forgotten, as a change of
        // shop does, then the same shop opened again.
        ASSERT_TRUE(TestStore::openEveryBox());
        ASSERT_TRUE(ventes().add(factsSale("w5", "2025-03-15 12:13", "1", "555")).ok());
         }},
        };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // As at a start with no kept facts.
        QFile::remove(keptPath());
        restart(false);
        std::atomic<int> held{0};
        std::atomic<bool> release{false};
        SalesFacts::setBuildHook([&held, &release](const std::atomic<bool> &stop) {
            ++held;
            while (!release.load() && !stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        SalesFacts &facts = SalesFacts::instance();
        const int reads = facts.fullReads();
        SalesLedger ledger;
        const auto snapshot = DashboardSnapshot::read(&ledger);
        (void)ledger.figures(manager(), snapshot, DashboardRules::retourAmounts(snapshot), kFactsNow);
        // Asked, not read here: the worker makes them.
        EXPECT_TRUE(ledger.waiting());
        EXPECT_EQ(ledger.fullReads(), 0);
        EXPECT_TRUE(facts.building());
        WAIT_FOR(held.load() == 1, 5000);
        // The window's thread is free: it writes and turns its events.
        road.during();
        QCoreApplication::processEvents();
        EXPECT_EQ(ledger.fullReads(), 0);
        // The users are looked up meanwhile through their own box (a box
        // opened again has its facts made again: asked for by the look-ups).
        expectEveryLookUp(std::string(road.name) + ", while the facts are made");
        EXPECT_TRUE(facts.building());
        release = true;
        SalesFacts::setBuildHook({});
        if (HasFatalFailure())
            return;
        expectAll(road.name);
        EXPECT_EQ(ledger.fullReads(), 0);
        EXPECT_EQ(facts.fullReads(), reads + 1);
        EXPECT_FALSE(facts.tookKeptFile());
        // Kept for the next start, which reads nothing.
        restart();
        expectAll(std::string(road.name) + ", after a start");
        EXPECT_TRUE(facts.tookKeptFile());
    }
}

// The holder follows a build to its end: the dashboard's figures stay
// "loading" (no amount) while the facts are made, then show every sale.
TEST_F(SalesFactsTest, theDashboardWaitsForTheFactsMadeOnTheWorkerAndThenShowsThem)
{
    QFile::remove(keptPath());
    restart(false);
    std::atomic<bool> release{false};
    SalesFacts::setBuildHook([&release](const std::atomic<bool> &stop) {
        while (!release.load() && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Preferences::instance().setString(QStringLiteral("role"), QStringLiteral("4"));
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    DashboardProvider provider;
    provider.attach();
    // Turns of the event loop: still loading, the recomputation waits.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(provider.state().loadingQuick);
    EXPECT_EQ(provider.state().yearTotal, 0);
    release = true;
    SalesFacts::setBuildHook({});
    WAIT_FOR(!provider.state().loadingQuick, 5000);
    const auto whole = everySale(DashboardIdentity::fromPreferences());
    EXPECT_EQ(provider.state().todayTotal, whole[0].encaisseTotal);
    EXPECT_EQ(provider.state().yearTotal, whole[4].encaisseTotal);
    EXPECT_GT(provider.state().yearTotal, 0);
    Preferences::instance().remove(QStringLiteral("role"));
    Preferences::instance().remove(QStringLiteral("token"));
}

} // namespace
