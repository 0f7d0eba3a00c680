// The product detail screen driven as a user does, grabbed to pictures.
#include "core/dates/clock.h"
#include "product/product_detail_fixture.h"

#include "crm/look_check.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/charts/line_chart.h"

#include "models/store/record_store.h"
#include "platform/settings.h"
#include "product/addeur/addeur.h"
#include "product/detail/product_state.h"
#include "product/detail/stock_alert_dialog.h"
#include "services/stock/stock_alert_service.h"
#include "services/stock/stock_service.h"
#include "support/grab.h"
#include "support/qtry.h"
#include "ui/entrance_animations.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>

namespace {
const QString kDetailMinus = QString(QChar(0x2212));

// Looks for null first, so a missing button is a failed check and not a crash. The ASSERT leaves
// only this helper: the test that called it goes on.
void detailClick(QWidget *w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

QStringList detailTabTexts(Product *screen)
{
    QStringList out;
    for (int i = 0; i < screen->tabBar()->count(); ++i)
        out << screen->tabBar()->tabText(i);
    return out;
}
} // namespace

class ProductDetailTest : public ProductDetailFixture
{
protected:
    // The environment belongs to the whole process. The variable is removed and the settings are
    // read again, so that a value set by adminToken() does not reach the next test.
    void TearDown() override
    {
        qunsetenv("TEVO_ADMIN_TOKEN");
        Settings::instance().reload();
        ProductDetailFixture::TearDown();
    }
    static void adminToken(const QByteArray &value)
    {
        // The variable has to be set before reload(); the other way round, Settings would still
        // hold the earlier value.
        qputenv("TEVO_ADMIN_TOKEN", value);
        Settings::instance().reload();
    }
};

// Stock of G1: 10 at creation + 5 entered - 2 taken out - 5 sold = 8. The exit is an entry like
// the others, told apart by its negative quantity.
TEST_F(ProductDetailTest, GoodShowsItsRecapWithTheBatchSplitAndChart)
{
    auto p = good("G1", "10", "1000");
    // Written day first, while the expiry of the batch below is written year first: both forms
    // have to be read as dates.
    p->expiration = Clock::today().addDays(5).toString("dd/MM/yyyy");
    ASSERT_TRUE(p->save().ok());
    const QString past = Clock::today().addDays(-3).toString("yyyy-MM-dd");
    entry("G1", "5", daysAgo(4), past);
    entry("G1", "-2", daysAgo(3));
    sale("G1", "5", daysAgo(1));
    Product *screen = open(p);
    EXPECT_EQ(detailTabTexts(screen).size(), 3);
    selectTab(screen, 2);
    QTRY_VERIFY(find<QLabel>("resumeStock"));
    EXPECT_EQ(textOf("resumeStock"), "8 unité(s) en stock = 10 (création) + 5 entrées " + kDetailMinus + " 2 sorties "
                                         + kDetailMinus + " 5 ventes.");
    EXPECT_EQ(textOf("stockActuel"), "8");
    EXPECT_EQ(textOf("recapExpiryBadge"), "⚠ 5j");
    EXPECT_EQ(textOf("titleExpiryBadge"), "⚠ 5j") << "a day-first expiry gives the title its badge";
    EXPECT_FALSE(find<QLabel>("batchesHeading")) << "no split before the detail is opened";

    detailClick(find<QPushButton>("recapDetailsToggle"));
    QTRY_VERIFY(find<QLabel>("batchesHeading"));
    // Sold first from the creation stock: 10 - 5 leaves 5 of it, then the
    // expired batch of 5 stays whole, the exit takes nothing.
    const auto d = screen->state()->getStockDetails(true);
    // The two parts come to 10 while the stock shows 8. The difference is the exit of 2, which the
    // split passes over.
    EXPECT_EQ(d.quantiteExpiree, 5);
    EXPECT_EQ(d.quantiteNonExpiree, 5);
    QTRY_VERIFY(find<LineChart>("stockChart"));
    // From the 10 of the creation to the 8 of today: (8 - 10) / 10 = -20 %.
    EXPECT_EQ(textOf("stockEvolutionText"), "-20.0% sur la période");
    TestWait::settleAnimations(screen);
    grabToPng(screen, "product_detail_recap_good");
}

// Batches are used up oldest first, expired or not. The sale of 12 takes the 10 of the older,
// expired batch and 2 of the next one, which leaves 0 expired and 10 - 2 = 8 still good.
TEST_F(ProductDetailTest, ExpirySplitOfTheDoneCase)
{
    auto p = good("G2", "0");
    entry("G2", "10", daysAgo(10), Clock::today().addDays(-2).toString("yyyy-MM-dd"));
    entry("G2", "10", daysAgo(5), "31/12/2030");
    sale("G2", "12", daysAgo(1));
    Product *screen = open(p, QSize(800, 900));
    selectTab(screen, 2);
    QTRY_VERIFY(find<QPushButton>("recapDetailsToggle"));
    detailClick(find<QPushButton>("recapDetailsToggle"));
    QTRY_VERIFY(find<QLabel>("batchesHeading"));
    QStringList rows;
    // findChildren() returns hidden rows too, so the visible ones are picked out before their
    // names are compared.
    for (QWidget *row : window->findChildren<QWidget *>("summaryRow"))
        if (row->isVisible())
            rows << row->accessibleName();
    EXPECT_TRUE(rows.contains("Non expirés"));
    EXPECT_FALSE(rows.contains("Expirés")) << "0 expired shows no row";
    EXPECT_EQ(screen->state()->recapCache()->stockDetails->quantiteNonExpiree, 8);
    EXPECT_EQ(screen->state()->recapCache()->stockDetails->quantiteExpiree, 0);
    TestWait::settleAnimations(screen);
    grabToPng(screen, "product_detail_recap_split_narrow");
}

// The chart's first point is the day 29 days ago and its last, index 29, is today. The change is
// measured between these two ends, (1 - 4) / 4 = -75 %, and the total adds up both sales, 4 + 1 =
// 5.
TEST_F(ProductDetailTest, ServiceHasTwoTabsAndItsSalesChart)
{
    auto p = service("S1", "5000");
    sale("S1", "4", daysAgo(29));
    sale("S1", "1", daysAgo(0));
    Product *screen = open(p);
    EXPECT_EQ(detailTabTexts(screen).size(), 2);
    EXPECT_TRUE(detailTabTexts(screen).last().contains("Récap"));
    EXPECT_FALSE(find<QWidget>("barcodeSection"));
    // This holds whether the label is absent or only blank, since textOf() answers both with an
    // empty string.
    EXPECT_TRUE(textOf("productTitleStock").isEmpty()) << "a service has no stock";
    selectTab(screen, 1);
    QTRY_VERIFY(find<QLabel>("serviceEvolutionText"));
    EXPECT_EQ(textOf("serviceEvolutionText"), "-75.0% sur la période");
    EXPECT_EQ(find<QLabel>("serviceEvolutionText")->property("tone").toString(), "expense") << "a fall reads as a loss";
    EXPECT_EQ(textOf("serviceTotal"), "5.0");
    auto *chart = find<LineChart>("serviceChart");
    ASSERT_TRUE(chart);
    chart->showTooltip(0, 29);
    EXPECT_EQ(chart->tooltipText(), "1 ventes");
    TestWait::settleAnimations(screen);
    grabToPng(screen, "product_detail_recap_service");
    // The tooltip has to leave by itself: nothing in the test hides it or moves the mouse. The
    // picture is taken before this wait, while it can still be on show.
    QTRY_VERIFY_WITH_TIMEOUT(!chart->isTooltipShown(), 4000);
}

// The same two ends as in the falling case, now (3 - 2) / 2 = +50 %. The direction also picks the
// tone: accent for a rise, expense for a fall.
TEST_F(ProductDetailTest, ServiceGrowthReadsPositive)
{
    auto p = service("S2");
    sale("S2", "2", daysAgo(29));
    sale("S2", "3", daysAgo(0));
    Product *screen = open(p);
    selectTab(screen, 1);
    QTRY_VERIFY(find<QLabel>("serviceEvolutionText"));
    EXPECT_EQ(textOf("serviceEvolutionText"), "+50.0% sur la période");
    EXPECT_EQ(find<QLabel>("serviceEvolutionText")->property("tone").toString(), "accent") << "a rise reads in the brand colour";
}

TEST_F(ProductDetailTest, InformationsShowTheNewPriceOverTheStruckOneAndTheStockInTheTitle)
{
    auto p = good("I1", "0", "1000");
    p->marque = "Marque";
    ASSERT_TRUE(p->save().ok());
    // The selling price of this entry, 1200, becomes the price on show, and the product's own 1000
    // moves to the struck-out label.
    entry("I1", "2.5", QDateTime(QDate(2024, 3, 1), QTime(10, 0)), std::nullopt, "1200");
    Product *screen = open(p, QSize(800, 900));
    ASSERT_TRUE(find<QLabel>("oldPrice"));
    EXPECT_TRUE(textOf("newPrice").startsWith("1.200 "));
    EXPECT_EQ(textOf("oldPrice"), "1.000 XOF");
    EXPECT_TRUE(find<QLabel>("oldPrice")->font().strikeOut());
    // A stock with a fraction is written with two decimals and a whole one with none: 2.50 here,
    // then 2 once 0.5 has been sold.
    EXPECT_EQ(textOf("productTitleStock"), " (2.50)");
    EXPECT_TRUE(find<QWidget>("detailsSection")) << "the narrow form lists the details";
    EXPECT_TRUE(find<QLabel>("noDetails"));
    TestWait::settleAnimations(screen);
    grabToPng(screen, "product_detail_informations_narrow");

    // A sale written elsewhere moves the title's stock.
    sale("I1", "0.5", daysAgo(0));
    // Waited for and not compared at once, because the title changes only after the delayed
    // refresh that follows the write.
    QTRY_COMPARE(textOf("productTitleStock"), QString(" (2)"));
}

// A price text that reads as no amount is shown as written, never as markup.
TEST_F(ProductDetailTest, APriceThatIsNoAmountIsShownAsWritten)
{
    auto p = good("I3", "1", "<b>gratuit</b>");
    open(p, QSize(800, 900));
    ASSERT_TRUE(find<QLabel>("price"));
    // The label renders rich text, so the price must be escaped to appear as typed. Unescaped, the
    // tags would be taken as formatting and only a bold word would be left.
    EXPECT_EQ(find<QLabel>("price")->textFormat(), Qt::RichText);
    EXPECT_TRUE(textOf("price").startsWith("&lt;b&gt;gratuit&lt;/b&gt; ")) << textOf("price").toStdString();
}

// The reference is filled in, so the section is absent because of the width and not for want of
// something to list; at 800 wide the same screen has it.
TEST_F(ProductDetailTest, DesktopInformationsHaveNoDetailSection)
{
    auto p = good("I2", "3");
    p->reference = "REF-1";
    ASSERT_TRUE(p->save().ok());
    open(p, QSize(1280, 900));
    EXPECT_FALSE(find<QWidget>("detailsSection"));
    EXPECT_TRUE(find<QWidget>("barcodeSection"));
    grabToPng(window.get(), "product_detail_informations_desktop");
}

// A scanner or a printer reads dark bars on a light ground: the barcode
// keeps them in the dark look too.
TEST_F(ProductDetailTest, TheBarcodeIsDarkBarsOnLightInBothLooks)
{
    auto p = good("B1", "3");
    p->upcean = QStringLiteral("6001234567890");
    ASSERT_TRUE(p->save().ok());
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const bool darkLook = mode == ThemeMode::Dark;
        SCOPED_TRACE(darkLook ? "dark" : "light");
        // Set before open(), so that the whole screen is built in the look under test.
        applyThemeForTest(mode);
        open(p, QSize(1280, 900));
        QLabel *bars = find<QLabel>("barcodeImage");
        ASSERT_NE(bars, nullptr);
        // Read from the window: what lies around the code counts too.
        const QImage shown = window->grab().toImage();
        // The pixmap is taken as centred in the label, and its size is read in device-independent
        // pixels, the unit of the label's geometry. With a content 300 wide and a picture 200
        // wide, the code starts (300 - 200) / 2 = 50 from the left.
        const QSize drawn = bars->pixmap().deviceIndependentSize().toSize();
        ASSERT_FALSE(drawn.isEmpty());
        const QRect inside = bars->contentsRect();
        const QRect code(bars->mapTo(window.get(), inside.topLeft() + QPoint((inside.width() - drawn.width()) / 2,
                                                                            (inside.height() - drawn.height()) / 2)),
                         drawn);
        // One row of pixels through the middle of the code. Below 0.2 a pixel counts as bar and
        // above 0.8 as space; what lies between would be a grey from blurring, scaling or a tinted
        // ground, so that count has to stay at 0.
        int dark = 0, light = 0, other = 0;
        for (int x = code.left(); x <= code.right(); ++x) {
            const double l = shown.pixelColor(x, code.center().y()).lightnessF();
            (l < 0.2 ? dark : l > 0.8 ? light : other) += 1;
        }
        EXPECT_GT(dark, 20) << "bars";
        EXPECT_GT(light, 20) << "spaces";
        EXPECT_EQ(other, 0);
        // The light ground goes on around the code on every side: on a dark
        // screen the bars still read as dark on light, never as white bars.
        const QPoint around[] = {{code.left() - 8, code.center().y()}, {code.right() + 8, code.center().y()},
                                 {code.center().x(), code.top() - 4}, {code.center().x(), code.bottom() + 4}};
        for (const QPoint &at : around)
            EXPECT_GT(shown.pixelColor(at).lightnessF(), 0.8) << at.x() << "," << at.y();
        EXPECT_FALSE(grabToPng(window.get(), darkLook ? QStringLiteral("product_barcode_dark") : QStringLiteral("product_barcode_light"))
                         .isEmpty());
        // Closed before the next look is applied, so that no window built in one look lives
        // through the change to another.
        window.reset();
    }
    clearLook();
}

