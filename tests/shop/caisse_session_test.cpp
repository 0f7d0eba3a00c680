/*
 * Checks the rules that turn register records and sales into the figures of a session: which
 * records bound it, which sales belong to it, and into which drawer each payment goes. The money
 * tests hand sales straight to splitFigures and cardFigures, which must agree with each other,
 * while the tests of windows and sales seed the boxes first. The rest covers the names shown for
 * users and the texts of amounts.
 */
#include "caisse_session_fixture.h"
#include "core/dates/dates.h"

#include "shop/pages/caisse/caisse_session.h"

namespace {

using namespace CaisseSession;

class CaisseSessionRules : public CaisseSessionFixture
{
};

// The text must be a readable date, because the result is dereferenced without a check.
QDateTime at(const char *text)
{
    return *Dates::read(QString::fromLatin1(text));
}

// Builds a sale without storing it. recu is the amount received, cpar names a second mode or a
// reduction, and mtc is the amount that goes with cpar; modes is the JSON list of payments.
std::shared_ptr<AllVente> sale(const QString &montant, const QString &mode, const QString &recu = {},
                               const QString &cpar = {}, const QString &mtc = {}, const QString &modes = {},
                               const QString &type = QStringLiteral("1"))
{
    auto v = std::make_shared<AllVente>();
    v->vid = QStringLiteral("v1");
    v->date = QStringLiteral("2025-03-05 10:00");
    v->montant = montant;
    v->mode = mode;
    v->recu = recu;
    v->cpar = cpar;
    v->mtc = mtc;
    v->type = type;
    v->auteur = QStringLiteral("tok-shop");
    v->modes_paiement = modes;
    return v;
}

// One sale and the amount expected in each drawer. other has a default, so a case that gives six
// figures expects nothing there.
struct SplitCase {
    const char *name;
    std::shared_ptr<AllVente> vente;
    double cash, wave, om, carte, reduction, complement;
    double other = 0; // "Autre": in no drawer
};

TEST_F(CaisseSessionRules, SplitTakesTheFinestInformationEachSaleCarries)
{
    // One amount is a number and the other a text, as both forms must be read. They add up to
    // 10000, the amount of the sale that uses this list.
    const QString wave6espece4 =
        QStringLiteral(R"([{"mode":"Wave","montant":6000},{"mode":"Espèces","montant":"4000"}])");
    // A payment list counts only when its sum is close to the amount: 9950 for 10000 is used, 9000
    // is not and the mode field decides. Without a list, the amount received is capped at the
    // price, so 10000 given for 5000 counts 5000, while 3000 counts as 3000. A complement of 4000
    // on 10000 leaves 6000 for the first mode, even when nothing is entered as received.
    const SplitCase cases[] = {
        {"list used, cpar ignored", sale("10000", "cash", "", "Wave", "3000", wave6espece4), 4000, 6000, 0, 0, 0, 0},
        {"list off by 0.5 % used", sale("10000", "cash", "", "", "", R"([{"name":"Wave","amount":9950}])"), 0, 9950, 0, 0, 0, 0},
        {"list off by 10 % not used", sale("10000", "cash", "", "", "", R"([{"mode":"Wave","montant":9000}])"), 10000, 0, 0, 0, 0, 0},
        {"list without amounts", sale("10000", "cash", "", "", "", R"([{"mode":"Wave"}])"), 10000, 0, 0, 0, 0, 0},
        {"list amount text 1500.0", sale("1500", "cash", "", "", "", R"([{"mode":"Wave","montant":"1500.0"}])"), 0, 1500, 0, 0, 0, 0},
        {"not JSON", sale("2000", "Wave", "", "", "", "{oops"), 0, 2000, 0, 0, 0, 0},
        {"JSON not a list", sale("2000", "Wave", "", "", "", R"({"mode":"cash","montant":2000})"), 0, 2000, 0, 0, 0, 0},
        {"change given back", sale("5000", "cash", "10000"), 5000, 0, 0, 0, 0, 0},
        {"partial payment", sale("5000", "cash", "3000"), 3000, 0, 0, 0, 0, 0},
        {"complement with received", sale("10000", "Espèces", "6000", "Wave", "4000"), 6000, 4000, 0, 0, 0, 4000},
        {"complement, nothing received", sale("10000", "Espèces", "0", "Wave", "4000"), 6000, 4000, 0, 0, 0, 4000},
        {"reduction", sale("9000", "cash", "", "Réduction", "1000"), 9000, 0, 0, 0, 1000, 0},
        // Nothing received: the whole amount in the first mode named.
        {"several modes in mode", sale("8000", "cash+Wave", "0"), 8000, 0, 0, 0, 0, 0},
        {"several modes in mode, cash received", sale("8000", "Wave+cash", "5000"), 5000, 3000, 0, 0, 0, 0},
        {"om is Orange Money", sale("3000", "om"), 0, 0, 3000, 0, 0, 0},
        {"Orange Money", sale("3000", "Orange Money"), 0, 0, 3000, 0, 0, 0},
        {"visa card", sale("3000", "VISA"), 0, 0, 0, 3000, 0, 0},
        // A mode nobody names is in no drawer but shown apart, as on the card and the closing.
        {"unknown mode in no drawer", sale("3000", "Free Money"), 0, 0, 0, 0, 0, 0, 3000},
        // The reduction the counter once wrote among the payments is no payment.
        {"reduction inside the list", sale("99500", "cash", "60000", "Wave", "39500",
                                           R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"},{"mode":"Réduction","montant":"500"}])"),
         60000, 39500, 0, 0, 500, 0},
        {"amount text 1500.0", sale("1500.0", "Wave"), 0, 1500, 0, 0, 0, 0},
    };
    for (const SplitCase &c : cases) {
        const SplitFigures f = splitFigures({c.vente}, QStringLiteral("tok-shop"));
        EXPECT_DOUBLE_EQ(f.buckets.at(SaleMoney::Mode::Cash), c.cash) << c.name;
        EXPECT_DOUBLE_EQ(f.buckets.at(SaleMoney::Mode::Wave), c.wave) << c.name;
        EXPECT_DOUBLE_EQ(f.buckets.at(SaleMoney::Mode::OrangeMoney), c.om) << c.name;
        EXPECT_DOUBLE_EQ(f.buckets.at(SaleMoney::Mode::Card), c.carte) << c.name;
        EXPECT_DOUBLE_EQ(f.reduction, c.reduction) << c.name;
        EXPECT_DOUBLE_EQ(f.complement, c.complement) << c.name;
        EXPECT_DOUBLE_EQ(f.buckets.at(SaleMoney::Mode::Other), c.other) << c.name;
        // The complement is not added, since it is already in the drawer of its mode: 6000 cash
        // and 4000 Wave make 10000.
        EXPECT_DOUBLE_EQ(f.total, c.cash + c.wave + c.om + c.carte + c.other) << c.name;
        // The gross figure puts the reduction back: 9000 paid and 1000 off give 10000.
        EXPECT_DOUBLE_EQ(f.brut, f.total + c.reduction) << c.name;
    }
}

TEST_F(CaisseSessionRules, CreditCountsWhatIsStillOwedAndExpensesStayOutOfTheBuckets)
{
    // Type 2 is a credit sale and type 3 an expense. Of the 7000 on credit 2000 was received, so
    // 5000 is still owed.
    const QList<std::shared_ptr<AllVente>> sales = {
        sale("7000", "cash", "2000", "", "", "", "2"),
        sale("2000", "cash", "", "", "", "", "3"),
        [] {
            // An expense by another author is left out; otherwise depense would read 2900 instead
            // of 2000.
            auto other = sale("900", "cash", "", "", "", "", "3");
            other->auteur = QStringLiteral("someone-else");
            return other;
        }(),
    };
    // The part paid on the credit sale came into the drawer; the rest is owed.
    const SplitFigures split = splitFigures(sales, QStringLiteral("tok-shop"));
    EXPECT_DOUBLE_EQ(split.credit, 5000);
    EXPECT_DOUBLE_EQ(split.depense, 2000);
    // This is the 2000 paid on the credit sale. The expense has the same amount by coincidence and
    // is neither added to the total nor taken from it.
    EXPECT_DOUBLE_EQ(split.total, 2000);
    const CardFigures card = cardFigures(sales, QStringLiteral("tok-shop"));
    EXPECT_DOUBLE_EQ(card.credit, 5000);
    EXPECT_DOUBLE_EQ(card.depense, 2000);
    EXPECT_DOUBLE_EQ(card.total, 2000);
}

TEST_F(CaisseSessionRules, SplitTraceNamesWhatEachSaleTook)
{
    // The figures are dropped because only the trace written on the way is checked. Its wording is
    // part of the test, so a changed log text fails here.
    splitFigures({sale("10000", "Espèces", "0", "Wave", "4000")}, QStringLiteral("tok-shop"));
    EXPECT_TRUE(logged(QStringLiteral("🔍 [CaisseDetail] Vente v1:")));
    // Cash is 6000 although nothing was entered as received: the 10000 of the sale less the 4000
    // paid by Wave.
    EXPECT_TRUE(logged(
        QStringLiteral("   payé: cash 6000, wave 4000, om 0, tpe 0, paypal 0, autre 0; réduction 0, reste dû 0")));
    EXPECT_TRUE(logged(QStringLiteral("   📊 Totaux après cette vente:")));
}

TEST_F(CaisseSessionRules, CardAndDetailReadModesAlike)
{
    struct ModeCase {
        const char *mode;
        // No value means that the mode text matches no known mode; such a sale is then expected
        // under Other.
        std::optional<Bucket> bucket;
    };
    // "1" and "troc" both read as cash. An empty mode is treated like an unknown one and does not
    // fall back to cash.
    const ModeCase cases[] = {{"Orange Money", Bucket::OrangeMoney}, {"om", Bucket::OrangeMoney},
                              {"Espèces", Bucket::Cash},             {"1", Bucket::Cash},
                              {"troc", Bucket::Cash},                {"carte visa", Bucket::Card},
                              {"PayPal", Bucket::PayPal},            {"Wave", Bucket::Wave},
                              {"Free Money", std::nullopt},          {"", std::nullopt}};
    for (const ModeCase &c : cases) {
        // The mode names contain accents, so they are decoded as UTF-8 and not as Latin-1.
        EXPECT_EQ(bucketOf(QString::fromUtf8(c.mode)), c.bucket) << c.mode;
        const CardFigures card = cardFigures({sale("1000", QString::fromUtf8(c.mode))}, QStringLiteral("tok-shop"));
        const SplitFigures split = splitFigures({sale("1000", QString::fromUtf8(c.mode))}, QStringLiteral("tok-shop"));
        // A mode nobody names is in no drawer but shown apart ("Autre"), on
        // the card and the detail alike, and in their totals.
        EXPECT_DOUBLE_EQ(card.total, 1000) << c.mode;
        EXPECT_DOUBLE_EQ(split.total, card.total) << c.mode;
        const Bucket drawer = c.bucket.value_or(Bucket::Other);
        EXPECT_DOUBLE_EQ(card.buckets.at(drawer), 1000) << c.mode;
        EXPECT_DOUBLE_EQ(split.buckets.at(drawer), 1000) << c.mode;
        // counted() leaves Other out: a sale of 1000 by Free Money gives 0 here while the total
        // above is still 1000.
        EXPECT_DOUBLE_EQ(card.buckets.counted(), c.bucket ? 1000 : 0) << c.mode;
    }
}

TEST_F(CaisseSessionRules, WindowTakesEarliestOpeningAndLatestClosing)
{
    // The records are out of time order on purpose. " c1 " must be trimmed to join c1 and brings
    // the earliest opening, 07:00; the closing with an unreadable date is passed over, so 19:30
    // stays the latest.
    const QList<std::shared_ptr<AllCaisse>> records = {
        addCaisse("c1", "1", "2025-03-05T09:00:00"), addCaisse("c1", "1", "2025-03-05T08:00:00"),
        addCaisse("c1", "0", "2025-03-05T18:00:00"), addCaisse("c1", "0", "2025-03-05T19:30:00"),
        addCaisse("c1", "0", "pas une date"),       addCaisse(" c1 ", "1", "2025-03-05T07:00:00"),
        addCaisse("c2", "0", "2025-03-06T10:00:00")};
    const Bounds b = openingAndClosing(QStringLiteral("c1"), records);
    EXPECT_EQ(b.openedAt, at("2025-03-05T07:00:00"));
    EXPECT_EQ(b.closedAt, at("2025-03-05T19:30:00"));
    // The bounds also hand back the record itself, here the sixth, the one with blanks around its
    // id.
    EXPECT_EQ(b.opening, records[5]);
    const Registers registers(records);
    // The lookup prepared for all registers must find the same closing as the direct search for
    // one register.
    EXPECT_EQ(registers.bounds(QStringLiteral("c1")).closing, b.closing);
    // Only a closing record: no window.
    EXPECT_FALSE(registers.bounds(QStringLiteral("c2")).openedAt);
    EXPECT_TRUE(registers.bounds(QStringLiteral("c2")).closing);
}

TEST_F(CaisseSessionRules, OneCardPerSession)
{
    // A closing stands for its session even when a later reopening follows, as for a. With two
    // closings the 20:00 one wins, and with openings alone the one at 08:00 does. The record with
    // a blank id gets no card.
    const auto open1 = addCaisse("a", "1", "2025-03-05T08:00:00");
    const auto close1 = addCaisse("a", "0", "2025-03-05T18:00:00");
    const auto reopen = addCaisse("a", "1", "2025-03-05T19:00:00");
    const auto closeB = addCaisse("b", "0", "2025-03-06T18:00:00");
    const auto openB = addCaisse("b", "1", "2025-03-06T08:00:00");
    const auto closeB2 = addCaisse("b", "0", "2025-03-06T20:00:00");
    const auto openC = addCaisse("c", "1", "2025-03-07T08:00:00");
    const auto openC2 = addCaisse("c", "1", "2025-03-07T09:00:00");
    const auto blank = addCaisse("  ", "1", "2025-03-08T08:00:00");
    const auto cards = oneCardPerSession({open1, close1, reopen, closeB, openB, closeB2, openC, openC2, blank});
    ASSERT_EQ(cards.size(), 3);
    // The cards come in the order in which their sessions first appear in the input; sorting by
    // date is a separate step.
    EXPECT_EQ(cards[0], close1);
    EXPECT_EQ(cards[1], closeB2);
    EXPECT_EQ(cards[2], openC);
}

TEST_F(CaisseSessionRules, SessionsOpenAtOnceKeepTheirOwnSales)
{
    // Sales of two registers whose sessions overlap, mixed with sales that name no register.
    // s-annul names A but its motif cancels it, s-open is a day before the start, and s-edge falls
    // exactly on it.
    addVente("s-a", "2025-03-05 10:00", "1000", "1", "cash", "tok-shop", "A");
    addVente("s-b", "2025-03-05 10:05", "2000", "1", "Wave", "tok-other", "B");
    addVente("s-free", "2025-03-05 11:00", "400", "1", "cash", "tok-shop");
    addVente("s-cred-b", "2025-03-05 11:30", "700", "2", "cash", "tok-other", "B");
    addVente("s-annul", "2025-03-05 12:00", "9000", "1", "cash", "tok-shop", "A", "", "", "", "Vente annulée");
    addVente("s-open", "2025-03-04 10:00", "50", "1", "cash", "tok-shop");
    addVente("s-tomorrow", "2025-03-06 10:00", "60", "1", "cash", "tok-shop");
    addVente("s-edge", "2025-03-05 09:00", "70", "1", "cash", "tok-shop");

    // Read once all the sales are in the box, as the queries below go to this object.
    const SessionSales sales = SessionSales::read();
    const auto start = at("2025-03-05 09:00");
    // Dereferences the id of each sale, so every sale listed here needs one.
    const auto vids = [](const QList<std::shared_ptr<AllVente>> &list) {
        QStringList out;
        for (const auto &v : list)
            out << *v->vid;
        return out;
    };
    // Both open, no end: each takes its own register's sales and the sales
    // that name no register inside its window, in box order.
    EXPECT_EQ(vids(sales.of("A", start, std::nullopt)), QStringList({"s-a", "s-free", "s-tomorrow", "s-edge"}));
    EXPECT_EQ(vids(sales.of("B", start, std::nullopt)),
              QStringList({"s-b", "s-free", "s-cred-b", "s-tomorrow", "s-edge"}));
    // A sale exactly at the closing time belongs to the session.
    EXPECT_EQ(vids(sales.of("C", at("2025-03-04 10:00"), at("2025-03-05 09:00"))), QStringList({"s-open", "s-edge"}));
    // Without an opening time there is no session, so not even s-a, which names register A, is
    // returned.
    EXPECT_TRUE(sales.of("A", std::nullopt, std::nullopt).isEmpty());
    const CardFigures a = cardFigures(sales.of("A", start, std::nullopt), QStringLiteral("tok-shop"));
    // The four sales of A make 1530. The 9000 of the cancelled sale would stand out at once.
    EXPECT_DOUBLE_EQ(a.total, 1000 + 400 + 60 + 70);
}

TEST_F(CaisseSessionRules, NamesOfUsers)
{
    // u1 is found by its id and u2 by its token, since sales and registers may carry either as
    // their author. The stored text "null" counts as no name and gives "Utilisateur".
    addUser("u1", "Awa");
    addUser("u2", "null", "tok-two");
    CurrentUser me;
    me.id = QStringLiteral("u-me");
    me.token = QStringLiteral("tok-shop");
    me.name = QStringLiteral("Fatou");
    const UserNames names = UserNames::read(me);
    EXPECT_EQ(names.nameOf("u1"), "Awa");
    EXPECT_EQ(names.nameOf("tok-two"), "Utilisateur");
    // The current user is recognised by token and by id alike, while a key that matches nobody, or
    // an empty one, gives "Inconnu".
    EXPECT_EQ(names.nameOf("tok-shop"), "Fatou");
    EXPECT_EQ(names.nameOf("u-me"), "Fatou");
    EXPECT_EQ(names.nameOf("nobody"), "Inconnu");
    EXPECT_EQ(names.nameOf(""), "Inconnu");

    prefs().setString("uid", "u-me");
    // The text "null" in the preferences is no name either, and the current user is then called
    // "Moi". Each load() below reads the preferences again, so they must be set before it.
    prefs().setString("nom", "null");
    EXPECT_EQ(CurrentUser::load().name, "Moi");
    EXPECT_EQ(*CurrentUser::load().id, "u-me");
    prefs().setString("nom", "Fatou");
    EXPECT_EQ(CurrentUser::load().name, "Fatou");
}

TEST_F(CaisseSessionRules, MoneyTexts)
{
    EXPECT_EQ(signedMoney(-2500), "-2.500 F");
    EXPECT_EQ(signedMoney(15000), "15.000 F");
    // Amounts are shown without decimals, so 1499.5 is rounded to 1500 before the thousands are
    // separated.
    EXPECT_EQ(money(1499.5), "1.500 F");
    EXPECT_EQ(timeText(std::nullopt), "—");
    AllCaisse closing;
    // Blanks around and inside the number are dropped, which gives 1500. A text that is no number
    // counts as 0 and does not fail.
    closing.cash = QStringLiteral(" 1 500 ");
    EXPECT_DOUBLE_EQ(soldeCloture(closing), 1500);
    closing.cash = QStringLiteral("abc");
    EXPECT_DOUBLE_EQ(soldeCloture(closing), 0);
}

} // namespace
