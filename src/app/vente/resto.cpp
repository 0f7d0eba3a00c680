/*
 * Shows a restaurant's orders in two modes: an embedded Vente page for takeaway, and a room view
 * with table cards and floating orders. Whether a table is taken is not stored on the table but
 * worked out from its open tab, a record with the same tabid and an empty vid. Redraws read the
 * boxes again and replace the whole room view. Creating or moving a tab writes to the local box
 * first, then hands the change over for the server, tells other devices and listeners, and ends by
 * pushing the tab's own screen.
 */
#include "vente/resto.h"

#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "services/restaurant/table_order_indexes.h"
#include "services/restaurant/table_orders_notifier.h"
#include "ui/app_theme.h"
#include "ui/navigation/screen_doors.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/cart_line.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/socket/socket_service.h"
#include "services/tables_write.h"
#include "ui/counter/vente_widgets.h"
#include "ui/failure_text.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/product_selection_page.h"
#include "vente/ventab/vente_tab.h"
#include "vente/vente.h"
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Flattens a tab for the socket event and for the queued move. Absent values become empty text, so
// the six keys are present in the map whatever the record holds. The local store key is not among
// them; callers that need it send it separately as keyp.
Json restoTabMap(const AllVentab &tab)
{
    Json map = Json::object();
    map["vtid"] = JsonText::toStd(tab.vtid.value_or(QString()));
    map["selecteds"] = JsonText::toStd(tab.selecteds.value_or(QString()));
    map["tabid"] = JsonText::toStd(tab.tabid.value_or(QString()));
    map["vid"] = JsonText::toStd(tab.vid.value_or(QString()));
    map["date"] = JsonText::toStd(tab.date.value_or(QString()));
    map["auteur"] = JsonText::toStd(tab.auteur.value_or(QString()));
    return map;
}

// The first open tab of a table: same tabid, no sale id, in store order.
std::shared_ptr<AllVentab> restoFirstOpenTab(const TypedBox<AllVentab> &box, const QString &tabid)
{
    // The index only proposes keys. Each candidate is read again from the box and checked, so a
    // key without a record, with another tabid or with a sale id is passed over, and the first
    // that fits wins. Null means the table has no open tab.
    for (quint32 key : TableOrderIndexes::instance().tabsOfTable(tabid.trimmed())) {
        auto tab = box.get(StoreKey(key));
        if (tab && tab->tabid.value_or(QString()) == tabid && tab->vid.value_or(QString()).isEmpty())
            return tab;
    }
    return nullptr;
}

