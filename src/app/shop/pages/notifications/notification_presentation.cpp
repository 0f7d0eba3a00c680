/*
 * Turns a stored notification into the texts, colour, icon and order identifiers to display.
 * buildPresentation() parses the payload, then takes the kitchen, customer order or general route;
 * each asks the given Lookups for what lies outside the record, such as authors, tables and tabs.
 * A payload that is absent, or is not a JSON object, leads to default texts rather than an error.
 * Lookups remembers tables and the primary colour once found, so its answers are as old as the
 * object itself. Separate helpers word the dates and rebuild the order data behind a tapped
 * notification.
 */
#include "shop/pages/notifications/notification_presentation.h"

#include "common/author_label.h"
#include "common/dazoz_format.h"
#include "core/dates/dates.h"
#include "crm/user_lookup_index.h"
#include "models/boxes.h"
#include "money/payment_modes.h"
#include "services/restaurant/table_orders_notifier.h"
#include "ui/app_theme.h"

#include <QLocale>

namespace NotificationPresentation {

namespace {

// The empty check has to come first, since first() must not be called on an empty list.
QColor presentationPrimary()
{
    const QList<QColor> colors = AppTheme::primaryColors();
    return colors.isEmpty() ? AppTheme::primaryColor() : colors.first();
}

// These colours are computed during static initialisation, before main() runs, so hue() must work
// without a running application, and a later theme change does not reach them.
const QColor teal600 = AppTheme::hue(Hue::Teal, 600);
const QColor indigo600 = AppTheme::hue(Hue::Indigo, 600);
const QColor brown600 = AppTheme::hue(Hue::Brown, 600);
const QColor green600 = AppTheme::hue(Hue::Green);
const QColor orange700 = AppTheme::hue(Hue::Orange, 700);

std::optional<QString> presentationNonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A non-object, a missing key and a JSON null all give empty text, so callers test only isEmpty().
// contains() must run before the subscript: reading a missing key of a const Json is undefined.
QString memberText(const Json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || object[key].is_null())
        return QString();
    return jsonText(object[key]).trimmed();
}

// Works without a payload too: title and message then carry everything, and author, table and
// amount stay unset. A title or message that is not blank is kept with its outer spaces.
Presentation kitchenPresentation(const AllNotification &record, const std::optional<ParsedPayload> &payload, const Lookups &lookups)
{
    Presentation p;
    const QString title = record.title.value_or(QString());
    const QString message = record.message.value_or(QString());
    p.title = title.trimmed().isEmpty() ? QStringLiteral("Commande cuisine") : title;
    p.subtitle = message.trimmed().isEmpty() ? QStringLiteral("Nouvelle commande reçue") : message;
    p.category = QStringLiteral("Cuisine");
    p.color = orange700;
    p.icon = QStringLiteral("♨");
    if (payload) {
        p.author = lookups.authorLabel(payload->auteurRaw());
        // Two spellings of the key are accepted, tableId first; if both are empty no table label
        // is set.
        QString table = payload->text("tableId");
        if (table.isEmpty())
            table = payload->text("table_id");
        if (!table.isEmpty())
            p.tableLabel = QStringLiteral("Table ") + table;
        const QString montant = payload->text("montant");
        // The trimmed text is wrapped in a Json string again because formatMoney() takes JSON;
        // text it can't format is shown as it is.
        if (!montant.isEmpty())
            p.amount = formatMoney(Json(JsonText::toStd(montant)));
    }
    return p;
}

// Fills the identifiers in steps, each using what the earlier ones found: values in the order or
// payload first, then those of the table, then ones derived from the order id. Moving a step
// changes which source wins.
Presentation orderPresentation(const AllNotification &record, const std::optional<ParsedPayload> &payload, const Lookups &lookups)
{
    Presentation p;
    // Without usable data the order becomes an empty object, so the contains() tests below are
    // simply false and the default texts apply.
    const Json order = payload ? payload->dataMap().value_or(Json::object()) : Json::object();
    p.items = parseOrderItems(order.contains("items") ? order["items"] : Json());
    // montant wins over total, but a null montant does not block it: {"montant": null, "total":
    // 12} gives 12, while a montant of 0 is used as 0.
    std::optional<Json> rawAmount;
    if (order.contains("montant") && !order["montant"].is_null())
        rawAmount = order["montant"];
    else if (order.contains("total") && !order["total"].is_null())
        rawAmount = order["total"];
    p.tableLabel = tableLabelFromOrder(order);
    p.payment = paymentLabel(memberText(order, "payment_method"));
    p.status = statusLabel(memberText(order, "status"));
    // Replaces the label just taken from the status, so it has to stay after that assignment.
    if (TableOrdersNotifier::isCashPublicOrder(order))
        p.status = QStringLiteral("À encaisser (espèces)");
    // The label may also be "En ligne", which gives "Commande — En ligne"; the shorter title is
    // for orders that name neither a table nor an online device.
    p.title = p.tableLabel ? QStringLiteral("Commande — ") + *p.tableLabel : QStringLiteral("Commande en ligne");
    // A single line shows quantity and name, as in "2× Café". Beyond that the number of lines is
    // shown, not the sum of quantities: two lines of 3 each read "2 articles".
    if (p.items.size() == 1)
        p.subtitle = p.items[0].quantity + QStringLiteral("× ") + p.items[0].name;
    else if (p.items.size() > 1)
        p.subtitle = QStringLiteral("%1 articles").arg(p.items.size());
    else if (!record.message.value_or(QString()).trimmed().isEmpty())
        p.subtitle = record.message->trimmed();
    else
        p.subtitle = QStringLiteral("Nouvelle commande client");

    p.tableNumber = TableOrdersNotifier::tableNumberFromOrderMap(order);
    if (!p.tableNumber && payload && payload->object.contains("tableNumber") && !payload->object["tableNumber"].is_null())
        p.tableNumber = payload->text("tableNumber");
    if (order.contains("id") && !order["id"].is_null())
        p.orderId = memberText(order, "id");
    if (payload && payload->object.contains("tabid") && !payload->object["tabid"].is_null())
        p.tabid = payload->text("tabid");
    if (payload && payload->object.contains("vtid") && !payload->object["vtid"].is_null())
        p.vtid = payload->text("vtid");
    // The prefix "cp_" is three characters long, so a vtid of "cp_42" yields order id "42". The
    // step at the end of the identifiers applies the same rule the other way round.
    if ((!p.orderId || p.orderId->isEmpty()) && p.vtid && p.vtid->startsWith(QLatin1String("cp_")))
        p.orderId = p.vtid->mid(3);
    // The table only fills what is still unset and never overrides the payload. A tabid that is
    // present but empty passes this step unchanged and is handled further down.
    if (p.tableNumber) {
        if (const auto table = lookups.tableByDisplayNumber(*p.tableNumber)) {
            if (!p.tabid)
                p.tabid = table->tabid.value_or(QString());
            if (!p.vtid) {
                if (const auto tab = TableOrdersNotifier::findVentabForPublicOrder(*table, p.orderId, std::nullopt))
                    p.vtid = tab->vtid;
            }
        }
    }
    // Must follow the table search: setting the vtid earlier would skip findVentabForPublicOrder()
    // and hide the tab it finds. Order id "42" becomes "cp_42".
    if ((!p.vtid || p.vtid->isEmpty()) && p.orderId && !p.orderId->isEmpty())
        p.vtid = QStringLiteral("cp_") + *p.orderId;
    // Needs the final vtid, so it comes last. The text is trimmed because fromIndexes() stores
    // trimmed keys.
    if ((!p.tabid || p.tabid->isEmpty()) && p.vtid && !p.vtid->isEmpty())
        if (const auto tabid = lookups.tabidOfVentab(p.vtid->trimmed()))
            p.tabid = *tabid;
    p.isPaid = TableOrdersNotifier::isCommandePublicPaid(order);
    p.saleVid = TableOrdersNotifier::saleVidFromOrder(order);
    // A paid order that carries no sale id gets one derived from its own id, "42" giving
    // "cpvente_42". For an unpaid order the empty value stays and is cleared below.
    if (p.saleVid->isEmpty() && p.isPaid && p.orderId && !p.orderId->isEmpty())
        p.saleVid = QStringLiteral("cpvente_") + *p.orderId;
    p.author = lookups.authorLabel(payload ? payload->auteurRaw() : QString());
    if (payload && !payload->shopNom().isEmpty())
        p.shopName = payload->shopNom();
    // Takes the formatter's result as it comes, without the raw text that formatMoney() falls back
    // on.
    if (rawAmount)
        p.amount = DazozFormat().call(QVariant(jsonText(*rawAmount)));
    // Turns empty text into no value for these four fields, so a reader can test presence alone.
    // tabid and vtid are not in the list and may still hold empty text.
    for (std::optional<QString> *field : {&p.payment, &p.status, &p.orderId, &p.saleVid})
        if (*field && (*field)->isEmpty())
            field->reset();
    p.category = QStringLiteral("Commande client");
    p.color = teal600;
    p.icon = QStringLiteral("☰");
    p.opensOrder = true;
    return p;
}

} // namespace

