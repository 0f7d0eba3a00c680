/*
 * Records a service sale and then opens its receipt. createVente() checks the cart, the form, the
 * register rule and the session, then record() gives a SaleWriter the callbacks that shape the
 * sale, its stored row and its request. A recorded result goes to finish(), which closes a linked
 * appointment, if there is one, and builds the receipt that openReceipt() pushes. Progress flags
 * and the payment error live in the shared state, which is reset when the receipt is closed.
 * Callbacks that touch the screen first test that it is still shown.
 */
#include "vente/service_vente/service_vente_recording.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/record_batch.h"
#include "services/sale/caisse_helper.h"
#include "services/sale/cart_line.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_writer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "vente/service_vente/service_vente_customer.h"
#include "vente/service_vente/service_vente_state.h"
#include "vente/vente_hooks.h"

#include <QDateTime>

namespace {

// Read each time a request is built, so a change made through setTimeoutForTesting() reaches later
// requests and leaves those already built as they are.
int requestTimeoutMs = SaleRequest::timeoutMs;

std::string recordingStdText(const QString &t)
{
    return JsonText::toStd(t);
}

// Names keep the list's order: A and B give "A, B". A member without a name leaves an empty piece.
QString memberNames(const QList<QVariantMap> &authors)
{
    QStringList names;
    for (const auto &a : authors)
        names << a.value(QStringLiteral("name")).toString();
    return names.join(QStringLiteral(", "));
}

} // namespace

