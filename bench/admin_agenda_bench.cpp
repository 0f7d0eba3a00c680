// The administration console at platform size: 10,000 appointments and
// 5,000 follow-up notes in the agenda, 50,000 users and 2,000 staff
// entries in the "Actions" tab. Grouping, merging and the month's dots go
// through maps by day and by id built once per load; the users list is
// built once per statistics change and filtered per keystroke within twice
// one plain pass over the users.
#include "platform/json.h"
#include "platform/log.h"
#include "shop/pages/admin/console/admin_actions_tab.h"
#include "shop/pages/admin/console/admin_agenda_store.h"
#include "shop/pages/admin/console/super_admin_provider.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace {

using namespace AdminAgenda;

// Days repeat every 400 events, from 2025-01-01 to 2026-02-04, so 10,000 events put 25 on each
// day. The offset moves the ids but not the days: event i falls on day i % 400 whatever its id.
std::vector<Json> benchEvents(int count, int idOffset)
{
    std::vector<Json> events;
    events.reserve(std::size_t(count));
    const QDate first(2025, 1, 1);
    for (int i = 0; i < count; ++i) {
        const QDate day = first.addDays(i % 400);
        events.push_back(Json{{"id", std::to_string(idOffset + i)},
                              {"type", "event"},
                              {"title", "Visite " + std::to_string(i)},
                              {"eventDate", day.toString(Qt::ISODate).toStdString() + "T09:30:00"},
                              {"time", "09:30"},
                              {"shopId", std::to_string(i % 300)}});
    }
    return events;
}

std::vector<Json> benchNotes(int count)
{
    std::vector<Json> notes;
    notes.reserve(std::size_t(count));
    const QDateTime first(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        Json n{{"id", std::to_string(i)}, {"type", "note"}, {"title", "Note " + std::to_string(i)}, {"content", "Suivi"}};
        // One note in ten carries no date, 500 out of 5,000. The others step by 7,919 seconds and
        // wrap at 365 days: note 3982 is near the end of the year, while note 3983 is back at
        // 5,377 seconds after the start. The list is therefore not already in date order when it
        // reaches the sort.
        if (i % 10 != 0)
            n["date"] = first.addSecs(qint64(i) * 7919 % 31536000).toString(Qt::ISODate).toStdString();
        // Multiples of 20 are multiples of 10 too, so the 250 coloured notes are all among the
        // undated ones.
        if (i % 20 == 0)
            n["color"] = "orange";
        notes.push_back(std::move(n));
    }
    return notes;
}

