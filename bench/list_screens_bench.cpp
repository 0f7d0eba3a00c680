// The screens a shop uses every day, at the size of the three-year shop
// (110,000 sales) and at a tenth of it: conventions and their members,
// payer schemes, contacts, invoices, expenses, the notification centre,
// the appointments and the team. Each screen is opened (first paint), typed
// in, scrolled, tapped or redrawn after a box change, through its
// constructor, its public slots and its objectNames only. A keystroke
// figure holds the work its debounce starts, not the wait (pending timers
// are made to fire at once). Beside them, the yardsticks: one plain pass
// over the records each screen reads.
#include "shop_size.h"

#include "core/money/lenient_amount.h"
#include "crm/contact/clients_page.h"
#include "crm/contact/contact_detail.h"
#include "crm/contact/dette_fournisseurs_page.h"
#include "crm/contact/fournisseurs_page.h"
#include "crm/convention/convention_detail.h"
#include "crm/convention/conventions_page.h"
#include "crm/convention/member_detail.h"
#include "crm/customer.h"
#include "crm/depense/depense.h"
#include "crm/facture/facture.h"
#include "crm/iac/iac_detail_page.h"
#include "crm/iac/iac_page.h"
#include "platform/log.h"
#include "shop/pages/equipe/user.h"
#include "shop/pages/notifications/notifications_page.h"
#include "shop/pages/rendezvous/rendezvous_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

using ShopSize::countsFor;

// The key by which one figure refers to another in a label. Google Benchmark itself names a run
// "name/argument", so ("BM_IacPlainPass", 11000) gives "BM_IacPlainPass/11000", the same text as
// that run's own name in the results. Changing the layout here would leave the labels pointing at
// no figure.
QString listBenchName(const char *name, int sales)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(sales);
}

// The aims of a figure: a mean under `ms`, and at the large size at most
// 1.5 times the same figure at the small one.
void listBenchAims(benchmark::State &state, const char *name, int ms)
{
    // Example with ms = 50 and a small size of 11000: the small run is labelled "aim=50ms", the
    // large one "aim=50ms aim=1.5x:BM_ClientsScroll/11000". The label is only text beside the
    // figure; a run that misses its aim does not fail here.
    QString label = QStringLiteral("aim=%1ms").arg(ms);
    // The small run is the base of the comparison, so it gets no ratio of its own. `range(0)` is
    // the number of sales that main() passes with Arg().
    if (state.range(0) != ShopSize::smallSales)
        label += QStringLiteral(" aim=1.5x:") + listBenchName(name, ShopSize::smallSales);
    state.SetLabel(label.toStdString());
}

// A first paint: under 300 ms and within three plain passes of its records.
void listBenchFirstPaintAims(benchmark::State &state, const char *yardstick)
{
    // Unlike listBenchAims, the figure compared with is the yardstick at the same size, so both
    // sizes carry both aims: at 11000 sales the text ends in "aim=3x:BM_IacPlainPass/11000".
    // `yardstick` must be spelled exactly as in listBenchEntries.
    state.SetLabel((QStringLiteral("aim=300ms aim=3x:") + listBenchName(yardstick, int(state.range(0)))).toStdString());
}

// Called before the boxes are read or a screen is built, and outside the timed loop, so that
// filling the boxes does not enter the figure. On false the figure is already marked as skipped,
// and the caller has to return without starting its loop.
bool listBenchReady(benchmark::State &state)
{
    if (ShopSize::ensure(int(state.range(0))))
        return true;
    state.SkipWithError("the boxes could not be filled");
    return false;
}

// Times the whole life of a screen: construction, showing, the work its timers were waiting to do,
// and destruction. `args` are handed on as plain lvalues and not forwarded, because the same
// arguments must serve each pass; a forwarded rvalue could be moved from in the first. They are
// held by reference, so the caller's objects have to outlive the call.
template <class Screen, class... Args>
void listBenchOpenClose(benchmark::State &state, Args &&...args)
{
    for (auto _ : state) {
        auto *screen = new Screen(args...);
        ShopSize::showScreen(screen);
        ShopSize::flushTimers(screen);
        benchmark::DoNotOptimize(screen);
        delete screen;
        // Lets events still queued after the delete run within this pass, so that they do not pile
        // up and weigh on the next one.
        QCoreApplication::processEvents();
    }
}

// Linear search that stops at the first record accepted by `which`; null entries are passed over.
// A box that could not be opened and a search without a match both give nullptr, so callers need
// one test only. Callers name T explicitly: it could not be deduced from a lambda given where a
// std::function is expected.
template <class T>
std::shared_ptr<T> listBenchFirst(StoreResult<TypedBox<T>> box, const std::function<bool(const T &)> &which)
{
    if (!box.ok())
        return nullptr;
    for (const auto &record : box.value().values())
        if (record && which(*record))
            return record;
    return nullptr;
}

// The convention numbered 0 by ShopSize, so that the detail screens open on the same record at
// both sizes. BM_MemberDetailOpen and BM_ConventionsRefreshAfterSale take their members from the
// same number 0.
std::shared_ptr<AllConvention> listBenchConvention()
{
    return listBenchFirst<AllConvention>(Boxes::getConventions(), [](const AllConvention &c) { return c.convid == ShopSize::conventionId(0); });
}

// Schemes are stored in the conventions box as well; only the identifier, schemeId instead of
// conventionId, tells this lookup from listBenchConvention.
std::shared_ptr<AllConvention> listBenchScheme()
{
    return listBenchFirst<AllConvention>(Boxes::getConventions(), [](const AllConvention &c) { return c.convid == ShopSize::schemeId(0); });
}

