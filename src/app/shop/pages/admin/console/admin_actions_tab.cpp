/*
 * Turns the administrator statistics held by the provider into a searchable user list, a staff
 * list and a details dialog with a staff switch. Rows are kept as positions into those statistics,
 * a search yields row numbers, and a card's entry is made only when the grid asks for that card. A
 * change of provider state rebuilds the rows, reapplies the search and refits the heights, in that
 * order. The switch sends a request, patches the statistics in place on success, reloads them and
 * reopens the details. The widgets share one state object, which must be filled by build() before
 * any list is refreshed.
 */
#include "shop/pages/admin/console/admin_actions_tab.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "platform/api_client.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/notifications/admin_notification_json.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/super_admin_provider.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace AdminUsersRules {

namespace {

// Gives a reference in every case, so callers can loop without checking. The fallback is static
// because a reference to a local array would dangle once the function returns.
const Json &usersList(const Json &stats, const char *key)
{
    static const Json empty = Json::array();
    if (!stats.is_object())
        return empty;
    const auto it = stats.find(key);
    return it != stats.end() && it->is_array() ? *it : empty;
}

// Lower-cased here because setSearch() lower-cases the typed text and the match itself compares
// letter for letter.
QString usersLower(const Json &map, const char *key)
{
    return JsonText::textOf(map, key).toLower();
}

// The shop name a plain user's entry carries.
QString usersShopName(const Json &user, const QHash<QString, QString> &shopNames)
{
    // With shopid 7, the entry shows the name listed for shop 7, or "Boutique 7" when the
    // statistics list no such shop.
    if (!adminNoteHas(user, "shopid"))
        return QStringLiteral("Aucune boutique");
    const QString id = JsonText::textOf(user, "shopid");
    const auto it = shopNames.constFind(id);
    return it != shopNames.constEnd() ? it.value() : QStringLiteral("Boutique ") + id;
}

// Appends a copy of the user with two added keys, shopId and shopName, which the cards and the
// search read. The source key is the lower-case shopid, and it stays in the copy beside the new
// shopId.
void usersPlainEntry(const Json &user, const QHash<QString, QString> &shopNames, std::vector<Json> &out)
{
    Json entry = user;
    entry["shopId"] = adminNoteHas(user, "shopid") ? JsonText::toStd(JsonText::textOf(user, "shopid")) : std::string("N/A");
    entry["shopName"] = JsonText::toStd(usersShopName(user, shopNames));
    out.push_back(std::move(entry));
}

// Spreads one staff member over his shops: two shops give two entries with the same person but
// their own shopId, shopName and role. A member without a usable shop still gets one entry, so he
// does not vanish from the list.
void usersStaffEntries(const Json &staff, const QHash<QString, QString> &shopNames, std::vector<Json> &out)
{
    const auto shopsIt = staff.find("shops");
    Json shops = Json::array();
    // Elements that are not objects are dropped first, so a list holding nothing but such elements
    // counts as empty below and takes the plain entry.
    if (shopsIt != staff.end() && shopsIt->is_array()) {
        for (const Json &shop : *shopsIt) {
            if (shop.is_object())
                shops.push_back(shop);
        }
    }
    if (shops.empty()) {
        usersPlainEntry(staff, shopNames, out);
        return;
    }
    for (const Json &shop : shops) {
        Json entry = staff;
        QString shopId = QStringLiteral("N/A");
        // The shop may carry its number as shopid or as id; shopid wins when both are there.
        if (adminNoteHas(shop, "shopid"))
            shopId = JsonText::textOf(shop, "shopid");
        else if (adminNoteHas(shop, "id"))
            shopId = JsonText::textOf(shop, "id");
        entry["shopId"] = JsonText::toStd(shopId);
        entry["shopName"] = JsonText::toStd(adminNoteHas(shop, "nom") ? JsonText::textOf(shop, "nom") : QStringLiteral("Boutique sans nom"));
        // The role held in this shop goes before the member's general role, and "N/A" is left when
        // neither is given. The badge on the card therefore speaks for the shop named on that same
        // card.
        QString role = QStringLiteral("N/A");
        if (adminNoteHas(shop, "role"))
            role = JsonText::textOf(shop, "role");
        else if (adminNoteHas(staff, "role"))
            role = JsonText::textOf(staff, "role");
        entry["role"] = JsonText::toStd(role);
        // Each entry carries the whole filtered list, not just its own shop, in place of the raw
        // one.
        entry["shops"] = shops;
        out.push_back(std::move(entry));
    }
}

// Maps shop id to name once, so that naming a user's shop is a hash lookup instead of a walk
// through all shops. If an id occurs twice, the later shop's name replaces the earlier one.
QHash<QString, QString> usersShopNames(const Json &stats)
{
    QHash<QString, QString> names;
    for (const Json &shop : usersList(stats, "shops")) {
        if (!adminNoteHas(shop, "id"))
            continue;
        names.insert(JsonText::textOf(shop, "id"),
                     adminNoteHas(shop, "nom") ? JsonText::textOf(shop, "nom") : QStringLiteral("Boutique sans nom"));
    }
    return names;
}

} // namespace

// The role is compared as text, so callers pass it through JsonText::textOf first. Whatever is not
// "1" to "4", including the "N/A" that callers use for a missing role, falls to the last line.
RoleLabel roleLabel(const QString &role)
{
    if (role == QLatin1String("4"))
        return {QStringLiteral("Propriétaire"), Hue::Purple, QStringLiteral("◉")};
    if (role == QLatin1String("3"))
        return {QStringLiteral("Employé"), Hue::Blue, QStringLiteral("▣")};
    if (role == QLatin1String("2"))
        return {QStringLiteral("Manager"), Hue::Orange, QStringLiteral("⚙")};
    if (role == QLatin1String("1"))
        return {QStringLiteral("Admin"), Hue::Red, QStringLiteral("✪")};
    return {QStringLiteral("Utilisateur"), Hue::Grey, QStringLiteral("●")};
}

// Builds every entry through UserRows, so the order and content are those of the tab's own rows.
// The tab itself asks for single rows instead, which spares it this full copy.
std::vector<Json> buildUsersList(const Json &stats)
{
    const UserRows rows(stats);
    std::vector<Json> entries;
    entries.reserve(std::size_t(rows.size()));
    for (int row = 0; row < rows.size(); ++row)
        entries.push_back(rows.entryAt(stats, row));
    return entries;
}

// The shop names are gathered once for the whole list; they serve the members who have no shop
// list of their own.
std::vector<Json> buildStaffList(const Json &stats)
{
    const QHash<QString, QString> names = usersShopNames(stats);
    std::vector<Json> entries;
    for (const Json &staff : usersList(stats, "userAdmin")) {
        if (staff.is_object())
            usersStaffEntries(staff, names, entries);
    }
    return entries;
}

