/*
 * Builds the laboratory workspace: a title bar above three tabs, the first showing the kitchen
 * orders in columns and the other two the stock. The orders tab owns an index; its changed signal
 * queues one rebuild, which copies the columns and gives each grid its count, and the grids then
 * ask makeCard for the cards they need. A click on a card opens the detail dialog, whose button
 * calls advance. That saves the new status locally first, then queues the change for the server
 * and announces it over the socket on a later turn of the event loop.
 */
#include "shop/pages/laboratoires/labo_page.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/socket/socket_service.h"
#include "services/updates_sync_service.h"
#include "shop/pages/laboratoires/labo_stock_tabs.h"
#include "shop/pages/laboratoires/laboratoire_helpers.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/card_label.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <cmath>

namespace {

constexpr int kLaboOrderLogLimit = 20;


// The sign is taken from the rounded value, so a small negative amount that rounds to zero shows
// no minus.
QString laboAmountText(double amount)
{
    DazozFormat format;
    const qint64 whole = Money::round(amount);
    return (whole < 0 ? QStringLiteral("-") : QString()) + format(whole) + QStringLiteral(" F");
}

// The texts are UTF-8 literals, so they must go through QString::fromUtf8 before they are shown.
struct LaboColumnInfo {
    const char *title;
    const char *icon;
    // The column's colour: its glyph, its count and its chip.
    Style::Tone tone;
    Style::Surface surface;
    const char *empty;
};

// Rows follow the order of LaboOrders::Column, because the same index picks the row here, the
// panel and the column of the index. Reordering one means reordering the others.
const LaboColumnInfo kLaboColumns[3] = {
    {"Commande", "▤", Style::Tone::Info, Style::Surface::Info, "Aucune nouvelle commande"},
    {"En préparation", "♨", Style::Tone::Warning, Style::Surface::Warning, "Aucune commande en préparation"},
    {"Terminées", "✔", Style::Tone::Income, Style::Surface::Income, "Aucune commande terminée"},
};

} // namespace

// Builds the three panels once; later changes only touch their counts, visibility and grids. The
// index is a child of the tab, so it lives exactly as long as its listener.
LaboOrdersTab::LaboOrdersTab(QWidget *parent)
    : QWidget(parent)
    , m_index(new LaboOrders::Index(this))
{
    setObjectName(QStringLiteral("laboOrdersTab"));
    for (int i = 0; i < 3; ++i) {
        const LaboColumnInfo &info = kLaboColumns[i];
        auto *panel = new Card(this);
        panel->setObjectName(QStringLiteral("laboColumn%1").arg(i));
        auto *v = new QVBoxLayout(panel);
        auto *header = new QHBoxLayout;
        // Large enough for its thin strokes to take the tone's full ink.
        header->addWidget(Style::label(QString::fromUtf8(info.icon), info.tone, 18, Style::Weight::Normal, panel));
        header->addWidget(Style::label(QString::fromUtf8(info.title), Style::Tone::Text, 0, Style::Weight::Bold, panel));
        // The text stays empty until the first rebuild, which also hides the badge when the column
        // has no order.
        m_counts[i] = Style::label(QString(), info.tone, 0, Style::Weight::Normal, panel);
        m_counts[i]->setObjectName(QStringLiteral("laboColumnCount"));
        Style::setSurface(m_counts[i], info.surface);
        m_counts[i]->setContentsMargins(8, 2, 8, 2);
        header->addWidget(m_counts[i]);
        header->addStretch();
        v->addLayout(header);
        v->addWidget(Style::divider(panel));
        QLabel *empty = Style::label(QStringLiteral("▤\n") + QString::fromUtf8(info.empty), Style::Tone::Hint, 0,
                                     Style::Weight::Normal, panel);
        // rebuild finds this label by its name within the panel, so the two strings must stay the
        // same.
        empty->setObjectName(QStringLiteral("laboColumnEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        v->addWidget(empty, 1);
        // The card is built from m_columns at the moment the grid asks, not from a copy. An index
        // is valid only while the grid's count matches that list.
        m_grids[i] = new VirtualCardGrid(
            [this, i](int index, QWidget *parentWidget) { return makeCard(m_columns[i].at(index), parentWidget); }, panel);
        m_grids[i]->setObjectName(QStringLiteral("laboColumnGrid"));
        m_grids[i]->setShape(1, 10, 1.35, 0, 4);
        // Cards per row follow the width of the grid, not of the page: 950 gives three, 700 gives
        // two, 500 gives one.
        m_grids[i]->setColumnsForWidth([](int w) { return w >= 900 ? 3 : (w >= 600 ? 2 : 1); });
        v->addWidget(m_grids[i], 1);
        m_panels[i] = panel;
    }
    // Several changes in a row, such as a batch of saved records, lead to a single rebuild on the
    // next turn of the event loop.
    connect(m_index, &LaboOrders::Index::changed, this, [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before rebuilding, so a change that arrives during the rebuild queues
            // another one instead of being lost.
            m_rebuildQueued = false;
            rebuild();
        });
    });
    // The panels must all exist by now, since placeColumns adds them to the layout. The direct
    // rebuild fills the tab without waiting for a change.
    placeColumns();
    rebuild();
}

