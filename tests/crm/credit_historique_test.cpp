/*
 * Checks the credit history: how a settled settlement is matched with the sales it closed and the
 * open settlements before it, and how the page presents the result. The data tests store records
 * through the fixture, queue a change record where one is needed, and read
 * CreditHistorique::entries. The sales come from the paie list of the queued record if it names
 * any, else from a window of days around the settlement, else from the customer's open credit
 * sales. A queued record and its settlement are joined by rid, so both must carry the same one.
 */
#include "credit_fixture.h"

#include "crm/credit_historique.h"
#include "services/offline_write.h"
#include "support/grab.h"

#include <QLabel>

namespace {

class CreditHistoriqueTest : public CreditFixture
{
protected:
    // Queues the creation of a settled settlement, with the rid both as the change's id and inside
    // the data. The paie goes in untouched, so a test can also pass a shape that names no sale. A
    // failed ASSERT leaves only this helper, not the calling test.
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
    // A sale without a vid gives an empty text instead of being skipped, so the length of the list
    // stays true.
    static QStringList vids(const QList<std::shared_ptr<AllVente>> &list)
    {
        QStringList out;
        for (const auto &v : list)
            out << v->vid.value_or(QString());
        return out;
    }
    // The pointer leads into the caller's list, which must outlive it; null means that the
    // settlement has no entry.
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
    // This settlement is still open, and an open one makes no entry of its own.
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
    // Settled two hours before the settlement, this sale would fit the window of days. Its absence
    // from the credits shows that a paie naming sales is used alone.
    addSale(QStringLiteral("v3"), QStringLiteral("c1"), QStringLiteral("9000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2025-03-06 10:00"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("4500"), QStringLiteral("1"), QStringLiteral("2025-03-06 12:00"));
    queueSettlement(QStringLiteral("r1"), Json::parse(R"([{"vid":"v1"},{"vid":"v2"}])"));
    const auto entries = CreditHistorique::entries();
    ASSERT_EQ(entries.size(), 1);
    // The credits come newest first, 5 March before 1 March, although the paie names v1 first; the
    // logged text keeps the order of the paie. Their sum is 3000 + (2000 - 500) = 4500.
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
    // A date that cannot be read has no place in the window, so this sale stays out.
    addSale(QStringLiteral("unread"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("bientôt"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("2025-03-10 12:00"));
    // A paie of plain texts names no sale.
    queueSettlement(QStringLiteral("r1"), Json::parse(R"(["out"])"));
    // The only sale of c2 is 31 days older than its settlement, so the window finds nothing and
    // the credit sales still open are taken.
    addSale(QStringLiteral("open2"), QStringLiteral("c2"), QStringLiteral("700"), QStringLiteral("2"), QStringLiteral("200"), QStringLiteral("2025-01-01 10:00"));
    addReglement(QStringLiteral("r2"), QStringLiteral("c2"), QStringLiteral("300"), QStringLiteral("1"), QStringLiteral("2025-02-01 10:00"));
    const auto entries = CreditHistorique::entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).reglement->rid, QStringLiteral("r1"));
    EXPECT_EQ(vids(entries.at(0).credits), QStringList{QStringLiteral("in")});
    EXPECT_EQ(vids(entries.at(1).credits), QStringList{QStringLiteral("open2")});
    // With credits found, the amount is what they leave to pay, 700 - 200 = 500, and not the 300
    // of the settlement.
    EXPECT_EQ(entries.at(1).amount, 500);
}

TEST_F(CreditHistoriqueTest, openSettlementsAtOrBeforeTheSettledOne)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addReglement(QStringLiteral("before"), QStringLiteral("c1"), QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("2025-03-01 10:00"));
    // Times are compared by the minute: 12:00:59 counts as the same moment as 12:00, while 12:01
    // is already after.
    addReglement(QStringLiteral("same"), QStringLiteral("c1"), QStringLiteral("200"), QStringLiteral("0"), QStringLiteral("2025-03-10 12:00:59"));
    addReglement(QStringLiteral("after"), QStringLiteral("c1"), QStringLiteral("300"), QStringLiteral("0"), QStringLiteral("2025-03-10 12:01"));
    // Older than r1 but settled itself, so it must not show among the open ones before it.
    addReglement(QStringLiteral("closed"), QStringLiteral("c1"), QStringLiteral("400"), QStringLiteral("1"), QStringLiteral("2025-03-02 10:00"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("2025-03-10 12:00"));
    const auto entries = CreditHistorique::entries();
    // "closed" is a settled one too, so the entry is looked up by rid and not by position.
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
    // Open and two days older than r1, this settlement gives the row that is clicked further down.
    addReglement(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("2000"), QStringLiteral("0"), QStringLiteral("2025-03-08 10:00"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("10500"), QStringLiteral("1"), QStringLiteral("2025-03-10 16:45"));
    // No user has this id. The entry must still be listed, under a general name.
    addReglement(QStringLiteral("r2"), QStringLiteral("ghost"), QStringLiteral("800"), QStringLiteral("1"), QStringLiteral("2025-02-10 09:30"));
    auto *screen = show(new CreditHistorique);
    const auto names = screen->findChildren<QLabel *>(QStringLiteral("entryName"));
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.at(0)->text(), QStringLiteral("AWA NDIAYE"));
    EXPECT_EQ(names.at(1)->text(), QStringLiteral("CLIENT INCONNU"));
    auto *header = screen->findChildren<QWidget *>(QStringLiteral("entryHeader")).at(0);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(screen->findChildren<QWidget *>(QStringLiteral("entryDetails")).at(0)->isVisible());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("credit_historique")).isEmpty());
    auto *precedent = screen->findChild<QWidget *>(QStringLiteral("precedentRow"));
    ASSERT_NE(precedent, nullptr);
    QTest::mouseClick(precedent, Qt::LeftButton, {}, QPoint(5, 5));
    CreditClient *client = nullptr;
    // The pointer is set within the repeated condition, so the page that ends the wait is the one
    // checked next.
    QTRY_VERIFY((client = qobject_cast<CreditClient *>(window->navigator->currentPage())) != nullptr);
    EXPECT_EQ(client->uid(), QStringLiteral("c1"));
    // The list shows the name in capitals, but the account receives it as stored.
    EXPECT_EQ(client->displayName(), QStringLiteral("Awa Ndiaye"));
}

