/*
 * Derives a product's stock: a starting quantity plus entries, sound returns and barter receipts,
 * less sales, counted from the latest dated inventory if there is one. figure() first looks up one
 * product's records by field (deriveOwn); once enough different products were asked for, it reads
 * whole boxes into groups (readWhole, derive). Both ways must give the same result. Finished
 * figures stay in m_kept. Change signals from the boxes adjust them, drop them or mark a group
 * stale for the next request, and m_notify passes on the product concerned, or an empty id when no
 * single one is meant.
 */
#include "services/stock/stock_figures.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "models/store/table_adapter.h"
#include "platform/log.h"
#include "services/stock/location_ledger.h"
#include "services/stock/stock_reading.h"

#include <QRegularExpression>
#include <algorithm>
#include <typeinfo>

namespace {

QString figureText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

QStringView view(const std::optional<QString> &value)
{
    // The view points into the record's own string, so it must not outlive the record. A missing
    // value gives an empty view.
    return value ? QStringView(*value) : QStringView();
}

// Trimming without a call for the usual id that has nothing to trim.
QStringView trimmedView(QStringView text)
{
    if (text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace()))
        return text;
    return text.trimmed();
}

// An unreadable quantity counts 0 and says so once, when its record is read.
double quantityOrZero(const std::optional<QString> &value, const char *box, const StoreKey &key)
{
    if (const auto read = StockReading::quantity(view(value)))
        return *read;
    Log::warn(QStringLiteral("[StockService] Quantité illisible comptée 0 (%1, clé %2): \"%3\"")
                  .arg(QLatin1String(box), key.toString(), figureText(value)));
    return 0.0;
}

// A decimal id written the one way it can be (no sign, no leading zero).
std::optional<qint64> plainNumber(QStringView id)
{
    // With 18 digits at most, the largest value is 10^18 - 1, which fits a qint64 without an
    // overflow check.
    const qsizetype size = id.size();
    if (size == 0 || size > 18)
        return std::nullopt;
    const char16_t *c = id.utf16();
    // "007" and "7" are different ids and would otherwise share the number 7; "0" alone is
    // accepted.
    if (size > 1 && c[0] == u'0')
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = 0; i < size; ++i) {
        // The subtraction is unsigned: a character below '0' wraps to a huge value, so the one
        // test against 9 refuses both sides.
        const unsigned digit = unsigned(c[i]) - u'0';
        if (digit > 9)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Every record of a typed box with its key, without copying the records.
template <class T, class Fn>
void forEachRecord(Box *box, Fn fn)
{
    box->forEachEntry([&fn](const StoreKey &key, const StoreValue &value) {
        const Record *record = value.toRecord().get();
        if (!record)
            return;
        // A typed box holds records of its class; anything derived is checked.
        const T *typed = typeid(*record) == typeid(T) ? static_cast<const T *>(record) : dynamic_cast<const T *>(record);
        if (typed)
            fn(key, *typed);
    });
}

bool isService(const std::optional<QString> &tpd)
{
    return tpd.value_or(QString()) == QLatin1String("Service");
}

// The product a barter sale took in, from its summary
// "Troc [Cash]: <received> (1x) ↔ <given> (1x)"; nothing for any other sale.
std::optional<QString> barterReceivedName(QStringView mode, QStringView motif)
{
    // The plain test on the mode spares other sales the regular expression.
    if (!mode.contains(QLatin1String("troc"), Qt::CaseInsensitive))
        return std::nullopt;
    // The capture is lazy and ends at the first " (<digits>x) ↔ ": "Troc [Cash]: Radio (noir) (1x)
    // ↔ Lampe (1x)" gives "Radio (noir)".
    static const QRegularExpression summary(QStringLiteral("^Troc \\[[^\\]]*\\]: (.*?) \\(\\d+x\\) ↔ "));
    const QRegularExpressionMatch match = summary.match(motif);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> barterReceivedName(const AllVente &sale)
{
    return barterReceivedName(view(sale.mode), view(sale.motif));
}

// The terms of a figure just derived, as the log tells them.
void logFigure(const StockFigures::Figure &figure)
{
    if (figure.hasInventory)
        Log::write(QStringLiteral("📊 [StockService] Résultat calcul (avec inventaire): baseQty=%1, stockAdded=%2, "
                                  "sold=%3, service=%4, final=%5")
                       .arg(figure.initial)
                       .arg(figure.entries)
                       .arg(figure.sold)
                       .arg(figure.service ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(figure.value()));
    else
        Log::write(QStringLiteral("📊 [StockService] Résultat calcul (sans inventaire): stockInitial=%1, entrees=%2, "
                                  "ventes=%3, final=%4")
                       .arg(figure.initial)
                       .arg(figure.entries)
                       .arg(figure.sold)
                       .arg(figure.value()));
}

// The field index of a member in the box's table; -1 when it has none.
template <class T, class M>
int fieldIn(const Box *box, M T::*member)
{
    // A null box and a box whose adapter is for another type both give -1, so callers have one
    // number to test.
    const auto *table = box ? dynamic_cast<const TableAdapter<T> *>(box->adapter()) : nullptr;
    return table ? table->fieldOf(member) : -1;
}

template <class T>
Box *boxOf(const StoreResult<TypedBox<T>> &box)
{
    // Folds a failed and a closed box into one null pointer, which fieldIn takes as having no
    // fields.
    return box.ok() && box.value().isOpen() ? box.value().box() : nullptr;
}

// A box that is only read when something else opened it.
template <class T>
Box *boxIfOpen(StoreResult<TypedBox<T>> (*get)())
{
    // get is not called for a closed box, so asking for a figure does not open it.
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(T::boxName)))
        return nullptr;
    return boxOf(get());
}

template <class T>
std::shared_ptr<T> recordOf(const StoreValue &value)
{
    return std::dynamic_pointer_cast<T>(value.toRecord());
}

} // namespace

double StockFigures::Figure::value() const
{
    // A service adds what was sold: initial 10, entries 5 and sold 3 give 18, where a product
    // gives 12. A negative result such as 10 + 5 - 18 is told as 0, but the terms stay as they
    // are, so a later entry of 4 leads to 1 and not to 4.
    const double result = service ? initial + entries + sold : initial + entries - sold;
    return result < 0 ? 0.0 : result;
}

// ---- Ids --------------------------------------------------------------------

StockFigures::IdKey StockFigures::internId(QStringView id)
{
    // Plain decimal ids stand for themselves (0 and up); other texts get -1, -2 and so on in the
    // order they are first met, so the two ranges cannot meet. The text is taken as it is: a
    // caller for whom " 12" and "12" are one product trims first.
    if (const auto number = plainNumber(id))
        return *number;
    const QString text = id.toString();
    const auto found = m_textIds.constFind(text);
    if (found != m_textIds.constEnd())
        return *found;
    const IdKey key = -1 - m_textIds.size();
    m_textIds.insert(text, key);
    return key;
}

std::optional<StockFigures::IdKey> StockFigures::findId(QStringView id) const
{
    // Looks up without registering. A plain number comes back whether or not a record uses it; a
    // text not met so far gives nothing, which means it has no group.
    if (const auto number = plainNumber(id))
        return *number;
    const auto found = m_textIds.constFind(id.toString());
    if (found == m_textIds.constEnd())
        return std::nullopt;
    return *found;
}

// ---- KeySet ---------------------------------------------------------------

bool StockFigures::KeySet::contains(const StoreKey &key) const
{
    // An integer key is an index into m_integers, so the memory used follows the highest key, not
    // the number of keys.
    if (key.isInteger())
        return key.integer() < m_integers.size() && m_integers[key.integer()];
    return m_texts.contains(key.text());
}

