#pragma once

// A shop of a given size for the list-screen benchmarks: the boxes those
// screens read, filled in proportion to the number of sales. At 110,000
// sales it is the three-year shop (50,000 products, 20,000 invoices,
// 20,000 customers, 20,000 settlements...); a tenth of it is the small
// size every screen is also timed at. The team, the expense categories and
// the suppliers' number stay the same at both sizes, as in a real shop.

#include "bench_store.h"

#include "models/boxes.h"
#include "platform/preferences.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>

namespace ShopSize {

constexpr int threeYearSales = 110000;
constexpr int smallSales = threeYearSales / 10;

struct Counts {
    int sales = 0;
    int products = 0;
    int invoices = 0;
    int customers = 0;
    int settlements = 0;
    int stocks = 0;
    int supplierPayments = 0;
    int conventions = 0;
    int schemes = 0;
    int appointments = 0;
    int notifications = 0;
};

inline int shopScaled(int sales, int atThreeYears)
{
    return std::max(1, int(std::llround(double(atThreeYears) * sales / threeYearSales)));
}

inline Counts countsFor(int sales)
{
    Counts c;
    c.sales = sales;
    c.products = shopScaled(sales, 50000);
    c.invoices = shopScaled(sales, 20000);
    c.customers = shopScaled(sales, 20000);
    c.settlements = shopScaled(sales, 20000);
    c.stocks = shopScaled(sales, 50000);
    c.supplierPayments = shopScaled(sales, 5000);
    c.conventions = shopScaled(sales, 200);
    c.schemes = shopScaled(sales, 50);
    c.appointments = shopScaled(sales, 20000);
    c.notifications = shopScaled(sales, 5000);
    return c;
}

constexpr int suppliers = 500;
constexpr int team = 12;
constexpr int membersPerConvention = 25;
constexpr int membersPerScheme = 40;

// Customer ids: "c0", "c1"... The first conventions × 25 are convention
// members, the next schemes × 40 payer-scheme members.
inline QString customerId(int i) { return QStringLiteral("c%1").arg(i); }
inline QString supplierId(int i) { return QStringLiteral("f%1").arg(i); }
inline QString conventionId(int i) { return QString::number(1700000000000LL + i); }
inline QString schemeId(int i) { return QString::number(1710000000000LL + i); }
inline QString schemeName(int i) { return QStringLiteral("IPM Structure %1").arg(i); }
inline QString conventionMember(int convention, int m) { return customerId(convention * membersPerConvention + m); }
inline int schemeMemberBase(const Counts &c) { return c.conventions * membersPerConvention; }

inline QString shopDay(int daysBack, int minutes)
{
    const QDateTime when(QDate::currentDate().addDays(-daysBack), QTime(8, 0).addSecs(60 * (minutes % 600)));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

template <class T>
bool shopRefill(StoreResult<TypedBox<T>> box, const QList<std::shared_ptr<T>> &records)
{
    if (!box.ok())
        return false;
    if (!box.value().clear().ok())
        return false;
    return box.value().addAll(records).ok();
}

// Empties the boxes and fills them for `sales` sales.
inline bool fill(int sales)
{
    const Counts c = countsFor(sales);
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("role"), QStringLiteral("4"));
    prefs.setString(QStringLiteral("typebise"), QStringLiteral("4"));

    QList<std::shared_ptr<AllUser>> users;
    auto user = [&users](const QString &uid, const QString &nom, const QString &role, int i) {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->avatar = QStringLiteral("default.png");
        u->telephone = QStringLiteral("77%1").arg(1000000 + i);
        u->email = QString();
        u->role = role;
        u->auteur = QStringLiteral("tok");
        u->actif = QStringLiteral("1");
        u->token = QStringLiteral("tk-") + uid;
        if (i % 3 == 0)
            u->remise = QStringLiteral("5");
        users << u;
    };
    for (int i = 0; i < c.customers; ++i)
        user(customerId(i), QStringLiteral("Client %1").arg(i), QStringLiteral("1"), i);
    for (int i = 0; i < suppliers; ++i)
        user(supplierId(i), QStringLiteral("Fournisseur %1").arg(i), QStringLiteral("2"), 500000 + i);
    for (int i = 0; i < team; ++i)
        user(QStringLiteral("t%1").arg(i), QStringLiteral("Agent %1").arg(i), i % 3 ? QStringLiteral("3") : QStringLiteral("4"), 900000 + i);

    QList<std::shared_ptr<AllConvention>> conventions;
    for (int i = 0; i < c.conventions; ++i) {
        auto cv = std::make_shared<AllConvention>();
        cv->convid = conventionId(i);
        cv->structure = QStringLiteral("Structure %1").arg(i);
        cv->telephone = QStringLiteral("33 800 %1").arg(i);
        cv->adresse = i % 2 ? QStringLiteral("Dakar") : QStringLiteral("Thiès");
        cv->dateconvention = QDate::currentDate().addDays(-i).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:00");
        cv->auteur = QStringLiteral("tok");
        cv->nomreferent = QStringLiteral("Référent %1").arg(i);
        QStringList members;
        for (int m = 0; m < membersPerConvention; ++m)
            members << conventionMember(i, m);
        cv->membres = members.join(QLatin1Char(','));
        conventions << cv;
    }
    static const char *const kinds[] = {"ipm", "assurance", "Convention"};
    for (int i = 0; i < c.schemes; ++i) {
        auto cv = std::make_shared<AllConvention>();
        cv->convid = schemeId(i);
        cv->structure = schemeName(i);
        cv->telephone = QStringLiteral("33 900 %1").arg(i);
        cv->adresse = QStringLiteral("Dakar");
        cv->dateconvention = QDate::currentDate().addDays(-2 * i).toString(QStringLiteral("yyyy-MM-dd"));
        cv->auteur = QStringLiteral("tok");
        cv->type = QString::fromLatin1(kinds[i % 3]);
        cv->prisencharge = 70 + i % 3 * 10;
        QStringList members;
        for (int m = 0; m < membersPerScheme; ++m)
            members << customerId(schemeMemberBase(c) + i * membersPerScheme + m);
        cv->membres = members.join(QLatin1Char(','));
        conventions << cv;
    }

    QList<std::shared_ptr<AllVente>> ventes;
    ventes.reserve(c.sales);
    const int conventionMembers = c.conventions * membersPerConvention;
    const int schemeMembers = c.schemes * membersPerScheme;
    for (int i = 0; i < c.sales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        v->date = shopDay(i % 1095, i);
        v->montant = QString::number(500 + i % 90 * 100);
        v->recu = QStringLiteral("0");
        v->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok-2");
        v->mode = QStringLiteral("cash");
        v->cpar = QStringLiteral("0");
        v->mtc = QStringLiteral("0");
        v->motif = QString();
        if (i % 10 == 0) {
            v->type = QStringLiteral("3");
            v->client = QStringLiteral("s");
            v->motif = QStringLiteral("Achat fournitures %1").arg(i);
            if (i % 3)
                v->categoryId = QStringLiteral("cat%1").arg(i % 12);
        } else if (i % 10 == 4) {
            v->type = QStringLiteral("2");
            v->convention = true;
            v->client = customerId(i / 10 % conventionMembers);
            if (i % 20 == 4) {
                v->debut_echeance = shopDay(i % 1095, 0);
                v->fin_echeance = shopDay(std::max(0, i % 1095 - 90), 0);
            }
        } else if (i % 10 == 7) {
            const int member = i / 10 % schemeMembers;
            v->type = QStringLiteral("2");
            v->convention = true;
            v->client = customerId(schemeMemberBase(c) + member);
            v->motif = QStringLiteral("Vente avec IAC: ") + schemeName(member / membersPerScheme);
            v->cpar = QString::number((500 + i % 90 * 100) * 7 / 10);
        } else {
            v->type = i % 5 == 1 ? QStringLiteral("2") : QStringLiteral("1");
            v->client = i % 3 == 0 ? QStringLiteral("s") : customerId(i % c.customers);
        }
        ventes << v;
    }

    QList<std::shared_ptr<AllReglement>> reglements;
    for (int i = 0; i < c.settlements; ++i) {
        auto r = std::make_shared<AllReglement>();
        r->rid = QString::number(1718000000000LL + i);
        r->date = shopDay(i % 1000, i);
        r->montant = QString::number(300 + i % 10 * 100);
        r->client = i % 2 ? customerId(i % (conventionMembers + schemeMembers)) : customerId(i % c.customers);
        r->auteur = QStringLiteral("tok");
        r->regled = i % 4 ? QStringLiteral("0") : QStringLiteral("1");
        reglements << r;
    }

    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < c.products; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p%1").arg(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString::number(6000000000000LL + i);
        p->prix = QString::number(100 + i % 200 * 25);
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QString::number(i % 40);
        p->tpd = QStringLiteral("1");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        products << p;
    }

