/*
 * Lists products under two tabs, according to whether the group holds a count line for them, from
 * two caches: the products and the count lines grouped by product id. Box and stock signals only
 * mark what has changed; loadProducts(), run at construction and when a count form closes, turns
 * those marks into a full reread or a partial refresh. rebuild() then filters the products into
 * m_shown, a list of indexes into m_products, before it tells the grid its new size. The grid asks
 * makeCard() for a card by its place in m_shown, and figuresFor() supplies the numbers. A tap and
 * a scan both end in openCount(), whose form leads back to loadProducts().
 */
#include "shop/pages/stock/inventory.h"

#include "models/boxes.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_widgets.h"
#include "shop/pages/stock/inventor_page.h"
#include "shop/pages/stock/stock_alert_badge.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/scanner/barcode_scanner_helper.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

QLabel *countingLabel(const QString &text, Style::Tone tone, QWidget *parent, int pixels = 0,
                      Style::Weight weight = Style::Weight::Normal)
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, tone);
    Style::setFont(label, pixels, weight);
    return label;
}

QLabel *countingFigure(const QString &text, const QColor &colour, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(28);
    label->setContentsMargins(4, 2, 4, 2);
    Style::setTint(label, colour, 0.12, 6);
    Style::setFont(label, 0, Style::Weight::Bold);
    return label;
}

} // namespace

// The caller gets bare pointers, but the Qt parent owns the widgets: the labels belong to the
// panel and the panel to `parent`, so nothing here is to be deleted by hand. The texts start empty
// and are filled by the caller before it shows the panel.
InventoryEmptyPanel inventoryEmptyPanel(QWidget *parent, const QMargins &margins, int titlePixels)
{
    InventoryEmptyPanel out;
    out.panel = new QWidget(parent);
    auto *layout = new QVBoxLayout(out.panel);
    layout->setContentsMargins(margins);
    out.title = countingLabel(QString(), Style::Tone::Secondary, out.panel, titlePixels, Style::Weight::Bold);
    out.title->setObjectName(QStringLiteral("emptyTitle"));
    out.title->setAlignment(Qt::AlignCenter);
    out.text = countingLabel(QString(), Style::Tone::Hint, out.panel);
    out.text->setObjectName(QStringLiteral("emptyText"));
    out.text->setAlignment(Qt::AlignCenter);
    layout->addWidget(out.title);
    layout->addWidget(out.text);
    // The stretch takes up the spare height, so the two texts stay at the top instead of spreading
    // over the panel.
    layout->addStretch(1);
    out.panel->hide();
    return out;
}

