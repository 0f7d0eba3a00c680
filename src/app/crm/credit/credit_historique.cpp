/*
 * Builds the screen of past settlements and the data behind it. CreditHistorique::entries() splits
 * the settlement box into settled and open ones, then HistoriqueReading joins each settled one to
 * its sales, its customer and the customer's earlier open settlements, using lookups filled in its
 * constructor. The sales come from the queued change of the settlement when it names some,
 * otherwise from the customer's sales by date and type. The widget fills m_entries before build()
 * makes either an empty page or a list of cards. After that, m_opened is the state shared by the
 * tap handler, the card builder and the list's row heights.
 */
#include "crm/credit/credit_historique.h"

#include "common/dazoz_format.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_client.h"
#include "crm/credit/credit_widgets.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "money/sale_refunds.h"
#include "platform/log.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QString historiqueTag = QStringLiteral("DEBUG credit_historique: ");

void historiqueLog(const QString &line)
{
    Log::write(historiqueTag + line);
}

const QString historiqueAmountTag = QStringLiteral("[CreditHistorique]");

// Minutes of local time from a fixed day, enough to compare and subtract.
std::optional<qint64> historiqueMinutes(const std::optional<QString> &date)
{
    // A missing date goes in as empty text, so callers have one case to handle: a result without a
    // value, which they test before they subtract or compare.
    return CrmIndexes::HistorySalesIndex::minutesOf(Dates::minuteKey(date.value_or(QString())));
}

// Newest first; a pair of which a date does not read compares equal.
template <class T>
void historiqueNewestFirst(QList<std::shared_ptr<T>> &list)
{
    // The key is worked out once per item rather than at every comparison. The items must not be
    // null, since their date is read here without a test.
    QList<std::pair<std::optional<qint64>, std::shared_ptr<T>>> keyed;
    keyed.reserve(list.size());
    for (const auto &item : list)
        keyed.append({Dates::minuteKey(item->date.value_or(QString())), item});
    // Unreadable dates are "equal" to everything, which is no strict weak
    // order; they keep their place after the readable ones instead.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // Dates reading as 10, none and 20 come out as 20, 10, none. Items of the same minute keep
        // the order they came in, because the sort is stable.
        if (a.first && b.first)
            return *a.first > *b.first;
        return a.first.has_value() && !b.first.has_value();
    });
    list.clear();
    for (const auto &[key, item] : keyed)
        list.append(item);
}

QString historiqueKind(const Json &value)
{
    if (value.is_object())
        return QStringLiteral("Map");
    if (value.is_array())
        return QStringLiteral("List");
    if (value.is_string())
        return QStringLiteral("String");
    // Integers must be tested before numbers in general, because is_number() holds for them too
    // and would report them as "double".
    if (value.is_number_integer())
        return QStringLiteral("int");
    if (value.is_number())
        return QStringLiteral("double");
    if (value.is_boolean())
        return QStringLiteral("bool");
    return QStringLiteral("Null");
}

// A string gives its bare text and any other value its JSON form, so an id stored as 42 and one
// stored as "42" give the same text and match each other as hash keys.
QString historiqueText(const Json &value)
{
    return value.is_string() ? JsonText::toQString(value.get<std::string>()) : JsonText::toQString(value.dump());
}

// The date and time of a title or settlement row.
void historiqueDateTime(const std::optional<QString> &stored, QString *date, QString *time)
{
    const QString text = stored.value_or(QString());
    // Cleared first so that a row without a readable date does not keep an earlier time; the rows
    // leave out the clock sign when the time is empty.
    time->clear();
    if (text.isEmpty() || text == QLatin1String(" ")) {
        *date = QStringLiteral("Date inconnue");
        return;
    }
    if (!CreditWidgets::showDate(text, date, time))
        *date = QStringLiteral("Date invalide");
}

} // namespace

namespace credit_historique {

using Entry = CreditHistorique::Entry;
using Reglements = QList<std::shared_ptr<AllReglement>>;

// The settlements made (regled "1") and the open ones by customer (regled "0").
struct Settlements {
    Reglements settled;
    QHash<QString, Reglements> openByClient;