namespace {
// A control character that is not typed in names or phone numbers, so it can mark the border
// between two texts of a haystack.
constexpr QChar usersSeparator = QChar(0x1F);
}

// Joins the full name, first name, last name, phone and shop name, for example "ana
// roy|ana|roy|0601|nord" with the separator shown as a bar. Searching "ana r" hits the full name,
// while "roy 06" finds nothing because it would have to cross a border.
QString SearchIndex::haystackOf(const Json &entry, const QString &shopName)
{
    const QString first = usersLower(entry, "prenom");
    const QString last = usersLower(entry, "nom");
    // Trimmed so that a person with just one of the two names does not start or end with a stray
    // space.
    QString text = (first + u' ' + last).trimmed();
    text += usersSeparator + first + usersSeparator + last + usersSeparator + usersLower(entry, "telephone") + usersSeparator +
            shopName.toLower();
    return text;
}

// Expects entries that already hold shopName, as the list builders make them. Haystack i belongs
// to entry i, and filter() relies on that.
SearchIndex::SearchIndex(const std::vector<Json> &entries)
{
    m_haystacks.reserve(entries.size());
    for (const Json &entry : entries)
        m_haystacks.push_back(haystackOf(entry, JsonText::textOf(entry, "shopName")));
}

// Returns positions in ascending order, so the filtered list keeps the order of the full one. The
// search text must already be lower-case; nothing is converted here.
std::vector<int> SearchIndex::filter(const QString &search) const
{
    std::vector<int> kept;
    // An empty search keeps every position: three haystacks give 0, 1, 2.
    if (search.isEmpty()) {
        kept.resize(m_haystacks.size());
        for (int i = 0; i < int(kept.size()); ++i)
            kept[std::size_t(i)] = i;
        return kept;
    }
    // The separator keeps a match inside one of the texts.
    if (search.contains(usersSeparator))
        return kept;
    for (int i = 0; i < int(m_haystacks.size()); ++i) {
        if (m_haystacks[std::size_t(i)].contains(search))
            kept.push_back(i);
    }
    return kept;
}

// Remembers where the users stand in the statistics instead of copying them; just the staff
// entries are built at once. The positions hold for the array they were taken from, so the rows
// must be made anew when the statistics are replaced.
UserRows::UserRows(const Json &stats)
{
    const Json &users = usersList(stats, "users");
    m_users.reserve(users.size());
    for (std::size_t i = 0; i < users.size(); ++i) {
        // Elements that are not objects get no row. For an object, a null and another object, the
        // positions kept are 0 and 2, so row 1 stands for element 2.
        if (users[i].is_object())
            m_users.push_back(i);
    }
    // The staff rows follow the user rows. They are copies, so a later change in the statistics
    // does not reach them until the rows are rebuilt.
    m_staff = buildStaffList(stats);
}

// Built at the first call and then kept for the life of these rows, even if other statistics are
// passed later.
const QHash<QString, QString> &UserRows::shopNames(const Json &stats) const
{
    if (!m_shopNames)
        m_shopNames = usersShopNames(stats);
    return *m_shopNames;
}

// Makes the entry for one row on demand. With positions 0 and 2 and three staff entries, row 1
// reads users[2], row 2 is the first staff entry and row 4 the last; row 5 gives an empty object.
Json UserRows::entryAt(const Json &stats, int row) const
{
    // A row number left over from an earlier, longer list ends here with an empty object instead
    // of an access past the end.
    if (row < 0 || row >= size())
        return Json::object();
    if (std::size_t(row) >= m_users.size())
        return m_staff[std::size_t(row) - m_users.size()];
    const Json &users = usersList(stats, "users");
    const std::size_t at = m_users[std::size_t(row)];
    // The statistics are passed in anew on each call, so the array may be shorter than when the
    // positions were taken.
    if (at >= users.size())
        return Json::object();
    // usersPlainEntry() appends to a list; a list of one lets this path use the same code as the
    // staff entries without shops.
    std::vector<Json> one;
    usersPlainEntry(users[at], shopNames(stats), one);
    return one.front();
}

// Gives row numbers that entryAt() understands. The haystacks are made at the first real search
// and reused for each later keystroke until the rows are replaced.
std::vector<int> UserRows::filter(const Json &stats, const QString &search)
{
    // Answered without the index, so showing the full list never pays for building the haystacks.
    if (search.isEmpty()) {
        std::vector<int> all(static_cast<std::size_t>(size()));
        for (int i = 0; i < size(); ++i)
            all[std::size_t(i)] = i;
        return all;
    }
    if (!m_index) {
        const Json &users = usersList(stats, "users");
        const QHash<QString, QString> &names = shopNames(stats);
        std::vector<QString> haystacks;
        haystacks.reserve(std::size_t(size()));
        for (const std::size_t at : m_users) {
            // A position beyond the array gets an empty haystack rather than none, because
            // skipping it would shift every following haystack away from its row.
            if (at < users.size())
                haystacks.push_back(SearchIndex::haystackOf(users[at], usersShopName(users[at], names)));
            else
                haystacks.emplace_back();
        }
        // Staff go after the users, in the same order as entryAt() counts rows. They already carry
        // their shopName, so no lookup is needed.
        for (const Json &entry : m_staff)
            haystacks.push_back(SearchIndex::haystackOf(entry, JsonText::textOf(entry, "shopName")));
        m_index.emplace(std::move(haystacks));
    }
    return m_index->filter(search);
}

// Either name alone is enough, since trimming removes the joining space. With neither, id 12 is
// shown as "Utilisateur 12".
QString displayName(const Json &entry)
{
    const QString name = (JsonText::textOf(entry, "prenom") + u' ' + JsonText::textOf(entry, "nom")).trimmed();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Utilisateur ") + JsonText::textOf(entry, "id", QStringLiteral("N/A"));
}

// An empty result tells ActionsAvatar to keep the role icon. That happens for a missing or blank
// name, for the stock picture and when no base address is known. Encoding turns "a/b.png" into
// "a%2Fb.png", so a slash in the name adds no folder level.
QString avatarUrl(const Json &entry)
{
    const QString avatar = JsonText::textOf(entry, "avatar").trimmed();
    if (avatar.isEmpty() || avatar == QLatin1String("default.png"))
        return QString();
    const QString base = serviceBaseAddress();
    if (base.isEmpty())
        return QString();
    // The name stays one file name of the folder.
    return base + QStringLiteral("/public/uploads/users/") + QString::fromUtf8(QUrl::toPercentEncoding(avatar));
}

