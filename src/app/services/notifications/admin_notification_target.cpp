/*
 * Turns a notification's JSON into a target, a mode with its shop ids and business type codes, and
 * works out from it which shops receive the notification and how the target is worded on screen.
 * Parsing accepts several key spellings and both array and comma-separated values, so the later
 * steps see plain lists of trimmed text. The shop list is not stored: the caller passes it as JSON
 * to each method that needs it, and resolving and labelling read it afresh. The mode decides which
 * of the two stored lists counts.
 */
#include "services/notifications/admin_notification_target.h"

#include "services/notifications/admin_notification_json.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

// A list element as text: a null element reads "null".
QString targetElementText(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get_ref<const std::string &>());
    return JsonText::dumpText(value);
}

} // namespace

QString adminNotificationTargetModeName(AdminNotificationTargetMode mode)
{
    switch (mode) {
    case AdminNotificationTargetMode::businessTypes:
        return QStringLiteral("businessTypes");
    case AdminNotificationTargetMode::shops:
        return QStringLiteral("shops");
    case AdminNotificationTargetMode::all:
        // Leaving the switch here lets the final return serve both this mode and a value outside
        // the enum.
        break;
    }
    return QStringLiteral("all");
}

QString adminNotificationTargetModeText(AdminNotificationTargetMode mode)
{
    // The prefixed form is for output: fromNotification compares the mode with bare names such as
    // "shops".
    return QStringLiteral("AdminNotificationTargetMode.") + adminNotificationTargetModeName(mode);
}

AdminNotificationTarget::AdminNotificationTarget(AdminNotificationTargetMode mode, QStringList shopIds,
                                                 QStringList businessTypes)
    : m_mode(mode), m_shopIds(std::move(shopIds)), m_businessTypes(std::move(businessTypes))
{
}

