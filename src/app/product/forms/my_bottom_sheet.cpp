/*
 * Builds the sheet that creates one catalogue entry, and offers it to the counter through a hook
 * installed at start-up. The constructor lays the form out as named sections, shows it with its
 * first values and leaves the shop's settings to be read once the event loop runs. Product type,
 * field switches and the chosen unit decide in applySections which sections are on screen, and
 * that same visibility decides in save which typed texts are handed over. Saving checks name and
 * price, fills a value record for ProductWrites and, once the entry is written, closes the sheet
 * and reports in the window around it.
 */
#include "product/forms/my_bottom_sheet.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"

#include "common/session/session.h"
#include "core/money/money.h"
#include "models/business_id.h"
#include "platform/preferences.h"
#include "product/forms/product_barcodes.h"
#include "product/forms/product_form_fields.h"
#include "product/forms/product_form_widgets.h"
#include "product/forms/product_writes.h"
#include "product/import/product_excel_import.h"
#include "ui/app_theme.h"
#include "ui/date_picker.h"
#include "ui/forms/form_keys.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "vente/vente_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ProductUnits {
// The order here is the order of the unit combo, which addUnitSection fills from this list.
// "pièce" has to stay first: a freshly filled combo shows its first entry, and the constructor
// sets m_uniteShown to that same word.
const QList<Unit> &units()
{
    static const QList<Unit> list = {
        {QStringLiteral("pièce"), QStringLiteral("▣"), AppTheme::hue(Hue::Blue, 600)},
        {QStringLiteral("kg"), QStringLiteral("⚖"), AppTheme::hue(Hue::Orange, 600)},
        {QStringLiteral("g"), QStringLiteral("⚖"), AppTheme::hue(Hue::Orange, 600)},
        {QStringLiteral("litre"), QStringLiteral("💧"), AppTheme::hue(Hue::Cyan, 600)},
        {QStringLiteral("ml"), QStringLiteral("💧"), AppTheme::hue(Hue::Cyan, 600)},
        {QStringLiteral("m"), QStringLiteral("↔"), AppTheme::hue(Hue::Purple, 600)},
        {QStringLiteral("cm"), QStringLiteral("↔"), AppTheme::hue(Hue::Purple, 600)},
        {QStringLiteral("m²"), QStringLiteral("△"), AppTheme::hue(Hue::Indigo, 600)},
        {QStringLiteral("m³"), QStringLiteral("◆"), AppTheme::hue(Hue::Indigo, 600)},
        {QStringLiteral("paquet"), QStringLiteral("☰"), AppTheme::hue(Hue::Brown, 600)},
        {QStringLiteral("carton"), QStringLiteral("▣"), AppTheme::hue(Hue::Brown, 600)},
        {QStringLiteral("boîte"), QStringLiteral("☷"), AppTheme::hue(Hue::Teal, 600)},
        {QStringLiteral("bouteille"), QStringLiteral("⚗"), AppTheme::hue(Hue::Green, 600)},
        {QStringLiteral("sachet"), QStringLiteral("◆"), AppTheme::hue(Hue::Pink, 600)},
        {QStringLiteral("unité"), QStringLiteral("▦"), AppTheme::hue(Hue::Grey, 600)},
    };
    return list;
}

bool isMeasured(const std::optional<QString> &unit)
{
    // These words must match the values in units() letter for letter, since the comparison is
    // exact. A new weight or measure has to be entered in both lists, or picking it will not turn
    // the half unit on. No unit at all counts as not measured.
    static const QStringList measured = {QStringLiteral("kg"), QStringLiteral("g"), QStringLiteral("litre"),
                                         QStringLiteral("ml"), QStringLiteral("m"), QStringLiteral("cm"),
                                         QStringLiteral("m²"), QStringLiteral("m³")};
    return unit && measured.contains(*unit);
}
} // namespace ProductUnits

namespace {

// The counter's add-product sheet over it, with the scanned code.
const bool addProductSheetInstalled = [] {
    // Runs during static initialisation, so the hook is in place without a call from elsewhere;
    // the bool exists only to give the lambda something to initialise.
    VenteHooks::provideAddProduct([](QWidget *context, const QString &barcode, std::function<void()> done) {
        BottomSheet *sheet = BottomSheet::open(context, new MyBottomSheet(barcode), true, true);
        // Without a sheet there is no finished signal to wait for, so done is called here at once;
        // otherwise the caller would never hear back.
        if (!sheet) {
            done();
            return;
        }
        // The result is dropped: done runs whether a product was saved or the sheet was simply
        // closed.
        QObject::connect(sheet, &ModalLayer::finished, [done](const QVariant &) { done(); });
    });
    return true;
}();

QLabel *sheetLabel(const QString &glyph, const QString &text)
{
    return Style::label(glyph + QStringLiteral("  ") + text, Style::Tone::Secondary, 14, Style::Weight::Bold);
}

QLineEdit *sheetLineEdit(const QString &objectName)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setMinimumHeight(38);
    return edit;
}

// The layout makes label, input and error children of the box, so they live and hide with it. The
// error label sits under the input and can be left out.
QWidget *sheetField(QLabel *label, QWidget *input, QLabel *error = nullptr)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label);
    layout->addWidget(input);
    if (error)
        layout->addWidget(error);
    return box;
}

// Keeps "left empty" apart from "not asked": a shown but empty input gives an empty string, a
// hidden one gives nothing. isHidden looks at the section's own flag, set by applySections, so a
// field scrolled out of view still counts as shown.
std::optional<QString> sheetTextOf(const QWidget *section, const QString &text)
{
    // A text input hands over its text only when it is on screen at save.
    if (!section || section->isHidden())
        return std::nullopt;
    return text;
}

} // namespace

