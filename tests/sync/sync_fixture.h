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
#include "support/stand_in_service.h"
#include "support/test_env.h"
#include "support/test_store.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

// Every typed box open in a data directory, a signed-in session on shop
// "12", and (for the suites that talk to it) the stand-in service.
class SyncFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        service = new StandInService();
        if (!service->start())
            ADD_FAILURE() << service->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(service && service->isRunning());
        ASSERT_TRUE(service->reset());
        openDevice(TestEnv::dataDir(), QStringLiteral("dev-A"));
        Log::setSink([this](const QString &line) { logLines << line; });
    }

    void TearDown() override
    {
        Log::setSink({});
        qunsetenv("TEVO_API_URL");
        qputenv("TEVO_DATA_DIR", TestEnv::dataDir().toLocal8Bit());
        Settings::instance().reload();
        Preferences::resetInstance();
        TestStore::closeEveryBox();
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

    static Preferences &prefs() { return Preferences::instance(); }

    static Json requestsFor(const std::string &endpoint)
    {
        Json out = Json::array();
        for (const Json &r : service->requests()) {
            if (r.value("endpoint", std::string()) == endpoint)
                out.push_back(r);
        }
        return out;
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

    bool logged(const QString &part) const
    {
        for (const QString &line : logLines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

    QStringList logLines;
    static inline StandInService *service = nullptr;
};
