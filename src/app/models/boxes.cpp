/*
 * Hands out the record store's boxes as typed views, and builds sales, credit and stock lists from
 * them. Each getter ties one box name to one record type through access(), which asks the shared
 * RecordStore. A query calls its getter first and passes a failed opening on as its own result, so
 * callers must test for that before reading. Sales figures by period go through salesOfPeriod and
 * isInPeriod and come back as text amounts. Clearing and counting work on boxes by name, without
 * their record types, so the name lists here must spell each box as its getter does.
 */
#include "models/boxes.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/lenient_amount.h"
#include "models/register_sessions.h"
#include "models/store/record_store.h"
#include "platform/log.h"

#include <cmath>
#include <cstring>

namespace {

// Asks the store for the box twice at most: a first failure is logged with its error, then the
// opening is tried once more. T must be the record type kept in the box called `name`; the getters
// below hold that pairing in one place.
template <class T>
StoreResult<TypedBox<T>> access(const QString &name)
{
    StoreResult<TypedBox<T>> box = RecordStore::instance().box<T>(name);
    if (box)
        return box;
    Log::warn(QStringLiteral("Erreur lors de l'accès à la box ") + name + QStringLiteral(": ") + box.errorString());
    // The second outcome goes back as it is, success or error, and a second failure is not logged
    // here, so the caller has to check the result.
    return RecordStore::instance().box<T>(name);
}

// Writes an amount without a needless decimal part: 1250.0 gives "1250" and 12.5 gives "12.5".
QString amountText(double value)
{
    // The limit lies just under 2^53 (about 9.007e15), up to which a double holds every whole
    // number exactly, and it keeps the cast within qint64. Infinity equals its own floor but fails
    // the limit, and NaN fails the first test, so neither reaches the cast.
    if (std::floor(value) == value && std::fabs(value) < 9.0e15)
        return QString::number(qint64(value));
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as "0.3". Whole
    // values past the limit take this path too and appear with an exponent, such as "1e+16".
    return QString::number(value, 'g', 15);
}

QVariantMap montantEntry(const QString &montant)
{
    return QVariantMap{{QStringLiteral("montant"), montant}};
}

// Box names emptied by clearAllBusinessData. The spellings are the store's keys, so "prodcts" or
// "ussers" must stay as they are here, in the getters and in the other lists; a corrected spelling
// in one place would address a different box.
const QStringList &allBusinessBoxes()
{
    static const QStringList names = {
        QStringLiteral("prodcts"), QStringLiteral("stocks"), QStringLiteral("allsventes"),
        QStringLiteral("ussers"), QStringLiteral("items"), QStringLiteral("reglments"),
        QStringLiteral("updates"), QStringLiteral("indates"), QStringLiteral("configs"),
        QStringLiteral("inventors"), QStringLiteral("tabales"), QStringLiteral("ventabs"),
        QStringLiteral("lasts"), QStringLiteral("caisses"), QStringLiteral("abimes"),
        QStringLiteral("notifications"), QStringLiteral("retours"), QStringLiteral("retour_items"),
        QStringLiteral("conventions"), QStringLiteral("rendez_vous"), QStringLiteral("group_inventaires"),
        QStringLiteral("factures"), QStringLiteral("stock_alerts"), QStringLiteral("stock_movements"),
        QStringLiteral("item_factures"), QStringLiteral("locations"), QStringLiteral("product_location_stocks"),
        QStringLiteral("trocs"), QStringLiteral("production_cuisine"), QStringLiteral("requisitions"),
        QStringLiteral("commandes_cuisine"), QStringLiteral("versement_recettes"),
        QStringLiteral("versement_banques"), QStringLiteral("laboratoires"),
        QStringLiteral("paiement_dette_fournisseurs"), QStringLiteral("points_de_vente"),
        QStringLiteral("depense_categories"), QStringLiteral("user_droits"),
    };
    return names;
}

// The list above less six boxes that a transactional clear leaves alone: ussers, configs,
// locations, laboratoires, depense_categories and user_droits. A new box has to be placed in one
// list or both, depending on whether it should survive that clear.
const QStringList &transactionalBoxes()
{
    static const QStringList names = {
        QStringLiteral("prodcts"), QStringLiteral("stocks"), QStringLiteral("allsventes"),
        QStringLiteral("items"), QStringLiteral("reglments"), QStringLiteral("updates"),
        QStringLiteral("indates"), QStringLiteral("inventors"), QStringLiteral("group_inventaires"),
        QStringLiteral("tabales"), QStringLiteral("ventabs"), QStringLiteral("lasts"),
        QStringLiteral("caisses"), QStringLiteral("abimes"), QStringLiteral("notifications"),
        QStringLiteral("retours"), QStringLiteral("retour_items"), QStringLiteral("conventions"),
        QStringLiteral("rendez_vous"), QStringLiteral("factures"), QStringLiteral("stock_alerts"),
        QStringLiteral("stock_movements"), QStringLiteral("item_factures"),
        QStringLiteral("product_location_stocks"), QStringLiteral("trocs"),
        QStringLiteral("production_cuisine"), QStringLiteral("requisitions"),
        QStringLiteral("commandes_cuisine"), QStringLiteral("versement_recettes"),
        QStringLiteral("versement_banques"), QStringLiteral("paiement_dette_fournisseurs"),
        QStringLiteral("points_de_vente"),
    };
    return names;
}

// Stands in neither list: the transactional clear and the counts touch this box only when it is
// already open, whereas the listed boxes are opened in order to be cleared.
const QString providersBox = QStringLiteral("Providers");

// Empties one box by name; the error text when it cannot.
std::optional<QString> clearBox(const QString &name)
{
    // The result reads the other way round from a StoreResult: a value means failure and nullopt
    // means the box was emptied. Opening and clearing can each fail, and both report through the
    // same text.
    StoreResult<Box *> box = RecordStore::instance().openBoxNamed(name);
    if (!box)
        return box.errorString();
    StoreResult<int> cleared = box.value()->clear();
    if (!cleared)
        return cleared.errorString();
    return std::nullopt;
}

} // namespace

