/*
 * Records the return of goods from a sale: checks the quantities, works out the refund, stores the
 * return with its lines, moves sound units back into stock and queues the change for the server.
 * createRetour drives the helpers in that order, and a RecordBatch collects each write so that a
 * later failure can undo the earlier ones. Sending starts only after the batch is committed, so
 * the network's answer no longer decides whether the return exists locally. The remaining methods
 * read stored returns, and keptLines uses them to show what is left of a sale.
 */
#include "services/stock/retour_service.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/sale_refunds.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/record_batch.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <cmath>

namespace {

QString retourText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

// Unreadable quantities count 0 in returns.
double quantityOf(const QString &value)
{
    return StockReading::quantity(value).value_or(0.0);
}

// How the receipt shows a quantity: whole values without decimals, others with one.
QString shownQuantity(double value)
{
    // 3.0 reads "3" and 1.5 reads "1.5".
    if (std::floor(value) == value)
        return QString::number(qint64(value));
    return QString::number(value, 'f', 1);
}

// The tag under which an unreadable price of a returned line is logged.
const QString retourPriceTag = QStringLiteral("[Retour] prix");

// The sale the goods come from; nothing when it is not stored.
std::shared_ptr<AllVente> retourSale(const QString &vid)
{
    if (const auto ventes = Boxes::getVentes())
        for (const auto &vente : ventes.value().values())
            if (vente && retourText(vente->vid) == vid)
                return vente;
    // Also reached when the sales box cannot be read, so a caller sees an unreadable box and an
    // unknown sale alike.
    return nullptr;
}

Json jsonText(const QString &value)
{
    return JsonText::toStd(value);
}

using RetourLine = RetourService::Line;
using SaleItems = QList<std::shared_ptr<AllItem>>;
using ReturnedItems = QList<std::shared_ptr<AllRetourItem>>;

// What each product of the sale may still take back (sold less earlier
// returns) against what the lines ask: the refusal, or "" when they may.
QString retourQuantityRefusal(const QList<RetourLine> &lines, const QString &vid, const SaleItems &sold,
                              const ReturnedItems &returnedBefore)
{
    // Units are pooled per product, not per line: a product sold on two lines of 2 and 3 has 5 to
    // take back.
    QHash<QString, double> available;
    for (const auto &item : sold) {
        if (item && retourText(item->vid) == vid)
            available[retourText(item->pid)] += quantityOf(retourText(item->quant));
    }
    for (const auto &returned : returnedBefore) {
        // The contains test skips earlier returns of products that the sale's lines do not list;
        // without it, the subtraction would create a negative entry for them.
        if (returned && retourText(returned->vid) == vid && available.contains(retourText(returned->pid)))
            available[retourText(returned->pid)] -= quantityOf(retourText(returned->quant));
    }
    // Running total of what this return asks per product. It stops two lines of one product from
    // each passing alone while exceeding the rest together.
    QHash<QString, double> asked;
    for (const RetourLine &line : lines) {
        const QString pid = line.value(QStringLiteral("pid"));
        const QString nom = line.value(QStringLiteral("nom"));
        const double quantity = quantityOf(line.value(QStringLiteral("quant"), QStringLiteral("0")));
        // Written as a negation so that NaN is refused as well as zero and negatives. A missing or
        // unreadable quantity counts 0 and is refused here too.
        if (!(quantity > 0))
            return QStringLiteral("La quantité à retourner pour \"%1\" doit être supérieure à 0").arg(nom);
        asked[pid] += quantity;
        const double left = available.value(pid, 0.0);
        // The small margin absorbs floating-point error, as when 0.1 + 0.2 is compared with 0.3.
        // The message gives what is left for this line after the lines before it: sold 5 and
        // returned 1 leaves 4; a first line of 3 passes, a second of 2 brings the total to 5, and
        // the message says 4 - (5 - 2) = 1.
        if (asked[pid] > left + 1e-9)
            return QStringLiteral("La quantité à retourner pour \"%1\" ne peut pas dépasser %2")
                .arg(nom, shownQuantity(std::max(0.0, left - (asked[pid] - quantity))));
    }
    return QString();
}

// What the customer paid for these units: their value at the lines' prices
// carries the sale's reduction and VAT. Taken as the part the sale's
// returns reach now less what its earlier returns reached, so that the
// returns of one sale never give back more than it took.
qint64 retourAmount(const QList<RetourLine> &lines, const QString &vid, const SaleItems &sold,
                    const ReturnedItems &returnedBefore)
{
    // Three totals at line prices: the whole sale, the returns already recorded for it, and this
    // return. `returnedBefore` must not yet hold this return's lines, or they would count twice.
    qint64 soldValue = 0, earlierValue = 0, thisValue = 0;
    for (const auto &item : sold)
        if (item && retourText(item->vid) == vid)
            soldValue += SaleRefunds::lineValue(retourText(item->prix), retourText(item->quant));
    for (const auto &returned : returnedBefore)
        if (returned && retourText(returned->vid) == vid)
            earlierValue += SaleRefunds::lineValue(retourText(returned->prix), retourText(returned->quant));
    // The price text is first read as a whole number, with 0 for an unreadable one, and turned
    // back into text for lineValue.
    for (const RetourLine &line : lines)
        thisValue +=
            SaleRefunds::lineValue(QString::number(Money::readWholeOr0(
                                       line.value(QStringLiteral("prix"), QStringLiteral("0")), retourPriceTag)),
                                   line.value(QStringLiteral("quant"), QStringLiteral("0")));
    // Stays the plain value of the lines when the sale is not found, since there is then no paid
    // amount to scale by.
    qint64 montant = thisValue;
    if (const auto sale = retourSale(vid)) {
        const qint64 paid = Money::round(sale->amount());
        // Both terms use the same paid amount and sold value. With 300 returned earlier and 200
        // now, this is the refund reached at 500 less the one reached at 300. Over successive
        // returns the middle terms cancel, so rounding does not pile up from one return to the
        // next.
        montant = SaleRefunds::refundOf(paid, soldValue, earlierValue + thisValue)
                  - SaleRefunds::refundOf(paid, soldValue, earlierValue);
    }
    return montant;
}

// The return's lines as records and as the rows its change carries. The
// first takes the return's own id; later lines take ids from the same
// generator, so they never meet another id.
struct RetourLines {
    ReturnedItems records;
    Json rows = Json::array();
};

// Builds the stored records and their JSON rows in one pass, so both carry the same ids and texts
// in the same order. Nothing is written here; createRetour stores the records and puts the rows
// into the change.
RetourLines retourLinesOf(const QList<RetourLine> &lines, qint64 firstId, const QString &retourId, const QString &vid)
{
    RetourLines out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const RetourLine &line = lines[i];
        const qint64 id = i == 0 ? firstId : BusinessId::next();
        auto item = std::make_shared<AllRetourItem>();
        item->id = QString::number(id);
        item->retourId = retourId;
        item->vid = vid;
        item->pid = line.value(QStringLiteral("pid"));
        item->nom = line.value(QStringLiteral("nom"));
        item->quant = line.value(QStringLiteral("quant"), QStringLiteral("0"));
        item->prix = line.value(QStringLiteral("prix"), QStringLiteral("0"));
        item->typeString = line.value(QStringLiteral("type"));
        // A line without a reason leaves the member unset, and its row then gets null; a reason
        // given as an empty string is kept as one.
        if (line.contains(QStringLiteral("raison")))
            item->raison = line.value(QStringLiteral("raison"));
        // Decides whether the units go back into stock: "1" for NON_ENDOMMAGE, "0" for any other
        // type, a missing one included. moveRetourStock reads this flag rather than the type.
        item->stockRestore = item->typeString == QLatin1String("NON_ENDOMMAGE") ? QStringLiteral("1") : QStringLiteral("0");
        out.records << item;
        Json map = Json::object();
        map["id"] = jsonText(*item->id);
        map["retour_id"] = jsonText(retourId);
        map["vid"] = jsonText(vid);
        map["pid"] = jsonText(*item->pid);
        map["nom"] = jsonText(*item->nom);
        map["quant"] = jsonText(*item->quant);
        map["prix"] = jsonText(*item->prix);
        map["type"] = jsonText(*item->typeString);
        map["raison"] = item->raison ? jsonText(*item->raison) : Json();
        map["stock_restore"] = jsonText(*item->stockRestore);
        out.rows.push_back(map);
    }
    return out;
}

