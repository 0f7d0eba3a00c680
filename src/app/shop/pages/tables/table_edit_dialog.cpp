/*
 * Builds the dialog that edits a table's number of covers and shows the QR code of its order link,
 * and registers a door that opens it from a table id. Saving runs in two stages: save() checks the
 * typed text and locks the button, then updateTable() changes the shared record in place, stores
 * it and submits the change for sending. The result comes back through one of two callbacks: one
 * closes the dialog and tells the opener, the other unlocks it with the typed covers still there.
 * The QR card is separate from saving: it is built once with the dialog, and downloading captures
 * that same card as a picture.
 */
#include "shop/pages/tables/table_edit_dialog.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/share/file_opener.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "services/offline_write.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/tables_write.h"
#include "shop/pages/tables/tabale.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigation/screen_doors.h"
#include "ui/pictures/qr_code_view.h"
#include "ui/pictures/widget_capture.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The restaurant's dine-in room changes a table's covers through this dialog.
const bool tableEditDoorInstalled = [] {
    // The door runs this function at each opening, so the stored tables are read at that moment
    // and not when the door is installed. It returns a dialog without a parent, or null when the
    // box can't be read or holds no such table.
    ScreenDoors::install(ScreenDoors::Door::TableEdit, [](const QString &tabid) -> QWidget * {
        auto box = Boxes::getTabales();
        // An empty id has to be refused here: a table without a tabid compares as an empty string
        // in the loop below, so it would match.
        if (!box.ok() || tabid.isEmpty())
            return nullptr;
        for (const auto &table : box.value().values()) {
            if (table && table->tabid.value_or(QString()) == tabid) {
                // The door has no saved callback to give, hence the empty one, which save() tests
                // before calling. Without a shop id in the session the dialog gets an empty string
                // and shows no QR card.
                auto *dialog = new TableEditDialog(table, CurrentSession::shopId().value_or(QString()), {});
                dialog->setMaximumWidth(520);
                return dialog;
            }
        }
        return nullptr;
    });
    // The value itself carries nothing: initialising this constant is what makes the installation
    // run at program start.
    return true;
}();

// A text of the look; sizes in pixels.
QLabel *editDialogLabel(const QString &text, int pixelSize, bool bold, QWidget *parent,
                        Style::Tone tone = Style::Tone::Text)
{
    return Style::label(text, tone, pixelSize, bold ? Style::Weight::Bold : Style::Weight::Normal, parent);
}

// The number of the table in a pale square on the brand header.
class EditDialogSquare : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own, since a
            // widget takes only one active painter at a time. The square is painted first so that
            // the number lands on top of it.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.24));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        QLabel::paintEvent(event);
    }
};

// The card of the code as paper: it is what the download captures, so it
// stays black on white whatever the mode.
class EditDialogPaper : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::printColor(PrintRole::Rule), 1));
        p.setBrush(AppTheme::printColor(PrintRole::Paper));
        // The half-pixel inset keeps the one-pixel border wholly inside the widget: at a width of
        // 200 the stroke is centred on 0.5 and 199.5. Without it half of the line would be cut
        // off, on screen and in the captured picture.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// Labels for the paper card take print colours instead of a theme tone, so they stay readable on
// the card in both modes. Plain text format shows a table number holding markup characters as it
// is written.
QLabel *editDialogInk(const QString &text, int pixelSize, bool bold, PrintRole ink, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    Style::setFont(label, pixelSize, bold ? Style::Weight::Bold : Style::Weight::Normal);
    Style::setColors(label, AppTheme::printColor(ink));
    return label;
}

} // namespace

