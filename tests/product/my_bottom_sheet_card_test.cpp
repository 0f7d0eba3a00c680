/*
 * Covers the form that adds a dish to the menu, from the reading of category replies to the dish's
 * arrival at the service. Submitting stores the product locally; the dish is then either confirmed
 * by the service and gets an acknowledgement, or put in the queue of changes when the service
 * fails or cannot be reached. The replies of the test service are seeded before the form opens or
 * the action that needs them, and results are read from the boxes, the queue and the recorded
 * requests. A second fixture adds a scripted picker and a real PNG, to follow a photo along the
 * same two routes.
 */
#include "carte_fixture.h"

#include "product/addcarte/menu_categories.h"
#include "product/addcarte/my_bottom_sheet_card.h"
#include "services/queued_uploads.h"
#include "services/updates_sync_service.h"
#include "crm/look_check.h"
#include "support/grab.h"
#include "support/scripted_picker.h"
#include "support/test_env.h"
#include "ui/modal_layer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>

namespace {

// Gives "label=id" for each entry. Reading an id that is present but not text would throw, so this
// also shows that the parser turned a number such as the key 7 into text.
QStringList menuLabels(const QList<Json> &entries)
{
    QStringList out;
    for (const Json &e : entries)
        out << MenuCategories::labelOf(e) + u'=' + JsonText::toQString(e.value("id", std::string()));
    return out;
}

TEST(MenuCategoryReplies, categoryShapes)
{
    // An empty list and a reply that is no object both give the five defaults, while a list of the
    // wrong type is an error. An entry without an id takes its key, or else its name; one without
    // a name is dropped. Names under secteurs are trimmed, those under categories keep their
    // blanks.
    const struct {
        const char *reply;
        QStringList expected; // empty: an error
    } cases[] = {
        {R"({"categories": []})", {"Entrées=1", "Plats=2", "Desserts=3", "Boissons=4", "FastFood=5"}},
        {R"("<html>")", {"Entrées=1", "Plats=2", "Desserts=3", "Boissons=4", "FastFood=5"}},
        {R"({"categories": [{"nom": " Grillades "}, "Jus", {"label": "Sans id", "key": 7}, {"id": 9}]})",
         {" Grillades = Grillades ", "Jus=Jus", "Sans id=7"}},
        {R"({"secteurs": [{"id": "s1", "nom": "  Cuisine  "}, {"id": "s2"}]})", {"Cuisine=s1"}},
        {R"({"categories": "oops"})", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto parsed = MenuCategories::parseCategories(Json::parse(c.reply));
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(menuLabels(*parsed), c.expected);
    }
}

TEST(MenuCategoryReplies, subCategoriesBelongByIdOrName)
{
    const Json reply = Json::parse(R"({
        "categories": [{"id": 2, "nom": "Plats", "souscategories": [{"nom": "Viandes"}]}],
        "secteurs": [{"id": "s", "categories": [{"id": "c9", "label": "Soi-même"}, {"nom": "Sans liste"}]}],
        "souscategories": [{"nom": "Poissons", "categorie_id": " 2 "}, {"nom": "Riz", "categorie_nom": "plats"},
                           {"nom": "Orphelin"}]
    })");
    // Entries are gathered from three places in the reply. Viandes is nested in its category;
    // Soi-même has no list of its own and stands as an entry itself; Poissons belongs by id once "
    // 2 " is trimmed, and Riz by name in another letter case. Orphelin names no category and is
    // left out, as is Sans liste, which has no id.
    const QList<Json> all = MenuCategories::parseSousCategories(reply, QStringLiteral("2"));
    EXPECT_EQ(menuLabels(all), QStringList({"Viandes=Viandes", "Soi-même=c9", "Poissons=Poissons", "Riz=Riz"}));
    // The filter then drops Soi-même, which belongs neither to the id 2 nor to the name Plats.
    const QList<Json> plats = MenuCategories::filterByCategory(all, "2", "Plats");
    EXPECT_EQ(menuLabels(plats), QStringList({"Viandes=Viandes", "Poissons=Poissons", "Riz=Riz"}));
}

TEST(MenuCategoryReplies, localCategoryTakesTheNextId)
{
    MenuCategories::State state;
    state.addCategoryLocally(QStringLiteral(" Grillades "));
    EXPECT_EQ(state.typec, "Grillades");
    // The five defaults hold the ids 1 to 5, so the new category gets 6. It has no sub-categories
    // yet, which leaves the dash as the sole choice.
    EXPECT_EQ(state.typecId().value_or(QString()), "6");
    EXPECT_EQ(state.sousTypeLabels(), QStringList({"—"}));
    EXPECT_EQ(state.sousCategorie, "—");
}

class MenuItemForm : public CarteFixture
{
protected:
    MyBottomSheetCard *openForm()
    {
        window(QSize(700, 900));
        auto *form = new MyBottomSheetCard;
        sheet = BottomSheet::open(navigator, form, true, true);
        settle();
        return form;
    }
    void fill(const QString &nom, const QString &prix)
    {
        find<QLineEdit>("cardNom")->setText(nom);
        find<QLineEdit>("cardPrix")->setText(prix);
    }
    // Turns null when the sheet is deleted, so a test can ask about it after the form has closed.
    QPointer<BottomSheet> sheet;
};

TEST_F(MenuItemForm, aDishTheServerAnswers500WithIsQueued)
{
    online();
    service->seed(Json::parse(R"({"products_answer": "500"})"));
    MyBottomSheetCard *form = openForm();
    // Read before submitting, because the form may be gone by the time the results are checked.
    const QString id = form->itemId();
    click(find<QPushButton>("cardKindService"));
    fill(QStringLiteral("Thiéboudienne"), QStringLiteral("2500"));
    click(find<QPushButton>("cardSubmit"));
    WAIT_EQ(int(updates("product").size()), 1, 5000);
    // A sheet that is closing counts as closed, since its deletion can come later.
    WAIT_FOR(sheet.isNull() || sheet->isClosing(), 3000);

    const auto queued = updates("product").first();
    // The change carries the id the form gave the dish, the same one that the product and the
    // request hold.
    EXPECT_EQ(queued->upid, id);
    EXPECT_EQ(queued->action, "create");
    const Json row = queued->dataJson()[0];
    EXPECT_EQ(row["nom"], "Thiéboudienne");
    EXPECT_EQ(row["prix"], "2500");
    EXPECT_EQ(row["tpd"], "Service");
    EXPECT_EQ(row["sousCategorie"], "—");
    // With no point of sale the field is left out of the row, not sent empty.
    EXPECT_FALSE(row.contains("pointDeVenteId"));
    const auto product = Boxes::getProducts().value().values().last();
    EXPECT_EQ(product->pid, id);
    EXPECT_EQ(queued->keyp, product->key()->toString());
    // The local key appears twice: as text in the change and as a number in its row.
    EXPECT_EQ(row["ukey"], product->key()->integer());
    const Json sent = requestsFor("products", "create");
    // The dish was sent once before it was queued, so the 500 did not lead to a second attempt
    // straight away.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["fields"]["pid"], JsonText::toStd(id));
    // This name is sent when no photo was chosen; with a photo the field is absent.
    EXPECT_EQ(sent[0]["fields"]["image"], "default.png");
    EXPECT_EQ(sent[0]["fields"]["data"][0]["table"], "product");
}

TEST_F(MenuItemForm, aConfirmedDishStoresItsAcknowledgement)
{
    online();
    MyBottomSheetCard *form = openForm();
    const QString id = form->itemId();
    // The space in the price is accepted. A refusal would store nothing, and the wait below would
    // run out.
    fill(QStringLiteral("Yassa"), QStringLiteral("2 000"));
    click(find<QPushButton>("cardSubmit"));
    WAIT_FOR(!Boxes::getIndates().value().values().isEmpty(), 5000);
    const auto indate = Boxes::getIndates().value().values().last();
    EXPECT_EQ(indate->inid, id);
    EXPECT_EQ(indate->upid, "srv-" + id);
    // A dish is either acknowledged or queued. Having both would send it a second time with the
    // queue.
    EXPECT_TRUE(updates("product").isEmpty());
}

TEST_F(MenuItemForm, offlineTheDishIsStoredAndQueued)
{
    // There is no call to online here, as this fixture starts without a connection.
    openForm();
    fill(QStringLiteral("Mafé"), QStringLiteral("1800"));
    click(find<QPushButton>("cardSubmit"));
    WAIT_EQ(int(updates("product").size()), 1, 5000);
    EXPECT_EQ(Boxes::getProducts().value().values().last()->nom, "Mafé");
}

// The form of a new dish, blank and with its refusals under the fields,
// made afresh in each mode: every text reads on the sheet.
TEST_F(MenuItemForm, theFormReadsInBothModes)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "blank");
        checkBothModes(refused ? QStringLiteral("menu_item_form_refused_look") : QStringLiteral("menu_item_form_look"), [&] {
            MyBottomSheetCard *form = openForm();
            if (refused) {
                // Both fields are wrong, so both refusals show at once and are read in the same
                // picture.
                fill(QString(), QStringLiteral("douze"));
                click(find<QPushButton>("cardSubmit"));
                settle();
            }
            // The parent of the form is the sheet behind its texts, the surface they have to be
            // readable on.
            return LookShot{form->parentWidget(), host.get()};
        }, [this] {
            host.reset();
            navigator = nullptr;
            settle();
        });
    }
    clearLook();
}

