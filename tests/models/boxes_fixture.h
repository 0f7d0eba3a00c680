/*
 * Gives the box tests an open store, a clock they can stop and the log lines written meanwhile.
 * The helpers add sales and users with fixed filler values, so a test names only the fields it is
 * about.
 */
#pragma once

#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "support/test_env.h"
#include "support/test_store.h"

#include <gtest/gtest.h>

// The application's store in the test's data directory with every typed box
// open, as start-up leaves it.
class BoxesFixture : public ::testing::Test
{
protected:
    // A failed opening ends the test before its body. The sink is set after the opening, so
    // logLines starts with what the test itself causes.
    void SetUp() override
    {
        ASSERT_TRUE(TestStore::openEveryBox());
        Log::setSink([this](const QString &line) { logLines << line; });
    }

    // The sink goes first because it holds this fixture's pointer, which must not outlive the
    // test.
    void TearDown() override
    {
        Log::setSink({});
        Clock::setForTesting({});
        TestStore::closeEveryBox();
    }

    void setNow(const QDateTime &now)
    {
        Clock::stopAtForTesting(now);
    }

    // Ids count up from 1001 in the order of the calls, and the motif carries the same number. A
    // failed add marks the test failed but still returns the sale.
    std::shared_ptr<AllVente> addSale(const QString &date, const QString &type, const QString &montant,
                                      const QString &client = QString(), const QString &recu = QStringLiteral("0"))
    {
        auto sale = std::make_shared<AllVente>();
        sale->vid = QString::number(++m_next);
        sale->date = date;
        sale->montant = montant;
        sale->client = client;
        sale->type = type;
        sale->recu = recu;
        sale->auteur = QStringLiteral("tok");
        sale->mode = QStringLiteral("Cash");
        sale->cpar = QString();
        sale->mtc = QString();
        sale->motif = QStringLiteral("motif %1").arg(m_next);
        const auto added = Boxes::getVentes().value().add(sale);
        EXPECT_TRUE(added.ok()) << added.errorString().toStdString();
        return sale;
    }

    std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom)
    {
        auto user = std::make_shared<AllUser>();
        user->uid = uid;
        user->nom = nom;
        user->avatar = QStringLiteral("default.png");
        user->telephone = QStringLiteral("+221 77 000 00 ") + uid;
        user->email = QString();
        user->role = QStringLiteral("1");
        user->auteur = QStringLiteral("tok");
        user->actif = QStringLiteral("1");
        EXPECT_TRUE(Boxes::getUsers().value().add(user).ok());
        return user;
    }

    // Also checks that the entries hold the amount and no other key. Amounts come back as text, so
    // 1500 and 1500.0 would differ.
    static QStringList amounts(const StoreResult<QList<QVariantMap>> &result)
    {
        QStringList out;
        EXPECT_TRUE(result.ok()) << result.errorString().toStdString();
        for (const QVariantMap &entry : result.value()) {
            EXPECT_EQ(entry.keys(), QStringList{QStringLiteral("montant")});
            out << entry.value(QStringLiteral("montant")).toString();
        }
        return out;
    }

    QStringList logLines;

private:
    // Raised before use: the first sale gets 1001.
    int m_next = 1000;
};
