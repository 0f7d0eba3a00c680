/*
 * Records a physical count of one product and brings its stock to the counted figure. A press on
 * the button validates both typed quantities, stores the count locally, hands it to the offline
 * writer, and corrects the stock once that writer reports back. The page then closes with one
 * message, or unlocks its form if the count was not kept. Those later steps run in callbacks that
 * can outlive the page, so they work on copied values and check a guarded pointer before touching
 * it. Below the form, the earlier counts of the same product are listed from the local box.
 */
#include "shop/pages/stock/inventor_page.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "shop/pages/stock/inventory.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/location_stock.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Shared by all pages of the process, in milliseconds; a change applies to the requests built
// after it.
int gInventorTimeoutMs = ApiRequest::defaultTimeoutMs;

QLabel *inventorLabel(const QString &text, Style::Tone tone, QWidget *parent, int pixels = 0,
                      Style::Weight weight = Style::Weight::Normal)
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, tone);
    Style::setFont(label, pixels, weight);
    return label;
}

// One of the three figure boxes of a history card.
QWidget *inventorFigureBox(const QString &title, const QString &value, const QColor &colour, QWidget *parent,
                           const QString &objectName)
{
    // The labels are children of the box and the box a child of the card, so deleting a card frees
    // all of it.
    auto *box = new QFrame(parent);
    Style::setTint(box, colour, 0.10, 8);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(2);
    auto *t = new QLabel(title, box);
    Style::setTint(t, colour, 0);
    Style::setFont(t, 11);
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto *n = new QLabel(value, box);
    Style::setTint(n, colour, 0);
    Style::setFont(n, 16, Style::Weight::Bold);
    // Only the value carries the object name, so a lookup by that name finds the figure and not
    // its title.
    n->setObjectName(objectName);
    n->setAlignment(Qt::AlignCenter);
    v->addWidget(n);
    return box;
}

} // namespace

// m_openedAt is filled from m_dateur, and members are initialised in the order the class declares
// them, so m_dateur has to be declared first. A null product is accepted: the title is then empty
// and the stock shows 0.
InventorPage::InventorPage(std::shared_ptr<AllProduct> product, QString groupe, QWidget *parent)
    : QWidget(parent), m_product(std::move(product)), m_groupe(std::move(groupe)), m_openedAt(m_dateur.now)
{
    setObjectName(QStringLiteral("InventorPage"));
    Style::setSurface(this, Style::Surface::Page);
    // Drawn once for the life of the page. The local record, the queued change, the request and
    // the stock movement all carry this id, and so does a second try from the same form.
    m_countId = BusinessId::nextText();

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const QString name = m_product ? m_product->nom.value_or(QString()) : QString();
    v->addWidget(LocationWidgets::appBar(this, QStringLiteral("▦"), name.toUpper(), 15).bar);

    auto *body = new QWidget(this);
    auto *bv = new QVBoxLayout(body);
    bv->setContentsMargins(20, 14, 20, 10);
    bv->setSpacing(12);

    auto *stockCard = LocationWidgets::card(QStringLiteral("stockCard"), body);
    auto *sv = new QVBoxLayout(stockCard);
    sv->addWidget(inventorLabel(QStringLiteral("Quantité Actuelle"), Style::Tone::Secondary, stockCard));
    m_stock = inventorLabel(QString(), Style::Tone::Accent, stockCard, 27, Style::Weight::Bold);
    m_stock->setObjectName(QStringLiteral("currentStock"));
    sv->addWidget(m_stock);
    bv->addWidget(stockCard);

    auto *form = LocationWidgets::card(QStringLiteral("formCard"), body);
    auto *fv = new QVBoxLayout(form);
    fv->setSpacing(6);
    m_dateLine = inventorLabel(QString(), Style::Tone::Secondary, form, 0, Style::Weight::Medium);
    m_dateLine->setObjectName(QStringLiteral("dateLine"));
    fv->addWidget(m_dateLine);
    // Adds a caption, an input and a hidden error line to the form, in that order, and hands the
    // error label back through the reference. A hidden widget takes no room in a Qt layout, so the
    // form grows only when save() shows an error.
    auto field = [&](const QString &label, const QString &objectName, QLabel *&error) {
        fv->addWidget(inventorLabel(label, Style::Tone::Text, form));
        // The starting text "0" passes both validators, so the empty-field messages appear only
        // after the user clears a field.
        auto *edit = new QLineEdit(QStringLiteral("0"), form);
        edit->setObjectName(objectName);
        // This only suggests a keyboard and filters nothing: letters can still be typed or pasted,
        // which is why save() validates the text.
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit->setMinimumHeight(40);
        fv->addWidget(edit);
        error = inventorLabel(QString(), Style::Tone::Error, form, 12);
        error->setObjectName(objectName + QStringLiteral("Error"));
        error->hide();
        fv->addWidget(error);
        return edit;
    };
    m_quant = field(QStringLiteral("Quantité Réelle"), QStringLiteral("quantField"), m_quantError);
    m_qte = field(QStringLiteral("Quantité Endommagée"), QStringLiteral("qteField"), m_qteError);
    m_saveButton = LocationWidgets::primaryButton(QStringLiteral("✎  Corriger le stock"), QStringLiteral("saveButton"), form);
    fv->addWidget(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, &InventorPage::save);
    bv->addWidget(form);
    v->addWidget(body);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_historyHost = new QWidget(scroll);
    m_historyHost->setObjectName(QStringLiteral("historyPanel"));
    m_history = new QVBoxLayout(m_historyHost);
    m_history->setContentsMargins(20, 0, 20, 20);
    m_history->setSpacing(8);
    // Qt needs the host's layout to be in place before setWidget(), or the content would not show.
    scroll->setWidget(m_historyHost);
    // The history takes the height left over and scrolls alone, while the stock card and the form
    // stay in view above it.
    v->addWidget(scroll, 1);

    // Read once for display. addInventory() and correctStock() each read the stock again, so the
    // figures they use can differ from the one shown here.
    m_stock->setText(m_product ? Inventory::quantityText(StockService::instance().getCurrentStock(m_product->pid.value_or(QString())))
                               : QStringLiteral("0"));
    // French whatever the system's language: the whole interface is.
    const QDate today = Clock::today();
    m_dateLine->setText(QStringLiteral("Le %1 %2 %3")
                            .arg(today.day())
                            .arg(QLocale(QLocale::French, QLocale::France).toString(today, QStringLiteral("MMMM")))
                            .arg(today.year()));
    // Comes after m_history is created, since the rebuild empties and fills that layout.
    rebuildHistory();
}