// m_groupId is read from m_group, not from the parameter, which has already been moved from by
// then. This relies on m_group being declared before m_groupId in the class. A null group gives an
// empty id.
Inventory::Inventory(std::shared_ptr<GroupInventaire> group, QWidget *parent)
    : QWidget(parent), m_group(std::move(group)), m_groupId(m_group ? m_group->groupId.value_or(QString()) : QString())
{
    setObjectName(QStringLiteral("Inventory"));
    Style::setSurface(this, Style::Surface::Page);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("▦"), QStringLiteral("Inventaire"), 16);
    const QString description = m_group ? m_group->description.value_or(QString()) : QString();
    if (!description.isEmpty()) {
        auto *sub = countingLabel(description, Style::Tone::OnPrimary, bar.bar, 12);
        sub->setObjectName(QStringLiteral("groupDescription"));
        // With an ignored width hint, a long description is cut to the room left in the bar and
        // cannot force the page wider.
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bar.layout->addWidget(sub, 1);
    }
    v->addWidget(bar.bar);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tabBar"));
    m_tabs->addTab(QStringLiteral("Non compté"));
    m_tabs->addTab(QStringLiteral("Déjà compté"));
    m_tabs->setExpanding(true);
    v->addWidget(m_tabs);

    auto *top = new QWidget(this);
    auto *th = new QHBoxLayout(top);
    const int side = int(PlatformAdaptive::horizontalPadding(this));
    th->setContentsMargins(side, 10, side, 4);
    m_search = new QLineEdit(top);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    m_search->setMinimumHeight(40);
    th->addWidget(m_search, 1);
    auto *scan = new QPushButton(QStringLiteral("▥"), top);
    scan->setObjectName(QStringLiteral("scanButton"));
    scan->setToolTip(QStringLiteral("Scanner"));
    scan->setFixedSize(40, 40);
    th->addWidget(scan);
    v->addWidget(top);

    auto *header = new QWidget(this);
    auto *hh = new QHBoxLayout(header);
    // The extra 10 matches the inner side margin of a card, and the 3:1:1:1 stretches below match
    // those in makeCard(). Change both places together, or the titles no longer stand above their
    // figures.
    hh->setContentsMargins(side + 10, 4, side + 10, 4);
    hh->addWidget(countingLabel(QStringLiteral("Désignation"), Style::Tone::Text, header, 0, Style::Weight::Bold), 3);
    const QColor purple = AppTheme::hue(Hue::Purple, 600);
    struct Column {
        QString title;
        QColor colour;
        QString meaning;
    };
    for (const Column &c : {Column{QStringLiteral("QTT"), AppTheme::hue(Hue::Orange, 600), QStringLiteral("Quantité théorique : le stock calculé")},
                            Column{QStringLiteral("QTR"), AppTheme::primaryColor(), QStringLiteral("Quantité réelle : le stock compté")},
                            Column{QStringLiteral("ECR"), purple, QStringLiteral("Écart : compté moins théorique")}}) {
        const QColor &colour = c.colour;
        auto *l = new QLabel(c.title, header);
        l->setToolTip(c.meaning);
        Style::setTint(l, colour, 0);
        Style::setFont(l, 0, Style::Weight::Bold);
        l->setAlignment(Qt::AlignCenter);
        hh->addWidget(l, 1);
    }
    v->addWidget(header);
    // The column names are short; what they stand for, in words.
    auto *legend = countingLabel(QStringLiteral("QTT : quantité théorique · QTR : quantité comptée · ECR : écart (compté − théorique)"),
                                 Style::Tone::Secondary, this, 11);
    legend->setObjectName(QStringLiteral("columnsLegend"));
    legend->setWordWrap(true);
    legend->setContentsMargins(side + 10, 0, side + 10, 4);
    v->addWidget(legend);

    // The index handed to this factory is a place in the current tab, not an index into
    // m_products; makeCard() translates it through m_shown.
    m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return makeCard(index, parent); }, this);
    m_grid->setObjectName(QStringLiteral("countingList"));
    m_grid->setShape(1, 6, 1.0, 76, side);
    v->addWidget(m_grid, 1);
    const InventoryEmptyPanel empty =
        inventoryEmptyPanel(this, QMargins(side, 40, side, 20), 17);
    m_empty = empty.panel;
    m_emptyTitle = empty.title;
    m_emptyText = empty.text;
    m_emptyText->setWordWrap(true);
    v->addWidget(m_empty, 1);

    // Without a readable box m_groupLines stays null, and readLines() then leaves the page with no
    // count lines. The filter holds its own copy of the id, so it does not depend on the page.
    if (auto lines = Boxes::getInventors(); lines.ok()) {
        const QString groupId = m_groupId;
        m_groupLines = std::make_unique<BoxSubset<AllInventory>>(lines.value(), [groupId](const AllInventory &line) {
            return groupId.isEmpty() || line.groupe.value_or(QString()) == groupId;
        });
    }

    // Marks only: the list shows the changes when it reloads (a count form closed).
    if (m_groupLines)
        m_groupLines->setOnChange([this](const StoreKey &, const std::shared_ptr<AllInventory> &removed,
                                         const std::shared_ptr<AllInventory> &added) {
            // Both sides of a change are marked: a line that passes from one product to another
            // alters the figures of both. Either side may be null.
            for (const auto &line : {removed, added})
                if (line)
                    m_touchedPids.insert(line->productId.value_or(QString()).trimmed());
        });
    // A product change cannot be handled by id, because it may shift the indexes that m_shown
    // holds; the flag makes the next loadProducts() read the whole box again.
    if (auto products = Boxes::getProducts(); products.ok() && products.value().box())
        connect(products.value().box(), &Box::changed, this, [this] { m_productsStale = true; });
    // An empty product id is taken as a change to the stock of all products, so no card can be
    // kept at the next reload.
    connect(&StockService::instance(), &StockService::stockChanged, this, [this](const QString &pid) {
        if (pid.trimmed().isEmpty())
            m_allTouched = true;
        else
            m_touchedPids.insert(pid.trimmed());
    });

    // Connected only now because rebuild() needs the grid and the empty panel, while QTabBar
    // already emits currentChanged when its first tab is added.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] {
        rebuild();
        m_grid->verticalScrollBar()->setValue(0);
    });
    // A new search, like a new tab, shows another list and so starts again at the top. A reload
    // after a count goes through loadProducts(), which leaves the scroll bar alone.
    SearchDebounce::attach(m_search, this, [this] {
        m_searchText = m_search->text();
        rebuild();
        m_grid->verticalScrollBar()->setValue(0);
    });
    connect(scan, &QPushButton::clicked, this, &Inventory::scanCodeBarre);
    // Comes last, since it fills the tabs, the grid and the empty panel. m_productsStale starts
    // true, so this first call reads the products.
    loadProducts();
}

