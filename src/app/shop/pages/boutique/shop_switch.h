#pragma once

#include "platform/json.h"

#include <QObject>
#include <QString>
#include <functional>

struct ShopSwitchOptions {
    // The seller's screen also writes the new shop's cash-register switch.
    bool writeCaisse = false;
    // The user agreed that changes the service still refuses are set aside
    // (kept in a file, with their files) rather than stop the switch.
    bool setAsideUnsent = false;
};

// Moves the signed-in user to another of his shops. The shop being left
// keeps everything until the service has agreed: its change queue is sent
// first (a switch with changes still unsent stops there, unless the user
// agreed to set them aside), then "switcher"
// is asked, and only its 200 empties the old shop's data, writes the new
// shop's session and brings the new shop's feature switches. Runs to its end even when the screen that started it has
// gone; `done` runs on the UI thread unless `context` is gone.
class ShopSwitch
{
public:
    enum class Outcome {
        Switched,      // the new shop is the current one
        UnsentChanges, // the old shop's queue could not be sent: nothing changed
        Refused,       // "switcher" failed or refused: nothing changed
    };
    struct Result {
        Outcome outcome = Outcome::Refused;
        bool emptyBody = false;  // the 200's body was empty
        QString message;         // French, for a stopped switch
    };
    using Options = ShopSwitchOptions;
    // The new shop's settings request: a switch waits no longer for them.
    static constexpr int settingsTimeoutMs = 10000;

    static void run(const Json &entry, QObject *context, std::function<void(const Result &)> done, Options options = {});

    // The new shop's session, once the service agreed (exposed for tests).
    static void applyEntry(const Json &entry, const Options &options);
};
