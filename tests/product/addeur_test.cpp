/*
 * Drives the purchase form and the recording behind it, then compares what was sent, what was
 * queued and what the local boxes hold. A test enters either through openSheet, which shows the
 * sheet in a window so that its widgets can be typed into and clicked, or through record, which
 * hands an AddeurPurchase straight to AddeurRecording::addStock and waits for the callback. Where
 * the network matters, online or offline and the seeded answers come before the recording, because
 * the answer decides whether a change is acknowledged or queued. queuedFor, firstFields and
 * requestsFor then read the outcome back.
 */
#include "services/stock/stock_service.h"
#include "platform/preferences.h"
#include "models/boxes.h"
#include "platform/json.h"
#include "product/addeur/addeur.h"
#include "product/addeur/addeur_recording.h"
#include "product/product_detail_fixture.h"
#include "services/stock/stock_service.h"
#include "crm/look_check.h"
#include "support/grab.h"
#include "support/wait_for.h"
#include "ui/masked_line_edit.h"
#include "ui/modal_layer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace {

class AddeurTest : public ProductDetailFixture
{
protected:
    void SetUp() override
    {
        ProductDetailFixture::SetUp();
        // The shop's default location takes its name from this preference, so the first test can
        // expect a location called "Boutique Awa".
        prefs().setString("boutique", "Boutique Awa");
    }

    // The sheet as the product detail screen opens it.
    Addeur *openSheet(const std::shared_ptr<AllProduct> &product)
    {
        // Assigning a new window destroys the previous one with whatever sheet is still open in
        // it, so loops may call this once per case. Pointers to an earlier sheet are dead from
        // here on.
        window = std::make_unique<Navigator>();
        window->resize(700, 1000);
        window->push(new QWidget);
        window->show();
        auto *sheet = new Addeur(*product);
        layer = BottomSheet::open(window.get(), sheet, true, true);
        // The sheet must have finished opening before a test types or clicks in it.
        settle();
        return sheet;
    }
    // The search goes through all descendants and also finds hidden widgets. A non-null result
    // therefore doesn't mean the user sees it, and error labels need an isVisible check as well.
    template <class T = QWidget>
    T *in(Addeur *sheet, const QString &name) const
    {
        return sheet->findChild<T *>(name);
    }
    void type(Addeur *sheet, const QString &name, const QString &text)
    {
        auto *edit = in<QLineEdit>(sheet, name);
        // A fatal assertion returns from this helper only; the calling test carries on with its
        // next line.
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->clear();
        bool ascii = true;
        // One character outside ASCII sends the whole text through insert: "Diallo Frères" goes in
        // at once because of its "è", while "771234567" arrives key by key, as from a user, and
        // lets the field format it to "77 123 45 67".
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text); // QTest types ASCII only

    }

    static AddeurPurchase purchase(const QString &pid, const QString &quant)
    {
        AddeurPurchase p;
        p.pid = pid;
        p.quant = quant;
        p.prix = "1500";
        p.vente = "2000";
        p.purchaseDate = QDateTime(QDate(2025, 3, 14), QTime(10, 22, 5, 120));
        // The id depends only on the length of the quantity: "3" gives 1741947725121 and "2.5"
        // gives 1741947725123. Two quantities of equal length, such as "3" and "2", share an id,
        // so a test that records twice must set entryId itself.
        p.entryId = QString::number(1741947725120LL + quant.size());
        return p;
    }
    // Runs one recording to its end.
    QString record(const AddeurPurchase &p)
    {
        // Left unset until the callback runs, which tells "not finished" apart from an empty
        // error, the sign of success.
        std::optional<QString> outcome;
        AddeurRecording::addStock(p, nullptr, [&](const QString &error, bool, OfflineWrite::Outcome sending) {
            outcome = error;
            lastSending = sending;
        });
        // The wait keeps the event loop turning, so network answers and timers can reach the
        // callback. After 20 seconds the expectation fails, and the text returned below also fails
        // any comparison with an empty error.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
        return outcome.value_or("pas de fin");
    }
    // How the changes of the last recording were settled.
    OfflineWrite::Outcome lastSending = OfflineWrite::Outcome::Sent;

    static QList<std::shared_ptr<AllUpdate>> queuedFor(const QString &table)
    {
        QList<std::shared_ptr<AllUpdate>> out;
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == table)
                out << u;
        return out;
    }
    static QStringList keysOf(const Json &object)
    {
        // A list rather than a set: comparing it checks the order of the fields as well as their
        // names.
        QStringList keys;
        for (const auto &item : object.items())
            keys << QString::fromStdString(item.key());
        return keys;
    }
    static Json firstFields(const std::string &endpoint)
    {
        const Json requests = requestsFor(endpoint, "create");
        // With no request sent, keysOf yields an empty list for this object, so the comparison of
        // field names fails instead of indexing an empty array.
        return requests.empty() ? Json::object() : requests[0]["fields"];
    }

    // Becomes null by itself when the layer is deleted. Tests wait for that as the sign that the
    // form has closed, and check that it is still set after a refusal.
    QPointer<BottomSheet> layer;
};