// The stamp is drawn once per sheet and becomes the product's pid in save. A second press after a
// failed save therefore sends the same pid again instead of a new one.
MyBottomSheet::MyBottomSheet(const QString &barcode, QWidget *parent)
    : QWidget(parent), m_creationStamp(BusinessId::next())
{
    setObjectName(QStringLiteral("MyBottomSheet"));
    Style::setSurface(this, Style::Surface::PlainCard);
    Style::setCorners(this, 0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QPushButton *import = nullptr;
    // The bar comes first because it also creates m_title, which applySections writes to at the
    // end of this constructor.
    outer->addWidget(buildTitleBar(&import));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sheetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("sheetPage"));
    Style::setSurface(page, Style::Surface::Transparent);
    auto *pageLayout = new QHBoxLayout(page);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("sheetColumn"));
    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(16);
    pageLayout->addStretch();
    // The column has all the stretch, so it takes the width up to the maximum set in resizeEvent;
    // only what is left beyond that goes to the two spacers, which keeps the form centred.
    pageLayout->addWidget(m_column, 100);
    pageLayout->addStretch();

    // The fields in the order they read.
    QPushButton *camera = addPhotoSection(column);
    addTypeSection(column);
    QPushButton *barcodeButton = addBarcodeSection(column);
    addNameAndPrices(column);
    addMenuCategorySection(column);
    addTextField(column, QStringLiteral("reference"), QStringLiteral("№"), QStringLiteral("Référence"));
    addLongField(column, QStringLiteral("description"), QStringLiteral("☰"), QStringLiteral("Description"));
    addTextField(column, QStringLiteral("categorie"), QStringLiteral("◇"), QStringLiteral("Catégorie"));
    addTextField(column, QStringLiteral("fournisseur"), QStringLiteral("➤"), QStringLiteral("Fournisseur"));
    addUnitSection(column);
    addHalfUnitSection(column);
    addThresholdsSection(column);
    addTextField(column, QStringLiteral("marque"), QStringLiteral("M"), QStringLiteral("Marque"));
    addTextField(column, QStringLiteral("modele"), QStringLiteral("⚒"), QStringLiteral("Modèle"));
    addLongField(column, QStringLiteral("notes"), QStringLiteral("✍"), QStringLiteral("Notes"));
    addTextField(column, QStringLiteral("tva"), QStringLiteral("%"), QStringLiteral("TVA (%)"));
    addTextField(column, QStringLiteral("codeFournisseur"), QStringLiteral("▩"), QStringLiteral("Code fournisseur"));
    addTextField(column, QStringLiteral("emplacement"), QStringLiteral("⚑"), QStringLiteral("Emplacement"));
    addExpirySection(column);
    addSaveButton(column);
    column->addStretch();
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Has to follow the section builders: it collects the pointers they set, and m_add from
    // addSaveButton. The list gives the buttons that come after the fields in the keyboard order.
    installKeys({barcodeButton, m_expiryClear, camera, import});

    // Opening: barcode, quantity and unit first, then the switches.
    if (!barcode.isEmpty())
        m_barcode->setText(barcode);
    m_quant->setText(QStringLiteral("0"));
    // Only the displayed unit is set. m_unite stays empty until the user picks one, so the preset
    // does not count as a choice; save falls back to this value.
    m_uniteShown = QStringLiteral("pièce");
    rebuildTypeCards();
    // Needs every section, m_title, m_nameLabel and both threshold boxes to exist. This first pass
    // works with the members' starting values and is repeated once the settings are loaded.
    applySections();
    // Deferred to the next turn of the event loop, so the constructor returns before the settings
    // are read. With the sheet as context, the call is dropped if the sheet is destroyed first.
    QTimer::singleShot(0, this, [this] { loadFormSettings(); });
}

// The bar above the form: its title, closing, and the import of a sheet.
QWidget *MyBottomSheet::buildTitleBar(QPushButton **importButton)
{
    // The bar's callback keeps a guarded pointer rather than this, so a late call after the sheet
    // is gone does nothing.
    QPointer<MyBottomSheet> self = this;
    const auto close = [self] {
        if (self)
            self->closeSheet(QVariant());
    };
    QWidget *bar = ProductFormWidgets::titleBar(sheetTitle(), close, &m_title);
    auto *import = new QPushButton(QStringLiteral("⇪"));
    import->setObjectName(QStringLiteral("importButton"));
    import->setToolTip(QStringLiteral("Importer des produits"));
    Style::setButton(import, Style::Button::OnBrand);
    Style::setFont(import, 20);
    connect(import, &QPushButton::clicked, this, [this] { ProductExcelImport::showImportDialog(this); });
    // Relies on ProductFormWidgets::titleBar building its bar on a QHBoxLayout; another kind of
    // layout there would make this cast invalid.
    static_cast<QHBoxLayout *>(bar->layout())->addWidget(import);
    *importButton = import;
    return bar;
}

// The photo and the button that chooses it; gives that button.
QPushButton *MyBottomSheet::addPhotoSection(QVBoxLayout *column)
{
    auto *photoBox = new QWidget;
    auto *photoLayout = new QHBoxLayout(photoBox);
    m_photo = new QLabel;
    m_photo->setObjectName(QStringLiteral("photoView"));
    m_photo->setFixedSize(110, 110);
    m_photo->setAlignment(Qt::AlignCenter);
    auto *camera = new QPushButton(QStringLiteral("◉"));
    camera->setObjectName(QStringLiteral("photoButton"));
    camera->setFixedSize(36, 36);
    Style::setButton(camera, Style::Button::Primary);
    Style::setCorners(camera, 18);
    connect(camera, &QPushButton::clicked, this, &MyBottomSheet::openPhotoChooser);
    photoLayout->addStretch();
    photoLayout->addWidget(m_photo);
    photoLayout->addWidget(camera, 0, Qt::AlignBottom);
    photoLayout->addStretch();
    column->addWidget(section(QStringLiteral("image"), photoBox));
    // Draws the picture for "no photo" straight away. It must come after setFixedSize, because
    // setPhotoPath takes the size of the circle from the label's width.
    setPhotoPath(std::nullopt);
    return camera;
}