// Accepts the flag in three forms: true, the number 1 or the text "1". Anything else, such as 2,
// "true", null or a missing key, means the user is not staff.
bool isAgent(const Json &entry)
{
    const auto it = entry.find("agent");
    if (!entry.is_object() || it == entry.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() == 1;
    if (it->is_string())
        return it->get<std::string>() == "1";
    return false;
}

// Each stage runs only if the earlier ones found nothing, and a match among the staff ends the
// search even when that member has no shops. Stages one and two copy a list stored with the
// person; stages three and four go through the shops and look for the person.
std::vector<Json> associatedShops(const Json &stats, const QString &id)
{
    Log::write(QStringLiteral("🔍 [UserDetails] Recherche des boutiques de l'utilisateur ") + id);
    std::vector<Json> found;
    // Shared by the first two stages. Elements that are not objects are logged and left out, so
    // callers may treat each result as an object.
    auto copyShops = [&found](const Json &shops, const QString &where) {
        if (!shops.is_array()) {
            Log::write(QStringLiteral("⚠️ [UserDetails] shops n'est pas une liste (") + where + QStringLiteral(")"));
            return;
        }
        for (const Json &shop : shops) {
            if (shop.is_object())
                found.push_back(shop);
            else
                Log::write(QStringLiteral("⚠️ [UserDetails] Boutique ignorée (pas un objet) (") + where + QStringLiteral(")"));
        }
    };
    bool staffFound = false;
    for (const Json &staff : usersList(stats, "userAdmin")) {
        if (staff.is_object() && JsonText::textOf(staff, "id") == id) {
            Log::write(QStringLiteral("🔍 [UserDetails] Étape 1: membre Team Admin"));
            // Kept apart from whether shops were found: being staff closes the later stages even
            // with an empty result.
            staffFound = true;
            const auto shops = staff.find("shops");
            if (shops != staff.end())
                copyShops(*shops, QStringLiteral("userAdmin"));
            break;
        }
    }
    if (!staffFound) {
        for (const Json &user : usersList(stats, "users")) {
            if (!user.is_object() || JsonText::textOf(user, "id") != id)
                continue;
            const auto shops = user.find("shops");
            // A user without a shop list does not end the loop, so a later entry with the same id
            // may still supply one. An empty list does end it, and stage three follows.
            if (shops != user.end() && shops->is_array()) {
                Log::write(QStringLiteral("🔍 [UserDetails] Étape 2: boutiques de l'utilisateur"));
                copyShops(*shops, QStringLiteral("users"));
                break;
            }
        }
    }
    // An id such as "N/A" is not a number; ok records that, since the 0 used in its place could be
    // mistaken for a real value.
    bool ok = false;
    const qint64 number = id.toLongLong(&ok);
    const qint64 idNumber = ok ? number : 0;
    const Json &shops = usersList(stats, "shops");
    if (found.empty() && !staffFound) {
        for (const Json &shop : shops) {
            if (!shop.is_object())
                continue;
            const auto owner = shop.find("user_id");
            if (owner == shop.end() || owner->is_null())
                continue;
            // A numeric owner is compared as a number and any other as text, so both 12 and "12"
            // match the id "12". The ok check keeps a shop with owner 0 from matching an id that
            // is not a number.
            const bool match = owner->is_number() ? owner->get<double>() == double(idNumber) && ok
                                                  : JsonText::textOf(shop, "user_id") == id;
            if (match)
                found.push_back(shop);
        }
        if (!found.empty())
            Log::write(QStringLiteral("🔍 [UserDetails] Étape 3: boutiques possédées"));
    }
    if (found.empty() && !staffFound) {
        for (const Json &shop : shops) {
            if (!shop.is_object())
                continue;
            const auto members = shop.find("users");
            if (members == shop.end() || !members->is_array())
                continue;
            for (const Json &member : *members) {
                if (!member.is_object() || JsonText::textOf(member, "id") != id)
                    continue;
                // A new object is made instead of copying the shop, because the role shown must be
                // the member's role in that shop. The id is written under both id and shopid, like
                // the two spellings read elsewhere.
                Json made = Json::object();
                const std::string shopId = JsonText::toStd(JsonText::textOf(shop, "id"));
                made["id"] = shopId;
                made["shopid"] = shopId;
                made["nom"] = JsonText::toStd(adminNoteHas(shop, "nom") ? JsonText::textOf(shop, "nom") : QStringLiteral("Boutique sans nom"));
                made["adresse"] = JsonText::toStd(JsonText::textOf(shop, "adresse"));
                made["telephone"] = JsonText::toStd(JsonText::textOf(shop, "telephone"));
                made["role"] = JsonText::toStd(JsonText::textOf(member, "role", QStringLiteral("N/A")));
                // Holds the number of the looked-up user, or 0 when the id is not numeric.
                made["user_id"] = idNumber;
                found.push_back(std::move(made));
                // Leaves the member loop only: each shop is added once at most, and the next shop
                // is still examined.
                break;
            }
        }
        if (!found.empty())
            Log::write(QStringLiteral("🔍 [UserDetails] Étape 4: boutiques dont il est membre"));
    }
    Log::write(QStringLiteral("🔍 [UserDetails] ✅ Final count: %1 (id %2)").arg(found.size()).arg(id));
    return found;
}

// Tests the status first, then the shape of the body, then its content. The returned text is ready
// for display after the caller's own prefix.
std::optional<QString> staffAnswerError(int status, const QByteArray &body)
{
    if (status != 200)
        return QStringLiteral("Exception: Erreur HTTP: ") + QString::number(status);
    const QString text = QString::fromUtf8(body).trimmed();
    // A body starting with "<" is a markup page rather than the JSON answer, even though the
    // status was 200.
    if (text.startsWith(u'<'))
        return QStringLiteral("Exception: Réponse invalide du serveur");
    if (const std::optional<Json> answer = JsonText::parse(text); answer && answer->is_object()) {
        const auto success = answer->find("success");
        const auto state = answer->find("status");
        // Refusal is either success being the JSON value false or status being the text "error";
        // one of them is enough. The server's message is shown when it has one, else a fixed text.
        if ((success != answer->end() && *success == false) || (state != answer->end() && *state == "error")) {
            const QString message = JsonText::textOf(*answer, "message");
            return QStringLiteral("Exception: ") + (message.isEmpty() ? QStringLiteral("Refusé par le serveur") : message);
        }
    }
    return std::nullopt;
}

void patchAgent(Json &stats, const QString &id, bool agent)
{
    if (!stats.is_object())
        return;
    // Both lists are changed because the same person can stand in each, and the rows are built
    // from both.
    for (const char *key : {"userAdmin", "users"}) {
        const auto list = stats.find(key);
        if (list == stats.end() || !list->is_array())
            continue;
        for (Json &user : *list) {
            if (user.is_object() && JsonText::textOf(user, "id") == id) {
                // Written as a number, one of the forms isAgent() reads. The break leaves the
                // inner loop alone, so the second list is still visited.
                user["agent"] = agent ? 1 : 0;
                break;
            }
        }
    }
}

} // namespace AdminUsersRules

