#pragma once

#include "product/stock/stock_state.h"

#include <QFrame>
#include <QString>

class QLabel;

// One product of the Stock tab's grid, drawn from its card model.
class StockProductCard : public QFrame
{
    Q_OBJECT
public:
    StockProductCard(const AllProduct &product, const StockProductCardVm &vm, bool compact, bool opening,
                     QWidget *parent = nullptr);

    // "Coca Cola 33cl" for "COCA COLA 33CL"; other names as typed, trimmed.
    static QString formatProductTitle(const QString &title);
    // "Service", else the category, else the brand, else "".
    static QString productSubtitle(const AllProduct &product, bool isService);
    // 12, 0, -3 as whole numbers; 2.5 and 2.96 with one decimal (2.5, 3.0).
    static QString stockQuantityText(double stock);
    // The badge of the first state that holds, "" when none.
    static QString statusBadgeText(const StockProductCardVm &vm);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_picture = nullptr;
    QLabel *m_badge = nullptr;
    QWidget *m_overlay = nullptr;
    bool m_outOfStock = false;
};
