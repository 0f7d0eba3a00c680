/*
 * Builds the sheet in which one kitchen is created, edited or deleted, and carries the change to
 * the local box and on towards the server. Saving writes the box first, then hands a change and a
 * ready multipart request to OfflineWrite, whose callback decides whether the sheet closes or
 * stays open for another try. Deleting asks first, removes the record from the box and queues a
 * change without a request. m_saving is the shared latch: save sets it, a failed put or the
 * callback clears it, and neither a save nor a delete question starts while it is set. Both paths
 * succeed through closeWith.
 */
#include "shop/pages/laboratoires/laboratoire_form_page.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kLaboratoireSendTimeoutMs = 15000;

// Gives strings without their quotes and other values as JSON text, so a name logs as Pâtisserie
// and an absent description as null.
QString laboratoireLogValue(const Json &value)
{
    return value.is_null() ? QStringLiteral("null") : (value.is_string() ? JsonText::toQString(value.get<std::string>())
                                                                         : JsonText::toQString(value.dump()));
}

} // namespace

// The record is in m_record before the body runs, so isEditMode already answers correctly when the
// title and the delete button are chosen.
LaboratoireFormPage::LaboratoireFormPage(LaboratoireHelpers::LaboratoirePtr laboratoire, QWidget *parent)
    : QWidget(parent)
    , m_record(std::move(laboratoire))
{
    setObjectName(QStringLiteral("LaboratoireFormPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 16);
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("laboFormHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *h = new QHBoxLayout(header);
    auto *title = new QLabel(QStringLiteral("⚗ ") + (isEditMode() ? QStringLiteral("Modifier le laboratoire") : QStringLiteral("Nouveau laboratoire")), header);
    title->setObjectName(QStringLiteral("laboFormTitle"));
    Style::setTone(title, Style::Tone::OnPrimary);
    Style::setFont(title, 17, Style::Weight::Bold);
    h->addWidget(title, 1);
    // In create mode m_delete stays null, which is why setSaving tests it before use.
    if (isEditMode()) {
        m_delete = Style::button(QStringLiteral("⌦"), Style::Button::OnBrand, header);
        m_delete->setObjectName(QStringLiteral("laboFormDelete"));
        m_delete->setToolTip(QStringLiteral("Supprimer"));
        connect(m_delete, &QPushButton::clicked, this, &LaboratoireFormPage::confirmDelete);
        h->addWidget(m_delete);
    }
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::OnBrand, header);
    close->setObjectName(QStringLiteral("laboFormClose"));
    close->setToolTip(QStringLiteral("Fermer"));
    // Finishes the sheet without a value, unlike closeWith, which hands over the lid.
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    h->addWidget(close);
    v->addWidget(header);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 12, 20, 0);
    body->addWidget(new QLabel(QStringLiteral("Nom *"), this));
    m_name = new QLineEdit(m_record ? m_record->name.value_or(QString()) : QString(), this);
    m_name->setObjectName(QStringLiteral("laboName"));
    m_name->setPlaceholderText(QStringLiteral("Ex: Cuisine principale, Pâtisserie"));
    body->addWidget(m_name);
    m_nameError = new QLabel(QStringLiteral("Le nom est obligatoire"), this);
    m_nameError->setObjectName(QStringLiteral("laboNameError"));
    Style::setTone(m_nameError, Style::Tone::Error);
    Style::setFont(m_nameError, 12);
    // Hidden until save finds a blank name; each later call of save shows or hides it again.
    m_nameError->setVisible(false);
    body->addWidget(m_nameError);
    body->addWidget(new QLabel(QStringLiteral("Description"), this));
    m_description = new QTextEdit(this);
    m_description->setObjectName(QStringLiteral("laboDescription"));
    m_description->setPlaceholderText(QStringLiteral("Optionnel"));
    // Pasted formatting is dropped, as save reads the field back as plain text.
    m_description->setAcceptRichText(false);
    m_description->setPlainText(m_record ? m_record->description.value_or(QString()) : QString());
    // Room for three lines plus 16 pixels: a line spacing of 18 gives 3 * 18 + 16 = 70.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 3 + 16);
    body->addWidget(m_description);
    body->addWidget(new QLabel(QStringLiteral("Points de vente (un ou plusieurs)"), this));
    // Must come before the chips, whose first state is read from m_selection. An id whose point of
    // sale is not active gets no chip, so it stays in the selection and is saved again unchanged.
    if (m_record)
        m_selection = m_record->pointDeVenteIds();
    auto *chips = new QHBoxLayout;
    for (const LaboratoireHelpers::PointDeVentePtr &p : LaboratoireHelpers::activePdvs()) {
        const QString id = p->pointDeVenteId.value_or(QString());
        auto *chip = new QPushButton(p->name.value_or(id), this);
        chip->setObjectName(QStringLiteral("laboPdvChip"));
        chip->setProperty("pdvId", id);
        chip->setCheckable(true);
        // A chosen point of sale stands out as an outlined chip.
        const auto look = [chip](bool on) { Style::setButton(chip, on ? Style::Button::Outlined : Style::Button::Subtle); };
        // Checked before toggled is connected, so the handler does not run for the initial state;
        // the look is therefore applied by hand.
        chip->setChecked(m_selection.contains(id));
        look(chip->isChecked());
        // Keeps m_selection free of duplicates and in the order of choice: with "a" and "b"
        // chosen, unticking "a" and ticking it again gives "b", "a", which save stores as "b,a".
        connect(chip, &QPushButton::toggled, this, [this, id, look](bool on) {
            look(on);
            if (on && !m_selection.contains(id))
                m_selection.append(id);
            else if (!on)
                m_selection.removeAll(id);
        });
        chips->addWidget(chip);
    }
    chips->addStretch();
    body->addLayout(chips);
    m_actif = new QCheckBox(QStringLiteral("Actif"), this);
    m_actif->setObjectName(QStringLiteral("laboActif"));
    // Without a record the box starts unticked, so a new kitchen is saved with "0" unless the user
    // ticks it.
    m_actif->setChecked(m_record && m_record->actif == QLatin1String("1"));
    body->addWidget(m_actif, 0, Qt::AlignLeft);
    m_save = Style::button(QStringLiteral("Enregistrer"), Style::Button::Primary, this);
    m_save->setObjectName(QStringLiteral("laboSave"));
    m_save->setMinimumHeight(48);
    connect(m_save, &QPushButton::clicked, this, &LaboratoireFormPage::save);
    body->addSpacing(8);
    body->addWidget(m_save);
    v->addLayout(body);
    v->addStretch();
}

// Keeps the latch and the buttons in step, so a running save can be seen and a second click does
// nothing. Every path out of a started save has to call this with false while the form still
// exists.
void LaboratoireFormPage::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Enregistrement...") : QStringLiteral("Enregistrer"));
    if (m_delete)
        m_delete->setEnabled(!saving);
}

