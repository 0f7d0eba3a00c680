/*
 * Shows one product as an app bar above tabs for information, stock and recap, with no stock tab
 * for a service. ProductState holds the product and the recap cache; its changed signal, a new
 * product or a crossing of the desktop width makes build() discard the body and construct another.
 * Tabs start as empty placeholders, which showPage() replaces on the first visit, and m_currentTab
 * carries the selection over a rebuild. The title bar listens to the sale and stock boxes by
 * itself, so a new figure there needs no rebuild from it.
 */
#include "product/detail/product.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "product/detail/product_detail_widgets.h"
#include "product/detail/product_state.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace ProductDetailUi;

namespace {

QString productShownText(const std::optional<QString> &text) { return text.value_or(QString()); }

// A text of 60 characters comes out as 53, the first 50 and three dots; one of exactly 50 is left
// whole.
QString productCut50(const QString &text) { return text.size() > 50 ? text.left(50) + QStringLiteral("...") : text; }

// The title of the app bar: name, stock of a good, model and brand, and the
// expiry badge. It follows sale lines and stock entries by itself.
class ProductTitleBar : public QWidget
{
public:
    ProductTitleBar(ProductState *state, const QString &title, bool desktop,
                    const ProductRecap::ExpiryStatus &expiry, QWidget *parent)
        : QWidget(parent), m_state(state)
    {
        setObjectName(QStringLiteral("productTitleBar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(0);
        // Created empty: updateElided() fills it from m_fullTitle once the available width is
        // known.
        m_title = label(QString(), Style::Tone::Accent, desktop ? 20 : 17, Style::Weight::Bold);
        m_title->setObjectName(QStringLiteral("productTitle"));
        // An explicit minimum takes the place of the label's size hint, which follows its text;
        // without it a long title would keep the bar from getting narrower.
        m_title->setMinimumWidth(40);
        m_fullTitle = title;
        m_stock = label(QString(), Style::Tone::Hint, desktop ? 18 : 15);
        m_stock->setObjectName(QStringLiteral("productTitleStock"));
        titleRow->addWidget(m_title, 0);
        titleRow->addWidget(m_stock, 0);
        titleRow->addStretch(1);
        column->addLayout(titleRow);

        const AllProduct &p = *state->product();
        const QString modele = productShownText(p.modele), marque = productShownText(p.marque);
        if (!modele.isEmpty() || !marque.isEmpty()) {
            // The line is shown as rich text, so model and brand are escaped and just the
            // separator is markup: a model "A<B" appears as written. The bullet is added when both
            // are present.
            QString line = modele.toHtmlEscaped();
            if (!modele.isEmpty() && !marque.isEmpty())
                line += QStringLiteral(" <span style='color:%1'>•</span> ").arg(AppTheme::css(ColorRole::HintText));
            line += marque.toHtmlEscaped();
            auto *brand = label(line, Style::Tone::Accent, 13);
            brand->setObjectName(QStringLiteral("productBrandLine"));
            brand->setTextFormat(Qt::RichText);
            brand->setWordWrap(true);
            // Caps the wrapped line at two rows, so a long brand can't stretch the app bar.
            brand->setMaximumHeight(brand->fontMetrics().lineSpacing() * 2 + 4);
            column->addWidget(brand);
        }
        row->addLayout(column, 1);

        // isExpiring covers both states: an expired product shows "⚠ Expiré", one with 5 days left
        // "⚠ 5j".
        if (expiry.isExpiring) {
            const bool expired = expiry.expired();
            // Red once expired, orange before: white on both in either mode.
            auto *badge = new TintBadge(QStringLiteral("⚠ ") + (expired ? QStringLiteral("Expiré")
                                                                        : QStringLiteral("%1j").arg(expiry.daysLeft.value_or(0))),
                                        expired ? AppTheme::hue(Hue::Red, 600) : AppTheme::hue(Hue::Orange, 800),
                                        TintBadge::Ground::Full);
            badge->setRadius(10);
            badge->setContentsMargins(9, 3, 9, 3);
            Style::setFont(badge, 0, Style::Weight::Bold);
            badge->setObjectName(QStringLiteral("titleExpiryBadge"));
            row->addWidget(badge, 0, Qt::AlignVCenter);
        }
        refresh();

        // A burst of writes gives one refresh on the next turn.
        for (Box *box : {Boxes::getItems().ok() ? Boxes::getItems().value().box() : nullptr,
                         Boxes::getStocks().ok() ? Boxes::getStocks().value().box() : nullptr}) {
            // A box that couldn't be obtained is skipped; the bar then doesn't follow that source
            // but still works with the other.
            if (!box)
                continue;
            connect(box, &Box::changed, this, [this] {
                if (m_pending)
                    return;
                m_pending = true;
                // With this as context the timer is dropped if a rebuild destroys the bar first.
                // The flag is lowered before refresh(), so a change arriving during it is queued
                // again.
                QTimer::singleShot(0, this, [this] {
                    m_pending = false;
                    refresh();
                });
            });
        }
    }

    void refresh()
    {
        // Read from the state at each refresh, because setProduct() may have put another object
        // there since the bar was built.
        const AllProduct &p = *m_state->product();
        if (m_state->isService()) {
            // Hiding isn't enough: updateElided() subtracts the label's size hint, which follows
            // the text even while hidden, so the text goes too.
            m_stock->clear();
            m_stock->hide();
        } else {
            const double stock = StockService::instance().getCurrentStock(productShownText(p.pid));
            m_stock->setText(QStringLiteral(" (%1)").arg(ProductRecap::formatTitleStock(stock)));
            m_stock->show();
        }
        // Has to come after the stock text is set, since the room for the title depends on its
        // width.
        updateElided();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        updateElided();
    }

private:
    void updateElided()
    {
        // A bar 600 wide with a stock label of 60 leaves 600 - 60 - 80 = 460 for the title; at 150
        // the result would be 10, so the floor of 40 applies.
        const int room = std::max(40, width() - m_stock->sizeHint().width() - 80);
        // Shortened from the full title and not from the label's current text; otherwise a title
        // cut once could never grow back when the window widens.
        m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, room));
        m_title->setToolTip(m_fullTitle);
    }

