/*
 * Builds the settings hub: an app bar, a shop header, a support card and two sections of tiles
 * that open other pages. Showing the page starts SettingState, whose changed signal leads to
 * rebuild(); a theme change or a new width leads there too. rebuild() throws the whole content
 * away and makes it again from the current state and width, showing a busy bar as long as there is
 * no shop name. The tile labels are also keys: the same text selects a tile's icon and subtitle
 * and, on a click, the page opened by openTile().
 */
#include "settings/setting.h"

#include "common/request_helpers.h"
#include "crm/credit/credit.h"
#include "crm/depense/depense.h"
#include "crm/facture/facture.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/app_theme.h"
#include "ui/pictures/shop_logo_image.h"
#include "ui/platform_adaptive.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "shop/pages/boutique/shop_presentation_page.h"
#include "shop/pages/admin/profil.h"
#include "shop/pages/admin/sandbox_mode_page.h"
#include "shop/pages/pos/pos_page.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "product/forms/product_form_fields.h"
#include "services/sandbox/sandbox_service.h"
#include "settings/setting_options_page.h"
#include "settings/set_aside_changes_page.h"
#include "settings/setting_state.h"
#include "shop/pages/admin/console/admin_page.h"
#include "shop/pages/analytics/analytics.h"
#include "shop/pages/auth/connected_devices_page.h"
#include "shop/pages/boutique/boutique.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/caisse/versement_page.h"
#include "shop/pages/equipe/user.h"
#include "shop/pages/laboratoires/laboratoires_page.h"
#include "shop/pages/stock/mes_inventaires.h"
#include "shop/pages/stock/stock_admin_page.h"
#include "shop/pages/tables/tabale.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/painted.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QDesktopServices>
#include <QHash>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Holds pointers to UTF-8 literals, so the texts must be read with QString::fromUtf8(); a Latin-1
// reading would spoil the accents and symbols.
struct SettingHubTile {
    const char *label, *subtitle, *icon;
};

// A label has to be spelled identically here, in the lists that rebuild() passes to buildSection()
// and in openTile(). "Tables" and "Inventaire" both have an entry although rebuild() shows one of
// them at a time.
const SettingHubTile settingHubTiles[] = {
    {"Points de vente", "Gérer les points de vente", "▤"},
    {"Utilisateurs", "Gérer les accès", "☺"},
    {"Businesses", "Mes boutiques", "⌂"},
    {"Tables", "Gérer les tables", "☕"},
    {"Inventaire", "Gérer le stock", "▣"},
    {"Admin Stock", "Gérer les produits", "▥"},
    {"Laboratoires", "Cuisines / ateliers par point de vente", "⚗"},
    {"Caisses", "Rapports", "▤"},
    {"Crédit", "Clients à crédit", "▭"},
    {"Factures", "Gérer les factures", "▧"},
    {"Dépenses", "Gérer les dépenses", "↘"},
    {"Versements", "Gérer les versements", "⌂"},
    {"Statistiques", "Voir les performances", "▲"},
};

// Returns null for a label that is not in the table; buildTile() then falls back to a bullet and
// an empty subtitle. The pointer refers to the static table, so it stays valid and must not be
// deleted.
const SettingHubTile *settingTile(const QString &label)
{
    for (const SettingHubTile &t : settingHubTiles)
        if (QString::fromUtf8(t.label) == label)
            return &t;
    return nullptr;
}

// A pale chip or disc of a role, its text in the role's colour.
TintBadge *settingBadge(const QString &text, ColorRole role, double alpha, int pixelSize,
                        Style::Weight weight = Style::Weight::Normal, QWidget *parent = nullptr)
{
    auto *badge = new TintBadge(text, role, TintBadge::Ground::Pale, parent);
    badge->setPaleAlpha(alpha);
    Style::setFont(badge, pixelSize, weight);
    return badge;
}

// A white text on a pale white veil edged in white, over the brand.
void settingVeil(QWidget *widget, double alpha, double edgeAlpha, double edgeWidth, qreal radius)
{
    // The look is a function that reads the theme colour when it is called, so only the numbers
    // are fixed here, not the colour.
    Style::setPainted(widget, [alpha, edgeAlpha, edgeWidth, radius] {
        const QColor white = AppTheme::color(ColorRole::OnPrimary);
        Style::Painted look;
        look.fill = AppTheme::withAlpha(white, alpha);
        look.edge = AppTheme::withAlpha(white, edgeAlpha);
        look.edgeWidth = edgeWidth;
        look.radius = radius;
        look.ink = white;
        return look;
    });
}

// Tests the alphabet only, not whether the length is right, so a match can still fail to decode. A
// name such as "logo.png" is ruled out by its dot, but "logo" matches, and so does an empty text;
// callers therefore also ask for more than 20 characters.
const QRegularExpression &settingBase64Pattern()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    return re;
}

// Returns null for an empty text so that the caller can leave the chip out instead of showing a
// lone icon. The chip has no parent until the caller puts it in a layout.
QWidget *settingHeaderChip(const QString &icon, const QString &text, bool large)
{
    if (text.isEmpty())
        return nullptr;
    auto *chip = new QLabel(icon + QStringLiteral(" ") + text);
    Style::setFont(chip, large ? 12 : 11, Style::Weight::Medium);
    settingVeil(chip, 40 / 255.0, 70 / 255.0, 1, 12);
    chip->setContentsMargins(10, 3, 10, 3);
    chip->setObjectName(QStringLiteral("headerChip"));
    return chip;
}

} // namespace

