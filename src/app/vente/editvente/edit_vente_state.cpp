/*
 * Holds an open edit of a recorded sale and carries it through to the store and the server. The
 * constructor loads the lines, the customer and the VAT decision; after that the editing methods
 * change the JSON lines in selected, recompute the change to give and emit changed(). createVente
 * starts the save: it asks whether there is a connection, and writeSave then runs a chain of steps
 * over one SaveRun. These steps share a RecordBatch, so a refusal at one of them takes back what
 * the earlier ones wrote. finishSave hands over the receipt after a short pause.
 */
#include "vente/editvente/edit_vente_state.h"

#include "common/change_notifiers.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/location_stock.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "ui/snack_bar.h"
#include "vente/editvente/sale_items_index.h"
#include "vente/vente_catalogue.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <cmath>

namespace {

// How one product's stock moves with an edit: its stock before the save and
// the quantities the sale held and now holds.
struct EditVenteStockShift {
    QString pid;
    QString nom;
    // Read when replaceOldLines first meets the product, before the old lines are removed.
    // moveStock hands it on as the figure the movement starts from and uses it to place the units
    // that leave.
    double stockBefore = 0;
    // Both quantities are sums over the lines of one product: old lines of 2 and 3 give 5 here. A
    // product taken out of the sale keeps 0 as its new quantity, and one added keeps 0 as its old
    // quantity.
    double oldQuantity = 0;
    double newQuantity = 0;
};

// The static is handed out by reference, so that the testing setter writes the very value
// writeSave later reads for its timer.
int &editVenteSavePause()
{
    static int ms = 2000;
    return ms;
}

std::string editVenteStd(const QString &text)
{
    return JsonText::toStd(text);
}

QString queuedMessage()
{
    return QStringLiteral("Modification de la vente enregistrée sur cet appareil: elle sera envoyée au serveur plus tard.");
}

QString lostMessage()
{
    return QStringLiteral("La modification de la vente est enregistrée sur cet appareil, mais elle n'a pas pu être gardée "
                          "pour être envoyée au serveur : signalez-la à votre gérant.");
}

// The name and telephone the save reads from either shape of the customer
// slot list; the id is the first slot as text.
struct EditVenteCustomer {
    bool present = false;
    QString id;
    QString name;
    QString phone;
};

// Reads two shapes of the list: [id, [name, phone, ...], name, phone], where the inner list wins,
// and a flat one, where slots 2 and 3 hold name and phone. An unset info gives present = false,
// which saveCustomer tells apart from a customer without an id.
EditVenteCustomer editVenteCustomerForSave(const ContactInfo &info)
{
    EditVenteCustomer c;
    if (!info)
        return c;
    c.present = true;
    const QVariantList &list = *info;
    const int n = int(list.size());
    // The id is trimmed, so a slot holding nothing but spaces counts as no id, and saveCustomer
    // then creates a customer record.
    if (n > 0 && !CheckoutCustomer::isNullSlot(list.at(0)))
        c.id = CheckoutCustomer::textOf(list.at(0)).trimmed();
    const QVariant s1 = CheckoutCustomer::slot(list, 1);
    // Tested ahead of the inner list: for a customer without an id, a filled slot 2 wins over what
    // slot 1 says. The list needs at least four slots for this, as slot 3 is read too.
    if (c.id.isEmpty() && n > 3 && !CheckoutCustomer::isNullSlot(list.at(2))) {
        c.name = CheckoutCustomer::textOf(list.at(2));
        c.phone = CheckoutCustomer::textOf(list.at(3));
        return c;
    }
    // Once slot 1 is a list, slots 2 and 3 are no longer looked at: an empty inner list gives an
    // empty name. The receipt's name below goes on to slot 2 in that case.
    if (CheckoutCustomer::isList(s1)) {
        const QVariantList inner = s1.toList();
        c.name = inner.isEmpty() ? QString() : CheckoutCustomer::textOf(inner.at(0));
        c.phone = inner.size() < 2 ? QString() : CheckoutCustomer::textOf(inner.at(1));
    } else {
        c.name = n > 2 ? CheckoutCustomer::textOf(list.at(2)) : QString();
        c.phone = n > 3 ? CheckoutCustomer::textOf(list.at(3)) : QString();
    }
    return c;
}

// The receipt's name: an empty list in slot 1 counts as no list.
QString editVenteReceiptName(const ContactInfo &info)
{
    if (!info)
        return QString();
    const QVariantList &list = *info;
    QString id = list.isEmpty() || CheckoutCustomer::isNullSlot(list.at(0)) ? QString()
                                                                              : CheckoutCustomer::textOf(list.at(0));
    // The same precedence as in editVenteCustomerForSave, so a customer just typed in gets the
    // same name on the receipt as in the new record.
    if (id.trimmed().isEmpty() && list.size() > 3 && !CheckoutCustomer::isNullSlot(list.at(2)))
        return CheckoutCustomer::textOf(list.at(2));
    const QVariant s1 = CheckoutCustomer::slot(list, 1);
    if (CheckoutCustomer::isList(s1) && !s1.toList().isEmpty())
        return CheckoutCustomer::textOf(s1.toList().at(0));
    return list.size() > 2 ? CheckoutCustomer::textOf(list.at(2)) : QString();
}

// A member that cannot be read as a number counts as 0, so an increment on such a line starts from
// nothing and gives one step.
double editVenteReal(const Json &line, const char *member)
{
    return CartLine::member(line, member).value_or(0.0);
}

} // namespace

