#pragma once

#include "models/boxes.h"
#include "platform/json.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "ui/navigator.h"
#include "ui/ui_fixture.h"
#include "vente/service_vente/service_vente_page.h"

#include <QPointer>
#include <QTest>
#include <memory>
#include <optional>

// A signed-in salon with every box open, the stand-in service, short
// delays, and helpers to fill the catalogue, the users and the agenda and
// to open the screen in a window.
class ServiceVenteFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    static quint32 addProduct(const QString &pid, const QString &nom, const QString &prix,
                              const QString &tpd = QStringLiteral("Service"), bool halfUnit = false);
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &role,
                                            const QString &telephone = {}, const std::optional<QString> &token = {},
                                            const QString &auteur = QStringLiteral("tok-owner"));
    static quint32 addRendezVous(const QString &rdvId, const QString &date, const QString &clientId,
                                 const QString &shopId = QStringLiteral("12"), const QString &titre = {});
    static void openCaisse(const QString &cid, const QString &auteur);

    // Opens the screen on a navigator (over a home page) in a window this wide.
    void open(int width, int height = 800, const QList<QVariantMap> &members = {});
    void settle();
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        for (T *w : window->window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(QWidget *w);
    void typeRecu(const QString &text);
    // Taps the grid card of the product stored under `key`.
    void tapCard(quint32 key);
    // Closes the receipt page (the sale's reset follows).
    void closeReceipt();

    template <class T>
    static QList<std::shared_ptr<T>> all(StoreResult<TypedBox<T>> box)
    {
        return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
    }
    static QStringList fieldNames(const Json &request);
    static QStringList updateTables();

    std::unique_ptr<NavigatorWindow> window;
    QPointer<ServiceVentePage> screen;
};
