// The expense categories: the list dialog, the creation dialog and the
// creation itself (stored first, then sent or queued).
#include "crm/depense/depense.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "crm/depense/depense_state.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Builds the list from the ledger's display categories on each opening, so a category created
// since the last time appears without the dialog being refreshed. The content is built with no
// parent and handed to ModalDialog at the end. The buttons find their layer again through
// ModalLayer::of(content) instead of keeping a pointer to it.
void Depense::showCategoriesDialog()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("categoriesDialog"));
    auto *layout = new QVBoxLayout(content);
    auto *head = new QHBoxLayout;
    head->addWidget(Style::label(QStringLiteral("⌂"), Style::Tone::Expense, 17, Style::Weight::Bold, content));
    head->addWidget(Style::label(QStringLiteral("Catégories de dépenses"), Style::Tone::Text, 17, Style::Weight::Bold, content), 1);
    layout->addLayout(head);
    const auto categories = m_state->ledger.getDisplayCategories();
    if (categories.isEmpty()) {
        QLabel *empty = Style::label(QStringLiteral("Aucune catégorie.\nCréez-en une pour classer vos dépenses."), Style::Tone::Hint,
                                     0, Style::Weight::Normal, content);
        empty->setObjectName(QStringLiteral("categoriesEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(empty);
    } else {
        auto *scroll = new QScrollArea(content);
        // The inner widget follows the width of the scroll area. With the height capped at 360, a
        // long list scrolls and the buttons below it stay in reach.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(360);
        auto *inner = new QWidget(scroll);
        auto *innerLayout = new QVBoxLayout(inner);
        for (const auto &category : categories) {
            // Both the name and the id are optional: a category without a name still gets a row,
            // showing only the sign, and one without an id gets the bare "categoryEntry_" object
            // name.
            QPushButton *entry = Style::button(QStringLiteral("⌂   ") + category->name.value_or(QString()), Style::Button::Subtle, inner);
            entry->setObjectName(QStringLiteral("categoryEntry_") + category->id.value_or(QString()));
            // Choosing an entry only closes the dialog; no selection is handed back to the page.
            // Using content as the context object drops the connection when the content is
            // destroyed, so the captured pointer is not used after that.
            connect(entry, &QPushButton::clicked, content, [content] {
                if (ModalLayer *layer = ModalLayer::of(content))
                    layer->done();
            });
            innerLayout->addWidget(entry);
        }
        // The stretch takes up the spare height, which keeps a short list packed at the top.
        innerLayout->addStretch(1);
        scroll->setWidget(inner);
        layout->addWidget(scroll);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *close = Style::button(QStringLiteral("Fermer"), Style::Button::Text, content);
    close->setObjectName(QStringLiteral("categoriesClose"));
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    buttons->addWidget(close);
    QPushButton *create = Style::button(QStringLiteral("+ Créer une catégorie"), Style::Button::Danger, content);
    create->setObjectName(QStringLiteral("categoriesCreate"));
    // Guards against the page being gone by the time the button's handler has closed the layer.
    QPointer<Depense> self(this);
    // This dialog is closed before the creation dialog is opened, so the two are not stacked.
    // Content is not touched after done().
    connect(create, &QPushButton::clicked, content, [self, content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        if (self)
            self->showCreateCategoryDialog();
    });
    buttons->addWidget(create);
    layout->addLayout(buttons);
    ModalDialog::open(this, content);
}

// Only collects the name. Checking, storing and sending belong to createCategoryAndClose, which
// also decides when this dialog closes: an empty name leaves it open for another try.
void Depense::showCreateCategoryDialog()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("createCategoryDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(Style::label(QStringLiteral("Nouvelle catégorie"), Style::Tone::Text, 17, Style::Weight::Bold, content));
    layout->addWidget(Style::label(QStringLiteral("Nom de la catégorie"), Style::Tone::Secondary, 0, Style::Weight::Normal, content));
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("categoryNameField"));
    field->setPlaceholderText(QStringLiteral("ex. Fournitures, Loyer, Transport"));
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, content);
    cancel->setObjectName(QStringLiteral("categoryCancel"));
    connect(cancel, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    buttons->addWidget(cancel);
    QPushButton *create = Style::button(QStringLiteral("Créer"), Style::Button::Danger, content);
    create->setObjectName(QStringLiteral("categoryCreate"));
    QPointer<Depense> self(this);
    // Shared by the button and the Enter key, so both take the same path. The text is read when
    // the user submits, not when the dialog is built; field is a child of content, which is also
    // the connection context, so it lives as long as the handlers do.
    auto submit = [self, content, field] {
        if (self)
            self->createCategoryAndClose(content, field->text());
    };
    connect(create, &QPushButton::clicked, content, submit);
    connect(field, &QLineEdit::returnPressed, content, submit);
    buttons->addWidget(create);
    layout->addLayout(buttons);
    ModalDialog::open(this, content);
    // Focus is requested after opening, because until then the content has no parent and is not on
    // screen.
    field->setFocus();
}

// Works in a fixed order: store the category, refresh the page, register what happens once the
// disk has answered, then submit to the server. Later steps may end after the dialog or the page
// has gone, hence the QPointer copies. A blank name returns early with no signal; the other paths
// lead to categoryFinished, as long as the page still exists.
void Depense::createCategoryAndClose(QWidget *dialogContent, const QString &typed)
{
    // Trimming comes before the test, so "  Loyer " is stored as "Loyer" and a name made of blanks
    // counts as empty.
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        Log::write(QStringLiteral("📁 [Catégorie] Création ignorée: nom vide"));
        return;
    }
    const QString id = BusinessId::nextText();
    auto category = std::make_shared<DepenseCategory>();
    category->id = id;
    category->name = name;
    auto box = Boxes::getDepenseCategories();
    // A box that failed to open is turned into a failed add carrying the same status, so the
    // single test below covers both failures.
    const StoreResult<quint32> added = box.ok() ? box.value().add(category) : StoreResult<quint32>(box.status());
    QPointer<QWidget> dialog(dialogContent);
    // May run long after this method has returned, so it checks that the dialog still exists and
    // is still in a layer. Calling it on a dialog already closed is harmless.
    auto closeDialog = [dialog] {
        if (dialog)
            if (ModalLayer *layer = ModalLayer::of(dialog))
                layer->done();
    };
    if (!added.ok()) {
        closeDialog();
        Log::error(QStringLiteral("❌ [Catégorie] Enregistrement local impossible: ") + added.errorString());
        showSnackBar(this, QStringLiteral("Erreur lors de la création de la catégorie"), SnackBar::Kind::Error);
        emit categoryFinished();
        return;
    }
    // The caches have to be dropped before the rebuild, otherwise the page could be redrawn from
    // the list without the new category.
    m_state->ledger.invalidateCategoryCaches();
    rebuild();
    QPointer<Depense> self(this);
    Log::write(QStringLiteral("📁 [Catégorie] Créée: id %1, nom %2, clé %3").arg(id, name).arg(added.value()));
    Log::ok(QStringLiteral("Sauvegardée localement (box depense_categories)"));

    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString stored = CurrentSession::device(prefs).value_or(QString());
    // A stored value that starts with a brace is taken as a JSON object and kept whole; anything
    // else is reduced to its device id, and an empty result becomes an empty object.
    QString device = stored.startsWith(QLatin1Char('{')) ? stored : extractDeviceId(stored);
    if (device.isEmpty())
        device = QStringLiteral("{}");
    // Logs only whether the token and shop id are there, never their values.
    Log::write(QStringLiteral("   Token: %1, shopid: %2")
                   .arg(token.isEmpty() ? QStringLiteral("absent") : QStringLiteral("présent"),
                        shopId.isEmpty() ? QStringLiteral("absent") : QStringLiteral("présent")));

    Json row = Json::object();
    row["id"] = JsonText::toStd(id);
    row["name"] = JsonText::toStd(name);
    row["shopId"] = JsonText::toStd(shopId);
    // The same change is used twice: its envelope goes into the request's data field, and the
    // change itself goes to OfflineWrite. It must be completely filled before the request is
    // built. keyp is the key returned by the local store, as text: key 7 gives "7".
    RecordChange change;
    change.upid = id;
    change.auteur = token;
    change.table = QStringLiteral("depensecategory");
    change.action = QStringLiteral("create");
    change.keyp = QString::number(added.value());
    change.data = Json::array({row});

    const QString prefix = QStringLiteral("Catégorie \"%1\"").arg(name);
    // Messages are dropped when the page is gone or no longer shown, since the answer can arrive
    // after the user has left.
    auto show = [self](const QString &text, SnackBar::Kind kind) {
        if (self && StillShown::isShown(self))
            showSnackBar(self, text, kind);
    };
    // An absent token or shop id was turned into empty text above, so absent and empty are treated
    // alike here.
    const bool unsent = token.isEmpty() || shopId.isEmpty();
    // The dialog closes once the category is on the disk; refused there, it
    // stays with the name as typed, and the list loses the category again.
    WhenKept::then(
        this,
        [self, closeDialog, unsent, show, prefix] {
        closeDialog();
        // When a request goes out, the submit callback below gives the message and emits the
        // signal; doing it here as well would announce the same creation twice.
        if (!unsent)
            return;
        show(prefix + QStringLiteral(" créée"), SnackBar::Kind::Success);
        emit self->categoryFinished();
        },
        [self] {
        // The list was already redrawn with the new category, so the caches are dropped again
        // before redrawing without it.
        self->m_state->ledger.invalidateCategoryCaches();
        self->rebuild();
        emit self->categoryFinished();
    });
    // The return comes after the registration above, so the dialog still closes and the signal is
    // still emitted though no request is made.
    if (unsent) {
        Log::warn(QStringLiteral("   Token ou shopid manquant: envoi serveur ignoré"));
        return;
    }

    ApiRequest request = ApiRequest::multipart(QStringLiteral("depenseCategories&create=yes"));
    request.timeout(requestTimeoutMs());
    request.field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("id"), id)
        .field(QStringLiteral("name"), name)
        .field(QStringLiteral("device"), device.startsWith(QLatin1Char('{')) ? device
                                                                             : JsonText::toQString(Json(JsonText::toStd(device)).dump()))
        .field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));

    OfflineWrite::Options options;
    options.logName = QStringLiteral("catégorie");
    options.storeAcknowledgement = false;
    // Stricter than the default test: the answer must also be an object whose success is the
    // boolean true or the exact text "true". A number 1 or the text "True" is refused. The object
    // check comes before contains and the lookup, which rely on it.
    options.accept = [](const ApiReply &reply, const Json &answer) {
        Log::write(QStringLiteral("   Statut: %1, réponse: %2")
                       .arg(reply.status)
                       .arg(reply.body.size() <= 200 ? reply.text() : reply.text().left(200) + QStringLiteral("...")));
        if (!OfflineWrite::defaultAccept(reply, answer) || !answer.is_object() || !answer.contains("success"))
            return false;
        const Json &success = answer["success"];
        return (success.is_boolean() && success.get<bool>()) || (success.is_string() && success.get<std::string>() == "true");
    };
    // The order of the branches matters. Status 200 is handled before answered(), so a 200 with
    // {"success":false} is told as an unexpected answer and a 200 with a null answer as an invalid
    // one, not as a failed sending. A 500 reaches answered() and shows its code; a non-empty error
    // means the network failed; what remains is treated as offline and shown as a success, since
    // the category is kept locally.
    OfflineWrite::submit(change, request, nullptr, [self, show, prefix](const OfflineWrite::Result &result) {
        const QString later = QStringLiteral(" Synchronisation à la prochaine connexion.");
        if (!result.kept())
            return; // told, and the dialog kept, at the commit point
        if (result.outcome == OfflineWrite::Outcome::Lost) {
            show(OfflineWrite::lostMessage(), SnackBar::Kind::Error);
        } else if (result.sent()) {
            show(prefix + QStringLiteral(" créée et enregistrée sur le serveur"), SnackBar::Kind::Success);
        } else if (result.reply.status == 200 && !result.answer.is_null()) {
            Log::warn(QStringLiteral("   Réponse inattendue, success = ")
                      + (result.answer.is_object() && result.answer.contains("success")
                             ? JsonText::toQString(result.answer["success"].dump())
                             : QStringLiteral("N/A")));
            show(prefix + QStringLiteral(" créée localement. Réponse serveur inattendue.") + later, SnackBar::Kind::Warning);
        } else if (result.reply.status == 200) {
            show(prefix + QStringLiteral(" créée localement. Réponse serveur invalide.") + later, SnackBar::Kind::Warning);
        } else if (result.reply.answered()) {
            show(prefix + QStringLiteral(" créée localement. Échec envoi serveur (%1).").arg(result.reply.status) + later,
                 SnackBar::Kind::Warning);
        } else if (!result.reply.error.isEmpty()) {
            Log::error(QStringLiteral("   Erreur réseau: ") + result.reply.error);
            Log::sent(QStringLiteral("   Mise en file (updates) pour sync ultérieure"));
            show(prefix + QStringLiteral(" créée localement. Erreur réseau. Synchronisation à la prochaine connexion."),
                 SnackBar::Kind::Warning);
        } else {
            Log::write(QStringLiteral("   📴 Hors ligne: pas d’envoi au serveur"));
            show(prefix + QStringLiteral(" créée localement. Synchronisation au serveur lors de la prochaine connexion."),
                 SnackBar::Kind::Success);
        }
        // Emitted even when the message was withheld because the page is hidden; only a destroyed
        // page prevents it.
        if (self)
            emit self->categoryFinished();
    }, options);
}
