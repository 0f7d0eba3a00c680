/*
 * Builds the profile page of the signed-in user and carries out signing out. ProfilState reads the
 * user's fields from the session and preferences, then fills the empty ones from the users box and
 * after it the configs box. rebuild() throws the widgets away and lays them out again from that
 * state, so a changed field shows only after another rebuild(). getProfile() runs that cycle in
 * the constructor and again when the edit page is popped. Signing out goes from a dialog to
 * logout(), which flushes the queued updates, asks again if some remain unsent, and ends in
 * wipeAndLeave().
 */
#include "shop/pages/admin/profil.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/share/file_opener.h"
#include "registration/begin.h"
#include "registration/profile.h"
#include "services/updates_sync_service.h"
#include "shop/pages/admin/profil_sign_out.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigation/home_route.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Text made of spaces is not present but does pass profilNonEmpty() below. Display code tests with
// this one, while the filling code in ProfilState uses the other, so a stored "  " is shown as
// missing and is still not replaced from a record.
bool profilPresent(const std::optional<QString> &v) { return v && !v->trimmed().isEmpty(); }
bool profilNonEmpty(const std::optional<QString> &v) { return v && !v->isEmpty(); }

// An index past the end of the palette falls back to its first colour, and an empty palette to
// primaryColor(). With a single brand colour, index 1 therefore gives the same colour as index 0.
QColor profilBrand(int index)
{
    const QList<QColor> colors = AppTheme::primaryColors();
    return colors.value(index, colors.value(0, AppTheme::primaryColor()));
}

// Split at each single space: first word, then the rest.
std::pair<std::optional<QString>, std::optional<QString>> profilSplitName(const QString &name)
{
    // "A B C" gives "A" and "B C". Two spaces in a row leave an empty part, so "A  B" gives "A"
    // and " B" with its leading space.
    const QStringList parts = name.trimmed().split(u' ');
    if (parts.size() >= 2)
        return {parts.first(), parts.mid(1).join(u' ')};
    // A single word is returned as the second half, the family name, and leaves the first unset.
    // Blank input gives an empty second half, not an unset one.
    return {std::nullopt, parts.value(0)};
}

const QRegularExpression &profilBase64Pattern()
{
    // Static, so the expression is built once and shared by each avatar view. A dot or a colon
    // breaks the match, which is what sends a web address or a file name with an extension down
    // the network path.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    return pattern;
}

QLabel *profilLabel(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent,
                    const QString &name = {})
{
    QLabel *label = Style::label(text, tone, pixelSize, weight, parent);
    label->setObjectName(name);
    return label;
}

// A glyph on a pale square of its tone (a tile's or a dialog's icon).
QLabel *profilIcon(const QString &glyph, Style::Tone tone, Style::Surface surface, int side, int pixelSize, QWidget *parent)
{
    QLabel *icon = Style::label(glyph, tone, pixelSize, Style::Weight::Normal, parent);
    Style::setSurface(icon, surface);
    icon->setFixedSize(side, side);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

// The gradient band with curved lower corners and two faint circles.
class ProfilHeaderBand : public QWidget
{
public:
    // bandHeight is the painted part only. buildHeaderBand() makes the widget taller and leaves
    // the rest unpainted, so the lower half of the avatar hangs below the band.
    ProfilHeaderBand(int bandHeight, QWidget *parent) : QWidget(parent), m_band(bandHeight) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF band(0, 0, width(), m_band);
        QLinearGradient gradient = AppTheme::primaryGradient();
        // The theme's gradient has its own end points; moving them to the band's corners stretches
        // the colours over its diagonal at whatever width the page has.
        gradient.setStart(band.topLeft());
        gradient.setFinalStop(band.bottomRight());
        QPainterPath path;
        const double r = 28;
        path.moveTo(0, 0);
        path.lineTo(band.width(), 0);
        path.lineTo(band.width(), band.height() - r);
        // The control point is the square corner itself, so the curve leaves the side 28 pixels
        // above the bottom and meets the bottom edge 28 pixels in.
        path.quadTo(band.width(), band.height(), band.width() - r, band.height());
        path.lineTo(r, band.height());
        path.quadTo(0, band.height(), 0, band.height() - r);
        path.closeSubpath();
        p.fillPath(path, gradient);
        // Without the clip the circles would spill out: the lower one is centred 10 pixels above
        // the bottom edge with a radius of 60, so 50 pixels of it would show under the band.
        p.setClipPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 22 / 255.0));
        p.drawEllipse(QPointF(band.width() - 40, 30), 90, 90);
        p.drawEllipse(QPointF(50, band.height() - 10), 60, 60);
    }

private:
    int m_band;
};