// With 12 in stock and no alert yet, the dialog opens on half the stock, 6. A threshold of 0 is
// accepted and stored as a record of its own, with the alert switched off, so it differs from
// having no alert.
TEST_F(ProductDetailTest, ThresholdZeroTurnsTheAlertOffAndQueuesIt)
{
    auto p = good("T1", "12");
    Product *screen = open(p);
    selectTab(screen, 2);
    QTRY_VERIFY(find<QPushButton>("thresholdRow"));
    EXPECT_EQ(textOf("thresholdValue"), "Non défini");
    detailClick(find<QPushButton>("thresholdRow"));
    QTRY_VERIFY(find<QLineEdit>("thresholdField"));
    auto *field = find<QLineEdit>("thresholdField");
    EXPECT_EQ(field->text(), "6");
    EXPECT_EQ(textOf("suggestionPill"), "Suggestion : 6");
    EXPECT_EQ(field->placeholderText(), "Ex: 6");
    grabToPng(window.get(), "product_detail_threshold_dialog");

    // Three refused texts: a negative number, a fraction, and blanks, which have their own
    // message. A refusal leaves the dialog open, so the same field takes the next text.
    for (const auto &[typed, message] : QList<std::pair<QString, QString>>{
             {"-3", "Nombre positif requis"}, {"2.5", "Nombre positif requis"}, {"  ", "Veuillez saisir un seuil"}}) {
        field->setText(typed);
        detailClick(find<QPushButton>("saveThresholdButton"));
        EXPECT_EQ(textOf("thresholdError"), message) << typed.toStdString();
    }
    // Checked before the valid 0 is typed, so the single record found further down can only come
    // from that last save.
    EXPECT_TRUE(Boxes::getStockAlerts().value().isEmpty());

    field->setText("0");
    detailClick(find<QPushButton>("saveThresholdButton"));
    QTRY_VERIFY(!find<QWidget>("stockAlertDialog"));
    ASSERT_TRUE(SnackBar::current(screen));
    EXPECT_EQ(SnackBar::current(screen)->text(), "Alerte de stock désactivée (seuil à 0)");
    EXPECT_EQ(SnackBar::current(screen)->kind(), SnackBar::Kind::Success);
    const auto alerts = Boxes::getStockAlerts().value().values();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->minStock, 0);
    EXPECT_FALSE(alerts.first()->alertEnabled);
    bool queued = false;
    // The queued change names the alert's table and has the product id as its key; other updates
    // may be in the box, so it is searched for.
    for (const auto &u : Boxes::getUpdates().value().values())
        queued = queued || (u->table == "stock_alert" && u->keyp == "T1");
    EXPECT_TRUE(queued);
}