// A missing record is replaced by an empty one, so vente can be dereferenced without a test
// throughout the class. idBase is drawn once per editor and is used again when a refused save is
// tried anew.
EditVenteState::EditVenteState(const Json &given, qint64 sumGiven, const Json &allCGiven, std::shared_ptr<AllVente> venteGiven,
                               std::optional<StoreKey> venteKeyGiven, QObject *parent)
    : QObject(parent),
      sum(sumGiven),
      allC(allCGiven),
      vente(venteGiven ? std::move(venteGiven) : std::make_shared<AllVente>()),
      venteKey(std::move(venteKeyGiven)),
      idBase(BusinessId::next())
{
    // Taken from the record before anything is edited. Later VAT decisions go back to this copy,
    // since vente itself is replaced during a save.
    m_stored = EditVenteAmounts::StoredVat::of(*vente);
    // A first decision from the record alone, so the screen never shows an
    // undecided state.
    vat = EditVenteAmounts::decide(m_stored, 0, vatPreference());

    // Connected before initializeForm runs, so that the stored amount it puts into the field can
    // reach onMontantRecuChanged like a typed one.
    connect(&recuController, &TextController::textChanged, this, &EditVenteState::onMontantRecuChanged);
    // The senders collected in m_connections live outside this object, so the connections are kept
    // and cut in the destructor.
    m_connections << connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this,
                             &EditVenteState::reloadVatOnSettingsChange);
    if (auto products = Boxes::getProducts(); products && products.value().box()) {
        // A change of the product box drops both caches. Nothing is read here: filteredProducts
        // rebuilds them at its next call, so several changes in a row cost one reading.
        m_connections << connect(products.value().box(), &Box::changed, this,
                                 [this](const StoreKey &, const StoreValue &, bool) {
                                     m_filteredValid = false;
                                     m_productsValid = false;
                                     emit changed();
                                 });
    }
    // Without a key rewriteSale refuses the save, so when the opener gave none it is looked up
    // here.
    if (!venteKey && vente->vid) {
        if (auto ventes = Boxes::getVentes(); ventes && ventes.value().box()) {
            const QString vid = *vente->vid;
            // The opener hands the very record the box holds: found by
            // identity, else by its vid.
            ventes.value().box()->forEachEntry([this, &vid](const StoreKey &key, const StoreValue &value) {
                // The callback has no way to end the walk, so once a key is found the remaining
                // entries just return. Both tests are made on an entry in the same pass, and the
                // first entry to meet either one gives the key.
                if (venteKey)
                    return;
                const Record *record = value.toRecord().get();
                if (record == vente.get()) {
                    venteKey = key;
                    return;
                }
                const auto *v = dynamic_cast<const AllVente *>(record);
                if (v && v->vid && *v->vid == vid)
                    venteKey = key;
            });
        }
    }
    // Comes last in the constructor: it reads m_stored and vente and replaces the first VAT
    // decision with one based on the real subtotal.
    initializeForm(given);
}

EditVenteState::~EditVenteState()
{
    for (const auto &c : m_connections)
        disconnect(c);
}

bool EditVenteState::vatPreference()
{
    return FeatureSwitches::isOn(FeatureSwitches::Key::Tva);
}

void EditVenteState::initializeForm(const Json &given)
{
    // An empty array counts as no lines given, and the lines are then read from the store. Given
    // lines are copied, so that edits do not reach the caller's JSON.
    if (given.is_array() && !given.empty())
        selected = CartLine::copyObjects(given);
    else
        selected = loadItemsFromVente();

    // Kept as it stood at loading. reloadVatOnSettingsChange compares the stored VAT with this
    // subtotal and not with the edited one; otherwise changing a line could make a recorded VAT
    // look absent.
    m_loadedSubtotal = EditVenteAmounts::subtotalOf(selected, sum);
    const bool inTransaction = m_stored.hasVatInTransaction(m_loadedSubtotal);
    vat = EditVenteAmounts::decide(m_stored, m_loadedSubtotal, vatPreference());
    // The two branches only write to the log; the decision itself was made on the line above them.
    if (inTransaction && !m_stored.ratePresent && m_stored.hasVatByDifference(m_loadedSubtotal))
        Log::write(QStringLiteral("🔍 Taux de TVA recalculé depuis différence: %1 (%2%)")
                       .arg(vat.rate)
                       .arg(EditVenteAmounts::ratePercentText(vat.rate)));
    else if (!inTransaction)
        Log::write(QStringLiteral("⚠️ TVA depuis paramètres: _tvaEnabled=") + (vat.enabled ? "true" : "false"));

    const QString storedRecu = vente->recu.value_or(QString());
    if (!storedRecu.isEmpty())
        recuController.setText(storedRecu);

    const QString client = vente->client.value_or(QString());
    if (!client.isEmpty()) {
        // The list is built in the shape editVenteCustomerForSave reads: id, inner list, name,
        // telephone. If no user has this uid, clientInfo stays unset, and rewriteSale then keeps
        // the client the sale already had.
        if (auto users = Boxes::getUsers(); users) {
            for (const auto &u : users.value().values()) {
                if (u && u->uid && *u->uid == client) {
                    clientInfo = QVariantList{client,
                                              QVariantList{u->nom.value_or(QString()), u->telephone.value_or(QString()),
                                                           u->avatar.value_or(QString())},
                                              u->nom.value_or(QString()), u->telephone.value_or(QString())};
                    break;
                }
            }
        } else {
            Log::write(QStringLiteral("Erreur chargement client: ") + users.errorString());
        }
    }
    // Opens createVente, which returns at once until this is set. The change to give is computed
    // last because it depends on the lines, the customer and the VAT loaded above.
    m_isLoaded = true;
    calculateResteOuARendre();
}

