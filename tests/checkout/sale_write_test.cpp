#include "checkout_fixture.h"

#include "core/dates/clock.h"
#include "crm/credit/credit_reglement.h"
#include "models/business_id.h"
#include "models/store/box_testing.h"
#include "models/store/file_io.h"
#include "product/forms/product_writes.h"
#include "services/record_batch.h"
#include "services/sale/cart_line.h"
#include "shop/core/caisse_opening.h"
#include "support/qtry.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <QDate>
#include <QFileInfo>
#include <QSet>

namespace {

// The waits on the disk of the store's own files while it lives: the ids'
// clock keeps its moment in the preferences, which wait on the disk of
// their own.
class StoreFlushes : public FileIo::Observer
{
public:
    // The observer is set on construction and cleared on destruction, without putting an earlier
    // one back. Counting therefore covers exactly this object's life, and two counters must not
    // overlap.
    StoreFlushes() { FileIo::setObserver(this); }
    ~StoreFlushes() override { FileIo::setObserver(nullptr); }
    int count() const { return m_count; }

    // The system hands out a descriptor number again after a close. Opening another file must take
    // the number out of the set, or a later flush of a box file would be skipped as one of the
    // preferences.
    void opened(int fd, const char *path) override
    {
        if (isPreferences(path))
            m_preferences.insert(fd);
        else
            m_preferences.remove(fd);
    }
    void wrote(int, const char *, qsizetype, qint64) override {}
    // A descriptor opened before this object existed is not in the set, so its flush is counted as
    // the store's.
    void flushed(int fd) override { m_count += m_preferences.contains(fd) ? 0 : 1; }
    void truncated(int, qint64) override {}
    // The directory flush that follows a rename does not say which file it is for, so the
    // destination of the last rename is remembered to tell whose wait it is.
    void renamed(const char *, const char *to) override { m_preferencesPlaced = isPreferences(to); }
    void removed(const char *) override {}
    void directoryFlushed(const char *) override
    {
        // One directory flush uses the flag up. Another one without a new rename of the
        // preferences is counted again.
        m_count += m_preferencesPlaced ? 0 : 1;
        m_preferencesPlaced = false;
    }

private:
    static bool isPreferences(const char *path)
    {
        // Matching the start of the name also covers a file that only adds a suffix, for example
        // preferences.json.tmp written before a rename.
        return QFileInfo(QString::fromLocal8Bit(path)).fileName().startsWith(QStringLiteral("preferences.json"));
    }
    QSet<int> m_preferences;
    bool m_preferencesPlaced = false;
    int m_count = 0;
};

// Slot 0 carries the user object itself and slot 1 its uid, phone and name, so the sale can tie
// itself to a customer already in the box. Slots 5 to 8 stay null.
QVariantList pickedCustomer(const std::shared_ptr<AllUser> &user)
{
    QVariantList slotList(9);
    slotList[0] = QVariant::fromValue(user);
    slotList[1] = QVariantList{user->uid.value_or(QString()), QVariant(), user->telephone.value_or(QString()), QVariant(),
                            user->nom.value_or(QString())};
    slotList[4] = QStringLiteral(" ") + user->nom.value_or(QString());
    return slotList;
}

// Slots 0 and 1 stay null, so nothing points to a stored customer; the name and phone alone lead
// the sale to create a walk-in record.
QVariantList typedCustomer(const QString &name, const QString &phone)
{
    QVariantList slotList(9);
    slotList[2] = name;
    slotList[3] = phone;
    return slotList;
}

// Items keep the order of the box, which is the order of the cart lines; tests rely on it when
// they index the result.
QList<std::shared_ptr<AllItem>> itemsOf(const QString &vid)
{
    QList<std::shared_ptr<AllItem>> out;
    for (const auto &i : Boxes::getItems().value().values())
        if (i->vid == vid)
            out << i;
    return out;
}

// A credit sale of 6 000 owed by customer "c1".
void addCreditSale()
{
    auto v = std::make_shared<AllVente>();
    v->vid = QStringLiteral("v-credit");
    v->date = QStringLiteral("2025-03-10 10:15:00.000");
    v->montant = QStringLiteral("6000");
    v->client = QStringLiteral("c1");
    v->type = QStringLiteral("2");
    v->recu = QStringLiteral("0");
    v->auteur = QStringLiteral("tok");
    v->mode = QStringLiteral("Crédit");
    v->cpar = QString();
    v->mtc = QString();
    v->motif = QString();
    ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
}

// The settlement of the whole debt of "c1".
CreditReglement::Input fullSettlement()
{
    CreditReglement::Input in;
    in.rid = QStringLiteral("r-1");
    in.uid = QStringLiteral("c1");
    in.montant = QStringLiteral("6000");
    in.token = QStringLiteral("tok");
    return in;
}

} // namespace

using SaleWrite = CheckoutFixture;

