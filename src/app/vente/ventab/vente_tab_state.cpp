/*
 * Holds the checkout state of one open table tab: its cart, customer, discounts, tax switch,
 * amount received, kitchen order and the input of its sale. The tap, scan, plus, minus and price
 * edits change the cart in memory and end in writeBack, which stores the tab, tells the other
 * devices and signals the screen. Totals are computed afresh from the cart at each call, so no
 * stored total has to be kept in step. Kitchen orders and the deletion of a floating table are
 * written locally first, then queued for the server, and rolled back when the queue refuses them.
 */
#include "vente/ventab/vente_tab_state.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "vente/ventab/vente_tab_catalogue.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/restaurant/table_order_indexes.h"
#include "services/restaurant/table_orders_notifier.h"
#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/client_remise.h"
#include "services/sale/location_stock.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/sale/sale_totals.h"
#include "services/socket/socket_service.h"
#include "services/tables_write.h"
#include "services/updates_sync_service.h"
#include "vente/checkout/kitchen_order.h"
#include "vente/checkout/kitchen_socket.h"
#include "vente/vente_catalogue.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

QString tabLineText(const Json &line, const char *key)
{
    return SaleTotals::lineText(line, key);
}

// "2.0" for a whole increase: the kitchen's quantities keep a point.
QString tabDecimal(double value)
{
    return CartLine::realText(value);
}

