/*
 * Converts a member's rights between three forms: the JSON text stored on the member, the ordered
 * RightsMap behind the switches, and the Json records built for a save. The table in areaRights
 * gives keys and defaults to defaults, rightsRecord and load, while newMemberRights and
 * editedRights set their values by role. load is the one function here that changes and saves
 * records; it reads the member's own text first, then the copy, and the later steps depend on what
 * the earlier ones wrote to the member.
 */
#include "shop/pages/equipe/member_rights.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "services/sync/row_values.h"

namespace MemberRights {

const QList<AreaRight> &areaRights()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. The keys are plain ASCII, which is what lets the code below read them with
    // fromLatin1; the labels and glyphs are not.
    static const QList<AreaRight> rights = {
        {"ventes", true, "Ventes / Caisse", "▣"},
        {"clients", true, "Clients", "☺"},
        {"stock", true, "Stock / Produits", "▤"},
        {"depenses", true, "Dépenses", "¤"},
        {"factures", true, "Factures", "▥"},
        {"rapports", false, "Rapports / Statistiques", "▲"},
        {"equipe", false, "Équipe", "☻"},
        {"config", false, "Paramètres / Configuration", "⚙"},
        {"pointDeVente", true, "Points de vente", "⌂"},
    };
    return rights;
}

std::optional<bool> valueOf(const RightsMap &rights, const QString &key)
{
    for (const auto &[k, v] : rights) {
        if (k == key)
            return v;
    }
    // An absent key stays distinct from a right that is set to false.
    return std::nullopt;
}

void setValue(RightsMap &rights, const QString &key, bool value)
{
    for (auto &[k, v] : rights) {
        if (k == key) {
            v = value;
            return;
        }
    }
    // A new key goes to the end, so the existing pairs keep their order.
    rights.append({key, value});
}

RightsMap defaults()
{
    RightsMap out;
    for (const AreaRight &r : areaRights())
        out.append({QString::fromLatin1(r.key), r.defaultValue});
    return out;
}

Json idArray(const QStringList &ids)
{
    Json out = Json::array();
    for (const QString &id : ids)
        out.push_back(JsonText::toStd(id));
    return out;
}

QStringList idsOf(const Json &array)
{
    QStringList out;
    // A value that is not an array gives an empty list, the same as an empty array; parseIdList
    // checks the type first because its callers need to tell the two apart.
    if (!array.is_array())
        return out;
    for (const Json &item : array) {
        // An item without a text form is dropped, so the result can be shorter than the array.
        if (std::optional<QString> text = RowValues::textForm(item))
            out << *text;
    }
    return out;
}

std::optional<QStringList> parseIdList(const QString &text)
{
    const std::optional<Json> decoded = JsonText::parse(text);
    // "[]" gives an empty list, while "{}" or broken text gives nothing.
    if (!decoded || !decoded->is_array())
        return std::nullopt;
    return idsOf(*decoded);
}

Json newMemberRights(const QString &role, const QStringList &pointDeVenteIds, const QStringList &laboratoireIds)
{
    // Role "3.1" is the laboratory case and any other role takes the point-of-sale case. Role "3"
    // with the id "7" gives ventes true, roleLabo false, pointDeVenteIds ["7"] and laboratoireIds
    // [].
    const bool labo = role == QLatin1String("3.1");
    Json rights = Json::object();
    for (const char *key : {"ventes", "clients", "stock", "depenses", "factures"})
        rights[key] = !labo;
    rights["rapports"] = false;
    rights["equipe"] = false;
    // A seller (a salon's "Coiffeur(se)") or a manager made here does not
    // change the shop's settings until the owner says so: the rights page
    // shows "Paramètres / Configuration" off by default, and so it is.
    rights["config"] = labo;
    rights["pointDeVente"] = !labo;
    rights["roleLabo"] = labo;
    // A laboratory member's record has no pointDeVenteIds key at all; load treats that as
    // incomplete and fills it from the member's own field.
    if (!labo)
        rights["pointDeVenteIds"] = idArray(pointDeVenteIds);
    rights["laboratoireIds"] = labo ? idArray(laboratoireIds) : Json::array();
    return rights;
}

