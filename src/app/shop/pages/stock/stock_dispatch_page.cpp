/*
 * Assigns a typed quantity of a product's undispatched stock to one active location. loadData()
 * reads m_index and the locations into two sorted lists, and fillCombos() writes them to the
 * combos in the same order, so a combo row is also an index into its list. showStockInfo() redraws
 * the figures for the chosen product from m_index. dispatchStock() checks the form, reads the
 * index again, raises the stock of the destination and waits for the write to be kept before it
 * clears the form and reloads.
 */
#include "shop/pages/stock/stock_dispatch_page.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/offline_write.h"
#include "services/sale/location_stock.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_changes.h"
#include "shop/pages/locations/location_kinds.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using LocationWidgets::TextLook;

// The object name goes to the value label and not to the row, so the figure itself can be looked
// up by name.
QWidget *infoRow(const QString &label, const QString &value, const TextLook &css, const QString &objectName, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(text(label, css, row));
    h->addStretch(1);
    auto *v = text(value, css, row);
    v->setObjectName(objectName);
    h->addWidget(v);
    return row;
}

// The placeholder shows while the current index is -1, the state that the selection getters report
// as null.
QComboBox *combo(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(objectName);
    c->setPlaceholderText(placeholder);
    c->setMinimumHeight(40);
    return c;
}

// A whole number typed by the user: digits, no decimals.
std::optional<qint64> dispatchQuantity(const QString &typed)
{
    // No value for unreadable text; dispatchStock() refuses that and a quantity of zero or less
    // with the same message.
    return Money::readTypedQuantity(typed);
}

} // namespace

StockDispatchPage::StockDispatchPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StockDispatchPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    LocationWidgets::AppBar bar = LocationWidgets::appBar(this, LocationKinds::Glyph::swap(), QStringLiteral("Dispatch de stock"), 15);
    outer->addWidget(bar.bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("dispatchBody"));
    Style::setSurface(body, Style::Surface::Page);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(14);

    auto *productCard = LocationWidgets::card(QStringLiteral("productCard"), body);
    auto *pv = new QVBoxLayout(productCard);
    pv->setContentsMargins(16, 14, 16, 14);
    pv->addWidget(LocationWidgets::cardTitle(QStringLiteral("Produit"), productCard));
    m_product = combo(QStringLiteral("productCombo"), QStringLiteral("Sélectionner un produit"), productCard);
    pv->addWidget(m_product);
    m_info = new QWidget(productCard);
    m_infoLayout = new QVBoxLayout(m_info);
    m_infoLayout->setContentsMargins(0, 6, 0, 0);
    pv->addWidget(m_info);
    v->addWidget(productCard);

    auto *locationCard = LocationWidgets::card(QStringLiteral("destinationCard"), body);
    auto *lv = new QVBoxLayout(locationCard);
    lv->setContentsMargins(16, 14, 16, 14);
    lv->addWidget(LocationWidgets::cardTitle(QStringLiteral("Emplacement de destination"), locationCard));
    m_location = combo(QStringLiteral("locationCombo"), QStringLiteral("Sélectionner un emplacement"), locationCard);
    lv->addWidget(m_location);
    v->addWidget(locationCard);

    auto *quantityCard = LocationWidgets::card(QStringLiteral("quantityCard"), body);
    auto *qv = new QVBoxLayout(quantityCard);
    qv->setContentsMargins(16, 14, 16, 14);
    qv->addWidget(LocationWidgets::cardTitle(QStringLiteral("Quantité"), quantityCard));
    m_quantity = new QLineEdit(quantityCard);
    m_quantity->setObjectName(QStringLiteral("quantityField"));
    m_quantity->setPlaceholderText(QStringLiteral("Quantité à dispatcher"));
    // This only suggests a digit keyboard to the input method. Other text can still be typed or
    // pasted, so the real check is in dispatchStock().
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    m_quantity->setMinimumHeight(40);
    qv->addWidget(text(QStringLiteral("Quantité à dispatcher"), TextLook{Style::Tone::Secondary, 12}, quantityCard));
    qv->addWidget(m_quantity);
    v->addWidget(quantityCard);

    m_button = LocationWidgets::primaryButton(QStringLiteral("➤  Dispatcher"), QStringLiteral("dispatchButton"), body);
    connect(m_button, &QPushButton::clicked, this, &StockDispatchPage::dispatchStock);
    v->addWidget(m_button);
    v->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The figures follow the user's choice through this signal. loadData() comes last because it
    // fills the combos and the information area, which must exist by then.
    connect(m_product, &QComboBox::currentIndexChanged, this, [this] { showStockInfo(); });
    loadData();
}