// The getters from here on differ only in record type and box name. Each call goes back to the
// store and can fail, so none of them may be read without testing the result.
StoreResult<TypedBox<AllProduct>> Boxes::getProducts()
{
    return access<AllProduct>(QStringLiteral("prodcts"));
}

StoreResult<TypedBox<AllStock>> Boxes::getStocks()
{
    return access<AllStock>(QStringLiteral("stocks"));
}

StoreResult<TypedBox<AllUser>> Boxes::getUsers()
{
    return access<AllUser>(QStringLiteral("ussers"));
}

StoreResult<TypedBox<AllVente>> Boxes::getVentes()
{
    return access<AllVente>(QStringLiteral("allsventes"));
}

StoreResult<TypedBox<AllItem>> Boxes::getItems()
{
    return access<AllItem>(QStringLiteral("items"));
}

StoreResult<TypedBox<AllReglement>> Boxes::getReglements()
{
    return access<AllReglement>(QStringLiteral("reglments"));
}

StoreResult<TypedBox<AllUpdate>> Boxes::getUpdates()
{
    return access<AllUpdate>(QStringLiteral("updates"));
}

StoreResult<TypedBox<AllIndate>> Boxes::getIndates()
{
    return access<AllIndate>(QStringLiteral("indates"));
}

StoreResult<TypedBox<AllConfig>> Boxes::getConfigs()
{
    return access<AllConfig>(QStringLiteral("configs"));
}

StoreResult<TypedBox<AllInventory>> Boxes::getInventors()
{
    return access<AllInventory>(QStringLiteral("inventors"));
}

StoreResult<TypedBox<AllAbime>> Boxes::getAbimes()
{
    return access<AllAbime>(QStringLiteral("abimes"));
}

StoreResult<TypedBox<AllTabale>> Boxes::getTabales()
{
    return access<AllTabale>(QStringLiteral("tabales"));
}

StoreResult<TypedBox<AllVentab>> Boxes::getVentabs()
{
    return access<AllVentab>(QStringLiteral("ventabs"));
}

StoreResult<TypedBox<AllLast>> Boxes::getLasts()
{
    return access<AllLast>(QStringLiteral("lasts"));
}

StoreResult<TypedBox<AllNotification>> Boxes::getNotifications()
{
    return access<AllNotification>(QStringLiteral("notifications"));
}

StoreResult<TypedBox<StockMovement>> Boxes::getStockMovements()
{
    return access<StockMovement>(QStringLiteral("stock_movements"));
}

StoreResult<TypedBox<StockAlert>> Boxes::getStockAlerts()
{
    return access<StockAlert>(QStringLiteral("stock_alerts"));
}

