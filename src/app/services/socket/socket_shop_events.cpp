// The shop events other devices send: cash registers, feature switches,
// table tabs, public orders, kitchen orders and their status.
#include "common/change_notifiers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/notifications/notification_service.h"
#include "services/socket/socket_service.h"
#include "services/sync/row_values.h"
#include "services/table_order_events.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

// Folds a missing value into empty text, so callers can test isEmpty() alone. Where an absent
// member must be told apart from an empty one, shopEventPresent is the one to use.
QString shopEventText(const Json &map, const char *key)
{
    return RowValues::text(map, key).value_or(QString());
}

// The member when present and not null.
std::optional<QString> shopEventPresent(const Json &map, const char *key)
{
    return RowValues::text(map, key);
}

// applySettingsSync derives both the server key and the preference key from each of these names,
// so a form field takes part in the sync only when it is listed here.
const char *const kSocketProductFormFields[] = {
    "nom",       "upcean",      "prix",        "quant",    "image",        "tpd",         "typec",
    "reference", "description", "categorie",   "fournisseur", "prixAchat", "unite",       "seuilMin",
    "seuilMax",  "marque",      "modele",      "dateCreation", "dateModification", "isActive", "notes",
    "tva",       "codeFournisseur", "emplacement", "expiration",
};

// Accepts an item in three shapes: an object, a string holding a JSON object, or loose text
// scanned for "key: value" pairs. Whatever the shape, the result has nom, qt and prix as strings,
// empty when nothing was found, so readers of the stored lines can count on the three keys.
Json kitchenItemLine(const Json &element)
{
    Json line = Json::object();
    auto fill = [&line](const Json &map) {
        line["nom"] = JsonText::toStd(shopEventText(map, "nom"));
        line["qt"] = JsonText::toStd(shopEventText(map, "qt"));
        line["prix"] = JsonText::toStd(shopEventText(map, "prix"));
    };
    if (element.is_object()) {
        fill(element);
        return line;
    }
    if (element.is_string()) {
        const std::optional<Json> decoded = JsonText::parse(JsonText::toQString(element.get_ref<const std::string &>()));
        if (decoded && decoded->is_object()) {
            fill(*decoded);
            return line;
        }
    }
    // Set before the scan, because the loop writes a key only when the text contains it.
    line["nom"] = "";
    line["qt"] = "";
    line["prix"] = "";
    // With "{nom: Riz, qt: 2}" the matches are nom = "Riz" and qt = "2", since a value runs up to
    // the next comma or closing brace. The Unicode option lets \w cover accented letters: "prénom:
    // X" is captured as one word and ignored, where plain \w would start again after the é and
    // take it for nom.
    static const QRegularExpression pattern(QStringLiteral(R"((\w+)\s*:\s*([^,}]+))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString text = element.is_null() ? QString() : SocketMessages::textOf(element);
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString word = match.captured(1).trimmed();
        // Other words are passed over, and when a key occurs twice the later value wins.
        if (word == QStringLiteral("nom") || word == QStringLiteral("qt") || word == QStringLiteral("prix"))
            line[JsonText::toStd(word)] = JsonText::toStd(match.captured(2).trimmed());
    }
    return line;
}

// Turns the date of an event into epoch milliseconds written as text. An empty or unreadable date
// becomes the current time, so the stored order ends up with a usable number in every case.
QString kitchenDateMs(const QString &text)
{
    if (text.isEmpty())
        return QString::number(Clock::millis());
    bool whole = false;
    const qint64 n = text.toLongLong(&whole);
    // A whole number is told apart by size: from 1000000000000 up it is already in milliseconds
    // and is returned as it came, below that it is taken as seconds. So "1700000000" becomes
    // "1700000000000", and "1700000000000" stays the same.
    if (whole)
        return n >= 1000000000000LL ? text : QString::number(n * 1000);
    const auto at = Dates::readIso(text);
    if (!at)
        return QString::number(Clock::millis());
    return QString::number(at->toMSecsSinceEpoch());
}

} // namespace

