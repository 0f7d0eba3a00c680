#include "vente/vente_catalogue.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/sale_records.h"
#include "models/store/record_store.h"
#include "models/store/table_adapter.h"
#include "platform/log.h"
#include "services/sale/cart_line.h"
#include "services/stock/stock_service.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <typeindex>

// ---------------------------------------------------------------- sale price

namespace {

// Product key -> group number, by open addressing over stored hashes: every
// stock entry looks its product up once when the index is built. Most probes
// end on the hash alone, and the key texts are kept one after the other, so
// the one comparison a hit needs reads memory close to the others.
class SalePriceGroupTable
{
public:
    void clear()
    {
        m_slots.clear();
        m_spans.clear();
        m_texts.clear();
    }
    void reserve(size_t groups, size_t textLength)
    {
        size_t wanted = 16;
        while (wanted < groups * 2)
            wanted *= 2;
        if (wanted > m_slots.size())
            rehash(wanted);
        m_spans.reserve(groups);
        m_texts.reserve(textLength);
    }
    // The product's group, or -1.
    qsizetype find(QStringView pid) const
    {
        if (m_slots.empty())
            return -1;
        const quint32 hash = hashOf(pid);
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot &slot = m_slots[at];
            if (slot.groupPlusOne == 0)
                return -1;
            if (slot.hash == hash && sameText(slot.groupPlusOne - 1, pid))
                return qsizetype(slot.groupPlusOne - 1);
        }
    }
    // The product's group; a new one, numbered after the others, when it has none.
    qsizetype findOrAdd(QStringView pid) { return findOrAdd(pid, hashOf(pid)); }
    // Asks the processor for the slot a hash starts at, before findOrAdd reads it.
    void fetchAhead(quint32 hash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    }
    static quint32 hashOf(QStringView text)
    {
        // Eight bytes at a time, then a final mix (the keys are local data).
        const char *bytes = reinterpret_cast<const char *>(text.utf16());
        size_t left = size_t(text.size()) * sizeof(char16_t);
        quint64 h = 0x9E3779B97F4A7C15ULL ^ left;
        while (left >= 8) {
            quint64 word;
            std::memcpy(&word, bytes, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
            h ^= h >> 29;
            bytes += 8;
            left -= 8;
        }
        quint64 tail = 0;
        if (left > 0) // an empty id has no bytes to copy, not even a pointer
            std::memcpy(&tail, bytes, left);
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
        h ^= h >> 32;
        return quint32(h);
    }
    qsizetype findOrAdd(QStringView pid, quint32 hash)
    {
        if ((m_spans.size() + 1) * 2 > m_slots.size())
            rehash(std::max<size_t>(16, m_slots.size() * 2));
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot &slot = m_slots[at];
            if (slot.groupPlusOne == 0) {
                m_spans.push_back(Span{m_texts.size(), size_t(pid.size())});
                m_texts.insert(m_texts.end(), pid.utf16(), pid.utf16() + pid.size());
                slot = Slot{hash, quint32(m_spans.size())};
                return qsizetype(m_spans.size() - 1);
            }
            if (slot.hash == hash && sameText(slot.groupPlusOne - 1, pid))
                return qsizetype(slot.groupPlusOne - 1);
        }
    }

private:
    struct Slot
    {
        quint32 hash = 0;
        quint32 groupPlusOne = 0; // 0: free
    };
    struct Span
    {
        size_t start;
        size_t length;
    };

    bool sameText(quint32 group, QStringView text) const
    {
        const Span &span = m_spans[group];
        return span.length == size_t(text.size())
            && std::memcmp(m_texts.data() + span.start, text.utf16(), span.length * sizeof(char16_t)) == 0;
    }
    void rehash(size_t size)
    {
        std::vector<Slot> fresh(size);
        const size_t mask = size - 1;
        for (const Slot &slot : m_slots) {
            if (slot.groupPlusOne == 0)
                continue;
            size_t at = slot.hash & mask;
            while (fresh[at].groupPlusOne != 0)
                at = (at + 1) & mask;
            fresh[at] = slot;
        }
        m_slots.swap(fresh);
    }

    std::vector<Slot> m_slots;     // a power of two, at most half full
    std::vector<Span> m_spans;     // by group: where its key text lies in m_texts
    std::vector<char16_t> m_texts;
};

// The stock entries by product: a product's entries form one group, in no
// set order (the price rule breaks ties by key). A group is found by product
// through groupOf and by store key through keys, which stays in key order
// and holds the records: the groups point into them, so a record replaced in
// the box stays alive until the index hears of it, and releasing the index
// goes through the records in box order. A deleted key stays in keys as a
// gap (group -1, no record) until gaps are the larger part, so removing many
// keys costs no shift of the rest per key.
struct StockIndex
{
    struct Entry
    {
        StoreKey key;
        const AllStock *stock;
    };
    struct Keyed
    {
        StoreKey key;
        qsizetype group;
        std::shared_ptr<AllStock> stock;
    };

