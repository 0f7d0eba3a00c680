/*
 * Runs two modal forms, one recording a bank deposit and one a hand-over of takings to a team
 * member. In both, save() checks the fields, stores a record in a local box under a new id, copies
 * the same values into a JSON row and hands that to VersementSubmit. The result comes back through
 * versementSend(), which either closes the form and reports, or keeps it open and unlocks it.
 * `m_saving` and the disabled save button cover the time in between. The bank form also keeps an
 * editable list of bank names in the preferences and can attach files.
 */
#include "shop/pages/caisse/versement_modals.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"

#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/payment_modes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "shop/pages/caisse/versement_rules.h"
#include "shop/pages/caisse/versement_submit.h"
#include "shop/pages/equipe/addeur_user.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Item data of the "+ Ajouter une banque" entry. It marks a command and not a bank, so save()
// refuses it as a choice.
const QString kAddBankValue = QStringLiteral("__add_new__");
const QString kBankListKey = QStringLiteral("versement_banques_list");

// One picker shared by all bank forms. It stays empty until setFilePickerForTesting() fills it,
// and pickFiles() then calls it in place of the system dialog.
VersementBanqueModal::FilePicker &versementFilePicker()
{
    static VersementBanqueModal::FilePicker picker;
    return picker;
}

QLabel *versementCaption(const QString &text, QWidget *parent)
{
    QLabel *label = Style::label(text, Style::Tone::Text, 0, Style::Weight::Bold, parent);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

// Header and scrolling body of both forms; returns the body's layout.
QVBoxLayout *versementChrome(QWidget *dialog, const QString &glyph, const QString &title, const QString &closeName,
                             int maxHeight, std::function<void()> onClose)
{
    dialog->setMaximumWidth(500);
    dialog->setMinimumWidth(420);
    dialog->setMaximumHeight(maxHeight);
    // Taking the smaller value keeps the minimum from exceeding the maximum: limits of 700 and 600
    // both give 520, while a limit of 400 would give 400.
    dialog->setMinimumHeight(std::min(maxHeight, 520));
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 8, 6);
    header->addWidget(Style::label(glyph, Style::Tone::Accent, 20, Style::Weight::Normal, dialog));
    header->addWidget(Style::label(title, Style::Tone::Text, 17, Style::Weight::Bold, dialog), 1);
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::Text, dialog);
    Style::setTone(close, Style::Tone::Secondary);
    close->setObjectName(closeName);
    close->setFlat(true);
    // Using the dialog as context drops the connection when it is destroyed, which matters because
    // the callbacks passed in capture the form itself.
    QObject::connect(close, &QPushButton::clicked, dialog, std::move(onClose));
    header->addWidget(close);
    outer->addLayout(header);
    // The outer layout belongs to the dialog and the returned one to the scrolling body; the
    // constructors add the buttons to the outer one, so these stay visible while the fields
    // scroll.
    return CaisseWidgets::scrollBody(dialog, outer, QMargins(18, 4, 18, 8), 4);
}