void StockFigures::KeySet::insert(const StoreKey &key)
{
    if (key.isText()) {
        m_texts.insert(key.text());
        return;
    }
    // Grows at least to double: key 5 in an empty set makes 6 places, key 6 then 12. Rising keys
    // thus do not resize at each insert.
    if (key.integer() >= m_integers.size())
        m_integers.resize(std::max<size_t>(size_t(key.integer()) + 1, m_integers.size() * 2), false);
    m_integers[key.integer()] = true;
}

void StockFigures::KeySet::clear()
{
    m_integers.clear();
    m_texts.clear();
}

// ---- KeyPids -----------------------------------------------------------------

const QString *StockFigures::KeyPids::find(const StoreKey &key) const
{
    if (key.isInteger()) {
        if (key.integer() >= m_integers.size() || !m_integers[key.integer()])
            return nullptr;
        // The pointer leads into the container, so a later insert, remove or clear may end its
        // life.
        return &*m_integers[key.integer()];
    }
    const auto found = m_texts.constFind(key.text());
    return found == m_texts.constEnd() ? nullptr : &*found;
}

void StockFigures::KeyPids::insert(const StoreKey &key, const QString &pid)
{
    if (key.isText()) {
        m_texts.insert(key.text(), pid);
        return;
    }
    if (key.integer() >= m_integers.size())
        m_integers.resize(std::max<size_t>(size_t(key.integer()) + 1, m_integers.size() * 2));
    m_integers[key.integer()] = pid;
}

void StockFigures::KeyPids::remove(const StoreKey &key)
{
    // An integer key's slot is emptied, not erased, as erasing would shift the keys behind it.
    if (key.isText())
        m_texts.remove(key.text());
    else if (key.integer() < m_integers.size())
        m_integers[key.integer()].reset();
}

void StockFigures::KeyPids::clear()
{
    m_integers.clear();
    m_texts.clear();
}

// ---- Following the boxes --------------------------------------------------

StockFigures::StockFigures(Notify notify, QObject *parent) : QObject(parent), m_notify(std::move(notify)) {}

template <class Line>
void StockFigures::follow(Index<Line> &index, Box *box,
                          void (StockFigures::*onChange)(const StoreKey &, const StoreValue &, bool))
{
    // The same box read again must not be connected twice, or one change would run onChange twice.
    // Leaving a box takes off all connections from it to this object, so it suits boxes with a
    // single handler here.
    if (index.box && index.box != box)
        disconnect(index.box, nullptr, this, nullptr);
    if (index.box != box && box)
        connect(box, &Box::changed, this, onChange);
    index.box = box;
}

template <class Line>
void StockFigures::markStale(Index<Line> &index)
{
    // Once stale, a group has no kept figures left to drop, so a burst of changes between two
    // requests notifies once.
    if (!index.built || index.stale)
        return;
    index.stale = true;
    m_kept.clear();
    m_untrimmed.clear();
    if (m_notify)
        m_notify(QString());
}

// Only figures with an inventory read sale dates: those are forgotten;
// whether there were any.
bool StockFigures::forgetFiguresWithInventory()
{
    // The ids in m_untrimmed stay behind. That has no effect: forEachKept passes over ids without
    // a kept figure, and figure() looks in the list before it appends.
    bool any = false;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (it->hasInventory) {
            it = m_kept.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

void StockFigures::markSalesStale()
{
    if (!m_salesBuilt || m_salesStale)
        return;
    m_salesStale = true;
    // Figures without an inventory count their lines whatever the sale date, so they stay.
    forgetFiguresWithInventory();
    if (m_notify)
        m_notify(QString());
}

void StockFigures::invalidateAll()
{
    // Back to the starting state, per-product mode included. What is keyed by interned ids is
    // cleared together with m_textIds: numbering starts again at -1, and an old group could
    // otherwise answer for another product.
    forgetAllOwn();
    for (OwnFollow &own : m_own) {
        disconnect(own.connection);
        own = OwnFollow();
    }
    m_whole = false;
    m_ownDerived.clear();
    m_items.reset();
    m_entries.reset();
    m_returns.reset();
    m_inventories.reset();
    // The connections to the sales, product and barter boxes are left in place; their handlers
    // return at once while the built flags are false.
    m_bartersBuilt = false;
    m_bartersStale = false;
    m_barterKeys.clear();
    m_trocKeys.clear();
    m_receivedProducts.clear();
    m_receivedNames.clear();
    m_receivedTaken.clear();
    m_productsBuilt = false;
    m_productPids.clear();
    m_products.clear();
    m_salesBuilt = false;
    m_salesStale = false;
    m_saleKeys.clear();
    m_sales.clear();
    m_saleMaxKey = -1;
    m_saleTextKeys = false;
    m_kept.clear();
    m_untrimmed.clear();
    m_textIds.clear();
    if (m_notify)
        m_notify(QString());
}

void StockFigures::ensureItems()
{
    // Barters come first because addItem asks receivedLine which line was taken in. When they were
    // read again, the lines are too, even if their own box did not change.
    const bool bartersRead = ensureBarters();
    if (m_items.usable() && !bartersRead)
        return;
    m_items.reset();
    // Emptied together with the groups; a sale still marked as taken would turn its received line
    // into a sold one on this second reading.
    m_receivedTaken.clear();
    m_kept.clear();
    m_untrimmed.clear();
    m_items.built = true;
    auto box = Boxes::getItems();
    if (!box.ok()) {
        follow(m_items, nullptr, &StockFigures::itemChanged);
        return;
    }
    follow(m_items, box.value().box(), &StockFigures::itemChanged);
    // The members listed are the ones addItem uses. The keys are noted so that itemChanged can
    // tell a new line from one written over.
    box.value().forEachRecordReading(
        [this](const StoreKey &key, const AllItem &item) {
            m_items.keys.insert(key);
            addItem(key, item);
        },
        &AllItem::pid, &AllItem::quant, &AllItem::vid, &AllItem::nom);
}

bool StockFigures::ensureBarters()
{
    // The earlier reading stands while nothing was marked stale and the followed boxes are open.
    // Returning false lets ensureItems keep its groups; true makes it read the sale lines again.
    if (m_bartersBuilt && !m_bartersStale && m_barterBox && m_barterBox->isOpen()
        && (!m_trocBox || m_trocBox->isOpen()))
        return false;
    // Taken before the maps are cleared: if the sales box can no longer be read, lines marked as
    // received under the old maps still have to be read again.
    const bool hadAny = !m_receivedNames.isEmpty() || !m_receivedProducts.isEmpty() || m_barterBox || m_trocBox;
    m_bartersBuilt = true;
    m_bartersStale = false;
    m_barterKeys.clear();
    m_trocKeys.clear();
    m_receivedProducts.clear();
    m_receivedNames.clear();
    // Takes off the one handler by name, because ensureSales follows the same sales box with
    // saleChanged, which must stay connected.
    const auto watch = [this](QPointer<Box> &held, Box *raw, void (StockFigures::*changed)(const StoreKey &, const StoreValue &, bool)) {
        if (held == raw)
            return;
        if (held)
            disconnect(held, &Box::changed, this, changed);
        if (raw)
            connect(raw, &Box::changed, this, changed);
        held = raw;
    };
    Box *trocRaw = nullptr;
    if (RecordStore::instance().isBoxOpen(QString::fromLatin1(AllTroc::boxName))) {
        if (auto trocs = Boxes::getTrocs(); trocs.ok())
            trocRaw = trocs.value().box();
    }
    watch(m_trocBox, trocRaw, &StockFigures::trocChanged);
    if (trocRaw) {
        TypedBox<AllTroc>(trocRaw).forEachRecordReading(
            [this](const StoreKey &key, const AllTroc &troc) {
                // A barter without a sale or product id is left out, and its sale can still be
                // recognised by its summary. If several name one sale, the last one read replaces
                // the others.
                if (view(troc.venteId).isEmpty() || view(troc.clientProductId).isEmpty())
                    return;
                m_trocKeys.insert(key);
                m_receivedProducts.insert(internId(view(troc.venteId)),
                                          internId(trimmedView(view(troc.clientProductId))));
            },
            &AllTroc::venteId, &AllTroc::clientProductId);
    }
    auto box = Boxes::getVentes();
    Box *raw = box.ok() ? box.value().box() : nullptr;
    watch(m_barterBox, raw, &StockFigures::barterSaleChanged);
    if (!raw)
        return hadAny || trocRaw;
    TypedBox<AllVente>(raw).forEachRecordReading(
        [this](const StoreKey &key, const AllVente &sale) {
            if (const std::optional<QString> name = barterReceivedName(sale)) {
                // Remembered so that barterSaleChanged also reacts when this sale is deleted or
                // rewritten as an ordinary one.
                m_barterKeys.insert(key);
                m_receivedNames.insert(internId(view(sale.vid)), *name);
            }
        },
        &AllVente::vid, &AllVente::mode, &AllVente::motif);
    return true;
}

void StockFigures::ensureEntries()
{
    if (m_entries.usable())
        return;
    m_entries.reset();
    m_kept.clear();
    m_untrimmed.clear();
    m_entries.built = true;
    auto box = Boxes::getStocks();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ [StockService] Erreur lors de la récupération des stocks: ") + box.errorString());
        follow(m_entries, nullptr, &StockFigures::entryChanged);
        return;
    }
    follow(m_entries, box.value().box(), &StockFigures::entryChanged);
    box.value().forEachRecordReading(
        [this](const StoreKey &key, const AllStock &entry) {
            m_entries.keys.insert(key);
            addEntry(key, entry);
        },
        &AllStock::productkey, &AllStock::quant, &AllStock::date);
}

void StockFigures::ensureReturns()
{
    if (m_returns.usable())
        return;
    m_returns.reset();
    m_kept.clear();
    m_untrimmed.clear();
    m_returns.built = true;
    // A closed returns box counts as no returns, and figure() does not ask for it when deciding
    // whether a result may be kept.
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(AllRetourItem::boxName))) {
        follow(m_returns, nullptr, &StockFigures::returnChanged);
        return;
    }
    auto box = Boxes::getRetourItems();
    if (!box.ok()) {
        follow(m_returns, nullptr, &StockFigures::returnChanged);
        return;
    }
    follow(m_returns, box.value().box(), &StockFigures::returnChanged);
    box.value().forEachRecordReading([this](const StoreKey &key, const AllRetourItem &line) { addReturn(key, line); },
                                     &AllRetourItem::id, &AllRetourItem::pid, &AllRetourItem::quant,
                                     &AllRetourItem::stockRestore);
}

