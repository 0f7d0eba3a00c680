/*
 * Turns the stored kitchen orders into what the workspace draws. The free functions each read one
 * part of an order, its date, column, items or total, and settle for a default where the text is
 * missing or unreadable. Index keeps the filtered and sorted list: a change signal only drops a
 * validity flag and emits changed, and the next call to orders() or column() goes through
 * ensure(), which recomputes what was dropped. The sale ids are refreshed before the orders
 * because the filter depends on them.
 */
#include "shop/pages/laboratoires/labo_orders.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/json.h"
#include "services/socket/socket_service.h"

#include <QDateTime>
#include <algorithm>

namespace LaboOrders {

namespace {

// Accepts whatever JSON type a field was written with: a string is taken as it is, null gives an
// empty text, and a number such as 3 becomes "3".
QString laboOrderText(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return JsonText::toQString(value.dump());
}

} // namespace

double DisplayItem::amount() const
{
    // An unreadable price or quantity counts as zero, so one bad line adds nothing to a sum
    // instead of spoiling it.
    return Money::read(prix).value_or(0.0) * Money::readQuantity(quant).value_or(0.0);
}

qint64 commandeDateMs(const CommandeCuisine &order)
{
    bool ok = false;
    const qint64 value = order.date.value_or(QString()).trimmed().toLongLong(&ok);
    if (!ok || value < 1)
        return 0;
    // Values under 10^12 are taken as seconds: 1700000000 becomes 1700000000000, while
    // 1700000000000 stays as it is. Both kinds then sort on one scale.
    return value >= 1000000000000LL ? value : value * 1000;
}

Column columnOf(const QString &statut)
{
    const QString s = statut.trimmed().toLower();
    if (s == QLatin1String("preparation_terminee"))
        return Column::Terminee;
    if (s == QLatin1String("en_preparation"))
        return Column::EnPreparation;
    // An empty or unknown status lands here too, so no order drops out of the three columns.
    return Column::Nouvelle;
}

QList<DisplayItem> parseItems(const QString &itemsJson)
{
    QList<DisplayItem> out;
    const QString text = itemsJson.trimmed();
    if (text.isEmpty() || text == QLatin1String("[]"))
        return out;
    const std::optional<Json> parsed = JsonText::parse(text);
    if (!parsed || !parsed->is_array())
        return out;
    for (const Json &e : *parsed) {
        if (!e.is_object()) {
            // A malformed entry still takes a row. The list is then not empty, so displayItems
            // does not turn to the sale lines.
            out.append({QString(), QStringLiteral("0"), QStringLiteral("0")});
            continue;
        }
        DisplayItem item;
        item.nom = e.contains("nom") ? laboOrderText(e["nom"]) : QString();
        // "qt" wins over "quant". With neither, or with both null, the quantity is "1", so the
        // line still counts its price once.
        if (e.contains("qt") && !e["qt"].is_null())
            item.quant = laboOrderText(e["qt"]);
        else if (e.contains("quant") && !e["quant"].is_null())
            item.quant = laboOrderText(e["quant"]);
        else
            item.quant = QStringLiteral("1");
        item.prix = e.contains("prix") && !e["prix"].is_null() ? laboOrderText(e["prix"]) : QStringLiteral("0");
        out.append(item);
    }
    return out;
}

QList<DisplayItem> displayItems(const CommandeCuisine &order)
{
    QList<DisplayItem> items = parseItems(order.itemsJson.value_or(QString()));
    const QString ccid = order.ccid.value_or(QString());
    if (!items.isEmpty() || ccid.isEmpty())
        return items;
    if (auto box = Boxes::getItems(); box.ok())
        for (const auto &line : box.value().values())
            if (line && line->vid.value_or(QString()) == ccid)
                items.append({line->nom.value_or(QString()), line->prix.value_or(QString()), line->quant.value_or(QString())});
    return items;
}

double displayMontant(const CommandeCuisine &order, const QList<DisplayItem> &items)
{
    const QString montant = order.montant.value_or(QString()).trimmed();
    if (!montant.isEmpty()) {
        // A stored total is used only when positive. With montant "0" and one item of 2 at 500,
        // the result is the sum, 1000.
        const double value = Money::read(montant).value_or(0.0);
        if (value > 0)
            return value;
    }
    double sum = 0;
    for (const DisplayItem &item : items)
        sum += item.amount();
    return sum;
}

QString formatDate(const QString &text)
{
    bool ok = false;
    const qint64 ms = text.trimmed().toLongLong(&ok);
    if (!ok)
        return text;
    const QDateTime when = Dates::fromMillis(ms);
    return when.isValid() ? when.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : text;
}

Index::Index(QObject *parent)
    : QObject(parent)
{
    // A new sale can hide an order, so the sale ids and the orders are both dropped.
    if (auto box = Boxes::getVentes(); box.ok() && box.value().box())
        connect(box.value().box(), &Box::changed, this, [this] {
            m_salesValid = false;
            invalidateOrders();
        });
    if (auto box = Boxes::getCommandesCuisine(); box.ok() && box.value().box())
        connect(box.value().box(), &Box::changed, this, &Index::invalidateOrders);
    connect(&SocketService::instance(), &SocketService::commandeCuisineReceivedChanged, this, &Index::invalidateOrders);
}

void Index::invalidateOrders()
{
    m_ordersValid = false;
    emit changed();
}

void Index::ensure() const
{
    // Each half has its own flag: a change in the orders alone reuses the sale ids already
    // gathered.
    if (!m_salesValid) {
        m_saleIds.clear();
        if (auto box = Boxes::getVentes(); box.ok()) {
            const auto ventes = box.value().values();
            m_saleIds.reserve(ventes.size());
            for (const auto &v : ventes)
                if (v && v->vid)
                    m_saleIds.insert(*v->vid);
        }
        m_salesValid = true;
    }
    if (m_ordersValid)
        return;
    m_orders.clear();
    for (auto &c : m_columns)
        c.clear();
    if (auto box = Boxes::getCommandesCuisine(); box.ok())
        for (const OrderPtr &o : box.value().values())
            if (o && !m_saleIds.contains(o->ccid.value_or(QString())))
                m_orders.append(o);
    // Each date is parsed once, before sorting, rather than at every comparison.
    QList<std::pair<qint64, OrderPtr>> keyed;
    keyed.reserve(m_orders.size());
    for (const OrderPtr &o : std::as_const(m_orders))
        keyed.append({commandeDateMs(*o), o});
    // Newest first. Equal dates keep the order of the box, and orders without a readable date,
    // keyed 0, go last.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    m_orders.clear();
    for (const auto &[ms, o] : keyed) {
        m_orders.append(o);
        // Filled from the sorted list, so each column is already in order.
        m_columns[int(columnOf(o->statut))].append(o);
    }
    m_ordersValid = true;
}

// The reference points at the cache itself: its contents are replaced by the first read after a
// change, so copy the list to keep it longer.
const QList<OrderPtr> &Index::orders() const
{
    ensure();
    return m_orders;
}

QList<OrderPtr> Index::column(Column column) const
{
    ensure();
    return m_columns[int(column)];
}

} // namespace LaboOrders
