/*
 * Turns stored sales, registers, appointments and tables into the figures and labels a dashboard
 * shows for five periods, numbered 0 to 4. The identity comes from the preferences, a snapshot
 * holds the records read, and figuresContextFor derives from both which sales count.
 * figuresShareBody decides what one sale is worth; that rule serves a pass over a list, the
 * ledger's running sums, and the returned sales recounted beside the kept SalesFacts.
 * figuresAddOthers must come last, since it takes settlements off credit totals that are already
 * complete. Registers, payment details, dates and tables have their own rules in between.
 */
#include "dashboard/dashboard_figures.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/dates/local_writer_date.h"
#include "core/money/money.h"
#include "crm/credit/credit_balance.h"
#include "services/sale/point_de_vente_scope.h"
#include "crm/iac/iac_stats.h"
#include "dashboard/sales_facts.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "money/sale_returns.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

QString figuresText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

// The text held, or the empty one, without a copy.
const QString &figuresRef(const std::optional<QString> &text)
{
    // The empty text is static so that the reference handed back outlives the call. When a text is
    // held, the reference is good only as long as the optional it came from.
    static const QString none;
    return text ? *text : none;
}

// ISO 8601 with "T" or a blank between date and time, a date alone, a
// fraction, a zone.
std::optional<QDateTime> figuresIsoParse(const QString &raw)
{
    return Dates::readIso(raw);
}

std::optional<QDateTime> figuresLenientThenIso(const QString &text)
{
    return Dates::readOrIso(text);
}

} // namespace

// The user id is sought in four places in turn: the session's uid, the preference "id", the
// preference "user_id", then the token. The tests are for absence, so an id that is present but
// empty ends the search.
DashboardIdentity DashboardIdentity::fromPreferences()
{
    Preferences &prefs = Preferences::instance();
    DashboardIdentity identity;
    identity.role = CurrentSession::role(prefs);
    identity.businessType = CurrentSession::businessType(prefs);
    identity.token = CurrentSession::token(prefs);
    identity.userId = CurrentSession::uid(prefs);
    if (!identity.userId)
        identity.userId = prefs.getString(QStringLiteral("id"));
    if (!identity.userId)
        identity.userId = prefs.getString(QStringLiteral("user_id"));
    // With no id stored anywhere the token stands in, so userId is absent only when the token is
    // absent too.
    if (!identity.userId)
        identity.userId = identity.token;
    identity.userName = CurrentSession::userNom(prefs);
    return identity;
}

// The token wins over the user id, and an empty text counts as absent. An empty result means no
// known user: getOpenCaisse then finds nothing, and hasOpenCaisse turns to its rule for a single
// open register.
QString DashboardIdentity::userKey() const
{
    if (token && !token->isEmpty())
        return *token;
    if (userId && !userId->isEmpty())
        return *userId;
    return QString();
}

// With no ledger to ask, the sales are loaded into the snapshot as well, because venteByVid then
// answers from that list.
DashboardSnapshot DashboardSnapshot::read()
{
    DashboardSnapshot s = read(nullptr);
    if (auto b = Boxes::getVentes())
        s.ventes = b.value().values();
    return s;
}

// Leaves `ventes` empty: a snapshot given a ledger sends its sale look-ups there instead of
// holding the sales. The ledger is kept as a plain pointer, not owned, so it has to outlive the
// snapshot. A box that cannot be had leaves its list empty rather than failing the read.
DashboardSnapshot DashboardSnapshot::read(SalesLedger *sales)
{
    DashboardSnapshot s;
    s.m_sales = sales;
    if (auto b = Boxes::getCaisses())
        s.caisses = b.value().values();
    if (auto b = Boxes::getRetourItems())
        s.retourItems = b.value().values();
    if (auto b = Boxes::getRendezVous())
        s.rendezVous = b.value().values();
    if (auto b = Boxes::getRetours()) {
        for (const auto &r : b.value().values()) {
            if (r && r->vid)
                s.m_returnedVids.insert(*r->vid);
        }
    }
    // Brought up to date for the look-ups of this state.
    DashboardUsers::instance();
    // Worked out once from the registers read above, so it must follow that read. The register
    // rules pass this set to isOpenGiven for one register after another instead of gathering it
    // again.
    s.m_closedIds = AllCaisse::closedSessionIds(s.caisses);
    return s;
}

// Each call brings the sales facts up to date for the current kind of business before handing out
// the object, so callers fetch the instance again rather than keep it. The object is made once and
// not deleted, which leaves no destruction order to mind at exit.
DashboardUsers &DashboardUsers::instance()
{
    static auto *users = new DashboardUsers;
    SalesFacts::instance().ensure(DashboardIdentity::fromPreferences().isPharmacy());
    return *users;
}

namespace {
// Token leaves the switch by `break` and is answered by the last return, so there is a result on
// every path without a default case.
SalesFacts::PersonField usersFieldOf(DashboardUsers::By field)
{
    switch (field) {
    case DashboardUsers::By::Uid:
        return SalesFacts::PersonField::Uid;
    case DashboardUsers::By::Phone:
        return SalesFacts::PersonField::Telephone;
    case DashboardUsers::By::Auteur:
        return SalesFacts::PersonField::Auteur;
    case DashboardUsers::By::Token:
        break;
    }
    return SalesFacts::PersonField::Token;
}
} // namespace

namespace {
// Gives a pointer to the member, not its value: keysBy uses the same pointer to name the indexed
// field and to read it back from a record, so the two cannot drift apart.
std::optional<QString> AllUser::*usersMemberOf(DashboardUsers::By field)
{
    switch (field) {
    case DashboardUsers::By::Uid:
        return &AllUser::uid;
    case DashboardUsers::By::Phone:
        return &AllUser::telephone;
    case DashboardUsers::By::Auteur:
        return &AllUser::auteur;
    case DashboardUsers::By::Token:
        break;
    }
    return &AllUser::token;
}
} // namespace

// Keys of the users whose field holds exactly this id. The facts answer when they are ready; while
// they are being built, the users box is asked instead, so a look-up does not wait. No users box,
// or one without the expected table adapter, gives an empty list. usersFirst relies on the keys
// coming in box order.
DashboardUsers::Keys DashboardUsers::keysBy(By field, const QString &id) const
{
    const SalesFacts &facts = SalesFacts::instance();
    if (!facts.building())
        return facts.peopleWith(usersFieldOf(field), id);
    // While the facts are made on their worker: through the users box's own
    // index of that field, each record found checked (an absent field
    // matches nothing).
    Keys keys;
    const auto users = Boxes::getUsers();
    Box *box = users ? users.value().box() : nullptr;
    const auto *table = box ? dynamic_cast<const TableAdapter<AllUser> *>(box->adapter()) : nullptr;
    if (!table)
        return keys;
    const auto member = usersMemberOf(field);
    for (const StoreKey &key : box->keysWithText(table->fieldOf(member), id)) {
        if (const auto user = users.value().get(key); user && (*user).*member == id)
            keys.push_back(key);
    }
    return keys;
}

// Reads one user from the same source as keysBy, the box while the facts are being built and the
// facts otherwise. A key found a moment ago may have no user any more, so callers must be ready
// for nothing.
std::optional<DashboardUserEntry> DashboardUsers::entry(const StoreKey &key) const
{
    const SalesFacts &facts = SalesFacts::instance();
    if (facts.building()) {
        const auto users = Boxes::getUsers();
        const auto user = users ? users.value().get(key) : nullptr;
        if (!user)
            return std::nullopt;
        return DashboardUserEntry{user->uid, user->telephone, user->auteur, user->token};
    }
    const SalesFacts::Person *p = facts.person(key);
    if (!p)
        return std::nullopt;
    // A person holds positions in the facts' shared texts, and a negative position means the field
    // is absent. It has to become an empty optional, not an empty text, since the comparisons made
    // on entries tell the two apart.
    auto text = [&facts](qint32 at) { return at < 0 ? std::nullopt : std::optional<QString>(facts.texts().at(at)); };
    return DashboardUserEntry{text(p->uid), text(p->telephone), text(p->auteur), text(p->token)};
}

namespace {
// The first key of several lists, each in box order.
std::optional<StoreKey> usersFirst(std::initializer_list<DashboardUsers::Keys> lists)
{
    // As each list is in order, its front is its smallest key and comparing the fronts is enough.
    // Lists [5, 9] and [3] give 3; an empty list is passed over, and with nothing but empty lists
    // there is no key.
    std::optional<StoreKey> first;
    for (const DashboardUsers::Keys &keys : lists) {
        if (!keys.empty() && (!first || keys.front() < *first))
            first = keys.front();
    }
    return first;
}

// Null when no key was found, when the users box cannot be had, or when the box gives no record
// for the key.
std::shared_ptr<AllUser> usersRecord(const std::optional<StoreKey> &key)
{
    auto users = Boxes::getUsers();
    return key && users ? users.value().get(*key) : nullptr;
}
} // namespace

// Several users may carry the same uid; the one that comes first in the box is taken.
std::shared_ptr<AllUser> DashboardSnapshot::userByUid(const QString &uid) const
{
    return usersRecord(usersFirst({DashboardUsers::instance().keysBy(DashboardUsers::By::Uid, uid)}));
}

std::shared_ptr<AllUser> DashboardSnapshot::userByPhone(const QString &phone) const
{
    return usersRecord(usersFirst({DashboardUsers::instance().keysBy(DashboardUsers::By::Phone, phone)}));
}

// The three fields have no rank among themselves: the user that comes first in the box wins,
// whether the id matched as auteur, token or uid.
std::shared_ptr<AllUser> DashboardSnapshot::userByAnyId(const QString &id) const
{
    const DashboardUsers &users = DashboardUsers::instance();
    return usersRecord(
        usersFirst({users.keysBy(DashboardUsers::By::Auteur, id), users.keysBy(DashboardUsers::By::Token, id),
                    users.keysBy(DashboardUsers::By::Uid, id)}));
}

// The token is looked for among the auteurs and the uid among the uids. An empty one is not looked
// for at all, since it would match users whose field is empty; with both empty the result is null.
std::shared_ptr<AllUser> DashboardSnapshot::signedInUser(const QString &token, const QString &uid) const
{
    const DashboardUsers &users = DashboardUsers::instance();
    return usersRecord(
        usersFirst({token.isEmpty() ? DashboardUsers::Keys() : users.keysBy(DashboardUsers::By::Auteur, token),
                    uid.isEmpty() ? DashboardUsers::Keys() : users.keysBy(DashboardUsers::By::Uid, uid)}));
}

