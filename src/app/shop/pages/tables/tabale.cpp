/*
 * Shows the restaurant's tables as a grid of cards with their state, the amount of their open tab
 * and a QR code to order from. The list held in memory is filled from the local box by
 * loadTables(), and everything visible is recreated from it by rebuild(). Changes in the boxes, a
 * new column count and closed dialogs all lead to the same zero-delay timer, which merges them
 * into one rebuild. When the box is empty, the tables are asked from the service, stored, and read
 * back through the usual path. A table counts as taken when an open tab of the register's point of
 * sale holds at least one line.
 */
#include "shop/pages/tables/tabale.h"

#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/restaurant/table_order_indexes.h"
#include "services/sale/cart_line.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/sync/row_values.h"
#include "shop/pages/tables/add_table.h"
#include "shop/pages/tables/table_edit_dialog.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigation/screen_doors.h"
#include "ui/navigator.h"
#include "ui/pictures/qr_code_view.h"
#include "ui/style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The constant exists for its initialiser: running it at program start registers how to create
// this screen, so other code can open it through the door without including this class.
const bool tablesDoorInstalled = [] {
    ScreenDoors::install(ScreenDoors::Door::RestaurantTables, [](const QString &) -> QWidget * { return new Tabale; });
    return true;
}();

constexpr int kTabaleFetchTimeoutMs = 10000;

// A text of the look; sizes in pixels.
QLabel *tabaleLabel(const QString &text, int pixelSize, bool bold, QWidget *parent,
                    Style::Tone tone = Style::Tone::Text)
{
    return Style::label(text, tone, pixelSize, bold ? Style::Weight::Bold : Style::Weight::Normal, parent);
}

// The card of a table: the card surface, its border green while the table
// is free and orange (thicker) while it is taken, read at paint time so it
// follows the mode.
class TabaleCard : public QPushButton
{
public:
    // The state is fixed for the life of the card; a table that becomes free or taken gets a new
    // card at the next rebuild.
    TabaleCard(bool occupied, QWidget *parent = nullptr) : QPushButton(parent), m_occupied(occupied)
    {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int width = m_occupied ? 2 : 1;
        // A pen is centred on its path, so half its width would fall outside the widget and be
        // cut. The inset is 0.5 pixel for a free table and 1 for a taken one.
        const QRectF area = QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0);
        p.setPen(QPen(AppTheme::color(m_occupied ? ColorRole::Warning : ColorRole::Income), width));
        p.setBrush(AppTheme::color(underMouse() ? ColorRole::SurfaceVariant : ColorRole::Surface));
        p.drawRoundedRect(area, 12, 12);
    }

private:
    bool m_occupied;
};

// The round "+" of the bar: the card surface with the brand colour in it.
class TabaleAddButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // Paints the whole button itself, so neither the native frame nor a style sheet background
    // appears; the font set on the widget is still used for the sign.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ColorRole::Surface));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(AppTheme::color(ColorRole::Accent));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Makes absent, empty and blank texts the same empty string, so callers need one test.
QString tabaleTrim(const std::optional<QString> &value)
{
    return value.value_or(QString()).trimmed();
}

// Gives the tab's lines only when there is at least one. Missing text, unreadable JSON, a value
// that isn't an array and an empty array all give nothing, so has_value() can stand for "taken"
// without a further check.
std::optional<Json> tabaleLines(const AllVentab &tab)
{
    const QString text = tabaleTrim(tab.selecteds);
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<Json> decoded = JsonText::parse(text);
    if (!decoded || !decoded->is_array() || decoded->empty())
        return std::nullopt;
    return decoded;
}

} // namespace

