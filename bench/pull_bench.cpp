// A dashboard pull as the user meets it: a reply of 10,000 and of 100,000
// sync elements (each one table change of one product row, half changing a
// stored product of the shop's 5,000, half new ones) decoded, applied,
// acknowledged and the cursor moved, against SQLite doing the same work: the
// same reply parsed by the same library, each element's data parsed, the row
// upserted, the acknowledgement inserted and the cursor stored, in one WAL
// transaction. The stall figure runs the program's own synchronisation
// (IncrementalSync) against a stand-in service on 127.0.0.1 that answers
// the pull with the same reply, with the counter shown and a 1 ms heartbeat
// that records the longest gap of the event loop from the request on (the
// reply read, checked, decoded and applied as the program does each),
// beside the same run and heartbeat with no screen at all.
#include "bench_store.h"
#include "bench_sync.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "services/stock/stock_service.h"
#include "services/sync/incremental_sync.h"
#include "services/sync/sync_element_loop.h"
#include "services/sync/sync_exchange.h"
#include "shop_catalogue.h"
#include "ui/app_theme.h"
#include "vente/vente.h"
#include "vente/vente_catalogue.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#if __has_include(<sqlite3.h>)
#include "bench_sqlite.h"
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

constexpr int smallPull = 10000;
constexpr int largePull = 100000;
constexpr int storedProducts = 5000;
const QString shopId = QStringLiteral("shop-1");

// Each round's elements carry ids and upids of their own, so that no round
// finds the previous one's acknowledgements.
std::string replyText(int count, int round)
{
    Json elements = Json::array();
    const qint64 firstId = qint64(round) * 1000000 + 1;
    for (int i = 0; i < count; ++i) {
        const bool update = i % 2 == 0;
        const qint64 pid = update ? ShopCatalogue::firstPid + (i * 7) % storedProducts
                                  : 1800000000000LL + qint64(round) * largePull + i;
        const Json row = {{"pid", std::to_string(pid)},
                          {"nom", "Article " + std::to_string(i)},
                          {"prix", std::to_string(750 + i % 100)},
                          {"quant", "12"},
                          {"categorie", "Épicerie"},
                          {"isActive", true}};
        const Json changes = Json::array({Json{{"table", "product"}, {"action", update ? "update" : "create"},
                                               {"data", Json::array({row})}}});
        elements.push_back({{"id", firstId + i},
                            {"upid", "up-" + std::to_string(firstId + i)},
                            {"shopid", shopId.toStdString()},
                            {"auteur", "u-7"},
                            {"data", changes.dump()}});
    }
    return elements.dump();
}

void openShop()
{
    static bool opened = false;
    if (opened)
        return;
    opened = true;
    (void)openTemporaryBenchDataDir();
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), shopId);
    (void)Boxes::getProducts().value().addAll(ShopCatalogue::products(storedProducts));
}

// One pull's work from its reply text to the cursor moved.
bool pullOnce(const std::string &text)
{
    return benchPullOnce(text, 600000);
}

