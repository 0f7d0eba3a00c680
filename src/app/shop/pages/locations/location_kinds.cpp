/*
 * Holds the single table of location kinds and looks kinds up in it, by type or by stored text.
 * ofText() parses the text and defers to of(), which walks all().
 */
#include "shop/pages/locations/location_kinds.h"

#include "ui/app_theme.h"
#include "ui/painted.h"
#include "ui/style.h"

#include <QLabel>

namespace LocationKinds {

const QList<Kind> &all()
{
    // Built at the first call and kept for the whole run, so references handed out by of() stay
    // valid; the colours are those the theme gave at that moment.
    static const QList<Kind> kinds = {
        {LocationType::REVENDEUR, QStringLiteral("Revendeur"), QStringLiteral("☺"), AppTheme::hue(Hue::Indigo)},
        {LocationType::FOURNISSEUR, QStringLiteral("Fournisseur"), QStringLiteral("⇢"), AppTheme::hue(Hue::DeepOrange)},
        {LocationType::ENTREPOT, QStringLiteral("Entrepôt"), QStringLiteral("▤"), AppTheme::hue(Hue::Blue)},
        {LocationType::MAGASIN, QStringLiteral("Magasin"), QStringLiteral("⌂"), AppTheme::hue(Hue::Green)},
        {LocationType::SHOWROOM, QStringLiteral("Showroom"), QStringLiteral("◫"), AppTheme::hue(Hue::Purple)},
        {LocationType::BOUTIQUE, QStringLiteral("Boutique"), QStringLiteral("◒"), AppTheme::hue(Hue::Orange)},
        {LocationType::DEPOT, QStringLiteral("Dépôt"), QStringLiteral("▦"), AppTheme::hue(Hue::Grey)},
        {LocationType::AUTRE, QStringLiteral("Autre"), QStringLiteral("◉"), AppTheme::hue(Hue::Teal)},
    };
    return kinds;
}

const Kind &of(LocationType type)
{
    for (const Kind &kind : all()) {
        if (kind.type == type)
            return kind;
    }
    // The fallback is whatever stands last, so AUTRE must stay at the end of the table.
    return all().last();
}

const Kind &ofText(const QString &typeText)
{
    return of(LocationTypeExtension::fromString(typeText));
}

QLabel *iconTile(const QString &glyph, const QColor &colour, int size, QWidget *parent)
{
    auto *tile = new QLabel(glyph, parent);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(size, size);
    // Everything scales from size: a tile of 40 gets a glyph of 20.
    Style::setTint(tile, colour, 0.12, size / 4);
    Style::setFont(tile, size / 2);
    return tile;
}

} // namespace LocationKinds