// A whole result without decimals ("3"), else the real number ("2.5").
QString tabQuantityText(double value)
{
    // The bound keeps the cast well inside the range of qint64 and leaves huge values to the
    // real-number form. So 3.0 becomes "3" and 2.5 stays "2.5".
    if (std::floor(value) == value && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

double tabReadReal(const QString &text)
{
    // An unreadable quantity counts as 0 here. tapProduct and shouldDisplayProduct need to tell
    // the two apart and therefore use the optional reading instead.
    return Money::readQuantity(text).value_or(0.0);
}

std::optional<qint64> tabNumericId(const QString &text)
{
    // The whole trimmed text must be a number: "12a" gives no id rather than 12.
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

VenteTabState::VenteTabState(const AllVentab &given, QObject *parent) : QObject(parent)
{
    // The record already in the box is preferred to the one given, matched by trimmed vtid.
    // Working on that shared record lets writeBack save it in place instead of adding a second tab
    // with the same id.
    const QString vtid = given.vtid.value_or(QString()).trimmed();
    if (auto box = Boxes::getVentabs(); box.ok() && !vtid.isEmpty()) {
        for (const auto &stored : box.value().values())
            if (stored && stored->vtid.value_or(QString()).trimmed() == vtid) {
                m_ventab = stored;
                break;
            }
    }
    // A tab not found in the box is copied, so cart changes never reach the caller's object. The
    // first writeBack then adds the copy to the box.
    if (!m_ventab)
        m_ventab = std::make_shared<AllVentab>(given);
    const QString stored = m_ventab->selecteds.value_or(QString());
    if (!stored.isEmpty()) {
        const std::optional<Json> decoded = JsonText::parse(stored.toUtf8());
        if (decoded && decoded->is_array())
            m_selected = *decoded;
        else
            Log::write(QStringLiteral("⚠️ [Ventab] Panier illisible pour la table %1: panier vide").arg(vtid));
    }
    m_tvaEnabled = readTvaSwitch();
    // Typing in the received field recomputes the change due through this connection, which ends
    // with the state object since it is the context.
    connect(&recuController, &TextController::textChanged, this, [this] { onMontantRecuChanged(); });
}

// ---------------------------------------------------------------- fields

template <typename T>
void VenteTabState::assign(T &field, const T &value)
{
    // Setting an equal value emits nothing, which spares a redraw and stops a listener that sets
    // the same value back from looping.
    if (field == value)
        return;
    field = value;
    notifyChanged();
}

void VenteTabState::setSelected(const Json &lines)
{
    assign(m_selected, lines);
}

void VenteTabState::setContacInfo(const ContactInfo &info)
{
    assign(m_contacInfo, info);
}

void VenteTabState::chooseCustomer(const ContactInfo &info)
{
    // Both fields change within one batch. The hand-typed discount belonged to the previous
    // customer, so it is dropped and the total falls back to the rate of the one just chosen.
    const ChangeBatch batch(*this);
    assign(m_contacInfo, info);
    assign(m_remiseOverride, std::optional<qint64>());
}

void VenteTabState::setMontantRecuSaisi(const std::optional<QString> &text)
{
    assign(m_montantRecuSaisi, text);
}

void VenteTabState::setReductionAmount(std::optional<qint64> amount)
{
    assign(m_reductionAmount, amount);
}

void VenteTabState::setTvaEnabled(bool on)
{
    assign(m_tvaEnabled, on);
}

void VenteTabState::setFlags(const TabBusyFlags &flags)
{
    assign(m_flags, flags);
}

void VenteTabState::setCurrentPointDeVenteId(const std::optional<QString> &id)
{
    assign(m_currentPointDeVenteId, id);
}

void VenteTabState::notifyChanged()
{
    // The gate decides whether the signal may leave now, which is how a ChangeBatch holds back the
    // signals of the setters it spans.
    if (m_changeGate.mayTell())
        emit changed();
}

// ---------------------------------------------------------------- tab record

bool VenteTabState::readTvaSwitch()
{
    return FeatureSwitches::isOn(FeatureSwitches::Key::Tva);
}

void VenteTabState::loadTvaStatus()
{
    m_tvaEnabled = readTvaSwitch();
    notifyChanged();
}

void VenteTabState::reloadFromVentab(const AllVentab &other)
{
    const QString newId = other.vtid.value_or(QString()).trimmed();
    // An empty id or this tab's own id is ignored, so a call with the same tab cannot replace the
    // cart being edited by an older stored text.
    if (newId.isEmpty() || newId == m_ventab->vtid.value_or(QString()).trimmed())
        return;
    const QString text = other.selecteds.value_or(QString()).trimmed();
    if (text.isEmpty())
        return;
    const std::optional<Json> decoded = JsonText::parse(text.toUtf8());
    // A cart that cannot be decoded is refused before anything is assigned, and the lines on
    // screen stay.
    if (!decoded || !decoded->is_array())
        return;
    m_selected = *decoded;
    notifyChanged();
}

bool VenteTabState::isFloating() const
{
    return m_ventab->tabid.value_or(QString()).startsWith(QStringLiteral("flottant"));
}

QString VenteTabState::title() const
{
    if (isFloating())
        return QStringLiteral("Table flottante");
    const QString tabid = m_ventab->tabid.value_or(QString()).trimmed();
    // A point of sale set on this state wins over the one stored with the tab.
    const std::optional<QString> pdv = m_currentPointDeVenteId ? m_currentPointDeVenteId : m_ventab->pointDeVenteId;
    const auto box = Boxes::getTabales();
    if (!box.ok() || tabid.isEmpty())
        return QStringLiteral("Table");
    // Values come in store-key order already.
    const auto tables = box.value().values();
    // The first pass accepts only tables that match the point of sale, the second any table with
    // the same tabid. A table known under another point of sale thus still gives a number, but
    // never ahead of a matching one.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &table : tables) {
            if (!table || !table->key() || !table->key()->isInteger())
                continue;
            if (pass == 0 && !PointDeVenteScope::matchesPointDeVente(table->pointDeVenteId, pdv))
                continue;
            if (table->tabid.value_or(QString()).trimmed() == tabid)
                return QStringLiteral("TABLE N°: ")
                    + TableOrderIndexes::displayNumber(table->numero, quint32(table->key()->integer()));
        }
    }
    return QStringLiteral("Table");
}

void VenteTabState::writeBack()
{
    // The text must be written into the record first: both the save and the socket message read
    // the cart from the record, not from m_selected.
    m_ventab->selecteds = JsonText::dumpText(m_selected);
    StoreStatus status;
    // A tab already in the box is saved in place; one built from a copy is added, which happens at
    // its first cart change.
    if (m_ventab->isInBox()) {
        status = m_ventab->save();
    } else if (auto box = Boxes::getVentabs(); box.ok()) {
        const auto added = box.value().add(m_ventab);
        if (!added.ok())
            status = added.status();
    }
    // A failed write is logged and does not stop the sequence: the message to the other devices,
    // the tables bump and the redraw still follow, and the cart stays in memory.
    if (!status.ok())
        Log::write(QStringLiteral("⚠️ [Ventab] Panier non enregistré: ") + status.errorString());
    emitTablesSyncFromVentab();
    TablesSyncNotifier().bump();
    notifyChanged();
}

void VenteTabState::emitTablesSyncFromVentab()
{
    const QString shop = CurrentSession::shopId().value_or(QString());
    // The message is addressed by shop, so without one there is nobody to tell and the local save
    // stands alone.
    if (shop.isEmpty())
        return;
    Json map = Json::object();
    map["vtid"] = JsonText::toStd(m_ventab->vtid.value_or(QString()));
    map["selecteds"] = JsonText::toStd(m_ventab->selecteds.value_or(QString()));
    map["tabid"] = JsonText::toStd(m_ventab->tabid.value_or(QString()));
    map["vid"] = JsonText::toStd(m_ventab->vid.value_or(QString()));
    map["date"] = JsonText::toStd(m_ventab->date.value_or(QString()));
    map["auteur"] = JsonText::toStd(m_ventab->auteur.value_or(QString()));
    SocketService::instance().emitTablesSync(QStringLiteral("update"), shop, m_ventab->tabid.value_or(QString()), map,
                                             m_ventab->vtid.value_or(QString()));
}

bool VenteTabState::deleteFloatingTable(QString *error)
{
    const QString shop = CurrentSession::shopId().value_or(QString());
    const QString vtid = m_ventab->vtid.value_or(QString());
    const QString tabid = m_ventab->tabid.value_or(QString());
    const std::optional<StoreKey> key = m_ventab->key();
    // The error pointer is optional, and the log receives the message in either case. Returning
    // false from here lets each failing step leave in one statement.
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        Log::write(QStringLiteral("❌ [Ventab] Suppression de la table flottante: ") + message);
        return false;
    };
    // The tab goes and its deletion is queued, or neither.
    RecordBatch written;
    // A tab that was never stored has nothing to remove, yet its deletion is still queued and
    // announced below.
    if (m_ventab->isInBox() && key) {
        auto box = Boxes::getVentabs();
        if (!box.ok())
            return fail(box.errorString());
        // Read before the removal, because the batch needs the record itself to put it back under
        // the same key.
        const std::shared_ptr<AllVentab> stored = box.value().get(*key);
        const StoreStatus removed = box.value().remove(*key);
        if (!removed.ok())
            return fail(removed.errorString());
        written.replacing(box.value(), *key, stored);
    }
    // The server keeps its copy of the tab until it hears of the deletion.
    RecordChange change;
    change.ensureUpid();
    change.table = QStringLiteral("ventab");
    change.action = QStringLiteral("delete");
    // Without an integer key the field stays empty; the row still names the tab by vtid and tabid.
    change.keyp = key && key->isInteger() ? QString::number(key->integer()) : QString();
    Json row = Json::object();
    row["vtid"] = JsonText::toStd(vtid);
    row["tabid"] = JsonText::toStd(tabid);
    change.data = Json::array({row});
    // The queue is tried last among the steps that can fail, so a refusal has just one local
    // removal to undo.
    if (!OfflineWrite::queue(change)) {
        if (!written.rollBack())
            Log::write(QStringLiteral("❌ [Ventab] Table flottante non remise en place: ") + vtid);
        return fail(QStringLiteral("la suppression n'a pas pu être gardée pour l'envoi au serveur"));
    }
    // From here on the deletion is final. The other devices are told only now, so they never drop
    // a tab that a rollback has brought back here.
    written.commit();
    if (!shop.isEmpty())
        SocketService::instance().emitTablesSync(QStringLiteral("remove"), shop, tabid, Json::object(), vtid);
    TablesSyncNotifier().bump();
    return true;
}

