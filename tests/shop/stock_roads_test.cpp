#include "shop_fixture.h"

#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "models/business_id.h"
#include "product/import/product_excel_import.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/socket/socket_service.h"
#include "services/stock/location_ledger.h"
#include "services/stock/stock_service.h"
#include "services/sync/sync_dispatcher.h"
#include "shop/pages/locations/location_changes.h"
#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/locations/location_index.h"
#include "shop/pages/locations/location_widgets.h"
#include "shop/pages/stock/inventor_page.h"
#include "shop/pages/stock/stock_dispatch_page.h"
#include "shop/pages/stock/stock_overview.h"
#include "support/placed_figures.h"
#include "support/qtry.h"
#include "support/stock_road_drivers.h"
#include "vente/editvente/edit_vente_state.h"
#include "vente/service_vente/service_vente_page.h"
#include "vente/service_vente/service_vente_recording.h"
#include "vente/ventab/vente_tab.h"
#include "vente/ventab/vente_tab_state.h"

#include <QComboBox>
#include <QLabel>
#include <QMap>
#include <cmath>
#include <functional>

// Every road that changes a product's stock leaves it whole: after it, the
// stock the catalogue shows, what each location holds and what is left to
// place agree (the locations and what is left to place make the stock, and
// none is below zero), and the locations screens read the same figures.
//
// The shop of every road: Riz, 10 in stock, 4 at the shop's place
// (Boutique, the default location) and 3 at the depot, so 3 left to place.
namespace stock_roads_test {

// Riz's stock, its units at the Boutique and at the depot, what is left to place.
using Figures = PlacedFigures;

class StockRoads;

struct Road {
    const char *name;
    std::function<void(StockRoads &)> run;
    Figures expected;
    const char *pid = "RIZ";
};

void PrintTo(const Road &road, std::ostream *out)
{
    *out << road.name;
}

class StockRoads : public ShopFixture, public ::testing::WithParamInterface<Road>
{
public:
    void SetUp() override
    {
        ShopFixture::SetUp();
        if (HasFatalFailure())
            return;
        LocationSale::setPauseForTesting(0);
        EditVenteState::setSavePauseForTesting(0);
        TrocPage::setReceiptDelayForTesting(0);
        VenteTab::setOpenReceipt([](QWidget *, const Json &, std::function<void()> closed) {
            if (closed)
                closed();
        });
        addLocation("B", "Boutique", true, "BOUTIQUE");
        addLocation("D", "Dépôt");
        addProduct("RIZ", "Riz", "10", "1000");
        addStock("sB", "RIZ", "B", 4);
        addStock("sD", "RIZ", "D", 3);
        StockService::instance().invalidateAll();
        // As a start does: the units placed without a movement are each
        // place's opening.
        ASSERT_EQ(LocationLedger::instance().adoptRecords(), 2);
        ASSERT_EQ(figuresOf("RIZ"), (Figures{10, 4, 3, 3}));
    }
    void TearDown() override
    {
        VenteTab::setOpenReceipt(nullptr);
        ShopFixture::TearDown();
    }

    static QMap<QString, double> heldOf(const QString &pid) { return PlacedFigures::heldOf(pid); }
    static Figures figuresOf(const QString &pid)
    {
        return PlacedFigures::of(pid, QStringLiteral("B"), QStringLiteral("D"));
    }

    static Json line(const QString &pid, const QString &qt, const QString &location = {})
    {
        return StockRoadDrivers::line(pid, qt, location);
    }

    // A counter sale of the lines; its id.
    QString sell(const Json &lines)
    {
        const std::optional<RecordedSale> sale = StockRoadDrivers::sell(lines);
        if (!sale)
            return {};
        m_vente = sale->vente;
        m_venteKey = sale->key;
        return *sale->vente->vid;
    }

