/*
 * Range-checked construction, text form and hashing of box keys, where integer 5 and text "5"
 * print alike yet stay unequal.
 */
#include "store_key.h"

#include <QHash>

std::optional<StoreKey> StoreKey::fromInteger(qint64 value)
{
    if (value < 0 || value > qint64(0xFFFFFFFFu))
        return std::nullopt;
    return StoreKey(quint32(value));
}

QString StoreKey::toString() const
{
    return m_isText ? m_text : QString::number(m_integer);
}

size_t qHash(const StoreKey &key, size_t seed)
{
    return key.isText() ? qHash(key.text(), seed) : qHash(key.integer(), seed ^ 0x9e3779b9u);
}
