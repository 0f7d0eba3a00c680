#include "dashboard/sales_facts.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/credit/credit_stats_index.h"
#include "dashboard/dashboard_figures.h"
#include "models/boxes.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

std::function<void(int)> &salesFactsWriteHook()
{
    static std::function<void(int)> hook;
    return hook;
}

// The first day whose sales may count in a period: the Monday of the week
// of the current year's first day.
qint32 salesFactsFirstDay()
{
    const QDate first(Boxes::currentMoment().date().year(), 1, 1);
    return qint32(first.addDays(1 - first.dayOfWeek()).toJulianDay());
}

template <class T>
void factsPutArray(QByteArray &out, const std::vector<T> &items)
{
    static_assert(std::is_trivially_copyable_v<T>);
    KeptBoxFile::put<quint64>(out, quint64(items.size()));
    out.append(reinterpret_cast<const char *>(items.data()), qsizetype(items.size() * sizeof(T)));
}

template <class T>
bool factsTakeArray(const char *&at, const char *end, std::vector<T> &items)
{
    quint64 count = 0;
    if (!KeptBoxFile::take(at, end, count) || quint64(end - at) / sizeof(T) < count)
        return false;
    items.resize(size_t(count));
    std::memcpy(items.data(), at, size_t(count) * sizeof(T));
    at += count * sizeof(T);
    return true;
}

} // namespace

namespace {
// The customers' credit totals take the credit sales' entries from here.
const bool salesFactsSeedInstalled = [] {
    CreditStatsIndex::setSalesSeed(
        [](Box *box, const std::function<void(const StoreKey &, const CreditStatsIndex::SaleEntry &)> &visit) {
        SalesFacts &facts = SalesFacts::instance();
        if (!facts.ensure(DashboardIdentity::fromPreferences().isPharmacy()) || facts.box() != box)
            return false;
        const QStringList &texts = facts.texts();
        for (size_t i = 0; i < facts.facts().size(); ++i) {
            const SalesFacts::Fact &f = facts.facts()[i];
            if (!(f.flags & SalesFacts::CreditSale))
                continue;
            CreditStatsIndex::SaleEntry entry;
            entry.credit = true;
            entry.client = texts.at(f.client);
            entry.auteur = texts.at(f.auteur);
            entry.balance = f.balance;
            entry.cancelled = f.flags & SalesFacts::CreditCancelled;
            visit(facts.keys()[i], entry);
        }
        return true;
    });
    return true;
}();
} // namespace

SalesFacts &SalesFacts::instance()
{
    static auto *facts = new SalesFacts;
    return *facts;
}

SalesFacts::SalesFacts()
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(3000);
    connect(&m_writeTimer, &QTimer::timeout, this, &SalesFacts::write);
}

SalesFacts::~SalesFacts()
{
    if (m_writer.joinable())
        m_writer.join();
}

void SalesFacts::setWriteHook(std::function<void(int stage)> hook)
{
    salesFactsWriteHook() = std::move(hook);
}

bool SalesFacts::ensure(bool pharmacy)
{
    auto opened = Boxes::getVentes();
    Box *box = opened ? opened.value().box() : nullptr;
    if (!box) {
        follow(nullptr);
        return false;
    }
    if (box != m_box.data())
        follow(box);
    if (m_built && pharmacy == m_pharmacy && m_firstDay <= salesFactsFirstDay())
        return true;
    m_pharmacy = pharmacy;
    m_firstDay = salesFactsFirstDay();
    if (!takeKeptFile())
        readWhole();
    m_built = true;
    ++m_version;
    return true;
}

void SalesFacts::follow(Box *box)
{
    QObject::disconnect(m_watch);
    m_writeTimer.stop();
    m_box = box;
    m_built = false;
    m_keys.clear();
    m_facts.clear();
    m_splits.clear();
    m_texts.clear();
    m_textIndex.clear();
    ++m_version;
    if (box)
        m_watch = connect(box, &Box::changed, this, &SalesFacts::onChanged);
}

QByteArray SalesFacts::tag() const
{
    return QByteArray("dashboard sales facts 1 ") + (m_pharmacy ? "pharmacy" : "shop");
}