// Builds the fixed frame once; what changes later is the two summary labels and the content of the
// scroll area. Widgets and timer have to exist before the first loadTables(), which already
// schedules a rebuild.
Tabale::Tabale(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tabale"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tabaleAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("tabaleBack"));
    back->setFixedSize(36, 36);
    Style::setFont(back, 18);
    barLayout->addWidget(back);
    barLayout->addWidget(tabaleLabel(QStringLiteral("TABLES"), 19, true, bar, Style::Tone::OnPrimary));
    barLayout->addStretch();
    auto *add = new TabaleAddButton(QStringLiteral("+"), bar);
    add->setObjectName(QStringLiteral("addTableButton"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFixedSize(36, 36);
    Style::setFont(add, 20, Style::Weight::Bold);
    barLayout->addWidget(add);
    layout->addWidget(bar);

    auto *summary = new QFrame(this);
    summary->setObjectName(QStringLiteral("tabaleSummary"));
    Style::setSurface(summary, Style::Surface::Card);
    auto *summaryLayout = new QVBoxLayout(summary);
    summaryLayout->addWidget(tabaleLabel(QStringLiteral("Total Tables"), 13, false, summary, Style::Tone::Secondary));
    m_total = tabaleLabel(QStringLiteral("0"), 24, true, summary);
    m_total->setObjectName(QStringLiteral("totalTables"));
    summaryLayout->addWidget(m_total);
    m_occupied = tabaleLabel(QString(), 13, true, summary, Style::Tone::Warning);
    m_occupied->setObjectName(QStringLiteral("occupiedTablesAmount"));
    summaryLayout->addWidget(m_occupied);
    auto *summaryWrap = new QHBoxLayout;
    summaryWrap->setContentsMargins(16, 12, 16, 4);
    summaryWrap->addWidget(summary);
    layout->addLayout(summaryWrap);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 4, 24, 4);
    header->addWidget(tabaleLabel(QStringLiteral("Numéro Table"), 13, true, this, Style::Tone::Secondary));
    header->addStretch();
    header->addWidget(tabaleLabel(QStringLiteral("NBC"), 13, true, this, Style::Tone::Secondary));
    layout->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("tabaleContent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(m_scroll, Style::Surface::Transparent);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_rebuildTimer = new QTimer(this);
    // A single shot with no delay fires when control returns to the event loop. Ten box changes in
    // a row restart the same timer and cost one rebuild.
    m_rebuildTimer->setSingleShot(true);
    m_rebuildTimer->setInterval(0);
    connect(m_rebuildTimer, &QTimer::timeout, this, [this] { rebuild(); });

    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    connect(add, &QPushButton::clicked, this, [this] { openAddTable(); });

    loadTables();
    // Read before the first rebuild, because buildCard() leaves out the QR code when there is no
    // shop id.
    m_shopId = CurrentSession::shopId();
    fetchTabalesIfEmpty();
    // A changed tab affects only amounts and states, so the list of tables is kept and just
    // redrawn; a changed table, below, needs the list read again.
    if (auto tabs = Boxes::getVentabs(); tabs.ok() && tabs.value().box())
        connect(tabs.value().box(), &Box::changed, this, [this] { scheduleRebuild(); });
    if (auto tables = Boxes::getTabales(); tables.ok() && tables.value().box())
        connect(tables.value().box(), &Box::changed, this, [this] { loadTables(); });
    // Draws at once so that the screen doesn't first appear empty, and cancels the rebuild that
    // loadTables() had scheduled.
    rebuild();
}

Tabale::~Tabale() = default;

// The way to ask for a redraw from a signal handler. Calling rebuild() directly there could delete
// the very button whose click is being handled.
void Tabale::scheduleRebuild()
{
    m_rebuildTimer->start();
}

void Tabale::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Dragging the window edge sends many resize events; work is scheduled only when the width
    // calls for another number of columns than the one drawn, as when going from 690 to 710.
    if (gridCrossAxisCount(width()) != m_columns)
        scheduleRebuild();
}

// Never returns 0, which matters because rebuild() divides by the result. A width of 699 gives 1,
// 700 gives 2 and 1100 gives 3.
int Tabale::gridCrossAxisCount(int width)
{
    if (width >= 1100)
        return 3;
    if (width >= 700)
        return 2;
    return 1;
}

// The one place where this screen names a table: cards, QR links and duplicate counts all use it,
// so they can't disagree.
QString Tabale::tableDisplayNumber(const AllTabale &table)
{
    // The same number as the restaurant screen and the order finders.
    const quint32 key = table.key() && !table.key()->isText() ? table.key()->integer() : 0;
    return TableOrderIndexes::displayNumber(table.numero, key);
}

// Counts how many tables are shown under each number: tables shown as 4, 4 and 7 give 4 twice and
// 7 once. It covers the whole box, not the filtered list, so a card can report a clash with a
// table that isn't on this screen.
QHash<QString, int> Tabale::displayNumberUses()
{
    QHash<QString, int> uses;
    auto box = Boxes::getTabales();
    if (!box.ok())
        return uses;
    for (const auto &table : box.value().values())
        if (table)
            ++uses[tableDisplayNumber(*table)];
    return uses;
}

// Builds the address a customer's phone opens. The scheme is fixed to https, while host and port
// follow the configured service.
QString Tabale::qrUrlFor(const QString &shopId, const QString &displayNumber)
{
    const QUrl service(serviceBaseAddress());
    QString host = service.host();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    // QUrl gives -1 when the address names no port, in which case none is written.
    const QString port = service.port() > 0 ? QStringLiteral(":%1").arg(service.port()) : QString();
    // Both values are typed or stored texts and may hold spaces or separators. Encoded, "Table A"
    // becomes "Table%20A" and an "&" can't start another parameter. The result is plain ASCII, so
    // reading it as Latin-1 loses nothing.
    return QStringLiteral("https://") + host + port + QStringLiteral("/?k=carte&shop=")
           + QString::fromLatin1(QUrl::toPercentEncoding(shopId)) + QStringLiteral("&table=")
           + QString::fromLatin1(QUrl::toPercentEncoding(displayNumber));
}

QString Tabale::tableQrUrl(const AllTabale &table) const
{
    return qrUrlFor(m_shopId.value_or(QString()), tableDisplayNumber(table));
}

// Finds the point of sale whose tabs matter: that of the first register really open. Nothing is
// returned when no register is open or the box can't be read.
std::optional<QString> Tabale::registerPointDeVenteId()
{
    try {
        const auto box = Boxes::getCaisses();
        if (!box.ok())
            return std::nullopt;
        const auto all = box.value().values();
        for (const auto &caisse : all) {
            // The full list goes along with the register because the answer for one depends on the
            // others as well.
            if (!caisse || !AllCaisse::isReellementOuverte(*caisse, all))
                continue;
            const QString id = caisse->pointDeVenteId.value_or(QString());
            // The text "null", in any case, counts as no value. The search stops at this register
            // and doesn't go on to another open one.
            if (id.trimmed().isEmpty() || id.trimmed().toLower() == QStringLiteral("null"))
                return std::nullopt;
            return id;
        }
    } catch (...) {
        // No register point of sale: every tab of a table matches.
    }
    return std::nullopt;
}

// Returns the first tab of the table that isn't settled and fits the point of sale, or null. The
// caller passes the point of sale so that drawing a whole grid looks it up once and not per table.
std::shared_ptr<AllVentab> Tabale::openTabOf(const AllTabale &table, const std::optional<QString> &pointDeVente) const
{
    auto box = Boxes::getVentabs();
    if (!box.ok())
        return nullptr;
    const QString tabid = tabaleTrim(table.tabid);
    // The index gives the keys of the table's tabs directly, which avoids going through every tab
    // for each card.
    for (quint32 key : TableOrderIndexes::instance().tabsOfTable(tabid)) {
        auto tab = box.value().get(StoreKey(key));
        // The index holds keys, not records, so a key may no longer lead to a tab. An empty `vid`
        // marks the tab as still open.
        if (tab && tabaleTrim(tab->vid).isEmpty() && PointDeVenteScope::matchesPointDeVente(tab->pointDeVenteId, pointDeVente))
            return tab;
    }
    return nullptr;
}

// An open tab isn't enough: without a line in it the table is still free. A table without a tabid
// can't be linked to a tab and is free as well.
bool Tabale::isTableOccupied(const AllTabale &table) const
{
    if (tabaleTrim(table.tabid).isEmpty())
        return false;
    const auto tab = openTabOf(table, registerPointDeVenteId());
    return tab && tabaleLines(*tab).has_value();
}

// Gives 0 both for a table without an open tab and for a tab without lines, so the amount alone
// doesn't tell the two apart.
qint64 Tabale::tableAmount(const AllTabale &table) const
{
    const auto tab = openTabOf(table, registerPointDeVenteId());
    if (!tab)
        return 0;
    const std::optional<Json> lines = tabaleLines(*tab);
    return lines ? CartLine::total(*lines) : 0;
}

// Adds up the tabs of the listed tables only, so the figure matches the cards below it and leaves
// out tables of other points of sale.
qint64 Tabale::occupiedTablesAmount() const
{
    const std::optional<QString> pointDeVente = registerPointDeVenteId();
    qint64 sum = 0;
    for (const auto &table : m_tables) {
        const auto tab = openTabOf(*table, pointDeVente);
        if (!tab)
            continue;
        if (const std::optional<Json> lines = tabaleLines(*tab))
            sum += CartLine::total(*lines);
    }
    return sum;
}

// Replaces the list by what the box holds for the current point of sale. That is a different
// lookup from the open register's, which selects the tabs. An unreadable box gives an empty list,
// and therefore the empty state.
void Tabale::loadTables()
{
    const std::optional<QString> pointDeVente = PointDeVenteScope::getCurrentPointDeVenteId();
    QList<std::shared_ptr<AllTabale>> tables;
    if (auto box = Boxes::getTabales(); box.ok()) {
        for (const auto &table : box.value().values()) {
            if (table && PointDeVenteScope::matchesPointDeVente(table->pointDeVenteId, pointDeVente))
                tables.append(table);
        }
    }
    m_tables = tables;
    scheduleRebuild();
}

// Fills an empty box from the service and leaves one that already has tables alone. `done` is
// optional and runs on every path, including the early exits, so a caller can rely on being called
// back.
void Tabale::fetchTabalesIfEmpty(std::function<void()> done)
{
    auto finish = [done] {
        if (done)
            done();
    };
    auto box = Boxes::getTabales();
    if (!box.ok() || !box.value().isEmpty())
        return finish();
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    if (token.isEmpty() || shopId.isEmpty())
        return finish();
    // Both values travel percent-encoded; the token is never logged.
    ApiRequest request = ApiRequest::get(QStringLiteral("tabales"));
    request.queryItem(QStringLiteral("shopid"), shopId).queryItem(QStringLiteral("token"), token).timeout(kTabaleFetchTimeoutMs);
    // The client itself is the context of the answer, not this screen, so tables that arrive after
    // the screen was closed are still stored; the guarded pointer covers the part that needs the
    // screen.
    QPointer<Tabale> self(this);
    ApiClient::instance().send(request, &ApiClient::instance(), [self, finish](const ApiReply &reply) {
        // A local function, so that any of its early returns still leads to the reload and to
        // finish() below.
        auto apply = [&]() {
            const QString body = reply.text().trimmed();
            // An answer starting with "<" is a web page rather than data, which can come with
            // status 200 too.
            if (reply.status != 200 || body.isEmpty() || body.startsWith(u'<'))
                return;
            const std::optional<Json> parsed = JsonText::parse(body);
            if (!parsed)
                return;
            // Points into `parsed`, which has to stay alive while the rows are read.
            const Json *rows = nullptr;
            if (parsed->is_array()) {
                rows = &*parsed;
            } else if (parsed->is_object()) {
                // The rows may come bare or wrapped in an object. The first of these names that
                // holds an array wins: with "data" null and "items" an array, "items" is used.
                for (const char *key : {"data", "tabales", "items"}) {
                    const Json *member = RowValues::member(*parsed, key);
                    if (member && member->is_array()) {
                        rows = member;
                        break;
                    }
                }
            }
            if (!rows || rows->empty())
                return;
            auto target = Boxes::getTabales();
            // Checked again because the answer takes time: a table added in the meantime means the
            // box is no longer empty, and storing the rows as well could duplicate tables.
            if (!target.ok() || !target.value().isEmpty())
                return;
            QList<std::shared_ptr<AllTabale>> records;
            for (const Json &row : *rows) {
                if (!row.is_object())
                    continue;
                const QString tabid = RowValues::text(row, "tabid").value_or(QString());
                // Tabs are found by tabid, so a row without one could never show as taken and is
                // passed over; the other rows are still kept.
                if (tabid.isEmpty())
                    continue;
                auto table = std::make_shared<AllTabale>();
                table->tabid = tabid;
                table->nbc = RowValues::text(row, "nbc").value_or(QString());
                table->date = RowValues::text(row, "date").value_or(QString());
                table->auteur = RowValues::text(row, "auteur").value_or(QString());
                // Unlike the texts above, this one stays absent when the row has none, so the
                // point of sale filter can tell absent from empty.
                table->pointDeVenteId = RowValues::text(row, "pointDeVenteId");
                // Fetched tables keep their number: the grid, the links and
                // the order finders all name a table by it.
                const QString numero = RowValues::text(row, "numero").value_or(QString()).trimmed();
                // A blank number is left unset rather than stored as an empty text;
                // displayNumber() then has the key to work with.
                if (!numero.isEmpty())
                    table->numero = numero;
                records.append(table);
            }
            if (!records.isEmpty() && !target.value().addAll(records).ok())
                Log::write(QStringLiteral("⚠️ [Tabale] Tables reçues non enregistrées"));
        };
        // The list is reloaded before finish(), so the caller's callback already finds the new
        // tables in it.
        apply();
        if (self)
            self->loadTables();
        finish();
    });
}

// Recreates the summary and the whole content from m_tables and the current tabs. Nothing is
// updated card by card, so no state may be kept in the cards themselves.
void Tabale::rebuild()
{
    // Drops a scheduled rebuild when called directly, since this run already covers it.
    m_rebuildTimer->stop();
    m_total->setText(QString::number(m_tables.size()));
    DazozFormat format;
    const qint64 occupied = occupiedTablesAmount();
    // Hidden at zero, so a room with no amount due shows just the number of tables.
    m_occupied->setVisible(occupied > 0);
    m_occupied->setText(QStringLiteral("Tables occupées: ") + format(occupied) + QStringLiteral(" f"));
    // Created without a parent: the scroll area takes ownership at the end, once the content is
    // complete.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 8, 16, 16);
    if (m_tables.isEmpty()) {
        auto *empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("tabaleEmptyState"));
        auto *v = new QVBoxLayout(empty);
        auto *title = tabaleLabel(QStringLiteral("Aucune Table"), 21, true, empty);
        title->setAlignment(Qt::AlignCenter);
        v->addWidget(title);
        auto *line = tabaleLabel(QStringLiteral("Ajoutez votre première table"), 15, false, empty, Style::Tone::Secondary);
        line->setAlignment(Qt::AlignCenter);
        v->addWidget(line);
        auto *buttons = new QHBoxLayout;
        auto *refresh = Style::button(QStringLiteral("Réactualiser"), Style::Button::Outlined, empty);
        refresh->setObjectName(QStringLiteral("refreshTablesButton"));
        auto *add = Style::button(QStringLiteral("+ Ajouter une table"), Style::Button::Primary, empty);
        add->setObjectName(QStringLiteral("emptyAddTableButton"));
        buttons->addStretch();
        buttons->addWidget(refresh);
        buttons->addWidget(add);
        buttons->addStretch();
        v->addLayout(buttons);
        QPointer<Tabale> self(this);
        connect(refresh, &QPushButton::clicked, this, [self] {
            // The inner callback is guarded again because the answer may come long after the
            // click, when the screen has been closed.
            if (self)
                self->fetchTabalesIfEmpty([self] {
                    if (self)
                        self->scheduleRebuild();
                });
        });
        connect(add, &QPushButton::clicked, this, [this] { openAddTable(); });
        layout->addStretch();
        layout->addWidget(empty);
        layout->addStretch();
    } else {
        // Stored so that resizeEvent() can compare the next width with what is actually drawn.
        m_columns = gridCrossAxisCount(width());
        const int qrSide = width() >= 1024 ? 60 : width() >= 600 ? 52 : 44;
        auto *grid = new QGridLayout;
        grid->setSpacing(12);
        // Looked up once before the loop and handed to every card, which also makes all cards use
        // the same point of sale.
        const std::optional<QString> pointDeVente = registerPointDeVenteId();
        const QHash<QString, int> numberUses = displayNumberUses();
        for (int i = 0; i < m_tables.size(); ++i) {
            const int ofItsNumber = numberUses.value(tableDisplayNumber(*m_tables[i]));
            // Fills row by row: with three columns, the fifth table (i = 4) goes to row 1, column
            // 1.
            grid->addWidget(buildCard(m_tables[i], qrSide, pointDeVente, ofItsNumber), i / m_columns, i % m_columns);
        }
        layout->addLayout(grid);
        layout->addStretch();
    }
    // Setting the new content deletes the previous one with its cards and buttons, so pointers to
    // them must not be kept across a rebuild.
    m_scroll->setWidget(content);
}

