#pragma once

#include "platform/api_client.h"
#include "platform/json.h"

// The usual multipart envelope of the signed-in session: the preferences
// "token" and "shopid", this device's description and `data` as JSON text.
ApiRequest sessionEnvelope(const QString &endpoint, const Json &data);
