#pragma once

#include "ui/app_theme.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QString>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// Small pieces the credit screens share: the title bar on the brand
// gradient, round glyph badges, chips, and the centred content column.
namespace CreditWidgets {

// A title bar with a back button ("backButton") that leaves the page; the
// title label is returned through `title` and the bar's row layout takes
// extra buttons at its end.
QFrame *titleBar(QWidget *page, const QString &text, QLabel **title, int titleSize);
// A white glyph button for that bar; `pill` lays it on a pale white ground.
QToolButton *barButton(const QString &glyph, const QString &toolTip, const QString &objectName, int pixelSize = 20,
                       bool pill = false);

// A round badge of `diameter` pixels with a glyph in it, on a pale ground
// of the colour (or a full one).
TintBadge *badge(const QString &glyph, ColorRole role, int diameter, TintBadge::Ground ground = TintBadge::Ground::Pale);
TintBadge *badge(const QString &glyph, const QColor &thing, int diameter, TintBadge::Ground ground = TintBadge::Ground::Pale);
using Style::toneOf;

// A rounded chip in the colour, on its pale ground (or a full one).
TintBadge *chip(const QString &text, ColorRole role, int pixelSize, bool bold = true,
                TintBadge::Ground ground = TintBadge::Ground::Pale);
TintBadge *chip(const QString &text, const QColor &thing, int pixelSize, bool bold = true);

// What lies behind an amount and its "XOF".
enum class AmountGround {
    None,  // the card's own
    Brand, // the brand gradient, white text
    Pale,  // a pale ground of the role's colour
    Full,  // the role's light shade, white text in both modes
};

// An amount (bold, `tone`, `pixelSize`) with "XOF" in small type under it,
// on `ground` (of `role`'s colour) in a rounded box. The amount label is
// named `amountName`, its box `amountName` + "Box".
QWidget *amountXof(const QString &amount, const QString &amountName, Qt::Alignment align, Style::Tone tone, int pixelSize,
                   AmountGround ground = AmountGround::None, ColorRole role = ColorRole::Primary, bool struck = false);

// `content` centred and at most 800 pixels wide on a desktop window.
QWidget *column(QWidget *content, bool desktop);

// A stored date ("yyyy-MM-dd HH:mm…") shown as "dd-MM-yyyy " and "HH:mm";
// nothing when it does not read.
bool showDate(const QString &stored, QString *date, QString *time);

// A credit sale's due date (its `fin_echeance`) as its receipt and the
// customer's account show it, "Échéance: dd-MM-yyyy"; empty when the sale
// has none that reads.
QString dueDateText(const QString &finEcheance);

} // namespace CreditWidgets
