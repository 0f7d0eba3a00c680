/*
 * Lists the products that have stock and lets the user take whole units of one out, with a reason
 * and optional notes. loadProducts fills m_products and m_listed side by side, rebuildList narrows
 * them to the indexes in m_shown, and the grid calls makeCard with positions in that list. A tap
 * opens showSortieDialog, which hands the movement to the stock service and, once it is kept,
 * loads the products again. Since m_shown holds bare indexes, it must be rebuilt after each change
 * to the other two lists.
 */
#include "shop/pages/stock/stock_out_page.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_kinds.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/platform_adaptive.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using LocationWidgets::TextLook;

// Nearest whole number for display, halves away from zero: 2.5 gives 3. NaN and infinity give 0,
// because llround has no defined result for them.
qint64 rounded(double value)
{
    return std::isfinite(value) ? qint64(std::llround(value)) : 0;
}

// Whole units that can leave: 2.6 in stock lets 2 go, never 3. The margin
// keeps a stock summed to 2.9999999 at 3.
qint64 wholeUnitsAvailable(double stock)
{
    // NaN, infinite, zero and negative stocks give 0, so the dialog then refuses any quantity. The
    // margin covers a shortfall of less than a billionth: 2.9999999995 is taken as 3.
    return std::isfinite(stock) && stock > 0 ? qint64(std::floor(stock + 1e-9)) : 0;
}

} // namespace

// The chosen label is passed as it stands to recordStockOut as the reason, so rewording an entry
// also changes what later stock-outs are recorded with.
QStringList StockOutPage::reasons()
{
    return {QStringLiteral("Casse / Perte"), QStringLiteral("Usage interne"), QStringLiteral("Don / Échantillon"),
            QStringLiteral("Correction inventaire"), QStringLiteral("Autre")};
}

// Builds the widgets, then loads. loadProducts has to come last because rebuildList writes to
// m_count, m_empty and m_grid without testing them for null.
StockOutPage::StockOutPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StockOutPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(LocationWidgets::appBar(this, LocationKinds::Glyph::remove(), QStringLiteral("Sorties de stock"), 16).bar);

    auto *top = new QWidget(this);
    auto *tv = new QVBoxLayout(top);
    tv->setContentsMargins(20, 14, 20, 4);
    m_search = new QLineEdit(top);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(LocationKinds::Glyph::search() + QStringLiteral("  Rechercher un produit…"));
    m_search->setMinimumHeight(44);
    tv->addWidget(m_search);
    m_count = LocationWidgets::text(QString(), TextLook{Style::Tone::Hint, 12}, top);
    m_count->setObjectName(QStringLiteral("countLine"));
    tv->addWidget(m_count);
    v->addWidget(top);

    m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return makeCard(index, parent); }, this);
    m_grid->setObjectName(QStringLiteral("stockOutList"));
    Style::setSurface(m_grid, Style::Surface::Page);
    m_grid->setShape(1, 8, 1.0, 84, 20);
    v->addWidget(m_grid, 1);
    m_empty = LocationWidgets::text(QString(), TextLook{Style::Tone::Hint, 17}, this);
    m_empty->setObjectName(QStringLiteral("emptyList"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    v->addWidget(m_empty, 1);

    // The text is lower-cased here because m_listed holds lower-cased fields and contains() is
    // case-sensitive. The list goes back to the top, since the old scroll position means nothing
    // in the new results.
    SearchDebounce::attach(m_search, this, [this] {
        m_searchText = m_search->text().trimmed().toLower();
        rebuildList();
        m_grid->verticalScrollBar()->setValue(0);
    });
    loadProducts();
}

// Reads the products afresh, keeps those with stock above 0, sorts them and rebuilds the list
// under the current search. When the product box can't be read, the list ends up empty and the
// page shows its empty message.
void StockOutPage::loadProducts()
{
    QList<std::shared_ptr<AllProduct>> list;
    QHash<QString, double> stocks;
    if (const auto box = Boxes::getProducts(); box.ok()) {
        for (const auto &p : box.value().values())
            if (p && p->tpd.value_or(QString()) != QStringLiteral("Service"))
                list << p;
        stocks = StockService::instance().computeCurrentStocksForProducts(list);
    }
    QList<std::pair<QString, std::shared_ptr<AllProduct>>> keyed;
    keyed.reserve(list.size());
    // Stocks are looked up by trimmed pid; a product with no entry counts as 0 and is left out. A
    // fraction is enough to be listed, so 0.4 stays even though no whole unit can leave.
    for (const auto &p : std::as_const(list))
        if (stocks.value(p->pid.value_or(QString()).trimmed(), 0.0) > 0)
            keyed.append({p->nom.value_or(QString()).toLower(), p});
    // Names compare by character code, so "écrou" comes after "vis"; equal names keep the order
    // they were read in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Both lists are emptied and filled in step, so that m_listed[i] describes m_products[i].
    // Sorting or filtering one alone would put the wrong stock on a card.
    m_products.clear();
    m_listed.clear();
    for (const auto &[name, p] : std::as_const(keyed)) {
        m_products << p;
        m_listed.append({name, p->reference.value_or(QString()).toLower(), p->upcean.value_or(QString()).toLower(),
                         stocks.value(p->pid.value_or(QString()).trimmed(), 0.0)});
    }
    rebuildList();
}

// Applies the same test as rebuildList but returns the products themselves; a change to the search
// has to be made in both for them to agree.
QList<std::shared_ptr<AllProduct>> StockOutPage::filteredProducts() const
{
    if (m_searchText.isEmpty())
        return m_products;
    QList<std::shared_ptr<AllProduct>> out;
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const Listed &l = m_listed[i];
        if (l.nom.contains(m_searchText) || l.reference.contains(m_searchText) || l.upcean.contains(m_searchText))
            out << m_products[i];
    }
    return out;
}

