/*
 * Shows the user's shops as a grid of cards and switches the session to the shop that is tapped. A
 * load asks for the categories, then the shops, then reads the stored list back; showBody() turns
 * the flags m_loading and m_pending and the resulting cards into one page of a stack. A tap checks
 * the connection, runs ShopSwitch and comes back through afterSwitch(), which reads the session
 * again and redraws. Answers can arrive after the screen is gone, so the callbacks hold it through
 * a QPointer. The same class serves the seller's list, with small differences chosen by m_seller.
 */
#include "shop/pages/boutique/shop_list_screen.h"

#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/sales_totals.h"
#include "common/session/session.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "registration/create_shop.h"
#include "registration/make_updates.h"
#include "services/shops_storage.h"
#include "services/stock/stock_service.h"
#include "services/sync/full_sync_run.h"
#include "services/sync/row_values.h"
#include "shop/pages/boutique/shop_list_rules.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/pictures/shop_logo_image.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *shopLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                  const QString &name = QString())
{
    QLabel *label = Style::label(text, tone, px, weight, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

} // namespace

// A white glyph on the brand bar.
QPushButton *ShopListScreen::barButton(const QString &glyph, QWidget *parent)
{
    QPushButton *button = Style::button(glyph, Style::Button::OnBrand, parent);
    Style::setFont(button, 20);
    return button;
}

namespace {

QWidget *shopListLoadingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("shopListLoading"));
    auto *outer = new QVBoxLayout(view);
    auto *card = new QFrame(view);
    card->setObjectName(QStringLiteral("shopListLoadingCard"));
    Style::setSurface(card, Style::Surface::PlainCard);
    card->setMaximumWidth(600);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(32, 28, 32, 28);
    v->setSpacing(12);
    v->addWidget(shopLabel(QStringLiteral("⌂"), Style::Tone::Accent, 48, Style::Weight::Normal, card),
                 0, Qt::AlignHCenter);
    v->addWidget(shopLabel(QStringLiteral("Chargement..."), Style::Tone::Text, 20, Style::Weight::Bold, card), 0, Qt::AlignHCenter);
    v->addWidget(shopLabel(QStringLiteral("Récupération de vos businesses"), Style::Tone::Secondary, 14, Style::Weight::Normal, card), 0, Qt::AlignHCenter);
    auto *bar = new QProgressBar(card);
    // Equal minimum and maximum put a QProgressBar in its busy state, which suits a load of
    // unknown length.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    v->addWidget(bar);
    v->addWidget(shopLabel(QStringLiteral("• • • • •"), Style::Tone::Accent, 18, Style::Weight::Normal, card),
                 0, Qt::AlignHCenter);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return view;
}

} // namespace

// Bytes that are empty or not a readable picture leave m_image null, and paintEvent() then draws
// the placeholder.
ShopLogoCircle::ShopLogoCircle(const QByteArray &bytes, int size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    if (!bytes.isEmpty())
        m_image.loadFromData(bytes);
}

void ShopLogoCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.setClipPath(circle);
    if (m_image.isNull()) {
        paintShopLogoPlaceholder(p, QRectF(rect()));
        return;
    }
    // Expanding covers the whole circle and the clip cuts off the excess. A 200 by 100 picture in
    // a circle of 80 is drawn at 160 by 80 from x = -40, so its middle shows.
    const QSizeF drawn = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()), m_image);
}

