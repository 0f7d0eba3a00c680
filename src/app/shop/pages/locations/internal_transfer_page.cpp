/*
 * Builds the form that takes whole units of one product out of a fixed source location and puts
 * them into another active one, and carries out the move. loadData reads the stock, product and
 * location boxes into lists that are matched by index: m_listed beside m_products, and the rows of
 * the combo beside m_destinations. The product sheet reads those lists and hands its choice to
 * selectProduct, which redraws the product box. transferStock checks the fields, reads the stock
 * again, merges duplicate records and then leaves the writing to LocationChanges::moveStock.
 * Success is announced, and the page closed, only from the callback given to WhenKept::then.
 */
#include "shop/pages/locations/internal_transfer_page.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/offline_write.h"
#include "services/sale/location_stock.h"
#include "services/start_repairs.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_changes.h"
#include "shop/pages/locations/location_kinds.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using LocationWidgets::TextLook;

// The bullet goes in only between two parts that are both there: "X2" and "Acme" give "X2 • Acme",
// while "Acme" alone stays "Acme". With neither, the result is empty, which callers test so as to
// add no blank label.
QString tagLine(const AllProduct &p)
{
    const QString modele = p.modele.value_or(QString());
    const QString marque = p.marque.value_or(QString());
    QString out = modele;
    if (!modele.isEmpty() && !marque.isEmpty())
        out += QStringLiteral(" • ");
    return out + marque;
}

// An empty result means the text was not read as a quantity. The range is left to transferStock,
// which also refuses anything below 1.
std::optional<qint64> transferQuantity(const QString &typed)
{
    return Money::readTypedQuantity(typed);
}

} // namespace

