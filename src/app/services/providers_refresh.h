#pragma once

#include <QObject>
#include <functional>

// The shop's suppliers, refreshed from the server into the untyped box
// "Providers" that the sale screens share. A list answer replaces the box's
// content; anything else (no service, an error, a body that is not a JSON
// list) leaves it as it was. `done` runs once on the UI thread, whatever the
// outcome, unless `context` is gone by then.
namespace ProvidersRefresh {

void refresh(QObject *context, std::function<void()> done, int timeoutMs = 0);

} // namespace ProvidersRefresh
