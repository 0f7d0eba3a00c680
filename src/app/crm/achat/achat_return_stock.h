#pragma once

#include "services/record_batch.h"
#include "services/stock/retour_service.h"

#include <QList>
#include <QString>

// Where the sound goods of a return go back to on this device: each
// location the sale took them from gets back what it still lacks of them.
namespace AchatReturnStock {

// Raises, in `batch`, the locations the sale `vid` took the undamaged
// lines' units from. A French error when a location could not be written.
QString backToLocations(const QString &vid, const QList<RetourService::Line> &lines, RecordBatch &batch);

} // namespace AchatReturnStock
