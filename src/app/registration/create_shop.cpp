/*
 * Builds the form that creates a shop and drives it from loading its lists to the home screen. The
 * constructor lays out the fields and asks for the categories and cities; each reply that is
 * handled ends in refreshLists, which shows, hides and labels the two choosers from the stored
 * lists, the chosen ids and the shared error flag. The sheets write a chosen id back and call
 * refreshLists again. submit runs validate, asks again for a list that did not load, and otherwise
 * passes the values to ShopCreation, with the busy flag holding off a second submission.
 */
#include "registration/create_shop.h"

#include "models/business_id.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "registration/register.h"
#include "registration/shop_creation.h"
#include "registration/sign_in_widgets.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigation/home_route.h"
#include "ui/navigator.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The logo circle: the picked picture cropped to fill, else the shop badge.
class ShopLogoCircle : public QLabel
{
public:
    explicit ShopLogoCircle(QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("logoAvatar"));
        setFixedSize(140, 140);
    }

    // An absent path and a file that cannot be read both leave a null pixmap, which paintEvent
    // takes as the sign to draw the badge.
    void setPicture(const std::optional<QString> &path)
    {
        m_picture = QPixmap();
        if (path) {
            QImageReader reader(*path);
            reader.setAutoTransform(true);
            // Decodes at twice the circle's 140 pixels, enough for a dense screen without holding
            // the full picture. A photo of 1000 x 1500 becomes 280 x 420: the short side meets 280
            // and the long one overflows.
            reader.setScaledSize(reader.size().scaled(280, 280, Qt::KeepAspectRatioByExpanding));
            m_picture = QPixmap::fromImage(reader.read());
        }
        update();
    }
    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        // The pen is 4 wide and centred on the path, so an inset of 2 puts the ring's outer edge
        // exactly at the widget's border.
        circle.addEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        // A ring of the page's surface sets the circle off.
        p.setPen(QPen(AppTheme::color(ColorRole::Surface), 4));
        if (m_picture.isNull()) {
            p.fillPath(circle, AppTheme::primaryGradient());
            SignIn::paintPictogram(p, SignIn::Pictogram::Shop, QRectF(rect()).adjusted(40, 40, -40, -40));
        } else {
            p.save();
            p.setClipPath(circle);
            // Fills the circle and centres what overflows: a 280 x 420 pixmap is drawn at 140 x
            // 210 from y = (140 - 210) / 2 = -35, which cuts 35 from the top and from the bottom.
            const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawPixmap(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), m_picture);
            p.restore();
        }
        p.drawPath(circle);
    }

private:
    QPixmap m_picture;
};

QLabel *createShopMessage(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    Style::setTone(label, Style::Tone::Error);
    Style::setFont(label, 12);
    label->hide();
    return label;
}

// An empty message hides the label, so a validator's result can be passed straight in and a valid
// field clears its old error.
void createShopShowMessage(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

QLabel *createShopFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, Style::Tone::Text);
    Style::setFont(label, 13, Style::Weight::Medium);
    return label;
}

} // namespace

