#pragma once

#include "platform/json.h"
#include "shop/pages/admin/console/shop_activity.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QTabWidget;
class QVBoxLayout;

// The console's follow-up page of one shop: its follow-up, catalogue,
// statistics and history tabs. The shop's activity is loaded once when the
// page opens (and again on "Réessayer"); the figures and the history are
// computed when a load or a deletion changes the lists, not at each drawing.
class ShopCrmPage : public QWidget
{
    Q_OBJECT
public:
    explicit ShopCrmPage(const Json &shop, QWidget *parent = nullptr);

    QString shopId() const { return m_shopId; }
    QString shopName() const;
    bool isLoadingShopDetails() const { return m_loading; }
    bool shopDetailsLoaded() const { return m_loaded; }
    std::optional<QString> shopDetailsError() const { return m_error; }
    const ShopActivity::Lists &lists() const { return m_lists; }
    const ShopActivity::Stats &stats() const { return m_stats; }
    bool isPrimaryAdmin() const { return m_isPrimaryAdmin; }
    QString statsPeriod() const { return m_statsPeriod; }
    // The interactions one history tab shows.
    std::vector<ShopActivity::Interaction> historyOf(const QString &filter) const;

    // Loads the shop's activity; `done` runs when the load has ended.
    void fetchShopDetails(std::function<void()> done = {});
    // Asks for confirmation, then deletes one history entry on the service.
    void deleteInteraction(const ShopActivity::Interaction &interaction);

signals:
    void shopDetailsChanged();

private:
    void buildHeader(QVBoxLayout *root);
    void recompute();
    void redraw();
    void drawStats();
    void drawHistory();
    QWidget *errorView();
    QWidget *statCard(const QString &key, const QString &label, const QString &value, const QString &icon,
                      Hue color);
    QWidget *historyList(const QString &filter);
    QWidget *interactionCard(const ShopActivity::Interaction &interaction);
    void sendDelete(const ShopActivity::Interaction &interaction);

    Json m_shop;
    QString m_shopId;
    QString m_statsPeriod = QStringLiteral("month");
    ShopActivity::Lists m_lists;
    ShopActivity::Stats m_stats;
    std::vector<ShopActivity::Interaction> m_interactions;
    bool m_loading = false;
    bool m_loaded = false;
    std::optional<QString> m_error;
    bool m_isPrimaryAdmin = false;
    int m_historyIndex = 0;

    QTabWidget *m_tabs = nullptr;
    QVBoxLayout *m_statsLayout = nullptr;
    QVBoxLayout *m_historyLayout = nullptr;
};
