/*
 * Turns the rows of a chosen .xlsx workbook into products: a row is checked, stored in the local
 * box, submitted as a write that can wait offline, and then its units are placed at the shop's
 * location. importFromExcel reads the file, importBytes parses it and fills one ImportRun, and
 * importNextRow takes the rows in order, one finishing before the next begins, then writes the
 * summary. The run travels by shared_ptr through the callbacks, so it outlives the function and
 * the window that started it. Its barcode and service-name sets have to be filled before the first
 * row, because duplicates are judged against them alone. The remaining code builds the template
 * workbook and the dialog that offers both actions.
 */
#include "product/import/product_excel_import.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/location_records.h"
#include "models/organisation_records.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/share/file_opener.h"
#include "platform/share/share_sheet.h"
#include "platform/xlsx/xlsx_reader.h"
#include "platform/xlsx/xlsx_writer.h"
#include "product/forms/product_writes.h"
#include "services/incoming_amounts.h"
#include "services/incoming_shop.h"
#include "services/stock/location_ledger.h"
#include "services/stock/location_stock_rows.h"
#include "services/sale/location_stock.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/card_label.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// One picker for the whole process, built on first use. While it is empty, importFromExcel falls
// back to the native file dialog.
ProductExcelImport::PickFile &importPicker()
{
    static ProductExcelImport::PickFile picker;
    return picker;
}

// An unset preference and an empty one both come back as an empty string, so callers cannot tell
// them apart.
QString importPref(const char *key)
{
    return Preferences::instance().getString(QString::fromLatin1(key)).value_or(QString());
}

// Keeps a blank cell as an unset field instead of a field that holds empty text.
std::optional<QString> importOptional(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Matches by substring and in this order: "Prestation de service" gives Service, and a cell
// holding both words is a Service too because that test comes first. A blank or unknown type is
// taken as Produit, so this step does not refuse a row.
QString importTypeOf(const QString &cell)
{
    const QString lower = cell.toLower();
    if (lower.contains(QLatin1String("service")))
        return QStringLiteral("Service");
    if (lower.contains(QLatin1String("consommable")))
        return QStringLiteral("Consommable");
    return QStringLiteral("Produit");
}

// The form in which service names are compared: " Coupe " and "coupe" are the same service. Spaces
// inside the name still count. Both filling and searching serviceNames must go through it.
QString importNameKey(const QString &name) { return name.trimmed().toLower(); }

// One import from the first data row to the summary.
struct ImportRun {
    // Becomes null when the window is destroyed. The rows still to come are imported all the same;
    // only the messages on screen are skipped.
    QPointer<QWidget> context;
    QPointer<ModalLayer> progress;
    // Called when the rows are exhausted, not when the file is refused; `finished` is called in
    // both cases.
    std::function<void()> onComplete;
    ProductExcelImport::Finished finished;
    QList<QStringList> rows;
    XlsxReader sheet; // what it says of the cells beyond their texts
    // Index into rows. Row 0 is the header, so the first data row is 1.
    int next = 1;
    int line = 0; // of the sheet, for the row being imported
    QString token, shopId, device;
    bool tevostore = false;
    // Answered once before the first row and used for the whole run, even if the connection
    // changes meanwhile.
    bool online = false;
    // Every barcode and every service name of the catalogue, built once
    // per file and kept up to date as rows are added.
    QSet<QString> barcodes;
    QSet<QString> serviceNames;
    QList<std::shared_ptr<PointDeVente>> pointsDeVente;
    ProductExcelImport::Summary summary;
    bool refusedByTheDisk = false; // a row's turn was taken back
};

// The text goes into the summary first, so `finished` receives it even when there is no window
// left to show it in.
void importMessage(const std::shared_ptr<ImportRun> &run, const QString &text, SnackBar::Kind kind, int ms)
{
    run->summary.message = text;
    if (run->context)
        showSnackBar(run->context, text, kind, ms);
}

void importCloseProgress(const std::shared_ptr<ImportRun> &run)
{
    if (run->progress)
        run->progress->done();
}

// Ends a run whose file is refused, before any row is read. onComplete is not called and
// summary.completed is not set here, which lets `finished` tell a refused file from a finished
// import.
void importStop(const std::shared_ptr<ImportRun> &run, const QString &text)
{
    importCloseProgress(run);
    importMessage(run, text, SnackBar::Kind::Error, 4000);
    if (run->finished)
        run->finished(run->summary);
}

void importNextRow(const std::shared_ptr<ImportRun> &run);

// The per-location stock of a product, added to, then sent or queued.
void importLocationStock(const QString &productId, const QString &locationId, int quantity, std::function<void()> done)
{
    // Each path either calls `done` or hands it to submit. By now the product itself is kept, so a
    // placement that fails is logged and the row still counts as a success.
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok()) {
        Log::warn(QStringLiteral("Dispatch auto échoué: ") + box.errorString());
        done();
        return;
    }
    // Searched by its two ids rather than by key, so a record whose stockId was formed differently
    // is added to instead of being doubled.
    std::shared_ptr<ProductLocationStock> record;
    for (const auto &stock : box.value().values()) {
        if (stock && stock->productId.value_or(QString()) == productId && stock->locationId.value_or(QString()) == locationId) {
            record = stock;
            break;
        }
    }
    // Noted before a record is made below; it decides whether the queued change is an "update" or
    // a "create".
    const bool existed = record != nullptr;
    const QString now = ProductWrites::isoTime();
    if (!record) {
        record = std::make_shared<ProductLocationStock>();
        // The pair determines the id: product "12" at location "7" gives "12_7".
        record->stockId = productId + QLatin1Char('_') + locationId;
        record->productId = productId;
        record->locationId = locationId;
        record->quantity = double(quantity);
        record->notes = QStringLiteral("Dispatch automatique lors de la création du produit");
    } else {
        // An unset quantity counts as 0. With 5 units on record, importing 10 gives 15.
        record->quantity = record->quantity.value_or(0.0) + quantity;
    }
    record->lastUpdated = now;
    const QString stockId = record->stockId.value_or(QString());
    // Stored before the movement and the queued change, so a refused write leaves neither of them
    // behind.
    const StoreStatus stored = box.value().put(StoreKey(stockId), record);
    if (!stored.ok()) {
        Log::warn(QStringLiteral("Dispatch auto échoué: ") + stored.errorString());
        done();
        return;
    }
    // The units placed there, as every location's figure follows its movements.
    if (!LocationLedger::place(productId, QString(), locationId, double(quantity),
                               QStringLiteral("Import placé à l'emplacement"), nullptr))
        Log::warn(QStringLiteral("Dispatch auto: mouvement non enregistré pour ") + productId);
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString device = getDeviceInfoForRequest();
    // stockId names the record and is the same at each addition; this fresh id names the one
    // change being queued.
    const QString changeId = BusinessId::nextText();
    const double quantityNow = record->quantity.value_or(0.0);

    Json row = Json::object();
    row["stockId"] = JsonText::toStd(stockId);
    row["productId"] = JsonText::toStd(productId);
    row["locationId"] = JsonText::toStd(locationId);
    // The total after the addition, while changeKey below carries only the units added: 5 on
    // record plus 10 imported gives a quantity of 15 and a change of 10.
    row["quantity"] = quantityNow;
    row["lastUpdated"] = JsonText::toStd(ProductWrites::isoTime());
    row["notes"] = "Dispatch automatique lors de la création du produit";
    row[LocationStockRows::changeKey] = double(quantity); // what the import put there
    RecordChange change;
    change.upid = changeId;
    change.table = QStringLiteral("product_location_stock");
    change.action = existed ? QStringLiteral("update") : QStringLiteral("create");
    change.keyp = stockId;
    change.data = Json::array({row});
    change.auteur = token;

    ApiRequest request = ApiRequest::multipart(QStringLiteral("productLocationStock&create=yes"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    // A whole total is written with one decimal, 15 as "15.0"; any other total keeps up to 15
    // significant digits, 2.5 as "2.5". lastUpdated is read back from the row so that the form
    // field and the enclosed change carry the same time.
    request.field(QStringLiteral("stockId"), stockId)
        .field(QStringLiteral("productId"), productId)
        .field(QStringLiteral("locationId"), locationId)
        .field(QStringLiteral("quantity"), quantityNow == std::floor(quantityNow) ? QString::number(quantityNow, 'f', 1)
                                                                                   : QString::number(quantityNow, 'g', 15))
        .field(QStringLiteral("lastUpdated"), JsonText::toQString(row["lastUpdated"].get<std::string>()))
        .field(QStringLiteral("notes"), QStringLiteral("Dispatch automatique lors de la création du produit"))
        .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));

    // Queued in the row's own turn, so that both reach the disk or neither;
    // never signed with a made-up session: without a token it waits.
    ProductWrites::submit(change, request, token.isEmpty() ? std::optional<bool>(false) : std::nullopt, changeId,
                          changeId, QStringLiteral("stock emplacement"),
                          [done](const OfflineWrite::Result &) { done(); });
}

