/*
 * Exercises the holder of the sellable products of one point of sale, from its first read of the
 * product box to the way it follows later writes. Most tests fill the box, call the load helper,
 * which waits for the read to end and returns the list sizes announced meanwhile, and then compare
 * product ids. An empty result from that helper means the holder answered from the list it already
 * had. The last tests write to the box after loading and let the event loop run until the list has
 * caught up, watching isLoading to see that the box is not read whole again.
 */
#include "core/dates/clock.h"
#include "models/boxes_fixture.h"

#include "platform/preferences.h"
#include "providers/product_list_notifier.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

class ProductListNotifierTest : public BoxesFixture
{
protected:
    // Without a point of sale the product is offered at all of them. ASSERT in a helper leaves
    // only the helper, so a failed add is reported but does not stop the calling test.
    void addProduct(const QString &pid, const std::optional<QString> &pointDeVente = std::nullopt,
                    const QString &tpd = QStringLiteral("Produit"))
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->nom = QStringLiteral("Produit ") + pid;
        p->upcean = QString();
        p->prix = QStringLiteral("1000");
        p->image = QString();
        p->shopid = QStringLiteral("s1");
        p->quant = QStringLiteral("5");
        p->tpd = tpd;
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->pointDeVenteId = pointDeVente;
        ASSERT_TRUE(Boxes::getProducts().value().add(p).ok());
    }
    void addProducts(int n)
    {
        for (int i = 0; i < n; ++i)
            addProduct(QString::number(i + 1));
    }
    // Loads and records the list size at each notification.
    QList<qsizetype> load(ProductListNotifier &holder, const std::optional<QString> &pointDeVente)
    {
        QList<qsizetype> sizes;
        // Connected before the load is asked for, because the first notification can come during
        // that very call.
        auto connection = QObject::connect(&holder, &ProductListNotifier::changed,
                                           [&] { sizes << holder.products().size(); });
        holder.loadIfNeeded(pointDeVente);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !holder.isLoading(); }, 5000));
        // The lambda refers to the local list, so it must not stay connected to a holder that
        // outlives this call.
        QObject::disconnect(connection);
        return sizes;
    }
    static QStringList pids(const ProductListNotifier &holder)
    {
        QStringList out;
        for (const auto &p : holder.products())
            out << p->pid.value_or(QString());
        return out;
    }
};

} // namespace

// The screens draw the list a page at a time: a large catalogue is
// published whole, so that a search reaches every product at once.
TEST_F(ProductListNotifierTest, PublishesTheWholeListAtOnce)
{
    struct Case
    {
        int products;
        QList<qsizetype> published; // distinct sizes shown, in order
    };
    // The list is announced empty when reading begins and then once at its full size. A size in
    // between would mean that it was published in pieces.
    const std::vector<Case> cases = {{50, {0, 50}}, {51, {0, 51}}, {95, {0, 95}}, {600, {0, 600}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.products);
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
        addProducts(c.products);
        ProductListNotifier holder;
        const QList<qsizetype> sizes = load(holder, QStringLiteral(""));
        QList<qsizetype> distinct;
        for (qsizetype s : sizes) {
            // Only neighbouring repeats are merged, so a list that grew, emptied and grew again
            // would still show up.
            if (distinct.isEmpty() || distinct.last() != s)
                distinct << s;
        }
        EXPECT_EQ(distinct, c.published);
        EXPECT_EQ(holder.products().size(), c.products);
        EXPECT_EQ(pids(holder).first(), QStringLiteral("1"));
    }
}

TEST_F(ProductListNotifierTest, OffersOnlySellableProductsOfThePointOfSale)
{
    // At point of sale 8, a passes because it names none and c because the blanks around its 8 are
    // ignored. Both consumables stay out, even e, which names 8 itself.
    addProduct("a");
    addProduct("b", QStringLiteral("7"));
    addProduct("c", QStringLiteral(" 8 "));
    addProduct("d", QStringLiteral(""), QStringLiteral("Consommable"));
    addProduct("e", QStringLiteral("8"), QStringLiteral("Consommable"));
    ProductListNotifier holder;
    load(holder, QStringLiteral("8"));
    EXPECT_EQ(pids(holder), (QStringList{"a", "c"}));
    holder.invalidate();
    load(holder, QStringLiteral("7"));
    EXPECT_EQ(pids(holder), (QStringList{"a", "b"}));
}