StoreResult<TypedBox<Location>> Boxes::getLocations()
{
    return access<Location>(QStringLiteral("locations"));
}

StoreResult<TypedBox<ProductLocationStock>> Boxes::getProductLocationStocks()
{
    return access<ProductLocationStock>(QStringLiteral("product_location_stocks"));
}

StoreResult<TypedBox<AllCaisse>> Boxes::getCaisses()
{
    return access<AllCaisse>(QStringLiteral("caisses"));
}

StoreResult<TypedBox<AllTroc>> Boxes::getTrocs()
{
    return access<AllTroc>(QStringLiteral("trocs"));
}

StoreResult<TypedBox<AllFacture>> Boxes::getFactures()
{
    return access<AllFacture>(QStringLiteral("factures"));
}

StoreResult<TypedBox<AllItemFacture>> Boxes::getItemFactures()
{
    return access<AllItemFacture>(QStringLiteral("item_factures"));
}

StoreResult<TypedBox<AllRetour>> Boxes::getRetours()
{
    return access<AllRetour>(QStringLiteral("retours"));
}

StoreResult<TypedBox<AllRetourItem>> Boxes::getRetourItems()
{
    return access<AllRetourItem>(QStringLiteral("retour_items"));
}

StoreResult<TypedBox<AllConvention>> Boxes::getConventions()
{
    return access<AllConvention>(QStringLiteral("conventions"));
}

// The "devices" box is in neither clearing list, so its records remain after both kinds of clear.
StoreResult<TypedBox<AllDevice>> Boxes::getDevices()
{
    return access<AllDevice>(QStringLiteral("devices"));
}

StoreResult<TypedBox<GroupInventaire>> Boxes::getGroupInventaires()
{
    return access<GroupInventaire>(QStringLiteral("group_inventaires"));
}

StoreResult<TypedBox<AllRendezVous>> Boxes::getRendezVous()
{
    return access<AllRendezVous>(QStringLiteral("rendez_vous"));
}

StoreResult<TypedBox<DepenseCategory>> Boxes::getDepenseCategories()
{
    return access<DepenseCategory>(QStringLiteral("depense_categories"));
}

StoreResult<TypedBox<UserDroits>> Boxes::getUserDroits()
{
    return access<UserDroits>(QStringLiteral("user_droits"));
}

StoreResult<TypedBox<AllPaiementDetteFournisseur>> Boxes::getPaiementDetteFournisseurs()
{
    return access<AllPaiementDetteFournisseur>(QStringLiteral("paiement_dette_fournisseurs"));
}

StoreResult<TypedBox<VersementRecette>> Boxes::getVersementRecettes()
{
    return access<VersementRecette>(QStringLiteral("versement_recettes"));
}

StoreResult<TypedBox<PointDeVente>> Boxes::getPointDeVentes()
{
    return access<PointDeVente>(QStringLiteral("points_de_vente"));
}

StoreResult<TypedBox<Laboratoire>> Boxes::getLaboratoires()
{
    return access<Laboratoire>(QStringLiteral("laboratoires"));
}

StoreResult<TypedBox<Requisition>> Boxes::getRequisitions()
{
    return access<Requisition>(QStringLiteral("requisitions"));
}

StoreResult<TypedBox<ProductionCuisine>> Boxes::getProductionCuisine()
{
    return access<ProductionCuisine>(QStringLiteral("production_cuisine"));
}

StoreResult<TypedBox<CommandeCuisine>> Boxes::getCommandesCuisine()
{
    return access<CommandeCuisine>(QStringLiteral("commandes_cuisine"));
}

StoreResult<TypedBox<VersementBanque>> Boxes::getVersementBanques()
{
    return access<VersementBanque>(QStringLiteral("versement_banques"));
}


// Tests `when` against a calendar period around `now`; taking `now` as an argument keeps the
// function free of the clock. The case numbers must agree with the values of Period, because
// salesOfPeriod casts the enum to int. A number without a case matches nothing.
bool Boxes::isInPeriod(int period, const QDateTime &when, const QDateTime &now)
{
    const QDate today = now.date();
    const QDate day = when.date();
    switch (period) {
    case 0:
        return day == today;
    case 1:
        // Compares calendar days, not a span of 24 hours: at 00:10 on 1 March of a common year, a
        // sale of 28 February at 08:00 counts as yesterday.
        return day == today.addDays(-1);
    case 2:
        // Only the start of the week is a bound here, so a date later than today passes as well.
        return when >= Dates::startOfWeek(today);
    case 3:
        // The year is compared along with the month, otherwise March of last year would count as
        // this month.
        return day.year() == today.year() && day.month() == today.month();
    case 4:
        return day.year() == today.year();
    default:
        return false;
    }
}