// ---------------------------------------------------------------- amounts

qint64 VenteTabState::parseInt(const QString &text)
{
    // Text that cannot be read counts as 0. Callers that must refuse bad input check it with
    // receivedAmount or Money::readTyped first.
    return Money::readWhole(text).value_or(0);
}

qint64 VenteTabState::parseInt(const Json &value)
{
    // Cart fields may hold a text, a number or null, depending on who wrote the line. Booleans,
    // lists and objects count as 0.
    if (value.is_null())
        return 0;
    if (value.is_string())
        return parseInt(JsonText::toQString(value.get<std::string>()));
    if (value.is_number())
        return Money::round(value.get<double>());
    return 0;
}

qint64 VenteTabState::sum() const
{
    // round(prix × qt) per line, as at the counter: 1000 × 1.5 counts 1500.
    return CartLine::total(m_selected);
}

VenteTabState::Breakdown VenteTabState::computeTotalWithRemise() const
{
    // The order is discount, tax, then reduction. With a subtotal of 10000, a fraction of 0.10,
    // tax off and a reduction of 500, the discount is 1000, the discounted subtotal 9000 and the
    // final total 8500.
    Breakdown b;
    b.subtotal = sum();
    const double fraction = ClientRemise::remiseFractionFromContactInfo(m_contacInfo);
    // A typed override replaces the customer's rate altogether, and an override of 0 means no
    // discount even for a customer who has one.
    const qint64 discount =
        m_remiseOverride ? *m_remiseOverride : SaleTotals::roundToFranc(double(b.subtotal) * fraction);
    // The discount cannot exceed the subtotal: an override of 12000 on a cart of 10000 counts
    // 10000. This matters because lines can be removed after the override was typed.
    b.remiseAmount = std::clamp<qint64>(discount, 0, std::max<qint64>(0, b.subtotal));
    b.subtotalApresRemise = b.subtotal - b.remiseAmount;
    // Tax is computed on the subtotal left after the discount, not on the full one.
    b.tvaAmount = m_tvaEnabled ? Money::vatOf(b.subtotalApresRemise) : 0;
    b.totalFinal = b.subtotal + b.tvaAmount - b.remiseAmount;
    // The reduction comes off the total with tax, and the clamp stops at 0 when the cart has since
    // become smaller than the reduction. The other fields of the breakdown do not include it.
    if (m_reductionAmount && *m_reductionAmount > 0)
        b.totalFinal = std::clamp<qint64>(b.totalFinal - *m_reductionAmount, 0, std::max<qint64>(0, b.totalFinal));
    return b;
}

qint64 VenteTabState::remisePercentDisplay() const
{
    return ClientRemise::remisePercentDisplayFromContactInfo(m_contacInfo);
}

void VenteTabState::onMontantRecuChanged()
{
    const QString text = recuController.text();
    // An emptied field means that nothing was entered, which differs from a typed 0: both values
    // are cleared instead of showing the whole total as missing.
    if (text.isEmpty()) {
        m_montantRecu.reset();
        m_resteOuARendre.reset();
    } else {
        // While the text is not a valid amount, the plain reading takes over and falls to 0 at
        // worst, so a figure can still be shown. Refusing the text is the work of validateRecu.
        m_montantRecu = receivedAmount(text).value_or(parseInt(text));
        calculateResteOuARendre();
    }
    emit amountsChanged();
}

void VenteTabState::calculateResteOuARendre()
{
    if (!m_montantRecu)
        m_resteOuARendre.reset();
    else
        m_resteOuARendre = *m_montantRecu - computeTotalWithRemise().totalFinal;
}

void VenteTabState::autoFillMontantRecu()
{
    const qint64 total = computeTotalWithRemise().totalFinal;
    recuController.setText(QString::number(total));
    // Set here as well as through the field's signal, so the result holds even if the text was
    // already this total and no signal comes.
    m_montantRecu = total;
    calculateResteOuARendre();
    emit amountsChanged();
}

void VenteTabState::applyRemiseText(const QString &text, qint64 maximum)
{
    // Text that does not read as an amount removes the override, which restores the customer's own
    // rate; a typed 0 keeps an override of 0. Larger values are cut to the maximum instead of
    // being refused.
    const std::optional<qint64> value = Money::readTyped(text, Money::Typed::ZeroAllowed);
    m_remiseOverride =
        value ? std::optional<qint64>(std::clamp<qint64>(*value, 0, std::max<qint64>(0, maximum))) : std::nullopt;
    notifyChanged();
}

qint64 VenteTabState::reductionCeiling() const
{
    const Breakdown b = computeTotalWithRemise();
    // The reduction already in force is left out on purpose of this sum, so editing it is measured
    // against the full total. With 9000 after discount, no tax and a reduction of 500, the ceiling
    // is 9000, not 8500.
    return b.subtotalApresRemise + b.tvaAmount;
}

QString VenteTabState::applyReductionText(const QString &text, qint64 ceiling)
{
    // An empty result means the text was accepted and stored; otherwise the result is the message
    // to show and the earlier reduction is kept.
    if (text.trimmed().isEmpty())
        return QStringLiteral("Veuillez saisir un montant");
    const std::optional<qint64> read = Money::readTyped(text, Money::Typed::ZeroAllowed);
    if (!read)
        return QStringLiteral("Montant invalide");
    const qint64 v = *read;
    // Unlike applyRemiseText, a value that is too high is refused, not cut down.
    if (v > ceiling)
        return QStringLiteral("La réduction ne peut pas dépasser le total");
    // A 0 is stored as typed and has no effect, since the total only subtracts amounts above 0.
    m_reductionAmount = v;
    notifyChanged();
    return {};
}

QString VenteTabState::validateRecu(const QString &text)
{
    // Returns the message to show, or an empty text when the amount can be used. It only checks;
    // nothing is stored.
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir le montant reçu");
    const std::optional<qint64> amount = receivedAmount(text);
    if (!amount || *amount < 0)
        return QStringLiteral("Montant invalide");
    return {};
}

