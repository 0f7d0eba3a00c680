// Recording a return of goods from the receipt.
#include "common/dazoz_format.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_return_stock.h"
#include "crm/achat/achat_state.h"
#include "crm/achat/achat_totals.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/stock/retour_service.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Missing, unreadable and zero quantities all come out as 0.0, so callers need no error path: sums
// skip over them, and the quantity field treats them like a typed zero.
double returnReal(const QString &text)
{
    return Money::readQuantity(text).value_or(0.0);
}

// Already returned quantity of each product of the sale.
QHash<QString, double> returnedOfSale(const QString &vid)
{
    // Keyed by product id, so several returns of one product add up: quantities "1" and "2" give
    // 3. Lines without a product id gather under the empty string, the same fallback
    // returnWorkingLines uses when it looks a sum up.
    QHash<QString, double> sums;
    if (const auto box = Boxes::getRetourItems())
        for (const auto &line : box.value().values())
            if (line && line->vid == vid)
                sums[line->pid.value_or(QString())] += returnReal(line->quant.value_or(QString()));
    return sums;
}

// The shortest text that reads back as the number, with at least one
// decimal and never an exponent (10 is "10.0", not "1e+01").
QString returnQuantText(double quantity)
{
    // The 'f' format rules out an exponent, and the shortest precision keeps 2.5 as "2.5" rather
    // than padding it with zeros. A whole number such as 10 comes out as "10" and gets its decimal
    // below; infinities and NaN are left without one, since ".0" after them would be meaningless.
    QString text = QString::number(quantity, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(quantity) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// AchatState::formatQuantity takes text, so the number goes through returnQuantText first. This
// form is for labels and fields only; what gets stored is built from returnQuantText directly.
QString returnDisplay(double quantity)
{
    return AchatState::formatQuantity(returnQuantText(quantity));
}

// The lines offered for return, each with what is left to return of it,
// all of it proposed, intact and not yet chosen.
QList<QVariantMap> returnWorkingLines(const QList<std::shared_ptr<AllItem>> &lines,
                                      const QHash<QString, double> &returned)
{
    // The working lines keep the order of the sold lines. That order matters later, because a card
    // and its working line are matched by index alone.
    QList<QVariantMap> working;
    for (const auto &line : lines) {
        const QString pid = line->pid.value_or(QString());
        // Sold quantity minus what earlier returns took: 5 sold with 2 already back leaves 3. A
        // product absent from the map counts as nothing returned.
        const double available = returnReal(line->quant.value_or(QString())) - returned.value(pid, 0.0);
        QVariantMap w;
        w.insert(QStringLiteral("pid"), pid);
        w.insert(QStringLiteral("nom"), line->nom.value_or(QString()));
        w.insert(QStringLiteral("quant"), line->quant.value_or(QString()));
        w.insert(QStringLiteral("prix"), line->prix.value_or(QString()));
        // Kept unclamped as the limit returnRefusal checks against, whereas the proposed quantity
        // below never starts under zero. With 2 sold and 2 already back, both are 0 and the line
        // cannot pass confirmation.
        w.insert(QStringLiteral("quantDisponible"), available);
        w.insert(QStringLiteral("quantRetour"), available > 0 ? available : 0.0);
        // The type is stored as a code, not as the label shown. The radio handlers write the same
        // two codes, the redraw compares against "ENDOMMAGE", and the code travels unchanged into
        // the recorded return line.
        w.insert(QStringLiteral("type"), QStringLiteral("NON_ENDOMMAGE"));
        w.insert(QStringLiteral("raison"), QString());
        w.insert(QStringLiteral("selected"), false);
        working.append(w);
    }
    return working;
}

// Each card's live parts, refreshed from the working lines at every redraw.
struct ReturnCard {
    // These are plain pointers into the Qt widget tree: the frame is the ancestor of the other
    // parts and destroys them with itself. The struct owns nothing, so copying it only copies the
    // pointers.
    QFrame *frame = nullptr;
    QCheckBox *check = nullptr;
    QLabel *name = nullptr, *note = nullptr;
    // Holds everything that matters only once the line is chosen, so that showing or hiding this
    // one widget opens or folds the whole lower part of the card.
    QWidget *details = nullptr;
    QRadioButton *intact = nullptr, *damaged = nullptr;
    QLineEdit *quantity = nullptr;
    QLabel *quantityError = nullptr;
    QLineEdit *reason = nullptr;
};

// Brings every card to its working line and to what is left to return now.
std::function<void()> returnRedraw(const QString &vid, const std::shared_ptr<QList<QVariantMap>> &working,
                                   const std::shared_ptr<QList<ReturnCard>> &widgets)
{
    // Returns the pair of quantity already back and quantity left. It sums the stored returns
    // afresh on each call instead of using the value from when the dialog opened, so a return
    // recorded meanwhile shows at the next redraw.
    auto availableNow = [vid, working](int index) {
        const QVariantMap &w = working->at(index);
        const double back = returnedOfSale(vid).value(w.value(QStringLiteral("pid")).toString(), 0.0);
        return std::pair<double, double>(back, returnReal(w.value(QStringLiteral("quant")).toString()) - back);
    };
    return [working, widgets, availableNow] {
        // The card list is shared and filled after this closure is made, so its size is read at
        // each run. Entry i of both lists must describe the same sold line; adding, removing or
        // sorting in one of them alone would show one product's data on another's card.
        for (int i = 0; i < widgets->size(); ++i) {
            ReturnCard &card = (*widgets)[i];
            QVariantMap &w = (*working)[i];
            const auto [back, available] = availableNow(i);
            // Nothing left to give back: 5 sold and 5 returned gives 0. The card then stays in the
            // list, but it is struck through, marked and can no longer be ticked.
            const bool full = available <= 0;
            card.check->setEnabled(!full);
            const bool selected = w.value(QStringLiteral("selected")).toBool();
            // setChecked does not emit clicked, which is the signal the card handlers listen to.
            // Switching them to toggled would make this line call back into the redraw.
            card.check->setChecked(selected);
            QFont f = card.name->font();
            f.setStrikeOut(full);
            card.name->setFont(f);
            card.name->setText(w.value(QStringLiteral("nom")).toString()
                               + (full ? QStringLiteral("  🚫 RETIRÉ") : QString()));
            Style::setTone(card.name, full ? Style::Tone::Hint : Style::Tone::Text);
            // The note appears only when part of the product has already come back; for an
            // untouched line the sold quantity on the card says enough.
            card.note->setVisible(back > 0);
            card.note->setText(QStringLiteral("Déjà retourné: ") + returnDisplay(back)
                               + QStringLiteral(" | Disponible: ") + returnDisplay(available));
            Style::setTone(card.note, full ? Style::Tone::Warning : Style::Tone::Info);
            card.details->setVisible(selected);
            const bool isDamaged = w.value(QStringLiteral("type")).toString() == QLatin1String("ENDOMMAGE");
            // Both buttons are set from the stored code, and any code other than "ENDOMMAGE" shows
            // as intact.
            card.intact->setChecked(!isDamaged);
            card.damaged->setChecked(isDamaged);
            const QString max = QStringLiteral("Max: ") + returnDisplay(available);
            card.quantity->setPlaceholderText(max);
            card.quantity->setToolTip(max);
            // The check uses the stored quantity, not the text in the field. With 3 left, typing 4
            // stores 4 and gives the first message; a line with nothing left holds 0 and gives the
            // second. The field's own text is not touched here, so a redraw during typing does not
            // move the cursor or rewrite the input.
            const double stored = w.value(QStringLiteral("quantRetour")).toDouble();
            card.quantityError->setText(stored > available
                                            ? QStringLiteral("Quantité supérieure à la quantité disponible")
                                            : stored <= 0 ? QStringLiteral("La quantité doit être supérieure à 0")
                                                          : QString());
            card.quantityError->setVisible(!card.quantityError->text().isEmpty());
        }
    };
}

// One line's card: its choice, what was sold, and once chosen its state,
// quantity and reason.
ReturnCard returnCard(int i, const QVariantMap &w, QWidget *list)
{
    // Only builds the widgets and fills in what stays fixed while the dialog is open. The name,
    // note, tick, state and error text remain blank until the first redraw, which therefore has to
    // run before the dialog is shown.
    DazozFormat format;
    ReturnCard card;
    auto *frame = new QFrame(list);
    card.frame = frame;
    // The index goes into the object names so that each card's parts can be told apart and found
    // by name.
    frame->setObjectName(QStringLiteral("returnCard%1").arg(i));
    Style::setSurface(frame, Style::Surface::Card);
    auto *cv = new QVBoxLayout(frame);
    auto *top = new QHBoxLayout;
    card.check = new QCheckBox(frame);
    card.check->setObjectName(QStringLiteral("returnSelect%1").arg(i));
    top->addWidget(card.check);
    card.name = new QLabel(frame);
    Style::setFont(card.name, 0, Style::Weight::Medium);
    card.name->setObjectName(QStringLiteral("returnName%1").arg(i));
    top->addWidget(card.name, 1);
    cv->addLayout(top);
    const double price = Money::read(w.value(QStringLiteral("prix")).toString()).value_or(0.0);
    const double sold = returnReal(w.value(QStringLiteral("quant")).toString());
    // The unit price is rounded before multiplying and the product is rounded again, giving a
    // whole amount: a price of 150 and a quantity of 2.5 give 375. An unreadable price counts as
    // 0.
    const qint64 value = AchatTotals::roundAway(double(AchatTotals::roundAway(price)) * sold);
    cv->addWidget(new QLabel(QStringLiteral("Qté: ")
                                 + AchatState::formatQuantity(w.value(QStringLiteral("quant")).toString())
                                 + QStringLiteral(" x ") + format(w.value(QStringLiteral("prix")).toString())
                                 + QStringLiteral("f = ") + format(value) + QStringLiteral("f"),
                             frame));
    card.note = new QLabel(frame);
    card.note->setObjectName(QStringLiteral("returnNote%1").arg(i));
    cv->addWidget(card.note);
    card.details = new QWidget(frame);
    auto *dv = new QVBoxLayout(card.details);
    dv->setContentsMargins(0, 4, 0, 0);
    dv->addWidget(new QLabel(QStringLiteral("État du produit:"), card.details));
    auto *states = new QHBoxLayout;
    // Qt makes radio buttons exclusive among those sharing a parent. Both have this card's details
    // widget as parent, so choosing a state here does not clear the choice on another card.
    card.intact = new QRadioButton(QStringLiteral("Non endommagé"), card.details);
    card.intact->setObjectName(QStringLiteral("returnIntact%1").arg(i));
    card.damaged = new QRadioButton(QStringLiteral("Endommagé"), card.details);
    card.damaged->setObjectName(QStringLiteral("returnDamaged%1").arg(i));
    states->addWidget(card.intact);
    states->addWidget(card.damaged);
    dv->addLayout(states);
    dv->addWidget(new QLabel(QStringLiteral("Quantité à retourner"), card.details));
    // Filled once with the proposed quantity. After that only the user and the editingFinished
    // handler change the text.
    card.quantity = new QLineEdit(returnDisplay(w.value(QStringLiteral("quantRetour")).toDouble()), card.details);
    card.quantity->setObjectName(QStringLiteral("returnQuantity%1").arg(i));
    dv->addWidget(card.quantity);
    card.quantityError = new QLabel(card.details);
    card.quantityError->setObjectName(QStringLiteral("returnQuantityError%1").arg(i));
    Style::setTone(card.quantityError, Style::Tone::Error);
    Style::setFont(card.quantityError, 11);
    dv->addWidget(card.quantityError);
    dv->addWidget(new QLabel(QStringLiteral("Raison du retour (optionnel)"), card.details));
    card.reason = new QLineEdit(card.details);
    card.reason->setObjectName(QStringLiteral("returnReason%1").arg(i));
    card.reason->setPlaceholderText(QStringLiteral("Ex: Défaut de fabrication, casse..."));
    dv->addWidget(card.reason);
    cv->addWidget(card.details);
    return card;
}

// What the user does on a card goes into its working line, then every card
// is redrawn.
void connectReturnCard(const ReturnCard &card, int i, const std::shared_ptr<QList<QVariantMap>> &working,
                       const std::shared_ptr<std::function<void()>> &redraw)
{
    // The frame is the context object of every connection below, so the handlers are dropped when
    // the card is destroyed and cannot reach its widgets afterwards. They capture the index and
    // the shared list rather than a reference to the line.
    QFrame *frame = card.frame;
    QObject::connect(card.check, &QCheckBox::clicked, frame, [working, redraw, i](bool on) {
        (*working)[i].insert(QStringLiteral("selected"), on);
        (*redraw)();
    });
    QObject::connect(card.intact, &QRadioButton::clicked, frame, [working, redraw, i] {
        (*working)[i].insert(QStringLiteral("type"), QStringLiteral("NON_ENDOMMAGE"));
        (*redraw)();
    });
    QObject::connect(card.damaged, &QRadioButton::clicked, frame, [working, redraw, i] {
        (*working)[i].insert(QStringLiteral("type"), QStringLiteral("ENDOMMAGE"));
        (*redraw)();
    });
    QLineEdit *field = card.quantity;
    // textEdited fires for the user's typing only, so the setText in the handler below does not
    // come back through here. Each accepted keystroke is stored at once, which keeps the error
    // message and the confirmation check in step with the field.
    QObject::connect(field, &QLineEdit::textEdited, frame, [working, redraw, i](const QString &text) {
        const double typed = returnReal(text);
        if (typed <= 0)
            return; // the typed text stays; nothing is stored
        // More than is left to return stays as typed: the field says so
        // and "Confirmer" refuses it, rather than taking less unseen.
        (*working)[i].insert(QStringLiteral("quantRetour"), typed);
        (*redraw)();
    });
    // On leaving the field or pressing Enter, the text returns to the last stored quantity. If 2
    // was stored and the field was then emptied, nothing replaced the 2, so it reappears here.
    QObject::connect(field, &QLineEdit::editingFinished, frame, [working, field, i] {
        field->setText(returnDisplay((*working)[i].value(QStringLiteral("quantRetour")).toDouble()));
    });
    // No redraw is needed, since nothing on the card depends on the reason.
    QObject::connect(card.reason, &QLineEdit::textChanged, frame,
                     [working, i](const QString &text) { (*working)[i].insert(QStringLiteral("raison"), text); });
}

// Why "Confirmer" refuses the chosen lines, if it does.
struct ReturnRefusal {
    QString message;
    SnackBar::Kind kind;
    // Refusals that name no duration take the snack bar's usual one; only the empty selection sets
    // its own.
    int durationMs = SnackBar::defaultDurationMs;
};
// Reports the first problem found, in the order of the cards, or nothing when all the chosen lines
// may be returned. Unchosen lines are not passed in, so a zero on one of them does not block the
// others.
std::optional<ReturnRefusal> returnRefusal(const QList<QVariantMap> &chosen)
{
    if (chosen.isEmpty())
        return ReturnRefusal{QStringLiteral("Veuillez sélectionner au moins un article"), SnackBar::Kind::Warning,
                             4000};
    for (const QVariantMap &w : chosen) {
        const double quantity = w.value(QStringLiteral("quantRetour")).toDouble();
        const double available = w.value(QStringLiteral("quantDisponible")).toDouble();
        const QString name = QStringLiteral("\"") + w.value(QStringLiteral("nom")).toString() + QStringLiteral("\"");
        if (quantity <= 0)
            return ReturnRefusal{QStringLiteral("La quantité à retourner pour ") + name
                                     + QStringLiteral(" doit être supérieure à 0"),
                                 SnackBar::Kind::Error};
        // Returning exactly what is left is allowed: with 3 available, 3 passes and 4 is refused
        // with the limit in the message.
        if (quantity > available)
            return ReturnRefusal{QStringLiteral("La quantité à retourner pour ") + name
                                     + QStringLiteral(" ne peut pas dépasser ") + returnDisplay(available),
                                 SnackBar::Kind::Error};
    }
    return std::nullopt;
}

} // namespace

void Achat::handleReturn()
{
    // The sale id ties everything together: it selects the sold lines, the earlier returns and the
    // sale record, and it is written into the new return. Without it there is nothing to attach a
    // return to, so the method stops before any dialog opens.
    const QString vid = m_state->valueText(QStringLiteral("vid"));
    if (vid.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible de traiter le retour: ID de vente manquant"), SnackBar::Kind::Error, 4000);
        return;
    }
    // Null entries in the box are skipped. The records are shared with the box, and the dialog
    // works on copies of their values, so editing a card does not alter the sale.
    QList<std::shared_ptr<AllItem>> sold;
    if (const auto box = Boxes::getItems())
        for (const auto &line : box.value().values())
            if (line && line->vid == vid)
                sold.append(line);
    if (sold.isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun article trouvé pour cette vente"), SnackBar::Kind::Error, 4000);
        return;
    }
    // The answer arrives after this method has returned, when the page may be gone, hence the
    // guarded pointer. The sale id is captured by value, so the return belongs to the sale the
    // dialog was opened for.
    QPointer<Achat> self(this);
    showReturnTypeDialog(sold, [self, vid](std::optional<QList<QVariantMap>> chosen) {
        // Three ways to end without recording: the page was destroyed, the dialog was closed
        // without confirming, or the list is empty.
        if (!self || !chosen || chosen->isEmpty())
            return;
        self->requestRedraw();
        // Both failures, a missing sale and a refused write, leave their text here, so one block
        // further down logs and shows them. An empty text means success, and a new failure path
        // has to set it.
        QString error;
        bool storedSale = false;
        if (const auto ventes = Boxes::getVentes())
            for (const auto &vente : ventes.value().values())
                if (vente && vente->vid == vid) {
                    storedSale = true;
                    break;
                }
        // The sold lines and the sale record live in separate boxes, so having found lines does
        // not prove that the sale itself still exists.
        if (!storedSale) {
            error = QStringLiteral("Exception: Vente originale introuvable");
        } else {
            // The batch callback passed to createRetour borrows this list by reference, so it must
            // run before this block ends.
            QList<RetourService::Line> lines;
            for (const QVariantMap &working : *chosen) {
                RetourService::Line line;
                line.insert(QStringLiteral("pid"), working.value(QStringLiteral("pid")).toString());
                line.insert(QStringLiteral("nom"), working.value(QStringLiteral("nom")).toString());
                // The quantity is written in the plain text form that reads back as the same
                // number, since returnedOfSale will parse it again when the next return is
                // prepared.
                line.insert(QStringLiteral("quant"), returnQuantText(working.value(QStringLiteral("quantRetour")).toDouble()));
                line.insert(QStringLiteral("prix"), working.value(QStringLiteral("prix")).toString());
                line.insert(QStringLiteral("type"), working.value(QStringLiteral("type")).toString());
                line.insert(QStringLiteral("raison"), working.value(QStringLiteral("raison")).toString());
                lines.append(line);
            }
            // Sound goods go back to the locations they left, in the return's own write.
            const RetourService::Created created = RetourService().createRetour(
                lines, QStringLiteral("Retour de vente ") + vid, vid, nullptr, {},
                [&vid, &lines](RecordBatch &batch) { return AchatReturnStock::backToLocations(vid, lines, batch); });
            if (created.ok)
                Log::write(QStringLiteral("✅ Retour créé avec succès: ") + created.retourId);
            else
                error = created.errorString;
        }
        // The log entry is written even if the user has left the receipt; only the message and the
        // redraw depend on the page still being shown.
        if (!error.isEmpty()) {
            Log::write(QStringLiteral("❌ Erreur lors de l'enregistrement du retour: ") + error);
            if (StillShown::isShown(self)) {
                showSnackBar(self, QStringLiteral("Erreur lors de l'enregistrement du retour: ") + error, SnackBar::Kind::Error);
                self->requestRedraw();
            }
            return;
        }
        // The return has already been created at this point. Leaving here only skips the
        // confirmation message and the navigation.
        if (!StillShown::isShown(self))
            return;
        // Said once the return is on the disk; refused there, the receipt stays.
        WhenKept::then(
            self,
            [self] {
            // Checked again because this runs later than the test above, and the user may have
            // left in between. Without it, popToFirst could pull them away from another page.
            if (!StillShown::isShown(self))
                return;
            showSnackBar(self, QStringLiteral("Retour enregistré avec succès"), SnackBar::Kind::Success, 2000);
            if (Navigator *navigator = Navigator::of(self))
                navigator->popToFirst();
            },
            [self] { self->requestRedraw(); });
    });
}

void Achat::showReturnTypeDialog(const QList<std::shared_ptr<AllItem>> &lines,
                                 std::function<void(std::optional<QList<QVariantMap>>)> done)
{
    const QString vid = m_state->valueText(QStringLiteral("vid"));
    // One shared list serves the redraw, the card handlers and the confirm button. Edits therefore
    // need no collecting at the end: the confirm handler reads the list as it stands at the click.
    auto working = std::make_shared<QList<QVariantMap>>(returnWorkingLines(lines, returnedOfSale(vid)));

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("returnDialog"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(18, 14, 18, 12);
    auto *header = new QHBoxLayout;
    QLabel *title = Style::label(QStringLiteral("Enregistrer un retour"), Style::Tone::Text, 18, Style::Weight::Bold, content);
    header->addWidget(title, 1);
    QPushButton *close = Style::button(QStringLiteral("✕"), Style::Button::Text, content);
    close->setObjectName(QStringLiteral("returnClose"));
    header->addWidget(close);
    v->addLayout(header);
    v->addWidget(new QLabel(QStringLiteral("Sélectionnez les articles à retourner et leur état:"), content));
    auto *list = new QWidget;
    auto *cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 0, 0);

    auto widgets = std::make_shared<QList<ReturnCard>>();
    // Made while the card list is still empty, then filled in by the loop below; the closure sees
    // the additions because it shares the list. It runs once after the loop to give the cards
    // their first content.
    auto redraw = std::make_shared<std::function<void()>>(returnRedraw(vid, working, widgets));
    for (int i = 0; i < working->size(); ++i) {
        const ReturnCard card = returnCard(i, working->at(i), list);
        cards->addWidget(card.frame);
        widgets->append(card);
        connectReturnCard(card, i, working, redraw);
    }
    cards->addStretch(1);
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // Grows with the number of lines up to a limit: one line gives 320, while two would give 620
    // and are held at 440. Beyond that the cards scroll.
    scroll->setMinimumHeight(std::min(440, 300 * int(working->size()) + 20));
    v->addWidget(scroll, 1);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("returnCancel"));
    auto *confirm = new QPushButton(QStringLiteral("Confirmer"), content);
    confirm->setObjectName(QStringLiteral("returnConfirm"));
    footer->addWidget(cancel);
    footer->addWidget(confirm);
    v->addLayout(footer);
    (*redraw)();

    // When no dialog can be opened, the caller still gets its answer, directly from within this
    // call, as if the user had cancelled.
    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog) {
        done(std::nullopt);
        return;
    }
    // The answer closure is copied into two connections, so the flag has to be shared between the
    // copies. A plain bool would be separate in each, and the caller could be answered twice.
    auto answered = std::make_shared<bool>(false);
    auto answer = [done, answered](std::optional<QList<QVariantMap>> result) {
        if (*answered)
            return;
        *answered = true;
        done(std::move(result));
    };
    // These two buttons only close the dialog and give no answer themselves; the "nothing chosen"
    // answer is left to the finished handler below, which covers other ways of closing as well.
    for (QPushButton *button : {close, cancel})
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    QObject::connect(dialog, &ModalLayer::finished, this, [answer](const QVariant &) mutable { answer(std::nullopt); });
    QPointer<Achat> self(this);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [self, dialog, working, answer]() mutable {
        QList<QVariantMap> chosen;
        for (const QVariantMap &w : *working)
            if (w.value(QStringLiteral("selected")).toBool())
                chosen.append(w);
        // A refusal leaves the dialog open with the entries intact, so the user can correct them
        // and confirm again.
        if (const std::optional<ReturnRefusal> refusal = returnRefusal(chosen)) {
            showSnackBar(self, refusal->message, refusal->kind, refusal->durationMs);
            return;
        }
        // The answer must come before closing. Closing first would let the finished handler report
        // a cancellation, and the flag would then discard the chosen lines.
        answer(chosen);
        dialog->done(true);
    });
}
