/*
 * Shows one shop's CRM page: a header over four tabs, of which statistics and history are drawn
 * here from state this page owns, while follow-up and stock are widgets of their own. A load runs
 * from fetchShopDetails through decoding on a worker to recompute, redraw and the
 * shopDetailsChanged signal, which hands the new products to the stock tab. After m_lists changes,
 * recompute has to come before redraw, because the drawing reads m_stats and m_interactions and
 * not the lists. A deletion goes from a history card through a confirmation dialog to the service,
 * and touches the local lists once the service has confirmed it.
 */
#include "shop/pages/admin/console/shop_crm_page.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/shop_crm_suivi_tab.h"
#include "shop/pages/admin/console/shop_stock_page.h"
#include "ui/charts/line_chart.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tint.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// In milliseconds, so ten seconds, shared by the load and the deletion.
constexpr int crmRequestTimeoutMs = 10000;

// Read again at each call, so a request uses the session's token of that moment. No session, or a
// token made of blanks, gives the empty text, which callers test before they send anything.
QString crmToken()
{
    return CurrentSession::token().value_or(QString()).trimmed();
}

// Word wrap is on by default here so that long French sentences fit a narrow window; callers that
// need a single line, such as the page title, turn it off afterwards.
QLabel *crmLabel(const QString &text, int pointSize, bool bold, Style::Tone tone = Style::Tone::Text)
{
    QLabel *label = ConsoleWidgets::label(text, pointSize, bold, tone);
    label->setWordWrap(true);
    return label;
}

// Placeholder for a tab with nothing to list: the stretches above and below keep the icon and text
// in the vertical middle. The name becomes the object name, which tells the loading and empty
// states apart.
QWidget *crmCentered(const QString &icon, const QString &text, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch();
    auto *glyph = crmLabel(icon, 40, false, Style::Tone::Hint);
    glyph->setAlignment(Qt::AlignCenter);
    layout->addWidget(glyph);
    auto *label = crmLabel(text, 12, false, Style::Tone::Secondary);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch();
    return box;
}

QScrollArea *crmScroll(QWidget *content)
{
    auto *scroll = new QScrollArea;
    // The content follows the viewport's width, so wrapped labels reflow instead of forcing a
    // horizontal scroll bar. The scroll area takes ownership of the content.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

// The shop's follow-up notes and appointments.
QWidget *crmSuiviTab(const Json &shop, bool isPrimaryAdmin)
{
    return new ShopCrmSuiviTab(shop, isPrimaryAdmin);
}

// The "Stock" tab: the shop's catalogue, handed this page's products at
// each load; its reloads are this page's.
QWidget *crmStockTab(ShopCrmPage *page, const Json &shop)
{
    // This runs inside the page's constructor, before the first load, so the products handed over
    // here are still empty; the real ones arrive through handDown.
    auto *stock = new ShopStockPage(shop, page->lists().products, page->isLoadingShopDetails(), page->shopDetailsError(), {});
    stock->setObjectName(QStringLiteral("stockTab"));
    // The callbacks below can outlive either widget, for instance when a reply arrives after the
    // page was closed, so both are held through guarded pointers and checked at each use.
    const QPointer<ShopCrmPage> owner(page);
    const QPointer<ShopStockPage> tab(stock);
    const auto handDown = [owner, tab] {
        if (owner && tab)
            tab->setInputs(owner->lists().products, owner->isLoadingShopDetails(), owner->shopDetailsError());
    };
    stock->setRefresh([owner, handDown](std::function<void()> done) {
        if (!owner)
            return;
        // handDown runs here as well as on shopDetailsChanged, because fetchShopDetails returns
        // early without emitting when the shop id or the token is empty. Without this call the
        // stock tab would not get its inputs back in those cases. They are handed down before
        // done, so the tab's own callback sees the refreshed state.
        owner->fetchShopDetails([handDown, done] {
            handDown();
            if (done)
                done();
        });
    });
    QObject::connect(page, &ShopCrmPage::shopDetailsChanged, stock, handDown);
    return stock;
}

// Glyph for an interaction's kind, with a neutral one for a kind not listed. Unlike crmKindLabel,
// it gives a credit payment its own sign, a tick.
QString crmIconOf(const QString &type)
{
    if (type == QLatin1String("vente"))
        return QStringLiteral("⊕");
    if (type == QLatin1String("credit"))
        return QStringLiteral("▭");
    if (type == QLatin1String("expense"))
        return QStringLiteral("↓");
    if (type == QLatin1String("credit_payment"))
        return QStringLiteral("✓");
    if (type == QLatin1String("product"))
        return QStringLiteral("▦");
    return QStringLiteral("ℹ");
}

// Text for the confirmation dialog. A credit and its payment share one word, so "credit_payment"
// reads "Crédit"; what is not a sale, credit or expense falls through to "Produit".
QString crmKindLabel(const QString &type)
{
    if (type == QLatin1String("vente"))
        return QStringLiteral("Vente");
    if (type == QLatin1String("credit") || type == QLatin1String("credit_payment"))
        return QStringLiteral("Crédit");
    if (type == QLatin1String("expense"))
        return QStringLiteral("Dépense");
    return QStringLiteral("Produit");
}

} // namespace

