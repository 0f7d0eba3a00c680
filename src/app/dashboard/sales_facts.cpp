/*
 * Keeps a small keyed summary of each sale, user and settlement in memory, so that figures and
 * customers' credit totals need no new pass over the boxes. ensure() is the way in: it follows the
 * current boxes, then takes the kept file, or starts a worker on snapshots and returns false until
 * ready() is emitted. Once built, each box change is folded in by key, raises the version and
 * schedules a rewrite of the kept file. Texts are held once and named by index, so facts, splits,
 * people and settlements hold only beside the text table they were made with.
 */
#include "dashboard/sales_facts.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/credit/credit_stats_index.h"
#include "dashboard/dashboard_figures.h"
#include "models/boxes.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <type_traits>

namespace {

// Held inside a function so that it is constructed at its first use, whatever the order in which
// static objects are initialised.
std::function<void(int)> &salesFactsWriteHook()
{
    static std::function<void(int)> hook;
    return hook;
}

std::function<void(const std::atomic<bool> &)> &salesFactsBuildHook()
{
    static std::function<void(const std::atomic<bool> &)> hook;
    return hook;
}

// The first day whose sales may count in a period: the Monday of the week
// of the current year's first day.
qint32 salesFactsFirstDay()
{
    // dayOfWeek() is 1 for Monday, so the shift is 0 to 6 days back. For 2025, January 1 is a
    // Wednesday (3): 1 - 3 = -2 gives Monday December 30, 2024.
    const QDate first(Clock::now().date().year(), 1, 1);
    return qint32(first.addDays(1 - first.dayOfWeek()).toJulianDay());
}

} // namespace

namespace {
// The customers' credit totals: one pass over the kept facts.
const bool salesFactsTotalsInstalled = [] {
    // Registered while static objects are initialised, through the constant's initialiser, so no
    // start-up code has to call it.
    CreditStatsIndex::setTotalsSource([](const CreditBalance::FiltreVendeur &vendeur,
                                         const QHash<QString, double> &corrections) {
        // Returned empty while the facts are not ready or lack users or settlements. Asking is not
        // passive: ensure() may start a build.
        std::optional<CreditBalance::PortefeuilleStats> totals;
        SalesFacts &facts = SalesFacts::instance();
        if (!facts.ensure(DashboardIdentity::fromPreferences().isPharmacy()) || !facts.hasPeople()
            || !facts.hasSettlements())
            return totals;
        // The same facts and the same seller: the totals told last.
        static quint64 lastVersion = 0;
        // The version rises with each change of the facts, so an equal version and equal arguments
        // give equal totals. These statics have no lock: the source expects its calls on one
        // thread.
        static const SalesFacts *lastFacts = nullptr;
        static CreditBalance::FiltreVendeur lastVendeur;
        static QHash<QString, double> lastCorrections;
        static CreditBalance::PortefeuilleStats last;
        if (lastFacts == &facts && lastVersion == facts.version() && lastVendeur.active == vendeur.active
            && lastVendeur.ids == vendeur.ids && lastCorrections == corrections)
            return std::optional(last);
        const SalesFacts::Texts &texts = facts.texts();
        const size_t n = size_t(texts.size());
        // By customer (text index): its users, then the sums of its records
        // in key order, as a whole pass adds them.
        std::vector<int> users(n, 0);
        // Several users may carry the same uid. The count is kept, not just a yes or no, because
        // the customer's share is added once per user: two users on a customer with 500 pending
        // add 1000.
        for (const SalesFacts::Person &p : facts.people()) {
            if (p.uid >= 0 && !texts.isEmpty(p.uid))
                ++users[size_t(p.uid)];
        }
        std::vector<double> listed(n, 0), debt(n, 0), open(n, 0);
        std::vector<bool> shown(n, false);
        std::vector<qint8> counts(n, -1); // by seller: whether the filter counts them
        for (const SalesFacts::Fact &f : facts.facts()) {
            // The flag is tested before the index is used: only a credit sale is sure to have a
            // client and an auteur, and -1 turned into size_t would read far outside the vectors.
            if (!(f.flags & SalesFacts::CreditSale) || users[size_t(f.client)] == 0)
                continue;
            listed[size_t(f.client)] += f.balance;
            // The filter compares texts, so its answer is kept per seller: -1 not asked yet, then
            // 0 or 1.
            qint8 &seller = counts[size_t(f.auteur)];
            if (seller < 0)
                seller = vendeur.counts(texts.at(f.auteur)) ? 1 : 0;
            // The filter only decides whether the customer is shown. Balances of sales by other
            // sellers still enter the sums, and a cancelled credit sale counts in listed but not
            // in debt.
            if (seller)
                shown[size_t(f.client)] = true;
            if (!(f.flags & SalesFacts::CreditCancelled))
                debt[size_t(f.client)] += f.balance;
        }
        for (auto it = corrections.cbegin(); it != corrections.cend(); ++it) {
            // A correction names its customer by text. One that no fact, user or settlement
            // mentions has no index and is passed over.
            if (const qint32 c = facts.find(it.key()); c >= 0) {
                listed[size_t(c)] += it.value();
                debt[size_t(c)] += it.value();
            }
        }
        for (const SalesFacts::Settlement &r : facts.settlements()) {
            // Only an open settlement has a client index, so open has to be tested first.
            if (r.open && users[size_t(r.client)] > 0)
                open[size_t(r.client)] += r.amount;
        }
        CreditBalance::PortefeuilleStats sum;
        for (size_t c = 0; c < n; ++c) {
            if (users[c] == 0)
                continue;
            const CreditStatsIndex::CustomerShare share =
                CreditStatsIndex::customerShare(shown[c], listed[c], debt[c], open[c]);
            sum.pending += users[c] * share.pending;
            sum.outstanding += users[c] * share.outstanding;
            sum.avoirs += users[c] * share.avoir;
        }
        // Remembered only after a full pass; the early returns above leave the previous totals and
        // their key as they were.
        lastFacts = &facts;
        lastVersion = facts.version();
        lastVendeur = vendeur;
        lastCorrections = corrections;
        last = sum;
        totals = sum;
        return totals;
    });
    return true;
}();
} // namespace

