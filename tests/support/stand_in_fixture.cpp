/*
 * Runs the tests of a suite against one shared child service and reads back what the program sent
 * to it. The suite's set-up starts the service; each test's set-up then empties it, opens the
 * boxes, points Settings at its address and starts capturing the log. The request queries ask the
 * service anew on each call, so they give what has arrived by then, while logged() searches the
 * lines captured since set-up.
 */
#include "support/stand_in_fixture.h"

#include "platform/log.h"
#include "platform/settings.h"
#include "support/test_store.h"

#include <cstdio>

void StandInFixture::SetUpTestSuite()
{
    service = new StandInService();
    if (!service->start())
        ADD_FAILURE() << service->errorString().toStdString();
}

void StandInFixture::TearDownTestSuite()
{
    delete service;
    service = nullptr;
}

void StandInFixture::SetUp()
{
    // A start that failed shows up here: a fatal failure in SetUp skips the test's body, while
    // TearDown still runs.
    ASSERT_TRUE(service && service->isRunning());
    ASSERT_TRUE(service->reset());
    ASSERT_TRUE(TestStore::openEveryBox());
    online();
    Log::setSink([this](const QString &line) { logLines << line; });
}

void StandInFixture::TearDown()
{
    // The sink captures this fixture, which is destroyed soon after TearDown, so it is taken away
    // first.
    Log::setSink({});
    // A failure in CI is read from its log: the lines the program wrote.
    if (HasFailure() || qEnvironmentVariableIsSet("TEVO_TEST_SHOW_LOG")) {
        for (const QString &line : std::as_const(logLines))
            std::fprintf(stderr, "  | %s\n", line.toUtf8().constData());
    }
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
    TestStore::closeEveryBox();
}

void StandInFixture::online()
{
    qputenv("TEVO_API_URL", service->baseUrl().toString().toUtf8());
    Settings::instance().reload();
}

void StandInFixture::offline()
{
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
}

Json StandInFixture::requestsFor(const std::string &endpoint, const std::string &queryMember)
{
    Json out = Json::array();
    for (const Json &r : service->requests()) {
        if (r.value("endpoint", std::string()) != endpoint)
            continue;
        // The member's presence counts, not its value.
        if (!queryMember.empty() && !(r.contains("query") && r["query"].contains(queryMember)))
            continue;
        out.push_back(r);
    }
    return out;
}

Json StandInFixture::receivedChanges()
{
    Json out = Json::array();
    for (const Json &request : service->requests()) {
        const auto fields = request.find("fields");
        if (fields == request.end() || !fields->contains("data") || !(*fields)["data"].is_array())
            continue;
        for (const Json &change : (*fields)["data"])
            out.push_back(change);
    }
    return out;
}

// A change with three rows still gives one entry, and one whose "data" is empty gives none.
QStringList StandInFixture::receivedRows(const std::string &action)
{
    QStringList out;
    for (const Json &change : receivedChanges()) {
        if (change.value("action", std::string()) == action && change.contains("data") && change["data"].is_array()
            && !change["data"].empty())
            out << QString::fromStdString(change.value("table", std::string()) + " " + change["data"][0].dump());
    }
    return out;
}

bool StandInFixture::logged(const QString &part) const
{
    for (const QString &line : logLines) {
        if (line.contains(part))
            return true;
    }
    return false;
}
