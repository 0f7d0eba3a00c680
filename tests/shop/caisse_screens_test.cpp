/*
 * Drives the register list, history, detail and summary pages in a test host and compares the text
 * of named labels with amounts worked out by hand from seeded records. A typical test writes
 * registers, sales and lines straight into the boxes, pushes a page, then finds widgets by object
 * name to read or click them. Because direct writes bypass the page's own saving path, the queue
 * of pending changes starts empty and shows what the page itself did. Two tests need no page and
 * call static functions of the pages directly.
 */
#include "caisse_session_fixture.h"

#include "services/offline_write.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_historique_page.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/caisse/caisse_resume_detail_page.h"
#include "store_failure_fixture.h"
#include "support/grab.h"
#include "vente/editvente/edit_vente.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QTimeEdit>
#include <QToolButton>

namespace {

// Adds to the session fixture a known current user, a second user and label lookups that tolerate
// missing widgets. The tests share their expected figures through seedSessions, so changing one
// seeded amount moves totals in several of them.
class CaisseScreens : public CaisseSessionFixture
{
protected:
    void SetUp() override
    {
        CaisseSessionFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The history must recognise this user by uid as well as by shop token: register E is
        // authored by "u-me", while A and C carry "tok-shop".
        prefs().setString("uid", "u-me");
        prefs().setString("nom", "Fatou");
        // Gives the author "tok-other" a name to resolve to, which is how register B's card comes
        // to show Moussa.
        addUser("u-other", "Moussa", "tok-other");
    }

    // Two registers open at once and one closed session of this user.
    void seedSessions()
    {
        // A is the session most figures come from: float 5 000, a sale of 20 000 and an expense of
        // 5 000, so 20 000 expected in the drawers. It is also the one seeded register with a
        // point of sale.
        addCaisse("A", "1", "2025-03-05T08:00:00", "tok-shop", "5000", "0", "pv1");
        addCaisse("B", "1", "2025-03-05T08:30:00", "tok-other", "1000");
        // Register C has two records under one cid, an opening with etat "1" and a closing with
        // etat "0". The list joins them in one card, so these four records give three cards.
        addCaisse("C", "1", "2025-03-01T08:00:00", "tok-shop", "2000");
        addCaisse("C", "0", "2025-03-01T18:00:00", "tok-shop", "0", "26000");
        // The type decides where a record counts: "1" goes into the takings and "3" is an expense.
        // Type "2" stays out of the takings, so B shows 7 000 and not 10 000.
        addVente("a1", "2025-03-05 09:00", "20000", "1", "Espèces", "tok-shop", "A");
        addVente("a2", "2025-03-05 09:10", "5000", "3", "cash", "tok-shop", "A");
        addVente("b1", "2025-03-05 09:20", "7000", "1", "Wave", "tok-other", "B");
        addVente("b2", "2025-03-05 09:25", "3000", "2", "cash", "tok-other", "B");
        // c1 names no register, so it can reach session C only through its author and its date,
        // which lies between C's opening and closing.
        addVente("c1", "2025-03-01 10:00", "24000", "1", "cash", "tok-shop");
        auto pv = std::make_shared<PointDeVente>();
        pv->pointDeVenteId = QStringLiteral("pv1");
        pv->name = QStringLiteral("Boutique Plateau");
        pv->isActive = true;
        pv->createdAt = pv->updatedAt = QStringLiteral("2025-01-01");
        // ASSERT_TRUE returns from this helper alone, which is why the helper must be void. A
        // calling test carries on after a failure here.
        ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QStringLiteral("pv1")), pv).ok());
    }

    // The card whose opening line names `opening`.
    QWidget *cardOpenedAt(const QString &opening)
    {
        // Cards share one object name, so the opening time serves as their identity. It has to be
        // unique among the seeded sessions; with two equal times the first card found would win.
        for (QWidget *card : findAll<QWidget>("caisseCard")) {
            auto *line = card->findChild<QLabel *>("caisseCardOpening");
            if (line && line->text() == QStringLiteral("Ouverture: ") + opening)
                return card;
        }
        return nullptr;
    }
    static QString textIn(QWidget *root, const char *name)
    {
        // A null root, a missing label and a hidden label all give an empty string, so callers can
        // pass the result of cardOpenedAt unchecked. An expected "" therefore means that no text
        // is shown, whatever the cause.
        auto *label = root ? root->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        // Visibility is judged relative to root, so a label counts as shown even when root itself
        // or one of its parents is not on screen.
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }
    // Searches the whole host and reads a single match, so it suits names that occur once on the
    // current page. For repeated labels use texts, which gathers them all and does not filter out
    // hidden ones.
    QString text(const char *name) { return textIn(host.get(), name); }
    QStringList texts(const char *name)
    {
        QStringList out;
        for (QLabel *l : findAll<QLabel>(QString::fromLatin1(name)))
            out << l->text();
        return out;
    }
};

