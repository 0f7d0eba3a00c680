/*
 * Turns the register, sale, user and product records of one point of sale into the lists and
 * totals its screen shows. The free functions work on the lists they are handed, while
 * PointRecords reads those lists from the boxes and PosIndexes on first use and keeps them. A
 * change to a record has to reach PointRecords::forget(), or the kept results stay as they were.
 * Register records sharing a trimmed cid form one session, etat "1" marking an opening and "0" a
 * closing; the window between the two decides which sales and expenses count for it.
 */
#include "shop/pages/pos/pos_detail_figures.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "money/payment_modes.h"
#include "platform/json.h"

#include <QSet>
#include <algorithm>

namespace PosDetail {

namespace {
const QString posDetailFiguresTag = QStringLiteral("[PointDeVente]");
} // namespace

QString getUserName(const std::optional<QString> &reference, const QList<std::shared_ptr<AllUser>> &users)
{
    // The reference is not trimmed here, so a text of blanks passes this test and ends as
    // "Utilisateur" unless a user matches it.
    if (!reference || reference->isEmpty())
        return QStringLiteral("Inconnu");
    for (const auto &user : users) {
        if (!user)
            continue;
        // A user is named by his own id or token; `auteur` is whoever created him.
        if (user->uid == *reference || (user->token && *user->token == *reference)) {
            // The first match ends the search even when its name is blank; a later user with the
            // same token is not tried.
            const QString nom = user->nom.value_or(QString()).trimmed();
            return nom.isEmpty() ? QStringLiteral("Utilisateur") : nom;
        }
    }
    return QStringLiteral("Utilisateur");
}

namespace {
// A missing text reads as empty, so a record without a cid compares like one whose cid is blank,
// and a missing datec sorts before any date.
QString posDetailText(const std::optional<QString> &text) { return text.value_or(QString()); }
} // namespace

// A single pass keeps one record per trimmed cid. A closing record (etat "0") replaces whatever is
// held, so of several closings the last in the list wins, whatever its datec. Among other records
// the greater datec wins, compared as text, and a tie keeps the earlier one in the list. Records
// that are null or have a blank cid get no card.
Caisses oneCardPerCaisseSession(const Caisses &records)
{
    // QHash has no stable order, so `order` remembers the cids as they first appear and the cards
    // follow the input list.
    QStringList order;
    QHash<QString, std::shared_ptr<AllCaisse>> byCid;
    for (const auto &record : records) {
        if (!record)
            continue;
        const QString k = posDetailText(record->cid).trimmed();
        if (k.isEmpty())
            continue;
        auto it = byCid.find(k);
        if (it == byCid.end()) {
            byCid.insert(k, record);
            order << k;
        } else if (posDetailText(record->etat).trimmed() == QStringLiteral("0")) {
            *it = record;
        } else if (posDetailText((*it)->etat).trimmed() == QStringLiteral("0")) {
            // A held closing record is not displaced by a later non-closing one, even if that one
            // has a newer datec.
            continue;
        } else if (posDetailText(record->datec) > posDetailText((*it)->datec)) {
            *it = record;
        }
    }
    Caisses result;
    for (const QString &k : std::as_const(order))
        result << byCid.value(k);
    return result;
}

// Takes the earliest opening and the latest closing: openings at 08:00 and 09:00 with closings at
// 18:00 and 19:00 give 08:00 to 19:00. `cid` must arrive trimmed, because only the record's side
// is trimmed here. A bound with no readable date stays empty, which holds() treats as unlimited on
// that side.
SessionWindow openingAndClosingTimes(const QString &cid, const Caisses &records)
{
    SessionWindow window;
    for (const auto &record : records) {
        if (!record || posDetailText(record->cid).trimmed() != cid)
            continue;
        const std::optional<QDateTime> at = Dates::readIsoAsWritten(posDetailText(record->datec));
        if (!at)
            continue;
        const QString etat = posDetailText(record->etat).trimmed();
        if (etat == QStringLiteral("1") && (!window.opening || *at < *window.opening))
            window.opening = at;
        else if (etat == QStringLiteral("0") && (!window.closing || *at > *window.closing))
            window.closing = at;
    }
    auto wall = [](const std::optional<QDateTime> &at) -> std::optional<Dates::WallClock> {
        if (!at)
            return std::nullopt;
        // A wall clock carries no zone, so the time is brought to local time first; otherwise a
        // datec written with another offset would be compared with sales hours away from its real
        // place.
        const QDateTime local = at->toLocalTime();
        return Dates::wallClock(local.date(), local.time());
    };
    // holds() tests the wall clocks alone, so they are set once the loop has settled both bounds.
    window.openingAt = wall(window.opening);
    window.closingAt = wall(window.closing);
    return window;
}

// Picks the records themselves where openingAndClosingTimes() picks times. Here datec is compared
// as text, which follows time only while the texts share one sortable format. A record with an
// unreadable datec can still be chosen, whereas the other function skips it. Either pointer is
// null when the session has no such record.
std::pair<std::shared_ptr<AllCaisse>, std::shared_ptr<AllCaisse>> openingAndClosingRecords(const QString &cid,
                                                                                            const Caisses &records)
{
    std::shared_ptr<AllCaisse> opening, closing;
    for (const auto &record : records) {
        if (!record || posDetailText(record->cid).trimmed() != cid)
            continue;
        const QString etat = posDetailText(record->etat).trimmed();
        const QString datec = posDetailText(record->datec);
        if (etat == QStringLiteral("1") && (!opening || datec < posDetailText(opening->datec)))
            opening = record;
        else if (etat == QStringLiteral("0") && (!closing || datec > posDetailText(closing->datec)))
            closing = record;
    }
    return {opening, closing};
}

double soldeClotureFromRecord(const AllCaisse &closing)
{
    double sum = Money::readOr0(posDetailText(closing.credit), posDetailFiguresTag);
    // Each drawer names its field through a member pointer, so a mode added to
    // PaymentModes::drawers() enters the closing balance without a change here. The credit field
    // is added apart, before the loop.
    for (const PaymentModes::Mode &m : PaymentModes::drawers())
        sum += Money::readOr0(posDetailText(closing.*m.drawerField), posDetailFiguresTag);
    return sum;
}

// Builds from a full record the same pair that PointRecords::timed() builds from the index.
TimedSale timedSale(const AllVente &vente)
{
    return {Dates::readIsoWallClock(posDetailText(vente.date)),
            Money::readOr0(posDetailText(vente.montant), posDetailFiguresTag)};
}

// `pointRecords` may hold the whole point or just this session's records, as figuresOf() passes
// them, since the window and the balances select by cid. The window must be set before the sums,
// because inWindow reads it from `figures`.
SessionFigures sessionFigures(const AllCaisse &session, const Caisses &pointRecords, const TimedSales &pointExpenses,
                              const QHash<QString, TimedSales> &paidByAuthor)
{
    SessionFigures figures;
    figures.open = AllCaisse::isReellementOuverte(session, pointRecords);
    const QString cid = posDetailText(session.cid).trimmed();
    figures.window = openingAndClosingTimes(cid, pointRecords);
    const auto [opening, closing] = openingAndClosingRecords(cid, pointRecords);
    figures.soldeOuverture = opening ? Money::readOr0(posDetailText(opening->fond), posDetailFiguresTag) : 0;
    auto inWindow = [&figures](const TimedSale &sale) {
        // With neither bound known, every sale counts, even one without a time. As soon as one
        // bound exists, a sale without a time is left out.
        if (!figures.window.opening && !figures.window.closing)
            return true;
        return sale.at && figures.window.holds(*sale.at);
    };
    for (const TimedSale &sale : paidByAuthor.value(posDetailText(session.auteur)))
        if (inWindow(sale))
            figures.ventes += sale.amount;
    // Expenses are not split by author, so overlapping sessions share them: with windows
    // 08:00-12:00 and 10:00-14:00, an expense at 11:00 lowers the computed balance of both if
    // neither has a closing record.
    for (const TimedSale &sale : pointExpenses)
        if (inWindow(sale))
            figures.depenses += sale.amount;
    // The amounts in the closing record take precedence. Without one the balance is computed: an
    // opening float of 100, sales of 250 and expenses of 30 give 320. With neither record it stays
    // empty, which a caller can tell from a balance of 0.
    if (closing)
        figures.soldeCloture = soldeClotureFromRecord(*closing);
    else if (opening)
        figures.soldeCloture = figures.soldeOuverture + figures.ventes - figures.depenses;
    return figures;
}

std::pair<std::optional<QDateTime>, std::optional<QDateTime>> dateRangeForPeriod(const std::optional<QString> &period,
                                                                                const QDateTime &now)
{
    const QDateTime midnight(now.date(), QTime(0, 0));
    // An empty optional compares unequal to each of these texts, so a missing period falls through
    // to the unbounded result, as an unknown word does.
    if (period == QStringLiteral("today"))
        return {midnight, midnight.addDays(1)};
    if (period == QStringLiteral("week")) {
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday: on a Wednesday (3) this goes back
        // two days, on a Sunday six, so weeks start on Monday.
        const QDateTime start = midnight.addDays(-(now.date().dayOfWeek() - 1));
        return {start, start.addDays(7)};
    }
    if (period == QStringLiteral("month")) {
        // Starting from the first of the month keeps addMonths() exact for months of any length,
        // and December rolls over to 1 January.
        const QDateTime start(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
        return {start, start.addMonths(1)};
    }
    return {std::nullopt, std::nullopt};
}

// Each field is tested on its own, so a search cannot match across two of them. haystack()
// prepares the same five fields; a field added to one belongs in the other too, or the two
// searches disagree.
bool venteMatchesSearch(const AllVente &vente, const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return true;
    QString montant = posDetailText(vente.montant);
    // Dropping the spaces lets "12500" find an amount stored as "12 500".
    montant.remove(QLatin1Char(' '));
    return posDetailText(vente.client).toLower().contains(t) || montant.toLower().contains(t)
           || posDetailText(vente.date).toLower().contains(t) || posDetailText(vente.motif).toLower().contains(t)
           || posDetailText(vente.vid).toLower().contains(t);
}

QString userNameByClient(const std::optional<QString> &client, const QList<std::shared_ptr<AllUser>> &users)
{
    const QString value = client.value_or(QString());
    // The reference "s" counts as no customer, just like an empty one.
    if (value.isEmpty() || value == QStringLiteral("s"))
        return QStringLiteral("—");
    for (const auto &user : users) {
        if (user && (user->uid == value || (user->token && *user->token == value))) {
            const QString nom = user->nom.value_or(QString()).trimmed();
            // A known customer with a blank name is shown by his reference, unlike getUserName(),
            // which falls back to a fixed word.
            return nom.isEmpty() ? value : nom;
        }
    }
    return value;
}

QString modeLabel(const QString &mode)
{
    // A mode that classify() does not recognise keeps its own text, so it stays readable on
    // screen.
    const PaymentModes::Id id = PaymentModes::classify(mode);
    return id == PaymentModes::Id::Other ? mode : PaymentModes::of(id).labelText();
}

namespace {

bool posDetailListHolds(const Json &list, const QString &pointId)
{
    if (!list.is_array())
        return false;
    // Ids may be stored as strings or as numbers: the element 12 is dumped as "12" and equals the
    // point id "12". The whole text must be equal, so "12" is not found in "112".
    for (const Json &element : list) {
        const QString text = element.is_string() ? JsonText::toQString(element.get<std::string>())
                                                 : JsonText::toQString(element.dump());
        if (text == pointId)
            return true;
    }
    return false;
}

// Reads ids into the same text form that posDetailListHolds() compares. Missing, unreadable or
// non-array text gives an empty list.
QStringList posDetailIdList(const std::optional<QString> &text)
{
    QStringList ids;
    if (!text || text->isEmpty())
        return ids;
    const std::optional<Json> decoded = JsonText::parse(*text);
    if (!decoded || !decoded->is_array())
        return ids;
    for (const Json &element : *decoded)
        ids << (element.is_string() ? JsonText::toQString(element.get<std::string>()) : JsonText::toQString(element.dump()));
    return ids;
}

} // namespace

bool isAuthorizedFor(const AllUser &user, const QString &pointId)
{
    // Either source is enough. A first list that is unreadable or lacks the point does not settle
    // the answer; the rights are still consulted.
    if (user.pointDeVenteIds && !user.pointDeVenteIds->isEmpty()) {
        if (const std::optional<Json> ids = JsonText::parse(*user.pointDeVenteIds); ids && posDetailListHolds(*ids, pointId))
            return true;
    }
    if (user.droits && !user.droits->isEmpty()) {
        // `rights` is const, so its operator[] cannot create a missing key; contains() has to be
        // checked before the subscript below.
        const std::optional<Json> rights = JsonText::parse(*user.droits);
        if (rights && rights->is_object() && rights->contains("pointDeVenteIds")
            && posDetailListHolds((*rights)["pointDeVenteIds"], pointId))
            return true;
    }
    return false;
}

QList<std::shared_ptr<AllUser>> authorizedUsers(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId)
{
    QList<std::shared_ptr<AllUser>> result;
    // Without a point id nobody is authorized, so an id list holding an empty string cannot match.
    if (pointId.isEmpty())
        return result;
    for (const auto &user : users)
        if (user && user->actif == QStringLiteral("1") && user->role != QStringLiteral("1") && user->role != QStringLiteral("2")
            && isAuthorizedFor(*user, pointId))
            result << user;
    return result;
}

// Leaves out whoever authorizedUsers() already returns, matched by uid. With an empty point id
// that set is empty, and all active users of role "3" are listed.
QList<std::shared_ptr<AllUser>> sellersNotIn(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId)
{
    QSet<QString> members;
    for (const auto &user : authorizedUsers(users, pointId))
        members.insert(user->uid.value_or(QString()));
    QList<std::shared_ptr<AllUser>> result;
    for (const auto &user : users)
        if (user && user->actif == QStringLiteral("1") && user->role == QStringLiteral("3")
            && !members.contains(user->uid.value_or(QString())))
            result << user;
    // Names compare by character code, so capitals come before lower case; users with equal names
    // keep their input order.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto &a, const auto &b) { return a->nom.value_or(QString()) < b->nom.value_or(QString()); });
    return result;
}

// Changes `user` in memory and saves nothing; storing the record is left to the caller. Adding a
// point that is already listed does not duplicate it.
void addPointTo(AllUser &user, const QString &pointId)
{
    QStringList ids = posDetailIdList(user.pointDeVenteIds);
    if (!ids.contains(pointId))
        ids << pointId;
    // Ids are written back as strings whatever their earlier form: [3,"7"] plus "9" becomes
    // ["3","7","9"].
    Json list = Json::array();
    for (const QString &id : std::as_const(ids))
        list.push_back(JsonText::toStd(id));
    user.pointDeVenteIds = JsonText::toQString(list.dump());
    // Starting from the decoded rights keeps their other entries; only the point list is replaced,
    // so both texts hold the same ids afterwards.
    Json rights = Json::object();
    if (user.droits && !user.droits->isEmpty())
        if (const std::optional<Json> decoded = JsonText::parse(*user.droits); decoded && decoded->is_object())
            rights = *decoded;
    rights["pointDeVenteIds"] = list;
    user.droits = JsonText::toQString(rights.dump());
}

// Counts a sale once even where sessions of its author overlap: with windows 08:00-12:00 and
// 11:00-15:00, a sale of 40 at 11:30 adds 40, while adding up the two sessions' `ventes` would
// give 80. The records in `shown` must not be null; null ones in `pointRecords` are skipped.
double montantVentesPourCaisses(const Caisses &shown, const Caisses &pointRecords,
                                const QHash<QString, TimedSales> &paidByAuthor)
{
    if (shown.isEmpty())
        return 0;
    // Grouping once by cid lets each window be found from its own records instead of scanning the
    // whole point for each session.
    QHash<QString, Caisses> recordsByCid;
    for (const auto &record : pointRecords)
        if (record)
            recordsByCid[posDetailText(record->cid).trimmed()] << record;
    // The windows of the listed sessions, grouped by their user.
    QHash<QString, QList<SessionWindow>> windows;
    for (const auto &session : shown) {
        const QString cid = posDetailText(session->cid).trimmed();
        windows[posDetailText(session->auteur)] << openingAndClosingTimes(cid, recordsByCid.value(cid));
    }
    double total = 0;
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        for (const TimedSale &sale : paidByAuthor.value(it.key())) {
            // A sale without a time is left out here even if a session has no bounds, unlike in
            // sessionFigures().
            if (!sale.at)
                continue;
            for (const SessionWindow &window : it.value()) {
                if (window.holds(*sale.at)) {
                    total += sale.amount;
                    // The first window that holds the sale settles it; going on would add the
                    // amount again for each overlapping session.
                    break;
                }
            }
        }
    }
    return total;
}

namespace {

template <class T>
QList<std::shared_ptr<T>> posDetailFiguresAll(StoreResult<TypedBox<T>> box)
{
    // A box that cannot be opened yields an empty list, which the caller cannot tell from a box
    // without records.
    return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
}

} // namespace

// Drops the results derived from a box together with those read from it. References returned by
// the accessors point into these members, so none may be kept across this call.
void PointRecords::forget(Box *box, const StoreKey &key)
{
    auto caissesBox = Boxes::getCaisses();
    auto ventesBox = Boxes::getVentes();
    auto productsBox = Boxes::getProducts();
    auto usersBox = Boxes::getUsers();
    const bool all = !box;
    // `byCid` is grouped from `caisses`, and `figures` is computed from both, so the three go
    // together.
    if (all || (caissesBox.ok() && box == caissesBox.value().box())) {
        caisses.reset();
        byCid.reset();
        figures.clear();
    }
    if (all || (ventesBox.ok() && box == ventesBox.value().box())) {
        // The lists themselves follow the index; what is read of one sale goes with it.
        haystacks.remove(key);
        paidByAuthor.reset();
        expenses.reset();
        // One changed sale or expense can fall in several sessions' windows, so all session
        // figures go rather than a chosen few.
        figures.clear();
        stocks.reset();
    }
    if (all || (productsBox.ok() && box == productsBox.value().box())) {
        products.reset();
        stocks.reset();
    }
    // Names are resolved from the user list, so they must not outlive it.
    if (all || (usersBox.ok() && box == usersBox.value().box())) {
        users.reset();
        userNames.clear();
    }
}

const Caisses &PointRecords::pointCaisses()
{
    // The optional tells "not read yet" from "read and empty", so a point without registers is not
    // looked up again on each call.
    if (!caisses)
        caisses = PosIndexes::caisses().recordsOf(point);
    return *caisses;
}

const PosIndexes::DatedKeys &PointRecords::listed(PosIndexes::SaleList list)
{
    // Nothing is kept here: the index is asked each time, which is why forget() has no list to
    // drop.
    return PosIndexes::SalesByPoint::instance().listed(point, list);
}

std::shared_ptr<AllVente> PointRecords::sale(const StoreKey &key)
{
    auto box = Boxes::getVentes();
    return box.ok() ? box.value().get(key) : nullptr;
}

const QList<std::shared_ptr<AllProduct>> &PointRecords::pointProducts()
{
    if (!products)
        products = PosIndexes::products().recordsOf(point);
    return *products;
}

const QList<std::shared_ptr<AllUser>> &PointRecords::allUsers()
{
    if (!users)
        users = posDetailFiguresAll(Boxes::getUsers());
    return *users;
}

const QString &PointRecords::userName(const std::optional<QString> &reference)
{
    // A missing and an empty reference share the key "", which is correct as getUserName() answers
    // the same for both. The returned reference may not survive a later insert into `userNames`,
    // so copy it before asking for another name.
    const QString key = posDetailText(reference);
    auto it = userNames.find(key);
    if (it == userNames.end())
        it = userNames.insert(key, getUserName(reference, allUsers()));
    return *it;
}

const QHash<QString, Caisses> &PointRecords::recordsByCid()
{
    if (!byCid) {
        // Keys are trimmed, so lookups must use a trimmed cid. The records from pointCaisses() are
        // dereferenced without a null test.
        byCid.emplace();
        for (const auto &c : pointCaisses())
            (*byCid)[posDetailText(c->cid).trimmed()] << c;
    }
    return *byCid;
}

// Has two ways to answer: with `byAuthor` the sales go into that map and the returned list is
// empty; without it they come back as one list.
TimedSales PointRecords::timed(PosIndexes::SaleList list, QHash<QString, TimedSales> *byAuthor)
{
    TimedSales sales;
    auto &index = PosIndexes::SalesByPoint::instance();
    for (const PosIndexes::Dated &dated : listed(list)) {
        const PosIndexes::SaleEntry *e = index.entry(dated.key);
        // A listed key may have no entry in the index; it is passed over.
        if (!e)
            continue;
        const TimedSale sale{e->isoAt(), e->amount};
        if (byAuthor)
            (*byAuthor)[e->auteur] << sale;
        else
            sales << sale;
    }
    return sales;
}

const QHash<QString, TimedSales> &PointRecords::paidSalesByAuthor()
{
    if (!paidByAuthor) {
        // The map must exist before its address is handed to timed(), which fills it in place; the
        // list returned there is empty and ignored.
        paidByAuthor.emplace();
        timed(PosIndexes::SaleList::Ventes, &*paidByAuthor);
    }
    return *paidByAuthor;
}

const TimedSales &PointRecords::pointExpenses()
{
    if (!expenses)
        expenses = timed(PosIndexes::SaleList::Depense, nullptr);
    return *expenses;
}

const SessionFigures &PointRecords::figuresOf(const AllCaisse &session)
{
    // Results are kept by cid, so two records of one session share the figures computed for
    // whichever was asked first, author included, until forget() clears them.
    const QString cid = posDetailText(session.cid).trimmed();
    auto it = figures.find(cid);
    if (it == figures.end())
        it = figures.insert(cid, sessionFigures(session, recordsByCid().value(cid), pointExpenses(), paidSalesByAuthor()));
    return *it;
}

const QString &PointRecords::haystack(const StoreKey &key)
{
    auto it = haystacks.find(key);
    if (it == haystacks.end()) {
        QString text;
        // A sale that cannot be read leaves an empty text, and that too is kept until forget()
        // removes the key.
        if (const auto v = sale(key)) {
            QString montant = posDetailText(v->montant);
            montant.remove(QLatin1Char(' '));
            // The control character between fields stops a search from matching across them:
            // without it, client "Ana" followed by amount "120" would be found by "a12".
            const QChar gap(0x1F);
            text = (posDetailText(v->client) + gap + montant + gap + posDetailText(v->date) + gap
                    + posDetailText(v->motif) + gap + posDetailText(v->vid))
                       .toLower();
        }
        it = haystacks.insert(key, text);
    }
    return *it;
}

bool Overview::anyDay() const
{
    // value() gives 0 past the end of a list, so an Overview not yet filled answers false instead
    // of reading out of range.
    for (int i = 0; i < 14; ++i)
        if (ventesDay.value(i) > 0 || creditDay.value(i) > 0 || depenseDay.value(i) > 0)
            return true;
    return false;
}

Overview overview(PointRecords &records, const QDate &today)
{
    Overview figures;
    const Caisses &registers = records.pointCaisses();
    for (const auto &p : records.pointProducts()) {
        ++figures.produits;
        figures.actifs += p->isActive ? 1 : 0;
    }
    // The closed ids are collected once for all registers, so the loop below needs no search of
    // the whole list for each record.
    const QSet<QString> closed = AllCaisse::closedSessionIds(registers);
    for (const auto &c : registers)
        figures.ouvertes += AllCaisse::isOpenGiven(*c, closed) ? 1 : 0;
    using PosIndexes::SaleList;
    // Slot 0 is thirteen days ago and slot 13 is today, the same order in which `days` is filled
    // below.
    figures.ventesDay = figures.creditDay = figures.depenseDay = QList<double>(14, 0);
    for (int n = 13; n >= 0; --n)
        figures.days << today.addDays(-n).toString(QStringLiteral("dd/MM"));
    auto &index = PosIndexes::SalesByPoint::instance();
    for (const SaleList list : {SaleList::Ventes, SaleList::Credits, SaleList::Ardoise, SaleList::Depense}) {
        const PosIndexes::DatedKeys &keys = records.listed(list);
        // The count is the number of listed keys, including those without an index entry, which
        // add nothing to the amount.
        figures.counts[size_t(list)] = qsizetype(keys.size());
        // Credits and Ardoise share one daily series, though their counts and amounts stay
        // separate.
        QList<double> &perDay = list == SaleList::Ventes    ? figures.ventesDay
                                : list == SaleList::Depense ? figures.depenseDay
                                                            : figures.creditDay;
        for (const PosIndexes::Dated &dated : keys) {
            const PosIndexes::SaleEntry *e = index.entry(dated.key);
            if (!e)
                continue;
            // Added before the tests below, so a cancelled or undated sale is part of the list's
            // total but of no day.
            figures.amounts[size_t(list)] += e->amount;
            if (e->cancelled || e->date.isEmpty())
                continue;
            const std::optional<Dates::WallClock> &at = e->safeAt();
            if (!at)
                continue;
            // A sale from two days ago gives 2 and lands in slot 11. A date after today gives a
            // negative number and is left out, as is anything older than thirteen days.
            const qint64 back = Dates::dayOf(*at).daysTo(today);
            if (back >= 0 && back <= 13)
                perDay[int(13 - back)] += e->amount;
        }
    }
    return figures;
}

Caisses keptSessions(PointRecords &records, const Caisses &sessions, std::optional<bool> open,
                     const std::optional<QString> &author)
{
    Caisses kept = sessions;
    // An empty `open` applies no filter, while false keeps the closed sessions. Entries of
    // `sessions` must not be null.
    if (open) {
        Caisses same;
        for (const auto &s : std::as_const(kept))
            if (AllCaisse::isReellementOuverte(*s, records.recordsByCid().value(posDetailText(s->cid).trimmed())) == *open)
                same << s;
        kept = same;
    }
    if (author && !author->isEmpty()) {
        Caisses mine;
        for (const auto &s : std::as_const(kept))
            if (s->auteur == *author)
                mine << s;
        kept = mine;
    }
    // The order follows datec as text, so sessions without a date come last; those with equal
    // dates keep their input order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return posDetailText(a->datec) > posDetailText(b->datec); });
    return kept;
}

Caisses sessionsMatching(PointRecords &records, const Caisses &sessions, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return sessions;
    Caisses kept;
    // The shown name includes the fallback words, so searching "util" finds sessions whose author
    // is displayed as "Utilisateur".
    for (const auto &s : sessions)
        if (posDetailText(s->cid).toLower().contains(needle) || records.userName(s->auteur).toLower().contains(needle))
            kept << s;
    return kept;
}

QStringList sessionAuthors(const Caisses &sessions)
{
    QStringList authors;
    for (const auto &s : sessions)
        if (const QString a = posDetailText(s->auteur); !a.isEmpty() && !authors.contains(a))
            authors << a;
    std::sort(authors.begin(), authors.end());
    return authors;
}

// An empty but present `author` is a real filter here and keeps the sales without an author,
// whereas keptSessions() ignores it; pass no value to keep them all.
std::vector<StoreKey> keptSales(PointRecords &records, PosIndexes::SaleList list, const std::optional<QString> &period,
                                const std::optional<QString> &author, const QDateTime &now)
{
    const auto [start, end] = dateRangeForPeriod(period, now);
    auto wall = [](const std::optional<QDateTime> &at) -> std::optional<Dates::WallClock> {
        return at ? std::optional(Dates::wallClock(at->date(), at->time())) : std::nullopt;
    };
    // The bounds are built in local time by dateRangeForPeriod(), so they become wall clocks
    // without a conversion.
    const std::optional<Dates::WallClock> from = wall(start), to = wall(end);
    auto &index = PosIndexes::SalesByPoint::instance();
    std::vector<StoreKey> kept;
    for (const PosIndexes::Dated &dated : records.listed(list)) {
        const PosIndexes::SaleEntry *e = index.entry(dated.key);
        if (!e || (author && e->auteur != *author))
            continue;
        if (from || to) {
            const std::optional<Dates::WallClock> &at = e->safeAt();
            // The end is excluded: for "today" on the 5th, a sale at 00:00 on the 5th is kept and
            // one at 00:00 on the 6th is not. Sales without a usable time are dropped once a
            // period is set, but kept when there is none.
            if (!at || (from && *at < *from) || (to && !(*at < *to)))
                continue;
        }
        kept.push_back(dated.key);
    }
    return kept;
}

QList<std::shared_ptr<Laboratoire>> laboratoriesMatching(const QList<std::shared_ptr<Laboratoire>> &all,
                                                         const QString &pointId, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    QList<std::shared_ptr<Laboratoire>> listed;
    for (const auto &l : all)
        if (l && l->hasPointDeVente(pointId)
            && (needle.isEmpty() || posDetailText(l->name).toLower().contains(needle)
                || posDetailText(l->description).toLower().contains(needle)))
            listed << l;
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto &a, const auto &b) { return posDetailText(a->name) < posDetailText(b->name); });
    return listed;
}

QList<std::shared_ptr<AllUser>> teamMatching(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId,
                                             const QString &search)
{
    // The team comes from authorizedUsers(), so inactive users and those of role "1" or "2" are
    // absent even if their lists name the point. Sorting before the search lets the filtered list
    // keep the name order.
    QList<std::shared_ptr<AllUser>> shown = authorizedUsers(users, pointId);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto &a, const auto &b) { return posDetailText(a->nom) < posDetailText(b->nom); });
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return shown;
    QList<std::shared_ptr<AllUser>> kept;
    for (const auto &u : std::as_const(shown))
        if (posDetailText(u->nom).toLower().contains(needle) || posDetailText(u->email).toLower().contains(needle)
            || posDetailText(u->telephone).contains(needle))
            kept << u;
    return kept;
}

} // namespace PosDetail
