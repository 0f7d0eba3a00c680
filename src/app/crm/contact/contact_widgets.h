#pragma once

#include "ui/app_theme.h"

#include <QString>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QStackedWidget;
class TintBadge;
class VirtualCardGrid;
class QToolButton;
class QWidget;

// Pieces the contact and supplier screens share.
namespace ContactWidgets {

// The search row: a field with its hint, then the "Répertoire" button and
// the add button. Object names "searchField", "directoryButton", "addButton".
QFrame *searchRow(const QString &hint, QLineEdit **field, QToolButton **directory, QToolButton **add);

// A list row named `name`, at most 800 wide and centred (the full width
// of a narrow window), inside the holder it returns; `row` gets the row.
QWidget *listRow(QWidget *parent, const QString &name, std::function<void()> onTap, QFrame **row);

// Shows `grid` with `count` rows, or in its place the empty state `empty`
// (kept in `shownEmpty` so that the next call can drop it).
void showListOrEmpty(QStackedWidget *stack, VirtualCardGrid *grid, int count, QWidget *empty, QWidget **shownEmpty);

// A glyph button of `size` pixels painted in the mode in force: on a pale
// ground of the accent (`filled` false) or filled with the brand colour,
// white glyph; `radius` below 0: round.
QToolButton *tintButton(const QString &glyph, const QString &toolTip, const QString &objectName, int size, int radius,
                        bool filled, int pixelSize);

// A round avatar with a glyph on a tint of the colour.
TintBadge *avatar(const QString &glyph, ColorRole role, int diameter);
TintBadge *avatar(const QString &glyph, const QColor &thing, int diameter);

// The centred empty state: icon, title and an optional hint under it.
QWidget *emptyState(const QString &glyph, const QString &title, const QString &hint = QString());

// A rounded chip with a glyph and a text, in the role's colour.
TintBadge *chip(const QString &glyph, const QString &text, ColorRole role, const QString &objectName);

// Picks a person in the address book, then calls `chosen` with the name and
// the number (each absent when empty) while `context` is still shown.
void pickFromDirectory(QWidget *context,
                       std::function<void(const std::optional<QString> &name, const std::optional<QString> &phone)> chosen);

// Pushes `page` over `from`; `back` runs once the page has been closed,
// while `from` is still shown.
void pushPage(QWidget *from, QWidget *page, std::function<void()> back = {});

// The create sheet of `contactType` ("client" or "fournisseur"), empty or
// filled from an address-book pick; `saved` runs once a contact is stored.
void openCreateSheet(QWidget *context, const QString &contactType, bool fromDirectory, std::function<void()> saved);

// A customer made without an e-mail carries a stand-in address the service
// requires: the forms show an empty field, and an empty field saved again
// keeps the stand-in rather than sending no address.
QString shownEmail(const std::optional<QString> &stored);
QString keptEmail(const QString &typed, const std::optional<QString> &stored);

} // namespace ContactWidgets
