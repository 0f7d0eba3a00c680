/*
 * Records one purchase of a product, first in the local boxes and then towards the service.
 * addStock checks the quantity, copies the purchase and the session into an AddeurRun and asks
 * once for connectivity; a supplier to be created is submitted before the entry. addeurStoreEntry
 * then writes the entry, its movement, the prices and the location's row inside one store action,
 * while the steps collect the matching changes in a list of AddeurSend. Once the action is
 * committed, the list goes out through the run, which keeps the least settled outcome and tells
 * the caller at the end.
 */
#include "product/addeur/addeur_recording.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/location_stock.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/sale_request.h"
#include "services/stock/location_ledger.h"
#include "services/stock/location_stock_rows.h"
#include "services/stock/product_price_service.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <QCoreApplication>
#include <memory>

namespace {

// Keeps the steps of one recording going after the form has closed: the
// changes it has started must reach the service or the queue either way.
class AddeurRun : public QObject
{
public:
    // Owned by the application rather than by the form, so closing the form does not destroy it.
    // It removes itself at the end of finish.
    AddeurRun() : QObject(QCoreApplication::instance()) {}
    AddeurPurchase purchase;
    AddeurSupplier supplier;
    QString token;
    QString shopId;
    QString device;
    bool online = false;
    // Turns null by itself when the caller is destroyed, which finish checks before it calls done.
    QPointer<QObject> caller;
    // Tells a caller that has gone from one that was never given: caller is null in both cases,
    // but only the first must silence done.
    bool hasCaller = false;
    AddeurRecording::Done done;
    // Starts at the lowest rank, so a run in which nothing goes wrong ends as Sent.
    OfflineWrite::Outcome sending = OfflineWrite::Outcome::Sent;
    // Changes handed to send whose result has not been heard yet. The supplier's change is not
    // counted, because it is settled before the entry is written.
    int unsettled = 0;

    // Keeps the least settled outcome of the purchase's changes.
    void note(OfflineWrite::Outcome outcome)
    {
        // A higher rank is less settled, and the outcome can only climb. With the entry Queued (1)
        // and the location row then Sent (0), sending stays Queued; a Lost (2) after that replaces
        // it.
        auto rank = [](OfflineWrite::Outcome o) {
            return o == OfflineWrite::Outcome::NotKept ? 3
                : o == OfflineWrite::Outcome::Lost     ? 2
                : o == OfflineWrite::Outcome::Queued   ? 1
                                                       : 0;
        };
        if (rank(outcome) > rank(sending))
            sending = outcome;
    }

    // Sends the change, already queued with the purchase's records, once
    // they are on the disk; the recording ends when the last one is settled.
    void send(const RecordChange &change, const ApiRequest &request, OfflineWrite::Options options,
              std::function<void(const OfflineWrite::Result &)> heard)
    {
        // The count goes up before submit, so the callback below always finds its own change
        // included in it.
        ++unsettled;
        OfflineWrite::submit(change, request, this, [this, heard](const OfflineWrite::Result &result) {
            note(result.outcome);
            if (heard)
                heard(result);
            // The result is noted and heard before the count drops, so the outcome passed to done
            // includes the last change too.
            if (--unsettled == 0)
                finish(QString());
        }, std::move(options));
    }