using namespace AdminUsersRules;

namespace {

// The round picture of a user: the avatar when it loads, else the role icon
// in the role's colour.
class ActionsAvatar : public TintBadge
{
public:
    // The role icon is set up first and stays unless a picture arrives and decodes. An absent
    // address, a failed load and unreadable bytes all end with the icon still in place.
    ActionsAvatar(const Json &entry, int size, QWidget *parent = nullptr)
        : TintBadge(roleLabel(JsonText::textOf(entry, "role", QStringLiteral("N/A"))).icon,
                    roleLabel(JsonText::textOf(entry, "role", QStringLiteral("N/A"))).hue, Ground::Pale, parent)
    {
        setObjectName(QStringLiteral("userAvatar"));
        setPaleAlpha(0.12);
        setOutline(2);
        setFixedSize(size, size);
        // The icon scales with the badge: size 56 gives a 22 pixel font and size 48 gives 19, as
        // the division drops the rest.
        Style::setFont(this, size * 2 / 5);
        const QString url = avatarUrl(entry);
        if (url.isEmpty())
            return;
        // Cards can be destroyed while their picture is still loading, so the callback checks this
        // pointer before touching the label.
        QPointer<QLabel> self(this);
        NetworkImageCache::instance().load(QUrl(url), url, {}, this, [self, size](const NetworkImageCache::Result &result) {
            if (!self || !result.ok())
                return;
            QImage image;
            if (!image.loadFromData(result.bytes))
                return;
            // Expanding fills the whole square and lets the longer side overflow. A 200 by 100
            // picture at size 48 becomes 96 by 48, and drawing it at x = -24 below shows its
            // middle.
            const QImage cropped = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            QPixmap round(size, size);
            round.fill(Qt::transparent);
            QPainter painter(&round);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addEllipse(0, 0, size, size);
            painter.setClipPath(clip);
            painter.drawImage((size - cropped.width()) / 2, (size - cropped.height()) / 2, cropped);
            // Painting must be finished before the pixmap is handed to the label.
            painter.end();
            self->setText(QString());
            self->setPixmap(round);
        });
    }
};

QLabel *actionsBadge(const QString &roleKey)
{
    const RoleLabel role = roleLabel(roleKey);
    auto *badge = TintBadge::chip(role.icon + QStringLiteral(" ") + role.label, role.hue, TintBadge::Ground::Pale);
    badge->setObjectName(QStringLiteral("roleBadge"));
    badge->setRadius(9);
    badge->setPaleAlpha(0.12);
    Style::setFont(badge, 12, Style::Weight::Medium);
    // The badge stays as wide as its text needs instead of stretching across the row.
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

// The phone as a link: a tap on it calls, and is no tap on the card.
QPushButton *actionsPhoneLink(const QString &phone)
{
    auto *link = new QPushButton(phone);
    link->setObjectName(QStringLiteral("phoneLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    Style::setTone(link, Style::Tone::Info);
    // The handler owns a copy of the number, so it does not depend on the entry the card was built
    // from.
    QObject::connect(link, &QPushButton::clicked, link, [phone] { QDesktopServices::openUrl(QUrl(QStringLiteral("tel:") + phone)); });
    return link;
}

// The animated waiting emblem: two pulsing discs behind a spinning ring.
class PulsatingLoader : public QWidget
{
public:
    explicit PulsatingLoader(bool desktop, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pulsatingLoader"));
        const int side = desktop ? 80 : 70;
        setFixedSize(side, side);
        m_pulse = new QVariantAnimation(this);
        m_pulse->setStartValue(0.0);
        m_pulse->setEndValue(1.0);
        m_pulse->setDuration(1500);
        m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
        // Repeats without end; the animation is a child of the widget and stops when the widget is
        // destroyed.
        m_pulse->setLoopCount(-1);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &) {
            // The ring turns 6 degrees per animation step, so 60 steps make a full turn. The
            // remainder keeps the angle below 360.
            m_turn = (m_turn + 6) % 360;
            update();
        });
        connect(m_pulse, &QVariantAnimation::currentLoopChanged, this, [this](int) {
            m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                       : QAbstractAnimation::Forward);
        });
        m_pulse->start();
    }

protected:
    // Everything is derived from the current animation value and m_turn, so a repaint at any
    // moment gives a consistent picture.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double t = m_pulse->currentValue().toDouble();
        const QColor main = AppTheme::color(ColorRole::Accent);
        const QPointF centre(width() / 2.0, height() / 2.0);
        const double radius = width() / 2.0 - 2;
        for (int disc = 0; disc < 2; ++disc) {
            // The discs run in opposite phase: while one grows and becomes denser, the other
            // shrinks and fades.
            const double phase = disc == 0 ? t : 1.0 - t;
            QColor c = main;
            c.setAlphaF(0.2 + 0.3 * phase);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // At t = 0 the first disc has 0.85 * 0.8 = 0.68 of the radius and the second 1.15 *
            // 0.6 = 0.69. At t = 1 they have 0.92 and 0.51.
            const double r = radius * (0.85 + 0.30 * phase) * (disc == 0 ? 0.8 : 0.6);
            p.drawEllipse(centre, r, r);
        }
        QPen ring(main, 3);
        ring.setCapStyle(Qt::RoundCap);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        const QRectF box(centre.x() - radius * 0.55, centre.y() - radius * 0.55, radius * 1.1, radius * 1.1);
        // Qt counts arc angles in sixteenths of a degree, hence the factor 16. A negative start
        // makes the ring turn clockwise, and 270 degrees leave a quarter open so that the turning
        // can be seen.
        p.drawArc(box, -m_turn * 16, 270 * 16);
        p.setPen(AppTheme::color(ColorRole::OnPrimary));
        QFont font = p.font();
        font.setPixelSize(int(radius * 0.6));
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("✪"));
    }

private:
    QVariantAnimation *m_pulse = nullptr;
    int m_turn = 0;
};

