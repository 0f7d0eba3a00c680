/*
 * Builds batches of product and stock records in memory; storing them is left to the caller. Each
 * field is a constant or is computed from the loop index, so the same count gives the same records
 * at every run. The two builders are tied by firstPid: a stock entry names its product by the pid
 * that the product builder gives to the same index. A caller should therefore pass stocks() a
 * product count no larger than the one it built.
 */
#pragma once

// The products and stock entries of a grocery shop, as the counter's
// benchmarks fill them: names of twenty kinds and fifteen brands, one
// service in 25, stock entries spread over the products seven by seven.

#include "models/boxes.h"
#include "models/record_types.h"

#include <QList>
#include <QString>
#include <memory>

namespace ShopCatalogue {

inline const char *const kinds[] = {"Savon", "Riz parfumé", "Huile végétale", "Sucre en poudre", "Lait concentré",
                                    "Café moulu", "Thé vert", "Farine de blé", "Pâtes alimentaires", "Sardines",
                                    "Tomate concentrée", "Eau minérale", "Jus de bissap", "Biscuits", "Chocolat",
                                    "Lessive", "Dentifrice", "Shampooing", "Bougie", "Allumettes"};
inline const char *const brands[] = {"Jumbo", "Nido", "Lipton", "Dolima", "Vitalait", "Kirène", "Patisen", "Omo",
                                     "Signal", "Le Chat", "Maggi", "Nescafé", "Bonnet Rouge", "Royal", "Sotiba"};
inline const char *const categories[] = {"Épicerie", "Boissons", "Hygiène", "Entretien", "Petit-déjeuner", "Conserves"};
inline const char *const suppliers[] = {"SEDIMA", "CCBM", "Patisen SA", "Auchan Dakar", "Nestlé Sénégal", "Unilever"};

constexpr qint64 firstPid = 1700000000000LL;

// The kind changes at each product and the brand every 20, so product 25 is "Café moulu Nido 125
// g", and a Service since 25 divides by 25. Names repeat after 900 products, while pid and upcean
// stay distinct. The moduli 20, 15 and 6 are the lengths of the arrays above and have to change
// with them.
inline QList<std::shared_ptr<AllProduct>> products(int count)
{
    QList<std::shared_ptr<AllProduct>> batch;
    batch.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<AllProduct>();
        const QString kind = QString::fromUtf8(kinds[i % 20]);
        const QString brand = QString::fromUtf8(brands[(i / 20) % 15]);
        p->pid = QString::number(firstPid + i);
        p->nom = kind + QStringLiteral(" ") + brand + QStringLiteral(" ") + QString::number(100 + i % 900) + QStringLiteral(" g");
        // The LL suffix makes the multiplication 64-bit, since an int would overflow past about
        // 271,000 products.
        p->upcean = QString::number(6000000000000LL + i * 7919LL);
        p->prix = QString::number(250 + (i % 40) * 125);
        p->image = QString();
        p->shopid = QStringLiteral("shop-1");
        p->quant = QString::number(i % 50);
        p->tpd = i % 25 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->marque = brand;
        p->modele = QStringLiteral("Réf. ") + QString::number(i % 300);
        p->categorie = QString::fromUtf8(categories[i % 6]);
        p->fournisseur = QString::fromUtf8(suppliers[i % 6]);
        p->reference = QStringLiteral("REF-") + QString::number(i);
        p->description = kind + QStringLiteral(" de qualité, conditionnement carton de 12");
        p->codeFournisseur = QStringLiteral("F") + QString::number(i % 997);
        p->dateModification = QStringLiteral("2024-01-15 10:00");
        batch << p;
    }
    return batch;
}

// `count` stock entries over the first `productCount` products.
inline QList<std::shared_ptr<AllStock>> stocks(int count, int productCount)
{
    QList<std::shared_ptr<AllStock>> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(1710000000000LL + i);
        // With 10 products, entry 3 goes to index 21 % 10 = 1. productCount must not be zero, and
        // if it is a multiple of 7 only one product in seven receives entries: with 14, just
        // indexes 0 and 7.
        s->productkey = QString::number(firstPid + (i * 7) % productCount);
        s->achat = QStringLiteral("200");
        s->quant = QString::number(1 + i % 12);
        s->provider = QString();
        s->date = QStringLiteral("2024-%1-%2 09:30").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        s->auteur = QStringLiteral("tok");
        s->vente = QString::number(300 + (i % 50) * 100);
        entries << s;
    }
    return entries;
}

} // namespace ShopCatalogue
