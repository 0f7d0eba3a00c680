/*
 * Shows a stored product as an editable form and hands the edited values over to be written. The
 * constructor copies the choices that are not plain text into members, builds the cards, and
 * registers each field's row in m_sections under a key. applySections() then shows or hides those
 * rows from the shop's settings, the product kind and the unit. save() checks the visible fields
 * and updateProduct() collects the values, keeping the stored value of most fields whose row is
 * hidden. The form closes once the write succeeds and stays open, unlocked, when it fails.
 */
#include "product/forms/edit_produit.h"

#include "common/change_notifiers.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "product/forms/my_bottom_sheet.h"
#include "product/forms/product_barcodes.h"
#include "product/forms/product_form_fields.h"
#include "product/forms/product_form_widgets.h"
#include "product/forms/product_writes.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/date_picker.h"
#include "ui/forms/labelled_row.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/image_picker.h"
#include "ui/pictures/image_source_sheet.h"
#include "ui/pictures/product_image.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "vente/vente_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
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

#include <tuple>

namespace {

QLineEdit *editLineEdit(const QString &objectName, const QString &hint = QString())
{
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(38);
    return edit;
}

// An emptied field becomes "no value" instead of an empty string. Nothing is trimmed, so a field
// holding only spaces still counts as a value.
std::optional<QString> editOptional(const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); }

} // namespace

// The change id is drawn once per form. It identifies the write, also when a failed one is tried
// again, and its digits serve as the code when the user creates a barcode. The members set here
// must be filled before the cards are built, because the builders read them to preselect their
// controls.
EditProduit::EditProduit(std::shared_ptr<AllProduct> product, QWidget *parent)
    : QWidget(parent), m_product(std::move(product)), m_changeId(BusinessId::next())
{
    setObjectName(QStringLiteral("EditProduit"));
    Style::setSurface(this, Style::Surface::Page);
    const AllProduct &p = *m_product;
    m_tpd = p.tpd.value_or(QString());
    m_typec = p.typec.value_or(QString());
    m_unite = p.unite;
    m_vendParDemiUnite = p.vendParDemiUnite;
    // A stored date that cannot be parsed leaves m_selectedExpiry empty, and the form then reads
    // as if no date had been chosen.
    if (!p.expiration.value_or(QString()).isEmpty())
        m_selectedExpiry = parseExpiry(*p.expiration);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The title bar takes a plain callback with no context object to cancel it, so the callback
    // checks for itself that the form still exists.
    QPointer<EditProduit> self = this;
    outer->addWidget(ProductFormWidgets::titleBar(QStringLiteral("Modifier produit"), [self] {
        if (self)
            self->closeWithProduct();
    }));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("editScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    auto *page = new QWidget;
    Style::setSurface(page, Style::Surface::Transparent);
    auto *pageLayout = new QHBoxLayout(page);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(800);
    auto *column = new QVBoxLayout(columnWidget);
    column->setSpacing(14);
    pageLayout->addStretch();
    // The column takes the width up to its maximum of 800 and the stretches on both sides share
    // what is left, which keeps it centred on wide windows.
    pageLayout->addWidget(columnWidget, 100);
    pageLayout->addStretch();
    column->addWidget(buildHeaderCard());
    column->addWidget(buildFormCard());
    column->addStretch();
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // The rows are settled once with the switches as they stand, then again when the settings are
    // read on the next turn of the event loop. Later changes to the settings come in through the
    // notifier, so an open form follows them.
    applySections();
    connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this, &EditProduit::loadFormSettings);
    QTimer::singleShot(0, this, [this] { loadFormSettings(); });
}

