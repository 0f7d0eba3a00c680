#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// What every request of the program keeps to, whichever manager sends it:
// no redirect is followed (its answer would come from somewhere the
// configured service did not vouch for, and a body carrying the session
// token would go there), and pictures come only from hosts we trust.
namespace NetworkPolicy {

// The largest picture fetched; a bigger one is cut off and refused.
constexpr qint64 pictureMaxBytes = 10LL * 1024 * 1024;

// Every QNetworkAccessManager of the program goes through this once.
void apply(QNetworkAccessManager &manager);

// Where a finished reply was sent on to, when the server answered with a
// redirect instead of an answer of its own.
std::optional<QUrl> redirectOf(const QNetworkReply &reply);
// The French reason given for such a reply; it names no address, since it
// may be shown on screen.
QString redirectRefusal();
// Where a redirect pointed, for the log (no user info, query or fragment).
QString redirectTarget(const QUrl &target);

// Same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b);
// A picture may be fetched from `url`: the configured service's host, that
// of the map image (TEVO_STATIC_MAP_URL), or one named by TEVO_IMAGE_HOSTS
// (comma-separated "host", "host:port" or "scheme://host:port" entries).
bool mayFetchPicture(const QUrl &url);

} // namespace NetworkPolicy
