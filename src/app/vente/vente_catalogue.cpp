#include "vente/vente_catalogue.h"

#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/stock_service.h"
#include "vente/cart_line.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <typeindex>

// ---------------------------------------------------------------- sale price

namespace {

// The stock entries by product. Each product's entries form one group, in
// box order; a group is found by product through groupOf and by store key
// through groupOfKey, which stays in key order (the order of the box).
struct StockIndex
{
    using Entry = std::pair<StoreKey, std::shared_ptr<AllStock>>;

    QPointer<Box> box;
    bool dirty = true;
    QHash<QString, qsizetype> groupOf;                      // productkey -> group
    std::vector<std::vector<Entry>> groups;
    std::vector<std::pair<StoreKey, qsizetype>> groupOfKey; // store key -> group

    // The group of a product, a new empty one when it has none.
    qsizetype groupFor(const QString &product)
    {
        const auto it = groupOf.constFind(product);
        if (it != groupOf.constEnd())
            return it.value();
        const qsizetype group = qsizetype(groups.size());
        groupOf.insert(product, group);
        groups.emplace_back();
        return group;
    }
    // Where the key stands in groupOfKey, or would stand.
    std::vector<std::pair<StoreKey, qsizetype>>::iterator keyAt(const StoreKey &key)
    {
        return std::lower_bound(groupOfKey.begin(), groupOfKey.end(), key,
                                [](const std::pair<StoreKey, qsizetype> &entry, const StoreKey &k) { return entry.first < k; });
    }
    void clear()
    {
        groupOf.clear();
        groups.clear();
        groupOfKey.clear();
    }
};

StockIndex &stockIndex()
{
    static StockIndex index;
    return index;
}

const QString &productOfStock(const AllStock &entry)
{
    static const QString none;
    return entry.productkey ? *entry.productkey : none;
}

// Keeps the grouping true entry by entry, so a stock entry written while
// the counter is open costs a look-up, not a new pass over the box.
void applyChange(const StoreKey &key, const StoreValue &value, bool deleted)
{
    StockIndex &index = stockIndex();
    if (index.dirty)
        return;
    const auto at = index.keyAt(key);
    const bool known = at != index.groupOfKey.end() && at->first == key;
    if (known) {
        auto &group = index.groups[size_t(at->second)];
        group.erase(std::remove_if(group.begin(), group.end(), [&](const StockIndex::Entry &entry) { return entry.first == key; }),
                    group.end());
    }
    if (deleted) {
        if (known)
            index.groupOfKey.erase(at);
        return;
    }
    auto entry = std::dynamic_pointer_cast<AllStock>(value.toRecord());
    if (!entry) {
        index.dirty = true;
        return;
    }
    const qsizetype group = index.groupFor(productOfStock(*entry));
    index.groups[size_t(group)].emplace_back(key, std::move(entry));
    if (known)
        at->second = group;
    else
        index.groupOfKey.emplace(at, key, group);
}

// The product's entries, grouped once per opening of the box.
const std::vector<StockIndex::Entry> *entriesOf(const QString &pid, bool *boxOpen)
{
    StockIndex &index = stockIndex();
    *boxOpen = false;
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(AllStock::boxName)))
        return nullptr;
    auto box = Boxes::getStocks();
    if (!box || !box.value().isOpen())
        return nullptr;
    *boxOpen = true;
    Box *raw = box.value().box();
    if (index.box != raw) {
        index.box = raw;
        index.dirty = true;
        QObject::connect(raw, &Box::changed, raw, [raw](const StoreKey &key, const StoreValue &value, bool deleted) {
            if (stockIndex().box == raw)
                applyChange(key, value, deleted);
        });
    }
    if (index.dirty) {
        // One pass over the box in place finds each entry's group and the
        // size of every group; the groups are then filled without growing.
        index.clear();
        const bool exact = raw->adapter() && raw->adapter()->recordType() == std::type_index(typeid(AllStock));
        std::vector<const std::shared_ptr<Record> *> records;
        std::vector<qsizetype> sizes;
        records.reserve(size_t(raw->length()));
        index.groupOfKey.reserve(size_t(raw->length()));
        index.groupOf.reserve(raw->length() / 4 + 1);
        raw->forEachEntry([&](const StoreKey &key, const StoreValue &value) {
            const std::shared_ptr<Record> &record = value.toRecord();
            const AllStock *entry =
                exact ? static_cast<const AllStock *>(record.get()) : dynamic_cast<const AllStock *>(record.get());
            if (!entry)
                return;
            const qsizetype group = index.groupFor(productOfStock(*entry));
            if (size_t(group) == sizes.size())
                sizes.push_back(0);
            ++sizes[size_t(group)];
            index.groupOfKey.emplace_back(key, group);
            records.push_back(&record);
        });
        for (size_t g = 0; g < sizes.size(); ++g)
            index.groups[g].reserve(size_t(sizes[g]));
        for (size_t i = 0; i < records.size(); ++i) {
            const auto &[key, group] = index.groupOfKey[i];
            index.groups[size_t(group)].emplace_back(key, exact ? std::static_pointer_cast<AllStock>(*records[i])
                                                                : std::dynamic_pointer_cast<AllStock>(*records[i]));
        }
        index.dirty = false;
    }
    const auto it = index.groupOf.constFind(pid);
    return it == index.groupOf.constEnd() ? nullptr : &index.groups[size_t(it.value())];
}

