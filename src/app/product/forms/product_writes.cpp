/*
 * Creates, updates and deletes products, on the device first and then towards the server. Each
 * operation checks the connection, changes the local store, and builds a JSON row, a RecordChange
 * and a multipart request that go through submit to OfflineWrite. The result that comes back
 * decides whether the local change stands or is undone. The caller's callback is guarded, so a
 * closed screen silences the callback but does not stop the write. The photo helpers read the
 * chosen file, and edits also shrink a large one.
 */
#include "product/forms/product_writes.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/change_queue_records.h"
#include "models/location_records.h"
#include "models/payment_records.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/record_batch.h"
#include "services/stock/stock_service.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>

#include <array>
#include <cmath>

namespace {

// Zero means no override. The function returns a reference so that setAnswerTimeoutMsForTesting
// can assign through it.
int &productAnswerTimeoutOverride()
{
    static int ms = 0;
    return ms;
}

// An absent text becomes JSON null, while a present but empty one stays an empty string.
// productStd turns both into an empty string.
Json productOptionalJson(const std::optional<QString> &value)
{
    return value ? Json(JsonText::toStd(*value)) : Json(nullptr);
}

std::string productStd(const std::optional<QString> &value)
{
    return JsonText::toStd(value.value_or(QString()));
}

// Takes what follows the last slash: "photos/a.jpg" gives "a.jpg", and "photos/" gives an empty
// name and so "product.png". A path without a slash is used whole. With `blobIsEmpty` a name
// starting with "blob:" counts as empty too.
QString productFileName(const QString &path, bool blobIsEmpty)
{
    QString name = path.section(u'/', -1);
    if (name.isEmpty() || (blobIsEmpty && name.startsWith(QLatin1String("blob:"))))
        name = QStringLiteral("product.png");
    return name;
}

// Kilobytes of 1024 bytes with two decimals: 1536 bytes give "1.50".
QString productKb(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 2);
}

} // namespace

