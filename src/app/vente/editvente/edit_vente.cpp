/*
 * Draws the screen for editing a sale: a bar with a back button above a body that, by width, is
 * either a catalogue beside a cart panel or a single cart column. Taps and scans go to the
 * EditVenteState held in m_state; its changed signal queues one redraw, which rebuilds the cart
 * widgets from the state's lines, while amountsChanged goes straight to updateAmounts. Nothing is
 * drawn until the first turn of the event loop sets m_built. While the state is saving, a veil
 * covers the body and the back button is disabled. A finished save closes the pages down to the
 * first and opens the receipt.
 */
#include "vente/editvente/edit_vente.h"

#include "common/dazoz_format.h"
#include "core/money/money.h"
#include "platform/log.h"
#include "services/providers_refresh.h"
#include "services/sale/cart_line.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/pictures/product_image.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

// The function-local static is built on first use and shared by the whole process. It holds an
// empty function until setOpenReceipt fills it, so onSaveFinished tests it before calling.
EditVente::OpenReceipt &editVenteReceiptOpener()
{
    static EditVente::OpenReceipt open;
    return open;
}

// The object name is set only when one is given, so unnamed labels keep Qt's empty default. The
// parent owns the returned label.
QLabel *editVenteLabel(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent,
                       const QString &name = {})
{
    QLabel *l = Style::label(text, tone, pixelSize, weight, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// A small chip on a card: a pale panel behind a short text.
QLabel *editVenteChip(const QString &text, Style::Surface surface, Style::Tone tone, int pixelSize, QWidget *parent,
                      const QString &name = {})
{
    QLabel *l = editVenteLabel(text, tone, pixelSize, Style::Weight::Normal, parent, name);
    Style::setSurface(l, surface);
    l->setContentsMargins(6, 1, 6, 1);
    return l;
}

} // namespace

// The layer that covers the body while a save runs: it takes every tap.
class EditVenteOverlay : public TintVeil
{
public:
    // Builds the card once, centred by a stretch above and below it. Both animations are only
    // configured here; they start in setShown, and the layer stays hidden until then.
    explicit EditVenteOverlay(QWidget *parent) : TintVeil(parent)
    {
        setObjectName(QStringLiteral("savingOverlay"));
        // Mouse events that end on this layer do not climb on to the parent widget, whatever their
        // accepted state.
        setAttribute(Qt::WA_NoMousePropagation);
        auto *outer = new QVBoxLayout(this);
        auto *card = new Card(this, Style::Surface::PlainCard);
        card->setObjectName(QStringLiteral("savingCard"));
        card->setFixedWidth(320);
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(32, 32, 32, 32);
        v->setSpacing(0);
        auto *badge = new QLabel(card);
        badge->setFixedSize(80, 80);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 40, AppTheme::color(ColorRole::OnPrimary)));
        Style::setSurface(badge, Style::Surface::Brand);
        Style::setCorners(badge, 40);
        v->addWidget(badge, 0, Qt::AlignHCenter);
        v->addSpacing(24);
        v->addWidget(new Spinner(60, 4, card), 0, Qt::AlignHCenter);
        v->addSpacing(24);
        m_title = editVenteLabel(QStringLiteral("Création de la vente"), Style::Tone::Text, 20, Style::Weight::Bold, card,
                                 QStringLiteral("savingTitle"));
        m_title->setAlignment(Qt::AlignCenter);
        v->addWidget(m_title);
        v->addSpacing(8);
        auto *wait = editVenteLabel(QStringLiteral("Veuillez patienter..."), Style::Tone::Secondary, 14, Style::Weight::Normal, card);
        wait->setAlignment(Qt::AlignCenter);
        v->addWidget(wait);
        v->addSpacing(16);
        auto *dots = new QHBoxLayout;
        dots->addStretch();
        // The dots are bare widgets that draw nothing themselves: eventFilter paints them, and a
        // dot's position in m_dots sets its phase. The 16 pixel box leaves room around a circle
        // whose radius is 4 at most.
        for (int i = 0; i < 3; ++i) {
            auto *dot = new QWidget(card);
            dot->setFixedSize(16, 16);
            m_dots << dot;
            dots->addWidget(dot);
        }
        dots->addStretch();
        v->addLayout(dots);
        outer->addStretch();
        outer->addWidget(card, 0, Qt::AlignHCenter);
        outer->addStretch();

        m_dotsAnimation = new QVariantAnimation(this);
        m_dotsAnimation->setStartValue(0.0);
        m_dotsAnimation->setEndValue(1.0);
        m_dotsAnimation->setDuration(1200);
        // A loop count of -1 repeats until stop() is called, so setShown has to end both
        // animations.
        m_dotsAnimation->setLoopCount(-1);
        // m_t must be stored before the dots are updated, because each repaint reads it in
        // eventFilter to work out the look of its dot.
        connect(m_dotsAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_t = value.toDouble();
            for (QWidget *dot : m_dots)
                dot->update();
            update();
        });
        m_pulse = new QVariantAnimation(this);
        m_pulse->setStartValue(0.95);
        // The middle key brings the value back to where it began, so the endless loop has no jump
        // at its seam.
        m_pulse->setKeyValueAt(0.5, 1.0);
        m_pulse->setEndValue(0.95);
        m_pulse->setDuration(2000);
        m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
        m_pulse->setLoopCount(-1);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            QFont f = m_title->font();
            // The factor runs from 0.95 to 1.0, so the size goes from 19 to 20 pixels and, once
            // rounded, takes just those two values. The lower bound of 1 is there because Qt
            // rejects a pixel size of zero or less.
            f.setPixelSize(std::max(1, int(std::lround(20 * value.toDouble()))));
            m_title->setFont(f);
        });
        // Installing the filter is what makes the dots visible, and it avoids a widget class just
        // for them.
        for (QWidget *dot : m_dots)
            dot->installEventFilter(this);
        hide();
    }

    // Called at each redraw with the current saving state. When the visibility already matches it
    // returns at once, so repeated redraws during a save do not disturb the running animations.
    void setShown(bool shown)
    {
        if (shown == isVisible())
            return;
        setVisible(shown);
        if (shown) {
            // The body widgets are created after this layer and later siblings stack on top in Qt,
            // so the layer must be raised when shown to lie above them.
            raise();
            m_dotsAnimation->start();
            m_pulse->start();
        } else {
            // Stopped animations no longer fire timers or request repaints while the layer is
            // hidden.
            m_dotsAnimation->stop();
            m_pulse->stop();
        }
    }