TEST_F(SaleWrite, offlineSaleRecordsLinesMovementsAndItsQueuedChange)
{
    addLocation("loc-1", "Boutique", true);
    // Riz has 10 units of which 5 are placed at loc-1 below. Huile has 10 with none placed, and
    // Coupe is a service with a stock of 0, so the three lines take three different paths through
    // the stock code.
    const quint32 riz = addProduct("p-riz", "Riz", "2525", "10");
    const quint32 huile = addProduct("p-huile", "Huile", "3500", "10");
    const quint32 coupe = addProduct("p-coupe", "Coupe", "1000", "0", "Service");
    addLocationStock("p-riz", "loc-1", 5);

    SaleInput in = input(Json::array({line(riz, "p-riz", "Riz", "2525", "1.5", "loc-1"),
                                      line(huile, "p-huile", "Huile", "3500", "1.0"),
                                      line(coupe, "p-coupe", "Coupe", "1000", "1.0")}));
    in.recu = QStringLiteral("10000");
    const SaleResult r = run(in);
    // Recorded and sent are separate answers: an offline sale is a full success that still waits
    // in the queue.
    ASSERT_TRUE(r.recorded()) << r.message.toStdString();
    EXPECT_FALSE(r.sent);
    EXPECT_TRUE(r.queued);

    // The sale id as decimal text is the link between records: it is the vid of the sale and of
    // its items, the reference of the movements and the upid of the queued change.
    const QString vid = QString::number(in.venteId);
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    const auto &v = ventes.first();
    EXPECT_EQ(v->vid, vid);
    // 2525 × 1.5 = 3787.5 → 3788, + 3500 + 1000
    EXPECT_EQ(v->montant, QStringLiteral("8288"));
    EXPECT_EQ(v->recu, QStringLiteral("10000"));
    EXPECT_EQ(v->mode, QStringLiteral("Cash"));
    EXPECT_EQ(v->cpar, QString());
    EXPECT_EQ(v->labo, QStringLiteral("non_commande"));
    EXPECT_EQ(v->client, QString());

    const auto items = itemsOf(vid);
    ASSERT_EQ(items.size(), 3);
    for (const auto &i : items)
        EXPECT_EQ(i->id, vid);
    EXPECT_EQ(items[0]->quant, QStringLiteral("1.5"));
    EXPECT_EQ(items[2]->pid, QStringLiteral("p-coupe"));

    // Movements: the real quantity, the location as source; none for the service.
    const auto movements = Boxes::getStockMovements().value().values();
    ASSERT_EQ(movements.size(), 2);
    // Goods going out are negative and keep their fraction, so a line of 1.5 moves -1.5 and is not
    // rounded to whole units.
    EXPECT_DOUBLE_EQ(movements[0]->quantity.value_or(0), -1.5);
    EXPECT_EQ(movements[0]->fromLocationId, QStringLiteral("loc-1"));
    EXPECT_EQ(movements[0]->referenceId, vid);
    EXPECT_EQ(movements[1]->productId, QStringLiteral("p-huile"));
    EXPECT_FALSE(movements[1]->fromLocationId.has_value()) << "its unit was left to place, at no location";

    // Per location: 5 - 1.5 stays real; a product never placed there sells
    // what is left to place, and no record is made for it.
    EXPECT_DOUBLE_EQ(locationStock("p-riz", "loc-1")->quantity.value_or(-1), 3.5);
    EXPECT_FALSE(locationStock("p-huile", "loc-1"));
    EXPECT_FALSE(locationStock("p-coupe", "loc-1"));

    // The sale's change: upid = vid, keyp = its store key, one row.
    std::shared_ptr<AllUpdate> saleChange;
    // The box also holds the queued changes of the stock, so the sale's change is found by its
    // table and not by its position.
    for (const auto &u : Boxes::getUpdates().value().values())
        if (u->table == QStringLiteral("vente"))
            saleChange = u;
    ASSERT_TRUE(saleChange);
    EXPECT_EQ(saleChange->upid, vid);
    EXPECT_EQ(saleChange->keyp, QString::number(r.sale->key));
    EXPECT_EQ(saleChange->action, QStringLiteral("create"));
    const Json row = saleChange->dataJson().at(0);
    EXPECT_EQ(row["montant"], "8288");
    EXPECT_EQ(row["items"].size(), 3u);
    // No register is opened in this test, and the row then leaves these keys out instead of
    // sending them empty.
    EXPECT_FALSE(row.contains("point_de_vente_id"));
    EXPECT_FALSE(row.contains("caisse_id"));

    // The receipt tells the sale waits to be sent.
    EXPECT_EQ(r.receipt["envoi"], "en_attente");
    EXPECT_EQ(r.receipt["nom"], "Client");
    EXPECT_EQ(r.receipt["key"], r.sale->key);
}

