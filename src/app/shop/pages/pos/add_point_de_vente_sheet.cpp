/*
 * Shows a form for a new point of sale and saves it in two stages: first into the local box, then
 * through OfflineWrite, which gets both a change record and a ready multipart request. A single
 * id, made in save, links the stored record, the change and the request. The form is locked from
 * the start of a save until finish receives the outcome, or until the local write fails. The
 * outcome decides whether the sheet closes with a message or stays open with its text.
 */
#include "shop/pages/pos/add_point_de_vente_sheet.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by all sheets in the process. Zero or less means that the normal limit applies.
int addPdvTimeoutOverride = 0;

QString addPdvCreatedAt(const QDateTime &now)
{
    // Microsecond precision is not kept by QDateTime: milliseconds, three digits.
    return Dates::isoText(now);
}

// Keeps the key in the row when the value is missing, by writing JSON null. An empty string is
// still a value and stays "".
Json addPdvOptional(const std::optional<QString> &value)
{
    return value ? Json(JsonText::toStd(*value)) : Json(nullptr);
}

QLabel *addPdvFieldLabel(const QString &text, QWidget *parent)
{
    return Style::label(text, Style::Tone::Text, 14, Style::Weight::Medium, parent);
}

} // namespace

void AddPointDeVenteSheet::setTimeoutMsForTesting(int ms) { addPdvTimeoutOverride = ms; }

AddPointDeVenteSheet::AddPointDeVenteSheet(std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent), m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("addPointDeVenteSheet"));
    // The sheet's surface shows through; the fields take the look's.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 20);
    layout->setSpacing(8);

    auto *handle = new TintFrame(this);
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::HintText);
    handle->setRadius(2);
    layout->addWidget(handle, 0, Qt::AlignHCenter);

    auto *banner = Style::label(QStringLiteral("⌂  Nouveau point de vente"), Style::Tone::OnPrimary, 16, Style::Weight::Bold, this);
    banner->setObjectName(QStringLiteral("addPointDeVenteTitle"));
    Style::setSurface(banner, Style::Surface::Brand);
    banner->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(banner);

    layout->addWidget(addPdvFieldLabel(QStringLiteral("Nom *"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("pdvNameField"));
    m_name->setPlaceholderText(QStringLiteral("Ex: Boutique Centre-ville"));
    layout->addWidget(m_name);
    layout->addWidget(addPdvFieldLabel(QStringLiteral("Téléphone"), this));
    m_phone = new QLineEdit(this);
    m_phone->setObjectName(QStringLiteral("pdvPhoneField"));
    m_phone->setPlaceholderText(QStringLiteral("Ex: +225 07 00 00 00 00"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    layout->addWidget(m_phone);
    layout->addWidget(addPdvFieldLabel(QStringLiteral("Email"), this));
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("pdvEmailField"));
    m_email->setPlaceholderText(QStringLiteral("Ex: boutique@exemple.com"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    layout->addWidget(m_email);
    layout->addWidget(addPdvFieldLabel(QStringLiteral("Adresse"), this));
    m_address = new QPlainTextEdit(this);
    m_address->setObjectName(QStringLiteral("pdvAddressField"));
    m_address->setPlaceholderText(QStringLiteral("Adresse du point de vente"));
    m_address->setFixedHeight(64);
    layout->addWidget(m_address);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Outlined, this);
    m_cancel->setObjectName(QStringLiteral("pdvCancelButton"));
    m_cancel->setMinimumHeight(44);
    m_save = Style::button(QStringLiteral("Enregistrer"), Style::Button::Brand, this);
    m_save->setObjectName(QStringLiteral("pdvSaveButton"));
    m_save->setMinimumHeight(44);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_save, 1);
    layout->addLayout(buttons);

    // Outside a modal layer the lookup gives null and the click does nothing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    connect(m_save, &QPushButton::clicked, this, &AddPointDeVenteSheet::save);
}

// The fields up to updatedAt are present in each row, as null when unset, except isActive, which
// falls back to true. Being static, it depends on the record alone and not on what the form holds.
Json AddPointDeVenteSheet::changeRow(const PointDeVente &point)
{
    Json row = Json::object();
    row["pointDeVenteId"] = addPdvOptional(point.pointDeVenteId);
    row["name"] = addPdvOptional(point.name);
    row["address"] = addPdvOptional(point.address);
    row["phone"] = addPdvOptional(point.phone);
    row["email"] = addPdvOptional(point.email);
    row["isActive"] = point.isActive.value_or(true);
    row["createdAt"] = addPdvOptional(point.createdAt);
    row["updatedAt"] = addPdvOptional(point.updatedAt);
    // These three keys are left out when unset instead of being written as null. The form has no
    // input for them, so rows made by save do not carry them.
    if (point.description)
        row["description"] = JsonText::toStd(*point.description);
    if (point.manager)
        row["manager"] = JsonText::toStd(*point.manager);
    if (point.locationId)
        row["locationId"] = JsonText::toStd(*point.locationId);
    return row;
}

// Locks or unlocks the inputs together with both buttons, so that the typed values cannot change
// while a save runs. The casts give the braced list one common element type, which the loop needs.
void AddPointDeVenteSheet::setSaving(bool saving)
{
    m_isSaving = saving;
    for (QWidget *w : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_phone),
                       static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_address),
                       static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_save)})
        w->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("…") : QStringLiteral("Enregistrer"));
}