void StockFigures::ensureInventories()
{
    if (m_inventories.usable())
        return;
    m_inventories.reset();
    m_kept.clear();
    m_untrimmed.clear();
    m_inventories.built = true;
    auto box = Boxes::getInventors();
    if (!box.ok()) {
        follow(m_inventories, nullptr, &StockFigures::inventoryChanged);
        return;
    }
    follow(m_inventories, box.value().box(), &StockFigures::inventoryChanged);
    forEachRecord<AllInventory>(box.value().box(), [this](const StoreKey &key, const AllInventory &inventory) {
        m_inventories.keys.insert(key);
        addInventory(key, inventory);
    });
}

void StockFigures::ensureProducts()
{
    if (m_productsBuilt && m_productBox && m_productBox->isOpen())
        return;
    m_productsBuilt = true;
    m_productPids.clear();
    m_products.clear();
    // The starting quantity and the service flag come from these records, so figures made from the
    // earlier table go.
    m_kept.clear();
    m_untrimmed.clear();
    auto box = Boxes::getProducts();
    Box *raw = box.ok() ? box.value().box() : nullptr;
    if (m_productBox != raw) {
        if (m_productBox)
            disconnect(m_productBox, nullptr, this, nullptr);
        if (raw)
            connect(raw, &Box::changed, this, &StockFigures::productChanged);
        m_productBox = raw;
    }
    if (!raw)
        return;
    TypedBox<AllProduct>(raw).forEachRecordReading(
        [this](const StoreKey &key, const AllProduct &product) { addProduct(key, product); },
        &AllProduct::pid, &AllProduct::quant, &AllProduct::tpd);
}

void StockFigures::ensureSales()
{
    // Sale dates matter for figures with an inventory. derive calls this when it meets one, and
    // figure() calls it if dates were read before, to refresh them.
    if (m_salesBuilt && !m_salesStale && m_saleBox && m_saleBox->isOpen())
        return;
    m_salesBuilt = true;
    m_salesStale = false;
    m_saleKeys.clear();
    m_sales.clear();
    forgetFiguresWithInventory();
    auto box = Boxes::getVentes();
    Box *raw = box.ok() ? box.value().box() : nullptr;
    if (m_saleBox != raw) {
        // ensureBarters follows this box too, with barterSaleChanged, so just the one handler is
        // taken off.
        if (m_saleBox)
            disconnect(m_saleBox, &Box::changed, this, &StockFigures::saleChanged);
        if (raw)
            connect(raw, &Box::changed, this, &StockFigures::saleChanged);
        m_saleBox = raw;
    }
    if (!raw)
        return;
    m_saleMaxKey = -1;
    m_saleTextKeys = false;
    m_sales.reserve(size_t(raw->length()));
    TypedBox<AllVente>(raw).forEachRecordReading(
        [this](const StoreKey &key, const AllVente &sale) {
            m_saleKeys.insert(key);
            if (key.isText())
                m_saleTextKeys = true;
            else
                m_saleMaxKey = std::max<qint64>(m_saleMaxKey, key.integer());
            // A sale whose date does not read gets no row: saleAt then finds nothing, and its
            // lines count as sold after the inventory.
            if (const std::optional<qint64> at = StockReading::instant(view(sale.date)))
                m_sales.push_back(SaleAt{internId(view(sale.vid)), *at});
        },
        &AllVente::date, &AllVente::vid);
    // Sale ids grow with time, so the list is usually in order already.
    auto byVid = [](const SaleAt &a, const SaleAt &b) { return a.vid < b.vid; };
    // The sort is stable, so records with the same vid stay in store order; saleAt relies on this
    // to give the date of the last one stored.
    if (!std::is_sorted(m_sales.begin(), m_sales.end(), byVid))
        std::stable_sort(m_sales.begin(), m_sales.end(), byVid);
}

// ---- Records into groups ----------------------------------------------------

void StockFigures::addItem(const StoreKey &key, const AllItem &item)
{
    // The pid is trimmed and the vid is not, as in ensureBarters and ensureSales. Trimming the vid
    // on one side would part a line from its sale.
    const IdKey pid = internId(trimmedView(view(item.pid)));
    const IdKey vid = internId(view(item.vid));
    m_items.groups[pid].push_back(
        ItemLine{quantityOrZero(item.quant, "items", key), vid, receivedLine(vid, pid, item.nom)});
}

