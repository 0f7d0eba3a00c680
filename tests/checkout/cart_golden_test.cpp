/*
 * Drives the sale counter with scripted carts and turns each outcome into one JSON text checked
 * against a stored file. A cart is built through VenteState, saved, brought back in a newly opened
 * counter and paid in cash; the stores, the request and the receipt labels are then read into the
 * same JSON object. Values that change between runs become markers before the comparison. A second
 * suite feeds the saved texts from those files back to the counter, so the files must exist before
 * it runs. The last one hands lines to the sale writer without any counter.
 */
#include "counter_fixture.h"

#include "services/sale/sale_totals.h"
#include "support/wait_for.h"
#include "ui/ui_fixture.h"
#include "vente/vente.h"
#include "vente/vente_state.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <functional>
#include <iostream>

// What a cart built at the counter becomes, kept byte for byte: the saved
// tabs text, the same text once a restart has restored it, the totals, the
// sale request the service receives, the records written and the receipt.
// The expected outputs live in tests/checkout/golden/; with
// TEVO_WRITE_GOLDEN=1 the test writes them instead of comparing.
namespace {

// Box keys of the products, filled in by CartGolden::catalogue(). The carts turn a key into text
// to look the product up, so they hold no key of their own.
struct Catalogue {
    quint32 riz = 0;    // 2 500 F, 40 units
    quint32 huile = 0;  // 3 500 F
    quint32 viande = 0; // sold by half unit, 4 200 F
    quint32 coupe = 0;  // a service, 3 000 F
    quint32 sucre = 0;  // 1 250 F, upcean "6001"
};

struct CartCase {
    // Also the golden file's name and the test's suffix, so it must be unique and made of letters
    // and digits only, as gtest demands.
    const char *name;
    bool tva;
    // Runs on an open counter and must leave at least one line in the current tab, which
    // CartRestore checks.
    std::function<void(VenteState &, const Catalogue &)> build;
};

// The source directory is compiled in, so the path does not depend on where the test is started.
QString goldenDir()
{
    return QStringLiteral(TEVO_SOURCE_DIR "/tests/checkout/golden");
}

// Writes the golden file under TEVO_WRITE_GOLDEN, else compares with it.
void expectGolden(const QString &name, const QString &got)
{
    const QString path = goldenDir() + QStringLiteral("/") + name + QStringLiteral(".json");
    QFile f(path);
    // Being set is enough, the value is not read: TEVO_WRITE_GOLDEN=0 rewrites the files too.
    if (qEnvironmentVariableIsSet("TEVO_WRITE_GOLDEN")) {
        QDir().mkpath(goldenDir());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(got.toUtf8());
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(got.toStdString(), QString::fromUtf8(f.readAll()).toStdString());
}

// Ids and moments that differ from run to run.
QString normalised(QString text, const QString &vid)
{
    // The sale id goes first: one of twelve digits, such as 424242424242, would otherwise end as
    // <n> and no longer show where the sale is referred to. An empty id is skipped because
    // replacing an empty text inserts the marker between all characters.
    if (!vid.isEmpty())
        text.replace(vid, QStringLiteral("<vid>"));
    // Hours and minutes are required, so a bare year-month-day is left as it is.
    static const QRegularExpression isoMoment(
        QStringLiteral(R"(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)"));
    static const QRegularExpression frenchDate(
        QStringLiteral(R"(\d{2}[-/]\d{2}[-/]\d{4}( (à )?\d{2}[:h]\d{2}(:\d{2})?)?)"));
    static const QRegularExpression uuid(
        QStringLiteral(R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})"));
    static const QRegularExpression upid(QStringLiteral(R"(sv\d+)"));
    static const QRegularExpression clock(QStringLiteral(R"(Heure: \d{2}:\d{2})"));
    // An hour standing alone matches none of the date patterns, hence its own rule.
    text.replace(clock, QStringLiteral("Heure: <clock>"));
    static const QRegularExpression longNumber(QStringLiteral(R"(\d{12,})"));
    text.replace(isoMoment, QStringLiteral("<moment>"));
    text.replace(frenchDate, QStringLiteral("<date>"));
    // Before the long numbers: a uuid whose last group is twelve digits would lose them to <n> and
    // stop matching. The same order keeps sv and its digits together.
    text.replace(uuid, QStringLiteral("<uuid>"));
    text.replace(upid, QStringLiteral("<upid>"));
    // Twelve digits or more; prices and the nine-digit phone number stay and are compared.
    text.replace(longNumber, QStringLiteral("<n>"));
    return text;
}

// An absent value becomes null, so the golden text tells it from an empty string.
Json text(const std::optional<QString> &value)
{
    return value ? Json(JsonText::toStd(*value)) : Json(nullptr);
}

Json real(const std::optional<double> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json venteRecord(const AllVente &v)
{
    return Json{{"montant", text(v.montant)},
                {"client", text(v.client)},
                {"type", text(v.type)},
                {"recu", text(v.recu)},
                {"mode", text(v.mode)},
                {"cpar", text(v.cpar)},
                {"mtc", text(v.mtc)},
                {"motif", text(v.motif)},
                {"tva_enabled", JsonText::toStd(v.tva_enabled)},
                {"tva_amount", JsonText::toStd(v.tva_amount)},
                {"subtotal", JsonText::toStd(v.subtotal)},
                {"pointDeVenteId", text(v.pointDeVenteId)},
                {"caisseId", text(v.caisseId)}};
}

// Rows keep the order in which the box returns them, so a change of order fails the comparison
// too.
Json itemRecords()
{
    Json out = Json::array();
    for (const auto &i : Boxes::getItems().value().values())
        out.push_back(Json{{"id", text(i->id)},
                           {"vid", text(i->vid)},
                           {"nom", text(i->nom)},
                           {"pid", text(i->pid)},
                           {"quant", text(i->quant)},
                           {"prix", text(i->prix)}});
    return out;
}

Json movementRecords()
{
    Json out = Json::array();
    for (const auto &m : Boxes::getStockMovements().value().values())
        out.push_back(Json{{"productId", text(m->productId)},
                           {"type", text(m->typeString)},
                           {"quantity", real(m->quantity)},
                           {"stockBefore", real(m->stockBefore)},
                           {"stockAfter", real(m->stockAfter)},
                           {"reason", text(m->reason)},
                           {"referenceId", text(m->referenceId)},
                           {"unitPrice", real(m->unitPrice)},
                           {"totalValue", real(m->totalValue)},
                           {"notes", text(m->notes)},
                           {"fromLocationId", text(m->fromLocationId)},
                           {"toLocationId", text(m->toLocationId)}});
    return out;
}

Json locationStocks()
{
    Json out = Json::array();
    for (const auto &s : Boxes::getProductLocationStocks().value().values())
        out.push_back(Json{
            {"productId", text(s->productId)}, {"locationId", text(s->locationId)}, {"quantity", real(s->quantity)}});
    return out;
}

Json productStocks()
{
    Json out = Json::array();
    for (const auto &p : Boxes::getProducts().value().values())
        out.push_back(Json{{"pid", text(p->pid)}, {"quant", text(p->quant)}});
    return out;
}

// Built on first use, since gtest may ask for the list while other statics are still being set up.
// CartRestore walks the same list, so a new cart needs its golden file for both suites.
const std::vector<CartCase> &cases()
{
    static const std::vector<CartCase> all =
        {
            {"plain", false,
             [](VenteState &st, const Catalogue &c) {
        // At catalogue prices this is 2 x 2 500 + 3 500 = 8 500 F.
        st.addProductFromCard(VenteState::productForKey(QString::number(c.riz)));
        st.addProductFromCard(VenteState::productForKey(QString::number(c.huile)));
        st.addProductFromCard(VenteState::productForKey(QString::number(c.riz)));
             }},
            {"discounted", false,
             [](VenteState &st, const Catalogue &c) {
        st.addProductFromCard(VenteState::productForKey(QString::number(c.riz)));
        st.addProductFromCard(VenteState::productForKey(QString::number(c.huile)));
        st.increaseLine(1);
        st.setLineQuantity(0, 3);
        QVariantList customer(9);
        // Nine slots, null unless set: the user record in 0, a list starting with the user's id in
        // 1, the name in 4. Taking the first user relies on catalogue() having added one.
        customer[0] = QVariant::fromValue(Boxes::getUsers().value().values().first());
        customer[1] = QVariantList{"u-remise", QVariant(), "770000000", QVariant(), "Awa Diop"};
        customer[4] = QStringLiteral(" Awa Diop");
        st.setContacInfo(customer);
        // A reduction on the tab itself, passed to amountDue apart from the customer's remise.
        st.currentTab().reductionAmount = 500;
             }},
                                       {"halfUnits", true,
                                        [](VenteState &st, const Catalogue &c) {
        // Two steps up and one down while viande is the only line, so index 0 can mean nothing
        // else.
        st.addProductFromCard(VenteState::productForKey(QString::number(c.viande)));
        st.increaseLine(0);
        st.increaseLine(0);
        st.decreaseLine(0);
        st.addProductFromCard(VenteState::productForKey(QString::number(c.riz)));
        st.setLineQuantity(0, 2.5);
                                        }},
        {"service", false,
         [](VenteState &st, const Catalogue &c) {
        // The service has a stock of 0 and no location stock, and is still added twice.
        st.addProductFromCard(VenteState::productForKey(QString::number(c.coupe)));
        st.addProductFromCard(VenteState::productForKey(QString::number(c.coupe)));
        st.addProductFromCard(VenteState::productForKey(QString::number(c.huile)));
         }},
        {"locations", true,
         [](VenteState &st, const Catalogue &c) {
        st.addProductFromCard(VenteState::productForKey(QString::number(c.riz)));
        // Two scans: the boutique holds 1 sucre, the second comes from the depot.
        EXPECT_TRUE(st.addProductFromScan(QStringLiteral("6001")));
        // The spaces around the typed code must not keep it from finding the product.
        EXPECT_TRUE(st.addProductFromTypedCode(QStringLiteral(" 6001 ")));
        st.setLinePrice(QString::number(c.riz), QStringLiteral("2700"));
        st.setLineQuantity(1, 4);
         }},
        };
    return all;
}

// Found by gtest through the argument's namespace; without it a failure would print the raw bytes
// of the struct.
void PrintTo(const CartCase &c, std::ostream *os)
{
    *os << c.name;
}

class CartGolden : public CounterFixture, public ::testing::WithParamInterface<CartCase>
{
protected:
    Catalogue catalogue()
    {
        Catalogue c;
        addLocation("loc-b", "Boutique", true);
        addLocation("loc-d", "Dépôt", true);
        c.riz = addProduct("p-riz", "Riz 5 kg", "2500", "40");
        c.huile = addProduct("p-huile", "Huile 1 L", "3500", "20");
        c.viande = addProduct("p-viande", "Viande (kg)", "4200", "12");
        c.coupe = addProduct("p-coupe", "Coupe homme", "3000", "0", "Service");
        c.sucre = addProduct("p-sucre", "Sucre", "1250", "30");
        // The half-unit flag and the upcean are set here afterwards, and each product is put back
        // under its own key so that the keys in the Catalogue stay valid.
        for (const auto &p : Boxes::getProducts().value().values()) {
            if (p->pid == QStringLiteral("p-viande"))
                p->vendParDemiUnite = true;
            if (p->pid == QStringLiteral("p-sucre"))
                p->upcean = QStringLiteral("6001");
            EXPECT_TRUE(Boxes::getProducts().value().put(*p->key(), p).ok());
        }
        // The places add up to each product's own stock: riz 30 + 10 = 40, sucre 1 + 29 = 30. Keep
        // the sums equal when changing one side.
        addLocationStock("p-riz", "loc-b", 30);
        addLocationStock("p-riz", "loc-d", 10);
        addLocationStock("p-huile", "loc-b", 20);
        addLocationStock("p-viande", "loc-b", 12);
        addLocationStock("p-sucre", "loc-b", 1);
        addLocationStock("p-sucre", "loc-d", 29);
        addUser("u-remise", "Awa Diop", "1", QStringLiteral("10"));
        return c;
    }

    QString savedTabs() { return prefs().getString(QStringLiteral("vente_tabs")).value_or(QString()); }

    // Each text carries its label's object name, so a difference shows which label changed.
    // Without a receipt the list is empty.
    QStringList receiptTexts()
    {
        QStringList texts;
        QWidget *achat = find("achat");
        if (!achat)
            return texts;
        for (QLabel *label : achat->findChildren<QLabel *>())
            if (label->isVisibleTo(achat) && !label->text().isEmpty())
                texts << label->objectName() + QStringLiteral(": ") + label->text();
        return texts;
    }
};

} // namespace

TEST_P(CartGolden, aCartIsSavedRestoredSentRecordedAndPrintedAsBefore)
{
    const CartCase &c = GetParam();
    const Catalogue cat = catalogue();
    // Set before the counter opens and again on its switch afterwards, so that preference and
    // screen agree.
    prefs().setBool("tva_enabled", c.tva);
    open();
    VenteState &st = screen->state();
    st.setTvaSwitch(c.tva);
    c.build(st, cat);
    st.syncCartNotifierAndUi();
    settle();

    Json out = Json::object();
    // Saves at once, so the text read next holds the whole cart.
    st.saveVenteTabsSyncForce();
    const QString saved = savedTabs();
    ASSERT_FALSE(saved.isEmpty());
    out["saved"] = JsonText::toStd(saved);

    // A restart: a new counter brings the tabs back from the saved text alone.
    screen = nullptr;
    // The screen pointer is cleared first so that it does not outlive the window being closed.
    // Preferences and boxes are left alone: they are what survives a restart.
    window.reset();
    open();
    VenteState &restored = screen->state();
    restored.setTvaSwitch(c.tva);
    restored.saveVenteTabsSyncForce();
    // Compared without normalising: ids inside the saved text must come back unchanged, not be
    // made anew.
    EXPECT_EQ(savedTabs(), saved) << "the restored cart is saved differently";

    // Worked out from the restored tab and before the payment, while the cart is still there.
    const VenteTabData &tab = restored.currentTab();
    const SaleTotals::PriceBreakdown b = SaleTotals::priceBreakdown(tab.total(), tab.contacInfo, c.tva);
    out["totals"] = Json{{"lines", tab.lineCount()},
                         {"sum", b.sum},
                         {"remise", b.remise},
                         {"net", b.net},
                         {"tva", b.tva},
                         {"total", b.total},
                         {"due", SaleTotals::amountDue(b, tab.reductionAmount)}};

    online();
    typeRecu(QStringLiteral("100000"));
    payInCash();
    if (!QTest::qWaitFor([&] { return find("achat") != nullptr; }, 8000)) {
        for (const QString &l : logLines.mid(std::max<qsizetype>(0, logLines.size() - 40)))
            std::cerr << l.toStdString() << "\n";
        FAIL() << "no receipt";
    }
    // The receipt's labels are read only after its total exists and the animations have ended.
    WAIT_FOR(find<QLabel>("cardTotal"), 5000);
    TestWait::settleAnimations(window->window.get());

    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    const QString vid = ventes[0]->vid.value_or(QString());
    out["vente"] = venteRecord(*ventes[0]);
    out["items"] = itemRecords();
    out["movements"] = movementRecords();
    out["locationStocks"] = locationStocks();
    out["products"] = productStocks();
    Json requests = requestsFor("createVente");
    // Exactly one request: a sale sent twice fails here.
    ASSERT_EQ(requests.size(), 1u);
    out["request"] = requests[0]["fields"];
    // The device's own description, the same on every road.
    if (out["request"].contains("device"))
        out["request"]["device"] = "<device>";
    out["walkIn"] = requestsFor("users", "create").size();
    Json receipt = Json::array();
    for (const QString &t : receiptTexts())
        receipt.push_back(JsonText::toStd(t));
    out["receipt"] = receipt;

    // Normalising works on the finished text, so the sale id is replaced wherever it appears,
    // receipt included. The indent of 1 puts each member on its own line, which keeps differences
    // readable.
    const QString got = normalised(JsonText::toQString(out.dump(1)), vid) + QStringLiteral("\n");
    expectGolden(QString::fromLatin1(c.name), got);
}

INSTANTIATE_TEST_SUITE_P(Carts, CartGolden, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CartCase> &info) { return std::string(info.param.name); });

// A cart saved by the counter before its lines were typed comes back the
// same: every golden saved text, written as the earlier counter wrote it,
// restores to a cart that is saved again as exactly that text.
namespace {
class CartRestore : public CounterFixture
{};
} // namespace

TEST_F(CartRestore, aCartSavedByTheEarlierCounterRestoresTheSame)
{
    // No products are added here, so a restored line has to get its name and price from the saved
    // text.
    addLocation("loc-b", "Boutique", true);
    addLocation("loc-d", "Dépôt", true);
    addUser("u-remise", "Awa Diop", "1", QStringLiteral("10"));
    for (const CartCase &c : cases()) {
        SCOPED_TRACE(c.name);
        QFile f(goldenDir() + QStringLiteral("/") + QString::fromLatin1(c.name) + QStringLiteral(".json"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::optional<Json> golden = JsonText::parse(QString::fromUtf8(f.readAll()));
        ASSERT_TRUE(golden && golden->contains("saved"));
        // This text already went through normalised(), so markers such as <upid> may stand where
        // ids were; the counter must carry them through as plain text.
        const QString saved = JsonText::toQString((*golden)["saved"].get<std::string>());
        prefs().setString(QStringLiteral("vente_tabs"), saved);
        prefs().setString(QStringLiteral("vente_tabs_shopid"), QStringLiteral("12"));
        open();
        VenteState &st = screen->state();
        // Without this an empty cart could go on to the later checks.
        ASSERT_GT(st.currentTab().lineCount(), 0);
        st.saveVenteTabsSyncForce();
        // Only the new text is normalised, as the stored one already was.
        EXPECT_EQ(normalised(prefs().getString(QStringLiteral("vente_tabs")).value_or(QString()), {}).toStdString(),
                  saved.toStdString());
        EXPECT_EQ(st.currentTab().total(), (*golden)["totals"]["sum"].get<qint64>());
        // Closes the counter and resets the holders so that the next cart in the loop does not
        // start from this one.
        screen = nullptr;
        window.reset();
        resetHolders();
    }
}

// Lines the other roads hand the sale writer as they are: a barter line
// whose key is a text, a quantity written as a number, members the counter
// never writes. The sale row and the queued
// changes carry them exactly as given.
namespace {
// Built on CheckoutFixture: run() takes the lines directly, with no screen to tidy them.
class OddLinesGolden : public CheckoutFixture
{};
} // namespace

TEST_F(OddLinesGolden, theSaleRowCarriesTheLinesAsTheyWereGiven)
{
    addLocation("loc-b", "Boutique", true);
    const quint32 riz = addProduct("p-riz", "Riz 5 kg", "2500", "40");
    addLocationStock("p-riz", "loc-b", 30);
    Json lines = Json::array();
    Json barter = line(riz, "p-riz", "Riz 5 kg", "2500", "1.0", "loc-b");
    barter["key"] = "";
    barter["troc"] = Json{{"recu", "Montre"}, {"valeur", 4000}};
    lines.push_back(barter);
    Json byNumber = line(riz, "p-riz", "Riz 5 kg", "2500", "1.0");
    // Overwrites the texts given to line() with numbers; the row must keep 2 and 2500 as numbers.
    byNumber["qt"] = 2;
    byNumber["prix"] = 2500;
    byNumber["remarque"] = "sans sac";
    lines.push_back(byNumber);

    SaleInput in = input(lines);
    // A fixed id, which normalised() then turns into <vid>.
    in.venteId = 424242424242;
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded()) << r.message.toStdString();
    ASSERT_TRUE(r.sale.has_value());
    Json out = Json::object();
    out["row"] = r.sale->row;
    out["items"] = itemRecords();
    out["movements"] = movementRecords();
    Json queued = Json::array();
    // Only table and action are kept, enough to show which changes were queued and in what order.
    for (const auto &u : Boxes::getUpdates().value().values())
        queued.push_back(Json{{"table", text(u->table)}, {"action", text(u->action)}});
    out["queued"] = queued;
    const QString got =
        normalised(JsonText::toQString(out.dump(1)), QString::number(in.venteId)) + QStringLiteral("\n");
    expectGolden(QStringLiteral("oddLines"), got);
}
