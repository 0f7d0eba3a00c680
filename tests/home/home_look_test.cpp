/*
 * Opens the home's screens in light and in dark mode and checks that texts can be read, that
 * surfaces take the colour of the mode, and that a picture can be saved. The first test runs a
 * table of screens through expectReadable and builds a new home for each one. The second keeps one
 * home and switches the mode under it, while the third reaches the contacts screen by a click. The
 * theme is set on the whole application, so TearDown has to clear it.
 */
#include "home/empty_caisse_view.h"
#include "home/open_caisse_dialog.h"
#include "home/select_point_de_vente_dialog.h"
#include "home/stock_gate.h"
#include "home_fixture.h"
#include "models/organisation_records.h"
#include "support/grab.h"
#include "support/theme_check.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <functional>

namespace {

// The home's screens as a user gets them, in both modes: every text reads
// on what lies behind it.
class HomeLookTest : public HomeFixture
{
protected:
    // The style sheet and palette belong to the application and outlive the fixture; left in place
    // they would colour the next test.
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        HomeFixture::TearDown();
    }

    static const char *suffix(ThemeMode mode) { return mode == ThemeMode::Dark ? "_dark" : "_light"; }

    // The surface of the dialog holding `content` (what the user reads it on).
    static QWidget *dialogSurface(QWidget *content)
    {
        // A null content stays null, and expectReadable then reports it as a failure.
        return content ? content->parentWidget() : nullptr;
    }

    // Checks the texts under root only, but the picture shows the whole window. The ASSERT leaves
    // just this helper, so after a null root the caller's loop goes on with the next screen.
    void expectReadable(QWidget *root, const QString &picture, ThemeMode mode)
    {
        ASSERT_NE(root, nullptr);
        const QStringList unreadable = unreadableTexts(root);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
        EXPECT_FALSE(grabToPng(window.get(), picture + QLatin1String(suffix(mode))).isEmpty());
    }

    static void addLaboratoire(const QString &lid, const QString &name, const QString &description, const QString &pdvs)
    {
        auto l = std::make_shared<Laboratoire>();
        l->lid = lid;
        l->name = name;
        l->description = description;
        l->pointDeVenteId = pdvs;
        l->actif = QStringLiteral("1");
        l->date = QStringLiteral("2026-01-01");
        ASSERT_TRUE(Boxes::getLaboratoires().value().put(StoreKey(lid), l).ok());
    }
};

} // namespace

