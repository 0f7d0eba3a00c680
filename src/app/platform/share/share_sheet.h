#pragma once

#include <QByteArray>
#include <QString>

// What the screens call to share a file or a text. A desktop has no share
// sheet: the file is saved under "<data dir>/exports/", its folder is opened
// with the desktop and its path copied to the clipboard; a text is copied to
// the clipboard. Tests install their own sheet (or read the clipboard and
// replace FileOpener).
class ShareSheet
{
public:
    struct Result {
        bool ok = false;
        // Where the shared file now is (empty for a text or on failure).
        QString path;
        // French, for the screen, when !ok.
        QString error;
    };

    virtual ~ShareSheet() = default;

    // `bytes` written as exports/<fileName> (the name cleaned, decision of
    // the data directory); `text` is the message that would go with it.
    virtual Result shareBytes(const QByteArray &bytes, const QString &fileName, const QString &text = QString()) = 0;
    // An existing file copied into exports/ as `fileName` (its own name when empty).
    virtual Result shareFile(const QString &path, const QString &fileName = QString(), const QString &text = QString()) = 0;
    virtual Result shareText(const QString &text) = 0;

    static ShareSheet &instance();
    // Nothing: back to the desktop sheet.
    static void setInstance(ShareSheet *sheet);

    // "<data dir>/exports", created when missing.
    static QString exportsDir();
};

class DesktopShareSheet : public ShareSheet
{
public:
    Result shareBytes(const QByteArray &bytes, const QString &fileName, const QString &text = QString()) override;
    Result shareFile(const QString &path, const QString &fileName = QString(), const QString &text = QString()) override;
    Result shareText(const QString &text) override;

private:
    Result finish(const QString &path, const QString &text);
};
