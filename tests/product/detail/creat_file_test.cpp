/*
 * Tests the screen that prints barcode labels or orders them from the service. Each test opens it
 * in a dialog over a small window and presses its buttons as a user would. Printing writes a PDF
 * whose path reaches a recording opener, and the pdfinfo and pdfimages tools then read that file;
 * an order goes to the test service, whose recorded requests are inspected. The opener and the
 * timeouts are shared by the whole process, so the teardown has to put them back after each test.
 */
#include "common/internet_helper.h"
#include "common/pdf_api.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "product/detail/creat_file.h"
#include "support/grab.h"
#include "support/run_tool.h"
#include "support/stand_in_fixture.h"
#include "support/test_env.h"
#include "support/wait_for.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/ui_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

class CreatFileTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        InternetHelper::instance().setTimeoutMs(1000);
        // Records the path and reports success, so no viewer is started. It captures this fixture
        // and must therefore be removed in TearDown.
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("tok")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        window = std::make_unique<NavigatorWindow>(QSize(700, 800));
    }
    void TearDown() override
    {
        // The window goes while the opener it may call is still in place.
        window.reset();
        FileOpener::setOpener({});
        // One test lowers this shared timeout to 400 ms. It is set here rather than at the end of
        // that test, which a failed assertion would leave early.
        CreatFile::setOrderTimeoutMs(0);
        InternetHelper::instance().setTimeoutMs(10000);
        StandInFixture::TearDown();
    }

    static AllProduct product(const QString &upcean, const QString &tpd = QStringLiteral("Produit"))
    {
        AllProduct p;
        p.pid = QStringLiteral("p1");
        p.nom = QStringLiteral("Savon de Marseille à l'huile d'olive");
        p.prix = QStringLiteral("1500");
        p.upcean = upcean;
        p.tpd = tpd;
        return p;
    }

    // The screen in a dialog over the window's pages, as the product detail shows it.
    CreatFile *open(const AllProduct &p)
    {
        auto *screen = new CreatFile(p);
        holder = ModalDialog::open(window->navigator, screen);
        screen->resize(520, 640);
        // The function returns a pointer, so a screen that does not appear is noted as a failure
        // without ending the test here.
        if (!TestWait::until([screen] { return screen->isVisible(); }, 5000))
            ADD_FAILURE() << "the screen was not shown";
        // The opening animation ends first, so that clicks meet the buttons at rest.
        TestWait::settleAnimations(window->window.get());
        return screen;
    }
    template <typename T = QWidget>
    T *find(const QString &name) const { return window->window->findChild<T *>(name); }
    void setQuantity(const QString &text)
    {
        auto *field = find<QLineEdit>(QStringLiteral("quantField"));
        // Typed keys are added to the text that is there, so the old quantity is removed first.
        field->clear();
        QTest::keyClicks(field, text);
    }
    static Json orders() { return requestsFor("createCode"); }

    std::unique_ptr<NavigatorWindow> window;
    // Turns null by itself when the dialog is deleted, which is how the tests see that it has
    // closed.
    QPointer<ModalDialog> holder;
    QStringList opened;
};

} // namespace

