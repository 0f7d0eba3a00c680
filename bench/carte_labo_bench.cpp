// First paint of the menu card with 20,000 products at the user's point of
// sale, and of the kitchen workspace's orders tab with 5,000 kitchen orders
// and 100,000 sales, each against one plain pass over the same records
// (the kind and point-of-sale test of every product; the sale-id set and
// the status of every order). Then the dish-of-the-day dialog of the menu
// card at two points of sale, with 2,000 and 20,000 menu items: its first
// paint, a keystroke in its search and a page scrolled.
#include "bench_store.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/carte/carte.h"
#include "services/stock/stock_service.h"
#include "shop/pages/laboratoires/labo_page.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Seeds one shop with products, sales, kitchen orders and an open register, then times widgets
// over it beside plain passes over the same boxes. menuKitchenData() keeps that shop for the whole
// process, and main builds it before any benchmark runs. The dialog benchmarks choose their menu
// size by moving the shared register between P1 and P2, and it stays where the last one put it.
// They work through MenuOpen, which loads a card and then opens and closes its dialog. Their times
// are measured by hand and passed to the library.
constexpr int kBenchProducts = 20000;
// Menu items of the two points of sale: P2 (every fifth product, half of
// them consumables) and P1 (the others, and 4,000 more).
constexpr int kSmallMenu = kBenchProducts / 10;
// P2 gets the 4,000 products with i % 5 == 0, of which the 2,000 with i % 10 == 0 are consumables,
// leaving 2,000 items. P1 gets the other 16,000, none of them consumable, and 4,000 more, which
// makes 20,000.
constexpr int kLargeMenu = 10 * kSmallMenu;
constexpr int kBenchOrders = 5000;
constexpr int kBenchSales = 100000;

// The seeded shop. Its constructor writes everything in one go, and of the records it keeps a hold
// on the register alone, which the dialog benchmarks change later.
struct MenuKitchenData
{
    // The directory is removed when this object is destroyed, which for the static instance is
    // after main has returned.
    QTemporaryDir dir;
    std::shared_ptr<AllCaisse> caisse;