namespace ServiceSaleRequest {

int timeoutMs()
{
    return requestTimeoutMs;
}

void setTimeoutForTesting(int ms)
{
    requestTimeoutMs = ms;
}

// The stored row, the sale record, the request and the receipt share this shape. token and name
// are written even when empty, while uid is left out when empty, so a member without one gives an
// object of two keys. No members give an empty array.
Json authorsJson(const QList<QVariantMap> &authors)
{
    Json out = Json::array();
    for (const auto &a : authors) {
        Json m = Json::object();
        m["token"] = recordingStdText(a.value(QStringLiteral("token")).toString());
        m["name"] = recordingStdText(a.value(QStringLiteral("name")).toString());
        if (const QString uid = a.value(QStringLiteral("uid")).toString(); !uid.isEmpty())
            m["uid"] = recordingStdText(uid);
        out.push_back(m);
    }
    return out;
}

// Optional fields without a value become empty strings, so the base keys are present in each row
// whatever the sale holds.
Json saleMap(const AllVente &v, const Json &items, const QList<QVariantMap> &authors)
{
    Json m = Json::object();
    m["vid"] = recordingStdText(v.vid.value_or(QString()));
    m["date"] = recordingStdText(v.date.value_or(QString()));
    m["montant"] = recordingStdText(v.montant.value_or(QString()));
    m["type"] = recordingStdText(v.type.value_or(QString()));
    m["client"] = recordingStdText(v.client.value_or(QString()));
    m["recu"] = recordingStdText(v.recu.value_or(QString()));
    m["motif"] = recordingStdText(v.motif.value_or(QString()));
    m["mode"] = recordingStdText(v.mode.value_or(QString()));
    m["auteur"] = recordingStdText(v.auteur.value_or(QString()));
    m["auteurs"] = authorsJson(authors);
    m["cpar"] = recordingStdText(v.cpar.value_or(QString()));
    m["mtc"] = recordingStdText(v.mtc.value_or(QString()));
    m["tva_enabled"] = recordingStdText(v.tva_enabled);
    m["tva_rate"] = recordingStdText(v.tva_rate);
    m["tva_amount"] = recordingStdText(v.tva_amount);
    m["subtotal"] = recordingStdText(v.subtotal);
    // Cart lines of another JSON type, such as null, are replaced by an empty array, so a reader
    // can loop over items without testing its type.
    m["items"] = items.is_array() ? items : Json::array();
    // Unlike the fields above, these last three keys appear only when they have text: a sale
    // without a register has no caisse_id key at all.
    if (!v.modes_paiement.isEmpty())
        m["modes_paiement"] = recordingStdText(v.modes_paiement);
    if (!v.pointDeVenteId.value_or(QString()).isEmpty())
        m["point_de_vente_id"] = recordingStdText(*v.pointDeVenteId);
    if (!v.caisseId.value_or(QString()).isEmpty())
        m["caisse_id"] = recordingStdText(*v.caisseId);
    return m;
}

RecordChange saleChange(const AllVente &vente, quint32 storeKey, const Json &map, const QString &token)
{
    // The sale's change record: the counter's shape, with this sale's map.
    return SaleRequest::saleChange(vente, storeKey, map, token);
}

// Combines two sources: amounts and payment details come from v, while the session, client,
// appointment and device values come from f. The client is therefore f.client, which the caller
// must fill in first. Authors and envelope each travel as JSON text inside one form field.
ApiRequest createVente(const AllVente &v, const Json &envelope, const QList<QVariantMap> &authors, const Fields &f)
{
    ApiRequest r = ApiRequest::multipart(QStringLiteral("createVente"));
    r.version = QStringLiteral("v2");
    r.timeout(requestTimeoutMs);
    r.field(QStringLiteral("token"), f.token)
        .field(QStringLiteral("shopid"), f.shopId)
        .field(QStringLiteral("vid"), v.vid.value_or(QString()))
        .field(QStringLiteral("montant"), v.montant.value_or(QString()))
        .field(QStringLiteral("typev"), QStringLiteral("1"))
        .field(QStringLiteral("client"), f.client)
        .field(QStringLiteral("recu"), v.recu.value_or(QString()))
        .field(QStringLiteral("motif"), QString())
        .field(QStringLiteral("mtc"), v.mtc.value_or(QString()))
        .field(QStringLiteral("mode"), v.mode.value_or(QString()))
        .field(QStringLiteral("cpar"), v.cpar.value_or(QString()))
        .field(QStringLiteral("vente"), QString());
    if (!f.rdvId.isEmpty())
        r.field(QStringLiteral("rdvId"), f.rdvId);
    // The device is sent as a JSON string literal, quotes included: abc goes out as "abc", and a
    // text that is itself a JSON object goes out quoted with its inner quotes escaped. Decoding it
    // once gives back the stored text.
    if (!f.device.isEmpty())
        r.field(QStringLiteral("device"), JsonText::toQString(Json(recordingStdText(f.device)).dump()));
    if (!authors.isEmpty())
        r.field(QStringLiteral("auteurs"), JsonText::toQString(authorsJson(authors).dump()));
    r.field(QStringLiteral("data"), JsonText::toQString(envelope.dump()));
    if (!v.pointDeVenteId.value_or(QString()).isEmpty())
        r.field(QStringLiteral("point_de_vente_id"), *v.pointDeVenteId);
    if (!v.caisseId.value_or(QString()).isEmpty())
        r.field(QStringLiteral("caisse_id"), *v.caisseId);
    return r;
}

// The status is fixed to termine, the same word that updateRendezVousStatus() writes to the local
// record and to the change; the three have to stay equal.
ApiRequest updateRendezVous(const QString &token, const QString &shopId, const QString &rdvId)
{
    ApiRequest r = ApiRequest::multipart(QStringLiteral("updateRendezVous"));
    r.timeout(requestTimeoutMs);
    r.field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("rdvId"), rdvId)
        .field(QStringLiteral("statut"), QStringLiteral("termine"));
    return r;
}

} // namespace ServiceSaleRequest

// The screen is the QObject parent and so deletes the recorder with itself. The state is held by
// reference and is not owned.
ServiceSaleRecorder::ServiceSaleRecorder(ServiceVenteState &state, QWidget *screen)
    : QObject(screen), m_state(state), m_screen(screen)
{
}

