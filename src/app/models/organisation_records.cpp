/*
 * Maps seven organisation record types to numbered table entries and unpacks the two members that
 * hold several ids in one comma-separated text. Laboratoire only reads its list, through
 * pointDeVenteIds(). AllConvention also changes its list: addMembre() parses membres with
 * membresList(), appends and joins the result back into the same text. Both parsers build a fresh
 * list on each call, so the text in the record stays the single source.
 */
#include "models/organisation_records.h"

PointDeVenteAdapter::PointDeVenteAdapter()
    : TableAdapter(PointDeVente::typeId, {
          {0, &PointDeVente::pointDeVenteId, FieldKind::Text},
          {1, &PointDeVente::name, FieldKind::Text},
          {2, &PointDeVente::address, FieldKind::OptionalText},
          {3, &PointDeVente::description, FieldKind::OptionalText},
          {4, &PointDeVente::isActive, FieldKind::Boolean},
          {5, &PointDeVente::createdAt, FieldKind::Text},
          {6, &PointDeVente::updatedAt, FieldKind::Text},
          {7, &PointDeVente::manager, FieldKind::OptionalText},
          {8, &PointDeVente::phone, FieldKind::OptionalText},
          {9, &PointDeVente::email, FieldKind::OptionalText},
          {10, &PointDeVente::locationId, FieldKind::OptionalText}
      })
{
}

// pointDeVenteId is a single optional text here even though it may name several outlets;
// pointDeVenteIds() does the splitting. actif is a Text field holding "1" by default, unlike the
// Boolean isActive of PointDeVente.
LaboratoireAdapter::LaboratoireAdapter()
    : TableAdapter(Laboratoire::typeId, {
          {0, &Laboratoire::lid, FieldKind::Text},
          {1, &Laboratoire::name, FieldKind::Text},
          {2, &Laboratoire::description, FieldKind::OptionalText},
          {3, &Laboratoire::shopId, FieldKind::OptionalText},
          {4, &Laboratoire::pointDeVenteId, FieldKind::OptionalText},
          {5, &Laboratoire::actif, FieldKind::Text},
          {6, &Laboratoire::date, FieldKind::Text}
      })
{
}

// prisencharge is the one numeric entry and is optional, so an absent value stays distinct from 0.
// membres is kept as the joined text, not as a list.
AllConventionAdapter::AllConventionAdapter()
    : TableAdapter(AllConvention::typeId, {
          {0, &AllConvention::convid, FieldKind::Text},
          {1, &AllConvention::structure, FieldKind::Text},
          {2, &AllConvention::telephone, FieldKind::Text},
          {3, &AllConvention::adresse, FieldKind::Text},
          {4, &AllConvention::dateconvention, FieldKind::Text},
          {5, &AllConvention::client, FieldKind::OptionalText},
          {6, &AllConvention::auteur, FieldKind::Text},
          {7, &AllConvention::notes, FieldKind::OptionalText},
          {8, &AllConvention::nomreferent, FieldKind::OptionalText},
          {9, &AllConvention::emailreferent, FieldKind::OptionalText},
          {10, &AllConvention::telephonereferent, FieldKind::OptionalText},
          {11, &AllConvention::membres, FieldKind::OptionalText},
          {12, &AllConvention::type, FieldKind::OptionalText},
          {13, &AllConvention::prisencharge, FieldKind::OptionalReal}
      })
{
}

// The numbers are written out and do not follow the position in the list: they jump from 7 to 9,
// so statut is the ninth entry but has number 9 only because of the gap. Closing the gap would
// renumber the last four fields.
AllRendezVousAdapter::AllRendezVousAdapter()
    : TableAdapter(AllRendezVous::typeId, {
          {0, &AllRendezVous::rdvId, FieldKind::Text},
          {1, &AllRendezVous::date, FieldKind::Text},
          {2, &AllRendezVous::titre, FieldKind::Text},
          {3, &AllRendezVous::description, FieldKind::OptionalText},
          {4, &AllRendezVous::clientId, FieldKind::OptionalText},
          {5, &AllRendezVous::auteur, FieldKind::Text},
          {6, &AllRendezVous::token, FieldKind::OptionalText},
          {7, &AllRendezVous::shopId, FieldKind::Text},
          {9, &AllRendezVous::statut, FieldKind::OptionalText},
          {10, &AllRendezVous::couleur, FieldKind::OptionalText},
          {11, &AllRendezVous::dateCreation, FieldKind::OptionalText},
          {12, &AllRendezVous::dateModification, FieldKind::OptionalText}
      })
{
}