// Works in three passes: collect the sale's items and their pids, find the products of those pids
// in one walk of the box, then build one JSON line per item. If either box cannot be opened it
// logs the error and returns an empty array.
Json EditVenteState::loadItemsFromVente() const
{
    Json lines = Json::array();
    const QString vid = vente->vid.value_or(QString());
    auto items = Boxes::getItems();
    auto products = Boxes::getProducts();
    if (!items || !products) {
        Log::write(QStringLiteral("❌ Erreur lors du chargement des items: ")
                   + (items ? products.errorString() : items.errorString()));
        return lines;
    }
    const QList<StoreKey> keys = SaleItemsIndex::keysOf(vid);
    Log::write(QStringLiteral("📦 Chargement des items pour la vente %1: %2 items trouvés").arg(vid).arg(keys.size()));
    QList<std::shared_ptr<AllItem>> saleItems;
    QSet<QString> wanted;
    for (const StoreKey &key : keys) {
        if (const auto item = items.value().get(key)) {
            saleItems << item;
            wanted.insert(item->pid.value_or(QString()).trimmed());
        }
    }
    // Items without a pid put an empty text in the set. Left there, it could keep byPid from
    // reaching the size of wanted, and the walk below would go on testing entries after the last
    // real match.
    wanted.remove(QString());
    // The first product of each wanted pid, in key order, found in one pass
    // that stops once every pid has its product.
    QHash<QString, std::pair<quint32, std::shared_ptr<AllProduct>>> byPid;
    if (!wanted.isEmpty()) {
        products.value().box()->forEachEntry([&byPid, &wanted](const StoreKey &k, const StoreValue &value) {
            if (byPid.size() == wanted.size() || !k.isInteger())
                return;
            const auto *p = dynamic_cast<const AllProduct *>(value.toRecord().get());
            if (!p || !p->pid)
                return;
            const QString &raw = *p->pid;
            // Pids are compared trimmed on both sides, so " P12" in the box matches "P12" on the
            // item. The trimmed copy is made only when there is a space at one end, which spares a
            // new string for the other products.
            const bool padded = !raw.isEmpty() && (raw.front().isSpace() || raw.back().isSpace());
            const QString id = padded ? raw.trimmed() : raw;
            // The contains test on byPid keeps the first product when two have the same pid; a
            // later one does not replace it.
            if (wanted.contains(id) && !byPid.contains(id))
                byPid.insert(id, {k.integer(), std::static_pointer_cast<AllProduct>(value.toRecord())});
        });
    }
    for (const auto &item : saleItems) {
        const QString pid = item->pid.value_or(QString()).trimmed();
        // An item without a pid gives no line at all, whereas one whose product cannot be found
        // still gives a line below.
        if (pid.isEmpty())
            continue;
        std::shared_ptr<AllProduct> product;
        quint32 productKey = 0;
        bool byKey = false;
        if (auto it = byPid.constFind(pid); it != byPid.constEnd()) {
            productKey = it->first;
            product = it->second;
        } else {
            Log::write(QStringLiteral("⚠️ Produit non trouvé pour pid: ") + pid);
            bool ok = false;
            // When no product has this pid, the pid itself is tried as a box key: "42" looks up
            // the product stored under 42. The range test keeps the conversion to quint32 from
            // wrapping, as 4294967296 would otherwise become 0.
            const qint64 asKey = pid.toLongLong(&ok);
            if (ok && asKey >= 1 && asKey <= 0xFFFFFFFFLL) {
                product = products.value().get(StoreKey(quint32(asKey)));
                productKey = quint32(asKey);
                byKey = product != nullptr;
            }
        }
        Json line = Json::object();
        if (product) {
            // The line mixes two sources: name and image come from the catalogue as it is now,
            // price and quantity from the sold item. Opening a sale therefore does not reprice it
            // when the catalogue price has changed since.
            line["key"] = editVenteStd(QString::number(productKey));
            line["pid"] = editVenteStd(product->pid.value_or(QString()));
            line["nom"] = editVenteStd(product->nom.value_or(QString()));
            line["prix"] = editVenteStd(item->prix.value_or(QString()));
            line["image"] = editVenteStd(product->image.value_or(QString()));
        } else {
            // The product left the catalogue: the line stays a line of the
            // sale, with what the sold line itself holds.
            line["key"] = "";
            // With the key left empty, productOfLine finds no product for this line. writeNewLines
            // then falls back on the pid kept here, so it survives the rewriting of the lines.
            line["pid"] = editVenteStd(pid);
            line["nom"] = editVenteStd(item->nom.value_or(QString()));
            line["prix"] = editVenteStd(item->prix.value_or(QString()));
            line["image"] = "";
        }
        line["qt"] = editVenteStd(item->quant.value_or(QString()));
        Log::write((byKey ? QStringLiteral("✅ Item chargé par key: ") : QStringLiteral("✅ Item chargé: "))
                   + QStringLiteral("%1 (%2) x%3 @ %4")
                         .arg(JsonText::textOf(line, "nom"), byKey ? QString::number(productKey) : pid,
                              JsonText::textOf(line, "qt"), JsonText::textOf(line, "prix")));
        lines.push_back(std::move(line));
    }
    Log::write(QStringLiteral("📦 Total items chargés: %1").arg(lines.size()));
    return lines;
}

// ---- Catalogue -------------------------------------------------------------

void EditVenteState::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    m_filteredValid = false;
    emit changed();
}

// Rebuilds lazily behind two flags: m_productsValid falls when the box changes, m_filteredValid
// when the box or the query changes. The result is a reference to a member whose content is
// replaced at the next rebuild, so a caller should not hold on to it across changes.
const QList<EditVenteState::ProductEntry> &EditVenteState::filteredProducts()
{
    if (m_filteredValid)
        return m_filtered;
    if (!m_productsValid) {
        // The products and their searched texts, read once per change of
        // the product box; a keystroke then costs one pass of look-ups.
        m_products.clear();
        m_productTexts.clear();
        auto products = Boxes::getProducts();
        if (products && products.value().box()) {
            products.value().box()->forEachEntry([this](const StoreKey &key, const StoreValue &value) {
                const auto p = std::dynamic_pointer_cast<AllProduct>(value.toRecord());
                if (p && key.isInteger())
                    m_products.append({key.integer(), p});
            });
        }
        m_productsValid = true;
    }
    const QStringList terms = VenteCatalogue::terms(m_searchQuery);
    if (terms.isEmpty()) {
        m_filtered = m_products;
    } else {
        // The texts are built at the first real search and not with the products. They are cleared
        // together with m_products, so differing sizes mean they are still to be made, and equal
        // ones mean that index i stands for the same product in both lists.
        if (m_productTexts.size() != m_products.size()) {
            m_productTexts.clear();
            m_productTexts.reserve(m_products.size());
            for (const ProductEntry &entry : m_products)
                m_productTexts.append(VenteCatalogue::searchText(*entry.second));
        }
        m_filtered.clear();
        for (qsizetype i = 0; i < m_products.size(); ++i) {
            const QString &text = m_productTexts[i];
            bool all = true;
            // A product is kept when its text contains all the terms, in whatever order: for the
            // terms "riz" and "5", a text with just one of them is dropped.
            for (const QString &term : terms) {
                if (!text.contains(term)) {
                    all = false;
                    break;
                }
            }
            if (all)
                m_filtered.append(m_products[i]);
        }
    }
    m_filteredValid = true;
    return m_filtered;
}

// Finds the product through the line's key, which is the product's key in the box, and not through
// its pid. It returns null when the key is empty, not a number, too large for 32 bits, or no
// longer in the box, so callers must be ready for a line without a product.
std::shared_ptr<AllProduct> EditVenteState::productOfLine(const Json &line) const
{
    bool ok = false;
    const qint64 key = CartLine::keyText(line).trimmed().toLongLong(&ok);
    if (!ok || key < 0 || key > 0xFFFFFFFFLL)
        return nullptr;
    auto products = Boxes::getProducts();
    return products ? products.value().get(StoreKey(quint32(key))) : nullptr;
}

// Keys are compared as text with the plain decimal form, so 7 matches "7" but not "07". The first
// match is returned, or -1 when the product has no line yet.
int EditVenteState::lineIndexOf(quint32 productKey) const
{
    const QString keyText = QString::number(productKey);
    for (int i = 0; i < int(selected.size()); ++i) {
        if (CartLine::keyText(selected[size_t(i)]) == keyText)
            return i;
    }
    return -1;
}

// A product already in the sale gains one step on its line and keeps the price that line has;
// otherwise a new line starts at one step with the catalogue price. With a step of 0.5, a line at
// 2 goes to 2.5, while a new line starts at 0.5.
void EditVenteState::addProductToCart(const std::shared_ptr<AllProduct> &product, quint32 key)
{
    if (!product)
        return;
    const double step = CartLine::stepOf(product.get());
    const int index = lineIndexOf(key);
    if (index >= 0) {
        Json &line = selected[size_t(index)];
        line["qt"] = editVenteStd(CartLine::formatQuantity(CartLine::realText(editVenteReal(line, "qt") + step)));
    } else {
        Json line = Json::object();
        line["key"] = editVenteStd(QString::number(key));
        line["pid"] = editVenteStd(product->pid.value_or(QString()));
        line["nom"] = editVenteStd(product->nom.value_or(QString()));
        line["prix"] = editVenteStd(product->prix.value_or(QString()));
        line["image"] = editVenteStd(product->image.value_or(QString()));
        line["qt"] = editVenteStd(CartLine::formatQuantity(CartLine::realText(step)));
        selected.push_back(std::move(line));
    }
    calculateResteOuARendre();
    emit changed();
}

