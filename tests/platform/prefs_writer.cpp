// Writes preferences in a loop until killed; used by the crash-safety test.
#include "platform/preferences.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Preferences prefs(QString::fromLocal8Bit(argv[1]));
    for (qint64 i = 0;; ++i) {
        const QString payload(200000, QChar(u'a' + int(i % 26)));
        prefs.setString("payload", payload);
        prefs.setInt("counter", i);
    }
}
