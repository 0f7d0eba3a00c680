#pragma once

#include "platform/api_client.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The "paiements" exchange: the request both loaders of received payments
// send, and the one tolerant reader of its answer. The two loaders read the
// answer a little differently (the dashboard ignores the cash-outs and falls
// back on the first list of an unknown object); the options say which way.
namespace PaiementsExchange {

// 10 s for the whole exchange; tests may shorten it (0 restores it).
int timeoutMs();
void setTimeoutMsForTesting(int ms);

// GET "?v2&e=paiements&token=…&shopid=…". The service reads the token in
// the query; it is percent-encoded there and never logged.
ApiRequest request(const QString &token, const QString &shopId);

struct ReadOptions {
    bool readCashouts = true;
    // An object with none of "paiements", "data", "results": its first
    // value when that is a list.
    bool firstValueFallback = false;
};

struct Reading {
    enum class Outcome {
        Ignored,    // empty, an HTML page, no JSON in it: the list stays as it was
        Read,       // the lists below replace the current ones
        Unreadable  // the JSON could not be decoded or read
    };
    Outcome outcome = Outcome::Ignored;
    QList<Json> paiements; // JSON objects only
    QList<Json> cashouts;  // JSON objects only, each with "client" set to "s"
    QString error;         // set when Unreadable
};

Reading read(const QByteArray &body, const ReadOptions &options = {});

} // namespace PaiementsExchange
