#pragma once

#include <QString>

class Preferences;

// After a full resynchronisation: restores an empty "role" preference from
// the rebuilt configurations and users. A stored role is never changed (the
// sign-in answer has priority). Never fails; never logs the token.
namespace RoleUpdate {

void updateRoleFromSync(Preferences &prefs, const QString &token);

} // namespace RoleUpdate