Setting::Setting(bool inHomeShell, QWidget *parent)
    : QWidget(parent), m_inHomeShell(inHomeShell)
{
    setObjectName(QStringLiteral("Setting"));
    m_state = new SettingState(this, this);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    // The state gives no detail of what changed, so any change rebuilds the whole content.
    connect(m_state, &SettingState::changed, this, [this] {
        m_builtClass = -1;
        rebuild();
    });
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] {
        m_builtClass = -1;
        rebuild();
    });
    // The first build comes before the page is shown and before start() has run; without a shop
    // name it shows the busy bar.
    rebuild();
}

Setting::~Setting() = default;

// Calls start() on every show event, including when the page comes back into view, so start() has
// to cope with repeated calls.
void Setting::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->start();
}

void Setting::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the width matters to the layout, so a change of height alone keeps the widgets.
    // rebuild() records the width it used, which stops a second resize at the same width from
    // building again.
    if (width() != m_builtWidth)
        rebuild();
}

// The bounds belong to the larger class: 1100 is Wide, 1099 is Medium, 600 is Medium and 599 is
// Narrow.
Setting::WidthClass Setting::widthClass(double w)
{
    return w >= 1100 ? WidthClass::Wide : w >= 600 ? WidthClass::Medium : WidthClass::Narrow;
}

// The cap grows in steps: a width of 1500 gives 1300, and 1920 gives 1600. Below 1400 it stays at
// 1200, which can exceed the screen, so the grid computations take the smaller of the cap and the
// real width.
double Setting::contentMaxWidth(double w)
{
    return w >= 1920 ? 1600 : w >= 1600 ? 1400 : w >= 1400 ? 1300 : 1200;
}

double Setting::sideMargin(double w)
{
    switch (widthClass(w)) {
    case WidthClass::Wide: return 32;
    case WidthClass::Medium: return 24;
    case WidthClass::Narrow: return 16;
    }
    // Reached only by a value outside the enum; it keeps a return on every path.
    return 16;
}

// Derives columns, gap and tile width from the space left after the cap and both side margins. At
// 1440 the cap is 1300 and the margins take 64, which leaves 1236: five columns with a gap of 20,
// and (1236 - 80) / 5 = 231.2 per tile.
Setting::Grid Setting::gridFor(double screenWidth)
{
    Grid g;
    const double available = std::min(screenWidth, contentMaxWidth(screenWidth)) - 2 * sideMargin(screenWidth);
    // On a narrow screen two tiles share the row: at 360, 360 - 32 = 328 is available and each
    // gets (328 - 12) / 2 = 158. buildSection() does not fix the tiles to this width but lets the
    // grid columns stretch.
    if (screenWidth < 600) {
        g.twoPerRow = true;
        g.columns = 2;
        g.gap = 12;
        g.tileWidth = (available - 12) / 2;
        return g;
    }
    double lo = 160, hi = 220;
    if (available >= 1400) {
        g.columns = 5, g.gap = 24, lo = 200, hi = 300;
    } else if (available >= 1100) {
        g.columns = 5, g.gap = 20, lo = 180, hi = 260;
    } else if (available >= 900) {
        g.columns = 4, g.gap = 18, lo = 180, hi = 260;
    } else {
        g.columns = 3, g.gap = 16;
    }
    // The clamp stops tiles from growing too broad when few columns share the space. At 800, 752
    // is available and three columns would give 240 each, so the width is held at 220 and 60
    // pixels remain over.
    g.tileWidth = std::clamp((available - (g.columns - 1) * g.gap) / g.columns, lo, hi);
    return g;
}

// Sorts a stored logo into one of three results: picture bytes with inline_ set, a name to be
// resolved later, or neither when the logo is missing, blank or the default picture.
Setting::PreparedLogo Setting::prepareLogo(const std::optional<QString> &logo)
{
    PreparedLogo out;
    QString text = logo.value_or(QString()).trimmed();
    // Keeps what follows the last comma, so "data:image/png;base64,AAAA" becomes "AAAA". The
    // pattern below would reject the prefix because of its colon and semicolon.
    if (text.startsWith(QLatin1String("data:image")))
        text = text.mid(text.lastIndexOf(QLatin1Char(',')) + 1);
    // The length test keeps short plain names made only of letters and digits from being taken for
    // picture data.
    if (text.size() > 20 && settingBase64Pattern().match(text).hasMatch()) {
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            out.bytes = *decoded;
            out.inline_ = true;
            return out;
        }
        // The text had the right alphabet but did not decode, so it is kept as a name. The log
        // gets its first 40 characters only, as such a text can be very long.
        Log::error(QStringLiteral("Erreur décodage base64 logo: données invalides - logo: ") + text.left(40));
        out.name = text;
        return out;
    }
    // The default picture counts as no logo, whether it is stored bare or at the end of a path.
    if (!text.isEmpty() && text != QLatin1String("default.png") && !text.endsWith(QLatin1String("/default.png")))
        out.name = text;
    return out;
}

// No code gives an empty text, which makes the header leave out the chip, while an unknown code is
// shown as it stands. Code "5" is also the value that rebuild() and openTile() test to choose
// between tables and inventory.
QString Setting::typeLabel(const std::optional<QString> &code)
{
    if (!code || code->isEmpty())
        return {};
    static const QHash<QString, QString> labels = {
        {QStringLiteral("1"), QStringLiteral("Boutique")}, {QStringLiteral("2"), QStringLiteral("Quincaillerie")},
        {QStringLiteral("3"), QStringLiteral("Salon")},    {QStringLiteral("4"), QStringLiteral("Pharmacie")},
        {QStringLiteral("5"), QStringLiteral("Restaurant")}, {QStringLiteral("6"), QStringLiteral("Pressing")},
    };
    return labels.value(*code, *code);
}

