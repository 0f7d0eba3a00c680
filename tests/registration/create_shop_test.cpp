#include "home.h"
#include "models/boxes.h"
#include "registration/city_pickers.h"
#include "registration/create_shop.h"
#include "registration/shop_creation.h"
#include "registration/sign_in_widgets.h"
#include "registration_fixture.h"
#include "ui/pictures/image_picker.h"
#include "ui/snack_bar.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

// Hands back the path it holds, as if the user had picked that file.
class HandPicker : public ImagePicker
{
public:
    // Calls done before returning, so the form has its answer while the tap that asked for it is
    // still being handled. The source and options are kept first, which lets a test check what was
    // asked for.
    void pickImage(ImageSource source, const ImagePickOptions &options, QWidget *, Done done) override
    {
        lastSource = source;
        lastOptions = options;
        done(path, QString());
    }
    // Stays unset until a test assigns it, so it must be set before a gallery or camera button is
    // tapped for a file to be handed over.
    std::optional<QString> path;
    std::optional<ImageSource> lastSource;
    ImagePickOptions lastOptions;
};

// The picker and the picture folder are members, so each test starts with a fresh pair and can
// leave files behind without affecting the next.
class CreateShopTest : public RegistrationFixture
{
protected:
    // The base setup comes first because the preferences are written here. A fatal assertion there
    // returns from that function alone, hence the check before going on.
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        ImagePicker::setInstance(&picker);
        ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("tok-shop-1")));
    }
    // The global slot holds a plain pointer to a member of this fixture. It is cleared here,
    // before the fixture is destroyed, so that no later code reaches a picker that is gone.
    void TearDown() override
    {
        ImagePicker::setInstance(nullptr);
        RegistrationFixture::TearDown();
    }

    CreateShop *openForm()
    {
        auto *form = show(new CreateShop);
        return form;
    }

    // Writes a one-colour PNG of the given pixel size and returns its full path. The save is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value. The
    // file goes away with the temporary folder.
    QString writePicture(const QString &name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x1E, 0x88, 0xE5));
        const QString path = QDir(pictures.path()).filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Clicks the middle of a row counted from 0. The list must already hold that row: the count
    // check runs before item(row) is used. A failed check leaves this helper but not the test that
    // called it.
    void tapRow(const char *listName, int row)
    {
        auto *list = shown<QListWidget>(listName);
        ASSERT_NE(list, nullptr) << listName;
        ASSERT_GT(list->count(), row);
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    // Types into the three text fields, adding to what they already hold. The phone is passed as
    // bare digits and the field puts in the spaces: "771234567" becomes "77 123 45 67".
    void fill(const QString &name, const QString &phone, const QString &address)
    {
        type("shopNameField", name);
        type("shopPhoneField", phone);
        // The address is a multi-line editor, so it is looked up by its own type and given focus
        // before the keys are sent.
        auto *edit = shown<QPlainTextEdit>("shopAddressField");
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClicks(edit, address);
    }

    // Picks the first city left by the search. It returns once the sheet has closed, so the caller
    // can read the chosen id or open another sheet straight away.
    void chooseCity(const QString &search)
    {
        click("cityField");
        QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("citySheet"), 2000);
        type("citySearchField", search);
        // The list has to be narrowed before row 0 is tapped, otherwise the tap could land on the
        // first city of the unfiltered list.
        settle();
        tapRow("cityList", 0);
        QTRY_VERIFY_WITH_TIMEOUT(dialogName().isEmpty(), 2000);
    }

    // A dismissed bar counts as no text. A test can therefore dismiss one message and wait for the
    // same words to appear again.
    QString snackText() const
    {
        SnackBar *bar = window ? SnackBar::current(window.get()) : nullptr;
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }

    // Gives an empty string both for a missing label and for a hidden one, so a message left in a
    // hidden label is not taken for one on screen.
    QString message(const char *name) const
    {
        auto *label = find<QLabel>(name);
        return label && label->isVisibleTo(window.get()) ? label->text() : QString();
    }

    static qsizetype boxLength(StoreResult<TypedBox<PointDeVente>> box) { return box ? box.value().length() : -1; }

    HandPicker picker;
    QTemporaryDir pictures;
};

} // namespace

