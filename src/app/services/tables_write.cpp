#include "services/tables_write.h"

namespace TablesWrite {

bool confirmsUpid(const ApiReply &reply, const Json &answer)
{
    if (reply.status != 200 || !answer.is_object())
        return false;
    const auto upid = answer.find("upid");
    return upid != answer.end() && upid->is_string();
}

QString dateText(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace TablesWrite
