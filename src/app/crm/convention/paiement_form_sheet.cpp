/*
 * Draws the form for a payment to a supplier, checks it, stores the payment locally and sends it
 * or leaves it in the queue. submit() cleans the amount and asks first when it exceeds the debt,
 * then record() writes the payment and builds one change from it, which both the request and the
 * queue carry. The helpers in paiement_form_sheet build the row, the change, the request and the
 * log lines. finish() ends a payment that was kept, and notKept() gives the form back when the
 * disk refused it. m_submitting is set by record() and released on these ways out.
 */
#include "crm/convention/paiement_form_sheet.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"

#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "ui/card.h"
#include "ui/date_picker.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/pictures/image_picker.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// A rule of 55 double-line characters that frames the blocks in the log.
const QString paiementSeparator = QString(55, QChar(0x2550));

// Shortens a text for the log. With a limit of 80, a text of 80 characters stays whole and one of
// 81 becomes its first 80 followed by three dots.
QString paiementCut(const QString &value, int max)
{
    return value.size() > max ? value.left(max) + QStringLiteral("...") : value;
}

// Accepted: status 200 and a cleaned body that is an object whose
// "success" is true or "true". `why` tells what was wrong otherwise.
bool paiementAccepted(const ApiReply &reply, QString *why)
{
    // The status is tested before the body, so an error page is reported by its status and not as
    // unreadable JSON.
    if (reply.status != 200) {
        *why = QStringLiteral("❌ [PaiementDette] Erreur HTTP %1").arg(reply.status);
        return false;
    }
    // The body is cleaned before it is tested for emptiness, so an answer that holds nothing once
    // cleaned gets its own reason instead of a parsing error.
    const QString cleaned = cleanJsonResponse(reply.text());
    if (cleaned.isEmpty()) {
        *why = QStringLiteral("⚠️ [PaiementDette] Réponse body vide après nettoyage");
        return false;
    }
    QString error;
    const std::optional<Json> parsed = JsonText::parse(cleaned, &error);
    if (!parsed) {
        *why = QStringLiteral("⚠️ [PaiementDette] Erreur parsing JSON réponse: ") + error;
        return false;
    }
    // The object test comes first because an array or a bare value has no keys to look up. The
    // number 1 or the text "TRUE" does not count as success; a missing key ends in the same
    // refusal.
    if (parsed->is_object() && parsed->contains("success")) {
        const Json &success = (*parsed)["success"];
        if ((success.is_boolean() && success.get<bool>()) || (success.is_string() && success.get<std::string>() == "true"))
            return true;
    }
    *why = QStringLiteral("⚠️ [PaiementDette] Réponse serveur: success=false ou inattendue");
    // Reached with readable JSON that does not confirm the payment. The caller then keeps the
    // payment for a later sending.
    return false;
}

} // namespace

// 15 seconds, in one value shared by all instances and returned by reference, so it can be changed
// from outside. paymentRequest() reads it each time it builds a request.
int &PaiementFormSheet::requestTimeoutMs()
{
    static int ms = 15000;
    return ms;
}

// Pairs of the label shown in the box and the value stored and sent. The order here is the order
// in the box, and the first pair is what the box shows when it opens.
const QList<std::pair<QString, QString>> &PaiementFormSheet::modes()
{
    static const QList<std::pair<QString, QString>> list = {
        {QStringLiteral("Espèce"), QStringLiteral("espèce")},
        {QStringLiteral("Virement"), QStringLiteral("virement")},
        {QStringLiteral("Chèque"), QStringLiteral("chèque")},
        {QStringLiteral("Mobile Money"), QStringLiteral("mobile_money")},
    };
    return list;
}