// The code must equal the product's upcean exactly, and the first product met wins when several
// share it. The return value tells the caller whether something was added; changed() comes from
// addProductToCart.
bool EditVenteState::addByBarcode(const QString &code)
{
    auto products = Boxes::getProducts();
    if (!products || !products.value().box())
        return false;
    std::shared_ptr<AllProduct> found;
    quint32 foundKey = 0;
    products.value().box()->forEachEntry([&](const StoreKey &key, const StoreValue &value) {
        if (found || !key.isInteger())
            return;
        const auto p = std::dynamic_pointer_cast<AllProduct>(value.toRecord());
        if (p && p->upcean.value_or(QString()) == code) {
            found = p;
            foundKey = key.integer();
        }
    });
    if (!found)
        return false;
    addProductToCart(found, foundKey);
    return true;
}

// ---- Lines -------------------------------------------------------------------

void EditVenteState::increment(int index)
{
    // An index outside the list changes no line, but changed() is still emitted, so a view drawn
    // from an older list gets to refresh itself.
    if (index < 0 || index >= int(selected.size())) {
        emit changed();
        return;
    }
    Json &line = selected[size_t(index)];
    const auto product = productOfLine(line);
    const double step = CartLine::stepOf(product.get());
    line["qt"] = editVenteStd(CartLine::formatQuantity(CartLine::realText(editVenteReal(line, "qt") + step)));
    calculateResteOuARendre();
    emit changed();
}

void EditVenteState::decrement(int index)
{
    if (index < 0 || index >= int(selected.size())) {
        emit changed();
        return;
    }
    Json &line = selected[size_t(index)];
    const auto product = productOfLine(line);
    const double step = CartLine::stepOf(product.get());
    const double q = editVenteReal(line, "qt");
    // A line at or below one step is removed and not left at zero: with a step of 1, a quantity of
    // 3 becomes 2, while 1 or 0.5 takes the line out. After the erase, line refers to an element
    // that is gone and must not be used.
    if (q > step)
        line["qt"] = editVenteStd(CartLine::formatQuantity(CartLine::realText(std::max(0.0, q - step))));
    else
        selected.erase(selected.begin() + index);
    calculateResteOuARendre();
    emit changed();
}

void EditVenteState::setLinePrice(int index, const QString &prix)
{
    if (index < 0 || index >= int(selected.size()))
        return;
    const QString keyText = CartLine::keyText(selected[size_t(index)]);
    int target = index;
    if (!keyText.isEmpty()) {
        for (int i = 0; i < int(selected.size()); ++i) {
            if (CartLine::keyText(selected[size_t(i)]) == keyText) {
                target = i;
                break;
            }
        }
    }
    selected[size_t(target)]["prix"] = editVenteStd(prix);
    calculateResteOuARendre();
    emit changed();
}

// Tries the catalogue price first, then the line's own price, then "0". A catalogue price that
// cannot be read falls through to the line just as a missing product does.
QString EditVenteState::minimumPriceOf(const Json &line) const
{
    if (const auto product = productOfLine(line)) {
        if (const auto p = Money::read(product->prix.value_or(QString())))
            return QString::number(EditVenteAmounts::roundAmount(*p));
    }
    if (const auto p = Money::read(CartLine::text(line, "prix")))
        return QString::number(EditVenteAmounts::roundAmount(*p));
    return QStringLiteral("0");
}

// ---- Amounts ---------------------------------------------------------------

EditVenteAmounts::Figures EditVenteState::figures() const
{
    // Computed afresh at each call from the lines, the customer and the VAT, so there is no cached
    // amount to invalidate after an edit.
    return EditVenteAmounts::figures(selected, sum, clientInfo, vat);
}

qint64 EditVenteState::calculateSubtotal() const
{
    return EditVenteAmounts::subtotalOf(selected, sum);
}

// Empty text clears both the amount and the change to give. Text that cannot be read as an amount
// leaves the last good values alone and emits nothing, so the figures do not jump while a number
// is half typed. A typed 0 is a real amount.
void EditVenteState::onMontantRecuChanged(const QString &text)
{
    if (text.isEmpty()) {
        montantRecu.reset();
        resteOuARendre.reset();
    } else if (const auto v = Money::readTyped(text, Money::Typed::ZeroAllowed)) {
        montantRecu = *v;
        calculateResteOuARendre();
    } else {
        return;
    }
    emit amountsChanged();
}

// Positive means money to hand back, negative means money still owed: with 4200 due, 5000 received
// gives 800 and 4000 gives -200. Without a received amount the result is unset, which differs from
// 0. Whatever changes the lines, the customer or the VAT has to call this afterwards.
void EditVenteState::calculateResteOuARendre()
{
    if (!montantRecu) {
        resteOuARendre.reset();
        return;
    }
    resteOuARendre = *montantRecu - figures().due;
}

void EditVenteState::autoFillMontantRecu()
{
    const qint64 due = figures().due;
    recuController.setText(QString::number(due));
    // Set directly as well as through the text field, so the amount is exactly the sum due however
    // the field's text is read back. The change to give then comes out as 0.
    montantRecu = due;
    calculateResteOuARendre();
    emit amountsChanged();
}

void EditVenteState::setClient(const ContactInfo &info)
{
    clientInfo = info;
    // Lets rewriteSale tell a customer removed by the user from one that could not be loaded: both
    // leave clientInfo unset, but only the first should empty the sale's client.
    m_clientChanged = true;
    // The customer is one of the inputs of figures(), so the sum due has to be worked out again
    // here.
    calculateResteOuARendre();
    emit changed();
}

void EditVenteState::reloadVatOnSettingsChange()
{
    // A recorded sale keeps its own VAT; only one not yet recorded follows the switch.
    if (m_stored.recorded || m_stored.hasVatInTransaction(m_loadedSubtotal))
        return;
    const bool pref = vatPreference();
    if (pref == vat.enabled)
        return;
    // Only the switch follows the settings; the rate chosen at loading stays, and turning the
    // switch back on uses it again.
    vat.enabled = pref;
    calculateResteOuARendre();
    emit changed();
}

// ---- Save ------------------------------------------------------------------

void EditVenteState::setSavePauseForTesting(int ms)
{
    editVenteSavePause() = ms;
}