// Covers two sessions that overlap in time: A and B are both open on 5 March, yet each card must
// count its own sales, 20 000 against 7 000.
TEST_F(CaisseScreens, ListShowsEachRegisterWithItsOwnTakings)
{
    seedSessions();
    push(new Caisse);
    ASSERT_EQ(findAll<QWidget>("caisseCard").size(), 3);
    QWidget *a = cardOpenedAt("05/03/2025 08:00");
    QWidget *b = cardOpenedAt("05/03/2025 08:30");
    QWidget *c = cardOpenedAt("01/03/2025 08:00");
    // Checked before use because a missing card would otherwise show up below as a row of puzzling
    // empty strings.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(textIn(a, "caisseCardTitle"), "Caisse Ouverte");
    EXPECT_EQ(textIn(a, "caisseCardBadge"), "EN COURS");
    EXPECT_EQ(textIn(a, "caisseCardClosing"), "");
    EXPECT_EQ(textIn(a, "caisseCardTotal"), "20.000 F");
    // Expected balance: float + sales − own expenses.
    EXPECT_EQ(textIn(a, "caisseCardAtClosing"), "20.000 F");
    EXPECT_EQ(textIn(a, "caisseCardPerson"), "☺ Fatou");
    EXPECT_EQ(textIn(b, "caisseCardTotal"), "7.000 F");
    EXPECT_EQ(textIn(b, "caisseCardPerson"), "☺ Moussa");
    EXPECT_EQ(textIn(c, "caisseCardTitle"), "Caisse Clôturée");
    EXPECT_EQ(textIn(c, "caisseCardClosing"), "Clôture: 01/03/2025 18:00");
    // Here the float of 2 000 plus c1's 24 000 equals the 26 000 recorded at closing, so the two
    // ways of arriving at the figure agree.
    EXPECT_EQ(textIn(c, "caisseCardAtClosing"), "26.000 F");
    // Newest first.
    const auto cards = findAll<QWidget>("caisseCard");
    // B opened at 08:30, half an hour after A, so it leads although it was stored second.
    EXPECT_EQ(cards.first(), b);
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_list");

    // Sales alone do not redraw the list; a register change does.
    addVente("a3", "2025-03-05 11:00", "1000", "1", "cash", "tok-shop", "A");
    settle();
    // The old total is the expected one here: a3 is already stored, but the card keeps 20 000
    // until a register changes.
    EXPECT_EQ(textIn(cardOpenedAt("05/03/2025 08:00"), "caisseCardTotal"), "20.000 F");
    addCaisse("D", "1", "2025-03-07T08:00:00");
    settle();
    EXPECT_EQ(findAll<QWidget>("caisseCard").size(), 4);
    // The redraw caused by register D picks up the waiting a3 as well: 20 000 + 1 000 = 21 000.
    // The card is looked up again, since the redraw may have replaced the earlier widget.
    EXPECT_EQ(textIn(cardOpenedAt("05/03/2025 08:00"), "caisseCardTotal"), "21.000 F");
}

// An expense larger than the float must give a negative balance and not be clamped at zero: 1 000
// - 3 500 = -2 500.
TEST_F(CaisseScreens, NegativeExpectedBalanceKeepsItsSign)
{
    addCaisse("N", "1", "2025-03-05T08:00:00", "tok-shop", "1000");
    addVente("n1", "2025-03-05 09:10", "3500", "3", "cash", "tok-shop", "N");
    push(new Caisse);
    EXPECT_EQ(text("caisseCardAtClosing"), "-2.500 F");
    click(find<QWidget>("caisseCard"));
    // The detail page opens after the click has been handled, so its labels can be read only once
    // the page is found.
    WAIT_FOR(find<CaisseDetailPage>("CaisseDetailPage"), 2000);
    // The same expected balance as the card: the float less the expense.
    EXPECT_EQ(text("soldeFinal"), "-2.500 F");
}

// An opening of -500 (the drawer short at the start) and a cash sale of
// 2 000: the drawers should hold 1 500, on the card and the detail alike.
TEST_F(CaisseScreens, ANegativeOpeningIsPartOfTheExpectedBalance)
{
    // The minus sign must survive both in the opening amount as shown and in the sum: -500 + 2 000
    // = 1 500. Dropping it would give 2 500, ignoring the float 2 000.
    addCaisse("M", "1", "2025-03-05T08:00:00", "tok-shop", "-500");
    addVente("m1", "2025-03-05 09:10", "2000", "1", "cash", "tok-shop", "M");
    push(new Caisse);
    EXPECT_EQ(text("caisseCardFond"), "-500 F");
    EXPECT_EQ(text("caisseCardAtClosing"), "1.500 F");
    click(find<QWidget>("caisseCard"));
    WAIT_FOR(find<CaisseDetailPage>("CaisseDetailPage"), 2000);
    EXPECT_EQ(text("detailOpeningAmount"), "-500 F");
    EXPECT_EQ(text("soldeFond"), "-500 F");
    EXPECT_EQ(text("soldeFinal"), "1.500 F");
}

