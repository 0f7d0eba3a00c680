#pragma once

class QLabel;

// A capital with an accent ("Émise", "Échéance", "À rendre") rises above
// its font's ascent, so a one-line label as tall as its font cuts the
// accent off and the word reads "Emise". This gives the label the room its
// font's accented capitals need above the line.
namespace AccentRoom {

// Sets the label's top margin for its current font.
void make(QLabel *label);

} // namespace AccentRoom
