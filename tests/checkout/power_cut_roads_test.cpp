#include "crm/credit/credit_reglement.h"
#include "dashboard/sales_facts.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/box_format.h"
#include "models/store/box_sidecar.h"
#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "models/store/table_adapter.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/socket/socket_record_changes.h"
#include "services/sync/sync_element_loop.h"
#include "support/power_cut.h"
#include "support/qtry.h"
#include "support/stock_road_drivers.h"
#include "support/test_env.h"
#include "support/test_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>

// Every road of the application that writes (a counter sale, a settlement, a
// purchase, a pull's turn, a socket change, a return, a compaction, the
// derived files beside the boxes), cut by a power cut at every instant the
// disk could be caught in: the next start finds the road's action whole or
// gone, whole from the instant it was told done, and no other record changed.
namespace power_cut_roads {

// Every record of every box of the application: box -> key -> its bytes.
using Records = std::map<QString, std::map<QString, QByteArray>>;

Records everyRecord()
{
    RecordStore &store = RecordStore::instance();
    Records out;
    for (const RecordTypeInfo &info : RecordTypes::all()) {
        const QString name = RecordStore::normalizedName(info.boxName);
        if (!store.isBoxOpen(name))
            continue;
        StoreResult<Box *> box = store.openBoxNamed(name);
        if (!box)
            continue;
        auto &records = out[name];
        for (const auto &[key, value] : box.value()->toMap()) {
            QByteArray bytes;
            BoxWriter writer(bytes, &store.registry());
            writer.writeValue(value);
            records[key.toString()] = bytes;
        }
    }
    return out;
}

// The road's own reading: the records that name one of its business ids.
Records namingAny(const Records &all, const QStringList &ids)
{
    Records out;
    for (const auto &[box, records] : all) {
        for (const auto &[key, bytes] : records) {
            for (const QString &id : ids) {
                if (bytes.contains(id.toUtf8())) {
                    out[box][key] = bytes;
                    break;
                }
            }
        }
    }
    return out;
}

Records withoutAny(const Records &all, const QStringList &ids)
{
    const Records named = namingAny(all, ids);
    Records out;
    for (const auto &[box, records] : all) {
        for (const auto &[key, bytes] : records) {
            const auto in = named.find(box);
            if (in == named.end() || !in->second.count(key))
                out[box][key] = bytes;
        }
    }
    return out;
}

// A record's text for a failure message: its printable bytes.
QString readable(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes)
        out += (c >= 0x20 && c < 0x7f) ? QChar(c) : QChar(u'.');
    return out.left(160);
}

// What differs between two readings, one line a record.
QString difference(const Records &found, const Records &expected)
{
    QStringList lines;
    std::set<std::pair<QString, QString>> keys;
    for (const Records *r : {&found, &expected}) {
        for (const auto &[box, records] : *r)
            for (const auto &[key, bytes] : records)
                keys.insert({box, key});
    }
    auto at = [](const Records &r, const std::pair<QString, QString> &k) -> const QByteArray * {
        const auto box = r.find(k.first);
        if (box == r.end())
            return nullptr;
        const auto record = box->second.find(k.second);
        return record == box->second.end() ? nullptr : &record->second;
    };
    for (const auto &k : keys) {
        const QByteArray *f = at(found, k);
        const QByteArray *e = at(expected, k);
        if (f && e && *f == *e)
            continue;
        lines << QStringLiteral("  %1/%2: trouvé %3, attendu %4")
                     .arg(k.first, k.second, f ? readable(*f) : QStringLiteral("rien"),
                          e ? readable(*e) : QStringLiteral("rien"));
    }
    return lines.join(u'\n');
}

// The recorder, which also takes every record of the open boxes each time an
// action reaches its commit point (the log flushed): the states a start may
// find, in their order, and the instant each is on the disk from.
class StagedRecorder : public PowerCutRecorder
{
public:
    using PowerCutRecorder::PowerCutRecorder;