// Seven screens in two modes make fourteen rounds. Each round empties the boxes, sets the theme,
// and only then lets the screen store its records and build its home.
TEST_F(HomeLookTest, theRegisterScreensReadInBothModes)
{
    // One row of the table. The function runs once for each mode, so it must set up what it needs
    // every time, and it returns null when the screen did not come up.
    struct Screen {
        const char *picture;
        std::function<QWidget *()> open; // returns what the user reads
    };
    // Role, business type and the register switch are not reset between rounds. A value set by one
    // screen is still there for the next, so a screen that depends on one has to set it itself.
    const std::vector<Screen> screens = {
        {"home_empty_register",
         [this]() -> QWidget * {
             this->prefs().setString("role", "3");
             this->prefs().setBool("caisse_enabled_12", true);
             addPointDeVente("p1", "Boutique Centre", "Avenue Ponty, Dakar");
             addPointDeVente("p2", "Marché Sandaga", "");
             Home *home = this->showHome();
             return home->emptyCaisseView();
         }},
        {"home_empty_register_no_point",
         [this]() -> QWidget * {
             this->prefs().setString("role", "3");
             this->prefs().setBool("caisse_enabled_12", true);
             Home *home = this->showHome();
             return home->emptyCaisseView();
         }},
        {"home_open_caisse_dialog",
         [this]() -> QWidget * {
             this->prefs().setString("role", "3");
             this->prefs().setBool("caisse_enabled_12", true);
             addPointDeVente("p1", "Boutique Centre", "Avenue Ponty, Dakar");
             Home *home = this->showHome();
             home->showOpenCaisseDialog(QStringLiteral("p1"));
             // A lambda that returns a value cannot use ASSERT, hence the EXPECT here and the null
             // check before the dialog is used.
             EXPECT_TRUE(QTest::qWaitFor([this] { return this->window->findChild<OpenCaisseDialog *>() != nullptr; }, 5000));
             auto *dialog = this->window->findChild<OpenCaisseDialog *>();
             if (!dialog)
                 return nullptr;
             // The refusal under the float shows too.
             auto *fond = dialog->findChild<QLineEdit *>("fondField");
             // "abc" is no amount, so the click on submit makes the error label visible, and the
             // check then covers its text as well.
             fond->setText(QStringLiteral("abc"));
             QTest::mouseClick(dialog->findChild<QPushButton *>("submitOpenCaisse"), Qt::LeftButton);
             EXPECT_TRUE(QTest::qWaitFor([dialog] { return dialog->findChild<QLabel *>("fondError")->isVisible(); }, 5000));
             return dialogSurface(dialog);
         }},
        {"home_point_de_vente_picker",
         [this]() -> QWidget * {
             this->prefs().setString("role", "4");
             this->prefs().setBool("caisse_enabled_12", true);
             addPointDeVente("p1", "Centre", "Plateau, rue 12");
             addPointDeVente("p2", "Marché", "HLM 5");
             // Role "4" with no product at all is what the last screen uses to get the blocking
             // catalogue gate; one product keeps the catalogue from being empty here.
             addProduct("a1", "Produit");
             Home *home = this->showHome();
             home->handleNewSale();
             EXPECT_TRUE(QTest::qWaitFor([this] { return this->window->findChild<SelectPointDeVenteDialog *>() != nullptr; }, 5000));
             return dialogSurface(this->window->findChild<SelectPointDeVenteDialog *>());
         }},
        {"home_labo_landing",
         [this]() -> QWidget * {
             // One laboratory has a description and a point of sale, the other has neither, so the
             // landing is read with full and with sparse data.
             this->prefs().setString("role", "3.1");
             addPointDeVente("p1", "Centre", "");
             addLaboratoire("L1", "Cuisine centrale", "Pâtisserie et viennoiserie", "p1");
             addLaboratoire("L2", "Labo du port", "", "");
             Home *home = this->showHome();
             return home->emptyCaisseView();
         }},
        {"home_labo_warning",
         [this]() -> QWidget * {
             this->prefs().setString("role", "3.1");
             // The rights name only the id "none", and the laboratories were cleared before the
             // round, so no record matches.
             this->prefs().setString("user_droits", R"({"laboratoireIds":["none"]})");
             Home *home = this->showHome();
             return home->emptyCaisseView();
         }},
        {"home_empty_catalogue",
         [this]() -> QWidget * {
             this->prefs().setString("role", "4");
             this->prefs().setString("typebise", "1");
             Home *home = this->showHome();
             // The gate covers the home, so the whole window is checked; a missing or non-blocking
             // gate gives null and fails the round.
             return home->catalogGate() && home->catalogGate()->isBlocking() ? this->window.get() : nullptr;
         }},
    };
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        for (const Screen &screen : screens) {
            SCOPED_TRACE(std::string(screen.picture) + suffix(mode));
            // Records of the previous round would change the next screen: the first one adds p1
            // and p2, while the second needs a home without a point of sale.
            ASSERT_TRUE(Boxes::getPointDeVentes().value().clear().ok());
            ASSERT_TRUE(Boxes::getLaboratoires().value().clear().ok());
            ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
            // The laboratory warning stores these rights in the light rounds; without the removal
            // they would still apply to the screens of the dark rounds.
            prefs().remove("user_droits");
            // The theme comes before the home, so each screen is built in the mode it is checked
            // in.
            applyThemeForTest(mode);
            QWidget *shown = screen.open();
            expectReadable(shown, QString::fromLatin1(screen.picture), mode);
        }
    }
}

// The sidebar and the selected entry in both modes; the sidebar repaints in
// the other mode without being built again.
TEST_F(HomeLookTest, theSidebarFollowsTheMode)
{
    // The home is built once in light mode and kept. The loop then changes only the theme, so the
    // dark round shows whether existing widgets follow it.
    prefs().setString("role", "4");
    prefs().setString("typebise", "5");
    addProduct("a1", "Produit");
    applyThemeForTest(ThemeMode::Light);
    Home *home = showHome();
    ASSERT_NE(home->navigation(), nullptr);
    home->onItemTapped(1);
    // The contacts screen as the user gets it: with its cards.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            auto *card = window->findChild<QWidget *>("clientsCard");
            return card && card->isVisible();
        },
        5000));
    QWidget *sidebar = window->findChild<QWidget *>("homeSidebar");
    ASSERT_NE(sidebar, nullptr);
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(suffix(mode));
        applyThemeForTest(mode);
        const QImage picture = sidebar->grab().toImage();
        // Samples halfway across and 100 pixels above the bottom, a spot expected to show bare
        // background and no entry.
        EXPECT_EQ(picture.pixelColor(sidebar->width() / 2, sidebar->height() - 100), AppTheme::color(ColorRole::Surface, mode));
        const QStringList unreadable = unreadableTexts(sidebar);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
        // The tap before the loop moved the selection from entry 0 to entry 1, so entry 1 must
        // look selected and entry 0 must look left, in both modes.
        auto *selected = home->navigation()->entries().at(1);
        EXPECT_EQ(selected->property("surface").toString(), QStringLiteral("tinted"));
        EXPECT_EQ(selected->findChild<QLabel *>("entryLabel")->property("tone").toString(), QStringLiteral("accent"));
        QLabel *left = home->navigation()->entries().at(0)->findChild<QLabel *>("entryLabel");
        EXPECT_EQ(left->property("tone").toString(), QStringLiteral("secondary"));
        // The entry left keeps its plain weight through the change of mode.
        EXPECT_EQ(left->font().weight(), QFont::Normal);
        // Weight is checked beside the tone because a restyle on a change of mode could reset the
        // font while the properties stay right.
        EXPECT_EQ(selected->findChild<QLabel *>("entryLabel")->font().weight(), QFont::DemiBold);
        EXPECT_FALSE(grabToPng(window.get(), QStringLiteral("home_owner_restaurant") + suffix(mode)).isEmpty());
    }
}