SalesFacts &SalesFacts::instance()
{
    // Allocated and not deleted, so the worker, the writer and the queued calls can hold a plain
    // pointer to it without outliving it when the program ends.
    static auto *facts = new SalesFacts;
    return *facts;
}

SalesFacts::SalesFacts()
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(3000);
    connect(&m_writeTimer, &QTimer::timeout, this, &SalesFacts::write);
}

// A making of the facts on a worker: the snapshots it reads, the holder it
// fills, and the keys written on the window's thread since the snapshots
// were taken (read again there once it is done).
struct SalesFacts::Build {
    // Lets a late timer or queued call see that the build it was meant for has been replaced: both
    // compare this number before they act.
    quint64 id = 0;
    bool pharmacy = false;
    qint32 firstDay = 0;
    // Made and dropped on the window's thread, filled on the worker alone.
    std::unique_ptr<SalesFacts> made;
    std::shared_ptr<const BoxSnapshot> sales, people, settlements;
    std::vector<StoreKey> salesWritten, peopleWritten, settlementsWritten;
    std::atomic<bool> stop{false};
    // Written by the worker and read on the window's thread only after the join, which is why it
    // needs no atomic.
    bool ok = false;
    // True from the moment the snapshots are held. Until then changed keys are not noted, since
    // the snapshots to come will include them.
    bool launched = false;
    int failures = 0;
    // Has to be joined before the build is destroyed: destroying a std::thread that is still
    // joinable ends the program.
    std::thread worker;
};

// Both threads are joined before the members go. It also runs for the temporary holder of each
// build, which has started neither.
SalesFacts::~SalesFacts()
{
    stopBuild();
    if (m_writer.joinable())
        m_writer.join();
}

// The hook is copied when a write starts, so a change here reaches the next write and not one
// under way.
void SalesFacts::setWriteHook(std::function<void(int stage)> hook)
{
    salesFactsWriteHook() = std::move(hook);
}

// Runs on the worker before any record is read. A hook that waits must watch stop, or stopBuild()
// would block in its join.
void SalesFacts::setBuildHook(std::function<void(const std::atomic<bool> &stop)> hook)
{
    salesFactsBuildHook() = std::move(hook);
}

// True when the facts can be read now. False means either that there is no sales box, or that a
// build is under way and ready() will follow. Called again during a build with the same arguments,
// it changes nothing and returns false.
bool SalesFacts::ensure(bool pharmacy)
{
    auto opened = Boxes::getVentes();
    Box *box = opened ? opened.value().box() : nullptr;
    if (!box) {
        // Following nothing also forgets the facts, so figures of a closed box are not served.
        follow(nullptr, nullptr, nullptr);
        return false;
    }
    auto users = Boxes::getUsers();
    auto reglements = Boxes::getReglements();
    Box *people = users ? users.value().box() : nullptr;
    Box *settlements = reglements ? reglements.value().box() : nullptr;
    // One replaced box drops everything, not just its own section, because the three sections
    // share one text table.
    if (box != m_box.data() || people != m_people.box.data() || settlements != m_settlements.box.data())
        follow(box, people, settlements);
    // An earlier first day is accepted, since such facts hold more sales than needed: those made
    // in one year still serve in the next. A later one, after the clock went back a year, lacks
    // sales and is made again.
    if (m_built && pharmacy == m_pharmacy && m_firstDay <= salesFactsFirstDay())
        return true;
    if (m_build) {
        // A build has to match exactly; one started for another kind of shop or before the year
        // turned is stopped and replaced.
        if (m_build->pharmacy == pharmacy && m_build->firstDay == salesFactsFirstDay())
            return false;
        stopBuild();
    }
    m_built = false;
    // Set before the kept file is tried: tag() reads the kind of shop and decode() compares first
    // days.
    m_pharmacy = pharmacy;
    m_firstDay = salesFactsFirstDay();
    if (!takeKeptFile()) {
        startBuild();
        return false;
    }
    m_built = true;
    ++m_version;
    return true;
}

// Leaves the facts empty while the worker runs. With m_built false, changes from the boxes are not
// applied but only noted by key in the build.
void SalesFacts::startBuild()
{
    m_tookFile = false;
    forgetAll();
    m_build = std::make_unique<Build>();
    m_build->id = ++m_builds;
    m_build->pharmacy = m_pharmacy;
    m_build->firstDay = m_firstDay;
    launchBuild();
}

// Called for a new build, by the timer below while a box is not ready, and again by takeBuild()
// after a failed reading.
void SalesFacts::launchBuild()
{
    Build &build = *m_build;
    build.sales = m_box ? m_box->snapshot() : nullptr;
    build.people = m_people.box ? m_people.box->snapshot() : nullptr;
    build.settlements = m_settlements.box ? m_settlements.box->snapshot() : nullptr;
    // A users or settlements box that is absent is no obstacle and reads as empty; a box that is
    // there but gives no snapshot makes the build wait.
    if (!build.sales || (m_people.box && !build.people) || (m_settlements.box && !build.settlements)) {
        // A box holds writes not in its file yet: once they are.
        QTimer::singleShot(5, this, [this, id = build.id] {
            // In the 5 ms the build may have been stopped, replaced or launched. The id and the
            // flag keep this call from starting a second worker.
            if (m_build && m_build->id == id && !m_build->launched)
                launchBuild();
        });
        return;
    }
    build.launched = true;
    // The new snapshots already contain what was written before them, so on another try the keys
    // noted for the earlier one are dropped.
    build.salesWritten.clear();
    build.peopleWritten.clear();
    build.settlementsWritten.clear();
    build.made.reset(new SalesFacts);
    // The temporary holder follows no box, but factOf() and keeps() read these two members, so
    // they must be set before the thread starts.
    build.made->m_pharmacy = build.pharmacy;
    build.made->m_firstDay = build.firstDay;
    // The holder lives as long as the program, and stops the worker before
    // it goes.
    SalesFacts *self = this;
    // The reference to the build stays good because the build is released only after this thread
    // is joined. The hook is copied here, on the window's thread.
    build.worker = std::thread([&build, self, made = build.made.get(), hook = salesFactsBuildHook()] {
        if (hook)
            hook(build.stop);
        build.ok = made->makeFrom(*build.sales, build.people.get(), build.settlements.get(), build.stop);
        // A stopped build posts nothing: stopBuild() is waiting in join and will drop it.
        if (build.stop.load())
            return;
        QMetaObject::invokeMethod(
            self, [self, id = build.id] { self->takeBuild(id); }, Qt::QueuedConnection);
    });
}

