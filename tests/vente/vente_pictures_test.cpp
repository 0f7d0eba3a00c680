#include "vente/vente_fixture.h"

#include "platform/settings.h"
#include "support/grab.h"
#include "support/stand_in_service.h"
#include "support/wait_for.h"
#include "ui/pictures/product_image.h"
#include "ui/ui_fixture.h"

#include <QTest>

namespace {

class VentePicturesTest : public VenteFixture
{
protected:
    static void SetUpTestSuite()
    {
        service = new StandInService();
        if (!service->start())
            ADD_FAILURE() << service->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    // The variable must be set before reload, otherwise Settings would keep the address it had
    // read earlier.
    void SetUp() override
    {
        VenteFixture::SetUp();
        ASSERT_TRUE(service->reset());
        qputenv("TEVO_API_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
    }
    // The window goes first, so no picture view is alive when the address changes and the holders
    // are reset.
    void TearDown() override
    {
        window.reset();
        qunsetenv("TEVO_API_URL");
        Settings::instance().reload();
        VenteFixture::TearDown();
    }

    std::unique_ptr<NavigatorWindow> window;
    // Static because the suite-level functions have no fixture object to keep it in.
    static inline StandInService *service = nullptr;
};

} // namespace

TEST_F(VentePicturesTest, theCounterGridShowsEachProductsPictureFromTheService)
{
    const QStringList names = {QStringLiteral("Savon"), QStringLiteral("Huile 1L"), QStringLiteral("Riz 5 kg"),
                               QStringLiteral("Sucre"), QStringLiteral("Lait")};
    for (int i = 0; i < names.size(); ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p%1").arg(i);
        p->nom = names[i];
        p->upcean = QString();
        p->prix = QStringLiteral("1500");
        // The last of the five, p4, gets no image name.
        p->image = i == 4 ? QString() : QStringLiteral("products/photo%1.png").arg(i);
        p->shopid = QStringLiteral("shop-1");
        p->quant = QStringLiteral("10");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->dateModification = QStringLiteral("2024-05-01 10:00");
        ASSERT_TRUE(Boxes::getProducts().value().add(p).ok());
    }
    // The path bearing p4's pid and the default picture both answer 404, so p4 cannot count as a
    // network picture.
    ASSERT_TRUE(service->seed(Json{{"images", {{"/public/uploads/products/p4.jpg", 404}, {"/public/uploads/products/default.png", 404}}}}));
    window = std::make_unique<NavigatorWindow>(QSize(1100, 700));
    window->navigator->push(colourPage(QStringLiteral("below"), Qt::darkGray));
    auto *screen = new Vente;
    window->navigator->push(screen);
    WAIT_FOR(!screen->state().tabs().empty(), 3000);
    // Each visible view adds 1 when its picture came from the network, and 0 otherwise.
    auto pictures = [&] {
        int shown = 0;
        for (ProductImage *view : window->window->findChildren<ProductImage *>(QStringLiteral("productImage")))
            shown += view->isVisible() && view->shown() == ProductImage::Shown::Network;
        return shown;
    };
    // Four is what p0 to p3 can give.
    WAIT_FOR(pictures() >= 4, 5000);
    TestWait::settleAnimations(window->window.get());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("vente_counter_pictures")).isEmpty());
}