TEST_F(ProductListNotifierTest, KeepsTheListTenMinutesPerPointOfSale)
{
    const QDateTime loaded = Clock::now();
    // With the clock stopped, the age of the list changes only where the test moves the time.
    Clock::stopAtForTesting(loaded);
    ProductListNotifier holder;
    addProduct("a");
    load(holder, QStringLiteral(" 12 "));
    addProduct("b");
    // Same point of sale without the blanks: the cached list.
    EXPECT_TRUE(load(holder, QStringLiteral("12")).isEmpty());
    // At exactly the lifetime the list is still good; one millisecond more makes it stale.
    Clock::stopAtForTesting(loaded.addMSecs(ProductListNotifier::cacheLifetime.count()));
    EXPECT_TRUE(load(holder, QStringLiteral("12")).isEmpty());
    // b is in the box but not in the list: load returns at once when nothing is being read, so the
    // event loop, where changes to the box are taken up, has not run since b was added.
    EXPECT_EQ(pids(holder), QStringList{"a"});
    Clock::stopAtForTesting(loaded.addMSecs(ProductListNotifier::cacheLifetime.count() + 1));
    EXPECT_FALSE(load(holder, QStringLiteral("12")).isEmpty());
    EXPECT_EQ(pids(holder), (QStringList{"a", "b"}));
    // Another point of sale reloads at once.
    addProduct("c");
    EXPECT_FALSE(load(holder, QStringLiteral("13")).isEmpty());
    EXPECT_EQ(pids(holder), (QStringList{"a", "b", "c"}));
}

TEST_F(ProductListNotifierTest, AnEmptyListIsNeverACache)
{
    ProductListNotifier holder;
    // Each load announces something, which shows that the box was read again: an empty result is
    // not kept as a list that is still fresh.
    EXPECT_FALSE(load(holder, QStringLiteral("")).isEmpty());
    EXPECT_FALSE(load(holder, QStringLiteral("")).isEmpty());
    EXPECT_TRUE(holder.products().isEmpty());
}

TEST_F(ProductListNotifierTest, WithoutAPointOfSaleUsesTheUsersOpenRegister)
{
    // The same value as the register's auteur below, which ties the register to the current user.
    ASSERT_TRUE(Preferences::instance().setString("token", "tok"));
    auto caisse = std::make_shared<AllCaisse>();
    caisse->cid = QStringLiteral("c1");
    caisse->auteur = QStringLiteral("tok");
    caisse->datec = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Walks over pointers to the amount fields, so that one assignment sets them all to 0.
    for (std::optional<QString> *field : {&caisse->cash, &caisse->om, &caisse->wave, &caisse->paypal, &caisse->carte,
                                          &caisse->credit, &caisse->depense, &caisse->fond})
        *field = QStringLiteral("0");
    caisse->commentaire = QString();
    caisse->etat = QStringLiteral("1");
    caisse->vcid = QString();
    // The blanks are ignored here as well: the register stands for point of sale 7, so a is listed
    // and b, of 8, is not.
    caisse->pointDeVenteId = QStringLiteral(" 7 ");
    ASSERT_TRUE(Boxes::getCaisses().value().add(caisse).ok());
    addProduct("a", QStringLiteral("7"));
    addProduct("b", QStringLiteral("8"));
    ProductListNotifier holder;
    load(holder, std::nullopt);
    EXPECT_EQ(pids(holder), QStringList{"a"});
}

TEST_F(ProductListNotifierTest, ALoadWhileLoadingIsIgnoredAndInvalidateEmpties)
{
    addProducts(3);
    ProductListNotifier holder;
    QSignalSpy changed(&holder, &ProductListNotifier::changed);
    holder.loadIfNeeded(QStringLiteral(""));
    EXPECT_TRUE(holder.isLoading());
    const int afterFirst = changed.count();
    // Asks for another point of sale while the first read is running. The call is dropped without
    // a notification, and the first read goes on to deliver its three products.
    holder.loadIfNeeded(QStringLiteral("9"));
    EXPECT_EQ(changed.count(), afterFirst);
    QTRY_VERIFY(!holder.isLoading());
    EXPECT_EQ(holder.products().size(), 3);
    // Empties the list at once and starts no new read; that waits for the next loadIfNeeded.
    holder.invalidate();
    EXPECT_TRUE(holder.products().isEmpty());
    EXPECT_FALSE(holder.isLoading());
}

