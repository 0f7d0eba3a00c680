#pragma once

#include "core/dates/clock.h"
#include "models/business_id.h"
#include "services/sync/full_sync_run.h"
#include "services/sync/incremental_sync.h"
#include "services/sync/sync_gate.h"
#include "sync_fixture.h"

#include <QDateTime>
#include <QPointer>
#include <QTemporaryDir>

// Two devices of shop 12, each its own data directory, against one stand-in
// service that keeps what each pushes and serves it to the other.
class TwoDevicesFixture : public SyncFixture
{
protected:
    // For the suites whose service keeps what it is sent (the requests that
    // carry changes included) and serves it back in its pulls, as the demo
    // service does: called from their SetUpTestSuite and TearDownTestSuite.
    static void keepWhatTheServiceIsSent()
    {
        keptData = new QTemporaryDir();
        service->stop();
        service->setExtraArguments({QStringLiteral("--data-dir"), keptData->path()});
        if (!service->start())
            ADD_FAILURE() << service->errorString().toStdString();
    }
    static void forgetWhatTheServiceKept()
    {
        delete keptData;
        keptData = nullptr;
    }

    void TearDown() override
    {
        QTRY_VERIFY_WITH_TIMEOUT(!SyncGate::instance().isBusy(), 10000);
        SyncFixture::TearDown();
    }

    QString dirA() const { return TestEnv::dataDir() + QStringLiteral("/device-a"); }
    QString dirB() const { return TestEnv::dataDir() + QStringLiteral("/device-b"); }
    // A device that starts after both: it holds what the service holds.
    QString dirService() const { return TestEnv::dataDir() + QStringLiteral("/device-c"); }

    void fullRun()
    {
        bool home = false;
        bool ended = false;
        QPointer<FullSyncRun> run = new FullSyncRun(Clock::millis());
        QObject::connect(run, &FullSyncRun::homeRequested, [&] { home = true; });
        QObject::connect(run, &FullSyncRun::ended, [&] { ended = true; });
        run->start();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        EXPECT_TRUE(home);
    }

    void incremental()
    {
        std::optional<QString> error;
        IncrementalSync::instance().performSync(Clock::millis(), nullptr,
                                                [&](const QString &e) { error = e; });
        QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), 15000);
        EXPECT_EQ(*error, QString());
    }

    static void queue(const QString &table, const QString &action, const Json &row)
    {
        auto update = std::make_shared<AllUpdate>();
        update->upid = BusinessId::nextText();
        update->table = table;
        update->keyp = QStringLiteral("0");
        update->setDataJson(Json::array({row}));
        update->auteur = QStringLiteral("tok-secret");
        update->action = action;
        ASSERT_TRUE(Boxes::getUpdates().value().add(update).ok());
    }

    static inline QTemporaryDir *keptData = nullptr;

    template <typename T>
    static std::shared_ptr<T> find(std::optional<QString> T::*field, const QString &id)
    {
        for (const auto &record : SyncBoxes::get<T>().value().values()) {
            if ((*record).*field == id)
                return record;
        }
        return nullptr;
    }
};

// The same, against a service that keeps what it is sent, the requests that
// carry changes included, and serves it back in its pulls.
class TwoDevicesKeptFixture : public TwoDevicesFixture
{
protected:
    static void SetUpTestSuite()
    {
        TwoDevicesFixture::SetUpTestSuite();
        keepWhatTheServiceIsSent();
    }
    static void TearDownTestSuite()
    {
        TwoDevicesFixture::TearDownTestSuite();
        forgetWhatTheServiceKept();
    }
};
