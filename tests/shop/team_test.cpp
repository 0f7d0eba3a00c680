/*
 * Drives the team pages from the user's side: rules for phone numbers, passwords and rights first,
 * then list, form and detail pages on a real navigator. A typical test stores members in the
 * boxes, pushes a page, clicks through it and waits for the snack. It then compares three places:
 * the requests the test service received, the queue read by updates(), and the stored records. A
 * test starts offline, where changes go to the queue; one that wants requests calls online()
 * first, and seed() makes the service answer a chosen request badly.
 */
#include "shop_fixture.h"
#include "shop_look_fixture.h"

#include "shop/pages/equipe/addeur_user.h"
#include "shop/pages/equipe/member_rights.h"
#include "shop/pages/equipe/user.h"
#include "shop/pages/equipe/user_detail.h"
#include "core/dates/clock.h"
#include "support/grab.h"
#include "ui/modal_layer.h"

#include <QCheckBox>
#include <QLabel>

namespace {

// Starts every test with role "4" and two active points of sale. Tests about refused changes
// overwrite the role afterwards.
class Team : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // This role may change the team. With "3" the same form is refused, as
        // onlyTheOwnerChangesTheTeam shows.
        prefs().setString("role", "4");
        addPdv("pdv1", "Marché", "Rue 1");
        addPdv("pdv2", "Plateau", "");
    }
    // The ASSERT inside leaves this helper alone, not the test that called it, so a failed write
    // is reported while SetUp carries on.
    static void addPdv(const QString &id, const QString &name, const QString &address)
    {
        auto p = std::make_shared<PointDeVente>();
        p->pointDeVenteId = id;
        p->name = name;
        if (!address.isEmpty())
            p->address = address;
        p->isActive = true;
        p->createdAt = QStringLiteral("2025-01-01");
        p->updatedAt = QStringLiteral("2025-01-01");
        ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(id), p).ok());
    }
    // Returns the very object given to the box, so a test can change it, save it again, or read
    // from it what a page did to the member. Missing droits and pdv stay unset rather than
    // becoming empty strings. The check is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    static std::shared_ptr<AllUser> addMember(const QString &uid, const QString &nom, const QString &role,
                                              const QString &droits = {}, const QString &pdv = {})
    {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->avatar = QStringLiteral("default.png");
        u->telephone = QStringLiteral("771234567");
        u->email = QString();
        u->role = role;
        // The creator's token. The member gets no token of their own here, which is the state of
        // somebody who has not signed in yet; the sales test relies on both.
        u->auteur = QStringLiteral("tok-shop");
        u->actif = QStringLiteral("1");
        if (!droits.isEmpty())
            u->droits = droits;
        if (!pdv.isEmpty())
            u->pointDeVenteIds = pdv;
        EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
        return u;
    }
    // Needs a User page on the navigator, since it starts from that page's add button. The form
    // comes back filled but not submitted, so each test decides what happens at the click.
    AddeurUser *fillForm(const QString &phone)
    {
        click(find<QPushButton>("userAdd"));
        settle();
        auto *form = qobject_cast<AddeurUser *>(navigator->currentPage());
        EXPECT_NE(form, nullptr);
        // Typed key by key, so that the field handles the digits as it does for a user.
        QTest::keyClicks(find<QLineEdit>("addeurUserPhone"), phone);
        type("addeurUserPrenom", "Moussa");
        type("addeurUserNom", "Diop");
        // Ticked in the reverse order on purpose: the creation test expects ["pdv1","pdv2"], so
        // the saved list must not follow the order of the clicks.
        tick(find<QCheckBox>("addeurUserChoice_pdv2"));
        tick(find<QCheckBox>("addeurUserChoice_pdv1"));
        return form;
    }
    // A full-width check box reacts on its indicator and label only.
    void tick(QCheckBox *box)
    {
        // Guards box->height() below, which would dereference a null pointer if the name was not
        // found.
        ASSERT_NE(box, nullptr);
        // A click without a position goes to the widget's centre, which in a wide box can be empty
        // space. A box 30 pixels high is clicked at (8, 15), on the indicator.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        settle();
    }
    // Keeps the keys in the order the object yields them. The expected lists are not alphabetical,
    // so comparing with them checks the order of the fields as well as their presence.
    static QStringList keysOf(const Json &object)
    {
        QStringList out;
        for (auto it = object.begin(); it != object.end(); ++it)
            out << QString::fromStdString(it.key());
        return out;
    }
};

