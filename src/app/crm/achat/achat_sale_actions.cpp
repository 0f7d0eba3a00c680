// Cancellation and edit of the recorded sale, from the receipt's menu.
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_state.h"
#include "models/document_records.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/app_theme.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/location_stock.h"
#include "services/sale/sale_request.h"
#include "services/stock/barter_sale.h"
#include "services/stock/stock_service.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "vente/editvente/edit_vente.h"
#include "vente/ventab/vente_tab.h"
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cmath>

namespace {

// Written to the record, sent to the server and compared in markSaleCancelled to recognise an
// older cancellation, so a new wording would no longer match the records already marked.
const QString kCancelMotif = QStringLiteral("Vente annulée");

// A record key or product id written as a whole number; nothing otherwise.
std::optional<qint64> cancelWhole(const QString &text)
{
    // The whole trimmed text must be a number: " 12 " gives 12, while "12.0" and an empty text
    // give nothing.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The product of a sale line: the one that bears the line's business id;
// a line of an older form names it by its store key instead.
struct LineProduct
{
    // The store key the product is kept under, which is not its business id.
    StoreKey key;
    std::shared_ptr<AllProduct> product;
    // True when only the store key matched; editVente treats such a line with more caution.
    bool byKey = false;
};

// Indexes the products by business id once, so that a sale's lines can be looked up without a scan
// for each. The index is a picture taken at construction, while the search by store key reads the
// box itself.
class SaleLineProducts
{
public:
    explicit SaleLineProducts(const TypedBox<AllProduct> &products) : m_products(products)
    {
        for (const auto &[key, product] : products.toMap()) {
            const QString pid = product ? product->pid.value_or(QString()).trimmed() : QString();
            // When two products bear the same id, the first in box order is kept. A product
            // without an id stays out of the index and can be found only by its store key.
            if (!pid.isEmpty() && !m_byPid.contains(pid))
                m_byPid.insert(pid, {key, product});
        }
    }

    std::optional<LineProduct> find(const QString &linePid) const
    {
        const QString pid = linePid.trimmed();
        if (pid.isEmpty())
            return std::nullopt;
        // The business id is tried first, so a line "42" goes to the product whose id is "42" even
        // if another product sits under store key 42.
        if (const auto it = m_byPid.constFind(pid); it != m_byPid.constEnd())
            return LineProduct{it->first, it->second, false};
        const std::optional<qint64> whole = cancelWhole(pid);
        const std::optional<StoreKey> key = whole ? StoreKey::fromInteger(*whole) : std::nullopt;
        if (!key)
            return std::nullopt;
        if (auto product = m_products.get(*key))
            return LineProduct{*key, product, true};
        return std::nullopt;
    }

private:
    // A reference, not a copy: the box must outlive this object.
    const TypedBox<AllProduct> &m_products;
    QHash<QString, std::pair<StoreKey, std::shared_ptr<AllProduct>>> m_byPid;
};

// The stored record of the receipt's sale: the one under the receipt's
// "key" when it is that sale (same vid), else the first of that id. A stale
// key that now names another sale never gives that sale.
std::pair<std::optional<StoreKey>, std::shared_ptr<AllVente>> cancelStoredVente(const QString &keyText,
                                                                            const QString &vid)
{
    // An unavailable box gives the same answer as an unknown sale, so callers cannot tell the two
    // apart.
    const auto box = Boxes::getVentes();
    if (!box)
        return {std::nullopt, nullptr};
    if (const auto whole = cancelWhole(keyText)) {
        if (const auto key = StoreKey::fromInteger(*whole)) {
            if (auto vente = box.value().get(*key); vente && vente->vid == vid)
                return {key, vente};
            if (box.value().get(*key))
                Log::write(QStringLiteral("⚠️ [Achat] La clé %1 ne désigne plus la vente %2: recherche par son identifiant")
                               .arg(keyText, vid));
        }
    }
    // Reached when the key is missing, unreadable, empty in the box or names another sale. An
    // unset vid in a record does not match.
    for (const auto &[key, vente] : box.value().toMap())
        if (vente && vente->vid == vid)
            return {key, vente};
    return {std::nullopt, nullptr};
}

// One line in the form the edit page takes. Price and quantity come from the sale line, so the
// edit starts from what was sold; name, id and image come from the product as it is now. All
// values are text, and editVente reads "prix" and "qt" back to work out the total.
Json editVenteLineMap(const StoreKey &key, const AllProduct &product, const AllItem &line)
{
    Json map = Json::object();
    map["key"] = JsonText::toStd(key.toString());
    map["nom"] = JsonText::toStd(product.nom.value_or(QString()));
    map["prix"] = JsonText::toStd(line.prix.value_or(QString()));
    map["qt"] = JsonText::toStd(line.quant.value_or(QString()));
    map["pid"] = JsonText::toStd(product.pid.value_or(QString()));
    map["image"] = JsonText::toStd(product.image.value_or(QString()));
    return map;
}

// A barter whose shop paid the customer a difference recorded that payment
// as an expense of its own: it goes with the cancelled barter, so expense
// totals agree. Removed the way an expense is removed (its delete change
// held in `written`); none to remove is no failure.
StoreStatus removeBarterPaidOut(const QString &vid, RecordBatch &written)
{
    const auto trocs = Boxes::getTrocs();
    if (!trocs)
        return {};
    std::shared_ptr<AllTroc> troc;
    for (const auto &candidate : trocs.value().values()) {
        // The barter's own id stands in only when venteId is unset; a venteId that is set but
        // empty is compared as it is.
        if (candidate && candidate->venteId.value_or(candidate->trocid.value_or(QString())) == vid) {
            troc = candidate;
            break;
        }
    }
    // Only a negative difference means that the shop paid. With "-1500" the search below looks for
    // an expense of 1500; zero, a positive amount, an unreadable one or no barter at all ends here
    // as a success.
    const std::optional<qint64> difference = troc ? Money::readWhole(troc->difference.value_or(QString())) : std::nullopt;
    if (!difference || *difference >= 0)
        return {};
    auto ventes = Boxes::getVentes();
    if (!ventes)
        return ventes.status();
    // The expense is not looked up by the barter's id: it is recognised by its type, date, amount
    // and this text. The text is rebuilt with the SaleRequest helpers, so it must come out exactly
    // as it stands in the recorded expense.
    const QString motif = SaleRequest::barterPaidOutMotif(
        SaleRequest::barterSummary(troc->clientProductName.value_or(QString()), troc->shopProductName.value_or(QString())));
    const QString date = troc->date.value_or(QString());
    const double paid = -double(*difference);
    // The first match in box order is kept and later ones are passed over, so at most one expense
    // is removed.
    std::optional<StoreKey> found;
    ventes.value().forEachRecordReading(
        [&](const StoreKey &key, const AllVente &v) {
            if (!found && v.type == QLatin1String("3") && v.motif == motif && v.date == date
                && Money::read(v.montant.value_or(QString())) == paid)
                found = key;
        },
        &AllVente::type, &AllVente::motif, &AllVente::date, &AllVente::montant);
    const std::shared_ptr<AllVente> expense = found ? ventes.value().get(*found) : nullptr;
    // An expense that cannot be found is logged and the cancellation goes on; only a failed
    // removal stops it.
    if (!expense) {
        Log::write(QStringLiteral("⚠️ [Achat] Dépense de la différence du troc %1 introuvable").arg(vid));
        return {};
    }
    // Made while the record still has its key.
    const RecordChange change = SaleRequest::recordChange(*expense, QStringLiteral("delete"));
    // The batch gets the old record ahead of the removal, so that a rollback has something to put
    // back.
    written.replacing(ventes.value(), *found, expense);
    if (const StoreStatus removed = ventes.value().remove(*found); !removed.ok())
        return removed;
    // Held only after the removal succeeded, so no delete change is kept for an expense that is
    // still in the box.
    written.hold(change);
    Log::write(QStringLiteral("✅ Dépense de la différence du troc %1 retirée").arg(vid));
    return {};
}

// Why a cancellation stopped: what the user reads, and what the log keeps.
struct CancelRefusal {
    // A clause without a capital or a final stop: cancelConfirmed adds a sentence after it and
    // endCancellation puts "Erreur lors de l'annulation: " in front.
    QString reason;
    // Goes to the log only, for example a store error or the id of the location that failed.
    QString detail;
};

// Gives back the stock of every line of the sale, to the locations it was
// taken from, and removes the lines; every write is held in `written`.
std::optional<CancelRefusal> giveBackSaleLines(const QString &vid, TypedBox<AllItem> &items,
                                               const TypedBox<AllProduct> &products, RecordBatch &written)
{
    // Nothing is undone in this function. When it returns a refusal, earlier lines may already
    // have moved stock, and the caller must roll `written` back.
    const SaleLineProducts lineProducts(products);
    // The units go back to the locations the sale took them from.
    LocationStock::SaleSources sources;
    sources.read(vid);
    // Built at the first share that needs it, so a sale that drew on no location does not pay for
    // the index.
    LocationStock::Index locations;
    bool locationsBuilt = false;
    // A barter's line of the product the shop took in: cancelling it takes
    // that product out again (one such line per barter).
    std::optional<QString> received = BarterSale::receivedProduct(vid);
    // The keys are gathered first and the lines removed together after the loop, so a refused
    // stock update leaves the lines in the box.
    QList<StoreKey> lineKeys;
    for (const auto &[key, line] : items.toMap()) {
        if (!line || line->vid != vid)
            continue;
        // Noted before the product is looked up: lines of services and of products not found here
        // move no stock but are removed like the others.
        lineKeys.append(key);
        written.replacing(items, key, line);
        const std::optional<LineProduct> found = lineProducts.find(line->pid.value_or(QString()));
        // A service moved no stock when it was sold: nothing to give back.
        if (!found || StockService::isServiceProduct(found->product.get()))
            continue;
        const std::shared_ptr<AllProduct> product = found->product;
        // An unreadable quantity counts as 0; the line still goes through the stock update below.
        const double quantity = Money::readQuantity(line->quant.value_or(QString())).value_or(0.0);
        // Example: the barter took in product P with quantity 1, so that line sends -1 and takes
        // the unit out again. The id is then cleared, and a second line of P with quantity 2
        // counts as sold goods and sends +2.
        const bool takenIn = received && product->pid.value_or(QString()).trimmed() == *received;
        if (takenIn)
            received.reset();
        // The product taken in was put at no location: nothing to give back there.
        const QList<LocationStock::SaleSources::Share> shares =
            takenIn ? QList<LocationStock::SaleSources::Share>()
                    : sources.giveBack(product->pid.value_or(QString()), quantity);
        // Passing the batch here puts the stock update among the writes that are undone together
        // if a later step refuses.
        StockUpdateOptions options;
        options.referenceId = vid;
        options.notes = QStringLiteral("Vente annulée - Restauration du stock");
        options.skipSync = false;
        options.batch = &written;
        // Each unit goes back where it left from: one movement per place.
        for (const LocationStock::SaleSources::Share &share : shares)
            options.shares.append({share.locationId, share.quantity});
        // The id comes from the product found and not from the line, because an older line may
        // hold a store key there. A positive quantity puts stock back and a negative one takes it
        // out.
        const StockOutcome outcome =
            StockService::instance().updateStock(product->pid.value_or(QString()), QStringLiteral("Annulation de vente"),
                                                 StockMovementType::ANNULATION_VENTE, takenIn ? -quantity : quantity,
                                                 options);
        if (!outcome.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la restauration du stock pour item ")
                       + line->id.value_or(QString()) + QStringLiteral(": ") + outcome.errorString());
            return CancelRefusal{
                QStringLiteral("le stock de « %1 » n'a pas pu être rendu").arg(product->nom.value_or(QString())),
                outcome.errorString()};
        }
        // The locations are raised only once the stock update has passed, and with the same shares
        // that it was given, so both tell the same story.
        for (const LocationStock::SaleSources::Share &share : shares) {
            if (!locationsBuilt) {
                locations.build();
                locationsBuilt = true;
            }
            if (!locations.increase(*product, share.locationId, share.quantity, &written))
                return CancelRefusal{QStringLiteral("le stock de « %1 » n'a pas pu être rendu à son emplacement")
                                         .arg(product->nom.value_or(QString())),
                                     share.locationId};
        }
    }
    // A sale without lines here has nothing to remove and can still be marked cancelled.
    if (!lineKeys.isEmpty()) {
        const StoreStatus removed = items.removeAll(lineKeys);
        if (!removed.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la suppression des lignes de la vente ") + vid
                       + QStringLiteral(": ") + removed.errorString());
            return CancelRefusal{QStringLiteral("les lignes de la vente n'ont pas pu être retirées"),
                                 removed.errorString()};
        }
    }
    return std::nullopt;
}