    struct Stage {
        Records records;
        qsizetype durableFrom = 0;
    };
    std::vector<Stage> stages;

    void flushed(int fd) override
    {
        PowerCutRecorder::flushed(fd);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        if (after(Op::Flush, WriteJournal::fileName(), m_journalFlushes + 1) < 0)
            return;
        ++m_journalFlushes;
        Records now = everyRecord();
        if (now != stages.back().records)
            stages.push_back({std::move(now), count()});
    }

private:
    int m_journalFlushes = 0;
};

// One road: what it meets, what it does, whose records it names.
struct Road {
    const char *name;
    // Written before the clean state is taken (every box open).
    std::function<void()> seed;
    // After the reopening, before the recorder starts (a derived file made).
    std::function<void()> prepare;
    // Runs the road; calls `done` where the road tells the user it is done,
    // and returns the business ids its records carry.
    std::function<QStringList(std::function<void()> done)> run;
    // Once the road has run and the store is idle, on the live store.
    std::function<void()> checkLive;
    // The derived files, once a start found a state: made again and right.
    std::function<void()> checkDerived;
    // Whole or gone in one commit (a pull's turn commits its rows, then
    // their acknowledgements, then its cursor: each a prefix of the next).
    bool oneAction = true;
    // Every box file handled as a large one (checked on a worker, a sidecar kept).
    bool largeBoxes = false;
};

// Every box open in `folder` as the program starts: the log played forward first.
::testing::AssertionResult startOn(const QString &folder)
{
    TestStore::closeEveryBox();
    RecordStore &store = RecordStore::instance();
    if (!store.init(folder).ok() || !RecordTypes::registerAdapters(store).ok())
        return ::testing::AssertionFailure() << "init";
    const WriteJournal::Recovery recovery = store.journal().recover();
    if (!recovery.error.isEmpty() || !recovery.keptAside.isEmpty())
        return ::testing::AssertionFailure() << "journal: " << recovery.error.toStdString() << " "
                                             << recovery.keptAside.toStdString();
    for (const RecordTypeInfo &info : RecordTypes::all()) {
        if (const StoreStatus opened = info.openBox(store); !opened.ok())
            return ::testing::AssertionFailure() << info.boxName.toStdString() << ": "
                                                 << opened.errorString().toStdString();
    }
    return ::testing::AssertionSuccess();
}

void finishBackgroundWork()
{
    RecordStore &store = RecordStore::instance();
    for (const QString &name : store.openBoxNames()) {
        if (StoreResult<Box *> box = store.openBoxNamed(name))
            box.value()->finishBackgroundWork();
    }
}

// Until the store writes nothing more: its turns, its workers, its timers.
bool untilIdle(const PowerCutRecorder *recorder = nullptr)
{
    qsizetype last = -1;
    int still = 0;
    return TestWait::until(
        [&] {
        finishBackgroundWork();
        QCoreApplication::processEvents();
        const qsizetype now = recorder ? recorder->count() : 0;
        still = now == last && !RecordStore::instance().inAction() ? still + 1 : 0;
        last = now;
        return still >= 5;
        },
        20000);
}

std::shared_ptr<AllProduct> product(const QString &pid, const QString &quant, const QString &prix = QStringLiteral("1000"))
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = QStringLiteral("Produit ") + pid;
    p->upcean = QString();
    p->prix = prix;
    p->image = QString();
    p->shopid = QStringLiteral("12");
    p->quant = quant;
    p->tpd = QStringLiteral("Produit");
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-pw");
    return p;
}

void addProduct(const QString &pid, const QString &quant = QStringLiteral("50"))
{
    ASSERT_TRUE(Boxes::getProducts().value().add(product(pid, quant)).ok());
}

std::shared_ptr<AllProduct> productOf(const QString &pid)
{
    for (const auto &p : Boxes::getProducts().value().values()) {
        if (p->pid == pid)
            return p;
    }
    return nullptr;
}