// Returns nullopt when there is nothing to fetch, and buildAvatar() then keeps its symbol. The
// test for the default picture looks anywhere in the name, so "old_default.png" is skipped as
// well.
std::optional<QUrl> Setting::avatarUrl(const QString &raw)
{
    const QString name = raw.trimmed();
    // One plain file name only: a name that could climb or leave the avatar
    // folder is never fetched.
    if (name.isEmpty() || name.contains(QLatin1String("default.png")) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return std::nullopt;
    const QString base = serviceBaseAddress();
    if (base.isEmpty())
        return std::nullopt;
    // The name is encoded before it joins the path, so "my photo#1.jpg" becomes
    // "my%20photo%231.jpg" and the # does not start a fragment.
    return QUrl(base + QStringLiteral("/public/uploads/avatar/") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                QUrl::StrictMode);
}

// A name made only of spaces is treated as missing and gives the general sentence, so the message
// never has a gap where the shop name belongs.
QString Setting::whatsAppMessage(const std::optional<QString> &shopName)
{
    const QString name = shopName.value_or(QString()).trimmed();
    if (name.isEmpty())
        return QStringLiteral("Bonjour, j'ai besoin d'aide avec mon application Tevo.");
    return QStringLiteral("Bonjour, j'ai besoin d'aide concernant ma boutique ") + name + QStringLiteral(".");
}

QString Setting::supportPhoneDisplay()
{
    return Settings::instance().value(QStringLiteral("TEVO_SUPPORT_PHONE")).trimmed();
}

// Keeps the digits and drops spaces, dashes and a leading plus: "+00 12-34" becomes "001234". The
// WhatsApp link takes the number in this form. Without a configured number the result is empty,
// which callers test for.
QString Setting::supportPhoneDigits()
{
    QString digits;
    for (const QChar c : supportPhoneDisplay())
        if (c.isDigit())
            digits += c;
    return digits;
}

// ---------------------------------------------------------------- navigation

void Setting::push(QWidget *page)
{
    // The page is given away in both cases: the navigator receives it, or it is deleted here
    // because nobody else holds it. Callers must not use the pointer afterwards.
    if (Navigator *nav = Navigator::of(this))
        nav->push(page);
    else
        delete page;
}

// Maps a tile's label to a new page. A label that matches no branch does nothing, so a tile added
// to the table without a branch here would look normal but not react.
void Setting::openTile(const QString &label)
{
    if (label == QLatin1String("Points de vente"))
        push(new PosPage());
    else if (label == QLatin1String("Utilisateurs"))
        push(new User);
    else if (label == QLatin1String("Businesses"))
        push(new Boutique);
    else if (label == QLatin1String("Tables") || label == QLatin1String("Inventaire")) {
        // The business type at the time of the click decides, not which of the two labels was
        // clicked. The test must stay the same as the one in rebuild(), or a tile would open the
        // other page.
        if (m_state->businessType.value_or(QString()) == QLatin1String("5"))
            push(new Tabale);
        else
            push(new MesInventairesPage);
    } else if (label == QLatin1String("Admin Stock"))
        push(new StockAdminPage);
    else if (label == QLatin1String("Laboratoires"))
        push(new LaboratoiresPage);
    else if (label == QLatin1String("Caisses"))
        push(new Caisse);
    // Accented labels as QStringLiteral: a QLatin1String would read their
    // UTF-8 bytes as other letters and never match.
    else if (label == QStringLiteral("Crédit"))
        push(new Credit);
    else if (label == QLatin1String("Factures"))
        push(new Facture);
    else if (label == QStringLiteral("Dépenses"))
        push(new Depense);
    else if (label == QLatin1String("Versements"))
        push(new VersementPage(false));
    else if (label == QLatin1String("Statistiques"))
        push(new Analytics);
}

// The options page receives the hub's own state object and not a copy, so both work on the same
// values.
void Setting::openOptionsPage() { push(new SettingOptionsPage(m_state)); }

void Setting::openProfile() { push(new Profil); }

void Setting::openAdmin() { push(new AdminPage); }

void Setting::showShopPresentation()
{
    Navigator *nav = Navigator::of(this);
    // The navigator is looked up before the page is created, so there is nothing to release when
    // it is missing.
    if (!nav)
        return;
    auto *page = new ShopPresentationPage(m_state->shopName, m_state->shopAddress, m_state->shopPhone,
                                          m_state->shopLogo, m_state->businessType, m_state->shopId);
    PageRoute *route = nav->push(page);
    QPointer<Setting> self(this);
    // A result of true makes the hub fetch the shop again. Going back without a result gives an
    // invalid QVariant, which reads as false and leaves the header as it is.
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (self && StillShown::isShown(self) && result.toBool())
            self->m_state->getShop();
    });
}

