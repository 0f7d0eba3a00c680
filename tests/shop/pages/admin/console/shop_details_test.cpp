/*
 * Drives the shop details page through its widgets and checks what it shows, sends and opens.
 * Around each screen test two static hooks are swapped: the position source for a fake whose
 * answers the test sets, and the URL opener for a recorder. A click on the GPS button thus runs
 * from the fake's permission answers through its delayed position to an "addlocation" request,
 * which the tests read back from the fixture. The static text rules are tested without a screen.
 */
#include "shop/shop_fixture.h"
#include "console_look_fixture.h"

#include "platform/geolocation/geolocation.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "shop/pages/admin/console/shop_crm_page.h"
#include "shop/pages/admin/console/shop_details_page.h"
#include "support/grab.h"
#include "support/local_zone.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

// A position source that answers what the test says.
class DetailsFakeGeolocation : public Geolocation
{
public:
    // The defaults describe the path that succeeds: service on, permission already granted, a
    // position without failure. A test changes just the fields its case needs.
    bool enabled = true;
    // `first` answers the check and `requested` answers the prompt. Keeping them apart lets a case
    // show whether the page prompted at all.
    Permission first = Permission::Granted;
    Permission requested = Permission::Granted;
    Result answer{Position{14.7, -17.45}, Failure::None, {}};
    int reads = 0;
    int requests = 0;

    bool isLocationServiceEnabled() override { return enabled; }
    Permission checkPermission() override { return first; }
    Permission requestPermission() override
    {
        ++requests;
        return requested;
    }
    void currentPosition(QObject *context, Done done) override
    {
        ++reads;
        // The answer arrives from the event loop, after currentPosition() has returned. Qt drops
        // the call if `context` is destroyed first. The lambda captures `this`, so `answer` is
        // read when the timer fires, not when the position is asked for.
        QTimer::singleShot(0, context, [this, done] { done(answer); });
    }
};

// The "users" entries differ on purpose: one has an "id" and a full name, one has a "uid" and no
// name, and the last is a bare number instead of an object.
Json detailsShop()
{
    return Json{{"id", "S1"},
                {"nom", "Chez Awa"},
                {"telephone", "+221 77 123 45 67"},
                {"typebise", "4"},
                {"creation", "2024-03-05T10:00:00"},
                {"users", Json::array({Json{{"id", "U1"}, {"prenom", "Awa"}, {"nom", "Diop"}, {"role", "4"}},
                                       Json{{"uid", "U2"}, {"role", "3.1"}, {"telephone", "770000000"}}, 5})}};
}

} // namespace

class ShopDetailsScreen : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        online();
        Geolocation::setInstance(&geo);
        // Records the link and reports success, so a click on the phone number starts no dialler.
        FileOpener::setUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        // Both hooks refer to members of this object, which GoogleTest deletes after the test.
        // They are cleared before that, and the base is torn down last, the reverse of SetUp().
        Geolocation::setInstance(nullptr);
        FileOpener::setUrlOpener({});
        ShopFixture::TearDown();
    }
    // A missing label gives a null string, which compares equal to an empty one. Compare with
    // non-empty texts, or an absent label would pass.
    QString text(const QString &name) const
    {
        QLabel *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    DetailsFakeGeolocation geo;
    QList<QUrl> opened;
};

TEST(ShopDetailsRules, TextsOfTheDetailRows)
{
    // A known code becomes its name, an unknown one is shown as it is, and an empty one becomes
    // "N/A".
    EXPECT_EQ(ShopDetailsPage::typeLabel("4"), QStringLiteral("Pharmacie"));
    EXPECT_EQ(ShopDetailsPage::typeLabel("7"), QStringLiteral("7"));
    EXPECT_EQ(ShopDetailsPage::typeLabel(""), QStringLiteral("N/A"));
    // The day has no leading zero but the month keeps its own. A time without a zone keeps its
    // written day.
    EXPECT_EQ(ShopDetailsPage::formatCreation("2024-03-05T10:00:00"), QStringLiteral("5/03/2024"));
    {
        // The day of a zoned time is this device's day.
        LocalZone zone("Europe/Paris");
        // 23:30 UTC is 00:30 on the next day in Paris, which is one hour ahead in early March, so
        // the 5th becomes the 6th.
        EXPECT_EQ(ShopDetailsPage::formatCreation("2024-03-05T23:30:00Z"), QStringLiteral("6/03/2024"));
    }
    // Text that is not a date comes back unchanged.
    EXPECT_EQ(ShopDetailsPage::formatCreation("mars 2024"), QStringLiteral("mars 2024"));
    // Only digits and "+" reach the dialler.
    EXPECT_EQ(ShopDetailsPage::telUrl("+221 77-123 ; rm").toString(), QStringLiteral("tel:+22177123"));
    // With no digit or "+" left, only the scheme remains.
    EXPECT_EQ(ShopDetailsPage::telUrl("N/A").toString(), QStringLiteral("tel:"));
}