TEST_F(MenuItemForm, emptyOrUnreadableFieldsAreRefusedUnderTheField)
{
    // An empty error text means that the label under the field must be hidden.
    const struct {
        const char *nom, *prix, *nomError, *prixError;
    } cases[] = {
        {"", "100", "Veillez saisir le nom du produit", ""},
        {"Riz", "", "", "Veillez saisir le prix"},
        {"Riz", "douze", "", "Prix invalide"},
        {"Riz", "999999999999", "", "Prix invalide"},
        {"Riz", "-5", "", "Prix invalide"},
    };
    openForm();
    // The form stays open from case to case, so each submission also has to take away the error of
    // the one before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prix);
        fill(QString::fromUtf8(c.nom), QString::fromUtf8(c.prix));
        click(find<QPushButton>("cardSubmit"));
        QLabel *nomError = host->findChild<QLabel *>("cardNomError");
        QLabel *prixError = host->findChild<QLabel *>("cardPrixError");
        // A hidden label may still hold its old text, so it is read as empty.
        EXPECT_EQ(nomError->isVisible() ? nomError->text() : QString(), QString::fromUtf8(c.nomError));
        EXPECT_EQ(prixError->isVisible() ? prixError->text() : QString(), QString::fromUtf8(c.prixError));
    }
    // Not one of the refused submissions may leave a product or a change behind.
    EXPECT_TRUE(Boxes::getProducts().value().values().isEmpty());
    EXPECT_TRUE(updates().isEmpty());
}