    // Told once the purchase's last writes are on the disk.
    void finish(const QString &error)
    {
        // A write can still fail to reach the disk at this point. That raises the outcome to
        // NotKept while the error text stays as it was given, so a caller has to look at both.
        RecordBatch::whenCommitted(this, [this, error](bool committed) {
            if (!committed)
                note(OfflineWrite::Outcome::NotKept);
            // Without a context done is always told; with one, only while that object is still
            // alive. The false says that the quantity check was passed, as opposed to the early
            // refusal in addStock.
            if (done && (!hasCaller || caller))
                done(error, false, sending);
            // Deferred to the event loop because this runs inside a callback that belongs to the
            // run; deleting it at once would pull the object from under that code.
            deleteLater();
        });
    }
};

QString addeurIsoNow()
{
    return StockReading::isoMicros(Clock::now());
}

void addeurLogBody(const ApiReply &reply)
{
    if (!reply.body.isEmpty())
        Log::write(reply.text()); // the masker hides the supplier's token
}

QString addeurUpidText(const Json &answer)
{
    return JsonText::textOf(answer, "upid");
}

void addeurStoreIndate(const QString &upid, const QString &inid)
{
    // Ties the upid of the answer to the inid of the change that was sent. A failure is only
    // logged, since the change itself has already been received.
    auto indate = std::make_shared<AllIndate>();
    indate->upid = upid;
    indate->inid = inid;
    auto box = Boxes::getIndates();
    if (!box.ok() || !box.value().add(indate).ok())
        Log::write(QStringLiteral("⚠️ [Addeur] Accusé de réception non enregistré pour ") + inid);
}

// The fields every request of a purchase ends with.
void addeurEnvelope(const AddeurRun *run, ApiRequest &request, const RecordChange &change)
{
    // The field is left out altogether when no device is known, rather than sent empty.
    if (!run->device.isEmpty())
        request.field(QStringLiteral("device"), run->device);
    // The envelope is turned into text here, so the change must be completely filled in before
    // addeurEnvelope is called; later edits to it would not reach the request.
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
}

// The supplier and the entry share the connectivity answer and the entry id.
OfflineWrite::Options addeurOptions(const AddeurRun *run, const QString &logName)
{
    // Reuses the connectivity answer addStock obtained, so that the supplier and the entry do not
    // each ask again.
    OfflineWrite::Options options = OfflineWrite::Options::withOnline(run->online);
    // Confirmed only by a JSON object naming the change's upid.
    options.requireUpid();
    options.acknowledgementInid = run->purchase.entryId;
    options.logName = logName;
    return options;
}

// A change written with the purchase, to be sent once the purchase is on the disk.
struct AddeurSend {
    // The senders below fill this struct with braces in declaration order, so a field added or
    // moved here must be matched in each of those lists.
    RecordChange change;
    ApiRequest request;
    OfflineWrite::Options options;
    // Called with the result after the run has noted its outcome; it may be empty.
    std::function<void(const OfflineWrite::Result &)> heard;
    // Settled already, nothing to send (no session to send it as).
    std::optional<OfflineWrite::Outcome> settled;
};

AddeurSend addeurStockEntrySend(AddeurRun *run, quint32 entryKey);
void addeurAfterEntry(AddeurRun *run, QList<AddeurSend> &sends);
QString addeurWriteEntry(AddeurRun *run, QList<AddeurSend> &sends);
void addeurDispatchToDefaultLocation(const QString &productId, qint64 quantity, QList<AddeurSend> &sends);
bool addeurCreateProductLocationStock(const QString &productId, const QString &locationId, qint64 quantity,
                                      QList<AddeurSend> &sends);

// Stores the supplier locally, submits its change and continues through next, which writes the
// entry. The entry has to wait because a supplier that is not kept ends the run before anything of
// the purchase is written.
void addeurCreateSupplier(AddeurRun *run, std::function<void()> next)
{
    const AddeurPurchase &p = run->purchase;
    auto user = std::make_shared<AllUser>();
    // The supplier takes the entry's id as its own. resolveSupplier puts the same id in
    // supplier.id, so the entry's provider field points at this record.
    user->uid = p.entryId;
    user->nom = run->supplier.name;
    user->avatar = QStringLiteral("default.png");
    user->telephone = run->supplier.phone;
    user->email = SaleRequest::placeholderRecordEmail();
    user->role = QStringLiteral("2");
    user->auteur = run->token;
    user->actif = QStringLiteral("1");
    auto users = Boxes::getUsers();
    if (!users.ok() || !users.value().add(user).ok()) {
        Log::write(QStringLiteral("❌ [Addeur] Fournisseur non enregistré: ")
                   + (users.ok() ? QStringLiteral("écriture refusée") : users.errorString()));
        // A supplier that cannot be stored locally does not stop the purchase: the entry's own
        // change still carries the name and phone as cin and cit.
        next();
        return;
    }

    // The row repeats the record field by field under the same id, except for the email, which
    // comes from placeholderRowEmail here and from placeholderRecordEmail in the record and the
    // form.
    Json row = Json::object();
    row["uid"] = JsonText::toStd(p.entryId);
    row["nom"] = JsonText::toStd(run->supplier.name);
    row["avatar"] = "default.png";
    row["telephone"] = JsonText::toStd(run->supplier.phone);
    row["email"] = JsonText::toStd(SaleRequest::placeholderRowEmail());
    row["role"] = "2";
    row["auteur"] = JsonText::toStd(run->token);
    row["actif"] = "1";
    RecordChange change;
    change.upid = p.entryId;
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("create");
    change.keyp = p.entryId;
    change.auteur = run->token;
    change.data = Json::array({row});

    ApiRequest request = ApiRequest::multipart(QStringLiteral("users&create=yes"));
    request.field(QStringLiteral("token"), run->token)
        .field(QStringLiteral("shopid"), run->shopId)
        .field(QStringLiteral("avatar"), QStringLiteral("default.png"))
        .field(QStringLiteral("email"), SaleRequest::placeholderRecordEmail())
        .field(QStringLiteral("role"), QStringLiteral("2"))
        .field(QStringLiteral("uid"), p.entryId)
        .field(QStringLiteral("cin"), run->supplier.name)
        .field(QStringLiteral("cit"), run->supplier.phone);
    addeurEnvelope(run, request, change);
    // Capturing user keeps the record alive until the answer comes, so that the token found there
    // can be saved on it.
    OfflineWrite::submit(change, request, run, [run, user, next](const OfflineWrite::Result &result) {
        run->note(result.outcome);
        if (!result.kept()) {
            run->finish(QString()); // taken back: nothing of the purchase is written
            return;
        }
        // A supplier that is only queued skips this block, as there is no answer to read, and the
        // purchase goes on all the same.
        if (result.sent()) {
            addeurLogBody(result.reply);
            Log::write(QStringLiteral("upid : ") + addeurUpidText(result.answer));
            // The names are tried in this order and the first one present in the answer ends the
            // search, whether or not its value could be used.
            const char *names[] = {"token", "user_token", "auteur"};
            for (const char *name : names) {
                if (!result.answer.contains(name))
                    continue;
                const Json &value = result.answer[name];
                if (value.is_string() && !value.get<std::string>().empty()) {
                    user->token = JsonText::toQString(value.get<std::string>());
                    if (const auto saved = user->save(); !saved.ok())
                        Log::write(QStringLiteral("Error parsing provider token from server (addeur): ")
                                   + saved.errorString());
                }
                break;
            }
        }
        next();
    }, addeurOptions(run, QStringLiteral("fournisseur")));
}

// The entry, its movement, the product's prices and expiry, the location's
// units and every change they make are one action: a power cut leaves all
// of them or none, never an entry without its location's units. Only once
// it is on the disk do the changes go out.
void addeurStoreEntry(AddeurRun *run)
{
    // Has to be opened before addeurWriteEntry, so that each box write and each queued change made
    // there belongs to it.
    RecordStore::Action action(RecordStore::instance());
    QList<AddeurSend> sends;
    const QString refusal = addeurWriteEntry(run, sends);
    // The commit is made even when a refusal came back, because the steps written before the
    // refusal are meant to stay. It must also come before the loop below, or a change could reach
    // the service for a purchase the disk does not hold.
    if (const StoreStatus committed = action.commit(); !committed) {
        // Taken back whole, in memory and on the disk: nothing is sent.
        Log::error(QStringLiteral("❌ [Addeur] Achat non enregistré sur le disque: ") + committed.errorString());
        run->note(OfflineWrite::Outcome::NotKept);
        run->finish(OfflineWrite::notKeptMessage());
        return;
    }
    // A refusal returns before the first append, so in that case the list is empty and there is
    // nothing to send, only the text to hand on.
    if (!refusal.isEmpty() || sends.isEmpty()) {
        run->finish(refusal);
        return;
    }
    for (AddeurSend &send : sends) {
        // This is the location's change made without a session: its outcome is already known and
        // its request is empty, so it is noted and not submitted.
        if (send.settled)
            run->note(*send.settled);
        else
            run->send(send.change, send.request, std::move(send.options), std::move(send.heard));
    }
    if (run->unsettled == 0)
        run->finish(QString());
}

// What a refusal of the stock service leaves: the entry, as the purchase's
// steps before it wrote it. Returns the refusal, or "" when all is written.
QString addeurWriteEntry(AddeurRun *run, QList<AddeurSend> &sends)
{
    const AddeurPurchase &p = run->purchase;
    // Only a blank price is replaced: "  " becomes "0", while " 500" is kept exactly as typed,
    // spaces included. addeurStockEntrySend applies the same rule, so the record and the request
    // agree.
    const QString achat = p.prix.trimmed().isEmpty() ? QStringLiteral("0") : p.prix;
    auto entry = std::make_shared<AllStock>();
    entry->sid = p.entryId;
    entry->productkey = p.pid;
    entry->achat = achat;
    entry->quant = p.quant;
    entry->provider = run->supplier.id;
    entry->date = StockReading::recordDate(p.purchaseDate);
    entry->auteur = run->token;
    entry->vente = p.vente;
    entry->expiration = p.expiration;
    // The movement goes from the stock before this entry to the stock with it.
    const double stockBefore = StockService::instance().getCurrentStock(p.pid);
    auto stocks = Boxes::getStocks();
    if (!stocks.ok())
        return QStringLiteral("Impossible d'enregistrer l'entrée de stock: ") + stocks.errorString();
    // The key the box gives the entry is passed on to addeurStockEntrySend, where it becomes the
    // keyp of the change.
    const auto key = stocks.value().add(entry);
    if (!key.ok()) {
        Log::write(QStringLiteral("❌ [Addeur] Entrée de stock non enregistrée: ") + key.errorString());
        return QStringLiteral("Impossible d'enregistrer l'entrée de stock: ") + key.errorString();
    }

    StockUpdateOptions movement;
    movement.referenceId = p.entryId;
    // A price that cannot be read as money counts as 0 in the movement, while the entry itself
    // keeps the typed text.
    movement.unitPrice = Money::read(achat).value_or(0);
    movement.notes = QStringLiteral("Fournisseur: ") + run->supplier.id;
    movement.stockBefore = stockBefore;
    // checkQuantity has already read the same text with the same function, so the fallback to 0 is
    // not expected to apply here.
    const double quantity = Money::readQuantity(p.quant).value_or(0);
    const StockOutcome moved = StockService::instance().updateStock(p.pid, QStringLiteral("Achat de stock"),
                                                                    StockMovementType::ACHAT, quantity, movement);
    // Returning here leaves the entry added and the list empty: addeurStoreEntry commits the
    // entry, sends nothing and reports this text.
    if (!moved) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour du stock via StockService: ") + moved.errorString());
        return moved.errorString();
    }
    AddeurSend entrySend = addeurStockEntrySend(run, key.value());
    // Queued inside the open action, so the change reaches the disk together with the entry it
    // describes. If the queue refuses it, the outcome becomes Lost, but the change is still
    // appended below and sent.
    if (!OfflineWrite::queue(entrySend.change))
        run->note(OfflineWrite::Outcome::Lost);
    sends.append(std::move(entrySend));
    // Comes after the entry has been added, because the price update works from the latest stock
    // and has to find this purchase there.
    addeurAfterEntry(run, sends);
    return QString();
}

