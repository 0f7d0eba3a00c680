#pragma once

#include "models/boxes.h"
#include "money/register_money.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// A cash-register session is the opening record ("etat" "1") and the
// closing record ("etat" "0") of "caisses" that share one cid. These are the
// rules every session screen reads it with: its window, its balances, which
// sales are its own, its figures per payment mode and the names shown.
namespace CaisseSession {

// Record dates: ISO-8601 (blank or "T", fraction, zone) and the other stored
// forms; nothing when unreadable.
std::optional<QDateTime> parseDate(const std::optional<QString> &text);

QString trimmedCid(const AllCaisse &record);
QString trimmedEtat(const AllCaisse &record);

// The earliest dated opening and the latest dated closing of one session.
struct Bounds {
    std::shared_ptr<AllCaisse> opening;
    std::shared_ptr<AllCaisse> closing;
    std::optional<QDateTime> openedAt;
    std::optional<QDateTime> closedAt;
};

// Of the records whose trimmed cid is `cid`, in the order given.
Bounds openingAndClosing(const QString &cid, const QList<std::shared_ptr<AllCaisse>> &records);

// The bounds of every session of the box, gathered in one walk, and the
// closed session ids for the open test.
class Registers
{
public:
    explicit Registers(QList<std::shared_ptr<AllCaisse>> records);
    static Registers read();

    const QList<std::shared_ptr<AllCaisse>> &records() const { return m_records; }
    Bounds bounds(const QString &cid) const { return m_bounds.value(cid); }
    bool isOpen(const AllCaisse &record) const { return AllCaisse::isOpenGiven(record, m_closed); }

private:
    QList<std::shared_ptr<AllCaisse>> m_records;
    QHash<QString, Bounds> m_bounds;
    QSet<QString> m_closed;
};

// cash + om + wave + paypal + carte of one record.
double soldeCloture(const AllCaisse &record);

// One record per session id (a closing replaces an opening, the latest
// closing wins), in the order the ids were first met; blank ids dropped.
QList<std::shared_ptr<AllCaisse>> oneCardPerSession(const QList<std::shared_ptr<AllCaisse>> &records);
// By the datec text, greatest first; equal texts keep their order.
void sortNewestFirst(QList<std::shared_ptr<AllCaisse>> &records);

// The sales of the box sorted out once for any number of sessions: those
// that name their register (caisseId) by it, the others by date. Cancelled
// sales (SaleMoney::isCancelled) are left out of every session.
class SessionSales
{
public:
    explicit SessionSales(const QList<std::shared_ptr<AllVente>> &ventes);
    // Reads "allsventes"; on failure an empty set and `error` says why.
    static SessionSales read(QString *error = nullptr);

    // The sales of the session `cid` opened at `start` and closed at `end`
    // (none while open), in box order: those whose caisseId is `cid`, and
    // those without caisseId dated inside the window, both ends included.
    // Nothing without a start.
    QList<std::shared_ptr<AllVente>> of(const QString &cid, const std::optional<QDateTime> &start,
                                        const std::optional<QDateTime> &end) const;
    // What the returns of each sale (vid) are worth, as `read` found them.
    const QHash<QString, qint64> &returned() const { return m_returned; }
    void setReturned(QHash<QString, qint64> returned) { m_returned = std::move(returned); }

private:
    QHash<QString, qint64> m_returned;
    struct Entry {
        int order;
        qint64 when;
        std::shared_ptr<AllVente> vente;
    };
    QHash<QString, std::vector<Entry>> m_byCaisse;
    std::vector<Entry> m_byDate; // sorted by `when`
};

// The money buckets: the table of payment modes' drawers, and "Autre".
using Bucket = SaleMoney::Mode;
// The drawer of a payment-mode text; none for a mode nobody names.
std::optional<Bucket> bucketOf(const QString &mode);

using Buckets = SaleMoney::PerMode;

// The figures of a session card and of its detail: what each sale of the
// session kept in each mode, by the sale's own split, its returns paid back
// taken off (cancelled sales left out); `credit` is what the credit sales
// still wait for; `total` every mode, "Autre" included; `money` the
// session's whole reckoning, from which its expected balance comes.
struct CardFigures {
    Buckets buckets;
    double credit = 0;
    double depense = 0;
    double total = 0;
    RegisterMoney::Balance money;
};
// `returned`: what the returns of each sale (vid) are worth; `settled`: what
// the session's credit settlements brought in, by mode (`settledIn`).
CardFigures cardFigures(const QList<std::shared_ptr<AllVente>> &sales, const QString &author,
                        const QHash<QString, qint64> &returned = {}, const AllCaisse *opening = nullptr,
                        const SaleMoney::PerMode &settled = {});

struct SplitFigures {
    Buckets buckets;
    double credit = 0;
    double depense = 0;
    double total = 0;
    double reduction = 0;
    double refunds = 0;
    double brut = 0;
    double complement = 0;
    RegisterMoney::Balance money;
};
// The card's figures, with the reductions, the returns paid back and the
// second-mode payments; writes the trace of every split sale to the log.
SplitFigures splitFigures(const QList<std::shared_ptr<AllVente>> &sales, const QString &author,
                          const QHash<QString, qint64> &returned = {}, const AllCaisse *opening = nullptr,
                          const SaleMoney::PerMode &settled = {});
// What the credit settlements `author` took between the session's bounds
// brought in, by mode, as the closing counts them.
SaleMoney::PerMode settledIn(const Bounds &bounds, const QString &author);

// Who is signed in, as the session screens name people.
struct CurrentUser {
    std::optional<QString> id;    // "uid", else "token"
    std::optional<QString> token; // "token"
    QString name = QStringLiteral("Moi");

    static CurrentUser load();
};

// Display names of user ids, with the users of "ussers" indexed once.
class UserNames
{
public:
    UserNames() = default;
    explicit UserNames(const QList<std::shared_ptr<AllUser>> &users, CurrentUser current = {});
    static UserNames read(CurrentUser current);

    QString nameOf(const QString &id) const;
    const CurrentUser &current() const { return m_current; }

private:
    CurrentUser m_current;
    QHash<QString, std::shared_ptr<AllUser>> m_byAnyId;
    bool m_failed = false;
};

// "-" before the amount when it is negative, then the money text and " F".
QString signedMoney(double amount);
// A difference: "+" or "-" before the amount when it is not 0.
QString gapMoney(double amount);
// The money text of the rounded amount and " F".
QString money(double amount);
// "dd/MM/yyyy HH:mm", or "—".
QString timeText(const std::optional<QDateTime> &when);

} // namespace CaisseSession
