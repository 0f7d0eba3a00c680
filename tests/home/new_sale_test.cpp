/*
 * Drives the path from the home screen to a new sale and the gates in its way: the open register,
 * the choice of a point of sale, the laboratory landing and the empty catalogue. A test puts
 * preferences and box records in place, builds a Home on a Navigator, acts by click or direct
 * call, and reads the result from the current page, the stack depth or the dialogs found under the
 * window. The rights that decide which points and laboratories are offered are also checked
 * without any window, through HomeAuthorization. Order matters: what the home must see at its
 * start is stored before it is built, and settle() runs between an action and the checks that
 * depend on it.
 */
#include "home/empty_caisse_view.h"
#include "home/open_caisse_dialog.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "shop/core/home_authorization.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "home/select_point_de_vente_dialog.h"
#include "home/stock_gate.h"
#include "home_fixture.h"
#include "support/grab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Adds to the fixture a way to tell which page a click or call has brought to the front.
class NewSaleTest : public HomeFixture
{
protected:
    // Gives a null string when the stack has no current page, so a failed push shows as a mismatch
    // of names and not as a crash.
    QString pushedName()
    {
        settle(); // the page transition
        return window->currentPage() ? window->currentPage()->objectName() : QString();
    }
};

// Stores a member that the session finds through its auteur when the caller passes the session's
// token. An empty droits or pdvIds is not written at all, so the field stays as AllUser builds it;
// that lets a case tell a member without rights from one whose rights are an empty list.
void addUserWithRights(const QString &auteur, const QString &droits, const QString &pdvIds = QString())
{
    auto user = std::make_shared<AllUser>();
    user->uid = QStringLiteral("u-") + auteur;
    user->nom = "Membre"; user->avatar = ""; user->telephone = ""; user->email = "";
    user->role = "3"; user->auteur = auteur; user->actif = "1";
    if (!droits.isEmpty())
        user->droits = droits;
    if (!pdvIds.isEmpty())
        user->pointDeVenteIds = pdvIds;
    // A failed ASSERT only leaves this helper: the calling test is marked as failed but goes on.
    ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
}

// Keeps the order of the list, so comparisons with it check the order as well. A point without an
// id becomes an empty entry and is not dropped, which would hide it.
QStringList ids(const QList<std::shared_ptr<PointDeVente>> &points)
{
    QStringList out;
    for (const auto &p : points)
        out << p->pointDeVenteId.value_or(QString());
    return out;
}

} // namespace

// Clicks the real sale button for several business types. A missing type and type "2" share the
// ordinary sale screen, while "5" and "3" have screens of their own.
TEST_F(NewSaleTest, theSaleScreenFollowsTheBusinessType)
{
    struct Case {
        std::optional<QString> typebise;
        bool caisse;
        const char *screen;
    };
    // The last case has the register switch on although this test stores no register; reaching
    // ServiceVentePage is what shows that the check is passed over for that type. The others have
    // the switch off, so only the type decides.
    const std::vector<Case> cases = {
        {std::nullopt, false, "vente"},
        {QStringLiteral("2"), false, "vente"},
        {QStringLiteral("5"), false, "Resto"},
        {QStringLiteral("3"), true, "ServiceVentePage"}, // no register check for services
    };
    prefs().setString("role", "4");
    // The first case stands for a shop without a type, so none may be left in the preferences.
    prefs().remove("typebise");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        prefs().setBool("caisse_enabled_12", c.caisse);
        Home *home = showHome(c.typebise);
        QTest::mouseClick(home->navigation()->saleButton(), Qt::LeftButton);
        EXPECT_EQ(pushedName(), QString::fromUtf8(c.screen));
        // Depth 2 is the home plus one page. A click that pushed two pages would pass the name
        // check but fail here.
        EXPECT_EQ(window->depth(), 2);
    }
}

// Calls handleNewSale() directly, without the button. The one record is open (etat "1") and its
// auteur is the seller, which is what the next test takes away.
TEST_F(NewSaleTest, anOpenRegisterOfTheUserLetsTheSaleStart)
{
    prefs().setString("role", "4");
    prefs().setBool("caisse_enabled_12", true);
    addCaisse("c1", "tok-seller", "1");
    Home *home = showHome();
    home->handleNewSale();
    EXPECT_EQ(pushedName(), QStringLiteral("vente"));
}

