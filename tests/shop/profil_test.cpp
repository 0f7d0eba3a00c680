/*
 * Checks the Profil page against seeded preferences and record boxes: what it shows, what it
 * writes back, and how signing out runs from dialog to wipe. The page reads its data while it is
 * built, so each test seeds preferences and records before constructing or pushing it. Signing out
 * passes through the open-register check, a confirmation, the sending of queued changes, a second
 * question if some stay unsent, the clearing of preferences and boxes, and finally the Begin page.
 * Its outcome arrives through logoutFinished, so a spy has to be attached before the confirmation
 * is clicked.
 */
#include "caisse_session_fixture.h"

#include "home.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/share/file_opener.h"
#include "registration/begin.h"
#include "registration/profile.h"
#include "services/offline_write.h"
#include "services/queued_uploads.h"
#include "services/updates_sync_service.h"
#include "shop/pages/admin/profil.h"
#include "shop/pages/admin/profil_sign_out.h"
#include "support/grab.h"
#include "support/test_store.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>

namespace {

// Adds to the session fixture a recorder for opened URLs, helpers that seed records, and the
// cleanup for the one test that breaks the preferences file.
class ProfilTest : public CaisseSessionFixture
{
protected:
    void SetUp() override
    {
        CaisseSessionFixture::SetUp();
        // Links are recorded instead of being handed to the system, and returning true tells the
        // page that the opening succeeded. The function captures this fixture, so it must not
        // outlive the test.
        FileOpener::setUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        // Drops the function that captured this fixture before the fixture is destroyed.
        FileOpener::setUrlOpener({});
        // A test may have left a directory where the preferences file belongs. It is removed
        // before the base teardown and before a later test needs that path for a file.
        if (!blockedPrefs.isEmpty()) {
            QDir(blockedPrefs).removeRecursively();
            blockedPrefs.clear();
        }
        CaisseSessionFixture::TearDown();
    }

    // A failed ASSERT in this helper leaves the helper but not the calling test, which then goes
    // on without the record.
    static void addPerson(const QString &uid, const QString &nom, const QString &auteur, const QString &telephone,
                          const QString &email, const QString &avatar = QStringLiteral("default.png"))
    {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->avatar = avatar;
        u->telephone = telephone;
        u->email = email;
        u->role = QStringLiteral("3");
        u->auteur = auteur;
        u->actif = QStringLiteral("1");
        ASSERT_TRUE(Boxes::getUsers().value().add(u).ok());
    }

    // The record id is derived from the uid, so "u-7" is stored under "c-u-7" and two calls need
    // different uids to give distinct ids.
    static void addConfig(const QString &uid, const QString &nom, const QString &telephone, const QString &avatar)
    {
        auto c = std::make_shared<AllConfig>();
        c->cid = QStringLiteral("c-") + uid;
        c->uid = uid;
        c->role = QStringLiteral("4");
        c->pass = QString();
        c->telephone = telephone;
        c->nom = nom;
        c->avatar = avatar;
        ASSERT_TRUE(Boxes::getConfigs().value().add(c).ok());
    }

    // The given id serves both as the id of the change and as the pid inside its data, so distinct
    // ids give distinct queue entries about distinct products.
    static void queueChange(const QString &upid)
    {
        auto change = std::make_shared<AllUpdate>();
        change->upid = upid;
        change->table = QStringLiteral("produit");
        change->keyp = QStringLiteral("pid");
        change->setDataJson(Json::array({Json{{"pid", JsonText::toStd(upid)}}}));
        change->auteur = QStringLiteral("tok-shop");
        change->action = QStringLiteral("create");
        ASSERT_TRUE(Boxes::getUpdates().value().add(change).ok());
    }

    // Removes the keys that describe the user but leaves "token" in place, because the match of a
    // record by token still depends on it.
    static void clearIdentity()
    {
        for (const char *key : {"name", "prenom", "nom", "avatar", "role", "telephone", "adresse", "email", "boutique", "uid",
                                "user_id"})
            prefs().remove(QString::fromLatin1(key));
    }

