// The contact screens against a busy shop: 20,000 users, 100,000 sales,
// 50,000 stock entries and 5,000 supplier payments. One plain pass that
// reads each stock entry and payment once is the yardstick for the supplier
// maps and total; the client list's first paint is timed whole.
#include "bench_store.h"
#include "core/money/lenient_amount.h"
#include "crm/contact/clients_page.h"
#include "crm/contact/contact_book.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr int kContactsBenchUsers = 20000;
constexpr int kContactsBenchSales = 100000;
constexpr int kContactsBenchStocks = 50000;
constexpr int kContactsBenchPayments = 5000;
constexpr int kContactsBenchAppointments = 5000;

// Meant to run once, through contactsBenchEnsure. The records refer to each other by computed ids,
// so the counts and the formulas below have to change together.
bool contactsBenchFill()
{
    // Static because the store's files stay in this folder for the whole run; the variables are
    // set before the store is opened.
    static QTemporaryDir tmp;
    qputenv("TEVO_DATA_DIR", tmp.path().toLocal8Bit());
    qputenv("TEVO_CONFIG_DIR", (tmp.path() + QStringLiteral("/config")).toLocal8Bit());
    openBenchStore(tmp.path());
    // The same "tok" stands as auteur in every record below.
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));

    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < kContactsBenchUsers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("u%1").arg(i);
        u->nom = QStringLiteral("Contact %1").arg(i);
        // Padded to seven digits: user 42 gets +221770000042.
        u->telephone = QStringLiteral("+22177%1").arg(i, 7, 10, QLatin1Char('0'));
        u->avatar = QStringLiteral("default.png");
        u->email = QString();
        // Every fourth user has role "2", 5,000 in all: u0, u4, up to u19996. The stock entries
        // and payments below name exactly these as their suppliers.
        u->role = i % 4 == 0 ? QStringLiteral("2") : QStringLiteral("1");
        u->auteur = QStringLiteral("tok");
        u->actif = QStringLiteral("1");
        if (i % 3 == 0)
            u->remise = QStringLiteral("5");
        users << u;
    }
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < kContactsBenchSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        v->date = QStringLiteral("2025-03-10 10:15");
        v->montant = QString::number(500 + i % 50 * 100);
        // Every seventh sale has the client "s", which is no user's uid. The other 85,714 go round
        // the users, four or five sales each.
        v->client = i % 7 ? QStringLiteral("u%1").arg(i % kContactsBenchUsers) : QStringLiteral("s");
        v->type = QStringLiteral("1");
        v->recu = QStringLiteral("0");
        v->auteur = QStringLiteral("tok");
        v->mode = QStringLiteral("Espèce");
        v->cpar = v->mtc = v->motif = QString();
        sales << v;
    }
    QList<std::shared_ptr<AllStock>> stocks;
    for (int i = 0; i < kContactsBenchStocks; ++i) {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(i);
        s->productkey = QStringLiteral("p%1").arg(i % 3000);
        s->achat = QString::number(100 + i % 90 * 50);
        // Every fifth quantity is a fraction, so readers cannot treat it as a whole number. Entry
        // 5 is 2.5 at 350, worth 875; entry 7 is 8 at 450, worth 3,600.
        s->quant = i % 5 ? QString::number(1 + i % 20) : QStringLiteral("2.5");
        // Each supplier gets ten entries: u4 is named by the entries 1, 5001, 10001 and so on.
        s->provider = QStringLiteral("u%1").arg((i % 5000) * 4);
        s->date = QStringLiteral("2025-03-01 09:00");
        s->auteur = QStringLiteral("tok");
        s->vente = QStringLiteral("0");
        stocks << s;
    }
    QList<std::shared_ptr<AllPaiementDetteFournisseur>> payments;
    for (int i = 0; i < kContactsBenchPayments; ++i) {
        auto p = std::make_shared<AllPaiementDetteFournisseur>();
        p->pid = QString::number(i);
        p->date = QStringLiteral("2025-03-05");
        p->montant = QString::number(1000 + i % 10 * 500);
        // With as many payments as suppliers, each supplier has exactly one.
        p->fournisseur = QStringLiteral("u%1").arg((i % 5000) * 4);
        p->auteur = QStringLiteral("tok");
        payments << p;
    }
    QList<std::shared_ptr<AllRendezVous>> rdvs;
    for (int i = 0; i < kContactsBenchAppointments; ++i) {
        auto r = std::make_shared<AllRendezVous>();
        r->rdvId = QString::number(i);
        r->date = QStringLiteral("2025-04-01 10:00");
        r->titre = QStringLiteral("Coupe");
        // Steps by three up to u14997, so each appointment has its own client and that client
        // exists.
        r->clientId = QStringLiteral("u%1").arg(i * 3);
        r->auteur = QStringLiteral("tok");
        r->shopId = QStringLiteral("1");
        rdvs << r;
    }
    // Stops at the first box that refuses its records, and the whole fill then counts as failed.
    return Boxes::getUsers().value().addAll(users).ok() && Boxes::getVentes().value().addAll(sales).ok()
        && Boxes::getStocks().value().addAll(stocks).ok()
        && Boxes::getPaiementDetteFournisseurs().value().addAll(payments).ok()
        && Boxes::getRendezVous().value().addAll(rdvs).ok();
}

