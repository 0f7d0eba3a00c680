#include "shop/pages/locations/location_kinds.h"

#include <QLabel>

namespace LocationKinds {

const QList<Kind> &all()
{
    static const QList<Kind> kinds = {
        {LocationType::REVENDEUR, QStringLiteral("Revendeur"), QStringLiteral("☺"), QColor(0x3F, 0x51, 0xB5)},
        {LocationType::FOURNISSEUR, QStringLiteral("Fournisseur"), QStringLiteral("⇢"), QColor(0xFF, 0x57, 0x22)},
        {LocationType::ENTREPOT, QStringLiteral("Entrepôt"), QStringLiteral("▤"), QColor(0x21, 0x96, 0xF3)},
        {LocationType::MAGASIN, QStringLiteral("Magasin"), QStringLiteral("⌂"), QColor(0x4C, 0xAF, 0x50)},
        {LocationType::SHOWROOM, QStringLiteral("Showroom"), QStringLiteral("◫"), QColor(0x9C, 0x27, 0xB0)},
        {LocationType::BOUTIQUE, QStringLiteral("Boutique"), QStringLiteral("◒"), QColor(0xFF, 0x98, 0x00)},
        {LocationType::DEPOT, QStringLiteral("Dépôt"), QStringLiteral("▦"), QColor(0x9E, 0x9E, 0x9E)},
        {LocationType::AUTRE, QStringLiteral("Autre"), QStringLiteral("◉"), QColor(0x00, 0x96, 0x88)},
    };
    return kinds;
}

const Kind &of(LocationType type)
{
    for (const Kind &kind : all()) {
        if (kind.type == type)
            return kind;
    }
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
    QColor tint = colour;
    tint.setAlphaF(0.12);
    tile->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; font-size: %4px; }")
                            .arg(tint.name(QColor::HexArgb), colour.name())
                            .arg(size / 4)
                            .arg(size / 2));
    return tile;
}

} // namespace LocationKinds
