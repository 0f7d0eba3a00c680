#pragma once

#include <QString>
#include <optional>

// Amount and quantity texts as records hold them: "1500", "1500.0",
// " 1 500 ", "-250". Blanks (also no-break spaces) anywhere are ignored;
// anything else that is not a finite decimal number gives nothing.
namespace LenientAmount {

std::optional<double> read(const QString &text);

// The amount, or 0 with a warning naming `context` (the tag of the caller)
// when the text cannot be read. Never fails.
double readOrZero(const QString &text, const QString &context);

} // namespace LenientAmount
