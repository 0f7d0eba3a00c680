/*
 * Fills the profile page from stored preferences and sends edits of the picture, name, phone,
 * address and password to the service. getRole copies the preferences into members, then
 * refreshPicture and refreshSecurity derive what is shown from those members. A save goes from the
 * fields through save into updateUser, and a new password goes from the dialog into
 * updatePassword. Both check the connection, send a multipart request, and write to the device
 * only after the server has accepted. They share m_loading, so one cannot start while the other is
 * running.
 */
#include "registration/profile.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/api_client.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "registration/sign_in_widgets.h"
#include "services/offline_write.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/painted.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QAction>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The picture circle: the picked file, else the user's picture on the
// service, else the default silhouette.
class ProfilePictureCircle : public QWidget
{
public:
    explicit ProfilePictureCircle(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("profilePicture")); }

    // Shows a picked file at once. Clearing m_remote matters as much as setting the picture: a
    // download still on its way then no longer matches its name and cannot replace the picked
    // file.
    void showFile(const QString &path)
    {
        QImageReader reader(path);
        // Applies the orientation stored in the file, without which a photo taken with a turned
        // phone would be drawn on its side.
        reader.setAutoTransform(true);
        m_picture = QPixmap::fromImage(reader.read());
        m_remote.clear();
        update();
    }
    // Starts a download and shows the silhouette with an arc until it ends. Asking again for the
    // name already on display does nothing, while a name whose download failed has no picture and
    // is therefore requested again.
    void showRemote(const QString &name)
    {
        if (name == m_remote && !m_picture.isNull())
            return;
        m_remote = name;
        m_picture = QPixmap();
        m_loading = true;
        const QUrl url(serviceBaseAddress() + QStringLiteral("/public/uploads/avatar/") + name);
        QPointer<ProfilePictureCircle> self(this);
        NetworkImageCache::instance().load(url, url.toString(), {}, this, [self, name](const NetworkImageCache::Result &result) {
            // An answer counts only if its name is still the wanted one. If "a.png" is requested
            // and then "b.png", the late bytes of "a.png" are dropped here and the arc stays until
            // "b.png" answers.
            if (!self || self->m_remote != name)
                return;
            self->m_loading = false;
            // A failed download leaves the pixmap null, so the repaint falls back to the
            // silhouette, now without the arc.
            if (result.ok())
                self->m_picture.loadFromData(result.bytes);
            self->update();
        });
        update();
    }
    // Returns to the silhouette and forgets the awaited name, so that a pending download cannot
    // bring a picture back afterwards.
    void showDefault(bool supplier)
    {
        m_picture = QPixmap();
        m_remote.clear();
        m_loading = false;
        m_supplier = supplier;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The margin of 3 leaves room for the ring drawn last: its pen is 5 wide and centred on
        // this outline, so 2.5 pixels fall outside it and would otherwise be cut at the widget's
        // edge.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        QPainterPath circle;
        circle.addEllipse(box);
        if (!m_picture.isNull()) {
            p.save();
            p.setClipPath(circle);
            // Scales to cover the whole square and centres the overflow, which the clip then
            // hides. In a 140 by 140 widget a 400 by 200 picture becomes 280 by 140 and is drawn
            // from x = (140 - 280) / 2 = -70.
            const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawPixmap(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), m_picture);
            p.restore();
        } else {
            // The default silhouettes: the supplier's on a warmer ground.
            p.fillPath(circle, m_supplier ? AppTheme::hue(Hue::Orange, 100) : AppTheme::hue(Hue::BlueGrey, 50));
            p.setPen(Qt::NoPen);
            p.setBrush(m_supplier ? AppTheme::hue(Hue::Orange, 800) : AppTheme::hue(Hue::BlueGrey, 300));
            // The silhouette's measures are fractions of the circle's width, so it keeps its shape
            // at another size. At 140 pixels the box is 134 wide and the head's radius is about
            // 23.
            const double r = box.width();
            p.drawEllipse(QPointF(box.center().x(), box.top() + r * 0.38), r * 0.17, r * 0.17);
            p.save();
            // The shoulders are an ellipse centred at 0.92 of the height with a radius of 0.28, so
            // they reach 1.20, below the circle. The clip cuts them to its edge.
            p.setClipPath(circle);
            p.drawEllipse(QPointF(box.center().x(), box.top() + r * 0.92), r * 0.33, r * 0.28);
            p.restore();
            if (m_loading) {
                p.setPen(QPen(AppTheme::color(ColorRole::Accent), 3));
                p.setBrush(Qt::NoBrush);
                // Qt counts arc angles in sixteenths of a degree. The arc starts at twelve o'clock
                // and runs clockwise, as the span is negative, through three quarters of a turn.
                p.drawArc(box.adjusted(r * 0.3, r * 0.3, -r * 0.3, -r * 0.3), 90 * 16, -270 * 16);
            }
        }
        // A ring of the page's surface sets the circle off.
        p.setPen(QPen(AppTheme::color(ColorRole::Surface), 5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }

private:
    QPixmap m_picture;
    // The service's name of the picture shown or awaited, and empty for a picked file or the
    // silhouette. Download answers are matched against it.
    QString m_remote;
    // Has an effect only while there is no picture, since the arc is drawn in the silhouette
    // branch.
    bool m_loading = false;
    bool m_supplier = false;
};

