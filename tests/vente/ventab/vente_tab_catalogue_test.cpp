#include "vente/ventab/vente_tab_catalogue.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<AllProduct> catalogueProduct(const QString &pid, const QString &nom, const QString &quant = "3",
                                             const QString &tpd = "Produit")
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->quant = quant;
    p->tpd = tpd;
    return p;
}

QStringList shownPids(const VenteTabCatalogue &catalogue)
{
    QStringList pids;
    for (int i = 0; i < catalogue.count(); ++i)
        pids << catalogue.at(i)->pid.value_or(QString());
    return pids;
}

} // namespace

// The list arrives slice by slice: each slice is appended, the search holds
// over the slices that come after it, and a list that is not the old one
// with more at its end starts over.
TEST(VenteTabCatalogueTest, slicesAreAppendedUnderTheSearchAndAnotherListStartsOver)
{
    using Change = VenteTabCatalogue::Change;
    const VenteTabCatalogue::ProductList all = {
        catalogueProduct("a", "Riz gras"), catalogueProduct("b", "Bissap"), catalogueProduct("c", "Huile", "1", "Consommable"),
        catalogueProduct("d", "Riz au poisson"), catalogueProduct("e", "Riz blanc", "-3")};
    VenteTabCatalogue catalogue;
    EXPECT_EQ(catalogue.setSearch(QStringLiteral("  riz ")), Change::Reset);
    EXPECT_EQ(catalogue.setSource(all.first(2)), Change::Appended);
    EXPECT_EQ(shownPids(catalogue), QStringList({"a"}));
    // Nothing offered or matching in this slice: the list shown stays.
    EXPECT_EQ(catalogue.setSource(all.first(3)), Change::None);
    EXPECT_EQ(catalogue.setSource(all), Change::Appended);
    EXPECT_EQ(shownPids(catalogue), QStringList({"a", "d"}));
    EXPECT_EQ(catalogue.indexOfPid("d"), 1);
    EXPECT_EQ(catalogue.indexOfPid("b"), -1);

    EXPECT_EQ(catalogue.setSearch(QStringLiteral("riz  ")), Change::None);
    EXPECT_EQ(catalogue.setSearch(QString()), Change::Reset);
    EXPECT_EQ(shownPids(catalogue), QStringList({"a", "b", "d"}));

    VenteTabCatalogue::ProductList other = all;
    other.removeAt(1);
    EXPECT_EQ(catalogue.setSource(other), Change::Reset);
    EXPECT_EQ(shownPids(catalogue), QStringList({"a", "d"}));

    // A product changed in place: its stored quantity went below zero.
    other[0]->quant = QStringLiteral("-2");
    EXPECT_EQ(catalogue.reread(other), Change::Reset);
    EXPECT_EQ(shownPids(catalogue), QStringList({"d"}));
    EXPECT_EQ(catalogue.reread(other), Change::None);
}
