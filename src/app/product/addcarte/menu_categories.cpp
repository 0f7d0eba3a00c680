/*
 * Turns the server's category replies, which come in several shapes, into uniform entries, and
 * keeps the form's choice consistent with them. The parse functions reduce a reply to objects with
 * a text id and a text label, and State holds the resulting lists along with the chosen labels
 * typec and sousCategorie. The choice is a label, not an id: typecId() finds the id again from the
 * label each time. The apply methods therefore work in order: lists first, then typec, then the
 * sub-categories that belong to it, then sousCategorie.
 */
#include "product/addcarte/menu_categories.h"

#include <algorithm>

namespace MenuCategories {

namespace {

// Ids may come as numbers or as strings, and this makes them comparable as text: 3 and "3" both
// give "3". Null gives an empty text, and other values their JSON form, such as true.
QString menuCategoryText(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return JsonText::toQString(value.dump());
}

// The first member of `names` whose value is not null.
const Json *menuCategoryFirst(const Json &object, std::initializer_list<const char *> names)
{
    if (!object.is_object())
        return nullptr;
    for (const char *name : names) {
        auto it = object.find(name);
        if (it != object.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

// Accepts more names than labelOf(), since it reads raw replies; menuCategoryEntry() then stores
// the label under "nom".
const Json *menuCategoryLabel(const Json &entry)
{
    return menuCategoryFirst(entry, {"nom", "label", "name", "title"});
}

Json menuCategoryEntry(const QString &id, const QString &nom)
{
    Json e = Json::object();
    e["id"] = JsonText::toStd(id);
    e["nom"] = JsonText::toStd(nom);
    return e;
}

} // namespace

QList<Json> defaultCategories()
{
    return {menuCategoryEntry("1", QStringLiteral("Entrées")), menuCategoryEntry("2", QStringLiteral("Plats")),
            menuCategoryEntry("3", QStringLiteral("Desserts")), menuCategoryEntry("4", QStringLiteral("Boissons")),
            menuCategoryEntry("5", QStringLiteral("FastFood"))};
}

QString labelOf(const Json &entry)
{
    const Json *label = menuCategoryFirst(entry, {"nom", "label"});
    return label ? menuCategoryText(*label) : QString();
}

QString normalizeId(const Json &value)
{
    return menuCategoryText(value).trimmed();
}

// Tries "categories", then "secteurs" if that gave nothing, then the built-in list, so a returned
// list is never empty. For example ["Pizza", {"id": 7, "name": "Plats"}] under "categories" gives
// the ids "Pizza" and "7".
std::optional<QList<Json>> parseCategories(const Json &reply)
{
    if (!reply.is_object())
        return defaultCategories();
    QList<Json> out;
    if (auto it = reply.find("categories"); it != reply.end() && !it->is_null()) {
        if (!it->is_array())
            return std::nullopt;
        for (const Json &entry : *it) {
            if (entry.is_string()) {
                const QString t = menuCategoryText(entry);
                out.append(menuCategoryEntry(t, t));
            } else if (const Json *label = menuCategoryLabel(entry)) {
                const Json *id = menuCategoryFirst(entry, {"id", "key"});
                const QString nom = menuCategoryText(*label);
                out.append(menuCategoryEntry(id ? menuCategoryText(*id) : nom, nom));
            }
        }
    }
    if (out.isEmpty()) {
        if (auto it = reply.find("secteurs"); it != reply.end() && it->is_array()) {
            for (const Json &entry : *it) {
                const Json *label = menuCategoryLabel(entry);
                if (!label)
                    continue;
                const Json *id = menuCategoryFirst(entry, {"id", "key"});
                const QString nom = menuCategoryText(*label).trimmed();
                out.append(menuCategoryEntry(id ? menuCategoryText(*id) : menuCategoryText(*label), nom));
            }
        }
    }
    if (out.isEmpty())
        return defaultCategories();
    return out;
}

// Collects from three places, one after the other: under each category, under each sector, and
// from a flat list. They add up rather than replace one another, so an entry found in two places
// comes out twice. categoryId serves only the nested entries whose parent id is an empty text.
QList<Json> parseSousCategories(const Json &reply, const std::optional<QString> &categoryId)
{
    QList<Json> out;
    if (!reply.is_object())
        return out;
    const QString fallback = categoryId.value_or(QString()).trimmed();
    auto addItem = [&out, &fallback](const Json &entry, const QString &parent) {
        const Json *label = menuCategoryLabel(entry);
        if (!label)
            return;
        const Json *id = menuCategoryFirst(entry, {"id", "key"});
        Json e = menuCategoryEntry(id ? menuCategoryText(*id) : menuCategoryText(*label), menuCategoryText(*label));
        if (!parent.isEmpty())
            e["categorie_id"] = JsonText::toStd(parent);
        else if (!fallback.isEmpty())
            e["categorie_id"] = JsonText::toStd(fallback);
        else
            e["categorie_id"] = nullptr;
        out.append(e);
    };
    auto listOf = [](const Json &object, std::initializer_list<const char *> names) -> const Json * {
        const Json *found = menuCategoryFirst(object, names);
        return found && found->is_array() ? found : nullptr;
    };
    if (auto it = reply.find("categories"); it != reply.end() && it->is_array()) {
        for (const Json &category : *it) {
            const Json *id = menuCategoryFirst(category, {"id", "key"});
            const Json *list = listOf(category, {"souscategories", "sousCategories", "sous_categories"});
            if (!id || !list)
                continue;
            for (const Json &entry : *list)
                if (entry.is_object())
                    addItem(entry, menuCategoryText(*id));
        }
    }
    if (auto it = reply.find("secteurs"); it != reply.end() && it->is_array()) {
        for (const Json &sector : *it) {
            const Json *sectorId = menuCategoryFirst(sector, {"id", "key"});
            const Json *categories = listOf(sector, {"categories", "souscategories"});
            if (!sectorId || !categories)
                continue;
            for (const Json &category : *categories) {
                if (!category.is_object())
                    continue;
                const Json *ownId = menuCategoryFirst(category, {"id", "key"});
                // A category without an id of its own files its entries under the sector's id.
                const QString parent = ownId ? menuCategoryText(*ownId) : menuCategoryText(*sectorId);
                if (const Json *list = listOf(category, {"souscategories", "sousCategories", "sous_categories"})) {
                    for (const Json &entry : *list)
                        if (entry.is_object())
                            addItem(entry, parent);
                } else if (!category.contains("nom")) {
                    // With neither a nested list nor a "nom", the item is itself taken as a
                    // sub-category: {"label": "Jus"} in sector 2 becomes "Jus" with categorie_id
                    // "2".
                    addItem(category, parent);
                }
            }
        }
    }
    // The first of these names that is not null decides: if it holds no list, the later ones are
    // not tried.
    if (const Json *flat = menuCategoryFirst(reply, {"souscategories", "sousCategories", "data", "items"}); flat && flat->is_array()) {
        for (const Json &entry : *flat) {
            const Json *label = menuCategoryLabel(entry);
            if (!label)
                continue;
            const Json *parentId = menuCategoryFirst(entry, {"categorie_id", "categorieId", "categorie", "category_id", "id_categorie"});
            const Json *parentName = menuCategoryFirst(entry, {"categorie_nom", "categorieNom", "category_name", "nom_categorie"});
            // Nothing around a flat entry tells its category, so one that names no parent is left
            // out.
            if (!parentId && !parentName)
                continue;
            const Json *id = menuCategoryFirst(entry, {"id", "key"});
            Json e = menuCategoryEntry(id ? menuCategoryText(*id) : menuCategoryText(*label), menuCategoryText(*label));
            e["categorie_id"] = parentId ? Json(JsonText::toStd(menuCategoryText(*parentId))) : Json(nullptr);
            e["categorie_nom"] = parentName ? Json(JsonText::toStd(menuCategoryText(*parentName))) : Json(nullptr);
            out.append(e);
        }
    }
    return out;
}

// One match is enough: the ids equal after trimming, or the names equal without regard to case. An
// entry with another id still belongs when its parent name is the category's label.
bool belongsTo(const Json &sous, const QString &categoryId, const QString &categoryLabel)
{
    const Json *parentId = menuCategoryFirst(sous, {"categorie_id", "categorieId", "categorie", "category_id", "id_categorie", "typec"});
    const Json *parentName = menuCategoryFirst(sous, {"categorie_nom", "categorieNom", "category_name", "nom_categorie"});
    if (parentId && normalizeId(*parentId) == categoryId.trimmed())
        return true;
    return parentName && normalizeId(*parentName).toLower() == categoryLabel.trimmed().toLower();
}

QList<Json> filterByCategory(const QList<Json> &items, const QString &categoryId, const QString &categoryLabel)
{
    // Without an id or a label there is nothing to compare with, so the list passes unfiltered.
    if (categoryId.trimmed().isEmpty() && categoryLabel.isEmpty())
        return items;
    QList<Json> out;
    for (const Json &item : items)
        if (belongsTo(item, categoryId, categoryLabel))
            out.append(item);
    return out;
}

QList<Json> State::effectiveCategories() const
{
    return categories.isEmpty() ? defaultCategories() : categories;
}

QStringList State::typeLabels() const
{
    QStringList out;
    for (const Json &c : effectiveCategories()) {
        const QString label = labelOf(c);
        if (!label.isEmpty())
            out << label;
    }
    return out;
}

// The id of the first entry labelled typec, else of the first entry. With the built-in list,
// "Desserts" gives "3" and an unknown label gives "1".
std::optional<QString> State::typecId() const
{
    const QList<Json> all = effectiveCategories();
    if (all.isEmpty())
        return std::nullopt;
    const Json *chosen = &all.first();
    for (const Json &c : all) {
        if (labelOf(c) == typec) {
            chosen = &c;
            break;
        }
    }
    auto it = chosen->find("id");
    if (it == chosen->end() || it->is_null())
        return std::nullopt;
    return menuCategoryText(*it);
}

// Never empty: a dash fills the list when no sub-category matches, so a box filled from it has a
// line to show.
QStringList State::sousTypeLabels() const
{
    const std::optional<QString> id = typecId();
    if (!id || id->isEmpty())
        return {QStringLiteral("—")};
    QStringList out;
    for (const Json &s : sousCategories) {
        if (!belongsTo(s, *id, typec))
            continue;
        const QString label = labelOf(s);
        if (!label.isEmpty())
            out << label;
    }
    if (out.isEmpty())
        out << QStringLiteral("—");
    return out;
}

void State::addCategoryLocally(const QString &name)
{
    const QList<Json> all = effectiveCategories();
    // Ids that are no whole number count as 0. After "1" to "5" the new id is "6"; after "a" and
    // "b" it is "1".
    qint64 maxId = 0;
    for (const Json &c : all) {
        bool ok = false;
        const qint64 id = c.contains("id") ? menuCategoryText(c["id"]).toLongLong(&ok) : 0;
        maxId = std::max(maxId, ok ? id : 0);
    }
    // Stores the effective list first: appending to an empty member would leave the new category
    // alone and drop the built-in ones from view.
    categories = all;
    categories.append(menuCategoryEntry(QString::number(all.isEmpty() ? 1 : maxId + 1), name.trimmed()));
    typec = name.trimmed();
    sousCategorie = sousTypeLabels().value(0, QStringLiteral("—"));
}

void State::addSousCategoryLocally(const QString &name, const QString &id)
{
    Json e = menuCategoryEntry(id, name.trimmed());
    // Filed under the chosen category so that belongsTo() finds it there.
    e["categorie_id"] = JsonText::toStd(parentId());
    sousCategories.append(e);
    sousCategorie = name.trimmed();
}

void State::applyCategoriesReply(const std::optional<QList<Json>> &loaded, const QList<Json> &sous)
{
    if (!loaded) {
        categories = defaultCategories();
        sousCategories.clear();
    } else {
        categories = *loaded;
    }
    const QStringList labels = typeLabels();
    if (!labels.contains(typec))
        typec = labels.value(0, QStringLiteral("Entrées"));
    // parentId() reads the new list and the repaired typec, so this cannot move up. After a
    // failure the list was cleared above, and sous is ignored.
    if (loaded)
        sousCategories = filterByCategory(sous, parentId(), typec);
    const QStringList sousLabels = sousTypeLabels();
    if (!sousLabels.contains(sousCategorie))
        sousCategorie = sousLabels.value(0, QStringLiteral("—"));
}

// A failed request empties the list, so sub-categories of a former choice do not stay on offer.
void State::applySousCategoriesReply(const std::optional<QList<Json>> &sous)
{
    if (!sous) {
        sousCategories.clear();
        sousCategorie = QStringLiteral("—");
        return;
    }
    sousCategories = filterByCategory(*sous, parentId(), typec);
    const QStringList labels = sousTypeLabels();
    if (!labels.contains(sousCategorie))
        sousCategorie = labels.value(0, QStringLiteral("—"));
}

// The sub-categories held may still be those of the former category, which belongsTo() leaves out;
// the dash then shows until the new ones are applied.
void State::selectCategory(const QString &label)
{
    typec = label;
    sousCategorie = sousTypeLabels().value(0, QStringLiteral("—"));
}

} // namespace MenuCategories