// Runs on the worker and fills only this temporary holder from the snapshots; it must not touch a
// box. False when it was stopped or when a snapshot could not be read through, and the holder is
// then to be thrown away.
bool SalesFacts::makeFrom(const BoxSnapshot &sales, const BoxSnapshot *people, const BoxSnapshot *settlements,
                          const std::atomic<bool> &stop)
{
    // In file order: put in key order after.
    std::vector<std::pair<size_t, Fact>> kept;
    // The members listed are the ones that get read, so a new member used by factOf() must be
    // added here and in readWhole(). Otherwise it would be missing in facts made this way.
    const bool read = TypedBox<AllVente>::forEachSnapshotRecord(
        sales, &stop,
        [this, &kept](size_t index, const AllVente &vente) {
        const Fact fact = factOf(vente);
        if (keeps(fact))
            kept.emplace_back(index, fact);
        },
        &AllVente::vid, &AllVente::date, &AllVente::montant, &AllVente::type, &AllVente::recu, &AllVente::auteur,
        &AllVente::mode, &AllVente::cpar, &AllVente::annulation, &AllVente::motif, &AllVente::mtc, &AllVente::caisseId,
        &AllVente::modes_paiement, &AllVente::client);
    if (!read)
        return false;
    // The index is the record's place in the snapshot's keys, so sorting by it gives key order.
    // set() searches m_keys by halves and depends on that order.
    std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    m_keys.reserve(kept.size());
    m_facts.reserve(kept.size());
    for (const auto &[index, fact] : kept) {
        m_keys.push_back(sales.keys()[index]);
        m_facts.push_back(fact);
    }
    // Each record that reads, in key order.
    auto readSection = [&stop](const BoxSnapshot *snapshot, auto &section, auto member, auto entryOf, auto... texts) {
        // No snapshot here means no box: an empty section, not a failure.
        if (!snapshot)
            return true;
        using R = std::remove_cvref_t<decltype(*member)>;
        std::vector<std::pair<size_t, std::remove_cvref_t<decltype(section.entries.front())>>> read;
        if (!TypedBox<R>::forEachSnapshotRecord(
                *snapshot, &stop, [&](size_t index, const R &record) { read.emplace_back(index, entryOf(record)); },
                texts...))
            return false;
        std::sort(read.begin(), read.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[index, entry] : read) {
            section.keys.push_back(snapshot->keys()[index]);
            section.entries.push_back(entry);
        }
        return true;
    };
    // The settlements are read only if the users were, so a stop during the first section skips
    // the second.
    return readSection(
               people, m_people, static_cast<AllUser *>(nullptr),
               [this](const AllUser &user) { return personOf(user); }, &AllUser::uid, &AllUser::telephone,
               &AllUser::auteur, &AllUser::token)
        && readSection(
               settlements, m_settlements, static_cast<AllReglement *>(nullptr),
               [this](const AllReglement &reglement) { return settlementOf(reglement); }, &AllReglement::client,
               &AllReglement::montant, &AllReglement::regled);
}

// Ends a build on the window's thread, reached from the worker's queued call or straight from
// waitForBuild(). If the latter came first, the queued call finds no build with its id and
// returns.
void SalesFacts::takeBuild(quint64 id)
{
    if (!m_build || m_build->id != id)
        return;
    Build &build = *m_build;
    build.worker.join();
    if (!m_box) {
        // The sales box closed meanwhile: made again once one is asked for.
        stopBuild();
        return;
    }
    if (!build.ok) {
        // A file changed under the snapshot (emptied, cut short): taken again.
        // A file that keeps failing is read here, as it reads in the box.
        build.made.reset();
        // Lowered so that launchBuild() may wait for its snapshots again: its timer acts only on a
        // build not launched. Writes made meanwhile need no noting, as the next snapshots hold
        // them.
        build.launched = false;
        // Three tries in all: the first two failures give 1 and 2 and launch again, the third
        // gives 3 and falls through to readWhole() on this thread.
        if (++build.failures < 3) {
            launchBuild();
            return;
        }
        m_build.reset();
        readWhole();
    } else {
        // Everything indexed by text moves together with the text table; leaving one part behind
        // would make its indexes point at other texts.
        SalesFacts &made = *build.made;
        m_keys = std::move(made.m_keys);
        m_facts = std::move(made.m_facts);
        m_splits = std::move(made.m_splits);
        m_texts = std::move(made.m_texts);
        m_textIndex = std::move(made.m_textIndex);
        // Every text was made by value there: none is found by a kept hash.
        m_keptHashes = std::move(made.m_keptHashes);
        m_keptTexts = made.m_keptTexts;
        // The indexes by field name texts of the old table, so they are dropped and made again at
        // the next look-up.
        m_personIndexes = {};
        m_people.keys = std::move(made.m_people.keys);
        m_people.entries = std::move(made.m_people.entries);
        m_settlements.keys = std::move(made.m_settlements.keys);
        m_settlements.entries = std::move(made.m_settlements.entries);
        ++m_fullReads;
        if (m_people.box)
            ++m_people.reads;
        if (m_settlements.box)
            ++m_settlements.reads;
        // What was written since the snapshots, as it is now.
        auto catchUpKeys = [](std::vector<StoreKey> &keys) {
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        };
        // A key written many times is read once, because what counts is its present record and not
        // each step.
        catchUpKeys(build.salesWritten);
        catchUpKeys(build.peopleWritten);
        catchUpKeys(build.settlementsWritten);
        // Taken out of m_build first, so that no build is pending while the noted keys are
        // applied. The object itself lives to the end of this block.
        const std::unique_ptr<Build> done = std::move(m_build);
        for (const StoreKey &key : done->salesWritten)
            set(key, TypedBox<AllVente>(m_box.data()).get(key).get());
        // The users box may have closed during the build; its noted keys then have nothing to be
        // read from.
        if (m_people.box) {
            for (const StoreKey &key : done->peopleWritten)
                setPerson(key, TypedBox<AllUser>(m_people.box.data()).get(key).get());
        }
        if (m_settlements.box) {
            for (const StoreKey &key : done->settlementsWritten)
                setSettlement(key, TypedBox<AllReglement>(m_settlements.box.data()).get(key).get());
        }
        // Kept for the next start.
        m_writeTimer.stop();
        // Left to the event loop because write() does nothing until m_built is set, which happens
        // just below.
        QTimer::singleShot(0, this, [this] { write(); });
    }
    m_built = true;
    ++m_version;
    emit ready();
}

