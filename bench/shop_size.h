#pragma once

// A shop of a given size for the list-screen benchmarks: the boxes those
// screens read, filled in proportion to the number of sales. At 110,000
// sales it is the three-year shop (50,000 products, 20,000 invoices,
// 20,000 customers, 20,000 settlements...); a tenth of it is the small
// size every screen is also timed at. The team, the expense categories and
// the suppliers' number stay the same at both sizes, as in a real shop.
//
// At 1,000,000 sales it is ten times a busy shop: the same 50,000 products
// and 50,000 stock entries (a catalogue does not grow with the sales), ten
// times the rest, and with filesOf() three sale lines and three stock
// movements per sale. Such a shop fits in memory only as its files: those
// are written entry by entry, as the store writes them, and kept between
// runs.

#include "bench_store.h"

#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/box_format.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFile>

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
// Ten times a busy shop: a million sales over three years.
constexpr int tenfoldSales = 1000000;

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
    // The catalogue stops growing at the three-year shop's.
    c.products = shopScaled(std::min(sales, threeYearSales), 50000);
    c.invoices = shopScaled(sales, 20000);
    c.customers = shopScaled(sales, 20000);
    c.settlements = shopScaled(sales, 20000);
    c.stocks = shopScaled(std::min(sales, threeYearSales), 50000);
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

// The records of the shop of counts `c`, one at a time (fill() and
// filesOf() build the same shop).
inline std::shared_ptr<AllUser> shopUser(const QString &uid, const QString &nom, const QString &role, int i)
{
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
    return u;
}

// Every user of the shop in order: the customers, the suppliers, the team.
template <class Fn>
void forEachShopUser(const Counts &c, Fn fn)
{
    for (int i = 0; i < c.customers; ++i)
        fn(shopUser(customerId(i), QStringLiteral("Client %1").arg(i), QStringLiteral("1"), i));
    for (int i = 0; i < suppliers; ++i)
        fn(shopUser(supplierId(i), QStringLiteral("Fournisseur %1").arg(i), QStringLiteral("2"), 500000 + i));
    for (int i = 0; i < team; ++i)
        fn(shopUser(QStringLiteral("t%1").arg(i), QStringLiteral("Agent %1").arg(i),
                    i % 3 ? QStringLiteral("3") : QStringLiteral("4"), 900000 + i));
}

inline QString shopVid(int i)
{
    return QString::number(1717000000000LL + i);
}

inline std::shared_ptr<AllVente> shopSale(int i, const Counts &c)
{
    const int conventionMembers = c.conventions * membersPerConvention;
    const int schemeMembers = c.schemes * membersPerScheme;
    auto v = std::make_shared<AllVente>();
    v->vid = shopVid(i);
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
    return v;
}

inline QString shopPid(int i)
{
    return QStringLiteral("p%1").arg(i);
}

inline std::shared_ptr<AllProduct> shopProduct(int i)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = shopPid(i);
    p->nom = QStringLiteral("Produit %1").arg(i);
    p->upcean = QString::number(6000000000000LL + i);
    p->prix = QString::number(100 + i % 200 * 25);
    p->image = QString();
    p->shopid = QStringLiteral("12");
    p->quant = QString::number(i % 40);
    p->tpd = QStringLiteral("1");
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok");
    return p;
}

inline std::shared_ptr<AllReglement> shopReglement(int i, const Counts &c)
{
    const int members = c.conventions * membersPerConvention + c.schemes * membersPerScheme;
    auto r = std::make_shared<AllReglement>();
    r->rid = QString::number(1718000000000LL + i);
    r->date = shopDay(i % 1000, i);
    r->montant = QString::number(300 + i % 10 * 100);
    r->client = i % 2 ? customerId(i % members) : customerId(i % c.customers);
    r->auteur = QStringLiteral("tok");
    r->regled = i % 4 ? QStringLiteral("0") : QStringLiteral("1");
    return r;
}

inline std::shared_ptr<AllStock> shopStock(int i, const Counts &c)
{
    auto s = std::make_shared<AllStock>();
    s->sid = QString::number(1719000000000LL + i);
    s->productkey = shopPid(i % c.products);
    s->achat = QString::number(100 + i % 90 * 50);
    s->quant = i % 5 ? QString::number(1 + i % 20) : QStringLiteral("2.5");
    s->provider = i % 10 == 9 ? QString() : supplierId(i % suppliers);
    s->date = shopDay(i % 1095, i);
    s->auteur = QStringLiteral("tok");
    s->vente = QStringLiteral("0");
    return s;
}

// Line k (0 to 2) of sale i, and the stock movement it made.
constexpr int linesPerSale = 3;

inline int shopLineProduct(int i, int k, const Counts &c)
{
    return (i * 7 + k * 13) % c.products;
}

