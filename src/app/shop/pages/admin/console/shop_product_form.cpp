/*
 * Checks, builds and sends the form with which a product of a shop is created or edited. The
 * functions of ShopProductRules turn texts into rows and replies into verdicts without touching a
 * widget, and the form keeps its working values and widget pointers in one ShopProductFormState. A
 * save runs as a chain of asynchronous steps: save() validates, afterConnection() prepares the
 * picture, send() reads the fields and posts them, and the reply ends in succeed() or fail(). The
 * saving flag spans that chain and turns away a second save. The steps that run later first ask
 * whether the page is still shown before they touch its widgets.
 */
#include "shop/pages/admin/console/shop_product_form.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/shop_activity.h"
#include "shop/pages/admin/console/shop_stock_page.h"
#include "shop/pages/boutique/editshop.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/platform_adaptive.h"
#include "ui/scanner/barcode_scanner_helper.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QComboBox>
#include <QDateTime>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

// ------------------------------------------------------------------ rules

namespace ShopProductRules {

// The value of an entry is the text kept in the product and sent to the service, while label and
// icon are for display. The form stores the value as the combo box's item data and finds the entry
// again by it, so changing a value makes products stored with the old one open as a custom unit.
// The entry "autre" must stay: unitSelectionOf() and chooseUnit() use it to stand for a hand-typed
// unit.
const QList<UnitChoice> &unitChoices()
{
    static const QList<UnitChoice> choices = {
        {QStringLiteral("kg"), QStringLiteral("Kilogramme (kg)"), QStringLiteral("⚖")},
        {QStringLiteral("g"), QStringLiteral("Gramme (g)"), QStringLiteral("⚖")},
        {QStringLiteral("L"), QStringLiteral("Litre (L)"), QStringLiteral("●")},
        {QStringLiteral("mL"), QStringLiteral("Millilitre (mL)"), QStringLiteral("○")},
        {QStringLiteral("pièce"), QStringLiteral("Pièce"), QStringLiteral("▣")},
        {QStringLiteral("m"), QStringLiteral("Mètre (m)"), QStringLiteral("↔")},
        {QStringLiteral("cm"), QStringLiteral("Centimètre (cm)"), QStringLiteral("⇔")},
        {QStringLiteral("m²"), QStringLiteral("Mètre carré (m²)"), QStringLiteral("⬚")},
        {QStringLiteral("m³"), QStringLiteral("Mètre cube (m³)"), QStringLiteral("■")},
        {QStringLiteral("boîte"), QStringLiteral("Boîte"), QStringLiteral("▤")},
        {QStringLiteral("paquet"), QStringLiteral("Paquet"), QStringLiteral("◫")},
        {QStringLiteral("carton"), QStringLiteral("Carton"), QStringLiteral("▤")},
        {QStringLiteral("bouteille"), QStringLiteral("Bouteille"), QStringLiteral("♁")},
        {QStringLiteral("sachet"), QStringLiteral("Sachet"), QStringLiteral("▭")},
        {QStringLiteral("unité"), QStringLiteral("Unité"), QStringLiteral("#")},
        {QStringLiteral("autre"), QStringLiteral("Autre (saisie manuelle)"), QStringLiteral("✎")},
    };
    return choices;
}

// Maps a stored unit to what the form shows. "kg" is in the list and gives kg with the flag off;
// "tonne" is not and gives "autre" with the flag on and "tonne" as custom text. A stored "autre"
// matches its own entry, so it comes back with the flag off. The comparison is exact: "KG" would
// become a custom text.
UnitSelection unitSelectionOf(const QString &stored)
{
    // No stored unit leaves nothing selected; without this test the empty text would match no
    // choice and open the custom field.
    if (stored.isEmpty())
        return {};
    for (const UnitChoice &choice : unitChoices()) {
        if (choice.value == stored)
            return {stored, false, QString()};
    }
    return {QStringLiteral("autre"), true, stored};
}

// The flag decides, not the selected value: with it on, the typed text goes out and may be empty,
// and with it off the list value goes out as it is. That is how a stored "autre" travels back
// unchanged.
QString unitToSend(const UnitSelection &selection)
{
    if (selection.custom)
        return selection.customText.trimmed();
    return selection.selected;
}

bool isPrice(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return false;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // The pattern does not limit the size: "1e999" has the right shape but overflows a double, and
    // is refused here.
    return ok && std::isfinite(value);
}

// An empty result means valid, for this function and for validatePrice(): save() tests the result
// for emptiness and productFormShow() hides the message on it.
QString validateName(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("Le nom est obligatoire") : QString();
}

QString validatePrice(const QString &text)
{
    // Tested apart from isPrice(), which would refuse a blank text too, so that a forgotten price
    // gets its own message.
    if (text.trimmed().isEmpty())
        return QStringLiteral("Le prix est obligatoire");
    return isPrice(text) ? QString() : QStringLiteral("Le prix doit être un nombre valide");
}

// Builds the product's row with its values as JSON strings, price and quantity included, so
// "12.50" keeps its last zero. Nothing is checked here: the caller trims and validates.
Json productRow(const RowInput &in)
{
    const auto s = [](const QString &text) { return JsonText::toStd(text); };
    Json row = Json::object();
    row["pid"] = s(in.pid);
    row["upcean"] = s(in.upcean);
    row["nom"] = s(in.nom);
    row["prix"] = s(in.prix);
    row["quant"] = s(in.quant);
    row["tpd"] = s(in.tpd);
    row["typec"] = "";
    row["image"] = s(in.image);
    row["description"] = s(in.description);
    row["categorie"] = s(in.categorie);
    row["prixAchat"] = s(in.prixAchat);
    row["marque"] = s(in.marque);
    row["modele"] = s(in.modele);
    row["unite"] = s(in.unite);
    // The key is left out when no point of sale was chosen, rather than sent empty.
    if (in.pointDeVenteId)
        row["pointDeVenteId"] = s(*in.pointDeVenteId);
    return row;
}

// Wraps one row as a change record: who made it, on which table and with which action. The upid
// identifies the change and not the product, whose own id is the pid inside the row.
Json envelope(const QString &upid, const QString &token, const QString &action, const Json &row)
{
    Json out = Json::object();
    out["upid"] = JsonText::toStd(upid);
    out["auteur"] = JsonText::toStd(token);
    out["table"] = "product";
    out["action"] = JsonText::toStd(action);
    // The rows travel as an array even though there is just one here.
    out["data"] = Json::array({row});
    out["key"] = 1;
    return out;
}

// Decides from the body whether a creation was accepted. There are three outcomes: parseError set
// when the body is no JSON, accepted true, or accepted false with no error when the JSON shows no
// sign of success. A number, a boolean or null falls into the last case.
CreationAnswer readCreationAnswer(const QByteArray &body)
{
    CreationAnswer out;
    QString error;
    const std::optional<Json> parsed = JsonText::parse(body, &error);
    if (!parsed) {
        // parseError must be set in this branch even when the parser gives no text, since the form
        // tells an unreadable reply from a refusal by its presence.
        out.parseError = error.isEmpty() ? QStringLiteral("réponse illisible") : error;
        return out;
    }
    const Json &answer = *parsed;
    if (answer.is_object()) {
        // A key holding null counts as absent, so {"id":null} is neither a sign of success nor a
        // source for the id.
        const auto present = [&](const char *key) {
            const auto found = answer.find(key);
            return found != answer.end() && !found->is_null();
        };
        const auto success = answer.find("success");
        // One sign is enough: {"id":"7"} is accepted without any "success" key. Only a boolean
        // true counts for "success", so the text "true" is not taken as one; the type test must
        // also come before get<bool>(), which throws on another type.
        const bool said = (success != answer.end() && success->is_boolean() && success->get<bool>())
                          || JsonText::textOf(answer, "status") == QLatin1String("success") || present("pid")
                          || present("id") || present("upid");
        // For these three keys mere presence counts, even with a null value, unlike the ids above.
        if (!said && !answer.contains("data") && !answer.contains("tab") && !answer.contains("shopid"))
            return out;
        out.accepted = true;
        // "upid" wins over "id" when both are there. A reply with only "pid" is accepted but
        // leaves the id unset, and the form then stores no acknowledgement.
        if (present("upid"))
            out.id = JsonText::textOf(answer, "upid");
        else if (present("id"))
            out.id = JsonText::textOf(answer, "id");
        return out;
    }
    // An array carries no id: [] is a refusal, and one element of whatever kind is an acceptance.
    if (answer.is_array()) {
        out.accepted = !answer.empty();
        return out;
    }
    if (answer.is_string()) {
        const std::string text = answer.get<std::string>();
        // A JSON string is accepted unless it is empty or exactly "false"; the unquoted false is a
        // boolean and reaches the refusal at the end.
        out.accepted = !text.empty() && text != "false";
        return out;
    }
    return out;
}

// An update is judged by the rule ShopActivity keeps for the service's confirmations, from the
// whole reply, whereas a creation is judged by readCreationAnswer() from the body alone.
bool updateAccepted(const ApiReply &reply)
{
    return ShopActivity::serviceConfirmed(reply);
}

// Takes what follows the last "/": "photos/a.jpg" gives "a.jpg". A path ending in "/" leaves
// nothing, and the fixed name stands in so that the file part still has one.
QString pictureFileName(const QString &path)
{
    const QString last = path.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? QStringLiteral("product.png") : last;
}

} // namespace ShopProductRules

