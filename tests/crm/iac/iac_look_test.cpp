/*
 * Builds the payer screens of a pharmacy and reads each one in the light and the dark look. Each
 * test fills the local boxes when it needs data, then gives checkBothModes one function that opens
 * a page and brings it to the wanted state, and another that drops the window. The opening
 * function returns the widget to read together with the window's root, so a dialog or a veil can
 * be read instead of the page below it. Screens are read only after their animations have settled.
 */
#include "core/dates/clock.h"
#include "iac_detail_fixture.h"

#include "crm/iac/create_iac.h"
#include "crm/iac/iac_detail_page.h"
#include "crm/iac/iac_page.h"
#include "crm/iac/iac_vente_page.h"
#include "crm/look_check.h"
#include "services/sale/customer_slots.h"
#include "ui/modal_layer.h"

#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <functional>

namespace {

// The payer screens of a pharmacy as a user gets them, in the light and the
// dark look.
class IacLookTest : public IacDetailFixture
{
protected:
    // The request timeout and the receipt opener are static to IacVentePage and outlive a test, so
    // what is changed here is undone in TearDown.
    void SetUp() override
    {
        IacDetailFixture::SetUp();
        AppTheme::resetForTests();
        AppTheme::setBusinessTypeCode(QStringLiteral("4"));
        // Read before the next line overwrites it through the returned reference; TearDown puts
        // this value back.
        m_timeout = IacVentePage::requestTimeoutMs();
        IacVentePage::requestTimeoutMs() = 1500;
        // A sale that completes calls an opener that does nothing, so no receipt gets in the way
        // of a shot.
        IacVentePage::setOpenReceipt([](QWidget *, const Json &) {});
    }
    void TearDown() override
    {
        IacVentePage::setOpenReceipt(nullptr);
        IacVentePage::requestTimeoutMs() = m_timeout;
        IacDetailFixture::TearDown();
        clearLook();
    }

