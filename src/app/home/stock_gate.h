#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

// True when a product record has a type other than "Consommable": products
// and services count, consumables do not.
bool shopHasProductsOrServices();

// What a shop without any product or service sees in place of the stock.
class StockEmptyCatalogView : public QWidget
{
    Q_OBJECT
public:
    explicit StockEmptyCatalogView(std::function<void()> onDismiss, QWidget *parent = nullptr);

    bool hasDismiss() const { return bool(m_onDismiss); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void openAddProduct();
    void applyWidth();
    std::optional<bool> m_wide;

    std::function<void()> m_onDismiss;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
};

// In front of the whole home while the catalogue is empty, until the user
// adds an article or continues without.
class StockCatalogGate : public QWidget
{
    Q_OBJECT
public:
    StockCatalogGate(bool enabled, QWidget *child, std::function<void()> onContinue, QWidget *parent = nullptr);

    bool isGateEnabled() const { return m_enabled; }
    void setGateEnabled(bool enabled);
    // The empty-catalogue view is in front.
    bool isBlocking() const;

private:
    void refresh(std::optional<bool> hasProducts = std::nullopt);

    bool m_enabled;
    QPointer<QWidget> m_child;
    std::function<void()> m_onContinue;
    QStackedLayout *m_stack = nullptr;
    QPointer<StockEmptyCatalogView> m_empty;
};

// The content of the "Stock" destination.
class StockGate : public QWidget
{
    Q_OBJECT
public:
    explicit StockGate(QWidget *parent = nullptr);

    // The stock screen is shown (it is built at the first show of the gate
    // once the shop has something to stock).
    bool showsStock() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh(std::optional<bool> hasProducts = std::nullopt);
    void showStock();

    QStackedLayout *m_stack = nullptr;
    QWidget *m_stock = nullptr;
    QPointer<StockEmptyCatalogView> m_empty;
    bool m_emptyHasDismiss = false;
};
