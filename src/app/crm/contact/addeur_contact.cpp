/*
 * Builds the form that creates a customer or another contact, or edits an existing one, and
 * carries its values into the local user box and to the server. submit() checks the phone and the
 * discount, copies the fields into the m_saved values, locks the form through setSaving() and goes
 * on to createCustomer() or updateContact(). Both write the box first, then hand one change and
 * one request to the offline-write layer, whose callback ends in notKept(), with the form left
 * open, or in finishSave(), which closes it. The callbacks may run after the form is gone, so they
 * hold it through a QPointer. m_dialCode, not the combo box, holds the country code that is saved.
 */
#include "crm/contact/addeur_contact.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "crm/contact/contact_widgets.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/user_update.h"
#include "ui/app_theme.h"
#include "ui/forms/form_keys.h"
#include "ui/forms/when_kept.h"
#include "ui/masked_line_edit.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QSvgWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A ruler of 55 double strokes, written before and after a logged exchange so that its lines can
// be told apart from their neighbours.
const QString contactFrame = QString(55, QChar(0x2550));

// The first name and the rest of a full name split at runs of blanks.
std::pair<QString, QString> contactSplitName(const QString &full)
{
    // "A  B C" gives "A" and "B C": runs of blanks shrink to one space. Skipping empty parts
    // matters for an empty name, which would otherwise come back as one empty part instead of
    // none.
    const QStringList parts = full.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    return {parts.first(), parts.mid(1).join(QLatin1Char(' '))};
}

// The label starts hidden, so it takes no room in the layout until submit() gives it a text and
// shows it.
QLabel *contactErrorLabel(const QString &name, QWidget *parent)
{
    QLabel *label = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// The caption goes into the layout first and the field under it, so the order of the calls in
// build() is the order on the form. The returned field belongs to `parent`.
QLineEdit *contactField(const QString &name, const QString &glyph, const QString &label, QWidget *parent,
                        QVBoxLayout *into)
{
    into->addWidget(Style::label(glyph + QStringLiteral("  ") + label, Style::Tone::Secondary, 12, Style::Weight::Normal, parent));
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumHeight(38);
    into->addWidget(edit);
    return edit;
}

// The server token of a created contact: "token", else "user_token", else
// "auteur", of the answer object or of the first object of an array.
QString contactTokenOf(const Json &answer)
{
    // Points into `answer` and copies nothing, so it is good only as long as the caller's value
    // lives. An empty array, or one whose first entry is not an object, leaves it null.
    const Json *object = nullptr;
    if (answer.is_object())
        object = &answer;
    else if (answer.is_array() && !answer.empty() && answer.front().is_object())
        object = &answer.front();
    if (!object)
        return QString();
    // The order is the priority. A missing or null entry passes on to the next key, but the first
    // one present and not null ends the search, whatever its text is.
    for (const char *key : {"token", "user_token", "auteur"}) {
        if (object->contains(key) && !(*object)[key].is_null())
            return JsonText::textOf(*object, key);
    }
    return QString();
}

// The change as the contact requests carry it: no "key" beside the row's.
Json contactChangeMap(const RecordChange &change)
{
    Json map = Json::object();
    map["upid"] = JsonText::toStd(change.upid);
    map["auteur"] = JsonText::toStd(change.auteur);
    map["table"] = JsonText::toStd(change.table);
    map["action"] = JsonText::toStd(change.action);
    map["data"] = change.data;
    return map;
}

// Looks at the first non-blank byte only: "{oops" passes, while an empty body or a bare number
// does not. A caller that needs real JSON has to parse the body as well, as the accept test in
// createCustomer() does.
bool contactLooksJson(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    return trimmed.startsWith('{') || trimmed.startsWith('[');
}

// A body of 500 characters is written whole; one of 501 is cut to its first 500 and followed by
// its full length.
void contactLogAnswer(const ApiReply &reply)
{
    Log::write(contactFrame);
    Log::write(QStringLiteral("📥 RÉPONSE SERVEUR - create_contact"));
    Log::write(QStringLiteral("📊 Status Code: %1").arg(reply.status));
    const QString body = reply.text();
    Log::write(QStringLiteral("📦 Body (longueur: %1):").arg(body.size()));
    if (body.isEmpty())
        Log::write(QStringLiteral("   [VIDE]"));
    else if (body.size() > 500)
        Log::write(body.left(500) + QStringLiteral("... (%1 caractères)").arg(body.size()));
    else
        Log::write(body);
    Log::write(contactFrame);
}

} // namespace

// Returns a reference to one value shared by the forms, so a caller can change the limit by
// assigning to it. createCustomer() reads it when it builds its request, so a change counts from
// the next creation on.
int &AddeurContact::requestTimeoutMs()
{
    static int ms = ApiRequest::defaultTimeoutMs;
    return ms;
}

