/*
 * Works out sale prices and card contents for the counter, and filters the product list into
 * pages. A search enters through getFilteredProducts, which compares the list and query with those
 * it last saw, has prepareTexts join the product texts when there are terms, and fills m_matching;
 * resetPagination then cuts the first page into m_visible and appendNextPage extends it. The text
 * offsets and match indexes are positions in m_source, so they mean something just as long as
 * m_source is the list they were built from. The card rules are static and keep nothing between
 * calls; cardData gathers them for one product.
 */
#include "vente/vente_catalogue.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/sale_records.h"
#include "models/store/table_adapter.h"
#include "platform/log.h"
#include "services/sale/cart_line.h"
#include "services/stock/stock_service.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------- sale price

namespace vente_catalogue {

// The newest of the product's stock entries with a sale price, found through
// the stocks box's index of the product id: a card reads its own entries,
// never every entry of the box (a first open of the counter once waited on a
// pass over all of them). Newest by date, an unreadable date counting as the
// start of 1970; among equal dates the first in key order.
struct LatestPrice
{
    // Empty when the entry's date could not be read; the entry still competes, as if dated 1970.
    std::optional<QDateTime> date;
    QString vente; // trimmed, never empty
};

// Gives nothing when the box is not open, when its adapter is not a table of AllStock, or when no
// entry of the product has a price. The caller cannot tell these cases apart.
std::optional<LatestPrice> latestPriceOf(const QString &pid)
{
    auto stocks = Boxes::getStocks();
    Box *box = stocks && stocks.value().isOpen() ? stocks.value().box() : nullptr;
    const auto *table = box ? dynamic_cast<const TableAdapter<AllStock> *>(box->adapter()) : nullptr;
    if (!table)
        return std::nullopt;
    // The field numbers are looked up once, so the loop reads three single texts per entry and
    // builds no AllStock record.
    const int productField = table->fieldOf(&AllStock::productkey);
    const int venteField = table->fieldOf(&AllStock::vente);
    const int dateField = table->fieldOf(&AllStock::date);
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
    std::optional<LatestPrice> best;
    // The date used for comparing, epoch included, is kept apart from best->date, which has to
    // stay empty for an unreadable date.
    QDateTime bestDate;
    for (const StoreKey &key : box->keysWithText(productField, pid)) {
        const QString vente = box->textAt(key, venteField).value_or(QString()).trimmed();
        if (vente.isEmpty())
            continue;
        const std::optional<QDateTime> date = Dates::read(box->textAt(key, dateField).value_or(QString()));
        const QDateTime at = date.value_or(epoch);
        // The first priced entry is taken whatever its date, and the strict comparison keeps the
        // earlier key on a tie: with an unreadable date, then 1 March, then 1 March again, the
        // second entry wins.
        if (!best || at > bestDate) {
            best = LatestPrice{date, vente};
            bestDate = at;
        }
    }
    return best;
}

} // namespace vente_catalogue

