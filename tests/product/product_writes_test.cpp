/*
 * Drives the product create, update and delete paths of ProductWrites against local boxes and a
 * test service, and checks what each one leaves behind. A case first picks how the service
 * answers, or goes offline, then runs one write and waits for its callback. It then compares up to
 * four traces: the stored record, the request received, the acknowledgement and the queue of
 * changes still to send. Those traces are shared state that grows within a case, so a case that
 * runs several writes clears them or counts on from the earlier total. Later cases cover the queue
 * being pushed and a store that refuses writes.
 */
#include "product/product_fixture.h"

#include "models/business_id.h"
#include "models/store/record_store.h"
#include "services/queued_uploads.h"
#include "services/updates_sync_service.h"
#include "support/test_store.h"

#include <QBuffer>
#include <QFile>

namespace {

// The box stays readable; each of its writes fails as on a full disk.
void failWritesOf(const char *name)
{
    TestStore::failWritesOf(QString::fromLatin1(name));
}

// Turns the callback style of ProductWrites into blocking calls: create() and update() return only
// once the callback has run or 8000 ms have passed. produit() and editOf() build valid inputs, so
// each test changes only the field it is about.
class ProductWritesTest : public ProductFixture
{
protected:
    // Runs one creation to its end.
    ProductWrites::CreationResult create(const ProductWrites::CreationValues &values)
    {
        // Empty means the callback has not run yet, which no CreationResult value could express.
        // After a timeout the expectation fails and a default result is returned, so the caller
        // still has something to examine.
        std::optional<ProductWrites::CreationResult> result;
        ProductWrites::createProduct(values, nullptr, [&](const ProductWrites::CreationResult &r) { result = r; });
        EXPECT_TRUE(TestWait::until([&] { return result.has_value(); }, 8000));
        return result.value_or(ProductWrites::CreationResult());
    }

    // Quantity and price are text, as they would be typed, so a test can pass input that is not a
    // number. The default pid suits one creation per test; tests that create several products pass
    // a different pid for each.
    static ProductWrites::CreationValues produit(const QString &pid = QStringLiteral("1718000000001"))
    {
        ProductWrites::CreationValues v;
        v.pid = pid;
        v.nom = QStringLiteral("Savon");
        v.prix = QStringLiteral("500");
        v.quant = QStringLiteral("4");
        return v;
    }

    void update(const std::shared_ptr<AllProduct> &product, const ProductWrites::UpdateValues &values)
    {
        // The WriteResult is dropped here, so callers judge the update by the stored record, the
        // requests and the queue. Tests that need the result call updateProduct themselves.
        bool done = false;
        ProductWrites::updateProduct(product, values, nullptr, [&](const ProductWrites::WriteResult &) { done = true; });
        EXPECT_TRUE(TestWait::until([&] { return done; }, 8000));
    }