// A white glyph on a faint white disc, over the brand band.
class ProfilRoundButton : public QPushButton
{
public:
    ProfilRoundButton(const QString &glyph, QWidget *parent) : QPushButton(glyph, parent)
    {
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() reads
        // underMouse() and would otherwise keep the old disc.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor white = AppTheme::color(ColorRole::OnPrimary);
        p.setPen(Qt::NoPen);
        // The disc is the white of the glyph at an opacity of 50/255, raised to 80/255 under the
        // pointer. The base class does not paint, so this is the button's whole background.
        p.setBrush(AppTheme::withAlpha(white, underMouse() ? 80 / 255.0 : 50 / 255.0));
        p.drawEllipse(QRectF(rect()));
        p.setPen(white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

QPushButton *profilRoundButton(const QString &glyph, const QString &name, const QString &tip, QWidget *parent)
{
    auto *button = new ProfilRoundButton(glyph, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    Style::setFont(button, 18, Style::Weight::Bold);
    return button;
}

} // namespace

// The avatar inside its ring: initials, a picture held as Base64, or a
// file on the service tried address after address.
class ProfilAvatarView : public QWidget
{
public:
    // Settles the kind of avatar once, from the stored text: empty or default text gives initials,
    // long Base64 text is decoded here, and the rest is treated as something to fetch. A view is
    // never given another avatar; rebuild() makes a new one.
    ProfilAvatarView(const std::optional<QString> &avatar, const QString &initials, const QColor &ringColor,
                     int size, QWidget *parent)
        : QWidget(parent), m_initials(initials), m_ring(ringColor), m_size(size)
    {
        setObjectName(QStringLiteral("profilAvatar"));
        // The extra 16 pixels hold the ring. paintEvent() insets by 2, 3 and 3 pixels on each
        // side, 8 in all, so the inner circle is again `size` wide: 108 gives a widget of 124 and
        // a picture of 108.
        setFixedSize(size + 16, size + 16);
        const QString raw = avatar.value_or(QString());
        const QString trimmed = raw.trimmed();
        // contains() also catches the default picture behind a path, such as "img/default.png", so
        // it is never requested over the network.
        if (raw.isEmpty() || raw == u"default.png" || raw.contains(u"default.png")) {
            m_kind = QStringLiteral("initials");
        } else if (trimmed.size() > 20 && profilBase64Pattern().match(trimmed).hasMatch()) {
            // The length test keeps short plain words, which the pattern would accept too, from
            // being decoded as pictures.
            m_kind = QStringLiteral("image");
            const QByteArray bytes = QByteArray::fromBase64(trimmed.toLatin1());
            m_picture.loadFromData(bytes);
            // Text may match the pattern without being a picture; the image is then null and the
            // view shows initials instead of an endless loading ring.
            if (m_picture.isNull())
                m_kind = QStringLiteral("initials");
        } else {
            m_kind = QStringLiteral("network");
            // The candidates are tried in list order, one at a time, by loadCandidate().
            m_urls = resolveAvatarUrlCandidates(trimmed);
            // Must exist before loadCandidate() runs, since that method starts and stops it
            // without a null check once it has an address to try.
            m_spin = new QVariantAnimation(this);
            m_spin->setStartValue(0.0);
            m_spin->setEndValue(360.0);
            m_spin->setDuration(1000);
            // A count of -1 repeats until stop() is called, which happens when a picture arrives
            // or the addresses run out.
            m_spin->setLoopCount(-1);
            connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
            loadCandidate();
        }
        // Records the kind chosen at construction. A network avatar whose addresses have all
        // failed stays "network" here; m_failed alone switches the painting to initials.
        setProperty("avatarKind", m_kind);
    }

    QString kind() const { return m_kind; }

protected:
    // Paints from the back forward: shadow, surface disc, gradient ring, then the clipped inner
    // circle with the initials, the picture or the loading arc.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The 2 pixel margin leaves room for the shadow, which is the same disc moved down by 2
        // and so ends exactly at the widget's lower edge.
        const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::theme(AppTheme::themeMode()).cardShadow);
        p.drawEllipse(outer.translated(0, 2));
        p.setBrush(AppTheme::color(ColorRole::Surface));
        p.drawEllipse(outer);
        const QRectF ring = outer.adjusted(3, 3, -3, -3);
        QLinearGradient ringGradient(ring.topLeft(), ring.bottomRight());
        ringGradient.setColorAt(0, m_ring);
        ringGradient.setColorAt(1, profilBrand(1));
        p.setBrush(ringGradient);
        p.drawEllipse(ring);
        const QRectF inner = ring.adjusted(3, 3, -3, -3);
        QPainterPath clip;
        clip.addEllipse(inner);
        // Set after the ring is drawn, because everything painted from here on is cut to the inner
        // circle, including the square picture and the initials' background.
        p.setClipPath(clip);
        p.fillRect(inner, AppTheme::color(ColorRole::SurfaceVariant));
        // For a network avatar three states are told apart without a separate field: failed,
        // picture held, and neither, which means still loading.
        if (m_kind == u"initials" || (m_kind == u"network" && m_failed)) {
            paintInitials(p, inner);
        } else if (!m_picture.isNull()) {
            // The target is a square, so a picture with unequal sides would be squashed if it were
            // drawn whole.
            const QImage cropped = squareCrop(m_picture);
            p.drawImage(inner, cropped);
        } else {
            // Loading: a pale square with a ring of 0.3 (0.28 between tries) of the size.
            p.fillRect(inner, AppTheme::color(ColorRole::SurfaceVariant));
            // For a size of 108 the arc is 32.4 pixels wide on the first address and 30.24 once
            // one has failed.
            const double ringSize = m_size * (m_index > 0 ? 0.28 : 0.3);
            const QRectF arc(inner.center().x() - ringSize / 2, inner.center().y() - ringSize / 2, ringSize, ringSize);
            p.setPen(QPen(profilBrand(0), 2, Qt::SolidLine, Qt::RoundCap));
            const double start = m_spin ? m_spin->currentValue().toDouble() : 0;
            // Qt counts arcs in sixteenths of a degree, counter-clockwise. The negated start makes
            // the arc turn clockwise, and a span of 270 degrees leaves a quarter open so that the
            // turning can be seen.
            p.drawArc(arc, int(-start * 16), 270 * 16);
        }
    }

private:
    void paintInitials(QPainter &p, const QRectF &box)
    {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        QColor first = profilBrand(0);
        first.setAlphaF(0.85f);
        QColor second = profilBrand(1);
        second.setAlphaF(0.75f);
        gradient.setColorAt(0, first);
        gradient.setColorAt(1, second);
        p.fillRect(box, gradient);
        QFont font = p.font();
        font.setBold(true);
        // About a third of the avatar, never under 8 pixels: 108 * 0.34 = 36.72 gives 37, and 120
        // gives 41.
        font.setPixelSize(std::max(8, int(std::lround(m_size * 0.34))));
        p.setFont(font);
        p.setPen(AppTheme::color(ColorRole::OnPrimary));
        p.drawText(box, Qt::AlignCenter, m_initials);
    }

    static QImage squareCrop(const QImage &image)
    {
        const int side = std::min(image.width(), image.height());
        // Takes the middle of the longer side. An image of 300 by 200 gives side 200 with an
        // offset of 50 from the left and 0 from the top.
        return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    }

    // Tries the address at m_index. A failure moves the index on and schedules another call, so
    // the tries never overlap, and the chain ends with a picture or with m_failed.
    void loadCandidate()
    {
        // Also true at once for an empty list, in which case the initials appear without any
        // request.
        if (m_index >= m_urls.size()) {
            m_failed = true;
            if (m_spin)
                m_spin->stop();
            update();
            return;
        }
        m_spin->start();
        const QUrl url(m_urls.at(m_index));
        // Scales to the physical pixels of the screen within limits: 108 at a ratio of 2 gives
        // 216, while 120 at a ratio of 3 would be 360 and is held to 256.
        const int decodeSize = std::clamp(int(std::lround(m_size * devicePixelRatioF())), 48, 256);
        // The answer can come after a rebuild() has discarded this view, so the callback reaches
        // it only through a guarded pointer.
        QPointer<ProfilAvatarView> self(this);
        NetworkImageCache::instance().load(
            url, QStringLiteral("avatar_") + url.toString(), {{QByteArray("Accept"), QByteArray("image/*")}}, this,
            [self, decodeSize](const NetworkImageCache::Result &result) {
                if (!self)
                    return;
                QImage image;
                // Bytes that arrive but do not decode count as a failure too, so an address that
                // answers with something other than an image leads on to the next one.
                if (result.ok() && image.loadFromData(result.bytes)) {
                    // Expanding makes the shorter side equal decodeSize and lets the longer one
                    // overshoot; squareCrop() removes the excess when painting.
                    self->m_picture = image.scaled(decodeSize, decodeSize, Qt::KeepAspectRatioByExpanding,
                                                   Qt::SmoothTransformation);
                    self->m_spin->stop();
                    self->update();
                    return;
                }
                ++self->m_index;
                self->update();
                // The next address after this frame.
                QTimer::singleShot(0, self, [self] {
                    // The view can be deleted or leave the screen between the failure and this
                    // timer; no further address is requested then.
                    if (self && StillShown::isShown(self))
                        self->loadCandidate();
                });
            });
    }

    QString m_kind;
    QString m_initials;
    QColor m_ring;
    int m_size;
    // Null until a picture has been decoded; paintEvent() relies on that to recognise loading.
    QImage m_picture;
    QStringList m_urls;
    // Index into m_urls of the address being tried. It equals the list's size once all have
    // failed.
    int m_index = 0;
    bool m_failed = false;
    // Stays null for initials and Base64 avatars, hence the checks in paintEvent() and at the end
    // of the address list.
    QVariantAnimation *m_spin = nullptr;
};

// What the page knows about the user, plus the pointers rebuild() needs. The filling methods never
// replace a value that is already there, apart from the default avatar, so the order in which
// sources are asked decides which one wins.
class ProfilState
{
public:
    bool loading = true;
    // True from logout() until the flush has answered. Meanwhile it disables the sign-out button
    // and stops a second sign-out from starting.
    bool signingOut = false;
    // An unset value and an empty string both count as missing throughout this page.
    std::optional<QString> name, prenom, nom, token, avatar, role, telephone, adresse, email, boutique;
    QVBoxLayout *root = nullptr;
    // Guarded because the view belongs to the widget tree that rebuild() discards.
    QPointer<ProfilAvatarView> avatarView;

