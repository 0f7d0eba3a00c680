/*
 * Maps the catalogue article to its stored fields and turns its texts into answers callers can
 * use. The adapter's table governs reading and writing, while the accessors work on the text as it
 * was stored, parsing it again at each call. Nothing is cached, so a changed member shows at the
 * next call. The three number accessors share one log tag.
 */
#include "models/product_record.h"
#include "core/dates/dates.h"

#include "core/money/money.h"

namespace product_record {

// Built once, at the first call, and kept until the program ends, so the returned reference stays
// valid.
const QString &tag()
{
    static const QString tag = QStringLiteral("[Produit]");
    return tag;
}

} // namespace product_record

// Row 10 has no member behind it: constantText supplies the "01" itself. codeFixe() in the header
// repeats that literal, so the two must change together. The four flags are Boolean and must be
// present in a stored record, whatever their defaults.
AllProductAdapter::AllProductAdapter()
    : TableAdapter(AllProduct::typeId, {
          {0, &AllProduct::pid, FieldKind::Text},
          {1, &AllProduct::nom, FieldKind::Text},
          {2, &AllProduct::upcean, FieldKind::Text},
          {3, &AllProduct::prix, FieldKind::Text},
          {4, &AllProduct::image, FieldKind::Text},
          {5, &AllProduct::shopid, FieldKind::Text},
          {6, &AllProduct::quant, FieldKind::Text},
          {7, &AllProduct::tpd, FieldKind::Text},
          {8, &AllProduct::typec, FieldKind::Text},
          {9, &AllProduct::auteur, FieldKind::Text},
          FieldRow<AllProduct>::constantText(10, QStringLiteral("01")),
          {11, &AllProduct::reference, FieldKind::OptionalText},
          {12, &AllProduct::description, FieldKind::OptionalText},
          {13, &AllProduct::categorie, FieldKind::OptionalText},
          {14, &AllProduct::fournisseur, FieldKind::OptionalText},
          {15, &AllProduct::prixAchat, FieldKind::OptionalText},
          {16, &AllProduct::unite, FieldKind::OptionalText},
          {17, &AllProduct::seuilMin, FieldKind::OptionalText},
          {18, &AllProduct::seuilMax, FieldKind::OptionalText},
          {19, &AllProduct::marque, FieldKind::OptionalText},
          {20, &AllProduct::modele, FieldKind::OptionalText},
          {21, &AllProduct::notes, FieldKind::OptionalText},
          {22, &AllProduct::tva, FieldKind::OptionalText},
          {23, &AllProduct::codeFournisseur, FieldKind::OptionalText},
          {24, &AllProduct::emplacement, FieldKind::OptionalText},
          {25, &AllProduct::dateCreation, FieldKind::OptionalText},
          {26, &AllProduct::isActive, FieldKind::Boolean},
          {27, &AllProduct::expiration, FieldKind::OptionalText},
          {28, &AllProduct::dateModification, FieldKind::OptionalText},
          {29, &AllProduct::vendParDemiUnite, FieldKind::Boolean},
          {30, &AllProduct::tevostore, FieldKind::Boolean},
          {31, &AllProduct::platDuJour, FieldKind::Boolean},
          {32, &AllProduct::pointDeVenteId, FieldKind::OptionalText},
          {33, &AllProduct::platDuJourDate, FieldKind::OptionalText},
          {34, &AllProduct::sousCategorie, FieldKind::OptionalText}
      })
{
}

bool AllProduct::isPlatDuJourOn(const QDate &today) const
{
    // The date is tested for presence before it is dereferenced, since reading an empty optional
    // is undefined. The days are compared as text, so the stored date must be spelled exactly as
    // Dates::dayText writes it; a mark with no date never counts.
    return platDuJour && platDuJourDate && *platDuJourDate == Dates::dayText(today);
}

bool AllProduct::belongsToPointDeVente(const QString &id) const
{
    // Presence is checked first, so the two later tests can dereference. A product stored with "A"
    // matches only "A"; asking with an empty id finds only products tied to no point of sale.
    return !pointDeVenteId || pointDeVenteId->isEmpty() || *pointDeVenteId == id;
}

double AllProduct::price() const
{
    return Money::readOr0(prix, product_record::tag());
}

// A result of 0 may mean a cost of zero, no cost at all or an unreadable one; test prixAchat
// itself to tell them apart.
double AllProduct::purchasePrice() const
{
    return Money::readOr0(prixAchat, product_record::tag());
}

// Stock goes through the quantity reader, not the amount reader the two prices use.
double AllProduct::quantity() const
{
    return Money::readQuantityOr0(quant, product_record::tag());
}