TEST_F(MenuItemForm, htmlCategoryReplyKeepsTheDefaults)
{
    online();
    service->seed(Json::parse(R"({"categories": {"raw": "<html>erreur</html>"}})"));
    MyBottomSheetCard *form = openForm();
    // Without this wait the defaults could be read before the service had been asked anything, and
    // the test would prove nothing.
    WAIT_FOR(!requestsFor("sousCategories").empty(), 3000);
    settle();
    EXPECT_EQ(form->categories().typeLabels(), QStringList({"Entrées", "Plats", "Desserts", "Boissons", "FastFood"}));
    EXPECT_EQ(find<QComboBox>("cardSousCategory")->currentText(), "—");
    const Json sent = requestsFor("categories");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["query"]["typebise"], "5");
}

TEST_F(MenuItemForm, serverCategoriesAndSubCategoriesFillTheFields)
{
    online();
    service->seed(Json::parse(R"({"menuCategories": [{"id": "7", "nom": "Grillades"}, {"id": "8", "nom": "Jus"}],
                                   "menuSousCategories": [{"id": "a", "nom": "Brochettes", "categorie_id": "7"}]})"));
    MyBottomSheetCard *form = openForm();
    // The first category of the reply is chosen by itself, and Brochettes belongs to its id 7.
    WAIT_EQ(find<QComboBox>("cardSousCategory")->currentText(), QStringLiteral("Brochettes"), 3000);
    EXPECT_EQ(form->categories().typec, "Grillades");
    form->chooseCategory(QStringLiteral("Jus"));
    // Jus has the id 8, which no sub-category refers to, so the field goes back to the dash.
    WAIT_EQ(find<QComboBox>("cardSousCategory")->currentText(), QStringLiteral("—"), 3000);
}

