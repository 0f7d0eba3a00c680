/*
 * Maps invoices, invoice lines, returns, return lines and exchanges to numbered store fields, and
 * holds the few rules that go with them. Line ids are built as text from an owner id and a
 * position, and the lines of one invoice are replaced as a set, old ones out before new ones in.
 * The return type goes to text and back, and an exchange's price difference becomes a note saying
 * who pays.
 */
#include "models/document_records.h"

AllFactureAdapter::AllFactureAdapter()
    : TableAdapter(AllFacture::typeId, {
          {0, &AllFacture::fid, FieldKind::Text},
          {1, &AllFacture::vid, FieldKind::Text},
          {2, &AllFacture::date, FieldKind::Text},
          {3, &AllFacture::numero, FieldKind::Text},
          {4, &AllFacture::montant, FieldKind::Text},
          {5, &AllFacture::client, FieldKind::Text},
          {6, &AllFacture::auteur, FieldKind::Text},
          {7, &AllFacture::etat, FieldKind::Text},
          {8, &AllFacture::tva_enabled, FieldKind::Text},
          {9, &AllFacture::tva_rate, FieldKind::Text},
          {10, &AllFacture::tva_amount, FieldKind::Text},
          {11, &AllFacture::subtotal, FieldKind::Text},
          {12, &AllFacture::mode, FieldKind::Text},
          {13, &AllFacture::commentaire, FieldKind::Text},
          {14, &AllFacture::date_echeance, FieldKind::Text},
          {15, &AllFacture::convention, FieldKind::Text}
      })
{
}

// Field 1, fid, is what replaceLines() compares to find the lines of one invoice.
AllItemFactureAdapter::AllItemFactureAdapter()
    : TableAdapter(AllItemFacture::typeId, {
          {0, &AllItemFacture::id, FieldKind::Text},
          {1, &AllItemFacture::fid, FieldKind::Text},
          {2, &AllItemFacture::nom, FieldKind::Text},
          {3, &AllItemFacture::pid, FieldKind::Text},
          {4, &AllItemFacture::quant, FieldKind::Text},
          {5, &AllItemFacture::prix, FieldKind::Text}
      })
{
}

AllRetourAdapter::AllRetourAdapter()
    : TableAdapter(AllRetour::typeId, {
          {0, &AllRetour::retourId, FieldKind::Text},
          {1, &AllRetour::vid, FieldKind::Text},
          {2, &AllRetour::date, FieldKind::Text},
          {3, &AllRetour::auteur, FieldKind::Text},
          {4, &AllRetour::motif, FieldKind::Text},
          {5, &AllRetour::montant, FieldKind::Text},
          {6, &AllRetour::typeString, FieldKind::Text},
          {7, &AllRetour::statut, FieldKind::Text},
          {8, &AllRetour::notes, FieldKind::OptionalText}
      })
{
}

// Only raison may be absent as optional text; stockRestore is kept as text, not as a boolean.
AllRetourItemAdapter::AllRetourItemAdapter()
    : TableAdapter(AllRetourItem::typeId, {
          {0, &AllRetourItem::id, FieldKind::Text},
          {1, &AllRetourItem::retourId, FieldKind::Text},
          {2, &AllRetourItem::vid, FieldKind::Text},
          {3, &AllRetourItem::pid, FieldKind::Text},
          {4, &AllRetourItem::nom, FieldKind::Text},
          {5, &AllRetourItem::quant, FieldKind::Text},
          {6, &AllRetourItem::prix, FieldKind::Text},
          {7, &AllRetourItem::typeString, FieldKind::Text},
          {8, &AllRetourItem::raison, FieldKind::OptionalText},
          {9, &AllRetourItem::stockRestore, FieldKind::Text}
      })
{
}