// Builds the entry's change and its request from the same values: the row goes into the envelope,
// and the same fields are sent again as form fields. A field changed in one has to be changed in
// the other.
AddeurSend addeurStockEntrySend(AddeurRun *run, quint32 entryKey)
{
    const AddeurPurchase &p = run->purchase;
    const QString achat = p.prix.trimmed().isEmpty() ? QStringLiteral("0") : p.prix;
    const QString date = StockReading::recordDate(p.purchaseDate);
    Json row = Json::object();
    row["sid"] = JsonText::toStd(p.entryId);
    row["pid"] = JsonText::toStd(p.pid);
    row["date"] = JsonText::toStd(date);
    row["quant"] = JsonText::toStd(p.quant);
    row["prix"] = JsonText::toStd(achat);
    row["prixVente"] = JsonText::toStd(p.vente);
    row["provider"] = JsonText::toStd(run->supplier.id);
    row["cin"] = JsonText::toStd(run->supplier.name);
    row["cit"] = JsonText::toStd(run->supplier.phone);
    RecordChange change;
    change.upid = p.entryId;
    change.table = QStringLiteral("stock");
    change.action = QStringLiteral("create");
    // keyp is the local box key as text, while upid is the entry id; the two identify the same
    // entry in different ways.
    change.keyp = QString::number(entryKey);
    change.auteur = run->token;
    change.data = Json::array({row});

    ApiRequest request = ApiRequest::multipart(QStringLiteral("createStock&create=yes"));
    request.field(QStringLiteral("token"), run->token)
        .field(QStringLiteral("shopid"), run->shopId)
        .field(QStringLiteral("pid"), p.pid)
        .field(QStringLiteral("date"), date)
        .field(QStringLiteral("quant"), p.quant)
        .field(QStringLiteral("prix"), achat)
        .field(QStringLiteral("prixVente"), p.vente)
        .field(QStringLiteral("provider"), run->supplier.id)
        .field(QStringLiteral("cin"), run->supplier.name)
        .field(QStringLiteral("cit"), run->supplier.phone);
    addeurEnvelope(run, request, change);
    // The closing nullopt marks the change as not settled, which is what makes addeurStoreEntry
    // submit it.
    return {change, request, addeurOptions(run, QStringLiteral("entrée de stock")), [](const OfflineWrite::Result &result) {
        if (result.sent()) {
            addeurLogBody(result.reply);
            Log::write(QStringLiteral("upid : ") + addeurUpidText(result.answer));
        }
    }, std::nullopt};
}