// No seeding on purpose: both pages must cope with empty boxes and show a message in place of
// cards.
TEST_F(CaisseScreens, EmptyListsSayThereIsNothing)
{
    push(new Caisse);
    EXPECT_EQ(text("caisseEmptyText"), "Aucune caisse enregistrée");
    // Both pages use the label name caisseEmptyText, so the first page is removed before the
    // second is pushed; otherwise the lookup could read the wrong one.
    navigator->pop();
    TestWait::settleAnimations(host.get());
    push(new CaisseHistoriquePage);
    EXPECT_EQ(text("caisseEmptyText"), "Aucune caisse enregistrée");
    EXPECT_EQ(text("caisseEmptyHint"), "Vos sessions de caisse apparaîtront ici.");
}

TEST_F(CaisseScreens, HistoryListsOnlyTheUsersSessionsWithTheirPointOfSale)
{
    seedSessions();
    // E is authored by the uid where A and C carry the token, so both forms of authorship are
    // exercised on one page.
    addCaisse("E", "1", "2025-03-02T08:00:00", "u-me");
    push(new CaisseHistoriquePage);
    // A, C (token as author) and E (uid as author); not B.
    ASSERT_EQ(findAll<QWidget>("caisseCard").size(), 3);
    EXPECT_FALSE(cardOpenedAt("05/03/2025 08:30"));
    QWidget *a = cardOpenedAt("05/03/2025 08:00");
    ASSERT_TRUE(a);
    EXPECT_EQ(textIn(a, "caisseCardPointDeVente"), "⌂ Boutique Plateau");
    EXPECT_EQ(textIn(a, "caisseCardTotal"), "20.000 F");
    // C was stored without a point of sale, so its card shows no such line at all instead of a
    // placeholder.
    EXPECT_EQ(textIn(cardOpenedAt("01/03/2025 08:00"), "caisseCardPointDeVente"), "");
    EXPECT_EQ(textIn(a, "caisseCardMore"), "Voir les détails →");
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_history");
    click(a);
    WAIT_FOR(find<CaisseDetailPage>("CaisseDetailPage"), 2000);
}

// Calls the filter and the name lookup directly, which allows odd stored values to be tried
// without building a page for each.
TEST_F(CaisseScreens, HistoryFilterAndPointOfSaleNames)
{
    // The spaces around the uid are deliberate. The expected count of 2 needs this padded author
    // to match "u-me", alongside the register matched by token.
    const auto mine = addCaisse("X", "1", "2025-03-02T08:00:00", " u-me ");
    const auto byToken = addCaisse("Y", "1", "2025-03-02T08:00:00", "tok-shop");
    const auto other = addCaisse("Z", "1", "2025-03-02T08:00:00", "tok-other");
    const QList<std::shared_ptr<AllCaisse>> all = {mine, byToken, other};
    EXPECT_EQ(CaisseHistoriquePage::filterCaissesByUser(all, QString("u-me"), QString("tok-shop")).size(), 2);
    // With neither uid nor token known the filter lets every register through, so all three come
    // back, the other user's included.
    EXPECT_EQ(CaisseHistoriquePage::filterCaissesByUser(all, std::nullopt, std::nullopt).size(), 3);

    // Takes the box key and the record's own id separately, because the lookup tries the key first
    // and then the id. The cases below make the two differ.
    auto put = [](const char *key, const char *id, const char *name) {
        auto pv = std::make_shared<PointDeVente>();
        pv->pointDeVenteId = QString::fromLatin1(id);
        pv->name = QString::fromLatin1(name);
        pv->isActive = true;
        pv->createdAt = pv->updatedAt = QStringLiteral("2025-01-01");
        ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(QString::fromLatin1(key)), pv).ok());
    };
    put("k1", "p1", "Centre");
    // p2 has a blank name under its own key and a usable one under k3, so the lookup must go past
    // the first record to reach "Annexe".
    put("p2", "p2", "  ");
    put("k3", "p2", "Annexe");
    // Both k4 and k5 carry the id p3 and no record is keyed p3. The blank k4 comes first and ends
    // the search, so "Jamais" must not appear.
    put("k4", "p3", " ");
    put("k5", "p3", "Jamais");
    EXPECT_EQ(CaisseHistoriquePage::pointDeVenteName(QString("k1")), "Centre");
    EXPECT_EQ(CaisseHistoriquePage::pointDeVenteName(QString("p1")), "Centre");
    // Blank under its key: looked up again by id.
    EXPECT_EQ(CaisseHistoriquePage::pointDeVenteName(QString("p2")), "Annexe");
    // The first match by id decides, even blank.
    EXPECT_EQ(CaisseHistoriquePage::pointDeVenteName(QString("p3")), "—");
    EXPECT_EQ(CaisseHistoriquePage::pointDeVenteName(std::nullopt), "—");
    EXPECT_EQ(CaisseHistoriquePage::pointDeVenteName(QString("zz")), "—");
}