// The photo with its camera button, and the stored name.
QWidget *EditProduit::buildHeaderCard()
{
    const AllProduct &p = *m_product;
    auto *header = new Card(nullptr, Style::Surface::PlainCard);
    header->setObjectName(QStringLiteral("editHeader"));
    auto *headerLayout = new QVBoxLayout(header);
    auto *photoRow = new QHBoxLayout;
    const int side = PlatformAdaptive::isDesktop(this) ? 140 : 110;
    ProductImage::Arguments image;
    image.image = p.image.value_or(QString());
    image.pid = p.pid.value_or(QString());
    image.width = side;
    image.height = side;
    // The modification date, or the creation date when there is none, is part of the key, so a
    // newly modified product does not reuse the cache key of its former picture.
    image.imageCacheKey = p.dateModification ? p.dateModification : p.dateCreation;
    m_photo = new QLabel;
    m_photo->setObjectName(QStringLiteral("photoView"));
    m_photo->setFixedSize(side, side);
    // Placed as a child on top of m_photo. setPhotoPath() finds it by its object name and hides
    // it, which uncovers the pixmap of the label underneath.
    auto *stored = new ProductImage(image, m_photo);
    stored->setObjectName(QStringLiteral("storedPhoto"));
    stored->setGeometry(0, 0, side, side);
    auto *camera = new QPushButton(QStringLiteral("◉"));
    camera->setObjectName(QStringLiteral("photoButton"));
    camera->setFixedSize(36, 36);
    Style::setButton(camera, Style::Button::Primary);
    Style::setCorners(camera, 18);
    connect(camera, &QPushButton::clicked, this, &EditProduit::openPhotoChooser);
    photoRow->addStretch();
    photoRow->addWidget(m_photo);
    photoRow->addWidget(camera, 0, Qt::AlignBottom);
    photoRow->addStretch();
    headerLayout->addLayout(photoRow);
    // Upper case is for display only. The editable field gets the name as stored, and this title
    // does not follow what is typed there.
    auto *name = new QLabel(p.nom.value_or(QString()).toUpper());
    name->setObjectName(QStringLiteral("storedName"));
    name->setAlignment(Qt::AlignCenter);
    Style::setTone(name, Style::Tone::Text);
    Style::setFont(name, 17, Style::Weight::Bold);
    headerLayout->addWidget(name);
    return header;
}

// Every field in a section of its own, which the shop's settings show or hide,
// in the order the form reads, then "Mettre à jour".
QWidget *EditProduit::buildFormCard()
{
    const AllProduct &p = *m_product;
    auto *form = new Card(nullptr, Style::Surface::PlainCard);
    form->setObjectName(QStringLiteral("editForm"));
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setSpacing(12);
    addKindSections(formLayout);
    addCodeNameAndPriceSections(formLayout);
    // The key ties three places together: the row in m_sections, the editor in m_texts or
    // m_longTexts, and the lookups in applySections() and updateProduct(). A key spelled
    // differently in applySections() would leave the row visible for good, and one misspelled in
    // updateProduct() would save the stored value instead of the typed one.
    addTextSection(formLayout, QStringLiteral("typec"), QStringLiteral("Type de catégorie"), QStringLiteral("Ex: Entrées, Plats, Desserts"), p.typec);
    addTextSection(formLayout, QStringLiteral("reference"), QStringLiteral("Référence"), QStringLiteral("Référence du produit"), p.reference);
    addLongTextSection(formLayout, QStringLiteral("description"), QStringLiteral("Description"), QStringLiteral("Description détaillée du produit"), p.description);
    addTextSection(formLayout, QStringLiteral("categorie"), QStringLiteral("Catégorie"), QStringLiteral("Catégorie du produit"), p.categorie);
    addTextSection(formLayout, QStringLiteral("fournisseur"), QStringLiteral("Fournisseur"), QStringLiteral("Nom du fournisseur"), p.fournisseur);
    addUnitSections(formLayout);
    addThresholdsSection(formLayout);
    addTextSection(formLayout, QStringLiteral("marque"), QStringLiteral("Marque"), QStringLiteral("Marque du produit"), p.marque);
    addTextSection(formLayout, QStringLiteral("modele"), QStringLiteral("Modèle"), QStringLiteral("Modèle du produit"), p.modele);
    addLongTextSection(formLayout, QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("Notes supplémentaires"), p.notes);
    addTextSection(formLayout, QStringLiteral("tva"), QStringLiteral("TVA (%)"), QStringLiteral("Taux de TVA"), p.tva);
    addTextSection(formLayout, QStringLiteral("codeFournisseur"), QStringLiteral("Code fournisseur"), QStringLiteral("Code fournisseur"), p.codeFournisseur);
    addTextSection(formLayout, QStringLiteral("emplacement"), QStringLiteral("Emplacement"), QStringLiteral("Emplacement physique du produit"), p.emplacement);

    m_expiryBox = new QPushButton;
    m_expiryBox->setObjectName(QStringLiteral("expiryBox"));
    m_expiryBox->setMinimumHeight(40);
    connect(m_expiryBox, &QPushButton::clicked, this, &EditProduit::selectExpirationDate);
    addSection(formLayout, QStringLiteral("expiration"), LabelledRow::build(QStringLiteral("Date d'expiration"), m_expiryBox));
    // Needs m_expiryBox, so it comes after the button is created.
    showExpiry();

    m_update = new QPushButton(QStringLiteral("✓ Mettre à jour"));
    m_update->setObjectName(QStringLiteral("updateButton"));
    m_update->setFixedHeight(50);
    Style::setButton(m_update, Style::Button::Primary);
    Style::setFont(m_update, 16, Style::Weight::Bold);
    connect(m_update, &QPushButton::clicked, this, &EditProduit::save);
    formLayout->addWidget(m_update);
    return form;
}