// The cards of the product types, filled once the settings are read.
void MyBottomSheet::addTypeSection(QVBoxLayout *column)
{
    auto *typeBox = new QWidget;
    auto *typeLayout = new QVBoxLayout(typeBox);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    auto *typeHeading = new QLabel(QStringLiteral("Type de produit"));
    Style::setTone(typeHeading, Style::Tone::Text);
    Style::setFont(typeHeading, 15, Style::Weight::Bold);
    typeLayout->addWidget(typeHeading);
    m_typeCards = new QWidget;
    m_typeCards->setObjectName(QStringLiteral("typeCards"));
    // rebuildTypeCards empties and refills this same layout and casts it back to QHBoxLayout, so
    // its kind cannot change here alone.
    new QHBoxLayout(m_typeCards);
    m_typeCards->layout()->setContentsMargins(0, 0, 0, 0);
    m_typeCards->layout()->setSpacing(12);
    typeLayout->addWidget(m_typeCards);
    column->addWidget(section(QStringLiteral("tpd"), typeBox));
}

// The barcode and the sheet that generates or scans one; gives its button.
QPushButton *MyBottomSheet::addBarcodeSection(QVBoxLayout *column)
{
    m_barcode = sheetLineEdit(QStringLiteral("barcodeField"));
    auto *barcodeRow = new QWidget;
    auto *barcodeLayout = new QHBoxLayout(barcodeRow);
    barcodeLayout->setContentsMargins(0, 0, 0, 0);
    barcodeLayout->addWidget(m_barcode, 1);
    auto *barcodeButton = new QPushButton(QStringLiteral("▦"));
    barcodeButton->setObjectName(QStringLiteral("barcodeActionsButton"));
    barcodeButton->setToolTip(QStringLiteral("Code-barres : générer ou scanner"));
    barcodeLayout->addWidget(barcodeButton);
    connect(barcodeButton, &QPushButton::clicked, this, [this] {
        // The code may arrive after the form has closed, so the callback holds the field through a
        // guarded pointer and drops the code when the field is gone.
        QPointer<QLineEdit> field = m_barcode;
        ProductBarcodes::showActionSheet(this, [field](const QString &code) {
            if (field)
                field->setText(code);
        });
    });
    column->addWidget(section(QStringLiteral("upcean"), sheetField(sheetLabel(QStringLiteral("▦"), QStringLiteral("Code-barres (UPC/EAN)")), barcodeRow)));
    return barcodeButton;
}

// The name, then the purchase price beside the quantity, then the price.
void MyBottomSheet::addNameAndPrices(QVBoxLayout *column)
{
    m_nom = sheetLineEdit(QStringLiteral("nameField"));
    m_nomError = ProductFormWidgets::errorLabel(QStringLiteral("nameError"));
    m_nameLabel = sheetLabel(QStringLiteral("✱"), nameFieldLabel());
    column->addWidget(section(QStringLiteral("nom"), sheetField(m_nameLabel, m_nom, m_nomError)));
    m_prixAchat = sheetLineEdit(QStringLiteral("prixAchatField"));
    m_quant = sheetLineEdit(QStringLiteral("quantField"));
    auto *pq = new QWidget;
    auto *pqLayout = new QHBoxLayout(pq);
    pqLayout->setContentsMargins(0, 0, 0, 0);
    pqLayout->setSpacing(12);
    pqLayout->addWidget(sheetField(sheetLabel(QStringLiteral("¤"), QStringLiteral("Prix d'achat")), m_prixAchat), 3);
    pqLayout->addWidget(sheetField(sheetLabel(QStringLiteral("▣"), QStringLiteral("Quantité")), m_quant), 2);
    // Purchase price and quantity share one section. They appear and disappear together, and save
    // uses this one section to decide whether either is handed over.
    column->addWidget(section(QStringLiteral("prixAchat"), pq));
    m_prix = sheetLineEdit(QStringLiteral("prixField"));
    m_prixError = ProductFormWidgets::errorLabel(QStringLiteral("prixError"));
    column->addWidget(section(QStringLiteral("prix"), sheetField(sheetLabel(QStringLiteral("¤"), QStringLiteral("Prix")), m_prix, m_prixError)));
}

// The restaurant's menu category.
void MyBottomSheet::addMenuCategorySection(QVBoxLayout *column)
{
    m_typecCombo = new QComboBox;
    m_typecCombo->setObjectName(QStringLiteral("typecCombo"));
    m_typecCombo->addItems(ProductFormWidgets::menuCategories());
    // The combo was filled from the same list, so its index is valid there. activated fires on the
    // user's choice only, so m_typec stays unset while the combo merely shows its first entry;
    // save deals with that case.
    connect(m_typecCombo, &QComboBox::activated, this, [this](int index) { m_typec = ProductFormWidgets::menuCategories().value(index); });
    column->addWidget(section(QStringLiteral("typec"), sheetField(sheetLabel(QStringLiteral("☕"), QStringLiteral("Type de catégorie")), m_typecCombo)));
}

