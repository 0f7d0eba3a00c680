/*
 * Seeds a small shop, opens the credit screens on it and hands each one to a legibility check in
 * the light and the dark theme. The tests pass through check(), which takes a picture name and a
 * closure that brings the screen up, and turns the result into the widget to read and the window
 * around it. Data has to be seeded before that closure runs, since the closure builds the screen.
 * The last test goes another way: it shares a statement under the dark theme, turns the PDF into
 * an image and counts light and dark pixels.
 */
#include "credit_fixture.h"

#include "crm/credit/credit.h"
#include "crm/credit/credit_historique.h"
#include "crm/look_check.h"
#include "support/run_tool.h"
#include "ui/modal_layer.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <functional>

namespace {

// The credit screens as a user gets them, in the light and the dark look:
// every text reads on what lies behind it, and a picture of each is kept.
class CreditLookTest : public CreditFixture
{
protected:
    void SetUp() override
    {
        CreditFixture::SetUp();
        AppTheme::resetForTests();
    }
    void TearDown() override
    {
        CreditFixture::TearDown();
        clearLook();
    }

    // Two customers owing, one of them with lines, a cancelled sale and an
    // open and a settled settlement.
    void seed()
    {
        addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
        addUser(QStringLiteral("c2"), QStringLiteral("Moussa Fall"), QStringLiteral("770000002"));
        addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("6000"), QStringLiteral("2"), QStringLiteral("0"),
                QStringLiteral("2025-03-10 10:15"));
        addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("4000"), QStringLiteral("2"), QStringLiteral("0"),
                QStringLiteral("2025-02-02 09:00"));
        // The last argument cancels this sale, so what c2 owes has to come from v4.
        addSale(QStringLiteral("v3"), QStringLiteral("c2"), QStringLiteral("2000"), QStringLiteral("2"), QStringLiteral("0"),
                QStringLiteral("2025-03-11 08:00"), QStringLiteral("Crédit"), QStringLiteral("Vente annulée"));
        addSale(QStringLiteral("v4"), QStringLiteral("c2"), QStringLiteral("3500"), QStringLiteral("2"), QStringLiteral("0"),
                QStringLiteral("2025-03-12 08:00"));
        // The two lines add up to v1's amount: 2 x 2500 + 1 x 1000 = 6000. The first has an empty
        // name and refers to p1, added below as a product; the second has its own name and a p9
        // that seed() never adds as a product.
        addLine(QStringLiteral("v1"), QStringLiteral("p1"), QString(), QStringLiteral("2"), QStringLiteral("2500"));
        addLine(QStringLiteral("v1"), QStringLiteral("p9"), QStringLiteral("Sac de riz"), QStringLiteral("1"), QStringLiteral("1000"));
        addProduct(QStringLiteral("p1"), QStringLiteral("Huile 5L"), QStringLiteral("6001234567890"));
        changeSale(QStringLiteral("v1"), [](AllVente &v) {
            v.tva_enabled = QStringLiteral("1");
            v.tva_rate = QStringLiteral("18");
        });
        // The fourth argument is the settled flag: r1 is open with 0, r2 is settled with 1.
        addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("4000"), QStringLiteral("0"));
        addReglement(QStringLiteral("r2"), QStringLiteral("c1"), QStringLiteral("900"), QStringLiteral("1"), QStringLiteral("2025-03-14 11:00"));
    }

    // Checks a screen in both looks: the window, or the sheet over it (the
    // page under its veil is not read).
    void check(const QString &name, const std::function<void()> &open, bool overlaid = false)
    {
        // The closures capture by reference, so they may only run while check() is still on the
        // stack. The last one drops the window, so that the next look, or the next check() in the
        // same test, builds its screen anew.
        checkBothModes(name, [&] {
            open();
            QWidget *root = window->window.get();
            QWidget *read = root;
            if (overlaid) {
                ModalLayer *layer = window->navigator->topLayer();
                // With no layer, or no child of that name, read is null while root is still the
                // window.
                read = layer ? layer->findChild<QFrame *>(QStringLiteral("bottomSheet")) : nullptr;
            }
            return LookShot{read, root};
        }, [this] { window.reset(); });
    }
};

