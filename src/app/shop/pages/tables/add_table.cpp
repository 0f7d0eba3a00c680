/*
 * Shows the form that adds a restaurant table, checks its covers, stores the record locally and
 * then hands it to the offline write service. Pressing the button runs submit(), which validates
 * and marks the form busy before addTable() does the storing and sending. The busy flag stays up
 * until addTable() gives up or the write's outcome arrives. One identifier, drawn when the form
 * opens, serves as table id, change id and acknowledgement id, so a repeated press concerns the
 * same table. Sent and queued outcomes close the form, the other two leave it open.
 */
#include "shop/pages/tables/add_table.h"
#include "shop/pages/tables/tabale.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/tables_write.h"
#include "ui/app_theme.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QLabel>
#include <QSet>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Counts the tables of the whole box, whatever their point of sale. A box that doesn't open counts
// as 0, so the proposed number then starts from 1.
int addTableCount()
{
    auto box = Boxes::getTabales();
    return box.ok() ? int(box.value().length()) : 0;
}

// The numbers the room's tables are shown by, as the tables screen shows them.
QSet<QString> addTableNumbersInUse()
{
    // The numbers come from Tabale, so that "in use" means what a waiter reads on the cards,
    // including tables whose number isn't typed but derived.
    const QHash<QString, int> uses = Tabale::displayNumberUses();
    return QSet<QString>(uses.keyBegin(), uses.keyEnd());
}

// The next number after the count that no table shows yet.
QString addTableFreeNumber()
{
    // With three tables shown as 1, 2 and 4, the search starts at 3 + 1 = 4, finds it taken and
    // returns "5". Gaps below the count, such as 3 here, are not filled.
    const QSet<QString> used = addTableNumbersInUse();
    int n = addTableCount() + 1;
    while (used.contains(QString::number(n)))
        ++n;
    return QString::number(n);
}

// The grip at the top of the sheet, in the border colour of the mode.
class AddTableGrip : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    // The colour is asked for at each paint rather than stored, so the grip follows a change of
    // mode.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ColorRole::Border));
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }
};

} // namespace

// The identifier and the creation time are fixed here and not at the press, so every attempt made
// from this form carries the same two values.
AddTable::AddTable(QWidget *parent)
    : QWidget(parent), m_formId(BusinessId::nextText()), m_createdAt(Clock::now())
{
    setObjectName(QStringLiteral("AddTable"));
    auto *layout = new QVBoxLayout(this);
    auto *handle = new AddTableGrip(this);
    handle->setFixedSize(40, 4);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addWidget(Style::label(QStringLiteral("Ajouter une table"), Style::Tone::Text, 19, Style::Weight::Bold, this));
    layout->addWidget(Style::label(QStringLiteral("Numéro de table"), Style::Tone::Secondary, 14, Style::Weight::Medium, this));
    // The proposed number is set before textChanged is connected, so opening the form doesn't run
    // the duplicate check.
    m_numero = new QLineEdit(addTableFreeNumber(), this);
    m_numero->setObjectName(QStringLiteral("numeroField"));
    m_numero->setPlaceholderText(QStringLiteral("Ex: 1, Table A, T-01"));
    layout->addWidget(m_numero);
    // Two tables of one number are allowed, but a waiter would take one for the other: said at once.
    auto *sameNumber = new QLabel(this);
    sameNumber->setObjectName(QStringLiteral("numeroWarning"));
    sameNumber->setWordWrap(true);
    Style::setTone(sameNumber, Style::Tone::Warning);
    sameNumber->hide();
    layout->addWidget(sameNumber);
    // A snapshot taken when the form opens: typing is checked against it without reading the box
    // at each keystroke, but a table that arrives while the form is open isn't in it.
    const QSet<QString> used = addTableNumbersInUse();
    // The text is trimmed before the lookup, as addTable() trims it before storing, so " 4 " is
    // recognised as 4. The warning informs and doesn't block: submit() never looks at it.
    connect(m_numero, &QLineEdit::textChanged, sameNumber, [sameNumber, used](const QString &text) {
        const QString number = text.trimmed();
        const bool taken = !number.isEmpty() && used.contains(number);
        sameNumber->setText(taken ? QStringLiteral("Une table porte déjà le numéro %1 : choisissez-en un autre pour les distinguer.")
                                        .arg(number)
                                  : QString());
        sameNumber->setVisible(taken);
    });
    layout->addWidget(Style::label(QStringLiteral("Nombre de couverts"), Style::Tone::Secondary, 14, Style::Weight::Medium, this));
    m_nbc = new QLineEdit(this);
    m_nbc->setObjectName(QStringLiteral("nbcField"));
    m_nbc->setPlaceholderText(QStringLiteral("Ex: 4"));
    // Keeps signs, letters and spaces out while typing, but accepts an empty field and has no
    // upper limit; both are left to validateCovers().
    m_nbc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_nbc));
    layout->addWidget(m_nbc);
    m_nbcError = new QLabel(this);
    m_nbcError->setObjectName(QStringLiteral("nbcError"));
    Style::setTone(m_nbcError, Style::Tone::Error);
    m_nbcError->hide();
    layout->addWidget(m_nbcError);
    m_submit = Style::button(QStringLiteral("+ Ajouter une table"), Style::Button::Primary, this);
    m_submit->setObjectName(QStringLiteral("addTableSubmit"));
    layout->addWidget(m_submit);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
}