// Zero or a negative value restores the default, so a caller can undo its own setting with 0.
void InventorPage::setRequestTimeoutMs(int ms)
{
    gInventorTimeoutMs = ms > 0 ? ms : ApiRequest::defaultTimeoutMs;
}

int InventorPage::requestTimeoutMs()
{
    return gInventorTimeoutMs;
}

// Validation, saving and the history all read quantities through this one function, so a text
// accepted in the form reads the same way everywhere. No value means the text is not a whole
// quantity.
std::optional<qint64> InventorPage::wholeNumber(const QString &text)
{
    return Money::readWholeQuantity(text);
}

// Returns the message to show, or an empty string when the text is accepted. The tests run from
// empty to unreadable to negative, because the sign can only be judged once a number has been
// read; zero is accepted.
QString InventorPage::validateReal(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir la quantité");
    const auto n = wholeNumber(text);
    if (!n)
        return QStringLiteral("Veuillez saisir un nombre valide");
    if (*n < 0)
        return QStringLiteral("La quantité ne peut pas être négative");
    return {};
}

// Differs from validateReal() only for an empty field, where it asks for an explicit 0. The
// damaged quantity is not compared with the real one.
QString InventorPage::validateDamaged(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez mettre 0 si aucun produit n'est endommagé");
    return validateReal(text);
}

// Gives the theoretical quantity that a count is compared with, as a whole number: 12.6 becomes
// 13, and halves round away from zero. A missing product or a stock that is not finite gives 0,
// since llround() has no defined result for NaN or infinity.
qint64 InventorPage::currentStockRounded() const
{
    if (!m_product)
        return 0;
    const double stock = StockService::instance().getCurrentStock(m_product->pid.value_or(QString()));
    return std::isfinite(stock) ? qint64(std::llround(stock)) : 0;
}

void InventorPage::save()
{
    // Drops a second press while a save is under way, so one count is not stored and submitted
    // twice.
    if (m_saving)
        return;
    // Both fields are checked before returning, so two mistakes show together. Setting the texts
    // each time also hides an error left by the previous press once its field is right.
    const QString quantError = validateReal(m_quant->text());
    const QString qteError = validateDamaged(m_qte->text());
    m_quantError->setText(quantError);
    m_quantError->setVisible(!quantError.isEmpty());
    m_qteError->setText(qteError);
    m_qteError->setVisible(!qteError.isEmpty());
    if (!quantError.isEmpty() || !qteError.isEmpty())
        return;
    // From here the form is locked, and every path on which the page survives has to unlock it:
    // the failed store in addInventory(), notKept() or finishSave().
    m_saving = true;
    m_saveButton->setEnabled(false);
    m_saveButton->setText(QStringLiteral("…"));
    addInventory(m_quant->text(), m_qte->text());
}