// Puts a heading with its icon above the content. The content becomes a child of the section, and
// the section itself has no parent until the caller adds it to a layout.
QWidget *actionsSection(QWidget *content, const QString &icon, bool desktop, const QString &title, const QString &name)
{
    auto *section = new QWidget;
    section->setObjectName(name);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(desktop ? 16 : 12);
    auto *head = new QHBoxLayout;
    auto *tile = Style::label(icon, Style::Tone::Expense, 18);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    Style::setSurface(tile, Style::Surface::Expense);
    auto *label = Style::label(title, Style::Tone::Text, desktop ? 20 : 17, Style::Weight::Bold);
    head->addWidget(tile);
    head->addWidget(label, 1);
    column->addLayout(head);
    column->addWidget(content);
    return section;
}

QLabel *actionsEmptyBox(const QString &icon, const QString &text, const QString &name)
{
    auto *box = Style::label(icon + QStringLiteral("\n") + text, Style::Tone::Hint, 14);
    box->setObjectName(name);
    box->setAlignment(Qt::AlignCenter);
    box->setWordWrap(true);
    Style::setSurface(box, Style::Surface::Card);
    box->setContentsMargins(28, 28, 28, 28);
    return box;
}

// Used both for the shape of the grids and for their height in fitLists(); the two must agree, or
// a short list would be cut off or leave a gap.
constexpr int actionsCardHeight = 96;

} // namespace

// Holds what the tab's methods share between calls. The plain widget pointers are set by build()
// and belong to the widget tree, while the provider and the dialogs can go away on their own and
// are therefore tracked by QPointer.
class AdminActionsTabState
{
public:
    QPointer<SuperAdminProvider> provider;
    UserRows rows;
    // Row numbers of `rows`, not entries: the grid's index goes through this list to reach a row.
    // It must be refreshed whenever rows or search change.
    std::vector<int> shownUsers;
    QString search;

    QLineEdit *searchField = nullptr;
    VirtualCardGrid *userGrid = nullptr;
    QLabel *userEmpty = nullptr;
    VirtualCardGrid *staffGrid = nullptr;
    QLabel *staffEmpty = nullptr;
    QPointer<ModalDialog> details;
    QPointer<ModalDialog> waiting;
    // The layout that resizeEvent() last saw, so that the heights are recomputed there only when
    // it flips.
    bool desktopLayout = false;
};

// The widgets must exist before the first rebuildLists(), which uses them without a null check.
// Without a provider the tab still works and shows empty lists.
AdminActionsTab::AdminActionsTab(SuperAdminProvider *provider, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<AdminActionsTabState>())
{
    m_state->provider = provider;
    build();
    rebuildLists();
    if (provider)
        connect(provider, &SuperAdminProvider::stateChanged, this, &AdminActionsTab::rebuildLists);
}

// Defined here because the state's type is complete only in this source file, and unique_ptr needs
// the complete type to delete it.
AdminActionsTab::~AdminActionsTab() = default;

int AdminActionsTab::shownUserCount() const { return int(m_state->shownUsers.size()); }
// Counts staff entries, so a member with three shops counts three times. The search does not
// affect this number.
int AdminActionsTab::shownStaffCount() const { return int(m_state->rows.staff().size()); }

// Gives a reference to the provider's own statistics to avoid a copy. It should be used at once
// and not stored, as the provider may replace them; the static object stands in when there are
// none.
const Json &AdminActionsTab::stats() const
{
    static const Json none = Json::object();
    return m_state->provider && m_state->provider->state().stats ? *m_state->provider->state().stats : none;
}

// Compares the provider's token with the configured one after trimming both. Either being empty
// means no, so a missing setting makes nobody the primary administrator.
bool AdminActionsTab::isPrimaryAdministrator() const
{
    if (!m_state->provider)
        return false;
    const QString token = m_state->provider->state().token.trimmed();
    const QString primary = Settings::instance().value(QStringLiteral("TEVO_ADMIN_TOKEN")).trimmed();
    return !token.isEmpty() && !primary.isEmpty() && token == primary;
}

void AdminActionsTab::build()
{
    AdminActionsTabState &s = *m_state;
    setObjectName(QStringLiteral("AdminActionsTab"));
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("actionsTabs"));
    tabs->setDocumentMode(true);
    Style::setFont(tabs->tabBar(), 0, Style::Weight::Medium);
    page->addWidget(tabs);

    // The card maker looks up the state each time it is called, so it always reads the present
    // rows. For users the way is grid index, shownUsers, row number, entry; staff are indexed
    // directly because the search does not filter them.
    auto makeGrid = [this](bool staff) {
        auto *grid = new VirtualCardGrid([this, staff](int index, QWidget *parent) {
            const AdminActionsTabState &st = *m_state;
            if (staff)
                return userCard(st.rows.staff()[std::size_t(index)], parent);
            return userCard(st.rows.entryAt(stats(), st.shownUsers[std::size_t(index)]), parent);
        });
        grid->setShape(1, 8, 1.0, actionsCardHeight, 0);
        grid->setFrameShape(QFrame::NoFrame);
        return grid;
    };

    // Users.
    auto *usersScroll = new QScrollArea;
    usersScroll->setWidgetResizable(true);
    usersScroll->setFrameShape(QFrame::NoFrame);
    auto *usersPage = new QWidget;
    auto *usersColumn = new QVBoxLayout(usersPage);
    // Falls back to 24 when the platform reports no padding.
    const int margin = int(PlatformAdaptive::horizontalPadding(this) > 0 ? PlatformAdaptive::horizontalPadding(this) : 24);
    usersColumn->setContentsMargins(margin, margin, margin, margin);
    usersColumn->setSpacing(16);
    s.searchField = new SearchField(QStringLiteral("Rechercher un utilisateur..."));
    s.searchField->setObjectName(QStringLiteral("userSearchField"));
    Style::setFont(s.searchField, 14);
    // Typing enters through the same setSearch() that code can call, so both ways lead to the same
    // state.
    connect(s.searchField, &QLineEdit::textChanged, this, [this](const QString &text) { setSearch(text); });
    usersColumn->addWidget(s.searchField);
    auto *usersBox = new QWidget;
    auto *usersBoxColumn = new QVBoxLayout(usersBox);
    usersBoxColumn->setContentsMargins(0, 0, 0, 0);
    s.userGrid = makeGrid(false);
    s.userGrid->setObjectName(QStringLiteral("userList"));
    // The text is left empty here because applySearch() chooses it each time, depending on whether
    // a search is active.
    s.userEmpty = actionsEmptyBox(QStringLiteral("⚇"), QString(), QStringLiteral("userEmptyBox"));
    usersBoxColumn->addWidget(s.userGrid);
    usersBoxColumn->addWidget(s.userEmpty);
    usersColumn->addWidget(actionsSection(usersBox, QStringLiteral("⚇"), desktop, QStringLiteral("Gestion des Utilisateurs"),
                                          QStringLiteral("usersSection")));
    usersColumn->addStretch();
    usersScroll->setWidget(usersPage);
    tabs->addTab(usersScroll, QStringLiteral("⚇  Utilisateurs"));

    // Staff.
    auto *staffScroll = new QScrollArea;
    staffScroll->setWidgetResizable(true);
    staffScroll->setFrameShape(QFrame::NoFrame);
    auto *staffPage = new QWidget;
    auto *staffColumn = new QVBoxLayout(staffPage);
    staffColumn->setContentsMargins(margin, margin, margin, margin);
    auto *staffBox = new QWidget;
    auto *staffBoxColumn = new QVBoxLayout(staffBox);
    staffBoxColumn->setContentsMargins(0, 0, 0, 0);
    s.staffGrid = makeGrid(true);
    s.staffGrid->setObjectName(QStringLiteral("staffList"));
    s.staffEmpty = actionsEmptyBox(QStringLiteral("✪"), QStringLiteral("Aucun membre de la Team Admin trouvé"), QStringLiteral("staffEmptyBox"));
    staffBoxColumn->addWidget(s.staffGrid);
    staffBoxColumn->addWidget(s.staffEmpty);
    staffColumn->addWidget(actionsSection(staffBox, QStringLiteral("✪"), desktop, QStringLiteral("Team Admin"), QStringLiteral("staffSection")));
    staffColumn->addStretch();
    staffScroll->setWidget(staffPage);
    tabs->addTab(staffScroll, QStringLiteral("✪  Team Admin"));
}

