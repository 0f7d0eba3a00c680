/*
 * Checks how a cart line is read from JSON, counted, priced, validated and written back. The first
 * tests call static helpers on raw JSON lines, the later ones read a line into a CartLine value,
 * and both roads have to agree on the same input. Prices and quantities may be text or numbers in
 * the JSON, so the tables pair one written form with the number or message it must give. No window
 * or store is needed here.
 */
#include "services/sale/cart_line.h"

#include <gtest/gtest.h>

TEST(CartLine, RealAndQuantityTexts)
{
    struct Case { double value; const char *real; };
    // A whole value still gets one decimal, so 12 gives "12.0", while 2.25 keeps both of its
    // decimals.
    for (const Case &c : {Case{12, "12.0"}, Case{3.5, "3.5"}, Case{0.5, "0.5"}, Case{1, "1.0"}, Case{2.25, "2.25"}, Case{150, "150.0"}})
        EXPECT_EQ(CartLine::realText(c.value), QString::fromLatin1(c.real)) << c.value;
    struct Shown { const char *qt; const char *shown; };
    // The shown form drops a ".0" and pads a whole number to two digits: "1.0" becomes "01" and
    // "150.0" becomes "150". A fraction such as "0.5" is not padded, and text that is no number
    // comes back unchanged.
    for (const Shown &c : {Shown{"1.0", "01"}, Shown{"12.0", "12"}, Shown{"150.0", "150"}, Shown{"1.5", "1.5"},
                           Shown{"7", "07"}, Shown{"0.5", "0.5"}, Shown{"abc", "abc"}})
        EXPECT_EQ(CartLine::formatQuantity(QString::fromLatin1(c.qt)), QString::fromLatin1(c.shown)) << c.qt;
}

TEST(CartLine, TotalRoundsEachLineHalfAwayFromZero)
{
    // The last three elements have no quantity, an unreadable price and no object at all. They add
    // nothing to the total and do not stop the sum.
    const Json lines = Json::parse(R"([{"key":1,"prix":"1250","qt":"1.5"},{"key":2,"prix":"99.5","qt":"1"},
                                       {"key":3,"prix":"500"},{"key":4,"prix":"x","qt":"2.0"}, "not a line"])");
    EXPECT_EQ(CartLine::lineTotal(lines[0]), 1875);
    // 99.5 x 1 ends on a half and goes up to 100; with the 1875 of 1250 x 1.5 the total is 1975.
    EXPECT_EQ(CartLine::lineTotal(lines[1]), 100);
    EXPECT_EQ(CartLine::total(lines), 1975);
}

