#include "services/start_repairs.h"
#include "stock/stock_fixture.h"

#include "models/store/box_sidecar.h"
#include "models/store/box_testing.h"

#include <QDir>
#include <QFile>

#include <QMap>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class StartRepairsTest : public StockFixture
{
protected:
    // Sales whose cancellation field is written each way, each with two
    // lines; the lines that stay ("vid=quantity"), two sales' lines going.
    QStringList addSalesMarkedEveryWay()
    {
        addProduct("P1", "100");
        const std::vector<std::pair<const char *, bool>> marks = {
            {"1", true}, {" 1 ", true}, {"10", false}, {"01", false}, {"0", false}, {"", false},
        };
        QStringList expected;
        for (size_t i = 0; i < marks.size(); ++i) {
            const QString vid = QStringLiteral("v%1").arg(i);
            auto sale = addSale(vid, "2026-12-15 10:00:00.000");
            sale->annulation = QString::fromLatin1(marks[i].first);
            EXPECT_TRUE(sale->save().ok());
            addItem("P1", "1", vid);
            addItem("P1", "2", vid);
            if (!marks[i].second)
                expected << vid + QStringLiteral("=1") << vid + QStringLiteral("=2");
        }
        return expected;
    }
    // As at a start: the sales box opened again, its check and its sidecar done.
    static void reopenSales()
    {
        RecordStore &store = RecordStore::instance();
        const QString sales = QString::fromLatin1(AllVente::boxName);
        ASSERT_TRUE(store.closeBox(sales).ok());
        ASSERT_TRUE(store.openBox<AllVente>(sales).ok());
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::processEvents();
            Boxes::getVentes().value().box()->finishBackgroundWork();
        }
    }
    static QStringList linesLeft()
    {
        QStringList left;
        for (const auto &line : Boxes::getItems().value().values())
            left << *line->vid + QLatin1Char('=') + *line->quant;
        return left;
    }
};

// A cancellation pulled by an earlier version left the sale's lines: the
// next start removes them, and the stock no longer counts them as sold.
TEST_F(StartRepairsTest, theLinesOfACancelledSaleGoAtStart)
{
    addProduct("P1", "10");
    auto cancelled = addSale("v1", "2026-12-15 10:00:00.000");
    cancelled->annulation = QStringLiteral("1");
    ASSERT_TRUE(cancelled->save().ok());
    addSale("v2", "2026-12-15 11:00:00.000");
    addItem("P1", "2", "v1");
    addItem("P1", "1", "v1");
    addItem("P1", "3", "v2");
    stock().invalidateAll();
    ASSERT_DOUBLE_EQ(stock().getCurrentStock("P1"), 4);

    EXPECT_EQ(StartRepairs::dropLinesOfCancelledSales(), 2);
    QStringList left;
    for (const auto &line : Boxes::getItems().value().values())
        left << *line->vid + QLatin1Char('=') + *line->quant;
    EXPECT_EQ(left, QStringList{QStringLiteral("v2=3")});
    stock().invalidateAll();
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 7);
    EXPECT_EQ(StartRepairs::dropLinesOfCancelledSales(), 0);
}

// Only the sales the cancellation field marks lose their lines, however the
// field is written; the others keep theirs.
TEST_F(StartRepairsTest, onlyTheLinesOfSalesMarkedCancelledGo)
{
    const QStringList expected = addSalesMarkedEveryWay();
    EXPECT_EQ(StartRepairs::dropLinesOfCancelledSales(), 4);
    EXPECT_EQ(linesLeft(), expected);
}

// Two records of one product at one location become one holding both.
TEST_F(StartRepairsTest, aProductsRecordsAtOneLocationBecomeOne)
{
    addLocationStock("a", "P1", "L1", 2);
    addLocationStock("b", "P1", "L2", 4);
    addLocationStock("c", "P1", "L1", 3);
    addLocationStock("d", "P2", "L1", 1);
    addLocationStock("e", "P1", "L1", 0.5);

    EXPECT_EQ(StartRepairs::mergeLocationStockDuplicates(), 2);
    QMap<QString, QString> held;
    for (const auto &r : Boxes::getProductLocationStocks().value().values())
        held[*r->stockId] = *r->productId + QLatin1Char('@') + *r->locationId + QLatin1Char('=') + QString::number(*r->quantity);
    EXPECT_EQ(held, (QMap<QString, QString>{{"a", "P1@L1=5.5"}, {"b", "P1@L2=4"}, {"d", "P2@L1=1"}}));
    EXPECT_EQ(StartRepairs::mergeLocationStockDuplicates(), 0);
}

// A start whose sales box matches its sidecar finds the cancelled sales
// through the index of their cancellation field the sidecar keeps: no sale
// is read for them (before, each sale's field was read at every start).
// However the field is written, the same sales lose their lines.
TEST_F(StartRepairsTest, aStartWhoseSalesMatchTheirSidecarReadsNoSaleToFindTheCancelledOnes)
{
    struct Large {
        qsizetype usual = BoxTesting::setBackgroundFrom(1);
        ~Large() { BoxTesting::setBackgroundFrom(usual); }
    } large;
    RecordStore &store = RecordStore::instance();
    StartRepairs::indexOnOpen(store);
    const QStringList expected = addSalesMarkedEveryWay();
    auto reopen = [] { reopenSales(); };
    // The first start after the sales were written checks them and keeps
    // the index; the next one takes it from the sidecar.
    reopen();
    if (HasFatalFailure())
        return;
    reopen();
    if (HasFatalFailure())
        return;
    Box *box = Boxes::getVentes().value().box();
    ASSERT_TRUE(box->openedWithSidecar());
    EXPECT_EQ(StartRepairs::dropLinesOfCancelledSales(), 4);
    EXPECT_EQ(box->wholePasses(), 0);
    EXPECT_EQ(linesLeft(), expected);
}

// A kill at any moment of the writing of the sales' sidecar, which now holds
// the index of their cancellation field: the next start opens the box and
// the same sales lose their lines.
TEST_F(StartRepairsTest, aKillWhileTheSalesSidecarIsWrittenLeavesTheRepairRight)
{
    struct Large {
        qsizetype usual = BoxTesting::setBackgroundFrom(1);
        ~Large() { BoxTesting::setBackgroundFrom(usual); }
    } large;
    StartRepairs::indexOnOpen(RecordStore::instance());
    const QStringList expected = addSalesMarkedEveryWay();
    const QString sidecar = QDir(RecordStore::instance().directory())
                                .filePath(BoxSidecar::fileName(RecordStore::normalizedName(AllVente::boxName)));
    for (const int stage : {0, 1, 2}) {
        SCOPED_TRACE(stage);
        // Written again by the child's opening.
        QFile::remove(sidecar);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BoxTesting::setSidecarHook([stage](int reached) {
                if (reached == stage)
                    ::kill(::getpid(), SIGKILL);
            });
            reopenSales();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        reopenSales();
        if (HasFatalFailure())
            return;
    }
    // The last kill left the sidecar in place: this start takes it.
    reopenSales();
    EXPECT_TRUE(Boxes::getVentes().value().box()->openedWithSidecar());
    EXPECT_EQ(StartRepairs::dropLinesOfCancelledSales(), 4);
    EXPECT_EQ(linesLeft(), expected);
}

} // namespace
