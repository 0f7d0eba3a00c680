#include "shop/pages/pos/pos_indexes.h"

#include "core/money/money.h"
#include "core/money/sale_money.h"
#include "core/dates/local_writer_date.h"
#include "shop/pages/pos/pos_detail_figures.h"

#include <algorithm>

namespace PosIndexes {

namespace {

// One index of each kind for the process, brought up to date at each use.
template <class Index>
Index &posIndex()
{
    static auto *index = new Index;
    index->ensure();
    return *index;
}

// Newest first; box order among equal date texts (as a stable sort of the box would give).
bool posIndexBefore(const Dated &a, const Dated &b)
{
    const int order = QString::compare(a.date, b.date);
    return order > 0 || (order == 0 && a.key < b.key);
}

// A date-time that Qt reads as local time, as a wall clock.
std::optional<WallClock> posIndexLocal(const std::optional<QDateTime> &at)
{
    if (!at || !at->isValid())
        return std::nullopt;
    const QDateTime local = at->timeSpec() == Qt::LocalTime ? *at : at->toLocalTime();
    return wallClock(local.date(), local.time());
}

} // namespace

int digitsAt(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

WallClock wallClock(const QDate &date, const QTime &time)
{
    return date.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
}

std::optional<WallClock> safeWallClock(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    // The form the local writers store, read by hand; any other to the full reader.
    if (const auto fields = LocalWriterDate::read(t)) {
        const QDate date(fields->year, fields->month, fields->day);
        const QTime time(fields->hour, fields->minute);
        if (date.isValid() && time.isValid())
            return wallClock(date, time);
    }
    return posIndexLocal(Boxes::parseDateSafely(text));
}

std::optional<WallClock> isoWallClock(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    // "yyyy-MM-dd", then " " or "T" and "HH:mm", ":ss", ".zzz": read by hand;
    // any other form (a zone, other digits) to Qt's reader.
    const qsizetype n = t.size();
    if ((n == 10 || n == 16 || n == 19 || n == 23) && t[4] == u'-' && t[7] == u'-'
        && (n == 10 || ((t[10] == u' ' || t[10] == u'T') && t[13] == u':'))
        && (n < 19 || t[16] == u':') && (n < 23 || t[19] == u'.')) {
        const QDate date(digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2));
        const int hour = n > 10 ? digitsAt(t, 11, 2) : 0;
        const int minute = n > 10 ? digitsAt(t, 14, 2) : 0;
        const int second = n > 16 ? digitsAt(t, 17, 2) : 0;
        const int ms = n > 19 ? digitsAt(t, 20, 3) : 0;
        const QTime time(hour, minute, second, ms);
        if (date.isValid() && time.isValid() && hour >= 0 && minute >= 0 && second >= 0 && ms >= 0)
            return wallClock(date, time);
    }
    return posIndexLocal(PosDetail::readIso(text));
}

const std::optional<WallClock> &SaleEntry::safeAt() const
{
    if (!m_safeAt)
        m_safeAt = safeWallClock(date);
    return *m_safeAt;
}

const std::optional<WallClock> &SaleEntry::isoAt() const
{
    if (!m_isoAt)
        m_isoAt = isoWallClock(date);
    return *m_isoAt;
}

std::optional<SaleList> SaleEntry::list() const
{
    if (type == QLatin1String("1"))
        return cancelled ? std::nullopt : std::optional(SaleList::Ventes);
    if (type == QLatin1String("2"))
        return slate ? SaleList::Ardoise : SaleList::Credits;
    if (type == QLatin1String("3"))
        return SaleList::Depense;
    return std::nullopt;
}

SalesByPoint &SalesByPoint::instance()
{
    return posIndex<SalesByPoint>();
}

void SalesByPoint::readAll(const TypedBox<AllVente> &box, const std::function<void(const StoreKey &, const AllVente &)> &visit) const
{
    box.forEachRecordReading(visit, &AllVente::pointDeVenteId, &AllVente::auteur, &AllVente::date, &AllVente::montant,
                             &AllVente::type, &AllVente::annulation, &AllVente::mode, &AllVente::client, &AllVente::motif);
}

SaleEntry SalesByPoint::entryOf(const AllVente &vente) const
{
    SaleEntry e;
    e.point = vente.pointDeVenteId;
    // Only the sales of a point are read further.
    if (!e.point)
        return e;
    e.auteur = vente.auteur.value_or(QString());
    e.date = vente.date.value_or(QString());
    e.amount = Money::readOr0(vente.montant.value_or(QString()), QStringLiteral("[PointDeVente]"));
    e.type = vente.type.value_or(QString());
    e.cancelled = SaleMoney::isCancelled(vente);
    e.slate = vente.mode && vente.mode->toLower().contains(QLatin1String("ardoise"));
    const QString client = vente.client.value_or(QString());
    e.thirdLine = e.type == QLatin1String("3") ? !vente.motif.value_or(QString()).isEmpty()
                                               : !client.isEmpty() && client != QLatin1String("null") && client != QLatin1String("s");
    return e;
}

SalesByPoint::PointLists &SalesByPoint::built(const QString &point, SaleList list)
{
    PointLists &lists = m_points[point];
    std::optional<DatedKeys> &keys = lists.lists[size_t(list)];
    if (!keys) {
        keys.emplace();
        QHash<QString, int> &authors = lists.authors[size_t(list)];
        for (const StoreKey &key : keysOf(point)) {
            const SaleEntry *e = entry(key);
            if (!e || e->list() != list)
                continue;
            keys->push_back({e->date, key});
            if (!e->auteur.isEmpty())
                ++authors[e->auteur];
        }
        std::stable_sort(keys->begin(), keys->end(), posIndexBefore);
    }
    return lists;
}

const DatedKeys &SalesByPoint::listed(const QString &point, SaleList list)
{
    return *built(point, list).lists[size_t(list)];
}

QStringList SalesByPoint::authors(const QString &point, SaleList list)
{
    QStringList names = built(point, list).authors[size_t(list)].keys();
    std::sort(names.begin(), names.end());
    return names;
}

SalesByPoint::Followed SalesByPoint::followed(const SaleEntry &entry)
{
    const std::optional<SaleList> list = entry.list();
    if (!entry.point || !list)
        return {};
    const auto it = m_points.find(*entry.point);
    if (it == m_points.end() || !it->lists[size_t(*list)])
        return {};
    return {&*it->lists[size_t(*list)], &it->authors[size_t(*list)]};
}

void SalesByPoint::added(const StoreKey &key, const SaleEntry &entry)
{
    const Followed f = followed(entry);
    if (!f.keys)
        return;
    const Dated dated{entry.date, key};
    f.keys->insert(std::upper_bound(f.keys->begin(), f.keys->end(), dated, posIndexBefore), dated);
    if (!entry.auteur.isEmpty())
        ++(*f.authors)[entry.auteur];
}

void SalesByPoint::removed(const StoreKey &key, const SaleEntry &entry)
{
    const Followed f = followed(entry);
    if (!f.keys)
        return;
    const auto at = std::lower_bound(f.keys->begin(), f.keys->end(), Dated{entry.date, key}, posIndexBefore);
    if (at != f.keys->end() && at->key == key)
        f.keys->erase(at);
    if (auto a = f.authors->find(entry.auteur); !entry.auteur.isEmpty() && a != f.authors->end() && --*a <= 0)
        f.authors->erase(a);
}

CaissesByPoint &caisses()
{
    return posIndex<CaissesByPoint>();
}

ProductsByPoint &products()
{
    return posIndex<ProductsByPoint>();
}

} // namespace PosIndexes