    MenuKitchenData()
    {
        // Comes before the first use of a box, so that the records go into the temporary
        // directory.
        openBenchDataDir(dir.path());
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
        Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));

        auto caisse = std::make_shared<AllCaisse>();
        // The amounts and the date are filled with a plain "0"; the fields that matter to the
        // benches are set one by one below.
        for (std::optional<QString> *f : {&caisse->datec, &caisse->cash, &caisse->om, &caisse->wave, &caisse->paypal,
                                          &caisse->carte, &caisse->credit, &caisse->depense, &caisse->fond, &caisse->vcid})
            *f = QStringLiteral("0");
        caisse->cid = QStringLiteral("c1");
        // The same text as the token preference above, which makes this register the user's own.
        caisse->auteur = QStringLiteral("tok");
        caisse->commentaire = QStringLiteral("ouverture");
        caisse->etat = QStringLiteral("1");
        caisse->pointDeVenteId = QStringLiteral("P1");
        (void)Boxes::getCaisses().value().add(caisse);
        // The local of the same name hides the member up to here. Both point at the one record, so
        // menuWorkAt can alter it and save it again.
        this->caisse = caisse;

        QList<std::shared_ptr<AllProduct>> products;
        for (int i = 0; i < kBenchProducts; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QString::number(1700000000000LL + i);
            p->nom = QStringLiteral("Plat ") + QString::number(i);
            p->upcean = QString::number(6000000000000LL + i);
            // Prices run from 1,000 to 5,875 in steps of 125 and repeat after 40 products.
            p->prix = QString::number(1000 + (i % 40) * 125);
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->quant = QString::number(i % 50);
            // The test for ten comes first, so product 20 is a consumable although it also divides
            // by four, while product 4 is a service. The result is 2,000 consumables, 4,000
            // services and 14,000 ordinary products.
            p->tpd = i % 10 == 0 ? QStringLiteral("Consommable") : (i % 4 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit"));
            p->typec = i % 2 ? QStringLiteral("Plats") : QStringLiteral("Boissons");
            p->auteur = QStringLiteral("tok");
            p->pointDeVenteId = i % 5 == 0 ? QStringLiteral("P2") : QStringLiteral("P1");
            products.append(p);
        }
        // The bound is 20,000 - (20,000 - 4,000) = 4,000, just what P1 lacks to reach the large
        // menu.
        for (int i = 0; i < kLargeMenu - (kBenchProducts - kBenchProducts / 5); ++i) {
            auto p = std::make_shared<AllProduct>();
            // Ids and barcodes start from other bases than in the first loop, so no product
            // replaces another; the names simply count on from "Plat 20000".
            p->pid = QString::number(1710000000000LL + i);
            p->nom = QStringLiteral("Plat ") + QString::number(kBenchProducts + i);
            p->upcean = QString::number(6100000000000LL + i);
            p->prix = QString::number(1000 + (i % 40) * 125);
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->quant = QString::number(i % 50);
            // No consumables among these, so all 4,000 count as menu items.
            p->tpd = QStringLiteral("Produit");
            p->typec = i % 2 ? QStringLiteral("Plats") : QStringLiteral("Boissons");
            p->auteur = QStringLiteral("tok");
            p->pointDeVenteId = QStringLiteral("P1");
            products.append(p);
        }
        (void)Boxes::getProducts().value().addAll(products);

        QList<std::shared_ptr<AllVente>> sales;
        for (int i = 0; i < kBenchSales; ++i) {
            auto v = std::make_shared<AllVente>();
            // Sale ids start with "v" and order ids with "cc", so no order is taken for one
            // already sold and all 5,000 stay in the comparison.
            v->vid = QStringLiteral("v") + QString::number(i);
            for (std::optional<QString> *f : {&v->date, &v->montant, &v->client, &v->type, &v->recu, &v->auteur, &v->mode,
                                              &v->cpar, &v->mtc, &v->motif})
                *f = QStringLiteral("0");
            sales.append(v);
        }
        (void)Boxes::getVentes().value().addAll(sales);

        QList<std::shared_ptr<CommandeCuisine>> orders;
        const char *statuts[] = {"en_attente", "en_preparation", "preparation_terminee"};
        for (int i = 0; i < kBenchOrders; ++i) {
            auto o = std::make_shared<CommandeCuisine>();
            o->ccid = QStringLiteral("cc") + QString::number(i);
            o->pointDeVenteId = QStringLiteral("P1");
            o->date = QString::number(1700000000000LL + i * 1000);
            o->montant = QStringLiteral("0");
            o->auteur = QStringLiteral("tok");
            // The three statuses take turns, which spreads the orders as 1,667, 1,667 and 1,666.
            o->statut = QString::fromLatin1(statuts[i % 3]);
            o->itemsJson = QStringLiteral(R"([{"nom":"Yassa","qt":"2","prix":"1500"}])");
            orders.append(o);
        }
        (void)Boxes::getCommandesCuisine().value().addAll(orders);
    }
};

MenuKitchenData &menuKitchenData()
{
    // Built on the first call and reused afterwards, so the size of the shop never changes between
    // benchmarks.
    static MenuKitchenData data;
    return data;
}

