/*
 * Turns the answer about one shop's activity into lists of sales, credits, expenses and products,
 * then derives figures, a seven-day chart and a dated feed from them. parseAnswer decodes the body
 * and hands an object to fromObject, which copies ready-made lists, or an array to fromChangeLog,
 * which sorts logged rows into the lists through activityRow. The resulting Lists feed
 * computeStats and allInteractions; filtered narrows the feed, and removeInteraction uses an
 * entry's source and key to take its origin out of the Lists. No result is kept between calls, so
 * the caller owns the Lists. serviceConfirmed stands apart and judges whether a service reply
 * means success.
 */
#include "shop/pages/admin/console/shop_activity.h"

#include "common/json_decode.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/api_client.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace ShopActivity {

namespace {

const QString shopActivityTag = QStringLiteral("[SuperAdmin]");

// Text form of a value, as the page reads every value: 1500 and "1500"
// alike, 1000.0 stays "1000.0".
std::string activityText(const Json &value)
{
    // A string is returned as it is, because dump() would put JSON quotes around it and "1500"
    // would no longer equal the number 1500 in text form.
    if (value.is_string())
        return value.get_ref<const std::string &>();
    // Null reads as empty text; dump() would give the word "null", which callers testing for an
    // empty text would take for a value.
    if (value.is_null())
        return {};
    return value.dump();
}

// Treats a null value like a missing key, so callers need one test only. The pointer refers into
// `row` and holds only while that object lives unchanged.
const Json *activityMember(const Json &row, const char *key)
{
    if (!row.is_object())
        return nullptr;
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Unlike activityMember, a key whose value is null counts as present here: activityRow uses this
// to recognise a row by its shape, not by its values.
bool activityHas(const Json &row, const char *key)
{
    return row.is_object() && row.contains(key);
}

// The text under the first key present and not null; `fallback` else.
std::string activityFirst(const Json &row, std::initializer_list<const char *> keys, const std::string &fallback = {})
{
    for (const char *key : keys)
        if (const Json *value = activityMember(row, key))
            return activityText(*value);
    return fallback;
}

// An element that is not an object becomes an empty object instead of being dropped, so a copied
// list keeps the length and positions of its source.
Json activityCopy(const Json &element)
{
    return element.is_object() ? element : Json::object();
}

// Returns the first key that holds an array, even an empty one: with {"ventes": [], "sales":
// [...]} the result is empty. `map` must be an object.
std::vector<Json> activityExtract(const Json &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = map.find(key);
        if (it != map.end() && it->is_array()) {
            std::vector<Json> list;
            list.reserve(it->size());
            for (const Json &element : *it)
                list.push_back(activityCopy(element));
            return list;
        }
    }
    // Only when none of the keys holds an array does the search go down into a nested "shop"
    // object, with the same keys in the same order.
    const auto shop = map.find("shop");
    if (shop != map.end() && shop->is_object())
        return activityExtract(*shop, keys);
    return {};
}

// An entry of text values, built without the cost of a nested initialiser
// list of JSON values (this runs once per row of a large answer).
Json activityEntry(std::initializer_list<std::pair<const char *, std::string>> fields)
{
    // Starting from an explicit object type matters: a default Json is null, and get_ref to
    // object_t would throw on it.
    Json entry(Json::value_t::object);
    auto &members = entry.get_ref<Json::object_t &>();
    members.reserve(fields.size());
    // emplace_back appends without looking for an equal key, so the field names passed in one call
    // must differ from each other.
    for (const auto &[key, value] : fields)
        members.emplace_back(key, Json(value));
    return entry;
}

// Splits one cash register row into separate entries. Each gets the row's own date when it has
// one, otherwise the `dateup` of the surrounding log element.
void activityCaisse(const Json &row, const std::string &dateup, Lists &lists)
{
    // The five payment columns are added into a single sale; a missing column counts as "0". With
    // cash 1000 and om 500 the sale gets montant "1500".
    qint64 cashIn = 0;
    for (const char *key : {"cash", "om", "wave", "paypal", "carte"})
        cashIn += Money::readWholeOr0(QString::fromStdString(activityFirst(row, {key}, "0")), shopActivityTag);
    const std::string credit = activityFirst(row, {"credit"}, "0");
    const std::string depense = activityFirst(row, {"depense"}, "0");
    const std::string date = activityFirst(row, {"datec", "dateup"}, dateup);
    // Only a positive sum makes a sale, so a row without takings adds none. Type "1" makes
    // allInteractions show it as an ordinary sale, and the empty client keeps it out of the
    // customer count in computeStats.
    if (cashIn > 0)
        lists.sales.push_back(activityEntry({{"vid", activityFirst(row, {"cid", "vcid"})},
                                   {"date", date},
                                   {"montant", std::to_string(cashIn)},
                                   {"client", ""},
                                   {"mode", "Caisse"},
                                   {"type", "1"}}));
    // The amount is tested as a number but stored as the text that came. With recu "0",
    // computeStats counts the whole credit as owed.
    if (Money::readWholeOr0(QString::fromStdString(credit), shopActivityTag) > 0)
        lists.credits.push_back(activityEntry({{"id", activityFirst(row, {"cid"})},
                                     {"date", date},
                                     {"montant", credit},
                                     {"recu", "0"},
                                     {"client", ""}}));
    if (Money::readWholeOr0(QString::fromStdString(depense), shopActivityTag) > 0)
        lists.expenses.push_back(activityEntry({{"id", activityFirst(row, {"cid"})},
                                      {"date", date},
                                      {"montant", depense},
                                      {"description", activityFirst(row, {"commentaire"})}}));
}

// Sorts one logged row by the table names or, failing those, by the keys it carries. The first
// matching branch wins and returns, so the order of the tests decides: a row with vid, montant and
// date is a sale even when it also carries credit and recu.
void activityRow(const Json &row, const std::string &table, const std::string &tab, const std::string &dateup,
                 const std::string &shopId, Lists &lists)
{
    // Either name is enough: `table` comes from the decoded item, `tab` from the log element
    // around it.
    const auto is = [&](const char *name) { return table == name || tab == name; };
    // Without a matching name, a sale needs three things at once: a sale id, an amount and a date
    // key. Any two of them are not enough.
    if (is("vente")
        || ((activityHas(row, "vid") || activityHas(row, "vente_id"))
            && (activityHas(row, "montant") || activityHas(row, "total"))
            && (activityHas(row, "date") || activityHas(row, "datev") || activityHas(row, "datec")))) {
        const std::string vid = activityFirst(row, {"vid", "vente_id"});
        const std::string montant = activityFirst(row, {"montant", "total"}, "0");
        // A sale is dropped only when it has neither an id nor an amount; a zero sale with an id
        // stays. The test is on text form, so the number 0 and the text "0" are treated alike.
        if (vid.empty() && montant == "0")
            return;
        lists.sales.push_back(activityEntry({{"vid", vid},
                                   {"date", activityFirst(row, {"date", "datev", "datec"}, dateup)},
                                   {"montant", montant},
                                   {"client", activityFirst(row, {"client"})},
                                   {"mode", activityFirst(row, {"mode", "paiement"})},
                                   {"type", activityFirst(row, {"type"}, "1")}}));
        return;
    }
    if (is("credit")
        || ((activityHas(row, "credit") || activityHas(row, "montant_credit"))
            && (activityHas(row, "recu") || activityHas(row, "montant_recu")))) {
        // "montant" goes before the column named after the kind, and a row where both are missing
        // falls to "0" and is left out.
        const std::string montant = activityFirst(row, {"montant", "credit"}, "0");
        if (montant == "0")
            return;
        lists.credits.push_back(activityEntry({{"id", activityFirst(row, {"id", "cid"})},
                                     {"date", activityFirst(row, {"date", "datec"}, dateup)},
                                     {"montant", montant},
                                     {"recu", activityFirst(row, {"recu", "montant_recu"}, "0")},
                                     {"client", activityFirst(row, {"client"})}}));
        return;
    }
    if (is("depense") || activityHas(row, "depense") || activityHas(row, "montant_depense")) {
        const std::string montant = activityFirst(row, {"montant", "depense"}, "0");
        if (montant == "0")
            return;
        lists.expenses.push_back(activityEntry({{"id", activityFirst(row, {"id", "cid"})},
                                      {"date", activityFirst(row, {"date", "datec"}, dateup)},
                                      {"montant", montant},
                                      {"description", activityFirst(row, {"description", "commentaire"})}}));
        return;
    }
    if (is("product") || is("produit")) {
        // A missing, null or empty pid is refused, since pid is what removeInteraction later uses
        // to find the product.
        const auto pid = row.find("pid");
        if (pid == row.end() || activityText(*pid).empty())
            return;
        const auto owner = row.find("shopid");
        // A product row without a shopid is taken to belong to the shop being read; one that names
        // another shop is skipped. This is the only use of `shopId` in the sorting.
        const std::string rowShop = owner == row.end() ? shopId : activityText(*owner);
        // The row is kept whole rather than rebuilt with activityEntry, because allInteractions
        // reads prix, nom, quant and the date keys from it.
        if (rowShop == shopId)
            lists.products.push_back(row);
        return;
    }
    if (is("caisse"))
        activityCaisse(row, dateup, lists);
}

// Matches a decimal part made of zeros only: "1500.00" loses ".00", while "1500.50" is left alone.
// The static is built once, at the first call, and shared afterwards.
const QRegularExpression &activityTrailingZeros()
{
    static const QRegularExpression pattern(QStringLiteral("\\.0+$"));
    return pattern;
}

// Puts a space between groups of three digits, counted from the right: 1234567 becomes "1 234 567"
// and -1500 becomes "-1 500".
QString activityGroup(qint64 number)
{
    const bool negative = number < 0;
    // The magnitude as text, so that the smallest value keeps its digits.
    QString digits = QString::number(number);
    // The sign is taken off before grouping, otherwise it would count as a digit and -100 would
    // come out as "- 100".
    if (negative)
        digits.remove(0, 1);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    for (int i = 0; i < digits.size(); ++i) {
        // The space goes in where the digits still to come are a multiple of three. For 1234567
        // that is before index 1 (six left) and index 4 (three left); i > 0 prevents a leading
        // space when the length itself is such a multiple.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(' ');
        grouped += digits.at(i);
    }
    return negative ? QLatin1Char('-') + grouped : grouped;
}

// The fallback covers a missing or null value only; a text that is present but empty is returned
// empty.
QString activityQ(const Json &entry, const char *key, const QString &fallback = {})
{
    const Json *value = activityMember(entry, key);
    return value ? QString::fromStdString(activityText(*value)) : fallback;
}

} // namespace