// The supplier, the stock entry and its queued change are tied together by one id made on the
// device, the entry's sid. The test reads it from the box and looks for it in each request, rather
// than for the upid the service answers with.
TEST_F(AddeurTest, ANewSupplierOnlineReachesTheServiceWithItsFieldsInOrder)
{
    online();
    // A confirmation here needs both the status and an upid. The token is the one the local
    // supplier must end up holding, and it is distinctive enough to be searched for in the log.
    ASSERT_TRUE(StandInFixture::service->seed(Json::parse(R"({"users&create": {"body": {"status": 1, "upid": "su-9",
        "token": "tok-fournisseur-secret"}}})")));
    auto product = good("AD1", "4");
    Addeur *sheet = openSheet(product);
    grabToPng(window.get(), "addeur_sheet_supplier_list");
    type(sheet, "addeurQuantField", "3");
    type(sheet, "addeurPrixField", "1500");
    type(sheet, "addeurPrixVenteField", "2000");
    // Switches the supplier section to the typed name and phone, which is why those two fields are
    // filled only after this choice has settled.
    sheet->applyChooserResult(QStringLiteral("create"));
    settle();
    type(sheet, "addeurProviField", "Diallo Frères");
    type(sheet, "addeurPhoneField", "771234567");
    EXPECT_EQ(in<QLineEdit>(sheet, "addeurPhoneField")->text(), "77 123 45 67");
    grabToPng(window.get(), "addeur_sheet_new_supplier");
    QTest::mouseClick(in<QPushButton>(sheet, "addeurCreateButton"), Qt::LeftButton);
    // The form closes itself once the recording has ended, so nothing below may be read before
    // this.
    WAIT_FOR(layer.isNull(), 20000);

    const auto stocks = Boxes::getStocks().value().values();
    ASSERT_EQ(stocks.size(), 1);
    const QString sid = *stocks[0]->sid;

    const Json user = firstFields("users");
    EXPECT_EQ(keysOf(user), (QStringList{"token", "shopid", "avatar", "email", "role", "uid", "cin", "cit", "data"}));
    EXPECT_EQ(user["cin"], "Diallo Frères");
    EXPECT_EQ(user["cit"], "77 123 45 67");
    EXPECT_EQ(user["uid"], sid.toStdString());
    EXPECT_EQ(user["data"][0]["table"], "user");

    const Json stock = firstFields("createStock");
    EXPECT_EQ(keysOf(stock), (QStringList{"token", "shopid", "pid", "date", "quant", "prix", "prixVente", "provider", "cin",
                                          "cit", "data"}));
    EXPECT_EQ(stock["provider"], sid.toStdString());
    EXPECT_EQ(stock["prix"], "1500");
    const Json change = stock["data"][0];
    EXPECT_EQ(keysOf(change), (QStringList{"upid", "auteur", "table", "action", "data", "key"}));
    EXPECT_EQ(change["table"], "stock");
    EXPECT_EQ(change["upid"], sid.toStdString());
    EXPECT_EQ(change["key"], 1);
    EXPECT_EQ(keysOf(change["data"][0]),
              (QStringList{"sid", "pid", "date", "quant", "prix", "prixVente", "provider", "cin", "cit"}));

    const Json location = firstFields("product_location_stock");
    EXPECT_EQ(keysOf(location), (QStringList{"token", "shopid", "stockId", "productId", "locationId", "quantity",
                                             "lastUpdated", "notes", "data"}));
    // The same quantity travels twice: as text among the form fields and as a number inside the
    // change.
    EXPECT_EQ(location["quantity"], "3");
    EXPECT_EQ(location["data"][0]["action"], "create");
    EXPECT_EQ(location["data"][0]["data"][0]["quantity"], 3);
    // "system" is the author used when there is no session token, so it must not appear in a
    // signed-in session. A request without a token field counts as empty and passes.
    for (const Json &r : StandInFixture::service->requests())
        EXPECT_NE(r["fields"].value("token", std::string()), "system");

    // Confirmed: acknowledged, nothing queued but the movement the stock service sends itself.
    EXPECT_TRUE(queuedFor("user").isEmpty());
    EXPECT_TRUE(queuedFor("stock").isEmpty());
    EXPECT_TRUE(queuedFor("product_location_stock").isEmpty());
    // The supplier and the stock entry are both acknowledged under the entry's id, hence two.
    int acks = 0;
    for (const auto &i : Boxes::getIndates().value().values())
        acks += i->inid == sid;
    EXPECT_EQ(acks, 2);
    std::shared_ptr<AllUser> supplier;
    for (const auto &u : Boxes::getUsers().value().values())
        if (u->uid == sid)
            supplier = u;
    ASSERT_NE(supplier, nullptr);
    EXPECT_EQ(supplier->nom, "Diallo Frères");
    EXPECT_EQ(supplier->role, "2");
    EXPECT_EQ(supplier->token, "tok-fournisseur-secret");
    // The supplier's token is stored with the user but must not be written to the log.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-fournisseur-secret")) << line.toStdString();
    // The movement, the prices and the location.
    // The purchase's own movement, and the one that places its units at the
    // shop's location.
    auto history = StockService::instance().getMovementHistory("AD1");
    ASSERT_EQ(history.size(), 2);
    // The order of the two movements of one purchase is not relied on; the swap puts the purchase
    // first so the checks below can use fixed positions.
    if (history[0]->type() != StockMovementType::ACHAT)
        std::swap(history[0], history[1]);
    EXPECT_EQ(history[0]->unitPrice, 1500);
    EXPECT_EQ(history[0]->reason, "Achat de stock");
    EXPECT_EQ(history[1]->type(), StockMovementType::TRANSFERT_INTERNE);
    EXPECT_EQ(history[1]->quantity, history[0]->quantity);
    // The units are placed at the shop's location without being taken from another one, so the
    // transfer has no origin.
    EXPECT_FALSE(history[1]->fromLocationId.has_value());
    EXPECT_EQ(StockService::instance().getProduct("AD1")->prixAchat, "1500");
    const auto locations = Boxes::getLocations().value().values();
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations[0]->name, "Boutique Awa");
    EXPECT_EQ(locations[0]->type, "BOUTIQUE");
    // The shop's one default location: the id every device gives it.
    EXPECT_EQ(locations[0]->locationId,
              StockService::defaultLocationId(Preferences::instance().getString("shopid").value_or(QString())));
}