// ------------------------------------------------------------------ form

class ShopProductFormState
{
public:
    // Set once by the constructor. It chooses the texts, the action and the way the reply is
    // judged.
    bool editing = false;
    // The product as it was given, an empty object if it was none. The form reads it and does not
    // write the edits back into it.
    Json product;
    QString shopId;
    std::optional<QString> shopName;

    // The kind that will be sent. It may hold a stored text that neither tile stands for.
    QString tpd = QStringLiteral("Produit");
    // Updated by chooseUnit(), except for a custom text being typed: that one is read from its
    // field only when sending.
    ShopProductRules::UnitSelection unit;
    // Path of a newly picked file, unset until one is picked. While set it takes precedence over
    // storedImage, in the preview and in what is sent.
    std::optional<QString> pickedImage;
    // The edited product's image text as the service gave it, sent back unchanged when no new
    // picture is picked.
    QString storedImage = QStringLiteral("default.png");
    QList<std::pair<QString, QString>> pointsOfSale; // id, name
    // True from a validated save() until fail() clears it. The button stays enabled meanwhile, so
    // this flag is what stops a second request.
    bool saving = false;

    // The pointers from here on are borrowed: the widgets belong to the form's Qt widget tree, and
    // build() sets them before anything uses them.
    QLineEdit *nomController = nullptr;
    QLineEdit *upceanController = nullptr;
    QLineEdit *prixController = nullptr;
    QLineEdit *quantController = nullptr;
    QLineEdit *prixAchatController = nullptr;
    QPlainTextEdit *descriptionController = nullptr;
    QLineEdit *categorieController = nullptr;
    QLineEdit *marqueController = nullptr;
    QLineEdit *modeleController = nullptr;
    QLineEdit *customUnitController = nullptr;
    QLabel *nameMessage = nullptr;
    QLabel *priceMessage = nullptr;
    QComboBox *unitBox = nullptr;
    // Stays null when there is no point of sale to offer, so it has to be tested before use.
    QComboBox *pointOfSaleBox = nullptr;
    ConsoleWidgets::ChoiceChip *productTile = nullptr;
    ConsoleWidgets::ChoiceChip *serviceTile = nullptr;
    QLabel *preview = nullptr;
    QPushButton *saveButton = nullptr;
};