qint32 SalesFacts::textIndex(const QString &text)
{
    const auto it = m_textIndex.constFind(text);
    if (it != m_textIndex.constEnd())
        return *it;
    const qint32 at = qint32(m_texts.size());
    m_texts.append(text);
    m_textIndex.insert(text, at);
    return at;
}

SalesFacts::Fact SalesFacts::factOf(const AllVente &vente)
{
    Fact fact;
    const QString text = vente.date.value_or(QString());
    const std::optional<QDate> day = text.isEmpty() ? std::nullopt : DashboardRules::saleDay(text);
    if (day)
        fact.day = qint32(day->toJulianDay());
    if (!vente.isCancelled()) {
        // The month's expenses also read what the lenient reading does not.
        if (day) {
            fact.expenseDay = fact.day;
        } else if (const auto iso = text.isEmpty() ? std::nullopt : Dates::readIso(text)) {
            fact.expenseDay = qint32(iso->date().toJulianDay());
        }
        // Read without a second report: the takings' reading told an unreadable amount.
        if (vente.isExpense() && fact.expenseDay != 0)
            fact.expense = Money::read(vente.montant.value_or(QString())).value_or(0.0);
    }
    const CreditStatsIndex::SaleEntry credit = CreditStatsIndex::saleEntryOf(vente);
    if (credit.credit) {
        fact.flags |= CreditSale | (credit.cancelled ? CreditCancelled : 0);
        fact.balance = credit.balance;
        fact.client = textIndex(credit.client);
        fact.auteur = textIndex(credit.auteur);
    }
    if (!day)
        return fact;
    const auto count = DashboardRules::saleCountOf(vente, m_pharmacy);
    if (!count)
        return fact;
    fact.flags |= Counts | (count->depense ? Depense : 0);
    fact.collected = count->collected;
    fact.montant = count->montant;
    fact.credit = count->credit;
    fact.auteur = textIndex(vente.auteur.value_or(QString()));
    fact.caisse = textIndex(vente.caisseId.value_or(QString()).trimmed());
    fact.splitAt = quint32(m_splits.size());
    fact.splitCount = quint16(std::min<qsizetype>(count->split.size(), 0xffff));
    for (qsizetype i = 0; i < qsizetype(fact.splitCount); ++i)
        m_splits.push_back(Split{textIndex(count->split.at(i).first), count->split.at(i).second});
    return fact;
}

void SalesFacts::set(const StoreKey &key, const AllVente *vente)
{
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    const bool present = at != m_keys.end() && *at == key;
    const size_t index = size_t(at - m_keys.begin());
    std::optional<Fact> fact;
    if (vente) {
        fact = factOf(*vente);
        if (!keeps(*fact))
            fact.reset();
    }
    if (present) {
        // A sale taken away leaves a fact of nothing in its place (left out
        // when the facts are written): a box emptied whole is no slower.
        m_facts[index] = fact.value_or(Fact{});
    } else if (fact) {
        m_keys.insert(at, key);
        m_facts.insert(m_facts.begin() + qsizetype(index), *fact);
    }
}

bool SalesFacts::keeps(const Fact &fact) const
{
    // A sale before the first kept day counts in no period, now or later.
    return fact.day >= m_firstDay || fact.expenseDay >= m_firstDay || (fact.flags & CreditSale);
}

void SalesFacts::onChanged(const StoreKey &key, const StoreValue &value, bool deleted)
{
    if (!m_built)
        return;
    const std::shared_ptr<Record> record = deleted ? nullptr : value.toRecord();
    set(key, dynamic_cast<const AllVente *>(record.get()));
    ++m_version;
    scheduleWrite();
}

