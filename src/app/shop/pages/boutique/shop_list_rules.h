#pragma once

#include "platform/json.h"
#include "platform/preferences.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The pure rules of the shop-list screens: which cards, in what order and
// grid, with what labels and logos.
namespace ShopListRules {

// The text form of a member; empty when absent or null.
QString text(const Json &entry, const char *key);

// One card per shop id (the first entry of each), entries without an id
// and non-objects left out; the current shop first, the others in order.
// A current shop the list does not hold yet (a shop just created, a list
// the service sent before it) has its card all the same, made of
// `current` when given.
QList<Json> cardsOf(const QList<Json> &shops, const std::optional<QString> &currentShopId,
                    const std::optional<Json> &current = std::nullopt);

// 4 columns above 1800, 3 above 1400, 2 above 1000, else 1.
int columnsForWidth(double width);

// The business-type chip's text.
QString typeLabel(const std::optional<QString> &code, const Json &categories);

// A shop logo as the full list shows it.
struct Logo {
    enum class Kind { Default, Picture, File };
    Kind kind = Kind::Default;
    QByteArray bytes;  // Picture
    QString reference; // File
};
Logo listLogo(const std::optional<QString> &logo);
// The seller's list shows inline pictures only.
QByteArray sellerLogo(const std::optional<QString> &logo);

// The seller's title: the user's names from the preferences, else the
// name of the user's own record; "" when none is usable.
QString displayName(const std::optional<QString> &nom, const std::optional<QString> &name,
                    const std::optional<QString> &prenom);
bool usableName(const std::optional<QString> &text);
// The name of the user's record (matched by its uid or the user's own
// token, never by who created it); nothing when none matches.
std::optional<QString> nameFromUsers(const QString &token, const QString &uid);
// Platform staff: "agent" holds "1" (blanks aside) or the integer 1.
bool isAgent(const std::optional<Preferences::Value> &agent);

// The role the shop list resolves for the signed-in user from the local
// records: the account record of the user, else the user's own record.
// Only read; the switch alone writes the "role" preference.
std::optional<QString> resolvedRole(const QString &token, const QString &uid, const QString &telephone);

} // namespace ShopListRules