// A shop that is not a JSON object is replaced by an empty value, so later readers of m_shop need
// not deal with arrays or texts. The two tab layouts must exist before redraw and fetchShopDetails
// run, since both fill them; that is why these calls come last.
ShopCrmPage::ShopCrmPage(const Json &shop, QWidget *parent)
    : QWidget(parent)
    , m_shop(shop.is_object() ? shop : Json())
    , m_shopId(ShopActivity::shopIdOf(shop))
{
    setObjectName(QStringLiteral("shopCrmPage"));
    Style::setSurface(this, Style::Surface::Page);
    const QString token = crmToken();
    const QString admin = Settings::instance().value(QStringLiteral("TEVO_ADMIN_TOKEN")).trimmed();
    // Both tokens must be non-empty, otherwise a missing setting and a missing session would
    // compare equal and grant the role. The result is fixed for the life of the page: it decides
    // whether history cards get a delete button and is passed on to the follow-up tab.
    m_isPrimaryAdmin = !token.isEmpty() && !admin.isEmpty() && token == admin;

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildHeader(root);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("crmTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setUsesScrollButtons(true);
    m_tabs->addTab(crmSuiviTab(m_shop, m_isPrimaryAdmin), QStringLiteral("✎ Suivi"));
    m_tabs->addTab(crmStockTab(this, m_shop), QStringLiteral("▦ Stock"));
    auto *stats = new QWidget;
    stats->setObjectName(QStringLiteral("statsTab"));
    m_statsLayout = new QVBoxLayout(stats);
    m_tabs->addTab(stats, QStringLiteral("▮ Statistiques"));
    auto *history = new QWidget;
    history->setObjectName(QStringLiteral("historyTab"));
    m_historyLayout = new QVBoxLayout(history);
    m_tabs->addTab(history, QStringLiteral("◷ Historique"));
    root->addWidget(m_tabs, 1);

    redraw();
    fetchShopDetails();
}

// A shop without a usable "nom" is titled "Boutique", so the header does not end in a bare dash.
QString ShopCrmPage::shopName() const
{
    const QString name = m_shop.is_object() ? JsonText::textOf(m_shop, "nom") : QString();
    return name.isEmpty() ? QStringLiteral("Boutique") : name;
}

void ShopCrmPage::buildHeader(QVBoxLayout *root)
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("crmHeader"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *layout = new QHBoxLayout(bar);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setToolTip(QStringLiteral("Retour"));
    back->setAutoRaise(true);
    Style::setTone(back, Style::Tone::OnPrimary);
    // The navigator is looked up at the click and not while building, when the page may not be
    // placed inside one yet. Outside a navigator the click does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::enclosing(this))
            navigator->pop();
    });
    layout->addWidget(back);
    auto *title = crmLabel(QString(), 14, true, Style::Tone::OnPrimary);
    title->setObjectName(QStringLiteral("crmTitle"));
    title->setWordWrap(false);
    title->setText(QStringLiteral("▣ CRM - ") + shopName());
    title->setMinimumWidth(0);
    // With the Ignored policy the layout disregards the title's natural width. A long shop name is
    // then cut at the edge instead of widening the whole page, which the single-line label would
    // otherwise do.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(title, 1);
    root->addWidget(bar);
}