TEST(TeamRules, phoneNumbersAreCheckedAsTheMaskWritesThem)
{
    EXPECT_EQ(AddeurUser::phoneError(""), "Veillez saisir un numéro");
    // A letter inside the number gives the same message as an empty field, not the one for an
    // invalid number.
    EXPECT_EQ(AddeurUser::phoneError("77 12a 45 67"), "Veillez saisir un numéro");
    // Nine digits grouped like the accepted number below, so length alone does not make a number
    // valid. The next case has good leading digits but one digit too few.
    EXPECT_EQ(AddeurUser::phoneError("81 234 56 78"), "Le numéro saisi est invalide");
    EXPECT_EQ(AddeurUser::phoneError("77 123 45 6"), "Le numéro saisi est invalide");
    EXPECT_EQ(AddeurUser::phoneError("77 123 45 67"), "");
    EXPECT_EQ(UserDetail::passwordError(""), "Veuillez entrer un mot de passe");
    // Three characters fail and four pass, which pins the limit from both sides.
    EXPECT_EQ(UserDetail::passwordError("abc"), "Au moins 4 caractères");
    EXPECT_EQ(UserDetail::passwordError("abcd"), "");
}

TEST(TeamRules, aNewMemberGetsTheRightsOfHisRole)
{
    // A seller and a manager alike; the shop's settings stay the owner's.
    for (const char *role : {"3", "4"})
        EXPECT_EQ(JsonText::dumpText(MemberRights::newMemberRights(QString::fromLatin1(role), {"p1", "p2"}, {"l1"})),
                  R"({"ventes":true,"clients":true,"stock":true,"depenses":true,"factures":true,"rapports":false,"equipe":false,"config":false,"pointDeVente":true,"roleLabo":false,"pointDeVenteIds":["p1","p2"],"laboratoireIds":[]})")
            << role;
    // For this role the point of sale passed in is dropped: the key is absent, not an empty list.
    const Json labo = MemberRights::newMemberRights("3.1", {"p1"}, {});
    EXPECT_FALSE(labo.contains("pointDeVenteIds"));
    EXPECT_EQ(labo["roleLabo"], true);
    EXPECT_EQ(labo["factures"], false);
    // A kitchen agent without stored rights, edited, keeps invoices.
    EXPECT_EQ(MemberRights::editedRights(std::nullopt, "3.1", {}, {"l2"})["factures"], true);
    // Stored values win over the defaults of the role. A new member with role "3" gets ventes
    // true, but the false already stored here stays.
    EXPECT_EQ(MemberRights::editedRights(QString(R"({"ventes":false,"roleLabo":true})"), "3", {}, {})["ventes"], false);
}