// `source` must not be null: its name is read while the card is built and its id in loadData.
// loadData is called last because it fills the combo and the product box, which have to exist by
// then.
InternalTransferPage::InternalTransferPage(std::shared_ptr<Location> source, QWidget *parent)
    : QWidget(parent), m_source(std::move(source))
{
    setObjectName(QStringLiteral("InternalTransferPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(LocationWidgets::appBar(this, LocationKinds::Glyph::swap(), QStringLiteral("Transfert interne"), 15).bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("transferBody"));
    Style::setSurface(body, Style::Surface::Page);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(14);

    auto *productCard = LocationWidgets::card(QStringLiteral("productCard"), body);
    auto *pv = new QVBoxLayout(productCard);
    pv->setContentsMargins(16, 14, 16, 14);
    pv->addWidget(LocationWidgets::cardTitle(QStringLiteral("Produit"), productCard));
    // The frame and its tap handler stay for the life of the page; refreshProductBox only empties
    // and refills the layout inside it.
    auto *box = new TapFrame({}, productCard);
    box->setObjectName(QStringLiteral("productPicker"));
    m_productBox = box;
    m_productLayout = new QVBoxLayout(box);
    box->setOnTap([this] { showProductSelector(); });
    pv->addWidget(box);
    v->addWidget(productCard);

    auto *sourceCard = LocationWidgets::card(QStringLiteral("sourceCard"), body, AppTheme::hue(Hue::Red, 200));
    auto *sv = new QVBoxLayout(sourceCard);
    sv->setContentsMargins(16, 14, 16, 14);
    sv->addWidget(LocationWidgets::text(LocationKinds::Glyph::up() + QStringLiteral("  Emplacement source"), TextLook{Style::Tone::Expense, 16, Style::Weight::Bold}, sourceCard));
    auto *sourceName = LocationWidgets::text(LocationKinds::Glyph::pin() + QStringLiteral("  ") + m_source->name.value_or(QString()),
                                 TextLook{Style::Tone::Expense}, sourceCard);
    sourceName->setContentsMargins(10, 10, 10, 10);
    Style::setSurface(sourceName, Style::Surface::Expense);
    sourceName->setObjectName(QStringLiteral("sourceName"));
    sv->addWidget(sourceName);
    v->addWidget(sourceCard);

    auto *destinationCard = LocationWidgets::card(QStringLiteral("destinationCard"), body, AppTheme::hue(Hue::Green, 200));
    auto *dv = new QVBoxLayout(destinationCard);
    dv->setContentsMargins(16, 14, 16, 14);
    dv->addWidget(LocationWidgets::text(LocationKinds::Glyph::down() + QStringLiteral("  Emplacement destination"), TextLook{Style::Tone::Income, 16, Style::Weight::Bold}, destinationCard));
    m_destination = new QComboBox(destinationCard);
    m_destination->setObjectName(QStringLiteral("destinationCombo"));
    m_destination->setPlaceholderText(LocationKinds::Glyph::pin() + QStringLiteral("  Vers"));
    m_destination->setMinimumHeight(40);
    dv->addWidget(m_destination);
    v->addWidget(destinationCard);

    auto *details = LocationWidgets::card(QStringLiteral("detailsCard"), body);
    auto *tv = new QVBoxLayout(details);
    tv->setContentsMargins(16, 14, 16, 14);
    tv->addWidget(LocationWidgets::cardTitle(QStringLiteral("Détails du transfert"), details));
    tv->addWidget(LocationWidgets::text(QStringLiteral("Quantité"), TextLook{Style::Tone::Secondary, 12}, details));
    m_quantity = new QLineEdit(details);
    m_quantity->setObjectName(QStringLiteral("quantityField"));
    m_quantity->setPlaceholderText(QStringLiteral("Quantité"));
    // This is a hint for on-screen keyboards and filters nothing: other text can still be typed or
    // pasted, so transferStock reads and checks the field itself.
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    m_quantity->setMinimumHeight(40);
    tv->addWidget(m_quantity);
    tv->addWidget(LocationWidgets::text(QStringLiteral("Notes (optionnel)"), TextLook{Style::Tone::Secondary, 12}, details));
    m_notes = new QPlainTextEdit(details);
    m_notes->setObjectName(QStringLiteral("notesField"));
    m_notes->setFixedHeight(72);
    tv->addWidget(m_notes);
    v->addWidget(details);

    m_button = LocationWidgets::primaryButton(LocationKinds::Glyph::swap() + QStringLiteral("  Transférer"), QStringLiteral("transferButton"), body);
    connect(m_button, &QPushButton::clicked, this, &InternalTransferPage::transferStock);
    v->addWidget(m_button);
    // The stretch takes the spare height of a tall window, so the cards stay together at the top.
    v->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    loadData();
}

// The quantities are added first and rounded once: records of 2.6 and 1.7 make 4.3, so 4 units,
// where rounding each would give 3. A record without a quantity counts as 0, and a negative one
// lowers the sum.
qint64 InternalTransferPage::getStockInLocation(const QString &productId, const QString &locationId)
{
    // Every record of the product there: two devices may each have made one.
    double q = 0;
    if (const auto stocks = Boxes::getProductLocationStocks(); stocks.ok()) {
        for (const auto &s : stocks.value().values()) {
            if (s && s->productId.value_or(QString()) == productId && s->locationId.value_or(QString()) == locationId)
                q += s->quantity.value_or(0.0);
        }
    }
    // The finite test has to come before the cast, since turning NaN or infinity into an integer
    // is undefined in C++. A sum of zero or less gives 0, as does a box that could not be read.
    return std::isfinite(q) && q > 0 ? qint64(std::floor(q)) : 0;
}

// Rebuilds the lists from the boxes and can be called again at any time. The chosen product is
// kept and its box redrawn, but the chosen destination is cleared. A box that cannot be read
// leaves its list empty.
void InternalTransferPage::loadData()
{
    const QString sourceId = m_source->locationId.value_or(QString());
    // A product is listed as soon as one of its records here is above zero, whatever the sum says:
    // a single record of 0.5 lists it with 0 whole units available.
    QSet<QString> held;
    QHash<QString, double> quantities; // every record of each product there, summed
    if (const auto stocks = Boxes::getProductLocationStocks(); stocks.ok()) {
        for (const auto &s : stocks.value().values()) {
            if (!s || s->locationId.value_or(QString()) != sourceId)
                continue;
            const QString pid = s->productId.value_or(QString());
            if (s->quantity.value_or(0.0) > 0)
                held.insert(pid);
            // Zero and negative records are added too, so that the sum agrees with
            // getStockInLocation.
            quantities[pid] += s->quantity.value_or(0.0);
        }
    }
    QHash<QString, qint64> available;
    // Same rounding as getStockInLocation, but from a single pass over the box for all products
    // instead of one pass for each.
    for (auto it = quantities.cbegin(); it != quantities.cend(); ++it)
        available.insert(it.key(), std::isfinite(it.value()) && it.value() > 0 ? qint64(std::floor(it.value())) : 0);
    m_products.clear();
    if (const auto products = Boxes::getProducts(); products.ok()) {
        for (const auto &p : products.value().values()) {
            if (p && held.contains(p->pid.value_or(QString())))
                m_products << p;
        }
    }
    // Names are compared by character code, so "Zinc" comes before "acier". Products with equal
    // names keep the order the box gave them.
    std::stable_sort(m_products.begin(), m_products.end(),
                     [](const auto &a, const auto &b) { return a->nom.value_or(QString()) < b->nom.value_or(QString()); });
    // Filled after the sort, because entry i must describe m_products[i]: filteredProducts and the
    // selector search here and then take the product at the same index. Code that reorders or
    // changes m_products has to rebuild this list with it.
    m_listed.clear();
    for (const auto &p : std::as_const(m_products))
        m_listed.append({p->nom.value_or(QString()).toLower(), p->marque.value_or(QString()).toLower(),
                         p->modele.value_or(QString()).toLower(), p->upcean.value_or(QString()).toLower(),
                         available.value(p->pid.value_or(QString()))});
    m_destinations.clear();
    if (const auto locations = Boxes::getLocations(); locations.ok()) {
        for (const auto &l : locations.value().values()) {
            // A location with no active flag counts as inactive. The source is left out, so it
            // cannot be picked as its own destination.
            if (l && l->isActive.value_or(false) && l->locationId.value_or(QString()) != sourceId)
                m_destinations << l;
        }
    }
    std::stable_sort(m_destinations.begin(), m_destinations.end(),
                     [](const auto &a, const auto &b) { return a->name.value_or(QString()) < b->name.value_or(QString()); });
    // The rows are added in the order of m_destinations, so transferStock can use the combo's
    // current index directly in that list.
    m_destination->clear();
    for (const auto &l : m_destinations)
        m_destination->addItem(l->name.value_or(QString()), l->locationId.value_or(QString()));
    // Index -1 means nothing chosen: the placeholder shows, and transferStock refuses to go on
    // until the user picks a destination, so no location is ever taken by default.
    m_destination->setCurrentIndex(-1);
    refreshProductBox();
}

// A match in one of the four fields is enough, and the result keeps the order by name. Only the
// search is lowered here, as the fields were lowered once in loadData. An empty search gives the
// whole list.
QList<std::shared_ptr<AllProduct>> InternalTransferPage::filteredProducts(const QString &search) const
{
    if (search.isEmpty())
        return m_products;
    const QString needle = search.toLower();
    QList<std::shared_ptr<AllProduct>> out;
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const Listed &l = m_listed[i];
        if (l.nom.contains(needle) || l.marque.contains(needle) || l.modele.contains(needle) || l.upcean.contains(needle))
            out << m_products[i];
    }
    return out;
}

// A null product is accepted and brings back the prompt to choose one.
void InternalTransferPage::selectProduct(const std::shared_ptr<AllProduct> &product)
{
    m_selected = product;
    refreshProductBox();
}

namespace internal_transfer_page {

// Empties a layout, the widgets of its inner rows with it: a row's labels
// belong to the box, and would stay drawn under the next content.
void clearLayout(QLayout *layout)
{
    // takeAt hands the item over and moves the others down, so taking index 0 again and again
    // empties the layout, and the item is ours to delete.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget()) {
            // deleteLater waits for the event loop, so the widget is hidden at once to keep it
            // from showing beside the new content until then.
            item->widget()->hide();
            item->widget()->deleteLater();
        } else if (item->layout()) {
            internal_transfer_page::clearLayout(item->layout());
        }
        // For an inner row the item is the layout itself. It is deleted only after the recursive
        // call has dealt with its widgets, which deleting a layout does not delete.
        delete item;
    }
}

} // namespace internal_transfer_page