// Loads the shop's activity and replaces the lists when the answer is good. The optional done runs
// on success and on failure alike, also when there is no shop id or token to send, so a caller
// should read the page's state and not take the call as a sign of success. It is not called once
// the page is gone.
void ShopCrmPage::fetchShopDetails(std::function<void()> done)
{
    if (m_shopId.isEmpty()) {
        if (done)
            done();
        return;
    }
    // Set before the redraw, so both tabs switch to their loading view at once, and an earlier
    // error is dropped so that it cannot reappear when this load ends well.
    m_loading = true;
    m_error.reset();
    redraw();
    const QString token = crmToken();
    // Without a session nothing is sent. The loading state is taken back and redrawn, or the tabs
    // would stay on the spinner; the lists and figures of an earlier load are left as they were.
    if (token.isEmpty()) {
        m_loading = false;
        redraw();
        if (done)
            done();
        return;
    }
    const ApiRequest request = ApiRequest::form(QStringLiteral("shopdetails"))
                                   .field(QStringLiteral("token"), token)
                                   .field(QStringLiteral("shopid"), m_shopId)
                                   .timeout(crmRequestTimeoutMs);
    QPointer<ShopCrmPage> self(this);
    // The shared end of a failed load: the technical reason goes to the log, the French message to
    // the user. It captures by value because it runs long after this function has returned.
    // m_lists keeps its former content, but m_loaded turns false and the error view takes the
    // place of the figures drawn from it.
    const auto fail = [self, done](const QString &why, const QString &message) {
        Log::error(QStringLiteral("Erreur chargement shopdetails: ") + why);
        if (self) {
            self->m_loading = false;
            self->m_loaded = false;
            self->m_error = message;
            self->redraw();
            emit self->shopDetailsChanged();
        }
        if (done)
            done();
    };
    ApiClient::instance().send(request, this, [self, done, fail](const ApiReply &reply) {
        if (!self)
            return;
        // No answer at all, as opposed to an answer with a bad status, which is handled below and
        // shows its code: a 500 reads "Impossible de charger les données (erreur 500)".
        if (!reply.answered()) {
            fail(reply.error, QStringLiteral("Impossible de charger les données"));
            return;
        }
        // The body can hold whole shops' worth of records: its size only.
        Log::received(QStringLiteral("shopdetails status=%1 body=%2 octets").arg(reply.status).arg(reply.body.size()));
        if (reply.status != 200) {
            Log::error(QStringLiteral("Erreur chargement shopdetails: statut %1").arg(reply.status));
            self->m_loading = false;
            self->m_loaded = false;
            self->m_error = QStringLiteral("Impossible de charger les données (erreur %1)").arg(reply.status);
            self->redraw();
            emit self->shopDetailsChanged();
            if (done)
                done();
            return;
        }
        // The watcher is a child of the page, and the page is also the context of the connection.
        // If the page is destroyed while the worker still decodes, the handler does not run, so it
        // can use self without a check.
        auto *watcher = new QFutureWatcher<ShopActivity::Parsed>(self);
        QObject::connect(watcher, &QFutureWatcher<ShopActivity::Parsed>::finished, self, [self, watcher, done, fail] {
            // Deletion is deferred to the event loop, so the watcher is still alive for result()
            // on the next line and is not destroyed inside its own signal.
            watcher->deleteLater();
            const ShopActivity::Parsed parsed = watcher->result();
            for (const QString &warning : parsed.warnings)
                Log::warn(warning);
            if (!parsed.ok) {
                fail(parsed.error, QStringLiteral("Impossible de charger les données"));
                return;
            }
            Log::ok(QStringLiteral("shopdetails parsé: %1 ventes, %2 crédits, %3 dépenses, %4 produits")
                        .arg(parsed.lists.sales.size())
                        .arg(parsed.lists.credits.size())
                        .arg(parsed.lists.expenses.size())
                        .arg(parsed.lists.products.size()));
            // Only the decoding happens on the worker; the page's state is written here, on the
            // page's own thread, so no lock is needed. Flags and figures are set before redraw,
            // and the signal comes last so that its receivers read the finished state.
            self->m_lists = parsed.lists;
            self->m_loaded = true;
            self->m_loading = false;
            self->m_error.reset();
            self->recompute();
            self->redraw();
            emit self->shopDetailsChanged();
            if (done)
                done();
        });
        // The future is set after finished is connected; the other way round, a fast decode could
        // finish before anyone listens and the page would stay loading.
        watcher->setFuture(ShopActivity::parseAnswerInWorker(reply.text(), self->m_shopId));
    });
}