// Each round records a purchase against one kind of answer: a server error, a page that is not
// JSON, a refusal that names an upid, and a success that names none. The boxes are kept between
// rounds while the service is reset, so queue sizes grow but request counts start again.
TEST_F(AddeurTest, AnAnswerThatIsNotAConfirmationQueuesEachChangeOnce)
{
    online();
    const char *shapes[] = {R"({"status": 500})", R"({"raw": "<html><body>Erreur</body></html>"})",
                            // Naming an upid does not make a refusal a confirmation.
                            R"({"body": {"success": false, "upid": "su-refus", "message": "refusé"}})",
                            R"({"body": {"status": 1, "message": "ok"}})"};
    int round = 0;
    for (const char *shape : shapes) {
        ASSERT_TRUE(StandInFixture::service->reset());
        const Json s = Json::parse(shape);
        ASSERT_TRUE(StandInFixture::service->seed(Json{{"users&create", s}, {"createStock", s}, {"product_location_stock", s}}));
        const QString pid = QStringLiteral("R%1").arg(round);
        good(pid, "1");
        AddeurPurchase p = purchase(pid, "2");
        // A separate product and id for each round (R0 with 1750000000000, R1 with 1750000000001)
        // keep the entries apart, so a queued row can be matched to the round that made it.
        p.entryId = QString::number(1750000000000LL + round);
        p.newSupplier = true;
        p.newSupplierName = "Sow";
        p.newSupplierPhone = "77 000 11 22";
        // The purchase still succeeds, since it is written locally whatever the service says; only
        // lastSending tells that the changes are waiting.
        EXPECT_EQ(record(p), "") << shape;
        EXPECT_EQ(lastSending, OfflineWrite::Outcome::Queued) << "the form says it will be sent later";
        const auto user = queuedFor("user");
        const auto stock = queuedFor("stock");
        const auto location = queuedFor("product_location_stock");
        ASSERT_EQ(user.size(), round + 1) << shape;
        ASSERT_EQ(stock.size(), round + 1) << shape;
        // The location's service may answer without an upid: any JSON object confirms it.
        ASSERT_EQ(location.size(), std::min(round + 1, 3)) << shape;
        EXPECT_EQ(user.last()->keyp, p.entryId);
        EXPECT_EQ(stock.last()->upid, p.entryId);
        // The queue key is the store key the entry's own write returned.
        std::optional<QString> entryKey;
        for (const auto &[key, e] : Boxes::getStocks().value().toMap())
            if (e->sid == p.entryId)
                entryKey = key.toString();
        EXPECT_EQ(stock.last()->keyp, entryKey);
        EXPECT_EQ(location.last()->action, "create");
        if (round == 0) {
            // A location row is keyed by product and location together, here "R0_" followed by the
            // location's id.
            EXPECT_EQ(location.last()->keyp, pid + "_" + *Boxes::getLocations().value().values().first()->locationId);
        }
        // One request, not several: a change that is not confirmed goes to the queue and is not
        // sent again during the recording.
        EXPECT_EQ(requestsFor("createStock").size(), 1u);
        ++round;
    }
    // Only the confirmed location row was acknowledged, under its own change id.
    ASSERT_EQ(Boxes::getIndates().value().length(), 1);
    const auto ack = Boxes::getIndates().value().values().first();
    EXPECT_EQ(ack->upid, ack->inid);
}