// The table must not be null, as it is read straight away. The parameter has been moved from by
// the time the body runs, so the code below goes through m_table.
TableEditDialog::TableEditDialog(std::shared_ptr<AllTabale> table, const QString &shopId, std::function<void()> saved,
                                 QWidget *parent)
    : QWidget(parent), m_table(std::move(table)), m_shopId(shopId), m_saved(std::move(saved))
{
    setObjectName(QStringLiteral("TableEditDialog"));
    // Worked out once and used for the header, the shared-number warning, the chip and the link,
    // so these agree with each other.
    const QString number = Tabale::tableDisplayNumber(*m_table);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("tableEditHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *headerLayout = new QHBoxLayout(header);
    auto *square = new EditDialogSquare(number, header);
    Style::setTone(square, Style::Tone::OnPrimary);
    Style::setFont(square, 19, Style::Weight::Bold);
    square->setFixedSize(44, 44);
    square->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(square);
    auto *titles = new QVBoxLayout;
    titles->addWidget(editDialogLabel(QStringLiteral("Table N° ") + number, 17, true, header, Style::Tone::OnPrimary));
    titles->addWidget(editDialogLabel(QStringLiteral("Modifier les informations"), 12, false, header, Style::Tone::OnPrimary));
    headerLayout->addLayout(titles, 1);
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::OnBrand, header);
    close->setObjectName(QStringLiteral("tableEditClose"));
    close->setFixedSize(36, 36);
    headerLayout->addWidget(close);
    layout->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    // The add form's warning, for a number two stored tables already share.
    if (Tabale::displayNumberUses().value(number) > 1) {
        // The count takes in every stored table with this number, the edited one included, so 1 is
        // the normal case and the warning starts at 2.
        auto *sameNumber = editDialogLabel(
            QStringLiteral("Une autre table porte aussi le numéro %1 : leurs QR codes mènent à la même table "
                           "et un serveur peut les confondre.")
                .arg(number),
            13, false, body, Style::Tone::Warning);
        sameNumber->setObjectName(QStringLiteral("numeroWarning"));
        sameNumber->setWordWrap(true);
        bodyLayout->addWidget(sameNumber);
    }
    bodyLayout->addWidget(editDialogLabel(QStringLiteral("Nombre de couverts"), 14, false, body, Style::Tone::Secondary));
    m_covers = new QLineEdit(m_table->nbc.value_or(QString()), body);
    m_covers->setObjectName(QStringLiteral("editNbcField"));
    m_covers->setPlaceholderText(QStringLiteral("Ex: 4"));
    // Only digits and spaces can be typed, which keeps out signs and decimal points. Empty text
    // and inner spaces still pass, so save() checks the value again.
    m_covers->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), m_covers));
    bodyLayout->addWidget(m_covers);
    // The link needs a shop id. Without one neither the card nor the download button is built, and
    // downloadQr() relies on the missing card to stop early.
    if (!m_shopId.isEmpty()) {
        m_qrCard = new EditDialogPaper(body);
        m_qrCard->setObjectName(QStringLiteral("qrCard"));
        auto *card = new QVBoxLayout(m_qrCard);
        auto *chip = editDialogInk(QStringLiteral("Table N° ") + number, 13, true, PrintRole::Ink, m_qrCard);
        chip->setAlignment(Qt::AlignCenter);
        card->addWidget(chip);
        auto *qr = new QrCodeView(m_qrCard, BarcodeImage::QrLevel::M);
        qr->setObjectName(QStringLiteral("qrCardCode"));
        qr->setFixedSize(140, 140);
        // The link carries the display number, not the tabid, which is why two tables with the
        // same number get the same code.
        qr->setText(Tabale::qrUrlFor(m_shopId, number));
        card->addWidget(qr, 0, Qt::AlignHCenter);
        auto *scan = editDialogInk(QStringLiteral("Scanner pour commander"), 12, false, PrintRole::SecondaryInk, m_qrCard);
        scan->setAlignment(Qt::AlignCenter);
        card->addWidget(scan);
        bodyLayout->addWidget(m_qrCard, 0, Qt::AlignHCenter);
        m_downloadButton = Style::button(QStringLiteral("⬇ Télécharger le QR code"), Style::Button::Outlined, body);
        m_downloadButton->setObjectName(QStringLiteral("downloadQrButton"));
        bodyLayout->addWidget(m_downloadButton);
        connect(m_downloadButton, &QPushButton::clicked, this, [this] { downloadQr(); });
    }
    // The body was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    m_saveButton = Style::button(QStringLiteral("Enregistrer"), Style::Button::Primary, this);
    m_saveButton->setObjectName(QStringLiteral("saveTableButton"));
    layout->addWidget(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(close, &QPushButton::clicked, this, [this] { closeDialog(); });
}