// Static and free of widgets, so the rule can be checked without a form. "1" and "50" pass, "0"
// and "51" don't.
QString AddTable::validateCovers(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir le nombre de chaises");
    bool ok = false;
    const int covers = text.toInt(&ok);
    // A number too long for an int, such as "99999999999", fails the conversion and gets this same
    // message rather than the one about 50.
    if (!ok || covers <= 0)
        return QStringLiteral("Le nombre doit être supérieur à 0");
    if (covers > 50)
        return QStringLiteral("Le nombre ne peut pas dépasser 50");
    return QString();
}

// The entry point of a press. A press during a running write is ignored, otherwise one form could
// launch two writes at once.
void AddTable::submit()
{
    if (m_busy)
        return;
    const QString message = validateCovers(m_nbc->text());
    // Message and field error are set on valid input too, which clears what an earlier refused
    // press left behind.
    m_nbcError->setText(message);
    m_nbcError->setVisible(!message.isEmpty());
    Style::setFieldError(m_nbc, !message.isEmpty());
    if (!message.isEmpty())
        return;
    // The flag must go up before addTable(), whose exits lower it again; raised afterwards, it
    // could undo an early exit and leave the button disabled.
    setBusy(true);
    addTable();
}

// Keeps flag, button state and caption in step. Each path out of addTable() that keeps the form
// open has to pass through here with false, or the user can't try again.
void AddTable::setBusy(bool busy)
{
    m_busy = busy;
    m_submit->setEnabled(!busy);
    m_submit->setText(busy ? QStringLiteral("Ajout en cours...") : QStringLiteral("+ Ajouter une table"));
}

// Listeners hear the result before the layer is told to finish. A form placed outside a modal
// layer just emits the signal and stays visible.
void AddTable::closeWith(bool saved)
{
    emit closedWith(saved);
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(saved);
}

