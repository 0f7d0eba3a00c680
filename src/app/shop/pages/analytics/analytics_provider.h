#pragma once

#include "models/people_records.h"
#include "models/product_record.h"
#include "models/sale_records.h"
#include "models/stock_records.h"
#include "money/sale_refunds.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class StockService;

// The figures of the statistics screen for one period (a month of the
// selected year, or the whole year) and one view. It follows the sales,
// products, stock-entry, sale-line and user boxes and recomputes 200 ms
// after the last change, or at once when the period, view or year changes.
// Each recompute notifies twice: first with the sales figures, then, after
// one turn of the event loop, with the figures that read the sale lines,
// products and stock entries (purchase costs, best sellers, stock block). Views only read what
// it caches; nothing here writes to a box or calls the server.
//
// Cancelled sales (annulation "1") and cancelled expenses count in no
// figure; they stay in allTransactionsForPeriod() only.
class AnalyticsProvider : public QObject
{
    Q_OBJECT
public:
    using Sale = std::shared_ptr<AllVente>;
    using Sales = QList<Sale>;

    static constexpr int recomputeDelayMs = 200;
    enum View { Depenses = 0, Ventes = 1, StockView = 2, Equipe = 3, Generale = 4 };
    static constexpr int wholeYear = 13;

    struct DayAmount {
        QString day; // dd/MM/yyyy
        qint64 amount = 0;
    };
    struct ModeAmount {
        QString mode;
        qint64 amount = 0;
    };
    struct FiscalSummary {
        qint64 caTtc = 0, caHt = 0, tvaCollectee = 0, ventesCount = 0, ventesAvecTva = 0;
    };
    struct TopProduct {
        QString nom;
        double quantity = 0;
        qint64 revenue = 0;
    };
    struct ExpirationInfo {
        bool isExpiring = false;
        bool isExpired = false;
        std::optional<int> daysLeft;
    };
    // One catalogue product of the stock view (services left out).
    struct StockRow {
        QString name;
        double quantity = 0;
        qint64 price = 0;
        qint64 value = 0;
        QString reference;
        std::optional<QString> expiration;
        ExpirationInfo expirationInfo;
    };
    // The general view's figures for the period.
    struct GeneralFigures {
        qint64 ca = 0;           // valid sales
        int salesCount = 0;
        qint64 expenses = 0;     // valid expenses
        qint64 purchaseCosts = 0;
        int transactions = 0;    // valid sales and expenses
        int days = 1;            // length of the period
        int reductionCount = 0;
        qint64 reductionSum = 0;
        qint64 higherPriceMargin = 0;
        int higherPriceLines = 0;
        int teamMembers = 0;
        int activeMembers = 0;
        QList<TopProduct> top;   // top ten of the valid sales
        // The purchase costs, best sellers and higher-price margin are in
        // (they follow the sales figures when the lines index is rebuilt).
        bool linesReady = false;
        qint64 vat = 0;          // the VAT the valid sales collected
        qint64 charges() const { return purchaseCosts + expenses; }
        // The sales before VAT: the VAT collected is owed, not earned.
        qint64 caHt() const { return ca - vat; }
        qint64 net() const { return caHt() - charges(); }
    };
    // One member's figures for the team view and the statement.
    struct UserStats {
        std::shared_ptr<AllUser> user;
        qint64 totalVentes = 0, totalDepenses = 0;
        int nombreVentes = 0, nombreDepenses = 0, totalTransactions = 0;
        double moyenneVente = 0, moyenneDepense = 0;
        std::optional<QString> meilleurJour; // d/M
        qint64 meilleurJourMontant = 0;
        double contributionPercent = 0;
        bool signedIn = false;
    };

    explicit AnalyticsProvider(QObject *parent = nullptr);
    ~AnalyticsProvider() override;

