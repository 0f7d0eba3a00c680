/*
 * Translates shop codes to business types and back through one table, and holds the code in use
 * for the whole process. That code is kept as received, so two unknown codes count as different
 * although both mean retail. An update stores first and emits afterwards, so a directly connected
 * listener that calls code() sees the new value.
 */
#include "core/business/business_type.h"

#include <array>

namespace {
struct Entry {
    TevoBusinessType type;
    const char16_t *code;
    const char *name;
};
// Declaration order is the order of the code look-up.
constexpr std::array<Entry, 4> entries{{
    {TevoBusinessType::retail, u"1", "retail"},
    {TevoBusinessType::salon, u"3", "salon"},
    {TevoBusinessType::pharmacy, u"4", "pharmacy"},
    {TevoBusinessType::restaurant, u"5", "restaurant"},
}};

const Entry &entryOf(TevoBusinessType type)
{
    for (const Entry &entry : entries)
        if (entry.type == type)
            return entry;
    // Reached only for a type without a table entry; retail has to stay first for this to give
    // retail.
    return entries[0];
}
} // namespace

namespace TevoBusinessTypes {

QString code(TevoBusinessType type)
{
    return QString::fromUtf16(entryOf(type).code);
}

QString toString(TevoBusinessType type)
{
    return QStringLiteral("TevoBusinessType.") + QLatin1String(entryOf(type).name);
}

TevoBusinessType fromCode(const std::optional<QString> &code)
{
    if (!code || code->isEmpty())
        return TevoBusinessType::retail;
    for (const Entry &entry : entries)
        if (*code == QStringView(entry.code))
            return entry.type;
    return TevoBusinessType::retail;
}

} // namespace TevoBusinessTypes

namespace {
std::optional<QString> &currentCode()
{
    static std::optional<QString> code;
    return code;
}
} // namespace

std::optional<QString> BusinessContext::code()
{
    return currentCode();
}

void BusinessContext::updateFromCode(const std::optional<QString> &code)
{
    // Absent and empty are different here, though fromCode maps both to retail, so going from one
    // to the other emits changed().
    if (currentCode() == code)
        return;
    currentCode() = code;
    emit notifier()->changed();
}

BusinessTypeNotifier *BusinessContext::notifier()
{
    // Created at the first call and never deleted, so the pointer stays valid until the process
    // ends.
    static BusinessTypeNotifier *notifier = new BusinessTypeNotifier;
    return notifier;
}
