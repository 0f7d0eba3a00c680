#include "services/sale/sale_writer.h"

#include "core/dates/clock.h"
#include "models/store/record_store.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "money/payment_modes.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/caisse_helper.h"
#include "services/stock/location_ledger.h"
#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/location_stock.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_totals.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Offline no link can come: the receipt opens at the next turn.
int offlineDelayMs = 0;
int linkRetryMs = 350;

std::string stdText(const QString &t)
{
    return JsonText::toStd(t);
}

// The product a line sells, by its store key; nothing when the line has no
// key or no product is stored there.
std::shared_ptr<AllProduct> productOfLine(const TypedBox<AllProduct> &products, const CartLine &line)
{
    return line.productKey() ? products.get(StoreKey(*line.productKey())) : nullptr;
}

// The service may answer the sale with a payment link only when one of its
// modes (the main one, the second, the split's list) is paid online.
bool expectsPaymentLink(const AllVente &vente)
{
    return PaymentModes::expectsPaymentLink(vente.mode.value_or(QString()))
        || PaymentModes::expectsPaymentLink(vente.cpar.value_or(QString()))
        || PaymentModes::expectsPaymentLink(vente.modes_paiement);
}

} // namespace

void SaleWriter::setDelaysForTesting(int offlineMs, int linkMs)
{
    offlineDelayMs = offlineMs;
    linkRetryMs = linkMs;
}

QString SaleWriter::lineRefusal(const Json &lines)
{
    return lineRefusal(CartLine::readAll(lines));
}

QString SaleWriter::lineRefusal(const CartLines &lines)
{
    // Every road's lines, not only the counter's dialogs: a quantity or a
    // price that would give stock back or lower the amount is no sale.
    for (const CartLine &line : lines) {
        if (!line.quantity() || !std::isfinite(*line.quantity()))
            return QStringLiteral("La quantité de « %1 » n'est pas un nombre: « %2 »").arg(line.nom(), line.qt());
        if (*line.quantity() < 0)
            return QStringLiteral("La quantité de « %1 » ne peut pas être négative").arg(line.nom());
        if (line.unitPrice() && *line.unitPrice() < 0)
            return QStringLiteral("Le prix de « %1 » ne peut pas être négatif").arg(line.nom());
    }
    return QString();
}

