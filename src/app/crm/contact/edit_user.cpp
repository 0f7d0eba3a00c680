/*
 * Builds a contact form and carries its edits from the fields to the local box and then to the
 * server. submit() checks the fields, copies their values into the m_saved members and raises
 * m_saving; updateUser() writes those copies into the shared record, stores it, and only then
 * hands the change and its request to UserUpdate::submit(). The reply callback ends the cycle: it
 * either frees the form for another try or announces the result and pops the page through close().
 * The static helpers hold the rules for phone, e-mail and role glyph and touch no page state.
 */
#include "crm/contact/edit_user.h"

#include "crm/contact/contact_widgets.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "crm/credit/credit_widgets.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/user_update.h"
#include "ui/card.h"
#include "ui/forms/when_kept.h"
#include "ui/masked_line_edit.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Starts hidden so that an untouched form shows no error; submit() sets the text and the
// visibility together on each attempt.
QLabel *editUserError(const QString &name, QWidget *parent)
{
    QLabel *label = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

} // namespace

// A null record is replaced by an empty one, so m_user can be dereferenced everywhere in the page.
// m_role reads m_user, not the moved-from parameter, and relies on m_user being declared first in
// the class. m_upid is drawn once per page, so a second attempt from the same form carries the
// same id.
EditUser::EditUser(std::shared_ptr<AllUser> user, QWidget *parent)
    : QWidget(parent)
    , m_user(user ? std::move(user) : std::make_shared<AllUser>())
    , m_role(m_user->role.value_or(QString()))
    , m_upid(BusinessId::nextText())
{
    setObjectName(QStringLiteral("EditUser"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel *title = nullptr;
    QFrame *bar = CreditWidgets::titleBar(this, QStringLiteral("Modifier contact"), &title, 20);
    // The back arrow leaves with the record, saving nothing.
    if (auto *back = bar->findChild<QWidget *>(QStringLiteral("backButton"))) {
        // Connections already made from the button to this page are dropped first, otherwise they
        // would run beside the new one. The cast relies on the bar's back button being a
        // QAbstractButton.
        back->disconnect(this);
        connect(static_cast<QAbstractButton *>(back), &QAbstractButton::clicked, this, [this] { close(true); });
    }
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    auto *body = new QWidget;
    // The body is created without a parent because the scroll area takes ownership of it here.
    scroll->setWidget(body);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(14);

    auto *header = new Card(body);
    header->setObjectName(QStringLiteral("headerCard"));
    auto *headerCol = new QVBoxLayout(header);
    headerCol->setContentsMargins(16, 20, 16, 20);
    TintBadge *icon = CreditWidgets::badge(roleGlyph(m_role), ColorRole::Primary, 72);
    icon->setPaleAlpha(0.15);
    icon->setObjectName(QStringLiteral("roleIcon"));
    headerCol->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *name = Style::label(m_user->nom.value_or(QString()).toUpper(), Style::Tone::Text, 18, Style::Weight::Bold, header);
    name->setObjectName(QStringLiteral("headerName"));
    name->setAlignment(Qt::AlignCenter);
    headerCol->addWidget(name);
    col->addWidget(CreditWidgets::column(header, true));

    auto *card = new Card(body);
    card->setObjectName(QStringLiteral("fieldsCard"));
    auto *fields = new QVBoxLayout(card);
    fields->setContentsMargins(16, 16, 16, 16);
    fields->setSpacing(6);
    auto caption = [card, fields](const QString &text) {
        fields->addWidget(Style::label(text, Style::Tone::Secondary, 12, Style::Weight::Normal, card));
    };
    caption(QStringLiteral("☺  Nom"));
    m_nom = new QLineEdit(m_user->nom.value_or(QString()), card);
    m_nom->setObjectName(QStringLiteral("nomField"));
    m_nom->setMinimumHeight(38);
    fields->addWidget(m_nom);
    caption(QStringLiteral("☏  Téléphone"));
    auto *phoneRow = new QHBoxLayout;
    auto *prefix = new QLabel(QStringLiteral("(+221)"), card);
    prefix->setObjectName(QStringLiteral("phonePrefix"));
    phoneRow->addWidget(prefix);
    m_telController = new MaskedLineEdit(QStringLiteral("00 000 00 00"), card);
    m_telController->setObjectName(QStringLiteral("phoneField"));
    m_telController->setPlaceholderText(QStringLiteral("77 123 45 67"));
    m_telController->setMinimumHeight(38);
    // The field gets only the local part, as the prefix label beside it already shows the country
    // code; submit() puts "+221" back in front.
    m_telController->setText(localDigits(m_user->telephone.value_or(QString())));
    phoneRow->addWidget(m_telController, 1);
    fields->addLayout(phoneRow);
    m_phoneError = editUserError(QStringLiteral("phoneError"), card);
    fields->addWidget(m_phoneError);
    caption(QStringLiteral("✉  Email (optionnel)"));
    // The counterpart is keptEmail() in submit(), which is given the field's text along with the
    // stored e-mail.
    m_email = new QLineEdit(ContactWidgets::shownEmail(m_user->email), card);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setMinimumHeight(38);
    fields->addWidget(m_email);
    m_emailError = editUserError(QStringLiteral("emailError"), card);
    fields->addWidget(m_emailError);
    fields->addSpacing(8);
    m_submit = new QPushButton(QStringLiteral("✔  Mettre à jour"), card);
    m_submit->setObjectName(QStringLiteral("updateButton"));
    m_submit->setMinimumHeight(44);
    Style::setButton(m_submit, Style::Button::Primary);
    Style::setFont(m_submit, 15, Style::Weight::Bold);
    connect(m_submit, &QPushButton::clicked, this, &EditUser::submit);
    fields->addWidget(m_submit);
    col->addWidget(CreditWidgets::column(card, true));
    col->addStretch(1);
}

EditUser::~EditUser() = default;

// The comparison is on the exact role text. Role "3" depends on the current theme, and an empty or
// unlisted role gets the plain circle.
QString EditUser::roleGlyph(const QString &role)
{
    if (role == QLatin1String("1"))
        return QStringLiteral("☺");
    if (role == QLatin1String("2"))
        return QStringLiteral("⌂");
    if (role == QLatin1String("3"))
        return AppTheme::isSalon() ? QStringLiteral("✂") : QStringLiteral("☺");
    if (role == QLatin1String("4"))
        return QStringLiteral("♛");
    return QStringLiteral("○");
}

// "+221 77 123 45 67" loses its first four characters, is trimmed and ends as "771234567". The
// longer prefix is tested first, and at most one prefix is cut. Empty input gives empty text,
// which phoneError() then refuses.
QString EditUser::localDigits(const QString &telephone)
{
    QString rest = telephone;
    if (rest.startsWith(QLatin1String("+221")))
        rest = rest.mid(4).trimmed();
    else if (rest.startsWith(QLatin1String("221")))
        rest = rest.mid(3).trimmed();
    QString digits;
    for (const QChar c : rest)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits.left(9);
}

// Spaces don't count: "77 123 45 67" has 11 characters but 9 once they are removed. The checks go
// from the broadest to the narrowest, so the user gets one message, the first that applies. The
// length test must stay before front(), which needs a non-empty string.
QString EditUser::phoneError(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir un numéro");
    QString bare = text;
    bare.remove(QLatin1Char(' '));
    if (bare.size() != 9)
        return QStringLiteral("Le numéro doit contenir 9 chiffres");
    if (bare.front() != QLatin1Char('7'))
        return QStringLiteral("Le numéro doit commencer par 7");
    // Compared with the ASCII range, so digits of other scripts are refused too.
    for (const QChar c : bare)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QStringLiteral("Le numéro saisi est invalide");
    return QString();
}

QString EditUser::emailError(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // ASCII word characters: no Unicode properties for \w.
    static const QRegularExpression email(QStringLiteral("^[\\w.-]+@([\\w-]+\\.)+[\\w-]{2,4}$"));
    return email.match(text).hasMatch() ? QString() : QStringLiteral("Veuillez saisir un email valide");
}

// The button stays enabled while saving; it is the flag, tested at the top of submit(), that stops
// a second click.
void EditUser::setSaving(bool saving)
{
    m_saving = saving;
    m_submit->setText(saving ? QStringLiteral("⌛") : QStringLiteral("✔  Mettre à jour"));
}

// Pops only when this page is the navigator's current one; a late reply would otherwise remove
// whichever page had been opened above it.
void EditUser::close(bool withResult)
{
    Navigator *nav = Navigator::enclosing(this);
    if (!nav || nav->currentPage() != this)
        return;
    nav->pop(withResult ? QVariant::fromValue(m_user) : QVariant());
}

// Both fields are checked before returning, so that two mistakes show at once. An attempt that
// passes also hides the messages of the previous one.
void EditUser::submit()
{
    if (m_saving)
        return;
    const QString phoneProblem = phoneError(m_telController->text());
    const QString emailProblem = emailError(m_email->text());
    m_phoneError->setText(phoneProblem);
    m_phoneError->setVisible(!phoneProblem.isEmpty());
    m_emailError->setText(emailProblem);
    m_emailError->setVisible(!emailProblem.isEmpty());
    if (!phoneProblem.isEmpty() || !emailProblem.isEmpty())
        return;
    // The values are copied because the fields stay editable while the update runs; what is stored
    // and what is sent then agree.
    m_savedNom = m_nom->text();
    QString bare = m_telController->text();
    bare.remove(QLatin1Char(' '));
    m_savedPhone = QStringLiteral("+221") + bare;
    // Must run before updateUser(), which overwrites the e-mail in m_user.
    m_savedEmail = ContactWidgets::keptEmail(m_email->text(), m_user->email);
    setSaving(true);
    updateUser();
}

void EditUser::updateUser()
{
    m_savedPhone.remove(QLatin1Char(' '));
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString device = getDeviceInfoForRequest();

    AllUser &user = *m_user;
    // The record is shared, so any other holder of the same pointer sees the new values from here
    // on, before they are stored.
    user.telephone = m_savedPhone;
    user.nom = m_savedNom;
    user.role = m_role;
    user.email = m_savedEmail;
    // A record the console built from its row is not in the box yet: it is
    // added first, so that nothing is sent that is not stored here.
    StoreStatus stored;
    if (user.isInBox()) {
        stored = user.save();
    } else {
        auto users = Boxes::getUsers();
        stored = users.ok() ? users.value().add(m_user).status() : users.status();
    }
    if (!stored.ok()) {
        Log::error(QStringLiteral("[EditUser] Enregistrement local impossible: ") + stored.errorString());
        SnackBars::error(this, QStringLiteral("Erreur: le contact n'a pas pu être enregistré sur cet appareil"));
        // Without this m_saving would stay true and submit() would ignore further clicks.
        setSaving(false);
        return;
    }
    UserUpdate::upsertConfig(user);

    const std::optional<QString> droits = UserUpdate::rightsText(user);
    Json row = Json::object();
    row["uid"] = JsonText::toStd(user.uid.value_or(QString()));
    row["avatar"] = JsonText::toStd(user.avatar.value_or(QString()));
    row["role"] = JsonText::toStd(m_role);
    row["email"] = JsonText::toStd(m_savedEmail);
    // The name travels under "cin" and the phone under "cit", here and in the request fields
    // below.
    row["cin"] = JsonText::toStd(m_savedNom);
    row["cit"] = JsonText::toStd(m_savedPhone);
    // The key is left out altogether when there is no rights text, rather than sent empty.
    if (droits)
        row["droits"] = JsonText::toStd(*droits);

    RecordChange change;
    change.upid = m_upid;
    change.auteur = token;
    // Read after the record was saved or added; empty text when it has no key.
    change.keyp = user.key() ? user.key()->toString() : QString();
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("update");
    change.data = Json::array({row});

    // Repeats the values of the row above, as the request carries both these fields and the
    // change's envelope. A field added to one has to be added to the other.
    UserUpdate::Fields fields;
    fields.avatar = user.avatar.value_or(QString());
    fields.email = m_savedEmail;
    fields.role = m_role;
    fields.uid = user.uid.value_or(QString());
    fields.cin = m_savedNom;
    fields.cit = m_savedPhone;
    fields.droits = droits;
    const ApiRequest request = UserUpdate::request(fields, token, shopId, device, change.envelope());

    // The reply can arrive after the page was closed and destroyed; the guarded pointer then reads
    // null instead of dangling.
    QPointer<EditUser> self(this);
    if (!device.isEmpty())
        Log::write(QStringLiteral("📱 ✅ Informations du device ajoutées à la requête update: ") + device);
    else
        Log::write(QStringLiteral("📱 ⚠️ Device info vide, non ajouté à la requête update"));
    // Queued in the contact's own turn, so that both reach the disk or
    // neither (refused, nothing goes out); the connection is tested once
    // they are there.
    UserUpdate::submit(
        change, request, std::nullopt, [self](const OfflineWrite::Result &result) {
            const ApiReply &reply = result.reply;
            // This part only logs, and runs even if the page is gone. Status 200 decides nothing
            // here: the outcome shown to the user comes from kept(), sent() and outcome.
            if (reply.answered()) {
                Log::write(QStringLiteral("📥 Réponse serveur update user: status=%1").arg(reply.status));
                Log::write(QStringLiteral("📥 Body: ") + reply.text());
                if (reply.status == 200) {
                    if (const auto decoded = JsonText::parse(reply.body))
                        Log::write(QStringLiteral("📥 Données décodées: ") + JsonText::dumpText(LogMask::masked(*decoded)));
                    else
                        Log::write(QStringLiteral("⚠️ Erreur décodage JSON: réponse illisible"));
                } else {
                    Log::write(QStringLiteral("⚠️ Erreur serveur: status=%1, body=%2").arg(reply.status).arg(reply.text()));
                }
            } else if (!reply.error.isEmpty()) {
                Log::write(QStringLiteral("❌ Erreur lors de la mise à jour en ligne: ") + reply.error);
            }
            if (!self)
                return;
            // On this path updateFinished is not emitted and the page is not closed.
            if (!result.kept()) {
                // Taken back with its turn: the form stays, to save it again.
                if (StillShown::isShown(self)) {
                    self->setSaving(false);
                    WhenKept::tellNotKept(self);
                }
                return;
            }
            // Emitted even when the page is no longer shown, so listeners learn the result; the
            // messages and the closing below need it on screen.
            emit self->updateFinished(result.sent());
            if (!StillShown::isShown(self))
                return;
            // The message goes on the window, because the page itself is about to be popped.
            QWidget *host = self->window();
            if (result.sent())
                SnackBars::success(host, QStringLiteral("Contact mis à jour"));
            else if (result.outcome == OfflineWrite::Outcome::Queued)
                SnackBars::warning(host, QStringLiteral("Contact modifié sur cet appareil : la modification sera envoyée au serveur plus tard"));
            else
                SnackBars::error(host, OfflineWrite::lostMessage());
            // All three outcomes end here, the lost one included: the local record was kept, so
            // the page closes with it.
            self->setSaving(false);
            self->close(true);
        });
}