void addCreditSale(const QString &vid, const QString &client, const QString &montant)
{
    auto v = std::make_shared<AllVente>();
    v->vid = vid;
    v->date = QStringLiteral("2025-03-10 10:15:00.000");
    v->montant = montant;
    v->client = client;
    v->type = QStringLiteral("2");
    v->recu = QStringLiteral("0");
    v->auteur = QStringLiteral("tok-pw");
    v->mode = QStringLiteral("Crédit");
    v->cpar = QString();
    v->mtc = QString();
    v->motif = QString();
    ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
}

// A counter sale of the products, one unit and a half of the first.
QStringList sell(const QStringList &pids)
{
    Json lines = Json::array();
    for (const QString &pid : pids)
        lines.push_back(StockRoadDrivers::line(pid, pid == pids.first() ? QStringLiteral("1.5") : QStringLiteral("1")));
    const std::optional<RecordedSale> sale = StockRoadDrivers::sell(lines);
    QStringList ids = pids;
    if (sale)
        ids.prepend(sale->vente->vid.value_or(QString()));
    return ids;
}

// The products found by a look-up of one field (the box's index by it).
std::vector<StoreKey> productKeysBy(std::optional<QString> AllProduct::*field, const QString &text)
{
    Box *box = Boxes::getProducts().value().box();
    const auto *table = dynamic_cast<const TableAdapter<AllProduct> *>(box->adapter());
    EXPECT_TRUE(table);
    return table ? box->keysWithText(table->fieldOf(field), text) : std::vector<StoreKey>{};
}

// The products box's sidecar is on the disk and a start takes it; a look-up
// by product id finds every product where it is.
void expectSidecarMadeAgainAndRight()
{
    RecordStore &store = RecordStore::instance();
    const QString name = Boxes::getProducts().value().name();
    ASSERT_TRUE(untilIdle());
    ASSERT_TRUE(store.closeBox(name).ok());
    ASSERT_TRUE(RecordTypes::forBox(name)->openBox(store).ok());
    EXPECT_TRUE(Boxes::getProducts().value().box()->openedWithSidecar()) << "the sidecar was not made again";
    for (const auto &[key, value] : Boxes::getProducts().value().toMap()) {
        for (const auto field : {&AllProduct::pid, &AllProduct::nom}) {
            EXPECT_EQ(productKeysBy(field, ((*value).*field).value_or(QString())), std::vector<StoreKey>{key})
                << value->pid.value_or(QString()).toStdString();
        }
    }
}

QString describe(const SalesFacts &facts, const SalesFacts::Fact &f)
{
    auto text = [&facts](qint32 i) { return i < 0 ? QStringLiteral("-") : facts.texts().at(i); };
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
        .arg(f.collected)
        .arg(f.montant)
        .arg(f.credit)
        .arg(f.expense)
        .arg(f.balance)
        .arg(f.day)
        .arg(f.expenseDay)
        .arg(int(f.flags))
        .arg(int(f.splitCount))
        .arg(text(f.auteur), text(f.caisse), text(f.client));
}

// The dashboard's facts, taken from the kept file or made again, are those
// of every sale in the box.
void expectFactsOfEverySale()
{
    SalesFacts &facts = SalesFacts::instance();
    (void)facts.ensure(false);
    if (facts.building())
        facts.waitForBuild();
    ASSERT_TRUE(facts.ensure(false));
    std::map<StoreKey, QString> kept;
    for (size_t i = 0; i < facts.keys().size(); ++i)
        kept[facts.keys()[i]] = describe(facts, facts.facts()[i]);
    std::map<StoreKey, QString> whole;
    for (const auto &[key, vente] : Boxes::getVentes().value().toMap())
        whole[key] = describe(facts, facts.factOf(*vente));
    EXPECT_EQ(kept, whole) << "tenus du fichier: " << facts.tookKeptFile();
}