// Derives the figures and the history from m_lists in one go, so the two cannot disagree. The day,
// week and month figures are measured against the clock at this call; a plain redraw reuses them.
// With no shop id or no successful load the history is emptied.
void ShopCrmPage::recompute()
{
    m_stats = ShopActivity::computeStats(m_shop, m_lists, m_loaded, Clock::now());
    m_interactions = m_shopId.isEmpty() || !m_loaded ? std::vector<ShopActivity::Interaction>()
                                                      : ShopActivity::allInteractions(m_lists);
}

// Filters before it caps, with the default limit of 50. With 80 recent sales and 10 older
// expenses, "all" gives the 50 newest sales, while "expense" still gives its 10 entries.
std::vector<ShopActivity::Interaction> ShopCrmPage::historyOf(const QString &filter) const
{
    return ShopActivity::filtered(m_interactions, filter);
}

void ShopCrmPage::redraw()
{
    drawStats();
    drawHistory();
}

// Builds a fresh widget at each call, since the statistics and history tabs both show it and a
// widget can sit in one parent only. Its retry button starts a load for the whole page, so it
// clears the error in both tabs.
QWidget *ShopCrmPage::errorView()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("shopDetailsError"));
    auto *layout = new QVBoxLayout(box);
    layout->addStretch();
    for (QLabel *label : {crmLabel(QStringLiteral("☁"), 40, false, Style::Tone::Hint),
                          crmLabel(m_error.value_or(QString()), 13, true),
                          crmLabel(QStringLiteral("Le serveur a renvoyé une erreur. Réessayez ou contactez "
                                                  "l'administrateur."),
                                   11, false, Style::Tone::Secondary)}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    auto *retry = Style::button(QStringLiteral("↻ Réessayer"), Style::Button::Outlined);
    retry->setObjectName(QStringLiteral("retryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { fetchShopDetails(); });
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch();
    return box;
}

// The key is not shown: it goes into the object names of the card, its value and its caption, so
// that each can be found apart from the other cards.
QWidget *ShopCrmPage::statCard(const QString &key, const QString &label, const QString &value, const QString &icon,
                               Hue color)
{
    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("statCard_") + key);
    card->setFill(ColorRole::Surface);
    card->setBorder(color);
    auto *layout = new QVBoxLayout(card);
    auto *tile = new TintBadge(icon, color, TintBadge::Ground::Full);
    tile->setRadius(8);
    tile->setFixedSize(36, 36);
    Style::setFont(tile, ConsoleWidgets::points(16));
    layout->addWidget(tile);
    auto *valueLabel = crmLabel(value, 16, true);
    valueLabel->setObjectName(QStringLiteral("statValue_") + key);
    layout->addWidget(valueLabel);
    auto *caption = crmLabel(label, 10, false, Style::Tone::Secondary);
    caption->setObjectName(QStringLiteral("statLabel_") + key);
    layout->addWidget(caption);
    return card;
}

// Rebuilds the tab from nothing at each call. Loading is tested before the error, and both before
// the figures, so numbers of an earlier load are not shown as current ones.
void ShopCrmPage::drawStats()
{
    clearLayout(m_statsLayout);
    if (m_loading) {
        m_statsLayout->addWidget(crmCentered(QStringLiteral("◌"), QStringLiteral("Chargement des données..."),
                                             QStringLiteral("statsLoading")));
        return;
    }
    if (m_error) {
        m_statsLayout->addWidget(errorView());
        return;
    }
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);

    auto *period = new QHBoxLayout;
    period->addWidget(crmLabel(QStringLiteral("⚲"), 12, false));
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("statsPeriod"));
    const QList<std::pair<QString, QString>> choices = {{QStringLiteral("Cette semaine"), QStringLiteral("week")},
                                                         {QStringLiteral("Ce mois"), QStringLiteral("month")},
                                                         {QStringLiteral("Cette année"), QStringLiteral("year")},
                                                         {QStringLiteral("Tout"), QStringLiteral("all")}};
    for (const auto &[text, value] : choices)
        combo->addItem(text, value);
    // The combo is new at each redraw, so the choice is restored from m_statsPeriod. findData
    // gives -1 for a value it does not hold, and max turns that into 0, the first entry.
    combo->setCurrentIndex(std::max(0, combo->findData(m_statsPeriod)));
    // activated fires on a choice made by the user and not on setCurrentIndex, so restoring the
    // index cannot start another redraw.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        const QString value = combo->itemData(index).toString();
        m_statsPeriod = value.isEmpty() ? QStringLiteral("month") : value;
        drawStats();
    });
    period->addWidget(combo);
    period->addStretch();
    layout->addLayout(period);

    const ShopActivity::Stats &s = m_stats;
    const auto amount = [](qint64 value) { return ShopActivity::formatAmount(QString::number(value)) + QStringLiteral(" FCFA"); };
    const bool week = m_statsPeriod == QLatin1String("week");
    auto *grid = new QGridLayout;
    grid->addWidget(statCard(QStringLiteral("todayVentes"), QStringLiteral("Aujourd'hui"), amount(s.todayVentes),
                             QStringLiteral("☀"), Hue::Green), 0, 0);
    grid->addWidget(week ? statCard(QStringLiteral("weekVentes"), QStringLiteral("Cette semaine"), amount(s.weekVentes),
                                    QStringLiteral("▤"), Hue::Orange)
                         : statCard(QStringLiteral("monthVentes"), QStringLiteral("Ce mois"), amount(s.monthVentes),
                                    QStringLiteral("▦"), Hue::Orange),
                    0, 1);
    grid->addWidget(statCard(QStringLiteral("totalVentes"), QStringLiteral("Total Ventes"), amount(s.totalVentes),
                             QStringLiteral("↗"), Hue::Blue), 1, 0);
    grid->addWidget(statCard(QStringLiteral("averageSale"), QStringLiteral("Panier moyen"),
                             amount(qint64(std::llround(s.averageSale))), QStringLiteral("◫"),
                             Hue::Purple), 1, 1);
    grid->addWidget(statCard(QStringLiteral("totalClients"), QStringLiteral("Clients"), QString::number(s.totalClients),
                             QStringLiteral("☺"), Hue::Teal), 2, 0);
    grid->addWidget(statCard(QStringLiteral("totalProducts"), QStringLiteral("Produits"),
                             QString::number(s.totalProducts), QStringLiteral("▦"), Hue::Indigo), 2, 1);
    grid->addWidget(statCard(QStringLiteral("unpaidCredits"), QStringLiteral("Crédits impayés"), amount(s.unpaidCredits),
                             QStringLiteral("⚠"), Hue::Red), 3, 0);
    grid->addWidget(statCard(QStringLiteral("totalSalesCount"), QStringLiteral("Total transactions"),
                             QString::number(s.totalSalesCount), QStringLiteral("▥"), Hue::Amber), 3, 1);
    layout->addLayout(grid);

    if (!s.chartData.isEmpty()) {
        auto *header = crmLabel(QStringLiteral("▮ Tendances (7 jours)"), 13, true);
        header->setObjectName(QStringLiteral("chartHeader"));
        layout->addWidget(header);
        QStringList labels;
        QList<double> values;
        for (const ShopActivity::ChartPoint &point : s.chartData) {
            labels << point.label;
            values << point.value;
        }
        // One colour serves the whole chart and is taken from the first point, which exists
        // because of the check above; the roles of the other points are not read.
        const QColor blue = AppTheme::color(s.chartData.first().role);
        auto *chart = new ColumnChart(labels, values, desktop ? 300 : 250, blue, blue.lighter(130), blue,
                                      QStringLiteral(" FCFA"));
        chart->setObjectName(QStringLiteral("salesChart"));
        layout->addWidget(chart);
    }
    layout->addStretch();
    m_statsLayout->addWidget(crmScroll(content));
}

