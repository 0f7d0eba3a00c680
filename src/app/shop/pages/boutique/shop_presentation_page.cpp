/*
 * Draws one shop's presentation page and runs its few actions: editing the shop, calling it,
 * copying its address, switching the merchant QR code, exporting that code as a PDF and opening
 * Tevo Store. What the page knows lives in one state object; rebuild reads it and replaces the
 * whole content of the scroll area, so an action changes the state first and then rebuilds. Values
 * arrive through the constructor, from preferences when settings change, and again from
 * preferences after a saved edit. The build methods return fresh widgets and keep nothing in them
 * that must survive. The logo text has to go through processLogo before a rebuild, since the
 * picture is drawn from that result.
 */
#include "shop/pages/boutique/shop_presentation_page.h"

#include "common/change_notifiers.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "services/socket/socket_service.h"
#include "shop/pages/boutique/editshop.h"
#include "shop/pages/caisse/payment_qr.h"
#include "ui/app_theme.h"
#include "ui/clear_layout.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/pictures/round_picture.h"
#include "ui/pictures/shop_logo_image.h"
#include "ui/pictures/widget_capture.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// Everything that must outlive a rebuild. Widgets inside the scroll area are thrown away and made
// anew, so a value kept only in one of them, such as a ticked box, would be lost at the next
// change.
class ShopPresentationState
{
public:
    // The values the page was opened with. They are set once in the constructor and serve as the
    // fallback when no re-read value below is present.
    std::optional<QString> name, address, phone, logo, typebise, shopid;
    // Re-read from the preferences after a saved edit.
    std::optional<QString> reName, reAddress, rePhone, reLogo, reTypebise;
    // The outcome of processLogo for the current displayLogo. It is not computed on demand:
    // whatever changes the logo text must refresh this before it calls rebuild, as the constructor
    // and reloadShopIdentityFromPrefs do.
    ShopPresentationPage::Logo processed;

    // The "tevostore" preference as last read. Absent and empty both count as no active store in
    // buildTevoStoreTab.
    std::optional<QString> marketplaceValue;
    // A copy of the shop's QrcodeMarchand switch. updateQrcodeMarchand changes it ahead of the
    // preference and reads the switch back if the write fails.
    bool merchantCodeEnabled = false;
    // True from the moment updateQrcodeMarchand accepts a change until it ends. It turns away a
    // second call in between and disables the buttons built during that time.
    bool merchantCodeBusy = false;
    // The tick of the conditions box, kept here because the box itself is destroyed by each
    // rebuild, for instance when the user looks at the other tab and comes back.
    bool conditionsAccepted = false;
    // 0 shows the merchant code; another value shows Tevo Store. The buttons pass 0 and 1.
    int servicesTab = 0;

    // Made once in the constructor and kept for the page's life. Only the widget inside it is
    // exchanged.
    QScrollArea *scroll = nullptr;
    std::optional<bool> builtDesktop; // the layout the view was last built for
    QWidget *qrCard = nullptr; // the payment QR card on screen, when shown
};

namespace {

// Tevo Store's own reds, the same in both modes.
Tint storeRed()
{
    return AppTheme::brandColor(BrandMark::TevoStore);
}

Tint storeDarkRed()
{
    return AppTheme::brandColor(BrandMark::TevoStoreDeep);
}

// Wrapping is on for each label made here, so long text grows downwards instead of widening the
// page, whose horizontal scroll bar is off. The name is optional and is needed only where the
// label has to be found again.
QLabel *presentationLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                          const QString &name = {})
{
    QLabel *label = Style::label(text, tone, px, weight, parent);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A glyph on a pale rounded square of its tint.
TintBadge *presentationBadge(const QString &glyph, const Tint &tint, int px, int padding, QWidget *parent)
{
    auto *badge = TintBadge::chip(glyph, tint, TintBadge::Ground::Pale, parent);
    badge->setRadius(8);
    badge->setContentsMargins(padding, padding, padding, padding);
    Style::setFont(badge, px);
    return badge;
}

// The band over the page's top: the business type's gradient with two faint discs.
class PresentationBand : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The brand gradient comes with its own end points; they are replaced by the widget's
        // corners so the colours run from top left to bottom right of whatever size the band has.
        QLinearGradient gradient = AppTheme::primaryGradient();
        gradient.setStart(0, 0);
        gradient.setFinalStop(width(), height());
        p.fillRect(rect(), gradient);
        p.setPen(Qt::NoPen);
        QColor veil = AppTheme::color(ColorRole::OnPrimary);
        // 26 of 255 is about a tenth, which keeps the title and the buttons over the discs
        // readable.
        veil.setAlpha(26);
        p.setBrush(veil);
        p.drawEllipse(QPointF(width() - 40, -30), 130, 130);
        // The centre lies 20 below the band, so only the top of the disc shows. With a band 104
        // high the centre is at 124 and the disc begins at 124 - 90 = 34.
        p.drawEllipse(QPointF(30, height() + 20), 90, 90);
    }
};

