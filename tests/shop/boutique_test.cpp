/*
 * Checks the list of shops and the switch from one to another, first through the pure rules in
 * ShopListRules, then through the Boutique and BoutiqueRole3 screens against a test service. The
 * fixture seeds the service's shops and one local product; a test opens a screen, taps a card,
 * then reads the preferences, the local boxes and the requests the service received. Those three
 * together tell a switch that went through from one that was refused. The clock and the online
 * state outlive a screen, so tests that change them put them back.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"
#include "shop_look_fixture.h"

#include "common/internet_helper.h"
#include "services/auth_service.h"
#include "services/offline_write.h"
#include "services/queued_uploads.h"
#include "services/shop_change_cleanup.h"
#include "services/sync/full_sync_run.h"
#include "shop/pages/boutique/boutique.h"
#include "shop/pages/boutique/shop_list_rules.h"
#include "support/grab.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>

namespace {

// Five rows that yield three cards: the second row for shop 12 is a duplicate and one row has no
// shopid. The types are uneven on purpose of the tests below: yesterday is a number in one row and
// text in another, and one typebise has spaces around it.
const char *const kBoutiqueShops = R"([
  {"shopid":"12","nom":"Boutique Awa","typebise":"1","role":"4","telephone":"338000000","adresse":"Dakar","today":"15000","yesterday":12500.4,"week":"98000","logo":"default.png"},
  {"shopid":"34","nom":"Salon Fatou","typebise":"3","role":"3","telephone":"338111111","adresse":"Thiès","caisse":"1","logo":"logo34.png"},
  {"shopid":"12","nom":"Doublon"},
  {"nom":"Sans identifiant"},
  {"shopid":"56","nom":"Quincaillerie du port","typebise":" 2 ","role":"4","today":"4000","yesterday":"3000","week":"21000"}
])";

TEST(ShopListRulesTest, cardsAreUniqueByShopWithTheCurrentShopFirst)
{
    QList<Json> shops;
    for (const Json &s : Json::parse(kBoutiqueShops))
        shops << s;
    // An entry that is not even an object must be passed over without disturbing the others.
    shops << Json("pas une boutique");
    const QList<Json> cards = ShopListRules::cardsOf(shops, QString("56"));
    QStringList names;
    for (const Json &c : cards)
        names << ShopListRules::text(c, "nom");
    // Shop 56 is the current one, so it moves from last to first; 12 and 34 keep their order
    // behind it. For the repeated 12 the first row wins, which is why "Doublon" does not appear.
    EXPECT_EQ(names, QStringList({"Quincaillerie du port", "Boutique Awa", "Salon Fatou"}));
    // The limits are exclusive at the bottom: 1000 still gives one column and 1001 gives two.
    EXPECT_EQ(ShopListRules::columnsForWidth(1801), 4);
    EXPECT_EQ(ShopListRules::columnsForWidth(1500), 3);
    EXPECT_EQ(ShopListRules::columnsForWidth(1001), 2);
    EXPECT_EQ(ShopListRules::columnsForWidth(1000), 1);
}

TEST(ShopListRulesTest, typeLabelsLogosNamesAndStaff)
{
    // Category 7 has no nom, so its label falls back to the code itself, as it does for 6 when no
    // categories are given at all. Codes 3 and 2 get their label without being in this list, and 2
    // does so despite its spaces.
    const Json categories = Json::parse(R"([{"id":"6","nom":"Pressing"},{"id":7}])");
    EXPECT_EQ(ShopListRules::typeLabel(QString("3"), categories), "Salon");
    EXPECT_EQ(ShopListRules::typeLabel(QString(" 2 "), categories), "Quincaillerie");
    EXPECT_EQ(ShopListRules::typeLabel(QString("6"), categories), "Pressing");
    EXPECT_EQ(ShopListRules::typeLabel(QString("6"), Json()), "6");
    EXPECT_EQ(ShopListRules::typeLabel(QString("7"), categories), "7");
    EXPECT_EQ(ShopListRules::typeLabel(QString("Boutique"), categories), "Boutique");
    EXPECT_EQ(ShopListRules::typeLabel(std::nullopt, categories), "");

    using Kind = ShopListRules::Logo::Kind;
    // The 34 bytes encode to 48 base64 characters, well past the 20-character text below that
    // still counts as a file name.
    const QString picture = QString::fromLatin1(QByteArray("une image assez longue pour passer").toBase64());
    EXPECT_EQ(ShopListRules::listLogo(QString("default.png")).kind, Kind::Default);
    EXPECT_EQ(ShopListRules::listLogo(std::nullopt).kind, Kind::Default);
    EXPECT_EQ(ShopListRules::listLogo(QString("abcdefghijklmnopqrst")).kind, Kind::File) << "20 characters: a file name";
    EXPECT_EQ(ShopListRules::listLogo("data:image/png;base64," + picture).kind, Kind::Picture);
    EXPECT_EQ(ShopListRules::listLogo(QString("logo34.png")).reference, "logo34.png");
    // The seller's screen reads logos by a different rule from the list: it takes bare base64 and
    // gives nothing for a file name or for a data: prefix, which listLogo accepts.
    EXPECT_TRUE(ShopListRules::sellerLogo(QString("logo34.png")).isEmpty());
    EXPECT_TRUE(ShopListRules::sellerLogo("data:image/png;base64," + picture).isEmpty());
    EXPECT_FALSE(ShopListRules::sellerLogo(picture).isEmpty());

    // The third argument is placed before the first. The words "aucun" and "null" stored as text
    // count as no name, and the second argument serves when the others are absent.
    EXPECT_EQ(ShopListRules::displayName(QString("Diop"), std::nullopt, QString("Awa")), "Awa Diop");
    EXPECT_EQ(ShopListRules::displayName(QString("Diop"), std::nullopt, QString("aucun")), "Diop");
    EXPECT_EQ(ShopListRules::displayName(QString("null"), std::nullopt, QString("Awa")), "Awa");
    EXPECT_EQ(ShopListRules::displayName(std::nullopt, QString("Ndiaye"), std::nullopt), "Ndiaye");
    // The flag may be stored as text, even with spaces, or as an integer; both forms of 1 must be
    // recognised, and a missing value means no.
    EXPECT_TRUE(ShopListRules::isAgent(Preferences::Value(QString(" 1 "))));
    EXPECT_TRUE(ShopListRules::isAgent(Preferences::Value(qint64(1))));
    EXPECT_FALSE(ShopListRules::isAgent(Preferences::Value(QString("0"))));
    EXPECT_FALSE(ShopListRules::isAgent(std::nullopt));
}

class ShopList : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        online();
        prefs().setString("role", "4");
        ASSERT_TRUE(service->seed({{"shops", Json::parse(kBoutiqueShops)}}));
        // This one product is the witness for the local data: productCount() stays 1 when a switch
        // is refused and drops to 0 when the shop's data is cleared.
        addProduct("p1", "Riz", "10");
    }
    // Returns the concrete screen type so that callers keep its own methods. The wait is checked
    // with EXPECT because a gtest ASSERT cannot be used in a function that returns a value; a
    // screen that never reaches its list is therefore still returned.
    template <class Screen>
    Screen *open(Screen *screen, const QSize &size = QSize(1500, 900))
    {
        push(screen, size);
        EXPECT_TRUE(QTest::qWaitFor([screen] { return screen->view() == ShopListScreen::View::List; }, 5000));
        settle();
        return screen;
    }
    QWidget *cardNamed(const QString &name) const
    {
        // The current shop's card has an object name of its own, so both names are searched. The
        // result is null when no card bears the name.
        for (const QString &kind : {QStringLiteral("shopCard"), QStringLiteral("shopCardCurrent")})
            for (QWidget *card : findAll<QWidget>(kind))
                for (QLabel *l : card->findChildren<QLabel *>("shopCardName"))
                    if (l->text() == name)
                        return card;
        return nullptr;
    }
    QStringList statValues(const QString &shop) const
    {
        // A missing card gives an empty list and not a crash, so a WAIT_FOR on these values can
        // poll before the card is there.
        QStringList values;
        if (QWidget *card = cardNamed(shop))
            for (QLabel *l : card->findChildren<QLabel *>("shopStatValue"))
                values << l->text();
        return values;
    }
    static qsizetype productCount() { return Boxes::getProducts().value().length(); }
    // A switch that opens the resynchronisation may end on the home, which
    // replaces the screen: a screen gone has stopped loading too.
    void tap(ShopListScreen *screen, const QString &name)
    {
        QWidget *card = cardNamed(name);
        ASSERT_NE(card, nullptr);
        // The pointer clears itself if the screen is destroyed during the switch, which keeps the
        // waits below from touching a dead object.
        QPointer<ShopListScreen> shown(screen);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        // Waiting for loading to begin comes first: just after the click the screen is not loading
        // yet, and the second wait alone would pass before the switch had started.
        WAIT_FOR(!shown || shown->isLoading(), 3000);
        WAIT_FOR(!shown || !shown->isLoading(), 10000);
    }
};

TEST_F(ShopList, theListShowsOneCardPerShopTheCurrentOneFirstInThreeColumns)
{
    auto *screen = open(new Boutique);
    ASSERT_EQ(screen->cards().size(), 3);
    EXPECT_EQ(ShopListRules::text(screen->cards()[0], "shopid"), "12");
    // The default width of 1500 falls in the three-column range.
    EXPECT_EQ(screen->columnCount(), 3);
    ASSERT_NE(find<QLabel>("shopCardActive"), nullptr);
    EXPECT_TRUE(find<QPushButton>("shopListBack")->isVisible());
    // Another shop's figures are the service's.
    EXPECT_EQ(statValues("Quincaillerie du port"), QStringList({"4.000", "3.000", "21.000"}));
    EXPECT_FALSE(grabToPng(host.get(), "boutique_list").isEmpty());
}

// The shop open here counts the sales recorded on this device by the day
// bounds of the dashboard, whatever the service last said of it.
TEST_F(ShopList, theCurrentShopsCardCountsItsOwnSalesOfTodayYesterdayAndTheWeek)
{
    const QDateTime now(QDate(2026, 12, 17), QTime(18, 30)); // a Thursday
    Clock::stopAtForTesting(now);
    // The destructor gives the clock back on every way out of the test, including the early return
    // of a failed ASSERT, so that the stopped time does not leak into later tests.
    struct ClockBack {
        ~ClockBack() { Clock::setForTesting({}); }
    } clockBack;
    int n = 0;
    // Stores one sale with a fresh vid, so that no two share an identifier, and reports whether
    // the box took it. A sale is not cancelled unless the caller passes another annulation than
    // "0".
    const auto record = [&n](const char *date, const char *montant, const char *annulation = "0") {
        auto v = std::make_shared<AllVente>();
        v->vid = QStringLiteral("v%1").arg(++n);
        v->date = QString::fromLatin1(date);
        v->montant = QString::fromLatin1(montant);
        v->type = QStringLiteral("1");
        v->annulation = QString::fromLatin1(annulation);
        v->client = v->recu = v->auteur = v->mode = v->cpar = v->mtc = v->motif = QString();
        return Boxes::getVentes().value().add(v).ok();
    };
    ASSERT_TRUE(record("2026-12-17 09:05", "1500"));        // today
    ASSERT_TRUE(record("2026-12-17 17:59", "2500.0"));      // today, a real-number text
    ASSERT_TRUE(record("2026-12-17 12:00", "9000", "1"));   // today, cancelled
    ASSERT_TRUE(record("2026-12-16 23:59", "3000"));        // yesterday
    ASSERT_TRUE(record("2026-12-14 00:00", "700"));         // Monday: this week
    ASSERT_TRUE(record("2026-12-13 23:59", "50000"));       // the Sunday before: last week
    open(new Boutique);
    // Today is 1500 + 2500 = 4000, without the cancelled 9000. Yesterday is 3000. The week is 4000
    // + 3000 + 700 = 7700: it starts on Monday at 00:00, so the 50000 of Sunday 23:59 stays out.
    // The service's own figures for this shop, 15000 and 98000 among them, must not show.
    WAIT_FOR(statValues("Boutique Awa") == QStringList({"4.000", "3.000", "7.700"}), 5000);
    EXPECT_EQ(statValues("Boutique Awa"), QStringList({"4.000", "3.000", "7.700"}));

    // A sale made while the list is shown counts at once.
    ASSERT_TRUE(record("2026-12-17 18:20", "1000"));
    // The new 1000 goes into both today (4000 + 1000) and the week (7700 + 1000), with no reload
    // of the screen.
    WAIT_FOR(statValues("Boutique Awa") == QStringList({"5.000", "3.000", "8.700"}), 5000);
    EXPECT_EQ(statValues("Boutique Awa"), QStringList({"5.000", "3.000", "8.700"}));
    EXPECT_FALSE(grabToPng(host.get(), "boutique_current_shop_figures").isEmpty());
}

// A shop just made (or a list the service sent before it): the shop open
// here has its card all the same, first, with this device's figures.
TEST_F(ShopList, theCurrentShopHasItsCardEvenWhenTheServicesListDoesNotNameItYet)
{
    ASSERT_TRUE(service->seed(
        {{"shops",
          Json::parse(
              R"([{"shopid":"34","nom":"Salon Fatou","typebise":"3","role":"4","today":"0","yesterday":"0","week":"0"}])")}}));
    // The service's list holds only shop 34, so the name on the missing card can come only from
    // this device's preferences.
    prefs().setString("boutique", "Resto Awa");
    prefs().setString("typebise", "5");
    const QDateTime now(QDate(2026, 12, 17), QTime(18, 30));
    Clock::stopAtForTesting(now);
    struct ClockBack {
        ~ClockBack() { Clock::setForTesting({}); }
    } clockBack;
    auto v = std::make_shared<AllVente>();
    v->vid = QStringLiteral("r1");
    v->date = QStringLiteral("2026-12-17 12:00");
    v->montant = QStringLiteral("4000");
    v->type = QStringLiteral("1");
    // Unlike the sales of the test above, annulation is left unset here; the sale must still
    // count.
    v->client = v->recu = v->auteur = v->mode = v->cpar = v->mtc = v->motif = QString();
    ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
    auto *screen = open(new Boutique);
    ASSERT_EQ(screen->cards().size(), 2);
    EXPECT_EQ(ShopListRules::text(screen->cards()[0], "shopid"), "12");
    EXPECT_EQ(ShopListRules::text(screen->cards()[0], "nom"), "Resto Awa");
    ASSERT_NE(find<QLabel>("shopCardActive"), nullptr);
    // The single sale of 4000 is today's, so it shows under today and the week, and yesterday
    // stays at 0.
    WAIT_FOR(statValues("Resto Awa") == QStringList({"4.000", "0", "4.000"}), 5000);
    EXPECT_EQ(statValues("Salon Fatou"), QStringList({"0", "0", "0"}));
    EXPECT_FALSE(grabToPng(host.get(), "boutique_current_shop_not_listed_yet").isEmpty());
}

TEST_F(ShopList, theRoleShownIsNeverTakenFromWhoCreatedARecordNorWritten)
{
    prefs().setString("role", "3");
    auto created = std::make_shared<AllUser>();
    created->uid = QStringLiteral("client-1");
    for (std::optional<QString> *f : {&created->nom, &created->avatar, &created->telephone, &created->email, &created->actif})
        *f = QStringLiteral("x");
    // This record is linked to the signed-in token only as its author. Its role 4 must be ignored,
    // leaving the 3 of the preferences.
    created->auteur = QStringLiteral("tok-shop");
    created->role = QStringLiteral("4");
    ASSERT_TRUE(Boxes::getUsers().value().add(created).ok());
    auto *screen = open(new Boutique);
    EXPECT_EQ(screen->currentRole(), "3");
    EXPECT_FALSE(find<QPushButton>("shopListBack"));

    // A copy of the record and not a second pointer to it, so the changes below leave the first
    // user as it was in the box.
    auto own = std::make_shared<AllUser>(*created);
    own->uid = QStringLiteral("self");
    own->auteur = QStringLiteral("autre");
    // Here the record's own token is the signed-in one, and that is what makes its role count.
    own->token = QStringLiteral("tok-shop");
    own->role = QStringLiteral("4");
    ASSERT_TRUE(Boxes::getUsers().value().add(own).ok());
    auto *again = open(new Boutique);
    EXPECT_EQ(again->currentRole(), "4");
    // The screen shows 4 for this user while the stored role stays 3: the role is worked out for
    // display and not saved.
    EXPECT_EQ(prefs().getString("role"), "3");
}

TEST_F(ShopList, aRefusedSwitchLeavesTheDeviceOnItsShop)
{
    // A refusal comes in two shapes: an HTTP error, and an ordinary answer whose success is false.
    // Both must leave the device untouched.
    const Json refusals[] = {Json{{"status", 500}}, Json{{"body", {{"success", false}, {"message", "Accès refusé"}}}}};
    for (const Json &refusal : refusals) {
        SCOPED_TRACE(refusal.dump());
        // Resetting the service empties its record of requests, so the count of one switcher
        // request below holds for each round by itself.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"shops", Json::parse(kBoutiqueShops)}, {"switcher", refusal}}));
        auto *screen = open(new Boutique);
        tap(screen, "Salon Fatou");
        EXPECT_EQ(snack(), "Le changement de boutique a échoué. Vous restez sur la boutique actuelle.");
        EXPECT_EQ(prefs().getString("shopid"), "12");
        EXPECT_EQ(prefs().getString("role"), "4");
        // The product is still there: local data may be cleared only after the service has agreed
        // to the switch.
        EXPECT_EQ(productCount(), 1);
        EXPECT_EQ(requestsFor("switcher").size(), 1u);
        host.reset();
    }
}

TEST_F(ShopList, unsentChangesStopTheSwitchUntilTheUserSetsThemAside)
{
    RecordChange change;
    change.upid = QStringLiteral("u-1");
    change.table = QStringLiteral("shop");
    change.action = QStringLiteral("update");
    change.keyp = QStringLiteral("12");
    change.data = Json::array({Json{{"boutique", "Boutique Awa"}}});
    ASSERT_TRUE(OfflineWrite::queue(change));
    // The same change is pending in two places, as a queued record and as an upload with its file.
    // Setting it aside has to deal with both.
    ASSERT_TRUE(QueuedUploads::keep(change,
                                    ApiRequest::multipart("updateShop")
                                        .field("token", "tok-shop")
                                        .file("logo", "logo_1.png", QByteArray("image du logo"), "image/png"),
                                    QueuedUploads::Test::Default));
    // The service keeps refusing the queue.
    ASSERT_TRUE(service->seed({{"updates", {{"status", 500}}}, {"updateShop", {{"status", 500}}}}));
    auto *screen = open(new Boutique);
    tap(screen, "Salon Fatou");
    WAIT_FOR(find<QPushButton>("unsentSwitchConfirm") != nullptr, 3000);
    EXPECT_TRUE(find<QLabel>("dialogMessage")->text().startsWith("Des modifications de cette boutique n'ont pas encore été envoyées."));
    // The question is asked before the service hears of the switch, so refusing it needs nothing
    // undone.
    EXPECT_TRUE(requestsFor("switcher").empty());
    EXPECT_EQ(prefs().getString("shopid"), "12");
    EXPECT_EQ(productCount(), 1);
    EXPECT_EQ(updates().size(), 1);
    grabToPng(host.get(), "boutique_unsent_dialog");

    // Cancelling changes nothing; agreeing sets the changes aside and switches.
    click(find<QPushButton>("unsentSwitchCancel"));
    // Watching for a while, and not just once, catches a switch that would start late after the
    // cancel.
    EXPECT_STAYS(prefs().getString("shopid") == "12" && updates().size() == 1, 300);
    tap(screen, "Salon Fatou");
    WAIT_FOR(find<QPushButton>("unsentSwitchConfirm") != nullptr, 3000);
    QPointer<Boutique> shown(screen);
    click(find<QPushButton>("unsentSwitchConfirm"));
    WAIT_FOR(prefs().getString("shopid") == QStringLiteral("34"), 10000);
    WAIT_FOR(!shown || !shown->isLoading(), 10000);
    // One request in all: the first, cancelled attempt sent none.
    EXPECT_EQ(requestsFor("switcher").size(), 1u);
    // The new shop may queue its own writes (its default location) as soon as it is active.
    EXPECT_TRUE(updates(QStringLiteral("shop")).isEmpty());
    EXPECT_EQ(QueuedUploads::count(), 0);
    const QDir aside(ShopChangeCleanup::setAsideDir());
    // The file is named after the shop being left, 12, not after the one opened.
    const QStringList files = aside.entryList({QStringLiteral("boutique_12_*.json")});
    ASSERT_EQ(files.size(), 1);
    QFile file(aside.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<Json> rows = JsonText::parse(file.readAll());
    ASSERT_TRUE(rows && rows->is_array() && rows->size() == 1u);
    EXPECT_EQ((*rows)[0]["upid"], "u-1");
    // The logo the change was to send is kept beside it, the token is not.
    const Json request = (*rows)[0]["envoi"];
    EXPECT_EQ(request["endpoint"], "updateShop");
    EXPECT_FALSE(request["fields"].contains("token"));
    ASSERT_EQ(request["files"].size(), 1u);
    QFile logo(aside.filePath(QString::fromStdString(request["files"][0]["fichier"])));
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    EXPECT_EQ(logo.readAll(), QByteArray("image du logo"));
}

// A tap goes to the connection check and the switch at once: no pause holds
// the user on the card.
TEST_F(ShopList, aTapStartsTheSwitchWithoutAPause)
{
    auto *screen = open(new Boutique);
    QWidget *card = cardNamed("Salon Fatou");
    ASSERT_NE(card, nullptr);
    // A fast switch can start and end before the check below looks at the screen. The flag
    // remembers that it ended, so either state counts as started.
    bool finished = false;
    QObject::connect(screen, &ShopListScreen::switchFinished, screen, [&finished] { finished = true; });
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    // The switch starts once the connection is known. Two checks of the same
    // connection, made one after the other after the tap, have answered by
    // then, however slow the machine: a fixed pause before the screen's own
    // check would still be running.
    QObject context;
    // The second check is launched from the first one's answer, so they run one after the other.
    // The lambda captures itself by reference and must stay in scope until both answers are in,
    // which the wait below sees to.
    int answered = 0;
    std::function<void()> check = [&] {
        InternetHelper::instance().hasConnection(&context, [&](bool) {
            if (++answered < 2)
                check();
        });
    };
    check();
    WAIT_FOR(answered == 2, 10000);
    EXPECT_TRUE(screen->isLoading() || finished);
    WAIT_FOR(!screen->isLoading(), 10000);
}

TEST_F(ShopList, aConfirmedSwitchWithAnEmptyAnswerClearsThenCreatesTheDefaultLocation)
{
    ASSERT_TRUE(service->seed({{"switcher", {{"raw", ""}}}}));
    auto *screen = open(new Boutique);
    tap(screen, "Quincaillerie du port");
    // The shop's identity is copied from the tapped card: nom becomes boutique, and typebise is
    // stored as it came, spaces included, so its readers have to trim it.
    EXPECT_EQ(prefs().getString("shopid"), "56");
    EXPECT_EQ(prefs().getString("boutique"), "Quincaillerie du port");
    EXPECT_EQ(prefs().getString("typebise"), " 2 ");
    // The old shop's product is gone, while one location remains: it has to be created after the
    // clearing, or it would be wiped with the rest.
    EXPECT_EQ(productCount(), 0);
    EXPECT_EQ(Boxes::getLocations().value().length(), 1);
    // This switch stays on the same screen, which puts the new shop's card first without being
    // opened again.
    EXPECT_EQ(navigator->currentPage(), screen);
    EXPECT_EQ(ShopListRules::text(screen->cards()[0], "shopid"), "56");
    const Json sent = requestsFor("switcher");
    ASSERT_EQ(sent.size(), 1u);
    // The comparison is on the whole object, so any further field sent with the switch would fail
    // it.
    EXPECT_EQ(sent[0]["fields"], Json({{"token", "tok-shop"}, {"shopid", "56"}}));
}

TEST_F(ShopList, theSellersScreenWritesTheCashRegisterSwitchAndOpensTheResynchronisation)
{
    prefs().setString("prenom", "Awa");
    prefs().setString("nom", "Diop");
    prefs().setString("agent", " 1 ");
    auto *screen = open(new BoutiqueRole3);
    EXPECT_EQ(find<QLabel>("shopListTitle")->text(), "Awa Diop");
    EXPECT_NE(find<QPushButton>("shopListSuperAdmin"), nullptr);
    EXPECT_FALSE(find<QPushButton>("shopListBack"));
    EXPECT_FALSE(grabToPng(host.get(), "boutique_role3").isEmpty());
    tap(screen, "Salon Fatou");
    // The key ends in the shop's own identifier, 34, and the text "1" of the caisse field has
    // become a boolean.
    EXPECT_EQ(prefs().getBool("caisse_enabled_34"), true);
    EXPECT_EQ(prefs().getString("role"), "3");
    EXPECT_EQ(productCount(), 0);
    // The resynchronisation opened: its pull goes out (it may be done and on the home already).
    WAIT_FOR(!requestsFor("indates").empty(), 5000);
}

} // namespace

namespace {

// The first run's demo service, signed in with its one account.
class ShopListAfterSignIn : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that method; without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        online();
        QFile demo(TestEnv::sourceDir() + QStringLiteral("/tests/service/demo-shop.json"));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        Json state = Json::parse(demo.readAll().toStdString());
        // The demo data is given a known token for its account, the same one the test signs in
        // with.
        state["tokens"] = {{"tok-demo", "771234567"}};
        ASSERT_TRUE(service->seed(state));
    }
};

TEST_F(ShopListAfterSignIn, theShopSignedInToIsListedAndMarkedActive)
{
    // Stays empty until the callback runs, so the wait can tell "no answer yet" from any outcome.
    std::optional<AuthService::Outcome> outcome;
    AuthService::instance().processLoginAfterAuth(QStringLiteral("tok-demo"), nullptr,
                                                  [&](AuthService::Outcome o) { outcome = o; });
    WAIT_FOR(outcome.has_value(), 10000);
    ASSERT_EQ(*outcome, AuthService::Outcome::ShopFound);
    EXPECT_EQ(prefs().getString("shopid"), QStringLiteral("1"));

    auto *screen = push(new Boutique, QSize(1200, 800));
    // Waits for loading to end and not for the list itself, so that a wrong view is still pictured
    // before the assertion on it stops the test.
    WAIT_FOR(screen->view() != ShopListScreen::View::Loading, 8000);
    settle();
    grabToPng(host.get(), "boutique_after_sign_in");
    ASSERT_EQ(screen->view(), ShopListScreen::View::List);
    ASSERT_EQ(screen->cards().size(), 1);
    EXPECT_EQ(ShopListRules::text(screen->cards()[0], "shopid"), "1");
    EXPECT_EQ(ShopListRules::text(screen->cards()[0], "nom"), "Boutique Démo");
    EXPECT_NE(find<QLabel>("shopCardActive"), nullptr);
}

TEST_F(ShopList, everyScreenReadsInBothModes)
{
    prefs().setString("prenom", "Awa");
    prefs().setString("nom", "Diop");
    // Drops the previous mode's window, and with it the navigator it held, so the pointer is
    // cleared and the next push starts from nothing.
    auto fresh = [this] {
        host.reset();
        navigator = nullptr;
    };
    expectReadableInBothModes(QStringLiteral("boutique_list"), [&](ThemeMode) -> QWidget * {
        fresh();
        open(new Boutique);
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("boutique_role3"), [&](ThemeMode) -> QWidget * {
        fresh();
        open(new BoutiqueRole3, QSize(600, 900));
        return host.get();
    });
    // Offline: the shops kept from the last load, the banner, then the
    // dialog a tap on a card opens.
    expectReadableInBothModes(QStringLiteral("boutique_offline"), [&](ThemeMode) -> QWidget * {
        fresh();
        offline();
        auto *screen = push(new Boutique, QSize(1500, 900));
        // Returning null tells the caller that the awaited widget did not appear, so no picture of
        // the wrong state is taken for the right one.
        if (!QTest::qWaitFor([this] { return find(QStringLiteral("shopListOffline")) != nullptr; }, 5000))
            return nullptr;
        (void)screen;
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("boutique_offline_dialog"), [&](ThemeMode) -> QWidget * {
        fresh();
        offline();
        auto *screen = push(new Boutique, QSize(1500, 900));
        // The dialog is reached here through addShop(), with no card tapped.
        screen->addShop();
        if (!QTest::qWaitFor([this] { return find<QPushButton>(QStringLiteral("shopListOfflineClose")) != nullptr; }, 5000))
            return nullptr;
        return host.get();
    });
    // The last two cases left the device offline.
    online();
}

} // namespace
