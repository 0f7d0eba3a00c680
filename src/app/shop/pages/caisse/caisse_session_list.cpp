/*
 * Keeps register sessions and their sales sorted in memory, so that a card is built from its own
 * session's data. SessionList groups register records by session id and holds the listed ids in
 * order, while SessionSalesIndex places each usable sale under a register or a date.
 * SessionCardsView joins the two: a change of the register box goes into SessionList at once, a
 * zero-delay timer then calls redraw(), and the grid asks back for cards by index. Each such
 * request combines the session's stored bounds with the sales found for them. The index checks its
 * box on every query and rebuilds when that box is another one.
 */
#include "shop/pages/caisse/caisse_session_list.h"

#include "money/sale_returns.h"

#include "models/store/box.h"
#include "money/sale_money.h"
#include "ui/virtual_card_grid.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

bool sessionListCancelled(const AllVente &vente)
{
    return SaleMoney::isCancelled(vente);
}

} // namespace

SessionSalesIndex &SessionSalesIndex::shared()
{
    // Allocated once and not deleted, so no QObject destructor runs while statics are torn down at
    // exit.
    static SessionSalesIndex *index = new SessionSalesIndex;
    return *index;
}

// Returns early while the box is the one already indexed. QPointer turns null when its box is
// destroyed, so a new box at the same address still counts as new.
void SessionSalesIndex::ensureCurrent()
{
    const auto box = Boxes::getVentes();
    if (!box.ok()) {
        m_error = box.errorString();
        // Forgetting the box makes the next successful call rebuild everything and clear the
        // error.
        m_box.clear();
        m_byKey.clear();
        m_byCaisse.clear();
        m_byDate.clear();
        return;
    }
    Box *current = box.value().box();
    if (m_box == current && current)
        return;
    if (m_box)
        disconnect(m_box, nullptr, this, nullptr);
    m_error.clear();
    m_byKey.clear();
    m_byCaisse.clear();
    m_byDate.clear();
    m_box = current;
    for (const auto &[key, vente] : box.value().toMap())
        take(key, vente);
    m_returnedRead = false;
    connect(current, &Box::changed, this, [this](const StoreKey &key, const StoreValue &value, bool deleted) {
        m_returnedRead = false;
        // An update must leave its old place first: emplace() would keep the old entry under a
        // register, and the multimap would gain a second one for the same key.
        drop(key);
        if (!deleted)
            take(key, std::dynamic_pointer_cast<AllVente>(value.toRecord()));
    });
}

// Places a sale under its trimmed register id, or by its date when it names none. The key must not
// be in the index yet.
void SessionSalesIndex::take(const StoreKey &key, const std::shared_ptr<AllVente> &vente)
{
    if (!vente || sessionListCancelled(*vente))
        return;
    Placed placed;
    placed.vente = vente;
    placed.caisse = vente->caisseId.value_or(QString()).trimmed();
    if (!placed.caisse.isEmpty()) {
        m_byCaisse[placed.caisse].emplace(key, vente);
    } else {
        // With neither register nor date the sale is left out of m_byKey too, so a later drop() of
        // its key finds nothing to undo.
        const auto when = SaleMoney::date(*vente);
        if (!when)
            return;
        placed.when = when->toMSecsSinceEpoch();
        m_byDate.emplace(placed.when, key);
    }
    m_byKey.insert(key, placed);
}

// Works from the place noted in m_byKey, not from the sale's new contents, since a change may have
// given it another register or date.
void SessionSalesIndex::drop(const StoreKey &key)
{
    const auto it = m_byKey.constFind(key);
    if (it == m_byKey.cend())
        return;
    if (!it->caisse.isEmpty()) {
        auto own = m_byCaisse.find(it->caisse);
        if (own != m_byCaisse.end()) {
            own->erase(key);
            if (own->empty())
                m_byCaisse.erase(own);
        }
    } else {
        // Several sales can share one millisecond, so the entry is picked by key among those with
        // equal time.
        auto [from, to] = m_byDate.equal_range(it->when);
        for (auto d = from; d != to; ++d) {
            if (d->second == key) {
                m_byDate.erase(d);
                break;
            }
        }
    }
    m_byKey.erase(it);
}

// Read lazily: change events just reset the flag, so a run of changes costs one read at the next
// call. The reference is to a member that a later call may refill.
const QHash<QString, qint64> &SessionSalesIndex::returned()
{
    ensureCurrent();
    const auto lines = Boxes::getRetourItems();
    Box *current = lines.ok() ? lines.value().box() : nullptr;
    if (current != m_returnsBox) {
        if (m_returnsBox)
            disconnect(m_returnsBox, nullptr, this, nullptr);
        m_returnsBox = current;
        m_returnedRead = false;
        if (current)
            connect(current, &Box::changed, this, [this] { m_returnedRead = false; });
    }
    if (!m_returnedRead) {
        m_returned = SaleReturns::read();
        m_returnedRead = true;
    }
    return m_returned;
}