// The sale's record marked cancelled under its key (held in `written`);
// null when the sale has no record here.
struct MarkedSale {
    // The key the record was found under, which may differ from the one the receipt holds.
    std::optional<StoreKey> key;
    // Null without a refusal is a normal result: the cancellation then goes on with the sale's id
    // alone.
    std::shared_ptr<AllVente> vente;
    // When set, the caller must roll back and send nothing.
    std::optional<CancelRefusal> refusal;
};

MarkedSale markSaleCancelled(const QString &keyText, const QString &vid, RecordBatch &written)
{
    auto [venteKey, stored] = cancelStoredVente(keyText, vid);
    // The changes are made on a copy. `stored` must keep its old values, because it is what the
    // batch receives below as the record to restore.
    std::shared_ptr<AllVente> vente = stored && venteKey ? std::make_shared<AllVente>(*stored) : nullptr;
    if (!vente)
        return {venteKey, nullptr, std::nullopt};
    // This test has to come before the motif is overwritten below; after that, every record of
    // type 5 would match and lose its type. Records of other types keep theirs, since annulation
    // and motif carry the mark.
    if (vente->type == QLatin1String("5") && vente->motif == kCancelMotif) {
        vente->type = QStringLiteral("1");
        Log::write(QStringLiteral("✅ Vente corrigée: type restauré à \"1\" (ancienne annulation avec type 5)"));
    }
    // The record says at once what its change says, so the receipt, the
    // figures and a second attempt all see a cancelled sale.
    vente->annulation = QStringLiteral("1");
    vente->motif = kCancelMotif;
    auto ventes = Boxes::getVentes();
    // If the box is unavailable its status takes the place of the write's, so both failures leave
    // through the same refusal.
    const StoreStatus saved = ventes.ok() ? ventes.value().put(*venteKey, vente) : ventes.status();
    if (!saved.ok())
        return {venteKey, vente,
                CancelRefusal{QStringLiteral("la vente n'a pas pu être marquée annulée"), saved.errorString()}};
    // Registered only after the write succeeded: a failed put has changed nothing that would need
    // restoring.
    written.replacing(ventes.value(), *venteKey, stored);
    return {venteKey, vente, std::nullopt};
}