TEST_F(ProductDetailTest, ExistingAlertKeepsItsOtherSettingsAndShowsTheNewThreshold)
{
    auto p = good("T2", "30");
    // The minimum is 8 and the maximum 50. The dialog edits the minimum alone, so the maximum and
    // the block on sales must come out of the save as they went in.
    StockService::instance().setStockAlert("T2", 8, 50, true, true);
    Product *screen = open(p);
    selectTab(screen, 2);
    QTRY_COMPARE(textOf("thresholdValue"), QString("8"));
    detailClick(find<QPushButton>("thresholdRow"));
    QTRY_VERIFY(find<QLineEdit>("thresholdField"));
    EXPECT_EQ(find<QLineEdit>("thresholdField")->text(), "8");
    find<QLineEdit>("thresholdField")->setText("10");
    detailClick(find<QPushButton>("saveThresholdButton"));
    QTRY_COMPARE(textOf("thresholdValue"), QString("10"));
    const auto alert = StockService::instance().getStockAlert("T2");
    EXPECT_EQ(alert->maxStock, 50);
    EXPECT_TRUE(alert->blockSalesWhenLow);
    EXPECT_EQ(SnackBar::current(screen)->text(), "Seuil d'alerte mis à jour : 10");
}

TEST_F(ProductDetailTest, AFirstThresholdAboveTheStockShowsOnTheCardAndTellsTheOwnerOnceADay)
{
    auto p = good("T4", "12");
    Product *screen = open(p);
    selectTab(screen, 2);
    QTRY_VERIFY(find<QPushButton>("thresholdRow"));
    EXPECT_EQ(textOf("thresholdValue"), "Non défini");
    // Counts in the box and not in a service, so that notices from the dialog and those from a
    // second service instance are both seen.
    auto lowStockNotices = [] {
        int n = 0;
        for (const auto &note : Boxes::getNotifications().value().values())
            n += note->event == QStringLiteral("stock_alert");
        return n;
    };
    // Both thresholds lie above the stock of 12, so the stock is low after each save. The notice
    // is written at the first one, which is why its message names 40 even when the threshold has
    // become 45.
    for (const char *threshold : {"40", "45"}) {
        detailClick(find<QPushButton>("thresholdRow"));
        QTRY_VERIFY(find<QLineEdit>("thresholdField"));
        find<QLineEdit>("thresholdField")->setText(threshold);
        detailClick(find<QPushButton>("saveThresholdButton"));
        QTRY_COMPARE(textOf("thresholdValue"), QString(threshold));
        EXPECT_EQ(SnackBar::current(screen)->text(), QStringLiteral("Seuil d'alerte mis à jour : ") + threshold);
    }
    bool reached = false;
    // More than one chip can carry this name, and find() would stop at the first visible one, so
    // all of them are looked through.
    for (auto *chip : window->findChildren<QLabel *>("statusChip"))
        reached = reached || chip->text().contains("Seuil de commande atteint");
    EXPECT_TRUE(reached);
    ASSERT_EQ(lowStockNotices(), 1) << "told once the same day, however often the threshold is set";
    for (const auto &note : Boxes::getNotifications().value().values()) {
        if (note->event != QStringLiteral("stock_alert"))
            continue;
        EXPECT_EQ(note->title, QStringLiteral("Stock faible : ") + *p->nom);
        EXPECT_EQ(note->message, QStringLiteral("Stock faible: 12 (minimum: 40)"));
        EXPECT_FALSE(note->isRead);
    }
    // A restart forgets the day's keys: the centre remembers them.
    StockAlertService fresh;
    EXPECT_FALSE(fresh.notifyLowStock("T4"));
    // The time passed in decides the day: one day later the same low stock is told again, which
    // brings the count to 2.
    EXPECT_TRUE(fresh.notifyLowStock("T4", Clock::now().addDays(1)));
    EXPECT_EQ(lowStockNotices(), 2);
}

