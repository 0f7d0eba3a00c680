/*
 * Lets the seller search the catalogue, tap cards to build a selection, and hand that selection
 * back through the navigator. A search goes through the timer to filterServices(), which gives the
 * model its items; a tap goes to toggleService(), which changes the working lines and gives the
 * model its marks. Both end in refresh(), which brings the empty message, the bottom bar and the
 * count into line with the two lists.
 */
#include "vente/service_vente/service_selection_page.h"

#include "services/sale/cart_line.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/navigator.h"
#include "ui/search_field.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/service_vente/service_grid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// One value for the whole process, read at each change of the search text, so setting it also
// affects pages already open.
int selectionSearchDelayMs = 300;
}

void ServiceSelectionPage::setSearchDelayForTesting(int ms)
{
    selectionSearchDelayMs = ms;
}

ServiceSelectionPage::ServiceSelectionPage(const Json &initialItems, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ServiceSelectionPage"));
    Style::setSurface(this, Style::Surface::Page);
    m_selectedItems = CartLine::copyObjects(initialItems);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = servicePageTopBar(this, QStringLiteral("Services & produits"), QStringLiteral("selectionTopBar"),
                                  QStringLiteral("selectionBack"));
    root->addWidget(bar);

    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("selectionSearchStrip"));
    strip->setBackgroundRole(QPalette::Base);
    strip->setAutoFillBackground(true);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 10, 16, 10);
    m_search = new SearchField(QStringLiteral("Rechercher un service ou un produit..."), strip);
    m_search->setObjectName(QStringLiteral("selectionSearch"));
    m_search->setClearButtonEnabled(false);
    m_search->setMinimumHeight(40);
    stripRow->addWidget(m_search);
    root->addWidget(strip);

    auto *area = new QWidget(this);
    auto *stack = new QStackedLayout(area);
    m_grid = new ServiceGrid(&ServiceGrid::pageColumns, true, area);
    m_grid->setObjectName(QStringLiteral("selectionGrid"));
    m_empty = new QLabel(QStringLiteral("Aucun article trouvé"), area);
    m_empty->setObjectName(QStringLiteral("selectionEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    Style::setTone(m_empty, Style::Tone::Hint);
    // The order matters: refresh() picks the grid as index 0 and the empty message as index 1.
    stack->addWidget(m_grid);
    stack->addWidget(m_empty);
    root->addWidget(area, 1);

    m_bottomBar = new QFrame(this);
    m_bottomBar->setObjectName(QStringLiteral("selectionBottomBar"));
    m_bottomBar->setBackgroundRole(QPalette::Base);
    m_bottomBar->setAutoFillBackground(true);
    auto *bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(16, 10, 16, 10);
    m_validate = CheckoutUi::button(QString(), QStringLiteral("selectionValidate"), m_bottomBar);
    Style::setButton(m_validate, Style::Button::Primary);
    connect(m_validate, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop(JsonText::toQString(m_selectedItems.dump()));
    });
    bottom->addWidget(m_validate);
    root->addWidget(m_bottomBar);

    // The catalogue is loaded once per page; searches filter this list and do not load it again.
    m_allItems = ServiceCatalogue::load();
    filterServices();
    // The page may open with lines already in the cart, so their cards are marked before the first
    // tap.
    m_grid->gridModel().setCart(&m_selectedItems);
    connect(m_grid, &ServiceGrid::itemTapped, this, &ServiceSelectionPage::toggleService);
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // The timer may fire when the page is no longer shown; that search is dropped.
        if (!StillShown::isShown(this))
            return;
        m_searchQuery = m_search->text();
        filterServices();
    });
    // Each change restarts the single-shot timer, so the filter runs once typing pauses. With a
    // delay of 300 ms, keys at 0, 100 and 200 ms cause one search, at 500 ms.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_debounce.start(selectionSearchDelayMs); });
}

void ServiceSelectionPage::filterServices()
{
    m_filteredItems = ServiceCatalogue::filter(m_allItems, m_searchQuery);
    m_grid->gridModel().setItems(m_filteredItems);
    refresh();
}

void ServiceSelectionPage::toggleService(const ServiceCatalogueItem &item)
{
    ServiceCatalogue::toggle(m_selectedItems, item);
    // The model holds its own table of quantities, so it must be given the cart again after the
    // lines change, or the card would keep its old mark.
    m_grid->gridModel().setCart(&m_selectedItems);
    refresh();
}

void ServiceSelectionPage::refresh()
{
    // The cast relies on the grid's parent being the area widget, whose layout the constructor
    // makes a QStackedLayout.
    static_cast<QStackedLayout *>(m_grid->parentWidget()->layout())->setCurrentIndex(m_filteredItems.isEmpty() ? 1 : 0);
    // With no line the bar is hidden, and the validate button with it. The count is of lines, not
    // quantities: one line of quantity 3 counts as 1.
    m_bottomBar->setVisible(!m_selectedItems.empty());
    m_validate->setText(QStringLiteral("Valider (%1)").arg(m_selectedItems.size()));
}
