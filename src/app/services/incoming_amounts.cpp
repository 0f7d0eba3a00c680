/*
 * Checks and rewrites the amounts of incoming rows, driven by one constant table that says, per
 * table name, which members hold amounts and which rules bind them. Both `refusal` and
 * `normalised` start from that entry, so a table without one is neither refused nor changed. The
 * two are independent: `normalised` leaves a value it can't read as it came and reports nothing,
 * so only `refusal` tells a caller that a row is bad.
 */
#include "services/incoming_amounts.h"

#include "core/money/money.h"
#include "services/sync/row_values.h"

#include <cmath>

namespace IncomingAmounts {

namespace incoming_amounts {

// Bits to be joined with `|`. `Any` sets none, yet a value that is neither blank nor null must
// still read as an amount.
enum Rule : unsigned {
    Any = 0,
    NotNegative = 1, // a price
    NotBlank = 2,    // a text left blank is no price either
    Whole = 4,       // a selling price: francs have no smaller unit
};

struct Member
{
    const char *name; // nullptr ends a list
    unsigned rules;
};

// Each array needs room for its closing null name: at most three members here and two nested ones
// before the sizes must grow.
struct TableAmounts
{
    const char *table;
    Member members[4];
    const char *nested; // a list of line rows inside the row
    Member nestedMembers[3];
};

// The loops over these lists stop only at a null name. Quantities carry no sign rule, so a
// negative `quant` passes.
const TableAmounts tableAmounts[] = {
    {"product",
     {{"prix", NotNegative | NotBlank | Whole}, {"quant", Any}, {"prixAchat", NotNegative}, {nullptr, Any}},
     nullptr,
     {{nullptr, Any}}},
    {"stock",
     {{"prix", NotNegative}, {"quant", Any}, {"vente", NotNegative}, {nullptr, Any}},
     nullptr,
     {{nullptr, Any}}},
    {"vente",
     {{"montant", Any}, {"recu", Any}, {nullptr, Any}},
     "items",
     {{"prix", Any}, {"quant", Any}, {nullptr, Any}}},
    {"item", {{"prix", Any}, {"quant", Any}, {nullptr, Any}}, nullptr, {{nullptr, Any}}},
    {"reglement", {{"montant", Any}, {nullptr, Any}}, nullptr, {{nullptr, Any}}},
};

// The match is exact and case-sensitive; the pointer is into constant static data, so nobody frees
// it.
const TableAmounts *amountsOf(const QString &table)
{
    for (const TableAmounts &entry : tableAmounts) {
        if (table == QLatin1String(entry.table))
            return &entry;
    }
    return nullptr;
}

bool isBlankText(const Json &value)
{
    return value.is_string() && QString::fromStdString(value.get<std::string>()).trimmed().isEmpty();
}

// The value of an amount member; nothing when it holds none.
std::optional<double> valueOf(const Json &value)
{
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
        const double v = value.get<double>();
        // The finite test is needed for NaN, which compares false with the bound and would slip
        // through it.
        if (!std::isfinite(v) || std::fabs(v) > double(Money::maxTyped))
            return std::nullopt;
        return v;
    }
    if (value.is_string())
        return Money::readIncoming(QString::fromStdString(value.get<std::string>()));
    // Booleans, lists and objects end here.
    return std::nullopt;
}

enum class Verdict { Accepted, NoAmount, NotWhole };

// The order decides the answer. For a product's `prix`, null is accepted despite `NotBlank`, ""
// gives `NoAmount`, -0.5 gives `NoAmount` before wholeness is looked at, and 1500.5 gives
// `NotWhole`.
Verdict verdictOf(const Json *value, unsigned rules)
{
    if (!value || value->is_null())
        return Verdict::Accepted;
    if (isBlankText(*value))
        return rules & NotBlank ? Verdict::NoAmount : Verdict::Accepted;
    const std::optional<double> v = valueOf(*value);
    if (!v || ((rules & NotNegative) && *v < 0))
        return Verdict::NoAmount;
    if ((rules & Whole) && !isWholePrice(*v))
        return Verdict::NotWhole;
    return Verdict::Accepted;
}

bool accepted(const Json *value, unsigned rules)
{
    return verdictOf(value, rules) == Verdict::Accepted;
}

// Stops at the first refused member. A row that is not an object is not refused; `prefix` places a
// nested member, as in 'items.prix'.
std::optional<QString> refusedMember(const Json &row, const Member *members, const QString &prefix = {})
{
    if (!row.is_object())
        return std::nullopt;
    for (; members->name; ++members) {
        const Json *value = RowValues::member(row, members->name);
        switch (verdictOf(value, members->rules)) {
        case Verdict::Accepted:
            continue;
        case Verdict::NoAmount:
            return QStringLiteral("'%1%2' n'est pas un montant").arg(prefix, QLatin1String(members->name));
        case Verdict::NotWhole:
            // `value` can't be null here, since `verdictOf` accepts a null pointer. Passing all
            // the texts to one `arg` call keeps a "%1" inside the value from being filled in.
            return QStringLiteral("'%1%2' « %3 » n'est pas un prix en francs entiers")
                .arg(prefix, QLatin1String(members->name), RowValues::textForm(*value).value_or(QString()));
        }
    }
    return std::nullopt;
}

// The stored form of a member when the readers would not read it as it
// came; nothing when it may stay.
std::optional<std::string> rewritten(const Json *value)
{
    if (!value || value->is_null() || isBlankText(*value))
        return std::nullopt;
    const std::optional<QString> text = RowValues::textForm(*value);
    // `Money::read` stands for the later readers: a text it understands stays untouched.
    if (!text || Money::read(*text))
        return std::nullopt;
    const std::optional<double> v = valueOf(*value);
    if (!v)
        return std::nullopt;
    return Money::incomingText(*v).toStdString();
}

// Rewrites the members of `row` that need it, in `row` itself.
bool normaliseRow(Json &row, const Member *members)
{
    bool changed = false;
    if (!row.is_object())
        return false;
    for (; members->name; ++members) {
        // `find` gives a writable place without creating an absent member, as `[]` would.
        const auto it = row.find(members->name);
        if (it == row.end())
            continue;
        if (std::optional<std::string> text = rewritten(&*it)) {
            *it = std::move(*text);
            changed = true;
        }
    }
    return changed;
}

// The read-only twin of `normaliseWhole`. It must visit the same members, or `normalised` would
// hand back rows that still need rewriting.
bool needsRewrite(const Json &row, const TableAmounts &amounts)
{
    if (!row.is_object())
        return false;
    for (const Member *m = amounts.members; m->name; ++m) {
        if (rewritten(RowValues::member(row, m->name)))
            return true;
    }
    if (!amounts.nested)
        return false;
    const Json *lines = RowValues::member(row, amounts.nested);
    if (!lines || !lines->is_array())
        return false;
    for (const Json &line : *lines) {
        if (!line.is_object())
            continue;
        for (const Member *m = amounts.nestedMembers; m->name; ++m) {
            if (rewritten(RowValues::member(line, m->name)))
                return true;
        }
    }
    return false;
}

void normaliseWhole(Json &row, const TableAmounts &amounts)
{
    normaliseRow(row, amounts.members);
    if (!amounts.nested || !row.is_object())
        return;
    const auto lines = row.find(amounts.nested);
    if (lines == row.end() || !lines->is_array())
        return;
    for (Json &line : *lines)
        normaliseRow(line, amounts.nestedMembers);
}

} // namespace incoming_amounts