void addeurAfterEntry(AddeurRun *run, QList<AddeurSend> &sends)
{
    const AddeurPurchase &p = run->purchase;
    // The second argument is true only when a sale price was entered. A false result is logged as
    // unchanged prices and does not refuse the purchase.
    if (!ProductPriceService::instance().updateProductPriceFromLatestStock(p.pid, !p.vente.isEmpty()))
        Log::write(QStringLiteral("ℹ️ [Addeur] Prix du produit inchangés"));

    // No expiry and an empty one are treated alike: the product keeps the date it already has.
    if (p.expiration && !p.expiration->isEmpty()) {
        // The product record found by its pid, whatever key it is stored under.
        if (auto product = StockService::instance().getProduct(p.pid)) {
            product->expiration = *p.expiration;
            if (const auto saved = product->save(); !saved.ok())
                Log::write(QStringLiteral("❌ Erreur lors de la mise à jour de la date d'expiration du produit: ")
                           + saved.errorString());
        }
    }

    // When the text gives no whole quantity, count is 0 and nothing is placed at a location,
    // though the entry and its movement are already written.
    const qint64 count = Money::readWholeQuantity(p.quant).value_or(0);
    if (count > 0)
        addeurDispatchToDefaultLocation(p.pid, count, sends);
}

void addeurDispatchToDefaultLocation(const QString &productId, qint64 quantity, QList<AddeurSend> &sends)
{
    auto locations = Boxes::getLocations();
    if (!locations.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors du dispatch automatique: ") + locations.errorString());
        return;
    }
    // The shop's own location, as the counter sells from it: a location
    // made later never takes a purchase's units.
    if (const auto location = LocationStock::getDefaultLocation()) {
        // The result is not used: a failure at the location does not turn into a refusal of the
        // purchase.
        addeurCreateProductLocationStock(productId, location->locationId.value_or(QString()), quantity, sends);
        return;
    }
    const Preferences &prefs = Preferences::instance();
    auto location = std::make_shared<Location>();
    // The shop's one default location, under the id every device gives it.
    location->locationId = StockService::defaultLocationId(CurrentSession::shopId(prefs).value_or(QString()).trimmed());
    location->name = CurrentSession::shopName(prefs).value_or(QStringLiteral("Boutique"));
    location->type = QStringLiteral("BOUTIQUE");
    location->address = CurrentSession::shopAddress(prefs);
    location->isActive = true;
    location->createdAt = addeurIsoNow();
    location->updatedAt = location->createdAt;
    location->description = QStringLiteral("Emplacement par défaut créé automatiquement");
    // Stored under its own id as the key, unlike the entry, whose key is given out by the box. The
    // row created next refers to this id, so the location has to be stored first.
    if (const auto stored = locations.value().put(StoreKey(*location->locationId), location); !stored.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors du dispatch automatique: ") + stored.errorString());
        return;
    }
    addeurCreateProductLocationStock(productId, *location->locationId, quantity, sends);
}