namespace sale_writer {

// The location a line sells from: the one it names, else the default one.
QString lineLocation(const CartLine &line, const QString &defaultLocation)
{
    return line.locationId().isEmpty() ? defaultLocation : line.locationId();
}

// A line sold from a location that cannot give what the sale's lines of the
// product take from it while the rest of the shop holds some: the seller is
// told where the units are (`shortage` keeps them for the screen to offer).
// Empty when the location gives enough, or when the shop has them nowhere
// else (then only the stock rule of the product decides).
QString locationShortage(const AllProduct &product, const QString &locationId, const QString &defaultLocation,
                         double leaving, QHash<QString, double> &atLocation, LocationStock::Index &locations,
                         LocationStock::Shortage *shortage)
{
    if (locationId.isEmpty() || !locations.isOpen())
        return QString();
    const QString pid = product.pid.value_or(QString());
    double &total = atLocation[pid + QChar(0x1f) + locationId];
    total += leaving;
    const std::optional<LocationStock::Shortage> short_ = LocationStock::shortageAt(
        locations, product, StockService::instance().getCurrentStock(pid), locationId, defaultLocation, total);
    if (!short_)
        return QString();
    if (shortage)
        *shortage = *short_;
    // The screen that brings the units here.
    const bool placed = !short_->elsewhere.isEmpty();
    const bool toPlace = short_->toPlace > StockPlacement::epsilon;
    const QString screen = placed && toPlace ? QStringLiteral("Transfert interne ou Dispatch de stock")
        : placed                             ? QStringLiteral("Transfert interne")
                                             : QStringLiteral("Dispatch de stock");
    return LocationStock::describe(*short_) + QStringLiteral(" Pour les y amener: Stock ⋮ › Gestion des emplacements › ")
        + screen;
}

// Why a step of the sale write stopped: the reason the seller reads, and
// what the log keeps.
struct Refusal {
    QString reason;
    QString detail;
};

// The customer of the sale: the one the slots name, else, for a customer
// typed in, a record made and queued ahead of everything else.
std::optional<Refusal> writeCustomer(SaleInput &input, bool online, const QString &token, const QString &shopId,
                                     RecordBatch &written, RecordedSale &out, QString &clientId,
                                     std::optional<SaleRequest::WalkInCustomer> &walkInToSend)
{
    const CheckoutCustomer::Resolved customer = input.resolveCustomer
        ? input.resolveCustomer(input.contacInfo)
        : CheckoutCustomer::resolveForSale(input.contacInfo);
    clientId = customer.id;
    out.customerName = customer.name;
    if (!customer.isList || !clientId.isEmpty())
        return std::nullopt;
    const QString device = getDeviceInfoForRequest();
    SaleRequest::WalkInCustomer walkIn = SaleRequest::walkInCustomer(input.venteId, customer.name, customer.phone,
                                                                     input.contacInfo, token, shopId, device);
    if (input.shapeWalkInRequest)
        input.shapeWalkInRequest(walkIn.request);
    if (input.shapeWalkIn)
        input.shapeWalkIn(*walkIn.record);
    // Queued before the movements and the sale, as the server expects it.
    if (const StoreStatus stored = SaleRequest::storeWalkInCustomer(walkIn, online, written, walkInToSend);
        !stored.ok())
        return Refusal{QStringLiteral("le client n'a pas pu être enregistré"), stored.errorString()};
    out.walkIn = walkIn.record;
    clientId = walkIn.record->uid.value_or(QString());
    return std::nullopt;
}

// What a sale records of its money: the cart's breakdown, the amount it
// counts as paid (`montant`), and its second payment as stored.
struct SaleAmounts {
    SaleTotals::PriceBreakdown b;
    qint64 montant = 0;
    QString cpar;
    QString mtc;
    QString modesPaiement;
};

SaleAmounts saleAmounts(const SaleInput &input)
{
    SaleAmounts a;
    const qint64 sum = CartLine::total(input.lines);
    SaleTotals::PriceBreakdown &b = a.b;
    b = SaleTotals::priceBreakdown(sum, input.contacInfo, input.tvaSwitch);
    if (input.remiseOverride) {
        b.remise = std::clamp<qint64>(*input.remiseOverride, 0, std::max<qint64>(0, sum));
        b.net = sum - b.remise;
        b.tva = input.tvaSwitch ? Money::vatOf(b.net) : 0;
        b.total = b.net + b.tva;
    }
    QString &cpar = a.cpar;
    QString &mtc = a.mtc;
    cpar = input.cpar;
    mtc = input.mtc;
    qint64 &montant = a.montant;
    montant = b.total;
    const qint64 reduction = input.reductionAmount.value_or(0);
    const bool reductionSecond = cpar == QStringLiteral("Réduction");
    if (reduction > 0) {
        const std::optional<qint64> second = SaleTotals::parseWholeNumber(mtc);
        if (SaleMoney::isSecondPaymentMode(cpar) && second && *second > 0) {
            // A second payment on top of the tab's reduction: the reduction
            // is the second mode's, the two payments (adding up to the
            // amount) are the payment list.
            montant = std::clamp<qint64>(b.total - reduction, 0, b.total);
            const qint64 paidSecond = std::min(*second, montant);
            Json parts = Json::array();
            parts.push_back(
                {{"mode", stdText(input.mode)}, {"montant", stdText(QString::number(montant - paidSecond))}});
            parts.push_back({{"mode", stdText(cpar)}, {"montant", stdText(QString::number(paidSecond))}});
            a.modesPaiement = JsonText::toQString(parts.dump());
            cpar = QStringLiteral("Réduction");
            mtc = QString::number(reduction);
        } else if (reductionSecond && second && *second > 0) {
            // A written-off remainder on top of the tab's reduction: one reduction of both.
            const qint64 all = std::min<qint64>(reduction + *second, b.total);
            montant = std::clamp<qint64>(b.total - all, 0, b.total);
            mtc = QString::number(all);
        } else {
            montant = std::clamp<qint64>(b.total - reduction, 0, b.total);
            cpar = QStringLiteral("Réduction");
            mtc = QString::number(reduction);
        }
    } else if (reductionSecond && !mtc.isEmpty()) {
        montant = std::clamp<qint64>(b.total - SaleTotals::parseWholeNumber(mtc).value_or(0), 0, b.total);
    }
    return a;
}

// The sale record, before the road's own fields.
std::shared_ptr<AllVente> saleRecord(const SaleInput &input, const SaleAmounts &a, const QString &clientId,
                                     const QString &token)
{
    const CheckoutCustomer::DueDates due = CheckoutCustomer::dueDates(input.contacInfo);
    auto vente = std::make_shared<AllVente>();
    vente->vid = QString::number(input.venteId);
    vente->date = Dates::recordText(input.venteDate);
    vente->montant = QString::number(a.montant);
    vente->client = clientId;
    vente->type = input.type;
    vente->recu = input.recu.value_or(QStringLiteral("0"));
    vente->auteur = token;
    vente->mode = input.mode;
    vente->cpar = a.cpar;
    vente->mtc = a.mtc;
    vente->tva_enabled = input.tvaSwitch ? QStringLiteral("1") : QStringLiteral("0");
    vente->motif = QString();
    vente->tva_rate = Money::vatRateText();
    vente->tva_amount = QString::number(a.b.tva);
    vente->subtotal = QString::number(a.b.net);
    vente->debut_echeance = due.start;
    vente->fin_echeance = due.end;
    vente->modes_paiement = a.modesPaiement;
    vente->pointDeVenteId = input.pointDeVenteId;
    if (input.stampsCaisse)
        vente->caisseId = CaisseHelper::getCurrentCaisseId();
    if (!input.tableId.isEmpty())
        vente->tableId = input.tableId;
    vente->convention = input.convention;
    return vente;
}

// The lines of a sale: each one's stock effect (its movement and the units
// it takes from the locations), then all the sale's lines in one write.
class LinesWrite
{
public:
    LinesWrite(const SaleInput &input, const QString &vid, const QString &clientId, RecordBatch &written)
        : m_input(input), m_vid(vid), m_clientId(clientId), m_written(written), m_products(Boxes::getProducts())
    {}

