#pragma once

#include "models/boxes.h"
#include "models/record_index.h"

#include <optional>

// The users by each id a record of another box may name them with (uid,
// token, auteur, phone), with the name and phone a list shows, kept current
// by the box's change events: a card names its author through this, never
// through a pass over the users. One for the process.
struct UserLookupEntry {
    QString uid;
    QString token;
    QString auteur;
    QString telephone;
    QString nom;
};

class UserLookupIndex : public RecordIndex<AllUser, UserLookupEntry>
{
public:
    static UserLookupIndex &instance();
    // The name of the last user (box order) with a name whose token or uid
    // is `id`, as a lookup filled in that order names it.
    std::optional<QString> lastNameOf(const QString &id) const;
    // The name, else the phone, of the first user (box order) that has one
    // of them and whose uid or phone is `id`.
    std::optional<QString> firstLabelByUidOrPhone(const QString &id) const;

protected:
    StoreResult<TypedBox<AllUser>> openBox() const override { return Boxes::getUsers(); }
    void readAll(const TypedBox<AllUser> &box, const std::function<void(const StoreKey &, const AllUser &)> &visit) const override;
    UserLookupEntry entryOf(const AllUser &user) const override;
    Groups groupsOf(const UserLookupEntry &entry) const override;
};