// Raises the flag, waits for the worker, then releases what it was reading: in another order the
// thread would use freed memory. The caller is blocked until the worker notices the flag. With no
// build, or one not launched, it returns quickly.
void SalesFacts::stopBuild()
{
    if (!m_build)
        return;
    m_build->stop = true;
    if (m_build->worker.joinable())
        m_build->worker.join();
    m_build.reset();
}

void SalesFacts::waitForBuild()
{
    // A loop, since takeBuild() may launch another try after a failure.
    while (m_build) {
        if (m_build->launched && m_build->worker.joinable()) {
            // Called directly, without waiting for the worker's queued call; the join inside does
            // the waiting.
            takeBuild(m_build->id);
            continue;
        }
        // The build is still waiting for a snapshot, which needs the boxes' posted writes to run
        // and the 5 ms timer to fire. Blocking here without running events would never end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Switches to other boxes, null ones included. The old connections and the worker go first, so
// nothing from the old boxes reaches the emptied facts. The version rises so that totals
// remembered for the old facts are not told again.
void SalesFacts::follow(Box *box, Box *users, Box *settlements)
{
    QObject::disconnect(m_watch);
    QObject::disconnect(m_people.watch);
    QObject::disconnect(m_settlements.watch);
    QObject::disconnect(m_boxGone);
    stopBuild();
    m_writeTimer.stop();
    m_box = box;
    m_people.box = users;
    m_settlements.box = settlements;
    m_built = false;
    forgetAll();
    ++m_version;
    if (box) {
        m_watch = connect(box, &Box::changed, this, &SalesFacts::onChanged);
        // A worker still making the facts of a box closed (a quit, a change
        // of shop) stops.
        m_boxGone = connect(box, &QObject::destroyed, this, [this] { stopBuild(); });
    }
    if (users)
        m_people.watch = connect(users, &Box::changed, this, &SalesFacts::onPersonChanged);
    if (settlements)
        m_settlements.watch = connect(settlements, &Box::changed, this, &SalesFacts::onSettlementChanged);
}

// Written with the kept file and given again when it is opened. The kind of shop is part of it
// because saleCountOf() depends on it; a change in encode()'s layout or in what factOf() records
// needs another text here.
QByteArray SalesFacts::tag() const
{
    return QByteArray("dashboard sales facts 3 ") + (m_pharmacy ? "pharmacy" : "shop");
}

// Looks in two places: the hash table holds texts added since the facts were taken or made, and
// the sorted hashes cover those that came from a kept file. That spares building a table of every
// kept text at start. Returns -1 for an unknown text.
qint32 SalesFacts::find(const QString &text) const
{
    if (const auto it = m_textIndex.constFind(text); it != m_textIndex.constEnd())
        return *it;
    if (m_keptTexts == 0)
        return -1;
    const quint64 hash = Texts::hashOf(text.toUtf8());
    auto at = std::lower_bound(m_keptHashes.cbegin(), m_keptHashes.cend(), hash,
                               [](const TextHash &h, quint64 value) { return h.hash < value; });
    // Different texts may share a hash, so each entry with this hash is compared by its text
    // before it is accepted.
    for (; at != m_keptHashes.cend() && at->hash == hash; ++at) {
        if (m_texts.at(at->text) == text)
            return at->text;
    }
    return -1;
}

// Gives a text its one index, adding it if needed. Texts are only appended, so an index stays good
// until the whole table is cleared or replaced.
qint32 SalesFacts::textIndex(const QString &text)
{
    const qint32 found = find(text);
    if (found >= 0)
        return found;
    const qint32 at = m_texts.append(text, text.toUtf8());
    m_textIndex.insert(text, at);
    return at;
}

// Only texts added after the kept ones are hashed and sorted, then merged with the list already in
// order: with 1000 kept and 5 added, 5 are sorted and 1005 returned. The result has one entry per
// text, which decode() requires.
std::vector<SalesFacts::TextHash> SalesFacts::textHashes() const
{
    std::vector<TextHash> added;
    added.reserve(size_t(m_texts.size() - m_keptTexts));
    for (qint32 i = m_keptTexts; i < m_texts.size(); ++i)
        added.push_back(TextHash{Texts::hashOf(m_texts.utf8(i)), i});
    std::sort(added.begin(), added.end());
    std::vector<TextHash> all(m_keptHashes.size() + added.size());
    std::merge(m_keptHashes.cbegin(), m_keptHashes.cend(), added.cbegin(), added.cend(), all.begin());
    return all;
}

// A missing field becomes -1, while an empty text gets an index like any other. Readers who want
// neither must test both, as the credit totals do for uid.
SalesFacts::Person SalesFacts::personOf(const AllUser &user)
{
    auto id = [this](const std::optional<QString> &text) { return text ? textIndex(*text) : -1; };
    return Person{id(user.uid), id(user.telephone), id(user.auteur), id(user.token)};
}

// A settlement that is not open keeps the default values, but still takes an entry so that keys
// and entries stay aligned.
SalesFacts::Settlement SalesFacts::settlementOf(const AllReglement &reglement)
{
    const CreditStatsIndex::SettlementEntry entry = CreditStatsIndex::settlementEntryOf(reglement);
    Settlement s;
    if (entry.open) {
        s.open = 1;
        s.amount = entry.amount;
        s.client = textIndex(entry.client);
    }
    return s;
}

// Null when the key is not there. The pointer leads into the section's vector, so it must not be
// held across a change of the users.
const SalesFacts::Person *SalesFacts::person(const StoreKey &key) const
{
    const auto [at, present] = KeptBoxView::placeOf(m_people.keys, key);
    return present ? &m_people.entries[at] : nullptr;
}

namespace {
qint32 salesFactsFieldOf(const SalesFacts::Person &p, SalesFacts::PersonField field)
{
    switch (field) {
    case SalesFacts::PersonField::Uid:
        return p.uid;
    case SalesFacts::PersonField::Telephone:
        return p.telephone;
    case SalesFacts::PersonField::Auteur:
        return p.auteur;
    case SalesFacts::PersonField::Token:
        return p.token;
    }
    return -1;
}
} // namespace

// Made at the first look-up and then kept while users change: their keys are gathered in changed
// instead of moving the sorted list. With 8000 sorted entries it serves until more than 1024 +
// 1000 = 2024 keys have changed.
const SalesFacts::PersonIndex &SalesFacts::personIndex(PersonField field) const
{
    std::optional<PersonIndex> &index = m_personIndexes[size_t(field)];
    // Made again once the users written since outgrow it.
    if (index && index->changed.size() <= 1024 + index->sorted.size() / 8)
        return *index;
    // Replaces the old index whole, which also empties its set of changed keys.
    index.emplace();
    // By text, counted first; in key order within a text, as the users are.
    std::vector<quint32> starts(size_t(m_texts.size()) + 1, 0);
    for (const Person &p : m_people.entries) {
        if (const qint32 text = salesFactsFieldOf(p, field); text >= 0)
            ++starts[size_t(text) + 1];
    }
    // Turns counts into starting places. With three texts and users holding texts 1, 0, 1, the
    // counts [0,1,2,0] become [0,1,3,3]: text 0 starts at 0, text 1 at 1, and the last value, 3,
    // is the size needed.
    for (size_t t = 1; t < starts.size(); ++t)
        starts[t] += starts[t - 1];
    index->sorted.resize(starts.back());
    for (size_t i = 0; i < m_people.keys.size(); ++i) {
        // Each start moves on as its text is placed, and walking the users in key order leaves
        // each text's keys in order.
        if (const qint32 text = salesFactsFieldOf(m_people.entries[i], field); text >= 0)
            index->sorted[starts[size_t(text)]++] = PersonRef{text, m_people.keys[i]};
    }
    return *index;
}

// Answers from the sorted index for users unchanged since it was made, and from the present
// entries for the others. The keys come back in order, without repeats.
std::vector<StoreKey> SalesFacts::peopleWith(PersonField field, const QString &text) const
{
    std::vector<StoreKey> keys;
    if (!hasPeople())
        return keys;
    // Every user's ids are among the texts, each text once: a text none
    // holds is no user's, and equal texts are the same index.
    const qint32 wanted = find(text);
    if (wanted < 0)
        return keys;
    const PersonIndex &index = personIndex(field);
    const auto [first, last] =
        std::equal_range(index.sorted.begin(), index.sorted.end(), wanted, [](const auto &a, const auto &b) {
            // equal_range() compares both ways round, entry with value and value with entry, so
            // the kind of the first argument tells which side holds the text.
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, PersonRef>)
                return a.text < b;
            else
                return a < b.text;
        });
    for (auto at = first; at != last; ++at) {
        // The indexed text of a changed user may be out of date, so the key is skipped here and
        // judged by its present entry below.
        if (index.changed.empty() || !index.changed.count(at->key))
            keys.push_back(at->key);
    }
    bool unordered = false;
    for (const StoreKey &key : index.changed) {
        const Person *p = person(key);
        if (p && salesFactsFieldOf(*p, field) == wanted) {
            keys.push_back(key);
            unordered = true;
        }
    }
    // The indexed keys are already in order; only keys added from the changed set call for a sort.
    if (unordered) {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    return keys;
}

// Reduces a sale to what the figures need. It also appends to the texts and the splits, so it must
// run on the holder that will keep the fact. A sale can play several parts at once: an expense of
// its month, a credit sale, and one that counts in the takings.
SalesFacts::Fact SalesFacts::factOf(const AllVente &vente)
{
    Fact fact;
    const QString text = vente.date.value_or(QString());
    const std::optional<QDate> day = text.isEmpty() ? std::nullopt : DashboardRules::saleDay(text);
    if (day)
        fact.day = qint32(day->toJulianDay());
    if (!vente.isCancelled()) {
        // The month's expenses also read what the lenient reading does not.
        if (day) {
            fact.expenseDay = fact.day;
        } else if (const auto iso = text.isEmpty() ? std::nullopt : Dates::readIso(text)) {
            fact.expenseDay = qint32(iso->date().toJulianDay());
        }
        // Read without a second report: the takings' reading told an unreadable amount.
        if (vente.isExpense() && fact.expenseDay != 0)
            fact.expense = Money::read(vente.montant.value_or(QString())).value_or(0.0);
    }
    const CreditStatsIndex::SaleEntry credit = CreditStatsIndex::saleEntryOf(vente);
    // Done before the return for undated sales: a credit sale without a readable day still weighs
    // on its customer's balance.
    if (credit.credit) {
        fact.flags |= CreditSale | (credit.cancelled ? CreditCancelled : 0);
        fact.balance = credit.balance;
        fact.client = textIndex(credit.client);
        fact.auteur = textIndex(credit.auteur);
    }
    if (!day)
        return fact;
    const auto count = DashboardRules::saleCountOf(vente, m_pharmacy);
    if (!count)
        return fact;
    fact.flags |= Counts | (count->depense ? Depense : 0);
    fact.collected = count->collected;
    fact.montant = count->montant;
    fact.credit = count->credit;
    fact.auteur = textIndex(vente.auteur.value_or(QString()));
    fact.caisse = textIndex(vente.caisseId.value_or(QString()).trimmed());
    // The splits of all sales lie in one vector and a fact names its stretch: with 10 entries
    // there already, a sale with two gets splitAt 10 and splitCount 2.
    fact.splitAt = quint32(m_splits.size());
    // Capped at what 16 bits hold, and the loop below follows the capped count, so count and
    // stored entries agree.
    fact.splitCount = quint16(std::min<qsizetype>(count->split.size(), 0xffff));
    for (qsizetype i = 0; i < qsizetype(fact.splitCount); ++i)
        m_splits.push_back(Split{textIndex(count->split.at(i).first), count->split.at(i).second});
    return fact;
}

// Puts the present state of one sale in place; a null sale means it was taken away. A replaced
// fact's splits stay in m_splits, unreferenced, until encode() leaves them out.
void SalesFacts::set(const StoreKey &key, const AllVente *vente)
{
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    const bool present = at != m_keys.end() && *at == key;
    const size_t index = size_t(at - m_keys.begin());
    std::optional<Fact> fact;
    if (vente) {
        fact = factOf(*vente);
        // A sale that changed so that it no longer matters is treated like one taken away.
        if (!keeps(*fact))
            fact.reset();
    }
    if (present) {
        // A sale taken away leaves a fact of nothing in its place (left out
        // when the facts are written): a box emptied whole is no slower.
        m_facts[index] = fact.value_or(Fact{});
    } else if (fact) {
        // Key and fact go in at the same place, as the two vectors are matched by position. The
        // place was saved as a number because this insert invalidates the iterator.
        m_keys.insert(at, key);
        m_facts.insert(m_facts.begin() + qsizetype(index), *fact);
    }
}

// Credit sales are kept whatever their age, since an old debt still counts in a balance. An
// emptied fact has day 0, far below any first day, which is how encode() drops it.
bool SalesFacts::keeps(const Fact &fact) const
{
    // A sale before the first kept day counts in no period, now or later.
    return fact.day >= m_firstDay || fact.expenseDay >= m_firstDay || (fact.flags & CreditSale);
}

// The key is noted in every index already made, even when the user is new or gone; peopleWith()
// then relies on the entry stored here.
void SalesFacts::setPerson(const StoreKey &key, const AllUser *user)
{
    // Checked at each look-up from now on.
    for (std::optional<PersonIndex> &index : m_personIndexes) {
        if (index)
            index->changed.insert(key);
    }
    const std::optional<Person> p = user ? std::optional(personOf(*user)) : std::nullopt;
    m_people.put(key, p ? &*p : nullptr);
}

void SalesFacts::setSettlement(const StoreKey &key, const AllReglement *reglement)
{
    const std::optional<Settlement> entry = reglement ? std::optional(settlementOf(*reglement)) : std::nullopt;
    m_settlements.put(key, entry ? &*entry : nullptr);
}

// The path shared by the three boxes' changes. Before the facts are built a change is not applied:
// the build's noted keys or the reading to come will cover it.
template <class R>
void SalesFacts::followChange(void (SalesFacts::*set)(const StoreKey &, const R *), const StoreKey &key,
                              const StoreValue &value, bool deleted)
{
    if (!m_built)
        return;
    // Held in a local so that the record outlives the setter, which gets a plain pointer. A record
    // of another type casts to null and is handled like a deletion.
    const std::shared_ptr<Record> record = deleted ? nullptr : value.toRecord();
    (this->*set)(key, dynamic_cast<const R *>(record.get()));
    ++m_version;
    scheduleWrite();
}

void SalesFacts::onChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    // Only the key is noted, not the value: takeBuild() reads the record again once the worker is
    // done.
    if (m_build && m_build->launched)
        m_build->salesWritten.push_back(key);
    followChange(&SalesFacts::set, key, value, deleted);
}

void SalesFacts::onPersonChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (m_build && m_build->launched)
        m_build->peopleWritten.push_back(key);
    followChange(&SalesFacts::setPerson, key, value, deleted);
}