protected:
    // Replaces the painting of the dots. A paint event on a widget found in m_dots is drawn here
    // and consumed by returning true, so the dot's own paint handler is not run. Everything else
    // goes on to the base class.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *dot = static_cast<QWidget *>(watched);
            const int i = int(m_dots.indexOf(dot));
            if (i >= 0) {
                const EditVente::DotLook look = EditVente::dotLook(m_t, i);
                QPainter p(dot);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(AppTheme::withAlpha(AppTheme::color(ColorRole::Accent), look.opacity));
                // The scale lies between 0.8 and 1.0, so the radius goes from 3.2 to 4 pixels
                // around the centre of the dot.
                const double r = 4 * look.scale;
                p.drawEllipse(QPointF(dot->width() / 2.0, dot->height() / 2.0), r, r);
                return true;
            }
        }
        return TintVeil::eventFilter(watched, event);
    }
    // Labels inside the card ignore mouse presses, which then climb to this layer and end here.
    // Accepting the press also makes this widget receive the matching release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    QLabel *m_title = nullptr;
    // Kept in left to right order, since the index is passed to dotLook as the phase. The card
    // owns the widgets.
    QList<QWidget *> m_dots;
    QVariantAnimation *m_dotsAnimation = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    // Progress of the dot cycle from 0 to 1, written by the animation and read while painting.
    double m_t = 0;
};

EditVente::DotLook EditVente::dotLook(double t, int index)
{
    double p = std::fmod(t + 0.2 * index, 1.0);
    // fmod keeps the sign of its first argument, so a negative t is shifted back into the range
    // from 0 to 1. For example -0.25 becomes 0.75.
    if (p < 0)
        p += 1.0;
    // Folds the cycle at its middle: p = 0.75 gives the same 0.25 as p = 0.25, so s never exceeds
    // 0.5 and both results peak at 1.0.
    const double s = p < 0.5 ? p : 1.0 - p;
    return {std::clamp(1.4 * s + 0.3, 0.3, 1.0), std::clamp(0.4 * s + 0.8, 0.8, 1.0)};
}

// Applies to every instance of this screen, including those already open, because the function is
// read only when a save ends. Passing an empty function brings back the default receipt route.
void EditVente::setOpenReceipt(OpenReceipt open)
{
    editVenteReceiptOpener() = std::move(open);
}

