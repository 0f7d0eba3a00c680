/*
 * Groups register records by trimmed cid into an opening and a closing, picks the sales that
 * belong between them and reckons their money. The two dates found by the bounds walk are the
 * window SessionSales::of searches, and the sales it returns go with the opening record and the
 * settlements through RegisterMoney::of, the one reckoning behind both cardFigures and
 * splitFigures. Registers, SessionSales and UserNames index their lists once when constructed, so
 * a record added later is seen only after a new read. The text helpers at the end round amounts to
 * whole units before formatting them.
 */
#include "shop/pages/caisse/caisse_session.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "money/sale_returns.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/core/caisse_settlements.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kSessionTag = QStringLiteral("[CaisseSession]");

// The stored words "null" and "aucun" count as no name; the comparison is case-sensitive.
bool sessionIsBlankName(const QString &name)
{
    const QString t = name.trimmed();
    return t.isEmpty() || t == QLatin1String("null") || t == QLatin1String("aucun");
}

// Whole amounts print without decimals, others with two: 6000 gives "6000" and 12.5 gives "12.50".
QString sessionNum(double v)
{
    return QString::number(v, 'f', v == std::floor(v) ? 0 : 2);
}

} // namespace

namespace CaisseSession {

std::optional<QDateTime> parseDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return Dates::read(*text);
}

QString trimmedCid(const AllCaisse &record)
{
    return record.cid.value_or(QString()).trimmed();
}

QString trimmedEtat(const AllCaisse &record)
{
    return record.etat.value_or(QString()).trimmed();
}

namespace {
// One step of the walk that picks a session's opening and closing.
void sessionTakeBounds(Bounds &b, const std::shared_ptr<AllCaisse> &record)
{
    // A record without a readable date can be neither bound. A session whose openings all fail
    // here keeps no openedAt, and SessionSales::of then gives it no sales.
    const auto when = parseDate(record->datec);
    if (!when)
        return;
    const QString etat = trimmedEtat(*record);
    if (etat == QLatin1String("1")) {
        // Compared as instants, so records written in different zones still order correctly. The
        // test is strict: of two openings at the same moment the first met stays.
        if (!b.openedAt || when->toMSecsSinceEpoch() < b.openedAt->toMSecsSinceEpoch()) {
            b.opening = record;
            b.openedAt = when;
        }
    } else if (etat == QLatin1String("0")) {
        // The latest closing wins: of closings at 18:00 and 20:00 the second is kept. An etat
        // other than "1" or "0" sets no bound.
        if (!b.closedAt || when->toMSecsSinceEpoch() > b.closedAt->toMSecsSinceEpoch()) {
            b.closing = record;
            b.closedAt = when;
        }
    }
}
} // namespace

Bounds openingAndClosing(const QString &cid, const QList<std::shared_ptr<AllCaisse>> &records)
{
    Bounds b;
    // Only the record's cid is trimmed here, so `cid` must come in already trimmed to match.
    for (const auto &record : records) {
        if (record && trimmedCid(*record) == cid)
            sessionTakeBounds(b, record);
    }
    return b;
}

Registers::Registers(QList<std::shared_ptr<AllCaisse>> records) : m_records(std::move(records))
{
    // Nulls go first because the walk below dereferences each record.
    m_records.removeAll(nullptr);
    for (const auto &record : std::as_const(m_records))
        sessionTakeBounds(m_bounds[trimmedCid(*record)], record);
    // Built from the same cleaned list as the bounds, so isOpen and bounds answer from one reading
    // of the box.
    m_closed = AllCaisse::closedSessionIds(m_records);
}

Registers Registers::read()
{
    // An unreadable box counts as an empty one: callers get no sessions and no error.
    const auto box = Boxes::getCaisses();
    return Registers(box.ok() ? box.value().values() : QList<std::shared_ptr<AllCaisse>>());
}

double soldeCloture(const AllCaisse &record)
{
    double sum = 0;
    // The drawers come from the payment-mode table through member pointers, so a drawer added
    // there is summed here without a change.
    for (const PaymentModes::Mode &m : PaymentModes::drawers())
        sum += Money::readOr0(record.*m.drawerField, kSessionTag);
    return sum;
}