// Without an open register of one's own, "Nouvelle vente" leads to opening
// one, never to a sale screen.
TEST_F(NewSaleTest, withoutAnOpenRegisterItLeadsToTheOpening)
{
    prefs().setString("role", "4");
    prefs().setBool("caisse_enabled_12", true);
    // Neither register counts. c1 is open but belongs to someone else; c2 has two records, the "1"
    // that opened the session and the "0" that closed it, so finding an opening record by the
    // seller is not enough to call the register open.
    addCaisse("c1", "someone-else", "1");
    addCaisse("c2", "tok-seller", "1");
    addCaisse("c2", "tok-seller", "0", "Clôture [fin]");
    Home *home = showHome();
    home->handleNewSale();
    // Polled, since the dialog need not exist yet when handleNewSale() returns.
    QTRY_VERIFY(window->findChild<OpenCaisseDialog *>() != nullptr);
    // The dialog is not a page of the stack: depth 1 means that no sale screen was pushed beneath
    // it.
    EXPECT_EQ(window->depth(), 1);
}

// With no token and no uid there is nothing to compare a register's auteur with, so the user
// cannot be shown to own an open one and is sent to the opening dialog.
TEST_F(NewSaleTest, neitherTokenNorUidAlwaysLeadsToTheOpeningDialog)
{
    prefs().setString("role", "4");
    prefs().setBool("caisse_enabled_12", true);
    addPointDeVente("p1", "Centre", "");
    // Both keys go before the Home is built, so neither its construction nor handleNewSale() sees
    // an identity.
    prefs().remove("token");
    prefs().remove("uid");
    window = std::make_unique<Navigator>();
    window->resize(1280, 800);
    auto *home = new Home;
    window->push(home);
    window->show();
    home->handleNewSale();
    QTRY_VERIFY(window->findChild<OpenCaisseDialog *>() != nullptr);
}