TEST_F(ShopDetailsScreen, AShopThatIsNotAMapShowsOnlyItsMessage)
{
    // An array has no fields to read, so the title falls back to its general text and the GPS
    // button is not built.
    push(new ShopDetailsPage(Json::array({1}), {}));
    EXPECT_EQ(text("detailsTitle"), QStringLiteral("Détails de la boutique"));
    EXPECT_EQ(text("invalidShop"), QStringLiteral("Données de la boutique invalides"));
    EXPECT_FALSE(find<QWidget>("gpsButton"));
}

TEST_F(ShopDetailsScreen, MembersAreEditableOnlyWhenTheyBelongToThisDevicesTeam)
{
    // U1 alone is put in this device's team. U2 exists only in the shop's JSON, so it gets a row
    // but no edit button.
    auto local = std::make_shared<AllUser>();
    local->uid = QStringLiteral("U1");
    local->nom = QStringLiteral("Awa Diop");
    local->avatar = QStringLiteral("default.png");
    local->telephone = QStringLiteral("770000001");
    local->email = QString();
    local->role = QStringLiteral("4");
    local->auteur = QStringLiteral("A1");
    local->actif = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getUsers().value().add(local).ok());
    // Counted after the add, so the comparison further down catches any record the page itself
    // would create.
    const int before = int(Boxes::getUsers().value().values().size());
    int reloads = 0;
    auto *page = push(new ShopDetailsPage(detailsShop(), [&reloads] { ++reloads; }));
    EXPECT_EQ(text("detailsTitle"), QStringLiteral("⌂ Chez Awa"));
    EXPECT_EQ(text("typeRowValue"), QStringLiteral("Pharmacie"));
    EXPECT_EQ(text("creationRowValue"), QStringLiteral("5/03/2024"));
    EXPECT_EQ(text("addressRowValue"), QStringLiteral("Adresse non renseignée"));
    // The count covers all three entries of the list, while only the two objects get a row.
    EXPECT_EQ(text("usersCount"), QStringLiteral("3"));
    QStringList names, roles;
    for (QLabel *l : findAll<QLabel>("memberName"))
        names << l->text();
    for (QLabel *l : findAll<QLabel>("memberRole"))
        roles << l->text();
    // Without a name, the second member is shown as "Utilisateur" and its uid.
    EXPECT_EQ(names, QStringList({"Awa Diop", "Utilisateur U2"}));
    EXPECT_EQ(roles, QStringList({"★ Gérant", "☺ Agent"}));
    const QList<QToolButton *> edits = findAll<QToolButton>("editMember");
    ASSERT_EQ(edits.size(), 1);
    // The member's id is a property of the row, read here through the button's parent. The button
    // must stay a direct child of that row.
    EXPECT_EQ(edits[0]->parentWidget()->property("memberId").toString(), QStringLiteral("U1"));
    grabToPng(page, QStringLiteral("shop_details"));

    click(edits[0]);
    settle();
    navigator->pop();
    // Nothing was edited before the pop: coming back from the edit page is enough to run the
    // reload callback.
    WAIT_FOR(reloads == 1, 3000);
    // Nobody of the other shop was added to this device's team.
    EXPECT_EQ(int(Boxes::getUsers().value().values().size()), before);

    click(find<QWidget>("shopPhone"));
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.last().toString(), QStringLiteral("tel:+221771234567"));
}

TEST_F(ShopDetailsScreen, CapturedPositionIsShownAndRecorded)
{
    auto *page = push(new ShopDetailsPage(detailsShop(), {}));
    EXPECT_EQ(text("positionRowValue"), QStringLiteral("Aucune position enregistrée"));
    click(find<QWidget>("gpsButton"));
    WAIT_FOR(snack().startsWith(QStringLiteral("Position récupérée et enregistrée: ")), 5000);
    // The screen shows six decimals, while the request below carries the short form as text:
    // 14.700000 is sent as "14.7".
    EXPECT_EQ(snack(), QStringLiteral("Position récupérée et enregistrée: 14.700000, -17.450000"));
    EXPECT_EQ(text("positionRowValue"), QStringLiteral("14.700000, -17.450000"));
    const Json sent = requestsFor("addlocation");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["fields"]["latitude"], "14.7");
    EXPECT_EQ(sent[0]["fields"]["longitude"], "-17.45");
    EXPECT_EQ(sent[0]["fields"]["origin"], "admin");
    EXPECT_EQ(sent[0]["fields"]["shopid"], "S1");
    EXPECT_FALSE(logged(QStringLiteral("tok-shop")));
    // No map service configured: no picture is asked for.
    EXPECT_EQ(text("mapImage"), QStringLiteral("▧\nCarte non disponible"));
    grabToPng(page, QStringLiteral("shop_details_position"));

    // Refused by the service, by its status or by what a 200 says: the
    // position stays shown, the message says so.
    const Json refusals[] = {Json{{"status", 500}, {"body", Json{{"success", false}}}},
                             Json{{"body", Json{{"success", false}, {"message", "Boutique inconnue"}}}}};
    // The successful capture above already sent one request, so the two refusals must bring the
    // count to 2 and then 3.
    std::size_t asked = 1;
    for (const Json &refusal : refusals) {
        SCOPED_TRACE(refusal.dump());
        ASSERT_TRUE(service->seed(Json{{"addlocation", refusal}}));
        // Both refusals give the same message. Without this, the second wait could end on the
        // first round's bar before the new request is made.
        if (SnackBar *bar = SnackBar::current(page))
            bar->dismiss();
        click(find<QWidget>("gpsButton"));
        WAIT_FOR(snack() == QStringLiteral("Position récupérée mais non enregistrée"), 5000);
        EXPECT_EQ(requestsFor("addlocation").size(), ++asked);
    }
}

