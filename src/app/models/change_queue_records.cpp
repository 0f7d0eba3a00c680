/*
 * Ties the fields of three queue records to numbered slots and kinds, turns a queued change's data
 * list into JSON and back, and reads the pull cursor from its box.
 */
#include "models/change_queue_records.h"

AllUpdateAdapter::AllUpdateAdapter()
    : TableAdapter(AllUpdate::typeId, {
          {0, &AllUpdate::upid, FieldKind::Text},
          {1, &AllUpdate::table, FieldKind::Text},
          {2, &AllUpdate::keyp, FieldKind::Text},
          {3, &AllUpdate::data, FieldKind::List},
          {4, &AllUpdate::auteur, FieldKind::Text},
          {5, &AllUpdate::action, FieldKind::Text}
      })
{
}

AllIndateAdapter::AllIndateAdapter()
    : TableAdapter(AllIndate::typeId, {
          {0, &AllIndate::upid, FieldKind::Text},
          {1, &AllIndate::inid, FieldKind::Text}
      })
{
}

AllLastAdapter::AllLastAdapter()
    : TableAdapter(AllLast::typeId, {
          {0, &AllLast::lastid, FieldKind::Text},
          {1, &AllLast::auteur, FieldKind::Text}
      })
{
}

Json AllUpdate::dataJson() const
{
    Json array = Json::array();
    if (data) {
        for (const StoreValue &element : *data)
            array.push_back(StoreValueJson::toJson(element));
    }
    return array;
}

void AllUpdate::setDataJson(const Json &list)
{
    // An array gives one element per entry, a lone value such as 5 a list of one, and null an
    // assigned empty list, which is not the same as unassigned data.
    StoreList elements;
    if (list.is_array()) {
        for (const Json &element : list)
            elements.push_back(StoreValueJson::fromJson(element));
    } else if (!list.is_null()) {
        elements.push_back(StoreValueJson::fromJson(list));
    }
    data = std::move(elements);
}

QString AllLast::currentCursor(const TypedBox<AllLast> &box)
{
    const auto values = box.values();
    // A null last record is treated like an empty box, and so is an unset lastid below: both give
    // "0".
    if (values.isEmpty() || !values.last())
        return QStringLiteral("0");
    return values.last()->lastid.value_or(QStringLiteral("0"));
}