// Gives the id as text whether it came as 12 or "12", and tries "shopid" when "id" is missing or
// null. Anything but an object gives an empty text, which computeStats takes as no shop.
QString shopIdOf(const Json &shop)
{
    if (!shop.is_object())
        return {};
    return QString::fromStdString(activityFirst(shop, {"id", "shopid"}));
}

// Reads an answer whose lists are already separated. Expenses are not filled here; an expense can
// still reach the feed as a sale of type "3", which allInteractions turns into one.
Lists fromObject(const Json &answer)
{
    Lists lists;
    if (!answer.is_object())
        return lists;
    const auto shop = answer.find("shop");
    // When the answer wraps a "shop" object, the lists are searched inside it and those beside it
    // are not looked at.
    const Json &source = shop != answer.end() && shop->is_object() ? *shop : answer;
    lists.sales = activityExtract(source, {"ventes", "vente", "sales"});
    lists.credits = activityExtract(source, {"credits", "credit"});
    lists.products = activityExtract(source, {"products", "product", "prods"});
    return lists;
}

// Reads a log whose elements carry their rows as JSON text inside JSON: "data" is a text that
// decodes to an array of items, each with a "table" name and its own "data" array of rows. A bad
// element is skipped and the rest is still read.
Lists fromChangeLog(const Json &answer, const QString &shopIdText, QStringList *warnings)
{
    Lists lists;
    if (!answer.is_array())
        return lists;
    const std::string shopId = shopIdText.toStdString();
    for (const Json &element : answer) {
        if (!element.is_object())
            continue;
        const auto data = element.find("data");
        if (data == element.end() || data->is_null())
            continue;
        // `warnings` may be null, in which case the element is skipped silently. The message
        // carries the element's id so that it can be found in the answer.
        const auto fail = [&](const QString &why) {
            if (warnings)
                warnings->append(QStringLiteral("Erreur parsing data pour entrée %1: %2")
                                     .arg(QString::fromStdString(activityFirst(element, {"id"})), why));
        };
        if (!data->is_string()) {
            // A value that is not a text has no JSON text form to decode.
            fail(QStringLiteral("data n'est pas un texte JSON"));
            continue;
        }
        const std::string &text = data->get_ref<const std::string &>();
        // An empty text or the text "null" means there is nothing to read, so it is passed over
        // without a warning, unlike text that cannot be decoded.
        if (text.empty() || text == "null")
            continue;
        const std::string tab = activityFirst(element, {"tab"});
        const std::string dateup = activityFirst(element, {"dateup"});
        const std::optional<Json> parsed = JsonText::parse(QByteArray::fromStdString(text));
        const Json decoded = parsed.value_or(Json());
        if (!parsed) {
            fail(QStringLiteral("JSON illisible"));
            continue;
        }
        // Valid JSON of another shape is skipped without a warning; only a non-text value and
        // unreadable text are reported.
        if (!decoded.is_array())
            continue;
        for (const Json &item : decoded) {
            if (!item.is_object())
                continue;
            const std::string table = activityFirst(item, {"table"});
            const auto rows = item.find("data");
            if (rows == item.end() || !rows->is_array() || rows->empty())
                continue;
            for (const Json &row : *rows)
                if (row.is_object())
                    activityRow(row, table, tab, dateup, shopId, lists);
        }
    }
    return lists;
}