int EditVenteState::savePauseMs()
{
    return editVenteSavePause();
}

// Shared by the setters below: changed() is emitted only when the value really differs, so setting
// the same state twice does not redraw the view.
template <typename T>
void EditVenteState::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

// This text is what the save writes as the sale's recu, with "0" when it is unset. It is separate
// from montantRecu, which serves the change shown on screen.
void EditVenteState::setRecu(const std::optional<QString> &recu)
{
    assign(m_recu, recu);
}

void EditVenteState::setPaymentStarted(bool started)
{
    assign(m_isPaymentStarted, started);
}

void EditVenteState::setCreditChosen(bool chosen)
{
    assign(m_isCreditChosen, chosen);
}

void EditVenteState::setPaymentInProgress(bool inProgress)
{
    assign(m_isPaymentInProgress, inProgress);
}

void EditVenteState::setModeChosen(bool chosen)
{
    assign(m_isModeChosen, chosen);
}

void EditVenteState::createVente(const QString &kind, const QString &mode, const QString &cpar, const QString &mtc)
{
    // m_saveStarted stays set after a successful save, so one editor saves once and a second press
    // is ignored. A refused save clears it again in refuseSave.
    if (!m_isLoaded || m_saveStarted)
        return;
    // The lines every sale writer refuses, refused here too before anything is written.
    if (const QString refusal = SaleWriter::lineRefusal(selected); !refusal.isEmpty()) {
        Log::write(QStringLiteral("⚠️ [Vente] Modification refusée: ") + refusal);
        // m_saveStarted is not set yet at this point, so clearing the payment choices is enough
        // for the user to correct the lines and start again.
        m_isPaymentInProgress = false;
        m_isPaymentStarted = false;
        m_isModeChosen = false;
        m_isCreditChosen = false;
        emit changed();
        emit saveFailed(refusal);
        return;
    }
    m_saveStarted = true;
    m_isSaving = true;
    emit changed();
    // The answer about the connection can come after the editor has closed; the guarded pointer is
    // then null and nothing is written. The texts are copied into the callback because the
    // caller's references may be gone by that time.
    QPointer<EditVenteState> self(this);
    InternetHelper::instance().hasConnection(this, [self, kind, mode, cpar, mtc](bool online) {
        if (self)
            self->writeSave(online, kind, mode, cpar, mtc);
    });
}

// What one save holds from step to step: who and where, the records
// written so far (taken back whole when a step fails), the customer, and
// each product's stock before and after.
struct EditVenteState::SaveRun {
    bool online = false;
    QString kind;
    QString mode;
    QString cpar;
    QString mtc;
    QString token;
    QString shop;
    QString device;
    // idBase as text. It identifies the queued change, a newly created customer and the first new
    // line of the sale.
    QString base;
    QString vid;
    RecordBatch written;
    QString customerUid;
    // Filled by saveCustomer when the new customer is to be sent at once; handOver sends it after
    // the commit.
    std::optional<SaleRequest::WalkInCustomer> walkInToSend;
    // Tells queueChange that a customer was stored in this save, so that the sale's change takes
    // its place behind it.
    bool walkInHeld = false;
    EditVenteAmounts::Figures figures;
    qint64 total = 0;
    QString recuText;
    QList<EditVenteStockShift> shifts;
    // The rewritten copy. It becomes vente only once the lines and the stock are written, so a
    // refusal before that leaves the editor on the old record.
    std::shared_ptr<AllVente> updated;
    RecordChange change;
};

// The order of the steps matters. The customer comes first because the sale stores its id; the old
// lines are counted before they are removed; the stock moves from those counts; and the change is
// queued once the records are written. As soon as one step returns a refusal, the following ones
// are skipped.
void EditVenteState::writeSave(bool online, const QString &kind, const QString &mode, const QString &cpar,
                               const QString &mtc)
{
    const Preferences &prefs = Preferences::instance();
    SaveRun run;
    run.online = online;
    run.kind = kind;
    run.mode = mode;
    run.cpar = cpar;
    run.mtc = mtc;
    run.token = CurrentSession::token(prefs).value_or(QString());
    run.shop = CurrentSession::shopId(prefs).value_or(QString());
    run.device = getDeviceInfoForRequest();
    run.base = QString::number(idBase);
    run.vid = vente->vid.value_or(QString());

    // Every record of the edit is written, or none: a failure takes back
    // what was written, nothing is sent, and the editor stays open.
    std::optional<SaveRefusal> refusal = saveCustomer(run);
    if (!refusal) {
        // Worked out once and kept in the run, so that the stored sale, the queued change, the
        // request and the receipt all carry the same amounts.
        run.figures = figures();
        run.total = EditVenteAmounts::savedTotal(run.figures.due, cpar, mtc);
        run.recuText = m_recu.value_or(QStringLiteral("0"));
        refusal = replaceOldLines(run);
    }
    if (!refusal)
        refusal = rewriteSale(run);
    if (!refusal)
        refusal = writeNewLines(run);
    if (!refusal)
        refusal = moveStock(run);
    if (!refusal) {
        // Must come before queueChange: that step, handOver and receiptOf read the amounts and the
        // VAT texts from vente, not from the run.
        vente = run.updated;
        refusal = queueChange(run);
    }
    if (!refusal)
        refusal = handOver(run);
    if (refusal) {
        refuseSave(run.written, *refusal);
        return;
    }
    const Json receipt = receiptOf(run);
    // The receipt is built now and copied into the timer, so it shows the sale as it was saved.
    // With this as the timer's context, the call is dropped if the editor is destroyed during the
    // pause.
    QTimer::singleShot(editVenteSavePause(), this, [this, receipt] { finishSave(receipt); });
}

// The reason is worded for the user and appears in the message; the detail goes to the log only.
// Clearing m_saveStarted is what lets createVente run again.
void EditVenteState::refuseSave(RecordBatch &written, const SaveRefusal &refusal)
{
    Log::write(
        QStringLiteral("❌ Modification de la vente non enregistrée: %1 (%2)").arg(refusal.reason, refusal.detail));
    if (!written.rollBack())
        Log::write(QStringLiteral("❌ La modification n'a pas pu être entièrement défaite sur l'appareil"));
    // The payment is chosen afresh, so that the user can try again.
    m_saveStarted = false;
    m_isSaving = false;
    m_isPaymentInProgress = false;
    m_isPaymentStarted = false;
    m_isModeChosen = false;
    m_isCreditChosen = false;
    emit changed();
    emit saveFailed(QStringLiteral("La modification n'a pas été enregistrée: %1. Rien n'a été envoyé, vous pouvez "
                                   "réessayer.")
                        .arg(refusal.reason));
}

