/*
 * Lets the user edit the identity of the current shop and saves it online or through the offline
 * queue. The constructor reads the stored identity into EditShopState and builds the fields from
 * it. On submit the fields are validated and copied back to the state, editShop reduces a new
 * picture on a worker thread, and sendUpdate builds the request together with the change to queue.
 * Once the save is kept, the identity goes to the preferences even if the form is gone. The state
 * is shared by the form's methods on the UI thread; the worker receives nothing but the picture's
 * path.
 */
#include "shop/pages/boutique/editshop.h"

#include "common/change_notifiers.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "common/shop_logo_source.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/utility.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "registration/city_pickers.h"
#include "services/offline_write.h"
#include "services/queued_uploads.h"
#include "ui/app_theme.h"
#include "ui/forms/when_kept.h"
#include "ui/masked_line_edit.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/pictures/round_picture.h"
#include "ui/pictures/shop_logo_image.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

// What the form holds between calls. The texts are filled by getShop and overwritten by submit
// after validation. The widget pointers do not own anything: the widgets belong to their Qt
// parents.
class EditShopState
{
public:
    std::optional<QString> logo; // the logo to preview
    // Path of the picture picked in this form; unset means that the logo is not being changed.
    std::optional<QString> chosenImage;
    // Set from a valid submit until its result is handled; submit returns at once while it is set.
    bool saving = false;
    // Made once per form, so a save repeated from the same form carries the same change
    // identifier.
    QString changeId;
    // storedLogo comes from the preferences and is what a save without a new picture keeps; `logo`
    // above serves the preview alone.
    std::optional<QString> shopId, name, phone, address, storedLogo, typebise, email, ninea, registre, iban, cachet, signature;
    // Unset until the service has given a readable list.
    std::optional<Json> categories;
    bool categoryError = false;

    QLabel *title = nullptr;
    QWidget *logoCircle = nullptr;
    QLineEdit *nameField = nullptr;
    MaskedLineEdit *phoneField = nullptr;
    QPlainTextEdit *addressField = nullptr;
    QLineEdit *emailField = nullptr, *nineaField = nullptr, *registreField = nullptr, *ibanField = nullptr,
              *cachetField = nullptr, *signatureField = nullptr;
    QWidget *categorySlot = nullptr;
    // Null whenever the choice of category is not offered, and so is categoryMessage; submit tests
    // both before using them.
    QComboBox *categoryBox = nullptr;
    QLabel *nameMessage = nullptr, *phoneMessage = nullptr, *addressMessage = nullptr, *categoryMessage = nullptr,
           *emailMessage = nullptr;
    QPushButton *submit = nullptr;
};