// Builds the sheet's content completely and then hands it to BottomSheet::open(). Every row closes
// the sheet before it acts, so the new page or message is not left under it.
void Setting::showFeaturesSheet()
{
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("featuresSheet"));
    auto *v = new QVBoxLayout(content);
    const int pad = desktop ? 20 : 16;
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(10);
    auto *handle = new TintFrame(content);
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::HintText);
    handle->setRadius(2);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    v->addWidget(Style::label(QStringLiteral("Fonctionnalités"), Style::Tone::Text, desktop ? 20 : 18, Style::Weight::Bold));
    QPointer<Setting> self(this);
    // The layer is looked up at the click, because the content is not inside one yet when this
    // function is made. The plain pointer is usable because the rows that call it are children of
    // that content.
    const auto closeSheet = [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    };

    // The test-data card, inactive until the sandbox state says otherwise.
    const bool active = SandboxService::isActive();
    auto *sandbox = new TapFrame([self, closeSheet] {
        closeSheet();
        if (self)
            self->push(new SandboxModePage);
    });
    sandbox->setObjectName(QStringLiteral("sandboxCard"));
    // The sandbox state is read once as the sheet opens and drives the colours and both texts
    // together; a later change is seen at the next opening.
    Style::setSurface(sandbox, active ? Style::Surface::Warning : Style::Surface::Card);
    auto *sh = new QHBoxLayout(sandbox);
    auto *flask = settingBadge(QStringLiteral("⚗"), active ? ColorRole::Warning : ColorRole::Accent, active ? 40 / 255.0 : 0.12, 18);
    flask->setRadius(8);
    flask->setContentsMargins(6, 6, 6, 6);
    sh->addWidget(flask);
    auto *st = new QVBoxLayout;
    st->addWidget(Style::label(active ? QStringLiteral("Mode essai actif") : QStringLiteral("Mode essai / bac à sable"),
                               Style::Tone::Text, 15, Style::Weight::Bold));
    st->addWidget(Style::label(active ? QStringLiteral("Effacez vos données de test avant la mise en service")
                                      : QStringLiteral("Testez puis supprimez ventes, produits et stock d'un coup"),
                               Style::Tone::Secondary, 12));
    sh->addLayout(st, 1);
    sh->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Text, 20));
    v->addWidget(sandbox);

    struct Entry {
        QString title, subtitle, icon, name;
        std::function<void()> action;
    };
    // Wraps a page's factory so that both the creation and the push happen on the next turn of the
    // event loop, after the click and the closing of the sheet. If the hub has gone by then, no
    // page is created at all.
    const auto later = [self](std::function<QWidget *()> make) {
        return [self, make] {
            QTimer::singleShot(0, [self, make] {
                if (self)
                    self->push(make());
            });
        };
    };
    // The order here is the order on screen. Rows that push a plain page go through later(), while
    // the options and support rows call a method of the hub directly.
    const QList<Entry> entries = {
        {QStringLiteral("Options (Caisse, Crédit, etc.)"), QStringLiteral("Activer/désactiver les fonctionnalités"),
         QStringLiteral("☰"), QStringLiteral("featureOptions"), [self] { if (self) self->openOptionsPage(); }},
        {QStringLiteral("Champs du formulaire produit"), QStringLiteral("Gérer les champs disponibles"),
         QStringLiteral("✎"), QStringLiteral("featureFormFields"), later([] { return new ProductFormFieldsPage; })},
        {QStringLiteral("Appareils connectés"), QStringLiteral("Voir et gérer les appareils"), QStringLiteral("▯"),
         QStringLiteral("featureDevices"), later([] { return new ConnectedDevicesPage; })},
        {QStringLiteral("Modifications non envoyées"), QStringLiteral("Voir et renvoyer ce que le serveur a refusé"),
         QStringLiteral("⚠"), QStringLiteral("featureSetAsideChanges"), later([] { return new SetAsideChangesPage; })},
        {QStringLiteral("POS"), QStringLiteral("Gérer les terminaux Point of Sale"), QStringLiteral("▤"),
         QStringLiteral("featurePos"), later([] { return new PosPage(); })},
        {QStringLiteral("Support WhatsApp"), QStringLiteral("Contacter le support"), QStringLiteral("☏"),
         QStringLiteral("featureWhatsApp"), [self] { if (self) self->openWhatsAppSupport(); }},
    };
    for (const Entry &e : entries) {
        // The action is copied into the row because the entries list is local and ends with this
        // method, long before a click.
        auto *row = new TapFrame([closeSheet, action = e.action] {
            closeSheet();
            action();
        });
        row->setObjectName(e.name);
        auto *h = new QHBoxLayout(row);
        h->addWidget(Style::label(e.icon, Style::Tone::Accent, 20));
        auto *t = new QVBoxLayout;
        t->addWidget(Style::label(e.title, Style::Tone::Text, 14, Style::Weight::Bold));
        t->addWidget(Style::label(e.subtitle, Style::Tone::Secondary, 12));
        h->addLayout(t, 1);
        v->addWidget(row);
    }
    BottomSheet::open(this, content, true, true);
}

void Setting::openWhatsAppSupport()
{
    const QString digits = supportPhoneDigits();
    QPointer<Setting> self(this);
    // Used for both failures below; it stays silent when the hub is gone or no longer shown.
    const auto say = [self](const QString &text) {
        if (self && StillShown::isShown(self))
            showSnackBar(self, text, SnackBar::Kind::Error, 2000);
    };
    if (digits.isEmpty()) {
        say(QStringLiteral("Impossible d'ouvrir WhatsApp"));
        return;
    }
    QUrl url(QStringLiteral("https://wa.me/") + digits);
    QUrlQuery query;
    // The message is encoded before it enters the query, so a shop called "A & B" has its & sent
    // as %26 and does not cut the text short. FullyEncoded and StrictMode then keep that encoding
    // as it is.
    query.addQueryItem(QStringLiteral("text"),
                       QString::fromLatin1(QUrl::toPercentEncoding(whatsAppMessage(m_state->shopName))));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    // The platform gives no "can open" answer beforehand: a refusal to open
    // is the answer.
    if (!QDesktopServices::openUrl(url))
        say(QStringLiteral("Impossible d'ouvrir WhatsApp"));
}

