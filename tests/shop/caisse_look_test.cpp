/*
 * Runs the register, payment and deposit screens through both themes and checks that each picture
 * shows the state it is meant to show. The fixture stops the clock and signs in a user; seed()
 * then fills the local boxes with registers and sales, which the pages read when pushed. The
 * payments page is the exception, as its entries are passed to it directly. Data has to be in
 * place before inBothModes, which runs the lambda that builds the page.
 */
#include "caisse_session_fixture.h"
#include "core/dates/clock.h"
#include "two_modes_fixture.h"

#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_historique_page.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/caisse/caisse_resume_detail_page.h"
#include "shop/pages/caisse/paiements_page.h"
#include "shop/pages/caisse/versement_page.h"
#include "ui/app_theme.h"

#include <QLabel>
#include <QTabBar>

// The register screens as a user gets them, in the light and in the dark:
// every text reads on what lies behind it, and each pair of pictures is
// kept (<screen>_light, <screen>_dark).
namespace {

class CaisseLook : public TwoModesFixture<CaisseSessionFixture>
{
protected:
    void SetUp() override
    {
        TwoModesFixture::SetUp();
        if (HasFatalFailure())
            return;
        prefs().setString("uid", "u-me");
        prefs().setString("nom", "Fatou");
        prefs().setString("role", "3");
        // The token is the one register B and its sale carry, so their author has a user record.
        addUser("u-other", "Moussa", "tok-other");
        // The afternoon of the day registers A and B are opened; C belongs to an earlier day.
        Clock::stopAtForTesting(QDateTime(QDate(2025, 3, 5), QTime(15, 0)));
    }
    void TearDown() override
    {
        Clock::setForTesting({});
        TwoModesFixture::TearDown();
    }

    // An open register with sales, an expense and a credit sale; a closed
    // one; a sale with a reduction and its lines.
    void seed()
    {
        addCaisse("A", "1", "2025-03-05T08:00:00", "tok-shop", "5000", "0", "pv1");
        addCaisse("B", "1", "2025-03-05T08:30:00", "tok-other", "1000");
        // Register C is two records under one cid, etat 1 for its opening and etat 0 for its
        // closing.
        addCaisse("C", "1", "2025-03-01T08:00:00", "tok-shop", "2000");
        addCaisse("C", "0", "2025-03-01T18:00:00", "tok-shop", "0", "26000");
        addVente("a1", "2025-03-05 09:00", "20000", "1", "Espèces", "tok-shop", "A");
        addVente("a2", "2025-03-05 09:10", "5000", "3", "cash", "tok-shop", "A", {}, {}, {}, "Transport");
        addVente("a3", "2025-03-05 09:20", "3000", "2", "cash", "tok-shop", "A");
        // The amount is net of the reduction: the two units at 2500 added below make 5000, less
        // 500 gives 4500.
        addVente("a4", "2025-03-05 09:30", "4500", "1", "Wave", "tok-shop", "A", {}, "Réduction", "500");
        addProduct("p1", "Savon", "10", "2500");
        addItem("a4", "p1", "2", "2500");
        addVente("b1", "2025-03-05 09:20", "7000", "1", "Wave", "tok-other", "B");
        // This sale names no register; its date falls between C's opening and closing. With the
        // opening 2000 it makes 2000 + 24000 = 26000, the amount on C's closing record.
        addVente("c1", "2025-03-01 10:00", "24000", "1", "cash", "tok-shop");
    }
    // Both parts are needed, since the cid alone fits the opening and the closing of C. The result
    // is null when nothing matches, and callers dereference it at once, so seed() must have run.
    std::shared_ptr<AllCaisse> record(const QString &cid, const QString &etat)
    {
        for (const auto &r : Boxes::getCaisses().value().values())
            if (r->cid.value_or(QString()) == cid && r->etat.value_or(QString()) == etat)
                return r;
        return nullptr;
    }
};

TEST_F(CaisseLook, sessionListsReadInBothModes)
{
    seed();
    inBothModes("caisse_sessions", [this] {
        push(new Caisse);
        // Four register records give three cards: the opening and closing of C share one.
        EXPECT_EQ(findAll<QWidget>("caisseCard").size(), 3);
    });
    inBothModes("caisse_history", [this] {
        push(new CaisseHistoriquePage);
        EXPECT_FALSE(findAll<QWidget>("caisseCard").isEmpty());
    });
    // An open session's card stands out by its border in the income colour.
    applyThemeForTest(ThemeMode::Dark);
    // The old window goes after the theme is set, so the page below is built afresh in the dark
    // colours.
    host.reset();
    push(new Caisse);
    WAIT_FOR(settled(), 5000);
    for (QWidget *card : findAll<QWidget>("caisseCard")) {
        const bool open = card->findChild<QLabel *>("caisseCardTitle")->text() == QStringLiteral("Caisse Ouverte");
        const QImage picture = card->grab().toImage();
        // The middle of the bottom row of pixels lies on the card's border, away from its corners.
        // Only an open register's border takes the income colour.
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 1),
                  AppTheme::color(open ? ColorRole::Income : ColorRole::Border))
            << card->findChild<QLabel *>("caisseCardOpening")->text().toStdString();
    }
}

TEST_F(CaisseLook, emptySessionListReadsInBothModes)
{
    inBothModes("caisse_sessions_empty", [this] {
        push(new CaisseHistoriquePage);
        EXPECT_TRUE(find<QLabel>("caisseEmptyHint"));
    });
}

