/*
 * Gives a payer scheme's type text its label, glyph and colour. Each function lower-cases the
 * type, tests the two named kinds and falls through to the convention's answer, which an empty or
 * unknown type gets too.
 */
#include "crm/iac/iac_kind.h"

#include "ui/app_theme.h"

namespace IacSchemeKind {

QString label(const QString &type)
{
    const QString lower = type.toLower();
    if (lower == QLatin1String("ipm"))
        return QStringLiteral("IPM");
    if (lower == QLatin1String("assurance"))
        return QStringLiteral("Assurance");
    return QStringLiteral("Convention");
}

QString icon(const QString &type)
{
    const QString lower = type.toLower();
    if (lower == QLatin1String("ipm"))
        return QStringLiteral("✚");
    if (lower == QLatin1String("assurance"))
        return QStringLiteral("❤");
    return QStringLiteral("⚭");
}

QColor color(const QString &type)
{
    const QString lower = type.toLower();
    if (lower == QLatin1String("ipm"))
        return AppTheme::hue(Hue::Teal, 700);
    if (lower == QLatin1String("assurance"))
        return AppTheme::hue(Hue::Indigo, 700);
    // first() must not be called on an empty list, hence the fallback to the primary colour.
    const QList<QColor> brand = AppTheme::primaryColors();
    return brand.isEmpty() ? AppTheme::primaryColor() : brand.first();
}

} // namespace IacSchemeKind