void Inventory::loadProducts()
{
    // Cards can be kept only while m_products is unchanged: rebuild(true) matches old and new
    // places by product index, and those indexes lose their meaning once the list is read again.
    if (!m_productsStale) {
        rebuild(true);
        return;
    }
    m_productsStale = false;
    m_products.clear();
    m_searchTexts.clear();
    if (auto box = Boxes::getProducts(); box.ok()) {
        for (const auto &p : box.value().values())
            if (p && p->tpd.value_or(QString()) == QStringLiteral("Produit")) {
                // The two lists grow together, so one index serves both; matchesSearch() depends
                // on this.
                m_products << p;
                m_searchTexts.append({p->upcean.value_or(QString()).toLower(), p->nom.value_or(QString()).toLower()});
            }
    }
    rebuild();
}

// Must run before isCounted() or figuresFor() is used on fresh data, which is why rebuild() starts
// with it. An unchanged revision skips the regrouping; without a line subset the map is simply
// emptied.
void Inventory::readLines()
{
    const int revision = m_groupLines ? m_groupLines->revision() : 0;
    if (m_linesRevision == revision && m_groupLines)
        return;
    m_linesRevision = revision;
    m_lines.clear();
    if (!m_groupLines)
        return;
    for (const auto &[key, line] : m_groupLines->records())
        m_lines[line->productId.value_or(QString())] << line;
}

// The presence of a line decides, not its quantity: a product counted as 0 is still counted.
bool Inventory::isCounted(const AllProduct &product) const
{
    // With no group id every line is read for the figures, yet nothing counts as counted.
    return !m_groupId.isEmpty() && m_lines.contains(product.pid.value_or(QString()));
}

// `query` must already be lower-cased, as the stored texts are. It may stand anywhere in the
// barcode or name, so "120" finds barcode 6120345.
bool Inventory::matchesSearch(qsizetype index, const QString &query) const
{
    return query.isEmpty() || m_searchTexts[index].first.contains(query) || m_searchTexts[index].second.contains(query);
}

// Applies the same two tests as rebuild(), so the result agrees with a tab's list. It uses the
// lines as last read and does not refresh them.
QList<std::shared_ptr<AllProduct>> Inventory::split(bool counted) const
{
    const QString query = m_searchText.toLower();
    QList<std::shared_ptr<AllProduct>> out;
    for (qsizetype i = 0; i < m_products.size(); ++i)
        if (isCounted(*m_products[i]) == counted && matchesSearch(i, query))
            out << m_products[i];
    return out;
}

