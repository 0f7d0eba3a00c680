#pragma once

#include "core/dates/clock.h"
#include "crm/achat/achat_return_stock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "product/addeur/addeur_recording.h"
#include "services/offline_write.h"
#include "services/sale/customer_slots.h"
#include "services/sale/sale_writer.h"
#include "services/stock/retour_service.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_sale.h"
#include "support/qtry.h"
#include "vente/editvente/edit_vente.h"
#include "vente/editvente/edit_vente_state.h"
#include "vente/troc/troc_page.h"
#include "vente/troc/troc_page_state.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

// The roads that move a product's stock, driven as the screens drive them,
// for the tests that check the stock after each one.
namespace StockRoadDrivers {

// A cart line of the product at 1000 F, from `location` when one is named.
inline Json line(const QString &pid, const QString &qt, const QString &location = {})
{
    const auto product = StockService::instance().getProduct(pid);
    EXPECT_TRUE(product) << pid.toStdString();
    Json l = Json::object();
    l["key"] = product ? product->key()->integer() : 0;
    l["pid"] = JsonText::toStd(pid);
    l["nom"] = JsonText::toStd(product ? product->nom.value_or(QString()) : QString());
    l["prix"] = "1000";
    l["image"] = "";
    l["qt"] = JsonText::toStd(qt);
    if (!location.isEmpty())
        l["locationId"] = JsonText::toStd(location);
    return l;
}

// A counter sale of the lines, held to the counter's refusals and queued.
inline std::optional<RecordedSale> sell(const Json &lines)
{
    SaleInput in;
    in.venteId = BusinessId::next();
    in.venteDate = Clock::now();
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    in.recu = QStringLiteral("100000");
    in.lines = CartLine::readAll(lines);
    EXPECT_EQ(SaleWriter::refusalBeforeWriting(in), QString());
    QString error;
    std::optional<RecordedSale> sale = SaleWriter::recordLocally(in, false, &error);
    EXPECT_TRUE(sale) << error.toStdString();
    if (sale) {
        EXPECT_TRUE(OfflineWrite::queue(sale->change));
    }
    return sale;
}

// Units of the sale `vid` brought back, sound ("NON_ENDOMMAGE") or damaged.
inline void giveBack(const QString &vid, const QString &pid, const QString &quant, const QString &type)
{
    const QList<RetourService::Line> lines{
        {{"pid", pid}, {"nom", QStringLiteral("Retourné")}, {"quant", quant}, {"prix", "1000"}, {"type", type}}};
    const RetourService::Created created = RetourService().createRetour(
        lines, QStringLiteral("Retour de vente ") + vid, vid, nullptr, {},
        [&](RecordBatch &batch) { return AchatReturnStock::backToLocations(vid, lines, batch); });
    EXPECT_TRUE(created.ok) << created.errorString.toStdString();
}

// The sale's lines changed to `lines` in its editor; what it said when refused.
inline QString edit(const std::shared_ptr<AllVente> &sale, quint32 key, const Json &lines)
{
    EditVenteState::setSavePauseForTesting(0);
    EditVente editor(lines, 0, Json(), sale, key);
    EditVenteState &st = editor.state();
    if (!TestWait::until([&] { return st.isLoaded(); }, 5000))
        return QStringLiteral("éditeur non chargé");
    st.selected = lines;
    bool ended = false;
    QString said;
    QObject::connect(&st, &EditVenteState::saveFinished, &editor, [&ended](const Json &) { ended = true; });
    QObject::connect(&st, &EditVenteState::saveFailed, &editor, [&](const QString &message) {
        ended = true;
        said = message;
    });
    st.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
    EXPECT_TRUE(TestWait::until([&] { return ended; }, 10000));
    return said;
}

// A purchase of the product, put at the default location.
inline void purchase(const QString &pid, const QString &quant)
{
    AddeurPurchase p;
    p.pid = pid;
    p.quant = quant;
    p.prix = QStringLiteral("700");
    p.purchaseDate = Clock::now();
    p.entryId = BusinessId::nextText();
    std::optional<QString> outcome;
    AddeurRecording::addStock(p, nullptr, [&](const QString &error, bool, OfflineWrite::Outcome) { outcome = error; });
    EXPECT_TRUE(TestWait::until([&] { return outcome.has_value(); }, 20000));
    EXPECT_EQ(outcome.value_or(QStringLiteral("pas de fin")), QString());
}

// The customer's radio against one unit of the product.
inline void barter(const QString &pid)
{
    TrocPage::setReceiptDelayForTesting(0);
    QVariantList customer(CustomerSlots::slotCount);
    customer[2] = QStringLiteral("Awa");
    customer[3] = QStringLiteral("771234567");
    TrocPage page(customer);
    page.selectShopProductFromSearch(StockService::instance().getProduct(pid));
    page.state().productName->setText(QStringLiteral("Radio"));
    page.state().productCode->setText(QStringLiteral("99999"));
    page.state().difference->setText(QStringLiteral("500"));
    page.createTroc(QStringLiteral("Cash"));
    EXPECT_TRUE(TestWait::until([&] { return !page.state().busy; }, 10000));
}

// One unit of the product sold from the location's own screen.
inline void saleFromLocation(const QString &locationId, const QString &pid)
{
    LocationSale::setPauseForTesting(0);
    QWidget screen;
    LocationSale sale(&screen, Boxes::getLocations().value().get(StoreKey(locationId)));
    sale.showPaymentBottomSheet(StockService::instance().getProduct(pid));
    sale.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
    EXPECT_TRUE(TestWait::until([&] { return !sale.isCreatingVente(); }, 10000));
}

} // namespace StockRoadDrivers