// A null supplier is replaced by an empty record, so record() can read the uid without a test and
// gets an empty text. The callback is run by finish() after a payment was kept, if the form is
// still shown.
PaiementFormSheet::PaiementFormSheet(std::shared_ptr<AllUser> supplier, std::function<void()> saved, QWidget *parent)
    : QWidget(parent)
    , m_supplier(supplier ? std::move(supplier) : std::make_shared<AllUser>())
    , m_saved(std::move(saved))
    , m_date(Clock::today())
{
    setObjectName(QStringLiteral("PaiementFormSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 12, 20, 20);
    col->setSpacing(10);
    QWidget *handle = Style::divider(this);
    handle->setFixedSize(44, 4);
    col->addWidget(handle, 0, Qt::AlignHCenter);
    col->addWidget(Style::label(QStringLiteral("Enregistrer un paiement"), Style::Tone::Text, 18, Style::Weight::Bold, this));

    // The cards take plain callbacks, not Qt connections that end with the form, so they hold it
    // weakly and test it first.
    QPointer<PaiementFormSheet> self(this);
    auto *dateRow = new Card(this, Style::Surface::Card, [self] {
        if (self)
            self->selectDate();
    });
    dateRow->setObjectName(QStringLiteral("dateRow"));
    dateRow->setCursor(Qt::PointingHandCursor);
    auto *dateLine = new QHBoxLayout(dateRow);
    dateLine->addWidget(Style::label(QStringLiteral("▦"), Style::Tone::Accent, 18, Style::Weight::Normal, dateRow));
    m_dateText = Style::label(QString(), Style::Tone::Text, 14, Style::Weight::Normal, dateRow);
    m_dateText->setObjectName(QStringLiteral("dateText"));
    dateLine->addWidget(m_dateText, 1);
    col->addWidget(dateRow);

    auto caption = [this, col](const QString &text) {
        col->addWidget(Style::label(text, Style::Tone::Secondary, 12, Style::Weight::Normal, this));
    };
    caption(QStringLiteral("Montant (XOF) *"));
    m_montant = new QLineEdit(this);
    m_montant->setObjectName(QStringLiteral("montantField"));
    m_montant->setMinimumHeight(40);
    // Lets digits, spaces and commas be typed, which keeps out signs and letters. The pattern also
    // matches an empty text, so submit() still has to refuse that.
    m_montant->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\d\\s,]*")), m_montant));
    m_montant->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    col->addWidget(m_montant);

    caption(QStringLiteral("Mode de paiement"));
    m_modeBox = new QComboBox(this);
    m_modeBox->setObjectName(QStringLiteral("modeBox"));
    m_modeBox->setMinimumHeight(40);
    for (const auto &[label, value] : modes())
        m_modeBox->addItem(label, value);
    // Connected after the entries were added, so the automatic selection of the first one does not
    // reach this handler: m_mode must already start with that entry's value. An index of -1 has no
    // data and falls back to the same mode.
    connect(m_modeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString value = m_modeBox->itemData(index).toString();
        m_mode = value.isEmpty() ? QStringLiteral("espèce") : value;
    });
    col->addWidget(m_modeBox);

    caption(QStringLiteral("Notes (optionnel)"));
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("notesField"));
    // Room for two lines of text plus 16 pixels for the frame and margins: with a line spacing of
    // 18 that makes 52.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 2 + 16);
    col->addWidget(m_notes);

    auto *tile = new Card(this, Style::Surface::Card, [self] {
        if (self)
            self->showJustificatifOptions();
    });
    tile->setObjectName(QStringLiteral("justificatifTile"));
    tile->setCursor(Qt::PointingHandCursor);
    // Kept because refreshTile() changes the surface of the whole card, not just its labels.
    m_tile = tile;
    auto *tileRow = new QHBoxLayout(tile);
    m_tileIcon = Style::label(QString(), Style::Tone::Accent, 18, Style::Weight::Normal, tile);
    tileRow->addWidget(m_tileIcon);
    m_tileText = Style::label(QString(), Style::Tone::Text, 0, Style::Weight::Normal, tile);
    m_tileText->setObjectName(QStringLiteral("justificatifText"));
    tileRow->addWidget(m_tileText, 1);
    tileRow->addWidget(Style::label(QStringLiteral("▨"), Style::Tone::Hint, 18, Style::Weight::Normal, tile));
    col->addWidget(tile);

    auto *buttons = new QHBoxLayout;
    QPushButton *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Outlined, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setMinimumHeight(44);
    // Closes the layer without a result, and a payment already being recorded is not stopped by
    // it. If it is closed while the sending runs, finish() finds the form no longer shown and
    // leaves after its signal.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    buttons->addWidget(cancel, 1);
    m_save = Style::button(QStringLiteral("✔  Enregistrer"), Style::Button::Primary, this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumHeight(44);
    connect(m_save, &QPushButton::clicked, this, &PaiementFormSheet::submit);
    buttons->addWidget(m_save, 2);
    col->addLayout(buttons);
    // The date label and the tile were created with empty texts. These two calls fill them and
    // need the labels and the tile to exist.
    setDate(m_date);
    refreshTile();
}

