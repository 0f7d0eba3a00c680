#include "vente/troc/troc_page.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/stock/stock_service.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "vente/checkout/caisse_helper.h"
#include "vente/checkout/sale_request.h"
#include "vente/point_de_vente_scope.h"
#include "vente/troc/troc_page_state.h"
#include "vente/troc/troc_recu.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

int &trocReceiptDelayMs()
{
    static int ms = 2000;
    return ms;
}

int &trocRequestTimeoutMs()
{
    static int ms = SaleRequest::timeoutMs;
    return ms;
}

std::string trocStd(const std::optional<QString> &text)
{
    return JsonText::toStd(text.value_or(QString()));
}

// The store key of `product` in the products box.
std::optional<quint32> trocProductKey(const std::shared_ptr<AllProduct> &product)
{
    auto box = Boxes::getProducts();
    if (!box.ok())
        return std::nullopt;
    for (const auto &[key, p] : box.value().toMap())
        if (p == product || (p && p->pid == product->pid && product->pid))
            if (key.isInteger())
                return key.integer();
    return std::nullopt;
}

Json trocRow(const AllTroc &t)
{
    Json row = Json::object();
    row["trocid"] = trocStd(t.trocid);
    row["date"] = trocStd(t.date);
    row["montant"] = trocStd(t.montant);
    row["clientProductId"] = trocStd(t.clientProductId);
    row["clientProductName"] = trocStd(t.clientProductName);
    row["clientProductUpc"] = trocStd(t.clientProductUpc);
    row["clientProductPrice"] = trocStd(t.clientProductPrice);
    row["clientProductQuantity"] = t.clientProductQuantity.value_or(1);
    row["shopProductId"] = trocStd(t.shopProductId);
    row["shopProductName"] = trocStd(t.shopProductName);
    row["shopProductUpc"] = trocStd(t.shopProductUpc);
    row["shopProductPrice"] = trocStd(t.shopProductPrice);
    row["shopProductQuantity"] = t.shopProductQuantity.value_or(1);
    row["difference"] = trocStd(t.difference);
    row["client"] = trocStd(t.client);
    row["auteur"] = trocStd(t.auteur);
    row["motif"] = trocStd(t.motif);
    row["venteId"] = trocStd(t.venteId);
    row["notes"] = t.notes ? Json(JsonText::toStd(*t.notes)) : Json(nullptr);
    return row;
}

// The difference the shop pays the customer leaves the register: it is
// recorded as an expense of the open register, the way the expense screen
// writes one, since the barter's sale carries only what the customer pays.
struct TrocPaidOut {
    std::shared_ptr<AllVente> record;
    Json row;
};

TrocPaidOut trocPaidOut(qint64 amount, const QString &date, const QString &summary, const QString &token)
{
    TrocPaidOut out;
    auto v = std::make_shared<AllVente>();
    v->vid = BusinessId::nextText();
    v->date = date;
    v->montant = QString::number(amount);
    v->client = QStringLiteral("s");
    v->type = QStringLiteral("3");
    v->recu = QString();
    v->auteur = token;
    v->mode = QStringLiteral("cash");
    v->cpar = QString();
    v->mtc = QString();
    v->motif = SaleRequest::barterPaidOutMotif(summary);
    v->pointDeVenteId = PointDeVenteScope::getCurrentPointDeVenteId();
    v->caisseId = CaisseHelper::getCurrentCaisseId();
    out.record = v;
    Json row = Json::object();
    row["vid"] = trocStd(v->vid);
    row["date"] = trocStd(v->date);
    row["montant"] = trocStd(v->montant);
    row["type"] = "3";
    row["client"] = "s";
    row["recu"] = "";
    row["motif"] = trocStd(v->motif);
    row["mode"] = "";
    row["cpar"] = "";
    row["mtc"] = "";
    row["auteur"] = JsonText::toStd(token);
    row["items"] = "";
    if (!v->pointDeVenteId.value_or(QString()).isEmpty())
        row["point_de_vente_id"] = trocStd(v->pointDeVenteId);
    if (!v->caisseId.value_or(QString()).isEmpty())
        row["caisse_id"] = trocStd(v->caisseId);
    out.row = row;
    return out;
}