// Once read, the list follows the product box within a second, without
// reading the box again: a product stored joins it in box order, a product
// changed takes its entry, one removed or no longer sold here leaves it.
TEST_F(ProductListNotifierTest, FollowsEveryProductStoredChangedOrRemoved)
{
    addProduct(QStringLiteral("1"), QStringLiteral("pv1"));
    addProduct(QStringLiteral("2"), QStringLiteral("pv1"));
    ProductListNotifier holder;
    load(holder, QStringLiteral("pv1"));
    ASSERT_EQ(pids(holder), (QStringList{"1", "2"}));
    // A copy, not a reference: it stands for the list a screen still holds while the holder moves
    // on.
    const auto listed = holder.products();

    struct Step {
        const char *what;
        std::function<void()> write;
        QStringList expected;
    };
    auto products = [] { return Boxes::getProducts().value(); };
    // Finds the key the box gave to a product. The steps call it when they run, not when the table
    // is built, since product 3 is stored only by the first step. An unknown pid gives a default
    // key.
    auto keyOf = [&](const char *pid) {
        for (const auto &[key, p] : products().toMap())
            if (p->pid == QString::fromLatin1(pid))
                return key;
        return StoreKey();
    };
    // One case a row.
    // clang-format off
    const Step steps[] = {
        {"a product stored here", [&] { addProduct(QStringLiteral("3"), QStringLiteral("pv1")); }, {"1", "2", "3"}},
        {"a product of another point of sale", [&] { addProduct(QStringLiteral("4"), QStringLiteral("pv2")); },
         {"1", "2", "3"}},
        {"a consumable", [&] { addProduct(QStringLiteral("5"), std::nullopt, QStringLiteral("Consommable")); },
         {"1", "2", "3"}},
        {"a product renamed", [&] {
             // Works on a copy, so the object already stored stays as it was; the change is the
             // put under the old key.
             auto p = std::make_shared<AllProduct>(*products().get(keyOf("2")));
             p->nom = QStringLiteral("Riz parfumé");
             ASSERT_TRUE(products().put(keyOf("2"), p).ok());
         },
         {"1", "2", "3"}},
        {"a product moved to another point of sale", [&] {
             auto p = std::make_shared<AllProduct>(*products().get(keyOf("1")));
             p->pointDeVenteId = QStringLiteral("pv2");
             ASSERT_TRUE(products().put(keyOf("1"), p).ok());
         },
         {"2", "3"}},
        {"a product removed", [&] { ASSERT_TRUE(products().remove(keyOf("3")).ok()); }, {"2"}},
    };
    // clang-format on
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        // The steps build on one another, so each expected list includes the effect of the rows
        // before it and their order matters.
        QTRY_COMPARE_WITH_TIMEOUT(pids(holder), step.expected, 1000);
        EXPECT_FALSE(holder.isLoading()) << "no read of the whole box";
    }
    EXPECT_EQ(holder.products().first()->nom, QStringLiteral("Riz parfumé"));
    // The list a screen held is left as it was until it is told.
    EXPECT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.first()->pid, QStringLiteral("1"));
}

// More changes at once than the list takes in a turn (a pull that writes
// much of the catalogue): the list ends as a new read of the box gives it,
// without reading the whole box on the window's thread, and in several
// parts, the window drawn between them.
TEST_F(ProductListNotifierTest, ManyChangesAtOnceAreTakenAPartAtATimeWithoutReadingTheWholeBox)
{
    addProducts(300);
    ProductListNotifier holder;
    load(holder, std::nullopt);
    ASSERT_EQ(holder.products().size(), 300);
    auto products = [] { return Boxes::getProducts().value(); };

    // More than the holder takes in one turn, so following these writes needs at least two.
    const int added = ProductListNotifier::followAtMost + 700;
    QList<std::shared_ptr<AllProduct>> fresh;
    for (int i = 0; i < added; ++i) {
        auto p = std::make_shared<AllProduct>(*products().get(StoreKey(0u)));
        p->pid = QStringLiteral("n%1").arg(i);
        // A few consumables: never listed.
        if (i % 10 == 7)
            p->tpd = QStringLiteral("Consommable");
        fresh << p;
    }
    QList<std::pair<StoreKey, std::shared_ptr<AllProduct>>> changed;
    QList<StoreKey> removed;
    // Goes by the key modulo 3: of keys 0 to 299, 100 products are renamed, 100 are removed and
    // 100 stay untouched, which leaves 200.
    for (const auto &[key, p] : products().toMap()) {
        if (key.integer() % 3 == 0) {
            auto renamed = std::make_shared<AllProduct>(*p);
            renamed->nom = QStringLiteral("Renommé ") + *p->pid;
            changed.append({key, renamed});
        } else if (key.integer() % 3 == 1) {
            removed << key;
        }
    }
    int notices = 0;
    bool readWhole = false;
    // Connected before the second holder loads, because that load runs the event loop and this
    // holder may begin to catch up during it.
    QObject::connect(&holder, &ProductListNotifier::changed, [&] {
        ++notices;
        readWhole = readWhole || holder.isLoading();
    });
    // All written before the list takes any: more than a part's worth.
    ASSERT_TRUE(products().addAll(fresh).ok());
    ASSERT_TRUE(products().putAll(changed).ok());
    ASSERT_TRUE(products().removeAll(removed).ok());
    // A new holder reads the box in its final state and so gives the ids, order and names that the
    // first must reach by following.
    ProductListNotifier reread;
    load(reread, std::nullopt);
    const QStringList expected = pids(reread);
    // One product in ten is a consumable: for 1000 added, 100 are left out and 900 join the 200.
    // The division matches the loop above as long as the last digit of added is at most 7.
    ASSERT_EQ(expected.size(), 200 + added - added / 10);
    QTRY_COMPARE_WITH_TIMEOUT(pids(holder), expected, 5000);
    EXPECT_FALSE(readWhole) << "no read of the whole box";
    EXPECT_GE(notices, 2) << "taken in parts";
    // Equal ids do not show that the renames arrived, so the names are compared as well, position
    // by position.
    for (qsizetype i = 0; i < holder.products().size(); ++i)
        EXPECT_EQ(holder.products()[i]->nom, reread.products()[i]->nom) << i;
}