    // A missing label gives a null string, so a comparison with the expected text fails cleanly
    // instead of dereferencing a null pointer.
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    // Every record box of the device that is open, with its count.
    static QStringList nonEmptyBoxes()
    {
        QStringList out;
        for (const auto &info : RecordTypes::all()) {
            auto box = RecordStore::instance().openBoxNamed(info.boxName);
            // A box that fails to open is passed over, so an empty result means that no box which
            // could be opened still has records.
            if (box.ok() && box.value()->length() > 0)
                out << info.boxName;
        }
        return out;
    }

    // Starts signing out from the page's own button and returns right after the confirming click.
    // The work goes on in the event loop, so callers wait for logoutFinished or for the next
    // dialog.
    void confirmPlainSignOut()
    {
        click(find<QPushButton>("profilSignOut"));
        ASSERT_TRUE(waitFor([&] { return find<QWidget>("logoutDialog") != nullptr; }));
        click(find<QPushButton>("logoutConfirm"));
    }

    // Keeps the event loop running until the condition holds or the time is up, and returns
    // whether it held. Sign-outs pass 8000 ms because they may first try to send the queue.
    static bool waitFor(const std::function<bool()> &condition, int ms = 3000) { return QTest::qWaitFor(condition, ms); }

    // URLs the page asked to open, in order. The list grows through a test, so a later check for
    // an unchanged size proves that no new link was opened.
    QList<QUrl> opened;
    // Path of the directory put in place of the preferences file, or empty when no test did so.
    // TearDown relies on it to clean up.
    QString blockedPrefs;
};

} // namespace

