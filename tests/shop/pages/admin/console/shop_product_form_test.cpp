/*
 * Checks the forms that add and edit a shop's product, first their rules as plain functions, then
 * the forms on screen. A screen test fills the fields, calls saveProduct() or updateProduct(), and
 * waits for the recorded request or for the end of saving, because the answer comes through the
 * event loop. The "addstock" request is then read back, both its flat fields and the "data"
 * envelope that carries the record again. Seeded answers bring about the failures, and the local
 * indates box shows whether a creation left an acknowledgement.
 */
#include "shop/shop_fixture.h"
#include "models/business_id.h"
#include "console_look_fixture.h"

#include "models/change_queue_records.h"
#include "platform/api_client.h"
#include "shop/pages/admin/console/shop_product_form.h"
#include "support/grab.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>

namespace {

using namespace ShopProductRules;

} // namespace

TEST(ShopProductRulesTest, PriceIsAPointDecimalNumber)
{
    // The validators return the message to show, so an empty string means valid. Spaces around the
    // number are accepted, and so is a missing leading zero.
    for (const char *good : {"1500", "1500.50", " 12 ", "0.5", ".5"})
        EXPECT_EQ(validatePrice(QString::fromUtf8(good)), QString()) << good;
    EXPECT_EQ(validatePrice(QStringLiteral("  ")), QStringLiteral("Le prix est obligatoire"));
    for (const char *bad : {"1,5", "12abc", "1 500", "inf", "nan", "--1"})
        EXPECT_EQ(validatePrice(QString::fromUtf8(bad)), QStringLiteral("Le prix doit être un nombre valide")) << bad;
    EXPECT_EQ(validateName(QStringLiteral("   ")), QStringLiteral("Le nom est obligatoire"));
}

TEST(ShopProductRulesTest, UnitsFromStoredValues)
{
    ASSERT_EQ(unitChoices().size(), 16);
    EXPECT_EQ(unitChoices().last().value, QStringLiteral("autre"));
    struct Case {
        const char *stored;
        const char *selected;
        bool custom;
        const char *sent;
    };
    // A stored unit outside the list, such as "tonne", selects "autre" and is kept as custom text,
    // so saving sends "tonne" back unchanged. A stored "autre" is a plain choice and is sent as
    // such.
    for (const Case &c : {Case{"", "", false, ""}, Case{"kg", "kg", false, "kg"}, Case{"tonne", "autre", true, "tonne"},
                          Case{"autre", "autre", false, "autre"}}) {
        const UnitSelection s = unitSelectionOf(QString::fromUtf8(c.stored));
        EXPECT_EQ(s.selected, QString::fromUtf8(c.selected)) << c.stored;
        EXPECT_EQ(s.custom, c.custom) << c.stored;
        EXPECT_EQ(unitToSend(s), QString::fromUtf8(c.sent)) << c.stored;
    }
    // A custom unit made only of spaces sends an empty string, not the word "autre".
    EXPECT_EQ(unitToSend(UnitSelection{QStringLiteral("autre"), true, QStringLiteral("   ")}), QString());
}

TEST(ShopProductRulesTest, CreationAnswers)
{
    // `id` without a value means that the answer names no id, which an accepted answer may do as
    // well.
    struct Case {
        const char *body;
        bool accepted;
        std::optional<QString> id;
    };
    // A numeric id becomes text, 42 giving "42", and a null "pid" gives no id without refusing the
    // answer. A list is accepted when it has an element, a string unless it is empty or "false". A
    // bare number, true or null is refused.
    for (const Case &c : {Case{R"({"success":true})", true, std::nullopt}, Case{R"({"upid":42})", true, QStringLiteral("42")},
                          Case{R"({"status":"success","id":"7"})", true, QStringLiteral("7")},
                          Case{R"({"pid":null,"tab":"x"})", true, std::nullopt}, Case{R"({"message":"non"})", false, std::nullopt},
                          Case{R"({"success":false})", false, std::nullopt}, Case{"[]", false, std::nullopt},
                          Case{"[1]", true, std::nullopt}, Case{R"("false")", false, std::nullopt},
                          Case{R"("")", false, std::nullopt}, Case{R"("ok")", true, std::nullopt},
                          Case{"3", false, std::nullopt}, Case{"true", false, std::nullopt}, Case{"null", false, std::nullopt}}) {
        const CreationAnswer a = readCreationAnswer(QByteArray(c.body));
        EXPECT_FALSE(a.parseError.has_value()) << c.body;
        EXPECT_EQ(a.accepted, c.accepted) << c.body;
        EXPECT_EQ(a.id, c.id) << c.body;
    }
    // A body that is not JSON sets parseError. The refusals above are readable JSON and leave it
    // unset, so the two kinds of failure stay apart.
    EXPECT_TRUE(readCreationAnswer("<html>").parseError.has_value());
}