// A long history makes the entries in view only, and an entry's details
// when it is opened; an opened entry is tall enough for them and pushes the
// next one down.
TEST_F(CreditHistoriqueTest, aLongHistoryMakesTheEntriesInViewAndDetailsWhenOpened)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    for (int i = 0; i < 6; ++i)
        addSale(QStringLiteral("v%1").arg(i), QStringLiteral("c1"), QStringLiteral("1000"));
    // One settled settlement a day, from 1 January to 18 July 2024. The "10:00" in the format
    // holds no pattern letters and is copied as it stands.
    for (int i = 0; i < 200; ++i)
        addReglement(QStringLiteral("r%1").arg(i), QStringLiteral("c1"), QStringLiteral("500"), QStringLiteral("1"),
                     QDate(2024, 1, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd 10:00")));
    auto *screen = show(new CreditHistorique);
    const auto cards = screen->findChildren<QWidget *>(QStringLiteral("historiqueEntry"));
    EXPECT_GT(cards.size(), 0);
    EXPECT_LT(cards.size(), 30);
    // Details are made on opening only, so none may exist yet, though all 200 entries are known to
    // the page.
    EXPECT_TRUE(screen->findChildren<QWidget *>(QStringLiteral("entryDetails")).isEmpty());
    EXPECT_EQ(screen->shown().size(), 200);

    auto *header = screen->findChildren<QWidget *>(QStringLiteral("entryHeader")).at(0);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
    QWidget *details = nullptr;
    // The widget does not exist before the click, so the wait is first for it to be found and then
    // for it to be visible; the order of the two conditions keeps a null pointer from being used.
    QTRY_VERIFY((details = screen->findChild<QWidget *>(QStringLiteral("entryDetails"))) != nullptr && details->isVisible());
    QWidget *opened = details->parentWidget();
    // The entry may reach its full height only after a new layout, so the height is asked for
    // until it fits the content.
    QTRY_VERIFY(opened->height() >= opened->sizeHint().height());
    EXPECT_EQ(details->findChildren<QWidget *>(QStringLiteral("creditItem")).size(), 6);
    // Finds the nearest visible card below the opened one, that is the smallest y greater than its
    // own, since the order of findChildren need not be the order on screen.
    QWidget *next = nullptr;
    for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("historiqueEntry")))
        if (card->isVisible() && card != opened && card->y() > opened->y() && (!next || card->y() < next->y()))
            next = card;
    ASSERT_NE(next, nullptr);
    // The next card may begin no higher than the lower edge of the opened one, or it would cover
    // the details.
    EXPECT_GE(next->y(), opened->y() + opened->height());
}

} // namespace