DepenseCategoryAdapter::DepenseCategoryAdapter()
    : TableAdapter(DepenseCategory::typeId, {
          {0, &DepenseCategory::id, FieldKind::Text},
          {1, &DepenseCategory::name, FieldKind::Text},
          {2, &DepenseCategory::color, FieldKind::OptionalText},
          {3, &DepenseCategory::shopId, FieldKind::OptionalText}
      })
{
}

AllPaiementDetteFournisseurAdapter::AllPaiementDetteFournisseurAdapter()
    : TableAdapter(AllPaiementDetteFournisseur::typeId, {
          {0, &AllPaiementDetteFournisseur::pid, FieldKind::Text},
          {1, &AllPaiementDetteFournisseur::date, FieldKind::Text},
          {2, &AllPaiementDetteFournisseur::montant, FieldKind::Text},
          {3, &AllPaiementDetteFournisseur::fournisseur, FieldKind::Text},
          {4, &AllPaiementDetteFournisseur::auteur, FieldKind::Text},
          {5, &AllPaiementDetteFournisseur::mode, FieldKind::Text},
          {6, &AllPaiementDetteFournisseur::notes, FieldKind::OptionalText},
          {7, &AllPaiementDetteFournisseur::justificatif, FieldKind::OptionalText}
      })
{
}

// isRead is a plain bool, not an optional, so its kind supplies false where the value is absent;
// the other required fields have no such fallback kind.
AllNotificationAdapter::AllNotificationAdapter()
    : TableAdapter(AllNotification::typeId, {
          {0, &AllNotification::id, FieldKind::Text},
          {1, &AllNotification::title, FieldKind::Text},
          {2, &AllNotification::message, FieldKind::Text},
          {3, &AllNotification::date, FieldKind::Text},
          {4, &AllNotification::event, FieldKind::Text},
          {5, &AllNotification::payload, FieldKind::OptionalText},
          {6, &AllNotification::isRead, FieldKind::BooleanDefaultFalse}
      })
{
}

// Keeps the order and any duplicates of the text: " a, ,b,a" gives a, b, a. hasPointDeVente()
// relies on the trimming, since it compares whole ids exactly. An absent or empty text gives an
// empty list, so no outlet matches.
QStringList Laboratoire::pointDeVenteIds() const
{
    QStringList ids;
    if (!pointDeVenteId || pointDeVenteId->isEmpty())
        return ids;
    for (const QString &piece : pointDeVenteId->split(QLatin1Char(','))) {
        const QString id = piece.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

QStringList AllConvention::membresList() const
{
    QStringList members;
    // The word "null" in any case counts as no members, the same as an absent or empty text.
    // Without this test and the one in the loop, it would appear as a member id.
    if (!membres || membres->isEmpty() || membres->toLower() == QLatin1String("null"))
        return members;
    for (const QString &piece : membres->split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        // Pieces are tested one by one, so a "null" among real ids is dropped too: "u1,,NULL,u2"
        // gives u1 and u2.
        if (!trimmed.isEmpty() && trimmed.toLower() != QLatin1String("null"))
            members.append(piece);
    }
    return members;
}

// The uid must hold no comma, because the comma is the separator and the next read would split it
// in two. Only the record in memory changes.
void AllConvention::addMembre(const QString &uid)
{
    QStringList members = membresList();
    // Returning here leaves membres exactly as it was. Otherwise the whole text is rewritten from
    // the parsed list, which also drops empty and "null" pieces: "u1,null" plus u2 becomes
    // "u1,u2".
    if (members.contains(uid))
        return;
    members.append(uid);
    setMembresList(members);
}