    // Starts from the product's present values, so an update changes only what the test then
    // overrides. Absent texts become empty strings, while quant and unite are handed over as they
    // are. The changeId is the upid under which the change is queued if the service does not
    // confirm it.
    static ProductWrites::UpdateValues editOf(const AllProduct &p, const QString &changeId)
    {
        ProductWrites::UpdateValues v;
        v.changeId = changeId;
        v.upcean = p.upcean.value_or(QString());
        v.nom = p.nom.value_or(QString());
        v.prix = p.prix.value_or(QString());
        v.typec = p.typec.value_or(QString());
        v.tpd = p.tpd.value_or(QString());
        v.quant = p.quant;
        v.unite = p.unite;
        return v;
    }
};

TEST_F(ProductWritesTest, AnOpeningQuantityBelowZeroOrNotANumberIsRefusedAndNothingIsWritten)
{
    answerWith("ok");
    // The second value uses U+2212, the typographic minus, which is a different character from the
    // ASCII hyphen of the first. The third puts blanks around a negative decimal, so trimming must
    // not hide the sign.
    for (const QString &quant : {QStringLiteral("-5"), QStringLiteral("\u22125"), QStringLiteral(" -0.5 "),
                                 QStringLiteral("cinq")}) {
        ProductWrites::CreationValues v = produit();
        v.quant = quant;
        const auto result = create(v);
        EXPECT_EQ(result.outcome, ProductWrites::CreationOutcome::Failed) << quant.toStdString();
        EXPECT_EQ(result.error, QStringLiteral("La quantité initiale doit être un nombre positif ou nul"));
        EXPECT_TRUE(Boxes::getProducts().value().values().empty()) << quant.toStdString();
    }
    // The service would have answered ok, so a count of zero shows that the refusal comes before
    // any request is made.
    EXPECT_EQ(requestsFor("products", "create").size(), 0u);
    // Zero, blanks around and a decimal stay openings.
    for (const QString &quant : {QStringLiteral("0"), QStringLiteral(" 12 "), QStringLiteral("2.5")}) {
        // The three accepted creations land in the same box, so each takes a new pid.
        ProductWrites::CreationValues v = produit(QString::number(BusinessId::next()));
        v.quant = quant;
        EXPECT_TRUE(create(v).written()) << quant.toStdString();
    }
}

TEST_F(ProductWritesTest, CreationSendsTheFieldsInOrderAndKeepsTheAcknowledgement)
{
    answerWith("ok");
    ProductWrites::CreationValues v = produit();
    v.reference = QStringLiteral("R-1");
    const auto result = create(v);
    ASSERT_EQ(result.outcome, ProductWrites::CreationOutcome::Sent);
    const Json sent = requestsFor("products", "create");
    ASSERT_EQ(sent.size(), 1u);
    // The comparison covers order as well as presence: moving, adding or dropping a field in the
    // request breaks it.
    const QStringList expected = {"pid", "upcean", "nom", "prix", "quant", "image", "token", "tpd", "shopid", "device",
                                  "typec", "reference", "description", "categorie", "fournisseur", "prixAchat", "unite",
                                  "seuilMin", "seuilMax", "marque", "modele", "notes", "tva", "codeFournisseur",
                                  "emplacement", "expiration", "vendParDemiUnite", "isActive", "dateCreation",
                                  "dateModification", "data"};
    QStringList names = fieldNames(sent[0]);
    // Counting from zero, pid is 0 and shopid is 8, so device belongs at 9. Putting it in when it
    // is absent lets one expected list serve both cases.
    if (!names.contains(QStringLiteral("device")))
        names.insert(9, QStringLiteral("device")); // absent when the device text is empty
    EXPECT_EQ(names, expected);
    // An empty barcode field: the product id is the barcode.
    EXPECT_EQ(field(sent[0], "upcean"), QStringLiteral("1718000000001"));
    EXPECT_EQ(field(sent[0], "image"), QStringLiteral("default.png"));
    // The data field repeats the change as a list holding one envelope, and the envelope's own
    // data is again a list holding the product row. That is why the row is reached through two [0]
    // steps.
    const Json envelope = sent[0]["fields"]["data"][0];
    EXPECT_EQ(envelope["upid"], "1718000000001");
    EXPECT_EQ(envelope["table"], "product");
    EXPECT_EQ(envelope["action"], "create");
    EXPECT_EQ(envelope["key"], 1);
    EXPECT_EQ(envelope["data"][0]["image"], "default.png");
    EXPECT_TRUE(envelope["data"][0]["description"].is_null());
    EXPECT_TRUE(sent[0]["files"].empty());
    ASSERT_EQ(acknowledgements().size(), 1);
    // The two identifiers have different sources: upid is the one the service answered with, inid
    // is the product's own pid.
    EXPECT_EQ(acknowledgements()[0]->upid, QStringLiteral("srv-1718000000001"));
    EXPECT_EQ(acknowledgements()[0]->inid, QStringLiteral("1718000000001"));
    EXPECT_TRUE(queued().isEmpty());
    // The token travels in the request fields but must never reach the log.
    EXPECT_FALSE(logged(QStringLiteral("tok-secret")));
}

TEST_F(ProductWritesTest, AnswerWithoutUpidAcknowledgesUnderTheProductId)
{
    answerWith("no_upid");
    create(produit());
    ASSERT_EQ(acknowledgements().size(), 1);
    EXPECT_EQ(acknowledgements()[0]->upid, QStringLiteral("1718000000001"));
}

// A change the server did not confirm waits in the queue, once, under its
// own upid (refused, not JSON, or a body that never finishes).
TEST_F(ProductWritesTest, UnconfirmedCreationIsQueuedOnce)
{
    // The slow mode never completes its answer, so only this timeout ends the request. At 300 ms
    // it falls well inside the 8000 ms that create() waits.
    ProductWrites::setAnswerTimeoutMsForTesting(300);
    for (const std::string mode : {"500", "html", "slow"}) {
        SCOPED_TRACE(mode);
        // Emptying the queue on each turn makes the count of 1 below belong to the current mode
        // alone.
        ASSERT_TRUE(Boxes::getUpdates().value().box()->clear().ok());
        answerWith(mode);
        const QString pid = BusinessId::nextText();
        const auto result = create(produit(pid));
        // written() speaks of the local store, not of the service: it holds here although no mode
        // confirmed the creation.
        ASSERT_TRUE(result.written());
        ASSERT_EQ(queued().size(), 1);
        EXPECT_EQ(queued()[0]->upid, pid);
        EXPECT_EQ(queued()[0]->action, QStringLiteral("create"));
        // keyp is the key the record has in its box, as text, and not the pid, which is already
        // carried by upid.
        EXPECT_EQ(queued()[0]->keyp, result.product->key()->toString());
        EXPECT_TRUE(acknowledgements().isEmpty());
    }
    EXPECT_TRUE(logged(QStringLiteral("Timeout")));
}

TEST_F(ProductWritesTest, OfflineCreationKeepsThePhotoLocallyAndQueuesTheMarker)
{
    offline();
    ProductWrites::CreationValues v = produit();
    v.photoPath = writePhoto(QStringLiteral("savon.png"), 40, 30);
    const auto result = create(v);
    ASSERT_EQ(result.outcome, ProductWrites::CreationOutcome::Queued);
    QFile photo(*v.photoPath);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    // The record holds the file's exact bytes in base64; a picture this small is not re-encoded.
    EXPECT_EQ(result.product->image, QString::fromLatin1(photo.readAll().toBase64()));
    ASSERT_EQ(queued().size(), 1);
    // The queued row carries only a marker in place of the picture, so the queue does not hold the
    // image data.
    EXPECT_EQ(queued()[0]->dataJson()[0]["image"], "uploaded.png");
}

TEST_F(ProductWritesTest, UnreadablePhotoIsNotCalledUploaded)
{
    answerWith("ok");
    ProductWrites::CreationValues v = produit();
    // No photo is ever written under this name, so reading it fails. The creation must still go
    // out, with the default image name in both the field and the row, and with no file attached.
    v.photoPath = files.filePath(QStringLiteral("gone.png"));
    create(v);
    const Json sent = requestsFor("products", "create");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "image"), QStringLiteral("default.png"));
    EXPECT_EQ(sent[0]["fields"]["data"][0]["data"][0]["image"], "default.png");
    EXPECT_TRUE(sent[0]["files"].empty());
}

