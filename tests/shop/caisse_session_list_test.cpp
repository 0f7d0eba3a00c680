/*
 * Compares what is updated change by change with what a full read of the boxes gives: the session
 * list against the register records, and the shared sales index against the sales. Each test
 * changes the box in small steps and compares after them, so a failure names the step that broke
 * the match. The last test opens the real page and checks that the grid builds few card widgets
 * however many sessions there are.
 */
#include "caisse_session_fixture.h"

#include "models/store/box.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/caisse/caisse_session_list.h"
#include "ui/virtual_card_grid.h"

#include <QLabel>

namespace {

class CaisseSessionList : public CaisseSessionFixture
{
protected:
    // What the lists read from scratch: one card per session of the records
    // that pass, newest first, with the bounds of all records.
    static void expectAsFromScratch(const SessionList &list, const SessionList::Filter &passes, const char *step)
    {
        const auto box = Boxes::getCaisses().value();
        const CaisseSession::Registers registers(box.values());
        QList<std::shared_ptr<AllCaisse>> records;
        // An empty filter stands for the list of all records and is tested first, so it is never
        // called. The registers above are built before filtering: a session can be bounded by a
        // record that the filter drops.
        for (const auto &r : registers.records())
            if (!passes || passes(*r))
                records << r;
        QList<std::shared_ptr<AllCaisse>> cards = CaisseSession::oneCardPerSession(records);
        CaisseSession::sortNewestFirst(cards);
        // Stops here on a wrong count, before the loop asks the list for a card it does not have.
        // It leaves this helper only; the calling test goes on with its next step.
        ASSERT_EQ(list.count(), cards.size()) << step;
        for (int i = 0; i < cards.size(); ++i) {
            // Pointers are compared, so the list must show the very record held by the box and not
            // an older copy with equal fields.
            EXPECT_EQ(list.card(i), cards.at(i)) << step << " card " << i;
            const SessionCardData data = list.data(i, SessionSalesIndex::shared());
            // The sales are read again for the expected side only, while the list's side goes
            // through the shared index. A stale index therefore shows up as a difference in the
            // figures.
            const SessionCardData fresh = SessionCardData::compute(*cards.at(i), registers, CaisseSession::SessionSales::read());
            EXPECT_EQ(data.open, fresh.open) << step << " card " << i;
            EXPECT_EQ(data.openedAt, fresh.openedAt) << step << " card " << i;
            EXPECT_EQ(data.closedAt, fresh.closedAt) << step << " card " << i;
            EXPECT_EQ(data.figures.total, fresh.figures.total) << step << " card " << i;
            EXPECT_EQ(data.figures.depense, fresh.figures.depense) << step << " card " << i;
            EXPECT_EQ(data.atClosing, fresh.atClosing) << step << " card " << i;
        }
    }
    // Finds the key by pointer identity, so an equal copy is not found. The steps ask with the
    // original record and then put the changed copy under its key.
    static StoreKey keyOf(const std::shared_ptr<AllCaisse> &record)
    {
        for (const auto &[key, r] : Boxes::getCaisses().value().toMap())
            if (r == record)
                return key;
        return StoreKey(QStringLiteral("absent"));
    }
};

// Each change of the box goes to its own session only; after every one the
// lists read as if the box had been read again whole.
TEST_F(CaisseSessionList, ChangesOfTheBoxKeepTheListAsReadWhole)
{
    // The author is trimmed before the comparison, and a record without one counts as empty, so it
    // is not in this list.
    const SessionList::Filter mine = [](const AllCaisse &r) { return r.auteur.value_or(QString()).trimmed() == "u-me"; };
    SessionList all;
    SessionList own(mine);
    all.readAll(Boxes::getCaisses().value().toMap());
    own.readAll(Boxes::getCaisses().value().toMap());
    // Context object of the connection. It is declared after both lists and so destroyed before
    // them, which ends the connection while the lists its lambda refers to still exist.
    QObject follower;
    QObject::connect(Boxes::getCaisses().value().box(), &Box::changed, &follower,
                     [&](const StoreKey &key, const StoreValue &value, bool deleted) {
                         // A deletion is passed on as a null record under its key; the value is
                         // not looked at in that case.
                         const auto record = deleted ? nullptr : std::dynamic_pointer_cast<AllCaisse>(value.toRecord());
                         all.apply(key, record);
                         own.apply(key, record);
                     });
    auto box = Boxes::getCaisses().value();
    // Filled by the steps that add these records and read by later ones, so the order of the steps
    // matters.
    std::shared_ptr<AllCaisse> firstClosing;
    std::shared_ptr<AllCaisse> moved;
    struct Step {
        const char *name;
        std::function<void()> run;
    };
    // The steps are cumulative: each starts from the box the previous one left. B opens at the
    // same 08:00 as A, so the order of two equal times is compared too.
    const Step steps[] = {
        {"opening A", [] { addCaisse("A", "1", "2025-03-05T08:00:00", "u-me", "5000"); }},
        {"sales of A", [] {
             // a1 names register A, while a2 names none and can only reach a session by its date:
             // 09:30 lies after the 08:00 opening. Neither touches the register box, so the lists
             // get no change and must still show the new figures.
             addVente("a1", "2025-03-05 09:00", "2000", "1", "cash", "u-me", "A");
             addVente("a2", "2025-03-05 09:30", "500", "3", "cash", "u-me");
         }},
        {"opening B, same time", [] { addCaisse("B", "1", "2025-03-05T08:00:00", "tok-other", "1000"); }},
        {"closing A", [&] { firstClosing = addCaisse("A", "0", "2025-03-05T18:00:00", "u-me", "0", "7000"); }},
        {"a later closing of A", [] { addCaisse("A", "0", "2025-03-05T19:00:00", "u-me", "0", "7500"); }},
        {"the later closing goes", [&] {
             // The last entry is taken as the 19:00 closing just added. Once it is gone, the
             // closing time of A must fall back to 18:00.
             const auto records = Boxes::getCaisses().value().toMap();
             ASSERT_TRUE(Boxes::getCaisses().value().remove(records.last().first).ok());
         }},
        {"blank session id", [] { addCaisse("  ", "1", "2025-03-06T08:00:00", "u-me"); }},
        {"another user opens C", [&] { moved = addCaisse("C", "1", "2025-03-04T08:00:00", "tok-other"); }},
        {"C becomes this user's D", [&] {
             // A copy is changed and put back, so the stored record is not altered behind the
             // list's back. New id and new author together make the record leave session C, join D
             // despite the blanks around the id, and enter the filtered list it was not in.
             auto copy = std::make_shared<AllCaisse>(*moved);
             copy->cid = QStringLiteral(" D ");
             copy->auteur = QStringLiteral("u-me");
             ASSERT_TRUE(box.put(keyOf(moved), copy).ok());
         }},
        {"first closing of A rewritten earlier", [&] {
             // The only closing left for A moves from 18:00 to 10:00, so the session must end
             // earlier without any record being added or removed.
             auto copy = std::make_shared<AllCaisse>(*firstClosing);
             copy->datec = QStringLiteral("2025-03-05T10:00:00");
             ASSERT_TRUE(box.put(keyOf(firstClosing), copy).ok());
         }},
        {"the opening of A goes", [&] {
             // The first entry is the opening of A from the first step, which leaves A with a
             // closing and no opening.
             ASSERT_TRUE(box.remove(box.toMap().first().first).ok());
         }},
    };
    for (const Step &step : steps) {
        step.run();
        expectAsFromScratch(all, {}, step.name);
        expectAsFromScratch(own, mine, step.name);
    }
}

// The index of the sales follows the box as the session cards read it:
// by register, else by date; cancelled sales left out.
TEST_F(CaisseSessionList, SalesIndexFollowsItsBox)
{
    const QDateTime start(QDate(2025, 3, 5), QTime(8, 0));
    const QDateTime end(QDate(2025, 3, 5), QTime(18, 0));
    auto expectSame = [&](const char *step) {
        const CaisseSession::SessionSales fresh = CaisseSession::SessionSales::read();
        for (const QString &cid : {QStringLiteral("A"), QStringLiteral("B"), QString()}) {
            // Each register is asked for a closed session ending at 18:00 and for one still open,
            // which has no end.
            for (const auto &until : {std::optional<QDateTime>(end), std::optional<QDateTime>()}) {
                QStringList got, want;
                for (const auto &v : SessionSalesIndex::shared().of(cid, start, until))
                    got << v->vid.value_or(QString());
                for (const auto &v : fresh.of(cid, start, until))
                    want << v->vid.value_or(QString());
                // Lists are compared, not sets, so the index must also return the sales in the
                // same order as a full read.
                EXPECT_EQ(got, want) << step << " " << cid.toStdString();
            }
        }
    };
    addVente("a1", "2025-03-05 09:00", "1000", "1", "cash", "tok-shop", "A");
    addVente("d1", "2025-03-05 10:00", "1000");
    // Makes the shared index answer once before the next changes, so that what follows tests its
    // updating and not a first read.
    expectSame("before any change");
    addVente("b1", "2025-03-05 11:00", "700", "1", "Wave", "tok-shop", "B");
    // Edge cases of the window: d2 is exactly at the 08:00 start, late is past the 18:00 end but
    // inside the open window, x carries a cancelling motif, and bad has a date that cannot be
    // read.
    addVente("d2", "2025-03-05 08:00", "300");
    addVente("late", "2025-03-06 08:00", "300");
    addVente("x", "2025-03-05 12:00", "900", "1", "cash", "tok-shop", "", "", "", "", "Vente annulée");
    addVente("bad", "plus tard", "100");
    expectSame("added");
    auto box = Boxes::getVentes().value();
    // d1 goes from a sale placed by date to one of register B, so it must leave the sessions of A.
    // The removed a1 must leave the index altogether.
    for (const auto &[key, v] : box.toMap()) {
        if (v->vid == "d1") {
            auto copy = std::make_shared<AllVente>(*v);
            copy->caisseId = QStringLiteral("B");
            ASSERT_TRUE(box.put(key, copy).ok());
        } else if (v->vid == "a1") {
            ASSERT_TRUE(box.remove(key).ok());
        }
    }
    expectSame("changed and removed");
}

// A shop of many sessions makes the cards in view only; the oldest is there
// once scrolled to.
TEST_F(CaisseSessionList, ListMakesOnlyTheCardsInView)
{
    prefs().setString("uid", "u-me");
    // One session a day from 1 January 2025, so s0 is the oldest and, with the newest first, has
    // index 119.
    for (int i = 0; i < 120; ++i)
        addCaisse(QStringLiteral("s%1").arg(i), "1", QDate(2025, 1, 1).addDays(i).toString("yyyy-MM-ddT08:00:00"));
    push(new Caisse);
    const int shown = int(findAll<QWidget>("caisseCard").size());
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 12);
    auto *list = find<VirtualCardGrid>("caisseList");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 120);
    // Cards are made for the visible part only, so the one of 1 January can be looked for only
    // after scrolling there and letting the page settle.
    list->scrollToItem(119);
    settle();
    QStringList openings;
    for (QWidget *card : findAll<QWidget>("caisseCard"))
        if (auto *line = card->findChild<QLabel *>("caisseCardOpening"))
            openings << line->text();
    EXPECT_TRUE(openings.contains("Ouverture: 01/01/2025 08:00")) << openings.join(", ").toStdString();
}

} // namespace
