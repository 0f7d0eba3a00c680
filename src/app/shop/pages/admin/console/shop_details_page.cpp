/*
 * Shows one shop's details in a scrolling page: contact rows, type, creation date, position with a
 * map, a user count, a way into the CRM page and a card per member. The constructor lays out the
 * header and scroll area once; rebuild() then fills m_body from m_shop and the position members,
 * and runs again after a position fix or once an edit form closes. The GPS button starts a chain:
 * permission checks, the position, a redraw, then sendLocation(), whose outcome picks the final
 * message. Answers can arrive after the page or a label is gone, so those callbacks hold QPointers
 * and test them first.
 */
#include "shop/pages/admin/console/shop_details_page.h"

#include "common/internet_helper.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "crm/contact/edit_user.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/geolocation/geolocation.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "services/offline_write.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/shop_crm_page.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// In milliseconds, so the "addlocation" request gets 10 seconds; the connection check that runs
// before it is not covered by this limit.
constexpr int detailsLocationTimeoutMs = 10000;

QLabel *detailsLabel(const QString &text, int pointSize, bool bold, Style::Tone tone = Style::Tone::Text)
{
    return ConsoleWidgets::label(text, pointSize, bold, tone);
}

// Builds a heading row for rebuild() to add. A badge of 0 draws no badge, so the members heading
// stays bare for an empty list, and the trailing stretch keeps the pieces to the left.
QWidget *detailsSection(const QString &icon, const QString &title, int badge = 0)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 12, 0, 4);
    layout->addWidget(detailsLabel(icon, 14, false, Style::Tone::Accent));
    layout->addWidget(detailsLabel(title, 14, true));
    if (badge > 0) {
        auto *count = new TintBadge(QString::number(badge), ColorRole::Primary, TintBadge::Ground::Full);
        count->setObjectName(QStringLiteral("membersBadge"));
        Style::setFont(count, ConsoleWidgets::points(10), Style::Weight::Bold);
        count->setRadius(8);
        count->setContentsMargins(7, 1, 7, 1);
        layout->addWidget(count);
    }
    layout->addStretch();
    return row;
}

// The shortest text that reads back as the same double, so 48.5 gives "48.5" and no precision is
// lost. It serves the URLs and the request, while detailsSixDecimals() serves text shown on
// screen.
QString detailsCoordinate(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Fixed at six decimals and rounded, so 48.5 reads "48.500000" and the two halves of a position
// keep the same form.
QString detailsSixDecimals(double value)
{
    return QString::number(value, 'f', 6);
}

// "id" wins over "uid". When both are empty the result is empty too, and localMember() then finds
// nobody, so the card gets no edit button.
QString detailsMemberId(const Json &member)
{
    QString id = JsonText::textOf(member, "id");
    if (id.isEmpty())
        id = JsonText::textOf(member, "uid");
    return id;
}

void detailsOpenTel(const QString &number)
{
    FileOpener::openUrl(ShopDetailsPage::telUrl(number));
}

} // namespace

// Only a JSON object gets a body. For any other value the constructor stops after a notice and
// never creates m_body, which is why rebuild() tests m_body before using it. `onReload` may be
// empty, as memberRow() checks it before calling.
ShopDetailsPage::ShopDetailsPage(const Json &shop, std::function<void()> onReload, QWidget *parent)
    : QWidget(parent)
    , m_shop(shop)
    , m_onReload(std::move(onReload))
{
    setObjectName(QStringLiteral("shopDetailsPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("detailsHeader"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setAutoRaise(true);
    Style::setTone(back, Style::Tone::OnPrimary);
    // The navigator is looked up at click time because the page may not sit inside one yet while
    // it is being constructed.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::enclosing(this))
            navigator->pop();
    });
    barLayout->addWidget(back);
    QString title = QStringLiteral("Détails de la boutique");
    // The generic title stays for a shop that is not an object; an object without a "nom" shows
    // "Sans nom" instead.
    if (m_shop.is_object()) {
        const QString name = JsonText::textOf(m_shop, "nom");
        title = QStringLiteral("⌂ ") + (name.isEmpty() ? QStringLiteral("Sans nom") : name);
    }
    auto *titleLabel = detailsLabel(title, 14, true, Style::Tone::OnPrimary);
    titleLabel->setObjectName(QStringLiteral("detailsTitle"));
    // Ignoring the label's width hint lets the bar shrink below the length of the title, so a long
    // shop name cannot force the page wider; the stretch of 1 gives the label all the room left by
    // the back button.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barLayout->addWidget(titleLabel, 1);
    root->addWidget(bar);

    if (!m_shop.is_object()) {
        auto *invalid = detailsLabel(QStringLiteral("Données de la boutique invalides"), 13, false);
        invalid->setObjectName(QStringLiteral("invalidShop"));
        invalid->setAlignment(Qt::AlignCenter);
        root->addWidget(invalid, 1);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(24, 8, 24, 24);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);
    rebuild();
}