// The customer typed in (or taken from the address book) becomes a record
// before anything else is written.
std::optional<EditVenteState::SaveRefusal> EditVenteState::saveCustomer(SaveRun &run)
{
    const EditVenteCustomer customer = editVenteCustomerForSave(clientInfo);
    run.customerUid = customer.id;
    // Three cases: no customer leaves the uid empty, a customer with an id passes it on, and one
    // without an id is stored as a new record under idBase.
    if (customer.present && customer.id.isEmpty()) {
        SaleRequest::WalkInCustomer walkIn = SaleRequest::walkInCustomer(idBase, customer.name, customer.phone,
                                                                         clientInfo, run.token, run.shop, run.device);
        if (const StoreStatus stored = SaleRequest::storeWalkInCustomer(walkIn, run.online && !run.shop.isEmpty(),
                                                                        run.written, run.walkInToSend);
            !stored.ok())
            return SaveRefusal{QStringLiteral("le client n'a pas pu être enregistré"), stored.errorString()};
        run.walkInHeld = true;
        // The same number that was passed to walkInCustomer above, so the sale points at the
        // record just stored.
        run.customerUid = run.base;
    }
    return std::nullopt;
}

// The stock follows the sale's lines, which are replaced: each product
// whose quantity the edit changes gets one movement, from its stock before
// the save to its stock after it. Here the old lines are taken away and the
// quantities of both sides counted.
std::optional<EditVenteState::SaveRefusal> EditVenteState::replaceOldLines(SaveRun &run)
{
    auto items = Boxes::getItems();
    auto products = Boxes::getProducts();
    if (!items || !products)
        return SaveRefusal{QStringLiteral("les lignes de la vente ne peuvent pas être lues"),
                           items ? products.errorString() : items.errorString()};
    // A service, or a product without an id, has no stock of its own to follow.
    QList<EditVenteStockShift> &shifts = run.shifts;
    // Finds the shift of a product by pid or creates it, reading its stock at that moment. This
    // has to happen before any stock moves. The returned pointer goes into the list and may dangle
    // after the next append, so it is used at once and not kept.
    auto shiftOf = [&shifts](const std::shared_ptr<AllProduct> &product) -> EditVenteStockShift * {
        const QString pid = product ? product->pid.value_or(QString()) : QString();
        if (pid.trimmed().isEmpty() || StockService::isServiceProduct(product.get()))
            return nullptr;
        for (EditVenteStockShift &shift : shifts) {
            if (shift.pid == pid)
                return &shift;
        }
        shifts.append({pid, product->nom.value_or(QString()), StockService::instance().getCurrentStock(pid), 0, 0});
        return &shifts.last();
    };
    const QList<StoreKey> oldKeys = SaleItemsIndex::keysOf(run.vid);
    for (const StoreKey &key : oldKeys) {
        const auto item = items.value().get(key);
        if (!item)
            continue;
        // Noted in the batch before the removal below, so that a rollback has the item and its key
        // to put back.
        run.written.replacing(items.value(), key, item);
        const QString pid = item->pid.value_or(QString()).trimmed();
        // An old line finds its product by pid, then by reading the pid as a box key, the same two
        // ways as loadItemsFromVente.
        std::shared_ptr<AllProduct> product = pid.isEmpty() ? nullptr : StockService::instance().getProduct(pid);
        if (!product) {
            bool ok = false;
            const qint64 asKey = pid.toLongLong(&ok);
            if (ok && asKey >= 1 && asKey <= 0xFFFFFFFFLL)
                product = products.value().get(StoreKey(quint32(asKey)));
        }
        // Adds up, since one product may stand on several lines. A quantity that cannot be read
        // counts as 0.
        if (EditVenteStockShift *shift = shiftOf(product))
            shift->oldQuantity += Money::readQuantity(item->quant.value_or(QString())).value_or(0.0);
    }
    // New lines find their product by key and old ones by pid, but both meet in the same shift
    // because shiftOf goes by the product's own pid. With 5 units before and 3 after, the shift
    // holds 5 and 3.
    for (const Json &line : selected) {
        if (EditVenteStockShift *shift = shiftOf(productOfLine(line)))
            shift->newQuantity += Money::readQuantity(CartLine::text(line, "qt")).value_or(0.0);
    }
    if (!oldKeys.isEmpty()) {
        if (const StoreStatus removed = items.value().removeAll(oldKeys); !removed) {
            Log::write(QStringLiteral("❌ Erreur suppression des anciens items: ") + removed.errorString());
            return SaveRefusal{QStringLiteral("les anciennes lignes n'ont pas pu être retirées"),
                               removed.errorString()};
        }
    }
    return std::nullopt;
}

// The sale, rewritten on a copy: a failed write leaves the stored one as it
// was.
std::optional<EditVenteState::SaveRefusal> EditVenteState::rewriteSale(SaveRun &run)
{
    auto updated = std::make_shared<AllVente>(*vente);
    updated->montant = QString::number(run.total);
    updated->recu = run.recuText;
    updated->mtc = run.mtc;
    updated->mode = run.mode;
    updated->cpar = run.cpar;
    updated->tva_enabled = vat.enabled ? QStringLiteral("1") : QStringLiteral("0");
    updated->tva_rate = EditVenteAmounts::rateText(vat.rate);
    updated->tva_amount = QString::number(run.figures.vat);
    updated->subtotal = QString::number(run.figures.net);
    updated->type = run.kind;
    // A customer left as loaded (even one whose record is gone) stays.
    if (clientInfo || m_clientChanged)
        updated->client = run.customerUid;
    else
        run.customerUid = updated->client.value_or(QString());
    auto ventes = Boxes::getVentes();
    if (!ventes || !venteKey)
        return SaveRefusal{QStringLiteral("la vente n'a pas pu être réécrite"),
                           ventes ? QStringLiteral("sans clé") : ventes.errorString()};
    // Read before the put replaces it, but given to the batch only after the put has succeeded: a
    // failed write leaves nothing of the sale to take back.
    const std::shared_ptr<AllVente> before = ventes.value().get(*venteKey);
    if (const StoreStatus put = ventes.value().put(*venteKey, updated); !put) {
        Log::write(QStringLiteral("❌ Erreur mise à jour de la vente: ") + put.errorString());
        return SaveRefusal{QStringLiteral("la vente n'a pas pu être réécrite"), put.errorString()};
    }
    run.written.replacing(ventes.value(), *venteKey, before);
    run.updated = updated;
    return std::nullopt;
}