// The first failing check ends the attempt. The refusals before creatingVente is raised clear
// paymentInProgress themselves; later failures go through fail().
void ServiceSaleRecorder::createVente()
{
    ServiceVenteState &st = m_state;
    if (st.cartLines().empty()) {
        showSnackBar(m_screen, QStringLiteral("Veuillez sélectionner au moins un article"), SnackBar::Kind::Error, 4000);
        st.setPaymentInProgress(false);
        return;
    }
    // validateForm is optional: with none set, the sale goes on. When it returns false, no message
    // is shown from here.
    if (validateForm && !validateForm()) {
        st.setPaymentInProgress(false);
        return;
    }
    if (!CaisseHelper::saleAllowedByCaisseRule()) {
        if (StillShown::isShown(m_screen)) {
            auto *bar = showSnackBar(m_screen, QStringLiteral("Veuillez ouvrir une caisse avant de créer une vente"),
                                     SnackBar::Kind::Error, 0);
            if (bar)
                bar->setAction(QStringLiteral("OK"), [] {});
        }
        // The flags are cleared even when the screen is no longer shown; only the message above
        // depends on that.
        const ServiceVenteState::ChangeBatch batch(st);
        st.setCreatingVente(false);
        st.setPaymentInProgress(false);
        return;
    }
    st.setCreatingVente(true);

    // Token, shop and device are kept in members so that the request built later uses the same
    // session values that are checked here.
    m_token = CurrentSession::token().value_or(QString());
    m_shopId = CurrentSession::shopId().value_or(QString());
    const QString device = CurrentSession::device().value_or(QString());
    // A text starting with a brace is kept whole; other text is reduced by extractDeviceId().
    m_device = device.startsWith(QLatin1Char('{')) ? device : extractDeviceId(device);
    // creatingVente is already true at this point, so a bare return would leave it set; fail()
    // clears both flags.
    if (m_token.isEmpty() || m_shopId.isEmpty()) {
        fail(QStringLiteral("Exception: Token ou shopid manquant"));
        return;
    }
    record();
}

// The log line is written in each case, while the message and the flag changes need a screen that
// is still shown. The error text is appended as given, so "Exception: Token ou shopid manquant" is
// shown after "Erreur: ".
void ServiceSaleRecorder::fail(const QString &error)
{
    Log::write(QStringLiteral("❌ Erreur création vente service: ") + error);
    if (StillShown::isShown(m_screen)) {
        showSnackBar(m_screen, QStringLiteral("Erreur: ") + error, SnackBar::Kind::Error);
        const ServiceVenteState::ChangeBatch batch(m_state);
        m_state.setCreatingVente(false);
        m_state.setPaymentInProgress(false);
    }
}