// Makes an error line that starts hidden and so takes no room in the form until profileShowMessage
// gives it text.
QLabel *profileMessage(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    SignIn::applyLook(label, SignIn::Look{Style::Tone::Error, 12, Style::Weight::Normal});
    label->hide();
    return label;
}

// An empty text hides the line, so callers can pass the result of a check straight in and an old
// error disappears once the input is valid.
void profileShowMessage(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Adds a caption and a line edit with a leading icon to the form and returns only the edit. The
// card owns both widgets, and the object name is set on the edit, not on the caption.
QLineEdit *profileField(QVBoxLayout *form, QWidget *card, const QString &label, const QString &icon, const QString &name)
{
    auto *title = new QLabel(label, card);
    SignIn::applyLook(title, SignIn::Look{Style::Tone::Text, 13, Style::Weight::Medium});
    form->addWidget(title);
    auto *field = new QLineEdit(card);
    field->setObjectName(name);
    field->setMinimumHeight(44);
    auto *sign = new QAction(icon, field);
    Style::setGlyphIcon(sign);
    field->addAction(sign, QLineEdit::LeadingPosition);
    Style::setFont(field, 15);
    form->addWidget(field);
    return field;
}

std::optional<QString> profileText(const Preferences &prefs, const char *key)
{
    return prefs.getString(QString::fromLatin1(key));
}

} // namespace