// The content is rebuilt each time rather than updated, in one of two forms: a prompt while
// nothing is chosen, or the product with its stock at the source.
void InternalTransferPage::refreshProductBox()
{
    internal_transfer_page::clearLayout(m_productLayout);
    if (!m_selected) {
        Style::setPainted(m_productBox, [] {
            Style::Painted look;
            look.fill = AppTheme::color(ColorRole::SurfaceVariant);
            look.edge = AppTheme::color(ColorRole::HintText);
            look.radius = 12;
            return look;
        });
        auto *row = new QHBoxLayout;
        row->addWidget(LocationWidgets::text(LocationKinds::Glyph::inventory(), TextLook{Style::Tone::Secondary, 18}, m_productBox));
        row->addWidget(LocationWidgets::text(QStringLiteral("Appuyez pour sélectionner un produit"), TextLook{Style::Tone::Secondary}, m_productBox), 1);
        row->addWidget(LocationWidgets::text(LocationKinds::Glyph::arrowRight(), TextLook{Style::Tone::Secondary}, m_productBox));
        m_productLayout->addLayout(row);
        return;
    }
    Style::setTint(m_productBox, AppTheme::primaryColor(), 0.08, 12, 1.0, 1.5);
    auto *row = new QHBoxLayout;
    row->addWidget(LocationWidgets::text(LocationKinds::Glyph::check(), TextLook{Style::Tone::Accent, 18}, m_productBox));
    auto *texts = new QVBoxLayout;
    const QString tags = tagLine(*m_selected);
    if (!tags.isEmpty())
        texts->addWidget(LocationWidgets::text(tags, TextLook{Style::Tone::Accent, 11, Style::Weight::Bold}, m_productBox));
    auto *name = LocationWidgets::text(m_selected->nom.value_or(QString()), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, m_productBox);
    name->setObjectName(QStringLiteral("selectedProductName"));
    name->setWordWrap(true);
    texts->addWidget(name);
    row->addLayout(texts, 1);
    row->addWidget(LocationWidgets::text(LocationKinds::Glyph::edit(), TextLook{Style::Tone::Accent}, m_productBox));
    m_productLayout->addLayout(row);
    // Read from the box at this moment and not from m_listed, which dates from the last loadData.
    // transferStock tests the typed quantity with the same function.
    const qint64 available = getStockInLocation(m_selected->pid.value_or(QString()), m_source->locationId.value_or(QString()));
    auto *badge = LocationWidgets::badge(QStringLiteral("Stock disponible: %1").arg(available), AppTheme::primaryColor(), m_productBox);
    badge->setObjectName(QStringLiteral("availableBadge"));
    m_productLayout->addWidget(badge, 0, Qt::AlignLeft);
}