    QPointer<Box> box;
    bool dirty = true;
    SalePriceGroupTable groupOf;
    std::vector<std::vector<Entry>> groups;
    std::vector<Keyed> keys;
    qsizetype gaps = 0;

    static QStringView productOf(const AllStock &entry)
    {
        return entry.productkey ? QStringView(*entry.productkey) : QStringView();
    }
    qsizetype groupFor(QStringView product)
    {
        const qsizetype group = groupOf.findOrAdd(product);
        if (size_t(group) == groups.size())
            groups.emplace_back();
        return group;
    }
    // Where the key stands in keys, or would stand.
    std::vector<Keyed>::iterator keyAt(const StoreKey &key)
    {
        return std::lower_bound(keys.begin(), keys.end(), key, [](const Keyed &entry, const StoreKey &k) { return entry.key < k; });
    }
    void dropGaps()
    {
        keys.erase(std::remove_if(keys.begin(), keys.end(), [](const Keyed &k) { return k.group < 0; }), keys.end());
        gaps = 0;
    }
    void clear()
    {
        groups.clear();
        keys.clear();
        groupOf.clear();
        gaps = 0;
    }
    // Builds the index from the box in two passes: one over the box finds
    // each entry's group and takes its record, one in memory files the
    // entries by group without growing a group twice.
    void build(const Box &from)
    {
        clear();
        const size_t length = size_t(from.length());
        const bool exact = from.adapter() && from.adapter()->recordType() == std::type_index(typeid(AllStock));
        std::vector<qsizetype> sizes;
        keys.reserve(length);
        groupOf.reserve(length / 4 + 1, (length / 4 + 1) * 16);
        sizes.reserve(length / 4 + 1);
        // The entries go by in batches: the product keys of a batch are
        // asked for, then hashed and their slots asked for, then looked up,
        // so the reading of scattered memory overlaps.
        constexpr size_t batchSize = 16;
        QStringView pids[batchSize];
        quint32 hashes[batchSize];
        size_t filled = 0;
        auto flush = [&] {
            for (size_t j = 0; j < filled; ++j) {
                hashes[j] = SalePriceGroupTable::hashOf(pids[j]);
                groupOf.fetchAhead(hashes[j]);
            }
            const size_t base = keys.size() - filled;
            for (size_t j = 0; j < filled; ++j) {
                const qsizetype group = groupOf.findOrAdd(pids[j], hashes[j]);
                if (size_t(group) == sizes.size())
                    sizes.push_back(0);
                ++sizes[size_t(group)];
                keys[base + j].group = group;
            }
            filled = 0;
        };
        from.forEachEntry([&](const StoreKey &key, const StoreValue &value) {
            const std::shared_ptr<Record> &record = value.toRecord();
            std::shared_ptr<AllStock> entry =
                exact ? std::static_pointer_cast<AllStock>(record) : std::dynamic_pointer_cast<AllStock>(record);
            if (!entry)
                return;
            pids[filled] = productOf(*entry);
            __builtin_prefetch(pids[filled].utf16());
            ++filled;
            keys.push_back(Keyed{key, -1, std::move(entry)});
            if (filled == batchSize)
                flush();
        });
        flush();
        groups.resize(sizes.size());
        for (size_t g = 0; g < sizes.size(); ++g)
            groups[g].reserve(size_t(sizes[g]));
        for (const Keyed &k : keys)
            groups[size_t(k.group)].push_back(Entry{k.key, k.stock.get()});
        dirty = false;
    }
    // Keeps the grouping true entry by entry, so a stock entry written while
    // the counter is open costs a look-up, not a new pass over the box.
    void apply(const Box &from, const StoreKey &key, const StoreValue &value, bool deleted)
    {
        if (dirty)
            return;
        if (deleted && from.isEmpty()) {
            // The box was cleared (or its last entry went): one step, not
            // one search per key removed.
            clear();
            return;
        }
        auto entry = deleted ? nullptr : std::dynamic_pointer_cast<AllStock>(value.toRecord());
        if (!deleted && !entry) {
            dirty = true;
            return;
        }
        const auto at = keyAt(key);
        const bool present = at != keys.end() && at->key == key;
        if (present && at->group >= 0) {
            auto &group = groups[size_t(at->group)];
            const auto it = std::find_if(group.begin(), group.end(), [&](const Entry &e) { return e.key == key; });
            if (it != group.end()) {
                if (it + 1 != group.end())
                    *it = std::move(group.back());
                group.pop_back();
            }
            at->group = -1;
            at->stock.reset();
            ++gaps;
        }
        if (deleted) {
            if (gaps > 64 && gaps * 2 > qsizetype(keys.size()))
                dropGaps();
            return;
        }
        const qsizetype group = groupFor(productOf(*entry));
        groups[size_t(group)].push_back(Entry{key, entry.get()});
        if (present) {
            --gaps;
            at->group = group;
            at->stock = std::move(entry);
        } else {
            keys.insert(at, Keyed{key, group, std::move(entry)});
        }
    }
};

