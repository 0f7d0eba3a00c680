#pragma once

#include "platform/json.h"

#include <QFuture>
#include <QString>
#include <optional>

// Guards and off-thread decoding for large server answers.

// False when brackets outside strings nest deeper than 40. Linear, no
// allocation: cheap enough to run on the UI thread before handing a text to
// a worker. It does not check that the text is valid JSON.
bool isJsonDepthSafe(QStringView text);
bool isJsonDepthSafe(const QByteArray &utf8);

struct JsonDecoded {
    std::optional<Json> value;
    QString error; // French, set when value is empty

    bool ok() const { return value.has_value(); }
};

// Plain functions of their text only, so that they can run on a worker.
JsonDecoded decodeJsonInIsolate(const QString &text);
// The same, and the value must be a list.
JsonDecoded decodeJsonListInIsolate(const QString &text);

// Run the decoders on a worker thread; the future's result is read on the UI
// thread (QFutureWatcher or .then(context, ...)).
QFuture<JsonDecoded> decodeJsonInWorker(const QString &text);
QFuture<JsonDecoded> decodeJsonListInWorker(const QString &text);