// `ok` tells whether the body could be decoded, not whether it held anything: a valid answer that
// is neither object nor array gives ok with empty lists. On a decoding failure the error is passed
// on and `ok` is not set.
Parsed parseAnswer(const QString &body, const QString &shopId)
{
    Parsed parsed;
    JsonDecoded decoded = decodeJsonInIsolate(body);
    if (!decoded.ok()) {
        parsed.error = decoded.error;
        return parsed;
    }
    const Json &answer = *decoded.value;
    if (answer.is_object())
        parsed.lists = fromObject(answer);
    else if (answer.is_array())
        parsed.lists = fromChangeLog(answer, shopId, &parsed.warnings);
    parsed.ok = true;
    return parsed;
}

QFuture<Parsed> parseAnswerInWorker(const QString &body, const QString &shopId)
{
    // Both texts are captured by value, because the task may run after the caller's strings are
    // gone. The result is reached through the returned future.
    return QtConcurrent::run([body, shopId] { return parseAnswer(body, shopId); });
}

// Whole numbers are taken directly, fractions go through Money::round, null is 0, and the rest is
// read from its text form, so a figure sent as "1500" counts like 1500.
qint64 toInt(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return Money::round(value.get<double>());
    if (value.is_null())
        return 0;
    return Money::readWholeOr0(QString::fromStdString(activityText(value)), shopActivityTag);
}