// Gathers the names a signed-in user may go by. A token T found as the auteur of a user with uid U
// and token K gives T, U and K. It goes one step only: the aliases found are not looked up in
// their turn.
QSet<QString> DashboardSnapshot::aliasesOf(const QString &token, const QString &uid) const
{
    QSet<QString> aliases;
    const DashboardUsers &users = DashboardUsers::instance();
    auto addUsers = [&](const DashboardUsers::Keys &keys) {
        for (const StoreKey &key : keys) {
            const std::optional<DashboardUserEntry> u = users.entry(key);
            if (!u)
                continue;
            // Pointers to the entry's optionals spare a copy of each, hence the double dereference
            // below: first the pointer, then the optional. Empty texts are left out, or records
            // without an owner would pass for the user's own.
            for (const auto *id : {&u->auteur, &u->uid, &u->token}) {
                if (*id && !(*id)->isEmpty())
                    aliases.insert(**id);
            }
        }
    };
    if (!token.isEmpty()) {
        addUsers(users.keysBy(DashboardUsers::By::Auteur, token));
        addUsers(users.keysBy(DashboardUsers::By::Token, token));
    }
    if (!uid.isEmpty())
        addUsers(users.keysBy(DashboardUsers::By::Uid, uid));
    return aliases;
}

// Gives the same answer as asking whether aliasesOf holds the id, without building the set. A user
// must be linked to the identity and carry the id at once, so the search can start from either
// end.
bool DashboardSnapshot::isAliasOf(const QString &id, const QString &token, const QString &uid) const
{
    if (id.isEmpty())
        return false;
    const DashboardUsers &users = DashboardUsers::instance();
    // A user of the token or the uid whose auteur, uid or token is the id:
    // looked for from the side with fewer users.
    auto ofIdentity = [&](const DashboardUserEntry &u) {
        // The emptiness tests matter: without them an empty token or uid would match users whose
        // own field is empty.
        return (!token.isEmpty() && (u.auteur == token || u.token == token)) || (!uid.isEmpty() && u.uid == uid);
    };
    auto carriesId = [&](const DashboardUserEntry &u) { return u.auteur == id || u.uid == id || u.token == id; };
    const DashboardUsers::Keys identitySide[] = {
        token.isEmpty() ? DashboardUsers::Keys() : users.keysBy(DashboardUsers::By::Auteur, token),
        token.isEmpty() ? DashboardUsers::Keys() : users.keysBy(DashboardUsers::By::Token, token),
        uid.isEmpty() ? DashboardUsers::Keys() : users.keysBy(DashboardUsers::By::Uid, uid)};
    const DashboardUsers::Keys idSide[] = {users.keysBy(DashboardUsers::By::Auteur, id),
                                           users.keysBy(DashboardUsers::By::Uid, id),
                                           users.keysBy(DashboardUsers::By::Token, id)};
    // Adds up the lengths of the lists. A user found through two fields is counted twice, which is
    // harmless as the number only serves to choose a side.
    auto count = [](const auto &lists) {
        size_t n = 0;
        for (const DashboardUsers::Keys &keys : lists)
            n += keys.size();
        return n;
    };
    // The shorter side is walked and the other condition checked on each of its users. If the id
    // is on one user and the token on four, one entry is read instead of four. A tie goes to the
    // id's side.
    const bool fromId = count(idSide) <= count(identitySide);
    for (const DashboardUsers::Keys &keys : fromId ? idSide : identitySide) {
        for (const StoreKey &key : keys) {
            const std::optional<DashboardUserEntry> u = users.entry(key);
            if (u && (fromId ? ofIdentity(*u) : carriesId(*u)))
                return true;
        }
    }
    return false;
}

// The ledger answers when the snapshot has one; otherwise the snapshot's own list does, through an
// index. Both give the first sale of a vid, and null for an unknown one.
std::shared_ptr<AllVente> DashboardSnapshot::venteByVid(const QString &vid) const
{
    if (m_sales)
        return m_sales->venteByVid(vid);
    // Indexed at the first look-up: most rebuilds need none.
    if (!m_venteIndexed) {
        m_venteByVid.reserve(ventes.size());
        for (const auto &v : std::as_const(ventes)) {
            // The first sale of a vid is kept. Without the `contains` test, insert would replace
            // it and the last one would win.
            if (v && v->vid && !m_venteByVid.contains(*v->vid))
                m_venteByVid.insert(*v->vid, v);
        }
        // A flag rather than a test for an empty index, so that a snapshot without sales is not
        // gone through again at each look-up. Sales put into `ventes` after this point are not
        // seen.
        m_venteIndexed = true;
    }
    return m_venteByVid.value(vid);
}

// The first barter record that names the sale, found by a pass over the box. An empty vid is
// turned away at the start because a record with no venteId reads as empty and would match it.
std::shared_ptr<AllTroc> DashboardSnapshot::trocForSale(const QString &vid) const
{
    if (vid.isEmpty())
        return nullptr;
    auto trocs = Boxes::getTrocs();
    if (!trocs)
        return nullptr;
    for (const auto &troc : trocs.value().values()) {
        if (troc && troc->venteId.value_or(QString()) == vid)
            return troc;
    }
    return nullptr;
}

// Makes a full pass over the items box at each call, so looking up many sales this way costs one
// pass apiece. The lines keep the order of the box.
QList<std::shared_ptr<AllItem>> DashboardSnapshot::itemsOf(const QString &vid) const
{
    QList<std::shared_ptr<AllItem>> lines;
    auto items = Boxes::getItems();
    if (!items)
        return lines;
    for (const auto &item : items.value().values()) {
        if (item && item->vid.value_or(QString()) == vid)
            lines.append(item);
    }
    return lines;
}