// Replaces the object name the row had with one built from the key, adds the row below the earlier
// ones and makes it reachable for applySections(). Calling order is therefore the order on screen.
void EditProduit::addSection(QVBoxLayout *form, const QString &key, QWidget *section)
{
    section->setObjectName(QStringLiteral("section_") + key);
    m_sections.insert(key, section);
    form->addWidget(section);
}

// A missing value and an empty one look the same here, and both are read back as "no value" if the
// field is left empty.
void EditProduit::addTextSection(QVBoxLayout *form, const QString &key, const QString &label, const QString &hint,
                                 const std::optional<QString> &value)
{
    QLineEdit *edit = editLineEdit(key + QStringLiteral("Field"), hint);
    edit->setText(value.value_or(QString()));
    m_texts.insert(key, edit);
    addSection(form, key, LabelledRow::build(label, edit));
}

// Multi-line editors go into a map of their own because QPlainTextEdit is not a QLineEdit;
// updateProduct() looks in m_texts first and then here.
void EditProduit::addLongTextSection(QVBoxLayout *form, const QString &key, const QString &label, const QString &hint,
                                     const std::optional<QString> &value)
{
    auto *edit = new QPlainTextEdit;
    edit->setObjectName(key + QStringLiteral("Field"));
    edit->setPlaceholderText(hint);
    edit->setPlainText(value.value_or(QString()));
    edit->setFixedHeight(72);
    m_longTexts.insert(key, edit);
    addSection(form, key, LabelledRow::build(label, edit));
}

// What the product is: a product or a service, and its menu.
void EditProduit::addKindSections(QVBoxLayout *form)
{
    m_kind = new QComboBox;
    m_kind->setObjectName(QStringLiteral("tpdCombo"));
    m_kind->addItem(QStringLiteral("◆  Produit"), QStringLiteral("Produit"));
    m_kind->addItem(QStringLiteral("★  Service"), QStringLiteral("Service"));
    // findData() gives -1 for a kind that is neither of the two. The box then shows no choice, and
    // m_tpd keeps the stored text until the user picks one.
    m_kind->setCurrentIndex(m_kind->findData(m_tpd));
    // activated fires for a choice made by the user and not for setCurrentIndex(), so preselecting
    // an entry never overwrites the stored kind. The rows are settled again because a service has
    // no purchase price and no sale by half units.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_tpd = m_kind->itemData(index).toString();
        applySections();
    });
    addSection(form, QStringLiteral("kind"), LabelledRow::build(QStringLiteral("Type Produit"), m_kind));

    m_menu = new QComboBox;
    m_menu->setObjectName(QStringLiteral("menuCombo"));
    m_menu->addItems(ProductFormWidgets::menuCategories());
    // A menu type missing from the list selects nothing, and m_typec keeps the stored text unless
    // the user chooses another.
    m_menu->setCurrentIndex(int(ProductFormWidgets::menuCategories().indexOf(m_typec)));
    connect(m_menu, &QComboBox::activated, this, [this](int index) { m_typec = ProductFormWidgets::menuCategories().value(index); });
    addSection(form, QStringLiteral("menu"), LabelledRow::build(QStringLiteral("Type de menu"), m_menu));
}

// The barcode with its scan button, the name and the two prices, each with its error line.
void EditProduit::addCodeNameAndPriceSections(QVBoxLayout *form)
{
    const AllProduct &p = *m_product;
    m_upcean = editLineEdit(QStringLiteral("upceanField"));
    m_upcean->setText(p.upcean.value_or(QString()));
    m_upceanError = ProductFormWidgets::errorLabel(QStringLiteral("upceanError"));
    auto *barcodeRow = new QWidget;
    auto *barcodeLayout = new QHBoxLayout(barcodeRow);
    barcodeLayout->setContentsMargins(0, 0, 0, 0);
    barcodeLayout->addWidget(m_upcean, 1);
    auto *barcodeButton = new QPushButton(QStringLiteral("▦"));
    barcodeButton->setObjectName(QStringLiteral("barcodeButton"));
    connect(barcodeButton, &QPushButton::clicked, this, &EditProduit::openBarcodeSheet);
    barcodeLayout->addWidget(barcodeButton);
    // The error line is part of the row, so hiding the section hides its message as well.
    addSection(form, QStringLiteral("upcean"), LabelledRow::build(QStringLiteral("UPC/EAN"), barcodeRow, m_upceanError));

    m_nom = editLineEdit(QStringLiteral("nomField"));
    m_nom->setText(p.nom.value_or(QString()));
    m_nomError = ProductFormWidgets::errorLabel(QStringLiteral("nomError"));
    addSection(form, QStringLiteral("nom"), LabelledRow::build(QStringLiteral("Nom produit"), m_nom, m_nomError));

    m_prixAchat = editLineEdit(QStringLiteral("prixAchatField"), QStringLiteral("Montant en XOF"));
    m_prixAchat->setText(p.prixAchat.value_or(QString()));
    m_prixAchatError = ProductFormWidgets::errorLabel(QStringLiteral("prixAchatError"));
    addSection(form, QStringLiteral("prixAchat"), LabelledRow::build(QStringLiteral("Prix d'achat (XOF) *"), m_prixAchat, m_prixAchatError));

    m_prix = editLineEdit(QStringLiteral("prixField"), QStringLiteral("Montant en XOF"));
    m_prix->setText(p.prix.value_or(QString()));
    m_prixError = ProductFormWidgets::errorLabel(QStringLiteral("prixError"));
    addSection(form, QStringLiteral("prix"), LabelledRow::build(QStringLiteral("Prix de vente (XOF)"), m_prix, m_prixError));
}