TEST_F(CaisseLook, sessionDetailsReadInBothModes)
{
    seed();
    inBothModes("caisse_detail_open", [this] {
        push(new CaisseDetailPage(*record("A", "1")));
        EXPECT_EQ(find<QLabel>("detailStatus")->text(), "OUVERTE");
    });
    inBothModes("caisse_detail_closed", [this] {
        push(new CaisseDetailPage(*record("C", "0")));
        EXPECT_TRUE(find<QWidget>("detailValidee"));
    });
}

TEST_F(CaisseLook, closingSummaryAndItsAddDialogReadInBothModes)
{
    seed();
    // Summarises register A from its opening at 08:00, with no end since it is still open. The
    // name lookup just returns the identifier it is given.
    auto open = [this] {
        push(new CaisseResumeDetailPage(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), std::nullopt, "tok-shop",
                                        "05/03/2025 08:00", "—", [](const QString &id) { return id; }, "A"));
    };
    inBothModes("caisse_summary", [&] {
        open();
        // The four entries are a1 to a4. Sale b1 is on the same day but belongs to register B, and
        // c1 is from another day.
        EXPECT_EQ(findAll<QWidget>("resumeEntry").size(), 4);
        EXPECT_TRUE(find<QLabel>("articlesReduction"));
    });
    inBothModes("caisse_summary_add", [&] {
        open();
        click(find<QWidget>("sectionAdd3"));
        WAIT_FOR(find<QWidget>("resumeAddDialog"), 2000);
    });
}

TEST_F(CaisseLook, paymentsCashOutAndPaymentCodeReadInBothModes)
{
    // The modes come both as codes and as a word, "Espèces", so the page is pictured with either
    // form.
    const QList<Json> entries = {
        *JsonText::parse(R"({"vid":"P1","date":"2025-03-01 10:00:00","montant":"5000","mode":"4","client":"","auteur":"tok-shop"})"),
        *JsonText::parse(R"({"vid":"P2","date":"2025-03-02 11:30:00","montant":"1500","mode":"1","client":"","notes":"En ligne"})"),
        *JsonText::parse(R"({"vid":"P3","date":"2025-03-02 12:30:00","montant":"800","mode":"Espèces","client":""})"),
        *JsonText::parse(R"({"vid":"C1","date":"2025-03-03 09:00:00","montant":"9000","mode":"3","client":"s","telephone":"771234567"})"),
    };
    for (int tab = 0; tab < 3; ++tab)
        inBothModes(QStringLiteral("paiements_tab%1").arg(tab), [&] {
            auto *page = push(new PaiementsPage(entries));
            page->setCurrentTab(tab);
            settle();
        });
    inBothModes("paiements_empty", [&] { push(new PaiementsPage({})); });
    inBothModes("cashout_dialog", [&] {
        push(new PaiementsPage(entries));
        click(find<QWidget>("cashoutButton"));
        // The tile is part of the dialog, so it can be clicked only once the dialog is up.
        WAIT_FOR(find<QWidget>("cashoutDialog"), 2000);
        click(find<QWidget>("waveTile"));
    });
}

TEST_F(CaisseLook, depositsAndTheirFormsReadInBothModes)
{
    auto recette = std::make_shared<VersementRecette>();
    recette->vrid = QStringLiteral("1");
    recette->date = QStringLiteral("2025-03-05 09:00");
    recette->montant = QStringLiteral("10000");
    // The recipient is packed into the motif ahead of the free text; u-other is the user added in
    // SetUp.
    recette->motif = QStringLiteral("DEST_UID:u-other|À: Moussa | dépôt du soir");
    recette->auteur = QStringLiteral("u-me");
    recette->mode = QStringLiteral("Espèce");
    ASSERT_TRUE(Boxes::getVersementRecettes().value().put(StoreKey(QStringLiteral("1")), recette).ok());
    auto banque = std::make_shared<VersementBanque>();
    banque->vbid = QStringLiteral("b1");
    banque->date = QStringLiteral("2025-03-04 10:00");
    banque->montant = QStringLiteral("30000");
    banque->motif = QString();
    banque->auteur = QStringLiteral("u-me");
    banque->mode = QStringLiteral("CBAO");
    ASSERT_TRUE(Boxes::getVersementBanques().value().put(StoreKey(QStringLiteral("b1")), banque).ok());

    for (int tab = 0; tab < 2; ++tab)
        inBothModes(QStringLiteral("versements_tab%1").arg(tab), [&] {
            auto *page = push(new VersementPage(false));
            // The page fills its list after it is pushed, so the deposit must be there before a
            // tab is chosen and pictured.
            WAIT_FOR(page->filteredVersementsRecette().size() == 1, 2000);
            find<QTabBar>("versementTabs")->setCurrentIndex(tab);
            settle();
        });
    for (int tab = 0; tab < 2; ++tab)
        inBothModes(QStringLiteral("versement_form%1").arg(tab), [&] {
            auto *page = push(new VersementPage(false));
            WAIT_FOR(page->filteredVersementsRecette().size() == 1, 2000);
            // The tab is chosen before the add button is pressed, so that each picture shows the
            // form opened from its own tab.
            find<QTabBar>("versementTabs")->setCurrentIndex(tab);
            settle();
            click(find<QWidget>("addVersementButton"));
            settle();
        });
}

} // namespace