void SalesFacts::onSettlementChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (m_build && m_build->launched)
        m_build->settlementsWritten.push_back(key);
    followChange(&SalesFacts::setSettlement, key, value, deleted);
}

// Clears everything at once, because entries left behind would keep indexes into a text table that
// is gone.
void SalesFacts::forgetAll()
{
    m_keys.clear();
    m_facts.clear();
    m_splits.clear();
    m_people.clear();
    m_settlements.clear();
    m_personIndexes = {};
    m_texts.clear();
    m_textIndex.clear();
    m_keptHashes.clear();
    m_keptTexts = 0;
}

// The slow way, on the window's thread, used after the worker has failed three times. It reads the
// boxes themselves, so no later catching up is needed.
void SalesFacts::readWhole()
{
    ++m_fullReads;
    m_tookFile = false;
    forgetAll();
    // Every text factOf() reads (SaleMoney::of and a credit sale's part
    // included): the others are not built for a sale still in the file's
    // bytes.
    TypedBox<AllVente>(m_box.data())
        .forEachRecordReading(
            [this](const StoreKey &key, const AllVente &vente) {
        const Fact fact = factOf(vente);
        if (!keeps(fact))
            return;
        // Appended without sorting: this counts on the box giving its records in key order, which
        // the searches in m_keys need.
        m_keys.push_back(key);
        m_facts.push_back(fact);
            },
            &AllVente::vid, &AllVente::date, &AllVente::montant, &AllVente::type, &AllVente::recu, &AllVente::auteur,
            &AllVente::mode, &AllVente::cpar, &AllVente::mtc, &AllVente::motif, &AllVente::annulation,
            &AllVente::caisseId, &AllVente::modes_paiement, &AllVente::client);
    readPeople();
    readSettlements();
    // Kept for the next start.
    m_writeTimer.stop();
    QTimer::singleShot(0, this, [this] { write(); });
}

