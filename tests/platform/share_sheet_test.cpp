/*
 * Checks that ShareSheet writes a shared file to the exports folder, puts its path on the
 * clipboard and asks FileOpener for the folder. OpenedFolders takes the opener's place in each
 * test, so the requested folders can be compared.
 */
#include "platform/share/file_opener.h"
#include "platform/share/share_sheet.h"

#include "support/test_env.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {
// Notes each path and reports success. The opener points at this object, so it must stay in place
// during the shares; the destructor removes the opener.
struct OpenedFolders {
    QStringList paths;
    OpenedFolders()
    {
        FileOpener::setOpener([this](const QString &path) {
            paths << path;
            return true;
        });
    }
    ~OpenedFolders() { FileOpener::setOpener({}); }
};
} // namespace

TEST(ShareSheet, aSharedFileLandsInExportsWithItsPathOnTheClipboardAndItsFolderOpened)
{
    OpenedFolders opened;
    const ShareSheet::Result result = ShareSheet::instance().shareBytes("%PDF-1.4", QStringLiteral("Recu_V_12_3.pdf"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QString expected = QDir(TestEnv::dataDir()).filePath(QStringLiteral("exports/Recu_V_12_3.pdf"));
    // Both sides are normalised, so a doubled separator or a dot in the spelling of the path does
    // not matter.
    EXPECT_EQ(QDir::cleanPath(result.path), QDir::cleanPath(expected));
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.4"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(result.path));
    ASSERT_EQ(opened.paths.size(), 1);
    EXPECT_EQ(QDir::cleanPath(opened.paths.first()), QDir::cleanPath(ShareSheet::exportsDir()));
}

TEST(ShareSheet, aNameFromDataCannotLeaveTheExportsFolder)
{
    OpenedFolders opened;
    const ShareSheet::Result result = ShareSheet::instance().shareBytes("x", QStringLiteral("../../evil.sh"));
    ASSERT_TRUE(result.ok);
    // The added slash matters: without it a neighbouring folder such as exports-old would pass as
    // well.
    EXPECT_TRUE(QDir::cleanPath(result.path).startsWith(QDir::cleanPath(ShareSheet::exportsDir()) + u'/'));
}

TEST(ShareSheet, aTextGoesToTheClipboardAndAMissingFileFails)
{
    OpenedFolders opened;
    EXPECT_TRUE(ShareSheet::instance().shareText(QStringLiteral("https://exemple.test/menu?s=1")).ok);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://exemple.test/menu?s=1"));
    const ShareSheet::Result missing = ShareSheet::instance().shareFile(QStringLiteral("/nonexistent/none.pdf"));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());
    // Neither a shared text nor a failed share opens a folder.
    EXPECT_TRUE(opened.paths.isEmpty());
}