// Returns one entry per record of the box, in the box's order, with "0" for each sale that does
// not count, so the list is as long as the box and its sum is the period's total. With sales of
// 500 today and 300 yesterday, Today gives "500" and "0". Without a type, sales of every type
// count. `queryName` serves only the log lines.
StoreResult<QList<QVariantMap>> Boxes::salesOfPeriod(Period period, std::optional<int> type,
                                                     const QString &queryName)
{
    StoreResult<TypedBox<AllVente>> ventes = getVentes();
    if (!ventes)
        return ventes.status();
    // Sales store their type as text, so the number is turned into text once, before the loop: 2
    // is compared as "2".
    const QString wantedType = type ? QString::number(*type) : QString();
    QList<QVariantMap> entries;
    const auto sales = ventes.value().values();
    entries.reserve(sales.size());
    for (const auto &sale : sales) {
        const QString date = sale ? sale->date.value_or(QString()) : QString();
        // Logs the reason and adds the zero entry, but cannot leave the loop itself: each call
        // needs a `continue` after it, or the record would get a second entry.
        auto fail = [&](const QString &error) {
            // The three texts go in through a single arg() call, which replaces all markers in one
            // pass, so a "%3" inside a stored amount is not mistaken for a marker.
            Log::write(QStringLiteral("Error in %1: %2 - date: %3").arg(queryName, error, date));
            entries.append(montantEntry(QStringLiteral("0")));
        };
        if (!sale) {
            fail(QStringLiteral("enregistrement illisible"));
            continue;
        }
        // A missing or unreadable date gives a zero without a log line, unlike an unreadable
        // record or amount.
        if (date.isEmpty()) {
            entries.append(montantEntry(QStringLiteral("0")));
            continue;
        }
        const std::optional<QDateTime> when = Dates::read(date);
        if (!when) {
            entries.append(montantEntry(QStringLiteral("0")));
            continue;
        }
        const bool inPeriod = isInPeriod(int(period), *when, Clock::now());
        // Period and type are checked before the amount is read, so an unreadable amount is logged
        // only for a sale that would have counted.
        if (!inPeriod || (type && sale->type.value_or(QString()) != wantedType)) {
            entries.append(montantEntry(QStringLiteral("0")));
            continue;
        }
        const QString montant = sale->montant.value_or(QString());
        const std::optional<double> amount = LenientAmount::read(montant);
        if (!amount) {
            // An unreadable amount still yields its zero entry, so one bad record neither ends the
            // query nor shortens the list.
            fail(QStringLiteral("montant illisible \"%1\", compté 0").arg(montant));
            continue;
        }
        entries.append(montantEntry(amountText(*amount)));
    }
    return entries;
}

StoreResult<QList<QVariantMap>> Boxes::getTodays(int type)
{
    return salesOfPeriod(Period::Today, type, QStringLiteral("getTodays"));
}

StoreResult<QList<QVariantMap>> Boxes::getYesterDay(int type)
{
    return salesOfPeriod(Period::Yesterday, type, QStringLiteral("getYesterDay"));
}

StoreResult<QList<QVariantMap>> Boxes::getweek(int type)
{
    return salesOfPeriod(Period::Week, type, QStringLiteral("getweek"));
}

StoreResult<QList<QVariantMap>> Boxes::getMonth(int type)
{
    return salesOfPeriod(Period::Month, type, QStringLiteral("getMonth"));
}

StoreResult<QList<QVariantMap>> Boxes::getYear(int type)
{
    return salesOfPeriod(Period::Year, type, QStringLiteral("getYear"));
}

// Passing no type switches off the type test, so today's sales of all types keep their amounts.
StoreResult<QList<QVariantMap>> Boxes::getALLTodays()
{
    return salesOfPeriod(Period::Today, std::nullopt, QStringLiteral("getALLTodays"));
}

