/*
 * Signs in a shop, fills the local boxes with records and drives the service sale page through
 * simulated mouse and keyboard input. A test adds its products, users or appointments first, then
 * calls open, which builds the window that the search and input helpers work on. The input helpers
 * wait for the windows to come to rest before they return, so an assertion placed after one sees
 * its effect. Keys returned when a product is added are the ones tapCard looks for in the grid.
 */
#include "service_vente_fixture.h"

#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "vente/service_vente/service_grid.h"
#include "vente/service_vente/service_selection_page.h"
#include "vente/service_vente/service_vente_recording.h"
#include "vente/service_vente/team_picker.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void ServiceVenteFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so without this check the lines
    // below would still run on a half-prepared fixture.
    if (HasFatalFailure())
        return;
    offline();
    // The same "tok-owner" and "12" are written into the products and appointments added below,
    // which makes them records of this session.
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-owner"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs().setString(QStringLiteral("typebise"), QStringLiteral("3"));
    // These setters are static: the values hold for the process and not for this object, which is
    // why TearDown sets the request timeout again.
    ServiceVenteState::setSearchDelayForTesting(20);
    ServiceSelectionPage::setSearchDelayForTesting(20);
    ServiceVente::setSearchDelayForTesting(20);
    ServiceSaleRequest::setTimeoutForTesting(600);
    VenteHooks::resetAll();
}

void ServiceVenteFixture::TearDown()
{
    // The window goes before the hooks and the base fixture, so no widget of it is left to use
    // them during their teardown.
    window.reset();
    VenteHooks::resetAll();
    ServiceSaleRequest::setTimeoutForTesting(10000);
    StandInFixture::TearDown();
}

// Returns the key under which the box stored the product. ASSERT_TRUE needs a void function, so a
// refused add is recorded by EXPECT_TRUE and answered with 0.
quint32 ServiceVenteFixture::addProduct(const QString &pid, const QString &nom, const QString &prix, const QString &tpd,
                                        bool halfUnit)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = QString();
    p->prix = prix;
    p->image = QStringLiteral("default.png");
    p->shopid = QStringLiteral("12");
    p->quant = QStringLiteral("10");
    p->tpd = tpd;
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-owner");
    p->vendParDemiUnite = halfUnit;
    const auto added = Boxes::getProducts().value().add(p);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added.value() : 0;
}

// Hands back the record given to the box instead of its key, even when the add failed and was
// recorded as a test failure.
std::shared_ptr<AllUser> ServiceVenteFixture::addUser(const QString &uid, const QString &nom, const QString &role,
                                                      const QString &telephone, const std::optional<QString> &token,
                                                      const QString &auteur)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = nom;
    u->avatar = QStringLiteral("default.png");
    u->telephone = telephone;
    u->email = QString();
    u->role = role;
    u->auteur = auteur;
    u->actif = QStringLiteral("1");
    u->token = token;
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
    return u;
}

quint32 ServiceVenteFixture::addRendezVous(const QString &rdvId, const QString &date, const QString &clientId,
                                           const QString &shopId, const QString &titre)
{
    auto r = std::make_shared<AllRendezVous>();
    r->rdvId = rdvId;
    r->date = date;
    r->titre = titre;
    r->clientId = clientId;
    r->auteur = QStringLiteral("tok-owner");
    r->shopId = shopId;
    r->statut = QStringLiteral("planifie");
    const auto added = Boxes::getRendezVous().value().add(r);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added.value() : 0;
}

void ServiceVenteFixture::openCaisse(const QString &cid, const QString &auteur)
{
    auto c = std::make_shared<AllCaisse>();
    c->cid = cid;
    c->auteur = auteur;
    c->etat = QStringLiteral("1");
    c->commentaire = QString();
    c->datec = QStringLiteral("2025-01-01 08:00:00");
    // Looping over addresses gives the eight amounts the same "0" text; the list compiles only
    // while these members share one type.
    for (auto *field : {&c->cash, &c->om, &c->wave, &c->paypal, &c->carte, &c->credit, &c->depense, &c->fond})
        *field = QStringLiteral("0");
    c->vcid = cid;
    EXPECT_TRUE(Boxes::getCaisses().value().add(c).ok());
}

// The home page is pushed first so that the sale page has a page beneath it. A second call
// replaces the window, and screen then points to the new page.
void ServiceVenteFixture::open(int width, int height, const QList<QVariantMap> &members)
{
    window = std::make_unique<NavigatorWindow>(QSize(width, height));
    auto *home = new QLabel(QStringLiteral("Accueil"));
    home->setObjectName(QStringLiteral("homePage"));
    window->navigator->push(home);
    screen = new ServiceVentePage(members);
    window->navigator->push(screen);
    settle();
}

void ServiceVenteFixture::settle()
{
    TestWait::windowsAtRest();
}

void ServiceVenteFixture::click(QWidget *w)
{
    // A failed assertion leaves click alone and the calling test goes on. The enabled check
    // matters because a disabled widget ignores the click without a sign.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

void ServiceVenteFixture::typeRecu(const QString &text)
{
    auto *field = find<QLineEdit>(QStringLiteral("montantRecuField"));
    ASSERT_TRUE(field);
    // Emptying the field and sending keys one by one follows the path of a typing user; setText
    // would not emit textEdited.
    field->selectAll();
    field->del();
    QTest::keyClicks(field, text);
    settle();
}

void ServiceVenteFixture::tapCard(quint32 key)
{
    auto *grid = find<ServiceGrid>(QStringLiteral("servicesGrid"));
    ASSERT_TRUE(grid);
    for (int row = 0; row < grid->gridModel().rowCount(); ++row) {
        if (grid->gridModel().itemAt(row).key != key)
            continue;
        const QModelIndex index = grid->gridModel().index(row);
        // Scrolling comes before visualRect, whose result is relative to the viewport: for a card
        // out of view the click would land outside it.
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        settle();
        return;
    }
    FAIL() << "no card for key " << key;
}

void ServiceVenteFixture::closeReceipt()
{
    // The receipt may show up late, so its button is polled for up to 3000 ms and looked up again
    // once it is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>(QStringLiteral("achatCloseButton")) != nullptr; }, 3000));
    click(find<QPushButton>(QStringLiteral("achatCloseButton")));
    TestWait::settleAnimations(window->window.get());
    settle();
}

QStringList ServiceVenteFixture::fieldNames(const Json &request)
{
    QStringList names;
    // Iterators are used because a range-for over a JSON object yields the values without their
    // names. The request must have a "fields" member.
    for (auto it = request["fields"].begin(); it != request["fields"].end(); ++it)
        names << QString::fromStdString(it.key());
    return names;
}

QStringList ServiceVenteFixture::updateTables()
{
    QStringList out;
    // A missing table name becomes an empty string, so the list keeps one entry per queued update,
    // duplicates included.
    for (const auto &u : all(Boxes::getUpdates()))
        out << u->table.value_or(QString());
    return out;
}
