/*
 * Shows the form that creates or edits a convention and carries the save through to the box and
 * the server. A press on the save button checks the fields, copies them into a record and hands it
 * to ConventionForm::save(). That function writes the record to the conventions box first, then
 * submits the matching change and request through OfflineWrite, which reports whether it was sent,
 * queued, lost or not kept. The form stays locked from the press until that result comes back: a
 * failure unlocks it with the typed text intact, a stored record closes it. The text checks and
 * row helpers at the top need no widget, so other code can call them without a form.
 */
#include "crm/convention/create_convention.h"

#include "common/dateur.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "crm/convention/convention_widgets.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/card.h"
#include "ui/date_picker.h"
#include "ui/forms/when_kept.h"
#include "ui/masked_line_edit.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ConventionForm {

// Returns a reference, so assigning to it changes the timeout of each later save() in the process;
// requests already built keep theirs.
int &requestTimeoutMs()
{
    static int timeout = ApiRequest::defaultTimeoutMs;
    return timeout;
}

QString checkRequired(const QString &text, const QString &message)
{
    return text.trimmed().isEmpty() ? message : QString();
}

// The length is counted without plain spaces: "77 123 45 67" leaves 9 characters and passes, "77
// 123 45 6" leaves 8 and is refused. An empty result means valid, as with the other checks here.
QString checkPhone(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Le téléphone est requis");
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    return digits.size() < 9 ? QStringLiteral("Numéro de téléphone invalide") : QString();
}

QString checkEmail(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // \w without Unicode properties: ASCII letters, digits and "_".
    static const QRegularExpression pattern(QStringLiteral("^[\\w.-]+@([\\w-]+\\.)+[\\w-]{2,4}$"));
    return pattern.match(trimmed).hasMatch() ? QString() : QStringLiteral("Email invalide");
}

// What the user typed through the form's "dd-MM-yyyy" mask, no stored text:
// only that form is a date here.
std::optional<QString> storedDate(const QString &typed)
{
    // The empty optional leaves the fallback to the caller; saveConvention() then keeps the text
    // as typed.
    const std::optional<QDate> day = Dates::readTypedDay(typed);
    if (!day)
        return std::nullopt;
    return Dates::dayText(*day);
}

// Each member is a string, with "" for an absent value. save() depends on this when it reads all
// members with get<std::string>(), which throws on another JSON type.
Json rowOf(const AllConvention &c)
{
    auto text = [](const std::optional<QString> &value) { return JsonText::toStd(value.value_or(QString())); };
    Json row = Json::object();
    row["convid"] = text(c.convid);
    row["structure"] = text(c.structure);
    row["telephone"] = text(c.telephone);
    row["adresse"] = text(c.adresse);
    row["dateconvention"] = text(c.dateconvention);
    // Without a type neither member is in the row. With a type but no percentage, "prisencharge"
    // is there as "": save() leaves it out of the form fields, but it stays in the change's data.
    if (c.type) {
        row["type"] = text(c.type);
        row["prisencharge"] = c.prisencharge ? JsonText::toStd(percentText(*c.prisencharge)) : std::string();
    }
    row["nomreferent"] = text(c.nomreferent);
    row["emailreferent"] = text(c.emailreferent);
    row["telephonereferent"] = text(c.telephonereferent);
    row["auteur"] = text(c.auteur);
    row["client"] = text(c.client);
    row["membres"] = text(c.membres);
    row["notes"] = text(c.notes);
    return row;
}

// 80 gives "80.0" and 12.5 gives "12.5".
QString percentText(double percent)
{
    // The JSON writer's number text: shortest round trip, ".0" on whole numbers.
    return JsonText::toQString(Json(percent).dump());
}

