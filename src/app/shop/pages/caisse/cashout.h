#pragma once

#include "platform/api_client.h"

#include <QDateTime>
#include <QString>
#include <optional>

// A withdrawal of the shop's online balance to an Orange Money or Wave
// number: the form's checks, the "cashout" request and how its answer is read.
// Real money moves: only an answer that says so confirms it.
namespace Cashout {

// 15 s for the whole exchange; tests may shorten it (0 restores it).
int timeoutMs();
void setTimeoutMsForTesting(int ms);

// The message to show under the field, empty when the text passes.
QString checkAmount(const QString &text);
QString checkPhone(const QString &text);

QString operatorName(int code); // "Orange Money" (3), "Wave" (4)

struct Fields {
    qint64 amount = 0;
    int code = 3;
    std::optional<QString> phone;
    std::optional<QString> notes;
};

// The multipart request; the vid is a new business id and the date sent is
// that same moment as local time. The token travels in the query (the
// service reads it there).
ApiRequest request(const Fields &fields, const QString &token, const QString &shopId, const QString &deviceId);

struct Answer {
    enum class Outcome {
        Accepted,   // a JSON object with "success" true
        Refused,    // the service said no, or failed: `message` says why
        Unreadable  // a 200 that is not such an object: the list must be checked
    };
    Outcome outcome = Outcome::Refused;
    QString message;
};
Answer read(const ApiReply &reply);

} // namespace Cashout