TEST_F(AddeurTest, OfflineTheThreeChangesWaitInTheQueue)
{
    offline();
    good("OF1", "1");
    AddeurPurchase p = purchase("OF1", "4");
    // The phone comes first here. The recording must put name and phone back in their places,
    // which the stored user and the log line below both show.
    p.pickedContact = QStringList{"77 123 45 67", "Awa Ndiaye"}; // as an address book may return them
    EXPECT_EQ(record(p), "");
    ASSERT_EQ(queuedFor("user").size(), 1);
    ASSERT_EQ(queuedFor("stock").size(), 1);
    ASSERT_EQ(queuedFor("product_location_stock").size(), 1);
    // Queued changes carry the table name "stock", not the name of the endpoint that would receive
    // them.
    EXPECT_EQ(queuedFor("createStock").size(), 0);
    const auto users = Boxes::getUsers().value().values();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->nom, "Awa Ndiaye");
    EXPECT_EQ(users[0]->telephone, "77 123 45 67");
    EXPECT_TRUE(logged("⚠️ [Addeur] Correction inversion contacInfo: cin="));
    EXPECT_EQ(Boxes::getIndates().value().length(), 0);
    // Offline, no request is even attempted: the three changes go straight to the queue.
    EXPECT_EQ(StandInFixture::service->requests().size(), 0u);
}

