/*
 * Drives the profile form through a picture change, a refused save and the creation of a password,
 * and checks the picture, file name and path rules directly. The fixture stores a signed-in user
 * without a password and opens the form over a blank page, so a successful save shows up as one
 * page fewer. Requests are recorded by the service, whose answers are seeded before the tap they
 * are meant for. What the form keeps is then read from the preferences and the config box.
 */
#include "models/boxes.h"
#include "registration/profile.h"
#include "registration_fixture.h"
#include "ui/pictures/image_picker.h"
#include "ui/snack_bar.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// Replaces the system picker with one whose result a test sets in advance, through path and error.
class ProfilePicker : public ImagePicker
{
public:
    // Answers before returning and ignores the size and quality asked for: the file is handed over
    // as it is. Any scaling seen later is therefore the form's own work.
    void pickImage(ImageSource, const ImagePickOptions &options, QWidget *, Done done) override
    {
        lastOptions = options;
        done(path, error);
    }
    std::optional<QString> path;
    QString error;
    ImagePickOptions lastOptions;
};

class ProfileTest : public RegistrationFixture
{
protected:
    // A fatal failure in the base setup does not stop this function by itself, so it is checked
    // before the preferences are used.
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        ImagePicker::setInstance(&picker);
        // The first entry spells out the pair type, which lets the braces after it be read as
        // pairs of the same kind. These values are what the form shows at first and what must
        // remain after a refusal.
        for (const auto &[key, value] : {std::pair{"token", "tok-prof-9"}, {"name", "Awa Diop"}, {"telephone", "771234567"},
                                        {"adresse", "Dakar"}, {"shopid", "34"}, {"id", "5"}, {"role", "4"},
                                        {"avatar", "awa.png"}})
            ASSERT_TRUE(prefs().setString(QString::fromLatin1(key), QString::fromLatin1(value)));
    }
    // The picker is a member of this fixture, so the global pointer to it is cleared before the
    // fixture goes away.
    void TearDown() override
    {
        ImagePicker::setInstance(nullptr);
        RegistrationFixture::TearDown();
    }

    // The form over another page, as the profile page opens it.
    Profile *openProfile()
    {
        // Gives the form a page to return to. A save that succeeds leaves one page, a refused one
        // leaves two.
        show(new QWidget);
        auto *form = new Profile;
        window->push(form);
        settle();
        return form;
    }

    // The size is part of the file name, as in "p_1200x799.png", so pictures of different sizes do
    // not overwrite each other. The folder and its files are removed with the fixture.
    QString picture(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x43, 0xA0, 0x47));
        const QString path = QDir(dir.path()).filePath(QStringLiteral("p_%1x%2.png").arg(size.width()).arg(size.height()));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Reads as empty once the bar is dismissed, which lets a test wait for the same message twice.
    QString snackText() const
    {
        SnackBar *bar = window ? SnackBar::current(window.get()) : nullptr;
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }

    ProfilePicker picker;
    QTemporaryDir dir;
};

} // namespace

// The longer side is brought down to 800 and the other follows in proportion: 799 × 800 / 1200 is
// 532.67, rounded to 533. A picture that already fits, such as 300 by 200, is not enlarged.
TEST_F(ProfileTest, picturesAreFittedWithin800PixelsAsPng)
{
    struct Case {
        QSize in;
        QSize out;
    };
    for (const Case &c : {Case{{1200, 799}, {800, 533}}, Case{{799, 1200}, {533, 800}}, Case{{800, 800}, {800, 800}},
                          Case{{300, 200}, {300, 200}}}) {
        const std::optional<QByteArray> bytes = Profile::optimizeImage(picture(c.in));
        ASSERT_TRUE(bytes);
        // These are the first bytes of the PNG signature, so the format is checked on the data
        // itself and not on a file name.
        EXPECT_TRUE(bytes->startsWith("\x89PNG"));
        EXPECT_EQ(QImage::fromData(*bytes).size(), c.out) << c.in.width() << "x" << c.in.height();
    }
    // A file that cannot be found gives no value, which callers can tell apart from picture data.
    EXPECT_FALSE(Profile::optimizeImage(QDir(dir.path()).filePath(QStringLiteral("absent.png"))));
}