// Opens the dialog in a modal layer over the context's window. The size limits are set before the
// layer opens and come from the window's size at that moment; without a context none is set.
TableEditDialog *TableEditDialog::open(QWidget *context, std::shared_ptr<AllTabale> table, const QString &shopId,
                                       std::function<void()> saved)
{
    auto *dialog = new TableEditDialog(std::move(table), shopId, std::move(saved));
    const QWidget *window = context ? context->window() : nullptr;
    // A window narrower than 600 leaves the dialog's width unlimited.
    if (window && window->width() >= 600)
        dialog->setMaximumWidth(520);
    // For example, a window 800 high limits the dialog to 736.
    if (window)
        dialog->setMaximumHeight(int(window->height() * 0.92));
    // The guard makes the returned pointer null, not dangling, if the dialog is destroyed before
    // the opening call returns.
    QPointer<TableEditDialog> guard(dialog);
    ModalDialog::open(context, dialog);
    return guard;
}

void TableEditDialog::closeDialog()
{
    // Closing goes through the modal layer that holds the dialog; outside such a layer this does
    // nothing.
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done();
}

void TableEditDialog::save()
{
    // A second call while a write is under way is dropped, so one press can't submit the change
    // twice.
    if (m_saving)
        return;
    const QString covers = m_covers->text().trimmed();
    QString message;
    bool ok = false;
    // The accepted range is 1 to 50: "0" gets the second message, "51" the third, and "50" passes.
    // "1 2" gets past the field's validator but fails to convert, so it gets the second message
    // too. What goes on to updateTable() is the trimmed text, not this number, so "04" is stored
    // as "04".
    const int value = covers.toInt(&ok);
    if (covers.isEmpty())
        message = QStringLiteral("Veuillez saisir le nombre de couverts");
    else if (!ok || value <= 0)
        message = QStringLiteral("Le nombre doit être supérieur à 0");
    else if (value > 50)
        message = QStringLiteral("Le nombre ne peut pas dépasser 50");
    if (!message.isEmpty()) {
        SnackBars::error(this, message);
        return;
    }
    m_saving = true;
    m_saveButton->setEnabled(false);
    m_saveButton->setText(QStringLiteral("Enregistrement..."));
    // The callbacks may run after the dialog is gone, so they hold this guard and test it before
    // touching a member.
    QPointer<TableEditDialog> self(this);
    updateTable(
        covers,
        [self] {
        if (!self)
            return;
        self->m_saving = false;
        // Copied out first because closing may destroy the dialog and its m_saved with it; the
        // copy can still be called afterwards.
        const std::function<void()> saved = self->m_saved;
        self->closeDialog();
        if (saved)
            saved();
        },
        [self] {
        // Taken back: the dialog stays with the covers as typed.
        if (!self)
            return;
        self->m_saving = false;
        self->m_saveButton->setEnabled(true);
        self->m_saveButton->setText(QStringLiteral("Enregistrer"));
        WhenKept::tellNotKept(self);
    });
}

