#pragma once

#include "models/product_record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

// The products the table tab offers (the offer rule of VenteTabState),
// narrowed by its search text, kept as the shared product list grows slice
// by slice: a slice costs its own products, a keystroke one pass over the
// searched texts prepared once per product.
class VenteTabCatalogue
{
public:
    using ProductPtr = std::shared_ptr<AllProduct>;
    using ProductList = QList<ProductPtr>;
    // What a call changed in the list shown.
    enum class Change { None, Appended, Reset };

    // The shared product list now. Appended when it only grew at its end.
    Change setSource(const ProductList &products);
    // The search field's text.
    Change setSearch(const QString &text);
    // Decides again, from the products' present fields, which of the shared
    // list are offered and what they are searched by (a product record
    // changed in place).
    Change reread(const ProductList &products);

    int count() const { return int(m_shown.size()); }
    // How many products of the shared list were last seen.
    qsizetype sourceSize() const { return qsizetype(m_source.size()); }
    const ProductPtr &at(int index) const { return m_offered[m_shown[index]].product; }
    // Index in the list shown, -1 when not shown.
    int indexOfPid(const QString &pid) const;

    // Whether every term is in one of the five lower-cased searched texts.
    static bool matches(const std::array<QString, 5> &texts, const QStringList &terms);
    // upcean, nom, marque, modele and categorie, lower-cased.
    static std::array<QString, 5> searchedTexts(const AllProduct &product);

private:
    struct Offered
    {
        ProductPtr product;
        std::array<QString, 5> texts;
    };
    bool passes(const Offered &offered) const;
    void append(const ProductList &products, qsizetype from);

    // The shared list as last seen, by address only: holding a copy of it
    // would make each of its appended slices copy the whole list.
    std::vector<const AllProduct *> m_source;
    QList<Offered> m_offered;
    QList<int> m_shown;
    QString m_search;
    QStringList m_terms;
};
