#pragma once

#include "models/organisation_records.h"
#include "models/sale_records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// One visible expense as every view of the expenses screen reads it.
struct DepenseEntry {
    QString vid;
    QString date;       // as stored
    QString montant;    // as stored
    QString motif;
    QString type;
    QString auteur;
    QString justificatif;
    std::optional<QString> categoryId;
    QDateTime parsedDate;
    QString authorName;
    QString formattedTime; // "HH:mm"
    QString formattedDate; // "dd/MM/yyyy"
    qint64 amount = 0;     // montant read leniently, 0 when unreadable

    QString categoryKey() const { return categoryId.value_or(QString()); }
};
using DepenseRef = std::shared_ptr<const DepenseEntry>;
using DepenseGroup = std::pair<QString, QList<DepenseRef>>;

struct DepenseIndexEntry;

// An entry of a filter list: a null key stands for "all".
struct DepenseFilterOption {
    QVariant key;
    QString label;
};
using DepenseFilterOptions = QList<DepenseFilterOption>;

// The data side of the expenses screen: which expenses the session may see,
// their split into the months of one year, the category and author filters,
// groups, totals, option lists and the years offered. Everything is cached
// against the values it was computed for, so a redraw that asks for the same
// month many times pays one comparison; only a change of year, session or
// data (an expense recorded here) reads the sales box again. Months are 0
// (January) to 11.
class DepenseLedger
{
public:
    DepenseLedger();

    // Session values (preferences "role", "uid", "token", "shopid").
    void setSession(const std::optional<QString> &role, const std::optional<QString> &uid,
                    const std::optional<QString> &token, const std::optional<QString> &shopId);
    void readSessionFromPreferences();
    bool hasSession() const { return m_role.has_value(); }
    std::optional<QString> shopId() const { return m_shopId; }
    std::optional<QString> token() const { return m_token; }

    int selectedYear() const { return m_selectedYear; }
    const QList<int> &availableYears() const { return m_availableYears; }
    int dataVersion() const { return m_dataVersion; }

    std::optional<QString> categoryFilter() const { return m_categoryFilter; }
    std::optional<QString> authorFilter() const { return m_authorFilter; }
    std::optional<int> dayFilter() const { return m_dayFilter; }

    // Reading.
    void ensureBaseDepensesCache();
    void ensureCatAuthorFilteredMonth(int month);
    QList<DepenseRef> baseMonth(int month);
    QList<DepenseRef> getFilteredDepenses(int month);
    int getFilteredMonthCount(int month) { return int(getFilteredDepenses(month).size()); }
    qint64 getFilteredMonthTotal(int month);
    QList<DepenseGroup> getGroupedDepenses(int month);
    QList<int> getAvailableDaysForMonth(int month);

    void ensureFilterOptionsCache(int month);
    const DepenseFilterOptions &categoryFilterOptions() const { return m_categoryOptions; }
    const DepenseFilterOptions &authorFilterOptions() const { return m_authorOptions; }
    const DepenseFilterOptions &dayFilterOptions() const { return m_dayOptions; }
    DepenseFilterOptions buildCategoryFilterOptions(int month);
    DepenseFilterOptions buildAuthorFilterOptions(int month, const std::optional<QString> &category);
    DepenseFilterOptions buildDayFilterOptions(int month, const std::optional<QString> &author,
                                               const std::optional<QString> &category);
    int countDepensesForFilters(int month, const std::optional<QString> &author,
                                const std::optional<QString> &category, const std::optional<int> &day);

    int activeFilterCount() const;
    QString categoryName(const std::optional<QString> &id);
    QString authorName(const QString &id);
    QString activeFilterLabel(const std::optional<QString> &category);

    // Groups a list by category: the group without category first, then by
    // category name (character codes), each group in list order.
    QList<DepenseGroup> groupDepensesByCategory(const QList<DepenseRef> &list);

    // Changing.
    void onCategoryFilterChanged(const std::optional<QString> &id);
    void onAuthorFilterChanged(const std::optional<QString> &id);
    void onDayFilterChanged(const std::optional<int> &day);
    void clearListFilters();
    void applyListFilters(const std::optional<QString> &author, const std::optional<QString> &category,
                          const std::optional<int> &day);
    void loadAvailableYears();
    void onYearChanged(int year);
    void sanitizeDayFilterForMonth(int month);

    // Cache contract of the writers.
    void bumpDepensesDataVersion();
    void invalidateDepensesCache();
    void invalidateCategoryCaches();
    void invalidateCatAuthorFilteredCache();
    void invalidateFilterOptionsCache();

    // The categories offered in the current shop, in store order.
    QList<std::shared_ptr<DepenseCategory>> getDisplayCategories();

    // How often the months were split from the box and a month was filtered
    // (the benchmark and the cache tests read them).
    int baseBuildCount() const { return m_baseBuilds; }
    int monthFilterCount() const { return m_monthFilters; }

    // The role as a whole number; 0 when absent or not a whole number.
    static int roleNumber(const std::optional<QString> &role);

private:
    struct BaseSignature {
        int year = 0;
        int version = 0;
        std::optional<QString> role, uid, token;
        bool operator==(const BaseSignature &) const = default;
    };
    struct CatAuthorSignature {
        BaseSignature base;
        std::optional<QString> category, author;
        bool operator==(const CatAuthorSignature &) const = default;
    };
    struct OptionsSignature {
        CatAuthorSignature catAuthor;
        int month = 0;
        bool operator==(const OptionsSignature &) const = default;
    };
    BaseSignature baseSignature() const;
    CatAuthorSignature catAuthorSignature() const;
    void ensureLookupMaps();
    bool isVisible(const QString &auteur, int role) const;
    // Every expense of the sales box that the session may see, in box order.
    void forEachVisibleExpense(const std::function<void(const DepenseIndexEntry &)> &fn) const;
    bool matchesCatAuthor(const DepenseEntry &entry) const;
    bool matchesDay(const DepenseEntry &entry) const;
    QList<DepenseRef> applyDayFilter(const QList<DepenseRef> &list) const;
    int categoryOrder(const QString &a, const QString &b);

    int m_selectedYear;
    QList<int> m_availableYears;
    std::optional<QString> m_role, m_uid, m_token, m_shopId;
    int m_dataVersion = 0;

    std::optional<BaseSignature> m_baseSignature;
    std::optional<std::array<QList<DepenseRef>, 12>> m_depensesByMonth;
    std::optional<QHash<QString, QString>> m_userNameById;
    std::optional<QHash<QString, QString>> m_categoryNameById;

    std::optional<QString> m_categoryFilter;
    std::optional<QString> m_authorFilter;
    std::optional<int> m_dayFilter;

    std::optional<CatAuthorSignature> m_catAuthorSignature;
    QHash<int, QList<DepenseRef>> m_filteredByMonth;
    QHash<int, QList<DepenseGroup>> m_groupedByMonth;
    QHash<int, qint64> m_totalByMonth;
    QHash<int, QList<int>> m_daysByMonth;

    std::optional<OptionsSignature> m_filterOptionsSignature;
    DepenseFilterOptions m_categoryOptions, m_authorOptions, m_dayOptions;
    bool m_hasOptions = false;

    struct DisplayCategories {
        std::optional<QString> shopId;
        int version = 0;
        QList<std::shared_ptr<DepenseCategory>> list;
    };
    std::optional<DisplayCategories> m_displayCategories;

    int m_baseBuilds = 0;
    int m_monthFilters = 0;
};
