/*
 * Prepares the shop that the screen tests run in and gives them hands and eyes on it. SetUp signs
 * the shop in through preferences and shortens the pauses, window() makes one host widget with a
 * Navigator on a home page, and click, type and snack work on what that window shows. The seeding
 * methods write records straight into the boxes, so a test starts from known stock, and the
 * reading methods fetch from the same boxes to check what a screen stored. The navigator is a
 * child of host, so its pointer is of no use once host is reset.
 */
#include "shop_fixture.h"

#include "models/business_id.h"

#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_sale.h"
#include "ui/snack_bar.h"
#include "vente/vente_hooks.h"

void ShopFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function; without this check the
    // lines below would run on a half-made fixture.
    if (HasFatalFailure())
        return;
    StockService::instance().invalidateAll();
    offline();
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-shop"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    // The pause is a static setting that outlives the test, which is why TearDown puts 2000 back.
    LocationSale::setPauseForTesting(10);
    SaleWriter::setDelaysForTesting(10, 10);
}

void ShopFixture::TearDown()
{
    // The widgets go first, before the hooks and the base fixture are taken down, so no page
    // outlives what it was opened on. The navigator dies with its parent, hence its pointer is
    // cleared next.
    host.reset();
    navigator = nullptr;
    VenteHooks::resetAll();
    LocationSale::setPauseForTesting(2000);
    StockService::instance().invalidateAll();
    StandInFixture::TearDown();
}

void ShopFixture::window(const QSize &size)
{
    // Only the first call makes a window: a later `size` is ignored until host is reset.
    if (host)
        return;
    host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("testWindow"));
    host->resize(size);
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(host.get());
    layout->addWidget(navigator);
    // The home page stays under what a test pushes, so popping the tested page still leaves
    // something to show.
    auto *home = new QWidget;
    home->setObjectName(QStringLiteral("homePage"));
    navigator->push(home);
    host->show();
    (void)QTest::qWaitForWindowExposed(host.get());
}

void ShopFixture::settle()
{
    TestWait::windowsAtRest();
}

void ShopFixture::click(QWidget *w)
{
    // A failed ASSERT leaves this method only; the calling test goes on with the failure recorded.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

void ShopFixture::type(const QString &field, const QString &text)
{
    auto *edit = find<QLineEdit>(field);
    ASSERT_NE(edit, nullptr) << field.toStdString();
    edit->clear();
    // One letter from 128 up sends the whole text through insert: "Cafe" is typed key by key,
    // while "Café" goes in at once because é is 233.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 128;
    // The test library types ASCII only; other letters go in as typed text.
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
    settle();
}

QString ShopFixture::snack() const
{
    // Empty stands for no window, no bar, or a bar that is still current but already dismissed.
    SnackBar *bar = host ? SnackBar::current(host.get()) : nullptr;
    return bar && !bar->isDismissed() ? bar->text() : QString();
}

// The box gives the new record its number, which is returned; 0 means the add failed, with the
// failure already recorded. Shop "12" and author "tok-shop" are the values SetUp signs in with, so
// the product belongs to the signed-in shop.
quint32 ShopFixture::addProduct(const QString &pid, const QString &nom, const QString &quant, const QString &prix, const QString &tpd)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = QStringLiteral("CODE-") + pid;
    p->prix = prix;
    p->image = QString();
    p->shopid = QStringLiteral("12");
    p->quant = quant;
    p->tpd = tpd;
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-shop");
    const auto added = Boxes::getProducts().value().add(p);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added.value() : 0;
}

std::shared_ptr<Location> ShopFixture::addLocation(const QString &id, const QString &name, bool active, const QString &type,
                                                   const QString &address)
{
    auto l = std::make_shared<Location>();
    l->locationId = id;
    l->name = name;
    l->type = type;
    l->isActive = active;
    if (!address.isEmpty())
        l->address = address;
    l->createdAt = QStringLiteral("2025-01-01T00:00:00");
    l->updatedAt = QStringLiteral("2025-01-01T00:00:00");
    EXPECT_TRUE(Boxes::getLocations().value().put(StoreKey(id), l).ok());
    return l;
}