// Finds the location for the imported units, creates the shop's default one if there is none, then
// passes `done` on to importLocationStock. If it stops early it calls `done` itself, so the row is
// not left waiting.
void importDispatch(const QString &productId, int quantity, std::function<void()> done)
{
    auto box = Boxes::getLocations();
    if (!box.ok()) {
        Log::warn(QStringLiteral("Dispatch auto échoué: ") + box.errorString());
        done();
        return;
    }
    // The shop's own location, as the counter sells from it.
    QString locationId = LocationStock::defaultLocationId();
    if (locationId.isEmpty()) {
        auto location = std::make_shared<Location>();
        const QString now = ProductWrites::isoTime();
        // The shop's one default location, under the id every device gives it.
        locationId = StockService::defaultLocationId(
            CurrentSession::shopId().value_or(QString()).trimmed());
        location->locationId = locationId;
        const QString name = CurrentSession::shopName().value_or(QString());
        // A session without a shop name still gets a location with a readable name.
        location->name = name.isEmpty() ? QStringLiteral("Boutique") : name;
        location->type = LocationTypeExtension::value(LocationType::BOUTIQUE);
        const std::optional<QString> address = CurrentSession::shopAddress();
        location->address = address;
        location->description = QStringLiteral("Emplacement par défaut créé automatiquement");
        location->isActive = true;
        location->createdAt = now;
        location->updatedAt = now;
        // Stored before the stock that refers to it: if the location is refused, the dispatch ends
        // and no stock record points to it.
        const StoreStatus stored = box.value().put(StoreKey(locationId), location);
        if (!stored.ok()) {
            Log::warn(QStringLiteral("Dispatch auto échoué: ") + stored.errorString());
            done();
            return;
        }
    }
    importLocationStock(productId, locationId, quantity, std::move(done));
}

// The sheet's "Seuil minimum" is the threshold the product's page and the
// low-stock alert read: its alert setting, not only the product's field.
void importThreshold(const AllProduct &product)
{
    if (!product.seuilMin || StockService::isServiceProduct(&product))
        return;
    // Only a positive whole number changes the alert: "5" sets it at 5, while "0", a negative
    // number or an unreadable text leaves the alert settings as they are. The product keeps its
    // seuilMin text in each case.
    const std::optional<qint64> minimum = Money::readWholeQuantity(*product.seuilMin);
    if (!minimum || *minimum <= 0)
        return;
    const StockOutcome set =
        StockService::instance().setStockAlert(product.pid.value_or(QString()), *minimum, 0, true, false);
    // A threshold that cannot be set costs a log line, not the row, since the product is already
    // kept.
    if (!set.ok())
        Log::warn(QStringLiteral("[Import] Seuil minimum de %1 non enregistré: %2")
                      .arg(product.nom.value_or(QString()), set.errorString()));
}

// A row that is not imported, with its line and why, for the summary.
void importDropped(const std::shared_ptr<ImportRun> &run, int line, const QString &reason)
{
    // Records the reason but does not count the row. The count rises when the row's callback
    // reports false to importNextRow, so a caller must do both.
    Log::warn(QStringLiteral("[Import] Ligne %1 non importée: %2").arg(line).arg(reason));
    run->summary.dropped.append({line, reason});
}

// Why a required cell is empty.
QString importEmptyCell(const std::shared_ptr<ImportRun> &run, int column, const QString &what)
{
    if (run->sheet.isUncachedFormula(run->line - 1, column))
        return QStringLiteral("formule sans valeur calculée dans la colonne %1 (enregistrez le classeur dans le tableur)").arg(what);
    return QStringLiteral("%1 vide").arg(what.toLower());
}

QString importCell(const QStringList &cells, int column)
{
    // A row may have fewer cells than the template has columns. A column past its end reads as
    // empty, so callers can ask for column 20 without checking the length.
    return column < cells.size() ? cells[column].trimmed() : QString();
}

// "#DIV/0!", "nan" or "1e+308" where an amount belongs is no amount. What is
// kept is stored as every reader reads it ("1500,50" is 1500.5), by the rule
// every road from outside follows.
bool importIsAmount(const QString &value)
{
    return Money::readIncoming(value).has_value();
}

QString importStored(const QString &value)
{
    // Call only after importIsAmount has accepted the value, because the result of readIncoming is
    // dereferenced unchecked. Text that Money::read understands is kept as typed; the rest is
    // rewritten in the form it understands.
    return Money::read(value) ? value : Money::incomingText(*Money::readIncoming(value));
}