void BM_PlainProductPass(benchmark::State &state)
{
    menuKitchenData();
    for (auto _ : state) {
        // Fetched inside the loop, so that the yardstick pays for reading the box as the card has
        // to. The count comes to 20,000, all the menu items of P1.
        const auto all = Boxes::getProducts().value().values();
        int kept = 0;
        for (const auto &p : all)
            if (p->tpd.value_or(QString()) != QLatin1String("Consommable") && p->pointDeVenteId.value_or(QString()).trimmed() == QLatin1String("P1"))
                ++kept;
        benchmark::DoNotOptimize(kept);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainProductPass)->Unit(benchmark::kMillisecond);

void BM_CarteFirstPaint(benchmark::State &state)
{
    // The point of sale is not set here: the register is still at P1, because the benchmarks that
    // move it are declared further down and run later by default.
    menuKitchenData();
    for (auto _ : state) {
        QWidget window;
        window.resize(1400, 900);
        // The window is the parent, so the card is deleted with it at the end of the iteration.
        auto *carte = new Carte(true, &window);
        carte->resize(1400, 900);
        carte->loadProducts();
        window.show();
        QImage image(window.size(), QImage::Format_ARGB32);
        // Draws the widgets into the image at once, without waiting for a paint event to be
        // delivered.
        window.render(&image);
        benchmark::DoNotOptimize(carte->filteredProducts().size());
        // Hiding the window is left out of the figure; its destruction comes after the timer has
        // been resumed and is counted.
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
    state.SetLabel("aim=3x:BM_PlainProductPass aim=300ms");
}
BENCHMARK(BM_CarteFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PlainOrdersPass(benchmark::State &state)
{
    menuKitchenData();
    for (auto _ : state) {
        // The set of sale ids is built anew on each turn, as it is part of the work that the
        // orders tab is compared with.
        QSet<QString> ids;
        for (const auto &v : Boxes::getVentes().value().values())
            ids.insert(v->vid.value_or(QString()));
        // One counter per column; columnOf() must give a value from 0 to 2 for the index to stay
        // inside the array.
        int counts[3] = {0, 0, 0};
        for (const auto &o : Boxes::getCommandesCuisine().value().values())
            if (!ids.contains(o->ccid.value_or(QString())))
                ++counts[int(LaboOrders::columnOf(o->statut))];
        benchmark::DoNotOptimize(counts);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainOrdersPass)->Unit(benchmark::kMillisecond);

void BM_OrdersTabFirstPaint(benchmark::State &state)
{
    menuKitchenData();
    for (auto _ : state) {
        QWidget window;
        window.resize(1400, 900);
        auto *tab = new LaboOrdersTab(&window);
        tab->resize(1400, 900);
        window.show();
        QImage image(window.size(), QImage::Format_ARGB32);
        window.render(&image);
        // Uses a result of the tab, so that its work cannot be dropped by the optimiser.
        benchmark::DoNotOptimize(tab->column(LaboOrders::Column::Nouvelle).size());
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
    state.SetLabel("aim=3x:BM_PlainOrdersPass aim=300ms");
}
BENCHMARK(BM_OrdersTabFirstPaint)->Unit(benchmark::kMillisecond);


// The user's open register works at the point of sale holding `items` menu items.
void menuWorkAt(int items)
{
    auto &caisse = menuKitchenData().caisse;
    // Any size other than the small one selects P1, so callers should pass one of the two menu
    // constants.
    const QString point = items == kSmallMenu ? QStringLiteral("P2") : QStringLiteral("P1");
    // Spares a write when the register is already there, as when one size is run twice in a row.
    if (caisse->pointDeVenteId == point)
        return;
    caisse->pointDeVenteId = point;
    (void)caisse->save();
}

// The yardstick of the dialog: one pass over the products reading what the
// menu card's loading and the dialog read (kind, point of sale, name,
// barcode, price).
void BM_PlainPassOverMenuItems(benchmark::State &state)
{
    const QString point = state.range(0) == kSmallMenu ? QStringLiteral("P2") : QStringLiteral("P1");
    for (auto _ : state) {
        qsizetype read = 0;
        // The member pointers after the lambda name the five fields that it reads; keep the two in
        // step when either changes.
        Boxes::getProducts().value().forEachRecordReading(
            [&](const StoreKey &, const AllProduct &p) {
                if (p.tpd.value_or(QString()) == QLatin1String("Consommable") || p.pointDeVenteId.value_or(QString()) != point)
                    return;
                // Adding up the lengths touches the three texts of each kept item and gives a
                // result that the optimiser has to preserve.
                read += p.nom.value_or(QString()).size() + p.upcean.value_or(QString()).size() + p.prix.value_or(QString()).size();
            },
            &AllProduct::tpd, &AllProduct::pointDeVenteId, &AllProduct::nom, &AllProduct::upcean, &AllProduct::prix);
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverMenuItems)->Arg(kSmallMenu)->Arg(kLargeMenu)->Unit(benchmark::kMillisecond);

// Adds the growth aim for the large menu alone: the scroll benchmark at 20,000 gets "
// aim=1.5x:BM_PlatDuJourDialogScroll/2000" after its absolute aim, and at 2,000 just the absolute
// one.
QString menuAims(const benchmark::State &state, const char *name, const QString &absolute)
{
    QString aims = absolute;
    if (state.range(0) != kSmallMenu)
        aims += QStringLiteral(" aim=1.5x:%1/%2").arg(QLatin1String(name)).arg(kSmallMenu);
    return aims;
}

// The menu card 1400 × 900 with its items loaded.
struct MenuOpen
{
    // Owns the card and whatever dialog opens inside it; carte is a plain pointer that is valid as
    // long as this window.
    std::unique_ptr<QWidget> window;
    Carte *carte = nullptr;

    explicit MenuOpen(int items)
    {
        // The register is moved before the card exists, so that the card loads the items of the
        // right point of sale.
        menuWorkAt(items);
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        carte = new Carte(true, window.get());
        carte->resize(1400, 900);
        window->show();
        carte->loadProducts();
        // The items may arrive after loadProducts() has returned, so this waits for the exact
        // count, 2,000 at P2 or 20,000 at P1, and then lets the window settle.
        benchWaitUntil([this, items] { return carte->loadedProducts().size() == items; }, 120000);
        benchSettle(50);
    }
    // Searched for on each call instead of being remembered, so a closed dialog gives null and not
    // an old pointer.
    QWidget *dialog() const { return benchFindShown(window.get(), QStringLiteral("platDuJourDialog")); }
    // Clicks the button, waits until the dialog is shown and paints the window. The result must be
    // checked before dialog() is used, since it is false when the wait ran out.
    bool openDialog()
    {
        benchClick(benchFindShown<QPushButton>(window.get(), QStringLiteral("platDuJourAdd")));
        const bool shown = benchWaitUntil([this] { return dialog() != nullptr; }, 600000);
        // repaint() draws at once, where update() would only queue the work for later.
        window->repaint();
        return shown;
    }
    void closeDialog()
    {
        benchClick(benchFindShown<QPushButton>(window.get(), QStringLiteral("platDuJourClose")));
        benchSettle(50);
    }
};

// From the "Ajouter" pill to the painted dialog (wall clock).
void BM_PlatDuJourDialogFirstPaint(benchmark::State &state)
{
    // The card is loaded before the measuring starts, so the figure holds the dialog and not the
    // loading of the menu.
    MenuOpen open(int(state.range(0)));
    benchDialogFirstPaint(state, open, QStringLiteral("aim=300ms aim=3x:BM_PlainPassOverMenuItems/%1").arg(state.range(0)));
}
// With manual time the library reports what the benchmark hands to it. The fixed count keeps it
// from calling the function again, and so loading the menu again, in search of a good number of
// iterations.
BENCHMARK(BM_PlatDuJourDialogFirstPaint)->Arg(kSmallMenu)->Arg(kLargeMenu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One keystroke in the dialog's search ("plat 1" then "plat 12", "plat 1"…).
void BM_PlatDuJourDialogKeystroke(benchmark::State &state)
{
    MenuOpen open(int(state.range(0)));
    if (!open.openDialog()) {
        state.SkipWithError("the dialog did not open");
        return;
    }
    auto *search = open.dialog()->findChild<QLineEdit *>(QStringLiteral("platDuJourSearch"));
    // The starting text is typed key by key, as a user would, and is given time to settle so that
    // its filtering does not run into the first measured key.
    for (const QChar c : QStringLiteral("plat 1"))
        benchKey(search, QString(c));
    benchSettle(400);
    bool add = true;
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([search, add] {
            // The inner lambda holds just the keystroke; finding the field and typing the starting
            // text stay outside the measurement.
            return benchCpuSeconds([search, add] { benchKey(search, add ? QStringLiteral("2") : QString()); }, 400);
        }));
        // Flipped after the measurement, so the six iterations are three longer texts and three
        // shorter ones in turn.
        add = !add;
    }
    budget.report(state);
    state.SetLabel(menuAims(state, "BM_PlatDuJourDialogKeystroke", QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PlatDuJourDialogKeystroke)->Arg(kSmallMenu)->Arg(kLargeMenu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The dialog's list scrolled down by one page, up to the painted rows.
void BM_PlatDuJourDialogScroll(benchmark::State &state)
{
    MenuOpen open(int(state.range(0)));
    if (!open.openDialog()) {
        state.SkipWithError("the dialog did not open");
        return;
    }
    // Found once, before the timed loop, so that the search through the dialog's children is not
    // part of a scroll.
    auto *list = open.dialog()->findChild<QAbstractScrollArea *>();
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&open, list] {
            return benchCpuSeconds([&open, list] {
                QScrollBar *bar = list->verticalScrollBar();
                bar->setValue(bar->value() + bar->pageStep());
                // Inside the measured lambda, so that the new rows are drawn before the time is
                // taken.
                open.window->repaint();
            }, 20);
        }));
    }
    budget.report(state);
    state.SetLabel(menuAims(state, "BM_PlatDuJourDialogScroll", QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PlatDuJourDialogScroll)->Arg(kSmallMenu)->Arg(kLargeMenu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    // Sets the card's debounce times to zero before any card is built, so that a deliberate pause
    // is not counted as work.
    Carte::setDebounceForTesting(0, 0);
    // Builds the shop now; otherwise the first benchmark to ask for it would do so.
    menuKitchenData();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Done while the temporary directory still exists, as the static data removes it after main
    // has returned.
    RecordStore::instance().closeAll();
    return 0;
}