namespace DashboardRules {

// Accepts an amount as a number, as a text or absent. A number is rounded; anything else is read
// as trimmed text, and a text that is not a number gives 0, so the caller cannot tell an
// unreadable amount from a true zero.
qint64 safeParseInt(const Json &value)
{
    if (value.is_null())
        return 0;
    if (value.is_number())
        return Money::round(value.get<double>());
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed()
                                           : QString::fromStdString(value.dump()).trimmed();
    if (text.isEmpty())
        return 0;
    return Money::readWhole(text).value_or(0);
}

// A missing key, a null and an entry that is not an object all read as an empty text. A string is
// taken out as it is, because dump would put quotes around it; a number is dumped, so 1500 gives
// "1500".
QString textOf(const Json &entry, const char *key)
{
    if (!entry.is_object() || !entry.contains(key) || entry[key].is_null())
        return QString();
    const Json &value = entry[key];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

bool isCancelled(const QString &motif)
{
    return Money::motifSaysCancelled(motif);
}

// Looks for the word anywhere in the label, with or without its accent, since stored labels may be
// written either way. Lowering the case first lets "RÉDUCTION" match too.
bool isReductionCparLabel(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("réduction")) || lower.contains(QLatin1String("reduction"));
}

// Hands SaleReturns two look-ups bound to the snapshot instead of lists of sales and items. The
// result, an amount by vid, is what the period figures expect as `retours`.
QHash<QString, qint64> retourAmounts(const DashboardSnapshot &snapshot)
{
    return SaleReturns::amounts(
        snapshot.retourItems, [&snapshot](const QString &vid) { return snapshot.venteByVid(vid); },
        [&snapshot](const QString &vid) { return snapshot.itemsOf(vid); });
}

namespace {
// The collected-amount rule over the texts of a sale, however it is held.
template <class TextOf>
qint64 figuresCollectedFrom(TextOf textOfKey, qint64 returned, bool pharmacy)
{
    // The fields come through a callable, so the rule needs to know nothing of how the sale is
    // held. Amounts that cannot be read count as 0.
    const QString type = textOfKey("type");
    auto whole = [&textOfKey](const char *key) { return Money::readWhole(textOfKey(key)).value_or(0); };
    if (type == QLatin1String("1")) {
        const qint64 montant = whole("montant");
        // Must come before the clamp, whose lower bound may not be above its upper one: a negative
        // montant would break that.
        if (montant < 0)
            return 0;
        // The amount less what was returned, kept between 0 and the amount itself: 5 000 with 1
        // 200 returned gives 3 800, and with 6 000 returned gives 0.
        return std::clamp<qint64>(montant - returned, 0, montant);
    }
    // On a pharmacy's type "2" sale, what was received comes first. Only when that is not above
    // zero does mtc count, and then not if cpar calls it a reduction, which is no money taken.
    // With recu 0 and mtc 2 000, a cpar of "Réduction" gives 0 and another label gives 2 000.
    // Returns are not taken off here.
    if (pharmacy && type == QLatin1String("2")) {
        if (const qint64 recu = whole("recu"); recu > 0)
            return recu;
        const qint64 mtc = whole("mtc");
        if (mtc > 0 && !isReductionCparLabel(textOfKey("cpar").trimmed()))
            return mtc;
    }
    // Every other case brings in nothing, a type "2" sale outside a pharmacy included.
    return 0;
}

} // namespace

qint64 encaisseMontantForSaleMap(const Json &sale, qint64 returned, bool pharmacy)
{
    return figuresCollectedFrom([&sale](const char *key) { return textOf(sale, key); }, returned, pharmacy);
}

// Finds the user's open register in two rounds: those whose auteur is the user key itself, then,
// if there are none, those under another of the user's names. Among several the latest opened is
// chosen. Null means the user has none open.
std::shared_ptr<AllCaisse> getOpenCaisse(const QString &userKey, const DashboardIdentity &identity,
                                         const DashboardSnapshot &snapshot)
{
    // With no key there is no user to find a register for.
    if (userKey.isEmpty())
        return nullptr;
    QList<std::shared_ptr<AllCaisse>> open;
    for (const auto &c : snapshot.caisses) {
        if (c && AllCaisse::isOpenGiven(*c, snapshot.closedSessionIds()))
            open.append(c);
    }
    QList<std::shared_ptr<AllCaisse>> mine;
    for (const auto &c : std::as_const(open)) {
        if (c->auteur.value_or(QString()) == userKey)
            mine.append(c);
    }
    // Aliases are tried only when no register matches the key exactly, so a direct match is
    // preferred even to a more recently opened register under another name. It also spares the
    // user look-ups in the common case.
    if (mine.isEmpty()) {
        const QString token = identity.token.value_or(QString());
        const QString uid = identity.userId.value_or(QString());
        for (const auto &c : std::as_const(open)) {
            const QString auteur = c->auteur.value_or(QString());
            // The token and uid above fall back to an empty text when absent, and a register
            // without an auteur would then equal them and be taken for the user's.
            if (auteur.isEmpty())
                continue;
            if (auteur == token || auteur == uid || snapshot.isAliasOf(auteur, token, uid))
                mine.append(c);
        }
    }
    if (mine.isEmpty())
        return nullptr;
    // Stands for an opening date that cannot be read. Being in year 1, it sorts behind the real
    // dates, so such a register is chosen only when there is no better one.
    const QDateTime never(QDate(1, 1, 1), QTime(0, 0));
    // ISO first keeps the seconds apart; any other stored form still dates
    // the session rather than sending it behind every other.
    auto opened = [&never](const std::shared_ptr<AllCaisse> &c) {
        if (const auto iso = figuresIsoParse(figuresText(c->datec)))
            return *iso;
        const QDateTime when = c->dateTime();
        return when.isValid() ? when : never;
    };
    // Latest first. The sort is stable, so registers opened at the same moment keep the order of
    // the snapshot and the choice stays the same from one call to the next.
    std::stable_sort(mine.begin(), mine.end(), [&opened](const auto &a, const auto &b) { return opened(a) > opened(b); });
    return mine.first();
}

// A known user needs a register of their own. Without a user key there is no owner to compare, so
// the answer is yes only if exactly one register is open: with two there would be no telling which
// is meant.
bool hasOpenCaisse(const DashboardIdentity &identity, const DashboardSnapshot &snapshot)
{
    if (getOpenCaisse(identity.userKey(), identity, snapshot))
        return true;
    if (!identity.userKey().isEmpty())
        return false;
    int open = 0;
    for (const auto &c : snapshot.caisses) {
        if (c && AllCaisse::isOpenGiven(*c, snapshot.closedSessionIds()))
            ++open;
    }
    return open == 1;
}

// Gives the moment from which a register's sales count. The register's own reading of its date is
// tried first, then the first ten characters of datec, enough for a day such as 2024-05-03.
// Nothing comes back when both fail.
std::optional<QDateTime> getCaisseCutoffDate(const AllCaisse &caisse)
{
    const QString datec = figuresText(caisse.datec);
    std::optional<QDateTime> when;
    if (const QDateTime opened = caisse.dateTime(); opened.isValid())
        when = opened;
    // A session date with an unreadable tail still opens on its day.
    if (!when && datec.size() >= 10)
        when = Dates::read(datec.left(10));
    Log::write(QStringLiteral("[CAISSE_DEBUG] _getCaisseCutoffDate: datec=\"%1\" -> openDate=%2")
                   .arg(datec, when ? when->toString(Qt::ISODateWithMs) : QStringLiteral("null")));
    return when;
}

// The tests are made on a trimmed, lower-case copy, but the id is returned as stored. The word
// "null" written as a text counts as no point of sale, like an empty id.
std::optional<QString> currentPointDeVenteId(const DashboardIdentity &identity, const DashboardSnapshot &snapshot)
{
    const auto caisse = getOpenCaisse(identity.userKey(), identity, snapshot);
    if (!caisse || !caisse->pointDeVenteId)
        return std::nullopt;
    const QString id = *caisse->pointDeVenteId;
    const QString lower = id.trimmed().toLower();
    if (lower.isEmpty() || lower == QLatin1String("null"))
        return std::nullopt;
    return id;
}

// The type decides before the mode does: types "2" and "3" have labels of their own whatever way
// of paying is written. The other sales go by their mode, from the most certain reading to the
// least.
QString formatModeForPill(const QString &rawMode, const QString &type, bool pharmacy)
{
    const QString mode = rawMode.trimmed().toLower();
    if (type == QLatin1String("2")) {
        if (mode.contains(QLatin1String("ardoise")))
            return QStringLiteral("Ardoise");
        return pharmacy ? QStringLiteral("IAC") : QStringLiteral("Crédit");
    }
    if (type == QLatin1String("3"))
        return QStringLiteral("Dépense");
    if (mode.isEmpty())
        return PaymentModes::of(PaymentModes::Id::Cash).nameText();
    // The payment-mode table is asked before the word searches below, so a mode it knows gets the
    // table's name even if the text also contains "troc" or "ardoise".
    if (const PaymentModes::Id id = PaymentModes::classify(mode); id != PaymentModes::Id::Other)
        return PaymentModes::of(id).nameText();
    if (mode.contains(QLatin1String("troc")))
        return QStringLiteral("Troc");
    if (mode.contains(QLatin1String("ardoise")))
        return QStringLiteral("Ardoise");
    // A single character that nothing above recognised is too little for a label and is shown as
    // cash.
    if (mode.size() == 1)
        return PaymentModes::of(PaymentModes::Id::Cash).nameText();
    // What is left is shown as written, in lower case with a capital first letter: an unknown "BON
    // INTERNE" becomes "Bon interne".
    return mode.left(1).toUpper() + mode.mid(1);
}

// Anything below 1, negative amounts included, is shown as "0f". formatAmount is the one that
// keeps the sign.
QString amountText(qint64 amount)
{
    if (amount < 1)
        return QStringLiteral("0f");
    DazozFormat format;
    return format(amount) + QStringLiteral("f");
}

namespace {

// An amount of a payment detail: a number, or a text read leniently.
qint64 detailWhole(const Json &value)
{
    // Anything that is neither a number nor a readable text counts as 0, which makes
    // detailSplitLines leave the line out.
    if (value.is_number())
        return Money::round(value.get<double>());
    if (value.is_string())
        return Money::readWhole(QString::fromStdString(value.get<std::string>()).trimmed()).value_or(0);
    return 0;
}

// A split-payment list, given as a list or as its JSON text; nothing when
// it is empty or not a list.
std::optional<Json> detailSplitList(const Json &value)
{
    Json list = value;
    // A stored sale holds its split as JSON text while a sale given as JSON may hold the list
    // itself; parsing the text here brings both to one form.
    if (value.is_string()) {
        const std::optional<Json> parsed = JsonText::parse(QString::fromStdString(value.get<std::string>()));
        if (!parsed)
            return std::nullopt;
        list = *parsed;
    }
    // An empty list is refused like a wrong value, so that paymentDetailLines goes on to the
    // amounts of the sale instead of showing no detail.
    if (!list.is_array() || list.empty())
        return std::nullopt;
    return list;
}

// One line for each usable member. Members that are not objects and amounts under 1 are dropped,
// so the result can be empty even though the list was not.
QStringList detailSplitLines(const Json &list)
{
    QStringList lines;
    for (const Json &member : list) {
        if (!member.is_object())
            continue;
        // "montant" is preferred, and "amount" read when the first is missing or null. `contains`
        // is asked first because `[]` on a constant object needs the key to be there.
        const Json &amount = member.contains("montant") && !member["montant"].is_null() ? member["montant"] : member.value("amount", Json());
        const qint64 whole = detailWhole(amount);
        if (whole < 1)
            continue;
        // The label comes from "mode", then from "name". With neither, the line still shows its
        // amount, under "N/A".
        QString label = DashboardRules::textOf(member, "mode");
        if (label.isEmpty())
            label = DashboardRules::textOf(member, "name");
        lines << (label.isEmpty() ? QStringLiteral("N/A") : PaymentModes::displayName(label)) + QStringLiteral(" : ")
                + DashboardRules::amountText(whole);
    }
    return lines;
}

// What the sale took, mode by mode, as the register reads it; the reduction
// and what a credit sale still waits for after them.
QStringList detailMoneyLines(const AllVente &vente)
{
    const qint64 amount = Money::round(vente.amount());
    if (amount < 1)
        return {};
    // An expense says which drawer paid it.
    if (vente.isExpense()) {
        // An expense gives a single line. When its mode is not one the table names, the text of
        // the sale itself is shown, trimmed.
        const PaymentModes::Id id = SaleMoney::expenseMode(vente);
        return {
            (id == PaymentModes::Id::Other ? vente.mode.value_or(QString()).trimmed() : PaymentModes::of(id).nameText())
            + QStringLiteral(" : ") + DashboardRules::amountText(amount)};
    }
    const SaleMoney::Split money = SaleMoney::of(vente);
    QStringList lines;
    // Lines follow the order of the payment-mode table, not the order in which the sale was paid.
    // A mode whose share rounds to less than 1 is left out. The `amount` declared inside is that
    // mode's share and hides the sale's total.
    for (const PaymentModes::Mode &m : PaymentModes::all())
        if (const qint64 amount = Money::round(money.paid.at(m.id)); amount >= 1)
            lines << m.nameText() + QStringLiteral(" : ") + DashboardRules::amountText(amount);
    if (const qint64 off = Money::round(money.reduction); off >= 1)
        lines << QStringLiteral("Réduction : ") + DashboardRules::amountText(off);
    // Only a credit sale has something left to wait for, so the others end with their modes and
    // reduction.
    if (money.kind != SaleMoney::Kind::Credit)
        return lines;
    // What a payer scheme owes is named as its figure is ("Part des
    // organismes"), apart from what the customer still owes.
    if (const qint64 payer = Money::round(money.payer); payer >= 1)
        lines << QStringLiteral("Part des organismes : ") + DashboardRules::amountText(payer);
    if (const qint64 owed = Money::round(money.customerOwed()); owed >= 1)
        lines << QStringLiteral("Crédit : ") + DashboardRules::amountText(owed);
    return lines;
}

} // namespace

// A usable split list replaces the computed lines altogether; the two are not merged. The text is
// wrapped in a JSON string so that detailSplitList parses it as it would one found inside a sale.
QStringList paymentDetailLines(const AllVente &vente)
{
    if (const std::optional<Json> split = detailSplitList(Json(vente.modes_paiement.toStdString())))
        return detailSplitLines(*split);
    return detailMoneyLines(vente);
}

// Three sources are tried in order: the split list the given sale carries, the stored sale of the
// same vid, and last the few fields of the given sale. The stored one goes through the other
// overload, so its own split list is honoured too.
QStringList paymentDetailLines(const Json &sale, const DashboardSnapshot &snapshot)
{
    if (!sale.is_object())
        return {};
    if (const std::optional<Json> split = detailSplitList(sale.value("modes_paiement", Json())))
        return detailSplitLines(*split);
    const QString vid = textOf(sale, "vid");
    if (const auto stored = vid.isEmpty() ? nullptr : snapshot.venteByVid(vid))
        return paymentDetailLines(*stored);
    // A temporary sale is filled with the texts the money rule needs, so that a sale unknown to
    // the box is worded by the same code as a stored one. Its split list is not copied, as it was
    // already tried above.
    AllVente given;
    for (const auto &[field, key] : {std::pair{&AllVente::mode, "mode"},
                                     {&AllVente::cpar, "cpar"},
                                     {&AllVente::mtc, "mtc"},
                                     {&AllVente::montant, "montant"},
                                     {&AllVente::recu, "recu"},
                                     {&AllVente::type, "type"}})
        given.*field = textOf(sale, key);
    return detailMoneyLines(given);
}

// Unlike amountText, keeps the sign of a negative amount. Null, unreadable and non-finite values
// give "0f"; infinity and NaN must be stopped before the rounding, since no whole number stands
// for them.
QString formatAmount(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("0f");
    std::optional<double> amount;
    if (value.is_number())
        amount = value.get<double>();
    else if (value.is_string())
        amount = Money::read(QString::fromStdString(value.get<std::string>()));
    if (!amount || !std::isfinite(*amount))
        return QStringLiteral("0f");
    const qint64 whole = Money::round(*amount);
    DazozFormat format;
    // The formatter is given the absolute value and the sign is put in front by hand: -1500 is
    // formatted as 1500, then preceded by "-".
    return (whole < 0 ? QStringLiteral("-") : QString()) + format(qint64(std::llabs(whole))) + QStringLiteral("f");
}

namespace {
// Only a date with its time: a day alone has no time to show.
std::optional<QDateTime> figuresRowDate(const QString &raw)
{
    const QString text = raw.trimmed();
    // The colon is the sign of a time: "2024-05-03 14:05" goes on to be read, "2024-05-03" does
    // not.
    if (!text.contains(u':'))
        return std::nullopt;
    return Dates::read(text);
}
} // namespace

QString formatTime(const QString &date)
{
    const auto when = figuresRowDate(date);
    return when ? when->toString(QStringLiteral("HH:mm")) : QString();
}

// Empty for a sale of today, where the time is enough, and also when the date has no time or
// cannot be read. `now` is passed in, so one moment can serve for a whole list.
QString formatDate(const QString &date, const QDateTime &now)
{
    const auto when = figuresRowDate(date);
    if (!when)
        return QString();
    const QDate day = when->date();
    if (day == now.date())
        return QString();
    if (day == now.date().addDays(-1))
        return QStringLiteral("Hier");
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// The position of a label is its period number, the one used by dateRangeForPeriod and PeriodTest.
// The order must not change without them.
const QStringList &periodLabels()
{
    static const QStringList labels = {QStringLiteral("Aujourd'hui"), QStringLiteral("Hier"),
                                       QStringLiteral("Cette semaine"), QStringLiteral("Ce mois"),
                                       QStringLiteral("Cette année")};
    return labels;
}

QString dateRangeForPeriod(int period, const QDateTime &now)
{
    const QDate today = now.date();
    auto d = [](const QDate &date) { return date.toString(QStringLiteral("dd-MM-yyyy")); };
    switch (period) {
    case 0:
        return QStringLiteral("Du: ") + d(today);
    case 1:
        return QStringLiteral("Du: ") + d(today.addDays(-1));
    case 2:
        // The week begins on Monday. dayOfWeek runs from 1 for Monday to 7 for Sunday, so on
        // Wednesday 15-05-2024 the shift is 1 - 3 = -2 days, which gives 13-05-2024.
        return QStringLiteral("Du: ") + d(today.addDays(1 - today.dayOfWeek())) + QStringLiteral(" au ") + d(today);
    case 3:
        return QStringLiteral("Du: ") + d(QDate(today.year(), today.month(), 1)) + QStringLiteral(" au ") + d(today);
    case 4:
        return QStringLiteral("Du: ") + d(QDate(today.year(), 1, 1)) + QStringLiteral(" au ") + d(today);
    // An unknown period number is worded like today, whereas PeriodTest::in puts no date in it.
    default:
        return QStringLiteral("Du: ") + d(today);
    }
}

// Works out the bounds of the periods once, so that testing a sale is a few comparisons. Members
// are initialised in the order they are declared, so m_today has to be declared before those
// derived from it. The object describes the day of `now` and has to be made anew for another day.
PeriodTest::PeriodTest(const QDateTime &now)
    : m_today(now.date())
    , m_yesterday(m_today.addDays(-1))
    , m_weekStart(Dates::startOfWeek(m_today))
    , m_weekStartDay(m_today.addDays(1 - m_today.dayOfWeek()))
{
    // The week's bound is a moment: read by numbers only when Monday keeps
    // one offset, so that a day before it is before it and a day after after.
    m_byNumbers = m_today.isValid() && m_weekStart.isValid() && steadyDay(m_weekStartDay);
    m_todayYear = m_today.year();
    m_todayMonth = m_today.month();
    // Month and year are kept as day numbers, first day included and last bound excluded. On
    // 15-05-2024 the month runs from 1 May up to, but not including, 1 June. Without a valid today
    // they are not set, and periodsOfJulianDay takes care not to use them.
    if (m_today.isValid()) {
        const QDate month(m_todayYear, m_todayMonth, 1);
        const QDate year(m_todayYear, 1, 1);
        m_monthFrom = month.toJulianDay();
        m_monthTo = month.addMonths(1).toJulianDay();
        m_yearFrom = year.toJulianDay();
        m_yearTo = year.addYears(1).toJulianDay();
    }
}

// The slow and exact test, on a full moment. The week compares moments against its start and has
// no upper bound; the others compare calendar dates. A period number outside 0 to 4 matches
// nothing.
bool PeriodTest::in(int period, const QDateTime &when) const
{
    const QDate day = when.date();
    switch (period) {
    case 0:
        return day == m_today;
    case 1:
        return day == m_yesterday;
    case 2:
        return when >= m_weekStart;
    case 3:
        return day.year() == m_today.year() && day.month() == m_today.month();
    case 4:
        return day.year() == m_today.year();
    default:
        return false;
    }
}

// The UTC offset of local noon on a day, remembered by day number. A noon that does not exist is
// remembered too, as no offset, so it is not worked out twice. This fills a cache from a const
// method, so one PeriodTest must not be used by several threads at once.
std::optional<int> PeriodTest::noonOffset(qint64 julianDay) const
{
    const auto it = m_noonOffsets.constFind(julianDay);
    if (it != m_noonOffsets.constEnd())
        return *it;
    const QDateTime noon(QDate::fromJulianDay(julianDay), QTime(12, 0));
    const std::optional<int> offset = noon.isValid() ? std::optional<int>(noon.offsetFromUtc()) : std::nullopt;
    m_noonOffsets.insert(julianDay, offset);
    return offset;
}

// Tells whether a day and its neighbours share one UTC offset, so that comparing day numbers is as
// good as comparing moments. If clocks go forward on a Sunday, the noons of Saturday, Sunday and
// Monday may read 3600, 7200 and 7200 seconds: neither Saturday nor Sunday is steady, and both
// take the slow way.
bool PeriodTest::steadyDay(const QDate &day) const
{
    const qint64 jd = day.toJulianDay();
    // Sales often follow one another on the same day, so the last answer is tried first. The test
    // on the offsets makes sure a day was judged before, as m_lastDay means nothing until then.
    if (jd == m_lastDay && !m_noonOffsets.isEmpty())
        return m_lastSteady;
    // The days of the last years, judged once each: a pass meets them in
    // any order, three noons apiece.
    const qint64 back = m_today.isValid() ? m_today.toJulianDay() - jd : -1;
    // Slots are numbered by days before today: 1 means steady, 0 not steady, a negative value not
    // judged yet. Days after today give a negative `back` and skip the table, as do days too old
    // for it.
    if (back >= 0 && back < qint64(m_steadyBack.size()) && m_steadyBack[size_t(back)] >= 0) {
        m_lastDay = jd;
        m_lastSteady = m_steadyBack[size_t(back)] == 1;
        return m_lastSteady;
    }
    // Any change of the clock within the day falls between the noons around it.
    const std::optional<int> before = noonOffset(jd - 1);
    const std::optional<int> at = noonOffset(jd);
    const std::optional<int> after = noonOffset(jd + 1);
    m_lastDay = jd;
    // A missing noon on any of the three days makes the day unsteady, which only costs the slower
    // reading.
    m_lastSteady = before && at && after && *before == *at && *at == *after;
    if (back >= 0 && back < qint64(m_steadyBack.size()))
        m_steadyBack[size_t(back)] = m_lastSteady ? 1 : 0;
    return m_lastSteady;
}

std::array<bool, 5> PeriodTest::periodsOfDay(const QDate &day) const
{
    // With an invalid date on either side the day numbers cannot be trusted, so the dates are
    // compared as such. Otherwise the work goes to periodsOfJulianDay.
    if (!m_today.isValid() || !day.isValid())
        return {day == m_today, day == m_yesterday, day >= m_weekStartDay,
                day.year() == m_todayYear && day.month() == m_todayMonth, day.year() == m_todayYear};
    return periodsOfJulianDay(day.toJulianDay());
}

std::array<bool, 5> PeriodTest::periodsOfJulianDay(qint64 day) const
{
    // The two methods call each other, but not in a circle: this way is taken only without a valid
    // today, and then periodsOfDay answers by itself.
    if (!m_today.isValid())
        return periodsOfDay(QDate::fromJulianDay(day));
    // A day's month and year by the bounds of today's: the same days.
    const qint64 today = m_today.toJulianDay();
    // With today Wednesday 15-05-2024, the day 01-05-2024 gives false, false, false, true, true:
    // it is before Monday 13 May but in the same month and year.
    return {day == today, day == today - 1, day >= m_weekStartDay.toJulianDay(), day >= m_monthFrom && day < m_monthTo,
            day >= m_yearFrom && day < m_yearTo};
}

// Tries the quick reader of the usual written form first and Dates::read for the rest. A text in
// the usual form whose day, hour or minute is out of range gives nothing at once and is not tried
// a second time.
std::optional<QDate> saleDay(const QString &date)
{
    if (const auto fields = LocalWriterDate::read(QStringView(date).trimmed())) {
        const QDate day(fields->year, fields->month, fields->day);
        if (!day.isValid() || fields->hour > 23 || fields->minute > 59)
            return std::nullopt;
        return day;
    }
    const auto when = Dates::read(date);
    if (!when)
        return std::nullopt;
    return when->date();
}

// No value means the date cannot be read; an array of five false means it was read but lies in no
// period. figuresShareOf needs the difference, because it still reads the amount of a dated sale
// outside the periods.
std::optional<std::array<bool, 5>> PeriodTest::periodsOf(const QString &date) const
{
    std::array<bool, 5> hits{};
    if (m_byNumbers) {
        if (const auto fields = LocalWriterDate::read(QStringView(date).trimmed())) {
            const QDate day(fields->year, fields->month, fields->day);
            // What Dates::read refuses: a day or a time that does not exist.
            if (!day.isValid() || fields->hour > 23 || fields->minute > 59)
                return std::nullopt;
            // A day on which the clock may have changed is not decided by its numbers: it falls
            // through to the full reading below, which compares moments.
            if (steadyDay(day)) {
                // The year and month from the text's numbers: a date's own
                // are worked out from its day number on every call.
                hits[0] = day == m_today;
                hits[1] = day == m_yesterday;
                hits[2] = day >= m_weekStartDay;
                hits[3] = fields->year == m_todayYear && fields->month == m_todayMonth;
                hits[4] = fields->year == m_todayYear;
                return hits;
            }
        }
    }
    const auto when = Dates::read(date);
    if (!when)
        return std::nullopt;
    for (int p = 0; p < 5; ++p)
        hits[p] = in(p, *when);
    return hits;
}

// A search from the start is enough for the handful of modes a shop uses, and appending keeps the
// labels in the order they first came, which is the order shown.
void PeriodFigures::addMode(const QString &label, qint64 amount)
{
    for (auto &entry : byMode) {
        if (entry.first == label) {
            entry.second += amount;
            return;
        }
    }
    byMode.append({label, amount});
}

// None and Cid can be judged from the kept facts. Since and SinceText need the date of each sale,
// so SalesLedger::figures reads the sales themselves for those two.
enum class FiguresLimitKind { None, Cid, Since, SinceText };

// The open-register limit of the figures: which sales of the list count.
struct FiguresRegisterLimit {
    using Kind = FiguresLimitKind;
    Kind kind = Kind::None;
    QString cid;
    QDateTime since;
    QString sinceText;

    bool keeps(const AllVente &v) const
    {
        switch (kind) {
        case Kind::None:
            return true;
        case Kind::Cid:
            // `cid` is already trimmed and not empty when this kind is set, so a sale without a
            // register id is left out.
            return v.caisseId.value_or(QString()).trimmed() == cid;
        case Kind::Since: {
            const QDateTime when = v.dateTime();
            // A sale whose moment cannot be read is left out, as it cannot be shown to come after
            // the opening. A sale made at the very moment of opening is kept.
            return when.isValid() && when >= since;
        }
        case Kind::SinceText: {
            const QString date = v.date.value_or(QString()).trimmed();
            // Compares the characters, not the time: this follows the calendar only when both
            // texts are written in the same way with the year first, as "2024-05-03" after
            // "2024-04-30".
            return !date.isEmpty() && date >= sinceText;
        }
        }
        return true;
    }
};

// Picks the most precise limit the open register allows: its id, then its opening moment, then the
// bare text of its date. Roles "1" and "4" see the sales of all registers, and a user without an
// open register gets no limit either.
FiguresRegisterLimit figuresRegisterLimitFor(const DashboardIdentity &identity, const DashboardSnapshot &snapshot)
{
    const QString role = identity.role.value_or(QString());
    if (role == QLatin1String("1") || role == QLatin1String("4"))
        return {};
    const auto caisse = getOpenCaisse(identity.userKey(), identity, snapshot);
    if (!caisse)
        return {};
    FiguresRegisterLimit limit;
    const QString cid = caisse->cid.value_or(QString()).trimmed();
    if (!cid.isEmpty()) {
        limit.kind = FiguresRegisterLimit::Kind::Cid;
        limit.cid = cid;
        return limit;
    }
    if (const auto cutoff = getCaisseCutoffDate(*caisse)) {
        limit.kind = FiguresRegisterLimit::Kind::Since;
        limit.since = *cutoff;
        return limit;
    }
    const QString datec = caisse->datec.value_or(QString()).trimmed();
    if (datec.isEmpty())
        return {};
    if (const QDateTime when = caisse->dateTime(); when.isValid()) {
        limit.kind = FiguresRegisterLimit::Kind::Since;
        limit.since = when;
    } else {
        // Last resort for a register that has neither an id nor a readable date.
        limit.kind = FiguresRegisterLimit::Kind::SinceText;
        limit.sinceText = datec;
    }
    return limit;
}


namespace {

// The last text read and what a reading that depends on the text alone gave
// for it: the sales of a shop repeat their modes, labels and motives.
template <class Result>
class FiguresMemo
{
public:
    // The result is kept for the last text only, which suits runs of equal texts. The text is the
    // whole key, so one memo must always be given the same reading. The reference returned holds
    // until a call with a different text replaces the result.
    template <class Read>
    const Result &of(const QString &text, Read read)
    {
        // m_has is needed for the first call: an empty text would otherwise equal the initial
        // m_text and get a result that was not read.
        if (!m_has || text != m_text) {
            m_result = read(text);
            m_text = text;
            m_has = true;
        }
        return m_result;
    }

private:
    bool m_has = false;
    QString m_text;
    Result m_result{};
};

} // namespace

} // namespace DashboardRules

// What the figures of the periods depend on besides the sales themselves.
struct SalesLedger::Context {
    // Two equal contexts must give equal shares for the same sales, as that is what lets the
    // ledger keep its sums. Anything new that figuresShareBody comes to depend on belongs here and
    // in the comparison below.
    bool pharmacy = false;
    bool ownOnly = false;
    QString uid;
    QString token;
    DashboardRules::FiguresRegisterLimit limit;
    QDateTime now;
    QHash<QString, qint64> retours;