// A cell that is no amount: its row refused (`row`) or the cell ignored.
void importRefused(const std::shared_ptr<ImportRun> &run, const char *what, const QString &value, bool row)
{
    Log::warn(QStringLiteral("[Import] Ligne %1: %2 « %3 » n'est pas un montant, %4")
                  .arg(run->line)
                  .arg(QString::fromUtf8(what), value,
                       row ? QStringLiteral("ligne refusée") : QStringLiteral("cellule ignorée")));
    // A refused row and an ignored cell are listed apart, since the second leaves the product
    // imported. A line is noted once here even if both its quantity and its purchase price are
    // unreadable.
    QList<int> &lines = row ? run->summary.refusedLines : run->summary.ignoredLines;
    if (!lines.contains(run->line))
        lines.append(run->line);
    // Holds one entry per cell, unlike the line lists, because the closing message explains what
    // became of each cell.
    if (!row)
        run->summary.ignored.append({run->line, QString::fromUtf8(what), value});
}

// What a row must hold to be imported, checked.
struct ImportCells {
    QString nom;
    QString tpd;
    bool service = false;
    // Stays empty for a service; for the other types it is filled, with a generated value if the
    // cell is blank.
    QString upcean;
    // Already in stored form once importCheckedCells has returned the row.
    QString prix;
};

// The row's name, type, barcode and price, or nothing once the row is
// refused (its refusal noted in the summary).
std::optional<ImportCells> importCheckedCells(const std::shared_ptr<ImportRun> &run, const QStringList &cells)
{
    // The checks run in a fixed order and the first one that fails decides the reason, so a
    // refused row gets a single reason. Each refusal is noted before nothing is returned; the
    // caller only has to report the row as failed.
    const int line = run->line;
    auto drop = [&](const QString &reason) {
        importDropped(run, line, reason);
        return std::nullopt;
    };
    ImportCells row;
    row.nom = importCell(cells, 0);
    if (row.nom.isEmpty()) {
        // Separates a wholly blank line from a line that has, say, a price but no name. A name
        // cell holding a formula without a value also counts as an empty name, not as a blank
        // line.
        const bool blankRow = std::all_of(cells.begin(), cells.end(), [](const QString &c) { return c.trimmed().isEmpty(); });
        return drop(blankRow && !run->sheet.isUncachedFormula(line - 1, 0)
                        ? QStringLiteral("ligne vide")
                        : importEmptyCell(run, 0, QStringLiteral("Nom")));
    }
    // QString::size counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    if (row.nom.size() > ProductExcelImport::maxNameLength)
        return drop(QStringLiteral("nom trop long (%1 caractères, %2 au plus)")
                        .arg(row.nom.size())
                        .arg(ProductExcelImport::maxNameLength));
    // Read before the barcode and the price because the type decides whether those two cells are
    // looked at.
    row.tpd = importTypeOf(importCell(cells, 4));
    row.service = row.tpd == QLatin1String("Service");
    const bool consumable = row.tpd == QLatin1String("Consommable");
    if (row.service) {
        // The barcode cell of a service is not read; services are told apart by name in the
        // duplicate check below.
        row.prix = importCell(cells, 2);
    } else {
        // Goods without a barcode get a generated one, so two such rows do not collide on an empty
        // code.
        row.upcean = importCell(cells, 1);
        if (row.upcean.isEmpty())
            row.upcean = BusinessId::nextText();
        // A consumable is given the price 0 whatever its cell holds, so it cannot be refused over
        // that cell.
        row.prix = consumable ? QStringLiteral("0") : importCell(cells, 2);
    }
    if (row.prix.isEmpty())
        return drop(importEmptyCell(run, 2, QStringLiteral("Prix")));
    // An unreadable price such as "gratuit" goes to refusedLines, not to the dropped rows; the
    // closing message words the two differently.
    if (!importIsAmount(row.prix)) {
        importRefused(run, "prix", row.prix, true);
        return std::nullopt;
    }
    // The dereference relies on the importIsAmount test just above.
    if (*Money::readIncoming(row.prix) < 0)
        return drop(QStringLiteral("prix « %1 » en dessous de 0").arg(row.prix));
    // The gate of every road from outside: a price is whole francs ("0.3",
    // or a "50 %" cell read as 0.5, would be sold at 0 or 1 F).
    if (const std::optional<QString> why =
            IncomingAmounts::refusal(QStringLiteral("product"), Json{{"prix", JsonText::toStd(row.prix)}}))
        return drop(*why);
    // Converted only after the price checks, so that their refusals quote the cell as it was
    // typed.
    row.prix = importStored(row.prix);
    // The sets also hold the rows stored earlier from this same file: of two rows with one barcode
    // the first is imported and the second dropped.
    if (row.service ? run->serviceNames.contains(importNameKey(row.nom)) : run->barcodes.contains(row.upcean))
        return drop(row.service ? QStringLiteral("le service « %1 » existe déjà").arg(row.nom)
                                : QStringLiteral("le code-barres « %1 » existe déjà").arg(row.upcean));
    return row;
}

// The point of sale a cell names by id or by name (case aside).
std::optional<QString> importPointDeVente(const std::shared_ptr<ImportRun> &run, const QString &pdvCell)
{
    // The first match wins. A cell that matches no point of sale gives nothing, and the product is
    // then imported without one; the row is not refused and nothing is noted.
    if (pdvCell.isEmpty())
        return std::nullopt;
    for (const auto &pdv : run->pointsDeVente) {
        if (pdv
            && (pdv->pointDeVenteId.value_or(QString()) == pdvCell
                || pdv->name.value_or(QString()).trimmed().toLower() == pdvCell.toLower()))
            return pdv->pointDeVenteId;
    }
    return std::nullopt;
}

