// The catalogue panel of the wide counter: search bar, product cards in a
// grid or a list, pages of 30, and the barcode scan.
#include "vente/vente.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "platform/log.h"
#include "providers/product_list_notifier.h"
#include "ui/entrance_animations.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "vente/product_card.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"
#include "vente/vente_icons.h"
#include "vente/vente_state.h"
#include "vente/vente_widgets.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using VenteIcons::Icon;

namespace {

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

QWidget *Vente::buildCataloguePanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("cataloguePanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("#cataloguePanel { background: #F5F6FA; }"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(panel);
    bar->setObjectName(QStringLiteral("searchBar"));
    auto *row = new QHBoxLayout(bar);
    const double pad = PlatformAdaptive::horizontalPadding(window() ? double(window()->width()) : double(width()));
    row->setContentsMargins(int(pad), 14, int(pad), 6);
    row->setSpacing(12);
    auto *field = new QLineEdit(bar);
    field->setObjectName(QStringLiteral("searchField"));
    field->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    field->addAction(VenteIcons::icon(Icon::Search, 20, AppTheme::primaryColor()), QLineEdit::LeadingPosition);
    field->setClearButtonEnabled(false);
    field->setMinimumHeight(48);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E0E0E0; border-radius: 12px;"
                                        " padding: 0 12px; font-size: 15px; color: #212121; }"
                                        "QLineEdit:focus { border: 2px solid %1; }")
                             .arg(AppTheme::primaryColor().name()));
    field->setText(m_searchDebounce->property("text").toString());
    connect(field, &QLineEdit::textChanged, this, &Vente::onSearchTextChanged);
    // A keyboard scanner types the code, then Enter: the product goes into
    // the cart and the field is ready for the next scan.
    connect(field, &QLineEdit::returnPressed, this, [this, field] {
        if (!m_state->isDisposed() && m_state->addProductFromTypedCode(field->text()))
            field->clear();
    });
    row->addWidget(field, 1);
    QPushButton *scan = VenteWidgets::iconButton(int(Icon::Scanner), Qt::white, VenteWidgets::gradientCss(), 48, false,
                                                 QStringLiteral("scanButton"), bar);
    connect(scan, &QPushButton::clicked, this, &Vente::scanCodeBarre);
    row->addWidget(scan);
    column->addWidget(bar);
    m_searchField = field;

    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("productScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #productArea { background: transparent; }"));
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &Vente::onScroll);
    column->addWidget(scroll, 1);
    m_productScroll = scroll;
    return panel;
}

void Vente::onSearchTextChanged(const QString &text)
{
    if (m_state->isDisposed())
        return;
    m_searchDebounce->setProperty("text", text);
    m_searchDebounce->start();
}

void Vente::requestSearchFocus()
{
    QPointer<Vente> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_state->isDisposed() && self->m_searchField && self->m_searchField->isVisible())
            self->m_searchField->setFocus();
    });
}

void Vente::rebuildProductArea()
{
    if (!m_productScroll)
        return;
    ProductListNotifier *source = m_state->productList();
    const VenteCatalogue::ProductList products = source ? source->products() : VenteCatalogue::ProductList();
    const VenteCatalogue::ProductList &visible = m_catalogue->getFilteredProducts(products, m_searchQuery);
    const int windowWidth = window() ? window()->width() : width();
    const bool loading = source && source->isLoading() && products.isEmpty();
    const bool grid = windowWidth > gridFromWidth;
    const int areaWidth = std::max(200, windowWidth - cartPanelWidth - m_productScroll->verticalScrollBar()->sizeHint().width() - 2);
    const QString mode = loading ? QStringLiteral("loading") : visible.isEmpty() ? QStringLiteral("empty")
        : grid ? QStringLiteral("grid") : QStringLiteral("list");
    const QString signature = mode + QLatin1Char('|') + QString::number(areaWidth) + QLatin1Char('|')
        + QString::number(visible.size()) + QLatin1Char('|') + QString::number(m_catalogue->hasMoreProducts())
        + QString::number(m_catalogue->isLoadingMore()) + QLatin1Char('|') + QString::number(m_generation)
        + QLatin1Char('|') + QString::number(quintptr(visible.isEmpty() ? nullptr : visible.first().get()))
        + QLatin1Char('|') + QString::number(quintptr(visible.isEmpty() ? nullptr : visible.last().get()))
        + QLatin1Char('|') + m_searchQuery;
    if (signature == m_shownProductsSignature)
        return;
    m_shownProductsSignature = signature;
    const int keepScroll = m_catalogue->currentPage() > 0 || m_catalogue->isLoadingMore()
        ? m_productScroll->verticalScrollBar()->value() : 0;

    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("productArea"));
    const int pad = int(PlatformAdaptive::horizontalPadding(double(windowWidth)));
    if (loading) {
        auto *layout = new QVBoxLayout(area);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(new Spinner(36, 3.5, AppTheme::primaryColor(), area), 0, Qt::AlignHCenter);
        auto *text = new QLabel(QStringLiteral("Chargement des produits..."), area);
        text->setObjectName(QStringLiteral("catalogueLoading"));
        text->setStyleSheet(QStringLiteral("color: #616161; font-size: 15px;"));
        layout->addWidget(text, 0, Qt::AlignHCenter);
    } else if (visible.isEmpty()) {
        auto *layout = new QVBoxLayout(area);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(buildEmptyState());
    } else {
        auto *column = new QVBoxLayout(area);
        column->setContentsMargins(pad, 12, pad, 12);
        column->setSpacing(16);
        if (grid) {
            const int w = areaWidth;
            const int columns = w > 1800 ? 5 : w > 1400 ? 4 : w > 1000 ? 3 : 2;
            const int cardWidth = std::max(120, (w - 2 * pad - (columns - 1) * 16) / columns);
            auto *gridLayout = new QGridLayout;
            gridLayout->setHorizontalSpacing(16);
            gridLayout->setVerticalSpacing(16);
            gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            for (int i = 0; i < visible.size(); ++i)
                gridLayout->addWidget(buildProductCard(visible[i], false, cardWidth), i / columns, i % columns);
            column->addLayout(gridLayout);
        } else {
            for (const auto &product : visible)
                column->addWidget(buildProductCard(product, true, areaWidth - 2 * pad));
        }
        if (m_catalogue->hasMoreProducts()) {
            auto *indicator = new QWidget(area);
            indicator->setObjectName(QStringLiteral("loadingMoreRow"));
            auto *l = new QHBoxLayout(indicator);
            l->setContentsMargins(20, 20, 20, 20);
            if (m_catalogue->isLoadingMore()) {
                auto *spinner = new Spinner(24, 2.5, AppTheme::primaryColor(), indicator);
                spinner->setObjectName(QStringLiteral("loadingMoreSpinner"));
                l->addWidget(spinner, 0, Qt::AlignCenter);
            }
            indicator->setMinimumHeight(40);
            column->addWidget(indicator);
        }
        column->addStretch(1);
    }
    QWidget *old = m_productScroll->takeWidget();
    m_productScroll->setWidget(area);
    if (old)
        old->deleteLater();
    if (keepScroll > 0) {
        area->adjustSize();
        m_productScroll->verticalScrollBar()->setValue(keepScroll);
    }
}