// Keyed by `stockId`, so stockRecord can ask for it directly, while stockAt has to walk through
// the records for a product and location.
std::shared_ptr<ProductLocationStock> ShopFixture::addStock(const QString &stockId, const QString &pid, const QString &locationId,
                                                            double quantity)
{
    auto s = std::make_shared<ProductLocationStock>();
    s->stockId = stockId;
    s->productId = pid;
    s->locationId = locationId;
    s->quantity = quantity;
    s->lastUpdated = QStringLiteral("2025-01-01T09:30:00");
    EXPECT_TRUE(Boxes::getProductLocationStocks().value().put(StoreKey(stockId), s).ok());
    return s;
}

// The product is fixed to P1 and both stock figures are 0. An empty `from` or `to` leaves that end
// of the transfer unset.
void ShopFixture::addTransfer(const QString &id, const QString &from, const QString &to, double quantity, const QString &date)
{
    auto m = std::make_shared<StockMovement>();
    m->movementId = id;
    m->productId = QStringLiteral("P1");
    m->setType(StockMovementType::TRANSFERT_INTERNE);
    m->quantity = quantity;
    m->stockBefore = 0.0;
    m->stockAfter = 0.0;
    m->date = date;
    m->auteur = QStringLiteral("system");
    if (!from.isEmpty())
        m->fromLocationId = from;
    if (!to.isEmpty())
        m->toLocationId = to;
    EXPECT_TRUE(Boxes::getStockMovements().value().put(StoreKey(id), m).ok());
}

void ShopFixture::addMovement(const QString &id, const QString &pid, const QString &type, double q, const QString &date,
                              const QString &reason)
{
    auto m = std::make_shared<StockMovement>();
    m->movementId = id;
    m->productId = pid;
    m->typeString = type;
    m->quantity = q;
    m->stockBefore = 5.0;
    // The sign of `q` decides the direction: -2 gives a stock of 3, 2 gives 7.
    m->stockAfter = 5.0 + q;
    m->date = date;
    if (!reason.isEmpty())
        m->reason = reason;
    m->auteur = QStringLiteral("system");
    EXPECT_TRUE(Boxes::getStockMovements().value().put(StoreKey(id), m).ok());
}

std::shared_ptr<ProductLocationStock> ShopFixture::stockRecord(const QString &stockId)
{
    return Boxes::getProductLocationStocks().value().get(StoreKey(stockId));
}

// Gives the first match the box lists, or null when the product has no record at that location.
std::shared_ptr<ProductLocationStock> ShopFixture::stockAt(const QString &pid, const QString &locationId)
{
    for (const auto &s : all(Boxes::getProductLocationStocks())) {
        if (s->productId == pid && s->locationId == locationId)
            return s;
    }
    return nullptr;
}

// A box that cannot be had reads as an empty list through all(), the same as a queue with nothing
// in it.
QList<std::shared_ptr<AllUpdate>> ShopFixture::updates(const QString &table)
{
    QList<std::shared_ptr<AllUpdate>> out;
    for (const auto &u : all(Boxes::getUpdates())) {
        if (table.isEmpty() || u->table == table)
            out << u;
    }
    return out;
}

// The change's data is taken to be an array of rows, and its first row is returned. No record,
// data that is no array and an empty array give a null Json.
Json ShopFixture::row(const std::shared_ptr<AllUpdate> &update)
{
    if (!update)
        return Json();
    const Json data = update->dataJson();
    return data.is_array() && !data.empty() ? data[0] : Json();
}

qint64 ShopFixture::runIdsAhead()
{
    qint64 last = 0;
    for (int i = 0; i < 5000; ++i)
        last = BusinessId::next();
    return last;
}