// Initials come from the first and last words, so "Awa Diop Ndiaye" gives "AN", while a single
// word gives one letter. A name made of blanks counts as missing, and the separate name parts are
// used instead.
TEST_F(ProfilTest, NameSplitDisplayNameAndInitials)
{
    struct Case {
        const char *name;
        // An absent value leaves the preference unset, whereas an empty string stores it as empty.
        // The rows use both, since the page has to treat them alike.
        std::optional<QString> full, prenom, nom;
        QString display, initials;
    };
    const Case cases[] = {
        {"three words, no parts", QStringLiteral("Awa Diop Ndiaye"), {}, {}, QStringLiteral("Awa Diop Ndiaye"), QStringLiteral("AN")},
        {"nothing anywhere", {}, {}, {}, QStringLiteral("Utilisateur"), QStringLiteral("U")},
        {"parts only, padded", QString(), QStringLiteral(" moussa "), QStringLiteral("Fall"), QStringLiteral("moussa Fall"),
         QStringLiteral("MF")},
        {"one padded word", QStringLiteral("  aminata  "), {}, {}, QStringLiteral("aminata"), QStringLiteral("A")},
        {"blank name, last name only", QStringLiteral("   "), {}, QStringLiteral("Sow"), QStringLiteral("Sow"), QStringLiteral("S")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearIdentity();
        if (c.full)
            prefs().setString("name", *c.full);
        if (c.prenom)
            prefs().setString("prenom", *c.prenom);
        if (c.nom)
            prefs().setString("nom", *c.nom);
        Profil page;
        // No event loop has run since construction, so this shows that loading finishes inside the
        // constructor.
        EXPECT_FALSE(page.isLoading());
        EXPECT_EQ(page.displayName(), c.display);
        EXPECT_EQ(page.initials(), c.initials);
        // The split stays in the page: nothing written.
        EXPECT_EQ(prefs().getString("prenom"), c.prenom);
        // Both sides are optional, so a part that was absent must still be absent and not merely
        // empty.
        EXPECT_EQ(prefs().getString("nom"), c.nom);
    }
}

// Building the page fills missing preferences from the user record whose uid equals the "uid"
// preference or the token. Having been created by the user, which is what auteur tells, is not
// enough for a match.
TEST_F(ProfilTest, CompletesOnlyFromTheUsersOwnRecord)
{
    // A team member this user created: its auteur is the user's token.
    addPerson("u-staff", "Ibou Sarr", "tok-shop", "770000001", "ibou@tevo.sn", "ibou.png");
    clearIdentity();
    prefs().setString("avatar", "default.png");
    {
        Profil page;
        // The staff record shares the token only through its auteur, so the page falls back to the
        // default name and takes no contact details from it.
        EXPECT_EQ(page.displayName(), QStringLiteral("Utilisateur"));
        EXPECT_FALSE(prefs().contains("telephone"));
        EXPECT_FALSE(prefs().contains("email"));
        EXPECT_EQ(prefs().getString("avatar"), QStringLiteral("default.png"));
    }

    struct Case {
        const char *name;
        // In the second row no record has the uid "u-7" held in the preference, so the match has
        // to come from the token "tok-shop".
        QString ownUid;      // uid of the user's own record
        QString ownPhone;    // its telephone
        bool config;         // a configuration record as well
        QString phone, display;
    };
    const Case cases[] = {
        {"matched by the uid preference", "u-7", "+221 77 123 45 67", false, "+221 77 123 45 67", "Awa Diop Ndiaye"},
        {"matched by the token", "tok-shop", "+221 77 123 45 67", false, "+221 77 123 45 67", "Awa Diop Ndiaye"},
        {"telephone from the configurations", "u-7", "", true, "781112233", "Awa Diop Ndiaye"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share the same store. Without this the "u-7" record of the first row would
        // still match in the second and hide the match by token.
        ASSERT_TRUE(Boxes::getUsers().value().clear().ok());
        ASSERT_TRUE(Boxes::getConfigs().value().clear().ok());
        addPerson("u-staff", "Ibou Sarr", "tok-shop", "770000001", "ibou@tevo.sn", "ibou.png");
        addPerson(c.ownUid, "Awa Diop Ndiaye", "tok-admin", c.ownPhone, "awa@tevo.sn", "awa.png");
        // The name and picture differ from those of the user record, so a value taken from the
        // wrong source would show. With the user's own telephone empty, 781112233 is the one value
        // expected from here.
        if (c.config)
            addConfig("u-7", "Autre Nom", "781112233", "autre.png");
        clearIdentity();
        prefs().setString("uid", "u-7");
        prefs().setString("avatar", "default.png");
        Profil page;
        EXPECT_EQ(page.displayName(), c.display);
        EXPECT_EQ(prefs().getString("name"), c.display);
        // The first word becomes prenom and the rest nom, so "Awa Diop Ndiaye" is stored as "Awa"
        // and "Diop Ndiaye". Here the name came from a record, and the split is saved along with
        // it.
        EXPECT_EQ(prefs().getString("prenom"), QStringLiteral("Awa"));
        EXPECT_EQ(prefs().getString("nom"), QStringLiteral("Diop Ndiaye"));
        EXPECT_EQ(prefs().getString("telephone"), c.phone);
        EXPECT_EQ(prefs().getString("email"), QStringLiteral("awa@tevo.sn"));
        // The user's own picture replaces "default.png"; the configuration's does not follow it.
        EXPECT_EQ(prefs().getString("avatar"), QStringLiteral("awa.png"));
        // No seeded record carries an address, so the key must stay absent instead of being
        // written as empty.
        EXPECT_FALSE(prefs().contains("adresse"));
    }
}

// Roles are compared as whole strings: "3.1" is not read as "3" but gets the same neutral label
// and grey as a role that is absent.
TEST_F(ProfilTest, RoleLabelsAndColours)
{
    // Taken from the theme so that a change of brand colours does not break the test. An index
    // past the end would give an invalid colour instead of a crash.
    const QList<QColor> brand = AppTheme::primaryColors();
    struct Case {
        std::optional<QString> role;
        QString label;
        QColor color;
    };
    const Case cases[] = {
        {QStringLiteral("1"), QStringLiteral("Client"), brand.value(1)},
        {QStringLiteral("2"), QStringLiteral("Fournisseur"), AppTheme::incomeColor()},
        {QStringLiteral("3"), QStringLiteral("Vendeur"), QColor::fromRgba(0xFFF57C00)},
        {QStringLiteral("4"), QStringLiteral("Gérant"), brand.value(0)},
        {QStringLiteral("3.1"), QStringLiteral("Utilisateur"), QColor::fromRgba(0xFF757575)},
        {std::nullopt, QStringLiteral("Utilisateur"), QColor::fromRgba(0xFF757575)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role.value_or("absent").toStdString());
        // Without this the last row would read the "3.1" left by the row before it and pass
        // without testing an absent role.
        prefs().remove("role");
        if (c.role)
            prefs().setString("role", *c.role);
        Profil page;
        EXPECT_EQ(page.roleLabel(), c.label);
        EXPECT_EQ(page.roleColor(), c.color);
    }
}

TEST_F(ProfilTest, AvatarChoice)
{
    // A real PNG is encoded in memory so that its Base64 text is a picture the page can decode.
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    struct Case {
        QString avatar;
        QString kind;
    };
    // The default picture gives initials with or without a folder in front. Being made of Base64
    // characters does not by itself make a value a picture: the short one is still fetched by
    // name, while the encoded PNG is shown directly.
    const Case cases[] = {
        {"default.png", "initials"},
        {"public/uploads/avatar/default.png", "initials"},
        {"", "initials"},
        {"QUJDREVGR0hJSktMTU5P", "network"}, // 20 Base64 characters: a file name
        {QString::fromLatin1(png.toBase64()), "image"},
        {"awa.png", "network"},
    };
    for (const Case &c : cases) {
        // The encoded picture is long, so the trace keeps the first 30 characters.
        SCOPED_TRACE(c.avatar.left(30).toStdString());
        prefs().setString("avatar", c.avatar);
        prefs().setString("name", "Awa");
        Profil page;
        EXPECT_EQ(page.avatarKind(), c.kind);
    }
}

TEST_F(ProfilTest, PhoneLinksKeepOnlyDigitsAndPlus)
{
    struct Case {
        QString phone;
        std::optional<QString> url;
    };
    // A plus sign survives only in front of the digits, so "22+1" gives 221, while the leading
    // blank in the first row does not cost it its plus. Spaces, letters and punctuation are
    // dropped, which leaves 77123 from the second row. Without a digit there is no link at all.
    const Case cases[] = {
        {" +221 77 123 45 67 ", "tel:+221771234567"},
        {"77-123;rm -rf /", "tel:77123"},
        {"77 12 ?body=x&y", "tel:7712"},
        {"22+1", "tel:221"},
        {"abc", std::nullopt},
        {"+", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phone.toStdString());
        const std::optional<QUrl> url = Profil::telUrlFor(c.phone);
        // The link is compared as text, and a missing link is mapped to an absent string so that
        // both outcomes fit one comparison.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url);
    }

    prefs().setString("name", "Awa Diop");
    prefs().setString("telephone", " +221 77 123 45 67 ");
    prefs().setString("email", "awa@tevo.sn");
    prefs().setString("boutique", "Boutique Awa");
    prefs().setString("role", "4");
    auto *page = push(new Profil, QSize(420, 900));
    // The tile trims the outer blanks but keeps the inner spaces for reading. The link loses those
    // too.
    EXPECT_EQ(text("profilPhoneTileValue"), QStringLiteral("+221 77 123 45 67"));
    EXPECT_EQ(text("profilAddressTileValue"), QStringLiteral("Non renseigné"));
    EXPECT_EQ(text("profilRole"), QStringLiteral("◆ GÉRANT"));
    grabToPng(host.get(), QStringLiteral("profil_compact"));
    click(find<QPushButton>("profilCall"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), QStringLiteral("tel:+221771234567"));
    // Copying gives the trimmed number as it is displayed, not the compact form used in the link.
    page->copyPhone();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("+221 77 123 45 67"));
    EXPECT_EQ(snack(), QStringLiteral("Numéro copié"));

    // A blank telephone: no call button; its tile opens the profile form.
    prefs().setString("telephone", "   ");
    // Reads the preferences again on the page already shown, so the change takes effect without
    // pushing a new page.
    page->getProfile();
    settle();
    EXPECT_EQ(find<QPushButton>("profilCall"), nullptr);
    const int depth = navigator->depth();
    click(find<QWidget>("profilPhoneTile"));
    // Still the one link from the call button: with a blank number the tile leads to the form and
    // dials nothing.
    EXPECT_EQ(opened.size(), 1);
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == depth + 1; }));
    EXPECT_NE(qobject_cast<Profile *>(navigator->currentPage()), nullptr);
}