// Reads the index first, since the product filter depends on it. Only products with something left
// to dispatch are offered: with 10 in total and 10 already dispatched, a product is left out.
void StockDispatchPage::loadData()
{
    m_index.load();
    m_products.clear();
    for (const auto &p : m_index.products()) {
        if (p && m_index.availableForDispatch(p->pid.value_or(QString())) > 0)
            m_products << p;
    }
    // Names are compared by character code, so capitals come before small letters: "Zeste" sorts
    // before "abricot". Products with equal names keep the order in which they were read, and a
    // missing name sorts as empty text.
    std::stable_sort(m_products.begin(), m_products.end(),
                     [](const auto &a, const auto &b) { return a->nom.value_or(QString()) < b->nom.value_or(QString()); });
    m_locations.clear();
    // If the locations cannot be read, the list stays empty and the destination combo has nothing
    // to choose, so dispatchStock() stops at its selection check.
    if (const auto box = Boxes::getLocations(); box.ok()) {
        for (const auto &l : box.value().values()) {
            if (l && l->isActive.value_or(false))
                m_locations << l;
        }
    }
    std::stable_sort(m_locations.begin(), m_locations.end(),
                     [](const auto &a, const auto &b) { return a->name.value_or(QString()) < b->name.value_or(QString()); });
    fillCombos();
}

void StockDispatchPage::fillCombos()
{
    const QString productPid = selectedProduct() ? selectedProduct()->pid.value_or(QString()) : QString();
    const QString locationId = selectedLocation() ? selectedLocation()->locationId.value_or(QString()) : QString();
    // Clearing and refilling would emit currentIndexChanged and redraw the figures from a
    // half-filled combo. Signals stay blocked until the end of the method, which is why
    // showStockInfo() is called by hand on the last line.
    const QSignalBlocker blockProduct(m_product);
    m_product->clear();
    for (const auto &p : m_products) {
        const QString pid = p->pid.value_or(QString());
        m_product->addItem(QStringLiteral("%1   —   Disponible: %2").arg(p->nom.value_or(QString())).arg(m_index.availableForDispatch(pid)), pid);
    }
    // An index of -1 selects nothing and brings back the placeholder. findData() also gives -1
    // when no row carries the pid, as for a product that has nothing left to dispatch.
    m_product->setCurrentIndex(productPid.isEmpty() ? -1 : m_product->findData(productPid));
    const QSignalBlocker blockLocation(m_location);
    m_location->clear();
    for (const auto &l : m_locations)
        m_location->addItem(l->name.value_or(QString()), l->locationId.value_or(QString()));
    m_location->setCurrentIndex(locationId.isEmpty() ? -1 : m_location->findData(locationId));
    showStockInfo();
}

// The row number is used directly as the list index, so m_products must not be sorted or filtered
// without refilling the combo. Null means that nothing is selected.
std::shared_ptr<AllProduct> StockDispatchPage::selectedProduct() const
{
    const int i = m_product ? m_product->currentIndex() : -1;
    return i >= 0 && i < m_products.size() ? m_products[i] : nullptr;
}

std::shared_ptr<Location> StockDispatchPage::selectedLocation() const
{
    const int i = m_location ? m_location->currentIndex() : -1;
    return i >= 0 && i < m_locations.size() ? m_locations[i] : nullptr;
}

// Rebuilds the information area from m_index as last loaded; it does not read the stock again, so
// loadData() must run first for newer figures.
void StockDispatchPage::showStockInfo()
{
    // takeAt() hands over the layout item but not its widget, so both are deleted. Deleting at
    // once, not later, keeps two boxes with the same object name from existing side by side.
    while (QLayoutItem *item = m_infoLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto product = selectedProduct();
    m_info->setVisible(product != nullptr);
    if (!product)
        return;
    const QString pid = product->pid.value_or(QString());
    auto *stockBox = new QFrame(m_info);
    stockBox->setObjectName(QStringLiteral("stockInfoBox"));
    Style::setSurface(stockBox, Style::Surface::Info);
    auto *sv = new QVBoxLayout(stockBox);
    sv->addWidget(text(QStringLiteral("Informations sur le stock"), TextLook{Style::Tone::Info, 0, Style::Weight::Bold}, stockBox));
    const auto units = [](qint64 n) { return QStringLiteral("%1 unités").arg(n); };
    sv->addWidget(infoRow(QStringLiteral("Stock total:"), units(m_index.totalStock(pid)), TextLook{}, QStringLiteral("totalStockValue"), stockBox));
    sv->addWidget(infoRow(QStringLiteral("Déjà dispatché:"), units(m_index.dispatched(pid)), TextLook{Style::Tone::Warning},
                          QStringLiteral("dispatchedValue"), stockBox));
    sv->addWidget(infoRow(QStringLiteral("Disponible:"), units(m_index.availableForDispatch(pid)),
                          TextLook{Style::Tone::Income, 0, Style::Weight::Bold}, QStringLiteral("availableValue"), stockBox));
    m_infoLayout->addWidget(stockBox);

    auto *perLocation = new QFrame(m_info);
    perLocation->setObjectName(QStringLiteral("perLocationBox"));
    Style::setSurface(perLocation, Style::Surface::Subtle);
    auto *lv = new QVBoxLayout(perLocation);
    lv->addWidget(text(QStringLiteral("Stock par emplacement:"), TextLook{Style::Tone::Secondary, 0, Style::Weight::Bold}, perLocation));
    // One row for each active location, including those that hold none of the product. Stock in an
    // inactive location gets no row here.
    for (const auto &l : m_locations) {
        const qint64 n = m_index.stockInLocation(pid, l->locationId.value_or(QString()));
        auto *row = new QWidget(perLocation);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 1, 0, 1);
        h->addWidget(text(l->name.value_or(QString()), TextLook{}, row));
        h->addStretch(1);
        // Green from one unit upwards, grey for zero or less.
        h->addWidget(LocationWidgets::badge(QStringLiteral("%1 unités").arg(n), n >= 1 ? AppTheme::hue(Hue::Green, 800) : AppTheme::hue(Hue::Grey), row));
        lv->addWidget(row);
    }
    m_infoLayout->addWidget(perLocation);
}