// The cancellation's change data: the sale's own fields beside the mark.
Json cancellationData(const QString &vid, const AllVente *vente)
{
    // Built from the record after it was marked, so a corrected type is the one that goes out.
    // Without a record, only the id, the mark and the motif are known and sent; with one, unset
    // fields go as empty texts.
    Json change = Json::object();
    change["vid"] = JsonText::toStd(vid);
    change["annulation"] = "1";
    change["motif"] = JsonText::toStd(kCancelMotif);
    if (vente) {
        const auto put = [&change](const char *key, const QString &value) { change[key] = JsonText::toStd(value); };
        put("montant", vente->montant.value_or(QString()));
        put("recu", vente->recu.value_or(QString()));
        put("mode", vente->mode.value_or(QString()));
        put("cpar", vente->cpar.value_or(QString()));
        put("mtc", vente->mtc.value_or(QString()));
        put("client", vente->client.value_or(QString()));
        put("type", vente->type.value_or(QString()));
        put("tva_enabled", vente->tva_enabled);
        put("tva_amount", vente->tva_amount);
        put("tva_rate", vente->tva_rate);
        put("subtotal", vente->subtotal);
        put("date", vente->date.value_or(QString()));
        put("auteur", vente->auteur.value_or(QString()));
    }
    return change;
}