// Replaces the users alone. Texts of the old entries stay in the table, as sales and settlements
// may share them.
void SalesFacts::readPeople()
{
    m_people.clear();
    m_personIndexes = {};
    if (!m_people.box)
        return;
    ++m_people.reads;
    TypedBox<AllUser>(m_people.box.data())
        .forEachRecordReading(
            [this](const StoreKey &key, const AllUser &user) {
        m_people.keys.push_back(key);
        m_people.entries.push_back(personOf(user));
            },
            &AllUser::uid, &AllUser::telephone, &AllUser::auteur, &AllUser::token);
}

void SalesFacts::readSettlements()
{
    m_settlements.clear();
    if (!m_settlements.box)
        return;
    ++m_settlements.reads;
    TypedBox<AllReglement>(m_settlements.box.data())
        .forEachRecordReading(
            [this](const StoreKey &key, const AllReglement &reglement) {
        m_settlements.keys.push_back(key);
        m_settlements.entries.push_back(settlementOf(reglement));
            },
            &AllReglement::client, &AllReglement::montant, &AllReglement::regled);
}

// Takes the facts from the kept file and brings them up to date, or returns false so that ensure()
// starts a build. What a failure leaves half done does not matter, since startBuild() forgets
// everything.
bool SalesFacts::takeKeptFile()
{
    Box *box = m_box.data();
    // The kept file describes all three boxes and is written only when they are all there.
    if (!m_people.box || !m_settlements.box)
        return false;
    auto kept = KeptBoxFile::map(KeptBoxFile::pathOf(*box, suffix()), tag());
    if (!kept)
        return false;
    // No answer means that the box cannot tell what changed since the file's mark; the file is
    // then not used.
    const auto since = KeptBoxFile::keysWrittenSince(*box, kept->mark);
    // The payload is a view into the mapped file, so decoding must be finished before the mapping
    // is handed away below.
    const bool decoded = since && decode(kept->payload);
    // Unmapping tens of megabytes takes a while: not on the window's thread.
    std::thread([held = std::move(kept->held)]() mutable { held.reset(); }).detach();
    if (!decoded)
        return false;
    m_tookFile = true;
    // The records written after what the file describes, as they are now;
    // the users or settlements of another file read whole.
    const int people =
        m_people.catchUp<AllUser>([this](const StoreKey &key, const AllUser *user) { setPerson(key, user); });
    if (people < 0)
        readPeople();
    const int settlements = m_settlements.catchUp<AllReglement>(
        [this](const StoreKey &key, const AllReglement *reglement) { setSettlement(key, reglement); });
    if (settlements < 0)
        readSettlements();
    if (since->empty() && people == 0 && settlements == 0)
        return true;
    // A sale written several times since the mark is read and placed once.
    std::vector<StoreKey> keys = *since;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const TypedBox<AllVente> sales(box);
    for (const StoreKey &key : keys) {
        const auto vente = sales.get(key);
        set(key, vente.get());
    }
    scheduleWrite();
    return true;
}