// Gathers what the writer needs. The callbacks hold copies of the figures, authors and cart lines
// and do not read the state again, so the record, the row and the request agree even if the state
// changes later.
SaleInput ServiceSaleRecorder::saleInput() const
{
    const ServiceVenteState &st = m_state;
    // The figures as the seller validated them: the overlay keeps them from
    // changing while the sale is written.
    const ServiceCartTotals totals = st.computeCartTotals();
    const ServicePaymentFields pay = st.paymentFields(totals);
    const QList<QVariantMap> authors = st.authors();
    const bool tva = st.tvaSwitch();
    const QString token = m_token;

    // The counter's write (whole or not at all, register rule, refusals,
    // an id and a date of its own when recorded); a salon sale moves no
    // stock and keeps its own fields.
    SaleInput input;
    input.lines = CartLine::readAll(st.cartLines());
    input.contacInfo = st.contacInfo();
    input.tvaSwitch = tva;
    input.type = QStringLiteral("1");
    input.mode = pay.mode;
    input.cpar = pay.cpar;
    input.mtc = pay.mtc;
    input.recu = pay.recu;
    input.movesStock = false;
    input.waitsForPaymentLink = false;
    input.acknowledgedByVid = true;
    input.resolveCustomer = [](const ContactInfo &info) {
        const ServiceCustomer::ForSale c = ServiceCustomer::forSale(info);
        CheckoutCustomer::Resolved r;
        r.id = c.id;
        r.name = c.name;
        r.phone = c.phone;
        // A walk-in customer only when a name or a telephone was given.
        r.isList = !c.name.isEmpty() || !c.phone.isEmpty();
        return r;
    };
    // Fills in the sale from the captured figures. vid, date and client are left as the writer
    // passes them.
    input.shapeSale = [totals, pay, authors, tva, token](AllVente &vente) {
        // A default record, used below as the source of the two echeance fields so that values
        // already in vente do not remain.
        const AllVente fresh;
        vente.montant = QString::number(pay.montant);
        vente.type = QStringLiteral("1");
        vente.recu = pay.recu;
        // A sale has one auteur: the first credited member, or the session token when nobody is
        // credited. With members t1 and t2 it is t1, and both are still listed in auteurs.
        vente.auteur = authors.isEmpty() ? token : authors.first().value(QStringLiteral("token")).toString();
        vente.mode = pay.mode;
        vente.cpar = pay.cpar;
        vente.mtc = pay.mtc;
        vente.modes_paiement = pay.modesPaiement;
        // The rate and the VAT amount are written whether the switch is on or off; this flag tells
        // the two cases apart.
        vente.tva_enabled = tva ? QStringLiteral("1") : QStringLiteral("0");
        vente.motif = QString();
        vente.tva_rate = Money::vatRateText();
        vente.tva_amount = QString::number(totals.vat);
        vente.subtotal = QString::number(totals.net);
        vente.auteurs = JsonText::toQString(ServiceSaleRequest::authorsJson(authors).dump());
        // Read when the callback runs, unlike the captured figures.
        vente.pointDeVenteId = PointDeVenteScope::getCurrentPointDeVenteId();
        vente.debut_echeance = fresh.debut_echeance;
        vente.fin_echeance = fresh.fin_echeance;
    };
    // The stored row needs the lines as JSON, while input.lines holds what CartLine::readAll()
    // made of them.
    const Json cartLines = st.cartLines();
    input.saleRow = [cartLines, authors](const AllVente &vente) {
        return ServiceSaleRequest::saleMap(vente, cartLines, authors);
    };
    ServiceSaleRequest::Fields fields;
    fields.token = m_token;
    fields.shopId = m_shopId;
    fields.device = m_device;
    // Without a linked appointment this is empty, and createVente() then leaves rdvId out of the
    // request.
    fields.rdvId = st.linkedRdvId().value_or(QString());
    // mutable is needed because the callback writes to its own copy of fields: the client is taken
    // from the sale that the writer passes, and it must be set before the request is built.
    input.saleRequest = [fields, authors](const AllVente &vente, const Json &envelope) mutable {
        fields.client = vente.client.value_or(QString());
        if (!authors.isEmpty())
            Log::write(QStringLiteral("👥 [ServiceVente] Vente attribuée à %1 membre(s): %2")
                           .arg(authors.size())
                           .arg(memberNames(authors)));
        ApiRequest request = ServiceSaleRequest::createVente(vente, envelope, authors, fields);
        SaleRequest::logRequest(QStringLiteral("createVente (service)"), request);
        return request;
    };
    input.shapeWalkInRequest = [](ApiRequest &request) { request.timeout(requestTimeoutMs); };
    return input;
}

// Clears the payment error of an earlier attempt first, so that the one finish() reads belongs to
// this sale.
void ServiceSaleRecorder::record()
{
    ServiceVenteState &st = m_state;
    st.setPaymentError(std::nullopt);
    // Becomes null if the recorder is destroyed, which lets the callback detect that before using
    // it. When the page is no longer shown, no message or receipt follows.
    QPointer<ServiceSaleRecorder> self = this;
    auto *writer = new SaleWriter(this);
    writer->start(saleInput(), [self, writer](const SaleResult &result) {
        writer->deleteLater();
        if (!self || !StillShown::isShown(self->m_screen))
            return;
        if (!result.recorded()) {
            self->fail(result.message);
            return;
        }
        ServiceVenteState &state = self->m_state;
        const std::shared_ptr<AllVente> vente = result.sale->vente;
        // The id and the date are the recorded sale's.
        {
            // An id that is not a number becomes 0, and an unreadable date an invalid QDateTime.
            // The payment error has to be stored before finish() runs, because finish() reads it
            // back from the state.
            const ServiceVenteState::ChangeBatch batch(state);
            state.setSaleId(vente->vid.value_or(QString()).toLongLong(),
                            Dates::readIso(vente->date.value_or(QString())).value_or(QDateTime()));
            if (result.paymentError)
                state.setPaymentError(result.paymentError);
        }
        Log::write(QStringLiteral("✅ [ServiceVente] Vente enregistrée: vid=%1, montant=%2")
                       .arg(vente->vid.value_or(QString()), vente->montant.value_or(QString())));
        // sent is tested first, then lost. With sent false and lost true the outcome is Lost,
        // which finish() turns into an error message; with both false it is Queued, which is only
        // logged.
        const OfflineWrite::Outcome outcome = result.sent ? OfflineWrite::Outcome::Sent
                                              : result.lost ? OfflineWrite::Outcome::Lost
                                                            : OfflineWrite::Outcome::Queued;
        if (outcome == OfflineWrite::Outcome::Queued)
            Log::write(QStringLiteral("⚠️ [ServiceVente] Vente non confirmée par le serveur: elle est en attente d'envoi"));
        self->finish(vente, result.sale->key, result.sale->customerName, outcome);
    });
}