namespace {

// Thirty seconds, given to the request because it may carry a picture.
constexpr int productFormTimeoutMs = 30000;

// Returns a fresh business id as text. One such value can serve as the pid, the generated barcode
// and the change id.
QString productFormNow()
{
    return BusinessId::nextText();
}

// Hands back a card without a parent, which the caller must put into a layout to have it owned and
// shown. *inner receives the card's own layout, to be filled by the caller.
QWidget *productFormCard(const QString &heading, QVBoxLayout **inner)
{
    auto *card = new Card;
    card->setObjectName(QStringLiteral("productFormCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    if (!heading.isEmpty())
        layout->addWidget(ConsoleWidgets::label(heading, 12, true));
    *inner = layout;
    return card;
}

// Appends label, field and, if asked for, a hidden message line to the layout. The order matters:
// chooseUnit() finds the custom unit's label as the item just before its field. With a trailing
// widget the field sits in a nested row instead, where that lookup would not find it.
QLineEdit *productFormField(QVBoxLayout *layout, const QString &name, const QString &label, const QString &hint,
                            QLabel **message = nullptr, QWidget *trailing = nullptr)
{
    layout->addWidget(ConsoleWidgets::label(label, 9, true, Style::Tone::Secondary));
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setMinimumHeight(36);
    if (trailing) {
        auto *row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(trailing);
        layout->addLayout(row);
    } else {
        layout->addWidget(field);
    }
    if (message) {
        *message = ConsoleWidgets::label(QString(), 9, false, Style::Tone::Error);
        (*message)->setObjectName(name + QStringLiteral("Message"));
        (*message)->hide();
        layout->addWidget(*message);
    }
    return field;
}

// Text and visibility change together, so a message that no longer applies leaves no empty line
// behind.
void productFormShow(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

// The picture shown in the round preview, made from the picked file, the
// stored base64 text or the default product picture.
QPixmap productFormPreview(const std::optional<QString> &picked, const QString &stored, int side)
{
    QImage image;
    if (picked)
        image.load(*picked);
    // Also reached when a picked file could not be loaded: the stored picture is then tried, and
    // the painted placeholder comes last.
    if (image.isNull()) {
        if (const std::optional<QByteArray> bytes = ShopCatalogue::inlinePicture(stored))
            image.loadFromData(*bytes);
    }
    // Starts transparent and is painted through a circular clip, so the corners outside the circle
    // let the page show through.
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, side, side);
    painter.setClipPath(circle);
    if (!image.isNull()) {
        painter.drawImage(QRect(0, 0, side, side),
                          image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        painter.fillRect(0, 0, side, side, AppTheme::color(ColorRole::SurfaceVariant));
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::color(ColorRole::Border));
        // Proportions of the side, so the placeholder follows the size: for 100 it starts at 28,
        // 32 and measures 44 by 40.
        painter.drawRoundedRect(QRectF(side * 0.28, side * 0.32, side * 0.44, side * 0.40), 4, 4);
    }
    return out;
}

} // namespace

// Fills the state first and calls build() last, because build() reads the mode, the product and
// the points of sale to decide what to create.
ShopProductForm::ShopProductForm(bool editing, const Json &product, const QString &shopId,
                                 const std::optional<QString> &shopName, QWidget *parent)
    : QWidget(parent)
    , m_state(std::make_unique<ShopProductFormState>())
{
    m_state->editing = editing;
    // Anything but an object is replaced by an empty one, so that the lookups by key in build()
    // and send() have an object to work on.
    m_state->product = product.is_object() ? product : Json::object();
    m_state->shopId = shopId;
    m_state->shopName = shopName;
    setObjectName(editing ? QStringLiteral("shopEditProductPage") : QStringLiteral("shopAddProductPage"));
    setAutoFillBackground(true);
    // Points of sale belong to this device's shop: offered only when the
    // followed shop is that one.
    if (!editing && ShopCatalogue::isThisDeviceShop(shopId)) {
        // A box that cannot be opened leaves the list empty, and build() then leaves out the card;
        // the product can still be created without a point of sale.
        if (auto box = Boxes::getPointDeVentes(); box.ok()) {
            for (const auto &pdv : box.value().values()) {
                // Null records are skipped, and a record without an active flag counts as
                // inactive.
                if (pdv && pdv->isActive.value_or(false))
                    m_state->pointsOfSale.append({pdv->pointDeVenteId.value_or(QString()), pdv->name.value_or(QString())});
            }
        }
    }
    build();
}

// Defined here and not in the header because unique_ptr needs the complete ShopProductFormState to
// delete it, and that class is known only in this file.
ShopProductForm::~ShopProductForm() = default;

// The empty product goes unread: build() takes values from it only when editing.
ShopAddProductPage::ShopAddProductPage(const QString &shopId, const std::optional<QString> &shopName, QWidget *parent)
    : ShopProductForm(false, Json::object(), shopId, shopName, parent)
{
}

ShopEditProductPage::ShopEditProductPage(const Json &product, const QString &shopId,
                                         const std::optional<QString> &shopName, QWidget *parent)
    : ShopProductForm(true, product, shopId, shopName, parent)
{
}

bool ShopProductForm::isEditing() const { return m_state->editing; }
bool ShopProductForm::isSaving() const { return m_state->saving; }
QString ShopProductForm::kind() const { return m_state->tpd; }
std::optional<QString> ShopProductForm::pickedImage() const { return m_state->pickedImage; }

// Creates the widgets from top to bottom, then fills them, then brings the dependent parts (unit,
// preview) in line with the values. It must run only once, as it installs the form's layout and
// its connections.
void ShopProductForm::build()
{
    ShopProductFormState &s = *m_state;
    const Json &p = s.product;
    // The fallback covers a missing or null member only; a stored empty text stays empty.
    const auto member = [&](const char *name, const QString &fallback) {
        const auto found = p.find(name);
        return found == p.end() || found->is_null() ? fallback : JsonText::textOf(p, name);
    };
    // Has to precede the widgets: setKind() further down shows s.tpd, and the unit selection is
    // applied once its combo box exists.
    if (s.editing) {
        s.tpd = member("tpd", QStringLiteral("Produit"));
        s.storedImage = member("image", QStringLiteral("default.png"));
        s.unit = ShopProductRules::unitSelectionOf(member("unite", QString()));
    }

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("productFormHeader"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand);
    back->setObjectName(QStringLiteral("backButton"));
    Style::setFont(back, 20);
    // Pops without a result, whereas succeed() pops with true, which lets the opener tell leaving
    // from saving.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::enclosing(this))
            navigator->pop();
    });
    barLayout->addWidget(back);
    const int titleSize = PlatformAdaptive::isDesktop(this) ? 15 : 13;
    auto *title = ConsoleWidgets::label((s.editing ? QStringLiteral("✎ Modifier le produit - ") : QStringLiteral("⊕ Ajouter un produit - "))
                                            + s.shopName.value_or(QStringLiteral("Boutique")),
                                        titleSize, true, Style::Tone::OnPrimary);
    title->setObjectName(QStringLiteral("productFormTitle"));
    barLayout->addWidget(title, 1);
    root->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("productFormBody"));
    Style::setSurface(body, Style::Surface::Page);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);

    // Photo.
    QVBoxLayout *inner = nullptr;
    // Each productFormCard() call points `inner` at the new card's layout, so whatever is added
    // next lands in the latest card.
    QWidget *photo = productFormCard(QString(), &inner);
    auto *previewBox = new QWidget;
    previewBox->setFixedSize(110, 110);
    s.preview = new QLabel(previewBox);
    s.preview->setObjectName(QStringLiteral("productPreview"));
    s.preview->setGeometry(0, 0, 100, 100);
    auto *camera = new ConsoleWidgets::GlyphButton(QStringLiteral("◉"), ColorRole::Primary, previewBox);
    camera->setObjectName(QStringLiteral("productPhotoButton"));
    // Lies over the lower right edge of the 100-pixel preview: it ends at 74 + 32 = 106, within
    // the 110-pixel box that would otherwise clip it.
    camera->setGeometry(74, 74, 32, 32);
    camera->setRadius(-1);
    connect(camera, &QPushButton::clicked, this, &ShopProductForm::openImagePickerSheet);
    inner->addWidget(previewBox, 0, Qt::AlignHCenter);
    auto *caption = ConsoleWidgets::label(QStringLiteral("Photo du produit"), 10, false, Style::Tone::Secondary);
    inner->addWidget(caption, 0, Qt::AlignHCenter);
    column->addWidget(photo);

    // Kind.
    QWidget *kindCard = productFormCard(QStringLiteral("Type de produit"), &inner);
    auto *tiles = new QHBoxLayout;
    s.productTile = new ConsoleWidgets::ChoiceChip(QStringLiteral("◈  Produit"), ColorRole::Accent);
    s.productTile->setObjectName(QStringLiteral("kindProduit"));
    s.serviceTile = new ConsoleWidgets::ChoiceChip(QStringLiteral("♫  Service"), ColorRole::Income);
    s.serviceTile->setObjectName(QStringLiteral("kindService"));
    for (ConsoleWidgets::ChoiceChip *tile : {s.productTile, s.serviceTile}) {
        tile->setRadius(10);
        tile->setMinimumHeight(48);
        tiles->addWidget(tile);
    }
    connect(s.productTile, &QPushButton::clicked, this, [this] { setKind(QStringLiteral("Produit")); });
    connect(s.serviceTile, &QPushButton::clicked, this, [this] { setKind(QStringLiteral("Service")); });
    inner->addLayout(tiles);
    column->addWidget(kindCard);
    // Only once both tiles exist, since setKind() uses the two pointers without a test.
    setKind(s.tpd);

    // Points of sale.
    if (!s.pointsOfSale.isEmpty()) {
        QWidget *pdvCard = productFormCard(QStringLiteral("Point de vente"), &inner);
        inner->addWidget(ConsoleWidgets::label(QStringLiteral("Point de vente (optionnel)"), 9, true, Style::Tone::Secondary));
        s.pointOfSaleBox = new QComboBox;
        s.pointOfSaleBox->setObjectName(QStringLiteral("pointOfSaleBox"));
        // Entry 0 carries no id and means no choice; send() therefore takes an id only from an
        // index above 0.
        s.pointOfSaleBox->addItem(QStringLiteral("Aucun"));
        for (const auto &[id, name] : s.pointsOfSale)
            s.pointOfSaleBox->addItem(name, id);
        inner->addWidget(s.pointOfSaleBox);
        column->addWidget(pdvCard);
    }

    // Details.
    QWidget *details = productFormCard(QStringLiteral("Informations du produit"), &inner);
    s.nomController = productFormField(inner, QStringLiteral("nomField"), QStringLiteral("Nom du produit *"), QString(),
                                       &s.nameMessage);
    auto *codeButtons = new QWidget;
    auto *codeRow = new QHBoxLayout(codeButtons);
    codeRow->setContentsMargins(0, 0, 0, 0);
    auto *scan = new QToolButton;
    scan->setObjectName(QStringLiteral("scanBarcodeButton"));
    scan->setText(QStringLiteral("▥"));
    scan->setToolTip(QStringLiteral("Scanner un code-barres"));
    auto *generate = new QToolButton;
    generate->setObjectName(QStringLiteral("generateBarcodeButton"));
    generate->setText(QStringLiteral("↻"));
    codeRow->addWidget(scan);
    codeRow->addWidget(generate);
    s.upceanController = productFormField(inner, QStringLiteral("upceanField"), QStringLiteral("Code-barres (UPC/EAN)"),
                                          s.editing ? QString() : QStringLiteral("Laisser vide pour générer automatiquement"),
                                          nullptr, codeButtons);
    connect(scan, &QToolButton::clicked, this, &ShopProductForm::scanBarcodeNow);
    connect(generate, &QToolButton::clicked, this, &ShopProductForm::generateBarcode);

    auto *pair = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    s.prixAchatController = productFormField(left, QStringLiteral("prixAchatField"), QStringLiteral("Prix d'achat (FCFA)"),
                                             QStringLiteral("0"));
    s.quantController = productFormField(right, QStringLiteral("quantField"), QStringLiteral("Quantité initiale"),
                                         QStringLiteral("0"));
    // Allows whole numbers with an optional minus, and also an empty text or a lone "-" while
    // typing. It guards what the user types: setText() is not validated by Qt, so a stored "2.5"
    // still shows.
    s.quantController->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), s.quantController));
    pair->addLayout(left);
    pair->addLayout(right);
    inner->addLayout(pair);
    s.prixController = productFormField(inner, QStringLiteral("prixField"), QStringLiteral("Prix de vente * (FCFA)"), QString(),
                                        &s.priceMessage);
    s.categorieController = productFormField(inner, QStringLiteral("categorieField"), QStringLiteral("Catégorie"), QString());
    s.marqueController = productFormField(inner, QStringLiteral("marqueField"), QStringLiteral("Marque"), QString());
    s.modeleController = productFormField(inner, QStringLiteral("modeleField"), QStringLiteral("Modèle"), QString());

    inner->addWidget(ConsoleWidgets::label(QStringLiteral("Unité de mesure"), 9, true, Style::Tone::Secondary));
    s.unitBox = new QComboBox;
    s.unitBox->setObjectName(QStringLiteral("unitBox"));
    // Set before the items are added: Qt then leaves the box without a current entry, so a new
    // product starts with no unit instead of the first in the list.
    s.unitBox->setPlaceholderText(QStringLiteral("Sélectionner une unité"));
    for (const auto &choice : ShopProductRules::unitChoices())
        s.unitBox->addItem(choice.icon + QStringLiteral("  ") + choice.label, choice.value);
    s.unitBox->setMaxVisibleItems(12); // about 400 pixels of menu
    inner->addWidget(s.unitBox);
    // Must keep the plain label-then-field layout, with no trailing widget, because chooseUnit()
    // hides the label by its position.
    s.customUnitController = productFormField(inner, QStringLiteral("customUnitField"),
                                              QStringLiteral("Saisir l'unité personnalisée"),
                                              QStringLiteral("Ex: tonne, baril, etc."));
    inner->addWidget(ConsoleWidgets::label(QStringLiteral("Description"), 9, true, Style::Tone::Secondary));
    s.descriptionController = new QPlainTextEdit;
    s.descriptionController->setObjectName(QStringLiteral("descriptionField"));
    s.descriptionController->setFixedHeight(72);
    inner->addWidget(s.descriptionController);
    column->addWidget(details);

    s.saveButton = Style::button(s.editing ? QStringLiteral("▣  Enregistrer les modifications")
                                           : QStringLiteral("▣  Enregistrer le produit"),
                                 Style::Button::Primary);
    s.saveButton->setObjectName(QStringLiteral("saveProductButton"));
    s.saveButton->setMinimumHeight(48);
    connect(s.saveButton, &QPushButton::clicked, this, &ShopProductForm::save);
    column->addWidget(s.saveButton);
    column->addStretch();

    if (s.editing) {
        s.nomController->setText(member("nom", QString()));
        s.upceanController->setText(member("upcean", QString()));
        s.prixAchatController->setText(member("prixAchat", QString()));
        s.descriptionController->setPlainText(member("description", QString()));
        s.categorieController->setText(member("categorie", QString()));
        s.marqueController->setText(member("marque", QString()));
        s.modeleController->setText(member("modele", QString()));
        s.prixController->setText(member("prix", QStringLiteral("0")));
        s.quantController->setText(member("quant", QStringLiteral("0")));
        s.customUnitController->setText(s.unit.customText);
        // An empty selection goes straight to -1 instead of through findData(). Any other value is
        // a list value or "autre", both of which have an entry.
        const int index = s.unit.selected.isEmpty() ? -1 : s.unitBox->findData(s.unit.selected);
        s.unitBox->setCurrentIndex(index);
    } else {
        s.quantController->setText(QStringLiteral("0"));
    }
    // The custom field and its label show with the flag.
    connect(s.unitBox, &QComboBox::activated, this, &ShopProductForm::chooseUnit);
    chooseUnit(s.unitBox->currentIndex());
    refreshPreview();
    // The default picture is painted in the mode's colours.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { refreshPreview(); });
}

