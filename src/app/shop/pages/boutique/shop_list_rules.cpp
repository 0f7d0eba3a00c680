/*
 * Turns stored shop, user and account records into what a list of shops displays: the cards and
 * their order, the number of columns, the type label, the logo, the title name and the user's
 * role. The card, label and logo rules work on their arguments alone, while the name and role
 * lookups read the local users and configs boxes. Members of a JSON entry are read through text()
 * or RowValues::text(), so a missing one ends as an empty string or a fallback. No function here
 * changes a stored record.
 */
#include "shop/pages/boutique/shop_list_rules.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "services/sync/row_values.h"

#include <QRegularExpression>
#include <QSet>

namespace ShopListRules {

namespace {

// The length test keeps short plain words, which also fit the alphabet, from passing as pictures.
// A file name such as "shop_12.png" fails on its underscore and dot whatever its length.
bool shopBase64Like(const QString &value)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    return value.size() > 20 && pattern.match(value).hasMatch();
}

} // namespace

QString text(const Json &entry, const char *key)
{
    return RowValues::text(entry, key).value_or(QString());
}

// With ids 3, 5, 3, 8 and current shop 8, the result is 8, 3, 5. An empty current id matches no
// entry, since entries without an id were dropped, and leaves the order as it was.
QList<Json> cardsOf(const QList<Json> &shops, const std::optional<QString> &currentShopId,
                    const std::optional<Json> &current)
{
    QList<Json> unique;
    QSet<QString> seen;
    seen.reserve(shops.size());
    for (const Json &entry : shops) {
        if (!entry.is_object())
            continue;
        const QString id = text(entry, "shopid");
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        unique.append(entry);
    }
    if (!currentShopId)
        return unique;
    if (current && !currentShopId->isEmpty() && !seen.contains(*currentShopId) && current->is_object()) {
        // The id is written on a copy because `current` may come without one; the passes below
        // would then not recognise the card as the current shop.
        Json entry = *current;
        entry["shopid"] = JsonText::toStd(*currentShopId);
        unique.prepend(entry);
    }
    QList<Json> ordered;
    ordered.reserve(unique.size());
    for (const Json &entry : unique)
        if (text(entry, "shopid") == *currentShopId)
            ordered.append(entry);
    for (const Json &entry : unique)
        if (text(entry, "shopid") != *currentShopId)
            ordered.append(entry);
    return ordered;
}

// The limits are strict: a width of exactly 1400 gives 2 columns, 1401 gives 3.
int columnsForWidth(double width)
{
    if (width > 1800)
        return 4;
    if (width > 1400)
        return 3;
    if (width > 1000)
        return 2;
    return 1;
}

// A code that is not all digits is taken as a label and comes back untouched. For numbers the
// fixed names win over `categories`: " 2 " gives "Quincaillerie" even if a category has id 2,
// while "9" takes the `nom` of category 9, or stays "9" when there is none.
QString typeLabel(const std::optional<QString> &code, const Json &categories)
{
    if (!code || code->isEmpty())
        return QString();
    const QString trimmed = code->trimmed();
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    if (!digits.match(trimmed).hasMatch())
        return *code;
    static const QList<std::pair<QString, QString>> fixed = {
        {QStringLiteral("1"), QStringLiteral("Boutique")},   {QStringLiteral("2"), QStringLiteral("Quincaillerie")},
        {QStringLiteral("3"), QStringLiteral("Salon")},      {QStringLiteral("4"), QStringLiteral("Pharmacie")},
        {QStringLiteral("5"), QStringLiteral("Restaurant")}};
    for (const auto &[key, label] : fixed)
        if (key == trimmed)
            return label;
    if (categories.is_array()) {
        for (const Json &category : categories) {
            if (!category.is_object() || text(category, "id") != trimmed)
                continue;
            const std::optional<QString> nom = RowValues::text(category, "nom");
            return nom ? *nom : *code;
        }
    }
    return *code;
}