// Code "3" gives "Salon", an empty code gives "N/A", and a code missing from the table is shown as
// it came, so a new code still appears on screen before it has a name here.
QString ShopDetailsPage::typeLabel(const QString &code)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("1"), QStringLiteral("Boutique")},   {QStringLiteral("2"), QStringLiteral("Quincaillerie")},
        {QStringLiteral("3"), QStringLiteral("Salon")},      {QStringLiteral("4"), QStringLiteral("Pharmacie")},
        {QStringLiteral("5"), QStringLiteral("Restaurant")}, {QStringLiteral("6"), QStringLiteral("Pressing")}};
    if (code.isEmpty())
        return QStringLiteral("N/A");
    return names.value(code, code);
}

// The day has no leading zero but the month does: 2024-03-05 becomes "5/03/2024". Text that
// Dates::readIso() cannot read is returned unchanged rather than dropped.
QString ShopDetailsPage::formatCreation(const QString &text)
{
    const auto when = Dates::readIso(text);
    if (!when)
        return text;
    return QStringLiteral("%1/%2").arg(when->date().day()).arg(when->date().toString(QStringLiteral("MM/yyyy")));
}

// Keeps digits and plus signs only, so "+12 34-56" becomes "tel:+123456"; spaces, dots and dashes
// typed into a number do not reach the dialler.
QUrl ShopDetailsPage::telUrl(const QString &number)
{
    QString kept;
    for (const QChar c : number)
        if (c.isDigit() || c == QLatin1Char('+'))
            kept += c;
    return QUrl(QStringLiteral("tel:") + kept);
}

// Looks through the local users box one by one and returns the first user with this uid. Null
// stands for an empty id, a box that could not be read (also logged) or no match, and callers
// treat the three alike.
std::shared_ptr<AllUser> ShopDetailsPage::localMember(const QString &id)
{
    // This has to come before the search: a user without a uid is compared as empty text below, so
    // an empty id would match that user.
    if (id.isEmpty())
        return nullptr;
    const auto box = Boxes::getUsers();
    if (!box) {
        Log::error(QStringLiteral("Erreur lors de la récupération de l'utilisateur: ") + box.errorString());
        return nullptr;
    }
    for (const auto &user : box.value().values())
        if (user && user->uid.value_or(QString()) == id)
            return user;
    return nullptr;
}

// Returns an empty URL when the setting is blank, which mapWidget() shows as an unavailable map
// instead of starting a load.
QUrl ShopDetailsPage::staticMapUrl(double latitude, double longitude)
{
    const QString base = Settings::instance().value(QStringLiteral("TEVO_STATIC_MAP_URL")).trimmed();
    if (base.isEmpty())
        return {};
    const QString centre = detailsCoordinate(latitude) + QLatin1Char(',') + detailsCoordinate(longitude);
    QUrl url(base);
    // Both %1 marks take the same centre: for 48.5 and 2.25 the query holds center=48.5,2.25 and
    // markers=48.5,2.25,red. setQuery() replaces any query already in the configured address, so
    // parameters put there would be lost.
    url.setQuery(QStringLiteral("center=%1&zoom=15&size=600x300&markers=%1,red").arg(centre));
    return url;
}