    std::optional<Refusal> run()
    {
        QList<std::shared_ptr<AllItem>> items;
        for (const CartLine &line : m_input.lines) {
            const auto product =
                m_products.ok() && m_input.movesStock ? productOfLine(m_products.value(), line) : nullptr;
            if (std::optional<Refusal> refused = moveStock(line, product))
                return refused;
            auto item = std::make_shared<AllItem>();
            item->id = m_input.eachLineItsOwnId ? BusinessId::nextText() : m_vid;
            item->vid = m_vid;
            item->pid = product ? product->pid.value_or(QString()) : line.pid();
            item->nom = line.nom();
            item->prix = line.prix();
            item->quant = line.qt();
            items << item;
        }
        auto itemsBox = Boxes::getItems();
        const StoreResult<QList<quint32>> itemKeys =
            itemsBox.ok() ? itemsBox.value().addAll(items) : StoreResult<QList<quint32>>(itemsBox.status());
        if (!itemKeys.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de l'enregistrement des lignes de la vente %1").arg(m_vid));
            return Refusal{QStringLiteral("les lignes de la vente n'ont pas pu être écrites sur l'appareil"),
                           itemKeys.errorString()};
        }
        m_written.added(itemsBox.value(), itemKeys.value());
        for (const auto &item : items)
            Log::write(QStringLiteral("✅ Item ajouté à la box Items: pid=%1, quant=%2, vid=%3")
                           .arg(item->pid.value_or(QString()), item->quant.value_or(QString()), m_vid));
        return std::nullopt;
    }

private:
    std::optional<Refusal> moveStock(const CartLine &line, const std::shared_ptr<AllProduct> &product)
    {
        if (!m_input.movesStock && m_products.ok()) {
            // No movement, yet the line lowers the stock the catalogue
            // shows: its units leave the locations all the same.
            const auto sold = productOfLine(m_products.value(), line);
            const std::optional<double> qt = line.quantity();
            if (sold && !StockService::isServiceProduct(sold.get()) && qt) {
                const QList<StockPlacement::Share> shares = planTaking(*sold, line, *qt);
                // The movements of the units taken from each location, which
                // the location's figure follows.
                bool taken = true;
                for (const StockPlacement::Share &share : shares)
                    if (taken && !share.locationId.isEmpty())
                        taken = LocationLedger::place(sold->pid.value_or(QString()), share.locationId, QString(),
                                                      share.quantity, QStringLiteral("Vente: retiré de l'emplacement"),
                                                      &m_written);
                if (!taken || !m_locations.take(*sold, shares, &m_written))
                    return Refusal{QStringLiteral("le stock de « %1 » à son emplacement n'a pas pu être mis à jour")
                                       .arg(sold->nom.value_or(QString())),
                                   line.locationId()};
            }
        }
        if (!product) {
            if (m_input.movesStock)
                Log::write(
                    QStringLiteral(
                        "⚠️ Produit introuvable pour la ligne \"%1\": ligne enregistrée sans effet sur le stock")
                        .arg(line.nom()));
            return std::nullopt;
        }
        if (StockService::isServiceProduct(product.get()))
            return std::nullopt;
        const std::optional<double> qt = line.quantity();
        if (!qt) {
            Log::write(
                QStringLiteral("❌ Erreur lors de la mise à jour du stock via StockService: quantité illisible \"%1\"")
                    .arg(line.qt()));
            return std::nullopt;
        }
        std::optional<SaleLineStock> own;
        if (m_input.lineStock) {
            own = m_input.lineStock(line, *product, *qt);
        } else {
            own = SaleLineStock{StockMovementType::VENTE, QStringLiteral("Vente effectuée"), -*qt,
                                QStringLiteral("Client: ") + m_clientId, line.unitPrice()};
        }
        if (!own)
            return std::nullopt;
        const QList<StockPlacement::Share> shares =
            own->quantity < 0 ? planTaking(*product, line, -own->quantity) : QList<StockPlacement::Share>();
        StockUpdateOptions options;
        options.referenceId = m_vid;
        options.unitPrice = own->unitPrice;
        options.notes = own->notes;
        options.batch = &m_written;
        options.shares = shares;
        const QString pid = product->pid.value_or(QString());
        const StockOutcome moved = m_stock.updateStock(pid, own->reason, own->type, own->quantity, options);
        const QString name = product->nom.value_or(QString());
        if (!moved.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la mise à jour du stock via StockService: ")
                       + moved.errorString());
            // The stock service's own refusals are French; a store failure is not shown.
            const bool said = moved.error() && moved.error()->kind != StockError::Kind::Failure;
            return Refusal{QStringLiteral("le stock de « %1 » n'a pas pu être mis à jour").arg(name)
                               + (said ? QStringLiteral(" (%1)").arg(moved.errorString()) : QString()),
                           moved.errorString()};
        }
        if (!m_locations.take(*product, shares, &m_written))
            return Refusal{QStringLiteral("le stock de « %1 » à son emplacement n'a pas pu être mis à jour").arg(name),
                           firstLocationOf(shares).value_or(QString())};
        return std::nullopt;
    }