// Lists the sales of type "3" dated in the current month, with their details. Unlike salesOfPeriod
// it leaves out what does not match instead of adding a zero, so an entry's position says nothing
// about its place in the box.
StoreResult<QList<QVariantMap>> Boxes::getDepenseMois()
{
    StoreResult<TypedBox<AllVente>> ventes = getVentes();
    if (!ventes)
        return ventes.status();
    QList<QVariantMap> entries;
    for (const auto &sale : ventes.value().values()) {
        if (!sale)
            continue;
        const QString date = sale->date.value_or(QString());
        if (date.isEmpty())
            continue;
        const std::optional<QDateTime> when = Dates::read(date);
        if (!when)
            continue;
        const QDate today = Clock::now().date();
        // The same test as case 3 of isInPeriod, written out; a change to what counts as the
        // current month has to be made in both.
        if (when->date().year() != today.year() || when->date().month() != today.month())
            continue;
        if (sale->type.value_or(QString()) != QLatin1String("3"))
            continue;
        const QString montant = sale->montant.value_or(QString());
        // The zero stands when the amount cannot be read: the record stays in the list with "0"
        // and the log tells why.
        QString amount = QStringLiteral("0");
        if (const auto value = LenientAmount::read(montant))
            amount = amountText(*value);
        else
            Log::write(QStringLiteral("Error in getDepenseMois: montant illisible \"%1\", compté 0 - date: %2")
                           .arg(montant, date));
        entries.append(QVariantMap{
            {QStringLiteral("vid"), sale->vid.value_or(QString())},
            {QStringLiteral("date"), date},
            {QStringLiteral("montant"), amount},
            {QStringLiteral("motif"), sale->motif.value_or(QString())},
            {QStringLiteral("type"), sale->type.value_or(QString())},
        });
    }
    return entries;
}

// For each user, adds up what remains unpaid on the sales of type "2" whose client is that user's
// uid. Every readable user gets one entry, and a user who owes nothing gets one with null values,
// so callers must expect a null "nom" and "key".
StoreResult<QList<QVariantMap>> Boxes::getCreditbyUser()
{
    StoreResult<TypedBox<AllUser>> users = getUsers();
    if (!users)
        return users.status();
    StoreResult<TypedBox<AllVente>> ventes = getVentes();
    if (!ventes)
        return ventes.status();
    // Read once before the loop over users, since each user's sum walks the whole list of sales
    // again.
    const auto sales = ventes.value().values();
    const QString tag = QStringLiteral("[Boxes] getCreditbyUser:");

    QList<QVariantMap> result;
    for (const auto &[key, user] : users.value().toMap()) {
        if (!user)
            continue;
        const QString uid = user->uid.value_or(QString());
        double sum = 0;
        for (const auto &sale : sales) {
            if (!sale || sale->client.value_or(QString()) != uid || sale->type.value_or(QString()) != QLatin1String("2"))
                continue;
            // Each sale adds its amount less what was received: 1000 with 400 received and 500
            // with nothing received give 600 + 500 = 1100. A sale paid beyond its amount lowers
            // the sum.
            sum += LenientAmount::readOrZero(sale->montant.value_or(QString()), tag)
                - LenientAmount::readOrZero(sale->recu.value_or(QString()), tag);
        }
        // Rounding is done on the sum, not on each sale: two remainders of 0.3 make 0.6 and round
        // to 1, where rounding each first would give 0. A sum under half a unit either way becomes
        // 0 and takes the null entry below.
        const qint64 total = qint64(std::llround(sum));
        if (total == 0) {
            // Entries are put in front, here and below, so the list runs in the reverse of the
            // box's key order. This one carries no "uid" or "telephone" field at all.
            result.prepend(QVariantMap{{QStringLiteral("nom"), QVariant()},
                                       {QStringLiteral("key"), QVariant()},
                                       {QStringLiteral("total"), QVariant()}});
            continue;
        }
        // Keeps the kind of key the box uses, so that an integer key 7 and a text key "7" stay
        // distinct for whoever looks the user up again.
        const QVariant keyValue = key.isInteger() ? QVariant(qint64(key.integer())) : QVariant(key.text());
        result.prepend(QVariantMap{{QStringLiteral("uid"), uid},
                                   {QStringLiteral("nom"), user->nom.value_or(QString())},
                                   {QStringLiteral("key"), keyValue},
                                   {QStringLiteral("total"), total},
                                   {QStringLiteral("telephone"), user->telephone.value_or(QString())}});
    }
    return result;
}