// A line sold without a location draws on the default one, which never
// goes below 0 by a sale; a record already short (two devices took the same
// units) is left as it is: a sale never adds units there, nor tells the
// other devices it did.
TEST_F(SaleWrite, aSaleNeverRaisesItsLocationsStock)
{
    struct Case {
        const char *pid;
        double held;
        double after;
        std::optional<double> queuedChange;
    };
    addLocation("loc-1", "Boutique", true);
    // With 3 held and 5 sold, the stock stops at 0 and the queued change is -3, the units really
    // taken there, not -5. With -2 held there is nothing to take, so the record stays at -2 and no
    // change is queued.
    for (const Case &c : {Case{"p-3", 3, 0, -3.0}, Case{"p-short", -2, -2, std::nullopt}}) {
        SCOPED_TRACE(c.pid);
        const QString pid = QString::fromLatin1(c.pid);
        const quint32 key = addProduct(pid, "Riz", "2525", "10");
        addLocationStock(pid, "loc-1", c.held);
        const SaleResult r = run(input(Json::array({line(key, pid, "Riz", "2525", "5")})));
        ASSERT_TRUE(r.recorded()) << r.message.toStdString();
        EXPECT_DOUBLE_EQ(locationStock(pid, "loc-1")->quantity.value_or(99), c.after);
        // No value means that no change was queued for this product. Both cases share one store,
        // so rows are matched by product id, and a row lacking its quantity would read 99, which
        // fits neither case.
        std::optional<double> queued;
        for (const auto &u : Boxes::getUpdates().value().values()) {
            const Json row = u->dataJson().at(0);
            if (u->table == QStringLiteral("product_location_stock") && row.value("productId", "") == c.pid)
                queued = row.value("quantityChange", 99.0);
        }
        EXPECT_EQ(queued, c.queuedChange);
    }
}

// One way to pay a cart of 3000. The reduction is the one set on the tab; cpar and mtc are the
// second mode and its amount as the caller passes them, and the stored pair is what the recorded
// sale must hold in the same two fields.
struct AmountCase {
    const char *name;
    std::optional<qint64> reduction;
    const char *cpar;
    const char *mtc;
    const char *montant;
    const char *storedCpar;
    const char *storedMtc;
    bool withSplitList;
};

class SaleAmounts : public CheckoutFixture, public ::testing::WithParamInterface<AmountCase>
{
};

TEST_P(SaleAmounts, followTheReductionAndTheSecondMode)
{
    const AmountCase c = GetParam();
    const quint32 k = addProduct("p1", "Article", "1000", "100");
    // 3 × 1000 makes 3000, the starting amount of each case.
    SaleInput in = input(Json::array({line(k, "p1", "Article", "1000", "3.0")}));
    in.reductionAmount = c.reduction;
    in.cpar = QString::fromUtf8(c.cpar);
    in.mtc = QString::fromUtf8(c.mtc);
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    EXPECT_EQ(r.sale->vente->montant, QString::fromUtf8(c.montant));
    EXPECT_EQ(r.sale->vente->cpar, QString::fromUtf8(c.storedCpar));
    EXPECT_EQ(r.sale->vente->mtc, QString::fromUtf8(c.storedMtc));
    // The payment list is filled just when the tab's reduction has taken the place of a real
    // second payment in cpar and mtc; otherwise those two fields already tell the whole story.
    EXPECT_EQ(!r.sale->vente->modes_paiement.isEmpty(), c.withSplitList);
}