void BM_Pull(benchmark::State &state)
{
    openShop();
    const int count = int(state.range(0));
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = replyText(count, ++round);
        state.ResumeTiming();
        if (!pullOnce(text)) {
            state.SkipWithError("the pull did not apply every element");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(QStringLiteral("aim=2x:BM_SqlitePull/%1/iterations:2 | the reply parsed, each element applied and"
                                  " acknowledged, the cursor stored")
                       .arg(count)
                       .toStdString());
}
BENCHMARK(BM_Pull)->Arg(smallPull)->Arg(largePull)->Unit(benchmark::kMillisecond)->Iterations(2);

#ifdef TEVO_HAVE_SQLITE

sqlite3 *sqliteShop()
{
    static QTemporaryDir dir;
    static sqlite3 *db = nullptr;
    if (db)
        return db;
    db = sqliteOpenWal(dir.path(), QStringLiteral("pull.sqlite"));
    sqliteExec(db, "CREATE TABLE products (pid TEXT PRIMARY KEY, nom TEXT, prix TEXT, quant TEXT, categorie TEXT,"
                   " isActive TEXT, upcean TEXT, shopid TEXT)");
    sqliteExec(db, "CREATE TABLE indates (k INTEGER PRIMARY KEY, upid TEXT, inid TEXT)");
    sqliteExec(db, "CREATE INDEX indates_upid ON indates (upid)");
    sqliteExec(db, "CREATE TABLE lasts (k INTEGER PRIMARY KEY, lastid TEXT)");
    sqliteExec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO products (pid, nom, prix, upcean, shopid) VALUES (?,?,?,?,?)", -1, &insert, nullptr);
    for (const auto &p : ShopCatalogue::products(storedProducts)) {
        sqliteInsertTexts(insert, {*p->pid, *p->nom, *p->prix, *p->upcean, *p->shopid});
    }
    sqlite3_finalize(insert);
    sqliteExec(db, "INSERT INTO lasts (k, lastid) VALUES (0, '0')");
    sqliteExec(db, "COMMIT");
    return db;
}

void BM_SqlitePull(benchmark::State &state)
{
    sqlite3 *db = sqliteShop();
    const int count = int(state.range(0));
    sqlite3_stmt *upsert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO products (pid, nom, prix, quant, categorie, isActive) VALUES (?,?,?,?,?,?)"
                           " ON CONFLICT(pid) DO UPDATE SET nom = coalesce(excluded.nom, nom),"
                           " prix = coalesce(excluded.prix, prix), quant = coalesce(excluded.quant, quant),"
                           " categorie = coalesce(excluded.categorie, categorie),"
                           " isActive = coalesce(excluded.isActive, isActive)",
                       -1, &upsert, nullptr);
    sqlite3_stmt *held = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM indates WHERE upid = ?", -1, &held, nullptr);
    sqlite3_stmt *ack = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO indates (upid, inid) VALUES (?, '42')", -1, &ack, nullptr);
    sqlite3_stmt *cursor = nullptr;
    sqlite3_prepare_v2(db, "UPDATE lasts SET lastid = ? WHERE k = 0", -1, &cursor, nullptr);
    const char *const members[] = {"pid", "nom", "prix", "quant", "categorie", "isActive"};
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = replyText(count, ++round);
        state.ResumeTiming();
        const Json elements = Json::parse(text);
        sqliteExec(db, "BEGIN");
        std::string last;
        for (const Json &element : elements) {
            const std::string upid = element["upid"].get<std::string>();
            sqlite3_bind_text(held, 1, upid.data(), int(upid.size()), SQLITE_TRANSIENT);
            const bool known = sqlite3_step(held) == SQLITE_ROW;
            sqlite3_reset(held);
            if (known)
                continue;
            const Json changes = Json::parse(element["data"].get<std::string>());
            for (const Json &change : changes) {
                for (const Json &row : change["data"]) {
                    for (int c = 0; c < 6; ++c)
                        bindMember(upsert, c + 1, row, members[c]);
                    sqlite3_step(upsert);
                    sqlite3_reset(upsert);
                }
            }
            sqlite3_bind_text(ack, 1, upid.data(), int(upid.size()), SQLITE_TRANSIENT);
            sqlite3_step(ack);
            sqlite3_reset(ack);
            last = element["id"].dump();
        }
        sqlite3_bind_text(cursor, 1, last.data(), int(last.size()), SQLITE_TRANSIENT);
        sqlite3_step(cursor);
        sqlite3_reset(cursor);
        sqliteExec(db, "COMMIT");
    }
    for (sqlite3_stmt *s : {upsert, held, ack, cursor})
        sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel("yardstick | SQLite: the reply and each element's data parsed, rows upserted, acknowledgements"
                   " inserted, the cursor stored, one WAL transaction");
}
BENCHMARK(BM_SqlitePull)->Arg(smallPull)->Arg(largePull)->Unit(benchmark::kMillisecond)->Iterations(2);

#endif