// Changes the date and its text together, so the label shows the day that record() will store. The
// formats are built once and shared by later calls.
void PaiementFormSheet::setDate(const QDate &date)
{
    m_date = date;
    static const Dateur formats;
    m_dateText->setText(date.toString(formats.displayDateFormat));
}

void PaiementFormSheet::selectDate()
{
    // The range runs from 1 January five years back up to today, so a future day is not offered.
    // On a day in 2024 it starts on 1 January 2019. Closing the picker without a choice leaves the
    // date as it was.
    const QDate today = Clock::today();
    QPointer<PaiementFormSheet> self(this);
    DatePicker::pick(this, m_date, QDate(today.year() - 5, 1, 1), today, [self](const std::optional<QDate> &date) {
        if (self && date)
            self->setDate(*date);
    });
}

// Derives the look of the tile from m_justificatif alone. Whoever sets or clears that member has
// to call this afterwards, or the tile keeps showing the former state.
void PaiementFormSheet::refreshTile()
{
    const bool attached = m_justificatif.has_value();
    m_tileIcon->setText(attached ? QStringLiteral("✔") : QStringLiteral("📋"));
    Style::setTone(m_tileIcon, attached ? Style::Tone::Income : Style::Tone::Accent);
    m_tileText->setText(attached ? QStringLiteral("Pièce jointe") : QStringLiteral("Pièce justificative (optionnel)"));
    Style::setTone(m_tileText, attached ? Style::Tone::Income : Style::Tone::Text);
    Style::setFont(m_tileText, 0, attached ? Style::Weight::Bold : Style::Weight::Normal);
    Style::setSurface(m_tile, attached ? Style::Surface::Tinted : Style::Surface::Card);
}

// Offers the two sources for the receipt photo, and its removal when one is attached.
void PaiementFormSheet::showJustificatifOptions()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("justificatifOptions"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    QPointer<PaiementFormSheet> self(this);
    // Builds one button of the sheet. A press closes the sheet before the action runs, so the
    // picker starts from the form and not from on top of the options.
    auto entry = [content, col, self](const QString &text, const QString &name, Style::Button kind, std::function<void()> run) {
        QPushButton *button = Style::button(text, kind, content);
        button->setObjectName(name);
        button->setMinimumHeight(44);
        QObject::connect(button, &QPushButton::clicked, content, [content, run] {
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
            run();
        });
        col->addWidget(button);
    };
    entry(QStringLiteral("▨  Galerie"), QStringLiteral("galleryButton"), Style::Button::Subtle, [self] {
        if (self)
            self->pickJustificatif(int(ImageSource::Gallery));
    });
    entry(QStringLiteral("◉  Caméra"), QStringLiteral("cameraButton"), Style::Button::Subtle, [self] {
        if (self)
            self->pickJustificatif(int(ImageSource::Camera));
    });
    // The removal is decided when the sheet opens, which is enough because the sheet is built anew
    // for each opening.
    if (m_justificatif)
        entry(QStringLiteral("✕  Supprimer"), QStringLiteral("removeButton"), Style::Button::Danger, [self] {
            if (self)
                self->removeJustificatif();
        });
    BottomSheet::open(this, content);
}

// Drops the photo from the form only; the picture file it came from is not touched.
void PaiementFormSheet::removeJustificatif()
{
    m_justificatif.reset();
    refreshTile();
}

