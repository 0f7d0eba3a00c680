/*
 * Keeps the shared table change counter and the one tracker of table orders, and reads a public
 * order's table number and payment from its JSON. Tab updates and public orders end as log lines,
 * so the replay flag is the only member this code changes. The replay walks the stored
 * notifications, rebuilds their orders and passes them to the same handler as newly received ones.
 * The two order readers use no member and can be called without the instance.
 */
#include "features/restaurant/orders/table_orders_notifier.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/row_values.h"

// The counter is created at the first call and the same object is returned afterwards, so a screen
// that connects to it hears the bumps made anywhere else.
CounterNotifier &TablesSyncNotifier()
{
    static CounterNotifier notifier;
    return notifier;
}

TableOrdersNotifier &TableOrdersNotifier::instance()
{
    static TableOrdersNotifier notifier;
    return notifier;
}

void TableOrdersNotifier::handleVentabUpdate(const QString &, const QString &selecteds, const QString &tabid,
                                             const QString &vid, const QString &vtid)
{
    // A tab without a table id leaves no trace, not even a log line.
    if (tabid.isEmpty())
        return;
    // The author is who placed the order: never logged.
    Log::write(QStringLiteral("🔵 [DEBUG] TableOrdersNotifier: onglet %1 de la table %2 (%3, %4 car.)")
                   .arg(vtid, tabid, vid.trimmed().isEmpty() ? QStringLiteral("ouvert") : QStringLiteral("réglé"))
                   .arg(selecteds.size()));
}

void TableOrdersNotifier::handleCommandePublic(const Json &order)
{
    const QString id = RowValues::text(order, "id").value_or(QString()).trimmed();
    Log::write(QStringLiteral("🔵 [DEBUG] TableOrdersNotifier: commande publique %1 reçue").arg(id));
}

void TableOrdersNotifier::loadFromPrefs()
{
    try {
        const Preferences &prefs = Preferences::instance();
        // A missing key is read as an empty list, and text that is not a JSON array counts as 0,
        // so a damaged preference shows as zero and does not stop the other two counts.
        auto count = [&prefs](const char *key) {
            const std::optional<Json> list = JsonText::parse(prefs.getString(QString::fromLatin1(key)).value_or(QStringLiteral("[]")));
            return list && list->is_array() ? int(list->size()) : 0;
        };
        Log::write(QStringLiteral("🔵 [DEBUG] TableOrdersNotifier: %1 onglet(s) non vu(s), %2 commande(s) synchronisée(s), %3 traitée(s)")
                       .arg(count("unseen_table_order_vtids"))
                       .arg(count("synced_commandepublic_order_ids"))
                       .arg(count("handled_commandepublic_order_ids")));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ TableOrdersNotifier.loadFromPrefs: ") + QString::fromUtf8(e.what()));
    }
}

void TableOrdersNotifier::replayPendingCommandesFromNotifications()
{
    if (m_replayed)
        return;
    // Set before the box is read: a replay that fails is logged and not tried again in this run.
    m_replayed = true;
    try {
        auto box = Boxes::getNotifications();
        // Thrown only to reach the catch below, so an unreadable box is logged the same way as a
        // bad row.
        if (!box.ok())
            throw std::runtime_error(box.errorString().toStdString());
        const auto all = box.value().values();
        // At most the last 80 entries are read, from the end backwards: with 200 stored, i runs
        // from 199 down to 120; with 30, the max keeps the lower bound at 0. An empty list starts
        // at -1 and skips the loop, which needs the signed type.
        const qsizetype from = std::max<qsizetype>(0, all.size() - 80);
        for (qsizetype i = all.size() - 1; i >= from; --i) {
            const auto &notification = all[i];
            if (!notification || !notification->payload || notification->payload->isEmpty())
                continue;
            const std::optional<Json> payload = JsonText::parse(*notification->payload);
            if (!payload || !payload->is_object()
                || RowValues::text(*payload, "table").value_or(QString()).toLower() != QStringLiteral("commandepublic"))
                continue;
            const QString author = RowValues::text(*payload, "auteur").value_or(QString()).trimmed();
            const Json *data = RowValues::member(*payload, "data");
            // `data` may hold a list of orders or a single order object. Both become a list here,
            // and anything else leaves it empty, so the loop below does nothing.
            Json orders = Json::array();
            if (data && data->is_array())
                orders = *data;
            else if (data && data->is_object())
                orders.push_back(*data);
            for (const Json &order : orders) {
                if (!order.is_object())
                    continue;
                // The author stands on the notification and not necessarily on the order, so it is
                // written into a copy, replacing the order's own `auteur`. A blank author leaves
                // the order as it was.
                Json copy = order;
                if (!author.isEmpty())
                    copy["auteur"] = JsonText::toStd(author);
                handleCommandePublic(copy);
            }
        }
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ TableOrdersNotifier.replay: ") + QString::fromUtf8(e.what()));
    }
}