// The new product a checked row makes; the optional cells that are no
// amount where one belongs are left out.
std::shared_ptr<AllProduct> importProduct(const std::shared_ptr<ImportRun> &run, const ImportCells &row,
                                          const QStringList &cells)
{
    // Expects a row that passed importCheckedCells and does not refuse it any more. Nothing is
    // stored here; the result goes to importStore.
    const std::optional<QString> pointDeVente = importPointDeVente(run, importCell(cells, 20));
    auto product = std::make_shared<AllProduct>();
    // Taken once so that the creation and modification dates are equal.
    const QString now = ProductWrites::isoTime();
    product->pid = BusinessId::nextText();
    product->nom = row.nom;
    product->upcean = row.upcean;
    product->prix = row.prix;
    // A blank quantity becomes 0 without a word, while "abc" becomes 0 and is noted in the
    // summary. A service gets 0 whatever the cell says.
    QString quantCell = importCell(cells, 3);
    if (!quantCell.isEmpty() && !importIsAmount(quantCell)) {
        importRefused(run, "quantité", quantCell, false);
        quantCell.clear();
    }
    product->quant = row.service || quantCell.isEmpty() ? QStringLiteral("0") : importStored(quantCell);
    product->tpd = row.tpd;
    product->typec = importCell(cells, 5);
    product->reference = importOptional(importCell(cells, 6));
    product->description = importOptional(importCell(cells, 7));
    product->categorie = importOptional(importCell(cells, 8));
    product->fournisseur = importOptional(importCell(cells, 9));
    product->prixAchat = importOptional(importCell(cells, 10));
    // A negative purchase price is ignored like an unreadable one. The order of the tests matters:
    // the value is dereferenced only after importIsAmount has accepted it.
    if (product->prixAchat && (!importIsAmount(*product->prixAchat) || *Money::readIncoming(*product->prixAchat) < 0)) {
        importRefused(run, "prix d'achat", *product->prixAchat, false);
        product->prixAchat.reset();
    } else if (product->prixAchat) {
        product->prixAchat = importStored(*product->prixAchat);
    }
    const QString unite = importCell(cells, 11);
    product->unite = !unite.isEmpty() ? unite : row.service ? QStringLiteral("unité") : QStringLiteral("pièce");
    // Kept as typed. importThreshold reads it after the product is kept and passes over what is
    // not a positive whole number.
    product->seuilMin = importOptional(importCell(cells, 12));
    product->seuilMax = importOptional(importCell(cells, 13));
    product->marque = importOptional(importCell(cells, 14));
    product->modele = importOptional(importCell(cells, 15));
    product->notes = importOptional(importCell(cells, 16));
    product->tva = importOptional(importCell(cells, 17));
    product->codeFournisseur = importOptional(importCell(cells, 18));
    // Text on the product only. It does not steer the stock: importDispatch places the units at
    // the shop's default location whatever is written here.
    product->emplacement = importOptional(importCell(cells, 19));
    product->image = QStringLiteral("default.png");
    product->shopid = run->shopId;
    product->auteur = run->token;
    product->dateCreation = now;
    product->dateModification = now;
    product->isActive = true;
    product->vendParDemiUnite = false;
    product->tevostore = run->tevostore;
    product->platDuJour = false;
    product->pointDeVenteId = pointDeVente;
    return product;
}

// The product stored under a new key; nothing (and the row dropped) when the
// shop changed meanwhile or the store refuses it.
std::optional<quint32> importStore(const std::shared_ptr<ImportRun> &run, const ImportCells &row,
                                   const std::shared_ptr<AllProduct> &product)
{
    // The rows go one by one (each may wait for its answer): a shop changed
    // meanwhile takes none of the rows read for the first one.
    if (!IncomingShop::admits(Json{{"shopid", JsonText::toStd(run->shopId)}}, QStringLiteral("Import"),
                              QStringLiteral("product"))) {
        importDropped(run, run->line, QStringLiteral("la boutique a changé pendant l'importation"));
        return std::nullopt;
    }
    auto box = Boxes::getProducts();
    if (!box.ok()) {
        Log::error(QStringLiteral("Erreur ligne import: ") + box.errorString());
        importDropped(run, run->line, QStringLiteral("le produit n'a pas pu être enregistré"));
        return std::nullopt;
    }
    // The box assigns the key. The caller needs it for the queued change and, if the product has
    // to be taken back, for its removal.
    const auto added = box.value().add(product);
    if (!added.ok()) {
        Log::error(QStringLiteral("Erreur ligne import: ") + added.errorString());
        importDropped(run, run->line, QStringLiteral("le produit n'a pas pu être enregistré"));
        return std::nullopt;
    }
    // Registered as soon as the product is stored, before the submit has answered. importRow takes
    // the entry out again when the write turns out not to be kept.
    if (row.service)
        run->serviceNames.insert(importNameKey(row.nom));
    else
        run->barcodes.insert(row.upcean);
    return added.value();
}

// The queued change's row: the product as the other devices read it.
Json importChangeRow(const std::shared_ptr<ImportRun> &run, const AllProduct &product, quint32 key)
{
    // Unset fields are written as empty text, so the receiver finds these fields in each row.
    auto text = [](const std::optional<QString> &v) { return JsonText::toStd(v.value_or(QString())); };
    Json row = Json::object();
    row["pid"] = text(product.pid);
    row["ukey"] = key;
    row["upcean"] = text(product.upcean);
    row["nom"] = text(product.nom);
    row["prix"] = text(product.prix);
    row["quant"] = text(product.quant);
    row["tpd"] = text(product.tpd);
    row["typec"] = text(product.typec);
    row["image"] = "default.png";
    row["reference"] = text(product.reference);
    row["description"] = text(product.description);
    row["categorie"] = text(product.categorie);
    row["fournisseur"] = text(product.fournisseur);
    row["prixAchat"] = text(product.prixAchat);
    row["unite"] = text(product.unite);
    row["seuilMin"] = text(product.seuilMin);
    row["seuilMax"] = text(product.seuilMax);
    row["marque"] = text(product.marque);
    row["modele"] = text(product.modele);
    row["dateCreation"] = text(product.dateCreation);
    row["dateModification"] = text(product.dateModification);
    row["isActive"] = true;
    row["notes"] = text(product.notes);
    row["tva"] = text(product.tva);
    row["codeFournisseur"] = text(product.codeFournisseur);
    row["emplacement"] = text(product.emplacement);
    row["tevostore"] = run->tevostore;
    // The exception to the rule above: left out altogether when no point of sale was matched,
    // instead of being written as empty text.
    if (product.pointDeVenteId)
        row["pointDeVenteId"] = text(product.pointDeVenteId);
    return row;
}