// The unit of measure, and selling by half units that goes with a measured one.
void EditProduit::addUnitSections(QVBoxLayout *form)
{
    m_uniteCombo = new QComboBox;
    m_uniteCombo->setObjectName(QStringLiteral("uniteCombo"));
    for (const ProductUnits::Unit &unit : ProductUnits::units())
        m_uniteCombo->addItem(unit.glyph + QStringLiteral("  ") + unit.value, unit.value);
    // A product without a unit is shown under "pièce", but m_unite itself stays empty until the
    // user chooses, so an untouched form passes on no unit.
    m_uniteCombo->setCurrentIndex(m_uniteCombo->findData(m_unite.value_or(QStringLiteral("pièce"))));
    // Ticking the switch runs its toggled handler, which updates m_vendParDemiUnite and the icon.
    // Going back to a unit that is not measured does not untick it. The switch is created further
    // down, which is fine because this handler runs only on a user's choice.
    connect(m_uniteCombo, &QComboBox::activated, this, [this](int index) {
        m_unite = m_uniteCombo->itemData(index).toString();
        // Sold by weight or measure: in half units (1.5 kg).
        if (ProductUnits::isMeasured(m_unite))
            m_halfUnit->setChecked(true);
        applySections();
    });
    addSection(form, QStringLiteral("unite"), LabelledRow::build(QStringLiteral("Unité de mesure *"), m_uniteCombo));

    auto *half = new QWidget;
    auto *halfLayout = new QHBoxLayout(half);
    halfLayout->setContentsMargins(0, 0, 0, 0);
    auto *halfIcon = new QLabel(QStringLiteral("⚖"));
    halfLayout->addWidget(halfIcon);
    halfLayout->addWidget(new QLabel(QStringLiteral("Vente par 1/2 unité")), 1);
    m_halfUnit = ProductFormWidgets::toggle(QStringLiteral("halfUnitSwitch"), AppTheme::hue(Hue::Orange, 600));
    m_halfUnit->setChecked(m_vendParDemiUnite);
    Style::setFont(halfIcon, 18);
    // The toggled handler is connected only afterwards, so the icon's first colour has to be set
    // here by hand.
    Style::setTone(halfIcon, m_vendParDemiUnite ? Style::Tone::Warning : Style::Tone::Hint);
    connect(m_halfUnit, &QCheckBox::toggled, this, [this, halfIcon](bool on) {
        m_vendParDemiUnite = on;
        Style::setTone(halfIcon, on ? Style::Tone::Warning : Style::Tone::Hint);
    });
    halfLayout->addWidget(m_halfUnit);
    addSection(form, QStringLiteral("vendParDemiUnite"), half);
}

// The two stock thresholds side by side, each a section of its own inside.
void EditProduit::addThresholdsSection(QVBoxLayout *form)
{
    const AllProduct &p = *m_product;
    auto *thresholds = new QWidget;
    auto *thresholdLayout = new QHBoxLayout(thresholds);
    thresholdLayout->setContentsMargins(0, 0, 0, 0);
    for (const auto &[key, label, value] : {std::tuple{QStringLiteral("seuilMin"), QStringLiteral("Seuil min"), p.seuilMin},
                                            std::tuple{QStringLiteral("seuilMax"), QStringLiteral("Seuil max"), p.seuilMax}}) {
        QLineEdit *edit = editLineEdit(key + QStringLiteral("Field"));
        edit->setText(value.value_or(QString()));
        m_texts.insert(key, edit);
        QWidget *box = LabelledRow::build(label, edit);
        box->setObjectName(QStringLiteral("section_") + key);
        // Registered directly instead of through addSection(), which would put the box in the
        // vertical form rather than side by side in this row. The editors still go into m_texts,
        // so updateProduct() reads them like the other text fields.
        m_sections.insert(key, box);
        thresholdLayout->addWidget(box, 1);
    }
    // The row around both boxes has its own key, so that it can disappear when both thresholds are
    // switched off and leave no empty gap in the form.
    addSection(form, QStringLiteral("thresholds"), thresholds);
}