// A centred label; the size in points, as a pixel size.
QLabel *restoLabel(const QString &text, int pointSize, bool bold, QWidget *parent)
{
    // Dividing by 3.0 rather than 3 keeps the fraction for qRound: 11 points give 44 / 3.0 =
    // 14.67, so 15 pixels, where whole-number division would stop at 14.
    QLabel *label = Style::label(text, Style::Tone::Text, qRound(pointSize * 4 / 3.0),
                                 bold ? Style::Weight::Bold : Style::Weight::Normal, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

Resto::Resto(QWidget *parent) : QWidget(parent), m_openedAt(Clock::now())
{
    setObjectName(QStringLiteral("Resto"));
    // The snapshot keeps the tables of the box without the point-of-sale filter. It serves
    // assignFloatingToTable() as a quick test that tables exist; the cards themselves come from
    // visibleTables(). If the box can't be opened it stays empty.
    auto tables = Boxes::getTabales();
    if (tables.ok())
        m_tablesSnapshot = tables.value().values();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("restoTitleBar"));
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::Text, bar);
    back->setObjectName(QStringLiteral("restoBack"));
    back->setToolTip(QStringLiteral("Retour"));
    back->setFixedSize(36, 36);
    Style::setFont(back, 18);
    barLayout->addWidget(back);
    m_takeAwayToggle = new QPushButton(QStringLiteral("À emporter"), bar);
    m_takeAwayToggle->setObjectName(QStringLiteral("takeAwayToggle"));
    m_dineInToggle = new QPushButton(QStringLiteral("Sur place"), bar);
    m_dineInToggle->setObjectName(QStringLiteral("dineInToggle"));
    for (QPushButton *toggle : {m_takeAwayToggle, m_dineInToggle}) {
        toggle->setFlat(true);
        toggle->setCursor(Qt::PointingHandCursor);
    }
    barLayout->addStretch();
    barLayout->addWidget(m_takeAwayToggle);
    barLayout->addWidget(m_dineInToggle);
    barLayout->addStretch();
    m_floatingButton = new QPushButton(QStringLiteral("+ Table flotante"), bar);
    m_floatingButton->setObjectName(QStringLiteral("floatingTableButton"));
    m_floatingButton->setToolTip(QStringLiteral("Créer une table flottante (sélection de produits en mémoire)"));
    Style::setButton(m_floatingButton, Style::Button::Primary);
    barLayout->addWidget(m_floatingButton);
    layout->addWidget(bar);

    m_stack = new QStackedWidget(this);
    m_dineIn = new QScrollArea(m_stack);
    m_dineIn->setObjectName(QStringLiteral("dineInBody"));
    // The content widget follows the viewport's width instead of keeping its own size, so the grid
    // cells stretch with the window between two column changes.
    static_cast<QScrollArea *>(m_dineIn)->setWidgetResizable(true);
    static_cast<QScrollArea *>(m_dineIn)->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_dineIn);
    layout->addWidget(m_stack, 1);

    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::enclosing(this))
            navigator->pop();
    });
    connect(m_takeAwayToggle, &QPushButton::clicked, this, [this] { setMode(TakeAway); });
    connect(m_dineInToggle, &QPushButton::clicked, this, [this] { setMode(DineIn); });
    connect(m_floatingButton, &QPushButton::clicked, this, [this] { openFloatingTableFlow(); });
    // The notifier is also bumped by createVentab() and moveFloatingTo(), so this screen's own
    // changes come back through here as well as those announced elsewhere.
    connect(&TablesSyncNotifier(), &CounterNotifier::changed, this, [this] { rebuild(); });
    // Tables made on their own screen (from the empty state or elsewhere)
    // show as soon as they are stored; several writes make one redraw.
    m_tablesChanged = new QTimer(this);
    // A zero interval fires once control is back in the event loop, and starting a timer that is
    // already pending restarts it. Ten writes in one go therefore end in one timeout, after the
    // last of them.
    m_tablesChanged->setSingleShot(true);
    m_tablesChanged->setInterval(0);
    connect(m_tablesChanged, &QTimer::timeout, this, [this] {
        // A failed read keeps the previous snapshot. The snapshot is renewed in takeaway mode too,
        // where the rebuild() that follows returns at once.
        if (auto tables = Boxes::getTabales(); tables.ok())
            m_tablesSnapshot = tables.value().values();
        rebuild();
    });
    // The empty qOverload picks QTimer::start() without an argument, since the overloads that take
    // an interval would not match the signal. Without a box object there is nothing to connect to,
    // hence the test on the pointer.
    if (auto tables = Boxes::getTabales(); tables.ok() && tables.value().box())
        connect(tables.value().box(), &Box::changed, m_tablesChanged, qOverload<>(&QTimer::start));

    // Read once, so the table filter keeps this point of sale for as long as the screen lives.
    m_pointDeVenteId = PointDeVenteScope::getCurrentPointDeVenteId();
    // This has to stay last: setMode() uses the stack, both toggles and the floating button.
    // Starting in takeaway creates the Vente page now and leaves the room view unbuilt until the
    // first switch to DineIn.
    setMode(TakeAway);
}

Resto::~Resto() = default;