namespace {

// Leaves the token field out of the log and masks the JSON in "data", which holds the token again
// as the change's author. A new field that carries a secret needs the same care here.
void logRequestBlock(const QString &title, const ApiRequest &request)
{
    const QString separator(55, QChar(0x2550));
    Log::write(separator);
    Log::write(QStringLiteral("📤 REQUÊTE SERVEUR - ") + title);
    Log::write(separator);
    Log::write(QStringLiteral("🌐 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📋 Méthode: POST"));
    Log::write(QStringLiteral("📦 Champs de la requête:"));
    for (const auto &[name, value] : request.fields) {
        if (name == QLatin1String("token"))
            continue;
        QString shown = value;
        if (name == QLatin1String("data")) {
            // Masked before it is cut, so no piece of a token survives the cut.
            if (std::optional<Json> parsed = JsonText::parse(value.toUtf8()))
                shown = JsonText::toQString(LogMask::masked(*parsed).dump());
            // A text of 250 characters is logged as its first 200 followed by a note that 50 more
            // were cut.
            if (shown.size() > 200)
                shown = shown.left(200) + QStringLiteral("... (%1 caractères supplémentaires)").arg(shown.size() - 200);
        }
        Log::write(QStringLiteral("   ") + name + QStringLiteral(": ") + shown);
    }
    Log::write(QStringLiteral("📎 Fichiers: %1").arg(request.files.size()));
    for (const ApiRequest::FilePart &file : request.files)
        Log::write(QStringLiteral("   - %1: %2 (%3 bytes)").arg(file.name, file.fileName).arg(file.bytes.size()));
    Log::write(separator);
}

// Logs status, headers and body of an answer. A body of up to 1000 characters is written whole;
// one of 1200 is cut at 1000, with a line saying that 200 are left out.
void logAnswerBlock(const QString &title, const ApiReply &reply)
{
    const QString separator(55, QChar(0x2550));
    Log::write(separator);
    Log::write(QStringLiteral("📥 RÉPONSE SERVEUR - ") + title);
    Log::write(separator);
    Log::write(QStringLiteral("📊 Status Code: %1").arg(reply.status));
    Log::write(QStringLiteral("📋 Headers:"));
    for (const auto &[name, value] : reply.headers)
        Log::write(QStringLiteral("   ") + QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value));
    const QString body = reply.text();
    Log::write(QStringLiteral("📦 Body Length: %1").arg(body.size()));
    Log::write(QStringLiteral("📦 Body:"));
    if (body.size() <= 1000) {
        Log::write(QStringLiteral("   ") + body);
    } else {
        Log::write(QStringLiteral("   ") + body.left(1000) + QStringLiteral("..."));
        Log::write(QStringLiteral("   ... (%1 caractères supplémentaires)").arg(body.size() - 1000));
    }
    Log::write(separator);
}

} // namespace

