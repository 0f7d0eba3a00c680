/*
 * Answers what an expense screen asks about one year: the lists, totals, groups, days and filter
 * options of each month, limited to what the session may see. Data passes through layers: the
 * shared index gives the visible expenses, the base cache splits the selected year into twelve
 * months, a second cache narrows a month by category and author, and the day filter is applied
 * last on each read. Each cached layer stores a signature of its inputs and is rebuilt on demand
 * when that differs. Months are numbered from 0 throughout.
 */
#include "crm/depense/depense_ledger.h"

#include "common/author_label.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/depense/depense_index.h"
#include "crm/user_lookup_index.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

const QString kDepenseNoCategory = QStringLiteral("Aucune catégorie");

QString depenseLedgerText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

} // namespace

DepenseLedger::DepenseLedger() : m_selectedYear(Clock::today().year()) {}

// No cache is dropped here. Role, uid and token are part of the base signature and
// getDisplayCategories() compares the shop, so the next read notices a changed session by itself.
void DepenseLedger::setSession(const std::optional<QString> &role, const std::optional<QString> &uid,
                               const std::optional<QString> &token, const std::optional<QString> &shopId)
{
    m_role = role;
    m_uid = uid;
    m_token = token;
    m_shopId = shopId;
    // A session without a role still counts as read: an empty role is 0.
    if (!m_role)
        m_role = QString();
}

void DepenseLedger::readSessionFromPreferences()
{
    const Preferences &p = Preferences::instance();
    setSession(CurrentSession::role(p), CurrentSession::uid(p),
               CurrentSession::token(p), CurrentSession::shopId(p));
}

