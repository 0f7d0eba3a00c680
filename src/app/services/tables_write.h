#pragma once

#include "platform/api_client.h"
#include "platform/json.h"

#include <QString>

// What the writers of tables and tabs share: the answer that confirms a
// table or tab ("upid" as text in a 200 reply; anything else is queued).
namespace TablesWrite {

bool confirmsUpid(const ApiReply &reply, const Json &answer);

} // namespace TablesWrite