// One of the two tabs of the services card: the chosen one on a pale panel
// of its colour, edged with it.
class PresentationTabButton : public QPushButton
{
public:
    // The selection is fixed for the button's life. A change of tab goes through setServicesTab,
    // whose rebuild makes new buttons, so there is no setter and no repaint to ask for.
    PresentationTabButton(const QString &text, const Tint &accent, bool selected, QWidget *parent)
        : QPushButton(text, parent), m_accent(accent), m_selected(selected)
    {
        Style::setFont(this, 14, selected ? Style::Weight::Bold : Style::Weight::Normal);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // QPushButton's own painting is not called, so the panel, the edge and the text all come
        // from here. A new visual state for these tabs has to be drawn in this method.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QColor fill = m_accent.color();
            // The fill is stronger in dark mode, where the lighter tint would hardly stand out
            // from the card.
            fill.setAlphaF(AppTheme::themeMode() == ThemeMode::Dark ? 0.22 : 0.12);
            QColor edge = m_accent.color();
            edge.setAlphaF(0.5);
            p.setPen(QPen(edge, 1));
            p.setBrush(fill);
            // Half a pixel is taken off each side because a one-pixel pen is centred on its path:
            // on the bare rectangle half of the edge would fall outside the widget and be cut off.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
        p.setPen(m_selected ? m_accent.ink() : AppTheme::color(ColorRole::SecondaryText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Tint m_accent;
    bool m_selected;
};

// A quick action: filled with the brand colour, or outlined with it.
QPushButton *presentationQuickAction(const QString &icon, const QString &label, bool desktop, bool filled, QWidget *parent)
{
    QPushButton *button =
        Style::button(icon + QStringLiteral("  ") + label, filled ? Style::Button::Primary : Style::Button::Outlined, parent);
    button->setFixedHeight(desktop ? 48 : 44);
    Style::setFont(button, desktop ? 15 : 14, Style::Weight::Bold);
    return button;
}

// A status: a pale capsule of its colour, edged with it; the text is `name`Text.
QWidget *presentationPill(const QString &text, const Tint &tint, QWidget *parent, const QString &name)
{
    auto *pill = new QWidget(parent);
    pill->setObjectName(name);
    auto *h = new QHBoxLayout(pill);
    h->setContentsMargins(0, 0, 0, 0);
    auto *label = TintBadge::chip(text, tint, TintBadge::Ground::Pale, pill);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setRadius(10);
    label->setOutline(1);
    label->setContentsMargins(10, 3, 10, 3);
    Style::setFont(label, 12, Style::Weight::Bold);
    h->addWidget(label);
    return pill;
}

} // namespace

// Order matters here. The scroll area must exist before rebuild, which puts its content into it,
// and the logo must be processed before rebuild draws it. The first rebuild uses the values passed
// in; loadTevoStoreInfo then reads the preferences and builds once more with the store and
// merchant states filled in.
ShopPresentationPage::ShopPresentationPage(const std::optional<QString> &name, const std::optional<QString> &address,
                                           const std::optional<QString> &phone, const std::optional<QString> &logo,
                                           const std::optional<QString> &businessType, const std::optional<QString> &shopId,
                                           QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<ShopPresentationState>())
{
    setObjectName(QStringLiteral("ShopPresentationPage"));
    m_state->name = name;
    m_state->address = address;
    m_state->phone = phone;
    m_state->logo = logo;
    m_state->typebise = businessType;
    m_state->shopid = shopId;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_state->scroll = new QScrollArea(this);
    m_state->scroll->setObjectName(QStringLiteral("presentationScroll"));
    m_state->scroll->setWidgetResizable(true);
    m_state->scroll->setFrameShape(QFrame::NoFrame);
    m_state->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An unfilled viewport lets the page's own surface show behind the content.
    m_state->scroll->viewport()->setAutoFillBackground(false);
    Style::setSurface(this, Style::Surface::Page);
    outer->addWidget(m_state->scroll);

    m_state->processed = processLogo(displayLogo());
    rebuild();
    loadTevoStoreInfo();
    // The page is the context object, so the connection ends with it and the lambda cannot run on
    // a destroyed page.
    connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this, [this] { loadTevoStoreInfo(); });
}

// Defined here and not in the class because unique_ptr needs the complete ShopPresentationState to
// delete it, and that class is known only in this file.
ShopPresentationPage::~ShopPresentationPage() = default;

// ------------------------------------------------------------------ values

ShopPresentationPage::Logo ShopPresentationPage::processLogo(const QString &logoText)
{
    // The result holds picture bytes, or a file name, or neither; never both. Neither means the
    // placeholder: that is the answer for blank text, for "default.png" and for a data URI with
    // nothing after its comma.
    Logo out;
    QString t = logoText.trimmed();
    if (t.isEmpty() || t == QLatin1String("default.png"))
        return out;
    if (t.startsWith(QLatin1String("data:image"))) {
        // Only what follows the last comma is the payload. For "data:image/png;base64,AAAA" this
        // leaves "AAAA"; a data URI without a comma stays whole and goes on to the tests below.
        const qsizetype comma = t.lastIndexOf(u',');
        if (comma >= 0)
            t = t.mid(comma + 1);
    }
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    // Plain names can be made of base64 characters too, so the alphabet alone does not decide. A
    // short word such as "logo" fails the length test and stays a name, and
    // "shop-logo-number-12.png" fails the pattern because of its dashes and dot. Only text longer
    // than 20 characters and wholly in the alphabet is tried as base64.
    if (!t.isEmpty() && t != QLatin1String("default.png") && !t.contains(QLatin1String("default.png")) && t.size() > 20
        && base64.match(t).hasMatch()) {
        // Standard base64 comes in whole groups of four.
        const auto decoded = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && t.size() % 4 == 0) {
            out.bytes = *decoded;
            Log::ok(QStringLiteral("Logo décodé depuis base64"));
        } else {
            Log::write(QStringLiteral("❌ Erreur décodage base64 logo: données base64 invalides"));
            // Text that looked like base64 but did not decode is kept as a file name instead of
            // being dropped. A name of 22 letters takes this way: 22 is not a multiple of 4.
            out.fileName = t;
        }
        return out;
    }
    if (!t.isEmpty() && t != QLatin1String("default.png")) {
        out.fileName = t;
        Log::ok(QStringLiteral("Logo traité comme nom de fichier: ") + t);
    }
    return out;
}

// Groups a nine-digit number as 2-3-2-2, after dropping one leading zero from a ten-digit one.
// "077-123-45-67" gives 0771234567, then 771234567, then "77 123 45 67". With another count of
// digits, as when a country code is included, the text is returned as typed, only trimmed. The
// result is for display and is not what gets dialled.
QString ShopPresentationPage::formatPhoneDisplay(const QString &phone)
{
    QString digits;
    // isDigit also accepts the digits of other scripts; the bound at 128 keeps the ASCII ones
    // only.
    for (const QChar c : phone)
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
    if (digits.size() == 10 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits.size() == 9)
        return digits.left(2) + u' ' + digits.mid(2, 3) + u' ' + digits.mid(5, 2) + u' ' + digits.mid(7, 2);
    return phone.trimmed();
}

// Keeps ASCII digits and plus signs and drops spaces, dots and dashes: "77 123 45 67" becomes
// "tel:771234567". Text without one of the kept characters gives an empty string, which callPhone
// takes as nothing to dial.
QString ShopPresentationPage::telAddress(const QString &phone)
{
    QString kept;
    for (const QChar c : phone)
        if ((c.isDigit() && c.unicode() < 128) || c == u'+')
            kept += c;
    return kept.isEmpty() ? QString() : QStringLiteral("tel:") + kept;
}

// Turns a stored code into a French label: "4" reads labels[3], "Pharmacie". The position in the
// table is the code, so entries must not be reordered, and a new one also needs the upper bound
// raised. An unknown code is returned unchanged, and an empty one gives an empty label, for which
// buildHeroCard shows no chip.
QString ShopPresentationPage::typeLabel(const QString &code)
{
    static const char *labels[] = {"Boutique", "Quincaillerie", "Salon", "Pharmacie", "Restaurant", "Pressing"};
    bool ok = false;
    const int n = code.toInt(&ok);
    if (code.isEmpty())
        return {};
    // Comparing with the number written back accepts only the plain form. "03" parses to 3 but
    // differs from "3", so it is returned as it stands.
    if (ok && n >= 1 && n <= 6 && code == QString::number(n))
        return QString::fromUtf8(labels[n - 1]);
    return code;
}

QString ShopPresentationPage::qrCodeLogoPath(const QString &businessType)
{
    return PaymentQr::logoAsset(businessType);
}

// The five display getters share one rule: a re-read value wins as soon as it is present, even if
// its text is empty, and only an absent one falls back to the constructor's value. A field emptied
// in the editor therefore shows as empty and the old text does not come back.
QString ShopPresentationPage::displayName() const { return m_state->reName ? *m_state->reName : m_state->name.value_or(QString()); }
QString ShopPresentationPage::displayAddress() const
{
    return m_state->reAddress ? *m_state->reAddress : m_state->address.value_or(QString());
}
QString ShopPresentationPage::displayPhone() const { return m_state->rePhone ? *m_state->rePhone : m_state->phone.value_or(QString()); }
QString ShopPresentationPage::displayLogo() const { return m_state->reLogo ? *m_state->reLogo : m_state->logo.value_or(QString()); }
QString ShopPresentationPage::displayTypebise() const
{
    return m_state->reTypebise ? *m_state->reTypebise : m_state->typebise.value_or(QString());
}
const ShopPresentationPage::Logo &ShopPresentationPage::logo() const { return m_state->processed; }
bool ShopPresentationPage::merchantCodeEnabled() const { return m_state->merchantCodeEnabled; }
bool ShopPresentationPage::merchantCodeBusy() const { return m_state->merchantCodeBusy; }
int ShopPresentationPage::servicesTab() const { return m_state->servicesTab; }
std::optional<QString> ShopPresentationPage::marketplaceValue() const { return m_state->marketplaceValue; }