// Redraws the tab from m_interactions, with the same order of loading, error and content as
// drawStats. The five lists are built at once, so switching between them needs no further work.
void ShopCrmPage::drawHistory()
{
    clearLayout(m_historyLayout);
    if (m_loading) {
        m_historyLayout->addWidget(crmCentered(QStringLiteral("◌"), QStringLiteral("Chargement de l'historique..."),
                                               QStringLiteral("historyLoading")));
        return;
    }
    if (m_error) {
        m_historyLayout->addWidget(errorView());
        return;
    }
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("historyTabs"));
    tabs->setDocumentMode(true);
    tabs->tabBar()->setUsesScrollButtons(true);
    tabs->addTab(historyList(QStringLiteral("all")), QStringLiteral("◷ Tout"));
    tabs->addTab(historyList(QStringLiteral("vente")), QStringLiteral("⊕ Ventes"));
    tabs->addTab(historyList(QStringLiteral("credit")), QStringLiteral("▭ Crédits"));
    tabs->addTab(historyList(QStringLiteral("expense")), QStringLiteral("↓ Dépenses"));
    tabs->addTab(historyList(QStringLiteral("product")), QStringLiteral("▦ Produits"));
    // The index is restored before the connection is made. Adding the first tab already moves a
    // tab widget to index 0, and a handler connected earlier would overwrite the user's remembered
    // tab with it on each redraw.
    tabs->setCurrentIndex(m_historyIndex);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { m_historyIndex = index; });
    m_historyLayout->addWidget(tabs);
}