TEST(ShopProductRulesTest, UpdateAnswers)
{
    struct Case {
        int status;
        const char *body;
        bool accepted;
    };
    // Unlike unreadable text, an empty body with status 200 counts as accepted. The status comes
    // first: a 500 is refused even when its body reports success.
    for (const Case &c : {Case{200, R"({"success":true})", true}, Case{200, "", true}, Case{200, "<html>erreur</html>", false},
                          Case{200, R"({"success":false})", false}, Case{200, R"({"status":"error"})", false},
                          Case{200, R"({"error":"refusé"})", false}, Case{500, R"({"success":true})", false}}) {
        ApiReply reply;
        reply.status = c.status;
        reply.body = c.body;
        EXPECT_EQ(updateAccepted(reply), c.accepted) << c.status << c.body;
    }
    EXPECT_EQ(pictureFileName(QStringLiteral("/tmp/photos/riz.jpg")), QStringLiteral("riz.jpg"));
    // A path that ends in a slash has no file name, so the fixed name is used.
    EXPECT_EQ(pictureFileName(QStringLiteral("/tmp/photos/")), QStringLiteral("product.png"));
}

class ShopProductFormScreen : public ShopFixture
{
protected:
    // Sets the two fields that have a validator and leaves the others at the form's own values.
    void fill(const QString &name, const QString &price)
    {
        find<QLineEdit>(QStringLiteral("nomField"))->setText(name);
        find<QLineEdit>(QStringLiteral("prixField"))->setText(price);
    }
    // Gives a null value when nothing was sent, so wait for a request before reading its fields.
    Json lastAddstock()
    {
        const Json sent = requestsFor("addstock");
        return sent.empty() ? Json() : sent.back();
    }
};