    void attach();
    void detach();
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Reads the token and the years, then recomputes once (both phases run
    // before it returns).
    void loadInitialData();
    void setFiltre(int filtre);
    void setVente(int vente);
    void setSelectedYear(int year);
    void refreshAvailableYears();

    int vente() const { return m_vente; }
    int filtre() const { return m_filtre; }
    int selectedYear() const { return m_selectedYear; }
    std::optional<QString> businessAuthorToken() const { return m_token; }
    const QList<int> &availableYears() const { return m_years; }
    const Sales &filteredTransactions() const { return m_filtered; }
    const Sales &allTransactionsForPeriod() const { return m_period; }
    qint64 totalSum() const { return m_totalSum; }
    double averageTransactionsPerDay() const { return m_avgPerDay; }
    const QList<DayAmount> &dailyData() const { return m_daily; }
    const QList<ModeAmount> &paymentModeData() const { return m_modes; }
    // Moves whenever a figure is worked out again from the boxes (a period
    // chosen, a box changed); another view of the same period keeps it.
    quint64 figuresVersion() const { return m_figuresVersion; }
    qint64 stockValue() const { return m_stockValue; }
    qint64 potentialSalesValue() const { return m_potentialSales; }
    qint64 potentialBenefit() const { return m_potentialBenefit; }
    int totalProducts() const { return m_totalProducts; }
    int productsInStock() const { return m_inStock; }
    int outOfStockProducts() const { return m_totalProducts - m_inStock; }
    int expiringProducts() const { return m_expiring; }
    const QHash<QString, double> &currentStocks() const { return m_currentStocks; }
    const QList<StockRow> &stockRows() const { return m_stockRows; }
    const GeneralFigures &general() const { return m_general; }
    // Members ordered for the team view (the signed-in user first).
    const QList<UserStats> &userStats() const { return m_userStats; }
    qint64 shopSalesTotal() const { return m_shopSalesTotal; }
    // The store key of a record of the period, as text.
    QString keyOf(const AllVente *sale) const { return m_keys.value(sale); }

    // The period's paid and credit sales that are not cancelled.
    Sales activeSalesForPeriod() const;
    // The period's expenses that are not cancelled.
    Sales activeExpensesForPeriod() const;
    // Days of the selected period that the shop has had: from its first
    // recorded operation (when within the period) to today (when within it).
    int periodDays() const;
    QPair<QDate, QDate> periodDateRange() const;

    // Over any records; the two that read sale lines know those of the
    // period's records only.
    // Per day, what the sales come to once their returns are taken back
    // (an expense: its amount).
    QList<DayAmount> dailyDataForSales(const Sales &sales) const;
    // What the register took of the sales, by mode and by day: each payment
    // in its own mode, what a credit sale took at once, refunds off.
    QList<ModeAmount> paymentModeDataForSales(const Sales &sales) const;
    QList<DayAmount> collectedByDayFor(const Sales &sales) const;
    // `caTtc`: what the sales come to, net of their returns; `caHt`: that
    // less the VAT it holds.
    FiscalSummary fiscalSummaryFor(const Sales &sales) const;
    // What one record counts for in the figures: a sale what it comes to
    // once its returns are taken back, an expense its amount.
    qint64 amountOf(const AllVente &sale) const;
    QList<TopProduct> topSellingProductsFor(const Sales &sales, int limit) const;
    qint64 purchaseCostsFor(const Sales &sales) const;

    static ExpirationInfo expirationInfo(const AllProduct &product, const QDate &today);
    // The team-member rule: role "3", "3.1" or "4".
    static bool isTeamMember(const AllUser &user);
    // Whether `sale` was recorded by `member` (its uid or its own token).
    static bool recordedBy(const AllVente &sale, const AllUser &member);

    // The record texts read by Money: unreadable gives nothing (or 0).
    static std::optional<qint64> readWhole(const std::optional<QString> &text);
    static double readReal(const std::optional<QString> &text);
    static double readQuantity(const std::optional<QString> &text);
    static std::optional<QDate> saleDay(const std::optional<QString> &date);

signals:
    void changed();

private:
    struct Index;
    void scheduleRecompute(bool immediate);
    void recompute(bool skipYearsReload);
    void recomputeSales();
    // The figures of the chosen view (sales or expenses) from the period read.
    void refilter();
    void recomputeStock();
    void loadAvailableYears();
    void loadToken();
    bool inPeriod(const QDate &day) const;
    std::shared_ptr<const Index> index() const;
    void computeGeneral();
    void computeGeneralLines();
    void computeTeam();
    void notify();

    StockService &m_stock;
    int m_vente = Generale;
    int m_filtre;
    int m_selectedYear;
    std::optional<QString> m_token;
    QList<int> m_years;
    Sales m_filtered, m_period;
    QDate m_firstDay; // the earliest readable date of the sales box
    QHash<const AllVente *, QString> m_keys;
    // What the returns of each sale gave back, read with the period.
    SaleRefunds::Table m_refunds;
    qint64 m_totalSum = 0;
    double m_avgPerDay = 0;
    QList<DayAmount> m_daily;
    QList<ModeAmount> m_modes;
    qint64 m_stockValue = 0, m_potentialSales = 0, m_potentialBenefit = 0;
    int m_totalProducts = 0, m_inStock = 0, m_expiring = 0;
    QHash<QString, double> m_currentStocks;
    QList<StockRow> m_stockRows;
    GeneralFigures m_general;
    QList<UserStats> m_userStats;
    qint64 m_shopSalesTotal = 0;
    mutable std::shared_ptr<const Index> m_index;
    bool m_indexStale = true;
    // The period read by the last recompute is still what the boxes hold.
    bool m_periodFresh = false;
    quint64 m_figuresVersion = 0;
    // What refilter gave for the sales view and for the others, while the
    // period is fresh.
    struct ViewFigures {
        bool valid = false;
        Sales filtered;
        qint64 total = 0;
        double avgPerDay = 0;
        QList<DayAmount> daily;
        QList<ModeAmount> modes;
    };
    ViewFigures m_viewFigures[2];
    QPair<int, int> m_indexPeriod{-1, -1};
    QTimer m_timer;
    QList<QMetaObject::Connection> m_listeners;
    quint64 m_generation = 0;
    bool m_disposed = false;
};