TEST_F(Team, aSellerWithTwoPointsOfSaleIsCreatedOnlineWithExactlyTheFormFields)
{
    // Must come before the submit, otherwise the creation would end up in the queue and no request
    // would be found below.
    online();
    push(new User, QSize(1000, 800));
    EXPECT_EQ(find<QLabel>("userCount")->text(), "☻ 0 membre");
    EXPECT_EQ(find<QLabel>("userEmptyTitle")->text(), "Aucun utilisateur");
    AddeurUser *form = fillForm("771234567");
    EXPECT_FALSE(grabToPng(host.get(), "team_member_form").isEmpty());
    click(find<QPushButton>("addeurUserSubmit"));
    // Submitting is asynchronous, and leaving the form marks its end. The pointer is compared and
    // not dereferenced, as the page may be gone by then.
    WAIT_FOR(navigator->currentPage() != form, 8000);
    WAIT_EQ(snack(), QStringLiteral("Utilisateur ajouté"), 3000);
    settle();

    const Json sent = requestsFor("users", "config");
    // An ASSERT, because sent[0] is read right after. The exact count also catches a creation sent
    // twice.
    ASSERT_EQ(sent.size(), 1u);
    const Json fields = sent[0]["fields"];
    EXPECT_EQ(keysOf(fields), QStringList({"token", "shopid", "avatar", "email", "role", "uid", "cin", "cit", "droits", "device",
                                           "data", "config"}));
    // First name and last name are joined with a space into one field.
    EXPECT_EQ(fields["cin"], "Moussa Diop");
    EXPECT_EQ(fields["cit"], "771234567");
    const Json memberRow = fields["data"][0]["data"][0];
    EXPECT_EQ(keysOf(memberRow), QStringList({"uid", "avatar", "role", "email", "cin", "cit", "auteur", "actif", "droits",
                                              "pointDeVenteIds"}));
    // The list travels as a string holding JSON, not as a JSON array, and is stored in the same
    // form on the member.
    EXPECT_EQ(memberRow["pointDeVenteIds"], R"(["pdv1","pdv2"])");
    EXPECT_EQ(fields["config"][0]["table"], "config");
    EXPECT_EQ(fields["config"][0]["data"][0]["pass"], "");
    // A change the service accepted must leave nothing queued, or it would be sent again.
    EXPECT_TRUE(updates().isEmpty());

    const auto users = all(Boxes::getUsers());
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->pointDeVenteIds, R"(["pdv1","pdv2"])");
    EXPECT_EQ(users[0]->telephone, "771234567");
    EXPECT_EQ(find<QLabel>("userCount")->text(), "☻ 1 membre");
    EXPECT_FALSE(grabToPng(host.get(), "team_list").isEmpty());
    // The session token goes out with the request but must not show up in the log.
    EXPECT_FALSE(logged("tok-shop"));
}

TEST_F(Team, offlineTheMemberAndHisAccountAreQueuedTogether)
{
    push(new User, QSize(1000, 800));
    // Taken before the form creates anything, so ids handed out from here on have to be greater.
    const qint64 ahead = runIdsAhead();
    AddeurUser *form = fillForm("781234567");
    click(find<QPushButton>("addeurUserSubmit"));
    WAIT_FOR(navigator->currentPage() != form, 8000);
    EXPECT_TRUE(snack().contains("sera envoyé plus tard"));
    const auto queued = updates();
    // One entry for the member and one for the account, in that order; the checks below depend on
    // it.
    ASSERT_EQ(queued.size(), 2);
    // The member's id and the change ids come from the one generator, not from the clock.
    EXPECT_GT(JsonText::textOf(row(queued[0]), "uid").toLongLong(), ahead);
    EXPECT_GT(queued[1]->upid.value_or(QString()).toLongLong(), ahead);
    EXPECT_EQ(queued[0]->table, "user");
    EXPECT_EQ(queued[1]->table, "config");
    // Two changes, two change ids; the record key ties them to the member.
    EXPECT_NE(queued[0]->upid, queued[1]->upid);
    EXPECT_EQ(queued[0]->keyp, queued[1]->keyp);
    EXPECT_EQ(queued[0]->action, "create");
}

TEST_F(Team, aRefusedCreationIsQueuedOnceAndToldOrange)
{
    online();
    // The service is reachable but answers the creation with status 500, so this covers a refusal
    // and not a missing network.
    ASSERT_TRUE(service->seed({{"users&config", {{"status", 500}}}}));
    push(new User, QSize(1000, 800));
    AddeurUser *form = fillForm("771234567");
    click(find<QPushButton>("addeurUserSubmit"));
    WAIT_FOR(navigator->currentPage() != form, 8000);
    EXPECT_TRUE(snack().contains("sera envoyé plus tard"));
    // The same two entries as offline, member and account. Queuing both on the refusal and again
    // afterwards would give four.
    EXPECT_EQ(updates().size(), 2);
}

