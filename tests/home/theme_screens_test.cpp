/*
 * Seeds a small shop (preferences, a point of sale, a till, six products, one sale with its item),
 * then builds each main screen over that data in light and in dark mode. SetUp fills the boxes
 * before a screen is constructed, and the test hands lookAt a name and a factory for each screen.
 * lookAt applies the theme, builds a fresh window, then checks text contrast and button heights
 * and saves a picture. The sale is also kept in the fixture, because the receipt screen is built
 * from the object itself.
 */
#include "core/dates/clock.h"
#include "crm/achat/achat.h"
#include "crm/credit/credit.h"
#include "crm/depense/depense.h"
#include "crm/facture/facture.h"
#include "dashboard/dashboard.h"
#include "home_fixture.h"
#include "models/boxes.h"
#include "product/detail/product.h"
#include "product/stock/stock.h"
#include "settings/setting.h"
#include "shop/pages/admin/console/admin_page.h"
#include "shop/pages/caisse/caisse_page.h"
#include "support/grab.h"
#include "support/theme_check.h"
#include "vente/vente.h"
#include "vente/ventab/vente_tab.h"

#include <QPushButton>
#include <functional>

// Every main screen of the application, as a user opens it in a shop that
// holds a little of everything, in the light and in the dark mode: no text
// that cannot be read, and a pair of pictures to look at.
namespace {

class ThemeScreens : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // test the seeding would go on over a half-made fixture.
        if (HasFatalFailure())
            return;
        prefs().setString("role", "4");
        prefs().setString("typebise", "1");
        prefs().setString("name", "Awa Diop");
        prefs().setString("boutique", "Boutique Démo");
        prefs().setString("agent", "1");
        addPointDeVente("p1", "Boutique Centre", "Avenue Ponty, Dakar");
        addCaisse("c1", "tok-seller", "1");
        // Gives ids 101 to 106, prices 1500 to 9000 and quantities 10 to 60; for i = 3 that is
        // "103", "4500" and "30".
        for (int i = 1; i <= 6; ++i) {
            auto p = std::make_shared<AllProduct>();
            p->pid = QString::number(100 + i);
            p->nom = QStringLiteral("Produit %1").arg(i);
            p->tpd = QStringLiteral("Produit");
            p->prix = QString::number(1500 * i);
            p->quant = QString::number(10 * i);
            for (auto *field : {&p->upcean, &p->image, &p->shopid, &p->typec, &p->auteur})
                *field = QStringLiteral("0");
            EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
        }
        m_sale = std::make_shared<AllVente>();
        m_sale->vid = QStringLiteral("900");
        m_sale->date = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // Agrees with the item added below: 5 units at 1500 make 7500, and 10000 received leaves
        // 2500 over.
        m_sale->montant = QStringLiteral("7500");
        m_sale->recu = QStringLiteral("10000");
        m_sale->mode = QStringLiteral("Cash");
        m_sale->type = QStringLiteral("1");
        m_sale->auteur = QStringLiteral("tok-seller");
        m_sale->client = QStringLiteral("Particulier");
        m_sale->caisseId = QStringLiteral("c1");
        m_sale->subtotal = QStringLiteral("7500");
        m_sale->cpar = m_sale->mtc = m_sale->motif = QString();
        m_sale->annulation = QStringLiteral("0");
        EXPECT_TRUE(Boxes::getVentes().value().add(m_sale).ok());
        auto line = std::make_shared<AllItem>();
        // The item carries the sale's vid, "900", which ties the two records together.
        line->id = line->vid = m_sale->vid;
        line->pid = QStringLiteral("101");
        line->nom = QStringLiteral("Produit 1");
        line->prix = QStringLiteral("1500");
        line->quant = QStringLiteral("5");
        EXPECT_TRUE(Boxes::getItems().value().add(line).ok());
    }

    // Opens `make`'s screen in a window of the application's size, lets it
    // draw, and checks and grabs it in both modes.
    void lookAt(const char *name, const std::function<QWidget *()> &make)
    {
        SCOPED_TRACE(name);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
            // The theme is set before the screen is built, so colours picked in a constructor
            // already belong to this mode.
            applyThemeForTest(mode);
            // Destroys the previous window first; assigning alone would build the new Navigator
            // while the old one was still alive.
            window.reset();
            window = std::make_unique<Navigator>();
            window->resize(1280, 800);
            window->push(make());
            window->show();
            settle();
            const QStringList unreadable = unreadableTexts(window.get());
            EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
            // A button shorter than its look asks for shows its text cut (one
            // given a height of its own is left to it).
            for (QPushButton *button : window->findChildren<QPushButton *>()) {
                // Skips hidden and textless buttons, those whose layout may change their height,
                // and those whose equal minimum and maximum pin it.
                if (!button->isVisibleTo(window.get()) || button->text().isEmpty()
                    || button->sizePolicy().verticalPolicy() != QSizePolicy::Fixed
                    || button->minimumHeight() == button->maximumHeight())
                    continue;
                EXPECT_GE(button->height(), button->sizeHint().height())
                    << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\"";
            }
            const QString file = QStringLiteral("theme_%1_%2").arg(QLatin1String(name),
                                                                   mode == ThemeMode::Dark ? "dark" : "light");
            EXPECT_FALSE(grabToPng(window.get(), file).isEmpty());
        }
        // The theme outlives this call, so light mode is put back for whatever runs next. The
        // checks above are non-fatal, so a failing screen still gets here.
        applyThemeForTest(ThemeMode::Light);
    }

    std::shared_ptr<AllVente> m_sale;
};

// Each factory runs twice, once per mode, so it must return a new widget every time.
TEST_F(ThemeScreens, everyMainScreenReadsInBothModes)
{
    lookAt("home", [] { return new Home(QStringLiteral("1")); });
    lookAt("dashboard", [] { return new Dashboard([] {}); });
    lookAt("counter", [] { return new Vente; });
    lookAt("tab", [] {
        AllVentab tab;
        tab.vtid = QStringLiteral("vt-1");
        tab.tabid = QStringLiteral("t1");
        return new VenteTab(tab);
    });
    lookAt("receipt", [this] { return new Achat(AchatSale::fromVente(m_sale)); });
    lookAt("register", [] { return new Caisse; });
    lookAt("stock", [] { return new Stock; });
    lookAt("product", [] {
        auto products = Boxes::getProducts().value().values();
        // first() must not be called on an empty list, so a blank product stands in if the box
        // holds none.
        return new Product(products.isEmpty() ? std::make_shared<AllProduct>() : products.first());
    });
    lookAt("invoices", [] { return new Facture; });
    lookAt("credit", [] { return new Credit; });
    lookAt("expenses", [] { return new Depense; });
    lookAt("settings", [] { return new Setting(false); });
    lookAt("console", [] { return new AdminPage; });
}

} // namespace