std::optional<QString> TableOrdersNotifier::tableNumberFromOrderMap(const Json &order)
{
    const QString table = RowValues::text(order, "table").value_or(QString()).trimmed();
    if (!table.isEmpty() && table != QStringLiteral("0"))
        return table;
    const QString device = RowValues::text(order, "device").value_or(QString());
    // The match is case-sensitive, and 6 is the length of "table:". For "web table: 12" the index
    // is 4, the rest starts at 10 and trims to "12".
    const qsizetype at = device.indexOf(QStringLiteral("table:"));
    if (at >= 0) {
        const QString rest = device.mid(at + 6).trimmed();
        if (!rest.isEmpty())
            return rest;
    }
    return std::nullopt;
}

bool TableOrdersNotifier::isCommandePublicPaid(const Json &order)
{
    // The payment mode is tested first because it outranks the rest: a cash order stays unpaid
    // whatever its status, flags or amounts say.
    const QString mode = RowValues::text(order, "payment_method").value_or(QString()).trimmed().toLower();
    if (mode == QStringLiteral("cash") || mode == QStringLiteral("especes") || mode == QStringLiteral("espèces"))
        return false;
    static const QStringList confirmed{
        QStringLiteral("confirmed"), QStringLiteral("confirmee"), QStringLiteral("confirmée"), QStringLiteral("paid"),
        QStringLiteral("paye"),      QStringLiteral("payée"),     QStringLiteral("payee"),     QStringLiteral("completed"),
    };
    const QString status = RowValues::text(order, "status").value_or(QString()).trimmed().toLower();
    if (confirmed.contains(status))
        return true;
    // A JSON boolean counts as it is. Other values count only when their text form is exactly "1"
    // or "true", and a missing or null field is a no.
    auto oneOrTrue = [&order](const char *key) {
        const Json *v = RowValues::member(order, key);
        if (!v || v->is_null())
            return false;
        if (v->is_boolean())
            return v->get<bool>();
        const QString text = RowValues::textForm(*v).value_or(QString());
        return text == QStringLiteral("1") || text == QStringLiteral("true");
    };
    if (oneOrTrue("paye") || oneOrTrue("paid") || oneOrTrue("is_paid"))
        return true;
    bool okRecu = false;
    bool okMontant = false;
    QString recuText = RowValues::text(order, "recu").value_or(QString());
    // `montant_recu` stands in only when `recu` is missing or empty. A `recu` holding spaces is
    // not empty, so it is kept and then fails to parse.
    if (recuText.isEmpty())
        recuText = RowValues::text(order, "montant_recu").value_or(QString());
    const double recu = recuText.trimmed().toDouble(&okRecu);
    const double montant = RowValues::text(order, "montant").value_or(QString()).trimmed().toDouble(&okMontant);
    // Both amounts must parse and the total must be at least 1, so an order of 0 with 0 received
    // is not paid. For a total of 5000, 5000 received is paid and 4999 is not.
    return okRecu && okMontant && montant >= 1 && recu >= montant;
}
