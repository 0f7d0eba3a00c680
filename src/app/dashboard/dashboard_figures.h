#pragma once

#include "models/boxes.h"
#include "models/record_index.h"
#include "platform/json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QPointer>
#include <QString>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Who looks at the dashboard, as the preferences say.
struct DashboardIdentity {
    std::optional<QString> role;
    std::optional<QString> token;
    std::optional<QString> userId;
    std::optional<QString> userName;
    std::optional<QString> businessType;

    // The login token, else the user id, else the empty text.
    QString userKey() const;
    // The signed-in user as the preferences say (the user id falls back to
    // "id", "user_id", then the token).
    static DashboardIdentity fromPreferences();
    bool isPharmacy() const { return businessType.value_or(QString()) == QLatin1String("4"); }
};

// The ids of a user that the dashboard looks users up by.
struct DashboardUserEntry {
    std::optional<QString> uid;
    std::optional<QString> telephone;
    std::optional<QString> auteur;
    std::optional<QString> token;
};

// The users by uid, phone, auteur and token, as the dashboard's kept facts
// hold them (SalesFacts, following the users box): a rebuild looks its
// names up without reading the box.
class DashboardUsers
{
public:
    using Keys = std::vector<StoreKey>;
    // Brought up to date.
    static DashboardUsers &instance();

    enum class By : char { Uid = 'u', Phone = 'p', Auteur = 'a', Token = 't' };
    // The keys of the users whose field is `id` (absent fields match
    // nothing), in box order.
    Keys keysBy(By field, const QString &id) const;
    // The ids of the user under `key`; nothing when there is none.
    std::optional<DashboardUserEntry> entry(const StoreKey &key) const;

private:
    DashboardUsers() = default;
};

// The records of one rebuild with the look-ups the figures and rows need,
// indexed once: no figure or row scans a box on its own.
class SalesLedger;

class DashboardSnapshot
{
public:
    static DashboardSnapshot read();
    // The same without the sales list: sales are found through the ledger.
    static DashboardSnapshot read(SalesLedger *sales);

    QList<std::shared_ptr<AllVente>> ventes;
    QList<std::shared_ptr<AllCaisse>> caisses;
    QList<std::shared_ptr<AllRetourItem>> retourItems;
    QList<std::shared_ptr<AllRendezVous>> rendezVous;

    // The first sale of the list with that vid.
    std::shared_ptr<AllVente> venteByVid(const QString &vid) const;
    bool hasReturns(const QString &vid) const { return m_returnedVids.contains(vid); }
    // The first user (box order) with that uid, phone.
    std::shared_ptr<AllUser> userByUid(const QString &uid) const;
    std::shared_ptr<AllUser> userByPhone(const QString &phone) const;
    // The first user whose auteur, token or uid is `id`.
    std::shared_ptr<AllUser> userByAnyId(const QString &id) const;
    // The first user whose auteur is the token (when not empty) or whose
    // uid is the user id (when not empty): the signed-in user.
    std::shared_ptr<AllUser> signedInUser(const QString &token, const QString &uid) const;
    // The ids (auteur, uid, token, when not empty) of every user whose
    // auteur or token is the token, or whose uid is the user id.
    QSet<QString> aliasesOf(const QString &token, const QString &uid) const;
    // aliasesOf(token, uid).contains(id), without gathering them: a shop's
    // token is the auteur of every customer it created.
    bool isAliasOf(const QString &id, const QString &token, const QString &uid) const;
    std::shared_ptr<AllTroc> trocForSale(const QString &vid) const;
    // Lines of a sale, in box order.
    QList<std::shared_ptr<AllItem>> itemsOf(const QString &vid) const;
    const QSet<QString> &closedSessionIds() const { return m_closedIds; }

private:
    SalesLedger *m_sales = nullptr;
    mutable bool m_venteIndexed = false;
    mutable QHash<QString, std::shared_ptr<AllVente>> m_venteByVid;
    QSet<QString> m_returnedVids;
    QSet<QString> m_closedIds;
};