// Builds the whole page before any value is read. Picture, fields and security labels must exist
// by the time getRole runs, because it writes into them directly.
Profile::Profile(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profile"));
    // A 600-pixel column on a wide window, the whole width with its margins otherwise.
    auto *column = SignIn::pageFrame(this, 600, nullptr, QStringLiteral("Modifier le profil"));
    // The column's parent widget, not the page itself, is the parent of the blocks below, so that
    // they live in the same widget as the layout that places them.
    QWidget *holder = column->parentWidget();
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(16);

    // A fixed box without a layout lets the camera button overlap the circle. The circle covers 5
    // to 145, and the button covers 104 to 146, over its lower right edge.
    auto *pictureBox = new QWidget(holder);
    pictureBox->setFixedSize(150, 150);
    m_picture = new ProfilePictureCircle(pictureBox);
    m_picture->setGeometry(5, 5, 140, 140);
    auto *camera = new QPushButton(QStringLiteral("+"), pictureBox);
    camera->setObjectName(QStringLiteral("profileCameraButton"));
    camera->setFixedSize(42, 42);
    camera->move(104, 104);
    camera->setCursor(Qt::PointingHandCursor);
    Style::setButton(camera, Style::Button::Primary);
    // Half of the button's 42 pixels, which makes it round.
    Style::setCorners(camera, 21);
    Style::setFont(camera, 18);
    connect(camera, &QPushButton::clicked, this, &Profile::openPictureSheet);
    column->addWidget(pictureBox, 0, Qt::AlignHCenter);

    QFrame *card = SignIn::card(holder);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(20, 18, 20, 20);
    form->setSpacing(6);
    auto *cardTitle = new QLabel(QStringLiteral("Informations personnelles"), card);
    SignIn::applyLook(cardTitle, SignIn::Look{Style::Tone::Text, 17, Style::Weight::Bold});
    form->addWidget(cardTitle);
    m_nameField = profileField(form, card, QStringLiteral("Nom complet"), QStringLiteral("👤"), QStringLiteral("profileNameField"));
    m_nameMessage = profileMessage(QStringLiteral("profileNameMessage"), card);
    form->addWidget(m_nameMessage);
    m_phoneField = profileField(form, card, QStringLiteral("Téléphone"), QStringLiteral("✆"), QStringLiteral("profilePhoneField"));
    m_phoneMessage = profileMessage(QStringLiteral("profilePhoneMessage"), card);
    form->addWidget(m_phoneMessage);
    m_addressField = profileField(form, card, QStringLiteral("Adresse"), QStringLiteral("📍"), QStringLiteral("profileAddressField"));
    column->addWidget(card);

    QFrame *security = SignIn::card(holder);
    auto *securityColumn = new QVBoxLayout(security);
    securityColumn->setContentsMargins(20, 16, 20, 16);
    auto *securityHeading = new QLabel(QStringLiteral("Sécurité"), security);
    SignIn::applyLook(securityHeading, SignIn::Look{Style::Tone::Text, 17, Style::Weight::Bold});
    securityColumn->addWidget(securityHeading);
    auto *row = new QPushButton(security);
    row->setObjectName(QStringLiteral("securityRow"));
    row->setMinimumHeight(64);
    row->setCursor(Qt::PointingHandCursor);
    Style::setSurface(row, Style::Surface::Transparent);
    auto *rowLayout = new QHBoxLayout(row);
    auto *lock = new SignIn::Badge(SignIn::Pictogram::Lock, 40, row);
    // The row is one large button with other widgets lying on it. The badge, the labels and the
    // arrow let mouse events through, otherwise a click on them would not reach the button.
    lock->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLayout->addWidget(lock);
    auto *texts = new QVBoxLayout;
    m_securityTitle = new QLabel(row);
    m_securityTitle->setObjectName(QStringLiteral("securityTitle"));
    SignIn::applyLook(m_securityTitle, SignIn::Look{Style::Tone::Text, 15, Style::Weight::Medium});
    m_securitySubtitle = new QLabel(row);
    m_securitySubtitle->setObjectName(QStringLiteral("securitySubtitle"));
    SignIn::applyLook(m_securitySubtitle, SignIn::Look{Style::Tone::Secondary, 13, Style::Weight::Normal});
    for (QLabel *label : {m_securityTitle, m_securitySubtitle}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    rowLayout->addLayout(texts, 1);
    auto *arrow = new QLabel(QStringLiteral("›"), row);
    SignIn::applyLook(arrow, SignIn::Look{Style::Tone::Hint, 24, Style::Weight::Normal});
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLayout->addWidget(arrow);
    securityColumn->addWidget(row);
    connect(row, &QPushButton::clicked, this, &Profile::showPasswordDialog);
    column->addWidget(security);

    m_saveButton = new SignIn::GradientButton(QStringLiteral("Enregistrer les modifications"),
                                              QStringLiteral("saveProfileButton"), 52, holder);
    connect(m_saveButton, &QPushButton::clicked, this, &Profile::save);
    column->addWidget(m_saveButton);
    column->addStretch();

    // Must stay last, after every widget it fills has been created.
    getRole();
}

void Profile::paintEvent(QPaintEvent *)
{
    SignIn::paintPageBackground(this);
}

// Tells a path on a device from a picture name on the service by its look alone, without touching
// the disk. "/data/a.png" and "Documents/a.png" are local, "a.png" is not, and an empty text is
// not local either.
bool Profile::isLocalPath(const QString &text)
{
    if (text.isEmpty())
        return false;
    return text.startsWith(u'/') || text.contains(u'\\') || text.contains(QStringLiteral("Library/"))
           || text.contains(QStringLiteral("Containers/")) || text.contains(QStringLiteral("Documents/"))
           || text.contains(QStringLiteral("Caches/"));
}

// Loads the stored session and profile into the members and then into the widgets. Missing values
// stay empty optionals in the members and appear as empty text in the fields.
void Profile::getRole()
{
    const Preferences &prefs = Preferences::instance();
    m_name = CurrentSession::userName(prefs);
    m_token = CurrentSession::token(prefs);
    m_shopId = CurrentSession::shopId(prefs);
    m_userId = profileText(prefs, "id");
    m_lastPass = profileText(prefs, "lastpass");
    const std::optional<QString> connectFlag = profileText(prefs, "connect");
    const std::optional<QString> stored = profileText(prefs, "avatar");
    m_role = CurrentSession::role(prefs);
    m_telephone = CurrentSession::userTelephone(prefs);
    m_address = profileText(prefs, "adresse");
    // Either preference is enough to count as having a password. A "lastpass" of "0" means none,
    // so "0" without a "connect" value gives false, while "1" gives true, which is what
    // updatePassword stores.
    m_hasPassword = (m_lastPass && !m_lastPass->isEmpty() && *m_lastPass != QStringLiteral("0"))
                    || (connectFlag && !connectFlag->isEmpty());
    // A stored device path is dropped here, because m_avatar is used as a name on the service: it
    // completes the download address and is sent along with a new password.
    m_avatar = stored && !isLocalPath(*stored) ? stored : std::nullopt;
    m_nameField->setText(m_name.value_or(QString()));
    m_phoneField->setText(m_telephone.value_or(QString()));
    m_addressField->setText(m_address.value_or(QString()));
    refreshPicture();
    refreshSecurity();
}

// Chooses the picture in order of precedence: the file picked but not yet saved, then the name on
// the service, then the silhouette. Call it after a change to m_picked, m_avatar or m_role.
void Profile::refreshPicture()
{
    // The cast relies on the constructor having put exactly this class into m_picture.
    auto *circle = static_cast<ProfilePictureCircle *>(m_picture);
    if (m_picked) {
        circle->showFile(*m_picked);
        return;
    }
    const QString name = m_avatar.value_or(QString());
    // "default.png" stands for having no picture of one's own, so it is drawn here rather than
    // downloaded. Without a service address there is nothing to download from, and the silhouette
    // is used too.
    if (!name.isEmpty() && name != QStringLiteral("default.png") && !isLocalPath(name) && !serviceBaseAddress().isEmpty())
        circle->showRemote(name);
    else
        circle->showDefault(m_role.value_or(QString()) == QStringLiteral("2"));
}

// Derives both labels from m_hasPassword, so it has to run again whenever that flag changes.
void Profile::refreshSecurity()
{
    m_securityTitle->setText(m_hasPassword ? QStringLiteral("Modifier le mot de passe") : QStringLiteral("Créer un mot de passe"));
    m_securitySubtitle->setText(m_hasPassword ? QStringLiteral("Mettez à jour votre mot de passe")
                                              : QStringLiteral("Sécurisez votre compte"));
}

// Besides changing the button, this sets the flag that save and the password dialog test before
// starting. Every way out of a request has to call it with false, or the page would accept no
// further save.
void Profile::setLoading(bool loading)
{
    m_loading = loading;
    m_saveButton->setBusy(loading);
    m_saveButton->setEnabled(!loading);
}

void Profile::openPictureSheet()
{
    // The source travels as an int because takePhoto takes one and turns it back into an
    // ImageSource.
    openImageSourceSheet(this, QStringLiteral("pictureSheet"), QString(),
                         StillShown::guard(this, [this](ImageSource source) { takePhoto(int(source)); }));
}

// Remembers the picked file and shows it. Nothing is sent yet: the file waits in m_picked until
// the profile is saved.
void Profile::takePhoto(int source)
{
    ImagePicker::instance().pickImage(
        ImageSource(source), ImagePickOptions{1920, 1920, 85}, this,
        StillShown::guard(this, [this](const std::optional<QString> &path, const QString &error) {
            if (!path) {
                // Cancelled or failed: the sheet stays open.
                if (!error.isEmpty())
                    Log::write(QStringLiteral("Erreur photo: ") + error);
                return;
            }
            m_picked = path;
            refreshPicture();
            if (Navigator *navigator = Navigator::of(this)) {
                // Closes the top layer only if it is the picture sheet, recognised by its object
                // name. If the sheet has already gone, or another layer lies above it, that layer
                // is left alone.
                if (ModalLayer *layer = navigator->topLayer(); layer && layer->content()
                                                                && layer->content()->objectName() == QStringLiteral("pictureSheet"))
                    layer->done();
            }
        }));
}

// Reduces a picture to at most 800 pixels a side and encodes it as PNG. Nothing is returned when
// the file is missing, cannot be opened or is no readable image; updateUser then sends the file as
// it is.
std::optional<QByteArray> Profile::optimizeImage(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error(QStringLiteral("Erreur lors de l'optimisation de l'image: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull()) {
        Log::error(QStringLiteral("Erreur lors de l'optimisation de l'image: image illisible"));
        return std::nullopt;
    }
    const int w = image.width();
    const int h = image.height();
    QSize target(w, h);
    if (w > 800 || h > 800) {
        // The larger ratio decides, so both sides fit and the proportions hold. For 1920 by 1080
        // the ratios are 2.4 and 1.35, and dividing by 2.4 gives 800 by 450.
        const double factor = std::max(w / 800.0, h / 800.0);
        target = QSize(int(std::lround(w / factor)), int(std::lround(h / factor)));
    }
    // A picture already within the limit is not resampled, only encoded again. The proportions can
    // be ignored when scaling because the target size already respects them.
    const QImage resized = target == image.size() ? image
                                                  : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // If encoding fails, the bytes read from the file are returned unchanged, so the caller still
    // has a picture to send.
    if (!resized.save(&buffer, "PNG") || png.isEmpty())
        return bytes;
    return png;
}

// Reads the picture's name from the server's answer. The body "a12.png", with or without its
// quotes, gives a12.png. An empty answer, one with a slash or backslash, or default.png keeps the
// previous name, or gives an empty text if there was none.
QString Profile::avatarNameFrom(const QByteArray &body, const std::optional<QString> &previous)
{
    QString name = QString::fromUtf8(body).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    name = name.trimmed();
    // The last test catches an answer of a single quotation mark, which is too short for the
    // stripping above and would otherwise pass as a name.
    const bool usable = !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QStringLiteral("default.png")
                        && !(name.size() == 1 && name == QStringLiteral("\""));
    return usable ? name : previous.value_or(QString());
}

// The SHA-1 hash of the UTF-8 text as 40 lowercase hexadecimal digits, the form in which
// updatePassword sends the password.
QString Profile::passwordDigest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Checks the fields and hands over to updateUser. Both checks run before the return, so two empty
// fields show both errors at once and a corrected field loses its own.
void Profile::save()
{
    if (m_loading)
        return;
    const QString nameError = m_nameField->text().isEmpty() ? QStringLiteral("Nom requis") : QString();
    const QString phoneError = m_phoneField->text().isEmpty() ? QStringLiteral("Téléphone requis") : QString();
    profileShowMessage(m_nameMessage, nameError);
    profileShowMessage(m_phoneMessage, phoneError);
    if (!nameError.isEmpty() || !phoneError.isEmpty())
        return;
    // The request and the later writes read these members, not the fields, so text typed while the
    // request is out does not get mixed into what is sent or stored.
    m_name = m_nameField->text();
    m_telephone = m_phoneField->text();
    m_address = m_addressField->text();
    updateUser();
}

// Sends the profile and stores it on the device once the server has accepted. The name, phone and
// address always go out, the picture only if a new one was picked.
void Profile::updateUser()
{
    // Set before the connection check, which answers later; a second click in the meantime then
    // returns at the top of save.
    setLoading(true);
    InternetHelper::instance().hasConnection(this, StillShown::guard(this, [this](bool connected) {
        if (!connected) {
            setLoading(false);
            SnackBars::error(this, QStringLiteral("Pas de connexion Internet"));
            return;
        }
        if (!m_token || m_token->isEmpty()) {
            setLoading(false);
            return;
        }
        ApiRequest request = ApiRequest::multipart(QStringLiteral("updateUser"))
                                 .field(QStringLiteral("token"), m_token.value_or(QString()))
                                 .field(QStringLiteral("name"), m_name.value_or(QString()))
                                 .field(QStringLiteral("adresse"), m_address.value_or(QString()))
                                 .field(QStringLiteral("tel"), m_telephone.value_or(QString()));
        if (m_picked) {
            QByteArray bytes;
            QString fileName;
            // The reduced picture is written to the device before the request, and a failed write
            // ends the save with nothing sent. If the picture could not be reduced, the picked
            // file goes out under its own name and no copy is kept.
            if (const std::optional<QByteArray> optimized = optimizeImage(*m_picked)) {
                // Kept under the data directory with a generated name.
                const QString dir = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("pictures"));
                fileName = QStringLiteral("optimized_avatar_%1.png").arg(BusinessId::next());
                QString error;
                // The folder has to exist before the file is written into it, and the or stops at
                // the first failure, so the error text belongs to the step that failed.
                if (!OwnFiles::makeFolders(Settings::instance().dataDir(), dir, QStringLiteral("[Profil]"), &error)
                    || !OwnFiles::replace(QDir(dir).filePath(fileName), *optimized, QStringLiteral("[Profil]"),
                                          &error)) {
                    setLoading(false);
                    SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(error));
                    return;
                }
                bytes = *optimized;
            } else {
                QFile picked(*m_picked);
                if (!picked.open(QIODevice::ReadOnly)) {
                    setLoading(false);
                    SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(picked.errorString()));
                    return;
                }
                bytes = picked.readAll();
                fileName = QFileInfo(*m_picked).fileName();
            }
            request.file(QStringLiteral("file"), fileName, bytes);
        }
        ApiClient::instance().send(request, this, StillShown::guard(this, [this](const ApiReply &reply) {
            if (!reply.answered()) {
                setLoading(false);
                SnackBars::error(this, QStringLiteral("Erreur: ") + reply.error);
                return;
            }
            // The answer is the picture's name, as text: only a status other
            // than 200, an error page or an answer that says it failed is
            // a refusal.
            if (reply.status != 200 || OfflineWrite::isHtmlPage(reply)
                || OfflineWrite::answerSaysFailed(OfflineWrite::parseAnswer(reply))) {
                setLoading(false);
                SnackBars::error(this, QStringLiteral("Erreur lors de la mise à jour"));
                return;
            }
            // The present name is passed as the fallback, so an answer without a usable name, for
            // instance after a save without a new picture, does not erase it.
            const QString avatarName = avatarNameFrom(reply.body, m_avatar);
            Preferences &prefs = Preferences::instance();
            // The writes run in order and stop at the first that fails, while those already made
            // remain.
            const bool written = prefs.setString(QStringLiteral("avatar"), avatarName)
                                 && CurrentSession::setUserName(m_name.value_or(QString()), prefs)
                                 && CurrentSession::setUserTelephone(m_telephone.value_or(QString()), prefs)
                                 && prefs.setString(QStringLiteral("adresse"), m_address.value_or(QString()));
            if (!written) {
                setLoading(false);
                SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(prefs.errorString()));
                return;
            }
            // Changed only after all four writes have succeeded. Until then m_picked keeps the
            // file, so a new attempt after a failure sends the picture again.
            m_avatar = avatarName;
            m_picked.reset();
            setLoading(false);
            SnackBars::success(this, QStringLiteral("Profil mis à jour avec succès"));
            // Leaving the page comes last, after the message and the reset of the loading state,
            // which both need the page.
            if (Navigator *navigator = Navigator::of(this))
                navigator->pop();
        }));
    }));
}