ApiRequest trocPaidOutRequest(const AllVente &v, const RecordChange &change, const QString &token, const QString &shopId,
                              const QString &device)
{
    ApiRequest r = ApiRequest::multipart(QStringLiteral("createVente"));
    r.timeout(trocRequestTimeoutMs());
    r.field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("vid"), v.vid.value_or(QString()))
        .field(QStringLiteral("montant"), v.montant.value_or(QString()))
        .field(QStringLiteral("typev"), QStringLiteral("3"))
        .field(QStringLiteral("client"), QStringLiteral("s"))
        .field(QStringLiteral("recu"), QString())
        .field(QStringLiteral("motif"), v.motif.value_or(QString()))
        .field(QStringLiteral("mtc"), QString())
        .field(QStringLiteral("mode"), QString())
        .field(QStringLiteral("cpar"), QString())
        .field(QStringLiteral("vente"), QString());
    if (!v.pointDeVenteId.value_or(QString()).isEmpty())
        r.field(QStringLiteral("point_de_vente_id"), *v.pointDeVenteId);
    if (!v.caisseId.value_or(QString()).isEmpty())
        r.field(QStringLiteral("caisse_id"), *v.caisseId);
    r.field(QStringLiteral("justificatif"), QString());
    if (!device.isEmpty())
        r.field(QStringLiteral("device"), device);
    r.field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));
    return r;
}

bool trocAnswerIsHtml(const ApiReply &reply)
{
    const QString body = reply.text().trimmed();
    return body.startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) || body.startsWith(QLatin1String("<html"), Qt::CaseInsensitive);
}

// Only a JSON object with a text "upid" confirms the barter record, and
// never an answer that says it failed.
bool trocAcceptsAnswer(const ApiReply &reply, const Json &answer)
{
    return OfflineWrite::acceptsUpid(reply, answer) && !trocAnswerIsHtml(reply) && answer["upid"].is_string();
}

// What the screen says once a change of the exchange is settled: never that
// the service took what it did not confirm.
void trocReport(QPointer<QWidget> window, const std::shared_ptr<int> &reported, const OfflineWrite::Result &r)
{
    if (r.sent() || !window)
        return;
    const int level = r.outcome == OfflineWrite::Outcome::Lost ? 2 : 1;
    if (*reported >= level)
        return;
    *reported = level;
    if (level == 2)
        showSnackBar(window, QStringLiteral("Le troc est enregistré sur cet appareil, mais il n'a pas pu être gardé pour "
                                            "être envoyé au serveur : signalez-le à votre gérant, ne le refaites pas."),
                     SnackBar::Kind::Error, 8000);
    else
        showSnackBar(window, QStringLiteral("Troc enregistré sur cet appareil: il sera envoyé au serveur plus tard."),
                     SnackBar::Kind::Warning, 4000);
}

void trocLogAnswer(const OfflineWrite::Result &r)
{
    const ApiReply &reply = r.reply;
    if (!reply.answered()) {
        const QString error = reply.timedOut ? QStringLiteral("Timeout lors de l'envoi du troc") : reply.error;
        Log::write(QStringLiteral("❌ Erreur _sendTrocToServer: ") + error);
        Log::write(QStringLiteral("Erreur envoi troc: ") + error);
        return;
    }
    const QString body = reply.text();
    Log::write(QStringLiteral("📡 Réponse createTroc - Status: %1").arg(reply.status));
    Log::write(QStringLiteral("📡 Body preview: ") + body.left(200));
    if (reply.status != 200) {
        Log::write(QStringLiteral("❌ Erreur HTTP %1").arg(reply.status));
        Log::write(QStringLiteral("❌ Body: ") + body);
    } else if (trocAnswerIsHtml(reply)) {
        Log::write(QStringLiteral("⚠️ Le serveur a retourné du HTML au lieu de JSON"));
        Log::write(QStringLiteral("Erreur envoi troc: Le serveur a retourné une erreur HTML. L'endpoint createTroc pourrait ne pas exister."));
    } else if (r.answer.is_null()) {
        Log::write(QStringLiteral("❌ Erreur parsing JSON: JSON illisible"));
        Log::write(QStringLiteral("❌ Body complet: ") + body);
    } else if (r.sent()) {
        Log::write(QStringLiteral("✅ Troc envoyé avec succès - upid: ") + JsonText::toQString(r.answer["upid"].get<std::string>()));
    } else {
        Log::write(QStringLiteral("⚠️ Réponse JSON inattendue: ") + JsonText::toQString(LogMask::masked(r.answer).dump()));
    }
    if (!r.sent())
        Log::write(QStringLiteral("🔄 Troc mis en file d'attente pour la synchronisation"));
}

} // namespace