// The shared rules of the dashboard: returned amounts, the collected amount
// of a sale, the user's open register, the figures of each period.
namespace DashboardRules {

// Whole number of a value: its text trimmed, read as a real, rounded half
// away from zero; absent, empty or unreadable give 0.
qint64 safeParseInt(const Json &value);
QString textOf(const Json &entry, const char *key);

bool isCancelled(const QString &motif);
bool isReductionCparLabel(const QString &text);

// The returned-amount table: what the returned lines of each sale give back
// (SaleReturns::amounts).
QHash<QString, qint64> retourAmounts(const DashboardSnapshot &snapshot);

qint64 encaisseMontantForSaleMap(const Json &sale, qint64 returned, bool pharmacy);

// The open session of `userKey`, through the user's aliases when none is
// under the key itself, newest first; none for an empty key.
std::shared_ptr<AllCaisse> getOpenCaisse(const QString &userKey, const DashboardIdentity &identity,
                                         const DashboardSnapshot &snapshot);
// The one-open-register rule when no identity is known at all.
bool hasOpenCaisse(const DashboardIdentity &identity, const DashboardSnapshot &snapshot);
std::optional<QDateTime> getCaisseCutoffDate(const AllCaisse &caisse);
std::optional<QString> currentPointDeVenteId(const DashboardIdentity &identity, const DashboardSnapshot &snapshot);

QString formatModeForPill(const QString &mode, const QString &type, bool pharmacy);
QString formatAmount(const Json &value);
QString formatTime(const QString &date);
QString formatDate(const QString &date, const QDateTime &now);
// "0f" below 1, else grouped and followed by "f".
QString amountText(qint64 amount);
// The payment detail lines under a transaction's amount ("Wave : 4.000f"):
// one per member of its split payment, else its mode and its second mode.
// A sale map is completed from the stored sale of its vid.
QStringList paymentDetailLines(const Json &sale, const DashboardSnapshot &snapshot);
QStringList paymentDetailLines(const AllVente &vente);
QString dateRangeForPeriod(int period, const QDateTime &now);
const QStringList &periodLabels();

// The period test of Boxes::isInPeriod for one moment, its bounds taken
// once, for passes over many sales.
class PeriodTest
{
public:
    explicit PeriodTest(const QDateTime &now);
    // Boxes::isInPeriod(period, when, now).
    bool in(int period, const QDateTime &when) const;
    // in() of each period for the date-time Dates::read reads in
    // a sale's date text; nothing when it reads none. The form local writers
    // store is judged from its numbers, without building a date-time, on
    // the days when the local clock does not change.
    std::optional<std::array<bool, 5>> periodsOf(const QString &date) const;
    // periodsOf() of a sale dated on that day.
    std::array<bool, 5> periodsOfDay(const QDate &day) const;
    // The same of the day of that Julian day number.
    std::array<bool, 5> periodsOfJulianDay(qint64 day) const;

private:
    // The local clock keeps one offset from the day before to the day after.
    bool steadyDay(const QDate &day) const;
    std::optional<int> noonOffset(qint64 julianDay) const;

    QDate m_today;
    QDate m_yesterday;
    QDateTime m_weekStart;
    QDate m_weekStartDay;
    bool m_byNumbers = false;
    int m_todayYear = 0;
    int m_todayMonth = 0;
    // The first days of the month and the year of today and of those after,
    // as Julian day numbers (today valid).
    qint64 m_monthFrom = 0;
    qint64 m_monthTo = 0;
    qint64 m_yearFrom = 0;
    qint64 m_yearTo = 0;
    mutable QHash<qint64, std::optional<int>> m_noonOffsets;
    mutable qint64 m_lastDay = 0;
    mutable bool m_lastSteady = false;
    // Per day before today (index 0: today): -1 not judged yet, else steadyDay.
    mutable std::vector<qint8> m_steadyBack = std::vector<qint8>(1200, qint8(-1));
};

struct PeriodFigures {
    int encaisseCount = 0;
    qint64 encaisseTotal = 0;
    QList<std::pair<QString, qint64>> byMode; // in the order the keys first came
    int depenseCount = 0;
    qint64 depenseTotal = 0;
    qint64 credit = 0;
    int rendezVous = 0;

