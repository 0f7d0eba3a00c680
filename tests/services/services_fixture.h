/*
 * Prepares the starting state for the service tests and lets them fill and read the queue of
 * pending changes. The session is nothing more than two preferences, a token and a shop id, and
 * queued changes carry the same token as their author. Changes go through the real updates box, so
 * what a test queues is what the code under test finds there.
 */
#pragma once

#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "support/stand_in_fixture.h"
#include "support/test_env.h"
#include "support/test_store.h"

#include <QTest>
#include <gtest/gtest.h>

// Every typed box open in the test's data directory, a signed-in session and
// the stand-in service (one per test suite, emptied before each test).
class ServicesFixture : public StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        // A fatal failure in the base only returns from the base's own function, so it has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
        prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    }

    static std::shared_ptr<AllUpdate> queueChange(const QString &upid, const QString &table = QStringLiteral("produit"))
    {
        auto update = std::make_shared<AllUpdate>();
        update->upid = upid;
        update->table = table;
        update->keyp = QStringLiteral("pid");
        Json row = Json::object();
        row["pid"] = JsonText::toStd(upid);
        row["nom"] = "Café";
        // The row is wrapped in a list, so readers find it at data[0].
        update->setDataJson(Json::array({row}));
        update->auteur = QStringLiteral("tok-secret");
        update->action = QStringLiteral("create");
        const auto added = Boxes::getUpdates().value().add(update);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(added.ok()) << added.errorString().toStdString();
        return update;
    }

    static QStringList queuedUpids()
    {
        QStringList out;
        for (const auto &u : Boxes::getUpdates().value().values())
            out << u->upid.value_or(QString());
        return out;
    }

};