// Adds the quantity to the product's row at the location (or creates it)
// and queues the row's change; false when the local step failed (logged).
bool addeurCreateProductLocationStock(const QString &productId, const QString &locationId, qint64 quantity,
                                      QList<AddeurSend> &sends)
{
    auto rows = Boxes::getProductLocationStocks();
    if (!rows.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la création/mise à jour du stock d'emplacement: ") + rows.errorString());
        return false;
    }
    std::shared_ptr<ProductLocationStock> row;
    // Compares product and location instead of looking up the stockId, since a row may be stored
    // under a different key. The first match is used.
    for (const auto &r : rows.value().values())
        if (r && r->productId == productId && r->locationId == locationId) {
            row = r;
            break;
        }
    const bool existed = row != nullptr;
    if (existed) {
        // A row without a quantity counts as 0. Adding 6 to a row of 4 gives 10, and adding 6 to a
        // row with none gives 6.
        row->quantity = row->quantity.value_or(0) + double(quantity);
        row->lastUpdated = addeurIsoNow();
    } else {
        row = std::make_shared<ProductLocationStock>();
        // Product "P1" at location "L1" gives "P1_L1", the same id each time for the same pair.
        row->stockId = productId + QLatin1Char('_') + locationId;
        row->productId = productId;
        row->locationId = locationId;
        row->quantity = double(quantity);
        row->lastUpdated = addeurIsoNow();
        row->notes = QStringLiteral("Dispatch automatique lors de l'ajout de stock");
    }
    // An existing row is saved where it is (a synchronised row may sit under another key).
    if (const auto stored = existed ? row->save() : rows.value().put(StoreKey(*row->stockId), row); !stored.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la création/mise à jour du stock d'emplacement: ")
                   + stored.errorString());
        return false;
    }

    const Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = extractDeviceId(CurrentSession::device(prefs));
    // The row's change needs an id of its own, because the entry's change already uses the entry
    // id as its upid.
    const QString changeId = BusinessId::nextText();

    Json data = Json::object();
    data["stockId"] = JsonText::toStd(*row->stockId);
    data["productId"] = JsonText::toStd(productId);
    data["locationId"] = JsonText::toStd(locationId);
    // This is the total after the purchase, and the added part goes separately under changeKey.
    // For a row of 10 and a purchase of 5, quantity is 15 and changeKey holds 5; for a new row
    // both are 5.
    if (existed)
        data["quantity"] = *row->quantity;
    else
        data["quantity"] = quantity;
    data["lastUpdated"] = JsonText::toStd(*row->lastUpdated);
    data["notes"] = "Dispatch automatique lors de l'ajout de stock";
    data[LocationStockRows::changeKey] = double(quantity); // what the purchase put there
    RecordChange change;
    change.upid = changeId;
    change.table = QStringLiteral("product_location_stock");
    change.action = existed ? QStringLiteral("update") : QStringLiteral("create");
    change.keyp = *row->stockId;
    change.auteur = token.isEmpty() ? QStringLiteral("system") : token;
    change.data = Json::array({data});

    // The units placed there, as every location's figure follows its movements.
    if (!LocationLedger::place(productId, QString(), locationId, double(quantity),
                               QStringLiteral("Achat placé à l'emplacement"), nullptr))
        return false;
    const bool queued = OfflineWrite::queue(change);
    // Without a session there is no one to send it as: it waits in the queue.
    if (token.isEmpty()) {
        // The empty request is never submitted, because settled carries a value. Lost is recorded
        // when the queue did not take the change either.
        sends.append({change, ApiRequest(), {}, {}, queued ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost});
        return true;
    }

    ApiRequest request = ApiRequest::multipart(QStringLiteral("product_location_stock&create=yes"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("stockId"), *row->stockId)
        .field(QStringLiteral("productId"), productId)
        .field(QStringLiteral("locationId"), locationId)
        .field(QStringLiteral("quantity"), existed ? StockReading::realText(*row->quantity) : QString::number(quantity))
        .field(QStringLiteral("lastUpdated"), *row->lastUpdated)
        .field(QStringLiteral("notes"), QStringLiteral("Dispatch automatique lors de l'ajout de stock"))
        .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    // This request has a time limit of its own; running past it is logged separately in the
    // callback below.
    request.answerTimeoutMs = AddeurRecording::locationAnswerTimeoutMs;

    // The shared test: a readable answer that does not say it failed.
    OfflineWrite::Options options;
    // Switched off because the callback below stores the acknowledgement itself, under changeId.
    options.storeAcknowledgement = false;
    options.logName = QStringLiteral("stock d'emplacement");
    // Runs long after this function has returned, so it captures the id by value and nothing else.
    sends.append({change, request, options, [changeId](const OfflineWrite::Result &result) {
        if (result.sent()) {
            const QString upid = addeurUpidText(result.answer);
            // requireUpid is not set for this change, so a successful answer may come without a
            // upid; changeId then takes its place.
            addeurStoreIndate(upid.isEmpty() ? changeId : upid, changeId);
            Log::write(QStringLiteral("✅ Stock d'emplacement envoyé au serveur avec succès"));
        } else if (result.reply.timedOut) {
            Log::write(QStringLiteral("❌ Erreur lors de l'envoi du stock d'emplacement au serveur: "
                                      "Timeout lors de l'envoi du stock d'emplacement"));
        } else if (!result.reply.error.isEmpty()) {
            Log::write(QStringLiteral("❌ Erreur lors de l'envoi du stock d'emplacement au serveur: ")
                       + result.reply.error);
        }
    }, std::nullopt});
    return true;
}

} // namespace

