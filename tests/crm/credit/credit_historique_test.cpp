/*
 * Checks the credit history by seeding boxes and comparing CreditHistorique::entries, or the shown
 * screen, with what the data should give. Besides fixed cases, one test compares the entries with
 * plainHistory, a slow second reading of the same boxes written with simple loops; both sides are
 * turned into text lines of one format so that they compare directly. The sales behind a
 * settlement are looked for in three steps: those named by its queued change record, then closed
 * sales dated close to it, then the customer's open credit sales. A later step runs only when the
 * earlier ones found nothing.
 */
#include "credit_fixture.h"

#include "crm/credit/credit_historique.h"
#include "services/offline_write.h"
#include "support/grab.h"

#include "core/dates/dates.h"
#include "core/money/lenient_amount.h"

#include <QLabel>
#include <cmath>

namespace {

// What the history lists, read plainly from the whole boxes: each settled
// settlement newest first (unreadable dates last), its customer, closed
// sales, open settlements and amount, one line each.
QStringList plainHistory()
{
    const auto minuteKey = [](const std::optional<QString> &date) {
        return Dates::minuteKey(date.value_or(QString()));
    };
    // Turns the yyyyMMddHHmm key into a running count of minutes, so that differences hold across
    // days and months. For 202503101215 the divisions give 2025, 3, 10, 12 and 15. Subtracting raw
    // keys would not do: from 28 February 23:59 to 1 March 00:00 they differ by 727641 instead of
    // 1.
    const auto minutes = [&](const std::optional<QString> &date) -> std::optional<qint64> {
        const auto k = minuteKey(date);
        if (!k)
            return std::nullopt;
        return QDate(int(*k / 100000000), int(*k / 1000000 % 100), int(*k / 10000 % 100)).toJulianDay() * 1440 + (*k / 100 % 100) * 60 + *k % 100;
    };
    // Readable dates come before unreadable ones, and two unreadable dates count as equal. The
    // sort is stable, so records of the same minute keep their box order, which the compared lines
    // depend on.
    const auto newestFirst = [&](auto &list) {
        std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
            const auto ka = minuteKey(a->date), kb = minuteKey(b->date);
            return ka && kb ? *ka > *kb : ka.has_value() && !kb.has_value();
        });
    };
    // Missing or unreadable amounts count as 0. Each amount is rounded by itself before any sum,
    // halves away from zero, so 2.5 gives 3.
    const auto whole = [](const std::optional<QString> &text) {
        return text ? qint64(std::llround(LenientAmount::read(*text).value_or(0))) : 0;
    };
    const auto reglements = Boxes::getReglements().value().values();
    const auto users = Boxes::getUsers().value().values();
    const auto sales = Boxes::getVentes().value().values();
    const auto updates = Boxes::getUpdates().value().values();
    QList<std::shared_ptr<AllReglement>> settled;
    for (const auto &r : reglements)
        if (r->regled == QStringLiteral("1"))
            settled << r;
    newestFirst(settled);
    QStringList out;
    for (const auto &r : settled) {
        const QString client = r->client.value_or(QString());
        // Stands when no user matches: the raw client value takes the place of the uid and the
        // telephone stays empty.
        QString who = client + QStringLiteral("/Client inconnu/");
        for (const auto &u : users) {
            // The first user in box order that matches by uid or token wins, so a second record
            // with the same uid never changes the name.
            if (u->uid == client || u->token == client) {
                who = u->uid.value_or(QString()) + QLatin1Char('/') + u->nom.value_or(QString()) + QLatin1Char('/') + u->telephone.value_or(QString());
                break;
            }
        }
        QList<std::shared_ptr<AllVente>> credits;
        for (const auto &u : updates) {
            const Json data = u->dataJson();
            // The shape checks come before the lookups because data is const: indexing it cannot
            // create a missing key, so the key has to be known to exist.
            if (u->table != QStringLiteral("reglement") || u->action != QStringLiteral("create") || !data.is_array() || data.empty()
                || !data[0].is_object() || !data[0].contains("rid") || data[0]["rid"] != JsonText::toStd(r->rid.value_or(QString())))
                continue;
            QStringList vids;
            if (data[0].contains("paie") && data[0]["paie"].is_array())
                for (const Json &e : data[0]["paie"])
                    if (e.is_object() && e.contains("vid") && e["vid"].is_string())
                        vids << JsonText::toQString(e["vid"].get<std::string>());
            // Neither customer nor type is checked here, since the change record names the sales
            // itself. If two sales share a vid, both are taken.
            for (const auto &v : sales)
                if (vids.contains(v->vid.value_or(QString())))
                    credits << v;
            // The first record for this rid decides, even when it names no sale that exists.
            break;
        }
        const auto at = minutes(r->date);
        // The window reaches both ways and stops short of eight full days, 11520 minutes. A sale 7
        // days 23:59 away is 11519 minutes off and counts; one exactly 8 days away does not.
        // Without a readable settlement date this step is skipped.
        if (credits.isEmpty() && at)
            for (const auto &v : sales)
                if (v->client == client && v->type == QStringLiteral("1") && minutes(v->date) && std::llabs(*minutes(v->date) - *at) < 8 * 1440)
                    credits << v;
        // Last resort: the customer's open credit sales, whatever their dates.
        if (credits.isEmpty())
            for (const auto &v : sales)
                if (v->client == client && v->type == QStringLiteral("2"))
                    credits << v;
        newestFirst(credits);
        QList<std::shared_ptr<AllReglement>> open;
        // Equal minutes count as before. A settlement whose own date is unreadable gets no open
        // ones, as there is nothing to compare with.
        for (const auto &o : reglements)
            if (at && o->client == client && o->regled == QStringLiteral("0") && minutes(o->date) && *minutes(o->date) <= *at)
                open << o;
        newestFirst(open);
        // The settlement's own montant counts only when no sale was found; otherwise the sum
        // starts at 0 and adds montant less recu for each sale. Returned goods are not looked at,
        // so this reading fits data without return lines.
        qint64 amount = credits.isEmpty() ? whole(r->montant) : 0;
        QStringList line{r->rid.value_or(QString()), who};
        for (const auto &v : credits) {
            line << v->vid.value_or(QString());
            amount += whole(v->montant) - whole(v->recu);
        }
        line << QStringLiteral("|");
        for (const auto &o : open)
            line << o->rid.value_or(QString());
        line << QString::number(amount);
        out << line.join(QLatin1Char(' '));
    }
    return out;
}