// Puts the panels side by side from 900 pixels, and one above the other below that.
void LaboOrdersTab::placeColumns()
{
    const bool wide = width() >= 900;
    // Runs at every resize, so it stops unless the limit was crossed. The layout() test lets the
    // first call through whatever m_wide holds.
    if (layout() && wide == m_wide)
        return;
    m_wide = wide;
    // A widget holds one layout at a time, so the old one must go before the new one is set.
    // Deleting a layout leaves its widgets alone: the panels are children of the tab and are
    // simply added again.
    delete layout();
    auto *box = new QBoxLayout(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(12);
    for (QWidget *panel : m_panels)
        box->addWidget(panel, 1);
}

void LaboOrdersTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeColumns();
}

// Copies the current columns into the tab, shows either the grid or the empty text in each, then
// logs how the orders were sorted.
void LaboOrdersTab::rebuild()
{
    // The reference stays good through this method: the call has refreshed the index, so the
    // column() calls below find it valid and recompute nothing.
    const QList<LaboOrders::OrderPtr> &all = m_index->orders();
    for (int i = 0; i < 3; ++i) {
        // The list is replaced before setCount, so that a grid asking for cards at once reads the
        // new orders.
        m_columns[i] = m_index->column(LaboOrders::Column(i));
        const int n = int(m_columns[i].size());
        m_counts[i]->setText(QString::number(n));
        m_counts[i]->setVisible(n > 0);
        m_panels[i]->findChild<QLabel *>(QStringLiteral("laboColumnEmpty"))->setVisible(n == 0);
        m_grids[i]->setVisible(n > 0);
        m_grids[i]->setCount(n);
    }
    Log::write(QString(40, QChar(0x2550)));
    Log::write(QStringLiteral("📦 TOTAL COMMANDES: ") + QString::number(all.size()));
    QStringList statuses;
    // The quotes make blanks visible in the log: "en_preparation " and "en_preparation" are listed
    // as two statuses although they share a column.
    for (const LaboOrders::OrderPtr &o : all)
        if (!statuses.contains(u'"' + o->statut + u'"'))
            statuses << u'"' + o->statut + u'"';
    Log::write(QStringLiteral("🔍 Statuts uniques trouvés: ") + statuses.join(QStringLiteral(", ")));
    // Thousands of orders would flood the log: the first ones only.
    for (int i = 0; i < std::min<qsizetype>(all.size(), kLaboOrderLogLimit); ++i) {
        const CommandeCuisine &o = *all.at(i);
        const LaboOrders::Column column = LaboOrders::columnOf(o.statut);
        const QString norm = o.statut.trimmed().toLower();
        QString where = column == LaboOrders::Column::Terminee ? QStringLiteral("TERMINÉE")
                        : column == LaboOrders::Column::EnPreparation ? QStringLiteral("EN PRÉPARATION")
                                                                      : QStringLiteral("EN ATTENTE");
        // The first column also collects statuses that columnOf does not know. A status "annulee"
        // is logged as EN ATTENTE (statut inconnu: annulee), which tells it apart from an empty
        // one or a real "en_attente".
        if (column == LaboOrders::Column::Nouvelle && !norm.isEmpty() && norm != QLatin1String("en_attente"))
            where = QStringLiteral("EN ATTENTE (statut inconnu: ") + o.statut + u')';
        Log::write(QStringLiteral("📋 [%1/%2] Commande #%3 statut=\"%4\" (%5) normalisé=%6 date=%7 montant=%8 → %9")
                       .arg(i + 1).arg(all.size()).arg(o.ccid.value_or(QString()), o.statut).arg(o.statut.size())
                       .arg(norm, o.date.value_or(QString()), o.montant.value_or(QString()), where));
    }
    Log::write(QStringLiteral("📊 RÉSULTAT DU TRI: %1 en attente, %2 en préparation, %3 terminées")
                   .arg(m_columns[0].size()).arg(m_columns[1].size()).arg(m_columns[2].size()));
}