    void tableTab(const Json &lines)
    {
        auto tab = std::make_shared<AllVentab>();
        tab->vtid = BusinessId::nextText();
        tab->selecteds = JsonText::dumpText(lines);
        tab->tabid = QStringLiteral("0");
        tab->vid = QString();
        tab->date = QStringLiteral("2025-01-01 10:00:00.000");
        tab->auteur = QStringLiteral("tok-secret");
        ASSERT_TRUE(Boxes::getVentabs().value().add(tab).ok());
        VenteTab screen(*tab);
        screen.state().setMontantRecuSaisi(QStringLiteral("100000"));
        const qsizetype before = Boxes::getVentes().value().length();
        screen.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
        WAIT_FOR(screen.findChildren<SaleWriter *>().isEmpty() && Boxes::getVentes().value().length() > before, 10000);
    }

    void serviceSale(const Json &lines)
    {
        ServiceVentePage page({});
        page.resize(1280, 800);
        page.show();
        ServiceVenteState &st = page.state();
        st.setCart(lines);
        st.montantRecuController.setText(QStringLiteral("100000"));
        const qsizetype before = Boxes::getVentes().value().length();
        page.recorder().createVente();
        WAIT_FOR(page.findChildren<SaleWriter *>().isEmpty() && Boxes::getVentes().value().length() > before, 10000);
    }

    void barter()
    {
        StockRoadDrivers::barter(QStringLiteral("RIZ"));
        ASSERT_EQ(Boxes::getTrocs().value().length(), 1);
    }
    void saleFromTheDepot()
    {
        StockRoadDrivers::saleFromLocation(QStringLiteral("D"), QStringLiteral("RIZ"));
        ASSERT_EQ(Boxes::getVentes().value().length(), 1);
    }
    static void giveBack(const QString &vid, const char *quant, const char *type)
    {
        StockRoadDrivers::giveBack(vid, QStringLiteral("RIZ"), QString::fromLatin1(quant), QString::fromLatin1(type));
    }

    // The last sale cancelled from its receipt.
    void cancelLastSale()
    {
        auto *page = push(new Achat(
            AchatSale::fromMap(Json{{"vid", JsonText::toStd(*m_vente->vid)}, {"key", std::to_string(m_venteKey)}})));
        settle();
        page->handleCancellation();
        WAIT_FOR(find("cancelSaleYes") != nullptr, 3000);
        click(find("cancelSaleYes"));
        WAIT_FOR(navigator->depth() == 1, 5000);
    }

    void editLastSale(const Json &lines) { EXPECT_EQ(StockRoadDrivers::edit(m_vente, m_venteKey, lines), QString()); }

    void transfer(const char *from, const char *to, double quantity)
    {
        const auto source = LocationChanges::firstStock(QStringLiteral("RIZ"), QString::fromLatin1(from));
        ASSERT_TRUE(source);
        ASSERT_TRUE(LocationChanges::moveStock(source, QString::fromLatin1(to), quantity, false).ok());
    }

    // What is left to place put at the depot on the dispatch screen.
    void dispatch(const char *quantity)
    {
        push(new StockDispatchPage);
        for (const auto &[name, data] : {std::pair{"productCombo", "RIZ"}, {"locationCombo", "D"}}) {
            auto *combo = find<QComboBox>(QString::fromLatin1(name));
            ASSERT_TRUE(combo);
            const int i = combo->findData(QString::fromLatin1(data));
            ASSERT_GE(i, 0) << name;
            combo->setCurrentIndex(i);
        }
        type("quantityField", QString::fromLatin1(quantity));
        click(find<QPushButton>("dispatchButton"));
        EXPECT_EQ(snack(), QStringLiteral("Stock dispatché avec succès"));
    }

    static void purchase(const char *quant)
    {
        StockRoadDrivers::purchase(QStringLiteral("RIZ"), QString::fromLatin1(quant));
    }

    void stockOut(double quantity)
    {
        EXPECT_TRUE(StockService::instance().recordStockOut(QStringLiteral("RIZ"), QStringLiteral("Casse / Perte"),
                                                            quantity, QString()));
    }

    // Riz counted on the inventory form.
    void count(const char *quantity)
    {
        push(new InventorPage(StockService::instance().getProduct(QStringLiteral("RIZ")), QStringLiteral("G1")));
        type("quantField", QString::fromLatin1(quantity));
        click(find<QPushButton>("saveButton"));
        WAIT_FOR(!find("InventorPage"), 3000);
    }