namespace ProductWrites {

// The opening quantity is the product's first stock: the movement history
// starts with it. It reaches the server and the other devices as the
// product's own quant, so the movement stays in this device's history.
void logOpeningQuantity(const AllProduct &product)
{
    if (product.tpd.value_or(QString()) == QLatin1String("Service"))
        return;
    // An absent or unreadable quantity counts as 0, so it makes no movement.
    const double quantity = Money::readQuantity(product.quant.value_or(QString())).value_or(0);
    // Written as a negation so that a NaN, for which every comparison is false, also stops here.
    if (!(quantity > 0))
        return;
    StockUpdateOptions options;
    // The stored product already carries its opening quantity, so the level before the movement is
    // stated as 0.
    options.stockBefore = 0;
    options.skipSync = true;
    const StockOutcome moved = StockService::instance().updateStock(product.pid.value_or(QString()),
                                                                    QStringLiteral("Quantité initiale"),
                                                                    StockMovementType::ACHAT, quantity, options);
    // A failure here is only logged: the product itself is stored and its creation stands.
    if (!moved)
        Log::error(QStringLiteral("❌ Mouvement de la quantité initiale non enregistré: ") + moved.errorString());
}

QString isoTime(const QDateTime &time)
{
    return Dates::isoText(time);
}

// A zero or negative override counts as none, which leaves 10000 ms.
int answerTimeoutMs()
{
    const int override = productAnswerTimeoutOverride();
    return override > 0 ? override : 10000;
}

// The value holds for the whole process until it is set again; passing 0 brings the normal timeout
// back.
void setAnswerTimeoutMsForTesting(int ms) { productAnswerTimeoutOverride() = ms; }

// Wraps one product row for OfflineWrite and for the request's `data` field. The row goes into an
// array even though it is alone, and `keyp` is the local store key as text.
RecordChange change(const QString &upid, const QString &action, const QString &keyp, const Json &row,
                    const QString &token)
{
    RecordChange c;
    c.upid = upid;
    c.table = QStringLiteral("product");
    c.action = action;
    c.keyp = keyp;
    c.data = Json::array({row});
    c.auteur = token;
    return c;
}

// The last step shared by creation, update and deletion. It sets the timeout, submits the change,
// stores a receipt when the server took it, and then calls `done` whatever the outcome was.
void submit(const RecordChange &change, ApiRequest request, std::optional<bool> online, const QString &inid,
            const QString &fallbackUpid, const QString &logName, std::function<void(const OfflineWrite::Result &)> done)
{
    // The request was taken by value, so setting its timeout leaves the caller's copy alone.
    request.answerTimeoutMs = answerTimeoutMs();
    OfflineWrite::Options options;
    options.online = online;
    // The callback below stores the receipt itself, because it takes the upid from the server's
    // answer; leaving this on would ask OfflineWrite for a receipt as well.
    options.storeAcknowledgement = false;
    options.logName = logName;
    OfflineWrite::submit(change, std::move(request), nullptr,
                         [inid, fallbackUpid, logName, done](const OfflineWrite::Result &result) {
                             if (result.sent()) {
                                 auto indate = std::make_shared<AllIndate>();
                                 const Json &answer = result.answer;
                                 QString upid = fallbackUpid;
                                 // The server may give the upid as text or as a number. A text is
                                 // read directly, since dump would keep its quotes; {"upid": 123}
                                 // goes through dump and gives "123". A missing or null upid, or
                                 // an answer that is no object, keeps the fallback.
                                 if (answer.is_object() && answer.contains("upid") && !answer["upid"].is_null())
                                     upid = answer["upid"].is_string() ? JsonText::toQString(answer["upid"].get<std::string>())
                                                                       : JsonText::toQString(answer["upid"].dump());
                                 indate->upid = upid;
                                 indate->inid = inid;
                                 auto box = Boxes::getIndates();
                                 // A receipt that cannot be stored is only logged; the result
                                 // passed to `done` still says the change was sent.
                                 if (!box.ok() || !box.value().add(indate).ok())
                                     Log::warn(QStringLiteral("⚠️ Accusé de réception %1 non enregistré").arg(upid));
                             } else if (result.reply.timedOut) {
                                 Log::error(QStringLiteral("❌ Erreur: Timeout (%1)").arg(logName));
                             } else if (!result.reply.answered() && !result.reply.error.isEmpty()) {
                                 Log::error(QStringLiteral("❌ Erreur: ") + result.reply.error);
                             }
                             if (done)
                                 done(result);
                         },
                         options);
}

// Finds the point of sale of the first caisse opened under this token. It gives nothing when the
// store cannot be read, when no such caisse is open or when the open one has no usable id; the
// product is then created without a point of sale.
std::optional<QString> openSessionPointDeVente(const QString &token, const QString &logTag)
{
    auto box = Boxes::getCaisses();
    if (!box.ok()) {
        Log::warn(QStringLiteral("⚠️ [%1] Erreur lors de la récupération du pointDeVenteId: %2").arg(logTag, box.errorString()));
        return std::nullopt;
    }
    // The full list is kept because isReellementOuverte judges one caisse against all the others.
    const QList<std::shared_ptr<AllCaisse>> all = box.value().values();
    for (const auto &caisse : all) {
        if (!caisse || caisse->auteur.value_or(QString()) != token)
            continue;
        if (!AllCaisse::isReellementOuverte(*caisse, all))
            continue;
        const QString id = caisse->pointDeVenteId.value_or(QString());
        // The text "null" counts as no id, in whatever case. The search ends at this caisse and
        // does not try the next open one.
        if (id.isEmpty() || id.trimmed().toLower() == QLatin1String("null"))
            return std::nullopt;
        Log::ok(QStringLiteral("[%1] Point de vente assigné: %2").arg(logTag, id));
        return id;
    }
    return std::nullopt;
}

// Builds the row the change record carries. The main texts become "" when absent and the optional
// ones null, so a reader can still tell an optional field that was not given from one left empty.
Json creationRow(const AllProduct &p, quint32 key, bool photoChosen)
{
    Json row = Json::object();
    row["pid"] = productStd(p.pid);
    // The key the store gave the product, so the row can only be built after the product has been
    // added.
    row["ukey"] = key;
    row["upcean"] = productStd(p.upcean);
    row["nom"] = productStd(p.nom);
    row["prix"] = productStd(p.prix);
    row["quant"] = JsonText::toStd(p.quant.value_or(QStringLiteral("0")));
    row["tpd"] = productStd(p.tpd);
    row["typec"] = productStd(p.typec);
    // The row only names the picture and does not repeat its base64 text; the bytes go in the
    // request as a file.
    row["image"] = photoChosen ? "uploaded.png" : "default.png";
    row["reference"] = productOptionalJson(p.reference);
    row["description"] = productOptionalJson(p.description);
    row["categorie"] = productOptionalJson(p.categorie);
    row["fournisseur"] = productOptionalJson(p.fournisseur);
    row["prixAchat"] = productOptionalJson(p.prixAchat);
    row["unite"] = productOptionalJson(p.unite);
    row["seuilMin"] = productOptionalJson(p.seuilMin);
    row["seuilMax"] = productOptionalJson(p.seuilMax);
    row["marque"] = productOptionalJson(p.marque);
    row["modele"] = productOptionalJson(p.modele);
    row["notes"] = productOptionalJson(p.notes);
    row["tva"] = productOptionalJson(p.tva);
    row["codeFournisseur"] = productOptionalJson(p.codeFournisseur);
    row["emplacement"] = productOptionalJson(p.emplacement);
    row["expiration"] = productOptionalJson(p.expiration);
    row["vendParDemiUnite"] = p.vendParDemiUnite;
    row["isActive"] = true;
    row["dateCreation"] = productStd(p.dateCreation);
    row["dateModification"] = productStd(p.dateModification);
    // Without a point of sale the key is left out of the row altogether, not set to null.
    if (!p.pointDeVenteId.value_or(QString()).isEmpty())
        row["pointDeVenteId"] = productStd(p.pointDeVenteId);
    return row;
}

// A missing or unreadable file does not stop the creation: the photo comes back with a name but no
// bytes, and the later steps test the bytes to choose default.png. Without a path both stay empty.
ChosenPhoto readChosenPhoto(const std::optional<QString> &path)
{
    ChosenPhoto photo;
    if (!path) {
        Log::info(QStringLiteral("Aucune image sélectionnée"));
        return photo;
    }
    QFile file(*path);
    if (!file.exists()) {
        Log::warn(QStringLiteral("Image introuvable: %1").arg(*path));
    } else if (!file.open(QIODevice::ReadOnly)) {
        Log::warn(QStringLiteral("Image illisible: %1 (%2)").arg(*path, file.errorString()));
    } else {
        photo.bytes = file.readAll();
        Log::info(QStringLiteral("Image lue: %1 (%2 octets)").arg(*path).arg(photo.bytes.size()));
    }
    photo.fileName = productFileName(*path, false);
    return photo;
}

namespace product_writes {

using Finish = std::function<void(const CreationResult &)>;

// Nothing is written without a session, nor with an opening quantity that is
// no number of units.
std::optional<CreationResult> creationRefused(const CreationValues &values, const QString &token, const QString &shopId)
{
    // Returning nothing means the creation may go on. It runs before the store is touched, so a
    // refusal leaves nothing to undo.
    CreationResult result;
    if (token.isEmpty() || shopId.isEmpty()) {
        result.outcome = CreationOutcome::MissingSession;
        result.error = QStringLiteral("Erreur: Token ou shopid manquant");
        return result;
    }
    // An absent or blank quantity is let through. Zero is accepted, while -3 or a text
    // readQuantity cannot read is refused.
    if (values.quant && !values.quant->trimmed().isEmpty()) {
        const std::optional<double> opening = Money::readQuantity(*values.quant);
        if (!opening || *opening < 0) {
            result.outcome = CreationOutcome::Failed;
            result.error = QStringLiteral("La quantité initiale doit être un nombre positif ou nul");
            return result;
        }
    }
    return std::nullopt;
}

// The record the sheet's values make; a service has no barcode nor stock, a
// consumable no barcode nor price.
std::shared_ptr<AllProduct> newProduct(const CreationValues &values, const QString &token, const QString &shopId,
                                       const QString &now, const QByteArray &photo)
{
    // Builds the record in memory only; writeAndSend stores it. Barcode, price and quantity get a
    // value on each branch, even an empty one, because creationRequest dereferences them without
    // testing.
    auto product = std::make_shared<AllProduct>();
    product->pid = values.pid;
    product->nom = values.nom;
    product->tpd = values.tpd;
    const bool service = values.tpd == QLatin1String("Service");
    const bool consumable = values.tpd == QLatin1String("Consommable");
    if (service) {
        product->upcean = QString();
        product->quant = QStringLiteral("0");
        product->unite = QStringLiteral("unité");
        product->prix = values.prix.value_or(QString());
    } else {
        // Only this branch copies the expiry date, so one left over in the values of a service is
        // dropped.
        if (consumable) {
            product->upcean = QString();
            product->prix = QStringLiteral("0");
        } else {
            const QString trimmed = values.barcodeField.trimmed();
            // A product without a barcode takes its pid as one: a field holding only spaces with
            // the pid "17" gives the barcode "17".
            product->upcean = trimmed.isEmpty() ? values.pid : trimmed;
            product->prix = values.prix.value_or(QString());
        }
        product->quant = values.quant.value_or(QStringLiteral("0"));
        product->unite = values.uniteShown.isEmpty() ? QStringLiteral("pièce") : values.uniteShown;
        product->expiration = values.expiration;
    }
    // The record holds the picture itself as base64, 4 characters for 3 bytes, or the name
    // default.png when there is none.
    product->image = photo.isEmpty() ? QStringLiteral("default.png") : QString::fromLatin1(photo.toBase64());
    product->shopid = shopId;
    product->typec = values.typec.value_or(QString());
    product->auteur = token;
    // Both dates take the same `now`, which also goes into the request, so record, row and request
    // agree to the letter.
    product->dateCreation = now;
    product->dateModification = now;
    product->isActive = true;
    product->vendParDemiUnite = values.vendParDemiUnite;
    product->tevostore = false;
    product->platDuJour = false;
    product->reference = values.reference;
    product->description = values.description;
    product->categorie = values.categorie;
    product->fournisseur = values.fournisseur;
    product->prixAchat = values.prixAchat;
    product->seuilMin = values.seuilMin;
    product->seuilMax = values.seuilMax;
    product->marque = values.marque;
    product->modele = values.modele;
    product->notes = values.notes;
    product->tva = values.tva;
    product->codeFournisseur = values.codeFournisseur;
    product->emplacement = values.emplacement;
    // Looked up at the moment of creation, so the product is tied to the session open now.
    product->pointDeVenteId = openSessionPointDeVente(token, QStringLiteral("AddProduct"));
    return product;
}

// The creation request, its fields in the order the service reads them.
ApiRequest creationRequest(const AllProduct &product, const QString &token, const QString &shopId,
                           const QString &device, const QString &now, const ChosenPhoto &photo, const RecordChange &ch)
{
    ApiRequest request = ApiRequest::multipart(QStringLiteral("products&create=yes"));
    request.field(QStringLiteral("pid"), product.pid.value_or(QString()))
        .field(QStringLiteral("upcean"), *product.upcean)
        .field(QStringLiteral("nom"), *product.nom)
        .field(QStringLiteral("prix"), *product.prix)
        .field(QStringLiteral("quant"), *product.quant);
    // The `image` text is sent only when there are no bytes; otherwise the file added at the end
    // stands for the picture.
    if (photo.bytes.isEmpty()) {
        request.field(QStringLiteral("image"), QStringLiteral("default.png"));
        Log::info(QStringLiteral("Aucune image à envoyer, utilisation de default.png"));
    }
    request.field(QStringLiteral("token"), token).field(QStringLiteral("tpd"), *product.tpd).field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("typec"), *product.typec);
    // The pairs point at the product's own texts and copy nothing, so they must not outlive it. An
    // absent text is sent as an empty field here, whereas updateRequest leaves it out.
    const std::pair<const char *, const std::optional<QString> *> optionals[] = {
        {"reference", &product.reference}, {"description", &product.description},
        {"categorie", &product.categorie}, {"fournisseur", &product.fournisseur},
        {"prixAchat", &product.prixAchat}};
    for (const auto &[name, value] : optionals)
        request.field(QString::fromLatin1(name), value->value_or(QString()));
    // This field falls between the two lists and has a default of its own, which is why the list
    // is split: joining the halves would move it.
    request.field(QStringLiteral("unite"), product.unite.value_or(QStringLiteral("pièce")));
    const std::pair<const char *, const std::optional<QString> *> more[] = {
        {"seuilMin", &product.seuilMin}, {"seuilMax", &product.seuilMax}, {"marque", &product.marque},
        {"modele", &product.modele}, {"notes", &product.notes}, {"tva", &product.tva},
        {"codeFournisseur", &product.codeFournisseur}, {"emplacement", &product.emplacement},
        {"expiration", &product.expiration}};
    for (const auto &[name, value] : more)
        request.field(QString::fromLatin1(name), value->value_or(QString()));
    request.field(QStringLiteral("vendParDemiUnite"), product.vendParDemiUnite ? QStringLiteral("true") : QStringLiteral("false"))
        .field(QStringLiteral("isActive"), QStringLiteral("true"))
        .field(QStringLiteral("dateCreation"), now)
        .field(QStringLiteral("dateModification"), now);
    if (!product.pointDeVenteId.value_or(QString()).isEmpty())
        request.field(QStringLiteral("pointDeVenteId"), *product.pointDeVenteId);
    // The whole change record travels in the request too, made from the same RecordChange that
    // submit receives, so the two cannot differ.
    request.field(QStringLiteral("data"), JsonText::dumpText(ch.envelope()));
    if (!photo.bytes.isEmpty()) {
        request.file(QStringLiteral("file"), photo.fileName, photo.bytes);
        Log::info(QStringLiteral("Image jointe: %1 (%2 octets, 1 fichier)").arg(photo.fileName).arg(photo.bytes.size()));
    }
    return request;
}

// What the send or the queue made of the stored product.
CreationResult creationAnswered(const OfflineWrite::Result &r, bool online, TypedBox<AllProduct> &products,
                                quint32 key, const std::shared_ptr<AllProduct> &product)
{
    // The order of the tests matters. A change that was not kept and one lost while offline both
    // return early, so what follows deals only with products that stay on the device.
    if (!r.kept()) {
        // The disk refused the turn: the product is gone with it.
        return {CreationOutcome::Failed, nullptr, OfflineWrite::notKeptMessage()};
    }
    if (r.outcome == OfflineWrite::Outcome::Lost && !online) {
        // Nothing went out and nothing could wait: the product is taken
        // back, and the sheet stays open to try again.
        if (const StoreStatus removed = products.remove(StoreKey(key)); !removed.ok())
            Log::error(QStringLiteral("❌ Produit non retiré: ") + removed.errorString());
        return {CreationOutcome::Failed, nullptr, QStringLiteral("le produit n'a pas pu être gardé pour l'envoi au serveur")};
    }
    CreationResult result;
    result.product = product;
    // The offline loss has already returned, so Lost here means the send was tried. Refused needs
    // a connection and an answer that did not count as sent. The rest is Queued, for example a
    // change made offline that was kept for later.
    result.outcome = r.sent() ? CreationOutcome::Sent
                    : r.outcome == OfflineWrite::Outcome::Lost ? CreationOutcome::Lost
                    : (online && r.reply.answered()) ? CreationOutcome::Refused
                                                     : CreationOutcome::Queued;
    // Logged only now, so a product that was taken back leaves no movement in the stock history.
    ProductWrites::logOpeningQuantity(*product);
    return result;
}

// Stores the product before sending it, because the row and the change need the key the store
// assigns. If the box does not open or refuses the product, `finish` reports it and nothing is
// submitted.
void writeAndSend(const CreationValues &values, const QString &token, const QString &shopId, bool online,
                  const Finish &finish)
{
    const QString device = getDeviceInfoForRequest();
    // The file is read once, and the same bytes serve the stored record, the marker in the row and
    // the request's file.
    const ChosenPhoto chosen = readChosenPhoto(values.photoPath);
    const QString now = isoTime();
    const std::shared_ptr<AllProduct> product = newProduct(values, token, shopId, now, chosen.bytes);
    auto box = Boxes::getProducts();
    if (!box.ok()) {
        finish({CreationOutcome::Failed, nullptr, box.errorString()});
        return;
    }
    const auto added = box.value().add(product);
    if (!added.ok()) {
        finish({CreationOutcome::Failed, nullptr, added.errorString()});
        return;
    }
    const quint32 key = added.value();
    const Json row = creationRow(*product, key, !chosen.bytes.isEmpty());
    const RecordChange ch = change(values.pid, QStringLiteral("create"), QString::number(key), row, token);
    const ApiRequest request = creationRequest(*product, token, shopId, device, now, chosen, ch);
    // The product's pid is also the id of its creation, so it serves as receipt id and as fallback
    // upid. The lambda holds the product box for creationAnswered, which may have to remove the
    // product; it is mutable because that box is passed by non-const reference.
    submit(ch, request, online, values.pid, values.pid, QStringLiteral("produit"),
           [finish, product, online, products = box.value(), key](const OfflineWrite::Result &r) mutable {
               finish(creationAnswered(r, online, products, key, product));
           });
}

} // namespace product_writes