    // Borrowed from the page, which creates the state once and hands it to each bar it builds.
    ProductState *m_state;
    QLabel *m_title = nullptr;
    QLabel *m_stock = nullptr;
    QString m_fullTitle;
    bool m_pending = false;
};

} // namespace

Product::Product(std::shared_ptr<AllProduct> product, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Product"));
    Style::setSurface(this, Style::Surface::Page);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_state = new ProductState(std::move(product), this);
    // Connected before start(), so a change emitted there already has its handler. A page that
    // isn't shown skips the rebuild.
    connect(m_state, &ProductState::changed, this, [this] {
        if (StillShown::isShown(this))
            build();
    });
    m_state->start();
    // Unconditional, unlike the handler above: the first body must exist before the page is shown.
    build();
}

// Works on a copy, so later changes to the record don't reach the caller's object. To share one,
// use the constructor taking a shared_ptr.
Product::Product(const AllProduct &product, QWidget *parent) : Product(std::make_shared<AllProduct>(product), parent) {}

Product::~Product() = default;

const std::shared_ptr<AllProduct> &Product::product() const { return m_state->product(); }

void Product::setProduct(std::shared_ptr<AllProduct> product)
{
    m_state->setProduct(std::move(product));
    // Rebuilds at once, even when the page is hidden.
    build();
}

// Judged by the width of this page, not of the screen, so the answer can change with a resize.
bool Product::isDesktop() const { return PlatformAdaptive::isDesktop(double(width())); }

// Must agree with the order of tabs in buildTabbedLayout() and with buildPage(): a good has
// Informations 0, Stock 1, Récap 2; a service has Informations 0, Récap 1.
int Product::recapTabIndex() const { return m_state->isService() ? 1 : 2; }