// Builds the dialog, checks the two entries and passes the password to updatePassword. The content
// widget is the context of the connections, so they end when it is destroyed.
void Profile::showPasswordDialog()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("passwordDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(8);
    auto *title = new QLabel(m_hasPassword ? QStringLiteral("Modifier le mot de passe") : QStringLiteral("Créer un mot de passe"),
                             content);
    title->setObjectName(QStringLiteral("dialogTitle"));
    SignIn::applyLook(title, SignIn::Look{Style::Tone::Text, 19, Style::Weight::Bold});
    column->addWidget(title);
    // Makes a caption, a hidden-text entry and its error line, and returns the last two. The
    // line's object name is derived from the entry's, as in newPasswordFieldMessage.
    auto field = [content, column](const QString &label, const QString &name) {
        auto *caption = new QLabel(label, content);
        SignIn::applyLook(caption, SignIn::Look{Style::Tone::Text, 13, Style::Weight::Medium});
        column->addWidget(caption);
        auto *edit = new QLineEdit(content);
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumHeight(42);
        auto *lock = new QAction(QStringLiteral("🔒"), edit);
        Style::setGlyphIcon(lock);
        edit->addAction(lock, QLineEdit::LeadingPosition);
        column->addWidget(edit);
        auto *message = profileMessage(name + QStringLiteral("Message"), content);
        column->addWidget(message);
        return std::pair{edit, message};
    };
    auto [password, passwordMessage] = field(QStringLiteral("Nouveau mot de passe"), QStringLiteral("newPasswordField"));
    auto [confirm, confirmMessage] = field(QStringLiteral("Confirmer"), QStringLiteral("confirmPasswordField"));
    auto *eye = new QAction(QStringLiteral("👁"), password);
    Style::setGlyphIcon(eye);
    password->addAction(eye, QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("togglePasswordVisibility"));
    // The captures are written as copies because password and confirm are structured bindings,
    // which a lambda cannot capture by bare name before C++20.
    connect(eye, &QAction::triggered, content, [password = password, confirm = confirm, eye] {
        const bool hidden = password->echoMode() == QLineEdit::Password;
        password->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        // Copied from the first entry rather than toggled separately, so the two cannot drift
        // apart.
        confirm->setEchoMode(password->echoMode());
        // An open eye while hidden, a crossed one while shown.
        eye->setText(hidden ? QStringLiteral("🚫") : QStringLiteral("👁"));
    });
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = SignIn::outlinedButton(QStringLiteral("Annuler"), QStringLiteral("cancelPasswordButton"), content);
    auto *saveButton = new QPushButton(QStringLiteral("Enregistrer"), content);
    saveButton->setObjectName(QStringLiteral("savePasswordButton"));
    saveButton->setMinimumHeight(40);
    Style::setButton(saveButton, Style::Button::Primary);
    row->addWidget(cancel);
    row->addWidget(saveButton);
    column->addLayout(row);
    ModalDialog *dialog = ModalDialog::open(this, content, true);
    if (!dialog)
        return;
    // Connected only now, because the dialog to be closed does not exist before it is opened.
    connect(cancel, &QPushButton::clicked, content, [dialog] { dialog->done(); });
    connect(saveButton, &QPushButton::clicked, content,
            [this, password = password, confirm = confirm, passwordMessage = passwordMessage,
             confirmMessage = confirmMessage, saveButton] {
                // Also true while a profile save is running, in which case the click has no effect
                // and the dialog stays open.
                if (m_loading)
                    return;
                const QString text = password->text();
                // Both entries are judged before returning. With "abc" and "abd" both errors
                // appear, while "abcd" twice passes.
                const QString first = text.size() < 4 ? QStringLiteral("Minimum 4 caractères") : QString();
                const QString second = confirm->text() != text ? QStringLiteral("Les mots de passe ne correspondent pas") : QString();
                profileShowMessage(passwordMessage, first);
                profileShowMessage(confirmMessage, second);
                if (!first.isEmpty() || !second.isEmpty())
                    return;
                // It is not enabled again, since updatePassword closes the dialog after a failure
                // as well as after a success.
                saveButton->setEnabled(false);
                updatePassword(text);
            });
    password->setFocus();
}