TEST_F(ProductDetailTest, ThresholdThatCannotBeStoredKeepsTheDialogWithTheReason)
{
    auto p = good("T3", "0");
    Product *screen = open(p);
    selectTab(screen, 2);
    QTRY_VERIFY(find<QPushButton>("thresholdRow"));
    detailClick(find<QPushButton>("thresholdRow"));
    QTRY_VERIFY(find<QLineEdit>("thresholdField"));
    // There is no stock to take half of, so the field falls back to 5 and no suggestion is
    // offered.
    EXPECT_EQ(find<QLineEdit>("thresholdField")->text(), "5");
    EXPECT_FALSE(find<QLabel>("suggestionPill"));
    // A closed box makes the save fail. The dialog must then stay open, give the reason in its
    // error label as well as in a snack bar, and leave the button enabled for another try.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("stock_alerts")).ok());
    detailClick(find<QPushButton>("saveThresholdButton"));
    EXPECT_TRUE(find<QWidget>("stockAlertDialog"));
    EXPECT_TRUE(textOf("thresholdError").startsWith("Erreur: "));
    ASSERT_TRUE(SnackBar::current(screen));
    EXPECT_EQ(SnackBar::current(screen)->kind(), SnackBar::Kind::Error);
    EXPECT_TRUE(find<QPushButton>("saveThresholdButton")->isEnabled());
}