// Serves customers, suppliers and convention members alike, since all of them are looked up in the
// one users box. The lambda holds `uid` by reference, which is enough because the search ends
// before this function returns.
std::shared_ptr<AllUser> listBenchUser(const QString &uid)
{
    return listBenchFirst<AllUser>(Boxes::getUsers(), [&uid](const AllUser &u) { return u.uid == uid; });
}

// Builds a sale dated now and leaves it to the caller to store. The defaults suit the payer and
// convention figures: type "2" is one that BM_IacPlainPass counts. An expense needs its type
// changed to "3" afterwards, as BM_DepenseExpenseRecorded does.
std::shared_ptr<AllVente> listBenchSale(const QString &client, bool convention, const QString &motif)
{
    // Static, so that the numbers go on rising through all the figures of the process. Google
    // Benchmark calls a function several times while it settles the number of iterations; a local
    // counter would start again at each call and repeat the same vid.
    static qint64 next = 1800000000000LL;
    auto v = std::make_shared<AllVente>();
    v->vid = QString::number(next++);
    v->date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    v->montant = QStringLiteral("2500");
    v->client = client;
    v->type = QStringLiteral("2");
    v->recu = QStringLiteral("0");
    v->auteur = QStringLiteral("tok");
    v->mode = QStringLiteral("cash");
    v->cpar = QStringLiteral("1750");
    v->mtc = QStringLiteral("0");
    v->motif = motif;
    v->convention = convention;
    return v;
}

// An absent amount, or a text that read() finds no value in, counts as 0, so one such record does
// not stop a plain pass. The parsing is part of the yardstick's cost.
double listBenchAmount(const std::optional<QString> &text)
{
    return text ? LenientAmount::read(*text).value_or(0) : 0;
}

// The record `find()` gives once the boxes are filled; nullptr, the figure
// skipped with `error`, when the boxes or the record are missing.
template <class Find>
auto listBenchRecord(benchmark::State &state, Find find, const char *error) -> decltype(find())
{
    // The return type is spelled out with decltype because this `nullptr` and the `record` below
    // have different types, which a plain `auto` could not reconcile. `find` runs only after the
    // boxes are filled, and takes no argument: a lookup that needs an identifier is wrapped in a
    // lambda by the caller.
    if (!listBenchReady(state))
        return nullptr;
    auto record = find();
    if (!record)
        state.SkipWithError(error);
    return record;
}

// Each tab of `tabs` shown in turn on `screen`; false, the
// figure skipped, when the screen has no such tabs.
template <class Tabs>
bool listBenchCycleTabs(benchmark::State &state, QWidget *screen, Tabs *tabs)
{
    // `Tabs` is a template parameter because QTabWidget and QTabBar both offer count() and
    // setCurrentIndex() but share no base class that declares them.
    if (!tabs) {
        state.SkipWithError("no tabs");
        return false;
    }
    int tab = 0;
    for (auto _ : state) {
        // The index moves on before it is used, so the first step goes to tab 1, not to tab 0.
        // With 3 tabs the order is 1, 2, 0, 1. This matters because Qt sends no change signal when
        // the current index is set again, and such a step would time nothing.
        tab = (tab + 1) % tabs->count();
        tabs->setCurrentIndex(tab);
        ShopSize::flushTimers(screen);
    }
    // True tells the caller that the loop has run, and only then does it attach the aims; a
    // skipped figure keeps its error alone.
    return true;
}

// ---- Conventions and members -------------------------------------------

