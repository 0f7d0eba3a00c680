/*
 * Records a barter at the counter, in which one unit received from the customer is swapped for one
 * unit of the shop's stock and any price difference is settled. createTroc checks the entries and
 * the stock, then recordTroc gathers the customer, the products and the amounts and gives a
 * SaleWriter a SaleInput made of callbacks. Those callbacks share one TrocExchange, which fills up
 * as the batch is written and is read again when the requests are sent. The sale is written before
 * the exchange record and any payout, and online requests for those two start after the writer
 * reports the sale recorded.
 */
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "vente/troc/troc_page.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/caisse_helper.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "vente/troc/troc_page_state.h"
#include "vente/troc/troc_recu.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

// Returns a reference to a function-local static, so setReceiptDelayForTesting assigns straight
// through it. The value is shared by every page in the process and keeps a changed delay until it
// is set again.
int &trocReceiptDelayMs()
{
    static int ms = 2000;
    return ms;
}

// Works like the receipt delay: the static starts from SaleRequest::timeoutMs on the first call,
// and a test's override then applies to the sale, walk-in customer, exchange and payout requests,
// which read it as they are built.
int &trocRequestTimeoutMs()
{
    static int ms = SaleRequest::timeoutMs;
    return ms;
}

// An absent text becomes an empty one, so the JSON rows built with this hold a string where the
// record has no value, rather than a null.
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
    // Matches the same object first, then an equal pid. The last test requires the wanted product
    // to have a pid, since two absent optionals compare equal and would otherwise match any
    // product without one. An entry whose key is not an integer is passed over and the search goes
    // on.
    for (const auto &[key, p] : box.value().toMap())
        if (p == product || (p && p->pid == product->pid && product->pid))
            if (key.isInteger())
                return key.integer();
    return std::nullopt;
}

// Builds the row that travels in the exchange's RecordChange. Absent texts are sent as empty
// strings and absent quantities as 1, while absent notes stay a JSON null so that they remain
// distinct from an empty note.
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

// Builds the record and its JSON row side by side, so a field changed in one has to be changed in
// the other. The amount is expected above 0, the caller having flipped the sign: a difference of
// -500 arrives as 500 and is stored as montant "500".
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
    row["mode"] = trocStd(v->mode);
    row["cpar"] = "";
    row["mtc"] = "";
    row["auteur"] = JsonText::toStd(token);
    row["items"] = "";
    // The point of sale and the register are left out of the row when they are empty, instead of
    // being sent as empty strings. trocPaidOutRequest applies the same rule to its form fields.
    if (!v->pointDeVenteId.value_or(QString()).isEmpty())
        row["point_de_vente_id"] = trocStd(v->pointDeVenteId);
    if (!v->caisseId.value_or(QString()).isEmpty())
        row["caisse_id"] = trocStd(v->caisseId);
    out.row = row;
    return out;
}

// Repeats the payout as form fields and adds the envelope of the change already held in the batch.
// Taking that same change, rather than making a new one, keeps the upid of the direct request
// equal to that of the queued entry.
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
        .field(QStringLiteral("mode"), v.mode.value_or(QString()))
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

// Looks at the start of the trimmed body, ignoring case, so leading blank lines do not hide an
// HTML page. A body that merely contains HTML further on is not counted.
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
    // The shared counter holds the worst level already shown: 0 for nothing, 1 for queued, 2 for
    // lost. If the sale is queued, the first message appears; an exchange record queued after it
    // stays silent, since 1 >= 1; a payout then lost still shows its error, since 1 < 2. The
    // seller therefore sees no repeat, but a worse outcome gets through.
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

// Sorts the outcome from the outermost failure inwards: no answer, a status other than 200, an
// HTML page, unreadable JSON, then accepted or unexpected JSON. The order matters because each
// later branch relies on the earlier ones being ruled out; an HTML page, for instance, would
// otherwise be logged as a JSON parsing error.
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
        // Reading upid as a string relies on trocAcceptsAnswer, the acceptance test given with
        // this request, which demands a text upid. Loosening that test would let
        // get<std::string>() meet another JSON type and throw.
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