std::optional<qint64> VenteTabState::receivedAmount(const QString &text)
{
    // Read as every typed amount: whole francs, blanks between the groups,
    // nothing above what a shop can take.
    return Money::readTyped(text, Money::Typed::ZeroAllowed);
}

// ---------------------------------------------------------------- catalogue

bool VenteTabState::shouldDisplayProduct(const AllProduct &product)
{
    // Consumables are never offered and services always are, since their stock plays no part. The
    // rest need a readable quantity that rounds to 0 or more: a product at 0 can still be sold,
    // one at -3 is left out.
    const QString tpd = product.tpd.value_or(QString());
    if (tpd == QStringLiteral("Consommable"))
        return false;
    if (tpd == QStringLiteral("Service"))
        return true;
    const std::optional<double> quant = Money::readQuantity(product.quant.value_or(QString()));
    return quant && Money::round(*quant) >= 0;
}

VenteTabState::ProductList VenteTabState::filteredProducts(const ProductList &products) const
{
    // A blank search returns the list untouched, null entries included. With a search, null
    // entries are dropped and the texts are prepared anew on each call, where VenteTabCatalogue
    // keeps them.
    if (m_searchText.trimmed().isEmpty())
        return products;
    const QStringList terms = VenteCatalogue::terms(m_searchText);
    ProductList out;
    for (const auto &product : products)
        if (product && VenteTabCatalogue::matches(VenteTabCatalogue::searchedTexts(*product), terms))
            out << product;
    return out;
}

bool VenteTabState::tapProduct(const std::shared_ptr<AllProduct> &product)
{
    // Cart lines refer to a product by its integer store key, so one that is not yet stored cannot
    // be put in the cart.
    if (!product || !product->key() || !product->key()->isInteger())
        return false;
    const quint32 key = quint32(product->key()->integer());
    const QString keyText = QString::number(key);
    // The check runs over the whole cart before anything is written, so a refused tap leaves both
    // the cart and the stored tab as they were.
    for (const Json &line : m_selected) {
        if (CartLine::keyText(line) == keyText && line.contains("qt") && !CartLine::readReal(line["qt"]))
            return false; // an unreadable quantity stops the tap before anything changes
    }
    const bool service = CartLine::isService(product.get());
    // A service has no stock, hence no location to take it from.
    const std::shared_ptr<Location> location = service ? nullptr : LocationStock::getDefaultLocation();
    const QString prix = SalePrice::forProduct(*product);
    const int index = CartLine::addProduct(m_selected, *product, key, prix, location);
    // The price is written again on the line that addProduct returned, so a line already in the
    // cart also takes the present sale price. This replaces a price set earlier by hand with
    // setPriceOfKey.
    m_selected[size_t(index)]["prix"] = JsonText::toStd(prix);
    writeBack();
    return true;
}

VenteTabState::ScanOutcome VenteTabState::scanCode(const QString &code)
{
    // Three characters or fewer are ignored without a lookup, so a half-typed code does not report
    // a missing product.
    if (code.size() <= 3)
        return ScanOutcome::Ignored;
    const auto box = Boxes::getProducts();
    if (!box.ok())
        return ScanOutcome::NotFound;
    std::shared_ptr<AllProduct> product;
    // The code must match exactly, case included, and the first product in the box that carries it
    // wins.
    for (const auto &candidate : box.value().values())
        if (candidate && candidate->upcean.value_or(QString()) == code) {
            product = candidate;
            break;
        }
    if (!product || !product->key() || !product->key()->isInteger())
        return ScanOutcome::NotFound;
    const QString keyText = QString::number(product->key()->integer());
    bool found = false;
    // The loop does not stop at the first match: if a product stands on several lines, each is
    // increased.
    for (Json &line : m_selected) {
        if (CartLine::keyText(line) != keyText)
            continue;
        found = true;
        const qint64 next = parseInt(line.contains("qt") ? line["qt"] : Json()) + 1;
        // The quantity is padded to two digits: "01" becomes "02" and "09" becomes "10". A line
        // without a quantity starts from 0 and becomes "01".
        line["qt"] = JsonText::toStd(QStringLiteral("%1").arg(next, 2, 10, QLatin1Char('0')));
    }
    if (!found) {
        Json line = Json::object();
        line["key"] = quint32(product->key()->integer());
        line["pid"] = JsonText::toStd(product->pid.value_or(QString()));
        line["nom"] = JsonText::toStd(product->nom.value_or(QString()));
        line["prix"] = JsonText::toStd(product->prix.value_or(QString()));
        line["image"] = JsonText::toStd(product->image.value_or(QString()));
        line["qt"] = "01";
        m_selected.push_back(line);
    }
    // Every cart change is stored with the tab, a scan increment included.
    writeBack();
    return found ? ScanOutcome::Increased : ScanOutcome::Added;
}

bool VenteTabState::isMinQuantity(const Json &line)
{
    // A line without a quantity counts as 0 and is therefore at the minimum, where the next minus
    // removes it.
    const QString qt = line.is_object() && line.contains("qt") ? tabLineText(line, "qt") : QStringLiteral("0");
    return tabReadReal(qt) <= 1;
}

void VenteTabState::plus(int index)
{
    // The index comes from the screen, whose lines may be older than the cart, so one out of range
    // does nothing.
    if (index < 0 || index >= int(m_selected.size()))
        return;
    Json &line = m_selected[size_t(index)];
    // One is added to the real quantity, which keeps the fraction: "1.5" becomes "2.5". The
    // padding of a scanned line is lost, "01" becoming "2".
    line["qt"] = JsonText::toStd(tabQuantityText(tabReadReal(tabLineText(line, "qt")) + 1));
    writeBack();
}

