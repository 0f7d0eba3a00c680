// The entry sheet of a new expense and its recording.
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "crm/depense/depense.h"

#include "common/request_helpers.h"
#include "core/money/money.h"
#include "crm/depense/depense_state.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/offline_write.h"
#include "services/sale/caisse_helper.h"
#include "services/sale/point_de_vente_scope.h"
#include "ui/date_picker.h"
#include "ui/forms/form_keys.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/pictures/image_picker.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A field of the sheet that opens a picker: its text on the left, on the
// quiet panel (the text is a label inside, so its tone can change).
QPushButton *depensePickerButton(const QString &name, QWidget *parent)
{
    // The button's own text stays empty; what the user sees is the inner label, which
    // setPickerText finds again by the button's name followed by "Text". The label lets mouse
    // events through, otherwise a press on the words would not reach the button.
    auto *button = Style::button(QString(), Style::Button::Subtle, parent);
    button->setObjectName(name);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(12, 10, 12, 10);
    QLabel *text = Style::label(QString(), Style::Tone::Text, 14, Style::Weight::Normal, button);
    text->setObjectName(name + QStringLiteral("Text"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text);
    row->addStretch(1);
    return button;
}

// Works only on buttons made by depensePickerButton, since it looks for a direct child with the
// derived name; on another button it changes nothing. The accessible name is set as well because
// the button has no text of its own for a screen reader.
void setPickerText(QPushButton *button, const QString &text, Style::Tone tone = Style::Tone::Text)
{
    auto *label = button->findChild<QLabel *>(button->objectName() + QStringLiteral("Text"), Qt::FindDirectChildrenOnly);
    if (!label)
        return;
    label->setText(text);
    Style::setTone(label, tone);
    button->setAccessibleName(text);
}

// Starts hidden and empty, so it takes no room in the sheet until createDep fills it and shows it.
QLabel *depenseErrorLabel(const QString &name, QWidget *parent)
{
    QLabel *label = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

// A stored value that begins with "{" is passed on whole; another goes through extractDeviceId
// first. No stored device is handled as an empty string, and an empty result leaves the field out
// of the request.
QString depenseDeviceText()
{
    const QString stored = CurrentSession::device().value_or(QString());
    if (stored.startsWith(QLatin1Char('{')))
        return stored;
    return extractDeviceId(stored);
}

} // namespace

// Returns a reference to one value shared by all the pages, so a caller can assign to it. It is
// read each time a request is built: a change applies to the next expense, not to a request
// already made.
int &Depense::requestTimeoutMs()
{
    static int timeout = ApiRequest::defaultTimeoutMs;
    return timeout;
}

// Gives the amount as plain digits, the form in which it is stored and sent, or nothing when the
// typed text is not accepted as a positive amount. createDep treats nothing as a field error.
std::optional<QString> Depense::readEntryAmount(const QString &typed)
{
    const std::optional<qint64> amount = Money::readTyped(typed, Money::Typed::Positive);
    if (!amount)
        return std::nullopt;
    return QString::number(*amount);
}

void Depense::openEntrySheet()
{
    DepenseState &s = *m_state;
    // Each opening starts from today, without category or receipt, so that choices left from an
    // earlier sheet do not slip into a new expense.
    s.entryDate = Clock::today();
    s.selectedCategoryId.reset();
    s.justificatifPath.reset();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("entrySheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(8);
    QLabel *heading = Style::label(QStringLiteral("↘ Nouvelle Dépense"), Style::Tone::Expense, 18, Style::Weight::Bold, content);
    layout->addWidget(heading);

    // The fields are kept in the shared state because refreshEntrySheet and createDep read and
    // update them later. The picker buttons are created without text and get it from the refresh
    // at the end.
    s.dateButton = depensePickerButton(QStringLiteral("entryDate"), content);
    connect(s.dateButton, &QPushButton::clicked, this, [this] { selectDate(); });
    layout->addWidget(s.dateButton);

    s.categoryButton = depensePickerButton(QStringLiteral("entryCategory"), content);
    connect(s.categoryButton, &QPushButton::clicked, this, [this] { showCategoryPicker(); });
    layout->addWidget(s.categoryButton);

    layout->addWidget(new QLabel(QStringLiteral("Motif"), content));
    s.motifField = new QLineEdit(content);
    s.motifField->setObjectName(QStringLiteral("motifField"));
    layout->addWidget(s.motifField);
    s.motifError = depenseErrorLabel(QStringLiteral("motifError"), content);
    layout->addWidget(s.motifError);

    layout->addWidget(new QLabel(QStringLiteral("Montant"), content));
    auto *amountRow = new QHBoxLayout;
    s.montantField = new QLineEdit(content);
    s.montantField->setObjectName(QStringLiteral("montantField"));
    // This is only a hint to an on-screen keyboard. Letters can still be typed or pasted, which is
    // why createDep reads the amount through readEntryAmount.
    s.montantField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountRow->addWidget(s.montantField, 1);
    amountRow->addWidget(new QLabel(QStringLiteral("F CFA"), content));
    layout->addLayout(amountRow);
    s.montantError = depenseErrorLabel(QStringLiteral("montantError"), content);
    layout->addWidget(s.montantError);

    layout->addWidget(new QLabel(QStringLiteral("Justificatif (optionnel)"), content));
    s.receiptTile = depensePickerButton(QStringLiteral("receiptTile"), content);
    connect(s.receiptTile, &QPushButton::clicked, this, [this] { showImageSourceDialog(); });
    layout->addWidget(s.receiptTile);
    s.receiptPreview = new QLabel(content);
    s.receiptPreview->setObjectName(QStringLiteral("receiptPreview"));
    // The same 200 pixels are the height of the crop in refreshEntrySheet.
    s.receiptPreview->setFixedHeight(200);
    s.receiptPreview->setAlignment(Qt::AlignCenter);
    Style::setSurface(s.receiptPreview, Style::Surface::Subtle);
    layout->addWidget(s.receiptPreview);

    s.createButton = Style::button(QString(), Style::Button::Danger, content);
    s.createButton->setObjectName(QStringLiteral("createButton"));
    Style::setFont(s.createButton, 15, Style::Weight::Bold);
    s.createButton->setMinimumHeight(44);
    connect(s.createButton, &QPushButton::clicked, this, [this] { createDep(); });
    layout->addWidget(s.createButton);
    // The date and category pickers, then the reason and the amount; Enter
    // from either records, the receipt picture is reached after the action.
    FormKeys::Setup keys;
    keys.fields = {s.dateButton, s.categoryButton, s.motifField, s.montantField};
    keys.action = s.createButton;
    keys.after = {s.receiptTile};
    keys.first = s.motifField;
    FormKeys::install(content, keys);

    // Set after all the fields exist and before the first refresh: refreshEntrySheet returns at
    // once without a content, and with one it uses the other pointers without testing them.
    s.entryContent = content;
    refreshEntrySheet();
    rebuild();
    s.entrySheet = BottomSheet::open(this, content, true, true);
}

// Redraws the sheet's pickers, preview and action button from the state, so whoever changes a
// choice sets the state and then calls this. The reason and the amount are not touched, which
// keeps what the user typed. Without an open sheet it does nothing.
void Depense::refreshEntrySheet()
{
    DepenseState &s = *m_state;
    if (!s.entryContent)
        return;
    setPickerText(s.dateButton, QStringLiteral("▦  ") + s.entryDate.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("   ▾"));
    setPickerText(s.categoryButton, QStringLiteral("⌂  ") + s.ledger.categoryName(s.selectedCategoryId) + QStringLiteral("   ▾"),
                  s.selectedCategoryId ? Style::Tone::Text : Style::Tone::Hint);
    const QString path = s.justificatifPath.value_or(QString());
    if (path.isEmpty()) {
        setPickerText(s.receiptTile, QStringLiteral("⊕  Ajouter un justificatif"));
        s.receiptPreview->hide();
    } else {
        setPickerText(s.receiptTile, QStringLiteral("▣  Justificatif sélectionné  ✓\n     Appuyer pour changer ou supprimer"));
        QImageReader reader(path);
        // Turns the picture as its orientation mark says; a phone photo could otherwise appear on
        // its side.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            s.receiptPreview->setPixmap(QPixmap());
            s.receiptPreview->setText(QStringLiteral("⚠"));
        } else {
            // The 40 are the left and right margins of the sheet, 20 each. The picture is scaled
            // to cover the box and cropped from its top left corner: a square of 1000 in a 460 x
            // 200 box becomes 460 x 460, of which the upper 200 rows are shown. Before the sheet
            // is laid out its width may be small, hence the minimum of 200.
            const QSize box(qMax(200, s.entryContent->width() - 40), 200);
            s.receiptPreview->setPixmap(QPixmap::fromImage(
                image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                    .copy(QRect(QPoint(0, 0), box))));
        }
        s.receiptPreview->show();
    }
    // While an expense is being recorded, the disabled button shows that it is under way and stops
    // a second press.
    if (s.busy) {
        s.createButton->setText(QStringLiteral("…"));
        s.createButton->setEnabled(false);
    } else {
        s.createButton->setText(QStringLiteral("Créer"));
        s.createButton->setEnabled(true);
    }
}

void Depense::selectDate()
{
    const QDate today = Clock::today();
    // Dates go from 1 January ten years back up to today: in 2025, from 1 January 2015.
    const QDate first(today.year() - 10, 1, 1);
    QDate initial = m_state->entryDate;
    if (!initial.isValid() || initial > today)
        initial = today;
    QPointer<Depense> self(this);
    // The answer comes later, so the page is checked again. A cancelled picker gives no date, and
    // the same date again needs no redraw.
    DatePicker::pick(this, initial, first, today, [self](const std::optional<QDate> &date) {
        if (!self || !date || *date == self->m_state->entryDate)
            return;
        self->m_state->entryDate = *date;
        self->refreshEntrySheet();
    });
}

void Depense::showCategoryPicker()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("categoryPicker"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 20);
    QLabel *title = Style::label(QStringLiteral("Catégorie"), Style::Tone::Text, 16, Style::Weight::Bold, content);
    layout->addWidget(title);
    QPointer<Depense> self(this);
    // Builds one row of the list. The helper itself is used only inside this method and may
    // capture by reference, but the click handler outlives it and so copies the id.
    auto entry = [&](const QString &text, const std::optional<QString> &id, const QString &name) {
        // Only a real category can carry the tick; when nothing is chosen, the "Aucune catégorie"
        // row stays plain as well.
        const bool selected = id == m_state->selectedCategoryId && id.has_value();
        auto *button = Style::button(QString(), Style::Button::Text, content);
        button->setObjectName(name);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(10, 10, 10, 10);
        QLabel *label = Style::label((selected ? QStringLiteral("✓  ") : QStringLiteral("⌂  ")) + text,
                                     selected ? Style::Tone::Expense : Style::Tone::Text, 14,
                                     selected ? Style::Weight::Bold : Style::Weight::Normal, button);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
        button->setAccessibleName(label->text());
        // The choice is stored and the sheet below redrawn before this list closes. The layer is
        // looked up at the click because the list is opened only after its rows are built.
        connect(button, &QPushButton::clicked, content, [self, id, content] {
            if (self) {
                self->m_state->selectedCategoryId = id;
                self->refreshEntrySheet();
            }
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        layout->addWidget(button);
    };
    entry(QStringLiteral("Aucune catégorie"), std::nullopt, QStringLiteral("category_none"));
    for (const auto &category : m_state->ledger.getDisplayCategories()) {
        const QString id = category->id.value_or(QString());
        // A category without an id cannot be referred to by an expense, so choosing it equals
        // choosing none.
        entry(category->name.value_or(QString()), id.isEmpty() ? std::nullopt : std::optional<QString>(id),
              QStringLiteral("category_") + id);
    }
    layout->addStretch(1);
    BottomSheet::open(this, content);
}

void Depense::showImageSourceDialog()
{
    // The numbers are the results read back below: 0 and 1 go on to pickImage, where 1 means the
    // camera, and 2 removes the receipt. The last is offered only when there is one to remove.
    QList<DialogAction> actions{{QStringLiteral("Galerie"), 0, false, QStringLiteral("sourceGallery")},
                                {QStringLiteral("Caméra"), 1, false, QStringLiteral("sourceCamera")}};
    if (m_state->justificatifPath && !m_state->justificatifPath->isEmpty())
        actions.append({QStringLiteral("Supprimer"), 2, false, QStringLiteral("sourceRemove")});
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("Justificatif"), QString(), actions);
    if (!dialog)
        return;
    if (auto *remove = dialog->findChild<QPushButton *>(QStringLiteral("sourceRemove")))
        Style::setButton(remove, Style::Button::Danger);
    QPointer<Depense> self(this);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        // An invalid result means the dialog was closed without a choice. It has to be tested
        // first, because toInt() would turn it into 0, the gallery.
        if (!self || !result.isValid())
            return;
        const int choice = result.toInt();
        if (choice == 2) {
            self->m_state->justificatifPath.reset();
            self->refreshEntrySheet();
            return;
        }
        self->pickImage(choice);
    });
}

