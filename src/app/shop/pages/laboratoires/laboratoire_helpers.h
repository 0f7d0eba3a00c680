#pragma once

#include "models/organisation_records.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <memory>

// What the kitchens list, the form and the workspace share.
namespace LaboratoireHelpers {

using LaboratoirePtr = std::shared_ptr<Laboratoire>;
using PointDeVentePtr = std::shared_ptr<PointDeVente>;

// Active points of sale, sorted by name in code-unit order.
QList<PointDeVentePtr> activePdvs();
// The name of the point of sale stored under `id`; the id when none.
QString pdvName(const QString &id);
// The names of the kitchen's points of sale joined with ", "; "—" when none.
QString pdvNames(const Laboratoire &labo);
// The seven members of the change row, in order.
Json changeRow(const Laboratoire &labo);
// Local time, ISO 8601 without zone, with milliseconds.
QString nowText();

} // namespace LaboratoireHelpers
