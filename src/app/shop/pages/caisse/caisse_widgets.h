#pragma once

#include <QColor>
#include <QMargins>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QTabBar;
class QVBoxLayout;
class QWidget;

// Small pieces the payment and deposit screens share.
namespace CaisseWidgets {

// A label with no frame or background of its own, styled by `css`.
QLabel *text(const QString &text, const QString &css, QWidget *parent);
// Empties the layout of `holder`; its widgets disappear at once and are
// deleted on the next turn.
void clear(QWidget *holder);
// A frameless scroll area added to `into` (stretching); gives the layout of
// the scrolled body.
QVBoxLayout *scrollBody(QWidget *owner, QBoxLayout *into, const QMargins &margins, int spacing);
// The white bar of a full page: a back arrow that pops the page, the title,
// and a row where the page adds its actions (returned).
QHBoxLayout *appBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName, const QColor &colour);

// The tab bar under an app bar: white, the selected tab underlined in `colour`.
QTabBar *tabBar(QWidget *parent, const QString &name, const QStringList &labels, const QColor &colour);

} // namespace CaisseWidgets
