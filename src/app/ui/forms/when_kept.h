#pragma once

#include <functional>

class QWidget;

// A screen says an action is done only once what it wrote (its records and
// its queued change) is on the disk: the store holds a turn's box writes and
// writes them when the turn ends, and a turn the disk refused is taken back
// whole. Every screen that says "done", closes a form as saved or moves on
// after a write goes through here.
namespace WhenKept {

// Runs `kept` once everything written so far is past its commit point. When
// the disk refused it, `screen` shows the store's own message instead and
// `refused` runs (the form keeps what was typed, so the user can make it
// again); `kept` never runs then. Neither runs once `screen` is gone.
void then(QWidget *screen, std::function<void()> kept, std::function<void()> refused = {});

// The store's message for an action taken back, shown on `screen` (also by
// the roads whose writer reports it, OfflineWrite::Outcome::NotKept).
void tellNotKept(QWidget *screen);

} // namespace WhenKept