    void load();
    void completeFromUsers(const QString &userUid);
    void completeFromConfigs(const QString &userUid);
    void takeName(const std::optional<QString> &recordName);
    // Whether `recordValue` filled the empty `value`; the caller then stores it.
    static bool takeValue(std::optional<QString> &value, const std::optional<QString> &recordValue);
    void takeAvatar(const std::optional<QString> &recordAvatar);
};

// Goes from the stored values to the users box and then the configs box. What the boxes supply is
// also written back to the preferences, so a later load() finds it there.
void ProfilState::load()
{
    const Preferences &prefs = Preferences::instance();
    auto read = [&prefs](const char *key) { return prefs.getString(QString::fromLatin1(key)); };
    name = CurrentSession::userName(prefs);
    prenom = CurrentSession::userPrenom(prefs);
    nom = CurrentSession::userNom(prefs);
    token = CurrentSession::token(prefs);
    avatar = read("avatar");
    role = CurrentSession::role(prefs);
    telephone = CurrentSession::userTelephone(prefs);
    adresse = read("adresse");
    email = read("email");
    boutique = CurrentSession::shopName(prefs);
    // Becomes empty when there is no user id; the searches below skip records with an empty uid,
    // so the empty value matches nothing.
    const QString userUid = CurrentSession::uid().value_or(QString());

    // Runs only when neither part of the name is stored, so separately saved parts are never
    // overwritten. The result stays in memory, whereas takeName() also saves the parts.
    if (!profilNonEmpty(prenom) && !profilNonEmpty(nom) && profilNonEmpty(name)) {
        const auto [first, last] = profilSplitName(*name);
        if (first)
            prenom = first;
        // For a one-word name this holds the whole word and prenom stays as it was.
        nom = last;
    }
    if (!profilNonEmpty(name) || !profilNonEmpty(telephone) || !profilNonEmpty(adresse) || !profilNonEmpty(email) ||
        !profilNonEmpty(avatar))
        completeFromUsers(userUid);
    // Tested again after the users box, so the configs are searched only if the name, phone or
    // avatar is still missing. The email plays no part here because completeFromConfigs() does not
    // read one.
    if (!profilNonEmpty(name) || !profilNonEmpty(telephone) || !profilNonEmpty(avatar))
        completeFromConfigs(userUid);
}

// Adopts a record's full name only if none is known, saves it, and derives the two parts from it.
// For "A B" it stores the name "A B", prenom "A" and nom "B".
void ProfilState::takeName(const std::optional<QString> &recordName)
{
    Preferences &prefs = Preferences::instance();
    if (profilNonEmpty(name) || !profilNonEmpty(recordName))
        return;
    name = recordName;
    CurrentSession::setUserName(*name, prefs);
    // One known part is enough to leave both alone; splitting here could pair a stored first name
    // with a family name cut from another source.
    if (profilNonEmpty(prenom) || profilNonEmpty(nom))
        return;
    const auto [first, last] = profilSplitName(*recordName);
    if (first) {
        prenom = first;
        CurrentSession::setUserPrenom(*first, prefs);
    }
    nom = last;
    CurrentSession::setUserNom(last.value_or(QString()), prefs);
}

// A value the user already has wins over the record's. Callers may dereference `value` after true,
// since it was just set to non-empty text.
bool ProfilState::takeValue(std::optional<QString> &value, const std::optional<QString> &recordValue)
{
    if (profilNonEmpty(value) || !profilNonEmpty(recordValue))
        return false;
    value = recordValue;
    return true;
}

void ProfilState::takeAvatar(const std::optional<QString> &recordAvatar)
{
    // "default.png" means no picture on both sides: held here, it gives way to a real avatar;
    // found in a record, it is not taken.
    if ((profilNonEmpty(avatar) && *avatar != u"default.png") || !profilNonEmpty(recordAvatar) ||
        *recordAvatar == u"default.png")
        return;
    avatar = recordAvatar;
    Preferences::instance().setString(QStringLiteral("avatar"), *avatar);
}

// Only the user's own record: its uid is the user's id or token. A record
// the user merely created (its auteur is the user's token) is someone else's.
void ProfilState::completeFromUsers(const QString &userUid)
{
    // A box that cannot be read is logged and skipped; load() goes on and the page shows what it
    // already has.
    StoreResult<TypedBox<AllUser>> users = Boxes::getUsers();
    if (!users) {
        Log::warn(QStringLiteral("Erreur lors de la récupération des informations depuis users: ") + users.errorString());
        return;
    }
    const QString ownToken = token.value_or(QString());
    std::shared_ptr<AllUser> found;
    for (const auto &user : users.value().values()) {
        const QString uid = user ? user->uid.value_or(QString()) : QString();
        // The empty check matters when the token or user id is missing: both are then "", and a
        // record without a uid would otherwise be taken for the user's own.
        if (!uid.isEmpty() && (uid == ownToken || uid == userUid)) {
            found = user;
            break;
        }
    }
    if (!found)
        return;
    // The record's nom is treated as a full name and is split by takeName() if needed.
    takeName(found->nom);
    if (takeValue(telephone, found->telephone))
        CurrentSession::setUserTelephone(*telephone);
    if (takeValue(email, found->email))
        Preferences::instance().setString(QStringLiteral("email"), *email);
    takeAvatar(found->avatar);
}

// Like completeFromUsers(), but a config may also be recognised by its phone number, which finds
// one whose uid differs from the user's id and token.
void ProfilState::completeFromConfigs(const QString &userUid)
{
    StoreResult<TypedBox<AllConfig>> configs = Boxes::getConfigs();
    if (!configs) {
        Log::warn(QStringLiteral("Erreur lors de la récupération des informations depuis configs: ") +
                  configs.errorString());
        return;
    }
    const QString ownToken = token.value_or(QString());
    // Read afresh, so it includes a number completeFromUsers() may have just saved; `telephone` is
    // compared as well because the two can differ.
    const QString storedPhone = CurrentSession::userTelephone().value_or(QString());
    const QString currentPhone = telephone.value_or(QString());
    std::shared_ptr<AllConfig> found;
    for (const auto &config : configs.value().values()) {
        if (!config)
            continue;
        const QString uid = config->uid.value_or(QString());
        const QString phone = config->telephone.value_or(QString());
        // Either test is enough and the first hit in box order wins, so an earlier phone match is
        // taken before a later uid match. Phones are compared as exact text: "12 34" does not
        // match "1234".
        if ((!uid.isEmpty() && (uid == ownToken || uid == userUid)) ||
            (!phone.isEmpty() && (phone == storedPhone || phone == currentPhone))) {
            found = config;
            break;
        }
    }
    if (!found)
        return;
    takeName(found->nom);
    if (takeValue(telephone, found->telephone))
        CurrentSession::setUserTelephone(*telephone);
    takeAvatar(found->avatar);
}

Profil::Profil(QWidget *parent) : QWidget(parent), m_state(std::make_unique<ProfilState>())
{
    setObjectName(QStringLiteral("profilPage"));
    Style::setSurface(this, Style::Surface::Page);
    // The layout has to exist before getProfile(), because rebuild() clears it and fills it
    // straight away.
    m_state->root = new QVBoxLayout(this);
    m_state->root->setContentsMargins(0, 0, 0, 0);
    getProfile();
}

// Defined here, where ProfilState is a complete type, as destroying the owned state requires.
Profil::~Profil() = default;

bool Profil::isLoading() const { return m_state->loading; }

// Loads the state between two calls of rebuild(): the first puts up the loading mark, the second
// the page. Called again after editing, it reads every field anew.
void Profil::getProfile()
{
    m_state->loading = true;
    rebuild();
    m_state->load();
    // When the page is no longer shown it stays in the loading state, and profileLoaded is not
    // emitted.
    if (!StillShown::isShown(this))
        return;
    m_state->loading = false;
    rebuild();
    // The constructor also gets here, before outside code can have connected, so a creator should
    // ask isLoading() rather than wait for the first signal.
    emit profileLoaded();
}

// Prefers the full name, then whichever of prenom and nom are present, and last a neutral word, so
// the result is never blank.
QString Profil::displayName() const
{
    if (profilPresent(m_state->name))
        return m_state->name->trimmed();
    QStringList parts;
    for (const auto &part : {m_state->prenom, m_state->nom}) {
        if (profilPresent(part))
            parts << part->trimmed();
    }
    return parts.isEmpty() ? QStringLiteral("Utilisateur") : parts.join(u' ');
}

// Takes the first letters of the first and last words: "a b c" gives "AC" and "abc" gives "A".
// With no name known, displayName() returns "Utilisateur" and the result is "U".
QString Profil::initials() const
{
    QStringList parts;
    for (const QString &part : displayName().split(u' ')) {
        // Repeated spaces produce empty pieces, which would otherwise yield a missing letter.
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    }
    if (parts.isEmpty())
        return QStringLiteral("U");
    if (parts.size() == 1)
        return parts.first().left(1).toUpper();
    return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

// The role is compared as text; a missing or unknown code gets the general label. roleColor() and
// the chip in addIdentity() switch on the same codes, so a new role has to be added in all three.
QString Profil::roleLabel() const
{
    const QString role = m_state->role.value_or(QString());
    if (role == u"1")
        return QStringLiteral("Client");
    if (role == u"2")
        return QStringLiteral("Fournisseur");
    if (role == u"3")
        return QStringLiteral("Vendeur");
    if (role == u"4")
        return QStringLiteral("Gérant");
    return QStringLiteral("Utilisateur");
}

// Colours the start of the avatar's ring, which then fades into the second brand colour.
QColor Profil::roleColor() const
{
    const QString role = m_state->role.value_or(QString());
    if (role == u"1")
        return profilBrand(1);
    if (role == u"2")
        return AppTheme::incomeColor();
    if (role == u"3")
        return AppTheme::hue(Hue::Orange, 700);
    if (role == u"4")
        return profilBrand(0);
    return AppTheme::hue(Hue::Grey, 600);
}

// Empty while the loading mark is up, since rebuild() drops the view first.
QString Profil::avatarKind() const
{
    return m_state->avatarView ? m_state->avatarView->kind() : QString();
}

// Reduces a typed number to what a tel: address needs. "+00 12-34" gives "tel:+001234", "12+34"
// gives "tel:1234", and text without digits gives nothing.
std::optional<QUrl> Profil::telUrlFor(const QString &telephone)
{
    const QString trimmed = telephone.trimmed();
    QString number;
    for (int i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // isDigit() also accepts the digits of other scripts; the range check keeps ASCII only.
        if (c.isDigit() && c.unicode() < 128)
            number += c;
        else if (c == u'+' && number.isEmpty())
            number = QStringLiteral("+");
    }
    if (number.isEmpty() || number == u"+")
        return std::nullopt;
    return QUrl(QStringLiteral("tel:") + number);
}

void Profil::openEditProfile()
{
    // Checked before the edit page is created, so without a navigator no ownerless page is left
    // behind.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    PageRoute *route = navigator->push(new Profile);
    QPointer<Profil> self(this);
    // Reloads whatever value the edit page returns, since it may have saved changes however it was
    // closed.
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self && StillShown::isShown(self))
            self->getProfile();
    });
}