// One scrollable list of cards, or a placeholder worded for the filter. The filter also ends the
// object names, so the five lists can be told apart.
QWidget *ShopCrmPage::historyList(const QString &filter)
{
    const std::vector<ShopActivity::Interaction> shown = historyOf(filter);
    if (shown.empty()) {
        // Static, so the table is built at the first empty list and then reused. A filter missing
        // from it would give an empty icon and text.
        static const QHash<QString, std::pair<QString, QString>> empty = {
            {QStringLiteral("all"), {QStringLiteral("◷"), QStringLiteral("Aucune interaction")}},
            {QStringLiteral("vente"), {QStringLiteral("⊕"), QStringLiteral("Aucune vente")}},
            {QStringLiteral("credit"), {QStringLiteral("▭"), QStringLiteral("Aucun crédit")}},
            {QStringLiteral("expense"), {QStringLiteral("↓"), QStringLiteral("Aucune dépense")}},
            {QStringLiteral("product"), {QStringLiteral("▦"), QStringLiteral("Aucun produit")}}};
        const auto &[icon, text] = empty.value(filter);
        return crmCentered(icon, text, QStringLiteral("historyEmpty_") + filter);
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("historyList_") + filter);
    auto *layout = new QVBoxLayout(content);
    for (const ShopActivity::Interaction &interaction : shown)
        layout->addWidget(interactionCard(interaction));
    layout->addStretch();
    return crmScroll(content);
}

