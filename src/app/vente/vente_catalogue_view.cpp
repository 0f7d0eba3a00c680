// The catalogue panel of the wide counter: search bar, product cards in a
// grid or a list, pages of 30, and the barcode scan.
#include "vente/vente.h"

#include "platform/log.h"
#include "providers/product_list_notifier.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/entrance_animations.h"
#include "ui/modal_layer.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "vente/product_card.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"
#include "vente/vente_state.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <utility>
#include <QVBoxLayout>

using VenteIcons::Icon;

// Builds the fixed frame and keeps pointers to the search field, scroll area, column and grid;
// rebuildProductArea later puts the cards and status texts into them. The panel is made without a
// parent, so the caller has to place it.
QWidget *Vente::buildCataloguePanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("cataloguePanel"));
    Style::setSurface(panel, Style::Surface::Page);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(panel);
    bar->setObjectName(QStringLiteral("searchBar"));
    auto *row = new QHBoxLayout(bar);
    const double pad = PlatformAdaptive::horizontalPadding(window() ? double(window()->width()) : double(width()));
    row->setContentsMargins(int(pad), 14, int(pad), 6);
    row->setSpacing(12);
    auto *field = new SearchField(QStringLiteral("Rechercher un produit..."), bar);
    field->setObjectName(QStringLiteral("searchField"));
    field->setMinimumHeight(48);
    Style::setFont(field, 15);
    // Set before the signal is connected, so putting back the typed text does not count as typing
    // and start the search delay.
    field->setText(m_typedSearch);
    connect(field, &QLineEdit::textChanged, this, &Vente::onSearchTextChanged);
    // A keyboard scanner types the code, then Enter: the product goes into
    // the cart and the field is ready for the next scan.
    connect(field, &QLineEdit::returnPressed, this, [this, field] {
        // The field is cleared only when the code was accepted; otherwise the text stays for the
        // user to correct.
        if (!m_state->isDisposed() && m_state->addProductFromTypedCode(field->text()))
            field->clear();
    });
    row->addWidget(field, 1);
    QPushButton *scan = VenteWidgets::iconButton(Icon::Scanner, Style::Button::Brand, 48, QStringLiteral("scanButton"), bar);
    connect(scan, &QPushButton::clicked, this, &Vente::scanCodeBarre);
    row->addWidget(scan);
    column->addWidget(bar);
    // Assigned before the event filter is installed, because eventFilter recognises the field by
    // this pointer.
    m_searchField = field;
    // Its first showing takes the focus offer made while it was being built.
    field->installEventFilter(this);
    offerSearchFocus();

    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("productScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Style::setSurface(scroll, Style::Surface::Transparent);
    Style::setSurface(scroll->viewport(), Style::Surface::Transparent);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &Vente::onScroll);
    column->addWidget(scroll, 1);
    m_productScroll = scroll;

    // The area and its cards live as long as the panel: a search refills them.
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("productArea"));
    Style::setSurface(area, Style::Surface::Transparent);
    m_productColumn = new QVBoxLayout(area);
    m_productColumn->setSpacing(16);
    m_productGrid = new QGridLayout;
    m_productGrid->setHorizontalSpacing(16);
    m_productGrid->setVerticalSpacing(16);
    m_productGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_productColumn->addLayout(m_productGrid);
    // This stretch stays the last item of the column: rebuildProductArea changes its weight by
    // position and inserts the loading row just before it.
    m_productColumn->addStretch(1);
    // Just forgets the pointers. The cards are children of the area they were made for, and the
    // new area needs its own.
    m_cardPool.clear();
    // No layout has 0 columns, so the next rebuild is sure to place the cards.
    m_gridColumns = 0;
    // The area gets its layout first, so the scroll area can size it from the start; from here the
    // scroll area owns it.
    scroll->setWidget(area);
    m_productArea = area;
    return panel;
}