bool StockFigures::receivedLine(IdKey vid, IdKey pid, const std::optional<QString> &nom)
{
    // Decides whether a line is the goods its barter took in, which count as an entry. The product
    // id of the barter record goes first; the name from the sale's summary serves when there is
    // none. Example: the barter took in product 12 and its sale has two lines of 12. The first one
    // read gives true and marks the sale; the second gives false and counts as sold.
    if (m_receivedTaken.contains(vid))
        return false;
    if (const auto product = m_receivedProducts.constFind(vid); product != m_receivedProducts.constEnd()) {
        if (*product != pid)
            return false;
    } else {
        const auto name = m_receivedNames.constFind(vid);
        if (name == m_receivedNames.constEnd() || view(nom) != *name)
            return false;
    }
    // One line per barter: the same product given back is the other line, a sale.
    m_receivedTaken.insert(vid);
    return true;
}

void StockFigures::addEntry(const StoreKey &key, const AllStock &entry)
{
    m_entries.groups[internId(trimmedView(view(entry.productkey)))].push_back(
        EntryLine{quantityOrZero(entry.quant, "stocks", key), StockReading::instant(view(entry.date))});
}

void StockFigures::addReturn(const StoreKey &key, const AllRetourItem &line)
{
    // Damaged goods stay out of stock.
    if (trimmedView(view(line.stockRestore)) != u"1")
        return;
    // The line's id carries the time the return was recorded.
    const std::optional<qint64> id = plainNumber(trimmedView(view(line.id)));
    // millisOf gives milliseconds; the factor 1000 brings them to the unit of the other instants,
    // so they compare with inventoryAt. An id that is not a plain number gives no time, and the
    // line then counts whatever the inventory's date.
    m_returns.groups[internId(trimmedView(view(line.pid)))].push_back(
        EntryLine{quantityOrZero(line.quant, "retour_items", key),
                  id ? std::optional<qint64>(BusinessId::millisOf(*id) * 1000) : std::nullopt});
}

void StockFigures::addInventory(const StoreKey &key, const AllInventory &inventory)
{
    double base = 0;
    bool read = false;
    // The first field that reads wins, in the order qtr, qtt, qte: with qtr unreadable, qtt "12"
    // and qte "9", the base is 12.
    for (const auto *field : {&inventory.qtr, &inventory.qtt, &inventory.qte}) {
        if (const auto value = StockReading::quantity(view(*field))) {
            base = *value;
            read = true;
            break;
        }
    }
    if (!read)
        Log::warn(QStringLiteral("[StockService] Inventaire %1 sans quantité lisible, compté 0").arg(key.toString()));
    const std::optional<qint64> at = StockReading::instant(view(inventory.date));
    if (!at)
        Log::warn(QStringLiteral("[StockService] Inventaire %1 à la date illisible \"%2\", ignoré")
                      .arg(key.toString(), figureText(inventory.date)));
    // A count with an unreadable date is stored all the same. derive ranks it as 1970 and, should
    // it still come out latest, goes on without an inventory.
    m_inventories.groups[internId(trimmedView(view(inventory.productId)))].push_back(InventoryLine{key, base, at});
}

void StockFigures::addProduct(const StoreKey &key, const AllProduct &product)
{
    // Filed under the pid as stored, untrimmed, because figure() and productKey() look a product
    // up by the exact id asked for.
    const QString pid = figureText(product.pid);
    m_productPids.insert(key, pid);
    const ProductRow row{key, StockReading::quantity(figureText(product.quant)).value_or(0.0), isService(product.tpd)};
    const auto found = m_products.find(pid);
    if (found == m_products.end()) {
        m_products.insert(pid, ProductRows{row, {}});
        return;
    }
    // The box is read in key order, so a duplicate usually goes last.
    std::vector<ProductRow> &later = found->later;
    // Of several records with one pid the lowest key counts, and the others wait in key order. If
    // key 7 is held and key 3 arrives, 7 moves to the front of later and 3 becomes first.
    if (key < found->first.key) {
        later.insert(later.begin(), found->first);
        found->first = row;
        return;
    }
    const auto place = std::upper_bound(later.begin(), later.end(), key,
                                        [](const StoreKey &k, const ProductRow &r) { return k < r.key; });
    later.insert(place, row);
}

std::optional<QString> StockFigures::removeProduct(const StoreKey &key)
{
    const QString *held = m_productPids.find(key);
    if (!held)
        return std::nullopt;
    // Copied before the remove below, which destroys the string that held points to.
    const QString pid = *held;
    m_productPids.remove(key);
    const auto found = m_products.find(pid);
    if (found == m_products.end())
        return pid;
    std::vector<ProductRow> &later = found->later;
    if (found->first.key == key) {
        if (later.empty()) {
            m_products.erase(found);
            return pid;
        }
        // The next lowest key takes over, so first stays the smallest and the product keeps a row
        // while a record with its pid remains.
        found->first = later.front();
        later.erase(later.begin());
        return pid;
    }
    const auto place = std::find_if(later.begin(), later.end(), [&](const ProductRow &r) { return r.key == key; });
    if (place != later.end())
        later.erase(place);
    return pid;
}

// ---- Change events -----------------------------------------------------------

void StockFigures::itemChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_items.built || m_items.stale)
        return;
    // The lines of a group do not carry their record's key, so a deleted or rewritten one cannot
    // be found and taken out; the whole group is read again. A new key can simply be added.
    if (deleted || m_items.keys.contains(key)) {
        markStale(m_items);
        return;
    }
    const auto item = recordOf<AllItem>(value);
    if (!item)
        return;
    m_items.keys.insert(key);
    addItem(key, *item);
    const QString pid = figureText(item->pid).trimmed();
    // addItem has just appended to this product's group, so back() is the new line, with its
    // received flag already decided.
    const ItemLine added = m_items.groups[internId(pid)].back();
    const double quant = added.quant;
    const IdKey vid = added.vid;
    // Kept figures are adjusted in place: a new line of 2 turns sold 5 into 7, or raises the
    // entries if it is a barter receipt. Returning false makes forEachKept drop a figure that
    // cannot be adjusted.
    forEachKept(pid, [&](Figure &figure) {
        double &term = added.received ? figure.entries : figure.sold;
        if (!figure.hasInventory) {
            term += quant;
            return true;
        }
        if (!m_salesBuilt || m_salesStale)
            return false; // derived again with the sale dates
        const std::optional<qint64> at = saleAt(vid);
        // A line whose sale is not stored yet is counted. saleChanged drops the figure if the sale
        // then proves older than the inventory.
        if (!at || *at >= figure.inventoryAt)
            term += quant;
        return true;
    });
    if (m_notify)
        m_notify(pid);
}

void StockFigures::returnChanged(const StoreKey &, const StoreValue &, bool)
{
    // Returns are few: any change reads the box again at the next request.
    markStale(m_returns);
}

void StockFigures::entryChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_entries.built || m_entries.stale)
        return;
    if (deleted || m_entries.keys.contains(key)) {
        markStale(m_entries);
        return;
    }
    const auto entry = recordOf<AllStock>(value);
    if (!entry)
        return;
    m_entries.keys.insert(key);
    addEntry(key, *entry);
    const QString pid = figureText(entry->productkey).trimmed();
    const EntryLine line = m_entries.groups[internId(pid)].back();
    forEachKept(pid, [&](Figure &figure) {
        // The same test as in derive: an entry dated exactly at the inventory counts, and so does
        // one without a readable date. With different tests, a figure would depend on whether it
        // was adjusted or derived.
        if (!figure.hasInventory || !line.at || *line.at >= figure.inventoryAt)
            figure.entries += line.quant;
        return true;
    });
    if (m_notify)
        m_notify(pid);
}