// The stamp is taken once per page, so each attempt to submit from the same page carries the same
// value.
CreateShop::CreateShop(QWidget *parent) : QWidget(parent), m_stamp(BusinessId::next())
{
    setObjectName(QStringLiteral("createShop"));
    auto *column = SignIn::pageFrame(this, 600, nullptr, QStringLiteral("Créer une boutique"));
    QWidget *holder = column->parentWidget();
    // The logo with its camera button.
    auto *logoBox = new QWidget(holder);
    logoBox->setFixedSize(150, 150);
    auto *avatar = new ShopLogoCircle(logoBox);
    // takePhoto casts this member back to ShopLogoCircle, so no other kind of widget may be stored
    // in it.
    m_avatar = avatar;
    auto *camera = new QPushButton(QStringLiteral("+"), logoBox);
    camera->setObjectName(QStringLiteral("logoCameraButton"));
    camera->setFixedSize(42, 42);
    camera->move(104, 100);
    camera->setCursor(Qt::PointingHandCursor);
    Style::setButton(camera, Style::Button::Primary);
    Style::setCorners(camera, 21);
    Style::setFont(camera, 18);
    connect(camera, &QPushButton::clicked, this, &CreateShop::openPhotoSheet);
    column->addWidget(logoBox, 0, Qt::AlignHCenter);

    QFrame *card = SignIn::card(holder);
    // The fields' text size; the labels set their own.
    Style::setFont(card, 15);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(6);

    form->addWidget(createShopFieldLabel(QStringLiteral("Nom de votre boutique"), card));
    m_name = new QLineEdit(card);
    m_name->setObjectName(QStringLiteral("shopNameField"));
    m_name->setMinimumHeight(44);
    form->addWidget(m_name);
    m_nameMessage = createShopMessage(QStringLiteral("shopNameMessage"), card);
    form->addWidget(m_nameMessage);

    form->addWidget(createShopFieldLabel(QStringLiteral("Téléphone professionnel"), card));
    auto *phoneRow = new QHBoxLayout;
    auto *prefix = new QLabel(QStringLiteral("(+221)"), card);
    Style::setTone(prefix, Style::Tone::Text);
    Style::setFont(prefix, 15, Style::Weight::Medium);
    phoneRow->addWidget(prefix);
    m_phone = new QLineEdit(card);
    m_phone->setObjectName(QStringLiteral("shopPhoneField"));
    m_phone->setMinimumHeight(44);
    // Twelve is the length of the masked form "77 123 45 67", spaces included. validatePhone
    // refuses anything shorter, so the two limits go together.
    m_phone->setMaxLength(12);
    m_phone->setPlaceholderText(QStringLiteral("77 123 45 67"));
    m_phone->setInputMethodHints(Qt::ImhDigitsOnly);
    // textEdited comes only from the user's edits, so the setText below does not call this again.
    // The text is set only when the mask changes it, because setText sends the cursor to the end.
    connect(m_phone, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString masked = Register::formatPhone(text);
        if (masked != text)
            m_phone->setText(masked);
    });
    phoneRow->addWidget(m_phone, 1);
    form->addLayout(phoneRow);
    m_phoneMessage = createShopMessage(QStringLiteral("shopPhoneMessage"), card);
    form->addWidget(m_phoneMessage);

    auto pickerField = [card](const QString &name) {
        auto *button = new QPushButton(card);
        button->setObjectName(name);
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    // Label, chooser and message share one slot, so refreshLists can hide them together. The error
    // box stays outside it, directly in the form, to be able to show while the slot is hidden.
    m_categorySlot = new QWidget(card);
    auto *categoryColumn = new QVBoxLayout(m_categorySlot);
    categoryColumn->setContentsMargins(0, 4, 0, 0);
    categoryColumn->setSpacing(6);
    categoryColumn->addWidget(createShopFieldLabel(QStringLiteral("Catégorie"), m_categorySlot));
    m_categoryField = pickerField(QStringLiteral("categoryField"));
    categoryColumn->addWidget(m_categoryField);
    m_categoryMessage = createShopMessage(QStringLiteral("categoryMessage"), card);
    categoryColumn->addWidget(m_categoryMessage);
    connect(m_categoryField, &QPushButton::clicked, this, &CreateShop::openCategorySheet);
    m_categoryError = new SignIn::ErrorBox(QStringLiteral("categoryListError"), card);
    form->addWidget(m_categoryError);
    form->addWidget(m_categorySlot);

    m_citySlot = new QWidget(card);
    auto *cityColumn = new QVBoxLayout(m_citySlot);
    cityColumn->setContentsMargins(0, 4, 0, 0);
    cityColumn->setSpacing(6);
    cityColumn->addWidget(createShopFieldLabel(QStringLiteral("Ville"), m_citySlot));
    m_cityField = pickerField(QStringLiteral("cityField"));
    cityColumn->addWidget(m_cityField);
    m_cityMessage = createShopMessage(QStringLiteral("cityMessage"), card);
    cityColumn->addWidget(m_cityMessage);
    connect(m_cityField, &QPushButton::clicked, this, &CreateShop::openCitySheet);
    m_cityError = new SignIn::ErrorBox(QStringLiteral("cityListError"), card);
    form->addWidget(m_cityError);
    form->addWidget(m_citySlot);

    form->addWidget(createShopFieldLabel(QStringLiteral("Adresse"), card));
    m_address = new QPlainTextEdit(card);
    m_address->setObjectName(QStringLiteral("shopAddressField"));
    m_address->setTabChangesFocus(true);
    m_address->setFixedHeight(64);
    form->addWidget(m_address);
    m_addressMessage = createShopMessage(QStringLiteral("shopAddressMessage"), card);
    form->addWidget(m_addressMessage);
    column->addWidget(card);

    m_finish = new SignIn::GradientButton(QStringLiteral("✓  Terminer"), QStringLiteral("finishButton"), 52, holder);
    connect(m_finish, &QPushButton::clicked, this, &CreateShop::submit);
    column->addWidget(m_finish);
    column->addStretch();

    // Sets the prompts and hides both slots before the requests start; each slot appears when its
    // list has come.
    refreshLists();
    getCategory();
    getVille();
}