namespace {


// Kilobytes of 1024 bytes: 153600 gives "150.00".
QString editShopKb(qint64 bytes)
{
    return QString::number(bytes / 1024.0, 'f', 2);
}

// Inline base64 picture data, as the presentation page tells it from a name.
bool editShopIsInlineData(const QString &text)
{
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    const QString t = text.trimmed();
    // The length matters because a short word such as "logo" also fits the base64 alphabet. A file
    // name with a dot does not match it.
    return t.size() > 20 && !t.contains(QLatin1String("default.png")) && base64.match(t).hasMatch();
}

// A shop change waiting in the queue, as it was when a save started.
struct EditShopQueued {
    StoreKey key;
    std::shared_ptr<AllUpdate> update;
};

// Gives the queued "shop" changes of this shop, each with its key. An unavailable box gives an
// empty list, and the save then goes on as if nothing were waiting.
QList<EditShopQueued> editShopQueuedChanges(const QString &shopId)
{
    QList<EditShopQueued> out;
    StoreResult<TypedBox<AllUpdate>> box = Boxes::getUpdates();
    if (!box)
        return out;
    QList<StoreKey> keys;
    // The scan is told the two members it tests and collects keys; the records are fetched
    // afterwards, for the matching keys alone.
    box.value().forEachRecordReading(
        [&keys, &shopId](const StoreKey &key, const AllUpdate &update) {
            if (update.table.value_or(QString()) == QLatin1String("shop") && update.keyp.value_or(QString()) == shopId)
                keys.append(key);
        },
        &AllUpdate::table, &AllUpdate::keyp);
    for (const StoreKey &key : keys) {
        // A key whose record cannot be fetched is left out, so `update` is not null in the result
        // and callers dereference it unchecked.
        if (std::shared_ptr<AllUpdate> update = box.value().get(key))
            out.append({key, update});
    }
    return out;
}

// The logo file of the latest of these changes that carries one.
std::optional<QByteArray> editShopWaitingLogo(const QList<EditShopQueued> &queued)
{
    // Walks from the last change to the first and stops at the first usable logo. A part that
    // cannot be read as a picture is passed over in favour of an older one.
    for (auto it = queued.crbegin(); it != queued.crend(); ++it) {
        const std::optional<QueuedUploads::Kept> kept = QueuedUploads::find(*it->update);
        if (!kept)
            continue;
        for (const ApiRequest::FilePart &part : kept->request.files) {
            if (part.name == QLatin1String("logo") && !EditShop::imageExtension(part.bytes).isEmpty())
                return part.bytes;
        }
    }
    return std::nullopt;
}

// A confirmed save holds the whole identity: the shop changes queued before
// it would only undo it when the queue is pushed. Changes queued since stay.
void editShopDropSuperseded(const QList<EditShopQueued> &earlier)
{
    if (earlier.isEmpty())
        return;
    StoreResult<TypedBox<AllUpdate>> box = Boxes::getUpdates();
    if (!box)
        return;
    QList<StoreKey> keys;
    for (const EditShopQueued &queued : earlier) {
        // Compares the shared pointers, not their contents: if another record now sits under this
        // key, it was queued after the save started and must stay.
        if (box.value().get(queued.key) == queued.update)
            keys.append(queued.key);
    }
    // The records leave the queue before their files are dropped. If the removal fails, the
    // changes are still waiting and still need those files.
    if (!box.value().removeAll(keys).ok()) {
        Log::warn(QStringLiteral("⚠️ [EditShop] Anciennes modifications de la boutique non retirées de la file"));
        return;
    }
    for (const EditShopQueued &queued : earlier) {
        // Files are dropped just for the changes that were removed; a record replaced in the
        // meantime keeps its own.
        if (keys.contains(queued.key))
            QueuedUploads::drop(*queued.update);
    }
    Log::write(QStringLiteral("🧹 [EditShop] %1 ancienne(s) modification(s) de la boutique remplacée(s)").arg(keys.size()));
}

// The picture scaled so that its larger side is at most `limit`, as PNG;
// empty when the picture cannot be decoded or encoded.
QByteArray editShopReduce(const QByteArray &bytes, int limit)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Decodes from memory and judges the format by content, since no file name is available here.
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const int w = image.width();
    const int h = image.height();
    QSize target(w, h);
    if (w > limit || h > limit) {
        // One ratio for both sides keeps the proportions. For 1600 x 1200 and a limit of 400, r is
        // the greater of 4 and 3, so the target is 400 x 300. A picture within the limit keeps its
        // size and is just encoded again.
        const double r = std::max(double(w) / limit, double(h) / limit);
        target = QSize(int(std::lround(w / r)), int(std::lround(h / r)));
    }
    // An alpha channel and a transparent ground keep the see-through parts of a logo.
    QImage out(target, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with `out` before the picture
        // is saved below.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(QPoint(0, 0), target), image);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG"))
        return {};
    return png;
}

// Made hidden, so an unused message takes no room in the form; editShopShow reveals it.
QLabel *editShopMessage(QWidget *parent, const QString &name)
{
    QLabel *label = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

// An empty message hides the label, which is how the error of an earlier try disappears once the
// field is right.
void editShopShow(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

// A caption above a field.
QLabel *editShopCaption(const QString &text, QWidget *parent)
{
    QLabel *label = Style::label(text, Style::Tone::Text, 13, Style::Weight::Medium, parent);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

} // namespace

EditShop::EditShop(const std::optional<QString> &logo, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<EditShopState>())
{
    setObjectName(QStringLiteral("EditShop"));
    m_state->logo = logo;
    m_state->changeId = BusinessId::nextText();
    // Must run before the widgets are built: the title and the fields take their first texts from
    // the state.
    getShop();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("editShopContent"));
    Style::setSurface(content, Style::Surface::Page);
    scroll->setWidget(content);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 24);
    v->setSpacing(0);

    // The bar and the logo block over the business type's gradient.
    auto *band = new QFrame(content);
    band->setObjectName(QStringLiteral("editShopBand"));
    Style::setSurface(band, Style::Surface::Brand);
    auto *bv = new QVBoxLayout(band);
    bv->setContentsMargins(8, 4, 8, 24);
    auto *bar = new QHBoxLayout;
    QPushButton *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, band);
    back->setObjectName(QStringLiteral("backButton"));
    Style::setFont(back, 22);
    // Leaves without a result, unlike the pop(true) that follows a kept save.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    bar->addWidget(back);
    m_state->title = Style::label(QStringLiteral("Modifier ") + m_state->name.value_or(QString()), Style::Tone::OnPrimary, 18,
                                  Style::Weight::Bold, band);
    m_state->title->setObjectName(QStringLiteral("editShopTitle"));
    bar->addWidget(m_state->title, 1);
    bv->addLayout(bar);
    auto *logoBox = new QWidget(band);
    // The box is a little larger than the circle so that the camera button can overlap its edge:
    // placed at 104 with a side of 45, the button ends at 149, inside the 150.
    logoBox->setFixedSize(150, 150);
    auto *circle = new RoundPicture(logoBox);
    circle->setFixedSize(140, 140);
    circle->setObjectName(QStringLiteral("editShopLogo"));
    m_state->logoCircle = circle;
    QPushButton *camera = Style::button(QStringLiteral("◉"), Style::Button::Primary, logoBox);
    camera->setObjectName(QStringLiteral("logoCameraButton"));
    camera->setFixedSize(45, 45);
    camera->move(104, 104);
    Style::setCorners(camera, 22);
    Style::setFont(camera, 16);
    connect(camera, &QPushButton::clicked, this, &EditShop::openPhotoSheet);
    bv->addWidget(logoBox, 0, Qt::AlignHCenter);
    v->addWidget(band);

    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("editShopCard"));
    Style::setSurface(card, Style::Surface::PlainCard);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(6);
    form->addWidget(Style::label(QStringLiteral("Informations de la boutique"), Style::Tone::Text, 17, Style::Weight::Bold, card));
    // Captions and fields go into the layout in the order of these calls, so the order of the
    // statements is the order on the screen.
    auto label = [&](const QString &text) { form->addWidget(editShopCaption(text, card)); };
    // Adds the caption and the field together and returns the field, which the state keeps for
    // submit to read. A missing value starts as an empty field.
    auto line = [&](const QString &caption, const QString &name, const std::optional<QString> &value) {
        label(caption);
        auto *field = new QLineEdit(value.value_or(QString()), card);
        field->setObjectName(name);
        field->setMinimumHeight(42);
        Style::setFont(field, 15);
        form->addWidget(field);
        return field;
    };
    m_state->nameField = line(QStringLiteral("⌂  Nom de votre boutique"), QStringLiteral("nameField"), m_state->name);
    m_state->nameMessage = editShopMessage(card, QStringLiteral("nameMessage"));
    form->addWidget(m_state->nameMessage);
    label(QStringLiteral("☎  Téléphone"));
    // The blanks of this grouping stay harmless to the check, as validatePhone takes them out
    // before it counts the digits.
    m_state->phoneField = new MaskedLineEdit(QStringLiteral("00 000 00 00"), card);
    m_state->phoneField->setObjectName(QStringLiteral("phoneField"));
    m_state->phoneField->setMinimumHeight(42);
    Style::setFont(m_state->phoneField, 15);
    m_state->phoneField->setText(m_state->phone.value_or(QString()));
    form->addWidget(m_state->phoneField);
    m_state->phoneMessage = editShopMessage(card, QStringLiteral("phoneMessage"));
    form->addWidget(m_state->phoneMessage);
    label(QStringLiteral("⚑  Adresse"));
    m_state->addressField = new QPlainTextEdit(m_state->address.value_or(QString()), card);
    m_state->addressField->setObjectName(QStringLiteral("addressField"));
    m_state->addressField->setFixedHeight(64);
    Style::setFont(m_state->addressField, 15);
    form->addWidget(m_state->addressField);
    m_state->addressMessage = editShopMessage(card, QStringLiteral("addressMessage"));
    form->addWidget(m_state->addressMessage);
    // An empty holder that keeps the category's place between address and email. rebuildCategory
    // fills it later, when the list has arrived.
    m_state->categorySlot = new QWidget(card);
    m_state->categorySlot->setObjectName(QStringLiteral("categorySlot"));
    auto *cs = new QVBoxLayout(m_state->categorySlot);
    cs->setContentsMargins(0, 0, 0, 0);
    form->addWidget(m_state->categorySlot);
    m_state->emailField = line(QStringLiteral("✉  Email (optionnel)"), QStringLiteral("emailField"), m_state->email);
    m_state->emailMessage = editShopMessage(card, QStringLiteral("emailMessage"));
    form->addWidget(m_state->emailMessage);
    m_state->nineaField = line(QStringLiteral("NINEA"), QStringLiteral("nineaField"), m_state->ninea);
    m_state->registreField = line(QStringLiteral("Registre de Commerce"), QStringLiteral("registreField"), m_state->registre);
    m_state->ibanField = line(QStringLiteral("IBAN"), QStringLiteral("ibanField"), m_state->iban);
    m_state->cachetField = line(QStringLiteral("Cachet"), QStringLiteral("cachetField"), m_state->cachet);
    m_state->signatureField = line(QStringLiteral("Signature"), QStringLiteral("signatureField"), m_state->signature);
    // Created without a text; setSaving writes it below.
    m_state->submit = Style::button(QString(), Style::Button::Primary, card);
    m_state->submit->setObjectName(QStringLiteral("submitButton"));
    m_state->submit->setMinimumHeight(48);
    Style::setFont(m_state->submit, 15, Style::Weight::Bold);
    form->addSpacing(12);
    connect(m_state->submit, &QPushButton::clicked, this, &EditShop::submit);
    form->addWidget(m_state->submit);
    auto *cardHolder = new QWidget(content);
    auto *ch = new QVBoxLayout(cardHolder);
    ch->setContentsMargins(16, 16, 16, 0);
    ch->addWidget(card);
    v->addWidget(cardHolder);
    v->addStretch(1);

    // These calls need the widgets above. The first rebuildCategory hides the slot, as no list is
    // there yet, and getCategory has it rebuilt when the service replies.
    setSaving(false);
    refreshLogo();
    rebuildCategory();
    getCategory();
}