// Writes the entries in the very format of plainHistory: rid, uid/name/telephone, sale vids, a
// bar, open settlement rids, amount. A change to one format has to be made in the other, or the
// comparison fails on layout alone.
QStringList listedHistory()
{
    QStringList out;
    for (const auto &e : CreditHistorique::entries()) {
        QStringList line{e.reglement->rid.value_or(QString()),
                         e.client.value(QStringLiteral("uid")).toString() + QLatin1Char('/') + e.client.value(QStringLiteral("nom")).toString()
                             + QLatin1Char('/') + e.client.value(QStringLiteral("telephone")).toString()};
        for (const auto &v : e.credits)
            line << v->vid.value_or(QString());
        line << QStringLiteral("|");
        for (const auto &o : e.reglementsPrecedents)
            line << o->rid.value_or(QString());
        line << QString::number(e.amount);
        out << line.join(QLatin1Char(' '));
    }
    return out;
}

class CreditHistoriqueTest : public CreditFixture
{
protected:
    // Queues the change record that ties a settlement to its sales. The rid has to appear inside
    // data, as the lookup in plainHistory compares that field and not upid.
    static void queueSettlement(const QString &rid, const Json &paie)
    {
        RecordChange change;
        change.upid = rid;
        change.table = QStringLiteral("reglement");
        change.action = QStringLiteral("create");
        change.keyp = QStringLiteral("7");
        change.auteur = QStringLiteral("tok-admin-secret");
        change.data = Json::array({Json{{"rid", JsonText::toStd(rid)}, {"regled", "1"}, {"paie", paie}}});
        ASSERT_TRUE(OfflineWrite::queue(change));
    }
    static QStringList vids(const QList<std::shared_ptr<AllVente>> &list)
    {
        QStringList out;
        for (const auto &v : list)
            out << v->vid.value_or(QString());
        return out;
    }
    // The pointer leads into the list passed in, so the caller must keep that list in a variable
    // while using it. Gives nullptr when the rid is not listed.
    static const CreditHistorique::Entry *find(const QList<CreditHistorique::Entry> &entries, const QString &rid)
    {
        for (const auto &e : entries)
            if (e.reglement->rid == rid)
                return &e;
        return nullptr;
    }
};