// Strings are returned directly because dump() would add quotes and escapes. Null gives empty text
// instead of "null"; other values give their JSON form, so 12.5 becomes "12.5" and true becomes
// "true".
QString jsonText(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return JsonText::toQString(value.dump());
}

// Reads the top level of the payload only; members of the nested order are reached through
// dataMap().
QString ParsedPayload::text(const char *key) const
{
    return memberText(object, key);
}

// Accepts "data" as an object or as an array, of which only the first element counts:
// [{"id":1},{"id":2}] gives {"id":1}. An empty array, or one that starts with something else,
// gives none. The result is a copy, so changing it leaves the payload as it was.
std::optional<Json> ParsedPayload::dataMap() const
{
    if (!object.contains("data"))
        return std::nullopt;
    const Json &data = object["data"];
    if (data.is_object())
        return data;
    if (data.is_array() && !data.empty() && data.front().is_object())
        return data.front();
    return std::nullopt;
}

// Copies the user labels into this object, on top of the tabs that fromIndexes() reads. Clearing
// the flag makes authorLabel() use that copy alone; if the users cannot be opened the copy stays
// empty and unknown authors get the fallback label.
Lookups Lookups::fromBoxes()
{
    Lookups lookups = fromIndexes();
    lookups.m_usersIndexed = false;
    if (auto users = Boxes::getUsers(); users.ok()) {
        // Twice the number of users, since each can be entered under both uid and phone.
        lookups.m_userLabels.reserve(2 * users.value().length());
        for (const auto &user : users.value().values())
            if (user)
                lookups.addUser(*user);
    }
    return lookups;
}