TEST_F(MenuItemForm, categoryCreationOutcomes)
{
    online();
    MyBottomSheetCard *form = openForm();
    // The first load has to be over before categories are added, or its reply could replace the
    // list while the outcomes are checked.
    WAIT_FOR(!requestsFor("sousCategories").empty(), 3000);
    settle();

    service->seed(Json::parse(R"({"createCategory": {"body": {"etat": "error", "message": "Existe déjà"}}})"));
    bool done = false;
    // The service answers normally but reports an error, so its own message is shown.
    form->addCategorie(QStringLiteral("Plats"), [&] { done = true; });
    WAIT_FOR(done, 3000);
    EXPECT_EQ(snack(), "Existe déjà");

    service->seed(Json::parse(R"({"createCategory": {"status": 500}})"));
    done = false;
    form->addCategorie(QStringLiteral(" Grillades "), [&] { done = true; });
    WAIT_FOR(done, 3000);
    // When the service fails, the category is kept locally under its trimmed name and becomes the
    // chosen one. The message gives the reason in brackets.
    EXPECT_EQ(snack(), "Catégorie ajoutée localement (serveur: erreur 500)");
    EXPECT_EQ(form->categories().typec, "Grillades");

    // A web page in place of the answer is no confirmation.
    service->seed(Json::parse(R"({"createCategory": {"raw": "<html><body>Erreur</body></html>"}})"));
    done = false;
    form->addCategorie(QStringLiteral("Soupes"), [&] { done = true; });
    WAIT_FOR(done, 3000);
    EXPECT_EQ(snack(), "Catégorie ajoutée localement (serveur: réponse illisible)");
    EXPECT_EQ(form->categories().typec, "Soupes");

    // A null takes the seeded reply away, so the test service gives its usual answer, which
    // confirms the category.
    service->seed(Json::parse(R"({"createCategory": null})"));
    done = false;
    form->addCategorie(QStringLiteral("Jus"), [&] { done = true; });
    WAIT_FOR(done, 3000);
    EXPECT_EQ(snack(), "Catégorie ajoutée");
    const Json created = requestsFor("categories", "createCategory");
    // Each of the four calls reached the service once, including those that ended in an error; the
    // last one is at index 3.
    ASSERT_EQ(created.size(), 4u);
    EXPECT_EQ(created[3]["fields"]["nom"], "Jus");
    EXPECT_EQ(created[3]["fields"]["typebise"], "5");
}

} // namespace

namespace {

class MenuItemPhoto : public MenuItemForm
{
protected:
    void SetUp() override
    {
        // The base fixture comes first; the picker and the picture are put in place before the
        // tests open a form.
        MenuItemForm::SetUp();
        ImagePicker::setInstance(&picker);
        QImage image(24, 18, QImage::Format_RGB32);
        image.fill(QColor(220, 120, 40));
        photo = QDir(TestEnv::dataDir()).filePath(QStringLiteral("yassa.png"));
        ASSERT_TRUE(image.save(photo, "PNG"));
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The bytes are read back from the disk, so they can be compared with the encoded file and
        // not with its pixels.
        photoBytes = file.readAll();
        picker.path = photo;
    }
    void TearDown() override
    {
        // The picker is a member of this fixture, so the shared pointer to it is withdrawn before
        // it dies.
        ImagePicker::setInstance(nullptr);
        MenuItemForm::TearDown();
    }
    // Opens the photo sheet and picks from the gallery; the sheet closes.
    void choosePhoto()
    {
        click(find<QPushButton>("cardPhoto"));
        WAIT_FOR(find("cardPhotoSheet") != nullptr, 3000);
        // The sheet may be deleted or just hidden after the pick; this pointer covers both without
        // being left dangling.
        QPointer<QWidget> photoSheet = find("cardPhotoSheet");
        click(find<QPushButton>("galleryButton"));
        WAIT_FOR(photoSheet.isNull() || !photoSheet->isVisible(), 3000);
    }
    void expectPhotoIn(const Json &request)
    {
        // A failed assertion here leaves this helper alone, and the test that called it goes on.
        ASSERT_EQ(request["files"].size(), 1u);
        EXPECT_EQ(request["files"][0]["field"], "file");
        EXPECT_EQ(request["files"][0]["name"], "yassa.png");
        EXPECT_EQ(qint64(request["files"][0]["size"].get<int>()), photoBytes.size());
        // With a file attached, the request has no image field of its own; the row inside its data
        // names the picture instead.
        EXPECT_FALSE(request["fields"].contains("image"));
        EXPECT_EQ(request["fields"]["data"][0]["data"][0]["image"], "uploaded.png");
    }