TEST_F(CaisseScreens, DetailOfAnOpenSessionCountsOnlyItsRegister)
{
    seedSessions();
    // The first stored register is A, because seedSessions adds it first. Reordering the seeds
    // would silently point this test at another session.
    const auto a = Boxes::getCaisses().value().values().first();
    push(new CaisseDetailPage(*a));
    EXPECT_EQ(text("detailStatus"), "OUVERTE");
    EXPECT_EQ(text("detailState"), "Caisse en cours");
    EXPECT_EQ(text("detailClosingText"), "");
    EXPECT_EQ(text("detailOpeningAmount"), "5.000 F");
    EXPECT_EQ(text("detailResponsable"), "Fatou");
    EXPECT_EQ(text("soldeCash"), "20.000 F");
    // B's Wave sale of 7 000 was made while A was open, so a zero here proves that it does not
    // leak into A.
    EXPECT_EQ(text("soldeWave"), "0 F");
    EXPECT_EQ(text("soldeDepense"), "5.000 F");
    // What the drawer should hold: the float of 5 000, sales 20 000, expenses 5 000.
    EXPECT_EQ(text("soldeFond"), "5.000 F");
    EXPECT_EQ(text("soldeFinal"), "20.000 F");
    // No reduction was given in this session, so the gross and reduction lines stay hidden instead
    // of showing "0 F".
    EXPECT_EQ(text("soldeBrut"), "");
    EXPECT_EQ(text("soldeReduction"), "");
    EXPECT_FALSE(find<QWidget>("detailCorriger"));
    // A sale dated tomorrow still belongs to the open session.
    addVente("a9", "2025-03-06 10:00", "1000", "1", "Orange Money", "tok-shop");
    settle();
    EXPECT_EQ(text("soldeOm"), "1.000 F");
}

// Checks that split payments are shared out by mode without changing the sale total. Sales come to
// 5 000 + 99 500 + 4 000 = 108 500, and the float of 10 000 brings the card to 118 500.
TEST_F(CaisseScreens, CardAndDetailOfSplitSalesShowTheirPayments)
{
    addCaisse("S", "1", "2025-03-05T08:00:00", "tok-shop", "10000");
    // A cash sale of 5 000 with 3 000 received and 2 000 by Wave: each mode must get its own part,
    // not the full price.
    addVente("s1", "2025-03-05 09:00", "5000", "1", "cash", "tok-shop", "S", "3000", "Wave", "2000");
    Sale reduced;
    reduced.vid = "s2";
    reduced.date = "2025-03-05 09:10";
    reduced.montant = "99500";
    reduced.caisseId = "S";
    reduced.recu = "60000";
    reduced.cpar = "Réduction";
    reduced.mtc = "500";
    // The list adds up to the 99 500 already reduced: 60 000 + 39 500. The 500 of reduction is
    // kept apart in cpar and mtc and belongs to no payment mode.
    reduced.modesPaiement = R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"}])";
    addVente(reduced);
    addVente("s3", "2025-03-05 09:20", "4000", "1", "cash", "tok-shop", "S");
    push(new Caisse);
    EXPECT_EQ(text("caisseCardTotal"), "108.500 F");
    EXPECT_EQ(text("caisseCardAtClosing"), "118.500 F");
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_card_split_sales");
    navigator->pop();
    push(new CaisseDetailPage(*Boxes::getCaisses().value().values().first()));
    // Cash is 3 000 + 60 000 + 4 000 and Wave is 2 000 + 39 500, which together make up the 108
    // 500 of sales.
    EXPECT_EQ(text("soldeCash"), "67.000 F");
    EXPECT_EQ(text("soldeWave"), "41.500 F");
    EXPECT_EQ(text("soldeReduction"), "500 F");
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_detail_split_sales");
}