// Only reductions lower the amount: 3000 - 500 = 2500 for the tab's, 3000 - 700 = 2300 for a
// written-off rest, and 3000 - 500 - 700 = 1800 for both, stored as 1200. A second payment of 1000
// leaves 3000 as it is. A reduction of 5000 stops the amount at 0 but is stored as typed, and
// "7x0" takes nothing off. Case names become test names, so they must be unique and hold no blanks
// or accents.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaleAmounts,
    ::testing::Values(
        AmountCase{"tabReduction", 500, "", "", "2500", "Réduction", "500", false},
        AmountCase{"tabReductionOverridesCallerReductionText", 500, "Réduction", "", "2500", "Réduction", "500", false},
        AmountCase{"reductionAboveTotal", 5000, "", "", "0", "Réduction", "5000", false},
        AmountCase{"writtenOffRemainder", std::nullopt, "Réduction", "700", "2300", "Réduction", "700", false},
        AmountCase{"writtenOffUnreadable", std::nullopt, "Réduction", "7x0", "3000", "Réduction", "7x0", false},
        AmountCase{"secondMode", std::nullopt, "Wave", "1000", "3000", "Wave", "1000", false},
        // Both the tab's reduction and the second payment are kept: the
        // reduction as the second mode, the payments in the list.
        AmountCase{"secondModeWithTabReduction", 500, "Wave", "1000", "2500", "Réduction", "500", true},
        // The tab's reduction and the written-off remainder add up.
        AmountCase{"writtenOffWithTabReduction", 500, "Réduction", "700", "1800", "Réduction", "1200", false},
        // A rest left on credit is owed, no payment: only the reduction is kept.
        AmountCase{"creditRestWithTabReduction", 500, "Crédit", "1000", "2500", "Réduction", "500", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SaleWrite, splitWithTabReductionListsThePaymentsAndKeepsTheReductionApart)
{
    const quint32 k = addProduct("p1", "Article", "10000", "100");
    SaleInput in = input(Json::array({line(k, "p1", "Article", "10000", "1.0")}));
    in.reductionAmount = 500;
    in.mode = QStringLiteral("wave");
    in.cpar = QStringLiteral("Cash");
    in.mtc = QStringLiteral("3500");
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    const auto parts = JsonText::parse(r.sale->vente->modes_paiement.toUtf8());
    // The text is compared whole, so order and types count: the main mode comes first with what
    // the second leaves, 9500 - 3500 = 6000, and the amounts are strings.
    ASSERT_TRUE(parts && parts->is_array());
    // The payments add up to the amount; the reduction is no payment.
    EXPECT_EQ(parts->dump(), R"([{"mode":"wave","montant":"6000"},{"mode":"Cash","montant":"3500"}])");
    EXPECT_EQ(r.sale->vente->montant, QStringLiteral("9500"));
    EXPECT_EQ(r.sale->vente->cpar, QStringLiteral("Réduction"));
    EXPECT_EQ(r.sale->vente->mtc, QStringLiteral("500"));
}

TEST_F(SaleWrite, discountAndVatFollowTheCustomer)
{
    // VAT is turned on twice, in the shop's preference here and by the switch of the sale itself
    // below.
    prefs().setBool(QStringLiteral("tva_enabled"), true);
    auto user = addUser("u-10", "Awa", "1", QStringLiteral("10"));
    const quint32 a = addProduct("pa", "A", "2525");
    const quint32 b = addProduct("pb", "B", "3500");
    SaleInput in = input(Json::array({line(a, "pa", "A", "2525", "1.0"), line(b, "pb", "B", "3500", "1.0")}));
    in.tvaSwitch = true;
    in.contacInfo = pickedCustomer(user);
    in.reductionAmount = 398;
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    const auto &v = *r.sale->vente;
    // The stored subtotal is taken after the discount and before VAT: 6025 - 603 = 5422. Adding
    // 976 gives 6398, and the reduction of 398 leaves 6000 to pay.
    EXPECT_EQ(v.subtotal, QStringLiteral("5422"));
    EXPECT_EQ(v.tva_amount, QStringLiteral("976"));
    EXPECT_EQ(v.tva_enabled, QStringLiteral("1"));
    EXPECT_EQ(v.montant, QStringLiteral("6000"));
    EXPECT_EQ(v.client, QStringLiteral("u-10"));
    EXPECT_EQ(Boxes::getUsers().value().length(), 1) << "a known customer makes no walk-in record";
}

TEST_F(SaleWrite, walkInCustomerIsQueuedBeforeTheSaleUnderItsOwnChangeId)
{
    const quint32 k = addProduct("p1", "Article", "500");
    SaleInput in = input(Json::array({line(k, "p1", "Article", "500", "2.0")}));
    QVariantList slotList = typedCustomer("Moussa", "771112233");
    // Slot 7 carries the matricule, which must reach both the new customer's record and its queued
    // change.
    slotList[7] = QStringLiteral("MAT-7");
    in.contacInfo = slotList;
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    const auto users = Boxes::getUsers().value().values();
    ASSERT_EQ(users.size(), 1);
    // The walk-in record takes the sale's id as its own uid, and the sale's client field points
    // back to it with the same text.
    EXPECT_EQ(users[0]->uid, QString::number(in.venteId));
    EXPECT_EQ(users[0]->nom, QStringLiteral("Moussa"));
    EXPECT_EQ(users[0]->matricule, QStringLiteral("MAT-7"));
    EXPECT_FALSE(users[0]->convention.has_value());
    EXPECT_EQ(r.sale->vente->client, QString::number(in.venteId));

    const auto updates = Boxes::getUpdates().value().values();
    QStringList tables;
    // Stock movements are left out because the order under test is the customer before the sale
    // that refers to it.
    for (const auto &u : updates)
        if (u->table != QStringLiteral("stock_movement"))
            tables << *u->table;
    EXPECT_EQ(tables, QStringList({"user", "vente"}));
    std::shared_ptr<AllUpdate> user, vente;
    for (const auto &u : updates) {
        if (u->table == QStringLiteral("user"))
            user = u;
        if (u->table == QStringLiteral("vente"))
            vente = u;
    }
    ASSERT_TRUE(user && vente);
    // The sale's change uses the sale id as its upid. The customer's record shares that id, so its
    // change needs another upid or the two could not be told apart; the shared id goes into keyp
    // instead.
    EXPECT_NE(user->upid, vente->upid);
    EXPECT_EQ(user->keyp, QString::number(in.venteId));
    const Json row = user->dataJson().at(0);
    EXPECT_EQ(row["cin"], "Moussa");
    EXPECT_EQ(row["cit"], "771112233");
    EXPECT_EQ(row["matricule"], "MAT-7");
    // A field without a value is left out of the row, matching the empty convention of the record
    // checked above.
    EXPECT_FALSE(row.contains("convention"));
}

TEST_F(SaleWrite, refusalsWriteNothing)
{
    const quint32 k = addProduct("p-low", "Savon", "500", "1");
    StockService::instance().setStockAlert("p-low", 0, 100, true, true);
    // Setting up the product may queue changes of its own, so a refusal is checked against this
    // count and not against 0.
    const int updatesBefore = int(Boxes::getUpdates().value().length());

    struct Case {
        const char *name;
        Json lines;
        bool caisse;
        const char *message;
    };
    // One unit is in stock. Two lines of 1.0 are each covered alone, but the quantities are added
    // up per product, 1 + 1 = 2, and the sale is refused like a single line of 2.0.
    const Case cases[] = {
        {"empty cart", Json::array(), false, "Le panier est vide"},
        {"short of stock while blocked", Json::array({line(k, "p-low", "Savon", "500", "2.0")}), false,
         "Stock insuffisant pour « Savon »"},
        {"two lines together short of stock",
         Json::array({line(k, "p-low", "Savon", "500", "1.0"), line(k, "p-low", "Savon", "500", "1.0")}), false,
         "Stock insuffisant pour « Savon »"},
        {"no open register", Json::array({line(k, "p-low", "Savon", "500", "1.0")}), true,
         "Veuillez ouvrir une caisse avant de créer une vente"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last case leaves this preference on, so the sale after the loop still needs a
        // register and passes only because one has been opened.
        prefs().setBool(QStringLiteral("caisse_enabled_12"), c.caisse);
        const SaleResult r = run(input(c.lines));
        EXPECT_FALSE(r.recorded());
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.message))) << r.message.toStdString();
        EXPECT_EQ(Boxes::getVentes().value().length(), 0);
        EXPECT_EQ(Boxes::getItems().value().length(), 0);
        EXPECT_EQ(Boxes::getStockMovements().value().length(), 0);
        EXPECT_EQ(Boxes::getUpdates().value().length(), updatesBefore);
    }

    // With the user's register open the same one-unit sale goes through.
    openCaisse("c-1", "tok-secret", " pdv-1 ");
    const SaleResult ok = run(input(Json::array({line(k, "p-low", "Savon", "500", "1.0")})));
    ASSERT_TRUE(ok.recorded()) << ok.message.toStdString();
    // The sale keeps the id of the open register, which shows that the check found this one.
    EXPECT_EQ(ok.sale->vente->caisseId, QStringLiteral("c-1"));
}

