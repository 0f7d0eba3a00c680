/*
 * Seeds the local boxes with products, sales, items, location stocks, entries, inventories and
 * alerts, so that a stock test can state its starting point in a few lines. The writers go
 * straight to `Boxes`, past `StockService`, so seeding does not run the service's own checks or
 * movements. A test seeds first, then calls the service through `stock()`, and reads back the
 * boxes or the queued changes through `updatesOf`. A failed write is reported by `EXPECT_TRUE`,
 * which marks the test failed but lets it run on.
 */
#pragma once

#include "models/business_id.h"
#include "services/stock/stock_service.h"
#include "services/services_fixture.h"

#include <QSignalSpy>

// The services fixture with writers for the records the stock is made of.
class StockFixture : public ServicesFixture
{
public:
    // `quant` is stored as the text given, so a test can also seed an empty or non-numeric
    // quantity. The check on the write has to be `EXPECT_TRUE`, because the `ASSERT_` macros only
    // compile in functions returning void.
    static std::shared_ptr<AllProduct> addProduct(const QString &pid, const QString &quant,
                                                  const QString &tpd = QStringLiteral("Produit"),
                                                  const QString &nom = QStringLiteral("Savon"))
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->nom = nom;
        p->upcean = QString();
        p->prix = QStringLiteral("1500");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = quant;
        p->tpd = tpd;
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok-secret");
        EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
        return p;
    }

    static std::shared_ptr<AllVente> addSale(const QString &vid, const QString &date)
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date;
        v->montant = QStringLiteral("0");
        v->client = QString();
        v->type = QStringLiteral("1");
        v->recu = QStringLiteral("0");
        v->auteur = QStringLiteral("tok-secret");
        v->mode = QStringLiteral("Espèces");
        v->cpar = QString();
        v->mtc = QStringLiteral("0");
        v->motif = QString();
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        return v;
    }

    // Items count as sold units: a product of "7" with an item of "3" leaves 4 to place. The
    // default `vid` lets a test add one without first creating a sale.
    static std::shared_ptr<AllItem> addItem(const QString &pid, const QString &quant,
                                            const QString &vid = QStringLiteral("v-none"),
                                            const QString &nom = QStringLiteral("Savon"))
    {
        auto i = std::make_shared<AllItem>();
        i->id = BusinessId::nextText();
        i->vid = vid;
        i->nom = nom;
        i->pid = pid;
        i->quant = quant;
        i->prix = QStringLiteral("1500");
        EXPECT_TRUE(Boxes::getItems().value().add(i).ok());
        return i;
    }

    // A product's record at a location, stored under `stockId`.
    static void addLocationStock(const QString &stockId, const QString &pid, const QString &locationId, double quantity)
    {
        // The caller chooses the key, so one product can have several records at the same
        // location, as the adding-up test needs.
        auto s = std::make_shared<ProductLocationStock>();
        s->stockId = stockId;
        s->productId = pid;
        s->locationId = locationId;
        s->quantity = quantity;
        s->lastUpdated = QStringLiteral("2024-01-01T00:00:00.000000");
        EXPECT_TRUE(Boxes::getProductLocationStocks().value().put(StoreKey(stockId), s).ok());
    }

    // The derived stock adds entries by their sign: an entry of "-2.0" on a product of 10 gives 8.
    static std::shared_ptr<AllStock> addEntry(const QString &pid, const QString &quant,
                                              const QString &date = QStringLiteral("2024-03-01 08:00:00.000"),
                                              const QString &achat = QStringLiteral("1000"),
                                              const QString &vente = QString())
    {
        auto s = std::make_shared<AllStock>();
        s->sid = BusinessId::nextText();
        s->productkey = pid;
        s->achat = achat;
        s->quant = quant;
        s->provider = QStringLiteral("Fournisseur");
        s->date = date;
        s->auteur = QStringLiteral("tok-secret");
        s->vente = vente;
        EXPECT_TRUE(Boxes::getStocks().value().add(s).ok());
        return s;
    }

    // `qtr` comes before the date, while `qtt` and `qte` come after it. All are text, so arguments
    // in the wrong order still compile.
    static std::shared_ptr<AllInventory> addInventory(const QString &pid, const QString &qtr, const QString &date,
                                                      const QString &qtt = QString(), const QString &qte = QString())
    {
        auto inv = std::make_shared<AllInventory>();
        inv->invid = BusinessId::nextText();
        inv->productId = pid;
        inv->qtt = qtt;
        inv->qtr = qtr;
        inv->qte = qte;
        inv->ecr = QStringLiteral("0");
        inv->date = date;
        inv->auteur = QStringLiteral("tok-secret");
        EXPECT_TRUE(Boxes::getInventors().value().add(inv).ok());
        return inv;
    }

    // `block` is what makes a sale refusable; an enabled alert without it only warns.
    static std::shared_ptr<StockAlert> addAlert(const QString &pid, qint64 min, qint64 max, bool enabled = true,
                                                bool block = false)
    {
        auto a = std::make_shared<StockAlert>();
        a->productId = pid;
        a->minStock = min;
        a->maxStock = max;
        a->alertEnabled = enabled;
        a->blockSalesWhenLow = block;
        EXPECT_TRUE(Boxes::getStockAlerts().value().add(a).ok());
        return a;
    }

    // The table name is matched whole, so asking for "stock" leaves out the "stock_movement" rows.
    // An update without a table matches no name.
    static QList<std::shared_ptr<AllUpdate>> updatesOf(const QString &table)
    {
        QList<std::shared_ptr<AllUpdate>> out;
        for (const auto &u : Boxes::getUpdates().value().values()) {
            if (u->table == table)
                out << u;
        }
        return out;
    }

    static StockService &stock() { return StockService::instance(); }
};