QList<std::shared_ptr<AllProduct>> Inventory::nonCompteProducts() const
{
    return split(false);
}

QList<std::shared_ptr<AllProduct>> Inventory::dejaCompteProducts() const
{
    return split(true);
}

// Picks the line with the latest readable date. A chosen line without one gives way to the next
// line, whatever that holds, and equal dates keep the earlier line. With dates none, 10:00, none,
// 09:00 the second line replaces the first and then stays; if no date is readable, the last line
// is returned. An empty list gives null.
std::shared_ptr<AllInventory> Inventory::latestInventory(const QList<std::shared_ptr<AllInventory>> &lines)
{
    if (lines.isEmpty())
        return nullptr;
    std::shared_ptr<AllInventory> choice = lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto chosenAt = StockReading::instant(choice->date.value_or(QString()));
        const auto at = StockReading::instant(lines[i]->date.value_or(QString()));
        if (!chosenAt || (at && *at > *chosenAt))
            choice = lines[i];
    }
    return choice;
}

qint64 Inventory::parseInventoryInt(const QString &text, qint64 fallback)
{
    return InventorPage::wholeNumber(text).value_or(fallback);
}

QString Inventory::formatEcrDisplay(qint64 gap)
{
    if (gap > 0)
        return QStringLiteral("-") + QString::number(gap);
    if (gap < 0)
        return QStringLiteral("+") + QString::number(-gap);
    return QStringLiteral("0");
}

// Fifteen significant digits hide binary rounding noise: a sum of 0.1 and 0.2 reads "0.3", not
// 0.30000000000000004. An infinite or NaN stock reads "0".
QString Inventory::quantityText(double quantity)
{
    return std::isfinite(quantity) ? QString::number(quantity, 'g', 15) : QStringLiteral("0");
}

// An uncounted product shows its live stock. A counted one shows the figures stored with its
// latest line, so later stock movements do not alter its row. With a stored qtt of "10", a qtr of
// "8" and no ecr, the gap is 10 - 8 = 2, shown as "-2" with gapSign 1.
Inventory::RowFigures Inventory::figuresFor(const AllProduct &product) const
{
    RowFigures out;
    const QString pid = product.pid.value_or(QString());
    const double stock = StockService::instance().getCurrentStock(pid);
    // llround() has no defined result for infinity or NaN, hence the test first. The rounded stock
    // serves only as a fallback when the stored qtt is not a whole number.
    const qint64 current = std::isfinite(stock) ? qint64(std::llround(stock)) : 0;
    const auto lines = m_lines.value(pid);
    if (lines.isEmpty()) {
        out.qtt = quantityText(std::isfinite(stock) ? stock : 0.0);
        out.qtr = QStringLiteral("0");
        out.ecr = QStringLiteral("-");
        return out;
    }
    const auto latest = latestInventory(lines);
    out.hasLines = true;
    out.qtt = latest->qtt.value_or(QString());
    out.qtr = latest->qtr.value_or(QString());
    const qint64 qtt = parseInventoryInt(out.qtt, current);
    const qint64 qtr = parseInventoryInt(out.qtr, 0);
    // The stored gap wins over the computed one, even if the two differ; the subtraction is used
    // only when ecr does not hold a whole number.
    const qint64 gap = parseInventoryInt(latest->ecr.value_or(QString()), qtt - qtr);
    out.ecr = formatEcrDisplay(gap);
    // Keeps the sign of the stored gap, which is the reverse of the sign in the displayed text: 1
    // goes with "-2".
    out.gapSign = gap > 0 ? 1 : (gap < 0 ? -1 : 0);
    return out;
}

