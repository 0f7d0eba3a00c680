#pragma once

#include "models/product_record.h"
#include "ui/tint.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ProductImage;
class QGraphicsOpacityEffect;
class QLabel;

// The catalogue card of one product, as the counter and the table tab show
// it: picture, name, model and brand, kind, stock and price chips, and the
// status frame (expired or out of stock, expiring, below threshold). One
// card can show one product after another: `fill` changes only what
// differs, so that a search refills the cards already on screen.
class ProductCard : public TintFrame
{
    Q_OBJECT
public:
    // `formatPrice` writes the amount before " XOF".
    using PriceFormat = std::function<QString(const QString &)>;

    explicit ProductCard(QWidget *parent = nullptr);

    // A card showing `product`; the caller sets the tap (setOnTap).
    static ProductCard *build(const std::shared_ptr<AllProduct> &product, bool fullWidth, int width,
                              const PriceFormat &formatPrice);

    // Shows `product`: a fixed `width` in a grid, the row's width when `fullWidth`.
    void fill(const std::shared_ptr<AllProduct> &product, bool fullWidth, int width, const PriceFormat &formatPrice);
    // Shows nothing and answers to no product's name (a spare card of a pool).
    void clear();
    const std::shared_ptr<AllProduct> &product() const { return m_product; }
    // Fills again with the same product, shape and format (its stock or price changed).
    void refill();
    // How many times the card was filled (tests).
    int fills() const { return m_fills; }

private:
    std::shared_ptr<AllProduct> m_product;
    bool m_fullWidth = false;
    int m_width = 0;
    PriceFormat m_formatPrice;
    int m_fills = 0;
    std::optional<ColorRole> m_outline;
    ProductImage *m_image = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_modeleMarque = nullptr;
    QLabel *m_type = nullptr;
    QLabel *m_stock = nullptr;
    QLabel *m_price = nullptr;
    QGraphicsOpacityEffect *m_faded = nullptr;
};
