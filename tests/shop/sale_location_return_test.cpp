#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "crm/achat/achat.h"
#include "crm/achat/achat_return_stock.h"
#include "crm/achat/achat_sale.h"
#include "models/business_id.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/stock/retour_service.h"
#include "services/stock/stock_service.h"
#include "vente/editvente/edit_vente.h"
#include "vente/editvente/edit_vente_state.h"

namespace {

// A counter sale takes its units from locations: Savon from the default
// location (the first active one), Riz from the depot its line names. Its
// cancellation and its edit from the receipt give those units back there.
class SaleLocationReturn : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        if (HasFatalFailure())
            return;
        addLocation("L1", "Boutique", true, "BOUTIQUE");
        addLocation("L2", "Dépôt");
        addProduct("PA", "Savon", "10", "1000");
        addProduct("PB", "Riz", "10", "2000");
        addStock("sa", "PA", "L1", 6);
        addStock("sb", "PB", "L2", 5);
        StockService::instance().invalidateAll();
        sell();
    }

    void sell()
    {
        SaleInput in;
        in.venteId = BusinessId::next();
        in.venteDate = Clock::now();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("10000");
        for (const auto &[pid, qt, location] : {std::tuple{"PA", "4", ""}, std::tuple{"PB", "3", "L2"}}) {
            const auto product = StockService::instance().getProduct(pid);
            ASSERT_TRUE(product);
            Json line = Json::object();
            line["key"] = product->key()->integer();
            line["pid"] = pid;
            line["nom"] = JsonText::toStd(product->nom.value_or(QString()));
            line["prix"] = JsonText::toStd(product->prix.value_or(QString()));
            line["image"] = "";
            line["qt"] = qt;
            if (*location)
                line["locationId"] = location;
            in.lines.push_back(CartLine::read(line));
        }
        QString error;
        const auto sale = SaleWriter::recordLocally(in, false, &error);
        ASSERT_TRUE(sale) << error.toStdString();
        ASSERT_TRUE(OfflineWrite::queue(sale->change));
        vente = sale->vente;
        venteKey = sale->key;
    }

    static double at(const char *pid, const char *location)
    {
        const auto record = stockAt(pid, location);
        return record ? record->quantity.value_or(-1) : -1;
    }

    Achat *receipt()
    {
        auto *page = push(new Achat(AchatSale::fromMap(Json{{"vid", JsonText::toStd(*vente->vid)},
                                                            {"key", std::to_string(venteKey)}})));
        settle();
        return page;
    }

    void cancel()
    {
        Achat *page = receipt();
        page->handleCancellation();
        WAIT_FOR(find("cancelSaleYes") != nullptr, 3000);
        click(find("cancelSaleYes"));
        WAIT_FOR(navigator->depth() == 1, 5000);
    }

    // The sale's editor, opened from its receipt.
    void openEditor()
    {
        receipt()->editVente();
        WAIT_FOR(qobject_cast<EditVente *>(navigator->currentPage()) != nullptr, 3000);
        editor = qobject_cast<EditVente *>(navigator->currentPage());
        ASSERT_EQ(editor->state().selected.size(), 2u);
    }

    // The index of the product's line in the editor.
    int lineOf(const char *pid) const
    {
        return JsonText::textOf(editor->state().selected[0], "pid") == QLatin1String(pid) ? 0 : 1;
    }

    void payEditInCash(const char *recu)
    {
        settle();
        type("recuField", recu);
        click(find("reglerButton"));
        WAIT_FOR(find("editModeCash") != nullptr, 3000);
        click(find("editModeCash"));
    }

    void backToFirstPage()
    {
        WAIT_FOR(navigator->depth() <= 2, 5000);
        while (navigator->depth() > 1)
            navigator->pop();
        settle();
    }

    // The give-back movements of the sale, as product -> destination.
    QMultiHash<QString, QString> givenBack() const
    {
        QMultiHash<QString, QString> out;
        for (const auto &m : all(Boxes::getStockMovements()))
            if (m->referenceId == vente->vid && m->quantity.value_or(0) > 0)
                out.insert(m->productId.value_or(QString()), m->toLocationId.value_or(QStringLiteral("aucun")));
        return out;
    }

    std::shared_ptr<AllVente> vente;
    quint32 venteKey = 0;
    EditVente *editor = nullptr;
};

TEST_F(SaleLocationReturn, TheCancellationGivesEachLocationTheUnitsItGave)
{
    ASSERT_EQ(at("PA", "L1"), 2);
    ASSERT_EQ(at("PB", "L2"), 2);

    cancel();
    EXPECT_EQ(at("PA", "L1"), 6);
    EXPECT_EQ(at("PB", "L2"), 5);
    EXPECT_EQ(givenBack(), (QMultiHash<QString, QString>{{"PA", "L1"}, {"PB", "L2"}}));
    // The movement tells the other devices where the units went, as the
    // sale's movement told them where they came from.
    QStringList destinations;
    for (const auto &u : updates("stock_movement"))
        if (row(u)["type"] == "ANNULATION_VENTE")
            destinations << JsonText::textOf(row(u), "toLocationId");
    destinations.sort();
    EXPECT_EQ(destinations, (QStringList{"L1", "L2"}));
    EXPECT_EQ(StockService::instance().getCurrentStock("PA"), 10);
}

