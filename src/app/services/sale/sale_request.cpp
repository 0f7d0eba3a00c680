/*
 * Builds what a counter sale and its walk-in customer put in the store, the send queue and the
 * server request, and judges the server's answers. A row is built first, wrapped in a change, and
 * the change's envelope then travels in the request's "data" field, so the queued and the sent
 * forms carry the same row. Acceptance and reading are separate: one test decides whether a sale
 * answer confirms the sale, while the reader only extracts what the screens show.
 */
#include "services/sale/sale_request.h"

#include "common/request_helpers.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "services/sale/checkout_customer.h"
#include "services/sync/sync_exchange.h"

namespace SaleRequest {

namespace {
const QString frame = QStringLiteral("═══════════════════════════════════════════════════════");

std::string requestStdText(const QString &t)
{
    return JsonText::toStd(t);
}

// Lists names without their values, so the log shows an answer's shape only: {"a": 1, "b": 2}
// gives "[a, b]".
QString keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << JsonText::toQString(it.key());
    return QStringLiteral("[") + keys.join(QStringLiteral(", ")) + QStringLiteral("]");
}
} // namespace

// Both store steps can fail and return before `written` or `toSend` is touched, so on an error the
// caller has no half-recorded customer to handle.
StoreStatus storeWalkInCustomer(const WalkInCustomer &walkIn, bool online, RecordBatch &written,
                                std::optional<WalkInCustomer> &toSend)
{
    auto users = Boxes::getUsers();
    if (!users.ok())
        return users.status();
    const StoreResult<quint32> added = users.value().add(walkIn.record);
    if (!added.ok())
        return added.status();
    // The store gives the key during add(), so it can be read only after the check above.
    written.added(users.value(), StoreKey(added.value()));
    // Queued with the others either way, ahead of them: online it is then
    // sent from its place in the queue.
    written.hold(walkIn.change);
    if (online)
        toSend = walkIn;
    return {};
}

QString placeholderRecordEmail()
{
    return QStringLiteral("client.comptoir@tevo.invalid");
}

QString placeholderRowEmail()
{
    return QStringLiteral("client@tevo.invalid");
}

// Looks at the ending alone, trimmed and whatever its case, so both placeholders above match
// without being listed here. An empty text does not match.
bool isPlaceholderEmail(const QString &email)
{
    return email.trimmed().endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}

// Builds the one row shape used for new sales and for later changes. Absent optionals become empty
// text, so the keys up to "items" are in every row; those after it are added only when they hold
// something. A reader must therefore expect the last ones to be missing.
Json saleRow(const AllVente &vente, const QString &mode, const CartLines &items, const QString &token)
{
    Json row = Json::object();
    row["vid"] = requestStdText(vente.vid.value_or(QString()));
    row["date"] = requestStdText(vente.date.value_or(QString()));
    row["montant"] = requestStdText(vente.montant.value_or(QString()));
    row["type"] = requestStdText(vente.type.value_or(QString()));
    row["client"] = requestStdText(vente.client.value_or(QString()));
    row["recu"] = requestStdText(vente.recu.value_or(QString()));
    row["motif"] = "";
    // Mode and author come from the arguments, not from `vente`: a caller that wants the record's
    // own values passes them, as recordChange does.
    row["mode"] = requestStdText(mode);
    row["auteur"] = requestStdText(token);
    row["cpar"] = requestStdText(vente.cpar.value_or(QString()));
    row["mtc"] = requestStdText(vente.mtc.value_or(QString()));
    row["tva_enabled"] = requestStdText(vente.tva_enabled);
    row["tva_rate"] = requestStdText(vente.tva_rate);
    row["tva_amount"] = requestStdText(vente.tva_amount);
    row["subtotal"] = requestStdText(vente.subtotal);
    row["debut_echeance"] = requestStdText(vente.debut_echeance);
    row["fin_echeance"] = requestStdText(vente.fin_echeance);
    row["items"] = CartLine::toJson(items);
    // From here on a key is left out rather than sent empty.
    if (!vente.modes_paiement.isEmpty())
        row["modes_paiement"] = requestStdText(vente.modes_paiement);
    const QString pdv = vente.pointDeVenteId.value_or(QString());
    if (!pdv.isEmpty())
        row["point_de_vente_id"] = requestStdText(pdv);
    const QString caisse = vente.caisseId.value_or(QString());
    if (!caisse.isEmpty())
        row["caisse_id"] = requestStdText(caisse);
    const QString table = vente.tableId.value_or(QString());
    if (!table.isEmpty())
        row["table_id"] = requestStdText(table);
    if (!vente.labo.isEmpty())
        row["labo"] = requestStdText(vente.labo);
    return row;
}