TEST_F(CreatFileTest, servicesAndProductsWithoutBarcodeShowOnlyTheirTexts)
{
    // The kind decides before the barcode: this service has one, yet it gets no order button.
    CreatFile *service = open(product(QStringLiteral("123"), QStringLiteral("Service")));
    EXPECT_TRUE(service->isService());
    EXPECT_NE(find(QStringLiteral("serviceTitle")), nullptr);
    EXPECT_EQ(find(QStringLiteral("orderButton")), nullptr);
    holder->done();
    // The first dialog must be gone before the second opens, or the lookups by name could find the
    // widgets of the service.
    WAIT_FOR(!holder, 5000);

    open(product(QString()));
    auto *none = find<QLabel>(QStringLiteral("noBarcode"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QStringLiteral("Ce produit n'a pas de code-barres."));
    EXPECT_EQ(find(QStringLiteral("labelWidget")), nullptr);
}

TEST_F(CreatFileTest, quantitiesOutsideOneToNineThousandAreRefused)
{
    // Just outside the range are 0 and 10000; the others are no whole positive numbers. An empty
    // text is refused too, not taken as 1.
    for (const QString &bad : {QStringLiteral("0"), QStringLiteral("10000"), QStringLiteral("abc"), QString(), QStringLiteral("-3"), QStringLiteral("2.5")})
        EXPECT_EQ(CreatFile::validateQuantity(bad), QStringLiteral("Entre 1 et 9999")) << bad.toStdString();
    // The two ends of the range are accepted, and blanks around the number are ignored.
    for (const QString &good : {QStringLiteral("1"), QStringLiteral("9999"), QStringLiteral(" 50 ")})
        EXPECT_TRUE(CreatFile::validateQuantity(good).isEmpty()) << good.toStdString();

    open(product(QStringLiteral("6111234567890")));
    setQuantity(QStringLiteral("10000"));
    // Print and order are both pressed, as both must stop at the same check.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("printButton")), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("orderButton")), Qt::LeftButton);
    WAIT_FOR(find<QLabel>(QStringLiteral("quantError"))->isVisible(), 2000);
    EXPECT_EQ(find<QLabel>(QStringLiteral("quantError"))->text(), QStringLiteral("Entre 1 et 9999"));
    // The claim is a time: the refused quantity opens and orders nothing.
    EXPECT_TRUE(TestWait::holdsFor([this] { return opened.isEmpty() && orders().empty(); }, 100));
}

TEST_F(CreatFileTest, thirteenLabelsAreOnePageWithThirteenPlacementsOfOnePicture)
{
    open(product(QStringLiteral("6111234567890")));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("creat_file")).isEmpty());
    setQuantity(QStringLiteral("13"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("printButton")), Qt::LeftButton);
    WAIT_FOR((opened.size()) == (1), 10000);
    EXPECT_EQ(opened.first(), QDir(TestEnv::dataDir()).filePath(QStringLiteral("etiquette")));
    EXPECT_TRUE(QFile::exists(QDir(TestEnv::dataDir()).filePath(QStringLiteral("6111234567890.png"))));

    const QString info = runTool(QStringLiteral("pdfinfo"), {opened.first()});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    // The first two lines of the listing are its header. After them comes one line for each
    // placement of a picture on a page, so 13 labels give 13 lines.
    const QStringList lines = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), opened.first()})
                                  .split(u'\n', Qt::SkipEmptyParts)
                                  .mid(2);
    EXPECT_EQ(lines.size(), 13);
    QSet<QString> objects;
    for (const QString &line : lines) {
        // In this listing column 2 is the type and column 10 the number of the PDF object that
        // holds the picture. The size check skips lines too short to have them.
        const QStringList columns = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (columns.size() > 11 && columns[2] == u"image")
            objects.insert(columns[10]);
    }
    // One object for 13 placements means the picture is stored once and drawn 13 times; a copy for
    // each label would give 13 objects.
    EXPECT_EQ(objects.size(), 1) << lines.join(u'\n').toStdString();
    QFile::copy(opened.first(), QDir(TestEnv::outputDir()).filePath(QStringLiteral("etiquette13.pdf")));
}

TEST_F(CreatFileTest, anOrderCarriesItsFieldsAndTheLabelAndOpensTheSuccessDialog)
{
    // The barcode looks like a path that climbs two directories. Its last part alone may name the
    // picture, both on disk and in the request.
    CreatFile *screen = open(product(QStringLiteral("../../6111234567890")));
    setQuantity(QStringLiteral("120"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("orderButton")), Qt::LeftButton);
    WAIT_FOR(find(QStringLiteral("successClose")) != nullptr, 5000);
    EXPECT_FALSE(screen->isLoading());
    const Json sent = orders();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> names;
    for (const auto &[name, value] : sent[0]["fields"].items())
        names.push_back(name);
    // The whole list of names is compared, so a field too many fails as well as a missing one.
    EXPECT_EQ(names, (std::vector<std::string>{"shopid", "token", "quant"})); // no device stored
    EXPECT_EQ(sent[0]["fields"]["quant"], "120");
    ASSERT_EQ(sent[0]["files"].size(), 1u);
    EXPECT_EQ(sent[0]["files"][0]["field"], "file");
    EXPECT_EQ(sent[0]["files"][0]["name"], "6111234567890.png");
    // The barcode named a file: it stayed in the data directory.
    EXPECT_TRUE(QFile::exists(QDir(TestEnv::dataDir()).filePath(QStringLiteral("6111234567890.png"))));
    EXPECT_TRUE(logged(QStringLiteral("Result: ")));

    QTest::mouseClick(find<QPushButton>(QStringLiteral("successClose")), Qt::LeftButton);
    // Closing the success dialog closes the label screen under it too.
    WAIT_FOR(!holder, 3000);
}

