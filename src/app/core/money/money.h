#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The money rules every screen shares: reading an amount text, checking an
// amount a user typed, rounding to the franc and the VAT. Amounts are XOF,
// whole francs once rounded.
namespace Money {

// An amount text as records hold it: "1500", "1500.0", " 1 500 ", "-250";
// nothing when the text is not a finite decimal number.
std::optional<double> read(const QString &text);
// The amount of a record's text: a blank text counts 0 silently, an
// unreadable one counts 0 and is logged under `context` (a bracketed tag).
double readOr0(const QString &text, const QString &context);
double readOr0(const std::optional<QString> &text, const QString &context);

// To the nearest franc, halves away from zero; a value that is not finite,
// or beyond what a whole number holds, gives 0.
qint64 round(double value);
// `read`, then `round`; nothing beyond what a whole number holds. Digits
// alone ("-9223372036854775808") are read exactly.
std::optional<qint64> readWhole(const QString &text);
qint64 readWholeOr0(const QString &text, const QString &context);

// The largest amount a user may type: 10 000 000 000 F.
inline constexpr qint64 maxTyped = 10'000'000'000LL;

enum class Typed {
    Positive,    // 1 or more (a payment, an expense, a settlement)
    ZeroAllowed, // 0 or more (an amount received, a reduction, a counted drawer)
};

// An amount a user typed: a whole number of francs, digits only (a leading
// "+" allowed), blanks between the groups allowed ("1 500"). A text that is not such a number, a
// value below the rule's least or above `maxTyped` gives nothing; `error`
// then says "Montant invalide".
std::optional<qint64> readTyped(const QString &text, Typed rule, QString *error = nullptr);
QString invalidMessage();

// The shop's one VAT rate.
inline constexpr double vatRate = 0.18;
// The VAT of an amount before VAT, in whole francs.
qint64 vatOf(qint64 net, double rate = vatRate);
// The part before VAT of an amount VAT included, in whole francs.
qint64 netOf(qint64 gross, double rate = vatRate);
// The rate a sale recorded ("0.18"); an empty or unreadable text, or one of
// 0 or below, is the shop's rate.
double rateOf(const QString &text);
// The rate a record holds read as it is, 0 and below included; the shop's
// rate when the text is empty or no number. For the readers to which a
// stored 0 is a rate of 0 rather than the shop's.
double storedRate(const QString &text);

// The shop's rate as records store it: "0.18".
QString vatRateText();
// The label of a VAT row: `word` and the rate in percent, "TVA (18%)";
// "TVA (5.5%)" for a rate of 0.055. A report writes its sign spaced
// (" %"): "TVA collectée (18 %)".
QString vatLabel(const QString &word = QStringLiteral("TVA"), const QString &percentSign = QStringLiteral("%"),
                 double rate = vatRate);

// A share in percent held between 0 and 100 (what is not a number is 0).
double percentWithin(double percent);
// `percent` (held between 0 and 100) of `total`, in whole francs.
qint64 shareOf(qint64 total, double percent);

// Whether a sale's motif is the one the cancellation writes ("Vente annulée",
// any case, blanks around): older records carry only that mark. A motif
// that merely contains the word is no cancellation.
bool motifSaysCancelled(const QString &motif);

// ---- Quantities and numbers written by hand ----
// Every reader here and above takes plain digits, the usual stored form,
// without the general reader: large shops' figures read them by the hundred
// thousand.

// A quantity text as records hold it, read as an amount and kept real
// ("1.5" stays 1.5). The exponent form that the shortest text of a large
// real takes ("1e+06") reads too: stock records are written that way.
std::optional<double> readQuantity(QStringView text);
inline std::optional<double> readQuantity(const QString &text) { return readQuantity(QStringView(text)); }
// The quantity of a record's text: blank counts 0 silently, unreadable
// counts 0 and is logged under `context`.
double readQuantityOr0(const QString &text, const QString &context);
double readQuantityOr0(const std::optional<QString> &text, const QString &context);
// A quantity that is a whole number of units ("12", "12.0", " 1 000 ");
// nothing for 2.5 or a text that does not read.
std::optional<qint64> readWholeQuantity(const QString &text);

// A whole quantity a user typed, as every typed amount is read (`readTyped`
// with 0 allowed): "5", " 1 000 "; nothing for "5.0", "5,5", "-2".
inline std::optional<qint64> readTypedQuantity(const QString &text) { return readTyped(text, Typed::ZeroAllowed); }
// A number a person wrote (a real quantity typed, a fee, a spreadsheet cell):
// read as `read`, a comma taken as the decimal point ("1,5" is 1.5).
std::optional<double> readWritten(const QString &text);
// An amount or quantity that comes in from outside (the pull, the socket, a
// spreadsheet), as every road reads it: `readWritten` (a comma is the
// decimal point), no more than `maxTyped` either side of 0. Nothing for
// anything else ("1e300", "abc"), which is refused where it enters.
std::optional<double> readIncoming(const QString &text);
// The text an incoming value is stored as when the form it came in is not
// one `read` reads ("1500,50", the number 1e-05): digits, a "." and at most
// six decimals, "-" below 0 ("1500.5", "0.00001").
QString incomingText(double value);
// A difference a user typed, which may be below 0 (a barter where the shop
// pays back): an optional "-", then as `readTyped` with 0 allowed.
std::optional<qint64> readTypedDifference(const QString &text);

// A stored amount that must be plain whole digits (an optional sign, no
// blank, no decimals): where a record's rule says a second amount that is
// not a whole number counts as none.
std::optional<qint64> readPlainWhole(const QString &text);

// Whether a sale's `annulation` field marks it cancelled ("1"), the marker
// the cancellation writes as it deletes the sale's lines. Figures ask
// SaleMoney::isCancelled, which also reads the motif.
bool annulationSaysCancelled(const QString &annulation);

} // namespace Money