TEST_F(ProfilTest, DesktopLayout)
{
    prefs().setString("name", "Awa Diop Ndiaye");
    prefs().setString("telephone", "771234567");
    prefs().setString("adresse", "Dakar, Plateau");
    prefs().setString("boutique", "Boutique Awa");
    prefs().setString("role", "3");
    // At 1200 pixels wide the same labels must be found as on the 420-pixel pages of the other
    // tests.
    push(new Profil, QSize(1200, 900));
    EXPECT_EQ(text("profilName"), QStringLiteral("Awa Diop Ndiaye"));
    EXPECT_EQ(text("profilShop"), QStringLiteral("⌂ Boutique Awa"));
    grabToPng(host.get(), QStringLiteral("profil_desktop"));
}

// The state of the registers decides: one still open, even by another user, brings up a dialog
// about the register instead of the confirmation. An opening at 08:00 followed by a closing at
// 18:00 counts as closed.
TEST_F(ProfilTest, OpenRegisterDecidesWhichDialog)
{
    struct Case {
        const char *name;
        // Runs after the session box has been cleared, so each row describes the whole content of
        // that box.
        std::function<void()> seed;
        const char *dialog;
    };
    const Case cases[] = {
        {"empty session box", [] {}, "logoutDialog"},
        {"open by another user", [] { addCaisse("A", "1", "2025-03-05T08:00:00", "tok-other"); }, "openCaisseDialog"},
        {"opened then closed", [] {
             addCaisse("C", "1", "2025-03-01T08:00:00");
             addCaisse("C", "0", "2025-03-01T18:00:00");
         },
         "logoutDialog"},
    };
    prefs().setString("name", "Awa");
    auto *page = push(new Profil, QSize(420, 900));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Boxes::getCaisses().value().clear().ok());
        c.seed();
        page->showLogoutDialog();
        settle();
        EXPECT_NE(find<QWidget>(c.dialog), nullptr);
        // Converted to std::string because comparing the two C strings directly would compare
        // addresses.
        if (std::string(c.dialog) == "openCaisseDialog")
            grabToPng(host.get(), QStringLiteral("profil_open_caisse_dialog"));
        ASSERT_TRUE(navigator->topLayer());
        // The same page serves all rows, so the dialog is closed before the next one opens.
        // Otherwise a later lookup could find a dialog left from an earlier row.
        navigator->topLayer()->done();
        settle();
    }

    // "Aller au tableau de bord": nothing erased, the home shell alone.
    ASSERT_TRUE(Boxes::getCaisses().value().clear().ok());
    addCaisse("A", "1", "2025-03-05T08:00:00", "tok-other");
    page->showLogoutDialog();
    settle();
    click(find<QPushButton>("openCaisseHome"));
    ASSERT_TRUE(waitFor([&] { return qobject_cast<Home *>(navigator->currentPage()) != nullptr; }));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(prefs().getString("token"), QStringLiteral("tok-shop"));
    EXPECT_EQ(Boxes::getCaisses().value().length(), 1);
}

