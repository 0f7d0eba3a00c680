#pragma once

#include "models/boxes.h"
#include "platform/json.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "ui/navigator.h"
#include "vente/editvente/edit_vente.h"

#include <QPointer>
#include <QTest>
#include <memory>
#include <optional>


// A signed-in shop with every box open, the stand-in service, no pause after
// a save, and helpers to record a sale and open it in the editor.
class EditVenteFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    static quint32 addProduct(const QString &pid, const QString &nom, const QString &prix,
                              const QString &quant = QStringLiteral("10"), const QString &tpd = QStringLiteral("Produit"),
                              bool halfUnit = false, const QString &upcean = {}, const QString &modele = {});
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &telephone = {},
                                            const std::optional<QString> &remise = std::nullopt);
    struct SaleValues {
        QString vid = QStringLiteral("9000001");
        QString montant = QStringLiteral("0");
        QString subtotal = QStringLiteral("0");
        QString tvaEnabled = QStringLiteral("0");
        QString tvaRate = QStringLiteral("0");
        QString tvaAmount = QStringLiteral("0");
        QString recu;
        QString client;
        QString type = QStringLiteral("1");
    };
    // The sale record; returns its key in "allsventes".
    static quint32 addSale(const SaleValues &values);
    static void addItem(const QString &vid, const QString &id, const QString &pid, const QString &nom,
                        const QString &quant, const QString &prix);
    static std::shared_ptr<AllVente> sale(quint32 key);
    static QList<std::shared_ptr<AllItem>> itemsOf(const QString &vid);
    static double stockOf(const QString &pid);

    // Opens the editor for the sale under `key` (lines from its items) on a
    // navigator over a home page, in a window this wide.
    void open(quint32 key, int width, int height = 800, const Json &selected = Json::array(), qint64 sum = 0);
    void settle();
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        for (T *w : window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(QWidget *w);
    void typeInto(const QString &fieldName, const QString &text);
    void resizeWindow(int width);
    QString textOf(const QString &labelName) const;

    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QPointer<EditVente> editor;
};