QString ShopPresentationPage::tevoStoreLink()
{
    return Settings::instance().value(QStringLiteral("TEVO_STORE_APP_URL")).trimmed();
}

// Falls back to the host of the API address when no store domain is configured, so the line
// "Disponible sur" still names a host if the API address has one.
QString ShopPresentationPage::tevoStoreDomain()
{
    const QString domain = Settings::instance().value(QStringLiteral("TEVO_STORE_DOMAIN")).trimmed();
    return domain.isEmpty() ? Settings::instance().apiUrl().host() : domain;
}

// The page's own shop comes first, then the session's current shop. The result can still be empty,
// and callers check for that before they use it to read or write a switch.
QString ShopPresentationPage::resolvedShopId() const
{
    if (m_state->shopid && !m_state->shopid->isEmpty())
        return *m_state->shopid;
    return CurrentSession::shopId().value_or(QString());
}

// ------------------------------------------------------------------ loading

void ShopPresentationPage::loadTevoStoreInfo()
{
    // Runs once from the constructor and again on each settings change. It reads the store and
    // merchant states only; the name, address, phone and logo are left to
    // reloadShopIdentityFromPrefs.
    Preferences &prefs = Preferences::instance();
    m_state->marketplaceValue = prefs.getString(QStringLiteral("tevostore"));
    const QString shop = resolvedShopId();
    m_state->merchantCodeEnabled =
        !shop.isEmpty() && FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, shop);
    logShopInfo();
    rebuild();
}

// Called after a saved edit, when the preferences hold newer values than the constructor's. Each
// field is overwritten, including with an absent value, in which case the getters fall back to
// what the page was opened with.
void ShopPresentationPage::reloadShopIdentityFromPrefs()
{
    Preferences &prefs = Preferences::instance();
    m_state->reName = CurrentSession::shopName(prefs);
    m_state->reAddress = CurrentSession::shopAddress(prefs);
    m_state->rePhone = CurrentSession::shopPhone(prefs);
    m_state->reLogo = CurrentSession::shopLogo(prefs);
    m_state->reTypebise = CurrentSession::businessType(prefs);
    const QString shop = resolvedShopId();
    m_state->merchantCodeEnabled =
        !shop.isEmpty() && FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, shop);
    // Must follow the assignment of reLogo, which displayLogo reads, and come before rebuild,
    // which draws the processed result. In another order the page would show the previous logo.
    m_state->processed = processLogo(displayLogo());
    rebuild();
}

// Writes the values the page was opened with, not the re-read ones. The "Non défini" wording
// stands for an absent value only; one that is present but empty is written as an empty text.
void ShopPresentationPage::logShopInfo() const
{
    const QString rule(55, QChar(0x2550));
    auto value = [](const std::optional<QString> &v, const char *none) { return v ? *v : QString::fromUtf8(none); };
    Log::write(rule);
    Log::write(QStringLiteral("🏪 INFORMATIONS DE LA BOUTIQUE"));
    Log::write(rule);
    Log::write(QStringLiteral("📛 Nom: ") + value(m_state->name, "Non défini"));
    Log::write(QStringLiteral("📍 Adresse: ") + value(m_state->address, "Non définie"));
    Log::write(QStringLiteral("📞 Téléphone: ") + value(m_state->phone, "Non défini"));
    Log::write(QStringLiteral("🖼️  Logo: ") + value(m_state->logo, "Non défini"));
    Log::write(QStringLiteral("🏷️  Type: ") + value(m_state->typebise, "Non défini") + QStringLiteral(" (")
               + typeLabel(m_state->typebise.value_or(QString())) + QStringLiteral(")"));
    Log::write(QStringLiteral("🆔 Shop ID: ") + value(m_state->shopid, "Non défini"));
    Log::write(QStringLiteral("🛒 Tevo Store: ") + value(m_state->marketplaceValue, "Non défini"));
    Log::write(rule);
}

// ------------------------------------------------------------------ actions

void ShopPresentationPage::setServicesTab(int tab)
{
    // A tap on the tab already shown ends here, which spares a full rebuild.
    if (tab == m_state->servicesTab)
        return;
    m_state->servicesTab = tab;
    rebuild();
}

void ShopPresentationPage::openEditShop()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // When the logo shown is empty, the one the page was opened with is handed to the editor
    // instead. If that is empty too, the editor gets no value at all, not an empty string.
    const QString logoText = displayLogo().isEmpty() ? m_state->logo.value_or(QString()) : displayLogo();
    PageRoute *route = nav->push(new EditShop(logoText.isEmpty() ? std::nullopt : std::optional<QString>(logoText)));
    QPointer<ShopPresentationPage> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // The route may close when this page is gone or no longer on screen, or without a saved
        // change. Only a true result on a page still shown goes further.
        if (!self || !StillShown::isShown(self) || !result.toBool())
            return;
        // The state is refreshed first, because pop(true) then closes this page as well and hands
        // the true result on to whoever opened it. Nothing may touch the page after that pop.
        self->reloadShopIdentityFromPrefs();
        if (Navigator *n = Navigator::of(self))
            n->pop(true);
    });
}

// Takes the number as stored, not as displayed. One with nothing to dial is ignored without a
// message, and a failure to open the address is only logged.
void ShopPresentationPage::callPhone(const QString &phone)
{
    const QString address = telAddress(phone);
    if (address.isEmpty())
        return;
    if (!FileOpener::openUrl(QUrl(address)))
        Log::write(QStringLiteral("⚠️ Appel impossible: aucune application pour ") + address);
}

void ShopPresentationPage::copyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    // The message speaks of an address, so this method suits the address row only. The store link
    // has its own handler in buildTevoStoreTab.
    showSnackBar(this, QStringLiteral("✓  Adresse copiée"), SnackBar::Kind::Success, 2000);
}

void ShopPresentationPage::openTevoStoreExternal()
{
    const QUrl url(tevoStoreLink());
    // A bare host name parses as a valid relative URL, so validity alone is not enough and a
    // scheme is required as well. openUrl stands last in the chain and is tried only when the
    // checks before it pass; a missing setting, a malformed link and a failed opening all end in
    // the same message.
    if (!url.isValid() || url.isEmpty() || url.scheme().isEmpty() || !FileOpener::openUrl(url)) {
        showSnackBar(this, QStringLiteral("Impossible d'ouvrir Tevo Store"), SnackBar::Kind::Warning, 4000);
    }
}

// Turns the merchant code on or off for the resolved shop. The new state is shown at once, then
// written to the preferences; a failed write is undone from what the preferences say. Both
// outcomes reach the last two lines, which clear the busy flag and rebuild. A return added in
// between would leave the buttons disabled and turn away later calls.
void ShopPresentationPage::updateQrcodeMarchand(bool enabled)
{
    if (m_state->merchantCodeBusy)
        return;
    const QString shop = resolvedShopId();
    // Checked before the busy flag is raised, so leaving here has nothing to undo.
    if (shop.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible d'activer : boutique non identifiée"), SnackBar::Kind::Error, 4000);
        return;
    }
    m_state->merchantCodeBusy = true;
    m_state->merchantCodeEnabled = enabled;
    rebuild();
    Preferences &prefs = Preferences::instance();
    const QString key = FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::QrcodeMarchand), shop);
    if (prefs.setBool(key, enabled)) {
        // The preference must be written before this signal. The page listens to it too, and
        // loadTevoStoreInfo answers by reading the switch back: signalled earlier, it would find
        // the old value and overwrite the new state.
        Commons::settingsChangeNotifier().bump();
        Json settings = Json::object();
        // The synchronised setting travels as the text "1" or "0", while the local preference is a
        // boolean.
        settings["qrcode_marchand"] = enabled ? "1" : "0";
        SocketService::instance().emitSettingsSync(settings, shop);
        showSnackBar(this, enabled ? QStringLiteral("Code marchand activé") : QStringLiteral("Code marchand désactivé"),
                     SnackBar::Kind::Success, 4000);
    } else {
        Log::write(QStringLiteral("❌ Erreur activation code marchand: écriture de la préférence impossible"));
        // Reads the switch again instead of negating the request, so the page shows what is really
        // stored even if the request equalled the old value.
        m_state->merchantCodeEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, shop);
        showSnackBar(this, QStringLiteral("Erreur lors de la mise à jour"), SnackBar::Kind::Error, 4000);
    }
    m_state->merchantCodeBusy = false;
    rebuild();
}

