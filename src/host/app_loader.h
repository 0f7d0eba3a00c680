#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Finds the application library (beside the program, then in the library
// directory of the tree the program is installed in, then in the one it was
// configured for), loads it and calls its entry function.
class AppLoader
{
public:
    static QString libraryFileName() { return QStringLiteral("libApp.so"); }
    // The places tried, in order.
    static QStringList candidatePaths();

    // True when the root view is in the window; otherwise errorString() says
    // in French what went wrong, naming the file and the loader's error.
    bool load(QWidget *window);
    QString errorString() const { return m_error; }
    // After a false load(): another copy of the program runs on the same
    // data directory; the library has told the user, and the program ends
    // quietly without showing its window.
    bool alreadyRunning() const { return m_alreadyRunning; }

private:
    QString m_error;
    bool m_alreadyRunning = false;
};
