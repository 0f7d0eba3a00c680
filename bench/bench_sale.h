#pragma once

// A cash sale as the counter hands it to its writer, for the benchmarks
// that time a sale: one line of one unit at 1250 per product given.

#include "models/business_id.h"
#include "services/sale/cart_line.h"
#include "services/sale/sale_writer.h"

#include <QDateTime>
#include <QList>
#include <utility>

// `products`: the store key and the pid of each line's product.
inline SaleInput benchCashSale(const QList<std::pair<quint32, QString>> &products)
{
    SaleInput in;
    in.venteId = BusinessId::next();
    in.venteDate = QDateTime::currentDateTime();
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    in.recu = QStringLiteral("30000");
    for (const auto &[key, pid] : products) {
        Json line = Json::object();
        line["key"] = key;
        line["pid"] = JsonText::toStd(pid);
        line["nom"] = "Produit";
        line["prix"] = "1250";
        line["image"] = "";
        line["qt"] = "1.0";
        in.lines.push_back(CartLine::read(line));
    }
    return in;
}