// Makes the PDF in stages: draw the card, capture it as PNG, compose the page, write the file. The
// error text is the gate between them: once it is set, the later stages are skipped and the
// failure is reported at the end. Returns the path of the written file, or an empty string on
// failure.
QString ShopPresentationPage::downloadQrCodePdf(const QString &shopId)
{
    // The card is drawn anew for the page, whatever the screen shows now:
    // the PDF never depends on the tab still being open.
    QString error;
    // Declared outside the block below so that the picture outlives the card, which is destroyed
    // as soon as the block ends.
    QByteArray png;
    {
        const QString link = PaymentQr::secureLink(shopId);
        // The card has no parent, so the unique_ptr is its only owner and it never appears on
        // screen. An empty displayed type falls back to the one the page was opened with, as in
        // buildMerchantTab, which keeps the printed card and the shown one alike.
        std::unique_ptr<QFrame> card(PaymentQr::card(link, displayTypebise().isEmpty() ? m_state->typebise.value_or(QString())
                                                                                        : displayTypebise(),
                                                     PlatformAdaptive::isDesktop(this), nullptr));
        // Paper: black on white whatever the mode the screen is in.
        Style::setPaperLook(card.get());
        // A widget that was never shown has not been laid out. Without this step the capture would
        // take it at a default size instead of the size its content needs.
        card->adjustSize();
        auto *code = card->findChild<QLabel *>(QStringLiteral("paymentQrImage"));
        // A card without its image label, or with a null pixmap in it, means the code itself is
        // missing. Stopping here avoids a PDF that looks right but cannot be scanned.
        if (!code || code->pixmap().isNull()) {
            error = QStringLiteral("QR code impossible à dessiner");
        } else {
            png = WidgetCapture::capturePng(card.get(), 3.0);
            if (png.isEmpty())
                error = QStringLiteral("capture du QR code vide");
            else
                Log::ok(QStringLiteral("QR Code capturé: %1 bytes").arg(png.size()));
        }
    }
    PaymentQr::ShopPdfHeader header;
    header.name = displayName();
    header.typeLabel = typeLabel(displayTypebise());
    // Only a logo held as bytes goes into the PDF. One known by file name is not fetched here, so
    // the header's picture stays null. Bytes that cannot be read are logged and do not stop the
    // export.
    if (m_state->processed.bytes) {
        header.logo.loadFromData(*m_state->processed.bytes);
        if (header.logo.isNull())
            Log::write(QStringLiteral("❌ Erreur création logo PDF: image illisible"));
    }
    QString path;
    if (error.isEmpty()) {
        // One reading of the clock serves both the date passed for the page and the milliseconds
        // of the file name, so the two cannot disagree around midnight.
        const QDateTime now = Clock::now();
        const QByteArray bytes = PaymentQr::shopPdf(header, png, now.date(), &error);
        if (error.isEmpty())
            path = PaymentQr::writeNewFile([&shopId](qint64 ms) { return PaymentQr::exportPdfPath(shopId, ms); },
                                           now.toMSecsSinceEpoch(), bytes, &error);
    }
    if (!error.isEmpty()) {
        Log::write(QStringLiteral("❌ Erreur génération PDF: ") + error);
        // The message needs a page on screen, so it is skipped when the user has moved on; the log
        // line above is written either way.
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("⚠  Erreur lors de la génération du PDF: ") + error, SnackBar::Kind::Error, 3000);
        return {};
    }
    // The file is opened even if the page is no longer shown; only the message depends on that.
    FileOpener::open(path);
    if (StillShown::isShown(this))
        showSnackBar(this, QStringLiteral("✓  PDF généré avec succès ! Utilisez les options de partage de votre appareil."),
                     SnackBar::Kind::Success, 3000);
    return path;
}

// ------------------------------------------------------------------ view

void ShopPresentationPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the size crosses between the phone and desktop layouts; other resizes are
    // left to the layouts. rebuild records the new layout before it creates widgets, so a further
    // resize in the same layout does not start another one.
    if (m_state->builtDesktop != PlatformAdaptive::isDesktop(this))
        rebuild();
}

// Builds the whole content from the state and swaps it in, keeping the scroll position. Pointers
// to widgets of the former content must not be used afterwards, and a value typed or ticked there
// has to be in the state beforehand.
void ShopPresentationPage::rebuild()
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    m_state->builtDesktop = desktop;
    // On the first build the scroll area holds nothing yet, so the position starts at 0.
    const int scrollY = m_state->scroll->widget() ? m_state->scroll->verticalScrollBar()->value() : 0;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("presentationContent"));
    Style::setSurface(content, Style::Surface::Page);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 24);
    v->setSpacing(0);
    const int logoSize = desktop ? 96 : 80;
    // The band, with the logo straddling its lower edge.
    auto *top = new QWidget(content);
    const int bandHeight = desktop ? 156 : 104;
    // The extra half logo leaves room for the part of the ring below the band. On desktop 156 + 48
    // = 204: the ring, 96 high and placed at the bottom, spans 108 to 204, so its centre falls on
    // the band's edge at 156. On a phone it spans 64 to 144, around 104.
    top->setFixedHeight(bandHeight + logoSize / 2);
    auto *band = new PresentationBand(top);
    band->setObjectName(QStringLiteral("presentationBand"));
    // The band is placed by hand, outside the layout, so the header and the ring can lie over it.
    // Its fixed width covers windows up to 4000 pixels without following their resizes; the parent
    // clips the surplus. It must be created before the ring to stay underneath.
    band->setGeometry(0, 0, 4000, bandHeight);
    auto *bandLayout = new QVBoxLayout(top);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->setSpacing(0);
    bandLayout->addWidget(buildHeader(desktop));
    bandLayout->addStretch(1);
    auto *ring = new TintFrame(top);
    ring->setObjectName(QStringLiteral("presentationLogoRing"));
    ring->setFixedSize(logoSize, logoSize);
    ring->setFill(ColorRole::Surface);
    ring->setBorder(ColorRole::Primary, 1.0, 2);
    ring->setRadius(logoSize / 2);
    auto *ringLayout = new QVBoxLayout(ring);
    ringLayout->setContentsMargins(5, 5, 5, 5);
    // The ring's margins take 5 on each side, so the picture gets 10 less than the ring: 86 on
    // desktop and 70 on a phone.
    ringLayout->addWidget(buildLogoWidget(logoSize - 10));
    bandLayout->addWidget(ring, 0, Qt::AlignHCenter);
    v->addWidget(top);

    auto *body = new QWidget(content);
    auto *bv = new QVBoxLayout(body);
    const int pad = int(PlatformAdaptive::horizontalPadding(this));
    bv->setContentsMargins(desktop ? pad : 16, desktop ? 12 : 10, desktop ? pad : 16, 0);
    bv->setSpacing(desktop ? 20 : 16);
    bv->addWidget(buildHeroCard(desktop));
    bv->addWidget(buildServicesSection(desktop));
    v->addWidget(body);
    v->addStretch(1);

    // setWidget would delete the former content on the spot. This method is often reached from a
    // click on a button inside that content, whose handler is still running, so the old widget is
    // first taken out and then deleted later, from the event loop.
    QWidget *old = m_state->scroll->takeWidget();
    m_state->scroll->setWidget(content);
    if (old)
        old->deleteLater();
    // The scroll bar's range follows the new content only once it is laid out; set now, the value
    // would be clamped to an outdated range. The zero timer waits for the next turn of the event
    // loop. If the new content is shorter, the bar limits the value to its end.
    QTimer::singleShot(0, m_state->scroll, [scroll = QPointer<QScrollArea>(m_state->scroll), scrollY] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrollY);
    });
}

