#pragma once

#include "common/sales_totals.h"
#include "platform/json.h"
#include "shop/pages/boutique/shop_switch.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// A shop logo in its circle: the picture when it could be read, else the
// shop placeholder.
class ShopLogoCircle : public QWidget
{
public:
    ShopLogoCircle(const QByteArray &bytes, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// What the two shop-list screens share: the user's shops from the cached
// list (refreshed from the service), one card each with three figures, the
// current shop first and marked "Active", and the switch on a tap.
class ShopListScreen : public QWidget
{
    Q_OBJECT
public:
    enum class View { Loading, List, Empty, Error };

    View view() const { return m_view; }
    bool isLoading() const { return m_loading; }
    bool isConnected() const { return m_connected; }
    std::optional<QString> currentShopId() const { return m_currentShopId; }
    const Json &categories() const { return m_categories; }
    // The entries shown, in card order.
    const QList<Json> &cards() const { return m_cards; }
    int columnCount() const { return m_columns; }
    QString errorText() const { return m_errorText; }

    // Loads categories and shops, then shows them.
    void getAllData();
    void refreshData();
    // The card's tap.
    void tapShop(const Json &entry);
    void addShop();
    // A white glyph for the bar (the back arrow, the actions).
    static QPushButton *barButton(const QString &glyph, QWidget *parent);

signals:
    void listShown();
    void switchFinished(ShopSwitch::Outcome outcome);

protected:
    ShopListScreen(const QString &objectName, bool seller, QWidget *parent);

    QHBoxLayout *actions() const { return m_actions; }
    void setTitle(const QString &title);
    void setBackVisible(bool visible);
    virtual void loadCurrentShopId();
    void setCurrentShopId(const std::optional<QString> &id);
    virtual QWidget *buildLogo(const Json &entry, int size, QWidget *parent) const;

    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void getCategory(std::function<void()> done);
    void showBody();
    void rebuildCards();
    QWidget *buildShopCard(const Json &entry, bool current);
    // The current shop's entry from the session, for a list that lacks it.
    Json currentShopEntry() const;
    // The holder of this device's sales figures: the root view's, else one
    // of this screen's own.
    SalesTotals *salesFigures();
    // The current shop's figure for a stat key ("today", "yesterday",
    // "week") from the sales recorded here.
    qint64 localFigure(const char *key);
    void showLocalFigures();
    void alertD();
    void monitorInternet();
    void startSwitch(const Json &entry, bool setAsideUnsent);
    void afterSwitch(const ShopSwitch::Result &result, const Json &entry);
    // The way out of a switch stopped by changes the service keeps refusing.
    void offerSetAside(const Json &entry, const QString &message);

    bool m_seller;
    View m_view = View::Loading;
    bool m_loading = false;
    bool m_pending = false;
    bool m_connected = true;
    int m_refreshCounter = 0;
    int m_columns = 1;
    std::optional<QString> m_currentShopId;
    Json m_categories;
    QList<Json> m_shops;
    QList<Json> m_cards;
    QString m_errorText;

    QLabel *m_title = nullptr;
    QPushButton *m_back = nullptr;
    QHBoxLayout *m_actions = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_offline = nullptr;
    QLabel *m_offlineText = nullptr;
    QPointer<SalesTotals> m_figures;
};