QHBoxLayout *versementButtons(QWidget *dialog, const QString &prefix, QPushButton **save, std::function<void()> onCancel,
                              std::function<void()> onSave)
{
    // The row has no parent yet, so the caller must add it to a layout. The save button is handed
    // back through the pointer because save() has to disable and enable it.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(18, 8, 18, 14);
    row->addStretch(1);
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, dialog);
    cancel->setObjectName(prefix + QStringLiteral("CancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, std::move(onCancel));
    row->addWidget(cancel);
    *save = Style::button(QStringLiteral("Ajouter"), Style::Button::Primary, dialog);
    (*save)->setObjectName(prefix + QStringLiteral("SaveButton"));
    QObject::connect(*save, &QPushButton::clicked, dialog, std::move(onSave));
    row->addWidget(*save);
    return row;
}

QLineEdit *versementField(const QString &name, const QString &hint, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    return edit;
}

// "Montant *" and its field, first in both forms.
QLineEdit *versementAmountField(QVBoxLayout *v, const QString &name)
{
    // Works for a layout already installed on a widget, as the one from versementChrome() is.
    QWidget *body = v->parentWidget();
    v->addWidget(versementCaption(QStringLiteral("Montant *"), body));
    QLineEdit *amount = versementField(name, QStringLiteral("Ex: 50000"), body);
    // This is a hint for on-screen keyboards and does not stop other characters from being typed;
    // the check is made in save().
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    v->addWidget(amount);
    return amount;
}

void versementAnnounce(QWidget *context, const VersementSubmit::Message &message)
{
    // Confirmed wins over lost: a confirmed deposit is a success, a lost one an error, and one
    // that is neither gets the warning look.
    const SnackBar::Kind kind = message.confirmed ? SnackBar::Kind::Success
                                                  : (message.lost ? SnackBar::Kind::Error : SnackBar::Kind::Warning);
    showSnackBar(context, message.text, kind, SnackBar::defaultDurationMs);
}

std::string versementStd(const QString &text)
{
    return JsonText::toStd(text);
}

void closeVersementLayer(QWidget *dialog)
{
    // Nothing happens when the dialog is not inside a modal layer.
    if (ModalLayer *layer = ModalLayer::of(dialog))
        layer->done();
}

// Stores the new record under its id; false (and said) when the box refused it.
template <class T>
bool versementStore(QWidget *dialog, StoreResult<TypedBox<T>> box, const QString &id, const std::shared_ptr<T> &record,
                    const QString &label)
{
    // A box that could not be opened and a record that could not be written end up in the same
    // status, so one message covers both; with an unopened box no write is tried.
    const StoreStatus stored = box.ok() ? box.value().put(StoreKey(id), record) : StoreStatus(box.status());
    if (stored.ok())
        return true;
    // The log gets the raw error text, while the user sees it reworded by FailureText.
    Log::error(QStringLiteral("[Versements] %1 non enregistré: %2").arg(label, stored.errorString()));
    showSnackBar(dialog, label + QStringLiteral(" non enregistré: ") + FailureText::forUser(stored.errorString()), SnackBar::Kind::Error);
    return false;
}

VersementSubmit::Deposit versementDeposit(const QString &table, const QString &endpoint, const QString &label,
                                          const QString &id, const Json &row, const QString &token)
{
    VersementSubmit::Deposit deposit;
    deposit.table = table;
    deposit.endpoint = endpoint;
    deposit.id = id;
    deposit.row = row;
    deposit.token = token;
    // The shop is taken from the session when the deposit is built, and is an empty string when
    // the session has none.
    deposit.shopId = CurrentSession::shopId().value_or(QString());
    deposit.label = label;
    // "Versement banque" gives the log prefix "Erreur envoi versement banque: ".
    deposit.logError = QStringLiteral("Erreur envoi ") + label.toLower() + QStringLiteral(": ");
    return deposit;
}

// Sends (or queues) the stored deposit; once that is settled, closes the
// form, tells its opener, and says what became of it.
void versementSend(QWidget *dialog, QPointer<QWidget> context, std::function<void()> saved,
                   const VersementSubmit::Deposit &deposit, std::function<void()> notKept)
{
    // The answer may come after the dialog is gone, so the callback holds a guarded pointer and
    // not the raw one.
    QPointer<QWidget> self(dialog);
    VersementSubmit::submit(deposit, dialog,
                            [self, context, saved, deposit, notKept](const OfflineWrite::Result &result) {
        // With the form destroyed, neither the opener's callback nor the announcement runs.
        if (!self)
            return;
        if (!result.kept()) {
            // The form stays, to record it again.
            notKept();
            WhenKept::tellNotKept(self);
            return;
        }
        // The form is closed first and the outcome announced on the opener's widget, since a
        // message shown on the form would go away with it. The opener's callback runs in between,
        // so its view can be refreshed before the message appears.
        closeVersementLayer(self);
        if (saved)
            saved();
        versementAnnounce(context, VersementSubmit::messageFor(deposit, result));
    });
}

} // namespace

// --- bank deposits -------------------------------------------------------

QStringList VersementBanqueModal::defaultBanks()
{
    // The list offered until one has been stored; the first entry is the one preselected in a new
    // form.
    return {QStringLiteral("Banque Atlantique"), QStringLiteral("Ecobank"), QStringLiteral("Société Générale"),
            QStringLiteral("CBAO"), QStringLiteral("BHS"), QStringLiteral("Virement")};
}