// Defined here because the unique_ptr can only destroy EditShopState where that class is complete.
EditShop::~EditShop() = default;

// ------------------------------------------------------------------ rules

QString EditShop::validateName(const QString &text)
{
    // Letters, accented ones included, digits, white space and hyphens pass: "Chez Awa 2" is
    // accepted, "Awa & Fils" is not. As in the other validators, an empty result means that the
    // text is accepted.
    static const QRegularExpression allowed(QStringLiteral("^[a-zA-ZÀ-ÿ0-9\\s\\-]+$"));
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir le nom de votre boutique");
    if (!allowed.match(text).hasMatch())
        return QStringLiteral("Le nom contient des caractères invalides");
    return {};
}

QString EditShop::validatePhone(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir un numéro");
    QString digits = text;
    // Blanks and hyphens are ignored: "77 123 45 67" becomes "771234567", which has 9 digits and
    // starts with 7.
    digits.remove(QRegularExpression(QStringLiteral("[\\s-]")));
    static const QRegularExpression onlyDigits(QStringLiteral("^[0-9]*$"));
    // Checked before the length, so that "+77123456" is reported for its sign and not for its
    // size.
    if (!onlyDigits.match(digits).hasMatch())
        return QStringLiteral("Le numéro contient des caractères invalides");
    if (digits.size() != 9 || !digits.startsWith(u'7'))
        return QStringLiteral("Le numéro doit commencer par 7 et contenir 9 chiffres");
    return {};
}

QString EditShop::validateAddress(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Veuillez saisir votre adresse") : QString();
}

QString EditShop::validateEmail(const QString &text)
{
    // The hyphen last in its class: PCRE2 refuses "[\w-\.]".
    static const QRegularExpression pattern(QStringLiteral("^[\\w.-]+@([\\w-]+\\.)+[\\w-]{2,4}$"));
    // The address is optional, so an empty text passes without being matched.
    if (text.isEmpty() || pattern.match(text).hasMatch())
        return {};
    return QStringLiteral("Veuillez saisir un email valide");
}

// ------------------------------------------------------------------ pictures