// Tries an ISO date first, then day, month and year separated by slashes, then by hyphens. The ISO
// attempt has to come first, since "2025-12-31" also splits into three numbers and would be taken
// with 2025 as the day. Text that fits none of these is logged and gives no date.
std::optional<QDate> EditProduit::parseExpiry(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The day the writer wrote, whatever zone it wrote it in.
    if (const auto written = Dates::readIsoAsWritten(trimmed))
        return written->date();
    for (const QChar separator : {QChar(u'/'), QChar(u'-')}) {
        if (!trimmed.contains(separator))
            continue;
        const QStringList parts = trimmed.split(separator);
        if (parts.size() != 3)
            continue;
        bool okDay = false, okMonth = false, okYear = false;
        const int day = parts[0].trimmed().toInt(&okDay);
        const int month = parts[1].trimmed().toInt(&okMonth);
        const int year = parts[2].trimmed().toInt(&okYear);
        if (!okDay || !okMonth || !okYear)
            continue;
        // Counts from the first of January, so "31/12/2025" goes 11 months on to 1 December and 30
        // days on to 31 December. Days and months past the end roll over instead of failing:
        // "31/02/2025" becomes 3 March 2025. Only a result outside what QDate can hold, such as
        // year 0, is invalid and lets the next separator be tried.
        const QDate combined = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
        if (combined.isValid())
            return combined;
    }
    Log::write(QStringLiteral("Erreur parsing date expiration: ") + text);
    return std::nullopt;
}

// Looks at the characters only: digits, spaces, hyphens, dots and slashes pass, while length and
// check digit are not examined. Empty text fails, so a visible barcode field is mandatory.
bool EditProduit::isValidBarcode(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!(c.isDigit() || c.isSpace() || c == u'-' || c == u'.' || c == u'/'))
            return false;
    return true;
}

bool EditProduit::isFieldEnabled(const QString &key) const { return ProductFormFields::isFieldEnabled(m_switches, key); }

// Runs shortly after opening and again whenever the settings change. Text already typed survives,
// because rows are only shown or hidden and never rebuilt.
void EditProduit::loadFormSettings()
{
    m_switches = ProductFormFields::loadFormSettings();
    applySections();
}

// The one place that decides which rows are visible, to be called after any change to m_switches,
// m_tpd or m_unite. save() and updateProduct() rely on its result: a hidden row is not checked,
// and its text field is not read. The name, the selling price and the unit are not touched here
// and so stay visible.
void EditProduit::applySections()
{
    auto show = [this](const QString &key, bool visible) {
        if (QWidget *w = m_sections.value(key))
            w->setVisible(visible);
    };
    // Taken from the stored product and not from m_typec, so editing the menu type cannot swap the
    // rows while the form is open. A product with a stored menu type shows the menu list in place
    // of the kind and the barcode.
    const bool menu = !m_product->typec.value_or(QString()).isEmpty();
    const bool service = m_tpd == QLatin1String("Service");
    show(QStringLiteral("kind"), !menu);
    show(QStringLiteral("menu"), menu);
    show(QStringLiteral("upcean"), !menu);
    show(QStringLiteral("prixAchat"), !service);
    for (const QString &key : {QStringLiteral("typec"), QStringLiteral("reference"), QStringLiteral("description"),
                               QStringLiteral("categorie"), QStringLiteral("fournisseur"), QStringLiteral("marque"),
                               QStringLiteral("modele"), QStringLiteral("notes"), QStringLiteral("tva"),
                               QStringLiteral("codeFournisseur"), QStringLiteral("emplacement"), QStringLiteral("expiration"),
                               QStringLiteral("seuilMin"), QStringLiteral("seuilMax")})
        show(key, isFieldEnabled(key));
    // Shown when at least one of the two thresholds is on; the loop above has already settled each
    // box inside it.
    show(QStringLiteral("thresholds"), isFieldEnabled(QStringLiteral("seuilMin")) || isFieldEnabled(QStringLiteral("seuilMax")));
    // A measured unit brings the switch up even when the settings turn it off, but a service never
    // shows it. Hiding the row does not reset m_vendParDemiUnite, which is still passed on when
    // saving.
    show(QStringLiteral("vendParDemiUnite"),
         !service && (isFieldEnabled(QStringLiteral("vendParDemiUnite")) || ProductUnits::isMeasured(m_unite)));
}