// Builds the bar and the stacked pages, then starts the connection watch and the first load. The
// pages have to exist before getAllData(), because it calls showBody(), which uses m_stack at
// once.
ShopListScreen::ShopListScreen(const QString &objectName, bool seller, QWidget *parent) : QWidget(parent), m_seller(seller)
{
    setObjectName(objectName);
    // Key events go to the widget that holds the focus, so F5 in keyPressEvent() relies on the
    // screen being able to take it.
    setFocusPolicy(Qt::StrongFocus);
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("shopListBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    m_back = barButton(QStringLiteral("←"), bar);
    m_back->setObjectName(QStringLiteral("shopListBack"));
    m_back->setToolTip(QStringLiteral("Fermer"));
    // Stays hidden until a caller asks for it with setBackVisible().
    m_back->hide();
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    m_title = Style::label(QStringLiteral("Mes Businesses"), Style::Tone::OnPrimary, 19, Style::Weight::Bold, bar);
    m_title->setObjectName(QStringLiteral("shopListTitle"));
    m_actions = new QHBoxLayout;
    barRow->addWidget(m_back);
    barRow->addWidget(m_title, 1);
    barRow->addLayout(m_actions);
    layout->addWidget(bar);

    auto *bodyHost = new QWidget(this);
    auto *bodyLayout = new QGridLayout(bodyHost);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(bodyHost);
    // showBody() selects pages by number, so the order of the addWidget() calls on the stack
    // matters: 0 is loading, 1 the grid, 2 the empty list.
    m_stack->addWidget(shopListLoadingView(m_stack));

    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("shopListScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget takes the width of the view, which lets the column stretches share it out
    // among the cards.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_gridHost = new QWidget;
    m_gridHost->setObjectName(QStringLiteral("shopListGrid"));
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(20, 20, 20, 20);
    m_grid->setSpacing(20);
    scroll->setWidget(m_gridHost);
    m_stack->addWidget(scroll);

    auto *empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("shopListEmpty"));
    auto *ev = new QVBoxLayout(empty);
    ev->addStretch(1);
    ev->addWidget(shopLabel(QStringLiteral("⌂"), Style::Tone::Hint, 64, Style::Weight::Normal, empty), 0, Qt::AlignHCenter);
    ev->addWidget(shopLabel(QStringLiteral("Aucun business"), Style::Tone::Text, 20, Style::Weight::Bold, empty), 0, Qt::AlignHCenter);
    ev->addWidget(shopLabel(QStringLiteral("Créez votre premier business"), Style::Tone::Secondary, 14, Style::Weight::Normal, empty), 0, Qt::AlignHCenter);
    ev->addStretch(1);
    m_stack->addWidget(empty);

    auto *error = new QWidget(m_stack);
    error->setObjectName(QStringLiteral("shopListError"));
    auto *erv = new QVBoxLayout(error);
    erv->addStretch(1);
    erv->addWidget(shopLabel(QStringLiteral("⚠"), Style::Tone::Error, 56, Style::Weight::Normal, error), 0, Qt::AlignHCenter);
    erv->addWidget(shopLabel(QStringLiteral("Erreur de chargement"), Style::Tone::Text, 20, Style::Weight::Bold, error), 0,
                   Qt::AlignHCenter);
    m_errorLabel = shopLabel(QString(), Style::Tone::Secondary, 14, Style::Weight::Normal, error, QStringLiteral("shopListErrorText"));
    erv->addWidget(m_errorLabel, 0, Qt::AlignHCenter);
    erv->addStretch(1);
    m_stack->addWidget(error);
    bodyLayout->addWidget(m_stack, 0, 0);

    // A dark toast over the list, white text, in both modes.
    auto *offline = new TintFrame(bodyHost);
    offline->setFill(AppTheme::hue(Hue::Grey, 900), 220.0 / 255.0);
    offline->setRadius(14);
    m_offline = offline;
    m_offline->setObjectName(QStringLiteral("shopListOffline"));
    // The toast lies in the same grid cell as the list, so without this it would catch clicks
    // meant for the cards beneath it.
    m_offline->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *offRow = new QHBoxLayout(m_offline);
    offRow->setContentsMargins(16, 10, 16, 10);
    offRow->addWidget(shopLabel(QStringLiteral("⚠"), Style::Tone::OnPrimary, 14, Style::Weight::Normal, m_offline));
    m_offlineText = shopLabel(seller ? QStringLiteral("Pas de connexion internet")
                                     : QStringLiteral("Il vous faut une connexion internet pour charger les business"),
                              Style::Tone::OnPrimary, 14, Style::Weight::Normal, m_offline, QStringLiteral("shopListOfflineText"));
    offRow->addWidget(m_offlineText);
    m_offline->hide();
    bodyLayout->addWidget(m_offline, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    layout->addWidget(bodyHost, 1);

    monitorInternet();
    // Runs from the event loop, after the constructor. If the list is still loading by then, the
    // id is just stored and showBody() uses it later.
    QTimer::singleShot(0, this, [this] { loadCurrentShopId(); });
    getAllData();
}

void ShopListScreen::setTitle(const QString &title)
{
    m_title->setText(title);
}

void ShopListScreen::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

void ShopListScreen::loadCurrentShopId()
{
    setCurrentShopId(CurrentSession::shopId());
}

// The current shop decides the order of the cards, the active mark and whose figures are local, so
// a visible list is rebuilt. In the loading view storing the id is enough, as showBody() rebuilds
// when the list appears.
void ShopListScreen::setCurrentShopId(const std::optional<QString> &id)
{
    m_currentShopId = id;
    if (m_view == View::List)
        rebuildCards();
}

// Asks once for the present state, then follows changes. The single answer may arrive when the
// screen is gone or no longer shown, so both are tested; the signal connection ends with the
// screen, which is its context object.
void ShopListScreen::monitorInternet()
{
    QPointer<ShopListScreen> self(this);
    InternetHelper::instance().hasConnection(this, [self](bool connected) {
        if (self && StillShown::isShown(self)) {
            self->m_connected = connected;
            self->m_offline->setVisible(!connected);
        }
    });
    connect(&InternetHelper::instance(), &InternetHelper::onStatusChange, this, [this](bool connected) {
        m_connected = connected;
        m_offline->setVisible(!connected);
    });
}

// Calls `done` whether the categories arrived or not, since the shops are loaded from there. A
// failure keeps the earlier m_categories, and typeLabel() can still use its fixed names or the
// code itself. When the screen is gone, `done` is not called and the load ends.
void ShopListScreen::getCategory(std::function<void()> done)
{
    QPointer<ShopListScreen> self(this);
    ApiClient::instance().send(ApiRequest::get(QStringLiteral("catalogue&all=yes")), this, [self, done](const ApiReply &reply) {
        if (!self)
            return;
        if (reply.status == 200) {
            // The seller's screen reads the body as it came; the full list cleans it first.
            const QString body = self->m_seller ? reply.text() : cleanJsonResponse(reply.text());
            QString error;
            // The full list passes over an empty body in silence; the seller's screen parses it
            // anyway, and a parse failure is logged.
            if (!body.isEmpty() || self->m_seller) {
                if (std::optional<Json> decoded = JsonText::parse(body, &error))
                    self->m_categories = *decoded;
                else
                    Log::write(QStringLiteral("Error loading categories: ") + error);
            }
        } else if (!reply.answered() && !reply.offline) {
            // The toast already tells of a missing connection, so that case is left out of the
            // log.
            Log::write(QStringLiteral("Error loading categories: ") + reply.error);
        }
        done();
    });
}

// The categories are fetched before the shops because the cards need them for their type labels.
// m_pending is raised before showBody(), so the loading page replaces the old cards for the whole
// load.
void ShopListScreen::getAllData()
{
    m_pending = true;
    showBody();
    // Each load takes a number. If another load starts while number 4 is running, the counter
    // becomes 5, and the late end of 4 is dropped in read() without touching the flags or the
    // list.
    const int counter = ++m_refreshCounter;
    const QString token = CurrentSession::token().value_or(QString());
    QPointer<ShopListScreen> self(this);
    getCategory([self, token, counter] {
        auto read = [self, counter] {
            if (!self || counter != self->m_refreshCounter)
                return;
            self->m_shops = ShopsStorage::getShops();
            self->m_pending = false;
            // m_loading has to fall as well, because refreshData() raises it and showBody() would
            // otherwise stay on the loading page.
            self->m_loading = false;
            self->showBody();
            emit self->listShown();
        };
        // Without a token the server is not asked, and the stored list is shown as it is.
        if (token.isEmpty())
            read();
        else
            ShopsStorage::loadFromServer(token, self, read);
    });
}

// The full list takes the shop id from the session again before loading; the seller's screen keeps
// the one it holds. m_loading is raised so that tapShop() refuses taps until the new list is in.
void ShopListScreen::refreshData()
{
    if (!m_seller)
        loadCurrentShopId();
    m_loading = true;
    getAllData();
}

// Chooses the page from the flags and the cards, so callers change their state first and call this
// afterwards. Loading wins over the rest. The list counts as empty when no shop has an id and no
// current id is set, because currentShopEntry() gives the open shop a card of its own.
void ShopListScreen::showBody()
{
    if (m_loading || m_pending) {
        m_view = View::Loading;
        m_stack->setCurrentIndex(0);
        return;
    }
    m_cards = ShopListRules::cardsOf(m_shops, m_currentShopId, currentShopEntry());
    if (m_cards.isEmpty()) {
        m_view = View::Empty;
        m_stack->setCurrentIndex(2);
        return;
    }
    m_view = View::List;
    m_stack->setCurrentIndex(1);
    rebuildCards();
}

// The shop id is absent here, as cardsOf() adds it. A value the session lacks leaves its member
// out, so the card falls back on "Sans nom" or goes without a type chip.
Json ShopListScreen::currentShopEntry() const
{
    // The shop the user works in, as the session knows it: its card is shown
    // even before the service's list names it.
    Preferences &prefs = Preferences::instance();
    Json entry = Json::object();
    const std::pair<const char *, std::optional<QString>> fields[] = {
        {"nom", CurrentSession::shopName(prefs)},        {"typebise", CurrentSession::businessType(prefs)},
        {"role", CurrentSession::role(prefs)},           {"telephone", CurrentSession::shopPhone(prefs)},
        {"adresse", CurrentSession::shopAddress(prefs)}, {"logo", CurrentSession::shopLogo(prefs)}};
    for (const auto &[key, value] : fields)
        if (value)
            entry[key] = JsonText::toStd(*value);
    return entry;
}

// Replaces the whole grid. The cards are computed again here because setCurrentShopId() and
// resizeEvent() come without passing through showBody().
void ShopListScreen::rebuildCards()
{
    m_cards = ShopListRules::cardsOf(m_shops, m_currentShopId, currentShopEntry());
    // takeAt() hands over the layout item but does not free its widget, so both are dealt with
    // here. The widget is hidden at once and deleted from the event loop, so a card whose tap
    // handler is still running is not destroyed under it.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // A QGridLayout does not forget columns it once had. Going from 4 columns to 2, the stretch
    // left on the last two would keep about half the width empty.
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);
    // The stack may have no width yet, in which case the window's width stands in.
    const double width = m_stack->width() > 0 ? m_stack->width() : PlatformAdaptive::windowWidth(this);
    const bool desktop = PlatformAdaptive::isDesktop(this);
    m_columns = desktop ? ShopListRules::columnsForWidth(width) : 1;
    const double ratio = m_seller ? 1.3 : 1.0;
    // Takes off the two margins of 20 and the gaps of 20 between columns. A width of 1500 has 3
    // columns, so (1500 - 40 - 40) / 3 gives 473; the card is then 473 high, or 363 on the
    // seller's screen with its ratio of 1.3.
    const int cellWidth = int((width - 40 - 20 * (m_columns - 1)) / m_columns);
    for (int i = 0; i < m_cards.size(); ++i) {
        const Json &entry = m_cards[i];
        const bool current = m_currentShopId && ShopListRules::text(entry, "shopid") == *m_currentShopId;
        QWidget *card = buildShopCard(entry, current);
        // However narrow the cell, the card is at least 240 high. Off the desktop no height is
        // fixed and the content sets it.
        if (desktop)
            card->setFixedHeight(qMax(240, int(cellWidth / ratio)));
        m_grid->addWidget(card, i / m_columns, i % m_columns);
        card->show();
    }
    for (int c = 0; c < m_columns; ++c)
        m_grid->setColumnStretch(c, 1);
    // The division rounds up to find the first row after the cards: 5 cards in 2 columns fill rows
    // 0 to 2, so the stretch goes to row 3.
    m_grid->setRowStretch(int((m_cards.size() + m_columns - 1) / m_columns), 1);
}

// Inline pictures are drawn from their bytes, and references that resolve to an address go to the
// network image. The remaining cases get empty bytes, which ShopLogoCircle draws as the
// placeholder.
QWidget *ShopListScreen::buildLogo(const Json &entry, int size, QWidget *parent) const
{
    const ShopListRules::Logo logo = ShopListRules::listLogo(RowValues::text(entry, "logo"));
    QWidget *shown = nullptr;
    if (logo.kind == ShopListRules::Logo::Kind::Picture) {
        shown = new ShopLogoCircle(logo.bytes, size, parent);
    } else if (logo.kind == ShopListRules::Logo::Kind::File && resolveShopLogoUrl(logo.reference)) {
        auto *image = new ShopLogoNetworkImage(logo.reference, parent);
        image->setObjectName(QStringLiteral("boutique_logo_") + logo.reference);
        image->setFixedSize(size, size);
        shown = image;
    } else {
        shown = new ShopLogoCircle(QByteArray(), size, parent);
    }
    // A network logo was named after its reference above; this gives the common name to a logo
    // that has none.
    if (shown->objectName().isEmpty())
        shown->setObjectName(QStringLiteral("shopCardLogo"));
    return shown;
}

// Builds one card from top to bottom: logo, name, chips, figures. Some object names are a
// contract: showLocalFigures() finds the current card, its tiles and their amounts by name, so
// renaming one here alone would stop the live update.
QWidget *ShopListScreen::buildShopCard(const Json &entry, bool current)
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    // The handler holds its own copy of the entry, so a tap does not depend on m_cards, which each
    // rebuild replaces.
    auto *card = new TintFrame(m_gridHost, [this, entry] { tapShop(entry); });
    card->setObjectName(current ? QStringLiteral("shopCardCurrent") : QStringLiteral("shopCard"));
    card->setRadius(18);
    // The current business: a pale wash and a thick edge of the brand colour.
    card->setBase(ColorRole::Surface);
    if (current)
        card->setFill(ColorRole::Primary, 0.06);
    else
        card->setFill(ColorRole::Surface);
    card->setBorder(current ? Tint(ColorRole::Primary) : Tint(ColorRole::Border), 1.0, current ? 3 : 1);
    card->setCursor(Qt::PointingHandCursor);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(8);
    v->addWidget(buildLogo(entry, desktop ? 80 : 60, card), 0, Qt::AlignHCenter);
    const std::optional<QString> nom = RowValues::text(entry, "nom");
    QLabel *name = shopLabel(nom.value_or(QStringLiteral("Sans nom")), Style::Tone::Text, 17, Style::Weight::Bold, card,
                             QStringLiteral("shopCardName"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    // Leaves room for two lines: with a line spacing of 22 the limit is 2 * 22 + 12 = 56 pixels,
    // and the rest of a longer name is not shown.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 12);
    v->addWidget(name);
    auto *chips = new QHBoxLayout;
    chips->addStretch(1);
    const std::optional<QString> type = RowValues::text(entry, "typebise");
    auto chip = [card, chips](const QString &text, TintBadge::Ground shape, Style::Weight weight, const QString &name) {
        auto *label = new TintBadge(text, ColorRole::Primary, shape, card);
        label->setObjectName(name);
        label->setRadius(10);
        label->setContentsMargins(10, 3, 10, 3);
        Style::setFont(label, 12, weight);
        chips->addWidget(label);
    };
    // A shop without a type gets no chip, where an empty label would leave a badge holding the
    // glyph alone.
    if (type && !type->isEmpty())
        chip(QStringLiteral("▦ ") + ShopListRules::typeLabel(type, m_categories), TintBadge::Ground::Pale, Style::Weight::Normal,
             QStringLiteral("shopCardType"));
    if (current)
        chip(QStringLiteral("✓ Active"), TintBadge::Ground::Full, Style::Weight::Bold, QStringLiteral("shopCardActive"));
    chips->addStretch(1);
    v->addLayout(chips);
    v->addWidget(Style::divider(card));
    auto *stats = new QHBoxLayout;
    DazozFormat format;
    struct Stat {
        // Serves three uses: the member read from the entry, the argument of localFigure() and the
        // end of the tile's object name.
        const char *key;
        QString label;
        QString glyph;
        Tint color;
    };
    const Stat tiles[] = {{"today", QStringLiteral("Aujourd'hui"), QStringLiteral("◷"), ColorRole::Income},
                          {"yesterday", QStringLiteral("Hier"), QStringLiteral("↺"), ColorRole::Info},
                          {"week", QStringLiteral("Semaine"), QStringLiteral("▤"), AppTheme::hue(Hue::Purple, 700)}};
    for (const Stat &s : tiles) {
        auto *tile = new QWidget(card);
        tile->setObjectName(QStringLiteral("shopStat_") + QString::fromLatin1(s.key));
        auto *tv = new QVBoxLayout(tile);
        tv->setContentsMargins(0, 0, 0, 0);
        tv->setSpacing(2);
        auto *glyph = TintBadge::chip(s.glyph, s.color, TintBadge::Ground::Pale, tile);
        glyph->setRadius(8);
        glyph->setContentsMargins(8, 4, 8, 4);
        Style::setFont(glyph, 14);
        tv->addWidget(glyph, 0, Qt::AlignHCenter);
        // The shop open here counts its own sales, those still waiting to be
        // sent included; another shop's figures are the service's.
        const QString amount = current ? QString::number(localFigure(s.key))
                                       : RowValues::text(entry, s.key).value_or(QStringLiteral("0"));
        QLabel *value = shopLabel(format(amount), Style::Tone::Text, 14, Style::Weight::Bold, tile,
                                  QStringLiteral("shopStatValue"));
        value->setAlignment(Qt::AlignCenter);
        tv->addWidget(value);
        QLabel *label = shopLabel(s.label, Style::Tone::Secondary, 11, Style::Weight::Normal, tile);
        label->setAlignment(Qt::AlignCenter);
        tv->addWidget(label);
        stats->addWidget(tile, 1);
    }
    v->addLayout(stats);
    v->addStretch(1);
    return card;
}

// Made on first use. While forOwner() gives nothing, the next call tries again. Once there is an
// object it is connected a single time, so one change does not refresh the card repeatedly.
SalesTotals *ShopListScreen::salesFigures()
{
    if (!m_figures) {
        m_figures = SalesTotals::forOwner(this);
        if (m_figures)
            connect(m_figures, &SalesTotals::changed, this, &ShopListScreen::showLocalFigures);
    }
    return m_figures;
}

// Without totals the figure is 0. A key other than "today" or "yesterday" gives the week.
qint64 ShopListScreen::localFigure(const char *key)
{
    const SalesTotals *figures = salesFigures();
    if (!figures)
        return 0;
    const QLatin1String which(key);
    if (which == QLatin1String("today"))
        return figures->todayTotal();
    if (which == QLatin1String("yesterday"))
        return figures->yesterdayTotal();
    return figures->weekTotal();
}

// Rewrites the three amounts in place when the sales change, which spares a rebuild of the grid.
// Nothing happens when no card is marked as current, for example before the first list is shown.
void ShopListScreen::showLocalFigures()
{
    QWidget *card = m_gridHost->findChild<QWidget *>(QStringLiteral("shopCardCurrent"));
    if (!card)
        return;
    DazozFormat format;
    for (const char *key : {"today", "yesterday", "week"}) {
        auto *tile = card->findChild<QWidget *>(QStringLiteral("shopStat_") + QLatin1String(key));
        if (auto *value = tile ? tile->findChild<QLabel *>(QStringLiteral("shopStatValue")) : nullptr)
            value->setText(format(QString::number(localFigure(key))));
    }
}

// The number of columns and the card height depend on the width. The rebuild waits for the event
// loop so that widgets are not replaced while the resize is still being delivered; the view is
// tested again because a load may have started in between.
void ShopListScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_view == View::List)
        QTimer::singleShot(0, this, [this] {
            if (m_view == View::List)
                rebuildCards();
        });
}

