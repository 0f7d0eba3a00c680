/*
 * Builds the sheet where a product or service is entered, and saves it. The constructor lays out
 * the fields and requests the categories, then the sub-categories. Choices live in m_categories,
 * from which both boxes are refilled. A new category goes from a dialog through createCategory()
 * to the server, with a local entry when the server does not confirm it. submit() checks the
 * fields, then addProduct() stores the product on the device and hands it to OfflineWrite, whose
 * result closes the sheet or unlocks it for another try. Replies come later, so callbacks check a
 * QPointer before touching the sheet.
 */
#include "product/addcarte/my_bottom_sheet_card.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/payment_records.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/forms/product_form_widgets.h"
#include "product/forms/product_writes.h"
#include "services/offline_write.h"
#include "services/sale/point_de_vente_scope.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/painted.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

namespace {

// In milliseconds. On opening, the sub-categories are asked for once the category call has ended,
// so the two waits can add up to 18 seconds.
constexpr int kAddCarteCategoriesTimeoutMs = 10000;
constexpr int kAddCarteSousCategoriesTimeoutMs = 8000;
constexpr int kAddCarteCreateTimeoutMs = 10000;

// "name" alone when the value is empty, as the service reads its queries.
QString addCarteQuery(const QString &name, const QString &value)
{
    // The value is percent-encoded so that a & or = inside it cannot start another parameter:
    // "a&b" for typebise gives "&typebise=a%26b".
    return value.isEmpty() ? QStringLiteral("&") + name
                           : QStringLiteral("&") + name + u'=' + QString::fromUtf8(QUrl::toPercentEncoding(value));
}

// Either mark is enough, but with its exact type: "etat" the text "success", or "success" the
// boolean true. {"success": "true"} and {"success": 1} are refusals.
bool addCarteAccepted(const Json &answer)
{
    if (!answer.is_object())
        return true; // not JSON: the lists are loaded again, as for a success
    const auto etat = answer.find("etat");
    const auto success = answer.find("success");
    return (etat != answer.end() && etat->is_string() && etat->get<std::string>() == "success")
           || (success != answer.end() && success->is_boolean() && success->get<bool>());
}

// A null "message" gives way to "msg". A value that is no string is shown as its JSON text, so
// {"msg": 12} reads "12".
QString addCarteRefusal(const Json &answer)
{
    for (const char *key : {"message", "msg"}) {
        auto it = answer.find(key);
        if (it != answer.end() && !it->is_null())
            return it->is_string() ? JsonText::toQString(it->get<std::string>()) : JsonText::toQString(it->dump());
    }
    return QStringLiteral("Erreur serveur");
}

// One of the two "new category" dialogs.
class AddCarteCategoryDialog : public QWidget
{
public:
    using Operation = std::function<void(const QString &name, std::function<void()> done)>;

    // The operation receives the trimmed name and a done callback that closes the dialog. Until
    // done runs, the field and both buttons stay disabled.
    AddCarteCategoryDialog(const QString &title, const QString &label, const QString &hint, const QString &busyText,
                           Operation operation)
        : m_operation(std::move(operation))
    {
        setObjectName(QStringLiteral("menuCategoryDialog"));
        auto *v = new QVBoxLayout(this);
        auto *heading = new QLabel(title, this);
        Style::setFont(heading, 16, Style::Weight::Bold);
        v->addWidget(heading);
        v->addWidget(new QLabel(label, this));
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("menuCategoryName"));
        m_field->setPlaceholderText(hint);
        m_field->setMinimumHeight(40);
        v->addWidget(m_field);
        m_busy = new QLabel(busyText, this);
        m_busy->setObjectName(QStringLiteral("menuCategoryBusy"));
        m_busy->setAlignment(Qt::AlignCenter);
        m_busy->setVisible(false);
        Style::setTone(m_busy, Style::Tone::Secondary);
        v->addWidget(m_busy);
        auto *row = new QHBoxLayout;
        m_cancel = new QPushButton(QStringLiteral("Annuler"), this);
        m_cancel->setObjectName(QStringLiteral("menuCategoryCancel"));
        m_add = new QPushButton(QStringLiteral("Ajouter"), this);
        m_add->setObjectName(QStringLiteral("menuCategoryAdd"));
        Style::setButton(m_cancel, Style::Button::Text);
        Style::setButton(m_add, Style::Button::Primary);
        row->addStretch();
        row->addWidget(m_cancel);
        row->addWidget(m_add);
        v->addLayout(row);
        QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { closeDialog(); });
        QObject::connect(m_add, &QPushButton::clicked, this, [this] { submit(); });
        QObject::connect(m_field, &QLineEdit::returnPressed, m_field, &QLineEdit::clearFocus);
        m_field->setFocus();
    }