// Builds the sheet around one list of indexes, `shown`: `fill` rewrites it for the text typed, and
// the grid's row builder reads it to make a row. Tapping a row selects its product and closes the
// sheet.
void InternalTransferPage::showProductSelector()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("productSelector"));
    content->setMinimumHeight(int(height() * 0.85));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(18, 10, 18, 18);
    auto *head = new QHBoxLayout;
    head->addWidget(LocationWidgets::text(LocationKinds::Glyph::inventory() + QStringLiteral("  Sélectionner un produit"), TextLook{Style::Tone::Text, 17, Style::Weight::Bold}, content), 1);
    auto *close = new QPushButton(LocationKinds::Glyph::close(), content);
    close->setObjectName(QStringLiteral("selectorClose"));
    close->setFixedSize(32, 32);
    head->addWidget(close);
    v->addLayout(head);
    auto *search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("selectorSearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher par nom, marque, modèle..."));
    search->setMinimumHeight(40);
    v->addWidget(search);
    // The rows on screen only; `shown` holds indexes into m_products for the search typed.
    auto shown = std::make_shared<QList<int>>();
    // Becomes null once the page is destroyed. The row builder, the tap handler and `fill` each
    // test it before they touch the page.
    QPointer<InternalTransferPage> self(this);
    auto *list = new VirtualCardGrid(
        [self, shown, content](int index, QWidget *parent) -> QWidget * {
            auto *row = new TapFrame({}, parent);
            row->setObjectName(QStringLiteral("selectorRow"));
            // An index past the end of `shown` gives -1, and the size test covers a product list
            // that has become shorter since the search. Both return an empty frame instead of
            // reading out of range.
            const int at = shown->value(index, -1);
            if (!self || at < 0 || at >= self->m_products.size())
                return row;
            const std::shared_ptr<AllProduct> p = self->m_products[at];
            // Compared by pid and not by pointer, so the choice is still marked if a reload put
            // another object for the same product in the list.
            const bool selected = self->m_selected && self->m_selected->pid == p->pid;
            row->setProperty("pid", p->pid.value_or(QString()));
            row->setProperty("selected", selected);
            if (selected) {
                // The chosen product stands on the brand's tint, edged with it.
                Style::setPainted(row, [] {
                    const QColor accent = AppTheme::color(ColorRole::Accent);
                    Style::Painted look;
                    look.fill = AppTheme::over(AppTheme::withAlpha(accent, 0.12), AppTheme::color(ColorRole::Surface));
                    look.edge = accent;
                    look.edgeWidth = 2;
                    look.radius = 12;
                    return look;
                });
            } else {
                Style::setSurface(row, Style::Surface::Card);
            }
            auto *h = new QHBoxLayout(row);
            h->addWidget(LocationWidgets::text(selected ? QStringLiteral("●") : QStringLiteral("○"), TextLook{Style::Tone::Text, 16}, row));
            auto *texts = new QVBoxLayout;
            if (const QString tags = tagLine(*p); !tags.isEmpty())
                texts->addWidget(LocationWidgets::text(tags, TextLook{Style::Tone::Accent, 11, Style::Weight::Bold}, row));
            auto *name = LocationWidgets::text(p->nom.value_or(QString()), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, row);
            name->setWordWrap(true);
            // Caps the name at two lines: with a line spacing of 17 pixels the label is at most 36
            // high.
            name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
            texts->addWidget(name);
            h->addLayout(texts, 1);
            // Zero can appear here, since a product is listed for any record above zero: 0.5 in
            // stock shows the warning with 0.
            const qint64 n = self->m_listed[at].available;
            h->addWidget(LocationWidgets::badge((n < 1 ? QStringLiteral("⚠ ") : QStringLiteral("✓ ")) + QString::number(n),
                                                n < 1 ? AppTheme::hue(Hue::Red, 600) : AppTheme::hue(Hue::Green, 800), row));
            // The row holds the product itself and not its index, so a tap selects what the row
            // shows even if the lists were reloaded meanwhile.
            row->setOnTap([self, p, content] {
                if (self)
                    self->selectProduct(p);
                if (ModalLayer *layer = ModalLayer::of(content))
                    layer->done();
            });
            return row;
        },
        content);
    list->setObjectName(QStringLiteral("selectorList"));
    list->setShape(1, 6, 1.0, 72, 0);
    v->addWidget(list, 1);
    auto *empty = LocationWidgets::text(QString(), TextLook{Style::Tone::Hint, 16}, content);
    empty->setObjectName(QStringLiteral("selectorEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    v->addWidget(empty, 1);

    // `shown` is changed in place because the row builder shares it, and it is complete before
    // setCount gives the grid its new length. The same four fields are searched as in
    // filteredProducts, but indexes are kept, so that a row can reach both m_products and
    // m_listed.
    auto fill = [self, shown, list, empty](const QString &text) {
        if (!self)
            return;
        shown->clear();
        const QString needle = text.toLower();
        for (qsizetype i = 0; i < self->m_products.size(); ++i) {
            const Listed &l = self->m_listed[i];
            if (text.isEmpty() || l.nom.contains(needle) || l.marque.contains(needle) || l.modele.contains(needle)
                || l.upcean.contains(needle))
                *shown << int(i);
        }
        empty->setText(LocationKinds::Glyph::inventory() + QStringLiteral("\n")
                       + (text.isEmpty() ? QStringLiteral("Aucun produit disponible") : QStringLiteral("Aucun produit trouvé")));
        empty->setVisible(shown->isEmpty());
        list->setVisible(!shown->isEmpty());
        list->setCount(int(shown->size()));
        // Back to the top, so that a new result is not opened at the scroll position of the
        // previous one.
        list->verticalScrollBar()->setValue(0);
    };
    // Fills the list once for an empty search before the sheet opens, so that it starts with all
    // the products.
    fill(QString());
    // The text is read when the call runs, not when it was scheduled, so a delayed call searches
    // for what the field holds by then.
    SearchDebounce::attach(search, content, [search, fill] { fill(search->text()); });
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    BottomSheet::open(this, content, true, true);
}

// The flag stops a second transferStock, which is public and can be called without the button;
// disabling the button stops clicks. Each way out of a started transfer has to set it back to
// false.
void InternalTransferPage::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setEnabled(!busy);
}

