// The register session list, the session history and the deposits screen
// against a shop of N register sessions (two registers a day), 55 sales per
// session (110,000 at 2,000 sessions, a three-year shop) and one hand-over
// and half a bank deposit per session, at N and at ten times N. Each screen
// is driven only through its constructor, its public slots and the
// objectNames of its controls: opened and painted, redrawn after a change
// of its box, scrolled, and for the deposits its period chips and tabs
// tapped. The yardstick is one plain pass over the records they read.
#include "bench_store.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/lenient_amount.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/pages/caisse/caisse_historique_page.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/caisse/versement_page.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Fills the record boxes with a generated shop and times the register, history and deposits
// screens over it. Each benchmark first calls caisseFill, which leaves the shop as it is when the
// wanted size is already there. The boxes, the preferences and the stopped clock are shared by the
// whole process, so a benchmark reads whatever size was filled last. Screens sit in a
// CaisseWindow, whose paint() brings layout, deletions and drawing to an end within the measured
// turn. The labels carry the aims, which point at other benchmarks by their registered names.
constexpr int kCaisseSmall = 200;
// At 200 sessions this makes 11,000 sales.
constexpr int kCaisseSalesPerSession = 55;
// Every seeded date is counted from here: session i opens i / 2 days later, so sessions 0 and 1
// both open on 1 January at 08:00.
const QDateTime kCaisseOrigin(QDate(2024, 1, 1), QTime(8, 0));

// The size of the shop now in the boxes. It is returned by reference because caisseFill both reads
// and sets it; -1 means that nothing has been set up yet, not even the data directory.
int &caisseFilledAt()
{
    static int sessions = -1;
    return sessions;
}

// The last day of the shop's records, the deposits screen's "now".
QDateTime caisseLastDay(int sessions)
{
    // 200 sessions give the origin plus 100 days and 12 hours, 10 April 2024 at 20:00. That is
    // later than any seeded record, as the last sessions open on 9 April.
    return kCaisseOrigin.addDays(sessions / 2).addSecs(12 * 3600);
}

