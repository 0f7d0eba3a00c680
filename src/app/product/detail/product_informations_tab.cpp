// The Informations tab of the product detail screen: picture, price that
// applies now, barcode, detailed fields and the two actions.
#include "product/detail/product.h"

#include "core/money/money.h"
#include "platform/barcode/barcode_image.h"
#include "product/detail/creat_file.h"
#include "product/detail/product_detail_widgets.h"
#include "product/detail/product_state.h"
#include "product/forms/edit_produit.h"
#include "ui/app_theme.h"
#include "ui/entrance_animations.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/product_image.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ProductDetailUi;

namespace {

QString infoText(const std::optional<QString> &text) { return text.value_or(QString()); }

// Fades in while growing from 90 % over 600 ms.
class InfoPriceEntrance : public EntranceAnimation
{
public:
    // initialize() runs from this constructor because a virtual call made while the base class is
    // still being constructed would not reach the apply() below.
    explicit InfoPriceEntrance(QWidget *child) : EntranceAnimation(child, 600, 0, nullptr) { initialize(); }

protected:
    void apply(double progress) override
    {
        // The clamp keeps the curve within its range. Halfway through, OutCubic gives 0.875, so
        // the panel is 87.5 % opaque and drawn at 98.75 % of its size.
        const double t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(progress, 0.0, 1.0));
        effect()->setState(t, 0.9 + 0.1 * t, QPointF());
    }
};

} // namespace

// Stacks the picture, a card with price, barcode and buttons, and on narrow screens the detail
// fields, then wraps the column in a scrolling page. The sizes are worked out from the width at
// the time of the call, so a later resize has no effect on widgets already built here.
QWidget *Product::buildInformationsTab(const QString &price, double margin)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("informationsTab"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(buildProductImage(margin), 0, Qt::AlignHCenter);

    auto *cardFrame = card(QStringLiteral("informationsCard"));
    auto *cardLayout = new QVBoxLayout(cardFrame);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(16);
    cardLayout->addWidget(buildPriceDisplay(price));
    // A service has no barcode section: the builder returns null for it, and adding a null widget
    // to the layout must be avoided.
    if (QWidget *barcode = buildBarcodeSection())
        cardLayout->addWidget(barcode);
    cardLayout->addWidget(buildActionButtons());
    column->addWidget(cardFrame);
    if (!isDesktop())
        column->addWidget(buildProductDetailsSection());
    column->addStretch(1);
    // The vertical margin shrinks as the window widens: 24 up to 1200 pixels, 20 above that, and
    // 16 above 1400.
    const int w = width() > 1400 ? 16 : (width() > 1200 ? 20 : 24);
    return scrollPage(QStringLiteral("informationsScroll"), content, int(margin), w, int(margin), w);
}

QWidget *Product::buildProductImage(double margin)
{
    // The picture box keeps a 16:9 shape within limits that tighten on wide windows. At 1500
    // pixels with a margin of 16, the width 1468 is cut to 200 and the height becomes 112.5,
    // stored as 112. At 1000 pixels, the width is held at 600 and the height of 337.5 is cut to
    // 250. The lower limits keep both sizes positive when the widget is still very narrow.
    const int window = width();
    double w = window - 2 * margin;
    if (window > 1400)
        w = std::min(w, 200.0);
    else if (window > 1200)
        w = std::min(w, 280.0);
    w = std::clamp(w, 60.0, 600.0);
    const double upper = window > 1400 ? 120.0 : (window > 1200 ? 160.0 : 250.0);
    const double h = std::clamp(w * 9.0 / 16.0, 100.0, upper);
    const AllProduct &p = *m_state->product();
    ProductImage::Arguments args;
    args.image = infoText(p.image);
    args.pid = infoText(p.pid);
    args.fit = ImageFit::Contain;
    args.filterQuality = FilterQuality::Medium;
    // The modification date, or else the creation date, serves as the cache key, so a changed date
    // gives the picture a new key. With neither date, the key is left unset.
    const QString tag = !infoText(p.dateModification).isEmpty() ? infoText(p.dateModification) : infoText(p.dateCreation);
    if (!tag.isEmpty())
        args.imageCacheKey = tag;
    auto *image = new ProductImage(args);
    image->setObjectName(QStringLiteral("productImage"));
    image->setFixedSize(int(w), int(h));
    image->setCornerRadius(14);
    return image;
}