// Covers the two forms of answer, a bare id and an object with shopid, and how gaps in the object
// are filled from what the user typed.
TEST(ShopCreationAnswer, theShopIdComesFromShopidOrAPlainId)
{
    ShopCreation::Input form;
    form.nom = QStringLiteral("Form");
    form.telephone = QStringLiteral("77 000 00 00");
    form.adresse = QStringLiteral("Rue 1");
    struct Case {
        const char *body;
        const char *id; // nullptr: refused
    };
    // A bare id may have quotes and outer spaces, which are removed: " ab-12_x \n" gives
    // "ab-12_x". A dot is refused, so "45.21" is no id, and neither is a page of HTML. An object
    // needs a non-empty shopid, and success false refuses it even when shopid is "9".
    const Case cases[] = {
        {"4521", "4521"},
        {"\"4521\"", "4521"},
        {" ab-12_x \n", "ab-12_x"},
        {R"({"shopid": 4521})", "4521"},
        {R"({"shopid": "77", "shop": {"nom": "Chez Awa"}})", "77"},
        {R"({"shop": {"nom": "x"}})", nullptr},
        {R"({"success": false, "shopid": "9"})", nullptr},
        {R"({"shopid": ""})", nullptr},
        {"<html><body>Erreur</body></html>", nullptr},
        {"", nullptr},
        {"[1]", nullptr},
        {"45.21", nullptr},
    };
    for (const Case &c : cases) {
        const auto shop = ShopCreation::readAnswer(QByteArray(c.body), form);
        if (!c.id) {
            EXPECT_FALSE(shop.has_value()) << c.body;
            continue;
        }
        // The fatal check comes before shop is dereferenced. The body is printed because the
        // failing row cannot be told from the line number.
        ASSERT_TRUE(shop.has_value()) << c.body;
        EXPECT_EQ(shop->shopId, QString::fromUtf8(c.id)) << c.body;
    }
    // Mixes present, null and absent values. The answer's name "Chez Awa" wins over "Form", while
    // the null address and the absent telephone fall back to the form's "Rue 1" and "77 000 00
    // 00".
    const auto full = ShopCreation::readAnswer(
        R"({"shopid":"8","shop":{"nom":"Chez Awa","adresse":null,"logo":"l.png","proprio":"u-5"},"update":{"upid":"90","dateup":"d"}})",
        form);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->nom, QStringLiteral("Chez Awa"));
    EXPECT_EQ(full->adresse, QStringLiteral("Rue 1"));
    EXPECT_EQ(full->telephone, QStringLiteral("77 000 00 00"));
    EXPECT_EQ(full->proprio, QStringLiteral("u-5"));
    // The bare file name "l.png" is expanded to an address under the shops folder. The two
    // logoAddress checks below show that a full address, or a name that already has a folder,
    // comes back unchanged.
    EXPECT_TRUE(full->logo && full->logo->endsWith(QStringLiteral("/public/uploads/shops/l.png")));
    EXPECT_EQ(full->updateUpid, QStringLiteral("90"));
    EXPECT_EQ(ShopCreation::logoAddress(QStringLiteral("https://cdn/x.png")), QStringLiteral("https://cdn/x.png"));
    EXPECT_EQ(ShopCreation::logoAddress(QStringLiteral("uploads/x.png")), QStringLiteral("uploads/x.png"));
}

// Checks the list helpers on mixed data, since ids arrive as text and an entry may be unusable.
TEST(ShopCreationPickers, searchAndNewIdsFollowTheLists)
{
    const Json categories = Json::parse(R"([{"id":"1","nom":"Boutique"},{"id":"2","nom":"Salon"},{"id":"3","nom":"a"},
        {"id":"4","nom":"b"},{"id":"5","nom":"c"},{"id":"6","nom":"d"},{"id":" 12 ","nom":"e"},{"id":"x","nom":"f"}, 7])");
    // Ids are compared as numbers after trimming, so " 12 " counts as 12 and beats "6". The id "x"
    // is passed over. A list with no numeric id, or no list at all, gives 0.
    EXPECT_EQ(CityPickers::highestId(categories), 12);
    EXPECT_EQ(CityPickers::highestId(Json::parse(R"([{"nom":"a"},{"id":"z"}])")), 0);
    EXPECT_EQ(CityPickers::highestId(Json()), 0);
    const QList<CityOne> records = CityPickers::recordsOf(categories);
    // The array has nine entries but the last is a plain 7 and not an object, so eight records
    // remain. The record with id "x" is kept here although it has no number.
    ASSERT_EQ(records.size(), 8);
    // The search text is trimmed and compared without regard to case, so "  SAL " and "sal" both
    // find the one salon. An empty search keeps all eight records.
    EXPECT_EQ(CityPickers::filter(records, QStringLiteral("  SAL ")).size(), 1);
    EXPECT_EQ(CityPickers::filter(records, QStringLiteral("sal")).size(), 1);
    EXPECT_EQ(CityPickers::filter(records, QString()).size(), 8);
    // The chosen name is shown in capitals, "Salon" becoming "SALON". An id that is not in the
    // list gives an empty name.
    EXPECT_EQ(CityPickers::chosenName(records, QStringLiteral("2")), QStringLiteral("SALON"));
    EXPECT_EQ(CityPickers::chosenName(records, QStringLiteral("99")), QString());
}