TEST_F(ProductWritesTest, KindRulesAndMissingSession)
{
    offline();
    // A service is given a barcode, a quantity of 9 and an expiry date on purpose: each must be
    // overridden, to an empty text, "0" and no value.
    ProductWrites::CreationValues service = produit();
    service.tpd = QStringLiteral("Service");
    service.barcodeField = QStringLiteral("123");
    service.quant = QStringLiteral("9");
    service.expiration = QStringLiteral("2030-01-01");
    auto r = create(service);
    EXPECT_EQ(r.product->upcean, QString());
    EXPECT_EQ(r.product->quant, QStringLiteral("0"));
    EXPECT_EQ(r.product->unite, QStringLiteral("unité"));
    EXPECT_FALSE(r.product->expiration.has_value());
    // For a consumable the price is what gets overridden: 1500 becomes "0". Its barcode stays
    // empty too, where an ordinary product would take its pid.
    ProductWrites::CreationValues consumable = produit(QStringLiteral("1718000000002"));
    consumable.tpd = QStringLiteral("Consommable");
    consumable.prix = QStringLiteral("1500");
    r = create(consumable);
    EXPECT_EQ(r.product->prix, QStringLiteral("0"));
    EXPECT_EQ(r.product->upcean, QString());

    // Without a token a creation is refused outright, so the box still holds only the two earlier
    // products. An update in the same situation is kept and queued instead.
    prefs().remove(QStringLiteral("token"));
    r = create(produit(QStringLiteral("1718000000003")));
    EXPECT_EQ(r.outcome, ProductWrites::CreationOutcome::MissingSession);
    EXPECT_EQ(r.error, QStringLiteral("Erreur: Token ou shopid manquant"));
    EXPECT_EQ(Boxes::getProducts().value().length(), 2);
}