void Profil::callPhone()
{
    if (!profilPresent(m_state->telephone))
        return;
    // Text without a digit passes profilPresent() but yields no address, and the tap then does
    // nothing. The result of opening is deliberately ignored.
    if (const std::optional<QUrl> url = telUrlFor(*m_state->telephone))
        (void)FileOpener::openUrl(*url);
}

void Profil::copyPhone()
{
    if (!profilPresent(m_state->telephone))
        return;
    // Copies the number as it was typed, spaces included, unlike the stripped form used for
    // calling.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_state->telephone->trimmed());
    if (StillShown::isShown(this))
        showSnackBar(this, QStringLiteral("Numéro copié"), SnackBar::Kind::Info, 2000);
}

namespace {

struct ProfilTile {
    QString name, glyph, label;
    std::optional<QString> value;
    Style::Tone tone;
    // An empty function means the row does not react: no hand cursor for a tap, no context menu
    // for a long press.
    std::function<void()> tap;
    std::function<void()> longPress;
    QString trailing;
};

// One row of the information card: its icon, label and value (or "Non
// renseigné"), what a tap and a long press do, and its trailing mark.
QWidget *profilTileRow(const ProfilTile &tile, QWidget *card, QObject *context)
{
    // The frame always gets something callable, because invoking an empty std::function throws.
    auto *row = new TapFrame(tile.tap ? tile.tap : std::function<void()>([] {}), card);
    row->setObjectName(tile.name);
    if (tile.tap)
        row->setCursor(Qt::PointingHandCursor);
    if (tile.longPress) {
        row->setProperty("longPress", true);
        // Qt reports the context-menu gesture through this signal, and the page treats it as the
        // long press; with a mouse it is a right click.
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // Copied into the lambda because `tile` refers to a vector local to buildInfoCard(), which
        // is gone by the time the signal fires.
        const auto longPress = tile.longPress;
        QObject::connect(row, &QWidget::customContextMenuRequested, context, [longPress] { longPress(); });
    }
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 10, 0, 10);
    h->setSpacing(12);
    h->addWidget(profilIcon(tile.glyph, tile.tone, Style::Surface::Tinted, 38, 18, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(profilLabel(tile.label, Style::Tone::Secondary, 12, Style::Weight::Normal, row));
    const bool present = profilPresent(tile.value);
    auto *valueLabel = profilLabel(present ? tile.value->trimmed() : QStringLiteral("Non renseigné"),
                                   present ? Style::Tone::Text : Style::Tone::Hint, 14,
                                   present ? Style::Weight::Medium : Style::Weight::Normal, row,
                                   tile.name + QStringLiteral("Value"));
    if (!present) {
        QFont italic = valueLabel->font();
        italic.setItalic(true);
        valueLabel->setFont(italic);
    }
    texts->addWidget(valueLabel);
    h->addLayout(texts, 1);
    if (!tile.trailing.isEmpty())
        h->addWidget(profilLabel(tile.trailing, Style::Tone::Hint, 16, Style::Weight::Normal, row));
    return row;
}

} // namespace

// Discards everything under the root layout and builds either the loading mark or the full page.
// No widget is updated in place, so pointers to child widgets must not be kept across a call.
void Profil::rebuild()
{
    clearLayout(m_state->root);
    // Cleared by hand so that avatarKind() does not report the old view, whatever the moment it is
    // actually destroyed.
    m_state->avatarView = nullptr;
    if (m_state->loading) {
        auto *spinner = profilLabel(QStringLiteral("…"), Style::Tone::Accent, 32, Style::Weight::Normal, this,
                                    QStringLiteral("profilLoading"));
        spinner->setAlignment(Qt::AlignCenter);
        m_state->root->addWidget(spinner, 1);
        return;
    }
    const double windowWidth = PlatformAdaptive::windowWidth(this);
    // The window width can come back as NaN; the page's own width then stands in for it. The
    // choice is made once here and holds until the next rebuild().
    const bool compact = PlatformAdaptive::isMobile(std::isnan(windowWidth) ? double(width()) : windowWidth);
    const bool desktop = PlatformAdaptive::isDesktop(std::isnan(windowWidth) ? double(width()) : windowWidth);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("profilScroll"));
    // Lets the body follow the viewport's width, which the page needs because horizontal scrolling
    // is turned off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Style::setSurface(scroll, Style::Surface::Page);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("profilBody"));
    Style::setSurface(body, Style::Surface::Page);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    column->addWidget(buildHeaderBand(body, compact));

