#include "counter_fixture.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "vente/troc/troc_page.h"
#include "vente/troc/troc_page_state.h"
#include "vente/troc/troc_recu.h"
#include "vente/vente_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The counter as a keyboard and a barcode scanner use it, and as it stands
// after a barter.
class CounterKeys : public CounterFixture
{
protected:
    void SetUp() override
    {
        CounterFixture::SetUp();
        // The catalogue's list outlives the counters: an earlier test's products must not show.
        Vente::fallbackHolders().products->invalidate();
    }
    void TearDown() override
    {
        VenteHooks::setOpenTroc({});
        TrocPage::setReceiptDelayForTesting(2000);
        CounterFixture::TearDown();
    }
    QLineEdit *search() const { return find<QLineEdit>(QStringLiteral("searchField")); }
    // Where the window's keys go, active or not (offscreen windows need not be).
    QWidget *focused() const { return window->window->focusWidget(); }
    QString stockChip(const QString &pid) const
    {
        QWidget *card = find<QWidget>(QStringLiteral("product_card_") + pid);
        auto *chip = card ? card->findChild<QLabel *>(QStringLiteral("stockChip")) : nullptr;
        return chip ? chip->text() : QStringLiteral("(no card)");
    }
};

} // namespace

// Typing on a counter just opened goes to its search: a keyboard-wedge
// scanner's first code is not lost.
TEST_F(CounterKeys, theSearchHasTheKeyboardWhenTheCounterOpens)
{
    addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("1500"));
    open();
    ASSERT_NE(search(), nullptr);
    QTRY_COMPARE(focused(), static_cast<QWidget *>(search()));
    QTest::keyClicks(focused(), QStringLiteral("Riz"));
    EXPECT_EQ(search()->text(), QStringLiteral("Riz"));
}

// A barter moves stock without touching a product record: the counter's
// cards show the new figures as soon as it is recorded.
TEST_F(CounterKeys, theCardsFollowTheStockAfterABarter)
{
    const QString shop = CurrentSession::shopId().value_or(QString());
    Preferences::instance().setBool(FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Barlo), shop), true);
    addProduct(QStringLiteral("p1"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"));
    VenteHooks::setOpenTroc([](QWidget *, const ContactInfo &, std::function<void(bool)> done) {
        // What the barter screen leaves behind: a unit of the product taken in.
        auto entry = std::make_shared<AllStock>();
        entry->sid = QStringLiteral("s-troc");
        entry->productkey = QStringLiteral("p1");
        entry->quant = QStringLiteral("1");
        entry->achat = entry->vente = QStringLiteral("10000");
        entry->provider = entry->expiration = QString();
        entry->date = QStringLiteral("2026-01-02 08:00:00.000");
        entry->auteur = QStringLiteral("tok");
        EXPECT_TRUE(Boxes::getStocks().value().add(entry).ok());
        done(true);
    });
    open();
    QTRY_COMPARE(stockChip(QStringLiteral("p1")), QStringLiteral("5.0"));
    QPushButton *barlo = find<QPushButton>(QStringLiteral("barloButton"));
    ASSERT_NE(barlo, nullptr);
    QTest::mouseClick(barlo, Qt::LeftButton);
    QTRY_COMPARE(stockChip(QStringLiteral("p1")), QStringLiteral("6.0"));
    QTRY_COMPARE(focused(), static_cast<QWidget *>(search()));
}

// The barter screen itself, over the counter: the counter's cards hold the
// new figures as soon as the exchange is on the device, before the receipt
// is left, and still when the seller comes back.
TEST_F(CounterKeys, theCardsFollowTheStockOfABarterRecordedOverThem)
{
    const QString shop = CurrentSession::shopId().value_or(QString());
    Preferences::instance().setBool(FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Barlo), shop), true);
    TrocPage::setReceiptDelayForTesting(0);
    const quint32 given = addProduct(QStringLiteral("p1"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"));
    const quint32 received = addProduct(QStringLiteral("p2"), QStringLiteral("Téléphone B"), QStringLiteral("10000"), QStringLiteral("3"));
    auto products = Boxes::getProducts().value();
    auto coded = products.get(StoreKey(received));
    ASSERT_NE(coded, nullptr);
    coded->upcean = QStringLiteral("2222");
    ASSERT_TRUE(products.put(StoreKey(received), coded).ok());
    open();
    QTRY_COMPARE(stockChip(QStringLiteral("p1")), QStringLiteral("5.0"));
    QTRY_COMPARE(stockChip(QStringLiteral("p2")), QStringLiteral("3.0"));
    // The chips as the counter holds them, shown or not.
    auto heldChip = [&](const QString &pid) {
        QWidget *card = screen->findChild<QWidget *>(QStringLiteral("product_card_") + pid);
        auto *chip = card ? card->findChild<QLabel *>(QStringLiteral("stockChip")) : nullptr;
        return chip ? chip->text() : QStringLiteral("(no card)");
    };

    click(find<QPushButton>(QStringLiteral("barloButton")));
    TrocPage *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<TrocPage *>(window->navigator->currentPage())) != nullptr; }, 3000));
    page->state().clientName = QStringLiteral("Moussa Ba");
    auto *code = find<QLineEdit>(QStringLiteral("trocProductCode"));
    ASSERT_NE(code, nullptr);
    QTest::keyClicks(code, QStringLiteral("2222"));
    page->selectShopProductFromSearch(Boxes::getProducts().value().get(StoreKey(given)));
    click(find<QPushButton>(QStringLiteral("trocValider")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<TrocRecu *>(window->navigator->currentPage()) != nullptr; }, 5000));
    QTRY_COMPARE(heldChip(QStringLiteral("p1")), QStringLiteral("4.0"));
    QTRY_COMPARE(heldChip(QStringLiteral("p2")), QStringLiteral("4.0"));

    click(find<QPushButton>(QStringLiteral("trocRecuBack")));
    QTRY_VERIFY(window->navigator->currentPage() == screen.data());
    QTRY_COMPARE(stockChip(QStringLiteral("p1")), QStringLiteral("4.0"));
    QTRY_COMPARE(stockChip(QStringLiteral("p2")), QStringLiteral("4.0"));
}