QStringList VersementBanqueModal::getBanks()
{
    // Defaults replace a list that is absent, unreadable or not an array. A stored empty array is
    // respected and gives an empty list.
    const QString stored = Preferences::instance().getString(kBankListKey).value_or(QString());
    if (stored.isEmpty())
        return defaultBanks();
    const std::optional<Json> parsed = JsonText::parse(stored);
    if (!parsed || !parsed->is_array())
        return defaultBanks();
    // Elements that are not strings are kept as their JSON text, so a stored number 12 becomes the
    // bank "12" and is not dropped.
    QStringList banks;
    for (const Json &element : *parsed)
        banks << (element.is_string() ? JsonText::toQString(element.get<std::string>()) : JsonText::toQString(element.dump()));
    return banks;
}

void VersementBanqueModal::addBank(const QString &name)
{
    // The comparison is exact after trimming: " UBA " matches "UBA", while "uba" counts as a new
    // bank. The first addition also stores the default names, because getBanks() returns them as
    // the starting list.
    const QString trimmed = name.trimmed();
    QStringList banks = getBanks();
    if (trimmed.isEmpty() || banks.contains(trimmed))
        return;
    banks << trimmed;
    saveBanks(banks);
}

void VersementBanqueModal::saveBanks(const QStringList &banks)
{
    // The whole list is written each time under one key. A failed write is logged and not reported
    // to the caller.
    Json list = Json::array();
    for (const QString &bank : banks)
        list.push_back(versementStd(bank));
    if (!Preferences::instance().setString(kBankListKey, JsonText::dumpText(list)))
        Log::warn(QStringLiteral("[Versements] Liste des banques non enregistrée: %1").arg(Preferences::instance().errorString()));
}

void VersementBanqueModal::setFilePickerForTesting(FilePicker picker)
{
    versementFilePicker() = std::move(picker);
}

VersementBanqueModal *VersementBanqueModal::show(QWidget *context, Saved saved)
{
    auto *modal = new VersementBanqueModal(context, std::move(saved));
    // If the form is destroyed before open() returns, the guarded pointer makes this return null
    // and not a dangling pointer.
    QPointer<VersementBanqueModal> guard(modal);
    ModalDialog::open(context, modal, true);
    return guard;
}

VersementBanqueModal::VersementBanqueModal(QWidget *context, Saved saved)
    : m_context(context), m_saved(std::move(saved)), m_banks(getBanks())
{
    // The field order below is also the order on screen, as each widget is appended to the
    // scrolling body.
    setObjectName(QStringLiteral("versementBanqueModal"));
    QVBoxLayout *v = versementChrome(this, QStringLiteral("▥"), QStringLiteral("Ajouter un versement banque"),
                                     QStringLiteral("banqueCloseButton"), 700, [this] { close(); });
    QWidget *body = v->parentWidget();

    m_amount = versementAmountField(v, QStringLiteral("banqueAmountField"));

    v->addWidget(versementCaption(QStringLiteral("Banque *"), body));
    m_bank = new QComboBox(body);
    m_bank->setObjectName(QStringLiteral("banqueCombo"));
    v->addWidget(m_bank);
    // This row takes the place of the combo while a new bank is typed; enterAddMode() and
    // confirmNewBank() swap the two.
    m_addRow = new QWidget(body);
    auto *addRow = new QHBoxLayout(m_addRow);
    addRow->setContentsMargins(0, 0, 0, 0);
    m_newBank = versementField(QStringLiteral("newBankField"), QStringLiteral("Ex: UBA"), m_addRow);
    addRow->addWidget(m_newBank, 1);
    auto *confirm = new QPushButton(QStringLiteral("✓"), m_addRow);
    confirm->setObjectName(QStringLiteral("newBankConfirm"));
    connect(confirm, &QPushButton::clicked, this, &VersementBanqueModal::confirmNewBank);
    // Enter in the field and the tick button do the same, so either one finishes the entry.
    connect(m_newBank, &QLineEdit::returnPressed, this, &VersementBanqueModal::confirmNewBank);
    addRow->addWidget(confirm);
    m_addRow->hide();
    v->addWidget(m_addRow);
    // With an empty list value(0) is an empty string, which reloadBanks() does not find and
    // answers with no selection.
    reloadBanks(m_banks.value(0));
    // activated fires on a choice by the user, not on setCurrentIndex(), so refilling the combo
    // does not open the entry row by itself.
    connect(m_bank, &QComboBox::activated, this, [this](int index) {
        if (m_bank->itemData(index).toString() == kAddBankValue)
            enterAddMode();
    });

    v->addWidget(versementCaption(QStringLiteral("Pièces justificatives"), body));
    m_pieces = new QPushButton(QStringLiteral("⊕ Ajouter des pièces justificatives"), body);
    m_pieces->setObjectName(QStringLiteral("piecesButton"));
    connect(m_pieces, &QPushButton::clicked, this, &VersementBanqueModal::pickFiles);
    v->addWidget(m_pieces);

    v->addWidget(versementCaption(QStringLiteral("Numéro de compte"), body));
    m_account = versementField(QStringLiteral("accountField"), QStringLiteral("Ex: 1234567890"), body);
    v->addWidget(m_account);
    v->addWidget(versementCaption(QStringLiteral("Référence"), body));
    m_reference = versementField(QStringLiteral("referenceField"), QStringLiteral("Ex: REF-2024-001"), body);
    v->addWidget(m_reference);
    v->addStretch(1);

    // The cast relies on versementChrome() having installed a QVBoxLayout as the dialog's own
    // layout; the button row goes below its scroll area.
    static_cast<QVBoxLayout *>(layout())->addLayout(versementButtons(this, QStringLiteral("banque"), &m_save,
                                                                     [this] { close(); }, [this] { save(); }));
}

