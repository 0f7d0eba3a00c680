#include "services/stock/stock_service.h"
#include "platform/preferences.h"
#include "product/product_fixture.h"
#include "support/zip_parts.h"

#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/xlsx/xlsx_reader.h"
#include "platform/xlsx/xlsx_writer.h"
#include "product/import/product_excel_import.h"
#include "ui/snack_bar.h"

#include <QDir>
#include <QSet>

namespace {

// The window is optional: a test that reads snack bars calls showNavigator() first, and the others
// import with a null parent.
class ProductImportTest : public ProductFixture
{
protected:
    // Turns the callback-based import into a plain call by waiting up to 15 seconds for the
    // summary. On a timeout the expectation fails without stopping the test, and the caller gets a
    // default Summary.
    ProductExcelImport::Summary import(const QByteArray &bytes)
    {
        std::optional<ProductExcelImport::Summary> summary;
        ProductExcelImport::importBytes(window ? window.get() : nullptr, bytes, {},
                                        [&](const ProductExcelImport::Summary &s) { summary = s; });
        EXPECT_TRUE(TestWait::until([&] { return summary.has_value(); }, 15000));
        return summary.value_or(ProductExcelImport::Summary());
    }

    // The first list is the header, and the list at index i becomes line i + 1. An empty list
    // still takes up its line, which the error count in RowRulesAndBadFiles depends on.
    QByteArray workbook(const QList<QStringList> &rows)
    {
        XlsxWriter writer;
        for (const QStringList &row : rows)
            writer.appendRow(row);
        const QByteArray bytes = writer.toBytes(files.path());
        EXPECT_FALSE(bytes.isEmpty()) << writer.errorString().toStdString();
        return bytes;
    }