// The authors and the payment error are copied up front because openIt may run much later, once
// the appointment update is done. Without a linked appointment the receipt opens straight away;
// with one it opens after the update, whether or not that succeeded.
void ServiceSaleRecorder::finish(std::shared_ptr<AllVente> vente, quint32 key, const QString &name,
                                 OfflineWrite::Outcome outcome)
{
    ServiceVenteState &st = m_state;
    const QString rdvId = st.linkedRdvId().value_or(QString());
    const QList<QVariantMap> authors = st.authors();
    const std::optional<QString> paymentError = st.paymentError();
    QPointer<ServiceSaleRecorder> self = this;
    auto openIt = [self, vente, key, name, outcome, authors, paymentError] {
        if (!self || !StillShown::isShown(self->m_screen))
            return;
        // The record passed in is the fallback. If the box opens and holds a record under the same
        // key, the receipt is built from that one.
        std::shared_ptr<AllVente> stored = vente;
        if (const auto box = Boxes::getVentes(); box.ok())
            if (const auto v = box.value().get(StoreKey(key)))
                stored = v;
        const AllVente &v = *stored;
        Json r = Json::object();
        // The key goes in as a number, while amounts, flags and dates are text.
        r["key"] = key;
        r["vid"] = recordingStdText(v.vid.value_or(QString()));
        r["montant"] = recordingStdText(v.montant.value_or(QString()));
        r["recu"] = recordingStdText(v.recu.value_or(QString()));
        // An empty customer name is shown as Client; the record's own client text is kept apart,
        // under client.
        r["nom"] = recordingStdText(name.isEmpty() ? QStringLiteral("Client") : name);
        r["mode"] = recordingStdText(v.mode.value_or(QString()));
        r["cpar"] = recordingStdText(v.cpar.value_or(QString()));
        r["mtc"] = recordingStdText(v.mtc.value_or(QString()));
        r["type"] = recordingStdText(v.type.value_or(QString()));
        r["tva_enabled"] = recordingStdText(v.tva_enabled);
        r["tva_amount"] = recordingStdText(v.tva_amount);
        r["tva_rate"] = recordingStdText(v.tva_rate);
        r["subtotal"] = recordingStdText(v.subtotal);
        r["date"] = recordingStdText(v.date.value_or(QString()));
        r["client"] = recordingStdText(v.client.value_or(QString()));
        r["url_paiement"] = recordingStdText(v.url_paiement);
        if (paymentError && !paymentError->isEmpty())
            r["payment_error"] = recordingStdText(*paymentError);
        r["auteur"] = recordingStdText(v.auteur.value_or(QString()));
        // Built from the authors copied in finish(), not from the record's auteurs text.
        r["auteurs"] = ServiceSaleRequest::authorsJson(authors);
        if (!v.modes_paiement.isEmpty())
            r["modes_paiement"] = recordingStdText(v.modes_paiement);
        // A lost sale still gets its receipt: the message is shown first, then the receipt opens.
        if (outcome == OfflineWrite::Outcome::Lost)
            showSnackBar(self->m_screen, SaleWriter::lostMessage(), SnackBar::Kind::Error, 8000);
        self->openReceipt(r);
    };
    if (rdvId.isEmpty()) {
        openIt();
        return;
    }
    updateRendezVousStatus(rdvId, this, openIt);
}