// Half the stock, rounded up: 7 gives 3.5, so 4, and 0.5 gives 0.25, so 1. A stock of 0 gives the
// fixed 5. An existing alert wins over the stock: its 8 is proposed although only 3 are left.
TEST_F(ProductDetailTest, SuggestedThresholds)
{
    StockAlert eight;
    eight.minStock = 8;
    EXPECT_EQ(StockAlertDialog::proposedThreshold(nullptr, 12), 6);
    EXPECT_EQ(StockAlertDialog::proposedThreshold(nullptr, 7), 4);
    EXPECT_EQ(StockAlertDialog::proposedThreshold(nullptr, 0.5), 1);
    EXPECT_EQ(StockAlertDialog::proposedThreshold(nullptr, 0), 5);
    EXPECT_EQ(StockAlertDialog::proposedThreshold(&eight, 3), 8);
}

TEST_F(ProductDetailTest, ASaleWrittenElsewhereRefreshesTheRecapOnce)
{
    auto p = good("D1", "2000");
    Product *screen = open(p);
    selectTab(screen, 2);
    QTRY_VERIFY(find<QLabel>("resumeStock"));
    ProductState *state = screen->state();
    // Opening the screen has already moved these counters, so their values are noted here and only
    // the rise after the writes is checked.
    const int computed = state->stockDetailsComputations();
    const int refreshes = state->refreshes();
    // A thousand separate writes take the stock from 2000 to 1000. The delay gathers them, so the
    // recap is computed once more and not a thousand times.
    for (int i = 0; i < 1000; ++i)
        sale("D1", "1", daysAgo(0));
    EXPECT_EQ(state->refreshes(), refreshes) << "nothing before the 100 ms";
    QTRY_COMPARE(textOf("stockActuel"), QString("1000"));
    EXPECT_EQ(state->refreshes(), refreshes + 1);
    EXPECT_EQ(state->stockDetailsComputations(), computed + 1);

    // A deletion elsewhere does not refresh.
    auto items = Boxes::getItems().value();
    ASSERT_TRUE(items.remove(items.keys().last()).ok());
    // The claim is a time: past the refresh delay, nothing was refreshed.
    EXPECT_TRUE(TestWait::holdsFor([&] { return state->refreshes() == refreshes + 1; }, 200)) << state->refreshes();
}