// Builds the parts that stay for the life of the screen: the bar, the body host and the overlay.
// The body itself comes from redraw, which replaces it when the layout changes. The state takes
// over the shared sale and the key by move, so the parameters must not be used after the
// initialiser list.
EditVente::EditVente(const Json &selected, qint64 sum, const Json &allC, std::shared_ptr<AllVente> vente,
                     std::optional<StoreKey> venteKey, QWidget *parent)
    : QWidget(parent),
      m_state(std::make_unique<EditVenteState>(selected, sum, allC, std::move(vente), std::move(venteKey)))
{
    setObjectName(QStringLiteral("editVente"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editVenteAppBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 16, 0);
    m_back = new QPushButton(bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setText(QStringLiteral("←"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_back, Style::Button::OnBrand);
    Style::setFont(m_back, 22);
    connect(m_back, &QPushButton::clicked, this, [this] {
        // The saving state is tested here as well as in redraw, because redraw runs a turn later
        // and the button can still be enabled for a moment after a save begins.
        if (m_state->isSaving())
            return;
        // Without an enclosing navigator there is no page to leave, and the click does nothing.
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barLayout->addWidget(m_back);
    m_title = new QLabel(QStringLiteral("Modifier la vente"), bar);
    m_title->setObjectName(QStringLiteral("editVenteTitle"));
    Style::setTone(m_title, Style::Tone::OnPrimary);
    barLayout->addWidget(m_title);
    barLayout->addStretch();
    root->addWidget(bar);

    m_bodyHost = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_bodyHost, 1);
    // The overlay is a child of the body host but not part of its layout, so its geometry is set
    // by hand in resizeEvent and redraw. As it covers only the body, the bar needs its own guard
    // during a save.
    m_overlay = new EditVenteOverlay(m_bodyHost);

    // Structural changes go through the queued redraw, so a button that triggers one is not
    // replaced while its own click handler is still on the stack. Amounts are updated directly,
    // without rebuilding widgets.
    connect(m_state.get(), &EditVenteState::changed, this, &EditVente::scheduleRedraw);
    connect(m_state.get(), &EditVenteState::amountsChanged, this, &EditVente::updateAmounts);
    connect(m_state.get(), &EditVenteState::saveFinished, this, &EditVente::onSaveFinished);
    connect(m_state.get(), &EditVenteState::saveFailed, this,
            [this](const QString &message) { showSnackBar(this, message, SnackBar::Kind::Error, 5000); });
    connect(m_state.get(), &EditVenteState::notice, this, [this](const QString &message, bool error) {
        showSnackBar(this, message, error ? SnackBar::Kind::Error : SnackBar::Kind::Warning, error ? 8000 : 4000);
    });

    // The suppliers are refreshed beside the loading; the lines are already
    // there and nothing on this screen waits for the answer.
    ProvidersRefresh::refresh(this, [] {}, 15000);

    // The first drawing waits for the event loop, by which time a caller has usually placed the
    // widget and given it a width. With this as the context object, the call is dropped if the
    // screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_built = true;
        redraw();
    });
}

EditVente::~EditVente() = default;

// Keeps the overlay matched to the body and asks for a redraw only when the width crosses the
// desktop limit. Resizing within one layout leaves the widgets as they are.
void EditVente::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(m_bodyHost->rect());
    // Only the layout follows the width; the amounts never depend on it.
    if (m_built && PlatformAdaptive::isDesktop(double(width())) != m_desktop)
        scheduleRedraw();
}

// Merges several changes into one redraw: three signals in the same turn set the flag once and
// start one timer. The flag is cleared before redraw runs, so a change signalled during the redraw
// queues another instead of being lost.
void EditVente::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        m_redrawPending = false;
        redraw();
    });
}

// Draws without waiting for the event loop. A timer that is already queued still fires and draws
// once more.
void EditVente::redrawNow()
{
    m_redrawPending = false;
    redraw();
}

// Brings the widgets in line with the state. The outer frame is kept while the layout stays the
// same, which preserves the search field and its focus; the cart part is rebuilt each time. Before
// m_built is set it does nothing, and the queued first call draws what was skipped.
void EditVente::redraw()
{
    if (!m_built)
        return;
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));
    m_back->setEnabled(!m_state->isSaving());
    Style::setFont(m_title, desktop ? 22 : 20, Style::Weight::Bold);

    // True on the first drawing and whenever the width has moved to the other layout. m_desktop is
    // updated here, and resizeEvent compares against it.
    if (!m_body || desktop != m_desktop) {
        m_desktop = desktop;
        if (m_body) {
            m_bodyLayout->removeWidget(m_body);
            // Deletion is deferred because redraw may have been reached from code running inside
            // one of these widgets.
            m_body->deleteLater();
        }
        // A real signature contains separators and is never empty, so clearing it forces the
        // product list to be filled in the new frame.
        m_productSignature.clear();
        // The old panel is a child of the body being deleted and goes with it. Were the pointer
        // kept, the steps below would try to remove that panel from the new host's layout.
        m_cartPanel = nullptr;
        if (desktop) {
            m_body = buildPOSLayout();
        } else {
            // A frame whose content is rebuilt at each redraw.
            m_body = new QWidget(m_bodyHost);
            m_body->setObjectName(QStringLiteral("mobileLayout"));
            auto *fv = new QVBoxLayout(m_body);
            fv->setContentsMargins(0, 0, 0, 0);
            // In the narrow layout the frame itself hosts the cart content. The three catalogue
            // pointers are cleared because their widgets belonged to the desktop body, which may
            // be awaiting deletion.
            m_cartHost = m_body;
            m_searchField = nullptr;
            m_productScroll = nullptr;
            m_productHost = nullptr;
        }
        m_bodyLayout->addWidget(m_body);
    }
    if (m_desktop) {
        rebuildProductList();
        // The cast relies on m_cartHost having a QVBoxLayout, which both layouts give it. Another
        // layout type there would make the cast invalid.
        auto *hostLayout = static_cast<QVBoxLayout *>(m_cartHost->layout());
        if (m_cartPanel) {
            hostLayout->removeWidget(m_cartPanel);
            m_cartPanel->deleteLater();
        }
        m_cartPanel = buildPaymentSection(true);
        // The name carries the number of lines, so a cart of three gives cart_panel_editvente_3.
        m_cartPanel->setObjectName(QStringLiteral("cart_panel_editvente_%1").arg(m_state->selected.size()));
        hostLayout->addWidget(m_cartPanel);
    } else {
        auto *hostLayout = static_cast<QVBoxLayout *>(m_cartHost->layout());
        if (m_cartPanel) {
            hostLayout->removeWidget(m_cartPanel);
            m_cartPanel->deleteLater();
        }
        m_cartPanel = buildMobileLayout();
        hostLayout->addWidget(m_cartPanel);
    }
    // The geometry is refreshed before the overlay is shown.
    m_overlay->setGeometry(m_bodyHost->rect());
    m_overlay->setShown(m_state->isSaving());
    // Comes last so that it acts on the panel just built and not on the one being deleted.
    updateAmounts();
    emit redrawn();
}