// Mirrors the opening or closing of a register as records sharing one cid. Incomplete events and
// other actions change nothing. Store failures are thrown as exceptions and end in the catch below
// as a log line, so they do not reach the caller.
void SocketService::applyCaisseSync(const Json &data)
{
    try {
        if (!data.is_object())
            return;
        const QString shopId = shopEventText(data, "shopid");
        const std::optional<QString> action = shopEventPresent(data, "action");
        const Json *caisse = RowValues::member(data, "caisse");
        if (shopId.isEmpty() || !action || !caisse || !caisse->is_object())
            return;
        const QString cid = shopEventText(*caisse, "cid").trimmed();
        if (cid.isEmpty())
            return;
        auto box = Boxes::getCaisses();
        if (!box.ok())
            throw std::runtime_error(box.errorString().toStdString());
        std::shared_ptr<AllCaisse> existing;
        bool closingHeld = false;
        // The loop runs to the end instead of stopping at the first match, because the closing may
        // sit anywhere after the opening. With two records of the same cid, etat "1" then "0",
        // existing is the first one and closingHeld is true.
        for (const auto &record : box.value().values()) {
            if (!record || record->cid.value_or(QString()) != cid)
                continue;
            if (!existing)
                existing = record;
            closingHeld = closingHeld || record->etat.value_or(QString()).trimmed() == QStringLiteral("0");
        }
        const Json &c = *caisse;
        // The fallback serves only when shopEventPresent finds nothing; a value that was sent is
        // kept as it is.
        auto orDefault = [&c](const char *key, const QString &fallback) {
            return shopEventPresent(c, key).value_or(fallback);
        };
        const QString zero = QStringLiteral("0");
        // The five balances the event carries ("0" for one it does not).
        auto takeBalances = [&](AllCaisse &record) {
            record.cash = orDefault("cash", zero);
            record.om = orDefault("om", zero);
            record.wave = orDefault("wave", zero);
            record.paypal = orDefault("paypal", zero);
            record.carte = orDefault("carte", zero);
        };
        if (*action == QStringLiteral("open")) {
            // One record with this cid is enough to ignore the opening, even if that session is
            // closed by now. Hearing the same opening twice therefore adds nothing.
            if (existing)
                return;
            auto record = std::make_shared<AllCaisse>();
            record->cid = cid;
            record->auteur = orDefault("auteur", {});
            record->datec = orDefault("datec", {});
            takeBalances(*record);
            record->credit = orDefault("credit", zero);
            record->depense = orDefault("depense", zero);
            record->fond = orDefault("fond", zero);
            record->commentaire = orDefault("commentaire", {});
            // An opening that gives no etat gets "1". Only "0" marks a closing in the search
            // above.
            record->etat = orDefault("etat", QStringLiteral("1"));
            record->vcid = orDefault("vcid", {});
            const auto added = box.value().add(record);
            if (!added.ok())
                throw std::runtime_error(added.errorString().toStdString());
            Log::write(QStringLiteral("✅ Caisse ouverte synchronisée via socket: cid=") + cid);
        } else if (*action == QStringLiteral("close")) {
            // A closing is a record of its own, as on the device that closed
            // the register: the opening keeps the float and the time the
            // session's sales are counted from. A session already closed
            // here (this device's own closing coming back, or one pulled)
            // takes nothing more.
            if (!existing || closingHeld)
                return;
            auto record = std::make_shared<AllCaisse>();
            record->cid = cid;
            record->auteur = orDefault("auteur", existing->auteur.value_or(QString()));
            // When it was closed (the moment it is heard of, when the event
            // does not say): the end of the session's sales.
            const QString closedAt = shopEventText(c, "datec").trimmed();
            // A datec made only of spaces counts as missing too, since the text was trimmed first.
            record->datec = closedAt.isEmpty() ? now().toString(Qt::ISODateWithMs) : closedAt;
            takeBalances(*record);
            // Unlike the five balances, which drop to "0", credit and depense fall back to what
            // the opening holds, and to "0" only if it has none.
            record->credit = orDefault("credit", existing->credit.value_or(zero));
            record->depense = orDefault("depense", existing->depense.value_or(zero));
            record->fond = zero;
            record->commentaire = orDefault("commentaire", {});
            // This is the mark closingHeld looks for, so a second closing for the same cid stops
            // at the check above.
            record->etat = zero;
            record->vcid = orDefault("vcid", {});
            // Taken from the opening record and not from the event, so both halves of a session
            // belong to the same pointDeVenteId.
            record->pointDeVenteId = existing->pointDeVenteId;
            const auto added = box.value().add(record);
            if (!added.ok())
                throw std::runtime_error(added.errorString().toStdString());
            Log::write(QStringLiteral("✅ Caisse clôturée synchronisée via socket: cid=") + cid);
        }
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur _applyCaisseSync: ") + QString::fromUtf8(e.what()) + u'\n');
    }
}

