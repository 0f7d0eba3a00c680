#include "shop/pages/caisse/caisse_session.h"

#include "common/dazoz_format.h"
#include "common/lenient_amount.h"
#include "common/payment_mode.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kSessionTag = QStringLiteral("[CaisseSession]");

bool sessionIsBlankName(const QString &name)
{
    const QString t = name.trimmed();
    return t.isEmpty() || t == QLatin1String("null") || t == QLatin1String("aucun");
}

// An amount of a payment entry: a number or a numeric text; missing 0.
double sessionEntryAmount(const Json &entry)
{
    for (const char *key : {"montant", "amount"}) {
        auto it = entry.find(key);
        if (it == entry.end())
            continue;
        if (it->is_number())
            return it->get<double>();
        if (it->is_string())
            return LenientAmount::read(JsonText::toQString(it->get<std::string>())).value_or(0.0);
        return 0;
    }
    return 0;
}

QString sessionEntryMode(const Json &entry)
{
    auto it = entry.find("mode");
    if (it == entry.end())
        it = entry.find("name");
    if (it == entry.end() || it->is_null())
        return QString();
    if (it->is_string())
        return JsonText::toQString(it->get<std::string>());
    return JsonText::toQString(it->dump());
}

QString sessionNum(double v)
{
    return QString::number(v, 'f', v == std::floor(v) ? 0 : 2);
}

} // namespace

namespace CaisseSession {

double parseAmount(const std::optional<QString> &text)
{
    const QString value = text.value_or(QString());
    if (value.trimmed().isEmpty())
        return 0;
    return LenientAmount::readOrZero(value, kSessionTag);
}

std::optional<QDateTime> parseDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return Boxes::parseDateSafely(*text);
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
    const auto when = parseDate(record->datec);
    if (!when)
        return;
    const QString etat = trimmedEtat(*record);
    if (etat == QLatin1String("1")) {
        if (!b.openedAt || when->toMSecsSinceEpoch() < b.openedAt->toMSecsSinceEpoch()) {
            b.opening = record;
            b.openedAt = when;
        }
    } else if (etat == QLatin1String("0")) {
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
    for (const auto &record : records) {
        if (record && trimmedCid(*record) == cid)
            sessionTakeBounds(b, record);
    }
    return b;
}

Registers::Registers(QList<std::shared_ptr<AllCaisse>> records) : m_records(std::move(records))
{
    m_records.removeAll(nullptr);
    for (const auto &record : std::as_const(m_records))
        sessionTakeBounds(m_bounds[trimmedCid(*record)], record);
    m_closed = AllCaisse::closedSessionIds(m_records);
}

Registers Registers::read()
{
    const auto box = Boxes::getCaisses();
    return Registers(box.ok() ? box.value().values() : QList<std::shared_ptr<AllCaisse>>());
}

double soldeCloture(const AllCaisse &record)
{
    return parseAmount(record.cash) + parseAmount(record.om) + parseAmount(record.wave) + parseAmount(record.paypal)
        + parseAmount(record.carte);
}

QList<std::shared_ptr<AllCaisse>> oneCardPerSession(const QList<std::shared_ptr<AllCaisse>> &records)
{
    QHash<QString, std::shared_ptr<AllCaisse>> stored;
    QStringList order;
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
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return a->datec.value_or(QString()) > b->datec.value_or(QString());
    });
}

SessionSales::SessionSales(const QList<std::shared_ptr<AllVente>> &ventes)
{
    int order = 0;
    for (const auto &v : ventes) {
        const int index = order++;
        if (!v || v->motif.value_or(QString()).toLower().contains(QLatin1String("annul")))
            continue;
        const QString caisse = v->caisseId.value_or(QString()).trimmed();
        if (!caisse.isEmpty()) {
            m_byCaisse[caisse].push_back({index, 0, v});
            continue;
        }
        const auto when = parseDate(v->date);
        if (when)
            m_byDate.push_back({index, when->toMSecsSinceEpoch(), v});
    }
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
    return SessionSales(box.value().values());
}

