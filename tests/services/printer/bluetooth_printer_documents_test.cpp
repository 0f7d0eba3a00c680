/*
 * Checks the ESC/POS byte streams built for sale tickets and cash closing slips, on 58 mm and 80
 * mm paper. Some tests print through the Bluetooth service to a simulated printer and look at the
 * bytes written and the log; others build the document directly and read the stream back as lines
 * of text with their style and position. In the text read back, " | " separates the left column of
 * a row from the right one. Complete streams are compared with golden files, while single rules
 * are checked by changing one field of a common ticket or slip.
 */
#include "platform/escpos/escpos_generator.h"
#include "printer_fixture.h"
#include "support/escpos_reader.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

namespace {

// An empty model or brand leaves its key out of the map instead of storing a blank text, so the
// item looks like one that never had it.
QMap<QString, QString> item(const QString &nom, const QString &qt, const QString &prix, const QString &modele = {},
                            const QString &marque = {})
{
    QMap<QString, QString> m{{"nom", nom}, {"qt", qt}, {"prix", prix}};
    if (!modele.isEmpty())
        m["modele"] = modele;
    if (!marque.isEmpty())
        m["marque"] = marque;
    return m;
}

// A sale with a bit of everything: two items (one with model and brand), VAT,
// a reduction, a complement payment, a customer and a seller.
TicketData fixtureTicket()
{
    TicketData d;
    d.shopName = "Boutique Élégance";
    d.phone = "77 123 45 67";
    d.address = "Rue 10, Médina, Dakar";
    d.receiptNumber = "1734259200123";
    d.date = "15-12-2026 ";
    d.time = "10:42";
    d.clientName = "Aïssatou Diop";
    d.items = {item("Savon", "2", "1500", "Karité", "Dior"), item("Café Touba 250g", "0.5", "3000")};
    // The figures agree with one another: 2 x 1500 + 0.5 x 3000 = 4500, 18% of that is 810, 4500 +
    // 810 - 500 = 4810, and 5000 - 4810 leaves 190 of change. The builder is given these results,
    // so a change to an item here does not alter them.
    d.subtotal = 4500;
    d.tvaAmount = 810;
    d.tvaRate = 0.18;
    d.reduction = 500;
    d.total = 4810;
    d.receivedAmount = 5000;
    d.changeAmount = 190;
    d.changeLabel = "Rendu";
    d.paymentMethod = "cash";
    d.complementMethod = "Wave";
    d.complementAmount = 1000;
    d.sellerName = "Moussa";
    return d;
}

ClotureData fixtureCloture()
{
    ClotureData d;
    d.shopName = "Boutique Élégance";
    d.phone = "77 123 45 67";
    d.address = "Rue 10, Médina, Dakar";
    d.date = "15/12/2026";
    d.time = "19:05";
    d.caisseId = 42;
    // Each drawer is its label, the amount expected and the amount counted. Only the cash drawer
    // has a gap, 125000 - 125900 = -900, which must also come out as the gap of the totals.
    d.drawers = {{"Espèces", 125900, 125000}, {"Wave", 30500, 30500}, {"TPE", 12000, 12000}};
    d.openingFloat = 10000;
    d.totalExpenses = 2500;
    d.settlementsTotal = 3000;
    d.settlements = {{"Wave", 3000}};
    d.credits = 0;
    return d;
}

// Builds the ticket without a printer. A document that could not be built comes back as an empty
// array, so a test comparing two streams must first check that they are not empty, as two failures
// would be equal.
QByteArray ticket(const TicketData &d, PaperSize paper, QString *error = nullptr)
{
    QString e;
    const auto bytes = PrinterDocuments::buildTicket(d, paper, EscPosProfile::standard(), &e);
    if (error)
        *error = e;
    return bytes.value_or(QByteArray());
}

// Same as ticket() for the closing slip, with the error text dropped: a failed build shows only as
// an empty stream.
QByteArray cloture(const ClotureData &d, PaperSize paper)
{
    QString e;
    return PrinterDocuments::buildCloture(d, paper, EscPosProfile::standard(), &e).value_or(QByteArray());
}

// Compares with tests/services/golden/<name>.bin; the stream actually built
// is left in the test output folder (TEVO_UPDATE_GOLDEN=1 rewrites the golden).
void expectGolden(const QByteArray &actual, const QString &name)
{
    const QString goldenPath = TestEnv::sourceDir() + "/tests/services/golden/" + name + ".bin";
    QDir().mkpath(TestEnv::outputDir());
    // Written before anything is compared, so that the actual stream can be looked at when the
    // comparison fails.
    QFile out(TestEnv::outputDir() + "/" + name + ".bin");
    if (out.open(QIODevice::WriteOnly))
        out.write(actual);
    // In this mode the golden file takes the stream just built and nothing is compared. The check
    // then passes whatever was printed, so the new file has to be read over before it is kept.
    if (qEnvironmentVariableIsSet("TEVO_UPDATE_GOLDEN")) {
        QFile golden(goldenPath);
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(actual);
        return;
    }
    QFile golden(goldenPath);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << goldenPath.toStdString();
    const QByteArray expected = golden.readAll();
    // Compared as hex text with a blank between bytes, because a failure message of raw control
    // bytes could not be read.
    EXPECT_EQ(actual.toHex(' ').toStdString(), expected.toHex(' ').toStdString()) << name.toStdString();
}

} // namespace