std::optional<QByteArray> EditShop::optimizeImage(const QString &path)
{
    // Reduces in steps: a file under 150 KB is returned as it is, a larger one is redrawn at 400
    // pixels at most, and if that is still over 500 KB it is redrawn at 300. Nothing is returned
    // when the file is missing or cannot be read.
    QFile file(path);
    if (!file.exists()) {
        Log::write(QStringLiteral("⚠️ Le fichier image n'existe pas: ") + path);
        return std::nullopt;
    }
    // The fallback reads the file afresh and returns its bytes unreduced, so a failed reduction
    // does not by itself lose the picture.
    auto readAgain = [&path](const QString &error) -> std::optional<QByteArray> {
        Log::write(QStringLiteral("❌ Erreur lors de l'optimisation de l'image: ") + error);
        QFile again(path);
        if (!again.open(QIODevice::ReadOnly)) {
            Log::write(QStringLiteral("❌ Erreur lors de la lecture du fichier: ") + again.errorString());
            return std::nullopt;
        }
        return again.readAll();
    };
    if (!file.open(QIODevice::ReadOnly))
        return readAgain(file.errorString());
    const QByteArray bytes = file.readAll();
    Log::write(QStringLiteral("📸 Image originale: ") + editShopKb(bytes.size()) + QStringLiteral(" KB"));
    // 153600 is 150 x 1024. These bytes are returned without a look at their format; sendUpdate
    // checks that before it sends them.
    if (bytes.size() < 153600) {
        Log::write(QStringLiteral("📸 Image déjà petite: ") + editShopKb(bytes.size()) + QStringLiteral(" KB"));
        return bytes;
    }
    // Bytes that are not a readable picture still go back raw; sendUpdate recognises them as
    // unusable and tells the user.
    if (imageExtension(bytes).isEmpty())
        return readAgain(QStringLiteral("image illisible"));
    const QByteArray png = editShopReduce(bytes, 400);
    // If redrawing or encoding fails, the original bytes are used.
    if (png.isEmpty()) {
        Log::write(QStringLiteral("⚠️ Impossible d'encoder l'image"));
        return bytes;
    }
    // 512000 is 500 x 1024. The logged reduction compares both sizes: 250000 bytes out of 1000000
    // give 75.0%.
    if (png.size() <= 512000) {
        Log::write(QStringLiteral("✅ Image optimisée: ") + editShopKb(png.size()) + QStringLiteral(" KB (réduction: ")
                   + QString::number(100.0 * (1.0 - double(png.size()) / double(bytes.size())), 'f', 1) + QStringLiteral("%)"));
        return png;
    }
    Log::write(QStringLiteral("⚠️ Image encore trop grande (") + editShopKb(png.size())
               + QStringLiteral(" KB), réduction supplémentaire..."));
    // The second step starts again from the file, not from the 400-pixel picture, so the pixels
    // are not sampled twice.
    return optimizeImageWithMaxSize(path);
}

// The last step: its result is returned whatever its size. Nothing comes back on failure, and
// editShop then falls back to the raw file.
std::optional<QByteArray> EditShop::optimizeImageWithMaxSize(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("❌ Erreur lors de l'optimisation supplémentaire: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray png = editShopReduce(file.readAll(), 300);
    if (png.isEmpty())
        return std::nullopt;
    Log::write(QStringLiteral("✅ Image optimisée (réduction supplémentaire): ") + editShopKb(png.size()) + QStringLiteral(" KB"));
    return png;
}

// Tells the format from the content, not from a file name. An empty result means that the bytes
// are not a readable picture, and the save path uses it as that test.
QString EditShop::imageExtension(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || !reader.canRead())
        return {};
    // "jpg" is the file extension; updateRequest turns it back into "jpeg" for the content type.
    if (format == "jpeg")
        return QStringLiteral("jpg");
    return QString::fromLatin1(format);
}

// ------------------------------------------------------------------ state

bool EditShop::isSaving() const { return m_state->saving; }
std::optional<QString> EditShop::chosenImage() const { return m_state->chosenImage; }

void EditShop::setChosenImage(const std::optional<QString> &path)
{
    // The preview is redrawn right away; an unset path brings back the current logo.
    m_state->chosenImage = path;
    refreshLogo();
}

// Reads the preferences alone, without a request, so the form opens with its values offline too. A
// value that was not stored stays unset and appears as an empty field.
void EditShop::getShop()
{
    const Preferences &prefs = Preferences::instance();
    auto read = [&prefs](const char *key) { return prefs.getString(QString::fromLatin1(key)); };
    m_state->shopId = CurrentSession::shopId(prefs);
    m_state->name = CurrentSession::shopName(prefs);
    m_state->phone = CurrentSession::shopPhone(prefs);
    m_state->address = CurrentSession::shopAddress(prefs);
    m_state->storedLogo = CurrentSession::shopLogo(prefs);
    m_state->typebise = CurrentSession::businessType(prefs);
    m_state->email = read("email");
    m_state->ninea = read("ninea");
    m_state->registre = read("registre_commerce");
    m_state->iban = read("iban");
    m_state->cachet = read("cachet");
    m_state->signature = read("signature");
}

void EditShop::getCategory()
{
    // Clears an earlier failure, so that a new request does not show the old error when it
    // succeeds.
    m_state->categoryError = false;
    ApiClient::instance().send(ApiRequest::get(QStringLiteral("catalogue&all=yes")), this,
                               StillShown::guard(this, [this](const ApiReply &reply) {
                                   // Without an answer, as when offline, nothing is rebuilt: the
                                   // slot stays hidden and the form can be saved with the stored
                                   // type.
                                   if (!reply.answered())
                                       return;
                                   // An answer with another status shows the error box, while an
                                   // unreadable list is logged and leaves the choice as it was.
                                   if (reply.status != 200) {
                                       m_state->categoryError = true;
                                   } else if (const std::optional<Json> list = JsonText::parse(reply.body);
                                              list && list->is_array()) {
                                       m_state->categories = *list;
                                   } else {
                                       Log::warn(QStringLiteral("[EditShop] Catégories illisibles"));
                                   }
                                   rebuildCategory();
                               }));
}