// A member's page shows what they sold: sales they wrote or were credited
// with (a member made here and not yet signed in, by their creator's token
// and their name), never expenses, cancelled sales or another's.
TEST_F(Team, aMembersPageShowsTheFiguresOfTheirSales)
{
    // Fixes "today" and "this month" for the figures. It has to be set before the pages compute
    // them, or the dates below would drift out of range.
    Clock::stopAtForTesting(QDateTime(QDate(2026, 3, 15), QTime(12, 0)));
    auto signedIn = addMember("m1", "Awa Ndiaye", "3");
    signedIn->token = QStringLiteral("tok-m1");
    ASSERT_TRUE(signedIn->save().ok());
    auto madeHere = addMember("m2", "Fatou Sow", "3");
    // Adds one sale; the defaults describe an ordinary one that counts. Type "3" and annulation
    // "1" are the two variants that must be left out.
    auto sale = [](const QString &auteur, const QString &auteurs, const QString &montant, const QString &date,
                   const QString &type = QStringLiteral("1"), const QString &annulation = QStringLiteral("0")) {
        auto v = std::make_shared<AllVente>();
        // Ids follow the size of the box, 1 to 9 here. They stay unique because no sale is removed
        // in this test.
        v->vid = QString::number(Boxes::getVentes().value().length() + 1);
        v->auteur = auteur;
        v->auteurs = auteurs;
        v->montant = montant;
        v->date = date;
        v->type = type;
        v->annulation = annulation;
        v->client = QString();
        v->recu = montant;
        v->mode = QStringLiteral("cash");
        v->cpar = QString();
        v->mtc = QString();
        v->motif = QString();
        ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
    };
    const QString today = QStringLiteral("2026-03-15 09:30:00.000"), earlier = QStringLiteral("2026-03-02 10:00:00.000"),
                  lastMonth = QStringLiteral("2026-02-27 18:00:00.000");
    sale("tok-m1", "", "5000", today);
    // Written with the shop's token but credited to Awa's, so it counts for her.
    sale("tok-shop", R"([{"token":"tok-m1","name":"Awa Ndiaye"}])", "3000", earlier);
    sale("tok-m1", "", "2000", lastMonth);
    sale("tok-m1", "", "1000", today, "3");
    sale("tok-m1", "", "9000", today, "1", "1");
    sale("tok-other", "", "7000", today);
    sale("tok-shop", R"([{"token":"tok-shop","name":"Fatou Sow"}])", "4000", today);
    // Carries the token of Fatou's creator but another name, so the token alone must not credit
    // her. The next sale names nobody and must not reach her either.
    sale("tok-shop", R"([{"token":"tok-shop","name":"Awa Diop"}])", "6000", today);
    sale("tok-shop", "", "8000", today);
    struct Case {
        std::shared_ptr<AllUser> member;
        QString today, month, total;
    };
    // Awa: 5000 today, plus 3000 earlier in March makes 8000 for the month, plus 2000 from
    // February makes 10000 over 3 sales. The 1000 of type "3" and the cancelled 9000 are left out.
    // Fatou has the single 4000 sale that carries her name.
    const QList<Case> cases = {
        {signedIn, "5.000 XOF", "8.000 XOF", "10.000 XOF  ·  3 ventes"},
        {madeHere, "4.000 XOF", "4.000 XOF", "4.000 XOF  ·  1 vente"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member->nom.value_or(QString()).toStdString());
        push(new UserDetail(c.member), QSize(1000, 800));
        ASSERT_NE(find<QLabel>("userDetailSalesToday"), nullptr);
        EXPECT_EQ(find<QLabel>("userDetailSalesToday")->text(), c.today);
        EXPECT_EQ(find<QLabel>("userDetailSalesMonth")->text(), c.month);
        EXPECT_EQ(find<QLabel>("userDetailSalesTotal")->text(), c.total);
        // Removes this member's page before the next one is pushed, so that find() does not meet
        // two sets of labels with the same names.
        navigator->pop();
        settle();
    }
}

TEST_F(Team, onlyTheOwnerChangesTheTeam)
{
    // Replaces the role from SetUp before any page is opened.
    prefs().setString("role", "3");
    push(new User, QSize(1000, 800));
    AddeurUser *form = fillForm("771234567");
    click(find<QPushButton>("addeurUserSubmit"));
    QTRY_COMPARE(snack(), "Seul le gérant peut modifier les membres de l'équipe.");
    // After a refusal the form stays open with what was typed, and nothing is stored.
    EXPECT_EQ(navigator->currentPage(), form);
    EXPECT_TRUE(all(Boxes::getUsers()).isEmpty());

    auto member = addMember("m1", "Awa Ndiaye", "3");
    auto *detail = push(new UserDetail(member), QSize(1000, 800));
    // Called directly, without the buttons, to show that the refusal sits in the methods
    // themselves and not just in what the page displays.
    detail->blockUser(true);
    EXPECT_EQ(member->actif, "1");
    detail->applyPassword("secret");
    EXPECT_FALSE(detail->temporaryPassword());
    EXPECT_TRUE(updates().isEmpty());
}

