/*
 * Tests the shop presentation page, from its text rules up to the printed payment code. The plain
 * TEST cases call static helpers of the page and the PDF writer without a window. The TEST_F cases
 * open the page through ShopPresentationScreen, which records what would have been opened outside
 * the application and how the page's route was popped. Much of the state under test lives in
 * preferences; a test that changes one while the page is open bumps settingsChangeNotifier so that
 * the page follows. PDFs are judged by their output: the poppler tools extract text and pictures,
 * and the code is decoded from the rendered page.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"
#include "shop_look_fixture.h"

#include "common/request_helpers.h"
#include "common/change_notifiers.h"
#include "platform/barcode/barcode_image.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "services/socket/socket_service.h"
#include "shop/pages/boutique/editshop.h"
#include "shop/pages/boutique/shop_presentation_page.h"
#include "shop/pages/caisse/payment_qr.h"
#include "support/grab.h"
#include "support/theme_check.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Gives the program's standard output, or nothing when it cannot be started or runs longer than 20
// seconds. The exit code is not looked at, so a tool that fails shows up in the caller's checks as
// missing text or a missing image.
QString presentationRun(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Keeps the state of one open page: open() fills `page` and `route`, and the handler on the route
// fills `popped` and `result`. These last two are not reset by a second open(). `page` is a plain
// pointer that owns nothing, so tests clear it before they pop the page or drop the window.
class ShopPresentationScreen : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // The openers are static and capture this object, so TearDown has to replace them before
        // the fixture is gone.
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        // `urlOpens` is read at each call, so a test can make opening fail halfway through.
        FileOpener::setUrlOpener([this](const QUrl &url) {
            openedUrls << url.toString();
            return urlOpens;
        });
    }
    void TearDown() override
    {
        FileOpener::setOpener({});
        FileOpener::setUrlOpener({});
        // The shared pointer to the socket is cleared before the socket is deleted, so nobody can
        // reach a dead object through it. Both come before the base TearDown, as the socket is
        // connected to the service the base fixture holds.
        SocketService::setInstance(nullptr);
        socket.reset();
        // Environment variables belong to the process and would otherwise reach the tests that
        // follow.
        qunsetenv("TEVO_SOCKET_URL");
        qunsetenv("TEVO_STORE_APP_URL");
        ShopFixture::TearDown();
    }

    // Pushes on the navigator itself instead of using push(), because the returned route is needed
    // to hear how the page closes. `size` counts only when no window exists yet.
    ShopPresentationPage *open(const std::optional<QString> &phone = QStringLiteral("771234567"),
                               const std::optional<QString> &address = QStringLiteral("Dakar, Plateau"),
                               const std::optional<QString> &shopId = QStringLiteral("12"),
                               const std::optional<QString> &type = QStringLiteral("1"), const QSize &size = QSize(1200, 1400))
    {
        window(size);
        page = new ShopPresentationPage(QStringLiteral("Boutique Awa"), address, phone, QStringLiteral("default.png"), type, shopId);
        route = navigator->push(page);
        QObject::connect(route, &PageRoute::popped, [this](const QVariant &r) {
            popped = true;
            result = r;
        });
        settle();
        return page;
    }

    void connectSocket()
    {
        socket = std::make_unique<SocketService>();
        SocketService::setInstance(socket.get());
        // The address has to be in the environment before reload() reads it, and reload() has to
        // come before initialize(), or the socket would start with the former address.
        qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
        socket->initialize();
        WAIT_FOR(socket->isConnected(), 10000);
    }

    // Asks the service for its event log afresh at each call, so WAIT_FOR can poll it. Events of
    // other names are dropped, and of each settings_sync event only the first argument is kept, in
    // the order of the log.
    Json settingsEvents() const
    {
        Json out = Json::array();
        const Json events = Json::parse(service->get("/__test/socket").body.toStdString())["events"];
        for (const Json &e : events)
            if (e.value("event", "") == "settings_sync")
                out.push_back(e["args"][0]);
        return out;
    }

    QString labelText(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    ShopPresentationPage *page = nullptr;
    PageRoute *route = nullptr;
    bool popped = false;
    QVariant result;
    QStringList opened, openedUrls;
    bool urlOpens = true;
    std::unique_ptr<SocketService> socket;
};

TEST(ShopPresentationRules, phoneIsShownInGroupsAndCalledWithItsDigitsAndPlusOnly)
{
    // The shown and the dialled number can differ: 0771234567 loses its leading zero on screen but
    // keeps it in the address. In 77123;ext=9 the 9 is a digit like the others, so it stays and
    // gives 771239. A text without digits, such as "appel", gives an empty address and not a bare
    // "tel:".
    struct Case {
        QString phone, shown, tel;
    } cases[] = {
        {"771234567", "77 123 45 67", "tel:771234567"},
        {"0771234567", "77 123 45 67", "tel:0771234567"},
        {" 77 123 45 67 ", "77 123 45 67", "tel:771234567"},
        {"+221 77 123 45 67", "+221 77 123 45 67", "tel:+221771234567"},
        {"33 800", "33 800", "tel:33800"},
        // Whatever else a stored number holds never reaches the address.
        {"77123;ext=9&x=<a>", "77123;ext=9&x=<a>", "tel:771239"},
        {"appel", "appel", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShopPresentationPage::formatPhoneDisplay(c.phone), c.shown) << c.phone.toStdString();
        EXPECT_EQ(ShopPresentationPage::telAddress(c.phone), c.tel) << c.phone.toStdString();
    }
}

TEST(ShopPresentationRules, logoTextBecomesBytesAFileNameOrNothing)
{
    // A real PNG made in memory lets the decoded bytes be compared with the original one by one.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString base64 = QString::fromLatin1(png.toBase64());
    struct Case {
        QString text;
        bool bytes;
        std::optional<QString> file;
    } cases[] = {
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {"default.png", false, std::nullopt},
        {base64, true, std::nullopt},
        {"data:image/png;base64," + base64, true, std::nullopt},
        {"QUJDREVGR0hJSktMTU5PUA", false, "QUJDREVGR0hJSktMTU5PUA"}, // 22 chars, not valid padding
        {"QUJDREVGR0g=", false, "QUJDREVGR0g="},                      // 20 or fewer: a name
        {"shops/default.png", false, "shops/default.png"},
        {"logo_1700000000.png", false, "logo_1700000000.png"},
    };
    for (const Case &c : cases) {
        // Bytes and file name exclude each other: a text gives one of them, or neither when it is
        // blank or exactly default.png. With a folder in front, shops/default.png still counts as
        // a name.
        const ShopPresentationPage::Logo logo = ShopPresentationPage::processLogo(c.text);
        EXPECT_EQ(logo.bytes.has_value(), c.bytes) << c.text.left(40).toStdString();
        if (c.bytes) {
            EXPECT_EQ(*logo.bytes, png);
        }
        EXPECT_EQ(logo.fileName, c.file) << c.text.left(40).toStdString();
    }
    // That name gets through processLogo and is stopped at this later step, which gives no address
    // to load it from.
    EXPECT_TRUE(resolveShopLogoUrlCandidates(QStringLiteral("shops/default.png")).isEmpty());
}

TEST(ShopPresentationRules, typeLabelsAndBadges)
{
    // Codes without a label, here 7 and 9, come back as they are, and an empty code stays empty.
    const std::pair<QString, QString> labels[] = {{"1", "Boutique"}, {"2", "Quincaillerie"}, {"3", "Salon"}, {"4", "Pharmacie"},
                                                  {"5", "Restaurant"}, {"6", "Pressing"}, {"7", "7"}, {"9", "9"}, {"", ""}};
    for (const auto &[code, label] : labels)
        EXPECT_EQ(ShopPresentationPage::typeLabel(code), label) << code.toStdString();
    // Of the codes tried, 3 and 4 have a picture of their own; the others, the empty one included,
    // share the common logo.
    EXPECT_EQ(ShopPresentationPage::qrCodeLogoPath("3"), "images/salon.png");
    EXPECT_EQ(ShopPresentationPage::qrCodeLogoPath("4"), "images/Pharma.png");
    for (const QString code : {"1", "2", "5", "6", ""})
        EXPECT_EQ(ShopPresentationPage::qrCodeLogoPath(code), "images/logo.png");
}

TEST_F(ShopPresentationScreen, heroShowsTheContactsThatAreKnown)
{
    open();
    EXPECT_EQ(labelText("shopNameLabel"), "Boutique Awa");
    EXPECT_TRUE(labelText("typeChip").endsWith("Boutique"));
    EXPECT_EQ(labelText("phoneRowValue"), "77 123 45 67");
    EXPECT_EQ(labelText("addressRowValue"), "Dakar, Plateau");
    EXPECT_NE(find<QPushButton>("callButton"), nullptr);
    // find() sees visible widgets only, so null means that the hint is not on screen, whether or
    // not it exists.
    EXPECT_EQ(find("emptyContactHint"), nullptr);
    EXPECT_EQ(find<QPushButton>("merchantTabButton")->text().contains("Code marchand"), true);
    // Grabbed before the clicks, so the snack bar they bring up is not in the picture.
    EXPECT_FALSE(grabToPng(host.get(), "shop_presentation_inactive").isEmpty());

    click(find<QPushButton>("callButton"));
    // The recording opener takes the address, so no real dialling program is started.
    EXPECT_EQ(openedUrls, QStringList{"tel:771234567"});
    click(find("addressRow"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Dakar, Plateau");
    EXPECT_TRUE(snack().contains("Adresse copiée"));
}

TEST_F(ShopPresentationScreen, withNeitherPhoneNorAddressTheHintShowsAndNoCallAction)
{
    // The two missing contacts are missing in different ways, an empty phone and an absent
    // address, and both must count as unknown. Type 7 has no label, so the chip shows the code
    // itself.
    open(QString(), std::nullopt, QStringLiteral("12"), QStringLiteral("7"), QSize(700, 1200));
    EXPECT_NE(find("emptyContactHint"), nullptr);
    EXPECT_EQ(find<QPushButton>("callButton"), nullptr);
    EXPECT_NE(find<QPushButton>("editButton"), nullptr);
    EXPECT_TRUE(labelText("typeChip").endsWith("7"));
    // Narrow window: the first tab's short label.
    EXPECT_TRUE(find<QPushButton>("merchantTabButton")->text().contains("QR paiement"));
}

TEST_F(ShopPresentationScreen, activationWritesTheSwitchBumpsTheCounterAndTellsTheOtherDevicesThenDeactivationUndoesIt)
{
    connectSocket();
    open();
    auto *activate = find<QPushButton>("activateButton");
    ASSERT_NE(activate, nullptr);
    // Activation stays locked until the conditions are accepted.
    EXPECT_FALSE(activate->isEnabled());
    find<QCheckBox>("acceptConditions")->setChecked(true);
    settle();
    ASSERT_TRUE(find<QPushButton>("activateButton")->isEnabled());
    const qint64 before = Commons::settingsChangeNotifier().value();
    // Called directly and not through a click: click() settles the window, which would let the
    // event's echo bump the counter again before it is compared.
    page->updateQrcodeMarchand(true);
    // One bump of its own (the shop's own echo of the event may add another later).
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), before + 1);
    settle();
    EXPECT_EQ(prefs().getBool("qrcode_marchand_enabled_12"), true);
    EXPECT_TRUE(snack().contains("Code marchand activé"));
    EXPECT_EQ(find("marchand_tab")->property("form").toString(), "active");
    EXPECT_TRUE(find<QPushButton>("merchantTabButton")->property("activeDot").toBool());
    WAIT_FOR(settingsEvents().size() == 1u, 5000);
    EXPECT_EQ(settingsEvents()[0]["shopid"], "12");
    // The switch travels as the text "1" or "0", while the preference holds a bool.
    EXPECT_EQ(settingsEvents()[0]["settings"], Json::parse(R"({"qrcode_marchand":"1"})"));
    EXPECT_FALSE(grabToPng(host.get(), "shop_presentation_active").isEmpty());

    click(find<QPushButton>("deactivateButton"));
    EXPECT_EQ(prefs().getBool("qrcode_marchand_enabled_12"), false);
    EXPECT_TRUE(snack().contains("Code marchand désactivé"));
    EXPECT_EQ(find("marchand_tab")->property("form").toString(), "inactive");
    // The box stays as it was left during this visit.
    EXPECT_TRUE(find<QCheckBox>("acceptConditions")->isChecked());
    // The log keeps the first event, so the deactivation is the second one, at index 1.
    WAIT_FOR(settingsEvents().size() == 2u, 5000);
    EXPECT_EQ(settingsEvents()[1]["settings"], Json::parse(R"({"qrcode_marchand":"0"})"));
}

TEST_F(ShopPresentationScreen, withoutAnyShopIdActivationIsRefusedAndNothingIsWritten)
{
    // SetUp stored 12 here. A page given no id still takes the signed-in shop's, so both have to
    // be missing for the refusal to show.
    prefs().remove("shopid");
    open(QStringLiteral("771234567"), QStringLiteral("Dakar"), std::nullopt);
    page->updateQrcodeMarchand(true);
    EXPECT_TRUE(snack().contains("Impossible d'activer : boutique non identifiée"));
    EXPECT_FALSE(page->merchantCodeEnabled());
    // Searching by prefix also catches a key written with nothing after the last underscore, which
    // a check of the key for shop 12 would miss.
    for (const QString &key : prefs().keys())
        EXPECT_FALSE(key.startsWith("qrcode_marchand_enabled_")) << key.toStdString();
}

TEST_F(ShopPresentationScreen, aSwitchTurnedOnElsewhereShowsHereAndWithoutPageShopIdTheFormStaysInactive)
{
    open();
    prefs().setBool("qrcode_marchand_enabled_12", true);
    // The page is already open when the preference changes, and the bump is what makes it look
    // again.
    Commons::settingsChangeNotifier().bump();
    settle();
    EXPECT_EQ(find("marchand_tab")->property("form").toString(), "active");
    // Cleared before the pop, since the page may be deleted by it.
    page = nullptr;
    navigator->pop();
    settle();
    // The switch is on for the signed-in shop, but the page was given no id.
    open(QStringLiteral("771234567"), QStringLiteral("Dakar"), std::nullopt);
    EXPECT_TRUE(page->merchantCodeEnabled());
    EXPECT_EQ(find("marchand_tab")->property("form").toString(), "inactive");
    // Without an id the inactive form has no conditions box either, so unlike the form of the
    // activation test it offers nothing to accept.
    EXPECT_EQ(find<QCheckBox>("acceptConditions"), nullptr);
}

TEST_F(ShopPresentationScreen, thePdfHoldsTheShopTheDateAndAReadableQrEvenWhenTheTabWasLeft)
{
    // A machine without the tools skips the test instead of failing it, as the page itself is not
    // at fault there.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    online();
    prefs().setBool("qrcode_marchand_enabled_12", true);
    // The PDF prints the day it was made, so the clock is held at 5 March 2026, which has to come
    // out as 5/3/2026, day first and without zeros.
    Clock::stopAtForTesting(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    open();
    // The marketplace tab is shown: the card is no longer on screen.
    click(find<QPushButton>("storeTabButton"));
    // With the card off the screen, the PDF cannot depend on a card that is still showing.
    ASSERT_EQ(find("marchand_tab"), nullptr);
    const QString path = page->downloadQrCodePdf(QStringLiteral("12"));
    // Released before the next ASSERT: a failure there leaves the test at once, and the clock
    // would stay stopped for those that follow.
    Clock::setForTesting({});
    ASSERT_FALSE(path.isEmpty()) << snack().toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(Settings::instance().dataDir()).filePath("exports"));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("qr_code_paiement_12_"));
    EXPECT_TRUE(path.endsWith(".pdf"));
    // Comparing whole lists also proves that the file was opened once and nothing else with it.
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_TRUE(snack().contains("PDF généré avec succès !"));

    const QString text = presentationRun("pdftotext", {path, "-"});
    EXPECT_TRUE(text.contains("Boutique Awa")) << text.toStdString();
    EXPECT_TRUE(text.contains("Généré le 5/3/2026")) << text.toStdString();
    EXPECT_FALSE(text.contains("QR CODE"));

    QTemporaryDir dir;
    // With -singlefile, pdftoppm adds .png to the given stem and no page number, hence page.png
    // below.
    presentationRun("pdftoppm", {"-png", "-r", "150", "-singlefile", path, dir.filePath("page")});
    const QImage rendered(dir.filePath("page.png"));
    ASSERT_FALSE(rendered.isNull());
    const QString host = QUrl(service->baseUrl()).host();
    // The list must hold exactly one code. host() leaves out the port, so the link carries the
    // bare host name, and it begins with https whatever the service's own address uses.
    EXPECT_EQ(BarcodeImage::decode(rendered), QStringList{"https://" + host + "/?k=shop&id=12"});
}

TEST(ShopPresentationPdf, theHeaderNamesTheShopItsTypeAndCarriesTheLogoOnlyWhenGiven)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    // A blank card is enough, since this test reads the header text and counts pictures without
    // decoding a code.
    QImage card(300, 400, QImage::Format_RGB32);
    card.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    card.save(&buffer, "PNG");
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    // The card is one picture and the logo a second, so `images` is 1 without a logo and 2 with
    // one. An empty name is replaced by "Boutique", while an empty type prints no line.
    struct Case {
        QString name, type;
        bool withLogo;
        QString shownName, shownType;
        int images;
    } cases[] = {
        {"", "3", false, "Boutique", "Salon", 1},
        {"Pharmacie Awa", "4", true, "Pharmacie Awa", "Pharmacie", 2},
        {"Chez Awa", "", true, "Chez Awa", "", 2},
        {"Chez Awa", "9", false, "Chez Awa", "9", 1},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        PaymentQr::ShopPdfHeader header;
        header.name = c.name;
        header.typeLabel = ShopPresentationPage::typeLabel(c.type);
        if (c.withLogo)
            header.logo = logo;
        QString error;
        const QByteArray bytes = PaymentQr::shopPdf(header, png, QDate(2026, 3, 5), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // The same file serves each case; opening it for writing cuts off what the former case
        // left.
        QFile file(dir.filePath("page.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const QStringList lines = presentationRun("pdftotext", {file.fileName(), "-"}).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << c.name.toStdString();
        EXPECT_EQ(lines[0].trimmed(), c.shownName);
        // Empty lines were skipped in the split, so an empty `shownType` is never found and both
        // sides are false; a type that is given must stand on a line of its own.
        EXPECT_EQ(lines.contains(c.shownType), !c.shownType.isEmpty()) << lines.join('|').toStdString();
        const QStringList listed = presentationRun("pdfimages", {"-list", file.fileName()}).split('\n', Qt::SkipEmptyParts);
        // pdfimages -list begins with two heading lines, so three lines mean one picture and four
        // mean two.
        EXPECT_EQ(listed.size() - 2, c.images) << c.name.toStdString();
    }
    // Without the card there is no PDF at all.
    QString error;
    // Empty card bytes have to give an empty result together with an error text, so a caller can
    // tell the user why.
    EXPECT_TRUE(PaymentQr::shopPdf(PaymentQr::ShopPdfHeader{}, QByteArray(), QDate(2026, 3, 5), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ShopPresentationScreen, marketplaceTabFollowsThePreferenceAndCopiesAndOpensTheSetLink)
{
    // Settings takes the variable in at reload(), so this has to come before the page uses the
    // store's address.
    qputenv("TEVO_STORE_APP_URL", "https://store.example.test/app");
    Settings::instance().reload();
    // An absent and an empty preference both read as not yet published. The text "0" reads as
    // active: what counts is that something is stored, not which number it is.
    struct Case {
        std::optional<QString> value;
        QString subtitle, pill;
    } cases[] = {
        {std::nullopt, "Publiez vos produits sur Tevo Store", "Disponible"},
        {QString(), "Publiez vos produits sur Tevo Store", "Disponible"},
        {QStringLiteral("0"), "Votre boutique Tevo Store est active", "Active"},
    };
    open();
    click(find<QPushButton>("storeTabButton"));
    // The page stays open throughout the loop, so each round also checks that the tab changes in
    // place.
    for (const Case &c : cases) {
        if (c.value)
            prefs().setString("tevostore", *c.value);
        else
            prefs().remove("tevostore");
        Commons::settingsChangeNotifier().bump();
        settle();
        EXPECT_EQ(labelText("storeSubtitle"), c.subtitle);
        EXPECT_EQ(labelText("storePillText"), c.pill);
    }
    EXPECT_TRUE(labelText("storeDomain").startsWith("Disponible sur "));
    EXPECT_FALSE(grabToPng(host.get(), "shop_presentation_store").isEmpty());
    click(find<QPushButton>("copyStoreLink"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://store.example.test/app");
    EXPECT_TRUE(snack().contains("Lien copié"));
    click(find<QPushButton>("openStoreButton"));
    EXPECT_EQ(openedUrls, QStringList{"https://store.example.test/app"});
    // From here the opener answers false, as a system does that cannot open the link, and the page
    // has to say so.
    urlOpens = false;
    click(find<QPushButton>("openStoreButton"));
    EXPECT_TRUE(snack().contains("Impossible d'ouvrir Tevo Store"));
    // Neither copying nor opening the link, even when it fails, may close the page.
    EXPECT_FALSE(popped);
}

TEST_F(ShopPresentationScreen, aSavedEditReReadsTheIdentityAndClosesWithTrueWhileBackGivesNothing)
{
    open();
    click(find<QPushButton>("editButton"));
    auto *form = find<EditShop>("EditShop");
    ASSERT_NE(form, nullptr);
    // A pop without a value is how going back from the form looks: the presentation page must stay
    // open with its name unchanged.
    navigator->pop();
    settle();
    EXPECT_FALSE(popped);
    EXPECT_EQ(labelText("shopNameLabel"), "Boutique Awa");

    click(find<QPushButton>("editButton"));
    // Written here in place of the form's own saving, which this test does not run; the pop with
    // true then plays the part of a successful save.
    prefs().setString("boutique", "Awa Market");
    navigator->pop(true);
    settle();
    // `popped` listens to the presentation page's route and not to the form's, so the form's true
    // has made the page close itself and hand the same answer on.
    EXPECT_TRUE(popped);
    EXPECT_EQ(result, QVariant(true));
}

TEST_F(ShopPresentationScreen, backArrowLeavesWithNoResult)
{
    open();
    click(find<QPushButton>("backButton"));
    EXPECT_TRUE(popped);
    // An invalid QVariant means that no answer was given, which a caller can tell from the true of
    // a saved edit.
    EXPECT_FALSE(result.isValid());
}

TEST_F(ShopPresentationScreen, everyFormReadsInBothModes)
{
    // Reads the environment again, so a store address that another test set and then removed is no
    // longer in force.
    Settings::instance().reload();
    // Drops the old window so that open() builds a new one in the mode just applied. Without it
    // window() would also keep the first size, and the forms meant for a width of 420 would be
    // drawn at 1200.
    auto fresh = [this] {
        page = nullptr;
        host.reset();
        navigator = nullptr;
    };
    expectReadableInBothModes(QStringLiteral("shop_presentation_inactive"), [&](ThemeMode) -> QWidget * {
        fresh();
        // Preferences outlive the window, so each form sets the one it depends on instead of
        // relying on what the former left.
        prefs().setBool("qrcode_marchand_enabled_12", false);
        open();
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("shop_presentation_no_contact"), [&](ThemeMode) -> QWidget * {
        fresh();
        open(std::nullopt, std::nullopt, QStringLiteral("12"), QStringLiteral("1"), QSize(420, 1400));
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("shop_presentation_active"), [&](ThemeMode) -> QWidget * {
        fresh();
        prefs().setBool("qrcode_marchand_enabled_12", true);
        open();
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("shop_presentation_store"), [&](ThemeMode) -> QWidget * {
        fresh();
        prefs().setString("tevostore", "1");
        open();
        // The page opens on the merchant tab, so the store form has to be chosen before the window
        // is handed over to be checked.
        click(find<QPushButton>("storeTabButton"));
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("shop_presentation_store_available"), [&](ThemeMode) -> QWidget * {
        fresh();
        prefs().remove("tevostore");
        open(QStringLiteral("771234567"), QStringLiteral("Dakar, Plateau"), QStringLiteral("12"), QStringLiteral("1"), QSize(420, 1400));
        click(find<QPushButton>("storeTabButton"));
        return host.get();
    });
    prefs().setBool("qrcode_marchand_enabled_12", false);
}

// The payment QR card's PDF is paper: the page drawn while the screen is
// dark is the page drawn while it is light, black on white.
TEST_F(ShopPresentationScreen, thePdfStaysBlackOnWhiteInTheDarkMode)
{
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    online();
    prefs().setBool("qrcode_marchand_enabled_12", true);
    Clock::stopAtForTesting(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    QTemporaryDir dir;
    // Index 0 holds the light page and 1 the dark one.
    QImage pages[2];
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const int i = mode == ThemeMode::Dark ? 1 : 0;
        applyThemeForTest(mode);
        // The page is built anew after the mode is applied, so the second PDF really comes from a
        // dark screen.
        page = nullptr;
        host.reset();
        navigator = nullptr;
        open();
        const QString path = page->downloadQrCodePdf(QStringLiteral("12"));
        ASSERT_FALSE(path.isEmpty()) << snack().toStdString();
        // A stem for each mode, page0 and page1, keeps the second rendering from overwriting the
        // first.
        const QString stem = dir.filePath(QStringLiteral("page%1").arg(i));
        presentationRun("pdftoppm", {"-png", "-r", "100", "-singlefile", path, stem});
        // One common format for both lets the pixels be compared by value. A rendering that could
        // not be loaded stays null through the conversion, so the next check still catches it.
        pages[i] = QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(pages[i].isNull());
        pages[i].save(QDir(TestEnv::outputDir()).filePath(i ? "shop_presentation_pdf_dark.png" : "shop_presentation_pdf_light.png"));
    }
    clearLookForTest();
    Clock::setForTesting({});
    // The loop below reads both pages at the same x and y, so unequal sizes would take it outside
    // the smaller one.
    ASSERT_EQ(pages[0].size(), pages[1].size());
    // White paper; the dark mode changes no pixel that matters.
    EXPECT_EQ(pages[1].pixel(2, 2), qRgb(255, 255, 255));
    qint64 differing = 0, light = 0;
    for (int y = 0; y < pages[1].height(); ++y)
        for (int x = 0; x < pages[1].width(); ++x) {
            const QRgb a = pages[0].pixel(x, y), b = pages[1].pixel(x, y);
            // The differences of the three channels are added up: 8 levels in each make 24 and
            // still pass, 25 counts as a changed pixel.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24)
                ++differing;
            // Greys above 200 of 255 count as paper, which leaves the black of the text and the
            // code out.
            if (qGray(b) > 200)
                ++light;
        }
    const qint64 total = qint64(pages[1].width()) * pages[1].height();
    // On a page of 1,000,000 pixels fewer than 1000 may differ, and below more than 800,000 have
    // to be light, so a page printed on a dark ground would fail both.
    EXPECT_LT(differing, total / 1000) << differing << " pixels differ";
    EXPECT_GT(light, total * 8 / 10);
    const QString shown = QUrl(service->baseUrl()).host();
    // The code drawn in the dark mode has to be readable as well, with the same link as in the
    // light one.
    EXPECT_EQ(BarcodeImage::decode(pages[1]), QStringList{"https://" + shown + "/?k=shop&id=12"});
}

} // namespace