StockIndex &stockIndex()
{
    static StockIndex index;
    return index;
}

// The product's entries, grouped once per opening of the box.
const std::vector<StockIndex::Entry> *entriesOf(const QString &pid)
{
    StockIndex &index = stockIndex();
    if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(AllStock::boxName)))
        return nullptr;
    auto stocks = Boxes::getStocks();
    if (!stocks || !stocks.value().isOpen())
        return nullptr;
    Box *raw = stocks.value().box();
    if (index.box != raw) {
        index.box = raw;
        index.dirty = true;
        QObject::connect(raw, &Box::changed, raw, [raw](const StoreKey &key, const StoreValue &value, bool deleted) {
            if (stockIndex().box == raw)
                stockIndex().apply(*raw, key, value, deleted);
        });
    }
    if (index.dirty)
        index.build(*raw);
    const qsizetype group = index.groupOf.find(pid);
    return group < 0 ? nullptr : &index.groups[size_t(group)];
}

} // namespace

void SalePrice::invalidate()
{
    stockIndex().dirty = true;
}

void SalePrice::prepare()
{
    (void)entriesOf(QString());
}

QString SalePrice::forProduct(const AllProduct &product, bool withLog)
{
    const QString prix = product.prix.value_or(QString());
    std::optional<QDateTime> productDate;
    if (product.dateModification && !product.dateModification->isEmpty())
        productDate = Dates::read(*product.dateModification);

    std::optional<QDateTime> stockDate;
    QString stockPrice;
    if (const auto *entries = entriesOf(product.pid.value_or(QString())); entries && !entries->empty()) {
        // Newest first; an unreadable date counts as the start of 1970, and
        // among equal dates the first in box order (the lowest key) wins.
        const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
        const StockIndex::Entry *best = nullptr;
        QDateTime bestDate;
        for (const StockIndex::Entry &entry : *entries) {
            if (entry.stock->vente.value_or(QString()).trimmed().isEmpty())
                continue;
            const QDateTime d = Dates::read(entry.stock->date.value_or(QString())).value_or(epoch);
            if (!best || d > bestDate || (d == bestDate && entry.key < best->key)) {
                best = &entry;
                bestDate = d;
            }
        }
        if (best) {
            stockDate = Dates::read(best->stock->date.value_or(QString()));
            stockPrice = best->stock->vente.value_or(QString()).trimmed();
        }
    }

    QString price;
    if (productDate && stockDate && *productDate > *stockDate) {
        price = prix;
        if (withLog)
            Log::write(QStringLiteral("✅ [Vente] Produit mis à jour (") + Dates::recordText(*productDate)
                       + QStringLiteral(") plus récemment que le stock (") + Dates::recordText(*stockDate)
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
// Latin-1 (nearly all of them here) are lowered by hand, in the same pass
// that finds they are: there only A-Z and U+00C0-U+00DE but U+00D7 have a
// small letter, 32 code units up. Others go through toLower: apart from
// surrogates (which toLower may turn into U+FFFD depending on what comes
// before them), lower-casing goes code point by code point, so the fields
// lowered one by one give the text lowered whole. False, with nothing
// appended, for a field holding a surrogate.
bool catalogueAppendLowered(QString &out, const QString &field)
{
    const qsizetype n = field.size();
    const char16_t *s = reinterpret_cast<const char16_t *>(field.utf16());
    const qsizetype start = out.size();
    if (out.capacity() < start + n)
        out.reserve(std::max(start + n, out.capacity() * 2));
    out.resize(start + n);
    char16_t *d = reinterpret_cast<char16_t *>(out.data()) + start;
    unsigned seen = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight letters at a time: x <= k (unsigned) is saturated x - k == 0.
    const __m128i zero = _mm_setzero_si128();
    __m128i seenWide = zero;
    for (; i + 8 <= n; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        seenWide = _mm_or_si128(seenWide, c);
        const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(0x41)), _mm_set1_epi16(25)), zero);
        const __m128i latin = _mm_andnot_si128(_mm_cmpeq_epi16(c, _mm_set1_epi16(0xD7)),
                                               _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(0xC0)), _mm_set1_epi16(30)), zero));
        const __m128i lowered = _mm_add_epi16(c, _mm_and_si128(_mm_or_si128(ascii, latin), _mm_set1_epi16(32)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), lowered);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seenWide, _mm_set1_epi16(short(0xFF00))), zero)) != 0xFFFF)
        seen = 0x100;