    // A workbook of one sheet given as its XML rows: formulas, rows far down.
    QByteArray craftedWorkbook(const QString &sheetData)
    {
        // The three parts form a chain: the workbook names its sheet by the relationship rId1, and
        // the relationships part maps rId1 to worksheets/sheet1.xml. The row XML goes in without
        // escaping or checking, so a test can pass broken markup on purpose, but must escape
        // characters such as & itself when the sheet is meant to be readable.
        const QByteArray bytes = zipOfParts(
            files.filePath(QStringLiteral("crafted.xlsx")),
            {{"xl/workbook.xml", QStringLiteral("<?xml version=\"1.0\"?><workbook xmlns:r=\"urn:r\"><sheets>"
                                                "<sheet name=\"Produits\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
             {"xl/_rels/workbook.xml.rels",
              QStringLiteral("<?xml version=\"1.0\"?><Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
                             "Target=\"worksheets/sheet1.xml\"/></Relationships>")},
             {"xl/worksheets/sheet1.xml", QStringLiteral("<worksheet><sheetData>") + sheetData + QStringLiteral("</sheetData></worksheet>")}});
        EXPECT_FALSE(bytes.isEmpty());
        return bytes;
    }

    // Matches the name exactly, including case and spaces, and returns the first hit even if
    // several products share it. The result is null when there is none, so a test should assert it
    // before reading fields.
    static std::shared_ptr<AllProduct> productNamed(const QString &nom)
    {
        for (const auto &p : Boxes::getProducts().value().values())
            if (p->nom == nom)
                return p;
        return nullptr;
    }
};

// Imports the same template twice, so the second run meets the records of the first. The counts
// before the second import describe one clean run and must stay above it.
TEST_F(ProductImportTest, TemplateImportsThreeEntriesThenRefusesTheTwoThatExist)
{
    answerWith("ok");
    showNavigator();
    QString error;
    const QByteArray bytes = ProductExcelImport::templateBytes(&error);
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
    XlsxReader reader;
    ASSERT_TRUE(reader.read(bytes)) << reader.errorString().toStdString();
    EXPECT_EQ(reader.sheetNames(), QStringList{QStringLiteral("Sheet1")});
    // One header row and three entries: a product, a service and a consumable.
    ASSERT_EQ(reader.rows().size(), 4);
    EXPECT_EQ(reader.rows()[0], ProductExcelImport::templateRows()[0]);
    EXPECT_EQ(reader.cell(1, 1), QStringLiteral("1234567890123"));

    // The three rows end up different: the product keeps the barcode of its cell, the service has
    // none and a stock of 0, and the consumable has a price of 0 and a barcode that is not empty.
    auto summary = import(bytes);
    EXPECT_EQ(summary.message, QStringLiteral("Importation terminée: 3 succès, 0 erreurs"));
    EXPECT_TRUE(summary.completed);
    const auto product = productNamed(QStringLiteral("Produit Exemple"));
    ASSERT_TRUE(product);
    EXPECT_EQ(product->upcean, QStringLiteral("1234567890123"));
    EXPECT_EQ(productNamed(QStringLiteral("Service Exemple"))->upcean, QString());
    EXPECT_EQ(productNamed(QStringLiteral("Service Exemple"))->quant, QStringLiteral("0"));
    const auto consumable = productNamed(QStringLiteral("Consommable Exemple"));
    EXPECT_EQ(consumable->prix, QStringLiteral("0"));
    EXPECT_FALSE(consumable->upcean->isEmpty());

    // 10 and 20 units went to the "BOUTIQUE" location made for them.
    ASSERT_EQ(Boxes::getLocations().value().length(), 1);
    const auto location = Boxes::getLocations().value().values()[0];
    EXPECT_EQ(location->type, QStringLiteral("BOUTIQUE"));
    // The shop's one default location: the id every device gives it.
    EXPECT_EQ(location->locationId,
              StockService::defaultLocationId(Preferences::instance().getString(QStringLiteral("shopid")).value_or(QString())));
    // Only two of the three entries bring units, so there are two stock rows and two create
    // requests, while all three products are sent.
    ASSERT_EQ(Boxes::getProductLocationStocks().value().length(), 2);
    const Json stockRequests = requestsFor("productLocationStock", "create");
    ASSERT_EQ(stockRequests.size(), 2u);
    EXPECT_EQ(field(stockRequests[0], "quantity"), QStringLiteral("10.0"));
    EXPECT_EQ(requestsFor("products", "create").size(), 3u);
    // Three products plus two location stocks, one acknowledgement for each accepted create.
    EXPECT_EQ(acknowledgements().size(), 5);
    // Only the threshold its "Seuil minimum" set waits, as every alert
    // setting does, and the movements that place the units at the location.
    for (const auto &u : queued())
        EXPECT_TRUE(u->table == QStringLiteral("stock_alert") || u->table == QStringLiteral("stock_movement"))
            << u->table.value_or(QString()).toStdString();

    // The product is refused by its barcode and the service by its name, but the consumable goes
    // in a second time. That gives 1 success and 2 errors, and 3 + 1 = 4 products in the box.
    summary = import(bytes);
    const QString again = QStringLiteral("Importation terminée: 1 succès, 2 erreurs (ligne 2 : le code-barres "
                                         "« 1234567890123 » existe déjà ; ligne 3 : le service « Service Exemple » existe déjà)");
    EXPECT_EQ(summary.message, again);
    EXPECT_EQ(Boxes::getProducts().value().length(), 4);
    ASSERT_NE(SnackBar::current(window.get()), nullptr);
    // The snack bar must carry the same text as the summary, reasons included, because that is
    // what the user sees.
    EXPECT_EQ(SnackBar::current(window.get())->text(), again);
}

TEST_F(ProductImportTest, APriceThatIsNoAmountRefusesItsRowAndTheImportSaysWhichLine)
{
    offline();
    const QList<QStringList> rows = {
        {QStringLiteral("Nom")},
        {QStringLiteral("A"), QString(), QStringLiteral("#DIV/0!"), QStringLiteral("1")},
        {QStringLiteral("B"), QString(), QStringLiteral("nan"), QStringLiteral("1")},
        {QStringLiteral("C"), QString(), QStringLiteral("1e+308"), QStringLiteral("1")},
        {QStringLiteral("D"), QString(), QStringLiteral(" 1 500 "), QStringLiteral("2")},
        {QStringLiteral("E"), QString(), QStringLiteral("100"), QStringLiteral("abc")},
    };
    const auto summary = import(workbook(rows));
    EXPECT_EQ(summary.successes, 2);
    // Line 6 is imported, without its quantity: it is not among the refused.
    EXPECT_EQ(summary.refusedLines, (QList<int>{2, 3, 4}));
    EXPECT_EQ(summary.ignoredLines, (QList<int>{6}));
    EXPECT_EQ(summary.message,
              QStringLiteral("Importation terminée: 2 succès, 3 erreurs (montant illisible, ligne 2, 3, 4) (quantité "
                             "« abc » illisible : ligne 6 importée avec un stock de 0)"));
    ASSERT_EQ(Boxes::getProducts().value().length(), 2);
    // The outer spaces of the cell are trimmed, but the one between the thousands stays in the
    // stored text.
    EXPECT_EQ(productNamed(QStringLiteral("D"))->prix, QStringLiteral("1 500"));
    // A quantity that is no amount is not kept: the product comes with none.
    EXPECT_EQ(productNamed(QStringLiteral("E"))->quant, QStringLiteral("0"));
    EXPECT_TRUE(logged(QStringLiteral("[Import] Ligne 2: prix « #DIV/0! » n'est pas un montant, ligne refusée")));
    EXPECT_TRUE(logged(QStringLiteral("[Import] Ligne 6: quantité « abc » n'est pas un montant, cellule ignorée")));
}

// A cell left out is named for what it is, and the sheet's "Seuil minimum"
// is the threshold the product's page and the low-stock alert read.
TEST_F(ProductImportTest, AnUnreadableQuantityIsNamedAndTheMinimumSetsTheAlert)
{
    offline();
    // Builds a full row of 13 cells by column index: 0 name, 2 price, 3 quantity, 10 purchase
    // price and 12 minimum stock. The others stay empty, so an unreadable cell can only be one the
    // test set.
    auto row = [](const QString &nom, const QString &quant, const QString &achat, const QString &seuil) {
        QStringList cells(13);
        cells[0] = nom;
        cells[2] = QStringLiteral("1000");
        cells[3] = quant;
        cells[10] = achat;
        cells[12] = seuil;
        return cells;
    };
    const auto summary = import(workbook({{QStringLiteral("Nom")},
                                          row(QStringLiteral("Riz"), QStringLiteral("douze"), QString(), QString()),
                                          row(QStringLiteral("Sucre"), QStringLiteral("3"), QStringLiteral("cher"),
                                              QStringLiteral("5"))}));
    // Both rows are imported, yet each ignored cell is reported with its own consequence: an
    // unreadable quantity means a stock of 0, an unreadable purchase price just leaves that cell
    // out.
    EXPECT_EQ(summary.message,
              QStringLiteral("Importation terminée: 2 succès, 0 erreurs (quantité « douze » illisible : ligne 2 "
                             "importée avec un stock de 0 ; prix d'achat « cher » illisible : ligne 3 importée "
                             "sans cette cellule)"));
    const QString sucre = productNamed(QStringLiteral("Sucre"))->pid.value_or(QString());
    // The unreadable purchase price on the same line must not stop the threshold from being saved.
    // Riz has an empty threshold cell, so it gets no alert record at all, as the last check shows.
    const auto alert = StockService::instance().getStockAlert(sucre);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->minStock.value_or(-1), 5);
    EXPECT_TRUE(alert->alertEnabled);
    const auto status = StockService::instance().checkStockAlerts(sucre);
    ASSERT_TRUE(status.has_value()) << "3 in stock under a threshold of 5";
    EXPECT_FALSE(StockService::instance().getStockAlert(productNamed(QStringLiteral("Riz"))->pid.value_or(QString())));
}

// Rows written within one millisecond still get ids of their own.
TEST_F(ProductImportTest, IdsNeverRepeatWithinOneImport)
{
    // Being offline keeps every change in the queue, where the ids can be counted.
    offline();
    QList<QStringList> rows = {{QStringLiteral("Nom")}};
    // The barcode cell is left empty so that the import has to supply one for each of the 40
    // articles, and the quantity of 2 makes each row write stock records as well.
    for (int i = 0; i < 40; ++i)
        rows.append({QStringLiteral("Article %1").arg(i), QString(), QStringLiteral("100"), QStringLiteral("2")});
    const auto summary = import(workbook(rows));
    EXPECT_EQ(summary.successes, 40);
    // Sets drop duplicates, so a set smaller than the number of records inserted means that an id
    // was used twice.
    QSet<QString> pids, barcodes, changes;
    for (const auto &p : Boxes::getProducts().value().values()) {
        pids.insert(*p->pid);
        barcodes.insert(*p->upcean);
    }
    for (const auto &u : queued())
        changes.insert(*u->upid);
    EXPECT_EQ(pids.size(), 40);
    EXPECT_EQ(barcodes.size(), 40);
    EXPECT_EQ(changes.size(), 120); // 40 products, 40 location rows and the 40 movements that placed them
    for (const auto &u : queued())
        EXPECT_EQ(u->action, QStringLiteral("create"));
}

TEST_F(ProductImportTest, RowRulesAndBadFiles)
{
    offline();
    showNavigator();
    struct Case {
        const char *name;
        QByteArray bytes;
        QString message;
    };
    // A workbook refused whole says why after the template's reminder.
    const QString refused = QStringLiteral("Format invalide. Utilisez le modèle .xlsx. ");
    // A valid archive whose workbook lists no sheet, so the refusal comes from the content and not
    // from the zip.
    const QByteArray noSheet = zipOfParts(files.filePath(QStringLiteral("nosheet.xlsx")),
                                          {{"xl/workbook.xml", QStringLiteral("<?xml version=\"1.0\"?><workbook><sheets/></workbook>")}});
    // The first, second, third and last cases get the template reminder followed by their own
    // reason. A workbook with only a header is readable, so its message comes without the
    // reminder.
    const QList<Case> cases = {
        {"not a workbook", QByteArray("Nom;Prix\nSavon;500\n"),
         refused + QStringLiteral("C'est un fichier texte (CSV ?), pas un classeur : ouvrez-le dans Excel ou LibreOffice et "
                                  "enregistrez-le au format .xlsx.")},
        {"an old workbook", QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0'),
         refused + QStringLiteral("C'est un classeur Excel 97-2003 (.xls) : ouvrez-le et enregistrez-le au format .xlsx.")},
        {"no sheet", noSheet, refused + QStringLiteral("Le classeur n'a aucune feuille.")},
        {"header only", workbook({{QStringLiteral("Nom"), QStringLiteral("Prix")}}), QStringLiteral("Le fichier est vide")},
        {"empty", QByteArray(), refused + QStringLiteral("Le fichier choisi est vide.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import(c.bytes).message, c.message);
        // The box is not cleared between cases, so a product written by one of them would also
        // fail the cases after it.
        EXPECT_EQ(Boxes::getProducts().value().length(), 0);
    }
    // A zip archive keeps its directory at the end, so the first 300 bytes cannot be opened as
    // one. Only the start and end of the message are compared, which leaves the detail in the
    // middle free.
    const QString damaged = import(workbook({{QStringLiteral("Nom")}, {QStringLiteral("a")}}).left(300)).message;
    EXPECT_TRUE(damaged.startsWith(refused + QStringLiteral("Le classeur est endommagé ou incomplet"))) << damaged.toStdString();
    EXPECT_TRUE(damaged.endsWith(QStringLiteral(" : enregistrez-le à nouveau depuis Excel ou LibreOffice."))) << damaged.toStdString();
    addProduct(QStringLiteral("p0"), QStringLiteral("Coupe"), QString(), QStringLiteral("2000"), QStringLiteral("Service"));
    const auto summary = import(workbook({
        {QStringLiteral("Nom")},
        {QStringLiteral("Savon"), QStringLiteral("111"), QStringLiteral("12,5"), QStringLiteral("2.5"), QStringLiteral("Article")},
        {},
        {QStringLiteral("Savon bis"), QStringLiteral("111"), QStringLiteral("300")},
        {QStringLiteral("COUPE "), QStringLiteral("9"), QStringLiteral("1500"), QStringLiteral("3"), QStringLiteral("SERVICE")},
        {QStringLiteral("Sans prix"), QStringLiteral("222")},
        {QStringLiteral("Farine"), QString(), QStringLiteral("1500"), QStringLiteral("abc"), QStringLiteral("Consommables")},
    }));
    EXPECT_EQ(summary.successes, 2);
    EXPECT_EQ(summary.errors, 4);
    // A price of 12.5 F is not whole francs: refused, so the same barcode's
    // next line is the one imported.
    EXPECT_EQ(productNamed(QStringLiteral("Savon")), nullptr);
    ASSERT_NE(productNamed(QStringLiteral("Savon bis")), nullptr);
    EXPECT_EQ(productNamed(QStringLiteral("Savon bis"))->prix, QStringLiteral("300"));
    EXPECT_TRUE(
        summary.message.contains(QStringLiteral("ligne 2 : 'prix' « 12,5 » n'est pas un prix en francs entiers")))
        << summary.message.toStdString();
    ASSERT_NE(productNamed(QStringLiteral("Farine")), nullptr);
    // A consumable is stored with a price of 0 although its cell says 1500, and the plural type in
    // the sheet becomes the singular one.
    EXPECT_EQ(productNamed(QStringLiteral("Farine"))->prix, QStringLiteral("0"));
    EXPECT_EQ(productNamed(QStringLiteral("Farine"))->tpd, QStringLiteral("Consommable"));
    // Neither imported row has a usable quantity: Savon bis has no such cell and Farine has text
    // in it.
    EXPECT_EQ(Boxes::getProductLocationStocks().value().length(), 0); // 2.5 and abc are not dispatched
}

// A sheet damaged inside is refused whole, and the owner is told where: the
// row and, when the damage is inside a cell, its column, as the spreadsheet
// program numbers them.
TEST_F(ProductImportTest, ADamagedSheetIsRefusedAtTheRowAndColumnItFailsAt)
{
    offline();
    showNavigator();
    const QString header = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nom</t></is></c>"
                                          "<c r=\"B1\" t=\"inlineStr\"><is><t>Prix</t></is></c></row>"
                                          "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Savon</t></is></c>"
                                          "<c r=\"B2\"><v>500</v></c></row>");
    const QString message =
        import(craftedWorkbook(header + QStringLiteral("<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Riz</t></is></c>"
                                                       "<c r=\"B3\"><v>1500</c></row>")))
            .message;
    EXPECT_EQ(message, QStringLiteral("Format invalide. Utilisez le modèle .xlsx. Le classeur est endommagé ou incomplet "
                                      "(feuille endommagée à la ligne 3, colonne B) : enregistrez-le à nouveau depuis "
                                      "Excel ou LibreOffice."));
    EXPECT_EQ(Boxes::getProducts().value().length(), 0);
}

// Every row that is not imported is named with its line and why, and a
// workbook past the row limit says so rather than "format invalide".
TEST_F(ProductImportTest, EveryDroppedRowIsNamedWithItsLineAndReason)
{
    offline();
    const QString header = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nom</t></is></c></row>");
    // The two-argument arg() fills both places in one pass, so a percent sign in the value would
    // not be taken for a placeholder.
    auto text = [](const QString &ref, const QString &value) {
        return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>").arg(ref, value);
    };
    struct Case {
        const char *name;
        QByteArray bytes;
        QString message;
    };
    const QList<Case> cases = {
        {"a name of a megabyte",
         craftedWorkbook(header + QStringLiteral("<row r=\"2\">") + text(QStringLiteral("A2"), QString(1024 * 1024, u'a'))
                         + text(QStringLiteral("C2"), QStringLiteral("500")) + QStringLiteral("</row><row r=\"3\">")
                         + text(QStringLiteral("A3"), QStringLiteral("Savon")) + text(QStringLiteral("C3"), QStringLiteral("500"))
                         + QStringLiteral("</row>")),
         QStringLiteral("Importation terminée: 1 succès, 1 erreurs (ligne 2 : nom trop long (1048576 caractères, 500 au plus))")},
        {"a name that is a formula saved without its value",
         craftedWorkbook(header + QStringLiteral("<row r=\"2\"><c r=\"A2\" t=\"str\"><f>B9&amp;\"x\"</f></c>")
                         + text(QStringLiteral("C2"), QStringLiteral("500")) + QStringLiteral("</row><row r=\"3\">")
                         + text(QStringLiteral("A3"), QStringLiteral("Savon")) + text(QStringLiteral("C3"), QStringLiteral("500"))
                         + QStringLiteral("</row>")),
         QStringLiteral("Importation terminée: 1 succès, 1 erreurs (ligne 2 : formule sans valeur calculée dans la colonne "
                        "Nom (enregistrez le classeur dans le tableur))")},
        {"a price that is a formula saved without its value",
         craftedWorkbook(header + QStringLiteral("<row r=\"4\">") + text(QStringLiteral("A4"), QStringLiteral("Savon"))
                         + QStringLiteral("<c r=\"C4\"><f>SUM(D1:D3)</f></c></row>")),
         QStringLiteral("Importation terminée: 0 succès, 3 erreurs (ligne 2 : ligne vide ; ligne 3 : ligne vide ; ligne 4 : "
                        "formule sans valeur calculée dans la colonne Prix (enregistrez le classeur dans le tableur))")},
        {"150,000 rows",
         craftedWorkbook(header + QStringLiteral("<row r=\"150000\">") + text(QStringLiteral("A150000"), QStringLiteral("x"))
                         + QStringLiteral("</row>")),
         QStringLiteral("Le fichier a trop de lignes : 100000 au plus, en-tête compris. Répartissez les produits sur "
                        "plusieurs fichiers.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases import a Savon, so each starts from an empty box and cannot be affected by the
        // one before.
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
        EXPECT_EQ(import(c.bytes).message.toStdString(), c.message.toStdString());
    }
}

// No request is signed with a made-up token: without a session the
// location stock waits in the queue.
TEST_F(ProductImportTest, LocationStockWithoutTokenIsQueuedNotSentAsSystem)
{
    // The service would accept the requests, so anything left in the queue is there because the
    // token is missing and not because a request failed.
    answerWith("ok");
    prefs().remove(QStringLiteral("token"));
    const auto summary = import(workbook({{QStringLiteral("Nom")},
                                          {QStringLiteral("Savon"), QStringLiteral("111"), QStringLiteral("500"), QStringLiteral("5")}}));
    EXPECT_EQ(summary.successes, 1);
    for (const Json &r : service->requests())
        EXPECT_NE(JsonText::textOf(r["fields"], "token"), QStringLiteral("system"));
    EXPECT_TRUE(requestsFor("productLocationStock").empty());
    // Order matters here: the movement is queued before the location stock, and both come after
    // the entry at index 0, which this test does not examine.
    ASSERT_EQ(queued().size(), 3);
    EXPECT_EQ(queued()[1]->table, QStringLiteral("stock_movement"));
    EXPECT_EQ(queued()[2]->table, QStringLiteral("product_location_stock"));
}

TEST_F(ProductImportTest, RefusedLocationStockIsQueued)
{
    // Products are accepted and only the location stock is answered with an error, so the queue
    // holds two entries here rather than the three of the test without a token.
    answerWith("ok", "500");
    import(workbook({{QStringLiteral("Nom")}, {QStringLiteral("Savon"), QStringLiteral("111"), QStringLiteral("500"), QStringLiteral("5")}}));
    // One request means that the refused stock was tried once and then queued, not sent again
    // during the import.
    EXPECT_EQ(requestsFor("productLocationStock").size(), 1u);
    ASSERT_EQ(queued().size(), 2);
    EXPECT_EQ(queued()[0]->table, QStringLiteral("stock_movement"));
    EXPECT_EQ(queued()[1]->table, QStringLiteral("product_location_stock"));
    // The queue entry is keyed by the stockId of the first record in its own data, so the two must
    // stay equal.
    EXPECT_EQ(queued()[1]->keyp, QString::fromStdString(queued()[1]->dataJson()[0]["stockId"].get<std::string>()));
}

TEST_F(ProductImportTest, TemplateDownloadWritesIntoTheDataDirectory)
{
    showNavigator();
    QString opened;
    // Replaces the program that would open the file. Returning false stands for a file that could
    // not be opened, and the snack bar must still report the template as saved.
    FileOpener::setOpener([&](const QString &path) {
        opened = path;
        return false;
    });
    ProductExcelImport::downloadExcelTemplate(window.get());
    // The opener holds a reference to the local variable above, so it is removed before the test
    // can end. The path is checked straight after, which requires the download to call the opener
    // before it returns.
    FileOpener::setOpener({});
    EXPECT_EQ(opened, ProductExcelImport::templatePath());
    EXPECT_TRUE(ProductExcelImport::templatePath().startsWith(Settings::instance().dataDir()));
    EXPECT_TRUE(QFile::exists(ProductExcelImport::templatePath()));
    ASSERT_NE(SnackBar::current(window.get()), nullptr);
    EXPECT_EQ(SnackBar::current(window.get())->text(), QStringLiteral("Modèle .xlsx enregistré. Remplissez-le puis importez."));
}

} // namespace