// Picks a photo, rewrites it as a JPEG in the data folder and makes that copy the receipt. The
// path in the state changes only after the copy was written, so a cancelled or failed pick leaves
// the former receipt in place.
void Depense::pickImage(int source)
{
    ImagePickOptions options;
    options.maxWidth = 1920;
    options.maxHeight = 1920;
    options.quality = 85;
    QPointer<Depense> self(this);
    // The log gets the error in any case; the message on screen needs a page that still exists and
    // is shown.
    auto fail = [self](const QString &error) {
        Log::error(QStringLiteral("Erreur lors de la sélection de l'image: ") + error);
        if (self && StillShown::isShown(self))
            showSnackBar(self, QStringLiteral("Erreur lors de la sélection de l'image"), SnackBar::Kind::Error, 4000);
    };
    ImagePicker::instance().pickImage(source == 1 ? ImageSource::Camera : ImageSource::Gallery, options, this,
                                      [self, fail](const std::optional<QString> &path, const QString &error) {
        if (!self)
            return;
        // No path with no error text is a pick the user gave up, and it stays silent.
        if (!path) {
            if (!error.isEmpty())
                fail(error);
            return;
        }
        // The copy is a JPEG of its own, whatever the picked file was.
        QImageReader reader(*path);
        // The rotation is applied to the pixels themselves before saving, so the copy is upright
        // for a reader that ignores orientation marks.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            fail(reader.errorString());
            return;
        }
        // The folder and the "justificatif_" prefix are what localJustificatifPath checks before
        // it shows a local file; another name or place would send the detail view to the network
        // instead. The time in milliseconds gives a later pick a name of its own.
        const QString target = QDir(Settings::instance().dataDir())
                                   .filePath(QStringLiteral("justificatif_%1.jpg").arg(Clock::millis()));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        // The picture is encoded in memory first, and the conditions run in order, so nothing is
        // written to the target when encoding fails.
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", 85)
            || !OwnFiles::replace(target, jpeg, QStringLiteral("[Depense]"))) {
            fail(QStringLiteral("écriture de ") + target + QStringLiteral(" impossible"));
            return;
        }
        self->m_state->justificatifPath = target;
        self->refreshEntrySheet();
    });
}

