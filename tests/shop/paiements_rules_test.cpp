/*
 * Checks the till's payment logic through tables of input and expected result: service replies are
 * split into payments and cash-outs, entries yield an amount, a mode and an order, and typed
 * amounts and phone numbers get their messages. Another group decides which versements fall in a
 * period or belong to a viewer. The functions are called directly, so a new case is a new row. The
 * last test needs ShopFixture, because team members and the bank list come from stored records and
 * preferences. The request test changes the shared Settings through an environment variable and
 * must put it back before it ends.
 */
#include "shop_fixture.h"

#include "core/money/money.h"
#include "platform/api_client.h"
#include "platform/settings.h"
#include "services/paiements_exchange.h"
#include "shop/pages/caisse/cashout.h"
#include "shop/pages/caisse/operator_badge.h"
#include "shop/pages/caisse/paiement_entry.h"
#include "shop/pages/caisse/versement_modals.h"
#include "shop/pages/caisse/versement_rules.h"

namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON. Malformed replies
// are tested through PaiementsExchange::read instead.
Json parsed(const char *text)
{
    return *JsonText::parse(text);
}

// Reduces entries to their "vid" in list order, so one comparison checks content, number and order
// together.
QStringList vids(const QList<Json> &entries)
{
    QStringList out;
    for (const Json &e : entries)
        out << PaiementEntry::text(e, "vid");
    return out;
}

using Outcome = PaiementsExchange::Reading::Outcome;

// The two lists hold the expected vids. They are empty both for an ignored reply and for one read
// without usable entries, so the outcome has to be compared as well.
struct ReplyCase {
    const char *body;
    Outcome outcome;
    QStringList paiements;
    QStringList cashouts;
};

TEST(PaiementsReply, readsEveryShapeTheServiceGives)
{
    // Ignored means no JSON was looked at or found, Unreadable means it began but did not parse.
    // Noise before the JSON is tolerated, yet a reply whose first mark is a tag is ignored even
    // with valid JSON behind it. The bare 3 in the first list is dropped. A "paiements" key wins
    // over "data" even when it holds no list, so "rien" gives nothing and d1 is not taken.
    const ReplyCase cases[] = {
        {"", Outcome::Ignored, {}, {}},
        {"   <html><body>Erreur</body></html>", Outcome::Ignored, {}, {}},
        {"Warning: <b>x</b> no json here", Outcome::Ignored, {}, {}},
        {R"([{"vid":"1","client":"s"},{"vid":"2"},3])", Outcome::Read, {"1", "2"}, {}},
        {R"({"data":[{"vid":"d1"}]})", Outcome::Read, {"d1"}, {}},
        {R"({"paiements":"rien","data":[{"vid":"d1"}]})", Outcome::Read, {}, {}},
        {R"({"autre":[{"vid":"x"}]})", Outcome::Read, {}, {}},
        {"Notice: x<br/>\n{\"paiements\":[{\"vid\":\"p1\"}],\n\"cashouts\":[{\"vid\":\"c1\",\"client\":\"\"}]}<br/>",
         Outcome::Read, {"p1"}, {"c1"}},
        {"<br/>Notice: x\n{\"paiements\":[{\"vid\":\"p1\"}]}", Outcome::Ignored, {}, {}},
        // The braces are looked for first, even inside a list.
        {"Notice <b>[{\"vid\":\"l1\"}]</b>", Outcome::Read, {}, {}},
        {"Notice <b>[1, 2]</b>", Outcome::Read, {}, {}},
        {R"({"paiements":[{"vid":"p1"})", Outcome::Unreadable, {}, {}},
        {R"("texte")", Outcome::Read, {}, {}},
    };
    for (const ReplyCase &c : cases) {
        // Puts the reply body in the failure message, since the loop gives every row the same line
        // number.
        SCOPED_TRACE(c.body);
        const PaiementsExchange::Reading r = PaiementsExchange::read(QByteArray(c.body));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(vids(r.paiements), c.paiements);
        EXPECT_EQ(vids(r.cashouts), c.cashouts);
        // Entry c1 arrives with an empty client and must still count as a cash-out: being in the
        // "cashouts" list decides, not what the service wrote in the entry.
        for (const Json &cashout : r.cashouts)
            EXPECT_TRUE(PaiementEntry::isCashout(cashout));
    }
    // The dashboard's reading: no cash-outs, the first list of an unknown object.
    PaiementsExchange::ReadOptions dashboard;
    dashboard.readCashouts = false;
    dashboard.firstValueFallback = true;
    // With the default options an object under "autre" gave no payments in the table above. Here
    // the fallback takes x from it, and c must show up in neither list.
    const auto r = PaiementsExchange::read(R"({"autre":[{"vid":"x"}],"cashouts":[{"vid":"c"}]})", dashboard);
    EXPECT_EQ(vids(r.paiements), QStringList({"x"}));
    EXPECT_TRUE(r.cashouts.isEmpty());
}