// Does nothing when the form is no longer shown, so the message is dropped with it. Otherwise the
// sheet finishes with the record's lid, or with an empty string when there is no record or no lid.
void LaboratoireFormPage::closeWith(const LaboratoireHelpers::LaboratoirePtr &record, const QString &message, bool saved)
{
    if (!StillShown::isShown(this))
        return;
    // Chosen before the sheet is finished, while the form can still be asked for its window; the
    // message has to appear on something that remains after the sheet.
    QWidget *context = parentWidget() ? window() : this;
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(QVariant::fromValue(record ? record->lid.value_or(QString()) : QString()));
    showSnackBar(context, message, saved ? SnackBar::Kind::Success : SnackBar::Kind::Info);
}

// Runs in a fixed order: check the name, take the latch, fill the record, write the box, then
// build and submit the change. A refused box write stops everything before the change is made, so
// nothing is submitted that this device did not store.
void LaboratoireFormPage::save()
{
    // A name of spaces only counts as blank. The label is updated before m_saving is looked at, so
    // the error is right even during a running save.
    const bool valid = !m_name->text().trimmed().isEmpty();
    m_nameError->setVisible(!valid);
    if (!valid || m_saving)
        return;
    setSaving(true);
    const bool create = !isEditMode();
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString token = CurrentSession::token().value_or(QString());
    // In edit mode this is the same object as m_record, not a copy, so the assignments below are
    // seen by every holder of the pointer. Create mode fills a fresh record and gives it a new
    // lid.
    LaboratoireHelpers::LaboratoirePtr labo = m_record ? m_record : std::make_shared<Laboratoire>();
    if (create)
        labo->lid = BusinessId::nextText();
    const QString lid = labo->lid.value_or(QString());
    labo->name = m_name->text().trimmed();
    const QString description = m_description->toPlainText().trimmed();
    // A blank description is stored as absent, which changeRow turns into null.
    labo->description = description.isEmpty() ? std::nullopt : std::optional<QString>(description);
    labo->actif = m_actif->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // One text holds all the ids, separated by commas; no selection is stored as absent rather
    // than as an empty text.
    labo->pointDeVenteId = m_selection.isEmpty() ? std::nullopt : std::optional<QString>(m_selection.join(u','));
    labo->shopId = shopId.isEmpty() ? std::nullopt : std::optional<QString>(shopId);
    // Set on every save, so an edit replaces the earlier date.
    labo->date = LaboratoireHelpers::nowText();

    // A box that did not open and a put that failed give the same kind of status, so one branch
    // reports both and releases the latch.
    auto box = Boxes::getLaboratoires();
    const StoreStatus put = box.ok() ? box.value().put(StoreKey(lid), labo) : box.status();
    if (!put.ok()) {
        showSnackBar(this, QStringLiteral("Erreur: ") + FailureText::forUser(put.errorString()), SnackBar::Kind::Error);
        setSaving(false);
        return;
    }
    // Taken once the fields above are final: this row is what gets logged and what the change
    // carries.
    const Json row = LaboratoireHelpers::changeRow(*labo);
    Log::write(QStringLiteral("💾 [Laboratoire] Données préparées pour ") + (create ? QStringLiteral("création") : QStringLiteral("mise à jour")) + u':');
    for (auto it = row.begin(); it != row.end(); ++it)
        Log::write(QStringLiteral("   - ") + JsonText::toQString(it.key()) + QStringLiteral(": ") + laboratoireLogValue(it.value()));

    const QString action = create ? QStringLiteral("create") : QStringLiteral("update");
    RecordChange change;
    // A new kitchen's change carries its id; an edit is a change of its own.
    change.upid = create ? lid : BusinessId::nextText();
    change.auteur = token;
    change.keyp = lid;
    change.table = QStringLiteral("laboratoire");
    change.action = action;
    change.data = Json::array({row});
    // The request carries the change as a list of one entry. keyp is written as the text of the
    // lid, whatever changeMap put there.
    Json envelopeEntry = change.changeMap();
    envelopeEntry["keyp"] = JsonText::toStd(lid);
    const Json envelope = Json::array({envelopeEntry});

    const QString device = getDeviceInfoForRequest();
    ApiRequest request = ApiRequest::multipart(QStringLiteral("laboratoire"));
    request.version = QStringLiteral("v3");
    // The name can be dereferenced here, and the date below, because both were assigned above.
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId).field(QStringLiteral("lid"), lid)
        .field(QStringLiteral("name"), *labo->name);
    // A blank description or an empty selection is left out of the form fields, while the row
    // inside the envelope still names it with null.
    if (!description.isEmpty())
        request.field(QStringLiteral("description"), description);
    if (labo->pointDeVenteId)
        request.field(QStringLiteral("pointDeVenteId"), *labo->pointDeVenteId);
    request.field(QStringLiteral("actif"), labo->actif).field(QStringLiteral("date"), *labo->date);
    const QString envelopeText = JsonText::dumpText(envelope);
    request.field(QStringLiteral("data"), envelopeText);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.timeout(kLaboratoireSendTimeoutMs);

    Log::write(QStringLiteral("📤 [Laboratoire] Envoi ") + action + QStringLiteral(" au serveur"));
    Log::write(QStringLiteral("📤 [Laboratoire] URI: ") + ApiClient::urlFor(request).toString());
    // The token and the envelope's author never reach the log.
    Log::write(QStringLiteral("📤 [Laboratoire] Données JSON: ") + JsonText::dumpText(LogMask::masked(envelope)));
    Log::write(QStringLiteral("📤 [Laboratoire] Champs de la requête:"));
    for (const auto &[name, value] : request.fields) {
        if (name == QLatin1String("token"))
            continue;
        // The data field is logged from the masked envelope instead of its real value, then cut:
        // 350 characters become the first 200 followed by "...".
        QString shown = name == QLatin1String("data") ? JsonText::dumpText(LogMask::masked(envelope)) : value;
        if (name == QLatin1String("data") && shown.size() > 200)
            shown = shown.left(200) + QStringLiteral("...");
        Log::write(QStringLiteral("   - ") + name + QStringLiteral(": ") + shown);
    }

    OfflineWrite::Options options;
    options.storeAcknowledgement = false;
    options.logName = QStringLiteral("[Laboratoire] laboratoire");
    // The answer may arrive after the sheet is gone. The guard then reads as null, while the
    // captured shared pointer keeps the record alive for the log lines.
    QPointer<LaboratoireFormPage> guard(this);
    // The logging comes first because it needs no form; whatever touches the form waits until the
    // guard has been tested.
    OfflineWrite::submit(change, request, nullptr, [guard, labo, create, action](const OfflineWrite::Result &result) {
        if (result.reply.answered()) {
            Log::write(QStringLiteral("📥 [Laboratoire] Réponse du serveur:"));
            Log::write(QStringLiteral("   - Status Code: ") + QString::number(result.reply.status));
            Log::write(QStringLiteral("   - Body: ") + LogMask::masked(result.reply.text()));
        }
        // Three endings are told apart: sent to the server, lost, and otherwise left in the queue.
        // The last also logs why the send failed, by status when the server answered and by error
        // text when it did not.
        if (result.sent()) {
            Log::write(QStringLiteral("✅ [Laboratoire] ") + action + QStringLiteral(" réussi sur le serveur"));
        } else if (result.outcome == OfflineWrite::Outcome::Lost) {
            Log::write(QStringLiteral("❌ [Laboratoire] Changement non mis en attente: ") + labo->lid.value_or(QString()));
        } else {
            if (result.reply.answered())
                Log::write(QStringLiteral("❌ [Laboratoire] Erreur envoi laboratoire: Serveur: %1").arg(result.reply.status));
            else if (!result.reply.error.isEmpty())
                Log::write(QStringLiteral("❌ [Laboratoire] Erreur envoi laboratoire: ") + result.reply.error);
            Log::write(QStringLiteral("📦 [Laboratoire] Ajout à la queue de synchronisation après erreur"));
            auto updates = Boxes::getUpdates();
            // The count is read for the log only, and shows 0 when the updates box cannot be
            // opened.
            Log::write(QStringLiteral("✅ [Laboratoire] Ajouté à la queue (%1 updates en attente)")
                           .arg(updates.ok() ? updates.value().length() : 0));
        }
        if (!guard)
            return;
        // Released before the outcome is examined, because the two failure branches leave the form
        // open and the user must be able to save again.
        guard->setSaving(false);
        if (!result.kept()) {
            WhenKept::tellNotKept(guard); // the form stays, to save it again
            return;
        }
        if (result.outcome == OfflineWrite::Outcome::Lost) {
            showSnackBar(guard, OfflineWrite::lostMessage(), SnackBar::Kind::Error);
            return;
        }
        // Not confirmed by the server: it will be sent with the queue.
        const QString base = create ? QStringLiteral("Laboratoire créé") : QStringLiteral("Laboratoire mis à jour");
        // Reached when the change was sent or is waiting. A new kitchen that is still waiting
        // reads "Laboratoire créé (sera synchronisé)", and both cases are shown as a success.
        guard->closeWith(labo, result.sent() ? base : base + QStringLiteral(" (sera synchronisé)"), true);
    }, options);
}