// Returns before the product is written, as the work goes on in the connection callback; the
// outcome arrives through `done`.
void createProduct(const CreationValues &values, QObject *context, std::function<void(const CreationResult &)> done)
{
    QPointer<QObject> guard = context;
    // A cleared QPointer alone cannot tell a context that was destroyed from one that was never
    // given. With this flag `done` runs when there was no context or when the context is still
    // alive.
    const bool hasContext = context != nullptr;
    auto finish = [guard, hasContext, done](const CreationResult &result) {
        if (done && (!hasContext || guard))
            done(result);
    };
    // Read before the connection check, so the product belongs to the session in force when the
    // call was made.
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    // The helper itself is the context of the check, not the caller's, so closing the sheet does
    // not cancel the creation. The values are captured by copy because the callback may run after
    // this function has returned.
    InternetHelper::instance().hasConnection(&InternetHelper::instance(), [=](bool online) {
        if (const std::optional<CreationResult> refused = product_writes::creationRefused(values, token, shopId)) {
            finish(*refused);
            return;
        }
        product_writes::writeAndSend(values, token, shopId, online, finish);
    });
}

// Text for a change that stands on the device but has not reached the server; it is empty when
// there is nothing to add. The subject opens the sentence: "Produit modifié" gives "Produit
// modifié sur cet appareil: la modification sera envoyée au serveur plus tard."
QString notice(const OfflineWrite::Result &send, const QString &subject)
{
    if (send.sent())
        return QString();
    if (send.outcome == OfflineWrite::Outcome::Lost)
        return subject + QStringLiteral(" sur cet appareil, mais la modification n'a pas pu être gardée pour être envoyée "
                                        "au serveur.");
    return subject + QStringLiteral(" sur cet appareil: la modification sera envoyée au serveur plus tard.");
}