void VenteTabState::minus(int index, bool atMinimum)
{
    if (index < 0 || index >= int(m_selected.size()))
        return;
    // The caller decides whether the line is at its minimum, normally with isMinQuantity. Without
    // that flag the quantity is lowered with no floor: "2.5" becomes "1.5".
    if (atMinimum) {
        m_selected.erase(m_selected.begin() + index);
    } else {
        Json &line = m_selected[size_t(index)];
        line["qt"] = JsonText::toStd(tabQuantityText(tabReadReal(tabLineText(line, "qt")) - 1));
    }
    writeBack();
}

QString VenteTabState::priceMinimum(const Json &line) const
{
    // The line's own price is only the fallback. When the product is still in the box, its
    // catalogue price is the minimum, so a line already raised by hand can be lowered again to
    // that price.
    QString minimum = tabLineText(line, "prix");
    const std::optional<quint32> key = CartLine::key(line);
    if (key) {
        if (const auto box = Boxes::getProducts(); box.ok())
            if (const auto product = box.value().get(StoreKey(*key)))
                minimum = product->prix.value_or(QString());
    }
    return minimum;
}

QString VenteTabState::validateNewPrice(const QString &text, const QString &minimum)
{
    // An unreadable price counts as 0 and so fails against any minimum above 0. With a minimum of
    // 1000, 999 is refused and 1000 accepted.
    if (text.isEmpty() || parseInt(text) < parseInt(minimum))
        return QStringLiteral("Prix minimum ") + minimum;
    return {};
}

void VenteTabState::setPriceOfKey(const QString &keyText, const QString &price)
{
    // The price belongs to the product, so all its lines in the cart take it, not just the one
    // that was edited.
    for (Json &line : m_selected)
        if (CartLine::keyText(line) == keyText)
            line["prix"] = JsonText::toStd(price);
    // Stored at once: a price edit is a cart change like any other.
    writeBack();
}

// ---------------------------------------------------------------- kitchen

std::optional<QString> VenteTabState::kitchenPointDeVente() const
{
    return m_currentPointDeVenteId ? m_currentPointDeVenteId : m_ventab->pointDeVenteId;
}

qint64 VenteTabState::tabOpenedAtMs() const
{
    // A numeric vtid above the bound is used as the opening time itself. Smaller or non-numeric
    // ids fall back to the stored date, and 0 stands for an unknown time.
    if (const auto id = tabNumericId(m_ventab->vtid.value_or(QString())); id && *id > 1000000000000LL)
        return *id;
    const auto at = Dates::readIso(m_ventab->date.value_or(QString()));
    return at ? at->toMSecsSinceEpoch() : 0;
}

bool VenteTabState::orderBelongsToTab(const CommandeCuisine &order) const
{
    const qint64 opened = tabOpenedAtMs();
    // With no known opening time there is nothing to compare with, so any order of the table is
    // accepted.
    if (opened <= 0)
        return true;
    // The ccid is tried before the date because an update rewrites the date and keeps the ccid,
    // which therefore still tells when the order was created. An order with neither as a number is
    // not taken for this tab's.
    if (const auto ccid = tabNumericId(order.ccid.value_or(QString())); ccid && *ccid > 1000000000000LL)
        return *ccid >= opened;
    if (const auto date = tabNumericId(order.date.value_or(QString())))
        return *date >= opened;
    return false;
}

std::shared_ptr<CommandeCuisine> VenteTabState::findExistingCommandeCuisine() const
{
    const QString tabid = m_ventab->tabid.value_or(QString());
    // Without a table id, orders that have none either would all match, so the search ends here.
    if (tabid.isEmpty())
        return nullptr;
    const QString pdv = kitchenPointDeVente().value_or(QString());
    const auto box = Boxes::getCommandesCuisine();
    if (!box.ok()) {
        Log::write(QStringLiteral("⚠️ Erreur lors de la recherche de commande cuisine: ") + box.errorString());
        return nullptr;
    }
    std::shared_ptr<CommandeCuisine> best;
    for (const auto &order : box.value().values()) {
        if (!order || order->tableId.value_or(QString()) != tabid)
            continue;
        // The point of sale filters only when one is known; otherwise the table id and the opening
        // time decide alone.
        if (!pdv.isEmpty() && order->pointDeVenteId.value_or(QString()) != pdv)
            continue;
        // A new party at the table never takes over a paid party's order.
        if (!orderBelongsToTab(*order))
            continue;
        // Dates are compared as text, which follows time because the ids written there have the
        // same number of digits. On a tie the first order found is kept.
        if (!best || order->date.value_or(QString()) > best->date.value_or(QString()))
            best = order;
    }
    return best;
}

VenteTabState::KitchenButton VenteTabState::kitchenButton() const
{
    // The kitchen is offered only for a cart worth more than 0. After that, no order for the tab
    // means a first sending, an order that differs from the cart an update, and an identical one
    // no button.
    if (m_selected.empty() || !(CartLine::amount(m_selected) > 0))
        return KitchenButton::Hidden;
    const auto order = findExistingCommandeCuisine();
    if (!order)
        return KitchenButton::Passer;
    return KitchenOrders::matchesForItems(*order, m_selected) ? KitchenButton::Hidden : KitchenButton::MettreAJour;
}

bool VenteTabState::kitchenTermine() const
{
    const auto order = findExistingCommandeCuisine();
    if (!order)
        return false;
    const std::optional<QString> ready = KitchenSocket::instance().venteLaboTermineeVid();
    // Either source is enough: the last ready order announced by the socket, which may be ahead of
    // the box, or the status stored with the order.
    return (ready && *ready == order->ccid.value_or(QString())) || order->statut == QStringLiteral("preparation_terminee");
}