QString dateText(const QDateTime &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

void SalePrice::invalidate()
{
    stockIndex().dirty = true;
}

void SalePrice::prepare()
{
    bool open = false;
    (void)entriesOf(QString(), &open);
}

QString SalePrice::forProduct(const AllProduct &product, bool withLog)
{
    const QString prix = product.prix.value_or(QString());
    std::optional<QDateTime> productDate;
    if (product.dateModification && !product.dateModification->isEmpty())
        productDate = Boxes::parseDateSafely(*product.dateModification);

    std::optional<QDateTime> stockDate;
    QString stockPrice;
    bool open = false;
    if (const auto *entries = entriesOf(product.pid.value_or(QString()), &open); entries && !entries->empty()) {
        // Newest first; an unreadable date counts as the start of 1970, and
        // among equal dates the first in box order wins.
        const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
        const AllStock *best = nullptr;
        QDateTime bestDate;
        for (const auto &[entryKey, entry] : *entries) {
            if (entry->vente.value_or(QString()).trimmed().isEmpty())
                continue;
            const QDateTime d = Boxes::parseDateSafely(entry->date.value_or(QString())).value_or(epoch);
            if (!best || d > bestDate) {
                best = entry.get();
                bestDate = d;
            }
        }
        if (best) {
            stockDate = Boxes::parseDateSafely(best->date.value_or(QString()));
            stockPrice = best->vente.value_or(QString()).trimmed();
        }
    }

    QString price;
    if (productDate && stockDate && *productDate > *stockDate) {
        price = prix;
        if (withLog)
            Log::write(QStringLiteral("✅ [Vente] Produit mis à jour (") + dateText(*productDate)
                       + QStringLiteral(") plus récemment que le stock (") + dateText(*stockDate)
                       + QStringLiteral("). Utilisation du prix du produit: ") + prix);
    } else if (productDate && !stockDate) {
        price = prix;
        if (withLog)
            Log::write(QStringLiteral("✅ [Vente] Produit a une dateModification mais pas de stock avec prix. Utilisation du prix du produit: ") + prix);
    } else if (!stockPrice.isEmpty()) {
        price = stockPrice;
        if (withLog)
            Log::write(QStringLiteral("✅ [Vente] Utilisation du prix du stock le plus récent: ") + stockPrice);
    } else {
        price = prix;
    }
    // One rule for every way into the cart: an empty price is "0".
    return price.trimmed().isEmpty() ? QStringLiteral("0") : price;
}

// ---------------------------------------------------------------- filter

namespace {

// Appends the field lower-cased as QString::toLower would. Texts within
// Latin-1 (nearly all of them here) are lowered by hand: there only A-Z and
// U+00C0-U+00DE but U+00D7 have a small letter, 32 code units up. Others go
// through toLower: apart from surrogates (which toLower may turn into U+FFFD
// depending on what comes before them), lower-casing goes code point by code
// point, so the fields lowered one by one give the text lowered whole. False,
// with nothing appended, for a field holding a surrogate.
bool catalogueAppendLowered(QString &out, const QString &field)
{
    const qsizetype n = field.size();
    const char16_t *s = reinterpret_cast<const char16_t *>(field.utf16());
    bool latin1 = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] < 0x100)
            continue;
        latin1 = false;
        if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
            return false;
    }
    if (!latin1) {
        out += field.toLower();
        return true;
    }
    const qsizetype start = out.size();
    out.resize(start + n);
    char16_t *d = reinterpret_cast<char16_t *>(out.data()) + start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        const bool capital = (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        d[i] = capital ? char16_t(c + 32) : c;
    }
    return true;
}

} // namespace

