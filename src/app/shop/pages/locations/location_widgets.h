#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Building blocks shared by the stock-location screens.
namespace LocationWidgets {

// The brand-gradient app bar: a back button ("backButton", pops the
// page), an icon tile and the bold white title ("appBarTitle"). Actions go
// into the returned bar's layout, after the title.
struct AppBar {
    QWidget *bar = nullptr;
    QHBoxLayout *layout = nullptr;
    QLabel *title = nullptr;
    QLabel *icon = nullptr;
};
AppBar appBar(QWidget *page, const QString &glyph, const QString &title, int titlePoints);
// A white round action button of the app bar.
QPushButton *appBarAction(const QString &glyph, const QString &tooltip, const QString &objectName, QWidget *parent);

// A white card with rounded corners and a thin border in `border`.
QFrame *card(const QString &objectName, QWidget *parent, const QColor &border = QColor(0xE0, 0xE0, 0xE0));
// A bold title line of a card.
QLabel *cardTitle(const QString &text, QWidget *parent);
// A full-width button on the brand gradient (or a plain colour when given).
QPushButton *primaryButton(const QString &text, const QString &objectName, QWidget *parent,
                           const QString &background = QString());
QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent);

// A small rounded badge.
QLabel *badge(const QString &text, const QColor &colour, QWidget *parent, bool filled = false);

// "12.0", "0.5", "-2.0": a real number always written with a decimal point.
QString realText(double value);

} // namespace LocationWidgets