void VersementBanqueModal::reloadBanks(const QString &select)
{
    // The list is read again from the preferences, so a name added just before shows up. Bank rows
    // in the combo match the indexes of `m_banks` because the command entry comes last: with the
    // six defaults it sits at index 6.
    m_banks = getBanks();
    m_bank->clear();
    for (const QString &bank : m_banks)
        m_bank->addItem(bank, bank);
    m_bank->addItem(QStringLiteral("+ Ajouter une banque"), kAddBankValue);
    const int index = m_banks.indexOf(select);
    // An unknown name falls back to the first bank. Without any bank the selection is cleared,
    // otherwise the command entry at index 0 would look chosen.
    m_bank->setCurrentIndex(index >= 0 ? index : (m_banks.isEmpty() ? -1 : 0));
}

void VersementBanqueModal::enterAddMode()
{
    // The hidden combo still stands on the command entry, and save() finds no bank until the new
    // name is confirmed.
    m_bank->hide();
    m_addRow->show();
    m_newBank->setFocus();
}

void VersementBanqueModal::confirmNewBank()
{
    // A blank name leaves the entry row open. A name already in the list is not added twice, but
    // it is still selected by the reload.
    const QString name = m_newBank->text().trimmed();
    if (name.isEmpty())
        return;
    addBank(name);
    // This has to follow addBank(), because the reload reads the stored list to find the name to
    // select.
    reloadBanks(name);
    m_newBank->clear();
    m_addRow->hide();
    m_bank->show();
}

void VersementBanqueModal::pickFiles()
{
    QStringList paths;
    if (versementFilePicker())
        paths = versementFilePicker()(this);
    else
        paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Pièces justificatives"));
    // Contents are read into memory at once, so the deposit does not depend on the files still
    // being there when it is sent.
    QList<ApiRequest::FilePart> read;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable file is skipped and the others are kept; the user notices it through
            // the count shown on the button.
            Log::warn(QStringLiteral("[Versements] Pièce illisible, laissée de côté: %1").arg(QFileInfo(path).fileName()));
            continue;
        }
        // All files share one field name with "[]", the usual way to send several values under one
        // form field.
        read.append(ApiRequest::FilePart{QStringLiteral("pieces_justificatives[]"), QFileInfo(path).fileName(), file.readAll(), QString()});
    }
    // A cancelled dialog, or a choice in which no file could be read, leaves the earlier selection
    // as it was.
    if (read.isEmpty())
        return;
    // A new choice replaces the earlier one and does not add to it. Three files picked with one
    // unreadable show as 2.
    m_files = read;
    m_pieces->setText(QStringLiteral("⊕ %1 fichier(s) sélectionné(s)").arg(m_files.size()));
}