// Keeps the raw text at once, so a rebuilt panel can show it again. The list filters by
// m_searchQuery, which is not touched here.
void Vente::onSearchTextChanged(const QString &text)
{
    if (m_state->isDisposed())
        return;
    m_typedSearch = text;
    m_searchDebounce->start();
}

// Takes the focus on the next turn of the event loop, even from another input;
// takeSearchFocusOffer is the gentler way, which leaves the user's typing alone.
void Vente::requestSearchFocus()
{
    QPointer<Vente> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_state->isDisposed() && self->m_searchField && self->m_searchField->isVisible())
            self->m_searchField->setFocus();
    });
}

// The offer stays open until the field is visible: this timer tries first, and eventFilter tries
// again when the field is shown.
void Vente::offerSearchFocus()
{
    // The field may not be on screen yet (the counter's first frame): the
    // next redraw that shows it takes the offer.
    m_searchFocusOffered = true;
    QPointer<Vente> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->takeSearchFocusOffer();
    });
}

bool Vente::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on the next turn, once the showing has been dealt with. The event itself is passed on
    // and never swallowed.
    if (watched == m_searchField && event->type() == QEvent::Show && m_searchFocusOffered) {
        QPointer<Vente> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->takeSearchFocusOffer();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void Vente::takeSearchFocusOffer()
{
    // Returning here leaves the offer standing, so a field that is still hidden can take it when
    // it appears.
    if (!m_searchFocusOffered || m_state->isDisposed() || !m_searchField || !m_searchField->isVisible())
        return;
    // Spent even if another input keeps the focus below; otherwise a later showing could pull the
    // user away from what they are doing.
    m_searchFocusOffered = false;
    const QWidget *focus = QApplication::focusWidget();
    const bool typing = qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QAbstractSpinBox *>(focus)
                        || qobject_cast<const QTextEdit *>(focus) || qobject_cast<const QPlainTextEdit *>(focus);
    // A field of a dialog or of the cart keeps what the user is typing.
    if (!typing && !ModalLayer::of(focus))
        m_searchField->setFocus(Qt::OtherFocusReason);
}

// Brings the panel in line with the catalogue: filter, compare a signature of what would be shown
// with what is shown, and stop if they agree. Otherwise it settles the status widget, the cards,
// the loading row and the scroll position, in that order. It can be called often, since an
// unchanged panel costs little more than the filter's own check.
void Vente::rebuildProductArea()
{
    if (!m_productScroll)
        return;
    ProductListNotifier *source = m_state->productList();
    const VenteCatalogue::ProductList products = source ? source->products() : VenteCatalogue::ProductList();
    // A reference into the catalogue's own list, so nothing below may filter or turn a page while
    // it is in use.
    const VenteCatalogue::ProductList &visible = m_catalogue->getFilteredProducts(products, m_searchQuery);
    const int windowWidth = window() ? window()->width() : width();
    // Loading shows only while there is nothing to list; once a first slice has arrived its cards
    // stay up while the rest come in.
    const bool loading = source && source->isLoading() && products.isEmpty();
    const bool grid = windowWidth > gridFromWidth;
    // Worked out from the window and not measured, with room for the scroll bar always taken off,
    // so the columns do not jump when the bar comes or goes. It never goes below 200.
    const int areaWidth = std::max(200, windowWidth - cartPanelWidth - m_productScroll->verticalScrollBar()->sizeHint().width() - 2);
    const QString mode = loading ? QStringLiteral("loading") : visible.isEmpty() ? QStringLiteral("empty")
        : grid ? QStringLiteral("grid") : QStringLiteral("list");
    // Everything that alters the panel has to show up in this text, or the change is not drawn.
    // The list is represented by its length and its first and last products, so a change in the
    // middle needs a new m_generation. A start of "grid|1100|30|10|" means 30 cards, more to come,
    // none being loaded.
    const QString signature = mode + QLatin1Char('|') + QString::number(areaWidth) + QLatin1Char('|')
        + QString::number(visible.size()) + QLatin1Char('|') + QString::number(m_catalogue->hasMoreProducts())
        + QString::number(m_catalogue->isLoadingMore()) + QLatin1Char('|') + QString::number(m_generation)
        + QLatin1Char('|') + QString::number(quintptr(visible.isEmpty() ? nullptr : visible.first().get()))
        + QLatin1Char('|') + QString::number(quintptr(visible.isEmpty() ? nullptr : visible.last().get()))
        + QLatin1Char('|') + m_searchQuery;
    if (signature == m_shownProductsSignature)
        return;
    m_shownProductsSignature = signature;
    // Read before the content changes. On the first page with no load under way, the list goes
    // back to the top, as after a new search.
    const int keepScroll = m_catalogue->currentPage() > 0 || m_catalogue->isLoadingMore()
        ? m_productScroll->verticalScrollBar()->value() : 0;

    const int pad = int(PlatformAdaptive::horizontalPadding(double(windowWidth)));
    m_productColumn->setContentsMargins(pad, 12, pad, 12);
    const bool cards = !loading && !visible.isEmpty();

    // What shows instead of cards: the loading line or the empty state.
    const QString statusName = loading ? QStringLiteral("catalogueLoading")
        : cards ? QString() : QStringLiteral("catalogueEmpty") + QString::number(!m_searchQuery.isEmpty());
    // The name ends in 1 while searching and 0 otherwise, so passing from an empty catalogue to a
    // search without result builds the widget again with its other texts.
    if (statusName != m_productStatusName) {
        if (m_productStatus)
            m_productStatus->deleteLater();
        m_productStatus = nullptr;
        m_productStatusName = statusName;
        if (!statusName.isEmpty()) {
            m_productStatus = loading ? buildLoadingState() : buildEmptyState();
            // Goes in ahead of the grid with a stretch of its own, which centres it in the free
            // height.
            m_productColumn->insertWidget(0, m_productStatus, 1, Qt::AlignCenter);
        }
    }
    // The closing stretch keeps the cards at the top, and gives way to a status.
    m_productColumn->setStretch(m_productColumn->count() - 1, cards ? 1 : 0);

    // A width of 1100 gives 3 columns; with a padding of 16 each card gets (1100 - 32 - 32) / 3 =
    // 345. The 16 between columns has to match the grid's horizontal spacing set in
    // buildCataloguePanel.
    const int columns = !grid ? 1 : areaWidth > 1800 ? 5 : areaWidth > 1400 ? 4 : areaWidth > 1000 ? 3 : 2;
    const int cardWidth = grid ? std::max(120, (areaWidth - 2 * pad - (columns - 1) * 16) / columns) : areaWidth - 2 * pad;
    const int shown = cards ? int(visible.size()) : 0;
    const ProductCard::PriceFormat format = [this](const QString &price) { return m_state->format(price); };
    QPointer<Vente> self(this);
    // The pool only grows: cards left over by a shorter result are hidden and used again.
    while (m_cardPool.size() < shown) {
        auto *card = new ProductCard(m_productArea);
        // The product is read from the card at the moment of the tap, since the same card shows
        // different products over time.
        card->setOnTap([self, card] {
            if (self && !self->m_state->isDisposed() && card->product())
                self->m_state->addProductFromCard(card->product());
        });
        m_cardPool << card;
        // Makes the placing below run, or the new card would never enter the grid.
        m_gridColumns = 0;
    }
    if (columns != m_gridColumns) {
        // Placed again only when the number of columns changes.
        for (ProductCard *card : std::as_const(m_cardPool))
            m_productGrid->removeWidget(card);
        // Row by row: with 3 columns, card 7 lands in row 2, column 1, both counted from 0.
        for (int i = 0; i < m_cardPool.size(); ++i)
            m_productGrid->addWidget(m_cardPool[i], i / columns, i % columns);
        m_gridColumns = columns;
    }
    // Goes through the whole pool, beyond the products shown, so that no card of an earlier,
    // longer result stays on screen. Cards already hidden and empty are passed over.
    for (int i = 0; i < m_cardPool.size(); ++i) {
        ProductCard *card = m_cardPool[i];
        if (i < shown) {
            card->fill(visible[i], !grid, cardWidth, format);
            card->show();
        } else if (card->product() || card->isVisibleTo(m_productArea)) {
            card->hide();
            card->clear();
        }
    }

    const bool more = cards && m_catalogue->hasMoreProducts();
    if (!more && m_loadingMoreRow) {
        // Deleting the row empties m_loadingMoreRow, which the test further down relies on.
        delete m_loadingMoreRow.data();
    } else if (more && !m_loadingMoreRow) {
        auto *indicator = new QWidget(m_productArea);
        indicator->setObjectName(QStringLiteral("loadingMoreRow"));
        auto *l = new QHBoxLayout(indicator);
        l->setContentsMargins(20, 20, 20, 20);
        indicator->setMinimumHeight(40);
        // Placed before the closing stretch, so the row sits right under the cards.
        m_productColumn->insertWidget(m_productColumn->count() - 1, indicator);
        m_loadingMoreRow = indicator;
    }
    // The row keeps its place as long as pages remain, while the spinner exists only during a
    // load; starting a load therefore adds no new row under the cards.
    if (m_loadingMoreRow) {
        auto *spinner = m_loadingMoreRow->findChild<Spinner *>(QStringLiteral("loadingMoreSpinner"));
        if (m_catalogue->isLoadingMore() && !spinner) {
            spinner = new Spinner(24, 2.5, m_loadingMoreRow);
            spinner->setObjectName(QStringLiteral("loadingMoreSpinner"));
            m_loadingMoreRow->layout()->addWidget(spinner);
            m_loadingMoreRow->layout()->setAlignment(spinner, Qt::AlignCenter);
        } else if (!m_catalogue->isLoadingMore() && spinner) {
            delete spinner;
        }
    }
    if (keepScroll > 0) {
        // The scroll bar limits a value to its current range, so the area has to take its new
        // height before the old position is put back.
        m_productArea->adjustSize();
        m_productScroll->verticalScrollBar()->setValue(keepScroll);
    } else {
        m_productScroll->verticalScrollBar()->setValue(0);
    }
}

// Refreshes single cards after a change of their products, without filtering or rebuilding the
// area. Several calls in one turn share a single timer, and the set drops repeated pids.
void Vente::refillCardsOf(const QStringList &pids)
{
    // Has to be read before the inserts: a set that already holds pids means a timer is waiting.
    const bool scheduled = !m_cardsToRefill.isEmpty();
    for (const QString &pid : pids)
        m_cardsToRefill.insert(pid);
    if (scheduled || m_cardsToRefill.isEmpty())
        return;
    // On the next turn: the stock figures follow the same change first.
    QPointer<Vente> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_state->isDisposed())
            return;
        // The set is emptied before any card is refilled, so a pid that arrives meanwhile starts a
        // timer of its own.
        const QSet<QString> pids = std::exchange(self->m_cardsToRefill, {});
        // Hidden cards of the pool are left out; fill gives them fresh content when they are next
        // used.
        for (ProductCard *card : std::as_const(self->m_cardPool))
            if (card->product() && card->isVisibleTo(self->m_productArea) && pids.contains(card->product()->pid.value_or(QString())))
                card->refill();
    });
}

