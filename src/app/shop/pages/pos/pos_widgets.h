#pragma once

#include <QString>

class QBoxLayout;
class QFrame;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the points-of-sale screens share.
namespace PosWidgets {

// The brand-gradient title bar: back arrow, title, and the add button (returned).
QPushButton *gradientBar(QWidget *page, QBoxLayout *into, const QString &title);
// A scrolling column, centred and at most `maxWidth` wide on desktop.
QVBoxLayout *scrollColumn(QWidget *page, QBoxLayout *into, int maxWidth);
QFrame *card(QWidget *parent, const QString &name);
// "Aucun point de vente" and its hint.
QWidget *emptyCard(QWidget *parent);

} // namespace PosWidgets