// Sets the flag that dispatchStock() tests together with the look of the button. Whoever sets it
// to true must clear it on every way out, or no further dispatch can start.
void StockDispatchPage::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setEnabled(!busy);
    m_button->setText(busy ? QStringLiteral("…") : QStringLiteral("➤  Dispatcher"));
}

// The checks that need no stock data come before setBusy(true), so their early returns have
// nothing to undo. From there on, each exit has to release the page again.
void StockDispatchPage::dispatchStock()
{
    if (m_busy)
        return;
    const auto product = selectedProduct();
    const auto destination = selectedLocation();
    if (!product || !destination) {
        SnackBars::error(this, QStringLiteral("Veuillez sélectionner un produit et un emplacement"));
        return;
    }
    const std::optional<qint64> typed = dispatchQuantity(m_quantity->text());
    if (!typed || *typed <= 0) {
        SnackBars::error(this, QStringLiteral("Veuillez saisir une quantité valide"));
        return;
    }
    const qint64 quantity = *typed;
    setBusy(true);
    const QString pid = product->pid.value_or(QString());
    const QString locationId = destination->locationId.value_or(QString());
    const QString locationName = destination->name.value_or(QString());

    // The figures on screen may be older than the stock, so the limit is taken from a fresh read.
    // If the combo says 10 but 6 are left, a quantity of 8 is refused with "Disponible: 6";
    // exactly 6 passes.
    m_index.load();
    const qint64 available = m_index.availableForDispatch(pid);
    if (quantity > available) {
        SnackBars::error(this, QStringLiteral("Stock insuffisant. Disponible: %1").arg(available));
        setBusy(false);
        return;
    }

    LocationChanges::MovementNote note;
    note.reason = QStringLiteral("Dispatch vers ") + locationName;
    note.notes = QStringLiteral("Répartition de %1 unités vers %2").arg(quantity).arg(locationName);
    note.type = StockMovementType::AJUSTEMENT;
    note.auteur = QStringLiteral("system");
    // Names only a destination: no source location is given, as the units come from stock not yet
    // dispatched. The availability check above is therefore what limits the quantity.
    const LocationChanges::StockMove raised = LocationChanges::raiseAndQueue(pid, locationId, double(quantity), note);
    // Two failures are told apart: a bad status shows its own error text, while a good status with
    // nothing queued shows the general message for a lost write.
    if (!raised.status.ok() || !raised.queued) {
        SnackBars::error(this, raised.status.ok() ? OfflineWrite::lostMessage() : QStringLiteral("Erreur: ") + FailureText::forUser(raised.status.errorString()));
        setBusy(false);
        return;
    }

    // Said once the dispatch is on the disk; refused there, the form stays
    // as chosen and the figures are read again as the disk holds them.
    QPointer<StockDispatchPage> self(this);
    // The first callback runs when the write is kept, the second when it is refused. The page
    // stays busy until one of them runs, so a second press cannot dispatch the same units
    // meanwhile.
    WhenKept::then(
        this,
        [self] {
        SnackBars::success(self, QStringLiteral("Stock dispatché avec succès"));
        self->m_quantity->clear();
        // Both selections are cleared before loadData(), so that fillCombos() finds no choice to
        // restore and the form comes back empty. The reload also drops the product from the list
        // if nothing of it is left.
        self->m_product->setCurrentIndex(-1);
        self->m_location->setCurrentIndex(-1);
        self->loadData();
        self->setBusy(false);
        },
        [self] {
        self->loadData();
        self->setBusy(false);
    });
}