// A failure to find the point of sale is logged and treated as having none, so it doesn't prevent
// adding the table.
std::optional<QString> AddTable::currentPointDeVenteId()
{
    try {
        return PointDeVenteScope::getCurrentPointDeVenteId();
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ [AddTable] Erreur récupération pointDeVenteId: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// Stores, then sends. The local record comes first so that the table exists on this device
// whatever the network does, and the request is then built from the stored record, not from the
// fields.
void AddTable::addTable()
{
    const Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    const QString device = extractDeviceId(CurrentSession::device(prefs));
    // Checked before anything is stored: both values are dereferenced further down, and a record
    // made without them couldn't be sent.
    if (!token || !shopId) {
        setBusy(false);
        SnackBars::error(this, QStringLiteral("Erreur: Données manquantes"));
        return;
    }
    const std::optional<QString> pointDeVente = currentPointDeVenteId();
    Log::write(QStringLiteral("🔍 [AddTable] Point de vente ID: ") + pointDeVente.value_or(QStringLiteral("null")));
    // Skipped when an earlier press already stored the record; only the sending is then repeated.
    if (!m_stored) {
        QString numero = m_numero->text().trimmed();
        // A cleared field falls back to the count plus one. This must run before the add below, or
        // the new table would count itself: with three tables it gets "4".
        if (numero.isEmpty())
            numero = QString::number(addTableCount() + 1);
        auto table = std::make_shared<AllTabale>();
        table->tabid = m_formId;
        table->nbc = m_nbc->text();
        table->date = Dates::recordText(m_createdAt);
        table->auteur = *token;
        table->pointDeVenteId = pointDeVente;
        table->numero = numero;
        auto box = Boxes::getTabales();
        QString error = box.ok() ? QString() : box.errorString();
        if (box.ok()) {
            const auto added = box.value().add(table);
            if (!added.ok())
                error = added.errorString();
        }
        if (!error.isEmpty()) {
            Log::write(QStringLiteral("❌ Erreur lors de l'ajout de la table: ") + error);
            setBusy(false);
            SnackBars::error(this, QStringLiteral("Erreur: ") + error);
            return;
        }
        // Set only once the box has accepted the record, so a failed add is tried afresh at the
        // next press.
        m_stored = table;
    }
    const AllTabale &table = *m_stored;
    // The key is read after the add, from the stored record; without one the change carries an
    // empty text and the row a 0.
    const QString keyText = table.key() ? table.key()->toString() : QString();
    // An absent and an empty point of sale are treated alike: the field is left out of both the
    // row and the request instead of being sent blank.
    const bool withPointDeVente = table.pointDeVenteId && !table.pointDeVenteId->isEmpty();
    Json row = Json::object();
    row["tabid"] = JsonText::toStd(m_formId);
    row["key"] = table.key() ? qint64(table.key()->integer()) : 0;
    row["nbc"] = JsonText::toStd(table.nbc.value_or(QString()));
    row["date"] = JsonText::toStd(table.date.value_or(QString()));
    row["auteur"] = JsonText::toStd(*token);
    row["numero"] = JsonText::toStd(table.numero.value_or(QString()));
    if (withPointDeVente)
        row["pointDeVenteId"] = JsonText::toStd(*table.pointDeVenteId);
    RecordChange change;
    change.upid = m_formId;
    change.auteur = *token;
    change.table = QStringLiteral("tabale");
    change.action = QStringLiteral("create");
    change.keyp = keyText;
    change.data = Json::array({row});
    ApiRequest request = ApiRequest::multipart(QStringLiteral("tabales&create=yes"));
    request.field(QStringLiteral("tabid"), m_formId)
        .field(QStringLiteral("nbc"), table.nbc.value_or(QString()))
        .field(QStringLiteral("numero"), table.numero.value_or(QString()))
        .field(QStringLiteral("shopid"), *shopId)
        .field(QStringLiteral("token"), *token);
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    if (withPointDeVente)
        request.field(QStringLiteral("pointDeVenteId"), *table.pointDeVenteId);
    // The same change that can be queued also travels inside the request, next to the plain
    // fields, so both routes describe one operation.
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    OfflineWriteOptions options;
    // A JSON answer that holds its upid as text, and does not say it failed.
    options.accept = [](const ApiReply &reply, const Json &answer) {
        return OfflineWrite::acceptsUpid(reply, answer) && TablesWrite::confirmsUpid(reply, answer);
    };
    options.acknowledgementInid = m_formId;
    options.logName = QStringLiteral("tabale");
    // The user may close the sheet while the request is under way; the guarded pointer turns a
    // late answer into a no-op instead of a call on a deleted form.
    QPointer<AddTable> self(this);
    OfflineWrite::submit(change, request, this, [self](const OfflineWrite::Result &result) {
        if (!self)
            return;
        // Lowered before looking at the outcome, so the ones that keep the form open leave a
        // usable button.
        self->setBusy(false);
        switch (result.outcome) {
        case OfflineWrite::Outcome::Sent:
            Log::write(QStringLiteral("✅ Table créée avec succès: ") + JsonText::textOf(result.answer, "upid"));
            SnackBars::success(self, QStringLiteral("Table ajoutée avec succès"));
            self->closeWith(true);
            return;
        case OfflineWrite::Outcome::Queued:
            // Nothing went out: the device was offline. Otherwise the service
            // did not confirm it, and it waits in the queue all the same.
            if (!result.reply.answered() && result.reply.error.isEmpty()) {
                Log::write(QStringLiteral("⚠️ Pas de connexion Internet, sauvegarde locale"));
                SnackBars::warning(self, QStringLiteral("Table sauvegardée localement (hors ligne)"));
            } else {
                Log::write(QStringLiteral("❌ Erreur serveur: %1").arg(result.reply.status));
                SnackBars::warning(self, QStringLiteral("Table sauvegardée localement, elle sera envoyée plus tard"));
            }
            // Queued counts as saved: the table is stored and its change waits to be sent, so
            // keeping the form open would invite a second entry.
            self->closeWith(true);
            return;
        case OfflineWrite::Outcome::Lost:
            Log::write(QStringLiteral("❌ Erreur lors de l'ajout de la table: file d'attente indisponible"));
            SnackBars::error(self, OfflineWrite::lostMessage());
            return;
        case OfflineWrite::Outcome::NotKept:
            // Taken back: the form stays, to add it again.
            WhenKept::tellNotKept(self);
            return;
        }
    }, options);
}