// Copies switches and product form fields from the event into preferences whose keys depend on the
// shop. A setting that is absent or null leaves the local preference untouched, so a partial event
// changes only what it names.
void SocketService::applySettingsSync(const Json &data)
{
    try {
        if (!data.is_object())
            return;
        const QString shop = shopEventText(data, "shopid");
        const Json *settings = RowValues::member(data, "settings");
        if (shop.isEmpty() || !settings || !settings->is_object())
            return;
        Preferences &prefs = Preferences::instance();
        // Only the text "1", after trimming, means on. Anything else is off and is not treated as
        // an error.
        auto isOn = [](const Json &value) { return SocketMessages::textOf(value).trimmed() == QStringLiteral("1"); };
        for (const FeatureSwitches::Switch &row : FeatureSwitches::switches()) {
            const Json *value = RowValues::member(*settings, JsonText::toStd(row.serverKey).c_str());
            if (!value || value->is_null())
                continue;
            const bool on = isOn(*value);
            const QString key = FeatureSwitches::prefKey(row, shop);
            if (row.serverKey == QLatin1String("caisse")) {
                // A device never closes the registers of others by switch.
                if (on && !prefs.setBool(key, true))
                    throw std::runtime_error(prefs.errorString().toStdString());
                // Skips the general write below also when the switch is off; without it, a "0" for
                // caisse would be stored as false.
                continue;
            }
            if (!prefs.setBool(key, on))
                throw std::runtime_error(prefs.errorString().toStdString());
        }
        for (const char *name : kSocketProductFormFields) {
            const std::string serverKey = JsonText::toStd(FeatureSwitches::fieldServerKey(QLatin1String(name)));
            const Json *value = RowValues::member(*settings, serverKey.c_str());
            if (!value || value->is_null())
                continue;
            const QString key = FeatureSwitches::fieldPrefKey(QLatin1String(name), shop);
            // A failed write throws out of the loop: settings already written stay, the remaining
            // ones are not tried, and the notifier below is not bumped.
            if (!prefs.setBool(key, isOn(*value)))
                throw std::runtime_error(prefs.errorString().toStdString());
        }
        // Bumped once, after both loops, so listeners that read the preferences in response find
        // the whole set in place.
        Commons::settingsChangeNotifier().bump();
        Log::write(QStringLiteral("✅ Settings synchronisés via socket (shopid: %1)").arg(shop));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur _applySettingsSync: ") + QString::fromUtf8(e.what()) + u'\n');
    }
}