void seedCredit()
{
    auto user = std::make_shared<AllUser>();
    user->uid = QStringLiteral("c-pw-client");
    user->nom = QStringLiteral("Awa");
    user->avatar = user->email = QString();
    user->telephone = QStringLiteral("770000000");
    user->role = QStringLiteral("4");
    user->auteur = QStringLiteral("tok-pw");
    user->actif = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
    addCreditSale(QStringLiteral("v-pw-credit1"), QStringLiteral("c-pw-client"), QStringLiteral("2000"));
    addCreditSale(QStringLiteral("v-pw-credit2"), QStringLiteral("c-pw-client"), QStringLiteral("1400"));
    auto earlier = std::make_shared<AllReglement>();
    earlier->rid = QStringLiteral("r-pw-earlier");
    earlier->date = QStringLiteral("2025-03-12 09:00:00.000");
    earlier->montant = QStringLiteral("1000");
    earlier->client = QStringLiteral("c-pw-client");
    earlier->auteur = QStringLiteral("tok-pw");
    earlier->regled = QStringLiteral("0");
    ASSERT_TRUE(Boxes::getReglements().value().add(earlier).ok());
}

QStringList settleInFull()
{
    CreditReglement::Input input;
    input.rid = QStringLiteral("r-pw-full");
    input.uid = QStringLiteral("c-pw-client");
    input.montant = QStringLiteral("2400"); // 2 000 + 1 400 less 1 000 paid
    input.paid = 1000;
    input.token = QStringLiteral("tok-pw");
    input.mode = QStringLiteral("Cash");
    QString why;
    const auto stored = CreditReglement::store(input, &why);
    EXPECT_TRUE(stored && stored->settledInFull) << why.toStdString();
    return {input.rid, QStringLiteral("r-pw-earlier"), QStringLiteral("v-pw-credit1"), QStringLiteral("v-pw-credit2")};
}

// One pulled element changing a product's price, through the dashboard's
// element loop: its row, its acknowledgement, the cursor past it.
QStringList pullOnePriceChange(std::function<void()> done)
{
    Json row = Json::object();
    row["pid"] = "pw-pull";
    row["prix"] = "2500";
    Json change = Json::object();
    change["table"] = "product";
    change["action"] = "update";
    change["data"] = Json::array({row});
    Json element = Json::object();
    element["id"] = 7001;
    element["upid"] = "up-pw-7001";
    element["shopid"] = "12";
    element["auteur"] = "auteur-pw";
    element["data"] = Json::array({change}).dump();
    auto indexes = std::make_shared<SyncIndexes>();
    QString error;
    EXPECT_TRUE(indexes->build(&error)) << error.toStdString();
    auto *loop = new SyncElementLoop(QCoreApplication::instance());
    SyncElementLoop::Options options;
    options.kind = SyncRunKind::Incremental;
    options.instanceId = QStringLiteral("42");
    loop->start(std::make_shared<const Json>(Json::array({element})), indexes.get(), options,
                [loop, indexes, done](const SyncElementLoop::Summary &summary) {
        EXPECT_EQ(summary.cursorId, QStringLiteral("7001"));
        EXPECT_EQ(summary.storeError, QString());
        done();
        loop->deleteLater();
    });
    return {QStringLiteral("pw-pull"), QStringLiteral("up-pw-7001"), QStringLiteral("7001")};
}

QString productsSidecar()
{
    return QDir(RecordStore::instance().directory()).filePath(BoxSidecar::fileName(Boxes::getProducts().value().name()));
}