void TrocPage::setReceiptDelayForTesting(int ms) { trocReceiptDelayMs() = ms; }
void TrocPage::setRequestTimeoutForTesting(int ms) { trocRequestTimeoutMs() = ms; }

void TrocPage::createTroc(const QString &mode)
{
    TrocPageState &s = *m_state;
    if (s.busy)
        return;
    const QString code = s.productCode->text().trimmed();
    if (code.isEmpty()) {
        showSnackBar(this, QStringLiteral("Veuillez saisir ou scanner le code UPC/EAN du produit reçu"), SnackBar::Kind::Error, 4000);
        return;
    }
    if (s.shopProductName.trimmed().isEmpty() && s.shopCode->text().trimmed().isEmpty()) {
        showSnackBar(this, QStringLiteral("Veuillez saisir le nom ou le code UPC/EAN du produit à donner"), SnackBar::Kind::Error, 4000);
        return;
    }
    if (!s.shopProduct) {
        showSnackBar(this, QStringLiteral("Erreur de vérification du stock"), SnackBar::Kind::Error, 4000);
        return;
    }
    // The derived stock, as the stock pages show it; the stored quant is only
    // the starting figure.
    const double available = StockService::instance().getCurrentStock(s.shopProduct->pid.value_or(QString()));
    if (available < 1) {
        showSnackBar(this, QStringLiteral("Stock insuffisant. Disponible: ") + QString::number(available), SnackBar::Kind::Error, 4000);
        return;
    }

    s.busy = true;
    refresh();
    QPointer<TrocPage> self(this);
    InternetHelper::instance().hasConnection(this, [self, mode, code](bool online) {
        if (!self)
            return;
        TrocPageState &st = *self->m_state;
        const Preferences &prefs = Preferences::instance();
        const QString token = prefs.getString(QStringLiteral("token")).value_or(QString());
        const QString shopId = prefs.getString(QStringLiteral("shopid")).value_or(QString());
        const QString device = getDeviceInfoForRequest();
        const QString id = QString::number(st.id);
        const QString date = st.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));

        // Every record of the exchange is written, or none: a failure takes
        // back what was written, and nothing is sent.
        RecordBatch written;
        auto refuse = [&](const QString &reason, const QString &detail) {
            Log::error(QStringLiteral("Erreur enregistrement du troc: %1 (%2)").arg(reason, detail));
            if (!written.rollBack())
                Log::error(QStringLiteral("❌ Le troc n'a pas pu être entièrement retiré de l'appareil"));
            st.busy = false;
            self->refresh();
            showSnackBar(self, QStringLiteral("Le troc n'a pas été enregistré: %1. Rien n'a été envoyé, vous pouvez réessayer.")
                                   .arg(reason),
                         SnackBar::Kind::Error, 5000);
        };

        // The customer.
        QString uid;
        QString name;
        QString phone;
        if (st.client) {
            uid = st.client->uid.value_or(QString());
            name = st.client->nom.value_or(QString());
            phone = st.client->telephone.value_or(QString());
        } else {
            name = st.clientName.trimmed();
            phone = st.clientPhone.trimmed();
        }
        std::optional<SaleRequest::WalkInCustomer> walkInToSend;
        if (uid.isEmpty() && (!name.isEmpty() || !phone.isEmpty())) {
            SaleRequest::WalkInCustomer walkIn = SaleRequest::walkInCustomer(st.id, name, phone, std::nullopt, token, shopId, device);
            if (!st.clientEmail.trimmed().isEmpty())
                walkIn.record->email = st.clientEmail.trimmed();
            if (const StoreStatus stored = SaleRequest::storeWalkInCustomer(walkIn, online, written, walkInToSend); !stored.ok())
                return refuse(QStringLiteral("le client n'a pas pu être enregistré"), stored.errorString());
            uid = walkIn.record->uid.value_or(QString());
        }

        // The customer's product: found, by code, by name, else a new one.
        auto productsBox = Boxes::getProducts();
        const auto products = productsBox.ok() ? productsBox.value().values() : QList<std::shared_ptr<AllProduct>>();
        std::shared_ptr<AllProduct> clientProduct = st.foundClientProduct;
        bool created = false;
        if (!clientProduct && code.size() > 3)
            for (const auto &p : products)
                if (p && p->upcean.value_or(QString()) == code) {
                    clientProduct = p;
                    break;
                }
        const QString typedName = st.productName->text().trimmed();
        if (!clientProduct && !typedName.isEmpty())
            for (const auto &p : products)
                if (p && p->nom.value_or(QString()).toLower() == typedName.toLower()) {
                    clientProduct = p;
                    if (p->upcean.value_or(QString()).isEmpty()) {
                        if (const auto key = trocProductKey(p)) {
                            auto coded = std::make_shared<AllProduct>(*p);
                            coded->upcean = code;
                            if (const StoreStatus put = productsBox.value().put(*key, coded); !put.ok())
                                return refuse(QStringLiteral("le code du produit reçu n'a pas pu être enregistré"),
                                              put.errorString());
                            written.replacing(productsBox.value(), *key, p);
                            clientProduct = coded;
                        }
                    }
                    break;
                }
        const qint64 s = lenientWhole(st.shopProduct->prix.value_or(QString()));
        if (!clientProduct) {
            auto p = std::make_shared<AllProduct>();
            p->pid = id;
            p->nom = typedName.isEmpty() ? QStringLiteral("Produit UPC: ") + code : typedName;
            p->prix = QString::number(s);
            p->quant = QStringLiteral("0");
            p->upcean = code;
            p->image = QStringLiteral("default.png");
            p->tpd = QStringLiteral("Produit");
            p->shopid = shopId;
            p->typec = QString();
            p->auteur = token;
            const StoreResult<quint32> added =
                productsBox.ok() ? productsBox.value().add(p) : StoreResult<quint32>(productsBox.status());
            if (!added.ok())
                return refuse(QStringLiteral("le produit reçu n'a pas pu être enregistré"), added.errorString());
            written.added(productsBox.value(), StoreKey(added.value()));
            clientProduct = p;
            created = true;
            Json row = Json::object();
            row["pid"] = trocStd(p->pid);
            row["nom"] = trocStd(p->nom);
            row["prix"] = trocStd(p->prix);
            row["quant"] = trocStd(p->quant);
            row["upcean"] = trocStd(p->upcean);
            row["image"] = trocStd(p->image);
            row["tpd"] = trocStd(p->tpd);
            RecordChange change;
            change.upid = BusinessId::nextText();
            change.auteur = token;
            change.keyp = id;
            change.table = QStringLiteral("product");
            change.action = QStringLiteral("create");
            change.data = Json::array({row});
            // No request creates it: the synchronisation carries it, online or not.
            written.hold(change);
        }

        // Amounts: what the customer settles is d when d > 0, else nothing.
        const qint64 d = st.typedDifference();
        const qint64 c = lenientWhole(clientProduct->prix.value_or(QString()));
        const qint64 settled = d > 0 ? d : 0;
        const bool onCredit = mode == QStringLiteral("Crédit") || mode == QLatin1String("Credit");
        const QString type = onCredit ? QStringLiteral("2") : QStringLiteral("1");
        const QString products2 =
            SaleRequest::barterSummary(clientProduct->nom.value_or(QString()), st.shopProduct->nom.value_or(QString()));

        auto troc = std::make_shared<AllTroc>();
        troc->trocid = id;
        troc->date = date;
        troc->montant = QString::number(settled);
        troc->clientProductId = clientProduct->pid.value_or(QString());
        troc->clientProductName = clientProduct->nom.value_or(QString());
        troc->clientProductUpc = clientProduct->upcean.value_or(QString());
        troc->clientProductPrice = clientProduct->prix.value_or(QString());
        troc->clientProductQuantity = 1;
        troc->shopProductId = st.shopProduct->pid.value_or(QString());
        troc->shopProductName = st.shopProduct->nom.value_or(QString());
        troc->shopProductUpc = st.shopProduct->upcean.value_or(QString());
        troc->shopProductPrice = st.shopProduct->prix.value_or(QString());
        troc->shopProductQuantity = 1;
        troc->difference = QString::number(d);
        troc->client = uid;
        troc->auteur = token;
        troc->motif = QStringLiteral("Troc: ") + products2;
        // The sale below carries the exchange's id.
        troc->venteId = id;
        troc->notes = AllTroc::notesForDifference(d);
        auto trocs = Boxes::getTrocs();
        const StoreResult<quint32> trocKey = trocs.ok() ? trocs.value().add(troc) : StoreResult<quint32>(trocs.status());
        if (!trocKey.ok())
            return refuse(QStringLiteral("l'échange n'a pas pu être écrit sur l'appareil"), trocKey.errorString());
        written.added(trocs.value(), StoreKey(trocKey.value()));

        auto vente = std::make_shared<AllVente>();
        vente->vid = id;
        vente->date = date;
        vente->montant = QString::number(settled);
        vente->type = type;
        vente->client = uid;
        vente->recu = (onCredit || d <= 0) ? QStringLiteral("0") : QString::number(d);
        vente->motif = QStringLiteral("Troc [") + mode + QStringLiteral("]: ") + products2;
        vente->mode = QStringLiteral("Troc");
        vente->cpar = d < 0 ? QStringLiteral("Réduction") : QString();
        vente->mtc = QString::number(d < 0 ? -d : d);
        vente->tva_enabled = QStringLiteral("0");
        vente->tva_rate = QStringLiteral("0");
        vente->tva_amount = QStringLiteral("0");
        vente->subtotal = QString::number(settled);
        vente->auteur = token;
        auto ventes = Boxes::getVentes();
        const StoreResult<quint32> venteKey = ventes.ok() ? ventes.value().add(vente) : StoreResult<quint32>(ventes.status());
        if (!venteKey.ok())
            return refuse(QStringLiteral("la vente de l'échange n'a pas pu être écrite sur l'appareil"), venteKey.errorString());
        written.added(ventes.value(), StoreKey(venteKey.value()));

        std::optional<RecordChange> paidOutChange;
        std::shared_ptr<AllVente> paidOut;
        if (d < 0) {
            TrocPaidOut out = trocPaidOut(-d, date, products2, token);
            const StoreResult<quint32> key = ventes.value().add(out.record);
            if (!key.ok())
                return refuse(QStringLiteral("la différence payée au client n'a pas pu être écrite sur l'appareil"),
                              key.errorString());
            written.added(ventes.value(), StoreKey(key.value()));
            RecordChange change;
            change.upid = out.record->vid.value_or(QString());
            change.auteur = token;
            change.keyp = QString::number(key.value());
            change.table = QStringLiteral("vente");
            change.action = QStringLiteral("create");
            change.data = Json::array({out.row});
            paidOutChange = change;
            paidOut = out.record;
        }

        // Two movements through the stock service, part of the exchange.
        StockUpdateOptions in;
        in.notes = QStringLiteral("Échange avec ") + st.shopProduct->nom.value_or(QString());
        in.referenceId = vente->vid;
        in.unitPrice = double(c);
        in.batch = &written;
        const StockOutcome added = StockService::instance().updateStock(
            clientProduct->pid.value_or(QString()),
            created ? QStringLiteral("Troc - Nouveau produit reçu du client") : QStringLiteral("Troc - Produit reçu du client (quantité incrémentée)"),
            StockMovementType::ACHAT, 1, in);
        if (!added) {
            Log::write(QStringLiteral("❌ Erreur lors de l'ajout du stock (produit client): ") + added.errorString());
            return refuse(QStringLiteral("le stock du produit reçu n'a pas pu être mis à jour"), added.errorString());
        }
        StockUpdateOptions out;
        out.notes = QStringLiteral("Échange avec ") + clientProduct->nom.value_or(QString());
        out.referenceId = vente->vid;
        out.unitPrice = double(s);
        out.batch = &written;
        const StockOutcome removed = StockService::instance().updateStock(
            st.shopProduct->pid.value_or(QString()), QStringLiteral("Troc - Produit donné au client"), StockMovementType::VENTE, -1, out);
        if (!removed) {
            Log::write(QStringLiteral("❌ Erreur lors de la diminution du stock (produit magasin): ") + removed.errorString());
            return refuse(QStringLiteral("le stock du produit donné n'a pas pu être mis à jour"), removed.errorString());
        }

        // Cart lines and sold lines.
        Json cartLines = Json::array();
        QList<std::shared_ptr<AllItem>> soldLines;
        for (const auto &p : {clientProduct, st.shopProduct}) {
            const auto key = trocProductKey(p);
            Json line = Json::object();
            line["key"] = JsonText::toStd(key ? QString::number(*key) : QString());
            line["pid"] = trocStd(p->pid);
            line["nom"] = trocStd(p->nom);
            line["prix"] = trocStd(p->prix);
            line["qt"] = "01";
            line["image"] = trocStd(p->image);
            cartLines.push_back(line);
            auto item = std::make_shared<AllItem>();
            item->id = BusinessId::nextText();
            // The product's id: synchronised lines are matched on it.
            item->pid = p->pid.value_or(QString());
            item->prix = p->prix.value_or(QString());
            item->nom = p->nom.value_or(QString());
            item->quant = QStringLiteral("01");
            item->vid = vente->vid;
            soldLines << item;
        }
        auto items = Boxes::getItems();
        const StoreResult<QList<quint32>> itemKeys =
            items.ok() ? items.value().addAll(soldLines) : StoreResult<QList<quint32>>(items.status());
        if (!itemKeys.ok())
            return refuse(QStringLiteral("les lignes de l'échange n'ont pas pu être écrites sur l'appareil"), itemKeys.errorString());
        written.added(items.value(), itemKeys.value());

        Json saleRow = SaleRequest::saleRow(*vente, QStringLiteral("Troc"), cartLines, token);
        saleRow.erase("debut_echeance");
        saleRow.erase("fin_echeance");
        saleRow.erase("labo");
        saleRow["motif"] = trocStd(vente->motif);
        const RecordChange saleChange = SaleRequest::saleChange(*vente, venteKey.value(), saleRow, token);
        RecordChange trocChange;
        trocChange.upid = BusinessId::nextText();
        trocChange.auteur = token;
        trocChange.keyp = id;
        trocChange.table = QStringLiteral("troc");
        trocChange.action = QStringLiteral("create");
        trocChange.data = Json::array({trocRow(*troc)});

        if (!online) {
            written.hold(saleChange);
            written.hold(trocChange);
            if (paidOutChange)
                written.hold(*paidOutChange);
        }
        if (!written.queueHeld())
            return refuse(QStringLiteral("les modifications n'ont pas pu être gardées pour l'envoi"), QStringLiteral("updates"));
        written.commit();
        QPointer<QWidget> window = self->window();
        auto reported = std::make_shared<int>(0);
        if (!online) {
            trocReport(window, reported, OfflineWrite::Result());
        } else {
            if (walkInToSend) {
                SaleRequest::logRequest(QStringLiteral("users&create"), walkInToSend->request);
                SaleRequest::sendWalkInCustomer(*walkInToSend, true, nullptr, trocRequestTimeoutMs());
            }
            SaleRequest::SaleFields fields{token, shopId, device, type, QStringLiteral("Troc"), uid};
            ApiRequest sale = SaleRequest::createVenteRequest(*vente, cartLines, saleChange.envelope(), fields);
            sale.version = QStringLiteral("v1");
            sale.timeout(trocRequestTimeoutMs());
            for (auto &[fieldName, value] : sale.fields)
                if (fieldName == QLatin1String("motif"))
                    value = vente->motif.value_or(QString());
            SaleRequest::logRequest(QStringLiteral("createVente (troc)"), sale);
            OfflineWriteOptions saleOptions;
            saleOptions.online = true;
            saleOptions.accept = SaleRequest::acceptsSaleAnswer;
            saleOptions.acknowledgementInid = BusinessId::nextText();
            saleOptions.logName = QStringLiteral("vente troc");
            OfflineWrite::submit(saleChange, sale, nullptr, [vid = id, window, reported](const OfflineWrite::Result &r) {
                (void)SaleRequest::readSaleAnswer(r.reply, QStringLiteral("Troc"), vid);
                if (!r.sent())
                    Log::write(QStringLiteral("Erreur envoi vente troc: ")
                               + (r.reply.answered() ? QStringLiteral("réponse %1 non confirmée").arg(r.reply.status) : r.reply.error));
                trocReport(window, reported, r);
            }, saleOptions);

            ApiRequest trocRequest = ApiRequest::multipart(QStringLiteral("createTroc"));
            trocRequest.timeout(trocRequestTimeoutMs());
            trocRequest.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
            SaleRequest::logDeviceField(device);
            if (!device.isEmpty())
                trocRequest.field(QStringLiteral("device"), device);
            trocRequest.field(QStringLiteral("trocid"), id)
                .field(QStringLiteral("data"), JsonText::toQString(trocChange.envelope().dump()));
            SaleRequest::logRequest(QStringLiteral("createTroc"), trocRequest);
            OfflineWriteOptions trocOptions;
            trocOptions.online = true;
            trocOptions.accept = trocAcceptsAnswer;
            trocOptions.acknowledgementInid = BusinessId::nextText();
            trocOptions.logName = QStringLiteral("troc");
            OfflineWrite::submit(trocChange, trocRequest, nullptr, [window, reported](const OfflineWrite::Result &r) {
                trocLogAnswer(r);
                trocReport(window, reported, r);
            }, trocOptions);

            if (paidOutChange) {
                ApiRequest request = trocPaidOutRequest(*paidOut, *paidOutChange, token, shopId, device);
                SaleRequest::logRequest(QStringLiteral("createVente (différence du troc)"), request);
                OfflineWriteOptions options;
                options.online = true;
                options.logName = QStringLiteral("différence du troc");
                options.acknowledgementInid = paidOut->vid.value_or(QString());
                options.requireUpid();
                OfflineWrite::submit(*paidOutChange, request, nullptr,
                                     [window, reported](const OfflineWrite::Result &r) { trocReport(window, reported, r); }, options);
            }
        }

        const AllTroc recorded = *troc;
        emit self->recorded(recorded);
        QTimer::singleShot(trocReceiptDelayMs(), self, [self, recorded] {
            if (!self)
                return;
            self->m_state->busy = false;
            self->refresh();
            self->openReceipt(recorded);
        });
    });
}

void TrocPage::openReceipt(const AllTroc &troc)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new TrocRecu(troc));
    QPointer<TrocPage> self(this);
    QPointer<Navigator> guard(nav);
    connect(route, &PageRoute::popped, this, [self, guard] {
        if (!self || !guard)
            return;
        QTimer::singleShot(0, guard, [self, guard] {
            if (self && guard && guard->canPop() && guard->currentPage() == self)
                guard->pop(true);
        });
    });
}