Json VenteTabState::getAddedItems(const CommandeCuisine &order) const
{
    // An order whose items cannot be read yields an empty list, which updateCommandeCuisine takes
    // as nothing to send, so it leaves the order as it is.
    const std::optional<Json> items = JsonText::parse(order.itemsJson.value_or(QString()).toUtf8());
    if (!items || !items->is_array()) {
        Log::write(QStringLiteral("⚠️ _getAddedItems: existing.itemsJson n'est pas une liste"));
        return Json::array();
    }
    struct Held {
        QString nom, qt, prix;
    };
    QHash<QString, Held> held;
    for (const Json &item : *items) {
        if (!item.is_object())
            continue;
        const QString id = item.contains("pid") ? tabLineText(item, "pid") : tabLineText(item, "key");
        if (id.isEmpty())
            continue;
        const QString qt = item.contains("qt") ? tabLineText(item, "qt")
                                                : (item.contains("quant") ? tabLineText(item, "quant") : QStringLiteral("0"));
        // When an id occurs twice in the order, the later item replaces the earlier one;
        // quantities are not added up.
        held.insert(id, {tabLineText(item, "nom"), qt,
                         item.contains("prix") ? tabLineText(item, "prix") : QStringLiteral("0")});
    }
    Log::write(QStringLiteral("🔍 _getAddedItems: %1 articles existants dans la commande #%2")
                   .arg(held.size())
                   .arg(order.ccid.value_or(QString())));
    Log::write(QStringLiteral("🔍 _getAddedItems: %1 articles dans le panier actuel").arg(m_selected.size()));
    Json added = Json::array();
    for (const Json &line : m_selected) {
        const QString id = line.contains("key") ? tabLineText(line, "key") : tabLineText(line, "pid");
        const QString qtText = line.contains("qt") ? tabLineText(line, "qt")
                                                    : (line.contains("quant") ? tabLineText(line, "quant") : QStringLiteral("0"));
        const double qt = tabReadReal(qtText);
        if (id.isEmpty()) {
            Log::write(QStringLiteral("⚠️ _getAddedItems: article sans pid ignoré: ") + tabLineText(line, "nom"));
            continue;
        }
        const auto it = held.constFind(id);
        // A product the order does not hold is sent with its whole quantity, in the text form it
        // has in the cart.
        if (it == held.constEnd()) {
            Json item = Json::object();
            item["nom"] = JsonText::toStd(tabLineText(line, "nom"));
            item["qt"] = JsonText::toStd(qtText);
            item["prix"] = JsonText::toStd(line.contains("prix") ? tabLineText(line, "prix") : QStringLiteral("0"));
            // The row carries the id used for the match, which is the line's key when it has one
            // and its pid otherwise.
            item["pid"] = JsonText::toStd(id);
            added.push_back(item);
            Log::write(QStringLiteral("➕ _getAddedItems: nouvel article ajouté: pid=%1, qt=%2").arg(id, tabDecimal(qt)));
            continue;
        }
        const double old = tabReadReal(it->qt);
        // Only the increase is sent: 2 held and 3 in the cart gives a quantity of "1.0". An equal
        // or lower quantity sends nothing, since the kitchen is told only what it has to add.
        if (qt > old) {
            Json item = Json::object();
            const QString nom = tabLineText(line, "nom");
            const QString prix = tabLineText(line, "prix");
            // Name and price come from the cart, and from the order where the cart has none, so
            // the kitchen does not receive a nameless item.
            item["nom"] = JsonText::toStd(nom.isEmpty() ? it->nom : nom);
            item["qt"] = JsonText::toStd(tabDecimal(qt - old));
            item["prix"] = JsonText::toStd(!prix.isEmpty() ? prix : (it->prix.isEmpty() ? QStringLiteral("0") : it->prix));
            item["pid"] = JsonText::toStd(id);
            added.push_back(item);
            Log::write(QStringLiteral("📈 _getAddedItems: quantité augmentée pour pid=%1: %2 → %3 (différence: %4)")
                           .arg(id, tabDecimal(old), tabDecimal(qt), tabDecimal(qt - old)));
        } else {
            Log::write(QStringLiteral("➖ _getAddedItems: article pid=%1 inchangé ou diminué (qt: %2 → %3), ignoré")
                           .arg(id, tabDecimal(old), tabDecimal(qt)));
        }
    }
    Log::write(QStringLiteral("✅ _getAddedItems: %1 articles ajoutés/modifiés à envoyer").arg(added.size()));
    return added;
}

VenteTabState::KitchenResult VenteTabState::createOrUpdateCommandeCuisine()
{
    // The guard stands before both paths, so neither an empty cart nor one worth less than 1 F
    // creates or changes an order.
    if (m_selected.empty() || sum() < 1) {
        KitchenResult out;
        out.message = QStringLiteral("Veuillez sélectionner au moins un produit avec un prix supérieur à 0 F");
        return out;
    }
    // Looking for the order at each call, instead of remembering it, also finds one that reached
    // the box by other means since the last press.
    if (const auto existing = findExistingCommandeCuisine())
        return updateCommandeCuisine(existing);
    return createCommandeCuisine();
}

namespace {

Json tabKitchenRow(const CommandeCuisine &order, const Json &items)
{
    Json row = Json::object();
    row["ccid"] = JsonText::toStd(order.ccid.value_or(QString()));
    row["point_de_vente_id"] = JsonText::toStd(order.pointDeVenteId.value_or(QString()));
    row["table_id"] = JsonText::toStd(order.tableId.value_or(QString()));
    row["date"] = JsonText::toStd(order.date.value_or(QString()));
    row["montant"] = JsonText::toStd(order.montant.value_or(QString()));
    row["auteur"] = JsonText::toStd(order.auteur.value_or(QString()));
    row["statut"] = JsonText::toStd(order.statut);
    // The items are passed apart from the order, because an update sends only the added ones while
    // the amount in the same row is the total of the whole cart.
    row["items"] = items;
    row["shop_id"] = JsonText::toStd(order.shopid.value_or(QString()));
    return row;
}

QString tabKitchenNotKept()
{
    return QStringLiteral("La commande cuisine n'a pas pu être enregistrée sur cet appareil: rien n'a été envoyé en "
                          "cuisine. Réessayez.");
}

RecordChange tabKitchenChange(const QString &action, quint32 key, const Json &row, const QString &token)
{
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    // The change names the stored order by its local key, and its data is a list holding a single
    // row.
    change.keyp = QString::number(key);
    change.table = QStringLiteral("commande_cuisine");
    change.action = action;
    change.data = Json::array({row});
    return change;
}

} // namespace