    explicit Settlements(const QList<std::shared_ptr<AllReglement>> &all)
    {
        for (const auto &reglement : all) {
            if (!reglement)
                continue;
            // Null records and settlements whose regled is neither "0" nor "1", a missing one
            // included, go into neither list. Later code can therefore dereference what it finds
            // in both lists without a test.
            const QString regled = reglement->regled.value_or(QString());
            if (regled == QLatin1String("1"))
                settled.append(reglement);
            else if (regled == QLatin1String("0"))
                openByClient[reglement->client.value_or(QString())].append(reglement);
        }
    }
};

// The sales are weighed in the index (customer, id, kind, minute); only
// those an entry keeps are read.
class HistoriqueReading
{
public:
    // Keeps references to the settlements and the refund table, so both must outlive this object.
    // The expensive lookups are filled here once, and entryOf() then only consults them for each
    // settlement.
    HistoriqueReading(const Settlements &settlements, const SaleRefunds::Table &refunds)
        : m_settlements(settlements), m_refunds(refunds), m_salesIndex(CrmIndexes::HistorySalesIndex::instance()),
          m_sales(salesBox()), m_usersIndex(CrmIndexes::UsersIndex::instance())
    {
        // The order matters: findNamedSales() looks up the settled settlements in m_updatesByRid,
        // which is empty until the queue has been read.
        readQueuedSettlements();
        findNamedSales();
    }

    // Gathers one entry in steps: the customer, the sales, the earlier open settlements, then the
    // amount. The sales are chosen and sorted as index keys, and the records are read from the box
    // only once the choice is final.
    Entry entryOf(const std::shared_ptr<AllReglement> &reglement)
    {
        Entry entry;
        entry.reglement = reglement;
        const QString client = reglement->client.value_or(QString());
        const QString rid = reglement->rid.value_or(QString());
        entry.client = customerOf(client);

        std::vector<StoreKey> credits = creditsFromPaie(rid, client);
        const std::optional<qint64> settledAt = historiqueMinutes(reglement->date);
        // The search by customer and date runs when there is no queued change, and also when there
        // is one but none of the ids it names is in the index.
        if (credits.empty())
            credits = creditsNear(client, settledAt);
        newestFirst(credits);
        for (const StoreKey &key : credits)
            if (auto vente = m_sales.get(key))
                entry.credits.append(std::move(vente));

        // Without a readable settlement date nothing can be called earlier, so the list stays
        // empty. Open settlements with an unreadable date are left out too, while one of the very
        // same minute is kept.
        if (settledAt) {
            for (const auto &open : m_settlements.openByClient.value(client)) {
                const auto at = historiqueMinutes(open->date);
                if (at && *at <= *settledAt)
                    entry.reglementsPrecedents.append(open);
            }
        }
        historiqueNewestFirst(entry.reglementsPrecedents);

        // owed is filled from entry.credits, not from the keys, so the two lists stay parallel
        // even when a key gave no record. Two sales owed 3000 and 2000 give an amount of 5000,
        // whatever the settlement's own montant says.
        for (const auto &vente : entry.credits) {
            // What the customer owed of it: a payer scheme's share is the scheme's.
            entry.owed.append(CreditBalance::resteVente(*vente, m_refunds));
            entry.amount += entry.owed.last();
        }
        // Only an entry without a sale falls back on the amount written in the settlement itself.
        if (entry.credits.isEmpty()) {
            entry.amount = Money::readWholeOr0(reglement->montant.value_or(QString()), historiqueAmountTag);
        }
        return entry;
    }

private:
    // A box that does not open gives way to a default-constructed one, which lets m_sales be a
    // const member set in the initialiser list.
    static TypedBox<AllVente> salesBox()
    {
        const auto box = Boxes::getVentes();
        return box ? box.value() : TypedBox<AllVente>();
    }