// One pass counts both tabs and collects the places of the open one, so the tab totals follow the
// search as well. Each call ends by clearing the touched marks, whether or not cards were kept.
void Inventory::rebuild(bool keepCards)
{
    readLines();
    const QString query = m_searchText.toLower();
    const bool countedTab = m_tabs->currentIndex() == 1;
    int todo = 0;
    int done = 0;
    // Copied before m_shown is cleared, because the old places are needed below to find which
    // product each existing card stood for.
    const QList<int> before = keepCards ? m_shown : QList<int>();
    m_shown.clear();
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        if (!matchesSearch(i, query))
            continue;
        const bool counted = isCounted(*m_products[i]);
        ++(counted ? done : todo);
        if (counted == countedTab)
            m_shown << int(i);
    }
    m_tabs->setTabText(0, QStringLiteral("Non compté  (%1)").arg(todo));
    m_tabs->setTabText(1, QStringLiteral("Déjà compté  (%1)").arg(done));
    m_tabs->setProperty("nonCompteCount", todo);
    m_tabs->setProperty("dejaCompteCount", done);

    if (m_shown.isEmpty()) {
        // The search text is tested first: an empty list during a search says nothing about
        // whether the group is fully counted.
        if (!m_searchText.isEmpty()) {
            m_emptyTitle->setText(QStringLiteral("Aucun résultat"));
            m_emptyText->setText(QStringLiteral("Aucun produit ne correspond à votre recherche"));
        } else if (!countedTab) {
            m_emptyTitle->setText(QStringLiteral("Aucun produit à compter"));
            m_emptyText->setText(QStringLiteral("Tous les produits ont été comptés pour ce groupe d'inventaire"));
        } else {
            m_emptyTitle->setText(QStringLiteral("Aucun produit compté"));
            m_emptyText->setText(QStringLiteral("Tous les produits sont disponibles pour l'inventaire"));
        }
    }
    m_empty->setVisible(m_shown.isEmpty());
    m_grid->setVisible(!m_shown.isEmpty());
    if (keepCards && !m_allTouched) {
        QHash<int, int> now; // product index -> place in the list
        for (int i = 0; i < int(m_shown.size()); ++i)
            now.insert(m_shown[i], i);
        // Maps an old place to a new one, with -1 for a card that cannot be kept. If products 0,
        // 1, 2 were shown and 1 has just been counted, the new list is 0, 2: place 0 stays, place
        // 1 gives -1 and place 2 becomes 1. A touched product gives -1 even if it is still listed,
        // since its figures may be out of date. The callback refers to local variables, so it must
        // not be stored beyond this call.
        m_grid->moveCards(int(m_shown.size()), [this, &before, &now](int old) {
            const int product = before.value(old, -1);
            if (product < 0 || m_touchedPids.contains(m_products[product]->pid.value_or(QString()).trimmed()))
                return -1;
            return now.value(product, -1);
        });
    } else {
        m_grid->setCount(int(m_shown.size()));
    }
    m_touchedPids.clear();
    m_allTouched = false;
}