void PaiementFormSheet::pickJustificatif(int source)
{
    // The limits hold down the size of the photo, which is kept as text in the record and in the
    // change. Base64 makes it a third larger: 300,000 bytes become 400,000 characters.
    ImagePickOptions options;
    options.maxWidth = 1920;
    options.maxHeight = 1920;
    options.quality = 85;
    QPointer<PaiementFormSheet> self(this);
    // The answer comes later, so the form may be gone by then. An error is told to the user, an
    // absent path without an error means that nothing was chosen, and in both cases an earlier
    // photo stays attached.
    ImagePicker::instance().pickImage(ImageSource(source), options, this, [self](const std::optional<QString> &path, const QString &error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            SnackBars::error(self, QStringLiteral("Erreur: ") + error);
            return;
        }
        if (!path)
            return;
        QFile file(*path);
        // A file that cannot be opened is reported and leaves the previous attachment alone.
        if (!file.open(QIODevice::ReadOnly)) {
            SnackBars::error(self, QStringLiteral("Erreur: ") + FailureText::forUser(file.errorString()));
            return;
        }
        // The whole file is read here and kept as base64 text. From then on the form no longer
        // depends on the file, and a new photo replaces the former one.
        self->m_justificatif = QString::fromLatin1(file.readAll().toBase64());
        self->refreshTile();
    });
}

// Ends a payment that was stored, whether sent, queued or lost. The outcome text goes out with the
// signal before the test of visibility, so listeners hear of it even when the user has closed the
// sheet. What follows needs a form in view.
void PaiementFormSheet::finish(const QString &message, int kind, const QString &outcome)
{
    emit saveFinished(outcome);
    if (!StillShown::isShown(this))
        return;
    m_submitting = false;
    m_save->setEnabled(true);
    // The window is found before the layer closes, since the message has to appear on the page
    // below and not on the vanishing sheet. A form without a parent is its own window and gets no
    // message.
    QWidget *host = parentWidget() ? window() : nullptr;
    // Closes with true, which tells the opener that a payment was kept; the cancel button closes
    // without a value.
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(true);
    // Run after the layer was closed, so the caller refreshes its page with the sheet out of the
    // way.
    if (m_saved)
        m_saved();
    if (host)
        showSnackBar(host, message, SnackBar::Kind(kind));
}

// Reads and checks the amount, asks about a payment above the debt and hands over to record().
// Nothing is stored here, and each refusal returns with the form as it was typed.
void PaiementFormSheet::submit()
{
    // One submission at a time: a second press while one runs pays nothing twice.
    if (m_submitting)
        return;
    Log::write(paiementSeparator);
    Log::write(QStringLiteral("📤 [PaiementDette] Début création paiement dette fournisseur"));
    Log::write(paiementSeparator);
    // Spaces used to group digits are removed and a comma becomes a point before the amount is
    // read: "12 500" gives "12500" and "12,5" gives "12.5". The field itself keeps what was typed.
    QString cleaned = m_montant->text();
    cleaned.remove(QRegularExpression(QStringLiteral("\\s")));
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    cleaned = cleaned.trimmed();
    // A field holding just spaces ends up here too, because they were removed above.
    if (cleaned.isEmpty()) {
        Log::write(QStringLiteral("❌ [PaiementDette] Montant requis"));
        SnackBars::error(this, QStringLiteral("Montant requis"));
        return;
    }
    // Gives nothing unless the text is accepted as a positive amount, so zero is refused here.
    const std::optional<qint64> value = Money::readTyped(cleaned, Money::Typed::Positive);
    if (!value) {
        Log::write(QStringLiteral("❌ [PaiementDette] Montant invalide: ") + cleaned);
        SnackBars::error(this, QStringLiteral("Montant invalide"));
        return;
    }
    // Asked only when the debt is known and the amount is strictly above it. With 10,000 owed,
    // 10,000 goes straight on, while 12,000 leads to the question, with 2,000 named as paid in
    // excess.
    if (m_owed && *value > *m_owed) {
        // Paid over by mistake is money the supplier must give back: the user says so first.
        DazozFormat format;
        const QString message = QStringLiteral("Ce paiement de %1 XOF dépasse les %2 XOF dus à ce fournisseur : les %3 XOF payés en trop "
                                               "seront notés comme dus par le fournisseur à la boutique.")
                                    .arg(format(*value), format(*m_owed), format(*value - *m_owed));
        ModalDialog *ask = ModalDialog::alert(this, QStringLiteral("Montant supérieur à la dette"), message,
                                              {DialogAction{QStringLiteral("Corriger le montant"), false, true, QStringLiteral("overpayCancel")},
                                               DialogAction{QStringLiteral("Enregistrer quand même"), true, false, QStringLiteral("overpayConfirm")}});
        // Without a dialog there is no consent, so nothing is recorded.
        if (!ask)
            return;
        Log::write(QStringLiteral("⚠️ [PaiementDette] Montant supérieur à la dette: montant=%1, dette=%2").arg(*value).arg(*m_owed));
        QPointer<PaiementFormSheet> self(this);
        const qint64 amount = *value;
        // The amount is captured by value, so the figure recorded is the one the question named. A
        // dialog closed without an answer gives an empty result, which reads as false and returns
        // the user to the amount field.
        connect(ask, &ModalLayer::finished, this, [self, amount](const QVariant &result) {
            if (!self)
                return;
            if (result.toBool())
                self->record(amount);
            else if (self->m_montant)
                self->m_montant->setFocus(Qt::OtherFocusReason);
        });
        // The focus goes to the correcting button, so that a quick key press does not confirm the
        // excess.
        if (auto *cancel = ask->findChild<QPushButton *>(QStringLiteral("overpayCancel")))
            cancel->setFocus(Qt::OtherFocusReason);
        // The dialog does not block: submit() ends here and the answer arrives through the
        // connection above. m_submitting is still unset in the meantime, which is why record()
        // tests it again.
        return;
    }
    record(*value);
}