    // Newest first by the index's minute; unreadable dates after, in box order.
    void newestFirst(std::vector<StoreKey> &keys) const
    {
        // The keys must come from the sales index, since entry() is dereferenced without a test.
        // The minute key serves here because the dates are only put in order; where they are
        // subtracted, the separate minutes field is used.
        std::stable_sort(keys.begin(), keys.end(), [&](const StoreKey &a, const StoreKey &b) {
            const auto &ka = m_salesIndex.entry(a)->minuteKey, &kb = m_salesIndex.entry(b)->minuteKey;
            if (ka && kb)
                return *ka > *kb;
            return ka.has_value() && !kb.has_value();
        });
    }

    QVariantMap customerOf(const QString &client)
    {
        // Several settlements often share a customer, so the result is kept by id. Customers that
        // were not found are kept as well and are not searched for again.
        auto it = m_customers.find(client);
        if (it != m_customers.end())
            return *it;
        std::shared_ptr<AllUser> user;
        if (client.isEmpty()) {
            // No index lists an empty id: the first user without one, read plainly.
            if (auto box = Boxes::getUsers()) {
                for (const auto &candidate : box.value().values()) {
                    // A user matches when the uid is missing or empty, or when a token is present
                    // but empty. A missing token alone does not count.
                    if (candidate && (candidate->uid.value_or(QString()).isEmpty() || (candidate->token && candidate->token->isEmpty()))) {
                        user = candidate;
                        break;
                    }
                }
            }
        } else if (const auto key = m_usersIndex.firstByUidOrToken(client)) {
            user = CrmIndexes::UsersIndex::record(*key);
        }
        QVariantMap map;
        if (user) {
            map = {{QStringLiteral("uid"), user->uid.value_or(QString())},
                   {QStringLiteral("nom"), user->nom.value_or(QString())},
                   {QStringLiteral("telephone"), user->telephone.value_or(QString())}};
        } else {
            // The id asked for is kept as uid, so an unknown customer still carries it when a row
            // opens the account page with this map.
            map = {{QStringLiteral("uid"), client},
                   {QStringLiteral("nom"), QStringLiteral("Client inconnu")},
                   {QStringLiteral("telephone"), QString()}};
        }
        return *m_customers.insert(client, map);
    }

    // The queued settlement changes, by the rid of their first row.
    void readQueuedSettlements()
    {
        auto box = Boxes::getUpdates();
        if (!box)
            return;
        for (const auto &update : box.value().values()) {
            // Counted before the filters, so the figure in the log covers every row of the queue,
            // not just the settlement ones.
            ++m_updateCount;
            if (!update || update->table.value_or(QString()) != QLatin1String("reglement")
                || update->action.value_or(QString()) != QLatin1String("create"))
                continue;
            const Json data = update->dataJson();
            // Only arrays that begin with an object are stored. creditsFromPaie() and
            // findNamedSales() rely on this when they take element 0 and look up its keys without
            // testing again.
            if (!data.is_array() || data.empty() || !data[0].is_object())
                continue;
            const Json &first = data[0];
            // A row without rid is filed under the empty text, which is also what a settlement
            // without rid looks up.
            const QString rid = first.contains("rid") ? historiqueText(first["rid"]) : QString();
            m_updatesByRid[rid].append(data);
        }
    }

    // The sales the queued changes name, by id, in box order: one pass over
    // the index, only when a settled settlement has such a change.
    void findNamedSales()
    {
        // Only the first change filed under a rid is looked at, the same one creditsFromPaie()
        // uses. If the two chose differently, ids would be asked for that were never collected
        // here.
        for (const auto &reglement : m_settlements.settled) {
            const QList<Json> matches = m_updatesByRid.value(reglement->rid.value_or(QString()));
            if (matches.isEmpty() || !matches.first()[0].contains("paie") || !matches.first()[0]["paie"].is_array())
                continue;
            for (const Json &element : matches.first()[0]["paie"])
                if (element.is_object() && element.contains("vid") && !element["vid"].is_null())
                    m_namedSales.insert(historiqueText(element["vid"]), {});
        }
        // All the ids are collected before the index is walked, so a single pass serves every
        // settlement. Each id starts with an empty list and keeps it if no sale bears that id;
        // several sales with the same id are all added.
        if (m_namedSales.isEmpty())
            return;
        for (auto it = m_salesIndex.entries().cbegin(); it != m_salesIndex.entries().cend(); ++it)
            if (auto named = m_namedSales.find(it->vid); named != m_namedSales.end())
                named->push_back(it.key());
    }

