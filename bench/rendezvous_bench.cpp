// The appointment book at the size of a busy salon: a pull of 5,000
// appointments into a box of 20,000 should cost no more than twice reading
// the answer itself, and the book should open over 20,000 appointments with
// its counts and markers worked out once.
#include "bench_store.h"

#include "models/boxes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "shop/pages/rendezvous/rendezvous_page.h"
#include "shop/pages/rendezvous/rendezvous_sync.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int boxSize = 20000;
// Must divide boxSize: answer() steps through the box by 20000 / 5000 = 4, so its entries are
// records 0, 4, 8 up to 19996. An answerSize above boxSize would give a step of 0 and repeat
// record 0.
constexpr int answerSize = 5000;

// The day cycles through 2026 and the hour through 08 to 17. The shift wraps inside the same day:
// i = 19 goes from 17:00 to 08:00 with a shift of 1, i = 20 from 08:00 to 09:00.
QString rdvDate(int i, int hourShift)
{
    const QDate day = QDate(2026, 1, 1).addDays(i % 365);
    return QStringLiteral("%1 %2:00:00.000").arg(day.toString(QStringLiteral("yyyy-MM-dd"))).arg(8 + (i + hourShift) % 10, 2, 10, QLatin1Char('0'));
}

void fill()
{
    // Static, so the folder outlives fill() and stays on disk while the benchmarks use the store
    // opened in it.
    static QTemporaryDir dir;
    qputenv("TEVO_DATA_DIR", dir.path().toUtf8());
    openBenchStore(dir.path());
    QList<std::shared_ptr<AllRendezVous>> records;
    for (int i = 0; i < boxSize; ++i) {
        auto r = std::make_shared<AllRendezVous>();
        // Id and fields follow the same formulas as in answer(). Change one side alone and
        // answer(0) no longer repeats what the box holds, so the unchanged pull would have
        // differences to merge.
        r->rdvId = QString::number(1700000000000LL + i);
        r->date = rdvDate(i, 0);
        r->titre = QStringLiteral("Coiffure %1").arg(i % 12);
        r->auteur = QStringLiteral("tok-shop");
        r->shopId = QStringLiteral("12");
        r->statut = i % 3 ? QStringLiteral("confirme") : QStringLiteral("planifie");
        r->clientId = QStringLiteral("c%1").arg(i % 800);
        r->token = QStringLiteral("tok-m%1").arg(i % 6);
        records << r;
    }
    (void)Boxes::getRendezVous().value().addAll(records);
    // Same count and prefix as the clientId values above, c0 to c799.
    addBenchCustomers(800, QStringLiteral("c"));
}

// 5,000 appointments of the box, every tenth moved by an hour when `shift`.
QByteArray answer(int shift)
{
    Json list = Json::array();
    for (int i = 0; i < answerSize; ++i) {
        const int index = i * (boxSize / answerSize);
        // With index in steps of 4, index % 10 == 0 holds for every fifth entry (0, 20, 40), 1,000
        // of the 5,000. Those move from 08:00 to 09:00 when shift is 1.
        list.push_back(Json{{"rdvId", std::to_string(1700000000000LL + index)},
                            {"date", rdvDate(index, index % 10 == 0 ? shift : 0).toStdString()},
                            {"titre", "Coiffure " + std::to_string(index % 12)},
                            {"auteur", "tok-shop"},
                            {"shopId", "12"},
                            {"statut", index % 3 ? "confirme" : "planifie"},
                            {"clientId", "c" + std::to_string(index % 800)},
                            {"token", "tok-m" + std::to_string(index % 6)}});
    }
    return JsonText::dump(Json{{"rendezvous", list}, {"settings", Json::object()}});
}

void BM_RendezVousParseAnswer(benchmark::State &state)
{
    // Built before the loop, so only the parsing is timed. The labels of both pulls name this
    // benchmark as their yardstick.
    const QByteArray body = answer(0);
    for (auto _ : state) {
        auto parsed = JsonText::parse(body);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_RendezVousParseAnswer)->Unit(benchmark::kMillisecond);

// The answer parsed and merged, nothing changed.
void BM_RendezVousPullUnchanged(benchmark::State &state)
{
    const QByteArray body = answer(0);
    for (auto _ : state) {
        auto summary = RendezVousSync::apply(body, QStringLiteral("tok-shop"), QStringLiteral("12"));
        benchmark::DoNotOptimize(summary);
    }
    state.SetLabel("aim=3x:BM_RendezVousParseAnswer");
}
BENCHMARK(BM_RendezVousPullUnchanged)->Unit(benchmark::kMillisecond);

// The answer parsed and merged, 500 records changed and written back.
void BM_RendezVousPullUpdating(benchmark::State &state)
{
    // The box starts unshifted, so the shifted answer goes first and each following turn reverses
    // the one before. An odd number of turns leaves the box shifted, which is why the unchanged
    // pull has to run earlier.
    const QByteArray bodies[2] = {answer(1), answer(0)};
    int turn = 0;
    for (auto _ : state) {
        auto summary = RendezVousSync::apply(bodies[turn++ % 2], QStringLiteral("tok-shop"), QStringLiteral("12"));
        benchmark::DoNotOptimize(summary);
    }
    state.SetLabel("aim=3x:BM_RendezVousParseAnswer");
}
BENCHMARK(BM_RendezVousPullUpdating)->Unit(benchmark::kMillisecond);

void BM_RendezVousPageFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        // Building, showing, painting and deleting the page are all inside the time measured.
        auto *page = new RendezVousPage;
        page->resize(1300, 900);
        page->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page);
        delete page;
    }
    state.SetLabel("aim=300ms");
}
BENCHMARK(BM_RendezVousPageFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is made, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