// Counts characters, not digits, so separators help to reach the minimum of 7: "77 12 34" has 8
// characters and passes, "123456" is too short, and one letter anywhere fails the text.
bool AddeurRecording::looksLikePhoneNumber(const QString &text)
{
    if (text.size() < 7)
        return false;
    for (const QChar c : text)
        if (!c.isDigit() && !c.isSpace() && c != u'+' && c != u'-' && c != u'(' && c != u')' && c != u'.')
            return false;
    return true;
}

// Decides who the supplier is without writing anything. A supplier chosen by id comes first;
// otherwise a contact or a typed supplier with a name or a phone leads to a new one.
AddeurSupplier AddeurRecording::resolveSupplier(const AddeurPurchase &p)
{
    AddeurSupplier s;
    if (!p.selectedSupplierId.isEmpty()) {
        // Only the id is filled in, so the entry's request carries an empty cin and cit for an
        // existing supplier.
        s.id = p.selectedSupplierId;
        return s;
    }
    // Position 0 is the name and position 1 the phone; a shorter list is not treated as a contact.
    const bool contact = p.pickedContact && p.pickedContact->size() >= 2;
    const bool fromContact =
        contact && (!p.pickedContact->at(0).trimmed().isEmpty() || !p.pickedContact->at(1).trimmed().isEmpty());
    const bool typed =
        p.newSupplier && (!p.newSupplierName.trimmed().isEmpty() || !p.newSupplierPhone.trimmed().isEmpty());
    // With no supplier given, the id stays empty and create stays false; the purchase is recorded
    // with an empty provider.
    if (!fromContact && !typed)
        return s;
    s.create = true;
    s.id = p.entryId;
    if (contact) {
        s.name = p.pickedContact->at(0).trimmed();
        s.phone = p.pickedContact->at(1).trimmed();
    } else {
        s.name = p.newSupplierName.trimmed();
        s.phone = p.newSupplierPhone.trimmed();
    }
    // Swaps only when the evidence is one-sided. Name "77 123 45 67" with phone "Awa" is
    // exchanged, while two texts that both look like numbers stay put. An empty phone does not
    // look like a number, so a number given alone as the name moves to the phone and leaves the
    // name empty.
    if (looksLikePhoneNumber(s.name) && !looksLikePhoneNumber(s.phone)) {
        // Written before the swap, so s.phone is logged as cin and s.name as cit, which is how
        // they stand afterwards.
        Log::write((contact ? QStringLiteral("⚠️ [Addeur] Correction inversion contacInfo: cin=")
                            : QStringLiteral("⚠️ [Addeur] Correction inversion provi/telprov: cin="))
                   + s.phone + QStringLiteral(", cit=") + s.name);
        std::swap(s.name, s.phone);
    }
    return s;
}