#endif
    for (; i < n; ++i) {
        const unsigned c = s[i];
        seen |= c;
        const bool capital = c - u'A' < 26u || (c - 0xC0u < 31u && c != 0xD7u);
        d[i] = char16_t(capital ? c + 32 : c);
    }
    if (seen < 0x100)
        return true;
    out.truncate(start);
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
            return false;
    }
    out += field.toLower();
    return true;
}

// Appends the nine searched fields joined by single spaces and lower-cased,
// exactly as the joined text lowered whole.
void catalogueAppendSearchText(QString &out, const AllProduct &p)
{
    const std::optional<QString> *fields[] = {&p.upcean, &p.nom, &p.marque, &p.modele, &p.categorie,
                                              &p.fournisseur, &p.reference, &p.description, &p.codeFournisseur};
    const qsizetype start = out.size();
    bool first = true;
    for (const auto *field : fields) {
        if (!first)
            out += QLatin1Char(' ');
        first = false;
        if (*field && !catalogueAppendLowered(out, **field)) {
            // A surrogate somewhere: the text is joined first and lowered whole.
            out.truncate(start);
            QString joined;
            bool head = true;
            for (const auto *f : fields) {
                if (!head)
                    joined += QLatin1Char(' ');
                head = false;
                if (*f)
                    joined += **f;
            }
            out += std::move(joined).toLower();
            return;
        }
    }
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
    catalogueAppendSearchText(text, p);
    return text;
}

QStringView VenteCatalogue::textAt(qsizetype i) const
{
    const qsizetype start = m_textStarts[size_t(i)];
    return QStringView(m_texts).sliced(start, m_textStarts[size_t(i) + 1] - 1 - start);
}

void VenteCatalogue::invalidateTexts()
{
    m_texts.clear();
    m_textStarts.clear();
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
    m_textOwners.resize(keep);
    m_textStarts.resize(keep + 1);
    m_textStarts[0] = 0;
    m_texts.truncate(m_textStarts[keep]);
    m_textOwners.reserve(size_t(m_source.size()));
    m_textStarts.reserve(size_t(m_source.size()) + 1);
    const qsizetype count = m_source.size();
    for (qsizetype i = qsizetype(keep); i < count; ++i) {
        const AllProduct *product = m_source[i].get();
        catalogueAppendSearchText(m_texts, *product);
        // Each text ends with a space, which no search term holds: a term
        // found in the joined texts lies inside one product's text.
        m_texts += QLatin1Char(' ');
        m_textStarts.push_back(m_texts.size());
        m_textOwners.push_back(product);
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
        const QStringView text = textAt(i);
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
            // The longest term is looked for through all the texts at once;
            // each product holding it is then checked for the others.
            const QString &lead = *std::max_element(newTerms.begin(), newTerms.end(),
                                                    [](const QString &a, const QString &b) { return a.size() < b.size(); });
            const QStringView all(m_texts);
            const auto starts = m_textStarts.begin();
            const qsizetype count = m_source.size();
            qsizetype from = 0;
            qsizetype i = 0;
            while (from < m_textStarts[size_t(count)]) {
                const qsizetype at = all.indexOf(lead, from);
                if (at < 0)
                    break;
                i = qsizetype(std::upper_bound(starts + i, starts + count + 1, at) - starts) - 1;
                if (matches(i))
                    found.push_back(i);
                from = m_textStarts[size_t(i) + 1];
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
        if (const std::optional<double> seuil = Money::readQuantity(*product.seuilMin); seuil && *seuil > 0)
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
    const std::optional<QDateTime> date = Dates::read(text);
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
        const qint64 quant = Money::readWholeQuantity(product.quant.value_or(QString())).value_or(0);
        return QString::number(quant < 0 ? -quant : quant);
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

std::optional<QStringList> VenteCatalogue::productsTouchedBy(const StoreValue &value)
{
    const std::shared_ptr<Record> record = value.toRecord();
    if (const auto *line = dynamic_cast<const AllItem *>(record.get()))
        return QStringList{line->pid.value_or(QString())};
    if (const auto *entry = dynamic_cast<const AllStock *>(record.get()))
        return QStringList{entry->productkey.value_or(QString())};
    const auto *sale = dynamic_cast<const AllVente *>(record.get());
    if (!sale)
        return std::nullopt;
    auto items = Boxes::getItems();
    Box *box = items.ok() ? items.value().box() : nullptr;
    const auto *table = box ? dynamic_cast<const TableAdapter<AllItem> *>(box->adapter()) : nullptr;
    if (!table)
        return std::nullopt;
    QStringList pids;
    const int pidField = table->fieldOf(&AllItem::pid);
    for (const StoreKey &key : box->keysWithText(table->fieldOf(&AllItem::vid), sale->vid.value_or(QString())))
        pids << box->textAt(key, pidField).value_or(QString());
    return pids;
}