// Follows a seller from the picker to the opening dialog and out again. The rights name p2 alone,
// and the picker still appears for this single choice instead of being skipped.
TEST_F(NewSaleTest, thePickerOffersThePointsAndOpensTheDialogWithTheChoice)
{
    prefs().setString("role", "3");
    prefs().setBool("caisse_enabled_12", true);
    prefs().setString("user_droits", R"({"pointDeVenteIds":["p2"]})");
    addPointDeVente("p1", "Centre", "Plateau");
    addPointDeVente("p2", "Marché", "HLM 5");
    Home *home = showHome();
    home->handleNewSale();
    QTRY_VERIFY(window->findChild<SelectPointDeVenteDialog *>() != nullptr);
    settle();
    auto *picker = window->findChild<SelectPointDeVenteDialog *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(ids(picker->filteredList()), QStringList{"p2"});
    EXPECT_EQ(picker->findChild<QLabel *>("pdvCountLine")->text(), QStringLiteral("1 point disponible"));

    // A row's object name is "pdvRow_" followed by the id of the point. The click must close the
    // picker and hand its point to the opening dialog, which shows the name.
    QTest::mouseClick(picker->findChild<QPushButton *>("pdvRow_p2"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->findChild<SelectPointDeVenteDialog *>(), nullptr);
    auto *dialog = window->findChild<OpenCaisseDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>("selectedPointDeVenteName")->text(), QStringLiteral("Marché"));

    QTest::mouseClick(dialog->findChild<QPushButton *>("cancelOpenCaisse"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->findChild<OpenCaisseDialog *>(), nullptr);
    // Opening the dialog and cancelling it must not leave a register record behind.
    EXPECT_TRUE(Boxes::getCaisses().value().isEmpty());
}

// An owner's picker offers every active point even when the rights name few.
TEST_F(NewSaleTest, theOwnersPickerOffersEveryActivePoint)
{
    // Same rights as in the previous test, with only the role changed from "3" to "4", so the
    // wider list comes from the role. getAuthorizedPointDeVentes() does narrow an owner by such a
    // list, as the table of rights further down shows; the picker does not, and a change that made
    // them share one rule would fail here.
    prefs().setString("role", "4");
    prefs().setBool("caisse_enabled_12", true);
    prefs().setString("user_droits", R"({"pointDeVenteIds":["p2"]})");
    addPointDeVente("p1", "Centre", "Plateau");
    addPointDeVente("p2", "Marché", "HLM 5");
    // The last argument makes p3 inactive: it is the one point an owner is not offered.
    addPointDeVente("p3", "Fermé", "", false);
    Home *home = showHome();
    home->handleNewSale();
    QTRY_VERIFY(window->findChild<SelectPointDeVenteDialog *>() != nullptr);
    settle();
    auto *picker = window->findChild<SelectPointDeVenteDialog *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(ids(picker->filteredList()), (QStringList{"p1", "p2"}));
    EXPECT_EQ(picker->findChild<QLabel *>("pdvCountLine")->text(), QStringLiteral("2 points disponibles"));
    grabToPng(window.get(), QStringLiteral("home_point_de_vente_picker"));
    QTest::mouseClick(picker->findChild<QPushButton *>("pdvCancel"), Qt::LeftButton);
    settle();
    // Cancelling ends the whole path: the opening dialog must not follow when no point was chosen.
    EXPECT_EQ(window->findChild<SelectPointDeVenteDialog *>(), nullptr);
    EXPECT_EQ(window->findChild<OpenCaisseDialog *>(), nullptr);
}

// Builds the dialog on its own with empty callbacks, since only its filter, its count line and its
// row titles are checked.
TEST(SelectPointDeVenteDialog, searchesNameAndAddressInAnyCase)
{
    auto pdv = [](const char *id, const char *name, std::optional<QString> address) {
        auto p = std::make_shared<PointDeVente>();
        p->pointDeVenteId = QString::fromUtf8(id);
        p->name = QString::fromUtf8(name);
        p->address = address;
        return p;
    };
    // Point 2 has no address and point 3 an empty name, so the filter has to cope with both.
    const QList<std::shared_ptr<PointDeVente>> points = {
        pdv("1", "Boutique Centre", QStringLiteral("Avenue Ponty")),
        pdv("2", "Dépôt", std::nullopt),
        pdv("3", "", QStringLiteral("Marché Sandaga")),
    };
    SelectPointDeVenteDialog dialog(points, {}, {});
    auto *search = dialog.findChild<QLineEdit *>("pdvSearchField");
    struct Case {
        const char *query;
        QStringList expected;
    };
    // "  CENTRE " finds point 1 because blanks around the query and its case are ignored. "é"
    // finds Dépôt by name and Sandaga's "Marché" by address, but "depot" finds nothing, as accents
    // count. "3" finds nothing either: neither the id nor the title made up for an unnamed point
    // is searched. An empty query gives the whole list.
    const std::vector<Case> cases = {
        {"  CENTRE ", {"1"}}, {"ponty", {"1"}}, {"é", {"2", "3"}}, {"depot", {}}, {"3", {}}, {"", {"1", "2", "3"}},
    };
    for (const Case &c : cases) {
        search->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(ids(dialog.filteredList()), c.expected) << c.query;
    }
    search->setText("zzz");
    // Reads isHidden() and not isVisible(): the dialog is never shown, so its children would count
    // as not visible whatever the filter did.
    EXPECT_FALSE(dialog.findChild<QWidget *>("pdvNoResult")->isHidden());
    dialog.findChild<QToolButton *>("pdvSearchClear")->click();
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(dialog.filteredList().size(), 3);
    EXPECT_TRUE(dialog.findChild<QWidget *>("pdvNoResult")->isHidden());
    // Point 3 has an empty name, so its row falls back to a title made from its id.
    auto *unnamed = dialog.findChild<QPushButton *>("pdvRow_3")->findChild<QLabel *>("pdvName");
    EXPECT_EQ(unnamed->text(), QStringLiteral("Point de vente 3"));
    // Zero takes the singular, as French does; the plural starts at 2.
    EXPECT_EQ(SelectPointDeVenteDialog::countLine(0), QStringLiteral("0 point disponible"));
    EXPECT_EQ(SelectPointDeVenteDialog::countLine(3), QStringLiteral("3 points disponibles"));
}

// Runs one lookup over a table of rights sources: the user_droits preference, the session user's
// own record, the rights box and, when none of them says anything, the role.
TEST_F(NewSaleTest, authorisedPointsOfSaleFollowTheRightsSources)
{
    struct Case {
        const char *name;
        QString role;
        QString prefDroits;
        QString userDroits;
        QString userPdvIds;
        QString boxDroits;
        QStringList expected;
    };
    // Worked example: for "empty list defers to the user's list", the preference holds [] and so
    // decides nothing, the user's droits name no points, and the user's own list gives p2. A list
    // that matches no point is different from no list: with "zz" a seller falls back to the active
    // points while an owner gets none. roleLabo, as a boolean or as the text "true", ends with an
    // empty result before any list counts. Ids are compared exactly, so " p1" is not p1, though
    // the number 7 does match the id "7".
    const std::vector<Case> cases = {
        {"lab agent", "3.1", "", "", "", "", {}},
        {"roleLabo blocks even the owner", "4", R"({"roleLabo":true,"pointDeVenteIds":["p1"]})", "", "", "", {}},
        {"roleLabo as text", "4", R"({"roleLabo":"true"})", "", "", "", {}},
        {"empty list defers to the user's list", "3", R"({"pointDeVenteIds":[]})", R"({"ventes":true})",
         R"(["p2"])", "", {"p2"}},
        {"rights box of the uid", "3", R"({"ventes":true})", "", "", R"({"pointDeVenteIds":["p1"]})", {"p1"}},
        {"no rights: owner", "4", "", "", "", "", {"7", "p1", "p2"}},
        {"no rights: customer", "1", "", "", "", "", {"7", "p1", "p2"}},
        {"no rights: unknown role", "9", "", "", "", "", {}},
        {"no match: seller falls back", "3", R"({"pointDeVenteIds":["zz"]})", "", "", "", {"7", "p1", "p2"}},
        {"no match: owner gets none", "4", R"({"pointDeVenteIds":["zz"]})", "", "", "", {}},
        {"inactive never offered", "4", R"({"pointDeVenteIds":["p3","p1"]})", "", "", "", {"p1"}},
        {"numbers match digits", "4", R"({"pointDeVenteIds":[7]})", "", "", "", {"7"}},
        {"blanks do not match", "4", R"({"pointDeVenteIds":[" p1"]})", "", "", "", {}},
        {"unreadable preference is skipped", "3", "{oops", R"({"pointDeVenteIds":["p2"]})", "", "", {"p2"}},
    };
    // p3 is inactive and must not appear in any result. "7" is added last yet expected first, so
    // the result does not follow the order of these calls.
    addPointDeVente("p1", "Centre", "");
    addPointDeVente("p2", "Marché", "");
    addPointDeVente("p3", "Fermé", "", false);
    addPointDeVente("7", "Sept", "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a record left by an earlier case would answer for a later one: the user
        // with p2 from the "empty list" case would still be there when the rights box is expected
        // to give p1.
        ASSERT_TRUE(Boxes::getUsers().value().clear().ok());
        ASSERT_TRUE(Boxes::getUserDroits().value().clear().ok());
        prefs().setString("role", c.role);
        // The key is removed for each case without a preference because the lookup can itself fill
        // it from the user's record, as the next test shows.
        if (c.prefDroits.isEmpty())
            prefs().remove("user_droits");
        else
            prefs().setString("user_droits", c.prefDroits);
        if (!c.userDroits.isEmpty() || !c.userPdvIds.isEmpty())
            addUserWithRights("tok-seller", c.userDroits, c.userPdvIds);
        if (!c.boxDroits.isEmpty()) {
            auto d = std::make_shared<UserDroits>();
            d->uid = "u-1";
            d->droitsJson = c.boxDroits;
            ASSERT_TRUE(Boxes::getUserDroits().value().add(d).ok());
        }
        EXPECT_EQ(ids(HomeAuthorization::getAuthorizedPointDeVentes()), c.expected);
    }
    // The token that identifies the session user must not reach the log on any of the roads the
    // table took.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-seller")) << line.toStdString();
}

// Looking up the points has a side effect: when the preference is missing, the rights found on the
// session user's record are written into it unchanged. A later lookup then starts from that copy.
TEST_F(NewSaleTest, theSessionUsersRightsAreCopiedIntoAnEmptyPreference)
{
    prefs().setString("role", "3");
    prefs().remove("user_droits");
    addUserWithRights("tok-seller", R"({"pointDeVenteIds":["p1"]})");
    addPointDeVente("p1", "Centre", "");
    EXPECT_EQ(ids(HomeAuthorization::getAuthorizedPointDeVentes()), QStringList{"p1"});
    EXPECT_EQ(prefs().getString("user_droits"), QStringLiteral(R"({"pointDeVenteIds":["p1"]})"));
}

TEST(HomeAuthorizationMatch, theSessionUserMatchesByTokenThenUserIdThenUid)
{
    AllUser user;
    user.uid = "U";
    user.auteur = "A";
    user.token = "T";
    const std::optional<QString> none;
    // The token is compared with three fields of the record: its token, its auteur and its uid.
    EXPECT_TRUE(HomeAuthorization::userMatchesSession(user, QStringLiteral("T"), none, none));
    EXPECT_TRUE(HomeAuthorization::userMatchesSession(user, QStringLiteral("A"), none, none));
    EXPECT_TRUE(HomeAuthorization::userMatchesSession(user, QStringLiteral("U"), none, none));
    // The two other identities are enough without a token: the third argument matches the auteur,
    // and the second matches the uid.
    EXPECT_TRUE(HomeAuthorization::userMatchesSession(user, none, none, QStringLiteral("A")));
    EXPECT_TRUE(HomeAuthorization::userMatchesSession(user, none, QStringLiteral("U"), none));
    // Empty identities match nothing, and "u" is not "U". The next check turns it round: a record
    // without any identity matches no session, however complete.
    EXPECT_FALSE(HomeAuthorization::userMatchesSession(user, QStringLiteral(""), QStringLiteral("u"), QStringLiteral("")));
    EXPECT_FALSE(HomeAuthorization::userMatchesSession(AllUser(), QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("A")));
}

// Checks which laboratories are authorised, and which of their points come with each.
TEST_F(NewSaleTest, authorisedLaboratoriesListTheirActivePointsOfSale)
{
    addPointDeVente("p1", "Centre", "");
    addPointDeVente("p2", "Fermé", "", false);
    // Stores one laboratory under its lid. The points are passed as one text of ids separated by
    // commas.
    auto labo = [](const char *lid, const char *actif, const char *pdvs) {
        auto l = std::make_shared<Laboratoire>();
        l->lid = QString::fromUtf8(lid);
        l->name = QStringLiteral("Labo ") + QString::fromUtf8(lid);
        l->actif = QString::fromUtf8(actif);
        l->pointDeVenteId = QString::fromUtf8(pdvs);
        l->date = "2026-01-01";
        EXPECT_TRUE(Boxes::getLaboratoires().value().put(StoreKey(QString::fromUtf8(lid)), l).ok());
    };
    labo("L1", "1", "p1,p2");
    labo("L2", "0", "p1");
    labo("L3", "1", "");
    auto names = [] {
        QStringList out;
        // Flattens a laboratory and its points into one text: L1 with p1 becomes "L1:p1", and one
        // without points ends at the colon.
        for (const auto &e : HomeAuthorization::getAuthorizedLaboratoires())
            out << e.labo->lid.value_or(QString()) + ":" + ids(e.pdvs).join('+');
        return out;
    };
    // L1 lists p1 and p2 but keeps only p1, as p2 is inactive. L2 is inactive and left out whole.
    // L3 has no points and is still offered.
    EXPECT_EQ(names(), (QStringList{"L1:p1", "L3:"}));
    prefs().setString("user_droits", R"({"laboratoireIds":["L3"]})");
    EXPECT_EQ(names(), QStringList{"L3:"});
}

// A laboratory agent lands on the laboratories, whatever the register
// switch, and any card leads into the kitchen workspace.
TEST_F(NewSaleTest, aLabAgentEntersTheKitchenFromTheLanding)
{
    prefs().setString("role", "3.1");
    prefs().setBool("caisse_enabled_12", false);
    // actif is left as Laboratoire builds it, and the laboratory still gets its card: a record
    // need not say "1" to be offered.
    auto l = std::make_shared<Laboratoire>();
    l->lid = "L1"; l->name = "Cuisine centrale"; l->description = "Pâtisserie"; l->date = "2026-01-01";
    ASSERT_TRUE(Boxes::getLaboratoires().value().put(StoreKey(QStringLiteral("L1")), l).ok());
    Home *home = showHome();
    ASSERT_NE(home->emptyCaisseView(), nullptr);
    EXPECT_TRUE(home->emptyCaisseView()->isLaboLanding());
    auto *card = home->emptyCaisseView()->findChild<QWidget *>("laboCard_L1");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    settle();
    // Until a card is chosen the landing takes the place of the shell, so the navigation is
    // checked for null before its entries are read.
    ASSERT_NE(home->navigation(), nullptr);
    EXPECT_EQ(entryLabels(home), (QStringList{"Labo", "Config"}));
    EXPECT_EQ(home->navigation()->currentScreen(), home->destination(HomeScreen::LaboPage));
}

TEST_F(NewSaleTest, aLabAgentWithoutLaboratoryOnlyGetsTheWarning)
{
    prefs().setString("role", "3.1");
    // The rights name an id that no laboratory here has, which leaves the agent with an empty
    // list. The warning then stands beside the history and business buttons, while the payments
    // one is withheld.
    prefs().setString("user_droits", R"({"laboratoireIds":["none"]})");
    Home *home = showHome();
    ASSERT_NE(home->emptyCaisseView(), nullptr);
    EXPECT_NE(home->emptyCaisseView()->findChild<QWidget *>("noLaboWarning"), nullptr);
    EXPECT_NE(home->emptyCaisseView()->findChild<QPushButton *>("historiqueButton"), nullptr);
    EXPECT_NE(home->emptyCaisseView()->findChild<QPushButton *>("businessButton"), nullptr);
    EXPECT_EQ(home->emptyCaisseView()->findChild<QPushButton *>("versementsButton"), nullptr);
}

TEST_F(NewSaleTest, theEmptyRegisterViewIsDueOnlyForSellersWithoutAnOpenRegister)
{
    struct Case {
        const char *name;
        std::optional<QString> role;
        bool caisse;
        std::vector<std::tuple<const char *, const char *, const char *>> records; // cid, auteur, etat
        bool expected;
    };
    // A closed session or someone else's open register leaves a seller with the empty view. A
    // missing role and one that is not a number are treated as a seller without a register, not as
    // an owner; an owner never gets the view, even with the switch on and no record.
    const std::vector<Case> cases = {
        {"owner", QStringLiteral("4"), true, {}, false},
        {"switch off", QStringLiteral("3"), false, {}, false},
        {"seller, own session closed", QStringLiteral("3"), true, {{"c1", "tok-seller", "1"}, {"c1", "tok-seller", "0"}}, true},
        {"seller, someone else's open", QStringLiteral("3"), true, {{"c1", "autre", "1"}}, true},
        {"seller, own open", QStringLiteral("3"), true, {{"c1", "tok-seller", "1"}}, false},
        {"no role", std::nullopt, true, {}, true},
        {"role not a number", QStringLiteral("x"), true, {}, true},
    };
    addProduct("a1", "Produit"); // no catalogue gate in the way
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Registers from the case before would change the answer, as an open one of the seller's
        // would hide the view.
        ASSERT_TRUE(Boxes::getCaisses().value().clear().ok());
        for (const auto &[cid, auteur, etat] : c.records)
            addCaisse(cid, auteur, etat);
        if (c.role)
            prefs().setString("role", *c.role);
        else
            prefs().remove("role");
        prefs().setBool("caisse_enabled_12", c.caisse);
        Home *home = showHome();
        EXPECT_EQ(home->shouldShowEmptyCaisseView(), c.expected);
        EXPECT_EQ(home->emptyCaisseView() != nullptr, c.expected);
        // The empty view and the navigation exclude each other. The null check comes first because
        // the home may have no navigation at all while the view is up.
        EXPECT_EQ(home->navigation() != nullptr && home->navigation()->isVisible(), !c.expected);
    }
}

