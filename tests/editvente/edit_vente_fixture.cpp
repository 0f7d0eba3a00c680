/*
 * Prepares a signed-in shop and drives a real editor window the way a user would. Records go
 * straight into the local boxes first; open() then reads the sale under its key and puts the
 * editor on a navigator above a home page. Clicks, typing and resizing each end in settle(), so a
 * check made afterwards sees the window at rest. SetUp and TearDown also set and put back state
 * shared by the whole process: the stock service, the hooks and the pause after a save.
 */
#include "edit_vente_fixture.h"

#include "services/stock/stock_service.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

void EditVenteFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal failure in the base SetUp only leaves that function; without this check the steps
    // below would run on a half-built fixture.
    if (HasFatalFailure())
        return;
    StockService::instance().invalidateAll();
    // The token and shop id match the "tok-secret" and "12" written into the records added below.
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    EditVenteState::setSavePauseForTesting(10);
    EditVente::setOpenReceipt({});
}

void EditVenteFixture::TearDown()
{
    // The window goes first, taking the navigator and its pages with it, while the boxes and
    // services they use are still there.
    window.reset();
    VenteHooks::resetAll();
    EditVenteState::setSavePauseForTesting(2000);
    StockService::instance().invalidateAll();
    StandInFixture::TearDown();
}

// Returns the key the box gave the record. If the add fails, the test is marked as failed and 0
// comes back.
quint32 EditVenteFixture::addProduct(const QString &pid, const QString &nom, const QString &prix, const QString &quant,
                                     const QString &tpd, bool halfUnit, const QString &upcean, const QString &modele)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = upcean;
    p->prix = prix;
    p->image = QStringLiteral("default.png");
    p->shopid = QStringLiteral("12");
    p->quant = quant;
    p->tpd = tpd;
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-secret");
    p->vendParDemiUnite = halfUnit;
    // Without a model the field stays unset, which is not the same as holding an empty text.
    if (!modele.isEmpty())
        p->modele = modele;
    const auto added = Boxes::getProducts().value().add(p);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added.value() : 0;
}

std::shared_ptr<AllUser> EditVenteFixture::addUser(const QString &uid, const QString &nom, const QString &telephone,
                                                   const std::optional<QString> &remise)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = nom;
    u->avatar = QStringLiteral("default.png");
    u->telephone = telephone;
    u->email = QStringLiteral("x@example.invalid");
    u->role = QStringLiteral("1");
    u->auteur = QStringLiteral("tok-secret");
    u->actif = QStringLiteral("1");
    u->remise = remise;
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
    return u;
}

quint32 EditVenteFixture::addSale(const SaleValues &values)
{
    auto v = std::make_shared<AllVente>();
    v->vid = values.vid;
    // A fixed date in the past lets a test tell whether an edit kept it.
    v->date = QStringLiteral("2025-03-01 10:00:00");
    v->montant = values.montant;
    v->client = values.client;
    v->type = values.type;
    v->recu = values.recu;
    v->auteur = QStringLiteral("tok-secret");
    v->mode = QStringLiteral("Cash");
    v->cpar = QString();
    v->mtc = QString();
    v->motif = QString();
    v->tva_enabled = values.tvaEnabled;
    v->tva_rate = values.tvaRate;
    v->tva_amount = values.tvaAmount;
    v->subtotal = values.subtotal;
    const auto added = Boxes::getVentes().value().add(v);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added.value() : 0;
}

void EditVenteFixture::addItem(const QString &vid, const QString &id, const QString &pid, const QString &nom,
                               const QString &quant, const QString &prix)
{
    auto i = std::make_shared<AllItem>();
    i->id = id;
    i->vid = vid;
    i->pid = pid;
    i->nom = nom;
    i->quant = quant;
    i->prix = prix;
    EXPECT_TRUE(Boxes::getItems().value().add(i).ok());
}

std::shared_ptr<AllVente> EditVenteFixture::sale(quint32 key)
{
    return Boxes::getVentes().value().get(StoreKey(key));
}

// Lines come in the order the box lists them, and tests rely on that order when they index the
// result.
QList<std::shared_ptr<AllItem>> EditVenteFixture::itemsOf(const QString &vid)
{
    QList<std::shared_ptr<AllItem>> out;
    for (const auto &i : Boxes::getItems().value().values())
        if (i && i->vid == vid)
            out << i;
    return out;
}

// This is not the product's quant: with a quant of "10" and a stored line of 2, the service
// answers 8.
double EditVenteFixture::stockOf(const QString &pid)
{
    return StockService::instance().getCurrentStock(pid);
}

void EditVenteFixture::open(quint32 key, int width, int height, const Json &selected, qint64 sum)
{
    window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("testWindow"));
    window->resize(width, height);
    auto *layout = new QVBoxLayout(window.get());
    // Without margins the editor is as wide as the window, so the width a test asks for is the one
    // that picks the layout.
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(window.get());
    layout->addWidget(navigator);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    auto *home = new QLabel(QStringLiteral("Accueil"));
    home->setObjectName(QStringLiteral("homePage"));
    navigator->push(home);
    editor = new EditVente(selected, sum, Json(), sale(key), StoreKey(key));
    navigator->push(editor);
    settle();
}

void EditVenteFixture::settle()
{
    TestWait::windowsAtRest();
}

void EditVenteFixture::click(QWidget *w)
{
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

void EditVenteFixture::typeInto(const QString &fieldName, const QString &text)
{
    auto *field = find<QLineEdit>(fieldName);
    ASSERT_TRUE(field) << fieldName.toStdString();
    field->setFocus();
    // The old text is removed first so that the typed text replaces it, and the keys are sent one
    // by one as a user's would be.
    field->selectAll();
    field->del();
    QTest::keyClicks(field, text);
    settle();
}

void EditVenteFixture::resizeWindow(int width)
{
    window->resize(width, window->height());
    settle();
}

QString EditVenteFixture::textOf(const QString &labelName) const
{
    auto *l = find<QLabel>(labelName);
    // A missing label gives a text that shows up clearly in a failed comparison, where an empty
    // one could pass for an empty label.
    return l ? l->text() : QStringLiteral("<absent>");
}
