/*
 * Declares the fixture the analytics tests share: helpers that each write one record into the
 * boxes, and load(), which builds a provider over what was written. The fixture owns that provider
 * and load() hands out a reference to it, valid until the next load() or TearDown.
 */
#pragma once

#include "models/boxes_fixture.h"
#include "platform/preferences.h"
#include "services/stock/stock_service.h"
#include "shop/pages/analytics/analytics_provider.h"

#include <QTest>
#include <memory>

// A shop's boxes seeded record by record, with the clock held on
// Wednesday 12 March 2025 at noon, and a provider loaded over them.
class AnalyticsFixture : public BoxesFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Tests fill this by position, as in {date, type, montant, auteur, annulation, mode,
    // modesPaiement, vid}. Nearly all fields are QString, so reordering them would still compile
    // and put values in the wrong place; add new fields at the end.
    struct SaleSeed {
        QString date = QString();
        QString type = QStringLiteral("1");
        QString montant = QString();
        QString auteur = QStringLiteral("tok-owner");
        QString annulation = QStringLiteral("0");
        QString mode = QStringLiteral("cash");
        QString modesPaiement = QString();
        QString vid = QString();
        QString tvaEnabled = QStringLiteral("0");
        QString tvaAmount = QStringLiteral("0");
        QString subtotal = QStringLiteral("0");
        QString motif = QString();
    };
    std::shared_ptr<AllVente> sale(const SaleSeed &seed);
    void line(const QString &vid, const QString &pid, const QString &quant, const QString &prix, const QString &nom = {});
    std::shared_ptr<AllProduct> product(const QString &pid, const QString &nom, const QString &prix, const QString &quant,
                                        const std::optional<QString> &prixAchat = {}, const QString &tpd = QStringLiteral("Produit"),
                                        const std::optional<QString> &expiration = {});
    void stockEntry(const QString &pid, const QString &achat, const QString &quant);
    std::shared_ptr<AllUser> member(const QString &uid, const QString &nom, const QString &role, const QString &auteur,
                                    const std::optional<QString> &token = {});

    // A provider on `filtre` of `year` in `view`, both phases done.
    AnalyticsProvider &load(int filtre = 3, int year = 2025, int view = AnalyticsProvider::Generale);

    std::unique_ptr<AnalyticsProvider> provider;
    // Back to 0 in each test, since GoogleTest builds a new fixture object for each one.
    int nextVid = 0;
};