void StockFigures::inventoryChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_inventories.built || m_inventories.stale)
        return;
    if (deleted || m_inventories.keys.contains(key)) {
        markStale(m_inventories);
        return;
    }
    const auto inventory = recordOf<AllInventory>(value);
    if (!inventory)
        return;
    m_inventories.keys.insert(key);
    addInventory(key, *inventory);
    const QString pid = figureText(inventory->productId).trimmed();
    // A new count may replace both the starting quantity and the cut-off date, so there is no term
    // to adjust; the next request derives the figure again.
    forget(pid);
    if (m_notify)
        m_notify(pid);
}

// A barter sale written, changed or removed: its lines are read again.
void StockFigures::barterSaleChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_bartersBuilt || m_bartersStale)
        return;
    const auto sale = deleted ? nullptr : recordOf<AllVente>(value);
    // m_barterKeys tells what the sale was, the record what it is now. A sale that is a barter on
    // neither side leaves the lines as they are.
    if (!m_barterKeys.contains(key) && !(sale && barterReceivedName(*sale)))
        return;
    // Without this flag the lines would be read again against the old barters, since ensureBarters
    // would keep its maps.
    m_bartersStale = true;
    markStale(m_items);
}

// A barter written, changed or removed: the lines of its sale are read again.
void StockFigures::trocChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_bartersBuilt || m_bartersStale)
        return;
    const auto troc = deleted ? nullptr : recordOf<AllTroc>(value);
    if (!m_trocKeys.contains(key) && !(troc && !view(troc->venteId).isEmpty()))
        return;
    m_bartersStale = true;
    markStale(m_items);
}

void StockFigures::productChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_productsBuilt)
        return;
    // The product the key held before, and the one it holds now (a pid
    // may change): the figures of both are derived again.
    const std::optional<QString> before = removeProduct(key);
    const auto product = deleted ? nullptr : recordOf<AllProduct>(value);
    if (product)
        addProduct(key, *product);
    // A record moved from pid "12" to "15" drops and announces both; with the pid unchanged, it is
    // listed once.
    QStringList touched;
    if (before)
        touched << before->trimmed();
    if (product) {
        const QString pid = figureText(product->pid).trimmed();
        if (!touched.contains(pid))
            touched << pid;
    }
    for (const QString &pid : std::as_const(touched)) {
        forget(pid);
        if (m_notify)
            m_notify(pid);
    }
}

void StockFigures::saleChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_salesBuilt || m_salesStale)
        return;
    if (deleted || m_saleKeys.contains(key)) {
        markSalesStale();
        return;
    }
    const auto sale = recordOf<AllVente>(value);
    if (!sale)
        return;
    m_saleKeys.insert(key);
    // Only a sale stored after every other one can simply be added.
    if (m_saleTextKeys || key.isText() || qint64(key.integer()) < m_saleMaxKey) {
        markSalesStale();
        return;
    }
    m_saleMaxKey = key.integer();
    const std::optional<qint64> at = StockReading::instant(view(sale->date));
    if (!at)
        return;
    const IdKey vid = internId(view(sale->vid));
    const std::optional<qint64> before = saleAt(vid);
    // The new row goes behind others with the same vid, so saleAt now gives this date, as it would
    // after a full read. That holds because the key is the highest so far.
    const auto place = std::upper_bound(m_sales.begin(), m_sales.end(), vid,
                                        [](IdKey v, const SaleAt &s) { return v < s.vid; });
    m_sales.insert(place, SaleAt{vid, *at});
    const std::optional<qint64> after = saleAt(vid);
    if (before == after)
        return;
    // A line counts after an inventory unless its sale is known to be older.
    bool changed = false;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        // With the inventory at 500, a sale unknown before and now dated 400 was counted and no
        // longer is, so the figure goes; dated 600 it counts both times and the figure stays.
        // Figures do not record their sales, so one without a line of this sale may go too.
        const bool countedBefore = !before || *before >= it->inventoryAt;
        const bool countedAfter = !after || *after >= it->inventoryAt;
        if (it->hasInventory && countedBefore != countedAfter) {
            it = m_kept.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed && m_notify)
        m_notify(QString());
}

// ---- Figures -----------------------------------------------------------------

std::optional<qint64> StockFigures::saleAt(IdKey vid) const
{
    // Needs m_sales sorted by vid. The row before the upper bound is the last one of that sale;
    // nothing means that the sale is unknown or its date did not read.
    const auto after = std::upper_bound(m_sales.begin(), m_sales.end(), vid,
                                        [](IdKey v, const SaleAt &s) { return v < s.vid; });
    if (after == m_sales.begin() || (after - 1)->vid != vid)
        return std::nullopt;
    return (after - 1)->at;
}

template <class Fn>
void StockFigures::forEachKept(const QString &trimmedProductId, Fn fn)
{
    // Figures are kept under the id exactly as asked, so one product can have several: "12", and "
    // 12" listed in m_untrimmed under "12". A change to the product has to reach them all.
    auto apply = [&](const QString &id) {
        auto found = m_kept.find(id);
        if (found != m_kept.end() && !fn(*found))
            m_kept.erase(found);
    };
    apply(trimmedProductId);
    const auto others = m_untrimmed.constFind(trimmedProductId);
    if (others != m_untrimmed.constEnd()) {
        for (const QString &id : *others)
            apply(id);
    }
}

void StockFigures::forget(const QString &trimmedProductId)
{
    m_kept.remove(trimmedProductId);
    const auto others = m_untrimmed.find(trimmedProductId);
    if (others != m_untrimmed.end()) {
        for (const QString &id : *others)
            m_kept.remove(id);
        m_untrimmed.erase(others);
    }
}

// Sums the groups of one product. Example: initial 50, an inventory of 20 at instant 1000, entries
// of 5 at 900 and 8 at 1000, a sale of 3 at 1200. The inventory replaces 50 by 20 and the entry at
// 900 is left out as already counted, so the value is 20 + 8 - 3 = 25.
StockFigures::Figure StockFigures::derive(const QString &trimmedProductId, double initial, bool service, bool log)
{
    // These calls fill the groups and register the ids that findId searches, so they come before
    // the first lookup.
    ensureInventories();
    ensureEntries();
    ensureReturns();
    ensureItems();

    Figure figure;
    figure.initial = initial;
    figure.service = service;

    // Latest inventory: by date (unreadable as 1970), the one stored last among equals.
    const std::optional<IdKey> id = findId(trimmedProductId);
    // The 0 just fills in for a missing id and could be the group of a real product "0", so each
    // lookup below tests id first.
    const IdKey group = id.value_or(0);
    const InventoryLine *latest = nullptr;
    const auto inventories = id ? m_inventories.groups.constFind(group) : m_inventories.groups.constEnd();
    if (inventories != m_inventories.groups.constEnd()) {
        for (const InventoryLine &line : *inventories) {
            if (!latest) {
                latest = &line;
                continue;
            }
            const qint64 a = line.at.value_or(0);
            const qint64 b = latest->at.value_or(0);
            if (a > b || (a == b && latest->key < line.key))
                latest = &line;
        }
    }
    // If the count that came out latest has no readable date, the starting quantity passed in
    // stands and no line is cut off.
    if (latest && latest->at) {
        figure.hasInventory = true;
        figure.inventoryAt = *latest->at;
        figure.initial = latest->base;
        // The items loop below asks saleAt; without the dates it would find no sale and count the
        // older lines as well.
        ensureSales();
    }

    const auto entries = id ? m_entries.groups.constFind(group) : m_entries.groups.constEnd();
    if (entries != m_entries.groups.constEnd()) {
        for (const EntryLine &line : *entries) {
            if (!figure.hasInventory || !line.at || *line.at >= figure.inventoryAt)
                figure.entries += line.quant;
        }
    }
    const auto returned = id ? m_returns.groups.constFind(group) : m_returns.groups.constEnd();
    if (returned != m_returns.groups.constEnd()) {
        for (const EntryLine &line : *returned) {
            if (!figure.hasInventory || !line.at || *line.at >= figure.inventoryAt)
                figure.entries += line.quant;
        }
    }
    const auto items = id ? m_items.groups.constFind(group) : m_items.groups.constEnd();
    if (items != m_items.groups.constEnd()) {
        for (const ItemLine &line : *items) {
            double &term = line.received ? figure.entries : figure.sold;
            if (!figure.hasInventory) {
                term += line.quant;
                continue;
            }
            const std::optional<qint64> at = saleAt(line.vid);
            if (!at || *at >= figure.inventoryAt)
                term += line.quant;
        }
    }

    if (log)
        logFigure(figure);
    return figure;
}