// Brings the unit state and the custom field in line with a combo box index. Index -1, the start
// of a new product, leaves the unit as it is and only hides the field.
void ShopProductForm::chooseUnit(int index)
{
    ShopProductFormState &s = *m_state;
    if (index >= 0) {
        // Take a product stored with "autre": the call from build() has no sender, so the flag
        // stays off and "autre" is sent back. Switching it on there would send the empty custom
        // text and lose the unit. Once the user picks the entry, the box is the sender, the flag
        // goes on and the field appears.
        const QString value = s.unitBox->itemData(index).toString();
        // The stored "autre" of an edited product keeps its flag off until
        // the user picks the entry again.
        if (!(s.editing && value == QLatin1String("autre") && s.unit.selected == value && !s.unit.custom
              && sender() == nullptr)) {
            s.unit.selected = value;
            s.unit.custom = value == QLatin1String("autre");
        }
    }
    // Leaving "autre" forgets the typed text: going from "autre" with "tonne" to "kg" and back
    // starts with an empty field.
    if (!s.unit.custom) {
        s.unit.customText.clear();
        s.customUnitController->clear();
    }
    s.customUnitController->setVisible(s.unit.custom);
    // The label above the custom field is the widget laid out just before it.
    if (QLayout *layout = s.customUnitController->parentWidget()->layout()) {
        const int at = layout->indexOf(s.customUnitController);
        if (at > 0)
            if (QWidget *label = layout->itemAt(at - 1)->widget())
                label->setVisible(s.unit.custom);
    }
}

