#pragma once

#include "platform/api_client.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

// What the writers of tables and tabs share: the answer that confirms a
// table or tab ("upid" as text in a 200 reply; anything else is queued),
// and the local date text of their records.
namespace TablesWrite {

bool confirmsUpid(const ApiReply &reply, const Json &answer);
// yyyy-MM-dd HH:mm:ss.mmm, local time.
QString dateText(const QDateTime &at);

} // namespace TablesWrite