// The units put back travel as every stock change does: a movement for
// each sound line, from the stock its product had before the return, in
// the return's batch. The refusal, or "" when every one is written.
QString moveRetourStock(const ReturnedItems &records, QHash<QString, double> stockBefore, const QString &retourId,
                        const QString &vid, RecordBatch &written)
{
    // `stockBefore` is taken by value, so the updates made in this loop do not reach the caller's
    // table. Its keys are trimmed product ids, hence the trim here.
    for (const auto &item : records) {
        const QString pid = item->pid.value_or(QString()).trimmed();
        if (item->stockRestore != QLatin1String("1"))
            continue;
        const std::shared_ptr<AllProduct> product = StockService::instance().getProduct(pid);
        // A product that is no longer stored, or that is a service, has no stock to move. It is
        // skipped without a refusal, and its return line stays recorded.
        if (!product || StockService::isServiceProduct(product.get()))
            continue;
        StockUpdateOptions options;
        options.referenceId = retourId;
        options.notes = QStringLiteral("Retour de la vente ") + vid;
        // Hands the return's batch to the stock service so that the movement belongs to the same
        // unit of work as the return.
        options.batch = &written;
        options.stockBefore = stockBefore.value(pid);
        const StockOutcome moved = StockService::instance().updateStock(
            pid, QStringLiteral("Retour client"), StockMovementType::RETOUR_CLIENT, quantityOf(*item->quant), options);
        // Stops at the first failure. Movements made for earlier lines are not undone here;
        // createRetour does that by rolling back the batch.
        if (!moved)
            return QStringLiteral("le mouvement de stock du retour n'a pas pu être écrit (%1)")
                .arg(moved.errorString());
        // A second line of the same product must start from the stock as it stands after this
        // movement, not from the figure read before the return.
        stockBefore[pid] = StockService::instance().getCurrentStock(pid);
    }
    return QString();
}