private:
    void submit()
    {
        const QString name = m_field->text().trimmed();
        if (name.isEmpty() || m_running)
            return;
        m_running = true;
        m_field->setEnabled(false);
        m_add->setEnabled(false);
        m_cancel->setEnabled(false);
        m_busy->setVisible(true);
        QPointer<QWidget> guard(this);
        // The operation may call done at once, as createCategory() does without a token, or long
        // after, when the dialog may be gone. Hence the guard, and hence nothing of the dialog is
        // used after this call.
        m_operation(name, [guard, this] {
            if (guard)
                closeDialog();
        });
    }
    void closeDialog()
    {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    }

    Operation m_operation;
    QLineEdit *m_field = nullptr;
    QLabel *m_busy = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_add = nullptr;
    // Set by the first accepted submit and not reset, so one dialog runs its operation at most
    // once.
    bool m_running = false;
};

} // namespace

// m_itemId is drawn once for the life of the sheet, so a second try after a refused save carries
// the same pid and upid as the first.
MyBottomSheetCard::MyBottomSheetCard(QWidget *parent)
    : QWidget(parent)
    , m_itemId(BusinessId::nextText())
{
    setObjectName(QStringLiteral("MyBottomSheetCard"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 8, 20, 20);
    auto *handle = new TintFrame(this);
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::HintText);
    handle->setRadius(2);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("⊕ Nouveau produit"), this);
    Style::setFont(title, 18, Style::Weight::Bold);
    v->addWidget(title, 0, Qt::AlignHCenter);
    auto *picture = new QPushButton(this);
    m_picture = picture;
    picture->setObjectName(QStringLiteral("cardPhoto"));
    picture->setFixedSize(110, 110);
    picture->setIconSize(QSize(110, 110));
    Style::setSurface(picture, Style::Surface::Subtle);
    Style::setCorners(picture, 55);
    Style::setFont(picture, 22);
    // Comes after m_picture is set and sized, because setPhotoPath() draws the icon at the
    // button's width.
    setPhotoPath(std::nullopt);
    connect(picture, &QPushButton::clicked, this, &MyBottomSheetCard::openPhotoSheet);
    v->addWidget(picture, 0, Qt::AlignHCenter);

    v->addWidget(new QLabel(QStringLiteral("Type de produit"), this));
    auto *kinds = new QHBoxLayout;
    m_kindProduit = new QPushButton(QStringLiteral("▣ Produit"), this);
    m_kindProduit->setObjectName(QStringLiteral("cardKindProduit"));
    m_kindService = new QPushButton(QStringLiteral("✦ Service"), this);
    m_kindService->setObjectName(QStringLiteral("cardKindService"));
    for (QPushButton *b : {m_kindProduit, m_kindService}) {
        b->setMinimumHeight(56);
        kinds->addWidget(b);
    }
    connect(m_kindProduit, &QPushButton::clicked, this, [this] { setKind(QStringLiteral("Produit")); });
    connect(m_kindService, &QPushButton::clicked, this, [this] { setKind(QStringLiteral("Service")); });
    v->addLayout(kinds);

    auto comboRow = [this, v](const QString &label, const QString &name, const QString &tip, const QString &addName) {
        v->addWidget(new QLabel(label, this));
        auto *row = new QHBoxLayout;
        auto *combo = new QComboBox(this);
        combo->setObjectName(name);
        combo->setMinimumHeight(40);
        auto *add = new QPushButton(QStringLiteral("+"), this);
        add->setObjectName(addName);
        add->setToolTip(tip);
        add->setFixedSize(40, 40);
        row->addWidget(combo, 1);
        row->addWidget(add);
        v->addLayout(row);
        return std::pair{combo, add};
    };
    auto [category, addCategory] = comboRow(QStringLiteral("Type de menu"), QStringLiteral("cardCategory"),
                                            QStringLiteral("Ajouter une catégorie"), QStringLiteral("cardAddCategory"));
    auto [sous, addSous] = comboRow(QStringLiteral("Sous-catégorie"), QStringLiteral("cardSousCategory"),
                                    QStringLiteral("Ajouter une sous-catégorie"), QStringLiteral("cardAddSousCategory"));
    m_category = category;
    m_sousCategory = sous;
    // textActivated comes from the user's choice and not from setCurrentIndex(). It also comes
    // when the same line is picked again, which then reloads the sub-categories.
    connect(m_category, &QComboBox::textActivated, this, &MyBottomSheetCard::chooseCategory);
    connect(m_sousCategory, &QComboBox::textActivated, this, &MyBottomSheetCard::chooseSousCategory);
    connect(addCategory, &QPushButton::clicked, this, [this] { showCategoryDialog(false); });
    connect(addSous, &QPushButton::clicked, this, [this] { showCategoryDialog(true); });

    auto field = [this, v](const QString &label, const QString &name, QLabel *&error) {
        v->addWidget(new QLabel(label, this));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMinimumHeight(40);
        v->addWidget(edit);
        error = new QLabel(this);
        error->setObjectName(name + QStringLiteral("Error"));
        Style::setTone(error, Style::Tone::Error);
        Style::setFont(error, 12);
        error->setVisible(false);
        v->addWidget(error);
        return edit;
    };
    m_nom = field(QStringLiteral("Nom du menu"), QStringLiteral("cardNom"), m_nomError);
    m_prix = field(QStringLiteral("Prix"), QStringLiteral("cardPrix"), m_prixError);
    // A hint for on-screen keyboards, not a filter: other characters can still be typed, so
    // submit() checks the text.
    m_prix->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_submit = new QPushButton(QStringLiteral("⊕ Ajouter"), this);
    m_submit->setObjectName(QStringLiteral("cardSubmit"));
    m_submit->setMinimumHeight(50);
    Style::setButton(m_submit, Style::Button::Primary);
    connect(m_submit, &QPushButton::clicked, this, &MyBottomSheetCard::submit);
    v->addWidget(m_submit);

    setKind(m_kind);
    // No list is loaded yet, so this shows the built-in categories and the sheet can be used
    // before a reply arrives.
    refreshCategoryFields();
    QPointer<MyBottomSheetCard> guard(this);
    // The sub-categories wait for this reply because they are asked for by parentId(), which the
    // new categories can change.
    loadCategories([guard] {
        if (guard && StillShown::isShown(guard))
            guard->loadSousCategories();
    });
}