// Leaves the users out: with the flag set, authorLabel() asks UserLookupIndex when it needs one.
// The tabs are still read in full here, so a tab added later is unknown to this object.
Lookups Lookups::fromIndexes()
{
    Lookups lookups;
    lookups.m_usersIndexed = true;
    if (auto tabs = Boxes::getVentabs(); tabs.ok())
        for (const auto &tab : tabs.value().values())
            if (tab)
                lookups.addVentab(tab->vtid.value_or(QString()).trimmed(), tab->tabid.value_or(QString()).trimmed());
    return lookups;
}

void Lookups::addUser(const AllUser &user)
{
    // The first user, in store order, whose uid or phone matches and who
    // has a name or a phone to show.
    QString label = user.nom.value_or(QString());
    if (label.isEmpty())
        label = user.telephone.value_or(QString());
    if (label.isEmpty())
        return;
    // One label goes in under both keys, so an author can be found by either. A user without a
    // name is labelled with the phone.
    for (const QString &key : {user.uid.value_or(QString()), user.telephone.value_or(QString())})
        if (!key.isEmpty() && !m_userLabels.contains(key))
            m_userLabels.insert(key, label);
}

// The first tab in box order keeps its vtid; later duplicates are ignored.
void Lookups::addVentab(const QString &vtid, const QString &tabid)
{
    if (!m_ventabTabids.contains(vtid))
        m_ventabTabids.insert(vtid, tabid);
}