// Gives the bytes back untouched when they are few or when the PNG cannot be written, and nothing
// only when the picture cannot be decoded.
std::optional<QByteArray> optimizeImageBytes(const QByteArray &bytes)
{
    // A picture of exactly kShrinkFromBytes goes on to be shrunk, which matches the `>=` in
    // editedPhoto.
    if (bytes.size() < kShrinkFromBytes) {
        Log::write(QStringLiteral("📸 Image déjà petite: %1 KB").arg(productKb(bytes.size())));
        return bytes;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        Log::error(QStringLiteral("❌ Erreur lors de l'optimisation de l'image: ") + reader.errorString());
        return std::nullopt;
    }
    int w = image.width();
    int h = image.height();
    if (w > kShrinkLongerSide || h > kShrinkLongerSide) {
        // The larger ratio decides, so both sides fit and the proportions hold: a picture twice
        // the limit wide and exactly the limit high has a scale of 2, becoming as wide as the
        // limit and half as high.
        const double scale = std::max(double(w) / kShrinkLongerSide, double(h) / kShrinkLongerSide);
        // The floor of 1 matters for very narrow pictures: a side of 1 at scale 4 would round from
        // 0.25 to 0, and an image without width or height is null.
        w = std::max(1, int(std::round(image.width() / scale)));
        h = std::max(1, int(std::round(image.height() / scale)));
    }
    // A picture that already fits keeps its size and is only encoded again as PNG.
    QImage resized = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Lets go of the full-size pixels before encoding, so a scaled-down picture does not share the
    // memory with its original.
    image = QImage();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!resized.save(&out, "PNG") || png.isEmpty()) {
        Log::warn(QStringLiteral("Impossible d'encoder l'image"));
        return bytes;
    }
    // The share saved, in percent: 500 KB brought down to 200 KB gives (1 - 0.4) * 100 = 60.0.
    const double reduction = (1.0 - double(png.size()) / double(bytes.size())) * 100.0;
    Log::ok(QStringLiteral("Image optimisée: %1 KB (réduction: %2%)").arg(productKb(png.size()), QString::number(reduction, 'f', 1)));
    return png;
}

