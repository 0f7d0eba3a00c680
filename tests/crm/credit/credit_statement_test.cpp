/*
 * Makes credit statements and reads them back as text to check their totals, page breaks, names
 * and dates. Most tests go through share(), which opens the customer's account, picks the menu
 * entry and returns the path the share sheet received; one calls gather(), document() and toPdf()
 * directly, and another checks name lookup without any PDF. Customers, sales and settlements must
 * be stored before the statement is made. Reading the PDF needs command line tools, so the checks
 * that can do without them come first and the rest is skipped where they are absent.
 */
#include "credit_fixture.h"

#include "crm/credit/credit_statement.h"
#include "platform/settings.h"
#include "support/run_tool.h"
#include "support/snack_text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

class CreditStatementTest : public CreditFixture
{
protected:
    // Gives the text of one page, counted from 1: -f and -l both name that page, -layout keeps the
    // columns side by side, and the final dash sends the text to standard output.
    static QString pageText(const QString &path, int page)
    {
        return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                     QString::number(page), QStringLiteral("-layout"), path, QStringLiteral("-")});
    }
    // Picks the number out of a line such as "Pages:   2". When there is no such line the result
    // is 0, which a caller asking for at least one page sees as a failure.
    static int pages(const QString &path)
    {
        const QString info = runTool(QStringLiteral("pdfinfo"), {path});
        const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    // The statement of `client` made through the menu, as the share sheet got it.
    QString share(const QVariantMap &client)
    {
        auto *screen = show(new CreditClient(client));
        screen->chooseOption(QStringLiteral("whatsapp"));
        // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
        // returns a value. If nothing arrives within five seconds the test is marked failed and
        // value(0) returns an empty path instead of reading past the end.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !sheet.paths.isEmpty(); }, 5000));
        EXPECT_EQ(sheet.paths.size(), 1);
        return sheet.paths.value(0);
    }
};

TEST_F(CreditStatementTest, aTwoPageStatementKeepsEveryCardWhole)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001"));
    for (int k = 1; k <= 9; ++k) {
        const QString vid = QStringLiteral("v%1").arg(k);
        // The amounts run from 1000 to 9000 and sum to 45000, and each sale has its own day, 01 to
        // 09 March, by which its card is found again below.
        addSale(vid, QStringLiteral("c1"), QString::number(k * 1000), QStringLiteral("2"), QStringLiteral("0"),
                QStringLiteral("2025-03-%1 10:00:00.000").arg(k, 2, 10, QLatin1Char('0')));
        for (int j = 1; j <= 3; ++j)
            addLine(vid, QStringLiteral("p%1").arg(j), QStringLiteral("Article %1-%2").arg(k).arg(j), QStringLiteral("1"), QStringLiteral("1500"));
    }
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("2500"), QStringLiteral("0"),
                 QStringLiteral("2025-03-20 11:45:00.000"), QStringLiteral("tok-admin-secret"));
    // This name is expected after "Enregistré par:" below, so it has to be stored before share()
    // makes the statement.
    ASSERT_TRUE(prefs().setString(QStringLiteral("nom"), QStringLiteral("Moussa Diop")));
    const QString path = share(customer(QStringLiteral("c1"), QStringLiteral("Awa Ndiaye"), QStringLiteral("770000001")));
    // Standing after share(), the skip still lets the making and sharing be checked on a machine
    // without the tool.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext absent";
    const int count = pages(path);
    // On a single page no card could be split, and the search at the end would prove nothing.
    ASSERT_GE(count, 2);
    QString all;
    QList<QString> byPage;
    for (int p = 1; p <= count; ++p) {
        byPage << pageText(path, p);
        all += byPage.last();
    }
    EXPECT_TRUE(all.contains(QStringLiteral("REÇU DE CRÉDIT")));
    EXPECT_TRUE(all.contains(QStringLiteral("CR-c1-")));
    EXPECT_TRUE(all.contains(QStringLiteral("Total: 9 crédits")));
    EXPECT_TRUE(all.contains(QStringLiteral("Total: 1 règlement")));
    // The check above would also pass on the plural, since "1 règlements" begins with "1
    // règlement"; this one rules the plural out.
    EXPECT_FALSE(all.contains(QStringLiteral("Total: 1 règlements")));
    EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("Enregistré par:\\s+Moussa Diop"))));
    EXPECT_TRUE(all.contains(QStringLiteral("Reste à payer:")));
    EXPECT_TRUE(all.contains(QStringLiteral("42.500 F"))); // 45 000 less 2 500
    for (int k = 1; k <= 9; ++k) {
        const QString date = QStringLiteral("%1-03-2025").arg(k, 2, 10, QLatin1Char('0'));
        // Looks for the page, counted from 0, that holds the sale's date; for k = 3 that is
        // 03-03-2025. All three articles must be on that same page, so a card cut by a page break
        // fails. The settlement's date, the 20th, matches none of the nine.
        int datePage = -1;
        for (int p = 0; p < count; ++p)
            if (byPage.at(p).contains(date))
                datePage = p;
        ASSERT_GE(datePage, 0) << date.toStdString();
        for (int j = 1; j <= 3; ++j)
            EXPECT_TRUE(byPage.at(datePage).contains(QStringLiteral("Article %1-%2").arg(k).arg(j))) << k << "-" << j;
    }
    // The pages, for a look.
    const QString out = qEnvironmentVariable("TEVO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(out);
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(out + QStringLiteral("/credit_statement.pdf"));
    QFile::copy(path, out + QStringLiteral("/credit_statement.pdf"));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), path,
                                         out + QStringLiteral("/credit_statement")});
}

