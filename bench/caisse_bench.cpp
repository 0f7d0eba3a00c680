// The session list against a busy shop: 2,000 register sessions (4,000
// records) and 100,000 sales. One plain pass over the sales (each read and
// dated once) is the yardstick for the figures of one list draw and for the
// drawing of the whole list.
#include "common/lenient_amount.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/caisse/caisse_session.h"
#include "shop/pages/caisse/caisse_session_card.h"
#include "bench_store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kCaisseBenchSessions = 2000;
constexpr int kCaisseBenchSales = 100000;

bool caisseBenchFill()
{
    openTemporaryBenchDataDir();
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    const QDateTime origin(QDate(2024, 1, 1), QTime(8, 0));
    QList<std::shared_ptr<AllCaisse>> records;
    for (int i = 0; i < kCaisseBenchSessions; ++i) {
        // Two registers a day, each open from 08:00 to 18:00.
        const QDateTime opened = origin.addDays(i / 2);
        for (int closing = 0; closing < 2; ++closing) {
            auto c = std::make_shared<AllCaisse>();
            c->cid = QStringLiteral("c%1").arg(i);
            c->etat = closing ? QStringLiteral("0") : QStringLiteral("1");
            c->datec = (closing ? opened.addSecs(10 * 3600) : opened).toString(Qt::ISODate);
            c->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok2");
            c->fond = QStringLiteral("5000");
            c->cash = QStringLiteral("120000");
            c->om = c->wave = c->paypal = c->carte = c->credit = c->depense = QStringLiteral("0");
            c->commentaire = QString();
            c->vcid = QString();
            records << c;
        }
    }
    if (!Boxes::getCaisses().value().addAll(records).ok())
        return false;
    QList<std::shared_ptr<AllVente>> sales;
    const char *modes[] = {"cash", "Wave", "Orange Money", "carte", "Espèces"};
    for (int i = 0; i < kCaisseBenchSales; ++i) {
        const int session = i % kCaisseBenchSessions;
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        v->date = origin.addDays(session / 2).addSecs(3600 + (i / kCaisseBenchSessions) * 60).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        v->type = QString::number(1 + i % 3);
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = QStringLiteral("0");
        v->client = QStringLiteral("s");
        v->auteur = QStringLiteral("tok");
        v->mode = QString::fromUtf8(modes[i % 5]);
        v->cpar = v->mtc = v->motif = QString();
        // Most sales name their register; one in five (older counters) does not.
        if (i % 5)
            v->caisseId = QStringLiteral("c%1").arg(session);
        sales << v;
    }
    return Boxes::getVentes().value().addAll(sales).ok();
}

void BM_CaissePlainSalesPass(benchmark::State &state)
{
    for (auto _ : state) {
        double sum = 0;
        qint64 dated = 0;
        for (const auto &v : Boxes::getVentes().value().values()) {
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0.0);
            if (const auto when = Boxes::parseDateSafely(v->date.value_or(QString())))
                dated += when->toMSecsSinceEpoch() & 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dated);
    }
}
BENCHMARK(BM_CaissePlainSalesPass)->Unit(benchmark::kMillisecond);

// What one list draw computes: every session's card figures.
void BM_CaisseListFigures(benchmark::State &state)
{
    for (auto _ : state) {
        const CaisseSession::Registers registers = CaisseSession::Registers::read();
        QList<std::shared_ptr<AllCaisse>> cards = CaisseSession::oneCardPerSession(registers.records());
        CaisseSession::sortNewestFirst(cards);
        const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read();
        double total = 0;
        for (const auto &record : std::as_const(cards))
            total += SessionCardData::compute(*record, registers, sales).figures.total;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_CaisseListFigures)->Unit(benchmark::kMillisecond);

// The whole draw of the list screen, its 2,000 cards included.
void BM_CaisseListDraw(benchmark::State &state)
{
    Caisse page;
    page.resize(1200, 900);
    for (auto _ : state) {
        page.redraw();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_CaisseListDraw)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!caisseBenchFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