// Built once, at the first call. The table's order is the order of the items in the dial box, and
// its first row is what the box falls back to when a code is not found, so moving that row changes
// the fallback.
const QList<std::pair<QString, QString>> &AddeurContact::dialCodes()
{
    static const QList<std::pair<QString, QString>> codes = [] {
        const char *table[][2] = {
            {"SN", "+221"}, {"FR", "+33"}, {"US", "+1"}, {"MA", "+212"}, {"CI", "+225"}, {"BF", "+226"},
            {"NE", "+227"}, {"TG", "+228"}, {"BJ", "+229"}, {"MU", "+230"}, {"LR", "+231"}, {"SL", "+232"},
            {"GH", "+233"}, {"NG", "+234"}, {"TD", "+235"}, {"CF", "+236"}, {"CM", "+237"}, {"CV", "+238"},
            {"ST", "+239"}, {"GQ", "+240"}, {"GA", "+241"}, {"CG", "+242"}, {"CD", "+243"}, {"AO", "+244"},
            {"GW", "+245"}, {"IO", "+246"}, {"AC", "+247"}, {"SC", "+248"}, {"SD", "+249"}, {"RW", "+250"},
            {"ET", "+251"}, {"SO", "+252"}, {"DJ", "+253"}, {"KE", "+254"}, {"TZ", "+255"}, {"UG", "+256"},
            {"BI", "+257"}, {"MZ", "+258"}, {"ZM", "+260"}, {"MG", "+261"}, {"RE", "+262"}, {"ZW", "+263"},
            {"NA", "+264"}, {"MW", "+265"}, {"LS", "+266"}, {"BW", "+267"}, {"SZ", "+268"}, {"KM", "+269"},
            {"ZA", "+27"}, {"SH", "+290"}, {"ER", "+291"}, {"AW", "+297"}, {"FO", "+298"}, {"GL", "+299"},
            {"GR", "+30"}, {"NL", "+31"}, {"BE", "+32"}, {"ES", "+34"}, {"IT", "+39"}, {"RO", "+40"},
            {"CH", "+41"}, {"GB", "+44"}, {"DE", "+49"}, {"RU", "+7"}, {"JP", "+81"}, {"KR", "+82"},
            {"CN", "+86"}, {"TR", "+90"}, {"IN", "+91"}, {"PK", "+92"}, {"DZ", "+213"}, {"TN", "+216"},
            {"LY", "+218"}, {"EG", "+20"}, {"SA", "+966"}, {"AE", "+971"}, {"IL", "+972"}, {"QA", "+974"},
            {"LB", "+961"}, {"JO", "+962"}, {"IQ", "+964"}, {"KW", "+965"}, {"OM", "+968"}, {"PS", "+970"},
            {"TJ", "+992"}, {"TM", "+993"}, {"AZ", "+994"}, {"GE", "+995"}, {"KG", "+996"}, {"UZ", "+998"},
            {"MY", "+60"}, {"AU", "+61"}, {"ID", "+62"}, {"PH", "+63"}, {"NZ", "+64"}, {"SG", "+65"},
            {"TH", "+66"}, {"VN", "+84"}, {"HK", "+852"}, {"MO", "+853"}, {"BD", "+880"}, {"TW", "+886"},
        };
        QList<std::pair<QString, QString>> out;
        for (const auto &row : table)
            out.append({QString::fromLatin1(row[0]), QString::fromLatin1(row[1])});
        return out;
    }();
    return codes;
}

QString AddeurContact::flagOf(const QString &iso)
{
    QString flag;
    for (const QChar c : iso) {
        // Each letter becomes the Unicode regional indicator at the same distance from 'A': 'S' is
        // 18 further, so U+1F1F8, and 'N' is 13 further, so U+1F1F3; fonts that know the pair draw
        // it as one flag. This holds for the letters A to Z only. The code points lie beyond 16
        // bits, hence fromUcs4() rather than a single QChar.
        const char32_t indicator = 0x1F1E6 + char32_t(c.toUpper().unicode() - 'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

// Returns the message to show, or an empty text when the number can be saved. A blank number is
// accepted, as the field is optional. A '+' is refused here: the country code is put in front at
// saving, from m_dialCode.
QString AddeurContact::phoneError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    static const QRegularExpression allowed(QStringLiteral("^[0-9\\s\\-.()]+$"));
    if (!allowed.match(trimmed).hasMatch())
        return QStringLiteral("Format de numéro invalide");
    // The limits count digits and leave out separators: "77 123 45 67" counts 9 and passes, "12-3"
    // counts 3 and is too short. 4 and 15 are both still accepted.
    int digits = 0;
    for (const QChar c : trimmed)
        digits += c.isDigit() && c.unicode() < 128 ? 1 : 0;
    if (digits < 4)
        return QStringLiteral("Numéro trop court");
    if (digits > 15)
        return QStringLiteral("Numéro trop long");
    return QString();
}

// Returns an empty text for a usable discount, and a blank field counts as one. 0 and 100 are both
// within the range.
QString AddeurContact::remiseError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!number.match(trimmed).hasMatch() || !ok || value < 0 || value > 100)
        return QStringLiteral("Saisissez un pourcentage entre 0 et 100");
    return QString();
}