    // Only the day of `now` is compared, not its time. The sums therefore last through the day and
    // are made again once the date changes, when today and yesterday shift.
    bool operator==(const Context &o) const
    {
        return pharmacy == o.pharmacy && ownOnly == o.ownOnly && uid == o.uid && token == o.token
            && limit.kind == o.limit.kind && limit.cid == o.limit.cid && limit.since == o.limit.since
            && limit.sinceText == o.limit.sinceText && now.date() == o.now.date() && retours == o.retours;
    }
};

// What one sale adds to the figures of the periods it is in.
struct SalesLedger::Share {
    // One flag for each period number. It is filled by figuresShareOf; figuresShareBody leaves it
    // all false, as it knows nothing of dates.
    std::array<bool, 5> in{};
    qint64 collected = 0;
    // Label and amount in the order to show them. It may end with the reduction, which is not part
    // of `collected`, so its amounts can add up to more than that.
    QList<std::pair<QString, qint64>> split;
    bool depense = false;
    // The sale's rounded amount, set for any sale that counts, but added to the expenses only when
    // `depense` is true.
    qint64 montant = 0;
    // What the customer owed on the sale before settlements are taken off. It stays 0 for a
    // pharmacy, whose figure comes from elsewhere.
    qint64 credit = 0;
};

// Stored only for sales that count somewhere, so that the very share once added can be taken off
// again when the sale changes.
struct SalesLedger::Entry {
    std::optional<Share> share;
};

// Remembers what settlements took off the periods, so that a refresh recounts only the vids that
// changed. It outlives the choice between facts and running sums, as figures() hands it to both.
struct SalesLedger::Settled {
    // The conditions the parts below were counted under. Absent before the first count, which
    // forces a full one.
    std::unique_ptr<Context> context;
    // The mark of the settlement changes already taken into account; changedSince is asked from
    // there.
    quint64 at = 0;
    // By vid, what its sales' settled parts take off each period.
    QHash<QString, std::array<qint64, 5>> byVid;
    // Kept equal to the sum of the values in byVid, so the whole deduction is made without going
    // through the vids.
    std::array<qint64, 5> total{};
    // A change of a sale brings only its new state. This is how the vid it had before is known, so
    // that the old vid is recounted too.
    QHash<StoreKey, QString> vidOf; // the sales counted above
    QSet<QString> touched;          // vids of the sales stored since
};

namespace {

using DashboardRules::PeriodFigures;

// Turns identity and snapshot into the filters and settings of one pass. `ownOnly` asks for both
// role "3" and a user id, since the filter compares each sale's auteur with that id.
SalesLedger::Context figuresContextFor(const DashboardIdentity &identity, const DashboardSnapshot &snapshot,
                                       const QHash<QString, qint64> &retours, const QDateTime &now)
{
    SalesLedger::Context c;
    c.pharmacy = identity.isPharmacy();
    c.uid = identity.userId.value_or(QString());
    c.token = identity.token.value_or(QString());
    c.ownOnly = identity.role.value_or(QString()) == QLatin1String("3") && !c.uid.isEmpty();
    c.limit = DashboardRules::figuresRegisterLimitFor(identity, snapshot);
    c.now = now;
    c.retours = retours;
    return c;
}

// The readings of a pass that depend on a text alone, kept from sale to sale.
struct FiguresMemos {
    // Both memos live for one pass. The credit label also depends on the pharmacy setting, which
    // is fixed within a pass, so a set of memos must not be carried from one context to another.
    DashboardRules::FiguresMemo<bool> trocMode;
    DashboardRules::FiguresMemo<QString> creditLabel;
};

// The one rule of what a sale counts for; nothing when it counts nowhere.
// Cancelled sales count in none of the periods.
std::optional<SalesLedger::Share> figuresShareBody(const AllVente &v, const SalesLedger::Context &c, qint64 montant,
                                                   FiguresMemos &memo);

// Adds the date to the rule of figuresShareBody. A sale without a readable date ends here before
// its amount is looked at; one outside the five periods ends before the costlier reading of its
// money.
std::optional<SalesLedger::Share> figuresShareOf(const AllVente &v, const SalesLedger::Context &c,
                                                 const DashboardRules::PeriodTest &periods, FiguresMemos &memo)
{
    using namespace DashboardRules;
    const QString &date = figuresRef(v.date);
    if (date.isEmpty())
        return std::nullopt;
    const auto periodsIn = periods.periodsOf(date);
    if (!periodsIn)
        return std::nullopt;
    // Read (and an unreadable one told) for every dated sale, in a period or not.
    const qint64 montant = Money::round(v.amount());
    if (std::none_of(periodsIn->cbegin(), periodsIn->cend(), [](bool in) { return in; }))
        return std::nullopt;
    std::optional<SalesLedger::Share> share = figuresShareBody(v, c, montant, memo);
    // The periods are put in last because the body returns a share that does not know them.
    // Without this the share would add nothing anywhere.
    if (share)
        share->in = *periodsIn;
    return share;
}

// What a sale counts for whatever its period (`in` left unset).
std::optional<SalesLedger::Share> figuresShareBody(const AllVente &v, const SalesLedger::Context &c, qint64 montant,
                                                   FiguresMemos &memo)
{
    using namespace DashboardRules;
    const QString &mode = figuresRef(v.mode);
    // A barter with no money in it is not a sale to count. One with an amount of 1 or more goes on
    // like the others.
    if (montant < 1 && memo.trocMode.of(mode, [](const QString &m) { return m.toLower().contains(QLatin1String("troc")); }))
        return std::nullopt;
    if (c.ownOnly) {
        // Sales may be signed with the user's id or with the token, so either makes the sale the
        // user's own.
        const QString &auteur = figuresRef(v.auteur);
        if (auteur != c.uid && auteur != c.token)
            return std::nullopt;
    }
    if (!c.limit.keeps(v))
        return std::nullopt;
    // A cancelled sale brought no money in and left none out.
    if (v.isCancelled())
        return std::nullopt;
    SalesLedger::Share share;

    const bool pharmacy = c.pharmacy;
    auto pillOf = [pharmacy](const QString &type) {
        return [pharmacy, type](const QString &m) { return formatModeForPill(m, type, pharmacy); };
    };
    const QString &type = figuresRef(v.type);
    const QString &vid = figuresRef(v.vid);
    // A sale without a vid cannot be tied to a return, so nothing is looked up for it and its full
    // amount stands.
    const qint64 returned = vid.isEmpty() ? 0 : c.retours.value(vid, 0);
    share.depense = type == QLatin1String("3");
    share.montant = montant;
    // An expense, or a sale that brought nothing (its amount unreadable
    // and already told), gives no money by mode.
    if (share.depense || montant < 1)
        return share;
    // One reading of what the sale brought in, by mode, its returns paid
    // back taken off: "Encaissé" is the sum of its modes.
    const SaleMoney::Split money = SaleMoney::afterReturn(SaleMoney::of(v), double(returned));
    // A pharmacy's credit sale shows what was received as one line, whatever the modes, under the
    // name of its credit. Example: 1 000 and 500 in two modes become one line of 1 500. A sale
    // without a mode gets the label for the customer's part.
    if (pharmacy && type == QLatin1String("2")) {
        share.collected = Money::round(money.paid.total());
        if (share.collected > 0)
            share.split = {{mode.isEmpty() ? QStringLiteral("IAC (part client)")
                                           : memo.creditLabel.of(mode, pillOf(QStringLiteral("2"))),
                            share.collected}};
    } else {
        // Each mode is rounded before it is added, so that the total is exactly the sum of the
        // lines shown. Modes of 100.4 and 200.4 give 100 + 200 = 300, not the 301 their rounded
        // sum would give.
        for (const PaymentModes::Mode &m : PaymentModes::all()) {
            const qint64 whole = Money::round(money.paid.at(m.id));
            if (whole < 1)
                continue;
            // Each mode by the payment-mode table's name, however the sale wrote it.
            share.split.append({m.nameText(), whole});
            share.collected += whole;
        }
    }
    // The reduction is shown beside the modes, never in "Encaissé".
    if (const qint64 off = Money::round(money.reduction); off >= 1 && share.collected > 0)
        share.split.append({QStringLiteral("Réduction"), off});
    // What a customer still owes on a credit sale, never below nothing: a
    // payer scheme's share is the scheme's, as on the customer's account.
    if (!pharmacy && money.kind == SaleMoney::Kind::Credit)
        share.credit = std::max<qint64>(0, Money::round(money.customerOwed()));
    return share;
}

// What the settlements took of the sales of one vid: off each period a
// counted credit sale of it is in, what they took of her part.
std::array<qint64, 5> figuresSettledOf(const QString &vid, qint64 settled, const SalesLedger::Context &context,
                                       const TypedBox<AllVente> &ventes, const TableAdapter<AllVente> &table,
                                       const DashboardRules::PeriodTest &periods, FiguresMemos &memo,
                                       QHash<StoreKey, QString> *counted)
{
    // One total for each period, all 0 for a vid whose sales are gone, undated or outside the
    // periods.
    std::array<qint64, 5> off{};
    Box *box = ventes.box();
    for (const StoreKey &key : box->keysWithText(table.fieldOf(&AllVente::vid), vid)) {
        // Noted before any test, so that a sale which counts for nothing today is still followed:
        // if its date or type is changed later, its vid is recounted.
        if (counted)
            counted->insert(key, vid);
        // Settlements reach the oldest sales first: most are in no period, told by their date alone.
        const auto date = box->textAt(key, table.fieldOf(&AllVente::date));
        const auto in = date ? periods.periodsOf(*date) : std::nullopt;
        if (!in || std::none_of(in->cbegin(), in->cend(), [](bool b) { return b; }))
            continue;
        // The full record is read only now that the date alone has shown it falls in a period.
        const auto vente = ventes.get(key);
        const auto share = vente ? figuresShareOf(*vente, context, periods, memo) : std::nullopt;
        if (!share)
            continue;
        // Never more than the sale itself added: 8 000 settled on a credit of 5 000 takes 5 000,
        // so the sale cannot pull the period's credit below what the others left.
        const qint64 taken = std::min(settled, share->credit);
        for (int p = 0; p < 5; ++p) {
            if (share->in[p])
                off[p] += taken;
        }
    }
    return off;
}

// A shop's period card is the "Reste à encaisser" of the period's sales
// (CreditBalance::ResteAEncaisser): what her settlements paid of a counted
// credit sale, her oldest first, is taken off the periods the sale is in.
// With `kept`, only the vids whose settled amount or sales changed since
// the last time are read again.
void figuresTakeSettlements(std::array<PeriodFigures, 5> &figures, const SalesLedger::Context &context,
                            SalesLedger::Settled *kept)
{
    // Gives the settled amount of each vid, with the returns of this pass taken into account. If a
    // box is missing, the credit is left as it stands, undeducted, and the log says so.
    const auto reste = CreditBalance::ResteAEncaisser::read(context.retours);
    if (!reste) {
        Log::warn(QStringLiteral("[Dashboard] Règlements non déduits du reste à encaisser: une boîte est inaccessible"));
        return;
    }
    auto ventes = Boxes::getVentes();
    Box *box = ventes ? ventes.value().box() : nullptr;
    const auto *table = box ? dynamic_cast<const TableAdapter<AllVente> *>(box->adapter()) : nullptr;
    if (!table)
        return;
    const DashboardRules::PeriodTest periods(context.now);
    FiguresMemos memo;
    const QHash<QString, qint64> &regles = reste.value().regles();
    // Subtracts from credit as it stands, so it must run once on totals freshly summed from the
    // sales. Running it again on the same figures would deduct twice.
    auto take = [&figures](const std::array<qint64, 5> &off) {
        for (int p = 0; p < 5; ++p)
            figures[p].credit -= off[p];
    };
    // A caller that keeps nothing between calls, as computePeriodFigures, pays for every settled
    // vid each time.
    if (!kept) {
        for (auto it = regles.cbegin(); it != regles.cend(); ++it)
            take(figuresSettledOf(it.key(), it.value(), context, ventes.value(), *table, periods, memo, nullptr));
        return;
    }
    // No value means start over; an empty list means that no settlement changed since the last
    // count. The two must not be confused.
    std::optional<QList<QString>> changed;
    // Earlier parts are worth keeping only if they were counted under an equal context. Another
    // user, register, day or set of returns makes them all doubtful.
    if (kept->context && *kept->context == context)
        changed = CreditBalance::ResteAEncaisser::changedSince(kept->at);
    // Moved forward only after changedSince was asked with the old mark; the other way round, the
    // changes in between would be lost.
    kept->at = CreditBalance::ResteAEncaisser::changesAt();
    if (!changed) {
        // Everything kept is dropped together, and then all settled vids are listed as changed.
        // The common path below does the counting for a full and a partial refresh alike.
        kept->context = std::make_unique<SalesLedger::Context>(context);
        kept->byVid.clear();
        kept->vidOf.clear();
        kept->touched.clear();
        kept->total = {};
        changed.emplace();
        for (auto it = regles.cbegin(); it != regles.cend(); ++it)
            changed->append(it.key());
    }
    // Equal contexts may still differ in the time of day, so the moment is brought forward.
    kept->context->now = context.now;
    // Takes the touched vids and leaves the set empty for the next changes. Joining them with the
    // settlement changes in one set means that a vid named by both is recounted once.
    QSet<QString> vids = std::exchange(kept->touched, {});
    for (const QString &vid : std::as_const(*changed))
        vids.insert(vid);
    for (const QString &vid : std::as_const(vids)) {
        // The old part is taken off before the new one is added. If a vid went from 3 000 to 5 000
        // in a period, the total loses 3 000 and then gains 5 000.
        if (const auto it = kept->byVid.constFind(vid); it != kept->byVid.constEnd()) {
            for (int p = 0; p < 5; ++p)
                kept->total[p] -= (*it)[p];
            kept->byVid.erase(it);
        }
        const qint64 settled = regles.value(vid, 0);
        // With nothing settled any more, the vid stays out of byVid, its old part having just been
        // removed.
        if (settled == 0)
            continue;
        const auto off = figuresSettledOf(vid, settled, context, ventes.value(), *table, periods, memo, &kept->vidOf);
        kept->byVid.insert(vid, off);
        for (int p = 0; p < 5; ++p)
            kept->total[p] += off[p];
    }
    // The figures come in with the full credit at each call, so the whole total is taken off, not
    // just what changed.
    take(kept->total);
}

// What the sales alone do not give: the appointments, a pharmacy's covered
// amounts, a shop's settlements.
void figuresAddOthers(std::array<PeriodFigures, 5> &figures, const SalesLedger::Context &context,
                      const DashboardSnapshot &snapshot, SalesLedger::Settled *settled = nullptr)
{
    // Completes totals already summed from the sales, and must therefore come after them. When no
    // period has any credit, a shop's settlements are not read; the vids touched meanwhile stay
    // noted for the next time.
    const bool pharmacy = context.pharmacy;
    const QDateTime &now = context.now;
    if (pharmacy) {
        // Assigned, not added: the shares of a pharmacy carry no credit, and this figure comes
        // whole from the IAC statistics.
        for (int p = 0; p < 5; ++p)
            figures[p].credit = IacStats::priseEnChargeForPeriod(p);
    } else if (std::any_of(figures.cbegin(), figures.cend(), [](const PeriodFigures &f) { return f.credit > 0; })) {
        figuresTakeSettlements(figures, context, settled);
    }
    for (const auto &r : snapshot.rendezVous) {
        // Cancelled appointments are left out, as are those below whose date is missing or
        // unreadable.
        if (!r || r->statut.value_or(QString()) == QLatin1String("annule"))
            continue;
        const QString date = r->date.value_or(QString());
        if (date.isEmpty())
            continue;
        const auto when = figuresIsoParse(date);
        if (!when)
            continue;
        for (int p = 0; p < 5; ++p) {
            // One appointment can count in several periods: today's is also in the week, the month
            // and the year.
            if (Boxes::isInPeriod(p, *when, now))
                ++figures[p].rendezVous;
        }
    }
}

} // namespace

namespace DashboardRules {

// Applies the common rule to one sale by itself. The context is left at its defaults, so there is
// no user or register filter and no return is taken off; the date is not looked at either, and an
// undated sale still gets a count.
std::optional<SaleCount> saleCountOf(const AllVente &vente, bool pharmacy)
{
    SalesLedger::Context context;
    context.pharmacy = pharmacy;
    FiguresMemos memo;
    const auto share = figuresShareBody(vente, context, Money::round(vente.amount()), memo);
    if (!share)
        return std::nullopt;
    return SaleCount{share->collected, share->split, share->depense, share->montant, share->credit};
}

// The plain way: one pass over the snapshot's list, with nothing kept afterwards. The snapshot
// must hold its sales, so it has to come from the read() that takes no ledger.
std::array<PeriodFigures, 5> computePeriodFigures(const DashboardIdentity &identity, const DashboardSnapshot &snapshot,
                                                  const QHash<QString, qint64> &retours, const QDateTime &now)
{
    std::array<PeriodFigures, 5> figures;
    const SalesLedger::Context context = figuresContextFor(identity, snapshot, retours, now);
    const PeriodTest periods(now);
    FiguresMemos memo;
    for (const auto &v : snapshot.ventes) {
        if (!v)
            continue;
        const auto share = figuresShareOf(*v, context, periods, memo);
        if (!share)
            continue;
        for (int p = 0; p < 5; ++p) {
            if (!share->in[p])
                continue;
            PeriodFigures &f = figures[p];
            // Counting under this test keeps the number of sales in step with the total: a credit
            // sale with nothing paid yet adds to the credit, not to the takings.
            if (share->collected > 0) {
                ++f.encaisseCount;
                f.encaisseTotal += share->collected;
                for (const auto &[label, amount] : share->split)
                    f.addMode(label, amount);
            }
            if (share->depense) {
                ++f.depenseCount;
                f.depenseTotal += share->montant;
            }
            f.credit += share->credit;
        }
    }
    // No Settled is passed, so the settlements are counted in full.
    figuresAddOthers(figures, context, snapshot);
    return figures;
}

// The net of the payments in a period. Those whose "client" is "s" go out, the others come in: 10
// 000 in and 4 000 out give 6 000. The result can be negative. Undated payments are left out, and
// an unreadable amount counts as 0.
qint64 totalRecuForPeriod(const QList<Json> &paiements, int period, const QDateTime &now)
{
    qint64 incoming = 0;
    qint64 outgoing = 0;
    for (const Json &p : paiements) {
        const auto when = Dates::read(textOf(p, "date"));
        if (!when || !Boxes::isInPeriod(period, *when, now))
            continue;
        const qint64 amount = Money::readWhole(textOf(p, "montant")).value_or(0);
        if (textOf(p, "client") == QLatin1String("s"))
            outgoing += amount;
        else
            incoming += amount;
    }
    return incoming - outgoing;
}

// Counts the appointments of a period day by day. The days come in the order they are first met in
// the snapshot, not sorted by date.
QList<std::pair<QString, int>> rendezVousByDate(int period, const DashboardSnapshot &snapshot, const QDateTime &now)
{
    QList<std::pair<QString, int>> days;
    for (const auto &r : snapshot.rendezVous) {
        if (!r || r->statut.value_or(QString()) == QLatin1String("annule"))
            continue;
        const auto when = figuresLenientThenIso(r->date.value_or(QString()));
        if (!when || !Boxes::isInPeriod(period, *when, now))
            continue;
        const QString key = when->toString(QStringLiteral("dd/MM/yyyy"));
        auto it = std::find_if(days.begin(), days.end(), [&key](const auto &e) { return e.first == key; });
        if (it == days.end())
            days.append({key, 1});
        else
            ++it->second;
    }
    return days;
}

// Counts the appointments that are not cancelled whatever their date, so it can be higher than the
// periods' counts, which leave out undated ones.
int totalRendezVousCount(const DashboardSnapshot &snapshot)
{
    int count = 0;
    for (const auto &r : snapshot.rendezVous) {
        if (r && r->statut.value_or(QString()) != QLatin1String("annule"))
            ++count;
    }
    return count;
}

// Both boxes are needed: without either one the figures stay at their initial values, rather than
// showing tables as free because their tabs could not be read.
TablesFigures tablesFigures(const std::optional<QString> &pointDeVenteId)
{
    TablesFigures figures;
    auto tables = Boxes::getTabales();
    auto tabs = Boxes::getVentabs();
    if (!tables || !tabs)
        return figures;
    // The tables screen's own rule: a table (or tab) of no point of sale, made
    // before the shop had one, is in the room whichever register is open.
    auto inScope = [&pointDeVenteId](const std::optional<QString> &id) {
        return PointDeVenteScope::matchesPointDeVente(id, pointDeVenteId);
    };
    // The first open tab of each table, found in one pass over the tabs.
    QHash<QString, std::shared_ptr<AllVentab>> firstOpen;
    for (const auto &tab : tabs.value().values()) {
        if (!tab || !inScope(tab->pointDeVenteId) || !tab->vid.value_or(QString()).isEmpty())
            continue;
        const QString tabid = tab->tabid.value_or(QString());
        // Later open tabs of the same table are ignored. Keeping them in a hash by tabid lets the
        // loop over the tables find theirs without another pass over the tabs.
        if (!firstOpen.contains(tabid))
            firstOpen.insert(tabid, tab);
    }
    int inScopeCount = 0;
    double amount = 0;
    for (const auto &table : tables.value().values()) {
        if (!table || !inScope(table->pointDeVenteId))
            continue;
        ++inScopeCount;
        // A table without an open tab, or whose tab has no selection, an unreadable one or an
        // empty list, is not counted as occupied and so ends up among the free ones.
        const auto tab = firstOpen.value(table->tabid.value_or(QString()));
        if (!tab)
            continue;
        const QString selecteds = tab->selecteds.value_or(QString());
        if (selecteds.trimmed().isEmpty())
            continue;
        const Json lines = JsonText::parse(selecteds).value_or(Json());
        if (!lines.is_array() || lines.empty())
            continue;
        // The table is occupied as soon as its list has a member, even if the lines then add
        // nothing to the amount.
        ++figures.occupied;
        for (const Json &line : lines) {
            if (!line.is_object())
                continue;
            // A price or quantity that cannot be read counts as 0, so that line adds nothing while
            // the others still count.
            const double prix = Money::read(textOf(line, "prix")).value_or(0);
            const double qt = Money::readQuantity(textOf(line, "qt")).value_or(0);
            amount += prix * qt;
        }
    }
    // Price × quantity in reals, rounded once: 2.5 portions at 1 500 are 3 750.
    figures.amount = Money::round(amount);
    // Twelve tables in scope with five occupied leave seven free.
    figures.free = std::max(0, inScopeCount - figures.occupied);
    return figures;
}

} // namespace DashboardRules

// Settled is defined in this source, and a unique_ptr must see the whole type to create or destroy
// it, which is why both constructor and destructor are written here.
SalesLedger::SalesLedger() : m_settled(std::make_unique<Settled>()) {}

SalesLedger::~SalesLedger()
{
    // The connection is tied to the box, not to the ledger. Without this, a box that outlives the
    // ledger would call a listener whose `this` is gone.
    QObject::disconnect(m_listener);
}

// Attaches the ledger to another box and forgets everything learned from the previous one, since
// keys and sums belong to their box. The old connection is cut first, so changes of the old box
// cannot reach the new sums. A null box leaves the ledger empty and deaf.
void SalesLedger::follow(Box *box)
{
    QObject::disconnect(m_listener);
    m_box = box;
    m_indexed = false;
    m_context.reset();
    m_entries.clear();
    m_sums = {};
    m_settled = std::make_unique<Settled>();
    if (!box)
        return;
    // The vids are marked as touched even before the sales were read into the ledger. That is
    // needed because the figures made from the kept facts use the same Settled while m_indexed is
    // false.
    auto onChanged = [this](const StoreKey &key, const StoreValue &value, bool deleted) {
        const Record *record = deleted ? nullptr : value.toRecord().get();
        // A deletion gives a null pointer here, and so does a record that is not a sale. apply
        // then takes the old share off and adds nothing.
        const auto *vente = dynamic_cast<const AllVente *>(record);
        // The settled parts of its vid, and of the vid it held, are counted again.
        if (const auto it = m_settled->vidOf.constFind(key); it != m_settled->vidOf.constEnd())
            m_settled->touched.insert(*it);
        if (vente && vente->vid)
            m_settled->touched.insert(*vente->vid);
        // Before the first read there is nothing to keep current.
        if (!m_indexed)
            return;
        apply(key, vente);
    };
    // With the box as the context object, the connection also ends when the box is destroyed. The
    // handle is kept so that follow and the destructor can cut it earlier.
    m_listener = QObject::connect(box, &Box::changed, box, onChanged);
}

// Builds shares and sums afresh for a context. Setting m_indexed and m_context makes the listener
// start applying the changes that follow, so the pass does not have to be repeated until the
// context changes.
void SalesLedger::readWhole(const Context &context)
{
    ++m_fullReads;
    m_indexed = true;
    m_context = std::make_unique<Context>(context);
    m_entries.clear();
    m_sums = {};
    const DashboardRules::PeriodTest periods(context.now);
    FiguresMemos memo;
    // Every sale is read, one of an earlier year too: an unreadable amount
    // of any dated sale is told.
    TypedBox<AllVente>(m_box.data())
        .forEachRecordReading(
            [&](const StoreKey &key, const AllVente &v) {
        // The pass is told below which members to build. Any new member read by figuresShareOf, or
        // by what it calls, must be added to that list.
        std::optional<Share> share = figuresShareOf(v, context, periods, memo);
        if (!share)
            return;
        // Must come before the next line, which moves the share away.
        addShare(key, *share);
        // The hint says the key goes at the end, which makes the insertion quick when sales come
        // in key order; in another order the result would be the same, only slower.
        m_entries.emplace_hint(m_entries.end(), key, Entry{std::move(share)});
            },
            // Every text the share of a sale reads (SaleMoney::of included):
            // the others are not built for a sale still in the file's bytes.
            &AllVente::vid, &AllVente::date, &AllVente::montant, &AllVente::type, &AllVente::recu, &AllVente::auteur,
            &AllVente::mode, &AllVente::cpar, &AllVente::mtc, &AllVente::motif, &AllVente::annulation,
            &AllVente::caisseId, &AllVente::modes_paiement);
}

// Keeps the sums current for one sale by undoing its old share and adding its new one. A sale
// changed from 2 000 to 3 000 is taken off at 2 000, as recorded, then added at 3 000. A new sale
// only adds and a deleted one only removes.
void SalesLedger::apply(const StoreKey &key, const AllVente *vente)
{
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        // The entry leaves m_entries before its share is taken off: removeShare looks there for
        // the next first sale of a label and must not find the one going away.
        const Entry old = std::move(it->second);
        m_entries.erase(it);
        if (old.share)
            removeShare(key, *old.share);
    }
    if (!vente || !m_context)
        return;
    FiguresMemos memo;
    // The stored context is used, not the present moment, so the new share is judged for the same
    // day as the sums it joins.
    std::optional<Share> share = figuresShareOf(*vente, *m_context, DashboardRules::PeriodTest(m_context->now), memo);
    if (!share)
        return;
    addShare(key, *share);
    m_entries.emplace(key, Entry{std::move(share)});
}

