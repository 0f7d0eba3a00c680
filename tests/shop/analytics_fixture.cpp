/*
 * Fills the boxes with sales, lines, products, stock entries and members, then builds an analytics
 * provider over them. SetUp fixes the clock, the signed-in token and the shop id that the records
 * repeat. A test adds its records first and calls load() last; load() returns once the stock
 * figures have followed the sales figures, so assertions need no waiting of their own.
 */
#include "analytics_fixture.h"

void AnalyticsFixture::SetUp()
{
    BoxesFixture::SetUp();
    if (HasFatalFailure())
        return;
    // The current month, year and day all follow from this instant, so expected day counts such as
    // 12 for March hold whenever the tests run.
    setNow(QDateTime(QDate(2025, 3, 12), QTime(12, 0)));
    // The service is a singleton that outlives the test, so what it worked out from another test's
    // records has to be dropped here and again in TearDown.
    StockService::instance().invalidateAll();
    Preferences &prefs = Preferences::instance();
    for (const char *key : {"uid", "name", "nom", "prenom", "role", "boutique", "adresseb", "ntel", "ninea", "registre_commerce",
                            "tva_enabled", "tva_enabled_12"})
        prefs.remove(QString::fromLatin1(key));
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok-owner"));
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
}

void AnalyticsFixture::TearDown()
{
    // The provider goes first, while the boxes it was attached to are still there.
    provider.reset();
    StockService::instance().invalidateAll();
    BoxesFixture::TearDown();
}

std::shared_ptr<AllVente> AnalyticsFixture::sale(const SaleSeed &seed)
{
    auto v = std::make_shared<AllVente>();
    // The counter moves only when no vid is given: two unnamed sales become v1 and v2, and a named
    // one between them takes no number.
    v->vid = seed.vid.isEmpty() ? QStringLiteral("v%1").arg(++nextVid) : seed.vid;
    v->date = seed.date;
    v->type = seed.type;
    v->montant = seed.montant;
    v->client = QStringLiteral("Particulier");
    // A credit sale as the counter records one with nothing handed over.
    v->recu = seed.type == QLatin1String("2") ? QStringLiteral("0") : seed.montant;
    v->auteur = seed.auteur;
    v->mode = seed.mode;
    v->cpar = QString();
    v->mtc = QString();
    v->motif = seed.motif;
    v->annulation = seed.annulation;
    v->modes_paiement = seed.modesPaiement;
    v->tva_enabled = seed.tvaEnabled;
    v->tva_amount = seed.tvaAmount;
    v->subtotal = seed.subtotal;
    EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
    return v;
}

void AnalyticsFixture::line(const QString &vid, const QString &pid, const QString &quant, const QString &prix, const QString &nom)
{
    auto item = std::make_shared<AllItem>();
    // Two lines of one product in one sale share an id, e.g. "s1p1"; tests add such pairs and
    // expect their quantities to be summed.
    item->id = vid + pid;
    item->vid = vid;
    item->pid = pid;
    item->nom = nom;
    item->quant = quant;
    item->prix = prix;
    EXPECT_TRUE(Boxes::getItems().value().add(item).ok());
}

std::shared_ptr<AllProduct> AnalyticsFixture::product(const QString &pid, const QString &nom, const QString &prix,
                                                      const QString &quant, const std::optional<QString> &prixAchat,
                                                      const QString &tpd, const std::optional<QString> &expiration)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = QStringLiteral("EAN") + pid;
    p->prix = prix;
    p->image = QStringLiteral("default.png");
    p->shopid = QStringLiteral("12");
    p->quant = quant;
    p->tpd = tpd;
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-owner");
    p->prixAchat = prixAchat;
    p->expiration = expiration;
    EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
    return p;
}

void AnalyticsFixture::stockEntry(const QString &pid, const QString &achat, const QString &quant)
{
    auto s = std::make_shared<AllStock>();
    s->productkey = pid;
    s->achat = achat;
    s->quant = quant;
    // Built from product and price: p1 bought at 130 gives "sp1130", so a second entry at the same
    // price would repeat the sid.
    s->sid = QStringLiteral("s") + pid + achat;
    s->provider = QString();
    s->vente = QStringLiteral("0");
    s->date = QStringLiteral("2025-01-01 10:00");
    s->auteur = QStringLiteral("tok-owner");
    EXPECT_TRUE(Boxes::getStocks().value().add(s).ok());
}

std::shared_ptr<AllUser> AnalyticsFixture::member(const QString &uid, const QString &nom, const QString &role,
                                                  const QString &auteur, const std::optional<QString> &token)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = nom;
    u->avatar = QStringLiteral("default.png");
    u->telephone = QString();
    u->email = QString();
    u->role = role;
    u->auteur = auteur;
    u->actif = QStringLiteral("1");
    u->token = token;
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
    return u;
}

AnalyticsProvider &AnalyticsFixture::load(int filtre, int year, int view)
{
    StockService::instance().invalidateAll();
    // Replaces the provider of an earlier load(), so a reference kept from that call dangles from
    // here on.
    provider = std::make_unique<AnalyticsProvider>();
    provider->attach();
    provider->loadInitialData();
    provider->setSelectedYear(year);
    provider->setVente(view);
    provider->setFiltre(filtre);
    // The sales figures are made; the stock figures follow on the next turn
    // of the event loop.
    const quint64 before = provider->figuresVersion();
    if (!TestWait::until([&] { return provider->figuresVersion() > before; }, 5000))
        ADD_FAILURE() << "the stock figures did not follow";
    return *provider;
}
