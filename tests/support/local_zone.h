#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

// Gives the process the local clock of `zone` ("Asia/Tehran") for its
// lifetime, then puts the clock it found back.
class LocalZone
{
public:
    explicit LocalZone(const char *zone) : m_saved(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_saved);
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray m_saved;
};