QString formatAmount(const QString &text)
{
    QString cleaned = text;
    // Dropping a zero decimal part first lets "1500.0" be read as a whole number and shown as "1
    // 500".
    cleaned.remove(activityTrailingZeros());
    const std::optional<qint64> number = Money::readWhole(cleaned);
    // Beyond what a whole number holds, the text is shown as it came.
    if (!number && Money::read(cleaned))
        return cleaned;
    // Text that neither reader accepts as a number is shown as "0".
    return activityGroup(number.value_or(0));
}

// Text that cannot be read as a date is returned unchanged, so the page still shows what came.
QString formatDate(const QString &text)
{
    const std::optional<QDateTime> when = Dates::read(text);
    return when ? when->toString(QStringLiteral("dd/MM/yyyy")) : text;
}

// Gives seven points, oldest first and ending with the day of `now`. A day without sales still
// gets a point of 0, and a sale without a readable date is left out.
QList<ChartPoint> chartData(const std::vector<Json> &sales, const QDateTime &now)
{
    const QDate today = now.date();
    // Each sale's day once, not once per column.
    std::vector<std::pair<QDate, qint64>> dated;
    dated.reserve(sales.size());
    for (const Json &sale : sales) {
        const std::optional<QDateTime> when = Dates::read(activityQ(sale, "date"));
        if (when)
            dated.emplace_back(when->date(),
                               Money::readWholeOr0(activityQ(sale, "montant", QStringLiteral("0")), shopActivityTag));
    }
    QList<ChartPoint> points;
    for (int n = 6; n >= 0; --n) {
        const QDate day = today.addDays(-n);
        qint64 total = 0;
        for (const auto &[date, amount] : dated)
            if (date == day)
                total += amount;
        // Day and month are written without leading zeros: 5 March gives "5/3".
        points.append({QStringLiteral("%1/%2").arg(day.day()).arg(day.month()), double(total), ColorRole::Info});
    }
    return points;
}