// Keeps the text as given and lights the tile that equals it. For any other kind neither tile is
// lit, and the text is still sent unless the user picks a tile.
void ShopProductForm::setKind(const QString &kind)
{
    ShopProductFormState &s = *m_state;
    s.tpd = kind;
    s.productTile->setChosen(kind == QLatin1String("Produit"));
    s.serviceTile->setChosen(kind == QLatin1String("Service"));
}

// A new product passes no stored text, so without a readable picked file it shows the painted
// placeholder.
void ShopProductForm::refreshPreview()
{
    m_state->preview->setPixmap(productFormPreview(m_state->pickedImage, m_state->editing ? m_state->storedImage : QString(), 100));
}

// Passing no path drops the pick and brings back the stored picture or the placeholder.
void ShopProductForm::setPickedImage(const std::optional<QString> &path)
{
    m_state->pickedImage = path;
    refreshPreview();
}

// Replaces whatever the field holds, a scanned code included.
void ShopProductForm::generateBarcode()
{
    m_state->upceanController->setText(productFormNow());
}

void ShopProductForm::scanBarcodeNow()
{
    scanBarcode(this, StillShown::guard(this, [this](const QString &code) {
                    // The scanner's failure is recognised by its exact text. One letter of
                    // difference would let that message pass the length test below and land in the
                    // barcode field.
                    if (code.isEmpty() || code == QLatin1String("Une erreur c'est produite")) {
                        showSnackBar(this, QStringLiteral("Erreur lors du scan du code-barres"), SnackBar::Kind::Error, 4000);
                        return;
                    }
                    // Shorter codes are dropped without a message: "123" changes nothing, "1234"
                    // is taken.
                    if (code.size() >= 4)
                        m_state->upceanController->setText(code);
                }));
}