// Tries to open the dialler, and when the system refuses, shows the number so that the user can
// dial it by hand.
void Setting::callSupportPhone()
{
    const QString display = supportPhoneDisplay();
    const QUrl url(QStringLiteral("tel:") + supportPhoneDigits());
    // The empty test comes first so that a link without a number is never passed to the system.
    if (supportPhoneDigits().isEmpty() || !QDesktopServices::openUrl(url)) {
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("Appelez le ") + display, SnackBar::Kind::Info, 4000);
    }
}

// ---------------------------------------------------------------- layout

void Setting::rebuild()
{
    const double w = width();
    // Recorded before anything is built, so a resize event that arrives with the same width does
    // not start another rebuild.
    m_builtWidth = width();
    // Everything from the last build goes, the scroll area included, so no pointer to these
    // widgets may be kept across rebuilds and the scroll position starts again at the top.
    clearLayout(m_root);
    // The shop name stands for loaded data: without it only the busy bar is built. The state's
    // changed signal brings the method back here.
    if (!m_state->shopName) {
        auto *busy = new QProgressBar(this);
        busy->setObjectName(QStringLiteral("settingLoading"));
        // An equal minimum and maximum of 0 makes QProgressBar show endless activity instead of a
        // percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(48, 6);
        m_root->addStretch(1);
        m_root->addWidget(busy, 0, Qt::AlignCenter);
        m_root->addStretch(1);
        return;
    }
    m_root->addWidget(buildAppBar(w));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingScroll"));
    scroll->setWidgetResizable(true);
    // The tiles are sized from the screen width; the vertical bar must not
    // push the last column out of view.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget(scroll);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(holder);
    body->setObjectName(QStringLiteral("settingBody"));
    const double maxW = contentMaxWidth(w);
    body->setMaximumWidth(int(maxW));
    const WidthClass cls = widthClass(w);
    const bool wide = cls == WidthClass::Wide;
    const int side = int(sideMargin(w));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(side, wide ? 16 : 12, side, wide ? 40 : 32);
    v->setSpacing(0);
    v->addWidget(buildHeader(w));
    v->addSpacing(wide ? 14 : 12);
    v->addWidget(buildSupportCard(w));
    v->addSpacing(wide ? 28 : cls == WidthClass::Medium ? 24 : 20);
    // One place in the section depends on the trade: restaurants get "Tables", all others
    // "Inventaire", so the section has six tiles in both cases.
    const bool restaurant = m_state->businessType.value_or(QString()) == QLatin1String("5");
    v->addWidget(buildSection(QStringLiteral("▦"), QStringLiteral("Gestion"),
                              {QStringLiteral("Points de vente"), QStringLiteral("Utilisateurs"),
                               QStringLiteral("Businesses"), restaurant ? QStringLiteral("Tables") : QStringLiteral("Inventaire"),
                               QStringLiteral("Admin Stock"), QStringLiteral("Laboratoires")},
                              w));
    v->addSpacing(wide ? 32 : cls == WidthClass::Medium ? 28 : 24);
    v->addWidget(buildSection(QStringLiteral("☷"), QStringLiteral("Suivi Financier"),
                              {QStringLiteral("Caisses"), QStringLiteral("Crédit"), QStringLiteral("Factures"),
                               QStringLiteral("Dépenses"), QStringLiteral("Versements"), QStringLiteral("Statistiques")},
                              w));
    v->addSpacing(wide ? 48 : 32);
    // Spare height collects under the sections instead of spreading them apart.
    v->addStretch(1);
    outer->addStretch(0);
    // The body has the only stretch, so it takes the width first, up to its maximum; what is left
    // goes equally to the empty stretches on both sides. In a window of 2400 the body gets 1600
    // and each side 400.
    outer->addWidget(body, 1);
    outer->addStretch(0);
    scroll->setWidget(holder);
    m_root->addWidget(scroll, 1);
}

QWidget *Setting::buildAppBar(double w)
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("settingAppBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    bar->setFixedHeight(64);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(16, 8, 12, 8);
    const WidthClass cls = widthClass(w);
    const QString name = m_state->userName.value_or(QString());
    auto *title = Style::label(name.isEmpty() ? QStringLiteral("Paramètres") : name, Style::Tone::OnPrimary,
                               cls == WidthClass::Wide ? 22 : cls == WidthClass::Medium ? 20 : 18, Style::Weight::Bold);
    title->setObjectName(QStringLiteral("settingTitle"));
    h->addWidget(title, 1);
    const int iconSize = w >= 600 ? 26 : 24;
    // Makes one icon button, adds it to the bar and returns it for further changes. It captures
    // locals by reference, so it may only be used inside this method; the click handler is moved
    // into the connection and outlives it.
    const auto action = [&](const QString &glyph, const QString &tip, const QString &objectName,
                            std::function<void()> onClick) {
        auto *b = new QPushButton(glyph, bar);
        b->setObjectName(objectName);
        b->setToolTip(tip);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        Style::setButton(b, Style::Button::OnBrand);
        Style::setFont(b, iconSize);
        connect(b, &QPushButton::clicked, this, std::move(onClick));
        h->addWidget(b);
        return b;
    };
    // The theme switch: a sun in the dark ("Mode clair"), a moon otherwise;
    // it follows the mode whoever changes it.
    QPushButton *themeSwitch = action(QString(), QString(), QStringLiteral("themeSwitch"), [] { AppTheme::toggleDarkMode(); });
    // Sets symbol and tooltip together, since both describe the mode a click would switch to and
    // not the current one.
    const auto showMode = [themeSwitch] {
        const bool dark = AppTheme::themeMode() == ThemeMode::Dark;
        themeSwitch->setText(dark ? QStringLiteral("☀") : QStringLiteral("☾"));
        themeSwitch->setToolTip(dark ? QStringLiteral("Mode clair") : QStringLiteral("Mode sombre"));
    };
    // The button was created without text, so it needs this first call before any change of mode
    // is signalled.
    showMode();
    // The button is the context of the connection, so the connection ends when a rebuild deletes
    // the button, and showMode never runs with a dead pointer.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, themeSwitch, showMode);
    action(QStringLiteral("⚙"), QStringLiteral("Fonctionnalités"), QStringLiteral("featuresButton"),
           [this] { showFeaturesSheet(); });
    // Only hides the way to the console: the console's endpoints check the
    // user's rights on the server.
    if (m_state->getIsSuperAdmin()) {
        h->addSpacing(8);
        action(QStringLiteral("★"), QStringLiteral("Super Admin"), QStringLiteral("superAdminButton"),
               [this] { openAdmin(); });
    }
    h->addWidget(buildAvatar());
    return bar;
}

