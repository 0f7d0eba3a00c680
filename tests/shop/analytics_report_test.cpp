/*
 * Checks the printed financial statement, from seeded sales to readable text. A test seeds its
 * data through the fixture and calls load() for a month or a year; statementText() then builds the
 * PDF from the shared provider, saves it and hands it to pdftotext. plain() and row() turn that
 * text into single lines that can be compared whole. Preferences have to be set before
 * statementText(), which reads the shop's identity from them at each call.
 */
#include "analytics_fixture.h"

#include "core/dates/clock.h"
#include "shop/pages/analytics/financial_report.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

namespace {

class FinancialReportTest : public AnalyticsFixture
{
protected:
    // The statement of the loaded period as pdftotext reads it (layout kept).
    QString statementText(const QString &name)
    {
        // The provider must already hold a loaded period. The writing time is passed in, so the
        // "Généré le" line can be compared exactly instead of changing with each run.
        const PdfDocument doc = FinancialReport::build(*provider, FinancialReport::Identity::fromPreferences(),
                                                       QDateTime(QDate(2025, 3, 12), QTime(14, 5)));
        QString error;
        const QByteArray bytes = doc.toPdf(&error);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns a QString. A failure here is recorded and the helper
        // runs on.
        EXPECT_FALSE(bytes.isEmpty()) << error.toStdString();
        const QString path = TestEnv::outputDir() + QLatin1Char('/') + name + QStringLiteral(".pdf");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closed before the tool starts, so that buffered bytes are on disk when the other process
        // reads the file.
        file.close();
        // -layout keeps a label and its amount on the same line, which row() relies on; the final
        // dash sends the text to standard output instead of a file.
        return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    }
    // The text of the row that begins with `label`, blanks squeezed.
    static QString row(const QString &text, const QString &label)
    {
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            // The gap between two columns is a run of blanks whose length depends on the layout;
            // squeezed to one, a row compares as "Marge nette 25.00 %".
            const QString simple = line.simplified();
            // The first match wins, so the label has to be long enough to single out its row:
            // "Chiffre d'affaires" alone would stop at whichever of the TTC and HT rows comes
            // first.
            if (simple.startsWith(label))
                return simple;
        }
        // An absent row gives an empty string, which lets a test compare against QString() to
        // prove that a row was left out.
        return {};
    }
    // "1 234 FCFA" whatever blank the locale groups with.
    static QString plain(QString text)
    {
        // The narrow no-break space, then the ordinary no-break space: neither equals the blank
        // typed in the expected texts.
        text.replace(QChar(0x202F), QLatin1Char(' '));
        text.replace(QChar(0x00A0), QLatin1Char(' '));
        return text;
    }
};

} // namespace