using PrinterDocumentsTest = PrinterFixture;

TEST_F(PrinterDocumentsTest, ReceiptStreamsSentToThePrinterEqualTheirGoldenFiles)
{
    struct Case
    {
        const char *golden;
        PaperSize paper;
        bool autoCut;
    };
    // Two runs cover both paper widths and both cut settings, though not each combination;
    // CutSettingChangesOnlyTheHeadAndTheTail builds all four.
    for (const Case c : {Case{"ticket_58_cut", PaperSize::mm58, true}, Case{"ticket_80_no_cut", PaperSize::mm80, false}}) {
        SCOPED_TRACE(c.golden);
        connectPrinter(c.paper);
        // Still connected from the first case: the receipt screen sets the paper itself.
        service().setPaperSize(c.paper);
        // The pauses asked for while printing are replaced by zero timers. The steps still go
        // through the event loop one after another, but the test does not wait the real time.
        service().setDelay([](int, std::function<void()> fn) { QTimer::singleShot(0, &service(), std::move(fn)); });
        TicketData d = fixtureTicket();
        d.autoCut = c.autoCut;
        // waitFor() hands in the completion callback and returns the outcome it receives, so the
        // written bytes are read only after printing has ended.
        const PrinterOutcome outcome = waitFor([&](auto done) { service().printTicket(d, done); });
        ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
        expectGolden(central->writtenBytes(), c.golden);
        // The stream reaches the printer in pieces, none longer than 20 bytes. The golden
        // comparison above joins them again, so it alone would not notice a piece that is too
        // long.
        for (const auto &w : central->writes())
            EXPECT_LE(w.bytes.size(), 20);
    }
    EXPECT_TRUE(logged("🖨️ [BluetoothPrinter] Début impression ticket"));
    EXPECT_TRUE(logged("   - Nombre d'articles: 2"));
    EXPECT_TRUE(logged("✅ [BluetoothPrinter] Données envoyées avec succès"));
}

// The slip takes the same road as the ticket, through the connected service with its pauses
// removed, and is checked on 58 mm paper.
TEST_F(PrinterDocumentsTest, ClosingSlipSentToThePrinterEqualsItsGoldenFile)
{
    connectPrinter(PaperSize::mm58);
    service().setDelay([](int, std::function<void()> fn) { QTimer::singleShot(0, &service(), std::move(fn)); });
    const PrinterOutcome outcome = waitFor([&](auto done) { service().printClotureCaisse(fixtureCloture(), done); });
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    expectGolden(central->writtenBytes(), "cloture_58");
    EXPECT_TRUE(logged("✅ [BluetoothPrinter] Clôture de caisse imprimée avec succès"));
}