void MyBottomSheetCard::setKind(const QString &kind)
{
    m_kind = kind;
    for (QPushButton *b : {m_kindProduit, m_kindService}) {
        // A button is on when both tests agree. For "Produit", m_kindProduit compares false with
        // false and is on, m_kindService true with false and is off. A kind other than "Service"
        // thus marks the product button.
        const bool on = (b == m_kindService) == (kind == QLatin1String("Service"));
        Style::setButton(b, on ? Style::Button::Outlined : Style::Button::Subtle);
    }
}

// Shows m_categories in both boxes and changes nothing in it. m_filling makes the choose handlers
// ignore signals raised by the refill. A stored choice that is not among the labels shows as the
// first line.
void MyBottomSheetCard::refreshCategoryFields()
{
    m_filling = true;
    m_category->clear();
    const QStringList labels = m_categories.typeLabels();
    m_category->addItems(labels);
    m_category->setCurrentIndex(labels.contains(m_categories.typec) ? int(labels.indexOf(m_categories.typec)) : 0);
    m_sousCategory->clear();
    const QStringList sous = m_categories.sousTypeLabels();
    m_sousCategory->addItems(sous);
    m_sousCategory->setCurrentIndex(sous.contains(m_categories.sousCategorie) ? int(sous.indexOf(m_categories.sousCategorie)) : 0);
    m_filling = false;
}