// ---- Desktop layout ---------------------------------------------------------

QWidget *EditVente::buildPOSLayout()
{
    // Builds the frame of the wide layout and sets m_searchField, m_productScroll and m_cartHost.
    // It adds neither products nor cart lines: redraw does that next, and can then refresh them
    // without touching the search field.
    auto *w = new QWidget(m_bodyHost);
    w->setObjectName(QStringLiteral("posLayout"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(w);
    auto *lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    auto *band = new QWidget(left);
    // The surface colour from the palette: a plain band.
    band->setBackgroundRole(QPalette::Base);
    band->setAutoFillBackground(true);
    auto *bl = new QHBoxLayout(band);
    const int pad = int(PlatformAdaptive::horizontalPadding(double(width())));
    bl->setContentsMargins(pad, pad / 2, pad, pad / 2);
    m_searchField = new SearchField(QStringLiteral("Rechercher un produit..."), band);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    // The text comes from the state so that a query survives a switch to the narrow layout and
    // back. It is set before the signal is connected, so restoring it does not count as a new
    // search.
    m_searchField->setText(m_state->searchQuery());
    m_searchField->setMinimumHeight(44);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { m_state->setSearchQuery(text); });
    bl->addWidget(m_searchField, 1);
    QPushButton *scan = VenteWidgets::iconButton(VenteIcons::Icon::Scanner, Style::Button::Brand, 44, QStringLiteral("scanButton"), band);
    Style::setShape(scan, 12, 0, 0);
    scan->setCursor(Qt::PointingHandCursor);
    connect(scan, &QPushButton::clicked, this, &EditVente::scanCodeBarre);
    bl->addWidget(scan);
    lv->addWidget(band);

    m_productScroll = new QScrollArea(left);
    m_productScroll->setObjectName(QStringLiteral("productList"));
    m_productScroll->setWidgetResizable(true);
    m_productScroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(m_productScroll, Style::Surface::Transparent);
    Style::setSurface(m_productScroll->viewport(), Style::Surface::Transparent);
    // Adds the next page once the view is within 200 pixels of the end: with a maximum of 1000,
    // loading begins at 800. The pointer is tested because the narrow layout clears it while the
    // old scroll area may still exist.
    connect(m_productScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_productScroll && value >= m_productScroll->verticalScrollBar()->maximum() - 200)
            appendProductCards();
    });
    lv->addWidget(m_productScroll, 1);
    row->addWidget(left, 1);

    // The line between the catalogue and the cart.
    auto *rule = new TintFrame(w);
    rule->setFill(ColorRole::Divider);
    rule->setRadius(0);
    rule->setFixedWidth(1);
    row->addWidget(rule);
    auto *right = new QFrame(w);
    right->setObjectName(QStringLiteral("cartPanelFrame"));
    // The cart keeps a fixed width and the catalogue, with stretch 1, takes what is left.
    right->setFixedWidth(cartPanelWidth);
    // The surface colour from the palette: a plain rectangle, no corners.
    right->setBackgroundRole(QPalette::Base);
    right->setAutoFillBackground(true);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    m_cartHost = right;
    row->addWidget(right);
    return w;
}

// Rebuilds the catalogue when the query, the number of matches or the cart lines have changed.
// Other redraws leave the existing cards in place, which avoids recreating images and stock labels
// for nothing.
void EditVente::rebuildProductList()
{
    const auto &products = m_state->filteredProducts();
    // Cards show the cart's quantities: the list follows the lines too.
    QString signature = m_state->searchQuery() + QChar(0x1F) + QString::number(products.size())
                        + QChar(0x1F) + JsonText::dumpText(m_state->selected);
    if (signature == m_productSignature && m_productHost)
        return;
    const int keepScroll = m_productScroll->verticalScrollBar()->value();
    // Must be read before the signature is overwritten. The separator belongs to the test: without
    // it, a new query "ri" would match an old signature that begins with "riz".
    const bool sameQuery = m_productSignature.startsWith(m_state->searchQuery() + QChar(0x1F));
    m_productSignature = signature;
    // With an unchanged query, at least as many cards as before are wanted, so adding a product
    // does not shrink the list. With pages of 20 and 40 cards shown, two pages are built again; a
    // new query starts with one.
    const int wanted = sameQuery ? std::max(m_productsShown, int(productPageSize)) : int(productPageSize);
    m_productHost = new QWidget;
    m_productHost->setObjectName(QStringLiteral("productListContent"));
    Style::setSurface(m_productHost, Style::Surface::Transparent);
    auto *v = new QVBoxLayout(m_productHost);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(10);
    // The trailing stretch holds the cards at the top when they do not fill the view. Later
    // insertions rely on it being the last item.
    v->addStretch();
    // The scroll area takes ownership of the new content and deletes the previous one, so no card
    // pointer may be kept across this call.
    m_productScroll->setWidget(m_productHost);
    m_productsShown = 0;
    if (products.isEmpty()) {
        v->insertWidget(0, buildEmptyState());
        return;
    }
    // Each call raises m_productsShown by at least one card while products remain, so the loop
    // ends either at the wanted count or at the end of the list.
    while (m_productsShown < wanted && m_productsShown < products.size())
        appendProductCards();
    if (sameQuery)
        m_productScroll->verticalScrollBar()->setValue(keepScroll);
}