// Makes the boxes hold exactly this many sessions: one-time setup, emptying, refilling, then the
// clock. It must run before a benchmark's timed loop, or the fill would be counted as the screen's
// work.
void caisseFill(int sessions)
{
    // The library may call a benchmark function several times while it looks for an iteration
    // count; this keeps those calls from rebuilding the shop.
    if (caisseFilledAt() == sessions)
        return;
    // Users, points of sale and preferences do not depend on the size, so they are written once.
    // The clearing further down leaves their boxes alone.
    if (caisseFilledAt() < 0) {
        openTemporaryBenchDataDir();
        // The same text is the author of the odd-numbered users, sessions, sales and hand-overs,
        // and the even-numbered ones get "tok2", so this token owns half of them.
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        Preferences::instance().setString(QStringLiteral("role"), QStringLiteral("4"));
        QList<std::shared_ptr<AllUser>> users;
        for (int i = 0; i < 4; ++i) {
            auto u = std::make_shared<AllUser>();
            u->uid = QStringLiteral("u%1").arg(i);
            u->nom = QStringLiteral("Caissier %1").arg(i);
            u->telephone = QStringLiteral("7700000%1").arg(i);
            u->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok2");
            u->token = u->auteur;
            u->avatar = u->email = QString();
            u->role = QStringLiteral("3");
            u->actif = QStringLiteral("1");
            users << u;
        }
        (void)Boxes::getUsers().value().addAll(users);
        for (int i = 0; i < 2; ++i) {
            auto pv = std::make_shared<PointDeVente>();
            pv->pointDeVenteId = QStringLiteral("pv%1").arg(i);
            pv->name = QStringLiteral("Boutique %1").arg(i);
            pv->isActive = true;
            pv->createdAt = pv->updatedAt = QStringLiteral("2024-01-01");
            (void)Boxes::getPointDeVentes().value().put(StoreKey(*pv->pointDeVenteId), pv);
        }
    }
    // Noted before the records are written. A fill that fails ends the process through qFatal, so
    // a half-filled shop is never taken for a complete one.
    caisseFilledAt() = sessions;
    (void)Boxes::getCaisses().value().clear();
    (void)Boxes::getVentes().value().clear();
    (void)Boxes::getVersementRecettes().value().clear();
    (void)Boxes::getVersementBanques().value().clear();

    QList<std::shared_ptr<AllCaisse>> records;
    for (int i = 0; i < sessions; ++i) {
        const QDateTime opened = kCaisseOrigin.addDays(i / 2);
        // The last two sessions are still open.
        const bool closed = i < sessions - 2;
        // A closed session leaves two records under one cid, an opening and a closing; an open one
        // leaves just the opening. 200 sessions give 198 * 2 + 2 = 398 records.
        for (int closing = 0; closing < (closed ? 2 : 1); ++closing) {
            auto c = std::make_shared<AllCaisse>();
            c->cid = QStringLiteral("c%1").arg(i);
            c->etat = closing ? QStringLiteral("0") : QStringLiteral("1");
            // Opening at 08:00 and closing at 18:00 of the same day, in ISO form, unlike the sales
            // and deposits, which put a space between date and time.
            c->datec = (closing ? opened.addSecs(10 * 3600) : opened).toString(Qt::ISODate);
            c->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok2");
            c->fond = QStringLiteral("5000");
            c->cash = closing ? QStringLiteral("120000") : QStringLiteral("0");
            c->om = c->wave = c->paypal = c->carte = c->credit = c->depense = QStringLiteral("0");
            c->commentaire = QString();
            c->vcid = QString();
            // Together with the author above, each day gets one register at pv0 for "tok2" and one
            // at pv1 for "tok".
            c->pointDeVenteId = QStringLiteral("pv%1").arg(i % 2);
            records << c;
        }
    }
    // A screen over missing records would look fast, so the run stops here instead of reporting
    // such a figure.
    if (!Boxes::getCaisses().value().addAll(records).ok())
        qFatal("bench: the register records were not stored");

    const int salesCount = sessions * kCaisseSalesPerSession;
    QList<std::shared_ptr<AllVente>> sales;
    sales.reserve(salesCount);
    const char *modes[] = {"cash", "Wave", "Orange Money", "carte", "Espèces"};
    for (int i = 0; i < salesCount; ++i) {
        // Sales are dealt out to the sessions in turn, so i / sessions is the rank of a sale
        // within its session, 0 to 54. With 200 sessions, sale 403 is the third of session 3 and
        // is dated 2 January at 09:02.
        const int session = i % sessions;
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        v->date = kCaisseOrigin.addDays(session / 2)
                      .addSecs(3600 + (i / sessions) * 60)
                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        v->type = QString::number(1 + i % 3);
        // The remainder is taken first, so amounts run from 500 to 5,400; sale 57 gives 500 + 7 *
        // 100 = 1,200.
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = QStringLiteral("0");
        v->client = QStringLiteral("s");
        // Taken from the session's parity, not the sale's, so that a sale has the same author as
        // the records of its register.
        v->auteur = session % 2 ? QStringLiteral("tok") : QStringLiteral("tok2");
        // fromUtf8 is needed for the accent in the last mode. As 200 and 2,000 are multiples of
        // five, i % 5 equals session % 5, so the sales of one session share one mode and either
        // all name their register or all leave it out.
        v->mode = QString::fromUtf8(modes[i % 5]);
        v->cpar = v->mtc = v->motif = QString();
        // Most sales name their register; one in five (older counters) does not.
        if (i % 5)
            v->caisseId = QStringLiteral("c%1").arg(session);
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        qFatal("bench: the sales were not stored");

    QList<std::shared_ptr<VersementRecette>> recettes;
    QList<std::shared_ptr<VersementBanque>> banques;
    for (int i = 0; i < sessions; ++i) {
        // 19:00, one hour after the closing. The hand-over and the bank deposit of a session share
        // this date.
        const QString date = kCaisseOrigin.addDays(i / 2).addSecs(11 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        auto r = std::make_shared<VersementRecette>();
        // Sales, hand-overs and bank deposits each count up from their own base, a thousand
        // million apart, so their ids cannot meet at these sizes.
        r->vrid = QString::number(1718000000000LL + i);
        r->date = date;
        r->montant = QString::number(10000 + i % 20 * 500);
        // One arg() call replaces both %1 marks, so the uid and the name belong to the same one of
        // the four seeded users.
        r->motif = QStringLiteral("DEST_UID:u%1|À: Caissier %1 | fin de journée").arg(i % 4);
        r->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok2");
        r->mode = QStringLiteral("Espèces");
        recettes << r;
        // Even sessions only, which makes one bank deposit a day: 100 for 200 sessions.
        if (i % 2 == 0) {
            auto b = std::make_shared<VersementBanque>();
            b->vbid = QString::number(1719000000000LL + i);
            b->date = date;
            // i is even here, so the amounts go from 50,000 to 58,000 in steps of 2,000.
            b->montant = QString::number(50000 + i % 10 * 1000);
            b->motif = QStringLiteral("Dépôt");
            b->auteur = r->auteur;
            b->mode = QStringLiteral("Banque Atlantique");
            b->numeroCompte = QStringLiteral("SN012");
            b->reference = QStringLiteral("REF%1").arg(i);
            banques << b;
        }
    }
    if (!Boxes::getVersementRecettes().value().addAll(recettes).ok()
        || !Boxes::getVersementBanques().value().addAll(banques).ok())
        qFatal("bench: the deposits were not stored");
    const QDateTime now = caisseLastDay(sessions);
    // The clock is stopped after the last seeded day, so that the day on which the bench is run
    // does not decide which records a period holds.
    Clock::stopAtForTesting(now);
    // Events queued by the fill are delivered now, so that they do not land in the first timed
    // iteration.
    QCoreApplication::processEvents();
}

// A shown window of a counter's size holding one screen.
struct CaisseWindow {
    std::unique_ptr<QWidget> host;

    // The layout makes host the parent of the page, so the page is deleted with this window.
    // Callers may keep their raw page pointer only as long as the window lives.
    explicit CaisseWindow(QWidget *page)
        : host(std::make_unique<QWidget>())
    {
        host->resize(1200, 860);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        host->show();
        paint();
    }
    // Layout, paint and the deletions that a redraw left behind.
    void paint()
    {
        // Pending layout and update events go first, so that the deletions they cause are already
        // queued for the next call.
        QCoreApplication::processEvents();
        // Asked for by type because processEvents can leave deleteLater() requests waiting when no
        // event loop is running; the replaced widgets would then pile up from one iteration to the
        // next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // grab() renders the whole window into a pixmap, so the drawing is done even if no update
        // was pending.
        benchmark::DoNotOptimize(host->grab());
    }
};

// At 2,000 sessions BM_CaisseListScroll gets " aim=1.5x:BM_CaisseListScroll/200": ten times the
// records may cost half as much again. The small size has nothing smaller to be compared with and
// gets an empty text.
QString caisseGrowthAim(const char *name, benchmark::State &state)
{
    return state.range(0) > kCaisseSmall ? QStringLiteral(" aim=1.5x:%1/%2").arg(QLatin1String(name)).arg(kCaisseSmall)
                                         : QString();
}

void caisseLabel(benchmark::State &state, const QString &aims)
{
    // Aim texts start with a space so that they can be joined; trimming removes one left at the
    // front.
    state.SetLabel(aims.trimmed().toStdString());
}

QString caisseYardstickAim(benchmark::State &state)
{
    // The size after the slash is the one being run, so a screen is held against the plain pass
    // over the same number of records.
    return QStringLiteral(" aim=3x:BM_CaissePlainPass/%1").arg(state.range(0));
}

// Every register record and sale read, its amount and date looked at; and
// the deposits with their amounts and dates.
void BM_CaissePlainPass(benchmark::State &state)
{
    caisseFill(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        qint64 dated = 0;
        // The records are fetched inside the loop, so the yardstick includes the cost of getting
        // them out of the box.
        for (const auto &c : Boxes::getCaisses().value().values()) {
            sum += LenientAmount::read(c->cash.value_or(QString())).value_or(0.0);
            // Adding just the lowest bit makes use of the parsed date without letting the total
            // grow large.
            if (const auto when = Dates::read(c->datec.value_or(QString())))
                dated += when->toMSecsSinceEpoch() & 1;
        }
        for (const auto &v : Boxes::getVentes().value().values()) {
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0.0);
            if (const auto when = Dates::read(v->date.value_or(QString())))
                dated += when->toMSecsSinceEpoch() & 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dated);
    }
    state.SetLabel("yardstick");
}

// The deposits have a yardstick of their own, as they are far fewer than the sales: 200 hand-overs
// and 100 bank deposits at 200 sessions.
void BM_VersementPlainPass(benchmark::State &state)
{
    caisseFill(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        qint64 dated = 0;
        for (const auto &r : Boxes::getVersementRecettes().value().values()) {
            sum += LenientAmount::read(r->montant.value_or(QString())).value_or(0.0);
            if (const auto when = Dates::read(r->date.value_or(QString())))
                dated += when->toMSecsSinceEpoch() & 1;
        }
        for (const auto &b : Boxes::getVersementBanques().value().values()) {
            sum += LenientAmount::read(b->montant.value_or(QString())).value_or(0.0);
            if (const auto when = Dates::read(b->date.value_or(QString())))
                dated += when->toMSecsSinceEpoch() & 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dated);
    }
    state.SetLabel("yardstick");
}

template <class Page>
Page *caisseMakePage()
{
    return new Page;
}
// This page is built with an argument, so the general form above does not fit it; the
// specialisation lets caisseOpen and caisseScroll serve all three screens.
template <>
VersementPage *caisseMakePage<VersementPage>()
{
    return new VersementPage(false);
}

// Opened, laid out and painted.
template <class Page>
void caisseOpen(benchmark::State &state, const QString &yardstick)
{
    caisseFill(int(state.range(0)));
    for (auto _ : state) {
        // The window lives for one iteration, so the figure covers building, showing and painting
        // the page and also taking it down.
        CaisseWindow window(caisseMakePage<Page>());
        benchmark::DoNotOptimize(window.host.get());
    }
    // Clears the deletions left by the last window, which would otherwise be charged to the next
    // benchmark.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    caisseLabel(state, QStringLiteral("aim=300ms") + yardstick);
}

void BM_CaisseListOpen(benchmark::State &state)
{
    caisseOpen<Caisse>(state, caisseYardstickAim(state));
}
void BM_CaisseHistoryOpen(benchmark::State &state)
{
    caisseOpen<CaisseHistoriquePage>(state, caisseYardstickAim(state));
}
void BM_VersementOpen(benchmark::State &state)
{
    caisseOpen<VersementPage>(state, QStringLiteral(" aim=3x:BM_VersementPlainPass/%1").arg(state.range(0)));
}

// A register record written (the comment of the newest closing changes):
// the screen follows its box.
template <class Page>
void caisseRedraw(benchmark::State &state, const char *name)
{
    caisseFill(int(state.range(0)));
    auto *page = new Page;
    CaisseWindow window(page);
    auto box = Boxes::getCaisses().value();
    const QList<StoreKey> keys = box.keys();
    // In the order of filling, the last two records are the openings of the sessions still open,
    // and the third from the end is the closing before them, session 197 of 200.
    const StoreKey key = keys.at(keys.size() - 3);
    int turn = 0;
    for (auto _ : state) {
        bool redrawn = false;
        // Connected before the write, so a signal sent from within put() is caught as well.
        QMetaObject::Connection c = QObject::connect(page, &Page::redrawn, [&redrawn] { redrawn = true; });
        // A copy is changed and put back, so the record held by the box is not altered behind its
        // back.
        auto record = std::make_shared<AllCaisse>(*box.get(key));
        // The growing number makes each write a real change. Only the comment differs, so the shop
        // still counts as filled for the benchmarks that follow.
        record->commentaire = QStringLiteral("note %1").arg(++turn);
        (void)box.put(key, record);
        // Stops as soon as the page reports its redraw; the cap of 100 rounds keeps a signal that
        // never comes from hanging the run.
        for (int i = 0; i < 100 && !redrawn; ++i)
            QCoreApplication::processEvents();
        // The slot holds a reference to this turn's flag, so it must be gone before the flag goes
        // out of scope.
        QObject::disconnect(c);
        window.paint();
    }
    caisseLabel(state, QStringLiteral("aim=50ms") + caisseGrowthAim(name, state));
}

void BM_CaisseListRedraw(benchmark::State &state)
{
    caisseRedraw<Caisse>(state, "BM_CaisseListRedraw");
}
void BM_CaisseHistoryRedraw(benchmark::State &state)
{
    caisseRedraw<CaisseHistoriquePage>(state, "BM_CaisseHistoryRedraw");
}

// One page down the list, back to the top every tenth step.
template <class Page>
void caisseScroll(benchmark::State &state, const char *name)
{
    caisseFill(int(state.range(0)));
    auto *page = caisseMakePage<Page>();
    CaisseWindow window(page);
    QAbstractScrollArea *scroll = page->template findChild<QAbstractScrollArea *>();
    if (!scroll) {
        state.SkipWithError("no scrolling list");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        QScrollBar *bar = scroll->verticalScrollBar();
        // setValue() clamps to the end of the range, so a short list rests at its bottom until
        // steps 10, 20 and so on bring it back to 0.
        bar->setValue(++step % 10 == 0 ? 0 : bar->value() + bar->pageStep());
        window.paint();
    }
    caisseLabel(state, QStringLiteral("aim=50ms") + caisseGrowthAim(name, state));
}

void BM_CaisseListScroll(benchmark::State &state)
{
    caisseScroll<Caisse>(state, "BM_CaisseListScroll");
}
void BM_CaisseHistoryScroll(benchmark::State &state)
{
    caisseScroll<CaisseHistoriquePage>(state, "BM_CaisseHistoryScroll");
}
void BM_VersementScroll(benchmark::State &state)
{
    caisseScroll<VersementPage>(state, "BM_VersementScroll");
}

// A tap on the next period chip ("Aujourd'hui" ... "Année").
void BM_VersementPeriodTap(benchmark::State &state)
{
    caisseFill(int(state.range(0)));
    auto *page = new VersementPage(false);
    CaisseWindow window(page);
    // The first tap goes to (2 + 1) % 4, chip 3, and the next ones to 0, 1 and 2, so each tap
    // picks another period than the one before.
    int period = 2;
    for (auto _ : state) {
        period = (period + 1) % 4;
        // Looked up on each turn, as paint() carries out pending deletions and a pointer kept from
        // before might no longer be valid.
        auto *chip = page->findChild<QPushButton *>(QStringLiteral("periodChip%1").arg(period));
        if (!chip) {
            state.SkipWithError("no period chip");
            return;
        }
        chip->click();
        window.paint();
    }
    caisseLabel(state, QStringLiteral("aim=50ms") + caisseGrowthAim("BM_VersementPeriodTap", state));
}

// A tap on the other tab ("Versement recette" / "Versement banque").
void BM_VersementTabTap(benchmark::State &state)
{
    caisseFill(int(state.range(0)));
    auto *page = new VersementPage(false);
    CaisseWindow window(page);
    auto *tabs = page->findChild<QTabBar *>(QStringLiteral("versementTabs"));
    if (!tabs) {
        state.SkipWithError("no tab bar");
        return;
    }
    for (auto _ : state) {
        // Switches between index 0 and index 1, so each iteration is a real change of tab.
        tabs->setCurrentIndex(1 - tabs->currentIndex());
        window.paint();
    }
    caisseLabel(state, QStringLiteral("aim=50ms") + caisseGrowthAim("BM_VersementTabTap", state));
}

// Every figure at the smaller size, then every figure at ten times it, so
// that the shop is filled twice only.
void caisseRegister(int sessions)
{
    using Fn = void (*)(benchmark::State &);
    // These names must match the ones in the aim texts, or a label would point at a benchmark that
    // does not exist.
    const std::pair<const char *, Fn> all[] = {
        {"BM_CaissePlainPass", BM_CaissePlainPass},         {"BM_CaisseListOpen", BM_CaisseListOpen},
        {"BM_CaisseListRedraw", BM_CaisseListRedraw},       {"BM_CaisseListScroll", BM_CaisseListScroll},
        {"BM_CaisseHistoryOpen", BM_CaisseHistoryOpen},     {"BM_CaisseHistoryRedraw", BM_CaisseHistoryRedraw},
        {"BM_CaisseHistoryScroll", BM_CaisseHistoryScroll}, {"BM_VersementPlainPass", BM_VersementPlainPass},
        {"BM_VersementOpen", BM_VersementOpen},             {"BM_VersementScroll", BM_VersementScroll},
        {"BM_VersementPeriodTap", BM_VersementPeriodTap},   {"BM_VersementTabTap", BM_VersementTabTap},
    };
    // The library runs benchmarks in the order of registration by default, so one call of this
    // function keeps all figures of one size together.
    for (const auto &[name, fn] : all)
        benchmark::RegisterBenchmark(name, fn)->Arg(sessions)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    caisseRegister(kCaisseSmall);
    // Registered after the small size, whose figures the growth aims refer to.
    caisseRegister(kCaisseSmall * 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