void SalesFacts::readWhole()
{
    ++m_fullReads;
    m_tookFile = false;
    m_keys.clear();
    m_facts.clear();
    m_splits.clear();
    m_texts.clear();
    m_textIndex.clear();
    // Every text factOf() reads (SaleMoney::of and a credit sale's part
    // included): the others are not built for a sale still in the file's
    // bytes.
    TypedBox<AllVente>(m_box.data())
        .forEachRecordReading(
            [this](const StoreKey &key, const AllVente &vente) {
        const Fact fact = factOf(vente);
        if (!keeps(fact))
            return;
        m_keys.push_back(key);
        m_facts.push_back(fact);
            },
            &AllVente::vid, &AllVente::date, &AllVente::montant, &AllVente::type, &AllVente::recu, &AllVente::auteur,
            &AllVente::mode, &AllVente::cpar, &AllVente::mtc, &AllVente::motif, &AllVente::annulation,
            &AllVente::caisseId, &AllVente::modes_paiement, &AllVente::client);
    // Kept for the next start.
    m_writeTimer.stop();
    QTimer::singleShot(0, this, [this] { write(); });
}

bool SalesFacts::takeKeptFile()
{
    Box *box = m_box.data();
    const auto kept = KeptBoxFile::read(KeptBoxFile::pathOf(*box, suffix()), tag());
    if (!kept)
        return false;
    const auto since = KeptBoxFile::keysWrittenSince(*box, kept->mark);
    if (!since || !decode(kept->payload))
        return false;
    m_tookFile = true;
    if (since->empty())
        return true;
    // The sales written after what the file describes, as they are now.
    std::vector<StoreKey> keys = *since;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const TypedBox<AllVente> sales(box);
    for (const StoreKey &key : keys) {
        const auto vente = sales.get(key);
        set(key, vente.get());
    }
    scheduleWrite();
    return true;
}

QByteArray SalesFacts::encode() const
{
    QByteArray out;
    KeptBoxFile::put<qint32>(out, m_firstDay);
    // The facts of sales taken away are left out.
    std::vector<size_t> kept;
    kept.reserve(m_facts.size());
    for (size_t i = 0; i < m_facts.size(); ++i) {
        if (keeps(m_facts[i]))
            kept.push_back(i);
    }
    const bool integers = std::all_of(kept.cbegin(), kept.cend(), [this](size_t i) { return m_keys[i].isInteger(); });
    KeptBoxFile::put<quint8>(out, integers ? 1 : 0);
    KeptBoxFile::put<quint64>(out, quint64(kept.size()));
    for (const size_t i : kept) {
        const StoreKey &key = m_keys[i];
        if (integers) {
            KeptBoxFile::put<quint32>(out, key.integer());
            continue;
        }
        const QByteArray text = key.isText() ? key.text().toUtf8() : QByteArray::number(key.integer());
        KeptBoxFile::put<quint8>(out, key.isText() ? 1 : 0);
        KeptBoxFile::put<quint32>(out, quint32(text.size()));
        out.append(text);
    }
    // The splits of facts replaced since are left out.
    std::vector<Fact> facts;
    facts.reserve(kept.size());
    for (const size_t i : kept)
        facts.push_back(m_facts[i]);
    std::vector<Split> splits;
    splits.reserve(m_splits.size());
    for (Fact &fact : facts) {
        const quint32 at = quint32(splits.size());
        splits.insert(splits.end(), m_splits.cbegin() + qsizetype(fact.splitAt),
                      m_splits.cbegin() + qsizetype(fact.splitAt + fact.splitCount));
        fact.splitAt = at;
    }
    factsPutArray(out, facts);
    factsPutArray(out, splits);
    KeptBoxFile::put<quint32>(out, quint32(m_texts.size()));
    for (const QString &text : m_texts) {
        const QByteArray utf8 = text.toUtf8();
        KeptBoxFile::put<quint32>(out, quint32(utf8.size()));
        out.append(utf8);
    }
    return out;
}