// Adds one share to the sums of each period it is in. removeShare is its exact mirror, so a figure
// added here must be taken off there.
void SalesLedger::addShare(const StoreKey &key, const Share &share)
{
    for (int p = 0; p < 5; ++p) {
        if (!share.in[p])
            continue;
        Sums &sums = m_sums[p];
        if (share.collected > 0) {
            ++sums.encaisseCount;
            sums.encaisseTotal += share.collected;
            for (int slot = 0; slot < share.split.size(); ++slot) {
                const auto &[label, amount] = share.split.at(slot);
                ModeSum &mode = sums.modes[label];
                // Labels come in the order of the sales; within one sale, of its split.
                if (mode.count == 0 || key < mode.firstKey || (key == mode.firstKey && slot < mode.firstSlot)) {
                    // The first key and slot place the label in the list shown. Since the smallest
                    // is kept, the order does not depend on when sales arrive: a sale stored late
                    // with an earlier key still moves its label forward.
                    mode.firstKey = key;
                    mode.firstSlot = slot;
                }
                mode.amount += amount;
                // Counts the split lines that carry the label. When it reaches zero in
                // removeShare, no sale uses the label any more.
                ++mode.count;
            }
        }
        if (share.depense) {
            ++sums.depenseCount;
            sums.depenseTotal += share.montant;
        }
        sums.credit += share.credit;
    }
}