// The table names only the hooks a road has; the others stay empty.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::vector<Road> roads()
{
    auto soldBefore = std::make_shared<QString>(); // the sale a return brings units back from
    auto done = [](QStringList ids, const std::function<void()> &told) {
        told();
        return ids;
    };
    return {
        {.name = "counter sale",
         .seed = [] {
             addProduct(QStringLiteral("pw-s1"));
             addProduct(QStringLiteral("pw-s2"));
         },
         .run = [done](auto told) { return done(sell({QStringLiteral("pw-s1"), QStringLiteral("pw-s2")}), told); }},
        {.name = "full settlement of a credit",
         .seed = seedCredit,
         .run = [done](auto told) { return done(settleInFull(), told); }},
        {.name = "purchase into stock",
         .seed = [] {
             addProduct(QStringLiteral("pw-stock"), QStringLiteral("5"));
             // The shop's first location is made by an earlier purchase.
             StockRoadDrivers::purchase(QStringLiteral("pw-stock"), QStringLiteral("2"));
         },
         .run = [done](auto told) {
             // It returns once the road has said how the change went.
             StockRoadDrivers::purchase(QStringLiteral("pw-stock"), QStringLiteral("3"));
             return done({QStringLiteral("pw-stock")}, told);
         }},
        {.name = "pull's turn",
         .seed = [] { addProduct(QStringLiteral("pw-pull")); },
         .run = pullOnePriceChange,
         .oneAction = false},
        {.name = "socket product change",
         .seed = [] { addProduct(QStringLiteral("pw-sock")); },
         .run = [done](auto told) {
             SocketRecordChanges changes;
             changes.updateLocalData(Json::parse(
                 R"({"table":"product","action":"update","data":[{"pid":"pw-sock","prix":"3100","shopid":"12"}]})"));
             return done({QStringLiteral("pw-sock")}, told);
         }},
        {.name = "return of a sold line",
         .seed = [soldBefore] {
             addProduct(QStringLiteral("pw-ret"));
             addProduct(QStringLiteral("pw-ret-other"));
             const QStringList sold = sell({QStringLiteral("pw-ret"), QStringLiteral("pw-ret-other")});
             ASSERT_EQ(sold.size(), 3);
             *soldBefore = sold.first();
         },
         .run = [done, soldBefore](auto told) {
             StockRoadDrivers::giveBack(*soldBefore, QStringLiteral("pw-ret"), QStringLiteral("1"),
                                        QStringLiteral("NON_ENDOMMAGE"));
             return done({*soldBefore, QStringLiteral("pw-ret")}, told);
         }},
        {.name = "compaction",
         .seed = [] {
             addProduct(QStringLiteral("pw-compact"));
             // One rewrite short of the dead entries that call for a compaction.
             auto p = productOf(QStringLiteral("pw-compact"));
             for (int i = 0; i < 60; ++i) {
                 p->prix = QString::number(1000 + i);
                 ASSERT_TRUE(p->save().ok());
             }
         },
         .prepare = [] { ASSERT_EQ(Boxes::getProducts().value().box()->deadEntryCount(), 60); },
         .run = [done](auto told) {
             auto p = productOf(QStringLiteral("pw-compact"));
             p->prix = QStringLiteral("4200");
             EXPECT_TRUE(p->save().ok());
             return done({QStringLiteral("pw-compact")}, told);
         },
         .checkLive = [] { EXPECT_EQ(Boxes::getProducts().value().box()->deadEntryCount(), 0) << "no compaction"; }},
        {.name = "sidecar of a large box",
         .seed = [] {
             for (int i = 0; i < 20; ++i)
                 addProduct(QStringLiteral("pw-large-%1").arg(i));
         },
         // A look-up by product id, as the counter's search makes: its
         // index is made, and kept in the sidecar.
         .prepare = [] {
             ASSERT_EQ(productKeysBy(&AllProduct::pid, QStringLiteral("pw-large-0")).size(), 1u);
             ASSERT_TRUE(untilIdle());
             ASSERT_TRUE(QFile::exists(productsSidecar()));
         },
         // A product written, then a look-up by name: the sidecar written again.
         .run = [done](auto told) {
             addProduct(QStringLiteral("pw-large-new"));
             EXPECT_EQ(productKeysBy(&AllProduct::nom, QStringLiteral("Produit pw-large-new")).size(), 1u);
             return done({QStringLiteral("pw-large-new")}, told);
         },
         .checkDerived = expectSidecarMadeAgainAndRight,
         .largeBoxes = true},
        {.name = "dashboard's kept facts",
         .seed = [] {
             addProduct(QStringLiteral("pw-fact"));
             (void)sell({QStringLiteral("pw-fact")});
         },
         .prepare = [] {
             expectFactsOfEverySale();
             SalesFacts::instance().writeNow();
         },
         .run = [done](auto told) {
             const QStringList ids = done(sell({QStringLiteral("pw-fact")}), told);
             QTimer::singleShot(0, [] { SalesFacts::instance().writeNow(); });
             return ids;
         },
         .checkDerived = expectFactsOfEverySale},
    };
}
#pragma GCC diagnostic pop

