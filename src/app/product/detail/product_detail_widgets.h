#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// Small pieces the tabs of the product detail screen share.
namespace ProductDetailUi {

// The brand gradient as a style-sheet brush (top left to bottom right).
QString brandGradientCss();
QString rgba(const QColor &colour, double alpha);
QLabel *label(const QString &text, const QString &css, QWidget *parent = nullptr);
// A white rounded card with a soft border.
QFrame *card(const QString &objectName, QWidget *parent = nullptr);
// A vertically scrolling page on a light grey-to-white gradient, `content`
// centred and at most 600 pixels wide, with the margins given.
QWidget *scrollPage(const QString &objectName, QWidget *content, int left, int top, int right, int bottom);
// A full-width button on the brand gradient.
QPushButton *gradientButton(const QString &objectName, const QString &text, int height, QWidget *parent = nullptr);
// A coloured icon glyph on a faint tint of its colour.
QLabel *iconBadge(const QString &glyph, const QColor &colour, int size, QWidget *parent = nullptr);

} // namespace ProductDetailUi