// Combines the figures sent with the shop entry and those computed from the lists. Without a shop
// id, or before the lists are loaded, the Stats are returned untouched, so `empty` is cleared only
// when there is something to show.
Stats computeStats(const Json &shop, const Lists &lists, bool loaded, const QDateTime &now)
{
    Stats stats;
    if (shopIdOf(shop).isEmpty() || !loaded)
        return stats;
    const auto figure = [&](const char *first, const char *second) -> qint64 {
        if (!shop.is_object())
            return 0;
        // The second key is tried only when the first is missing or null. A first key holding 0
        // ends the search, and `pick` below then uses the computed value.
        const Json *value = activityMember(shop, first);
        if (!value)
            value = activityMember(shop, second);
        return value ? toInt(*value) : 0;
    };
    const qint64 entryTotal = figure("totalVentes", "total_ventes");
    const qint64 entryToday = figure("todayVentes", "ventes_today");
    const qint64 entryWeek = figure("weekVentes", "ventes_week");
    const qint64 entryMonth = figure("monthVentes", "ventes_month");
    const qint64 entryClients = figure("totalClients", "clients");
    const qint64 entryUnpaid = figure("unpaidCredits", "credits_impayes");
    const qint64 entryTransactions = figure("totalSalesCount", "transactions");

    const QDate today = now.date();
    // Qt numbers weekdays from Monday = 1 to Sunday = 7, so the week starts on Monday: on a
    // Wednesday (3) this goes back two days, on a Monday none.
    const QDate weekStart = today.addDays(-(today.dayOfWeek() - 1));
    const QDate monthStart(today.year(), today.month(), 1);

    qint64 total = 0, todayTotal = 0, week = 0, month = 0, count = 0;
    std::set<QString> customers;
    for (const Json &sale : lists.sales) {
        const qint64 amount = Money::readWholeOr0(activityQ(sale, "montant", QStringLiteral("0")), shopActivityTag);
        total += amount;
        ++count;
        const QString client = activityQ(sale, "client");
        // The set counts each client text once, however many sales it has. An empty client and the
        // text "s" are not counted as customers.
        if (!client.isEmpty() && client != QLatin1String("s"))
            customers.insert(client);
        const std::optional<QDateTime> when = Dates::read(activityQ(sale, "date"));
        // The total, the count and the customers are updated before this point, so an undated sale
        // still counts there and is missing only from the day, week and month sums.
        if (!when)
            continue;
        const QDate day = when->date();
        if (day == today)
            todayTotal += amount;
        if (day >= weekStart)
            week += amount;
        if (day >= monthStart)
            month += amount;
    }
    qint64 unpaid = entryUnpaid;
    for (const Json &credit : lists.credits) {
        if (!credit.is_object())
            continue;
        const qint64 owed = Money::readWholeOr0(activityQ(credit, "montant", QStringLiteral("0")), shopActivityTag);
        const qint64 received = Money::readWholeOr0(activityQ(credit, "recu", QStringLiteral("0")), shopActivityTag);
        // Only the part still owed is added: 5000 with 2000 received adds 3000. A credit paid in
        // full or beyond adds nothing, so an overpayment never lowers what others owe.
        if (received < owed)
            unpaid += owed - received;
    }
    // Figure by figure: the shop entry's value stands only where it says
    // something, so one figure of the entry never blanks the others.
    const auto pick = [](qint64 entry, qint64 computed) { return entry != 0 ? entry : computed; };
    stats.empty = false;
    stats.totalVentes = pick(entryTotal, total);
    stats.todayVentes = pick(entryToday, todayTotal);
    stats.weekVentes = pick(entryWeek, week);
    stats.monthVentes = pick(entryMonth, month);
    stats.totalSalesCount = pick(entryTransactions, count);
    stats.totalClients = pick(entryClients, qint64(customers.size()));
    stats.totalProducts = qint64(lists.products.size());
    stats.unpaidCredits = unpaid;
    // Uses the figures already picked above, so it must come after them; the test avoids dividing
    // by zero when there are no sales.
    stats.averageSale = stats.totalSalesCount > 0 ? double(stats.totalVentes) / double(stats.totalSalesCount) : 0.0;
    stats.chartData = chartData(lists.sales, now);
    return stats;
}