TEST_F(ProductWritesTest, ShrinkKeepsProportionsAndSmallFilesStayAsTheyAre)
{
    const QString big = writePhoto(QStringLiteral("wide.png"), 1200, 800, 204800);
    // The longer side is brought down to 600 and the other follows: 1200x800 is halved to 600x400,
    // and 800x1200 to 400x600.
    std::optional<QByteArray> shrunk = ProductWrites::optimizeImage(big);
    ASSERT_TRUE(shrunk.has_value());
    EXPECT_EQ(QImage::fromData(*shrunk).size(), QSize(600, 400));
    const QString tall = writePhoto(QStringLiteral("tall.png"), 800, 1200, 204800);
    EXPECT_EQ(QImage::fromData(*ProductWrites::optimizeImage(tall)).size(), QSize(400, 600));
    // The limit is 204800 bytes. One byte below it the data comes back untouched without being
    // decoded, which is why even these meaningless bytes pass. At the limit itself they must be
    // decoded, and that fails.
    const QByteArray small(204799, 'x');
    EXPECT_EQ(ProductWrites::optimizeImageBytes(small), small);
    EXPECT_FALSE(ProductWrites::optimizeImageBytes(QByteArray(204800, 'x')).has_value()); // not a picture
}

TEST_F(ProductWritesTest, UpdateSendsTheFieldsInOrderWithTheShrunkPhoto)
{
    answerWith("ok");
    auto product = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    // Set before editOf() copies the product, so that the 7 is carried into the update and shows
    // up in the request.
    product->quant = QStringLiteral("7");
    ProductWrites::UpdateValues v = editOf(*product, QStringLiteral("1718000000100"));
    v.nom = QStringLiteral("Riz parfumé");
    v.marque = QStringLiteral("Oncle");
    v.selectedExpiry = QDate(2025, 12, 25);
    v.photoPath = writePhoto(QStringLiteral("photo.png"), 1200, 800, 204800);
    update(product, v);
    const Json sent = requestsFor("products", "update");
    ASSERT_EQ(sent.size(), 1u);
    QStringList names = fieldNames(sent[0]);
    // The device field may or may not be present, so it is left out of the comparison.
    names.removeAll(QStringLiteral("device"));
    EXPECT_EQ(names, (QStringList{"key", "upcean", "nom", "prix", "quant", "typec", "tpd", "marque", "vendParDemiUnite",
                                  "isActive", "dateModification", "dateCreation", "token", "shopid", "data"}));
    EXPECT_EQ(field(sent[0], "quant"), QStringLiteral("7"));
    ASSERT_EQ(sent[0]["files"].size(), 1u);
    EXPECT_EQ(sent[0]["files"][0]["field"], "file");
    EXPECT_EQ(sent[0]["files"][0]["name"], "photo.png");
    // The picture kept in the record and the one sent must be the same shrunk version: the stored
    // bytes decode to 600x400, and their count equals the size of the file received.
    const QByteArray stored = QByteArray::fromBase64(product->image->toLatin1());
    EXPECT_EQ(QImage::fromData(stored).size(), QSize(600, 400));
    EXPECT_EQ(qint64(sent[0]["files"][0]["size"].get<int>()), stored.size());
    const Json row = sent[0]["fields"]["data"][0]["data"][0];
    // The row inside the data field names a marker, since the picture itself travels as the
    // attached file. The chosen date is written as year, month and day.
    EXPECT_EQ(row["image"], "uploaded.png");
    EXPECT_EQ(row["expiration"], "2025-12-25");
    EXPECT_EQ(Boxes::getProducts().value().get(*product->key())->nom, QStringLiteral("Riz parfumé"));
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(ProductWritesTest, UpdateRefusedOrWithoutSessionIsQueuedNeverDropped)
{
    auto product = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    answerWith("500");
    update(product, editOf(*product, QStringLiteral("1718000000200")));
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued()[0]->upid, QStringLiteral("1718000000200"));
    EXPECT_EQ(queued()[0]->action, QStringLiteral("update"));

    // With no token the update must not be attempted. The service is set back to ok so that a
    // request sent by mistake would succeed and raise the count above 1.
    prefs().remove(QStringLiteral("token"));
    answerWith("ok");
    update(product, editOf(*product, QStringLiteral("1718000000201")));
    EXPECT_EQ(requestsFor("products", "update").size(), 1u); // only the refused one was sent
    ASSERT_EQ(queued().size(), 2);
    EXPECT_EQ(queued()[1]->upid, QStringLiteral("1718000000201"));
}