TEST_F(ProfilTest, SignOutPushesTheQueueThenWipesEverythingAndLeavesBeginAlone)
{
    online();
    prefs().setString("name", "Awa");
    // A key outside the user's details, there to show that signing out clears more than a fixed
    // list of identity keys.
    prefs().setBool("sandbox_active_12", true);
    addProduct("p1", "Riz", "3");
    addPerson("u-1", "Awa", "tok-shop", "77", "a@b.sn");
    addConfig("u-1", "Awa", "77", "default.png");
    addCaisse("C", "1", "2025-03-01T08:00:00");
    addCaisse("C", "0", "2025-03-01T18:00:00");
    queueChange("c1");
    auto device = std::make_shared<AllDevice>();
    device->deviceId = QStringLiteral("d1");
    device->name = QStringLiteral("Caisse 1");
    ASSERT_TRUE(Boxes::getDevices().value().add(device).ok());
    // Guards the check after the wipe, which would also pass if nothing had been stored in the
    // first place.
    ASSERT_FALSE(nonEmptyBoxes().isEmpty());

    auto *page = push(new Profil, QSize(420, 900));
    QSignalSpy finished(page, &Profil::logoutFinished);
    confirmPlainSignOut();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 8000));
    EXPECT_TRUE(finished.first().first().toBool());
    // The change reached the server before the wipe.
    EXPECT_EQ(requestsFor("updates").size(), 1u);
    EXPECT_EQ(nonEmptyBoxes(), QStringList());
    // Nothing of the session stays; the id generator's mark and moment are
    // the device's, so that the next session's ids never meet these.
    for (const QString &key : prefs().keys())
        EXPECT_TRUE(BusinessId::preferenceKeys().contains(key)) << key.toStdString();
    // The loop above would also pass with no keys left, so the mark is checked on its own.
    EXPECT_TRUE(prefs().contains(BusinessId::markKey()));
    ASSERT_TRUE(waitFor([&] { return qobject_cast<Begin *>(navigator->currentPage()) != nullptr; }));
    EXPECT_EQ(navigator->depth(), 1);
    // Begin has no page under it, so going back cannot return to the session that was left.
    EXPECT_FALSE(navigator->pop());
    // The token must not appear in the log lines gathered while signing out.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-shop"))) << line.toStdString();
}

