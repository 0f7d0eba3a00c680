#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

// The small pieces the appointment-book screens share.
namespace RendezVousWidgets {

QLabel *label(const QString &text, const QString &style, QWidget *parent, const QString &name = QString(), bool wrap = false);

// The brand-coloured top bar of a page: a back arrow that leaves the page
// and the title; the caller adds its actions to the returned row.
QHBoxLayout *topBar(QWidget *page, QVBoxLayout *pageLayout, const QString &barName, const QString &title,
                    const QString &backName, const QString &titleName = QString());

} // namespace RendezVousWidgets