// A stand-in for the service on 127.0.0.1, on a thread of its own (the
// window's thread only reads, as with a real service): the pull ("indates")
// is answered with the reply set, anything else with an empty list; a
// connection that sends nothing (the program's look for a connection) is
// closed.
class ReplyService
{
public:
    ReplyService()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 16) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("bench: the stand-in service does not listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ReplyService()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    void setReply(std::string body)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_reply = std::move(body);
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                answer(connection);
                ::close(connection);
            }
        }
    }

    // One request read whole (its headers, then its body's length), then
    // the answer written.
    void answer(int connection)
    {
        std::string request;
        char chunk[65536];
        size_t bodyAt = std::string::npos;
        size_t wanted = 0;
        while (bodyAt == std::string::npos || request.size() < bodyAt + wanted) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 10000) <= 0)
                return;
            const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0)
                return;
            request.append(chunk, size_t(got));
            if (bodyAt == std::string::npos && (bodyAt = request.find("\r\n\r\n")) != std::string::npos) {
                bodyAt += 4;
                std::string headers = request.substr(0, bodyAt);
                for (char &c : headers)
                    c = char(std::tolower(uchar(c)));
                const size_t at = headers.find("content-length:");
                wanted = at == std::string::npos ? 0 : size_t(std::strtoull(headers.c_str() + at + 15, nullptr, 10));
            }
        }
        std::string body = "[]";
        if (request.substr(0, request.find("\r\n")).find("indates") != std::string::npos) {
            std::lock_guard<std::mutex> hold(m_lock);
            body = m_reply;
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        for (const std::string *part : {&head, static_cast<const std::string *>(&body)}) {
            size_t sent = 0;
            while (sent < part->size()) {
                const ssize_t n = ::send(connection, part->data() + sent, part->size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += size_t(n);
            }
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_reply;
    std::thread m_thread;
};

ReplyService &replyService()
{
    static ReplyService service;
    static const bool pointed = [] {
        qputenv("TEVO_API_URL", QStringLiteral("http://127.0.0.1:%1").arg(service.port()).toUtf8());
        return true;
    }();
    (void)pointed;
    return service;
}

// The program's synchronisation run once against the stand-in service, the
// counter shown or not: the longest gap between two beats of a 1 ms timer,
// from the request to the run's end (the reply read, checked, decoded and
// applied as the program does each), is how long the window stood frozen.
// Without the counter (its screen and the lists it holds gone), the same
// heartbeat gives the run's own longest stall: what the counter adds to it
// is the difference.
void pullStall(benchmark::State &state, bool counterShown)
{
    openShop();
    ReplyService &service = replyService();
    const int count = int(state.range(0));
    std::unique_ptr<Vente> screen;
    if (counterShown) {
        ProductListNotifier *list = Vente::fallbackHolders().products;
        screen = std::make_unique<Vente>();
        screen->resize(1920, 1080);
        screen->show();
        if (!benchWaitUntil([&] { return !list->isLoading() && screen->catalogue().visibleProducts().size() == 30; },
                            120000)) {
            state.SkipWithError("the counter did not show its cards");
            return;
        }
    } else {
        // The holders outlive the counter that made them: gone too.
        delete Vente::fallbackHolders().products->parent();
    }
    // Once per process, a run with nothing to pull: what the first request
    // of a process sets up (the network's own start) is no pull's stall.
    static const bool warmed = [&service] {
        service.setReply("[]");
        std::optional<QString> error;
        IncrementalSync::instance().performSync(42, nullptr, [&](const QString &e) { error = e; });
        return benchWaitUntil([&] { return error.has_value(); }, 60000, 1) && error->isEmpty();
    }();
    if (!warmed) {
        state.SkipWithError("the stand-in service is not reached");
        return;
    }
    benchSettle(200);
    static int round = 1000;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        service.setReply(replyText(count, ++round));
        // The cursor then stands at the reply's last element.
        const QString last = QString::number(qint64(round) * 1000000 + count);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        qint64 lastBeat = 0;
        qint64 gap = 0;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        heartbeat.setTimerType(Qt::PreciseTimer);
        // TEVO_BENCH_STALL_TRACE=1: each gap over 15 ms printed with its
        // CLOCK_MONOTONIC bounds, to find its samples in a profile taken
        // with `perf record -k CLOCK_MONOTONIC` (`perf script --time a,b`).
        static const bool trace = qEnvironmentVariableIsSet("TEVO_BENCH_STALL_TRACE");
        std::vector<std::pair<qint64, qint64>> gaps;
        qint64 lastMono = 0;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            gap = std::max(gap, now - lastBeat);
            lastBeat = now;
            if (trace) {
                timespec ts;
                clock_gettime(CLOCK_MONOTONIC, &ts);
                const qint64 mono = qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
                if (lastMono && mono - lastMono > 15000000)
                    gaps.emplace_back(lastMono, mono);
                lastMono = mono;
            }
        });
        heartbeat.start();
        std::optional<QString> error;
        IncrementalSync::instance().performSync(42, nullptr, [&](const QString &e) { error = e; });
        (void)benchWaitUntil([&] { return error.has_value(); }, 600000, 1);
        benchSettle(100);
        heartbeat.stop();
        if (!error || !error->isEmpty() || SyncExchange::currentCursor() != last) {
            state.SkipWithError(qPrintable(QStringLiteral("the pull did not apply every element: ")
                                           + error.value_or(QStringLiteral("no end"))));
            return;
        }
        longest = std::max(longest, double(gap));
        for (const auto &[from, to] : gaps)
            fprintf(stderr, "STALL %d %s %.6f %.6f %.1f\n", count, counterShown ? "shown" : "alone", double(from) / 1e9,
                    double(to) / 1e9, double(to - from) / 1e6);
    }
    state.counters["longest_stall_ms"] = longest;
}

void BM_PullStall(benchmark::State &state)
{
    pullStall(state, true);
    state.SetLabel(QStringLiteral("aim=50ms@longest_stall_ms | the program's pull from a stand-in service on 127.0.0.1"
                                  " with the counter shown (the reply read, checked, decoded and applied); the"
                                  " longest gap of a 1 ms heartbeat from the request on, beside BM_PullStallAlone/%1's")
                       .arg(state.range(0))
                       .toStdString());
}

void BM_PullStallAlone(benchmark::State &state)
{
    pullStall(state, false);
    state.SetLabel("yardstick | the same run and heartbeat with no screen shown: the run's own longest stall");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    AppTheme::applyToApplication();
    // At each size the pull alone, then with the counter shown, each on the
    // store the runs before it left.
    for (const int count : {smallPull, largePull}) {
        benchmark::RegisterBenchmark("BM_PullStallAlone", BM_PullStallAlone)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("BM_PullStall", BM_PullStall)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecordStore::instance().closeAll();
    return 0;
}