    // 1. The queued change of the settlement and its "paie".
    std::vector<StoreKey> creditsFromPaie(const QString &rid, const QString &client) const
    {
        // The customer's id serves the log only; the ids listed in "paie" alone decide which sales
        // are taken. An empty result is what sends entryOf() on to creditsNear().
        std::vector<StoreKey> credits;
        historiqueLog(QStringLiteral("Recherche crédits pour règlement %1, client %2").arg(rid, client));
        historiqueLog(QStringLiteral("%1 updates totaux dans AllUpdate").arg(m_updateCount));
        const QList<Json> matches = m_updatesByRid.value(rid);
        for (int i = 0; i < matches.size(); ++i)
            historiqueLog(QStringLiteral("Update trouvé avec rid=") + rid);
        historiqueLog(QStringLiteral("%1 updates correspondants trouvés").arg(matches.size()));
        if (matches.isEmpty()) {
            historiqueLog(QStringLiteral("Aucun update trouvé dans AllUpdate pour ce règlement"));
            return credits;
        }
        const Json &data = matches.first();
        historiqueLog(QStringLiteral("updateData.length = %1").arg(data.size()));
        const Json &row = data[0];
        historiqueLog(QStringLiteral("reglementData type = ") + historiqueKind(row));
        QStringList keys;
        for (auto it = row.begin(); it != row.end(); ++it)
            keys << JsonText::toQString(it.key());
        historiqueLog(QStringLiteral("Clés dans reglementData: (") + keys.join(QStringLiteral(", "))
                      + QLatin1Char(')'));
        // The key is tested first because reading an absent key of a const JSON object is not
        // defined. An absent "paie" becomes a null value, which the array test below turns away.
        const Json paie = row.contains("paie") ? row["paie"] : Json();
        historiqueLog(QStringLiteral("paie type = %1, valeur = %2").arg(historiqueKind(paie), historiqueText(paie)));
        if (!paie.is_array()) {
            historiqueLog(QStringLiteral("paie est null ou n'est pas une List"));
            return credits;
        }
        historiqueLog(QStringLiteral("paie.length = %1").arg(paie.size()));
        QSet<QString> vids;
        QStringList listed;
        for (const Json &element : paie) {
            if (element.is_object() && element.contains("vid") && !element["vid"].is_null()) {
                const QString vid = historiqueText(element["vid"]);
                // The set makes a sale named twice count once, so its amount is not added twice.
                // The list keeps the repeats and the order as stored, for the log.
                vids.insert(vid);
                listed << vid;
            }
        }
        historiqueLog(QStringLiteral("vids extraits = [") + listed.join(QStringLiteral(", ")) + QLatin1Char(']'));
        // Box order of the sales those ids name.
        for (const QString &vid : std::as_const(vids)) {
            const auto named = m_namedSales.constFind(vid);
            if (named != m_namedSales.constEnd())
                credits.insert(credits.end(), named->begin(), named->end());
        }
        // A QSet has no fixed iteration order, so without this sort sales of the same minute could
        // change places from one run to the next: newestFirst() leaves ties as it finds them.
        std::sort(credits.begin(), credits.end());
        historiqueLog(QStringLiteral("Règlement %1 - %2 crédits trouvés depuis \"paie\" (vids: [%3])")
                          .arg(rid)
                          .arg(credits.size())
                          .arg(listed.join(QStringLiteral(", "))));
        return credits;
    }