void Resto::setMode(int mode)
{
    // Any value other than DineIn counts as TakeAway, so m_mode holds one of the two. The Vente
    // page is made on the first takeaway switch and then stays in the stack, which brings the user
    // back to the same widget after a look at the room. The closing rebuild() needs m_mode already
    // set, because it returns early outside DineIn.
    m_mode = mode == DineIn ? DineIn : TakeAway;
    if (m_mode == TakeAway && !m_vente) {
        m_vente = new Vente(true, m_stack);
        m_stack->addWidget(m_vente);
    }
    m_stack->setCurrentWidget(m_mode == TakeAway ? static_cast<QWidget *>(m_vente.data()) : m_dineIn);
    m_floatingButton->setVisible(m_mode == DineIn);
    styleToggles();
    rebuild();
}

void Resto::styleToggles()
{
    // The chosen mode filled, the other one quiet.
    Style::setButton(m_takeAwayToggle, m_mode == TakeAway ? Style::Button::Primary : Style::Button::Subtle);
    Style::setButton(m_dineInToggle, m_mode == DineIn ? Style::Button::Primary : Style::Button::Subtle);
}

// The upper limits are exclusive and the lowest one inclusive: 1400 gives 4 columns and 1401 gives
// 5, while 900 gives 3 and 899 gives 2. The result is at least 2, which the divisions in rebuild()
// rely on.
int Resto::gridColumns(int width)
{
    if (width > 1800)
        return 6;
    if (width > 1400)
        return 5;
    if (width > 1200)
        return 4;
    return width >= 900 ? 3 : 2;
}

// Nothing is returned for text that isn't a JSON array, which keeps "unreadable" apart from a
// total of 0. The caller decides what to show; the floating card falls back to 0.
std::optional<qint64> Resto::tabAmount(const std::optional<QString> &selecteds)
{
    const std::optional<Json> decoded = JsonText::parse(selecteds.value_or(QString()));
    if (!decoded || !decoded->is_array())
        return std::nullopt;
    return CartLine::total(*decoded);
}

// The integer key travels with the table because displayNumber() takes it beside the table's own
// number. Records under a text key have no such integer and are left out, as are tables of another
// point of sale. A box that can't be opened gives an empty list, which looks the same to callers
// as having no tables.
QList<std::pair<quint32, std::shared_ptr<AllTabale>>> Resto::visibleTables() const
{
    QList<std::pair<quint32, std::shared_ptr<AllTabale>>> out;
    auto box = Boxes::getTabales();
    if (!box.ok())
        return out;
    for (const auto &[key, table] : box.value().toMap()) {
        if (table && !key.isText() && PointDeVenteScope::matchesPointDeVente(table->pointDeVenteId, m_pointDeVenteId))
            out.append({key.integer(), table});
    }
    return out;
}

// A floating order is recognised by its tabid alone: createFloatingVentab() writes "flottant_"
// plus an id, and this prefix test finds it. Once moveFloatingTo() puts a real table's tabid in
// its place, or a vid is set, the tab drops out of the list.
QList<std::shared_ptr<AllVentab>> Resto::floatingVentabs() const
{
    QList<std::shared_ptr<AllVentab>> out;
    auto box = Boxes::getVentabs();
    if (!box.ok())
        return out;
    for (const auto &tab : box.value().values()) {
        if (tab && tab->tabid.value_or(QString()).startsWith(QStringLiteral("flottant")) && tab->vid.value_or(QString()).isEmpty())
            out.append(tab);
    }
    return out;
}

void Resto::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilding on every resize step would recreate the cards for nothing, so it waits for
    // another column count: going from 1190 to 1210 moves from 3 to 4. The 900 limit used for the
    // desktop sizes is also the step from 2 to 3 columns, so those sizes change along with the
    // grid.
    if (m_mode == DineIn && gridColumns(width()) != m_columns)
        rebuild();
}

