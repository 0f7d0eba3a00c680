/*
 * Drives the sale screen in a window and checks that its product cards are refilled, not rebuilt,
 * when the shown products change. A test stores products, calls open, then types a search, clicks
 * a card or stores a stock entry, and reads the grid back through shownCards. Cards are compared
 * by pointer, so one that was deleted and built again would be noticed. Call settle between a
 * change and a reading, because the screen may still have a redraw to do.
 */
#include "vente/vente_fixture.h"

#include "support/at_rest.h"
#include "support/qtry.h"
#include "ui/ui_fixture.h"
#include "services/sale/cart_line.h"
#include "services/stock/stock_service.h"
#include "vente/product_card.h"
#include "vente/vente.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_state.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTest>

namespace {

// The counter's catalogue cards across a search: the same widgets, refilled.
class CounterCards : public VenteFixture
{
protected:
    void TearDown() override
    {
        // The window is destroyed before the base class tears down, so its widgets do not outlive
        // what the base fixture set up.
        screen = nullptr;
        window.reset();
        VenteFixture::TearDown();
    }

    void open()
    {
        window = std::make_unique<NavigatorWindow>(QSize(1600, 900));
        screen = new Vente(false);
        window->navigator->push(screen);
        // The state has no tab right after the push; a test that went on at once could read the
        // screen before there is a cart to fill.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().tabs().empty(); }, 3000));
        settle();
    }
    void settle()
    {
        // The order matters: let the windows come to rest, force the redraw that may still be due,
        // then deliver the events this redraw posted.
        TestWait::windowsAtRest();
        if (screen)
            screen->redrawNow();
        QCoreApplication::processEvents();
    }
    // The cards of the grid in reading order, and the pool's spares.
    struct Shown {
        // Both lists hold cards that sit in the grid; visibility alone decides which list a card
        // goes to.
        QList<ProductCard *> cards;
        QList<ProductCard *> spares;
    };
    Shown shownCards() const
    {
        // A grid or product area that cannot be found gives two empty lists, so the caller fails
        // on a count and not on a null pointer.
        Shown shown;
        QWidget *area = window->window->findChild<QWidget *>(QStringLiteral("productArea"));
        if (!area)
            return shown;
        auto *grid = area->findChild<QGridLayout *>();
        if (!grid)
            return shown;
        // Going row by row and then column by column gives the order in which the cards are read,
        // which is compared with the catalogue's order.
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column)
                if (QLayoutItem *item = grid->itemAtPosition(row, column))
                    if (auto *card = qobject_cast<ProductCard *>(item->widget()))
                        (card->isVisible() ? shown.cards : shown.spares) << card;
        return shown;
    }
    void type(const QString &text)
    {
        auto *field = window->window->findChild<QLineEdit *>(QStringLiteral("searchField"));
        ASSERT_TRUE(field);
        // The old text is removed first, since key clicks would add to it. An empty text stops
        // after the removal, which is how a search is cleared.
        field->selectAll();
        field->del();
        if (!text.isEmpty())
            QTest::keyClicks(field, text);
    }
    // The shown cards are the visible products, in their order, by name.
    void expectCardsFollowTheCatalogue(const Shown &shown)
    {
        const VenteCatalogue::ProductList &visible = screen->catalogue().visibleProducts();
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(shown.cards.size(), visible.size());
        for (int i = 0; i < visible.size(); ++i) {
            SCOPED_TRACE(i);
            const QString pid = visible[i]->pid.value_or(QString());
            EXPECT_EQ(shown.cards[i]->product(), visible[i]);
            // A grid card is named by the pid, a full-width one adds the store key.
            const QString name = QStringLiteral("product_card_") + pid;
            EXPECT_TRUE(shown.cards[i]->objectName() == name || shown.cards[i]->objectName().startsWith(name + QLatin1Char('_')))
                << shown.cards[i]->objectName().toStdString();
        }
        // A spare must have lost its name and product: a leftover name would let a lookup by
        // "product_card_p1" find a hidden card.
        for (const ProductCard *spare : shown.spares) {
            EXPECT_FALSE(spare->isVisible());
            EXPECT_TRUE(spare->objectName().isEmpty()) << spare->objectName().toStdString();
            EXPECT_EQ(spare->product(), nullptr);
        }
    }

    std::unique_ptr<NavigatorWindow> window;
    // Reads null by itself once the screen is destroyed, which the check in settle relies on.
    QPointer<Vente> screen;
};

} // namespace