    auto *content = new QWidget(body);
    auto *v = new QVBoxLayout(content);
    // On desktop the column has a fixed width and is centred, so it needs no side margins;
    // elsewhere it fills the page and keeps 20 pixels on each side.
    v->setContentsMargins(desktop ? 0 : 20, 12, desktop ? 0 : 20, 0);
    v->setSpacing(14);
    if (desktop)
        content->setFixedWidth(560);
    addIdentity(content, v);
    addQuickActions(content, v);
    v->addWidget(buildInfoCard(content));
    addSignOut(content, v);

    auto *centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    if (desktop)
        centre->addStretch(1);
    // With a stretch of 0 between two stretches of 1 the content sits in the middle; alone with a
    // stretch of 1 it takes the whole width.
    centre->addWidget(content, desktop ? 0 : 1);
    if (desktop)
        centre->addStretch(1);
    column->addLayout(centre);
    column->addStretch(1);
    // The body was created without a parent; the scroll area takes ownership of it here, after its
    // layout is in place.
    scroll->setWidget(body);
    m_state->root->addWidget(scroll);
}

// The band with its two buttons, the avatar overlapping its lower edge by half its size.
QWidget *Profil::buildHeaderBand(QWidget *body, bool compact)
{
    const int avatarSize = compact ? 108 : 120;
    const int bandHeight = compact ? 168 : 188;
    // Repeats the 16 pixels that ProfilAvatarView adds to its size; change both together or the
    // overlap moves.
    const int ringSize = avatarSize + 16;
    auto *header = new ProfilHeaderBand(bandHeight, body);
    // Compact: 168 + 124 / 2 = 230. The avatar rests on the widget's bottom, from 106 to 230, so
    // its centre lies on the band's edge at 168. Wider windows get 188 + 68 = 256.
    header->setFixedHeight(bandHeight + ringSize / 2);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 14, 16, 0);
    auto *buttons = new QHBoxLayout;
    auto *back = profilRoundButton(QStringLiteral("←"), QStringLiteral("profilBack"), QStringLiteral("Retour"), header);
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    auto *edit = profilRoundButton(QStringLiteral("✎"), QStringLiteral("profilEdit"), QStringLiteral("Modifier"), header);
    connect(edit, &QPushButton::clicked, this, &Profil::openEditProfile);
    buttons->addWidget(back);
    buttons->addStretch(1);
    buttons->addWidget(edit);
    headerLayout->addLayout(buttons);
    // Pushes the avatar row to the bottom; together with the zero bottom margin this is what
    // produces the overlap.
    headerLayout->addStretch(1);
    auto *avatarRow = new QHBoxLayout;
    avatarRow->addStretch(1);
    // A new view on each rebuild, so a network avatar starts again from its first address.
    auto *avatarView = new ProfilAvatarView(m_state->avatar, initials(), roleColor(), avatarSize, header);
    m_state->avatarView = avatarView;
    avatarRow->addWidget(avatarView);
    avatarRow->addStretch(1);
    headerLayout->addLayout(avatarRow);
    return header;
}