// What the convention screens read: each convention, each sale's client,
// flag and amount, each settlement's client and amount, each user's name.
void BM_ConventionsPlainPass(benchmark::State &state)
{
    // This check has to come first: the loops below take value() straight from the boxes without
    // testing ok().
    if (!listBenchReady(state))
        return;
    for (auto _ : state) {
        double sum = 0;
        qsizetype seen = 0;
        // The lengths are added up only so that each string is really fetched; the total means
        // nothing. The same trick is used in the other yardsticks.
        for (const auto &c : Boxes::getConventions().value().values())
            seen += c->membres.value_or(QString()).size();
        for (const auto &v : Boxes::getVentes().value().values())
            if (v->convention)
                sum += listBenchAmount(v->montant) + v->client.value_or(QString()).size();
        for (const auto &r : Boxes::getReglements().value().values())
            sum -= listBenchAmount(r->montant) + r->client.value_or(QString()).size();
        for (const auto &u : Boxes::getUsers().value().values())
            seen += u->nom.value_or(QString()).size();
        // Without these two calls the compiler could see that the totals are unused and drop the
        // reading that the yardstick is there to time.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

void BM_ConventionsFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<ConventionsPage>(state);
    listBenchFirstPaintAims(state, "BM_ConventionsPlainPass");
}

// The two texts differ by one character, "structure 1" and "structure 12", so going from one to
// the other amounts to one key typed or erased. Searching the same text twice would leave the
// field unchanged, and QLineEdit would report no edit.
void BM_ConventionsSearchKeystroke(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    ConventionsPage page;
    ShopSize::typeInTurn(state, &page, QStringLiteral("searchField"), QStringLiteral("structure 1"), QStringLiteral("structure 12"));
    listBenchAims(state, "BM_ConventionsSearchKeystroke", 50);
}

// A convention sale recorded elsewhere, then the list's refresh button.
void BM_ConventionsRefreshAfterSale(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    ConventionsPage page;
    ShopSize::showScreen(&page);
    // Looked up once, before the loop, so the search through the children is not timed. The
    // pointer is used in each pass, which requires the page to keep this same button when it
    // refreshes.
    auto *refresh = page.findChild<QAbstractButton *>(QStringLiteral("refreshButton"));
    if (!refresh) {
        state.SkipWithError("no refresh button");
        return;
    }
    for (auto _ : state) {
        (void)Boxes::getVentes().value().add(listBenchSale(ShopSize::conventionMember(0, 1), true, QString()));
        // The sale is stored just before, inside the timed loop, so the figure holds the write as
        // well as the refresh. Nothing here takes the sale out again: the box grows by one record
        // per pass, and the click always meets data that has changed.
        refresh->click();
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_ConventionsRefreshAfterSale", 50);
}

// listBenchRecord already does the readiness check, so none is made here. `convention` stays alive
// through the loop because each pass builds a new ConventionDetail from the record it points to.
void BM_ConventionDetailOpen(benchmark::State &state)
{
    const auto convention = listBenchRecord(state, listBenchConvention, "no convention");
    if (!convention)
        return;
    listBenchOpenClose<ConventionDetail>(state, *convention);
    listBenchFirstPaintAims(state, "BM_ConventionsPlainPass");
}

// Every tab of the detail shown in turn.
void BM_ConventionDetailTabs(benchmark::State &state)
{
    const auto convention = listBenchRecord(state, listBenchConvention, "no convention");
    if (!convention)
        return;
    ConventionDetail detail(*convention);
    ShopSize::showScreen(&detail);
    // The detail is built and shown once, outside the loop, so the figure covers the change of tab
    // and the work it starts, not the opening that BM_ConventionDetailOpen times.
    if (listBenchCycleTabs(state, &detail, detail.findChild<QTabWidget *>(QStringLiteral("detailTabs"))))
        listBenchAims(state, "BM_ConventionDetailTabs", 50);
}

// Needs two records that belong together: convention 0 and its member 0. It therefore makes the
// readiness check itself and tests both pointers at once, where listBenchRecord handles a single
// record.
void BM_MemberDetailOpen(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    const auto convention = listBenchConvention();
    const auto member = listBenchUser(ShopSize::conventionMember(0, 0));
    if (!convention || !member) {
        state.SkipWithError("no member");
        return;
    }
    listBenchOpenClose<MemberDetail>(state, *member, *convention);
    listBenchFirstPaintAims(state, "BM_ConventionsPlainPass");
}

// ---- Payer schemes -------------------------------------------------------

void BM_IacPlainPass(benchmark::State &state)
{
    // A heavier pass than BM_ConventionsPlainPass: it also reads the type of each convention, and
    // the cpar and motif of the sales it keeps. The payer screens are measured against this one.
    if (!listBenchReady(state))
        return;
    for (auto _ : state) {
        double sum = 0;
        qsizetype seen = 0;
        for (const auto &c : Boxes::getConventions().value().values())
            seen += c->membres.value_or(QString()).size() + c->type.value_or(QString()).size();
        for (const auto &v : Boxes::getVentes().value().values()) {
            // A sale is left out only when it fails both tests. One of type "2" is read whatever
            // its flag, one of type "3" with the convention flag is read too, and one of type "3"
            // without the flag is skipped.
            if (v->type != QLatin1String("2") && !v->convention)
                continue;
            sum += listBenchAmount(v->montant) + listBenchAmount(v->cpar);
            seen += v->motif.value_or(QString()).size() + v->client.value_or(QString()).size();
        }
        for (const auto &r : Boxes::getReglements().value().values())
            sum -= listBenchAmount(r->montant) + r->client.value_or(QString()).size();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

void BM_IacPageFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<IacPage>(state);
    listBenchFirstPaintAims(state, "BM_IacPlainPass");
}

// The tabs are a bare QTabBar here, not a QTabWidget as in the convention detail;
// listBenchCycleTabs accepts both.
void BM_IacPageTabSwitch(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    IacPage page;
    ShopSize::showScreen(&page);
    if (listBenchCycleTabs(state, &page, page.findChild<QTabBar *>(QStringLiteral("iacTabs"))))
        listBenchAims(state, "BM_IacPageTabSwitch", 50);
}

// One scheme saved again (as an edit or a synchronisation does).
void BM_IacPageSchemeSaved(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    IacPage page;
    ShopSize::showScreen(&page);
    // The box is walked with toMap() rather than values(), because put() below needs the key under
    // which the scheme is stored.
    auto box = Boxes::getConventions().value();
    // The 0 is only a starting value, as the variable needs one. It is not used unless a scheme
    // was found, and then it has been replaced; `scheme`, not `key`, tells whether the search
    // succeeded.
    StoreKey key(quint32(0));
    std::shared_ptr<AllConvention> scheme;
    for (const auto &[k, c] : box.toMap())
        if (c && c->convid == ShopSize::schemeId(0)) {
            key = k;
            scheme = c;
        }
    if (!scheme) {
        state.SkipWithError("no scheme");
        return;
    }
    for (auto _ : state) {
        (void)box.put(key, std::make_shared<AllConvention>(*scheme));
        // Each pass puts a fresh copy under the key the scheme was found with, so the box receives
        // a new object and not the pointer it already holds. The content is the same each time:
        // what is timed is the write and what the open page does in answer, not a change in the
        // figures shown.
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_IacPageSchemeSaved", 50);
}

// Opens on scheme 0, the record that BM_IacDetailSaleRecorded also uses, so the two figures
// concern the same detail: one its opening, the other its update.
void BM_IacDetailOpen(benchmark::State &state)
{
    const auto scheme = listBenchRecord(state, listBenchScheme, "no scheme");
    if (!scheme)
        return;
    listBenchOpenClose<IacDetailPage>(state, *scheme);
    listBenchFirstPaintAims(state, "BM_IacPlainPass");
}

// A payer sale of the scheme recorded while its detail is open.
void BM_IacDetailSaleRecorded(benchmark::State &state)
{
    const auto scheme = listBenchRecord(state, listBenchScheme, "no scheme");
    if (!scheme)
        return;
    IacDetailPage detail(*scheme);
    ShopSize::showScreen(&detail);
    // The number of the first scheme member depends on how many customers the shop has at this
    // size, so it is worked out from the counts for `range(0)` and cannot be a constant. It is
    // done before the loop to stay out of the figure.
    const QString member = ShopSize::customerId(ShopSize::schemeMemberBase(countsFor(int(state.range(0)))));
    for (auto _ : state) {
        (void)Boxes::getVentes().value().add(listBenchSale(member, true, QStringLiteral("Vente avec IAC: ") + ShopSize::schemeName(0)));
        // The sale just stored names scheme 0 at the end of its motif and carries the convention
        // flag, and its client is taken from the scheme members, so it concerns the scheme on
        // screen. The page is told nothing directly: only its own pending work is run here.
        ShopSize::flushTimers(&detail);
    }
    listBenchAims(state, "BM_IacDetailSaleRecorded", 50);
}

// ---- Contacts ------------------------------------------------------------

// What the contact screens read: the users, each sale's client, each
// stock entry's provider and worth, each supplier payment, each
// appointment's client and status.
void BM_ContactsPlainPass(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    for (auto _ : state) {
        double sum = 0;
        qsizetype seen = 0;
        for (const auto &u : Boxes::getUsers().value().values())
            seen += u->nom.value_or(QString()).size() + u->telephone.value_or(QString()).size() + u->role.value_or(QString()).size();
        for (const auto &v : Boxes::getVentes().value().values())
            seen += v->client.value_or(QString()).size();
        // The worth of a stock entry is the purchase amount times the quantity. If either is
        // missing it counts as 0, and so does the product.
        for (const auto &s : Boxes::getStocks().value().values())
            sum += listBenchAmount(s->achat) * listBenchAmount(s->quant) + s->provider.value_or(QString()).size();
        for (const auto &p : Boxes::getPaiementDetteFournisseurs().value().values())
            sum -= listBenchAmount(p->montant) + p->fournisseur.value_or(QString()).size();
        for (const auto &r : Boxes::getRendezVous().value().values())
            seen += r->clientId.value_or(QString()).size() + r->statut.value_or(QString()).size();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

// Times the Customer screen as a whole, while BM_ClientsFirstPaint and BM_SuppliersFirstPaint time
// ClientsPage and FournisseursPage on their own. All three are held to the same plain pass, which
// makes them comparable with one another.
void BM_ContactsTabPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<Customer>(state);
    listBenchFirstPaintAims(state, "BM_ContactsPlainPass");
}

void BM_ClientsFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<ClientsPage>(state);
    listBenchFirstPaintAims(state, "BM_ContactsPlainPass");
}

void BM_ClientsSearchKeystroke(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    ClientsPage page;
    ShopSize::typeInTurn(state, &page, QStringLiteral("searchField"), QStringLiteral("client 1"), QStringLiteral("client 12"));
    listBenchAims(state, "BM_ClientsSearchKeystroke", 50);
}

// The page is built and shown before the loop, so only the scrolling is timed. The position is not
// put back between passes: each one starts where the last one stopped.
void BM_ClientsScroll(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    ClientsPage page;
    ShopSize::showScreen(&page);
    for (auto _ : state)
        ShopSize::scrollOnePage(&page, QStringLiteral("clientsList"));
    listBenchAims(state, "BM_ClientsScroll", 50);
}

void BM_SuppliersFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<FournisseursPage>(state);
    listBenchFirstPaintAims(state, "BM_ContactsPlainPass");
}

// As for the clients, the two texts are one character apart; "fournisseur 1" is also the beginning
// of "fournisseur 12", so the longer text can match no more names than the shorter in a search by
// substring.
void BM_SuppliersSearchKeystroke(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    FournisseursPage page;
    ShopSize::typeInTurn(state, &page, QStringLiteral("searchField"), QStringLiteral("fournisseur 1"), QStringLiteral("fournisseur 12"));
    listBenchAims(state, "BM_SuppliersSearchKeystroke", 50);
}

// The lookup needs an identifier, while listBenchRecord calls `find` without arguments, hence the
// lambda. ContactDetail is given the shared pointer itself, where ConventionDetail is given the
// record it points to.
void BM_ContactDetailOpen(benchmark::State &state)
{
    const auto customer = listBenchRecord(state, [] { return listBenchUser(ShopSize::customerId(1)); }, "no customer");
    if (!customer)
        return;
    listBenchOpenClose<ContactDetail>(state, customer);
    listBenchFirstPaintAims(state, "BM_ContactsPlainPass");
}

// Same shape as BM_ContactDetailOpen, with a supplier identifier: suppliers are looked up in the
// users box too.
void BM_SupplierDebtOpen(benchmark::State &state)
{
    const auto supplier = listBenchRecord(state, [] { return listBenchUser(ShopSize::supplierId(1)); }, "no supplier");
    if (!supplier)
        return;
    listBenchOpenClose<DetteFournisseursPage>(state, supplier);
    listBenchFirstPaintAims(state, "BM_ContactsPlainPass");
}

// ---- Invoices ------------------------------------------------------------

// What the invoice list reads: each invoice's number, amount, customer,
// date, state and author, and each user's ids and name.
void BM_FacturesPlainPass(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    // The longer of the two texts typed in BM_FacturesSearchKeystroke. It is already in lower
    // case, as it must be: contains() respects case, and the invoice number is put in lower case
    // before the test.
    const QString query = QStringLiteral("client 12");
    for (auto _ : state) {
        int hits = 0;
        for (const auto &f : Boxes::getFactures().value().values()) {
            // Each contains() adds 1 or 0, whereas the lines below add lengths, so `hits` is not a
            // count of matching invoices. It only keeps the work from being dropped.
            hits += f->numero.value_or(QString()).toLower().contains(query);
            hits += f->montant.value_or(QString()).contains(query);
            hits += f->client.value_or(QString()).size() + f->date.value_or(QString()).size() + f->etat.value_or(QString()).size()
                  + f->auteur.value_or(QString()).size();
        }
        for (const auto &u : Boxes::getUsers().value().values())
            hits += u->uid.value_or(QString()).size() + u->token.value_or(QString()).size() + u->nom.value_or(QString()).size();
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel("yardstick");
}

void BM_FacturesFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<Facture>(state);
    listBenchFirstPaintAims(state, "BM_FacturesPlainPass");
}

void BM_FacturesSearchKeystroke(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    Facture page;
    ShopSize::typeInTurn(state, &page, QStringLiteral("searchField"), QStringLiteral("client 1"), QStringLiteral("client 12"));
    listBenchAims(state, "BM_FacturesSearchKeystroke", 50);
}

// Walks through the tabs of "stateTabs" on one open page. When the page has no such child,
// findChild gives nullptr and listBenchCycleTabs marks the figure as skipped.
void BM_FacturesStateTab(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    Facture page;
    ShopSize::showScreen(&page);
    if (listBenchCycleTabs(state, &page, page.findChild<QTabBar *>(QStringLiteral("stateTabs"))))
        listBenchAims(state, "BM_FacturesStateTab", 50);
}

// ---- Expenses ------------------------------------------------------------

void BM_DepensePlainPass(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    for (auto _ : state) {
        double sum = 0;
        qsizetype seen = 0;
        for (const auto &v : Boxes::getVentes().value().values()) {
            // Expenses are kept in the same box as the sales and are told apart by type "3". The
            // pass therefore visits each sale even though it reads the amount of the expenses
            // only, and its cost follows the size of the whole box.
            if (v->type != QLatin1String("3"))
                continue;
            sum += listBenchAmount(v->montant);
            seen += v->date.value_or(QString()).size() + v->categoryId.value_or(QString()).size() + v->auteur.value_or(QString()).size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

void BM_DepenseFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<Depense>(state);
    listBenchFirstPaintAims(state, "BM_DepensePlainPass");
}

// Month tabs are changed on a page that stays open, so the figure leaves out the construction
// counted in BM_DepenseFirstPaint.
void BM_DepenseMonthTab(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    Depense page;
    ShopSize::showScreen(&page);
    if (listBenchCycleTabs(state, &page, page.findChild<QTabBar *>(QStringLiteral("monthTabs"))))
        listBenchAims(state, "BM_DepenseMonthTab", 50);
}

// The category filter switched between two categories (filters unfolded).
void BM_DepenseFilterChange(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    Depense page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    // A missing fold button is not an error by itself: the loop below checks for the filter, which
    // is what the figure needs. The flush after the click lets the unfolding finish before the
    // timing starts.
    if (auto *fold = page.findChild<QAbstractButton *>(QStringLiteral("foldButton")))
        fold->click();
    ShopSize::flushTimers(&page);
    bool flip = false;
    for (auto _ : state) {
        // Looked up again in each pass, so a combo box replaced by the redraw of the previous pass
        // is not reached through an old pointer. The search is thus part of the figure.
        auto *combo = page.findChild<QComboBox *>(QStringLiteral("categoryFilter"));
        // The loop sets indexes 1 and 2, so the combo box needs at least 3 entries. With fewer,
        // setCurrentIndex(2) would not select a category.
        if (!combo || combo->count() < 3) {
            state.SkipWithError("no category filter");
            return;
        }
        // `flip` starts false, so the indexes go 2, 1, 2, 1. Each pass picks another entry than
        // the one before, since setting the current index again would raise no change and start no
        // filtering.
        combo->setCurrentIndex(flip ? 1 : 2);
        flip = !flip;
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_DepenseFilterChange", 50);
}

// An expense stored, then the screen's own refresh after a recording.
void BM_DepenseExpenseRecorded(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    Depense page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    for (auto _ : state) {
        auto expense = listBenchSale(QStringLiteral("s"), false, QStringLiteral("Achat de sacs"));
        // listBenchSale gives type "2"; "3" is what BM_DepensePlainPass counts as an expense. It
        // has to be set before the record is stored.
        expense->type = QStringLiteral("3");
        (void)Boxes::getVentes().value().add(expense);
        // The order counts: the expense is stored, the ledger's data version is raised, and only
        // then is the page rebuilt, so the rebuild runs with both the record and the new version
        // in place.
        page.ledger().bumpDepensesDataVersion();
        page.rebuild();
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_DepenseExpenseRecorded", 50);
}

// ---- Notification centre -------------------------------------------------

void BM_NotificationsPlainPass(benchmark::State &state)
{
    // The figures further down add notifications and leave them in the box. This pass is
    // registered before them, so at each size it is timed ahead of their additions.
    if (!listBenchReady(state))
        return;
    for (auto _ : state) {
        qsizetype seen = 0;
        for (const auto &n : Boxes::getNotifications().value().values())
            seen += n->date.value_or(QString()).size() + n->event.value_or(QString()).size() + n->payload.value_or(QString()).size()
                  + n->isRead;
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

void BM_NotificationsFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<NotificationsPage>(state);
    listBenchFirstPaintAims(state, "BM_NotificationsPlainPass");
}

// A notification arrives while the centre is shown.
void BM_NotificationsArrival(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    NotificationsPage page;
    ShopSize::showScreen(&page);
    // Gives each notification of this loop its own identifier: new0, new1, new2.
    int n = 0;
    for (auto _ : state) {
        (void)Boxes::getNotifications().value().add(std::make_shared<AllNotification>(
            QStringLiteral("new%1").arg(n++), QStringLiteral("Nouvelle vente"), QStringLiteral("Une vente a été enregistrée"),
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs), QStringLiteral("database_update"), std::nullopt, false));
        // The page is not called directly: the notification goes into the box and the flush runs
        // whatever the page has set waiting. The store and the building of the record are inside
        // the figure.
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_NotificationsArrival", 50);
}

// Taps two buttons of a screen in turn, each tap with the redraw it starts.
template <class Page>
void benchAlternateTaps(benchmark::State &state, const char *name, const char *first, const char *second)
{
    if (!listBenchReady(state))
        return;
    Page page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    // `template` is required because the type of `page` depends on the parameter Page; without it
    // the `<` would be read as a comparison. Both buttons are looked up once and used until the
    // end, so the page has to keep them through its redraws.
    auto *a = page.template findChild<QAbstractButton *>(QString::fromLatin1(first));
    auto *b = page.template findChild<QAbstractButton *>(QString::fromLatin1(second));
    if (!a || !b) {
        state.SkipWithError("buttons not found");
        return;
    }
    // False at first, so `first` is tapped before `second`, then they alternate. Callers choose
    // the order: it should begin with the button that changes something on a freshly opened page.
    bool flip = false;
    for (auto _ : state) {
        (flip ? b : a)->click();
        flip = !flip;
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, name, 50);
}

// Goes to the unread filter, then back to the full list, and so on. After the first tap each one
// lands on the other filter, so the list has to be worked out anew.
void BM_NotificationsFilterTap(benchmark::State &state)
{
    benchAlternateTaps<NotificationsPage>(state, "BM_NotificationsFilterTap", "notificationsFilter_unread", "notificationsFilter_all");
}

// A tap on the first card: marked read, the list redrawn.
void BM_NotificationsCardTap(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    NotificationsPage page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    for (auto _ : state) {
        // Adding the notification, redrawing the list and finding its card are preparation, so the
        // clock is stopped for them. Only the tap and the redraw that follows are timed.
        state.PauseTiming();
        // An unread one on top each time.
        (void)Boxes::getNotifications().value().add(std::make_shared<AllNotification>(
            QStringLiteral("tap"), QStringLiteral("Nouvelle vente"), QStringLiteral("Une vente a été enregistrée"),
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs), QStringLiteral("database_update"), std::nullopt, false));
        ShopSize::flushTimers(&page);
        // The cards are searched for again in each pass because the list has just been redrawn.
        // Among the visible ones the smallest y wins: with cards at 90, 0 and 180 it is the one at
        // 0, the top of the list. findChildren promises no order from top to bottom, so taking its
        // first result would not do.
        QWidget *card = nullptr;
        for (QWidget *w : page.findChildren<QWidget *>(QStringLiteral("notificationCard")))
            if (w->isVisible() && (!card || w->y() < card->y()))
                card = w;
        // Comes before the test on `card`, so the clock is running again whichever way the pass
        // ends.
        state.ResumeTiming();
        if (!card) {
            state.SkipWithError("no card");
            return;
        }
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // The release names the left button as the one that changed but lists no button as still
        // held, as Qt does for a real click; the press lists the left one in both places. The
        // point (5, 5) is inside the card, near its corner.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(card, &press);
        QApplication::sendEvent(card, &release);
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_NotificationsCardTap", 50);
}

// The flush after each scroll puts into the figure the work that the movement leaves to a timer,
// not just the movement of the bar.
void BM_NotificationsScroll(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    NotificationsPage page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    for (auto _ : state) {
        ShopSize::scrollOnePage(&page, QStringLiteral("notificationsScroll"));
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_NotificationsScroll", 50);
}

// ---- Appointments --------------------------------------------------------

void BM_RendezVousPlainPass(benchmark::State &state)
{
    // Reads the users too, not only the appointments: an appointment holds a client's identifier,
    // and the name has to come from the users box.
    if (!listBenchReady(state))
        return;
    for (auto _ : state) {
        qsizetype seen = 0;
        for (const auto &r : Boxes::getRendezVous().value().values())
            seen += r->date.value_or(QString()).size() + r->statut.value_or(QString()).size() + r->clientId.value_or(QString()).size();
        for (const auto &u : Boxes::getUsers().value().values())
            seen += u->uid.value_or(QString()).size() + u->nom.value_or(QString()).size();
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

void BM_RendezVousFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<RendezVousPage>(state);
    listBenchFirstPaintAims(state, "BM_RendezVousPlainPass");
}

// A tap on another day of the month.
void BM_RendezVousDayTap(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    RendezVousPage page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    int day = 1;
    for (auto _ : state) {
        // Runs through 1 to 28 and starts over: 1 gives 2, 27 gives 28, 28 gives 1. The first tap
        // is on day 2. Stopping at 28 keeps to days that exist in each month, February included,
        // so the figure does not depend on the date of the run.
        day = day % 28 + 1;
        if (auto *cell = page.findChild<QWidget *>(QStringLiteral("rdvDay_%1").arg(day))) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), cell->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), cell->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(cell, &press);
            QApplication::sendEvent(cell, &release);
        }
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_RendezVousDayTap", 50);
}

// The month buttons, forward and back in turn.
void BM_RendezVousMonthChange(benchmark::State &state)
{
    // Next month first, then back. The page thus moves between two months only; tapping forward
    // each time would carry it further from the stored appointments as the iterations add up.
    benchAlternateTaps<RendezVousPage>(state, "BM_RendezVousMonthChange", "rdvNextMonth", "rdvPrevMonth");
}

void BM_RendezVousPendingTap(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    RendezVousPage page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    // One button tapped over and over, so benchAlternateTaps, which needs two, does not fit. It
    // too is looked up once and has to survive the redraws.
    auto *chip = page.findChild<QAbstractButton *>(QStringLiteral("rdvPendingChip"));
    if (!chip) {
        state.SkipWithError("no pending chip");
        return;
    }
    for (auto _ : state) {
        chip->click();
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_RendezVousPendingTap", 50);
}

// An appointment stored (the form, the pull), then the load that follows.
void BM_RendezVousSavedThenLoad(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    RendezVousPage page;
    ShopSize::showScreen(&page);
    ShopSize::flushTimers(&page);
    // Static for the same reason as the counter in listBenchSale: repeated calls of this function
    // go on counting instead of reusing identifiers.
    static qint64 next = 1900000000000LL;
    for (auto _ : state) {
        auto r = std::make_shared<AllRendezVous>();
        r->rdvId = QString::number(next++);
        // Today's date with a fixed hour, in the same layout as the dates of listBenchSale, for
        // example "2024-03-05 11:00:00.000". All these appointments fall on the day of the run, so
        // that day gains one with each pass.
        r->date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 11:00:00.000");
        r->titre = QStringLiteral("Coupe");
        r->statut = QStringLiteral("planifie");
        (void)Boxes::getRendezVous().value().add(r);
        // The load is asked for explicitly after the store, and both are timed.
        page.loadRendezVous();
        ShopSize::flushTimers(&page);
    }
    listBenchAims(state, "BM_RendezVousSavedThenLoad", 50);
}

// ---- Team ------------------------------------------------------------------

void BM_TeamPlainPass(benchmark::State &state)
{
    // The lightest of the yardsticks: one field of each user. Three times this pass can be a very
    // short time, which makes the ratio the harder of the two aims for the team screen.
    if (!listBenchReady(state))
        return;
    for (auto _ : state) {
        qsizetype seen = 0;
        for (const auto &u : Boxes::getUsers().value().values())
            seen += u->role.value_or(QString()).size();
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

void BM_TeamFirstPaint(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    listBenchOpenClose<User>(state);
    listBenchFirstPaintAims(state, "BM_TeamPlainPass");
}

// The search field of this screen is named "userSearch", not "searchField" as on the others. A
// renamed field has to be renamed here as well, since it is found by that text.
void BM_TeamSearchKeystroke(benchmark::State &state)
{
    if (!listBenchReady(state))
        return;
    User page;
    ShopSize::typeInTurn(state, &page, QStringLiteral("userSearch"), QStringLiteral("agent 1"), QStringLiteral("agent 11"));
    listBenchAims(state, "BM_TeamSearchKeystroke", 50);
}

// One row of the table that main() registers from. `name` becomes the name of the figure in the
// results, so it has to be the same text as the one the function passes to listBenchAims or that a
// first paint names as its yardstick.
struct ListBenchEntry {
    const char *name;
    void (*fn)(benchmark::State &);
    benchmark::TimeUnit unit;
};

// No benchmark macro is used in this program, so a new function is not run until it has a row
// here. The rows are registered in this order, and each screen's plain pass stands ahead of its
// other figures: several of those add records that stay in the boxes, and the yardstick is timed
// before them.
const ListBenchEntry listBenchEntries[] = {
    {"BM_ConventionsPlainPass", BM_ConventionsPlainPass, benchmark::kMillisecond},
    {"BM_ConventionsFirstPaint", BM_ConventionsFirstPaint, benchmark::kMillisecond},
    {"BM_ConventionsSearchKeystroke", BM_ConventionsSearchKeystroke, benchmark::kMillisecond},
    {"BM_ConventionsRefreshAfterSale", BM_ConventionsRefreshAfterSale, benchmark::kMillisecond},
    {"BM_ConventionDetailOpen", BM_ConventionDetailOpen, benchmark::kMillisecond},
    {"BM_ConventionDetailTabs", BM_ConventionDetailTabs, benchmark::kMillisecond},
    {"BM_MemberDetailOpen", BM_MemberDetailOpen, benchmark::kMillisecond},
    {"BM_IacPlainPass", BM_IacPlainPass, benchmark::kMillisecond},
    {"BM_IacPageFirstPaint", BM_IacPageFirstPaint, benchmark::kMillisecond},
    {"BM_IacPageTabSwitch", BM_IacPageTabSwitch, benchmark::kMillisecond},
    {"BM_IacPageSchemeSaved", BM_IacPageSchemeSaved, benchmark::kMillisecond},
    {"BM_IacDetailOpen", BM_IacDetailOpen, benchmark::kMillisecond},
    {"BM_IacDetailSaleRecorded", BM_IacDetailSaleRecorded, benchmark::kMillisecond},
    {"BM_ContactsPlainPass", BM_ContactsPlainPass, benchmark::kMillisecond},
    {"BM_ContactsTabPaint", BM_ContactsTabPaint, benchmark::kMillisecond},
    {"BM_ClientsFirstPaint", BM_ClientsFirstPaint, benchmark::kMillisecond},
    {"BM_ClientsSearchKeystroke", BM_ClientsSearchKeystroke, benchmark::kMillisecond},
    {"BM_ClientsScroll", BM_ClientsScroll, benchmark::kMillisecond},
    {"BM_SuppliersFirstPaint", BM_SuppliersFirstPaint, benchmark::kMillisecond},
    {"BM_SuppliersSearchKeystroke", BM_SuppliersSearchKeystroke, benchmark::kMillisecond},
    {"BM_ContactDetailOpen", BM_ContactDetailOpen, benchmark::kMillisecond},
    {"BM_SupplierDebtOpen", BM_SupplierDebtOpen, benchmark::kMillisecond},
    {"BM_FacturesPlainPass", BM_FacturesPlainPass, benchmark::kMillisecond},
    {"BM_FacturesFirstPaint", BM_FacturesFirstPaint, benchmark::kMillisecond},
    {"BM_FacturesSearchKeystroke", BM_FacturesSearchKeystroke, benchmark::kMillisecond},
    {"BM_FacturesStateTab", BM_FacturesStateTab, benchmark::kMillisecond},
    {"BM_DepensePlainPass", BM_DepensePlainPass, benchmark::kMillisecond},
    {"BM_DepenseFirstPaint", BM_DepenseFirstPaint, benchmark::kMillisecond},
    {"BM_DepenseMonthTab", BM_DepenseMonthTab, benchmark::kMillisecond},
    {"BM_DepenseFilterChange", BM_DepenseFilterChange, benchmark::kMillisecond},
    {"BM_DepenseExpenseRecorded", BM_DepenseExpenseRecorded, benchmark::kMillisecond},
    {"BM_NotificationsPlainPass", BM_NotificationsPlainPass, benchmark::kMillisecond},
    {"BM_NotificationsFirstPaint", BM_NotificationsFirstPaint, benchmark::kMillisecond},
    {"BM_NotificationsArrival", BM_NotificationsArrival, benchmark::kMillisecond},
    {"BM_NotificationsFilterTap", BM_NotificationsFilterTap, benchmark::kMillisecond},
    {"BM_NotificationsCardTap", BM_NotificationsCardTap, benchmark::kMillisecond},
    {"BM_NotificationsScroll", BM_NotificationsScroll, benchmark::kMillisecond},
    {"BM_RendezVousPlainPass", BM_RendezVousPlainPass, benchmark::kMillisecond},
    {"BM_RendezVousFirstPaint", BM_RendezVousFirstPaint, benchmark::kMillisecond},
    {"BM_RendezVousDayTap", BM_RendezVousDayTap, benchmark::kMillisecond},
    {"BM_RendezVousMonthChange", BM_RendezVousMonthChange, benchmark::kMillisecond},
    {"BM_RendezVousPendingTap", BM_RendezVousPendingTap, benchmark::kMillisecond},
    {"BM_RendezVousSavedThenLoad", BM_RendezVousSavedThenLoad, benchmark::kMillisecond},
    {"BM_TeamPlainPass", BM_TeamPlainPass, benchmark::kMillisecond},
    {"BM_TeamFirstPaint", BM_TeamFirstPaint, benchmark::kMillisecond},
    {"BM_TeamSearchKeystroke", BM_TeamSearchKeystroke, benchmark::kMillisecond},
};

} // namespace

// Sets up Qt without a display, silences the logs, registers the table at both sizes and runs it.
// exec() is not called: the benchmarks run in this thread, where widgets have to live, and events
// move only when the benchmark bodies or their helpers process them.
int main(int argc, char **argv)
{
    // Must be set before the QApplication is built, as its constructor is what loads the platform
    // plugin. It replaces a value already present in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A sink that does nothing, so log lines produced while the screens work are not written out
    // among the results.
    Log::setSink([](const QString &) {});
    // The offscreen platform's notes on window hints say nothing of the screens.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        // Debug and information messages are dropped, and so is a warning whose text holds
        // "propagateSizeHints"; other warnings and errors still reach stderr, apart from the
        // results on stdout.
        if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(QLatin1String("propagateSizeHints")))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    // Every figure at the small size first, then at the three-year size:
    // the boxes are filled once per size.
    for (const int sales : {ShopSize::smallSales, ShopSize::threeYearSales})
        for (const ListBenchEntry &entry : listBenchEntries)
            benchmark::RegisterBenchmark(entry.name, entry.fn)->Arg(sales)->Unit(entry.unit);
    // Comes after the QApplication, which has taken Qt's own options out of argc and argv by then,
    // so the benchmark library reads its flags from what is left. A filter given there still
    // applies to the figures registered above, as it is used when they are run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