// An empty result means valid. The full mask is twelve characters, as in "77 123 45 67"; one digit
// less is reported as invalid, while a letter in place of a space gets the same message as an
// empty field.
TEST(ShopCreationForm, theTelephoneFillsTheWholeMask)
{
    EXPECT_EQ(CreateShop::validatePhone(QStringLiteral("77 123 45 67")), QString());
    EXPECT_EQ(CreateShop::validatePhone(QStringLiteral("77 123 45 6")), QStringLiteral("Le numéro saisi est invalide"));
    EXPECT_EQ(CreateShop::validatePhone(QString()), QStringLiteral("Veillez saisir un numéro"));
    EXPECT_EQ(CreateShop::validatePhone(QStringLiteral("77a123 45 67")), QStringLiteral("Veillez saisir un numéro"));
}

// Follows one complete creation: old shop data on the device, a logo from the gallery, a category
// made on the spot, then the request, the preferences and the boxes.
TEST_F(CreateShopTest, aShopWithALogoAndANewCategoryEndsAloneOnTheHomeShell)
{
    // What the shop open before left on this device.
    auto oldPoint = std::make_shared<PointDeVente>();
    oldPoint->pointDeVenteId = QStringLiteral("pdv-old");
    oldPoint->name = QStringLiteral("Ancienne");
    oldPoint->isActive = true;
    oldPoint->createdAt = oldPoint->updatedAt = QStringLiteral("2026-01-01T00:00:00");
    ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("pdv-old")), oldPoint).ok());
    ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("12")));
    // This key has the old shop's id in its name, so writing the new shop's settings would not
    // overwrite it. Its absence at the end shows that it was removed.
    ASSERT_TRUE(prefs().setBool(QStringLiteral("tva_enabled_12"), true));

    picker.path = writePicture(QStringLiteral("logo-awa.png"), QSize(64, 48));
    CreateShop *form = openForm();
    // Both lists come from the service. The sheets are opened after they arrive, so that there are
    // rows to search and ids to number from.
    QTRY_VERIFY_WITH_TIMEOUT(form->hasCities() && form->hasCategories(), 3000);
    grabBoth(QStringLiteral("create_shop_empty"));

    click("logoCameraButton");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("photoSheet"), 2000);
    click("galleryButton");
    QTRY_VERIFY_WITH_TIMEOUT(dialogName().isEmpty(), 2000);
    EXPECT_EQ(form->logoFile(), picker.path);
    EXPECT_EQ(picker.lastSource, ImageSource::Gallery);

    fill(QStringLiteral("Librairie Awa"), QStringLiteral("771234567"), QStringLiteral("Rue 10, Medina"));
    EXPECT_EQ(shown<QLineEdit>("shopPhoneField")->text(), QStringLiteral("77 123 45 67"));
    chooseCity(QStringLiteral("THI"));
    EXPECT_EQ(form->chosenCityId(), QStringLiteral("2"));

    click("categoryField");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("categorySheet"), 2000);
    click("newCategoryToggle");
    // The name of an existing category is refused and the sheet stays open, so the user can
    // correct it.
    type("newCategoryNameField", QStringLiteral("salon"));
    click("createCategoryButton");
    EXPECT_EQ(snackText(), QStringLiteral("Cette catégorie existe déjà"));
    EXPECT_EQ(dialogName(), QStringLiteral("categorySheet"));
    // Typing adds to the text already there, so the refused name has to be cleared first.
    shown<QLineEdit>("newCategoryNameField")->clear();
    type("newCategoryNameField", QStringLiteral("  Librairie "));
    grabBoth(QStringLiteral("create_shop_category_sheet"));
    click("createCategoryButton");
    QTRY_VERIFY_WITH_TIMEOUT(dialogName().isEmpty(), 2000);
    // The new category receives an id at once, before anything is sent, and its name is kept
    // without the outer spaces. Both go out later: "7" as typebise and "Librairie" as
    // createtypebise.
    EXPECT_EQ(form->chosenCategoryId(), QStringLiteral("7"));
    EXPECT_EQ(form->newCategoryName(), QStringLiteral("Librairie"));
    EXPECT_EQ(snackText(), QStringLiteral("Catégorie \"Librairie\" ajoutée avec succès"));
    grabBoth(QStringLiteral("create_shop_filled"));

    click("finishButton");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Home *>(window->currentPage()), 5000);
    // Lets pending events run before the pages are counted. A count of one means the form and
    // whatever was below it have been removed, so there is no way back to them.
    settle();
    EXPECT_EQ(window->pages().size(), 1);

    const Json sent = requestsFor("createShop");
    ASSERT_EQ(sent.size(), 1u);
    const Json &fields = sent[0]["fields"];
    EXPECT_EQ(fields["token"], "tok-shop-1");
    EXPECT_EQ(fields["nom"], "Librairie Awa");
    EXPECT_EQ(fields["telephone"], "77 123 45 67");
    EXPECT_EQ(fields["adresse"], "Rue 10, Medina");
    EXPECT_EQ(fields["typebise"], "7");
    EXPECT_EQ(fields["ville"], "2");
    EXPECT_EQ(fields["createtypebise"], "Librairie");
    // A logo that can be read travels as a file part, and the text field of the same name is then
    // left out.
    EXPECT_FALSE(fields.contains("logo"));
    ASSERT_EQ(sent[0]["files"].size(), 1u);
    EXPECT_EQ(sent[0]["files"][0]["field"], "logo");
    EXPECT_EQ(sent[0]["files"][0]["name"], "logo-awa.png");

    const Preferences &p = prefs();
    // The id comes from the service's answer and replaces the old "12". The sandbox keys checked
    // below are built from this new id.
    EXPECT_EQ(p.getString(QStringLiteral("shopid")), QStringLiteral("4521"));
    EXPECT_EQ(p.getString(QStringLiteral("role")), QStringLiteral("4"));
    EXPECT_EQ(p.getString(QStringLiteral("valid")), QStringLiteral("1"));
    EXPECT_EQ(p.getString(QStringLiteral("myshop")), QStringLiteral("active"));
    // The base address ends in a slash, which is cut off here so that joining it to "/public" does
    // not give two.
    EXPECT_EQ(p.getString(QStringLiteral("logo")), service->baseUrl().toString().chopped(1) + QStringLiteral("/public/uploads/shops/logo_4521.png"));
    EXPECT_EQ(p.getString(QStringLiteral("boutique")), QStringLiteral("Librairie Awa"));
    EXPECT_EQ(p.getString(QStringLiteral("ntel")), QStringLiteral("77 123 45 67"));
    EXPECT_EQ(p.getString(QStringLiteral("ville")), QStringLiteral("2"));
    EXPECT_EQ(p.getString(QStringLiteral("adresseb")), QStringLiteral("Rue 10, Medina"));
    EXPECT_EQ(p.getString(QStringLiteral("typebise")), QStringLiteral("7"));
    EXPECT_EQ(p.getString(QStringLiteral("proprio")), QStringLiteral("u-5"));
    EXPECT_EQ(p.getString(QStringLiteral("last_update_upid")), QStringLiteral("990001"));
    EXPECT_EQ(p.getBool(QStringLiteral("sandbox_active_4521")), true);
    EXPECT_EQ(p.getBool(QStringLiteral("sandbox_new_shop_4521")), true);
    // The previous shop's switches and point of sale are gone.
    EXPECT_FALSE(p.contains(QStringLiteral("tva_enabled_12")));

    // The old point of sale must not survive beside the new one, so the boxes are checked for
    // exactly one entry before index 0 is read.
    const auto locations = Boxes::getLocations().value().values();
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations[0]->type, QStringLiteral("BOUTIQUE"));
    EXPECT_EQ(locations[0]->name, QStringLiteral("Librairie Awa"));
    const auto points = Boxes::getPointDeVentes().value().values();
    ASSERT_EQ(points.size(), 1);
    EXPECT_NE(points[0]->pointDeVenteId, QStringLiteral("pdv-old"));
    EXPECT_EQ(points[0]->name, QStringLiteral("Librairie Awa"));
    EXPECT_EQ(points[0]->phone, QStringLiteral("77 123 45 67"));
    EXPECT_EQ(points[0]->description, QStringLiteral("Point de vente par défaut créé automatiquement"));
    expectNoSecretLogged({QStringLiteral("tok-shop-1")});
}