// Stores first and submits second, so a convention is in the box before the network is tried.
// `done` can run before this function returns, when nothing could be stored, or later from the
// submit callback; in the later case it is skipped once `context` has been destroyed.
void save(const std::shared_ptr<AllConvention> &record, const SaveOptions &options, QObject *context,
          std::function<void(const SaveResult &)> done)
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    // Both values go into the request, so without them nothing is stored or submitted and the
    // caller gets NotStored at once.
    if (token.isEmpty() || shopId.isEmpty()) {
        Log::error(QStringLiteral("Erreur lors de la sauvegarde: Token ou shopid manquant"));
        done({Outcome::NotStored, QStringLiteral("Token ou shopid manquant")});
        return;
    }
    const QString device = getDeviceInfoForRequest();
    // Set before the record is stored and before rowOf() reads it, so the box and the row hold the
    // same author. An update keeps the author the record already has.
    if (options.action == QLatin1String("create"))
        record->auteur = token;
    // `stored` starts with the status of opening the box and is replaced by that of the write, so
    // the single check below covers both failures.
    auto box = Boxes::getConventions();
    StoreStatus stored = box.status();
    QString keyText;
    // With a key the record replaces the one stored there. Without a key it is appended, and the
    // number the box gives it becomes the key text recorded in the change.
    if (box.ok() && options.key) {
        stored = box.value().put(*options.key, record);
        keyText = options.key->toString();
    } else if (box.ok()) {
        const StoreResult<quint32> added = box.value().add(record);
        stored = added.status();
        if (added.ok())
            keyText = QString::number(added.value());
    }
    if (!stored.ok()) {
        Log::error(QStringLiteral("Erreur lors de la sauvegarde: ") + stored.errorString());
        done({Outcome::NotStored, stored.errorString()});
        return;
    }
    // An update brings its own change id, so several updates of one convention stay distinct.
    // Without one the convention's own id names the change.
    const QString id = options.changeId.isEmpty() ? record->convid.value_or(QString()) : options.changeId;
    const Json row = rowOf(*record);
    RecordChange change;
    change.upid = id;
    change.auteur = token;
    change.table = QStringLiteral("convention");
    change.action = options.action;
    // Ties the change to the box entry written above, which is why the change can only be filled
    // in after the box write.
    change.keyp = keyText;
    change.data = Json::array({row});

    ApiRequest request = ApiRequest::multipart(QStringLiteral("convention"));
    request.timeout(requestTimeoutMs());
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    // The row's members in its order; the author goes in the envelope only,
    // and a scheme without a percentage sends none.
    for (auto member = row.begin(); member != row.end(); ++member) {
        const QString text = JsonText::toQString(member.value().get<std::string>());
        if (member.key() == "auteur" || (member.key() == "prisencharge" && text.isEmpty()))
            continue;
        request.field(JsonText::toQString(member.key()), text);
    }
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    // The whole change travels as JSON beside the separate fields. It is built from the same row,
    // so both describe the same state of the record.
    request.field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));
    if (!options.logTitle.isEmpty())
        logRequestBlock(options.logTitle, request);

    OfflineWrite::Options writeOptions;
    writeOptions.logName = QStringLiteral("convention");
    // The callback below adds the AllIndate itself, since it picks the id from the server's
    // answer.
    writeOptions.storeAcknowledgement = false;
    // Turns null when the context object is destroyed. The callback holds its other values by
    // copy, so it can still log and record the acknowledgement after the form is gone.
    QPointer<QObject> guard(context);
    const QString logTitle = options.logTitle;
    OfflineWrite::submit(
        change, request, nullptr,
        [guard, done, id, logTitle](const OfflineWrite::Result &result) {
        // The change was neither sent nor queued for later, so there is no acknowledgement to
        // write and only the caller is told, if it still exists.
        if (!result.kept()) {
            if (guard)
                done({Outcome::NotKept, OfflineWrite::notKeptMessage()});
            return;
        }
        if (!logTitle.isEmpty() && result.reply.answered())
            logAnswerBlock(logTitle, result.reply);
        if (result.sent()) {
            // An answer that is not a JSON object still counts as sent, but leaves no AllIndate
            // behind.
            if (result.answer.is_object()) {
                // contains() has to come first, because operator[] on a const Json must not be
                // given a missing key. The conditional makes a temporary Json, which the const
                // reference keeps alive to the end of the block.
                const Json &upid = result.answer.contains("upid") ? result.answer["upid"] : Json();
                auto indate = std::make_shared<AllIndate>();
                // A missing or null upid falls back to the id that was sent. A string is taken as
                // it is, anything else as its JSON text, so the number 42 becomes "42".
                indate->upid = upid.is_null() ? id
                               : upid.is_string() ? JsonText::toQString(upid.get<std::string>())
                                                  : JsonText::toQString(upid.dump());
                indate->inid = id;
                auto indates = Boxes::getIndates();
                if (indates.ok() && indates.value().add(indate).ok())
                    Log::ok(QStringLiteral("AllIndate créé avec upid: ") + *indate->upid);
                else
                    Log::warn(QStringLiteral("Erreur création AllIndate: ") + indates.errorString());
            }
        } else {
            // Three cases in order: the server answered with a status, the request failed without
            // an error text, or it failed with one.
            const QString error = result.reply.answered() ? QStringLiteral("Erreur serveur: %1").arg(result.reply.status)
                                  : result.reply.error.isEmpty() ? QStringLiteral("pas de connexion au serveur")
                                                                 : result.reply.error;
            Log::error(QStringLiteral("Erreur lors de la sauvegarde: ") + error);
            if (result.outcome == OfflineWrite::Outcome::Queued)
                Log::ok(QStringLiteral("AllUpdate créé pour synchronisation ultérieure"));
            else
                Log::error(QStringLiteral("Erreur création AllUpdate: mise en attente impossible"));
        }
        // Everything above concerns stored data and the log and must run even when the form is
        // gone; from here on only the caller's report is left.
        if (!guard)
            return;
        SaveResult saved;
        // A result that was kept but is neither sent nor lost can only be waiting in the queue.
        saved.outcome = result.sent() ? Outcome::Sent
                        : result.outcome == OfflineWrite::Outcome::Lost ? Outcome::Lost
                                                                        : Outcome::Queued;
        if (!result.sent())
            saved.error = result.reply.answered() ? QStringLiteral("Erreur serveur: %1").arg(result.reply.status)
                                                  : result.reply.error;
        // Replaces the server or network text set just above, as the message for a lost change
        // matters more to the user than its cause.
        if (saved.outcome == Outcome::Lost)
            saved.error = OfflineWrite::lostMessage();
        done(saved);
        },
        writeOptions);
}

} // namespace ConventionForm

