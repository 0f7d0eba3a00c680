/*
 * Holds the numbers by which a printer selects its code tables, looked up by exact name.
 */
#include "platform/escpos/escpos_profile.h"

EscPosProfile EscPosProfile::standard()
{
    return EscPosProfile({
        {QStringLiteral("CP437"), 0},
        {QStringLiteral("CP850"), 2},
        {QStringLiteral("CP860"), 3},
        {QStringLiteral("CP863"), 4},
        {QStringLiteral("CP865"), 5},
        {QStringLiteral("CP1252"), 16},
        {QStringLiteral("CP866"), 17},
        {QStringLiteral("CP852"), 18},
        {QStringLiteral("CP858"), 19},
    });
}

// An unknown name gives nothing instead of 0, because 0 is a real table number, that of CP437.
std::optional<int> EscPosProfile::codeTable(const QString &name) const
{
    const auto it = m_codeTables.constFind(name);
    if (it == m_codeTables.constEnd())
        return std::nullopt;
    return *it;
}