// Text that is not a whole number counts as 0, the lowest right: " 4 " gives 4, while "" and "abc"
// give 0.
int DepenseLedger::roleNumber(const std::optional<QString> &role)
{
    if (!role)
        return 0;
    bool ok = false;
    const int value = role->trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// From role 4 up every expense is visible. Below that, the author must equal the session's uid or
// its token. Empty ids are skipped, otherwise an expense with no author would match a session with
// no uid.
bool DepenseLedger::isVisible(const QString &auteur, int role) const
{
    if (role >= 4)
        return true;
    return (m_uid && !m_uid->isEmpty() && auteur == *m_uid) || (m_token && !m_token->isEmpty() && auteur == *m_token);
}

void DepenseLedger::forEachVisibleExpense(const std::function<void(const DepenseIndexEntry &)> &fn) const
{
    const int role = roleNumber(m_role);
    // Below role 4 with neither uid nor token, isVisible() could accept nothing, so the walk over
    // the index is spared.
    const bool anyoneKnown = (m_uid && !m_uid->isEmpty()) || (m_token && !m_token->isEmpty());
    if (role < 4 && !anyoneKnown)
        return;
    // The expenses as the box stands, kept by its change events.
    for (const DepenseIndexEntry *entry : DepenseIndex::instance().expenses()) {
        if (entry->depense && isVisible(entry->depense->auteur, role))
            fn(*entry);
    }
}

// Everything the twelve base months depend on, apart from the box content itself: a change there
// reaches them through bumpDepensesDataVersion(), which raises m_dataVersion.
DepenseLedger::BaseSignature DepenseLedger::baseSignature() const
{
    return {m_selectedYear, m_dataVersion, m_role, m_uid, m_token};
}

// The day filter is left out on purpose: the month caches hold all days, and the day is applied
// when they are read.
DepenseLedger::CatAuthorSignature DepenseLedger::catAuthorSignature() const
{
    return {baseSignature(), m_categoryFilter, m_authorFilter};
}

// Both maps are filled together, so resetting either one makes the next call renew both. If the
// category box does not open, an empty map is stored and category names fall back to
// kDepenseNoCategory until the next reset.
void DepenseLedger::ensureLookupMaps()
{
    if (m_userNameById && m_categoryNameById)
        return;
    // Authors are named one at a time, through the users index (authorName).
    m_userNameById.emplace();
    QHash<QString, QString> categories;
    if (auto box = Boxes::getDepenseCategories(); box.ok()) {
        for (const auto &category : box.value().values()) {
            // A category without an id or a name is left out, so expenses pointing at it are shown
            // as having no category.
            if (category && !depenseLedgerText(category->id).isEmpty() && !depenseLedgerText(category->name).isEmpty())
                categories.insert(*category->id, *category->name);
        }
    }
    m_categoryNameById = std::move(categories);
}

void DepenseLedger::ensureBaseDepensesCache()
{
    const BaseSignature signature = baseSignature();
    if (m_baseSignature && *m_baseSignature == signature && m_depensesByMonth)
        return;
    m_baseSignature = signature;
    invalidateCatAuthorFilteredCache();
    // Author names are remembered once looked up, so they are dropped here to be read afresh for
    // the new base.
    m_userNameById.reset();
    ensureLookupMaps();
    ++m_baseBuilds;

    std::array<QList<DepenseRef>, 12> months;
    forEachVisibleExpense([&](const DepenseIndexEntry &indexed) {
        // An expense whose date could not be read belongs to no month and is dropped here, though
        // loadAvailableYears() still counts it.
        if (!indexed.dated || indexed.depense->parsedDate.date().year() != m_selectedYear)
            return;
        // The index entry is shared and const, so the author name is written into a copy owned by
        // this ledger.
        auto entry = std::make_shared<DepenseEntry>(*indexed.depense);
        entry->authorName = authorName(entry->auteur);
        // QDate counts months from 1 and the array from 0: March is 3 and lands in slot 2.
        const size_t month = size_t(entry->parsedDate.date().month() - 1);
        months[month].append(std::move(entry));
    });
    // Newest first. The stable sort leaves expenses with the same date and time in box order.
    for (auto &list : months) {
        std::stable_sort(list.begin(), list.end(),
                         [](const DepenseRef &a, const DepenseRef &b) { return a->parsedDate > b->parsedDate; });
    }
    m_depensesByMonth = std::move(months);
}

QList<DepenseRef> DepenseLedger::baseMonth(int month)
{
    ensureBaseDepensesCache();
    if (month < 0 || month > 11)
        return {};
    return (*m_depensesByMonth)[size_t(month)];
}

// An unset filter lets everything through. A category filter that is set but empty is a real
// choice: it keeps only the entries whose categoryKey() is empty.
bool DepenseLedger::matchesCatAuthor(const DepenseEntry &entry) const
{
    if (m_categoryFilter && entry.categoryKey() != *m_categoryFilter)
        return false;
    if (m_authorFilter && entry.auteur != *m_authorFilter)
        return false;
    return true;
}

bool DepenseLedger::matchesDay(const DepenseEntry &entry) const
{
    if (!m_dayFilter)
        return true;
    return entry.parsedDate.isValid() && entry.parsedDate.date().day() == *m_dayFilter;
}

QList<DepenseRef> DepenseLedger::applyDayFilter(const QList<DepenseRef> &list) const
{
    if (!m_dayFilter)
        return list;
    QList<DepenseRef> out;
    for (const DepenseRef &entry : list) {
        if (matchesDay(*entry))
            out.append(entry);
    }
    return out;
}

void DepenseLedger::ensureCatAuthorFilteredMonth(int month)
{
    // Must come before the signature is compared and stored, because a rebuild of the base clears
    // m_catAuthorSignature and the month caches.
    ensureBaseDepensesCache();
    const CatAuthorSignature signature = catAuthorSignature();
    if (!m_catAuthorSignature || !(*m_catAuthorSignature == signature)) {
        m_catAuthorSignature = signature;
        m_filteredByMonth.clear();
        m_groupedByMonth.clear();
        m_totalByMonth.clear();
        m_daysByMonth.clear();
        invalidateFilterOptionsCache();
    }
    // The presence of the month is tested, not its content, so a month with no match is cached as
    // an empty list and not filtered again. A month outside 0 to 11 stores nothing, and the
    // getters then return empty values or 0.
    if (m_filteredByMonth.contains(month) || month < 0 || month > 11)
        return;
    ++m_monthFilters;
    QList<DepenseRef> kept;
    qint64 total = 0;
    QSet<int> days;
    // Total and days are gathered before any day filter, so the choice of days stays whole while
    // one of them is selected.
    for (const DepenseRef &entry : (*m_depensesByMonth)[size_t(month)]) {
        if (!matchesCatAuthor(*entry))
            continue;
        kept.append(entry);
        total += entry->amount;
        days.insert(entry->parsedDate.date().day());
    }
    QList<int> dayList(days.begin(), days.end());
    std::sort(dayList.begin(), dayList.end());
    m_groupedByMonth.insert(month, groupDepensesByCategory(kept));
    m_totalByMonth.insert(month, total);
    m_daysByMonth.insert(month, dayList);
    // Moved in last because the grouping above still reads kept. This entry is also what marks the
    // month as done.
    m_filteredByMonth.insert(month, std::move(kept));
}

QList<DepenseRef> DepenseLedger::getFilteredDepenses(int month)
{
    ensureCatAuthorFilteredMonth(month);
    return applyDayFilter(m_filteredByMonth.value(month));
}

qint64 DepenseLedger::getFilteredMonthTotal(int month)
{
    ensureCatAuthorFilteredMonth(month);
    // The cached total covers the whole month. With 500 on the 3rd and 200 on the 5th it is 700,
    // and a day filter of 5 sums again to 200.
    if (!m_dayFilter)
        return m_totalByMonth.value(month, 0);
    qint64 total = 0;
    for (const DepenseRef &entry : getFilteredDepenses(month))
        total += entry->amount;
    return total;
}

QList<DepenseGroup> DepenseLedger::getGroupedDepenses(int month)
{
    ensureCatAuthorFilteredMonth(month);
    // The cached groups hold all days, so a day filter needs them built again from the shorter
    // list.
    if (m_dayFilter)
        return groupDepensesByCategory(getFilteredDepenses(month));
    return m_groupedByMonth.value(month);
}

QList<int> DepenseLedger::getAvailableDaysForMonth(int month)
{
    ensureCatAuthorFilteredMonth(month);
    return m_daysByMonth.value(month);
}

// Orders by displayed name, not by id. The comparison is case-sensitive, so "Zinc" comes before
// "achat".
int DepenseLedger::categoryOrder(const QString &a, const QString &b)
{
    return QString::compare(categoryName(a), categoryName(b), Qt::CaseSensitive);
}

QList<DepenseGroup> DepenseLedger::groupDepensesByCategory(const QList<DepenseRef> &list)
{
    QList<DepenseGroup> groups;
    // Maps each category key to its position in groups, so one pass is enough and entries keep
    // their incoming order within a group. The positions hold only until the sort below.
    QHash<QString, int> index;
    for (const DepenseRef &entry : list) {
        const QString key = entry->categoryKey();
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, int(groups.size()));
            groups.append({key, {}});
        }
        groups[*it].second.append(entry);
    }
    ensureLookupMaps();
    std::stable_sort(groups.begin(), groups.end(), [this](const DepenseGroup &a, const DepenseGroup &b) {
        // The group without a category always leads. The others follow by name, and equal names
        // keep the order in which they were first met.
        if (a.first.isEmpty() != b.first.isEmpty())
            return a.first.isEmpty();
        return categoryOrder(a.first, b.first) < 0;
    });
    return groups;
}