    void addMode(const QString &label, qint64 amount);
};

// The day of a sale's date text as PeriodTest::periodsOf reads it;
// nothing when it reads none.
std::optional<QDate> saleDay(const QString &date);

// What a sale brings to the figures of any period its day is in, before a
// user's or a register's limit and the returned amounts are applied;
// nothing when it counts in none (cancelled, a barter of nothing…).
struct SaleCount {
    qint64 collected = 0;
    QList<std::pair<QString, qint64>> split;
    bool depense = false;
    qint64 montant = 0;
    qint64 credit = 0;
};
std::optional<SaleCount> saleCountOf(const AllVente &vente, bool pharmacy);

// The figures of the five periods in one pass over the sales. Cancelled
// sales count in none of them.
std::array<PeriodFigures, 5> computePeriodFigures(const DashboardIdentity &identity, const DashboardSnapshot &snapshot,
                                                  const QHash<QString, qint64> &retours, const QDateTime &now);

} // namespace DashboardRules

// The figures of the five periods kept current by the sales box's change
// events: a sale added, changed or deleted moves the figures by that sale
// alone. The whole box is read again only when what the figures depend on
// besides the sales changes (the user, the open register, the returned
// amounts, the day) or when the box itself is another one.
class SalesLedger
{
public:
    SalesLedger();
    ~SalesLedger();
    SalesLedger(const SalesLedger &) = delete;
    SalesLedger &operator=(const SalesLedger &) = delete;

    // computePeriodFigures(identity, snapshot, retours, now), snapshot.ventes
    // aside: the sales are those of the box. While the sales' facts are made
    // again (SalesFacts::building()), nothing: waiting() says so.
    std::array<DashboardRules::PeriodFigures, 5> figures(const DashboardIdentity &identity, const DashboardSnapshot &snapshot,
                                         const QHash<QString, qint64> &retours, const QDateTime &now);
    // The last figures() gave nothing: the facts they are read from are not
    // made yet.
    bool waiting() const { return m_waiting; }
    // The first sale of the box with that vid (box order), without a pass.
    std::shared_ptr<AllVente> venteByVid(const QString &vid);
    // Whole reads of the box so far (tests).
    int fullReads() const { return m_fullReads; }

    struct Share;
    struct Context;
    // What the customers' settlements take off the periods' "Reste à
    // encaisser", by vid, kept as the settlements and the sales change.
    struct Settled;

private:
    void follow(Box *box);
    void readWhole(const Context &context);
    void apply(const StoreKey &key, const AllVente *vente);
    void addShare(const StoreKey &key, const Share &share);
    void removeShare(const StoreKey &key, const Share &share);

    struct ModeSum {
        qint64 amount = 0;
        int count = 0;
        StoreKey firstKey;
        int firstSlot = 0;
    };
    struct Sums {
        int encaisseCount = 0;
        qint64 encaisseTotal = 0;
        QHash<QString, ModeSum> modes;
        int depenseCount = 0;
        qint64 depenseTotal = 0;
        qint64 credit = 0;
    };
    struct Entry;

    QPointer<Box> m_box;
    QMetaObject::Connection m_listener;
    // The entries and the vid index follow the box; the shares too once
    // there is a context.
    bool m_indexed = false;
    std::unique_ptr<Context> m_context;
    // The sales that count in a period, with what they count for.
    std::map<StoreKey, Entry> m_entries;
    std::array<Sums, 5> m_sums;
    std::unique_ptr<Settled> m_settled;
    int m_fullReads = 0;
    bool m_waiting = false;
};

namespace DashboardRules {

// Sum of the online payments of the period: received minus cashed out.
qint64 totalRecuForPeriod(const QList<Json> &paiements, int period, const QDateTime &now);

// Appointments per day "dd/MM/yyyy" of a period, in the order they came.
QList<std::pair<QString, int>> rendezVousByDate(int period, const DashboardSnapshot &snapshot, const QDateTime &now);
int totalRendezVousCount(const DashboardSnapshot &snapshot);

struct TablesFigures {
    int occupied = 0;
    int free = 0;
    qint64 amount = 0;
};
TablesFigures tablesFigures(const std::optional<QString> &pointDeVenteId);

} // namespace DashboardRules