// Stores a table tab created or updated elsewhere, then passes it on to TableOrderEvents. An
// update for an unknown vtid and a create for a known one both return early, with no refresh and
// nothing passed on.
void SocketService::applyTablesSync(const Json &data)
{
    try {
        if (!data.is_object())
            return;
        const QString vtid = shopEventText(data, "vtid");
        const QString action = shopEventText(data, "action").toLower();
        const Json *ventab = RowValues::member(data, "ventab");
        if (vtid.isEmpty() || (action != QStringLiteral("create") && action != QStringLiteral("update")) || !ventab
            || !ventab->is_object())
            return;
        const Json &v = *ventab;
        auto box = Boxes::getVentabs();
        if (!box.ok())
            throw std::runtime_error(box.errorString().toStdString());
        std::shared_ptr<AllVentab> existing;
        for (const auto &record : box.value().values()) {
            if (record && record->vtid.value_or(QString()) == vtid) {
                existing = record;
                break;
            }
        }
        if (action == QStringLiteral("update")) {
            if (!existing)
                return;
            // Pairs each JSON key with the record member it fills. Only keys present in the event
            // are assigned, so an update carrying just vid leaves selecteds, tabid, date and
            // auteur as stored.
            for (auto [key, field] : {std::pair{"selecteds", &AllVentab::selecteds}, std::pair{"tabid", &AllVentab::tabid},
                                      std::pair{"vid", &AllVentab::vid}, std::pair{"date", &AllVentab::date},
                                      std::pair{"auteur", &AllVentab::auteur}}) {
                if (std::optional<QString> value = shopEventPresent(v, key))
                    (*existing).*field = value;
            }
            const StoreStatus saved = existing->save();
            if (!saved.ok())
                throw std::runtime_error(saved.errorString().toStdString());
        } else {
            if (existing)
                return;
            auto record = std::make_shared<AllVentab>();
            record->vtid = vtid;
            record->selecteds = shopEventText(v, "selecteds");
            record->tabid = shopEventText(v, "tabid");
            record->vid = shopEventText(v, "vid");
            record->date = shopEventText(v, "date");
            record->auteur = shopEventText(v, "auteur");
            const auto added = box.value().add(record);
            if (!added.ok())
                throw std::runtime_error(added.errorString().toStdString());
        }
        // Comes before the time check below, so screens refresh for every stored change, including
        // those that are not passed on.
        TablesSyncNotifier().bump();
        const auto sent = m_lastEmittedTablesSyncByVtid.constFind(vtid);
        // A vtid with an emission time less than 12000 ms old goes no further, which keeps this
        // device from reacting to its own change coming back. With a time of 100000, an event at
        // 111999 stops here and one at 112000 goes on.
        if (sent != m_lastEmittedTablesSyncByVtid.constEnd() && nowMs() - sent.value() < 12000)
            return;
        QString tabid = shopEventText(v, "tabid");
        // The tab's own tabid wins; the one on the outer event is used only when the tab has none.
        if (!shopEventPresent(v, "tabid"))
            tabid = shopEventText(data, "tabid");
        // Receives the values of the event, not those of the stored record, so a field the event
        // left out arrives as empty text. Nothing is passed on while no TableOrderEvents is
        // installed.
        if (TableOrderEvents *orders = TableOrderEvents::installed())
            orders->tabWritten(shopEventText(v, "auteur"), shopEventText(v, "selecteds"), tabid, shopEventText(v, "vid"), vtid);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur _applyTablesSync: ") + QString::fromUtf8(e.what()) + u'\n');
    }
}

// Filters messages for the commandepublic table, brings their data to a list and hands each order
// to TableOrderEvents. This method stores nothing itself.
void SocketService::applyCommandePublicFromSocketMap(const Json &message)
{
    if (shopEventText(message, "table").toLower() != QStringLiteral("commandepublic"))
        return;
    // A message without an action counts as a create. The French words are accepted beside the
    // English ones, and lower-casing makes the comparison independent of case.
    QString action = shopEventPresent(message, "action").value_or(QStringLiteral("create")).toLower();
    if (action != QStringLiteral("create") && action != QStringLiteral("update") && action != QStringLiteral("créer")
        && action != QStringLiteral("modifier"))
        return;
    const Json *orders = RowValues::member(message, "data");
    // A single order object becomes a list of one, so the loop below has one shape to handle. Any
    // other kind of data leaves the list empty and ends in the warning.
    Json list = Json::array();
    if (orders && orders->is_array())
        list = *orders;
    else if (orders && orders->is_object())
        list.push_back(*orders);
    if (list.empty()) {
        Log::write(QStringLiteral("⚠️ commandepublic: aucune commande dans data"));
        return;
    }
    const QString author = shopEventText(message, "auteur").trimmed();
    for (const Json &order : list) {
        if (!order.is_object())
            continue;
        // Copied because the author of the message is written into the order, replacing the
        // order's own auteur. A blank author on the message leaves the order as it was.
        Json copy = order;
        if (!author.isEmpty())
            copy["auteur"] = JsonText::toStd(author);
        // The place, table or else device, serves the log line only; the order is passed on
        // without it being filled in.
        QString place = shopEventText(copy, "table");
        if (!shopEventPresent(copy, "table"))
            place = shopEventText(copy, "device");
        Log::write(QStringLiteral("🍽️ commandepublic → ventab (id=%1, table=%2)").arg(shopEventText(copy, "id"), place));
        if (TableOrderEvents *orders = TableOrderEvents::installed())
            orders->publicOrder(copy);
    }
}