void Product::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the page reappears; the rest is for the first one.
    if (m_warmedAfterFirstFrame)
        return;
    m_warmedAfterFirstFrame = true;
    // The constructor built the body before the page had its place in a window, so the layout
    // class may differ by now.
    if (m_lastDesktop != isDesktop())
        build();
    QPointer<Product> self = this;
    // The recap is prepared after the first frame, so it doesn't delay the page's appearance. The
    // page may be gone by then, hence the QPointer.
    afterFirstFrame(this, [self] {
        if (self)
            self->m_state->warmRecapCache();
    });
}

void Product::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds when the desktop limit is crossed, not at each change of size; between crossings
    // the existing layouts adapt.
    if (m_body && isDesktop() != m_lastDesktop)
        build();
}

void Product::logProduct() const
{
    const AllProduct &p = *m_state->product();
    const QString tag = QStringLiteral("📦 [Product] ");
    auto line = [&tag](const QString &text) { Log::write(tag + text); };
    // Stands in for a missing value; a field that is present but empty is logged as nothing after
    // its name.
    const auto opt = [](const std::optional<QString> &v) { return v.value_or(QStringLiteral("(vide)")); };
    line(QString(40, u'='));
    line(QStringLiteral("Informations complètes du produit"));
    line(QString(40, u'='));
    line(QStringLiteral("PID: ") + opt(p.pid));
    line(QStringLiteral("Nom: ") + opt(p.nom));
    line(QStringLiteral("UPCEAN: ") + opt(p.upcean));
    line(QStringLiteral("Prix: ") + opt(p.prix));
    line(QStringLiteral("Quantité: ") + opt(p.quant));
    line(QStringLiteral("Type: ") + opt(p.tpd));
    line(QStringLiteral("Catégorie menu: ") + opt(p.typec));
    // Cut like the description below, so a long value doesn't flood the log.
    line(QStringLiteral("Image: ") + productCut50(opt(p.image)));
    line(QStringLiteral("Boutique: ") + opt(p.shopid));
    // The author is a session token: never written to the log.
    line(QStringLiteral("Auteur: ***"));
    line(QStringLiteral("Référence: ") + opt(p.reference));
    line(QStringLiteral("Description: ") + productCut50(opt(p.description)));
    line(QStringLiteral("Catégorie: ") + opt(p.categorie));
    line(QStringLiteral("Fournisseur: ") + opt(p.fournisseur));
    line(QStringLiteral("Prix d'achat: ") + opt(p.prixAchat));
    line(QStringLiteral("Unité: ") + opt(p.unite));
    line(QStringLiteral("Seuil min: ") + opt(p.seuilMin));
    line(QStringLiteral("Seuil max: ") + opt(p.seuilMax));
    line(QStringLiteral("Marque: ") + opt(p.marque));
    line(QStringLiteral("Modèle: ") + opt(p.modele));
    line(QStringLiteral("Notes: ") + opt(p.notes));
    line(QStringLiteral("TVA: ") + opt(p.tva));
    line(QStringLiteral("Code fournisseur: ") + opt(p.codeFournisseur));
    line(QStringLiteral("Emplacement: ") + opt(p.emplacement));
    line(QStringLiteral("Date de création: ") + opt(p.dateCreation));
    line(QStringLiteral("Date de modification: ") + opt(p.dateModification));
    line(QStringLiteral("Expiration: ") + opt(p.expiration));
    line(QStringLiteral("Actif: ") + (p.isActive ? QStringLiteral("oui") : QStringLiteral("non")));
    line(QStringLiteral("Vend par demi-unité: ") + (p.vendParDemiUnite ? QStringLiteral("oui") : QStringLiteral("non")));
    line(QStringLiteral("Key: ") + (p.key() ? p.key()->toString() : QStringLiteral("(aucune)")));
    line(QString(40, u'='));
    line(QStringLiteral("La marque sera affichée: ") + (productShownText(p.marque).isEmpty() ? QStringLiteral("non") : QStringLiteral("oui")));
    line(QStringLiteral("Le modèle sera affiché: ") + (productShownText(p.modele).isEmpty() ? QStringLiteral("non") : QStringLiteral("oui")));
}