void VersementBanqueModal::close()
{
    closeVersementLayer(this);
}

void VersementBanqueModal::save()
{
    // One deposit per tap: a second tap while this one saves does nothing.
    if (m_saving)
        return;
    const QString amountText = m_amount->text();
    // The bank is empty just when the entry row is showing in place of the combo, that is, while a
    // new name is still unconfirmed. If neither is visible, as in a form not on screen, the
    // combo's value still counts.
    const QString bank = m_bank->isVisible() || !m_addRow->isVisible() ? m_bank->currentData().toString() : QString();
    if (amountText.isEmpty()) {
        showSnackBar(this, QStringLiteral("Le montant est obligatoire"));
        return;
    }
    if (bank.isEmpty() || bank == kAddBankValue) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner ou créer une banque"));
        return;
    }
    // A text refused by readTyped() becomes 0 and is stopped by the test below, so no deposit is
    // recorded for it.
    const qint64 amount = Money::readTyped(amountText, Money::Typed::Positive).value_or(0);
    if (amount <= 0) {
        // Tells two refusals apart: when the looser reading finds a positive number, the typed
        // form is what is wrong; zero, a negative number or text that cannot be read gets the
        // "supérieur à 0" message.
        showSnackBar(this, Money::read(amountText).value_or(0) > 0 ? Money::invalidMessage()
                                                                   : QStringLiteral("Le montant doit être supérieur à 0"));
        return;
    }
    // Set after the checks, so a refused field leaves the form usable. From here on, each way back
    // to an open form must undo both lines.
    m_saving = true;
    m_save->setEnabled(false);

    const QString token = CurrentSession::token().value_or(QString());
    const QString uid = CurrentSession::uid().value_or(QString());
    // The same id is the record's key, a field of the row and the deposit's id, which ties the
    // local copy to what is sent.
    const QString id = BusinessId::nextText();
    auto record = std::make_shared<VersementBanque>();
    record->vbid = id;
    record->date = Dates::minuteText(Clock::now());
    record->montant = QString::number(amount);
    record->motif = QString();
    record->auteur = uid.isEmpty() ? token : uid;
    record->mode = bank;
    const QString account = m_account->text().trimmed();
    const QString reference = m_reference->text().trimmed();
    // Blank account and reference stay unset in the record, and the row below then leaves out
    // their keys where it could have sent empty texts.
    if (!account.isEmpty())
        record->numeroCompte = account;
    if (!reference.isEmpty())
        record->reference = reference;

    // The local copy is written before anything is sent. If that fails, nothing is submitted and
    // the form is unlocked for another try.
    if (!versementStore(this, Boxes::getVersementBanques(), id, record, QStringLiteral("Versement banque"))) {
        m_saving = false;
        m_save->setEnabled(true);
        return;
    }

    // The values are read back from the record and not computed anew, so the date sent is the one
    // stored even if the minute has changed. The amount travels as text, for example "50000".
    Json row = Json::object();
    row["vbid"] = versementStd(id);
    row["date"] = versementStd(*record->date);
    row["montant"] = versementStd(*record->montant);
    row["motif"] = "";
    row["auteur"] = versementStd(*record->auteur);
    row["mode"] = versementStd(bank);
    if (record->numeroCompte)
        row["numeroCompte"] = versementStd(*record->numeroCompte);
    if (record->reference)
        row["reference"] = versementStd(*record->reference);

    // Here the table and the endpoint have different names, unlike in the hand-over form, where
    // they are the same.
    VersementSubmit::Deposit deposit = versementDeposit(QStringLiteral("versement_banque"), QStringLiteral("versements"),
                                                        QStringLiteral("Versement banque"), id, row, token);
    // The attachments travel with the deposit alone; neither the stored record nor the row
    // mentions them.
    deposit.files = m_files;
    // Capturing `this` is possible because versementSend() runs the callback only after checking
    // that the dialog still exists. A deposit that was kept closes the form, so it needs no
    // unlocking.
    versementSend(this, m_context, m_saved, deposit, [this] {
        m_saving = false;
        m_save->setEnabled(true);
    });
}

