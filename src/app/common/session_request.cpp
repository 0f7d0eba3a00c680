#include "common/session_request.h"

#include "common/request_helpers.h"
#include "platform/preferences.h"

ApiRequest sessionEnvelope(const QString &endpoint, const Json &data)
{
    const Preferences &prefs = Preferences::instance();
    return ApiRequest::envelope(endpoint, prefs.getString(QStringLiteral("token")).value_or(QString()),
                                prefs.getString(QStringLiteral("shopid")).value_or(QString()),
                                getDeviceInfoForRequest(), JsonText::dump(data));
}