// Adds one page of cards after those already shown, for both the rebuild and the scroll handler.
// With 45 products and pages of 20, the count goes 20, 40, 45, and further calls return at once.
void EditVente::appendProductCards()
{
    if (!m_productHost)
        return;
    const auto &products = m_state->filteredProducts();
    if (m_productsShown >= products.size())
        return;
    auto *v = static_cast<QVBoxLayout *>(m_productHost->layout());
    const int end = std::min<int>(int(products.size()), m_productsShown + productPageSize);
    // Inserting at count minus one puts the card just before the trailing stretch, which keeps the
    // catalogue order.
    for (int i = m_productsShown; i < end; ++i)
        v->insertWidget(v->count() - 1, buildProductCard(products[i].first, products[i].second));
    m_productsShown = end;
}

QWidget *EditVente::buildEmptyState()
{
    // An empty result means different things: with a query nothing matched, without one the
    // catalogue has nothing to show. Icon, title and hint all follow this flag.
    const bool searching = !m_state->searchQuery().isEmpty();
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("emptyCatalogue"));
    auto *v = new QVBoxLayout(w);
    v->addStretch();
    auto *badge = new QLabel(w);
    badge->setFixedSize(100, 100);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(VenteIcons::pixmap(searching ? VenteIcons::Icon::SearchOff : VenteIcons::Icon::Inventory, 48,
                                        AppTheme::color(ColorRole::HintText)));
    Style::setSurface(badge, Style::Surface::Subtle);
    Style::setCorners(badge, 50);
    v->addWidget(badge, 0, Qt::AlignHCenter);
    auto *t = editVenteLabel(searching ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun produit"),
                             Style::Tone::Text, 18, Style::Weight::Bold, w, QStringLiteral("emptyTitle"));
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto *h = editVenteLabel(searching ? QStringLiteral("Essayez avec d'autres mots-clés")
                                       : QStringLiteral("Recherchez un produit ou ajoutez-en un nouveau"),
                             Style::Tone::Secondary, 14, Style::Weight::Normal, w, QStringLiteral("emptyHint"));
    h->setAlignment(Qt::AlignCenter);
    v->addWidget(h);
    v->addStretch();
    return w;
}

