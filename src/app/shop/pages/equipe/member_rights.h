#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

class AllUser;
class UserDroits;

// A team member's rights record ("droits"): the nine area rights (JSON
// booleans), `roleLabo`, and the ids of the member's points of sale and
// laboratories. Kept in the member's field 13 and copied into "user_droits".
namespace MemberRights {

struct AreaRight {
    const char *key;
    bool defaultValue;
    const char *label;
    const char *glyph;
};
// In the order the "Droits" tab shows them.
const QList<AreaRight> &areaRights();

// Ordered key → value pairs, the values behind the switches.
using RightsMap = QList<std::pair<QString, bool>>;

std::optional<bool> valueOf(const RightsMap &rights, const QString &key);
void setValue(RightsMap &rights, const QString &key, bool value);
// The nine rights each with its default.
RightsMap defaults();

// A JSON array of texts.
Json idArray(const QStringList &ids);
// The texts of a JSON array text's items (numbers as their decimal text);
// nothing when the text is not a JSON array.
std::optional<QStringList> parseIdList(const QString &text);
QStringList idsOf(const Json &array);

// The rights of a member created in the form, by the role chosen.
Json newMemberRights(const QString &role, const QStringList &pointDeVenteIds, const QStringList &laboratoireIds);
// The rights written when a member is edited in the form.
Json editedRights(const std::optional<QString> &stored, const QString &role, const QStringList &pointDeVenteIds,
                  const QStringList &laboratoireIds);

// The detail screen's rights record of a save: the view's rights (completed
// with the missing defaults when asked) and the two id lists.
Json rightsRecord(const RightsMap &rights, bool completeDefaults, const QStringList &pointDeVenteIds,
                  const QStringList &laboratoireIds);

// What the detail screen shows after opening on a member.
struct Loaded {
    RightsMap rights;
    QStringList pointDeVenteIds;
    QStringList laboratoireIds;
};
// Reads the member's rights (from its field, else its copy), completes them
// and brings the stored texts in line; sends nothing.
Loaded load(AllUser &member, const std::shared_ptr<UserDroits> &copy);

// The member's copy in "user_droits", or none.
std::shared_ptr<UserDroits> copyOf(const AllUser &member);

} // namespace MemberRights