TEST_F(CreatFileTest, refusedOrUnansweredOrdersSayWhyAndLeaveTheScreenOpen)
{
    // The device is stored as JSON text, and the order carries its id alone, here dev-9.
    ASSERT_TRUE(prefs().setString(QStringLiteral("device"), QStringLiteral("{\"id\":\"dev-9\"}")));
    struct Case {
        Json shape;
        QString snack;
    };
    CreatFile::setOrderTimeoutMs(400);
    // The cases are an HTTP error, a normal answer whose status of 0 refuses the order, and no
    // answer at all. For the last, only the start of the message is compared, since the rest is
    // the network's own wording.
    for (const Case &c : {Case{Json{{"status", 500}}, QStringLiteral("Erreur serveur (500)")},
                          Case{Json{{"body", {{"status", 0}, {"message", "Quantité invalide"}}}},
                               QStringLiteral("Erreur: Quantité invalide")},
                          Case{Json{{"hang", true}}, QStringLiteral("Erreur: ")}}) {
        // The service is reset before it is seeded, so the case before has no say in this one.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"createCode", c.shape}}));
        CreatFile *screen = open(product(QStringLiteral("6111234567890")));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("orderButton")), Qt::LeftButton);
        // The start of loading is awaited before its end. Otherwise the second wait would be
        // satisfied at once, before the order had begun.
        WAIT_FOR(screen->isLoading(), 3000);
        WAIT_FOR(!screen->isLoading(), 5000);
        SnackBar *bar = SnackBar::current(window->window.get());
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->text().startsWith(c.snack)) << bar->text().toStdString();
        EXPECT_EQ(bar->kind(), SnackBar::Kind::Error);
        // The label screen is still there, so the order can be tried again.
        EXPECT_TRUE(holder);
        EXPECT_EQ(find(QStringLiteral("successClose")), nullptr);
        EXPECT_EQ(orders()[0]["fields"]["device"], "dev-9");
        holder->done();
        WAIT_FOR(!holder, 5000);
    }
}

TEST_F(CreatFileTest, aSecondTapWhileAnOrderIsOnItsWaySendsNothing)
{
    // The delay keeps the order under way long enough for the later taps to fall within it.
    ASSERT_TRUE(service->seed(Json{{"createCode", {{"delayMs", 300}}}}));
    CreatFile *screen = open(product(QStringLiteral("6111234567890")));
    auto *order = find<QPushButton>(QStringLiteral("orderButton"));
    QTest::mouseClick(order, Qt::LeftButton);
    // This tap comes before loading has been seen to start and the next one after, so the guard
    // has to cover both spans.
    QTest::mouseClick(order, Qt::LeftButton);
    WAIT_FOR(screen->isLoading(), 3000);
    QTest::mouseClick(order, Qt::LeftButton);
    WAIT_FOR(find(QStringLiteral("successClose")) != nullptr, 5000);
    // The claim is a time: no second order follows the first.
    EXPECT_TRUE(TestWait::holdsFor([this] { return orders().size() == 1u; }, 100)) << orders().size();
}

TEST_F(CreatFileTest, withoutAConnectionTheOrderIsNotSent)
{
    offline();
    open(product(QStringLiteral("6111234567890")));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("orderButton")), Qt::LeftButton);
    WAIT_FOR(find(QStringLiteral("noConnectionClose")) != nullptr, 3000);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("noConnectionClose")), Qt::LeftButton);
    WAIT_FOR(find(QStringLiteral("noConnectionClose")) == nullptr, 3000);
    EXPECT_TRUE(holder); // the label screen stays
    online();
    EXPECT_TRUE(orders().empty());
}