void ShopProductForm::openImagePickerSheet()
{
    openImageSourceSheet(this, QStringLiteral("productPhotoSheet"), QStringLiteral("Choisir une photo"),
                         StillShown::guard(this, [this](ImageSource source) {
                             // Closes the sheet before the picker starts. The object name is
                             // checked so that only this sheet is closed, and not some other layer
                             // that happens to be on top by then.
                             if (Navigator *navigator = Navigator::of(this)) {
                                 if (ModalLayer *layer = navigator->topLayer(); layer && layer->content()
                                     && layer->content()->objectName() == QStringLiteral("productPhotoSheet"))
                                     layer->done();
                             }
                             pickImage(int(source));
                         }));
}

// The source arrives as the int value of an ImageSource and is cast back here.
void ShopProductForm::pickImage(int source)
{
    ImagePicker::instance().pickImage(
        ImageSource(source), ImagePickOptions{}, this,
        StillShown::guard(this, [this](const std::optional<QString> &path, const QString &error) {
            if (!error.isEmpty()) {
                Log::write(QStringLiteral("❌ Erreur lors de la sélection de l'image: ") + error);
                showSnackBar(this, QStringLiteral("Erreur lors de la sélection de l'image"), SnackBar::Kind::Error, 4000);
                return;
            }
            // No path and no error means that nothing was picked: the earlier picture stays.
            if (path)
                setPickedImage(path);
        }));
}

// Changes the flag and the button's text together. After a success the flag stays set, because the
// page is being left.
void ShopProductForm::setSaving(bool saving)
{
    m_state->saving = saving;
    m_state->saveButton->setText(saving ? QStringLiteral("◌")
                                        : (m_state->editing ? QStringLiteral("▣  Enregistrer les modifications")
                                                            : QStringLiteral("▣  Enregistrer le produit")));
}

// First step of the chain. Both fields are checked before returning, so that both messages show at
// once, and those of an earlier attempt are cleared.
void ShopProductForm::save()
{
    ShopProductFormState &s = *m_state;
    if (s.saving)
        return;
    const QString nameError = ShopProductRules::validateName(s.nomController->text());
    const QString priceError = ShopProductRules::validatePrice(s.prixController->text());
    productFormShow(s.nameMessage, nameError);
    productFormShow(s.priceMessage, priceError);
    if (!nameError.isEmpty() || !priceError.isEmpty())
        return;
    // Set before the token test because fail() is the common way out and resets it.
    setSaving(true);
    const QString token = CurrentSession::token().value_or(QString());
    if (token.isEmpty()) {
        fail(QStringLiteral("Exception: Token manquant"));
        return;
    }
    // The answer comes through a callback; until then the saving flag turns further clicks away.
    InternetHelper::instance().hasConnection(this, [this](bool online) { afterConnection(online); });
}

