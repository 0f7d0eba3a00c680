/*
 * Reads an event's moment from its loose map, builds the form fields that save it and interprets
 * the server's answer. A save goes through them in that order: the moment from
 * agendaEventDateTime() is passed to buildAgendaEventRequestBody(), and the reply goes to
 * parseAgendaEventSaveResponse(), which relies on extractAgendaEventId() for the id. The functions
 * share no state.
 */
#include "common/agenda_helpers.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"


namespace {
QString textOf(const Json &map, const char *key)
{
    return JsonText::textOf(map, key);
}

// A key holding null counts as absent, but an empty text counts as a value.
bool hasValue(const Json &map, const char *key)
{
    if (!map.is_object())
        return false;
    const auto it = map.find(key);
    return it != map.end() && !it->is_null();
}

// The whole trimmed text must be a number: "08" gives 8, while "30 min" and an empty text give 0.
int leadingNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}
} // namespace

QDateTime agendaEventDateTime(const Json &event, const std::optional<QDate> &dayFallback)
{
    std::optional<QDateTime> parsed = Dates::readIso(textOf(event, "eventDate"));
    if (!parsed)
        parsed = Dates::readIso(textOf(event, "date"));
    const QString time = textOf(event, "time");
    // A date with its own hour or minute is complete when no separate time is given, and it then
    // wins even over dayFallback. Midnight is not treated as a chosen time, so it goes on to the
    // rules below.
    if (parsed && time.isEmpty() && (parsed->time().hour() != 0 || parsed->time().minute() != 0))
        return *parsed;
    const QDate day = dayFallback ? *dayFallback : (parsed ? parsed->date() : Clock::today());
    if (!time.isEmpty()) {
        const QStringList parts = time.split(u':');
        const int hour = leadingNumber(parts.value(0));
        const int minute = parts.size() > 1 ? leadingNumber(parts.value(1)) : 0;
        // Counting from midnight turns "14:30" into 52200 seconds, and lets "25:00" run into 01:00
        // the next day, where a QTime built from hour 25 would be invalid.
        return QDateTime(day, QTime(0, 0)).addSecs(hour * 3600 + minute * 60);
    }
    if (parsed)
        return *parsed;
    return QDateTime(day, QTime(0, 0));
}

// Several values go out under two names: description also as content, the moment as eventDate and
// date, the shop as shopId and shopid. Change both of a pair together.
QList<QPair<QString, QString>> buildAgendaEventRequestBody(const Json &event, const QDateTime &moment,
                                                           bool isUpdate, const QString &token)
{
    QList<QPair<QString, QString>> body;
    body.append({QStringLiteral("token"), token});
    body.append({QStringLiteral("action"), isUpdate ? QStringLiteral("update") : QStringLiteral("create")});
    body.append({QStringLiteral("type"), QStringLiteral("event")});
    if (isUpdate && hasValue(event, "id"))
        body.append({QStringLiteral("id"), textOf(event, "id")});
    body.append({QStringLiteral("title"), textOf(event, "title")});
    body.append({QStringLiteral("description"), textOf(event, "description")});
    body.append({QStringLiteral("content"), textOf(event, "description")});
    body.append({QStringLiteral("time"), textOf(event, "time")});
    const QString when = Dates::isoText(moment);
    body.append({QStringLiteral("eventDate"), when});
    body.append({QStringLiteral("date"), when});
    // Blue replaces only a missing or null colour; an empty text is sent as it is.
    const QString color = hasValue(event, "color") ? textOf(event, "color") : QStringLiteral("blue");
    body.append({QStringLiteral("color"), color});
    const QString shop = hasValue(event, "shopId") ? textOf(event, "shopId") : textOf(event, "shopid");
    body.append({QStringLiteral("shopId"), shop});
    body.append({QStringLiteral("shopid"), shop});
    return body;
}

// Looks from the outside in and takes the first match: id, event_id, event.id, data.id, then
// data.event.id. So {"data":{"event":{"id":7}}} is found last.
std::optional<QString> extractAgendaEventId(const Json &answer)
{
    if (!answer.is_object())
        return std::nullopt;
    if (hasValue(answer, "id"))
        return textOf(answer, "id");
    if (hasValue(answer, "event_id"))
        return textOf(answer, "event_id");
    if (const auto it = answer.find("event"); it != answer.end() && it->is_object() && it->contains("id"))
        return textOf(*it, "id");
    if (const auto it = answer.find("data"); it != answer.end() && it->is_object()) {
        if (it->contains("id"))
            return textOf(*it, "id");
        if (const auto inner = it->find("event"); inner != it->end() && inner->is_object() && inner->contains("id"))
            return textOf(*inner, "id");
    }
    return std::nullopt;
}

std::optional<QString> parseAgendaEventSaveResponse(const QString &body, int status)
{
    if (status != 200)
        return std::nullopt;
    const QString text = body.trimmed();
    if (text.isEmpty())
        return QString();
    // A body starting with "<" is markup, such as an HTML error page sent with status 200, so it
    // must be refused before the next step accepts text that does not parse.
    if (text.startsWith(u'<'))
        return std::nullopt;
    const std::optional<Json> answer = JsonText::parse(text);
    if (!answer)
        return QString();
    if (!answer->is_object())
        return std::nullopt;
    const auto is = [&](const char *key, const Json &value) {
        const auto it = answer->find(key);
        return it != answer->end() && *it == value;
    };
    // Failure signs are tested before success signs, so an answer with both success true and a
    // non-null error is a failed save.
    if (is("success", false) || is("status", "error") || hasValue(*answer, "error"))
        return std::nullopt;
    const std::optional<QString> id = extractAgendaEventId(*answer);
    if (is("success", true) || is("status", "success") || is("ok", true))
        return id.value_or(QString());
    // Without a clear verdict the id decides: {"id":5} counts as saved, {"message":"x"} as failed.
    return id;
}