TEST_F(NewSaleTest, theEmptyCatalogueGatesLetTheUserThroughOnceAProductExists)
{
    prefs().setString("role", "4");
    prefs().setString("typebise", "1");
    // A consumable alone leaves the catalogue empty for the gate. The blanks around the type check
    // that it is trimmed before it is compared.
    addProduct("p1", "  Consommable ");
    Home *home = showHome();
    ASSERT_NE(home->catalogGate(), nullptr);
    EXPECT_TRUE(home->catalogGate()->isBlocking());
    grabToPng(window.get(), QStringLiteral("home_empty_catalogue"));
    auto *skip = home->catalogGate()->findChild<QPushButton *>("continueWithoutAdding");
    ASSERT_NE(skip, nullptr);
    QTest::mouseClick(skip, Qt::LeftButton);
    settle();
    EXPECT_FALSE(home->catalogGate()->isBlocking());
    EXPECT_TRUE(home->state().catalogGateDismissed);

    // Index 2 is the stock entry. Getting past the gate of the home does not unlock the stock:
    // that destination has a gate of its own, which still finds no product.
    home->onItemTapped(2);
    settle();
    auto *stock = qobject_cast<StockGate *>(home->destination(HomeScreen::StockGate));
    ASSERT_NE(stock, nullptr);
    EXPECT_FALSE(stock->showsStock());
    auto *view = stock->findChild<StockEmptyCatalogView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->hasDismiss()); // the home is the first screen
    EXPECT_EQ(view->findChild<QPushButton *>("continueWithoutAdding"), nullptr);

    // A service counts as a product. The stock gate must open by itself on the new record, with no
    // further tap.
    addProduct("p2", "Service");
    settle();
    EXPECT_TRUE(stock->showsStock());

    // A new home with the catalogue no longer empty shows no gate.
    Home *again = showHome();
    EXPECT_FALSE(again->catalogGate()->isBlocking());
}