// Runs when the connection check has answered. Being offline does not end the save here: the flag
// is handed on to send(), which reports it with the text for the current mode.
void ShopProductForm::afterConnection(bool online)
{
    if (!StillShown::isShown(this))
        return;
    const QString token = CurrentSession::token().value_or(QString());
    const QString deviceId = extractDeviceId(CurrentSession::device());
    // Without a new picture an edit repeats the stored image text, so that the update does not
    // replace the picture by the default one.
    const QString fallback = m_state->editing ? m_state->storedImage : QStringLiteral("default.png");
    if (!m_state->pickedImage) {
        send(online, token, deviceId, fallback, std::nullopt);
        return;
    }
    // The picture is made small enough to send (as the shop's logo is),
    // off the UI thread; an unreadable file keeps the fallback text.
    const QString path = *m_state->pickedImage;
    // A child of the form, so it goes away with it and the handler below cannot run on a destroyed
    // page. The worker itself captures just a copy of the path and touches neither the form nor
    // its state.
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, online, token, deviceId, fallback] {
        // Deleted later and not at once, because this code runs inside the watcher's own signal;
        // the result can still be read below.
        watcher->deleteLater();
        const std::optional<QByteArray> bytes = watcher->result();
        // An empty array is treated like a missing one, since readAll() also returns nothing when
        // reading fails.
        if (!bytes || bytes->isEmpty()) {
            Log::write(QStringLiteral("❌ Erreur lors du traitement de l'image: fichier illisible"));
            send(online, token, deviceId, fallback, std::nullopt);
            return;
        }
        // The picture goes on in two forms: as base64 text for the row inside the JSON, and as raw
        // bytes for the file part of the request.
        send(online, token, deviceId, QString::fromLatin1(bytes->toBase64()), bytes);
    });
    // Started after the connect, so that the finished signal cannot be missed. The reduced picture
    // is preferred; if the reduction gives none, the file's own bytes are taken.
    watcher->setFuture(QtConcurrent::run([path]() -> std::optional<QByteArray> {
        if (std::optional<QByteArray> reduced = EditShop::optimizeImage(path))
            return reduced;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        return std::nullopt;
    }));
}

