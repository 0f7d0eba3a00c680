#include "support/glyph_check.h"
#include "ui/forms/accent_room.h"

#include <QLabel>
#include <gtest/gtest.h>

// A one-line label as tall as its font cuts the accent of its first capital
// at every usual size; with its room the accent is drawn whole above the
// letter, and a label without accents keeps its height.
TEST(AccentRoom, theAccentOfAFirstCapitalIsDrawnWholeAtEverySize)
{
    for (const int points : {9, 10, 11, 12, 14, 16, 20}) {
        for (const bool bold : {false, true}) {
            SCOPED_TRACE(points);
            SCOPED_TRACE(bold);
            QFont font;
            font.setPointSize(points);
            font.setBold(bold);
            QLabel label(QStringLiteral("Émise le : 02-05-2024"));
            label.setFont(font);
            AccentRoom::make(&label);
            label.resize(label.sizeHint());
            EXPECT_GE(accentRowsOfFirstLetter(&label), 1);
            // Not cut: what the label shows equals what a tall label shows.
            QLabel tall(label.text());
            tall.setFont(font);
            tall.setContentsMargins(0, 12, 0, 0);
            tall.resize(tall.sizeHint());
            EXPECT_EQ(accentRowsOfFirstLetter(&label), accentRowsOfFirstLetter(&tall));

            QLabel plain(QStringLiteral("Facture n°: 12"));
            plain.setFont(font);
            const int before = plain.sizeHint().height();
            AccentRoom::make(&plain);
            EXPECT_LE(plain.sizeHint().height() - before, 4);
        }
    }
}