// Builds one catalogue card from the product and its current cart line. The card is a snapshot: a
// changed quantity shows up because the lines are part of the list signature, which makes the list
// build new cards.
QWidget *EditVente::buildProductCard(quint32 key, const std::shared_ptr<AllProduct> &product)
{
    const AllProduct &p = *product;
    // A negative index means the product is not in the cart; otherwise it is the line's position
    // and is used below to read the quantity.
    const int lineIndex = m_state->lineIndexOf(key);
    const bool inCart = lineIndex >= 0;
    // A missing type counts as an ordinary product, and the comparison is case sensitive.
    const bool service = p.tpd.value_or(QString()) == QStringLiteral("Service");

    // A product already in the cart: a pale warning panel with a warning outline.
    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("productCard_%1").arg(key));
    card->setCursor(Qt::PointingHandCursor);
    Style::setSurface(card, inCart ? Style::Surface::Warning : Style::Surface::Card);
    if (inCart)
        card->setBorder(ColorRole::Warning, 1.0, 2);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    ProductImage::Arguments args;
    args.image = p.image.value_or(QString());
    args.pid = p.pid.value_or(QString());
    args.width = 80;
    args.height = 80;
    args.filterQuality = FilterQuality::Low;
    // The modification date is preferred, with the creation date as fallback, so a product
    // modified again is requested under a different cache key.
    args.imageCacheKey = p.dateModification ? p.dateModification : p.dateCreation;
    auto *image = new ProductImage(args, card);
    image->setFixedSize(80, 80);
    row->addWidget(image);

    auto *col = new QVBoxLayout;
    auto *badges = new QHBoxLayout;
    auto *kindIcon = new QLabel(card);
    // A service in the income green, a product in the accent.
    const ColorRole kindRole = service ? ColorRole::Income : ColorRole::Accent;
    kindIcon->setPixmap(VenteIcons::pixmap(service ? VenteIcons::Icon::Service : VenteIcons::Icon::Bag, 14, AppTheme::color(kindRole)));
    badges->addWidget(kindIcon);
    badges->addWidget(editVenteLabel(service ? QStringLiteral("S") : QStringLiteral("P"),
                                     service ? Style::Tone::Income : Style::Tone::Accent, 14, Style::Weight::Bold, card,
                                     QStringLiteral("productKind")));
    if (inCart) {
        // The fallback text and the test on the next line both lead to "Qt: 0", so an empty
        // quantity does not leave a bare label.
        const QString qt = JsonText::textOf(m_state->selected[size_t(lineIndex)], "qt", QStringLiteral("0"));
        QLabel *qtChip = editVenteLabel(QStringLiteral("Qt: ") + (qt.isEmpty() ? QStringLiteral("0") : qt), Style::Tone::Text,
                                        14, Style::Weight::Normal, card, QStringLiteral("productQtChip"));
        // The cart's amber, with the ink that reads on it.
        const QColor amber = AppTheme::hue(Hue::Amber, 600);
        Style::setColors(qtChip, AppTheme::readableOn(AppTheme::color(ColorRole::OnPrimary), amber), amber, 8);
        qtChip->setContentsMargins(6, 1, 6, 1);
        badges->addWidget(qtChip);
    }
    for (const auto &chip : {p.modele, p.marque}) {
        if (chip && !chip->isEmpty())
            badges->addWidget(editVenteChip(*chip, Style::Surface::Subtle, Style::Tone::Text, 14, card));
    }
    badges->addStretch();
    col->addLayout(badges);
    QString name = p.nom.value_or(QString());
    // The title falls back from the name to the upcean value, then to a fixed text, so the card
    // always has something to show.
    if (name.isEmpty())
        name = p.upcean.value_or(QString());
    if (name.isEmpty())
        name = QStringLiteral("Sans nom");
    auto *title = editVenteLabel(name, Style::Tone::Text, 15, Style::Weight::Bold, card, QStringLiteral("productName"));
    title->setWordWrap(true);
    // Limits a wrapped name to two lines plus 4 pixels: a line spacing of 18 gives 40. This keeps
    // one long name from stretching its row.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    col->addWidget(title);
    // The stock the counter shows: a product's is derived from its records
    // (its stored quant is only where it started).
    const QString stock = service ? VenteCatalogue::stockFigure(p)
                                  : StockReading::shortNumber(StockService::instance().getCurrentStock(p.pid.value_or(QString())));
    // Text that cannot be read as a quantity counts as 0 and is shown as low. The negated
    // comparison also catches a value that is not a number. So 0.5 is low and 1 is not.
    const bool low = !(Money::readQuantity(stock).value_or(0) >= 1);
    col->addWidget(editVenteLabel(QStringLiteral("Stock: ") + stock, low ? Style::Tone::Error : Style::Tone::Income, 14,
                                  Style::Weight::Normal, card, QStringLiteral("productStock")));
    row->addLayout(col, 1);

    auto *right = new QVBoxLayout;
    DazozFormat format;
    right->addWidget(editVenteLabel(format(p.prix.value_or(QStringLiteral("0"))) + QStringLiteral(" XOF"), Style::Tone::Accent, 15,
                                    Style::Weight::Bold, card, QStringLiteral("productPrice")),
                     0, Qt::AlignRight);
    auto *add = new QPushButton(QStringLiteral("Ajouter"), card);
    add->setObjectName(QStringLiteral("productAdd"));
    add->setIcon(VenteIcons::icon(VenteIcons::Icon::Add, 16, VenteWidgets::iconInk(Style::Button::Brand)));
    add->setCursor(Qt::PointingHandCursor);
    Style::setButton(add, Style::Button::Brand);
    Style::setShape(add, 10, 6, 12);
    right->addWidget(add, 0, Qt::AlignRight);
    row->addLayout(right);

    QPointer<EditVente> self(this);
    // The lambda holds the product by shared pointer, so it stays alive as long as the card even
    // if the filtered list is replaced. The guarded pointer turns a late tap into a no-op once the
    // screen is gone.
    auto addIt = [self, key, product] {
        if (self)
            self->m_state->addProductToCart(product, key);
    };
    card->setOnTap(addIt);
    connect(add, &QPushButton::clicked, this, addIt);
    return card;
}

// ---- Narrow layout -----------------------------------------------------------