// The key does several jobs: it names the widget ("reference" gives "referenceField"), files the
// input in m_texts, names the section and is the settings switch looked up in applySections. The
// same spelling is used again in installKeys and save, so a renamed key has to change in all of
// them.
void MyBottomSheet::addTextField(QVBoxLayout *column, const QString &key, const QString &glyph, const QString &label)
{
    QLineEdit *edit = sheetLineEdit(key + QStringLiteral("Field"));
    m_texts.insert(key, edit);
    column->addWidget(section(key, sheetField(sheetLabel(glyph, label), edit)));
}

// Follows the same key rules as addTextField but files the input in m_longTexts. A key belongs in
// one of the two maps: installKeys and save look in m_texts first and would not reach a long field
// of the same name.
void MyBottomSheet::addLongField(QVBoxLayout *column, const QString &key, const QString &glyph, const QString &label)
{
    auto *edit = new QPlainTextEdit;
    edit->setObjectName(key + QStringLiteral("Field"));
    edit->setFixedHeight(72);
    m_longTexts.insert(key, edit);
    column->addWidget(section(key, sheetField(sheetLabel(glyph, label), edit)));
}

// The unit of measure; a measured unit turns the half unit on.
void MyBottomSheet::addUnitSection(QVBoxLayout *column)
{
    m_uniteCombo = new QComboBox;
    m_uniteCombo->setObjectName(QStringLiteral("uniteCombo"));
    for (const ProductUnits::Unit &unit : ProductUnits::units())
        m_uniteCombo->addItem(unit.glyph + QStringLiteral("  ") + unit.value, unit.value);
    // m_unite is set before anything else because both the measured test and applySections read
    // it. Where the shop does offer the half-unit field, going from "kg" to "carton" leaves the
    // switch as it is.
    connect(m_uniteCombo, &QComboBox::activated, this, [this](int index) {
        m_uniteShown = m_uniteCombo->itemData(index).toString();
        m_unite = m_uniteShown;
        // A product sold by weight or measure sells in half units (1.5 kg);
        // another unit takes the switch back off where the shop hides it.
        if (ProductUnits::isMeasured(m_unite))
            m_halfUnit->setChecked(true);
        else if (!isFieldEnabled(QStringLiteral("vendParDemiUnite")))
            m_halfUnit->setChecked(false);
        applySections();
    });
    column->addWidget(section(QStringLiteral("unite"), sheetField(sheetLabel(QStringLiteral("↔"), QStringLiteral("Unité de mesure")), m_uniteCombo)));
}

void MyBottomSheet::addHalfUnitSection(QVBoxLayout *column)
{
    auto *half = new QWidget;
    auto *halfLayout = new QHBoxLayout(half);
    halfLayout->setContentsMargins(0, 0, 0, 0);
    m_halfUnitIcon = new QLabel(QStringLiteral("⚖"));
    Style::setTone(m_halfUnitIcon, Style::Tone::Hint);
    Style::setFont(m_halfUnitIcon, 18);
    halfLayout->addWidget(m_halfUnitIcon);
    halfLayout->addWidget(new QLabel(QStringLiteral("Vente par 1/2 unité")), 1);
    m_halfUnit = ProductFormWidgets::toggle(QStringLiteral("halfUnitSwitch"), AppTheme::hue(Hue::Orange, 600));
    halfLayout->addWidget(m_halfUnit);
    // Also fires when the unit choice sets the switch from code, which keeps m_vendParDemiUnite,
    // the value save reads, in step with what is displayed.
    connect(m_halfUnit, &QCheckBox::toggled, this, [this](bool on) {
        m_vendParDemiUnite = on;
        Style::setTone(m_halfUnitIcon, on ? Style::Tone::Warning : Style::Tone::Hint);
    });
    column->addWidget(section(QStringLiteral("vendParDemiUnite"), half));
}

void MyBottomSheet::addThresholdsSection(QVBoxLayout *column)
{
    auto *thresholds = new QWidget;
    auto *thresholdLayout = new QHBoxLayout(thresholds);
    thresholdLayout->setContentsMargins(0, 0, 0, 0);
    thresholdLayout->setSpacing(12);
    QLineEdit *seuilMin = sheetLineEdit(QStringLiteral("seuilMinField"));
    QLineEdit *seuilMax = sheetLineEdit(QStringLiteral("seuilMaxField"));
    // The two inputs are filed under their own keys, but only the row as a whole is a section,
    // named "thresholds". Their boxes are kept in m_thresholdMin and m_thresholdMax so that each
    // can be hidden alone.
    m_texts.insert(QStringLiteral("seuilMin"), seuilMin);
    m_texts.insert(QStringLiteral("seuilMax"), seuilMax);
    m_thresholdMin = sheetField(sheetLabel(QStringLiteral("↓"), QStringLiteral("Seuil min")), seuilMin);
    m_thresholdMax = sheetField(sheetLabel(QStringLiteral("↑"), QStringLiteral("Seuil max")), seuilMax);
    thresholdLayout->addWidget(m_thresholdMin, 1);
    thresholdLayout->addWidget(m_thresholdMax, 1);
    column->addWidget(section(QStringLiteral("thresholds"), thresholds));
}

