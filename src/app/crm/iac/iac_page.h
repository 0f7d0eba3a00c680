#pragma once

#include "crm/iac/iac_stats.h"
#include "models/organisation_records.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <memory>

class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

// "Gestion IAC": a pharmacy's payer schemes, one tab per kind (IPM,
// insurers, conventions), each card with its running figures. Follows the
// box "conventions"; the figures are taken again at every rebuild.
class IacPage : public QWidget
{
    Q_OBJECT
public:
    explicit IacPage(QWidget *parent = nullptr);
    ~IacPage() override;

    // "ipm", "assurance", then "Convention" for the third tab and any other.
    static QString typeKeyForTab(int index);
    // The schemes a tab lists: type (or "session" when absent) equal to the
    // key without regard to case, the greatest agreement date text first.
    static QList<std::shared_ptr<AllConvention>> schemesOfType(const QList<std::shared_ptr<AllConvention>> &all,
                                                              const QString &typeKey);
    // An amount of a card: whole francs, grouped, " F".
    static QString amountText(double amount);
    // A coverage percentage of a card: rounded, halves away from zero.
    static QString percentChip(double percent);

    int currentTab() const;

private:
    void rebuildTab(int index);
    void scheduleRebuild();
    void onAddPressed();
    void openDetail(const std::shared_ptr<AllConvention> &scheme);
    QWidget *buildConventionList(int index);
    QWidget *buildEmptyState(int index, QWidget *parent);
    QWidget *buildConventionCard(const std::shared_ptr<AllConvention> &scheme, const QString &typeKey,
                                 const QHash<QString, qint64> &returned, QWidget *parent);

    QTabBar *m_tabBar = nullptr;
    QStackedWidget *m_tabs = nullptr;
    QList<QScrollArea *> m_scrolls;
    // A tab whose schemes changed since it was made.
    QList<bool> m_stale;
    QMetaObject::Connection m_watch;
    bool m_rebuildPending = false;
};
