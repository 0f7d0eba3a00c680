/*
 * Brings a product's stored purchase price, and on request its sale price, in line with its most
 * recent stock entry. It finds the product and its entries by scanning both boxes, picks the
 * newest entry, compares prices as text and saves the product just when one differs. Problems are
 * logged and reported as false, never thrown from here. The boxes must already be open, since the
 * code checks this but does not open them.
 */
#include "services/stock/product_price_service.h"

#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock/stock_reading.h"

#include <QDateTime>
#include <algorithm>

// Created on first use and never deleted here, so it stays valid even while other statics are
// being destroyed at exit.
ProductPriceService &ProductPriceService::instance()
{
    static ProductPriceService *service = new ProductPriceService;
    return *service;
}

// False covers both "nothing to change" and each failure, so a caller cannot tell them apart from
// the result; the log does, except that an unchanged price is not logged.
bool ProductPriceService::updateProductPriceFromLatestStock(const QString &productId, bool updateSalePrice)
{
    RecordStore &store = RecordStore::instance();
    if (!store.isBoxOpen(QString::fromLatin1(AllProduct::boxName)) || !store.isBoxOpen(QString::fromLatin1(AllStock::boxName))) {
        Log::write(QStringLiteral("⚠️ [ProductPriceService] Boxes non ouvertes"));
        return false;
    }
    auto products = Boxes::getProducts();
    auto stocks = Boxes::getStocks();
    if (!products.ok() || !stocks.ok()) {
        // When both boxes fail, the products' error is the one logged.
        Log::write(QStringLiteral("❌ [ProductPriceService] Erreur lors de la mise à jour du prix: ")
                   + (products.ok() ? stocks.errorString() : products.errorString()));
        return false;
    }
    std::shared_ptr<AllProduct> product;
    for (const auto &candidate : products.value().values()) {
        if (candidate && candidate->pid == productId) {
            product = candidate;
            break;
        }
    }
    if (!product) {
        Log::write(QStringLiteral("⚠️ [ProductPriceService] Produit non trouvé: ") + productId);
        return false;
    }
    QList<std::shared_ptr<AllStock>> entries;
    for (const auto &entry : stocks.value().values()) {
        if (entry && entry->productkey == productId)
            entries.append(entry);
    }
    // This must come before the search for the newest entry: on an empty list max_element returns
    // the end iterator, which may not be dereferenced.
    if (entries.isEmpty()) {
        Log::write(QStringLiteral("⚠️ [ProductPriceService] Aucun stock trouvé pour le produit: ") + productId);
        return false;
    }
    // Newest first; an unreadable date counts as 1970; among equals the first stored wins.
    const auto latest = *std::max_element(entries.cbegin(), entries.cend(), [](const auto &a, const auto &b) {
        return StockReading::instant(a->date.value_or(QString())).value_or(0)
               < StockReading::instant(b->date.value_or(QString())).value_or(0);
    });

    bool changed = false;
    const QString achat = latest->achat.value_or(QString()).trimmed();
    // An entry without a purchase price leaves the product's price alone. The comparison is on
    // text: " 500 " is trimmed and equals "500", whereas "500.0" differs from "500" and counts as
    // a change.
    if (!achat.isEmpty() && achat != product->prixAchat.value_or(QString())) {
        product->prixAchat = achat;
        changed = true;
        Log::write(QStringLiteral("✅ [ProductPriceService] Prix d'achat mis à jour: ") + achat);
    }
    const QString vente = latest->vente.value_or(QString()).trimmed();
    if (updateSalePrice && !vente.isEmpty() && vente != product->prix.value_or(QString())) {
        product->prix = vente;
        changed = true;
        Log::write(QStringLiteral("✅ [ProductPriceService] Prix de vente mis à jour: ") + vente);
    }
    // Leaving here keeps the modification date untouched, so that date moves only along with a
    // price.
    if (!changed)
        return false;
    product->dateModification = StockReading::isoMicros(Clock::now());
    if (const StoreStatus saved = product->save(); !saved.ok()) {
        Log::write(QStringLiteral("❌ [ProductPriceService] Erreur lors de la mise à jour du prix: ") + saved.errorString());
        return false;
    }
    Log::write(QStringLiteral("✅ [ProductPriceService] Produit %1 mis à jour avec succès").arg(productId));
    return true;
}