// The name, the chip of the role in the role's tone and the shop.
void Profil::addIdentity(QWidget *content, QVBoxLayout *v)
{
    auto *nameLabel = profilLabel(displayName(), Style::Tone::Text, 22, Style::Weight::Bold, content,
                                  QStringLiteral("profilName"));
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setWordWrap(true);
    // Limits a long wrapped name to about two lines; with a line spacing of 26 the label may be 68
    // pixels high.
    nameLabel->setMaximumHeight(nameLabel->fontMetrics().lineSpacing() * 2 + 16);
    v->addWidget(nameLabel);
    // The chip of the role in the role's tone, on its pale panel.
    const QString role = m_state->role.value_or(QString());
    // Chooses tone and panel together so they always belong to each other. Roles 1 and 4 share the
    // accent look here, though roleColor() gives them different brand colours.
    const auto [chipTone, chipSurface] =
        role == u"2"                   ? std::pair(Style::Tone::Income, Style::Surface::Income)
        : role == u"3"                 ? std::pair(Style::Tone::Warning, Style::Surface::Warning)
        : role == u"1" || role == u"4" ? std::pair(Style::Tone::Accent, Style::Surface::Tinted)
                                       : std::pair(Style::Tone::Secondary, Style::Surface::Subtle);
    auto *roleChip = profilLabel(QStringLiteral("◆ ") + roleLabel().toUpper(), chipTone, 12, Style::Weight::Bold, content,
                                 QStringLiteral("profilRole"));
    Style::setSurface(roleChip, chipSurface);
    roleChip->setContentsMargins(12, 4, 12, 4);
    auto *chipRow = new QHBoxLayout;
    chipRow->addStretch(1);
    chipRow->addWidget(roleChip);
    chipRow->addStretch(1);
    v->addLayout(chipRow);
    if (profilPresent(m_state->boutique)) {
        auto *shop = profilLabel(QStringLiteral("⌂ ") + m_state->boutique->trimmed(), Style::Tone::Secondary, 13,
                                 Style::Weight::Normal, content, QStringLiteral("profilShop"));
        shop->setAlignment(Qt::AlignCenter);
        v->addWidget(shop);
    }
}

// The call button exists only when there is a number; the edit button then shares the row equally
// with it and otherwise fills it alone.
void Profil::addQuickActions(QWidget *content, QVBoxLayout *v)
{
    const bool hasPhone = profilPresent(m_state->telephone);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto *modify = Style::button(QStringLiteral("✎  Modifier"), Style::Button::Primary, content);
    modify->setObjectName(QStringLiteral("profilModify"));
    modify->setMinimumHeight(44);
    Style::setFont(modify, 14, Style::Weight::Medium);
    connect(modify, &QPushButton::clicked, this, &Profil::openEditProfile);
    actions->addWidget(modify, 1);
    if (hasPhone) {
        auto *call = Style::button(QStringLiteral("☎  Appeler"), Style::Button::Outlined, content);
        call->setObjectName(QStringLiteral("profilCall"));
        call->setMinimumHeight(44);
        Style::setFont(call, 14, Style::Weight::Medium);
        connect(call, &QPushButton::clicked, this, &Profil::callPhone);
        actions->addWidget(call, 1);
    }
    v->addLayout(actions);
}