std::optional<StoreKey> StockFigures::productKey(const QString &productId)
{
    if (!m_whole)
        return ownProductKey(productId);
    ensureProducts();
    const auto found = m_products.constFind(productId);
    if (found == m_products.constEnd())
        return std::nullopt;
    return found->first.key;
}

StockFigures::Figure StockFigures::figure(const QString &productId, bool *derived)
{
    // m_ownDerived holds distinct ids, so asking again for the same product does not bring the
    // switch to whole boxes nearer. The switch lasts until invalidateAll.
    if (!m_whole && m_ownDerived.size() >= ownProductsBeforeWhole)
        readWhole();
    if (!m_whole) {
        // Comes before the lookup in m_kept: it notices a box that was opened again and drops the
        // figures made from the old one.
        followOwn();
        const auto kept = m_kept.constFind(productId);
        if (kept != m_kept.constEnd()) {
            if (derived)
                *derived = false;
            return *kept;
        }
        bool complete = false;
        const Figure result = deriveOwn(productId, true, &complete);
        m_ownDerived.insert(productId);
        // An incomplete figure is returned but not kept, so the next request tries again instead
        // of repeating a total that lacks a box.
        if (complete) {
            const QString trimmed = productId.trimmed();
            m_kept.insert(productId, result);
            if (trimmed != productId && !m_untrimmed.value(trimmed).contains(productId))
                m_untrimmed[trimmed].append(productId);
        }
        if (derived)
            *derived = true;
        return result;
    }
    // A box read again here clears m_kept, so the lookup comes after; before, it could return a
    // figure made from a box closed since.
    ensureProducts();
    ensureInventories();
    ensureEntries();
    ensureReturns();
    ensureItems();
    // Sale dates are read when the first figure with an inventory needs them.
    if (m_salesBuilt)
        ensureSales();
    const auto kept = m_kept.constFind(productId);
    if (kept != m_kept.constEnd()) {
        if (derived)
            *derived = false;
        return *kept;
    }
    const auto product = m_products.constFind(productId);
    const bool found = product != m_products.constEnd();
    const QString trimmed = productId.trimmed();
    // A product without a record starts at 0 and is no service, but its entries and sales still
    // add up.
    const Figure result = derive(trimmed, found ? product->first.quant : 0.0, found && product->first.service, true);
    // Kept only while every box it comes from could be read.
    const bool complete = m_productBox && m_items.box && m_entries.box && m_inventories.box
                          && (!result.hasInventory || m_saleBox);
    if (complete) {
        m_kept.insert(productId, result);
        // The id may already be listed, because forgetFiguresWithInventory removes a figure and
        // leaves its id here.
        if (trimmed != productId && !m_untrimmed.value(trimmed).contains(productId))
            m_untrimmed[trimmed].append(productId);
    }
    if (derived)
        *derived = true;
    return result;
}

StockFigures::Figure StockFigures::figureFor(const QString &trimmedProductId, double initial, bool service)
{
    // The caller's starting quantity and service flag replace those of the product's record, so
    // the result is not put in m_kept under the product. The call also ends per-product mode.
    readWhole();
    return derive(trimmedProductId, initial, service, false);
}

void StockFigures::readWhole()
{
    if (!m_whole) {
        // The figures kept so far were made the other way: derived again.
        forgetAllOwn();
        // The group handlers follow the same boxes from now on, so the per-product ones are taken
        // off.
        for (OwnFollow &own : m_own) {
            disconnect(own.connection);
            own = OwnFollow();
        }
        m_whole = true;
    }
    ensureProducts();
    ensureInventories();
    ensureEntries();
    ensureReturns();
    ensureItems();
}

// ---- A figure from its product's own records ------------------------------------

namespace {

template <class T, class... M>
void indexFields(RecordStore &store, M T::*...members)
{
    // Without a table adapter for T, no index is asked for.
    const auto *table = dynamic_cast<const TableAdapter<T> *>(store.registry().template adapterFor<T>());
    if (table)
        store.indexOnOpen(QString::fromLatin1(T::boxName), {table->fieldOf(members)...});
}

} // namespace

void StockFigures::indexOnOpen(RecordStore &store)
{
    // These are the columns by which deriveOwn and its helpers look records up; a lookup added
    // there belongs here too.
    indexFields<AllItem>(store, &AllItem::pid, &AllItem::vid);
    indexFields<AllStock>(store, &AllStock::productkey);
    indexFields<AllRetourItem>(store, &AllRetourItem::pid);
    indexFields<AllInventory>(store, &AllInventory::productId);
    indexFields<AllProduct>(store, &AllProduct::pid);
    indexFields<AllVente>(store, &AllVente::vid);
    indexFields<AllTroc>(store, &AllTroc::venteId);
    LocationLedger::indexOnOpen(store);
}

void StockFigures::followOwn()
{
    auto watch = [this](Own source, Box *box) {
        OwnFollow &own = m_own[source];
        // The same box again leaves everything in place. A different one drops the kept figures
        // and the keys noted for them, since those keys belong to the box read before.
        if (own.box == box && (box || !own.connection))
            return;
        // Another box (opened again, or opened now): nothing kept stands.
        disconnect(own.connection);
        own.connection = {};
        forgetAllOwn();
        own.box = box;
        if (!box)
            return;
        // Sale lines have their own handler because a new one can be added into kept figures, and
        // sales because figures without an inventory can outlast them. The other boxes share
        // ownChanged, told apart by source.
        if (source == OwnItems)
            own.connection = connect(box, &Box::changed, this, &StockFigures::ownItemChanged);
        else if (source == OwnSales)
            own.connection = connect(box, &Box::changed, this, &StockFigures::ownSaleChanged);
        else
            own.connection = connect(box, &Box::changed, this,
                                     [this, source](const StoreKey &key, const StoreValue &value, bool deleted) {
                ownChanged(source, key, value, deleted);
            });
    };
    watch(OwnItems, boxOf(Boxes::getItems()));
    watch(OwnEntries, boxOf(Boxes::getStocks()));
    watch(OwnReturns, boxIfOpen(&Boxes::getRetourItems));
    watch(OwnInventories, boxOf(Boxes::getInventors()));
    watch(OwnProducts, boxOf(Boxes::getProducts()));
    watch(OwnSales, boxOf(Boxes::getVentes()));
    watch(OwnTrocs, boxIfOpen(&Boxes::getTrocs));
}