// Refuses early, with a message, when the received product has no code, the shop product is not
// named or not matched, or its stock is below 1. Nothing is written here; the work goes on in
// recordTroc once the connection check answers.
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
    // The exchange gives away one whole unit, so a fractional remainder is refused too: 0.5 fails
    // this test while 1 passes.
    if (available < 1) {
        showSnackBar(this, QStringLiteral("Stock insuffisant. Disponible: ") + QString::number(available), SnackBar::Kind::Error, 4000);
        return;
    }

    // Set before the asynchronous connection check, so a second press during the wait stops at the
    // guard above. It stays set through the write and the receipt pause, and is cleared when the
    // receipt opens or when the write fails.
    s.busy = true;
    refresh();
    QPointer<TrocPage> self(this);
    // The mode and the code are captured as they were when the seller confirmed. The guarded
    // pointer covers a page closed while the check is still running.
    InternetHelper::instance().hasConnection(this, [self, mode, code](bool online) {
        if (self)
            self->recordTroc(online, mode, code);
    });
}

namespace {

// What the exchange writes besides the sale, filled as its write goes on.
struct TrocExchange {
    // One instance is shared by the writer's callbacks and the completion handlers through a
    // shared_ptr. trocChooseClientProduct sets created or coded, not both, and the fields from
    // troc onwards are filled by trocWriteExchange, so a null troc means that the exchange record
    // has not been written.
    std::shared_ptr<AllProduct> clientProduct;
    std::shared_ptr<AllProduct> shopProduct;
    // The customer's product as it is to be stored: new, or given its code.
    bool created = false;
    bool coded = false;
    std::optional<quint32> clientKey;
    Json cartLines = Json::array();
    std::shared_ptr<AllTroc> troc;
    RecordChange trocChange;
    std::optional<RecordChange> paidOutChange;
    std::shared_ptr<AllVente> paidOut;
};

// A product without a store key gets an empty key text. That is the case for a new customer
// product at first, and its line is rebuilt once the product has been stored.
Json trocCartLine(const AllProduct &p, const std::optional<quint32> &key)
{
    Json line = Json::object();
    line["key"] = JsonText::toStd(key ? QString::number(*key) : QString());
    line["pid"] = trocStd(p.pid);
    line["nom"] = trocStd(p.nom);
    line["prix"] = trocStd(p.prix);
    line["qt"] = "01";
    line["image"] = trocStd(p.image);
    return line;
}

// The customer's product, stored new or with its code, in the exchange's batch.
QString trocWriteClientProduct(TrocExchange &x, const QString &vid, const QString &token, RecordBatch &written)
{
    if (!x.created && !x.coded)
        return QString();
    auto productsBox = Boxes::getProducts();
    if (!productsBox.ok())
        return QStringLiteral("le produit reçu n'a pas pu être enregistré");
    if (x.coded) {
        // The stored product is read before the put, because afterwards the box holds the coded
        // copy and the batch could no longer be given the previous value. A coded product has a
        // clientKey by construction, which makes the dereference valid here.
        const auto before = productsBox.value().get(StoreKey(*x.clientKey));
        if (const StoreStatus put = productsBox.value().put(StoreKey(*x.clientKey), x.clientProduct); !put.ok()) {
            Log::error(QStringLiteral("Erreur enregistrement du troc: ") + put.errorString());
            return QStringLiteral("le code du produit reçu n'a pas pu être enregistré");
        }
        written.replacing(productsBox.value(), StoreKey(*x.clientKey), before);
        return QString();
    }
    AllProduct &p = *x.clientProduct;
    // The new product takes the sale's id as its pid. It has to be set before the add and before
    // the row is built, and trocLineStock later compares this pid to tell the two sides of the
    // exchange apart.
    p.pid = vid;
    const StoreResult<quint32> added = productsBox.value().add(x.clientProduct);
    if (!added.ok()) {
        Log::error(QStringLiteral("Erreur enregistrement du troc: ") + added.errorString());
        return QStringLiteral("le produit reçu n'a pas pu être enregistré");
    }
    written.added(productsBox.value(), StoreKey(added.value()));
    // Kept so that the writeBefore callback can rebuild the first cart line with the key the box
    // has just assigned.
    x.clientKey = added.value();
    Json row = Json::object();
    row["pid"] = trocStd(p.pid);
    row["nom"] = trocStd(p.nom);
    row["prix"] = trocStd(p.prix);
    row["quant"] = trocStd(p.quant);
    row["upcean"] = trocStd(p.upcean);
    row["image"] = trocStd(p.image);
    row["tpd"] = trocStd(p.tpd);
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.keyp = vid;
    change.table = QStringLiteral("product");
    change.action = QStringLiteral("create");
    change.data = Json::array({row});
    // No request creates it: the synchronisation carries it, online or not.
    written.hold(change);
    return QString();
}

// Who the exchange is with: the chosen customer, else the one typed in.
struct TrocCustomer {
    QString uid;
    QString name;
    QString phone;
    QString email;
};

// A chosen customer wins over typed text, and optional fields it lacks become empty. A typed
// customer has an empty uid. The email comes from the screen's own field in both cases, not from
// the chosen customer's record.
TrocCustomer trocCustomerOf(const TrocPageState &st)
{
    TrocCustomer who;
    if (st.client) {
        who.uid = st.client->uid.value_or(QString());
        who.name = st.client->nom.value_or(QString());
        who.phone = st.client->telephone.value_or(QString());
    } else {
        who.name = st.clientName.trimmed();
        who.phone = st.clientPhone.trimmed();
    }
    who.email = st.clientEmail.trimmed();
    return who;
}

// The customer's product: found, by code, by name, else a new one priced as
// the shop's (`shopPrice`). The stored ones change only in the exchange's
// write.
void trocChooseClientProduct(TrocExchange &x, const TrocPageState &st, const QString &code, qint64 shopPrice,
                             const QString &shopId, const QString &token)
{
    const auto productsBox = Boxes::getProducts();
    const auto products = productsBox.ok() ? productsBox.value().values() : QList<std::shared_ptr<AllProduct>>();
    // The product already found on the screen takes precedence over both searches. The code search
    // needs at least 4 characters, so a code such as "123" goes straight to the name search, which
    // compares whole names without regard to case.
    x.clientProduct = st.foundClientProduct;
    if (!x.clientProduct && code.size() > 3)
        for (const auto &p : products)
            if (p && p->upcean.value_or(QString()) == code) {
                x.clientProduct = p;
                break;
            }
    const QString typedName = st.productName->text().trimmed();
    if (!x.clientProduct && !typedName.isEmpty())
        for (const auto &p : products)
            if (p && p->nom.value_or(QString()).toLower() == typedName.toLower()) {
                x.clientProduct = p;
                if (p->upcean.value_or(QString()).isEmpty()) {
                    if (const auto key = trocProductKey(p)) {
                        // Copies the product before giving it the code, because the stored object
                        // is shared with the box and the screen and must stay unchanged until the
                        // batch is written. If the product's key cannot be found, it is used as it
                        // is, without the code.
                        auto coded = std::make_shared<AllProduct>(*p);
                        coded->upcean = code;
                        x.clientProduct = coded;
                        x.clientKey = key;
                        x.coded = true;
                    }
                }
                break;
            }
    // Nothing matched, so a product is prepared but not stored. Its quant is "0" because the unit
    // received arrives as a stock movement of +1; starting from 1 would count it twice. Without a
    // typed name, the name is made from the code.
    if (!x.clientProduct) {
        auto p = std::make_shared<AllProduct>();
        p->nom = typedName.isEmpty() ? QStringLiteral("Produit UPC: ") + code : typedName;
        p->prix = QString::number(shopPrice);
        p->quant = QStringLiteral("0");
        p->upcean = code;
        p->image = QStringLiteral("default.png");
        p->tpd = QStringLiteral("Produit");
        p->shopid = shopId;
        p->typec = QString();
        p->auteur = token;
        x.clientProduct = p;
        x.created = true;
    } else if (!x.clientKey) {
        x.clientKey = trocProductKey(x.clientProduct);
    }
}

// The exchange's money: `difference` is what the customer pays on top
// (below 0, what the shop pays out); the sale records only what is settled.
struct TrocAmounts {
    qint64 difference = 0;
    qint64 clientPrice = 0;
    qint64 shopPrice = 0;
    qint64 settled = 0;
    bool onCredit = false;
    QString type;
    QString summary;
    QString motif;
};

// The sale's own fields of an exchange, once the writer has filled it.
void trocShapeSale(AllVente &vente, const TrocAmounts &a, const QString &token)
{
    const AllVente fresh;
    const qint64 d = a.difference;
    vente.montant = QString::number(a.settled);
    vente.type = a.type;
    vente.recu = (a.onCredit || d <= 0) ? QStringLiteral("0") : QString::number(d);
    vente.motif = a.motif;
    vente.mode = QStringLiteral("Troc");
    vente.cpar = d < 0 ? QStringLiteral("Réduction") : QString();
    vente.mtc = QString::number(d < 0 ? -d : d);
    vente.tva_enabled = QStringLiteral("0");
    vente.tva_rate = QStringLiteral("0");
    vente.tva_amount = QStringLiteral("0");
    vente.subtotal = QString::number(a.settled);
    vente.auteur = token;
    // Puts back the values of a default-built sale, so the due dates and the point of sale set
    // earlier on this record are not kept.
    vente.debut_echeance = fresh.debut_echeance;
    vente.fin_echeance = fresh.fin_echeance;
    vente.pointDeVenteId = fresh.pointDeVenteId;
}

// The customer's product comes into stock, the shop's leaves it. The same
// product on both sides leaves the stock as it was.
std::optional<SaleLineStock> trocLineStock(const TrocExchange &x, const AllProduct &product, const TrocAmounts &a)
{
    const QString pid = product.pid.value_or(QString());
    const QString clientPid = x.clientProduct->pid.value_or(QString());
    const QString shopPid = x.shopProduct->pid.value_or(QString());
    // Compares ids rather than pointers, since the coded product is a copy and may stand for the
    // same catalogue entry as the shop's product. Without this test both cart lines would match
    // the first branch below and add 2 units instead of leaving the stock alone.
    if (clientPid == shopPid)
        return std::nullopt;
    SaleLineStock move;
    if (pid == clientPid) {
        move.type = StockMovementType::ACHAT;
        move.reason = x.created ? QStringLiteral("Troc - Nouveau produit reçu du client")
                                : QStringLiteral("Troc - Produit reçu du client (quantité incrémentée)");
        move.quantity = 1;
        move.unitPrice = double(a.clientPrice);
        move.notes = QStringLiteral("Échange avec ") + x.shopProduct->nom.value_or(QString());
        return move;
    }
    if (pid == shopPid) {
        move.type = StockMovementType::VENTE;
        move.reason = QStringLiteral("Troc - Produit donné au client");
        move.quantity = -1;
        move.unitPrice = double(a.shopPrice);
        move.notes = QStringLiteral("Échange avec ") + x.clientProduct->nom.value_or(QString());
        return move;
    }
    return std::nullopt;
}

// The exchange record, and what the shop pays out when the customer's
// product is worth more, in the sale's batch after its lines. A text says
// why they could not be written.
QString trocWriteExchange(TrocExchange &x, const AllVente &vente, const TrocAmounts &a, const QString &token,
                          RecordBatch &written)
{
    const qint64 d = a.difference;
    const QString vid = vente.vid.value_or(QString());
    auto troc = std::make_shared<AllTroc>();
    // The exchange takes the sale's own id for trocid and venteId, which ties the two records
    // together; its date and amount are copied from the sale as well.
    troc->trocid = vid;
    troc->date = vente.date;
    troc->montant = vente.montant;
    troc->clientProductId = x.clientProduct->pid.value_or(QString());
    troc->clientProductName = x.clientProduct->nom.value_or(QString());
    troc->clientProductUpc = x.clientProduct->upcean.value_or(QString());
    troc->clientProductPrice = x.clientProduct->prix.value_or(QString());
    troc->clientProductQuantity = 1;
    troc->shopProductId = x.shopProduct->pid.value_or(QString());
    troc->shopProductName = x.shopProduct->nom.value_or(QString());
    troc->shopProductUpc = x.shopProduct->upcean.value_or(QString());
    troc->shopProductPrice = x.shopProduct->prix.value_or(QString());
    troc->shopProductQuantity = 1;
    troc->difference = QString::number(d);
    troc->client = vente.client.value_or(QString());
    troc->auteur = token;
    troc->motif = QStringLiteral("Troc: ") + a.summary;
    troc->venteId = vid;
    troc->notes = AllTroc::notesForDifference(d);
    auto trocs = Boxes::getTrocs();
    // A box that did not open is turned into a failed result, so the single check below covers
    // both an unavailable box and a failed add.
    const StoreResult<quint32> trocKey = trocs.ok() ? trocs.value().add(troc) : StoreResult<quint32>(trocs.status());
    if (!trocKey.ok()) {
        Log::error(QStringLiteral("Erreur enregistrement du troc: ") + trocKey.errorString());
        return QStringLiteral("l'échange n'a pas pu être écrit sur l'appareil");
    }
    written.added(trocs.value(), StoreKey(trocKey.value()));
    x.troc = troc;
    // The change is kept in the exchange as well as held in the batch, because trocSendExchange
    // later submits this very change, with the same upid.
    x.trocChange.upid = BusinessId::nextText();
    x.trocChange.auteur = token;
    x.trocChange.keyp = vid;
    x.trocChange.table = QStringLiteral("troc");
    x.trocChange.action = QStringLiteral("create");
    x.trocChange.data = Json::array({trocRow(*troc)});
    written.hold(x.trocChange);
    // Zero or above means the shop owes nothing, so no expense is written. For a difference of
    // -500 the code goes on and records a payout of 500, carrying the sale's date.
    if (d >= 0)
        return QString();
    TrocPaidOut out = trocPaidOut(-d, vente.date.value_or(QString()), a.summary, token);
    auto ventes = Boxes::getVentes();
    const StoreResult<quint32> key =
        ventes.ok() ? ventes.value().add(out.record) : StoreResult<quint32>(ventes.status());
    if (!key.ok()) {
        Log::error(QStringLiteral("Erreur enregistrement du troc: ") + key.errorString());
        return QStringLiteral("la différence payée au client n'a pas pu être écrite sur l'appareil");
    }
    written.added(ventes.value(), StoreKey(key.value()));
    RecordChange change;
    // The payout's own vid serves as the upid and again as acknowledgementInid when it is sent.
    // Its keyp is the key given by the sales box, unlike the exchange change above, whose keyp is
    // the sale's id.
    change.upid = out.record->vid.value_or(QString());
    change.auteur = token;
    change.keyp = QString::number(key.value());
    change.table = QStringLiteral("vente");
    change.action = QStringLiteral("create");
    change.data = Json::array({out.row});
    written.hold(change);
    x.paidOutChange = change;
    x.paidOut = out.record;
    return QString();
}

// The counter's write of an exchange (whole or not at all, register rule,
// refusals, an id and a date of its own when recorded): the customer, the
// new product, the sale, the two movements, the lines, then the exchange
// record and what the shop pays out, all in one batch.
SaleInput trocSaleInput(const std::shared_ptr<TrocExchange> &x, const TrocCustomer &who, const TrocAmounts &a,
                        bool online, const QString &token, const QString &shopId, const QString &device)
{
    SaleInput input;
    input.online = online;
    // Read from the cart lines as they stand now. For a new customer product the first line still
    // lacks its pid and key, which writeBefore fills in on both the shared JSON and the input.
    input.lines = CartLine::readAll(x->cartLines);
    input.type = a.type;
    input.mode = QStringLiteral("Troc");
    input.stampsCaisse = false;
    input.waitsForPaymentLink = false;
    input.eachLineItsOwnId = true;
    input.resolveCustomer = [who](const ContactInfo &) {
        CheckoutCustomer::Resolved r;
        r.id = who.uid;
        r.name = who.name;
        r.phone = who.phone;
        // A typed phone alone is enough to count as a customer, as is a name alone.
        r.isList = !who.name.isEmpty() || !who.phone.isEmpty();
        return r;
    };
    input.shapeWalkIn = [email = who.email](AllUser &user) {
        if (!email.isEmpty())
            user.email = email;
    };
    input.writeBefore = [x, token](SaleInput &in, const QString &vid, RecordBatch &written) {
        const QString why = trocWriteClientProduct(*x, vid, token, written);
        if (why.isEmpty() && x->created) {
            // Index 0 is the customer's product because recordTroc pushes it first. The JSON copy
            // must be updated along with the input's line, since the row and the request are built
            // from x->cartLines later.
            x->cartLines[0] = trocCartLine(*x->clientProduct, x->clientKey);
            in.lines[0] = CartLine::read(x->cartLines[0]);
        }
        return why;
    };
    input.shapeSale = [a, token](AllVente &vente) { trocShapeSale(vente, a, token); };
    input.saleRow = [x, token](const AllVente &vente) {
        Json row = SaleRequest::saleRow(vente, QStringLiteral("Troc"), CartLine::readAll(x->cartLines), token);
        row.erase("debut_echeance");
        row.erase("fin_echeance");
        row.erase("labo");
        row["motif"] = trocStd(vente.motif);
        return row;
    };
    input.saleRequest = [x, token, shopId, device, type = a.type](const AllVente &vente, const Json &envelope) {
        SaleRequest::SaleFields fields{token, shopId, device, type, QStringLiteral("Troc"), vente.client.value_or(QString())};
        ApiRequest sale = SaleRequest::createVenteRequest(vente, CartLine::readAll(x->cartLines), envelope, fields);
        sale.version = QStringLiteral("v1");
        sale.timeout(trocRequestTimeoutMs());
        // The motif is replaced in the finished request so that the form field matches the one
        // trocShapeSale put on the record and saleRow put in the row.
        for (auto &[fieldName, value] : sale.fields)
            if (fieldName == QLatin1String("motif"))
                value = vente.motif.value_or(QString());
        SaleRequest::logRequest(QStringLiteral("createVente (troc)"), sale);
        return sale;
    };
    input.shapeWalkInRequest = [](ApiRequest &request) { request.timeout(trocRequestTimeoutMs()); };
    input.lineStock = [x, a](const CartLine &, const AllProduct &product, double) {
        return trocLineStock(*x, product, a);
    };
    input.writeAfter = [x, a, token](const AllVente &vente, quint32, RecordBatch &written) {
        return trocWriteExchange(*x, vente, a, token, written);
    };
    return input;
}

// The exchange record and what the shop paid out, sent from their places in
// the queue behind the sale once it is recorded online.
void trocSendExchange(const TrocExchange &x, const QString &token, const QString &shopId, const QString &device,
                      QPointer<QWidget> window, const std::shared_ptr<int> &reported)
{
    ApiRequest trocRequest = ApiRequest::multipart(QStringLiteral("createTroc"));
    trocRequest.timeout(trocRequestTimeoutMs());
    trocRequest.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    SaleRequest::logDeviceField(device);
    if (!device.isEmpty())
        trocRequest.field(QStringLiteral("device"), device);
    // Sends the envelope of the change written with the batch, so the direct request and the
    // stored entry describe the same exchange.
    trocRequest.field(QStringLiteral("trocid"), x.troc->trocid.value_or(QString()))
        .field(QStringLiteral("data"), JsonText::toQString(x.trocChange.envelope().dump()));
    SaleRequest::logRequest(QStringLiteral("createTroc"), trocRequest);
    OfflineWriteOptions trocOptions;
    trocOptions.online = true;
    trocOptions.accept = trocAcceptsAnswer;
    trocOptions.acknowledgementInid = BusinessId::nextText();
    trocOptions.logName = QStringLiteral("troc");
    OfflineWrite::submit(
        x.trocChange, trocRequest, nullptr,
        [window, reported](const OfflineWrite::Result &r) {
        trocLogAnswer(r);
        trocReport(window, reported, r);
        },
        trocOptions);
    // paidOutChange and paidOut are set together, and after everything that can fail in
    // trocWriteExchange, so testing the first is enough before dereferencing both.
    if (!x.paidOutChange)
        return;
    ApiRequest request = trocPaidOutRequest(*x.paidOut, *x.paidOutChange, token, shopId, device);
    SaleRequest::logRequest(QStringLiteral("createVente (différence du troc)"), request);
    OfflineWriteOptions options;
    options.online = true;
    options.logName = QStringLiteral("différence du troc");
    options.acknowledgementInid = x.paidOut->vid.value_or(QString());
    options.requireUpid();
    // The message goes to the window, not to the page, so it can still be shown after the seller
    // has left the barter page while the window stays open.
    OfflineWrite::submit(
        *x.paidOutChange, request, nullptr,
        [window, reported](const OfflineWrite::Result &r) { trocReport(window, reported, r); }, options);
}

} // namespace