void AddPointDeVenteSheet::save()
{
    if (m_name->text().isEmpty()) {
        showSnackBar(this, QStringLiteral("Le nom est obligatoire"), SnackBar::Kind::Error, 4000);
        return;
    }
    // The disabled button already stops a second click, but save is public and can be called
    // directly. Without this guard such a call would create a second record under a new id.
    if (m_isSaving)
        return;
    setSaving(true);

    // The clock is read once, so createdAt and updatedAt are identical in the record, in the row
    // and in the form fields.
    const QDateTime now = Clock::now();
    const QString stamp = addPdvCreatedAt(now);
    auto point = std::make_shared<PointDeVente>();
    const QString id = BusinessId::nextText();
    point->pointDeVenteId = id;
    point->name = m_name->text();
    const QString address = m_address->toPlainText();
    if (!address.isEmpty())
        point->address = address;
    point->isActive = true;
    point->createdAt = stamp;
    point->updatedAt = stamp;
    // Phone and email are trimmed first, so a field with only spaces stays unset: the row then
    // holds null and the request has no such field.
    if (const QString phone = m_phone->text().trimmed(); !phone.isEmpty())
        point->phone = phone;
    if (const QString email = m_email->text().trimmed(); !email.isEmpty())
        point->email = email;

    // If the box cannot be opened, its own status stands in for the result of the write, and one
    // check covers both failures.
    auto box = Boxes::getPointDeVentes();
    const StoreStatus stored = box.ok() ? box.value().put(StoreKey(id), point) : box.status();
    // Nothing is submitted unless the local write succeeded. The form is unlocked before leaving,
    // as finish will not run on this path.
    if (!stored.ok()) {
        Log::error(QStringLiteral("Erreur enregistrement point de vente: ") + stored.errorString());
        setSaving(false);
        return;
    }

    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());

    // The same row goes into the change and into the envelope below, so both describe the record
    // with the same values.
    const Json row = changeRow(*point);
    RecordChange change;
    change.upid = id;
    change.table = QStringLiteral("pointDeVente");
    change.action = QStringLiteral("create");
    change.keyp = id;
    change.auteur = token;
    change.data = Json::array({row});

    Json envelope = Json::object();
    envelope["upid"] = JsonText::toStd(id);
    envelope["auteur"] = JsonText::toStd(token);
    envelope["table"] = "pointDeVente";
    envelope["action"] = "create";
    envelope["data"] = Json::array({row});
    envelope["key"] = 1;
    envelope["keyp"] = JsonText::toStd(id);

    // The request carries the record twice: as plain form fields, and as JSON text in "data". That
    // text is an array with one envelope, whose own "data" is an array with one row, as in
    // [{"action":"create","data":[{"name":"A"}]}].
    ApiRequest request = ApiRequest::multipart(QStringLiteral("pointDeVente"));
    request.version = QStringLiteral("v3");
    // An override of 50 gives a limit of 50 ms; with 0 the limit is the 15000 ms of
    // requestTimeoutMs.
    request.timeout(addPdvTimeoutOverride > 0 ? addPdvTimeoutOverride : requestTimeoutMs);
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    request.field(QStringLiteral("pointDeVenteId"), id).field(QStringLiteral("name"), *point->name);
    // Optional fields go out only when they have text, whereas the row states a missing one as
    // null.
    for (const auto &[key, value] : {std::pair{QStringLiteral("address"), point->address},
                                     std::pair{QStringLiteral("phone"), point->phone},
                                     std::pair{QStringLiteral("email"), point->email}})
        if (value && !value->isEmpty())
            request.field(key, *value);
    request.field(QStringLiteral("isActive"), QStringLiteral("1"));
    request.field(QStringLiteral("createdAt"), stamp).field(QStringLiteral("updatedAt"), stamp);
    request.field(QStringLiteral("data"), JsonText::toQString(Json::array({envelope}).dump()));
    if (const QString device = getDeviceInfoForRequest(); !device.isEmpty())
        request.field(QStringLiteral("device"), device);

    OfflineWrite::Options options;
    options.logName = QStringLiteral("pointDeVente");
    options.storeAcknowledgement = false;
    // The answer may come after the sheet is gone. The guarded pointer then reads as null, so
    // finish is skipped instead of running on a destroyed object.
    QPointer<AddPointDeVenteSheet> self(this);
    OfflineWrite::submit(change, request, nullptr, [self](const OfflineWrite::Result &result) {
        // At most one warning is logged, in order of precedence: a reply with a status, then a
        // timeout, then another error text. This happens before the check on the sheet, so a
        // failure is logged even if the sheet has been closed.
        if (!result.sent() && result.reply.answered())
            Log::warn(QStringLiteral("Erreur envoi point de vente: Serveur: %1").arg(result.reply.status));
        else if (!result.sent() && result.reply.timedOut)
            Log::warn(QStringLiteral("Erreur envoi point de vente: Timeout lors de l'envoi du point de vente"));
        else if (!result.sent() && !result.reply.error.isEmpty())
            Log::warn(QStringLiteral("Erreur envoi point de vente: ") + result.reply.error);
        if (self)
            self->finish(result.outcome);
    }, options);
}