// The createVente request that tells the server of the cancellation, its
// envelope carrying the queued change under the same change id.
ApiRequest cancellationRequest(const QString &vid, const AllVente *vente, const QString &token, const QString &shopid,
                               const QString &device, const RecordChange &record, int timeoutMs)
{
    Json envelope = Json::object();
    envelope["upid"] = JsonText::toStd(record.upid);
    envelope["auteur"] = JsonText::toStd(vente ? vente->auteur.value_or(QString()) : token);
    envelope["table"] = "vente";
    envelope["action"] = "update";
    envelope["data"] = record.data;
    envelope["key"] = 1;

    // A missing record and an unset field both come out empty, so one test further down covers
    // both. An empty client becomes "Particulier", an empty mtc "0" and an empty mode "cash".
    const auto field = [vente](const char *key) {
        return vente ? AchatValues::textOr(AchatValues::venteField(*vente, QString::fromLatin1(key)), QString())
                     : QString();
    };
    const QString client = field("client");
    const QString mtc = field("mtc");
    const QString mode = field("mode");
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createVente"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopid);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    // The amounts differ from those three: "0" is used only when there is no record, and a record
    // with an unset amount sends an empty text. The line list goes out empty, and the queued
    // change travels in "data" as an array of one envelope.
    request.field(QStringLiteral("vid"), vid)
        .field(QStringLiteral("annulation"), QStringLiteral("1"))
        .field(QStringLiteral("montant"), vente ? vente->montant.value_or(QString()) : QStringLiteral("0"))
        .field(QStringLiteral("typev"), vente ? vente->type.value_or(QString()) : QStringLiteral("1"))
        .field(QStringLiteral("client"), client.isEmpty() ? QStringLiteral("Particulier") : client)
        .field(QStringLiteral("recu"), vente ? vente->recu.value_or(QString()) : QStringLiteral("0"))
        .field(QStringLiteral("cpar"), vente ? vente->cpar.value_or(QString()) : QString())
        .field(QStringLiteral("mtc"), mtc.isEmpty() ? QStringLiteral("0") : mtc)
        .field(QStringLiteral("motif"), kCancelMotif)
        .field(QStringLiteral("mode"), mode.isEmpty() ? QStringLiteral("cash") : mode)
        .field(QStringLiteral("vente"), QStringLiteral("[]"))
        .field(QStringLiteral("data"), JsonText::dumpText(Json::array({envelope})));
    request.timeout(timeoutMs);
    return request;
}

