/*
 * Folds each code unit into 32 unsigned bits, wrapping on overflow, and returns 1 to 1073741823;
 * an empty text gives 1.
 */
#include "common/text_hash.h"

quint32 textHash(const QString &text)
{
    quint32 h = 0;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    const quint32 low = h & 0x3FFFFFFFu;
    return low == 0 ? 1 : low;
}