TEST_F(Team, anInvalidPhoneIsRefusedUnderTheField)
{
    push(new User, QSize(1000, 800));
    // The digits of the number refused in TeamRules, this time typed into the field. The form must
    // stop before storing a member.
    fillForm("812345678");
    click(find<QPushButton>("addeurUserSubmit"));
    settle();
    ASSERT_NE(find<QLabel>("addeurUserPhoneError"), nullptr);
    EXPECT_EQ(find<QLabel>("addeurUserPhoneError")->text(), "Le numéro saisi est invalide");
    EXPECT_TRUE(all(Boxes::getUsers()).isEmpty());
}

TEST_F(Team, blockingIsSentAndARefusedUnblockIsQueuedOnce)
{
    online();
    auto member = addMember("m1", "Awa Ndiaye", "3");
    auto *detail = push(new UserDetail(member), QSize(1000, 800));
    detail->showTab("Actions");
    click(find<QPushButton>("userDetailBlock"));
    WAIT_EQ(snack(), QStringLiteral("Utilisateur bloqué"), 5000);
    EXPECT_EQ(member->actif, "0");
    const Json sent = requestsFor("users", "update");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(keysOf(sent[0]["fields"]), QStringList({"token", "data", "uid", "actif"}));
    // The row carries the id and the changed field alone, so blocking does not overwrite the
    // member's other data.
    EXPECT_EQ(sent[0]["fields"]["data"][0]["data"][0], Json({{"uid", "m1"}, {"actif", "0"}}));
    EXPECT_TRUE(updates().isEmpty());
    // The page shows its blocked label after the update, so the picture has to wait for it.
    WAIT_FOR(find<QLabel>("userDetailBlocked") != nullptr, 2000);
    EXPECT_FALSE(grabToPng(host.get(), "team_member_blocked").isEmpty());

    // An answer that is not JSON counts as a refusal, even though the service did reply.
    ASSERT_TRUE(service->seed({{"users&update", {{"raw", "<html>erreur</html>"}}}}));
    // The same button now unblocks, since actif is "0" at this point.
    click(find<QPushButton>("userDetailBlock"));
    WAIT_FOR(snack().contains("sera envoyé plus tard"), 5000);
    // The local change is kept despite the refusal; the queued row carries it to the service
    // later.
    EXPECT_EQ(member->actif, "1");
    const auto queued = updates("user");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(row(queued[0]), Json({{"uid", "m1"}, {"actif", "1"}}));
    EXPECT_EQ(queued[0]->keyp, member->key()->toString());
}

TEST_F(Team, theTemporaryPasswordNeedsTheNetworkAndIsNeverKept)
{
    auto member = addMember("m1", "Awa Ndiaye", "3");
    auto *detail = push(new UserDetail(member), QSize(1000, 800));
    // Still offline here. Unlike blocking, a reset is not queued for later: it fails at once and
    // leaves no password on the page.
    detail->applyPassword("s3cret");
    WAIT_FOR(!detail->isBusy(), 5000);
    EXPECT_EQ(snack(), "Pas de connexion internet : le mot de passe n'a pas été réinitialisé");
    EXPECT_FALSE(detail->temporaryPassword());
    EXPECT_TRUE(updates().isEmpty());

    online();
    detail->showTab("Actions");
    click(find<QPushButton>("userDetailReset"));
    QTest::keyClicks(find<QLineEdit>("resetPasswordField"), "abc");
    click(find<QPushButton>("resetPasswordSave"));
    EXPECT_EQ(find<QLabel>("resetPasswordError")->text(), "Au moins 4 caractères");
    // Added to the "abc" still in the field, which makes "abcd", the shortest password accepted.
    QTest::keyClicks(find<QLineEdit>("resetPasswordField"), "d");
    click(find<QPushButton>("resetPasswordSave"));
    WAIT_FOR(detail->temporaryPassword().has_value(), 5000);
    EXPECT_EQ(*detail->temporaryPassword(), "abcd");
    const Json sent = requestsFor("ressetPassword");
    // A single request proves that neither the offline attempt nor the refused "abc" reached the
    // service.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(keysOf(sent[0]["fields"]), QStringList({"token", "uid", "pass"}));
    const auto configs = all(Boxes::getConfigs());
    ASSERT_EQ(configs.size(), 1);
    // The account record exists after the reset, but its password stays empty: the new one is not
    // written to the box.
    EXPECT_EQ(configs[0]->pass, "");
    EXPECT_TRUE(updates().isEmpty());
    EXPECT_FALSE(logged("abcd"));
    detail->showTab("Profil");
    EXPECT_EQ(find<QLabel>("userDetailTemporaryPassword")->text(), "abcd");

    ASSERT_TRUE(service->seed({{"ressetPassword", {{"status", 500}}}}));
    // A new page for the same member starts without the password, so it lives in the page that
    // reset it and not in the member.
    auto *again = push(new UserDetail(member), QSize(1000, 800));
    EXPECT_FALSE(again->temporaryPassword());
    again->applyPassword("autre1");
    WAIT_FOR(!again->isBusy(), 5000);
    EXPECT_EQ(snack(), "Erreur lors de la réinitialisation");
    EXPECT_FALSE(again->temporaryPassword());
}