QString SessionSalesIndex::error()
{
    ensureCurrent();
    return m_error;
}

// Joins the register's own sales, whatever their date, with the sales without register dated from
// start to end, both included. Without a start the result is empty, even if the register has
// sales.
QList<std::shared_ptr<AllVente>> SessionSalesIndex::of(const QString &cid, const std::optional<QDateTime> &start,
                                                       const std::optional<QDateTime> &end)
{
    ensureCurrent();
    if (!start)
        return {};
    std::vector<std::pair<StoreKey, std::shared_ptr<AllVente>>> picked;
    if (!cid.isEmpty()) {
        const auto own = m_byCaisse.constFind(cid);
        if (own != m_byCaisse.cend())
            picked.assign(own->begin(), own->end());
    }
    const std::size_t ownCount = picked.size();
    const qint64 from = start->toMSecsSinceEpoch();
    // A session without an end takes every dated sale from its start onwards.
    const qint64 to = end ? end->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    for (auto it = m_byDate.lower_bound(from); it != m_byDate.end() && it->first <= to; ++it)
        picked.emplace_back(it->second, m_byKey.value(it->second).vente);
    // Back to box order: the register's own sales are in it already.
    const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
    // The dated part comes in time order, so it is sorted by key before the merge. Own keys 2, 5
    // and dated keys 7, 3 become 2, 5 | 3, 7 and then 2, 3, 5, 7.
    std::sort(picked.begin() + std::ptrdiff_t(ownCount), picked.end(), byKey);
    std::inplace_merge(picked.begin(), picked.begin() + std::ptrdiff_t(ownCount), picked.end(), byKey);
    QList<std::shared_ptr<AllVente>> out;
    out.reserve(qsizetype(picked.size()));
    for (const auto &entry : picked)
        out << entry.second;
    return out;
}

SessionList::SessionList(Filter passes) : m_passes(std::move(passes)) {}

void SessionList::readAll(const QList<std::pair<StoreKey, std::shared_ptr<AllCaisse>>> &records)
{
    m_sessions.clear();
    m_cidOf.clear();
    m_order.clear();
    for (const auto &[key, record] : records) {
        if (!record)
            continue;
        const QString cid = CaisseSession::trimmedCid(*record);
        m_cidOf.insert(key, cid);
        m_sessions[cid].records.emplace(key, record);
    }
    // Runs after all records are grouped, so each session is worked out once from its full set.
    const QList<QString> cids = m_sessions.keys();
    for (const QString &cid : cids)
        recompute(cid);
}

// Handles an added, changed, moved or removed record. A record moving from session A to B has A
// recomputed without it, then B with it.
void SessionList::apply(const StoreKey &key, const std::shared_ptr<AllCaisse> &record)
{
    const auto was = m_cidOf.constFind(key);
    if (was != m_cidOf.cend()) {
        const QString cid = *was;
        m_sessions[cid].records.erase(key);
        m_cidOf.erase(was);
        // When the record stays in its session, the recompute at the end is enough; until then the
        // session may briefly hold no records.
        if (!record || CaisseSession::trimmedCid(*record) != cid)
            recompute(cid);
    }
    if (!record)
        return;
    const QString cid = CaisseSession::trimmedCid(*record);
    m_cidOf.insert(key, cid);
    m_sessions[cid].records.emplace(key, record);
    recompute(cid);
}

// Compares datec as text, greater first, so "2024-05-02" precedes "2024-05-01" and a missing date
// comes last. Equal dates fall back to the lower first key. Both sessions must have a card.
bool SessionList::before(const QString &a, const QString &b) const
{
    const Session &x = m_sessions.find(a).value();
    const Session &y = m_sessions.find(b).value();
    const QString dx = x.card->datec.value_or(QString());
    const QString dy = y.card->datec.value_or(QString());
    if (dx != dy)
        return dx > dy;
    return x.firstKey < y.firstKey;
}