void TrocPage::recordTroc(bool online, const QString &mode, const QString &code)
{
    TrocPageState &st = *m_state;
    const Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = getDeviceInfoForRequest();
    const TrocCustomer who = trocCustomerOf(st);

    auto x = std::make_shared<TrocExchange>();
    x->shopProduct = st.shopProduct;
    TrocAmounts a;
    a.shopPrice = Money::readWholeOr0(st.shopProduct->prix.value_or(QString()), QStringLiteral("[Troc]"));
    // Has to run before the client price is read, as it may create the product at the shop's
    // price: with a shop product at 5000 and an unknown received one, both prices come out as
    // 5000.
    trocChooseClientProduct(*x, st, code, a.shopPrice, shopId, token);

    // What the customer settles is the difference when above 0, else nothing.
    a.difference = st.typedDifference();
    a.clientPrice = Money::readWholeOr0(x->clientProduct->prix.value_or(QString()), QStringLiteral("[Troc]"));
    a.settled = a.difference > 0 ? a.difference : 0;
    // Both the accented and the unaccented spelling count as credit. Any other mode gives type "1"
    // and counts the difference as paid.
    a.onCredit = mode == QStringLiteral("Crédit") || mode == QLatin1String("Credit");
    a.type = a.onCredit ? QStringLiteral("2") : QStringLiteral("1");
    a.summary =
        SaleRequest::barterSummary(x->clientProduct->nom.value_or(QString()), st.shopProduct->nom.value_or(QString()));
    a.motif = QStringLiteral("Troc [") + mode + QStringLiteral("]: ") + a.summary;
    // The order is relied upon: writeBefore rewrites index 0 when the customer's product is new,
    // so the received product must stay first and the shop's second.
    x->cartLines.push_back(trocCartLine(*x->clientProduct, x->clientKey));
    x->cartLines.push_back(trocCartLine(*st.shopProduct, trocProductKey(st.shopProduct)));
    const SaleInput input = trocSaleInput(x, who, a, online, token, shopId, device);

    QPointer<TrocPage> self(this);
    QPointer<QWidget> window = this->window();
    auto reported = std::make_shared<int>(0);
    auto *writer = new SaleWriter(this);
    // Once the whole exchange is on the device, the receipt follows the
    // pause, whatever the requests answer.
    connect(writer, &SaleWriter::recorded, this, [self, x, online, window, reported] {
        if (!self || !x->troc)
            return;
        TrocPageState &state = *self->m_state;
        state.id = x->troc->trocid.value_or(QString()).toLongLong();
        state.date = Dates::readIso(x->troc->date.value_or(QString())).value_or(QDateTime());
        // Offline, the completion handler below returns before sending anything, so no request
        // would report back and the seller's notice has to come from here.
        if (!online)
            trocReport(window, reported, OfflineWrite::Result());
        const AllTroc recorded = *x->troc;
        emit self->recorded(recorded);
        // The page is the timer's context object, so destroying it during the pause cancels the
        // receipt. The barter is passed as a copy, independent of the shared exchange.
        QTimer::singleShot(trocReceiptDelayMs(), self, [self, recorded] {
            if (!self)
                return;
            self->m_state->busy = false;
            self->refresh();
            self->openReceipt(recorded);
        });
    });
    writer->start(input, [self, writer, x, online, token, shopId, device, window, reported](const SaleResult &result) {
        // Deletion is deferred because the writer is still running this callback.
        writer->deleteLater();
        if (result.recorded()) {
            if (!online || !x->troc)
                return;
            // An unconfirmed sale is reported as lost or queued, but the exchange requests are
            // started all the same, since the local records exist. The shared reported counter
            // keeps their outcomes from repeating the notice.
            if (!result.sent) {
                Log::write(QStringLiteral("Erreur envoi vente troc: réponse non confirmée"));
                OfflineWrite::Result r;
                r.outcome = result.lost ? OfflineWrite::Outcome::Lost : OfflineWrite::Outcome::Queued;
                trocReport(window, reported, r);
            }
            trocSendExchange(*x, token, shopId, device, window, reported);
            return;
        }
        // From here on the write has failed, and the rest only touches the page. Clearing busy at
        // once, with no pause, lets the seller try again.
        if (!self)
            return;
        Log::error(QStringLiteral("Erreur enregistrement du troc: ") + result.reason);
        self->m_state->busy = false;
        self->refresh();
        showSnackBar(self, QStringLiteral("Le troc n'a pas été enregistré: %1. Rien n'a été envoyé, vous pouvez réessayer.")
                               .arg(result.reason),
                     SnackBar::Kind::Error, 5000);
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
        // Waits for the next turn of the event loop, so this page is popped after the receipt's
        // popped signal has been handled and not from inside it. The checks are repeated there
        // because the page or navigator may have gone meanwhile, and another page may be on top,
        // which must not be closed in its place.
        QTimer::singleShot(0, guard, [self, guard] {
            if (self && guard && guard->canPop() && guard->currentPage() == self)
                guard->pop(true);
        });
    });
}
