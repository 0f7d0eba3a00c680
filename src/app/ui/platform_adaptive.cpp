#include "ui/platform_adaptive.h"

#include <QWidget>

double PlatformAdaptive::windowWidth(const QWidget *context)
{
    if (!context)
        return std::numeric_limits<double>::quiet_NaN();
    // Qt sizes are already in logical (device-independent) pixels.
    return context->window()->width();
}