    // Where a line's units leave from: the location it sells from, then
    // what is left to place, then the other locations.
    QList<StockPlacement::Share> planTaking(const AllProduct &product, const CartLine &line, double quantity)
    {
        if (!m_locationsBuilt) {
            m_locations.build();
            m_defaultLocation = LocationStock::defaultLocationId();
            m_locationsBuilt = true;
        }
        const QString pid = product.pid.value_or(QString());
        if (!m_locations.isOpen() || !(quantity > 0))
            return QList<StockPlacement::Share>();
        const double before = m_stock.getCurrentStock(pid) - m_takenBefore.value(pid);
        m_takenBefore[pid] += quantity;
        return StockPlacement::shares(m_locations.placement(pid, before), quantity,
                                      lineLocation(line, m_defaultLocation), StockPlacement::Order::From);
    }

    // The first location that gives some: the one a refusal names.
    static std::optional<QString> firstLocationOf(const QList<StockPlacement::Share> &shares)
    {
        for (const StockPlacement::Share &share : shares) {
            if (!share.locationId.isEmpty())
                return share.locationId;
        }
        return std::nullopt;
    }

    const SaleInput &m_input;
    const QString m_vid;
    const QString m_clientId;
    RecordBatch &m_written;
    const StoreResult<TypedBox<AllProduct>> m_products;
    StockService &m_stock = StockService::instance();
    LocationStock::Index m_locations;
    bool m_locationsBuilt = false;
    QString m_defaultLocation;
    // What the earlier lines of this sale took of each product (its lines
    // are written after the loop: the stock does not show them yet).
    QHash<QString, double> m_takenBefore;
};

} // namespace sale_writer

