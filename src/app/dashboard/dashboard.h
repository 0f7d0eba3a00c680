#pragma once

#include "dashboard/dashboard_figures.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

class AutoSync;
class DashboardProvider;
class QFrame;
class TintFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ModalLayer;
class SalesListModel;
struct SalesListRow;
class VirtualCardGrid;

// The first tab of the home shell: the shop's figures of a chosen period,
// its transactions, the register closing and the periodic synchronisation.
class Dashboard : public QWidget
{
    Q_OBJECT
public:
    explicit Dashboard(std::function<void()> onOpenSettings, QWidget *parent = nullptr);
    ~Dashboard() override;

    static constexpr int salesDebounceMs = 1500;
    static constexpr int transactionRowHeight = 76;

    int selectedPeriod() const { return m_selectedPeriod; }
    void selectPeriod(int period);
    qint64 syncId() const { return m_syncId; }
    const DashboardIdentity &identity() const { return m_identity; }
    const std::array<DashboardRules::PeriodFigures, 5> &figures() const { return m_figures; }
    // The sales' figures are being made (SalesLedger::waiting()): the cards
    // show that they load, not amounts.
    bool figuresWaiting() const { return m_figuresWaiting; }
    const QList<Json> &paiements() const { return m_paiements; }
    int rebuildCount() const { return m_rebuilds; }
    // The wait after a sale before the screen looks at the sales (tests).
    bool salesWaitPending() const { return m_salesDebounce.isActive(); }
    // The first complete paint after the start, in ms (0 before it).
    qint64 firstPaintMs() const { return m_firstPaintMs; }

    // Loads the shop values from the preferences and rebuilds.
    void getShop();
    // Rebuilds the returned-amount table when the stored data may have changed.
    void GetAllData();
    void loadPaiements(std::function<void()> done = {});
    bool shouldShowEmptyCaisseView() const;
    bool hasOpenCaisse() const;
    QString displayName() const;
    void showCloseCaisseDialog();
    void manualSync();
    // The periodic synchronisation the screen refreshes after, handed over
    // by whoever builds it before it is first shown. Without one, the
    // dashboard runs its own.
    void setAutoSync(AutoSync *autoSync);

    // Rebuilds now (tests; the screen rebuilds by itself otherwise).
    void rebuildNow();

    // The unseen-order count last announced or looked at.
    int acknowledgedOrderCount() const { return m_ackedOrders; }
    // The red pill of unseen table orders; none below 1. The compact one
    // sits on the carousel cards.
    static QLabel *buildTableOrderBadge(int count, bool compact = false, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildHeader(QVBoxLayout *layout);
    void buildBody(QVBoxLayout *layout);
    // The body's parts, top to bottom; each keeps the widgets the refreshes fill.
    void buildSummaryCards(QVBoxLayout *column);
    void buildPeriodChips(QVBoxLayout *column);
    void buildPeriodCarousel(QVBoxLayout *column);
    QWidget *buildPaiementsHeader(QWidget *panel);
    QWidget *buildTransactionsArea(QWidget *panel);
    void scheduleRebuild();
    void rebuild();
    void refreshHeader();
    void refreshSummary();
    void refreshCarousel();
    void refreshTransactions();
    void refreshBadge();
    void refreshTableBadges();
    void onTableOrdersChanged(int count);
    // The most relevant open tab, else the restaurant's tables screen.
    void openTablesPage();
    // The row as drawn of an entry, and its widget.
    SalesListRow salesRow(const Json &entry) const;
    QWidget *transactionRow(const SalesListRow &shown);
    void openTransaction(const Json &entry);
    void openPage(QWidget *page, std::function<void(const QVariant &)> closed = {});
    void showFigureDialog(int card, int period);
    void alertOffline();
    void hookAutoSync();
    void syncPeriodToProvider();
    // The application's holder; one of its own when shown outside the root view.
    DashboardProvider *provider() const;
    QString partyName(const Json &entry) const;
    QString authorName(const Json &entry) const;

    std::function<void()> m_onOpenSettings;
    qint64 m_syncId;
    DashboardIdentity m_identity;
    std::optional<QString> m_shopName, m_phone, m_address, m_logo, m_shopId;
    bool m_creditEnabled = true;
    bool m_caisseEnabled = false;
    bool m_qrcodeEnabled = false;
    bool m_calendarEnabled = false;
    int m_selectedPeriod = 0;
    int m_ackedOrders = 0;
    QList<Json> m_paiements;
    QHash<QString, qint64> m_retours;
    bool m_refreshRunning = false;
    struct RefreshSnapshot {
        std::array<qint64, 4> counts{-1, -1, -1, -1};
        QString role, userKey;
        bool operator==(const RefreshSnapshot &) const = default;
    } m_refreshSnapshot;
    // Declared before the snapshot that looks sales up through it.
    SalesLedger m_sales;
    DashboardSnapshot m_snapshot;
    std::array<DashboardRules::PeriodFigures, 5> m_figures;
    bool m_figuresWaiting = false;
    QTimer m_salesDebounce;
    // A sale was written since the last rebuild.
    bool m_salesSinceRebuild = false;
    QTimer m_rebuildTimer;
    QPointer<AutoSync> m_autoSync;
    QPointer<AutoSync> m_givenAutoSync;
    mutable QPointer<DashboardProvider> m_ownProvider;
    mutable QPointer<DashboardProvider> m_provider;
    bool m_ownsAutoSync = false;
    int m_rebuilds = 0;
    QElapsedTimer m_sinceStart;
    qint64 m_firstPaintMs = 0;
    bool m_painted = false;

    // The logo kept on the service, once fetched (by its address).
    QString m_logoUrl;
    QPixmap m_logoPicture;
    bool m_logoFailed = false;
    void showLogoFromService(const QString &url);

    // Widgets
    QPushButton *m_logoButton = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_rdvButton = nullptr;
    QPushButton *m_iacButton = nullptr;
    QPushButton *m_carteButton = nullptr;
    QPushButton *m_creditButton = nullptr;
    QPushButton *m_notificationsButton = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_syncButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_blank = nullptr;
    QPushButton *m_mainCard = nullptr;
    QPushButton *m_depenseCard = nullptr;
    std::array<QPushButton *, 5> m_chips{};
    std::array<TintFrame *, 5> m_dots{};
    QScrollArea *m_chipRow = nullptr;
    QStackedWidget *m_carousel = nullptr;
    QPointer<QLabel> m_tablesBadge;
    std::array<QPointer<QLabel>, 5> m_carouselTablesBadges{};
    QPushButton *m_paiementsHeader = nullptr;
    QLabel *m_paiementsRange = nullptr;
    QLabel *m_paiementsTotal = nullptr;
    QStackedWidget *m_transactionsArea = nullptr;
    QLabel *m_emptyMessage = nullptr;
    VirtualCardGrid *m_rows = nullptr;
    SalesListModel *m_rowModel = nullptr;
    QPointer<ModalLayer> m_progress;
};
