/*
 * Builds a new Home with no parent passed; the caller owns it.
 */
#include "home_route.h"

#include "home.h"

namespace HomeRoute {

QWidget *create(const std::optional<QString> &typebise)
{
    return new Home(typebise);
}

} // namespace HomeRoute