QString SalePrice::forProduct(const AllProduct &product, bool withLog)
{
    const QString prix = product.prix.value_or(QString());
    std::optional<QDateTime> productDate;
    // A missing, empty or unreadable modification date leaves productDate empty, and a stock
    // price, if there is one, then decides.
    if (product.dateModification && !product.dateModification->isEmpty())
        productDate = Dates::read(*product.dateModification);

    std::optional<QDateTime> stockDate;
    QString stockPrice;
    // Date and price travel separately because a price can come without a date.
    if (const auto latest = vente_catalogue::latestPriceOf(product.pid.value_or(QString()))) {
        stockDate = latest->date;
        stockPrice = latest->vente;
    }

    QString price;
    // Strictly later: a product modified on 10 March beats an entry of 9 March, but with equal
    // dates the stock price is used.
    if (productDate && stockDate && *productDate > *stockDate) {
        price = prix;
        if (withLog)
            Log::write(QStringLiteral("✅ [Vente] Produit mis à jour (") + Dates::recordText(*productDate)
                       + QStringLiteral(") plus récemment que le stock (") + Dates::recordText(*stockDate)
                       + QStringLiteral("). Utilisation du prix du produit: ") + prix);
    } else if (productDate && !stockDate) {
        // A priced entry without a readable date also ends here, since stockDate is what the test
        // looks at.
        price = prix;
        if (withLog)
            Log::write(QStringLiteral("✅ [Vente] Produit a une dateModification mais pas de stock avec prix. Utilisation du prix du produit: ") + prix);
    } else if (!stockPrice.isEmpty()) {
        // Reached with no readable modification date, or with one no later than the entry's date.
        price = stockPrice;
        if (withLog)
            Log::write(QStringLiteral("✅ [Vente] Utilisation du prix du stock le plus récent: ") + stockPrice);
    } else {
        // Neither a readable modification date nor a priced entry: the product's own price is all
        // there is.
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
    // s points into field while out is resized below, so out and field must be two different
    // strings.
    const char16_t *s = reinterpret_cast<const char16_t *>(field.utf16());
    const qsizetype start = out.size();
    // Growing to at least double the capacity keeps a long run of small appends from copying the
    // whole text each time: a full capacity of 100 that needs 101 becomes 200.
    if (out.capacity() < start + n)
        out.reserve(std::max(start + n, out.capacity() * 2));
    out.resize(start + n);
    // Taken after the resize, which may have moved the buffer.
    char16_t *d = reinterpret_cast<char16_t *>(out.data()) + start;
    // The OR of the code units read: one unit above 0xFF is enough to leave a bit in the high
    // byte, so a value under 0x100 means the whole field is Latin-1.
    unsigned seen = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight letters at a time: x <= k (unsigned) is saturated x - k == 0.
    const __m128i zero = _mm_setzero_si128();
    __m128i seenWide = zero;
    // Whole blocks of eight only; for n = 20 this covers 0 to 15 and the plain loop below finishes
    // 16 to 19.
    for (; i + 8 <= n; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        seenWide = _mm_or_si128(seenWide, c);
        // Letters below A wrap round to large unsigned values and fail like those above Z. For C,
        // 0x43 - 0x41 = 2 saturates to 0 and sets the mask; for the character after Z, 26 - 25 = 1
        // leaves it clear.
        const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(0x41)), _mm_set1_epi16(25)), zero);
        // The same range test from 0xC0 over 31 values, up to 0xDE, with the multiplication sign
        // 0xD7 taken out because it has no small form.
        const __m128i latin = _mm_andnot_si128(_mm_cmpeq_epi16(c, _mm_set1_epi16(0xD7)),
                                               _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(0xC0)), _mm_set1_epi16(30)), zero));
        // The mask turns 32 into 32 or 0 for each unit, so 0xC9 becomes 0xE9 and a digit stays as
        // it is.
        const __m128i lowered = _mm_add_epi16(c, _mm_and_si128(_mm_or_si128(ascii, latin), _mm_set1_epi16(32)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), lowered);
    }
    // All sixteen byte flags are set only when no unit had anything in its high byte. Otherwise
    // seen gets a bit that the plain loop cannot remove, since it only ORs.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seenWide, _mm_set1_epi16(short(0xFF00))), zero)) != 0xFFFF)
        seen = 0x100;