inline std::shared_ptr<AllItem> shopLine(int i, int k, const Counts &c)
{
    const int p = shopLineProduct(i, k, c);
    auto item = std::make_shared<AllItem>();
    item->id = QString::number(17170000000000LL + qint64(i) * linesPerSale + k);
    item->vid = shopVid(i);
    item->nom = QStringLiteral("Produit %1").arg(p);
    item->pid = shopPid(p);
    item->quant = QString::number(1 + k);
    item->prix = QString::number(100 + p % 200 * 25);
    return item;
}

inline std::shared_ptr<StockMovement> shopMovement(int i, int k, const Counts &c)
{
    auto m = std::make_shared<StockMovement>();
    m->movementId = QStringLiteral("mv-%1-%2").arg(i).arg(k);
    m->productId = shopPid(shopLineProduct(i, k, c));
    m->typeString = QStringLiteral("sale");
    m->quantity = 1 + k;
    m->stockBefore = 40;
    m->stockAfter = 39 - k;
    m->date = shopDay(i % 1095, i);
    m->auteur = QStringLiteral("tok");
    m->referenceId = shopVid(i);
    return m;
}

// The conventions, then the payer schemes.
template <class Fn>
void forEachShopConvention(const Counts &c, Fn fn)
{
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
        fn(cv);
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
        fn(cv);
    }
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
    forEachShopUser(c, [&users](std::shared_ptr<AllUser> u) { users << std::move(u); });

    QList<std::shared_ptr<AllConvention>> conventions;
    forEachShopConvention(c, [&conventions](std::shared_ptr<AllConvention> cv) { conventions << std::move(cv); });

    QList<std::shared_ptr<AllVente>> ventes;
    ventes.reserve(c.sales);
    for (int i = 0; i < c.sales; ++i)
        ventes << shopSale(i, c);

    QList<std::shared_ptr<AllReglement>> reglements;
    for (int i = 0; i < c.settlements; ++i)
        reglements << shopReglement(i, c);

    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < c.products; ++i)
        products << shopProduct(i);

    QList<std::shared_ptr<AllStock>> stocks;
    for (int i = 0; i < c.stocks; ++i)
        stocks << shopStock(i, c);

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

// One box file written entry by entry under the integer keys 0, 1, 2...,
// as the store appends them, without keeping the records.
class BoxFileWriter
{
public:
    BoxFileWriter(const QString &dir, const QString &box, const TypeRegistry &registry)
        : m_file(QDir(dir).filePath(RecordStore::dataFileName(box))), m_registry(registry)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("bench: %s cannot be written", qPrintable(m_file.fileName()));
        m_buffer.reserve(2 << 20);
    }
    ~BoxFileWriter() { flush(); }
    BoxFileWriter(const BoxFileWriter &) = delete;
    BoxFileWriter &operator=(const BoxFileWriter &) = delete;

    template <class T>
    void add(const std::shared_ptr<T> &record)
    {
        const StoreValue value(std::static_pointer_cast<Record>(record));
        QString error;
        if (!BoxFormat::appendEntry(m_buffer, StoreKey(m_next++), &value, &m_registry, &error))
            qFatal("bench: a record cannot be written: %s", qPrintable(error));
        if (m_buffer.size() >= (2 << 20))
            flush();
    }

private:
    void flush()
    {
        if (!m_buffer.isEmpty() && m_file.write(m_buffer) != m_buffer.size())
            qFatal("bench: %s cannot be written", qPrintable(m_file.fileName()));
        m_buffer.clear();
    }

    QFile m_file;
    const TypeRegistry &m_registry;
    QByteArray m_buffer;
    quint32 m_next = 0;
};

// The register sessions of the shop's three years: one opened and closed
// each day.
inline std::shared_ptr<AllCaisse> shopCaisse(int i)
{
    const int day = i / 2;
    auto c = std::make_shared<AllCaisse>();
    c->cid = QString::number(1716000000000LL + day);
    c->auteur = QStringLiteral("tk-t%1").arg(day % team);
    c->datec = shopDay(1095 - day, i % 2 ? 590 : 0);
    for (std::optional<QString> AllCaisse::*amount :
         {&AllCaisse::cash, &AllCaisse::om, &AllCaisse::wave, &AllCaisse::paypal, &AllCaisse::carte, &AllCaisse::credit,
          &AllCaisse::depense, &AllCaisse::fond})
        (*c).*amount = i % 2 ? QString::number(25000 + day % 50 * 1000) : QStringLiteral("0");
    c->commentaire = i % 2 ? QStringLiteral("Clôture [soir]") : QString();
    c->etat = i % 2 ? QStringLiteral("0") : QStringLiteral("1");
    c->vcid = QString();
    return c;
}