// The expiry date's picker and the button that clears it.
void MyBottomSheet::addExpirySection(QVBoxLayout *column)
{
    auto *expiry = new QWidget;
    auto *expiryLayout = new QHBoxLayout(expiry);
    expiryLayout->setContentsMargins(0, 0, 0, 0);
    m_expiryBox = new QPushButton;
    m_expiryBox->setObjectName(QStringLiteral("expiryBox"));
    m_expiryBox->setMinimumHeight(40);
    Style::setButton(m_expiryBox, Style::Button::Subtle);
    connect(m_expiryBox, &QPushButton::clicked, this, &MyBottomSheet::selectExpirationDate);
    m_expiryClear = new QPushButton(QStringLiteral("✕"));
    m_expiryClear->setObjectName(QStringLiteral("expiryClear"));
    m_expiryClear->setFixedWidth(36);
    Style::setButton(m_expiryClear, Style::Button::Text);
    connect(m_expiryClear, &QPushButton::clicked, this, [this] { setExpiryDate(std::nullopt); });
    expiryLayout->addWidget(m_expiryBox, 1);
    expiryLayout->addWidget(m_expiryClear);
    column->addWidget(section(QStringLiteral("expiration"), expiry));
    // Comes last because it sets the text of the date button and the visibility of the clear
    // button, so both must exist.
    setExpiryDate(std::nullopt);
}

void MyBottomSheet::addSaveButton(QVBoxLayout *column)
{
    m_add = new QPushButton(QStringLiteral("✚ Ajouter"));
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setFixedHeight(50);
    m_add->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_add, Style::Button::Brand);
    Style::setFont(m_add, 16, Style::Weight::Bold);
    connect(m_add, &QPushButton::clicked, this, &MyBottomSheet::save);
    column->addWidget(m_add);
}

void MyBottomSheet::installKeys(const QList<QWidget *> &after)
{
    QPointer<MyBottomSheet> self = this;
    // The keyboard: the fields as they read, then "Ajouter"; the buttons
    // beside a field come after it, so that a space typed after Tab never
    // opens the barcode sheet.
    FormKeys::Setup keys;
    keys.fields = {m_barcode, m_nom, m_prixAchat, m_quant, m_prix, m_typecCombo};
    // Each key is looked up among the short inputs, then among the long ones. A key found in
    // neither would put a null pointer in the list, so it must have been added by addTextField or
    // addLongField before.
    for (const QString &key : {QStringLiteral("reference"), QStringLiteral("description"), QStringLiteral("categorie"),
                               QStringLiteral("fournisseur")})
        keys.fields << (m_texts.contains(key) ? static_cast<QWidget *>(m_texts.value(key)) : m_longTexts.value(key));
    keys.fields << m_uniteCombo << m_halfUnit << m_texts.value(QStringLiteral("seuilMin"))
                << m_texts.value(QStringLiteral("seuilMax"));
    for (const QString &key : {QStringLiteral("marque"), QStringLiteral("modele"), QStringLiteral("notes"),
                               QStringLiteral("tva"), QStringLiteral("codeFournisseur"), QStringLiteral("emplacement")})
        keys.fields << (m_texts.contains(key) ? static_cast<QWidget *>(m_texts.value(key)) : m_longTexts.value(key));
    keys.fields << m_expiryBox;
    keys.action = m_add;
    keys.after = after;
    keys.close = [self] {
        if (self)
            self->closeSheet(QVariant());
    };
    FormKeys::install(this, keys);
}

// Registers the content under its plain name, which applySections and save use, and renames the
// widget: "nom" becomes "section_nom". Any object name the content had is replaced. Names must be
// unique, since a second insert would push the first section out of the map and leave it beyond
// the reach of applySections.
QWidget *MyBottomSheet::section(const QString &objectName, QWidget *content)
{
    content->setObjectName(QStringLiteral("section_") + objectName);
    m_sections.insert(objectName, content);
    return content;
}

// Any type other than the two tested here, including an empty one before the settings are loaded,
// gets the product title. nameFieldLabel and applySections treat it the same way.
QString MyBottomSheet::sheetTitle() const
{
    if (m_tpd == QLatin1String("Service"))
        return QStringLiteral("Nouveau service");
    if (m_tpd == QLatin1String("Consommable"))
        return QStringLiteral("Nouveau consommable");
    return QStringLiteral("Nouveau produit");
}

QString MyBottomSheet::nameFieldLabel() const
{
    if (m_tpd == QLatin1String("Service"))
        return QStringLiteral("Nom du service");
    if (m_tpd == QLatin1String("Consommable"))
        return QStringLiteral("Nom du consommable");
    return QStringLiteral("Nom du produit");
}

bool MyBottomSheet::isFieldEnabled(const QString &key) const { return ProductFormFields::isFieldEnabled(m_switches, key); }

// Takes the window's width, not the sheet's. A window of 1300 gives 900, 1100 gives 800, 700 gives
// 640; below 600 the answer is infinity, meaning no limit, which resizeEvent has to turn into a
// value a widget accepts.
double MyBottomSheet::maxContentWidth(double w)
{
    if (w >= 1200)
        return 900;
    if (w >= 1024)
        return 800;
    if (w >= 600)
        return 640;
    return std::numeric_limits<double>::infinity();
}

// Splits what remains after the side margins and 24 pixels for gaps. A window of 500 with three
// types gives (500 - 40 - 24) / 3, about 145; with two types it gives 218. The clamp avoids a
// division by zero for an empty offer and stops cards from shrinking further beyond three.
double MyBottomSheet::typeCardWidth(double w, int offered)
{
    if (w >= 1024)
        return 150;
    const double margin = w >= 600 ? 24 : 20;
    return (w - 2 * margin - 24) / std::clamp(offered, 1, 3);
}

// Pads day and month to two digits, so 5 March 2025 reads 05/03/2025. This is the text on the
// button only; save stores the date through Dates::dayText.
QString MyBottomSheet::formatDate(const QDate &date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day(), 2, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.year());
}

// Uses the same reader and mode as save does when it converts the price, so a text accepted here
// is also one that save can turn into a number.
bool MyBottomSheet::isValidPrice(const QString &text)
{
    return Money::readTyped(text, Money::Typed::ZeroAllowed).has_value();
}

