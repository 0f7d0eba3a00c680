/*
 * Turns a text into a JSON value or a French error message, in the calling thread or, through the
 * worker variants, on Qt's global thread pool with its own copy of the text.
 */
#include "common/json_decode.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr int maxDepth = JsonText::maxDepth;
} // namespace

bool isJsonDepthSafe(QStringView text)
{
    return JsonText::depthWithin(text);
}

bool isJsonDepthSafe(const QByteArray &utf8)
{
    return JsonText::depthWithin(QByteArrayView(utf8));
}

JsonDecoded decodeJsonInIsolate(const QString &text)
{
    JsonDecoded result;
    // Checked first, so that a text nested too deeply never reaches the parser.
    if (!isJsonDepthSafe(text)) {
        result.error = QStringLiteral("JSON trop imbriqué (plus de %1 niveaux)").arg(maxDepth);
        return result;
    }
    QString error;
    result.value = JsonText::parse(text, &error);
    if (!result.value)
        result.error = QStringLiteral("JSON illisible : ") + error;
    return result;
}

JsonDecoded decodeJsonListInIsolate(const QString &text)
{
    JsonDecoded result = decodeJsonInIsolate(text);
    if (result.value && !result.value->is_array()) {
        // Dropped so that an error always comes with an empty value; an earlier decoding failure
        // keeps its own message.
        result.value.reset();
        result.error = QStringLiteral("une liste JSON était attendue");
    }
    return result;
}

QFuture<JsonDecoded> decodeJsonInWorker(const QString &text)
{
    return QtConcurrent::run(decodeJsonInIsolate, text);
}

QFuture<JsonDecoded> decodeJsonListInWorker(const QString &text)
{
    return QtConcurrent::run(decodeJsonListInIsolate, text);
}
