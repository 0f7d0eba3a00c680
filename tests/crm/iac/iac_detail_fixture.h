/*
 * Prepares tests that need payer schemes, payer sales and invoices: it puts the application in
 * business type 4 for the length of a test and offers builders for the three kinds of record.
 * Schemes and invoices are filled in here and added straight to their boxes, while sales go
 * through addSale and are then adjusted by changeSale. The records are tied only by the strings a
 * test passes in, such as a sale's vid repeated on its invoice, and no builder checks that they
 * match. A refused add is a non-fatal failure, so the builder still returns its record.
 */
#pragma once

#include "core/dates/clock.h"
#include "crm/credit/credit_fixture.h"

#include "crm/facture/facture_common.h"
#include "models/document_records.h"
#include "models/organisation_records.h"
#include "ui/app_theme.h"

#include <QDate>

// A pharmacy with payer schemes, payer sales as the payer sale writes them,
// and stored invoices.
class IacDetailFixture : public CreditFixture
{
protected:
    void SetUp() override
    {
        // The base runs first, so business type 4 is what the test body starts with.
        CreditFixture::SetUp();
        AppTheme::setBusinessTypeCode(QStringLiteral("4"));
    }
    void TearDown() override
    {
        // The setting is static and outlives the fixture object, so it is cleared here to keep it
        // from reaching the next test.
        AppTheme::setBusinessTypeCode(std::nullopt);
        CreditFixture::TearDown();
    }

    // An empty rate, client or membres is stored as unset, which differs from a rate of 0 or an
    // empty string.
    static std::shared_ptr<AllConvention> addScheme(const QString &convid, const QString &structure, const QString &type,
                                                    std::optional<double> rate, const std::optional<QString> &client = std::nullopt,
                                                    const std::optional<QString> &membres = std::nullopt)
    {
        auto c = std::make_shared<AllConvention>();
        c->convid = convid;
        c->structure = structure;
        c->telephone = QStringLiteral("33 821 00 00");
        c->adresse = QStringLiteral("Dakar Plateau");
        c->dateconvention = QStringLiteral("2024-01-15");
        c->auteur = QStringLiteral("tok-admin-secret");
        c->type = type;
        c->prisencharge = rate;
        c->client = client;
        c->membres = membres;
        EXPECT_TRUE(Boxes::getConventions().value().add(c).ok());
        return c;
    }

    // A payer sale of `structure`: covered share `cpar` (may be empty), the
    // rest paid by the customer.
    static std::shared_ptr<AllVente> addPayerSale(const QString &vid, const QString &structure, const QString &client,
                                                  const QString &montant, const QString &cpar, const QString &date,
                                                  const QString &subtotal = QString(), const QString &tva = QStringLiteral("0"))
    {
        // The scheme's structure reaches the sale only inside this text.
        auto v = addSale(vid, client, montant, QStringLiteral("2"), QString(), date, QStringLiteral("Cash"),
                         QStringLiteral("Vente avec IAC: ") + structure);
        changeSale(vid, [&](AllVente &s) {
            s.convention = true;
            s.cpar = cpar;
            // Nothing is deducted for tva: montant "11800" with tva "1800" and no subtotal stores
            // subtotal "11800", so pass "10000" explicitly when the two must differ.
            s.subtotal = subtotal.isEmpty() ? montant : subtotal;
            s.tva_amount = tva;
        });
        return v;
    }

    static std::shared_ptr<AllFacture> addFacture(const QString &fid, const QString &vid, const QString &numero,
                                                  const QString &date, const QString &montant,
                                                  const QString &convention = QString(), const QString &commentaire = QString(),
                                                  const QString &etat = QStringLiteral("impayée"))
    {
        auto f = std::make_shared<AllFacture>();
        f->fid = fid;
        f->vid = vid;
        f->date = date;
        f->numero = numero;
        f->montant = montant;
        f->client = QStringLiteral("u-awa");
        f->auteur = QStringLiteral("tok-admin-secret");
        f->etat = etat;
        f->tva_enabled = QStringLiteral("0");
        f->tva_rate = QStringLiteral("0.18");
        f->tva_amount = QStringLiteral("0");
        // Matches montant because tva is off and its amount is "0"; the rate above is stored
        // regardless.
        f->subtotal = montant;
        f->mode = QStringLiteral("IAC");
        f->commentaire = commentaire;
        f->date_echeance = QString();
        f->convention = convention;
        EXPECT_TRUE(Boxes::getFactures().value().add(f).ok());
        return f;
    }

    // On 5 March 2024 with device mark X this gives "FAC-20240305-X-", ready for a sequence
    // number.
    static QString todayPrefix()
    {
        return QStringLiteral("FAC-") + Clock::today().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-')
               + FactureCommon::deviceMark() + QLatin1Char('-');
    }
    // The space ending the date format separates the parts, as in "2024-03-05 00:00:01.000"; an
    // invalid day leaves only the time.
    static QString dayText(const QDate &day, const QString &time = QStringLiteral("00:00:01.000"))
    {
        return day.toString(QStringLiteral("yyyy-MM-dd ")) + time;
    }
};
