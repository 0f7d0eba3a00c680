/*
 * Keeps one replaceable builder for the home page, which create() calls.
 */
#include "ui/navigation/home_route.h"

#include <QWidget>

namespace {
HomeRoute::Factory &factory()
{
    // Built on first use, so static initialisers can install safely early.
    static HomeRoute::Factory built;
    return built;
}
} // namespace

namespace HomeRoute {

void setFactory(Factory made)
{
    factory() = std::move(made);
}

QWidget *create(const std::optional<QString> &typebise)
{
    return factory() ? factory()(typebise) : new QWidget;
}

} // namespace HomeRoute