// The order matters: the state takes the new label first, as the refill reads it and the request
// is built from its parentId().
void MyBottomSheetCard::chooseCategory(const QString &label)
{
    if (m_filling)
        return;
    m_categories.selectCategory(label);
    refreshCategoryFields();
    loadSousCategories();
}

void MyBottomSheetCard::chooseSousCategory(const QString &label)
{
    if (m_filling)
        return;
    m_categories.sousCategorie = label;
}

// done runs once the reply has been handled, a refusal included, but not when the sheet is gone or
// no longer shown. Lists that are applied reach m_categories before done, which can then read the
// new labels.
void MyBottomSheetCard::loadCategories(std::function<void()> done)
{
    ApiRequest request = ApiRequest::get(QStringLiteral("categories") + addCarteQuery(QStringLiteral("typebise"), CurrentSession::businessType().value_or(QString())));
    request.version = QStringLiteral("v3");
    request.timeout(kAddCarteCategoriesTimeoutMs);
    // The category chosen when the request leaves. parseSousCategories() falls back on it for
    // nested entries whose own parent id is empty.
    const std::optional<QString> idBefore = m_categories.typecId();
    QPointer<MyBottomSheetCard> guard(this);
    ApiClient::instance().send(request, this, [guard, idBefore, done](const ApiReply &reply) {
        if (!guard || !StillShown::isShown(guard))
            return;
        MyBottomSheetCard *form = guard.data();
        // A status other than 200 leaves the lists as they were. No answer at all goes on below
        // and ends in the built-in categories, which also replace a list loaded earlier.
        if (reply.answered() && reply.status != 200) {
            if (done)
                done();
            return;
        }
        const Json answer = OfflineWrite::parseAnswer(reply);
        std::optional<QList<Json>> categories;
        QList<Json> sous;
        // A null answer whose text is not the word null is a body that could not be read, and
        // counts as a failure. A literal null is parsed like other answers and gives the built-in
        // categories through parseCategories().
        if (reply.status == 200 && !(answer.is_null() && reply.text().trimmed() != QLatin1String("null"))) {
            categories = MenuCategories::parseCategories(answer);
            if (categories)
                sous = MenuCategories::parseSousCategories(answer, idBefore);
        }
        if (!categories)
            Log::write(QStringLiteral("⚠️ [AddCarte] Catégories indisponibles, catégories par défaut: ")
                       + (reply.answered() ? QStringLiteral("réponse illisible") : reply.error));
        form->m_categories.applyCategoriesReply(categories, sous);
        form->refreshCategoryFields();
        if (done)
            done();
    });
}

// Asks for the sub-categories of the category chosen now. The reply is filtered by the choice at
// its arrival: entries of category "2" are left out if the user has moved to "3" meanwhile.
void MyBottomSheetCard::loadSousCategories(std::function<void()> done)
{
    const QString parent = m_categories.parentId();
    ApiRequest request = ApiRequest::get(QStringLiteral("sousCategories") + addCarteQuery(QStringLiteral("typebise"), CurrentSession::businessType().value_or(QString()))
                                         + addCarteQuery(QStringLiteral("categorie_id"), parent));
    request.version = QStringLiteral("v3");
    request.timeout(kAddCarteSousCategoriesTimeoutMs);
    QPointer<MyBottomSheetCard> guard(this);
    ApiClient::instance().send(request, this, [guard, parent, done](const ApiReply &reply) {
        if (!guard || !StillShown::isShown(guard))
            return;
        MyBottomSheetCard *form = guard.data();
        const Json answer = OfflineWrite::parseAnswer(reply);
        // A status other than 200 and a null answer both count as failure, which empties the list
        // and shows the dash.
        if (reply.status == 200 && !answer.is_null())
            form->m_categories.applySousCategoriesReply(MenuCategories::parseSousCategories(answer, parent));
        else
            form->m_categories.applySousCategoriesReply(std::nullopt);
        form->refreshCategoryFields();
        if (done)
            done();
    });
}

