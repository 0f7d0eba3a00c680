#pragma once

#include "platform/json.h"
#include "shop/pages/admin/console/admin_console_rules.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class VirtualCardGrid;

// The console's "Boutiques" tab: every shop of the statistics, newest
// first, searchable, with the follow-up badges of the console's notes and
// appointments. Only the cards in view are built.
class AdminShopsTab : public QWidget
{
    Q_OBJECT
public:
    using OpenShop = std::function<void(const Json &shop)>;

    explicit AdminShopsTab(OpenShop openShop, QWidget *parent = nullptr);

    // The statistics map (held by the console's state holder); the shops are
    // sorted here, once per change.
    void setStats(const Json *stats);
    // The per-shop counts, rebuilt by the console when notes or appointments change.
    void setFollowUp(const AdminConsoleRules::FollowUpIndex *index);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    const std::vector<const Json *> &shown() const { return m_shown; }

    // One card, as the list builds it (tests and timing).
    QWidget *buildShopCard(const Json &shop, QWidget *parent) const;

private:
    void applyFilter();

    OpenShop m_openShop;
    AdminConsoleRules::ShopList m_list;
    const AdminConsoleRules::FollowUpIndex *m_followUp = nullptr;
    std::vector<const Json *> m_shown;
    QString m_query;
    bool m_desktop = false;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QStackedWidget *m_stack = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QLabel *m_empty = nullptr;
};