TEST_F(ShopProductFormScreen, CreationSendsTheNewIdAsBlankBarcodeAndRecordsTheAcknowledgement)
{
    online();
    auto *form = push(new ShopAddProductPage(QStringLiteral("12"), QStringLiteral("Chez Awa")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("quantField"))->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("productFormTitle"))->text(), QStringLiteral("⊕ Ajouter un produit - Chez Awa"));
    fill(QStringLiteral("Riz parfumé"), QStringLiteral("1,5"));
    form->saveProduct();
    settle();
    EXPECT_EQ(find<QLabel>(QStringLiteral("prixFieldMessage"))->text(), QStringLiteral("Le prix doit être un nombre valide"));
    // A refused price must leave the form open for another try: the second saveProduct() below is
    // called on this same form.
    EXPECT_FALSE(form->isSaving());

    find<QLineEdit>(QStringLiteral("prixField"))->setText(QStringLiteral("1500.50"));
    // The emptied quantity must still reach the service as "0".
    find<QLineEdit>(QStringLiteral("quantField"))->setText(QString());
    grabToPng(form, QStringLiteral("shop_add_product"));
    form->saveProduct();
    WAIT_FOR(!requestsFor("addstock").empty(), 5000);
    settle();
    const Json sent = lastAddstock();
    EXPECT_EQ(sent["query"]["create"], "yes");
    const Json &f = sent["fields"];
    // The barcode was left blank, so the new product's id takes its place.
    EXPECT_EQ(f["upcean"], f["pid"]);
    EXPECT_EQ(f["pid"].get<std::string>().size(), size_t(13 + BusinessId::markDigits));
    EXPECT_EQ(f["prix"], "1500.50");
    EXPECT_EQ(f["quant"], "0");
    EXPECT_EQ(f["image"], "default.png");
    EXPECT_EQ(f["shopid"], "12");
    // With no point of sale chosen, the key is left out instead of being sent empty.
    EXPECT_FALSE(f.contains("pointDeVenteId"));
    // "data" is a list with one envelope, whose own "data" list holds the record. For a creation
    // the envelope's "upid" is the product's id.
    const Json &env = f["data"][0];
    EXPECT_EQ(env["table"], "product");
    EXPECT_EQ(env["action"], "create");
    EXPECT_EQ(env["upid"], f["pid"]);
    EXPECT_EQ(env["key"], 1);
    EXPECT_EQ(env["data"][0]["upcean"], f["pid"]);
    EXPECT_FALSE(navigator->pages().contains(form));
    const auto indates = Boxes::getIndates().value().values();
    ASSERT_EQ(indates.size(), 1);
    // The acknowledgement is stored under the id that the service answered, here the sent id
    // behind "srv-", and not under the id the form made.
    EXPECT_EQ(indates[0]->upid, QStringLiteral("srv-") + JsonText::toQString(f["pid"].get<std::string>()));
    // The token travels in the fields, never in a log line.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-shop"))) << line.toStdString();
}

// The add form with a refused price and the service kind picked, then the
// edit form, in the light and the dark look.
TEST_F(ShopProductFormScreen, FormsReadInBothModes)
{
    auto *form = push(new ShopAddProductPage(QStringLiteral("12"), QStringLiteral("Chez Awa")), QSize(900, 1400));
    fill(QStringLiteral("Coupe"), QStringLiteral("1,5"));
    click(find(QStringLiteral("kindService")));
    form->saveProduct();
    settle();
    // Without the message on screen, the look check would pass without having judged the error
    // text.
    ASSERT_TRUE(find<QLabel>(QStringLiteral("prixFieldMessage"))->isVisible());
    expectReadableInBothModes(host.get(), QStringLiteral("shop_add_product_look"), [&] { settle(); });
    navigator->pop();
    settle();
    push(new ShopEditProductPage(Json{{"pid", "P1"}, {"nom", "Riz"}, {"prix", "750"}, {"quant", "12"}, {"marque", "Mamy"},
                                      {"unite", "kg"}, {"description", "Riz brisé importé"}},
                                 QStringLiteral("12"), QStringLiteral("Chez Awa")),
         QSize(900, 1400));
    settle();
    expectReadableInBothModes(host.get(), QStringLiteral("shop_edit_product_look"), [&] { settle(); });
}

TEST_F(ShopProductFormScreen, AnotherShopsProductLeavesNoAcknowledgementHere)
{
    online();
    // Shop 77 is not this device's shop, which is 12 in these tests. The second argument shows
    // that the shop's name may be absent.
    auto *form = push(new ShopAddProductPage(QStringLiteral("77"), std::nullopt));
    fill(QStringLiteral("Savon"), QStringLiteral("500"));
    // A typed barcode is sent without its outer spaces and is not replaced by the product's id.
    find<QLineEdit>(QStringLiteral("upceanField"))->setText(QStringLiteral(" 6111 "));
    form->saveProduct();
    WAIT_FOR(!requestsFor("addstock").empty(), 5000);
    settle();
    EXPECT_EQ(lastAddstock()["fields"]["upcean"], "6111");
    // The request was sent as for the device's own shop, yet nothing is recorded locally.
    EXPECT_TRUE(Boxes::getIndates().value().values().isEmpty());
}