void MyBottomSheetCard::addCategorie(const QString &name, std::function<void()> done)
{
    createCategory(false, name, std::move(done));
}

void MyBottomSheetCard::addSousCategorie(const QString &name, std::function<void()> done)
{
    // parentId() is empty, for instance, when the chosen category has an empty id. There is then
    // nothing to file the new entry under, so done closes the dialog without a request.
    if (m_categories.parentId().isEmpty()) {
        showSnackBar(this, QStringLiteral("Sélectionnez d'abord une catégorie"), SnackBar::Kind::Warning);
        done();
        return;
    }
    createCategory(true, name, std::move(done));
}

// Creates a category, or a sub-category of the chosen one when sous is true. A refusal in the
// answer adds nothing and shows the server's text. An accepting or unreadable answer reloads the
// lists. Another status, or no answer, adds the entry to this form alone.
void MyBottomSheetCard::createCategory(bool sous, const QString &name, std::function<void()> done)
{
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    if (token.isEmpty() || shopId.isEmpty()) {
        showSnackBar(this, QStringLiteral("Token ou shopid manquant"), SnackBar::Kind::Error);
        done();
        return;
    }
    const QString trimmed = name.trimmed();
    ApiRequest request = ApiRequest::multipart(sous ? QStringLiteral("sousCategories&createSousCategory=yes")
                                                    : QStringLiteral("categories&createCategory=yes"));
    request.version = QStringLiteral("v3");
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    if (const QString device = CurrentSession::device().value_or(QString()); !device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("typebise"), CurrentSession::businessType().value_or(QString()));
    if (sous)
        request.field(QStringLiteral("categorie_id"), m_categories.parentId());
    request.field(QStringLiteral("nom"), trimmed);
    request.timeout(kAddCarteCreateTimeoutMs);
    const QString what = sous ? QStringLiteral("Sous-catégorie") : QStringLiteral("Catégorie");
    QPointer<MyBottomSheetCard> guard(this);
    ApiClient::instance().send(request, this, [guard, sous, trimmed, what, done](const ApiReply &reply) {
        // The sheet may have closed while the request was out. Nothing of it is touched then, but
        // done still runs, as the dialog may be waiting for it.
        if (!guard || !StillShown::isShown(guard)) {
            done();
            return;
        }
        MyBottomSheetCard *form = guard.data();
        if (reply.status == 200) {
            const Json answer = OfflineWrite::parseAnswer(reply);
            if (answer.is_object() && !addCarteAccepted(answer)) {
                showSnackBar(form, addCarteRefusal(answer), SnackBar::Kind::Warning);
                done();
                return;
            }
            // An answer that is no JSON object (a web page, an unreadable
            // body) confirms nothing: only the reloaded list can tell.
            const bool confirmed = answer.is_object();
            // Reloading comes before the verdict, because the labels tested inside come from
            // m_categories as the reload left it.
            form->loadCategories([guard, sous, trimmed, what, done, confirmed] {
                if (guard && StillShown::isShown(guard)) {
                    const QStringList labels =
                        sous ? guard->m_categories.sousTypeLabels() : guard->m_categories.typeLabels();
                    const bool listed = labels.contains(trimmed);
                    // A new sub-category becomes the choice at once. A new category is listed
                    // without being chosen.
                    if (sous && listed) {
                        guard->m_categories.sousCategorie = trimmed;
                        guard->refreshCategoryFields();
                    }
                    // One proof is enough: an accepting answer, even if the list does not show the
                    // name, or the name in the list, even if the answer was unreadable. With
                    // neither, the entry is added here and the warning says so.
                    if (confirmed || listed) {
                        showSnackBar(guard, what + QStringLiteral(" ajoutée"), SnackBar::Kind::Success);
                    } else {
                        if (sous)
                            guard->m_categories.addSousCategoryLocally(trimmed, BusinessId::nextText());
                        else
                            guard->m_categories.addCategoryLocally(trimmed);
                        guard->refreshCategoryFields();
                        showSnackBar(guard, what + QStringLiteral(" ajoutée localement (serveur: réponse illisible)"),
                                     SnackBar::Kind::Warning);
                    }
                }
                done();
            });
            return;
        }
        // Kept in this form only: the next opening fetches the lists again.
        if (sous)
            form->m_categories.addSousCategoryLocally(trimmed, BusinessId::nextText());
        else
            form->m_categories.addCategoryLocally(trimmed);
        form->refreshCategoryFields();
        // A status of 500 gives "Catégorie ajoutée localement (serveur: erreur 500)"; no answer
        // gives the offline text.
        showSnackBar(form, reply.answered() ? what + QStringLiteral(" ajoutée localement (serveur: erreur %1)").arg(reply.status)
                                            : what + QStringLiteral(" ajoutée localement (offline)"),
                     SnackBar::Kind::Warning);
        done();
    });
}