TEST_F(CounterCards, aSearchRefillsTheSameCardsWithTheProductsThatMatch)
{
    // Indexes 0, 3, ... 39 are divisible by 3, which makes 14 "Savon" and 26 "Riz" products. The
    // numbers are padded to two digits, so that sorting as text keeps them in numeric order.
    for (int i = 0; i < 40; ++i)
        addSimple(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
                  (i % 3 == 0 ? QStringLiteral("Savon %1") : QStringLiteral("Riz %1")).arg(i, 2, 10, QLatin1Char('0')),
                  QString::number(1000 + 25 * i));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() == VenteCatalogue::pageSize; }, 5000));
    settle();
    const Shown first = shownCards();
    ASSERT_EQ(first.cards.size(), VenteCatalogue::pageSize);
    expectCardsFollowTheCatalogue(first);
    // The guarded pointers turn null if a card is deleted, while the plain set below tells whether
    // a shown card is one of the first page's.
    QList<QPointer<ProductCard>> kept;
    for (ProductCard *card : first.cards)
        kept << card;
    const QSet<ProductCard *> pool(first.cards.cbegin(), first.cards.cend());

    // "riz" in lower case must match "Riz". "introuvable" turns the whole pool into spares, and
    // the empty search then has to bring the full page back out of it.
    const struct {
        const char *search;
        int matches;
    } searches[] = {{"Savon", 14}, {"riz", 26}, {"introuvable", 0}, {"", VenteCatalogue::pageSize}};
    for (const auto &[search, matches] : searches) {
        SCOPED_TRACE(search);
        type(QString::fromUtf8(search));
        // The catalogue is awaited first and the grid second, because the cards can follow only
        // after the list has changed.
        QTRY_COMPARE_WITH_TIMEOUT(screen->catalogue().visibleProducts().size(), matches, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownCards().cards.size(), matches, 10000);
        settle();
        const Shown now = shownCards();
        expectCardsFollowTheCatalogue(now);
        for (const ProductCard *card : now.cards)
            EXPECT_TRUE(card->product()->nom.value_or(QString()).contains(QString::fromUtf8(search), Qt::CaseInsensitive));
        for (const QPointer<ProductCard> &card : kept)
            EXPECT_FALSE(card.isNull());
        for (ProductCard *card : now.cards)
            EXPECT_TRUE(pool.contains(card)) << card->objectName().toStdString();
        // Shown and spare cards together stay at the size of the first page: with "Savon", 14 are
        // shown and the rest are spares. This needs a page of at least 26, the largest number of
        // matches.
        EXPECT_EQ(now.cards.size() + now.spares.size(), pool.size());
    }
}

TEST_F(CounterCards, aRefilledCardAddsItsNewProductToTheCart)
{
    addSimple(QStringLiteral("p1"), QStringLiteral("Riz brisé"), QStringLiteral("800"));
    addSimple(QStringLiteral("p2"), QStringLiteral("Savon noir"), QStringLiteral("1200"));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() == 2; }, 5000));
    settle();
    type(QStringLiteral("Savon"));
    QTRY_COMPARE_WITH_TIMEOUT(shownCards().cards.size(), 1, 10000);
    settle();
    // This card comes from a grid that showed both products before the search. A click that still
    // used the product from before the refill would put "Riz brisé" in the cart.
    ProductCard *card = shownCards().cards.value(0);
    ASSERT_TRUE(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    settle();
    const CartLines &lines = screen->state().currentTab().selected;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nom(), QStringLiteral("Savon noir"));
}

TEST_F(CounterCards, aStockEntryStoredWhileShownRefillsTheCardOfItsProductOnly)
{
    addSimple(QStringLiteral("p1"), QStringLiteral("Riz brisé"), QStringLiteral("800"));
    addSimple(QStringLiteral("p2"), QStringLiteral("Savon noir"), QStringLiteral("1200"));
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->catalogue().visibleProducts().size() == 2; }, 5000));
    settle();
    auto *changed = window->window->findChild<ProductCard *>(QStringLiteral("product_card_p1"));
    auto *other = window->window->findChild<ProductCard *>(QStringLiteral("product_card_p2"));
    ASSERT_TRUE(changed && other);
    auto *stock = changed->findChild<QLabel *>(QStringLiteral("stockChip"));
    ASSERT_TRUE(stock);
    const QString before = stock->text();
    // The fill count is taken before the stock entry, so an extra refill of the other card shows
    // even if its text stays the same.
    const int otherFills = other->fills();

    addStockEntry(QStringLiteral("p1"), QStringLiteral("2024-01-01 10:00:00"), QString(), QStringLiteral("7"));
    // The label found before the change is watched, so the same card has to be refilled in place.
    QTRY_VERIFY_WITH_TIMEOUT(stock->text() != before, 5000);
    EXPECT_EQ(stock->text(), CartLine::realText(StockService::instance().getCurrentStock(QStringLiteral("p1"))));
    // Watched for a while and not checked once, since a needless refill could come after the right
    // card has changed.
    EXPECT_STAYS(other->fills() == otherFills, 400);
}