// Sends the password's digest and, once it is accepted, records on the device that a password
// exists. Failures go through the failed helper, which ends the loading state, closes the dialog
// and then shows the reason.
void Profile::updatePassword(const QString &password)
{
    setLoading(true);
    auto closeDialog = [this] {
        if (Navigator *navigator = Navigator::of(this)) {
            // The name is checked so that an answer arriving after the user has closed the dialog
            // does not close another layer in its place.
            if (ModalLayer *layer = navigator->topLayer(); layer && layer->content()
                                                            && layer->content()->objectName() == QStringLiteral("passwordDialog"))
                layer->done();
        }
    };
    auto failed = [this, closeDialog](const QString &text) {
        setLoading(false);
        closeDialog();
        SnackBars::error(this, text);
    };
    // Computed before the first wait, so the callbacks carry the digest and not the typed text.
    const QString digest = passwordDigest(password);
    InternetHelper::instance().hasConnection(this, StillShown::guard(this, [this, digest, failed, closeDialog](bool connected) {
        if (!connected) {
            failed(QStringLiteral("Erreur: Exception: Pas de connexion Internet"));
            return;
        }
        // One identifier ties three things together: the row sent, the change that wraps it and
        // the record added to the local box afterwards.
        const QString cid = BusinessId::nextText();
        Json row = Json::object();
        row["cid"] = JsonText::toStd(cid);
        row["uid"] = JsonText::toStd(m_userId.value_or(QString()));
        row["avatar"] = JsonText::toStd(m_avatar.value_or(QString()));
        row["role"] = JsonText::toStd(m_role.value_or(QStringLiteral("1")));
        row["pass"] = JsonText::toStd(digest);
        row["nom"] = JsonText::toStd(m_name.value_or(QString()));
        row["telephone"] = JsonText::toStd(m_telephone.value_or(QString()));
        Json change = Json::object();
        change["upid"] = JsonText::toStd(cid);
        // Without a token the author is a JSON null, not an empty text, unlike the token field of
        // the request below.
        change["auteur"] = m_token ? Json(JsonText::toStd(*m_token)) : Json();
        change["table"] = "config";
        change["action"] = "create";
        // The row is wrapped in an array here and the change in another when the request is built,
        // so the data field reads as a list of one change holding a list of one row.
        change["data"] = Json::array({row});
        change["key"] = 1;
        ApiRequest request = ApiRequest::multipart(QStringLiteral("createPass"))
                                 .field(QStringLiteral("token"), m_token.value_or(QString()))
                                 .field(QStringLiteral("shopid"), m_shopId.value_or(QString()))
                                 .field(QStringLiteral("pass"), digest)
                                 .field(QStringLiteral("tel"), m_telephone.value_or(QString()))
                                 .field(QStringLiteral("device"), QStringLiteral("mobile"))
                                 .field(QStringLiteral("data"), JsonText::dumpText(Json::array({change})));
        ApiClient::instance().send(request, this, StillShown::guard(this, [this, cid, failed, closeDialog](const ApiReply &reply) {
            if (!reply.answered()) {
                failed(QStringLiteral("Erreur: ") + reply.error);
                return;
            }
            if (reply.status != 200) {
                failed(QStringLiteral("Erreur: Exception: Erreur serveur: %1").arg(reply.status));
                return;
            }
            const Json answer = OfflineWrite::parseAnswer(reply);
            // A status of 200 is not enough, as the answer itself may report a refusal. The
            // server's own message is shown if it has one that is not blank, otherwise a general
            // sentence.
            if (!OfflineWrite::defaultAccept(reply, answer)) {
                const QString said = answer.is_object() ? JsonText::textOf(answer, "message") : QString();
                failed(QStringLiteral("Erreur: ")
                       + (said.trimmed().isEmpty() ? QStringLiteral("le serveur n'a pas enregistré le mot de passe") : said));
                return;
            }
            // Only what the server took is recorded, and never the digest:
            // the device keeps the fact that a password exists.
            auto record = std::make_shared<AllConfig>();
            record->cid = cid;
            record->uid = m_userId.value_or(QString());
            record->role = m_role.value_or(QStringLiteral("1"));
            record->pass = QStringLiteral("1");
            record->telephone = m_telephone.value_or(QString());
            record->nom = m_name.value_or(QString());
            record->avatar = m_avatar.value_or(QString());
            StoreResult<TypedBox<AllConfig>> configs = Boxes::getConfigs();
            if (!configs) {
                failed(QStringLiteral("Erreur: ") + configs.errorString());
                return;
            }
            // The record goes in before the preferences, so the flags that getRole reads are not
            // set if it could not be added.
            if (const StoreResult<quint32> added = configs.value().add(record); !added) {
                failed(QStringLiteral("Erreur: ") + added.errorString());
                return;
            }
            Preferences &prefs = Preferences::instance();
            if (!prefs.setString(QStringLiteral("connect"), QStringLiteral("1"))
                || !prefs.setString(QStringLiteral("lastpass"), QStringLiteral("1"))) {
                failed(QStringLiteral("Erreur: ") + prefs.errorString());
                return;
            }
            // Taken before the flag is set, because the closing message has to tell a changed
            // password ("modifié") from a first one ("créé").
            const bool hadPassword = m_hasPassword;
            m_hasPassword = true;
            m_lastPass = QStringLiteral("1");
            setLoading(false);
            // Needs the new m_hasPassword and turns the row's offer to create a password into one
            // to change it, without reading the preferences again.
            refreshSecurity();
            closeDialog();
            SnackBars::success(this, QStringLiteral("Mot de passe ") + (hadPassword ? QStringLiteral("modifié") : QStringLiteral("créé"))
                                         + QStringLiteral(" avec succès"));
        }));
    }));
}