// m_upid is drawn once for the life of the form. createCustomer() uses it both as the new
// contact's uid and as the id of the change; updateContact() uses it for the change alone, since
// the record has its own uid.
AddeurContact::AddeurContact(const QString &contactType, std::shared_ptr<AllUser> user,
                             const std::optional<QString> &initialName, const std::optional<QString> &initialPhone,
                             QWidget *parent)
    : QWidget(parent)
    , m_contactType(contactType)
    , m_user(std::move(user))
    , m_role(contactType == QLatin1String("client") ? QStringLiteral("1") : QStringLiteral("2"))
    , m_upid(BusinessId::nextText())
{
    setObjectName(QStringLiteral("AddeurContact"));
    // An existing record keeps its own role, whatever contactType says. A record without one gets
    // an empty role, and updateContact() then neither touches nor sends its discount, as both ask
    // for role "1".
    if (m_user)
        m_role = m_user->role.value_or(QString());
    build(initialName, initialPhone);
}

// Creates the widgets first and fills them last, because applyTelFromString() writes into the
// phone field and the dial box. m_remise and m_remiseError are made together, for the type
// "client" only, and stay null otherwise; code that uses them has to test for that.
void AddeurContact::build(const std::optional<QString> &initialName, const std::optional<QString> &initialPhone)
{
    Style::setSurface(this, Style::Surface::PlainCard);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 20);
    m_form = new QWidget(this);
    auto *col = new QVBoxLayout(m_form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    outer->addWidget(m_form);

    auto *handle = new TintBadge(QString(), ColorRole::HintText, TintBadge::Ground::Pale, m_form);
    handle->setPaleAlpha(1.0);
    handle->setFixedSize(44, 4);
    col->addWidget(handle, 0, Qt::AlignHCenter);

    // Shown only for a record passed in. Picture and button are placed by hand instead of by a
    // layout so that they can overlap: the picture spans 4 to 88 in both directions and the button
    // 62 to 92, on its lower right corner.
    if (m_user) {
        auto *avatarBox = new QWidget(m_form);
        avatarBox->setFixedSize(96, 96);
        auto *avatar = new QSvgWidget(QStringLiteral(":/images/avatar.svg"), avatarBox);
        avatar->setObjectName(QStringLiteral("contactAvatar"));
        avatar->setGeometry(4, 4, 84, 84);
        QToolButton *camera = ContactWidgets::tintButton(QStringLiteral("◉"), QStringLiteral("Choisir une photo"),
                                                         QStringLiteral("photoButton"), 30, -1, true, 14);
        camera->setParent(avatarBox);
        camera->setGeometry(62, 62, 30, 30);
        connect(camera, &QToolButton::clicked, this, &AddeurContact::openPhotoSheet);
        col->addWidget(avatarBox, 0, Qt::AlignHCenter);
    }

    auto *phoneRow = new QHBoxLayout;
    auto *dialCol = new QVBoxLayout;
    dialCol->addWidget(Style::label(QStringLiteral("◍  Indicatif"), Style::Tone::Secondary, 12, Style::Weight::Normal, m_form));
    m_dialBox = new QComboBox(m_form);
    m_dialBox->setObjectName(QStringLiteral("dialCodeBox"));
    m_dialBox->setMinimumHeight(38);
    // The phone field beside it grows; the code is never cut to make room.
    m_dialBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The item's text carries the flag, its data the bare code such as "+221". Lookups by
    // findData() and itemData() rely on the data, so the text can change without touching them.
    for (const auto &[iso, code] : dialCodes())
        m_dialBox->addItem(flagOf(iso) + QLatin1Char(' ') + code, code);
    {
        // Room for the widest item: the box's own measure takes a flag for
        // narrower than it is drawn.
        m_dialBox->ensurePolished();
        // Measured after ensurePolished(), so that the font is the one the style gives the box and
        // not the one it had when created.
        int widest = 0;
        for (int i = 0; i < m_dialBox->count(); ++i)
            widest = std::max(widest, m_dialBox->fontMetrics().horizontalAdvance(m_dialBox->itemText(i)));
        QStyleOptionComboBox option;
        option.initFrom(m_dialBox);
        option.rect = QRect(0, 0, 400, 38);
        // What the style takes for borders and arrow, found by laying out an imaginary box 400
        // wide: if its text area comes to 370, the rest is 30. A widest item of 70 then needs 70 +
        // 30 + 8 = 108. The box's real size would not do, as it has not been laid out yet.
        const int chrome =
            400 - m_dialBox->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, m_dialBox).width();
        m_dialBox->setMinimumWidth(widest + chrome + 8);
    }
    // activated() fires for a choice made by the user, not for setCurrentIndex(). With
    // currentIndexChanged(), showing the first row for an unlisted code would also overwrite
    // m_dialCode with that row's code.
    connect(m_dialBox, &QComboBox::activated, this, [this](int index) {
        m_dialCode = m_dialBox->itemData(index).toString();
    });
    dialCol->addWidget(m_dialBox);
    phoneRow->addLayout(dialCol, 0);
    auto *telCol = new QVBoxLayout;
    telCol->addWidget(Style::label(QStringLiteral("☏  Téléphone (facultatif)"), Style::Tone::Secondary, 12, Style::Weight::Normal, m_form));
    m_phone = new MaskedLineEdit(QStringLiteral("00 000 00 00"), m_form);
    m_phone->setObjectName(QStringLiteral("phoneField"));
    m_phone->setPlaceholderText(QStringLiteral("77 123 45 67"));
    m_phone->setMinimumHeight(38);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    telCol->addWidget(m_phone);
    phoneRow->addLayout(telCol, 1);
    col->addLayout(phoneRow);
    m_phoneError = contactErrorLabel(QStringLiteral("phoneError"), m_form);
    col->addWidget(m_phoneError);

    m_prenom = contactField(QStringLiteral("prenomField"), QStringLiteral("☺"), QStringLiteral("Prénom"), m_form, col);
    m_nom = contactField(QStringLiteral("nomField"), QStringLiteral("▤"), QStringLiteral("Nom"), m_form, col);
    m_email = contactField(QStringLiteral("emailField"), QStringLiteral("✉"), QStringLiteral("Email"), m_form, col);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // The field starts at "0", which is not blank, so a client created without touching it is
    // stored and sent with a discount of "0". Clearing the field is what leaves the discount out.
    if (m_contactType == QLatin1String("client")) {
        m_remise = contactField(QStringLiteral("remiseField"), QStringLiteral("%"), QStringLiteral("Remise (%)"), m_form, col);
        m_remise->setPlaceholderText(QStringLiteral("0"));
        m_remise->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_remise->setText(QStringLiteral("0"));
        m_remiseError = contactErrorLabel(QStringLiteral("remiseError"), m_form);
        col->addWidget(m_remiseError);
    }

    col->addSpacing(10);
    m_submit = new QPushButton(QStringLiteral("+  Ajouter"), m_form);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setMinimumHeight(44);
    m_submit->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_submit, Style::Button::Primary);
    Style::setFont(m_submit, 15, Style::Weight::Bold);
    connect(m_submit, &QPushButton::clicked, this, &AddeurContact::submit);
    col->addWidget(m_submit);

    // Enter from any field is "Ajouter"; the cursor starts in the number.
    FormKeys::Setup keys;
    // The last entry is null when the contact type is not "client".
    keys.fields = {m_dialBox, m_phone, m_prenom, m_nom, m_email, m_remise};
    keys.action = m_submit;
    keys.first = m_phone;
    FormKeys::install(this, keys);

    // The card over the form while it saves.
    m_overlay = new TintVeil(this, ColorRole::Surface, 0.78);
    // The veil is a child of the whole widget, not of m_form, so disabling the form while saving
    // does not disable the veil too. No layout holds it; setSaving() gives it its size.
    m_overlay->setObjectName(QStringLiteral("savingOverlay"));
    auto *overlayLayout = new QVBoxLayout(m_overlay);
    QLabel *card = Style::label(isEditMode() ? QStringLiteral("⌛  Enregistrement...") : QStringLiteral("⌛  Création en cours..."),
                                Style::Tone::Text, 14, Style::Weight::Normal, m_overlay);
    card->setObjectName(QStringLiteral("savingText"));
    card->setContentsMargins(24, 16, 24, 16);
    Style::setSurface(card, Style::Surface::Card);
    overlayLayout->addWidget(card, 0, Qt::AlignCenter);
    m_overlay->hide();

    // Filling the form.
    if (m_user) {
        const auto [prenom, nom] = contactSplitName(m_user->nom.value_or(QString()));
        m_prenom->setText(prenom);
        m_nom->setText(nom);
        m_email->setText(ContactWidgets::shownEmail(m_user->email));
        applyTelFromString(m_user->telephone.value_or(QString()));
        // If one of these conditions fails, the field keeps the "0" set when it was created.
        if (m_remise && m_user->role == QLatin1String("1") && m_user->remise && !m_user->remise->trimmed().isEmpty())
            m_remise->setText(m_user->remise->trimmed());
    } else {
        if (initialName && !initialName->trimmed().isEmpty()) {
            const auto [prenom, nom] = contactSplitName(*initialName);
            m_prenom->setText(prenom);
            m_nom->setText(nom);
        }
        if (initialPhone && !initialPhone->trimmed().isEmpty())
            applyTelFromString(*initialPhone);
    }
    // Needed even though applyTelFromString() also sets the row: without a phone to fill in, that
    // method may not have run, and the box would stay on its first item whatever m_dialCode says.
    const int index = m_dialBox->findData(m_dialCode);
    m_dialBox->setCurrentIndex(index >= 0 ? index : 0);
}