namespace {

// Returns the card for the caller to place and hands back, through `inner`, the layout to which
// the caller adds the fields below the heading.
QFrame *createConventionCard(const QString &icon, const QString &title, const QString &subtitle, QVBoxLayout **inner,
                             QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("formCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 16);
    auto *head = new QHBoxLayout;
    QLabel *badge = Style::label(icon, Style::Tone::Accent, 16, Style::Weight::Normal, card);
    badge->setFixedSize(34, 34);
    badge->setAlignment(Qt::AlignCenter);
    Style::setSurface(badge, Style::Surface::Tinted);
    head->addWidget(badge);
    head->addWidget(conventionColumn({{title, Style::Tone::Text, 15, Style::Weight::Bold}, {subtitle, Style::Tone::Hint}}, card), 1);
    layout->addLayout(head);
    *inner = layout;
    return card;
}

} // namespace

// The delegated constructor builds no widgets, so the form is built here, with no edited record,
// and opens as a new convention dated today.
CreateConvention::CreateConvention(QWidget *parent) : CreateConvention(Texts(), std::nullopt, parent)
{
    buildForm();
}

// Only keeps the texts and the record. Whoever uses this constructor must call buildForm() before
// any field is touched; an `edited` record then makes the form fill itself and save as an update.
CreateConvention::CreateConvention(const Texts &texts, std::optional<AllConvention> edited, QWidget *parent)
    : QWidget(parent), m_texts(texts), m_edited(std::move(edited))
{
    setObjectName(QStringLiteral("CreateConvention"));
    Style::setSurface(this, Style::Surface::Page);
}

CreateConvention::~CreateConvention() = default;

// Puts caption, input and hidden error label into the layout, in that order. `required` only adds
// the star to the caption; the check itself is in validate(). A ready-made input, such as a masked
// one, can be passed as `edit`, otherwise a plain one is created.
QLineEdit *CreateConvention::buildTextField(QVBoxLayout *into, const QString &name, const QString &label,
                                            const QString &hint, bool required, QLineEdit *edit)
{
    QLabel *caption = Style::label(required ? label + QStringLiteral(" *") : label, Style::Tone::Secondary, 12,
                                   Style::Weight::Normal, this);
    into->addWidget(caption);
    if (!edit)
        edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    into->addWidget(edit);
    QLabel *error = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, this);
    error->setObjectName(name + QStringLiteral("Error"));
    error->hide();
    into->addWidget(error);
    // Links the input to its label, so that setFieldError() needs only the input. It is stored as
    // QObject * and must be read back as that same type.
    edit->setProperty("errorLabel", QVariant::fromValue<QObject *>(error));
    return edit;
}

// An empty message clears and hides the label, so a corrected field loses its error at the next
// validation. An input without a linked label is ignored.
void CreateConvention::setFieldError(QLineEdit *edit, const QString &message)
{
    auto *error = qobject_cast<QLabel *>(edit->property("errorLabel").value<QObject *>());
    if (!error)
        return;
    error->setText(message);
    error->setVisible(!message.isEmpty());
}