TEST_F(PrinterDocumentsTest, CutSettingChangesOnlyTheHeadAndTheTail)
{
    TicketData d = fixtureTicket();
    for (PaperSize paper : {PaperSize::mm58, PaperSize::mm80}) {
        d.autoCut = false;
        const QByteArray plain = ticket(d, paper);
        d.autoCut = true;
        const QByteArray cut = ticket(d, paper);
        // The length is given because the last byte is zero; a constructor that stops at the first
        // zero would lose it. The eight bytes are ESC @, ESC t 16 and ESC M 0.
        const QByteArray head("\x1B\x40\x1B\x74\x10\x1B\x4D\x00", 8);
        ASSERT_TRUE(plain.startsWith(head));
        EXPECT_EQ(plain.mid(8, 2), QByteArray("\x1B\x24", 2)); // the title follows at once
        // With the cut on, ESC i stands between the head and the title, which moves the body two
        // bytes further: it starts at 10 instead of 8.
        EXPECT_EQ(cut.mid(8, 4), QByteArray("\x1B\x69\x1B\x24", 4));
        EXPECT_TRUE(plain.endsWith(QByteArray("\x1B\x64\x1E\x1B\x64\x0A", 6)));
        // Both tails begin with ESC d 30. After it the plain ticket has 3 more bytes, while the
        // cut one has 20: a feed, five line ends, two GS V commands and their feeds. The
        // comparison below takes off just those 3 or 20 bytes, so ESC d 30 counts as part of the
        // shared body.
        EXPECT_TRUE(cut.endsWith(QByteArray("\x1B\x64\x1E\x1B\x64\x08\n\n\n\n\n\x1D\x56\x30\x1B\x64\x0F\x1D\x56\x01\x1B\x64\x05", 23)));
        // Same body between the two.
        EXPECT_EQ(cut.mid(10, cut.size() - 10 - 20), plain.mid(8, plain.size() - 8 - 3));
    }
}