// Gives nothing only when the file is missing or cannot be opened. A file that opens but cannot be
// decoded comes back with its original bytes, unlike in optimizeImageBytes.
std::optional<QByteArray> optimizeImage(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        Log::warn(QStringLiteral("Le fichier image n'existe pas: ") + path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error(QStringLiteral("❌ Erreur lors de la lecture du fichier: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (std::optional<QByteArray> shrunk = optimizeImageBytes(bytes))
        return shrunk;
    return bytes;
}

namespace product_writes {

// The photo chosen in the edit, shrunk when large; empty when none was chosen
// or it cannot be read.
ChosenPhoto editedPhoto(const std::optional<QString> &path)
{
    ChosenPhoto photo;
    if (!path)
        return photo;
    photo.fileName = productFileName(*path, true);
    QFile file(*path);
    // The size is asked without opening the file, and a missing file counts as 0 bytes, so it
    // falls to the plain read below, which logs the error.
    if (file.size() >= kShrinkFromBytes) {
        if (std::optional<QByteArray> shrunk = optimizeImage(*path))
            photo.bytes = *shrunk;
    }
    // Reached by a small file and by a large one that could not be shrunk. optimizeImage opens a
    // handle of its own, so `file` is still closed here.
    if (photo.bytes.isEmpty()) {
        if (file.open(QIODevice::ReadOnly))
            photo.bytes = file.readAll();
        else
            Log::error(QStringLiteral("❌ Erreur lors de la lecture de l'image: ") + file.errorString());
    }
    return photo;
}

// Changes the shared record in place, so screens holding it see the edit before it is stored;
// updateProduct keeps a copy to go back to. The plain assignments also carry absent values, so a
// text cleared in the form is cleared here. Quantity, expiry and photo keep their old value when
// the edit brings none.
void applyEdit(AllProduct &p, const UpdateValues &values, const QByteArray &photo)
{
    p.upcean = values.upcean;
    p.nom = values.nom;
    p.prix = values.prix;
    p.typec = values.typec;
    p.tpd = values.tpd;
    if (values.quant)
        p.quant = values.quant;
    p.reference = values.reference;
    p.description = values.description;
    p.categorie = values.categorie;
    p.fournisseur = values.fournisseur;
    p.prixAchat = values.prixAchat;
    p.unite = values.unite;
    p.seuilMin = values.seuilMin;
    p.seuilMax = values.seuilMax;
    p.marque = values.marque;
    p.modele = values.modele;
    p.notes = values.notes;
    p.tva = values.tva;
    p.codeFournisseur = values.codeFournisseur;
    p.emplacement = values.emplacement;
    p.vendParDemiUnite = values.vendParDemiUnite;
    // The picked text wins over the selected date, which is first turned into a day text. With
    // neither, the stored expiry stays.
    if (values.pickedExpiry)
        p.expiration = values.pickedExpiry;
    else if (values.selectedExpiry)
        p.expiration = Dates::dayText(*values.selectedExpiry);
    if (!photo.isEmpty())
        p.image = QString::fromLatin1(photo.toBase64());
    // updateRow and updateRequest read this stamp back from the product, so store, row and request
    // carry the same time.
    p.dateModification = isoTime();
}

// Writes the record back under the key it already has. Without a key there is no place to put it,
// and the edit fails instead of adding a second record.
StoreStatus storeEdit(const std::shared_ptr<AllProduct> &product)
{
    auto box = Boxes::getProducts();
    if (!box.ok())
        return box.status();
    if (!product->key())
        return StoreStatus::failure(StoreError::Binding, QStringLiteral("no key"));
    return box.value().put(*product->key(), product);
}

// The optional texts an update carries, in the row and in the request.
using NamedText = std::pair<const char *, const std::optional<QString> *>;
// One list serves updateRow and updateRequest, so a text added here reaches both. The pointers
// lead into `p`, which must outlive the array. The size has to match the entries: one too many
// does not compile, and one too few leaves a null pointer that the loops would dereference.
std::array<NamedText, 14> updateTexts(const AllProduct &p)
{
    return {{{"reference", &p.reference}, {"description", &p.description}, {"categorie", &p.categorie},
             {"fournisseur", &p.fournisseur}, {"prixAchat", &p.prixAchat}, {"unite", &p.unite},
             {"seuilMin", &p.seuilMin}, {"seuilMax", &p.seuilMax}, {"marque", &p.marque}, {"modele", &p.modele},
             {"notes", &p.notes}, {"tva", &p.tva}, {"codeFournisseur", &p.codeFournisseur},
             {"emplacement", &p.emplacement}}};
}

Json updateRow(const AllProduct &p, const QString &keyText, bool newPhoto, const QString &token)
{
    Json row = Json::object();
    // The key goes in as text here, whereas creationRow writes it as a number.
    row["ukey"] = JsonText::toStd(keyText);
    row["upcean"] = productStd(p.upcean);
    row["pid"] = productStd(p.pid);
    row["nom"] = productStd(p.nom);
    row["prix"] = productStd(p.prix);
    row["tpd"] = productStd(p.tpd);
    row["typec"] = productStd(p.typec);
    row["quant"] = productStd(p.quant);
    // A new photo is only named, as its bytes go in the request's file. Without one the stored
    // image text is passed on as it is.
    row["image"] = newPhoto ? std::string("uploaded.png") : productStd(p.image);
    for (const auto &[name, value] : updateTexts(p))
        row[name] = productOptionalJson(*value);
    row["expiration"] = productOptionalJson(p.expiration);
    row["vendParDemiUnite"] = p.vendParDemiUnite;
    // An edit keeps the product's own active state, while creation always writes true.
    row["isActive"] = p.isActive;
    row["dateModification"] = productStd(p.dateModification);
    row["dateCreation"] = productOptionalJson(p.dateCreation);
    row["auteur"] = JsonText::toStd(token);
    return row;
}

// The update request, its fields in the order the service reads them; an
// empty optional text is left out.
ApiRequest updateRequest(const AllProduct &p, const UpdateValues &values, const QString &keyText, const QString &token,
                         const QString &shopId, const ChosenPhoto &photo, const RecordChange &ch)
{
    ApiRequest request = ApiRequest::multipart(QStringLiteral("products&update=yes"));
    // The texts come from the form's values, but the quantity comes from the product: an edit may
    // bring none, and the product then still holds the earlier one.
    request.field(QStringLiteral("key"), keyText)
        .field(QStringLiteral("upcean"), values.upcean)
        .field(QStringLiteral("nom"), values.nom)
        .field(QStringLiteral("prix"), values.prix)
        .field(QStringLiteral("quant"), p.quant.value_or(QString()))
        .field(QStringLiteral("typec"), values.typec)
        .field(QStringLiteral("tpd"), values.tpd);
    for (const auto &[name, value] : updateTexts(p)) {
        // A text that passes this test is present, so the double dereference, first the pointer
        // and then the optional, has a value to reach.
        if (!value->value_or(QString()).isEmpty())
            request.field(QString::fromLatin1(name), **value);
    }
    // Sent only when this edit picked an expiry text.
    if (values.pickedExpiry)
        request.field(QStringLiteral("expiration"), *values.pickedExpiry);
    request.field(QStringLiteral("vendParDemiUnite"), p.vendParDemiUnite ? QStringLiteral("true") : QStringLiteral("false"))
        .field(QStringLiteral("isActive"), p.isActive ? QStringLiteral("true") : QStringLiteral("false"))
        .field(QStringLiteral("dateModification"), p.dateModification.value_or(QString()))
        .field(QStringLiteral("dateCreation"), p.dateCreation.value_or(QString()))
        .field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId);
    // Without new bytes the request has neither a file nor an `image` field.
    if (!photo.bytes.isEmpty()) {
        request.file(QStringLiteral("file"), photo.fileName, photo.bytes);
        Log::sent(QStringLiteral("Image jointe: %1 KB").arg(productKb(photo.bytes.size())));
    } else {
        Log::write(QStringLiteral("📤 Aucune nouvelle image - le serveur conservera l'image existante"));
    }
    const QString device = getDeviceInfoForRequest();
    if (!device.isEmpty()) {
        request.field(QStringLiteral("device"), device);
        Log::write(QStringLiteral("📱 ✅ Toutes les informations du device ajoutées à la requête: ") + device);
    } else {
        Log::write(QStringLiteral("📱 ⚠️ Device info vide, non ajouté à la requête"));
    }
    // Comes last, with the same change that submit receives.
    request.field(QStringLiteral("data"), JsonText::dumpText(ch.envelope()));
    return request;
}

} // namespace product_writes

// Changes the record in place, stores it and then submits it. There are two points of return, a
// store that refuses the edit and a change that was not kept, and both copy the earlier values
// back into the same object so that the screens sharing it see them again.
void updateProduct(const std::shared_ptr<AllProduct> &product, const UpdateValues &values, QObject *context,
                   std::function<void(const WriteResult &)> done)
{
    QPointer<QObject> guard = context;
    // Plays the same part as in createProduct: a closed screen misses the result, but the edit is
    // still stored and submitted.
    const bool hasContext = context != nullptr;
    auto finish = [guard, hasContext, done](const WriteResult &result) {
        if (done && (!hasContext || guard))
            done(result);
    };
    InternetHelper::instance().hasConnection(&InternetHelper::instance(), [=](bool online) {
        using namespace product_writes;
        // The session is read once the connection is known, so the change is signed with the one
        // in force when it is written.
        const QString token = CurrentSession::token().value_or(QString());
        const QString shopId = CurrentSession::shopId().value_or(QString());
        const ChosenPhoto photo = editedPhoto(values.photoPath);
        // The values before the edit, put back when the store refuses it.
        const AllProduct before = *product;
        applyEdit(*product, values, photo.bytes);
        // A product without a key gives an empty text, but storeEdit refuses it just below, so no
        // change leaves with an empty key.
        const QString keyText = product->key() ? product->key()->toString() : QString();
        if (const StoreStatus saved = storeEdit(product); !saved.ok()) {
            // A change this device does not hold is never sent.
            Log::error(QStringLiteral("❌ Produit non enregistré: ") + saved.errorString());
            *product = before;
            WriteResult result;
            result.error = QStringLiteral("le produit n'a pas pu être enregistré sur l'appareil");
            finish(result);
            return;
        }
        const Json row = updateRow(*product, keyText, !photo.bytes.isEmpty(), token);
        const RecordChange ch = change(values.changeId, QStringLiteral("update"), keyText, row, token);
        const ApiRequest request = updateRequest(*product, values, keyText, token, shopId, photo, ch);
        // Without a session there is nothing to sign the request with: the
        // change waits in the queue rather than being dropped.
        const bool send = online && !token.isEmpty() && !shopId.isEmpty();
        // OfflineWrite is told `send` and not `online`, so a missing session is handled as being
        // offline. The edit's changeId serves as receipt id and as fallback upid.
        submit(ch, request, send, values.changeId, values.changeId, QStringLiteral("mise à jour produit"),
               [finish, product, before](const OfflineWrite::Result &r) {
            if (r.reply.answered())
                Log::write(QStringLiteral("Result: ") + r.reply.text());
            WriteResult result;
            // True once the change is kept, sent or not; whether the server has it is told by
            // `result.send`.
            result.written = r.kept();
            if (!result.written) {
                // The store took the turn back; the record shared
                // with the screens was changed in place.
                *product = before;
                result.error = OfflineWrite::notKeptMessage();
            }
            result.send = r;
            finish(result);
        });
    });
}

// Takes the product and its rows per location out of the local store first, then submits the
// deletion. `written` notes the removed records until the result is known, and the callback of
// submit closes it in each case, with commit or rollBack.
void deleteProduct(const std::shared_ptr<AllProduct> &product, QObject *context,
                   std::function<void(const WriteResult &)> done)
{
    QPointer<QObject> guard = context;
    const bool hasContext = context != nullptr;
    auto finish = [guard, hasContext, done](const WriteResult &result) {
        if (done && (!hasContext || guard))
            done(result);
    };
    // Reports a deletion that did not take place, through the same guarded callback as a success.
    auto refused = [finish](const QString &error) {
        WriteResult result;
        result.error = error;
        finish(result);
    };
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString device = CurrentSession::device().value_or(QString());
    InternetHelper::instance().hasConnection(&InternetHelper::instance(), [=](bool online) {
        // A product without a key is not in the local store, so there is nothing to remove or to
        // name to the server.
        if (!product->key()) {
            refused(QStringLiteral("produit absent du stock local"));
            return;
        }
        // Copied out now because the row's key text and the request are needed after the product
        // has left the store.
        const StoreKey key = *product->key();
        const QString keyText = key.toString();
        const QString pid = product->pid.value_or(QString());
        auto products = Boxes::getProducts();
        auto stocks = Boxes::getProductLocationStocks();
        if (!products.ok()) {
            refused(products.errorString());
            return;
        }
        // The product and its rows per location go together, or none of them.
        auto written = std::make_shared<RecordBatch>();
        QList<StoreKey> stockKeys;
        if (stocks.ok()) {
            for (const auto &[stockKey, stock] : stocks.value().toMap()) {
                // Rows are matched by the product's pid, not by its store key, since `productId`
                // holds the pid.
                if (stock && stock->productId.value_or(QString()) == pid) {
                    stockKeys.append(stockKey);
                    written->replacing(stocks.value(), stockKey, stock);
                }
            }
        }
        // The record has to be fetched before it is removed, as the batch needs it to put the
        // product back.
        const std::shared_ptr<AllProduct> stored = products.value().get(key);
        const StoreStatus removed = products.value().remove(key);
        if (!removed.ok()) {
            refused(removed.errorString());
            return;
        }
        // Noted only after the removal succeeded.
        written->replacing(products.value(), key, stored);
        if (!stockKeys.isEmpty()) {
            // The product is already gone at this point, so a failure here has to roll it back
            // before the refusal is reported.
            const StoreStatus gone = stocks.value().removeAll(stockKeys);
            if (!gone.ok()) {
                if (!written->rollBack())
                    Log::error(QStringLiteral("❌ Produit non remis en place: ") + pid);
                refused(gone.errorString());
                return;
            }
        }
        // A deletion needs no more than the pid in its row; the store key goes in the change's
        // `keyp`.
        Json row = Json::object();
        row["pid"] = JsonText::toStd(pid);
        // An edit brings its own changeId, but a deletion gets a new id here, which then serves as
        // receipt id and fallback upid.
        const RecordChange ch = change(BusinessId::nextText(), QStringLiteral("delete"), keyText, row, token);
        ApiRequest request = ApiRequest::multipart(QStringLiteral("products&delete=yes"));
        request.field(QStringLiteral("key"), keyText)
            .field(QStringLiteral("pid"), pid)
            .field(QStringLiteral("token"), token)
            .field(QStringLiteral("shopid"), shopId)
            .field(QStringLiteral("device"), device);
        const bool send = online && !token.isEmpty() && !shopId.isEmpty();
        // The lambda shares ownership of the batch, which keeps the removed records at hand until
        // the result arrives.
        submit(ch, request, send, ch.upid, ch.upid, QStringLiteral("suppression produit"),
               [finish, refused, written, send](const OfflineWrite::Result &r) {
                   if (r.reply.answered())
                       Log::write(QStringLiteral("Delete result: ") + r.reply.text());
                   else if (!r.reply.error.isEmpty())
                       Log::write(QStringLiteral("Erreur suppression serveur: ") + r.reply.error);
                   if (!r.kept()) {
                       // The disk refused the turn: the store put the product back.
                       written->commit();
                       refused(OfflineWrite::notKeptMessage());
                       return;
                   }
                   // Tests `send` and not `online`, because a missing session also means nothing
                   // went out.
                   if (r.outcome == OfflineWrite::Outcome::Lost && !send) {
                       // Nothing went out and nothing could wait: the product stays.
                       if (!written->rollBack())
                           Log::error(QStringLiteral("❌ Produit non remis en place après l'échec de la mise en attente"));
                       refused(QStringLiteral("la suppression n'a pas pu être gardée pour l'envoi au serveur"));
                       return;
                   }
                   // Sent, queued, or lost after a send was tried: the removal stands, and
                   // `result.send` tells the caller which it was, for instance to word the notice.
                   written->commit();
                   WriteResult result;
                   result.written = true;
                   result.send = r;
                   finish(result);
               });
    });
}

} // namespace ProductWrites
