#pragma once

#include "common/internet_helper.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_dispatcher.h"
#include "support/stand_in_fixture.h"
#include "support/test_env.h"
#include "support/test_store.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

// Every typed box open in a data directory, a signed-in session on shop
// "12", and (for the suites that talk to it) the stand-in service.
class SyncFixture : public StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        if (HasFatalFailure())
            return;
        openDevice(TestEnv::dataDir(), QStringLiteral("dev-A"));
    }

    void TearDown() override
    {
        qputenv("TEVO_DATA_DIR", TestEnv::dataDir().toLocal8Bit());
        Preferences::resetInstance();
        StandInFixture::TearDown();
    }

    // Switches the application to the data directory `dir` (a device of its
    // own), signed in to shop 12 with the device id `deviceId`.
    void openDevice(const QString &dir, const QString &deviceId)
    {
        TestStore::closeEveryBox();
        QDir().mkpath(dir);
        qputenv("TEVO_DATA_DIR", dir.toLocal8Bit());
        qputenv("TEVO_API_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
        Preferences::resetInstance();
        ASSERT_TRUE(TestStore::openEveryBox(dir));
        Preferences &p = Preferences::instance();
        p.setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
        p.setString(QStringLiteral("shopid"), QStringLiteral("12"));
        p.setString(QStringLiteral("device"),
                    QStringLiteral("{\"id\":\"%1\",\"name\":\"%1\",\"systemName\":\"Linux\"}").arg(deviceId));
        InternetHelper::instance().setTimeoutMs(2000);
    }

    // One sync element with its table changes given as a JSON text.
    static Json element(qint64 id, const Json &changes, const std::string &upid = {})
    {
        Json e = Json::object();
        e["id"] = id;
        e["upid"] = upid.empty() ? "up-" + std::to_string(id) : upid;
        e["shopid"] = "12";
        e["auteur"] = "auteur-" + std::to_string(id);
        e["data"] = changes.dump();
        return e;
    }
    static Json change(const std::string &table, const std::string &action, const Json &rows)
    {
        return Json::array({Json{{"table", table}, {"action", action}, {"data", rows}}});
    }

    // The indexes of a new run.
    static SyncIndexes built()
    {
        SyncIndexes indexes;
        QString error;
        EXPECT_TRUE(indexes.build(&error)) << error.toStdString();
        return indexes;
    }

    // Applies one table change the way a run does, with run-wide indexes.
    SyncDispatcher::Outcome apply(SyncRunKind kind, const QString &table, const QString &action, const Json &rows,
                                  SyncIndexes &indexes, const Json &elementJson = Json::object())
    {
        SyncApplyContext context;
        context.kind = kind;
        context.instanceId = QStringLiteral("777");
        context.indexes = &indexes;
        context.table = table;
        context.elementAuteur = RowValues::text(elementJson, "auteur");
        context.elementShopid = RowValues::text(elementJson, "shopid");
        return SyncDispatcher::dispatch(action, rows, context);
    }

};