TEST_F(PrinterDocumentsTest, NarrowPaperCutsLongTextsAtTheirLimits)
{
    struct Case
    {
        const char *name;
        // Applied to a fresh fixtureTicket() for each case, so one case's change never reaches the
        // next.
        std::function<void(TicketData &)> change;
        QString expectedLine;
    };
    const QString a24(24, 'A');
    // The cases stand on both sides of each limit. An address of 24 characters is printed whole,
    // while one of 25 keeps 21 and gets three dots, which makes 24 again. Item names and models
    // work the same way at 20: 21 characters become 17 and the dots. A customer name that is
    // absent or empty prints as "Particulier".
    const QList<Case> cases = {
        {"address of 24", [&](TicketData &d) { d.address = a24; }, a24},
        {"address of 25", [](TicketData &d) { d.address = QString(25, 'B'); }, QString(21, 'B') + "..."},
        {"client of 16", [](TicketData &d) { d.clientName = QString(16, 'c'); }, "Client: " + QString(16, 'c')},
        {"client of 17", [](TicketData &d) { d.clientName = QString(17, 'c'); }, "Client: " + QString(17, 'c') + "..."},
        {"client of 30", [](TicketData &d) { d.clientName = QString(30, 'c'); }, "Client: " + QString(18, 'c') + "..."},
        {"no client", [](TicketData &d) { d.clientName.reset(); }, "Client: Particulier"},
        {"empty client", [](TicketData &d) { d.clientName = QString(); }, "Client: Particulier"},
        {"item name of 20", [](TicketData &d) { d.items = {item(QString(20, 'n'), "1", "100")}; }, QString(20, 'n')},
        {"item name of 21", [](TicketData &d) { d.items = {item(QString(21, 'n'), "1", "100")}; }, QString(17, 'n') + "..."},
        {"model of 21", [](TicketData &d) { d.items = {item("x", "1", "100", QString(21, 'm'))}; }, QString(17, 'm') + "..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TicketData d = fixtureTicket();
        c.change(d);
        const PrintedStream printed = readEscPos(ticket(d, PaperSize::mm58));
        // Checked before the text, because a stream the reader cannot follow would make a missing
        // line look like a wrong cut.
        ASSERT_TRUE(printed.error.isEmpty()) << printed.error.toStdString();
        EXPECT_GE(printed.indexOf(c.expectedLine), 0) << printed.texts().join('\n').toStdString();
    }
    // On 80 mm the same texts are printed whole.
    TicketData d = fixtureTicket();
    // These lengths, 40, 30 and 30, are all beyond the limits of the narrow paper.
    d.address = QString(40, 'B');
    d.clientName = QString(30, 'c');
    d.items = {item(QString(30, 'n'), "1", "100")};
    const PrintedStream wide = readEscPos(ticket(d, PaperSize::mm80));
    EXPECT_GE(wide.indexOf(QString(40, 'B')), 0);
    EXPECT_GE(wide.indexOf("Client: " + QString(30, 'c')), 0);
    EXPECT_GE(wide.indexOf(QString(30, 'n')), 0);
}

TEST_F(PrinterDocumentsTest, ItemFiguresReadQuantityAndPriceLeniently)
{
    struct Case
    {
        QString qt, prix;
        QString unitLine, totalLine; // 58 mm
    };
    // Figures come as text and are read leniently: blanks around or inside are ignored, so " 1 500
    // " is 1500, and "2.0" prints as 2. A text that is no number counts as 0. For 0.5 at 3000 the
    // total is 1500.
    const QList<Case> cases = {
        {"0.5", "3000", "  0.5 x 3 000f", "  Total: 1 500f"},
        {"2.0", "1500.0", "  2 x 1 500f", "  Total: 3 000f"},
        {" 2 ", " 1 500 ", "  2 x 1 500f", "  Total: 3 000f"},
        {"3", "1500.5", "  3 x 1500.5f", "  Total: 0f"},
        {"abc", "1000", "  0 x 1 000f", "  Total: 0f"},
        {"1.5", "333", "  1.5 x 333f", "  Total: 500f"}, // 499.5 rounds away from zero
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.qt + " x " + c.prix).toStdString());
        TicketData d = fixtureTicket();
        d.items = {item("Pagne", c.qt, c.prix)};
        const PrintedStream printed = readEscPos(ticket(d, PaperSize::mm58));
        const int name = printed.indexOf("Pagne");
        ASSERT_GE(name, 0);
        // On 58 mm an item without model or brand takes three lines: its name, quantity by price,
        // then the total in bold. The checks count from the name line, so a line added between
        // them would shift both.
        EXPECT_EQ(printed.lines.at(name + 1).text, c.unitLine);
        EXPECT_EQ(printed.lines.at(name + 2).text, c.totalLine);
        EXPECT_TRUE(printed.lines.at(name + 2).bold);
    }
    // A missing name and missing figures take their defaults.
    TicketData d = fixtureTicket();
    // An empty map has neither name nor figures. On 80 mm the quantity, price and total share one
    // row, hence the " | " between them.
    d.items = {QMap<QString, QString>()};
    const PrintedStream printed = readEscPos(ticket(d, PaperSize::mm80));
    const int name = printed.indexOf("Sans nom");
    ASSERT_GE(name, 0);
    EXPECT_EQ(printed.lines.at(name + 1).text, "0 x 0f | 0f");
}