TEST_F(SaleWrite, creditDueDatesComeFromTheCustomerList)
{
    auto user = addUser("u-1", "Fatou");
    const quint32 k = addProduct("p1", "Article", "500");
    const QDate today = Clock::today();
    struct Case {
        const char *name;
        QVariantList slotList;
        QString start;
        QString end;
    };
    // Five entries are kept here, so the two values appended below land in slots 5 and 6, where
    // the start and the end of the credit are read.
    QVariantList seven = pickedCustomer(user).mid(0, 5);
    QVariantList withDates = seven;
    withDates << QDateTime(QDate(2025, 3, 1), QTime(0, 0)) << QDateTime(QDate(2025, 4, 15), QTime(0, 0));
    QVariantList noDates = seven;
    noDates << QVariant() << QVariant();
    // Length matters as well as content: seven entries with null dates fall back to today and
    // today + 30 days, while six entries give no due dates at all, only empty texts.
    const Case cases[] = {
        {"dates", withDates, "01-03-2025", "15-04-2025"},
        {"seven slotList without dates", noDates, today.toString("dd-MM-yyyy"), today.addDays(30).toString("dd-MM-yyyy")},
        {"six slotList", seven.mid(0, 5) << QVariant(), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SaleInput in = input(Json::array({line(k, "p1", "Article", "500", "1.0")}));
        // The cases share one store, so each sale needs an id of its own.
        in.venteId = BusinessId::next();
        in.type = QStringLiteral("2");
        in.mode = QStringLiteral("Crédit");
        in.contacInfo = c.slotList;
        const SaleResult r = run(in);
        ASSERT_TRUE(r.recorded());
        EXPECT_EQ(r.sale->vente->type, QStringLiteral("2"));
        EXPECT_EQ(r.sale->vente->debut_echeance, c.start);
        EXPECT_EQ(r.sale->vente->fin_echeance, c.end);
    }
}

TEST_F(SaleWrite, recordsTheTotalsTheCounterShowedForEveryPriceForm)
{
    struct Case {
        const char *prix;
        const char *qt;
    };
    // The same price and quantity, 1500 × 2 = 3000, written with decimals, outer blanks, a plain
    // blank, a no-break space and a narrow no-break space between the groups. If the counter and
    // the recorder read one of these forms differently, the customer would be shown one amount and
    // charged another.
    const Case cases[] = {
        {"1500", "2.0"}, {"1500.0", "2"}, {" 1 500 ", "2.0"}, {"1\u00A0500", "2.0"}, {"1\u202F500", " 2.0 "},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prix);
        const QString pid = QStringLiteral("p-%1").arg(++n);
        const quint32 k = addProduct(pid, "Savon", QString::fromUtf8(c.prix), "10");
        const Json lines = Json::array({line(k, pid, "Savon", QString::fromUtf8(c.prix), QString::fromUtf8(c.qt))});
        // Checked before the sale is run, so that a failure here points to the cart total and not
        // to the recording.
        ASSERT_EQ(CartLine::total(lines), 3000) << "what the counter shows";
        SaleInput in = input(lines);
        in.venteId = BusinessId::next();
        const SaleResult r = run(in);
        ASSERT_TRUE(r.recorded()) << r.message.toStdString();
        EXPECT_EQ(r.sale->vente->montant, QStringLiteral("3000"));
        EXPECT_EQ(r.sale->vente->subtotal, QStringLiteral("3000"));
        EXPECT_EQ(r.sale->row["montant"], "3000") << "the queued change";
        EXPECT_EQ(r.receipt["montant"], "3000");
        std::shared_ptr<StockMovement> movement;
        for (const auto &m : Boxes::getStockMovements().value().values())
            if (m->productId == pid)
                movement = m;
        ASSERT_TRUE(movement) << "the stock moved";
        EXPECT_DOUBLE_EQ(movement->quantity.value_or(0), -2.0);
        // The movement holds the price as a number, while the item further down keeps the text of
        // the cart line untouched.
        EXPECT_EQ(movement->unitPrice, std::optional<double>(1500.0));
        EXPECT_EQ(itemsOf(QString::number(in.venteId)).value(0)->prix, QString::fromUtf8(c.prix)) << "kept as written";
    }
}