// Like staticMapUrl(), an empty result means the setting is blank; the open button's handler turns
// it into a warning.
QUrl ShopDetailsPage::mapSearchUrl(double latitude, double longitude)
{
    const QString base = Settings::instance().value(QStringLiteral("TEVO_MAP_SEARCH_URL")).trimmed();
    if (base.isEmpty())
        return {};
    QUrl url(base);
    // For 48.5 and 2.25 this gives api=1&query=48.5,2.25. As setQuery() replaces the whole query,
    // the setting should hold the address without one.
    url.setQuery(QStringLiteral("api=1&query=%1,%2").arg(detailsCoordinate(latitude), detailsCoordinate(longitude)));
    return url;
}

// `name` becomes the row's object name, and the value label gets the same name with "Value" added,
// so "phoneRow" holds "phoneRowValue". positionRow() relies on the row's layout being a
// QHBoxLayout.
QWidget *ShopDetailsPage::detailRow(const QString &icon, const Tint &color, const QString &label,
                                    const QString &value, const QString &name)
{
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    auto *tile = new TintBadge(icon, color);
    tile->setRadius(8);
    tile->setPaleAlpha(0.12);
    tile->setFixedSize(34, 34);
    Style::setFont(tile, ConsoleWidgets::points(14));
    layout->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->addWidget(detailsLabel(label, 9, false, Style::Tone::Secondary));
    auto *valueLabel = detailsLabel(value, 12, false);
    valueLabel->setObjectName(name + QStringLiteral("Value"));
    // Wrapping lets a long address run over several lines instead of widening the card.
    valueLabel->setWordWrap(true);
    texts->addWidget(valueLabel);
    layout->addLayout(texts, 1);
    return row;
}

// A detail row with the GPS button added at its end. The button is there whether or not a position
// is known, so a position can be taken again.
QWidget *ShopDetailsPage::positionRow()
{
    // Both halves are needed; with one of them missing the row shows the "no position" text and
    // neither value is read.
    const bool known = m_latitude && m_longitude;
    QWidget *row = detailRow(QStringLiteral("◎"), ColorRole::Expense, QStringLiteral("Localisation"),
                             known ? detailsSixDecimals(*m_latitude) + QStringLiteral(", ") + detailsSixDecimals(*m_longitude)
                                   : QStringLiteral("Aucune position enregistrée"),
                             QStringLiteral("positionRow"));
    auto *gps = Style::button(QStringLiteral("◎ GPS"), Style::Button::Outlined);
    gps->setObjectName(QStringLiteral("gpsButton"));
    connect(gps, &QPushButton::clicked, this, &ShopDetailsPage::getCurrentLocation);
    // The cast is unchecked and holds only because detailRow() makes a QHBoxLayout; changing the
    // layout there means changing this line too.
    static_cast<QHBoxLayout *>(row->layout())->addWidget(gps);
    return row;
}