// Unsent changes belong to the shop that is open, so they are sent before a new one is created. If
// that fails, no creation request goes out and the queue and the old shop id remain.
TEST_F(CreateShopTest, pendingChangesThatCannotBeSentStopTheCreationAndStay)
{
    ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("12")));
    auto change = std::make_shared<AllUpdate>();
    change->upid = QStringLiteral("u-1");
    change->table = QStringLiteral("vente");
    change->action = QStringLiteral("create");
    change->auteur = QStringLiteral("tok-shop-1");
    change->keyp = QStringLiteral("vid");
    // The row carries its own key under "vid", the name given in keyp.
    change->setDataJson(Json::array({{{"vid", "v-1"}, {"montant", "1500"}}}));
    ASSERT_TRUE(Boxes::getUpdates().value().add(change).ok());
    // Makes the sending of the queue fail, which is what has to stop the creation.
    ASSERT_TRUE(service->seed({{"updates", {{"status", 500}}}}));

    CreateShop *form = openForm();
    QTRY_VERIFY_WITH_TIMEOUT(form->hasCities() && form->hasCategories(), 3000);
    fill(QStringLiteral("Boutique B"), QStringLiteral("781112233"), QStringLiteral("Rue 2"));
    chooseCity(QStringLiteral("dakar"));
    click("categoryField");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("categorySheet"), 2000);
    tapRow("categoryList", 0);
    QTRY_VERIFY_WITH_TIMEOUT(dialogName().isEmpty(), 2000);
    click("finishButton");
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Modifications en attente non envoyées. Réessayez."), 5000);
    // The form must be usable again after the failure, because the second tap below relies on it.
    EXPECT_FALSE(form->isBusy());
    EXPECT_EQ(requestsFor("updates").size(), 1u);
    // The request is identified by the form's own stamp and not by the queued change's "u-1".
    EXPECT_EQ(requestsFor("updates")[0]["fields"]["upid"], JsonText::toStd(QString::number(form->screenStamp())));
    EXPECT_TRUE(requestsFor("createShop").empty());
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
    EXPECT_EQ(prefs().getString(QStringLiteral("shopid")), QStringLiteral("12"));

    // Once the queue goes through, the same tap creates the shop.
    ASSERT_TRUE(service->seed({{"updates", {{"status", 200}}}}));
    // Nothing is typed again: the form has kept the fields, city and category through the failed
    // attempt.
    click("finishButton");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<Home *>(window->currentPage()), 5000);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
    EXPECT_EQ(prefs().getString(QStringLiteral("shopid")), QStringLiteral("4521"));
}

