#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The menu categories and sub-categories of the item form: the built-in
// five, the server's reply shapes, and which sub-category belongs to which
// category. Entries are JSON objects {"id", "nom"[, "categorie_id",
// "categorie_nom"]}, as the server names them.
namespace MenuCategories {

QList<Json> defaultCategories();
// The label of an entry: "nom", else "label", else "" (as text).
QString labelOf(const Json &entry);
QString normalizeId(const Json &value);

// Nothing when the reply's "categories" is present and not a list (an error).
std::optional<QList<Json>> parseCategories(const Json &reply);
QList<Json> parseSousCategories(const Json &reply, const std::optional<QString> &categoryId);

bool belongsTo(const Json &sousCategorie, const QString &categoryId, const QString &categoryLabel);
QList<Json> filterByCategory(const QList<Json> &items, const QString &categoryId, const QString &categoryLabel);

// The block's state, as the form holds it.
struct State {
    QList<Json> categories;
    QList<Json> sousCategories;
    QString typec = QStringLiteral("Entrées");
    QString sousCategorie = QStringLiteral("—");

    QList<Json> effectiveCategories() const;
    QStringList typeLabels() const;
    std::optional<QString> typecId() const;
    QStringList sousTypeLabels() const;
    // `typecId`, else `typec`.
    QString parentId() const { return typecId().value_or(typec); }

    // A category the server did not confirm, kept in this form only.
    void addCategoryLocally(const QString &name);
    void addSousCategoryLocally(const QString &name, const QString &id);
    // After a category reply (reply decoded, nothing on failure).
    void applyCategoriesReply(const std::optional<QList<Json>> &categories, const QList<Json> &sous);
    void applySousCategoriesReply(const std::optional<QList<Json>> &sous);
    void selectCategory(const QString &label);
};

} // namespace MenuCategories
