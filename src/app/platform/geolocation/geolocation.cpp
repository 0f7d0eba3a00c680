/*
 * Answers a single position request through Qt Positioning, or through an installed replacement.
 * Each request creates its own source, connects its update and error signals to one shared finish
 * step, then asks for one update. Whichever signal comes first decides the result and releases the
 * source.
 */
#include "platform/geolocation/geolocation.h"

#include <QGeoPositionInfoSource>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int geolocationTimeoutMs = 15000;

// The desktop has no permission prompt: access is decided by the
// positioning back end, whose refusal arrives as an access error.
class QtGeolocation : public Geolocation
{
public:
    bool isLocationServiceEnabled() override { return true; }
    Permission checkPermission() override { return Permission::Granted; }
    Permission requestPermission() override { return Permission::Granted; }

    void currentPosition(QObject *context, Done done) override
    {
        QPointer<QObject> guard(context);
        QGeoPositionInfoSource *source = QGeoPositionInfoSource::createDefaultSource(nullptr);
        if (!source) {
            // Deferred so that `done` is not called from inside currentPosition, and tied to the
            // context so that it is dropped if the context goes first.
            QTimer::singleShot(0, context, [done] {
                done({std::nullopt, Failure::NoSource, QStringLiteral("aucun module de positionnement disponible")});
            });
            return;
        }
        source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
        // Each connected lambda holds its own copy of finish, so the flag has to be shared for
        // `done` to run at most once.
        auto finished = std::make_shared<bool>(false);
        const auto finish = [source, guard, done, finished](const Result &result) {
            if (*finished)
                return;
            *finished = true;
            // Runs even when the context is gone, as the source has no parent to free it. It must
            // be deferred because finish is called from the source's own signals.
            source->deleteLater();
            if (guard)
                done(result);
        };
        QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                         [finish](const QGeoPositionInfo &info) {
                             const QGeoCoordinate c = info.coordinate();
                             if (!c.isValid()) {
                                 finish({std::nullopt, Failure::Other, QStringLiteral("position invalide")});
                                 return;
                             }
                             finish({Position{c.latitude(), c.longitude()}, Failure::None, QString()});
                         });
        QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                         [finish](QGeoPositionInfoSource::Error error) {
                             switch (error) {
                             case QGeoPositionInfoSource::AccessError:
                                 finish({std::nullopt, Failure::PermissionDenied, QStringLiteral("accès refusé")});
                                 break;
                             case QGeoPositionInfoSource::ClosedError:
                                 finish({std::nullopt, Failure::ServiceDisabled, QStringLiteral("source fermée")});
                                 break;
                             case QGeoPositionInfoSource::UpdateTimeoutError:
                                 finish({std::nullopt, Failure::Other, QStringLiteral("délai dépassé")});
                                 break;
                             default:
                                 finish({std::nullopt, Failure::Other, QStringLiteral("erreur %1").arg(int(error))});
                                 break;
                             }
                         });
        // Comes after both connections so that an error raised at once is not missed. With no
        // position in 15 seconds, the request ends in UpdateTimeoutError.
        source->requestUpdate(geolocationTimeoutMs);
    }
};

// Not owned: whoever installs it keeps it alive until it is replaced. Null brings back the Qt one.
Geolocation *geolocationOverride = nullptr;

} // namespace

Geolocation &Geolocation::instance()
{
    static QtGeolocation qt;
    return geolocationOverride ? *geolocationOverride : qt;
}

void Geolocation::setInstance(Geolocation *geolocation)
{
    geolocationOverride = geolocation;
}