// Empty text gives no author at all. Text containing "client" in any case is already a label and
// passes through before any user is searched.
std::optional<QString> Lookups::authorLabel(const QString &raw) const
{
    if (raw.isEmpty())
        return std::nullopt;
    if (raw.contains(QLatin1String("client"), Qt::CaseInsensitive))
        return raw;
    // A miss in the index falls through to m_userLabels, which is empty in this mode, and so ends
    // at the fallback.
    if (m_usersIndexed)
        if (const std::optional<QString> label = UserLookupIndex::instance().firstLabelByUidOrPhone(raw))
            return label;
    const auto it = m_userLabels.constFind(raw);
    // Never the text itself when no user has it: it may be a sign-in token.
    return it != m_userLabels.constEnd() ? *it : AuthorLabel::fallback(raw);
}

// None means that no such tab is known, while empty text means the tab exists but carries no
// tabid.
std::optional<QString> Lookups::tabidOfVentab(const QString &vtid) const
{
    const auto it = m_ventabTabids.constFind(vtid);
    return it == m_ventabTabids.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Remembers failed searches as well, by storing the null result, so a list with many notifications
// for one unknown table searches once. This const method writes to the cache, so sharing one
// Lookups between threads needs a lock.
std::shared_ptr<AllTabale> Lookups::tableByDisplayNumber(const QString &number) const
{
    const auto it = m_tables.constFind(number);
    if (it != m_tables.constEnd())
        return *it;
    auto table = TableOrdersNotifier::findTableByDisplayNumber(number);
    m_tables.insert(number, table);
    return table;
}

QColor Lookups::primary() const
{
    if (!m_primary)
        m_primary = presentationPrimary();
    return *m_primary;
}

// Arrays and plain values are refused even when they parse, which lets the rest of the code
// subscript ParsedPayload::object by key.
std::optional<ParsedPayload> tryParsePayload(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const std::optional<Json> parsed = JsonText::parse(*text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return ParsedPayload{*parsed};
}

// The order route needs only one of its two signs: the entity "commandepublic" with whatever
// event, or the event "table_order" even with no payload. Both texts are lowered once here because
// the comparisons below are exact.
Presentation buildPresentation(const AllNotification &record, const Lookups &lookups)
{
    const std::optional<ParsedPayload> payload = tryParsePayload(record.payload);
    const QString event = record.event.value_or(QString()).toLower();
    const QString entity = payload ? payload->entityTable().toLower() : QString();
    // Kitchen orders carry the kitchen event itself, not an order to open.
    if (event == QLatin1String("commande_cuisine"))
        return kitchenPresentation(record, payload, lookups);
    if (entity == QLatin1String("commandepublic") || event == QLatin1String("table_order"))
        return orderPresentation(record, payload, lookups);
    Presentation p;
    const QString title = record.title.value_or(QString());
    const QString message = record.message.value_or(QString());
    // With no entity to go by, category and icon rest on the event alone, and no author or shop
    // can be named.
    if (!payload) {
        p.title = title.trimmed().isEmpty() ? QStringLiteral("Notification") : title;
        p.subtitle = message.trimmed().isEmpty() ? eventCategoryLabel(event) : message;
        p.category = eventCategoryLabel(event);
        p.color = lookups.primary();
        p.icon = iconForEntity(QString(), event);
        return p;
    }
    const std::optional<Json> data = payload->dataMap();
    const QString entityLabel = entityTableLabel(entity);
    const QString action = actionLabel(payload->action());
    p.title = title.trimmed();
    // A title that only says "notification" counts as missing. Action "create" on entity "vente"
    // then gives "Création — Vente"; an action without an entity is not enough and the plain
    // default is used.
    if (p.title.isEmpty() || p.title.compare(QLatin1String("notification"), Qt::CaseInsensitive) == 0) {
        if (!action.isEmpty() && !entityLabel.isEmpty())
            p.title = action + QStringLiteral(" — ") + entityLabel;
        else if (!entityLabel.isEmpty())
            p.title = entityLabel;
        else
            p.title = QStringLiteral("Notification");
    }
    // Text that is not empty proves that data holds an object with this member, which is what
    // permits *data in the two branches below.
    const QString montant = data ? memberText(*data, "montant") : QString();
    p.subtitle = message.trimmed();
    if (p.subtitle.isEmpty() && entity == QLatin1String("vente") && !montant.isEmpty())
        p.subtitle = QStringLiteral("Montant : ") + formatMoney((*data)["montant"]);
    if (p.subtitle.isEmpty())
        p.subtitle = QStringLiteral("Mise à jour synchronisée");
    // Set whether or not the message already supplied the subtitle, so a sale with its own message
    // still shows its amount.
    if (entity == QLatin1String("vente") && !montant.isEmpty())
        p.amount = formatMoney((*data)["montant"]);
    p.category = entityLabel.isEmpty() ? eventCategoryLabel(event) : entityLabel;
    // Entities outside this list take the primary colour from lookups, which caches it, instead of
    // having categoryColorForEntity() fetch it again for each notification.
    p.color = entity == QLatin1String("product") || entity == QLatin1String("produit") || entity == QLatin1String("stock")
                      || entity == QLatin1String("client") || entity == QLatin1String("commandepublic")
                  ? categoryColorForEntity(entity)
                  : lookups.primary();
    p.icon = iconForEntity(entity, event);
    p.author = lookups.authorLabel(payload->auteurRaw());
    p.shopName = presentationNonEmpty(payload->shopNom());
    return p;
}

// The first match wins, so the order of tests matters: "commande_vente" is a "Commande". The tests
// are case-sensitive and expect lowered text, as buildPresentation() passes. Other events are
// shown with spaces, "stock_alert" becoming "stock alert".
QString eventCategoryLabel(const QString &event)
{
    if (event.contains(QLatin1String("database")))
        return QStringLiteral("Synchronisation");
    if (event.contains(QLatin1String("message")))
        return QStringLiteral("Message");
    if (event.contains(QLatin1String("commande")))
        return QStringLiteral("Commande");
    if (event.contains(QLatin1String("vente")))
        return QStringLiteral("Vente");
    if (event.isEmpty())
        return QStringLiteral("Info");
    return QString(event).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// An unknown action is returned in its original case, and an empty one stays empty, which the
// title logic relies on.
QString actionLabel(const QString &action)
{
    const QString a = action.toLower();
    if (a == QLatin1String("create"))
        return QStringLiteral("Création");
    if (a == QLatin1String("update"))
        return QStringLiteral("Modification");
    if (a == QLatin1String("delete"))
        return QStringLiteral("Suppression");
    return action;
}

// The map is built once, at the first call, and its keys must be lower case because the lookup
// lowers the name. An unlisted name only gets a capital first letter, "livraison" becoming
// "Livraison"; an empty one stays empty.
QString entityTableLabel(const QString &table)
{
    static const QHash<QString, QString> labels = {
        {"product", "Produit"}, {"produit", "Produit"}, {"vente", "Vente"}, {"user", "Utilisateur"},
        {"utilisateur", "Utilisateur"}, {"stock", "Stock"}, {"client", "Client"}, {"reglement", "Règlement"},
        {"item", "Article"}, {"article", "Article"}, {"tabale", "Table"}, {"ventab", "Table"},
        {"inventory", "Inventaire"}, {"config", "Configuration"}, {"commandepublic", "Commande client"},
        {"commande_cuisine", "Cuisine"}, {"caisse", "Caisse"},
    };
    const auto it = labels.constFind(table.toLower());
    if (it != labels.constEnd())
        return *it;
    if (table.isEmpty())
        return QString();
    return table.left(1).toUpper() + table.mid(1);
}

QString statusLabel(const std::optional<QString> &status)
{
    if (!status || status->trimmed().isEmpty())
        return QString();
    const QString s = status->trimmed().toLower();
    // The accented forms use QStringLiteral because QLatin1String reads each byte as one character
    // and would not match an é stored as UTF-8.
    if (s == QLatin1String("confirmed") || s == QLatin1String("confirmee") || s == QStringLiteral("confirmée"))
        return QStringLiteral("Confirmée");
    if (s == QLatin1String("pending") || s == QLatin1String("en_attente"))
        return QStringLiteral("En attente");
    if (s == QLatin1String("cancelled") || s == QLatin1String("annulee") || s == QStringLiteral("annulée"))
        return QStringLiteral("Annulée");
    if (s == QLatin1String("preparation_terminee"))
        return QStringLiteral("Prête");
    if (s == QLatin1String("en_preparation"))
        return QStringLiteral("En préparation");
    // An unknown status is shown trimmed but in its original case, not the lowered copy.
    return status->trimmed();
}

// A method that classify() puts under Other keeps its own trimmed text, so an unusual one is still
// readable.
QString paymentLabel(const std::optional<QString> &method)
{
    if (!method || method->trimmed().isEmpty())
        return QString();
    const PaymentModes::Id id = PaymentModes::classify(*method);
    return id == PaymentModes::Id::Other ? method->trimmed() : PaymentModes::of(id).labelText();
}

// The order's own table comes first, with "0" counting as no table. Next comes the device:
// "table:12" gives "Table 12", the prefix being six characters. Only then is the device searched
// for "online" or "web", in any case. None lets the caller choose a general title.
std::optional<QString> tableLabelFromOrder(const Json &order)
{
    const QString table = memberText(order, "table");
    if (!table.isEmpty() && table != QLatin1String("0"))
        return QStringLiteral("Table ") + table;
    const QString device = memberText(order, "device");
    if (device.startsWith(QLatin1String("table:"))) {
        const QString rest = device.mid(6).trimmed();
        if (!rest.isEmpty())
            return QStringLiteral("Table ") + rest;
    }
    const QString lower = device.toLower();
    if (lower.contains(QLatin1String("online")) || lower.contains(QLatin1String("web")))
        return QStringLiteral("En ligne");
    return std::nullopt;
}

// Elements that are not objects or have no name are dropped, so the size of the result, on which
// the order subtitle depends, can be smaller than that of the array.
QList<OrderItemLine> parseOrderItems(const Json &value)
{
    QList<OrderItemLine> lines;
    if (!value.is_array())
        return lines;
    for (const Json &element : value) {
        if (!element.is_object())
            continue;
        OrderItemLine line;
        line.name = memberText(element, "nom");
        if (line.name.isEmpty())
            continue;
        line.quantity = QStringLiteral("1");
        // The first key present decides and the rest are not read; "1" remains only when none of
        // the three exists. {"nom":"Café","qt":2} gives "2".
        for (const char *key : {"quantity", "qt", "qty"}) {
            if (element.contains(key)) {
                line.quantity = jsonText(element[key]);
                break;
            }
        }
        for (const char *key : {"prix", "price"}) {
            if (element.contains(key)) {
                line.price = jsonText(element[key]);
                break;
            }
        }
        lines << line;
    }
    return lines;
}

// No value, null and blank text all give an empty result. Text the formatter gives nothing for is
// returned as it is, so an odd amount stays visible.
QString formatMoney(const std::optional<Json> &value)
{
    if (!value)
        return QString();
    const QString text = jsonText(*value).trimmed();
    if (text.isEmpty())
        return QString();
    return DazozFormat().call(QVariant(text)).value_or(text);
}

// The entity is tested before the event, so a sale keeps its own sign even when its event mentions
// "commande". Event words matter only for an entity not listed here, with "commande" ahead of
// "vente".
QString iconForEntity(const QString &table, const QString &event)
{
    const QString t = table.toLower();
    const QString e = event.toLower();
    if (t == QLatin1String("commandepublic"))
        return QStringLiteral("☰");
    if (t == QLatin1String("vente"))
        return QStringLiteral("¤");
    if (t == QLatin1String("product") || t == QLatin1String("produit"))
        return QStringLiteral("▣");
    if (t == QLatin1String("stock"))
        return QStringLiteral("⌂");
    if (t == QLatin1String("client"))
        return QStringLiteral("☺");
    if (t == QLatin1String("tabale") || t == QLatin1String("ventab"))
        return QStringLiteral("⊓");
    if (e.contains(QLatin1String("commande")))
        return QStringLiteral("☕");
    if (e.contains(QLatin1String("vente")))
        return QStringLiteral("¤");
    if (e.contains(QLatin1String("update")) || e.contains(QLatin1String("database")))
        return QStringLiteral("⟳");
    return QStringLiteral("✉");
}

// Names outside the list get the primary colour, fetched anew at each call.
QColor categoryColorForEntity(const QString &table)
{
    const QString t = table.toLower();
    if (t == QLatin1String("product") || t == QLatin1String("produit"))
        return indigo600;
    if (t == QLatin1String("stock"))
        return brown600;
    if (t == QLatin1String("client"))
        return green600;
    if (t == QLatin1String("commandepublic"))
        return teal600;
    return presentationPrimary();
}

} // namespace NotificationPresentation

namespace NotificationPresentation {

// NotificationIndex::entryOf() reads dates through this function too, so a change here also alters
// the sort order and the days kept in the index.
std::optional<QDateTime> readDate(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return Dates::read(text->trimmed());
}

// Each date is taken in the time zone of its own QDateTime, so both arguments should be in the
// same one or a late evening can land on the wrong day.
QString dayLabel(const QDateTime &when, const QDateTime &now)
{
    const QDate day = when.date();
    if (day == now.date())
        return QStringLiteral("Aujourd'hui");
    if (day == now.addSecs(-24 * 3600).date())
        return QStringLiteral("Hier");
    // The locale is fixed so that the text is French whatever the system language. It writes day
    // names in lower case, hence the capital added after.
    const QString text = QLocale(QLocale::French, QLocale::France).toString(day, QStringLiteral("dddd d MMMM yyyy"));
    return text.left(1).toUpper() + text.mid(1);
}

// Divisions drop the remainder: 90 seconds read "1 min" and 7199 seconds "1h". A moment in the
// future gives a negative count and so falls under "À l'instant". From seven full days on, the
// date itself is shown.
QString timeAgo(const QDateTime &when, const QDateTime &now)
{
    const qint64 seconds = when.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("À l'instant");
    if (seconds < 3600)
        return QStringLiteral("Il y a %1 min").arg(seconds / 60);
    if (seconds < 24 * 3600)
        return QStringLiteral("Il y a %1h").arg(seconds / 3600);
    if (seconds < 7 * 24 * 3600)
        return QStringLiteral("Il y a %1j").arg(seconds / (24 * 3600));
    return when.toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
}

// Prefers the data in the payload. Failing that, a vtid starting with "cp_" is enough to build a
// minimal order, completed from the stored tab when one matches.
std::optional<Json> orderDataForTap(const std::optional<ParsedPayload> &payload)
{
    if (!payload)
        return std::nullopt;
    const std::optional<Json> data = payload->dataMap();
    if (data && data->is_object() && !data->empty())
        return data;
    const QString vtid = payload->text("vtid");
    if (vtid.startsWith(QLatin1String("cp_"))) {
        Json order = Json::object();
        order["id"] = JsonText::toStd(vtid.mid(3));
        order["vtid"] = JsonText::toStd(vtid);
        // This is a first value for tabid; the stored tab replaces it below, but only when its
        // lines are usable.
        if (payload->object.contains("tabid") && !payload->object["tabid"].is_null())
            order["tabid"] = payload->object["tabid"];
        if (auto tabs = Boxes::getVentabs(); tabs.ok()) {
            for (const auto &tab : tabs.value().values()) {
                if (!tab || tab->vtid.value_or(QString()).trimmed() != vtid)
                    continue;
                const QString selecteds = tab->selecteds.value_or(QString()).trimmed();
                if (!selecteds.isEmpty()) {
                    const std::optional<Json> lines = JsonText::parse(selecteds);
                    // Text that doesn't parse, or an empty array, leaves the order without items
                    // rather than with an empty list.
                    if (lines && lines->is_array() && !lines->empty()) {
                        order["items"] = *lines;
                        order["tabid"] = JsonText::toStd(tab->tabid.value_or(QString()));
                    }
                }
                // Stops at the first tab with this vtid, even when it had no usable lines; later
                // duplicates are not tried.
                break;
            }
        }
        return order;
    }
    // At this point data is either none or an empty object, so a customer order may return an
    // object with no members.
    if (payload->entityTable().toLower() == QLatin1String("commandepublic"))
        return data;
    return std::nullopt;
}

} // namespace NotificationPresentation