void Resto::rebuild()
{
    // Callers need not check the mode first. What changes during takeaway is picked up later, as
    // setMode(DineIn) calls this again and the boxes are read afresh.
    if (m_mode != DineIn)
        return;
    auto *scroll = static_cast<QScrollArea *>(m_dineIn);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dineInContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    const bool desktop = width() >= 900;
    const QList<std::shared_ptr<AllVentab>> floating = floatingVentabs();
    const auto tables = visibleTables();
    if (!floating.isEmpty()) {
        layout->addWidget(restoLabel(QStringLiteral("Tables flottantes (%1)").arg(floating.size()), 12, true, content),
                          0, Qt::AlignLeft);
        // The strip scrolls on its own at a fixed height, so a long run of floating orders moves
        // sideways inside it and doesn't widen the page or push the tables down.
        auto *strip = new QScrollArea(content);
        strip->setObjectName(QStringLiteral("floatingStrip"));
        strip->setFixedHeight(desktop ? 160 : 140);
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < floating.size(); ++i)
            rowLayout->addWidget(buildFloatingCard(i, floating[i]));
        rowLayout->addStretch();
        strip->setWidget(row);
        layout->addWidget(strip);
        layout->addSpacing(8);
    }
    // Three cases follow. With no tables and no floating orders the page offers to create tables;
    // with floating orders alone it shows a hint under the strip; with at least one table it draws
    // the grid, whether or not a strip stands above it.
    if (tables.isEmpty() && floating.isEmpty()) {
        auto *empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("restoEmptyState"));
        auto *emptyLayout = new QVBoxLayout(empty);
        emptyLayout->addWidget(restoLabel(QStringLiteral("Aucune table disponible"), 16, true, empty));
        emptyLayout->addWidget(restoLabel(QStringLiteral("Créez des tables ou utilisez \"Table flottante\""), 11, false, empty));
        auto *create = Style::button(QStringLiteral("Créer des tables"), Style::Button::Primary, empty);
        create->setObjectName(QStringLiteral("restoCreateTables"));
        create->setCursor(Qt::PointingHandCursor);
        connect(create, &QPushButton::clicked, this, [this] {
            if (Navigator *navigator = Navigator::of(this))
                navigator->push(ScreenDoors::build(ScreenDoors::Door::RestaurantTables));
        });
        emptyLayout->addSpacing(8);
        emptyLayout->addWidget(create, 0, Qt::AlignHCenter);
        layout->addStretch();
        layout->addWidget(empty);
        layout->addStretch();
    } else if (tables.isEmpty()) {
        auto *hint = restoLabel(QStringLiteral("Créez des tables physiques pour attribuer les commandes flottantes."), 11, false, content);
        hint->setObjectName(QStringLiteral("restoFloatingOnlyHint"));
        layout->addWidget(hint);
        layout->addStretch();
    } else {
        // The count is kept for resizeEvent() to compare with. Cards fill row by row: with 4
        // columns, the table at index 5 lands in row 5 / 4 = 1 and column 5 % 4 = 1.
        m_columns = gridColumns(width());
        auto *grid = new QGridLayout;
        grid->setSpacing(desktop ? 16 : 10);
        for (int i = 0; i < tables.size(); ++i)
            grid->addWidget(buildTableCard(i, tables[i].first, tables[i].second), i / m_columns, i % m_columns);
        layout->addLayout(grid);
        layout->addStretch();
    }
    // The scroll area takes ownership of the new content and deletes the previous one with its
    // cards. No pointer to a card may therefore be kept across a rebuild.
    scroll->setWidget(content);
    m_dineInContent = content;
}

