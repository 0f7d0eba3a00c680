/*
 * Turns a queued change into a set of text names, so that two changes can be compared without
 * looking at their rows again. The table's name is first brought to one spelling, then its rule
 * picks from each row the id of the record itself and the ids of the records it depends on. Names
 * of the second kind carry a leading mark, which is how one flat set keeps both kinds apart. The
 * comparison at the end reads only such sets, so both changes must have been named by the same
 * rules.
 */
#include "services/change_identity.h"

#include <QHash>
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace change_identity {

// One table: the members that name its own record (the first present one
// counts; several joined with '+' make one identity), and the records it
// depends on, each as (their table, the member of this row that names it).
struct Rule {
    // The alternatives are tried in order and an inner list counts only when all its members are
    // present: a location-stock row with productId 7 and locationId 2 gives "7+2", and one without
    // locationId falls to stockId, then to id.
    std::vector<std::vector<const char *>> own;
    std::vector<std::pair<const char *, const char *>> dependsOn;
};

const QHash<QString, Rule> &rules()
{
    // Keys are the canonical spellings, so an alias belongs in canonicalTable and not here. The
    // same member can name different things (`pid` is a product's id in "stock" but the record's
    // own id in "paiement_dette"); the table put before the id keeps "product:7" and
    // "paiement_dette:7" apart.
    static const QHash<QString, Rule> table = {
        {QStringLiteral("vente"), {{{"vid"}}, {}}},
        {QStringLiteral("item"), {{{"id"}}, {{"vente", "vid"}}}},
        {QStringLiteral("product"), {{{"pid"}}, {}}},
        {QStringLiteral("stock"), {{{"sid"}}, {{"product", "pid"}}}},
        {QStringLiteral("abime"), {{{"aid"}}, {{"product", "pid"}}}},
        {QStringLiteral("inventory"), {{{"invid"}}, {{"product", "pid"}}}},
        {QStringLiteral("stock_alert"), {{{"productId"}}, {{"product", "productId"}}}},
        {QStringLiteral("stock_movement"), {{{"movementId"}, {"id"}}, {{"product", "productId"}}}},
        {QStringLiteral("product_location_stock"),
         {{{"productId", "locationId"}, {"stockId"}, {"id"}}, {{"product", "productId"}, {"location", "locationId"}}}},
        {QStringLiteral("location"), {{{"locationId"}, {"id"}}, {}}},
        {QStringLiteral("user"), {{{"uid"}}, {}}},
        {QStringLiteral("config"), {{{"cid"}}, {}}},
        {QStringLiteral("reglement"), {{{"rid"}}, {{"vente", "vid"}}}},
        {QStringLiteral("caisse"), {{{"cid"}}, {}}},
        {QStringLiteral("troc"), {{{"trocid"}}, {{"vente", "vid"}}}},
        {QStringLiteral("retour"), {{{"retour_id"}}, {{"vente", "vid"}}}},
        {QStringLiteral("convention"), {{{"convid"}}, {}}},
        {QStringLiteral("rendezvous"), {{{"rdvId"}}, {}}},
        {QStringLiteral("groupInventaire"), {{{"groupId"}}, {}}},
        {QStringLiteral("facture"), {{{"fid"}}, {{"vente", "vid"}}}},
        {QStringLiteral("depensecategory"), {{{"id"}}, {}}},
        {QStringLiteral("paiement_dette"), {{{"pid"}}, {}}},
        {QStringLiteral("pointDeVente"), {{{"pointDeVenteId"}}, {}}},
        {QStringLiteral("laboratoire"), {{{"lid"}}, {}}},
        {QStringLiteral("commande_cuisine"), {{{"ccid"}, {"vid"}}, {}}},
        {QStringLiteral("production_cuisine"), {{{"pcid"}}, {}}},
        {QStringLiteral("requisition"), {{{"rid"}}, {}}},
        {QStringLiteral("versement_recette"), {{{"vrid"}}, {}}},
        {QStringLiteral("versement_banque"), {{{"vbid"}}, {}}},
        {QStringLiteral("ventab"), {{{"vtid"}}, {{"vente", "vid"}}}},
        {QStringLiteral("tabale"), {{{"tabid"}}, {}}},
    };
    return table;
}

// The other spellings the service uses for a table.
QString canonicalTable(const QString &table)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("depense_category"), QStringLiteral("depensecategory")},
        {QStringLiteral("pos"), QStringLiteral("pointDeVente")},
        {QStringLiteral("commandesCuisine"), QStringLiteral("commande_cuisine")},
        {QStringLiteral("productioncuisine"), QStringLiteral("production_cuisine")},
        {QStringLiteral("versementrecette"), QStringLiteral("versement_recette")},
        {QStringLiteral("versementbanque"), QStringLiteral("versement_banque")},
    };
    // The match is exact, case included; a name without an alias comes back unchanged, even when
    // no rule knows it.
    return aliases.value(table, table);
}

