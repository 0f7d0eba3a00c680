/*
 * Runs a table of names through SafeFileName: clean() drops the characters it does not accept, and
 * inside() must give the folder joined with that same cleaned name.
 */
#include "platform/share/safe_file_name.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(SafeFileName, namesFromDataStayPlainAndInsideTheirFolder)
{
    struct Case {
        QString name;
        QString cleaned;
    };
    // Characters are removed and not replaced, so ../../etc/passwd leaves etcpasswd. A name with
    // nothing left, or empty from the start, becomes fichier.
    const QList<Case> cases = {
        {QStringLiteral("6111234567890.png"), QStringLiteral("6111234567890.png")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("etcpasswd")},
        {QStringLiteral("..png"), QStringLiteral("png")},
        {QStringLiteral("/abs/olute"), QStringLiteral("absolute")},
        {QStringLiteral("a b;c|d$e`f"), QStringLiteral("abcdef")},
        {QStringLiteral("étiquette"), QStringLiteral("tiquette")},
        {QStringLiteral("..."), QStringLiteral("fichier")},
        {QString(), QStringLiteral("fichier")},
    };
    const QString dir = QDir::tempPath() + QStringLiteral("/tevo-safe");
    for (const Case &c : cases) {
        EXPECT_EQ(SafeFileName::clean(c.name), c.cleaned) << c.name.toStdString();
        const QString path = SafeFileName::inside(dir, c.name);
        EXPECT_EQ(path, QDir::cleanPath(dir + u'/' + c.cleaned)) << c.name.toStdString();
    }
}