// Chooses between two layouts from the price information of the record: a newer price with the old
// one struck through below it, or the single price passed in. The `price` argument is therefore
// used only when no newer price applies.
QWidget *Product::buildPriceDisplay(const QString &price)
{
    const ProductRecap::PriceInfo info = ProductRecap::getProductPriceInfo(*m_state->product());
    auto *panel = new TintFrame;
    panel->setObjectName(QStringLiteral("priceDisplay"));
    panel->setBrandFill();
    panel->setRadius(14);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(2);
    DazozFormat &money = m_state->money();
    if (info.hasNewPrice && info.newPrice && !info.newPrice->isEmpty()) {
        // A price text that reads as no amount comes back as written: escaped.
        auto *now = label(QStringLiteral("%1 <span style='font-size:14px'>XOF</span>").arg(money(*info.newPrice).toHtmlEscaped()),
                          Style::Tone::OnPrimary, 28, Style::Weight::Bold);
        now->setObjectName(QStringLiteral("newPrice"));
        // The label starts as plain text; rich text is switched on for the smaller currency span,
        // which is why the amount has to be escaped above. The old price stays plain and needs no
        // escaping.
        now->setTextFormat(Qt::RichText);
        auto *before = label(QStringLiteral("%1 XOF").arg(money(info.oldPrice)), Style::Tone::OnPrimary, 15);
        QFont struck = before->font();
        struck.setStrikeOut(true);
        before->setFont(struck);
        before->setObjectName(QStringLiteral("oldPrice"));
        column->addWidget(now, 0, Qt::AlignHCenter);
        column->addWidget(before, 0, Qt::AlignHCenter);
    } else {
        auto *only = label(QStringLiteral("%1 <span style='font-size:14px'>XOF</span>").arg(money(price).toHtmlEscaped()),
                           Style::Tone::OnPrimary, 28, Style::Weight::Bold);
        only->setObjectName(QStringLiteral("price"));
        only->setTextFormat(Qt::RichText);
        column->addWidget(only, 0, Qt::AlignHCenter);
    }
    // The animation wrapper is returned in place of the panel, so the caller's layout holds the
    // wrapper.
    return new InfoPriceEntrance(panel);
}

// Returns null for a service; a caller has to test the result before adding it to a layout.
QWidget *Product::buildBarcodeSection()
{
    if (m_state->isService())
        return nullptr;
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("barcodeSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("▥  Code-barres"), Style::Tone::Text, 14, Style::Weight::Bold));
    // A code held by the screen state takes precedence over the one in the record. With neither,
    // the code is an empty text.
    const QString code = m_state->upcean ? *m_state->upcean : infoText(m_state->product()->upcean);
    const int h = width() > 1400 ? 35 : (isDesktop() ? 45 : 40);
    // The text goes to the drawing as it stands; one that cannot be drawn
    // leaves only its text.
    const QImage bars = BarcodeImage::encode(BarcodeImage::Kind::Code128, code, 2, h);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("barcodeImage"));
    image->setAlignment(Qt::AlignCenter);
    if (!bars.isNull()) {
        // Bars wider than 400 pixels are squeezed in width alone. The fast transformation picks
        // existing pixels instead of blending them, so no grey appears between bars and gaps.
        QImage shown = bars.width() > 400 ? bars.scaled(400, h, Qt::IgnoreAspectRatio, Qt::FastTransformation) : bars;
        image->setPixmap(QPixmap::fromImage(shown));
        // On paper in both modes, with room around it: on a dark card the
        // bars would otherwise read as white ones, and a scanner wants a
        // light margin.
        Style::setColors(image, AppTheme::printColor(PrintRole::Ink), AppTheme::printColor(PrintRole::Paper), 6);
        image->setContentsMargins(16, 8, 16, 8);
    }
    column->addWidget(image, 0, Qt::AlignHCenter);
    auto *text = label(code, Style::Tone::Text, 13);
    // Two extra pixels between characters keep long digit runs readable under the bars.
    QFont spaced = text->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    text->setFont(spaced);
    text->setObjectName(QStringLiteral("barcodeText"));
    column->addWidget(text, 0, Qt::AlignHCenter);
    return section;
}

QWidget *Product::buildActionButtons()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *print = gradientButton(QStringLiteral("printButton"), QStringLiteral("▤  Imprimer"), 46);
    auto *edit = gradientButton(QStringLiteral("editButton"), QStringLiteral("✎  Modifier"), 46);
    connect(print, &QPushButton::clicked, this, [this] { openPrintDialog(); });
    connect(edit, &QPushButton::clicked, this, [this] { openEdit(); });
    layout->addWidget(print, 1);
    layout->addWidget(edit, 1);
    return row;
}