TEST_F(PrinterDocumentsTest, OptionalLinesFollowTheirConditions)
{
    const auto texts = [](const TicketData &d, PaperSize paper) { return readEscPos(ticket(d, paper)).texts(); };
    TicketData d = fixtureTicket();

    // The VAT line needs both a rate and an amount: setting either to 0 removes it while the other
    // keeps its value. The rate is a fraction, so 0.18 prints as 18%.
    d.tvaRate = 0;
    EXPECT_TRUE(texts(d, PaperSize::mm58).filter("TVA").isEmpty());
    d.tvaRate = 0.18;
    EXPECT_TRUE(texts(d, PaperSize::mm58).contains("TVA (18%): 810 XOF"));
    d.tvaAmount = 0;
    EXPECT_TRUE(texts(d, PaperSize::mm58).filter("TVA").isEmpty());

    d = fixtureTicket();
    d.reduction = 0;
    EXPECT_TRUE(texts(d, PaperSize::mm80).filter("Réduction").isEmpty());

    struct Pay
    {
        QString method;
        QString line;
    };
    // The amount depends on the method. "Cash" in any of these spellings shows the 5 000 received,
    // and "Espèces" shows the ticket's total of 4 810. The name itself is printed as it was given.
    for (const Pay &p : {Pay{"Cash", "Cash : 5 000f"}, Pay{"CASH", "CASH : 5 000f"}, Pay{"Espèces", "Espèces : 4 810f"}}) {
        d = fixtureTicket();
        d.paymentMethod = p.method;
        EXPECT_TRUE(texts(d, PaperSize::mm58).contains(p.line)) << p.method.toStdString();
    }

    // The complement line needs both an amount and a method; each is taken away in turn. In the
    // second case the method is empty, so the search is for the amount with its separator.
    d = fixtureTicket();
    d.complementAmount = 0;
    EXPECT_TRUE(texts(d, PaperSize::mm58).filter("Wave").isEmpty());
    d.complementAmount = 1000;
    d.complementMethod = QString();
    EXPECT_TRUE(texts(d, PaperSize::mm58).filter(" : 1 000f").isEmpty());

    d = fixtureTicket();
    // One field is absent and the other is set but empty, and both must count as missing. The shop
    // name is then followed by two blank lines and the rule, with no empty "Tel:" line.
    d.phone.reset();
    d.address = QString();
    const QStringList noContact = texts(d, PaperSize::mm58);
    EXPECT_TRUE(noContact.filter("Tel:").isEmpty());
    EXPECT_EQ(noContact.mid(0, 4), (QStringList{"Boutique Élégance", "", "", QString(32, '-')}));

    // Without seller the block and its rule go: one rule fewer.
    d = fixtureTicket();
    // The rules are counted before and after instead of against a fixed number, so another block
    // added to the ticket does not upset this check.
    const int rulesWith = texts(d, PaperSize::mm58).count(QString(32, '-'));
    d.sellerName.clear();
    const QStringList noSeller = texts(d, PaperSize::mm58);
    EXPECT_TRUE(noSeller.filter("servi par").isEmpty());
    EXPECT_EQ(noSeller.count(QString(32, '-')), rulesWith - 1);
}

TEST_F(PrinterDocumentsTest, WideRowsPlaceTheRightColumnFiveDotsBeforeTheEdge)
{
    const PrintedStream printed = readEscPos(ticket(fixtureTicket(), PaperSize::mm80));
    // The right column is placed by its width so that amounts line up at the right. The sum given
    // below comes to 447.375 dots, and the position sent is the whole number 447.
    const int total = printed.indexOf("TOTAL: | 4 810 XOF");
    ASSERT_GE(total, 0) << printed.texts().join('\n').toStdString();
    // "4 810 XOF" is 9 characters of 11.625 dots: 557 - 5 - 104.625.
    EXPECT_EQ(printed.lines.at(total).positions, (QList<int>{0, 447}));
    EXPECT_TRUE(printed.lines.at(total).bold);

    // A text of 24 characters goes on in its own half on the next line.
    TicketData d = fixtureTicket();
    // The colon added after the label makes 24 characters, one more than the left half takes. Only
    // the colon moves to the next line, at position 0, and the amount stays on the first line
    // beside the label.
    d.changeLabel = QString(23, 'R');
    const PrintedStream wrapped = readEscPos(ticket(d, PaperSize::mm80));
    const int change = wrapped.indexOf(QString(23, 'R') + " | 190 XOF");
    ASSERT_GE(change, 0) << wrapped.texts().join('\n').toStdString();
    EXPECT_EQ(wrapped.lines.at(change + 1).text, ":");
    EXPECT_EQ(wrapped.lines.at(change + 1).positions, QList<int>{0});
}