QString SaleWriter::refusalBeforeWriting(const SaleInput &input, LocationStock::Shortage *shortage)
{
    if (input.lines.empty())
        return QStringLiteral("Le panier est vide: ajoutez au moins un produit avant de régler");
    if (const QString refusal = lineRefusal(input.lines); !refusal.isEmpty())
        return refusal;
    if (!CaisseHelper::saleAllowedByCaisseRule())
        return QStringLiteral("Veuillez ouvrir une caisse avant de créer une vente");
    const auto products = Boxes::getProducts();
    if (!products.ok())
        return QString();
    StockService &stock = StockService::instance();
    // Lines of one product count together: each alone may be in stock while
    // the sale as a whole is not.
    QHash<QString, double> asked;
    QHash<QString, double> atLocation;
    LocationStock::Index locations;
    bool locationsBuilt = false;
    QString defaultLocation;
    for (const CartLine &line : input.lines) {
        const auto product = input.movesStock ? productOfLine(products.value(), line) : nullptr;
        if (!product || StockService::isServiceProduct(product.get()))
            continue;
        const std::optional<double> qt = line.quantity();
        if (!qt)
            continue;
        double leaving = *qt;
        if (input.lineStock) {
            const std::optional<SaleLineStock> own = input.lineStock(line, *product, *qt);
            if (!own || own->quantity >= 0)
                continue;
            leaving = -own->quantity;
        }
        double &total = asked[product->pid.value_or(QString())];
        total += leaving;
        const StockOutcome check = stock.validateStockOperation(product->pid.value_or(QString()), -total);
        if (check.isInsufficient())
            return QStringLiteral("Stock insuffisant pour « %1 »: %2")
                .arg(product->nom.value_or(QString()), check.errorString());
        // A sale from the location's own screen sells what the location shows.
        if (input.fromStockedLocationOnly)
            continue;
        if (!locationsBuilt) {
            locations.build();
            defaultLocation = LocationStock::defaultLocationId();
            locationsBuilt = true;
        }
        if (const QString short_ =
                sale_writer::locationShortage(*product, sale_writer::lineLocation(line, defaultLocation),
                                              defaultLocation, leaving, atLocation, locations, shortage);
            !short_.isEmpty())
            return short_;
    }
    return QString();
}