// Every change of a location's stock is queued with what it took or gave
// back there, so that the other devices and the service follow it.
TEST_F(SaleLocationReturn, TheSaleAndItsCancellationQueueEachLocationsChange)
{
    auto queued = [this] {
        QStringList out;
        for (const auto &u : updates("product_location_stock"))
            out << QStringLiteral("%1 %2 %3=%4 (%5)")
                       .arg(*u->action, *u->keyp, JsonText::textOf(row(u), "locationId"),
                            QString::number(row(u)["quantity"].get<double>()),
                            QString::number(row(u)["quantityChange"].get<double>()));
        return out;
    };
    EXPECT_EQ(queued(), (QStringList{"update sa L1=2 (-4)", "update sb L2=2 (-3)"}));
    cancel();
    EXPECT_EQ(queued(), (QStringList{"update sa L1=2 (-4)", "update sb L2=2 (-3)", "update sa L1=6 (4)",
                                     "update sb L2=5 (3)"}));
}

// The edit gives back what it no longer sells; the later cancellation gives
// the rest, never more than the location gave.
TEST_F(SaleLocationReturn, AnEditGivesBackWhatItNoLongerSellsAndTheCancellationTheRest)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    editor->state().decrement(lineOf("PA"));
    ASSERT_NO_FATAL_FAILURE(payEditInCash("10000"));
    WAIT_FOR(at("PA", "L1") == 3, 5000);
    EXPECT_EQ(at("PB", "L2"), 2);
    EXPECT_EQ(givenBack(), (QMultiHash<QString, QString>{{"PA", "L1"}}));
    ASSERT_NO_FATAL_FAILURE(backToFirstPage());

    cancel();
    EXPECT_EQ(at("PA", "L1"), 6);
    EXPECT_EQ(at("PB", "L2"), 5);
}

// An edit that sells more of a product takes the extra units from the
// location the sale sold it from, and names it, so that the cancellation
// later gives them back there.
TEST_F(SaleLocationReturn, AnEditThatSellsMoreTakesTheUnitsFromTheLocationItSoldFrom)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    editor->state().increment(lineOf("PB"));
    editor->state().increment(lineOf("PB"));
    ASSERT_NO_FATAL_FAILURE(payEditInCash("20000"));
    WAIT_FOR(at("PB", "L2") == 0, 5000);
    EXPECT_EQ(at("PA", "L1"), 2);
    QStringList sources;
    for (const auto &m : all(Boxes::getStockMovements()))
        if (m->referenceId == vente->vid && m->productId == QStringLiteral("PB"))
            sources << m->fromLocationId.value_or(QStringLiteral("aucun"));
    EXPECT_EQ(sources, (QStringList{"L2", "L2"}));
    ASSERT_NO_FATAL_FAILURE(backToFirstPage());

    cancel();
    EXPECT_EQ(at("PA", "L1"), 6);
    EXPECT_EQ(at("PB", "L2"), 5);
}

// Riz was sold 3 from the depot; 2 come back sound and 1 damaged. The sound
// ones are in stock again, at the depot, in the return's own write; they
// travel as every stock change does: behind the return, its movement and
// the depot's new figure are queued.
TEST_F(SaleLocationReturn, SoundReturnedUnitsComeBackToStockAndToTheirLocationOnce)
{
    ASSERT_EQ(StockService::instance().getCurrentStock("PB"), 7);
    ASSERT_EQ(at("PB", "L2"), 2);
    const qsizetype queuedBefore = updates().size();
    const QString vid = *vente->vid;
    const QList<RetourService::Line> lines{
        {{"pid", "PB"}, {"nom", "Riz"}, {"quant", "2.0"}, {"prix", "2000"}, {"type", "NON_ENDOMMAGE"}},
        {{"pid", "PB"}, {"nom", "Riz"}, {"quant", "1.0"}, {"prix", "2000"}, {"type", "ENDOMMAGE"}, {"raison", "Sac percé"}},
    };
    const RetourService::Created created = RetourService().createRetour(
        lines, QStringLiteral("Retour de vente ") + vid, vid, nullptr, {},
        [&](RecordBatch &batch) { return AchatReturnStock::backToLocations(vid, lines, batch); });
    ASSERT_TRUE(created.ok) << created.errorString.toStdString();

    EXPECT_EQ(StockService::instance().getCurrentStock("PB"), 9);
    EXPECT_EQ(at("PB", "L2"), 4);
    EXPECT_EQ(at("PA", "L1"), 2);
    const auto queued = updates();
    QStringList tables;
    for (qsizetype i = queuedBefore; i < queued.size(); ++i)
        tables << queued[i]->table.value_or(QString());
    // The return's movement, then the one that puts its units back at their
    // location, ahead of the record it explains.
    EXPECT_EQ(tables, (QStringList{"retour", "stock_movement", "stock_movement", "product_location_stock"}));
    EXPECT_TRUE(givenBack().isEmpty()) << "the return's movement names the return, not the sale";

    // A fourth unit was never sold: refused, and nothing moves.
    const QList<RetourService::Line> last{
        {{"pid", "PB"}, {"nom", "Riz"}, {"quant", "1.0"}, {"prix", "2000"}, {"type", "NON_ENDOMMAGE"}}};
    EXPECT_FALSE(RetourService()
                     .createRetour(last, QStringLiteral("Retour de vente ") + vid, vid, nullptr, {},
                                   [&](RecordBatch &batch) { return AchatReturnStock::backToLocations(vid, last, batch); })
                     .ok)
        << "the three sold are all back";
    EXPECT_EQ(at("PB", "L2"), 4);
    EXPECT_EQ(StockService::instance().getCurrentStock("PB"), 9);
}

} // namespace