// The uid holds a path step up, which would lead out of the data directory if it went into the
// file name as it is.
TEST_F(CreditStatementTest, theFileStaysInTheDataDirectoryAndTheShareCarriesTheName)
{
    addUser(QStringLiteral("../x"), QStringLiteral("Fatou Bâ"), QStringLiteral("77"));
    const QString path = share(customer(QStringLiteral("../x"), QStringLiteral("Fatou Bâ Sow"), QStringLiteral("77")));
    // Both sides are made canonical, so a symbolic link in the path makes no difference. For a
    // file that does not exist the canonical path is empty, and the comparison fails.
    const QString dataDir = QDir(Settings::instance().dataDir()).canonicalPath();
    EXPECT_EQ(QFileInfo(path).canonicalPath(), dataDir);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("recu_credit_")));
    EXPECT_TRUE(QFileInfo::exists(path));
    // The accented letter and the space each become an underscore, hence the two in a row after B.
    // The message text below keeps the name as written.
    EXPECT_EQ(sheet.names, QStringList{QStringLiteral("releve_credit_Fatou_B__Sow.pdf")});
    EXPECT_EQ(sheet.texts, QStringList{QStringLiteral("Relevé crédit - Fatou Bâ Sow")});
}

TEST_F(CreditStatementTest, aCustomerWithoutUidIsUnknownAndOwesNothing)
{
    // This sale belongs to c1; a customer without a uid must not pick it up.
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("5000"));
    // The name "aucun" counts as no name, so the telephone number is expected in its place.
    const QVariantMap client{{QStringLiteral("nom"), QStringLiteral("aucun")}, {QStringLiteral("telephone"), QStringLiteral("+221 77 1")}};
    const CreditStatement::Data data = CreditStatement::gather(client, QDateTime(QDate(2025, 3, 1), QTime(9, 5)));
    EXPECT_EQ(data.customerDisplayId, QStringLiteral("UNKNOWN"));
    EXPECT_TRUE(CreditStatement::statementNumber(data).startsWith(QStringLiteral("CR-UNKNOWN-")));
    // Six characters follow the prefix.
    EXPECT_EQ(CreditStatement::statementNumber(data).size(), QStringLiteral("CR-UNKNOWN-").size() + 6);
    EXPECT_TRUE(QFileInfo(CreditStatement::filePath(data)).fileName().startsWith(QStringLiteral("recu_credit_UNKNOWN_")));
    EXPECT_EQ(data.customerName, QStringLiteral("+221 77 1"));
    EXPECT_EQ(data.totalCredit + data.amountPaid + data.remaining, 0);
    EXPECT_TRUE(data.credits.isEmpty());

    QString error;
    const QByteArray bytes = CreditStatement::document(data).toPdf(&error);
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
    const QString file = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("unknown.pdf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // Closing flushes the bytes to disk before pdftotext opens the file by its path.
    out.close();
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext absent";
    const QString text = pageText(file, 1);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Référence:\\s+UNKNOWN"))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("01-03-2025\\s+09:05"))));
    EXPECT_FALSE(text.contains(QStringLiteral("CRÉDITS")));
    // Expects three zero amounts. The 0 must start the text or follow white space, so the last
    // digit of an amount like 5.000 F is not counted.
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("(^|\\s)0 ?F"))), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Merci de votre confiance !")));
}