void EditProduit::showExpiry()
{
    m_expiryBox->setText(m_selectedExpiry ? MyBottomSheet::formatDate(*m_selectedExpiry) : QStringLiteral("Sélectionner une date"));
    Style::setButton(m_expiryBox, Style::Button::Subtle);
}

// Confirming the date already selected counts as no change, so m_pickedExpiry stays unset unless
// the user really moved the date. updateProduct() passes on both values, the selected date and the
// text of a newly picked one.
void EditProduit::setPickedExpiry(const QDate &date)
{
    if (m_selectedExpiry == date)
        return;
    m_selectedExpiry = date;
    m_pickedExpiry = Dates::dayText(date);
    showExpiry();
}

void EditProduit::selectExpirationDate()
{
    const QDate today = Clock::today();
    // The picker starts at today at the earliest, so a product that has already expired opens on
    // today instead of on a day before the range.
    const QDate initial = m_selectedExpiry && *m_selectedExpiry >= today ? *m_selectedExpiry : today;
    // 315360000 seconds are 3650 days of 86400 seconds, that is ten years of 365 days, so leap
    // days make the limit fall slightly short of ten calendar years.
    const QDate last = Clock::now().addSecs(315360000).date();
    QPointer<EditProduit> self = this;
    DatePicker::pick(this, initial, today, last, [self](const std::optional<QDate> &date) {
        if (self && date)
            self->setPickedExpiry(*date);
    }, QStringLiteral("Date d'expiration"));
}

// Changes the preview and remembers the path; the photo itself is handed over only when the form
// is saved. The stored picture lies over the label and would cover the new one if it were not
// hidden.
void EditProduit::setPhotoPath(const QString &path)
{
    m_photoPath = path;
    if (auto *stored = m_photo->findChild<QWidget *>(QStringLiteral("storedPhoto")))
        stored->hide();
    m_photo->setPixmap(ProductFormWidgets::circlePhoto(path, m_photo->width()));
}

void EditProduit::openPhotoChooser()
{
    QPointer<EditProduit> self = this;
    // The callback needs the sheet, but the sheet is known only once openImageSourceSheet() has
    // returned. The shared holder is captured empty and filled by the assignment, and its QPointer
    // turns null again if the sheet is destroyed first.
    auto chooser = std::make_shared<QPointer<ImageSourceSheet>>();
    *chooser = openImageSourceSheet(this, QStringLiteral("photoChooser"), QStringLiteral("Choisir une photo"), [self, chooser](ImageSource source) {
        // While a pick is running, further taps on a source are ignored, so two pickers are not
        // opened from one sheet.
        if (!self || (*chooser && (*chooser)->isProcessing()))
            return;
        if (*chooser)
            (*chooser)->setProcessing(true);
        ImagePickOptions options;
        options.maxWidth = 1920;
        options.maxHeight = 1920;
        options.quality = 85;
        ImagePicker::instance().pickImage(source, options, self, [self, chooser](const std::optional<QString> &path, const QString &error) {
            // The picker's window has just gone: the chooser's progress stays
            // a moment before the chooser closes.
            if (!self)
                return;
            // The form can also go away during this delay, hence the second check of self inside.
            // The sheet is dismissed before the outcome is looked at, so it closes after a
            // success, an error or a cancelled pick alike.
            QTimer::singleShot(photoSettleMs, self.data(), [self, chooser, path, error] {
                if (!self)
                    return;
                if (*chooser) {
                    (*chooser)->setProcessing(false);
                    (*chooser)->dismiss();
                }
                if (!error.isEmpty()) {
                    Log::error(QStringLiteral("❌ Erreur lors de la sélection de l'image: ") + error);
                    showSnackBar(self, QStringLiteral("Erreur lors de la sélection de l'image"), SnackBar::Kind::Error, 4000);
                    return;
                }
                if (path) // a cancelled pick keeps the photo chosen before
                    self->setPhotoPath(*path);
            });
        });
    });
}

