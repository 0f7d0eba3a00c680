#pragma once

#include "models/organisation_records.h"
#include "models/payment_records.h"
#include "models/people_records.h"
#include "models/sale_records.h"
#include "money/sale_refunds.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace CrmIndexes {
class SalesIndex;
class SettlementsIndex;
} // namespace CrmIndexes

// The figures of the convention screens: the convention sales and the
// settlements by client, so that the list totals, each card, the detail and
// the follow-up cost one look-up per client instead of a scan of the boxes
// per convention, card or client.
class ConventionIndex
{
public:
    using Vente = std::shared_ptr<AllVente>;
    using Reglement = std::shared_ptr<AllReglement>;

    // Over "allsventes" (sales with the convention flag only) and
    // "reglments" as the indexes kept current by those boxes hold them
    // (nothing is read whole); a box that cannot be read gives no entries.
    static ConventionIndex load();
    // From given records (tests, benchmarks).
    static ConventionIndex fromRecords(const QList<Vente> &ventes, const QList<Reglement> &reglements);

    // The client ids of a convention: its client when set, then the entries
    // of its members list, without repeats.
    static QStringList clientIds(const AllConvention &convention);

    // The convention sales of a convention, newest first (unreadable dates
    // last, box order kept among equals).
    QList<Vente> conventionSales(const AllConvention &convention) const;
    QList<Vente> salesOfClient(const QString &client) const;
    QList<Reglement> reglementsOfClient(const QString &client) const;
    qint64 reglementSumOfClient(const QString &client) const;

    struct Figures {
        qint64 ventes = 0;
        qint64 versements = 0;
        qint64 reste() const { return ventes - versements > 0 ? ventes - versements : 0; }
    };
    // The sales of a convention and what their clients' settlements paid of
    // them. A settlement names no sale: a client's settlements pay his own
    // credit sales outside the convention first (what he still owes of
    // them, after their returns), and only the rest counts for the convention.
    Figures figuresOf(const AllConvention &convention) const;
    // Of a client's settlements, what counts for the conventions he is in.
    qint64 settledForConvention(const QString &client) const;
    // Summed over every convention (a client of two counts for both).
    Figures totalsOf(const QList<std::shared_ptr<AllConvention>> &conventions) const;

private:
    // The whole francs of a client's convention sales; nothing without one.
    std::optional<qint64> conventionSalesSum(const QString &client) const;
    // What a client still owes of his credit sales without the convention flag.
    qint64 ownCreditOf(const QString &client) const;

    // Set when the figures come from the indexes kept current by the boxes.
    const CrmIndexes::SalesIndex *m_sales = nullptr;
    const CrmIndexes::SettlementsIndex *m_settlements = nullptr;
    QHash<QString, QList<Vente>> m_salesByClient;
    QHash<QString, qint64> m_salesSumByClient;
    QHash<QString, QList<Reglement>> m_reglementsByClient;
    QHash<QString, qint64> m_reglementSumByClient;
    QHash<QString, QList<Vente>> m_ownCreditByClient;
    SaleRefunds::Table m_refunds;
};

namespace ConventionText {
// "dd-MM-yyyy" of a convention's date as Dates::read reads it, else the
// stored text.
QString conventionDateText(const std::optional<QString> &text, bool trailingBlank = false);
// The conventions sorted newest first; unreadable dates last, stable.
QList<std::shared_ptr<AllConvention>> sortedNewestFirst(QList<std::shared_ptr<AllConvention>> conventions);
} // namespace ConventionText

// The member users of a convention, in the order of its members list. An
// id resolves to the user whose trimmed uid equals it, else the first user
// whose trimmed token equals it; nothing else ("12" never resolves to
// "1234"). Ids that resolve to nobody are skipped.
namespace ConventionMembers {
QStringList memberIds(const std::optional<QString> &membres);
QList<std::shared_ptr<AllUser>> resolve(const QStringList &ids, const QList<std::shared_ptr<AllUser>> &users);
// The same over the users box, reading only the members found.
QList<std::shared_ptr<AllUser>> resolve(const QStringList &ids);
} // namespace ConventionMembers

// The month-by-month follow-up of a convention.
struct SuiviMonth {
    qint64 credits = 0;
    qint64 versements = 0;
};
struct SuiviRow {
    QString clientId;
    QString name;
    QList<SuiviMonth> months; // one per month key
    qint64 totalCredits() const;
    qint64 totalVersements() const;
};
struct SuiviData {
    QStringList months; // "2024-03", calendar order, no gap
    QList<SuiviRow> clients;
};

namespace ConventionSuivi {
SuiviData prepare(const AllConvention &convention, const QList<std::shared_ptr<AllVente>> &conventionSales,
                  const ConventionIndex &index, const QHash<QString, QString> &namesByUid, const QDate &today);
// "Mars 2024" for "2024-03"; anything else unchanged.
QString monthName(const QString &key);
// The monthly shares of an amount spread over `count` months: the rounded
// share for each month but the last, which takes the rest; when that rest
// would be negative the share is rounded down instead, so no month is.
QList<qint64> spread(qint64 amount, int count);
// The names of the users box by exact uid (first user of each uid).
QHash<QString, QString> userNames();
// The same for the given uids only.
QHash<QString, QString> userNames(const QStringList &uids);
} // namespace ConventionSuivi