// Card of one entry: border, icon and amount share the colour of its kind. The payment mode and
// the stock quantity are left out when empty, so no bare label is shown.
QWidget *ShopCrmPage::interactionCard(const ShopActivity::Interaction &interaction)
{
    const Hue color = interaction.hue;
    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("interactionCard"));
    card->setProperty("interactionKey", interaction.key);
    card->setFill(ColorRole::Surface);
    card->setBorder(color);
    card->setRadius(10);
    auto *row = new QHBoxLayout(card);
    auto *tile = new TintBadge(crmIconOf(interaction.type), color);
    tile->setRadius(8);
    tile->setPaleAlpha(0.12);
    tile->setFixedSize(40, 40);
    Style::setFont(tile, ConsoleWidgets::points(16));
    row->addWidget(tile);
    auto *middle = new QVBoxLayout;
    auto *title = crmLabel(interaction.description, 11, true);
    title->setObjectName(QStringLiteral("interactionTitle"));
    middle->addWidget(title);
    QString line = QStringLiteral("▤ ") + ShopActivity::formatDate(interaction.date);
    if (!interaction.mode.isEmpty())
        line += QStringLiteral("   ₣ ") + interaction.mode;
    auto *meta = crmLabel(line, 9, false, Style::Tone::Secondary);
    meta->setWordWrap(false);
    middle->addWidget(meta);
    row->addLayout(middle, 1);
    auto *right = new QVBoxLayout;
    if (interaction.type == QLatin1String("product") && !interaction.quant.isEmpty())
        right->addWidget(crmLabel(QStringLiteral("Stock: ") + interaction.quant, 9, false, Style::Tone::Secondary));
    auto *amount = new TintBadge(ShopActivity::formatAmount(interaction.montant) + QStringLiteral(" FCFA"), color,
                                 TintBadge::Ground::None);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Style::setFont(amount, ConsoleWidgets::points(11), Style::Weight::Bold);
    amount->setObjectName(QStringLiteral("interactionAmount"));
    right->addWidget(amount);
    row->addLayout(right);
    if (m_isPrimaryAdmin) {
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteInteraction"));
        remove->setText(QStringLiteral("✖"));
        remove->setToolTip(QStringLiteral("Supprimer"));
        remove->setAutoRaise(true);
        Style::setTone(remove, Style::Tone::Expense);
        // The entry is captured by value: the list it comes from is a local of historyList and is
        // gone by the time of the click.
        connect(remove, &QToolButton::clicked, this, [this, interaction] { deleteInteraction(interaction); });
        row->addWidget(remove);
    }
    return card;
}

