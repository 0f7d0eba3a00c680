#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The reader underneath core/money (Money::read, Money::readQuantity): every
// other caller goes through Money. Amount and quantity texts as records hold
// them: "1500", "1500.0", " 1 500 ", "-250". Blanks (also no-break spaces)
// anywhere are ignored; anything else that is not a finite decimal number
// gives nothing.
namespace LenientAmount {

enum class Exponent { Refused, Read };

// `exponent` Read also takes "1e+06", the shortest text of a large or small
// real number.
std::optional<double> read(QStringView text, Exponent exponent = Exponent::Refused);
inline std::optional<double> read(const QString &text)
{
    return read(QStringView(text));
}

// The amount, or 0 with a warning naming `context` (the tag of the caller)
// when the text cannot be read. Never fails.
double readOrZero(const QString &text, const QString &context);

} // namespace LenientAmount