    QList<std::shared_ptr<AllStock>> stocks;
    for (int i = 0; i < c.stocks; ++i) {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(1719000000000LL + i);
        s->productkey = QStringLiteral("p%1").arg(i % c.products);
        s->achat = QString::number(100 + i % 90 * 50);
        s->quant = i % 5 ? QString::number(1 + i % 20) : QStringLiteral("2.5");
        s->provider = i % 10 == 9 ? QString() : supplierId(i % suppliers);
        s->date = shopDay(i % 1095, i);
        s->auteur = QStringLiteral("tok");
        s->vente = QStringLiteral("0");
        stocks << s;
    }

    QList<std::shared_ptr<AllPaiementDetteFournisseur>> payments;
    for (int i = 0; i < c.supplierPayments; ++i) {
        auto p = std::make_shared<AllPaiementDetteFournisseur>();
        p->pid = QString::number(1720000000000LL + i);
        p->date = shopDay(i % 1095, i);
        p->montant = QString::number(1000 + i % 10 * 500);
        p->fournisseur = supplierId(i % suppliers);
        p->auteur = QStringLiteral("tok");
        p->notes = i % 4 ? QString() : QStringLiteral("Acompte");
        payments << p;
    }

    QList<std::shared_ptr<AllFacture>> factures;
    static const char *const states[] = {"payée", "impayée", "proforma", "annulée", "payée"};
    for (int i = 0; i < c.invoices; ++i) {
        auto f = std::make_shared<AllFacture>();
        f->fid = QString::number(1721000000000LL + i);
        f->vid = QString::number(1717000000000LL + qint64(i) * 5 % c.sales);
        f->date = shopDay(i % 1095, i);
        f->numero = QStringLiteral("FAC-%1").arg(i, 6, 10, QLatin1Char('0'));
        f->montant = QString::number(1000 + i % 500 * 10);
        f->client = i % 2 ? customerId(i % c.customers) : QStringLiteral("tk-") + customerId(i % c.customers);
        f->auteur = QStringLiteral("tok");
        f->etat = QString::fromUtf8(states[i % 5]);
        f->tva_enabled = QStringLiteral("0");
        f->tva_rate = QStringLiteral("0.18");
        f->tva_amount = QStringLiteral("0");
        f->subtotal = f->montant;
        f->mode = QStringLiteral("Cash");
        f->commentaire = QString();
        f->date_echeance = QString();
        if (i % 9 == 0)
            f->convention = schemeId(i % c.schemes);
        factures << f;
    }