// The data directory of the shop of `sales` sales as box files (with its
// lines and stock movements, its register sessions and the owner signed
// in), written at the first call and kept between runs under the temporary
// directory (or $TEVO_BENCH_SHOP_ROOT). Gives its path.
inline QString filesOf(int sales)
{
    const QByteArray root = qgetenv("TEVO_BENCH_SHOP_ROOT");
    const QString dir = QDir(root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root))
                            .filePath(QStringLiteral("tevo-bench-shop-%1").arg(sales));
    // Bumped when the shop changes, so that an older directory is written again.
    const QByteArray version = "1";
    QFile marker(QDir(dir).filePath(QStringLiteral("bench-shop-complete")));
    if (marker.open(QIODevice::ReadOnly) && marker.readAll() == version)
        return dir;
    marker.close();
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);

    RecordStore store;
    if (!RecordTypes::registerAdapters(store).ok())
        qFatal("bench: the adapters do not register");
    const TypeRegistry &registry = store.registry();
    const Counts c = countsFor(sales);
    {
        BoxFileWriter users(dir, QStringLiteral("ussers"), registry);
        forEachShopUser(c, [&users](const std::shared_ptr<AllUser> &u) { users.add(u); });
    }
    {
        BoxFileWriter conventions(dir, QStringLiteral("conventions"), registry);
        forEachShopConvention(c, [&conventions](const std::shared_ptr<AllConvention> &cv) { conventions.add(cv); });
    }
    {
        BoxFileWriter ventes(dir, QStringLiteral("allsventes"), registry);
        BoxFileWriter items(dir, QStringLiteral("items"), registry);
        BoxFileWriter movements(dir, QStringLiteral("stock_movements"), registry);
        for (int i = 0; i < c.sales; ++i) {
            ventes.add(shopSale(i, c));
            for (int k = 0; k < linesPerSale; ++k) {
                items.add(shopLine(i, k, c));
                movements.add(shopMovement(i, k, c));
            }
        }
    }
    {
        BoxFileWriter reglements(dir, QStringLiteral("reglments"), registry);
        for (int i = 0; i < c.settlements; ++i)
            reglements.add(shopReglement(i, c));
    }
    {
        BoxFileWriter products(dir, QStringLiteral("prodcts"), registry);
        for (int i = 0; i < c.products; ++i)
            products.add(shopProduct(i));
        BoxFileWriter stocks(dir, QStringLiteral("stocks"), registry);
        for (int i = 0; i < c.stocks; ++i)
            stocks.add(shopStock(i, c));
    }
    {
        BoxFileWriter caisses(dir, QStringLiteral("caisses"), registry);
        for (int i = 0; i < 2 * 1095; ++i)
            caisses.add(shopCaisse(i));
    }
    {
        Preferences prefs(QDir(dir).filePath(QStringLiteral("preferences.json")));
        if (!prefs.setString(QStringLiteral("token"), QStringLiteral("tok"))
            || !prefs.setBool(QStringLiteral("otp_verified"), true)
            || !prefs.setString(QStringLiteral("myshop"), QStringLiteral("active"))
            || !prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"))
            || !prefs.setString(QStringLiteral("role"), QStringLiteral("4"))
            || !prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"))
            || !prefs.setString(QStringLiteral("createShop"), QStringLiteral("1")))
            qFatal("bench: the preferences cannot be written in %s", qPrintable(dir));
    }
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(version) < 0)
        qFatal("bench: %s cannot be written", qPrintable(marker.fileName()));
    return dir;
}

// The shop's box files in `to` (emptied first), for a benchmark that writes
// to them: the kept shop stays as it was written.
inline void copyFilesOf(int sales, const QString &to, const QStringList &boxes)
{
    const QString from = filesOf(sales);
    QDir().mkpath(to);
    for (const QString &box : boxes) {
        const QString name = RecordStore::dataFileName(box);
        QFile::remove(QDir(to).filePath(name));
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            qFatal("bench: %s cannot be copied", qPrintable(name));
    }
}

// A benchmark of a user's wait at the three sizes (10,000, 100,000 and
// 1,000,000 sales), `iterations` each, in milliseconds.
inline void atThreeSizes(benchmark::internal::Benchmark *b, int iterations)
{
    for (const int sales : {tenfoldSales / 100, tenfoldSales / 10, tenfoldSales})
        b->Arg(sales);
    b->Unit(benchmark::kMillisecond)->Iterations(iterations);
}

// The boxes a sale writes or reads: its sales, lines, movements, products
// and customers.
inline QStringList saleBoxes()
{
    return {QStringLiteral("allsventes"), QStringLiteral("items"), QStringLiteral("stock_movements"),
            QStringLiteral("prodcts"), QStringLiteral("ussers")};
}

// The store opened in `to` on a copy of the sale's boxes of the shop of
// `sales` sales.
inline void openSaleBoxesCopy(int sales, const QString &to)
{
    copyFilesOf(sales, to, saleBoxes());
    Preferences::resetInstance();
    openBenchDataDir(to);
}

// The total size of the box files of a directory.
inline qint64 boxFileBytes(const QString &dir)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(dir).entryInfoList({QStringLiteral("*.box")}, QDir::Files))
        total += file.size();
    return total;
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