TEST_F(FinancialReportTest, aMonthShowsItsIncomeStatementAnnexAndCertificationAndLeavesCancelledSalesOut)
{
    Preferences::instance().setString(QStringLiteral("boutique"), QStringLiteral("Boutique Awa"));
    Preferences::instance().setString(QStringLiteral("ninea"), QStringLiteral("0012345"));
    member("seller", "Moussa Diop", "3", "tok-owner", QStringLiteral("tok-seller"));
    member("cust", "Client", "1", "tok-owner");
    product("p1", "Riz parfumé", "1000", "50", QStringLiteral("600"));
    // 10 x 1 000 sold at a unit cost of 600 gives 10 000 of sales and 6 000 of cost; less the 1
    // 500 expense that leaves 2 500, a margin of 2 500 / 10 000 = 25 %.
    sale({"2025-03-01 09:00", "1", "10000", "tok-seller", "0", "cash", {}, "s1"});
    line("s1", "p1", "10", "1000");
    // Wave is used by the cancelled sale alone, so the word appearing anywhere would show that
    // this sale leaked into the statement.
    sale({"2025-03-02 09:00", "1", "50000", "tok-seller", "1", "wave", {}, "cancelled"});
    line("cancelled", "p1", "40", "1250");
    sale({"2025-03-03 09:00", "3", "1500", "tok-owner"});
    load(3, 2025);
    const QString text = plain(statementText(QStringLiteral("etat_financier_mars")));

    for (const char *expected : {"Boutique Awa", "NINEA : 0012345", "ÉTAT FINANCIER", "Synthèse pour déclaration", "Mars 2025",
                                 "Du 01/03/2025 au 31/03/2025", "Généré le 12/03/2025 à 14:05",
                                 "Régime TVA : non assujetti ou TVA non activée dans Tevo", "Compte de résultat simplifié",
                                 "Récapitulatif des opérations", "Produits les mieux vendus", "Encaissements par jour",
                                 "Répartition par mode de paiement", "Performance par utilisateur",
                                 "Annexe — Inventaire & stock (informatif)", "Certification", "Mentions légales",
                                 "Signature et cachet du responsable", "Tevo — Boutique Awa — Mars 2025"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;

    EXPECT_EQ(row(text, "Chiffre d'affaires TTC"), "Chiffre d'affaires TTC (ventes nettes des retours) 10 000 FCFA");
    EXPECT_EQ(row(text, "Chiffre d'affaires HT"), "Chiffre d'affaires HT 10 000 FCFA");
    EXPECT_FALSE(text.contains(QStringLiteral("TVA collectée (18 %)")));
    EXPECT_EQ(row(text, "Coût des marchandises vendues"), "Coût des marchandises vendues 6 000 FCFA");
    EXPECT_EQ(row(text, "Charges d'exploitation"), "Charges d'exploitation (dépenses) 1 500 FCFA");
    EXPECT_EQ(row(text, "Résultat net de la période"), "Résultat net de la période (CA HT − charges) 2 500 FCFA");
    EXPECT_EQ(row(text, "Marge nette"), "Marge nette 25.00 %");
    EXPECT_EQ(row(text, "Nombre de ventes"), "Nombre de ventes 1");
    EXPECT_EQ(row(text, "Nombre de dépenses"), "Nombre de dépenses 1");
    EXPECT_EQ(row(text, "Total période"), "Total période 10 000 FCFA");
    // The expense was recorded under tok-owner, so Moussa's second amount is 0.
    EXPECT_EQ(row(text, "Moussa Diop"), "Moussa Diop 10 000 FCFA 0 FCFA");
    EXPECT_FALSE(text.contains(QStringLiteral("Client ")));
    EXPECT_FALSE(text.contains(QStringLiteral("Wave")));
    EXPECT_FALSE(text.contains(QStringLiteral("Écart ventes")));
    EXPECT_EQ(row(text, "1 Riz parfumé"), "1 Riz parfumé 10 10 000 FCFA");
}

TEST_F(FinancialReportTest, vatIsShownOnlyWhenRecordedAndTheNetResultIsMeasuredBeforeVat)
{
    Preferences::instance().setBool(QStringLiteral("tva_enabled_12"), true);
    // Counting the VAT as income would give 11 800 − 14 000 = -2 200; the expected -4 000 and -40
    // % (-4 000 / 10 000) rule that out. No sale lines are seeded, hence a gross margin equal to
    // the 10 000 before VAT.
    SaleSeed withVat{"2025-03-01 09:00", "1", "11800"};
    withVat.tvaEnabled = QStringLiteral("1");
    withVat.tvaAmount = QStringLiteral("1800");
    withVat.subtotal = QStringLiteral("10000");
    sale(withVat);
    sale({"2025-03-02 09:00", "3", "14000"});
    load(3, 2025);
    const QString text = plain(statementText(QStringLiteral("etat_financier_tva")));
    EXPECT_TRUE(text.contains(QStringLiteral("Régime TVA : assujetti (TVA collectée sur les ventes concernées)")));
    EXPECT_EQ(row(text, "TVA collectée (18 %)"), "TVA collectée (18 %) 1 800 FCFA");
    EXPECT_EQ(row(text, "Ventes avec TVA"), "Ventes avec TVA 1");
    // 10 000 before VAT less 14 000 of expenses.
    EXPECT_EQ(row(text, "Résultat net de la période"), "Résultat net de la période (CA HT − charges) -4 000 FCFA");
    EXPECT_EQ(row(text, "Marge nette"), "Marge nette -40.00 %");
    EXPECT_EQ(row(text, "Marge brute"), "Marge brute (CA HT − coût marchandises) 10 000 FCFA");
}

// VAT recorded on the period's sales while the switch is off today: the
// regime line does not say "non assujetti" above the VAT it lists.
TEST_F(FinancialReportTest, theVatRegimeLineAgreesWithTheVatTheStatementLists)
{
    struct Case {
        bool vatSwitch;
        bool vatSale;
        const char *regime;
    };
    const Case cases[] = {
        {true, true, "Régime TVA : assujetti (TVA collectée sur les ventes concernées)"},
        {false, true, "Régime TVA : TVA non activée dans Tevo, mais des ventes de la période portent une TVA (collectée ci-dessous)"},
        {false, false, "Régime TVA : non assujetti ou TVA non activée dans Tevo"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.regime);
        Preferences::instance().setBool(QStringLiteral("tva_enabled_12"), c.vatSwitch);
        // Each case on a day of its own, the month read again.
        SaleSeed sold{QStringLiteral("2025-03-0%1 09:00").arg(++n), "1", "1206"};
        if (c.vatSale) {
            sold.tvaEnabled = QStringLiteral("1");
            sold.tvaAmount = QStringLiteral("184");
            sold.subtotal = QStringLiteral("1022");
        }
        // Sales of the case before go first: the VAT sale of the second case would otherwise still
        // be in March when the third expects no VAT row.
        for (const auto &v : Boxes::getVentes().value().values())
            ASSERT_TRUE(v->remove().ok());
        sale(sold);
        load(3, 2025);
        const QString text = plain(statementText(QStringLiteral("etat_financier_regime_%1").arg(n)));
        // The long regime sentence may wrap in the PDF; simplified() joins the lines again before
        // the search.
        EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(c.regime))) << text.toStdString();
        EXPECT_EQ(row(text, "TVA collectée (18 %)"), c.vatSale ? QStringLiteral("TVA collectée (18 %) 184 FCFA") : QString());
    }
}

