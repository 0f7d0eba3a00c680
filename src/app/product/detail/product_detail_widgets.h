#pragma once

#include "ui/app_theme.h"
#include "ui/painted.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// Small pieces the tabs of the product detail screen share.
namespace ProductDetailUi {

using Style::toneOf;
// The look's label (tone, size, weight, plain text).
using Style::label;
// A rounded card of the surface with a soft border.
QFrame *card(const QString &objectName, QWidget *parent = nullptr);
// A vertically scrolling page on the page background, `content` centred
// and at most 600 pixels wide, with the margins given.
QWidget *scrollPage(const QString &objectName, QWidget *content, int left, int top, int right, int bottom);
// A full-width button on the brand gradient.
QPushButton *gradientButton(const QString &objectName, const QString &text, int height, QWidget *parent = nullptr);
// An icon glyph in a role's colour on a faint tint of it.
TintBadge *iconBadge(const QString &glyph, ColorRole colour, int size, QWidget *parent = nullptr);
// A white glyph on the brand gradient, in a rounded square of `size`.
QLabel *brandBadge(const QString &glyph, int size, int pixelSize, int radius, QWidget *parent = nullptr);

} // namespace ProductDetailUi