// A member as text (the service sends some ids as numbers); empty when absent.
QString member(const Json &row, const char *name)
{
    const auto it = row.find(name);
    if (it == row.end() || it->is_null())
        return QString();
    if (it->is_string())
        return JsonText::toQString(it->get<std::string>()).trimmed();
    // 12 and "12" must read the same, or one record would get two identities. A fraction, a
    // boolean, a list or an object names nothing and counts as absent.
    if (it->is_number_integer() || it->is_number_unsigned())
        return JsonText::toQString(it->dump());
    return QString();
}

QString ownIdentity(const Rule &rule, const Json &row)
{
    for (const std::vector<const char *> &members : rule.own) {
        QStringList parts;
        for (const char *name : members) {
            const QString value = member(row, name);
            if (value.isEmpty())
                break;
            parts << value;
        }
        // A missing member stopped the inner loop early, so the count is short and the next
        // alternative is tried; half an identity is never returned.
        if (parts.size() == qsizetype(members.size()))
            return parts.join(QLatin1Char('+'));
    }
    return QString();
}

QString named(const QString &table, const QString &id)
{
    return table + QLatin1Char(':') + id;
}

// A record a change only depends on is marked apart from the ones it changes:
// two changes that depend on one record (two stock entries of a product)
// are not changes of one record.
constexpr QLatin1Char dependencyMark('>');

QString dependency(const QString &identity)
{
    return dependencyMark + identity;
}

// Whether `changer` changes a record `other` changes or depends on.
bool changesWhatTheOtherNames(const QSet<QString> &changer, const QSet<QString> &other)
{
    // With `changer` {product:7} and `other` {stock:3, >product:7}, the plain name is not found
    // but the marked one is, so the answer is yes. Marked names of `changer` are passed over,
    // since it does not change those records.
    return std::any_of(changer.cbegin(), changer.cend(), [&other](const QString &identity) {
        return !identity.startsWith(dependencyMark) && (other.contains(identity) || other.contains(dependency(identity)));
    });
}

} // namespace change_identity

namespace ChangeIdentity {

QSet<QString> of(const QString &table, const Json &rows, const QString &keyp)
{
    using namespace change_identity;
    QSet<QString> identities;
    const QString canonical = canonicalTable(table);
    const auto rule = rules().constFind(canonical);
    if (rule != rules().constEnd()) {
        const auto addRow = [&](const Json &row) {
            // A row that is not an object is passed over, so one malformed row does not lose the
            // names of the others.
            if (!row.is_object())
                return;
            if (const QString own = ownIdentity(*rule, row); !own.isEmpty())
                identities.insert(named(canonical, own));
            // Dependencies are collected even when the row's own id is missing, and a dependency
            // whose member is absent is left out.
            for (const auto &[other, name] : rule->dependsOn) {
                if (const QString id = member(row, name); !id.isEmpty())
                    identities.insert(dependency(named(QString::fromLatin1(other), id)));
            }
        };
        if (rows.is_array()) {
            for (const Json &row : rows)
                addRow(row);
        } else {
            // Rows may also be one bare object instead of a list.
            addRow(rows);
        }
    }
    // The '#' keeps a store key from passing for a business id: key 7 gives "product:#7", not
    // "product:7". One name found, even that of a dependency, is enough for the key not to be
    // used.
    if (identities.isEmpty())
        identities.insert(named(canonical, QStringLiteral("#") + keyp));
    return identities;
}

QSet<QString> of(const AllUpdate &update)
{
    return of(update.table.value_or(QString()), update.dataJson(), update.keyp.value_or(QString()));
}

// The fallback name made from the record key bears no mark, so it is kept as a changed record.
QSet<QString> changed(const QSet<QString> &identities)
{
    QSet<QString> out;
    for (const QString &identity : identities) {
        if (!identity.startsWith(change_identity::dependencyMark))
            out.insert(identity);
    }
    return out;
}

QStringList ownIds(const QString &table, const Json &rows)
{
    using namespace change_identity;
    QStringList ids;
    const auto rule = rules().constFind(canonicalTable(table));
    // Unlike `of`, a bare object gives nothing here: the rows must be a list.
    if (rule == rules().constEnd() || !rows.is_array())
        return ids;
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        for (const std::vector<const char *> &members : rule->own) {
            // A joined identity is no single id, so it is skipped: a location-stock row gives its
            // stockId, or its id when it has no stockId.
            if (members.size() != 1)
                continue;
            if (const QString id = member(row, members.front()); !id.isEmpty()) {
                ids << id;
                // One id per row at most, the first alternative present; the ids follow the order
                // of the rows and repeats are kept.
                break;
            }
        }
    }
    return ids;
}

bool sameRecord(const QSet<QString> &earlier, const QSet<QString> &later)
{
    using namespace change_identity;
    // Both directions are needed because the test is one-sided: a stock entry queued before a
    // change of its product is only caught by the second call. {stock:3, >product:7} and {stock:4,
    // >product:7} fail both, as their only common name is a marked one.
    return changesWhatTheOtherNames(earlier, later) || changesWhatTheOtherNames(later, earlier);
}

} // namespace ChangeIdentity
