#pragma once

#include "platform/json.h"
#include "platform/preferences.h"
#include "support/stand_in_service.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>

// The base of the suites that talk to the stand-in service: one service per
// suite, emptied before each test; every box open in the test's data
// directory; the service address switched on; the log lines captured.
class StandInFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static Preferences &prefs() { return Preferences::instance(); }
    static void online();
    static void offline();
    // The requests the service received for one endpoint, optionally only
    // those whose query carries `queryMember` ("create" of "users&create").
    static Json requestsFor(const std::string &endpoint, const std::string &queryMember = {});
    // Every queued change the service received, through any request that
    // carries changes in its "data" field, in the order it received them.
    static Json receivedChanges();
    // Of those, the ones with the action `action`, each as its table, a
    // blank and its first row's JSON text.
    static QStringList receivedRows(const std::string &action);
    bool logged(const QString &part) const;

    QStringList logLines;
    static inline StandInService *service = nullptr;
};