// Phone, address, email and shop, each a row that opens what fits it.
QWidget *Profil::buildInfoCard(QWidget *content)
{
    // Captured by value in the phone row's tap, so the action always agrees with the mark drawn
    // beside it; a changed number takes effect at the next rebuild().
    const bool hasPhone = profilPresent(m_state->telephone);
    auto *card = new Card(content);
    card->setObjectName(QStringLiteral("profilInfoCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 14, 16, 8);
    cardLayout->setSpacing(0);
    cardLayout->addWidget(profilLabel(QStringLiteral("Informations"), Style::Tone::Text, 16, Style::Weight::Bold, card));
    const QString trailingPhone = hasPhone ? QStringLiteral("↗") : QStringLiteral("+");
    // These rows appear even when empty, and a "+" then invites the user to fill them in. Tapping
    // a known phone number calls it and a long press copies it; a missing one opens the edit page.
    std::vector<ProfilTile> tiles = {
        {QStringLiteral("profilPhoneTile"), QStringLiteral("☎"), QStringLiteral("Téléphone"), m_state->telephone,
         Style::Tone::Accent, [this, hasPhone] { hasPhone ? callPhone() : openEditProfile(); },
         hasPhone ? std::function<void()>([this] { copyPhone(); }) : std::function<void()>(), trailingPhone},
        {QStringLiteral("profilAddressTile"), QStringLiteral("⚲"), QStringLiteral("Adresse"), m_state->adresse,
         Style::Tone::Expense, [this] { openEditProfile(); }, {},
         profilPresent(m_state->adresse) ? QString() : QStringLiteral("+")},
        {QStringLiteral("profilEmailTile"), QStringLiteral("✉"), QStringLiteral("Email"), m_state->email,
         Style::Tone::Info, [this] { openEditProfile(); }, {}, profilPresent(m_state->email) ? QString() : QStringLiteral("+")},
    };
    // The shop row is left out when there is no shop, and it has no tap action because it is for
    // reading only.
    if (profilPresent(m_state->boutique))
        tiles.push_back({QStringLiteral("profilShopTile"), QStringLiteral("⌂"), QStringLiteral("Boutique"), m_state->boutique,
                         Style::Tone::Accent, {}, {}, QString()});
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (i > 0)
            cardLayout->addWidget(Style::divider(card));
        cardLayout->addWidget(profilTileRow(tiles[i], card, this));
    }
    return card;
}

void Profil::addSignOut(QWidget *content, QVBoxLayout *v)
{
    // Text and enabled state are read from signingOut when the button is built, so a change of
    // that flag needs a rebuild() to show.
    auto *signOut = Style::button(m_state->signingOut ? QStringLiteral("Envoi des modifications…")
                                                      : QStringLiteral("⇥  Se déconnecter"),
                                  Style::Button::Danger, content);
    signOut->setObjectName(QStringLiteral("profilSignOut"));
    signOut->setMinimumHeight(48);
    signOut->setEnabled(!m_state->signingOut);
    Style::setFont(signOut, 15, Style::Weight::Bold);
    connect(signOut, &QPushButton::clicked, this, &Profil::showLogoutDialog);
    v->addSpacing(4);
    v->addWidget(signOut);
}

namespace {

// Dialog content: an icon on a pale square and a bold title, a message,
// and a row of buttons (text, result, style, object name).
struct ProfilDialogButton {
    QString text;
    // Handed to the dialog's finished signal. Cancel buttons leave it empty, since the handlers
    // act only on the words they know.
    QString result;
    Style::Button kind;
    QString name;
};

// The icon's look: red for a sign-out, orange for a warning.
enum class ProfilDialogTone { Danger, Warning };

// Returns a widget without a parent for the caller to pass to ModalDialog::open(). Its buttons do
// no work themselves; each closes the dialog with its result.
QWidget *profilDialogContent(const QString &glyph, ProfilDialogTone tone, const QString &title, const QString &message,
                             const QList<ProfilDialogButton> &buttons)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(14);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    const bool danger = tone == ProfilDialogTone::Danger;
    titleRow->addWidget(profilIcon(glyph, danger ? Style::Tone::Expense : Style::Tone::Warning,
                                   danger ? Style::Surface::Expense : Style::Surface::Warning, 40, 20, content));
    auto *titleLabel = profilLabel(title, Style::Tone::Text, 18, Style::Weight::Bold, content, QStringLiteral("dialogTitle"));
    titleLabel->setWordWrap(true);
    titleRow->addWidget(titleLabel, 1);
    layout->addLayout(titleRow);
    auto *text = profilLabel(message, Style::Tone::Text, 14, Style::Weight::Normal, content, QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    layout->addWidget(text);
    // Long labels go one under the other: a narrow window would cut them.
    qsizetype letters = 0;
    for (const ProfilDialogButton &b : buttons)
        letters += b.text.size();
    // "Annuler" and "Déconnexion" make 7 + 11 = 18 letters and stay side by side; "Annuler" and
    // "Déconnexion quand même" make 7 + 22 = 29 and are stacked.
    QBoxLayout *row = letters > 24 ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    row->setSpacing(6);
    if (letters <= 24)
        row->addStretch(1);
    for (const ProfilDialogButton &b : buttons) {
        auto *button = Style::button(b.text, b.kind, content);
        button->setObjectName(b.name);
        const QString result = b.result;
        QObject::connect(button, &QPushButton::clicked, button, [button, result] {
            // Looked up at the click, because the content is not yet inside a dialog when the
            // button is made.
            if (auto *layer = ModalLayer::of(button))
                layer->done(result);
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    return content;
}

const Style::Button profilGreyButton = Style::Button::Text;
const Style::Button profilRedButton = Style::Button::Danger;

} // namespace

// Asks about an open till before anything is sent; unsent changes are a separate question, put
// after the flush in logout().
void Profil::showLogoutDialog()
{
    if (m_state->signingOut)
        return;
    if (ProfilSignOut::hasOpenCaisse())
        showOpenCaisseDialog();
    else
        showPlainLogoutDialog();
}

void Profil::showPlainLogoutDialog()
{
    QWidget *content = profilDialogContent(
        QStringLiteral("⇥"), ProfilDialogTone::Danger, QStringLiteral("Déconnexion"),
        QStringLiteral("Êtes-vous sûr de vouloir vous déconnecter ?"),
        {{QStringLiteral("Annuler"), QString(), profilGreyButton, QStringLiteral("logoutCancel")},
         {QStringLiteral("Déconnexion"), QStringLiteral("logout"), profilRedButton, QStringLiteral("logoutConfirm")}});
    content->setObjectName(QStringLiteral("logoutDialog"));
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    QPointer<Profil> self(this);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        // An empty result, as from Cancel, changes nothing and emits no logoutFinished. The zero
        // timer lets the dialog finish its own signal before logout() rebuilds the page.
        if (self && result.toString() == u"logout")
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->logout();
            });
    });
}

