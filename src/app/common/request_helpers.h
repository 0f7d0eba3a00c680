#pragma once

#include "platform/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// Helpers for every screen that talks to the service: the description of
// this device sent with each request, answer cleaning, and what a sale
// answer says about payment links and errors.

// The service's base address ("http://host:port", no trailing "/"), from
// TEVO_API_URL; empty when no service is configured.
QString serviceBaseAddress();

// The device description, kept in the preference "device" and built from
// this machine's system information the first time.
Json getDeviceInfo();
// The same as JSON text, for the request field `device`.
QString getDeviceInfoForRequest();
// The id inside a stored device text ("id", "uid" or "device_id"), else the
// text itself; empty for an absent or empty text.
QString extractDeviceId(const std::optional<QString> &device);

// The JSON part of an answer that may carry HTML or noise around it; empty
// when there is none.
QString cleanJsonResponse(const QString &body);

QString extractPaymentUrlFromServerResponse(const Json &response);
// A sale answer saying the sale was stored but its payment failed: "status"
// 0, "0" or false, or an "error_type".
bool createVenteReportsPaymentError(const Json &response);
std::optional<QString> extractCreateVenteError(const Json &response);
QString formatPaymentErrorForUser(const QString &error);

struct CreateVenteLogOptions {
    std::optional<QString> cleanedBody;
    std::optional<Json> parsedJson;
    bool skipRawLine = false;
};
void logCreateVenteServerResponse(const QString &body, int status, const CreateVenteLogOptions &options = {});

std::optional<QString> resolveShopLogoUrl(const std::optional<QString> &reference);
QStringList resolveShopLogoUrlCandidates(const std::optional<QString> &reference);
std::optional<QString> resolveAvatarUrl(const QString &reference);
QStringList resolveAvatarUrlCandidates(const QString &reference);
bool isBenignShopLogoLoadError(const QString &error);