namespace depense_entry {

// An expense is a sale record of type "3" paid from the cash drawer.
std::shared_ptr<AllVente> expenseRecord(const DepenseState &s, const QString &vid, const QString &token,
                                        const QDateTime &when)
{
    // Built from the reason and amount that createDep saved after checking them, not from the
    // fields, which the user can still change. The sale's point and drawer are those current at
    // the time of recording.
    auto record = std::make_shared<AllVente>();
    record->vid = vid;
    record->date = Dates::recordText(when);
    record->montant = s.savedMontant;
    record->client = QStringLiteral("s");
    record->type = QStringLiteral("3");
    record->recu = QString();
    record->auteur = token;
    record->mode = QStringLiteral("cash");
    record->cpar = QString();
    record->mtc = QString();
    record->motif = s.savedMotif;
    record->justificatif = s.justificatifPath.value_or(QString());
    // Without a choice the member stays unset rather than empty.
    if (s.selectedCategoryId && !s.selectedCategoryId->isEmpty())
        record->categoryId = s.selectedCategoryId;
    record->pointDeVenteId = PointDeVenteScope::getCurrentPointDeVenteId();
    record->caisseId = CaisseHelper::getCurrentCaisseId();
    return record;
}

// Takes a record made by expenseRecord: vid, date, montant, motif, mode and auteur are read
// without a test, and that method sets all six. The fixed "3" and "s" repeat the values it gives
// the record. The photo is not part of the row; it travels as a file of the request.
Json expenseRow(const AllVente &record)
{
    Json row = Json::object();
    row["vid"] = JsonText::toStd(*record.vid);
    row["date"] = JsonText::toStd(*record.date);
    row["montant"] = JsonText::toStd(*record.montant);
    row["type"] = "3";
    row["client"] = "s";
    row["recu"] = "";
    row["motif"] = JsonText::toStd(*record.motif);
    // The drawer it was paid from travels with it: another device's register
    // and a full resynchronisation read it back.
    row["mode"] = JsonText::toStd(*record.mode);
    row["cpar"] = "";
    row["mtc"] = "";
    row["auteur"] = JsonText::toStd(*record.auteur);
    row["items"] = "";
    // Leaves a member out altogether when it has no value, so the row does not carry an empty
    // category, point of sale or drawer.
    auto optionalMember = [&row](const char *name, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            row[name] = JsonText::toStd(*value);
    };
    optionalMember("categoryId", record.categoryId);
    optionalMember("point_de_vente_id", record.pointDeVenteId);
    optionalMember("caisse_id", record.caisseId);

    return row;
}

// A photo that cannot be read leaves an empty member: the expense goes without it.
void attachJustificatif(ApiRequest &request, const QString &path)
{
    // Tracks whether the file went in, so that the request has a "justificatif" member in each
    // case: the photo, or an empty field when there is no path, no file, or a file that will not
    // open.
    bool attached = false;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // The last part of the path is the name sent: "/x/justificatif_17.jpg" gives
            // "justificatif_17.jpg". A path ending in a slash gives an empty name, replaced by the
            // default.
            QString name = path.section(QLatin1Char('/'), -1);
            if (name.isEmpty())
                name = QStringLiteral("justificatif.jpg");
            // The whole photo is read into the request here, and its type is JPEG because
            // pickImage writes its copies in that format.
            request.file(QStringLiteral("justificatif"), name, file.readAll(), QStringLiteral("image/jpeg"));
            attached = true;
        } else {
            Log::warn(QStringLiteral("[Dépense] Justificatif illisible, envoi sans photo: ") + file.errorString());
        }
    } else if (!path.isEmpty()) {
        Log::warn(QStringLiteral("[Dépense] Justificatif introuvable, envoi sans photo"));
    }
    if (!attached)
        request.field(QStringLiteral("justificatif"), QString());
}