// Recomputes m_shown from the search text, then brings the count, the empty message and the grid
// in line with it. The text may sit anywhere in a field, so "vis" finds "tournevis".
void StockOutPage::rebuildList()
{
    m_shown.clear();
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const Listed &l = m_listed[i];
        if (m_searchText.isEmpty() || l.nom.contains(m_searchText) || l.reference.contains(m_searchText)
            || l.upcean.contains(m_searchText))
            m_shown << int(i);
    }
    const qsizetype n = m_shown.size();
    m_count->setText(QStringLiteral("%1 produit%2 avec stock").arg(n).arg(n > 1 ? QStringLiteral("s") : QString()));
    m_empty->setText(LocationKinds::Glyph::inventory() + QStringLiteral("\n")
                     + (m_searchText.isEmpty() ? QStringLiteral("Aucun produit en stock") : QStringLiteral("Aucun résultat")));
    m_empty->setVisible(n == 0);
    m_grid->setVisible(n > 0);
    // Comes after m_shown is filled, because the cards the grid asks for are looked up through it.
    m_grid->setCount(int(n));
}

// Builds the card at one position of the shown list. The index goes through m_shown to reach
// m_products and m_listed: with m_shown = {4, 7}, card 1 shows product 7.
QWidget *StockOutPage::makeCard(int index, QWidget *parent)
{
    const int at = m_shown.value(index, -1);
    auto *card = new TapFrame({}, parent);
    card->setObjectName(QStringLiteral("stockOutCard"));
    Style::setSurface(card, Style::Surface::Card);
    // A position outside m_shown gives -1 and a blank card with no tap action, rather than a read
    // outside the lists.
    if (at < 0)
        return card;
    const std::shared_ptr<AllProduct> p = m_products[at];
    card->setProperty("pid", p->pid.value_or(QString()));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(12, 10, 12, 10);
    h->addWidget(LocationKinds::iconTile(LocationKinds::Glyph::remove(), AppTheme::hue(Hue::Red, 600), 42, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = LocationWidgets::text(p->nom.value_or(QString()), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, card);
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(name);
    if (!p->tpd.value_or(QString()).isEmpty())
        texts->addWidget(LocationWidgets::text(*p->tpd, TextLook{Style::Tone::Hint, 11}, card));
    const qint64 price = Money::readWhole(p->prix.value_or(QString())).value_or(0);
    if (price > 0)
        texts->addWidget(LocationWidgets::text(m_format(price), TextLook{Style::Tone::Accent, 0, Style::Weight::Bold}, card));
    h->addLayout(texts, 1);
    // This is the stock of the last load; the dialog asks the service again when it opens. After
    // rounding, 0.4 shows as 0 in the Expense tone.
    const qint64 stock = rounded(m_listed[at].stock);
    auto *side = new QVBoxLayout;
    auto *value = LocationWidgets::text(QString::number(stock), TextLook{stock < 1 ? Style::Tone::Expense : Style::Tone::Income, 23, Style::Weight::Bold}, card);
    value->setObjectName(QStringLiteral("stockValue"));
    value->setAlignment(Qt::AlignCenter);
    side->addWidget(value);
    side->addWidget(LocationWidgets::text(QStringLiteral("en stock"), TextLook{Style::Tone::Hint, 11}, card), 0, Qt::AlignHCenter);
    h->addLayout(side);
    h->addWidget(LocationWidgets::text(QStringLiteral("›"), TextLook{Style::Tone::Hint, 20}, card));
    // The lambda holds the product itself, not its index, because a reload can renumber the list.
    card->setOnTap([this, p] { showSortieDialog(p); });
    return card;
}

// Asks for a reason, a quantity and notes, checks the quantity and records the stock-out. The
// dialog closes on success or when the service refuses at once; if the movement then fails to be
// kept, it stays open for another try.
void StockOutPage::showSortieDialog(const std::shared_ptr<AllProduct> &product)
{
    if (!product)
        return;
    // One reading serves the label, the placeholder and the check on confirm. With 2.6 in stock it
    // is 2, so 2 passes and 3 is refused.
    const qint64 available = wholeUnitsAvailable(StockService::instance().getCurrentStock(product->pid.value_or(QString())));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sortieDialog"));
    if (PlatformAdaptive::isDesktop(this))
        content->setMaximumWidth(520);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(10);
    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("sortieHeader"));
    Style::setGradient(header, AppTheme::hue(Hue::Red, 600), AppTheme::hue(Hue::Red, 900), 16);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(16, 12, 16, 12);
    auto *icon = new QLabel(LocationKinds::Glyph::remove(), header);
    icon->setContentsMargins(10, 4, 10, 4);
    Style::setVeil(icon, 0.2, 8);
    Style::setFont(icon, 20);
    hh->addWidget(icon);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Sortie de stock"), header);
    Style::setTone(title, Style::Tone::OnPrimary);
    Style::setFont(title, 17, Style::Weight::Bold);
    titles->addWidget(title);
    auto *name = new QLabel(product->nom.value_or(QString()), header);
    name->setWordWrap(true);
    Style::setTone(name, Style::Tone::OnPrimary);
    titles->addWidget(name);
    hh->addLayout(titles, 1);
    v->addWidget(header);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(18, 4, 18, 0);
    body->setSpacing(8);
    auto *availableBox = new QLabel(LocationKinds::Glyph::inventory() + QStringLiteral("  Stock disponible : <b>%1</b>").arg(available), content);
    availableBox->setTextFormat(Qt::RichText);
    availableBox->setContentsMargins(10, 10, 10, 10);
    Style::setSurface(availableBox, Style::Surface::Subtle);
    Style::setTone(availableBox, Style::Tone::Text);
    availableBox->setObjectName(QStringLiteral("availableStock"));
    body->addWidget(availableBox);
    body->addWidget(LocationWidgets::text(QStringLiteral("Motif"), TextLook{Style::Tone::Secondary, 0, Style::Weight::Bold}, content));
    auto *reason = new QComboBox(content);
    reason->setObjectName(QStringLiteral("reasonCombo"));
    reason->addItems(reasons());
    reason->setMinimumHeight(40);
    body->addWidget(reason);
    body->addWidget(LocationWidgets::text(QStringLiteral("Quantité à retirer"), TextLook{Style::Tone::Secondary, 0, Style::Weight::Bold}, content));
    auto *quantity = new QLineEdit(content);
    quantity->setObjectName(QStringLiteral("quantityField"));
    quantity->setPlaceholderText(QStringLiteral("Max. %1").arg(available));
    // Lets only digits through, so no sign or decimal separator can be typed. An empty field also
    // fits the pattern, which is why confirm still tests for 0.
    quantity->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), quantity));
    quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    quantity->setMinimumHeight(40);
    body->addWidget(quantity);
    auto *notes = new QPlainTextEdit(content);
    notes->setObjectName(QStringLiteral("notesField"));
    notes->setPlaceholderText(QStringLiteral("Notes (optionnel)"));
    notes->setFixedHeight(56);
    body->addWidget(LocationWidgets::text(QStringLiteral("Notes (optionnel)"), TextLook{Style::Tone::Secondary, 12}, content));
    body->addWidget(notes);
    auto *buttons = new QHBoxLayout;
    auto *cancel = LocationWidgets::outlinedButton(QStringLiteral("Annuler"), QStringLiteral("cancelButton"), content);
    auto *confirm = LocationWidgets::primaryButton(QStringLiteral("✓  Confirmer"), QStringLiteral("confirmButton"), content,
                                                   AppTheme::hue(Hue::Red, 900));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 2);
    body->addLayout(buttons);
    v->addLayout(body);

    ModalDialog::open(this, content);
    connect(cancel, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    // The connection below lasts as long as content, not the page, hence the guarded pointer to
    // the page.
    QPointer<StockOutPage> self(this);
    connect(confirm, &QPushButton::clicked, content, [self, content, product, available, quantity, reason, notes, cancel, confirm] {
        if (!self)
            return;
        const qint64 q = Money::readTypedQuantity(quantity->text()).value_or(0);
        if (q <= 0) {
            SnackBars::warning(self, QStringLiteral("Quantité invalide"));
            return;
        }
        if (q > available) {
            SnackBars::warning(self, QStringLiteral("Stock insuffisant (disponible : %1)").arg(available));
            return;
        }
        // Locked before the service is called, so a second click can't record the same stock-out
        // again while the first is still being kept.
        for (QWidget *w : std::initializer_list<QWidget *>{reason, quantity, notes, cancel, confirm})
            w->setEnabled(false);
        confirm->setText(QStringLiteral("En cours…"));
        const QString productName = product->nom.value_or(QString());
        QPointer<QWidget> dialog(content);
        const StockOutcome outcome = StockService::instance().recordStockOut(product->pid.value_or(QString()), reason->currentText(),
                                                                             double(q), notes->toPlainText(), nullptr, {});
        auto close = [dialog] {
            if (dialog)
                if (ModalLayer *layer = ModalLayer::of(dialog))
                    layer->done();
        };
        if (!outcome.ok()) {
            close();
            if (self && StillShown::isShown(self))
                SnackBars::error(self, QStringLiteral("Erreur : ") + FailureText::forUser(outcome.errorString()));
            return;
        }
        // Said once the movement is on the disk; refused there, the dialog
        // stays with what was typed.
        WhenKept::then(
            self,
            [self, close, q, productName] {
            // The dialog closes even when the page is no longer shown; only the message and the
            // reload depend on that.
            close();
            if (!StillShown::isShown(self))
                return;
            showSnackBar(self, QStringLiteral("Sortie enregistrée : -%1 %2").arg(q).arg(productName), SnackBar::Kind::Success, 2000);
            self->loadProducts();
            },
            [dialog, reason, quantity, notes, cancel, confirm] {
            // The captured widgets live inside content, so this one test covers them all.
            if (!dialog)
                return;
            // Undoes the lock so the user can confirm again with the entries intact; the label has
            // to match the one the button was created with.
            for (QWidget *w : std::initializer_list<QWidget *>{reason, quantity, notes, cancel, confirm})
                w->setEnabled(true);
            confirm->setText(QStringLiteral("✓  Confirmer"));
        });
    });
}