// After a sale the next customer's first scan goes to the search again, not
// to a button of the sale just made.
TEST_F(CounterKeys, theSearchHasTheKeyboardAgainAfterEachSale)
{
    addProduct(QStringLiteral("p1"), QStringLiteral("Riz"), QStringLiteral("1500"));
    // The counter of the home screen: the first page, which a sale keeps.
    window = std::make_unique<NavigatorWindow>(QSize(1400, 900));
    screen = new Vente(true);
    window->navigator->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().tabs().empty(); }, 3000));
    settle();
    QWidget *card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = find(QStringLiteral("product_card_p1"))) != nullptr; }, 3000));
    for (int sale = 1; sale <= 2; ++sale) {
        SCOPED_TRACE(sale);
        click(find(QStringLiteral("product_card_p1")));
        typeRecu(QStringLiteral("2000"));
        payInCash();
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(Boxes::getVentes().value().length()) == sale; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->navigator->currentPage() != screen.data(); }, 5000));
        window->navigator->pop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->navigator->currentPage() == screen.data(); }, 5000));
        QTRY_COMPARE(focused(), static_cast<QWidget *>(search()));
    }
}

// "Ajouter une réduction" with the keyboard alone: the amount field has the
// cursor, Enter applies, a refused amount keeps the dialog open with its
// message.
TEST_F(CounterKeys, theDiscountIsTypedAndAppliedWithEnter)
{
    open();
    const quint32 k = addProduct(QStringLiteral("p1"), QStringLiteral("Savon"), QStringLiteral("3000"), QStringLiteral("50"));
    fillCart(Json::array({line(k, QStringLiteral("p1"), QStringLiteral("Savon"), QStringLiteral("3000"), QStringLiteral("1.0"))}));
    click(find<QPushButton>(QStringLiteral("reductionChip")));
    QLineEdit *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = find<QLineEdit>(QStringLiteral("reductionField"))) != nullptr; }, 2000));
    QTRY_COMPARE(focused(), static_cast<QWidget *>(field));
    QTest::keyClicks(field, QStringLiteral("4000"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(find<QLabel>(QStringLiteral("reductionError"))->text(), QStringLiteral("La réduction ne peut pas dépasser le total"));
    EXPECT_FALSE(screen->state().currentTab().reductionAmount.has_value() && *screen->state().currentTab().reductionAmount > 0);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("500"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(screen->state().currentTab().reductionAmount.value_or(0), 500);
    QTRY_VERIFY(find(QStringLiteral("reductionDialog")) == nullptr);
}