// Starts from a symbol and replaces it only once a picture has really been decoded. The stored
// text is tried as inline picture data first and then as a file name on the server; if neither
// works, the symbol stays and the button still opens the profile.
QWidget *Setting::buildAvatar()
{
    auto *button = new TapFrame([this] { openProfile(); });
    button->setObjectName(QStringLiteral("avatarButton"));
    button->setFixedSize(40, 40);
    auto *l = new QHBoxLayout(button);
    l->setContentsMargins(0, 0, 0, 0);
    auto *picture = new QLabel(QStringLiteral("☺"), button);
    Style::setFont(picture, 20);
    settingVeil(picture, 50 / 255.0, 90 / 255.0, 2, -1);
    picture->setObjectName(QStringLiteral("avatarPicture"));
    picture->setAlignment(Qt::AlignCenter);
    l->addWidget(picture);
    const QString avatar = m_state->avatar.value_or(QString()).trimmed();
    if (avatar.isEmpty() || avatar == QLatin1String("default.png"))
        return button;
    // Bytes that are not a readable picture change nothing. The avatarShown property is set only
    // after success, so it tells a real picture from the symbol.
    const auto setPicture = [picture](const QByteArray &bytes) {
        QPixmap pix;
        if (pix.loadFromData(bytes)) {
            // The size is the 40-pixel button less the 2-pixel edge on each side. Scaling by
            // expanding makes the shorter side 36, so a picture of 200 by 100 becomes 72 by 36 and
            // fills the space without bars.
            picture->setPixmap(pix.scaled(36, 36, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            picture->setProperty("avatarShown", true);
        }
    };
    // Text that looks like base64 but does not decode falls through to the file name attempt
    // below.
    if (avatar.size() > 20 && settingBase64Pattern().match(avatar).hasMatch()) {
        const auto decoded = QByteArray::fromBase64Encoding(avatar.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            setPicture(*decoded);
            return button;
        }
    }
    if (const auto url = avatarUrl(avatar)) {
        picture->setProperty("avatarUrl", url->toString());
        // The download can finish after a rebuild has deleted the label. setPicture holds a plain
        // pointer, so the guard must be tested before it is called.
        QPointer<QLabel> guard(picture);
        NetworkImageCache::instance().load(*url, QStringLiteral("avatar_") + url->fileName(),
                                           {{QByteArray("Accept"), QByteArray("image/*")}}, picture,
                                           [guard, setPicture](const NetworkImageCache::Result &r) {
                                               if (guard && r.ok())
                                                   setPicture(r.bytes);
                                           });
    }
    return button;
}

// Builds the brand card, all of which opens the shop presentation. It has no parent at first; the
// layout in rebuild() adopts it.
QWidget *Setting::buildHeader(double w)
{
    const WidthClass cls = widthClass(w);
    const bool wide = cls == WidthClass::Wide, medium = cls == WidthClass::Medium;
    auto *card = new TintFrame(nullptr, [this] { showShopPresentation(); });
    card->setBrandFill();
    card->setRadius(wide ? 28 : medium ? 24 : 20);
    card->setObjectName(QStringLiteral("headerCard"));
    card->setContentsMargins(0, wide ? 12 : 8, 0, wide ? 12 : 8);
    auto *h = new QHBoxLayout(card);
    const int pad = wide ? 24 : medium ? 20 : 16;
    h->setContentsMargins(pad, pad, pad, pad);
    h->setSpacing(16);
    const int logoSize = wide ? 90 : medium ? 85 : 75;
    const PreparedLogo logo = prepareLogo(m_state->shopLogo);
    // When prepareLogo() gives no name, the stored text is used so that resolveShopLogoUrl() has
    // the last word on whether there is something to load.
    const QString logoName = logo.name.value_or(m_state->shopLogo.value_or(QString()));
    QWidget *logoWidget = nullptr;
    // The order of the three cases matters: the placeholder when there is neither an address nor
    // picture bytes, then inline bytes, which win over an address, and the network image only when
    // an address was resolved.
    if (!resolveShopLogoUrl(logoName) && !(logo.inline_ && !logo.bytes.isEmpty())) {
        auto *placeholder = Style::label(QStringLiteral("⌂"), Style::Tone::Hint, 32);
        // A grey disc ringed in white on the brand card.
        Style::setPainted(placeholder, [] {
            Style::Painted look;
            look.fill = AppTheme::color(ColorRole::SurfaceVariant);
            look.edge = AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 120 / 255.0);
            look.edgeWidth = 3;
            look.radius = -1;
            return look;
        });
        placeholder->setObjectName(QStringLiteral("logoPlaceholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        logoWidget = placeholder;
    } else if (logo.inline_ && !logo.bytes.isEmpty()) {
        auto *img = new QLabel;
        img->setObjectName(QStringLiteral("logoInline"));
        QPixmap pix;
        pix.loadFromData(logo.bytes);
        img->setPixmap(pix.scaled(logoSize, logoSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        logoWidget = img;
    } else {
        auto *net = new ShopLogoNetworkImage(logoName);
        net->setObjectName(QStringLiteral("setting_logo_") + logoName);
        logoWidget = net;
    }
    // Applied to all three kinds of logo, so the text column starts at the same place whichever
    // was chosen.
    logoWidget->setFixedSize(logoSize, logoSize);
    h->addWidget(logoWidget, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *name = Style::label(m_state->shopName.value_or(QString()), Style::Tone::OnPrimary, wide ? 24 : medium ? 22 : 18,
                              Style::Weight::Bold);
    name->setObjectName(QStringLiteral("headerShopName"));
    texts->addWidget(name);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    const bool large = w >= 600;
    // A null chip is skipped, so a shop without a type or phone number leaves no empty bubble in
    // the row.
    if (QWidget *c = settingHeaderChip(QStringLiteral("▦"), typeLabel(m_state->businessType), large))
        chips->addWidget(c);
    if (QWidget *c = settingHeaderChip(QStringLiteral("☏"), m_state->shopPhone.value_or(QString()), large))
        chips->addWidget(c);
    chips->addStretch(1);
    texts->addLayout(chips);
    auto *address = Style::label(m_state->shopAddress ? *m_state->shopAddress : QStringLiteral("Adresse à renseigner"),
                                 Style::Tone::OnPrimary, wide ? 14 : medium ? 13 : 12);
    address->setObjectName(QStringLiteral("headerAddress"));
    address->setWordWrap(true);
    texts->addWidget(address);
    h->addLayout(texts, 1);
    if (wide) {
        auto *arrow = new QLabel(QStringLiteral("→"));
        Style::setFont(arrow, 22);
        Style::setVeil(arrow, 40 / 255.0, -1);
        arrow->setObjectName(QStringLiteral("headerArrow"));
        arrow->setFixedSize(36, 36);
        arrow->setAlignment(Qt::AlignCenter);
        h->addWidget(arrow, 0, Qt::AlignVCenter);
    }
    return card;
}

QWidget *Setting::buildSupportCard(double w)
{
    const WidthClass cls = widthClass(w);
    const bool large = w >= 600;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("supportCard"));
    Style::setSurface(card, Style::Surface::Card);
    auto *v = new QVBoxLayout(card);
    const int pad = cls == WidthClass::Wide ? 20 : cls == WidthClass::Medium ? 18 : 16;
    v->setContentsMargins(pad, pad, pad, pad);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("☏"));
    Style::setFont(icon, 22);
    Style::setBrandGradient(icon, 12);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(Style::label(QStringLiteral("Support Tevo"), Style::Tone::Text, large ? 18 : 17, Style::Weight::Bold));
    // The badge and the hours below are fixed texts; nothing here looks at the clock.
    auto *badge = settingBadge(QStringLiteral("● Disponible"), ColorRole::Income, 0.14, 11);
    badge->setOutline(1);
    badge->setRadius(10);
    badge->setContentsMargins(8, 2, 8, 2);
    badge->setObjectName(QStringLiteral("supportBadge"));
    titleRow->addWidget(badge);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    texts->addWidget(Style::label(QStringLiteral("Assistance technique, facturation ou prise en main."), Style::Tone::Secondary, 13));
    auto *hours = settingBadge(QStringLiteral("◷ Lun – Sam · 8h – 20h"), ColorRole::Accent, 0.1, 12);
    hours->setRadius(10);
    hours->setContentsMargins(8, 2, 8, 2);
    texts->addWidget(hours, 0, Qt::AlignLeft);
    top->addLayout(texts, 1);
    v->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(large ? 12 : 10);
    auto *wa = new QPushButton(QStringLiteral("✆ WhatsApp\nRéponse rapide"));
    wa->setObjectName(QStringLiteral("supportWhatsApp"));
    // WhatsApp's own green, white text on it in both modes.
    wa->setFlat(true);
    Style::setGradient(wa, AppTheme::brandColor(BrandMark::WhatsApp), AppTheme::hue(Hue::Teal, 700), 14);
    Style::setFont(wa, 0, Style::Weight::Bold);
    connect(wa, &QPushButton::clicked, this, [this] { openWhatsAppSupport(); });
    // The number is read while the card is being built, so a changed setting appears on the button
    // at the next rebuild, whereas a click reads it afresh. A dash stands in for a missing number.
    const QString display = supportPhoneDisplay();
    auto *call = new QPushButton(QStringLiteral("☏ Appeler\n") + (display.isEmpty() ? QStringLiteral("—") : display));
    call->setObjectName(QStringLiteral("supportCall"));
    Style::setButton(call, Style::Button::Outlined);
    connect(call, &QPushButton::clicked, this, [this] { callSupportPhone(); });
    buttons->addWidget(wa, 1);
    buttons->addWidget(call, 1);
    v->addLayout(buttons);
    return card;
}

QWidget *Setting::buildSection(const QString &icon, const QString &title, const QStringList &labels, double w)
{
    const WidthClass cls = widthClass(w);
    // One step of size per width class. From Wide to Narrow the spacing goes 16, 14, 12 and the
    // icon 20, 18, 16; the heading goes 18, 17, 15 because the last step takes off 3.
    const int step = cls == WidthClass::Wide ? 0 : cls == WidthClass::Medium ? 1 : 2;
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("section_") + title);
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16 - 2 * step);
    auto *head = new QHBoxLayout;
    head->setSpacing(16 - 2 * step);
    auto *i = settingBadge(icon, ColorRole::Accent, 0.12, 20 - 2 * step);
    i->setRadius(8);
    i->setContentsMargins(6, 6, 6, 6);
    head->addWidget(i);
    auto *heading = Style::label(title, Style::Tone::Text, 18 - (step == 2 ? 3 : step), Style::Weight::Bold);
    // font() gives the label's current font, so the spacing is set on a copy and has no effect
    // until setFont() puts it back.
    QFont spaced = heading->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    heading->setFont(spaced);
    head->addWidget(heading);
    head->addStretch(1);
    v->addLayout(head);

    const Grid grid = gridFor(w);
    auto *tiles = new QGridLayout;
    tiles->setHorizontalSpacing(int(grid.gap));
    tiles->setVerticalSpacing(int(grid.gap));
    // Must remain the same formula as in gridFor(), because the tile width used below was derived
    // from it.
    const double available = std::min(w, contentMaxWidth(w)) - 2 * sideMargin(w);
    int perRow = grid.columns;
    // Counts how many tiles really fit. A row of n tiles has n - 1 gaps, so one gap is added to
    // the space before dividing: at 800, (752 + 16) / (220 + 16) = 3.25 gives 3. The minimum of 1
    // protects the divisions by perRow below.
    if (!grid.twoPerRow)
        perRow = std::max(1, int((available + grid.gap) / (grid.tileWidth + grid.gap)));
    for (int k = 0; k < labels.size(); ++k) {
        // A width of 0 tells buildTile() not to fix the width, so that in the two-column layout
        // the tiles stretch with the grid.
        QWidget *tile = buildTile(labels[k], w, grid.twoPerRow ? 0 : grid.tileWidth);
        // With an odd number of labels the last tile would leave a hole beside it, so it spans
        // both columns: of five labels, index 4 lands in row 2, column 0 and takes the full row.
        const bool lastAlone = grid.twoPerRow && k == labels.size() - 1 && labels.size() % 2 == 1;
        tiles->addWidget(tile, k / perRow, k % perRow, 1, lastAlone ? 2 : 1);
    }
    // The column after the last tile is empty and takes all the leftover width, which keeps the
    // fixed tiles together on the left instead of spreading them out.
    if (!grid.twoPerRow)
        tiles->setColumnStretch(perRow, 1);
    v->addLayout(tiles);
    return section;
}

// Makes one clickable tile whose label serves as its text, its lookup key and the value passed to
// openTile(). It comes without a parent, and buildSection() places it in the grid.
QWidget *Setting::buildTile(const QString &label, double w, double tileWidth)
{
    const SettingHubTile *tileDef = settingTile(label);
    // This scale has four steps, unlike the three of buildSection(), because 1400 is a bound of
    // its own here. It is the index into the size tables below, so each of them needs exactly one
    // value per step.
    const int step = w >= 1400 ? 0 : w >= 1100 ? 1 : w >= 600 ? 2 : 3;
    static const int iconSizes[] = {36, 32, 28, 24}, labelSizes[] = {15, 14, 13, 12}, subSizes[] = {12, 11, 10, 10},
                     pads[] = {20, 16, 14, 12};
    // The label is copied into the handler, since the reference belongs to the caller's list.
    auto *tile = new TapFrame([this, label] { openTile(label); });
    tile->setProperty("tileWidth", tileWidth);
    Style::setSurface(tile, Style::Surface::Card);
    // replace() changes its string in place, so it works on a copy: "Points de vente" gives
    // "hubTile_Points_de_vente" while the visible label keeps its spaces.
    tile->setObjectName(QStringLiteral("hubTile_") + QString(label).replace(QLatin1Char(' '), QLatin1Char('_')));
    tile->setProperty("label", label);
    // The fraction is cut off, so 231.2 becomes 231 and a full row can never be wider than the
    // space computed for it.
    if (tileWidth > 0)
        tile->setFixedWidth(int(tileWidth));
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(pads[step], pads[step], pads[step], pads[step]);
    v->setSpacing(w >= 1100 ? 12 : 8);
    const QString glyph = label == QLatin1String("Businesses") ? QStringLiteral("⌂") : QString::fromUtf8(tileDef ? tileDef->icon : "•");
    auto *icon = settingBadge(glyph, ColorRole::Accent, 0.12, iconSizes[step]);
    // The box is 20 pixels larger than the symbol's font size, for instance 56 for a size of 36,
    // which leaves room around it at every step.
    icon->setFixedSize(iconSizes[step] + 20, iconSizes[step] + 20);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto *l = Style::label(label, Style::Tone::Text, labelSizes[step], Style::Weight::Bold);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    auto *s = Style::label(QString::fromUtf8(tileDef ? tileDef->subtitle : ""), Style::Tone::Secondary, subSizes[step]);
    s->setAlignment(Qt::AlignCenter);
    // Long subtitles wrap inside the tile; on a single line they would need more width than the
    // narrower tiles have.
    s->setWordWrap(true);
    v->addWidget(s);
    return tile;
}