TEST_F(SaleWrite, theServiceReceivesTheTotalTheCounterShowed)
{
    online();
    // The blank in the price is the point of this test: reading "1 500" as 1 or as nothing would
    // send a wrong amount to the service.
    const quint32 k = addProduct("p-1", "Savon", "1 500", "10");
    SaleInput in = input(Json::array({line(k, "p-1", "Savon", "1 500", "2.0")}));
    in.online = true;
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded()) << r.message.toStdString();
    EXPECT_TRUE(r.sent);
    const Json sales = requestsFor("createVente");
    ASSERT_EQ(sales.size(), 1u);
    // What counts is the field in the request the service received, compared with the amount kept
    // locally on the next line.
    EXPECT_EQ(sales[0]["fields"]["montant"], "3000");
    EXPECT_EQ(r.sale->vente->montant, QStringLiteral("3000"));
}

TEST_F(SaleWrite, onlineTheListIsRefreshedFirstAndALateLinkIsWaitedForEvenWhenRefused)
{
    online();
    // The service answers the sale with status 500, so the sale stays in the queue although it was
    // tried online.
    ASSERT_TRUE(service->seed({{"createVente", {{"status", 500}}}}));
    SaleWriter::setDelaysForTesting(10, 150);
    const quint32 k = addProduct("p-1", "Savon", "1500", "10");
    SaleInput in = input(Json::array({line(k, "p-1", "Savon", "1500", "1.0")}));
    in.online = true;
    in.mode = QStringLiteral("wave");
    // An empty value would mean the refresh was never asked for; 0 means it was asked for before
    // any sale request had gone out.
    std::optional<size_t> requestsAtRefresh;
    in.refreshProducts = [&] { requestsAtRefresh = requestsFor("createVente").size(); };

    SaleWriter writer;
    std::optional<SaleResult> result;
    // The result comes later through the callback, so the writer and the captured variables have
    // to live until the wait below is over.
    writer.start(in, [&](const SaleResult &r) { result = r; });
    // The link reaches the stored sale after the refused answer (a socket
    // event would put it there): one of the waits picks it up.
    bool linked = false;
    bool saved = true;
    const bool ended = QTest::qWaitFor(
        [&] {
        // The log line marks the end of the refused request. Storing the link earlier would not
        // test the late case, and the flag keeps it from being written again on each poll.
        if (!linked && logged(QStringLiteral("_sendVenteToServer terminé"))) {
            auto stored = Boxes::getVentes().value().values().last();
            stored->url_paiement = QStringLiteral("http://127.0.0.1/paiement/tard");
            saved = stored->save().ok();
            linked = true;
        }
        return result.has_value();
        },
        10000);
    // Checked before the end of the sale: if the link could not be saved, the receipt would lack
    // it for a reason that has nothing to do with the waiting.
    ASSERT_TRUE(saved);
    ASSERT_TRUE(ended);
    EXPECT_EQ(requestsAtRefresh, std::optional<size_t>(0)) << "asked for before the sale goes out";
    EXPECT_FALSE(result->sent);
    EXPECT_TRUE(result->queued);
    EXPECT_EQ(result->receipt["url_paiement"], "http://127.0.0.1/paiement/tard");
    // The attempt number shows that the link was found at the first wait, without using up the
    // others.
    EXPECT_TRUE(logged(QStringLiteral("URL de paiement récupérée après attente (tentative 1)")));
}