// The order of the parts must match decode() exactly, as nothing in the payload names them. The
// two marks are passed in so that they are taken together with the sales' own.
QByteArray SalesFacts::encode(const KeptBoxFile::Mark &people, const KeptBoxFile::Mark &settlements) const
{
    QByteArray out;
    KeptBoxFile::put<qint32>(out, m_firstDay);
    // The facts of sales taken away are left out.
    std::vector<size_t> kept;
    kept.reserve(m_facts.size());
    for (size_t i = 0; i < m_facts.size(); ++i) {
        if (keeps(m_facts[i]))
            kept.push_back(i);
    }
    KeptBoxView::putKeys(out, m_keys, &kept);
    // The splits of facts replaced since are left out.
    std::vector<Fact> facts;
    facts.reserve(kept.size());
    for (const size_t i : kept)
        facts.push_back(m_facts[i]);
    std::vector<Split> splits;
    splits.reserve(m_splits.size());
    // Works on the copied facts, so the live ones keep their places. If stretches 0-1 and 5-5 are
    // still used, they are written as 0-1 and 2-2, and the second fact's splitAt goes from 5 to 2.
    for (Fact &fact : facts) {
        const quint32 at = quint32(splits.size());
        splits.insert(splits.end(), m_splits.cbegin() + qsizetype(fact.splitAt),
                      m_splits.cbegin() + qsizetype(fact.splitAt + fact.splitCount));
        fact.splitAt = at;
    }
    KeptBoxView::putArray(out, facts);
    KeptBoxView::putArray(out, splits);
    KeptBoxView::putMark(out, people);
    KeptBoxView::putKeys(out, m_people.keys);
    KeptBoxView::putArray(out, m_people.entries);
    KeptBoxView::putMark(out, settlements);
    KeptBoxView::putKeys(out, m_settlements.keys);
    KeptBoxView::putArray(out, m_settlements.entries);
    // The texts' bytes as they are held, and their hashes for the look-ups.
    m_texts.put(out);
    KeptBoxView::putArray(out, textHashes());
    return out;
}