// The return's change, its lines' rows inside.
RecordChange retourChange(const AllRetour &retour, quint32 key, const Json &itemRows)
{
    // The amount and type are dereferenced without a check, so the return must have both set;
    // createRetour fills them before calling. The other optional fields fall back to an empty
    // text.
    Json retourMap = Json::object();
    retourMap["retour_id"] = jsonText(retourText(retour.retourId));
    retourMap["vid"] = jsonText(retourText(retour.vid));
    retourMap["date"] = jsonText(retourText(retour.date));
    retourMap["auteur"] = jsonText(retourText(retour.auteur));
    retourMap["motif"] = jsonText(retourText(retour.motif));
    retourMap["montant"] = jsonText(*retour.montant);
    retourMap["type"] = jsonText(*retour.typeString);
    retourMap["statut"] = jsonText(retour.statut);
    retourMap["notes"] = jsonText(retourText(retour.notes));
    retourMap["items"] = itemRows;

    RecordChange change;
    // Two different identities: the upid is the return's own id, which the server's answer must
    // name, while keyp is the key under which the local box stored the record.
    change.upid = retourText(retour.retourId);
    change.table = QStringLiteral("retour");
    change.action = QStringLiteral("create");
    change.keyp = QString::number(key);
    change.data = Json::array({retourMap});
    // The queued change carries the token as it is, even when empty.
    change.auteur = retourText(retour.auteur);
    return change;
}

// "createRetour": the return's fields, its lines and its change.
ApiRequest retourRequest(const AllRetour &retour, const Json &itemRows, const RecordChange &change,
                         const QString &shopId, const QString &device)
{
    // Shares the precondition of retourChange: amount and type must be set. The lines travel
    // twice, once as the "items" field and once inside the change's envelope in "data", so both
    // must come from the same rows.
    const QString token = retourText(retour.auteur);
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createRetour"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("retour_id"), retourText(retour.retourId))
        .field(QStringLiteral("vid"), retourText(retour.vid))
        .field(QStringLiteral("date"), retourText(retour.date))
        .field(QStringLiteral("auteur"), token)
        .field(QStringLiteral("motif"), retourText(retour.motif))
        .field(QStringLiteral("montant"), *retour.montant)
        .field(QStringLiteral("type"), *retour.typeString)
        .field(QStringLiteral("statut"), retour.statut)
        .field(QStringLiteral("notes"), retourText(retour.notes))
        .field(QStringLiteral("items"), JsonText::dumpText(itemRows))
        .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    return request;
}