// Follows a correction through both pages: the summary opened from a closed session adds a sale,
// and the detail page underneath must show it after going back.
TEST_F(CaisseScreens, ClosedSessionCorrectedThroughItsSummary)
{
    seedSessions();
    // A net sale of 9 000 after a reduction of 1 000. With c1 the net total is 24 000 + 9 000 = 33
    // 000 and the gross one 34 000.
    addVente("c2", "2025-03-01 11:00", "9000", "1", "cash", "tok-shop", "", "", "Réduction", "1000");
    std::shared_ptr<AllCaisse> closing;
    // The cid alone is not enough, since the opening record of C shares it; etat "0" singles out
    // the closing.
    for (const auto &r : Boxes::getCaisses().value().values())
        if (r->cid == "C" && r->etat == "0")
            closing = r;
    ASSERT_TRUE(closing);
    push(new CaisseDetailPage(*closing));
    EXPECT_EQ(text("detailStatus"), "CLÔTURÉE");
    EXPECT_EQ(text("detailState"), "Session clôturée");
    EXPECT_EQ(text("detailClosingText"), "Clôture : 01/03/2025 18:00");
    // This is the cash recorded at closing, so it stays at 26 000 although the sales now total 33
    // 000.
    EXPECT_EQ(text("detailClosingAmount"), "26.000 F");
    EXPECT_EQ(text("soldeTotal"), "33.000 F");
    EXPECT_EQ(text("soldeBrut"), "34.000 F");
    EXPECT_EQ(text("soldeReduction"), "1.000 F");
    ASSERT_TRUE(find<QWidget>("detailValidee"));
    EXPECT_FALSE(find<QWidget>("detailValidee")->isEnabled());
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_detail");

    click(find<QWidget>("detailCorriger"));
    WAIT_FOR(find<CaisseResumeDetailPage>("CaisseResumeDetailPage"), 2000);
    TestWait::settleAnimations(host.get());
    EXPECT_EQ(text("resumePeriod"), "01/03/2025 08:00 → 01/03/2025 18:00");
    EXPECT_EQ(text("chipVentes"), "33.000 F");
    auto *resume = find<CaisseResumeDetailPage>("CaisseResumeDetailPage");
    ASSERT_TRUE(resume);
    // Noon lies inside the session's 08:00 to 18:00 window, so the new sale must raise the total
    // from 33 000 to 38 000.
    ASSERT_TRUE(resume->addVente("", QDateTime(QDate(2025, 3, 1), QTime(12, 0)), "Wave", "", "1", "5000"));
    settle();
    EXPECT_EQ(snack(), "Enregistré");
    EXPECT_EQ(text("chipVentes"), "38.000 F");
    navigator->pop();
    TestWait::settleAnimations(host.get());
    WAIT_EQ(text("soldeWave"), QString("5.000 F"), 2000);
    EXPECT_EQ(text("soldeTotal"), "38.000 F");
}

TEST_F(CaisseScreens, SummaryOfARegisterOpenBesideAnother)
{
    seedSessions();
    // An expense of the other register within the same hours. Were records chosen by time alone, A
    // would list two expenses instead of one.
    addVente("b3", "2025-03-05 10:00", "800", "3", "cash", "tok-other", "B");
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", [](const QString &id) { return id; }, "A"));
    EXPECT_EQ(text("sectionTitle1"), "Ventes (1)");
    EXPECT_EQ(text("sectionTitle3"), "Dépenses (1)");
    EXPECT_EQ(text("sectionTitle2"), "Ventes à crédit (0)");
    EXPECT_EQ(text("chipVentes"), "20.000 F");
    EXPECT_EQ(text("chipCredit"), "0 F");
    EXPECT_EQ(text("sectionEmpty2"), "Aucun élément");
}

// With no start there is no period to select records by, so the three sections stay empty even
// though register A has sales.
TEST_F(CaisseScreens, SummaryWithoutStartShowsNothingButStillAdds)
{
    seedSessions();
    push(new CaisseResumeDetailPage(std::nullopt, std::nullopt, "tok-shop", "—", "—", {}, "A"));
    EXPECT_EQ(text("chipVentes"), "0 F");
    EXPECT_EQ(texts("sectionEmpty1").size() + texts("sectionEmpty2").size() + texts("sectionEmpty3").size(), 3);
    const int before = Boxes::getVentes().value().values().size();
    click(find<QWidget>("sectionAdd3"));
    // The space as thousands separator must be accepted on input and removed before storing, hence
    // "1500" further down.
    type("addMontant", "1 500");
    type("addMotif", "Transport");
    click(find<QWidget>("addConfirm"));
    // The write finishes some time after the click, so the test waits for the count to grow before
    // reading the last record.
    QTRY_COMPARE(int(Boxes::getVentes().value().values().size()), before + 1);
    const auto added = Boxes::getVentes().value().values().last();
    EXPECT_EQ(added->montant, "1500");
    EXPECT_EQ(added->type, "3");
    EXPECT_EQ(added->motif, "Transport");
    EXPECT_EQ(added->auteur, "tok-shop");
    EXPECT_EQ(added->client, "s");
    // Outside any window it names no register.
    EXPECT_FALSE(added->caisseId);
}