// Splits a stored number into country code and digits: "+221 77 123 45 67" sets m_dialCode to
// "+221" and the field to "771234567". A number without a leading '+' leaves m_dialCode as it was
// and puts its digits in the field.
void AddeurContact::applyTelFromString(const QString &text)
{
    QString rest = text.trimmed();
    if (rest.startsWith(QLatin1Char('+'))) {
        QList<QString> codes;
        for (const auto &entry : dialCodes())
            codes.append(entry.second);
        // Longest codes first, so that a short code can never win over a longer one that begins
        // with it. No code in the present table begins another, but the sort keeps the match right
        // if such a row is added, wherever it stands.
        std::stable_sort(codes.begin(), codes.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &code : std::as_const(codes)) {
            if (rest.startsWith(code)) {
                m_dialCode = code;
                rest = rest.mid(code.size()).trimmed();
                break;
            }
        }
    }
    // Keeps ASCII digits only; spaces, dashes and brackets of the stored number are dropped before
    // the text reaches the masked field.
    QString digits;
    for (const QChar c : rest)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (m_phone)
        m_phone->setText(digits);
    if (m_dialBox) {
        const int index = m_dialBox->findData(m_dialCode);
        m_dialBox->setCurrentIndex(index >= 0 ? index : 0);
    }
}