    // An IPM with members, sales, settlements and an invoice; an insurer
    // with a sale partly settled; a convention.
    std::shared_ptr<AllConvention> seed()
    {
        // The scheme's members are a comma-separated list of user ids, and both ids must match the
        // users added below and the buyers of V1 to V3.
        auto ipm = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-resp"),
                             QStringLiteral("u-awa,u-bob"));
        ipm->nomreferent = QStringLiteral("Fatou Sarr");
        ipm->emailreferent = QStringLiteral("fatou@sonatel.sn");
        ipm->notes = QStringLiteral("Bons signés par le médecin du travail.");
        addScheme(QStringLiteral("c2"), QStringLiteral("AXA Santé"), QStringLiteral("assurance"), 12.5, QStringLiteral("m1"));
        addScheme(QStringLiteral("c3"), QStringLiteral("Allianz"), QStringLiteral("assurance"), std::nullopt);
        addScheme(QStringLiteral("c4"), QStringLiteral("Mairie de Thiès"), QStringLiteral("convention"), 40.0);
        addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("77 111 22 33"));
        addUser(QStringLiteral("u-bob"), QStringLiteral("Bob Diallo"), QStringLiteral("77 222 33 44"));
        // Counting from the first of the current month keeps the sales in earlier months whatever
        // day the test runs. With today at 15 March 2025, V1 falls on 4 February, V2 on 9
        // February, V3 on 2 January and V4 on 1 February.
        const QDate thisMonth(Clock::today().year(), Clock::today().month(), 1);
        addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("10000"),
                     QStringLiteral("8000"), dayText(thisMonth.addMonths(-1).addDays(3)));
        // V1 and V3 carry a second amount that is 80 percent of the first, the rate of c1 (8000 of
        // 10000, 2400 of 3000). V2 passes an empty one, so the screens also meet a sale without
        // it.
        addPayerSale(QStringLiteral("V2"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-bob"), QStringLiteral("5000"), QString(),
                     dayText(thisMonth.addMonths(-1).addDays(8)));
        addPayerSale(QStringLiteral("V3"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("3000"),
                     QStringLiteral("2400"), dayText(thisMonth.addMonths(-2).addDays(1)));
        addPayerSale(QStringLiteral("V4"), QStringLiteral("AXA Santé"), QStringLiteral("m1"), QStringLiteral("15000"),
                     QStringLiteral("10500"), dayText(thisMonth.addMonths(-1)));
        addReglement(QStringLiteral("R1"), QStringLiteral("u-awa"), QStringLiteral("6000"), QStringLiteral("true"),
                     QStringLiteral("2025-01-15 10:30:45.123"));
        addReglement(QStringLiteral("R2"), QStringLiteral("u-bob"), QStringLiteral("2500"), QStringLiteral("0"),
                     QStringLiteral("2025-03-01 09:00:00.000"));
        addReglement(QStringLiteral("R3"), QStringLiteral("m1"), QStringLiteral("4000"));
        // The invoice names V3 alone and repeats its 2400, which leaves V1 and V2 without one for
        // the invoice dialogs.
        addFacture(QStringLiteral("f1"), QStringLiteral("V3"), QStringLiteral("FAC-X-0001"), QStringLiteral("2025-01-01 10:00:00.000"),
                   QStringLiteral("2400"), QStringLiteral("c1"), QStringLiteral("Facture IAC - IPM Sonatel (1 transaction)"));
        return ipm;
    }

    // Checks a screen in both looks: the window, or what `over` names over
    // it (a dialog or a veil: the page under it is not read).
    void check(const QString &name, const std::function<void()> &open, const std::function<QWidget *()> &over = {})
    {
        // The opening function holds open and over by reference, so it has to run before check
        // returns.
        checkBothModes(name, [&] {
            open();
            TestWait::settleAnimations(window->window.get());
            QWidget *root = window->window.get();
            // over is called this late because the dialog it looks for exists only once open has
            // run.
            return LookShot{over ? over() : root, root};
        }, [this] { window.reset(); });
    }

    // Content of the uppermost modal layer, or null when there is no window or no layer is open.
    QWidget *topContent() const
    {
        ModalLayer *layer = window ? window->navigator->topLayer() : nullptr;
        return layer ? layer->content() : nullptr;
    }

    // Several widgets may carry the same name, so hidden ones are skipped and the first one on
    // screen is returned. It gives null when none is visible, and needs a window to be open.
    template <class W = QWidget>
    W *visible(const QString &name) const
    {
        for (W *w : window->window->findChildren<W *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // The total must agree with the cart: 4 x 2500 + 1 x 5000 = 15000. Change both together.
    IacVentePage *openSale()
    {
        return show(new IacVentePage(Json::parse(R"([{"pid":"p1","nom":"Doliprane","prix":"2500","qt":"4"},
                                                     {"pid":"p2","nom":"Amoxicilline","prix":"5000","qt":"1"}])"),
                                     15000));
    }
    // Finds a stored scheme by its convid and gives null when it is absent. Callers that
    // dereference the result need seed to have run first.
    static std::shared_ptr<AllConvention> scheme(const QString &convid)
    {
        for (const auto &c : Boxes::getConventions().value().values())
            if (c->convid == convid)
                return c;
        return nullptr;
    }
    static std::shared_ptr<AllUser> user(const QString &uid)
    {
        for (const auto &u : Boxes::getUsers().value().values())
            if (u->uid == uid)
                return u;
        return nullptr;
    }

private:
    // Timeout found at SetUp, held until TearDown.
    int m_timeout = 0;
};

TEST_F(IacLookTest, theSchemeTabsReadInBothModes)
{
    seed();
    for (int tab = 0; tab < 3; ++tab)
        check(QStringLiteral("look_iac_page_tab%1").arg(tab), [this, tab] {
            show(new IacPage, {900, 900});
            visible<QTabBar>(QStringLiteral("iacTabs"))->setCurrentIndex(tab);
        });
}

// No seed here: with the boxes left as the fixture made them, the page shows its empty state.
TEST_F(IacLookTest, emptySchemeTabsReadInBothModes)
{
    check(QStringLiteral("look_iac_page_empty"), [this] { show(new IacPage, {900, 800}); });
}

TEST_F(IacLookTest, theSchemeFormReadsInBothModes)
{
    // The edit form is opened on c2, whose 12.5 rate puts a decimal percentage in the field.
    seed();
    check(QStringLiteral("look_create_iac"), [this] { show(new CreateIac(std::nullopt, QStringLiteral("ipm")), {800, 1100}); });
    check(QStringLiteral("look_edit_iac"), [this] { show(new CreateIac(*scheme(QStringLiteral("c2")), QStringLiteral("assurance")), {800, 1100}); });
}

TEST_F(IacLookTest, theDetailOfASchemeReadsInBothModes)
{
    const auto ipm = seed();
    for (int tab = 0; tab < 3; ++tab)
        check(QStringLiteral("look_iac_detail_tab%1").arg(tab), [this, ipm, tab] {
            show(new IacDetailPage(*ipm), {800, 900})->tabs()->setCurrentIndex(tab);
        });
    // c3 was given no rate, no member and no sale, so its third tab has nothing to list.
    check(QStringLiteral("look_iac_detail_empty"), [this] {
        show(new IacDetailPage(*scheme(QStringLiteral("c3"))), {1100, 800})->tabs()->setCurrentIndex(2);
    });
}

TEST_F(IacLookTest, theInvoiceDialogsReadInBothModes)
{
    const auto ipm = seed();
    check(QStringLiteral("look_iac_selection_dialog"), [this, ipm] {
        show(new IacDetailPage(*ipm), {800, 900})->tabs()->setCurrentIndex(2);
        // The tab change has to finish before the button is looked up and clicked, and the dialog
        // has to finish opening before its row is.
        TestWait::settleAnimations(window->window.get());
        QTest::mouseClick(visible<QPushButton>(QStringLiteral("selectionFactureButton")), Qt::LeftButton);
        TestWait::settleAnimations(window->window.get());
        QWidget *row = visible(QStringLiteral("selectionRow"));
        // A failed ASSERT leaves only this lambda, so the click below is skipped but the rest of
        // the check still runs.
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(12, 12));
    }, [this] { return topContent(); });
    // Nothing is clicked inside this dialog, so the settling done by check is enough before it is
    // read.
    check(QStringLiteral("look_iac_monthly_dialog"), [this, ipm] {
        show(new IacDetailPage(*ipm), {800, 900})->tabs()->setCurrentIndex(2);
        TestWait::settleAnimations(window->window.get());
        QTest::mouseClick(visible<QPushButton>(QStringLiteral("monthlyFactureButton")), Qt::LeftButton);
    }, [this] { return topContent(); });
}

