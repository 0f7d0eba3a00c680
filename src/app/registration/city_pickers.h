#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

// One entry of the city list or of the category list.
struct CityOne {
    QString id;
    QString nom;

    // `id` and `nom` as text ("" when absent); other members are ignored.
    static CityOne fromJSON(const Json &object);
};

// The two selection sheets of the shop creation form, with their search.
namespace CityPickers {

// The records of a loaded list: its objects, in order; nothing for a
// value that is not a list.
QList<CityOne> recordsOf(const Json &list);
// The records whose name holds the trimmed search text, whatever the case;
// all of them for an empty search.
QList<CityOne> filter(const QList<CityOne> &records, const QString &search);
// The name of the first record with that id, in capitals; empty when none.
QString chosenName(const QList<CityOne> &records, const QString &id);
// The largest of 0 and the ids of `categorie` that read as whole numbers.
qint64 highestId(const Json &categorie);

// The city sheet; `chosen` gets the id of the tapped row.
void showVilleSearchModal(QWidget *context, const QList<CityOne> &records, const QString &chosenId,
                          std::function<void(const QString &id)> chosen);
// The category sheet; `chosen` gets the tapped id, `create` a new name that
// no record holds yet (the sheet is closed by then).
void showCategorySearchModal(QWidget *context, const QList<CityOne> &records, const QString &chosenId,
                             std::function<void(const QString &id)> chosen,
                             std::function<void(const QString &name)> create);

} // namespace CityPickers