void AddeurContact::openPhotoSheet()
{
    // The sheet and the picker answer later, each in its own callback, and the form may have been
    // destroyed by then, so each callback tests the pointer again before using it.
    QPointer<AddeurContact> self(this);
    openImageSourceSheet(this, QStringLiteral("contactPhotoSheet"), QStringLiteral("Choisir une photo"), [self](ImageSource source) {
        if (!self)
            return;
        ImagePicker::instance().pickImage(source, ImagePickOptions(), self, [self](const std::optional<QString> &path, const QString &) {
            if (!self)
                return;
            self->m_pickedImage = path;
            // Closes the top layer only if it is still the photo sheet, recognised by the object
            // name it was opened with. Without this test, a sheet already closed would mean
            // closing whatever lies beneath, such as the sheet that holds this form.
            if (Navigator *nav = Navigator::enclosing(self); nav && nav->topLayer()
                && nav->topLayer()->content() && nav->topLayer()->content()->objectName() == QLatin1String("contactPhotoSheet"))
                nav->topLayer()->done();
        });
    });
}

void AddeurContact::submit()
{
    // Stops a second press or Enter from saving the contact twice while the first answer is
    // awaited. setSaving(false) opens the way again after a failure.
    if (m_saving)
        return;
    // Both fields are checked before either result is acted on, so two mistakes are shown
    // together. Setting the labels even when there is no problem is what clears the message of an
    // earlier attempt.
    const QString phoneProblem = phoneError(m_phone->text());
    const QString remiseProblem = m_remise ? remiseError(m_remise->text()) : QString();
    m_phoneError->setText(phoneProblem);
    m_phoneError->setVisible(!phoneProblem.isEmpty());
    if (m_remiseError) {
        m_remiseError->setText(remiseProblem);
        m_remiseError->setVisible(!remiseProblem.isEmpty());
    }
    if (!phoneProblem.isEmpty() || !remiseProblem.isEmpty())
        return;
    // The save methods read these copies and not the widgets, so the box record, the change and
    // the request are built from the same text.
    m_savedPhone = m_phone->text();
    m_savedPrenom = m_prenom->text();
    m_savedNom = m_nom->text();
    // The field was filled from shownEmail() and not directly from the stored address, so the
    // stored value is passed along with the text.
    m_savedEmail = ContactWidgets::keptEmail(m_email->text(), m_user ? m_user->email : std::nullopt);
    m_savedRemise = m_remise ? m_remise->text() : QString();
    setSaving(true);
    if (isEditMode())
        updateContact();
    else
        createCustomer();
}

// Locks or unlocks the form as one step: the flag that submit() tests, the enabled state, the
// button's text and the veil change together.
void AddeurContact::setSaving(bool saving)
{
    m_saving = saving;
    m_form->setEnabled(!saving);
    m_submit->setText(saving ? QStringLiteral("…") : QStringLiteral("+  Ajouter"));
    if (saving) {
        // The veil has no layout to follow the widget, so it takes the current size each time it
        // is shown, and is raised above the form.
        m_overlay->setGeometry(rect());
        m_overlay->raise();
        m_overlay->show();
    } else {
        m_overlay->hide();
    }
}

// Ends an attempt that stopped before anything was handed over for sending. The error is logged in
// any case; the form is unlocked and the message shown only while the form is on screen.
void AddeurContact::fail(const QString &error)
{
    Log::write(QStringLiteral("❌ createCustomer: ") + error);
    if (StillShown::isShown(this)) {
        setSaving(false);
        SnackBars::error(this, QStringLiteral("Erreur: ") + error);
    }
}

void AddeurContact::notKept()
{
    // The form stays with what was typed, to save it again.
    if (!StillShown::isShown(this))
        return;
    setSaving(false);
    WhenKept::tellNotKept(this);
}

// `sent` is false for a contact that waits in the queue, yet the form closes just the same,
// because the contact has been kept.
void AddeurContact::finishSave(bool sent)
{
    // Emitted before the visibility test, so listeners hear of the save even if the form has left
    // the screen. A directly connected slot must not delete the form, which is used again right
    // after.
    emit saveFinished(sent);
    if (!StillShown::isShown(this))
        return;
    setSaving(false);
    // The value true is what showSheet() looks for before it runs its `saved` callback.
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(true);
}