// Tells three cases apart: accepted by the server, answered with another status, and no answer at
// all, where a timeout gets its own wording. It touches no screen, so it can run after the receipt
// has closed.
void logCancellationAnswer(const OfflineWrite::Result &result)
{
    if (result.sent()) {
        Log::write(QStringLiteral("✅ Vente annulée sur le serveur: ") + result.reply.text());
    } else if (result.reply.answered()) {
        Log::write(QStringLiteral("⚠️ Erreur serveur lors de l'annulation: ")
                   + QString::number(result.reply.status));
    } else {
        const QString error =
            result.reply.timedOut ? QStringLiteral("Timeout lors de l'annulation") : result.reply.error;
        Log::write(QStringLiteral("❌ Erreur lors de l'annulation sur le serveur: ") + error);
    }
}

} // namespace

// Returns a reference to one shared value, 10 seconds at first, so an assignment to the result
// changes the limit of every later cancellation.
int &Achat::answerTimeoutMs()
{
    static int ms = 10000;
    return ms;
}

// Asks for confirmation and hands over to cancelConfirmed. Nothing is written before the user
// agrees, and the id read here is passed along, so the sale cancelled is the one the question was
// about.
void Achat::handleCancellation()
{
    const QString vid = m_state->valueText(QStringLiteral("vid"));
    if (vid.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible d'annuler: ID de vente manquant"), SnackBar::Kind::Error, 4000);
        return;
    }
    // One cancellation at a time: a second tap while one runs would restore
    // the stock twice.
    if (m_cancelling)
        return;
    ModalDialog *dialog = ModalDialog::alert(
        this, QStringLiteral("Annuler la vente"),
        QStringLiteral("Voulez-vous annuler cette vente ? Cette action est irréversible et restaurera le stock des "
                       "produits vendus."),
        {DialogAction{QStringLiteral("Non"), false, false, QStringLiteral("cancelSaleNo")},
         DialogAction{QStringLiteral("Oui, annuler"), true, true, QStringLiteral("cancelSaleYes")}});
    // Without a dialog the flag has not been set yet, so the user can simply try again.
    if (!dialog)
        return;
    dialog->setObjectName(QStringLiteral("cancelSaleDialog"));
    if (auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("cancelSaleYes")))
        Style::setButton(yes, Style::Button::Danger);
    // Covers the open question as well as the work that follows. Every way out has to clear it:
    // the "no" below, endCancellation, and the two early cases of cancellationAnswered. A path
    // that forgot it would block cancelling on this receipt.
    m_cancelling = true;
    QPointer<Achat> self(this);
    connect(dialog, &ModalLayer::finished, this, [self, vid](const QVariant &result) {
        if (!self)
            return;
        // An empty result, as from a dialog closed without a choice, also reads as false and
        // counts as "no".
        if (!result.toBool()) {
            self->m_cancelling = false;
            return;
        }
        self->cancelConfirmed(vid);
    });
}