// Builds the page from top to bottom and puts the values in last. The order matters for the date,
// whose button takes its caption from the field's change signal and so must be connected before
// the first text is set.
void CreateConvention::buildForm()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("formBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 10, 16, 10);
    m_back = conventionBarButton(QStringLiteral("←"), bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    barLayout->addWidget(m_back);
    barLayout->addWidget(Style::label(m_texts.title, Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar), 1);
    root->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("formPage"));
    auto *pageOuter = new QHBoxLayout(page);
    auto *column = new QWidget(page);
    column->setMaximumWidth(800);
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(14);
    pageOuter->addWidget(column);

    QVBoxLayout *main = nullptr;
    layout->addWidget(createConventionCard(QStringLiteral("ℹ"), QStringLiteral("Informations principales"), QString(), &main, column));
    m_structure = buildTextField(main, QStringLiteral("structureField"), QStringLiteral("Structure"),
                                 QStringLiteral("Nom de la structure"), true);
    auto *pair = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    m_telephone = new MaskedLineEdit(QStringLiteral("00 000 00 00"), this);
    m_telephone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    buildTextField(left, QStringLiteral("telephoneField"), QStringLiteral("Téléphone"), QStringLiteral("00 000 00 00"), true, m_telephone);
    m_date = new MaskedLineEdit(QStringLiteral("00-00-0000"), this);
    // This field is never shown: it holds the date text that is validated and saved, while the
    // button beside it displays that text and opens the picker.
    m_date->setReadOnly(true);
    right->addWidget(Style::label(QStringLiteral("Date *"), Style::Tone::Secondary, 12, Style::Weight::Normal, this));
    m_dateButton = Style::button(QString(), Style::Button::Subtle, this);
    m_dateButton->setObjectName(QStringLiteral("dateButton"));
    connect(m_dateButton, &QPushButton::clicked, this, [this] { selectDate(); });
    right->addWidget(m_dateButton);
    m_date->setObjectName(QStringLiteral("dateField"));
    m_date->setPlaceholderText(QStringLiteral("jj-mm-aaaa"));
    m_date->hide();
    QLabel *dateError = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, this);
    dateError->setObjectName(QStringLiteral("dateFieldError"));
    dateError->hide();
    right->addWidget(dateError);
    // The date does not go through buildTextField(), so its error label is linked by hand; without
    // this setFieldError() would show nothing for it.
    m_date->setProperty("errorLabel", QVariant::fromValue<QObject *>(dateError));
    // The mask sets the text again inside the first change: read it back.
    connect(m_date, &QLineEdit::textChanged, this, [this] {
        const QString text = m_date->text();
        m_dateButton->setText(QStringLiteral("▦  ") + (text.isEmpty() ? QStringLiteral("jj-mm-aaaa") : text) + QStringLiteral("   ▾"));
    });
    pair->addLayout(left, 1);
    pair->addLayout(right, 1);
    main->addLayout(pair);
    m_adresse = buildTextField(main, QStringLiteral("adresseField"), QStringLiteral("Adresse"), QStringLiteral("Adresse complète"), true);
    // Extra inputs land at the end of the main card, below the address. The referent, notes and
    // save widgets are created further down, so they cannot be used from here.
    addExtraInputs(main);

    QVBoxLayout *referent = nullptr;
    layout->addWidget(createConventionCard(QStringLiteral("☺"), QStringLiteral("Référent"), QStringLiteral("Informations optionnelles"),
                                           &referent, column));
    m_nomReferent = buildTextField(referent, QStringLiteral("nomReferentField"), QStringLiteral("Nom du référent"),
                                   QStringLiteral("Nom complet"), false);
    auto *pair2 = new QHBoxLayout;
    auto *left2 = new QVBoxLayout;
    auto *right2 = new QVBoxLayout;
    m_emailReferent = buildTextField(left2, QStringLiteral("emailReferentField"), QStringLiteral("Email"),
                                     QStringLiteral("referent@exemple.com"), false);
    m_telephoneReferent = new MaskedLineEdit(QStringLiteral("00 000 00 00"), this);
    buildTextField(right2, QStringLiteral("telephoneReferentField"), QStringLiteral("Téléphone"), QStringLiteral("00 000 00 00"),
                   false, m_telephoneReferent);
    pair2->addLayout(left2, 1);
    pair2->addLayout(right2, 1);
    referent->addLayout(pair2);

    QVBoxLayout *notes = nullptr;
    layout->addWidget(createConventionCard(QStringLiteral("✎"), QStringLiteral("Notes"), QStringLiteral("Informations supplémentaires"),
                                           &notes, column));
    m_notes = new QTextEdit(this);
    m_notes->setObjectName(QStringLiteral("notesField"));
    m_notes->setPlaceholderText(QStringLiteral("Informations supplémentaires..."));
    // The notes are saved with toPlainText(), so pasted formatting would be lost anyway.
    m_notes->setAcceptRichText(false);
    // Room for four lines of text plus 20 pixels: a line spacing of 16 gives a height of 84.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 4 + 20);
    notes->addWidget(m_notes);

    m_save = Style::button(m_texts.buttonIcon + QStringLiteral("  ") + m_texts.button, Style::Button::Primary, column);
    m_save->setObjectName(QStringLiteral("saveButton"));
    connect(m_save, &QPushButton::clicked, this, [this] { saveConvention(); });
    layout->addWidget(m_save);
    layout->addStretch(1);
    scroll->setWidget(page);
    root->addWidget(scroll, 1);

    // Either branch sets the date text, which also gives the date button its first caption.
    if (m_edited)
        fillFrom(*m_edited);
    else
        m_date->setText(Clock::today().toString(QStringLiteral("dd-MM-yyyy")));
}

