#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// How a screen that leaves for the home gets one without knowing the home's
// class: the home installs how it is built when the library loads, the
// screen only puts what create() gives on its navigator.
namespace HomeRoute {

using Factory = std::function<QWidget *(const std::optional<QString> &typebise)>;
void setFactory(Factory factory);

// A new home for the business type `typebise` (the signed-in session's when
// not given); an empty page while no home is installed.
QWidget *create(const std::optional<QString> &typebise = std::nullopt);

} // namespace HomeRoute
