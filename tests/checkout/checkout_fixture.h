#pragma once

#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "support/stand_in_fixture.h"
#include "support/test_env.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Every box open in the test's data directory, a signed-in session, the
// stand-in service (one per suite, emptied before each test), and helpers
// to fill a catalogue and run the sale write.
class CheckoutFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A product record; returns its store key.
    static quint32 addProduct(const QString &pid, const QString &nom, const QString &prix, const QString &quant = "10",
                              const QString &tpd = "Produit");
    static Json line(quint32 key, const QString &pid, const QString &nom, const QString &prix, const QString &qt,
                     const QString &locationId = {});
    static void addLocation(const QString &id, const QString &name, bool active);
    static void addLocationStock(const QString &pid, const QString &locationId, double quantity);
    static std::shared_ptr<ProductLocationStock> locationStock(const QString &pid, const QString &locationId);
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &role = "1",
                                            const std::optional<QString> &remise = std::nullopt);
    static void openCaisse(const QString &cid, const QString &auteur, const QString &pdv = {});

    // A sale input with the given lines, paid in cash, offline.
    static SaleInput input(const Json &lines);
    // Runs the sale write to its end.
    static SaleResult run(const SaleInput &input);

    template <class T>
    static QList<std::shared_ptr<T>> all(StoreResult<TypedBox<T>> box)
    {
        return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
    }

};
