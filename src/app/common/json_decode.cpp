#include "common/json_decode.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr int maxDepth = 40;

template <typename Unit>
bool depthSafe(const Unit *units, qsizetype size)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    Unit quote = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const Unit c = units[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (inString) {
            if (c == Unit('\\'))
                escaped = true;
            else if (c == quote)
                inString = false;
            continue;
        }
        switch (c) {
        case Unit('"'):
        case Unit('\''):
            inString = true;
            quote = c;
            break;
        case Unit('['):
        case Unit('{'):
            if (++depth > maxDepth)
                return false;
            break;
        case Unit(']'):
        case Unit('}'):
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}
} // namespace

bool isJsonDepthSafe(QStringView text)
{
    return depthSafe(text.utf16(), text.size());
}

bool isJsonDepthSafe(const QByteArray &utf8)
{
    // Brackets and quotes are ASCII: scanning the bytes gives the same answer.
    return depthSafe(reinterpret_cast<const unsigned char *>(utf8.constData()), utf8.size());
}

JsonDecoded decodeJsonInIsolate(const QString &text)
{
    JsonDecoded result;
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