void EditProduit::openBarcodeSheet()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("editBarcodeSheet"));
    auto *layout = new QVBoxLayout(content);
    auto *title = new QLabel(QStringLiteral("▦  Code-barres"));
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 17, Style::Weight::Bold);
    layout->addWidget(title);
    auto *tiles = new QHBoxLayout;
    auto *scan = new QPushButton(QStringLiteral("▤\nScanner"));
    scan->setObjectName(QStringLiteral("scanTile"));
    scan->setMinimumHeight(80);
    Style::setButton(scan, Style::Button::Subtle);
    auto *create = new QPushButton(QStringLiteral("✚\nCréer"));
    create->setObjectName(QStringLiteral("createTile"));
    create->setMinimumHeight(80);
    Style::setButton(create, Style::Button::Primary);
    Style::setCorners(create, 12);
    tiles->addWidget(scan);
    tiles->addWidget(create);
    layout->addLayout(tiles);
    QPointer<EditProduit> self = this;
    connect(scan, &QPushButton::clicked, content, [self, content] {
        // The scanner reports failure through the same text argument as a code, so an empty result
        // and that exact sentence leave the field as it was. The sheet closes in either case, if
        // it still exists: it is held by a QPointer because it may be gone when the scan ends.
        VenteHooks::scanBarcode(self, [self, content = QPointer<QWidget>(content)](const QString &code) {
            if (!self)
                return;
            if (!code.isEmpty() && code != QLatin1String("Une erreur c'est produite"))
                self->m_upcean->setText(code);
            if (content)
                if (ModalLayer *layer = ModalLayer::of(content))
                    layer->done();
        });
    });
    connect(create, &QPushButton::clicked, content, [self, content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        // The second sheet waits for the next turn of the event loop, so that closing the first
        // one and its click handler have finished before another opens.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->openCreatedCodeSheet();
        });
    });
    BottomSheet::open(this, content, true, false);
}

// Previews the barcode made from the form's change id. Nothing reaches the barcode field until the
// button is pressed, and opening the sheet again shows the same code.
void EditProduit::openCreatedCodeSheet()
{
    const QString code = QString::number(m_changeId);
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("createdCodeSheet"));
    auto *layout = new QVBoxLayout(content);
    auto *bars = new QLabel;
    bars->setObjectName(QStringLiteral("code128View"));
    bars->setAlignment(Qt::AlignCenter);
    bars->setPixmap(QPixmap::fromImage(ProductBarcodes::code128WithDigits(code, desktop ? 80 : 60)));
    layout->addWidget(bars);
    auto *button = new QPushButton(QStringLiteral("Créer"));
    button->setObjectName(QStringLiteral("createCodeButton"));
    // On a phone the button takes 60 percent of the window less 40 pixels: a window 400 wide gives
    // 0.6 * 360 = 216. The max() keeps a very narrow window from giving a negative width.
    button->setFixedWidth(desktop ? 400 : int(0.6 * std::max(0, window()->width() - 40)));
    layout->addWidget(button, 0, Qt::AlignHCenter);
    connect(button, &QPushButton::clicked, content, [this, content] {
        createBarcode();
        // An empty m_lastPng means that the picture was not saved; the sheet then stays open and
        // the button can be pressed again.
        if (!m_lastPng.isEmpty())
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done(true);
    });
    BottomSheet::open(this, content, true, false);
}

// The code goes into the field before the picture is saved, so it remains there even if saving
// fails. m_lastPng tells the caller the outcome: it is empty after a failure, and the reason is
// only logged.
void EditProduit::createBarcode()
{
    const QString code = QString::number(m_changeId);
    m_upcean->setText(code);
    QString error;
    const QImage image = ProductBarcodes::code128WithDigits(code, PlatformAdaptive::isDesktop(this) ? 80 : 60);
    m_lastPng = ProductBarcodes::saveCode128Png(code, image, &error);
    if (m_lastPng.isEmpty())
        Log::error(QStringLiteral("❌ Image du code-barres non enregistrée: ") + error);
}

// Used by the title bar as well as after a successful write, so the page underneath receives true
// in both cases. Outside a navigator it does nothing.
void EditProduit::closeWithProduct()
{
    if (Navigator *nav = Navigator::of(this))
        nav->pop(true);
}

void EditProduit::save()
{
    if (m_busy)
        return;
    bool ok = true;
    // Each call settles one error line and can only turn ok to false. All checks therefore run and
    // the user sees every problem at once, while a field that passes loses its earlier message. A
    // hidden field cannot block the save.
    auto check = [&ok](bool shown, bool failed, QLabel *error, const QString &message) {
        error->setVisible(shown && failed);
        error->setText(message);
        if (shown && failed)
            ok = false;
    };
    // isHidden() reports the row's own setting, as made by applySections(). isVisible() would also
    // be false whenever a parent is not on screen, and the check would then be skipped.
    check(!m_sections.value(QStringLiteral("upcean"))->isHidden(), !isValidBarcode(m_upcean->text()), m_upceanError,
          QStringLiteral("Veillez saisir un numéro"));
    check(true, m_nom->text().isEmpty(), m_nomError, QStringLiteral("Veillez saisir le nom du produit"));
    check(!m_sections.value(QStringLiteral("prixAchat"))->isHidden(), m_prixAchat->text().isEmpty(), m_prixAchatError,
          QStringLiteral("Prix d'achat requis"));
    check(true, m_prix->text().isEmpty(), m_prixError, QStringLiteral("Veillez saisir le prix"));
    if (!ok)
        return;
    // Blocks a second save while the write is under way. It is cleared only when the write fails,
    // since a success closes the form.
    m_busy = true;
    m_update->setText(QStringLiteral("…"));
    updateProduct();
}

