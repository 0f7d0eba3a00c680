/*
 * Limits where requests go and which pictures may be fetched. A manager passed through apply hands
 * redirects back unfollowed, and redirectOf then tells where a finished reply pointed.
 * mayFetchPicture reads the settings at the time of the call and accepts an address on the first
 * match among the service, the map image and the host list. Its comparisons go through
 * effectivePort, so a default port matches whether it is written out or not. Nothing is kept
 * between calls.
 */
#include "platform/network_policy.h"

#include "platform/settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

namespace network_policy {

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

bool hostMatches(const QUrl &url, const QString &entry)
{
    const QString trimmed = entry.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (trimmed.contains(QStringLiteral("://")))
        return NetworkPolicy::sameOrigin(url, QUrl(trimmed));
    // "host" or "host:port", read as an address without a scheme.
    const QUrl named(QStringLiteral("//") + trimmed);
    // The leading slashes make QUrl read "host:8080" as host and port; without them "host" would
    // be taken for the scheme.
    if (!named.isValid() || named.host().isEmpty())
        return false;
    if (named.host().compare(url.host(), Qt::CaseInsensitive) != 0)
        return false;
    return named.port() < 0 || named.port() == effectivePort(url);
}

} // namespace network_policy

namespace NetworkPolicy {

void apply(QNetworkAccessManager &manager)
{
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

std::optional<QUrl> redirectOf(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant target = reply.attribute(QNetworkRequest::RedirectionTargetAttribute);
    // A 3xx status alone is not enough: a 304 without a target gives nullopt.
    if (status < 300 || status > 399 || (!target.isValid() && reply.rawHeader("Location").isEmpty()))
        return std::nullopt;
    const QUrl to = target.isValid() ? target.toUrl() : QUrl(QString::fromUtf8(reply.rawHeader("Location")));
    return reply.url().resolved(to);
}

QString redirectRefusal()
{
    return QStringLiteral("Le serveur a renvoyé la requête vers une autre adresse : réponse non prise en compte");
}

QString redirectTarget(const QUrl &target)
{
    return target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && network_policy::effectivePort(a) == network_policy::effectivePort(b);
}

bool mayFetchPicture(const QUrl &url)
{
    const Settings &settings = Settings::instance();
    if (settings.hasService() && sameOrigin(url, settings.apiUrl()))
        return true;
    // The operator named the map image's address: its host is trusted too.
    const QUrl map(settings.value(QStringLiteral("TEVO_STATIC_MAP_URL")).trimmed());
    // An unset address makes an empty QUrl, which is not valid, so it matches nothing.
    if (map.isValid() && !map.host().isEmpty() && sameOrigin(url, map))
        return true;
    const QStringList hosts = settings.value(QStringLiteral("TEVO_IMAGE_HOSTS")).split(u',', Qt::SkipEmptyParts);
    for (const QString &entry : hosts) {
        if (network_policy::hostMatches(url, entry))
            return true;
    }
    return false;
}

} // namespace NetworkPolicy