// Reads one value or many into trimmed, non-empty texts, keeping their order and any duplicates.
// The text "3, 5,,7" gives 3, 5 and 7, and a single number gives a list of one.
QStringList AdminNotificationTarget::parseList(const Json &value)
{
    QStringList out;
    if (value.is_null() || value.is_discarded())
        return out;
    if (value.is_array()) {
        // Array elements are taken whole, not split at commas: ["3,5"] stays the one entry "3,5".
        // A null element is kept as the text "null", unlike a null value, which gives an empty
        // list.
        for (const Json &element : value) {
            const QString text = targetElementText(element).trimmed();
            if (!text.isEmpty())
                out << text;
        }
        return out;
    }
    const QString text = targetElementText(value).trimmed();
    if (text.isEmpty())
        return out;
    for (const QString &piece : text.split(u',')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

AdminNotificationTarget AdminNotificationTarget::fromNotification(const Json &notification)
{
    const QString modeText = JsonText::textOf(notification, "targetMode");
    // A mode text that matches none of the spellings below leaves the target on all shops.
    AdminNotificationTargetMode mode = AdminNotificationTargetMode::all;
    if (modeText == QStringLiteral("businessTypes") || modeText == QStringLiteral("types"))
        mode = AdminNotificationTargetMode::businessTypes;
    else if (modeText == QStringLiteral("shops") || modeText == QStringLiteral("shop"))
        mode = AdminNotificationTargetMode::shops;

    QStringList shopIds;
    // The first key found wins, even when its list turns out empty; the later spellings are not
    // tried as a second chance.
    if (adminNoteHas(notification, "shopIds"))
        shopIds = parseList(adminNoteMember(notification, "shopIds"));
    else if (adminNoteHas(notification, "shopId"))
        shopIds = parseList(adminNoteMember(notification, "shopId"));
    else
        shopIds = parseList(adminNoteMember(notification, "shopid"));

    QStringList types;
    if (adminNoteHas(notification, "businessTypes"))
        types = parseList(adminNoteMember(notification, "businessTypes"));
    else
        types = parseList(adminNoteMember(notification, "typebise"));

    // Without a mode, the shop ids alone decide: a shopId of "4,9" targets shops 4 and 9, and no
    // ids means every shop.
    if (!adminNoteHas(notification, "targetMode")) {
        if (shopIds.isEmpty())
            return AdminNotificationTarget(AdminNotificationTargetMode::all);
        return AdminNotificationTarget(AdminNotificationTargetMode::shops, shopIds);
    }
    return AdminNotificationTarget(mode, shopIds, types);
}

std::optional<QString> AdminNotificationTarget::shopIdOf(const Json &shop)
{
    QString id = JsonText::textOf(shop, "id");
    // The second key is read only when "id" is absent. An "id" that is present but blank yields no
    // id at all.
    if (!adminNoteHas(shop, "id"))
        id = JsonText::textOf(shop, "shopid");
    id = id.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

std::optional<QString> AdminNotificationTarget::typeCodeOf(const Json &shop)
{
    if (!adminNoteHas(shop, "typebise"))
        return std::nullopt;
    return JsonText::textOf(shop, "typebise");
}

QString AdminNotificationTarget::typeLabel(const std::optional<QString> &code)
{
    // A missing code and an empty one share a label, while an unknown code such as "9" is shown as
    // it stands.
    if (!code || code->isEmpty())
        return QStringLiteral("Autre");
    static const QHash<QString, QString> labels = {
        {QStringLiteral("1"), QStringLiteral("Boutique")},     {QStringLiteral("2"), QStringLiteral("Quincaillerie")},
        {QStringLiteral("3"), QStringLiteral("Salon")},        {QStringLiteral("4"), QStringLiteral("Pharmacie")},
        {QStringLiteral("5"), QStringLiteral("Restaurant")},   {QStringLiteral("6"), QStringLiteral("Pressing")},
    };
    return labels.value(*code, *code);
}

QStringList AdminNotificationTarget::resolveShopIds(const Json &shops) const
{
    // Explicit ids are returned as stored, without being looked up in the shop list, so this mode
    // works even when that list is not an array.
    if (m_mode == AdminNotificationTargetMode::shops)
        return m_shopIds;
    QStringList out;
    if (!shops.is_array())
        return out;
    if (m_mode == AdminNotificationTargetMode::businessTypes) {
        if (m_businessTypes.isEmpty())
            return out;
        const QSet<QString> codes(m_businessTypes.cbegin(), m_businessTypes.cend());
        // The result follows the order of the shop list, not of the type codes. Codes must match
        // exactly, and a shop lacking a code or an id is skipped.
        for (const Json &shop : shops) {
            const auto code = typeCodeOf(shop);
            const auto id = shopIdOf(shop);
            if (code && codes.contains(*code) && id)
                out << *id;
        }
        return out;
    }
    for (const Json &shop : shops) {
        if (const auto id = shopIdOf(shop))
            out << *id;
    }
    return out;
}

QString AdminNotificationTarget::shopName(const Json &shops, const QString &shopId)
{
    if (shops.is_array()) {
        for (const Json &shop : shops) {
            QString id = adminNoteHas(shop, "id") ? JsonText::textOf(shop, "id") : JsonText::textOf(shop, "shopid");
            if (id != shopId)
                continue;
            QString name = adminNoteHas(shop, "nom") ? JsonText::textOf(shop, "nom") : JsonText::textOf(shop, "name");
            if (!name.isEmpty())
                return name;
            // The first shop with this id ends the search; if it has no name, the label falls back
            // to the id, as in "Boutique 12".
            break;
        }
    }
    return QStringLiteral("Boutique ") + shopId;
}

QString AdminNotificationTarget::displayLabel(const Json &shops) const
{
    switch (m_mode) {
    case AdminNotificationTargetMode::shops: {
        if (m_shopIds.isEmpty())
            return QStringLiteral("Aucune boutique");
        if (m_shopIds.size() == 1)
            return shopName(shops, m_shopIds.first());
        // Sizes 0 and 1 have already returned, so index 1 exists. Two names are spelled out and
        // the rest counted: five ids end in " +3".
        QString label = shopName(shops, m_shopIds.at(0)) + QStringLiteral(", ") + shopName(shops, m_shopIds.at(1));
        if (m_shopIds.size() >= 3)
            label += QStringLiteral(" +") + QString::number(m_shopIds.size() - 2);
        return label;
    }
    case AdminNotificationTargetMode::businessTypes: {
        if (m_businessTypes.isEmpty())
            return QStringLiteral("Types non définis");
        QStringList labels;
        for (const QString &code : m_businessTypes)
            labels << typeLabel(code);
        // Counts the shops the types resolve to, not the types themselves; 0 and 1 take the
        // singular.
        const qsizetype count = resolveShopIds(shops).size();
        return labels.join(QStringLiteral(", ")) + QStringLiteral(" (") + QString::number(count) +
               QStringLiteral(" boutique") + (count >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(")");
    }
    case AdminNotificationTargetMode::all:
        break;
    }
    const qsizetype count = shops.is_array() ? qsizetype(shops.size()) : 0;
    return QStringLiteral("Toutes les boutiques (") + QString::number(count) + QStringLiteral(")");
}

QString AdminNotificationTarget::displaySubtitle() const
{
    switch (m_mode) {
    case AdminNotificationTargetMode::shops:
        if (m_shopIds.size() > 1)
            return QString::number(m_shopIds.size()) + QStringLiteral(" boutiques sélectionnées");
        return QStringLiteral("Boutique ciblée");
    case AdminNotificationTargetMode::businessTypes:
        return QStringLiteral("Groupe par type de boutique");
    case AdminNotificationTargetMode::all:
        break;
    }
    return QStringLiteral("Diffusion globale");
}

QList<QPair<QString, int>> AdminNotificationTarget::availableTypes(const Json &shops)
{
    QList<QPair<QString, int>> counts;
    QHash<QString, qsizetype> indexOf;
    if (shops.is_array()) {
        for (const Json &shop : shops) {
            // Shops without a type are grouped under the empty code, which typeLabel words as
            // "Autre".
            const QString code = typeCodeOf(shop).value_or(QString());
            const auto it = indexOf.constFind(code);
            if (it == indexOf.cend()) {
                // Stores the position the new pair is about to take, so it must run before the
                // append. Later shops with the same code then raise that pair's count in place.
                indexOf.insert(code, counts.size());
                counts.append({code, 1});
            } else {
                ++counts[*it].second;
            }
        }
    }
    // Sorting moves the pairs and makes the positions in indexOf stale, so it comes after all
    // counting. Codes 2, 1, 2 give "1" with 1 (Boutique), then "2" with 2 (Quincaillerie); equal
    // labels keep the order in which they were first seen.
    std::stable_sort(counts.begin(), counts.end(), [](const QPair<QString, int> &a, const QPair<QString, int> &b) {
        return typeLabel(a.first) < typeLabel(b.first);
    });
    return counts;
}