// A missing id, an empty id and an unknown id all give the same text.
QString DepenseLedger::categoryName(const std::optional<QString> &id)
{
    if (!id || id->isEmpty())
        return kDepenseNoCategory;
    ensureLookupMaps();
    const auto it = m_categoryNameById->constFind(*id);
    return it == m_categoryNameById->constEnd() ? kDepenseNoCategory : *it;
}

QString DepenseLedger::authorName(const QString &id)
{
    if (id.isEmpty())
        return QStringLiteral("Inconnu");
    ensureLookupMaps();
    auto known = m_userNameById->constFind(id);
    // Never the id itself: it may be a sign-in token.
    if (known == m_userNameById->constEnd())
        known = m_userNameById->insert(id, UserLookupIndex::instance().lastNameOf(id).value_or(AuthorLabel::fallback(id, QStringLiteral("Utilisateur inconnu"))));
    return *known;
}

// Unset and empty differ here: unset means no filter ("Toutes"), empty means the filter on
// expenses without a category.
QString DepenseLedger::activeFilterLabel(const std::optional<QString> &category)
{
    if (!category)
        return QStringLiteral("Toutes");
    if (category->isEmpty())
        return QStringLiteral("Sans catégorie");
    return categoryName(category);
}

int DepenseLedger::activeFilterCount() const
{
    return int(m_categoryFilter.has_value()) + int(m_authorFilter.has_value()) + int(m_dayFilter.has_value());
}