// Works in a fixed order: stock and lines, the mark on the sale, the barter's expense, the queue,
// the commit, and the sending last. Each step before the commit can refuse, which rolls back the
// batch, so a new local write belongs before the commit and must go through `written`.
void Achat::cancelConfirmed(const QString &vid)
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopid = CurrentSession::shopId(prefs);
    const QString device = getDeviceInfoForRequest();

    // The stock given back, the lines removed and the sale marked are one
    // write: a failure takes back what was done, and nothing is sent.
    RecordBatch written;
    // Rolls back first and tells the user afterwards, since the message invites a new attempt. It
    // holds `written` by reference and is only usable while this function runs.
    auto refuse = [this, &written](const CancelRefusal &refusal) {
        Log::write(
            QStringLiteral("❌ Erreur lors de l'annulation de la vente: %1 (%2)").arg(refusal.reason, refusal.detail));
        if (!written.rollBack())
            Log::write(QStringLiteral("❌ L'annulation n'a pas pu être entièrement défaite sur l'appareil"));
        endCancellation(refusal.reason + QStringLiteral(". Rien n'a été changé ni envoyé, vous pouvez réessayer"));
    };

    auto itemsBox = Boxes::getItems();
    const auto productsBox = Boxes::getProducts();
    // Nothing has been written at this point, so this exit needs no rollback.
    if (!itemsBox || !productsBox) {
        endCancellation(QStringLiteral("boîte des ventes indisponible"));
        return;
    }
    if (const std::optional<CancelRefusal> refused =
            giveBackSaleLines(vid, itemsBox.value(), productsBox.value(), written))
        return refuse(*refused);

    // The receipt's key is only a hint: the lookup checks it against the sale's id.
    const QString keyText = m_state->valueText(QStringLiteral("key"));
    const MarkedSale marked = markSaleCancelled(keyText, vid, written);
    if (marked.refusal)
        return refuse(*marked.refusal);
    const std::shared_ptr<AllVente> vente = marked.vente;
    // Called for every sale, as it returns a success by itself when the sale is not a barter or
    // the shop paid nothing.
    if (const StoreStatus removed = removeBarterPaidOut(vid, written); !removed.ok())
        return refuse(
            {QStringLiteral("la dépense de la différence du troc n'a pas pu être retirée"), removed.errorString()});

    // Example for keyp: the receipt says key 12 but the sale is found under 57, so the change
    // carries "57". Without a record, or when the receipt has no key, it carries the sale's id
    // instead.
    RecordChange record;
    record.upid = BusinessId::nextText();
    record.table = QStringLiteral("vente");
    record.action = QStringLiteral("update");
    // The key of this very sale, never a stale one that names another.
    record.keyp = vente && !keyText.isEmpty() ? marked.key->toString() : vid;
    record.data = Json::array({cancellationData(vid, vente.get())});
    record.auteur = token.value_or(QString());

    // Queued ahead of its stock movements, in the turn of the records: it can
    // then go out at once while they follow with the next push.
    if (!OfflineWrite::queue(record))
        return refuse({QStringLiteral("l'annulation n'a pas pu être gardée pour l'envoi"), QStringLiteral("updates")});
    // The batch is told of the queued change at once, so a refusal on the next line covers it
    // along with the local writes.
    written.queued(record);
    if (!written.queueHeld())
        return refuse({QStringLiteral("les mouvements de stock n'ont pas pu être gardés pour l'envoi"),
                       QStringLiteral("updates")});
    // From here nothing is rolled back in this function. The answer to the request only decides
    // what the user is told.
    written.commit();
    if (!token || !shopid) {
        // Without a sign-in nothing can be sent now; the change waits in the
        // queue rather than being dropped.
        endCancellation({}, false);
        return;
    }

    const ApiRequest request =
        cancellationRequest(vid, vente.get(), *token, *shopid, device, record, answerTimeoutMs());
    OfflineWrite::Options options = OfflineWrite::Options::withOnline(true);
    options.logName = QStringLiteral("vente");
    options.storeAcknowledgement = false;
    QPointer<Achat> self(this);
    OfflineWrite::submit(
        record, request, this,
        [self](const OfflineWrite::Result &result) {
        // Logged even if the receipt has been closed in the meantime; only the part that touches
        // the screen needs it alive.
        logCancellationAnswer(result);
        if (self)
            self->cancellationAnswered(result);
        },
        options);
}