// Calls exactly one callback on each path. `refused` is kept for a change that submit() did not
// keep; `finished` ends the other paths, the early exits included, so it means the attempt is over
// and not that the server has the change.
void TableEditDialog::updateTable(const QString &covers, std::function<void()> finished, std::function<void()> refused)
{
    const Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    const QString device = extractDeviceId(CurrentSession::device(prefs));
    // Messages go to the parent where there is one, because finished() closes the dialog right
    // after they are shown.
    QWidget *host = parentWidget() ? parentWidget() : this;
    if (!token || !shopId) {
        SnackBars::error(host, QStringLiteral("Erreur: Données manquantes"));
        finished();
        return;
    }
    // The current point of sale comes first and the table's own is used only when there is none. A
    // current id that is present but empty does not fall back: it leaves withPointDeVente false,
    // so the record keeps its value and the id is not sent.
    std::optional<QString> pointDeVente = PointDeVenteScope::getCurrentPointDeVenteId();
    if (!pointDeVente)
        pointDeVente = m_table->pointDeVenteId;
    Log::write(QStringLiteral("🔍 [Table] Mise à jour - Point de vente ID: ") + pointDeVente.value_or(QStringLiteral("null")));
    const bool withPointDeVente = pointDeVente && !pointDeVente->isEmpty();
    // Changed where the tables' screen reads it; put back when the disk
    // refuses the turn.
    const AllTabale before = *m_table;
    m_table->nbc = covers;
    m_table->date = Dates::recordText(Clock::now());
    if (withPointDeVente)
        m_table->pointDeVenteId = pointDeVente;
    const StoreStatus saved = m_table->save();
    if (!saved.ok()) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour de la table: ") + saved.errorString());
        SnackBars::error(host, QStringLiteral("Erreur: ") + FailureText::forUser(saved.errorString()));
        finished();
        return;
    }
    // Only a whole-number key is sent, so a key of 7 gives 7 in the row and "7" in keyp. A text
    // key or no key gives 0, and the tabid is then what names the table.
    const quint32 key = m_table->key() && !m_table->key()->isText() ? m_table->key()->integer() : 0;
    const QString numero = Tabale::tableDisplayNumber(*m_table);
    Json row = Json::object();
    row["tabid"] = JsonText::toStd(m_table->tabid.value_or(QString()));
    row["key"] = qint64(key);
    row["nbc"] = JsonText::toStd(covers);
    row["date"] = JsonText::toStd(Dates::recordText(Clock::now()));
    row["auteur"] = JsonText::toStd(*token);
    row["numero"] = JsonText::toStd(numero);
    if (withPointDeVente)
        row["pointDeVenteId"] = JsonText::toStd(*pointDeVente);
    RecordChange change;
    // Each save gets an id of its own, so two edits of the same table are two separate changes.
    change.upid = BusinessId::nextText();
    change.auteur = *token;
    change.table = QStringLiteral("tabale");
    change.action = QStringLiteral("update");
    change.keyp = QString::number(key);
    change.data = Json::array({row});
    ApiRequest request = ApiRequest::multipart(QStringLiteral("tabales&update=yes"));
    // These plain fields repeat values that the row in the envelope also holds, so a change to one
    // has to be made in both places.
    request.field(QStringLiteral("tabid"), m_table->tabid.value_or(QString()))
        .field(QStringLiteral("nbc"), covers)
        .field(QStringLiteral("numero"), numero)
        .field(QStringLiteral("shopid"), *shopId)
        .field(QStringLiteral("token"), *token);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    if (withPointDeVente)
        request.field(QStringLiteral("pointDeVenteId"), *pointDeVente);
    // The envelope is turned into text here, so the change must be complete by now: a field set on
    // it later would be missing from the request.
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    OfflineWriteOptions options;
    // A JSON answer that holds its upid as text, and does not say it failed.
    options.accept = [](const ApiReply &reply, const Json &answer) {
        return OfflineWrite::acceptsUpid(reply, answer) && TablesWrite::confirmsUpid(reply, answer);
    };
    options.acknowledgementInid = BusinessId::nextText();
    options.logName = QStringLiteral("tabale");
    QPointer<QWidget> hostGuard(host);
    // The callback holds the record itself and not the dialog, so the old values can be put back
    // even when the dialog no longer exists.
    std::shared_ptr<AllTabale> table = m_table;
    OfflineWrite::submit(
        change, request, this,
        [hostGuard, finished, refused, table, before](const OfflineWrite::Result &result) {
        QWidget *where = hostGuard ? hostGuard.data() : nullptr;
        // The three fields restored are the ones this method changes on the record. A further
        // field changed above has to be added here, or it would keep its new value after a
        // refusal.
        if (!result.kept()) {
            table->nbc = before.nbc;
            table->date = before.date;
            table->pointDeVenteId = before.pointDeVenteId;
            refused();
            return;
        }
        // The order of the tests matters: sent first, then lost, and only then is the reply read
        // to tell being offline, with no answer and no error text, from the rest. All four
        // branches end in finished().
        if (result.sent()) {
            Log::write(QStringLiteral("✅ Table mise à jour avec succès: ") + JsonText::textOf(result.answer, "upid"));
            SnackBars::success(where, QStringLiteral("Table mise à jour avec succès"));
        } else if (result.outcome == OfflineWrite::Outcome::Lost) {
            Log::write(QStringLiteral("❌ Erreur lors de la mise à jour de la table: file d'attente indisponible"));
            SnackBars::error(where, OfflineWrite::lostMessage());
        } else if (!result.reply.answered() && result.reply.error.isEmpty()) {
            Log::write(QStringLiteral("⚠️ Pas de connexion Internet, sauvegarde locale"));
            SnackBars::warning(where, QStringLiteral("Table sauvegardée localement (hors ligne)"));
        } else {
            // What is left is an answer that was not accepted or a reply with an error text. The
            // status goes to the log, while the user is told only that sending will come later.
            Log::write(QStringLiteral("❌ Erreur serveur: %1").arg(result.reply.status));
            SnackBars::warning(where, QStringLiteral("Table mise à jour localement, elle sera envoyée plus tard"));
        }
        finished();
        },
        options);
}