// One pass over the answer reading what grouping reads: the date text and
// the id of each event.
void BM_AgendaOnePass(benchmark::State &state)
{
    // The events are made before the loop, so only the reading is timed. The sum is handed to
    // DoNotOptimize because a result nobody uses could let the compiler drop the pass.
    const std::vector<Json> events = benchEvents(10000, 0);
    for (auto _ : state) {
        int n = 0;
        for (const Json &e : events)
            n += eventDateText(e).size() + idOf(e).size();
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_AgendaOnePass)->Unit(benchmark::kMillisecond);

void BM_AgendaGroup(benchmark::State &state)
{
    const std::vector<Json> events = benchEvents(10000, 0);
    for (auto _ : state) {
        // The map lives for one turn only, so freeing it is part of the measured time as well as
        // building it.
        DayMap map = groupAgendaEventsByDate(events);
        benchmark::DoNotOptimize(map);
    }
    state.SetLabel("aim=3x:BM_AgendaOnePass");
}
BENCHMARK(BM_AgendaGroup)->Unit(benchmark::kMillisecond);

// 10,000 from the service over 10,000 in memory, half of which it lists.
void BM_AgendaMerge(benchmark::State &state)
{
    const DayMap server = groupAgendaEventsByDate(benchEvents(10000, 0));
    // Ids 5000 to 9999 are in both maps, but on different days. Id 5000 is event 5000 of the
    // service, on day 5000 % 400 = 200 (2025-07-20), and event 0 in memory, on 2025-01-01. Looking
    // only at the same day would miss such a pair.
    const DayMap current = groupAgendaEventsByDate(benchEvents(10000, 5000));
    for (auto _ : state) {
        state.PauseTiming();
        // The merge takes both maps as rvalues and may empty them, so each turn needs fresh
        // copies. They are made with the clock stopped, which leaves the merge itself and the
        // release of the maps in the figure.
        DayMap fromService = server;
        DayMap inMemory = current;
        state.ResumeTiming();
        DayMap merged = mergeAgendaEventsWithLocal(std::move(fromService), std::move(inMemory));
        benchmark::DoNotOptimize(merged);
    }
    state.SetLabel("aim=3x:BM_AgendaOnePass");
}
BENCHMARK(BM_AgendaMerge)->Unit(benchmark::kMillisecond);

// A whole load as the store runs it: the answer's text decoded, its
// events kept, grouped by day and merged over 10,000 in memory; beside the
// decoding alone, which no load can skip.
QByteArray benchAnswer()
{
    Json list = Json::array();
    // The loop keeps the temporary vector alive until its end, so its events can be moved into the
    // array instead of copied.
    for (Json &e : benchEvents(10000, 0))
        list.push_back(std::move(e));
    return JsonText::dump(Json{{"data", list}});
}

void BM_AgendaDecodeOnly(benchmark::State &state)
{
    const QByteArray body = benchAnswer();
    for (auto _ : state) {
        auto answer = JsonText::parse(body);
        benchmark::DoNotOptimize(answer);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_AgendaDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_AgendaLoad(benchmark::State &state)
{
    const QByteArray body = benchAnswer();
    const DayMap current = groupAgendaEventsByDate(benchEvents(10000, 5000));
    for (auto _ : state) {
        state.PauseTiming();
        // Only the map in memory has to be copied for each turn. The body is constant, and parsing
        // it yields a new value to consume every time.
        DayMap inMemory = current;
        state.ResumeTiming();
        std::optional<Json> answer = JsonText::parse(body);
        // The key must be the one benchAnswer() writes its list under. The parsed answer is moved
        // away here and must not be read after this line.
        DayMap grouped = groupAgendaEventsByDate(keepEvents(answerItems(std::move(*answer), {"data"})));
        DayMap merged = mergeAgendaEventsWithLocal(std::move(grouped), std::move(inMemory));
        benchmark::DoNotOptimize(merged);
    }
    state.SetLabel("aim=3x:BM_AgendaOnePass");
}
BENCHMARK(BM_AgendaLoad)->Unit(benchmark::kMillisecond);

// The 42 cells of one month asking for their dot.
void BM_AgendaMonthDots(benchmark::State &state)
{
    const DayMap map = groupAgendaEventsByDate(benchEvents(10000, 0));
    // The cells run from six days before this date to 35 days after it, 2025-05-26 to 2025-07-06.
    // That is six full weeks starting on a Monday, and benchEvents() puts events on each of those
    // days.
    const QDate month(2025, 6, 1);
    for (auto _ : state) {
        int dots = 0;
        for (int cell = 0; cell < 42; ++cell)
            dots += map.has(month.addDays(cell - 6));
        benchmark::DoNotOptimize(dots);
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_AgendaMonthDots)->Unit(benchmark::kMicrosecond);

void BM_NotesOnePass(benchmark::State &state)
{
    const std::vector<Json> notes = benchNotes(5000);
    for (auto _ : state) {
        int n = 0;
        for (const Json &note : notes)
            n += noteDate(note).has_value();
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_NotesOnePass)->Unit(benchmark::kMillisecond);

void BM_NotesKeepAndSort(benchmark::State &state)
{
    const std::vector<Json> items = benchNotes(5000);
    for (auto _ : state) {
        // keepNotes() gives a new vector from the constant input, so every turn sorts the same
        // unsorted order. Sorting one vector in place over and over would time an already sorted
        // list.
        std::vector<Json> notes = keepNotes(items);
        sortNotes(notes);
        benchmark::DoNotOptimize(notes);
    }
    state.SetLabel("aim=3x:BM_NotesOnePass");
}
BENCHMARK(BM_NotesKeepAndSort)->Unit(benchmark::kMillisecond);

Json benchStats()
{
    Json shops = Json::array();
    // The owners' ids are multiples of 7 up to 20,993, so each one exists among the 50,000 users
    // below.
    for (int i = 0; i < 3000; ++i)
        shops.push_back(Json{{"id", i}, {"nom", "Boutique " + std::to_string(i)}, {"user_id", i * 7}});
    Json users = Json::array();
    // Every seventh user is named FALL, 7,143 in all, which gives the searches their matches. Shop
    // ids go up to 3,499 while only 0 to 2,999 exist, so 7,000 users point to a shop that is not
    // in the list.
    for (int i = 0; i < 50000; ++i)
        users.push_back(Json{{"id", i},
                             {"prenom", "Prénom" + std::to_string(i)},
                             {"nom", i % 7 == 0 ? "FALL" : "Ndiaye"},
                             {"telephone", "77" + std::to_string(1000000 + i)},
                             {"role", std::to_string(1 + i % 4)},
                             {"shopid", i % 3500}});
    Json staff = Json::array();
    // Staff ids start at 90000, clear of the users' ids. Each of the 1,000 people has two shops,
    // which makes 2,000 pairs. The first names its shop under "shopid" with a role, the second
    // under "id" without one, so both shapes are exercised.
    for (int i = 0; i < 1000; ++i)
        staff.push_back(Json{{"id", 90000 + i},
                             {"prenom", "Agent"},
                             {"nom", std::to_string(i)},
                             {"role", "1"},
                             {"shops", Json::array({Json{{"shopid", i}, {"nom", "Boutique " + std::to_string(i)}, {"role", "2"}},
                                                    Json{{"id", i + 1}, {"nom", "Boutique " + std::to_string(i + 1)}}})}});
    return Json{{"shops", shops}, {"users", users}, {"userAdmin", staff}};
}

const Json &sharedStats()
{
    static const Json stats = benchStats();
    return stats;
}

// One plain pass over the entries reading the texts a search looks at.
void BM_UsersOnePass(benchmark::State &state)
{
    const std::vector<Json> entries = AdminUsersRules::buildUsersList(sharedStats());
    // Kept in lower case because only the names are lowered in the loop. The telephone is read
    // only for entries whose name did not match.
    const QString search = QStringLiteral("fall");
    for (auto _ : state) {
        int n = 0;
        for (const Json &e : entries)
            n += JsonText::textOf(e, "nom").toLower().contains(search) || JsonText::textOf(e, "telephone").contains(search);
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_UsersOnePass)->Unit(benchmark::kMillisecond);

void BM_UsersBuild(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<Json> entries = AdminUsersRules::buildUsersList(sharedStats());
        AdminUsersRules::SearchIndex index(entries);
        benchmark::DoNotOptimize(index);
    }
    state.SetLabel("aim=3x:BM_UsersOnePass");
}
BENCHMARK(BM_UsersBuild)->Unit(benchmark::kMillisecond);

void BM_UsersFilterKeystroke(benchmark::State &state)
{
    const std::vector<Json> entries = AdminUsersRules::buildUsersList(sharedStats());
    const AdminUsersRules::SearchIndex index(entries);
    for (auto _ : state) {
        auto shown = index.filter(QStringLiteral("fall"));
        benchmark::DoNotOptimize(shown);
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_UsersFilterKeystroke)->Unit(benchmark::kMillisecond);

// The whole keystroke in the shown tab: filter, list size, cards in view;
// typing back and forth between two searches.
void benchTabKeystrokes(benchmark::State &state, const QString &one, const QString &other)
{
    // The provider is declared before the tab that holds its address, so it is destroyed after it.
    // Its statistics are set before the tab is created.
    SuperAdminProvider provider;
    provider.mutableState().stats = sharedStats();
    AdminActionsTab tab(&provider);
    tab.resize(1200, 900);
    tab.show();
    // Lets the first show and paint happen before the timing starts.
    QCoreApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        // The two texts alternate, starting with the second, so each turn is a real change of the
        // search. Setting the same text again might leave the tab nothing to do.
        tab.setSearch(flip ? one : other);
        flip = !flip;
        // Work the new search has queued, such as painting, runs here and so counts in the
        // keystroke.
        QCoreApplication::processEvents();
    }
}

void BM_UsersTabKeystroke(benchmark::State &state)
{
    // Both texts match the FALL users, so cards stay in view on every turn.
    benchTabKeystrokes(state, QStringLiteral("fal"), QStringLiteral("fall"));
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_UsersTabKeystroke)->Unit(benchmark::kMillisecond);

// The same with nothing left to show: the filter and the empty box alone.
void BM_UsersTabKeystrokeNoMatch(benchmark::State &state)
{
    benchTabKeystrokes(state, QStringLiteral("zzz"), QStringLiteral("zzzz"));
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_UsersTabKeystrokeNoMatch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is being
    // constructed. It lets the tab be shown on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