// Takes the outcomes in order of gravity: a change that was not kept, one kept here but lost for
// the server, and then the two good cases, sent or still waiting, which endCancellation words
// differently. The first leaves the receipt open, the others close it.
void Achat::cancellationAnswered(const OfflineWrite::Result &result)
{
    if (!result.kept()) {
        // The disk refused it: the sale is not cancelled.
        m_cancelling = false;
        // The flag is cleared ahead of this test, so a receipt that is not shown at this moment
        // does not stay blocked.
        if (!StillShown::isShown(this))
            return;
        requestRedraw();
        WhenKept::tellNotKept(this);
        return;
    }
    if (result.outcome == OfflineWrite::Outcome::Lost) {
        // Cancelled here, but the server will not hear of it: said
        // plainly, and the receipt goes as after any cancellation.
        m_cancelling = false;
        if (!StillShown::isShown(this))
            return;
        requestRedraw();
        showSnackBar(this,
                     QStringLiteral("Vente annulée sur cet appareil, mais l'annulation n'a pas pu être "
                                    "gardée pour être envoyée au serveur : signalez-la à votre gérant."),
                     SnackBar::Kind::Error, 8000);
        if (Navigator *navigator = Navigator::of(this))
            navigator->popToFirst();
        return;
    }
    endCancellation({}, result.sent());
}

// An error text means failure: the receipt stays open so that the user can retry, and `confirmed`
// is ignored. An empty one means the sale is cancelled on this device, and the receipt closes.
void Achat::endCancellation(const QString &error, bool confirmed)
{
    m_cancelling = false;
    if (!error.isEmpty()) {
        Log::write(QStringLiteral("❌ Erreur lors de l'annulation de la vente: ") + error);
        if (StillShown::isShown(this)) {
            showSnackBar(this, QStringLiteral("Erreur lors de l'annulation: ") + error, SnackBar::Kind::Error);
            requestRedraw();
        }
        return;
    }
    if (!StillShown::isShown(this))
        return;
    requestRedraw();
    // Cancelled here in any case; only the server's answer says it is cancelled there too.
    if (confirmed)
        showSnackBar(this, QStringLiteral("Vente annulée avec succès"), SnackBar::Kind::Success, 2000);
    else
        showSnackBar(this, QStringLiteral("Vente annulée sur cet appareil, l'annulation sera envoyée plus tard"),
                     SnackBar::Kind::Warning, 4000);
    // Comes last because the receipt may go away with the pages that are closed; nothing after it
    // uses this object.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popToFirst();
}

