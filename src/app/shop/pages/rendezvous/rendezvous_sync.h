#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// The pull of the shop's appointments and booking settings
// ("?v2&e=rendezvous", action "syncRendezVous"). It only adds and updates:
// it never deletes a local appointment, never overwrites one whose change
// is still waiting in "updates", and never brings back one whose delete is
// waiting there. One pull at a time: a start while one runs joins it.
class RendezVousSync
{
public:
    struct Summary {
        int added = 0;
        int updated = 0;
        int ignored = 0;
        bool applied = false; // the answer was read
    };

    // Runs the pull; `done` runs once it ends, unless `context` is gone.
    static void start(QObject *context, std::function<void()> done);
    static bool isRunning();

    // Applies one answer body of status 200 (tests and benchmarks call it
    // directly). An unreadable body changes nothing.
    static Summary apply(const QByteArray &body, const QString &token, const QString &shopId);

    // The settings block: hours, categories and switches written to the
    // shop's preferences. False (logged) when a part of it fails; what was
    // written before stays.
    static bool applySettings(const Json &settings, const QString &shopId);
    // The settings object of an answer, if it has one that reads.
    static std::optional<Json> settingsOf(const Json &answer);
    // The appointment list of an answer, by its accepted shapes.
    static Json appointmentsOf(const Json &answer);
};