QWidget *EditVente::buildMobileLayout()
{
    // Builds the whole narrow content from the current lines; redraw replaces it each time. The
    // new widget has no parent yet and gets one when redraw adds it to the host layout.
    const int n = int(m_state->selected.size());
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("mobileContent"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new QWidget(w);
    header->setObjectName(QStringLiteral("mobileCartHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 10, 16, 10);
    auto *cartIcon = new QLabel(header);
    cartIcon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 22, AppTheme::color(ColorRole::OnPrimary)));
    cartIcon->setContentsMargins(6, 6, 6, 6);
    hl->addWidget(cartIcon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(editVenteLabel(QStringLiteral("Panier"), Style::Tone::OnPrimary, 16, Style::Weight::Bold, header));
    // Gives "Vide" for no line, "1 produit" for one and "3 produits" for three. It counts lines,
    // not the sum of their quantities.
    const QString count = n == 0 ? QStringLiteral("Vide")
                                 : QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("produit") : QStringLiteral("produits"));
    titles->addWidget(editVenteLabel(count, Style::Tone::OnPrimary, 14, Style::Weight::Normal, header, QStringLiteral("cartCountLabel")));
    hl->addLayout(titles);
    hl->addStretch();
    if (n > 0) {
        DazozFormat format;
        QLabel *chip = editVenteLabel(format(m_state->calculateSubtotal()) + QStringLiteral(" XOF"), Style::Tone::OnPrimary, 14,
                                      Style::Weight::Bold, header, QStringLiteral("cartSubtotalChip"));
        chip->setContentsMargins(10, 4, 10, 4);
        hl->addWidget(chip);
    }
    auto *plus = new QPushButton(QStringLiteral("+"), header);
    plus->setObjectName(QStringLiteral("addProductsButton"));
    plus->setFixedSize(36, 36);
    plus->setCursor(Qt::PointingHandCursor);
    Style::setButton(plus, Style::Button::OnBrand);
    Style::setFont(plus, 20, Style::Weight::Bold);
    // This layout has no catalogue pane, so products are added through a dialog.
    connect(plus, &QPushButton::clicked, this, &EditVente::showAddProductsDialog);
    hl->addWidget(plus);
    v->addWidget(header);

    // An empty cart gets a message and an add button, and returns before the list and the payment
    // section are built.
    if (n == 0) {
        auto *empty = new QWidget(w);
        empty->setObjectName(QStringLiteral("emptyCart"));
        auto *ev = new QVBoxLayout(empty);
        ev->addStretch();
        auto *icon = new QLabel(empty);
        icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::CartEmpty, 72, AppTheme::color(ColorRole::HintText)));
        ev->addWidget(icon, 0, Qt::AlignHCenter);
        auto *t = editVenteLabel(QStringLiteral("Votre panier est vide"), Style::Tone::Secondary, 17, Style::Weight::Bold, empty);
        t->setAlignment(Qt::AlignCenter);
        ev->addWidget(t);
        auto *add = new QPushButton(QStringLiteral("Ajouter des articles"), empty);
        add->setObjectName(QStringLiteral("addArticlesButton"));
        add->setIcon(VenteIcons::icon(VenteIcons::Icon::Add, 18, VenteWidgets::iconInk(Style::Button::Brand)));
        add->setCursor(Qt::PointingHandCursor);
        Style::setButton(add, Style::Button::Brand);
        Style::setShape(add, 12, 10, 18);
        connect(add, &QPushButton::clicked, this, &EditVente::showAddProductsDialog);
        ev->addWidget(add, 0, Qt::AlignHCenter);
        ev->addStretch();
        v->addWidget(empty, 1);
        return w;
    }

    // The list takes the spare height and scrolls, while the payment section keeps its own height
    // below it.
    v->addWidget(buildCartList(QStringLiteral("mobileCartList"), false, w), 1);
    v->addWidget(buildPaymentSection(false));
    return w;
}

// ---- Lines -----------------------------------------------------------------

QWidget *EditVente::buildCartList(const QString &objectName, bool desktop, QWidget *parent)
{
    // With three lines, the cards from top to bottom carry the indices 2, 1 and 0. The desktop
    // flag is only passed on to the cards, where it changes margins and text size.
    const int n = int(m_state->selected.size());
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    Style::setSurface(scroll->viewport(), Style::Surface::Transparent);
    auto *list = new QWidget;
    Style::setSurface(list, Style::Surface::Transparent);
    auto *lv = new QVBoxLayout(list);
    lv->setContentsMargins(12, 10, 12, 10);
    // Newest first; each card keeps its own index in the lines.
    for (int i = 0; i < n; ++i)
        lv->addWidget(buildSelectedProductCard(n - 1 - i, desktop));
    lv->addStretch();
    scroll->setWidget(list);
    return scroll;
}

