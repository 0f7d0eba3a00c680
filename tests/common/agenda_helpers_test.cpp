/*
 * Checks three steps of an agenda event's life: working out its moment, building the request that
 * saves it, and reading the server's answer. Events are written as JSON text and parsed by a local
 * helper, while another helper builds the expected local times. Two of the tests walk a table of
 * cases and print the JSON or body of a failing row, so one bad row does not hide the rest.
 */
#include "common/agenda_helpers.h"
#include "core/dates/clock.h"

#include <gtest/gtest.h>

namespace {
// The parse result is dereferenced without a check, so the text must be valid JSON.
Json event(const char *text)
{
    return *JsonText::parse(text);
}
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}
} // namespace

// With a bare eventDate and a separate time, a given day replaces the date: 2025-03-14 at 09:30
// becomes 2025-06-01 at 09:30. An eventDate with its own clock part keeps its date, even at
// midnight. An hour alone, "9", reads as 09:00, and an unreadable time gives midnight.
TEST(AgendaEvent, momentCases)
{
    const QDate fallback(2025, 6, 1);
    const QDate today = Clock::today();
    const struct {
        const char *event;
        std::optional<QDate> day;
        QDateTime expected;
    } cases[] = {
        {R"({"eventDate":"2025-03-14T15:45:00"})", fallback, at(2025, 3, 14, 15, 45)},
        {R"({"eventDate":"2025-03-14","time":"09:30"})", std::nullopt, at(2025, 3, 14, 9, 30)},
        {R"({"eventDate":"2025-03-14","time":"09:30"})", fallback, at(2025, 6, 1, 9, 30)},
        {R"({})", std::nullopt, at(today.year(), today.month(), today.day())},
        {R"({})", fallback, at(2025, 6, 1)},
        {R"({"date":"2025-03-14 10:05:00","eventDate":"n'importe quoi"})", std::nullopt, at(2025, 3, 14, 10, 5)},
        {R"({"eventDate":"2025-03-14","time":"9"})", std::nullopt, at(2025, 3, 14, 9, 0)},
        {R"({"eventDate":"2025-03-14","time":"ab:cd"})", std::nullopt, at(2025, 3, 14)},
        {R"({"eventDate":"2025-03-14T00:00:00"})", fallback, at(2025, 3, 14)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(agendaEventDateTime(event(c.event), c.day), c.expected) << c.event;
}

TEST(AgendaEvent, saveBody)
{
    const auto body = buildAgendaEventRequestBody(event(R"({"title":"Visite","description":"Stock","shopid":"7"})"),
                                                  at(2025, 3, 14, 9, 30), true, QStringLiteral("tok"));
    QStringList names;
    for (const auto &field : body)
        names << field.first;
    // An update without an id sends no id.
    EXPECT_EQ(names, QStringList({"token", "action", "type", "title", "description", "content", "time", "eventDate",
                                  "date", "color", "shopId", "shopid"}));
    // The positions follow the name list above, so a new or moved field shifts these indexes.
    EXPECT_EQ(body[1].second, QStringLiteral("update"));
    // The event has no content of its own; the description fills that field too.
    EXPECT_EQ(body[5].second, QStringLiteral("Stock"));
    EXPECT_EQ(body[7].second, QStringLiteral("2025-03-14T09:30:00.000"));
    // No colour was given, so this is the default.
    EXPECT_EQ(body[9].second, QStringLiteral("blue"));
    EXPECT_EQ(body[10].second, QStringLiteral("7"));

    const auto withId = buildAgendaEventRequestBody(event(R"({"id":12})"), at(2025, 1, 1), true, "t");
    // The id goes in just before the title, and the number 12 is sent as text.
    EXPECT_EQ(withId[3], qMakePair(QStringLiteral("id"), QStringLiteral("12")));
    // A creation leaves the id out even when the event has one, so the title takes index 3.
    EXPECT_EQ(buildAgendaEventRequestBody(event(R"({"id":12})"), at(2025, 1, 1), false, "t")[3].first,
              QStringLiteral("title"));
}

// No value means the save failed; an empty string means it succeeded without telling an id. A 500
// status or an error field, even 0, outweighs an id in the body.
TEST(AgendaEvent, saveAnswerCases)
{
    const struct {
        const char *body;
        int status;
        std::optional<QString> expected;
    } cases[] = {
        {R"({"success": true})", 200, QString()},
        {R"({"status": "error", "id": 5})", 200, std::nullopt},
        {R"({"data": {"event": {"id": 7}}})", 200, QStringLiteral("7")},
        {R"({"id": 3})", 500, std::nullopt},
        {"", 200, QString()},
        {"<html>", 200, std::nullopt},
        {"pas du json", 200, QString()},
        {"[1]", 200, std::nullopt},
        {R"({"ok": true, "event_id": "e9"})", 200, QStringLiteral("e9")},
        {R"({"message": "rien"})", 200, std::nullopt},
        {R"({"error": 0, "id": 1})", 200, std::nullopt},
        {R"({"event": {"id": "x"}})", 200, QStringLiteral("x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseAgendaEventSaveResponse(QString::fromUtf8(c.body), c.status), c.expected) << c.body;
}