// Built by rebuildProductArea when the status name changes, and thrown away when cards or another
// status take its place.
QWidget *Vente::buildLoadingState()
{
    auto *box = new QWidget(m_productArea);
    auto *layout = new QVBoxLayout(box);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(new Spinner(36, 3.5, box), 0, Qt::AlignHCenter);
    auto *text = Style::label(QStringLiteral("Chargement des produits..."), Style::Tone::Secondary, 15, Style::Weight::Normal, box);
    text->setObjectName(QStringLiteral("catalogueLoading"));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return box;
}

QWidget *Vente::buildEmptyState()
{
    // Picks the icon and both texts once, at building time; the widget does not follow a later
    // change of the query by itself.
    const bool searching = !m_searchQuery.isEmpty();
    auto *box = new QWidget(m_productArea);
    box->setObjectName(QStringLiteral("catalogueEmpty"));
    auto *layout = new QVBoxLayout(box);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    auto *badge = new QLabel(box);
    badge->setFixedSize(110, 110);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(VenteIcons::pixmap(searching ? Icon::SearchOff : Icon::Inventory, 56, AppTheme::color(ColorRole::Accent)));
    Style::setSurface(badge, Style::Surface::Tinted);
    layout->addWidget(new AnimatedCard(badge, 800), 0, Qt::AlignHCenter);
    auto *title = Style::label(searching ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun produit"),
                               Style::Tone::Text, 20, Style::Weight::Bold, box);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *text = Style::label(searching ? QStringLiteral("Aucun produit ne correspond à votre recherche")
                                        : QStringLiteral("Aucun produit disponible pour le moment"),
                              Style::Tone::Secondary, 14, Style::Weight::Normal, box);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return box;
}

