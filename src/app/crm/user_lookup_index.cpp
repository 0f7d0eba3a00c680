/*
 * Files each stored user under up to four ids, then answers name lookups by walking just the
 * entries filed under the id asked for. The inherited index is filled through readAll, entryOf and
 * groupsOf, and instance() runs ensure() before handing it out.
 */
#include "crm/user_lookup_index.h"

UserLookupIndex &UserLookupIndex::instance()
{
    // Made on first use and not deleted, so no destructor runs at exit.
    static auto *index = new UserLookupIndex;
    index->ensure();
    return *index;
}

void UserLookupIndex::readAll(const TypedBox<AllUser> &box, const std::function<void(const StoreKey &, const AllUser &)> &visit) const
{
    // Names the five fields to read: one that entryOf starts using has to be added here too.
    box.forEachRecordReading(visit, &AllUser::uid, &AllUser::token, &AllUser::auteur, &AllUser::telephone, &AllUser::nom);
}

UserLookupEntry UserLookupIndex::entryOf(const AllUser &user) const
{
    return UserLookupEntry{user.uid.value_or(QString()), user.token.value_or(QString()), user.auteur.value_or(QString()),
                           user.telephone.value_or(QString()), user.nom.value_or(QString())};
}

UserLookupIndex::Groups UserLookupIndex::groupsOf(const UserLookupEntry &entry) const
{
    Groups groups;
    // A user whose uid and token are both "A" gets one group "A", so is not listed twice under it.
    for (const QString *id : {&entry.uid, &entry.token, &entry.auteur, &entry.telephone})
        if (!id->isEmpty() && !groups.contains(*id))
            groups.append(*id);
    return groups;
}

std::optional<QString> UserLookupIndex::lastNameOf(const QString &id) const
{
    if (id.isEmpty())
        return std::nullopt;
    const Keys &keys = keysOf(id);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const UserLookupEntry *e = entry(*it);
        // A user's `auteur` is whoever created that record (a customer made
        // at the counter carries the seller's token): it names nobody.
        if (!e->nom.isEmpty() && (e->uid == id || e->token == id))
            return e->nom;
    }
    return std::nullopt;
}

std::optional<QString> UserLookupIndex::firstLabelByUidOrPhone(const QString &id) const
{
    if (id.isEmpty())
        return std::nullopt;
    for (const StoreKey &key : keysOf(id)) {
        const UserLookupEntry *e = entry(key);
        // An entry may be filed under `id` through its token or auteur, so the field is checked
        // again.
        if ((e->uid == id || e->telephone == id) && (!e->nom.isEmpty() || !e->telephone.isEmpty()))
            return e->nom.isEmpty() ? e->telephone : e->nom;
    }
    return std::nullopt;
}
