/*
 * Seeds the boxes with hand-made records, then compares what the stock hub, the PDF report, the
 * movement history, the statistics and the returns page make of them with figures worked out by
 * hand. The fixture's helpers write to the boxes directly, which lets a record hold a cost of
 * "abc" or a date that cannot be read. Tests that depend on age take one `now` from the clock,
 * date their records back from it and, where the code allows it, hand the same instant to the
 * calculation. Records go in before the page that shows them is pushed.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "product/management/product_management_page.h"
#include "services/stock/stock_service.h"
#include "shop/pages/stock/retours_management_page.h"
#include "shop/pages/stock/stock_admin_page.h"
#include "shop/pages/stock/stock_global_stats_page.h"
#include "shop/pages/stock/stock_history_page.h"
#include "shop/pages/stock/stock_report.h"
#include "support/grab.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QProcess>

namespace {

class StockAdmin : public ShopFixture
{
protected:
    // Changes a product without going through the service: the edit works on the shared record,
    // put stores it under the key it already had, and invalidateAll follows because StockService
    // took no part in the write. A pid that matches nothing leaves the box as it is and raises no
    // failure.
    static void setField(const QString &pid, const std::function<void(AllProduct &)> &edit)
    {
        auto box = Boxes::getProducts().value();
        for (const auto &[key, p] : box.toMap())
            if (p->pid == pid) {
                edit(*p);
                ASSERT_TRUE(box.put(key, p).ok());
            }
        StockService::instance().invalidateAll();
    }
    // The sid joins product, cost and quantity, so two entries of one product with the same cost
    // and quantity would carry the same sid. A failed ASSERT in a void helper leaves only the
    // helper; the test that called it runs on.
    static void addEntry(const QString &pid, const QString &achat, const QString &quant)
    {
        auto e = std::make_shared<AllStock>();
        e->sid = "S" + pid + achat + quant;
        e->productkey = pid;
        e->achat = achat;
        e->quant = quant;
        e->provider = e->vente = e->auteur = QString();
        e->date = "2020-01-01 10:00:00";
        ASSERT_TRUE(Boxes::getStocks().value().add(e).ok());
    }
    // Stores a sale and its one item, tied together by vid. Quantity and price are "0", so the
    // sale takes nothing from the stock figures: what it brings to a test is its date.
    static void addSale(const QString &vid, const QString &pid, const QDateTime &at)
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = at.toString("yyyy-MM-dd HH:mm:ss.zzz");
        v->montant = "0";
        v->client = v->recu = v->auteur = v->mode = v->cpar = v->mtc = v->motif = QString();
        v->type = "1";
        ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
        auto i = std::make_shared<AllItem>();
        i->id = "I" + vid;
        i->vid = vid;
        i->pid = pid;
        i->nom = QString();
        i->quant = "0";
        i->prix = "0";
        ASSERT_TRUE(Boxes::getItems().value().add(i).ok());
    }
};

// G's kind is written in lower case and counts as a product, not as a service: A, B, C, D and G
// make five. E is the one service and enters neither stock count although it holds 5, which leaves
// A, B, C, F and G in stock and D out.
TEST_F(StockAdmin, overviewFiguresFollowTheirRules)
{
    const QDateTime now = Clock::now();
    // 0.5 × 1001 is 500.5, and the half rounds up to 501.
    addProduct("A", "Demi", "0.5", "1001");                 // 501, never sold, age unknown: not called obsolete
    addProduct("B", "Prix décimal", "2", "2500.0");        // 5000 (decimal text counts)
    addProduct("C", "Pondéré", "1", "2000");                // cost from entries 1100; made 100 days ago: obsolete
    setField("C", [now](AllProduct &p) { p.dateCreation = now.addDays(-100).toString(Qt::ISODate); });
    addEntry("C", "1000", "2");
    addEntry("C", "1300", "1");
    addEntry("C", "1000.5", "3");                           // counted leniently, reads 1000.5
    addProduct("D", "Vide", "0", "900");                    // out of stock
    addProduct("E", "Coupe", "5", "3000", "Service");
    addProduct("F", "Gel", "3", "100", "Consommable");      // prixAchat not a number: cost 0
    setField("F", [](AllProduct &p) { p.prixAchat = "abc"; });
    addProduct("G", "service minuscule", "1", "100", "service");
    setField("G", [now](AllProduct &p) { p.dateCreation = now.addDays(-10).toString(Qt::ISODate); });
    // The extra 60 seconds put the sale just inside the limit rather than on it.
    addSale("V1", "B", now.addDays(-90).addSecs(60));      // sold within 90 days: not obsolete
    addLocation("L1", "Dépôt", true);
    addLocation("L2", "Ancien", false);

    // Handing over `now` keeps the ages exact: measured from a later clock reading, B's sale would
    // drift towards the 90-day edge.
    const StockOverviewMetrics m = StockAdminPage::computeStockOverviewMetrics(now);
    EXPECT_EQ(m.produitCount, 5);
    EXPECT_EQ(m.serviceCount, 1);
    EXPECT_EQ(m.consommableCount, 1);
    EXPECT_EQ(m.productsInStock, 5);
    EXPECT_EQ(m.outOfStockProducts, 1);
    // C holds 1 + its entries 6 = 7.
    EXPECT_EQ(m.stockValue, 501 + 5000 + 14000 + 300 + 100);
    // C: (2000 + 1300 + 3001.5) / 6 = 1050.25 -> 1050 a unit.
    EXPECT_EQ(m.stockCost, 501 + 5000 + 7350 + 0 + 100);
    // C alone is old: 7 units × 2000. In the cost above, A, B and G have no entries and cost what
    // they sell for, while F's "abc" gives 0 and does not fall back to its price of 100.
    EXPECT_EQ(m.obsoleteStockValue, 14000);
    // Without a creation date, a product id of this system tells when it was made.
    addProduct(QString::number(now.addDays(-100).toMSecsSinceEpoch()), "Ancien", "1", "700");
    // Five days old by its id, so its 800 stays out, while the one made 100 days ago adds its 700.
    addProduct(QString::number(now.addDays(-5).toMSecsSinceEpoch()), "Récent", "1", "800");
    EXPECT_EQ(StockAdminPage::computeStockOverviewMetrics(now).obsoleteStockValue, 14000 + 700);

    auto *page = push(new StockAdminPage);
    // L2 was added with false and is not counted.
    EXPECT_EQ(find<QLabel>("locationsFigure")->text(), "1");
    // The 19901 from above plus the 700 and 800 of the two products added since; they also bring
    // the product count from 5 to 7.
    EXPECT_EQ(find<QLabel>("valueFigure")->text(), "21.401");
    EXPECT_EQ(find<QLabel>("overviewCounts")->text(), "7 prod. · 1 serv. · 1 cons.");
    grabToPng(page, "stock_admin_hub");
}

TEST_F(StockAdmin, theProductsCardOpensTheProductManagementList)
{
    addProduct("A", "Riz", "3", "1500.0");
    auto *page = push(new StockAdminPage);
    QWidget *card = find<QWidget>("gestionProduitsCard");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    // The cast gives null until the management page is the current one, so the check is retried
    // while events are handled.
    QTRY_VERIFY(qobject_cast<ProductManagementPage *>(navigator->currentPage()) != nullptr);
    Q_UNUSED(page)
}

// B has an empty name and no stock, which makes the report write "Sans nom" for it; A's 4 units at
// 1500 give the "6.000" looked for in the text. E is there to show that a service stays out of the
// detail lines.
TEST_F(StockAdmin, reportShowsTheFiguresAndEveryProduct)
{
    prefs().setString("boutique", "Chez Awa");
    addProduct("A", "Savon", "4", "1500");
    addProduct("B", "", "0", "800");
    addProduct("E", "Coupe", "5", "3000", "Service");
    const QDateTime now = Clock::now();
    QString error;
    const QString path = StockReport::generate(now, &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    // The name carries the instant given to generate, in milliseconds, so the test can foretell
    // it.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("rapport_stock_%1.pdf").arg(now.toMSecsSinceEpoch()));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(Settings::instance().dataDir()).absolutePath());
    QProcess pdftotext;
    // Reads the PDF back as text: -layout keeps the columns in place and "-" sends the result to
    // standard output. The tool must be installed on the machine, otherwise waitForFinished
    // returns false and the test stops here.
    pdftotext.start("pdftotext", {"-layout", path, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(10000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const char *part : {"RAPPORT DE STOCK", "Chez Awa", "STATISTIQUES GLOBALES", "Produits", "Consommables", "Services",
                             "Articles stockables", "En stock (prod. + consom.)", "En rupture (prod. + consom.)",
                             "Valeur du Stock", "Coût du Stock", "Potentiel", "Marge Globale", "DÉTAIL DES PRODUITS",
                             "Savon", "Sans nom", "4.0 unité", "6.000", "Rapport généré le"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("Coupe")) << "a service has no line";

    // From the hub: the file is opened and the user told.
    QStringList opened;
    // Stands in for the system's opener and notes the path. The lambda holds a reference to
    // `opened`, so it is taken out again below before that list goes out of scope.
    FileOpener::setOpener([&opened](const QString &p) {
        opened << p;
        return true;
    });
    push(new StockAdminPage);
    click(find<QPushButton>("exportButton"));
    WAIT_FOR(!opened.isEmpty(), 5000);
    FileOpener::setOpener({});
    EXPECT_TRUE(opened[0].contains("rapport_stock_"));
    WAIT_EQ(snack(), QString("✓ Rapport de stock généré avec succès !"), 3000);
}

// The dates mix a space and a T between day and time. Compared as text, M2's "T08:00" would come
// after M3's " 10:00", since T sorts after a space, and M2 would lead the list; read as times it
// is the oldest of the three made that day.
TEST_F(StockAdmin, historyIsNewestFirstByTimeWhateverTheDateForm)
{
    addProduct("P1", "Savon", "5");
    addProduct("P2", "Coupe", "5", "1000", "Service");
    addMovement("M1", "P1", "VENTE", -1, "2024-03-01 09:00:00.000");
    addMovement("M2", "P1", "ACHAT", 3, "2024-03-01T08:00:00.000");
    addMovement("M3", "P1", "RETIRED", 1, "2024-03-01 10:00:00.000");
    addMovement("M4", "P2", "VENTE", 0, "pas une date");
    addMovement("M5", "P1", "VENTE", 0, "2024-02-01T23:59:00");
    // The stock service gives one article's history in the same order.
    const auto one = StockService::instance().getMovementHistory("P1");
    // M4 belongs to P2, so four of the five movements are P1's.
    ASSERT_EQ(one.size(), 4);
    EXPECT_EQ(one[0]->movementId, QStringLiteral("M3"));
    EXPECT_EQ(one[1]->movementId, QStringLiteral("M1"));
    EXPECT_EQ(one[2]->movementId, QStringLiteral("M2"));

    auto *page = push(new StockHistoryPage, QSize(900, 800));
    auto *model = page->model();
    ASSERT_EQ(model->rowCount(), 5);
    auto row = [model](int r, int role) { return model->data(model->index(r, 0), role).toString(); };
    EXPECT_EQ(row(0, StockHistoryModel::LabelRole), "Ajustement") << "an unknown type reads as an adjustment";
    EXPECT_EQ(row(1, StockHistoryModel::LabelRole), "Vente");
    EXPECT_EQ(row(2, StockHistoryModel::LabelRole), "Achat");
    EXPECT_EQ(row(2, StockHistoryModel::DeltaRole), "+3");
    // This is M5, a sale of 0: the sign comes from the type of movement, not from the number.
    EXPECT_EQ(row(3, StockHistoryModel::DeltaRole), "-0");
    EXPECT_EQ(row(4, StockHistoryModel::DateRole), "pas une date") << "unreadable dates last, shown as stored";
    EXPECT_EQ(row(4, StockHistoryModel::DeltaRole), "0") << "a service's change has no sign";
    EXPECT_EQ(find<QLabel>("countLine")->text(), "Tous les articles — 5 mouvements");
    grabToPng(page, "stock_history");

    // M3's unknown type is found under adjustments, just as its label reads.
    page->setTypeFilter(StockMovementType::AJUSTEMENT);
    EXPECT_EQ(page->filteredCount(), 1);
    page->clearFilters();
    // The period ends at the midnight that closes its last day; unreadable dates pass.
    page->setPeriod(QDate(2024, 2, 1), QDate(2024, 2, 29));
    // M5, on the evening of 1 February, and M4, whose date cannot be read.
    EXPECT_EQ(page->filteredCount(), 2);
    page->clearFilters();
    // No article bears this name; the one movement left is that of Coupe, whose kind is Service.
    type("searchField", "service");
    WAIT_EQ(page->filteredCount(), 1, 2000);
    EXPECT_EQ(find<QLabel>("countLine")->text(), "Tous les articles — 1 mouvement");
    // All four of P1's movements come back, although the search typed just before had kept only
    // P2's.
    page->selectProduct(StockService::instance().getProduct("P1"));
    EXPECT_EQ(page->filteredCount(), 4);
    // The kind is applied on top of the chosen product: P1 is no service, so nothing is left.
    page->setTpdFilter(QStringLiteral("Service"));
    EXPECT_EQ(page->filteredCount(), 0);
    EXPECT_EQ(find<QLabel>("emptyText")->text(), "🕘\nAucun mouvement trouvé");

    // Only the first screenful animates.
    EXPECT_EQ(StockHistoryPage::rowEntranceMs(0, 8), 300);
    // Each row starts 50 ms after the one above it: 300 + 7 × 50 = 650. Row 500 lies beyond the
    // first 8 and gets no delay.
    EXPECT_EQ(StockHistoryPage::rowEntranceMs(7, 8), 650);
    EXPECT_EQ(StockHistoryPage::rowEntranceMs(500, 8), 0);
    EXPECT_EQ(StockHistoryPage::formatQty(2.001), "2");
    EXPECT_EQ(StockHistoryPage::formatQty(2.5), "2.5");
}

// In the period shown at first, M1's 3.5 sold rounds to 4; the cancelled sale M3 counts with the
// purchases and brings them to 2, as M2's 0.4 is too little to add a unit; M4's unknown type is
// the one adjustment. M5 is 40 days old and M6 has no readable date, so neither is counted.
TEST_F(StockAdmin, statisticsSumTheirSidesAndTheCatalogue)
{
    const QDateTime now = Clock::now();
    auto at = [now](qint64 secsBack) { return now.addSecs(-secsBack).toString("yyyy-MM-ddTHH:mm:ss.zzz"); };
    // The price is rounded before it is multiplied: 5 × 1501 is 7505, where 5 × 1500.50 would give
    // 7502.5.
    addProduct("P1", "Savon", "5", "1500.50");
    addProduct("P2", "Lessive", "2.5", "100");
    addProduct("P3", "Bougie", "0", "100");
    addStock("LS1", "P3", "L1", 3.5);
    addMovement("M1", "P1", "VENTE", -3.5, at(60));
    addMovement("M2", "P2", "ACHAT", 0.4, at(120));
    addMovement("M3", "P1", "ANNULATION_VENTE", 2, at(180));
    addMovement("M4", "P1", "MAL ECRIT", 1, at(240));
    addMovement("M5", "P1", "VENTE", 9, at(40 * 86400));
    addMovement("M6", "P1", "VENTE", 9, "pas une date");
    auto *page = push(new StockGlobalStatsPage, QSize(1200, 1000));
    const StockStats &s = page->stats();
    EXPECT_EQ(s.totalSales, 4);
    EXPECT_EQ(s.totalPurchases, 2);
    EXPECT_EQ(s.totalAdjustments, 1);
    EXPECT_EQ(s.movementCount, 4);
    ASSERT_EQ(s.movementsByType.size(), 4);
    EXPECT_EQ(s.movementsByType[0].first, StockMovementType::VENTE) << "the newest type first";
    EXPECT_EQ(s.movementsByType[1].second, 0) << "an ACHAT of 0.4 still has its slice";
    EXPECT_EQ(s.productCount, 3);
    // The derived stock: P3's stock at a location is not among its records.
    EXPECT_EQ(s.inStockCount, 2);
    EXPECT_EQ(s.outOfStockCount, 1);
    // 5 × 1501 + 2.5 × 100
    EXPECT_EQ(s.totalStockValue, 7505 + 250);
    grabToPng(page, "stock_statistics");
    page->setPeriod("365");
    // A year takes in M5. M6 stays out, unlike in the history, where unreadable dates pass the
    // period.
    EXPECT_EQ(page->stats().movementCount, 5);
}

// The first tab lists both returns, tab 1 the one with statut "1" and tab 2 the one with "0",
// which reads "En attente".
TEST_F(StockAdmin, returnsListsByTab)
{
    auto add = [](const QString &id, const QString &type, const QString &statut) {
        auto r = std::make_shared<AllRetour>();
        r->retourId = id;
        r->vid = "VENTE-123456789";
        r->date = "2024-03-01 10:00";
        r->auteur = "tok";
        r->motif = "";
        r->montant = "12500";
        r->typeString = type;
        r->statut = statut;
        ASSERT_TRUE(Boxes::getRetours().value().add(r).ok());
    };
    add("RET-1234567890", "ENDOMMAGE", "1");
    add("R2", "AUTRE", "0");
    push(new RetoursManagementPage);
    auto *page = qobject_cast<RetoursManagementPage *>(find("RetoursManagementPage"));
    EXPECT_EQ(page->filteredRetours().size(), 2);
    // An id this long is cut after its first eight characters.
    EXPECT_EQ(find<QLabel>("retourTitle")->text(), "Retour #RET-1234...");
    EXPECT_EQ(find<QLabel>("retourAmount")->text(), "12.500 XOF");
    page->setTab(1);
    EXPECT_EQ(page->filteredRetours().size(), 1);
    page->setTab(2);
    // Lets the list be redrawn for the new tab before its labels are read.
    settle();
    ASSERT_EQ(page->filteredRetours().size(), 1);
    EXPECT_EQ(page->filteredRetours()[0]->retourId, QStringLiteral("R2"));
    EXPECT_EQ(find<QLabel>("retourState")->text(), "En attente");
    // No return items were stored for R2, and zero takes the singular.
    EXPECT_EQ(find<QLabel>("retourCount")->text(), "0 article");
}

} // namespace
