#pragma once

#include <QString>
#include <optional>

class QWidget;

// How a screen that leaves for the home gets one without knowing the home's
// class: the navigation builds it, the screen only puts it on its navigator.
namespace HomeRoute {

// A new home for the business type `typebise` (the signed-in session's when
// not given).
QWidget *create(const std::optional<QString> &typebise = std::nullopt);

} // namespace HomeRoute