void MyBottomSheetCard::showCategoryDialog(bool sous)
{
    QPointer<MyBottomSheetCard> guard(this);
    // The sheet can go while the dialog is open, so the operation looks at the guard at the time
    // of the click. done still runs in that case, to close the dialog.
    auto operation = [guard, sous](const QString &name, std::function<void()> done) {
        if (!guard) {
            done();
            return;
        }
        if (sous)
            guard->addSousCategorie(name, std::move(done));
        else
            guard->addCategorie(name, std::move(done));
    };
    auto *dialog = sous ? new AddCarteCategoryDialog(QStringLiteral("Nouvelle sous-catégorie"), QStringLiteral("Nom de la sous-catégorie"),
                                                     QStringLiteral("Ex: Viandes, Poissons..."),
                                                     QStringLiteral("Création de la sous-catégorie…"), operation)
                        : new AddCarteCategoryDialog(QStringLiteral("Nouvelle catégorie"), QStringLiteral("Nom de la catégorie"),
                                                     QString(), QStringLiteral("Création de la catégorie…"), operation);
    ModalDialog::open(this, dialog);
}

void MyBottomSheetCard::setPhotoPath(const std::optional<QString> &path)
{
    m_photoPath = path;
    m_picture->setIcon(QIcon(ProductFormWidgets::circlePhoto(path.value_or(QString()), m_picture->width())));
}

void MyBottomSheetCard::openPhotoSheet()
{
    QPointer<MyBottomSheetCard> self = this;
    // The callback needs the sheet that the call below has yet to return. A shared pointer gives
    // it a place filled after the call, and the QPointer inside turns null if the sheet is
    // destroyed first.
    auto photoSheet = std::make_shared<QPointer<ImageSourceSheet>>();
    *photoSheet = openImageSourceSheet(this, QStringLiteral("cardPhotoSheet"), QStringLiteral("Choisir une photo"), [self, photoSheet](ImageSource source) {
        if (!self)
            return;
        ImagePicker::instance().pickImage(source, ImagePickOptions(), self, [self, photoSheet](const std::optional<QString> &path, const QString &error) {
            // The photo sheet closes whatever the picker gave; only a picture
            // replaces the one chosen before.
            if (*photoSheet)
                (*photoSheet)->dismiss();
            if (!error.isEmpty())
                Log::error(QStringLiteral("❌ [AddCarte] Erreur lors de la sélection de l'image: ") + error);
            if (self && path)
                self->setPhotoPath(path);
        });
    });
}

bool MyBottomSheetCard::isValidPrice(const QString &text)
{
    // Zero is a price; a text that gives no amount is not. submit() converts with the same call
    // and mode, so a text accepted here has a value there.
    return Money::readTyped(text, Money::Typed::ZeroAllowed).has_value();
}

