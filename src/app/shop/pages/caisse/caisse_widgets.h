#pragma once

#include <QColor>
#include <QMargins>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QFrame;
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

// The title bar of the session screens: the brand gradient, a back arrow
// that pops the page and the title in white.
void gradientAppBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName);
// A scroll area added to `into` whose column is at most 800 pixels wide and
// centred while the window is desktop-wide; gives the column's layout.
QVBoxLayout *centredScrollBody(QWidget *owner, QBoxLayout *into, int spacing);
// `content` added to `into` (stretching) on the session screens' grey, at
// most 800 pixels wide and centred while the window is desktop-wide.
void centredColumn(QWidget *owner, QBoxLayout *into, QWidget *content);
// A white card with rounded corners and a light border.
QFrame *card(QWidget *parent, const QString &name, const QString &border = QStringLiteral("#E0E0E0"));

// A big grey icon over centred texts, the first bold ("caisseEmpty",
// "caisseEmptyText", "caisseEmptyHint").
QWidget *emptyState(QWidget *parent, const QString &icon, const QStringList &texts);

// The tab bar under an app bar: white, the selected tab underlined in `colour`.
QTabBar *tabBar(QWidget *parent, const QString &name, const QStringList &labels, const QColor &colour);

} // namespace CaisseWidgets