void EditProduit::updateProduct()
{
    const AllProduct &p = *m_product;
    ProductWrites::UpdateValues values;
    values.changeId = QString::number(m_changeId);
    // Decides whether a field is read from the form or kept as stored. Without it, a field that
    // the shop switches off could be overwritten by a control the user never saw.
    auto shown = [this](const QString &key) {
        QWidget *w = m_sections.value(key);
        return w && !w->isHidden();
    };
    values.upcean = shown(QStringLiteral("upcean")) ? m_upcean->text() : p.upcean.value_or(QString());
    values.nom = m_nom->text();
    values.prix = m_prix->text();
    values.tpd = m_tpd;
    // The free text wins when its row is shown, even over a choice made in the menu list;
    // otherwise m_typec holds that choice or the stored type.
    values.typec = shown(QStringLiteral("typec")) ? m_texts.value(QStringLiteral("typec"))->text() : m_typec;
    // The quantity has no field in this form and is passed through unchanged.
    values.quant = p.quant;
    // Returns the stored value for a hidden row and the editor's content for a visible one, where
    // an emptied field becomes "no value". With "marque" stored as "A" and then cleared, the
    // result is empty if the row is shown and "A" if it is hidden.
    auto text = [&](const QString &key, const std::optional<QString> &storedValue) -> std::optional<QString> {
        bool visible = shown(key);
        // The two thresholds sit inside a row of their own. A box does not report itself hidden
        // when only that outer row is, so both have to be asked.
        if (key.startsWith(QLatin1String("seuil")))
            visible = visible && shown(QStringLiteral("thresholds"));
        if (!visible)
            return storedValue;
        if (QLineEdit *edit = m_texts.value(key))
            return editOptional(edit->text());
        if (QPlainTextEdit *edit = m_longTexts.value(key))
            return editOptional(edit->toPlainText());
        return storedValue;
    };
    values.prixAchat = shown(QStringLiteral("prixAchat")) ? editOptional(m_prixAchat->text()) : p.prixAchat;
    values.reference = text(QStringLiteral("reference"), p.reference);
    values.description = text(QStringLiteral("description"), p.description);
    values.categorie = text(QStringLiteral("categorie"), p.categorie);
    values.fournisseur = text(QStringLiteral("fournisseur"), p.fournisseur);
    values.seuilMin = text(QStringLiteral("seuilMin"), p.seuilMin);
    values.seuilMax = text(QStringLiteral("seuilMax"), p.seuilMax);
    values.marque = text(QStringLiteral("marque"), p.marque);
    values.modele = text(QStringLiteral("modele"), p.modele);
    values.notes = text(QStringLiteral("notes"), p.notes);
    values.tva = text(QStringLiteral("tva"), p.tva);
    values.codeFournisseur = text(QStringLiteral("codeFournisseur"), p.codeFournisseur);
    values.emplacement = text(QStringLiteral("emplacement"), p.emplacement);
    values.unite = m_unite;
    values.vendParDemiUnite = m_vendParDemiUnite;
    values.selectedExpiry = m_selectedExpiry;
    values.pickedExpiry = m_pickedExpiry;
    values.photoPath = m_photoPath;
    QPointer<EditProduit> self = this;
    // The answer may come after the form has been closed, in which case it is dropped without any
    // message.
    ProductWrites::updateProduct(m_product, values, this, [self](const ProductWrites::WriteResult &result) {
        if (!self)
            return;
        if (!result.written) {
            // Nothing kept, nothing sent: the form stays to try again.
            self->m_busy = false;
            self->m_update->setText(QStringLiteral("✓ Mettre à jour"));
            showSnackBar(self, QStringLiteral("Erreur: ") + result.error, SnackBar::Kind::Error, 4000);
            return;
        }
        // The product is written at this point, whatever became of the sending. An empty notice
        // closes the form silently; otherwise the message is red when the send was lost and a
        // warning in other cases, and the form closes all the same.
        const QString notice = ProductWrites::notice(result.send, QStringLiteral("Produit mis à jour"));
        if (!notice.isEmpty())
            showSnackBar(self, notice,
                         result.send.outcome == OfflineWrite::Outcome::Lost ? SnackBar::Kind::Error : SnackBar::Kind::Warning,
                         5000);
        self->closeWithProduct();
    });
}