QWidget *ShopPresentationPage::buildHeader(bool desktop)
{
    auto *bar = new QWidget;
    bar->setFixedHeight(desktop ? 64 : 56);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(8, 0, 12, 0);
    QPushButton *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("backButton"));
    Style::setFont(back, 22);
    // Closes the page without a result, unlike the pop(true) that follows a saved edit in
    // openEditShop.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    h->addWidget(back);
    h->addWidget(Style::label(QStringLiteral("Présentation"), Style::Tone::OnPrimary, desktop ? 20 : 18, Style::Weight::Bold, bar), 1);
    QPushButton *edit = Style::button(desktop ? QStringLiteral("✎  Éditer") : QStringLiteral("✎"), Style::Button::OnBrand, bar);
    edit->setObjectName(QStringLiteral("toolbarEditButton"));
    edit->setToolTip(QStringLiteral("Éditer"));
    Style::setFont(edit, desktop ? 15 : 20);
    connect(edit, &QPushButton::clicked, this, &ShopPresentationPage::openEditShop);
    h->addWidget(edit);
    return bar;
}

// The mask is cut for exactly this size, so it relies on buildLogoPicture giving each widget it
// returns that same fixed size. A new kind of picture has to do so too, or the circle would cut it
// off centre.
QWidget *ShopPresentationPage::buildLogoWidget(int size)
{
    QWidget *shown = buildLogoPicture(size);
    // Clipped to the circle, whatever draws it.
    shown->setMask(QRegion(0, 0, size, size, QRegion::Ellipse));
    return shown;
}

// Picks the logo in three steps: decoded bytes, then a file name with at least one address to try,
// then the placeholder. Bytes that are no readable picture are logged and lead to the placeholder.
QWidget *ShopPresentationPage::buildLogoPicture(int size)
{
    const QString text = displayLogo();
    if (!text.isEmpty() && text != QLatin1String("default.png")) {
        if (m_state->processed.bytes) {
            QImage image;
            if (image.loadFromData(*m_state->processed.bytes)) {
                auto *circle = new RoundPicture;
                circle->setImage(image);
                circle->setObjectName(QStringLiteral("presentationLogoImage"));
                circle->setFixedSize(size, size);
                return circle;
            }
            Log::write(QStringLiteral("❌ Erreur affichage logo base64: image illisible"));
        } else if (const std::optional<QString> &file = m_state->processed.fileName;
                   file && !file->isEmpty() && *file != QLatin1String("default.png")
                   && !resolveShopLogoUrlCandidates(*file).isEmpty()) {
            // Reached only when the name yields at least one candidate address, so a name that
            // leads nowhere shows the placeholder at once instead of an attempt to load it.
            auto *network = new ShopLogoNetworkImage(*file);
            network->setProperty("viewKey", QStringLiteral("shop_logo_") + *file);
            network->setFixedSize(size, size);
            return network;
        }
    }
    QWidget *placeholder = shopLogoPlaceholder();
    placeholder->setFixedSize(size, size);
    return placeholder;
}

// Builds the card with the name, the type, the contact rows and the two quick actions. Missing
// values change its shape: no type means no chip, no phone means no call button, and a hint
// replaces the rows when phone and address are both empty.
QWidget *ShopPresentationPage::buildHeroCard(bool desktop)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("heroCard"));
    Style::setSurface(card, Style::Surface::Card);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(desktop ? 24 : 16, 16, desktop ? 24 : 16, 16);
    v->setSpacing(10);
    const QString name = displayName();
    auto *title = presentationLabel(name.isEmpty() ? QStringLiteral("Nom de la boutique") : name,
                                    Style::Tone::Text, desktop ? 24 : 20, Style::Weight::Bold, card, QStringLiteral("shopNameLabel"));
    title->setAlignment(Qt::AlignCenter);
    // Limits a long wrapped name to about two lines plus 40 pixels of slack, so it cannot push the
    // contact rows far down. With a line spacing of 30 the limit is 100.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 40);
    v->addWidget(title);
    const QString label = typeLabel(displayTypebise());
    if (!label.isEmpty()) {
        auto *chip = TintBadge::chip(QStringLiteral("⌂  ") + label, ColorRole::Primary, TintBadge::Ground::Pale, card);
        chip->setObjectName(QStringLiteral("typeChip"));
        chip->setRadius(11);
        chip->setContentsMargins(12, 3, 12, 3);
        Style::setFont(chip, 13, Style::Weight::Medium);
        v->addWidget(chip, 0, Qt::AlignHCenter);
    }
    const QString phone = displayPhone();
    const QString address = displayAddress();
    // Captures by reference, which is sound only because it runs before this method returns. What
    // is kept beyond that, the tap handler, is moved into the row and must not refer to the locals
    // here; the handlers passed below capture the page and ask for the value when tapped.
    auto contactRow = [&](const QString &name, const QString &icon, const QString &caption, const QString &value,
                          const QString &trailing, std::function<void()> tap) {
        auto *row = new TapFrame(std::move(tap), card);
        row->setObjectName(name);
        row->setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 6, 4, 6);
        h->addWidget(presentationLabel(icon, Style::Tone::Accent, 18, Style::Weight::Normal, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(presentationLabel(caption, Style::Tone::Secondary, 11, Style::Weight::Normal, row));
        texts->addWidget(presentationLabel(value, Style::Tone::Text, 14, Style::Weight::Medium, row, name + QStringLiteral("Value")));
        h->addLayout(texts, 1);
        h->addWidget(presentationLabel(trailing, Style::Tone::Accent, 16, Style::Weight::Normal, row));
        v->addWidget(row);
    };
    auto divider = [&] { v->addWidget(Style::divider(card)); };
    if (!phone.isEmpty() || !address.isEmpty()) {
        // The row shows the grouped number but dials the stored one: "0771234567" appears as "77
        // 123 45 67" and is called as "tel:0771234567", with its zero.
        if (!phone.isEmpty())
            contactRow(QStringLiteral("phoneRow"), QStringLiteral("☎"), QStringLiteral("Téléphone"), formatPhoneDisplay(phone),
                       QStringLiteral("↗"), [this] { callPhone(displayPhone()); });
        // The line separates two rows, so it is drawn only when both are there.
        if (!phone.isEmpty() && !address.isEmpty())
            divider();
        if (!address.isEmpty())
            contactRow(QStringLiteral("addressRow"), QStringLiteral("⚑"), QStringLiteral("Adresse"), address, QStringLiteral("❐"),
                       [this] { copyToClipboard(displayAddress()); });
    } else {
        QLabel *hint = presentationLabel(QStringLiteral("ℹ  Ajoutez téléphone et adresse via Modifier."), Style::Tone::Warning, 13,
                                         Style::Weight::Normal, card, QStringLiteral("emptyContactHint"));
        Style::setSurface(hint, Style::Surface::Warning);
        hint->setContentsMargins(10, 10, 10, 10);
        v->addWidget(hint);
    }
    divider();
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    if (!phone.isEmpty()) {
        QPushButton *call = presentationQuickAction(QStringLiteral("☎"), QStringLiteral("Appeler"), desktop, true, card);
        call->setObjectName(QStringLiteral("callButton"));
        connect(call, &QPushButton::clicked, this, [this] { callPhone(displayPhone()); });
        actions->addWidget(call, 1);
    }
    QPushButton *edit = presentationQuickAction(QStringLiteral("✎"), QStringLiteral("Modifier"), desktop, false, card);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(edit, &QPushButton::clicked, this, &ShopPresentationPage::openEditShop);
    // Both quick actions have the same stretch and share the width; without a phone number the
    // edit button takes the whole row.
    actions->addWidget(edit, 1);
    v->addLayout(actions);
    return card;
}

