/*
 * Decides whether the user sees the stock, the home or an invitation to fill the catalogue,
 * according to the products box. StockCatalogGate stands in front of a child it is given, while
 * StockGate builds the stock screen itself when first needed. Both watch the box through
 * watchProducts() and choose the page in refresh(), so a product added from the empty view brings
 * the real content forward without a message from the form. Deleting the last product brings the
 * empty view back, unless the catalogue gate is disabled.
 */
#include "home/stock_gate.h"

#include "home/home_widgets.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/pictures/home_icons.h"
#include "ui/platform_adaptive.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "product/stock/stock.h"
#include "models/boxes.h"
#include "product/forms/my_bottom_sheet.h"
#include "ui/navigator.h"
#include "ui/page_route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

// A box that can't be had counts as an empty catalogue. A record without a type counts as a
// product, since only the exact word "Consommable", spaces around it aside, is left out.
bool shopHasProductsOrServices()
{
    auto box = Boxes::getProducts();
    if (!box.ok())
        return false;
    // One record at a time: the first product or service answers.
    const TypedBox<AllProduct> products = box.value();
    for (const StoreKey &key : products.keys()) {
        const auto product = products.get(key);
        if (product && product->tpd.value_or(QString()).trimmed() != QLatin1String("Consommable"))
            return true;
    }
    return false;
}

namespace {

// Calls `fn` after changes of the products box while `receiver` lives:
// fn(true) at once when a change stored a product or service (the shop has
// one, nothing to look up), otherwise fn(nullopt) once at the end of the
// turn, whatever the number of changes in it (a pull stores thousands).
void watchProducts(QObject *receiver, std::function<void(std::optional<bool>)> fn)
{
    // Without a box nothing is connected, and the owner then refreshes only on its own calls.
    auto box = Boxes::getProducts();
    if (!box.ok() || !box.value().box())
        return;
    // Shared by all copies of the lambdas, so that every change sees whether a call is already
    // queued. For 3000 deletions in one turn, the first queues the call and the other 2999 return.
    auto pending = std::make_shared<bool>(false);
    QObject::connect(box.value().box(), &Box::changed, receiver,
                     [receiver, fn, pending](const StoreKey &, const StoreValue &value, bool deleted) {
                         if (!deleted) {
                             const auto product = std::dynamic_pointer_cast<AllProduct>(value.toRecord());
                             if (product && product->tpd.value_or(QString()).trimmed() != QLatin1String("Consommable")) {
                                 fn(true);
                                 return;
                             }
                         }
                         if (*pending)
                             return;
                         *pending = true;
                         // Queued on the receiver, so the call is dropped if the receiver is
                         // destroyed first. The flag is cleared before fn runs, so a change made
                         // by fn itself can queue another call.
                         QMetaObject::invokeMethod(receiver, [fn, pending] {
                             *pending = false;
                             fn(std::nullopt);
                         }, Qt::QueuedConnection);
                     });
}

} // namespace

// Whether the view can be dismissed is settled here: without a callback neither the close button
// nor "Continuer sans ajouter" is built. An owner that changes its mind has to build a new view.
StockEmptyCatalogView::StockEmptyCatalogView(std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("stockEmptyCatalogView"));
    Style::setSurface(this, Style::Surface::Page);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_onDismiss) {
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(8, 8, 8, 0);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("emptyCatalogClose"));
        close->setText(HomeIcons::glyph(QStringLiteral("close")));
        close->setToolTip(QStringLiteral("Fermer"));
        close->setAutoRaise(true);
        Style::setTone(close, Style::Tone::Secondary);
        Style::setFont(close, 20);
        connect(close, &QToolButton::clicked, this, [this] {
            if (m_onDismiss)
                m_onDismiss();
        });
        bar->addStretch(1);
        bar->addWidget(close);
        outer->addLayout(bar);
    }
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *body = new QWidget(this);
    body->setMaximumWidth(480);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(body);
    m_column->setSpacing(16);
    m_column->addWidget(new GradientCircle(QStringLiteral("inventory"), 100, body), 0, Qt::AlignHCenter);
    m_title = new QLabel(QStringLiteral("Votre catalogue est vide."), body);
    m_title->setObjectName(QStringLiteral("emptyCatalogTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_title);
    m_text = new QLabel(QStringLiteral("Votre boutique n'a encore aucun produit ni service. Ajoutez au moins un article à "
                                       "votre catalogue pour accéder à la gestion du stock."),
                        body);
    m_text->setObjectName(QStringLiteral("emptyCatalogText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    Style::setTone(m_text, Style::Tone::Secondary);
    m_column->addWidget(m_text);
    auto *add = HomeWidgets::primaryButton(QStringLiteral("add"), QStringLiteral("Ajouter un produit ou service"), body);
    add->setObjectName(QStringLiteral("addProductButton"));
    connect(add, &QPushButton::clicked, this, &StockEmptyCatalogView::openAddProduct);
    m_column->addWidget(add);
    if (m_onDismiss) {
        auto *skip = HomeWidgets::textButton(QString(), QStringLiteral("Continuer sans ajouter"), body);
        skip->setText(QStringLiteral("Continuer sans ajouter"));
        skip->setObjectName(QStringLiteral("continueWithoutAdding"));
        connect(skip, &QPushButton::clicked, this, [this] {
            if (m_onDismiss)
                m_onDismiss();
        });
        m_column->addWidget(skip, 0, Qt::AlignHCenter);
    }
    row->addWidget(body, 100); // up to its maximum width, the rest to the sides
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    // Needs the column, the title and the text, so it comes after they are built.
    applyWidth();
}

// Wide gives margins of 48 with text sizes 26 and 16, otherwise 24 with 22 and 15. m_wide is unset
// at first, so the first call applies a layout whatever the answer. Later calls return early
// unless the answer changed, which keeps resizing from restyling each time.
void StockEmptyCatalogView::applyWidth()
{
    const bool wide = PlatformAdaptive::isDesktop(this);
    if (m_wide && *m_wide == wide)
        return;
    m_wide = wide;
    const int spacing = wide ? 48 : 24;
    m_column->setContentsMargins(spacing, spacing, spacing, spacing);
    Style::setFont(m_title, wide ? 26 : 22, Style::Weight::Bold);
    Style::setFont(m_text, wide ? 16 : 15);
}

void StockEmptyCatalogView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void StockEmptyCatalogView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWidth();
    // Settle the new sizes now, not on a later pass, so the first frame is right.
    if (layout())
        layout()->activate();
}

// Does nothing when no navigator is found. No result is awaited: the gates learn of a new product
// from the box.
void StockEmptyCatalogView::openAddProduct()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CustomPageRoute(new MyBottomSheet, AxisDirection::Up));
}