// Expects a share that was added before and whose entry has already left m_entries, as apply does
// it.
void SalesLedger::removeShare(const StoreKey &key, const Share &share)
{
    for (int p = 0; p < 5; ++p) {
        if (!share.in[p])
            continue;
        Sums &sums = m_sums[p];
        if (share.collected > 0) {
            --sums.encaisseCount;
            sums.encaisseTotal -= share.collected;
            for (const auto &[label, amount] : share.split) {
                const auto it = sums.modes.find(label);
                if (it == sums.modes.end())
                    continue;
                it->amount -= amount;
                // The label is dropped with its last line, or the card would go on showing a mode
                // with an amount of 0.
                if (--it->count == 0) {
                    sums.modes.erase(it);
                    continue;
                }
                // The label's place changes only if the sale that gave it is the one removed. The
                // search below is a pass over the entries, so this test keeps it rare.
                if (it->firstKey != key)
                    continue;
                // The first sale of that label went: the next one in box order.
                for (const auto &[other, entry] : m_entries) {
                    if (!entry.share || !entry.share->in[p])
                        continue;
                    const auto &split = entry.share->split;
                    const auto at = std::find_if(split.cbegin(), split.cend(), [&label](const auto &e) { return e.first == label; });
                    // The entries are in key order, so the first one found has the smallest key.
                    // If a label came first with key 3 and is also in 8 and 12, removing 3 makes 8
                    // the first.
                    if (at != split.cend()) {
                        it->firstKey = other;
                        it->firstSlot = int(at - split.cbegin());
                        break;
                    }
                }
            }
        }
        if (share.depense) {
            --sums.depenseCount;
            sums.depenseTotal -= share.montant;
        }
        sums.credit -= share.credit;
    }
}