namespace paiement_form_sheet {

using Payment = AllPaiementDetteFournisseur;

// The payment as the change carries it. The dereferenced fields must be set, as record() does for
// each of them. Notes and photo appear only when present: without them the key is missing, not
// empty.
Json paymentRow(const Payment &payment)
{
    Json row = Json::object();
    row["pid"] = JsonText::toStd(*payment.pid);
    row["date"] = JsonText::toStd(*payment.date);
    row["montant"] = JsonText::toStd(*payment.montant);
    row["fournisseur"] = JsonText::toStd(*payment.fournisseur);
    row["auteur"] = JsonText::toStd(*payment.auteur);
    row["mode"] = JsonText::toStd(payment.mode);
    if (payment.notes)
        row["notes"] = JsonText::toStd(*payment.notes);
    if (payment.justificatif)
        row["justificatif"] = JsonText::toStd(*payment.justificatif);
    return row;
}

// Wraps the row as the creation of one record. The payment's pid serves both as the identifier of
// the change and as the key of the record, so one payment gives one change under a stable name.
// The data is an array even for this single row.
RecordChange paymentChange(const Payment &payment)
{
    RecordChange change;
    change.upid = *payment.pid;
    change.keyp = *payment.pid;
    change.auteur = *payment.auteur;
    change.table = QStringLiteral("paiement_dette");
    change.action = QStringLiteral("create");
    change.data = Json::array({paymentRow(payment)});
    return change;
}

// The receipt photo goes as a file of its own beside the fields.
void attachJustificatif(ApiRequest &request, const Payment &payment)
{
    // No photo, no file part: the request then carries its fields alone.
    if (!payment.justificatif)
        return;
    // Strict decoding: a single character outside the base64 alphabet fails the whole text, so a
    // damaged photo is not sent in part. The payment itself still goes out, without the file.
    const auto bytes =
        QByteArray::fromBase64Encoding(payment.justificatif->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) {
        Log::write(QStringLiteral("⚠️ [PaiementDette] Erreur attachement justificatif: base64 illisible"));
        return;
    }
    // The file name is made from the payment's pid: pid 42 gives justificatif_42.jpg. The bytes
    // sent are the decoded ones, while the row in the change holds the same photo as text.
    request.file(QStringLiteral("justificatif"),
                 QStringLiteral("justificatif_") + *payment.pid + QStringLiteral(".jpg"), *bytes,
                 QStringLiteral("image/jpeg"));
    Log::write(QStringLiteral("📎 [PaiementDette] Justificatif attaché: %1 bytes").arg(bytes.decoded.size()));
}

// Builds the request from the stored payment and not from the form, so both hold the same values
// even if the form changes afterwards. The change must be the one handed to OfflineWrite with this
// request.
ApiRequest paymentRequest(const Payment &payment, const QString &shopId, const RecordChange &change)
{
    const QString device = getDeviceInfoForRequest();
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createPaiementDette"));
    request.version = QStringLiteral("v3");
    // The same limit is set twice, as the request's timeout and as its answer timeout.
    request.timeout(PaiementFormSheet::requestTimeoutMs());
    request.answerTimeoutMs = PaiementFormSheet::requestTimeoutMs();
    // The token and the author carry the same value, since record() stores the session's token as
    // the author of the payment.
    request.field(QStringLiteral("token"), *payment.auteur)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("pid"), *payment.pid)
        .field(QStringLiteral("date"), *payment.date)
        .field(QStringLiteral("montant"), *payment.montant)
        .field(QStringLiteral("fournisseur"), *payment.fournisseur)
        .field(QStringLiteral("auteur"), *payment.auteur)
        .field(QStringLiteral("mode"), payment.mode);
    // As in the row, notes are sent only when there are some; the device is likewise left out when
    // unknown.
    if (payment.notes)
        request.field(QStringLiteral("notes"), *payment.notes);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    // The whole envelope of the change travels with the single fields.
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    attachJustificatif(request, payment);
    return request;
}