// The new lines. A line whose product left the catalogue keeps its own pid
// and has no stock of its own to follow.
std::optional<EditVenteState::SaveRefusal> EditVenteState::writeNewLines(SaveRun &run)
{
    QList<std::shared_ptr<AllItem>> added;
    for (int i = 0; i < int(selected.size()); ++i) {
        const Json &line = selected[size_t(i)];
        const auto product = productOfLine(line);
        // The product's present pid wins over the one in the line; the line's own is used when the
        // product is no longer found.
        const QString pid = product ? product->pid.value_or(QString()) : CartLine::text(line, "pid");
        auto item = std::make_shared<AllItem>();
        // Each line its own id: the numbers next to an id are other ids,
        // this device's later ones or another device's.
        item->id = i == 0 ? QString::number(idBase) : BusinessId::nextText();
        item->vid = run.vid;
        item->pid = pid;
        item->nom = CartLine::text(line, "nom");
        item->prix = CartLine::text(line, "prix");
        item->quant = CartLine::text(line, "qt");
        added << item;
    }
    if (added.isEmpty())
        return std::nullopt;
    auto items = Boxes::getItems();
    const StoreResult<QList<quint32>> result =
        items ? items.value().addAll(added) : StoreResult<QList<quint32>>(items.status());
    if (!result) {
        Log::write(QStringLiteral("❌ Erreur écriture des nouveaux items: ") + result.errorString());
        return SaveRefusal{QStringLiteral("les nouvelles lignes n'ont pas pu être écrites"), result.errorString()};
    }
    // The keys given out by addAll go into the batch, so that a later step's failure can remove
    // exactly these lines.
    run.written.added(items.value(), result.value());
    return std::nullopt;
}

// One movement per product whose quantity changed. Units given back go to
// the locations the sale took them from, and units sold on top leave from
// where they are, the location the sale first sold from first.
std::optional<EditVenteState::SaveRefusal> EditVenteState::moveStock(SaveRun &run)
{
    LocationStock::SaleSources sources;
    // Reads where the units of this sale came from, so that they can go back there.
    sources.read(run.vid);
    LocationStock::Index locations;
    // When the locations cannot be indexed, extra units are sold without a location share; the
    // product's total stock still moves.
    const bool locationsOpen = locations.build();
    const QString defaultLocation = locationsOpen ? LocationStock::defaultLocationId() : QString();
    for (const EditVenteStockShift &shift : run.shifts) {
        // Positive: fewer units sold now, the stock rises.
        const double given = shift.oldQuantity - shift.newQuantity;
        // Sums of decimal quantities are rarely exact: 0.1 + 0.2 differs from 0.3 by about
        // 0.00000000000000006. A difference this small counts as unchanged and makes no movement.
        if (std::abs(given) < 1e-9)
            continue;
        const std::shared_ptr<AllProduct> product = StockService::instance().getProduct(shift.pid);
        QList<LocationStock::SaleSources::Share> shares;
        QList<StockPlacement::Share> taken;
        if (given > 0) {
            shares = sources.giveBack(shift.pid, given);
        } else if (product && locationsOpen) {
            const QString first = sources.firstSource(shift.pid);
            // The placement is computed from the stock before the save, and the quantity is passed
            // as a positive number. If the sale has no known first location for this product, the
            // default one is tried first.
            taken = StockPlacement::shares(locations.placement(shift.pid, shift.stockBefore), -given,
                                           first.isEmpty() ? defaultLocation : first, StockPlacement::Order::From);
        }
        StockUpdateOptions options;
        options.referenceId = run.vid;
        // Passing the batch ties the stock movement to this save, so a refusal at a later step can
        // undo it together with the records.
        options.batch = &run.written;
        options.stockBefore = shift.stockBefore;
        // One movement per place the units go back to or leave from, so that
        // every location's figure follows its movements and a later
        // cancellation gives each unit back where it left from.
        for (const LocationStock::SaleSources::Share &share : shares)
            options.shares.append({share.locationId, share.quantity});
        options.shares.append(taken);
        options.notes = given > 0 ? QStringLiteral("Vente modifiée - Restauration du stock")
                                  : QStringLiteral("Vente modifiée - Prélèvement du stock");
        // given keeps its sign in both calls, so the sold units go in as a negative quantity; the
        // movement type and the reason are what differ.
        const StockOutcome outcome =
            given > 0 ? StockService::instance().updateStock(shift.pid,
                                                             QStringLiteral("Restauration suite à modification de vente"),
                                                             StockMovementType::AJUSTEMENT, given, options)
                      : StockService::instance().updateStock(shift.pid, QStringLiteral("Vente modifiée"),
                                                             StockMovementType::VENTE, given, options);
        if (!outcome) {
            Log::write(QStringLiteral("❌ Erreur mouvement de stock de la vente modifiée %1: %2")
                           .arg(shift.pid, outcome.errorString()));
            return SaveRefusal{QStringLiteral("le stock de « %1 » n'a pas pu être mis à jour").arg(shift.nom),
                               outcome.errorString()};
        }
        // Without a product record there is no per-location figure to adjust, so the movement
        // above is all that is written.
        if (!product)
            continue;
        if (!locations.take(*product, taken, &run.written))
            return SaveRefusal{
                QStringLiteral("le stock de « %1 » n'a pas pu être pris à son emplacement").arg(shift.nom),
                taken.isEmpty() ? QString() : taken.first().locationId};
        for (const LocationStock::SaleSources::Share &share : shares) {
            if (!locations.increase(*product, share.locationId, share.quantity, &run.written))
                return SaveRefusal{
                    QStringLiteral("le stock de « %1 » n'a pas pu être rendu à son emplacement").arg(shift.nom),
                    share.locationId};
        }
    }
    return std::nullopt;
}

// The change of the sale, queued in the turn of the records, behind a new
// customer and ahead of the stock movements: it can go out at once while
// they follow.
std::optional<EditVenteState::SaveRefusal> EditVenteState::queueChange(SaveRun &run)
{
    // The vid is written into selected itself and not into a copy, so the lines in the request and
    // on the receipt carry it too.
    for (Json &line : selected)
        line["vid"] = editVenteStd(run.vid);
    Json map = Json::object();
    map["vid"] = editVenteStd(run.vid);
    map["date"] = editVenteStd(vente->date.value_or(QString()));
    map["montant"] = editVenteStd(*vente->montant);
    map["type"] = editVenteStd(run.kind);
    map["client"] = editVenteStd(run.customerUid);
    map["recu"] = editVenteStd(run.recuText);
    map["motif"] = "";
    map["mode"] = editVenteStd(run.mode);
    map["auteur"] = editVenteStd(run.token);
    map["cpar"] = editVenteStd(run.cpar);
    map["mtc"] = editVenteStd(run.mtc);
    map["tva_enabled"] = editVenteStd(vente->tva_enabled);
    map["tva_rate"] = editVenteStd(vente->tva_rate);
    map["tva_amount"] = editVenteStd(vente->tva_amount);
    map["subtotal"] = editVenteStd(vente->subtotal);
    map["items"] = selected;

    RecordChange &change = run.change;
    change.upid = run.base;
    change.table = QStringLiteral("vente");
    change.action = QStringLiteral("update");
    change.keyp = venteKey ? venteKey->toString() : QString();
    // The data is an array holding the one sale object, with its lines nested under "items".
    change.data = Json::array({map});
    change.auteur = run.token;
    // Position 0 puts the sale ahead of the changes the stock movements are holding; position 1
    // leaves a new customer in front, so the sale does not go out before the customer it names.
    run.written.holdAt(run.walkInHeld ? 1 : 0, change);
    // Until here the changes were only held in the batch; this puts them in the queue. If it
    // fails, the save is refused like any other step and the records are rolled back.
    if (!run.written.queueHeld())
        return SaveRefusal{QStringLiteral("les modifications n'ont pas pu être gardées pour l'envoi"),
                           QStringLiteral("updates")};
    return std::nullopt;
}

