/*
 * Prepares a known state for counter tests and supplies builders that write records straight into
 * the boxes. State that outlives a single test, namely the stock service, the hooks and the
 * fallback holders, is emptied both before and after each test, so neither a previous cart nor a
 * previous callback leaks in. The product builders form a chain: addSimple fills a ProductFields,
 * addProduct stores it, and productOf only builds the record. The shop and token put on products
 * match the preferences written during set-up.
 */
#pragma once

#include "models/boxes_fixture.h"
#include "platform/preferences.h"
#include "services/stock/stock_service.h"
#include "vente/vente_catalogue.h"
#include "providers/product_list_notifier.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"
#include "vente/vente_providers.h"

#include <QDateTime>
#include <memory>

// Boxes open, a shop in the preferences and helpers that fill the catalogue.
class VenteFixture : public BoxesFixture
{
protected:
    // The base comes first because everything below relies on its environment. A failed ASSERT
    // here keeps the test body from running at all.
    void SetUp() override
    {
        BoxesFixture::SetUp();
        StockService::instance().invalidateAll();
        VenteHooks::resetAll();
        resetHolders();
        Preferences &prefs = Preferences::instance();
        ASSERT_TRUE(prefs.setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("token"), QStringLiteral("tok")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("typebise"), QStringLiteral("1")));
    }

    // The fallback holders outlive a screen, so a cart or a delayed save from one test would reach
    // the next. clearSavedTabs drops the stored tabs and also cancels a write still pending.
    static void resetHolders()
    {
        const VenteState::Holders holders = Vente::fallbackHolders();
        holders.vente->clearSavedTabs();
        holders.ui->resetForShopChange();
        holders.cart->clear();
        holders.products->invalidate();
    }

    // Hooks set by a test may capture its locals by reference, and those are gone by now, so the
    // hooks are dropped before the base closes down.
    void TearDown() override
    {
        resetHolders();
        VenteHooks::resetAll();
        StockService::instance().invalidateAll();
        BoxesFixture::TearDown();
    }

    // Tests fill this by position, as in {"p3", "Huile 1L", "2200", "0"} for a product with no
    // stock. Reordering the members would silently change what such lists mean.
    struct ProductFields {
        QString pid;
        QString nom;
        QString prix = QStringLiteral("1000");
        QString quant = QStringLiteral("10");
        QString tpd = QStringLiteral("Produit");
        QString upcean = QString();
        bool halfUnit = false;
        std::optional<QString> marque = std::nullopt;
        std::optional<QString> modele = std::nullopt;
        std::optional<QString> dateModification = std::nullopt;
        std::optional<QString> expiration = std::nullopt;
        std::optional<QString> seuilMin = std::nullopt;
    };

    // Returns a value, so it uses EXPECT: ASSERT needs a void function. The record comes back even
    // when storing it failed.
    std::shared_ptr<AllProduct> addProduct(const ProductFields &fields)
    {
        auto p = productOf(fields);
        const auto added = Boxes::getProducts().value().add(p);
        EXPECT_TRUE(added.ok()) << added.errorString().toStdString();
        return p;
    }

    // Touches no box, which lets a test build a large list and store it with a single addAll.
    static std::shared_ptr<AllProduct> productOf(const ProductFields &fields)
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = fields.pid;
        p->nom = fields.nom;
        p->upcean = fields.upcean;
        p->prix = fields.prix;
        p->image = QString();
        p->shopid = QStringLiteral("shop-1");
        p->quant = fields.quant;
        p->tpd = fields.tpd;
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->vendParDemiUnite = fields.halfUnit;
        p->marque = fields.marque;
        p->modele = fields.modele;
        p->dateModification = fields.dateModification;
        p->expiration = fields.expiration;
        p->seuilMin = fields.seuilMin;
        return p;
    }

    std::shared_ptr<AllProduct> addSimple(const QString &pid, const QString &nom, const QString &prix = QStringLiteral("1000"))
    {
        ProductFields fields;
        fields.pid = pid;
        fields.nom = nom;
        fields.prix = prix;
        return addProduct(fields);
    }

    // A failing ASSERT leaves this helper but not the calling test.
    void addStockEntry(const QString &pid, const QString &date, const QString &vente, const QString &quant = QStringLiteral("0"))
    {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(++m_ids);
        s->productkey = pid;
        s->achat = QStringLiteral("500");
        s->quant = quant;
        s->provider = QString();
        s->date = date;
        s->auteur = QStringLiteral("tok");
        s->vente = vente;
        ASSERT_TRUE(Boxes::getStocks().value().add(s).ok());
    }

    std::shared_ptr<Location> addLocation(const QString &id, const QString &name, bool active = true)
    {
        auto l = std::make_shared<Location>();
        l->locationId = id;
        l->name = name;
        l->type = QStringLiteral("BOUTIQUE");
        l->isActive = active;
        l->createdAt = QStringLiteral("2024-01-01T00:00:00.000");
        l->updatedAt = QStringLiteral("2024-01-01T00:00:00.000");
        EXPECT_TRUE(Boxes::getLocations().value().add(l).ok());
        return l;
    }

    // Stored with put under its own stockId, so the box key and the id in the record agree.
    void addLocationStock(const QString &pid, const QString &locationId, double quantity)
    {
        auto s = std::make_shared<ProductLocationStock>();
        s->stockId = QString::number(++m_ids);
        s->productId = pid;
        s->locationId = locationId;
        s->quantity = quantity;
        s->lastUpdated = QStringLiteral("2024-01-01T00:00:00.000");
        ASSERT_TRUE(Boxes::getProductLocationStocks().value().put(StoreKey(*s->stockId), s).ok());
    }

    // Matches the start of a line, so a message with a variable tail can still be found.
    bool logged(const QString &start) const
    {
        for (const QString &line : logLines) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }

private:
    // Incremented before use: the first id is "501". Stock entries and location stocks share it,
    // so their ids differ within a test.
    int m_ids = 500;
};
