/*
 * Signs a staff member in to a shop, puts test-owned recorders in the global sound and
 * notification slots, and takes it all down in reverse order. Between the two, the add helpers
 * write records straight into the boxes, and the tab helpers read back what the notifier made of
 * them.
 */
#include "table_orders_fixture.h"

#include "core/dates/clock.h"

void TableOrdersFixture::SetUp()
{
    StandInFixture::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the rest
    // would run on a half-built base.
    if (HasFatalFailure())
        return;
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-staff"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs().setString(QStringLiteral("typebise"), QStringLiteral("5"));
    desktop = std::make_unique<OrderDesktop>();
    LocalNotifications::setInstance(desktop.get());
    sounds = std::make_unique<OrderSounds>();
    SoundPlayer::setInstance(sounds.get());
    notifications = std::make_unique<NotificationService>();
    NotificationService::setInstance(notifications.get());
    // The notifier is one shared instance: marks left by an earlier test would otherwise count in
    // this one.
    notifier().clearForShopChange();
    notifier().setSettingsPageVisible(false);
    // The lambda reads the member at each call, so "clock += 3000" in a test moves the time by
    // three seconds at once. It holds this, which is why TearDown has to take it out.
    Clock::setForTesting([this] { return QDateTime::fromMSecsSinceEpoch(clock); });
}

void TableOrdersFixture::TearDown()
{
    Clock::setForTesting({});
    notifier().clearForShopChange();
    // Each global pointer is cleared before its object is freed, so it never points at freed
    // memory.
    NotificationService::setInstance(nullptr);
    notifications.reset();
    SoundPlayer::setInstance(nullptr);
    sounds.reset();
    LocalNotifications::setInstance(nullptr);
    desktop.reset();
    StandInFixture::TearDown();
}

quint32 TableOrdersFixture::addTable(const QString &tabid, const std::optional<QString> &numero, const QString &nbc,
                                     const std::optional<QString> &pointDeVente)
{
    auto table = std::make_shared<AllTabale>();
    table->tabid = tabid;
    table->nbc = nbc;
    table->date = QStringLiteral("2025-01-01 10:00:00.000");
    table->auteur = QStringLiteral("tok-staff");
    table->numero = numero;
    table->pointDeVenteId = pointDeVente;
    const auto added = Boxes::getTabales().value().add(table);
    EXPECT_TRUE(added.ok());
    return added.value();
}

std::shared_ptr<AllVentab> TableOrdersFixture::addTab(const QString &vtid, const QString &tabid, const Json &lines,
                                                      const QString &auteur, const QString &vid)
{
    auto tab = std::make_shared<AllVentab>();
    tab->vtid = vtid;
    tab->tabid = tabid;
    // A JSON string is stored as its bare text, without quotes, which lets a test store lines that
    // are no JSON list. Other values are stored as their JSON dump.
    tab->selecteds = lines.is_string() ? JsonText::toQString(lines.get<std::string>()) : JsonText::dumpText(lines);
    tab->vid = vid;
    tab->date = QStringLiteral("2025-01-01 10:00:00.000");
    tab->auteur = auteur;
    EXPECT_TRUE(Boxes::getVentabs().value().add(tab).ok());
    return tab;
}

quint32 TableOrdersFixture::addProduct(const QString &pid, const QString &nom, const QString &prix)
{
    auto product = std::make_shared<AllProduct>();
    product->pid = pid;
    product->nom = nom;
    product->prix = prix;
    product->upcean = QStringLiteral("CODE-") + pid;
    product->image = QString();
    product->shopid = QStringLiteral("12");
    product->quant = QStringLiteral("10");
    product->tpd = QStringLiteral("Produit");
    product->typec = QStringLiteral("1");
    product->auteur = QStringLiteral("tok-staff");
    const auto added = Boxes::getProducts().value().add(product);
    EXPECT_TRUE(added.ok());
    return added.value();
}

QList<std::shared_ptr<AllVentab>> TableOrdersFixture::tabs()
{
    return Boxes::getVentabs().value().values();
}

std::shared_ptr<AllVentab> TableOrdersFixture::tab(const QString &vtid)
{
    for (const auto &t : tabs()) {
        if (t->vtid == vtid)
            return t;
    }
    return nullptr;
}

// A null tab, missing text and text that does not parse all give a null Json, whose size is 0.
Json TableOrdersFixture::lines(const std::shared_ptr<AllVentab> &tab)
{
    if (!tab)
        return Json();
    const auto parsed = JsonText::parse(tab->selecteds.value_or(QString()));
    return parsed ? *parsed : Json();
}