// The request sent once the return is kept: confirmed only by an answer
// that names the change's upid as text and does not say it failed; `sent`
// told of it unless the screen that asked is gone.
void sendRetour(const RecordChange &change, const ApiRequest &request, QObject *context,
                std::function<void(const OfflineWrite::Result &)> sent)
{
    OfflineWrite::Options options;
    options.logName = QStringLiteral("retour");
    options.acknowledgementInid = BusinessId::nextText();
    options.requireUpid();
    options.accept = [](const ApiReply &reply, const Json &answer) {
        // acceptsUpid comes first, so the answer's member is looked up only once the answer has
        // passed that test.
        return OfflineWrite::acceptsUpid(reply, answer) && answer["upid"].is_string();
    };
    QPointer<QObject> caller = context;
    // A QPointer is null both when no context was given and when the context has been destroyed.
    // This flag tells the two apart: without a context `sent` is still called, with a destroyed
    // one it is not.
    const bool hasCaller = context != nullptr;
    OfflineWrite::submit(
        change, request, nullptr,
        [caller, hasCaller, sent](const OfflineWrite::Result &result) {
        // A non-zero status means an HTTP answer came, and its code is logged. With status 0 the
        // reply's own error text is logged, if there is one.
        if (!result.sent() && result.reply.status != 0) {
            const QString error = QStringLiteral("HTTP %1").arg(result.reply.status);
            Log::write(QStringLiteral("Erreur _sendRetourToServer: ") + error);
            Log::write(QStringLiteral("Erreur envoi retour: ") + error);
        } else if (!result.sent() && !result.reply.error.isEmpty()) {
            Log::write(QStringLiteral("Erreur _sendRetourToServer: ") + result.reply.error);
            Log::write(QStringLiteral("Erreur envoi retour: ") + result.reply.error);
        }
        if (sent && (!hasCaller || caller))
            sent(result);
        },
        options);
}

} // namespace

