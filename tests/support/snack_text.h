#pragma once

#include "ui/snack_bar.h"

#include <QString>

// The text of the snack bar shown over `context`, empty when none is shown.
inline QString shownSnackText(QWidget *context)
{
    SnackBar *bar = SnackBar::current(context);
    return bar && !bar->isDismissed() ? bar->text() : QString();
}