std::optional<RecordedSale> SaleWriter::recordLocally(const SaleInput &given, bool online, QString *error,
                                                      QObject *context)
{
    SaleInput input = given;
    if (input.venteId == 0)
        input.venteId = BusinessId::next();
    if (!input.venteDate.isValid())
        input.venteDate = Clock::now();
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    RecordedSale out;
    auto written = std::make_shared<RecordBatch>();
    // Its records and queued changes reach the disk together, for one wait
    // on it, once every one of them is in.
    auto action = std::make_unique<RecordStore::Action>(RecordStore::instance());
    // Anything short of the whole sale is taken back: a sale without its
    // lines, its stock or its customer must never be sent.
    auto refuse = [&written, &action, error](const QString &reason,
                                             const QString &detail) -> std::optional<RecordedSale> {
        Log::write(QStringLiteral("❌ Vente non enregistrée: %1 (%2)").arg(reason, detail));
        // Held writes are taken back before any reaches a file.
        if (action->discard())
            written->commit();
        else if (!written->rollBack())
            Log::write(QStringLiteral("❌ La vente n'a pas pu être entièrement retirée de l'appareil"));
        if (error)
            *error = reason;
        return std::nullopt;
    };

    // Customer.
    QString clientId;
    std::optional<SaleRequest::WalkInCustomer> walkInToSend;
    if (const auto refused =
            sale_writer::writeCustomer(input, online, token, shopId, *written, out, clientId, walkInToSend))
        return refuse(refused->reason, refused->detail);
    if (input.writeBefore) {
        if (const QString why = input.writeBefore(input, QString::number(input.venteId), *written); !why.isEmpty())
            return refuse(why, QStringLiteral("avant la vente"));
    }

    // Amounts, then the sale.
    const std::shared_ptr<AllVente> vente =
        sale_writer::saleRecord(input, sale_writer::saleAmounts(input), clientId, token);
    if (input.shapeSale)
        input.shapeSale(*vente);

    auto ventes = Boxes::getVentes();
    const StoreResult<quint32> added = ventes.ok() ? ventes.value().add(vente) : StoreResult<quint32>(ventes.status());
    if (!added.ok())
        return refuse(QStringLiteral("la vente n'a pas pu être écrite sur l'appareil"), added.errorString());
    written->added(ventes.value(), StoreKey(added.value()));
    out.vente = vente;
    out.key = added.value();
    const QString vid = *vente->vid;
    Log::write(QStringLiteral("✅ Vente ajoutée à la box Ventes: vid=%1, montant=%2").arg(vid, *vente->montant));
    // The sale's change waits in the queue behind its customer and ahead of
    // its stock movements, all queued in the same turn as the records.
    if (input.saleRow) {
        out.row = input.saleRow(*vente);
    } else {
        out.row = SaleRequest::saleRow(*vente, input.mode, input.lines, token);
        if (input.convention)
            out.row["convention"] = "1"; // read back as the sale's convention flag
    }
    out.change = SaleRequest::saleChange(*vente, out.key, out.row, token);
    written->hold(out.change);

    // Lines: stock effects, then the sale lines in one write.
    if (const auto refused = sale_writer::LinesWrite(input, vid, clientId, *written).run())
        return refuse(refused->reason, refused->detail);

    if (input.writeAfter) {
        if (const QString why = input.writeAfter(*vente, out.key, *written); !why.isEmpty())
            return refuse(why, QStringLiteral("après les lignes"));
    }

    // Every record is written: now the changes may leave.
    if (!written->queueHeld())
        return refuse(QStringLiteral("les modifications n'ont pas pu être gardées pour l'envoi"),
                      QStringLiteral("updates"));
    if (const StoreStatus stored = action->commit(); !stored) {
        // Taken back whole already, in memory and on the disk.
        written->commit();
        Log::write(QStringLiteral("❌ Vente non enregistrée: elle n'a pas pu être écrite sur le disque (%1)")
                       .arg(stored.errorString()));
        if (error)
            *error = QStringLiteral("elle n'a pas pu être écrite sur le disque");
        return std::nullopt;
    }
    Q_UNUSED(context);
    out.walkInToSend = walkInToSend;
    out.written = written;
    return out;
}

QString SaleWriter::lostMessage()
{
    return QStringLiteral("La vente est enregistrée sur cet appareil, mais elle n'a pas pu être gardée pour être "
                          "envoyée au serveur : signalez-la à votre gérant, ne la refaites pas.");
}

Json SaleWriter::receiptData(const RecordedSale &sale, const QString &mode, const std::optional<QString> &paymentError,
                             bool sent)
{
    const AllVente &v = *sale.vente;
    Json r = Json::object();
    r["key"] = sale.key;
    r["vid"] = stdText(v.vid.value_or(QString()));
    r["montant"] = stdText(v.montant.value_or(QString()));
    r["recu"] = stdText(v.recu.value_or(QString()));
    r["nom"] = stdText(sale.customerName.isEmpty() ? QStringLiteral("Client") : sale.customerName);
    r["mode"] = stdText(mode);
    r["cpar"] = stdText(v.cpar.value_or(QString()));
    r["mtc"] = stdText(v.mtc.value_or(QString()));
    r["type"] = stdText(v.type.value_or(QString()));
    r["tva_enabled"] = stdText(v.tva_enabled);
    r["tva_amount"] = stdText(v.tva_amount);
    r["tva_rate"] = stdText(v.tva_rate);
    r["subtotal"] = stdText(v.subtotal);
    r["date"] = stdText(v.date.value_or(QString()));
    r["client"] = stdText(v.client.value_or(QString()));
    r["url_paiement"] = stdText(v.url_paiement);
    if (paymentError && !paymentError->isEmpty())
        r["payment_error"] = stdText(*paymentError);
    if (!v.modes_paiement.isEmpty())
        r["modes_paiement"] = stdText(v.modes_paiement);
    // A credit sale's receipt says by when it is to be paid.
    if (!v.fin_echeance.isEmpty()) {
        r["debut_echeance"] = stdText(v.debut_echeance);
        r["fin_echeance"] = stdText(v.fin_echeance);
    }
    // The receipt tells whether the server has the sale or will get it later
    // ("non_gardee" when it could not even be kept for later).
    r["envoi"] = sent ? "envoyee" : "en_attente";
    return r;
}