// Needs both m_latitude and m_longitude set, since it dereferences them without a test; rebuild()
// checks them before calling.
QWidget *ShopDetailsPage::mapWidget()
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("mapBox"));
    box->setFixedHeight(PlatformAdaptive::isDesktop(this) ? 300 : 250);
    Style::setSurface(box, Style::Surface::Subtle);
    auto *layout = new QVBoxLayout(box);
    auto *image = detailsLabel(QString(), 11, false, Style::Tone::Secondary);
    image->setObjectName(QStringLiteral("mapImage"));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image, 1);
    const QUrl url = staticMapUrl(*m_latitude, *m_longitude);
    if (url.isEmpty()) {
        image->setText(QStringLiteral("▧\nCarte non disponible"));
    } else {
        image->setText(QStringLiteral("Chargement de la carte..."));
        // The picture may arrive after a rebuild() or the closing of the page has removed this
        // label; the QPointer is then null and the result is dropped.
        QPointer<QLabel> target(image);
        NetworkImageCache::instance().load(url, url.toString(), {}, image, [target](const NetworkImageCache::Result &r) {
            if (!target)
                return;
            QPixmap picture;
            // A download can succeed and still not decode, so both are tested. The picture is
            // scaled to the label's size at this moment and covers it, overflowing on one side if
            // the shapes differ: 600x300 into a 400x250 label becomes 500x250.
            if (r.ok() && picture.loadFromData(r.bytes))
                target->setPixmap(picture.scaled(target->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            else
                target->setText(QStringLiteral("▧\nCarte non disponible"));
        });
    }
    auto *open = Style::button(QStringLiteral("Ouvrir dans Google Maps"), Style::Button::Primary);
    open->setObjectName(QStringLiteral("openMapButton"));
    // Copied by value so that the button opens the place drawn in this box, without reading the
    // optional members at click time.
    const double lat = *m_latitude, lon = *m_longitude;
    connect(open, &QPushButton::clicked, this, [this, lat, lon] {
        const QUrl search = mapSearchUrl(lat, lon);
        // The empty test comes first, so openUrl() is not called without an address; a blank
        // setting and a failed opening give the same warning.
        if (search.isEmpty() || !FileOpener::openUrl(search))
            showSnackBar(this, QStringLiteral("Impossible d'ouvrir la carte"), SnackBar::Kind::Warning, 4000);
    });
    layout->addWidget(open, 0, Qt::AlignRight | Qt::AlignBottom);
    return box;
}

// Draws one member's card: name, role, a phone line that can be tapped and, for a locally known
// user, an edit button. An entry that is not an object gives an empty card, though rebuild()
// filters those out beforehand.
QWidget *ShopDetailsPage::memberRow(const Json &member)
{
    auto *row = new Card;
    row->setObjectName(QStringLiteral("memberRow"));
    if (!member.is_object())
        return row;
    const QString id = detailsMemberId(member);
    row->setProperty("memberId", id);
    // Trimming removes the joining space when one half is missing. With both missing the text is
    // empty, and the id takes the place of the name.
    QString name = (JsonText::textOf(member, "prenom") + QLatin1Char(' ') + JsonText::textOf(member, "nom")).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Utilisateur ") + id;
    // A missing role counts as "2". That code has no branch below, so it keeps the "Agent"
    // defaults, as does any code other than "3" and "4".
    QString role = JsonText::textOf(member, "role");
    if (role.isEmpty())
        role = QStringLiteral("2");
    QString roleText = QStringLiteral("Agent"), roleIcon = QStringLiteral("☺");
    Tint roleColor = Hue::Orange;
    if (role == QLatin1String("3")) {
        roleText = QStringLiteral("Vendeur");
        roleIcon = QStringLiteral("☻");
        roleColor = ColorRole::Accent;
    } else if (role == QLatin1String("4")) {
        roleText = QStringLiteral("Gérant");
        roleIcon = QStringLiteral("★");
        roleColor = Hue::Purple;
    }
    auto *layout = new QHBoxLayout(row);
    auto *texts = new QVBoxLayout;
    auto *nameLabel = detailsLabel(name, 12, true);
    nameLabel->setObjectName(QStringLiteral("memberName"));
    texts->addWidget(nameLabel);
    auto *badge = new TintBadge(roleIcon + QLatin1Char(' ') + roleText, roleColor, TintBadge::Ground::None);
    badge->setObjectName(QStringLiteral("memberRole"));
    badge->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Style::setFont(badge, ConsoleWidgets::points(9), Style::Weight::Bold);
    texts->addWidget(badge);
    const QString phone = JsonText::textOf(member, "telephone");
    auto *tel = new TapFrame([phone] { detailsOpenTel(phone); });
    tel->setObjectName(QStringLiteral("memberPhone"));
    auto *telLayout = new QHBoxLayout(tel);
    telLayout->setContentsMargins(0, 0, 0, 0);
    telLayout->addWidget(detailsLabel(QStringLiteral("✆ ") + (phone.isEmpty() ? QStringLiteral("N/A") : phone), 10, false,
                                      Style::Tone::Secondary));
    texts->addWidget(tel);
    layout->addLayout(texts, 1);
    // Only a member of this device's own team can be edited: the edit form
    // saves into the local users box.
    if (std::shared_ptr<AllUser> record = localMember(id)) {
        auto *edit = new QToolButton;
        edit->setObjectName(QStringLiteral("editMember"));
        edit->setText(QStringLiteral("✎"));
        edit->setToolTip(QStringLiteral("Modifier"));
        edit->setAutoRaise(true);
        Style::setTone(edit, Style::Tone::Accent);
        QPointer<ShopDetailsPage> self(this);
        // Capturing `record` keeps the user object alive as long as the button's connection, so
        // the form can be opened from it at any later click.
        connect(edit, &QToolButton::clicked, this, [self, record] {
            Navigator *navigator = Navigator::enclosing(self);
            if (!navigator)
                return;
            PageRoute *route = navigator->push(new EditUser(record));
            // The value handed back by the form is ignored, so the refresh runs however the form
            // was closed. The owner's reload comes first, then the page is drawn again, which also
            // looks up each member in the local box anew.
            QObject::connect(route, &PageRoute::popped, self, [self](const QVariant &) {
                if (!StillShown::isShown(self))
                    return;
                if (self->m_onReload)
                    self->m_onReload();
                self->rebuild();
            });
        });
        layout->addWidget(edit);
    }
    return row;
}

// Throws away the whole body and builds it again from m_shop and the position members. Any state
// kept in the old widgets goes with them, so whatever must survive a redraw belongs in a member of
// the page. m_shop is an object whenever m_body exists.
void ShopDetailsPage::rebuild()
{
    if (!m_body)
        return;
    clearLayout(m_body);
    m_body->addWidget(detailsSection(QStringLiteral("ℹ"), QStringLiteral("Informations principales")));
    auto *card = new Card;
    card->setObjectName(QStringLiteral("detailsCard"));
    auto *cardLayout = new QVBoxLayout(card);
    const QString phone = JsonText::textOf(m_shop, "telephone");
    const QString shownPhone = phone.isEmpty() ? QStringLiteral("N/A") : phone;
    auto *phoneTap = new TapFrame([shownPhone] { detailsOpenTel(shownPhone); });
    phoneTap->setObjectName(QStringLiteral("shopPhone"));
    auto *phoneLayout = new QVBoxLayout(phoneTap);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    phoneLayout->addWidget(detailRow(QStringLiteral("✆"), ColorRole::Income, QStringLiteral("Téléphone"), shownPhone,
                                     QStringLiteral("phoneRow")));
    cardLayout->addWidget(phoneTap);
    const QString address = JsonText::textOf(m_shop, "adresse");
    cardLayout->addWidget(detailRow(QStringLiteral("⌂"), ColorRole::Info, QStringLiteral("Adresse"),
                                    address.isEmpty() ? QStringLiteral("Adresse non renseignée") : address,
                                    QStringLiteral("addressRow")));
    cardLayout->addWidget(detailRow(QStringLiteral("▣"), Hue::Purple, QStringLiteral("Type"),
                                    typeLabel(JsonText::textOf(m_shop, "typebise")), QStringLiteral("typeRow")));
    const QString creation = JsonText::textOf(m_shop, "creation");
    // Unlike the phone and address rows, which show a placeholder, this row is left out when there
    // is no date.
    if (!creation.isEmpty())
        cardLayout->addWidget(detailRow(QStringLiteral("▤"), ColorRole::Warning, QStringLiteral("Date de création"),
                                        formatCreation(creation), QStringLiteral("creationRow")));
    cardLayout->addWidget(positionRow());
    // This test is what allows mapWidget() to dereference both values.
    if (m_latitude && m_longitude)
        cardLayout->addWidget(mapWidget());
    m_body->addWidget(card);

    const auto users = m_shop.find("users");
    // The end test must come before is_array(), as a missing key gives an iterator that cannot be
    // read. Later uses of `users` depend on hasList in the same way.
    const bool hasList = users != m_shop.end() && users->is_array();
    const int count = hasList ? int(users->size()) : 0;
    m_body->addWidget(detailsSection(QStringLiteral("▮"), QStringLiteral("Statistiques")));
    auto *stat = new Card;
    stat->setObjectName(QStringLiteral("usersStat"));
    auto *statLayout = new QVBoxLayout(stat);
    statLayout->addWidget(detailsLabel(QStringLiteral("☺"), 16, false, Style::Tone::Accent));
    auto *statValue = detailsLabel(QString::number(count), 18, true);
    statValue->setObjectName(QStringLiteral("usersCount"));
    statLayout->addWidget(statValue);
    statLayout->addWidget(detailsLabel(QStringLiteral("Utilisateurs"), 9, false, Style::Tone::Secondary));
    m_body->addWidget(stat, 0, Qt::AlignLeft);

    auto *crm = Style::button(QStringLiteral("▣ Actions CRM"), Style::Button::Primary);
    crm->setObjectName(QStringLiteral("crmButton"));
    crm->setMinimumHeight(44);
    connect(crm, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::enclosing(this))
            navigator->push(new ShopCrmPage(m_shop));
    });
    m_body->addSpacing(12);
    m_body->addWidget(crm);

    m_body->addWidget(detailsSection(QStringLiteral("☺"), QStringLiteral("Utilisateurs"), count));
    // The order matters: users->empty() is evaluated only once hasList has shown that the iterator
    // points to a list.
    if (!hasList || users->empty()) {
        auto *none = detailsLabel(QStringLiteral("☺ Aucun utilisateur"), 11, false, Style::Tone::Secondary);
        none->setObjectName(QStringLiteral("noMembers"));
        none->setAlignment(Qt::AlignCenter);
        Style::setSurface(none, Style::Surface::Subtle);
        none->setContentsMargins(16, 16, 16, 16);
        m_body->addWidget(none);
    } else {
        for (const Json &member : *users)
            if (member.is_object())
                m_body->addWidget(memberRow(member));
    }
    // Takes up the spare height so that the sections stay at the top; it is added on each pass
    // because the layout was cleared.
    m_body->addStretch();
}