// The session's token and the change's envelope are named, never shown.
void logRequest(const ApiRequest &request)
{
    // Writes the request into the log before it is sent, so that it is there even when no answer
    // comes.
    Log::write(paiementSeparator);
    Log::write(QStringLiteral("📤 [PaiementDette] REQUÊTE - createPaiementDette"));
    Log::write(paiementSeparator);
    Log::write(QStringLiteral("🌐 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📦 Fields: pid, date, montant, fournisseur, mode, ..."));
    for (const auto &[name, fieldValue] : request.fields) {
        // A field that must stay out of the log has to be named in this test. The others are
        // written with their value, cut to 80 characters.
        if (name == QLatin1String("token") || name == QLatin1String("auteur") || name == QLatin1String("data"))
            Log::write(QStringLiteral("   ") + name);
        else
            Log::write(QStringLiteral("   ") + name + QStringLiteral(": ") + paiementCut(fieldValue, 80));
    }
    // Files are counted and not described.
    if (!request.files.isEmpty())
        Log::write(QStringLiteral("📎 Files: %1").arg(request.files.size()));
    Log::write(paiementSeparator);
}

// Logs the status and the start of the body. The length given is that of the full body: one of
// 1500 characters is logged as 1500 with its first 200.
void logAnswer(const ApiReply &reply)
{
    Log::write(paiementSeparator);
    Log::write(QStringLiteral("📥 [PaiementDette] RÉPONSE SERVEUR"));
    Log::write(paiementSeparator);
    Log::write(QStringLiteral("📊 Status: %1").arg(reply.status));
    const QString body = reply.text();
    Log::write(QStringLiteral("📦 Body (%1 chars): %2").arg(body.size()).arg(paiementCut(body, 200)));
    Log::write(paiementSeparator);
}

// Writes the queue line only for a change that really was queued; for a lost one it stays silent.
void logQueued(bool queued, const QString &pid)
{
    if (queued)
        Log::write(QStringLiteral("📤 [PaiementDette] Mise en file (updates) pour sync ultérieure: pid=") + pid);
}

// Tells whether the shop was online, and the service's answer when there is one.
bool logReply(const ApiReply &reply)
{
    // Nothing went out and nothing failed: the shop is offline.
    const bool online = reply.answered() || !reply.error.isEmpty() || reply.timedOut;
    Log::write(QStringLiteral("🌐 [PaiementDette] Connexion internet: ")
               + (online ? QStringLiteral("true") : QStringLiteral("false")));
    // After a timeout or a connection error there is no answer to show, although the shop counts
    // as online.
    if (reply.answered())
        logAnswer(reply);
    return online;
}