TEST_F(FinancialReportTest, anEmptyYearGivesAStatementOfZerosWithoutTheOptionalSections)
{
    load(AnalyticsProvider::wholeYear, 2025);
    const QString text = plain(statementText(QStringLiteral("etat_financier_vide")));
    EXPECT_TRUE(text.contains(QStringLiteral("Année 2025")));
    EXPECT_TRUE(text.contains(QStringLiteral("Du 01/01/2025 au 31/12/2025")));
    EXPECT_TRUE(text.contains(QStringLiteral("Tevo — Boutique — Année 2025")));
    // With no sales the margin has a zero denominator and is still printed as 0.00 %.
    EXPECT_EQ(row(text, "Marge nette"), "Marge nette 0.00 %");
    EXPECT_EQ(row(text, "Nombre de ventes"), "Nombre de ventes 0");
    for (const char *absent : {"TVA collectée", "Ventes avec TVA", "Produits les mieux vendus", "Encaissements par jour",
                               "Répartition par mode de paiement", "Performance par utilisateur"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
    EXPECT_TRUE(text.contains(QStringLiteral("Certification")));
    EXPECT_EQ(row(text, "Total produits"), "Total produits 0");
}

TEST_F(FinancialReportTest, figuresAreWrittenTheFrenchWay)
{
    EXPECT_EQ(plain(FinancialReport::formatFcfa(1234567)), "1 234 567 FCFA");
    EXPECT_EQ(plain(FinancialReport::formatFcfa(-2500)), "-2 500 FCFA");
    EXPECT_EQ(FinancialReport::formatQty(3), "3");
    EXPECT_EQ(FinancialReport::formatQty(2.5), "2,5");
    // Three decimals at most, rounded, with no trailing zeros: 1.1256 becomes 1,126 while 3 gets
    // no comma.
    EXPECT_EQ(FinancialReport::formatQty(1.1256), "1,126");
    EXPECT_EQ(FinancialReport::periodLabel(3, 2025), "Mars 2025");
    EXPECT_EQ(FinancialReport::periodLabel(13, 2025), "Année 2025");
}

TEST_F(FinancialReportTest, theFileGoesToTheExportsFolderUnderItsPeriodName)
{
    load(AnalyticsProvider::wholeYear, 2025);
    QString error;
    const QString first = FinancialReport::write(*provider, &error);
    ASSERT_FALSE(first.isEmpty()) << error.toStdString();
    EXPECT_TRUE(first.startsWith(TestEnv::dataDir() + QStringLiteral("/exports/etat_financier_Annee_2025_"))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral(".pdf")));
    // The name carries the millisecond it was written; the held clock moves one on.
    Clock::stopAtForTesting(Clock::now().addMSecs(1));
    const QString second = FinancialReport::write(*provider, &error);
    EXPECT_NE(first, second);
    // Both files must exist: the second export may not replace the first.
    EXPECT_TRUE(QFile::exists(first) && QFile::exists(second));
}