TEST(CartLine, QuantityDialogRefusesWhatIsNotAPositiveQuantity)
{
    struct Case { const char *text; bool half; const char *message; double value; };
    // The order of the checks shows in the messages. Blank text is caught first, then what is no
    // positive number, and the step last: "-0.5" is a multiple of 0.5 yet is reported as invalid.
    // A comma reads as a decimal point, so "1,5" is refused for not being whole, and "2,5" passes
    // where halves are sold.
    const Case cases[] = {
        {"", false, "Veuillez saisir une quantité", 0},
        {"   ", true, "Veuillez saisir une quantité", 0},
        {"abc", false, "Quantité invalide", 0},
        {"0", false, "Quantité invalide", 0},
        {"-2", false, "Quantité invalide", 0},
        {"-0.5", true, "Quantité invalide", 0},
        {"nan", false, "Quantité invalide", 0},
        {"1,5", false, "Quantité doit être un nombre entier", 0},
        {"1.25", true, "Quantité doit être un multiple de 0.5", 0},
        {"3", false, "", 3},
        {"2,5", true, "", 2.5},
        {" 4 ", false, "", 4},
        // Blanks between the groups, as in every quantity (once refused).
        {"1 000", false, "", 1000},
    };
    for (const Case &c : cases) {
        // No accepted case expects -1, so an accepted text that left the value unwritten would
        // fail below.
        double value = -1;
        EXPECT_EQ(CartLine::validateQuantity(QString::fromUtf8(c.text), c.half, &value), QString::fromUtf8(c.message)) << c.text;
        // For a refused text the value is not compared; the 0 in those rows expects nothing.
        if (!*c.message) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(CartLine, PriceDialogKeepsTheCatalogueMinimum)
{
    struct Case { const char *text; const char *minimum; const char *message; };
    // The typed price is read more strictly than the stored minimum: "1500.0" is refused when
    // typed but accepted as a minimum. A price equal to the minimum passes, and an empty minimum
    // refuses even 2000.
    const Case cases[] = {
        {"1400", "1500", "Prix minimum 1500 XOF"},
        {"1500", "1500", ""},
        {"2000", "1500", ""},
        {"1500.0", "1500", "Prix invalide"},
        {"", "1500", "Veuillez saisir un prix"},
        {"abc", "1500", "Prix invalide"},
        // The minimum is a stored amount, read as every one: "1500.0" and
        // "1500.5" once refused every price.
        {"2000", "1500.5", ""},
        {"1500", "1500.5", "Prix minimum 1500.5 XOF"},
        {"1500", "1500.0", ""},
        {"2000", "", "Prix invalide"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CartLine::validatePrice(QString::fromUtf8(c.text), QString::fromUtf8(c.minimum)), QString::fromUtf8(c.message))
            << c.text << " / " << c.minimum;
}

TEST(CartLine, OneLinePerProductAndLocationsOnlyFillAnEmptySlot)
{
    AllProduct product;
    product.pid = QStringLiteral("p1");
    product.nom = QStringLiteral("Riz");
    product.image = QString();
    product.tpd = QStringLiteral("Produit");
    // Sold by the half unit, so one add counts 0.5 instead of 1.
    product.vendParDemiUnite = true;
    auto a = std::make_shared<Location>();
    a->locationId = QStringLiteral("A");
    a->name = QStringLiteral("Dépôt A");
    auto b = std::make_shared<Location>();
    b->locationId = QStringLiteral("B");
    b->name = QStringLiteral("Dépôt B");

    Json lines = Json::array();
    CartLine::addProduct(lines, product, 7, QStringLiteral("900"), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0]["key"].is_number_integer());
    EXPECT_EQ(CartLine::text(lines[0], "qt"), QStringLiteral("0.5"));
    EXPECT_FALSE(CartLine::hasLocation(lines[0]));
    // The line exists without a location, so this add fills it with A. The next one brings B,
    // which raises the quantity but leaves A in place: three adds of 0.5 make 1.5 on one line.
    CartLine::addProduct(lines, product, 7, QStringLiteral("900"), a);
    CartLine::addProduct(lines, product, 7, QStringLiteral("900"), b);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CartLine::text(lines[0], "qt"), QStringLiteral("1.5"));
    EXPECT_EQ(CartLine::text(lines[0], "locationId"), QStringLiteral("A"));
    EXPECT_EQ(CartLine::quantityInCart(lines, QStringLiteral("7")), 1.5);

    // The same product as a service still steps by 0.5, so two adds give "1.0", but the location
    // passed in is not recorded.
    product.tpd = QStringLiteral("Service");
    Json services = Json::array();
    CartLine::addProduct(services, product, 8, QStringLiteral("900"), a);
    CartLine::addProduct(services, product, 8, QStringLiteral("900"), a);
    EXPECT_FALSE(CartLine::hasLocation(services[0]));
    EXPECT_EQ(CartLine::text(services[0], "qt"), QStringLiteral("1.0"));
    const std::vector<std::string> keys = {"key", "pid", "nom", "prix", "image", "qt"};
    std::vector<std::string> got;
    // Walking the members checks their order as well as their names, and that no location member
    // was written, not even an empty one.
    for (auto it = services[0].begin(); it != services[0].end(); ++it)
        got.push_back(it.key());
    EXPECT_EQ(got, keys);
}

// A line read once: each member as the JSON helpers read it, whatever form
// a road wrote it in; anything that is no line reads as an empty one.
TEST(CartLine, ALineIsReadOnceAsTheHelpersReadIt)
{
    // An empty optional means the value could not be read, which differs from a zero: price "0"
    // reads as 0.0, "abc" as nothing. Key "12" reads as 12, while "" and -3 give no key.
    const struct {
        const char *json;
        std::optional<quint32> key;
        const char *qt;
        std::optional<double> quantity;
        std::optional<double> unitPrice;
        const char *locationId;
    } cases[] = {
        {R"({"key":7,"pid":"p7","nom":"Riz","prix":"900","qt":"1.5","locationId":"A"})", 7u, "1.5", 1.5, 900.0, "A"},
        {R"({"key":"12","nom":"Huile","prix":1500,"qt":2})", 12u, "2", 2.0, 1500.0, ""},
        {R"({"key":"","nom":"Troc","prix":"0","qt":"01"})", std::nullopt, "01", 1.0, 0.0, ""},
        {R"({"key":-3,"prix":"abc","qt":"deux","locationId":null})", std::nullopt, "deux", std::nullopt, std::nullopt,
         ""},
        {R"({"nom":"sans clé"})", std::nullopt, "", std::nullopt, std::nullopt, ""},
        {R"("pas une ligne")", std::nullopt, "", std::nullopt, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        const Json json = Json::parse(c.json);
        const CartLine line = CartLine::read(json);
        EXPECT_EQ(line.productKey(), c.key) << c.json;
        EXPECT_EQ(line.productKey(), CartLine::key(json)) << c.json;
        EXPECT_EQ(line.qt(), QString::fromUtf8(c.qt)) << c.json;
        EXPECT_EQ(line.quantity(), c.quantity) << c.json;
        EXPECT_EQ(line.unitPrice(), c.unitPrice) << c.json;
        EXPECT_EQ(line.locationId(), QString::fromUtf8(c.locationId)) << c.json;
        EXPECT_EQ(line.nom(), CartLine::text(json, "nom")) << c.json;
        // Written back exactly as it was given, whatever it holds.
        EXPECT_EQ(line.toJson(), json) << c.json;
    }
    const Json lines = Json::parse(R"([{"key":1,"qt":"1.0"},"x",{"key":2,"qt":"3"}])");
    const CartLines read = CartLine::readAll(lines);
    ASSERT_EQ(read.size(), 3u) << "every element, in order";
    // The text element keeps its place as an empty line, so key 2 is still found at index 2.
    EXPECT_EQ(read[2].productKey(), std::optional<quint32>(2));
    EXPECT_EQ(CartLine::toJson(read), lines);
    EXPECT_TRUE(CartLine::readAll(Json::object()).empty());
}

// A change touches the saved form where the line changed, and nowhere else:
// the members keep their order and the ones the counter does not know stay.
TEST(CartLine, AChangeRewritesOnlyWhatItChanges)
{
    const Json given =
        Json::parse(R"({"key":"12","troc":{"recu":"Montre"},"nom":"Huile","prix":1500,"qt":2,"remarque":"sans sac"})");
    CartLine line = CartLine::read(given);
    line.setQuantity(3.5);
    EXPECT_EQ(line.quantity(), 3.5);
    // The dump is compared as text, so order and value types count: qt has turned from the number
    // 2 into the text "3.5", while prix is still the number 1500.
    EXPECT_EQ(line.toJson().dump(),
              R"({"key":"12","troc":{"recu":"Montre"},"nom":"Huile","prix":1500,"qt":"3.5","remarque":"sans sac"})");
    line.setPrice(QStringLiteral("1600"));
    EXPECT_EQ(line.unitPrice(), 1600.0);
    // 1600 x 3.5 = 5600, so the total follows both changes.
    EXPECT_EQ(line.total(), 5600);
    Location depot;
    depot.locationId = QStringLiteral("D");
    depot.name = QStringLiteral("Dépôt");
    // The line had no location members, so they are added at the end, after the ones it already
    // held.
    line.setLocation(depot);
    EXPECT_TRUE(line.hasLocation());
    EXPECT_EQ(line.toJson().dump(),
              R"({"key":"12","troc":{"recu":"Montre"},"nom":"Huile","prix":"1600","qt":"3.5",)"
              R"("remarque":"sans sac","locationId":"D","locationName":"Dépôt"})");
    // A line that is no object takes no change and stays what it was.
    CartLine text = CartLine::read(Json("pas une ligne"));
    text.setQuantity(2);
    EXPECT_EQ(text.toJson(), Json("pas une ligne"));
    EXPECT_EQ(text.total(), 0);
    // The request carries such a line as it is; the tabs' save leaves it out.
    const CartLines cart{line, text};
    EXPECT_EQ(CartLine::toJson(cart).size(), 2u);
    int skipped = 0;
    EXPECT_EQ(CartLine::toSavedJson(cart, &skipped), Json::array({line.toJson()}));
    EXPECT_EQ(skipped, 1);
}