// Wraps a finished row as the sale's creation. The change id is the sale's own vid, so the sale
// and its creation can be matched by it, and `keyp` is the local store key as text: 42 gives "42".
RecordChange saleChange(const AllVente &vente, quint32 storeKey, const Json &row, const QString &token)
{
    RecordChange change;
    change.upid = vente.vid.value_or(QString());
    change.auteur = token;
    change.keyp = QString::number(storeKey);
    change.table = QStringLiteral("vente");
    change.action = QStringLiteral("create");
    // The data is an array even for a single row, as in the other changes built here.
    change.data = Json::array({row});
    return change;
}

QString barterSummary(const QString &received, const QString &given)
{
    return received + QStringLiteral(" (1x) ↔ ") + given + QStringLiteral(" (1x)");
}

QString barterPaidOutMotif(const QString &summary)
{
    return QStringLiteral("Différence de troc payée au client: ") + summary;
}

// Takes a new change id, since the vid already serves as the id of the creation change and two
// changes must not share one.
RecordChange recordChange(const AllVente &vente, const QString &action)
{
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.table = QStringLiteral("vente");
    change.action = action;
    // A record that has no store key is named by its vid, or by an empty text when it has neither.
    change.keyp = vente.key() ? vente.key()->toString() : vente.vid.value_or(QString());
    change.data =
        Json::array({saleRow(vente, vente.mode.value_or(QString()), CartLines(), vente.auteur.value_or(QString()))});
    return change;
}

// Only writes to the log. The callers add the field themselves, under the same test for an empty
// device.
void logDeviceField(const QString &device)
{
    if (device.isEmpty())
        Log::write(QStringLiteral("📱 ⚠️ Device info vide, non ajouté à la requête"));
    else
        Log::write(QStringLiteral("📱 ✅ Toutes les informations du device ajoutées à la requête: ") + device);
}

// Sends the sale in two forms: as separate fields, with the lines alone in "vente", and as the
// whole change envelope in "data". Type, client and mode are read from `f` and not from the
// record, so the caller must give the same values here as in the row inside the envelope.
ApiRequest createVenteRequest(const AllVente &vente, const CartLines &items, const Json &envelope, const SaleFields &f)
{
    ApiRequest r = ApiRequest::multipart(QStringLiteral("createVente"));
    r.version = QStringLiteral("v2");
    r.timeout(timeoutMs);
    r.field(QStringLiteral("token"), f.token).field(QStringLiteral("shopid"), f.shopId);
    logDeviceField(f.device);
    if (!f.device.isEmpty())
        r.field(QStringLiteral("device"), f.device);
    r.field(QStringLiteral("vid"), vente.vid.value_or(QString()))
        .field(QStringLiteral("montant"), vente.montant.value_or(QString()))
        .field(QStringLiteral("typev"), f.type)
        .field(QStringLiteral("client"), f.client)
        .field(QStringLiteral("recu"), vente.recu.value_or(QString()))
        .field(QStringLiteral("motif"), QString())
        .field(QStringLiteral("mode"), f.mode)
        .field(QStringLiteral("cpar"), vente.cpar.value_or(QString()))
        .field(QStringLiteral("mtc"), vente.mtc.value_or(QString()))
        .field(QStringLiteral("vente"), JsonText::toQString(CartLine::toJson(items).dump()))
        .field(QStringLiteral("data"), JsonText::toQString(envelope.dump()));
    // The three ids follow the rule of saleRow: a blank one is not sent at all, so both forms of
    // the sale name the same ids.
    const QString pdv = vente.pointDeVenteId.value_or(QString());
    if (!pdv.isEmpty())
        r.field(QStringLiteral("point_de_vente_id"), pdv);
    const QString caisse = vente.caisseId.value_or(QString());
    if (!caisse.isEmpty())
        r.field(QStringLiteral("caisse_id"), caisse);
    const QString table = vente.tableId.value_or(QString());
    if (!table.isEmpty())
        r.field(QStringLiteral("table_id"), table);
    return r;
}