void Product::openPrintDialog()
{
    // The print view is built from the record shown at this moment. Its width limit is 450 above
    // 1400 pixels, 500 on other desktop widths and 400 below, and its height is capped at 65 % of
    // this screen: 520 for a height of 800.
    auto *view = new CreatFile(*m_state->product());
    view->setObjectName(QStringLiteral("creatFile"));
    const int maxWidth = width() > 1400 ? 450 : (isDesktop() ? 500 : 400);
    view->setMaximumWidth(maxWidth);
    view->setMaximumHeight(int(height() * 0.65));
    ModalDialog::open(this, view);
}

// Pushes the edit screen and rebuilds this one when it is popped with a true result. Without a
// Navigator above this widget, nothing happens.
void Product::openEdit()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    std::shared_ptr<AllProduct> shown = m_state->product();
    PageRoute *route = nav->push(new EditProduit(shown));
    QPointer<Product> self = this;
    // The lambda holds `shown` by shared pointer, so the record outlives the edit even if this
    // screen moves to another one meanwhile. The QPointer and the `this` context both guard
    // against the screen being destroyed before the pop. setProduct() is called although the
    // pointer is the one that was opened, because the rebuild is what brings the changed fields
    // into view.
    connect(route, &PageRoute::popped, this, [self, shown](const QVariant &result) {
        // The edit screen saves into the very record it was given.
        if (self && result.toBool())
            self->setProduct(shown);
    });
}

QWidget *Product::buildProductDetailsSection()
{
    const AllProduct &p = *m_state->product();
    const bool good = !m_state->isService();
    auto *section = card(QStringLiteral("detailsSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(label(QStringLiteral("ℹ  Informations détaillées"), Style::Tone::Accent, 15, Style::Weight::Bold));
    // One row of the table below: `goodsOnly` hides the field for a service, and `money` sends the
    // text through the amount format. A new field needs just another row there.
    struct Tile {
        QString label;
        std::optional<QString> value;
        bool goodsOnly;
        QString glyph;
        bool money;
    };
    const QList<Tile> tiles{
        {QStringLiteral("Référence"), p.reference, false, QStringLiteral("▦"), false},
        {QStringLiteral("Catégorie"), p.categorie, false, QStringLiteral("◆"), false},
        {QStringLiteral("Fournisseur"), p.fournisseur, false, QStringLiteral("⌂"), false},
        {QStringLiteral("Unité"), p.unite, false, QStringLiteral("↔"), false},
        {QStringLiteral("Seuil minimum"), p.seuilMin, true, QStringLiteral("↘"), false},
        {QStringLiteral("Seuil maximum"), p.seuilMax, true, QStringLiteral("↗"), false},
        {QStringLiteral("Prix d'achat"), p.prixAchat, true, QStringLiteral("₣"), true},
        {QStringLiteral("Description"), p.description, false, QStringLiteral("≡"), false},
    };
    int shown = 0;
    for (const Tile &tile : tiles) {
        // Absent and empty values get no tile, so the section holds just what was filled in.
        if (!tile.value || tile.value->isEmpty() || (tile.goodsOnly && !good))
            continue;
        QString value = *tile.value;
        // A purchase price that cannot be read as an amount is formatted as 0.
        if (tile.money)
            value = m_state->money()(Money::read(value).value_or(0.0)) + QStringLiteral(" XOF");
        auto *frame = new QFrame;
        frame->setObjectName(QStringLiteral("detailTile"));
        Style::setSurface(frame, Style::Surface::Subtle);
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(10, 8, 10, 8);
        row->addWidget(iconBadge(tile.glyph, ColorRole::Accent, 32), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(tile.label, Style::Tone::Secondary, 12));
        auto *valueLabel = label(value, Style::Tone::Text, 14, Style::Weight::Medium);
        valueLabel->setObjectName(QStringLiteral("detailValue"));
        valueLabel->setWordWrap(true);
        // Values are limited to four text lines plus 4 pixels; the description may grow freely.
        // The exception is found by its label text, so renaming that label in the table means
        // changing it here too.
        if (tile.label != QStringLiteral("Description"))
            valueLabel->setMaximumHeight(valueLabel->fontMetrics().lineSpacing() * 4 + 4);
        texts->addWidget(valueLabel);
        row->addLayout(texts, 1);
        frame->setAccessibleName(tile.label);
        column->addWidget(frame);
        ++shown;
    }
    // The counter tells an empty section from a filled one, since the title is already in the
    // column either way.
    if (shown == 0) {
        auto *none = label(QStringLiteral("Aucune information supplémentaire disponible"), Style::Tone::Hint, 0);
        QFont italic = none->font();
        italic.setItalic(true);
        none->setFont(italic);
        none->setObjectName(QStringLiteral("noDetails"));
        column->addWidget(none);
    }
    return section;
}
