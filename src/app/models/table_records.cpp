/*
 * Ties each field of the two record types to a fixed index and a text kind for the base adapter,
 * and works out the name a table is shown under.
 */
#include "models/table_records.h"

AllTabaleAdapter::AllTabaleAdapter()
    : TableAdapter(AllTabale::typeId, {
          {0, &AllTabale::tabid, FieldKind::Text},
          {1, &AllTabale::nbc, FieldKind::Text},
          {2, &AllTabale::date, FieldKind::Text},
          {3, &AllTabale::auteur, FieldKind::Text},
          {4, &AllTabale::pointDeVenteId, FieldKind::OptionalText},
          {5, &AllTabale::numero, FieldKind::OptionalText}
      })
{
}

AllVentabAdapter::AllVentabAdapter()
    : TableAdapter(AllVentab::typeId, {
          {0, &AllVentab::vtid, FieldKind::Text},
          {1, &AllVentab::selecteds, FieldKind::Text},
          {2, &AllVentab::tabid, FieldKind::Text},
          {3, &AllVentab::vid, FieldKind::Text},
          {4, &AllVentab::date, FieldKind::Text},
          {5, &AllVentab::auteur, FieldKind::Text},
          {6, &AllVentab::pointDeVenteId, FieldKind::OptionalText}
      })
{
}

QString AllTabale::displayName() const
{
    const QString number = numero.value_or(QString()).trimmed();
    if (!number.isEmpty())
        return QStringLiteral("Table ") + number;
    // Adding one makes keys that start at zero read from one: key 0 gives "Table 1". A key that is
    // not an integer is appended as its own text, and a record with neither number nor key reads
    // "Table " alone.
    if (key() && key()->isInteger())
        return QStringLiteral("Table ") + QString::number(qint64(key()->integer()) + 1);
    return QStringLiteral("Table ") + (key() ? key()->toString() : QString());
}