using namespace incoming_amounts;

bool isAmountOrBlank(const Json *value)
{
    return accepted(value, Any);
}

// 0 and 1500 pass, 0.5 and -1 don't; NaN fails the first comparison.
bool isWholePrice(double value)
{
    // Not below one franc unless nothing (a consumable's "0", a free item).
    return value >= 0 && std::floor(value) == value;
}

// The row's own members come before its lines. Absent lines, or lines that are not a list, are no
// reason to refuse.
std::optional<QString> refusal(const QString &table, const Json &row)
{
    const TableAmounts *entry = amountsOf(table);
    if (!entry)
        return std::nullopt;
    if (std::optional<QString> why = refusedMember(row, entry->members))
        return why;
    if (!entry->nested)
        return std::nullopt;
    const Json *lines = RowValues::member(row, entry->nested);
    if (!lines || !lines->is_array())
        return std::nullopt;
    for (const Json &line : *lines) {
        if (std::optional<QString> why = refusedMember(line, entry->nestedMembers, QLatin1String(entry->nested) + u'.'))
            return why;
    }
    return std::nullopt;
}

// The result refers to either `rows` or `kept`, so both must outlive its use; `kept` is written
// only when something changes.
const Json &normalised(const QString &table, const Json &rows, Json &kept)
{
    const TableAmounts *entry = amountsOf(table);
    if (!entry)
        return rows;
    if (rows.is_object()) {
        if (!needsRewrite(rows, *entry))
            return rows;
        kept = rows;
        normaliseWhole(kept, *entry);
        return kept;
    }
    if (!rows.is_array())
        return rows;
    bool any = false;
    for (const Json &row : rows) {
        // The assignment inside the condition is meant: one row in need is enough to stop looking.
        if ((any = needsRewrite(row, *entry)))
            break;
    }
    if (!any)
        return rows;
    // The whole list is copied, so rows that need nothing keep their place among the rewritten
    // ones.
    kept = rows;
    for (Json &row : kept)
        normaliseWhole(row, *entry);
    return kept;
}

} // namespace IncomingAmounts