TEST_F(CreditLookTest, theCreditListReadsInBothModes)
{
    seed();
    check(QStringLiteral("credit_list"), [this] { show(new Credit); });
}

TEST_F(CreditLookTest, theAccountOfACustomerReadsInBothModes)
{
    seed();
    check(QStringLiteral("credit_client"), [this] {
        show(new CreditClient(customer(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"))));
    });
}

TEST_F(CreditLookTest, theSettlementSheetReadsInBothModes)
{
    seed();
    check(QStringLiteral("credit_reglement_sheet"), [this] {
        auto *client = show(new CreditClient(customer(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"))));
        client->chooseOption(QStringLiteral("reglement"));
        QTRY_VERIFY(window->navigator->topLayer() != nullptr);
        // The shot should show the sheet at rest, not part way through an animation.
        TestWait::settleAnimations(window->window.get());
    }, true);
}

TEST_F(CreditLookTest, theHistoryWithAnOpenedEntryReadsInBothModes)
{
    seed();
    check(QStringLiteral("credit_historique"), [this] {
        auto *screen = show(new CreditHistorique);
        auto headers = screen->findChildren<QWidget *>(QStringLiteral("entryHeader"));
        // ASSERT_FALSE leaves only this closure, not the test, and it compiles here because the
        // closure returns void.
        ASSERT_FALSE(headers.isEmpty());
        // The point is in the header's own coordinates, near its top left corner; without one the
        // click would land in the centre.
        QTest::mouseClick(headers.at(0), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("entryDetails")) != nullptr);
    });
}

TEST_F(CreditLookTest, anEmptyCreditListAndHistoryReadInBothModes)
{
    // Without seed() the screens have no sales or settlements from this test to list.
    check(QStringLiteral("credit_list_empty"), [this] { show(new Credit); });
    check(QStringLiteral("credit_historique_empty"), [this] { show(new CreditHistorique); });
}

// The statement is paper: in the dark look it is still black on white.
TEST_F(CreditLookTest, theStatementStaysBlackOnWhiteInTheDarkMode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm absent";
    seed();
    // The theme has to be dark before the screen and its statement are made, or the test would
    // prove nothing about that look.
    applyThemeForTest(ThemeMode::Dark);
    auto *client = show(new CreditClient(customer(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"))));
    client->chooseOption(QStringLiteral("whatsapp"));
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.paths.isEmpty(), 20000);
    const QString prefix = QDir(qEnvironmentVariable("TEVO_TEST_OUTPUT_DIR", QDir::tempPath())).filePath(QStringLiteral("credit_statement_dark"));
    // With -singlefile pdftoppm adds no page number to the prefix, so the image is found at prefix
    // plus .png. At 40 dots per inch a pixel is about 0.6 mm, which puts the corner samples some 2
    // mm inside the page.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                         sheet.paths.first(), prefix});
    const QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // The margins are paper; most of the page is light, and there is ink.
    EXPECT_EQ(page.pixelColor(3, 3), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(page.width() - 3, page.height() - 3), QColor(Qt::white));
    int light = 0, ink = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            // Lightness runs from 0 to 255. Values from 110 to 200, such as the soft edges of
            // letters, count as neither light nor ink.
            const int l = page.pixelColor(x, y).lightness();
            light += l > 200;
            ink += l < 110;
        }
    const int all = page.width() * page.height();
    // On a page of 100000 pixels more than 80000 must be light, which a dark background would
    // fail. The ink check then keeps a blank page from passing.
    EXPECT_GT(light, all * 8 / 10);
    EXPECT_GT(ink, 0);
}

} // namespace
