/*
 * Stacks a label, its input and an optional error line in a new parentless widget, and makes the
 * hidden error line itself.
 */
#include "ui/forms/labelled_row.h"

#include "ui/style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace LabelledRow {

QWidget *build(const QString &label, QWidget *input, QLabel *error)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(Style::label(label, Style::Tone::Secondary, 14, Style::Weight::Bold, row));
    // Adding a widget to the layout makes it a child of row, even one made without a parent.
    layout->addWidget(input);
    if (error)
        layout->addWidget(error);
    return row;
}

QLabel *errorLine(const QString &objectName, QWidget *parent)
{
    auto *line = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->hide();
    return line;
}

} // namespace LabelledRow
