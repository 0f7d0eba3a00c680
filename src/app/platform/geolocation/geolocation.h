#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The device's position for the screens that capture one, over Qt
// Positioning. Tests install a fake through setInstance().
class Geolocation
{
public:
    enum class Permission { Granted, Denied, DeniedForever };
    // Why a position could not be read.
    enum class Failure {
        None,
        NoSource,        // no positioning plug-in is available on this machine
        PermissionDenied,
        ServiceDisabled, // the positioning source is closed or switched off
        Other,
    };
    struct Position {
        double latitude = 0;
        double longitude = 0;
    };
    struct Result {
        std::optional<Position> position;
        Failure failure = Failure::None;
        QString error; // for the log
    };
    using Done = std::function<void(const Result &)>;

    virtual ~Geolocation() = default;

    static Geolocation &instance();
    // Nothing: back to Qt Positioning. The caller keeps ownership.
    static void setInstance(Geolocation *geolocation);

    virtual bool isLocationServiceEnabled() = 0;
    virtual Permission checkPermission() = 0;
    virtual Permission requestPermission() = 0;
    // One reading with the best accuracy the source offers; `done` runs on
    // the UI thread, and not at all when `context` is gone by then.
    virtual void currentPosition(QObject *context, Done done) = 0;
};
