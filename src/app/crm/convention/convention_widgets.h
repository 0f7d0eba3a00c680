#pragma once

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QTabWidget;
class QWidget;

// The bar over the convention pages: the brand colour, a back button that
// leaves the page, the title; callers add their actions to `actions`.
QWidget *conventionPageBar(QWidget *page, const QString &name, const QString &title, QHBoxLayout **actions,
                           QLabel **titleLabel = nullptr);

// A detail tab's scrolling page: `content` in a column with `margin` on
// every side, at most `maxWidth` wide when that is above 0.
QWidget *conventionTabPage(QWidget *content, int margin, int maxWidth);

// One empty holder per title, each filled when its tab is first shown.
void conventionTabHolders(QTabWidget *tabs, std::initializer_list<QString> titles);