TEST(PaiementsReply, keepsTheTokenInTheQueryOnly)
{
    // Nothing is sent: only the address is built. Settings picks up the variable on reload, so the
    // variable has to be set first.
    qputenv("TEVO_API_URL", "http://127.0.0.1:9/");
    Settings::instance().reload();
    const ApiRequest request = PaiementsExchange::request("a&b=c d", "12");
    const QUrl url = ApiClient::urlFor(request);
    // The token holds the characters that would break a query. "&" becomes %26, "=" becomes %3D
    // and the blank %20, so "a&b=c d" stays one value and cannot start a parameter of its own.
    EXPECT_EQ(url.query(QUrl::FullyEncoded), "v2&e=paiements&token=a%26b%3Dc%20d&shopid=12");
    EXPECT_EQ(request.method, ApiRequest::Method::Get);
    EXPECT_EQ(request.timeoutMs, 10000);
    // Settings is one shared instance, so without the unset and the second reload the tests that
    // run later in this process would keep the loopback address.
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
}

TEST(PaiementEntries, amountsKindsAndOrder)
{
    // Amounts are read leniently, rounded; unreadable ones count 0.
    const std::pair<const char *, qint64> amounts[] = {
        {R"({"montant":"12.5"})", 13}, {R"({"montant":"1500.0"})", 1500}, {R"({"montant":" 1 500 "})", 1500},
        {R"({"montant":"abc"})", 0},   {R"({"montant":2500})", 2500},      {R"({})", 0},
    };
    for (const auto &[entry, expected] : amounts)
        EXPECT_EQ(PaiementEntry::amount(parsed(entry)), expected) << entry;

    using K = PaiementEntry::Kind;
    // The service writes a mode as a number, a key or a display name, and each spelling has to
    // land on the same kind. Case does not matter, and text that matches nothing falls to Other
    // instead of being guessed.
    const std::pair<const char *, K> kinds[] = {
        {"1", K::Card},
        {"Visa", K::Card},
        {"2", K::PayPal},
        {"3", K::OrangeMoney},
        {"4", K::Wave},
        {"Espèces", K::Cash},
        {"cash", K::Cash},
        {"wave", K::Wave},
        {"om", K::OrangeMoney},
        {"OM", K::OrangeMoney},
        {"Orange Money", K::OrangeMoney},
        {"paypal", K::PayPal},
        {"TPE", K::Card},
        {"OrangeMoney", K::OrangeMoney},
        // "om" only as a word of its own.
        {"commande", K::Other},
        {"Tom", K::Other},
        {"", K::Other},
    };
    for (const auto &[mode, kind] : kinds)
        EXPECT_EQ(PaiementEntry::kindOf(QString::fromUtf8(mode)), kind) << mode;

    // Only c has the client "s" that makes it a cash-out. Entry b has an unreadable date and d has
    // none, so the same list serves the order and the totals.
    const QList<Json> entries = {
        parsed(R"({"vid":"a","date":"2025-03-01 10:00","montant":"1000"})"),
        parsed(R"({"vid":"b","date":"pas une date","montant":"500"})"),
        parsed(R"({"vid":"c","date":"2025-03-04T09:00:00Z","montant":"3000","client":"s"})"),
        parsed(R"({"vid":"d","montant":"200"})"),
        parsed(R"({"vid":"e","date":"05/03/2025","montant":"12.5"})"),
    };
    // Newest first: 5 March, 4 March, 1 March. The two entries without a usable date go last and
    // keep the order they came in, b before d.
    EXPECT_EQ(vids(PaiementEntry::sorted(entries)), QStringList({"e", "c", "a", "b", "d"}));
    // The cash-out of 3000 is left out, and "12.5" is rounded to 13 before it is added, giving
    // 1713.
    EXPECT_EQ(PaiementEntry::totalRecu(entries), 1000 + 500 + 200 + 13);
    EXPECT_EQ(PaiementEntry::totalCashout(entries), 3000);
    // 1713 received less 3000 cashed out. The balance may go below zero and is not cut off at 0.
    EXPECT_EQ(PaiementEntry::solde(entries), -1287);
    EXPECT_EQ(PaiementEntry::moneyText(-1287), "-1.287f");
    EXPECT_EQ(PaiementEntry::moneyText(12500), "12.500f");
    // Each channel is taken at seven tenths and rounded: 11 gives 7.7, so 8. The green in the next
    // check does not follow that rule, since 0x4C (76) would give 53 and 0x38 is 56, so it has a
    // fixed partner.
    EXPECT_EQ(PaiementEntry::darkerColor(QColor(100, 50, 11)), QColor(70, 35, 8));
    EXPECT_EQ(PaiementEntry::darkerColor(QColor(0x4C, 0xAF, 0x50)), QColor(0x38, 0x8E, 0x3C));
}