// Tells why a payment kept here was not sent; offline, that is no warning.
SnackBar::Kind logUnsent(const ApiReply &reply, bool online, bool queued, const QString &pid, const QString &why)
{
    // The order of the tests sorts three cases: offline, answered but refused, and sent without an
    // answer. The first returns the success kind, as the payment waits as intended; the other two
    // return a warning.
    if (!online) {
        Log::write(QStringLiteral("📴 [PaiementDette] Hors ligne - mise en file pour sync ultérieure"));
        logQueued(queued, pid);
        return SnackBar::Kind::Success;
    }
    // The reason was filled in by paiementAccepted() when the answer was judged, which happens
    // only for an answered request.
    if (reply.answered()) {
        Log::write(why);
        Log::write(QStringLiteral("📤 [PaiementDette] Mise en file pour sync (réponse invalide ou erreur)"));
    } else {
        // A timeout gets a fixed text; other failures are logged with the error of the reply.
        Log::write(QStringLiteral("❌ [PaiementDette] Exception lors de l'envoi: ")
                   + (reply.timedOut ? QStringLiteral("Timeout lors de l'envoi du paiement") : reply.error));
    }
    // Common to both failing cases, after their own lines, so the log tells the cause first and
    // then what became of the change.
    logQueued(queued, pid);
    Log::write(QStringLiteral("🟠 [PaiementDette] Paiement local + file sync - fin"));
    return SnackBar::Kind::Warning;
}

} // namespace paiement_form_sheet