QStringList VenteCatalogue::terms(const QString &query)
{
    QStringList out;
    const QString lowered = query.toLower().trimmed();
    for (const QString &piece : lowered.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << piece;
    return out;
}

QString VenteCatalogue::searchText(const AllProduct &p)
{
    const std::optional<QString> *fields[] = {&p.upcean, &p.nom, &p.marque, &p.modele, &p.categorie,
                                              &p.fournisseur, &p.reference, &p.description, &p.codeFournisseur};
    qsizetype length = 8;
    for (const auto *field : fields)
        length += *field ? (*field)->size() : 0;
    QString text;
    text.reserve(length);
    bool first = true;
    bool byField = true;
    for (const auto *field : fields) {
        if (!first)
            text += QLatin1Char(' ');
        first = false;
        if (*field && !(byField = catalogueAppendLowered(text, **field)))
            break;
    }
    if (byField)
        return text;
    // A surrogate somewhere: the text is joined first and lowered whole.
    text.clear();
    first = true;
    for (const auto *field : fields) {
        if (!first)
            text += QLatin1Char(' ');
        first = false;
        if (*field)
            text += **field;
    }
    return std::move(text).toLower();
}

const QString &VenteCatalogue::textOf(const AllProduct *product)
{
    auto it = m_texts.find(product);
    if (it == m_texts.end())
        it = m_texts.emplace(product, searchText(*product)).first;
    return it->second;
}

void VenteCatalogue::invalidateTexts()
{
    m_texts.clear();
    m_sourceTexts.clear();
    m_textOwners.clear();
    m_textsReady = false;
    m_source.clear();
    m_computed = false;
}

bool VenteCatalogue::sameSource(const ProductList &source) const
{
    if (source.size() != m_source.size())
        return false;
    if (source.constData() == m_source.constData())
        return true;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i].get() != m_source[i].get())
            return false;
    }
    return true;
}

void VenteCatalogue::prepareTexts()
{
    if (m_textsReady)
        return;
    if (m_texts.empty())
        m_texts.reserve(size_t(m_source.size()));
    // A list that grew (long lists arrive in slices) keeps the texts it has.
    size_t keep = 0;
    if (m_textOwners.size() <= size_t(m_source.size())) {
        keep = m_textOwners.size();
        for (size_t i = 0; i < keep; ++i) {
            if (m_textOwners[i] != m_source[qsizetype(i)].get()) {
                keep = 0;
                break;
            }
        }
    }
    m_sourceTexts.resize(keep);
    m_textOwners.resize(keep);
    m_sourceTexts.reserve(size_t(m_source.size()));
    m_textOwners.reserve(size_t(m_source.size()));
    for (qsizetype i = qsizetype(keep); i < m_source.size(); ++i) {
        m_sourceTexts.push_back(&textOf(m_source[i].get()));
        m_textOwners.push_back(m_source[i].get());
    }
    m_textsReady = true;
}

const VenteCatalogue::ProductList &VenteCatalogue::getFilteredProducts(const ProductList &source, const QString &searchQuery)
{
    if (source.isEmpty()) {
        m_matching.clear();
        m_visible.clear();
        return m_visible;
    }
    const bool sourceSame = m_computed && sameSource(source);
    const bool querySame = m_computed && searchQuery == m_query;
    if (sourceSame && querySame) {
        const qsizetype shown = std::min(qsizetype(m_currentPage + 1) * pageSize, m_matching.size());
        m_visible = m_matching.first(shown);
        m_hasMore = qsizetype(m_currentPage + 1) * pageSize < m_matching.size();
        return m_visible;
    }
    if (!sourceSame) {
        m_source = source;
        m_textsReady = false;
    }
    const QStringList newTerms = terms(searchQuery);
    // The joined texts are made only once someone searches.
    if (!newTerms.isEmpty())
        prepareTexts();

    // Typing on: when every earlier term lies inside a new one, the new
    // matches are among the earlier ones.
    bool narrow = sourceSame && !m_terms.isEmpty() && !newTerms.isEmpty();
    for (const QString &old : std::as_const(m_terms)) {
        if (!narrow)
            break;
        narrow = std::any_of(newTerms.begin(), newTerms.end(), [&](const QString &t) { return t.contains(old); });
    }
    auto matches = [&](qsizetype i) {
        const QString &text = *m_sourceTexts[size_t(i)];
        for (const QString &term : newTerms) {
            if (!text.contains(term))
                return false;
        }
        return true;
    };
    std::vector<qsizetype> found;
    if (newTerms.isEmpty()) {
        m_matching = m_source;
        found.clear();
        m_matchIndexes.resize(size_t(m_source.size()));
        for (qsizetype i = 0; i < m_source.size(); ++i)
            m_matchIndexes[size_t(i)] = i;
    } else {
        if (narrow) {
            for (qsizetype i : m_matchIndexes) {
                if (matches(i))
                    found.push_back(i);
            }
        } else {
            for (qsizetype i = 0; i < m_source.size(); ++i) {
                if (matches(i))
                    found.push_back(i);
            }
        }
        m_matching.clear();
        m_matching.reserve(qsizetype(found.size()));
        for (qsizetype i : found)
            m_matching.append(m_source[i]);
        m_matchIndexes = std::move(found);
    }
    m_terms = newTerms;
    m_query = searchQuery;
    m_computed = true;
    resetPagination();
    return m_visible;
}