TEST_F(CaisseScreens, AddDialogRefusesBadInputAndWritesNothing)
{
    seedSessions();
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", {}, "A"));
    const int before = Boxes::getVentes().value().values().size();
    click(find<QWidget>("sectionAdd1"));
    EXPECT_EQ(text("addTitle"), "Ajouter une vente");
    // Amounts must be whole and above zero. Text, an empty field, a decimal and a twelve-digit
    // number are refused with the same message, and the dialog stays open so that the next value
    // can be typed into it.
    for (const char *bad : {"0", "-5", "abc", "", "12.5", "999999999999"}) {
        type("addMontant", bad);
        click(find<QWidget>("addConfirm"));
        EXPECT_EQ(snack(), "Montant invalide") << bad;
        EXPECT_TRUE(find<QWidget>("resumeAddDialog")) << bad;
    }
    click(find<QWidget>("addCancel"));
    // Both dialogs use the same widget names, so the first must be gone before the second opens or
    // the lookups could hit the old fields.
    QTRY_VERIFY(find<QWidget>("addCancel") == nullptr);
    TestWait::settleAnimations(host.get());
    click(find<QWidget>("sectionAdd3"));
    EXPECT_EQ(text("addTitle"), "Ajouter une dépense");
    type("addMontant", "500");
    // Spaces alone do not count as a reason. The amount is valid here, so the refusal can come
    // from the reason only.
    type("addMotif", "   ");
    click(find<QWidget>("addConfirm"));
    EXPECT_EQ(snack(), "Motif requis");
    // Covers both dialogs at once: nothing was stored and nothing was queued for sending.
    EXPECT_EQ(Boxes::getVentes().value().values().size(), before);
    EXPECT_TRUE(ShopFixture::updates("vente").isEmpty());
}

// Runs one sale through its whole life on the page. Creating and deleting must each add one
// "vente" entry to the queue, holding the vid of the sale concerned.
TEST_F(CaisseScreens, AddedAndDeletedRecordsEachQueueOneChange)
{
    seedSessions();
    const quint32 key = addProduct("P7", "Savon", "10", "1000");
    addItem("a1", "P7", "2", "1000");
    // No product "gone" exists, so this line is left out of the articles and the title counts 1.
    // It is still a line of a1 and must go when the sale is deleted.
    addItem("a1", "gone", "1", "500");
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", [](const QString &) { return QString("Fatou"); }, "A"));
    EXPECT_EQ(text("articlesTitle"), "Articles (1)");
    (void)key;

    // Add a sale through the dialog, its date picked then its time.
    click(find<QWidget>("sectionAdd1"));
    type("addMontant", "5000");
    auto *mode = find<QComboBox>("addMode");
    ASSERT_TRUE(mode);
    // Selected by stored value instead of position or label, so the order of the modes in the box
    // does not matter.
    mode->setCurrentIndex(mode->findData("Wave"));
    click(find<QWidget>("addDate"));
    WAIT_FOR(find<QCalendarWidget>("datePickerCalendar"), 2000);
    EXPECT_EQ(find<QCalendarWidget>("datePickerCalendar")->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(find<QCalendarWidget>("datePickerCalendar")->maximumDate(), QDate(2100, 1, 1));
    find<QCalendarWidget>("datePickerCalendar")->setSelectedDate(QDate(2025, 3, 5));
    click(find<QWidget>("datePickerOk"));
    // The time picker appears only after the date has been confirmed, so it has to be waited for.
    WAIT_FOR(find<QTimeEdit>("timePickerEdit"), 2000);
    find<QTimeEdit>("timePickerEdit")->setTime(QTime(14, 30));
    click(find<QWidget>("timePickerOk"));
    QTRY_VERIFY(find<QPushButton>("addDate")->text().endsWith("05/03/2025 14:30"));
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_summary_add");
    click(find<QWidget>("addConfirm"));
    // The last seeded sale is c1 with 24 000, so a last amount of 5 000 can only mean that the new
    // record has arrived.
    QTRY_COMPARE(Boxes::getVentes().value().values().last()->montant, "5000");
    const auto added = Boxes::getVentes().value().values().last();
    EXPECT_EQ(added->montant, "5000");
    EXPECT_EQ(added->client, "s");
    EXPECT_EQ(added->mode, "Wave");
    EXPECT_EQ(added->cpar, "");
    EXPECT_EQ(added->mtc, "");
    EXPECT_EQ(added->date, "2025-03-05 14:30:00.000");
    // 14:30 falls after the session's start and it has no end, so the sale takes register A. The
    // summary without a start leaves this field unset.
    EXPECT_EQ(added->caisseId, "A");
    auto queued = ShopFixture::updates("vente");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0]->action, "create");
    EXPECT_EQ(ShopFixture::row(queued[0])["vid"], added->vid->toStdString());
    EXPECT_EQ(text("sectionTitle1"), "Ventes (2)");
    EXPECT_TRUE(texts("entryPayment").contains("Wave : 5.000 F"));
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_summary");

    // Delete the first sale: confirmed, it goes with its lines.
    QWidget *entry = nullptr;
    // Rows share one object name, so the vid property is what tells a1's row from the others.
    for (QWidget *e : findAll<QWidget>("resumeEntry"))
        if (e->property("vid").toString() == "a1")
            entry = e;
    ASSERT_TRUE(entry);
    click(entry->findChild<QToolButton *>("entryDelete"));
    WAIT_FOR(find<QWidget>("deleteYes"), 2000);
    click(find<QWidget>("deleteYes"));
    WAIT_EQ(snack(), QStringLiteral("Supprimé"), 5000);
    for (const auto &v : Boxes::getVentes().value().values())
        EXPECT_NE(v->vid, "a1");
    for (const auto &i : Boxes::getItems().value().values())
        EXPECT_NE(i->vid, "a1");
    queued = ShopFixture::updates("vente");
    // Two entries in all, the earlier create and this delete: removing the two lines adds no
    // further "vente" entry.
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[1]->action, "delete");
    EXPECT_EQ(ShopFixture::row(queued[1])["vid"], "a1");
    EXPECT_EQ(text("sectionTitle1"), "Ventes (1)");
}

