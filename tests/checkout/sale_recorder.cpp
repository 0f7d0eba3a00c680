// Records sales through the sale writer, one after the other, as the counter
// does (each in its own turn of the event loop); used by the crash-safety
// tests. Prints "ready" once its products are written, and "done <vid>" once
// a sale's write (records and queued change) has returned and the turn that
// wrote it has ended. The data and config directories come from
// TEVO_DATA_DIR and TEVO_CONFIG_DIR.
//
//   sale_recorder               sales in a loop until killed
//   sale_recorder --kill-at N   one sale, the process killing itself just
//                               before the sale's N-th box write
//   sale_recorder --late        sales in a loop, the boxes opened on the
//                               store's worker meanwhile
#include "child_store.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

QList<quint32> g_keys;
int g_count = 0;
int g_limit = -1; // sales to record; -1 for no end
qint64 g_last = 0; // the highest sale id so far

SaleInput saleInput(qint64 n)
{
    SaleInput in;
    // Ids of earlier runs may be ahead of the clock (many sales a millisecond).
    in.venteId = std::max(BusinessId::next(), g_last + 1);
    g_last = in.venteId;
    in.venteDate = Clock::now();
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    in.recu = QStringLiteral("5000");
    in.online = false;
    for (int i = 0; i < 3; ++i) {
        Json line = Json::object();
        line["key"] = g_keys[i];
        line["pid"] = JsonText::toStd(QStringLiteral("child-p%1").arg(i));
        line["nom"] = "Produit";
        line["prix"] = "1500";
        line["image"] = "";
        line["qt"] = i == 0 ? "1.5" : "1.0";
        in.lines.push_back(CartLine::read(line));
    }
    if (n % 3 == 0) {
        QVariantList slotList(9);
        slotList[2] = QStringLiteral("Client %1").arg(n);
        slotList[3] = QStringLiteral("77%1").arg(n);
        in.contacInfo = slotList;
    }
    return in;
}

void recordNext(SaleWriter *writer)
{
    if (g_limit >= 0 && g_count >= g_limit) {
        QCoreApplication::exit(0);
        return;
    }
    const SaleInput in = saleInput(g_count++);
    writer->start(in, [writer, vid = in.venteId](const SaleResult &result) {
        if (!result.recorded() || !result.queued) {
            QCoreApplication::exit(5);
            return;
        }
        std::printf("done %lld\n", static_cast<long long>(vid));
        std::fflush(stdout);
        QTimer::singleShot(0, writer, [writer] { recordNext(writer); });
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    int killAt = 0;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--kill-at")); at >= 0 && at + 1 < args.size()) {
        killAt = args[at + 1].toInt();
        g_limit = 1;
    }
    if (const int failed = openEveryBoxOfChild(args.contains(QStringLiteral("--late"))))
        return failed;
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-child"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    SaleWriter::setDelaysForTesting(0, 0);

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
        g_keys << added.value();
    }

    for (const auto &v : Boxes::getVentes().value().values())
        g_last = std::max(g_last, v->vid.value_or(QString()).toLongLong());

    SaleWriter writer;
    // The products' turn ends first: what the sales meet is on disk.
    QTimer::singleShot(0, &writer, [&writer, killAt] {
        std::printf("ready\n");
        std::fflush(stdout);
        if (killAt > 0)
            killBeforeBoxWrite(killAt);
        recordNext(&writer);
    });
    return app.exec();
}