// Occupied means that the first open tab holds a readable, non-empty array of lines. A tab opened
// without products, or one whose text is "[]", leaves the card at LIBRE with an amount of 0,
// though a click still opens that tab.
QWidget *Resto::buildTableCard(int, quint32 key, const std::shared_ptr<AllTabale> &table)
{
    const QString tabid = table->tabid.value_or(QString());
    const QString number = TableOrderIndexes::displayNumber(table->numero, key);
    bool occupied = false;
    qint64 amount = 0;
    auto tabs = Boxes::getVentabs();
    if (tabs.ok()) {
        if (const auto tab = restoFirstOpenTab(tabs.value(), tabid); tab && !tab->selecteds.value_or(QString()).isEmpty()) {
            const std::optional<Json> decoded = JsonText::parse(*tab->selecteds);
            if (!decoded || !decoded->is_array()) {
                Log::write(QStringLiteral("Erreur lors du calcul du montant: lignes illisibles (") + tab->vtid.value_or(QString())
                           + u')');
            } else if (!decoded->empty()) {
                occupied = true;
                amount = CartLine::total(*decoded);
            }
        }
    }
    auto *card = new QPushButton;
    card->setObjectName(QStringLiteral("tableCard_") + number);
    card->setProperty("occupied", occupied);
    card->setProperty("amount", amount);
    card->setMinimumSize(150, 170);
    card->setCursor(Qt::PointingHandCursor);
    Style::setSurface(card, occupied ? Style::Surface::Tinted : Style::Surface::Subtle);
    auto *v = new QVBoxLayout(card);
    auto *badge = restoLabel(occupied ? QStringLiteral("● OCCUPÉE") : QStringLiteral("LIBRE"), 9, true, card);
    badge->setObjectName(QStringLiteral("tableBadge"));
    badge->setContentsMargins(8, 2, 8, 2);
    Style::setTone(badge, occupied ? Style::Tone::OnPrimary : Style::Tone::Secondary);
    Style::setSurface(badge, occupied ? Style::Surface::Brand : Style::Surface::Card);
    v->addWidget(badge, 0, Qt::AlignHCenter);
    auto *title = restoLabel(QStringLiteral("TABLE ") + number, 13, true, card);
    title->setObjectName(QStringLiteral("tableTitle"));
    v->addWidget(title);
    // The covers change with the party seated: from the room, without leaving for the tables screen.
    auto *covers = Style::button(table->nbc.value_or(QString()) + QStringLiteral(" couverts  ✎"), Style::Button::Text, card);
    covers->setObjectName(QStringLiteral("tableCovers"));
    covers->setToolTip(QStringLiteral("Modifier le nombre de couverts"));
    covers->setCursor(Qt::PointingHandCursor);
    Style::setFont(covers, 13);
    v->addWidget(covers, 0, Qt::AlignHCenter);
    DazozFormat format;
    auto *money = restoLabel(format(amount) + u'f', 11, true, card);
    money->setObjectName(QStringLiteral("tableAmount"));
    v->addWidget(money);
    // The labels cover much of the button and would otherwise take the clicks meant for it. This
    // runs after the last label is added, since findChildren sees only those that exist by then.
    // The covers button is not a QLabel and keeps its own clicks.
    for (QLabel *label : card->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<Resto> self(this);
    connect(covers, &QPushButton::clicked, this, [self, tabid] {
        // The room redraws from the tables box once the dialog has saved.
        if (self)
            ModalDialog::open(self, ScreenDoors::build(ScreenDoors::Door::TableEdit, tabid));
    });
    connect(card, &QPushButton::clicked, this, [self, tabid] {
        if (!self)
            return;
        // The tab is looked up again at the click, not remembered from the drawing, because it may
        // have been opened or closed since. This avoids a second tab on a table that has just
        // received one. If the box can't be opened, createVentab() is tried and stops at its own
        // check of the box.
        auto box = Boxes::getVentabs();
        const auto open = box.ok() ? restoFirstOpenTab(box.value(), tabid) : nullptr;
        if (open)
            self->openVenteTab(*open);
        else
            self->createVentab(tabid);
    });
    return card;
}

// The number shown is the place in the current list, not something stored: when the first floating
// order is assigned, "Flottante 2" becomes "Flottante 1" at the next rebuild.
QWidget *Resto::buildFloatingCard(int position, const std::shared_ptr<AllVentab> &tab)
{
    const bool desktop = width() >= 900;
    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("floatingCard_%1").arg(position + 1));
    card->setFixedWidth(desktop ? 160 : 140);
    Style::setSurface(card, Style::Surface::Warning);
    card->setBorder(ColorRole::Warning, 1.0, 2);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(6, 6, 6, 6);
    auto *open = new QPushButton(QStringLiteral("Flottante %1").arg(position + 1), card);
    open->setObjectName(QStringLiteral("floatingOpen"));
    open->setFlat(true);
    v->addWidget(open);
    DazozFormat format;
    const qint64 amount = tabAmount(tab->selecteds).value_or(0);
    auto *money = restoLabel(format(amount) + QStringLiteral(" F"), 10, true, card);
    money->setObjectName(QStringLiteral("floatingAmount"));
    v->addWidget(money);
    auto *assign = new QPushButton(QStringLiteral("Attribuer"), card);
    assign->setObjectName(QStringLiteral("floatingAssign"));
    v->addWidget(assign);
    QPointer<Resto> self(this);
    // The lambda holds the shared pointer, so the record outlives the card if a rebuild deletes
    // the card first. Both buttons act on the record that was drawn, with no new lookup.
    connect(open, &QPushButton::clicked, this, [self, tab] {
        if (self)
            self->openVenteTab(*tab);
    });
    connect(assign, &QPushButton::clicked, this, [self, tab] {
        if (self)
            self->assignFloatingToTable(tab);
    });
    return card;
}