int failures()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// The instants a power cut is tried at, the telling ones first: every one
// around "done" and each commit point, then a spread of the others (every
// one when they are few).
std::vector<qsizetype> instantsOf(qsizetype count, qsizetype doneAt, const std::vector<StagedRecorder::Stage> &stages,
                                  int spread)
{
    std::vector<qsizetype> out;
    auto take = [&](qsizetype i) {
        if (i >= 0 && i <= count && std::find(out.begin(), out.end(), i) == out.end())
            out.push_back(i);
    };
    for (int d = 0; d <= 5; ++d) {
        take(doneAt - d);
        take(doneAt + d);
    }
    for (const auto &stage : stages) {
        for (int d = -1; d <= 1; ++d)
            take(stage.durableFrom + d);
    }
    take(count);
    const qsizetype step = std::max<qsizetype>(1, count / spread);
    for (qsizetype i = 0; i <= count; i += step)
        take(i);
    return out;
}

// A road's share of the test's time: on a busy machine (a flush can take a
// second) the instants left when it is spent are not tried.
constexpr qint64 roadBudgetMs = 15000;

} // namespace power_cut_roads

TEST(PowerCutRoads, everyRoadsActionIsWholeOrGoneAtEveryInstantAndWholeOnceDone)
{
    using namespace power_cut_roads;
    // What a road sets for itself is undone however the test ends.
    struct Restore {
        qsizetype backgroundFrom = BoxTesting::backgroundFrom();
        ~Restore()
        {
            BoxTesting::setBackgroundFrom(backgroundFrom);
            Log::setSink({});
        }
    } restore;
    Log::setSink([](const QString &) {});
    QElapsedTimer total;
    total.start();
    for (const Road &road : roads()) {
        SCOPED_TRACE(road.name);
        QElapsedTimer took;
        took.start();
        const QString live = QDir(TestEnv::dataDir()).filePath(QString::fromLatin1(road.name).replace(u' ', u'-'));
        const QString cut = live + QStringLiteral("-coupure");
        QDir().mkpath(live);
        BoxTesting::setBackgroundFrom(road.largeBoxes ? 1 : restore.backgroundFrom);

        ASSERT_TRUE(TestStore::openEveryBox(live));
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-pw"));
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        road.seed();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(untilIdle());
        // The clean state is on the disk: the boxes closed, then opened again.
        RecordStore::instance().closeAll();
        ASSERT_TRUE(startOn(live));
        if (road.prepare)
            road.prepare();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(untilIdle());

        StagedRecorder recorder(live);
        recorder.stages.push_back({everyRecord(), 0});
        const Records before = recorder.stages.front().records;
        qsizetype doneAt = -1;
        const QStringList ids = road.run([&] {
            // Told done in a turn that still holds writes: they reach their
            // commit point when it ends.
            if (!RecordStore::instance().inAction()) {
                doneAt = recorder.count();
                return;
            }
            RecordStore::instance().journal().whenCommitted(nullptr, [&](bool kept) {
                EXPECT_TRUE(kept);
                doneAt = recorder.count();
            });
        });
        ASSERT_TRUE(TestWait::until([&] { return doneAt >= 0; }, 20000));
        ASSERT_TRUE(untilIdle(&recorder));
        if (road.checkLive)
            road.checkLive();
        recorder.stop();
        const Records after = everyRecord();
        const auto &stages = recorder.stages;
        // The road did what it does, and touched no record that does not name it.
        ASSERT_TRUE(namingAny(after, ids) != namingAny(before, ids)) << "the road changed nothing";
        ASSERT_TRUE(withoutAny(after, ids) == withoutAny(before, ids))
            << "records that do not name the road changed:\n"
            << difference(withoutAny(after, ids), withoutAny(before, ids)).toStdString();
        ASSERT_TRUE(stages.back().records == after)
            << "the last state was never committed:\n" << difference(after, stages.back().records).toStdString();
        if (road.oneAction && stages.size() != 2) {
            QStringList steps;
            for (size_t i = 1; i < stages.size(); ++i)
                steps << QStringLiteral("commit %1 (on the disk from instant %2):\n%3")
                             .arg(i)
                             .arg(stages[i].durableFrom)
                             .arg(difference(stages[i].records, stages[i - 1].records));
            ADD_FAILURE() << "one action committed in " << stages.size() - 1 << " steps:\n"
                          << steps.join(u'\n').toStdString() << "\noperations:\n"
                          << recorder.describeOps().toStdString();
        }

        const int failedBefore = failures();
        int states = 0;
        const std::vector<qsizetype> instants = instantsOf(recorder.count(), doneAt, stages, 24);
        size_t tried = 0;
        for (const qsizetype instant : instants) {
            if (took.elapsed() > roadBudgetMs)
                break;
            ++tried;
            size_t durable = 0;
            while (durable + 1 < stages.size() && stages[durable + 1].durableFrom <= instant)
                ++durable;
            for (const PowerCutRecorder::State &state : recorder.allStatesAt(instant)) {
                ++states;
                SCOPED_TRACE(QStringLiteral("instant %1 (done at %2) of %3, %4")
                                 .arg(instant)
                                 .arg(doneAt)
                                 .arg(recorder.count())
                                 .arg(state.describe)
                                 .toStdString());
                QString error;
                ASSERT_TRUE(PowerCutRecorder::writeState(state, cut, &error)) << error.toStdString();
                ASSERT_TRUE(startOn(cut));
                const Records found = everyRecord();
                size_t matched = 0;
                while (matched < stages.size() && stages[matched].records != found)
                    ++matched;
                const Records &expected =
                    instant >= doneAt || road.oneAction ? after : stages[durable].records;
                const bool committed = matched < stages.size() && matched >= durable;
                const bool wholeOrGone = !road.oneAction || matched == 0 || matched + 1 == stages.size();
                const bool whole = committed && wholeOrGone && (instant < doneAt || found == after);
                EXPECT_TRUE(whole) << "the road's records:\n"
                                   << difference(namingAny(found, ids), namingAny(expected, ids)).toStdString()
                                   << "\nthe others:\n"
                                   << difference(withoutAny(found, ids), withoutAny(expected, ids)).toStdString()
                                   << "\noperations:\n"
                                   << recorder.describeOps(std::max<qsizetype>(0, instant - 12), instant).toStdString();
                if (road.checkDerived)
                    road.checkDerived();
                if (failures() > failedBefore)
                    break;
            }
            // One failing instant of a road is enough to read: the others repeat it.
            if (failures() > failedBefore)
                break;
        }
        TestStore::closeEveryBox();
        std::printf("[ %s: %lld operations, done at %lld, %zu commits, %d states at %zu of %zu instants, %lld ms ]\n",
                    road.name, static_cast<long long>(recorder.count()), static_cast<long long>(doneAt),
                    stages.size() - 1, states, tried, instants.size(), static_cast<long long>(took.elapsed()));
    }
    std::printf("[ every road: %lld ms ]\n", static_cast<long long>(total.elapsed()));
}
