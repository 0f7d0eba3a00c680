/*
 * Holds the payment modes in one table and turns free mode texts into its rows. `classify` reduces
 * a text to lower case without blanks and tries the modes in a fixed order; `displayName` splits a
 * combined text, classifies each piece and takes the names from the table. The table is built on
 * first use and then only read, so references and pointers to its rows stay valid.
 */
#include "core/money/payment_modes.h"

#include <QRegularExpression>
#include <QVarLengthArray>

namespace {

const std::array<PaymentModes::Mode, PaymentModes::count> &paymentModesTable()
{
    using PaymentModes::Id;
    // Rows stand in the order of `Id`, since `of` uses the enum value as index: `Id::Card` is 3
    // and must be the fourth row.
    static const std::array<PaymentModes::Mode, PaymentModes::count> table = {{
        {Id::Cash, "Cash", "Cash", "cash.jpg", "¤", "Espèces", "Espèces", "CFA", true},
        {Id::Wave, "Wave", "Wave", "wave.png", "≈", "Wave", "Wave", "W", true},
        {Id::OrangeMoney, "OrangeMoney", "Orange Money", "omt.png", "☎", "Orange Money", "Orange Money", "OM", true},
        {Id::Card, "Carte", "Carte", "visa.png", "▭", "TPE", "Carte", "CB", true},
        {Id::PayPal, "PayPal", "PayPal", "paypal.png", "P", "PayPal", "PayPal", "PP", false},
        {Id::Other, "Autre", "Autre", "", "?", "Autre", "Autre", "%", false},
    }};
    return table;
}

bool paymentModesIsWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// The text lower-cased with every blank taken out, in `out`. Modes are
// classified for every sale a figure reads: a short one is compacted
// without an allocation.
QStringView paymentModesCompact(QStringView mode, QVarLengthArray<char16_t, 32> &out)
{
    for (const QChar c : mode)
        if (!c.isSpace())
            out.append(c.toLower().unicode());
    return QStringView(out.constData(), out.size());
}

} // namespace

namespace PaymentModes {

const std::array<Mode, count> &all()
{
    return paymentModesTable();
}

const Mode &of(Id id)
{
    return paymentModesTable()[std::size_t(id)];
}

const std::array<Mode, 4> &counterModes()
{
    // Written by hand, not filtered on `atCounter`: a change to that flag must be repeated here.
    static const std::array<Mode, 4> modes = {of(Id::Cash), of(Id::Wave), of(Id::OrangeMoney), of(Id::Card)};
    return modes;
}

const Mode *ofKey(QStringView key)
{
    for (const Mode &mode : paymentModesTable())
        if (key == QString::fromUtf8(mode.key))
            return &mode;
    return nullptr;
}

bool hasOmWord(QStringView mode)
{
    const qsizetype n = mode.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (mode.at(i).toLower() != QLatin1Char('o') || mode.at(i + 1).toLower() != QLatin1Char('m'))
            continue;
        // In "paiement om" the pair at 9 follows a blank and ends the text, so it counts; in
        // "Comptant" a "C" stands before it.
        const bool startsWord = i == 0 || !paymentModesIsWordChar(mode.at(i - 1));
        const bool endsWord = i + 2 == n || !paymentModesIsWordChar(mode.at(i + 2));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

QString displayName(QStringView mode)
{
    static const QRegularExpression separators(QStringLiteral("[,|+]"));
    const QStringList pieces = mode.toString().split(separators, Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &piece : pieces) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        const Id id = classify(trimmed);
        // "cash,Ardoise client" gives "Cash + Ardoise client".
        names << (id == Id::Other ? trimmed : of(id).nameText());
    }
    return names.isEmpty() ? mode.trimmed().toString() : names.join(QStringLiteral(" + "));
}

Id classify(QStringView mode)
{
    const QStringView trimmed = mode.trimmed();
    QVarLengthArray<char16_t, 32> buffer;
    const QStringView compact = paymentModesCompact(trimmed, buffer);
    if (compact.isEmpty())
        return Id::Other;
    if (trimmed == u"1" || compact == u"cash" || compact.startsWith(u"esp"))
        return Id::Cash;
    // The first test that matches wins: a text with both "wave" and "orange" is Wave.
    if (compact.contains(QLatin1String("wave")))
        return Id::Wave;
    // `hasOmWord` needs the text with its blanks: compacted, "paiement om" would be "paiementom"
    // and lose the word's edge.
    if (compact.contains(QLatin1String("orange")) || compact == u"om" || hasOmWord(trimmed))
        return Id::OrangeMoney;
    for (const char *card : {"carte", "card", "visa", "mastercard", "tpe"})
        if (compact.contains(QLatin1String(card)))
            return Id::Card;
    if (compact.contains(QLatin1String("paypal")))
        return Id::PayPal;
    return Id::Other;
}

} // namespace PaymentModes
