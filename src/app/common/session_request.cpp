/*
 * Builds a request from the token and shop id stored at the moment of the call, so one built after
 * a shop change carries the new id.
 */
#include "common/session_request.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "platform/preferences.h"

ApiRequest sessionEnvelope(const QString &endpoint, const Json &data)
{
    const Preferences &prefs = Preferences::instance();
    // A missing token or shop id becomes an empty text; the request is still built.
    return ApiRequest::envelope(endpoint, CurrentSession::token(prefs).value_or(QString()),
                                CurrentSession::shopId(prefs).value_or(QString()),
                                getDeviceInfoForRequest(), JsonText::dump(data));
}