// Makes the store refuse one box at a time during a deletion. Whichever write fails, the sale and
// its line must both remain and no change may be queued.
TEST_F(CaisseScreens, ASaleAndItsLinesAreDeletedTogetherOrNotAtAll)
{
    // Which box refuses its write, and how many writes pass first.
    const struct {
        const char *name;
        const char *box;
        int passing;
    } cases[] = {
        {"the sale cannot be removed", AllVente::boxName, 0},
        {"its lines cannot be removed", AllItem::boxName, 0},
        {"the change cannot be queued", AllUpdate::boxName, 0},
    };
    seedSessions();
    addProduct("P7", "Savon", "10", "1000");
    addItem("a1", "P7", "2", "1000");
    // Counts instead of testing for presence, so a line lost and a line written twice while
    // undoing would both be noticed.
    auto linesOfA1 = [] {
        int n = 0;
        for (const auto &i : Boxes::getItems().value().values())
            n += i->vid == "a1" ? 1 : 0;
        return n;
    };
    auto saleA1 = [] {
        for (const auto &v : Boxes::getVentes().value().values())
            if (v->vid == "a1")
                return true;
        return false;
    };
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", [](const QString &) { return QString("Fatou"); }, "A"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *entry = nullptr;
        // Found again in each round, because a pointer kept from the round before would dangle if
        // the page had rebuilt its rows.
        for (QWidget *e : findAll<QWidget>("resumeEntry"))
            if (e->property("vid").toString() == "a1")
                entry = e;
        ASSERT_TRUE(entry);
        click(entry->findChild<QToolButton *>("entryDelete"));
        WAIT_FOR(find<QWidget>("deleteYes"), 2000);
        {
            // The failure lasts as long as this object, so the inner block limits it to one
            // confirmation. The dialog is opened beforehand, with the store still working.
            FailingBox failing(QString::fromLatin1(c.box), c.passing);
            click(find<QWidget>("deleteYes"));
            // Watches for 300 ms instead of looking once, so a late deletion is caught as well.
            EXPECT_STAYS(saleA1() && linesOfA1() == 1, 300);
        }
        EXPECT_NE(snack(), "Supprimé");
        EXPECT_TRUE(saleA1());
        EXPECT_EQ(linesOfA1(), 1);
        EXPECT_TRUE(ShopFixture::updates("vente").isEmpty());
        TestWait::settleAnimations(host.get());
    }
    EXPECT_EQ(snack(), OfflineWrite::lostMessage());
}

TEST_F(CaisseScreens, EditAndDeleteFollowTheShopSwitches)
{
    seedSessions();
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", {}, "A"));
    // Two of each button, for a1 and a2; B's records are not on this page.
    EXPECT_EQ(findAll<QWidget>("entryEdit").size(), 2);
    EXPECT_EQ(findAll<QWidget>("entryDelete").size(), 2);
    navigator->pop();
    TestWait::settleAnimations(host.get());
    prefs().setBool("vente_modifier_enabled_12", false);
    prefs().setBool("vente_annuler_enabled_12", false);
    // A new page is pushed after the switches change, so the test covers what a page shows on
    // opening and not a live update.
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", {}, "A"));
    EXPECT_TRUE(findAll<QWidget>("entryEdit").isEmpty());
    EXPECT_TRUE(findAll<QWidget>("entryDelete").isEmpty());
}

TEST_F(CaisseScreens, EditOpensTheSaleEditorWithItsLines)
{
    seedSessions();
    addProduct("P7", "Savon", "10", "1000");
    addItem("a1", "P7", "1.5", "1000");
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", {}, "A"));
    auto *resume = find<CaisseResumeDetailPage>("CaisseResumeDetailPage");
    std::shared_ptr<AllVente> a1;
    for (const auto &v : Boxes::getVentes().value().values())
        if (v->vid == "a1")
            a1 = v;
    // Called directly with the stored record, so this checks the editor opening and not the edit
    // button. The editor is then awaited as a child of the host.
    resume->openEditVente(a1);
    QTRY_VERIFY(host->findChild<EditVente *>());
}