void Profil::showOpenCaisseDialog()
{
    QWidget *content = profilDialogContent(
        QStringLiteral("⊞"), ProfilDialogTone::Warning, QStringLiteral("Caisse ouverte"),
        QStringLiteral("Une caisse est ouverte et n'a pas été clôturée. Vous pouvez aller au tableau de bord pour la "
                       "clôturer, ou vous déconnecter quand même (toutes les données seront effacées)."),
        {{QStringLiteral("Aller au tableau de bord"), QStringLiteral("home"),
          Style::Button::Text, QStringLiteral("openCaisseHome")},
         {QStringLiteral("Déconnexion quand même"), QStringLiteral("logout"),
          Style::Button::Danger, QStringLiteral("openCaisseLogout")}});
    content->setObjectName(QStringLiteral("openCaisseDialog"));
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    QPointer<Profil> self(this);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        if (!self)
            return;
        // Going home leaves session and data untouched and replaces the whole page stack, so there
        // is no profile page to come back to.
        if (result.toString() == u"home") {
            QTimer::singleShot(0, self, [self] {
                if (!self)
                    return;
                if (Navigator *navigator = Navigator::of(self))
                    navigator->replaceAll(HomeRoute::create());
            });
        } else if (result.toString() == u"logout") {
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->logout();
            });
        }
    });
}

// Sends the queued updates, then counts what is left: nothing left goes straight to
// wipeAndLeave(), otherwise the user has to confirm the loss.
void Profil::logout()
{
    if (m_state->signingOut)
        return;
    // The queue goes first: what the server took is not lost by the wipe.
    m_state->signingOut = true;
    // Redraws the button as disabled with its "sending" text before the flush starts.
    rebuild();
    QPointer<Profil> self(this);
    // The outcome is ignored on purpose: the number of changes still waiting decides, whatever the
    // flush reports.
    UpdatesSyncService::instance().flush(this, [self](UpdatesSyncService::Outcome) {
        // If the user has left the page during the flush, the sign-out stops here and nothing is
        // wiped.
        if (!self || !StillShown::isShown(self))
            return;
        // Reset before the dialog opens, so that after a cancel the rebuilt button works and
        // another attempt is let through.
        self->m_state->signingOut = false;
        const int unsent = ProfilSignOut::unsentChanges();
        if (unsent > 0) {
            self->rebuild();
            self->askAboutUnsentChanges(unsent);
            return;
        }
        self->wipeAndLeave();
    });
}

// Puts the loss to the user in numbers. Both texts have their own singular: 1 change and 2 files
// use the singular sentence followed by the plural one.
void Profil::askAboutUnsentChanges(int unsent)
{
    QString message =
        unsent == 1
            ? QStringLiteral("1 modification n'a pas pu être envoyée au serveur. Elle sera perdue si vous vous "
                             "déconnectez maintenant.")
            : QStringLiteral("%1 modifications n'ont pas pu être envoyées au serveur. Elles seront perdues si vous vous "
                             "déconnectez maintenant.")
                  .arg(unsent);
    if (const int files = ProfilSignOut::unsentFiles(); files == 1)
        message += QStringLiteral(" Un logo ou une photo attend aussi d'être envoyé et sera perdu.");
    else if (files > 1)
        message += QStringLiteral(" %1 logos ou photos attendent aussi d'être envoyés et seront perdus.").arg(files);
    QWidget *content = profilDialogContent(
        QStringLiteral("⚠"), ProfilDialogTone::Warning, QStringLiteral("Modifications non envoyées"), message,
        {{QStringLiteral("Annuler"), QString(), profilGreyButton, QStringLiteral("unsentCancel")},
         {QStringLiteral("Déconnexion quand même"), QStringLiteral("logout"), profilRedButton,
          QStringLiteral("unsentConfirm")}});
    content->setObjectName(QStringLiteral("unsentDialog"));
    ModalDialog *dialog = ModalDialog::open(this, content);
    // If the question cannot be shown, the answer counts as no: the data stays and listeners learn
    // that the sign-out did not happen.
    if (!dialog) {
        emit logoutFinished(false);
        return;
    }
    QPointer<Profil> self(this);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        if (!self)
            return;
        // Any result but an explicit confirmation is a cancel, however the dialog was closed.
        if (result.toString() != u"logout") {
            emit self->logoutFinished(false);
            return;
        }
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->wipeAndLeave();
        });
    });
}

// The last step of signing out. It asks nothing, so callers must have settled the unsent changes
// first.
void Profil::wipeAndLeave()
{
    const ProfilSignOut::WipeResult result = ProfilSignOut::wipe();
    // Without cleared preferences the user is still signed in on this device, so the page stays,
    // is rebuilt in working order, and shows the reason for 6 seconds.
    if (!result.preferencesCleared) {
        rebuild();
        showSnackBar(this,
                     QStringLiteral("Déconnexion impossible : les réglages de l'appareil n'ont pas pu être effacés. "
                                    "Aucune donnée n'a été supprimée. ") +
                         result.error,
                     SnackBar::Kind::Error, 6000);
        emit logoutFinished(false);
        return;
    }
    // Emitted before the navigation, because replacing all routes may destroy this page and a
    // signal sent afterwards would come from a deleted object.
    emit logoutFinished(true);
    if (Navigator *navigator = Navigator::of(this))
        navigator->replaceAll(new Begin);
}