// The request that creates the product on the service, the change inside.
ApiRequest importRequest(const std::shared_ptr<ImportRun> &run, const AllProduct &product, const RecordChange &change)
{
    // Dereferences pid, upcean, nom, prix, quant, tpd, typec and both dates without a test.
    // importProduct sets them all, an empty barcode for a service included; a product from
    // elsewhere would have to do the same.
    ApiRequest request = ApiRequest::multipart(QStringLiteral("products&create=yes"));
    request.field(QStringLiteral("pid"), *product.pid)
        .field(QStringLiteral("upcean"), *product.upcean)
        .field(QStringLiteral("nom"), *product.nom)
        .field(QStringLiteral("prix"), *product.prix)
        .field(QStringLiteral("quant"), *product.quant)
        .field(QStringLiteral("image"), QStringLiteral("default.png"))
        .field(QStringLiteral("token"), run->token)
        .field(QStringLiteral("tpd"), *product.tpd)
        .field(QStringLiteral("typec"), *product.typec)
        .field(QStringLiteral("shopid"), run->shopId);
    if (!run->device.isEmpty())
        request.field(QStringLiteral("device"), run->device);
    // Points into the caller's product instead of copying it, which holds because the table is
    // used only within this call.
    const std::pair<const char *, const std::optional<QString> *> optionals[] = {
        {"reference", &product.reference},
        {"description", &product.description},
        {"categorie", &product.categorie},
        {"fournisseur", &product.fournisseur},
        {"prixAchat", &product.prixAchat},
        {"unite", &product.unite},
        {"seuilMin", &product.seuilMin},
        {"seuilMax", &product.seuilMax},
        {"marque", &product.marque},
        {"modele", &product.modele},
        {"notes", &product.notes},
        {"tva", &product.tva},
        {"codeFournisseur", &product.codeFournisseur},
        {"emplacement", &product.emplacement}};
    // Blank values are left out of the form fields, whereas the change enclosed under "data"
    // carries them as empty text.
    for (const auto &[name, value] : optionals) {
        if (!value->value_or(QString()).isEmpty())
            request.field(QString::fromLatin1(name), **value);
    }
    request.field(QStringLiteral("expiration"), QString())
        .field(QStringLiteral("vendParDemiUnite"), QStringLiteral("false"))
        .field(QStringLiteral("dateCreation"), *product.dateCreation)
        .field(QStringLiteral("dateModification"), *product.dateModification)
        .field(QStringLiteral("isActive"), QStringLiteral("true"))
        .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    return request;
}

void importRow(const std::shared_ptr<ImportRun> &run, const QStringList &cells, std::function<void(bool)> rowDone)
{
    // Takes one row through check, build, store and submit, then does the stock steps in the
    // submit's callback. rowDone tells the loop whether the row succeeded; it may be called before
    // this function returns, which importNextRow allows for.
    const std::optional<ImportCells> row = importCheckedCells(run, cells);
    if (!row) {
        rowDone(false);
        return;
    }
    const int line = run->line;
    const std::shared_ptr<AllProduct> product = importProduct(run, *row, cells);
    const std::optional<quint32> stored = importStore(run, *row, product);
    if (!stored) {
        rowDone(false);
        return;
    }
    const quint32 key = *stored;
    const QString pid = *product->pid;
    const RecordChange change = ProductWrites::change(pid, QStringLiteral("create"), QString::number(key),
                                                      importChangeRow(run, *product, key), run->token);
    const ApiRequest request = importRequest(run, *product, change);

    // Without a connection or a token nothing is sent now. The callback uses the same flag to
    // decide whether a lost product may be removed.
    const bool send = run->online && !run->token.isEmpty();
    // The units to place, as an int: "10" gives 10, while zero, a negative number, an unreadable
    // text or a number beyond the int range gives 0 and so no dispatch. The product's own quant
    // text is not changed by this.
    const std::optional<qint64> units = Money::readWholeQuantity(*product->quant);
    const int quantity = units && *units > 0 && *units <= std::numeric_limits<int>::max() ? int(*units) : 0;
    const bool dispatch = !row->service && quantity > 0;
    auto box = Boxes::getProducts();
    // The callback may run during this call or after the function has returned, so it holds copies
    // and shared pointers, no references to locals.
    ProductWrites::submit(change, request, send, pid, pid, QStringLiteral("import produit"),
                          [run, line, pid, product, quantity, dispatch, rowDone, send, box, key,
                           row = *row](const OfflineWrite::Result &r) mutable {
        // Tested first: without a kept write there is no product for the steps further down to
        // work on.
        if (!r.kept()) {
            // The row's turn was taken back: the product is
            // not there, and a later row may bring it.
            importDropped(run, line, QStringLiteral("le produit n'a pas pu être écrit sur le disque"));
            if (row.service)
                run->serviceNames.remove(importNameKey(row.nom));
            else
                run->barcodes.remove(row.upcean);
            // Only remembered here; importNextRow shows a single notice at the end, however many
            // rows were affected.
            run->refusedByTheDisk = true;
            rowDone(false);
            return;
        }
        if (r.outcome == OfflineWrite::Outcome::Lost) {
            // Neither confirmed nor kept for sending: the row fails,
            // and a product nothing was sent for is taken back.
            Log::error(QStringLiteral("Erreur ligne import: produit %1 non gardé pour l'envoi").arg(pid));
            importDropped(run, line, QStringLiteral("le produit n'a pas pu être gardé pour l'envoi"));
            // If sending was tried, the service may have received the product, so the local one
            // stays. It is removed, by the key importStore returned, only when nothing went out.
            if (!send && box.ok()) {
                if (const StoreStatus removed = box.value().remove(StoreKey(key)); !removed.ok())
                    Log::error(QStringLiteral("Erreur ligne import: ") + removed.errorString());
            }
            rowDone(false);
            return;
        }
        // Placed after both failure branches, so that a product taken back leaves no opening
        // quantity and no alert setting.
        ProductWrites::logOpeningQuantity(*product);
        importThreshold(*product);
        if (!dispatch) {
            rowDone(true);
            return;
        }
        // The row succeeds whatever becomes of the dispatch; importDispatch logs its own failures.
        importDispatch(pid, quantity, [rowDone] { rowDone(true); });
    });
}