// Also runs when the position is set from code, as rebuildProductArea does. The loading test keeps
// the many signals of one movement from asking for several pages.
void Vente::onScroll()
{
    if (!m_productScroll || m_catalogue->isLoadingMore() || !m_catalogue->hasMoreProducts())
        return;
    QScrollBar *bar = m_productScroll->verticalScrollBar();
    // Starts 200 pixels before the end: with a maximum of 1500, from 1300 on. If the maximum is
    // 200 or less, any position qualifies.
    if (bar->value() >= bar->maximum() - 200)
        loadMoreProducts();
}

void Vente::loadMoreProducts()
{
    if (m_state->isDisposed() || m_catalogue->isLoadingMore() || !m_catalogue->hasMoreProducts())
        return;
    // Set before the rebuild, because the flag is part of the signature: that is what lets the
    // spinner appear at once.
    m_catalogue->setLoadingMore(true);
    rebuildProductArea();
    QPointer<Vente> self(this);
    // The short wait gives the spinner time to be painted before the page is added.
    QTimer::singleShot(100, this, [self] {
        if (!self || self->m_state->isDisposed())
            return;
        // Clears the loading flag as well, so the redraw that follows removes the spinner and
        // onScroll can ask for the next page.
        self->m_catalogue->appendNextPage();
        self->redraw();
    });
}

