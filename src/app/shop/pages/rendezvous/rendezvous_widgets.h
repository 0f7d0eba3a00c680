#pragma once

#include "ui/style.h"

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The small pieces the appointment-book screens share.
namespace RendezVousWidgets {

QLabel *label(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent,
              const QString &name = QString(), bool wrap = false);
// A round button of the brand bar: white on a pale veil of white.
QPushButton *barButton(const QString &text, QWidget *bar, const QString &name);

// The brand-coloured top bar of a page: a back arrow that leaves the page
// and the title; the caller adds its actions to the returned row.
QHBoxLayout *topBar(QWidget *page, QVBoxLayout *pageLayout, const QString &barName, const QString &title,
                    const QString &backName, const QString &titleName = QString());

} // namespace RendezVousWidgets