void Product::build()
{
    ++m_builds;
    // Remembers the class this body is built for; showEvent() and resizeEvent() compare against it
    // to decide on a rebuild.
    m_lastDesktop = isDesktop();
    logProduct();
    const AllProduct &p = *m_state->product();
    const ProductRecap::ExpiryStatus expiry = ProductRecap::checkExpiration(p);
    // A name held by the state wins and is shown as it stands, while the record's own is put in
    // capitals: "Savon" becomes "SAVON". The price follows the same precedence, without the
    // capitals.
    const QString title = m_state->nom ? *m_state->nom : productShownText(p.nom).toUpper();
    const QString price = m_state->prix ? *m_state->prix : productShownText(p.prix);

    // Taken from the old tab bar before it is replaced, so the rebuilt page opens on the same tab.
    if (m_tabBar)
        m_currentTab = m_tabBar->currentIndex();
    if (m_body) {
        // build() can run from a signal sent by a widget inside the old body, so that body is
        // deleted later and not under its sender. Hiding it now takes it out of sight and out of
        // the layout's space.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("productBody"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildAppBar(title, expiry));
    column->addWidget(buildTabbedLayout(price), 1);
    m_layout->addWidget(m_body);
    // A child created while its parent is already visible starts hidden, as happens when a shown
    // page is rebuilt.
    m_body->show();
}

QWidget *Product::buildAppBar(const QString &title, const ProductRecap::ExpiryStatus &expiry)
{
    const bool desktop = isDesktop();
    auto *bar = new TintFrame;
    bar->setFill(ColorRole::Surface);
    bar->setRadius(0);
    bar->setObjectName(QStringLiteral("productAppBar"));
    bar->setMinimumHeight(desktop ? 64 : 56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 16, 6);
    auto *back = new QPushButton(QStringLiteral("←"));
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    Style::setButton(back, Style::Button::Text);
    Style::setFont(back, desktop ? 26 : 22);
    connect(back, &QPushButton::clicked, this, [this] {
        // Looked up at the click and not at construction, so the page can be placed in its
        // navigator later; without one the button does nothing.
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addWidget(new ProductTitleBar(m_state, title, desktop, expiry, bar), 1);
    return bar;
}

QWidget *Product::buildTabbedLayout(const QString &price)
{
    const bool desktop = isDesktop();
    const bool service = m_state->isService();
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *tabsRow = new TintFrame;
    tabsRow->setFill(ColorRole::Surface);
    tabsRow->setRadius(0);
    tabsRow->setObjectName(QStringLiteral("productTabsRow"));
    auto *tabsLayout = new QHBoxLayout(tabsRow);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    m_tabBar = new QTabBar;
    m_tabBar->setObjectName(QStringLiteral("productTabs"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    Style::setFont(m_tabBar, desktop ? 16 : 14);
    m_tabBar->addTab(QStringLiteral("ℹ  Informations"));
    if (!service)
        m_tabBar->addTab(QStringLiteral("▤  Stock"));
    m_tabBar->addTab(QStringLiteral("▥  Récap"));
    tabsLayout->addWidget(m_tabBar);
    column->addWidget(tabsRow);
    column->addWidget(Style::divider());

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("productPages"));
    // Kept because the information page may be built long after this call, when its tab is first
    // opened.
    m_price = price;
    m_pageBuilt.clear();
    // One placeholder and one flag per tab keep m_pages, m_pageBuilt and the tab bar on the same
    // indexes, whatever order the tabs are visited in.
    for (int i = 0; i < m_tabBar->count(); ++i) {
        m_pages->addWidget(new QWidget);
        m_pageBuilt << false;
    }
    column->addWidget(m_pages, 1);

    // A kind changed by an edit gives another set of tabs: stay in range.
    const int current = std::clamp(m_currentTab, 0, m_tabBar->count() - 1);
    // A good left on Récap, index 2, that turns into a service has two tabs: the clamp gives 1,
    // which is Récap again.
    m_tabBar->setCurrentIndex(current);
    showPage(current);
    // Connected after the index is restored, so a rebuild doesn't pass through handleTabChange();
    // the page was shown directly above.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) { handleTabChange(index); });
    return holder;
}

QWidget *Product::buildPage(int index)
{
    const bool service = m_state->isService();
    if (index == 0)
        return buildInformationsTab(m_price, PlatformAdaptive::horizontalPadding(double(width())));
    // Index 1 is Stock for a good but Récap for a service, so the kind has to be tested along with
    // the index.
    if (index == 1 && !service)
        return buildStockTab();
    return buildRecapTab(service);
}

void Product::showPage(int index)
{
    if (!m_pages || index < 0 || index >= m_pages->count())
        return;
    if (!m_pageBuilt[index]) {
        // Marked before the page is built, so a nested call for the same index wouldn't build a
        // second one.
        m_pageBuilt[index] = true;
        QWidget *placeholder = m_pages->widget(index);
        // The new page takes the index and pushes the placeholder one further; removing that
        // brings the later pages back to their own indexes. removeWidget() doesn't delete, hence
        // the deleteLater() below.
        m_pages->insertWidget(index, buildPage(index));
        m_pages->removeWidget(placeholder);
        placeholder->deleteLater();
    }
    m_pages->setCurrentIndex(index);
}

void Product::handleTabChange(int index)
{
    m_currentTab = index;
    showPage(index);
    // A page already built isn't built again, so buildStockSummary() doesn't run on later visits;
    // this call asks for the cache then.
    if (index == recapTabIndex())
        m_state->warmRecapCache();
}

QWidget *Product::buildRecapTab(bool service)
{
    const bool desktop = isDesktop();
    QWidget *content = buildStockSummary();
    if (!service) {
        const int m = desktop ? 24 : 16;
        return scrollPage(QStringLiteral("recapTab"), content, m, m, m, m);
    }
    const int h = int(PlatformAdaptive::horizontalPadding(double(width())));
    // A desktop page 1500 wide gets 16 above and below; at 1400 or less it is 20.
    const int v = desktop && width() > 1400 ? 16 : 20;
    return scrollPage(QStringLiteral("recapTab"), content, h, v, h, v);
}

QWidget *Product::buildStockSummary()
{
    if (m_state->isRecapCacheValid()) {
        // The cache is dereferenced only after the validity test above.
        const RecapBundle &bundle = *m_state->recapCache();
        if (m_state->isService())
            return buildServiceSalesSummary();
        // The product kept in the bundle is preferred, so that figures and product come from the
        // same source; the state's current one is the fallback.
        if (bundle.stockDetails)
            return buildStockSummaryContent(*bundle.stockDetails, bundle.stockAlert,
                                            bundle.product ? *bundle.product : *m_state->product());
    }
    // Reached without a valid cache, and also for a good whose bundle has no stock details. The
    // loading shell doesn't replace itself: it stays until build() makes new pages.
    m_state->warmRecapCache();
    return buildRecapLoadingShell();
}

QWidget *Product::buildRecapLoadingShell()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("recapLoading"));
    auto *layout = new QVBoxLayout(box);
    const int m = isDesktop() ? 20 : 16;
    layout->setContentsMargins(m, m, m, m);
    // A still character, not an animation, so no timer has to be stopped when the shell goes away.
    auto *ring = label(QStringLiteral("◌"), Style::Tone::Accent, 22);
    ring->setFixedSize(24, 24);
    ring->setAlignment(Qt::AlignCenter);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return box;
}