// Ends a save according to its outcome. NotKept leaves the sheet open and returns before the
// signal, the callback and the closing; the other outcomes go through all three and differ only in
// the message and its colour.
void AddPointDeVenteSheet::finish(OfflineWrite::Outcome outcome)
{
    if (outcome == OfflineWrite::Outcome::NotKept) {
        // Taken back: the sheet stays as typed, to save it again.
        setSaving(false);
        WhenKept::tellNotKept(this);
        return;
    }
    // Sent gives the success text and Lost an error. What remains is a change still waiting to go
    // out, which gives a warning that the record exists locally for now.
    const bool sent = outcome == OfflineWrite::Outcome::Sent;
    const QString text = sent ? QStringLiteral("Point de vente créé")
                         : outcome == OfflineWrite::Outcome::Lost
                             ? OfflineWrite::lostMessage()
                             : QStringLiteral("Point de vente créé localement. Il sera envoyé au serveur à la prochaine connexion.");
    // Closing the layer may destroy this sheet, so the host and the callback are copied to locals
    // first. After done() only locals may be used, never a member. The host is a guarded pointer
    // because it could disappear as well; without one set, the parent widget takes its place.
    QPointer<QWidget> host = m_host ? m_host : QPointer<QWidget>(parentWidget());
    auto onSaved = m_onSaved;
    setSaving(false);
    emit saveFinished(sent);
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done();
    if (onSaved)
        onSaved();
    if (host)
        showSnackBar(host, text,
                     sent ? SnackBar::Kind::Success
                          : outcome == OfflineWrite::Outcome::Lost ? SnackBar::Kind::Error : SnackBar::Kind::Warning);
}