// First the checks made in the form, then answers that cannot be used. In neither case may the
// stored shop change.
TEST_F(CreateShopTest, wrongInputAndWrongAnswersStoreNothing)
{
    ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("12")));
    picker.path = writePicture(QStringLiteral("logo.png"), QSize(20, 20));
    CreateShop *form = openForm();
    QTRY_VERIFY_WITH_TIMEOUT(form->hasCities() && form->hasCategories(), 3000);

    // Eleven characters, no city, no category.
    fill(QStringLiteral("Boutique C"), QStringLiteral("77123456"), QStringLiteral("Rue 3"));
    click("finishButton");
    settle();
    EXPECT_EQ(message("shopPhoneMessage"), QStringLiteral("Le numéro saisi est invalide"));
    EXPECT_EQ(message("cityMessage"), QStringLiteral("Veillez choisir une ville"));
    EXPECT_EQ(message("categoryMessage"), QStringLiteral("Veillez choisir une catégorie"));
    grabBoth(QStringLiteral("create_shop_invalid"));
    // Adds the missing ninth digit to the text already there, which completes the mask as "77 123
    // 45 67".
    type("shopPhoneField", QStringLiteral("7"));
    chooseCity(QStringLiteral("louis"));
    click("categoryField");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("categorySheet"), 2000);
    tapRow("categoryList", 1);
    QTRY_VERIFY_WITH_TIMEOUT(dialogName().isEmpty(), 2000);

    // A logo file deleted after it was picked goes as "default.png".
    click("logoCameraButton");
    QTRY_COMPARE_WITH_TIMEOUT(dialogName(), QStringLiteral("photoSheet"), 2000);
    click("cameraButton");
    QTRY_VERIFY_WITH_TIMEOUT(dialogName().isEmpty(), 2000);
    // The form still holds the path but the file is gone, so the check for it has to happen when
    // the request is built.
    ASSERT_TRUE(QFile::remove(*picker.path));

    struct Case {
        Json shape;
        QString snack;
    };
    // The first three are refused for their content: not JSON, no shop id, and success false. They
    // share one message, while the last shows its status code.
    const Case cases[] = {
        {{{"raw", "<html><body>Fatal error</body></html>"}}, QStringLiteral("Réponse serveur invalide")},
        {{{"body", {{"shop", {{"nom", "x"}}}}}}, QStringLiteral("Réponse serveur invalide")},
        {{{"body", {{"success", false}, {"message", "refus"}}}}, QStringLiteral("Réponse serveur invalide")},
        {{{"status", 500}}, QStringLiteral("Erreur serveur (500)")},
    };
    int requests = 0;
    for (const Case &c : cases) {
        ASSERT_TRUE(service->seed({{"createShop", c.shape}}));
        click("finishButton");
        QTRY_COMPARE_WITH_TIMEOUT(snackText(), c.snack, 5000);
        EXPECT_FALSE(form->isBusy());
        // One tap must give exactly one more request, so a refused answer is not sent again on its
        // own.
        EXPECT_EQ(requestsFor("createShop").size(), size_t(++requests));
        EXPECT_EQ(prefs().getString(QStringLiteral("shopid")), QStringLiteral("12")) << c.snack.toStdString();
        EXPECT_FALSE(prefs().contains(QStringLiteral("boutique")));
        EXPECT_EQ(topName(), QStringLiteral("createShop"));
        // Three cases expect the same text. Without the dismissal, the next wait could be met at
        // once by the bar of the case before.
        if (SnackBar *bar = SnackBar::current(window.get()))
            bar->dismiss();
    }
    const Json last = requestsFor("createShop").back();
    EXPECT_EQ(last["fields"]["logo"], "default.png");
    EXPECT_TRUE(last["files"].empty());
    EXPECT_EQ(last["fields"]["telephone"], "77 123 45 67");
    EXPECT_TRUE(logged(QStringLiteral("Fichier image introuvable: ")));
    EXPECT_EQ(Boxes::getPointDeVentes().value().length(), 0);
}