bool SalesFacts::decode(const QByteArray &payload)
{
    const char *at = payload.constData();
    const char *end = at + payload.size();
    qint32 firstDay = 0;
    quint8 integers = 0;
    quint64 count = 0;
    if (!KeptBoxFile::take(at, end, firstDay) || firstDay > m_firstDay || !KeptBoxFile::take(at, end, integers)
        || !KeptBoxFile::take(at, end, count) || quint64(end - at) / 4 < count)
        return false;
    std::vector<StoreKey> keys;
    keys.reserve(size_t(count));
    for (quint64 i = 0; i < count; ++i) {
        if (integers) {
            quint32 key = 0;
            if (!KeptBoxFile::take(at, end, key))
                return false;
            keys.emplace_back(key);
            continue;
        }
        quint8 text = 0;
        quint32 length = 0;
        if (!KeptBoxFile::take(at, end, text) || !KeptBoxFile::take(at, end, length) || quint64(end - at) < length)
            return false;
        const QByteArray bytes(at, qsizetype(length));
        at += length;
        if (text) {
            keys.emplace_back(QString::fromUtf8(bytes));
        } else {
            bool ok = false;
            keys.emplace_back(quint32(bytes.toUInt(&ok)));
            if (!ok)
                return false;
        }
    }
    std::vector<Fact> facts;
    std::vector<Split> splits;
    quint32 texts = 0;
    if (!factsTakeArray(at, end, facts) || facts.size() != keys.size() || !factsTakeArray(at, end, splits)
        || !KeptBoxFile::take(at, end, texts))
        return false;
    QStringList list;
    list.reserve(qsizetype(texts));
    for (quint32 i = 0; i < texts; ++i) {
        quint32 length = 0;
        if (!KeptBoxFile::take(at, end, length) || quint64(end - at) < length)
            return false;
        list.append(QString::fromUtf8(at, qsizetype(length)));
        at += length;
    }
    if (at != end || !std::is_sorted(keys.cbegin(), keys.cend()))
        return false;
    // Every index in range: a file that passed its checksum but not this is
    // another reading's.
    const auto textOk = [&list](qint32 i) { return i >= -1 && i < qint32(list.size()); };
    for (const Fact &f : facts) {
        const bool counts = f.flags & Counts;
        const bool credit = f.flags & CreditSale;
        if ((counts && (f.auteur < 0 || f.caisse < 0)) || (credit && (f.client < 0 || f.auteur < 0)))
            return false;
        if (!textOk(f.auteur) || !textOk(f.caisse) || !textOk(f.client)
            || quint64(f.splitAt) + f.splitCount > splits.size())
            return false;
    }
    for (const Split &s : splits) {
        if (!textOk(s.label) || s.label < 0)
            return false;
    }
    m_keys = std::move(keys);
    m_facts = std::move(facts);
    m_splits = std::move(splits);
    m_texts = std::move(list);
    m_textIndex.clear();
    for (qint32 i = 0; i < qint32(m_texts.size()); ++i)
        m_textIndex.insert(m_texts.at(i), i);
    return true;
}

void SalesFacts::scheduleWrite()
{
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void SalesFacts::write()
{
    if (!m_built || !m_box || !m_box->isOpen())
        return;
    const auto mark = KeptBoxFile::markOf(*m_box);
    if (!mark) {
        // An action holds writes of the box: once they are on disk.
        scheduleWrite();
        return;
    }
    if (m_writer.joinable())
        m_writer.join();
    KeptBoxFile::Contents contents{*mark, encode()};
    // The holder lives as long as the program.
    SalesFacts *self = this;
    m_writer = std::thread([self, path = KeptBoxFile::pathOf(*m_box, suffix()), tag = tag(),
                            contents = std::move(contents), hook = salesFactsWriteHook()] {
        QString error;
        if (KeptBoxFile::write(path, tag, contents, &error, hook))
            return;
        // Told on the window's thread; the next start reads every sale again.
        QMetaObject::invokeMethod(
            self, [error] { Log::warn(QStringLiteral("[Dashboard] Totaux des ventes non gardés: %1").arg(error)); },
            Qt::QueuedConnection);
    });
}

void SalesFacts::writeNow()
{
    m_writeTimer.stop();
    // The writes this turn holds reach their file first (the store's end of
    // the turn, run now): the kept file describes what is on the disk.
    if (m_box)
        QCoreApplication::sendPostedEvents(m_box->parent(), QEvent::MetaCall);
    write();
    if (m_writer.joinable())
        m_writer.join();
}