// --- cash hand-overs -----------------------------------------------------

QStringList VersementRecetteModal::paymentModes()
{
    // A hand-over records "Espèce" and "Virement" as it always has; the
    // other modes of the table the counter offers, by their names.
    using PaymentModes::Id;
    // Cash is left out of the loop because "Espèce" already stands for it at the head, which also
    // makes it the preselected mode.
    QStringList modes{QStringLiteral("Espèce")};
    for (const PaymentModes::Mode &m : PaymentModes::counterModes())
        if (m.id != Id::Cash)
            modes << m.nameText();
    modes << QStringLiteral("Virement") << PaymentModes::of(Id::Other).nameText();
    return modes;
}

VersementRecetteModal *VersementRecetteModal::show(QWidget *context, Saved saved)
{
    auto *modal = new VersementRecetteModal(context, std::move(saved));
    // Guarded for the same reason as in the bank form: the result is null if the dialog is already
    // gone.
    QPointer<VersementRecetteModal> guard(modal);
    ModalDialog::open(context, modal, true);
    return guard;
}

VersementRecetteModal::VersementRecetteModal(QWidget *context, Saved saved)
    : m_context(context), m_saved(std::move(saved)), m_members(VersementRules::teamMembers())
{
    setObjectName(QStringLiteral("versementRecetteModal"));
    QVBoxLayout *v = versementChrome(this, QStringLiteral("☷"), QStringLiteral("Ajouter un versement recette"),
                                     QStringLiteral("recetteCloseButton"), 600, [this] { close(); });
    // The body is the parent for the fields, so they scroll with it while the header and buttons
    // stay in place.
    QWidget *body = v->parentWidget();

    m_amount = versementAmountField(v, QStringLiteral("recetteAmountField"));

    v->addWidget(versementCaption(QStringLiteral("À qui? *"), body));
    m_member = new QComboBox(body);
    m_member->setObjectName(QStringLiteral("memberCombo"));
    if (m_members.isEmpty()) {
        // An empty team still opens the form, with the combo disabled; save() then explains what
        // is missing and offers to add someone.
        m_member->setPlaceholderText(QStringLiteral("Aucun membre disponible"));
        m_member->addItem(QStringLiteral("Aucun membre de l'équipe disponible"));
        // Adding the first item selects it by itself, so the index is set back to -1 to show the
        // placeholder.
        m_member->setCurrentIndex(-1);
        m_member->setEnabled(false);
    } else {
        m_member->setPlaceholderText(QStringLiteral("☺ Sélectionner un membre de l'équipe"));
        // Items follow the order of `m_members`, because save() uses the combo's index to find the
        // member in that list.
        for (const auto &member : m_members)
            m_member->addItem(QStringLiteral("☺ ") + VersementRules::memberDisplayName(*member), member->uid.value_or(QString()));
        // No member is preselected: the recipient has to be chosen on purpose, and save() refuses
        // an index of -1.
        m_member->setCurrentIndex(-1);
    }
    v->addWidget(m_member);

    v->addWidget(versementCaption(QStringLiteral("Mode de paiement *"), body));
    m_mode = new QComboBox(body);
    m_mode->setObjectName(QStringLiteral("modeCombo"));
    // Filling an empty combo selects its first entry, and this one cannot be edited, so save()
    // needs no check for a missing mode.
    m_mode->addItems(paymentModes());
    v->addWidget(m_mode);

    v->addWidget(versementCaption(QStringLiteral("Note (optionnel)"), body));
    m_note = new QPlainTextEdit(body);
    m_note->setObjectName(QStringLiteral("recetteNoteField"));
    m_note->setPlaceholderText(QStringLiteral("Ex: Dépôt quotidien"));
    // Room for two lines of text plus 14 pixels for the frame and margins: a line spacing of 17
    // gives 48.
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 2 + 14);
    v->addWidget(m_note);
    v->addStretch(1);

    static_cast<QVBoxLayout *>(layout())->addLayout(versementButtons(this, QStringLiteral("recette"), &m_save,
                                                                     [this] { close(); }, [this] { save(); }));
}

