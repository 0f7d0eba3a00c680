#include "core/dates/clock.h"
#include "registration_fixture.h"

#include "crm/look_check.h"
#include "registration/begin.h"
#include "registration/create_shop.h"
#include "registration/opt.h"
#include "registration/profile.h"
#include "registration/qr_login.h"
#include "registration/qr_login_state.h"
#include "registration/register.h"
#include "support/qtry.h"

#include <QLabel>
#include <functional>
#include <vector>

namespace {

// The sign-in and shop-creation screens as a user meets them, opened afresh
// in the light and in the dark look: every text reads on what lies behind it.
class RegistrationLookTest : public RegistrationFixture
{
protected:
    void TearDown() override
    {
        // The timings and the variable outlive the test object, so they are undone here, before
        // the base closes the window and undoes its own set-up.
        QrLoginState::setTimingsForTesting(std::nullopt);
        qunsetenv("TEVO_SOCKET_URL");
        clearLook();
        RegistrationFixture::TearDown();
    }

    // Once the screen's entrance has played: a text fading in reads on nothing yet.
    LookShot shot() const
    {
        TestWait::settleAnimations(window.get());
        // The first pointer is the widget to read, the second the window it lies in; here they are
        // the same.
        return LookShot{window.get(), window.get()};
    }

    // The name labels a failure and goes to checkBothModes. The opener must build its page anew on
    // each call, since the window that held the last one is gone by then.
    struct Screen {
        const char *name;
        std::function<LookShot()> open;
    };
    // Each screen opened afresh in both modes, the window closed between.
    void checkScreens(const std::vector<Screen> &screens)
    {
        for (const Screen &screen : screens) {
            SCOPED_TRACE(screen.name);
            checkBothModes(QString::fromLatin1(screen.name), screen.open, [this] {
                window.reset();
                settle();
            });
        }
    }

    // The dialog over the window when one is open, else the window.
    LookShot dialogShot() const
    {
        TestWait::settleAnimations(window.get());
        ModalLayer *layer = window ? window->topLayer() : nullptr;
        // Takes the content's parent, so that the surface around the content is read as well; a
        // layer without content falls back to the window.
        QWidget *read = layer && layer->content() ? layer->content()->parentWidget() : window.get();
        return LookShot{read, window.get()};
    }
};

} // namespace

TEST_F(RegistrationLookTest, theSignInScreensReadInBothModes)
{
    seedAccounts();
    checkScreens({
        {"begin_look",
         [this] {
             this->show(new Begin, QSize(800, 900));
             return this->shot();
         }},
        {"begin_wide_look",
         [this] {
             // Begin has its wide form at 900 pixels and its narrow one at 899, so 1600 and the
             // 800 of the row above cover both.
             this->show(new Begin, QSize(1600, 900));
             return this->shot();
         }},
        {"register_look",
         [this] {
             this->show(new Register);
             return this->shot();
         }},
        {"register_refused_look",
         [this] {
             this->show(new Register);
             TestWait::settleAnimations(this->window.get());
             // Eight digits, one fewer than the seeded numbers have, so the tap that follows is
             // refused.
             this->type("phoneField", QStringLiteral("77123456"));
             this->click("continueButton");
             return this->shot();
         }},
        {"opt_look",
         [this] {
             this->show(new Opt(QStringLiteral("771234567"), QStringLiteral("tok-opt"), false));
             return this->shot();
         }},
        {"opt_refused_look",
         [this] {
             auto *opt = this->show(new Opt(QStringLiteral("771234567"), QStringLiteral("tok-opt"), false));
             this->type("codeField", QStringLiteral("12a456"));
             // No button is pressed: the sixth character sends the code. Both conditions are
             // needed, because the screen is not busy before the request goes out either.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !requestsFor("verifOtp").empty() && !opt->isBusy(); }, 3000));
             EXPECT_FALSE(opt->errorText().isEmpty());
             return this->shot();
         }},
        {"qr_login_look",
         [this] {
             QrLoginState::Timings quick;
             quick.startDelayMs = 10;
             QrLoginState::setTimingsForTesting(quick);
             // Settings takes the variable in on reload, so both steps come before the page is
             // built.
             qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
             Settings::instance().reload();
             auto *login = this->show(new QrLogin(Clock::millis()), QSize(1920, 1080));
             EXPECT_TRUE(QTest::qWaitFor([login] { return !login->state()->remoteLoginCode().isEmpty(); }, 5000));
             return this->shot();
         }},
        {"qr_login_no_socket_look",
         [this] {
             // The row above left the variable set, so it is removed and Settings reloaded.
             qunsetenv("TEVO_SOCKET_URL");
             Settings::instance().reload();
             auto *login = this->show(new QrLogin(Clock::millis()), QSize(1920, 1080));
             EXPECT_TRUE(QTest::qWaitFor([login] { return !login->state()->errorText().isEmpty(); }, 5000));
             return this->shot();
         }},
    });
}

TEST_F(RegistrationLookTest, theShopCreationAndTheProfileReadInBothModes)
{
    ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("tok-shop-1")));
    // The first pair names its type so that the list's element type can be deduced; the bare
    // braces after it offer none.
    for (const auto &[key, value] : {std::pair{"name", "Awa Diop"}, {"telephone", "771234567"}, {"adresse", "Dakar"},
                                    {"shopid", "34"}, {"id", "5"}, {"role", "4"}})
        ASSERT_TRUE(prefs().setString(QString::fromLatin1(key), QString::fromLatin1(value)));
    checkScreens({
        {"create_shop_look",
         [this] {
             this->show(new CreateShop);
             return this->shot();
         }},
        {"create_shop_refused_look",
         [this] {
             this->show(new CreateShop);
             TestWait::settleAnimations(this->window.get());
             this->click("finishButton");
             return this->shot();
         }},
        {"create_shop_city_sheet_look",
         [this] {
             this->show(new CreateShop);
             TestWait::settleAnimations(this->window.get());
             this->click("cityField");
             EXPECT_TRUE(QTest::qWaitFor([&] { return this->dialogName() == QStringLiteral("citySheet"); }, 2000));
             return this->dialogShot();
         }},
        {"create_shop_category_sheet_look",
         [this] {
             this->show(new CreateShop);
             TestWait::settleAnimations(this->window.get());
             this->click("categoryField");
             EXPECT_TRUE(QTest::qWaitFor([&] { return this->dialogName() == QStringLiteral("categorySheet"); }, 2000));
             return this->dialogShot();
         }},
        {"profile_look",
         [this] {
             // A plain page goes underneath, so that Profile is opened on top of another screen
             // and not as the first one.
             this->show(new QWidget);
             this->window->push(new Profile);
             return this->shot();
         }},
    });
}
