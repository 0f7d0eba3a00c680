/*
 * Keeps one builder per door in an array indexed by the enum; installing again replaces the
 * earlier one.
 */
#include "ui/navigation/screen_doors.h"

#include <QWidget>
#include <array>

namespace {
std::array<ScreenDoors::Builder, size_t(ScreenDoors::Door::Count)> &builders()
{
    static std::array<ScreenDoors::Builder, size_t(ScreenDoors::Door::Count)> doors;
    return doors;
}
} // namespace

namespace ScreenDoors {

// Door::Count is only the array's size: passing it would index past the end.
void install(Door door, Builder build)
{
    builders()[static_cast<size_t>(door)] = std::move(build);
}

QWidget *build(Door door, const QString &argument)
{
    const Builder &builder = builders()[static_cast<size_t>(door)];
    return builder ? builder(argument) : new QWidget;
}

} // namespace ScreenDoors