void AddeurContact::createCustomer()
{
    const QString token = CurrentSession::token().value_or(QString());
    // Checked before anything is written: the token is the author of both the record and the
    // change. A missing shop id does not stop the creation; it only makes the request wait, see
    // options.online below.
    if (token.isEmpty()) {
        fail(QStringLiteral("aucun utilisateur connecté"));
        return;
    }
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString device = getDeviceInfoForRequest();

    QString phone;
    if (!m_savedPhone.trimmed().isEmpty()) {
        phone = m_savedPhone.trimmed();
        // The code stands apart from the grouped digits, as the number is read aloud.
        if (!phone.startsWith(QLatin1Char('+')))
            phone.prepend(m_dialCode + QLatin1Char(' '));
    }
    auto user = std::make_shared<AllUser>();
    user->uid = m_upid;
    user->nom = m_savedPrenom + QLatin1Char(' ') + m_savedNom;
    user->telephone = phone;
    user->avatar = QStringLiteral("default.png");
    user->email = m_savedEmail;
    user->role = m_role;
    user->auteur = token;
    user->actif = QStringLiteral("1");
    if (m_role == QLatin1String("1") && !m_savedRemise.trimmed().isEmpty())
        user->remise = m_savedRemise.trimmed();

    auto users = Boxes::getUsers();
    if (!users.ok()) {
        fail(users.errorString());
        return;
    }
    // The box has to come before the request, because the key it hands out goes into the row and
    // into the change's keyp.
    const auto added = users.value().add(user);
    if (!added.ok()) {
        fail(added.errorString());
        return;
    }
    Log::write(QStringLiteral("✅ Contact créé et sauvegardé: %1 (uid: %2, role: %3)").arg(*user->nom, *user->uid, m_role));

    // True only for role "1" with a non-blank discount, as set above. The row and the request
    // field both follow this flag, so the two either carry the discount together or leave it out
    // together.
    const bool withRemise = user->remise.has_value();
    // The full name travels as "cin" and the phone as "cit", here and in the request fields. Both
    // places must keep the same keys and values.
    Json row = Json::object();
    row["uid"] = JsonText::toStd(*user->uid);
    row["avatar"] = "default.png";
    row["role"] = JsonText::toStd(m_role);
    row["email"] = JsonText::toStd(m_savedEmail);
    row["cin"] = JsonText::toStd(*user->nom);
    row["cit"] = JsonText::toStd(phone);
    row["key"] = added.value();
    if (withRemise)
        row["remise"] = JsonText::toStd(*user->remise);

    RecordChange change;
    change.upid = m_upid;
    change.auteur = token;
    change.keyp = QString::number(added.value());
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("create");
    change.data = Json::array({row});
    const Json changeMap = contactChangeMap(change);

    ApiRequest request = ApiRequest::multipart(QStringLiteral("users&create"));
    request.timeout(requestTimeoutMs());
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty()) {
        request.field(QStringLiteral("device"), device);
        Log::write(QStringLiteral("📱 ✅ Toutes les informations du device ajoutées à la requête: ") + device);
    } else {
        Log::write(QStringLiteral("📱 ⚠️ Device info vide, non ajouté à la requête"));
    }
    request.field(QStringLiteral("avatar"), QStringLiteral("default.png"))
        .field(QStringLiteral("email"), m_savedEmail)
        .field(QStringLiteral("role"), m_role);
    if (withRemise)
        request.field(QStringLiteral("remise"), *user->remise);
    request.field(QStringLiteral("uid"), *user->uid).field(QStringLiteral("cin"), *user->nom);
    // An empty phone leaves the field out of the request, while the row in "data" still carries
    // "cit" as an empty text.
    if (!phone.isEmpty())
        request.field(QStringLiteral("cit"), phone);
    // Nested twice: this field is an array of one change, and that change's own "data" is an array
    // of one row.
    request.field(QStringLiteral("data"), JsonText::dumpText(Json::array({changeMap})));

    OfflineWrite::Options options;
    // Sent at once; without a shop id the request cannot be taken, so it waits in the queue.
    options.online = !shopId.isEmpty();
    options.storeAcknowledgement = false;
    options.logName = QStringLiteral("create_contact");
    // Only JSON that does not say it failed confirms the contact: an empty
    // answer tells nothing, so the contact waits in the queue.
    options.accept = [](const ApiReply &reply, const Json &answer) {
        // The parse is needed after the first test, since a body such as "{oops" looks like JSON
        // without being it. defaultAccept() comes last, so it judges only a body that could be
        // read.
        return contactLooksJson(reply.body) && JsonText::parse(reply.body).has_value()
               && OfflineWrite::defaultAccept(reply, answer);
    };
    QPointer<AddeurContact> self(this);
    // `user` is captured as a shared pointer, so the server's token can still be stored on the
    // record when the form has been closed meanwhile; `self` is needed only for what is shown.
    OfflineWrite::submit(change, request, nullptr, [self, user](const OfflineWrite::Result &result) {
        const ApiReply &reply = result.reply;
        if (reply.answered())
            contactLogAnswer(reply);
        if (result.sent()) {
            if (!reply.body.trimmed().isEmpty()) {
                const QString token = contactTokenOf(JsonText::parse(reply.body).value_or(Json()));
                if (!token.isEmpty()) {
                    user->token = token;
                    // The record may have left the box while the request was under way, so it is
                    // saved only if it is still there.
                    if (user->isInBox() && user->save().ok())
                        Log::write(QStringLiteral("✅ Token utilisateur mis à jour"));
                    else
                        Log::warn(QStringLiteral("[Contacts] Token utilisateur non enregistré"));
                } else {
                    Log::write(QStringLiteral("⚠️ Aucun token trouvé dans la réponse serveur"));
                }
            }
        } else if (reply.status == 200) {
            const QString body = reply.text();
            // A 200 that did not count as sent. These branches repeat the accept tests only to log
            // the reason: a declared failure, a body that does not look like JSON (an empty one
            // lands there too), or one that looks like it and cannot be read.
            if (OfflineWrite::answerSaysFailed(result.answer)) {
                Log::write(QStringLiteral("❌ Le serveur a refusé le contact: ") + LogMask::masked(body).left(200));
                Log::write(QStringLiteral("✅ Update ajouté après refus du serveur"));
            } else if (!contactLooksJson(reply.body)) {
                Log::write(QStringLiteral("❌ Réponse serveur n'est pas du JSON valide (commence par: %1)").arg(body.trimmed().left(50)));
                Log::write(QStringLiteral("✅ Update ajouté pour synchronisation ultérieure"));
            } else {
                Log::write(QStringLiteral("❌ Error parsing user token from server (create_contact): JSON illisible"));
                Log::write(QStringLiteral("📄 Body reçu: ") + body.left(200));
                Log::write(QStringLiteral("✅ Update ajouté après erreur de parsing"));
            }
        } else if (reply.answered()) {
            Log::write(QStringLiteral("❌ Erreur serveur: Status Code %1").arg(reply.status));
            Log::write(QStringLiteral("✅ Update ajouté après erreur serveur"));
        }
        // Logging and storing the token end here; the rest needs the form.
        if (!self)
            return;
        if (!result.kept()) {
            self->notKept();
            return;
        }
        // The message goes to the window and not to the form, because finishSave() may close the
        // form's layer. It is shown first, as the form should not be relied on after that call.
        QWidget *host = self->window();
        if (result.outcome == OfflineWrite::Outcome::Queued)
            SnackBars::warning(host, QStringLiteral("Contact enregistré sur cet appareil : il sera envoyé au serveur plus tard"));
        else if (result.outcome == OfflineWrite::Outcome::Lost)
            SnackBars::error(host, OfflineWrite::lostMessage());
        self->finishSave(result.sent());
    }, options);
}