// Works on a copy of each value, so masking and cutting change the log and never the request that
// is sent.
void logRequest(const QString &title, const ApiRequest &request)
{
    Log::write(frame);
    Log::write(QStringLiteral("📤 REQUÊTE - ") + title);
    Log::write(frame);
    Log::write(QStringLiteral("🌐 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📋 Méthode: POST"));
    Log::write(QStringLiteral("📦 Fields:"));
    for (const auto &[name, value] : request.fields) {
        // Masked before it is cut: a cut could split a secret from its name.
        QString shown = value;
        // A field with a secret name is hidden whole. Otherwise a JSON object or array is masked
        // inside and dumped again; a plain value such as "12" also parses as JSON but is not
        // structured, so it is shown as it stands.
        if (LogMask::isSecretName(name))
            shown = QStringLiteral("***");
        else if (const auto parsed = JsonText::parse(value.toUtf8()); parsed && parsed->is_structured())
            shown = JsonText::toQString(LogMask::masked(*parsed).dump());
        // The count is that of the value before masking: a plain text of 350 characters shows its
        // first 200, then "... (350 caractères)".
        if (shown.size() > 200)
            shown = shown.left(200) + QStringLiteral("... (%1 caractères)").arg(value.size());
        Log::write(QStringLiteral("   ") + name + QStringLiteral(": ") + shown);
    }
    Log::write(frame);
}

// Each step can only refuse, and an answer that passes them all confirms the sale. The checks on
// the reply itself come first, so the members are looked up only in an object that came with
// status 200.
bool acceptsSaleAnswer(const ApiReply &reply, const Json &answer, const QString &vid)
{
    if (reply.redirected || reply.status != 200 || OfflineWrite::isHtmlPage(reply) || !answer.is_object())
        return false;
    // The type is tested before get(), which throws on a value that is not text. A number is
    // refused: {"upid": 12} confirms nothing.
    const auto upid = answer.find("upid");
    if (upid == answer.end() || !upid->is_string() || upid->get<std::string>().empty())
        return false;
    // A vid that is absent, null or blank names no sale and does not count against the answer. A
    // number is compared by its text, so 15 agrees with "15". With no expected vid the comparison
    // is skipped.
    if (const auto named = answer.find("vid"); !vid.isEmpty() && named != answer.end() && !named->is_null()) {
        const QString namedVid =
            (named->is_string() ? JsonText::toQString(named->get<std::string>()) : JsonText::toQString(named->dump()))
                .trimmed();
        if (!namedVid.isEmpty() && namedVid != vid) {
            Log::warn(QStringLiteral(
                          "⚠️ Réponse createVente pour une autre vente (%1 au lieu de %2): non prise en compte")
                          .arg(namedVid, vid));
            return false;
        }
    }
    if (SyncExchange::isAcknowledged(JsonText::toQString(upid->get<std::string>()))) {
        Log::warn(QStringLiteral(
            "⚠️ Réponse createVente avec le upid d'une autre modification déjà reçue: non prise en compte"));
        return false;
    }
    // Tested alone, in an object holding nothing else, because the last test lets payment errors
    // through: without this step an answer with a payment error and a failed "success" would be
    // accepted.
    if (const auto success = answer.find("success");
        success != answer.end() && OfflineWrite::answerSaysFailed(Json{{"success", *success}}))
        return false;
    // Only the text "error" refuses here, in any case and with blanks around it. A status of 0
    // goes on to the payment test below.
    if (const auto status = answer.find("status"); status != answer.end() && status->is_string()
        && QString::fromStdString(status->get<std::string>())
                .trimmed()
                .compare(QLatin1String("error"), Qt::CaseInsensitive)
            == 0)
        return false;
    // A payment error comes with a stored sale; any other failure does not.
    if (!createVenteReportsPaymentError(answer) && OfflineWrite::answerSaysFailed(answer))
        return false;
    return true;
}

// The vid is captured by value, so the test can be kept and run after the caller's string is gone.
OfflineWrite::Accept saleAnswerTest(const QString &vid)
{
    return [vid](const ApiReply &reply, const Json &answer) { return acceptsSaleAnswer(reply, answer, vid); };
}