void Resto::openVenteTab(const AllVentab &tab)
{
    // The signal goes out before the navigator is looked for, so listeners hear of the tab even
    // when there is no navigator to push its screen.
    emit ventabOpened(tab.vtid.value_or(QString()));
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new PageRoute(new VenteTab(tab)));
}

// Creates the tab locally, then tells the server and the other devices. `done` receives null on
// each early exit. On success it receives the tab after its screen has been asked for, which
// doesn't wait for the server's answer.
void Resto::createVentab(const QString &tabid, const std::optional<Json> &initialSelected,
                         std::function<void(std::shared_ptr<AllVentab>)> done)
{
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString device = extractDeviceId(CurrentSession::device());
    if (token.isEmpty()) {
        Log::write(QStringLiteral("❌ createVentab: token absent"));
        if (done)
            done(nullptr);
        return;
    }
    // One id serves as the tab's vtid, as the upid of the change and as the last argument of the
    // socket event, so all three refer to the same creation.
    const QString ms = BusinessId::nextText();
    auto tab = std::make_shared<AllVentab>();
    tab->vtid = ms;
    // Lines are stored only when they form a non-empty array. Anything else becomes empty text,
    // which the cards and the picker both read as a free table.
    tab->selecteds = initialSelected && initialSelected->is_array() && !initialSelected->empty()
                         ? JsonText::dumpText(*initialSelected)
                         : QString();
    tab->tabid = tabid;
    tab->vid = QString();
    // The date is the moment this screen was opened, so tabs created during one visit share it;
    // their ids tell them apart.
    tab->date = Dates::recordText(m_openedAt);
    tab->auteur = token;
    auto box = Boxes::getVentabs();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ createVentab: ") + box.errorString());
        if (done)
            done(nullptr);
        return;
    }
    // The local write comes before the change is built because its keyp is the key that add()
    // returns. A failure here leaves nothing to send or announce.
    const auto added = box.value().add(tab);
    if (!added.ok()) {
        Log::write(QStringLiteral("❌ createVentab: ") + added.errorString());
        if (done)
            done(nullptr);
        return;
    }
    Json line = Json::object();
    line["vid"] = "";
    line["tabid"] = JsonText::toStd(tabid);
    line["selecteds"] = JsonText::toStd(tab->selecteds.value_or(QString()));
    line["vtid"] = JsonText::toStd(ms);
    line["date"] = JsonText::toStd(tab->date.value_or(QString()));
    line["auteur"] = JsonText::toStd(token);
    RecordChange change;
    change.upid = ms;
    change.table = QStringLiteral("ventab");
    change.action = QStringLiteral("create");
    change.keyp = QString::number(added.value());
    change.data = Json::array({line});
    change.auteur = token;
    // The tab's values go as plain form fields, while "data" carries the whole change as its
    // envelope. The device field is left out when no id is known, rather than sent empty.
    ApiRequest request = ApiRequest::multipart(QStringLiteral("ventabs&create=yes"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("vid"), QString())
        .field(QStringLiteral("vtid"), ms)
        .field(QStringLiteral("tabid"), tabid)
        .field(QStringLiteral("date"), tab->date.value_or(QString()))
        .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    OfflineWriteOptions options;
    // A JSON object with a text "upid", never an answer that says it failed.
    options.accept = [](const ApiReply &reply, const Json &answer) {
        return OfflineWrite::acceptsUpid(reply, answer) && answer["upid"].is_string();
    };
    options.logName = QStringLiteral("ventab");
    QPointer<Resto> self(this);
    // The answer can arrive after the screen is gone, hence the guarded pointer. A lost write
    // gives an error for 8 seconds, one kept for later a warning for 4 seconds, and a sent one no
    // message, just a redraw if the screen still exists.
    OfflineWrite::submit(change, request, this, [self](const OfflineWrite::Result &result) {
        // The tab's own screen is open by now: said in the window.
        if (result.outcome == OfflineWrite::Outcome::Lost)
            showSnackBar(self, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 8000);
        else if (!result.sent())
            showSnackBar(self, QStringLiteral("Table ouverte sur cet appareil: elle sera envoyée au serveur plus tard."),
                         SnackBar::Kind::Warning, 4000);
        if (self && result.sent())
            self->rebuild();
    }, options);
    // Without a shop id no event is emitted, but the tab still exists here and its screen opens as
    // usual.
    if (!shopId.isEmpty())
        SocketService::instance().emitTablesSync(QStringLiteral("create"), shopId, tabid, restoTabMap(*tab), ms);
    TablesSyncNotifier().bump();
    openVenteTab(*tab);
    if (done)
        done(tab);
}