// Checks the rules that need no window: which answer may rename the stored picture, which names
// are paths on the device, and the digest of a password.
TEST(ProfileRules, theAnswerNamesThePictureOnlyWhenItCan)
{
    const std::optional<QString> previous = QStringLiteral("old.png");
    struct Case {
        const char *body;
        const char *name;
    };
    // Quotes and outer spaces are removed first, so " new2.png \n" gives "new2.png". An answer
    // left empty, one with a slash or backslash, or "default.png" keeps the previous name.
    const Case cases[] = {
        {"\"new.png\"", "new.png"},     {" new2.png \n", "new2.png"}, {"\"", "old.png"},      {"\"a/b\"", "old.png"},
        {"a\\b.png", "old.png"},        {"", "old.png"},              {"default.png", "old.png"}, {"\"default.png\"", "old.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Profile::avatarNameFrom(QByteArray(c.body), previous), QString::fromUtf8(c.name)) << c.body;
    // With no previous name to fall back on, an unusable answer gives an empty one.
    EXPECT_EQ(Profile::avatarNameFrom("", std::nullopt), QString());
    // A path is local if it starts at the root, has a drive letter, or contains one of the app
    // folder names. A plain file name such as "avatar_1.png", or an empty one, is not.
    for (const char *local : {"/home/a.png", "C:\\x.png", "x/Library/a", "Containers/b", "Documents/c", "Caches/d"})
        EXPECT_TRUE(Profile::isLocalPath(QString::fromLatin1(local))) << local;
    for (const char *remote : {"", "awa.png", "avatar_1.png"})
        EXPECT_FALSE(Profile::isLocalPath(QString::fromLatin1(remote))) << remote;
    // Pins the digest to a fixed value, because the service receives this text in place of the
    // password. The password test below expects the same one for "1234".
    EXPECT_EQ(Profile::passwordDigest(QStringLiteral("1234")), QStringLiteral("71ceddff7fc4286cdf212bf7ab9999159637f2c2"));
}

// Follows a picture from the sheet to the stored name: picked, scaled, sent as PNG, then named by
// the service's answer.
TEST_F(ProfileTest, aPicked1200By799PictureGoesOutAs800By533AndTheAnswerNamesIt)
{
    picker.path = picture({1200, 799});
    Profile *form = openProfile();
    EXPECT_EQ(shown<QLineEdit>("profileNameField")->text(), QStringLiteral("Awa Diop"));
    EXPECT_EQ(shown<QLineEdit>("profilePhoneField")->text(), QStringLiteral("771234567"));
    click("profileCameraButton");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("pictureSheet"), 2000);
    click("galleryButton");
    QTRY_VERIFY_WITH_TIMEOUT(dialogName().isEmpty(), 2000);
    // The limit of 1920 is the one given to the picker. The 800 limit is separate and applies
    // later, when the form prepares the upload.
    EXPECT_EQ(picker.lastOptions.maxWidth, 1920);
    EXPECT_EQ(picker.lastOptions.quality, 85);
    // The form remembers the original file. The scaled copy is a file of its own.
    EXPECT_EQ(form->pickedImage(), picker.path);
    auto *phone = shown<QLineEdit>("profilePhoneField");
    phone->clear();
    type("profilePhoneField", QStringLiteral("781112233"));
    grabBoth(QStringLiteral("profile_form"));
    click("saveProfileButton");
    // The form closes after the answer has been handled, so waiting for the single page also makes
    // it right to read the preferences below.
    QTRY_COMPARE_WITH_TIMEOUT(window->pages().size(), 1, 5000);

    const Json sent = requestsFor("updateUser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["fields"]["token"], "tok-prof-9");
    EXPECT_EQ(sent[0]["fields"]["name"], "Awa Diop");
    EXPECT_EQ(sent[0]["fields"]["tel"], "781112233");
    EXPECT_EQ(sent[0]["fields"]["adresse"], "Dakar");
    ASSERT_EQ(sent[0]["pictures"].size(), 1u);
    EXPECT_EQ(sent[0]["pictures"][0]["field"], "file");
    EXPECT_EQ(sent[0]["pictures"][0]["png"], true);
    EXPECT_EQ(sent[0]["pictures"][0]["width"], 800);
    EXPECT_EQ(sent[0]["pictures"][0]["height"], 533);
    // The service names the picture after the number of bytes it received. Building the expected
    // name from that size shows that the stored name came from the answer and not from the picked
    // file.
    const std::string expected = "avatar_" + std::to_string(sent[0]["files"][0]["size"].get<int>()) + ".png";
    EXPECT_EQ(prefs().getString(QStringLiteral("avatar")), QString::fromStdString(expected));
    EXPECT_EQ(prefs().getString(QStringLiteral("telephone")), QStringLiteral("781112233"));
    EXPECT_EQ(snackText(), QStringLiteral("Profil mis à jour avec succès"));
    // The optimised copy lives under the data directory.
    EXPECT_FALSE(QDir(QDir(Settings::instance().dataDir()).filePath(QStringLiteral("pictures")))
                     .entryList({QStringLiteral("optimized_avatar_*.png")}, QDir::Files)
                     .isEmpty());
    expectNoSecretLogged({QStringLiteral("tok-prof-9")});
}

// An empty name is stopped in the form and a refusal by the service changes nothing. A save
// without a picture then succeeds and keeps the old one.
TEST_F(ProfileTest, aRefusedOrEmptyFormKeepsWhatIsStored)
{
    openProfile();
    shown<QLineEdit>("profileNameField")->clear();
    click("saveProfileButton");
    settle();
    auto *message = find<QLabel>("profileNameMessage");
    EXPECT_TRUE(message->isVisibleTo(window.get()));
    EXPECT_EQ(message->text(), QStringLiteral("Nom requis"));
    EXPECT_TRUE(requestsFor("updateUser").empty());

    type("profileNameField", QStringLiteral("Awa Ndiaye"));
    // A status other than 200, or an answer that says it failed.
    for (const Json &refusal : {Json{{"status", 500}}, Json{{"body", {{"success", false}, {"message", "Jeton invalide"}}}}}) {
        // Prints the seeded answer with a failure, since both refusals run through the same lines.
        SCOPED_TRACE(refusal.dump());
        ASSERT_TRUE(service->seed({{"updateUser", refusal}}));
        click("saveProfileButton");
        QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Erreur lors de la mise à jour"), 5000);
        // The field already holds the new name, but the stored one must change after a success and
        // not before.
        EXPECT_EQ(prefs().getString(QStringLiteral("name")), QStringLiteral("Awa Diop"));
        EXPECT_EQ(window->pages().size(), 2);
        EXPECT_TRUE(shown<QPushButton>("saveProfileButton")->isEnabled());
        // Both refusals show the same text, so the bar is dismissed to keep the second wait from
        // being met by the first message.
        if (SnackBar *bar = SnackBar::current(window.get()))
            bar->dismiss();
        settle();
    }

    // No picture picked: no file part; the answer "a/b" keeps the old name.
    ASSERT_TRUE(service->seed({{"updateUser", {{"raw", "\"a/b\""}}}}));
    click("saveProfileButton");
    QTRY_COMPARE_WITH_TIMEOUT(window->pages().size(), 1, 5000);
    // The two refused attempts were recorded too, so the last request is the one to look at.
    EXPECT_TRUE(requestsFor("updateUser").back()["files"].empty());
    EXPECT_EQ(prefs().getString(QStringLiteral("avatar")), QStringLiteral("awa.png"));
    EXPECT_EQ(prefs().getString(QStringLiteral("name")), QStringLiteral("Awa Ndiaye"));
}

// Takes the password dialog through its own checks, two refusals and a success. The digest goes to
// the service, while the device keeps "1" to say that a password exists.
TEST_F(ProfileTest, aFirstPasswordSendsItsDigestAndKeepsOnlyAFlag)
{
    Profile *form = openProfile();
    EXPECT_EQ(find<QLabel>("securityTitle")->text(), QStringLiteral("Créer un mot de passe"));
    click("securityRow");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordDialog"), 2000);
    // Three characters, one below the minimum. The length is reported first although both fields
    // agree.
    type("newPasswordField", QStringLiteral("123"));
    type("confirmPasswordField", QStringLiteral("123"));
    click("savePasswordButton");
    settle();
    EXPECT_EQ(find<QLabel>("newPasswordFieldMessage")->text(), QStringLiteral("Minimum 4 caractères"));
    // Typing adds to the field, so it now holds "1234" while the confirmation still holds "123".
    // The same addition at the confirmation below makes them match.
    type("newPasswordField", QStringLiteral("4"));
    click("savePasswordButton");
    settle();
    EXPECT_EQ(find<QLabel>("confirmPasswordFieldMessage")->text(), QStringLiteral("Les mots de passe ne correspondent pas"));
    EXPECT_TRUE(requestsFor("createPass").empty());
    type("confirmPasswordField", QStringLiteral("4"));
    grabBoth(QStringLiteral("profile_password_dialog"));

    // Refused first: nothing is kept.
    ASSERT_TRUE(service->seed({{"createPass", {{"status", 500}}}}));
    click("savePasswordButton");
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Erreur: Exception: Erreur serveur: 500"), 5000);
    // The dialog closes on a refusal as well, which is why the next attempt opens it again and
    // types both fields in full.
    EXPECT_TRUE(dialogName().isEmpty());
    EXPECT_EQ(Boxes::getConfigs().value().length(), 0);
    EXPECT_FALSE(prefs().contains(QStringLiteral("lastpass")));
    EXPECT_FALSE(form->hasPassword());

    // A 200 whose answer says it failed is a refusal too.
    ASSERT_TRUE(service->seed({{"createPass", {{"body", {{"status", "error"}, {"message", "Mot de passe refusé"}}}}}}));
    click("securityRow");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordDialog"), 2000);
    type("newPasswordField", QStringLiteral("1234"));
    type("confirmPasswordField", QStringLiteral("1234"));
    click("savePasswordButton");
    // The text from the service's answer is shown to the user, unlike the refusal above, where the
    // status code is reported.
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Erreur: Mot de passe refusé"), 5000);
    EXPECT_EQ(Boxes::getConfigs().value().length(), 0);
    EXPECT_FALSE(prefs().contains(QStringLiteral("lastpass")));
    EXPECT_FALSE(form->hasPassword());

    ASSERT_TRUE(service->seed({{"createPass", {{"status", 200}}}}));
    click("securityRow");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordDialog"), 2000);
    type("newPasswordField", QStringLiteral("1234"));
    type("confirmPasswordField", QStringLiteral("1234"));
    click("savePasswordButton");
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Mot de passe créé avec succès"), 5000);
    // The refused attempts were recorded before this one, so the last request is taken.
    const Json sent = requestsFor("createPass").back();
    const std::string digest = "71ceddff7fc4286cdf212bf7ab9999159637f2c2";
    EXPECT_EQ(sent["fields"]["pass"], digest);
    EXPECT_EQ(sent["fields"]["token"], "tok-prof-9");
    EXPECT_EQ(sent["fields"]["shopid"], "34");
    EXPECT_EQ(sent["fields"]["tel"], "771234567");
    EXPECT_EQ(sent["fields"]["device"], "mobile");
    // The same digest is also sent as a change to the config table, with the row in its own inner
    // array. The change and the row share one id: upid equals cid.
    const Json &change = sent["fields"]["data"][0];
    EXPECT_EQ(change["table"], "config");
    EXPECT_EQ(change["action"], "create");
    EXPECT_EQ(change["key"], 1);
    EXPECT_EQ(change["data"][0]["pass"], digest);
    EXPECT_EQ(change["data"][0]["uid"], "5");
    EXPECT_EQ(change["upid"], change["data"][0]["cid"]);

    EXPECT_EQ(prefs().getString(QStringLiteral("connect")), QStringLiteral("1"));
    EXPECT_EQ(prefs().getString(QStringLiteral("lastpass")), QStringLiteral("1"));
    const auto configs = Boxes::getConfigs().value().values();
    ASSERT_EQ(configs.size(), 1);
    // The stored record has the flag where the request had the digest, so the digest cannot be
    // read back from the box. The log is checked for it below as well.
    EXPECT_EQ(configs[0]->pass, QStringLiteral("1"));
    EXPECT_EQ(configs[0]->uid, QStringLiteral("5"));
    // The form updates itself without being reopened. This state changes the title, and the next
    // success message speaks of a change instead of a creation.
    EXPECT_TRUE(form->hasPassword());
    EXPECT_EQ(find<QLabel>("securityTitle")->text(), QStringLiteral("Modifier le mot de passe"));
    expectNoSecretLogged({QString::fromStdString(digest), QStringLiteral("tok-prof-9")});

    // A second change says so.
    click("securityRow");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("passwordDialog"), 2000);
    type("newPasswordField", QStringLiteral("abcd"));
    type("confirmPasswordField", QStringLiteral("abcd"));
    click("savePasswordButton");
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Mot de passe modifié avec succès"), 5000);
}