// One list loads and the other fails. Tapping finish then asks for the missing list again instead
// of sending an incomplete shop.
TEST_F(CreateShopTest, aListThatDidNotLoadIsAskedForAgain)
{
    ASSERT_TRUE(service->seed({{"ville", {{"status", 500}}}}));
    CreateShop *form = openForm();
    QTRY_VERIFY_WITH_TIMEOUT(form->hasCategories(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Erreur serveur (500)"), 3000);
    // This pointer is read again after the retry, so the error box has to stay in place and be
    // emptied, not replaced.
    auto *error = find<SignIn::ErrorBox>("cityListErrorBox");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), QStringLiteral("Error during fetching data"));
    EXPECT_FALSE(shown<QPushButton>("cityField"));
    grabBoth(QStringLiteral("create_shop_list_error"));

    fill(QStringLiteral("Boutique D"), QStringLiteral("761234567"), QStringLiteral("Rue 4"));
    // Has to precede the tap, since the tap itself starts the new request for the list.
    ASSERT_TRUE(service->seed({{"ville", {{"status", 200}}}}));
    click("finishButton");
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Liste des villes ou catégories indisponible. Réessayez."), 2000);
    EXPECT_TRUE(requestsFor("createShop").empty());
    QTRY_VERIFY_WITH_TIMEOUT(form->hasCities(), 3000);
    // One request from opening the form and one from the tap. The failed list is not polled in
    // between.
    EXPECT_EQ(requestsFor("ville").size(), 2u);
    EXPECT_TRUE(error->message().isEmpty());
    EXPECT_TRUE(shown<QPushButton>("cityField"));
}