void Resto::createFloatingVentab(const Json &lines, std::function<void(std::shared_ptr<AllVentab>)> done)
{
    // The prefix must keep starting with "flottant", which floatingVentabs() tests. The id after
    // it belongs to the made-up table; createVentab() draws another for the tab itself.
    createVentab(QStringLiteral("flottant_") + BusinessId::nextText(), lines, std::move(done));
}

void Resto::openFloatingTableFlow()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // With neither a tab nor an item list, the page has nothing to merge into and hands back the
    // chosen lines when it closes.
    auto *page = new ProductSelectionPage(nullptr, nullptr);
    QPointer<Resto> self(this);
    PageRoute *route = navigator->push(new CustomPageRoute(page, AxisDirection::Up));
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // An invalid result is what the back arrow leaves. Together with the test for an empty
        // array below, it ensures that no floating tab is created without products.
        if (!self || !result.isValid())
            return;
        const Json lines = JsonText::fromVariant(result);
        if (lines.is_array() && !lines.empty())
            self->createFloatingVentab(lines);
    });
}

void Resto::assignFloatingToTable(const std::shared_ptr<AllVentab> &tab)
{
    // The snapshot is just a gate that replaces the picker with a message. The rows the picker
    // offers are read again through visibleTables(), where the point of sale counts.
    if (m_tablesSnapshot.isEmpty()) {
        SnackBars::warning(this, QStringLiteral("Aucune table physique. Créez des tables d'abord."));
        return;
    }
    QPointer<Resto> self(this);
    showTablePicker([self, tab](std::shared_ptr<AllTabale> table) {
        if (self && table)
            self->moveFloatingTo(tab, *table);
    });
}