// The screen is left while the refresh caused by the sale is still waiting. The QPointer turns
// null when the screen is destroyed, and the wait allows for a deletion that comes after pop() has
// returned.
TEST_F(ProductDetailTest, ClosingWithARefreshPendingDropsIt)
{
    auto p = good("D2", "1");
    QPointer<Product> screen = open(p);
    sale("D2", "1", daysAgo(0));
    window->pop();
    QTRY_VERIFY(!screen);
}

TEST_F(ProductDetailTest, WhoMayAddStock)
{
    struct Case {
        const char *role;
        QByteArray adminSetting;
        QString token;
        bool sees;
    };
    // Role 4 sees the button whatever the admin setting. Role 3 sees it when the setting equals
    // the token of the session: tok-seller against tok-seller passes, tok-other against tok-seller
    // does not.
    const QList<Case> cases{
        {"4", "", "tok-seller", true},
        {"3", "", "tok-seller", false},
        {"3", "tok-seller", "tok-seller", true},
        {"3", "tok-other", "tok-seller", false},
        {"3", "", "", false},
    };
    auto p = good("A1", "3");
    for (const Case &c : cases) {
        // Role, token and setting are in place before open(), and each case gets a new screen, so
        // no answer is carried over from the case before.
        prefs().setString("role", c.role);
        prefs().setString("token", c.token);
        adminToken(c.adminSetting);
        Product *screen = open(p);
        selectTab(screen, 1);
        EXPECT_EQ(find<QPushButton>("addStockButton") != nullptr, c.sees) << c.role << " " << c.adminSetting.constData();
    }
}

TEST_F(ProductDetailTest, StockTabListsEachEntryOnceAndItsDetails)
{
    auto p = good("K1", "0");
    auto supplier = std::make_shared<AllUser>();
    supplier->uid = "U9";
    supplier->nom = "Fournisseur Diallo";
    supplier->avatar = QString();
    supplier->telephone = "771234567";
    supplier->email = QString();
    supplier->role = "2";
    supplier->auteur = "x";
    supplier->actif = "1";
    ASSERT_TRUE(Boxes::getUsers().value().add(supplier).ok());
    auto first = entry("K1", "4", QDateTime(QDate(2025, 3, 14), QTime(10, 22)), std::nullopt, QString(), "S1");
    // The entry holds the supplier's uid; the name and the phone in the details sheet are found
    // through it.
    first->provider = "U9";
    ASSERT_TRUE(first->save().ok());
    entry("K1", "9", daysAgo(1), std::nullopt, QString(), " S1 "); // same id up to blanks
    entry("K1", "9", daysAgo(1), std::nullopt, QString(), "  ");   // no id
    entry("K1 ", "9", daysAgo(1));                                 // another product key
    Product *screen = open(p, QSize(800, 900));
    selectTab(screen, 1);
    const auto rows = window->findChildren<QWidget *>("stockEntryRow");
    ASSERT_EQ(rows.size(), 1);
    // The purchase price of 2500 that entry() stores, grouped with a dot. The row ends it with f
    // and the sheet with XOF.
    EXPECT_EQ(textOf("stockEntryPrice"), "2.500f");
    detailClick(rows.first());
    QTRY_VERIFY(find<QWidget>("stockDetailsSheet"));
    // The date tells which of the two S1 entries was kept: 14-03-2025 belongs to the first one
    // stored, while its double with blanks around the id is dated yesterday.
    EXPECT_EQ(textOf("detailDateValue"), "14-03-2025  10:22");
    EXPECT_EQ(textOf("stockEntryDate"), "▦ 14-03-2025  10:22") << "the row reads the date as the sheet does";
    EXPECT_EQ(textOf("detailPriceValue"), "2.500 XOF");
    EXPECT_EQ(textOf("detailProviderValue"), "Fournisseur Diallo");
    EXPECT_EQ(textOf("detailPhoneValue"), "771234567");
    TestWait::settleAnimations(window.get());
    grabToPng(window.get(), "product_detail_stock_sheet");
    detailClick(find<QPushButton>("closeDetailsButton"));
    QTRY_VERIFY(!find<QWidget>("stockDetailsSheet"));

    // The button is there because SetUp() signs in with role 4.
    detailClick(find<QPushButton>("addStockButton"));
    QTRY_VERIFY(find<Addeur>("Addeur"));
}