// Nothing is written before all the checks have passed, and a refused check leaves the page as
// typed and usable. Only then does the page become busy and the stock change.
void InternalTransferPage::transferStock()
{
    if (m_busy)
        return;
    const int index = m_destination->currentIndex();
    const std::shared_ptr<Location> destination = index >= 0 && index < m_destinations.size() ? m_destinations[index] : nullptr;
    if (!m_selected || !m_source || !destination) {
        SnackBars::error(this, QStringLiteral("Veuillez remplir tous les champs"));
        return;
    }
    const QString sourceId = m_source->locationId.value_or(QString());
    const QString destinationId = destination->locationId.value_or(QString());
    // The list already leaves the source out; this keeps the rule at the moment of the move,
    // whatever the list held.
    if (sourceId == destinationId) {
        SnackBars::error(this, QStringLiteral("Les emplacements source et destination doivent être différents"));
        return;
    }
    const std::optional<qint64> typed = transferQuantity(m_quantity->text());
    if (!typed || *typed < 1) {
        SnackBars::error(this, QStringLiteral("Veuillez saisir une quantité valide"));
        return;
    }
    const qint64 q = *typed;
    const QString pid = m_selected->pid.value_or(QString());
    // The figure is read again, as the stock may have changed since the product was chosen. With
    // 4.3 in stock 4 units are available, so 4 can leave and 5 is refused.
    const qint64 available = getStockInLocation(pid, sourceId);
    if (q > available) {
        SnackBars::error(this, QStringLiteral("Stock insuffisant dans %1. Disponible: %2").arg(m_source->name.value_or(QString())).arg(available));
        return;
    }

    setBusy(true);
    auto fail = [this](const QString &error) {
        SnackBars::error(this, QStringLiteral("Erreur: ") + error);
        setBusy(false);
    };
    // The units move from one record: the product's records there become one first.
    if (StartRepairs::mergeLocationStockDuplicates() < 0) {
        fail(QStringLiteral("stock source illisible"));
        return;
    }
    // Fetched only after the merge. Records of 3 and 4 let a transfer of 5 pass the check against
    // 7, but neither of them could supply it alone; the merged record of 7 can.
    const auto source = LocationChanges::firstStock(pid, sourceId);
    if (!source) {
        fail(QStringLiteral("stock source introuvable"));
        return;
    }
    // Both sides or neither: a failure leaves the stock as it was.
    LocationChanges::MovementNote note;
    note.reason = QStringLiteral("Transfert interne: %1 → %2").arg(m_source->name.value_or(QString()), destination->name.value_or(QString()));
    note.notes = m_notes->toPlainText();
    // Set here so that the movement does not take the session's author, which is what an empty
    // value would give.
    note.auteur = QStringLiteral("system");
    // `false` does not force the source record out: 5 taken from 7 leaves a record of 2, while 7
    // taken from 7 leaves nothing and moveStock removes it.
    const LocationChanges::StockMove moved = LocationChanges::moveStock(source, destinationId, double(q), false, note);
    if (!moved.status.ok()) {
        fail(moved.status.errorString());
        return;
    }
    // The status can be good here while the queue refused the changes. moveStock has by then tried
    // to put the stock back, so this is told as a failure and the page is kept.
    if (!moved.queued) {
        SnackBars::error(this, OfflineWrite::lostMessage());
        setBusy(false);
        return;
    }

    // Said once the transfer is on the disk; refused there, the page stays
    // as typed.
    QPointer<InternalTransferPage> self(this);
    // One of the two callbacks ends the busy state: the first also reports success and closes the
    // page, the second leaves it open with its fields.
    WhenKept::then(
        this,
        [self] {
        self->setBusy(false);
        // The message is shown on the parent where there is one, because the page is about to be
        // popped and its own message would go with it.
        QWidget *host = self->parentWidget() ? self->parentWidget() : self.data();
        SnackBars::success(host, QStringLiteral("Transfert effectué avec succès"));
        if (Navigator *nav = Navigator::enclosing(self))
            nav->pop();
        },
        [self] { self->setBusy(false); });
}