TEST_F(NewSaleTest, theCatalogueGateFollowsAPullThatStoresThenRemovesTheLastProduct)
{
    prefs().setString("role", "4");
    prefs().setString("typebise", "1");
    Home *home = showHome();
    ASSERT_TRUE(home->catalogGate()->isBlocking());

    // A pull stores its rows in one turn: consumables keep the gate up, the
    // first product lets the user through at once.
    for (int i = 0; i < 500; ++i)
        addProduct(QStringLiteral("c%1").arg(i), QStringLiteral("Consommable"));
    addProduct("p1", "Produit");
    // Read before settle(), so the gate has to open within addProduct() itself. The second check,
    // once queued work has run, shows that nothing set going by the 500 consumables closes it
    // again.
    EXPECT_FALSE(home->catalogGate()->isBlocking());
    settle();
    EXPECT_FALSE(home->catalogGate()->isBlocking());

    // The product removed, only consumables are left: the gate is back once
    // the turn that removed it has ended.
    auto products = Boxes::getProducts().value();
    // The product is found by its pid, since the test does not know the key the box gave it.
    for (const StoreKey &key : products.keys()) {
        if (products.get(key)->pid == QStringLiteral("p1")) {
            ASSERT_TRUE(products.remove(key).ok());
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(home->catalogGate()->isBlocking(), 10000);
}

TEST_F(NewSaleTest, aRestaurantHasNoCatalogueGate)
{
    prefs().setString("role", "4");
    prefs().setString("typebise", "5");
    Home *home = showHome();
    // The gate object exists for a restaurant too, but it does not block. The stock destination is
    // absent and the menu is there instead.
    EXPECT_FALSE(home->isStockCatalogGateEnabled());
    EXPECT_FALSE(home->catalogGate()->isBlocking());
    EXPECT_EQ(home->destination(HomeScreen::StockGate), nullptr);
    EXPECT_NE(home->destination(HomeScreen::Carte), nullptr);
}

TEST_F(NewSaleTest, addingFromTheEmptyCatalogueOpensTheProductForm)
{
    prefs().setString("role", "4");
    Home *home = showHome();
    QTest::mouseClick(home->catalogGate()->findChild<QPushButton *>("addProductButton"), Qt::LeftButton);
    // The form arrives as a page on the stack, so it is recognised by its object name like a sale
    // screen.
    EXPECT_EQ(pushedName(), QStringLiteral("MyBottomSheet"));
}

// Reached from another screen, the empty stock offers a way back.
TEST_F(NewSaleTest, theEmptyStockOffersAWayBackWhenAScreenLiesBelow)
{
    prefs().setString("role", "4");
    window = std::make_unique<Navigator>();
    window->resize(1280, 800);
    auto *below = new QWidget;
    below->setObjectName("below");
    // This page under the home is the whole difference from the earlier gate test, where the home
    // came first and the stock offered no way to close it.
    window->push(below);
    auto *home = new Home;
    window->push(home);
    window->show();
    settle();
    ASSERT_TRUE(home->catalogGate()->isBlocking());
    QTest::mouseClick(home->catalogGate()->findChild<QPushButton *>("continueWithoutAdding"), Qt::LeftButton);
    settle();
    home->onItemTapped(2);
    settle();
    auto *view = home->destination(HomeScreen::StockGate)->findChild<StockEmptyCatalogView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->hasDismiss());
    auto *close = view->findChild<QToolButton *>("emptyCatalogClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Fermer"));
    close->click();
    settle();
    // Closing leaves the home as well, not just the stock entry: the page below is current again.
    EXPECT_EQ(window->currentPage(), below);
}