    // When the queued change names none: 2. the paid sales around the
    // settlement, else 3. the customer's credit sales.
    std::vector<StoreKey> creditsNear(const QString &client, const std::optional<qint64> &settledAt) const
    {
        std::vector<StoreKey> credits;
        const auto &ofClient = m_salesIndex.keysOf(client);
        // Adds the customer's sales of one type whatever their date, in the order the index lists
        // them.
        const auto ofType = [&](char type) {
            for (const StoreKey &key : ofClient)
                if (m_salesIndex.entry(key)->type == type)
                    credits.push_back(key);
        };
        // With no date to measure from, the window below cannot be applied, so the customer's type
        // '2' sales are taken directly.
        if (!settledAt) {
            historiqueLog(QStringLiteral("Erreur lors de la recherche de crédits soldés: date du règlement illisible"));
            ofType('2');
            historiqueLog(
                QStringLiteral("Client %1 - %2 crédits trouvés (fallback final)").arg(client).arg(credits.size()));
            return credits;
        }
        // Paid sales within 7 whole days of the settlement.
        for (const StoreKey &key : ofClient) {
            // The distance counts in both directions. 7 days, 23 hours and 59 minutes are 11519
            // minutes and pass; 8 full days are 11520 and do not. Sales without readable minutes
            // are skipped.
            const auto *sale = m_salesIndex.entry(key);
            if (sale->type == '1' && sale->minutes && std::llabs(*sale->minutes - *settledAt) < 8 * 24 * 60)
                credits.push_back(key);
        }
        historiqueLog(QStringLiteral("%1 crédits soldés trouvés autour de la date du règlement").arg(credits.size()));
        if (credits.empty()) {
            ofType('2');
            historiqueLog(
                QStringLiteral("Client %1 - %2 crédits trouvés (fallback type=\"2\")").arg(client).arg(credits.size()));
        }
        return credits;
    }

    // Both references point to locals of CreditHistorique::entries(), which are declared before
    // the reading and so destroyed after it.
    const Settlements &m_settlements;
    const SaleRefunds::Table &m_refunds;
    CrmIndexes::HistorySalesIndex &m_salesIndex;
    const TypedBox<AllVente> m_sales;
    CrmIndexes::UsersIndex &m_usersIndex;
    QHash<QString, QVariantMap> m_customers;
    int m_updateCount = 0;
    // Keyed by rid, each value holding the whole data arrays of the matching changes in queue
    // order.
    QHash<QString, QList<Json>> m_updatesByRid;
    // Keyed by sale id. It is complete once the constructor ends and is only read afterwards.
    QHash<QString, std::vector<StoreKey>> m_namedSales;
};

} // namespace credit_historique

// Gives an empty list both when the box does not open and when no settlement is settled; the
// screen shows the same empty page for the two.
QList<CreditHistorique::Entry> CreditHistorique::entries()
{
    QList<Entry> out;
    auto reglementsBox = Boxes::getReglements();
    if (!reglementsBox)
        return out;
    const auto all = reglementsBox.value().values();
    const SaleRefunds::Table refunds = SaleRefunds::Table::readOrEmpty();
    credit_historique::Settlements settlements(all);
    if (settlements.settled.isEmpty())
        return out;
    // Sorted before the entries are made, because they are appended in this order and a card's
    // index is simply its place in the list.
    historiqueNewestFirst(settlements.settled);
    credit_historique::HistoriqueReading reading(settlements, refunds);
    for (const auto &reglement : std::as_const(settlements.settled))
        out.append(reading.entryOf(reglement));
    return out;
}