// Counts come from the base month, so the active filters do not shrink them. Of 5 expenses with 2
// lacking a category, the list opens with "Toutes (5)" and "Sans catégorie (2)". An invalid
// QVariant stands for no filter, an empty string for no category.
DepenseFilterOptions DepenseLedger::buildCategoryFilterOptions(int month)
{
    const QList<DepenseRef> base = baseMonth(month);
    QHash<QString, int> counts;
    QList<QString> keys;
    for (const DepenseRef &entry : base) {
        const QString key = entry->categoryKey();
        // Tested before the count is raised, so each key is listed once, and the empty key is kept
        // out because it gets its own option.
        if (!counts.contains(key) && !key.isEmpty())
            keys.append(key);
        ++counts[key];
    }
    std::stable_sort(keys.begin(), keys.end(), [this](const QString &a, const QString &b) { return categoryOrder(a, b) < 0; });
    DepenseFilterOptions options;
    options.append({QVariant(), QStringLiteral("Toutes (%1)").arg(base.size())});
    if (counts.value(QString()) > 0)
        options.append({QVariant(QString()), QStringLiteral("Sans catégorie (%1)").arg(counts.value(QString()))});
    for (const QString &key : keys)
        options.append({QVariant(key), QStringLiteral("%1 (%2)").arg(categoryName(key)).arg(counts.value(key))});
    return options;
}

DepenseFilterOptions DepenseLedger::buildAuthorFilterOptions(int month, const std::optional<QString> &category)
{
    QHash<QString, int> counts;
    QList<QString> keys;
    int sum = 0;
    for (const DepenseRef &entry : baseMonth(month)) {
        if (category && entry->categoryKey() != *category)
            continue;
        // An expense without an author has no option of its own and is left out of the sum too: 5
        // expenses with one such give "Tous (4)".
        if (entry->auteur.isEmpty())
            continue;
        if (!counts.contains(entry->auteur))
            keys.append(entry->auteur);
        ++counts[entry->auteur];
        ++sum;
    }
    std::stable_sort(keys.begin(), keys.end(), [this](const QString &a, const QString &b) {
        return QString::compare(authorName(a), authorName(b), Qt::CaseSensitive) < 0;
    });
    DepenseFilterOptions options;
    options.append({QVariant(), QStringLiteral("Tous (%1)").arg(sum)});
    for (const QString &key : keys)
        options.append({QVariant(key), QStringLiteral("%1 (%2)").arg(authorName(key)).arg(counts.value(key))});
    return options;
}

