#pragma once

#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "support/stand_in_service.h"
#include "support/test_env.h"
#include "support/test_store.h"

#include <QTest>
#include <gtest/gtest.h>

// Every typed box open in the test's data directory, a signed-in session and
// the stand-in service (one per test suite, emptied before each test).
class ServicesFixture : public ::testing::Test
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
        ASSERT_TRUE(TestStore::openEveryBox());
        online();
        prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
        prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        Log::setSink([this](const QString &line) { logLines << line; });
    }

    void TearDown() override
    {
        Log::setSink({});
        qunsetenv("TEVO_API_URL");
        Settings::instance().reload();
        TestStore::closeEveryBox();
    }

    static Preferences &prefs() { return Preferences::instance(); }

    static void online()
    {
        qputenv("TEVO_API_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
    }
    static void offline()
    {
        qunsetenv("TEVO_API_URL");
        Settings::instance().reload();
    }

    // The requests the service received for one endpoint.
    static Json requestsFor(const std::string &endpoint)
    {
        Json out = Json::array();
        for (const Json &r : service->requests()) {
            if (r.value("endpoint", std::string()) == endpoint)
                out.push_back(r);
        }
        return out;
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
        update->setDataJson(Json::array({row}));
        update->auteur = QStringLiteral("tok-secret");
        update->action = QStringLiteral("create");
        const auto added = Boxes::getUpdates().value().add(update);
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
