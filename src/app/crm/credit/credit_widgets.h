#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// Small pieces the credit screens share: the title bar in the brand
// gradient, round glyph badges, chips, and the centred content column.
namespace CreditWidgets {

// The brand gradient as a style-sheet brush.
QString gradientBrush();

// A title bar with a back button ("backButton") that leaves the page; the
// title label is returned through `title` and the bar's row layout takes
// extra buttons at its end.
QFrame *titleBar(QWidget *page, const QString &text, QLabel **title, int titleSize);
QToolButton *barButton(const QString &glyph, const QString &toolTip, const QString &objectName);

// A round badge of `diameter` pixels with a glyph in it.
QLabel *badge(const QString &glyph, const QColor &background, const QColor &foreground, int diameter);
// Rounded label on a coloured ground.
QLabel *chip(const QString &text, const QColor &background, const QColor &foreground, int pointSize, bool bold = true);

// An amount with "XOF" in small type under it; `ground` fills a rounded box
// behind both when it is valid. The amount label is named `amountName`.
QWidget *amountXof(const QString &amount, const QString &amountCss, const QString &amountName,
                   Qt::Alignment align, const QColor &xofColour, const QColor &ground = QColor());

// `content` centred and at most 800 pixels wide on a desktop window.
QWidget *column(QWidget *content, bool desktop);

// A stored date ("yyyy-MM-dd HH:mm…") shown as "dd-MM-yyyy " and "HH:mm";
// nothing when it does not read.
bool showDate(const QString &stored, QString *date, QString *time);

} // namespace CreditWidgets