// Takes the texts as typed, already validated by save(), and sends them on unchanged. The order is
// connection check, local record, submit, then settling of the locations. The settling does not
// wait for the result of the submit, but must stay after it so that its changes queue behind the
// count.
void InventorPage::addInventory(const QString &qtr, const QString &qte)
{
    // The connection check is tied to the helper and not to the page, so its answer can arrive
    // after the page is gone. The guarded pointer is then null and the save stops, with nothing
    // stored yet.
    QPointer<InventorPage> self(this);
    InternetHelper::instance().hasConnection(&InternetHelper::instance(), [self, qtr, qte](bool online) {
        if (!self)
            return;
        InventorPage *page = self.data();
        const QString token = CurrentSession::token().value_or(QString());
        const QString shopId = CurrentSession::shopId().value_or(QString());
        const QString device = extractDeviceId(CurrentSession::device());
        const QString pid = page->m_product ? page->m_product->pid.value_or(QString()) : QString();

        // The theoretical quantity is taken at the moment of saving, not from the label filled
        // when the page opened.
        const qint64 qtt = page->currentStockRounded();
        const qint64 real = wholeNumber(qtr).value_or(0);
        auto record = std::make_shared<AllInventory>();
        record->invid = page->m_countId;
        record->productId = pid;
        record->qtt = QString::number(qtt);
        record->qtr = qtr;
        record->qte = qte;
        // The gap is theoretical minus real, so a positive value means missing goods: 20 in stock
        // and 17 counted give "3". The movement made in correctStock() has the opposite sign, -3
        // in this case.
        record->ecr = QString::number(qtt - real);
        // The count is dated from the opening of the page, not from the press on the button.
        record->date = StockReading::recordDate(page->m_openedAt);
        record->auteur = token;
        record->groupe = page->m_groupe;

        // A box that will not open is turned into the same result type as a failed add, so one
        // branch below handles both.
        auto box = Boxes::getInventors();
        const auto added = box.ok() ? box.value().add(record) : StoreResult<quint32>(box.status());
        if (!added.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de l'enregistrement de l'inventaire: ") + added.errorString());
            // Nothing has been submitted and no stock changed at this point, so the form is simply
            // unlocked and keeps its texts for another try.
            page->m_saving = false;
            page->m_saveButton->setEnabled(true);
            page->m_saveButton->setText(QStringLiteral("✎  Corriger le stock"));
            SnackBars::error(page, QStringLiteral("Erreur lors de l'enregistrement de l'inventaire: ") + FailureText::forUser(added.errorString()));
            return;
        }
        // The key the local box gave the new record. It travels with the change, as text in keyp
        // and as a number in the envelope, so it can only be built after the add has succeeded.
        const quint32 storeKey = added.value();

        // Repeats the record's fields under the same names. The optional fields dereferenced here
        // and in the request were all set above, so they hold a value.
        Json row = Json::object();
        row["invid"] = JsonText::toStd(*record->invid);
        row["productId"] = JsonText::toStd(pid);
        row["date"] = JsonText::toStd(*record->date);
        row["qtr"] = JsonText::toStd(qtr);
        row["qtt"] = JsonText::toStd(*record->qtt);
        row["qte"] = JsonText::toStd(qte);
        row["ecr"] = JsonText::toStd(*record->ecr);
        row["auteur"] = JsonText::toStd(token);
        row["groupe"] = JsonText::toStd(page->m_groupe);

        RecordChange change;
        change.upid = page->m_countId;
        change.table = QStringLiteral("inventory");
        change.action = QStringLiteral("create");
        change.keyp = QString::number(storeKey);
        change.data = Json::array({row});
        change.auteur = token;
        Json envelope = change.changeMap();
        envelope["key"] = storeKey;

        // The request carries the count twice: as separate form fields, and in "data" as a
        // one-element array holding the change envelope. A field added to one form may have to be
        // added to the other.
        ApiRequest request = ApiRequest::multipart(QStringLiteral("createInventory&create=yes"));
        request.field(QStringLiteral("token"), token)
            .field(QStringLiteral("shopid"), shopId)
            .field(QStringLiteral("invid"), page->m_countId)
            .field(QStringLiteral("productId"), pid)
            .field(QStringLiteral("date"), *record->date)
            .field(QStringLiteral("qtr"), qtr)
            .field(QStringLiteral("qtt"), *record->qtt)
            .field(QStringLiteral("qte"), qte)
            .field(QStringLiteral("ecr"), *record->ecr)
            .field(QStringLiteral("groupe"), page->m_groupe);
        // The device field is left out entirely when no id is known, rather than sent empty.
        if (!device.isEmpty())
            request.field(QStringLiteral("device"), device);
        request.field(QStringLiteral("data"), JsonText::dumpText(Json::array({envelope})));
        request.timeout(gInventorTimeoutMs);

        OfflineWriteOptions options = OfflineWriteOptions::withOnline(online);
        // Turned off because the callback below writes the acknowledgement itself, under the upid
        // found in the reply.
        options.storeAcknowledgement = false;
        options.logName = QStringLiteral("createInventory");

        // Copied out of the page because the callback below may run after the page has been
        // destroyed.
        const QString countId = page->m_countId;
        // No context: the stock correction runs even when the form has gone.
        OfflineWrite::submit(change, request, nullptr, [self, countId, pid, qtr, online](const OfflineWrite::Result &result) {
            if (result.sent()) {
                const QByteArray body = result.reply.body.trimmed();
                // The count's own id is the fallback. A reply of {"upid": 42} gives "42" and a
                // string is taken without its quotes, while an empty body, unreadable JSON or an
                // object without "upid" keeps countId.
                QString upid = countId;
                if (!body.isEmpty()) {
                    const auto parsed = JsonText::parse(body);
                    if (!parsed)
                        Log::write(QStringLiteral("⚠️ Réponse createInventory non-JSON: ") + LogMask::masked(QString::fromUtf8(body)));
                    else if (parsed->is_object() && parsed->contains("upid")) {
                        const Json &value = (*parsed)["upid"];
                        upid = value.is_string() ? JsonText::toQString(value.get<std::string>()) : JsonText::dumpText(value);
                    }
                }
                // Pairs the upid with the count's id in the local box. A failure here is only
                // logged: the count has been sent, and the stock correction still has to run.
                auto indate = std::make_shared<AllIndate>();
                indate->upid = upid;
                indate->inid = countId;
                auto indates = Boxes::getIndates();
                if (!indates.ok() || !indates.value().add(indate).ok())
                    Log::write(QStringLiteral("⚠️ Accusé de réception de l'inventaire ") + countId + QStringLiteral(" non enregistré"));
            } else if (result.reply.answered()) {
                // The server answered but the write does not count as sent. The status is logged,
                // and what follows depends only on whether the change was kept.
                Log::write(QStringLiteral("⚠️ createInventory HTTP %1: %2")
                              .arg(result.reply.status)
                              .arg(LogMask::masked(result.reply.text())));
            }
            // This test has to come before correctStock(): a count that was taken back must not
            // move the stock.
            if (!result.kept()) {
                // Taken back with its turn: the form stays to count again.
                if (self)
                    self->notKept();
                return;
            }
            // A lost change could not be queued, yet the flow goes on to the correction; the
            // outcome decides only the log line and the final message.
            const bool lost = result.outcome == OfflineWrite::Outcome::Lost;
            if (lost)
                Log::write(QStringLiteral("❌ Inventaire ") + countId + QStringLiteral(" non mis en attente"));
            // Queued means online but not sent. A save begun offline counts as Done, so it ends
            // with the plain success message and not with the one about sending later.
            const Saved saved = lost ? Saved::Lost : online && !result.sent() ? Saved::Queued : Saved::Done;
            // Offline the correction only logs.
            const QString stockError = correctStock(pid, countId, qtr);
            // The stock has been corrected by now; without a page only the closing and the message
            // are skipped.
            if (!self)
                return;
            // Said once the correction is on the disk too.
            WhenKept::then(
                self, [self, saved, stockError, online] { self->finishSave(saved, online ? stockError : QString()); },
                [self] { self->notKept(); });
        });
        // A count below what the locations hold takes the difference from
        // them, queued behind the count.
        if (!LocationStock::settle(pid))
            Log::write(QStringLiteral("❌ Stock par emplacement non ajusté après l'inventaire de ") + pid);
    });
}