// Returns the text to show, or an empty string when the quantity is accepted. The stock service is
// asked last, as it needs the number and not the text.
QString AddeurRecording::checkQuantity(const QString &pid, const QString &quant)
{
    if (quant.trimmed().isEmpty())
        return QStringLiteral("Veillez saisir la quantité");
    const std::optional<double> quantity = Money::readQuantity(quant);
    if (!quantity)
        return QStringLiteral("Veillez saisir une quantité valide");
    const StockOutcome check = StockService::instance().validateStockOperation(pid, *quantity);
    return check ? QString() : check.errorString();
}

void AddeurRecording::addStock(const AddeurPurchase &purchase, QObject *context, Done done)
{
    // Refused before anything is written.
    if (const QString refusal = checkQuantity(purchase.pid, purchase.quant); !refusal.isEmpty()) {
        Log::write(QStringLiteral("❌ [Addeur] Achat refusé: ") + refusal);
        // Called directly, before addStock returns and without a run. The true marks a refused
        // quantity, and Sent is only a filler since nothing was written.
        if (done)
            done(refusal, true, OfflineWrite::Outcome::Sent);
        return;
    }
    auto *run = new AddeurRun;
    run->purchase = purchase;
    run->caller = context;
    run->hasCaller = context != nullptr;
    run->done = std::move(done);
    const Preferences &prefs = Preferences::instance();
    // The session is read once here, so the supplier and the entry go out under the same token and
    // shop even if the session changes while the run waits. The location's row reads it again for
    // itself.
    run->token = CurrentSession::token(prefs).value_or(QString());
    run->shopId = CurrentSession::shopId(prefs).value_or(QString());
    run->device = extractDeviceId(CurrentSession::device(prefs));
    run->supplier = resolveSupplier(purchase);
    // The answer may come after addStock has returned, so everything the steps need has to be in
    // the run before this call.
    InternetHelper::instance().hasConnection(run, [run](bool online) {
        run->online = online;
        // The entry is passed as the continuation, so it is written only after the supplier's step
        // lets it go on.
        if (run->supplier.create)
            addeurCreateSupplier(run, [run] { addeurStoreEntry(run); });
        else
            addeurStoreEntry(run);
    });
}