CreditHistorique::CreditHistorique(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CreditHistorique"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel *title = nullptr;
    layout->addWidget(CreditWidgets::titleBar(this, QStringLiteral("Historique"), &title, 22));
    title->setObjectName(QStringLiteral("historiqueTitle"));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("historiqueScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    // Must come before build(), which chooses between the empty page and the list by whether
    // m_entries holds anything. It is not assigned again, so a later build() makes the same
    // choice.
    m_entries = entries();
    build();
}

// Runs from the constructor and again from resizeEvent(), so it has to cope with what an earlier
// run left: the empty page is replaced, whereas the grid is made once and then only adjusted.
void CreditHistorique::build()
{
    const bool narrow = PlatformAdaptive::isMobile(this);
    m_lastNarrow = narrow;
    auto *scroll = findChild<QScrollArea *>(QStringLiteral("historiqueScroll"));
    if (auto *title = findChild<QLabel *>(QStringLiteral("historiqueTitle")))
        Style::setFont(title, narrow ? 18 : 22, Style::Weight::Bold);

    if (m_entries.isEmpty()) {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("historiqueBody"));
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        column->addStretch(1);
        QLabel *icon = CreditWidgets::badge(QStringLiteral("↺"), ColorRole::SecondaryText, narrow ? 64 : 80);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel *title = Style::label(QStringLiteral("Aucun historique"), Style::Tone::Text, narrow ? 20 : 24, Style::Weight::Medium);
        title->setObjectName(QStringLiteral("emptyTitle"));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        QLabel *text = Style::label(QStringLiteral("Aucun règlement soldé enregistré"), Style::Tone::Secondary, narrow ? 15 : 16);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(2);
        // setWidget() deletes the widget it replaces at once. Taking the old page out first allows
        // it to be deleted later, when control is back in the event loop.
        QWidget *old = scroll->takeWidget();
        scroll->setWidget(CreditWidgets::column(body, PlatformAdaptive::isDesktop(this)));
        if (old)
            old->deleteLater();
        m_body = body;
        return;
    }

    // The list scrolls by itself; the page's scroll area only holds it.
    if (!m_grid) {
        scroll->hide();
        m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return buildEntryCard(index, parent); });
        m_grid->setObjectName(QStringLiteral("historiqueList"));
        m_grid->setShape(1, 10, 1.0, 0, 16);
        // A row's height is the one stored in m_opened if the entry is open, otherwise the common
        // closed height. The callback reads both at each call, so changing them is enough before
        // the grid is told.
        m_grid->setItemHeights([this](int index) { return m_opened.value(index, m_closedHeight); });
        auto *holder = new QWidget(this);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        // The stretches of 1 against 1000 leave the grid nearly the whole width until it meets its
        // maximum. In a 1200 pixel window the grid stops at 800 and the remaining 400 is shared by
        // the two sides.
        row->addStretch(1);
        row->addWidget(m_grid, 1000);
        row->addStretch(1);
        static_cast<QVBoxLayout *>(layout())->addWidget(holder, 1);
    }
    // Centred and at most 800 pixels wide on a desktop window.
    m_grid->setMaximumWidth(PlatformAdaptive::isDesktop(this) ? 800 : QWIDGETSIZE_MAX);
    layoutEntries();
    m_body = m_grid;
}

void CreditHistorique::layoutEntries()
{
    // Every title row has the height of the first; opened entries are
    // measured again in the new size.
    m_opened.clear();
    // Needs at least one entry, which build() ensures by returning early when there is none. As
    // m_opened has just been emptied, the sample is built closed and every entry is shown closed
    // after a new layout.
    std::unique_ptr<QWidget> sample(buildReglementWithDetails(0, m_lastNarrow));
    // The style must be applied before the size is asked for, or the hint could be taken with the
    // wrong fonts. The sample has no parent, so the unique_ptr deletes it.
    sample->ensurePolished();
    m_closedHeight = sample->sizeHint().height();
    m_grid->setCount(int(m_entries.size()));
}

QWidget *CreditHistorique::buildEntryCard(int index, QWidget *parent)
{
    QWidget *card = buildReglementWithDetails(index, m_lastNarrow);
    card->setParent(parent);
    return card;
}

// Opens or closes one entry. An entry is open exactly when its index is in m_opened, so this has
// to change before the refresh: the card builder looks there to decide whether to add the details.
void CreditHistorique::toggle(int index)
{
    // Nothing removed means the entry was closed. It is then opened with the closed height as a
    // first value, until the card can be measured.
    if (m_opened.remove(index) == 0)
        m_opened.insert(index, m_closedHeight);
    m_grid->refresh([index](int i) { return i == index; });
    if (m_opened.contains(index)) {
        // Measured after the refresh, so that the card has its details. With a closed height of 60
        // and a hint of 180 the row becomes 180; a card that is not visible stays at 60.
        if (QWidget *card = m_grid->visibleCards().value(index)) {
            card->ensurePolished();
            m_opened[index] = std::max(m_closedHeight, card->sizeHint().height());
        }
    }
    // Comes last, once the final height is stored, since the grid takes its heights from m_opened.
    m_grid->itemHeightsChanged();
}