QWidget *Inventory::makeCard(int index, QWidget *parent)
{
    auto *card = new TapFrame({}, parent);
    card->setObjectName(QStringLiteral("productCard"));
    const int at = m_shown.value(index, -1);
    // A place outside the current list yields a blank card with no tap action rather than a read
    // past the end of m_products.
    if (at < 0)
        return card;
    const std::shared_ptr<AllProduct> p = m_products[at];
    const RowFigures f = figuresFor(*p);
    const QColor primary = AppTheme::primaryColor();
    card->setProperty("pid", p->pid.value_or(QString()));
    card->setProperty("counted", f.hasLines);
    // A counted product sits on the quieter panel.
    Style::setSurface(card, f.hasLines ? Style::Surface::Subtle : Style::Surface::Card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    auto *name = new QVBoxLayout;
    name->setSpacing(1);
    for (const QString &small : {p->modele.value_or(QString()), p->marque.value_or(QString())}) {
        if (!small.isEmpty())
            name->addWidget(countingLabel(small, Style::Tone::Accent, card, 9, Style::Weight::Bold));
    }
    // The title falls back from the name to the barcode, then to a fixed text, so a row is never
    // left without one.
    QString title = p->nom.value_or(QString());
    if (title.isEmpty())
        title = p->upcean.value_or(QString());
    if (title.isEmpty())
        title = QStringLiteral("Sans nom");
    auto *n = countingLabel(title, Style::Tone::Text, card, 0, Style::Weight::Bold);
    n->setObjectName(QStringLiteral("productName"));
    n->setWordWrap(true);
    // Limits a wrapped name to two lines. The font metrics are read after countingLabel() has set
    // the font, otherwise the limit would be computed for another size.
    n->setMaximumHeight(n->fontMetrics().lineSpacing() * 2 + 2);
    name->addWidget(n);
    row->addLayout(name, 3);

    auto *qttColumn = new QVBoxLayout;
    qttColumn->addWidget(countingFigure(f.qtt, AppTheme::hue(Hue::Orange, 600), QStringLiteral("qttText"), card));
    qttColumn->addWidget(new StockAlertBadge(p->pid.value_or(QString()), card));
    row->addLayout(qttColumn, 1);
    row->addWidget(countingFigure(f.qtr, primary, QStringLiteral("qtrText"), card), 1);
    const QColor gapColour = !f.hasLines ? AppTheme::hue(Hue::Grey)
                             : f.gapSign > 0 ? AppTheme::hue(Hue::Red, 600)
                             : f.gapSign < 0 ? AppTheme::hue(Hue::Green, 600)
                                             : AppTheme::hue(Hue::Grey, 600);
    auto *ecr = countingFigure(f.ecr, gapColour, QStringLiteral("ecrText"), card);
    // Repeats the colour choice above as a word; a change to one condition must be made in the
    // other too.
    ecr->setProperty("gapColour", !f.hasLines || f.gapSign == 0 ? QStringLiteral("grey")
                                  : f.gapSign > 0               ? QStringLiteral("red")
                                                                : QStringLiteral("green"));
    row->addWidget(ecr, 1);
    // The handler holds its own shared pointer, so the product stays valid for this card even
    // after m_products is reloaded.
    card->setOnTap([this, p] { openCount(p); });
    return card;
}

void Inventory::openCount(const std::shared_ptr<AllProduct> &product)
{
    Navigator *nav = Navigator::enclosing(this);
    if (!nav)
        return;
    auto *form = new InventorPage(product, m_groupId);
    PageRoute *route = nav->push(form);
    QPointer<Inventory> self(this);
    // Reloads however the form was closed, saved or not; if nothing was marked meanwhile, the kept
    // cards make this cheap.
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->loadProducts();
    });
}

void Inventory::scanCodeBarre()
{
    scanBarcode(this, StillShown::guard(this, [this](const QString &code) {
        // The scanner reports a failure as this exact text, so its spelling must match for the
        // error to be told from a code.
        if (code.isEmpty() || code == QStringLiteral("Une erreur c'est produite")) {
            SnackBars::error(this, QStringLiteral("Erreur lors du scan du code-barres"));
            return;
        }
        handleScannedCode(code);
    }));
}

// The code is remembered before any test, so lastScannedCode() also returns rejected ones. Codes
// of up to three characters are dropped without a message: "123" does nothing, "1234" is looked
// up.
void Inventory::handleScannedCode(const QString &code)
{
    m_lastCode = code;
    if (code.size() <= 3)
        return;
    std::shared_ptr<AllProduct> match;
    // Looks through the whole product box, not m_products, so the search text, the open tab and
    // the product type do not limit a scan. The barcode must match exactly, and when several
    // products share it the last one read is opened.
    if (auto box = Boxes::getProducts(); box.ok()) {
        for (const auto &p : box.value().values())
            if (p && p->upcean.value_or(QString()) == code)
                match = p;
    }
    if (!match) {
        SnackBars::warning(this, QStringLiteral("Produit non trouvé"));
        return;
    }
    openCount(match);
}