// Refusals before the first write go through `refuse`; once the return is stored, failures go
// through `takeBack`, which undoes the batch first. Keep that split when adding a step: anything
// written must be registered in `written` before the next step that can fail.
RetourService::Created RetourService::createRetour(const QList<Line> &lines, const QString &motif, const QString &vid,
                                                   QObject *context,
                                                   std::function<void(const OfflineWrite::Result &)> sent,
                                                   const Alongside &alongside)
{
    auto refuse = [](const QString &error) {
        Log::write(QStringLiteral("Erreur lors de la création du retour: ") + error);
        Created created;
        created.errorString = error;
        return created;
    };
    // Besides the message to the user, this guarantees the first line that supplies the return's
    // type further down.
    if (lines.isEmpty())
        return refuse(QStringLiteral("Veuillez sélectionner au moins un article"));

    // The three boxes are obtained before anything is written, so an unreadable one refuses the
    // return with nothing to undo.
    auto items = Boxes::getItems();
    auto retourItems = Boxes::getRetourItems();
    auto retours = Boxes::getRetours();
    if (!items.ok() || !retourItems.ok() || !retours.ok())
        return refuse(!items.ok() ? items.errorString()
                                  : (!retourItems.ok() ? retourItems.errorString() : retours.errorString()));
    const SaleItems sold = items.value().values();
    // Taken before this return's lines are stored, so the quantity check and the amount see
    // earlier returns only.
    const ReturnedItems returnedBefore = retourItems.value().values();
    if (const QString refusal = retourQuantityRefusal(lines, vid, sold, returnedBefore); !refusal.isEmpty())
        return refuse(refusal);

    const Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = getDeviceInfoForRequest();

    // One generated number serves as the return's id, as its first line's id and as the source of
    // its date, so id and date cannot disagree.
    const qint64 t = BusinessId::next();
    const QString retourId = QString::number(t);
    const QString date = StockReading::recordDate(Dates::fromMillis(BusinessId::millisOf(t)));
    auto retour = std::make_shared<AllRetour>();
    retour->retourId = retourId;
    retour->vid = vid;
    retour->date = date;
    retour->auteur = token;
    retour->motif = motif;
    retour->montant = QString::number(retourAmount(lines, vid, sold, returnedBefore));
    retour->typeString = lines.first().value(QStringLiteral("type"));
    retour->statut = QStringLiteral("0");
    retour->notes = QStringLiteral("Retour enregistré depuis la page de détail de vente");
    // The return and its lines are written together or not at all.
    RecordBatch written;
    // The rollback comes before the refusal is reported. If it does not fully succeed, that is
    // logged separately, and the caller still gets the error that caused it.
    auto takeBack = [&written, &refuse](const QString &error) {
        if (!written.rollBack())
            Log::write(QStringLiteral("❌ Le retour n'a pas pu être entièrement retiré de l'appareil"));
        return refuse(error);
    };
    const auto retourKey = retours.value().add(retour);
    // The return itself was not stored, so there is nothing to roll back yet.
    if (!retourKey.ok())
        return refuse(
            QStringLiteral("le retour n'a pas pu être écrit sur l'appareil (%1)").arg(retourKey.errorString()));
    // Registered at once, so that a failure in any later step removes the return too.
    written.added(retours.value(), StoreKey(retourKey.value()));

    // The stock of each product whose sound units come back, before they do:
    // their movement goes from it to the stock with them.
    QHash<QString, double> stockBefore;
    // Must run before the lines are stored and the movements made. Each product is read once even
    // if several lines name it, and damaged goods are left out because they cause no movement.
    for (const Line &line : lines) {
        const QString pid = line.value(QStringLiteral("pid")).trimmed();
        if (line.value(QStringLiteral("type")) == QLatin1String("NON_ENDOMMAGE") && !stockBefore.contains(pid))
            stockBefore.insert(pid, StockService::instance().getCurrentStock(pid));
    }

    const RetourLines retourLines = retourLinesOf(lines, t, retourId, vid);
    const auto linesAdded = retourItems.value().addAll(retourLines.records);
    if (!linesAdded.ok())
        return takeBack(QStringLiteral("les lignes du retour n'ont pas pu être écrites sur l'appareil (%1)")
                            .arg(linesAdded.errorString()));
    // The keys of the new lines join the batch before the stock moves, so a refused movement takes
    // the lines back as well.
    written.added(retourItems.value(), linesAdded.value());
    if (const QString error = moveRetourStock(retourLines.records, stockBefore, retourId, vid, written);
        !error.isEmpty())
        return takeBack(error);
    // The caller's own writes share the batch: a non-empty text from it cancels the return, its
    // lines and its movements together. It runs before the change is queued, so a refusal here
    // leaves no queued return behind.
    if (alongside) {
        if (const QString error = alongside(written); !error.isEmpty())
            return takeBack(error);
    }

    const RecordChange change = retourChange(*retour, retourKey.value(), retourLines.rows);
    // Sending needs both a token and a shop id. Lacking either does not refuse the return: the
    // reason is logged and the change waits in the queue.
    const bool online = !token.isEmpty() && !shopId.isEmpty();
    if (!online) {
        const QString error = token.isEmpty() ? QStringLiteral("token manquant") : QStringLiteral("boutique manquante");
        Log::write(QStringLiteral("Erreur _sendRetourToServer: ") + error);
        Log::write(QStringLiteral("Erreur envoi retour: ") + error);
    }
    // Nothing carries the return to the server but the queue: without it,
    // the return is taken back and the user may record it again. Online,
    // its change goes first (queued as the request leaves), its movements
    // and location figures behind it.
    if (!OfflineWrite::queue(change))
        return takeBack(QStringLiteral("le retour n'a pas pu être gardé pour l'envoi"));
    // The batch learns of the change only after it is really queued; queueHeld is then asked
    // before the commit, while everything can still be taken back.
    written.queued(change);
    if (!written.queueHeld())
        return takeBack(QStringLiteral("le retour n'a pas pu être gardé pour l'envoi"));
    // From here on the return stands. No path below calls takeBack, whatever the server answers.
    written.commit();
    if (online) {
        sendRetour(change, retourRequest(*retour, retourLines.rows, change, shopId, device), context, sent);
    } else {
        // Without a request, the caller is told "Queued" directly. `sent` then runs before
        // createRetour returns, so it must not rely on having the returned id yet.
        OfflineWrite::Result result;
        result.outcome = OfflineWrite::Outcome::Queued;
        if (sent)
            sent(result);
    }

    Created created;
    // Means stored and queued on this device, not accepted by the server; that news comes through
    // `sent`.
    created.ok = true;
    created.retourId = retourId;
    return created;
}

