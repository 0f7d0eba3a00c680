#pragma once

#include "models/boxes.h"
#include "models/organisation_records.h"
#include "models/payment_records.h"
#include "models/sale_records.h"
#include "shop/pages/pos/pos_indexes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

// The figures of a point of sale's screen, apart from its widgets: what its
// tabs read of the records, and how they filter, count and total them.
namespace PosDetail {

// The display name of a user reference: the user whose uid or own token it
// is; "Inconnu" when empty, "Utilisateur" when no user has a name for it.
QString getUserName(const std::optional<QString> &reference, const QList<std::shared_ptr<AllUser>> &users);

using Caisses = QList<std::shared_ptr<AllCaisse>>;
using Sales = QList<std::shared_ptr<AllVente>>;

// One record per session (its closing record, else its latest opening record).
Caisses oneCardPerCaisseSession(const Caisses &records);
struct SessionWindow {
    std::optional<QDateTime> opening, closing;
    // The same two times as wall clocks, for the many sales tested against them.
    std::optional<Dates::WallClock> openingAt, closingAt;
    bool holds(Dates::WallClock at) const
    {
        return (!openingAt || at >= *openingAt) && (!closingAt || at <= *closingAt);
    }
};
SessionWindow openingAndClosingTimes(const QString &cid, const Caisses &records);
std::pair<std::shared_ptr<AllCaisse>, std::shared_ptr<AllCaisse>> openingAndClosingRecords(const QString &cid,
                                                                                            const Caisses &records);
double soldeClotureFromRecord(const AllCaisse &closing);

// [start, end) of "today", "week" or "month" around `now`; none otherwise.
std::pair<std::optional<QDateTime>, std::optional<QDateTime>> dateRangeForPeriod(const std::optional<QString> &period,
                                                                                const QDateTime &now);
bool venteMatchesSearch(const AllVente &vente, const QString &text);
// A customer by his id or token; "—" for none, the text itself when unknown.
QString userNameByClient(const std::optional<QString> &client, const QList<std::shared_ptr<AllUser>> &users);
QString modeLabel(const QString &mode);

// Whether a team member may work at `pointId` (its id list or its rights
// name it); unreadable texts name no point.
bool isAuthorizedFor(const AllUser &user, const QString &pointId);
QList<std::shared_ptr<AllUser>> authorizedUsers(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId);
// Active sellers (role "3") not yet at the point, by name.
QList<std::shared_ptr<AllUser>> sellersNotIn(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId);
// Adds the point to the user's id list and to the list of its rights
// (fresh JSON when either text is unreadable).
void addPointTo(AllUser &user, const QString &pointId);

// What one session card shows.
struct SessionFigures {
    bool open = false;
    SessionWindow window;
    double soldeOuverture = 0;
    std::optional<double> soldeCloture;
    double ventes = 0;   // the session user's paid sales in the window
    double depenses = 0; // every expense of the point in the window
};
// A sale as the session figures read it: its ISO date-time (readIso) and its amount.
struct TimedSale {
    std::optional<Dates::WallClock> at;
    double amount = 0;
};
using TimedSales = QList<TimedSale>;
TimedSale timedSale(const AllVente &vente);
// `paidByAuthor` holds the point's paid sales grouped by author.
SessionFigures sessionFigures(const AllCaisse &session, const Caisses &pointRecords, const TimedSales &pointExpenses,
                              const QHash<QString, TimedSales> &paidByAuthor);
// The paid sales of the point that a listed session of their author covers, each once.
double montantVentesPourCaisses(const Caisses &shown, const Caisses &pointRecords,
                                const QHash<QString, TimedSales> &paidByAuthor);

// The point's records, read once per state of their box: each tab asks for
// what it shows, and a change of one record forgets only what it touched.
struct PointRecords {
    QString point;
    std::optional<Caisses> caisses; // the point's register records
    std::optional<QList<std::shared_ptr<AllProduct>>> products;
    std::optional<QList<std::shared_ptr<AllUser>>> users;
    std::optional<QHash<QString, Caisses>> byCid;
    std::optional<QHash<QString, TimedSales>> paidByAuthor;
    std::optional<TimedSales> expenses;
    QHash<QString, SessionFigures> figures;
    QHash<StoreKey, QString> haystacks;
    QHash<QString, QString> userNames;
    std::optional<QHash<QString, double>> stocks;

    // One record of `box` changed (every box when none).
    void forget(Box *box, const StoreKey &key);
    const Caisses &pointCaisses();
    // The point's sales of one tab, newest first.
    const PosIndexes::DatedKeys &listed(PosIndexes::SaleList list);
    static std::shared_ptr<AllVente> sale(const StoreKey &key);
    const QList<std::shared_ptr<AllProduct>> &pointProducts();
    const QList<std::shared_ptr<AllUser>> &allUsers();
    const QString &userName(const std::optional<QString> &reference);
    const QHash<QString, Caisses> &recordsByCid();
    // The sales of a tab as the session figures read them (from the index, no record read).
    TimedSales timed(PosIndexes::SaleList list, QHash<QString, TimedSales> *byAuthor);
    const QHash<QString, TimedSales> &paidSalesByAuthor();
    const TimedSales &pointExpenses();
    const SessionFigures &figuresOf(const AllCaisse &session);
    // What venteMatchesSearch() looks at, lower case, read once per sale.
    const QString &haystack(const StoreKey &key);
};

// What the details tab shows: the open registers, the products (active
// ones apart), the number and amount of each sales list, and the last
// fourteen days, oldest first; all from the indexes, no sale is read.
struct Overview {
    int ouvertes = 0, produits = 0, actifs = 0;
    std::array<qsizetype, PosIndexes::saleListCount> counts{};
    std::array<double, PosIndexes::saleListCount> amounts{};
    QStringList days; // "dd/MM"
    QList<double> ventesDay, creditDay, depenseDay;
    // Whether one of the fourteen days has a figure.
    bool anyDay() const;
};
Overview overview(PointRecords &records, const QDate &today);

// The sessions of `sessions` the filters keep (open or closed; one author),
// newest first.
Caisses keptSessions(PointRecords &records, const Caisses &sessions, std::optional<bool> open,
                     const std::optional<QString> &author);
// Those the search finds: by session number or the shown name, never by
// the raw author reference (a login token).
Caisses sessionsMatching(PointRecords &records, const Caisses &sessions, const QString &search);
// The authors of the sessions, each once, sorted.
QStringList sessionAuthors(const Caisses &sessions);

// The keys of a sales list the filters keep (an author; a period around
// `now`, as dateRangeForPeriod()), newest first; only the index is read.
std::vector<StoreKey> keptSales(PointRecords &records, PosIndexes::SaleList list, const std::optional<QString> &period,
                                const std::optional<QString> &author, const QDateTime &now);

// The point's laboratories the search finds, by name.
QList<std::shared_ptr<Laboratoire>> laboratoriesMatching(const QList<std::shared_ptr<Laboratoire>> &all,
                                                         const QString &pointId, const QString &search);
// The point's team, by name, those the search finds by name, email or telephone.
QList<std::shared_ptr<AllUser>> teamMatching(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId,
                                             const QString &search);

} // namespace PosDetail