// Only a sale paid by a mode the service answers with a payment link waits
// for one after the answer; a cash or credit sale ends on the answer, and
// offline the sale ends at the next turn (no link can come).
TEST_F(SaleWrite, onlyAModePaidOnlineWaitsForItsLink)
{
    online();
    // Four waits of 250 ms make 1000 ms, the line between a sale that waits and one that does not.
    // A much shorter delay would let a slow machine pass for a wait.
    constexpr int retryMs = 250;
    SaleWriter::setDelaysForTesting(0, retryMs);
    struct Case {
        const char *mode;
        const char *cpar;
        bool online;
        bool waits;
    };
    // The stand-in service links a sale by its main mode: a second mode paid
    // online gets its link later, if ever.
    const Case cases[] = {
        {"Cash", "", true, false},       {"Espèces", "", true, false},   {"Crédit", "", true, false},
        {"Cash", "Carte", true, true},   {"Espèces", "Wave", true, true}, {"Carte", "", false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Modes repeat across the cases, so the trace joins both modes and the connection to name
        // the one that failed.
        SCOPED_TRACE(std::string(c.mode) + "/" + c.cpar + (c.online ? " online" : " offline"));
        const QString pid = QStringLiteral("p-link-%1").arg(++n);
        const quint32 k = addProduct(pid, "Savon", "1500", "10");
        SaleInput in = input(Json::array({line(k, pid, "Savon", "1500", "1.0")}));
        in.venteId = BusinessId::next();
        in.online = c.online;
        in.mode = QString::fromUtf8(c.mode);
        in.cpar = QString::fromUtf8(c.cpar);
        QElapsedTimer clock;
        clock.start();
        const SaleResult r = run(in);
        // Measured around the whole run, so the lower bound holds for a waiting sale, and the
        // upper bound also covers the time spent recording and sending.
        const qint64 elapsed = clock.elapsed();
        ASSERT_TRUE(r.recorded()) << r.message.toStdString();
        if (c.waits)
            EXPECT_GE(elapsed, 4 * retryMs) << "the four waits for the link";
        else
            EXPECT_LT(elapsed, 4 * retryMs) << "no wait for a link";
    }
}

// A sale's records and its queued changes reach the disk together, after
// one flush of the write journal (one wait on the disk, not one per box
// write).
TEST_F(SaleWrite, aSaleWaitsOnTheDiskOnce)
{
    const quint32 riz = addProduct("p-riz", "Riz", "2525", "10");
    const quint32 huile = addProduct("p-huile", "Huile", "3500", "10");
    SaleInput in =
        input(Json::array({line(riz, "p-riz", "Riz", "2525", "1.5"), line(huile, "p-huile", "Huile", "3500", "1.0")}));
    in.recu = QStringLiteral("10000");
    const StoreFlushes flushes;
    QString error;
    // Called directly instead of through a full run, so that nothing but the local recording can
    // add a flush.
    const auto recorded = SaleWriter::recordLocally(in, false, &error);
    ASSERT_TRUE(recorded.has_value()) << error.toStdString();
    // Read right after the call with no turn of the event loop between, so the flush has to be
    // done by the time recordLocally returns.
    EXPECT_EQ(flushes.count(), 1);
    EXPECT_EQ(Boxes::getVentes().value().length(), 1);
    EXPECT_EQ(itemsOf(QString::number(in.venteId)).size(), 2);
    EXPECT_FALSE(Boxes::getUpdates().value().isEmpty());
}

// Every action waits on the disk once, whatever it writes: its box writes
// are held until the turn that made them ends, then reach the disk behind
// one flush of the write journal.
TEST_F(SaleWrite, everyActionWaitsOnTheDiskOnce)
{
    // One user action in two steps: prepare writes what the action needs, and run performs it and
    // calls done when its result is known, either at once or from a later callback.
    struct Road {
        const char *name;
        std::function<void()> prepare;
        std::function<void(std::function<void()> done)> run;
    };
    // Filled by the first prepare and read by the matching run, which is why both lambdas hold it
    // by reference.
    quint32 riz = 0;
    const std::vector<Road> roads =
        {
            {"vente", [&riz] { riz = addProduct("p-riz", "Riz", "2525", "10"); },
             [&riz](const std::function<void()> &done) {
        SaleInput in = input(Json::array({line(riz, "p-riz", "Riz", "2525", "1.0")}));
        in.recu = QStringLiteral("3000");
        QString error;
        EXPECT_TRUE(SaleWriter::recordLocally(in, false, &error).has_value()) << error.toStdString();
        done();
             }},
            {"règlement qui solde la dette", addCreditSale,
             [](const std::function<void()> &done) {
        CreditReglement::Input in;
        in.rid = QStringLiteral("r-1");
        in.uid = QStringLiteral("c1");
        in.montant = QStringLiteral("6000");
        in.token = QStringLiteral("tok");
        QString why;
        EXPECT_TRUE(CreditReglement::store(in, &why)) << why.toStdString();
        done();
             }},
                            {"produit modifié", [] { addProduct("p-huile", "Huile", "3500", "10"); },
                             [](const std::function<void()> &done) {
        // The store is not emptied between actions, so the product of the first one is still
        // there; the last entry is the one just added.
        const auto product = Boxes::getProducts().value().values().last();
        ProductWrites::UpdateValues values;
        values.changeId = QStringLiteral("chg-1");
        values.upcean = product->upcean.value_or(QString());
        values.nom = product->nom.value_or(QString());
        // The price goes from 3500 to 3600 while the other fields are copied from the product, so
        // the action has one real change to write.
        values.prix = QStringLiteral("3600");
        values.typec = product->typec.value_or(QString());
        values.tpd = product->tpd.value_or(QString());
        values.quant = product->quant;
        values.unite = product->unite;
        ProductWrites::updateProduct(product, values, nullptr, [done](const ProductWrites::WriteResult &result) {
            EXPECT_TRUE(result.written) << result.error.toStdString();
            done();
        });
                             }},
        {"ouverture de caisse", [] {},
         [](const std::function<void()> &done) {
        CaisseOpening::Amounts amounts;
        amounts.fond = QStringLiteral("5000");
        CaisseOpening::open(amounts, std::nullopt, QStringLiteral("cid-1"), nullptr,
                            [done](const CaisseOpening::Result &result) {
            EXPECT_TRUE(result.opened()) << result.error.toStdString();
            done();
        });
         }},
        };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        road.prepare();
        // What the preparation wrote is on the disk first.
        bool prepared = false;
        // Box writes are held until their turn ends. Without this wait the writes of the
        // preparation could share the flush counted below, or add one to it.
        RecordBatch::whenCommitted(nullptr, [&](bool) { prepared = true; });
        ASSERT_TRUE(TestWait::until([&] { return prepared; }, 5000));
        const qint64 updates = Boxes::getUpdates().value().length();
        // A new counter for each action, created after the preparation is on the disk and gone at
        // the end of the loop body.
        const StoreFlushes flushes;
        bool ran = false;
        road.run([&ran] { ran = true; });
        ASSERT_TRUE(TestWait::until([&] { return ran; }, 10000));
        std::optional<bool> committed;
        // Done only says that the action has its result. Its writes may still be held, so the
        // count is read after the commit point, which also tells whether they were kept.
        RecordBatch::whenCommitted(nullptr, [&](bool kept) { committed = kept; });
        ASSERT_TRUE(TestWait::until([&] { return committed.has_value(); }, 5000));
        EXPECT_TRUE(*committed);
        EXPECT_EQ(flushes.count(), 1);
        // More than one box write: the records and their queued change.
        EXPECT_GT(Boxes::getUpdates().value().length(), updates);
    }
}

