// Records sales in a loop until killed; used by the crash-safety test.
// Prints "done <vid>" once a sale's write (records and queued change) has
// returned. The data and config directories come from TEVO_DATA_DIR and
// TEVO_CONFIG_DIR.
#include "child_store.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/offline_write.h"
#include "vente/checkout/sale_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (const int failed = openEveryBoxOfChild())
        return failed;
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-child"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));

    QList<quint32> keys;
    for (int i = 0; i < 3; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("child-p%1-%2").arg(i).arg(QCoreApplication::applicationPid());
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString();
        p->prix = QStringLiteral("1500");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("100000");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok-child");
        const auto added = Boxes::getProducts().value().add(p);
        if (!added.ok())
            return 4;
        keys << added.value();
    }

    // Ids of earlier runs may be ahead of the clock (many sales a millisecond).
    qint64 last = 0;
    for (const auto &v : Boxes::getVentes().value().values())
        last = std::max(last, v->vid.value_or(QString()).toLongLong());
    std::printf("ready\n");
    std::fflush(stdout);
    for (qint64 n = 0;; ++n) {
        SaleInput in;
        in.venteId = std::max(BusinessId::next(), last + 1);
        last = in.venteId;
        in.venteDate = QDateTime::currentDateTime();
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("5000");
        for (int i = 0; i < 3; ++i) {
            Json line = Json::object();
            line["key"] = keys[i];
            line["pid"] = JsonText::toStd(QStringLiteral("child-p%1").arg(i));
            line["nom"] = "Produit";
            line["prix"] = "1500";
            line["image"] = "";
            line["qt"] = i == 0 ? "1.5" : "1.0";
            in.lines.push_back(line);
        }
        if (n % 3 == 0) {
            QVariantList slotList(9);
            slotList[2] = QStringLiteral("Client %1").arg(n);
            slotList[3] = QStringLiteral("77%1").arg(n);
            in.contacInfo = slotList;
        }
        QString error;
        const auto sale = SaleWriter::recordLocally(in, false, &error);
        if (!sale || !OfflineWrite::queue(sale->change))
            return 5;
        std::printf("done %lld\n", static_cast<long long>(in.venteId));
        std::fflush(stdout);
    }
}