// Plays the sound, stores the order and shows the notification, each under its own time limit
// because the same vid may arrive several times in a row. The sound and notification wait for 12 s
// since the last one shown for that vid, while storing waits only 1 s, so changes to the cart are
// still saved quietly.
void SocketService::handleCommandeCuisineNotification(const Json &data)
{
    try {
        if (!data.is_object())
            return;
        const Json copy = data;
        const qint64 at = nowMs();
        const QString id = shopEventText(data, "vid");
        const auto noted = m_lastCommandeCuisineNotificationByVid.constFind(id);
        const bool hasNote = !id.isEmpty() && noted != m_lastCommandeCuisineNotificationByVid.constEnd();
        // With a notification noted at 50000, the same vid at 50500 does nothing, at 55000 it is
        // stored silently, and at 62000 it is stored, sounded and shown again. An event without a
        // vid has no note, so it is never recent.
        const bool recent = hasNote && at - noted.value() < 12000;
        if (!recent) {
            const auto sent = m_lastEmittedCommandeCuisineByVid.constFind(id);
            // The sound also stays off when this vid has an emission time less than 15000 ms old,
            // as for an order sent from here. The notification further down does not depend on
            // that.
            if (id.isEmpty() || sent == m_lastEmittedCommandeCuisineByVid.constEnd() || at - sent.value() >= 15000)
                NotificationService::instance().playCommandeSound();
        }
        const QString montant = shopEventText(data, "montant");
        const QString date = shopEventText(data, "date");
        QString pdv = shopEventText(data, "pointDeVenteId").trimmed();
        if (pdv.isEmpty())
            pdv = shopEventText(data, "point_de_vente_id").trimmed();
        const Json *items = RowValues::member(data, "items");
        const bool hasItems = items && items->is_array() && !items->empty();

        // An order without a vid is announced but not stored, since ccid is what later events find
        // it by.
        if (!id.isEmpty() && (!hasNote || at - noted.value() >= 1000)) {
            // This inner try keeps a storage failure from stopping the notification: it is logged
            // and the method carries on.
            try {
                const QString dateMs = kitchenDateMs(date);
                const QString auteur = shopEventText(data, "auteur");
                const std::optional<QString> shop = shopEventPresent(data, "shopid");
                std::optional<QString> table = shopEventPresent(data, "tableId");
                if (!table)
                    table = shopEventPresent(data, "table_id");
                Json lines = Json::array();
                if (hasItems) {
                    for (const Json &element : *items) {
                        Json line = kitchenItemLine(element);
                        if (element.is_object()) {
                            if (std::optional<QString> pid = shopEventPresent(element, "pid"))
                                line["pid"] = JsonText::toStd(*pid);
                        }
                        lines.push_back(std::move(line));
                    }
                }
                const QString itemsJson = JsonText::dumpText(lines);
                auto box = Boxes::getCommandesCuisine();
                if (!box.ok())
                    throw std::runtime_error(box.errorString().toStdString());
                // Searches the box afresh at each call, as it is needed both before the insert and
                // after one that failed.
                auto findOrder = [&box, &id]() -> std::shared_ptr<CommandeCuisine> {
                    for (const auto &record : box.value().values()) {
                        if (record && record->ccid.value_or(QString()) == id)
                            return record;
                    }
                    return nullptr;
                };
                // Leaves statut, auteur and pointDeVenteId alone, so a resent cart does not put an
                // order already being prepared back to en_attente. Table and shop change only when
                // the event names them.
                auto refresh = [&](CommandeCuisine &order) {
                    // The counter resends the whole cart under the same id,
                    // so the received lines replace the stored ones.
                    order.ccid = id;
                    order.montant = montant;
                    order.date = dateMs;
                    order.itemsJson = itemsJson;
                    if (table)
                        order.tableId = table;
                    if (shop)
                        order.shopid = shop;
                    return order.save();
                };
                if (std::shared_ptr<CommandeCuisine> existing = findOrder()) {
                    const StoreStatus saved = refresh(*existing);
                    if (!saved.ok())
                        throw std::runtime_error(saved.errorString().toStdString());
                    Log::write(QStringLiteral("📥 Socket: CommandeCuisine #%1 mise à jour en local").arg(id));
                } else {
                    auto order = std::make_shared<CommandeCuisine>();
                    order->ccid = id;
                    order->pointDeVenteId = pdv;
                    order->tableId = table;
                    order->date = dateMs;
                    order->montant = montant;
                    order->auteur = auteur;
                    // New orders start here; applyVenteLaboStatus moves them on when a status
                    // event arrives.
                    order->statut = QStringLiteral("en_attente");
                    order->itemsJson = itemsJson;
                    order->shopid = shop;
                    const auto added = box.value().add(order);
                    if (added.ok()) {
                        Log::write(QStringLiteral("📥 Socket: CommandeCuisine #%1 enregistrée en local").arg(id));
                    } else {
                        Log::write(QStringLiteral("⚠️ Socket: Erreur lors de l'ajout de CommandeCuisine #%1: %2").arg(id, added.errorString()));
                        // After a failed insert the box is searched again, and an order found
                        // there under this id with a key is refreshed instead.
                        if (std::shared_ptr<CommandeCuisine> again = findOrder(); again && again->key())
                            (void)refresh(*again);
                    }
                }
                bumpCommandeCuisineReceived();
            } catch (const std::exception &e) {
                Log::write(QStringLiteral("⚠️ Socket: erreur enregistrement local commande_cuisine: ") + QString::fromUtf8(e.what()));
            }
        }

        // Builds the short text from amount and items: montant "5000" with one item named Riz
        // gives "5000 F – Riz", and with three items "5000 F – 3 articles". If both are missing it
        // stays empty and a general sentence is shown instead.
        QString summary = montant.isEmpty() ? QString() : montant + QStringLiteral(" F");
        if (hasItems) {
            const qsizetype n = qsizetype(items->size());
            const QString name = items->front().is_object() ? shopEventText(items->front(), "nom") : QString();
            if (!name.isEmpty() && n == 1)
                summary = summary.isEmpty() ? name : summary + QStringLiteral(" – ") + name;
            else if (n > 1)
                summary = summary.isEmpty() ? QStringLiteral("%1 articles").arg(n) : summary + QStringLiteral(" – %1 articles").arg(n);
        }
        // Returns before the note is renewed, so the 12 s count from the last notification shown,
        // not from the last arrival. A steady stream of resends therefore cannot silence a vid for
        // good.
        if (recent)
            return;
        const QString title = id.isEmpty() ? QStringLiteral("Nouvelle commande cuisine") : QStringLiteral("Nouvelle commande cuisine #") + id;
        NotificationService::instance().showSocketMessage(copy, QStringLiteral("commande_cuisine"),
                                                          summary.isEmpty() ? QStringLiteral("Nouvelle commande reçue") : summary, title);
        if (!id.isEmpty()) {
            m_lastCommandeCuisineNotificationByVid.insert(id, at);
            // Keeps the map small by dropping notes older than 60 s, well past the 12 s they are
            // needed for. The entry just inserted has age 0 and stays.
            m_lastCommandeCuisineNotificationByVid.removeIf([at](const auto &entry) { return at - entry.value() > 60000; });
        }
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ Socket: erreur enregistrement local commande_cuisine: ") + QString::fromUtf8(e.what()));
    }
}