// An unreadable box gives an empty list, just like a return without lines; only the log tells them
// apart.
QList<std::shared_ptr<AllRetourItem>> RetourService::getRetourItems(const QString &retourId)
{
    QList<std::shared_ptr<AllRetourItem>> out;
    auto box = Boxes::getRetourItems();
    if (!box.ok()) {
        Log::write(QStringLiteral("⚠️ Erreur lors de la récupération des items de retour: ") + box.errorString());
        return out;
    }
    for (const auto &item : box.value().values()) {
        if (item && item->retourId == retourId)
            out.append(item);
    }
    return out;
}

// Returns of every sale, in the order the box lists them. As above, a failure is logged and yields
// an empty list.
QList<std::shared_ptr<AllRetour>> RetourService::getAllRetours()
{
    auto box = Boxes::getRetours();
    if (!box.ok()) {
        Log::write(QStringLiteral("⚠️ Erreur lors de la récupération des retours: ") + box.errorString());
        return {};
    }
    return box.value().values();
}

// Adds up returned units per product over all the returns of one sale: lines of 2 and 1 for the
// same product give 3. Damaged units count too, because the customer gave them back either way. An
// unreadable quantity adds 0, and an unreadable box gives an empty result without logging.
QHash<QString, double> RetourService::returnedByPid(const QString &vid)
{
    QHash<QString, double> sums;
    // An empty id would otherwise match lines whose own sale id is an empty text.
    if (vid.isEmpty())
        return sums;
    const auto box = Boxes::getRetourItems();
    if (!box)
        return sums;
    box.value().box()->forEachEntry([&](const StoreKey &, const StoreValue &value) {
        const auto *line = dynamic_cast<const AllRetourItem *>(value.toRecord().get());
        if (!line || line->vid != vid)
            return;
        sums[line->pid.value_or(QString())] += Money::readQuantity(line->quant.value_or(QString())).value_or(0.0);
    });
    return sums;
}

// Uses up the returned units line by line, in list order. With lines of 2 and 3 units of one
// product and 3 returned, the first line takes 2 and disappears, and the second takes the last 1
// and is kept with 2.
QList<std::shared_ptr<AllItem>> RetourService::keptLines(const QList<std::shared_ptr<AllItem>> &lines, const QString &vid)
{
    QHash<QString, double> returned = returnedByPid(vid);
    // With no returns the caller's list comes back as it is, with the same records.
    if (returned.isEmpty())
        return lines;
    QList<std::shared_ptr<AllItem>> kept;
    for (const auto &line : lines) {
        if (!line)
            continue;
        const QString pid = line->pid.value_or(QString());
        // A reference, so that what this line uses up is no longer there for the product's next
        // line. A product without returns gets 0 here and its lines pass unchanged.
        double &back = returned[pid];
        const double quantity = quantityOf(line->quant.value_or(QString()));
        if (back <= 0) {
            kept.append(line);
            continue;
        }
        const double taken = std::min(back, quantity);
        back -= taken;
        if (quantity - taken <= 0)
            continue;
        // The reduced quantity goes on a copy, since the original record is shared with whoever
        // supplied the list and must keep the quantity sold. Untouched lines are passed on as the
        // same objects, so the result mixes originals and copies.
        auto rest = std::make_shared<AllItem>(*line);
        rest->quant = shownQuantity(quantity - taken);
        kept.append(rest);
    }
    return kept;
}