TEST_F(CreditHistoriqueTest, withoutSettledSettlementsTheHistoryIsEmpty)
{
    // An open settlement is in the box, so the empty title shows that open ones are not history,
    // not merely that nothing was stored.
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("500"));
    auto *screen = show(new CreditHistorique);
    auto *title = screen->findChild<QLabel *>(QStringLiteral("emptyTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Aucun historique"));
}

TEST_F(CreditHistoriqueTest, aQueuedSettlementClosesExactlyTheSalesOfItsPaie)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-01 10:00"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("2000"), QStringLiteral("1"), QStringLiteral("500"), QStringLiteral("2025-03-05 10:00"));
    // Closed two hours before the settlement, this sale would pass the date window. Its absence
    // from the result shows that paie takes precedence.
    addSale(QStringLiteral("v3"), QStringLiteral("c1"), QStringLiteral("9000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-06 10:00"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("4500"), QStringLiteral("1"), QStringLiteral("2025-03-06 12:00"));
    queueSettlement(QStringLiteral("r1"), Json::parse(R"([{"vid":"v1"},{"vid":"v2"}])"));
    const auto entries = CreditHistorique::entries();
    ASSERT_EQ(entries.size(), 1);
    // The credits come newest first, whereas the log line checked below keeps the order of paie.
    // The amount is 3000 + (2000 - 500) = 4500.
    EXPECT_EQ(vids(entries.at(0).credits), (QStringList{QStringLiteral("v2"), QStringLiteral("v1")}));
    EXPECT_EQ(entries.at(0).amount, 4500);
    EXPECT_TRUE(logged(QStringLiteral("DEBUG credit_historique: Règlement r1 - 2 crédits trouvés depuis \"paie\" (vids: [v1, v2])")));
}