QList<std::shared_ptr<AllVente>> SessionSales::of(const QString &cid, const std::optional<QDateTime> &start,
                                                  const std::optional<QDateTime> &end) const
{
    if (!start)
        return {};
    std::vector<const Entry *> picked;
    if (!cid.isEmpty()) {
        auto it = m_byCaisse.constFind(cid);
        if (it != m_byCaisse.cend())
            for (const Entry &e : *it)
                picked.push_back(&e);
    }
    const std::size_t own = picked.size();
    const qint64 from = start->toMSecsSinceEpoch();
    const qint64 to = end ? end->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    auto first = std::lower_bound(m_byDate.begin(), m_byDate.end(), from,
                                  [](const Entry &e, qint64 t) { return e.when < t; });
    for (auto it = first; it != m_byDate.end() && it->when <= to; ++it)
        picked.push_back(&*it);
    // Back to box order: the register's own sales are in it already.
    std::sort(picked.begin() + std::ptrdiff_t(own), picked.end(),
              [](const Entry *a, const Entry *b) { return a->order < b->order; });
    std::inplace_merge(picked.begin(), picked.begin() + std::ptrdiff_t(own), picked.end(),
                       [](const Entry *a, const Entry *b) { return a->order < b->order; });
    QList<std::shared_ptr<AllVente>> out;
    out.reserve(qsizetype(picked.size()));
    for (const Entry *e : picked)
        out << e->vente;
    return out;
}

namespace {
std::optional<Bucket> sessionClassify(const QString &mode)
{
    switch (PaymentMode::classify(mode)) {
    case PaymentMode::Kind::Cash:
        return Bucket::Cash;
    case PaymentMode::Kind::Wave:
        return Bucket::Wave;
    case PaymentMode::Kind::OrangeMoney:
        return Bucket::Om;
    case PaymentMode::Kind::Card:
        return Bucket::Carte;
    case PaymentMode::Kind::PayPal:
        return Bucket::Paypal;
    case PaymentMode::Kind::Other:
        break;
    }
    QString compact = mode.toLower();
    compact.remove(QRegularExpression(QStringLiteral("\\s+")));
    if (compact == QLatin1String("troc"))
        return Bucket::Cash;
    return std::nullopt;
}
} // namespace

std::optional<Bucket> bucketOf(const QString &mode)
{
    // A shop uses a handful of mode texts; each is read once, not once per
    // sale of every card. UI thread only.
    static QHash<QString, std::optional<Bucket>> known;
    auto it = known.constFind(mode);
    if (it != known.cend())
        return *it;
    if (known.size() > 512)
        known.clear();
    const std::optional<Bucket> bucket = sessionClassify(mode);
    known.insert(mode, bucket);
    return bucket;
}

double &Buckets::at(Bucket b)
{
    switch (b) {
    case Bucket::Wave:
        return wave;
    case Bucket::Om:
        return om;
    case Bucket::Carte:
        return carte;
    case Bucket::Paypal:
        return paypal;
    case Bucket::Cash:
        break;
    }
    return cash;
}

CardFigures cardFigures(const QList<std::shared_ptr<AllVente>> &sales, const QString &author)
{
    CardFigures f;
    for (const auto &v : sales) {
        const double amount = parseAmount(v->montant);
        const QString type = v->type.value_or(QString());
        if (type == QLatin1String("2")) {
            f.credit += amount;
        } else if (type == QLatin1String("3")) {
            if (v->auteur.value_or(QString()) == author)
                f.depense += amount;
        } else if (const auto bucket = bucketOf(v->mode.value_or(QString()))) {
            f.buckets.at(*bucket) += amount;
        }
    }
    f.total = f.buckets.total();
    return f;
}

void addToModeTotals(const QString &mode, Buckets &buckets, double amount)
{
    if (!(amount > 0))
        return;
    buckets.at(bucketOf(mode).value_or(Bucket::Cash)) += amount;
}