// Applies a preparation status to the kitchen order with this id, and to a sale only when no such
// order is found. Stored dates are replaced only if the event carries one.
void SocketService::applyVenteLaboStatus(const Json &data)
{
    try {
        if (!data.is_object())
            return;
        const QString id = shopEventText(data, "vid");
        const std::optional<QString> status = shopEventPresent(data, "labo");
        const QString date = shopEventText(data, "date");
        if (id.isEmpty() || !status)
            return;
        bool applied = false;
        auto orders = Boxes::getCommandesCuisine();
        // A box that cannot be opened is not an error here: applied stays false and the sales are
        // tried next.
        if (orders.ok()) {
            for (const auto &order : orders.value().values()) {
                if (!order || order->ccid.value_or(QString()) != id)
                    continue;
                order->statut = *status;
                if (!date.isEmpty())
                    order->date = date;
                (void)order->save();
                Log::write(QStringLiteral("📥 Socket: vente_labo_status appliqué sur CommandeCuisine (ccid=%1, statut=%2)").arg(id, *status));
                applied = true;
                break;
            }
        }
        if (!applied) {
            auto ventes = Boxes::getVentes();
            if (ventes.ok()) {
                for (const auto &vente : ventes.value().values()) {
                    if (!vente || vente->vid.value_or(QString()) != id)
                        continue;
                    vente->labo = *status;
                    if (!date.isEmpty())
                        vente->date = date;
                    (void)vente->save();
                    Log::write(QStringLiteral("📥 Socket: vente_labo_status appliqué (vid=%1, labo=%2)").arg(id, *status));
                    applied = true;
                    break;
                }
            }
        }
        // The announcement needs a matching local record, so a finished order unknown to this
        // device makes no sound.
        if (applied && *status == QStringLiteral("preparation_terminee"))
            announceTerminee(id);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ Socket: erreur _applyVenteLaboStatus: ") + QString::fromUtf8(e.what()));
    }
}