void VenteCatalogue::resetPagination()
{
    m_currentPage = 0;
    m_isLoadingMore = false;
    m_hasMore = true;
    m_visible.clear();
    if (!m_matching.isEmpty()) {
        const qsizetype shown = std::min(qsizetype(pageSize), m_matching.size());
        m_visible = m_matching.first(shown);
        m_hasMore = shown < m_matching.size();
    }
}

bool VenteCatalogue::appendNextPage()
{
    const qsizetype total = m_matching.size();
    const int next = m_currentPage + 1;
    const qsizetype end = std::min(qsizetype(next + 1) * pageSize, total);
    m_isLoadingMore = false;
    if (qsizetype(next) * pageSize < total) {
        m_visible.append(m_matching.mid(qsizetype(next) * pageSize, end - qsizetype(next) * pageSize));
        m_currentPage = next;
        m_hasMore = end < total;
        return true;
    }
    m_hasMore = false;
    return false;
}

// ---------------------------------------------------------------- card rules

StockStatus VenteCatalogue::checkStockAlerts(const AllProduct &product)
{
    StockStatus status;
    if (CartLine::isService(&product))
        return status;
    const QString pid = product.pid.value_or(QString());
    const double stock = StockService::instance().getCurrentStock(pid);
    const std::shared_ptr<StockAlert> alert = StockService::instance().getStockAlert(pid);
    std::optional<double> threshold;
    if (alert && alert->minStock.value_or(0) >= 1) {
        threshold = double(*alert->minStock);
    } else if (product.seuilMin) {
        bool ok = false;
        const double seuil = product.seuilMin->trimmed().toDouble(&ok);
        if (ok && std::isfinite(seuil) && seuil > 0)
            threshold = seuil;
    }
    status.currentStock = stock;
    status.isOutOfStock = stock <= 0;
    status.isBelowThreshold = threshold && !status.isOutOfStock && stock <= *threshold;
    status.minStock = threshold ? qint64(*threshold) : 0;
    return status;
}

ExpiryStatus VenteCatalogue::checkExpiration(const AllProduct &product, const QDate &today)
{
    ExpiryStatus status;
    const QString text = product.expiration.value_or(QString());
    if (text.isEmpty())
        return status;
    const std::optional<QDateTime> date = Boxes::parseDateSafely(text);
    if (!date)
        return status;
    const qint64 days = today.daysTo(date->date());
    status.daysLeft = days;
    if (days < 0) {
        status.isExpiring = true;
        status.isExpired = true;
    } else if (days <= 30) {
        status.isExpiring = true;
        status.isExpired = false;
    }
    return status;
}

QString VenteCatalogue::stockFigure(const AllProduct &product)
{
    if (CartLine::isService(&product)) {
        bool ok = false;
        const qint64 quant = product.quant.value_or(QString()).trimmed().toLongLong(&ok);
        return ok ? QString::number(quant < 0 ? -quant : quant) : QStringLiteral("0");
    }
    return CartLine::realText(StockService::instance().getCurrentStock(product.pid.value_or(QString())));
}

CatalogueCardData VenteCatalogue::cardData(const std::shared_ptr<AllProduct> &product, bool withLog)
{
    CatalogueCardData card;
    card.product = product;
    if (!product)
        return card;
    if (product->key() && product->key()->isInteger())
        card.key = quint32(product->key()->integer());
    const QString nom = product->nom.value_or(QString());
    const QString upcean = product->upcean.value_or(QString());
    card.title = !nom.isEmpty() ? nom : !upcean.isEmpty() ? upcean : QStringLiteral("Sans nom");
    const QString modele = product->modele.value_or(QString());
    const QString marque = product->marque.value_or(QString());
    if (!modele.isEmpty() && !marque.isEmpty())
        card.modeleMarque = modele + QStringLiteral(" • ") + marque;
    else
        card.modeleMarque = modele + marque;
    card.isService = CartLine::isService(product.get());
    card.stockText = stockFigure(*product);
    card.price = SalePrice::forProduct(*product, withLog);
    const ExpiryStatus expiry = checkExpiration(*product);
    card.isExpired = expiry.isExpired.value_or(false);
    card.isExpiring = expiry.isExpiring && !card.isExpired;
    const StockStatus stock = checkStockAlerts(*product);
    card.isOutOfStock = stock.isOutOfStock;
    card.isBelowThreshold = stock.isBelowThreshold;
    return card;
}