// Asks the box rather than m_entries, which hold only the shares of sales that count: a cancelled
// or old sale must be found too. Like the figures, it first moves to the current sales box if that
// is no longer the one followed.
std::shared_ptr<AllVente> SalesLedger::venteByVid(const QString &vid)
{
    Box *box = Boxes::getVentes() ? Boxes::getVentes().value().box() : nullptr;
    if (box != m_box)
        follow(box);
    if (!box || vid.isEmpty())
        return nullptr;
    // The box's own index of the sales by vid (kept beside a large box).
    const auto *table = dynamic_cast<const TableAdapter<AllVente> *>(box->adapter());
    const std::vector<StoreKey> keys =
        table ? box->keysWithText(table->fieldOf(&AllVente::vid), vid) : std::vector<StoreKey>();
    // The front is the first sale of the vid in the box, the same choice the snapshot makes from
    // its own list.
    return keys.empty() ? nullptr : TypedBox<AllVente>(box).get(keys.front());
}

namespace {

// The figures of the periods from the sales' kept facts, as
// computePeriodFigures gives them from the sales: the facts in key order,
// each filtered by the user and the register as a sale is; the sales with
// a returned amount counted from their records.
std::array<PeriodFigures, 5> figuresFromFacts(const SalesFacts &facts, const SalesLedger::Context &context,
                                              const DashboardSnapshot &snapshot, SalesLedger::Settled *settled)
{
    using DashboardRules::FiguresLimitKind;
    Box *box = facts.box();
    const auto *table = dynamic_cast<const TableAdapter<AllVente> *>(box->adapter());
    std::vector<StoreKey> returned;
    for (auto it = context.retours.cbegin(); it != context.retours.cend(); ++it) {
        // An empty vid would bring up sales that have none, and the common rule takes no return
        // off those. A returned amount of 0 changes nothing, so the kept fact serves.
        if (it.value() == 0 || it.key().isEmpty() || !table)
            continue;
        const std::vector<StoreKey> keys = box->keysWithText(table->fieldOf(&AllVente::vid), it.key());
        returned.insert(returned.end(), keys.cbegin(), keys.cend());
    }
    // The sales were gathered vid by vid; the binary search below needs their keys in order.
    std::sort(returned.begin(), returned.end());
    const DashboardRules::PeriodTest periods(context.now);
    FiguresMemos memo;
    const TypedBox<AllVente> sales(box);
    const SalesFacts::Texts &texts = facts.texts();
    std::array<PeriodFigures, 5> figures;
    // Per period the modes by text index, in the order they first came.
    std::array<std::vector<std::pair<qint32, qint64>>, 5> modes;
    // Does the work of PeriodFigures::addMode with positions instead of texts, so that going
    // through many sales compares numbers and not strings.
    auto addMode = [&](int p, qint32 label, qint64 amount) {
        for (auto &entry : modes[p]) {
            if (entry.first == label) {
                entry.second += amount;
                return;
            }
        }
        modes[p].push_back({label, amount});
    };
    // The labels of returned sales no fact holds follow the facts' texts.
    QStringList others;
    // Gives a number to any label. With 40 texts in the facts, the first label they do not hold
    // gets 40 and the second 41; at the end 41 - 40 = 1 finds it again in `others`. The facts'
    // texts must not grow during the pass, or those numbers would shift.
    auto labelIndex = [&](const QString &label) {
        if (const qint32 at = facts.find(label); at >= 0)
            return at;
        qsizetype at = others.indexOf(label);
        if (at < 0) {
            others.append(label);
            at = others.size() - 1;
        }
        return qint32(texts.size() + at);
    };
    const QString ownCid = context.limit.cid;
    const bool byCid = context.limit.kind == FiguresLimitKind::Cid;
    const std::vector<StoreKey> &keys = facts.keys();
    const std::vector<SalesFacts::Fact> &all = facts.facts();
    const std::vector<SalesFacts::Split> &splits = facts.splits();
    for (size_t i = 0; i < all.size(); ++i) {
        const SalesFacts::Fact &f = all[i];
        if (!(f.flags & SalesFacts::Counts))
            continue;
        // Recounts a sale with a return from its record, where the rule can take the returned
        // amount off. This happens at the sale's own place in the loop, so the labels still come
        // in key order.
        if (!returned.empty() && std::binary_search(returned.cbegin(), returned.cend(), keys[i])) {
            const auto vente = sales.get(keys[i]);
            const auto share = vente ? figuresShareOf(*vente, context, periods, memo) : std::nullopt;
            // figuresShareOf has already applied the dates, the user and the register, so this
            // branch does not reach the filters further down.
            if (!share)
                continue;
            for (int p = 0; p < 5; ++p) {
                if (!share->in[p])
                    continue;
                PeriodFigures &fig = figures[p];
                if (share->collected > 0) {
                    ++fig.encaisseCount;
                    fig.encaisseTotal += share->collected;
                    for (const auto &[label, amount] : share->split)
                        addMode(p, labelIndex(label), amount);
                }
                if (share->depense) {
                    ++fig.depenseCount;
                    fig.depenseTotal += share->montant;
                }
                fig.credit += share->credit;
            }
            continue;
        }
        // A fact is judged by its day number alone, which is why limits by moment are not brought
        // here.
        const std::array<bool, 5> in = periods.periodsOfJulianDay(f.day);
        if (std::none_of(in.cbegin(), in.cend(), [](bool b) { return b; }))
            continue;
        if (context.ownOnly) {
            // The same filter as in figuresShareBody; the two must stay alike, or the figures
            // would depend on which way they were made.
            const QString &auteur = texts.at(f.auteur);
            if (auteur != context.uid && auteur != context.token)
                continue;
        }
        if (byCid && texts.at(f.caisse) != ownCid)
            continue;
        for (int p = 0; p < 5; ++p) {
            if (!in[p])
                continue;
            PeriodFigures &fig = figures[p];
            if (f.collected > 0) {
                ++fig.encaisseCount;
                fig.encaisseTotal += f.collected;
                for (quint32 s = f.splitAt; s < f.splitAt + f.splitCount; ++s)
                    addMode(p, splits[s].label, splits[s].amount);
            }
            if (f.flags & SalesFacts::Depense) {
                ++fig.depenseCount;
                fig.depenseTotal += f.montant;
            }
            fig.credit += f.credit;
        }
    }
    // Positions become texts again: those below the number of facts' texts come from there, the
    // others from the labels gathered in this pass.
    for (int p = 0; p < 5; ++p) {
        for (const auto &[label, amount] : modes[p])
            figures[p].byMode.append(
                {label < texts.size() ? texts.at(label) : others.at(label - texts.size()), amount});
    }
    figuresAddOthers(figures, context, snapshot, settled);
    return figures;
}

} // namespace