QWidget *ShopPresentationPage::buildServicesSection(bool desktop)
{
    auto *section = new QWidget;
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *bar = new TintFrame(section);
    bar->setFixedSize(4, 20);
    bar->setFill(ColorRole::Primary);
    bar->setRadius(2);
    header->addWidget(bar);
    header->addWidget(presentationLabel(QStringLiteral("Paiements & vente en ligne"), Style::Tone::Text, desktop ? 18 : 16,
                                        Style::Weight::Bold, section),
                      1);
    v->addLayout(header);

    auto *card = new QFrame(section);
    card->setObjectName(QStringLiteral("servicesCard"));
    Style::setSurface(card, Style::Surface::Card);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(desktop ? 18 : 12, 12, desktop ? 18 : 12, 16);
    cv->setSpacing(14);
    auto *track = new TintFrame(card);
    track->setObjectName(QStringLiteral("servicesTrack"));
    track->setFill(ColorRole::Primary, 0.06);
    track->setRadius(12);
    auto *th = new QHBoxLayout(track);
    th->setContentsMargins(4, 4, 4, 4);
    th->setSpacing(4);
    // Makes one tab button. The index ties three things together: the comparison with servicesTab,
    // the object name and the value the click passes on. The click handler copies the index, since
    // it runs long after this method has returned.
    auto pill = [&](int index, const QString &icon, const QString &label, const Tint &accent, bool dot) {
        const bool selected = m_state->servicesTab == index;
        QString text = icon + QStringLiteral("  ") + label;
        // The dot tells that the merchant code is on, and shows only while its tab is the chosen
        // one.
        if (selected && dot)
            text += QStringLiteral("  ●");
        auto *button = new PresentationTabButton(text, accent, selected, track);
        button->setObjectName(index == 0 ? QStringLiteral("merchantTabButton") : QStringLiteral("storeTabButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(desktop ? 44 : 40);
        connect(button, &QPushButton::clicked, this, [this, index] { setServicesTab(index); });
        th->addWidget(button, 1);
    };
    pill(0, QStringLiteral("▦"), desktop ? QStringLiteral("Code marchand") : QStringLiteral("QR paiement"), ColorRole::Primary,
         m_state->merchantCodeEnabled);
    pill(1, QStringLiteral("⌂"), QStringLiteral("Tevo Store"), storeRed(), false);
    // Repeats the dot's condition as a property, so it can be read without parsing the button's
    // text. The two must change together.
    if (auto *merchant = track->findChild<QPushButton *>(QStringLiteral("merchantTabButton")))
        merchant->setProperty("activeDot", m_state->servicesTab == 0 && m_state->merchantCodeEnabled);
    cv->addWidget(track);
    // Only the chosen tab is built. The widgets of the other do not exist meanwhile, so a search
    // for them by name finds nothing.
    cv->addWidget(m_state->servicesTab == 0 ? buildMerchantTab(desktop) : buildTevoStoreTab(desktop));
    v->addWidget(card);
    return section;
}

// Shared by both forms of the merchant tab. The box starts without a parent and gets one when the
// caller adds it to a layout.
QWidget *ShopPresentationPage::buildTicketHighlight(bool desktop)
{
    const Tint accent = ColorRole::Primary;
    auto *box = new TintFrame;
    box->setObjectName(QStringLiteral("ticketHighlight"));
    box->setFill(accent, 0.1);
    box->setBorder(accent, 0.35);
    box->setRadius(14);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(12);
    h->addWidget(presentationBadge(QStringLiteral("▤"), accent, 18, 8, box), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(presentationLabel(QStringLiteral("Paiements sur les tickets de caisse"), Style::Tone::Text, desktop ? 15 : 14,
                                          Style::Weight::Bold, box),
                        1);
    auto *included = TintBadge::chip(QStringLiteral("Inclus"), accent, TintBadge::Ground::Full, box);
    included->setRadius(8);
    included->setContentsMargins(8, 2, 8, 2);
    Style::setFont(included, 11, Style::Weight::Bold);
    titleRow->addWidget(included, 0, Qt::AlignTop);
    texts->addLayout(titleRow);
    texts->addWidget(presentationLabel(QStringLiteral("À chaque vente, le ticket de caisse généré pour le client contient un QR code de"
                                                      " paiement. Il suffit de scanner le ticket pour régler la facture en ligne."),
                                       Style::Tone::Secondary, 13, Style::Weight::Normal, box));
    h->addLayout(texts, 1);
    return box;
}

// Builds one of two forms, told apart by the "form" property. The active one shows the payment
// card, its PDF button and the way to switch off; the inactive one explains the steps and the
// conditions and offers the activation.
QWidget *ShopPresentationPage::buildMerchantTab(bool desktop)
{
    const Tint accent = ColorRole::Primary;
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("marchand_tab"));
    auto *v = new QVBoxLayout(tab);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    // The payment link is made for the page's own shop id. Unlike resolvedShopId this does not
    // fall back to the session, and without an id the active form is not built.
    const QString pageShop = m_state->shopid.value_or(QString());
    m_state->qrCard = nullptr;
    if (m_state->merchantCodeEnabled && !pageShop.isEmpty()) {
        tab->setProperty("form", QStringLiteral("active"));
        auto *row = new QHBoxLayout;
        row->addWidget(presentationPill(QStringLiteral("Activé"), ColorRole::Income, tab, QStringLiteral("activePill")));
        row->addStretch(1);
        QPushButton *pdf = Style::button(QStringLiteral("PDF"), Style::Button::Danger, tab);
        pdf->setObjectName(QStringLiteral("qrPdfButton"));
        pdf->setToolTip(QStringLiteral("Télécharger en PDF"));
        Style::setFont(pdf, 13, Style::Weight::Bold);
        // The id is copied into the handler, so the PDF is made for the same shop as the card on
        // screen.
        connect(pdf, &QPushButton::clicked, this, [this, pageShop] { downloadQrCodePdf(pageShop); });
        row->addWidget(pdf);
        v->addLayout(row);
        v->addWidget(buildTicketHighlight(desktop));
        QFrame *card = PaymentQr::card(PaymentQr::secureLink(pageShop),
                                       displayTypebise().isEmpty() ? m_state->typebise.value_or(QString()) : displayTypebise(),
                                       desktop, tab);
        m_state->qrCard = card;
        v->addWidget(card, 0, Qt::AlignHCenter);
        auto *explain = new TintFrame(tab);
        explain->setObjectName(QStringLiteral("qrExplainBox"));
        explain->setFill(accent, 0.05);
        explain->setBorder(accent, 0.2);
        explain->setRadius(12);
        auto *ev = new QVBoxLayout(explain);
        auto *t1 = presentationLabel(QStringLiteral("▤  Recevez des paiements depuis vos tickets de caisse"), Style::Tone::Text, 14,
                                     Style::Weight::Bold, explain);
        t1->setAlignment(Qt::AlignCenter);
        ev->addWidget(t1);
        auto *t2 = presentationLabel(QStringLiteral("Chaque ticket de vente affiche un QR code : votre client scanne et paie directement"
                                                    " (Wave, Orange Money, PayPal, Carte)."),
                                     Style::Tone::Secondary, 14, Style::Weight::Normal, explain);
        t2->setAlignment(Qt::AlignCenter);
        ev->addWidget(t2);
        v->addWidget(explain);
        QPushButton *off = Style::button(m_state->merchantCodeBusy ? QStringLiteral("…  Désactiver le code marchand")
                                                                   : QStringLiteral("⊘  Désactiver le code marchand"),
                                         Style::Button::Danger, tab);
        off->setObjectName(QStringLiteral("deactivateButton"));
        // The disabled button reflects the same busy flag that updateQrcodeMarchand checks by
        // itself, so the rule does not depend on the view alone.
        off->setEnabled(!m_state->merchantCodeBusy);
        off->setFixedHeight(44);
        Style::setFont(off, 14, Style::Weight::Bold);
        connect(off, &QPushButton::clicked, this, [this] { updateQrcodeMarchand(false); });
        v->addWidget(off);
        return tab;
    }
    tab->setProperty("form", QStringLiteral("inactive"));
    auto *head = new QHBoxLayout;
    head->addWidget(presentationBadge(QStringLiteral("▦"), accent, 20, 6, tab));
    auto *titles = new QVBoxLayout;
    titles->addWidget(presentationLabel(QStringLiteral("Paiement par QR code"), Style::Tone::Text, desktop ? 16 : 15, Style::Weight::Bold,
                                        tab));
    titles->addWidget(presentationLabel(QStringLiteral("Wave, Orange Money, carte bancaire…"), Style::Tone::Secondary, 12,
                                        Style::Weight::Normal, tab));
    head->addLayout(titles, 1);
    head->addWidget(presentationPill(QStringLiteral("Inactif"), ColorRole::SecondaryText, tab, QStringLiteral("inactivePill")));
    v->addLayout(head);

    v->addWidget(presentationLabel(QStringLiteral("Comment activer"), Style::Tone::Text, 14, Style::Weight::Bold, tab));
    const QStringList steps = {QStringLiteral("Lisez les conditions d'adhésion"), QStringLiteral("Acceptez les frais de service (0,5 %)"),
                               QStringLiteral("Activez et affichez votre QR code")};
    for (int i = 0; i < steps.size(); ++i) {
        auto *row = new QHBoxLayout;
        auto *disc = TintBadge::chip(QString::number(i + 1), accent, TintBadge::Ground::Pale, tab);
        disc->setFixedSize(26, 26);
        disc->setRadius(13);
        disc->setContentsMargins(0, 0, 0, 0);
        disc->setAlignment(Qt::AlignCenter);
        Style::setFont(disc, 13, Style::Weight::Bold);
        row->addWidget(disc);
        row->addWidget(presentationLabel(steps[i], Style::Tone::Text, 14, Style::Weight::Normal, tab), 1);
        v->addLayout(row);
        // A connecting line follows each step but the last, so three steps get two lines.
        if (i + 1 < steps.size()) {
            auto *line = new TintFrame(tab);
            line->setFixedSize(2, 10);
            line->setFill(accent, 0.3);
            line->setRadius(0);
            auto *lineRow = new QHBoxLayout;
            lineRow->setContentsMargins(12, 0, 0, 0);
            lineRow->addWidget(line);
            lineRow->addStretch(1);
            v->addLayout(lineRow);
        }
    }
    v->addWidget(buildTicketHighlight(desktop));

    auto *conditions = new QFrame(tab);
    conditions->setObjectName(QStringLiteral("conditionsBlock"));
    Style::setSurface(conditions, Style::Surface::Subtle);
    auto *cv = new QVBoxLayout(conditions);
    cv->addWidget(presentationLabel(QStringLiteral("▤  Conditions d'adhésion"), Style::Tone::Text, 14, Style::Weight::Bold, conditions));
    auto *fee = new QFrame(conditions);
    fee->setObjectName(QStringLiteral("feeCard"));
    Style::setSurface(fee, Style::Surface::PlainCard);
    auto *fh = new QHBoxLayout(fee);
    fh->setContentsMargins(8, 8, 8, 8);
    fh->setSpacing(4);
    fh->addWidget(Style::label(QStringLiteral("%  Frais de service :"), Style::Tone::Text, 14, Style::Weight::Normal, fee));
    fh->addWidget(Style::label(QStringLiteral("0,5% sur chaque paiement reçu"), Style::Tone::Accent, 14, Style::Weight::Bold, fee), 1);
    cv->addWidget(fee);
    // The texts are plain char literals with accents, so they must pass through fromUtf8 below;
    // adjacent literals without a comma between them form one item.
    for (const char *item : {"En activant le code marchand, vous acceptez les présentes conditions d'adhésion.",
                             "Les frais de service de 0,5% (zéro virgule cinq pour cent) sont automatiquement prélevés sur chaque"
                             " transaction payée via QR code (Wave, Orange Money, Carte…).",
                             "Vous êtes responsable de l'utilisation du service conformément à la réglementation en vigueur.",
                             "Tevo se réserve le droit de modifier ces conditions ; les changements seront communiqués via"
                             " l'application."})
        cv->addWidget(presentationLabel(QStringLiteral("✓  ") + QString::fromUtf8(item), Style::Tone::Secondary, 14,
                                        Style::Weight::Normal, conditions));
    v->addWidget(conditions);
    if (!m_state->merchantCodeEnabled) {
        auto *accept = new QCheckBox(QStringLiteral("J'accepte les conditions d'adhésion au code marchand\n"
                                                    "Frais de service de 0,5% appliqués sur chaque paiement reçu"),
                                     tab);
        accept->setObjectName(QStringLiteral("acceptConditions"));
        // Restores the tick after a rebuild. It comes before the connection, so restoring it does
        // not run the handler.
        accept->setChecked(m_state->conditionsAccepted);
        // Updates the state and the button directly, without a rebuild that would replace the box
        // under the user's finger. The button is looked up by name at the time of the tap because
        // it is created further down.
        connect(accept, &QCheckBox::toggled, this, [this](bool on) {
            m_state->conditionsAccepted = on;
            if (auto *b = findChild<QPushButton *>(QStringLiteral("activateButton")))
                b->setEnabled(!m_state->merchantCodeBusy && on);
        });
        v->addWidget(accept);
    }
    QPushButton *activate = Style::button(m_state->merchantCodeBusy ? QStringLiteral("…  Activer le code marchand")
                                                                    : QStringLiteral("▦  Activer le code marchand"),
                                          Style::Button::Primary, tab);
    activate->setObjectName(QStringLiteral("activateButton"));
    activate->setFixedHeight(46);
    Style::setFont(activate, 14, Style::Weight::Bold);
    // The same rule as in the checkbox handler: conditions accepted and no change under way. Both
    // places must stay in step, since this one sets the button when it is built and the other
    // while it is shown.
    activate->setEnabled(!m_state->merchantCodeBusy && m_state->conditionsAccepted);
    connect(activate, &QPushButton::clicked, this, [this] { updateQrcodeMarchand(true); });
    v->addWidget(activate);
    return tab;
}

// Builds the store tab. The preference changes only the subtitle and the pill; the commission, the
// link and the open button are the same whether the shop is active or not.
QWidget *ShopPresentationPage::buildTevoStoreTab(bool desktop)
{
    const bool active = m_state->marketplaceValue && !m_state->marketplaceValue->isEmpty();
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("tevostore_tab"));
    auto *v = new QVBoxLayout(tab);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    auto *head = new QHBoxLayout;
    auto *logoTile = new QFrame(tab);
    logoTile->setObjectName(QStringLiteral("storeLogoTile"));
    Style::setSurface(logoTile, Style::Surface::Card);
    auto *lt = new QHBoxLayout(logoTile);
    const QPixmap logo(QStringLiteral(":/images/tevostore.png"));
    // If the picture resource cannot be loaded, the tile shows a glyph and the two words instead,
    // so it is never left blank.
    if (!logo.isNull()) {
        auto *image = new QLabel(logoTile);
        image->setPixmap(logo.scaledToHeight(desktop ? 48 : 40, Qt::SmoothTransformation));
        lt->addWidget(image);
    } else {
        auto *glyph = new TintBadge(QStringLiteral("⌂"), storeRed(), TintBadge::Ground::None, logoTile);
        Style::setFont(glyph, 22);
        lt->addWidget(glyph);
        auto *words = new QVBoxLayout;
        words->setSpacing(0);
        auto *tevo = new TintBadge(QStringLiteral("TEVO"), storeRed(), TintBadge::Ground::None, logoTile);
        Style::setFont(tevo, 12, Style::Weight::Bold);
        tevo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        words->addWidget(tevo);
        words->addWidget(Style::label(QStringLiteral("STORE"), Style::Tone::Text, 12, Style::Weight::Bold, logoTile));
        lt->addLayout(words);
    }
    head->addWidget(logoTile);
    auto *titles = new QVBoxLayout;
    titles->addWidget(presentationLabel(QStringLiteral("Marketplace en ligne"), Style::Tone::Text, desktop ? 16 : 15, Style::Weight::Bold,
                                        tab));
    titles->addWidget(presentationLabel(active ? QStringLiteral("Votre boutique Tevo Store est active")
                                               : QStringLiteral("Publiez vos produits sur Tevo Store"),
                                        Style::Tone::Secondary, 12, Style::Weight::Normal, tab, QStringLiteral("storeSubtitle")));
    head->addLayout(titles, 1);
    // Both variants carry the same object name, so code that looks for the pill finds it in either
    // state.
    head->addWidget(active ? presentationPill(QStringLiteral("Active"), ColorRole::Income, tab, QStringLiteral("storePill"))
                           : presentationPill(QStringLiteral("Disponible"), storeRed(), tab, QStringLiteral("storePill")));
    v->addLayout(head);

    auto *promo = new TintFrame(tab);
    promo->setObjectName(QStringLiteral("storePromo"));
    promo->setFill(storeRed(), 0.06);
    promo->setBorder(storeRed(), 0.25);
    promo->setRadius(14);
    auto *ph = new QHBoxLayout(promo);
    ph->addWidget(presentationBadge(QStringLiteral("✦"), storeRed(), 18, 8, promo), 0, Qt::AlignTop);
    auto *pv = new QVBoxLayout;
    pv->addWidget(presentationLabel(QStringLiteral("Vendez en ligne avec notre application Tevo Store"), Style::Tone::Text, 14,
                                    Style::Weight::Bold, promo));
    pv->addWidget(presentationLabel(QStringLiteral("Publiez vos produits, touchez de nouveaux clients et gérez vos ventes depuis la"
                                                   " marketplace Tevo."),
                                    Style::Tone::Secondary, 14, Style::Weight::Normal, promo));
    ph->addLayout(pv, 1);
    v->addWidget(promo);

    // Adds one line of badge, caption and value to the tab. It captures the layout by reference
    // and is used only within this method.
    auto infoTile = [&](const QString &icon, const Tint &colour, const QString &label, const QString &value, const QString &name) {
        auto *row = new QHBoxLayout;
        row->addWidget(presentationBadge(icon, colour, 16, 6, tab));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(presentationLabel(label, Style::Tone::Hint, 11, Style::Weight::Normal, tab));
        texts->addWidget(presentationLabel(value, Style::Tone::Text, 14, Style::Weight::Bold, tab, name));
        row->addLayout(texts, 1);
        v->addLayout(row);
    };
    infoTile(QStringLiteral("%"), storeRed(), QStringLiteral("Commission"), QStringLiteral("2,5% sur chaque vente"),
             QStringLiteral("storeCommission"));
    infoTile(QStringLiteral("☏"), storeDarkRed(), QStringLiteral("Application"), QStringLiteral("Disponible sur ") + tevoStoreDomain(),
             QStringLiteral("storeDomain"));

    auto *linkRow = new QFrame(tab);
    linkRow->setObjectName(QStringLiteral("storeLinkRow"));
    Style::setSurface(linkRow, Style::Surface::Subtle);
    auto *lh = new QHBoxLayout(linkRow);
    lh->addWidget(new TintBadge(QStringLiteral("↪"), storeRed(), TintBadge::Ground::None, linkRow));
    // Created empty so that the label's own font, already set, can measure the link below. The
    // text is then shortened with an ellipsis to 520 pixels on desktop or 260 on a phone.
    QLabel *linkText = Style::label(QString(), Style::Tone::Text, 14, Style::Weight::Normal, linkRow);
    linkText->setObjectName(QStringLiteral("storeLink"));
    linkText->setText(linkText->fontMetrics().elidedText(tevoStoreLink(), Qt::ElideRight, desktop ? 520 : 260));
    lh->addWidget(linkText, 1);
    QPushButton *copy = Style::button(QStringLiteral("❐"), Style::Button::Text, linkRow);
    copy->setObjectName(QStringLiteral("copyStoreLink"));
    copy->setToolTip(QStringLiteral("Copier le lien"));
    Style::setFont(copy, 16);
    connect(copy, &QPushButton::clicked, this, [this] {
        // Reads the link from the settings again: the label may hold only its shortened form,
        // which would be useless on the clipboard.
        QGuiApplication::clipboard()->setText(tevoStoreLink());
        showSnackBar(this, QStringLiteral("✓  Lien copié"), SnackBar::Kind::Success, 2000);
    });
    lh->addWidget(copy);
    v->addWidget(linkRow);

    QPushButton *open = Style::button(QStringLiteral("↗  Ouvrir Tevo Store"), Style::Button::Primary, tab);
    open->setObjectName(QStringLiteral("openStoreButton"));
    open->setFixedHeight(46);
    Style::setFont(open, 14, Style::Weight::Bold);
    // Tevo Store's red whatever the business, white on it in both modes.
    Style::setColors(open, AppTheme::color(ColorRole::OnPrimary), storeRed().color(), 12);
    connect(open, &QPushButton::clicked, this, &ShopPresentationPage::openTevoStoreExternal);
    v->addWidget(open);
    return tab;
}
