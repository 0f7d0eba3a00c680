/*
 * Keeps one plain pointer for the whole process: null until install() runs, replaced by each later
 * call.
 */
#include "services/table_order_events.h"

namespace {

TableOrderEvents *installedTableOrderEvents = nullptr;

} // namespace

TableOrderEvents *TableOrderEvents::installed()
{
    return installedTableOrderEvents;
}

void TableOrderEvents::install(TableOrderEvents *events)
{
    installedTableOrderEvents = events;
}
