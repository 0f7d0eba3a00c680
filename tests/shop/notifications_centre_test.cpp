/*
 * Checks how stored notifications are turned into what a shop user reads, and how an administrator
 * writes, plans and sends broadcasts. The text, date, sorting and recipient rules are called
 * directly with fixed inputs. The page tests first put records in the notifications box, then push
 * a page and read its labels and buttons back by name. The box is the state the records and the
 * page share, so a change saved there has to reach a page already open. The broadcast tests build
 * on the same fixture and also go through a service whose requests and failures they can inspect
 * or set. Snack texts and loading flags mark when an asynchronous step is over, and later clicks
 * depend on those waits.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"
#include "shop_look_fixture.h"

#include "services/notifications/admin_notification_service.h"
#include "services/stock/stock_alert_service.h"
#include "services/stock/stock_service.h"
#include "shop/pages/admin/console/admin_notifications_tab.h"
#include "shop/pages/admin/console/notification_form_page.h"
#include "shop/pages/notifications/notification_presentation.h"
#include "shop/pages/notifications/notifications_page.h"
#include "support/grab.h"
#include "support/theme_check.h"
#include "shop/pages/admin/console/console_look_fixture.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

using namespace NotificationPresentation;

// Builds a record in memory without putting it in the box, which is enough for the presentation
// functions. A null payload leaves the optional field unset, while an empty but non-null string is
// still stored as a payload.
AllNotification notif(const QString &event, const QString &payload, const QString &title = {}, const QString &message = {})
{
    AllNotification n;
    n.id = QStringLiteral("1");
    n.title = title;
    n.message = message;
    n.date = QStringLiteral("2026-03-02T10:00:00.000");
    n.event = event;
    if (!payload.isNull())
        n.payload = payload;
    return n;
}

class NotificationCentre : public ShopFixture
{
protected:
    // Puts a record in the box and returns the same shared pointer, so a test can later change a
    // field and save it as another part of the program would. An empty payload is stored as no
    // payload at all. The message is derived from the id: "n1" gives "Message n1".
    static std::shared_ptr<AllNotification> add(const QString &id, const QDateTime &when, const QString &event, const QString &payload,
                                                 const QString &title = QStringLiteral("Info"), bool read = false)
    {
        auto n = std::make_shared<AllNotification>(id, title, QStringLiteral("Message ") + id, when.toString(Qt::ISODateWithMs), event,
                                                   payload.isEmpty() ? std::nullopt : std::optional<QString>(payload), read);
        // A non-fatal check, because a fatal one needs a function returning void and this one
        // returns the record.
        EXPECT_TRUE(Boxes::getNotifications().value().add(n).ok());
        return n;
    }
    // A moment `seconds` before now that is still today, so that the page groups it
    // under "Aujourd'hui" at whatever hour the test runs (just after midnight too).
    static QDateTime earlierToday(const QDateTime &now, qint64 seconds)
    {
        // At 00:02, asking for 300 seconds would land on 23:57 yesterday, so the later value,
        // 00:00 today, is returned. A test that expects an exact age must therefore first check
        // that the moment was not moved.
        return std::max(now.addSecs(-seconds), now.date().startOfDay());
    }
    // Keeps the order in which the labels are found. Tests rely on it when they take index 0 of
    // several label names as parts of the same first card.
    QStringList texts(const QString &name) const
    {
        QStringList out;
        for (QLabel *l : findAll<QLabel>(name))
            out << l->text();
        return out;
    }
};

TEST_F(NotificationCentre, PlainPresentationsForPayloadsThatAreNotObjects)
{
    const Lookups lookups;
    // An array, a number, a string, broken JSON and blank text all lack the object the details are
    // read from. Each must fall back to the plain form: the default title, and the category as
    // subtitle since the record has no message either.
    for (const char *payload : {"[1,2]", "42", "\"texte\"", "{pas du json", "  "}) {
        const Presentation p = buildPresentation(notif("database_update", QString::fromUtf8(payload)), lookups);
        EXPECT_EQ(p.title, QStringLiteral("Notification")) << payload;
        EXPECT_EQ(p.subtitle, QStringLiteral("Synchronisation")) << payload;
        EXPECT_EQ(p.category, QStringLiteral("Synchronisation"));
        EXPECT_FALSE(p.opensOrder);
    }
    // An event without a label of its own is shown with its underscores turned into spaces, and an
    // empty event still gets a word.
    EXPECT_EQ(eventCategoryLabel("shop_room_joined"), QStringLiteral("shop room joined"));
    EXPECT_EQ(eventCategoryLabel(""), QStringLiteral("Info"));
}

TEST_F(NotificationCentre, OrderPresentations)
{
    // An empty optional is an expectation too: the presentation must leave that field unset, not
    // fill it with an empty string.
    struct Case {
        const char *event;
        const char *payload;
        const char *title, *subtitle;
        std::optional<QString> amount, payment, status, orderId, vtid, saleVid;
        bool paid;
    };
    // The first case shows that the event is matched whatever its case and that the record's
    // message fills in when no items are listed. In the second, table "0" counts as no table, so
    // the 7 comes from the device text, and order id 55 gives vtid "cp_55". In the third, data is
    // an array whose first entry is used; of six items one has a blank name, hence "5 articles".
    // There the vtid "cp_77" yields order 77 and sale "cpvente_77".
    const Case cases[] = {
        {"TABLE_ORDER", R"({"vtid":"v9","tabid":"t3","auteur":"Client web"})", "Commande en ligne", "Message 1", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, QString("v9"), std::nullopt, false},
        {"x", R"({"table":"commandepublic","data":{"id":"55","table":"0","device":"table:  7","items":[{"nom":"Thieb","quantity":2}],"montant":3500,"payment_method":"cash","status":"confirmed"}})",
         "Commande — Table 7", "2× Thieb", QString("3.500"), QString("Espèces"), QString("À encaisser (espèces)"), QString("55"), QString("cp_55"),
         std::nullopt, false},
        {"x", R"({"table":"commandepublic","data":[{"items":[{"nom":"A"},{"nom":"B"},{"nom":" "},{"nom":"C"},{"nom":"D"},{"nom":"E"}],"device":"WEB app","status":"paid","payment_method":"Wave"}],"vtid":"cp_77"})",
         "Commande — En ligne", "5 articles", std::nullopt, QString("Wave"), QString("paid"), QString("77"), QString("cp_77"), QString("cpvente_77"), true},
    };
    const Lookups lookups;
    for (const Case &c : cases) {
        // Adds the payload to every failure message in this pass, since the checks below do not
        // say which case they belong to.
        SCOPED_TRACE(c.payload);
        AllNotification n = notif(QString::fromUtf8(c.event), QString::fromUtf8(c.payload), QString(), QStringLiteral("Message 1"));
        const Presentation p = buildPresentation(n, lookups);
        EXPECT_TRUE(p.opensOrder);
        EXPECT_EQ(p.title, QString::fromUtf8(c.title));
        EXPECT_EQ(p.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(p.category, QStringLiteral("Commande client"));
        EXPECT_EQ(p.amount, c.amount);
        EXPECT_EQ(p.payment, c.payment);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.orderId, c.orderId);
        EXPECT_EQ(p.vtid, c.vtid);
        EXPECT_EQ(p.saleVid, c.saleVid);
        EXPECT_EQ(p.isPaid, c.paid);
    }
    // A kitchen order carries no order to open.
    const Presentation kitchen = buildPresentation(notif("commande_cuisine", R"({"vid":"9","montant":1200,"tableId":"4"})"), lookups);
    // The order must not open although the payload has a vid, an amount and a table; the last two
    // are still shown as "1.200" and "Table 4".
    EXPECT_FALSE(kitchen.opensOrder);
    EXPECT_EQ(kitchen.category, QStringLiteral("Cuisine"));
    EXPECT_EQ(kitchen.tableLabel, std::optional<QString>("Table 4"));
    EXPECT_EQ(kitchen.amount, std::optional<QString>("1.200"));
}

TEST_F(NotificationCentre, GenericPresentationsAndAuthors)
{
    Lookups lookups;
    AllUser awa;
    awa.uid = QStringLiteral("u1");
    awa.nom = QStringLiteral("Awa");
    awa.telephone = QStringLiteral("771112233");
    // The user is registered with both an id and a telephone number; the next payload names its
    // author by the number alone.
    lookups.addUser(awa);
    // The stored title "Notification" says nothing, so it gives way to one built from the action
    // and the table. The author's number is found in the lookups and shown as "Awa".
    const Presentation product = buildPresentation(notif("db_update", R"({"table":"product","action":"update","auteur":"771112233"})", "Notification"), lookups);
    EXPECT_EQ(product.title, QStringLiteral("Modification — Produit"));
    EXPECT_EQ(product.subtitle, QStringLiteral("Mise à jour synchronisée"));
    EXPECT_EQ(product.author, std::optional<QString>("Awa"));
    // The amount is text inside an array here, and must still be read and grouped: "12500" becomes
    // "12.500". The author text is kept as written, capitals included, though no added user has
    // that name.
    const Presentation sale = buildPresentation(notif("db_update", R"({"table":"vente","data":[{"montant":"12500"}],"auteur":"Un CLIENT","shop_nom":"Chez Awa"})"), lookups);
    EXPECT_EQ(sale.subtitle, QStringLiteral("Montant : 12.500"));
    EXPECT_EQ(sale.amount, std::optional<QString>("12.500"));
    EXPECT_EQ(sale.author, std::optional<QString>("Un CLIENT"));
    EXPECT_EQ(sale.shopName, std::optional<QString>("Chez Awa"));
    // An author no user record names is never shown as it is: it may be a
    // sign-in token (a secret). The signed-in user's own shows their name or "Moi".
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-mine"));
    // Both preferences identify the signed-in user, so a payload may name them by token or by uid
    // and get the same treatment.
    prefs().setString(QStringLiteral("uid"), QStringLiteral("u-mine"));
    struct Author {
        const char *nom; // the preference, none when null
        const char *auteur;
        const char *shown;
    };
    // With no name set, or with "aucun" in its place, the user's own entry reads "Moi"; with
    // "Fatou" it reads "Fatou". Someone else's token and "inconnu" are both replaced by
    // "Utilisateur". A telephone number is the exception: it is shown unchanged even though no
    // user record matches it.
    for (const Author &a : {Author{nullptr, "tok-mine", "Moi"}, Author{"Fatou", "tok-mine", "Fatou"},
                            Author{"aucun", "u-mine", "Moi"}, Author{nullptr, "tok-somebody-else", "Utilisateur"},
                            Author{nullptr, "inconnu", "Utilisateur"}, Author{nullptr, "+221 77 000 11 22", "+221 77 000 11 22"}}) {
        // The preference outlives one pass of the loop, so it has to be removed when a case has no
        // name. Otherwise "aucun" from the third case would still be set for those after it.
        if (a.nom)
            prefs().setString(QStringLiteral("nom"), QString::fromUtf8(a.nom));
        else
            prefs().remove(QStringLiteral("nom"));
        const QString payload = QStringLiteral(R"({"auteur":"%1"})").arg(QString::fromUtf8(a.auteur));
        EXPECT_EQ(buildPresentation(notif(QStringLiteral("x"), payload), lookups).author,
                  std::optional<QString>(QString::fromUtf8(a.shown)))
            << a.auteur;
    }
    // Surrounding spaces are dropped, and the accented word itself comes back unchanged.
    EXPECT_EQ(statusLabel(QStringLiteral("  Livrée ")), QStringLiteral("Livrée"));
    EXPECT_EQ(entityTableLabel("ventab"), QStringLiteral("Table"));
    EXPECT_EQ(entityTableLabel("rayon"), QStringLiteral("Rayon"));
}

TEST_F(NotificationCentre, DaysAgesAndOrder)
{
    // One minute past midnight is chosen because it separates the two rules: day labels follow the
    // calendar date, while ages follow the time elapsed.
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 1));
    struct Case { QDateTime when; const char *day; const char *age; };
    // A moment 30 seconds ahead reads as just now instead of giving a negative age. 23:59 the
    // evening before is two minutes old yet already "Hier", and three hours back is 21:01, also
    // yesterday. Three days back still has a relative age, but 2 March at 09:05 is more than seven
    // days old and gets its full date.
    const Case cases[] = {
        {now.addSecs(30), "Aujourd'hui", "À l'instant"},
        {QDateTime(QDate(2026, 3, 9), QTime(23, 59)), "Hier", "Il y a 2 min"},
        {now.addSecs(-3 * 3600), "Hier", "Il y a 3h"},
        {now.addDays(-3), "Samedi 7 mars 2026", "Il y a 3j"},
        {QDateTime(QDate(2026, 3, 2), QTime(9, 5)), "Lundi 2 mars 2026", "02/03/2026 à 09:05"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dayLabel(c.when, now), QString::fromUtf8(c.day));
        EXPECT_EQ(timeAgo(c.when, now), QString::fromUtf8(c.age));
    }
    // By the moment, not the text; unreadable dates last, ties in store order.
    QList<std::pair<QString, QString>> items = {{"a", "pas une date"}, {"b", "2026-03-02T09:00:00"}, {"c", "05/03/2026"},
                                                {"d", "2026-03-02 09:00:00.000"}, {"e", ""}, {"f", "2026-03-10T08:00:00Z"}};
    // The key is a count of milliseconds, so dates written in different formats compare correctly.
    // Returning no value is what sends an unreadable date to the end.
    sortNewestFirst(items, [](const auto &i) -> std::optional<qint64> {
        const auto when = readDate(i.second);
        return when ? std::optional<qint64>(when->toMSecsSinceEpoch()) : std::nullopt;
    });
    QString order;
    for (const auto &i : items)
        order += i.first;
    // f is 10 March; c is read day first as 5 March. b and d are the same moment written two ways,
    // so they keep their order in the list. a and e cannot be read and follow last, also in list
    // order.
    EXPECT_EQ(order, QStringLiteral("fcbdae"));
}

TEST_F(NotificationCentre, TheHourlyCheckTellsOfEachProductUnderItsThresholdOnceADay)
{
    addProduct("LOW", "Savon", "12");
    addProduct("OK", "Riz", "50");
    addProduct("OFF", "Huile", "1");
    StockService::instance().invalidateAll();
    // Savon has 12 left against a minimum of 40, so it is the one to report. Riz, with 50, lies
    // between its 10 and 100. Huile has a single unit, but its limits are zero and its flags are
    // off.
    ASSERT_TRUE(StockService::instance().setStockAlert("LOW", 40, 0, true, false).ok());
    ASSERT_TRUE(StockService::instance().setStockAlert("OK", 10, 100, true, false).ok());
    ASSERT_TRUE(StockService::instance().setStockAlert("OFF", 0, 0, false, false).ok());
    StockAlertService alerts;
    alerts.checkAllAlerts();
    // The second run finds the same shortage on the same day and must add nothing; the single card
    // counted below depends on it.
    alerts.checkAllAlerts();
    auto *page = push(new NotificationsPage, QSize(1000, 900));
    QTRY_COMPARE(page->shownCount(), 1);
    EXPECT_EQ(find<QLabel>("notificationsUnread")->text(), QStringLiteral("1 non lue"));
    EXPECT_EQ(texts("notificationTitle"), QStringList{QStringLiteral("Stock faible : Savon")});
    EXPECT_EQ(texts("notificationSubtitle"), QStringList{QStringLiteral("Stock faible: 12 (minimum: 40)")});
    // The key joins the product and the day, which is what lets the service recognise a shortage
    // it has already reported today.
    EXPECT_TRUE(alerts.notificationKeys().contains(StockAlertService::notificationKey("LOW", Clock::today())));
    grabToPng(page, "notifications_low_stock");
}

TEST_F(NotificationCentre, SeededBoxGroupsCardsAndDeleteAll)
{
    const QDateTime now = Clock::now();
    const QDateTime fiveMinutesAgo = earlierToday(now, 5 * 60);
    add("n1", fiveMinutesAgo, "table_order",
        R"({"table":"commandepublic","data":{"id":"88","table":"7","items":[{"nom":"Thieb","quantity":"2","prix":"1750"}],"montant":"3500","payment_method":"especes"}})",
        "Nouvelle commande");
    add("n2", now.addDays(-1), "database_update", R"({"table":"vente","action":"create","data":{"montant":"9000"}})", "Notification", true);
    add("n3", now.addDays(-9), "admin_notification", "", "Mise à jour", false);
    // This record is the newest and unread, but its event is not listed on the page. Hence three
    // cards out of four records, and two unread ones (n1 and n3) instead of three.
    add("n4", now, "shop_auto_joined", "", "Connexion au magasin");
    auto *page = push(new NotificationsPage, QSize(1000, 900));
    QTRY_COMPARE(page->shownCount(), 3);
    EXPECT_EQ(find<QLabel>("notificationsUnread")->text(), QStringLiteral("2 non lues"));
    const QStringList days = texts("notificationsDay");
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0], QStringLiteral("Aujourd'hui"));
    EXPECT_EQ(days[1], QStringLiteral("Hier"));
    const QStringList titles = texts("notificationTitle");
    ASSERT_EQ(titles.size(), 3);
    // Index 0 is n1 because n4, though newer, has no card. The title comes from the payload's
    // table number and replaces the stored "Nouvelle commande".
    EXPECT_EQ(titles[0], QStringLiteral("Commande — Table 7"));
    EXPECT_EQ(texts("notificationSubtitle")[0], QStringLiteral("2× Thieb"));
    EXPECT_EQ(texts("notificationAmount")[0], QStringLiteral("3.500"));
    EXPECT_TRUE(texts("notificationPayment")[0].endsWith("Espèces"));
    EXPECT_TRUE(texts("notificationStatus")[0].endsWith("À encaisser (espèces)"));
    if (fiveMinutesAgo == now.addSecs(-5 * 60)) { // else midnight is less than five minutes past
        EXPECT_TRUE(texts("notificationAge")[0].endsWith("Il y a 5 min"));
    }
    EXPECT_EQ(texts("notificationItemName"), QStringList{"Thieb"});
    grabToPng(page, "notifications_centre");

    // Unread filter, then a tap on the non-order card only marks it read.
    click(find<QPushButton>("notificationsFilter_unread"));
    // n1 and n3 are left, n2 having been stored as read. The second card is therefore n3, the one
    // without an order to open.
    ASSERT_EQ(page->shownCount(), 2);
    QList<QWidget *> cards = findAll<QWidget>("notificationCard");
    QTest::mouseClick(cards[1], Qt::LeftButton);
    // The card leaves the list because it no longer passes the unread filter; its record stays in
    // the box.
    QTRY_COMPARE(page->shownCount(), 1);
    // Mark all leaves the hidden record alone.
    click(find<QPushButton>("notificationsMarkAll"));
    EXPECT_EQ(find<QLabel>("notificationsEmptyText")->text(), QStringLiteral("Aucune notification non lue"));
    // Starts as true so that the check below also fails if the record has vanished from the box,
    // not just if it was marked read.
    bool hiddenRead = true;
    for (const auto &n : all(Boxes::getNotifications()))
        if (n->event == QStringLiteral("shop_auto_joined"))
            hiddenRead = n->isRead;
    EXPECT_FALSE(hiddenRead);

    // Delete one through its menu, then all: four records remain counted.
    click(find<QPushButton>("notificationsFilter_all"));
    // Under the full filter the cards are n1, n2 and n3, newest first, so index 2 is the oldest,
    // n3.
    auto *menu = findAll<QToolButton>("notificationMenu")[2]->menu();
    menu->actions().first()->trigger();
    WAIT_EQ(snack(), QStringLiteral("Notification supprimée"), 5000);
    // Two listed records and the hidden one remain. Deleting all then reports 3, which shows that
    // the hidden record is deleted and counted along with the listed ones.
    EXPECT_EQ(all(Boxes::getNotifications()).size(), 3);
    click(find<QPushButton>("notificationsDeleteAll"));
    WAIT_FOR(find<QPushButton>("notificationsDeleteAllConfirm"), 5000);
    // The confirmation may exist while it is still moving into place, so the click waits until it
    // has come to rest.
    TestWait::settleAnimations(host.get());
    click(find<QPushButton>("notificationsDeleteAllConfirm"));
    WAIT_EQ(snack(), QStringLiteral("✓ 3 notifications supprimées"), 5000);
    EXPECT_TRUE(all(Boxes::getNotifications()).isEmpty());
    WAIT_FOR(find<QLabel>("notificationsEmptyText"), 5000);
    EXPECT_EQ(find<QLabel>("notificationsEmptyText")->text(), QStringLiteral("Les notifications de votre boutique apparaîtront ici"));
    // With nothing left to delete the button has to go as well; the wait allows for a removal that
    // is not immediate.
    WAIT_FOR(find<QPushButton>("notificationsDeleteAll") == nullptr, 5000);
}

TEST_F(NotificationCentre, EveryScreenReadsInBothModes)
{
    const QDateTime now = Clock::now();
    add("n1", now.addSecs(-5 * 60), "table_order",
        R"({"table":"commandepublic","data":{"id":"88","table":"7","items":[{"nom":"Thieb","quantity":"2","prix":"1750"}],"montant":"3500","payment_method":"especes"}})",
        "Nouvelle commande");
    add("n2", now.addDays(-1), "database_update", R"({"table":"vente","action":"create","data":{"montant":"9000"}})", "Notification", true);
    add("n3", now.addDays(-9), "admin_notification", "", "Mise à jour", false);
    add("n5", now.addSecs(-3600), "table_order",
        R"({"table":"commandepublic","data":{"id":"89","table":"2","items":[{"nom":"Yassa","quantity":"1","prix":"2500"}],"montant":"2500","payment_method":"wave","statut":"paye"}})",
        "Nouvelle commande", true);
    // Drops the host and the navigator together so that no pointer to the previous navigation is
    // used by the next push. Each view is then built from scratch in the mode being checked.
    auto fresh = [this] {
        host.reset();
        navigator = nullptr;
    };
    expectReadableInBothModes(QStringLiteral("notifications_centre"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new NotificationsPage, QSize(1000, 900));
        return host.get();
    });
    // A narrower window than the other views, so the filtered list is also checked with less room
    // for its cards.
    expectReadableInBothModes(QStringLiteral("notifications_unread"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new NotificationsPage, QSize(700, 900));
        click(find<QPushButton>("notificationsFilter_unread"));
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("notifications_delete_all"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new NotificationsPage, QSize(1000, 900));
        click(find<QPushButton>("notificationsDeleteAll"));
        // The builder returns a widget, so it cannot use a fatal check when the confirmation fails
        // to appear. It hands back null after three seconds instead.
        if (!QTest::qWaitFor([this] { return find<QPushButton>("notificationsDeleteAllConfirm") != nullptr; }, 3000))
            return nullptr;
        return host.get();
    });
    // This view has to come last: it marks every record read for good, and the unread view above
    // would have no cards if it ran afterwards.
    expectReadableInBothModes(QStringLiteral("notifications_empty"), [&](ThemeMode) -> QWidget * {
        fresh();
        for (const auto &n : all(Boxes::getNotifications()))
            n->isRead = true, (void)n->save();
        push(new NotificationsPage, QSize(1000, 900));
        click(find<QPushButton>("notificationsFilter_unread"));
        return host.get();
    });
}

TEST_F(NotificationCentre, ALargeBoxBuildsItsCardsAsItScrolls)
{
    QList<std::shared_ptr<AllNotification>> records;
    const QDateTime now = Clock::now();
    // Records are ten minutes apart and numbered from the newest, so T0 must come first and T499,
    // about three and a half days older, last. That makes the titles enough to tell which end of
    // the list is built.
    for (int i = 0; i < 500; ++i)
        records << std::make_shared<AllNotification>(QString::number(i), QStringLiteral("T%1").arg(i), QStringLiteral("M"),
                                                     now.addSecs(-i * 600).toString(Qt::ISODateWithMs), QStringLiteral("db_update"),
                                                     QStringLiteral(R"({"table":"stock"})"), false);
    ASSERT_TRUE(Boxes::getNotifications().value().addAll(records).ok());
    auto *page = push(new NotificationsPage, QSize(900, 800));
    EXPECT_EQ(page->shownCount(), 500);
    // All 500 records are counted, but cards exist for just the part near the view. A page that
    // built one per record would fail here.
    EXPECT_LT(page->builtCardCount(), 20);
    EXPECT_EQ(findAll<QLabel>("notificationTitle").value(0)->text(), QStringLiteral("T0"));
    // Scrolled to its end, again as the end moves: the last cards made, the
    // first ones dropped.
    auto *list = find<QAbstractScrollArea>("notificationsScroll");
    ASSERT_NE(list, nullptr);
    QScrollBar *bar = list->verticalScrollBar();
    // The comma expression moves the bar again on every retry. Building cards can change the total
    // height, so the maximum reached on one try may no longer be the end on the next.
    QTRY_VERIFY((bar->setValue(bar->maximum()), texts("notificationTitle").contains(QStringLiteral("T499"))));
    // Checked together with the count below: building the last cards without releasing the first
    // would pass the scroll test but let the number of widgets grow.
    EXPECT_FALSE(texts("notificationTitle").contains(QStringLiteral("T0")));
    EXPECT_LT(page->builtCardCount(), 20);
}

TEST_F(NotificationCentre, TheListFollowsTheBoxWithoutAReopen)
{
    const QDateTime now = Clock::now();
    add("old", now.addDays(-2), "database_update", "", "Ancienne");
    auto *page = push(new NotificationsPage, QSize(900, 800));
    // The page is open with one record before anything else changes, so what follows tests updates
    // and not the first load.
    EXPECT_EQ(page->shownCount(), 1);
    EXPECT_EQ(find<QLabel>("notificationsUnread")->text(), QStringLiteral("1 non lue"));

    // Added elsewhere (a socket event): listed first, counted unread.
    auto fresh = add("new", now, "database_update", "", "Nouvelle");
    QTRY_COMPARE(page->shownCount(), 2);
    QTRY_COMPARE(texts("notificationTitle").value(0), QStringLiteral("Nouvelle"));
    EXPECT_EQ(find<QLabel>("notificationsUnread")->text(), QStringLiteral("2 non lues"));

    // Read elsewhere: the unread filter no longer lists it.
    click(find<QPushButton>("notificationsFilter_unread"));
    // Both records are unread at this point, so the filter alone hides nothing; the later drop to
    // one can come from nothing but the saved change.
    EXPECT_EQ(page->shownCount(), 2);
    // The pointer is the very record held in the box. Saving it is what announces the change, and
    // the page is not touched directly.
    fresh->isRead = true;
    ASSERT_TRUE(fresh->save().ok());
    QTRY_COMPARE(page->shownCount(), 1);
    QTRY_COMPARE(texts("notificationTitle"), QStringList{"Ancienne"});
    // The label counts unread records, so it falls from 2 to 1 along with the filtered list.
    EXPECT_EQ(find<QLabel>("notificationsUnread")->text(), QStringLiteral("1 non lue"));

    // Deleted elsewhere: gone, the empty text of the filter shown.
    for (const auto &[key, n] : Boxes::getNotifications().value().toMap()) {
        if (n->id == QStringLiteral("old")) {
            ASSERT_TRUE(Boxes::getNotifications().value().remove(key).ok());
        }
    }
    QTRY_COMPARE(page->shownCount(), 0);
    QTRY_COMPARE(find<QLabel>("notificationsEmptyText")->text(), QStringLiteral("Aucune notification non lue"));
    // "Nouvelle" was marked read earlier and is still stored, so it must turn up here even though
    // the unread list is empty.
    click(find<QPushButton>("notificationsFilter_read"));
    EXPECT_EQ(page->shownCount(), 1);
    EXPECT_EQ(texts("notificationTitle"), QStringList{"Nouvelle"});
}

TEST_F(NotificationCentre, AnUnreadableDateJoinsTheGroupOfToday)
{
    const QDateTime now = Clock::now();
    // Going back a plain minute could fall on yesterday just after midnight and spoil the grouping
    // under test.
    add("a", earlierToday(now, 60), "database_update", "", "Récente");
    add("b", now.addDays(-1), "database_update", "", "Hier");
    auto odd = std::make_shared<AllNotification>(QStringLiteral("c"), QStringLiteral("Sans date"), QStringLiteral("M"), QStringLiteral("pas une date"),
                                                 QStringLiteral("database_update"), std::nullopt, false);
    ASSERT_TRUE(Boxes::getNotifications().value().add(odd).ok());
    push(new NotificationsPage, QSize(900, 900));
    // The undated record must neither open a third group nor be dropped.
    QTRY_COMPARE(texts("notificationsDay"), (QStringList{"Aujourd'hui", "Hier"}));
    // Within today's group the dated record goes before the undated one, which in turn stays ahead
    // of yesterday's. The last "Hier" is the title of record b, not the day heading.
    EXPECT_EQ(texts("notificationTitle"), (QStringList{"Récente", "Sans date", "Hier"}));
}

// ---------------------------------------------------------------- broadcasts

TEST_F(NotificationCentre, BroadcastRules)
{
    using namespace AdminNotificationsRules;
    const Json shops = Json::parse(R"([{"id":"1","nom":"Pharma Plus","typebise":"4"},{"id":"2","nom":"Chez Awa","typebise":"3"}])");
    const QList<Json> records = {
        Json::parse(R"({"id":"a","title":"Promo","status":"Sent"})"),
        Json::parse(R"({"id":"b","title":"Rappel","status":"failed"})"),
        Json::parse(R"({"id":"c","title":"Garde","message":"Nuit","status":"scheduled","targetMode":"businessTypes","businessTypes":"4"})"),
        Json::parse(R"({"id":"d","title":"Bilan","status":"sent"})"),
    };
    // Statuses are matched with their case: "Sent" is not recognised and counts as a draft. Record
    // a is thus the single draft below, and the sent filter finds record d alone.
    EXPECT_EQ(normalizeStatus(records[0]), QStringLiteral("draft"));
    EXPECT_EQ(countForStatus(records, "draft"), 1);
    // The result holds positions in the list passed in, not ids or copies, so 3 stands for the
    // fourth record.
    EXPECT_EQ(filtered(records, Filter::sent, "", shops), QList<int>{3});
    // A search of blanks counts as no search and keeps all four records.
    EXPECT_EQ(filtered(records, Filter::all, "   ", shops).size(), 4);
    // The word is in neither the title nor the message of record c. It matches through the name of
    // business type "4", whatever the case of the letters.
    EXPECT_EQ(filtered(records, Filter::all, "PHARMACIE", shops), QList<int>{2});
    EXPECT_EQ(filtered(records, Filter::scheduled, "", shops), QList<int>{2});
    // The title matches, but record b is failed and not a draft: the filter and the search must
    // both hold.
    EXPECT_TRUE(filtered(records, Filter::draft, "rappel", shops).isEmpty());

    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    struct Case { qint64 offset; const char *status; const char *text; };
    // Units are cut down, not rounded: 90 minutes ahead reads "1 h", and 47 h 59 min reads "47 h".
    // Days take over at exactly 48 hours. A moment 30 seconds ahead is written as a date, whereas
    // 20 seconds ago gives "0 min".
    const Case cases[] = {
        {30, "scheduled", "10 mars 2026 · 12:00"}, {90 * 60, "scheduled", "Dans 1 h"}, {47 * 3600 + 59 * 60, "scheduled", "Dans 47 h"},
        {48 * 3600, "scheduled", "Dans 2 j"}, {-20, "sent", "Il y a 0 min"}, {-47 * 3600, "sent", "Il y a 47 h"},
    };
    for (const Case &c : cases) {
        const QDateTime when = now.addSecs(c.offset);
        const QString text = formatWhen(when, QString::fromLatin1(c.status), now);
        if (c.offset == 30)
            EXPECT_TRUE(text.startsWith("10 mars")) << text.toStdString();
        else
            EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    // Relative wording has a limit on both sides: thirty days back and seven days ahead are
    // already outside it.
    EXPECT_FALSE(formatWhen(now.addDays(-30), "sent", now).startsWith("Il y a"));
    EXPECT_FALSE(formatWhen(now.addDays(7), "scheduled", now).startsWith("Dans"));
}

TEST_F(NotificationCentre, RecipientSelection)
{
    using namespace RecipientSelection;
    // The second shop uses "shopid" and "name" in place of "id" and "nom", and the fourth has no
    // id. Both kinds must be read without trouble.
    const Json shops = Json::parse(R"([{"id":"1","nom":"Pharma Plus","typebise":"4"},{"shopid":"2","name":"Chez Awa","typebise":"3"},{"id":"3","nom":"Pharma Nuit","typebise":"4"},{"nom":"Sans id"}])");
    struct Case { AdminNotificationTargetMode mode; QStringList shops, types; int count; const char *summary; bool can; };
    // Counts follow the chosen mode alone: with shops 1 and 3 picked, the leftover type "3" adds
    // nothing. Addressing all shops gives 4, the one without an id included. By type, "4" brings
    // shops 1 and 3 and "3" brings shop 2, while "9" matches none, hence 3 shops. The summary
    // names two types and turns the third into "+1".
    const Case cases[] = {
        {AdminNotificationTargetMode::shops, {}, {}, 0, "Sélectionnez au moins une boutique", false},
        {AdminNotificationTargetMode::shops, {"2"}, {}, 1, "Chez Awa", true},
        {AdminNotificationTargetMode::shops, {"1", "3"}, {"3"}, 2, "2 boutiques sélectionnées", true},
        {AdminNotificationTargetMode::all, {}, {}, 4, "Diffusion à toutes les boutiques", true},
        {AdminNotificationTargetMode::businessTypes, {}, {}, 0, "Choisissez au moins un type", false},
        {AdminNotificationTargetMode::businessTypes, {}, {"4", "3", "9"}, 3, "Pharmacie, Salon +1 · 3 boutiques", true},
    };
    for (const Case &c : cases) {
        Working w;
        w.mode = c.mode;
        w.shops = c.shops;
        w.types = c.types;
        EXPECT_EQ(recipientCount(w, shops), c.count) << c.summary;
        EXPECT_EQ(summaryLabel(w, shops), QString::fromUtf8(c.summary));
        EXPECT_EQ(canConfirm(w, shops), c.can) << c.summary;
    }
    Working all;
    all.mode = AdminNotificationTargetMode::all;
    // Choosing every shop is not enough by itself: with an empty list there is nobody to receive
    // the broadcast.
    EXPECT_FALSE(canConfirm(all, Json::array()));
    EXPECT_EQ(visibleShops(shops, "PHARMA", "").size(), 2u);
    EXPECT_EQ(visibleShops(shops, "", "3").size(), 1u);
    // No shop name contains a 2, so this match comes from the id, here stored under "shopid".
    EXPECT_EQ(visibleShops(shops, "2", "").size(), 1u);
}

// Adds a connected service, two known shops and the steps shared by the broadcast tests. The
// helpers follow the user's path: open the tab, open the form, choose recipients, confirm, save.
class Broadcasts : public NotificationCentre
{
protected:
    void SetUp() override
    {
        NotificationCentre::SetUp();
        online();
        // The service is a single shared instance. Shorter timeouts keep a failing request from
        // holding up a test, and they have to be put back in TearDown or they would carry over
        // into later tests.
        AdminNotificationService::instance().setTimeouts(3000, 2000);
        shops = Json::parse(R"([{"id":"21","nom":"Pharma Plus","typebise":"4"},{"id":"22","nom":"Chez Awa","typebise":"3"}])");
    }
    void TearDown() override
    {
        AdminNotificationService::instance().setTimeouts(15000, 8000);
        NotificationCentre::TearDown();
    }
    AdminNotificationsTab *openTab()
    {
        auto *tab = push(new AdminNotificationsTab(shops, QStringLiteral("Mariama")), QSize(1000, 900));
        // Clicking before the first load is over could act on a list about to be replaced, so the
        // tab is handed over once it is loaded and still.
        EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->isLoading(); }, 5000));
        TestWait::settleAnimations(host.get());
        return tab;
    }
    // Fills the form opened over the tab and sends it to Pharma Plus.
    void composeForPharmaPlus(bool planned)
    {
        openForm();
        type("broadcastFormTitle", "Garde de nuit");
        find<QPlainTextEdit>("broadcastFormMessage")->setPlainText("Ouverture jusqu'à minuit");
        // The first save is deliberate: title and message are filled in but no shop is chosen. The
        // refusal must leave the form open, since the steps below carry on in it.
        click(find<QPushButton>("broadcastFormSave"));
        EXPECT_EQ(snack(), QStringLiteral("Sélectionnez au moins une boutique"));
        openRecipients();
        click(find<QWidget>("recipientShop_21"));
        EXPECT_EQ(find<QLabel>("recipientSummary")->text(), QStringLiteral("Pharma Plus"));
        grabToPng(host.get(), "broadcast_recipients");
        confirmPharmaPlus();
        if (planned) {
            click(find<QWidget>("broadcastModeLater"));
            EXPECT_TRUE(find<QLabel>("broadcastScheduleSummary")->text().startsWith("• Envoi prévu le "));
            grabToPng(find<QWidget>("NotificationFormPage"), "broadcast_form");
        }
        click(find<QPushButton>("broadcastFormSave"));
    }
    // The form pushed over the tab, its page come to rest.
    void openForm()
    {
        click(find<QPushButton>("broadcastCreate"));
        WAIT_FOR(find<QWidget>("NotificationFormPage"), 5000);
        TestWait::settleAnimations(host.get());
    }
    void openRecipients()
    {
        click(find<QWidget>("broadcastTargetCard"));
        WAIT_FOR(find<QWidget>("recipientShop_21"), 5000);
        TestWait::settleAnimations(host.get());
    }
    void confirmPharmaPlus()
    {
        click(find<QPushButton>("recipientConfirm"));
        // The form repeating the chosen shop shows that the selection was handed back; saving
        // before that could still be refused for want of a recipient.
        QTRY_COMPARE(texts("broadcastTargetLabel"), QStringList{QStringLiteral("Pharma Plus")});
        TestWait::settleAnimations(host.get());
    }
    QStringList statuses() const { return texts("broadcastStatus"); }
    Json shops;
};

TEST_F(Broadcasts, ScheduledThenSentNow)
{
    AdminNotificationsTab *tab = openTab();
    EXPECT_NE(find<QWidget>("broadcastEmpty"), nullptr);
    composeForPharmaPlus(true);
    WAIT_EQ(snack(), QStringLiteral("Notification planifiée"), 5000);
    // Both conditions are needed: the record may already be listed while a reload is running, and
    // the card's button is clicked next.
    WAIT_FOR(tab->broadcasts().size() == 1 && !tab->isLoading(), 5000);
    WAIT_EQ(statuses().value(0), QStringLiteral("◷ Planifiée"), 5000);
    Json saved;
    // Looks at what was actually sent to the service, picking the create request out of the others
    // made for loading and sending.
    for (const Json &r : requestsFor("notes"))
        if (r["fields"].value("action", "") == "create")
            saved = r["fields"];
    EXPECT_EQ(saved.value("status", ""), "scheduled");
    EXPECT_EQ(saved.value("shopId", ""), "21");
    grabToPng(tab, "broadcast_list");

    click(find<QPushButton>("broadcastCardSend"));
    WAIT_EQ(snack(), QStringLiteral("Notification envoyée"), 5000);
    WAIT_EQ(statuses().value(0), QStringLiteral("✔ Envoyée"), 5000);
    // Counts over the whole test, so it proves two things: planning the broadcast sent nothing,
    // and one click on the card sent it exactly once.
    int sends = 0;
    for (const Json &r : requestsFor("notes"))
        if (r["fields"].value("action", "") == "send")
            ++sends;
    EXPECT_EQ(sends, 1);
    // What was logged on the way must not contain this token text.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-shop")) << line.toStdString();
}

// The broadcasts list (empty, then with a planned one), the form with its
// planning and the recipients sheet, in the light and the dark look.
TEST_F(Broadcasts, EveryViewReadsInBothModes)
{
    AdminNotificationsTab *tab = openTab();
    // The same open window is checked in both modes, unlike the page tests that rebuild theirs, so
    // the views follow one another as steps of a single session.
    expectReadableInBothModes(host.get(), "broadcast_empty");
    openForm();
    type("broadcastFormTitle", "Garde de nuit");
    find<QPlainTextEdit>("broadcastFormMessage")->setPlainText("Ouverture jusqu'à minuit");
    click(find<QWidget>("broadcastModeLater"));
    expectReadableInBothModes(host.get(), "broadcast_form");
    openRecipients();
    click(find<QWidget>("recipientShop_21"));
    expectReadableInBothModes(host.get(), "broadcast_recipients");
    confirmPharmaPlus();
    click(find<QPushButton>("broadcastFormSave"));
    WAIT_EQ(snack(), QStringLiteral("Notification planifiée"), 5000);
    WAIT_FOR(tab->broadcasts().size() == 1 && !tab->isLoading(), 5000);
    // Waits for the snack to disappear, as it would otherwise be part of the view being checked.
    WAIT_EQ(snack(), QString(), 8000);
    expectReadableInBothModes(host.get(), "broadcast_list");
}

// The preview shows what is typed upright (the title bold), the hints
// slanted; a change of mode keeps it so.
TEST_F(Broadcasts, ThePreviewKeepsItsLettersThroughAChangeOfMode)
{
    // Starts from a known mode so that the switch to dark below is a real change.
    applyThemeForTest(ThemeMode::Light);
    openTab();
    openForm();
    auto *title = find<QLabel>("broadcastPreviewTitle");
    auto *message = find<QLabel>("broadcastPreviewMessage");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(message, nullptr);
    // Nothing is typed yet, so the label shows its hint.
    EXPECT_TRUE(title->font().italic());
    type("broadcastFormTitle", "Garde de nuit");
    find<QPlainTextEdit>("broadcastFormMessage")->setPlainText("Ouverture jusqu'à minuit");
    applyThemeForTest(ThemeMode::Dark);
    // Tested after the switch and not before it: applying a theme can set fonts again, and the
    // typed text must come out of that upright and bold.
    EXPECT_FALSE(title->font().italic());
    EXPECT_TRUE(title->font().bold());
    EXPECT_FALSE(message->font().italic());
    // Emptying the field brings the hint back, and this time the opposite style has to survive the
    // change of mode.
    find<QLineEdit>("broadcastFormTitle")->clear();
    applyThemeForTest(ThemeMode::Light);
    EXPECT_TRUE(title->font().italic());
    EXPECT_FALSE(title->font().bold());
    // The look is shared by the whole program, so it is reset for the tests that follow.
    clearLookForTest();
}

TEST_F(Broadcasts, AFailedSendNowReadsFailed)
{
    // Both sending steps answer with status 500, while creating the record is left to succeed.
    // That separates "saved" from "sent", which the message below has to tell apart.
    ASSERT_TRUE(service->seed(Json{{"notes", Json::parse(R"({"send":{"status":500},"push":{"status":500}})")}}));
    AdminNotificationsTab *tab = openTab();
    composeForPharmaPlus(false);
    WAIT_EQ(snack(), QStringLiteral("Enregistrée mais envoi push échoué — vérifiez les logs"), 8000);
    WAIT_EQ(statuses().value(0), QStringLiteral("⚠ Échec"), 8000);
    // The failed send must neither lose the record nor store it twice.
    ASSERT_EQ(tab->broadcasts().size(), 1);
    // Still editable, and it can be sent again.
    EXPECT_EQ(AdminNotificationsRules::normalizeStatus(tab->broadcasts()[0]), QStringLiteral("failed"));
    // The presence of "Modifier" is what shows that a failed broadcast can still be edited, unlike
    // a sent one.
    QStringList actions;
    for (QAction *a : find<QToolButton>("broadcastMenu")->menu()->actions())
        actions << a->text();
    EXPECT_EQ(actions, (QStringList{"Voir le détail", "Modifier", "Supprimer"}));
}

TEST_F(Broadcasts, FormRefusals)
{
    // The form is pushed without the tab, since its refusals can be read on the page itself.
    auto *form = push(new NotificationFormPage(shops, QStringLiteral("Mariama")), QSize(1000, 900));
    click(find<QPushButton>("broadcastFormSave"));
    EXPECT_TRUE(find<QLabel>("broadcastTitleError")->isVisible());
    EXPECT_TRUE(find<QLabel>("broadcastMessageError")->isVisible());
    // Blanks do not make a title. The message is now filled in, so its error must go while the
    // title's stays.
    type("broadcastFormTitle", "   ");
    find<QPlainTextEdit>("broadcastFormMessage")->setPlainText("Bonjour");
    click(find<QPushButton>("broadcastFormSave"));
    EXPECT_TRUE(find<QLabel>("broadcastTitleError")->isVisible());
    EXPECT_FALSE(find<QLabel>("broadcastMessageError"));
    type("broadcastFormTitle", "Titre");
    // Sets the recipients directly, without going through the sheet, to reach a case of its own:
    // sending by type with no type chosen.
    form->applySelection(AdminNotificationTargetMode::businessTypes, {}, {});
    click(find<QPushButton>("broadcastFormSave"));
    EXPECT_EQ(snack(), QStringLiteral("Sélectionnez au moins un type de boutique"));
    // A planned moment in the past is refused.
    Json old = Json::parse(R"({"id":"5","title":"Ancienne","message":"x","status":"scheduled","scheduledAt":"2020-01-01T10:00:00","targetMode":"all"})");
    navigator->pop();
    TestWait::settleAnimations(host.get());
    push(new NotificationFormPage(shops, QStringLiteral("Mariama"), old), QSize(1000, 900));
    // The record is otherwise complete, with a title, a message and all shops as its target, so
    // the date from 2020 is the one thing left to refuse.
    click(find<QPushButton>("broadcastFormSave"));
    EXPECT_EQ(snack(), QStringLiteral("Choisissez une date et heure futures"));
    // A sent one is read only.
    navigator->pop();
    TestWait::settleAnimations(host.get());
    // The past date stays in the record but no longer matters: once sent, the form offers no save
    // button, shows a banner and locks the title.
    old["status"] = "sent";
    push(new NotificationFormPage(shops, QStringLiteral("Mariama"), old), QSize(1000, 900));
    // The popped form's button goes with its page.
    WAIT_FOR(find<QPushButton>("broadcastFormSave") == nullptr, 5000);
    EXPECT_NE(find<QLabel>("broadcastFormSentBanner"), nullptr);
    EXPECT_FALSE(find<QLineEdit>("broadcastFormTitle")->isEnabled());
}

} // namespace