VenteTabState::KitchenResult VenteTabState::createCommandeCuisine()
{
    KitchenResult out;
    const QString shop = CurrentSession::shopId().value_or(QString());
    const QString token = CurrentSession::token().value_or(QString());
    // A register opened since the tab was shown gives it its point of sale.
    if (kitchenPointDeVente().value_or(QString()).isEmpty())
        m_currentPointDeVenteId = PointDeVenteScope::getCurrentPointDeVenteId();
    const QString pdv = kitchenPointDeVente().value_or(QString());
    // Both are needed to address the order, so the method leaves before the busy flag is raised
    // and nothing has to be undone.
    if (shop.isEmpty() || pdv.isEmpty()) {
        out.status = KitchenResult::Status::NoPointDeVente;
        out.message = QStringLiteral("Point de vente non configuré");
        return out;
    }
    // Raised and told at once so the screen can show the work. No return stands between here and
    // the reset at the end, and one added in between would leave the tab busy.
    m_flags.isCreatingVente = true;
    notifyChanged();
    auto fail = [&out](const QString &error) {
        Log::write(QStringLiteral("⚠️ Erreur création commande cuisine: ") + error);
        out.status = KitchenResult::Status::Failed;
        out.message = QStringLiteral("Erreur: ") + error;
    };
    auto order = std::make_shared<CommandeCuisine>();
    order->ccid = BusinessId::nextText();
    order->pointDeVenteId = pdv;
    order->tableId = m_ventab->tabid.value_or(QString());
    order->date = BusinessId::nextText();
    order->montant = QString::number(sum());
    order->auteur = token;
    order->statut = QStringLiteral("en_attente");
    // The same list goes into the stored text, the queued row and the kitchen message, so the
    // three agree.
    const Json items = KitchenOrders::itemsOf(m_selected);
    order->itemsJson = JsonText::dumpText(items);
    order->shopid = shop;
    auto box = Boxes::getCommandesCuisine();
    RecordBatch written;
    if (!box.ok()) {
        fail(box.errorString());
    } else if (const auto added = box.value().add(order); !added.ok()) {
        fail(added.errorString());
    } else {
        // Registered only once the add has succeeded, with the key the box gave, so a rollback
        // removes exactly this order.
        written.added(box.value(), StoreKey(added.value()));
        const RecordChange change = tabKitchenChange(QStringLiteral("create"), added.value(), tabKitchenRow(*order, items), token);
        if (!OfflineWrite::queue(change)) {
            // An order the kitchen and the server would never hear of is not kept.
            if (!written.rollBack())
                Log::write(QStringLiteral("❌ Commande cuisine non retirée de l'appareil"));
            fail(QStringLiteral("file d'attente indisponible"));
            // Replaces the technical text set by fail: the user needs to know that nothing was
            // sent and that trying again is fine.
            out.message = tabKitchenNotKept();
        } else {
            KitchenSocket &socket = KitchenSocket::instance();
            // The kitchen is told only after the order is stored and its change queued. Sent
            // earlier, a failed write would leave it preparing an order this device does not hold.
            socket.emitCommandeCuisine(*order->date, items, KitchenOrders::laboratoireIds(pdv), *order->montant, pdv, shop,
                                       *order->ccid, order->tableId);
            socket.bumpCommandeCuisineReceived();
            sendPendingUpdatesToServer();
            out.status = KitchenResult::Status::Created;
            out.message = QStringLiteral("Commande cuisine envoyée. Vous pouvez continuer à ajouter des articles.");
        }
    }
    m_flags.isCreatingVente = false;
    notifyChanged();
    return out;
}

VenteTabState::KitchenResult VenteTabState::updateCommandeCuisine(const std::shared_ptr<CommandeCuisine> &order)
{
    KitchenResult out;
    // This status stands for the two early returns below, no shop and nothing added, which leave
    // the order as it was and give no message.
    out.status = KitchenResult::Status::NothingAdded;
    const QString shop = CurrentSession::shopId().value_or(QString());
    if (shop.isEmpty())
        return out;
    const Json added = getAddedItems(*order);
    if (added.empty()) {
        Log::write(QStringLiteral("ℹ️ _updateCommandeCuisine: Aucun article ajouté, mise à jour ignorée"));
        return out;
    }
    const Json items = KitchenOrders::itemsOf(m_selected);
    auto fail = [&out](const QString &error) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour de la commande cuisine: ") + error);
        out.status = KitchenResult::Status::Failed;
        // The log keeps the cause, while the user gets the same message for each failure, since
        // each one ends before anything is sent.
        out.message = tabKitchenNotKept();
        return out;
    };
    auto box = Boxes::getCommandesCuisine();
    if (!box.ok())
        return fail(box.errorString());
    if (!order->key() || !order->key()->isInteger())
        return fail(QStringLiteral("commande sans clé"));
    const quint32 key = quint32(order->key()->integer());
    // Rewritten on a copy: the stored order stays as it was until both the
    // order and its change are kept.
    auto updated = std::make_shared<CommandeCuisine>(*order);
    // The stored order takes the whole cart and its total, so the next getAddedItems measures from
    // here and does not send the same additions twice. The ccid is kept, as orderBelongsToTab
    // relies on it.
    updated->montant = QString::number(sum());
    updated->date = BusinessId::nextText();
    updated->itemsJson = JsonText::dumpText(items);
    RecordBatch written;
    if (const StoreStatus saved = box.value().put(StoreKey(key), updated); !saved.ok())
        return fail(saved.errorString());
    // The batch holds the untouched original, which is what a rollback puts back under the key.
    written.replacing(box.value(), StoreKey(key), order);
    Log::write(QStringLiteral("📤 _updateCommandeCuisine: Envoi de %1 articles ajoutés (sur %2 articles totaux)")
                   .arg(added.size())
                   .arg(items.size()));
    // The row combines the new total and date with the added items only.
    const RecordChange change = tabKitchenChange(QStringLiteral("update"), key, tabKitchenRow(*updated, added), CurrentSession::token().value_or(QString()));
    if (!OfflineWrite::queue(change)) {
        if (!written.rollBack())
            Log::write(QStringLiteral("❌ Commande cuisine non remise comme avant sur l'appareil"));
        return fail(QStringLiteral("file d'attente indisponible"));
    }
    const QString pdv = updated->pointDeVenteId.value_or(QString());
    KitchenSocket &socket = KitchenSocket::instance();
    // The kitchen gets the additions alone; sending the full list would have it prepare the
    // earlier dishes a second time.
    socket.emitCommandeCuisine(*updated->date, added, KitchenOrders::laboratoireIds(pdv), *updated->montant, pdv, shop,
                               updated->ccid.value_or(QString()), updated->tableId);
    socket.bumpCommandeCuisineReceived();
    if (updated->statut == QStringLiteral("preparation_terminee"))
        SocketService::instance().notifyPreparationTermineeFromSync(updated->ccid.value_or(QString()));
    sendPendingUpdatesToServer();
    notifyChanged();
    out.status = KitchenResult::Status::Updated;
    out.message = QStringLiteral("Commande cuisine mise à jour. Vous pouvez continuer à ajouter des articles.");
    return out;
}