// The child goes into the stack and so becomes part of this widget. "Continuer sans ajouter" only
// calls onContinue: the empty view stays in front until setGateEnabled(false) is called or a
// product appears.
StockCatalogGate::StockCatalogGate(bool enabled, QWidget *child, std::function<void()> onContinue, QWidget *parent)
    : QWidget(parent)
    , m_enabled(enabled)
    , m_child(child)
    , m_onContinue(std::move(onContinue))
{
    setObjectName(QStringLiteral("stockCatalogGate"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(child);
    m_empty = new StockEmptyCatalogView([this] {
        if (m_onContinue)
            m_onContinue();
    }, this);
    m_stack->addWidget(m_empty);
    watchProducts(this, [this](std::optional<bool> has) { refresh(has); });
    refresh();
}

void StockCatalogGate::setGateEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    refresh();
}

// Read from the stack itself, so it can't disagree with what is displayed.
bool StockCatalogGate::isBlocking() const
{
    return m_stack->currentWidget() == m_empty;
}

// Disabled, the gate shows the child whatever the catalogue holds. Enabled, a given answer
// prevails over the one read from the box, and an empty catalogue blocks.
void StockCatalogGate::refresh(std::optional<bool> hasProducts)
{
    if (!m_enabled) {
        m_stack->setCurrentWidget(m_child.data());
        return;
    }
    const bool blocked = !hasProducts.value_or(shopHasProductsOrServices());
    m_stack->setCurrentWidget(blocked ? static_cast<QWidget *>(m_empty) : m_child.data());
}

StockGate::StockGate(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StockGate"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    watchProducts(this, [this](std::optional<bool> has) { refresh(has); });
    // The gate isn't visible yet, so this builds nothing. showEvent() makes the first real choice.
    refresh();
}

bool StockGate::showsStock() const
{
    return m_stock && m_stack->currentWidget() == m_stock;
}

void StockGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// Builds the stock screen once and keeps it. If the catalogue empties and fills again, the same
// screen returns with its state.
void StockGate::showStock()
{
    if (!m_stock) {
        m_stock = new Stock(this);
        m_stack->addWidget(m_stock);
    }
    m_stack->setCurrentWidget(m_stock);
}

void StockGate::refresh(std::optional<bool> hasProducts)
{
    // Hidden and not built yet: its first show decides.
    if (!m_stock && !isVisible())
        return;
    if (hasProducts.value_or(shopHasProductsOrServices())) {
        showStock();
        return;
    }
    // A way back only when something lies below the screen holding the gate.
    Navigator *nav = Navigator::enclosing(this);
    // At depth 1 the holding screen is the last one, and popping it would leave nothing to return
    // to. At depth 2 or more the view gets its dismiss buttons.
    const bool canGoBack = nav && nav->depth() > 1;
    // The dismiss buttons are fixed when the view is built, so a change in canGoBack calls for a
    // new view. Otherwise the existing one is reused.
    if (!m_empty || m_emptyHasDismiss != canGoBack) {
        if (m_empty)
            m_empty->deleteLater();
        // The callback may outlive the gate, so it holds a guarded pointer. It looks the navigator
        // up at the click, as the gate may have moved since.
        QPointer<StockGate> self(this);
        std::function<void()> dismiss;
        if (canGoBack) {
            dismiss = [self] {
                if (!self)
                    return;
                if (Navigator *n = Navigator::enclosing(self))
                    n->pop();
            };
        }
        m_empty = new StockEmptyCatalogView(dismiss, this);
        m_emptyHasDismiss = canGoBack;
        m_stack->addWidget(m_empty);
    }
    m_stack->setCurrentWidget(m_empty);
}