void MyBottomSheetCard::submit()
{
    // m_busy stops a second click from saving the product twice. It is released when a check or
    // the save fails, or in close(), and held in between.
    if (m_busy)
        return;
    m_busy = true;
    const QString nom = m_nom->text();
    const QString prix = m_prix->text();
    // Both fields are judged before the return, so two mistakes show together, and a field put
    // right loses its message.
    m_nomError->setVisible(nom.isEmpty());
    m_nomError->setText(QStringLiteral("Veillez saisir le nom du produit"));
    // A price that reads as no amount would sell the dish at 0: refused.
    const QString prixProblem = prix.isEmpty() ? QStringLiteral("Veillez saisir le prix")
                                               : (isValidPrice(prix) ? QString() : QStringLiteral("Prix invalide"));
    m_prixError->setText(prixProblem);
    m_prixError->setVisible(!prixProblem.isEmpty());
    if (nom.isEmpty() || !prixProblem.isEmpty()) {
        m_busy = false;
        return;
    }
    m_submit->setEnabled(false);
    m_submit->setText(QStringLiteral("…"));
    // The price goes on as the amount read, not as typed. isValidPrice() has accepted the same
    // text, so the optional holds a value.
    addProduct(nom, QString::number(*Money::readTyped(prix, Money::Typed::ZeroAllowed)));
}

