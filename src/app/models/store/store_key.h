#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A box key: an unsigned 32-bit integer or a text of at most 255 UTF-8 bytes.
// Keys order integers first (ascending), then texts by UTF-16 code unit.
class StoreKey
{
public:
    StoreKey() = default; // integer 0
    StoreKey(quint32 integer) : m_integer(integer) {}
    StoreKey(int integer) = delete; // say which: quint32 or fromInteger()
    StoreKey(const QString &text) : m_isText(true), m_text(text) {}
    StoreKey(const char *text) : m_isText(true), m_text(QString::fromUtf8(text)) {}

    // Nothing when outside 0..4294967295.
    static std::optional<StoreKey> fromInteger(qint64 value);

    bool isInteger() const { return !m_isText; }
    bool isText() const { return m_isText; }
    quint32 integer() const { return m_integer; }
    const QString &text() const { return m_text; }

    // Decimal text for an integer key, the text itself otherwise.
    QString toString() const;

    friend bool operator==(const StoreKey &a, const StoreKey &b)
    {
        return a.m_isText == b.m_isText && (a.m_isText ? a.m_text == b.m_text : a.m_integer == b.m_integer);
    }
    friend bool operator!=(const StoreKey &a, const StoreKey &b) { return !(a == b); }
    friend bool operator<(const StoreKey &a, const StoreKey &b)
    {
        if (a.m_isText != b.m_isText)
            return !a.m_isText;
        if (!a.m_isText)
            return a.m_integer < b.m_integer;
        return QStringView(a.m_text).compare(QStringView(b.m_text)) < 0;
    }

private:
    bool m_isText = false;
    quint32 m_integer = 0;
    QString m_text;
};

size_t qHash(const StoreKey &key, size_t seed = 0);