// Rebuilds one session from its records and puts it back in its place. It keeps the rule that an
// id is in m_order exactly when its session has a card, which before() relies on.
void SessionList::recompute(const QString &cid)
{
    auto it = m_sessions.find(cid);
    if (it == m_sessions.end())
        return;
    if (it->card) {
        const auto at = std::find(m_order.begin(), m_order.end(), cid);
        if (at != m_order.end())
            m_order.erase(at);
        it->card.reset();
    }
    if (it->records.empty()) {
        m_sessions.erase(it);
        return;
    }
    Session &s = *it;
    QList<std::shared_ptr<AllCaisse>> inOrder;
    inOrder.reserve(qsizetype(s.records.size()));
    QList<std::shared_ptr<AllCaisse>> passing;
    s.closed = false;
    for (const auto &[key, record] : s.records) {
        inOrder << record;
        // One record with state "0" closes the session, even one that the filter rejects.
        if (CaisseSession::trimmedEtat(*record) == QLatin1String("0"))
            s.closed = true;
        if (!m_passes || m_passes(*record)) {
            if (passing.isEmpty())
                s.firstKey = key;
            passing << record;
        }
    }
    s.bounds = CaisseSession::openingAndClosing(cid, inOrder);
    // Records without a session id, or with none that passes, stay stored but get no card, so a
    // later change can still list them.
    if (cid.isEmpty() || passing.isEmpty())
        return;
    const QList<std::shared_ptr<AllCaisse>> one = CaisseSession::oneCardPerSession(passing);
    if (one.isEmpty())
        return;
    s.card = one.first();
    // The card and firstKey must be set by now, because the search compares this session with
    // those already listed.
    const auto at = std::lower_bound(m_order.begin(), m_order.end(), cid,
                                     [this](const QString &a, const QString &b) { return before(a, b); });
    m_order.insert(at, cid);
}

std::shared_ptr<AllCaisse> SessionList::card(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_sessions.value(m_order[std::size_t(index)]).card;
}

// The index must lie within 0 and count() - 1.
SessionCardData SessionList::data(int index, SessionSalesIndex &sales) const
{
    const QString cid = m_order[std::size_t(index)];
    const Session &s = m_sessions.find(cid).value();
    // isOpenGiven() takes a set of closed ids; here it can hold this session's id alone.
    const QSet<QString> closed = s.closed ? QSet<QString>{cid} : QSet<QString>{};
    return SessionCardData::from(*s.card, AllCaisse::isOpenGiven(*s.card, closed), s.bounds,
                                 sales.of(cid, s.bounds.openedAt, s.bounds.closedAt), sales.returned());
}

SessionCardsView::SessionCardsView(SessionList::Filter passes, int rowHeight, CardMaker makeCard, QWidget *empty,
                                   QWidget *parent)
    : QWidget(parent)
    , m_sessions(std::move(passes))
    , m_makeCard(std::move(makeCard))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_grid = new VirtualCardGrid(
        [this](int index, QWidget *holder) -> QWidget * {
            SessionSalesIndex &sales = SessionSalesIndex::shared();
            return m_makeCard(m_sessions.card(index), m_sessions.data(index, sales), holder);
        },
        m_stack);
    m_grid->setObjectName(QStringLiteral("caisseList"));
    m_grid->setShape(1, 12, 1.0, rowHeight, 16);
    // The grey of the screen shows between the cards.
    m_grid->viewport()->setAutoFillBackground(false);
    // The grid is page 0 and the empty page is page 1; redraw() chooses by these numbers.
    m_stack->addWidget(m_grid);
    auto *emptyPage = new QWidget(m_stack);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setContentsMargins(16, 16, 16, 16);
    empty->setParent(emptyPage);
    emptyColumn->addWidget(empty);
    emptyColumn->addStretch(1);
    m_stack->addWidget(emptyPage);

    m_redraw = new QTimer(this);
    m_redraw->setSingleShot(true);
    // Changes arriving in the same turn of the event loop restart the timer and so share one
    // redraw.
    m_redraw->setInterval(0);
    connect(m_redraw, &QTimer::timeout, this, &SessionCardsView::redraw);
    if (const auto box = Boxes::getCaisses(); box.ok()) {
        m_sessions.readAll(box.value().toMap());
        connect(box.value().box(), &Box::changed, this, [this](const StoreKey &key, const StoreValue &value, bool deleted) {
            m_sessions.apply(key, deleted ? nullptr : std::dynamic_pointer_cast<AllCaisse>(value.toRecord()));
            m_redraw->start();
        });
    }
    // This first drawing emits redrawn() before a caller can connect to it.
    redraw();
}

void SessionCardsView::redraw()
{
    // A direct call also covers a pending change, so the waiting timer is cancelled.
    m_redraw->stop();
    m_stack->setCurrentIndex(m_sessions.count() == 0 ? 1 : 0);
    m_grid->setCount(m_sessions.count());
    emit redrawn();
}