void CreateShop::paintEvent(QPaintEvent *)
{
    SignIn::paintPageBackground(this);
}

QString CreateShop::validateName(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Veillez saisir le nom de votre boutique") : QString();
}

QString CreateShop::validatePhone(const QString &text)
{
    // Digits, white space, hyphens, dots and slashes pass. The characters are checked before the
    // length: "77a" asks for a number, while "77 123 45", 9 characters long, is called invalid.
    static const QRegularExpression allowed(QStringLiteral("^[-\\s\\./0-9]+$"));
    if (text.isEmpty() || !allowed.match(text).hasMatch())
        return QStringLiteral("Veillez saisir un numéro");
    if (text.size() < 12)
        return QStringLiteral("Le numéro saisi est invalide");
    return {};
}

QString CreateShop::validateAddress(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Veillez saisir une adresse") : QString();
}

void CreateShop::getCategory()
{
    loadList(QStringLiteral("catalogue&all=yes"), &CreateShop::m_categorie, &CreateShop::m_categoryLoading);
}

void CreateShop::getVille()
{
    loadList(QStringLiteral("ville"), &CreateShop::m_villes, &CreateShop::m_villeLoading);
}

// One loader serves both lists: the pointers to members name the list to fill and the flag to
// hold. The flag keeps a second request for the same list from starting while one is under way, as
// when submit asks again.
void CreateShop::loadList(const QString &endpoint, Json CreateShop::*list, bool CreateShop::*loading)
{
    if (this->*loading)
        return;
    this->*loading = true;
    ApiClient::instance().send(ApiRequest::get(endpoint), this,
                               StillShown::guard(this, [this, list, loading](const ApiReply &reply) {
                                   this->*loading = false;
                                   // The body is parsed only for status 200. Anything that does
                                   // not decode to an array, such as an object, counts as a
                                   // failure and leaves the stored list untouched.
                                   const std::optional<Json> decoded =
                                       reply.status == 200 ? JsonText::parse(reply.body) : std::nullopt;
                                   if (decoded && decoded->is_array()) {
                                       this->*list = *decoded;
                                       // The flag is shared, so one good list is not enough to
                                       // clear it. If the categories fail with 500 and the cities
                                       // arrive, it stays set until the categories load too.
                                       if (m_categorie.is_array() && m_villes.is_array())
                                           m_listError = false;
                                   } else {
                                       // Only an answer with another status raises the lasting
                                       // error. No answer, or a 200 that does not hold a list,
                                       // shows just the snack bar, and the slot stays hidden
                                       // because its list is still missing.
                                       if (reply.answered() && reply.status != 200) {
                                           m_listError = true;
                                           m_listErrorMessage = QStringLiteral("Error during fetching data");
                                       }
                                       SnackBars::error(this, reply.status == 200 ? invalidAnswerText()
                                                                                  : formRequestFailureText(reply));
                                   }
                                   refreshLists();
                               }));
}