std::optional<StoreKey> StockFigures::ownProductKey(const QString &productId)
{
    Box *box = boxOf(Boxes::getProducts());
    const int pidField = fieldIn(box, &AllProduct::pid);
    if (pidField < 0)
        return std::nullopt;
    // The id is matched untrimmed, as in m_products, and the front key plays the part of its first
    // row.
    const std::vector<StoreKey> keys = box->keysWithText(pidField, productId);
    if (keys.empty())
        return std::nullopt;
    return keys.front();
}

// Finds what the barter of sale vid took in: a product id from the barter record, else a name from
// the sale's summary, else an empty result. receivedLine weighs the two in the same order.
StockFigures::OwnBarter StockFigures::ownBarter(const QString &vid)
{
    OwnBarter barter;
    // The barter record names the product it took in; the last one counts.
    Box *trocs = m_own[OwnTrocs].box;
    const int trocSale = fieldIn(trocs, &AllTroc::venteId);
    const int trocProduct = fieldIn(trocs, &AllTroc::clientProductId);
    if (trocSale >= 0 && trocProduct >= 0 && !vid.isEmpty()) {
        for (const StoreKey &key : trocs->keysWithText(trocSale, vid)) {
            const std::optional<QString> product = trocs->textAt(key, trocProduct);
            if (!product || product->isEmpty())
                continue;
            // Noted so that ownChanged drops the figures when this barter is deleted, or rewritten
            // without a sale id.
            m_ownTrocs.insert(key);
            barter.product = product->trimmed();
        }
    }
    if (barter.product)
        return barter;
    Box *sales = m_own[OwnSales].box;
    const int saleVid = fieldIn(sales, &AllVente::vid);
    const int saleMode = fieldIn(sales, &AllVente::mode);
    const int saleMotif = fieldIn(sales, &AllVente::motif);
    if (saleVid < 0 || saleMode < 0 || saleMotif < 0)
        return barter;
    for (const StoreKey &key : sales->keysWithText(saleVid, vid)) {
        const std::optional<QString> mode = sales->textAt(key, saleMode);
        if (!mode || !mode->contains(QLatin1String("troc"), Qt::CaseInsensitive))
            continue;
        if (const std::optional<QString> name =
                barterReceivedName(*mode, sales->textAt(key, saleMotif).value_or(QString()))) {
            // Noted so that ownSaleChanged still knows the sale as a barter after it was deleted
            // or became an ordinary one.
            m_ownBarterSales.insert(key);
            barter.name = *name;
        }
    }
    return barter;
}

// The line under `key` is the one its barter took in: the first line of its
// sale, in key order, of the product (or name) the barter received.
bool StockFigures::ownReceived(const StoreKey &key, const QString &vid, const OwnBarter &barter)
{
    Box *items = m_own[OwnItems].box;
    const int vidField = fieldIn(items, &AllItem::vid);
    const int pidField = fieldIn(items, &AllItem::pid);
    const int nomField = fieldIn(items, &AllItem::nom);
    if (vidField < 0 || pidField < 0 || nomField < 0)
        return false;
    for (const StoreKey &line : items->keysWithText(vidField, vid)) {
        const bool received = barter.product
            ? QStringView(items->textAt(line, pidField).value_or(QString())).trimmed() == *barter.product
            : items->textAt(line, nomField).value_or(QString()) == *barter.name;
        if (received)
            return line == key;
    }
    return false;
}

// The date of the sale `vid`: the last of its records whose date reads.
std::optional<qint64> StockFigures::ownSaleAt(const QString &vid)
{
    Box *sales = m_own[OwnSales].box;
    const int vidField = fieldIn(sales, &AllVente::vid);
    const int dateField = fieldIn(sales, &AllVente::date);
    if (vidField < 0 || dateField < 0)
        return std::nullopt;
    std::optional<qint64> at;
    for (const StoreKey &key : sales->keysWithText(vidField, vid)) {
        // Overwriting at leaves the last readable date, the same answer as saleAt gives.
        if (const std::optional<qint64> read = StockReading::instant(sales->textAt(key, dateField).value_or(QString())))
            at = read;
    }
    return at;
}

// The per-product counterpart of derive; a change to the counting rules has to be made in both.
// followOwn must have run before, since the boxes come from m_own. The records found under the
// product's id are noted in pids, so that a later change to one of them leads back to this
// product's figures.
StockFigures::Figure StockFigures::deriveOwn(const QString &productId, bool log, bool *complete)
{
    const QString trimmed = productId.trimmed();
    Figure figure;

    Box *products = m_own[OwnProducts].box;
    if (const std::optional<StoreKey> key = ownProductKey(productId)) {
        figure.initial =
            StockReading::quantity(products->textAt(*key, fieldIn(products, &AllProduct::quant)).value_or(QString()))
                .value_or(0.0);
        figure.service = products->textAt(*key, fieldIn(products, &AllProduct::tpd)) == QLatin1String("Service");
    }
    if (products) {
        for (const StoreKey &key : products->keysWithText(fieldIn(products, &AllProduct::pid), productId))
            m_own[OwnProducts].pids[key] = trimmed;
    }

    // Latest inventory: by date (unreadable as 1970), the one stored last among equals.
    Box *inventories = m_own[OwnInventories].box;
    if (const int field = fieldIn(inventories, &AllInventory::productId); field >= 0) {
        std::optional<StoreKey> latestKey;
        double latestBase = 0;
        std::optional<qint64> latestAt;
        for (const StoreKey &key : inventories->keysWithTrimmedText(field, trimmed)) {
            m_own[OwnInventories].pids[key] = trimmed;
            double base = 0;
            bool read = false;
            for (const auto member : {&AllInventory::qtr, &AllInventory::qtt, &AllInventory::qte}) {
                if (const auto value = StockReading::quantity(
                        inventories->textAt(key, fieldIn(inventories, member)).value_or(QString()))) {
                    base = *value;
                    read = true;
                    break;
                }
            }
            if (!read)
                Log::warn(
                    QStringLiteral("[StockService] Inventaire %1 sans quantité lisible, compté 0").arg(key.toString()));
            const QString date =
                inventories->textAt(key, fieldIn(inventories, &AllInventory::date)).value_or(QString());
            const std::optional<qint64> at = StockReading::instant(date);
            if (!at)
                Log::warn(QStringLiteral("[StockService] Inventaire %1 à la date illisible \"%2\", ignoré")
                              .arg(key.toString(), date));
            // On equal dates the higher key wins: counts at 1000 under keys 3 and 8 leave 8.
            if (!latestKey || at.value_or(0) > latestAt.value_or(0)
                || (at.value_or(0) == latestAt.value_or(0) && *latestKey < key)) {
                latestKey = key;
                latestBase = base;
                latestAt = at;
            }
        }
        if (latestKey && latestAt) {
            figure.hasInventory = true;
            figure.inventoryAt = *latestAt;
            figure.initial = latestBase;
        }
    }
    // One rule for entries, returns and sale lines: without an inventory everything counts; with
    // one, what is dated at or after it or has no date. The lambda reads figure by reference, so
    // the inventory must be settled before its first use.
    auto counts = [&figure](const std::optional<qint64> &at) {
        return !figure.hasInventory || !at || *at >= figure.inventoryAt;
    };

    Box *entries = m_own[OwnEntries].box;
    if (const int field = fieldIn(entries, &AllStock::productkey); field >= 0) {
        for (const StoreKey &key : entries->keysWithTrimmedText(field, trimmed)) {
            m_own[OwnEntries].pids[key] = trimmed;
            const double quant =
                quantityOrZero(entries->textAt(key, fieldIn(entries, &AllStock::quant)), "stocks", key);
            if (counts(
                    StockReading::instant(entries->textAt(key, fieldIn(entries, &AllStock::date)).value_or(QString()))))
                figure.entries += quant;
        }
    }

    Box *returns = m_own[OwnReturns].box;
    if (const int field = fieldIn(returns, &AllRetourItem::pid); field >= 0) {
        for (const StoreKey &key : returns->keysWithTrimmedText(field, trimmed)) {
            m_own[OwnReturns].pids[key] = trimmed;
            // Damaged goods stay out of stock.
            const QString restore =
                returns->textAt(key, fieldIn(returns, &AllRetourItem::stockRestore)).value_or(QString());
            if (QStringView(restore).trimmed() != u"1")
                continue;
            const double quant =
                quantityOrZero(returns->textAt(key, fieldIn(returns, &AllRetourItem::quant)), "retour_items", key);
            // The line's id carries the time the return was recorded.
            const QString id = returns->textAt(key, fieldIn(returns, &AllRetourItem::id)).value_or(QString());
            const std::optional<qint64> number = plainNumber(QStringView(id).trimmed());
            if (counts(number ? std::optional<qint64>(BusinessId::millisOf(*number) * 1000) : std::nullopt))
                figure.entries += quant;
        }
    }

    Box *items = m_own[OwnItems].box;
    Box *sales = m_own[OwnSales].box;
    if (const int field = fieldIn(items, &AllItem::pid); field >= 0) {
        const int quantField = fieldIn(items, &AllItem::quant);
        const int vidField = fieldIn(items, &AllItem::vid);
        for (const StoreKey &key : items->keysWithTrimmedText(field, trimmed)) {
            m_own[OwnItems].pids[key] = trimmed;
            const double quant = quantityOrZero(items->textAt(key, quantField), "items", key);
            const QString vid = items->textAt(key, vidField).value_or(QString());
            const OwnBarter barter = ownBarter(vid);
            const bool received = barter.any() && ownReceived(key, vid, barter);
            double &term = received ? figure.entries : figure.sold;
            // The sale's date is looked up just when an inventory sets a cut-off.
            if (!figure.hasInventory || counts(ownSaleAt(vid)))
                term += quant;
        }
    }

    // The returns and barter boxes are left out of the test, because they are read only if
    // something else opened them.
    if (complete)
        *complete = products && items && entries && inventories && (!figure.hasInventory || sales);
    if (log)
        logFigure(figure);
    return figure;
}