// "credit" covers two types: sales made on credit and entries from the credits list. Another
// filter must equal the type exactly, and "all" lets everything through.
bool matchesFilter(const Interaction &interaction, const QString &filter)
{
    if (filter == QLatin1String("all"))
        return true;
    if (filter == QLatin1String("credit"))
        return interaction.type == QLatin1String("credit") || interaction.type == QLatin1String("credit_payment");
    return interaction.type == filter;
}

// Builds one feed from the four lists. Each entry records its `source` list and its `key`, which
// removeInteraction needs to find the origin again.
std::vector<Interaction> allInteractions(const Lists &lists)
{
    std::vector<Interaction> all;
    all.reserve(lists.sales.size() + lists.credits.size() + lists.expenses.size() + lists.products.size());
    // The lists are walked from the end because the sort below is stable: entries with the same
    // date, or with none, then keep the later list element first.
    for (auto it = lists.sales.rbegin(); it != lists.sales.rend(); ++it) {
        if (!it->is_object())
            continue;
        Interaction entry;
        const QString kind = activityQ(*it, "type");
        entry.montant = activityQ(*it, "montant", QStringLiteral("0"));
        const QString amount = formatAmount(entry.montant);
        // The sale's type text decides how it is shown: "2" as a credit, "3" as an expense, and
        // any other or missing type as an ordinary sale. The source stays "sales" in all three
        // cases, so removal looks in the sales list.
        if (kind == QLatin1String("2")) {
            entry.type = QStringLiteral("credit");
            entry.description = QStringLiteral("Vente à crédit de %1 FCFA").arg(amount);
            entry.hue = Hue::Orange;
        } else if (kind == QLatin1String("3")) {
            entry.type = QStringLiteral("expense");
            entry.description = QStringLiteral("Dépense de %1 FCFA").arg(amount);
            entry.hue = Hue::Red;
        } else {
            entry.type = QStringLiteral("vente");
            entry.description = QStringLiteral("Vente de %1 FCFA").arg(amount);
            entry.hue = Hue::Green;
        }
        entry.date = activityQ(*it, "date");
        entry.mode = activityQ(*it, "mode");
        entry.client = activityQ(*it, "client");
        entry.vid = activityQ(*it, "vid");
        entry.source = QStringLiteral("sales");
        entry.key = entry.vid;
        all.push_back(std::move(entry));
    }
    for (auto it = lists.credits.rbegin(); it != lists.credits.rend(); ++it) {
        if (!it->is_object())
            continue;
        Interaction entry;
        entry.type = QStringLiteral("credit_payment");
        entry.montant = activityQ(*it, "montant", QStringLiteral("0"));
        entry.description = QStringLiteral("Crédit: %1 FCFA").arg(formatAmount(entry.montant));
        entry.hue = Hue::Blue;
        entry.date = activityQ(*it, "date");
        entry.recu = activityQ(*it, "recu");
        entry.id = activityQ(*it, "id");
        entry.source = QStringLiteral("credits");
        entry.key = entry.id;
        all.push_back(std::move(entry));
    }
    for (auto it = lists.expenses.rbegin(); it != lists.expenses.rend(); ++it) {
        if (!it->is_object())
            continue;
        Interaction entry;
        entry.type = QStringLiteral("expense");
        entry.montant = activityQ(*it, "montant", QStringLiteral("0"));
        entry.description = activityQ(*it, "description");
        // An expense without its own description gets one made from the amount, so the line is not
        // blank.
        if (entry.description.isEmpty())
            entry.description = QStringLiteral("Dépense de %1 FCFA").arg(formatAmount(entry.montant));
        entry.hue = Hue::Red;
        entry.date = activityQ(*it, "date");
        entry.id = activityQ(*it, "id");
        entry.source = QStringLiteral("expenses");
        entry.key = entry.id;
        all.push_back(std::move(entry));
    }
    for (auto it = lists.products.rbegin(); it != lists.products.rend(); ++it) {
        if (!it->is_object())
            continue;
        Interaction entry;
        entry.type = QStringLiteral("product");
        entry.montant = activityQ(*it, "prix", QStringLiteral("0"));
        entry.nom = activityQ(*it, "nom", QStringLiteral("Produit"));
        entry.quant = activityQ(*it, "quant", QStringLiteral("0"));
        entry.description = QStringLiteral("Produit: %1 (Stock: %2, Prix: %3 FCFA)")
                                .arg(entry.nom, entry.quant, formatAmount(entry.montant));
        entry.hue = Hue::Purple;
        entry.date = QString::fromStdString(activityFirst(*it, {"date", "datec", "dateup"}));
        entry.id = activityQ(*it, "pid");
        entry.source = QStringLiteral("products");
        entry.key = entry.id;
        all.push_back(std::move(entry));
    }
    // Dates are read once per entry here, before sorting, because the comparison runs many times
    // and relies on `when` being set.
    for (Interaction &entry : all)
        entry.when = Dates::read(entry.date);
    // Newest first; undated entries after every dated one, in their order.
    std::stable_sort(all.begin(), all.end(), [](const Interaction &a, const Interaction &b) {
        if (a.when && b.when)
            return *a.when > *b.when;
        // Two undated entries compare as equal (false both ways), which std::stable_sort requires
        // for a consistent order.
        return a.when.has_value() && !b.when.has_value();
    });
    return all;
}