void CreateShop::refreshLists()
{
    // A chooser looks like a field: its choice in the text colour, the prompt
    // in the secondary one (the hint colour does not read on the quiet panel).
    auto fieldStyle = [](QPushButton *field, bool chosen) {
        Style::setSurface(field, Style::Surface::Subtle);
        Style::setTone(field, chosen ? Style::Tone::Text : Style::Tone::Secondary);
        Style::setFont(field, 15, chosen ? Style::Weight::Medium : Style::Weight::Normal);
    };
    // The name is looked up again from the id each time, so an id that is not in the list shows
    // the prompt.
    const QString categoryName = CityPickers::chosenName(CityPickers::recordsOf(m_categorie), m_categoryId);
    m_categoryField->setText((categoryName.isEmpty() ? QStringLiteral("Sélectionnez une catégorie") : categoryName)
                             + QStringLiteral("   ▾"));
    fieldStyle(m_categoryField, !categoryName.isEmpty());
    const QString cityName = CityPickers::chosenName(CityPickers::recordsOf(m_villes), m_cityId);
    m_cityField->setText((cityName.isEmpty() ? QStringLiteral("Sélectionnez une ville") : cityName) + QStringLiteral("   ▾"));
    fieldStyle(m_cityField, !cityName.isEmpty());

    m_categoryError->setMessage(m_listError ? m_listErrorMessage : QString());
    m_cityError->setMessage(m_listError ? m_listErrorMessage : QString());
    // validate repeats this condition; change both together, or a message could land in a hidden
    // slot. With the error set both slots hide, even if one list has loaded.
    m_categorySlot->setVisible(!m_listError && m_categorie.is_array());
    m_citySlot->setVisible(!m_listError && m_villes.is_array());
}

void CreateShop::openCitySheet()
{
    // The sheet gets the records as they are now. The choice comes back later as an id, and the
    // field's message is cleared at once, without waiting for the next validate.
    CityPickers::showVilleSearchModal(this, CityPickers::recordsOf(m_villes), m_cityId,
                                      StillShown::guard(this, [this](const QString &id) {
                                          m_cityId = id;
                                          createShopShowMessage(m_cityMessage, QString());
                                          refreshLists();
                                      }));
}

void CreateShop::openCategorySheet()
{
    CityPickers::showCategorySearchModal(this, CityPickers::recordsOf(m_categorie), m_categoryId,
                                         StillShown::guard(this, [this](const QString &id) {
                                             m_categoryId = id;
                                             createShopShowMessage(m_categoryMessage, QString());
                                             refreshLists();
                                         }),
                                         StillShown::guard(this, [this](const QString &name) { createCategory(name); }));
}

// Adds the category to the list held here and selects it; the id and the name leave the page only
// when submit passes them on.
void CreateShop::createCategory(const QString &rawName)
{
    const QString name = rawName.trimmed();
    if (name.isEmpty()) {
        SnackBars::error(this, QStringLiteral("Le nom de la catégorie ne peut pas être vide"));
        return;
    }
    const qint64 highest = CityPickers::highestId(m_categorie);
    // One above the highest id, so it clashes with no whole-number id in the list: with 3 and "12"
    // loaded the new one is 13. An empty list gives 1.
    const qint64 id = highest + 1;
    Log::write(QStringLiteral("➕ Ajout de la nouvelle catégorie à la liste locale..."));
    Log::write(QStringLiteral("   Dernier ID: %1, Nouvel ID: %2, Nom: %3").arg(highest).arg(id).arg(name));
    Json entry = Json::object();
    // Has the `id` and `nom` of a loaded entry, so recordsOf and chosenName treat it alike. The id
    // is a number here and text in m_categoryId, which match because fromJSON reads ids as text.
    entry["id"] = id;
    entry["nom"] = JsonText::toStd(name);
    entry["image"] = nullptr;
    Json list = m_categorie.is_array() ? m_categorie : Json::array();
    list.push_back(entry);
    m_categorie = list;
    m_newCategoryName = name;
    m_categoryId = QString::number(id);
    Log::ok(QStringLiteral("Catégorie ajoutée à la liste locale: ID=%1, Nom=%2").arg(id).arg(name));
    createShopShowMessage(m_categoryMessage, QString());
    refreshLists();
    SnackBars::success(this, QStringLiteral("Catégorie \"%1\" ajoutée avec succès").arg(name));
}