void SaleWriter::start(const SaleInput &input, Done done)
{
    m_done = std::move(done);
    LocationStock::Shortage shortage;
    const QString refusal = refusalBeforeWriting(input, &shortage);
    if (!refusal.isEmpty()) {
        SaleResult result;
        if (!shortage.locationId.isEmpty())
            result.shortage = shortage;
        result.status = SaleResult::Status::Refused;
        result.message = refusal;
        result.reason = refusal;
        Log::write(QStringLiteral("⚠️ [Vente] Vente refusée: ") + refusal);
        QTimer::singleShot(0, this, [this, result] { complete(result, false); });
        return;
    }
    // The id is the sale's from the moment its write starts.
    SaleInput taken = input;
    if (taken.venteId == 0)
        taken.venteId = BusinessId::next();
    auto run = [this, input = taken](bool online) {
        const QString token = CurrentSession::token().value_or(QString());
        const QString device = getDeviceInfoForRequest();
        QString error;
        std::optional<RecordedSale> sale = recordLocally(input, online, &error, this);
        SaleResult result;
        if (!sale) {
            result.status = SaleResult::Status::Refused;
            result.reason = error;
            result.message =
                QStringLiteral("La vente n'a pas été enregistrée: %1. Rien n'a été envoyé, vous pouvez réessayer.")
                    .arg(error);
            Log::write(QStringLiteral("❌ ") + result.message);
            complete(result, online);
            return;
        }
        result.status = SaleResult::Status::Recorded;
        result.sale = std::move(sale);
        emit recorded(result.sale->vente->vid.value_or(QString()));
        handOver(result, online, token, device, input);
    };
    if (input.online.has_value()) {
        const bool online = *input.online;
        QTimer::singleShot(0, this, [run, online] { run(online); });
        return;
    }
    InternetHelper::instance().hasConnection(this, run);
}