    // Rows applied as the incremental pull applies another device's changes.
    static void pull(const char *table, const char *action, const Json &rows)
    {
        SyncIndexes indexes;
        QString error;
        ASSERT_TRUE(indexes.build(&error)) << error.toStdString();
        SyncApplyContext context;
        context.kind = SyncRunKind::Incremental;
        context.indexes = &indexes;
        context.table = QString::fromLatin1(table);
        ASSERT_TRUE(SyncDispatcher::dispatch(QString::fromLatin1(action), rows, context).applied) << table;
        // As the end of a pull's turn does.
        LocationLedger::instance().reconcileTouched(false);
    }

    std::shared_ptr<AllVente> m_vente;
    quint32 m_venteKey = 0;
};

TEST_P(StockRoads, theStockTheLocationsAndWhatIsLeftToPlaceAgree)
{
    const Road &road = GetParam();
    road.run(*this);
    StockService::instance().invalidateAll();
    // A road whose product is made on the way names it by its name.
    QString pid = QString::fromUtf8(road.pid);
    if (pid.startsWith(QStringLiteral("nom:"))) {
        for (const auto &p : Boxes::getProducts().value().values())
            if (p->nom == pid.mid(4))
                pid = p->pid.value_or(QString());
    }
    const Figures after = figuresOf(pid);
    EXPECT_EQ(after, road.expected);

    // No location holds a unit the shop does not have.
    EXPECT_GE(after.toPlace, -1e-9);
    const QMap<QString, double> held = heldOf(pid);
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        EXPECT_GE(it.value(), -1e-9) << it.key().toStdString();
    // Each location holds what its movements put there, read afresh.
    LocationLedger::instance().forgetAll();
    const QHash<QString, double> moved = LocationLedger::instance().figures(pid);
    for (const QString &location : {QStringLiteral("B"), QStringLiteral("D")})
        EXPECT_NEAR(moved.value(location), held.value(location), 1e-9) << "mouvements de " << location.toStdString();
    // The locations screens and the stock service show the same: each
    // location's stock, what is placed and what the dispatch offers.
    const double placed = after.stock - after.toPlace;
    LocationIndex index;
    index.load();
    EXPECT_EQ(index.stockInLocation(pid, QStringLiteral("B")) + index.stockInLocation(pid, QStringLiteral("D")),
              std::llround(placed));
    EXPECT_EQ(index.dispatched(pid), std::llround(placed));
    EXPECT_EQ(index.totalStock(pid), qint64(std::floor(after.stock + 1e-9)));
    EXPECT_EQ(index.availableForDispatch(pid), qint64(std::floor(after.toPlace + 1e-9)));
    const StockPlacement::Of of = StockService::instance().placement(pid);
    EXPECT_EQ((Figures{of.stock, of.at("B"), of.at("D"), of.toPlace()}), after);
    // The stock report shows the same stock.
    const QString name = StockService::instance().getProduct(pid)->nom.value_or(QString());
    const QList<StockReportLine> report = StockOverviewData::read().reportLines();
    const auto line =
        std::find_if(report.begin(), report.end(), [&](const StockReportLine &l) { return l.nom == name; });
    ASSERT_NE(line, report.end()) << name.toStdString();
    EXPECT_DOUBLE_EQ(line->stock, after.stock);
}

// One case a row.
// clang-format off
const Road roads[] = {
    {"vente_au_comptoir_depuis_la_boutique", [](StockRoads &t) { t.sell(Json::array({StockRoads::line("RIZ", "5", "B")})); },
     {5, 0, 3, 2}},
    {"vente_au_comptoir_sans_emplacement", [](StockRoads &t) { t.sell(Json::array({StockRoads::line("RIZ", "2")})); },
     {8, 2, 3, 3}},
    {"deux_lignes_d_une_vente", [](StockRoads &t) {
         t.sell(Json::array({StockRoads::line("RIZ", "3", "B"), StockRoads::line("RIZ", "3", "B")}));
     },
     {4, 0, 3, 1}},
    {"vente_d_une_table", [](StockRoads &t) { t.tableTab(Json::array({StockRoads::line("RIZ", "5", "B")})); },
     {5, 0, 3, 2}},
    // No movement of its own, yet its line lowers the stock: its units leave the shop's place.
    {"vente_de_services", [](StockRoads &t) { t.serviceSale(Json::array({StockRoads::line("RIZ", "2")})); },
     {8, 2, 3, 3}},
    {"troc", [](StockRoads &t) { t.barter(); }, {9, 3, 3, 3}},
    {"vente_depuis_un_emplacement", [](StockRoads &t) { t.saleFromTheDepot(); }, {9, 4, 2, 3}},
    {"retour_non_endommage", [](StockRoads &t) {
         const QString vid = t.sell(Json::array({StockRoads::line("RIZ", "5", "B")}));
         t.giveBack(vid, "2.0", "NON_ENDOMMAGE");
     },
     {7, 2, 3, 2}},
    {"retour_endommage", [](StockRoads &t) {
         const QString vid = t.sell(Json::array({StockRoads::line("RIZ", "5", "B")}));
         t.giveBack(vid, "2.0", "ENDOMMAGE");
     },
     {5, 0, 3, 2}},
    // Each unit goes back where it left from: 4 to the Boutique, 1 left to place.
    {"annulation", [](StockRoads &t) {
         t.sell(Json::array({StockRoads::line("RIZ", "5", "B")}));
         t.cancelLastSale();
     },
     {10, 4, 3, 3}},
    {"modification", [](StockRoads &t) {
         t.sell(Json::array({StockRoads::line("RIZ", "2", "B")}));
         t.editLastSale(Json::array({StockRoads::line("RIZ", "8", "B")}));
     },
     {2, 0, 2, 0}},
    // 4 from the Boutique, 2 of what is left to place; back to one sold:
    // the Boutique's 4 go back there, 1 stays to place.
    {"modification_d_une_vente_de_deux_places", [](StockRoads &t) {
         t.sell(Json::array({StockRoads::line("RIZ", "6", "B")}));
         t.editLastSale(Json::array({StockRoads::line("RIZ", "1", "B")}));
     },
     {9, 4, 3, 2}},
    {"transfert_interne", [](StockRoads &t) { t.transfer("D", "B", 2); }, {10, 6, 1, 3}},
    {"dispatch", [](StockRoads &t) { t.dispatch("3"); }, {10, 4, 6, 0}},
    {"entree_de_stock", [](StockRoads &t) { t.purchase("5"); }, {15, 9, 3, 3}},
    {"sortie_de_stock", [](StockRoads &t) { t.stockOut(4); }, {6, 3, 3, 0}},
    {"inventaire", [](StockRoads &t) { t.count("5"); }, {5, 2, 3, 0}},
    {"synchronisation", [](StockRoads &) {
         // Another device sold 2 from the Boutique and bought 5.
         StockRoads::pull("vente", "create",
                          Json::array({{{"vid", "9001"}, {"date", "2026-01-02 10:00"}, {"montant", "2000"}, {"type", "1"},
                                        {"shopid", "12"},
                                        {"items", Json::array({{{"pid", "RIZ"}, {"nom", "Riz"}, {"prix", "1000"},
                                                                {"qt", "2"}}})}}}));
         StockRoads::pull("stock_movement", "create",
                          Json::array({{{"movementId", "m9001"}, {"productId", "RIZ"}, {"type", "VENTE"},
                                        {"quantity", -2.0}, {"fromLocationId", "B"}, {"referenceId", "9001"},
                                        {"shopid", "12"}}}));
         StockRoads::pull("product_location_stock", "update",
                          Json::array({{{"stockId", "sB"}, {"productId", "RIZ"}, {"locationId", "B"}, {"quantity", 2.0},
                                        {"quantityChange", -2.0}, {"shopid", "12"}}}));
         StockRoads::pull("stock", "create",
                          Json::array({{{"sid", "e1"}, {"pid", "RIZ"}, {"prix", "700"}, {"quant", "5"},
                                        {"date", "2026-01-02 09:00:00"}, {"provider", "Grossiste"}, {"shopid", "12"}}}));
     },
     {13, 2, 3, 8}},
    {"importation", [](StockRoads &) {
         QString error;
         std::optional<ProductExcelImport::Summary> summary;
         ProductExcelImport::importBytes(nullptr, ProductExcelImport::templateBytes(&error), {},
                                         [&](const ProductExcelImport::Summary &s) { summary = s; });
         ASSERT_TRUE(TestWait::until([&] { return summary.has_value(); }, 20000));
     },
     {10, 10, 0, 0}, "nom:Produit Exemple"},
    {"changement_recu_en_direct", [](StockRoads &) {
         SocketService::instance().handleMessage(
             QStringLiteral("database_update"),
             Json::parse(R"({"table":"product","action":"create","shopid":"12",
                             "data":[{"pid":"SEL","nom":"Sel","quant":"6","prix":"300","shopid":"12"}]})"));
         ASSERT_TRUE(TestWait::until([] { return StockService::instance().getProduct(QStringLiteral("SEL")) != nullptr; },
                                     5000));
     },
     {6, 0, 0, 6}, "SEL"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EveryRoad, StockRoads, ::testing::ValuesIn(roads),
                         [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

// The seller who asks a location for more than it holds, while the rest of
// the shop has them, is told where they are and which screen brings them.
TEST_F(StockRoads, aSaleALocationCannotGiveSaysWhereTheUnitsAre)
{
    SaleInput in;
    in.lines = CartLine::readAll(Json::array({line("RIZ", "4", "D")}));
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(in),
              QStringLiteral("Stock insuffisant pour « Riz » à l'emplacement « Dépôt »: disponible 3 (demandé: 4). "
                             "Ailleurs: « Boutique » 4, 3 à placer. Pour les y amener: Stock ⋮ › Gestion des "
                             "emplacements › Transfert interne ou Dispatch de stock"));
    // The shop's place sells what is left to place too.
    in.lines = CartLine::readAll(Json::array({line("RIZ", "7", "B")}));
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(in), QString());
    in.lines = CartLine::readAll(Json::array({line("RIZ", "8", "B")}));
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(in),
              QStringLiteral("Stock insuffisant pour « Riz » à l'emplacement « Boutique »: disponible 7 (demandé: 8). "
                             "Ailleurs: « Dépôt » 3. Pour les y amener: Stock ⋮ › Gestion des emplacements › "
                             "Transfert interne"));
    // Once every unit is at the shop's place, more than the shop holds is
    // the product's own rule (no alert blocks it).
    transfer("D", "B", 3);
    in.lines = CartLine::readAll(Json::array({line("RIZ", "12", "B")}));
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(in), QString());
}

