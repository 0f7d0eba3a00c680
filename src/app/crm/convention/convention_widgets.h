#pragma once

// style.h names QColor inside its namespace unless it is known first.
#include <QColor>
#include "ui/style.h"

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

// The bar over the convention pages: the brand colour, a back button that
// leaves the page, the title; callers add their actions to `actions`.
QWidget *conventionPageBar(QWidget *page, const QString &name, const QString &title, QHBoxLayout **actions,
                           QLabel **titleLabel = nullptr);

// A glyph button of that bar (white on the brand colour).
QPushButton *conventionBarButton(const QString &glyph, QWidget *bar);

// One line of a column (see conventionColumn): its tone, size in pixels (0
// keeps the default) and weight.
struct ConventionLine
{
    QString text;
    Style::Tone tone = Style::Tone::Text;
    int pixelSize = 0;
    Style::Weight weight = Style::Weight::Normal;
};
// Texts one above the other in a column of their own (a caption over its
// value, a name over its phone); an empty text is left out.
QWidget *conventionColumn(std::initializer_list<ConventionLine> texts, QWidget *parent,
                          Qt::Alignment align = Qt::AlignLeft);

// A detail tab's scrolling page: `content` in a column with `margin` on
// every side, at most `maxWidth` wide when that is above 0.
QWidget *conventionTabPage(QWidget *content, int margin, int maxWidth);

// One empty holder per title, each filled when its tab is first shown.
void conventionTabHolders(QTabWidget *tabs, std::initializer_list<QString> titles);