// The business type is read first because the default type, the offered types and the menu
// category section all depend on it. Cards and sections are refreshed at the end, once type and
// switches are both known.
void MyBottomSheet::loadFormSettings()
{
    m_businessType = CurrentSession::businessType();
    AppTheme::setBusinessTypeCode(m_businessType);
    m_switches = ProductFormFields::loadFormSettings();
    QString type = ProductFormFields::defaultTpdForBusiness(m_businessType);
    const QList<ProductFormFields::ProductType> offered = ProductFormFields::availableProductTypes(m_businessType);
    // The default type may not be among those offered to this business; the first offered one then
    // takes its place, so that one card is marked as current. The offer must hold at least one
    // entry for first() to be valid.
    if (std::none_of(offered.begin(), offered.end(), [&type](const auto &t) { return t.type == type; }))
        type = offered.first().type;
    m_tpd = type;
    m_settingsLoaded = true;
    rebuildTypeCards();
    applySections();
}

// Accepts a type only if it is one of the three known words and is offered to this business.
// Anything else leaves type, cards and sections untouched.
void MyBottomSheet::selectTpd(const QString &type)
{
    static const QStringList valid = {QStringLiteral("Produit"), QStringLiteral("Service"), QStringLiteral("Consommable")};
    if (!valid.contains(type))
        return;
    const QList<ProductFormFields::ProductType> offered = ProductFormFields::availableProductTypes(m_businessType);
    if (std::none_of(offered.begin(), offered.end(), [&type](const auto &t) { return t.type == type; }))
        return;
    m_tpd = type;
    rebuildTypeCards();
    applySections();
}

void MyBottomSheet::rebuildTypeCards()
{
    QLayout *layout = m_typeCards->layout();
    // takeAt hands over ownership of the layout item but does not delete its widget, so both are
    // deleted here. For the stretch at the end widget() is null, and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<ProductFormFields::ProductType> offered = ProductFormFields::availableProductTypes(m_businessType);
    const double width = typeCardWidth(window() ? window()->width() : 500, int(offered.size()));
    for (const ProductFormFields::ProductType &type : offered) {
        const bool current = type.type == m_tpd;
        auto *card = new QPushButton(type.icon + QStringLiteral("\n") + type.type);
        card->setObjectName(QStringLiteral("typeCard_") + type.type);
        card->setCheckable(true);
        card->setChecked(current);
        // The floor of 90 matters in narrow windows: a width of 300 with three types works out at
        // about 78 and is raised to 90.
        card->setFixedSize(int(std::max(90.0, width)), 84);
        Style::setButton(card, current ? Style::Button::Outlined : Style::Button::Subtle);
        Style::setCorners(card, 12);
        const QString value = type.type;
        // The change waits for the next event loop turn because selectTpd rebuilds the cards and
        // so deletes this very button, which must not happen while its clicked signal is still
        // being delivered. A click on the current card goes the same way, which restores the
        // checked state the click has just toggled.
        connect(card, &QPushButton::clicked, this, [this, value] { QTimer::singleShot(0, this, [this, value] { selectTpd(value); }); });
        layout->addWidget(card);
    }
    static_cast<QHBoxLayout *>(layout)->addStretch();
}

// Must run again after any change of type, unit or settings, as its result is not just a matter of
// looks: save drops the text of hidden inputs. A service loses barcode, purchase price, quantity,
// unit and expiry; a consumable loses barcode and sale price.
void MyBottomSheet::applySections()
{
    const bool service = m_tpd == QLatin1String("Service");
    const bool consumable = m_tpd == QLatin1String("Consommable");
    const bool product = !service && !consumable;
    // A name with no registered section is skipped silently, so a misspelt key shows up as a
    // section that no longer reacts rather than as a crash.
    auto show = [this](const QString &name, bool visible) {
        if (QWidget *w = m_sections.value(name))
            w->setVisible(visible);
    };
    show(QStringLiteral("image"), isFieldEnabled(QStringLiteral("image")));
    show(QStringLiteral("tpd"), true);
    show(QStringLiteral("upcean"), product);
    show(QStringLiteral("nom"), true);
    show(QStringLiteral("prixAchat"), !service);
    show(QStringLiteral("prix"), !consumable);
    // Three conditions must hold: the shop's switch is on, the business type is "5" and the entry
    // is not a consumable.
    show(QStringLiteral("typec"), isFieldEnabled(QStringLiteral("typec")) && m_businessType == QStringLiteral("5") && !consumable);
    for (const QString &key : {QStringLiteral("reference"), QStringLiteral("description"), QStringLiteral("categorie"),
                               QStringLiteral("fournisseur"), QStringLiteral("marque"), QStringLiteral("modele"),
                               QStringLiteral("notes"), QStringLiteral("tva"), QStringLiteral("codeFournisseur"),
                               QStringLiteral("emplacement")})
        show(key, isFieldEnabled(key));
    show(QStringLiteral("unite"), !service);
    // A measured unit brings the switch into view even where the shop hides it. Choosing "kg"
    // there both checks it and shows it, so the user can still turn it off.
    show(QStringLiteral("vendParDemiUnite"),
         (isFieldEnabled(QStringLiteral("vendParDemiUnite")) || ProductUnits::isMeasured(m_unite)) && !service);
    const bool minOn = isFieldEnabled(QStringLiteral("seuilMin"));
    const bool maxOn = isFieldEnabled(QStringLiteral("seuilMax"));
    // Each box follows its own switch and the row follows either of them; with only the minimum
    // enabled, the row stays and the maximum box is hidden.
    m_thresholdMin->setVisible(minOn);
    m_thresholdMax->setVisible(maxOn);
    show(QStringLiteral("thresholds"), minOn || maxOn);
    show(QStringLiteral("expiration"), isFieldEnabled(QStringLiteral("expiration")) && !service);
    m_title->setText(sheetTitle());
    // Rebuilds the whole text, glyph and two spaces included, because sheetLabel joined them into
    // a single label.
    m_nameLabel->setText(QStringLiteral("✱  ") + nameFieldLabel());
}