QWidget *Vente::buildEmptyState()
{
    const bool searching = !m_searchQuery.isEmpty();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("catalogueEmpty"));
    auto *layout = new QVBoxLayout(box);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    auto *badge = new QLabel(box);
    badge->setFixedSize(110, 110);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(VenteIcons::pixmap(searching ? Icon::SearchOff : Icon::Inventory, 56, AppTheme::primaryColor()));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 55px;").arg(rgba(AppTheme::primaryColor(), 0.1)));
    layout->addWidget(new AnimatedCard(badge, 800), 0, Qt::AlignHCenter);
    auto *title = new QLabel(searching ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun produit"), box);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #212121;"));
    layout->addWidget(title);
    auto *text = new QLabel(searching ? QStringLiteral("Aucun produit ne correspond à votre recherche")
                                      : QStringLiteral("Aucun produit disponible pour le moment"),
                            box);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #757575; font-size: 14px;"));
    layout->addWidget(text);
    return box;
}

QWidget *Vente::buildProductCard(const std::shared_ptr<AllProduct> &product, bool fullWidth, int width)
{
    ClickableFrame *card = ProductCard::build(product, fullWidth, width, [this](const QString &price) { return m_state->format(price); });
    QPointer<Vente> self(this);
    std::shared_ptr<AllProduct> tapped = product;
    connect(card, &ClickableFrame::clicked, this, [self, tapped] {
        if (self && !self->m_state->isDisposed())
            self->m_state->addProductFromCard(tapped);
    });
    return card;
}

void Vente::onScroll()
{
    if (!m_productScroll || m_catalogue->isLoadingMore() || !m_catalogue->hasMoreProducts())
        return;
    QScrollBar *bar = m_productScroll->verticalScrollBar();
    if (bar->value() >= bar->maximum() - 200)
        loadMoreProducts();
}

void Vente::loadMoreProducts()
{
    if (m_state->isDisposed() || m_catalogue->isLoadingMore() || !m_catalogue->hasMoreProducts())
        return;
    m_catalogue->setLoadingMore(true);
    rebuildProductArea();
    QPointer<Vente> self(this);
    QTimer::singleShot(100, this, [self] {
        if (!self || self->m_state->isDisposed())
            return;
        self->m_catalogue->appendNextPage();
        self->redraw();
    });
}

void Vente::scanCodeBarre()
{
    QPointer<Vente> self(this);
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self || self->m_state->isDisposed())
            return;
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            SnackBars::error(self, QStringLiteral("Erreur lors du scan du code-barres"));
            return;
        }
        if (code == QStringLiteral("-1") || code.size() <= 3)
            return;
        if (!self->m_state->addProductFromScan(code))
            self->showProductNotFound(code);
    });
}

void Vente::showProductNotFound(const QString &code)
{
    ModalDialog *dialog = ModalDialog::alert(
        this, QStringLiteral("Produit introuvable"), QStringLiteral("Voulez-vous créer ce nouveau produit ?"),
        {DialogAction{QStringLiteral("Annuler"), QVariant(false), false, QStringLiteral("notFoundCancel")},
         DialogAction{QStringLiteral("Créer"), QVariant(true), true, QStringLiteral("notFoundCreate")}});
    if (!dialog)
        return;
    QPointer<Vente> self(this);
    connect(dialog, &ModalLayer::finished, this, [self, code](const QVariant &result) {
        if (!self || !result.toBool())
            return;
        VenteHooks::openAddProduct(self, code, [self] {
            if (self && self->m_state->productList())
                self->m_state->productList()->loadIfNeeded(self->m_state->pointDeVenteId);
        });
    });
}