void TableEditDialog::downloadQr()
{
    // The card is null when the dialog was built without a shop id; the flag drops a second call
    // during a download.
    if (m_downloading || !m_qrCard)
        return;
    m_downloading = true;
    m_downloadButton->setText(QStringLiteral("Téléchargement..."));
    // The whole card is captured, not just the code, so the picture also carries the table number
    // and the scan caption.
    const QByteArray png = WidgetCapture::capturePng(m_qrCard, 2.0);
    // Every exit from here on has to call this, or m_downloading stays true and later presses are
    // ignored. Capturing the bare `this` works because it is only called before the method
    // returns.
    auto done = [this] {
        m_downloading = false;
        m_downloadButton->setText(QStringLiteral("⬇ Télécharger le QR code"));
    };
    if (png.isEmpty()) {
        done();
        return;
    }
    // Table 12 gives "qrcode-table-12.png". The number comes from the record, so the name goes
    // through SafeFileName, with a fixed name to fall back on, before it becomes a path.
    const QString name = QStringLiteral("qrcode-table-") + Tabale::tableDisplayNumber(*m_table) + QStringLiteral(".png");
    const QString path = SafeFileName::inside(ShareSheet::exportsDir(), name, QStringLiteral("qrcode-table.png"));
    QString error;
    // An empty path skips the write, which leaves `error` empty; that is why the message below
    // picks its own text for that case.
    if (path.isEmpty() || !OwnFiles::replace(path, png, QStringLiteral("[Tables]"), &error)) {
        SnackBars::error(
            this,
            QStringLiteral("Erreur: ")
                + (path.isEmpty() ? QStringLiteral("nom de fichier refusé") : FailureText::forUser(error)));
        done();
        return;
    }
    // Set only once the picture is written, so a failed download leaves the previous path in
    // place.
    m_lastQrPath = path;
    FileOpener::open(path);
    SnackBars::success(this, QStringLiteral("QR code enregistré"));
    done();
}