// An online payment is drawn in its mode's own colour, under the mode's
// name, with a drawn logo for a mode paid online, however the service wrote
// the mode: no two modes share a colour, none falls to the theme's.
TEST(PaiementEntries, eachModeIsDrawnInItsRowsColourAndName)
{
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        // Both spellings of a mode are tried, because an entry may carry its key or its display
        // name and the row must look the same.
        for (const QString &text : {m.keyText(), m.nameText()}) {
            SCOPED_TRACE(text.toStdString());
            const PaiementEntry::Kind kind = PaiementEntry::kindOf(text);
            EXPECT_EQ(kind, m.id);
            EXPECT_EQ(PaiementEntry::kindColor(kind).rgba(), m.colour);
            EXPECT_EQ(PaiementEntry::kindName(kind), m.labelText());
            EXPECT_EQ(PaiementEntry::kindHasLogo(kind), m.paidByLink);
            // The badge image and kindHasLogo have to agree. If they drifted apart, code that asks
            // one before drawing the other would paint a null image.
            EXPECT_EQ(OperatorBadge::image(kind, 40).isNull(), !m.paidByLink);
        }
    }
}

TEST(CashoutChecks, amountAndPhoneMessages)
{
    // An empty message means the amount is accepted. Typing is judged more strictly than stored
    // entries: "12.5" is refused here, while PaiementEntry::amount rounds the same text to 13.
    const std::pair<const char *, const char *> amounts[] = {
        {"", "Veuillez entrer un montant"}, {"12 500", ""}, {"0", "Montant invalide"}, {"-5", "Montant invalide"},
        {"12.5", "Montant invalide"},       {"abc", "Montant invalide"},
    };
    for (const auto &[text, message] : amounts)
        EXPECT_EQ(Cashout::checkAmount(QString::fromUtf8(text)), QString::fromUtf8(message)) << text;
    // Text that passes the check must also read as the number meant, blanks between thousands
    // included.
    EXPECT_EQ(Money::readTyped(QStringLiteral("12 500"), Money::Typed::Positive), 12500);

    // Dashes and blanks are dropped before counting, so "77-123-45-67" has its nine digits. Seven
    // or ten digits get the length message, and a number of the right length that starts with 6
    // gets the prefix message.
    const std::pair<const char *, const char *> phones[] = {
        {"", "Veuillez entrer un numéro de téléphone"},
        {"77-123-45-67", ""},
        {"77 123 45 67", ""},
        {"7712345", "Le numéro doit contenir 9 chiffres"},
        {"7712345678", "Le numéro doit contenir 9 chiffres"},
        {"671234567", "Le numéro doit commencer par 7"},
        {"77abcdefg", ""},
    };
    for (const auto &[text, message] : phones)
        EXPECT_EQ(Cashout::checkPhone(QString::fromUtf8(text)), QString::fromUtf8(message)) << text;
}