namespace {

void sessionTraceAdd(const QString &label, const QString &mode, double amount, Buckets &buckets)
{
    Log::write(label + mode + QStringLiteral(": ") + sessionNum(amount));
    addToModeTotals(mode, buckets, amount);
}

// Steps 4 to 9 of one sale; writes its trace.
void sessionSplitSale(const AllVente &v, double amount, SplitFigures &f)
{
    Log::write(QStringLiteral("🔍 [CaisseDetail] Vente ") + v.vid.value_or(QString()) + QStringLiteral(":"));
    Log::write(QStringLiteral("   montant: %1, mode: %2, recu: %3, cpar: %4, mtc: %5")
                   .arg(sessionNum(amount), v.mode.value_or(QString()), v.recu.value_or(QString()),
                        v.cpar.value_or(QString()), v.mtc.value_or(QString())));
    bool done = false;
    if (!v.modes_paiement.isEmpty()) {
        const auto decoded = JsonText::parse(v.modes_paiement);
        if (decoded && decoded->is_array()) {
            QList<const Json *> entries;
            for (const Json &e : *decoded)
                if (e.is_object())
                    entries << &e;
            if (!entries.isEmpty()) {
                Log::write(QStringLiteral("   📋 modes_paiement détectés:"));
                double sum = 0;
                for (const Json *e : std::as_const(entries)) {
                    const double a = sessionEntryAmount(*e);
                    Log::write(QStringLiteral("      - ") + sessionEntryMode(*e) + QStringLiteral(": ") + sessionNum(a));
                    sum += a;
                }
                const double d = std::abs(amount - sum);
                Log::write(QStringLiteral("   Somme: %1, différence: %2").arg(sessionNum(sum), sessionNum(d)));
                if (d < 1 || (sum > 0 && amount > 0 && d / amount < 0.01)) {
                    Log::write(QStringLiteral("   ✅ Utilisation de modes_paiement"));
                    for (const Json *e : std::as_const(entries)) {
                        const double a = sessionEntryAmount(*e);
                        const QString mode = sessionEntryMode(*e);
                        if (a > 0 && !mode.isEmpty())
                            sessionTraceAdd(QStringLiteral("      ➕ Ajout au total "), mode, a, f.buckets);
                    }
                    done = true;
                } else {
                    Log::write(QStringLiteral(
                        "   ⚠️ modes_paiement ne correspond pas au montant, utilisation du fallback"));
                }
            }
        }
    }
    if (!done) {
        Log::write(QStringLiteral("   🔄 Fallback sur mode/cpar/mtc:"));
        const double r = parseAmount(v.recu);
        const QString c = v.cpar.value_or(QString()).trimmed();
        const double m = parseAmount(v.mtc);
        const QString mode = v.mode.value_or(QString());
        bool hasComplement = false;
        if (c == QStringLiteral("Réduction") && m > 0) {
            f.reduction += m;
            Log::write(QStringLiteral("      💰 Réduction détectée: ") + sessionNum(m));
        } else if (!c.isEmpty() && c != QStringLiteral("Réduction") && m > 0) {
            f.complement += m;
            hasComplement = true;
            Log::write(QStringLiteral("      💳 Complément détecté: ") + c + QStringLiteral(" = ") + sessionNum(m));
        }
        const bool multiple = mode.contains(QLatin1Char(',')) || mode.contains(QLatin1Char('+'))
            || mode.contains(QLatin1Char('|'));
        Log::write(QStringLiteral("      hasMultiplePaymentsInMode: %1, hasComplement: %2")
                       .arg(multiple ? QStringLiteral("true") : QStringLiteral("false"),
                            hasComplement ? QStringLiteral("true") : QStringLiteral("false")));
        double p = 0;
        if (multiple) {
            p = r > 0 ? r : amount;
            Log::write(QStringLiteral("      📝 Cas: plusieurs modes dans mode → montantPrincipal = ") + sessionNum(p));
        } else if (hasComplement && r > 0) {
            const double sum = r + m;
            if (std::abs(sum - amount) < 1 || (sum > amount && sum - amount < 0.01 * amount))
                p = r;
            else if (r > amount)
                p = amount - m;
            else
                p = r;
            Log::write(QStringLiteral("      📝 Cas: complément avec recu > 0 → montantPrincipal = ") + sessionNum(p));
        } else if (hasComplement) {
            p = amount - m;
            Log::write(QStringLiteral("      📝 Cas: complément avec recu = 0 → montantPrincipal = amount - mtc = ")
                       + sessionNum(p));
        } else if (r > 0) {
            p = r > amount ? amount : r;
            Log::write(QStringLiteral("      📝 Cas: un seul mode, recu (") + sessionNum(r)
                       + QStringLiteral(") → montantPrincipal = ") + sessionNum(p));
        } else {
            p = amount;
            Log::write(QStringLiteral("      📝 Cas: un seul mode, recu = 0 → montantPrincipal = ") + sessionNum(p));
        }
        if (p > 0)
            sessionTraceAdd(QStringLiteral("      ➕ Ajout au total "), mode, p, f.buckets);
        if (hasComplement)
            sessionTraceAdd(QStringLiteral("      ➕ Ajout complément au total "), c, m, f.buckets);
    }
    const Buckets &b = f.buckets;
    Log::write(QStringLiteral("   📊 Totaux après cette vente:"));
    Log::write(QStringLiteral("      cash: %1, wave: %2, om: %3, carte: %4, paypal: %5")
                   .arg(sessionNum(b.cash), sessionNum(b.wave), sessionNum(b.om), sessionNum(b.carte),
                        sessionNum(b.paypal)));
    Log::write(QString());
}

} // namespace