TEST_F(ProductDetailTest, StockTabIsBuiltWhenShownAndFollowsItsEntries)
{
    auto p = good("K5", "0");
    QList<std::shared_ptr<AllStock>> stored;
    // Entry i has quantity i + 1 and is dated i days after 1 January 2024. So stored[0] shows as
    // 1, stored[1] as 2 and the last as 300, and the quantities tell the rows apart.
    for (int i = 0; i < 300; ++i)
        stored << entry("K5", QString::number(i + 1), QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addDays(i), std::nullopt, QString(),
                        QStringLiteral("E%1").arg(i));
    Product *screen = open(p, QSize(800, 900));
    // Visibility is not asked about here: before the tab is shown the rows must not exist, not
    // even hidden.
    EXPECT_TRUE(window->findChildren<QWidget *>("stockEntryRow").isEmpty()) << "the Stock tab waits until it is shown";
    selectTab(screen, 1);
    // Gives the rows that exist and are visible at this moment, not the whole list. An entry far
    // from the current scroll position has no row, so a check on the end of the list needs toEnd()
    // first.
    auto quantities = [this] {
        QStringList out;
        for (QLabel *l : window->findChildren<QLabel *>("stockEntryQuant"))
            if (l->isVisible())
                out << l->text();
        return out;
    };
    auto toEnd = [this] {
        auto *area = find<QAbstractScrollArea>("stockEntriesArea");
        EXPECT_TRUE(area);
        if (area)
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        settle();
    };
    // Once the screen has heard the write and its refresh has run.
    auto refreshed = [&] {
        // Lets the write reach the screen before its delay is waited for; otherwise there might be
        // no pending refresh yet to wait on.
        settle();
        TestWait::debounced(screen->state(), ProductState::refreshDebounceMs);
        settle();
    };
    EXPECT_TRUE(quantities().contains("▣ 1"));
    EXPECT_LT(quantities().size(), 40) << "only the rows in view are made";
    toEnd();
    EXPECT_TRUE(quantities().contains("▣ 300")) << quantities().join(", ").toStdString();

    // Stored while the tab is shown: the product's new entry ends the list, another product's is not listed.
    entry("K5", "4242", daysAgo(0), std::nullopt, QString(), "E-new");
    entry("K6", "777", daysAgo(0), std::nullopt, QString(), "E-other");
    refreshed();
    toEnd();
    EXPECT_TRUE(quantities().contains("▣ 4242"));
    EXPECT_FALSE(quantities().contains("▣ 777"));
    // An entry moved to another product, and one removed, leave the list.
    stored[0]->productkey = "K6";
    ASSERT_TRUE(stored[0]->save().ok());
    refreshed();
    // Finding 2 just below shows that the top of the list is in view, so the missing 1 has left
    // the list and is not merely scrolled away. The later check of 2 leans on 3 in the same way.
    EXPECT_FALSE(quantities().contains("▣ 1"));
    EXPECT_TRUE(quantities().contains("▣ 2"));
    // A removal alone redraws nothing (the screen's listeners pass over deletions); the next redraw leaves it out.
    ASSERT_TRUE(stored[1]->remove().ok());
    entry("K5", "5151", daysAgo(0), std::nullopt, QString(), "E-later");
    refreshed();
    EXPECT_FALSE(quantities().contains("▣ 2")) << quantities().join(", ").toStdString();
    EXPECT_TRUE(quantities().contains("▣ 3"));
}

TEST_F(ProductDetailTest, EmptyStockTab)
{
    auto p = good("K2", "0");
    Product *screen = open(p);
    selectTab(screen, 1);
    EXPECT_TRUE(find<QWidget>("stockEmpty"));
    grabToPng(screen, "product_detail_stock_empty");
}

// The recap is the last tab in both forms. When three tabs become two, index 2 turns into index 1
// and the user is still on the recap.
TEST_F(ProductDetailTest, AnEditThatTurnsTheGoodIntoAServiceRebuildsTheTabs)
{
    auto p = good("M1", "5");
    Product *screen = open(p);
    selectTab(screen, 2);
    // Changed in memory only, and setProduct() then gets the very same object, so comparing
    // pointers would not reveal the edit.
    p->tpd = "Service";
    screen->setProduct(p);
    settle();
    EXPECT_EQ(detailTabTexts(screen).size(), 2);
    EXPECT_EQ(screen->tabBar()->currentIndex(), 1);
    QTRY_VERIFY(find<QLabel>("serviceTotal"));
    p->tpd = "service"; // lower case is a good
    screen->setProduct(p);
    settle();
    EXPECT_EQ(detailTabTexts(screen).size(), 3);
}

// good() stores tok-owner-secret as the author, so the second check would find it if the dump
// printed that field. The first check proves that a dump was made; without it, an empty log would
// pass.
TEST_F(ProductDetailTest, TheProductDumpKeepsTheAuthorOut)
{
    auto p = good("L1", "1");
    open(p);
    EXPECT_TRUE(logged("📦 [Product] PID: L1"));
    EXPECT_FALSE(logged("tok-owner-secret"));
}