TEST(CashoutAnswers, onlyASuccessObjectConfirms)
{
    using O = Cashout::Answer::Outcome;
    struct Case {
        int status;
        const char *body;
        O outcome;
        const char *message;
    };
    // Only the JSON value true confirms: the text "true" is refused. With status 200 and no object
    // to read, the cash-out may or may not exist, so the outcome is Unreadable and the message
    // asks to look at the list before trying again. A 500 is refused either way, with the
    // service's own words when they are not empty and the status number otherwise.
    const Case cases[] = {
        {200, R"({"success": true})", O::Accepted, "Cashout créé avec succès"},
        {200, R"(<br>Notice {"success": true, "message": "ok"})", O::Accepted, "ok"},
        {200, R"({"success": false, "message": "Solde insuffisant"})", O::Refused, "Solde insuffisant"},
        {200, R"({"success": "true"})", O::Refused, "Erreur lors de la création du cashout"},
        {200, "<html>Maintenance</html>", O::Unreadable, "Réponse du serveur illisible : vérifiez la liste avant de réessayer"},
        {200, "", O::Unreadable, "Réponse du serveur illisible : vérifiez la liste avant de réessayer"},
        {200, "[1,2]", O::Unreadable, "Réponse du serveur illisible : vérifiez la liste avant de réessayer"},
        {500, R"({"error": "Panne"})", O::Refused, "Panne"},
        {500, R"({"message": ""})", O::Refused, "Erreur serveur: 500"},
        {500, "<html>500</html>", O::Refused, "Erreur serveur: 500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        ApiReply reply;
        reply.status = c.status;
        reply.body = c.body;
        const Cashout::Answer a = Cashout::read(reply);
        EXPECT_EQ(a.outcome, c.outcome);
        EXPECT_EQ(a.message, QString::fromUtf8(c.message));
    }
    // No status and no body, as when the connection failed: the transport's error text is shown
    // after "Erreur: ".
    ApiReply none;
    none.error = "Connexion au serveur refusée";
    EXPECT_EQ(Cashout::read(none).message, "Erreur: Connexion au serveur refusée");
}

TEST(VersementRulesTest, periodsViewersAndMotifs)
{
    const QDateTime now(QDate(2025, 3, 5), QTime(15, 0)); // a Wednesday
    const QDateTime laterToday(QDate(2025, 3, 5), QTime(18, 0));
    const QDateTime tomorrow(QDate(2025, 3, 6), QTime(9, 0));
    const QDateTime monday(QDate(2025, 3, 3), QTime(8, 0));
    const QDateTime sunday(QDate(2025, 3, 2), QTime(8, 0));
    // Later on the same day still counts as today: the period ends with the day, not at the
    // current moment.
    EXPECT_TRUE(VersementRules::inPeriod(laterToday, VersementRules::Today, now));
    EXPECT_TRUE(VersementRules::inPeriod(laterToday, VersementRules::Week, now));
    // Week runs from Monday to the end of today, so Thursday is out on a Wednesday although it is
    // in the same week. Month and Year accept that same later day.
    EXPECT_FALSE(VersementRules::inPeriod(tomorrow, VersementRules::Week, now));
    EXPECT_TRUE(VersementRules::inPeriod(tomorrow, VersementRules::Month, now));
    EXPECT_TRUE(VersementRules::inPeriod(tomorrow, VersementRules::Year, now));
    EXPECT_TRUE(VersementRules::inPeriod(monday, VersementRules::Week, now));
    // Weeks begin on Monday, so Sunday 2 March belongs to the week before.
    EXPECT_FALSE(VersementRules::inPeriod(sunday, VersementRules::Week, now));

    using V = VersementRules::Viewer;
    // A viewer without any values sees nothing. With "4" a foreign author is visible; with "3" or
    // "3.1" the author must match one of the viewer's own values, as t1 does. A versement without
    // an author matches nobody.
    EXPECT_FALSE(VersementRules::isVisibleTo(V{}, QString("u1")));
    EXPECT_TRUE(VersementRules::isVisibleTo(V{QString("4"), {}, {}}, QString("x")));
    EXPECT_FALSE(VersementRules::isVisibleTo(V{QString("3.1"), QString("u1"), {}}, QString("x")));
    EXPECT_TRUE(VersementRules::isVisibleTo(V{QString("3"), QString("u1"), QString("t1")}, QString("t1")));
    EXPECT_FALSE(VersementRules::isVisibleTo(V{QString("3"), QString("u1"), QString("t1")}, std::nullopt));

    // The technical prefix is cut and the note after the second bar is kept. Without a note the
    // recipient part remains, and a text without any bar comes back unchanged.
    const std::pair<const char *, const char *> motifs[] = {
        {"DEST_UID:9|À: Awa | dépôt du soir", "dépôt du soir"},
        {"DEST_UID:9|À: Awa", "À: Awa"},
        {"Remise banque", "Remise banque"},
        {"DEST_UID:9", "DEST_UID:9"},
    };
    for (const auto &[motif, clean] : motifs)
        EXPECT_EQ(VersementRules::cleanMotif(QString::fromUtf8(motif)), QString::fromUtf8(clean)) << motif;

    // Typed amounts must be whole and positive, and there is an upper limit: 999999999999 yields
    // no value, which value_or turns into 0.
    const std::pair<const char *, qint64> amounts[] = {{"50 000", 50000}, {"50,5", 0}, {"50.5", 0}, {"   ", 0}, {"-3", 0}, {"999999999999", 0}};
    for (const auto &[text, value] : amounts)
        EXPECT_EQ(Money::readTyped(QString::fromUtf8(text), Money::Typed::Positive).value_or(0), value) << text;
    // Reading a stored amount is more lenient than reading a typed one: "1500.0" is a whole number
    // written with a decimal and counts as 1500.
    EXPECT_EQ(Money::readWholeOr0(QStringLiteral("1500.0"), QStringLiteral("[Versements]")), 1500);
}

class VersementStore : public ShopFixture
{
};

TEST_F(VersementStore, membersNamesAndBankList)
{
    // ASSERT_TRUE returns from the enclosing function, here the lambda, so the lambda must return
    // void and a failed add does not stop the test itself.
    auto add = [](const char *uid, const char *nom, const char *tel, const char *role, const char *actif) {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->telephone = tel;
        u->role = role;
        u->actif = actif;
        u->avatar = u->email = u->auteur = QString();
        ASSERT_TRUE(Boxes::getUsers().value().add(u).ok());
    };
    // The first three must be left out: roles "1" and "3.1" are not team members, and o1 has actif
    // "0". An empty actif, as m2 has, does not exclude.
    add("c1", "Client", "", "1", "1");
    add("l1", "Labo", "", "3.1", "1");
    add("o1", "Ancien", "", "4", "0");
    // "aucun" and "null" stand for a missing name. The display then falls back to the phone
    // number, and without one to "Utilisateur" and the uid.
    add("m2", "aucun", "770000000", "3", "");
    add("m1", "Binta", "", "4", "1");
    add("m3", "null", "", "5", "1");
    QStringList names;
    for (const auto &m : VersementRules::teamMembers())
        names << VersementRules::memberDisplayName(*m);
    // Sorted by the stored name, case-sensitive: "Binta" < "aucun" < "null".
    EXPECT_EQ(names, QStringList({"Binta", "770000000", "Utilisateur m3"}));
    const auto members = VersementRules::teamMembers();
    // A note of blanks only is treated as no note, so no trailing bar is written. Index 1 is m2,
    // by the order checked above.
    EXPECT_EQ(VersementRules::handOverMotif(*members.at(1), "  "), "DEST_UID:m2|À: 770000000");
    // The uid decides, not the name written in the motif: m1 is shown under the present name
    // Binta. A uid that no user has gives "Utilisateur zz", not the old name "Parti".
    EXPECT_EQ(VersementRules::recipientOf("DEST_UID:m1|À: Ancien nom | note"), "Binta");
    EXPECT_EQ(VersementRules::recipientOf("DEST_UID:zz|À: Parti"), "Utilisateur zz");

    // The bank list preference: defaults unless it holds a JSON list.
    for (const char *stored : {"", "pas du json", "{\"a\":1}"}) {
        prefs().setString("versement_banques_list", stored);
        EXPECT_EQ(VersementBanqueModal::getBanks(), VersementBanqueModal::defaultBanks()) << stored;
    }
    // Drops the last bad value, so that addBank starts from the defaults.
    prefs().remove("versement_banques_list");
    // Names are trimmed before they are compared and stored, so the two calls add a single "UBA".
    VersementBanqueModal::addBank("  UBA ");
    VersementBanqueModal::addBank("UBA");
    EXPECT_EQ(VersementBanqueModal::getBanks(), VersementBanqueModal::defaultBanks() << "UBA");
    // A stored list replaces the defaults completely, and a number in it is turned into text.
    prefs().setString("versement_banques_list", "[\"A\", 2]");
    EXPECT_EQ(VersementBanqueModal::getBanks(), QStringList({"A", "2"}));
}

} // namespace