// Makes one card from the state at this moment. It has no parent yet; adding the grid to the
// content's layout gives it one.
QWidget *Tabale::buildCard(const std::shared_ptr<AllTabale> &table, int qrSide, const std::optional<QString> &pointDeVente,
                           int tablesOfItsNumber)
{
    const QString number = tableDisplayNumber(*table);
    const auto tab = openTabOf(*table, pointDeVente);
    // Same rule as isTableOccupied(), but the lines are kept here because the amount is computed
    // from them further down.
    const std::optional<Json> lines = tab && !tabaleTrim(table->tabid).isEmpty() ? tabaleLines(*tab) : std::nullopt;
    const bool occupied = lines.has_value();
    auto *card = new TabaleCard(occupied);
    card->setObjectName(QStringLiteral("tabaleCard_") + number);
    card->setProperty("occupied", occupied);
    card->setMinimumHeight(qrSide + 48);
    auto *row = new QHBoxLayout(card);
    // The link has to name the shop, so without an id the card is drawn without its QR block
    // instead of with a code that leads nowhere.
    if (m_shopId && !m_shopId->isEmpty()) {
        auto *qrBlock = new QVBoxLayout;
        qrBlock->addWidget(tabaleLabel(QStringLiteral("Table N° ") + number, 11, true, card, Style::Tone::Secondary));
        auto *qr = new QrCodeView(card, BarcodeImage::QrLevel::M);
        qr->setObjectName(QStringLiteral("tabaleQr"));
        qr->setFixedSize(qrSide, qrSide);
        qr->setText(tableQrUrl(*table));
        qrBlock->addWidget(qr);
        qrBlock->addWidget(tabaleLabel(QStringLiteral("Scanner pour commander"), 10, false, card, Style::Tone::Hint));
        row->addLayout(qrBlock);
    }
    auto *middle = new QVBoxLayout;
    auto *title = tabaleLabel(QStringLiteral("Table N° ") + number, 16, true, card);
    title->setObjectName(QStringLiteral("tabaleTitle"));
    middle->addWidget(title);
    auto *chip = tabaleLabel(occupied ? QStringLiteral("Occ.") : QStringLiteral("✓ Libre"), 12, true, card,
                             occupied ? Style::Tone::Warning : Style::Tone::Income);
    chip->setObjectName(QStringLiteral("tabaleStatus"));
    middle->addWidget(chip);
    // The QR link names a table by its number, so two tables numbered 4 carry the same code and an
    // order can't tell them apart. The card says so, with the count.
    if (tablesOfItsNumber > 1) {
        auto *twice = tabaleLabel(QStringLiteral("⚠ Numéro donné à %1 tables").arg(tablesOfItsNumber), 12, true, card,
                                  Style::Tone::Warning);
        twice->setObjectName(QStringLiteral("tabaleSameNumber"));
        middle->addWidget(twice);
    }
    middle->addWidget(tabaleLabel(table->nbc.value_or(QString()) + QStringLiteral(" couverts"), 13, false, card,
                                  Style::Tone::Secondary));
    // The lines are dereferenced only in here, where `occupied` guarantees that they exist.
    if (occupied) {
        DazozFormat format;
        auto *amount = tabaleLabel(format(CartLine::total(*lines)) + QStringLiteral(" f"), 13, true, card,
                                   Style::Tone::Warning);
        amount->setObjectName(QStringLiteral("tabaleAmount"));
        middle->addWidget(amount);
    }
    row->addLayout(middle, 1);
    row->addWidget(tabaleLabel(table->nbc.value_or(QString()), 13, true, card));
    // Labels and QR code would otherwise take the mouse and leave dead spots on the card. This has
    // to come after the last child is created, as later ones wouldn't be covered.
    for (QWidget *child : card->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<Tabale> self(this);
    // The handler holds the shared record itself rather than an index, so it still opens the right
    // table if the list has been replaced since.
    connect(card, &QPushButton::clicked, this, [self, table] {
        if (self)
            self->openEditDialog(table);
    });
    return card;
}

// Opens the creation form in a bottom sheet. The list is reloaded however the sheet ends, so the
// result it passes isn't examined.
void Tabale::openAddTable()
{
    auto *form = new AddTable;
    QPointer<Tabale> self(this);
    BottomSheet *sheet = BottomSheet::open(this, form, true, true);
    if (!sheet)
        return;
    connect(sheet, &ModalLayer::finished, this, [self](const QVariant &) {
        if (self)
            self->loadTables();
    });
}

// The dialog gets the record and the shop id, empty when there is none, and reports back through a
// callback that does nothing once this screen is gone.
void Tabale::openEditDialog(const std::shared_ptr<AllTabale> &table)
{
    QPointer<Tabale> self(this);
    TableEditDialog::open(this, table, m_shopId.value_or(QString()), [self] {
        if (self)
            self->loadTables();
    });
}