// Returns one element per record of the stock box, with a null pointer wherever the record is
// unreadable or belongs to another product. Callers must test each element before using it, and
// the list's size is that of the box, not the number of matches.
StoreResult<QList<std::shared_ptr<AllStock>>> Boxes::getStock(const QString &productId)
{
    StoreResult<TypedBox<AllStock>> stocks = getStocks();
    if (!stocks)
        return stocks.status();
    QList<std::shared_ptr<AllStock>> entries;
    for (const auto &stock : stocks.value().values())
        entries.append(stock && stock->productkey.value_or(QString()) == productId ? stock : nullptr);
    return entries;
}

// Empties the listed boxes one after another and goes on past a failure, so one box that fails
// does not keep the rest from being cleared. The caller gets no result; failures show only in the
// log.
void Boxes::clearAllBusinessData()
{
    for (const QString &name : allBusinessBoxes()) {
        if (const auto error = clearBox(name))
            Log::warn(QStringLiteral("[Boxes] Erreur clear: ") + *error);
    }
}

// Works in two passes so that a box that cannot be opened stops the operation before anything is
// removed. Once clearing has begun there is no way back: later boxes are still emptied after a
// failure, and the result names the first box that failed.
Boxes::ClearResult Boxes::clearTransactionalBusinessData()
{
    ClearResult result;
    // Holds the boxes between the two passes, so each pointer has to remain valid while the others
    // are being opened.
    QList<std::pair<QString, Box *>> boxes;
    for (const QString &name : transactionalBoxes()) {
        StoreResult<Box *> box = RecordStore::instance().openBoxNamed(name);
        if (!box) {
            Log::warn(QStringLiteral("[Boxes] Erreur clear transactionnel: ") + box.errorString());
            // The second false tells the caller that no box has been touched yet, so the data is
            // still whole.
            return {false, false, name, box.errorString()};
        }
        boxes.append({name, box.value()});
    }
    for (const auto &[name, box] : boxes) {
        StoreResult<int> cleared = box->clear();
        // Set before the outcome is looked at, so it means that a clear was attempted, even if
        // that one failed.
        result.removedAnything = true;
        if (!cleared) {
            Log::warn(QStringLiteral("[Boxes] Erreur clear transactionnel: ") + cleared.errorString());
            // Only the first failure is kept in the result, since it turns `ok` false; the later
            // ones are just logged.
            if (result.ok)
                result = {false, true, name, cleared.errorString()};
        }
    }
    // Comes after the listed boxes and is skipped when the box is not open, which does not count
    // as a failure. An error here reaches the result only if all the boxes before it were cleared.
    if (RecordStore::instance().isBoxOpen(providersBox)) {
        if (const auto error = clearBox(providersBox)) {
            Log::warn(QStringLiteral("[Boxes] Erreur clear Providers: ") + *error);
            if (result.ok)
                result = {false, true, providersBox, *error};
        }
    }
    return result;
}

// Counts the records of the boxes below, reading only those already open, so asking for the counts
// opens no further box. A closed box reports 0, which therefore does not prove that it is empty.
Json Boxes::transactionalDataCounts()
{
    // Pairs each key of the returned object with its box name. The keys are what callers read, so
    // they can differ from the store's spelling, as with "products" and "prodcts".
    static const std::pair<const char *, const char *> counted[] = {
        {"products", "prodcts"},         {"sales", "allsventes"},
        {"saleItems", "items"},          {"stockEntries", "stocks"},
        {"stockMovements", "stock_movements"}, {"inventories", "inventors"},
        {"inventoryGroups", "group_inventaires"}, {"cashSessions", "caisses"},
        {"invoices", "factures"},        {"contacts", "Providers"},
        {"tables", "tabales"},           {"returns", "retours"},
        {"notifications", "notifications"}, {"pendingSync", "updates"},
    };
    Json counts = Json::object();
    for (const auto &[key, boxName] : counted) {
        qint64 count = 0;
        const QString name = QString::fromLatin1(boxName);
        if (RecordStore::instance().isBoxOpen(name)) {
            StoreResult<Box *> box = RecordStore::instance().openBoxNamed(name);
            if (box)
                count = box.value()->length();
            // An opening and its closing are two records of one session.
            if (std::strcmp(key, "cashSessions") == 0)
                if (auto caisses = getCaisses(); caisses.ok())
                    count = registerSessionCount(caisses.value().values());
        }
        // Written outside the test for an open box, so each key of the table is present in the
        // object even when its count stayed 0.
        counts[key] = count;
    }
    return counts;
}