TEST_F(ProductWritesTest, DeletionRemovesLocationRowsAndQueuesWhenNotConfirmed)
{
    auto product = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    auto other = addProduct(QStringLiteral("p2"), QStringLiteral("Mil"), QStringLiteral("600124"), QStringLiteral("900"));
    // One location row per product, such as p1_L1 and p2_L1, shows that a deletion picks rows by
    // product: both share the location L1, yet only the row of p1 may go.
    for (const QString &pid : {QStringLiteral("p1"), QStringLiteral("p2")}) {
        auto row = std::make_shared<ProductLocationStock>();
        row->stockId = pid + QStringLiteral("_L1");
        row->productId = pid;
        row->locationId = QStringLiteral("L1");
        row->quantity = 3;
        row->lastUpdated = QStringLiteral("2026-01-02T08:00:00.000");
        ASSERT_TRUE(Boxes::getProductLocationStocks().value().put(StoreKey(*row->stockId), row).ok());
    }
    answerWith("500");
    bool done = false;
    // done takes the value of written, so the wait ends well only if the deletion was made
    // locally, even though the service answers 500.
    ProductWrites::deleteProduct(product, nullptr, [&](const ProductWrites::WriteResult &r) { done = r.written; });
    ASSERT_TRUE(TestWait::until([&] { return done; }, 8000));
    EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    ASSERT_EQ(Boxes::getProductLocationStocks().value().length(), 1);
    EXPECT_EQ(Boxes::getProductLocationStocks().value().values()[0]->productId, QStringLiteral("p2"));
    const Json sent = requestsFor("products", "delete");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fieldNames(sent[0]), (QStringList{"key", "pid", "token", "shopid", "device"}));
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued()[0]->action, QStringLiteral("delete"));
    // The queued deletion has to carry the pid itself, because the product is no longer in its
    // box.
    EXPECT_EQ(queued()[0]->dataJson()[0]["pid"], "p1");

    answerWith("ok");
    // Without this reset the next wait would return at once on the first deletion's result.
    done = false;
    ProductWrites::deleteProduct(other, nullptr, [&](const ProductWrites::WriteResult &r) { done = r.written; });
    ASSERT_TRUE(TestWait::until([&] { return done; }, 8000));
    EXPECT_EQ(Boxes::getProducts().value().length(), 0);
    // Requests add up over the test: the refused deletion of p1 and the confirmed one of p2 make
    // 2, while the queue still holds only the first.
    EXPECT_EQ(requestsFor("products", "delete").size(), 2u);
    EXPECT_EQ(queued().size(), 1); // a confirmed deletion is not queued
}

// The queue's push carries rows only: the picture of a product created
// offline goes with its own creation request when the queue is pushed.
TEST_F(ProductWritesTest, AProductCreatedOfflineReachesTheServiceWithItsPicture)
{
    // Starts from no pending uploads, so that the zero at the end speaks of this product's picture
    // alone.
    ASSERT_TRUE(QueuedUploads::clear());
    offline();
    ProductWrites::CreationValues v = produit(BusinessId::nextText());
    v.photoPath = writePhoto(QStringLiteral("savon.png"), 40, 30);
    const auto result = create(v);
    ASSERT_EQ(result.outcome, ProductWrites::CreationOutcome::Queued);
    EXPECT_TRUE(requestsFor("products", "create").empty());
    QFile photo(*v.photoPath);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    // The expected size is that of the original file, as a picture this small is sent without
    // being shrunk.
    const qint64 size = photo.size();

    online();
    answerWith("ok");
    std::optional<UpdatesSyncService::Outcome> pushed;
    // The optional separates a push that has not ended from one that ended with another outcome,
    // which the expectation below would then show.
    UpdatesSyncService::instance().flush(nullptr, [&](UpdatesSyncService::Outcome o) { pushed = o; });
    ASSERT_TRUE(TestWait::until([&] { return pushed.has_value(); }, 8000));
    EXPECT_EQ(*pushed, UpdatesSyncService::Outcome::Sent);

    const Json sent = requestsFor("products", "create");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]["files"].size(), 1u);
    EXPECT_EQ(sent[0]["files"][0]["field"], "file");
    EXPECT_EQ(sent[0]["files"][0]["name"], "savon.png");
    EXPECT_EQ(qint64(sent[0]["files"][0]["size"].get<int>()), size);
    EXPECT_EQ(field(sent[0], "token"), QStringLiteral("tok-secret"));
    // The request made at push time keeps the upid of the offline creation, which is the product's
    // pid.
    EXPECT_EQ(sent[0]["fields"]["data"][0]["upid"], JsonText::toStd(v.pid));
    // Both stores must be empty after a successful push: the queued change and the picture waiting
    // with it. Something left in either would still be pending.
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(QueuedUploads::count(), 0);
}