    QList<std::shared_ptr<AllRendezVous>> rdvs;
    for (int i = 0; i < c.appointments; ++i) {
        auto r = std::make_shared<AllRendezVous>();
        r->rdvId = QString::number(1722000000000LL + i);
        const QDate day = QDate::currentDate().addDays(i % 730 - 365);
        r->date = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" %1:00:00.000").arg(8 + i % 10, 2, 10, QLatin1Char('0'));
        r->titre = QStringLiteral("Coiffure %1").arg(i % 12);
        r->clientId = customerId(i * 7 % c.customers);
        r->auteur = QStringLiteral("tok");
        r->token = QStringLiteral("tk-t%1").arg(i % team);
        r->shopId = QStringLiteral("12");
        r->statut = i % 3 ? QStringLiteral("confirme") : QStringLiteral("planifie");
        rdvs << r;
    }

    QList<std::shared_ptr<AllNotification>> notifications;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < c.notifications; ++i) {
        QString payload;
        if (i % 3 == 1)
            payload = QStringLiteral(R"({"table":"vente","action":"create","auteur":"77%1","data":{"montant":"%2"}})")
                          .arg(1000000 + i % c.customers).arg(i * 100);
        notifications << std::make_shared<AllNotification>(
            QString::number(i), QStringLiteral("Notification %1").arg(i), QStringLiteral("Une vente a été enregistrée"),
            now.addSecs(-qint64(i) * 997).toString(Qt::ISODateWithMs), QStringLiteral("database_update"),
            payload.isEmpty() ? std::nullopt : std::optional<QString>(payload), i % 4 == 0);
    }

    QList<std::shared_ptr<DepenseCategory>> categories;
    for (int i = 0; i < 12; ++i) {
        auto cat = std::make_shared<DepenseCategory>();
        cat->id = QStringLiteral("cat%1").arg(i);
        cat->name = QStringLiteral("Catégorie %1").arg(i);
        categories << cat;
    }

    return shopRefill(Boxes::getUsers(), users) && shopRefill(Boxes::getConventions(), conventions)
        && shopRefill(Boxes::getVentes(), ventes) && shopRefill(Boxes::getReglements(), reglements)
        && shopRefill(Boxes::getProducts(), products) && shopRefill(Boxes::getStocks(), stocks)
        && shopRefill(Boxes::getPaiementDetteFournisseurs(), payments) && shopRefill(Boxes::getFactures(), factures)
        && shopRefill(Boxes::getRendezVous(), rdvs) && shopRefill(Boxes::getNotifications(), notifications)
        && shopRefill(Boxes::getDepenseCategories(), categories);
}