void importNextRow(const std::shared_ptr<ImportRun> &run)
{
    // Rows that finish at once (offline) run in this loop rather than
    // nesting one call per row.
    while (run->next < run->rows.size()) {
        // Advances the index before the row runs, so a late answer that calls importNextRow again
        // goes on with the following row.
        const QStringList cells = run->rows[run->next++];
        run->line = run->next;
        // True while importRow is still on the stack. A row that finishes then only raises
        // finishedInLoop and the loop goes on; one that finishes later calls importNextRow itself.
        // A thousand offline rows therefore run at one stack depth instead of a thousand.
        auto inLoop = std::make_shared<bool>(true);
        auto finishedInLoop = std::make_shared<bool>(false);
        importRow(run, cells, [run, inLoop, finishedInLoop](bool ok) {
            // The one place where rows are counted. A callback called twice would count its row
            // twice and disturb the loop, so importRow's paths each return after calling it.
            ok ? ++run->summary.successes : ++run->summary.errors;
            if (*inLoop)
                *finishedInLoop = true;
            else
                importNextRow(run);
        });
        *inLoop = false;
        // The row still waits for its answer. This call ends here, and that answer's callback
        // carries the import on.
        if (!*finishedInLoop)
            return;
    }
    // Reached when no rows are left. The order is: progress closed, onComplete, message, disk
    // notice, and `finished` last, so that it receives a summary with its message filled in.
    importCloseProgress(run);
    run->summary.completed = true;
    if (run->onComplete)
        run->onComplete();
    QString summary = QStringLiteral("Importation terminée: %1 succès, %2 erreurs").arg(run->summary.successes).arg(run->summary.errors);
    if (!run->summary.refusedLines.isEmpty()) {
        QStringList lines;
        for (const int line : std::as_const(run->summary.refusedLines))
            lines << QString::number(line);
        summary += QStringLiteral(" (montant illisible, ligne %1)").arg(lines.join(QStringLiteral(", ")));
    }
    if (!run->summary.ignored.isEmpty()) {
        // Each cell by what it was: a quantity left out gives a stock of 0.
        QStringList cells;
        for (const ProductExcelImport::Summary::Ignored &i : std::as_const(run->summary.ignored))
            cells << QStringLiteral("%1 « %2 » illisible : ligne %3 importée %4")
                         .arg(i.what, i.value)
                         .arg(i.line)
                         .arg(i.what == QStringLiteral("quantité") ? QStringLiteral("avec un stock de 0")
                                                                   : QStringLiteral("sans cette cellule"));
        summary += QStringLiteral(" (%1)").arg(cells.join(QStringLiteral(" ; ")));
    }
    if (!run->summary.dropped.isEmpty()) {
        // Named one by one up to a few: the log has every line.
        constexpr int named = 10;
        QStringList lines;
        for (const ProductExcelImport::Dropped &d : std::as_const(run->summary.dropped)) {
            // Stops after ten reasons so the message stays readable; with 13 dropped rows the line
            // added below says "et 3 autre(s)".
            if (lines.size() == named)
                break;
            lines << QStringLiteral("ligne %1 : %2").arg(d.line).arg(d.reason);
        }
        if (run->summary.dropped.size() > named)
            lines << QStringLiteral("et %1 autre(s)").arg(run->summary.dropped.size() - named);
        summary += QStringLiteral(" (%1)").arg(lines.join(QStringLiteral(" ; ")));
    }
    // An import without a single success is shown as a warning, though it ran to its end.
    importMessage(run, summary,
                  run->summary.successes == 0 ? SnackBar::Kind::Warning : SnackBar::Kind::Info, 3000);
    // Shown last, until read: the rows it took back are to be imported again.
    if (run->refusedByTheDisk && run->context)
        WhenKept::tellNotKept(run->context);
    if (run->finished)
        run->finished(run->summary);
}

QWidget *importProgressContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("importProgress"));
    auto *layout = new QHBoxLayout(content);
    auto *spinner = new QProgressBar;
    // With minimum and maximum both 0, Qt shows a moving busy bar instead of a percentage; no row
    // count is fed to it.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(60);
    spinner->setTextVisible(false);
    layout->addWidget(spinner);
    layout->addWidget(Style::label(QStringLiteral("Importation en cours..."), Style::Tone::Text));
    return content;
}

// A button with a layout of labels inside, since a plain QPushButton has one text and here an
// icon, a title and a subtitle are needed.
QWidget *importOptionTile(const QString &objectName, const QString &icon, const QString &title, const QString &subtitle,
                          bool desktop, std::function<void()> tapped)
{
    auto *tile = new QPushButton;
    tile->setObjectName(objectName);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(desktop ? 72 : 64);
    Style::setButton(tile, Style::Button::Outlined);
    Style::setCorners(tile, 12);
    auto *layout = new QHBoxLayout(tile);
    layout->addWidget(Style::label(icon, Style::Tone::Accent, 22));
    auto *texts = new QVBoxLayout;
    texts->addWidget(Style::label(title, Style::Tone::Text, desktop ? 16 : 15, Style::Weight::Bold));
    texts->addWidget(Style::label(subtitle, Style::Tone::Secondary));
    layout->addLayout(texts, 1);
    layout->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 18));
    // The labels cover the button, so they let the mouse through and the whole tile reacts as one.
    // This has to come after the layout is filled, because findChildren sees only labels that
    // already belong to the tile.
    for (QLabel *label : tile->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(tile, &QPushButton::clicked, tile, [tapped] { tapped(); });
    return tile;
}

} // namespace

// Replaces the native file dialog for later imports; an empty function brings it back.
void ProductExcelImport::setFilePicker(PickFile picker) { importPicker() = std::move(picker); }