// Keeps the order of `all`, so on a feed sorted newest first the cap keeps the newest matches.
// Only matching entries count towards it, and a cap of 0 or less gives an empty result.
std::vector<Interaction> filtered(const std::vector<Interaction> &all, const QString &filter, int cap)
{
    std::vector<Interaction> result;
    for (const Interaction &entry : all) {
        if (int(result.size()) >= cap)
            break;
        if (matchesFilter(entry, filter))
            result.push_back(entry);
    }
    return result;
}

bool removeInteraction(Lists &lists, const Interaction &interaction)
{
    // An empty key must stop here: activityQ gives an empty text for entries without an id, so all
    // of those would match and be removed together.
    if (interaction.key.isEmpty())
        return false;
    std::vector<Json> *list = nullptr;
    // The key name must match the field that allInteractions copied into `key`: vid for sales, pid
    // for products, id for credits and expenses.
    const char *keyName = "id";
    if (interaction.source == QLatin1String("sales")) {
        list = &lists.sales;
        keyName = "vid";
    } else if (interaction.source == QLatin1String("credits")) {
        list = &lists.credits;
    } else if (interaction.source == QLatin1String("expenses")) {
        list = &lists.expenses;
    } else if (interaction.source == QLatin1String("products")) {
        list = &lists.products;
        keyName = "pid";
    } else {
        return false;
    }
    const auto before = list->size();
    // Removes each entry of that list with this key, not just the first. Keys are compared as
    // text, so an id stored as 12 matches "12".
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const Json &entry) { return activityQ(entry, keyName) == interaction.key; }),
                list->end());
    // True only when something was removed; an entry already gone gives false and leaves the list
    // as it was.
    return list->size() != before;
}

} // namespace ShopActivity

// Status 200 alone is not enough, since the body can still report a failure. The checks look for
// signs of failure, and a reply showing none counts as confirmed.
bool ShopActivity::serviceConfirmed(const ApiReply &reply)
{
    if (reply.status != 200)
        return false;
    const QString body = reply.text().trimmed();
    // A body starting with "<" is markup such as an HTML page, not the service's answer. Trimming
    // first keeps leading blanks from hiding it.
    if (body.startsWith(QLatin1Char('<')))
        return false;
    const std::optional<Json> answer = JsonText::parse(body);
    // A body that is not a JSON object, such as a plain "ok", has no fields to check and counts as
    // confirmed.
    if (!answer || !answer->is_object())
        return true;
    const auto success = answer->find("success");
    // Only the boolean false refuses here; a missing "success" or one of another type leaves the
    // decision to the checks below.
    if (success != answer->end() && success->is_boolean() && !success->get<bool>())
        return false;
    if (JsonText::textOf(*answer, "status") == QLatin1String("error"))
        return false;
    const auto error = answer->find("error");
    // Null and false mean no error. Any other value refuses, even an empty text or 0, because its
    // presence is what counts.
    if (error != answer->end() && !error->is_null() && !(error->is_boolean() && !error->get<bool>()))
        return false;
    return true;
}