// Checks in order that the location service is on and that permission is given, then asks for the
// position. Each failed check shows its own message and ends there, so nothing is requested or
// sent after it.
void ShopDetailsPage::getCurrentLocation()
{
    Geolocation &geo = Geolocation::instance();
    if (!geo.isLocationServiceEnabled()) {
        showSnackBar(this, QStringLiteral("Les services de localisation sont désactivés"), SnackBar::Kind::Warning, 4000);
        return;
    }
    Geolocation::Permission permission = geo.checkPermission();
    // The user is asked only when permission is plainly denied, and once per click; a second
    // denial ends the attempt.
    if (permission == Geolocation::Permission::Denied) {
        permission = geo.requestPermission();
        if (permission == Geolocation::Permission::Denied) {
            showSnackBar(this, QStringLiteral("Permission de localisation refusée"), SnackBar::Kind::Warning, 4000);
            return;
        }
    }
    // Tested after the request and not before it, because the request itself may come back with
    // this answer.
    if (permission == Geolocation::Permission::DeniedForever) {
        showSnackBar(this, QStringLiteral("Permission de localisation définitivement refusée"), SnackBar::Kind::Error, 4000);
        return;
    }
    QPointer<ShopDetailsPage> self(this);
    geo.currentPosition(this, [self](const Geolocation::Result &result) {
        if (!StillShown::isShown(self))
            return;
        // An absent position is the sign of failure. The failure kind only picks the wording, and
        // kinds without a case of their own keep the general message set just before the switch.
        if (!result.position) {
            Log::error(QStringLiteral("Erreur géolocalisation: ") + result.error);
            QString message = QStringLiteral("Erreur lors de la récupération de la position");
            switch (result.failure) {
            case Geolocation::Failure::NoSource:
                message = QStringLiteral("Le plugin de géolocalisation n'est pas initialisé. Veuillez redémarrer "
                                         "complètement l'application (Stop puis Run, pas juste Hot Reload).");
                break;
            case Geolocation::Failure::PermissionDenied:
                message = QStringLiteral("Permission de localisation refusée. Veuillez l'activer dans les paramètres "
                                         "de l'appareil.");
                break;
            case Geolocation::Failure::ServiceDisabled:
                message = QStringLiteral("Les services de localisation sont désactivés. Veuillez les activer dans les "
                                         "paramètres.");
                break;
            default:
                break;
            }
            showSnackBar(self, message, SnackBar::Kind::Error, 5000);
            return;
        }
        const double lat = result.position->latitude, lon = result.position->longitude;
        // Both values are set before rebuild(), which reads them for the position row and the map.
        // The redraw comes before the sending, so the user sees the position even if the service
        // does not record it.
        self->m_latitude = lat;
        self->m_longitude = lon;
        self->rebuild();
        self->sendLocation(lat, lon, [self, lat, lon](bool recorded) {
            if (!StillShown::isShown(self))
                return;
            const QString where = detailsSixDecimals(lat) + QStringLiteral(", ") + detailsSixDecimals(lon);
            // Green only when the service took the position.
            if (recorded)
                showSnackBar(self, QStringLiteral("Position récupérée et enregistrée: ") + where, SnackBar::Kind::Success,
                             2000);
            else
                showSnackBar(self, QStringLiteral("Position récupérée mais non enregistrée"), SnackBar::Kind::Warning,
                             4000);
        });
    });
}

