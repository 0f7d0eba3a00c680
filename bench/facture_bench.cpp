// The invoice list's search keystroke over 10,000 invoices and 5,000
// customers, and the "from sales" dialog over 100,000 sales; each against
// one plain pass over the same records.
#include "crm/facture.h"
#include "crm/facture_common.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "bench_store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kFacBenchInvoices = 10000;
constexpr int kFacBenchUsers = 5000;
constexpr int kFacBenchSales = 100000;

QList<std::shared_ptr<AllFacture>> &facBenchFactures()
{
    static QList<std::shared_ptr<AllFacture>> all;
    return all;
}

QList<std::shared_ptr<AllVente>> &facBenchVentes()
{
    static QList<std::shared_ptr<AllVente>> all;
    return all;
}

bool facBenchFill()
{
    openTemporaryBenchDataDir();
    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < kFacBenchUsers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("c%1").arg(i);
        u->token = QStringLiteral("t%1").arg(i);
        u->nom = QStringLiteral("Client %1").arg(i);
        u->telephone = u->avatar = u->email = QString();
        u->role = QStringLiteral("1");
        u->auteur = QStringLiteral("tok");
        u->actif = QStringLiteral("1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < kFacBenchInvoices; ++i) {
        auto f = std::make_shared<AllFacture>();
        f->fid = QString::number(i);
        f->vid = QStringLiteral("v%1").arg(i * 10);
        f->date = start.addSecs(qint64(i) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        f->numero = QStringLiteral("FAC-20240101-%1").arg(i, 4, 10, QLatin1Char('0'));
        f->montant = QString::number(1000 + i);
        f->client = (i % 2 ? QStringLiteral("c%1") : QStringLiteral("t%1")).arg(i % kFacBenchUsers);
        f->auteur = QStringLiteral("tok");
        f->etat = i % 3 ? QStringLiteral("payée") : QStringLiteral("impayée");
        facBenchFactures() << f;
    }
    for (int i = 0; i < kFacBenchSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QStringLiteral("v%1").arg(i);
        v->date = start.addSecs(qint64(i) * 97).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        v->montant = QString::number(500 + i % 9000);
        v->client = QStringLiteral("c%1").arg(i % kFacBenchUsers);
        v->type = i % 7 ? QStringLiteral("1") : QStringLiteral("2");
        facBenchVentes() << v;
    }
    return true;
}

// Reads what the search reads of every invoice, once.
void BM_PlainPassOverFactures(benchmark::State &state)
{
    const QString query = QStringLiteral("client 12");
    for (auto _ : state) {
        int hits = 0;
        for (const auto &f : facBenchFactures()) {
            hits += f->numero.value_or(QString()).toLower().contains(query) ? 1 : 0;
            hits += f->montant.value_or(QString()).toLower().contains(query) ? 1 : 0;
            hits += f->client.value_or(QString()).toLower().contains(query) ? 1 : 0;
            hits += f->date.value_or(QString()).isEmpty() ? 0 : 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverFactures)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State &state)
{
    Facture::FilterInput in;
    in.role = QStringLiteral("4");
    in.query = QStringLiteral("client 12");
    for (auto _ : state) {
        const auto shown = Facture::filter(facBenchFactures(), in);
        state.counters["shown"] = double(shown.size());
        benchmark::DoNotOptimize(shown.size());
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Reads every sale once, its date parsed once.
void BM_PlainPassOverSales(benchmark::State &state)
{
    for (auto _ : state) {
        int readable = 0;
        for (const auto &v : facBenchVentes()) {
            readable += v->type.value_or(QString()).isEmpty() ? 0 : 1;
            readable += Boxes::parseDateSafely(v->date.value_or(QString())) ? 1 : 0;
        }
        benchmark::DoNotOptimize(readable);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverSales)->Unit(benchmark::kMillisecond);

void BM_FromSalesDialogList(benchmark::State &state)
{
    for (auto _ : state) {
        const auto offered = Facture::offeredVentes(facBenchVentes(), facBenchFactures());
        state.counters["offered"] = double(offered.size());
        benchmark::DoNotOptimize(offered.size());
    }
    state.SetLabel("aim=3x:BM_PlainPassOverSales aim=300ms");
}
BENCHMARK(BM_FromSalesDialogList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!facBenchFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