// The change sent now ("ventes&update=yes") or left in the queue; its
// answer is told later, the editor usually closed by then.
std::optional<EditVenteState::SaveRefusal> EditVenteState::handOver(SaveRun &run)
{
    ApiRequest request = ApiRequest::multipart(QStringLiteral("ventes&update=yes"));
    request.timeout(SaleRequest::timeoutMs);
    request.field(QStringLiteral("token"), run.token).field(QStringLiteral("shopid"), run.shop);
    SaleRequest::logDeviceField(run.device);
    if (!run.device.isEmpty())
        request.field(QStringLiteral("device"), run.device);
    request.field(QStringLiteral("vid"), run.vid)
        .field(QStringLiteral("montant"), *vente->montant)
        .field(QStringLiteral("recu"), run.recuText)
        .field(QStringLiteral("mtc"), run.mtc)
        .field(QStringLiteral("mode"), run.mode)
        .field(QStringLiteral("cpar"), run.cpar)
        .field(QStringLiteral("tva_enabled"), vente->tva_enabled)
        .field(QStringLiteral("tva_rate"), vente->tva_rate)
        .field(QStringLiteral("tva_amount"), vente->tva_amount)
        .field(QStringLiteral("subtotal"), vente->subtotal)
        .field(QStringLiteral("typev"), run.kind)
        .field(QStringLiteral("client"), run.customerUid)
        .field(QStringLiteral("vente"), JsonText::dumpText(selected));

    OfflineWriteOptions options;
    // Without a shop or a token the server cannot take it: queued.
    options.online = run.online && !run.token.isEmpty() && !run.shop.isEmpty();
    options.accept = SaleRequest::saleAnswerTest(run.vid);
    options.acknowledgementInid = BusinessId::nextText();
    options.logName = QStringLiteral("vente");
    // Offline, the sale's change is queued before the commit, so a failure to keep it can still be
    // refused and rolled back. The notice tells the user that the edit will go out later.
    if (!*options.online) {
        if (!OfflineWrite::queue(run.change))
            return SaveRefusal{QStringLiteral("la modification n'a pas pu être gardée pour l'envoi"),
                               QStringLiteral("updates")};
        run.written.commit();
        emit notice(queuedMessage(), false);
        return std::nullopt;
    }
    // From here on the local records stand whatever the server answers: the callback below only
    // reports, and the save counts as done.
    run.written.commit();
    // Started before the sale's own request, because that request names this customer by its uid.
    if (run.walkInToSend)
        SaleRequest::sendWalkInCustomer(*run.walkInToSend, true, nullptr);
    // The answer may come long after the editor has closed, so the callback works through a
    // guarded pointer and picks the place for the message by whether it is still there.
    QPointer<EditVenteState> self(this);
    OfflineWrite::submit(
        run.change, request, nullptr,
        [self](const OfflineWrite::Result &r) {
        if (r.sent()) {
            Log::write(QStringLiteral("✅ Vente mise à jour sur le serveur: ") + r.reply.text());
            return;
        }
        // Only the log line depends on this test: it gives the status when the server answered,
        // and the transport error otherwise. The user is told below in both cases.
        if (r.reply.answered() || !r.reply.error.isEmpty()) {
            Log::write(
                QStringLiteral("Erreur mise à jour vente: ")
                + (r.reply.answered() ? QStringLiteral("Erreur serveur: %1").arg(r.reply.status) : r.reply.error));
        }
        // Lost means the change could not be kept for sending either, so the message asks the user
        // to report it, as an error shown for 8 seconds. Otherwise the change is still queued, and
        // a 4-second warning is enough.
        const bool lost = r.outcome == OfflineWrite::Outcome::Lost;
        const QString text = lost ? lostMessage() : queuedMessage();
        // The editor has usually closed by now: then said in the window.
        if (self)
            emit self->notice(text, lost);
        else
            showSnackBar(nullptr, text, lost ? SnackBar::Kind::Error : SnackBar::Kind::Warning, lost ? 8000 : 4000);
        },
        options);
    return std::nullopt;
}

// The receipt shows the sale as recorded: its own date, and "Client" for a
// sale without a customer, as the counter hands it over (a customer kept as
// loaded is named by the receipt from its id).
Json EditVenteState::receiptOf(const SaveRun &run) const
{
    Json receipt = Json::object();
    receipt["vid"] = editVenteStd(run.vid);
    const QString receiptName = editVenteReceiptName(clientInfo);
    receipt["nom"] =
        editVenteStd(receiptName.trimmed().isEmpty() && run.customerUid.trimmed().isEmpty() ? QStringLiteral("Client")
                                                                                            : receiptName);
    receipt["date"] = editVenteStd(vente->date.value_or(QString()));
    receipt["client"] = editVenteStd(run.customerUid);
    // Amounts and the VAT rate go onto the receipt as numbers, while the queued change and the
    // request carry them as text. A reader of the receipt must expect both kinds among its
    // members.
    receipt["montant"] = run.total;
    receipt["recu"] = editVenteStd(run.recuText);
    receipt["mtc"] = editVenteStd(run.mtc);
    receipt["cpar"] = editVenteStd(run.cpar);
    receipt["mode"] = editVenteStd(run.mode);
    receipt["tp"] = editVenteStd(run.kind);
    // These lines already carry the vid that queueChange added, so the receipt has to be built
    // after that step.
    receipt["selected"] = selected;
    receipt["sum"] = run.total;
    receipt["allC"] = allC;
    receipt["tva_enabled"] = editVenteStd(vente->tva_enabled);
    receipt["tva_amount"] = run.figures.vat;
    receipt["tva_rate"] = vat.rate;
    receipt["subtotal"] = run.figures.net;
    return receipt;
}

// The flags are cleared before the signals go out, so a listener that reads the state sees the
// save as over. m_saveStarted is left set on purpose of the guard in createVente: the editor is
// done after this.
void EditVenteState::finishSave(const Json &receipt)
{
    m_isPaymentInProgress = false;
    m_isSaving = false;
    emit changed();
    emit saveFinished(receipt);
}