// Stores the payment, then queues or sends its change. It is called by submit() directly or from
// the answer to the question about the excess, with an amount already found positive.
void PaiementFormSheet::record(qint64 amount)
{
    using namespace paiement_form_sheet;
    if (m_submitting)
        return;
    // Taken before anything is written, together with the button, so a second press cannot store
    // another payment. The ways out below give it back: a failed store here, finish() while the
    // form is shown, and notKept().
    m_submitting = true;
    m_save->setEnabled(false);

    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    // One new pid for the payment, used by the record, the change, the request and the file name.
    const QString pid = BusinessId::nextText();
    const QString date = Dates::dayText(m_date);
    const QString notesText = m_notes->toPlainText().trimmed();
    const QString uid = m_supplier->uid.value_or(QString());
    Log::write(QStringLiteral("📋 [PaiementDette] Données: pid=%1, montant=%2, date=%3, mode=%4")
                   .arg(pid)
                   .arg(amount)
                   .arg(date, m_mode));
    Log::write(QStringLiteral("📋 [PaiementDette] Fournisseur: ") + uid);
    Log::write(QStringLiteral("📋 [PaiementDette] Token: ") + (token.isEmpty() ? QStringLiteral("vide") : QStringLiteral("présent")));
    Log::write(QStringLiteral("📋 [PaiementDette] Shopid: ") + (shopId.isEmpty() ? QStringLiteral("vide") : QStringLiteral("présent")));

    // From here on the payment is fixed: the change and the request are both made from this
    // object. In this scope its name hides the method's.
    auto record = std::make_shared<Payment>();
    record->pid = pid;
    record->date = date;
    record->montant = QString::number(amount);
    record->fournisseur = uid;
    record->auteur = token;
    record->mode = m_mode;
    // Notes made of spaces alone are empty after trimming and are stored as absent, so neither the
    // row nor the request mentions them.
    record->notes = notesText.isEmpty() ? std::nullopt : std::optional<QString>(notesText);
    record->justificatif = m_justificatif;
    auto box = Boxes::getPaiementDetteFournisseurs();
    // A box that does not open is turned into the same kind of result as a failed add, so one
    // branch handles both.
    const auto added = box.ok() ? box.value().add(record) : StoreResult<quint32>(box.status());
    // Nothing was stored and no change exists yet, so the form is released with its content and
    // the user can press again.
    if (!added.ok()) {
        Log::write(QStringLiteral("❌ [PaiementDette] Erreur fatale: ") + added.errorString());
        SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(added.errorString()));
        m_submitting = false;
        m_save->setEnabled(true);
        return;
    }
    Log::write(QStringLiteral("✅ [PaiementDette] Paiement enregistré localement: pid=") + pid);
    const RecordChange change = paymentChange(*record);

    const QString queuedText =
        QStringLiteral("Paiement enregistré localement. Synchronisation lors de la prochaine connexion.");
    QPointer<PaiementFormSheet> self(this);
    // The common ending for a payment that is stored but not confirmed. If the queue took the
    // change, the given message kind applies; if not, the text and the kind are those of a lost
    // change whatever was passed.
    const auto finishUnsent = [self, queuedText](bool queued, SnackBar::Kind kind) {
        if (self)
            self->finish(queued ? queuedText : OfflineWrite::lostMessage(), int(queued ? kind : SnackBar::Kind::Error),
                         queued ? QStringLiteral("queued") : QStringLiteral("lost"));
    };
    // The payment and its queued change are written in this one turn, so
    // that a stop at any instant leaves both or neither; refused by the
    // disk, both are taken back and the form stays with what was typed.
    if (token.isEmpty() || shopId.isEmpty()) {
        // No session to build the request with: the rows wait in the
        // queue, whoever is signed in then sends them.
        Log::write(
            QStringLiteral("⚠️ [PaiementDette] Token ou shopid manquant - mise en file pour sync ultérieure"));
        // The change is queued without a request, in the same turn as the payment above, because a
        // request needs the session's values.
        const bool queued = OfflineWrite::queue(change);
        logQueued(queued, pid);
        // The outcome is told only once the disk has decided: finishUnsent() when the turn was
        // kept, notKept() when it was refused.
        WhenKept::then(
            this, [finishUnsent, queued] { finishUnsent(queued, SnackBar::Kind::Success); },
            [self] { self->notKept(); });
        return;
    }
    const ApiRequest request = paymentRequest(*record, shopId, change);
    // Logged ahead of the sending, also when the shop then turns out to be offline.
    logRequest(request);

    // Offline too the change goes through the request: the queue keeps it
    // with its receipt photo and sends both when it is pushed. The
    // connection is tested once the turn is on the disk.
    auto why = std::make_shared<QString>();
    OfflineWrite::Options options;
    options.storeAcknowledgement = false;
    options.logName = QStringLiteral("paiement_dette");
    // Decides whether an answer confirms the payment. It shares the reason text with the callback
    // below, and the shared pointer keeps that text alive after record() has returned. Without an
    // answer it refuses and leaves the reason empty, as logUnsent() then takes the cause from the
    // reply.
    options.accept = [why](const ApiReply &reply, const Json &) {
        if (!reply.answered())
            return false;
        return paiementAccepted(reply, why.get());
    };
    OfflineWrite::submit(
        change, request, nullptr,
        [=](const OfflineWrite::Result &result) {
        // The disk refused the turn, so neither payment nor change remains. The form is released
        // first and then the user is told; finish() is not called, so the sheet stays open and no
        // outcome is signalled.
        if (!result.kept()) {
            if (self) {
                self->notKept();
                WhenKept::tellNotKept(self);
            }
            return;
        }
        // Logged for sent and unsent payments alike, before the outcome is looked at, so the
        // answer precedes the conclusion in the log.
        const bool online = logReply(result.reply);
        // Sent means that the accept function above found the confirmation in the answer. The log
        // line does not depend on the form being open.
        if (result.sent()) {
            Log::write(QStringLiteral("✅ [PaiementDette] Paiement enregistré sur le serveur: pid=") + pid);
            if (self)
                self->finish(QStringLiteral("Paiement enregistré sur le serveur."), int(SnackBar::Kind::Success),
                             QStringLiteral("sent"));
            return;
        }
        // A result that is kept but neither sent nor queued counts as lost. logUnsent() is
        // evaluated first and supplies the message kind, so the cause is logged before the form
        // closes.
        const bool queued = result.outcome == OfflineWrite::Outcome::Queued;
        finishUnsent(queued, logUnsent(result.reply, online, queued, pid, *why));
        },
        options);
}

// Gives the form back after a refused write. The amount, date, notes and photo are left as they
// are, so the user can press save again, and that attempt gets a new pid.
void PaiementFormSheet::notKept()
{
    m_submitting = false;
    m_save->setEnabled(true);
}