void AdminActionsTab::rebuildLists()
{
    AdminActionsTabState &s = *m_state;
    // Read in place: the statistics of a large platform are costly to copy,
    // and only the cards in view are made into entries.
    s.rows = UserRows(stats());
    // Counted from the rows just built. The staff grid needs nothing more here than the new count
    // and visibility, because no search applies to it.
    const int staff = int(s.rows.staff().size());
    s.staffGrid->setCount(staff);
    s.staffGrid->setVisible(staff > 0);
    s.staffEmpty->setVisible(staff == 0);
    // Must come after the new rows: the old row numbers in shownUsers no longer fit them. It also
    // refits the heights of both lists.
    applySearch();
}

// Gives each list the height of its cards up to a limit, beyond which the list scrolls by itself.
// A card takes 96 + 8 = 104 pixels, so five cards on desktop get 520, while six would need 624 and
// are held to 600.
void AdminActionsTab::fitLists()
{
    AdminActionsTabState &s = *m_state;
    const int cap = PlatformAdaptive::isDesktop(this) ? 600 : 400;
    s.staffGrid->setFixedHeight(std::min(cap, int(s.rows.staff().size()) * (actionsCardHeight + 8)));
    s.userGrid->setFixedHeight(std::min(cap, int(s.shownUsers.size()) * (actionsCardHeight + 8)));
}

void AdminActionsTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The lists' height limits follow the window's layout.
    const bool desktop = PlatformAdaptive::isDesktop(this);
    // Most resize events change nothing here. The stored value starts as false, so the first event
    // in a desktop layout also passes this test.
    if (desktop != m_state->desktopLayout) {
        m_state->desktopLayout = desktop;
        fitLists();
    }
}

void AdminActionsTab::setSearch(const QString &text)
{
    // Only the stored text is lower-cased; the field keeps what the user typed.
    m_state->search = text.toLower();
    // When code sets the search, setText() fires textChanged and enters this method once more with
    // the same text. The texts are then equal, which ends the recursion; without the test, each
    // keystroke would write the field again.
    if (m_state->searchField->text() != text)
        m_state->searchField->setText(text);
    applySearch();
}

void AdminActionsTab::applySearch()
{
    AdminActionsTabState &s = *m_state;
    // Filled before setCount(), because a card made for the new count looks up its row in this
    // list.
    s.shownUsers = s.rows.filter(stats(), s.search);
    s.userGrid->setCount(int(s.shownUsers.size()));
    fitLists();
    s.userGrid->setVisible(!s.shownUsers.empty());
    // Tells an empty platform from a search without hits.
    s.userEmpty->setText(QStringLiteral("⚇\n") + (s.search.isEmpty() ? QStringLiteral("Aucun utilisateur trouvé")
                                                                     : QStringLiteral("Aucun utilisateur ne correspond à votre recherche")));
    s.userEmpty->setVisible(s.shownUsers.empty());
}

QWidget *AdminActionsTab::userCard(const Json &entry, QWidget *parent)
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    // The click handler keeps its own copy of the entry. The reference passed in can be to a
    // temporary made by entryAt(), which is gone long before a click.
    auto *card = new Card(parent, Style::Surface::Card, [this, entry] { showUserDetailsDialog(entry); });
    card->setObjectName(QStringLiteral("userCard"));
    card->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    row->addWidget(new ActionsAvatar(entry, desktop ? 56 : 48));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *first = new QHBoxLayout;
    auto *name = Style::label(displayName(entry), Style::Tone::Text, 15, Style::Weight::Bold);
    name->setObjectName(QStringLiteral("userName"));
    // The label's wish for width is ignored, so a long name cannot push the badge or the chevron
    // out of the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    first->addWidget(actionsBadge(JsonText::textOf(entry, "role", QStringLiteral("N/A"))));
    texts->addLayout(first);
    auto *phoneRow = new QHBoxLayout;
    phoneRow->addWidget(new QLabel(QStringLiteral("✆")));
    phoneRow->addWidget(actionsPhoneLink(JsonText::textOf(entry, "telephone", QStringLiteral("N/A"))));
    phoneRow->addStretch(1);
    texts->addLayout(phoneRow);
    QString shopName = JsonText::textOf(entry, "shopName");
    if (shopName.isEmpty())
        shopName = QStringLiteral("Boutique inconnue");
    auto *shop = Style::label(QStringLiteral("⌂  ") + shopName, Style::Tone::Secondary, 13);
    shop->setObjectName(QStringLiteral("userShop"));
    shop->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(shop);
    row->addLayout(texts, 1);
    auto *chevron = Style::label(QStringLiteral("›"), Style::Tone::Hint, 22);
    chevron->setObjectName(QStringLiteral("cardChevron"));
    row->addWidget(chevron);
    return card;
}