// Builds one card for a grid, which passes the parent. The items are read once and serve both the
// total and the rows, since displayItems may have to go through the sales lines box.
QWidget *LaboOrdersTab::makeCard(const LaboOrders::OrderPtr &order, QWidget *parent)
{
    const QList<LaboOrders::DisplayItem> items = LaboOrders::displayItems(*order);
    const double montant = LaboOrders::displayMontant(*order, items);
    // These stay for any status that is not an exact match: " EN_PREPARATION " sits in the second
    // column but keeps the neutral header.
    Style::Tone accent = Style::Tone::Accent;
    Style::Surface header = Style::Surface::Subtle;
    // The exact stored status chooses the colours (the column uses the normalised one).
    if (order->statut == QLatin1String("en_preparation")) {
        accent = Style::Tone::Warning;
        header = Style::Surface::Warning;
    } else if (order->statut == QLatin1String("preparation_terminee")) {
        accent = Style::Tone::Income;
        header = Style::Surface::Income;
    }
    // The click handler holds its own shared pointer, so the order outlives a rebuild that
    // replaces m_columns.
    auto *card = new Card(parent, Style::Surface::Card, [this, order] { openDetail(order); });
    card->setObjectName(QStringLiteral("laboOrderCard"));
    card->setProperty("ccid", order->ccid.value_or(QString()));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(4, 4, 4, 6);
    auto *top = new QFrame(card);
    Style::setSurface(top, header);
    auto *h = new QHBoxLayout(top);
    auto *titles = new QVBoxLayout;
    // An order without a point of sale shows a dash in place of the name.
    auto *title = new QLabel(QStringLiteral("▤ #") + order->ccid.value_or(QString()) + QStringLiteral(" · ")
                                 + [&] {
                                       const QString pdv = order->pointDeVenteId.value_or(QString());
                                       return pdv.isEmpty() ? QStringLiteral("—") : LaboratoireHelpers::pdvName(pdv);
                                   }(),
                             top);
    title->setObjectName(QStringLiteral("laboOrderTitle"));
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 0, Style::Weight::Bold);
    titles->addWidget(title);
    titles->addWidget(Style::label(LaboOrders::formatDate(order->date.value_or(QString())), Style::Tone::Secondary, 0,
                                   Style::Weight::Normal, top));
    h->addLayout(titles, 1);
    QLabel *amount = Style::label(laboAmountText(montant), accent, 0, Style::Weight::Bold, top);
    amount->setObjectName(QStringLiteral("laboOrderAmount"));
    h->addWidget(amount);
    v->addWidget(top);
    if (items.isEmpty())
        v->addWidget(new QLabel(QStringLiteral("  Aucun article"), card));
    for (const LaboOrders::DisplayItem &item : items) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(10, 0, 10, 0);
        // The quantity is shown as stored, while the amount beside it comes from the parsed
        // numbers. A quantity that cannot be read therefore appears with an amount of zero.
        row->addWidget(new QLabel(item.nom + QStringLiteral(" × ") + item.quant, card), 1);
        row->addWidget(Style::label(laboAmountText(item.amount()), accent, 0, Style::Weight::Normal, card));
        v->addLayout(row);
    }
    // Takes the spare height, so the rows stay against the header when the order has few items.
    v->addStretch();
    return card;
}