QList<std::shared_ptr<AllCaisse>> oneCardPerSession(const QList<std::shared_ptr<AllCaisse>> &records)
{
    QHash<QString, std::shared_ptr<AllCaisse>> stored;
    QStringList order;
    // An undated record gets the lowest possible time, so a dated closing replaces an undated one
    // and never the reverse.
    const auto timeOf = [](const AllCaisse &r) {
        const auto when = parseDate(r.datec);
        return when ? when->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    for (const auto &record : records) {
        if (!record)
            continue;
        const QString cid = trimmedCid(*record);
        if (cid.isEmpty())
            continue;
        auto it = stored.find(cid);
        if (it == stored.end()) {
            stored.insert(cid, record);
            order << cid;
            continue;
        }
        // For an opening, a closing at 18:00 and one at 20:00, the 20:00 closing is left. An
        // opening never replaces a stored record, so a session with openings only keeps the first
        // met, and a closing met first stays.
        const bool storedClosing = trimmedEtat(**it) == QLatin1String("0");
        const bool thisClosing = trimmedEtat(*record) == QLatin1String("0");
        if (!storedClosing && thisClosing)
            *it = record;
        else if (storedClosing && thisClosing && timeOf(*record) > timeOf(**it))
            *it = record;
    }
    QList<std::shared_ptr<AllCaisse>> out;
    out.reserve(order.size());
    for (const QString &cid : std::as_const(order))
        out << stored.value(cid);
    return out;
}

void sortNewestFirst(QList<std::shared_ptr<AllCaisse>> &records)
{
    // The raw texts are compared, so the order follows time only among dates written in the same
    // sortable form. A missing datec reads as empty and goes last. Entries must not be null.
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return a->datec.value_or(QString()) > b->datec.value_or(QString());
    });
}

SessionSales::SessionSales(const QList<std::shared_ptr<AllVente>> &ventes)
{
    int order = 0;
    for (const auto &v : ventes) {
        // The position is taken before any sale is skipped, so it stays the place in the given
        // list, which `of` needs to restore box order.
        const int index = order++;
        if (!v || SaleMoney::isCancelled(*v))
            continue;
        // A sale that names a register is filed under it alone and can't enter another session by
        // its date. Its `when` stays 0 because the register path never reads it.
        const QString caisse = v->caisseId.value_or(QString()).trimmed();
        if (!caisse.isEmpty()) {
            m_byCaisse[caisse].push_back({index, 0, v});
            continue;
        }
        // A sale with neither a register nor a readable date is filed nowhere and so belongs to no
        // session.
        const auto when = SaleMoney::date(*v);
        if (when)
            m_byDate.push_back({index, when->toMSecsSinceEpoch(), v});
    }
    // The binary search in `of` depends on this order.
    std::stable_sort(m_byDate.begin(), m_byDate.end(), [](const Entry &a, const Entry &b) { return a.when < b.when; });
}

SessionSales SessionSales::read(QString *error)
{
    const auto box = Boxes::getVentes();
    if (!box.ok()) {
        if (error)
            *error = box.errorString();
        return SessionSales({});
    }
    SessionSales sales(box.value().values());
    // The constructor leaves the returns empty; they are set only here, after the sales were read
    // successfully.
    sales.setReturned(SaleReturns::read());
    return sales;
}

QList<std::shared_ptr<AllVente>> SessionSales::of(const QString &cid, const std::optional<QDateTime> &start,
                                                  const std::optional<QDateTime> &end) const
{
    if (!start)
        return {};
    std::vector<const Entry *> picked;
    if (!cid.isEmpty()) {
        // These are taken whatever their date, even outside the window.
        auto it = m_byCaisse.constFind(cid);
        if (it != m_byCaisse.cend())
            for (const Entry &e : *it)
                picked.push_back(&e);
    }
    // Marks where the register's own sales end and the dated ones begin; the sort and the merge
    // below work on either side of it.
    const std::size_t own = picked.size();
    const qint64 from = start->toMSecsSinceEpoch();
    // An open session has no upper limit, so dated sales are taken up to the last one.
    const qint64 to = end ? end->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    auto first = std::lower_bound(m_byDate.begin(), m_byDate.end(), from,
                                  [](const Entry &e, qint64 t) { return e.when < t; });
    for (auto it = first; it != m_byDate.end() && it->when <= to; ++it)
        picked.push_back(&*it);
    // Back to box order: the register's own sales are in it already.
    std::sort(picked.begin() + std::ptrdiff_t(own), picked.end(),
              [](const Entry *a, const Entry *b) { return a->order < b->order; });
    // Both halves are now in box order, which the merge requires: own sales 0, 3, 5 and dated
    // sales 1, 4 become 0, 1, 3, 4, 5.
    std::inplace_merge(picked.begin(), picked.begin() + std::ptrdiff_t(own), picked.end(),
                       [](const Entry *a, const Entry *b) { return a->order < b->order; });
    QList<std::shared_ptr<AllVente>> out;
    out.reserve(qsizetype(picked.size()));
    for (const Entry *e : picked)
        out << e->vente;
    return out;
}