Json editedRights(const std::optional<QString> &stored, const QString &role, const QStringList &pointDeVenteIds,
                  const QStringList &laboratoireIds)
{
    const bool labo = role == QLatin1String("3.1");
    Json rights;
    // Starting from the stored object keeps the keys this function does not set, such as rapports
    // and equipe. Missing, empty, unreadable or non-object text leaves rights null, and the block
    // below then builds a full record.
    if (stored && !stored->isEmpty()) {
        if (std::optional<Json> decoded = JsonText::parse(*stored); decoded && decoded->is_object())
            rights = *decoded;
    }
    if (!rights.is_object()) {
        rights = Json::object();
        for (const char *key : {"ventes", "clients", "stock", "depenses"})
            rights[key] = !labo;
        rights["factures"] = true;
        rights["rapports"] = false;
        rights["equipe"] = false;
        rights["config"] = true;
        rights["pointDeVente"] = !labo;
        rights["roleLabo"] = labo;
    }
    if (labo) {
        rights["roleLabo"] = true;
        for (const char *key : {"ventes", "clients", "stock", "depenses", "pointDeVente"})
            rights[key] = false;
        rights["config"] = true;
        rights["laboratoireIds"] = idArray(laboratoireIds);
        rights["pointDeVenteIds"] = Json::array();
    } else {
        // Only the laboratory flag and the id lists change here. The area switches stay as stored,
        // so saving the form does not turn back on a right that was switched off.
        rights["roleLabo"] = false;
        rights["pointDeVenteIds"] = idArray(pointDeVenteIds);
        rights["laboratoireIds"] = Json::array();
    }
    return rights;
}

Json rightsRecord(const RightsMap &rights, bool completeDefaults, const QStringList &pointDeVenteIds,
                  const QStringList &laboratoireIds)
{
    Json record = Json::object();
    for (const auto &[key, value] : rights)
        record[JsonText::toStd(key)] = value;
    // Runs after the view's values are in, so a default fills a gap and never replaces a choice.
    if (completeDefaults) {
        for (const AreaRight &r : areaRights()) {
            if (!record.contains(r.key))
                record[r.key] = r.defaultValue;
        }
    }
    record["pointDeVenteIds"] = idArray(pointDeVenteIds);
    record["laboratoireIds"] = idArray(laboratoireIds);
    return record;
}

std::shared_ptr<UserDroits> copyOf(const AllUser &member)
{
    auto box = Boxes::getUserDroits();
    // Null means either that the box could not be opened or that no copy has this uid.
    if (!box.ok())
        return nullptr;
    const QString uid = member.uid.value_or(QString());
    for (const auto &copy : box.value().values()) {
        if (copy && copy->uid.value_or(QString()) == uid)
            return copy;
    }
    return nullptr;
}

namespace {

void saveMember(AllUser &member)
{
    // A member outside the box keeps the change in memory only. A failed save is logged and the
    // caller carries on with the changed object.
    if (!member.isInBox())
        return;
    const StoreStatus saved = member.save();
    if (!saved.ok())
        Log::warn(QStringLiteral("[Droits] Enregistrement du membre impossible: ") + saved.errorString());
}

} // namespace