TEST_F(PrinterDocumentsTest, UnprintableCharacterFailsThePrintBeforeAnyByteIsSent)
{
    connectPrinter(PaperSize::mm58);
    struct Case
    {
        const char *name;
        std::function<void(TicketData &)> change;
        QString character;
    };
    // The error must name the first character that cannot be printed: "Chez Œdipe et sœur" holds
    // two and only the capital one is reported. The cases touch the shop name, an item and the
    // seller, so each of these texts has to be checked.
    const QList<Case> cases = {
        {"œ in the shop name", [](TicketData &d) { d.shopName = "Chez Œdipe et sœur"; }, "Œ"},
        {"euro in a line", [](TicketData &d) { d.items = {item("Carte 10€", "1", "1000")}; }, "€"},
        {"emoji in the seller", [](TicketData &d) { d.sellerName = "Awa 😀"; }, "😀"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TicketData d = fixtureTicket();
        c.change(d);
        const PrinterOutcome outcome = waitFor([&](auto done) { service().printTicket(d, done); });
        EXPECT_TRUE(outcome.error.contains("« " + c.character + " »")) << outcome.error.toStdString();
        // The whole document is encoded before the first write. Were it sent as it is built, the
        // paper would already hold half a ticket when the bad character is met.
        EXPECT_TRUE(central->writes().isEmpty());
        EXPECT_TRUE(logged("Erreur impression: " + outcome.error));
    }
    // The closing slip follows the same rule but has its own message in the log.
    ClotureData slip = fixtureCloture();
    slip.shopName = "Cœur";
    const PrinterOutcome outcome = waitFor([&](auto done) { service().printClotureCaisse(slip, done); });
    EXPECT_TRUE(outcome.error.contains("« œ »"));
    EXPECT_TRUE(central->writes().isEmpty());
    EXPECT_TRUE(logged("❌ [BluetoothPrinter] Erreur impression clôture: " + outcome.error));
}

TEST_F(PrinterDocumentsTest, FrenchLettersAndTheFiveSubstitutionsPrintAsSingleBytes)
{
    TicketData d = fixtureTicket();
    // Accented letters become one byte each, é being E9. The five substitutions are ’ and ´ to an
    // apostrophe, » to a double quote, the no-break space to a plain blank and • to a full stop.
    // The opening « has a byte of its own, AB, and stays.
    d.sellerName = QString::fromUtf8("àâçéèêëîïôùûü ÀÇÉÈÔÙ l’été ´ «x» a\u00A0b •");
    const QByteArray bytes = ticket(d, PaperSize::mm58);
    EXPECT_TRUE(bytes.contains(QByteArray("\xE0\xE2\xE7\xE9\xE8\xEA\xEB\xEE\xEF\xF4\xF9\xFB\xFC \xC0\xC7\xC9\xC8\xD4\xD9 l'\xE9t\xE9 ' \xABx\" a b .")));
}

TEST_F(PrinterDocumentsTest, ControlCharactersInDataNeverReachThePrinter)
{
    // ESC p (drawer), GS V (cut), NUL, a C1 control and a direction mark in
    // a name: the ticket is the one of the name without them.
    const QString hostile = QStringLiteral("Riz") + QChar(0x1B) + QStringLiteral("p") + QChar(0) + QChar(0x19)
                            + QChar(0xFA) + QChar(0x1D) + QStringLiteral("V") + QChar(0) + QChar(0x9B) + QChar(0x202E)
                            + QStringLiteral("x");
    TicketData d = fixtureTicket();
    d.items = {item(hostile, "1", "1000")};
    TicketData clean = fixtureTicket();
    // Only the control characters and the direction mark go. The letters p, ú and V that followed
    // them are ordinary text and are printed, so the expected name is "RizpúVx".
    clean.items = {item(QStringLiteral("Rizp") + QChar(0xFA) + QStringLiteral("Vx"), "1", "1000")};
    for (const PaperSize paper : {PaperSize::mm58, PaperSize::mm80}) {
        const QByteArray bytes = ticket(d, paper);
        // Without this, a build failing for both names would give two empty arrays and the
        // comparison below would pass.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, ticket(clean, paper));
        // Takes the ESC and p pair, which could still arise if the escape byte were kept and only
        // the rest of the name cleaned.
        EXPECT_FALSE(bytes.contains(QByteArray("\x1Bp", 2)));
    }
    // A tab or a line end becomes a blank, so the words on either side stay apart, while DEL and
    // the C1 character vanish without leaving one.
    const std::optional<QByteArray> encoded = EscPosGenerator::encode(QStringLiteral("a\tb\nc") + QChar(0x7F) + QChar(0x85), nullptr);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, QByteArray("a b c"));
}