std::optional<Bucket> bucketOf(const QString &mode)
{
    // Other is turned into nothing, so callers can tell a real drawer from an unknown mode with a
    // plain test.
    const Bucket b = SaleMoney::modeOf(mode);
    return b == Bucket::Other ? std::nullopt : std::optional<Bucket>(b);
}

namespace {

// "cash 6000, wave 4000, om 0, …": each mode by the name of its fields.
QString sessionPerMode(const Buckets &b, const QString &between)
{
    QStringList parts;
    for (const PaymentModes::Mode &m : PaymentModes::all())
        parts << m.fieldText().toLower() + between + sessionNum(b.at(m.id));
    return parts.join(QStringLiteral(", "));
}

// `s` is the split of this sale alone, while `b` is the running total with this sale already
// added.
void sessionTrace(const AllVente &v, const SaleMoney::Split &s, const Buckets &b)
{
    Log::write(QStringLiteral("🔍 [CaisseDetail] Vente ") + v.vid.value_or(QString()) + QStringLiteral(":"));
    Log::write(QStringLiteral("   montant: %1, mode: %2, recu: %3, cpar: %4, mtc: %5, modes_paiement: %6")
                   .arg(sessionNum(s.montant), v.mode.value_or(QString()), v.recu.value_or(QString()),
                        v.cpar.value_or(QString()), v.mtc.value_or(QString()), v.modes_paiement));
    Log::write(QStringLiteral("   payé: %1; réduction %2, reste dû %3")
                   .arg(sessionPerMode(s.paid, QStringLiteral(" ")), sessionNum(s.reduction), sessionNum(s.owed)));
    if (s.returned > 0)
        Log::write(QStringLiteral("   retour: %1, remboursé %2").arg(sessionNum(s.returned), sessionNum(s.refunded.total())));
    Log::write(QStringLiteral("   📊 Totaux après cette vente:"));
    Log::write(QStringLiteral("      ") + sessionPerMode(b, QStringLiteral(": ")));
    Log::write(QString());
}

RegisterMoney::Balance sessionMoney(const QList<std::shared_ptr<AllVente>> &sales, const QString &author,
                                    const QHash<QString, qint64> &returned, const AllCaisse *opening,
                                    const SaleMoney::PerMode &settled)
{
    // The author must equal the sale's auteur exactly; a sale without auteur matches only an empty
    // author. The predicate holds `author` by reference and so must not outlive this call.
    return RegisterMoney::of(
        opening, sales, returned, [&author](const AllVente &v) { return v.auteur.value_or(QString()) == author; },
        settled);
}

} // namespace

SaleMoney::PerMode settledIn(const Bounds &bounds, const QString &author)
{
    // Settlement dates go through parseDate like the register's own, so both sides of the window
    // are read by the same rules. closedAt is empty while the session is open.
    return CaisseSettlements::ofSession(bounds.openedAt, {author},
                                        [](const QString &text) { return parseDate(text); }, bounds.closedAt)
        .paid;
}

CardFigures cardFigures(const QList<std::shared_ptr<AllVente>> &sales, const QString &author,
                        const QHash<QString, qint64> &returned, const AllCaisse *opening,
                        const SaleMoney::PerMode &settled)
{
    CardFigures f;
    // The remaining fields are copies out of this one balance, so they can't disagree with
    // `money`.
    f.money = sessionMoney(sales, author, returned, opening, settled);
    f.buckets = f.money.taken;
    f.credit = f.money.credit;
    f.depense = f.money.expenses();
    f.total = f.money.sales();
    return f;
}

SplitFigures splitFigures(const QList<std::shared_ptr<AllVente>> &sales, const QString &author,
                          const QHash<QString, qint64> &returned, const AllCaisse *opening,
                          const SaleMoney::PerMode &settled)
{
    SplitFigures f;
    f.money = sessionMoney(sales, author, returned, opening, settled);
    // This loop only feeds the log. The figures returned come from f.money, so changing `running`
    // changes the trace and no amount on screen.
    Buckets running;
    for (const auto &v : sales) {
        if (!v || SaleMoney::isExpense(*v) || SaleMoney::isCancelled(*v))
            continue;
        // Returns are looked up by vid; a sale without one, or without returns, gives back 0.
        const double back = v->vid ? double(returned.value(*v->vid, 0)) : 0.0;
        const SaleMoney::Split s = SaleMoney::afterReturn(SaleMoney::of(*v), back);
        running += s.paid;
        sessionTrace(*v, s, running);
    }
    f.buckets = f.money.taken;
    f.credit = f.money.credit;
    f.depense = f.money.expenses();
    f.reduction = f.money.reduction;
    f.refunds = f.money.refunds();
    f.complement = f.money.complement;
    f.total = f.money.sales();
    // Adds back what was taken off the total: 9000 kept, 500 of reduction and 1000 refunded give
    // 10500.
    f.brut = f.total + f.reduction + f.refunds;
    return f;
}