// Absent values become empty fields. Going the other way, saveConvention() turns blank optional
// fields back into absent ones.
void CreateConvention::fillFrom(const AllConvention &record)
{
    m_structure->setText(record.structure.value_or(QString()));
    m_telephone->setText(record.telephone.value_or(QString()));
    m_adresse->setText(record.adresse.value_or(QString()));
    // A stored date that does not read is shown as it stands, through the
    // date mask.
    const QString stored = record.dateconvention.value_or(QString());
    const std::optional<QDateTime> when = Dates::read(stored);
    // The field uses day first, so 5 March 2024 is shown as "05-03-2024", the form that
    // storedDate() reads back on saving.
    m_date->setText(when ? when->date().toString(QStringLiteral("dd-MM-yyyy")) : stored);
    m_nomReferent->setText(record.nomreferent.value_or(QString()));
    m_emailReferent->setText(record.emailreferent.value_or(QString()));
    m_telephoneReferent->setText(record.telephonereferent.value_or(QString()));
    m_notes->setPlainText(record.notes.value_or(QString()));
}

void CreateConvention::selectDate()
{
    if (m_saving)
        return;
    // The field holds the mask's form, written by this form or typed.
    const QDate initial = Dates::readTypedDay(m_date->text()).value_or(Clock::today());
    // The picker answers through a callback, by which time the form may have been destroyed. No
    // date in the answer leaves the field as it was.
    QPointer<CreateConvention> self(this);
    DatePicker::pick(this, initial, QDate(2000, 1, 1), QDate(2100, 1, 1), [self](const std::optional<QDate> &date) {
        if (self && date)
            self->m_date->setText(date->toString(QStringLiteral("dd-MM-yyyy")));
    });
}

// All checks run before the results are combined, so the user sees every error at once.
// checkExtraInputs() has its own line for the same reason: inside the && chain an earlier error
// would skip it.
bool CreateConvention::validate()
{
    const QString structure = ConventionForm::checkRequired(m_structure->text(), QStringLiteral("Le nom de la structure est requis"));
    const QString phone = ConventionForm::checkPhone(m_telephone->text());
    const QString date = ConventionForm::checkRequired(m_date->text(), QStringLiteral("La date est requise"));
    const QString adresse = ConventionForm::checkRequired(m_adresse->text(), QStringLiteral("L'adresse est requise"));
    const QString email = ConventionForm::checkEmail(m_emailReferent->text());
    setFieldError(m_structure, structure);
    setFieldError(m_telephone, phone);
    setFieldError(m_date, date);
    setFieldError(m_adresse, adresse);
    setFieldError(m_emailReferent, email);
    const bool extra = checkExtraInputs();
    return structure.isEmpty() && phone.isEmpty() && date.isEmpty() && adresse.isEmpty() && email.isEmpty() && extra;
}

// Locks or unlocks the whole form, back button included. Inputs added outside buildForm()'s own
// fields must be listed in m_lockedWhileSaving to be locked with it.
void CreateConvention::setSaving(bool saving)
{
    m_saving = saving;
    // The list's type is written out because the widgets have different pointer types, from which
    // none could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{m_structure, m_telephone, m_adresse, m_nomReferent, m_emailReferent,
                                                      m_telephoneReferent, m_notes, m_back, m_dateButton, m_save})
        w->setEnabled(!saving);
    for (QWidget *w : std::as_const(m_lockedWhileSaving))
        w->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("…") : m_texts.buttonIcon + QStringLiteral("  ") + m_texts.button);
}