// Sends the expense as form fields, and again inside "data" as the change envelope. Both come from
// the same record, so a value changed in one place must reach the other. Like expenseRow, it reads
// the members set by expenseRecord without testing them.
ApiRequest expenseRequest(const AllVente &record, const RecordChange &change, const QString &shopId,
                          const QString &device)
{
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createVente"));
    request.timeout(Depense::requestTimeoutMs());
    request.field(QStringLiteral("token"), *record.auteur)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("vid"), *record.vid)
        .field(QStringLiteral("montant"), *record.montant)
        .field(QStringLiteral("typev"), QStringLiteral("3"))
        .field(QStringLiteral("client"), QStringLiteral("s"))
        .field(QStringLiteral("recu"), QString())
        .field(QStringLiteral("motif"), *record.motif)
        .field(QStringLiteral("mtc"), QString())
        .field(QStringLiteral("mode"), *record.mode)
        .field(QStringLiteral("cpar"), QString())
        .field(QStringLiteral("vente"), QString());
    // These three fields are sent only when they have a value, the same rule as in expenseRow.
    if (record.categoryId && !record.categoryId->isEmpty())
        request.field(QStringLiteral("categoryId"), *record.categoryId);
    if (record.pointDeVenteId && !record.pointDeVenteId->isEmpty())
        request.field(QStringLiteral("point_de_vente_id"), *record.pointDeVenteId);
    if (record.caisseId && !record.caisseId->isEmpty())
        request.field(QStringLiteral("caisse_id"), *record.caisseId);
    attachJustificatif(request, record.justificatif);
    // The device text is itself encoded as a JSON string, quotes included: abc is sent as "abc",
    // and a device that is already JSON arrives as a string with its inner quotes escaped.
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), JsonText::toQString(Json(JsonText::toStd(device)).dump()));
    request.field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));

    return request;
}