// Returns what was read up to the point where it had to stop; fields not reached keep their
// defaults. It does not decide whether the sale is confirmed, which is the work of
// acceptsSaleAnswer, so a filled result is no proof of that.
SaleAnswer readSaleAnswer(const ApiReply &reply, const QString &mode, const QString &vid)
{
    SaleAnswer out;
    if (!reply.answered()) {
        Log::write(QStringLiteral("Erreur _sendVenteToServer: ")
                   + (reply.timedOut ? QStringLiteral("Timeout lors de l'envoi de la vente") : reply.error));
        return out;
    }
    const QString body = reply.text();
    // Logged ahead of the status and parsing checks, so a refused or unreadable answer leaves a
    // trace too.
    logCreateVenteServerResponse(body, reply.status);
    if (reply.status != 200) {
        Log::write(QStringLiteral("❌ Erreur HTTP %1").arg(reply.status));
        return out;
    }
    const QString cleaned = cleanJsonResponse(body);
    if (cleaned.isEmpty()) {
        Log::write(QStringLiteral("⚠️ Réponse JSON vide après nettoyage"));
        return out;
    }
    const std::optional<Json> parsed = JsonText::parse(cleaned.toUtf8());
    if (!parsed) {
        Log::write(QStringLiteral("❌ Erreur lors du parsing JSON: JSON illisible"));
        Log::write(QStringLiteral("   Body nettoyé: ") + cleaned);
        return out;
    }
    const Json &answer = *parsed;
    CreateVenteLogOptions options;
    options.cleanedBody = cleaned;
    options.parsedJson = answer;
    options.skipRawLine = true;
    // Second log of the same answer, now with its cleaned and parsed forms. The raw body was
    // already handed to the first call, hence skipRawLine.
    logCreateVenteServerResponse(body, reply.status, options);

    // A upid of another type ends the reading here, with answerWasObject still false and no
    // payment error or URL looked for. A missing upid is only logged and the reading goes on.
    if (answer.is_object() && answer.contains("upid")) {
        if (!answer["upid"].is_string()) {
            Log::write(QStringLiteral("❌ Erreur lors du parsing JSON: upid n'est pas un texte"));
            Log::write(QStringLiteral("   Body nettoyé: ") + cleaned);
            return out;
        }
        out.upid = JsonText::toQString(answer["upid"].get<std::string>());
        Log::write(QStringLiteral("✅ UPID sauvegardé: ") + *out.upid);
    } else {
        Log::write(QStringLiteral("⚠️ Réponse ne contient pas de upid"));
    }
    if (!answer.is_object()) {
        Log::write(QStringLiteral("⚠️ Réponse n'est pas une Map, impossible d'extraire url_paiement"));
        return out;
    }
    // Set before the payment error is looked for, so a caller can tell "an object without error"
    // from "no object to look in", as paymentError is empty in both.
    out.answerWasObject = true;
    out.paymentError = extractCreateVenteError(answer);
    if (out.paymentError)
        Log::write(QStringLiteral("❌ Erreur serveur createVente: ") + *out.paymentError);
    out.paymentUrl = extractPaymentUrlFromServerResponse(answer);
    // Having no URL is not an error: the upid and the payment error already read are still
    // returned. The key names are logged to show where a URL might have been.
    if (out.paymentUrl.isEmpty()) {
        Log::write(QStringLiteral("⚠️ URL de paiement vide ou non trouvée dans la réponse"));
        Log::write(QStringLiteral("   Clés racine: ") + keysOf(answer));
        for (const char *key : {"paiement", "payment_api_response", "return", "userdata"}) {
            if (answer.contains(key) && answer[key].is_object())
                Log::write(QStringLiteral("   ") + QString::fromLatin1(key) + QStringLiteral(": ")
                           + keysOf(answer[key]));
        }
        return out;
    }
    Log::write(frame);
    Log::write(QStringLiteral("✅ URL DE PAIEMENT EXTRAITE ET SAUVEGARDÉE"));
    Log::write(frame);
    Log::write(QStringLiteral("🔗 URL: ") + out.paymentUrl);
    Log::write(QStringLiteral("🔗 Longueur: %1 caractères").arg(out.paymentUrl.size()));
    Log::write(QStringLiteral("🔗 VID de la vente: ") + vid);
    Log::write(QStringLiteral("🔗 Mode: ") + mode);
    Log::write(frame);
    return out;
}