// Without a Navigator the problem goes to fail(), and neither the counter nor the last receipt
// changes.
void ServiceSaleRecorder::openReceipt(const Json &receipt)
{
    Navigator *nav = Navigator::of(m_screen);
    if (!nav) {
        fail(QStringLiteral("Exception: écran de reçu indisponible"));
        return;
    }
    auto *route = new CustomPageRoute(VenteHooks::receiptScreen(receipt), AxisDirection::Up);
    QPointer<ServiceSaleRecorder> self = this;
    // The cart stays in the state while the receipt is open, and the reset waits for the route to
    // be popped. Resetting earlier would clear the sale behind its own receipt.
    connect(route, &PageRoute::popped, this, [self] {
        if (!self || !StillShown::isShown(self->m_screen))
            return;
        self->m_state.resetForNextSale();
    });
    ++m_receiptsOpened;
    m_lastReceipt = receipt;
    nav->push(route);
}

// Closes the appointment locally first, then sends or queues the change. Errors are logged and not
// returned. Each exit calls done or hands it to the submit callback, because finish() opens the
// receipt from it; a new exit that forgot done would leave the seller without a receipt.
void ServiceSaleRecorder::updateRendezVousStatus(const QString &rdvId, QObject *context, std::function<void()> done)
{
    auto box = Boxes::getRendezVous();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour du statut du rendez-vous: ") + box.errorString());
        done();
        return;
    }
    std::shared_ptr<AllRendezVous> rdv;
    quint32 key = 0;
    // The box is searched by rdvId because its key is not known here. Null records and keys that
    // are not integers are passed over, since the key is needed as a number for put() and keyp.
    // The first match ends the search.
    for (const auto &[k, r] : box.value().toMap()) {
        if (r && r->rdvId.value_or(QString()) == rdvId && k.isInteger()) {
            rdv = r;
            key = k.integer();
            break;
        }
    }
    if (!rdv) {
        done();
        return;
    }
    // One timestamp serves both the local record and the change, so the two carry the same
    // modification date.
    const QString modified = Dates::recordText(Clock::now());
    rdv->statut = QStringLiteral("termine");
    rdv->dateModification = modified;
    // When the local save fails, nothing is sent or queued, so the server is not told of a status
    // that the box does not hold.
    if (const StoreStatus saved = box.value().put(StoreKey(key), rdv); !saved.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour du statut du rendez-vous: ") + saved.errorString());
        done();
        return;
    }
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.keyp = QString::number(key);
    change.table = QStringLiteral("rendezvous");
    change.action = QStringLiteral("update");
    // The row holds the appointment's id and the two changed fields, not the whole record, and is
    // wrapped in an array of one element.
    Json row = Json::object();
    row["rdvId"] = recordingStdText(rdvId);
    row["statut"] = "termine";
    row["dateModification"] = recordingStdText(modified);
    change.data = Json::array({row});

    // Online with a token and a shop, the change is submitted; offline with a token, it is queued;
    // in other cases only the local record changes. The values are captured by copy because the
    // answer can come after this method has returned.
    InternetHelper::instance().hasConnection(context, [change, rdvId, token, shopId, context, done](bool online) {
        if (online && !token.isEmpty() && !shopId.isEmpty()) {
            // A failed update is queued like an offline one, so the
            // appointment does not stay open on the server.
            OfflineWriteOptions options;
            options.online = true;
            options.storeAcknowledgement = false;
            options.logName = QStringLiteral("rendezvous");
            OfflineWrite::submit(change, ServiceSaleRequest::updateRendezVous(token, shopId, rdvId),
                                 context, [done](const OfflineWrite::Result &r) {
                                     // The local status stays termine either way. A failure that
                                     // was answered is logged by its status, so 500 gives "statut
                                     // 500"; one without an answer is logged by its error text.
                                     if (r.sent())
                                         Log::write(QStringLiteral("✅ Statut du rendez-vous mis à jour: termine"));
                                     else
                                         Log::write(QStringLiteral("⚠️ Erreur lors de la mise à jour du statut du rendez-vous: ")
                                                    + (r.reply.answered() ? QStringLiteral("statut %1").arg(r.reply.status)
                                                                          : r.reply.error));
                                     done();
                                 }, options);
            // The submit callback now holds done, so returning here keeps it from being called a
            // second time below.
            return;
        }
        if (!online && !token.isEmpty())
            OfflineWrite::queue(change);
        done();
    });
}