// The request as it leaves, through the masker (token, auteur).
void logRequest(const ApiRequest &request)
{
    Json logged = Json::object();
    // Collects the fields in one object so the masker can work on them by name. The envelope is a
    // long text inside a single field and is replaced by a word.
    for (const auto &[name, value] : request.fields)
        logged[JsonText::toStd(name)] = JsonText::toStd(name == QLatin1String("data") ? QStringLiteral("(enveloppe)") : value);
    Log::sent(QStringLiteral("[Dépense] POST %1").arg(ApiClient::urlFor(request).toString()));
    Log::write(QStringLiteral("   Champs: ") + JsonText::toQString(LogMask::masked(logged).dump()));
    // For a file, only the names and the size are logged, not its bytes.
    for (const ApiRequest::FilePart &part : request.files)
        Log::write(QStringLiteral("   Fichier: %1 = %2 (%3 octets)").arg(part.name, part.fileName).arg(part.bytes.size()));
}

} // namespace depense_entry

// Checks the form, adds the expense to the local box, then hands the change and its request to the
// offline writer. The page stays busy from the check until finishRecording, or until the write is
// refused; in between, further calls return at once.
void Depense::createDep()
{
    DepenseState &s = *m_state;
    if (s.busy || !s.entryContent)
        return;
    const QString motif = s.motifField->text();
    const std::optional<QString> amount = readEntryAmount(s.montantField->text());
    const bool motifOk = !motif.isEmpty();
    // Both fields are judged before returning, so that two mistakes show together. A corrected
    // field also loses its earlier message here.
    s.motifError->setText(motifOk ? QString() : QStringLiteral("Veuillez saisir le motif"));
    s.motifError->setVisible(!motifOk);
    s.montantError->setText(amount ? QString() : QStringLiteral("Veuillez saisir un montant"));
    s.montantError->setVisible(!amount);
    if (!motifOk || !amount)
        return;
    // Saved copies for the record, independent of the fields once the sheet closes.
    s.savedMotif = motif;
    s.savedMontant = *amount;
    s.busy = true;
    refreshEntrySheet();

    // This one id ties everything together: it is the record's vid, the change's upid, the vid
    // field of the request and the id the acknowledgement is matched with. It must be drawn once
    // per expense.
    const QString vid = BusinessId::nextText();
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = depenseDeviceText();
    const QDateTime now = Clock::now();
    // The sheet asks only for a day, so the time is that of the recording: an expense entered at
    // 14:07 for 3 March is dated 3 March, 14:07.
    const QDateTime when(s.entryDate, now.time());

    const std::shared_ptr<AllVente> record = depense_entry::expenseRecord(s, vid, token, when);
    auto box = Boxes::getVentes();
    // A box that could not be opened is turned into a failed add, so both failures go through the
    // same branch, which closes the sheet, tells the user and sends nothing.
    const StoreResult<quint32> added = box.ok() ? box.value().add(record) : StoreResult<quint32>(box.status());
    if (!added.ok()) {
        if (s.entrySheet)
            s.entrySheet->done();
        Log::error(QStringLiteral("❌ [Dépense] Enregistrement local impossible: ") + added.errorString());
        showSnackBar(this, QStringLiteral("Erreur lors de l'enregistrement de la dépense"), SnackBar::Kind::Error);
        finishRecording();
        return;
    }
    QPointer<Depense> self(this);
    // The sheet closes once the expense is on the disk, and the sending goes
    // on behind it; refused there, it stays with what was typed.
    WhenKept::then(
        this,
        [self] {
        DepenseState &kept = *self->m_state;
        if (kept.entrySheet)
            kept.entrySheet->done();
        // The category and date go back to their defaults, but the page remains busy:
        // finishRecording ends that once the result of the sending is known.
        kept.selectedCategoryId.reset();
        kept.entryDate = Clock::today();
        },
        [self] {
        // Only the busy state is undone. The fields, the category, the date and the receipt stay,
        // and the button can be pressed again.
        self->m_state->busy = false;
        self->refreshEntrySheet();
    });

    RecordChange change;
    change.upid = vid;
    change.auteur = token;
    change.table = QStringLiteral("vente");
    change.action = QStringLiteral("create");
    // The key the local box gave the new record, as text, so the change points to that stored
    // record.
    change.keyp = QString::number(added.value());
    change.data = Json::array({depense_entry::expenseRow(*record)});

    // Built while the receipt path is still set, since the photo is read from disk here;
    // finishRecording clears the path later.
    const ApiRequest request = depense_entry::expenseRequest(*record, change, shopId, device);
    depense_entry::logRequest(request);

    OfflineWrite::Options options;
    options.logName = QStringLiteral("dépense");
    options.acknowledgementInid = vid;
    // The expense is confirmed by the "upid" the server gives it, also when
    // it is sent again from the queue with its photo.
    options.requireUpid();
    // A reply with status 200 and a body is logged, but the status does not settle the matter: the
    // expense counts as accepted only if acceptsUpid says so.
    options.accept = [](const ApiReply &reply, const Json &answer) {
        if (reply.status == 200 && !reply.body.isEmpty())
            logCreateVenteServerResponse(reply.text(), reply.status);
        return OfflineWrite::acceptsUpid(reply, answer);
    };
    OfflineWrite::submit(
        change, request, nullptr,
        [self](const OfflineWrite::Result &result) {
        if (!result.kept())
            return; // told, and the sheet kept, at the commit point
        if (!result.sent()) {
            // Replies with status 200 were already logged by the accept function above; this adds
            // the other ones, when the server answered at all.
            if (result.reply.answered() && result.reply.status != 200)
                logCreateVenteServerResponse(result.reply.text(), result.reply.status);
            // The result can come long after the page was left, so the messages need it to be
            // alive and shown. A lost write is announced as an error, the other unsent outcomes as
            // saved here and sent later.
            if (self && StillShown::isShown(self)) {
                if (result.outcome == OfflineWrite::Outcome::Lost)
                    showSnackBar(self, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 5000);
                else
                    showSnackBar(self, QStringLiteral("Dépense enregistrée localement. Elle sera envoyée au serveur plus tard."),
                                 SnackBar::Kind::Warning);
            }
        }
        // Reached whether the expense was sent, is waiting or was lost. A write that was not kept
        // returned earlier, so its form is not cleared.
        if (self)
            self->finishRecording();
        },
        options);
}

// Ends a recording: clears the receipt, the saved texts and the busy state, then refreshes the
// ledger. It runs after a failed local add too, so it does not mean the expense was saved.
void Depense::finishRecording()
{
    DepenseState &s = *m_state;
    s.justificatifPath.reset();
    s.busy = false;
    s.savedMotif.clear();
    s.savedMontant.clear();
    s.ledger.bumpDepensesDataVersion();
    // A new expense can be the first of its year, so the list of years is read again before the
    // page is rebuilt from it.
    s.ledger.loadAvailableYears();
    // A hidden page skips the redraw only; its state and the ledger are already up to date.
    if (StillShown::isShown(this)) {
        refreshEntrySheet();
        rebuild();
    }
    // Comes last, when the page is no longer busy, and also for a hidden page, so a listener finds
    // the state settled and could start another expense.
    emit recordingFinished();
}