void SaleWriter::handOver(SaleResult result, bool online, const QString &token, const QString &device,
                          const SaleInput &input)
{
    Log::write(QStringLiteral("🔄 Rafraîchissement de la liste des produits après la vente..."));
    if (input.refreshProducts)
        input.refreshProducts();
    RecordedSale &sale = *result.sale;
    if (!online) {
        if (!OfflineWrite::queue(sale.change)) {
            // Nothing reached the service: the sale is taken back whole and
            // the user may record it again.
            if (sale.written && !sale.written->rollBack())
                Log::write(QStringLiteral("❌ La vente n'a pas pu être entièrement retirée de l'appareil"));
            SaleResult refused;
            refused.status = SaleResult::Status::Refused;
            refused.reason = QStringLiteral("elle n'a pas pu être gardée pour l'envoi");
            refused.message =
                QStringLiteral("La vente n'a pas été enregistrée: elle n'a pas pu être gardée pour l'envoi. "
                               "Rien n'a été envoyé, vous pouvez réessayer.");
            Log::write(QStringLiteral("❌ ") + refused.message);
            complete(refused, online);
            return;
        }
        result.queued = true;
        QTimer::singleShot(offlineDelayMs, this, [this, result, online] { waitForLink(result, 0, online); });
        return;
    }
    SaleRequest::SaleFields fields;
    fields.token = token;
    fields.shopId = CurrentSession::shopId().value_or(QString());
    fields.device = device;
    fields.type = input.type;
    fields.mode = input.mode;
    fields.client = sale.vente->client.value_or(QString());
    ApiRequest request = input.saleRequest
        ? input.saleRequest(*sale.vente, sale.change.envelope())
        : SaleRequest::createVenteRequest(*sale.vente, input.lines, sale.change.envelope(), fields);
    if (!input.requestVersion.isEmpty())
        request.version = input.requestVersion;
    if (input.shapeRequest)
        input.shapeRequest(request);
    SaleRequest::logRequest(QStringLiteral("createVente"), request);

    OfflineWriteOptions options;
    options.online = true;
    // A road may ask more of the answer, never less than the sale's test.
    const OfflineWrite::Accept saleTest = SaleRequest::saleAnswerTest(sale.vente->vid.value_or(QString()));
    options.accept = [saleTest, extra = input.acceptAnswer](const ApiReply &reply, const Json &answer) {
        return saleTest(reply, answer) && (!extra || extra(reply, answer));
    };
    options.acknowledgementInid =
        input.acknowledgedByVid ? sale.vente->vid.value_or(QString()) : BusinessId::nextText();
    options.logName = QStringLiteral("vente");
    const QString mode = input.mode;
    std::shared_ptr<AllVente> vente = sale.vente;
    if (sale.walkInToSend) {
        // The customer first, from its place ahead of the sale in the queue;
        // the sale follows its answer.
        SaleRequest::WalkInCustomer walkIn = *std::exchange(sale.walkInToSend, std::nullopt);
        SaleInput rest = input;
        rest.refreshProducts = nullptr; // asked already
        SaleRequest::sendWalkInCustomer(std::move(walkIn), true, this, 0,
                                        [this, result, online, token, device, rest]() mutable {
            handOver(std::move(result), online, token, device, rest);
        });
        return;
    }
    // A cash or credit sale never gets a link: its receipt opens on the answer.
    const bool waitsForLink = input.waitsForPaymentLink && expectsPaymentLink(*vente);
    OfflineWrite::submit(
        sale.change, request, this,
        [this, result, online, mode, vente, waitsForLink](const OfflineWrite::Result &r) mutable {
        const SaleRequest::SaleAnswer answer =
            SaleRequest::readSaleAnswer(r.reply, mode, vente->vid.value_or(QString()));
        if (answer.answerWasObject)
            result.paymentError = answer.paymentError;
        if (!answer.paymentUrl.isEmpty()) {
            vente->url_paiement = answer.paymentUrl;
            const StoreStatus saved = vente->save();
            if (!saved.ok())
                Log::write(QStringLiteral("⚠️ Lien de paiement non enregistré: ") + saved.errorString());
        }
        result.sent = r.sent();
        result.queued = r.outcome == OfflineWrite::Outcome::Queued;
        result.lost = r.outcome == OfflineWrite::Outcome::Lost;
        if (result.lost)
            Log::write(
                QStringLiteral("❌ Vente %1 ni confirmée ni mise en file d'envoi").arg(vente->vid.value_or(QString())));
        if (!r.reply.answered())
            Log::write(QStringLiteral("❌ Erreur envoi vente: ")
                       + (r.reply.timedOut ? QStringLiteral("Timeout lors de l'envoi de la vente") : r.reply.error));
        Log::write(QStringLiteral("✅ _sendVenteToServer terminé, URL de paiement: ") + vente->url_paiement);
        waitForLink(result, 0, online && waitsForLink);
        },
        options);
}

void SaleWriter::waitForLink(SaleResult result, int attempt, bool online)
{
    RecordedSale &sale = *result.sale;
    const auto box = Boxes::getVentes();
    if (box.ok()) {
        if (const auto stored = box.value().get(StoreKey(sale.key)); stored && !stored->url_paiement.isEmpty()) {
            if (sale.vente->url_paiement != stored->url_paiement)
                sale.vente->url_paiement = stored->url_paiement;
            if (attempt > 0)
                Log::write(QStringLiteral("✅ URL de paiement récupérée après attente (tentative %1): %2")
                               .arg(attempt)
                               .arg(stored->url_paiement));
        }
    } else {
        Log::write(QStringLiteral("⚠️ Lecture de la vente impossible: ") + box.errorString());
    }
    // The link may come after the answer only when the sale went out online.
    if (sale.vente->url_paiement.isEmpty() && online && attempt < 4) {
        QTimer::singleShot(linkRetryMs, this,
                           [this, result, attempt, online] { waitForLink(result, attempt + 1, online); });
        return;
    }
    result.receipt = receiptData(sale,
                                 sale.row.value("mode", std::string()).empty()
                                     ? QString()
                                     : JsonText::toQString(sale.row["mode"].get<std::string>()),
                                 result.paymentError, result.sent);
    if (result.lost)
        result.receipt["envoi"] = "non_gardee";
    complete(result, online);
}

void SaleWriter::complete(SaleResult result, bool online)
{
    Q_UNUSED(online);
    emit finished(result);
    if (m_done) {
        Done done = std::move(m_done);
        m_done = nullptr;
        done(result);
    }
}