TEST_F(ShopDetailsScreen, PositionFailuresSayWhatWentWrong)
{
    push(new ShopDetailsPage(detailsShop(), {}));
    // `requests` is how often the page may prompt: once after Denied, never after DeniedForever.
    // That case sets `requested` to Granted, so a page that prompted anyway would go on and miss
    // the expected message.
    struct Case {
        bool enabled;
        Geolocation::Permission first, requested;
        Geolocation::Failure failure;
        QString message;
        int requests;
    } cases[] = {
        {false, Geolocation::Permission::Granted, Geolocation::Permission::Granted, Geolocation::Failure::None,
         "Les services de localisation sont désactivés", 0},
        {true, Geolocation::Permission::Denied, Geolocation::Permission::Denied, Geolocation::Failure::None,
         "Permission de localisation refusée", 1},
        {true, Geolocation::Permission::DeniedForever, Geolocation::Permission::Granted, Geolocation::Failure::None,
         "Permission de localisation définitivement refusée", 0},
        {true, Geolocation::Permission::Granted, Geolocation::Permission::Granted, Geolocation::Failure::NoSource,
         "Le plugin de géolocalisation n'est pas initialisé. Veuillez redémarrer complètement l'application (Stop "
         "puis Run, pas juste Hot Reload).",
         0},
        {true, Geolocation::Permission::Granted, Geolocation::Permission::Granted,
         Geolocation::Failure::PermissionDenied,
         "Permission de localisation refusée. Veuillez l'activer dans les paramètres de l'appareil.", 0},
        {true, Geolocation::Permission::Granted, Geolocation::Permission::Granted,
         Geolocation::Failure::ServiceDisabled,
         "Les services de localisation sont désactivés. Veuillez les activer dans les paramètres.", 0},
    };
    for (const Case &c : cases) {
        geo.enabled = c.enabled;
        geo.first = c.first;
        geo.requested = c.requested;
        // The same fake serves every case, so its counter starts again each time.
        geo.requests = 0;
        // The cases without a failure must stop before the position is used. Should the page go
        // on, position 1, 2 would be sent and break the check after the loop.
        geo.answer = c.failure == Geolocation::Failure::None
                         ? Geolocation::Result{Geolocation::Position{1, 2}, c.failure, {}}
                         : Geolocation::Result{std::nullopt, c.failure, QStringLiteral("échec")};
        click(find<QWidget>("gpsButton"));
        // Each message differs from the one before, so a bar left from the last case cannot end
        // this wait.
        WAIT_FOR(snack() == c.message, 3000);
        EXPECT_EQ(geo.requests, c.requests) << c.message.toStdString();
    }
    EXPECT_EQ(requestsFor("addlocation").size(), 0u);
    EXPECT_EQ(text("positionRowValue"), QStringLiteral("Aucune position enregistrée"));
}

// The details with their members and a captured position, then a shop
// that is no map, in the light and the dark look.
TEST_F(ShopDetailsScreen, ReadsInBothModes)
{
    push(new ShopDetailsPage(detailsShop(), {}));
    click(find<QWidget>("gpsButton"));
    WAIT_FOR(snack().startsWith(QStringLiteral("Position récupérée et enregistrée: ")), 5000);
    // The bar is taken away so that the look is judged on the page alone.
    if (SnackBar *bar = SnackBar::current(host.get()))
        bar->dismiss();
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("shop_details_look"), [&] { settle(); });
    navigator->pop();
    settle();
    push(new ShopDetailsPage(Json::array({1}), {}));
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("shop_details_invalid"), [&] { settle(); });
}

TEST_F(ShopDetailsScreen, ActionsCrmOpensTheFollowUpPageOfTheShop)
{
    push(new ShopDetailsPage(detailsShop(), {}));
    click(find<QWidget>("crmButton"));
    settle();
    // The cast gives null when another kind of page is on top, and the assertion stops the test
    // before the pointer is used.
    auto *crm = qobject_cast<ShopCrmPage *>(navigator->currentPage());
    ASSERT_TRUE(crm);
    EXPECT_EQ(crm->shopId(), QStringLiteral("S1"));
}