TEST_F(PrinterDocumentsTest, ProfileWithoutTheWindowsTableFails)
{
    connectPrinter(PaperSize::mm80);
    // The profile now offers CP437 alone. The document needs CP1252, so the build has to stop and
    // name the missing table; sending anyway would print other characters in place of the accented
    // ones.
    service().setProfile(EscPosProfile({{"CP437", 0}}));
    const PrinterOutcome outcome = waitFor([&](auto done) { service().printTicket(fixtureTicket(), done); });
    EXPECT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error.contains("CP1252"));
    EXPECT_TRUE(central->writes().isEmpty());
}

TEST_F(PrinterDocumentsTest, PrintingWithoutPrinterFailsBeforeBuilding)
{
    // No connectPrinter() here. Both kinds of document answer with the same error and log the same
    // line, hence the count of 2 below.
    const PrinterOutcome ticketOutcome = waitFor([&](auto done) { service().printTicket(fixtureTicket(), done); });
    EXPECT_EQ(ticketOutcome.error, "Aucune imprimante connectée");
    const PrinterOutcome slipOutcome = waitFor([&](auto done) { service().printClotureCaisse(fixtureCloture(), done); });
    EXPECT_EQ(slipOutcome.error, "Aucune imprimante connectée");
    EXPECT_EQ(logs.count("❌ [BluetoothPrinter] Erreur: Aucune imprimante connectée"), 2);
    EXPECT_TRUE(logs.filter("Préparation de la coupe").isEmpty()); // nothing was built
}