// Every box the store holds, named one by one: a box added later must be
// added here, and the sign-out must empty it.
const QStringList kProfilSignOutBoxes = {
    "prodcts", "stocks", "allsventes", "ussers", "items", "reglments", "paiement_dette_fournisseurs", "updates",
    "indates", "configs", "inventors", "group_inventaires", "tabales", "ventabs", "lasts", "caisses", "abimes",
    "notifications", "locations", "product_location_stocks", "stock_movements", "stock_alerts", "conventions",
    "retours", "retour_items", "trocs", "depense_categories", "factures", "item_factures", "devices", "rendez_vous",
    "user_droits", "versement_recettes", "points_de_vente", "laboratoires", "requisitions", "production_cuisine",
    "commandes_cuisine", "versement_banques", "Providers",
};

// Sorting and removing duplicates lets two lists be compared as sets. That is needed because a box
// can be reported both as open and by its record type.
QStringList profilNormalized(const QStringList &names)
{
    QStringList out;
    for (const QString &name : names)
        out << RecordStore::normalizedName(name);
    out.sort();
    out.removeDuplicates();
    return out;
}

// Calls the wipe directly, without page or dialogs. The second row has the suppliers box closed
// beforehand, to show that records on disk are erased too.
TEST_F(ProfilTest, SignOutEmptiesEveryBoxTheStoreHoldsAndTheFilesOfQueuedChanges)
{
    struct Case {
        const char *name;
        bool providersOpen; // a sale screen opened the suppliers box in this run
    } cases[] = {{"suppliers box open", true}, {"suppliers box only on disk", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each row, because the previous one ended with a wipe and may have closed a
        // box.
        ASSERT_TRUE(TestStore::openEveryBox());
        // The wipe of the previous row cleared the preferences, the token included.
        prefs().setString("token", "tok-shop");
        addProduct("p1", "Riz", "3");
        addPerson("u-1", "Awa", "tok-shop", "77", "a@b.sn");
        addConfig("u-1", "Awa", "77", "default.png");
        addCaisse("C", "1", "2025-03-01T08:00:00");
        queueChange("c1");
        RecordChange logo;
        // The same id as the queued change, which ties the kept file to that change.
        logo.upid = QStringLiteral("c1");
        logo.table = QStringLiteral("produit");
        logo.action = QStringLiteral("create");
        logo.keyp = QStringLiteral("pid");
        logo.data = Json::array({Json{{"pid", "c1"}}});
        ASSERT_TRUE(QueuedUploads::keep(logo, ApiRequest::multipart("updateShop").file("logo", "l.png", "png"),
                                        QueuedUploads::Test::Default));
        // This box is filled through the untyped interface, with a plain map instead of a record
        // class.
        auto providers = RecordStore::instance().openUntypedBox(QStringLiteral("Providers"));
        ASSERT_TRUE(providers.ok());
        ASSERT_TRUE(providers.value()->add(StoreValue(StoreMap{{StoreValue("nom"), StoreValue("Fournisseur A")}})).ok());

        // The boxes the store knows are exactly those named above.
        QStringList known = RecordStore::instance().openBoxNames();
        for (const auto &info : RecordTypes::all())
            known << info.boxName;
        // Compares in both directions: a box missing from the list fails the test, and so does a
        // listed name that the store does not know.
        EXPECT_EQ(profilNormalized(known), profilNormalized(kProfilSignOutBoxes));

        if (!c.providersOpen) {
            ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("Providers")).ok());
        }
        EXPECT_TRUE(ProfilSignOut::wipe().preferencesCleared);

        for (const QString &name : kProfilSignOutBoxes) {
            // A box that is open is fetched as it stands. A closed one is reopened untyped, which
            // brings back whatever is still on disk.
            StoreResult<Box *> box = RecordStore::instance().isBoxOpen(name)
                                         ? RecordStore::instance().openBoxNamed(name)
                                         : RecordStore::instance().openUntypedBox(name);
            ASSERT_TRUE(box.ok()) << name.toStdString();
            EXPECT_EQ(box.value()->length(), 0) << name.toStdString();
        }
        EXPECT_EQ(QueuedUploads::count(), 0);
        // The folder itself has to go, not just the entries counted above.
        EXPECT_FALSE(QDir(QueuedUploads::folder()).exists());
    }
}