void VersementRecetteModal::close()
{
    closeVersementLayer(this);
}

void VersementRecetteModal::save()
{
    // Ignores a second tap while the first is still being stored or sent, which would otherwise
    // record the hand-over twice.
    if (m_saving)
        return;
    const QString amountText = m_amount->text();
    const int selected = m_member->currentIndex();
    if (amountText.isEmpty()) {
        showSnackBar(this, QStringLiteral("Le montant est obligatoire"));
        return;
    }
    // Applies just to a team with members; an empty team has its own answer in the next block.
    if (!m_members.isEmpty() && (selected < 0 || selected >= m_members.size())) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner un membre de l'équipe"));
        return;
    }
    if (m_members.isEmpty()) {
        // A shop owner alone has nobody to hand takings to yet: the way there is the team page's form.
        SnackBar *bar = showSnackBar(this, QStringLiteral("Personne dans votre équipe ne peut recevoir ce versement. "
                                                          "Ajoutez d'abord un vendeur ou un gérant à votre équipe."),
                                     SnackBar::Kind::Info, 6000);
        // The message stays up for 6 seconds and may outlast the form, so its action holds a
        // guarded pointer and does nothing once the form is gone.
        QPointer<VersementRecetteModal> self(this);
        if (bar)
            bar->setAction(QStringLiteral("Ajouter un membre"), [self] {
                if (!self)
                    return;
                // The navigator is looked up before close(), while the form and its place in the
                // window still exist. The opener's widget is preferred, with the form as the
                // fallback if that one is gone.
                Navigator *nav = Navigator::of(self->m_context ? self->m_context.data() : self.data());
                // The form is closed before the new page is pushed, so that it does not stay open
                // over the page.
                self->close();
                if (nav)
                    nav->push(new AddeurUser);
            });
        return;
    }
    // Same reading and same two messages as in the bank form, reached here once a member is known
    // to be selected.
    const qint64 amount = Money::readTyped(amountText, Money::Typed::Positive).value_or(0);
    if (amount <= 0) {
        showSnackBar(this, Money::read(amountText).value_or(0) > 0 ? Money::invalidMessage()
                                                                   : QStringLiteral("Le montant doit être supérieur à 0"));
        return;
    }
    m_saving = true;
    m_save->setEnabled(false);

    // The index was checked against the list above, and the list is not refilled while the form is
    // open.
    const AllUser &member = *m_members.at(selected);
    const QString token = CurrentSession::token().value_or(QString());
    const QString uid = CurrentSession::uid().value_or(QString());
    const QString id = BusinessId::nextText();
    auto record = std::make_shared<VersementRecette>();
    record->vrid = id;
    record->date = Dates::minuteText(Clock::now());
    record->montant = QString::number(amount);
    // The record gets no field of its own for the recipient: member and note are combined into
    // this text.
    record->motif = VersementRules::handOverMotif(member, m_note->toPlainText());
    record->auteur = uid.isEmpty() ? token : uid;
    record->mode = m_mode->currentText();

    // As with bank deposits, a failed local write ends here with the form unlocked and nothing
    // sent.
    if (!versementStore(this, Boxes::getVersementRecettes(), id, record, QStringLiteral("Versement recette"))) {
        m_saving = false;
        m_save->setEnabled(true);
        return;
    }

    // All six values are set on the record above, so they can be read here without testing for
    // missing ones.
    Json row = Json::object();
    row["vrid"] = versementStd(id);
    row["date"] = versementStd(*record->date);
    row["montant"] = versementStd(*record->montant);
    row["motif"] = versementStd(*record->motif);
    row["auteur"] = versementStd(*record->auteur);
    row["mode"] = versementStd(*record->mode);

    // No files are attached to a hand-over, so the deposit is passed on as built.
    versementSend(this, m_context, m_saved,
                  versementDeposit(QStringLiteral("versement_recette"), QStringLiteral("versement_recette"),
                                   QStringLiteral("Versement recette"), id, row, token),
                  [this] {
        // Runs when the deposit was not kept: the form is still open with its entries, and
        // unlocking it allows another try.
        m_saving = false;
        m_save->setEnabled(true);
    });
}