// Two devices took the same units: the location's screen says which
// products it holds below zero.
TEST_F(StockRoads, aLocationBelowZeroIsShownOnItsScreen)
{
    addStock("sB", "RIZ", "B", -2);
    push(new LocationDetailPage(Boxes::getLocations().value().get(StoreKey(QStringLiteral("B")))));
    WAIT_FOR(find<QLabel>("negativeStockWarning") != nullptr, 3000);
    EXPECT_EQ(
        find<QLabel>("negativeStockWarning")->text(),
        QStringLiteral("⚠  Stock négatif à l'emplacement : « Riz » -2. Deux appareils ont pris les mêmes unités : "
                       "recomptez ces produits."));
    push(new LocationDetailPage(Boxes::getLocations().value().get(StoreKey(QStringLiteral("D")))));
    EXPECT_STAYS(find<QLabel>("negativeStockWarning") == nullptr, 200);
}

// A location's page shows, beside what it holds of a product, what the
// shop holds of it that no location holds yet.
TEST_F(StockRoads, aLocationsPageShowsWhatIsLeftToPlace)
{
    push(new LocationDetailPage(Boxes::getLocations().value().get(StoreKey(QStringLiteral("B")))));
    ASSERT_TRUE(shown<QLabel>("stockToPlace"));
    EXPECT_EQ(labelText("stockToPlace"), QStringLiteral("À placer: ") + LocationWidgets::realText(3));
    // Once dispatched, nothing is left to place: the line goes.
    dispatch("3");
    push(new LocationDetailPage(Boxes::getLocations().value().get(StoreKey(QStringLiteral("B")))));
    ASSERT_TRUE(shown<QWidget>("stockRow"));
    EXPECT_EQ(find<QLabel>("stockToPlace"), nullptr);
}

} // namespace stock_roads_test
