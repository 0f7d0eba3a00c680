/*
 * Drives the sandbox settings page through its widgets, found by object name, while a test service
 * plays the scripted answers to the reset request. The usual path is to set preferences, the
 * answer and the records first, then open the page, type the confirmation and read the outcome
 * from the snack, the success sheet, the resetFinished signal, the recorded requests and the local
 * product box. Preferences, records, requests and sandbox state outlive one pass of a loop, so the
 * looping tests go back to the first page before the next case and clear the products they added.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "services/sandbox/sandbox_service.h"
#include "shop/pages/admin/sandbox_banner.h"
#include "shop/pages/admin/sandbox_mode_page.h"
#include "support/grab.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

class SandboxModePageTest : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // With role 4 the go-live button is shown; the roles 3, 1 and empty get the manager-only
        // notice instead. The shop name set next is also the text the dialog wants typed, so a
        // test that changes it changes the confirmation.
        prefs().setString("role", "4");
        prefs().setString("boutique", "Boutique Awa");
    }
    void TearDown() override
    {
        // The timeout is a static setting of the service, so the 400 ms one test sets would carry
        // over into the tests that run after it.
        SandboxService::setResetTimeoutMsForTesting(SandboxService::resetTimeoutMs);
        ShopFixture::TearDown();
    }

    // Runs the event loop while it waits, so timers, replies and repaints go on; a plain sleep
    // would block the very work being waited for. False means the time ran out.
    static bool waitFor(const std::function<bool()> &condition, int ms = 3000) { return QTest::qWaitFor(condition, ms); }

    SandboxModePage *open(const QSize &size = QSize(1100, 1000))
    {
        auto *page = push(new SandboxModePage, size);
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        // Labels are filled once loading ends, so reading them earlier would give unfinished
        // values.
        EXPECT_TRUE(waitFor([page] { return !page->isLoading(); }));
        settle();
        return page;
    }

    // A missing label gives the same empty text as a blank one, so comparing with an empty string
    // doesn't prove that the label exists.
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    // Opens the confirmation, types `typed` and confirms.
    void confirmWith(SandboxModePage *page, const QString &typed)
    {
        click(find<QPushButton>("sandboxGoLive"));
        ASSERT_TRUE(waitFor([&] { return find<QWidget>("sandboxResetDialog") != nullptr; }));
        // The field must start empty: a prefilled name would make the typed confirmation
        // pointless.
        EXPECT_TRUE(find<QLineEdit>("sandboxConfirmField")->text().isEmpty());
        type("sandboxConfirmField", typed);
        (void)page;
        click(find<QPushButton>("sandboxDialogConfirm"));
    }

    // The shape describes the answer: "body" for JSON, "status" for the HTTP code, "raw" for text
    // sent as it stands, "hang" for no answer at all.
    static void seedReset(const Json &shape) { ASSERT_TRUE(service->seed({{"sandboxReset", shape}})); }
};

} // namespace

TEST_F(SandboxModePageTest, GoLiveOnlineShowsWhatTheServerErased)
{
    online();
    // The server's figure is the sum of the per-table counts, here 3 + 2 = 5, while the device
    // erases its own 2 products. The differing numbers show that each row of the success sheet has
    // its own source.
    seedReset({{"body", {{"status", 1}, {"message", "OK"}, {"deleted", {{"a", 3}, {"b", 2}}}}}});
    SandboxService::enableForNewShop("12");
    addProduct("p1", "Riz", "3");
    addProduct("p2", "Huile", "1");
    auto *page = open();
    EXPECT_TRUE(page->isActive());
    EXPECT_EQ(text("sandboxStatusBadge"), QStringLiteral("Actif"));
    EXPECT_EQ(text("sandboxTotal"), QStringLiteral("2"));
    EXPECT_EQ(text("sandboxTotalText"), QStringLiteral("enregistrements sur cet appareil"));
    // Both records are products, so they form one category, and the label takes the singular.
    EXPECT_EQ(text("sandboxCategories"), QStringLiteral("1 catégorie"));
    EXPECT_EQ(text("sandboxDuration"), QStringLiteral("À l'instant"));
    EXPECT_EQ(text("sandboxNetTitle"), QStringLiteral("Serveur synchronisable"));
    grabToPng(host.get(), QStringLiteral("sandbox_page_active"));

    click(find<QPushButton>("sandboxGoLive"));
    ASSERT_TRUE(waitFor([&] { return find<QWidget>("sandboxResetDialog") != nullptr; }));
    // The sentence names the server because the device is online; offline it stops at "sur cet
    // appareil".
    EXPECT_EQ(text("sandboxDialogSentence"),
              QStringLiteral("Cette action est définitive. Les éléments suivants seront supprimés sur cet appareil et sur "
                             "le serveur Tevo :"));
    EXPECT_EQ(text("sandboxToken"), QStringLiteral("Boutique Awa"));
    type("sandboxConfirmField", "Boutique Awa");
    grabToPng(host.get(), QStringLiteral("sandbox_confirm_dialog"));
    // The spy must exist before the click that starts the reset, since it doesn't record signals
    // emitted earlier.
    QSignalSpy finished(page, &SandboxModePage::resetFinished);
    click(find<QPushButton>("sandboxDialogConfirm"));
    ASSERT_TRUE(waitFor([&] { return find<QWidget>("sandboxSuccessSheet") != nullptr; }, 5000));
    settle();
    EXPECT_EQ(text("sandboxDeviceRowText"), QStringLiteral("2 enregistrements effacés"));
    EXPECT_EQ(text("sandboxServerRowText"), QStringLiteral("5 enregistrements effacés"));
    grabToPng(host.get(), QStringLiteral("sandbox_success_sheet"));
    const Json asked = requestsFor("sandboxReset");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["fields"]["confirm_name"], "Boutique Awa");
    EXPECT_EQ(Boxes::getProducts().value().length(), 0);

    click(find<QPushButton>("sandboxContinue"));
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished.first().first().toBool());
    // The page loads its figures again after the reset, so the zero total and the empty state can
    // only be read once that is over.
    ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
    settle();
    EXPECT_FALSE(page->isActive());
    EXPECT_EQ(text("sandboxTotal"), QStringLiteral("0"));
    EXPECT_NE(find<QWidget>("sandboxEmpty"), nullptr);
    EXPECT_EQ(find<QWidget>("sandboxStarted"), nullptr);
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-shop"))) << line.toStdString();
}

TEST_F(SandboxModePageTest, TypedConfirmationMustMatchExactly)
{
    online();
    struct Case {
        const char *name;
        QString shop, typed;
        bool accepted;
    };
    // Spaces around the text are ignored, but letter case and accents count: "  EFFACER  " passes
    // while "effacer" and "Epicerie Fine" don't. A shop without a name is confirmed with the fixed
    // word EFFACER.
    const Case cases[] = {
        {"no name: lower case refused", "", "effacer", false},
        {"no name: padded word accepted", "", "  EFFACER  ", true},
        {"other letter case refused", "Épicerie Fine", "Épicerie fine", false},
        {"without accents refused", "Épicerie Fine", "Epicerie Fine", false},
        {"exact name accepted", "Épicerie Fine", "Épicerie Fine", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs().setString("boutique", c.shop);
        addProduct("p1", "Riz", "3");
        // Requests add up over the cases, so each case compares with the count at its own start:
        // one more when accepted, none when refused.
        const std::size_t asked = requestsFor("sandboxReset").size();
        auto *page = open();
        const QString token = c.shop.isEmpty() ? QStringLiteral("EFFACER") : c.shop;
        EXPECT_EQ(page->confirmToken(), token);
        EXPECT_EQ(text("sandboxShopName"), c.shop.isEmpty() ? QStringLiteral("Votre boutique") : c.shop);
        QSignalSpy finished(page, &SandboxModePage::resetFinished);
        confirmWith(page, c.typed);
        if (c.accepted) {
            ASSERT_TRUE(waitFor([&] { return find<QWidget>("sandboxSuccessSheet") != nullptr; }, 5000));
            EXPECT_EQ(requestsFor("sandboxReset").size(), asked + 1);
            EXPECT_EQ(Boxes::getProducts().value().length(), 0);
            click(find<QPushButton>("sandboxContinue"));
            EXPECT_TRUE(waitFor([&] { return finished.count() == 1; }));
        } else {
            // A mistyped confirmation is stopped on the device: no request leaves, the product
            // stays and the page isn't left busy.
            ASSERT_TRUE(waitFor([&] { return !snack().isEmpty(); }));
            EXPECT_EQ(snack(), QStringLiteral("Tapez exactement « ") + token + QStringLiteral(" » pour confirmer"));
            EXPECT_EQ(SnackBar::current(host.get())->kind(), SnackBar::Kind::Error);
            EXPECT_EQ(requestsFor("sandboxReset").size(), asked);
            EXPECT_EQ(Boxes::getProducts().value().length(), 1);
            EXPECT_FALSE(page->isBusy());
        }
        navigator->popToFirst();
        settle();
        // A refused case leaves its product behind; without this, the next one would not start
        // from an empty box and the counts of 0 and 1 would mean nothing.
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
    }
}

TEST_F(SandboxModePageTest, RefusalsEraseNothingAndSayWhy)
{
    // Short enough for the case without an answer to give up well within the 5 second wait below.
    SandboxService::setResetTimeoutMsForTesting(400);
    struct Case {
        const char *name;
        bool offline;
        Json shape;
        QString message;
    };
    // The server's own message is shown when the answer carries one; an error status gives its
    // code, and an answer that isn't readable JSON gives the general refusal. The snack is only
    // compared by its beginning, so it may say more after this text.
    const Case cases[] = {
        {"offline", true, Json::object(), SandboxService::offlineRefusalMessage()},
        {"server says no", false, {{"body", {{"status", 0}, {"message", "Nom de boutique incorrect"}}}},
         "Nom de boutique incorrect"},
        {"status 500", false, {{"status", 500}, {"body", Json::object()}}, "Erreur serveur (500)"},
        {"HTML answer", false, {{"raw", "<html>Bad gateway</html>"}}, "Le serveur a refusé la réinitialisation"},
        {"empty answer", false, {{"raw", ""}}, "Le serveur a refusé la réinitialisation"},
        {"no answer", false, {{"hang", true}}, "Le serveur n'a pas répondu"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.offline ? offline() : online();
        seedReset(c.shape);
        SandboxService::enableForNewShop("12");
        addProduct("p1", "Riz", "3");
        auto *page = open();
        EXPECT_EQ(page->isOnline(), !c.offline);
        if (c.offline) {
            EXPECT_EQ(text("sandboxNetTitle"), QStringLiteral("Hors ligne"));
            grabToPng(host.get(), QStringLiteral("sandbox_page_offline"));
            page->showResetDialog();
            settle();
            EXPECT_EQ(text("sandboxDialogSentence"),
                      QStringLiteral("Cette action est définitive. Les éléments suivants seront supprimés sur cet appareil :"));
            ASSERT_TRUE(navigator->topLayer());
            // The dialog opened to read its sentence is closed again, so that confirmWith opens a
            // fresh one.
            navigator->topLayer()->done();
            settle();
        }
        QSignalSpy finished(page, &SandboxModePage::resetFinished);
        confirmWith(page, "Boutique Awa");
        // A refused reset also ends with resetFinished, carrying false, so the signal marks the
        // end of the attempt whatever its outcome.
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 5000));
        settle();
        EXPECT_FALSE(finished.first().first().toBool());
        EXPECT_TRUE(snack().startsWith(c.message)) << snack().toStdString();
        EXPECT_EQ(SnackBar::current(host.get())->durationMs(), 5000);
        EXPECT_EQ(Boxes::getProducts().value().length(), 1);
        // After a refusal the mode is still on and the button enabled, so the manager can try
        // again.
        EXPECT_TRUE(SandboxService::isActive());
        EXPECT_FALSE(page->isBusy());
        ASSERT_NE(find<QPushButton>("sandboxGoLive"), nullptr);
        EXPECT_TRUE(find<QPushButton>("sandboxGoLive")->isEnabled());
        navigator->popToFirst();
        settle();
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
    }
}

TEST_F(SandboxModePageTest, WithoutSessionTheDeviceAloneIsCleared)
{
    online();
    prefs().setString("boutique", "");
    SandboxService::enableForNewShop("12");
    // Without a token no request is made even though the device is online; the reset clears the
    // device alone and the success sheet has no server row.
    prefs().setString("token", "");
    auto *page = open();
    EXPECT_EQ(page->totalRecords(), 0);
    EXPECT_NE(find<QWidget>("sandboxEmpty"), nullptr);
    EXPECT_EQ(text("sandboxCategories"), QString());
    confirmWith(page, "EFFACER");
    ASSERT_TRUE(waitFor([&] { return find<QWidget>("sandboxSuccessSheet") != nullptr; }, 5000));
    EXPECT_EQ(text("sandboxDeviceRowText"), QStringLiteral("0 enregistrement effacé"));
    EXPECT_EQ(find<QWidget>("sandboxServerRow"), nullptr);
    EXPECT_TRUE(requestsFor("sandboxReset").empty());
    // The flag's key ends with the shop id given to enableForNewShop, so going live is remembered
    // for that shop.
    EXPECT_EQ(prefs().getBool("sandbox_live_12"), true);
}

TEST_F(SandboxModePageTest, OnlyTheManagerMayGoLive)
{
    for (const char *role : {"3", "1", ""}) {
        SCOPED_TRACE(role);
        prefs().setString("role", role);
        auto *page = open(QSize(420, 1000));
        EXPECT_EQ(find<QPushButton>("sandboxGoLive"), nullptr);
        EXPECT_NE(find<QWidget>("sandboxManagerOnly"), nullptr);
        // Calling the method directly shows that the role is checked there too, and not just by
        // hiding the button.
        page->showResetDialog();
        settle();
        EXPECT_EQ(find<QWidget>("sandboxResetDialog"), nullptr);
        // Compared as a std::string, since == on two char pointers would compare addresses.
        if (std::string(role) == "3")
            grabToPng(host.get(), QStringLiteral("sandbox_page_seller"));
        navigator->popToFirst();
        settle();
    }
}

TEST_F(SandboxModePageTest, SwitchStartsAndStopsTheMode)
{
    auto *page = open();
    EXPECT_FALSE(page->isActive());
    EXPECT_EQ(find<QWidget>("sandboxStarted"), nullptr);
    click(find<QWidget>("sandboxSwitch"));
    // The mode can be on before the page has finished updating, so the wait also covers the busy
    // and loading states before the label is read.
    ASSERT_TRUE(waitFor([&] { return page->isActive() && !page->isBusy() && !page->isLoading(); }));
    settle();
    // Only the start of the label is compared, because the time of day after "à" depends on when
    // the test runs.
    EXPECT_TRUE(text("sandboxStarted").startsWith(QStringLiteral("◷  Depuis le ") +
                                                   Clock::today().toString(QStringLiteral("dd/MM/yyyy")) +
                                                   QStringLiteral(" à ")));
    click(find<QWidget>("sandboxSwitch"));
    ASSERT_TRUE(waitFor([&] { return !page->isActive() && !page->isBusy() && !page->isLoading(); }));
    settle();
    EXPECT_EQ(find<QWidget>("sandboxStarted"), nullptr);
    EXPECT_FALSE(SandboxService::startedAt());
}

TEST_F(SandboxModePageTest, DerivedLabels)
{
    const QDateTime now(QDate(2025, 3, 5), QTime(12, 0));
    struct Case {
        qint64 secondsAgo;
        QString label;
    };
    // Units are cut down, not rounded: 2 h and 5 s gives "2 h", 25 h gives "1 jour" and 50 h gives
    // "2 jours". A start 10 seconds in the future, as after a clock change, reads as just now.
    const Case cases[] = {{30, "À l'instant"}, {59 * 60, "59 min"}, {2 * 3600 + 5, "2 h"},
                          {25 * 3600, "1 jour"}, {50 * 3600, "2 jours"}, {-10, "À l'instant"}};
    for (const Case &c : cases)
        EXPECT_EQ(SandboxModePage::durationLabelFor(now.addSecs(-c.secondsAgo), now), c.label) << c.secondsAgo;
    EXPECT_EQ(SandboxModePage::erasedText(0), QStringLiteral("0 enregistrement effacé"));
    EXPECT_EQ(SandboxModePage::erasedText(1), QStringLiteral("1 enregistrement effacé"));
    EXPECT_EQ(SandboxModePage::erasedText(2), QStringLiteral("2 enregistrements effacés"));

    // Equal counts keep the order of the map.
    addProduct("p1", "Riz", "3");
    auto n = std::make_shared<AllNotification>();
    n->id = "n1";
    n->title = n->message = n->date = n->event = QStringLiteral("x");
    ASSERT_TRUE(Boxes::getNotifications().value().add(n).ok());
    auto *page = open();
    const SandboxCounts sorted = page->sortedCounts();
    // Fatal, because the two lines below index the list.
    ASSERT_GE(sorted.size(), 2);
    EXPECT_EQ(sorted[0].first, QStringLiteral("products"));
    EXPECT_EQ(sorted[1].first, QStringLiteral("notifications"));
    EXPECT_EQ(page->nonEmptyCategories(), 2);
    EXPECT_EQ(text("sandboxCategories"), QStringLiteral("2 catégories"));
}

TEST_F(SandboxModePageTest, BannerOpensThisPage)
{
    window();
    auto *banner = new SandboxBanner(navigator->currentPage());
    // Switched on after the banner was built, so the strip has to appear by itself and not just
    // when the banner is created.
    SandboxService::enableForNewShop("12");
    ASSERT_TRUE(waitFor([&] { return banner->isShowingStrip(); }));
    banner->resize(800, banner->sizeHint().height());
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitFor([&] { return qobject_cast<SandboxModePage *>(navigator->currentPage()) != nullptr; }));
}