// Collects what the edit page needs and opens it over the receipt. This method writes nothing to
// the boxes, so leaving the page straight away changes nothing here.
void Achat::editVente()
{
    const QString vid = m_state->valueText(QStringLiteral("vid"));
    const QString keyText = m_state->valueText(QStringLiteral("key"));
    if (vid.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible de modifier: ID de vente manquant"), SnackBar::Kind::Error, 4000);
        return;
    }
    auto [venteKey, vente] = cancelStoredVente(keyText, vid);
    if (!vente) {
        showSnackBar(this, QStringLiteral("Vente non trouvée dans la base locale"), SnackBar::Kind::Error, 4000);
        return;
    }

    // The lines in the edit page's form; the total is worked out from these maps, so a line left
    // out of the list is left out of the sum too.
    Json selected = Json::array();
    qint64 sum = 0;
    const auto itemsBox = Boxes::getItems();
    const auto productsBox = Boxes::getProducts();
    if (itemsBox && productsBox) {
        const SaleLineProducts lineProducts(productsBox.value());
        for (const std::shared_ptr<AllItem> &line : itemsBox.value().values()) {
            if (!line || line->vid != vid)
                continue;
            const QString pid = line->pid.value_or(QString()).trimmed();
            if (pid.isEmpty())
                continue;
            const std::optional<LineProduct> found = lineProducts.find(pid);
            // A match by business id is taken as it is. A match by store key goes on to the
            // warning and the extra check below.
            if (found && !found->byKey) {
                selected.push_back(editVenteLineMap(found->key, *found->product, *line));
                Log::write(QStringLiteral("✅ Item converti: ") + found->product->nom.value_or(QString())
                           + QStringLiteral(" (pid: ") + found->product->pid.value_or(QString()) + QStringLiteral(")"));
                continue;
            }
            // Logged for each line whose business id is unknown, even when the store key then
            // finds the product.
            Log::write(QStringLiteral("⚠️ Produit non trouvé pour pid: ") + pid);
            // A line without a product, or with one under a key below 1, is left out of the edit.
            // giveBackSaleLines has no such limit on the key.
            if (!found || found->key.integer() < 1)
                continue;
            selected.push_back(editVenteLineMap(found->key, *found->product, *line));
            Log::write(QStringLiteral("✅ Item converti par key: ") + found->product->nom.value_or(QString())
                       + QStringLiteral(" (key: ") + found->key.toString() + QStringLiteral(")"));
        }
    }
    for (const Json &map : selected) {
        // Prices are read leniently: "2000.0" counts 2000, not 0.
        const qint64 price = Money::readWhole(JsonText::textOf(map, "prix")).value_or(0);
        const double quantity = Money::readQuantity(JsonText::textOf(map, "qt")).value_or(0.0);
        // Each line is rounded before it is added, halves going up: 333 at a quantity of 1.5 is
        // 499.5 and counts 500. Two such lines make 1000, not 999.
        sum += qint64(std::llround(double(price) * quantity));
    }

    // In a restaurant the page opens from the table record that bears the sale's id; the lines and
    // the sum prepared above serve only the other page.
    if (AppTheme::isRestaurant()) {
        std::shared_ptr<AllVentab> tab;
        if (const auto tabs = Boxes::getVentabs()) {
            for (const auto &candidate : tabs.value().values())
                if (candidate && candidate->vid == vid) {
                    tab = candidate;
                    break;
                }
        }
        if (!tab) {
            showSnackBar(this, QStringLiteral("Impossible de modifier: Vente de restaurant non trouvée"),
                         SnackBar::Kind::Warning, 4000);
            return;
        }
        openOverReceipt(new VenteTab(*tab));
        return;
    }
    openOverReceipt(new EditVente(selected, sum, Json::array(), vente, venteKey));
}

// Takes charge of the page: without a navigator it is deleted here, otherwise it is pushed over
// the receipt. Callers must not use the pointer afterwards.
void Achat::openOverReceipt(QWidget *page)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        return;
    }
    PageRoute *route = navigator->push(page);
    QPointer<Achat> self(this);
    // Shared by the two copies of the lambda below, so the receipt reloads once although two
    // signals can announce that the page has gone.
    auto reload = std::make_shared<bool>(false);
    const auto back = [self, reload] {
        // If the receipt is not shown yet when the first signal comes, the flag stays false and
        // the second signal can still do the reload.
        if (*reload || !self || !StillShown::isShown(self))
            return;
        *reload = true;
        self->m_state->loadItems();
        self->requestRedraw();
    };
    if (route)
        connect(route, &PageRoute::popped, this, back);
    // Connected whether or not there is a route; when push returns none, this is the only signal
    // that brings the reload.
    connect(page, &QObject::destroyed, this, back);
}