TEST_F(ShopProductFormScreen, FailedCreationsKeepTheFormAndSayWhy)
{
    online();
    // An empty `message` marks a case where only the start of the shown text is checked, here the
    // answer that is not JSON.
    struct Case {
        Json seed;
        QString message;
    };
    for (const Case &c : {Case{Json{{"status", 500}, {"body", Json{{"error", "boom"}}}}, "Exception: Erreur serveur (500): {\"error\":\"boom\"}"},
                          Case{Json{{"raw", "<html>panne</html>"}}, QString()},
                          Case{Json{{"body", Json::array()}}, "Exception: Le serveur a rejeté la création du produit: []"}}) {
        ASSERT_TRUE(service->seed(Json{{"addstockCreate", c.seed}}));
        auto *form = push(new ShopAddProductPage(QStringLiteral("12"), std::nullopt));
        fill(QStringLiteral("Riz"), QStringLiteral("1500"));
        form->saveProduct();
        // This relies on saveProduct() entering the saving state before it returns. Otherwise the
        // wait would end at once and the message would be read before the answer.
        WAIT_FOR(!form->isSaving(), 5000);
        EXPECT_TRUE(snack().startsWith(QStringLiteral("Erreur lors de l'ajout du produit: "))) << snack().toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(snack().endsWith(c.message)) << snack().toStdString();
        }
        // A failure closes nothing and clears nothing, so the user can try again with the same
        // input.
        EXPECT_TRUE(navigator->pages().contains(form));
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("nomField"))->text(), QStringLiteral("Riz"));
        navigator->pop();
        settle();
    }
    EXPECT_TRUE(Boxes::getIndates().value().values().isEmpty());

    offline();
    auto *form = push(new ShopAddProductPage(QStringLiteral("12"), std::nullopt));
    fill(QStringLiteral("Riz"), QStringLiteral("1500"));
    // The three failed creations above have already been recorded, so the offline attempt is
    // checked against this count and not against zero.
    const auto before = requestsFor("addstock").size();
    form->saveProduct();
    WAIT_FOR(!form->isSaving(), 5000);
    EXPECT_TRUE(snack().endsWith(QStringLiteral("Aucune connexion Internet. Veuillez vous connecter pour créer un produit.")));
    EXPECT_EQ(requestsFor("addstock").size(), before);
}

TEST_F(ShopProductFormScreen, EditFormFillsFromTheProductAndUpdatesOnlyOnAConfirmedAnswer)
{
    online();
    // The id and price are numbers here and must come out as text, and the quantity is missing, so
    // the form shows "0". "tonne" is not in the unit list, which brings up the custom unit field.
    const Json product{{"pid", 1700}, {"nom", "Ciment"}, {"upcean", "6111"}, {"prix", 1500}, {"tpd", "Consommable"},
                       {"unite", "tonne"}, {"image", "p123.jpg"}};
    auto *form = push(new ShopEditProductPage(product, QStringLiteral("12"), QStringLiteral("Chez Awa")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("prixField"))->text(), QStringLiteral("1500"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("quantField"))->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("unitBox"))->currentData().toString(), QStringLiteral("autre"));
    ASSERT_TRUE(find<QLineEdit>(QStringLiteral("customUnitField")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("customUnitField"))->text(), QStringLiteral("tonne"));
    grabToPng(form, QStringLiteral("shop_edit_product"));

    // The seed sets no error status, only a page that is not JSON. That is no confirmation, so the
    // form must stay open.
    ASSERT_TRUE(service->seed(Json{{"addstockUpdate", Json{{"raw", "<html>Erreur</html>"}}}}));
    find<QLineEdit>(QStringLiteral("quantField"))->setText(QString());
    form->updateProduct();
    WAIT_FOR(!form->isSaving(), 5000);
    EXPECT_TRUE(snack().startsWith(QStringLiteral("Erreur lors de la modification du produit: "))) << snack().toStdString();
    EXPECT_TRUE(navigator->pages().contains(form));

    // This seed replaces the failing one, and the same form is saved again without being refilled.
    ASSERT_TRUE(service->seed(Json{{"addstockUpdate", Json{{"body", Json{{"success", true}}}}}}));
    form->updateProduct();
    WAIT_FOR(!navigator->pages().contains(form), 5000);
    const Json f = lastAddstock()["fields"];
    EXPECT_EQ(f["pid"], "1700");
    // An update sends an emptied quantity as it is, where a creation turns it into "0".
    EXPECT_EQ(f["quant"], "");
    EXPECT_EQ(f["tpd"], "Consommable");
    // No new picture was picked, so the stored picture name is sent back.
    EXPECT_EQ(f["image"], "p123.jpg");
    EXPECT_EQ(f["unite"], "tonne");
    EXPECT_EQ(f["data"][0]["action"], "update");
    // For an update the envelope has an id of its own, different from the product's, whereas a
    // creation uses one id for both.
    EXPECT_NE(f["data"][0]["upid"], "1700");
    // Shop 12 is this device's own, yet an update leaves no acknowledgement: only creations do.
    EXPECT_TRUE(Boxes::getIndates().value().values().isEmpty());
}