// Moves the stock by the difference between the count and the stock as it is now, which may have
// changed since the record was made. With 20 recorded, 17 counted and one unit sold meanwhile, the
// stock reads 19 and the movement is -2, not -3. It uses no page state, since it also runs after
// the page is gone. Returns an empty string on success or when nothing had to move, else the error
// text.
QString InventorPage::correctStock(const QString &pid, const QString &countId, const QString &qtr)
{
    const double stock = StockService::instance().getCurrentStock(pid);
    const qint64 computed = std::isfinite(stock) ? qint64(std::llround(stock)) : 0;
    const qint64 real = wholeNumber(qtr).value_or(0);
    // The comparison uses the rounded stock, so a stock of 16.8 counted as 17 creates no movement.
    if (computed == real)
        return {};
    StockUpdateOptions options;
    // Ties the stock movement to the count that caused it.
    options.referenceId = countId;
    const StockOutcome outcome = StockService::instance().updateStock(
        pid, QStringLiteral("Inventaire: QTT=%1 → QTR=%2").arg(computed).arg(real), StockMovementType::INVENTAIRE,
        double(real - computed), options);
    if (outcome.ok())
        return {};
    Log::write(QStringLiteral("❌ Erreur lors de la mise à jour du stock: ") + outcome.errorString());
    return outcome.errorString();
}