Logo listLogo(const std::optional<QString> &logo)
{
    Logo out;
    if (!logo || logo->isEmpty() || *logo == QLatin1String("default.png"))
        return out;
    QString value = logo->trimmed();
    // The part after the last comma is the picture itself. With no comma, lastIndexOf() gives -1
    // and the whole value is kept.
    if (value.startsWith(QLatin1String("data:image")))
        value = value.mid(value.lastIndexOf(QLatin1Char(',')) + 1);
    if (shopBase64Like(value)) {
        const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            out.kind = Logo::Kind::Picture;
            out.bytes = *decoded;
            return out;
        }
        Log::write(QStringLiteral("⚠️ Erreur décodage base64: données invalides"));
    }
    // Reached by plain file names and by text that looked like base64 but did not decode. A value
    // of blanks alone keeps the default logo.
    if (!value.isEmpty()) {
        out.kind = Logo::Kind::File;
        out.reference = value;
    }
    return out;
}

// Unlike listLogo(), this takes bare base64: a value starting with "data:image" fails the pattern
// on its colon and gives empty bytes.
QByteArray sellerLogo(const std::optional<QString> &logo)
{
    const QString value = logo.value_or(QString()).trimmed();
    if (value.isEmpty() || value.contains(QLatin1String("default.png")) || !shopBase64Like(value))
        return QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        // A logo can be very long, so the log gets its first 40 characters.
        Log::write(QStringLiteral("Error decoding logo base64: données invalides - logo: ") + value.left(40));
        return QByteArray();
    }
    return *decoded;
}

bool usableName(const std::optional<QString> &value)
{
    return value && !value->isEmpty() && *value != QLatin1String("null") && *value != QLatin1String("aucun");
}

QString displayName(const std::optional<QString> &nom, const std::optional<QString> &name,
                    const std::optional<QString> &prenom)
{
    const std::optional<QString> last = nom ? nom : name;
    if (usableName(prenom) && usableName(last))
        return *prenom + QLatin1Char(' ') + *last;
    if (usableName(last))
        return *last;
    if (usableName(prenom))
        return *prenom;
    return last.value_or(QString());
}

std::optional<QString> nameFromUsers(const QString &token, const QString &uid)
{
    auto box = Boxes::getUsers();
    if (!box.ok())
        return std::nullopt;
    for (const auto &user : box.value().values()) {
        if (!user)
            continue;
        // An empty token or uid is not compared: a record without that field reads as an empty
        // string and would otherwise match.
        const bool mine = (!token.isEmpty() && user->token.value_or(QString()) == token)
                          || (!uid.isEmpty() && user->uid.value_or(QString()) == uid);
        if (!mine)
            continue;
        const QString nom = user->nom.value_or(QString()).trimmed();
        // The first matching record decides, so a blank name there ends the search with nothing.
        return nom.isEmpty() ? std::nullopt : std::optional<QString>(nom);
    }
    return std::nullopt;
}

bool isAgent(const std::optional<Preferences::Value> &agent)
{
    if (!agent)
        return false;
    if (const QString *text = std::get_if<QString>(&*agent))
        return text->trimmed() == QLatin1String("1");
    if (const qint64 *number = std::get_if<qint64>(&*agent))
        return *number == 1;
    return false;
}

std::optional<QString> resolvedRole(const QString &token, const QString &uid, const QString &telephone)
{
    // The token is compared below without an empty test of its own, so an empty one has to stop
    // here before it matches records that lack a uid or token.
    if (token.isEmpty())
        return std::nullopt;
    if (auto configs = Boxes::getConfigs(); configs.ok()) {
        for (const auto &config : configs.value().values()) {
            if (!config)
                continue;
            const QString configUid = config->uid.value_or(QString());
            const bool mine = configUid == token || (!uid.isEmpty() && configUid == uid)
                              || (!telephone.isEmpty() && config->telephone.value_or(QString()) == telephone);
            if (!mine)
                continue;
            if (const QString role = config->role.value_or(QString()); !role.isEmpty())
                return role;
            // The first matching account ends this search even when its role is empty; the users
            // box is asked next.
            break;
        }
    } else {
        Log::write(QStringLiteral("Erreur récupération rôle depuis configs: ") + configs.errorString());
    }
    if (auto users = Boxes::getUsers(); users.ok()) {
        for (const auto &user : users.value().values()) {
            if (!user)
                continue;
            const bool mine = (!uid.isEmpty() && user->uid.value_or(QString()) == uid) || user->token.value_or(QString()) == token;
            if (!mine)
                continue;
            if (const QString role = user->role.value_or(QString()); !role.isEmpty())
                return role;
            break;
        }
    } else {
        Log::write(QStringLiteral("Erreur récupération rôle depuis users: ") + users.errorString());
    }
    return std::nullopt;
}

} // namespace ShopListRules