// Shows the whole order in a dialog, with a button for its next step when there is one. The items
// are read afresh here rather than taken from the card.
void LaboOrdersTab::openDetail(const LaboOrders::OrderPtr &order)
{
    const QList<LaboOrders::DisplayItem> items = LaboOrders::displayItems(*order);
    // Created without a parent; it is handed to ModalDialog::open once complete.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("laboOrderDetail"));
    content->setMaximumSize(420, 560);
    auto *v = new QVBoxLayout(content);
    const QString pdv = order->pointDeVenteId.value_or(QString());
    // This label takes markup, so each stored value is escaped first: a name such as "A<B" would
    // otherwise be read as the start of a tag.
    v->addWidget(richLabel(QStringLiteral("<b>▤ Commande #%1</b><br>%2<br>%3")
                                .arg(order->ccid.value_or(QString()).toHtmlEscaped(),
                                     (pdv.isEmpty() ? QStringLiteral("—") : LaboratoireHelpers::pdvName(pdv)).toHtmlEscaped(),
                                     LaboOrders::formatDate(order->date.value_or(QString())).toHtmlEscaped()),
                            content));
    v->addWidget(Style::label(laboAmountText(LaboOrders::displayMontant(*order, items)), Style::Tone::Accent, 0,
                              Style::Weight::Bold, content));
    if (items.isEmpty())
        v->addWidget(new QLabel(QStringLiteral("Aucun article"), content));
    for (const LaboOrders::DisplayItem &item : items)
        v->addWidget(new QLabel(item.nom + QStringLiteral(" × ") + item.quant + QStringLiteral("    ") + laboAmountText(item.amount()), content));
    auto *footer = new QHBoxLayout;
    const LaboOrders::Column column = LaboOrders::columnOf(order->statut);
    // The tab may be destroyed before the button is clicked. The guard then reads null and the
    // click only closes the dialog.
    QPointer<LaboOrdersTab> guard(this);
    // A finished order has no next step, so its dialog offers nothing but the close button.
    if (column != LaboOrders::Column::Terminee) {
        const bool preparing = column == LaboOrders::Column::EnPreparation;
        auto *status = Style::button(preparing ? QStringLiteral("♨ Marquer comme terminée") : QStringLiteral("◷ Passer en préparation"),
                                     Style::Button::Primary, content);
        status->setObjectName(QStringLiteral("laboStatusButton"));
        // With content as the context, the connection ends with the dialog. The order is captured
        // by shared pointer, so it is still there at the click even if the index has dropped it.
        connect(status, &QPushButton::clicked, content, [guard, order, content] {
            if (guard)
                guard->advance(order);
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        footer->addWidget(status, 1);
    }
    auto *close = Style::button(QStringLiteral("Fermer"), Style::Button::Text, content);
    close->setObjectName(QStringLiteral("laboDetailClose"));
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    footer->addWidget(close);
    v->addLayout(footer);
    ModalDialog::open(this, content);
}

// Moves the order to its next status in two stages: the local save now, then the server side on a
// later turn of the event loop. The stage that follows works on copies, not on the order.
void LaboOrdersTab::advance(const LaboOrders::OrderPtr &order)
{
    const QString old = order->statut;
    const QString next = CommandeCuisine::nextStatut(old);
    Log::write(QStringLiteral("🔄 Changement statut pour #%1 (ancien: %2)").arg(order->ccid.value_or(QString()), old));
    order->statut = next;
    // The change also stamps the order with the current time. As the columns are sorted newest
    // first, it moves towards the top of its new one.
    order->date = QString::number(Clock::millis());
    // Without a local save the method ends here, so a status this device did not record is neither
    // queued nor announced to others.
    if (const StoreStatus saved = order->save(); !saved.ok()) {
        Log::write(QStringLiteral("❌ [Laboratoire] Statut non enregistré: ") + saved.errorString());
        return;
    }
    Log::write(QStringLiteral("✅ Statut changé à: ") + next);
    Log::write(QStringLiteral("🔄 _onCommandeCuisineLaboStatusChanged: ccid=%1 statut=%2").arg(order->ccid.value_or(QString()), next));
    SocketService::instance().bumpCommandeCuisineReceived();
    // Plain copies for the delayed step: the record is shared and may be changed again before that
    // step runs, and this message must carry the values of this change.
    const QString key = order->key() ? order->key()->toString() : QString();
    const QString ccid = order->ccid.value_or(QString());
    const QString date = *order->date;
    const QString pdv = order->pointDeVenteId.value_or(QString());
    // The socket service is the context, not the tab, so the change still goes out if the page is
    // closed right after the click.
    QTimer::singleShot(0, &SocketService::instance(), [key, ccid, next, date, pdv] {
        const QString shopId = CurrentSession::shopId().value_or(QString());
        // Without a current shop nothing is queued or sent; the status saved above stays on this
        // device.
        if (shopId.isEmpty())
            return;
        RecordChange change;
        change.upid = BusinessId::nextText();
        change.auteur = CurrentSession::token().value_or(QString());
        change.keyp = key;
        change.table = QStringLiteral("commande_cuisine");
        change.action = QStringLiteral("update");
        // Only the id and the two changed fields are sent, as an array of one row, for example
        // [{"ccid":"12","statut":"en_preparation","date":"1700000000000"}].
        Json row = Json::object();
        row["ccid"] = JsonText::toStd(ccid);
        row["statut"] = JsonText::toStd(next);
        row["date"] = JsonText::toStd(date);
        change.data = Json::array({row});
        // A failure here is logged but does not stop the rest: the socket message and the sending
        // of pending updates are still attempted.
        if (!OfflineWrite::queue(change))
            Log::write(QStringLiteral("❌ [Laboratoire] Changement de statut non mis en attente: ") + ccid);
        // Comes after the queueing, so the change is already among the pending ones when they are
        // sent on the next line.
        SocketService::instance().emitVenteLaboStatus(date, next, pdv, shopId, ccid);
        sendPendingUpdatesToServer();
    });
}

// When pushed is true the bar gets a close button that leaves through the enclosing navigator;
// otherwise the page has no way out of its own.
LaboPage::LaboPage(bool pushed, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LaboPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("laboBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    if (pushed) {
        auto *close = Style::button(QStringLiteral("Fermer"), Style::Button::OnBrand, bar);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setFlat(true);
        connect(close, &QPushButton::clicked, this, [this] {
            // Looked up at the click rather than kept, so the page depends on no navigator while
            // it is being built.
            if (Navigator *nav = Navigator::enclosing(this))
                nav->pop();
        });
        barRow->addWidget(close);
    }
    auto *titles = new QVBoxLayout;
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("laboTitle"));
    Style::setTone(m_title, Style::Tone::OnPrimary);
    Style::setFont(m_title, 18, Style::Weight::Bold);
    m_subtitle = new QLabel(bar);
    Style::setTone(m_subtitle, Style::Tone::OnPrimary);
    m_subtitle->setObjectName(QStringLiteral("laboSubtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    barRow->addLayout(titles, 1);
    v->addWidget(bar);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("laboTabs"));
    m_orders = new LaboOrdersTab(m_tabs);
    m_tabs->addTab(m_orders, QStringLiteral("Commandes"));
    m_tabs->addTab(new LaboStockTab(LaboStockTab::Side::Consommables, m_tabs), QStringLiteral("Consommables"));
    m_tabs->addTab(new LaboStockTab(LaboStockTab::Side::Besoins, m_tabs), QStringLiteral("Besoins"));
    v->addWidget(m_tabs, 1);
    // A laboratory that is renamed, activated or deactivated shows in the bar at once.
    // refreshTitle writes to both labels, so the connection and the first call come after they are
    // made.
    if (auto box = Boxes::getLaboratoires(); box.ok() && box.value().box())
        connect(box.value().box(), &Box::changed, this, &LaboPage::refreshTitle);
    refreshTitle();
}

namespace {

// The first laboratory in box order whose actif is exactly "1", or null when there is none or the
// box cannot be opened. With two active ones, the bar shows only the first.
LaboratoireHelpers::LaboratoirePtr laboFirstActive()
{
    if (auto box = Boxes::getLaboratoires(); box.ok())
        for (const auto &l : box.value().values())
            if (l && l->actif == QLatin1String("1"))
                return l;
    return nullptr;
}

} // namespace

QString LaboPage::appBarLaboName() const
{
    const auto labo = laboFirstActive();
    // "Labo" stands in when no laboratory is active. An active one without a name gives an empty
    // title instead.
    return labo ? labo->name.value_or(QString()) : QStringLiteral("Labo");
}

QString LaboPage::appBarPdvNames() const
{
    const auto labo = laboFirstActive();
    if (!labo)
        return QString();
    QStringList names;
    for (const QString &id : labo->pointDeVenteIds()) {
        const QString name = LaboratoireHelpers::pdvName(id);
        // The dash is a placeholder, not a name, so it is left out. Names "Nord", "—" and "Sud"
        // give "Nord, Sud".
        if (name != QStringLiteral("—"))
            names << name;
    }
    return names.join(QStringLiteral(", "));
}

// An empty id gives a dash and an id that matches no laboratory comes back unchanged, so the
// caller still has something to show. A match without a name gives an empty text.
QString LaboPage::laboName(const QString &id)
{
    if (id.isEmpty())
        return QStringLiteral("—");
    if (auto box = Boxes::getLaboratoires(); box.ok())
        for (const auto &l : box.value().values())
            if (l && l->lid.value_or(QString()) == id)
                return l->name.value_or(QString());
    return id;
}

void LaboPage::refreshTitle()
{
    m_title->setText(appBarLaboName());
    const QString pdvs = appBarPdvNames();
    m_subtitle->setText(pdvs);
    // Hidden when empty, so that the title does not keep a blank line under it.
    m_subtitle->setVisible(!pdvs.isEmpty());
}