// Reached when the submit reports the count as not kept, or later from WhenKept. It unlocks the
// form without closing the page and leaves the typed quantities in place; the user is told only if
// the page is still shown.
void InventorPage::notKept()
{
    m_saving = false;
    m_saveButton->setEnabled(true);
    m_saveButton->setText(QStringLiteral("✎  Corriger le stock"));
    if (StillShown::isShown(this))
        WhenKept::tellNotKept(this);
}

// Ends a kept save: unlocks the form, closes the page and shows one message on what lies behind
// it. A page no longer shown is left alone, so that pop() does not close another page in its
// place.
void InventorPage::finishSave(Saved saved, const QString &stockError)
{
    m_saving = false;
    m_saveButton->setEnabled(true);
    m_saveButton->setText(QStringLiteral("✎  Corriger le stock"));
    if (!StillShown::isShown(this))
        return;
    // The host is found before pop(), because the message must sit on a widget that outlives this
    // page. Without a navigator the window serves, and the page stays open.
    QWidget *host = Navigator::enclosing(this);
    if (!host)
        host = window();
    if (Navigator *nav = Navigator::enclosing(this))
        nav->pop();
    // Only the most serious outcome is shown: a lost change hides a stock error, and a stock error
    // hides the notice that the count is queued.
    if (saved == Saved::Lost)
        SnackBars::error(host, OfflineWrite::lostMessage());
    else if (!stockError.isEmpty())
        SnackBars::error(host, QStringLiteral("Erreur lors de la mise à jour du stock: ") + stockError);
    else if (saved == Saved::Queued)
        SnackBars::warning(host, QStringLiteral("Inventaire enregistré, il sera envoyé plus tard"));
    else
        SnackBars::success(host, QStringLiteral("✓ Inventaire enregistré avec succès"));
}

// Returns the product's counts in the order the box gives them. A box that cannot be opened gives
// an empty list, which the page shows like a product never counted.
QList<std::shared_ptr<AllInventory>> InventorPage::historyCounts() const
{
    QList<std::shared_ptr<AllInventory>> out;
    const QString pid = m_product ? m_product->pid.value_or(QString()) : QString();
    auto box = Boxes::getInventors();
    if (!box.ok())
        return out;
    for (const auto &count : box.value().values()) {
        if (!count || count->productId.value_or(QString()) != pid)
            continue;
        // An empty group on the page lets every group through. Otherwise the match is exact, and a
        // count stored without a group is left out.
        if (!m_groupe.isEmpty() && count->groupe.value_or(QString()) != m_groupe)
            continue;
        out << count;
    }
    return out;
}