// Moving an order means changing its tabid; its vtid and lines stay as they are. The move stands
// only if both the local save and the queueing succeed, and either failure puts the old tabid
// back. The restore matters in memory too, because the record is shared with the card that was
// clicked.
void Resto::moveFloatingTo(const std::shared_ptr<AllVentab> &tab, const AllTabale &table)
{
    const QString oldTabid = tab->tabid.value_or(QString());
    tab->tabid = table.tabid;
    const StoreStatus saved = tab->save();
    if (!saved.ok()) {
        tab->tabid = oldTabid;
        SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(saved.errorString()));
        return;
    }
    const QString shopId = CurrentSession::shopId().value_or(QString());
    // Other devices learn of the move from the event, and the server from
    // the queued change: without it the tab would stay floating there.
    Json line = restoTabMap(*tab);
    RecordChange change;
    change.table = QStringLiteral("ventab");
    change.action = QStringLiteral("update");
    change.keyp = tab->key() ? tab->key()->toString() : QString();
    change.data = Json::array({line});
    change.ensureUpid();
    // Queueing comes before the notifier and the socket event, so other devices are not told of a
    // move that is about to be undone here.
    if (!OfflineWrite::queue(change)) {
        // Moved here but never on the server: the move is undone and said.
        Log::write(QStringLiteral("❌ [Resto] Déplacement de l'onglet non mis en attente"));
        tab->tabid = oldTabid;
        // The restored tabid must be saved again, since the first save already wrote the new one.
        // If this second save fails too, it is logged and the user still gets the message below.
        if (const StoreStatus back = tab->save(); !back.ok())
            Log::write(QStringLiteral("❌ [Resto] Onglet non remis sur sa table: ") + back.errorString());
        SnackBars::error(this, QStringLiteral("Déplacement impossible: il n'a pas pu être gardé pour l'envoi au serveur"));
        rebuild();
        return;
    }
    TablesSyncNotifier().bump();
    SocketService::instance().emitTablesSync(QStringLiteral("update"), shopId, table.tabid.value_or(QString()),
                                             restoTabMap(*tab), tab->vtid.value_or(QString()));
    rebuild();
    openVenteTab(*tab);
}

// Lists the visible tables in a dialog and calls `chosen` with the one picked. Cancelling closes
// the dialog without calling it, so the caller has nothing to undo.
void Resto::showTablePicker(const std::function<void(std::shared_ptr<AllTabale>)> &chosen)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("tablePicker"));
    auto *v = new QVBoxLayout(body);
    v->addWidget(restoLabel(QStringLiteral("Attribuer à une table"), 13, true, body));
    auto *list = new QScrollArea(body);
    list->setWidgetResizable(true);
    // The list may take 60% of the screen's height, unless that comes to 100 pixels or less, where
    // 400 is used instead: a height of 800 gives 480, while 150 gives 90 and so falls back to 400.
    list->setMaximumHeight(int(height() * 0.6) > 100 ? int(height() * 0.6) : 400);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    auto tabs = Boxes::getVentabs();
    for (const auto &[key, table] : visibleTables()) {
        const auto open = tabs.ok() ? restoFirstOpenTab(tabs.value(), table->tabid.value_or(QString())) : nullptr;
        // Judged on the stored text alone, without parsing it. A table whose open tab has no text
        // is still offered.
        const bool occupied = open && !open->selecteds.value_or(QString()).isEmpty();
        const QString number = TableOrderIndexes::displayNumber(table->numero, key);
        auto *row = new QPushButton(occupied ? QStringLiteral("Table %1 — Occupée - non disponible").arg(number)
                                             : QStringLiteral("Table %1 — Libre ›").arg(number),
                                    rows);
        row->setObjectName(QStringLiteral("pickTable_") + number);
        // Occupied tables stay in the list but can't be clicked, so the user sees why a table is
        // not on offer.
        row->setEnabled(!occupied);
        // A structured binding can't be captured by a lambda in C++17, so the table gets a named
        // copy of its pointer. `chosen` is captured by value as well, because the click comes
        // after this function has returned.
        const std::shared_ptr<AllTabale> picked = table;
        connect(row, &QPushButton::clicked, row, [row, chosen, picked] {
            // The dialog is told to close before the choice is acted on, as moveFloatingTo() may
            // go on to push the tab's screen or show an error.
            if (ModalLayer *layer = ModalLayer::of(row))
                layer->done();
            chosen(picked);
        });
        rowsLayout->addWidget(row);
    }
    rowsLayout->addStretch();
    list->setWidget(rows);
    v->addWidget(list);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), body);
    cancel->setObjectName(QStringLiteral("tablePickerCancel"));
    v->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, body, [cancel] {
        if (ModalLayer *layer = ModalLayer::of(cancel))
            layer->done();
    });
    ModalDialog::open(this, body);
}