// Makes four forms of one customer, all under the sale's number as uid: the store record, the row,
// the change around the row and the request around the change's envelope. Each of the last two
// needs the one before it, so the order of the blocks matters. Nothing is stored or sent yet.
WalkInCustomer walkInCustomer(qint64 venteId, const QString &name, const QString &phone, const ContactInfo &contacInfo,
                              const QString &token, const QString &shopId, const QString &device)
{
    WalkInCustomer w;
    const QString uid = QString::number(venteId);
    const QVariantList list = contacInfo.value_or(QVariantList());
    const QVariant slot7 = CheckoutCustomer::slot(list, 7);
    const QVariant slot8 = CheckoutCustomer::slot(list, 8);

    w.record = std::make_shared<AllUser>();
    w.record->uid = uid;
    w.record->nom = name;
    w.record->avatar = QStringLiteral("default.png");
    w.record->telephone = phone;
    w.record->email = placeholderRecordEmail();
    w.record->role = QStringLiteral("1");
    w.record->auteur = token;
    w.record->actif = QStringLiteral("1");
    // A null slot leaves the record's field unset. A slot whose text is empty sets it to empty
    // text, which the row then omits.
    if (!CheckoutCustomer::isNullSlot(slot8))
        w.record->convention = CheckoutCustomer::textOf(slot8);
    if (!CheckoutCustomer::isNullSlot(slot7))
        w.record->matricule = CheckoutCustomer::textOf(slot7);

    Json row = Json::object();
    row["uid"] = requestStdText(uid);
    row["avatar"] = "default.png";
    row["role"] = "1";
    // The row takes its own placeholder, while the record and the request's "email" field take the
    // other one.
    row["email"] = requestStdText(placeholderRowEmail());
    row["provider"] = requestStdText(uid);
    // The name goes under "cin" and the phone under "cit", here and in the request's fields.
    row["cin"] = requestStdText(name);
    row["cit"] = requestStdText(phone);
    row["actif"] = "1";
    if (!w.record->matricule.value_or(QString()).isEmpty())
        row["matricule"] = requestStdText(*w.record->matricule);
    if (!w.record->convention.value_or(QString()).isEmpty())
        row["convention"] = requestStdText(*w.record->convention);
    w.row = row;

    // Its own change id: two changes never share one, and the sale's change
    // carries the sale id.
    do {
        w.change.upid = BusinessId::nextText();
    } while (w.change.upid == uid);
    w.change.auteur = token;
    // The uid identifies the customer here, as no store key exists until storeWalkInCustomer has
    // added the record.
    w.change.keyp = uid;
    w.change.table = QStringLiteral("user");
    w.change.action = QStringLiteral("create");
    w.change.data = Json::array({row});

    ApiRequest r = ApiRequest::multipart(QStringLiteral("users&create"));
    r.timeout(timeoutMs);
    r.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    logDeviceField(device);
    if (!device.isEmpty())
        r.field(QStringLiteral("device"), device);
    // The envelope is turned into text at this point, so a later edit of `w.change` would reach
    // the queue but not this request.
    r.field(QStringLiteral("avatar"), QStringLiteral("default.png"))
        .field(QStringLiteral("email"), placeholderRecordEmail())
        .field(QStringLiteral("role"), QStringLiteral("1"))
        .field(QStringLiteral("uid"), uid)
        .field(QStringLiteral("cin"), name)
        .field(QStringLiteral("cit"), phone)
        .field(QStringLiteral("data"), JsonText::toQString(w.change.envelope().dump()));
    w.request = r;
    return w;
}

// The general test must come first: indexing a constant JSON object with a key it lacks is
// undefined behaviour.
bool acceptsUserAnswer(const ApiReply &reply, const Json &answer)
{
    return OfflineWrite::acceptsUpid(reply, answer) && answer["upid"].is_string();
}

// Offline, the change is queued and `then` runs before this function returns, even if queueing
// failed. Online, the function returns after submitting and `then` runs from the callback, whether
// or not the answer confirmed the customer. A caller must cope with both timings.
void sendWalkInCustomer(WalkInCustomer walkIn, bool online, QObject *context, int requestTimeoutMs,
                        std::function<void()> then)
{
    if (!online) {
        if (!OfflineWrite::queue(walkIn.change))
            Log::write(QStringLiteral("❌ Client %1 non mis en file d'envoi").arg(walkIn.change.keyp));
        // Calling an empty std::function throws, and `then` is empty by default.
        if (then)
            then();
        return;
    }
    OfflineWriteOptions options;
    options.online = true;
    options.accept = acceptsUserAnswer;
    options.acknowledgementInid = BusinessId::nextText();
    options.logName = QStringLiteral("utilisateur");
    // Alters this function's own copy, as `walkIn` is taken by value.
    if (requestTimeoutMs > 0)
        walkIn.request.timeout(requestTimeoutMs);
    // The callback owns `then` and refers to nothing local, since it may run after this function
    // has returned.
    OfflineWrite::submit(
        walkIn.change, walkIn.request, context,
        [then = std::move(then)](const OfflineWrite::Result &r) {
        if (!r.sent())
            Log::write(QStringLiteral("Erreur envoi utilisateur: ")
                       + (r.reply.answered() ? QStringLiteral("réponse %1 non confirmée").arg(r.reply.status)
                                             : r.reply.error));
        if (then)
            then();
        },
        options);
}

} // namespace SaleRequest