DepenseFilterOptions DepenseLedger::buildDayFilterOptions(int month, const std::optional<QString> &author,
                                                          const std::optional<QString> &category)
{
    // QMap iterates by rising key, so the days come out in calendar order without a sort.
    QMap<int, int> counts;
    int sum = 0;
    for (const DepenseRef &entry : baseMonth(month)) {
        if (category && entry->categoryKey() != *category)
            continue;
        if (author && entry->auteur != *author)
            continue;
        ++counts[entry->parsedDate.date().day()];
        ++sum;
    }
    DepenseFilterOptions options;
    options.append({QVariant(), QStringLiteral("Tous (%1)").arg(sum)});
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        options.append({QVariant(it.key()), QStringLiteral("Jour %1 (%2)").arg(it.key()).arg(it.value())});
    return options;
}

// Holds the options of one month at a time; asking for another month rebuilds them. The day filter
// is not in the signature since none of the three lists depends on it.
void DepenseLedger::ensureFilterOptionsCache(int month)
{
    ensureBaseDepensesCache();
    const OptionsSignature signature{catAuthorSignature(), month};
    if (m_hasOptions && m_filterOptionsSignature && *m_filterOptionsSignature == signature)
        return;
    m_filterOptionsSignature = signature;
    m_categoryOptions = buildCategoryFilterOptions(month);
    m_authorOptions = buildAuthorFilterOptions(month, m_categoryFilter);
    m_dayOptions = buildDayFilterOptions(month, m_authorFilter, m_categoryFilter);
    m_hasOptions = true;
}

// Filters come in as arguments and are checked against the base month, so a combination can be
// counted without touching the filters in force.
int DepenseLedger::countDepensesForFilters(int month, const std::optional<QString> &author,
                                           const std::optional<QString> &category, const std::optional<int> &day)
{
    int count = 0;
    for (const DepenseRef &entry : baseMonth(month)) {
        if (category && entry->categoryKey() != *category)
            continue;
        if (author && entry->auteur != *author)
            continue;
        if (day && entry->parsedDate.date().day() != *day)
            continue;
        ++count;
    }
    return count;
}

// The author and day choices are offered within a category, so a new category clears both.
void DepenseLedger::onCategoryFilterChanged(const std::optional<QString> &id)
{
    m_categoryFilter = id;
    m_authorFilter.reset();
    m_dayFilter.reset();
    invalidateCatAuthorFilteredCache();
    invalidateFilterOptionsCache();
}

void DepenseLedger::onAuthorFilterChanged(const std::optional<QString> &id)
{
    m_authorFilter = id;
    // Picking an author clears the day, whose options depend on the author. Going back to all
    // authors keeps it.
    if (id)
        m_dayFilter.reset();
    invalidateCatAuthorFilteredCache();
    invalidateFilterOptionsCache();
}

// No cache needs dropping, as the day is applied after the cached layers.
void DepenseLedger::onDayFilterChanged(const std::optional<int> &day)
{
    m_dayFilter = day;
}

void DepenseLedger::clearListFilters()
{
    m_categoryFilter.reset();
    m_authorFilter.reset();
    m_dayFilter.reset();
    invalidateCatAuthorFilteredCache();
    invalidateFilterOptionsCache();
}

// Sets all three at once. Calling the single handlers in turn could lose a value, since a category
// change clears the author and day, and an author change clears the day.
void DepenseLedger::applyListFilters(const std::optional<QString> &author, const std::optional<QString> &category,
                                     const std::optional<int> &day)
{
    m_categoryFilter = category;
    m_authorFilter = author;
    m_dayFilter = day;
    invalidateCatAuthorFilteredCache();
    invalidateFilterOptionsCache();
}