QWidget *CreditHistorique::buildReglementWithDetails(int index, bool narrow)
{
    const Entry &entry = m_entries.at(index);
    Log::write(QStringLiteral("DEBUG _buildReglementWithDetails: %1 crédits, %2 règlements précédents")
                   .arg(entry.credits.size())
                   .arg(entry.reglementsPrecedents.size()));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("historiqueEntry"));
    card->setProperty("rid", entry.reglement->rid.value_or(QString()));
    Style::setSurface(card, Style::Surface::Card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    // The header is present in both states, so the same tap target opens the entry and closes it
    // again.
    column->addWidget(buildReglementHeader(index, entry, narrow));
    // The details are made when the entry is opened.
    if (!m_opened.contains(index)) {
        column->addStretch(1);
        return card;
    }
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("entryDetails"));
    auto *inner = new QVBoxLayout(details);
    inner->setContentsMargins(8, 4, 8, 4);
    inner->addWidget(Style::label(QStringLiteral("₣  Crédits (%1)").arg(entry.credits.size()), Style::Tone::Secondary, 0,
                                  Style::Weight::Medium));
    if (entry.credits.isEmpty()) {
        QLabel *none = Style::label(QStringLiteral("Aucun crédit"), Style::Tone::Hint, 0);
        QFont italic = none->font();
        italic.setItalic(true);
        none->setFont(italic);
        inner->addWidget(none);
    }
    // owed runs parallel to credits, so the same position gives the figure that was summed into
    // the entry's amount.
    for (qsizetype i = 0; i < entry.credits.size(); ++i)
        inner->addWidget(buildCreditItemCompact(*entry.credits[i], entry.owed.value(i)));
    if (!entry.reglementsPrecedents.isEmpty()) {
        inner->addSpacing(10);
        inner->addWidget(Style::label(QStringLiteral("⇅  Règlements précédents (%1)").arg(entry.reglementsPrecedents.size()),
                                      Style::Tone::Secondary, 0, Style::Weight::Medium));
        for (const auto &open : entry.reglementsPrecedents)
            inner->addWidget(buildReglementItem(entry, *open, narrow));
    }
    column->addWidget(details);
    column->addStretch(1);
    return card;
}

QWidget *CreditHistorique::buildReglementHeader(int index, const Entry &entry, bool narrow)
{
    // The guarded pointer turns to null if the screen is destroyed, and a tap that arrives after
    // that does nothing.
    QPointer<CreditHistorique> self(this);
    // The card is made anew; the one tapped goes once the tap is over.
    auto *header = new TapFrame([self, index] {
        if (self)
            self->toggle(index);
    });
    header->setObjectName(QStringLiteral("entryHeader"));
    header->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(CreditWidgets::badge(QStringLiteral("✓"), ColorRole::SecondaryText, narrow ? 50 : 56));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString nom = entry.client.value(QStringLiteral("nom")).toString();
    QLabel *name = Style::label(nom.isEmpty() ? QStringLiteral("CLIENT INCONNU") : nom.toUpper(), Style::Tone::Text, narrow ? 16 : 18,
                                Style::Weight::Medium);
    name->setObjectName(QStringLiteral("entryName"));
    // An explicit minimum replaces the label's own, which is as wide as its text. A long name can
    // then be squeezed instead of pushing out the amount and the count.
    name->setMinimumWidth(40);
    texts->addWidget(name);
    QString date, time;
    historiqueDateTime(entry.reglement->date, &date, &time);
    QLabel *when = Style::label(QStringLiteral("▦ ") + date + (time.isEmpty() ? QString() : QStringLiteral("   ◷ ") + time),
                                Style::Tone::Secondary, 12);
    when->setObjectName(QStringLiteral("entryDate"));
    texts->addWidget(when);
    row->addLayout(texts, 1);
    DazozFormat format;
    row->addWidget(CreditWidgets::amountXof(format(entry.amount), QStringLiteral("entryAmount"), Qt::AlignCenter, Style::Tone::OnPrimary,
                                            narrow ? 15 : 16, CreditWidgets::AmountGround::Full, ColorRole::SecondaryText));
    // Counts the rows the opened entry will list: 2 sales and 1 earlier settlement show 3.
    QLabel *count = CreditWidgets::chip(QString::number(entry.credits.size() + entry.reglementsPrecedents.size()),
                                        ColorRole::HintText, 11, true, TintBadge::Ground::Full);
    count->setObjectName(QStringLiteral("entryCount"));
    row->addWidget(count);
    return header;
}