TEST_F(Team, rightsAreCompletedShownAndSavedWithTheirCopy)
{
    online();
    // Two stored rights out of the full set, one of them the opposite of the default, to tell
    // completing from overwriting.
    auto member = addMember("m1", "Awa Ndiaye", "3", R"({"ventes":false,"roleLabo":true})", R"(["pdv2"])");
    auto *detail = push(new UserDetail(member), QSize(1000, 800));
    // Opening the page is enough to complete the rights: the two stored values stay, the rest take
    // defaults, and pointDeVenteIds comes from the member's own list. No request is made for it.
    EXPECT_EQ(JsonText::parse(*member->droits).value(),
              Json::parse(R"({"ventes":false,"roleLabo":true,"clients":true,"stock":true,"depenses":true,"factures":true,"rapports":false,"equipe":false,"config":false,"pointDeVente":true,"pointDeVenteIds":["pdv2"],"laboratoireIds":[]})"));
    EXPECT_TRUE(requestsFor("users").empty());
    detail->showTab("Droits");
    EXPECT_FALSE(find<QCheckBox>("droit_ventes")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("droit_clients")->isChecked());
    EXPECT_FALSE(grabToPng(host.get(), "team_member_rights").isEmpty());
    // One tick saves straight away; there is no submit button to press.
    tick(find<QCheckBox>("droit_rapports"));
    WAIT_EQ(snack(), QStringLiteral("Droits d'accès mis à jour"), 5000);
    const auto copy = MemberRights::copyOf(*member);
    ASSERT_NE(copy, nullptr);
    // The copy kept beside the member must hold exactly the same text as the member, or the two
    // would disagree about the rights.
    EXPECT_EQ(copy->droitsJson, member->droits);
    const Json saved = JsonText::parse(*member->droits).value();
    EXPECT_EQ(saved["rapports"], true);
    // A right that was not ticked has to survive the save unchanged.
    EXPECT_EQ(saved["roleLabo"], true);
    const Json sent = requestsFor("users", "update");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(keysOf(sent[0]["fields"]), QStringList({"token", "uid", "droits", "cin", "cit", "email", "role", "avatar", "shopid",
                                                      "device", "pointDeVenteIds", "data"}));

}