// Goes straight to the announcement, without looking up a record or checking a status as
// applyVenteLaboStatus does.
void SocketService::notifyPreparationTermineeFromSync(const QString &id)
{
    announceTerminee(id);
}

// Publishes the finished id for m_termineeHoldMs, then clears it. The change signal is sent only
// when the id differs from the one shown, while the sound is requested on each call.
void SocketService::announceTerminee(const QString &id)
{
    if (m_venteLaboTermineeVid != id) {
        m_venteLaboTermineeVid = id;
        emit venteLaboTermineeVidChanged();
    }
    playTerminerIfCaisse();
    QTimer::singleShot(m_termineeHoldMs, this, [this, id] {
        // Clears only its own id. If A is announced and then B before A's time is up, A's timer
        // finds B and leaves it for B's timer.
        if (m_venteLaboTermineeVid == id) {
            m_venteLaboTermineeVid.reset();
            emit venteLaboTermineeVidChanged();
        }
    });
}

void SocketService::playTerminerIfCaisse()
{
    // A zero delay runs this from the event loop once the current work has returned, so the role
    // and rights are read at that moment. Passing this as context drops the call if the service is
    // destroyed first.
    QTimer::singleShot(0, this, [] {
        const Preferences &prefs = Preferences::instance();
        bool kitchen = CurrentSession::role(prefs).value_or(QString()) == QStringLiteral("3.1");
        if (!kitchen) {
            if (std::optional<Json> droits = JsonText::parse(CurrentSession::userRights(prefs).value_or(QString()));
                droits && droits->is_object()) {
                const auto it = droits->find("roleLabo");
                // Accepts true as a boolean or as the string "true". Rights that are missing,
                // unreadable or hold another value leave kitchen false, and the sound plays.
                kitchen = it != droits->end()
                          && ((it->is_boolean() && it->get<bool>()) || (it->is_string() && it->get<std::string>() == "true"));
            }
        }
        if (!kitchen)
            NotificationService::instance().playTerminerSound();
    });
}