CurrentUser CurrentUser::load()
{
    Preferences &prefs = Preferences::instance();
    CurrentUser user;
    const auto uid = CurrentSession::uid(prefs);
    const auto token = CurrentSession::token(prefs);
    // When no uid is stored the token serves as the id.
    user.id = uid ? uid : token;
    user.token = token;
    std::optional<QString> name = CurrentSession::userNom(prefs);
    if (!name)
        name = CurrentSession::userName(prefs);
    // The users are read only when the preferences hold no usable name and there is a token to
    // search with.
    if ((!name || sessionIsBlankName(*name)) && token && !token->isEmpty()) {
        const auto box = Boxes::getUsers();
        if (box.ok()) {
            for (const auto &u : box.value().values()) {
                if (!u)
                    continue;
                // The uid is compared only when it is known; otherwise a user without uid would
                // equal the missing one and lend a wrong name.
                if (u->auteur == token || u->token == token || (uid && u->uid == uid)) {
                    if (!u->nom.value_or(QString()).trimmed().isEmpty())
                        name = u->nom;
                    // The first match ends the search even when its nom is blank.
                    break;
                }
            }
        }
    }
    // Without a usable name the default "Moi" stays.
    if (name && !sessionIsBlankName(*name))
        user.name = *name;
    return user;
}

UserNames::UserNames(const QList<std::shared_ptr<AllUser>> &users, CurrentUser current) : m_current(std::move(current))
{
    for (const auto &u : users) {
        if (!u)
            continue;
        // All three kinds of id share one index, and the first user to bring an id keeps it when
        // another repeats it.
        for (const auto &id : {u->uid, u->auteur, u->token}) {
            if (id && !m_byAnyId.contains(*id))
                m_byAnyId.insert(*id, u);
        }
    }
}

UserNames UserNames::read(CurrentUser current)
{
    const auto box = Boxes::getUsers();
    UserNames names(box.ok() ? box.value().values() : QList<std::shared_ptr<AllUser>>(), std::move(current));
    // Remembered so that nameOf answers "Inconnu" for everyone but the signed-in user.
    names.m_failed = !box.ok();
    return names;
}

QString UserNames::nameOf(const QString &id) const
{
    if (id.isEmpty())
        return QStringLiteral("Inconnu");
    // Tested before the index and the failure flag, so the signed-in user is named even when the
    // users can't be read. The token is tested too because `id` may hold the uid.
    if (m_current.id && (id == *m_current.id || (m_current.token && id == *m_current.token)))
        return m_current.name;
    if (m_failed)
        return QStringLiteral("Inconnu");
    const auto user = m_byAnyId.value(id);
    if (!user)
        return QStringLiteral("Inconnu");
    const QString nom = user->nom.value_or(QString()).trimmed();
    // "Utilisateur" means a known user without a usable name, "Inconnu" an id that was not found.
    return sessionIsBlankName(nom) ? QStringLiteral("Utilisateur") : nom;
}

QString money(double amount)
{
    DazozFormat fmt;
    return fmt(double(std::llround(amount))) + QStringLiteral(" F");
}

QString signedMoney(double amount)
{
    // The sign is taken after rounding, so -0.4 shows as 0 without a minus. The formatter then
    // gets only the absolute value.
    const qint64 whole = std::llround(amount);
    DazozFormat fmt;
    return (whole < 0 ? QStringLiteral("-") : QString()) + fmt(double(whole < 0 ? -whole : whole)) + QStringLiteral(" F");
}

QString gapMoney(double amount)
{
    // signedMoney writes the minus itself, so only the plus is added here, also after rounding:
    // 0.4 gets no sign.
    return (std::llround(amount) > 0 ? QStringLiteral("+") : QString()) + signedMoney(amount);
}

QString timeText(const std::optional<QDateTime> &when)
{
    return when ? when->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QStringLiteral("—");
}

} // namespace CaisseSession