// The boxes at `sales` sales, filled once per size change (benchmarks of one
// size run together).
inline bool ensure(int sales)
{
    static int current = -1;
    static bool opened = false;
    if (!opened) {
        openTemporaryBenchDataDir();
        opened = true;
    }
    if (current == sales)
        return true;
    current = -1;
    if (!fill(sales))
        return false;
    current = sales;
    return true;
}

// Lets every pending single-shot timer of `root`'s children fire now, as
// many rounds as it takes (a debounce that schedules a redraw): the work
// they start is timed, not their wait.
inline void flushTimers(QObject *root)
{
    for (int round = 0; round < 4; ++round) {
        bool started = false;
        for (QTimer *timer : root->findChildren<QTimer *>()) {
            if (timer->isActive() && timer->isSingleShot()) {
                timer->start(0);
                started = true;
            }
        }
        QCoreApplication::processEvents();
        if (!started)
            break;
    }
    QCoreApplication::processEvents();
}

// Shows a screen at a desktop size and lets it paint.
inline void showScreen(QWidget *screen, int width = 1200, int height = 900)
{
    screen->resize(width, height);
    screen->show();
    QCoreApplication::processEvents();
}

// Scrolls the first scroll area named `name` (or any one, for an empty
// name) of `root` down by one page, wrapping at its end.
inline void scrollOnePage(QWidget *root, const QString &name = QString())
{
    for (QAbstractScrollArea *area : root->findChildren<QAbstractScrollArea *>(name)) {
        if (!area->isVisible())
            continue;
        QScrollBar *bar = area->verticalScrollBar();
        if (bar->maximum() <= 0)
            continue;
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        QCoreApplication::processEvents();
        return;
    }
}

// Shows `screen`, then types `one` and `other` in turn into its line edit
// `field`, each with the work its debounce starts.
inline void typeInTurn(benchmark::State &state, QWidget *screen, const QString &field, const QString &one, const QString &other)
{
    showScreen(screen);
    flushTimers(screen);
    auto *edit = screen->findChild<QLineEdit *>(field);
    if (!edit) {
        state.SkipWithError("no search field");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        edit->setText(flip ? one : other);
        flip = !flip;
        flushTimers(screen);
    }
}

} // namespace ShopSize