TEST_F(IacLookTest, theStepsOfAPayerSaleReadInBothModes)
{
    seed();
    check(QStringLiteral("look_iac_vente_step0"), [this] { openSale()->selectIac(scheme(QStringLiteral("c1"))); });
    check(QStringLiteral("look_iac_vente_step1"), [this] {
        IacVentePage *page = openSale();
        page->selectIac(scheme(QStringLiteral("c2")));
        page->goToStep(1);
    });
    check(QStringLiteral("look_iac_vente_step1_client"), [this] {
        IacVentePage *page = openSale();
        page->selectIac(scheme(QStringLiteral("c2")));
        page->goToStep(1);
        // The page takes one entry per slot. The list starts as slotCount empty values, and only
        // the first receives a customer.
        QVariantList picked(CustomerSlots::slotCount);
        picked[0] = CustomerSlots::userSlot(user(QStringLiteral("u-awa")));
        page->setClientInfo(picked);
    });
    // The payer and the customer are both set before the jump to step 2, so that step is drawn
    // with the whole sale chosen.
    check(QStringLiteral("look_iac_vente_step2"), [this] {
        IacVentePage *page = openSale();
        page->selectIac(scheme(QStringLiteral("c1")));
        QVariantList picked(CustomerSlots::slotCount);
        picked[0] = CustomerSlots::userSlot(user(QStringLiteral("u-awa")));
        page->setClientInfo(picked);
        page->goToStep(2);
    });
}

TEST_F(IacLookTest, anEmptyPayerListReadsInBothModes)
{
    check(QStringLiteral("look_iac_vente_empty"), [this] { openSale(); });
}

// While the service has not answered, the sale is covered by its veil.
TEST_F(IacLookTest, theVeilOfASaleBeingRecordedReadsInBothModes)
{
    seed();
    online();
    // Turns null by itself if the page is deleted, which the closing function relies on.
    QPointer<IacVentePage> page;
    checkBothModes(QStringLiteral("look_iac_vente_veil"), [&] {
        page = openSale();
        page->selectIac(scheme(QStringLiteral("c1")));
        QVariantList picked(CustomerSlots::slotCount);
        picked[0] = CustomerSlots::userSlot(user(QStringLiteral("u-awa")));
        page->setClientInfo(picked);
        page->goToStep(2);
        TestWait::settleAnimations(window->window.get());
        // The service is paused before the payment starts; otherwise its answer could arrive first
        // and the veil would be gone.
        service->pause();
        page->processPayment(QStringLiteral("Cash"));
        TestWait::settleAnimations(window->window.get());
        // When the sale is no longer being recorded, null is returned instead of the uncovered
        // page.
        return LookShot{page->isProcessing() ? visible(QStringLiteral("iacLoadingOverlay")) : nullptr, window->window.get()};
    }, [&] {
        service->resume();
        // The window goes only once the sale has ended or the page is gone. The 5000 ms wait is
        // longer than the 1500 ms request timeout from SetUp.
        QTRY_VERIFY_WITH_TIMEOUT(!page || !page->isProcessing(), 5000);
        window.reset();
    });
}

} // namespace