void ShopListScreen::keyPressEvent(QKeyEvent *event)
{
    // The desktop's stand-in for pulling the list down.
    if (event->key() == Qt::Key_F5) {
        // F5 stops here as handled, while other keys go on to the base class.
        refreshData();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShopListScreen::alertD()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("shopListOfflineDialog"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 16);
    v->addWidget(shopLabel(QStringLiteral("⚠"), Style::Tone::Warning, 40, Style::Weight::Normal, content), 0, Qt::AlignHCenter);
    QLabel *text = shopLabel(QStringLiteral("Désolé vous n'êtes pas connecté à internet!"), Style::Tone::Text, 15, Style::Weight::Normal, content);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    QPushButton *close = Style::button(QStringLiteral("Fermer"), Style::Button::Primary, content);
    close->setObjectName(QStringLiteral("shopListOfflineClose"));
    v->addWidget(close, 0, Qt::AlignHCenter);
    // The button is wired after open() because its handler needs the dialog, and it is left
    // unwired when no dialog was opened.
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (dialog)
        connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
}

void ShopListScreen::tapShop(const Json &entry)
{
    // Refuses the tap while a refresh or a switch is marked as under way.
    if (m_loading)
        return;
    // The connection is checked at once: a pause before it only held the
    // user on a card already tapped.
    QPointer<ShopListScreen> self(this);
    InternetHelper::instance().hasConnection(self, [self, entry](bool online) {
        // If the user left the screen while the connection was being checked, the tap is dropped
        // without a switch or a dialog.
        if (!self || !StillShown::isShown(self))
            return;
        if (!online) {
            self->alertD();
            return;
        }
        self->startSwitch(entry, false);
    });
}

// m_loading is raised before showBody(), so the loading page covers the cards while ShopSwitch
// works. A tap passes false for `setAsideUnsent`; true comes from offerSetAside(), after the user
// has agreed.
void ShopListScreen::startSwitch(const Json &entry, bool setAsideUnsent)
{
    m_loading = true;
    showBody();
    ShopSwitch::Options options;
    options.writeCaisse = m_seller;
    options.setAsideUnsent = setAsideUnsent;
    QPointer<ShopListScreen> self(this);
    ShopSwitch::run(entry, this, [self, entry](const ShopSwitch::Result &result) {
        if (self)
            self->afterSwitch(result, entry);
    }, options);
}

// Gives a second chance after a switch stopped by unsent changes: the same entry is tried again,
// this time with the changes set aside, if the user confirms.
void ShopListScreen::offerSetAside(const Json &entry, const QString &message)
{
    ModalDialog *dialog = ModalDialog::alert(
        this, QStringLiteral("Modifications non envoyées"),
        message + QStringLiteral("\n\nVous pouvez les mettre de côté : elles restent gardées dans un fichier de cet "
                                 "appareil, rien n'est perdu, et vous changez de boutique quand même."),
        {{QStringLiteral("Annuler"), false, false, QStringLiteral("unsentSwitchCancel")},
         {QStringLiteral("Mettre de côté et changer"), true, true, QStringLiteral("unsentSwitchConfirm")}});
    if (!dialog)
        return;
    QPointer<ShopListScreen> self(this);
    connect(dialog, &ModalLayer::finished, this, [self, entry](const QVariant &result) {
        // An empty QVariant converts to false, so the switch restarts just on a value of true.
        // m_loading is tested because a refresh may have begun while the dialog was open.
        if (self && result.toBool() && StillShown::isShown(self) && !self->m_loading)
            self->startSwitch(entry, true);
    });
}

// Ends a switch for a screen that is still shown. On failure the cards return with the reason, as
// a snack bar or, for unsent changes, as the set-aside dialog. On success the new shop id is read
// and the cards are redrawn. Both paths finish with switchFinished, sent after the body has been
// updated.
void ShopListScreen::afterSwitch(const ShopSwitch::Result &result, const Json &entry)
{
    if (!StillShown::isShown(this))
        return;
    if (result.outcome != ShopSwitch::Outcome::Switched) {
        // showBody() stays on the loading page while m_loading is set, so the flag has to fall
        // first.
        m_loading = false;
        showBody();
        if (result.outcome == ShopSwitch::Outcome::UnsentChanges)
            offerSetAside(entry, result.message);
        else
            SnackBars::error(this, result.message);
        emit switchFinished(result.outcome);
        return;
    }
    // A result with an empty body opens no update page; a default stock location is created
    // instead. If that fails, it is logged and the switch still counts as done.
    if (result.emptyBody) {
        if (!StockService::instance().createDefaultLocationAndDispatchStock())
            Log::write(QStringLiteral("⚠️ Erreur lors de la création de l'emplacement par défaut: aucun emplacement"));
    } else if (Navigator *nav = Navigator::of(this)) {
        QPointer<ShopListScreen> self(this);
        // The code after this block does not wait for the update page to close. When it does
        // close, the session is read once more and the cards are redrawn with what it then holds.
        if (PageRoute *route = nav->push(new CustomPageRoute(new MakeUpdates, AxisDirection::Up)))
            connect(route, &PageRoute::popped, this, [self](const QVariant &) {
                if (self && StillShown::isShown(self)) {
                    self->loadCurrentShopId();
                    self->showBody();
                }
            });
    }
    // The id is read before showBody(), so the new shop is the one placed first and marked active.
    loadCurrentShopId();
    m_loading = false;
    showBody();
    emit switchFinished(result.outcome);
}

// The connection is checked before the form opens, as for a tap on a card, so an offline user gets
// the dialog and no form to fill in.
void ShopListScreen::addShop()
{
    QPointer<ShopListScreen> self(this);
    InternetHelper::instance().hasConnection(this, [self](bool online) {
        if (!self || !StillShown::isShown(self))
            return;
        if (!online) {
            self->alertD();
            return;
        }
        Navigator *nav = Navigator::of(self);
        PageRoute *route = nav ? nav->push(new CreateShop) : nullptr;
        if (!route)
            return;
        connect(route, &PageRoute::popped, self, [self](const QVariant &) {
            if (!self || !StillShown::isShown(self))
                return;
            // The value the form closes with is not looked at, so a cancelled form also reloads
            // the list.
            self->refreshData();
        });
    });
}