// The contacts screen as a user reaches it: a tap on "Contacts" in the
// sidebar, with customers and a supplier. Its cards take the mode's surface
// and every text reads on them, in both modes.
TEST_F(HomeLookTest, theContactsScreenFromTheSidebarReadsInBothModes)
{
    prefs().setString("role", "4");
    prefs().setString("typebise", "5");
    addProduct("a1", "Produit");
    // Role "1" marks the two customers and "2" the supplier, which is why the customers' card must
    // count 2 further down.
    const struct {
        const char *uid, *nom, *role;
    } people[] = {{"c1", "Awa Ndiaye", "1"}, {"c2", "Moussa Fall", "1"}, {"s1", "Grossiste Ndiaye", "2"}};
    for (const auto &person : people) {
        auto user = std::make_shared<AllUser>();
        user->uid = QString::fromLatin1(person.uid);
        user->nom = QString::fromLatin1(person.nom);
        // The difference of the two addresses is the index in the array, so the numbers end in 0,
        // 1 and 2 and no two people share one. It needs the loop variable to be a reference.
        user->telephone = QStringLiteral("+22177000000") + QString::number(&person - people);
        user->avatar = QStringLiteral("default.png");
        user->email = QString();
        user->role = QString::fromLatin1(person.role);
        user->auteur = QStringLiteral("tok-seller");
        user->actif = QStringLiteral("1");
        const auto added = Boxes::getUsers().value().add(user);
        ASSERT_TRUE(added.ok()) << added.errorString().toStdString();
    }
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(suffix(mode));
        applyThemeForTest(mode);
        // Unlike the sidebar test, this one builds a new home for each mode, after the theme is
        // set.
        Home *home = showHome();
        ASSERT_NE(home->navigation(), nullptr);
        // Looks the entry up by its label, so the test does not depend on the order of the
        // destinations.
        HomeDestinationEntry *contacts = nullptr;
        for (auto *entry : home->navigation()->entries())
            if (entry->label() == QStringLiteral("Contacts"))
                contacts = entry;
        ASSERT_NE(contacts, nullptr);
        QTest::mouseClick(contacts, Qt::LeftButton, {}, contacts->rect().center());
        QWidget *cards[2] = {};
        // The macro evaluates the condition again until it holds, and the assignments inside leave
        // both cards in the array. The second card is looked up only once the first is visible.
        QTRY_VERIFY_WITH_TIMEOUT((cards[0] = window->findChild<QWidget *>("clientsCard")) && cards[0]->isVisible()
                                     && (cards[1] = window->findChild<QWidget *>("fournisseursCard")) && cards[1]->isVisible(),
                                 5000);
        // The cards can appear before their figures are filled in, so the count is waited for too.
        QTRY_COMPARE_WITH_TIMEOUT(cards[0]->findChild<QLabel *>("cardCount")->text(), QStringLiteral("2"), 5000);
        QApplication::processEvents();
        const QImage picture = window->grab().toImage();
        // The spot lies 24 pixels from the card's right edge and 16 below its top. It is moved to
        // window coordinates and then scaled, because the grabbed image counts device pixels: at a
        // ratio of 2, (300, 40) is read at (600, 80).
        for (QWidget *card : cards) {
            // An empty spot of the card, right of its glyph tile.
            const QPoint spot = card->mapTo(window.get(), QPoint(card->width() - 24, 16));
            EXPECT_EQ(picture.pixelColor(spot * picture.devicePixelRatio()), AppTheme::color(ColorRole::Surface, mode))
                << card->objectName().toStdString();
        }
        const QStringList unreadable = unreadableTexts(window.get());
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
        EXPECT_FALSE(grabToPng(window.get(), QStringLiteral("contacts") + suffix(mode)).isEmpty());
    }
}
