/*
 * Ties the members of sales and sale lines to their field numbers for storage, and reads the
 * stored texts as amounts, dates and flags. The accessors keep no result: each call reads the
 * member again, so an edited text counts at once. Amounts go through Money with a tag for the kind
 * of record.
 */
#include "models/sale_records.h"

#include "core/dates/dates.h"
#include "core/money/money.h"

namespace sale_records {

const QString &saleTag()
{
    static const QString tag = QStringLiteral("[Vente]");
    return tag;
}

const QString &itemTag()
{
    static const QString tag = QStringLiteral("[Article]");
    return tag;
}

} // namespace sale_records

// Field 0 is the one a large box indexes when it has no sidecar, so vid belongs in that row.
AllVenteAdapter::AllVenteAdapter()
    : TableAdapter(AllVente::typeId, {
          {0, &AllVente::vid, FieldKind::Text},
          {1, &AllVente::date, FieldKind::Text},
          {2, &AllVente::montant, FieldKind::Text},
          {3, &AllVente::client, FieldKind::Text},
          {4, &AllVente::type, FieldKind::Text},
          {5, &AllVente::recu, FieldKind::Text},
          {6, &AllVente::auteur, FieldKind::Text},
          {7, &AllVente::mode, FieldKind::Text},
          {8, &AllVente::cpar, FieldKind::Text},
          {9, &AllVente::mtc, FieldKind::Text},
          {10, &AllVente::tva_enabled, FieldKind::Text},
          {11, &AllVente::motif, FieldKind::Text},
          {12, &AllVente::tva_rate, FieldKind::Text},
          {13, &AllVente::tva_amount, FieldKind::Text},
          {14, &AllVente::subtotal, FieldKind::Text},
          {15, &AllVente::convention, FieldKind::Boolean},
          {16, &AllVente::retour, FieldKind::Text},
          {17, &AllVente::retour_id, FieldKind::Text},
          {18, &AllVente::retour_ids, FieldKind::Text},
          {19, &AllVente::annulation, FieldKind::Text},
          {20, &AllVente::debut_echeance, FieldKind::Text},
          {21, &AllVente::fin_echeance, FieldKind::Text},
          {22, &AllVente::url_paiement, FieldKind::Text},
          {23, &AllVente::justificatif, FieldKind::Text},
          {24, &AllVente::auteurs, FieldKind::Text},
          {25, &AllVente::modes_paiement, FieldKind::Text},
          {26, &AllVente::categoryId, FieldKind::OptionalText},
          {27, &AllVente::pointDeVenteId, FieldKind::OptionalText},
          {28, &AllVente::caisseId, FieldKind::OptionalText},
          {29, &AllVente::tableId, FieldKind::OptionalText},
          {30, &AllVente::labo, FieldKind::Text}
      })
{
}

// Field 0 is the line's own id; finding the lines of a sale is a look-up on field 1.
AllItemAdapter::AllItemAdapter()
    : TableAdapter(AllItem::typeId, {
          {0, &AllItem::id, FieldKind::Text},
          {1, &AllItem::vid, FieldKind::Text},
          {2, &AllItem::nom, FieldKind::Text},
          {3, &AllItem::pid, FieldKind::Text},
          {4, &AllItem::quant, FieldKind::Text},
          {5, &AllItem::prix, FieldKind::Text}
      })
{
}

double AllVente::amount() const
{
    return Money::readOr0(montant, sale_records::saleTag());
}

double AllVente::received() const
{
    return Money::readOr0(recu, sale_records::saleTag());
}

// Does not look at mode: a caller must know whether mtc is a payment or a reduction before adding
// it to received().
double AllVente::secondAmount() const
{
    return Money::readOr0(mtc, sale_records::saleTag());
}

QDateTime AllVente::dateTime() const
{
    // A missing date and an unreadable one both give an invalid QDateTime.
    return date ? Dates::readOrIso(*date).value_or(QDateTime()) : QDateTime();
}

bool AllVente::isCancelled() const
{
    // Either sign is enough: annulation at its default "0" does not outweigh a motif that says
    // cancelled.
    return Money::annulationSaysCancelled(annulation) || (motif && Money::motifSaysCancelled(*motif));
}

bool AllVente::isCredit() const
{
    // Compared as trimmed text: " 2 " is a credit sale, "2.0" is not, and a missing type gives
    // false.
    return type && QStringView(*type).trimmed() == u"2";
}

bool AllVente::isExpense() const
{
    return type && QStringView(*type).trimmed() == u"3";
}

double AllItem::quantity() const
{
    return Money::readQuantityOr0(quant, sale_records::itemTag());
}

// Not the line's total: with quant "2" and prix "150", that is quantity() * unitPrice(), 300.
double AllItem::unitPrice() const
{
    return Money::readOr0(prix, sale_records::itemTag());
}