    ScriptedPicker picker;
    QString photo;
    QByteArray photoBytes;
};

} // namespace

TEST_F(MenuItemPhoto, theChosenPhotoIsKeptAndSentWithTheDish)
{
    online();
    MyBottomSheetCard *form = openForm();
    // A cancelled pick closes the photo sheet and keeps no picture.
    picker.path.reset();
    choosePhoto();
    EXPECT_FALSE(form->photoPath().has_value());
    // The same picker object now returns a path again, so the second pick follows the cancelled
    // one in the same form.
    picker.path = photo;
    choosePhoto();
    EXPECT_EQ(form->photoPath(), photo);
    grabToPng(host.get(), QStringLiteral("menu_item_form_photo"));

    fill(QStringLiteral("Yassa"), QStringLiteral("2000"));
    click(find<QPushButton>("cardSubmit"));
    WAIT_FOR(!Boxes::getIndates().value().values().isEmpty(), 5000);
    const Json sent = requestsFor("products", "create");
    ASSERT_EQ(sent.size(), 1u);
    expectPhotoIn(sent[0]);
    const auto product = Boxes::getProducts().value().values().last();
    // The local product keeps the picture itself as Base64 text, while the request carried it as a
    // file.
    EXPECT_EQ(product->image, QString::fromLatin1(photoBytes.toBase64()));
    EXPECT_TRUE(updates("product").isEmpty());
}

// Offline, the dish waits in the queue with its photo, which goes with it
// when the queue is sent.
TEST_F(MenuItemPhoto, aDishQueuedOfflineReachesTheServiceWithItsPhoto)
{
    // The count of uploads is compared with exact numbers below, so anything left from before is
    // removed.
    ASSERT_TRUE(QueuedUploads::clear());
    MyBottomSheetCard *form = openForm();
    const QString id = form->itemId();
    choosePhoto();
    fill(QStringLiteral("Mafé"), QStringLiteral("1800"));
    click(find<QPushButton>("cardSubmit"));
    WAIT_EQ(int(updates("product").size()), 1, 5000);
    // The queued row holds just the name of the picture. Its bytes wait in a separate store, which
    // is why that store counts one upload.
    EXPECT_EQ(updates("product").first()->dataJson()[0]["image"], "uploaded.png");
    EXPECT_EQ(QueuedUploads::count(), 1);
    EXPECT_TRUE(requestsFor("products", "create").empty());

    online();
    // Stays empty until the callback has run, which tells a flush still under way from one that
    // has ended.
    std::optional<UpdatesSyncService::Outcome> pushed;
    UpdatesSyncService::instance().flush(nullptr, [&](UpdatesSyncService::Outcome o) { pushed = o; });
    WAIT_FOR(pushed.has_value(), 8000);
    EXPECT_EQ(*pushed, UpdatesSyncService::Outcome::Sent);
    const Json sent = requestsFor("products", "create");
    ASSERT_EQ(sent.size(), 1u);
    expectPhotoIn(sent[0]);
    // The id given by the form survives the wait in the queue and reaches the service unchanged.
    EXPECT_EQ(sent[0]["fields"]["data"][0]["upid"], JsonText::toStd(id));
    EXPECT_TRUE(updates("product").isEmpty());
    // The stored photo is removed once it has been delivered, along with its change.
    EXPECT_EQ(QueuedUploads::count(), 0);
}