QWidget *EditVente::buildSelectedProductCard(int index, bool desktop)
{
    // This reference is for use during the build only. The handlers below capture the index
    // instead, since a change to the lines could leave a stored reference dangling.
    const Json &line = m_state->selected[size_t(index)];
    // The product can be null when the line has no match. The card then omits model and brand,
    // while name, price and quantity still come from the line itself.
    const auto product = m_state->productOfLine(line);
    const double step = CartLine::stepOf(product.get());
    // A missing quantity is read as 0, which puts the line at its minimum for any positive step.
    const double q = CartLine::member(line, "qt").value_or(0.0);
    const int fs = desktop ? 14 : 13;

    auto *card = new Card;
    card->setObjectName(QStringLiteral("lineCard_%1").arg(index));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(desktop ? 12 : 8, desktop ? 10 : 6, desktop ? 12 : 8, desktop ? 10 : 6);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    if (product) {
        for (const auto &text : {product->modele, product->marque}) {
            if (text && !text->isEmpty()) {
                auto *l = editVenteLabel(*text, Style::Tone::Accent, 14, Style::Weight::Bold, card);
                l->setWordWrap(true);
                col->addWidget(l);
            }
        }
    }
    QString name = CartLine::text(line, "nom");
    if (name.isEmpty())
        name = QStringLiteral("Sans nom");
    auto *title = editVenteLabel(name, Style::Tone::Text, fs, Style::Weight::Bold, card, QStringLiteral("lineName"));
    title->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(editVenteChip(QStringLiteral("Qt: ") + CartLine::text(line, "qt"), Style::Surface::Subtle, Style::Tone::Text, 11,
                                 card, QStringLiteral("lineQtBadge")),
                   0, Qt::AlignLeft);
    row->addLayout(col, 1);

    DazozFormat format;
    auto *price = new QPushButton(format(CartLine::text(line, "prix")) + QStringLiteral(" XOF"), card);
    price->setObjectName(QStringLiteral("linePriceChip"));
    price->setCursor(Qt::PointingHandCursor);
    Style::setButton(price, Style::Button::Brand);
    Style::setShape(price, 10, 4, 10);
    row->addWidget(price);

    // At or below one step the button shows a bin on a danger style instead of a minus sign. With
    // a step of 1, a quantity of 1 shows the bin and 2 shows the minus. Either way the click calls
    // decrement, so the outcome is decided by the state.
    const bool atMinimum = q <= step;
    auto *minus = new QPushButton(atMinimum ? QString() : QStringLiteral("−"), card);
    minus->setObjectName(QStringLiteral("lineMinus"));
    minus->setFixedSize(30, 30);
    Style::setButton(minus, atMinimum ? Style::Button::Danger : Style::Button::Subtle);
    Style::setShape(minus, 15, 0, 0);
    if (atMinimum)
        minus->setIcon(VenteIcons::icon(VenteIcons::Icon::Delete, 16, VenteWidgets::iconInk(Style::Button::Danger)));
    row->addWidget(minus);
    auto *qty = editVenteLabel(CartLine::formatQuantity(CartLine::text(line, "qt")), Style::Tone::Text, 14, Style::Weight::Bold,
                               card, QStringLiteral("lineQty"));
    qty->setMinimumWidth(28);
    qty->setAlignment(Qt::AlignCenter);
    row->addWidget(qty);
    auto *plus = new QPushButton(QStringLiteral("+"), card);
    plus->setObjectName(QStringLiteral("linePlus"));
    plus->setFixedSize(30, 30);
    Style::setButton(plus, Style::Button::Brand);
    Style::setShape(plus, 15, 0, 0);
    row->addWidget(plus);

    QPointer<EditVente> self(this);
    connect(plus, &QPushButton::clicked, this, [self, index] {
        if (self)
            self->m_state->increment(index);
    });
    connect(minus, &QPushButton::clicked, this, [self, index] {
        if (self)
            self->m_state->decrement(index);
    });
    // The price button and a tap on the card share this handler, so both open the same dialog for
    // the line.
    auto edit = [self, index] {
        if (self)
            self->showEditProductDialog(index);
    };
    connect(price, &QPushButton::clicked, this, edit);
    card->setOnTap(edit);
    return card;
}

// ---- Scan --------------------------------------------------------------------

void EditVente::scanCodeBarre()
{
    // The scan answers through a callback that may come after this screen has closed, hence the
    // guarded pointer tested before each use.
    QPointer<EditVente> self(this);
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        // An empty code and the hook's own error text both count as a failed scan and are
        // reported, unlike the short codes below.
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            if (self)
                SnackBars::error(self, QStringLiteral("Erreur lors du scan du code-barres"));
            return;
        }
        if (!self)
            return;
        // Codes of three characters or fewer are dropped without a message: "123" is ignored,
        // while "1234" is looked up.
        if (code == QStringLiteral("-1") || code.size() <= 3)
            return;
        // The state does the lookup and adds the line. Only a false result needs handling here.
        if (!self->m_state->addByBarcode(code))
            SnackBars::warning(self, QStringLiteral("Produit non trouvé pour le code: ") + code);
    });
}

// ---- After the save -----------------------------------------------------------

void EditVente::onSaveFinished(const Json &receipt)
{
    // The nearest navigator around this screen is preferred, then the global one; with neither,
    // the method does nothing. The pointer is guarded because it is used again a turn later.
    QPointer<Navigator> nav = Navigator::enclosing(this);
    if (!nav)
        nav = NavigatorKey::global().navigator();
    if (!nav)
        return;
    // Out of the state's own signal: closing the pages deletes this screen.
    QTimer::singleShot(0, nav, [nav, receipt] {
        if (!nav)
            return;
        // By this point the screen may be deleted, which is why the lambda captures the navigator
        // and a copy of the receipt but not this. Pages are closed before the receipt opens, so
        // going back from it leads to the first page.
        nav->popToFirst();
        // A registered opener replaces the default route entirely, and the return keeps the
        // receipt from being opened twice.
        if (editVenteReceiptOpener()) {
            editVenteReceiptOpener()(nav, receipt);
            return;
        }
        nav->push(new CustomPageRoute(VenteHooks::receiptScreen(receipt), AxisDirection::Up));
    });
}