// Reads the fields and posts the product. The reading happens here and not in save(), so what was
// typed while the connection check and the picture were running is included; name and price are
// therefore checked again.
void ShopProductForm::send(bool online, const QString &token, const QString &deviceId, const QString &imageText,
                           const std::optional<QByteArray> &fileBytes)
{
    if (!StillShown::isShown(this))
        return;
    ShopProductFormState &s = *m_state;
    // One value for the whole request. For a new product it is the change id, the pid and, if the
    // barcode field is empty, the barcode too; for an edit it is only the change id, as the pid
    // comes from the product.
    const QString now = productFormNow();
    ShopProductRules::RowInput in;
    in.nom = s.nomController->text().trimmed();
    in.prix = s.prixController->text().trimmed();
    if (in.nom.isEmpty()) {
        fail(QStringLiteral("Exception: Le nom du produit est obligatoire"));
        return;
    }
    if (!ShopProductRules::isPrice(in.prix)) {
        fail(QStringLiteral("Exception: Le prix doit être un nombre valide"));
        return;
    }
    in.pid = s.editing ? JsonText::textOf(s.product, "pid") : now;
    in.upcean = s.upceanController->text().trimmed();
    in.quant = s.quantController->text().trimmed();
    // These defaults are for creation only: in an edit, an emptied barcode or quantity is sent
    // empty.
    if (!s.editing) {
        if (in.upcean.isEmpty())
            in.upcean = now;
        if (in.quant.isEmpty())
            in.quant = QStringLiteral("0");
    }
    in.tpd = s.tpd;
    in.image = imageText;
    in.description = s.descriptionController->toPlainText().trimmed();
    in.categorie = s.categorieController->text().trimmed();
    in.prixAchat = s.prixAchatController->text().trimmed();
    in.marque = s.marqueController->text().trimmed();
    in.modele = s.modeleController->text().trimmed();
    // The typed unit is not tracked while typing, so it has to be copied from the field before
    // unitToSend() looks at it.
    s.unit.customText = s.customUnitController->text();
    in.unite = ShopProductRules::unitToSend(s.unit);
    if (s.pointOfSaleBox && s.pointOfSaleBox->currentIndex() > 0)
        in.pointDeVenteId = s.pointOfSaleBox->currentData().toString();
    const Json row = ShopProductRules::productRow(in);
    const Json env = ShopProductRules::envelope(now, token, s.editing ? QStringLiteral("update") : QStringLiteral("create"), row);

    // Tested before the request is built, so nothing is posted while offline and the user's
    // entries stay in the form.
    if (!online) {
        fail(s.editing ? QStringLiteral("Exception: Aucune connexion Internet. Veuillez vous connecter pour modifier un produit.")
                       : QStringLiteral("Exception: Aucune connexion Internet. Veuillez vous connecter pour créer un produit."));
        return;
    }

    ApiRequest request = ApiRequest::multipart(s.editing ? QStringLiteral("addstock&update=yes")
                                                         : QStringLiteral("addstock&create=yes"));
    request.field(QStringLiteral("pid"), in.pid)
        .field(QStringLiteral("upcean"), in.upcean)
        .field(QStringLiteral("nom"), in.nom)
        .field(QStringLiteral("prix"), in.prix)
        .field(QStringLiteral("quant"), in.quant);
    // "image" is sent once: as text here, or as the file part added further down when there are
    // bytes. In the second case the base64 text still travels in the row under "data".
    if (!fileBytes)
        request.field(QStringLiteral("image"), in.image);
    request.field(QStringLiteral("token"), token)
        .field(QStringLiteral("tpd"), in.tpd)
        .field(QStringLiteral("typec"), QString())
        .field(QStringLiteral("shopid"), s.shopId);
    // Point of sale and device are left out when unknown, not sent empty.
    if (in.pointDeVenteId)
        request.field(QStringLiteral("pointDeVenteId"), *in.pointDeVenteId);
    if (!deviceId.isEmpty())
        request.field(QStringLiteral("device"), deviceId);
    // "data" repeats the product as JSON text, an array with one envelope that itself holds one
    // row: [{"upid":…, "data":[{…}]}]. A value added to the product has to go both into
    // productRow() and into these fields to reach both forms.
    request.field(QStringLiteral("description"), in.description)
        .field(QStringLiteral("categorie"), in.categorie)
        .field(QStringLiteral("prixAchat"), in.prixAchat)
        .field(QStringLiteral("marque"), in.marque)
        .field(QStringLiteral("modele"), in.modele)
        .field(QStringLiteral("unite"), in.unite)
        .field(QStringLiteral("data"), JsonText::dumpText(Json::array({env})));
    // Bytes require a picked path, which is dereferenced here: a caller that passes fileBytes must
    // have pickedImage set.
    if (fileBytes)
        request.file(QStringLiteral("image"), ShopProductRules::pictureFileName(*s.pickedImage), *fileBytes);
    request.timeout(productFormTimeoutMs);

    if (s.editing)
        Log::write(QStringLiteral("📤 Mise à jour produit au serveur: nom=%1, pid=%2, shopid=%3").arg(in.nom, in.pid, s.shopId));
    else
        Log::write(QStringLiteral("📤 Envoi produit au serveur: nom=%1, shopid=%2").arg(in.nom, s.shopId));

    // A copy for the callback, which runs after `in` is gone.
    const QString newId = in.pid;
    ApiClient::instance().send(request, this, [this, newId](const ApiReply &reply) {
        const auto failSend = [this](const QString &text) {
            Log::write(QStringLiteral("❌ Erreur lors de l'envoi au serveur: ") + text);
            fail(text);
        };
        // The checks go from the outside in: no answer at all, then the HTTP status, then the
        // body. The body is judged only for status 200.
        if (!reply.answered()) {
            failSend(reply.timedOut ? QStringLiteral("Exception: Timeout: La requête a pris trop de temps") : reply.error);
            return;
        }
        const QString body = reply.text();
        Log::write(QStringLiteral("📥 Réponse serveur: status=%1, body=%2").arg(reply.status).arg(body));
        if (reply.status != 200) {
            failSend(QStringLiteral("Exception: Erreur serveur (%1): %2").arg(reply.status).arg(body));
            return;
        }
        if (m_state->editing) {
            if (!ShopProductRules::updateAccepted(reply)) {
                failSend(QStringLiteral("Exception: Le serveur a rejeté la modification du produit: ") + body);
                return;
            }
            Log::write(QStringLiteral("✅ Produit mis à jour avec succès sur le serveur"));
            succeed();
            return;
        }
        const ShopProductRules::CreationAnswer answer = ShopProductRules::readCreationAnswer(reply.body);
        // Has to come before the test of accepted, which is false here as well: an unreadable
        // reply would otherwise be reported as a refusal.
        if (answer.parseError) {
            Log::write(QStringLiteral("❌ Erreur parsing réponse: ") + *answer.parseError);
            failSend(*answer.parseError);
            return;
        }
        if (!answer.accepted) {
            const QString text = QStringLiteral("Exception: Le serveur a rejeté la création du produit: ") + body;
            Log::write(QStringLiteral("❌ Erreur parsing réponse: ") + text);
            failSend(text);
            return;
        }
        // The acknowledgement ties the service's change id to the new
        // product of this device's catalogue: only for this device's shop.
        if (answer.id && !answer.id->isEmpty() && ShopCatalogue::isThisDeviceShop(m_state->shopId)) {
            auto indate = std::make_shared<AllIndate>();
            indate->upid = *answer.id;
            indate->inid = newId;
            auto box = Boxes::getIndates();
            // A failure here is only logged: the service has already created the product, and
            // reporting an error would invite the user to create it a second time.
            if (!box.ok() || !box.value().add(indate).ok())
                Log::warn(QStringLiteral("Accusé de réception du produit non enregistré"));
        }
        Log::write(QStringLiteral("✅ Produit créé avec succès sur le serveur (upid: %1)").arg(answer.id.value_or(QStringLiteral("null"))));
        succeed();
    });
}

// Common end of a failed save. It logs in any case, but touches the page only while it is shown.
void ShopProductForm::fail(const QString &text)
{
    Log::write((m_state->editing ? QStringLiteral("❌ Erreur lors de la modification du produit: ")
                                 : QStringLiteral("❌ Erreur lors de l'ajout du produit: "))
               + text);
    if (!StillShown::isShown(this))
        return;
    showSnackBar(this, (m_state->editing ? QStringLiteral("Erreur lors de la modification du produit: ")
                                         : QStringLiteral("Erreur lors de l'ajout du produit: "))
                           + text,
                 SnackBar::Kind::Error, 4000);
    // Clears the flag so that the user can correct the entries, which are left as they were, and
    // save again.
    setSaving(false);
}

// End of a successful save. The message is shown first, while the page is still in its navigator,
// and the pop hands true to whoever opened the page.
void ShopProductForm::succeed()
{
    if (!StillShown::isShown(this))
        return;
    showSnackBar(this, m_state->editing ? QStringLiteral("✓ Produit modifié avec succès") : QStringLiteral("✓ Produit ajouté avec succès"),
                 SnackBar::Kind::Success, 2000);
    if (Navigator *navigator = Navigator::enclosing(this))
        navigator->pop(true);
}