// The one place that changes the expiry date, so the stored value, the button's text and the clear
// button stay in agreement. Without a date the button shows its prompt and the clear button is
// hidden.
void MyBottomSheet::setExpiryDate(const std::optional<QDate> &date)
{
    m_expiryDate = date;
    m_expiryBox->setText(QStringLiteral("☷  ") + (date ? formatDate(*date) : QStringLiteral("Date d'expiration")));
    m_expiryClear->setVisible(date.has_value());
}

void MyBottomSheet::selectExpirationDate()
{
    const QDate today = Clock::today();
    // The picker's range begins today, so a chosen date that has since passed cannot serve as its
    // starting point and today is used instead.
    const QDate initial = m_expiryDate && *m_expiryDate >= today ? *m_expiryDate : today;
    // 315360000 seconds are 3650 days of 86400 seconds, that is ten years of 365 days. Leap days
    // are not counted, so the limit falls a few days short of the same calendar day ten years on.
    const QDate last = Clock::now().addSecs(315360000).date();
    QPointer<MyBottomSheet> self = this;
    // No date means the picker was cancelled, which keeps the earlier choice; only the clear
    // button removes a date.
    DatePicker::pick(this, initial, today, last, [self](const std::optional<QDate> &date) {
        if (!self || !date || date == self->m_expiryDate)
            return;
        self->setExpiryDate(date);
    }, QStringLiteral("Date d'expiration"));
}

void MyBottomSheet::setPhotoPath(const std::optional<QString> &path)
{
    m_photoPath = path;
    // With no photo an empty path is passed on. The picture is made for the label's present width,
    // so it has to be drawn again whenever that width changes, as resizeEvent does.
    m_photo->setPixmap(ProductFormWidgets::circlePhoto(path.value_or(QString()), m_photo->width()));
}

void MyBottomSheet::openPhotoChooser()
{
    QPointer<MyBottomSheet> self = this;
    // Two answers are awaited one after the other, first the source and then the picture. The
    // sheet can close during either, so each callback tests its guarded pointer again.
    openImageSourceSheet(this, QStringLiteral("photoChooser"), QStringLiteral("Choisir une photo"), [self](ImageSource source) {
        if (!self)
            return;
        ImagePicker::instance().pickImage(source, ImagePickOptions(), self, [self](const std::optional<QString> &path, const QString &error) {
            if (!self || !error.isEmpty())
                return; // a failed pick changes nothing
            self->setPhotoPath(path); // a cancel clears the photo chosen before
        });
    });
}

// The steps at 600 and 1024 follow the window's width. A window of 1100 gives side margins of 32 +
// 24 = 56, 32 on top and a photo of 130; one of 700 gives 24, 24 and 120; one of 400 gives 20, 24
// and 110.
void MyBottomSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const double w = window() ? window()->width() : width();
    const double max = maxContentWidth(w);
    // Converting infinity to int is undefined, so "no limit" is replaced by Qt's largest widget
    // size.
    m_column->setMaximumWidth(std::isinf(max) ? QWIDGETSIZE_MAX : int(max));
    const double margin = w >= 1024 ? 32 : w >= 600 ? 24 : 20;
    const int inner = w >= 1024 ? 24 : 0;
    m_column->layout()->setContentsMargins(int(margin) + inner, w >= 1024 ? 32 : 24, int(margin) + inner, 16);
    const int side = w >= 1024 ? 130 : w >= 600 ? 120 : 110;
    // Resize events come in quick succession while a window is dragged; the photo is redrawn only
    // when its size step changes.
    if (m_photo->width() != side) {
        m_photo->setFixedSize(side, side);
        setPhotoPath(m_photoPath);
    }
}

// Closing without a result passes an invalid QVariant, which reads as false, so closedWith is
// emitted only after a save. It is emitted before the sheet is taken down, while the sheet still
// exists for its listeners.
void MyBottomSheet::closeSheet(const QVariant &result)
{
    if (result.toBool())
        emit closedWith(true);
    // The sheet can sit in a modal layer or be a page of the navigator. The layer is tried first,
    // and the return keeps one close from also popping a page.
    if (ModalLayer *layer = ModalLayer::of(this)) {
        layer->done(result);
        return;
    }
    if (Navigator *nav = Navigator::of(this))
        nav->pop(result);
}