TEST(PrinterAmountText, GroupsWholeNumbersWithPlainBlanks)
{
    // A whole number is grouped by threes from the right, with the sign kept in front. Text that
    // is not a whole number, such as "1500.5", "abc" or an empty one, comes back unchanged.
    const QList<std::pair<QString, QString>> cases = {
        {"1234567", "1 234 567"}, {"-1500", "-1 500"}, {"999", "999"}, {"0", "0"},
        {"1000", "1 000"},        {"1500.5", "1500.5"}, {"", ""},       {"abc", "abc"},
        // Read as every amount text: these once came back as written.
        {"1500.0", "1 500"},      {" 2 500 ", "2 500"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(PrinterDocuments::formatCurrency(in), out) << in.toStdString();
    EXPECT_EQ(PrinterDocuments::formatAmount(1500000), "1 500 000");
    // The smallest qint64 has no positive counterpart in that type, so grouping that first negates
    // the number would overflow on it.
    EXPECT_EQ(PrinterDocuments::formatAmount(std::numeric_limits<qint64>::min()), "-9 223 372 036 854 775 808");
}

TEST(PrinterClosingSlip, EachDrawerShowsWhatItShouldHoldWhatWasCountedAndTheGap)
{
    const PrintedStream printed = readEscPos(cloture(fixtureCloture(), PaperSize::mm58));
    const QStringList texts = printed.texts();
    const int heading = printed.indexOf("SOLDES DE LA CAISSE");
    ASSERT_GE(heading, 0) << texts.join('\n').toStdString();
    // Reading starts two lines after the heading, and four lines per drawer show the first two
    // drawers. The gap is counted minus expected: 125 000 - 125 900 = -900.
    EXPECT_EQ(texts.mid(heading + 2, 8),
              (QStringList{"Espèces", "  Attendu: | 125 900 F", "  Compté: | 125 000 F", "  Écart: | -900 F", "Wave",
                           "  Attendu: | 30 500 F", "  Compté: | 30 500 F", "  Écart: | 0 F"}));
    // The totals take in the third drawer as well: 125 900 + 30 500 + 12 000 = 168 400 expected
    // and 125 000 + 30 500 + 12 000 = 167 500 counted.
    EXPECT_GE(printed.indexOf("TOTAL ATTENDU: | 168 400 F"), 0);
    EXPECT_GE(printed.indexOf("TOTAL COMPTE: | 167 500 F"), 0);
    EXPECT_GE(printed.indexOf("ECART TOTAL: | -900 F"), 0);
    EXPECT_GE(printed.indexOf("Règlements: | 3 000 F"), 0);
    EXPECT_GE(printed.indexOf("  Wave: | 3 000 F"), 0);
    // The slip's credits are 0, so the block of amounts still to be collected is left out
    // entirely.
    EXPECT_TRUE(texts.filter("Reste à encaisser").isEmpty());
    EXPECT_TRUE(texts.filter("TOTAL ENCAISSE").isEmpty());
}

TEST(PrinterClosingSlip, RowsFollowTheirAmounts)
{
    ClotureData d = fixtureCloture();
    d.drawers = {{"Espèces", 0, 0}};
    // A negative opening float removes its line, as do expenses and settlements of 0. A drawer of
    // 0 is different: it still counts, and the totals print as 0 F.
    d.openingFloat = -1;
    d.totalExpenses = 0;
    d.settlementsTotal = 0;
    d.settlements.clear();
    // The two credits are separate amounts. Customers show the full 1 500 000 and organisations
    // their 7 000, with neither taken from the other.
    d.credits = 1500000;
    d.creditsOrganismes = 7000;
    const PrintedStream printed = readEscPos(cloture(d, PaperSize::mm58));
    const QStringList texts = printed.texts();
    const int total = printed.indexOf("TOTAL ATTENDU: | 0 F");
    ASSERT_GE(total, 0) << texts.join('\n').toStdString();
    // Six lines in a row are compared, so the credits block must come straight after the gap of
    // the totals with nothing in between.
    EXPECT_EQ(
        texts.mid(total, 6),
        (QStringList{"TOTAL ATTENDU: | 0 F", "TOTAL COMPTE: | 0 F", "ECART TOTAL: | 0 F", "Reste à encaisser",
                     "  Clients: | 1 500 000 F", "  Organismes: | 7 000 F"}));
    EXPECT_TRUE(texts.filter("Fond d'ouverture").isEmpty());
    EXPECT_TRUE(texts.filter("Dépenses").isEmpty());
    EXPECT_TRUE(texts.filter("Règlements").isEmpty());
    // Always ESC i after the font, never a cut or feed at the end.
    EXPECT_EQ(printed.commands.mid(0, 4), (QStringList{"ESC @", "ESC t 16", "ESC M 0", "ESC i"}));
    EXPECT_TRUE(printed.commands.filter("GS V").isEmpty());
    EXPECT_TRUE(printed.commands.filter("ESC d").isEmpty());
    // The slip ends on the thanks and two blank lines; with no feed command after them, nothing
    // else moves the paper.
    EXPECT_EQ(texts.mid(texts.size() - 3), (QStringList{"Merci de votre confiance!", "", ""}));
}

TEST(PrinterClosingSlip, HeadWithoutContactAndLongLabelOnNarrowPaper)
{
    ClotureData d = fixtureCloture();
    // The phone is set but empty and the address is absent; both count as missing here, as they do
    // on the ticket.
    d.phone = QString();
    d.address.reset();
    const PrintedStream narrow = readEscPos(cloture(d, PaperSize::mm58));
    EXPECT_EQ(narrow.texts().mid(0, 4), (QStringList{"Boutique Élégance", "", "", QString(32, '-')}));
    // "Fond d'ouverture:" is longer than the 15 characters of its half.
    const int row = narrow.indexOf("Fond d'ouverture: | 10 000 F");
    EXPECT_LT(row, 0);
    // The label has 17 characters, so it breaks at its blank: "Fond" stays on the first line with
    // the amount, and "d'ouverture:" follows alone. "TOTAL COMPTE:" has 13 and fits in one line.
    const int first = narrow.indexOf("Fond | 10 000 F");
    ASSERT_GE(first, 0) << narrow.texts().join('\n').toStdString();
    EXPECT_EQ(narrow.lines.at(first + 1).text, "d'ouverture:");
    EXPECT_GE(narrow.indexOf("TOTAL COMPTE: | 167 500 F"), 0);

    // Titles double height on 80 mm only.
    const PrintedStream wide = readEscPos(cloture(d, PaperSize::mm80));
    // The same slip is built for both widths, so the paper alone accounts for the difference in
    // height.
    EXPECT_EQ(wide.lines.at(wide.indexOf("CLOTURE DE CAISSE")).height, 2);
    EXPECT_EQ(narrow.lines.at(narrow.indexOf("CLOTURE DE CAISSE")).height, 1);
    EXPECT_EQ(wide.lines.at(0).height, 2);
}