QWidget *CreditHistorique::buildReglementItem(const Entry &entry, const AllReglement &reglement, bool narrow)
{
    // Copied so that the tap handler owns the customer's map and does not depend on the entry. The
    // name shown below comes from it too, as open settlements are grouped by customer.
    const QVariantMap client = entry.client;
    QPointer<CreditHistorique> self(this);
    auto *frame = new TapFrame([self, client] {
        if (Navigator *nav = self ? Navigator::of(self) : nullptr)
            nav->push(new CreditClient(client));
    });
    frame->setObjectName(QStringLiteral("precedentRow"));
    frame->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(CreditWidgets::badge(QStringLiteral("↑"), ColorRole::Income, narrow ? 30 : 34, TintBadge::Ground::Full));
    auto *texts = new QVBoxLayout;
    const QString nom = client.value(QStringLiteral("nom")).toString();
    texts->addWidget(Style::label(nom.isEmpty() ? QStringLiteral("CLIENT INCONNU") : nom.toUpper(), Style::Tone::Text, 0,
                                  Style::Weight::Medium));
    QString date, time;
    historiqueDateTime(reglement.date, &date, &time);
    texts->addWidget(Style::label(QStringLiteral("▦ ") + date + (time.isEmpty() ? QString() : QStringLiteral("   ◷ ") + time),
                                  Style::Tone::Secondary, 12));
    row->addLayout(texts, 1);
    DazozFormat format;
    row->addWidget(CreditWidgets::amountXof(format(reglement.montant.value_or(QStringLiteral("0"))), QStringLiteral("precedentAmount"),
                                            Qt::AlignCenter, Style::Tone::OnPrimary, 0, CreditWidgets::AmountGround::Full,
                                            ColorRole::Income));
    return frame;
}

QWidget *CreditHistorique::buildCreditItemCompact(const AllVente &vente, qint64 owed)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("creditItem"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(Style::label(QStringLiteral("↓"), Style::Tone::Expense, 16));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(Style::label(QStringLiteral("Crédit"), Style::Tone::Text, 0, Style::Weight::Medium));
    const QString stored = vente.date.value_or(QString());
    QString date;
    if (stored.isEmpty())
        date = QStringLiteral("Date inconnue");
    else if (!CreditWidgets::showDate(stored, &date, nullptr))
        date = QStringLiteral("Date invalide");
    // Only the day is shown here: showDate() is given no place for the time.
    texts->addWidget(Style::label(date, Style::Tone::Secondary, 12));
    row->addLayout(texts, 1);
    DazozFormat format;
    row->addWidget(CreditWidgets::chip(format(owed), ColorRole::Text, 12));
    return frame;
}

void CreditHistorique::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The sizes follow the width; the entries stay as read.
    const int widthClass = (PlatformAdaptive::isMobile(this) ? 1 : 0) + (PlatformAdaptive::isDesktop(this) ? 2 : 0);
    // Phone gives 1, desktop 2 and neither 0, so resizing within one class rebuilds nothing. The
    // stored class starts at -1, which no width gives, so the first resize always builds again
    // with the real size.
    if (widthClass != m_lastWidthClass) {
        m_lastWidthClass = widthClass;
        if (m_body)
            build();
    }
}