SplitFigures splitFigures(const QList<std::shared_ptr<AllVente>> &sales, const QString &author)
{
    SplitFigures f;
    for (const auto &v : sales) {
        const double amount = parseAmount(v->montant);
        const QString type = v->type.value_or(QString());
        if (type == QLatin1String("2"))
            f.credit += amount;
        else if (type == QLatin1String("3")) {
            if (v->auteur.value_or(QString()) == author)
                f.depense += amount;
        } else
            sessionSplitSale(*v, amount, f);
    }
    f.total = f.buckets.total();
    f.brut = f.total + f.reduction;
    return f;
}

CurrentUser CurrentUser::load()
{
    Preferences &prefs = Preferences::instance();
    CurrentUser user;
    const auto uid = prefs.getString(QStringLiteral("uid"));
    const auto token = prefs.getString(QStringLiteral("token"));
    user.id = uid ? uid : token;
    user.token = token;
    std::optional<QString> name = prefs.getString(QStringLiteral("nom"));
    if (!name)
        name = prefs.getString(QStringLiteral("name"));
    if ((!name || sessionIsBlankName(*name)) && token && !token->isEmpty()) {
        const auto box = Boxes::getUsers();
        if (box.ok()) {
            for (const auto &u : box.value().values()) {
                if (!u)
                    continue;
                if (u->auteur == token || u->token == token || (uid && u->uid == uid)) {
                    if (!u->nom.value_or(QString()).trimmed().isEmpty())
                        name = u->nom;
                    break;
                }
            }
        }
    }
    if (name && !sessionIsBlankName(*name))
        user.name = *name;
    return user;
}

UserNames::UserNames(const QList<std::shared_ptr<AllUser>> &users, CurrentUser current) : m_current(std::move(current))
{
    for (const auto &u : users) {
        if (!u)
            continue;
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
    names.m_failed = !box.ok();
    return names;
}

QString UserNames::nameOf(const QString &id) const
{
    if (id.isEmpty())
        return QStringLiteral("Inconnu");
    if (m_current.id && (id == *m_current.id || (m_current.token && id == *m_current.token)))
        return m_current.name;
    if (m_failed)
        return QStringLiteral("Inconnu");
    const auto user = m_byAnyId.value(id);
    if (!user)
        return QStringLiteral("Inconnu");
    const QString nom = user->nom.value_or(QString()).trimmed();
    return sessionIsBlankName(nom) ? QStringLiteral("Utilisateur") : nom;
}

QString money(double amount)
{
    DazozFormat fmt;
    return fmt(double(std::llround(amount))) + QStringLiteral(" F");
}

QString signedMoney(double amount)
{
    const qint64 whole = std::llround(amount);
    DazozFormat fmt;
    return (whole < 0 ? QStringLiteral("-") : QString()) + fmt(double(whole < 0 ? -whole : whole)) + QStringLiteral(" F");
}

QString timeText(const std::optional<QDateTime> &when)
{
    return when ? when->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QStringLiteral("—");
}

} // namespace CaisseSession