// Needs m_user, which it dereferences without a test. Unlike createCustomer(), it goes on without
// a session token: the change is then stored and queued, but not sent.
void AddeurContact::updateContact()
{
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString device = getDeviceInfoForRequest();

    QString phone;
    if (!m_savedPhone.trimmed().isEmpty()) {
        phone = m_savedPhone.trimmed();
        if (!phone.startsWith(QLatin1Char('+')))
            phone.prepend(m_dialCode);
        // Unlike a new contact's number, an updated one is kept without spaces: code "+221" and
        // text "77 123 45 67" give "+221771234567", where createCustomer() gives "+221 77 123 45
        // 67". Anything that compares numbers has to allow for both.
        phone.remove(QLatin1Char(' '));
    }
    // A reference to the shared record, so whoever else holds it sees the new values as soon as
    // they are assigned; storeOnce() then writes them to the box.
    AllUser &user = *m_user;
    user.nom = m_savedPrenom + QLatin1Char(' ') + m_savedNom;
    user.telephone = phone;
    user.email = m_savedEmail;
    user.role = m_role;
    // A cleared field removes the discount from the record. With another role, a stored discount
    // is left as it is.
    if (m_role == QLatin1String("1")) {
        if (m_savedRemise.trimmed().isEmpty())
            user.remise.reset();
        else
            user.remise = m_savedRemise.trimmed();
    }

    // A record that is not in the box yet is added; one that is is written again.
    auto storeOnce = [this]() -> StoreStatus {
        // Asked anew on each call, so the second attempt chooses between save() and add() by the
        // state the first one left behind.
        if (m_user->isInBox())
            return m_user->save();
        auto users = Boxes::getUsers();
        if (!users.ok())
            return users.status();
        return users.value().add(m_user).status();
    };
    StoreStatus stored = storeOnce();
    if (!stored.ok()) {
        Log::warn(QStringLiteral("[Contacts] Enregistrement du contact échoué, nouvel essai: ") + stored.errorString());
        stored = storeOnce();
    }
    if (!stored.ok()) {
        fail(stored.errorString());
        return;
    }
    // Reached only once the box has taken the record; a failed store has already returned.
    UserUpdate::upsertConfig(user);

    const std::optional<QString> droits = UserUpdate::rightsText(user);
    const bool withRemise = m_role == QLatin1String("1") && user.remise && !user.remise->trimmed().isEmpty();
    // A record with no key, or with one that is not an integer, is sent with key 0.
    const qint64 key = user.key() && user.key()->isInteger() ? qint64(user.key()->integer()) : 0;
    Json row = Json::object();
    row["uid"] = JsonText::toStd(user.uid.value_or(QString()));
    row["avatar"] = JsonText::toStd(user.avatar.value_or(QString()));
    row["role"] = JsonText::toStd(m_role);
    row["email"] = JsonText::toStd(user.email.value_or(QString()));
    row["cin"] = JsonText::toStd(user.nom.value_or(QString()));
    row["cit"] = JsonText::toStd(phone);
    row["key"] = key;
    if (withRemise)
        row["remise"] = JsonText::toStd(*user.remise);
    // Without a rights text the entry is left out altogether, rather than sent empty.
    if (droits)
        row["droits"] = JsonText::toStd(*droits);

    RecordChange change;
    change.upid = m_upid;
    change.auteur = token;
    change.keyp = QString::number(key);
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("update");
    change.data = Json::array({row});
    const Json changeMap = contactChangeMap(change);

    // The same values as the row above, passed as plain request fields. A value added to one has
    // to be added to the other, or the two halves of the request would disagree.
    UserUpdate::Fields fields;
    fields.avatar = user.avatar.value_or(QString());
    fields.email = user.email.value_or(QString());
    fields.role = m_role;
    if (withRemise)
        fields.remise = *user.remise;
    fields.uid = user.uid.value_or(QString());
    fields.cin = user.nom.value_or(QString());
    fields.cit = phone;
    fields.droits = droits;
    const ApiRequest request = UserUpdate::request(fields, token, shopId, device, Json::array({changeMap}));

    QPointer<AddeurContact> self(this);
    // Queued in the contact's own turn, so that both reach the disk or
    // neither (refused, nothing goes out); signed in, it is sent once the
    // connection is tested, after the commit.
    const bool send = !token.isEmpty();
    if (send) {
        Log::write(contactFrame);
        Log::write(QStringLiteral("📤 [UPDATE CONTACT] Requête vers le serveur"));
        QStringList shown;
        // The fields are listed without the token and the "data" payload, and each value is cut to
        // its first 80 characters.
        for (const auto &[name, value] : request.fields)
            if (name != QLatin1String("token") && name != QLatin1String("data"))
                shown << name + QLatin1Char('=') + value.left(80);
        Log::write(QStringLiteral("📤 Champs: token=***, ") + shown.join(QStringLiteral(", ")));
        Log::write(contactFrame);
    }
    // Without a token the argument is an optional that holds false, which is not the same as an
    // empty one: empty leaves the decision to the connection test, false rules out sending now.
    UserUpdate::submit(change, request, send ? std::nullopt : std::optional<bool>(false),
                       [self](const OfflineWrite::Result &result) {
        const ApiReply &reply = result.reply;
        if (reply.answered()) {
            const QString body = reply.text();
            Log::write(contactFrame);
            Log::write(QStringLiteral("📥 [UPDATE CONTACT] Réponse serveur"));
            Log::write(QStringLiteral("📥 Status: %1").arg(reply.status));
            Log::write(QStringLiteral("📥 Body (%1 car.): %2")
                           .arg(body.size())
                           .arg(body.size() > 500 ? body.left(500) + QStringLiteral("...") : body));
            Log::write(contactFrame);
        } else if (!reply.error.isEmpty()) {
            Log::write(QStringLiteral("❌ Erreur mise à jour en ligne: ") + reply.error);
        }
        if (!self)
            return;
        // A change that was not kept leaves the form open and emits no saveFinished; queued, lost
        // and sent ones go on to finishSave().
        if (!result.kept()) {
            self->notKept();
            return;
        }
        QWidget *host = self->window();
        if (result.outcome == OfflineWrite::Outcome::Queued)
            SnackBars::warning(
                host,
                QStringLiteral("Contact modifié sur cet appareil : la modification sera envoyée au serveur plus tard"));
        else if (result.outcome == OfflineWrite::Outcome::Lost)
            SnackBars::error(host, OfflineWrite::lostMessage());
        self->finishSave(result.sent());
    });
}

// Opens the form in a scrolling bottom sheet and runs `saved` once the contact has been kept. The
// scroll area takes ownership of the form, so the caller must not delete it.
void AddeurContact::showSheet(QWidget *context, AddeurContact *form, std::function<void()> saved)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("contactSheet"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    // As tall as the form, within the window: the sheet sizes itself on this.
    const int room = context && context->window() ? context->window()->height() - 48 : 600;
    // A form 500 high in a window of 800 gets 500, since 752 is available; in a window of 400 it
    // gets 352 and scrolls. Without a context the limit is 600.
    scroll->setMinimumHeight(std::min(form->sizeHint().height(), room));
    BottomSheet *sheet = BottomSheet::open(context, scroll, true, true);
    if (!sheet)
        return;
    QPointer<QWidget> guard(context);
    QObject::connect(sheet, &ModalLayer::finished, context, [guard, saved](const QVariant &result) {
        // True comes from finishSave(); a sheet closed with no such result runs nothing. The
        // context is tested as well, since the callback is meant for a page still on screen, and
        // `saved` may be empty.
        if (result.toBool() && guard && StillShown::isShown(guard) && saved)
            saved();
    });
}
