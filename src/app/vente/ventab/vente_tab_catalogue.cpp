/*
 * Keeps the products a table tab can sell and the subset its search text leaves. The offered list
 * holds each product with its lower-cased texts, and the shown list holds indexes into it, so the
 * two must be cleared together and rebuilt in that order. Shared-list slices, new search texts and
 * in-place record changes each enter by their own call, which reports how the shown list changed.
 */
#include "vente/ventab/vente_tab_catalogue.h"

#include "vente/vente_catalogue.h"
#include "vente/ventab/vente_tab_state.h"

#include <algorithm>

std::array<QString, 5> VenteTabCatalogue::searchedTexts(const AllProduct &product)
{
    return {product.upcean.value_or(QString()).toLower(), product.nom.value_or(QString()).toLower(),
            product.marque.value_or(QString()).toLower(), product.modele.value_or(QString()).toLower(),
            product.categorie.value_or(QString()).toLower()};
}

bool VenteTabCatalogue::matches(const std::array<QString, 5> &texts, const QStringList &terms)
{
    return std::all_of(terms.begin(), terms.end(), [&texts](const QString &term) {
        return std::any_of(texts.begin(), texts.end(), [&term](const QString &text) { return text.contains(term); });
    });
}

bool VenteTabCatalogue::passes(const Offered &offered) const
{
    return m_terms.isEmpty() || matches(offered.texts, m_terms);
}

void VenteTabCatalogue::append(const ProductList &products, qsizetype from)
{
    for (qsizetype i = from; i < products.size(); ++i) {
        const ProductPtr &product = products.at(i);
        // Null and refused products are recorded too, since setSource compares positions with the
        // shared list one for one.
        m_source.push_back(product.get());
        if (!product || !VenteTabState::shouldDisplayProduct(*product))
            continue;
        m_offered.append({product, searchedTexts(*product)});
        if (passes(m_offered.last()))
            m_shown.append(int(m_offered.size() - 1));
    }
}

VenteTabCatalogue::Change VenteTabCatalogue::setSource(const ProductList &products)
{
    const qsizetype known = qsizetype(m_source.size());
    bool grew = products.size() >= known;
    // One differing address among the known positions makes it a new list. Going from A,B to A,B,C
    // appends C; going to A,C resets.
    for (qsizetype i = 0; grew && i < known; ++i)
        grew = products.at(i).get() == m_source[size_t(i)];
    if (grew && products.size() == known)
        return Change::None;
    const int shownBefore = count();
    if (grew) {
        append(products, known);
        // Growth made only of refused or filtered products leaves the cards alone.
        return count() == shownBefore ? Change::None : Change::Appended;
    }
    m_source.clear();
    m_offered.clear();
    m_shown.clear();
    append(products, 0);
    return Change::Reset;
}

VenteTabCatalogue::Change VenteTabCatalogue::setSearch(const QString &text)
{
    const QStringList terms = text.trimmed().isEmpty() ? QStringList() : VenteCatalogue::terms(text);
    m_search = text;
    if (terms == m_terms)
        return Change::None;
    m_terms = terms;
    // Only indexes are rebuilt here; the prepared texts stay valid.
    m_shown.clear();
    for (int i = 0; i < int(m_offered.size()); ++i)
        if (passes(m_offered[i]))
            m_shown.append(i);
    return Change::Reset;
}

VenteTabCatalogue::Change VenteTabCatalogue::reread(const ProductList &products)
{
    // These addresses are compared after the rebuild, never dereferenced.
    QList<const AllProduct *> before;
    before.reserve(m_shown.size());
    for (int i : std::as_const(m_shown))
        before.append(m_offered[i].product.get());
    m_source.clear();
    m_offered.clear();
    m_shown.clear();
    append(products, 0);
    if (before.size() == m_shown.size()) {
        bool same = true;
        for (int i = 0; same && i < count(); ++i)
            same = before[i] == at(i).get();
        // None means the same products in the same order, not unchanged fields.
        if (same)
            return Change::None;
    }
    return Change::Reset;
}

int VenteTabCatalogue::indexOfPid(const QString &pid) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i)->pid.value_or(QString()) == pid)
            return i;
    return -1;
}