void CreateShop::openPhotoSheet()
{
    openImageSourceSheet(this, QStringLiteral("photoSheet"), QStringLiteral("Choisir une photo"),
                         StillShown::guard(this, [this](ImageSource source) { takePhoto(int(source)); }));
}

void CreateShop::takePhoto(int source)
{
    ImagePicker::instance().pickImage(
        ImageSource(source), ImagePickOptions{}, this, StillShown::guard(this, [this](const std::optional<QString> &path, const QString &error) {
            if (!error.isEmpty())
                Log::warn(QStringLiteral("[CreateShop] Photo: ") + error);
            // What the picker returns replaces the logo, nothing included.
            m_logoFile = path;
            // m_logoFile is what submit sends and the circle is what the user sees, so both change
            // together; an absent path brings the badge back.
            static_cast<ShopLogoCircle *>(m_avatar)->setPicture(path);
            // Closes the source sheet only if it is the topmost layer, so another layer is left
            // alone. The name compared must stay the one openPhotoSheet passes.
            if (Navigator *navigator = Navigator::of(this)) {
                if (ModalLayer *layer = navigator->topLayer(); layer && layer->content()
                                                                && layer->content()->objectName() == QStringLiteral("photoSheet"))
                    layer->done();
            }
        }));
}

void CreateShop::setBusy(bool busy)
{
    m_busy = busy;
    m_finish->setBusy(busy);
}

bool CreateShop::validate()
{
    // All five checks run before anything is returned, so the user sees every error at once and
    // corrected fields lose their old message.
    const QString nameError = validateName(m_name->text());
    const QString phoneError = validatePhone(m_phone->text());
    const QString addressError = validateAddress(m_address->toPlainText());
    // A choice is demanded only while its chooser is on show; a missing list is left for submit to
    // handle.
    const QString categoryError = !m_listError && m_categorie.is_array() && m_categoryId.isEmpty()
                                      ? QStringLiteral("Veillez choisir une catégorie") : QString();
    const QString cityError = !m_listError && m_villes.is_array() && m_cityId.isEmpty()
                                  ? QStringLiteral("Veillez choisir une ville") : QString();
    createShopShowMessage(m_nameMessage, nameError);
    createShopShowMessage(m_phoneMessage, phoneError);
    createShopShowMessage(m_addressMessage, addressError);
    createShopShowMessage(m_categoryMessage, categoryError);
    createShopShowMessage(m_cityMessage, cityError);
    return nameError.isEmpty() && phoneError.isEmpty() && addressError.isEmpty() && categoryError.isEmpty()
           && cityError.isEmpty();
}

void CreateShop::submit()
{
    // The busy test comes first, so a second tap does not touch the messages while a submission is
    // under way.
    if (m_busy || !validate())
        return;
    // validate lets a missing list through, so this is where it is caught. Only what is missing is
    // requested, and the user has to press the button again once it is there.
    if (!m_categorie.is_array() || !m_villes.is_array()) {
        // Without both lists there is nothing to choose from: ask again.
        if (!m_categorie.is_array())
            getCategory();
        if (!m_villes.is_array())
            getVille();
        SnackBars::error(this, QStringLiteral("Liste des villes ou catégories indisponible. Réessayez."));
        return;
    }
    setBusy(true);
    ShopCreation::Input input;
    input.nom = m_name->text();
    input.telephone = m_phone->text();
    input.adresse = m_address->toPlainText();
    input.cityId = m_cityId;
    input.categoryId = m_categoryId;
    input.newCategoryName = m_newCategoryName;
    input.logoPath = m_logoFile;
    input.screenStamp = m_stamp;
    ShopCreation::run(input, this, StillShown::guard(this, [this](bool created, const QString &failure) {
        // The busy flag is not lowered on success, so no second submission can start while the
        // home route replaces the page.
        if (created) {
            if (Navigator *navigator = Navigator::of(this))
                navigator->replaceAll(HomeRoute::create());
            return;
        }
        // A failure frees the button and leaves the fields, the logo and the stamp as they were
        // for another attempt.
        setBusy(false);
        SnackBars::error(this, failure);
    }));
}