// Chooses between three outcomes: figures from the kept facts, nothing for now while the facts are
// being built, or the ledger's own sums when the facts cannot serve. All filters come from one
// context, so whichever way is taken follows the same rules.
std::array<DashboardRules::PeriodFigures, 5> SalesLedger::figures(const DashboardIdentity &identity,
                                                                   const DashboardSnapshot &snapshot,
                                                                   const QHash<QString, qint64> &retours,
                                                                   const QDateTime &now)
{
    Box *box = Boxes::getVentes() ? Boxes::getVentes().value().box() : nullptr;
    if (box != m_box)
        follow(box);
    const Context context = figuresContextFor(identity, snapshot, retours, now);
    // Cleared at each call and set again only when the facts are still being built. It tells the
    // empty figures returned then from those of a shop without sales.
    m_waiting = false;
    // A register's limit by moment needs each sale's time: read from the sales.
    const auto kind = context.limit.kind;
    if (box && (kind == DashboardRules::FiguresLimitKind::None || kind == DashboardRules::FiguresLimitKind::Cid)) {
        SalesFacts &facts = SalesFacts::instance();
        const bool ready = facts.ensure(context.pharmacy);
        if (!ready && facts.building()) {
            // Not read on this thread meanwhile: the worker's facts come soon.
            m_waiting = true;
            return {};
        }
        // Facts made from another box would give the figures of other sales, so the two boxes must
        // be the same one.
        if (ready && facts.box() == box) {
            // The ledger's own shares are not kept meanwhile.
            m_context.reset();
            // Clearing these makes the listener skip the sums, which are not used while the facts
            // serve. With no context left, a later return to the ledger's own way reads the sales
            // whole. The settled parts are kept, as both ways use them.
            m_indexed = false;
            m_entries.clear();
            m_sums = {};
            return figuresFromFacts(facts, context, snapshot, m_settled.get());
        }
    }
    // When the context is equal, the sums are already right, since the listener has applied each
    // change since the last whole reading; only the moment is brought forward.
    if (!m_context || !(*m_context == context))
        readWhole(context);
    else
        m_context->now = now;
    std::array<PeriodFigures, 5> figures;
    for (int p = 0; p < 5; ++p) {
        const Sums &sums = m_sums[p];
        PeriodFigures &f = figures[p];
        f.encaisseCount = sums.encaisseCount;
        f.encaisseTotal = sums.encaisseTotal;
        f.depenseCount = sums.depenseCount;
        f.depenseTotal = sums.depenseTotal;
        f.credit = sums.credit;
        // The sums keep their modes by label, which is not the order to show. They are sorted by
        // the first sale that used them, then by the place within that sale, which gives the order
        // of a pass over the sales.
        std::vector<std::pair<const ModeSum *, QString>> order;
        for (auto it = sums.modes.cbegin(); it != sums.modes.cend(); ++it)
            order.push_back({&it.value(), it.key()});
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
            return a.first->firstKey < b.first->firstKey
                || (a.first->firstKey == b.first->firstKey && a.first->firstSlot < b.first->firstSlot);
        });
        for (const auto &[mode, label] : order)
            f.byMode.append({label, mode->amount});
    }
    // The sums themselves keep the full credit. The settlements are taken off this copy, so the
    // next call starts again from undeducted totals.
    figuresAddOthers(figures, context, snapshot, m_settled.get());
    return figures;
}
