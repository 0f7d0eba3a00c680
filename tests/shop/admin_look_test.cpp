/*
 * Shows the profile page and the test-mode page in light and in dark, with the dialogs they raise.
 * A scene is a named lambda handed to inBothModes: it pushes its own page, drives it by clicks and
 * typed text where needed, and waits for the widget it is about. The scenes of a test share the
 * fixture's preferences and records, so their order counts.
 */
#include "caisse_session_fixture.h"
#include "two_modes_fixture.h"

#include "services/sandbox/sandbox_service.h"
#include "shop/pages/admin/profil.h"
#include "shop/pages/admin/sandbox_mode_page.h"

#include <QLabel>

// The profile and the test-mode page, with their dialogs, in the light and
// in the dark.
namespace {

class AdminLook : public TwoModesFixture<CaisseSessionFixture>
{
protected:
    void SetUp() override
    {
        TwoModesFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the seeding would go on over a half-built session.
        if (HasFatalFailure())
            return;
        prefs().setString("name", "Awa Diop Ndiaye");
        prefs().setString("telephone", "771234567");
        prefs().setString("adresse", "Dakar, Plateau");
        prefs().setString("email", "awa@example.com");
        prefs().setString("boutique", "Boutique Awa");
        prefs().setString("role", "4");
    }

    SandboxModePage *openSandbox(const QSize &size = QSize(1100, 1000))
    {
        auto *page = push(new SandboxModePage, size);
        // EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->isLoading(); }, 3000));
        settle();
        return page;
    }
};

TEST_F(AdminLook, profileAndItsDialogsReadInBothModes)
{
    // The loop ends on "4", the role SetUp stored, so the later scenes keep that role.
    for (const char *role : {"1", "2", "3", "4"}) {
        prefs().setString("role", role);
        inBothModes(QStringLiteral("profil_role%1").arg(QLatin1String(role)), [this] {
            push(new Profil, QSize(420, 900));
            EXPECT_TRUE(find<QLabel>("profilName"));
        });
    }
    inBothModes("profil_desktop", [this] { push(new Profil, QSize(1200, 900)); });
    inBothModes("profil_logout_dialog", [this] {
        push(new Profil, QSize(420, 900))->showLogoutDialog();
        WAIT_FOR(find<QWidget>("logoutDialog"), 2000);
    });
    // Must stay after the logout scene: the same showLogoutDialog() call is expected to raise
    // logoutDialog before this addCaisse() and openCaisseDialog after it.
    addCaisse("A", "1", "2025-03-05T08:00:00", "tok-other");
    inBothModes("profil_open_caisse_dialog", [this] {
        push(new Profil, QSize(420, 900))->showLogoutDialog();
        WAIT_FOR(find<QWidget>("openCaisseDialog"), 2000);
    });
}

TEST_F(AdminLook, testModePageAndItsDialogsReadInBothModes)
{
    inBothModes("sandbox_page_off", [this] {
        openSandbox();
        EXPECT_TRUE(find<QWidget>("sandboxSwitch"));
    });
    online();
    // The test mode on, with two products; going live erases them.
    auto seed = [this] {
        ASSERT_TRUE(service->seed({{"sandboxReset",
                                    {{"body", {{"status", 1}, {"message", "OK"}, {"deleted", {{"a", 3}, {"b", 2}}}}}}}}));
        SandboxService::enableForNewShop("12");
        addProduct("p1", "Riz", "3");
        addProduct("p2", "Huile", "1");
    };
    seed();
    inBothModes("sandbox_page_active", [this] {
        openSandbox();
        EXPECT_EQ(find<QLabel>("sandboxStatusBadge")->text(), QStringLiteral("Actif"));
    });
    inBothModes("sandbox_page_narrow", [this] { openSandbox(QSize(420, 1000)); });
    inBothModes("sandbox_confirm_dialog", [this] {
        openSandbox();
        click(find<QPushButton>("sandboxGoLive"));
        WAIT_FOR(find<QWidget>("sandboxResetDialog"), 3000);
        // Part of the shop's name, and no click on the confirm button: the scene stops with the
        // dialog still open.
        type("sandboxConfirmField", "Boutique");
    });
    inBothModes("sandbox_success_sheet", [&] {
        // Seeding inside the lambda gives each run its own products to erase.
        seed();
        openSandbox();
        click(find<QPushButton>("sandboxGoLive"));
        WAIT_FOR(find<QWidget>("sandboxResetDialog"), 3000);
        type("sandboxConfirmField", "Boutique Awa");
        click(find<QPushButton>("sandboxDialogConfirm"));
        WAIT_FOR(find<QWidget>("sandboxSuccessSheet"), 5000);
        settle();
    });
}

} // namespace