TEST_F(AddeurTest, ASecondPurchaseAddsToTheLocationRow)
{
    online();
    good("LO1", "0");
    EXPECT_EQ(record(purchase("LO1", "3")), "");
    AddeurPurchase second = purchase("LO1", "2");
    // Needed because "3" and "2" have the same length and would otherwise get the same id from
    // purchase.
    second.entryId = "1741947799999";
    EXPECT_EQ(record(second), "");
    const auto rows = Boxes::getProductLocationStocks().value().values();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->quantity, 5.0);
    EXPECT_EQ(Boxes::getLocations().value().length(), 1); // the default location is made once
    const Json requests = requestsFor("product_location_stock", "create");
    ASSERT_EQ(requests.size(), 2u);
    // The row's new total is sent, not the amount just bought: 3 + 2 gives "5.0". The action
    // becomes "update" because the row already exists.
    EXPECT_EQ(requests[1]["fields"]["quantity"], "5.0");
    EXPECT_EQ(requests[1]["fields"]["data"][0]["action"], "update");
    EXPECT_EQ(requests[1]["fields"]["data"][0]["data"][0]["quantity"], 5);
    // A quantity that is not whole is recorded but not put at a location.
    AddeurPurchase half = purchase("LO1", "2.5");
    half.entryId = "1741947800000";
    EXPECT_EQ(record(half), "");
    // Still the two requests of the whole quantities; the 2.5 units show up only in the movement
    // history, whose first item is the latest.
    EXPECT_EQ(requestsFor("product_location_stock", "create").size(), 2u);
    EXPECT_EQ(StockService::instance().getMovementHistory("LO1").first()->quantity, 2.5);
}

// A location made after the shop's own (its id sorts first in the box)
// never takes a purchase's units: they go where the counter sells from.
TEST_F(AddeurTest, APurchaseGoesToTheShopsOwnLocationNotANewerOne)
{
    online();
    good("LO2", "0");
    // The first purchase creates the shop's default location. Its id is kept so that the second
    // purchase can be checked against it.
    EXPECT_EQ(record(purchase("LO2", "3")), "");
    ASSERT_EQ(Boxes::getLocations().value().length(), 1);
    const QString shops = Boxes::getLocations().value().values().first()->locationId.value_or(QString());
    auto back = std::make_shared<Location>();
    back->locationId = QStringLiteral("1741947700000");
    back->name = QStringLiteral("Dépôt arrière");
    back->isActive = true;
    back->type = QStringLiteral("DEPOT");
    back->createdAt = back->updatedAt = QStringLiteral("2026-12-28T10:00:00");
    ASSERT_TRUE(Boxes::getLocations().value().put(StoreKey(*back->locationId), back).ok());
    AddeurPurchase second = purchase("LO2", "2");
    second.entryId = "1741947799998";
    EXPECT_EQ(record(second), "");
    const auto rows = Boxes::getProductLocationStocks().value().values();
    // A single row holding 3 + 2 = 5 shows that both purchases went to the same place; units sent
    // to "Dépôt arrière" would have made a second row.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->locationId.value_or(QString()), shops);
    EXPECT_EQ(rows[0]->quantity, 5.0);
}

TEST_F(AddeurTest, WithoutASessionTokenTheLocationChangeIsQueued)
{
    online();
    // Removed after online(), so the service can be reached and the missing token is the only
    // reason for not sending the location change.
    prefs().remove("token");
    good("NT1", "0");
    EXPECT_EQ(record(purchase("NT1", "1")), "");
    EXPECT_EQ(requestsFor("product_location_stock").size(), 0u);
    const auto queued = queuedFor("product_location_stock");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0]->auteur, "system");
}

TEST_F(AddeurTest, ALocationAnswerWhoseBodyNeverEndsIsQueued)
{
    online();
    // The body is held back for 12 seconds. The sending has to give up by itself and queue the
    // change, and the recording must still end within the 20 seconds that record allows.
    ASSERT_TRUE(StandInFixture::service->seed(Json::parse(R"({"product_location_stock": {"slowBodyMs": 12000}})")));
    good("SL1", "0");
    EXPECT_EQ(record(purchase("SL1", "1")), "");
    EXPECT_EQ(queuedFor("product_location_stock").size(), 1);
    EXPECT_TRUE(logged("❌ Erreur lors de l'envoi du stock d'emplacement au serveur: Timeout lors de l'envoi du stock d'emplacement"));
}

