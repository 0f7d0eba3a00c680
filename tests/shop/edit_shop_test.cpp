/*
 * Checks the form that edits a shop, from its field rules and picture reduction to what is sent,
 * stored and queued. A test sets the preferences and the state of the service, opens the form,
 * submits it, then compares the request, the local preferences and the queue of changes. A save
 * that the service does not confirm is kept in the queue, with its picture, and pushQueue() sends
 * it later. Tests that open the form twice clear the window and the closed flag in between,
 * because the wait for closing looks at that flag.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"
#include "models/business_id.h"
#include "shop_look_fixture.h"

#include "common/change_notifiers.h"
#include "services/offline_write.h"
#include "services/queued_uploads.h"
#include "services/updates_sync_service.h"
#include "shop/pages/boutique/editshop.h"
#include "support/grab.h"
#include "ui/pictures/image_picker.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// A picture of noise (which compresses badly) `w` by `h`, written as PNG.
QString editShopNoisePicture(const QString &path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run, so the file sizes that decide how far a
    // picture is reduced do not vary between runs.
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    image.save(path, "PNG");
    return path;
}

QSize editShopPictureSize(const QByteArray &bytes)
{
    // setData must come before open, because QBuffer ignores it on an open buffer. The size is
    // asked of the reader without decoding the picture, and is invalid when the format cannot be
    // read.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// Hands back the path it holds, as if the user had picked (or cancelled).
class EditShopPicker : public ImagePicker
{
public:
    // Answers before it returns, so the form already has the picture, or the cancellation, when
    // the click that led here is over.
    void pickImage(ImageSource source, const ImagePickOptions &options, QWidget *, Done done) override
    {
        sources << source;
        // Stays true once a call has asked for a maximum size or a quality, so one check at the
        // end covers all the picks of a test.
        limited = limited || options.maxWidth > 0 || options.maxHeight > 0 || options.quality >= 0;
        done(path, QString());
    }
    // No value stands for a cancelled pick.
    std::optional<QString> path;
    QList<ImageSource> sources;
    bool limited = false;
};

// Holds one form at a time and notes how its route ends: closed tells that it was popped, and
// result what it was popped with. Both outlive the window, so they can be read after the form has
// gone.
class EditShopScreen : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        prefs().setString("boutique", "Boutique Awa");
        prefs().setString("ntel", "77 123 45 67");
        prefs().setString("adresseb", "Dakar");
        // A logo stored as a file name is one the service knows. Other tests replace it with
        // picture data, which is treated differently.
        prefs().setString("logo", "old_logo.png");
        prefs().setString("typebise", "1");
        prefs().setString("device", R"({"id":"dev-1"})");
    }

    // Opens the form in a new window with the logo stored at that moment. It does not reset
    // closed, so a test that opens the form again and waits for it to close must do that itself.
    EditShop *open()
    {
        window(QSize(900, 1500));
        form = new EditShop(prefs().getString("logo"));
        PageRoute *route = navigator->push(form);
        // The route exists only once the form has been pushed, so the connection is made here,
        // before the event loop gets a chance to pop it.
        QObject::connect(route, &PageRoute::popped, [this](const QVariant &r) {
            closed = true;
            result = r;
        });
        settle();
        return form;
    }

    // A single recorded sale is enough to hide the category section.
    void addSale()
    {
        auto sale = std::make_shared<AllVente>();
        sale->vid = "v1";
        sale->date = "2025-01-01";
        sale->montant = "1000";
        sale->client = "";
        sale->type = "vente";
        sale->recu = "1000";
        sale->auteur = "tok-shop";
        sale->mode = "cash";
        sale->cpar = "";
        sale->mtc = "0";
        sale->motif = "";
        ASSERT_TRUE(Boxes::getVentes().value().add(sale).ok());
    }

    // Gives an empty text when the label does not exist, so a missing message fails a comparison
    // instead of crashing the test.
    QString message(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    // closed must be false beforehand; otherwise the wait ends at once and the checks that follow
    // run too early.
    void saveAndWaitForClose()
    {
        click(find<QPushButton>("submitButton"));
        WAIT_FOR(closed, 35000);
    }

    // Pushes the change queue as the synchronisation does.
    UpdatesSyncService::Outcome pushQueue()
    {
        std::optional<UpdatesSyncService::Outcome> outcome;
        UpdatesSyncService::instance().flush(nullptr, [&outcome](UpdatesSyncService::Outcome o) { outcome = o; });
        // The flush reports through a callback, so the event loop has to run until it arrives. A
        // push that never reports counts as Failed, besides failing the test.
        EXPECT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 15000));
        return outcome.value_or(UpdatesSyncService::Outcome::Failed);
    }

    EditShop *form = nullptr;
    bool closed = false;
    // True after a save, and invalid when the form is left with the back button.
    QVariant result;
};

TEST(EditShopRules, fieldsAreCheckedAsTheFormShowsThem)
{
    // Each row names the rule to call, and an empty message means the text is accepted. An empty
    // email is therefore valid while an empty name, phone or address is not. In a phone number
    // spaces and hyphens are left out of the count: "77-123-45-67" has its 9 digits, "77 123 45 6"
    // only 8.
    struct Case {
        QString (*rule)(const QString &);
        QString text, message;
    } cases[] = {
        {EditShop::validateName, "", "Veuillez saisir le nom de votre boutique"},
        {EditShop::validateName, "L'Étoile", "Le nom contient des caractères invalides"},
        {EditShop::validateName, "Awa & Fils", "Le nom contient des caractères invalides"},
        {EditShop::validateName, "Chez Awa.", "Le nom contient des caractères invalides"},
        {EditShop::validateName, "Épicerie Ndèye-2 ÿ", ""},
        {EditShop::validatePhone, "", "Veuillez saisir un numéro"},
        {EditShop::validatePhone, "77 12a 45 67", "Le numéro contient des caractères invalides"},
        {EditShop::validatePhone, "68 123 45 67", "Le numéro doit commencer par 7 et contenir 9 chiffres"},
        {EditShop::validatePhone, "77 123 45 6", "Le numéro doit commencer par 7 et contenir 9 chiffres"},
        {EditShop::validatePhone, "77-123-45-67", ""},
        {EditShop::validatePhone, "77 123 45 67", ""},
        {EditShop::validateAddress, "", "Veuillez saisir votre adresse"},
        {EditShop::validateEmail, "", ""},
        {EditShop::validateEmail, "a@b", "Veuillez saisir un email valide"},
        {EditShop::validateEmail, "a b@c.sn", "Veuillez saisir un email valide"},
        {EditShop::validateEmail, "awa.diop-1@mail-pro.sn", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rule(c.text), c.message) << c.text.toStdString();
}

TEST(EditShopRules, aPictureIsSentAsItIsUnder150KbElseRedrawnAt400ThenAt300)
{
    QTemporaryDir dir;
    // Just under the threshold: the very bytes.
    QByteArray small(153599, 'x');
    QFile smallFile(dir.filePath("small.bin"));
    ASSERT_TRUE(smallFile.open(QIODevice::WriteOnly));
    smallFile.write(small);
    // Closing flushes the written bytes, so that optimizeImage finds the whole file when it opens
    // it by name.
    smallFile.close();
    EXPECT_EQ(EditShop::optimizeImage(smallFile.fileName()), small);

    // 1200 × 800: 400 on the larger side, the other in proportion.
    const QString wide = editShopNoisePicture(dir.filePath("wide.png"), 1200, 800);
    const std::optional<QByteArray> reduced = EditShop::optimizeImage(wide);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(EditShop::imageExtension(*reduced), "png");
    // The larger side goes from 1200 to 400, a third, and 800 / 3 = 266.7 is rounded to 267.
    EXPECT_EQ(editShopPictureSize(*reduced), QSize(400, 267));

    // A first pass still over 500 KB: the second pass at 300, sent whatever its size.
    const QString big = editShopNoisePicture(dir.filePath("big.png"), 2400, 2400);
    const std::optional<QByteArray> again = EditShop::optimizeImage(big);
    ASSERT_TRUE(again);
    EXPECT_EQ(editShopPictureSize(*again), QSize(300, 300));

    // A file that cannot be read gives no value, which the caller can tell from empty bytes.
    EXPECT_EQ(EditShop::optimizeImage(dir.filePath("missing.png")), std::nullopt);
}

// The four switches sent with the shop are read as the screens read them: a
// switch stored only under its key without shop id (an older version's) is
// sent as it is, not as the default; VAT, the shop's own, from its key only.
TEST_F(EditShopScreen, theSwitchesSentAreTheOnesTheScreensUse)
{
    // This key has no shop id, so VAT must ignore it and be sent as "0".
    prefs().setBool("tva_enabled", true);
    // Credit does fall back to the key without shop id: the "0" sent differs from the "1" that
    // goes out when nothing is stored.
    prefs().setBool("credit_enabled", false);
    // Where both keys exist, the one with the shop id wins, so "1" is sent in spite of the false
    // stored below.
    prefs().setBool("caisse_enabled_12", true);
    prefs().setBool("caisse_enabled", false);
    online();
    open();
    saveAndWaitForClose();
    const Json requests = requestsFor("updateShop");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    EXPECT_EQ(fields["tva"], "0") << "VAT is read from the shop's own key only";
    EXPECT_EQ(fields["credit"], "0");
    EXPECT_EQ(fields["depenses"], "1");
    EXPECT_EQ(fields["caisse"], "1");
    EXPECT_EQ(fields["data"][0]["tva"], "0");
}

TEST_F(EditShopScreen, anOnlineEditSendsExactlyTheShopFieldsStoresThemAndClosesWithTrue)
{
    online();
    open();
    EXPECT_EQ(find<QLabel>("editShopTitle")->text(), "Modifier Boutique Awa");
    type("nameField", "Awa Market");
    type("emailField", "awa@mail.sn");
    type("nineaField", "NIN-1");
    // Read before the save so that the check can ask for exactly one notification, not merely for
    // some change.
    const qint64 before = Commons::settingsChangeNotifier().value();
    EXPECT_FALSE(grabToPng(host.get(), "edit_shop_form").isEmpty());
    saveAndWaitForClose();
    EXPECT_EQ(result, QVariant(true));

    const Json requests = requestsFor("updateShop");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    // The names are collected in the order of the request and compared as a list, so a missing,
    // additional or misplaced field fails the test.
    std::vector<std::string> names;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names.push_back(it.key());
    const std::vector<std::string> expected = {"shopid", "nom", "telephone", "adresse", "montant", "email", "ninea",
                                               "registre_commerce", "iban", "cachet", "signature", "logo", "auteur",
                                               "device", "typebise", "tva", "credit", "depenses", "caisse", "data"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(fields["nom"], "Awa Market");
    EXPECT_EQ(fields["telephone"], "77 123 45 67");
    EXPECT_EQ(fields["logo"], "old_logo.png");
    EXPECT_EQ(fields["montant"], "");
    EXPECT_EQ(fields["auteur"], "tok-shop");
    EXPECT_EQ(fields["tva"], "0");
    EXPECT_EQ(fields["credit"], "1");
    EXPECT_EQ(fields["depenses"], "1");
    EXPECT_EQ(fields["caisse"], "0");
    // Without a new photo the logo travels as its stored name and no file goes with it.
    EXPECT_TRUE(requests[0]["files"].empty());
    // The same change is sent a second time as a row under data, with key names that differ in
    // part: boutique and tel here, nom and telephone above.
    const Json row = fields["data"][0];
    std::vector<std::string> rowKeys;
    for (auto it = row.begin(); it != row.end(); ++it)
        rowKeys.push_back(it.key());
    const std::vector<std::string> expectedRow = {"logo", "boutique", "tel", "adresse", "auteur", "device", "typebise",
                                                  "shopid", "email", "ninea", "registre_commerce", "iban", "cachet",
                                                  "signature", "tva", "credit", "depenses", "caisse"};
    EXPECT_EQ(rowKeys, expectedRow);
    EXPECT_EQ(row["logo"], "old_logo.png");
    EXPECT_EQ(row["device"], R"({"id":"dev-1"})");

    // A confirmed save leaves nothing in the queue; the new values are already in the preferences.
    EXPECT_TRUE(updates("shop").isEmpty());
    EXPECT_EQ(prefs().getString("boutique"), "Awa Market");
    EXPECT_EQ(prefs().getString("email"), "awa@mail.sn");
    EXPECT_EQ(prefs().getString("ninea"), "NIN-1");
    EXPECT_EQ(prefs().getString("logo"), "old_logo.png");
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), before + 1);
    EXPECT_TRUE(snack().contains("Boutique mise à jour avec succès !")) << snack().toStdString();
    // The token is sent as auteur in the request but must not show up in any log line.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-shop")) << line.toStdString();
}

TEST_F(EditShopScreen, anUnconfirmedAnswerOrNoServiceQueuesOneShopChangeAndSaysItWaits)
{
    // Four ways for a reachable service not to confirm, and one where it cannot be reached. They
    // must end alike for the user; the one difference is whether a request was received.
    struct Case {
        const char *name;
        Json shape;
        bool reachable;
    } cases[] = {
        {"500", Json::parse(R"({"status":500})"), true},
        {"html", Json::parse(R"({"raw":"<html><body>Erreur</body></html>"})"), true},
        {"empty", Json::parse(R"({"raw":""})"), true},
        {"success false", Json::parse(R"({"body":{"success":false,"message":"Boutique introuvable"}})"), true},
        {"offline", Json::object(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per case, so the requests and the queue left by the previous case
        // are cleared first.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed({{"updateShop", c.shape}}));
        c.reachable ? online() : offline();
        closed = false;
        open();
        type("nameField", "Awa Market");
        const QString changeIdBefore = QString::number(Clock::millis());
        saveAndWaitForClose();
        // The form closes with true even though nothing was confirmed, because the change is
        // stored and queued.
        EXPECT_EQ(result, QVariant(true));
        EXPECT_EQ(requestsFor("updateShop").size(), c.reachable ? 1u : 0u);
        const auto queued = updates("shop");
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued[0]->action, "update");
        EXPECT_EQ(queued[0]->keyp, "12");
        EXPECT_EQ(queued[0]->auteur, "tok-shop");
        EXPECT_LE(BusinessId::millisOf(queued[0]->upid.value_or("").toLongLong()), changeIdBefore.toLongLong());
        EXPECT_EQ(row(queued[0])["boutique"], "Awa Market");
        EXPECT_EQ(prefs().getString("boutique"), "Awa Market");
        EXPECT_TRUE(snack().contains("Mise à jour enregistrée localement. Synchronisation en attente.")) << snack().toStdString();
        host.reset();
        // The save has changed the stored name. Putting the old one back makes the next case prove
        // again that saving writes the new name.
        prefs().setString("boutique", "Boutique Awa");
    }
}

TEST_F(EditShopScreen, aLogoSavedOfflineGoesWithItsOwnQueuedChangeWhenTheQueueIsPushed)
{
    QTemporaryDir dir;
    const QString picture = editShopNoisePicture(dir.filePath("photo.png"), 1200, 900);
    offline();
    open();
    form->setChosenImage(picture);
    saveAndWaitForClose();
    const auto queued = updates("shop");
    ASSERT_EQ(queued.size(), 1);
    // The queued row names the picture by a file name made for the upload, while the preferences
    // hold the picture itself in base64.
    const std::string queuedName = row(queued[0])["logo"];
    EXPECT_TRUE(QString::fromStdString(queuedName).startsWith("logo_")) << queuedName;
    EXPECT_TRUE(QString::fromStdString(queuedName).endsWith(".png")) << queuedName;
    // The picture stays on the device for the presentation page.
    const QByteArray kept = QByteArray::fromBase64(prefs().getString("logo").value_or("").toLatin1());
    // The stored bytes are those of the reduced picture: 1200 × 900 becomes 400 × 300.
    EXPECT_EQ(editShopPictureSize(kept), QSize(400, 300));

    online();
    EXPECT_EQ(pushQueue(), UpdatesSyncService::Outcome::Sent);
    const Json sent = requestsFor("updateShop");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]["files"].size(), 1u);
    // The queued row, the file and the row sent must carry the same name, since that name is what
    // ties the shop to its picture.
    EXPECT_EQ(sent[0]["files"][0]["name"], queuedName);
    // The size of the stored copy equals that of the file sent, so the picture is not reduced a
    // second time at the push.
    EXPECT_EQ(int(sent[0]["files"][0]["size"]), kept.size());
    EXPECT_EQ(sent[0]["files"][0]["type"], "image/png");
    EXPECT_EQ(sent[0]["fields"]["data"][0]["logo"], queuedName);
    EXPECT_EQ(sent[0]["fields"]["auteur"], "tok-shop");
    EXPECT_TRUE(updates().isEmpty());
    // The waiting picture must leave the device's upload store together with its change.
    EXPECT_EQ(QueuedUploads::count(), 0);
}

TEST_F(EditShopScreen, anEditWithoutANewPhotoNeverChangesTheServicesLogo)
{
    // A logo held as picture data (as sign-in may deliver it) has no name
    // the service knows: the save leaves the logo out.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const QString inline64 = QString::fromLatin1(png.toBase64());
    prefs().setString("logo", inline64);
    online();
    open();
    type("nameField", "Awa Market");
    saveAndWaitForClose();
    Json sent = requestsFor("updateShop");
    ASSERT_EQ(sent.size(), 1u);
    // The field is left out altogether. An empty or default value would be an instruction to
    // replace the logo, and the row under data must leave it out too.
    EXPECT_FALSE(sent[0]["fields"].contains("logo")) << sent[0]["fields"].dump();
    EXPECT_TRUE(sent[0]["files"].empty());
    EXPECT_FALSE(sent[0]["fields"]["data"][0].contains("logo"));
    EXPECT_EQ(prefs().getString("logo"), inline64);

    // Two offline saves, the first with a photo: neither names another logo
    // than that photo, and the push leaves the service with it.
    ASSERT_TRUE(service->reset());
    QTemporaryDir dir;
    const QString picture = editShopNoisePicture(dir.filePath("photo.png"), 600, 600);
    offline();
    host.reset();
    closed = false;
    open();
    form->setChosenImage(picture);
    saveAndWaitForClose();
    host.reset();
    closed = false;
    open();
    type("nameField", "Awa Market 2");
    saveAndWaitForClose();
    const auto queued = updates("shop");
    // The two saves stay separate changes in the queue, so the second has to be checked for a logo
    // of its own.
    ASSERT_EQ(queued.size(), 2);
    for (const auto &update : queued)
        EXPECT_NE(row(update).value("logo", std::string()), "default.png");
    online();
    EXPECT_EQ(pushQueue(), UpdatesSyncService::Outcome::Sent);
    sent = requestsFor("updateShop");
    ASSERT_FALSE(sent.empty());
    for (const Json &request : sent) {
        EXPECT_NE(request["fields"].value("logo", std::string()), "default.png");
        EXPECT_NE(request["fields"]["data"][0].value("logo", std::string()), "default.png");
    }
    const Json &last = sent.back();
    // The second save had no photo, yet the last request carries the one from the first, so
    // whichever request the service applies last still has it.
    ASSERT_EQ(last["files"].size(), 1u) << "the latest save leaves the photo in place";
    EXPECT_EQ(last["fields"]["nom"], "Awa Market 2");
    EXPECT_TRUE(updates().isEmpty());
}

TEST_F(EditShopScreen, aConfirmedSaveSupersedesTheShopChangesQueuedBeforeIt)
{
    // An unrelated change on another table, queued first, to show that a confirmed shop save
    // removes only changes of the shop.
    RecordChange other;
    other.upid = QStringLiteral("u-other");
    other.table = QStringLiteral("product");
    other.action = QStringLiteral("update");
    other.keyp = QStringLiteral("1");
    other.data = Json::array({Json{{"pid", "p1"}}});
    ASSERT_TRUE(OfflineWrite::queue(other));

    // Refused, with a new photo: queued with its picture.
    QTemporaryDir dir;
    const QString picture = editShopNoisePicture(dir.filePath("photo.png"), 500, 500);
    online();
    // The refusal leaves both a queued change and a waiting picture, which is the state the second
    // save has to deal with.
    ASSERT_TRUE(service->seed({{"updateShop", {{"status", 500}}}}));
    open();
    form->setChosenImage(picture);
    type("nameField", "Awa Ancien");
    saveAndWaitForClose();
    ASSERT_EQ(updates("shop").size(), 1);

    // Confirmed, without a photo: it carries the waiting picture and the
    // refused change leaves the queue; the other change stays.
    ASSERT_TRUE(service->seed({{"updateShop", Json::object()}}));
    host.reset();
    closed = false;
    open();
    type("nameField", "Awa Nouveau");
    saveAndWaitForClose();
    const Json sent = requestsFor("updateShop");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["fields"]["nom"], "Awa Nouveau");
    ASSERT_EQ(sent[1]["files"].size(), 1u);
    // Equal sizes show that the second request carries the picture chosen in the first form,
    // although no photo was chosen in the second.
    EXPECT_EQ(sent[1]["files"][0]["size"], sent[0]["files"][0]["size"]);
    EXPECT_TRUE(updates("shop").isEmpty());
    ASSERT_EQ(updates("product").size(), 1);
    EXPECT_EQ(QueuedUploads::count(), 0);

    // Pushing the queue now cannot bring the older name back.
    EXPECT_EQ(pushQueue(), UpdatesSyncService::Outcome::Sent);
    // Still 2 after the push: the superseded change was not sent again. The product change leaves
    // through the "updates" request, which is searched for the old name.
    EXPECT_EQ(requestsFor("updateShop").size(), 2u);
    for (const Json &push : requestsFor("updates"))
        EXPECT_FALSE(push["fields"]["data"].dump().find("Awa Ancien") != std::string::npos);
}

TEST_F(EditShopScreen, aSmallJpegIsNamedAsAJpegAndAnUnreadablePictureKeepsTheStoredLogo)
{
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(dir.filePath("photo.jpg"), "JPEG"));
    online();
    open();
    // A picture this small is sent as it is, not redrawn, so its name and type must follow the
    // JPEG content.
    form->setChosenImage(dir.filePath("photo.jpg"));
    saveAndWaitForClose();
    const Json sent = requestsFor("updateShop");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(sent[0]["files"][0]["name"]).endsWith(".jpg"));
    EXPECT_EQ(sent[0]["files"][0]["type"], "image/jpeg");

    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // 2000 bytes are far below the threshold, so optimizeImage alone would hand them on unchanged.
    // The save has to notice by itself that they are no picture.
    broken.write(QByteArray(2000, 'z'));
    broken.close();
    prefs().setString("logo", "old_logo.png");
    host.reset();
    closed = false;
    open();
    form->setChosenImage(broken.fileName());
    click(find<QPushButton>("submitButton"));
    // The form stays open after this refusal, so the test waits for the saving state to end
    // instead of for the form to close.
    WAIT_FOR(!form->isSaving(), 5000);
    EXPECT_TRUE(snack().contains("Image illisible")) << snack().toStdString();
    EXPECT_EQ(prefs().getString("logo"), "old_logo.png");
    EXPECT_EQ(requestsFor("updateShop").size(), 1u);
    // The unreadable choice is dropped, and the stored logo stays as it was.
    EXPECT_FALSE(form->chosenImage());
    click(find<QPushButton>("backButton"));
    EXPECT_TRUE(closed);
    // Going back pops the route without a value, which tells the opener that nothing was saved.
    EXPECT_FALSE(result.isValid());
}

TEST_F(EditShopScreen, theCategoryChoiceShowsOnlyWhileNoSaleIsRecorded)
{
    online();
    prefs().remove("typebise");
    open();
    // The categories come from the service, so the box appears some time after the form.
    WAIT_FOR(find<QComboBox>("categoryBox") != nullptr, 5000);
    auto *box = find<QComboBox>("categoryBox");
    EXPECT_EQ(box->currentIndex(), -1);
    type("nameField", "Awa Market");
    click(find<QPushButton>("submitButton"));
    EXPECT_EQ(message("categoryMessage"), "Veuillez choisir une catégorie");
    EXPECT_TRUE(requestsFor("updateShop").empty());
    // The item is found by the code kept as its data, not by its text, and that code is what is
    // sent and stored.
    box->setCurrentIndex(box->findData("3"));
    EXPECT_EQ(box->currentText(), box->currentText().toUpper());
    saveAndWaitForClose();
    EXPECT_EQ(requestsFor("updateShop")[0]["fields"]["typebise"], "3");
    EXPECT_EQ(prefs().getString("typebise"), "3");

    // A server error: the red box; a recorded sale: no section at all.
    host.reset();
    ASSERT_TRUE(service->seed({{"catalogue", {{"status", 500}}}}));
    open();
    // A category is stored by now, and the section still loads and shows its error: what hides it
    // is a recorded sale, not a category already chosen.
    WAIT_FOR(find("categoryError") != nullptr, 5000);
    EXPECT_TRUE(find<QLabel>("categoryError")->text().contains("Error during fetching data"));
    host.reset();
    ASSERT_TRUE(service->seed({{"catalogue", Json::object()}}));
    addSale();
    open();
    // Absence is watched for a while because the section arrives late; a single look right after
    // opening would prove nothing.
    EXPECT_STAYS(find("categorySlot") == nullptr, 300);
}

TEST_F(EditShopScreen, thePhotoSheetSetsThePictureAndACancelledPickDropsIt)
{
    QTemporaryDir dir;
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(dir.filePath("photo.png")));
    EditShopPicker picker;
    // The picker is a local object, so the shared instance is set back at the end, before it is
    // destroyed.
    ImagePicker::setInstance(&picker);
    picker.path = dir.filePath("photo.png");
    open();
    click(find<QPushButton>("logoCameraButton"));
    ASSERT_NE(find("photoSheet"), nullptr);
    click(find<QPushButton>("cameraButton"));
    EXPECT_EQ(form->chosenImage(), dir.filePath("photo.png"));
    // The sheet may need some turns of the event loop to go away, whereas the picture is set at
    // once.
    QTRY_VERIFY(find("photoSheet") == nullptr);
    picker.path.reset();
    click(find<QPushButton>("logoCameraButton"));
    click(find<QPushButton>("galleryButton"));
    // A cancelled pick does not keep the earlier choice: the picture taken with the camera just
    // before is gone.
    EXPECT_FALSE(form->chosenImage());
    EXPECT_EQ(picker.sources, (QList<ImageSource>{ImageSource::Camera, ImageSource::Gallery}));
    // The form asks the picker for no size or quality limit; reducing the picture is left to
    // optimizeImage.
    EXPECT_FALSE(picker.limited);
    ImagePicker::setInstance(nullptr);
}

TEST_F(EditShopScreen, invalidFieldsShowTheirMessagesAndSendNothing)
{
    online();
    open();
    type("nameField", "L'Étoile");
    find<QLineEdit>("phoneField")->setText("68 123 45 67");
    type("emailField", "a@b");
    find<QPlainTextEdit>("addressField")->setPlainText("");
    click(find<QPushButton>("submitButton"));
    // The four messages come from one click, so checking does not stop at the first invalid field.
    EXPECT_EQ(message("nameMessage"), "Le nom contient des caractères invalides");
    EXPECT_EQ(message("phoneMessage"), "Le numéro doit commencer par 7 et contenir 9 chiffres");
    EXPECT_EQ(message("addressMessage"), "Veuillez saisir votre adresse");
    EXPECT_EQ(message("emailMessage"), "Veuillez saisir un email valide");
    EXPECT_FALSE(form->isSaving());
    // A request could leave shortly after the click, so the list must stay empty for a moment, not
    // just be empty now.
    EXPECT_STAYS(requestsFor("updateShop").empty(), 200);
    EXPECT_FALSE(grabToPng(host.get(), "edit_shop_errors").isEmpty());
}

TEST_F(EditShopScreen, theFormReadsInBothModes)
{
    // The callback builds a new form each time it is called, so its widgets are created under the
    // mode in force and carry nothing over from the previous one.
    expectReadableInBothModes(QStringLiteral("edit_shop_form"), [this](ThemeMode) -> QWidget * {
        host.reset();
        navigator = nullptr;
        open();
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("edit_shop_errors"), [this](ThemeMode) -> QWidget * {
        host.reset();
        navigator = nullptr;
        open();
        type("nameField", "L'Étoile");
        find<QLineEdit>("phoneField")->setText("68 123 45 67");
        type("emailField", "a@b");
        find<QPlainTextEdit>("addressField")->setPlainText("");
        // The messages appear only after a refused submit, so this state has to be produced again
        // for each new form.
        click(find<QPushButton>("submitButton"));
        settle();
        return host.get();
    });
}

} // namespace
