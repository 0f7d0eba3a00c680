/*
 * Prepares tests on expenses: a scripted picker stands in for the image picker, and the request
 * timeout is cut to 1500 so that a service that does not answer fails a request quickly. The
 * static helpers write straight into the boxes, without the screen or the service, so a ledger or
 * screen must be created or told of the change to see them.
 */
#pragma once

#include "core/dates/clock.h"
#include "crm/credit/credit_fixture.h"

#include "crm/depense/depense.h"
#include "crm/depense/depense_ledger.h"
#include "support/scripted_picker.h"

#include <QImage>
#include <QTemporaryDir>

// Hands back a picture written for the test, or nothing (cancelled).
using DepenseTestPicker = ScriptedPicker;

// Expenses, categories and conventions on top of the credit fixture (a
// signed-in shop "shop-1" with the token "tok-admin-secret").
class DepenseFixture : public CreditFixture
{
protected:
    void SetUp() override
    {
        CreditFixture::SetUp();
        ImagePicker::setInstance(&picker);
        m_timeout = Depense::requestTimeoutMs();
        Depense::requestTimeoutMs() = 1500;
    }
    // The timeout is shared beyond this fixture and the picker is one of its members, so both are
    // put back before the fixture goes; a pointer left behind would dangle.
    void TearDown() override
    {
        Depense::requestTimeoutMs() = m_timeout;
        ImagePicker::setInstance(nullptr);
        CreditFixture::TearDown();
    }

    // Takes "03-02 10:00:00.000" and puts the current year in front, the year a new ledger shows.
    static QString thisYear(const char *monthDayTime)
    {
        return QString::number(Clock::today().year()) + QLatin1Char('-') + QString::fromUtf8(monthDayTime);
    }

    static std::shared_ptr<AllVente> addExpense(const QString &vid, const QString &date, const QString &montant,
                                                const std::optional<QString> &categoryId = std::nullopt,
                                                const QString &auteur = QStringLiteral("tok-admin-secret"),
                                                const QString &motif = QStringLiteral("Achat"))
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date;
        v->montant = montant;
        v->client = QStringLiteral("s");
        // Type "3" makes the record an expense; with "1" the ledger leaves it out.
        v->type = QStringLiteral("3");
        v->recu = QString();
        v->auteur = auteur;
        v->mode = QStringLiteral("cash");
        v->cpar = v->mtc = QString();
        v->motif = motif;
        v->categoryId = categoryId;
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        return v;
    }

    static void addCategory(const QString &id, const QString &name, const std::optional<QString> &shopId = std::nullopt)
    {
        auto c = std::make_shared<DepenseCategory>();
        c->id = id;
        c->name = name;
        c->shopId = shopId;
        EXPECT_TRUE(Boxes::getDepenseCategories().value().add(c).ok());
    }

    // A picture of the receipt, somewhere outside the data directory.
    QString receiptPicture()
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(QStringLiteral("#90CAF9")));
        const QString file = pictures.filePath(QStringLiteral("recu.png"));
        EXPECT_TRUE(image.save(file));
        return file;
    }

    QTemporaryDir pictures;
    DepenseTestPicker picker;

private:
    int m_timeout = 0;
};