// Builds the dialog from the given entry, but looks the shops up in the current statistics. The
// staff flag comes from the entry too, so a caller who has just changed it must update the entry
// first.
void AdminActionsTab::showUserDetailsDialog(const Json &entry)
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const QString id = JsonText::textOf(entry, "id", QStringLiteral("N/A"));
    const Json stats = m_state->provider && m_state->provider->state().stats ? *m_state->provider->state().stats : Json::object();
    const std::vector<Json> shops = associatedShops(stats, id);
    const RoleLabel role = roleLabel(JsonText::textOf(entry, "role", QStringLiteral("N/A")));
    const bool agent = isAgent(entry);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("userDetailsDialog"));
    if (desktop)
        content->setFixedWidth(500);
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->addWidget(new ActionsAvatar(entry, desktop ? 64 : 56));
    auto *headTexts = new QVBoxLayout;
    auto *name = Style::label(displayName(entry), Style::Tone::Text, 18, Style::Weight::Bold);
    name->setObjectName(QStringLiteral("detailsName"));
    headTexts->addWidget(name);
    headTexts->addWidget(actionsBadge(JsonText::textOf(entry, "role", QStringLiteral("N/A"))));
    head->addLayout(headTexts, 1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setObjectName(QStringLiteral("detailsCloseButton"));
    close->setFlat(true);
    close->setFixedSize(32, 32);
    Style::setTone(close, Style::Tone::Secondary);
    head->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(head);

    auto detailRow = [](const QString &icon, const QString &label, const QString &value) {
        // The row is shown as rich text, so label and value are escaped; a value like "<b>" then
        // appears as typed. All three values go into one arg() call, which keeps a "%1" inside a
        // value from being replaced in turn.
        auto *row = Style::label(QStringLiteral("%1  <b>%2: </b>%3").arg(icon, label.toHtmlEscaped(), value.toHtmlEscaped()), Style::Tone::Text, 14);
        row->setTextFormat(Qt::RichText);
        return row;
    };
    column->addWidget(detailRow(QStringLiteral("✆"), QStringLiteral("Téléphone"), JsonText::textOf(entry, "telephone", QStringLiteral("N/A"))));
    column->addWidget(detailRow(QStringLiteral("#"), QStringLiteral("ID Utilisateur"), id));
    column->addWidget(detailRow(role.icon, QStringLiteral("Rôle"), role.label));

    auto *staffBox = new TintFrame;
    staffBox->setObjectName(QStringLiteral("staffBox"));
    staffBox->setFill(ColorRole::Accent, 0.08);
    staffBox->setBase(ColorRole::Surface);
    staffBox->setBorder(ColorRole::Accent);
    auto *staffRow = new QHBoxLayout(staffBox);
    staffRow->setContentsMargins(14, 10, 14, 10);
    staffRow->addWidget(Style::label(QStringLiteral("✪"), Style::Tone::Accent, 20));
    auto *staffTexts = new QVBoxLayout;
    staffTexts->addWidget(Style::label(QStringLiteral("Membre Team Admin"), Style::Tone::Text, 0, Style::Weight::Bold));
    auto *staffLine = Style::label(agent ? QStringLiteral("Cet utilisateur est membre de la Team Admin")
                                         : QStringLiteral("Cet utilisateur n'est pas membre de la Team Admin"),
                                   Style::Tone::Secondary, 13);
    staffLine->setObjectName(QStringLiteral("staffLine"));
    staffLine->setWordWrap(true);
    staffTexts->addWidget(staffLine);
    staffRow->addLayout(staffTexts, 1);
    // Only the primary administrator may change who is staff.
    if (isPrimaryAdministrator()) {
        auto *toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("teamAdminSwitch"));
        // Set before the signal is connected. In the other order, opening the details of a staff
        // member would fire toggled and send a request.
        toggle->setChecked(agent);
        // Passes the new state of the box along with a copy of the entry, which is needed after
        // the request to reopen the details.
        connect(toggle, &QCheckBox::toggled, this, [this, id, entry](bool on) { toggleTeamAdminStatus(id, on, entry); });
        staffRow->addWidget(toggle);
    }
    column->addWidget(staffBox);

    auto *shopsHeading = Style::label(shops.empty() ? QStringLiteral("Boutiques associées")
                                                    : QStringLiteral("Boutiques associées (%1)").arg(shops.size()),
                                      Style::Tone::Text, 15, Style::Weight::Bold);
    shopsHeading->setObjectName(QStringLiteral("shopsHeading"));
    column->addWidget(shopsHeading);
    if (shops.empty()) {
        auto *none = Style::label(QStringLiteral("Aucune boutique associée à cet utilisateur"), Style::Tone::Secondary);
        none->setObjectName(QStringLiteral("noShopLabel"));
        QFont italic = none->font();
        italic.setItalic(true);
        none->setFont(italic);
        Style::setSurface(none, Style::Surface::Card);
        none->setContentsMargins(12, 12, 12, 12);
        column->addWidget(none);
    }
    for (const Json &shop : shops) {
        auto *tile = new QFrame;
        tile->setObjectName(QStringLiteral("shopTile"));
        Style::setSurface(tile, Style::Surface::Subtle);
        auto *tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(12, 8, 12, 8);
        auto *tileHead = new QHBoxLayout;
        auto *shopName = Style::label(QStringLiteral("⌂  ") + JsonText::textOf(shop, "nom", QStringLiteral("Boutique sans nom")),
                                      Style::Tone::Text, 0, Style::Weight::Bold);
        shopName->setObjectName(QStringLiteral("shopTileName"));
        tileHead->addWidget(shopName, 1);
        // The badge shows the role in this shop, which may differ from the one at the head of the
        // dialog.
        tileHead->addWidget(actionsBadge(JsonText::textOf(shop, "role", QStringLiteral("N/A"))));
        tileColumn->addLayout(tileHead);
        const QString address = JsonText::textOf(shop, "adresse");
        // Address and phone get a line only when present, unlike the user's own phone above, which
        // shows "N/A".
        if (!address.isEmpty())
            tileColumn->addWidget(Style::label(QStringLiteral("⚲  ") + address, Style::Tone::Secondary));
        const QString phone = JsonText::textOf(shop, "telephone");
        if (!phone.isEmpty()) {
            auto *phoneRow = new QHBoxLayout;
            phoneRow->addWidget(new QLabel(QStringLiteral("✆")));
            phoneRow->addWidget(actionsPhoneLink(phone));
            phoneRow->addStretch(1);
            tileColumn->addLayout(phoneRow);
        }
        column->addWidget(tile);
    }
    auto *closeBottom = Style::button(QStringLiteral("Fermer"), Style::Button::Primary);
    closeBottom->setObjectName(QStringLiteral("detailsFermerButton"));
    column->addWidget(closeBottom);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    inner->adjustSize();
    // Content 450 high is shown in full, while content 900 high gets at least 620 and scrolls for
    // the rest.
    scroll->setMinimumHeight(std::min(inner->sizeHint().height(), 620));

    ModalDialog *dialog = ModalDialog::open(this, content);
    // Kept so that toggleTeamAdminStatus() can close the details before it shows the waiting
    // dialog.
    m_state->details = dialog;
    if (!dialog)
        return;
    // Both close buttons share this handler; the guarded pointer makes it do nothing when the
    // dialog is already gone.
    auto closeIt = [dialog = QPointer<ModalDialog>(dialog)] {
        if (dialog)
            dialog->done();
    };
    connect(close, &QPushButton::clicked, dialog, closeIt);
    connect(closeBottom, &QPushButton::clicked, dialog, closeIt);
}