TEST_F(CreditHistoriqueTest, withoutAChangeRecordTheSevenDayWindowThenTheCreditSales)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addUser(QStringLiteral("c2"), QStringLiteral("Binta"), QStringLiteral("78"));
    // 7 days 23 hours 59 minutes before: in; 8 days after: out.
    addSale(QStringLiteral("in"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-02 12:01"));
    addSale(QStringLiteral("out"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-18 12:00"));
    addSale(QStringLiteral("unread"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("bientôt"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("2025-03-10 12:00"));
    // A paie of plain texts names no sale.
    queueSettlement(QStringLiteral("r1"), Json::parse(R"(["out"])"));
    // This customer has no closed sale, so the search falls through to the open one despite its
    // age. The amount is then 700 - 200 = 500, not the 300 of the settlement.
    addSale(QStringLiteral("open2"), QStringLiteral("c2"), QStringLiteral("700"), QStringLiteral("2"), QStringLiteral("200"), QStringLiteral("2025-01-01 10:00"));
    addReglement(QStringLiteral("r2"), QStringLiteral("c2"), QStringLiteral("300"), QStringLiteral("1"), QStringLiteral("2025-02-01 10:00"));
    const auto entries = CreditHistorique::entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).reglement->rid, QStringLiteral("r1"));
    EXPECT_EQ(vids(entries.at(0).credits), QStringList{QStringLiteral("in")});
    EXPECT_EQ(vids(entries.at(1).credits), QStringList{QStringLiteral("open2")});
    EXPECT_EQ(entries.at(1).amount, 500);
}

TEST_F(CreditHistoriqueTest, openSettlementsAtOrBeforeTheSettledOne)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addReglement(QStringLiteral("before"), QStringLiteral("c1"), QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("2025-03-01 10:00"));
    // Seconds are ignored: 12:00:59 falls in the same minute as the settlement at 12:00 and
    // counts, while 12:01 is later and does not.
    addReglement(QStringLiteral("same"), QStringLiteral("c1"), QStringLiteral("200"), QStringLiteral("0"), QStringLiteral("2025-03-10 12:00:59"));
    addReglement(QStringLiteral("after"), QStringLiteral("c1"), QStringLiteral("300"), QStringLiteral("0"), QStringLiteral("2025-03-10 12:01"));
    addReglement(QStringLiteral("closed"), QStringLiteral("c1"), QStringLiteral("400"), QStringLiteral("1"), QStringLiteral("2025-03-02 10:00"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("2025-03-10 12:00"));
    const auto entries = CreditHistorique::entries();
    // The settlement named "closed" has an entry of its own, so the wanted one is looked up by rid
    // rather than by position.
    const auto *entry = find(entries, QStringLiteral("r1"));
    ASSERT_NE(entry, nullptr);
    QStringList rids;
    for (const auto &r : entry->reglementsPrecedents)
        rids << r->rid.value_or(QString());
    EXPECT_EQ(rids, (QStringList{QStringLiteral("same"), QStringLiteral("before")}));
    // Without credits the amount is the settlement's own.
    EXPECT_EQ(entry->amount, 1000);
}

TEST_F(CreditHistoriqueTest, theScreenListsNewestFirstAndNamesUnknownCustomers)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("12500"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-09 10:00"));
    // Open and two days older than r1, so it appears among the details of r1 as the row clicked
    // further down.
    addReglement(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("2000"), QStringLiteral("0"), QStringLiteral("2025-03-08 10:00"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("10500"), QStringLiteral("1"), QStringLiteral("2025-03-10 16:45"));
    addReglement(QStringLiteral("r2"), QStringLiteral("ghost"), QStringLiteral("800"), QStringLiteral("1"), QStringLiteral("2025-02-10 09:30"));
    auto *screen = show(new CreditHistorique);
    const auto names = screen->findChildren<QLabel *>(QStringLiteral("entryName"));
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.at(0)->text(), QStringLiteral("AWA NDIAYE"));
    EXPECT_EQ(names.at(1)->text(), QStringLiteral("CLIENT INCONNU"));
    // The first header belongs to r1, the newer of the two settled ones.
    auto *header = screen->findChildren<QWidget *>(QStringLiteral("entryHeader")).at(0);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(screen->findChildren<QWidget *>(QStringLiteral("entryDetails")).at(0)->isVisible());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("credit_historique")).isEmpty());
    auto *precedent = screen->findChild<QWidget *>(QStringLiteral("precedentRow"));
    ASSERT_NE(precedent, nullptr);
    QTest::mouseClick(precedent, Qt::LeftButton, {}, QPoint(5, 5));
    CreditClient *client = nullptr;
    // The lookup is repeated until the new page is current; the cast gives nullptr while another
    // kind of page is. The assignment inside the condition keeps the page for the checks that
    // follow.
    QTRY_VERIFY((client = qobject_cast<CreditClient *>(window->navigator->currentPage())) != nullptr);
    EXPECT_EQ(client->uid(), QStringLiteral("c1"));
    EXPECT_EQ(client->displayName(), QStringLiteral("Awa Ndiaye"));
}

// A long history makes the entries in view only, and an entry's details
// when it is opened; an opened entry is tall enough for them and pushes the
// next one down.
TEST_F(CreditHistoriqueTest, aLongHistoryMakesTheEntriesInViewAndDetailsWhenOpened)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    // These sales keep the default type "2" and there is no closed sale, so every one of the 200
    // settlements falls back to the same six credits. That is where the six items expected in the
    // details come from.
    for (int i = 0; i < 6; ++i)
        addSale(QStringLiteral("v%1").arg(i), QStringLiteral("c1"), QStringLiteral("1000"));
    for (int i = 0; i < 200; ++i)
        addReglement(QStringLiteral("r%1").arg(i), QStringLiteral("c1"), QStringLiteral("500"), QStringLiteral("1"),
                     QDate(2024, 1, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd 10:00")));
    auto *screen = show(new CreditHistorique);
    const auto cards = screen->findChildren<QWidget *>(QStringLiteral("historiqueEntry"));
    EXPECT_GT(cards.size(), 0);
    // A loose bound: it leaves room for changes in card height, yet fails if a widget is made for
    // each of the 200 entries.
    EXPECT_LT(cards.size(), 30);
    EXPECT_TRUE(screen->findChildren<QWidget *>(QStringLiteral("entryDetails")).isEmpty());
    EXPECT_EQ(screen->shown().size(), 200);

    auto *header = screen->findChildren<QWidget *>(QStringLiteral("entryHeader")).at(0);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
    QWidget *details = nullptr;
    // The details do not exist before the click, so the search itself has to be repeated, not just
    // the visibility check.
    QTRY_VERIFY((details = screen->findChild<QWidget *>(QStringLiteral("entryDetails"))) != nullptr && details->isVisible());
    QWidget *opened = details->parentWidget();
    QTRY_VERIFY(opened->height() >= opened->sizeHint().height());
    EXPECT_EQ(details->findChildren<QWidget *>(QStringLiteral("creditItem")).size(), 6);
    QWidget *next = nullptr;
    // Finds the nearest visible card below the opened one by position, because the order of
    // findChildren need not follow the order on screen.
    for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("historiqueEntry")))
        if (card->isVisible() && card != opened && card->y() > opened->y() && (!next || card->y() < next->y()))
            next = card;
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next->y(), opened->y() + opened->height());
}