void MyBottomSheet::save()
{
    // The button is disabled during a save, but the flag also stops a save that is started in
    // another way while one is running.
    if (m_busy)
        return;
    m_busy = true;
    m_add->setText(QStringLiteral("…"));
    m_add->setEnabled(false);
    // Undoes the busy state. Each path that leaves the sheet open has to call it, or the button
    // stays disabled with its "…" text.
    auto release = [this] {
        m_busy = false;
        m_add->setText(QStringLiteral("✚ Ajouter"));
        m_add->setEnabled(true);
    };

    bool ok = true;
    // Errors from the previous attempt are cleared first, and both checks then run, so a missing
    // name and a bad price are reported together.
    m_nomError->hide();
    m_prixError->hide();
    if (m_nom->text().isEmpty()) {
        m_nomError->setText(QStringLiteral("Veuillez saisir le nom du produit"));
        m_nomError->show();
        ok = false;
    }
    // A hidden price is not checked; a consumable has no price field and could otherwise never be
    // saved.
    const bool priceShown = !m_sections.value(QStringLiteral("prix"))->isHidden();
    if (priceShown) {
        if (m_prix->text().isEmpty()) {
            m_prixError->setText(QStringLiteral("Veuillez saisir le prix"));
            m_prixError->show();
            ok = false;
        } else if (!isValidPrice(m_prix->text())) {
            m_prixError->setText(QStringLiteral("Le prix doit être un nombre valide"));
            m_prixError->show();
            ok = false;
        }
    }
    if (!ok) {
        release();
        return;
    }

    ProductWrites::CreationValues values;
    values.pid = QString::number(m_creationStamp);
    values.tpd = m_tpd;
    values.nom = m_nom->text();
    values.barcodeField = m_barcode->text();
    // The number that was read is sent in plain digits rather than as typed. The typed text is a
    // fallback for an unreadable price, which gets this far only when the field is hidden, and
    // sheetTextOf then hands over nothing.
    const std::optional<qint64> typedPrix = Money::readTyped(m_prix->text(), Money::Typed::ZeroAllowed);
    values.prix = sheetTextOf(m_sections.value(QStringLiteral("prix")), typedPrix ? QString::number(*typedPrix) : m_prix->text());
    const QWidget *pq = m_sections.value(QStringLiteral("prixAchat"));
    values.prixAchat = sheetTextOf(pq, m_prixAchat->text());
    values.quant = sheetTextOf(pq, m_quant->text());
    // If the section is shown but the user never touched the combo, what it displays counts as the
    // choice, with the first category as last resort. A category already picked is kept.
    if (!m_sections.value(QStringLiteral("typec"))->isHidden())
        m_typec = m_typec.value_or(m_typecCombo->currentText().isEmpty() ? ProductFormWidgets::menuCategories().first() : m_typecCombo->currentText());
    values.typec = m_typec;
    // Finds the input for a key in either map and applies the rule of sheetTextOf to its section.
    // An unknown key gives nothing.
    auto text = [this](const QString &key) -> std::optional<QString> {
        if (QLineEdit *edit = m_texts.value(key)) {
            // The thresholds have no section of their own in m_sections, so their visibility is
            // read from their boxes and, below, from the row that holds both.
            QWidget *sectionWidget = key.startsWith(QLatin1String("seuil")) ? (key == QLatin1String("seuilMin") ? m_thresholdMin : m_thresholdMax)
                                                                             : m_sections.value(key);
            if (key.startsWith(QLatin1String("seuil")) && m_sections.value(QStringLiteral("thresholds"))->isHidden())
                return std::nullopt;
            return sheetTextOf(sectionWidget, edit->text());
        }
        if (QPlainTextEdit *edit = m_longTexts.value(key))
            return sheetTextOf(m_sections.value(key), edit->toPlainText());
        return std::nullopt;
    };
    values.reference = text(QStringLiteral("reference"));
    values.description = text(QStringLiteral("description"));
    values.categorie = text(QStringLiteral("categorie"));
    values.fournisseur = text(QStringLiteral("fournisseur"));
    values.seuilMin = text(QStringLiteral("seuilMin"));
    values.seuilMax = text(QStringLiteral("seuilMax"));
    values.marque = text(QStringLiteral("marque"));
    values.modele = text(QStringLiteral("modele"));
    values.notes = text(QStringLiteral("notes"));
    values.tva = text(QStringLiteral("tva"));
    values.codeFournisseur = text(QStringLiteral("codeFournisseur"));
    values.emplacement = text(QStringLiteral("emplacement"));
    if (m_expiryDate)
        values.expiration = Dates::dayText(*m_expiryDate);
    // The unit picked by the user comes first; without a pick the preset "pièce" is sent, which is
    // what the combo shows.
    values.uniteShown = m_unite.value_or(m_uniteShown);
    values.vendParDemiUnite = m_vendParDemiUnite;
    values.photoPath = m_photoPath;

    QPointer<MyBottomSheet> self = this;
    ProductWrites::createProduct(values, this, [self, release](const ProductWrites::CreationResult &result) {
        if (!self)
            return;
        // Must stay behind the test of self: release works on the plain this pointer, which is
        // invalid once the sheet is destroyed.
        release();
        // This error is shown as it comes, while other failures get a prefix. In both cases the
        // sheet stays open with its fields filled in, so the user can try again.
        if (result.outcome == ProductWrites::CreationOutcome::MissingSession) {
            showSnackBar(self, result.error, SnackBar::Kind::Error);
            return;
        }
        if (!result.written()) {
            showSnackBar(self, QStringLiteral("Erreur: ") + result.error, SnackBar::Kind::Error);
            return;
        }
        // Shown in the window, which stays once the sheet has closed.
        QPointer<QWidget> window = self->window();
        // The window was fetched before this call because self may no longer be usable after it.
        // The message that follows depends on the outcome: a product that reached the server
        // closes the sheet without one, while one that is only stored on this device gets a
        // warning or an error.
        self->closeSheet(true);
        if (result.outcome == ProductWrites::CreationOutcome::Lost)
            showSnackBar(window, QStringLiteral("Produit enregistré sur cet appareil, mais il n'a pas pu être gardé pour "
                                                "être envoyé au serveur."),
                         SnackBar::Kind::Error, 5000);
        else if (result.outcome != ProductWrites::CreationOutcome::Sent)
            showSnackBar(window, QStringLiteral("Produit enregistré sur cet appareil: il sera envoyé au serveur plus tard."),
                         SnackBar::Kind::Warning, 4000);
    });
}