// Empties the slot and fills it again from the state. It stays hidden when a sale exists or no
// list is known, shows an error box when the request failed, and otherwise offers the list.
void EditShop::rebuildCategory()
{
    QLayout *layout = m_state->categorySlot->layout();
    // takeAt hands the layout item over, so it is deleted here. Its widget is deleted later, once
    // control is back in the event loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The widgets behind these pointers are on their way out. Reset here, before the early
    // returns, they cannot be used by submit after that.
    m_state->categoryBox = nullptr;
    m_state->categoryMessage = nullptr;
    auto ventes = Boxes::getVentes();
    // The category can be changed only while the shop has no sale. A sales box that cannot be
    // opened counts as having some, so the choice is withheld.
    const bool noSale = ventes.ok() && ventes.value().isEmpty();
    if (!noSale) {
        m_state->categorySlot->hide();
        return;
    }
    if (m_state->categoryError) {
        QLabel *box = Style::label(QStringLiteral("⚠  Error during fetching data"), Style::Tone::Error, 14, Style::Weight::Normal,
                                   m_state->categorySlot);
        box->setObjectName(QStringLiteral("categoryError"));
        Style::setSurface(box, Style::Surface::Expense);
        box->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(box);
        m_state->categorySlot->show();
        return;
    }
    if (!m_state->categories) {
        m_state->categorySlot->hide();
        return;
    }
    layout->addWidget(editShopCaption(QStringLiteral("▤  Catégorie"), m_state->categorySlot));
    auto *combo = new QComboBox(m_state->categorySlot);
    combo->setObjectName(QStringLiteral("categoryBox"));
    combo->setMinimumHeight(42);
    Style::setFont(combo, 15);
    for (const CityOne &category : CityPickers::recordsOf(*m_state->categories))
        combo->addItem(category.nom.toUpper(), category.id);
    // findData gives -1 for a type that is not in the list. The box then shows no choice, and
    // submit asks for one.
    combo->setCurrentIndex(combo->findData(m_state->typebise.value_or(QString())));
    // Connected after the filling on purpose: the first addItem selects index 0, and with the
    // handler in place that would overwrite the shop's type before it is looked up above.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
        if (index >= 0)
            m_state->typebise = combo->itemData(index).toString();
    });
    layout->addWidget(combo);
    m_state->categoryBox = combo;
    m_state->categoryMessage = editShopMessage(m_state->categorySlot, QStringLiteral("categoryMessage"));
    layout->addWidget(m_state->categoryMessage);
    m_state->categorySlot->show();
}

