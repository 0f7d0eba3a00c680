/*
 * Binds the fields of three record types to numbered table entries and moves a kitchen order
 * through its statuses. Each adapter constructor hands its base a type id and a list tying a field
 * number to a member and a kind of value. On a CommandeCuisine, advanceStatut() takes the step
 * chosen by nextStatut(), stamps the time and saves, while dateFromServer() brings server times to
 * the same milliseconds text.
 */
#include "models/kitchen_records.h"

RequisitionAdapter::RequisitionAdapter()
    : TableAdapter(Requisition::typeId, {
          {0, &Requisition::rid, FieldKind::Text},
          {1, &Requisition::laboratoireId, FieldKind::Text},
          {2, &Requisition::date, FieldKind::Text},
          {3, &Requisition::auteur, FieldKind::Text},
          {4, &Requisition::statut, FieldKind::Text},
          {5, &Requisition::itemsJson, FieldKind::Text},
          {6, &Requisition::motif, FieldKind::OptionalText},
          {7, &Requisition::shopId, FieldKind::OptionalText},
          {8, &Requisition::validePar, FieldKind::OptionalText},
          {9, &Requisition::dateValidation, FieldKind::OptionalText}
      })
{
}

ProductionCuisineAdapter::ProductionCuisineAdapter()
    : TableAdapter(ProductionCuisine::typeId, {
          {0, &ProductionCuisine::pcid, FieldKind::Text},
          {1, &ProductionCuisine::laboratoireId, FieldKind::Text},
          {2, &ProductionCuisine::date, FieldKind::Text},
          {3, &ProductionCuisine::auteur, FieldKind::Text},
          {4, &ProductionCuisine::itemsJson, FieldKind::Text},
          {5, &ProductionCuisine::montant, FieldKind::OptionalText},
          {6, &ProductionCuisine::statut, FieldKind::Text},
          {7, &ProductionCuisine::shopId, FieldKind::OptionalText},
          {8, &ProductionCuisine::notes, FieldKind::OptionalText}
      })
{
}

CommandeCuisineAdapter::CommandeCuisineAdapter()
    : TableAdapter(CommandeCuisine::typeId, {
          {0, &CommandeCuisine::ccid, FieldKind::Text},
          {1, &CommandeCuisine::pointDeVenteId, FieldKind::Text},
          {2, &CommandeCuisine::tableId, FieldKind::OptionalText},
          {3, &CommandeCuisine::date, FieldKind::Text},
          {4, &CommandeCuisine::montant, FieldKind::Text},
          {5, &CommandeCuisine::auteur, FieldKind::Text},
          {6, &CommandeCuisine::statut, FieldKind::Text},
          {7, &CommandeCuisine::itemsJson, FieldKind::Text},
          {8, &CommandeCuisine::shopid, FieldKind::OptionalText},
          {9, &CommandeCuisine::reserved9, FieldKind::OptionalText}
      })
{
}

// Runs a cycle of three: en_attente, en_preparation, preparation_terminee, then en_attente again.
// Empty text counts as waiting, and unknown text also leads to en_preparation, so the result is
// one of these three. Case and outer spaces are ignored: " EN_PREPARATION " gives
// preparation_terminee.
QString CommandeCuisine::nextStatut(const QString &statut)
{
    const QString now = statut.trimmed().toLower();
    if (now.isEmpty() || now == QLatin1String("en_attente"))
        return QStringLiteral("en_preparation");
    if (now == QLatin1String("en_preparation"))
        return QStringLiteral("preparation_terminee");
    if (now == QLatin1String("preparation_terminee"))
        return QStringLiteral("en_attente");
    return QStringLiteral("en_preparation");
}

StoreStatus CommandeCuisine::advanceStatut(const QDateTime &now)
{
    // Both fields are set before save() so that the stored record carries them; they are not put
    // back here when saving fails, and the caller learns the outcome from the returned status.
    statut = nextStatut(statut);
    date = QString::number(now.toMSecsSinceEpoch());
    return save();
}

QString CommandeCuisine::dateFromServer(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return QStringLiteral("0");
    // 999999999999 is the last value taken as seconds: 1700000000 becomes 1700000000000, while
    // 1700000000000 is above the limit and stays as it is. Zero and negative numbers also pass
    // unscaled.
    if (value >= 1 && value <= 999'999'999'999LL)
        return QString::number(value * 1000);
    return QString::number(value);
}
