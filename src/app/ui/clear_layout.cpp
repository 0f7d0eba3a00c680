/*
 * Takes items from the front until takeAt returns null; a null layout is simply ignored, so
 * callers need no check.
 */
#include "ui/clear_layout.h"

#include <QLayout>
#include <QWidget>

void clearLayout(QLayout *layout)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}