// The first four cases are stopped by the form's own check of the text, the last by the stock
// service. Blanks count as no entry, and a comma is not read as a decimal point, so "2,5" is
// refused.
TEST_F(AddeurTest, AQuantityThatCannotBeRecordedIsRefusedBeforeAnyWrite)
{
    good("Q1", "1");
    const struct {
        QString pid, typed, message;
    } cases[] = {
        {"Q1", "", "Veillez saisir la quantité"},
        {"Q1", "   ", "Veillez saisir la quantité"},
        {"Q1", "2,5", "Veillez saisir une quantité valide"},
        {"Q1", "abc", "Veillez saisir une quantité valide"},
        {"INCONNU", "3", ""}, // the stock service's refusal
    };
    for (const auto &c : cases) {
        auto product = std::make_shared<AllProduct>();
        product->pid = c.pid;
        product->prix = "1000";
        Addeur *sheet = openSheet(product);
        type(sheet, "addeurQuantField", c.typed);
        QTest::mouseClick(in<QPushButton>(sheet, "addeurCreateButton"), Qt::LeftButton);
        settle();
        auto *error = in<QLabel>(sheet, "addeurQuantFieldError");
        EXPECT_TRUE(error->isVisible()) << c.typed.toStdString();
        // An empty message means that only the presence of an error is checked, not its wording.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error->text(), c.message);
        }
        // After a refusal the form must be usable again: no longer saving, and still open so the
        // quantity can be corrected.
        EXPECT_FALSE(sheet->isSaving());
        EXPECT_FALSE(layer.isNull());
    }
    EXPECT_EQ(Boxes::getStocks().value().length(), 0);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
    // The recording itself refuses the same way, whoever calls it.
    std::optional<bool> nothingWritten;
    AddeurRecording::addStock(purchase("INCONNU", "3"), nullptr, [&](const QString &e, bool none, OfflineWrite::Outcome) {
        EXPECT_FALSE(e.isEmpty());
        nothingWritten = none;
    });
    // There is no wait before this line, so the refusal has to reach the callback before addStock
    // returns.
    ASSERT_TRUE(nothingWritten.has_value());
    EXPECT_TRUE(*nothingWritten);
    EXPECT_EQ(Boxes::getStocks().value().length(), 0);
}

TEST_F(AddeurTest, TheNewSupplierPhoneIsChecked)
{
    // Nine digits starting with 77 pass. "67 123 45 67" has the right length but the wrong start,
    // "77123456" is one digit short, and letters alone are answered as if no number had been
    // entered.
    const struct {
        QString typed, message;
    } cases[] = {
        {"771234567", ""},
        {"67 123 45 67", "Le numéro saisi est invalide"},
        {"77123456", "Le numéro saisi est invalide"},
        {"abcdefgh", "Veillez saisir un numéro"},
    };
    auto product = good("PH1", "1");
    for (const auto &c : cases) {
        Addeur *sheet = openSheet(product);
        sheet->applyChooserResult(QStringLiteral("create"));
        settle();
        type(sheet, "addeurProviField", "Fournisseur");
        type(sheet, "addeurPhoneField", c.typed);
        // With a valid quantity and a supplier name filled in, the phone is the only field left
        // that can make validate fail.
        type(sheet, "addeurQuantField", "1");
        EXPECT_EQ(sheet->validate(), c.message.isEmpty()) << c.typed.toStdString();
        auto *error = in<QLabel>(sheet, "addeurPhoneFieldError");
        // A hidden label counts as no message, whatever text it may still hold.
        EXPECT_EQ(error->isVisible() ? error->text() : QString(), c.message) << c.typed.toStdString();
        if (!c.message.isEmpty() && c.typed.startsWith("67")) {
            settle();
            grabToPng(window.get(), "addeur_sheet_phone_error");
        }
        // Back to the list: the new supplier checks no longer apply.
        QTest::mouseClick(in<QPushButton>(sheet, "addeurRepertoireButton"), Qt::LeftButton);
        settle();
        EXPECT_TRUE(sheet->validate());
    }
}