namespace {

// Reads the chip on a product's card. A missing card or chip gives "(no card)", so a failed
// comparison says what was absent instead of crashing on a null pointer.
QString stockChipText(StockGate *gate, const QString &pid)
{
    QWidget *card = gate->findChild<QWidget *>(QStringLiteral("product_") + pid);
    auto *chip = card ? card->findChild<QLabel *>(QStringLiteral("stockChip")) : nullptr;
    return chip ? chip->text() : QStringLiteral("(no card)");
}

// The placeholder has the same use as above: a stock screen that was not built shows up in the
// failure text.
QString stockCountText(StockGate *gate)
{
    auto *count = gate->findChild<QLabel *>(QStringLiteral("stockCount"));
    return count ? count->text() : QStringLiteral("(no stock screen)");
}

// The stock screen is not built at start, not even once the shell is on
// screen (built hidden, it would read every stock record of the shop): it
// is built when "Stock" is first shown, with the catalogue as it stands.
TEST_F(NewSaleTest, theStockIsBuiltWhenItIsFirstShown)
{
    prefs().setString("role", "4");
    addProduct("p1", "Produit");
    window = std::make_unique<Navigator>();
    window->resize(1280, 800);
    auto *home = new Home;
    window->push(home);
    // The gate exists as soon as the home does; what waits for the first show is the stock screen
    // inside it.
    auto *gate = qobject_cast<StockGate *>(home->destination(HomeScreen::StockGate));
    ASSERT_NE(gate, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
    EXPECT_FALSE(gate->showsStock());
    EXPECT_EQ(gate->findChild<QLabel *>(QStringLiteral("stockCount")), nullptr);

    // An entry of stock while hidden: the card tells it when shown.
    auto entry = std::make_shared<AllStock>();
    entry->sid = QStringLiteral("s1");
    // productkey holds the pid of the product, which ties the entry to the card of p1.
    entry->productkey = QStringLiteral("p1");
    entry->quant = QStringLiteral("5");
    entry->achat = entry->vente = QStringLiteral("2500");
    entry->provider = entry->expiration = QString();
    entry->date = QStringLiteral("2026-01-02 08:00:00.000");
    entry->auteur = QStringLiteral("tok");
    ASSERT_TRUE(Boxes::getStocks().value().add(entry).ok());
    settle();
    home->onItemTapped(2);
    settle();
    ASSERT_TRUE(gate->isVisible());
    EXPECT_TRUE(gate->showsStock());
    // The 5 entered while the screen was not built is on the chip: the first build reads the stock
    // as it stands then.
    EXPECT_EQ(stockChipText(gate, "p1"), QStringLiteral("▣ 5"));
}

// Products arriving while the stock destination is hidden: the stock shows
// at its first show, with them.
TEST_F(NewSaleTest, productsAddedWhileTheStockIsHiddenShowAtItsFirstShow)
{
    prefs().setString("role", "4");
    Home *home = showHome();
    // The catalogue starts empty, so the home's own gate is passed first; otherwise it would still
    // block when the products arrive.
    QTest::mouseClick(home->catalogGate()->findChild<QPushButton *>("continueWithoutAdding"), Qt::LeftButton);
    settle();
    auto *gate = qobject_cast<StockGate *>(home->destination(HomeScreen::StockGate));
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->showsStock());

    addProduct("p1", "Produit");
    addProduct("p2", "Produit");
    settle();
    home->onItemTapped(2);
    settle();
    ASSERT_TRUE(gate->isVisible());
    EXPECT_TRUE(gate->showsStock());
    EXPECT_EQ(stockCountText(gate), QStringLiteral("2 Références produit"));
}

} // namespace
