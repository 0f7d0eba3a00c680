/*
 * Draws one product as a catalogue card that can be reused for another product. The constructor
 * builds the fixed set of labels and the picture once, and fill() then writes a product's data
 * into them, taking texts, price and stock flags from VenteCatalogue::cardData. fill() also
 * remembers its arguments, which is what lets refill() repeat it after the product's data changed.
 * Tone, frame and fading are set on each fill because the previous product may have left others
 * behind.
 */
#include "vente/product_card.h"

#include "ui/app_theme.h"
#include "ui/pictures/product_image.h"
#include "ui/style.h"
#include "vente/vente_catalogue.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *productCardChip(QWidget *parent, const QString &name, Style::Tone tone, Style::Surface surface, int padX, int padY)
{
    auto *label = Style::label(QString(), tone, 13, Style::Weight::Bold, parent);
    label->setObjectName(name);
    label->setContentsMargins(padX, padY, padX, padY);
    Style::setSurface(label, surface);
    return label;
}

void productCardSetText(QLabel *label, const QString &text)
{
    // Setting the same text again is skipped, so a refill with unchanged data leaves the label
    // alone.
    if (label->text() != text)
        label->setText(text);
}

} // namespace

ProductCard::ProductCard(QWidget *parent)
    : TintFrame(parent)
{
    Style::setSurface(this, Style::Surface::Card);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    ProductImage::Arguments none;
    none.fit = ImageFit::Cover;
    m_image = new ProductImage(none, this);
    m_image->setCornerRadius(10);
    m_image->setFixedHeight(120);
    layout->addWidget(m_image);
    m_title = Style::label(QString(), Style::Tone::Text, 14, Style::Weight::Bold, this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_title->setWordWrap(true);
    // Room for two wrapped lines and a small margin: a line spacing of 17 gives 2 * 17 + 4 = 38
    // pixels. Longer names are cut, which keeps the cards of a grid close in height.
    m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * 2 + 4);
    layout->addWidget(m_title);
    m_modeleMarque = Style::label(QString(), Style::Tone::Accent, 12, Style::Weight::Normal, this);
    m_modeleMarque->setWordWrap(true);
    m_modeleMarque->setMaximumHeight(m_modeleMarque->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(m_modeleMarque);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_type = productCardChip(this, QStringLiteral("typeChip"), Style::Tone::Accent, Style::Surface::Tinted, 8, 2);
    row->addWidget(m_type);
    m_stock = productCardChip(this, QStringLiteral("stockChip"), Style::Tone::Warning, Style::Surface::Warning, 8, 2);
    row->addWidget(m_stock);
    row->addStretch(1);
    m_price = productCardChip(this, QStringLiteral("priceChip"), Style::Tone::OnPrimary, Style::Surface::Brand, 10, 3);
    Style::setCorners(m_price, 8);
    row->addWidget(m_price);
    layout->addLayout(row);
}

ProductCard *ProductCard::build(const std::shared_ptr<AllProduct> &product, bool fullWidth, int width,
                                const PriceFormat &formatPrice)
{
    auto *card = new ProductCard;
    card->fill(product, fullWidth, width, formatPrice);
    return card;
}

void ProductCard::fill(const std::shared_ptr<AllProduct> &product, bool fullWidth, int width, const PriceFormat &formatPrice)
{
    m_product = product;
    m_fullWidth = fullWidth;
    m_width = width;
    m_formatPrice = formatPrice;
    ++m_fills;
    const CatalogueCardData data = VenteCatalogue::cardData(product);
    const QString pid = product ? product->pid.value_or(QString()) : QString();
    // A full-width card carries the key as well: pid "A1" with key 7 is named "product_card_A1_7",
    // in a grid just "product_card_A1".
    const QString name = fullWidth ? QStringLiteral("product_card_") + pid + QStringLiteral("_") + QString::number(data.key)
                                   : QStringLiteral("product_card_") + pid;
    if (objectName() != name)
        setObjectName(name);
    setProperty("pid", pid);

    // The status frame: thicker than a card's border, in the colour of what it warns of.
    const char *status = "normal";
    // The first case that holds wins, so a product that is both out of stock and expiring is
    // "red". With none, the status stays "normal" and the outline empty.
    Style::Surface surface = Style::Surface::Card;
    std::optional<ColorRole> outline;
    if (data.isExpired || data.isOutOfStock)
        status = "red", surface = Style::Surface::Expense, outline = ColorRole::Expense;
    else if (data.isExpiring)
        status = "orange", surface = Style::Surface::Warning, outline = ColorRole::Warning;
    else if (data.isBelowThreshold)
        status = "brand", surface = Style::Surface::Tinted, outline = ColorRole::Accent;
    setProperty("status", QString::fromLatin1(status));
    Style::setSurface(this, surface);
    // The border is touched only when its colour role changes; going back to no outline passes an
    // empty Tint, which replaces the previous product's colour.
    if (outline != m_outline) {
        m_outline = outline;
        setBorder(outline ? Tint(*outline) : Tint(), 1.0, 3);
    }
    // The effect is made at the first out-of-stock product and kept for the card's life. Later
    // fills only switch it on or off, so a card that never needs it has no effect installed.
    if (data.isOutOfStock && !m_faded) {
        m_faded = new QGraphicsOpacityEffect(this);
        // Out of stock: dimmed, its texts still readable.
        m_faded->setOpacity(0.8);
        setGraphicsEffect(m_faded);
    }
    if (m_faded)
        m_faded->setEnabled(data.isOutOfStock);

    if (fullWidth) {
        setMinimumWidth(0);
        // Both limits are reset because an earlier grid fill may have fixed them with
        // setFixedWidth.
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else if (this->width() != width || minimumWidth() != width || maximumWidth() != width) {
        setFixedWidth(width);
    }

    ProductImage::Arguments args = m_image->arguments();
    args.image = product ? product->image.value_or(QString()) : QString();
    args.pid = pid;
    args.fit = ImageFit::Cover;
    // The version tag goes along with the image and the pid as the cache key; without a product
    // there is none.
    args.imageCacheKey = product ? ProductImageRules::versionTag(*product) : std::nullopt;
    m_image->setArguments(args);

    productCardSetText(m_title, data.title);
    productCardSetText(m_modeleMarque, data.modeleMarque);
    m_modeleMarque->setVisible(!data.modeleMarque.isEmpty());
    productCardSetText(m_type, data.isService ? QStringLiteral("S") : QStringLiteral("P"));
    Style::setTone(m_type, data.isService ? Style::Tone::Income : Style::Tone::Accent);
    Style::setSurface(m_type, data.isService ? Style::Surface::Income : Style::Surface::Tinted);
    productCardSetText(m_stock, data.stockText);
    productCardSetText(m_price, formatPrice(data.price) + QStringLiteral(" XOF"));
}

void ProductCard::refill()
{
    // Does nothing before the first fill and after clear(), as there is then no product to show.
    if (m_product && m_formatPrice)
        fill(m_product, m_fullWidth, m_width, m_formatPrice);
}

void ProductCard::clear()
{
    // The name and the "pid" property go with the product, so a lookup by either no longer finds
    // this card.
    m_product.reset();
    setObjectName(QString());
    setProperty("pid", QVariant());
}