// Asks before deleting and leaves the work to deleteNow. It returns at once in create mode, where
// there is nothing to delete, and during a save, which is still working on the same record.
void LaboratoireFormPage::confirmDelete()
{
    if (!m_record || m_saving)
        return;
    QPointer<LaboratoireFormPage> guard(this);
    // The question quotes the name field as it stands, which may differ from the stored name after
    // unsaved typing.
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("Supprimer le laboratoire ?"),
                                             QStringLiteral("« ") + m_name->text() + QStringLiteral(" » sera définitivement supprimé."),
                                             {DialogAction{QStringLiteral("Annuler"), false, false, QStringLiteral("laboDeleteCancel")},
                                              DialogAction{QStringLiteral("Supprimer"), true, true, QStringLiteral("laboDeleteConfirm")}});
    if (!dialog)
        return;
    // Only a result that converts to true deletes. A dialog finished without a value gives an
    // invalid QVariant, which converts to false and leaves the kitchen alone.
    connect(dialog, &ModalLayer::finished, this, [guard](const QVariant &result) {
        if (guard && result.toBool())
            guard->deleteNow();
    });
}

// Needs a record, which confirmDelete has checked. The box entry goes first and the change is
// queued second; if queuing fails the entry is put back, so this device and the queue do not
// disagree.
void LaboratoireFormPage::deleteNow()
{
    // This pointer keeps the record alive after the box lets go of it, so it can be put back
    // below.
    const LaboratoireHelpers::LaboratoirePtr labo = m_record;
    const QString lid = labo->lid.value_or(QString());
    const Json row = LaboratoireHelpers::changeRow(*labo);
    auto box = Boxes::getLaboratoires();
    const StoreStatus removed = box.ok() ? box.value().remove(StoreKey(lid)) : box.status();
    if (!removed.ok()) {
        showSnackBar(this, QStringLiteral("Erreur: ") + FailureText::forUser(removed.errorString()), SnackBar::Kind::Error);
        return;
    }
    // Queued, so the kitchen does not come back with the next
    // synchronisation nor stay on the shop's other devices.
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.keyp = lid;
    change.table = QStringLiteral("laboratoire");
    change.action = QStringLiteral("delete");
    change.data = Json::array({row});
    // The removal succeeded, so the box is known to be open and its value can be used for putting
    // the record back.
    if (!OfflineWrite::queue(change)) {
        Log::write(QStringLiteral("❌ [Laboratoire] Suppression non mise en attente: ") + lid);
        // Not kept for the other devices: the kitchen stays here too.
        if (const StoreStatus back = box.value().put(StoreKey(lid), labo); !back.ok())
            Log::write(QStringLiteral("❌ [Laboratoire] Laboratoire non remis en place: ") + back.errorString());
        showSnackBar(this, OfflineWrite::lostMessage(), SnackBar::Kind::Error);
        return;
    }
    closeWith(labo, QStringLiteral("Laboratoire supprimé"), false);
}