TEST_F(Team, editingAndUntickingEveryPointOfSaleEmptiesTheMembersList)
{
    auto member = addMember("m1", "Awa Ndiaye Fall", "3", {}, R"(["pdv1"])");
    auto *form = push(new AddeurUser(member), QSize(1000, 800));
    // The stored full name is split at its last space, so a first name of two words stays whole.
    // Saving joins the parts back to the same name, checked below.
    EXPECT_EQ(find<QLineEdit>("addeurUserPrenom")->text(), "Awa Ndiaye");
    EXPECT_EQ(find<QLineEdit>("addeurUserNom")->text(), "Fall");
    // The box starts ticked from the member's list, so this click unticks it.
    tick(find<QCheckBox>("addeurUserChoice_pdv1"));
    EXPECT_TRUE(form->selectedPointDeVenteIds().isEmpty());
    click(find<QPushButton>("addeurUserSubmit"));
    WAIT_FOR(navigator->currentPage() != form, 8000);
    // An explicit empty list, not an unset field, and the rights hold the same empty list, so both
    // places agree that no point of sale is left.
    EXPECT_EQ(member->pointDeVenteIds, "[]");
    EXPECT_EQ(member->nom, "Awa Ndiaye Fall");
    EXPECT_EQ(JsonText::parse(*member->droits).value()["pointDeVenteIds"], Json::array());
    const auto queued = updates("user");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0]->action, "update");
}

TEST_F(Team, everyScreenReadsInBothModes)
{
    auto lab = std::make_shared<Laboratoire>();
    lab->lid = QStringLiteral("l1");
    lab->name = QStringLiteral("Cuisine");
    lab->description = QStringLiteral("Pâtisserie");
    lab->date = QStringLiteral("2025-01-01");
    ASSERT_TRUE(Boxes::getLaboratoires().value().add(lab).ok());
    auto seller = addMember("m1", "Awa Ndiaye", "3", {}, R"(["pdv1"])");
    auto manager = addMember("m2", "Moussa Diop", "4");
    auto blocked = addMember("m3", "Binta Sow", "2");
    // addMember stores everyone as active, so the blocked state needs a second save.
    blocked->actif = QStringLiteral("0");
    ASSERT_TRUE(blocked->save().ok());
    // Drops the window and the pointer to its navigator together, as the pointer would otherwise
    // dangle. The next push then builds its widgets under the theme of the current mode.
    auto fresh = [this] {
        host.reset();
        navigator = nullptr;
    };
    // Each callback returns a plain pointer while host keeps ownership, so the widget lives until
    // the next fresh().
    expectReadableInBothModes(QStringLiteral("team_list"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new User, QSize(1000, 800));
        return host.get();
    });
    // Three members are stored, so the empty list is reached through a search that matches none of
    // them.
    expectReadableInBothModes(QStringLiteral("team_empty"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new User, QSize(1000, 800));
        // Searched for nobody.
        if (auto *search = find<QLineEdit>("userSearch"))
            QTest::keyClicks(search, "zzz");
        settle();
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("team_member_form"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new User, QSize(1000, 800));
        // Five digits leave the number unfinished; the form is pictured and not submitted.
        fillForm("77123");
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("team_member_edit"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new AddeurUser(manager), QSize(1000, 800));
        return host.get();
    });
    // Tab titles double as picture names with spaces replaced: "Points de vente" gives
    // team_detail_Points_de_vente.
    const QStringList tabs = {"Profil", "Droits", "Points de vente", "Labo", "Actions"};
    for (const QString &tab : tabs)
        expectReadableInBothModes(QStringLiteral("team_detail_") + QString(tab).replace(' ', '_'), [&, tab](ThemeMode) -> QWidget * {
            fresh();
            auto *detail = push(new UserDetail(seller), QSize(1000, 800));
            detail->showTab(tab);
            settle();
            return host.get();
        });
    expectReadableInBothModes(QStringLiteral("team_detail_blocked"), [&](ThemeMode) -> QWidget * {
        fresh();
        auto *detail = push(new UserDetail(blocked), QSize(1000, 800));
        detail->showTab("Actions");
        settle();
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("team_reset_password"), [&](ThemeMode) -> QWidget * {
        fresh();
        auto *detail = push(new UserDetail(seller), QSize(1000, 800));
        detail->showTab("Actions");
        click(find<QPushButton>("userDetailReset"));
        // Waits for the dialog and gives back null if it does not open in 3 seconds; an ASSERT
        // cannot be used in a callback that returns a widget.
        if (!QTest::qWaitFor([this] { return find<QPushButton>("resetPasswordSave") != nullptr; }, 3000))
            return nullptr;
        // Saving with the field empty puts the error message on the screen, so its text is checked
        // for readability too.
        click(find<QPushButton>("resetPasswordSave"));
        return host.get();
    });
}

} // namespace