// "Imprimer" opens the label screen of the product in a dialog bounded by
// the window; a confirmed label order closes that dialog and leaves the
// product shown.
TEST_F(ProductDetailTest, PrintOpensTheLabelScreenWhoseOrderClosesItsDialog)
{
    // SetUp() leaves the session offline, and the label order further down has to send its
    // createCode request.
    online();
    auto p = good("L1", "4", "2500");
    Product *screen = open(p, QSize(800, 900));
    detailClick(find<QPushButton>("printButton"));
    QWidget *labels = nullptr;
    // The assignment sits inside the condition because QTRY_VERIFY evaluates it again and again
    // until the label screen exists.
    QTRY_VERIFY((labels = find("creatFile")) != nullptr);
    QPointer<ModalLayer> holder(ModalLayer::of(labels));
    ASSERT_FALSE(holder.isNull());
    EXPECT_LE(labels->width(), 400);
    // At most 65 % of the window's height: 900 * 0.65 = 585.
    EXPECT_LE(labels->height(), int(900 * 0.65));
    EXPECT_NE(labels->findChild<QWidget *>(QStringLiteral("labelWidget")), nullptr);
    TestWait::settleAnimations(window.get());
    grabToPng(window.get(), "product_detail_label_dialog");

    detailClick(labels->findChild<QPushButton *>(QStringLiteral("orderButton")));
    QPushButton *close = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((close = find<QPushButton>("successClose")) != nullptr, 8000);
    ASSERT_EQ(requestsFor("createCode").size(), 1u);
    detailClick(close);
    // Either state counts as closed: the layer may already be destroyed, which empties the
    // QPointer, or it may still be on its way out.
    QTRY_VERIFY(holder.isNull() || holder->isClosing());
    EXPECT_EQ(window->currentPage(), screen);
}

// Each tab of a good, the recap of a service and the threshold dialog,
// opened afresh in each mode: every text, on the brand header and on the
// cards, reads on what lies behind it.
TEST_F(ProductDetailTest, EveryTabReadsInBothModes)
{
    auto p = good("L1", "10", "1000");
    p->expiration = Clock::today().addDays(5).toString("dd/MM/yyyy");
    p->marque = "Marque";
    ASSERT_TRUE(p->save().ok());
    // Sold at 1200 where the product says 1000, which brings up newPrice, the label that the first
    // screen in the table waits for.
    entry("L1", "5", daysAgo(4), Clock::today().addDays(-3).toString("yyyy-MM-dd"), "1200");
    entry("L1", "-2", daysAgo(3));
    sale("L1", "5", daysAgo(1));
    auto s = service("L2");
    sale("L2", "4", daysAgo(29));
    sale("L2", "1", daysAgo(0));
    struct Screen {
        const char *name;
        std::shared_ptr<AllProduct> product;
        int tab;
        const char *tap; // a button then tapped, or nothing
        const char *waitFor;
        bool dialog; // read on the dialog's surface
    };
    const Screen screens[] = {
        {"product_detail_informations_look", p, 0, "", "newPrice", false},
        {"product_detail_stock_look", p, 1, "", "", false},
        {"product_detail_recap_look", p, 2, "recapDetailsToggle", "batchesHeading", false},
        {"product_detail_service_look", s, 1, "", "serviceEvolutionText", false},
        {"product_detail_threshold_dialog_look", p, 2, "thresholdRow", "thresholdField", true},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        // The first function opens the screen and returns the widget to read with its window; the
        // second closes it again, so that no window is left over for the next one.
        checkBothModes(QString::fromLatin1(screen.name), [&] {
            // Tall enough for every card: a text the page scrolls away is not read.
            Product *detail = open(screen.product, QSize(900, 2200));
            selectTab(detail, screen.tab);
            if (*screen.tap) {
                // EXPECT and not ASSERT, since this lambda returns a value. If the button does not
                // come, detailClick() reports the null and the reading still goes on.
                EXPECT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>(screen.tap) != nullptr; }, 3000));
                detailClick(find<QPushButton>(screen.tap));
            }
            if (*screen.waitFor) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(screen.waitFor) != nullptr; }, 3000));
            }
            // The charts come in once shown: read them when they have.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                // An entrance that has not begun is not running either, so isRunning() alone would
                // take it for finished; hasStarted() keeps the wait going until it has really
                // played.
                for (const EntranceAnimation *entrance : window->findChildren<EntranceAnimation *>())
                    if (entrance->isVisible() && (!entrance->hasStarted() || entrance->isRunning()))
                        return false;
                return true;
            }, 3000));
            TestWait::settleAnimations(window.get());
            ModalLayer *layer = screen.dialog ? window->topLayer() : nullptr;
            // For a dialog the parent of its content is read, as it carries the surface behind the
            // texts. Without a dialog, or if no layer is up, the whole window is read.
            QWidget *read = layer && layer->content() ? layer->content()->parentWidget() : window.get();
            return LookShot{read, window.get()};
        }, [this] {
            window.reset();
            settle();
        });
    }
    // Runs once after all the screens, when their windows are gone, so that the look forced on
    // them does not stay for later tests.
    clearLook();
}