TEST_F(AddeurTest, TheSupplierIsWorkedOutFromTheSectionState)
{
    // A supplier to be created takes the id of the purchase entry, so the expected id is this one
    // wherever create is true.
    const QString id = "1741947700000";
    // A selected supplier wins over a picked contact and typed fields. Name and phone are trimmed,
    // then swapped when only the name looks like a phone: "77 000 00 00" with "Awa" is turned
    // round, while two phone-like values stay as given. Blank typed fields or a contact with a
    // single element give no supplier at all.
    const struct {
        QString selected;
        std::optional<QStringList> contact;
        bool typedState;
        QString name, phone;
        AddeurSupplier expected;
    } cases[] = {
        {"", std::nullopt, false, "", "", {"", false, "", ""}},
        {"U1", QStringList{"Awa", "770000000"}, true, "Moussa", "77 111 22 33", {"U1", false, "", ""}},
        {"", QStringList{" Awa ", " 77 000 00 00 "}, false, "", "", {id, true, "Awa", "77 000 00 00"}},
        {"", QStringList{"77 000 00 00", "Awa"}, false, "", "", {id, true, "Awa", "77 000 00 00"}},
        {"", QStringList{"77 000 00 00", "+221 77 111"}, false, "", "", {id, true, "77 000 00 00", "+221 77 111"}},
        {"", std::nullopt, true, "77 123 45 67", "Moussa", {id, true, "Moussa", "77 123 45 67"}},
        {"", std::nullopt, true, "  ", "", {"", false, "", ""}},
        {"", QStringList{"Seul"}, false, "", "", {"", false, "", ""}},
    };
    for (const auto &c : cases) {
        AddeurPurchase p;
        p.entryId = id;
        p.selectedSupplierId = c.selected;
        p.pickedContact = c.contact;
        p.newSupplier = c.typedState;
        p.newSupplierName = c.name;
        p.newSupplierPhone = c.phone;
        const AddeurSupplier s = AddeurRecording::resolveSupplier(p);
        EXPECT_EQ(s.id, c.expected.id);
        EXPECT_EQ(s.create, c.expected.create);
        EXPECT_EQ(s.name, c.expected.name);
        EXPECT_EQ(s.phone, c.expected.phone);
    }
}

TEST_F(AddeurTest, TheProductExpiryIsPrefilledYearOrDayFirst)
{
    // Dates are accepted year first, with or without a time, or day first. The tile shows the day
    // first and expiration() gives the year first, so "31/12/2025" stays as it is on the tile and
    // is returned as "2025-12-31". Unreadable or empty text leaves no expiry.
    const struct {
        QString stored, tile;
        std::optional<QString> expiration;
    } cases[] = {
        {"2025-06-30", "30/06/2025", "2025-06-30"},
        {"2025-06-30T10:00:00", "30/06/2025", "2025-06-30"},
        {"31/12/2025", "31/12/2025", "2025-12-31"},
        {"pas une date", "Sélectionner une date", std::nullopt},
        {"", "Sélectionner une date", std::nullopt},
    };
    for (const auto &c : cases) {
        AllProduct p;
        p.pid = "EX1";
        p.prix = "2500";
        p.expiration = c.stored;
        // Built without a window, since the prefill is complete as soon as the constructor
        // returns.
        Addeur sheet(p);
        EXPECT_EQ(sheet.findChild<QLabel *>("addeurExpiryTileValue")->text(), c.tile) << c.stored.toStdString();
        EXPECT_EQ(sheet.expiration(), c.expiration) << c.stored.toStdString();
    }
}