// Validates, locks the form, fills a record from the fields and passes it to
// ConventionForm::save(). Each path that leaves the form open after the lock must call
// setSaving(false), or it stays unusable.
void CreateConvention::saveConvention()
{
    if (m_saving)
        return;
    if (!validate()) {
        showSnackBar(this, QStringLiteral("Veuillez corriger les erreurs dans le formulaire"), SnackBar::Kind::Warning, 2000);
        return;
    }
    setSaving(true);
    ConventionForm::SaveOptions options;
    options.logTitle = m_texts.logTitle;
    std::shared_ptr<AllConvention> record;
    if (m_edited) {
        // The stored record as it is now (a synchronisation may have changed
        // members the form does not show), changed in place under its key.
        if (auto box = Boxes::getConventions(); box.ok()) {
            for (const auto &[key, stored] : box.value().toMap()) {
                if (stored && stored->convid == m_edited->convid) {
                    // Works on a copy, so the object held by the box is not altered if
                    // completeRecord() refuses below.
                    record = std::make_shared<AllConvention>(*stored);
                    options.key = key;
                    break;
                }
            }
        }
        if (!record) // no longer stored: appended again, as it was opened
            record = std::make_shared<AllConvention>(*m_edited);
        // The convention keeps its convid, while the change gets a new id of its own.
        options.action = QStringLiteral("update");
        options.changeId = BusinessId::nextText();
    } else {
        record = std::make_shared<AllConvention>();
        record->convid = BusinessId::nextText();
    }
    record->structure = m_structure->text().trimmed();
    record->telephone = m_telephone->text().trimmed();
    record->adresse = m_adresse->text().trimmed();
    // validate() only requires that the date is not empty, so text that does not read as a day can
    // get here; it is then kept as typed, with a warning in the log.
    if (const auto stored = ConventionForm::storedDate(m_date->text())) {
        record->dateconvention = *stored;
    } else {
        Log::warn(QStringLiteral("Erreur parsing date: ") + m_date->text());
        record->dateconvention = m_date->text();
    }
    // A field the user has emptied becomes absent, which also removes the value an edited record
    // had before.
    auto optional = [](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    record->nomreferent = optional(m_nomReferent->text());
    record->emailreferent = optional(m_emailReferent->text());
    record->telephonereferent = optional(m_telephoneReferent->text());
    record->notes = optional(m_notes->toPlainText());
    // Runs after the form's own fields are set, so it sees their new values. Any text it returns
    // is a refusal, and as nothing has been stored yet, unlocking the form is enough to undo the
    // attempt.
    if (const QString refused = completeRecord(*record); !refused.isEmpty()) {
        Log::error(QStringLiteral("Erreur lors de la sauvegarde: ") + refused);
        setSaving(false);
        showFailure(refused);
        return;
    }

    QPointer<CreateConvention> self(this);
    ConventionForm::save(record, options, this, [self](const ConventionForm::SaveResult &result) {
        // When the form is gone or no longer on screen there is nothing to unlock, and a pop could
        // close another page. The record itself has been dealt with in save().
        if (!self || !StillShown::isShown(self))
            return;
        if (result.outcome == ConventionForm::Outcome::NotStored) {
            self->setSaving(false);
            self->showFailure(result.error);
            return;
        }
        if (result.outcome == ConventionForm::Outcome::NotKept) {
            // Taken back: the form stays as typed, to save it again.
            self->setSaving(false);
            WhenKept::tellNotKept(self);
            return;
        }
        // Stored (and sent or queued): the form is done, a second press
        // would only make a second convention.
        if (result.outcome == ConventionForm::Outcome::Sent)
            showSnackBar(self, QStringLiteral("✓ ") + self->m_texts.success, SnackBar::Kind::Success, 2000);
        else if (result.outcome == ConventionForm::Outcome::Lost)
            showSnackBar(self, result.error, SnackBar::Kind::Error, 5000);
        else
            showSnackBar(self, self->m_texts.queued, SnackBar::Kind::Warning, 3000);
        // The form is left locked on this path. The value true tells whoever opened the page that
        // a convention was saved; the back button pops without it.
        if (Navigator *nav = Navigator::of(self))
            nav->pop(true);
    });
}

// Drops a leading "Exception: ", which is 11 characters long, so that the user sees only the
// message after it.
void CreateConvention::showFailure(const QString &error)
{
    QString text = error;
    if (text.startsWith(QLatin1String("Exception: ")))
        text = text.mid(11);
    showSnackBar(this, text, SnackBar::Kind::Error, 3000);
}
