/*
 * Checks the status first, then the type of "upid": a numeric one does not confirm.
 */
#include "services/tables_write.h"

namespace TablesWrite {

bool confirmsUpid(const ApiReply &reply, const Json &answer)
{
    if (reply.status != 200 || !answer.is_object())
        return false;
    const auto upid = answer.find("upid");
    return upid != answer.end() && upid->is_string();
}

} // namespace TablesWrite