TEST_F(AddeurTest, TheSupplierListOffersRoleTwoUsersAndAPickedContactShowsItsCard)
{
    auto person = [](const QString &uid, const QString &nom, const QString &role) {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->avatar = "default.png";
        u->telephone = "770000000";
        u->email = "x@tevo.invalid";
        u->role = role;
        u->auteur = "tok-seller";
        u->actif = "1";
        return u;
    };
    auto supplier = person("F1", "Diallo Frères", "2");
    auto customer = person("C1", "Client", "1");
    ASSERT_TRUE(Boxes::getUsers().value().add(supplier).ok());
    ASSERT_TRUE(Boxes::getUsers().value().add(customer).ok());
    auto product = good("SU1", "1");
    Addeur *sheet = openSheet(product);
    auto *combo = in<QComboBox>(sheet, "addeurProviderCombo");
    // The "none" entry plus the one user with role "2"; the customer with role "1" must be left
    // out.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Aucun / Non spécifié (optionnel)");
    EXPECT_TRUE(combo->itemText(1).endsWith("DIALLO FRÈRES"));
    combo->setCurrentIndex(1);
    EXPECT_EQ(sheet->selectedSupplierId(), "F1");
    sheet->applyChooserResult(QStringList{"Awa Ndiaye", "77 000 00 00", QString()});
    settle();
    EXPECT_EQ(in<QLabel>(sheet, "addeurPickedName")->text(), "Awa Ndiaye");
    EXPECT_EQ(sheet->selectedSupplierId(), "F1"); // kept across the section's states
    grabToPng(window.get(), "addeur_sheet_picked_contact");
    QTest::mouseClick(in<QPushButton>(sheet, "addeurPickedContactClose"), Qt::LeftButton);
    settle();
    // Closing the card drops the contact, and the supplier list is available again.
    EXPECT_FALSE(sheet->pickedContact().has_value());
    EXPECT_NE(in<QComboBox>(sheet, "addeurProviderCombo"), nullptr);
}

TEST_F(AddeurTest, ASecondTapWhileSavingStartsNothing)
{
    online();
    // The 600 ms delay keeps the first save under way while the second click arrives.
    ASSERT_TRUE(StandInFixture::service->seed(Json::parse(R"({"createStock": {"delayMs": 600}})")));
    auto product = good("DT1", "1");
    Addeur *sheet = openSheet(product);
    type(sheet, "addeurQuantField", "1");
    auto *create = in<QPushButton>(sheet, "addeurCreateButton");
    QTest::mouseClick(create, Qt::LeftButton);
    // True straight after the click, before any answer, which is what lets the form ignore the
    // next one.
    EXPECT_TRUE(sheet->isSaving());
    QTest::mouseClick(create, Qt::LeftButton);
    WAIT_FOR(layer.isNull(), 10000);
    EXPECT_EQ(Boxes::getStocks().value().length(), 1);
    EXPECT_EQ(requestsFor("createStock").size(), 1u);
}

// The sheet with the supplier list, with a new supplier refused, with a
// picked contact and with a refusal of the whole purchase, then the chooser
// of a supplier over it, opened afresh in each mode: every text reads on
// what lies behind it.
TEST_F(AddeurTest, TheSheetAndItsChooserReadInBothModes)
{
    auto product = good("LK1", "4");
    struct Screen {
        const char *name;
        // Brings the open sheet into the state to be examined and returns the widget whose texts
        // are read, or null if the chooser did not open.
        std::function<QWidget *(Addeur *)> then; // what is read
    };
    const Screen screens[] = {
        {"addeur_sheet_look", [](Addeur *sheet) -> QWidget * { return sheet->parentWidget(); }},
        {"addeur_sheet_new_supplier_look",
         [this](Addeur *sheet) -> QWidget * {
             sheet->applyChooserResult(QStringLiteral("create"));
             this->settle();
             this->type(sheet, "addeurPhoneField", "67 123 45 67");
             // The refusal is wanted here: it makes the error message appear, so that its text is
             // read too.
             EXPECT_FALSE(sheet->validate());
             this->settle();
             return sheet->parentWidget();
         }},
        {"addeur_sheet_picked_contact_look",
         [this](Addeur *sheet) -> QWidget * {
             sheet->applyChooserResult(QStringList{"Awa Ndiaye", "77 000 00 00", QString()});
             this->settle();
             return sheet->parentWidget();
         }},
        {"addeur_chooser_look",
         [this](Addeur *sheet) -> QWidget * {
             QTest::mouseClick(this->in<QPushButton>(sheet, "addeurAddProviderButton"), Qt::LeftButton);
             this->settle();
             auto *chooser = this->window->findChild<AddContact *>();
             return chooser ? chooser->parentWidget() : nullptr;
         }},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        // The first callback opens the screen and the second takes it down, so that each mode
        // starts from a newly built window.
        checkBothModes(QString::fromLatin1(screen.name), [&] {
            Addeur *sheet = openSheet(product);
            QWidget *read = screen.then(sheet);
            return LookShot{read, window.get()};
        }, [this] {
            window.reset();
            settle();
        });
    }
    clearLook();
}

} // namespace