TEST_F(CreditStatementTest, anUnreadableDateStillGivesTheStatement)
{
    addUser(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77"));
    addSale(QStringLiteral("v1"), QStringLiteral("c1"), QStringLiteral("5000"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("hier"));
    addReglement(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("1000"), QStringLiteral("0"),
                 QStringLiteral("10.03.2025"));
    const QString path = share(customer(QStringLiteral("c1"), QStringLiteral("Awa"), QStringLiteral("77")));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext absent";
    // One for the sale dated "hier" and one for the settlement, whose date with dots is not read
    // either.
    EXPECT_EQ(pageText(path, 1).count(QStringLiteral("Date inconnue")), 2);
}

TEST_F(CreditStatementTest, namesOfWhoRecordedASettlement)
{
    addUser(QStringLiteral("u1"), QStringLiteral("Binta Sarr"), QStringLiteral("771"), QStringLiteral("tok-binta"));
    addUser(QStringLiteral("u2"), QStringLiteral("aucun"), QStringLiteral(" 772 "));
    auto config = std::make_shared<AllConfig>();
    config->cid = QStringLiteral("1");
    config->uid = QStringLiteral("cfg-1");
    config->role = QStringLiteral("2");
    config->pass = QString();
    config->telephone = QString();
    config->nom = QStringLiteral("Caisse 2");
    config->avatar = QString();
    ASSERT_TRUE(Boxes::getConfigs().value().add(config).ok()) << "config";
    const std::optional<QString> token = QStringLiteral("tok-me"), me = QStringLiteral("me"), name = QStringLiteral("null");
    // Each pair is an author as stored and the name to show. An empty author stays empty, and
    // spaces around a token are ignored. The current user, by token or uid, becomes "Moi" because
    // the name passed is "null". Others are looked up among the users and the configs: u2 has no
    // usable name and gives its trimmed telephone, and an author found nowhere becomes
    // "Utilisateur".
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {" tok-me ", "Moi"}, {"me", "Moi"}, {"tok-binta", "Binta Sarr"},
        {"u2", "772"}, {"cfg-1", "Caisse 2"}, {"nobody", "Utilisateur"},
    };
    for (const auto &[auteur, expected] : cases)
        EXPECT_EQ(CreditStatement::resolveAuteurName(QString::fromUtf8(auteur), token, me, name), QString::fromUtf8(expected)) << auteur;
    // With a usable name the current user is shown by it, trimmed, instead of "Moi".
    EXPECT_EQ(CreditStatement::resolveAuteurName(QStringLiteral("me"), token, me, QStringLiteral(" Awa ")), QStringLiteral("Awa"));
}

} // namespace