// Shows the first of these that works: the chosen picture, the logo held as base64 data, the logo
// from the network, the placeholder.
void EditShop::refreshLogo()
{
    // The cast holds because the constructor stores a RoundPicture in logoCircle.
    auto *circle = static_cast<RoundPicture *>(m_state->logoCircle);
    // Removes the placeholder or network picture of an earlier call, which would otherwise cover
    // the new image.
    for (QWidget *child : circle->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->deleteLater();
    if (m_state->chosenImage) {
        QImageReader reader(*m_state->chosenImage);
        // Applies the orientation stored in the photo, so that it is not previewed lying on its
        // side.
        reader.setAutoTransform(true);
        circle->setImage(reader.read());
        // A chosen file that cannot be decoded falls through to the current logo.
        if (circle->showsImage())
            return;
    }
    circle->setImage(QImage());
    QWidget *inner = nullptr;
    const QString logo = m_state->logo.value_or(QString());
    const QString t = logo.trimmed();
    if (t.isEmpty() || t == QLatin1String("default.png")) {
        inner = shopLogoPlaceholder(circle);
    } else {
        if (editShopIsInlineData(t)) {
            // Decoding stops at the first wrong character and gives a false result, instead of
            // skipping it and yielding damaged bytes.
            const auto decoded = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            QImage image;
            // Full base64 has a length that is a multiple of 4; a text of 30 characters is refused
            // even if it decodes.
            if (decoded && t.size() % 4 == 0 && image.loadFromData(*decoded)) {
                circle->setImage(image);
                return;
            }
            Log::write(QStringLiteral("❌ Erreur décodage base64 logo: données base64 invalides"));
        }
        // Also reached by a text that looked like base64 but gave no picture: it gets a second
        // chance as a logo name.
        if (!resolveShopLogoUrl(t))
            inner = shopLogoPlaceholder(circle);
        else {
            inner = new ShopLogoNetworkImage(t, circle);
            inner->setProperty("viewKey", QStringLiteral("editshop_logo_") + t);
        }
    }
    // A child widget is not clipped to the round shape of its parent, so it covers the circle's
    // 140 pixels and is cut by an ellipse of the same size.
    inner->setGeometry(0, 0, 140, 140);
    inner->setMask(QRegion(0, 0, 140, 140, QRegion::Ellipse));
    // A child added to a parent that is already on screen stays hidden until it is shown.
    inner->show();
}

void EditShop::openPhotoSheet()
{
    // The sheet stays open while the picker works; takePhoto closes it once a result is in.
    openImageSourceSheet(this, QStringLiteral("photoSheet"), QStringLiteral("Choisir une photo"),
                         StillShown::guard(this, [this](ImageSource source) { takePhoto(int(source)); }));
}

void EditShop::takePhoto(int source)
{
    ImagePicker::instance().pickImage(
        ImageSource(source), ImagePickOptions{}, this,
        StillShown::guard(this, [this](const std::optional<QString> &path, const QString &error) {
            if (!error.isEmpty())
                Log::warn(QStringLiteral("[EditShop] Photo: ") + error);
            // A cancelled pick drops the photo chosen before.
            setChosenImage(path);
            // Closes the top layer only if it is the photo sheet, so another dialog opened
            // meanwhile is left alone.
            if (Navigator *navigator = Navigator::of(this)) {
                if (ModalLayer *layer = navigator->topLayer();
                    layer && layer->content() && layer->content()->objectName() == QStringLiteral("photoSheet"))
                    layer->done();
            }
        }));
}

// Keeps the flag and the button's text in step. The button is not disabled: a second click reaches
// submit, which returns because of the flag.
void EditShop::setSaving(bool saving)
{
    m_state->saving = saving;
    m_state->submit->setText(saving ? QStringLiteral("◌") : QStringLiteral("✓  Mettre à jour"));
}

// ------------------------------------------------------------------ submission

void EditShop::submit()
{
    if (m_state->saving)
        return;
    // Every field is checked before anything is shown, so the user sees all the errors at once.
    const QString nameError = validateName(m_state->nameField->text());
    const QString phoneError = validatePhone(m_state->phoneField->text());
    const QString addressError = validateAddress(m_state->addressField->toPlainText());
    // Index -1 means that the box is offered with nothing chosen. Without a box there is no
    // category error.
    const QString categoryError = m_state->categoryBox && m_state->categoryBox->currentIndex() < 0
                                      ? QStringLiteral("Veuillez choisir une catégorie") : QString();
    const QString emailError = validateEmail(m_state->emailField->text());
    editShopShow(m_state->nameMessage, nameError);
    editShopShow(m_state->phoneMessage, phoneError);
    editShopShow(m_state->addressMessage, addressError);
    if (m_state->categoryMessage)
        editShopShow(m_state->categoryMessage, categoryError);
    editShopShow(m_state->emailMessage, emailError);
    if (!nameError.isEmpty() || !phoneError.isEmpty() || !addressError.isEmpty() || !categoryError.isEmpty()
        || !emailError.isEmpty())
        return;
    // The state is overwritten only after all the checks pass, so a refused submit leaves it
    // unchanged. The category is missing here because its box writes typebise as soon as it
    // changes.
    m_state->name = m_state->nameField->text();
    m_state->phone = m_state->phoneField->text();
    m_state->address = m_state->addressField->toPlainText();
    m_state->email = m_state->emailField->text();
    m_state->ninea = m_state->nineaField->text();
    m_state->registre = m_state->registreField->text();
    m_state->iban = m_state->ibanField->text();
    m_state->cachet = m_state->cachetField->text();
    m_state->signature = m_state->signatureField->text();
    // Set before editShop, since the reduction and the request finish later and a second click in
    // between must be turned away.
    setSaving(true);
    editShop();
}

// Hands the picture's bytes to sendUpdate, or nothing when no picture was chosen, in which case no
// worker is started.
void EditShop::editShop()
{
    if (!m_state->chosenImage) {
        sendUpdate(std::nullopt);
        return;
    }
    // The reduction reads and redraws the picture: kept off the UI thread.
    Log::write(QStringLiteral("🔄 Optimisation de l'image en cours..."));
    // A copy for the worker, which must not read the form's state from its own thread.
    const QString path = *m_state->chosenImage;
    // A child of the form: if the form is destroyed during the reduction, the watcher goes with it
    // and sendUpdate is not called.
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    // Connected before setFuture, so that a job that ends at once is still noticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Deletion is deferred because this runs inside the watcher's own signal, and its result
        // is read in the next step.
        watcher->deleteLater();
        sendUpdate(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([path]() -> std::optional<QByteArray> {
        if (std::optional<QByteArray> optimized = EditShop::optimizeImage(path))
            return optimized;
        // When the reduction gave nothing, the raw file is tried. If that fails too, sendUpdate
        // receives no bytes and reports an unreadable picture.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        return std::nullopt;
    }));
}

namespace editshop {

// Without a new picture the logo text is the stored file name; a logo held
// as picture data has no name the service knows, so the save leaves the
// service's logo as it is.
std::optional<QString> logoTextOf(const std::optional<QByteArray> &bytes, const QString &stored)
{
    if (bytes) {
        // A fresh number in the name keeps a new logo from taking the name of an earlier one:
        // number 17 and a JPEG picture give "logo_17.jpg".
        const QString named =
            QStringLiteral("logo_%1.%2").arg(BusinessId::next()).arg(EditShop::imageExtension(*bytes));
        Log::write(QStringLiteral("✅ Image prête pour multipart: ") + editShopKb(bytes->size()) + QStringLiteral(" KB"));
        return named;
    }
    switch (ShopLogoSource::read(stored).kind) {
    case ShopLogoSource::Reading::Kind::None:
        return QStringLiteral("default.png");
    case ShopLogoSource::Reading::Kind::File:
        return stored;
    case ShopLogoSource::Reading::Kind::Inline:
        // Leads to the empty result below, for which shopRow and updateRequest leave the logo out
        // altogether.
        break;
    }
    return std::nullopt;
}

// The four switches the service keeps with the shop, as sent ("0"/"1").
struct Switches {
    QString tva, credit, depenses, caisse;
};

// The form does not edit these switches. They are read for this shop at the moment of the save, so
// the request carries their present values.
Switches switchesOf(const Preferences &prefs, const QString &shopId)
{
    auto switchOf = [&prefs, &shopId](FeatureSwitches::Key key) {
        return FeatureSwitches::wire(FeatureSwitches::isOn(key, prefs, shopId));
    };
    return {switchOf(FeatureSwitches::Key::Tva), switchOf(FeatureSwitches::Key::Credit),
            switchOf(FeatureSwitches::Key::Expenses), switchOf(FeatureSwitches::Key::Caisse)};
}

// What the request and the queued change both carry as their one row.
struct Sender {
    QString token, device, shopId;
};

// Holds the same values as the request's fields under other names: "boutique", "tel" and "adresse"
// stand beside the request's "nom", "telephone" and "adresse".
Json shopRow(const EditShopState &s, const Sender &from, const std::optional<QString> &logoText,
             const Switches &switches)
{
    Json row = Json::object();
    // Without a logo text the key is absent, which differs from an empty logo.
    if (logoText)
        row["logo"] = JsonText::toStd(*logoText);
    row["boutique"] = JsonText::toStd(s.name.value_or(QString()));
    row["tel"] = JsonText::toStd(s.phone.value_or(QString()));
    row["adresse"] = JsonText::toStd(s.address.value_or(QString()));
    row["auteur"] = JsonText::toStd(from.token);
    row["device"] = JsonText::toStd(from.device);
    // An unset type is null in the row, while the request's own field carries an empty text.
    row["typebise"] = s.typebise ? Json(JsonText::toStd(*s.typebise)) : Json();
    row["shopid"] = JsonText::toStd(from.shopId);
    row["email"] = JsonText::toStd(s.email.value_or(QString()));
    row["ninea"] = JsonText::toStd(s.ninea.value_or(QString()));
    row["registre_commerce"] = JsonText::toStd(s.registre.value_or(QString()));
    row["iban"] = JsonText::toStd(s.iban.value_or(QString()));
    row["cachet"] = JsonText::toStd(s.cachet.value_or(QString()));
    row["signature"] = JsonText::toStd(s.signature.value_or(QString()));
    row["tva"] = JsonText::toStd(switches.tva);
    row["credit"] = JsonText::toStd(switches.credit);
    row["depenses"] = JsonText::toStd(switches.depenses);
    row["caisse"] = JsonText::toStd(switches.caisse);
    return row;
}

// The "updateShop" request, its fields in the service's order; the picture
// goes as a file part, a logo name as a field.
ApiRequest updateRequest(const EditShopState &s, const Sender &from, const std::optional<QByteArray> &bytes,
                         const std::optional<QString> &logoText, const Switches &switches, const Json &row)
{
    ApiRequest request = ApiRequest::multipart(QStringLiteral("updateShop"));
    request.field(QStringLiteral("shopid"), from.shopId)
        .field(QStringLiteral("nom"), s.name.value_or(QString()))
        .field(QStringLiteral("telephone"), s.phone.value_or(QString()))
        .field(QStringLiteral("adresse"), s.address.value_or(QString()))
        .field(QStringLiteral("montant"), QString())
        .field(QStringLiteral("email"), s.email.value_or(QString()))
        .field(QStringLiteral("ninea"), s.ninea.value_or(QString()))
        .field(QStringLiteral("registre_commerce"), s.registre.value_or(QString()))
        .field(QStringLiteral("iban"), s.iban.value_or(QString()))
        .field(QStringLiteral("cachet"), s.cachet.value_or(QString()))
        .field(QStringLiteral("signature"), s.signature.value_or(QString()));
    // Bytes must come with a logo text, which is dereferenced here; logoTextOf ensures that by
    // naming every picture it is given.
    if (bytes) {
        const QString ext = EditShop::imageExtension(*bytes);
        // The content type is built from the extension: "jpg" becomes "image/jpeg", "png" becomes
        // "image/png".
        request.file(QStringLiteral("logo"), *logoText, *bytes,
                     QStringLiteral("image/") + (ext == QLatin1String("jpg") ? QStringLiteral("jpeg") : ext));
        Log::write(QStringLiteral("📤 Logo envoyé en multipart (") + *logoText + QStringLiteral(", ")
                   + editShopKb(bytes->size()) + QStringLiteral(" KB)"));
    } else if (logoText) {
        request.field(QStringLiteral("logo"), *logoText);
    }
    // "data" repeats the row as the text of a one-element array, the same shape that the queued
    // change holds.
    request.field(QStringLiteral("auteur"), from.token)
        .field(QStringLiteral("device"), from.device)
        .field(QStringLiteral("typebise"), s.typebise.value_or(QString()))
        .field(QStringLiteral("tva"), switches.tva)
        .field(QStringLiteral("credit"), switches.credit)
        .field(QStringLiteral("depenses"), switches.depenses)
        .field(QStringLiteral("caisse"), switches.caisse)
        .field(QStringLiteral("data"), JsonText::dumpText(Json::array({row})));
    return request;
}

// The identity this device keeps once the save is kept, sent or queued.
struct Identity {
    // Plain copies of the texts, so that the reply can be handled without the form.
    QString logo, name, phone, typebise, address, email, ninea, registre, iban, cachet, signature;
};

Identity identityOf(const EditShopState &s, const QString &keptLogo)
{
    // Filled by position: this order must match the declaration of Identity, or the compiler will
    // silently put one text in another's place.
    return {keptLogo,
            s.name.value_or(QString()),
            s.phone.value_or(QString()),
            s.typebise.value_or(QString()),
            s.address.value_or(QString()),
            s.email.value_or(QString()),
            s.ninea.value_or(QString()),
            s.registre.value_or(QString()),
            s.iban.value_or(QString()),
            s.cachet.value_or(QString()),
            s.signature.value_or(QString())};
}

// A kept save: the earlier changes it supersedes dropped once it is sent,
// the identity stored, the screens that show it told.
void keepSaved(const OfflineWrite::Result &result, const Identity &identity, const QList<EditShopQueued> &earlier)
{
    // The reply's text is logged when there is one, whatever its status.
    if (result.reply.answered())
        Log::write(QStringLiteral("Resultats: ") + result.reply.text());
    // A save that was not confirmed drops nothing here; the earlier changes may still be the ones
    // that reach the service.
    if (result.sent())
        editShopDropSuperseded(earlier);
    else
        Log::write(QStringLiteral("Erreur mise à jour boutique: ")
                   + (result.reply.answered()
                          ? QStringLiteral("réponse non confirmée (statut %1)").arg(result.reply.status)
                          : (result.reply.error.isEmpty() ? QStringLiteral("hors ligne") : result.reply.error)));
    // From here on a queued save is treated like a sent one: the device shows the new identity
    // without waiting for the service.
    Preferences &p = Preferences::instance();
    Utility::saveImage(identity.logo);
    CurrentSession::setShopName(identity.name, p);
    CurrentSession::setShopPhone(identity.phone, p);
    CurrentSession::setBusinessType(identity.typebise, p);
    CurrentSession::setShopAddress(identity.address, p);
    p.setString(QStringLiteral("email"), identity.email);
    p.setString(QStringLiteral("ninea"), identity.ninea);
    p.setString(QStringLiteral("registre_commerce"), identity.registre);
    p.setString(QStringLiteral("iban"), identity.iban);
    p.setString(QStringLiteral("cachet"), identity.cachet);
    p.setString(QStringLiteral("signature"), identity.signature);
    // Comes after all the writes, so that listeners reading the preferences find the complete new
    // identity.
    Commons::settingsChangeNotifier().bump();
}

// Tells three outcomes apart: confirmed by the service, waiting in the queue, and kept on this
// device without a place in the queue.
void tellKept(QWidget *form, const OfflineWrite::Result &result)
{
    if (result.sent())
        showSnackBar(form, QStringLiteral("✓  Boutique mise à jour avec succès !"), SnackBar::Kind::Success, 2000);
    else if (result.outcome == OfflineWrite::Outcome::Queued)
        showSnackBar(form, QStringLiteral("⚠  Mise à jour enregistrée localement. Synchronisation en attente."),
                     SnackBar::Kind::Warning, 3000);
    else
        showSnackBar(form,
                     QStringLiteral("⚠  Mise à jour enregistrée sur cet appareil, mais elle n'a pas pu être "
                                    "gardée pour être envoyée au serveur."),
                     SnackBar::Kind::Error, 3000);
}

} // namespace editshop

// Checks the picture, builds the request and the matching queued change from one set of values,
// and submits both together. Expects the state to be validated and `saving` to be set, and each
// way out clears that flag if the form is still shown.
void EditShop::sendUpdate(const std::optional<QByteArray> &chosenBytes)
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    QString device = CurrentSession::device(prefs).value_or(QString());
    // A session without a device text gets one made for the request.
    if (device.isEmpty())
        device = getDeviceInfoForRequest();
    const EditShopState &s = *m_state;

    // Covers a file that could not be read as well as bytes that are not a picture. It comes
    // before any look at the queue, so nothing is submitted in this case.
    if (s.chosenImage && (!chosenBytes || imageExtension(*chosenBytes).isEmpty())) {
        // Nothing usable to send: the stored logo stays and the form can be left.
        Log::write(QStringLiteral("❌ [EditShop] Image illisible, logo actuel conservé: ") + *s.chosenImage);
        // Must follow the log line: `s` refers to the same state, and this call empties
        // s.chosenImage.
        setChosenImage(std::nullopt);
        setSaving(false);
        showSnackBar(this, QStringLiteral("Image illisible : le logo actuel est conservé. Choisissez une autre photo."),
                     SnackBar::Kind::Error, 3000);
        return;
    }

    const editshop::Sender from{token, device, s.shopId.value_or(QString())};
    // What this save supersedes once the service confirms it.
    const QList<EditShopQueued> earlier = editShopQueuedChanges(from.shopId);

    // The picture to send: the one chosen now, else one that an earlier save
    // of this device still holds in the queue (a confirmed save drops that
    // earlier change, so it must carry its picture).
    std::optional<QByteArray> bytes = chosenBytes;
    // Reached without bytes only when no picture was chosen; an unreadable choice has already
    // returned above.
    if (!bytes)
        bytes = editShopWaitingLogo(earlier);
    const QString stored = s.storedLogo.value_or(QString());
    const std::optional<QString> logoText = editshop::logoTextOf(bytes, stored);
    // A newly chosen picture is stored as base64 text, so it can be shown without the network. A
    // picture taken from the queue does not change the stored logo.
    const QString keptLogo = chosenBytes ? QString::fromLatin1(chosenBytes->toBase64()) : stored;
    const editshop::Switches switches = editshop::switchesOf(prefs, from.shopId);
    // One row serves the request's "data" field and the queued change, so the two cannot differ.
    const Json row = editshop::shopRow(s, from, logoText, switches);
    ApiRequest request = editshop::updateRequest(s, from, bytes, logoText, switches, row);

    // The queued change is the request itself: when queued, it keeps its
    // logo file and the queue's push sends it with it.
    RecordChange change;
    // The form's own identifier, the same if the user saves again after a failure.
    change.upid = s.changeId;
    change.table = QStringLiteral("shop");
    change.action = QStringLiteral("update");
    change.keyp = from.shopId;
    change.auteur = token;
    change.data = Json::array({row});

    OfflineWrite::Options options;
    options.logName = QStringLiteral("shop");
    options.storeAcknowledgement = false;
    options.supersedesQueued = true; // a confirmed save drops the earlier ones
    // A snapshot of the values sent: what is typed while the request runs does not get into the
    // stored identity.
    const editshop::Identity identity = editshop::identityOf(s, keptLogo);
    // Becomes null when the form is destroyed, which the callback tests before it touches a
    // widget.
    QPointer<EditShop> self(this);
    // No context: the identity is stored and the notifier bumped even when
    // the form was left while the request ran.
    OfflineWrite::submit(
        std::move(change), std::move(request), nullptr,
        [self, identity, earlier](const OfflineWrite::Result &result) {
        if (!result.kept()) {
            // Taken back with its turn: the shop keeps its identity, and the
            // form stays as typed, to save it again.
            if (self && StillShown::isShown(self)) {
                // Clears the flag so that the next click on the button is accepted.
                self->setSaving(false);
                WhenKept::tellNotKept(self);
            }
            return;
        }
        // Placed before the test of `self`, since the identity has to be stored whether or not the
        // form is still there.
        editshop::keepSaved(result, identity, earlier);
        if (!self || !StillShown::isShown(self))
            return;
        self->setSaving(false);
        editshop::tellKept(self, result);
        // Leaves the message on screen for half a second before the form closes with the result
        // true. Both tests are repeated because the user may have left during that time, and the
        // pop would then close another page.
        QTimer::singleShot(500, self, [self] {
            if (self && StillShown::isShown(self))
                if (Navigator *nav = Navigator::of(self))
                    nav->pop(true);
        });
        },
        options);
}