TEST_F(ShopProductFormScreen, PickedPictureTravelsAsFilePartAndBase64)
{
    online();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("riz.png"));
    // A real image file is written because its content travels in the request.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    auto *form = push(new ShopAddProductPage(QStringLiteral("12"), std::nullopt));
    // Hands over the path directly, so the test needs no file dialog.
    form->setPickedImage(path);
    fill(QStringLiteral("Riz"), QStringLiteral("1500"));
    form->saveProduct();
    WAIT_FOR(!requestsFor("addstock").empty(), 5000);
    const Json sent = lastAddstock();
    ASSERT_EQ(sent["files"].size(), 1u);
    EXPECT_EQ(sent["files"][0]["field"], "image");
    EXPECT_EQ(sent["files"][0]["name"], "riz.png");
    // The picture goes as a file part, so the flat "image" field, "default.png" when nothing is
    // picked, must be absent.
    EXPECT_FALSE(sent["fields"].contains("image"));
    const std::string inline64 = sent["fields"]["data"][0]["data"][0]["image"].get<std::string>();
    // Base64 text is longer than what it encodes, so it is decoded before its size is compared
    // with that of the file part.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(inline64)).size(), sent["files"][0]["size"].get<int>());
}

TEST_F(ShopProductFormScreen, PointsOfSaleAreOfferedOnlyForThisDevicesShop)
{
    online();
    // Both points are stored before any form opens. The missing box for shop 77 is then due to the
    // shop, not to a lack of points.
    for (auto [id, name, active] : {std::tuple{"PDV1", "Marché", true}, std::tuple{"PDV2", "Fermé", false}}) {
        auto pdv = std::make_shared<PointDeVente>();
        pdv->pointDeVenteId = QString::fromUtf8(id);
        pdv->name = QString::fromUtf8(name);
        pdv->isActive = active;
        pdv->createdAt = pdv->updatedAt = QStringLiteral("2026-01-01T00:00:00");
        ASSERT_TRUE(Boxes::getPointDeVentes().value().add(pdv).ok());
    }
    push(new ShopAddProductPage(QStringLiteral("77"), std::nullopt));
    EXPECT_FALSE(find(QStringLiteral("pointOfSaleBox")));
    navigator->pop();
    settle();

    auto *form = push(new ShopAddProductPage(QStringLiteral("12"), std::nullopt));
    auto *box = find<QComboBox>(QStringLiteral("pointOfSaleBox"));
    ASSERT_TRUE(box);
    // Two entries are "Aucun" and the active point. The inactive one is not offered.
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Aucun"));
    // Index 1 is the first real point, PDV1, since "Aucun" holds index 0. The choice must reach
    // both the flat fields and the record in the envelope.
    box->setCurrentIndex(1);
    fill(QStringLiteral("Riz"), QStringLiteral("1500"));
    form->saveProduct();
    WAIT_FOR(!requestsFor("addstock").empty(), 5000);
    const Json f = lastAddstock()["fields"];
    EXPECT_EQ(f["pointDeVenteId"], "PDV1");
    EXPECT_EQ(f["data"][0]["data"][0]["pointDeVenteId"], "PDV1");
}