// Reads all parts into locals and checks them before any member is touched, so a refused file
// leaves the holder unchanged.
bool SalesFacts::decode(QByteArrayView payload)
{
    const char *at = payload.constData();
    const char *end = at + payload.size();
    qint32 firstDay = 0;
    std::vector<StoreKey> keys;
    // A file that begins later than the present first day lacks sales and is refused; one that
    // begins earlier only holds more than needed.
    if (!KeptBoxFile::take(at, end, firstDay) || firstDay > m_firstDay || !KeptBoxView::takeKeys(at, end, keys))
        return false;
    std::vector<Fact> facts;
    std::vector<Split> splits;
    Section<Person> people;
    Section<Settlement> settlements;
    Texts list;
    std::vector<TextHash> hashes;
    // Keys and entries are matched by position, so unequal lengths mean the file cannot be used.
    if (!KeptBoxView::takeArray(at, end, facts) || facts.size() != keys.size()
        || !KeptBoxView::takeArray(at, end, splits) || !KeptBoxView::takeMark(at, end, people.mark)
        || !KeptBoxView::takeKeys(at, end, people.keys) || !KeptBoxView::takeArray(at, end, people.entries)
        || people.entries.size() != people.keys.size() || !KeptBoxView::takeMark(at, end, settlements.mark)
        || !KeptBoxView::takeKeys(at, end, settlements.keys) || !KeptBoxView::takeArray(at, end, settlements.entries)
        || settlements.entries.size() != settlements.keys.size() || !list.take(at, end))
        return false;
    // Bytes left over also refuse the file: the layout was not the one expected.
    if (!KeptBoxView::takeArray(at, end, hashes) || at != end || hashes.size() != size_t(list.size()))
        return false;
    // Each hash of a text, in order.
    for (size_t i = 0; i < hashes.size(); ++i) {
        // find() searches the hashes by halves, so one out of order could hide a text, which would
        // then be added a second time.
        if (hashes[i].text < 0 || hashes[i].text >= list.size() || (i > 0 && hashes[i] < hashes[i - 1]))
            return false;
    }
    // Every index in range: a file that passed its checksum but not this is
    // another reading's.
    const auto textOk = [&list](qint32 i) { return i >= -1 && i < list.size(); };
    for (const Fact &f : facts) {
        const bool counts = f.flags & Counts;
        const bool credit = f.flags & CreditSale;
        // These flags promise valid indexes, and readers such as the credit totals use them
        // without another check.
        if ((counts && (f.auteur < 0 || f.caisse < 0)) || (credit && (f.client < 0 || f.auteur < 0)))
            return false;
        // Added in 64 bits: in 32, a splitAt of 4294967295 with one split would wrap to 0 and
        // pass.
        if (!textOk(f.auteur) || !textOk(f.caisse) || !textOk(f.client)
            || quint64(f.splitAt) + f.splitCount > splits.size())
            return false;
    }
    for (const Split &split : splits) {
        if (!textOk(split.label) || split.label < 0)
            return false;
    }
    for (const Person &p : people.entries) {
        if (!textOk(p.uid) || !textOk(p.telephone) || !textOk(p.auteur) || !textOk(p.token))
            return false;
    }
    for (const Settlement &r : settlements.entries) {
        if (r.open > 1 || !textOk(r.client) || (r.open && r.client < 0))
            return false;
    }
    m_keys = std::move(keys);
    m_facts = std::move(facts);
    m_splits = std::move(splits);
    m_people.keys = std::move(people.keys);
    m_people.entries = std::move(people.entries);
    // The marks stay with the sections, for takeKeptFile() to find what was written to those boxes
    // since.
    m_people.mark = people.mark;
    m_personIndexes = {};
    m_settlements.keys = std::move(settlements.keys);
    m_settlements.entries = std::move(settlements.entries);
    m_settlements.mark = settlements.mark;
    m_texts = std::move(list);
    m_textIndex.clear();
    m_keptHashes = std::move(hashes);
    // The border between the two look-ups: texts below it are found through the kept hashes, later
    // ones through m_textIndex.
    m_keptTexts = m_texts.size();
    return true;
}

// A running timer is not started again, so steady changes cannot put the write off for ever:
// changes at 0, 1 and 2 seconds give one write at 3.
void SalesFacts::scheduleWrite()
{
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

// Encodes on the window's thread and writes on another. The marks and the facts are taken in the
// same turn, so the file says exactly up to which write it is current. It does nothing unless the
// facts are built and all three boxes are open.
void SalesFacts::write()
{
    if (!m_built || !m_box || !m_box->isOpen())
        return;
    if (!m_people.box || !m_settlements.box || !m_people.box->isOpen() || !m_settlements.box->isOpen())
        return;
    const auto mark = KeptBoxFile::markOf(*m_box);
    const auto people = KeptBoxFile::markOf(*m_people.box);
    const auto settlements = KeptBoxFile::markOf(*m_settlements.box);
    if (!mark || !people || !settlements) {
        // An action holds writes of a box: once they are on disk.
        scheduleWrite();
        return;
    }
    // One writer at a time: two would write the same path, and assigning over a joinable thread
    // ends the program. This can block until the previous write is done.
    if (m_writer.joinable())
        m_writer.join();
    KeptBoxFile::Contents contents{*mark, encode(*people, *settlements)};
    // The holder lives as long as the program.
    SalesFacts *self = this;
    // Path, tag and contents are made here and moved in, so the writer reads no member that the
    // window's thread may be changing.
    m_writer = std::thread([self, path = KeptBoxFile::pathOf(*m_box, suffix()), tag = tag(),
                            contents = std::move(contents), hook = salesFactsWriteHook()] {
        QString error;
        if (KeptBoxFile::write(path, tag, contents, &error, hook))
            return;
        // Told on the window's thread; the next start reads every sale again.
        QMetaObject::invokeMethod(
            self, [error] { Log::warn(QStringLiteral("[Dashboard] Totaux des ventes non gardés: %1").arg(error)); },
            Qt::QueuedConnection);
    });
}

// Returns once the file is written or has failed, by joining the writer. If a box still holds
// writes, write() only starts the timer again and nothing new is written here.
void SalesFacts::writeNow()
{
    m_writeTimer.stop();
    // The writes this turn holds reach their file first (the store's end of
    // the turn, run now): the kept file describes what is on the disk.
    if (m_box)
        QCoreApplication::sendPostedEvents(m_box->parent(), QEvent::MetaCall);
    write();
    if (m_writer.joinable())
        m_writer.join();
}