// Runs in stages: check the rights and the session, swap the details for a waiting dialog, send
// the request, then handle the answer in the callback. The entry is taken by value because it must
// outlive the dialog that supplied it and is changed at the end.
void AdminActionsTab::toggleTeamAdminStatus(const QString &id, bool agent, Json entry)
{
    // Checked again although the switch is shown to the primary administrator alone, since this
    // method is public and the token may have changed while the dialog was open.
    if (!isPrimaryAdministrator())
        return;
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    // Both values are dereferenced for the request below, so leaving early here is what makes that
    // valid. The details stay open in this case.
    if (!token || !shopId) {
        showSnackBar(this, QStringLiteral("Erreur: Token ou ShopID manquant"), SnackBar::Kind::Error, 4000);
        return;
    }
    if (m_state->details)
        m_state->details->done();

    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *wait = new QWidget;
    wait->setObjectName(QStringLiteral("teamAdminWaiting"));
    auto *column = new QVBoxLayout(wait);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(12);
    column->addWidget(new PulsatingLoader(desktop), 0, Qt::AlignHCenter);
    auto *title = Style::label(agent ? QStringLiteral("Activation en cours...") : QStringLiteral("Désactivation en cours..."), Style::Tone::Text,
                               17, Style::Weight::Bold);
    title->setObjectName(QStringLiteral("waitingTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *line = Style::label(agent ? QStringLiteral("Ajout de l'utilisateur à la Team Admin")
                                    : QStringLiteral("Retrait de l'utilisateur de la Team Admin"),
                              Style::Tone::Secondary);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    const int barWidth = desktop ? 200 : 150;
    auto *track = new TintFrame;
    track->setFixedSize(barWidth, 3);
    track->setFill(ColorRole::Divider);
    track->setRadius(1);
    auto *fill = new TintFrame(track);
    fill->setFill(ColorRole::Accent);
    fill->setRadius(1);
    fill->setGeometry(0, 0, 0, 3);
    auto *grow = new QVariantAnimation(fill);
    grow->setStartValue(0.0);
    // The bar stops at 70 percent, 140 of 200 pixels or 105 of 150, and waits there: it runs on
    // time and knows nothing of the request's progress.
    grow->setEndValue(0.7);
    grow->setDuration(1500);
    grow->setEasingCurve(QEasingCurve::InOutQuad);
    // The bar is also the context of the connection, so no step reaches it after the dialog has
    // been destroyed.
    connect(grow, &QVariantAnimation::valueChanged, fill, [fill, barWidth](const QVariant &v) {
        fill->setFixedWidth(int(barWidth * v.toDouble()));
    });
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    column->addWidget(track, 0, Qt::AlignHCenter);
    m_state->waiting = ModalDialog::open(this, wait, false);

    ApiRequest request = ApiRequest::multipart(QStringLiteral("userAdmin"));
    request.version = QStringLiteral("v2");
    request.field(QStringLiteral("token"), *token);
    request.field(QStringLiteral("shopid"), *shopId);
    request.field(QStringLiteral("id"), id);
    // The flag travels as "1" or "0", the same text form that isAgent() understands.
    request.field(QStringLiteral("agent"), agent ? QStringLiteral("1") : QStringLiteral("0"));
    const QString device = getDeviceInfoForRequest();
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.timeout(staffRequestTimeoutMs);
    Log::write(QStringLiteral("📤 [TeamAdmin] userAdmin: utilisateur %1, agent=%2").arg(id, agent ? QStringLiteral("1") : QStringLiteral("0")));

    QPointer<AdminActionsTab> self(this);
    // The callback may run long after this method has returned, so it captures copies and a
    // guarded pointer. It is mutable because the entry is moved on and altered in the inner step.
    ApiClient::instance().send(request, this, [self, id, agent, entry](const ApiReply &reply) mutable {
        if (!StillShown::isShown(self.data()))
            return;
        AdminActionsTabState &s = *self->m_state;
        if (s.waiting)
            s.waiting->done();
        Log::write(QStringLiteral("📥 [TeamAdmin] Status Code: ") + QString::number(reply.status));
        // A reply that arrived is judged by its status and body; one that did not is a failure
        // with the client's own error text.
        const std::optional<QString> failure =
            reply.answered() ? staffAnswerError(reply.status, reply.body) : std::optional<QString>(reply.error);
        // On failure nothing local is changed, so the statistics keep the old flag. The details
        // dialog stays closed.
        if (failure) {
            Log::write(QStringLiteral("❌ [TeamAdmin] Erreur lors de la mise à jour: ") + *failure);
            showSnackBar(self, QStringLiteral("Erreur lors de la mise à jour: ") + *failure, SnackBar::Kind::Error, 3000);
            return;
        }
        // Patched before the reload, so the statistics in memory already carry the new flag while
        // the fresh ones are on their way.
        if (s.provider && s.provider->mutableState().stats)
            patchAgent(*s.provider->mutableState().stats, id, agent);
        QPointer<SuperAdminProvider> provider = s.provider;
        auto after = [self, agent, entry]() mutable {
            // Checked a second time because the tab can be closed during the reload as well.
            if (!StillShown::isShown(self.data()))
                return;
            // The entry is still the copy from when the dialog was opened. Without this line the
            // reopened details would show the old status and the switch in its old position.
            entry["agent"] = agent ? 1 : 0;
            showSnackBar(self, agent ? QStringLiteral("Utilisateur activé en tant que membre de la Team Admin")
                                     : QStringLiteral("Utilisateur désactivé de la Team Admin"),
                         SnackBar::Kind::Success, 2000);
            self->showUserDetailsDialog(entry);
        };
        // The details reopen from the reload's callback, so the shops are looked up after it;
        // without a provider there is nothing to reload and the step runs at once.
        if (provider)
            provider->loadStats(after);
        else
            after();
    });
}