void StockFigures::forgetOwn(const QString &trimmedProductId)
{
    forget(trimmedProductId);
    if (m_notify)
        m_notify(trimmedProductId);
}

void StockFigures::forgetAllOwn()
{
    m_kept.clear();
    m_untrimmed.clear();
    // The noted keys go with the figures; forgetHeld would otherwise still announce products that
    // have no kept figure.
    for (OwnFollow &own : m_own)
        own.pids.clear();
    m_ownBarterSales.clear();
    m_ownTrocs.clear();
}

// The record under `key` counted for a kept figure: that figure is forgotten;
// the product it counted for, if any.
std::optional<QString> StockFigures::forgetHeld(Own source, const StoreKey &key)
{
    std::map<StoreKey, QString> &pids = m_own[source].pids;
    const auto held = pids.find(key);
    if (held == pids.end())
        return std::nullopt;
    // Copied before the erase destroys it. The key is noted again when a figure that uses the
    // record is next derived.
    const QString before = held->second;
    pids.erase(held);
    forgetOwn(before);
    return before;
}

// A record of a box the figures are made of, other than a sale line or a
// sale: the figures of the product it counted for, and of the one it counts
// for now, are derived again.
void StockFigures::ownChanged(Own source, const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (m_whole)
        return;
    if (source == OwnTrocs) {
        const auto troc = deleted ? nullptr : recordOf<AllTroc>(value);
        // A barter names its sale, not the products on that sale's lines, and may turn a line from
        // sold to received; so the kept figures all go.
        if (m_ownTrocs.count(key) || (troc && !view(troc->venteId).isEmpty())) {
            forgetAllOwn();
            if (m_notify)
                m_notify(QString());
        }
        return;
    }
    const std::optional<QString> before = forgetHeld(source, key);
    if (deleted)
        return;
    std::optional<QString> now;
    if (source == OwnEntries) {
        if (const auto entry = recordOf<AllStock>(value))
            now = figureText(entry->productkey);
    } else if (source == OwnReturns) {
        if (const auto line = recordOf<AllRetourItem>(value))
            now = figureText(line->pid);
    } else if (source == OwnInventories) {
        if (const auto inventory = recordOf<AllInventory>(value))
            now = figureText(inventory->productId);
    } else if (source == OwnProducts) {
        if (const auto product = recordOf<AllProduct>(value))
            now = figureText(product->pid);
    }
    // If the record stays with the same product, forgetHeld has already dropped its figures and
    // notified; the comparison avoids a second notice. With nothing held before, the two differ
    // and the product is announced here.
    if (now && now->trimmed() != before)
        forgetOwn(now->trimmed());
}

void StockFigures::ownItemChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (m_whole)
        return;
    // Comes first: if this key was counted already, its old quantity is inside the figure, and
    // adding the new one would count both.
    const std::optional<QString> before = forgetHeld(OwnItems, key);
    const auto item = deleted ? nullptr : recordOf<AllItem>(value);
    if (!item)
        return;
    const QString pid = figureText(item->pid).trimmed();
    if (pid == before)
        return;
    if (m_kept.contains(pid) || m_untrimmed.contains(pid)) {
        // A new line of a sale: counted as sold into the kept figures,
        // unless its sale is a barter (the figures are then derived again).
        const QString vid = figureText(item->vid);
        if (ownBarter(vid).any()) {
            forget(pid);
        } else {
            const double quant = quantityOrZero(item->quant, "items", key);
            // The outer optional is empty until the sale was looked up, the inner one when it has
            // no readable date. The lookup is thus made once at most, and just if a kept figure
            // has an inventory.
            std::optional<std::optional<qint64>> at;
            forEachKept(pid, [&](Figure &figure) {
                if (figure.hasInventory) {
                    if (!at)
                        at = ownSaleAt(vid);
                    // With the inventory at 1000, a sale dated 900 is passed over; one dated 1000,
                    // or not stored yet, counts. In the last case ownSaleChanged drops the figure
                    // when the sale arrives.
                    if (*at && **at < figure.inventoryAt)
                        return true;
                }
                figure.sold += quant;
                return true;
            });
            // The line is now part of kept figures, so a later change to it must find them through
            // forgetHeld.
            m_own[OwnItems].pids[key] = pid;
        }
    }
    if (m_notify)
        m_notify(pid);
}

// A sale written: its date moves the lines counted after an inventory, and
// a barter changes which of its lines is a receipt.
void StockFigures::ownSaleChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    // With nothing kept there is no figure to drop, and no one is notified.
    if (m_whole || m_kept.isEmpty())
        return;
    const auto sale = deleted ? nullptr : recordOf<AllVente>(value);
    if (m_ownBarterSales.count(key) || (sale && barterReceivedName(*sale))) {
        forgetAllOwn();
        if (m_notify)
            m_notify(QString());
        return;
    }
    // For an ordinary sale just the date matters, and figures without an inventory do not use it.
    if (forgetFiguresWithInventory() && m_notify)
        m_notify(QString());
}