// A change this device could not write, or could not keep for sending while
// offline, is never sent, and the record is left as it was.
TEST_F(ProductWritesTest, AWriteTheStoreRefusesSendsNothingAndChangesNothing)
{
    answerWith("ok");
    auto product = addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("600123"), QStringLiteral("1500"));
    // The product is added first, since adding it needs this same box to accept writes. The
    // service answers ok, so the absence of a request can only come from the failed local write.
    failWritesOf("prodcts");
    std::optional<ProductWrites::WriteResult> updated;
    ProductWrites::UpdateValues v = editOf(*product, QStringLiteral("1718000000300"));
    v.nom = QStringLiteral("Riz parfumé");
    ProductWrites::updateProduct(product, v, nullptr, [&](const ProductWrites::WriteResult &r) { updated = r; });
    ASSERT_TRUE(TestWait::until([&] { return updated.has_value(); }, 8000));
    EXPECT_FALSE(updated->written);
    EXPECT_FALSE(updated->error.isEmpty());
    // Both copies are checked: the object the caller holds and the record read back from the box.
    // Neither may show the new name.
    EXPECT_EQ(product->nom, QStringLiteral("Riz"));
    EXPECT_EQ(Boxes::getProducts().value().get(*product->key())->nom, QStringLiteral("Riz"));
    EXPECT_TRUE(requestsFor("products", "update").empty());
    EXPECT_TRUE(queued().isEmpty());

    // Deleting offline while the queue cannot keep the deletion: the product
    // and its rows per location stay.
    ASSERT_TRUE(TestStore::openEveryBox());
    // The boxes were opened again just before, because this second half has to write a product and
    // a location row before the next failure is set up.
    product = addProduct(QStringLiteral("p2"), QStringLiteral("Mil"), QStringLiteral("600124"), QStringLiteral("900"));
    auto row = std::make_shared<ProductLocationStock>();
    row->stockId = QStringLiteral("p2_L1");
    row->productId = QStringLiteral("p2");
    row->locationId = QStringLiteral("L1");
    row->quantity = 3;
    row->lastUpdated = QStringLiteral("2026-01-02T08:00:00.000");
    ASSERT_TRUE(Boxes::getProductLocationStocks().value().put(StoreKey(*row->stockId), row).ok());
    // A copy of the key taken before the deletion, so the lookups below do not depend on the state
    // of the product object.
    const StoreKey kept = *product->key();
    offline();
    // Only the queue's box fails here; the product boxes would accept the deletion. It must still
    // be given up, because offline the queue is the only way for it to reach the service later.
    failWritesOf("updates");
    std::optional<ProductWrites::WriteResult> deleted;
    ProductWrites::deleteProduct(product, nullptr, [&](const ProductWrites::WriteResult &r) { deleted = r; });
    ASSERT_TRUE(TestWait::until([&] { return deleted.has_value(); }, 8000));
    EXPECT_FALSE(deleted->written);
    EXPECT_TRUE(deleted->error.contains(QStringLiteral("n'a pas pu être gardée"))) << deleted->error.toStdString();
    ASSERT_TRUE(Boxes::getProducts().value().get(kept));
    EXPECT_EQ(Boxes::getProducts().value().get(kept)->nom, QStringLiteral("Mil"));
    EXPECT_EQ(Boxes::getProductLocationStocks().value().length(), 1);
}

} // namespace