// A turn whose writes cannot reach the disk is taken back whole, and the
// user is told in French; whoever waits for the commit point hears false.
TEST_F(SaleWrite, aTurnThatCannotBeWrittenIsTakenBackWholeAndTold)
{
    addCreditSale();
    // The credit sale has to be on the disk before the failing turn begins. Written in the same
    // turn, it would be taken back with the settlement and there would be nothing left to compare
    // with.
    bool prepared = false;
    RecordBatch::whenCommitted(nullptr, [&](bool) { prepared = true; });
    ASSERT_TRUE(TestWait::until([&] { return prepared; }, 5000));
    const qint64 updates = Boxes::getUpdates().value().length();
    QSignalSpy lost(&RecordStore::instance(), &RecordStore::writeLost);
    // The queued changes alone are made to fail. The settlement and the sale belong to other
    // boxes, so their disappearance shows that the turn is treated as one unit.
    BoxTesting::setTurnWriteFailure([](const QString &box) { return box == QLatin1String("updates"); });
    QString why;
    // The call still succeeds, because the failure comes when the turn is written and not when the
    // boxes are changed. A caller that needs certainty has to wait for the commit point.
    ASSERT_TRUE(CreditReglement::store(fullSettlement(), &why)) << why.toStdString();
    std::optional<bool> committed;
    RecordBatch::whenCommitted(nullptr, [&](bool kept) { committed = kept; });
    ASSERT_TRUE(TestWait::until([&] { return committed.has_value(); }, 5000));
    // Removed as soon as the outcome is known, so that the box work that follows is not refused
    // too.
    BoxTesting::setTurnWriteFailure({});
    EXPECT_FALSE(*committed);
    ASSERT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost.at(0).at(0).toString().contains(QStringLiteral("n'a pas pu être écrite sur le disque")));
    // Nothing of the settlement stays, in memory or in the files.
    EXPECT_TRUE(Boxes::getReglements().value().isEmpty());
    // The sale is a credit sale of type "2" again, as addCreditSale stored it, so the debt is
    // still open.
    EXPECT_EQ(Boxes::getVentes().value().values().first()->type, QStringLiteral("2"));
    EXPECT_EQ(Boxes::getUpdates().value().length(), updates);
    // Closing and reopening the box makes it load from its file, so the second check covers the
    // disk and not the values held in memory.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("reglments")).ok());
    const auto reopened = RecordStore::instance().openBox<AllReglement>(QStringLiteral("reglments"));
    ASSERT_TRUE(reopened.ok());
    EXPECT_TRUE(reopened.value().isEmpty());
}