// Customers found by uid or token (the first of a uid kept), sales of every
// kind and date, queued and unqueued settlements: the list is the plain
// reading of the boxes, and stays so as sales and users change afterwards.
TEST_F(CreditHistoriqueTest, theListIsThePlainReadingOfTheBoxesAsTheyChange)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addUser(QStringLiteral("u2"), QStringLiteral("Binta"), QStringLiteral("78"), QStringLiteral("tk2"));
    // A second record for c1: the name shown must remain "Awa".
    addUser(QStringLiteral("c1"), QStringLiteral("Awa bis"), QStringLiteral("79"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("3000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-01 10:00"));
    addSale(QStringLiteral("v2"), QStringLiteral("c1"), QStringLiteral("2000,5"), QStringLiteral("1"), QStringLiteral("500"), QStringLiteral("2025-03-05 10:00"));
    addSale(QStringLiteral("v3"), QStringLiteral("c1"), QStringLiteral("abc"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-02-01 10:00"));
    addSale(QStringLiteral("v4"), QStringLiteral("c1"), QStringLiteral("900"), QStringLiteral("2"), QStringLiteral("100"), QStringLiteral("plus tard"));
    addSale(QStringLiteral("v5"), QStringLiteral("tk2"), QStringLiteral("700"), QStringLiteral("2"), QStringLiteral("200"), QStringLiteral("2025-01-01 10:00"));
    addSale(QStringLiteral("v6"), QStringLiteral("tk2"), QStringLiteral("800"), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("2025-01-02 10:00"));
    addSale(QStringLiteral("v7"), QStringLiteral("c3"), QStringLiteral("400"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-01-03 10:00"));
    addSale(QStringLiteral("v8"), QStringLiteral("c3"), QStringLiteral("500"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-01-04 10:00"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("4500"), QStringLiteral("1"), QStringLiteral("2025-03-06 12:00"));
    addReglement(QStringLiteral("r2"), QStringLiteral("c1"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("2025-03-09 12:00"));
    addReglement(QStringLiteral("r3"), QStringLiteral("tk2"), QStringLiteral("600"), QStringLiteral("1"), QStringLiteral("2025-02-20 08:00"));
    addReglement(QStringLiteral("r4"), QStringLiteral("c3"), QStringLiteral("50"), QStringLiteral("1"), QStringLiteral("bientôt"));
    addReglement(QStringLiteral("r5"), QStringLiteral("c3"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("2024-12-01 08:00"));
    addReglement(QStringLiteral("o1"), QStringLiteral("c1"), QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("2025-03-01 08:00"));
    addReglement(QStringLiteral("o2"), QStringLiteral("tk2"), QStringLiteral("20"), QStringLiteral("0"), QStringLiteral("2025-02-01 08:00"));
    addReglement(QStringLiteral("o3"), QStringLiteral("c1"), QStringLiteral("30"), QStringLiteral("0"), QStringLiteral("2025-03-08 08:00"));
    // Names v1 and v3 only; the plain text "v4" and the null vid must be ignored. v3 is still of
    // type "2", which does not matter for sales named by paie.
    queueSettlement(QStringLiteral("r1"), Json::parse(R"([{"vid":"v1"},{"vid":"v3"},"v4",{"vid":null}])"));
    const QStringList before = plainHistory();
    ASSERT_EQ(before.size(), 5);
    EXPECT_EQ(listedHistory(), before);

    // Changes made after the list was first read.
    changeSale(QStringLiteral("v1"), [](AllVente &v) { v.type = QStringLiteral("3"); });
    // Moves v8 to within three days of r5, so r5 now takes this closed sale of 500 instead of
    // falling back to v7 with 400.
    changeSale(QStringLiteral("v8"), [](AllVente &v) { v.date = QStringLiteral("2024-11-28 08:00"); });
    changeSale(QStringLiteral("v5"), [](AllVente &v) { v.client = QStringLiteral("c3"); });
    addSale(QStringLiteral("v9"), QStringLiteral("c1"), QStringLiteral("1200"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-12 10:00"));
    // A second sale with the vid v3, for another customer. It joins the credits of r1 through
    // paie, and becomes the fallback of r3, which has just lost v5.
    addSale(QStringLiteral("v3"), QStringLiteral("tk2"), QStringLiteral("300"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2025-02-02 10:00"));
    for (const auto &[key, vente] : Boxes::getVentes().value().toMap()) {
        if (vente->vid == QStringLiteral("v2")) {
            ASSERT_TRUE(Boxes::getVentes().value().remove(key).ok());
        }
    }
    // Until now c3 was unknown, so r4 and r5 change from "Client inconnu" to this name.
    addUser(QStringLiteral("c3"), QStringLiteral("Coumba"), QStringLiteral("70"));
    const QStringList after = plainHistory();
    // Guards the next check: if the changes had no effect on the plain reading, a list that was
    // never refreshed would pass as well.
    EXPECT_NE(after, before);
    EXPECT_EQ(listedHistory(), after);
}

} // namespace

// A credit sale of 10 000 (two units of 5 000) settled after goods came
// back: the history shows what was owed on it, returns taken off, as the
// account did when the settlement closed it.
TEST_F(CreditHistoriqueTest, aSettledCreditShowsWhatWasOwedOnceItsReturnsAreTakenOff)
{
    // With one unit of 5000 back, 10000 - 5000 - 2000 gives 3000. In the last case 10000 - 5000 -
    // 8000 would be -3000, and the amount expected is 0, so the sum owed does not go below zero.
    const struct {
        const char *name;
        const char *recu;
        const char *returned;
        qint64 amount;
    } cases[] = {
        {"nothing returned", "0", "", 10000},
        {"half returned", "0", "1.0", 5000},
        {"half returned, 2 000 paid at the sale", "2000", "1.0", 3000},
        {"half returned, 8 000 paid at the sale", "8000", "1.0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case empties the boxes itself; a return left
        // from the case before would lower the next amount. Users are not cleared, which just adds
        // further records for the same c1.
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getReglements().value().clear().ok());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
        addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("10000"), QStringLiteral("1"),
                QString::fromUtf8(c.recu), QStringLiteral("2025-03-01 10:00"));
        addLine(QStringLiteral("v1"), QStringLiteral("p1"), QStringLiteral("Pagne"), QStringLiteral("2"), QStringLiteral("5000"));
        // An empty text means no return record at all, rather than one with a quantity of zero.
        if (*c.returned) {
            auto back = std::make_shared<AllRetourItem>();
            back->id = back->retourId = QStringLiteral("1740823200000");
            // The return repeats the vid, pid, name and price of the sale line, and differs from
            // it in quantity: "1.0" against "2", which also puts a decimal text through the
            // reading.
            back->vid = QStringLiteral("v1");
            back->pid = QStringLiteral("p1");
            back->nom = QStringLiteral("Pagne");
            back->quant = QString::fromUtf8(c.returned);
            back->prix = QStringLiteral("5000");
            back->typeString = QStringLiteral("NON_ENDOMMAGE");
            back->stockRestore = QStringLiteral("1");
            ASSERT_TRUE(Boxes::getRetourItems().value().add(back).ok());
        }
        // The settlement's montant is 5000 in every case, so results of 10000, 3000 and 0 show
        // that the amount comes from the sale. The 0 also shows that a fully covered credit does
        // not fall back to the montant.
        addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("5000"), QStringLiteral("1"),
                     QStringLiteral("2025-03-06 12:00"));
        queueSettlement(QStringLiteral("r1"), Json::parse(R"([{"vid":"v1"}])"));
        const auto entries = CreditHistorique::entries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries.at(0).amount, c.amount);
    }
}