// Reports through `done`: true only when the reply is accepted, false for a missing token, a
// missing shop id, no connection, no answer or a refusal. The first two are reported before this
// method returns and the others from later callbacks, so `done` must cope with both.
void ShopDetailsPage::sendLocation(double latitude, double longitude, std::function<void(bool)> done)
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> device = CurrentSession::device(prefs);
    // The token is required, whereas the device is optional and is simply left out of the request
    // when unknown.
    if (!token) {
        Log::warn(QStringLiteral("Token manquant, impossible d'envoyer la localisation"));
        done(false);
        return;
    }
    // "id" is tried before "shopid"; the service needs one of them to know which shop the position
    // belongs to.
    QString shopId = JsonText::textOf(m_shop, "id");
    if (shopId.isEmpty())
        shopId = JsonText::textOf(m_shop, "shopid");
    if (shopId.isEmpty()) {
        Log::warn(QStringLiteral("ShopID manquant, impossible d'envoyer la localisation"));
        done(false);
        return;
    }
    QPointer<ShopDetailsPage> self(this);
    // Everything the request needs is captured by value, since this method has returned by the
    // time the connection check answers.
    InternetHelper::instance().hasConnection(this, [self, token, device, shopId, latitude, longitude, done](bool online) {
        if (!online) {
            Log::warn(QStringLiteral("Pas de connexion internet, localisation sauvegardée localement"));
            done(false);
            return;
        }
        ApiRequest request = ApiRequest::form(QStringLiteral("addlocation"))
                                 .field(QStringLiteral("token"), *token)
                                 .field(QStringLiteral("shopid"), shopId)
                                 .field(QStringLiteral("latitude"), detailsCoordinate(latitude))
                                 .field(QStringLiteral("longitude"), detailsCoordinate(longitude))
                                 .field(QStringLiteral("origin"), QStringLiteral("admin"))
                                 .timeout(detailsLocationTimeoutMs);
        if (device)
            request.field(QStringLiteral("device"), *device);
        Log::sent(QStringLiteral("Envoi de la localisation: shopid=%1, latitude=%2, longitude=%3, origin=admin")
                      .arg(shopId, detailsCoordinate(latitude), detailsCoordinate(longitude)));
        // The page is the context for the send below and may have closed during the connection
        // check. `done` is still called, so the caller gets its answer; the one from
        // getCurrentLocation() tests the page itself.
        if (!self) {
            done(false);
            return;
        }
        ApiClient::instance().send(request, self, [done](const ApiReply &reply) {
            // No answer at all is kept apart from a refusal: here the transport error is logged,
            // while an answered but refused request logs its status further down.
            if (!reply.answered()) {
                Log::error(QStringLiteral("Erreur lors de l'envoi de la localisation: ") + reply.error);
                done(false);
                return;
            }
            Log::write(QStringLiteral("📡 Réponse serveur: %1 - %2").arg(reply.status).arg(LogMask::masked(reply.text())));
            // Receiving an answer is not enough to count as recorded: the acceptance rule is given
            // both the reply and its parsed body, and its verdict decides between the green
            // message and the warning.
            const bool taken = OfflineWrite::defaultAccept(reply, OfflineWrite::parseAnswer(reply));
            if (taken)
                Log::ok(QStringLiteral("Localisation envoyée avec succès"));
            else
                Log::error(QStringLiteral("Erreur lors de l'envoi de la localisation: %1").arg(reply.status));
            done(taken);
        });
    });
}