// Saves on the device first, then sends. The same values go to three places: the stored record,
// the row inside the change, and the plain request fields. A field changed in one has to be
// changed in the others, or they would disagree about the product.
void MyBottomSheetCard::addProduct(const QString &nom, const QString &prix)
{
    const QString token = CurrentSession::token().value_or(QString());
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString device = getDeviceInfoForRequest();

    std::optional<QString> pdv = PointDeVenteScope::getCurrentPointDeVenteId();
    // A blank id and the word null in whatever case, such as " NULL ", mean no point of sale.
    // Kept, they would be saved and sent as if they were an id.
    if (pdv && (pdv->trimmed().isEmpty() || pdv->trimmed().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0))
        pdv.reset();
    if (pdv)
        Log::write(QStringLiteral("✅ [AddCarte] Point de vente assigné: ") + *pdv);

    auto product = std::make_shared<AllProduct>();
    product->pid = m_itemId;
    product->nom = nom;
    product->upcean = QString();
    product->prix = prix;
    // Empty bytes mean no picture to send: the record, the row and the request then all name
    // default.png. With bytes, the record holds them as base64, the row says uploaded.png and the
    // request carries the file itself.
    const ProductWrites::ChosenPhoto photo = ProductWrites::readChosenPhoto(m_photoPath);
    // The picture is kept in the record as the product forms keep theirs.
    product->image = photo.bytes.isEmpty() ? QStringLiteral("default.png") : QString::fromLatin1(photo.bytes.toBase64());
    product->shopid = shopId;
    product->tpd = m_kind;
    product->typec = m_categories.typec;
    product->sousCategorie = m_categories.sousCategorie;
    product->quant = QStringLiteral("0");
    product->auteur = token;
    product->pointDeVenteId = pdv;
    auto box = Boxes::getProducts();
    // A box that did not open becomes a failed result too, so one test below covers both failures.
    StoreResult<quint32> added = box.ok() ? box.value().add(product) : StoreResult<quint32>(box.status());
    if (!added.ok()) {
        Log::write(QStringLiteral("❌ [AddCarte] Produit non enregistré: ") + added.errorString());
        showSnackBar(this, QStringLiteral("Erreur: ") + FailureText::forUser(added.errorString()), SnackBar::Kind::Error);
        m_busy = false;
        m_submit->setEnabled(true);
        m_submit->setText(QStringLiteral("⊕ Ajouter"));
        return;
    }
    // The key the store gave the record: text here for keyp, a number in the row's ukey. It exists
    // only after the add, so the change cannot be built earlier.
    const QString key = QString::number(added.value());

    Json row = Json::object();
    row["pid"] = JsonText::toStd(m_itemId);
    row["ukey"] = added.value();
    row["upcean"] = "";
    row["nom"] = JsonText::toStd(nom);
    row["prix"] = JsonText::toStd(prix);
    row["quant"] = "0";
    row["tpd"] = JsonText::toStd(m_kind);
    row["typec"] = JsonText::toStd(m_categories.typec);
    row["image"] = photo.bytes.isEmpty() ? "default.png" : "uploaded.png";
    if (!m_categories.sousCategorie.isEmpty())
        row["sousCategorie"] = JsonText::toStd(m_categories.sousCategorie);
    if (pdv)
        row["pointDeVenteId"] = JsonText::toStd(*pdv);

    RecordChange change;
    change.upid = m_itemId;
    change.auteur = token;
    change.table = QStringLiteral("product");
    change.action = QStringLiteral("create");
    change.keyp = key;
    change.data = Json::array({row});

    ApiRequest request = ApiRequest::multipart(QStringLiteral("products&create=yes"));
    request.field(QStringLiteral("pid"), m_itemId)
        .field(QStringLiteral("upcean"), QString())
        .field(QStringLiteral("nom"), nom)
        .field(QStringLiteral("prix"), prix)
        .field(QStringLiteral("quant"), QStringLiteral("0"));
    if (photo.bytes.isEmpty())
        request.field(QStringLiteral("image"), QStringLiteral("default.png"));
    request.field(QStringLiteral("token"), token)
        .field(QStringLiteral("tpd"), m_kind)
        .field(QStringLiteral("typec"), m_categories.typec);
    if (!m_categories.sousCategorie.isEmpty())
        request.field(QStringLiteral("sousCategorie"), m_categories.sousCategorie);
    request.field(QStringLiteral("shopid"), shopId).field(QStringLiteral("device"), device);
    if (pdv)
        request.field(QStringLiteral("pointDeVenteId"), *pdv);
    // The whole change travels inside the request as text, next to the plain fields, so row and
    // change must be complete by now.
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    if (!photo.bytes.isEmpty())
        request.file(QStringLiteral("file"), photo.fileName, photo.bytes);

    OfflineWrite::Options options;
    // Confirmed by a JSON object naming the change's upid.
    options.requireUpid();
    options.acknowledgementInid = m_itemId;
    options.logName = QStringLiteral("[AddCarte] produit");
    QPointer<MyBottomSheetCard> guard(this);
    // Taken while the sheet is still in its window; once the sheet is gone it could not be asked.
    QPointer<QWidget> window = this->window();
    OfflineWrite::submit(
        change, request, nullptr,
        [guard, window](const OfflineWrite::Result &result) {
        if (!result.kept()) {
            // Taken back: the sheet stays as typed, to add it again.
            if (guard) {
                guard->m_busy = false;
                guard->m_submit->setEnabled(true);
                guard->m_submit->setText(QStringLiteral("⊕ Ajouter"));
                WhenKept::tellNotKept(guard);
            }
            return;
        }
        if (result.outcome == OfflineWrite::Outcome::Queued && !result.reply.answered())
            Log::write(QStringLiteral("pas de connexion"));
        if (result.sent() && result.answer.is_object() && result.answer.contains("upid"))
            Log::write(QStringLiteral("📥 [AddCarte] upid: ") + JsonText::toQString(result.answer["upid"].dump()));
        // Closes for a product sent and for one still waiting, as both are kept. The messages that
        // follow tell the unsettled cases apart; a product sent normally closes the sheet in
        // silence.
        if (guard)
            guard->close();
        // Said in the window, which stays once the sheet has closed.
        if (result.outcome == OfflineWrite::Outcome::Lost)
            showSnackBar(window, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 8000);
        else if (!result.sent())
            showSnackBar(window, QStringLiteral("Article enregistré sur cet appareil: il sera envoyé au serveur plus tard."),
                         SnackBar::Kind::Warning, 4000);
        },
        options);
}

// Hides QWidget::close(), which is not virtual: through a QWidget pointer that one runs, without
// finished() or the layer's result.
void MyBottomSheetCard::close()
{
    m_busy = false;
    // The sheet is still used after this signal, so a slot connected directly must not delete it
    // on the spot.
    emit finished();
    if (StillShown::isShown(this))
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done(true);
}