void InventorPage::rebuildHistory()
{
    // takeAt() hands the layout item to the caller, who must delete it; the item does not own its
    // widget, which is released separately. Stretches have no widget, hence the test.
    while (QLayoutItem *item = m_history->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const auto counts = historyCounts();
    if (counts.isEmpty()) {
        auto *empty = new QWidget(m_historyHost);
        empty->setObjectName(QStringLiteral("historyEmpty"));
        auto *ev = new QVBoxLayout(empty);
        struct Line {
            QString text;
            Style::Tone tone;
            int pixels;
            Style::Weight weight;
        };
        for (const Line &line : {Line{QStringLiteral("▭"), Style::Tone::Hint, 43, Style::Weight::Normal},
                                 Line{QStringLiteral("Aucun inventaire"), Style::Tone::Secondary, 0, Style::Weight::Bold},
                                 Line{QStringLiteral("Effectuez votre premier comptage"), Style::Tone::Hint, 0, Style::Weight::Normal}}) {
            auto *l = inventorLabel(line.text, line.tone, empty, line.pixels, line.weight);
            l->setAlignment(Qt::AlignCenter);
            ev->addWidget(l);
        }
        m_history->addWidget(empty);
        // The stretch takes the spare height, so the empty notice stays at the top of the panel.
        m_history->addStretch(1);
        return;
    }
    auto *header = new QWidget(m_historyHost);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->addWidget(inventorLabel(QStringLiteral("Historique des inventaires"), Style::Tone::Text, header, 0, Style::Weight::Bold));
    auto *count = LocationWidgets::badge(QString::number(counts.size()), AppTheme::primaryColor(), header);
    count->setObjectName(QStringLiteral("historyCount"));
    hh->addWidget(count);
    hh->addStretch(1);
    m_history->addWidget(header);

    for (const auto &c : counts) {
        auto *card = LocationWidgets::card(QStringLiteral("inventoryCard"), m_historyHost);
        auto *cv = new QVBoxLayout(card);
        auto *top = new QHBoxLayout;
        const QString stored = c->date.value_or(QString());
        // A date that cannot be read is shown as it was stored, so the card never hides it.
        const auto read = Dates::read(stored);
        auto *date =
            inventorLabel(read ? read->toString(m_dateur.displayDateFormat) : stored, Style::Tone::Secondary, card);
        date->setObjectName(QStringLiteral("countDate"));
        top->addWidget(date);
        top->addStretch(1);
        // A missing or unreadable damaged quantity counts as 0 and gives no badge. The plural
        // starts at two: "1 endommagé", "2 endommagés".
        const qint64 damaged = wholeNumber(c->qte.value_or(QString())).value_or(0);
        if (damaged > 0) {
            auto *b = LocationWidgets::badge(c->qte.value_or(QString()) + QStringLiteral(" endommagé")
                                                 + (damaged >= 2 ? QStringLiteral("s") : QString()),
                                             AppTheme::hue(Hue::Orange, 600), card);
            b->setObjectName(QStringLiteral("damagedBadge"));
            top->addWidget(b);
        }
        cv->addLayout(top);
        // Unreadable figures count as 0 for the arithmetic only; the boxes below show the stored
        // texts untouched.
        const qint64 qtt = wholeNumber(c->qtt.value_or(QString())).value_or(0);
        const qint64 qtr = wholeNumber(c->qtr.value_or(QString())).value_or(0);
        // The stored gap wins. Only when it is missing or unreadable is it worked out again with
        // the same sign as at saving, for example 20 - 17 = 3.
        const qint64 ecr = wholeNumber(c->ecr.value_or(QString())).value_or(qtt - qtr);
        // Only a positive gap is missing stock, in red with a falling arrow. Zero falls on the
        // green side with the rising arrow, like a surplus.
        const bool missing = ecr > 0;
        const QString gap = Inventory::formatEcrDisplay(ecr);
        auto *row = new QHBoxLayout;
        row->addWidget(inventorFigureBox(QStringLiteral("Théorique"), c->qtt.value_or(QString()), AppTheme::hue(Hue::Amber, 700),
                                         card, QStringLiteral("qttValue")));
        row->addWidget(inventorFigureBox(QStringLiteral("Réelle"), c->qtr.value_or(QString()), AppTheme::primaryColor(), card,
                                         QStringLiteral("qtrValue")));
        auto *gapBox = inventorFigureBox(QStringLiteral("Écart ") + (missing ? QStringLiteral("↘") : QStringLiteral("↗")), gap,
                                         AppTheme::hue(missing ? Hue::Red : Hue::Green, 600), card,
                                         QStringLiteral("ecrValue"));
        // Keeps the colour choice readable as plain text on the widget, next to the tint itself;
        // the two must follow the same test.
        gapBox->setProperty("gapColour", missing ? QStringLiteral("red") : QStringLiteral("green"));
        row->addWidget(gapBox);
        cv->addLayout(row);
        m_history->addWidget(card);
    }
    // Absorbs the spare height under a short list, so the cards are not stretched to fill the
    // panel.
    m_history->addStretch(1);
}