// Asks before deleting and sends nothing itself. The role is tested again here although the button
// exists for the primary admin only, so the rule also holds for another caller.
void ShopCrmPage::deleteInteraction(const ShopActivity::Interaction &interaction)
{
    if (!m_isPrimaryAdmin)
        return;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(crmLabel(QStringLiteral("⚠ Supprimer l'élément"), 14, true));
    layout->addWidget(crmLabel(QStringLiteral("Êtes-vous sûr de vouloir supprimer cet élément de l'historique ?"), 11,
                               false));
    auto *facts = crmLabel(QStringLiteral("Type: %1\nDate: %2\nMontant: %3 FCFA")
                               .arg(crmKindLabel(interaction.type), ShopActivity::formatDate(interaction.date),
                                    ShopActivity::formatAmount(interaction.montant)),
                           10, false);
    facts->setObjectName(QStringLiteral("deleteFacts"));
    Style::setSurface(facts, Style::Surface::Subtle);
    facts->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(facts);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text);
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    auto *confirm = Style::button(QStringLiteral("Supprimer"), Style::Button::Danger);
    confirm->setObjectName(QStringLiteral("deleteConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(false); });
    connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->done(true); });
    QPointer<ShopCrmPage> self(this);
    // Only a true result goes on to sendDelete. The cancel button gives false, and an empty result
    // also converts to false, so closing without an answer deletes nothing.
    connect(dialog, &ModalLayer::finished, this, [self, interaction](const QVariant &result) {
        if (self && result.toBool())
            self->sendDelete(interaction);
    });
}

void ShopCrmPage::sendDelete(const ShopActivity::Interaction &interaction)
{
    // vid wins over id: with vid "12" and id "7" the transaction_id is "12", and with an empty vid
    // it is "7". Both fields are also sent as they are.
    const QString transactionId = !interaction.vid.isEmpty() ? interaction.vid : interaction.id;
    const QString token = crmToken();
    // Without an id the service cannot tell which entry to delete: nothing
    // is sent and nothing removed.
    if (transactionId.isEmpty() || token.isEmpty()) {
        Log::error(QStringLiteral("Erreur lors de la suppression: ") +
                   (token.isEmpty() ? QStringLiteral("pas de session") : QStringLiteral("élément sans identifiant")));
        showSnackBar(this, QStringLiteral("Erreur lors de la suppression"), SnackBar::Kind::Error, 2000);
        return;
    }
    const ApiRequest request = ApiRequest::form(QStringLiteral("shopdetails&delete=yes"))
                                   .field(QStringLiteral("token"), token)
                                   .field(QStringLiteral("shopid"), m_shopId)
                                   .field(QStringLiteral("type"), interaction.type)
                                   .field(QStringLiteral("vid"), interaction.vid)
                                   .field(QStringLiteral("id"), interaction.id)
                                   .field(QStringLiteral("transaction_id"), transactionId)
                                   .field(QStringLiteral("date"), interaction.date)
                                   .field(QStringLiteral("montant"), interaction.montant)
                                   .timeout(crmRequestTimeoutMs);
    QPointer<ShopCrmPage> self(this);
    ApiClient::instance().send(request, this, [self, interaction](const ApiReply &reply) {
        if (!self)
            return;
        // Until the service confirms, the entry stays in the lists and on screen, so what the page
        // shows does not run ahead of the server. The log gets the status when there was an
        // answer, otherwise the transport error.
        if (!ShopActivity::serviceConfirmed(reply)) {
            Log::warn(QStringLiteral("Erreur lors de la suppression sur le serveur: ") +
                      (reply.answered() ? QStringLiteral("statut %1").arg(reply.status) : reply.error));
            // The reply can come up to ten seconds later, when the user may have moved on; the
            // message is then dropped instead of appearing over another page.
            if (StillShown::isShown(self))
                showSnackBar(self, QStringLiteral("Erreur lors de la suppression"),
                                              SnackBar::Kind::Error, 2000);
            return;
        }
        // The entry is taken out locally, which saves a new load. The figures and the history are
        // then derived again from the shortened lists, and the signal passes the change to the
        // stock tab, which matters when a product was deleted.
        ShopActivity::removeInteraction(self->m_lists, interaction);
        self->recompute();
        self->redraw();
        emit self->shopDetailsChanged();
        if (StillShown::isShown(self))
            showSnackBar(self, QStringLiteral("Élément supprimé avec succès"), SnackBar::Kind::Success,
                                          2000);
    });
}