// The first benchmark to run fills the boxes, before its timed loop; later ones reuse them. A
// failed fill is remembered as well, so every benchmark is then skipped. SkipWithError ahead of
// the loop makes it run zero times, which is why callers need not return early.
void contactsBenchEnsure(benchmark::State &state)
{
    static const bool filled = [] {
        Log::setSink([](const QString &) {});
        return contactsBenchFill();
    }();
    if (!filled)
        state.SkipWithError("the boxes could not be filled");
}

// The yardstick: each stock entry's worth and each payment read once.
void BM_PlainPassOverStocksAndPayments(benchmark::State &state)
{
    contactsBenchEnsure(state);
    for (auto _ : state) {
        qint64 total = 0;
        // Each entry's worth is rounded before it is added, and an unreadable amount counts as 0.
        // The dereferences need quant and achat to be set, as contactsBenchFill does for every
        // entry. Fetching the list from the box is inside the timing.
        for (const auto &s : Boxes::getStocks().value().values())
            total += qint64(std::llround(LenientAmount::read(*s->quant).value_or(0) * LenientAmount::read(*s->achat).value_or(0)));
        // Payments are taken off, so the total is what is still owed to all suppliers together.
        for (const auto &p : Boxes::getPaiementDetteFournisseurs().value().values())
            total -= qint64(std::llround(LenientAmount::read(*p->montant).value_or(0)));
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_PlainPassOverStocksAndPayments)->Unit(benchmark::kMillisecond);

// The maps are asked for anew in each iteration; reading their size keeps the result in use.
void BM_SupplierDebtMapsAndTotal(benchmark::State &state)
{
    contactsBenchEnsure(state);
    for (auto _ : state) {
        const ContactBook::SupplierDebts debts = ContactBook::supplierDebts();
        benchmark::DoNotOptimize(debts.debts.size());
    }
}
BENCHMARK(BM_SupplierDebtMapsAndTotal)->Unit(benchmark::kMillisecond);

// A new page per iteration, sized before it is shown so that its first layout is already the 1000
// × 800 one. The page is destroyed at the end of the loop body, so that counts in the figure too.
void BM_ClientListFirstPaint(benchmark::State &state)
{
    contactsBenchEnsure(state);
    for (auto _ : state) {
        ClientsPage page;
        page.resize(1000, 800);
        page.show();
        // One round of the pending events, the paint among them; it does not wait for timers that
        // fall due later.
        QApplication::processEvents();
        benchmark::DoNotOptimize(page.shownUsers().size());
    }
}
BENCHMARK(BM_ClientListFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

// The BENCHMARK lines register before main starts, but the boxes are filled only when a benchmark
// runs, and by then the application exists.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