Loaded load(AllUser &member, const std::shared_ptr<UserDroits> &copy)
{
    Loaded out;
    enum class Source { None, Droits, Copy } source = Source::None;
    QString text = member.droits.value_or(QString());
    // The member's own text wins; the copy is read only when that text is empty, and it may be
    // null.
    if (!text.isEmpty())
        source = Source::Droits;
    else if (copy && !copy->droitsJson.value_or(QString()).isEmpty()) {
        source = Source::Copy;
        text = *copy->droitsJson;
    }

    // These defaults stand when there is no stored text or when it cannot be read as an object.
    out.rights = defaults();
    if (source != Source::None) {
        QString error;
        const std::optional<Json> decoded = JsonText::parse(text, &error);
        if (!decoded || !decoded->is_object()) {
            Log::write(QStringLiteral("⚠️ [Droits] Erreur lors du chargement des droits: ")
                       + (decoded ? QStringLiteral("les droits ne sont pas un objet") : error));
            source = Source::None;
        } else {
            const Json &o = *decoded;
            if (const Json *list = RowValues::member(o, "pointDeVenteIds"); list && list->is_array()) {
                // An empty list in the member's own rights does not clear the field, but one from
                // the copy does. With the field at ["4"] and a list of [], the field stays ["4"]
                // for Droits and becomes [] for Copy.
                if (!list->empty() || source == Source::Copy) {
                    member.pointDeVenteIds = JsonText::dumpText(idArray(idsOf(*list)));
                    saveMember(member);
                }
            }
            RightsMap rights;
            for (auto it = o.begin(); it != o.end(); ++it) {
                // Other booleans such as roleLabo are carried along, so a rewrite below does not
                // lose them.
                if (it->is_boolean() && it.key() != "pointDeVenteIds" && it.key() != "laboratoireIds")
                    rights.append({JsonText::toQString(it.key()), it->get<bool>()});
            }
            bool needsRewrite = !o.contains("pointDeVenteIds") || !o.contains("laboratoireIds");
            for (const AreaRight &r : areaRights()) {
                const Json *value = RowValues::member(o, r.key);
                // The loop above skipped non-boolean values, so this append cannot duplicate a
                // key. A "stock" stored as a text gets its default, true.
                if (!value || !value->is_boolean()) {
                    needsRewrite = true;
                    rights.append({QString::fromLatin1(r.key), r.defaultValue});
                } else if (value->get<bool>() != r.defaultValue) {
                    needsRewrite = true;
                }
            }
            out.rights = rights;
            if (source == Source::Droits && needsRewrite) {
                Json n = Json::object();
                for (const auto &[key, value] : rights)
                    n[JsonText::toStd(key)] = value;
                // The record's own list comes first, even when empty; the member's field is used
                // only when the key is absent.
                if (const Json *list = RowValues::member(o, "pointDeVenteIds"))
                    n["pointDeVenteIds"] = list->is_array() ? *list : Json::array();
                else
                    n["pointDeVenteIds"] = idArray(parseIdList(member.pointDeVenteIds.value_or(QString())).value_or(QStringList()));
                if (const Json *labos = RowValues::member(o, "laboratoireIds"))
                    n["laboratoireIds"] = *labos;
                else
                    n["laboratoireIds"] = Json::array();
                Log::write(QStringLiteral("🔄 [Droits] Mise à jour des droits avec les valeurs par défaut et pointDeVenteIds"));
                const QString normalised = JsonText::dumpText(n);
                member.droits = normalised;
                saveMember(member);
                // The copy receives the same text as the member, so both agree after a rewrite.
                if (copy) {
                    copy->droitsJson = normalised;
                    if (const StoreStatus saved = copy->save(); !saved.ok())
                        Log::warn(QStringLiteral("[Droits] Copie des droits non enregistrée: ") + saved.errorString());
                }
            } else if (source == Source::Copy) {
                // The copy's text is taken over unchanged; the next load then finds it on the
                // member and completes it there if needed.
                member.droits = text;
                saveMember(member);
            }
        }
    }

    // Read after the steps above because they may have replaced this field. Unreadable text leaves
    // the list empty.
    if (const QString field = member.pointDeVenteIds.value_or(QString()); !field.isEmpty()) {
        if (std::optional<QStringList> ids = parseIdList(field))
            out.pointDeVenteIds = *ids;
        else
            Log::write(QStringLiteral("Error loading point de vente IDs: le champ n'est pas une liste JSON"));
    }
    // Parsed again because the text may have been rewritten or taken from the copy since the first
    // read.
    if (const QString droits = member.droits.value_or(QString()); !droits.isEmpty()) {
        const std::optional<Json> decoded = JsonText::parse(droits);
        if (decoded && decoded->is_object()) {
            if (const Json *labos = RowValues::member(*decoded, "laboratoireIds"); labos && labos->is_array())
                out.laboratoireIds = idsOf(*labos);
        } else {
            Log::write(QStringLiteral("Error loading laboratoire IDs: les droits ne sont pas un objet JSON"));
        }
    }
    return out;
}

} // namespace MemberRights
