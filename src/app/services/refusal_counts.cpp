/*
 * Keeps one JSON object in the preferences that maps a change's identity to its number of
 * refusals. Each call reads the whole object again through stored(), and add() and forget() write
 * it back whole through store(), so no copy lives in memory between calls.
 */
#include "services/refusal_counts.h"

#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"

namespace refusal_counts {

// Missing, unparsable or non-object text reads as an empty object, so counting starts again from
// zero.
Json stored()
{
    const std::optional<QString> text = Preferences::instance().getString(RefusalCounts::preferenceKey());
    if (!text)
        return Json::object();
    std::optional<Json> parsed = JsonText::parse(text->toUtf8());
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

void store(const Json &counts)
{
    Preferences &prefs = Preferences::instance();
    // An empty map removes the key instead of storing "{}".
    const bool written = counts.empty() ? prefs.remove(RefusalCounts::preferenceKey())
                                        : prefs.setString(RefusalCounts::preferenceKey(), JsonText::dumpText(counts));
    if (!written)
        Log::warn(QStringLiteral("⚠️ [Updates] Compte des refus du serveur non enregistré"));
}

} // namespace refusal_counts

namespace RefusalCounts {

QString preferenceKey()
{
    return QStringLiteral("modifications_refusees");
}

int count(const QString &change)
{
    const Json counts = refusal_counts::stored();
    const auto it = counts.find(JsonText::toStd(change));
    // An entry that is missing or not an integer counts 0, so add() then gives 1.
    return it != counts.end() && it->is_number_integer() ? it->get<int>() : 0;
}

int add(const QString &change)
{
    Json counts = refusal_counts::stored();
    const int next = count(change) + 1;
    counts[JsonText::toStd(change)] = next;
    refusal_counts::store(counts);
    return next;
}

void forget(const QString &change)
{
    Json counts = refusal_counts::stored();
    if (counts.erase(JsonText::toStd(change)) > 0)
        refusal_counts::store(counts);
}

} // namespace RefusalCounts