void DepenseLedger::loadAvailableYears()
{
    // An unset role means no session was given yet. setSession() always leaves a role, even an
    // empty one, so preferences are read here at most once.
    if (!m_role)
        readSessionFromPreferences();
    QSet<int> years;
    int visible = 0;
    forEachVisibleExpense([&](const DepenseIndexEntry &entry) {
        ++visible;
        if (entry.dated)
            years.insert(entry.depense->parsedDate.date().year());
    });
    QList<int> list(years.begin(), years.end());
    std::sort(list.begin(), list.end(), std::greater<int>());
    const int current = Clock::today().year();
    // The current year is offered even with no expense in it: 2023 and 2021 become 2025, 2023,
    // 2021 when the clock says 2025.
    if (!list.contains(current))
        list.prepend(current);
    // The selected year is kept while it is in the list. If it changes, the base signature changes
    // with it and the months are rebuilt on the next read.
    if (!list.contains(m_selectedYear))
        m_selectedYear = list.first();
    m_availableYears = list;
    QStringList texts;
    for (int year : list)
        texts << QString::number(year);
    Log::write(QStringLiteral("📅 Années disponibles détectées: [%1]").arg(texts.join(QStringLiteral(", "))));
    Log::write(QStringLiteral("📅 Nombre de dépenses trouvées: %1").arg(visible));
}

void DepenseLedger::onYearChanged(int year)
{
    m_categoryFilter.reset();
    m_authorFilter.reset();
    m_dayFilter.reset();
    m_selectedYear = year;
    invalidateDepensesCache();
}

void DepenseLedger::sanitizeDayFilterForMonth(int month)
{
    if (!m_dayFilter)
        return;
    // Month 3 is April, so QDate gets 4 and the length is 30: a day filter of 31 is cleared.
    const int length = QDate(m_selectedYear, month + 1, 1).daysInMonth();
    if (*m_dayFilter > length) {
        m_dayFilter.reset();
        return;
    }
    const QList<int> days = getAvailableDaysForMonth(month);
    // In a month with no matching expense the day is kept, since there is nothing to compare it
    // with. Otherwise a day that has no expense is cleared.
    if (days.isEmpty() || days.contains(*m_dayFilter))
        return;
    m_dayFilter.reset();
}

// To be called when expenses or categories have changed: the cached months do not follow the box
// by themselves.
void DepenseLedger::bumpDepensesDataVersion()
{
    ++m_dataVersion;
    invalidateDepensesCache();
    invalidateCategoryCaches();
}

// Clears from the base downwards, as the filtered months and the options are derived from it.
void DepenseLedger::invalidateDepensesCache()
{
    m_baseSignature.reset();
    m_depensesByMonth.reset();
    invalidateCatAuthorFilteredCache();
    invalidateFilterOptionsCache();
}

// The name map and the display list come from the same box, so they are dropped together.
void DepenseLedger::invalidateCategoryCaches()
{
    m_categoryNameById.reset();
    m_displayCategories.reset();
}

void DepenseLedger::invalidateCatAuthorFilteredCache()
{
    m_catAuthorSignature.reset();
    m_filteredByMonth.clear();
    m_groupedByMonth.clear();
    m_totalByMonth.clear();
    m_daysByMonth.clear();
}

void DepenseLedger::invalidateFilterOptionsCache()
{
    m_filterOptionsSignature.reset();
    m_categoryOptions.clear();
    m_authorOptions.clear();
    m_dayOptions.clear();
    m_hasOptions = false;
}

QList<std::shared_ptr<DepenseCategory>> DepenseLedger::getDisplayCategories()
{
    // The list depends on the shop and the data version, so a change of either makes it be read
    // again.
    if (m_displayCategories && m_displayCategories->shopId == m_shopId && m_displayCategories->version == m_dataVersion)
        return m_displayCategories->list;
    QList<std::shared_ptr<DepenseCategory>> list;
    const QString shop = m_shopId.value_or(QString());
    if (auto box = Boxes::getDepenseCategories(); box.ok()) {
        for (const auto &category : box.value().values()) {
            if (!category)
                continue;
            const QString owner = category->shopId.value_or(QString());
            // A category without a shop is shown to every shop, and a session without a shop sees
            // all categories.
            if (shop.isEmpty() || owner.isEmpty() || owner == shop)
                list.append(category);
        }
    }
    m_displayCategories = DisplayCategories{m_shopId, m_dataVersion, list};
    return list;
}