void Vente::scanCodeBarre()
{
    QPointer<Vente> self(this);
    // The code comes back through a callback, by which time the counter may be gone or disposed
    // of; both are tested before anything is used.
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self || self->m_state->isDisposed())
            return;
        // The error text arrives by the same path as a code, so it has to be caught before the
        // product search.
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            SnackBars::error(self, QStringLiteral("Erreur lors du scan du code-barres"));
            return;
        }
        // Dropped without a message: "123" is ignored, while "1234" is looked up.
        if (code == QStringLiteral("-1") || code.size() <= 3)
            return;
        // Only a code that could not be added leads to the offer to create the product.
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
    // With no dialog there is no answer to wait for, and nothing is created.
    if (!dialog)
        return;
    QPointer<Vente> self(this);
    // Only a true answer goes on; the cancel button carries false.
    connect(dialog, &ModalLayer::finished, this, [self, code](const QVariant &result) {
        if (!self || !result.toBool())
            return;
        // The scanned code is handed to the form. Its callback may come much later, so the counter
        // and the product list are tested again before the list is asked to load; the product is
        // not put into the cart here.
        VenteHooks::openAddProduct(self, code, [self] {
            if (self && self->m_state->productList())
                self->m_state->productList()->loadIfNeeded(self->m_state->pointDeVenteId());
        });
    });
}