// The two quantities are integers, while the prices, the amount and the difference are kept as
// text.
AllTrocAdapter::AllTrocAdapter()
    : TableAdapter(AllTroc::typeId, {
          {0, &AllTroc::trocid, FieldKind::Text},
          {1, &AllTroc::date, FieldKind::Text},
          {2, &AllTroc::montant, FieldKind::Text},
          {3, &AllTroc::clientProductId, FieldKind::Text},
          {4, &AllTroc::clientProductName, FieldKind::Text},
          {5, &AllTroc::clientProductUpc, FieldKind::Text},
          {6, &AllTroc::clientProductPrice, FieldKind::Text},
          {7, &AllTroc::clientProductQuantity, FieldKind::Integer},
          {8, &AllTroc::shopProductId, FieldKind::Text},
          {9, &AllTroc::shopProductName, FieldKind::Text},
          {10, &AllTroc::shopProductUpc, FieldKind::Text},
          {11, &AllTroc::shopProductPrice, FieldKind::Text},
          {12, &AllTroc::shopProductQuantity, FieldKind::Integer},
          {13, &AllTroc::difference, FieldKind::Text},
          {14, &AllTroc::client, FieldKind::Text},
          {15, &AllTroc::auteur, FieldKind::Text},
          {16, &AllTroc::motif, FieldKind::Text},
          {17, &AllTroc::venteId, FieldKind::Text},
          {18, &AllTroc::notes, FieldKind::OptionalText}
      })
{
}

namespace RetourTypeExtension {

QString value(RetourType type)
{
    return type == RetourType::ENDOMMAGE ? QStringLiteral("ENDOMMAGE") : QStringLiteral("NON_ENDOMMAGE");
}

// The match is exact, case and spaces included: "endommage" or an empty text falls through to
// NON_ENDOMMAGE.
RetourType fromString(const QString &text)
{
    // Comparing against value() keeps the spellings in one place; a type added to the enum must be
    // added to this list too, or its text is never recognised.
    for (const RetourType type : {RetourType::ENDOMMAGE, RetourType::NON_ENDOMMAGE}) {
        if (value(type) == text)
            return type;
    }
    return RetourType::NON_ENDOMMAGE;
}

} // namespace RetourTypeExtension

// The position keeps two lines of the same product apart. With vid " 12 ", a blank pid and
// position 0 the id is "12__p_0"; with pid "7" and position 1 it is "12__7_1".
QString AllItemFacture::lineId(const QString &vid, const QString &pid, int position)
{
    const QString product = pid.trimmed().isEmpty() ? QStringLiteral("p") : pid.trimmed();
    return vid.trimmed() + QStringLiteral("__") + product + QLatin1Char('_') + QString::number(position);
}

// Built from the invoice id, which is not trimmed here: "F1" at position 2 gives "F1__legacy_2".
QString AllItemFacture::legacyLineId(const QString &fid, int position)
{
    return fid + QStringLiteral("__legacy_") + QString::number(position);
}

StoreStatus AllItemFacture::replaceLines(TypedBox<AllItemFacture> box, const QString &fid,
                                         const QList<std::shared_ptr<AllItemFacture>> &lines)
{
    // Both sides are trimmed, so "F1 " and "F1" are the same invoice. A line without fid compares
    // as empty text, so a blank `fid` selects those lines.
    const QString wanted = fid.trimmed();
    // The keys are gathered first and removed in one call, so the box is not changed while its map
    // is being walked.
    QList<StoreKey> stale;
    for (const auto &[key, line] : box.toMap()) {
        if (line && line->fid.value_or(QString()).trimmed() == wanted)
            stale.append(key);
    }
    if (!stale.isEmpty()) {
        // A failed removal returns before the new lines are added.
        if (StoreStatus status = box.removeAll(stale); !status)
            return status;
    }
    // An empty list is a valid request: it leaves the invoice without lines and reports success.
    if (lines.isEmpty())
        return {};
    const auto added = box.addAll(lines);
    return added.status();
}

std::optional<QString> AllTroc::notesForDifference(qint64 difference)
{
    // Equal prices need no note, so the field stays unset.
    if (difference == 0)
        return std::nullopt;
    const QString who = difference < 0 ? QStringLiteral("Magasin doit payer") : QStringLiteral("Client doit payer");
    // Negating in unsigned arithmetic turns -500 into 500 and also holds for the smallest qint64,
    // whose signed negation would overflow.
    const quint64 magnitude = difference < 0 ? quint64(0) - quint64(difference) : quint64(difference);
    return QStringLiteral("Différence de prix: ") + who + QLatin1Char(' ') + QString::number(magnitude)
        + QStringLiteral(" XOF");
}