// Goes through the question twice on one page: cancelling must keep the queue and the session, and
// confirming must erase both and move on to Begin.
TEST_F(ProfilTest, UnsentChangesAreCountedAndAskedAgain)
{
    // Offline the queue stays: the user is told how many changes would go,
    // and that a logo waits with them.
    prefs().setString("name", "Awa");
    queueChange("c1");
    queueChange("c2");
    RecordChange logo;
    // Attached to the second change, so the message still counts 2 modifications and mentions the
    // logo separately.
    logo.upid = QStringLiteral("c2");
    logo.table = QStringLiteral("produit");
    logo.action = QStringLiteral("create");
    logo.keyp = QStringLiteral("pid");
    logo.data = Json::array({Json{{"pid", "c2"}}});
    ASSERT_TRUE(QueuedUploads::keep(logo, ApiRequest::multipart("updateShop").file("logo", "l.png", "png"),
                                    QueuedUploads::Test::Default));
    auto *page = push(new Profil, QSize(420, 900));
    QSignalSpy finished(page, &Profil::logoutFinished);
    confirmPlainSignOut();
    ASSERT_TRUE(waitFor([&] { return find<QWidget>("unsentDialog") != nullptr; }, 8000));
    EXPECT_TRUE(text("dialogMessage").startsWith(QStringLiteral("2 modifications n'ont pas pu être envoyées")));
    EXPECT_TRUE(text("dialogMessage").contains(QStringLiteral("Un logo ou une photo attend aussi"))) << text("dialogMessage").toStdString();
    settle();
    // The button is back to its resting label while the question is open.
    EXPECT_EQ(find<QPushButton>("profilSignOut")->text(), QStringLiteral("⇥  Se déconnecter"));
    grabToPng(host.get(), QStringLiteral("profil_unsent_dialog"));
    click(find<QPushButton>("unsentCancel"));
    // Cancelling also ends the attempt and reports false, so a listener is not left waiting.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(ProfilSignOut::unsentChanges(), 2);
    EXPECT_EQ(prefs().getString("token"), QStringLiteral("tok-shop"));

    confirmPlainSignOut();
    ASSERT_TRUE(waitFor([&] { return find<QWidget>("unsentDialog") != nullptr; }, 8000));
    click(find<QPushButton>("unsentConfirm"));
    // The spy keeps the signal of the cancelled attempt, so the second outcome is the one at count
    // 2 and is read from the end.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    EXPECT_TRUE(finished.last().first().toBool());
    EXPECT_EQ(ProfilSignOut::unsentChanges(), 0);
    EXPECT_TRUE(waitFor([&] { return qobject_cast<Begin *>(navigator->currentPage()) != nullptr; }));
}

// Preferences are cleared before the boxes, and a failure there stops the sign-out. That order is
// why the product is still stored and the user stays on the same page. With no queued change, the
// question about unsent ones does not come up.
TEST_F(ProfilTest, FailedPreferencesClearIsReportedAndNothingIsWiped)
{
    prefs().setString("name", "Awa");
    addProduct("p1", "Riz", "3");
    auto *page = push(new Profil, QSize(420, 900));
    // The preferences file can no longer be replaced.
    blockedPrefs = prefs().filePath();
    ASSERT_TRUE(QFile::remove(blockedPrefs));
    // A directory now stands at the file's path, so writing the preferences there fails. The path
    // was noted first so that TearDown can remove it.
    ASSERT_TRUE(QDir().mkpath(blockedPrefs));
    QSignalSpy finished(page, &Profil::logoutFinished);
    confirmPlainSignOut();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 8000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(snack().startsWith(QStringLiteral("Déconnexion impossible")));
    // The file is gone by now, so this value can only come from memory: a failed clear must leave
    // the loaded preferences as they were.
    EXPECT_EQ(prefs().getString("token"), QStringLiteral("tok-shop"));
    EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(navigator->currentPage(), page);
}