// ---------------------------------------------------------------- sale

QString VenteTabState::recuFor(const QString &type, const QString &mode) const
{
    // The slate is tested first and in any letter case, so its received amount is 0 even for a
    // credit sale with something typed in the field.
    if (mode.contains(QStringLiteral("ardoise"), Qt::CaseInsensitive))
        return QStringLiteral("0");
    // A credit records what the field holds now, never an earlier "Régler".
    if (type == QStringLiteral("2"))
        return QString::number(std::max<qint64>(0, receivedAmount(recuController.text()).value_or(parseInt(recuController.text()))));
    // Other sales use the amount confirmed earlier, not the live field, and "0" when none was
    // confirmed.
    return m_montantRecuSaisi.value_or(QStringLiteral("0"));
}

SaleInput VenteTabState::saleInput(const QString &type, const QString &mode, const QString &cpar,
                                   const QString &mtc) const
{
    SaleInput input;
    // Taken when the sale is recorded: a second sale of the screen gets its own.
    input.venteId = BusinessId::next();
    // The date is derived from the id, so the two cannot disagree about the moment of the sale.
    input.venteDate = Dates::fromMillis(BusinessId::millisOf(input.venteId));
    input.recu = recuFor(type, mode);
    input.tvaSwitch = m_tvaEnabled;
    input.pointDeVenteId = m_currentPointDeVenteId;
    input.lines = CartLine::readAll(m_selected);
    input.contacInfo = m_contacInfo;
    // The reduction and the discount override are passed as they are, possibly unset, instead of
    // the amounts computed for the screen, so the sale can still tell an unset value from a 0.
    input.reductionAmount = m_reductionAmount;
    input.remiseOverride = m_remiseOverride;
    input.type = type;
    input.mode = mode;
    input.cpar = cpar;
    input.mtc = mtc;
    input.tableId = m_ventab->tabid.value_or(QString());
    input.requestVersion = QStringLiteral("v1");
    return input;
}

std::shared_ptr<AllUser> VenteTabState::resolveCustomer(const QVariantList &result)
{
    // A user object carried by the result is used directly. Otherwise the second slot must be a
    // list whose first entry is a uid, which is then looked up in the users box.
    if (auto user = CustomerSlots::userOf(result))
        return user;
    const QVariant slot1 = CheckoutCustomer::slot(result, 1);
    if (!CheckoutCustomer::isList(slot1))
        return nullptr;
    const QVariantList list = slot1.toList();
    // An empty uid would match a stored user who has none, so a null slot ends the search here.
    if (list.isEmpty() || CheckoutCustomer::isNullSlot(list.first()))
        return nullptr;
    const QString uid = CheckoutCustomer::textOf(list.first());
    const auto users = Boxes::getUsers();
    if (!users.ok())
        return nullptr;
    for (const auto &user : users.value().values())
        if (user && user->uid.value_or(QString()) == uid)
            return user;
    return nullptr;
}

VenteTabState::Refusal VenteTabState::ardoiseRefusal(const QVariantList &result)
{
    // A refusal without text means the slate is allowed. The empty result is handled first to give
    // its own message, since resolveCustomer would only report that no customer was found.
    if (result.isEmpty())
        return {QStringLiteral("Informations client invalides"), true};
    const auto customer = resolveCustomer(result);
    if (!customer)
        return {QStringLiteral("Client introuvable"), false};
    // A manager may hold a slate alone, so the sponsor is not even looked at. Any other customer
    // needs a sponsor who is one.
    if (customer->role.value_or(QString()).trimmed() == QStringLiteral("4"))
        return {};
    // The sponsor is the ninth entry; the size test lets shorter results through as having none.
    const QVariant sponsor = result.size() >= 9 ? result.at(8) : QVariant();
    const QString sponsorUid = CheckoutCustomer::isNullSlot(sponsor) ? QString() : CheckoutCustomer::textOf(sponsor);
    if (sponsorUid.isEmpty())
        return {QStringLiteral("Seuls les gérants (rôle 4) peuvent avoir une ardoise. Veuillez sélectionner un gérant ou un "
                               "parrain."),
                false};
    std::shared_ptr<AllUser> found;
    if (const auto users = Boxes::getUsers(); users.ok())
        for (const auto &user : users.value().values())
            if (user && user->uid.value_or(QString()) == sponsorUid) {
                found = user;
                break;
            }
    if (!found)
        return {QStringLiteral("Parrain introuvable"), true};
    // The sponsor meets the same role test as the customer: a role 2 customer with a role 4
    // sponsor is accepted, with a role 2 sponsor refused.
    if (found->role.value_or(QString()).trimmed() != QStringLiteral("4"))
        return {QStringLiteral("Le parrain doit être un gérant (rôle 4)"), true};
    return {};
}
