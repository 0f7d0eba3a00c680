/*
 * Checks the state behind the receipt: which lines a sale gets, how values, sellers, dates and
 * payment links are found, and when the screen is told to redraw. Many tests build an `AchatState`
 * with a null screen and call its methods directly; those that need timers, signals or closing
 * open a real receipt and reach the state through it. Stored records are shared pointers, so a
 * test can change one in place, and `put` is used where the box must announce or keep the change.
 * Counters of whole-box passes and seller searches show that repeated reads stay cheap.
 */
#include "achat_fixture.h"

#include "common/change_notifiers.h"
#include "core/dates/clock.h"
#include "models/store/record_store.h"

#include <QSignalBlocker>
#include <QSignalSpy>
#include <functional>

namespace {

class AchatStateTest : public AchatFixture
{
protected:
    // Names in the order the state holds the lines, so comparisons check the order too; a line
    // without a name counts as an empty text.
    QStringList names(const QList<std::shared_ptr<AllItem>> &lines) const
    {
        QStringList out;
        for (const auto &line : lines)
            out << line->nom.value_or(QString());
        return out;
    }
};

// The lines come by the lines box's index of the sale id, in the forms an id
// stored the usual way matches; only a sale none of whose lines it finds
// reads every line, for an id stored in another form ("0042", "4 2", "AB12").
TEST_F(AchatStateTest, linesFoundThroughEveryFormOfTheSaleId)
{
    // Asked for " 42 ", the state must take "0042" and "4 2" but neither "420" nor "43": the ids
    // are compared whole once blanks and leading zeros are gone, not by their first digits.
    addLine(QStringLiteral("0042"), "p2", "Huile", "1000", "1");
    addLine(QStringLiteral("4 2"), "p3", "Sucre", "1000", "1");
    addLine(QStringLiteral("420"), "p4", "Lait", "1000", "1");
    addLine(QStringLiteral("43"), "p5", "Thé", "1000", "1");
    addLine(QStringLiteral("AB12"), "p6", "Savon", "500", "1");
    Achat *achat = open(AchatSale::fromMap(Json{{"vid", " 42 "}}));
    EXPECT_EQ(names(achat->state().lines()), (QStringList{"Huile", "Sucre"}));
    // Shown outside any navigator, so the lines are loaded by an explicit call instead of waiting
    // for the screen to do it.
    Achat capitals(AchatSale::fromMap(Json{{"vid", "ab12"}}));
    capitals.show();
    capitals.state().loadItems();
    EXPECT_EQ(names(capitals.state().lines()), QStringList{"Savon"});

    // Ids stored the usual way, asked in any of the forms that match them.
    addLine(QStringLiteral("77"), "p7", "Riz", "1000", "1");
    addLine(QStringLiteral(" cd34 "), "p8", "Mil", "1000", "1");
    // The stored ids are "77" and " cd34 ". The forms asked add blanks outside or inside, leading
    // zeros, a plus sign or capitals, and each must lead to the one line of that sale.
    const std::pair<const char *, const char *> cases[] = {
        {"77", "Riz"}, {" 77 ", "Riz"}, {"0077", "Riz"}, {"+77", "Riz"}, {"7 7", "Riz"},
        {"cd34", "Mil"}, {"CD34", "Mil"}, {"c d34", "Mil"},
    };
    Box *items = Boxes::getItems().value().box();
    for (const auto &[asked, line] : cases) {
        SCOPED_TRACE(asked);
        Achat receipt(AchatSale::fromMap(Json{{"vid", asked}}));
        receipt.show();
        // Read after `show` and just before the load, so the comparison covers this load alone.
        const int passes = items->wholePasses();
        receipt.state().loadItems();
        EXPECT_EQ(names(receipt.state().lines()), QStringList{QString::fromUtf8(line)});
        EXPECT_EQ(items->wholePasses(), passes) << "found by the index";
    }
}

// All three lines get the same id from the fixture, yet only the second is dropped. The third
// differs in price and stays, so equal ids alone do not make a duplicate.
TEST_F(AchatStateTest, duplicateLinesShowOnce)
{
    addLine("7", "p1", "Riz", "1000", "1");
    addLine("7", "p1", "Riz", "1000", "1");
    addLine("7", "p1", "Riz", "1200", "1");
    Achat *achat = open(AchatSale::fromMap(Json{{"vid", "7"}}));
    ASSERT_EQ(achat->state().lines().size(), 2);
    EXPECT_EQ(achat->state().lines()[1]->prix, QStringLiteral("1200"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ [Achat] Item dupliqué détecté et ignoré: Riz (vid: 7, pid: p1)")));
}

TEST_F(AchatStateTest, invoiceLinesWhenTheSaleHasNone)
{
    auto facture = std::make_shared<AllFacture>();
    facture->fid = QStringLiteral("F-9");
    // One invoice covers several sales in a comma-separated list; asking for sale 8 must match its
    // entry despite the blanks around it.
    facture->vid = QStringLiteral("5, 8 ,11");
    // Goes through pointers to the remaining text fields so that each holds a value, an empty one,
    // when the invoice is stored.
    for (auto *field : {&facture->date, &facture->numero, &facture->montant, &facture->client, &facture->auteur,
                        &facture->etat, &facture->tva_enabled, &facture->tva_rate, &facture->tva_amount,
                        &facture->subtotal, &facture->mode, &facture->commentaire, &facture->date_echeance})
        *field = QString();
    ASSERT_TRUE(Boxes::getFactures().value().add(facture).ok());
    auto line = std::make_shared<AllItemFacture>();
    line->id = QStringLiteral("l1");
    // The blanks are deliberate: the line must still be matched to invoice F-9, and its text is
    // carried unchanged into the `vid` of the line shown.
    line->fid = QStringLiteral(" F-9 ");
    line->nom = QStringLiteral("Ciment");
    line->pid = QStringLiteral("c1");
    line->quant = QStringLiteral("2");
    line->prix = QStringLiteral("4500");
    ASSERT_TRUE(Boxes::getItemFactures().value().add(line).ok());
    addLine("99", "p1", "Autre", "1", "1");

    Achat *achat = open(AchatSale::fromMap(Json{{"vid", "8"}}));
    ASSERT_EQ(achat->state().lines().size(), 1);
    EXPECT_EQ(achat->state().lines()[0]->nom, QStringLiteral("Ciment"));
    EXPECT_EQ(achat->state().lines()[0]->vid, QStringLiteral(" F-9 "));
    EXPECT_EQ(Boxes::getItems().value().length(), 1) << "invoice lines are never stored as sale lines";

    // No lines anywhere: the similar-id diagnostic adds nothing.
    Achat none(AchatSale::fromMap(Json{{"vid", "9"}}));
    none.show();
    none.state().loadItems();
    EXPECT_TRUE(none.state().lines().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Items avec vid similaires trouvés: 1")));
}

// The stored line has an empty `vid` too, so comparing empty with empty would wrongly give it to
// this sale. The state stops at the missing id and logs it.
TEST_F(AchatStateTest, saleWithoutIdHasNoLines)
{
    addLine("", "p1", "Riz", "1000", "1");
    Achat *achat = open(AchatSale::fromMap(Json{{"montant", "1000"}}));
    EXPECT_TRUE(achat->state().lines().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("⚠️ [Achat] VID est vide")));
}

// Compares what a value reads as from a record, from a map and from no sale at all. A record gives
// no value for its key or for an unset `motif`, while a map returns its own JSON value, a number
// staying a number.
TEST_F(AchatStateTest, valuesOfAStoredSale)
{
    addUser("u-1", "Awa Sarr");
    auto [vente, key] = storeSale("100", "5000");
    AchatState state(nullptr, AchatSale::fromVente(vente));
    const AchatSale sale = AchatSale::fromVente(vente);
    EXPECT_EQ(AchatValues::text(state.getValue(sale, "nom")), QStringLiteral("Particulier"));
    // Changed on the record alone: the sale reads through the same pointer, so the new client is
    // seen without a `put`.
    vente->client = QStringLiteral("u-1");
    EXPECT_EQ(AchatValues::text(state.getValue(sale, "nom")), QStringLiteral("Awa Sarr"));
    vente->client = QStringLiteral("u-404");
    // An id that matches no user is shown as it is rather than replaced by an empty name.
    EXPECT_EQ(AchatValues::text(state.getValue(sale, "nom")), QStringLiteral("u-404"));
    EXPECT_FALSE(state.getValue(sale, "key"));
    EXPECT_FALSE(state.getValue(sale, "motif"));
    EXPECT_EQ(AchatValues::text(state.getValue(sale, "montant")), QStringLiteral("5000"));
    const AchatSale map = AchatSale::fromMap(Json{{"key", 12}});
    EXPECT_EQ(state.getValue(map, "key"), std::optional<Json>(Json(12)));
    EXPECT_FALSE(state.getValue(AchatSale(), "vid"));
    // A JSON array has no named fields, so asking it for one gives no value instead of failing.
    EXPECT_FALSE(state.getValue(AchatSale::fromMap(Json::array({1, 2})), "vid"));
}

TEST_F(AchatStateTest, sellersNamesAndTheirFallbacks)
{
    auto seller = std::make_shared<AllUser>();
    seller->uid = QStringLiteral("u-9");
    seller->nom = QStringLiteral("Ibou Fall");
    for (auto *field : {&seller->avatar, &seller->telephone, &seller->email, &seller->role, &seller->auteur, &seller->actif})
        *field = QString();
    seller->token = QStringLiteral("tok-ibou");
    ASSERT_TRUE(Boxes::getUsers().value().add(seller).ok());
    AchatState state(nullptr, AchatSale());
    // Loads the shop and signed-in user that the last fallbacks name. It has to run again after
    // the preferences change, as it does below once "name" is removed.
    state.getShop();
    auto sellers = [&](const Json &sale) { return state.getAuthorsNamesSync(AchatSale::fromMap(sale)); };
    // An empty name in a seller entry does not count, so the token is looked up among the users.
    EXPECT_EQ(sellers(Json{{"auteurs", Json::array({Json{{"token", "tok-ibou"}, {"name", ""}}})}}), QStringLiteral("Ibou Fall"));
    // The list may itself be JSON text, mixing bare tokens with objects. Names are joined with a
    // comma in list order.
    EXPECT_EQ(sellers(Json{{"auteurs", R"(["tok-ibou", {"name":"Aïda"}])"}}), QStringLiteral("Ibou Fall, Aïda"));
    // No user for the token: the author, then the signed-in user, then the shop.
    EXPECT_EQ(sellers(Json{{"auteurs", Json::array({Json{{"token", "tok-x"}}})}, {"auteur", "tok-ibou"}}), QStringLiteral("Ibou Fall"));
    // JSON that cannot be read is treated as no seller list, and the search goes on to the
    // signed-in user.
    EXPECT_EQ(sellers(Json{{"auteurs", "{broken"}}), QStringLiteral("Moussa Diop"));
    ASSERT_TRUE(Preferences::instance().remove("name"));
    state.getShop();
    EXPECT_EQ(sellers(Json{{"auteurs", 12}}), QStringLiteral("Boutique Awa"));
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-ibou"))) << line.toStdString();
}

// A customer's record names, as its `auteur`, the seller who created it:
// the receipt, its PDF and its ticket never take that customer for the seller.
TEST_F(AchatStateTest, theSellerIsNeverTheCustomerTheSellerCreated)
{
    // Makes a user record with the given id, name and author. An empty token text leaves the token
    // field unset, as for a customer who never signs in.
    auto person = [](const char *uid, const char *nom, const char *token, const char *auteur) {
        auto u = std::make_shared<AllUser>();
        u->uid = QString::fromUtf8(uid);
        u->nom = QString::fromUtf8(nom);
        for (auto *field : {&u->avatar, &u->telephone, &u->email, &u->role, &u->actif})
            *field = QString();
        u->auteur = QString::fromUtf8(auteur);
        if (*token)
            u->token = QString::fromUtf8(token);
        EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
    };
    // The customer's `auteur` equals the token the sale names as its author, so a search that also
    // compared `auteur` would return the customer.
    person("c-1", "Fatou Ndiaye", "", "tok-seller");
    AchatState state(nullptr, AchatSale());
    state.getShop();
    const Json sale{{"auteur", "tok-seller"}, {"client", "c-1"}};
    // The seller's record is not on this device: the signed-in user, never the customer.
    EXPECT_EQ(state.getAuthorName(AchatSale::fromMap(sale)), QStringLiteral("Moussa Diop"));
    EXPECT_EQ(state.getAuthorsNamesSync(AchatSale::fromMap(sale)), QStringLiteral("Moussa Diop"));
    EXPECT_EQ(state.getAuthorsNamesSync(AchatSale::fromMap(Json{{"auteurs", Json::array({"tok-seller"})}})),
              QStringLiteral("Moussa Diop"));

    // Once the seller's record is there, after the customer, it is found by its token or id.
    person("u-seller", "Ibou Fall", "tok-seller", "tok-owner");
    // The search starts afresh from a new state, now that the seller is stored. The customer is
    // still first in the box, so the order of the records must not decide.
    AchatState fresh(nullptr, AchatSale());
    fresh.getShop();
    EXPECT_EQ(fresh.getAuthorName(AchatSale::fromMap(sale)), QStringLiteral("Ibou Fall"));
    EXPECT_EQ(fresh.getAuthorsNamesSync(AchatSale::fromMap(Json{{"auteurs", Json::array({"tok-seller"})}})),
              QStringLiteral("Ibou Fall"));
    // The author field may also hold the user's id instead of the token.
    EXPECT_EQ(fresh.getAuthorName(AchatSale::fromMap(Json{{"auteur", "u-seller"}})), QStringLiteral("Ibou Fall"));
}

// The stored sale has no sellers, but a change still waiting in the queue names them. The pass
// counter shows that this search is repeated when the queue changes, not at every redraw.
TEST_F(AchatStateTest, sellersFromTheQueuedChangeAreSearchedOnce)
{
    auto queue = [](const QString &upid, const Json &data) {
        auto update = std::make_shared<AllUpdate>();
        update->upid = upid;
        update->table = QStringLiteral("vente");
        update->keyp = QStringLiteral("1");
        update->auteur = QStringLiteral("tok");
        update->action = QStringLiteral("create");
        update->setDataJson(data);
        return Boxes::getUpdates().value().add(update).ok();
    };
    // One queued change may list several sales. Its `vid` is the number 55 while the stored sale
    // has the text "55", and the sellers must come from that entry, not from sale 54 before it.
    ASSERT_TRUE(queue("1", Json::array({Json{{"vid", 54}}, Json{{"vid", 55}, {"auteurs", R"([{"name":"Khady"}])"}}})));
    auto [vente, key] = storeSale("55", "1000");
    Achat *achat = open(AchatSale::fromVente(vente));
    AchatState &state = achat->state();
    EXPECT_EQ(state.getAuthorsNamesSync(state.sale()), QStringLiteral("Khady"));
    const int passes = state.sellerSearchPasses();
    settle();
    state.getAuthorsNamesSync(state.sale());
    EXPECT_EQ(state.sellerSearchPasses(), passes) << "redraws keep the seller search";
    // This entry concerns another sale, yet it costs one more pass: any change of the queue makes
    // the kept result out of date.
    ASSERT_TRUE(queue("2", Json::array({Json{{"vid", 56}}})));
    state.getAuthorsNamesSync(state.sale());
    EXPECT_EQ(state.sellerSearchPasses(), passes + 1) << "a change of the queue searches again";
}

TEST_F(AchatStateTest, saleDateAndQuantityTexts)
{
    AchatState state(nullptr, AchatSale());
    // Blanks around the text are ignored, and the "T" form below gives the same moment.
    EXPECT_EQ(state.dateTimeOfSale(AchatSale::fromMap(Json{{"date", " 2024-05-01 14:30 "}})),
              QDateTime(QDate(2024, 5, 1), QTime(14, 30)));
    EXPECT_EQ(state.dateTimeOfSale(AchatSale::fromMap(Json{{"date", "2024-05-01T14:30:00"}})),
              QDateTime(QDate(2024, 5, 1), QTime(14, 30)));
    // The form the sale writer stores, and the day-first one, are the sale's
    // date, never the time the receipt is shown.
    EXPECT_EQ(state.dateTimeOfSale(AchatSale::fromMap(Json{{"date", "2024-05-01 14:30:45.123"}})),
              QDateTime(QDate(2024, 5, 1), QTime(14, 30)));
    EXPECT_EQ(state.dateTimeOfSale(AchatSale::fromMap(Json{{"date", "01/05/2024 14:30"}})),
              QDateTime(QDate(2024, 5, 1), QTime(14, 30)));
    // An empty text, a word, null and a number are not dates, and the current time stands in for
    // them. The two seconds allowed cover the time the call itself takes.
    for (const Json &bad : {Json(""), Json("hier"), Json(nullptr), Json(12)}) {
        const QDateTime now = Clock::now();
        EXPECT_LE(std::llabs(state.dateTimeOfSale(AchatSale::fromMap(Json{{"date", bad}})).secsTo(now)), 2) << bad.dump();
    }
    // A whole value loses its decimals, so "2.0" gives "2"; any other is rounded to one decimal,
    // so "1.26" gives "1.3". "2.04" is not whole and keeps the form "2.0". Blanks inside a number
    // are dropped, and a text that is no number comes back as it was.
    const std::pair<const char *, const char *> cases[] = {
        {"3", "3"}, {"2.0", "2"}, {"0.5", "0.5"}, {"1.26", "1.3"}, {"2.04", "2.0"}, {"abc", "abc"}, {" 1 500 ", "1500"}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(AchatState::formatQuantity(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Leaving the receipt while a token is stored sets the two sign-in preferences again; leaving
// without a token removes them. The first receipt is closed by its button and the second by the
// navigator, so both ways out must do this work.
TEST_F(AchatStateTest, closingRepairsTheSignInPreferences)
{
    Preferences &prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setBool("otp_verified", false));
    {
        Achat *achat = open(AchatSale::fromMap(Json{{"vid", "1"}}));
        ASSERT_TRUE(achat);
        QTest::mouseClick(find<QPushButton>("achatCloseButton"), Qt::LeftButton);
        // Waits until the receipt has left the navigator, since the preferences are written as
        // part of leaving.
        QTRY_VERIFY(window->navigator->depth() == 1);
    }
    EXPECT_EQ(prefs.getBool("otp_verified"), std::optional<bool>(true));
    EXPECT_EQ(prefs.getString("myshop"), std::optional<QString>(QStringLiteral("active")));
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-secret-123"))) << line.toStdString();

    // The first closing has just written both preferences, so their absence at the end shows that
    // they were removed, not merely left unset.
    ASSERT_TRUE(prefs.remove("token"));
    open(AchatSale::fromMap(Json{{"vid", "1"}}));
    window->navigator->pop();
    QTRY_VERIFY(window->navigator->depth() == 1);
    EXPECT_FALSE(prefs.contains("otp_verified"));
    EXPECT_FALSE(prefs.contains("myshop"));
}

TEST_F(AchatStateTest, merchantQrSwitchFollowsTheSettings)
{
    auto [vente, key] = storeSale("300", "2000", "Carte");
    vente->url_paiement = QStringLiteral("https://pay.example/stripe/300");
    Achat *achat = open(AchatSale::fromVente(vente));
    EXPECT_FALSE(find("cardPaymentBlock"));
    ASSERT_TRUE(Preferences::instance().setBool("qrcode_marchand_enabled_shop-1", true));
    // Writing a preference is silent here; this notifier is what tells an open receipt that the
    // settings changed.
    Commons::settingsChangeNotifier().bump();
    settle();
    EXPECT_TRUE(achat->state().qrcodeMarchandEnabled());
    EXPECT_TRUE(find("cardPaymentBlock"));
    ASSERT_TRUE(Preferences::instance().setBool("qrcode_marchand_enabled_shop-1", false));
    Commons::settingsChangeNotifier().bump();
    settle();
    EXPECT_FALSE(find("cardPaymentBlock"));
}

TEST_F(AchatStateTest, paymentLinkResolution)
{
    auto [vente, key] = storeSale("400", "2000", "Wave");
    // The link is present but empty in the map, so it must not hide one found later in the record.
    // Holding the map by pointer lets the test see what the state writes into it.
    auto shared = std::make_shared<Json>(Json{{"vid", "400"}, {"key", std::to_string(key)}, {"url_paiement", ""}});
    AchatSale sale = AchatSale::fromMap(shared);
    AchatState state(nullptr, sale);
    EXPECT_EQ(state.resolveUrlPaiement(sale), QString());
    // Set on the record without a `put`. The state finds the record by its key at every call, so
    // it sees the new text and trims it.
    vente->url_paiement = QStringLiteral("  https://pay.example/w/400  ");
    EXPECT_EQ(state.resolveUrlPaiement(sale), QStringLiteral("https://pay.example/w/400"));
    state.applyResolvedPaymentUrl(sale, state.resolveUrlPaiement(sale));
    EXPECT_EQ((*shared)["url_paiement"], "https://pay.example/w/400") << "the opener's map receives the link";
    // A link of blanks alone counts as none, and the link applied earlier is returned instead of
    // being lost.
    vente->url_paiement = QStringLiteral("   ");
    EXPECT_EQ(state.resolveUrlPaiement(sale), QStringLiteral("https://pay.example/w/400")) << "the held link";

    // Nested server answers inside the map count too.
    AchatState fresh(nullptr, AchatSale());
    EXPECT_EQ(fresh.resolveUrlPaiement(AchatSale::fromMap(Json{{"paiement", Json{{"wave_launch_url", " https://w/1 "}}}})),
              QStringLiteral("https://w/1"));
}

// The sale arrives with a payment error. A valid link is then stored with the signals blocked, so
// only a retry could pick it up, and none may run.
TEST_F(AchatStateTest, paymentErrorStopsTheRetriesAndNoIdSetsUpNothing)
{
    // Even one after the other these delays end at 30 ms, half of the 60 ms watched below.
    AchatState::retryDelaysMs() = {10, 20};
    auto [vente, key] = storeSale("500", "2000", "Carte");
    Achat *achat = open(AchatSale::fromMap(Json{{"vid", "500"}, {"payment_error", "Stripe not found"}}));
    {
        QSignalBlocker quiet(Boxes::getVentes().value().box());
        vente->url_paiement = QStringLiteral("https://pay.example/stripe/500");
        ASSERT_TRUE(Boxes::getVentes().value().put(StoreKey(key), vente).ok());
    }
    // The claim is a time: past both retry delays, no retry has taken the link.
    EXPECT_TRUE(TestWait::holdsFor([achat] { return !achat->state().paymentLink(); }, 60))
        << "no retry after a payment error";
}

// The print settings and the lines tell the screen once per change; the
// payment error kept while the receipt is drawn asks for no redraw (the
// drawing would otherwise call itself again).
TEST_F(AchatStateTest, settersTellTheScreenOncePerChangeAndTheDrawnErrorNotAtAll)
{
    addLine("61", "p1", "Riz", "1000", "1");
    Achat *achat = open(AchatSale::fromMap(Json{{"vid", "61"}, {"payment_error", " Carte refusée "}}));
    AchatState &state = achat->state();
    ASSERT_EQ(state.lines().size(), 1);
    // Attached once the receipt has settled, so the signals sent while it loaded are not counted.
    QSignalSpy changed(&state, &AchatState::changed);
    // Kept so that the non-empty list can be given back at the end, which must count as a change
    // again.
    const QList<std::shared_ptr<AllItem>> kept = state.lines();
    struct Case {
        const char *name;
        // Calls one setter with a value that differs from the present one. The lambdas hold
        // references to the local state, so the cases must not outlive this test.
        std::function<void()> set;
        std::function<bool()> isSet;
    };
    const std::vector<Case> cases = {
        {"paper 58", [&] { state.setPaper58(true); }, [&] { return state.paper58(); }},
        {"auto cut", [&] { state.setAutoCut(false); }, [&] { return !state.autoCut(); }},
        {"lines", [&] { state.setLines({}); }, [&] { return state.lines().isEmpty(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        c.set();
        EXPECT_TRUE(c.isSet());
        EXPECT_EQ(changed.count(), 1);
    }
    // All three settings still hold the values the loop gave them, so setting the same values
    // again must stay silent.
    changed.clear();
    state.setPaper58(true);
    state.setAutoCut(false);
    state.setLines({});
    EXPECT_EQ(changed.count(), 0) << "the same value again tells nothing";
    state.setLines(kept);
    EXPECT_EQ(changed.count(), 1);

    changed.clear();
    // The blanks around the error are trimmed. Drawing stores this text in the state as well, and
    // that storing is what must not send `changed`.
    EXPECT_EQ(state.currentPaymentError(), QStringLiteral("Carte refusée"));
    achat->redrawNow();
    EXPECT_EQ(changed.count(), 0);
}

// What the receipt of a sale reads, as the counter opens it and as a history
// list does: the records it shows, by the boxes' indexes, never every
// record of a box. The first receipt makes the indexes of these small boxes
// (a large box has them from its opening); the next reads no box whole.
TEST_F(AchatStateTest, aReceiptReadsNoWholeBox)
{
    // Fills the boxes with 200 sales, lines and clients, numbered 1000 to 1199, so that a lookup
    // has many records of other sales to pass over.
    for (int i = 0; i < 200; ++i) {
        addLine(QString::number(1000 + i), QStringLiteral("p%1").arg(i % 20), "Riz", "1000", "1");
        addUser(QStringLiteral("u-%1").arg(i), QStringLiteral("Client %1").arg(i));
        storeSale(QString::number(1000 + i), "1000");
    }
    for (int i = 0; i < 20; ++i)
        addReturn(QString::number(1000 + i), QStringLiteral("p%1").arg(i), "1");
    // Stores the sale's two lines as well as returning its map; 2 x 1.500 + 800 makes the 3.800 of
    // the sale.
    auto receiptOf = [this](const QString &vid, quint32 key) {
        addLine(vid, "p1", "Huile", "1500", "2");
        addLine(vid, "p2", "Sucre", "800", "1");
        return AchatSale::fromMap(Json{{"key", key}, {"vid", JsonText::toStd(vid)}, {"montant", "3800"},
                                       {"recu", "5000"}, {"nom", "Client 7"}, {"mode", "Cash"}, {"cpar", ""},
                                       {"client", "u-7"}, {"url_paiement", ""}, {"auteur", "tok-secret-123"}});
    };
    RecordStore &store = RecordStore::instance();
    // Takes a snapshot of how often each open box has been read whole. Comparing two of them shows
    // which box a receipt went through completely.
    auto passes = [&store] {
        QHash<QString, int> byBox;
        for (const QString &name : store.openBoxNames())
            if (const auto box = store.openBoxNamed(name); box.ok())
                byBox.insert(name, box.value()->wholePasses());
        return byBox;
    };
    auto [first, firstKey] = storeSale("5001", "3800");
    // Opened before any counting, because the first lookup may read a box whole to build its
    // index.
    open(receiptOf(QStringLiteral("5001"), firstKey));
    ASSERT_EQ(screen->state().lines().size(), 2);

    struct Case {
        const char *name;
        std::function<AchatSale(const QString &vid)> sale;
    };
    const Case cases[] = {
        {"the counter's receipt",
         [&](const QString &vid) { return receiptOf(vid, storeSale(vid, "3800").second); }},
        {"a stored sale",
         [&](const QString &vid) {
             // Called just for the two lines it stores; the map it returns, with key 0, is not
             // used.
             receiptOf(vid, 0);
             auto stored = storeSale(vid, "3800").first;
             stored->client = QStringLiteral("u-7");
             return AchatSale::fromVente(stored);
         }},
    };
    // Starts after the first receipt's 5001, so each case gets a sale that no earlier receipt has
    // loaded.
    int next = 5002;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString vid = QString::number(next++);
        // The records are stored here, before the snapshot on the next line, so the seeding does
        // not count as reading by the receipt.
        const AchatSale sale = c.sale(vid);
        const QHash<QString, int> before = passes();
        open(sale);
        ASSERT_EQ(screen->state().lines().size(), 2);
        (void)screen->state().totals();
        (void)screen->state().getAuthorsNamesSync(screen->state().sale());
        (void)screen->state().isCancelled();
        (void)screen->state().dueDateText();
        // The four calls above read the totals, sellers, cancellation and due date again, and this
        // redraws the screen, so the final snapshot covers repeated use as well as opening.
        settle();
        const QHash<QString, int> after = passes();
        // A box opened only after the first snapshot has no earlier count and is compared with 0,
        // so it may not have been read whole either.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            EXPECT_EQ(it.value(), before.value(it.key())) << "read whole: " << it.key().toStdString();
    }
}

} // namespace