// Tests how one record breaks down into payment lines, without a page or store. Each case fills a
// bare AllVente and compares the full list, so order and extra lines matter too.
TEST_F(CaisseScreens, PaymentLinesOfARecord)
{
    struct PayCase {
        const char *name;
        const char *montant, *mode, *cpar, *mtc, *modes;
        QStringList lines;
        // Last, with a default, so cases that do not concern the received amount can leave it out.
        const char *recu = "";
    };
    // A payment list takes precedence over the single mode, accepts two spellings of its keys, and
    // drops zero entries. Otherwise a second mode is taken off the first when it is smaller: 10
    // 000 - 3 000 = 7 000. At 10 000 it is not smaller, so both lines show the full amount. On
    // credit both parts come off: 7 000 - 2 000 - 1 000 = 4 000 owed.
    const PayCase cases[] = {
        {"split", "5000", "cash", "", "",
         R"([{"mode":"Wave","montant":3000},{"name":"Espèces","amount":"2000"},{"mode":"Carte","montant":0}])",
         {"Wave : 3.000 F", "Espèces : 2.000 F"}},
        {"second mode", "10000", "Espèces", "Wave", "3000", "", {"Espèces : 7.000 F", "Wave : 3.000 F"}},
        {"second mode not below", "10000", "Espèces", "Wave", "10000", "", {"Espèces : 10.000 F", "Wave : 10.000 F"}},
        {"decimal text", "1500.0", "", "", "", "", {"N/A : 1.500 F"}},
        {"nothing", "0", "cash", "", "", "", {}},
        // A reduction or a rest written off is taken off the price, never paid.
        {"rest written off", "6000", "Cash", "Réduction", "2000", "", {"Cash : 6.000 F"}, "6000"},
        {"rest written off left in the amount", "10000", "Cash", "Réduction", "4000", "", {"Cash : 6.000 F"}, "6000"},
        {"reduction inside the list", "99500", "cash", "Wave", "39500",
         R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"},{"mode":"Réduction","montant":"500"}])",
         {"cash : 60.000 F", "Wave : 39.500 F"}, "60000"},
        // What a credit took at once is cash; only the rest is owed. A slate is owed whole.
        {"credit with a part handed over", "7000", "Crédit", "", "", "", {"Cash : 2.000 F", "Crédit : 5.000 F"}, "2000"},
        {"credit with a part handed over and a second mode", "7000", "Crédit", "Wave", "1000", "",
         {"Cash : 2.000 F", "Crédit : 4.000 F", "Wave : 1.000 F"}, "2000"},
        {"credit with nothing handed over", "7000", "Crédit", "", "", "", {"Crédit : 7.000 F"}, "0"},
        {"slate", "7000", "Ardoise", "", "", "", {"Ardoise : 7.000 F"}, "2000"},
    };
    for (const PayCase &c : cases) {
        AllVente v;
        v.montant = c.montant;
        v.mode = QString::fromUtf8(c.mode);
        v.cpar = QString::fromUtf8(c.cpar);
        v.mtc = c.mtc;
        v.modes_paiement = QString::fromUtf8(c.modes);
        v.recu = QString::fromUtf8(c.recu);
        EXPECT_EQ(CaisseResumeDetailPage::paymentDetailsForVente(v), c.lines) << c.name;
    }
}

TEST_F(CaisseScreens, ArticlesBlockWithReduction)
{
    seedSessions();
    addProduct("P1", "Riz", "10", "2000");
    // The second line below refers to this product by its numeric box key instead of its id "P2",
    // and the page must resolve both forms.
    const quint32 keyed = addProduct("P2", "Huile", "10", "500");
    addVente("r1", "2025-03-05 12:00", "3500", "1", "cash", "tok-shop", "A", "", "Réduction", "500");
    addItem("r1", "P1", "1.5", "2000");
    addItem("r1", QString::number(keyed), "2", "500");
    // A line with no product is skipped: the title counts 2 articles and its 999 does not enter
    // the subtotal.
    addItem("r1", "", "1", "999");
    push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                    "05/03/2025 08:00", "—", {}, "A"));
    EXPECT_EQ(text("articlesTitle"), "Articles (2)");
    EXPECT_EQ(texts("articleTotal"), QStringList({"3.000 F", "1.000 F"}));
    // 1.5 x 2 000 + 2 x 500 = 4 000, and less the reduction of 500 this gives the 3 500 stored as
    // the amount of r1.
    EXPECT_EQ(text("articlesSubtotal"), "4.000 F");
    EXPECT_EQ(text("articlesReduction"), "-500 F");
    EXPECT_EQ(text("articlesNet"), "3.500 F");
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "caisse_summary_articles");
}

} // namespace