void ProductExcelImport::importFromExcel(QWidget *context, std::function<void()> onComplete, Finished finished)
{
    // The window may close while the picker is open or before it answers, so it is tested again
    // wherever it is used.
    QPointer<QWidget> guard = context;
    // Receives the picker's answer. No value means the user cancelled: nothing is shown and
    // `finished` is not called. An empty path means a choice without a usable file, which is
    // reported as an error.
    auto picked = [guard, onComplete, finished](const std::optional<QString> &path) {
        if (!path)
            return;
        // Used before any ImportRun exists, hence the bare summary that holds only the message.
        auto tell = [&](const QString &text) {
            if (guard)
                showSnackBar(guard, text, SnackBar::Kind::Error, 4000);
            if (finished) {
                Summary summary;
                summary.message = text;
                finished(summary);
            }
        };
        if (path->isEmpty()) {
            tell(QStringLiteral("Fichier invalide ou chemin indisponible."));
            return;
        }
        QFile file(*path);
        if (!file.exists()) {
            tell(QStringLiteral("Fichier introuvable"));
            return;
        }
        // Bounded like the reader: a file past its limit is refused unread.
        QByteArray bytes;
        if (file.size() <= XlsxReader::Limits().maxInputBytes && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // Without its window the import is not started and nothing is stored. Once importBytes has
        // begun, a closing window no longer stops it.
        if (!guard)
            return;
        importBytes(guard, bytes, onComplete, finished);
    };
    // The picker may keep the callback and answer later, which is why `picked` captures its values
    // by copy.
    if (importPicker()) {
        importPicker()(context, picked);
        return;
    }
    // Qt returns a null string on cancel, and the null test below turns it into "no value" for
    // `picked`.
    const QString path = QFileDialog::getOpenFileName(context, QStringLiteral("Importer des produits"), QString(),
                                                      QStringLiteral("Classeurs Excel (*.xlsx *.xls)"));
    picked(path.isNull() ? std::nullopt : std::optional<QString>(path));
}

void ProductExcelImport::importBytes(QWidget *context, const QByteArray &bytes, std::function<void()> onComplete,
                                     Finished finished)
{
    // The progress layer opened here is closed by importStop if the file is refused, otherwise by
    // importNextRow after the last row. A null context is accepted: the run then has no layer and
    // shows no messages.
    auto run = std::make_shared<ImportRun>();
    run->context = context;
    run->onComplete = std::move(onComplete);
    run->finished = std::move(finished);
    if (context)
        run->progress = ModalDialog::open(context, importProgressContent(), false);

    XlsxReader reader;
    if (bytes.isEmpty() || !reader.read(bytes)) {
        const QString parser = reader.parserError();
        Log::warn(QStringLiteral("Classeur illisible: ") + reader.errorString()
                  + (parser.isEmpty() ? QString() : QStringLiteral(" (") + parser + QStringLiteral(")")));
        // Handled apart from refusalText so that the message can state the limit, taken from the
        // reader that applied it.
        if (reader.tooManyRows()) {
            importStop(run, QStringLiteral("Le fichier a trop de lignes : %1 au plus, en-tête compris. "
                                           "Répartissez les produits sur plusieurs fichiers.")
                                .arg(reader.limits().maxRows));
        } else {
            importStop(run, refusalText(bytes, reader.errorString()));
        }
        return;
    }
    // A header alone counts as an empty file, because data starts at the second row.
    if (reader.rows().size() < 2) {
        importStop(run, QStringLiteral("Le fichier est vide"));
        return;
    }
    // Copied before the next line moves the reader into the run; after that move the local reader
    // must not be read again.
    run->rows = reader.rows();
    run->sheet = std::move(reader);
    // Token and shop are fixed here for all rows. importStore checks before each row that the shop
    // is still the one the file was read for.
    run->token = CurrentSession::token().value_or(QString());
    run->shopId = CurrentSession::shopId().value_or(QString());
    // Any text in the preference turns this on, whatever the text says.
    run->tevostore = !importPref("tevostore").isEmpty();
    run->device = getDeviceInfoForRequest();
    // If the box cannot be opened the sets stay empty. importStore opens it again for each row and
    // drops the row if that fails too.
    if (auto products = Boxes::getProducts(); products.ok()) {
        for (const auto &product : products.value().values()) {
            if (!product)
                continue;
            // Barcodes are gathered from products of all types. An empty one may enter the set
            // without blocking anything, since goods with a blank cell are given a generated
            // barcode before the comparison.
            if (product->upcean)
                run->barcodes.insert(*product->upcean);
            if (product->tpd.value_or(QString()) == QLatin1String("Service"))
                run->serviceNames.insert(importNameKey(product->nom.value_or(QString())));
        }
    }
    // A box that does not open leaves the list empty, and the rows are then imported without a
    // point of sale.
    if (auto points = Boxes::getPointDeVentes(); points.ok())
        run->pointsDeVente = points.value().values();
    // The first row starts from this answer, so everything the rows read from the run must be set
    // above. The callback holds the run and keeps it alive after this function has returned.
    InternetHelper::instance().hasConnection(&InternetHelper::instance(), [run](bool online) {
        run->online = online;
        importNextRow(run);
    });
}

QString ProductExcelImport::refusalText(const QByteArray &bytes, const QString &readerError)
{
    // What the owner can do about it: the reader's own words name parts of the archive.
    QString why;
    // The tests go from the bytes to the reader's words, and the first match wins. A zip archive,
    // which an .xlsx file is, begins with "PK". Without that mark, a first 4096 bytes holding no
    // zero byte is taken for text; a CSV saved as UTF-16 does hold zero bytes and gets the more
    // general message. The last cases compare the reader's exact French texts, so rewording those
    // there changes the answer here.
    if (bytes.isEmpty())
        why = QStringLiteral("Le fichier choisi est vide.");
    else if (bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        why = QStringLiteral("C'est un classeur Excel 97-2003 (.xls) : ouvrez-le et enregistrez-le au format .xlsx.");
    else if (!bytes.startsWith("PK") && !bytes.left(4096).contains('\0'))
        why = QStringLiteral("C'est un fichier texte (CSV ?), pas un classeur : ouvrez-le dans Excel ou LibreOffice et "
                             "enregistrez-le au format .xlsx.");
    else if (!bytes.startsWith("PK"))
        why = QStringLiteral("Ce fichier n'est pas un classeur .xlsx.");
    else if (readerError == QLatin1String("classeur sans feuille"))
        why = QStringLiteral("Le classeur n'a aucune feuille.");
    else if (readerError == QLatin1String("fichier trop volumineux"))
        why = QStringLiteral("Le fichier est trop volumineux.");
    else {
        // The reader's own reasons are French; the XML parser's are not and stay in the log.
        const bool told = readerError.startsWith(QLatin1String("partie ")) || readerError.startsWith(QLatin1String("trop "))
            || readerError.startsWith(QLatin1String("feuille ")) || readerError.startsWith(QLatin1String("déclaration "));
        // A reason starting with one of the known prefixes is added in brackets; otherwise the
        // sentence stands without one.
        why = QStringLiteral("Le classeur est endommagé ou incomplet%1 : enregistrez-le à nouveau depuis Excel ou LibreOffice.")
                  .arg(told ? QStringLiteral(" (") + readerError + QStringLiteral(")") : QString());
    }
    return QStringLiteral("Format invalide. Utilisez le modèle .xlsx. ") + why;
}

QString ProductExcelImport::templatePath()
{
    // A fixed name: downloading the template again replaces the former file, including what the
    // user typed into it there.
    return QDir(ShareSheet::exportsDir()).filePath(QStringLiteral("modele_import_produits.xlsx"));
}

QList<QStringList> ProductExcelImport::templateRows()
{
    // The column order is a contract with importCheckedCells and importProduct, which read cells
    // by index: 0 the name, 1 the barcode, 2 the price, 3 the quantity, 4 the type, up to 20 the
    // point of sale. The header texts are not compared on import, so moving a column here means
    // changing those indexes too. The example rows are plain data and are imported if the user
    // leaves them in.
    return {
        {QStringLiteral("Nom"), QStringLiteral("Code-barres (UPCEAN)"), QStringLiteral("Prix"), QStringLiteral("Quantité"),
         QStringLiteral("Type"), QStringLiteral("Type de catégorie"), QStringLiteral("Référence"),
         QStringLiteral("Description"), QStringLiteral("Catégorie"), QStringLiteral("Fournisseur"),
         QStringLiteral("Prix d'achat"), QStringLiteral("Unité de mesure"), QStringLiteral("Seuil minimum"),
         QStringLiteral("Seuil maximum"), QStringLiteral("Marque"), QStringLiteral("Modèle"), QStringLiteral("Notes"),
         QStringLiteral("TVA (%)"), QStringLiteral("Code fournisseur"), QStringLiteral("Emplacement"),
         QStringLiteral("Point de vente (ID ou nom)")},
        {QStringLiteral("Produit Exemple"), QStringLiteral("1234567890123"), QStringLiteral("5000"), QStringLiteral("10"),
         QStringLiteral("Produit"), QStringLiteral("Entrée"), QStringLiteral("REF001"), QStringLiteral("Description exemple"),
         QStringLiteral("Électronique"), QStringLiteral("Fournisseur A"), QStringLiteral("3000"), QStringLiteral("pièce"),
         QStringLiteral("5"), QStringLiteral("50"), QStringLiteral("Marque"), QStringLiteral("Modèle"), QStringLiteral("Notes"),
         QStringLiteral("18"), QStringLiteral("CODE001"), QStringLiteral("Entrepôt"), QString()},
        {QStringLiteral("Service Exemple"), QStringLiteral("SRV001"), QStringLiteral("15000"), QStringLiteral("0"),
         QStringLiteral("Service"), QString(), QStringLiteral("SRV001"), QStringLiteral("Description service"),
         QStringLiteral("Service"), QString(), QStringLiteral("0"), QStringLiteral("unité"), QStringLiteral("0"),
         QStringLiteral("0"), QString(), QString(), QString(), QStringLiteral("18"), QString(), QString(), QString()},
        {QStringLiteral("Consommable Exemple"), QString(), QStringLiteral("0"), QStringLiteral("20"),
         QStringLiteral("Consommable"), QString(), QStringLiteral("CONS001"), QStringLiteral("Matière première"),
         QStringLiteral("Ingrédients"), QStringLiteral("Fournisseur B"), QStringLiteral("500"), QStringLiteral("kg"),
         QStringLiteral("5"), QStringLiteral("100"), QString(), QString(), QString(), QStringLiteral("0"), QString(),
         QStringLiteral("Cuisine"), QString()},
    };
}

QByteArray ProductExcelImport::templateBytes(QString *error)
{
    XlsxWriter writer;
    for (const QStringList &row : templateRows())
        writer.appendRow(row);
    const QByteArray bytes = writer.toBytes(QFileInfo(templatePath()).absolutePath());
    // Empty bytes are the sign of failure. The fallback text makes sure the error is not blank,
    // because downloadExcelTemplate judges by that text; passing null is allowed for callers who
    // need no reason.
    if (bytes.isEmpty() && error)
        *error = writer.errorString().isEmpty() ? QStringLiteral("Échec génération du fichier xlsx") : writer.errorString();
    return bytes;
}

void ProductExcelImport::downloadExcelTemplate(QWidget *context)
{
    QPointer<QWidget> guard = context;
    QString error;
    const QByteArray bytes = templateBytes(&error);
    if (!bytes.isEmpty()) {
        OwnFiles::replace(templatePath(), bytes, QStringLiteral("[Import]"), &error);
    }
    // Generating and writing are handed the same text, and success is judged by its still being
    // empty. On failure no file is opened.
    if (!error.isEmpty()) {
        Log::error(QStringLiteral("Erreur modèle Excel: ") + error);
        if (guard)
            showSnackBar(guard, QStringLiteral("Erreur modèle Excel : ") + error, SnackBar::Kind::Error, 4000);
        return;
    }
    // A file that does not open is still saved, so this is a warning and the confirmation below is
    // shown as well.
    if (!FileOpener::open(templatePath()) && guard)
        showSnackBar(guard, QStringLiteral("Impossible d'ouvrir le fichier automatiquement."), SnackBar::Kind::Warning, 4000);
    if (guard)
        showSnackBar(guard, QStringLiteral("Modèle .xlsx enregistré. Remplissez-le puis importez."), SnackBar::Kind::Info, 4000);
}

void ProductExcelImport::showImportDialog(QWidget *context, std::function<void()> onComplete)
{
    const bool desktop = PlatformAdaptive::isDesktop(context);
    QPointer<QWidget> guard = context;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("importDialog"));
    if (desktop)
        content->setMaximumWidth(500);
    auto *layout = new QVBoxLayout(content);
    auto *header = new QHBoxLayout;
    auto *badge = new TintBadge(QStringLiteral("⇪"), ColorRole::Primary, TintBadge::Ground::Full);
    badge->setFixedSize(44, 44);
    badge->setRadius(10);
    Style::setFont(badge, 22);
    header->addWidget(badge);
    auto *titles = new QVBoxLayout;
    titles->addWidget(Style::label(QStringLiteral("Importer des produits"), Style::Tone::Text, desktop ? 19 : 17,
                                   Style::Weight::Bold));
    titles->addWidget(Style::label(QStringLiteral("Importation depuis Excel"), Style::Tone::Secondary));
    header->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setObjectName(QStringLiteral("importDialogClose"));
    Style::setButton(close, Style::Button::Text);
    header->addWidget(close);
    layout->addLayout(header);

    // Closes the dialog first, then runs the action from the event loop, so the click handler has
    // returned before the dialog's widgets go and before a file dialog opens. The action is passed
    // by copy because it runs after the dialog. An empty action only closes.
    auto closeThen = [content](std::function<void()> then) {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        if (then)
            QMetaObject::invokeMethod(qApp, then, Qt::QueuedConnection);
    };
    layout->addWidget(importOptionTile(QStringLiteral("importDownloadTemplate"), QStringLiteral("⬇"),
                                       QStringLiteral("Télécharger le modèle Excel"),
                                       QStringLiteral("Modèle .xlsx prêt à éditer"), desktop, [closeThen, guard] {
                                           // The window is tested again inside, since it may
                                           // disappear between the click and the queued call.
                                           closeThen([guard] {
                                               if (guard)
                                                   ProductExcelImport::downloadExcelTemplate(guard);
                                           });
                                       }));
    layout->addWidget(importOptionTile(QStringLiteral("importFromExcel"), QStringLiteral("☰"),
                                       QStringLiteral("Importer depuis Excel"),
                                       QStringLiteral("Sélectionnez un fichier .xlsx"), desktop, [closeThen, guard, onComplete] {
                                           // Passes no `finished`; a caller of this dialog hears
                                           // of the end through onComplete, and the user through
                                           // the message.
                                           closeThen([guard, onComplete] {
                                               if (guard)
                                                   ProductExcelImport::importFromExcel(guard, onComplete);
                                           });
                                       }));
    // Describes to the user the columns that templateRows lays out, so a column added there needs
    // a mention here.
    auto *hint = richLabel(QStringLiteral("<b>Colonnes requises: Nom, Prix, Type (Produit/Service/Consommable)</b><br>"
                                           "Code-barres et Quantité selon le type. Colonnes optionnelles: Type de catégorie, "
                                           "Référence, Description, Catégorie, Fournisseur, Prix d'achat, Unité, Seuils, "
                                           "Marque, Modèle, Notes, TVA, Code fournisseur, Emplacement, Point de vente"));
    hint->setWordWrap(true);
    Style::setSurface(hint, Style::Surface::Tinted);
    Style::setTone(hint, Style::Tone::Text);
    hint->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(hint);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("importDialogCancel"));
    Style::setButton(cancel, Style::Button::Subtle);
    layout->addWidget(cancel);
    // The content widget is the connection's context, so the captured pointer is not used after
    // the widget is gone.
    QObject::connect(close, &QPushButton::clicked, content, [closeThen] { closeThen({}); });
    QObject::connect(cancel, &QPushButton::clicked, content, [closeThen] { closeThen({}); });
    ModalDialog::open(context, content, true);
}