#endif
    for (; i < n; ++i) {
        const unsigned c = s[i];
        seen |= c;
        // Unsigned subtraction gives each range a single comparison: for 0x40, just before A, the
        // difference wraps to a huge number and is not below 26.
        const bool capital = c - u'A' < 26u || (c - 0xC0u < 31u && c != 0xD7u);
        d[i] = char16_t(capital ? c + 32 : c);
    }
    if (seen < 0x100)
        return true;
    // Some unit lay outside Latin-1, so the hand-lowered text is dropped before the field is
    // looked at again.
    out.truncate(start);
    for (qsizetype i = 0; i < n; ++i) {
        // Covers high and low surrogates alike, paired or alone. The check runs before anything is
        // appended, which is what lets a false result leave out with its earlier text.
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
    // searchText lists the same fields to measure them, so a field added here belongs there too.
    const std::optional<QString> *fields[] = {&p.upcean, &p.nom, &p.marque, &p.modele, &p.categorie,
                                              &p.fournisseur, &p.reference, &p.description, &p.codeFournisseur};
    // Kept so that a failure at a later field can also undo the fields already appended, without
    // touching the texts of earlier products in out.
    const qsizetype start = out.size();
    bool first = true;
    for (const auto *field : fields) {
        if (!first)
            out += QLatin1Char(' ');
        first = false;
        // A missing field still leaves its separator, so there are eight in each text: a product
        // with just an upcean and a nom ends in seven spaces.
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

// "  Vis  M8 " gives "vis" and "m8". No term can hold a space, which is what prepareTexts counts
// on when it closes each text with one. Repeated terms are kept.
QStringList VenteCatalogue::terms(const QString &query)
{
    QStringList out;
    // The comparisons further down are case-sensitive, so the query has to be lowered as the texts
    // are.
    const QString lowered = query.toLower().trimmed();
    for (const QString &piece : lowered.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << piece;
    return out;
}

QString VenteCatalogue::searchText(const AllProduct &p)
{
    const std::optional<QString> *fields[] = {&p.upcean, &p.nom, &p.marque, &p.modele, &p.categorie,
                                              &p.fournisseur, &p.reference, &p.description, &p.codeFournisseur};
    // Eight separators stand between nine fields; the sum is a size to reserve, not a limit.
    qsizetype length = 8;
    for (const auto *field : fields)
        length += *field ? (*field)->size() : 0;
    QString text;
    text.reserve(length);
    catalogueAppendSearchText(text, p);
    return text;
}

// Valid after prepareTexts has run for the current m_source; the view points into m_texts and must
// not outlive a change to it. With the texts "ab " and "c ", the starts are 0, 3 and 5, and text 1
// is one character from position 3.
QStringView VenteCatalogue::textAt(qsizetype i) const
{
    const qsizetype start = m_textStarts[size_t(i)];
    return QStringView(m_texts).sliced(start, m_textStarts[size_t(i) + 1] - 1 - start);
}

// Needed when a record changes in place: its pointer stays the same, so sameSource would see no
// change. The current matches and pages stay until the next getFilteredProducts, which then starts
// again at the first page.
void VenteCatalogue::invalidateTexts()
{
    m_texts.clear();
    m_textStarts.clear();
    // Lowering m_textsReady alone would not do: prepareTexts would find the same owners and keep
    // their old texts.
    m_textOwners.clear();
    m_textsReady = false;
    m_source.clear();
    m_computed = false;
}

// Compares which products are listed and in what order, by pointer, and never looks at what the
// records hold.
bool VenteCatalogue::sameSource(const ProductList &source) const
{
    if (source.size() != m_source.size())
        return false;
    // Two lists sharing one buffer are equal without a pass; this is the usual case while the
    // caller's list is an unmodified copy of the one kept here.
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
    // All or nothing: if the first 100 of 150 products are the 100 owners, 50 texts are added; one
    // different pointer among them, or a shorter list, and every text is made again.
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
    // There is one more start than there are texts: entry keep is where the kept texts end and the
    // next one begins. With nothing kept this leaves the single start 0.
    m_textStarts.resize(keep + 1);
    m_textStarts[0] = 0;
    m_texts.truncate(m_textStarts[keep]);
    m_textOwners.reserve(size_t(m_source.size()));
    m_textStarts.reserve(size_t(m_source.size()) + 1);
    const qsizetype count = m_source.size();
    for (qsizetype i = qsizetype(keep); i < count; ++i) {
        // Read without a null test, so a list being searched must hold no null product.
        const AllProduct *product = m_source[i].get();
        catalogueAppendSearchText(m_texts, *product);
        // Each text ends with a space, which no search term holds: a term
        // found in the joined texts lies inside one product's text.
        m_texts += QLatin1Char(' ');
        // The end of this text is also the start of the next, which closes the range textAt reads.
        m_textStarts.push_back(m_texts.size());
        m_textOwners.push_back(product);
    }
    m_textsReady = true;
}

// The returned reference is to m_visible itself, so its content changes with the next call,
// appendNextPage or resetPagination.
const VenteCatalogue::ProductList &VenteCatalogue::getFilteredProducts(const ProductList &source, const QString &searchQuery)
{
    if (source.isEmpty()) {
        m_matching.clear();
        m_visible.clear();
        return m_visible;
    }
    const bool sourceSame = m_computed && sameSource(source);
    // Without m_computed, a first call with an empty query would match the empty m_query and skip
    // the work.
    const bool querySame = m_computed && searchQuery == m_query;
    if (sourceSame && querySame) {
        // Cuts the pages already opened afresh from the matches: on page 1 with 75 matches,
        // min(60, 75) = 60 are shown and more remain.
        const qsizetype shown = std::min(qsizetype(m_currentPage + 1) * pageSize, m_matching.size());
        m_visible = m_matching.first(shown);
        m_hasMore = qsizetype(m_currentPage + 1) * pageSize < m_matching.size();
        return m_visible;
    }
    if (!sourceSame) {
        // Replaced before prepareTexts runs, since the texts and the matches below are numbered by
        // positions in m_source.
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
    // Going from "vi" to "vis m8" narrows, because "vis" contains "vi". Going from "vis m8" to
    // "vis" does not: no new term contains "m8", and products dropped earlier may match again.
    for (const QString &old : std::as_const(m_terms)) {
        if (!narrow)
            break;
        narrow = std::any_of(newTerms.begin(), newTerms.end(), [&](const QString &t) { return t.contains(old); });
    }
    auto matches = [&](qsizetype i) {
        const QStringView text = textAt(i);
        // Every term must occur, in any field and any order, and a part of a word is enough.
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
            // The earlier indexes are in rising order, so the matches stay in the order of the
            // source here as in the full search.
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
                // The first start beyond the hit, less one, is the product holding it: with starts
                // 0, 12, 30 and a hit at 15, that is product 1. Hits only move forward, so the
                // search can begin at the current i.
                i = qsizetype(std::upper_bound(starts + i, starts + count + 1, at) - starts) - 1;
                if (matches(i))
                    found.push_back(i);
                // Skips the rest of this product's text, so a product holding the term several
                // times is added once.
                from = m_textStarts[size_t(i) + 1];
            }
        }
        m_matching.clear();
        m_matching.reserve(qsizetype(found.size()));
        for (qsizetype i : found)
            m_matching.append(m_source[i]);
        // Moved only after the loop above has read it.
        m_matchIndexes = std::move(found);
    }
    m_terms = newTerms;
    m_query = searchQuery;
    m_computed = true;
    // Must follow the filling of m_matching, from which it cuts the first page.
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
        // 75 matches show 30 with more to come; exactly 30 show them all and leave none.
        const qsizetype shown = std::min(qsizetype(pageSize), m_matching.size());
        m_visible = m_matching.first(shown);
        m_hasMore = shown < m_matching.size();
    }
}

// With 75 matches the first call adds matches 30 to 59, the second the last 15 and reports no
// more, and a third adds nothing.
bool VenteCatalogue::appendNextPage()
{
    const qsizetype total = m_matching.size();
    const int next = m_currentPage + 1;
    const qsizetype end = std::min(qsizetype(next + 1) * pageSize, total);
    // Cleared whether or not a page follows, so the view can ask again.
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
    // A service keeps these defaults: never out of stock, never below a threshold.
    StockStatus status;
    if (CartLine::isService(&product))
        return status;
    const QString pid = product.pid.value_or(QString());
    const double stock = StockService::instance().getCurrentStock(pid);
    const std::shared_ptr<StockAlert> alert = StockService::instance().getStockAlert(pid);
    std::optional<double> threshold;
    // An alert counts from a minimum of 1; below that, or without one, the product's own seuilMin
    // is tried, if it reads as a number above 0.
    if (alert && alert->minStock.value_or(0) >= 1) {
        threshold = double(*alert->minStock);
    } else if (product.seuilMin) {
        if (const std::optional<double> seuil = Money::readQuantity(*product.seuilMin); seuil && *seuil > 0)
            threshold = seuil;
    }
    status.currentStock = stock;
    status.isOutOfStock = stock <= 0;
    // The threshold itself counts as below, and an empty stock is reported as out only: with a
    // threshold of 5, a stock of 5 is below and a stock of 0 is not.
    status.isBelowThreshold = threshold && !status.isOutOfStock && stock <= *threshold;
    // Whole part only, while the test above uses the exact value: 2.5 is compared as 2.5 and given
    // as 2.
    status.minStock = threshold ? qint64(*threshold) : 0;
    return status;
}

ExpiryStatus VenteCatalogue::checkExpiration(const AllProduct &product, const QDate &today)
{
    // An absent or unreadable date returns this untouched, so the card shows no expiry.
    ExpiryStatus status;
    const QString text = product.expiration.value_or(QString());
    if (text.isEmpty())
        return status;
    const std::optional<QDateTime> date = Dates::read(text);
    if (!date)
        return status;
    // Whole calendar days, the time of day left out: a product dated today gives 0 and is expiring
    // but not expired, -1 is expired, 30 is still expiring, and 31 sets daysLeft alone.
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
        // A service shows its own quantity without the sign, so "-3" gives "3" and an unreadable
        // text gives "0".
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
    // Any other kind of key leaves card.key at 0.
    if (product->key() && product->key()->isInteger())
        card.key = quint32(product->key()->integer());
    const QString nom = product->nom.value_or(QString());
    const QString upcean = product->upcean.value_or(QString());
    card.title = !nom.isEmpty() ? nom : !upcean.isEmpty() ? upcean : QStringLiteral("Sans nom");
    const QString modele = product->modele.value_or(QString());
    const QString marque = product->marque.value_or(QString());
    // The bullet needs both names; otherwise joining them yields the one present, or an empty
    // text.
    if (!modele.isEmpty() && !marque.isEmpty())
        card.modeleMarque = modele + QStringLiteral(" • ") + marque;
    else
        card.modeleMarque = modele + marque;
    card.isService = CartLine::isService(product.get());
    card.stockText = stockFigure(*product);
    card.price = SalePrice::forProduct(*product, withLog);
    const ExpiryStatus expiry = checkExpiration(*product);
    card.isExpired = expiry.isExpired.value_or(false);
    // Made exclusive here, because checkExpiration sets both flags for a past date.
    card.isExpiring = expiry.isExpiring && !card.isExpired;
    const StockStatus stock = checkStockAlerts(*product);
    card.isOutOfStock = stock.isOutOfStock;
    card.isBelowThreshold = stock.isBelowThreshold;
    return card;
}

// An empty list and no list differ: the first says no product is touched, the second that the
// products could not be told.
std::optional<QStringList> VenteCatalogue::productsTouchedBy(const StoreValue &value)
{
    // If no record comes out of the value, the three casts give null and the answer is no list.
    const std::shared_ptr<Record> record = value.toRecord();
    if (const auto *line = dynamic_cast<const AllItem *>(record.get()))
        return QStringList{line->pid.value_or(QString())};
    if (const auto *entry = dynamic_cast<const AllStock *>(record.get()))
        return QStringList{entry->productkey.value_or(QString())};
    const auto *sale = dynamic_cast<const AllVente *>(record.get());
    if (!sale)
        return std::nullopt;
    auto items = Boxes::getItems();
    // A lines box that cannot be read gives no list instead of an empty one, which would claim
    // that no card changed.
    Box *box = items.ok() ? items.value().box() : nullptr;
    const auto *table = box ? dynamic_cast<const TableAdapter<AllItem> *>(box->adapter()) : nullptr;
    if (!table)
        return std::nullopt;
    QStringList pids;
    const int pidField = table->fieldOf(&AllItem::pid);
    // Each line adds its product, so a product sold on two lines of the sale is listed twice.
    for (const StoreKey &key : box->keysWithText(table->fieldOf(&AllItem::vid), sale->vid.value_or(QString())))
        pids << box->textAt(key, pidField).value_or(QString());
    return pids;
}
