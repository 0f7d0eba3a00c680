/*
 * Keeps the table of product form fields with the per-shop switches that show or hide them, and
 * builds the page where the switches are flipped. The table drives the rest: the settings loader,
 * the rows and the check of a flip all look fields up by its keys. The page first builds its rows
 * in a provisional state, then reads the shop id and the stored switches once the event loop runs.
 * A flip ends in updateFieldState, which writes two preference keys or restores the earlier state.
 * m_enabled, m_saving and m_switches share the field key, and refreshRow carries the first two
 * onto the widget in the third.
 */
#include "product/forms/product_form_fields.h"

#include "common/change_notifiers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/forms/product_form_widgets.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A field's row: the surface with its border, in the warning colour and
// thicker for a field the form cannot do without. Drawn when painted.
class FieldRowFrame : public QFrame
{
public:
    explicit FieldRowFrame(bool required) : m_required(required) {}

protected:
    // The colours are asked from the theme at each paint and not kept, so a repaint is enough to
    // follow a change of theme.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal width = m_required ? 2 : 1;
        // A pen is centred on its path, so the outline is pulled in by half the pen's width to
        // stay inside the widget: a required row with width 2 shrinks by 1 pixel on each side,
        // another row with width 1 by half a pixel.
        const QRectF area = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPainterPath shape;
        shape.addRoundedRect(area, 10, 10);
        p.fillPath(shape, AppTheme::color(ColorRole::Surface));
        p.setPen(QPen(AppTheme::color(m_required ? ColorRole::Warning : ColorRole::Border), width));
        p.drawPath(shape);
    }

private:
    bool m_required;
};

} // namespace

namespace ProductFormFields {

// The table is built on the first call and lives until the program ends, so the returned reference
// and the iterators updateFieldState takes from it stay valid. The accents are looked up in that
// first call too and are not read again.
const QList<Field> &fields()
{
    // The order here is the order of the rows on the page. A key also goes into the preference
    // keys and the widgets' object names, so changing one cuts the field off from its stored
    // switch. An invalid QColor asks the page for a brand colour.
    static const QList<Field> table = {
        {QStringLiteral("nom"), QStringLiteral("Nom du produit"), QStringLiteral("Nom du produit (obligatoire)"), QStringLiteral("✱"), AppTheme::hue(Hue::Blue, 600), true},
        {QStringLiteral("upcean"), QStringLiteral("Code-barres (UPC/EAN)"), QStringLiteral("Code-barres du produit (obligatoire)"), QStringLiteral("▦"), AppTheme::hue(Hue::Purple, 600), true},
        {QStringLiteral("prix"), QStringLiteral("Prix de vente"), QStringLiteral("Prix de vente du produit (obligatoire)"), QStringLiteral("¤"), AppTheme::hue(Hue::Green, 600), true},
        {QStringLiteral("quant"), QStringLiteral("Quantité initiale"), QStringLiteral("Quantité initiale en stock"), QStringLiteral("▣"), AppTheme::hue(Hue::Orange, 600), true},
        {QStringLiteral("image"), QStringLiteral("Image du produit"), QStringLiteral("Photo/image du produit"), QStringLiteral("▣"), AppTheme::hue(Hue::Pink, 600), false},
        {QStringLiteral("tpd"), QStringLiteral("Type de produit"), QStringLiteral("Produit ou Service (obligatoire)"), QStringLiteral("◆"), AppTheme::hue(Hue::Indigo, 600), true},
        {QStringLiteral("typec"), QStringLiteral("Type de catégorie"), QStringLiteral("Catégorie du produit"), QStringLiteral("✱"), AppTheme::hue(Hue::Teal, 600), false},
        {QStringLiteral("reference"), QStringLiteral("Référence"), QStringLiteral("Référence du produit"), QStringLiteral("№"), AppTheme::hue(Hue::Cyan, 600), false},
        {QStringLiteral("description"), QStringLiteral("Description"), QStringLiteral("Description détaillée du produit"), QStringLiteral("☰"), AppTheme::hue(Hue::DeepPurple, 600), false},
        {QStringLiteral("categorie"), QStringLiteral("Catégorie"), QStringLiteral("Catégorie du produit"), QStringLiteral("◇"), AppTheme::hue(Hue::Amber, 600), false},
        {QStringLiteral("fournisseur"), QStringLiteral("Fournisseur"), QStringLiteral("Nom du fournisseur"), QStringLiteral("➤"), AppTheme::hue(Hue::Brown, 600), false},
        {QStringLiteral("prixAchat"), QStringLiteral("Prix d'achat"), QStringLiteral("Prix d'achat du produit (obligatoire)"), QStringLiteral("¤"), AppTheme::hue(Hue::Red, 600), true},
        {QStringLiteral("unite"), QStringLiteral("Unité de mesure"), QStringLiteral("Unité (pièce, kg, litre, etc.) (obligatoire)"), QStringLiteral("↔"), AppTheme::hue(Hue::LightGreen, 600), true},
        {QStringLiteral("vendParDemiUnite"), QStringLiteral("Vente par 1/2 unité"), QStringLiteral("Permet de vendre par demi-unité (0.5, 1.5, etc.)"), QStringLiteral("⚖"), AppTheme::hue(Hue::Orange, 600), false},
        {QStringLiteral("seuilMin"), QStringLiteral("Seuil minimum"), QStringLiteral("Seuil minimum de stock"), QStringLiteral("↓"), AppTheme::hue(Hue::Red, 400), false},
        {QStringLiteral("seuilMax"), QStringLiteral("Seuil maximum"), QStringLiteral("Seuil maximum de stock"), QStringLiteral("↑"), AppTheme::hue(Hue::Green, 400), false},
        {QStringLiteral("marque"), QStringLiteral("Marque"), QStringLiteral("Marque du produit"), QStringLiteral("M"), AppTheme::hue(Hue::BlueGrey, 600), false},
        {QStringLiteral("modele"), QStringLiteral("Modèle"), QStringLiteral("Modèle du produit"), QStringLiteral("⚒"), AppTheme::hue(Hue::Grey, 600), false},
        {QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("Notes supplémentaires"), QStringLiteral("✍"), AppTheme::hue(Hue::Amber, 800), false},
        {QStringLiteral("tva"), QStringLiteral("TVA"), QStringLiteral("Taux de TVA"), QStringLiteral("%"), AppTheme::hue(Hue::DeepOrange, 600), false},
        {QStringLiteral("codeFournisseur"), QStringLiteral("Code fournisseur"), QStringLiteral("Code fournisseur"), QStringLiteral("▩"), AppTheme::hue(Hue::Purple, 300), false},
        {QStringLiteral("emplacement"), QStringLiteral("Emplacement"), QStringLiteral("Emplacement physique du produit"), QStringLiteral("⚑"), QColor(), false},
        {QStringLiteral("expiration"), QStringLiteral("Date d'expiration"), QStringLiteral("Date d'expiration du produit"), QStringLiteral("☷"), AppTheme::hue(Hue::Red, 600), false},
    };
    return table;
}

// These are the same seven keys that have `required` set in the table, and the two must change
// together: loadFieldStates and the page's rows go by the flag, while refreshRow and the form's
// map go by this list.
bool isAlwaysOn(const QString &key)
{
    static const QStringList keys = {QStringLiteral("nom"), QStringLiteral("upcean"), QStringLiteral("prix"),
                                     QStringLiteral("quant"), QStringLiteral("tpd"), QStringLiteral("prixAchat"),
                                     QStringLiteral("unite")};
    return keys.contains(key);
}

// The switch of one field in one shop. The page reads this key first, and it is the only stored
// one loadFormSettings looks at.
QString perShopKey(const QString &key, const QString &shopId)
{
    return FeatureSwitches::fieldPrefKey(key, shopId);
}

// The same switch without a shop. updateFieldState writes it after the per-shop key, and
// loadFieldStates falls back to it when the shop has no value of its own.
QString sharedKey(const QString &key) { return FeatureSwitches::fieldServerKey(key); }

// Walks the whole table, so the map gets an entry for each field. Without a shop id no preference
// is read: `expiration` comes out on, and optional fields such as `marque` or `image` come out
// off.
QHash<QString, bool> loadFormSettings()
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    QHash<QString, bool> map;
    for (const Field &field : fields()) {
        // No preference is read for these keys, so a stored false cannot hide a field the form
        // needs.
        if (isAlwaysOn(field.key)) {
            map.insert(field.key, true);
            continue;
        }
        std::optional<bool> stored;
        if (shopId)
            stored = prefs.getBool(perShopKey(field.key, *shopId));
        // The default applies only when nothing was found: a stored false for `expiration` stays
        // false.
        map.insert(field.key, stored.value_or(field.key == QLatin1String("expiration")));
    }
    return map;
}

// Works with a partial or empty map, because the always-on keys do not consult it and a missing
// key takes the default loadFormSettings would give. With an empty map `prix` and `expiration`
// give true and `marque` gives false.
bool isFieldEnabled(const QHash<QString, bool> &map, const QString &key)
{
    if (isAlwaysOn(key))
        return true;
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return key == QLatin1String("expiration");
    return *it;
}

// Only the business type "3" goes without "Consommable"; another value, or none, gets the three
// types. newProduct compares "Service" and "Consommable" letter for letter, so these texts cannot
// be reworded here alone.
QList<ProductType> availableProductTypes(const std::optional<QString> &businessType)
{
    if (businessType && *businessType == QLatin1String("3"))
        return {{QStringLiteral("◆"), QStringLiteral("Produit")}, {QStringLiteral("★"), QStringLiteral("Service")}};
    return {{QStringLiteral("▣"), QStringLiteral("Produit")},
            {QStringLiteral("★"), QStringLiteral("Service")},
            {QStringLiteral("⚗"), QStringLiteral("Consommable")}};
}

// The answer must be one of the types availableProductTypes offers for the same business type, as
// "Service" and "Produit" both are in either list.
QString defaultTpdForBusiness(const std::optional<QString> &businessType)
{
    return businessType && *businessType == QLatin1String("3") ? QStringLiteral("Service") : QStringLiteral("Produit");
}

} // namespace ProductFormFields

ProductFormFieldsPage::ProductFormFieldsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProductFormFieldsPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The title bar takes a plain callback with no receiver object to end it, so the guarded
    // pointer tells the callback whether the page still exists.
    QPointer<ProductFormFieldsPage> self = this;
    outer->addWidget(ProductFormWidgets::titleBar(QStringLiteral("Champs du Formulaire"), [self] {
        if (self)
            if (Navigator *nav = Navigator::of(self))
                nav->pop();
    }));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("fieldsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    auto *body = new QWidget;
    Style::setSurface(body, Style::Surface::Transparent);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto *header = new Card(nullptr, Style::Surface::PlainCard);
    header->setObjectName(QStringLiteral("fieldsHeader"));
    auto *headerLayout = new QVBoxLayout(header);
    auto *headerTitle = Style::label(QStringLiteral("Gestion des champs du formulaire"), Style::Tone::Text, 17, Style::Weight::Bold);
    auto *headerText = Style::label(QStringLiteral("Activez ou désactivez les champs affichés dans le formulaire d'ajout de produit"),
                                    Style::Tone::Secondary);
    headerText->setWordWrap(true);
    headerLayout->addWidget(headerTitle);
    headerLayout->addWidget(headerText);
    layout->addWidget(header);

    const bool desktop = PlatformAdaptive::isDesktop(this);
    const QList<QColor> brand = AppTheme::primaryColors();
    for (const ProductFormFields::Field &field : ProductFormFields::fields()) {
        // An accent left invalid in the table, as for `emplacement`, becomes the second brand
        // colour, or the primary colour when the brand list has fewer than two.
        QColor accent = field.accent.isValid() ? field.accent : (brand.size() > 1 ? brand[1] : AppTheme::primaryColor());
        auto *row = new FieldRowFrame(field.required);
        row->setObjectName(QStringLiteral("fieldRow_") + field.key);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, desktop ? 10 : 8, 12, desktop ? 10 : 8);
        // The field's own colour, made readable on the card of the mode in force.
        auto *icon = new TintBadge(field.icon, accent, TintBadge::Ground::None);
        Style::setFont(icon, 20);
        icon->setFixedWidth(32);
        rowLayout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *labelRow = new QHBoxLayout;
        auto *label = Style::label(field.label, Style::Tone::Text, 14, Style::Weight::Bold);
        labelRow->addWidget(label);
        if (field.required) {
            auto *badge = new QLabel(QStringLiteral("Obligatoire"));
            badge->setObjectName(QStringLiteral("requiredBadge_") + field.key);
            Style::setMark(badge, AppTheme::hue(Hue::Orange, 600), 6);
            badge->setContentsMargins(6, 1, 6, 1);
            Style::setFont(badge, 11);
            labelRow->addWidget(badge);
        }
        labelRow->addStretch();
        texts->addLayout(labelRow);
        auto *description = Style::label(field.description, Style::Tone::Secondary, 12);
        texts->addWidget(description);
        rowLayout->addLayout(texts, 1);
        QCheckBox *toggle = ProductFormWidgets::toggle(QStringLiteral("fieldSwitch_") + field.key, accent);
        // A provisional state, shown until loadFieldStates has read the preferences.
        toggle->setChecked(true);
        toggle->setEnabled(!field.required);
        const QString key = field.key;
        // `clicked` is emitted for a click but not for setChecked, so refreshRow can set the box
        // without starting another save. By the time the slot runs the box has already flipped
        // itself, which is why a refusal has to set it back.
        connect(toggle, &QCheckBox::clicked, this, [this, key](bool checked) { updateFieldState(key, checked); });
        rowLayout->addWidget(toggle);
        // refreshRow finds the widget through this map; the layout's parent widget owns it.
        m_switches.insert(field.key, toggle);
        layout->addWidget(row);
    }
    layout->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Two loads, each ending with a refresh of the rows.
    QTimer::singleShot(0, this, [this] { loadShopData(); });
    // This load asks the session for the shop id itself, so it does not depend on m_shopId being
    // set. With `this` as context the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { loadFieldStates(); });
}

// Fixes the shop that updateFieldState writes for. Until this has run m_shopId is empty and a flip
// is refused.
void ProductFormFieldsPage::loadShopData()
{
    m_shopId = CurrentSession::shopId();
}

// Gives each row the first value found: the per-shop key, then the shared key, then the field's
// fallback. Required rows skip the search and stay on. It ends by refreshing each row from the new
// state.
void ProductFormFieldsPage::loadFieldStates()
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    for (const ProductFormFields::Field &field : ProductFormFields::fields()) {
        bool value = true;
        if (!field.required) {
            bool fallback = true;
            if (field.key == QLatin1String("image")) {
                // The image field has a second pair of keys, read per shop first and then
                // globally. They only supply the fallback, so a value under the field's own keys
                // still wins; when nothing is stored anywhere the row is on.
                const FeatureSwitches::Switch &imageSwitch = FeatureSwitches::of(FeatureSwitches::Key::ProductFormImage);
                std::optional<bool> older;
                if (shopId)
                    older = prefs.getBool(FeatureSwitches::prefKey(imageSwitch, *shopId));
                if (!older)
                    older = prefs.getBool(FeatureSwitches::globalKey(imageSwitch));
                fallback = older.value_or(true);
            } else if (field.key == QLatin1String("vendParDemiUnite")) {
                // Selling by half units starts off and has to be turned on.
                fallback = false;
            }
            std::optional<bool> stored;
            if (shopId)
                stored = prefs.getBool(ProductFormFields::perShopKey(field.key, *shopId));
            // The shared key is asked only when the shop has no value: a per-shop false with a
            // shared true leaves the row off.
            if (!stored)
                stored = prefs.getBool(ProductFormFields::sharedKey(field.key));
            value = stored.value_or(fallback);
        }
        m_enabled.insert(field.key, value);
        // The flag is cleared before the refresh, because refreshRow keeps the switch of a field
        // being saved disabled.
        m_saving.insert(field.key, false);
        refreshRow(field.key);
    }
}

// Brings the switch in line with m_enabled and m_saving. It runs after they change, and also when
// a flip is refused, to undo what the box did to itself.
void ProductFormFieldsPage::refreshRow(const QString &key)
{
    // A key without a row gives null here and is ignored.
    QAbstractButton *toggle = m_switches.value(key);
    if (!toggle)
        return;
    toggle->setChecked(fieldEnabled(key));
    const bool required = ProductFormFields::isAlwaysOn(key);
    toggle->setEnabled(!required && !fieldSaving(key));
}

// Can be called without a click, so it checks for itself what a disabled switch would prevent. The
// new state is shown first and then stored; if storing fails the earlier state comes back.
void ProductFormFieldsPage::updateFieldState(const QString &key, bool value)
{
    if (fieldSaving(key)) {
        refreshRow(key);
        return;
    }
    // The per-shop key cannot be formed without a shop id, so nothing is written, not even the
    // shared key.
    if (!m_shopId || m_shopId->isEmpty()) {
        refreshRow(key);
        showSnackBar(this, QStringLiteral("Impossible de mettre à jour: shopid manquant"), SnackBar::Kind::Error, 2000);
        return;
    }
    const auto field = std::find_if(ProductFormFields::fields().begin(), ProductFormFields::fields().end(),
                                    [&key](const ProductFormFields::Field &f) { return f.key == key; });
    if (field == ProductFormFields::fields().end())
        return;
    if (field->required && !value) {
        refreshRow(key);
        showSnackBar(this, QStringLiteral("Ce champ est obligatoire et ne peut pas être désactivé"), SnackBar::Kind::Warning, 2000);
        return;
    }
    // Read before m_enabled changes, as it is the value to return to when storing fails.
    const bool previous = fieldEnabled(key);
    m_saving.insert(key, true);
    m_enabled.insert(key, value);
    refreshRow(key);
    Preferences &prefs = Preferences::instance();
    // The shared key is tried only after the per-shop write has succeeded, and both must succeed
    // for the flip to count.
    const bool stored = prefs.setBool(ProductFormFields::perShopKey(key, *m_shopId), value)
                        && prefs.setBool(ProductFormFields::sharedKey(key), value);
    if (stored) {
        // Comes after both writes, so a listener that reads the preferences again finds the new
        // value.
        Commons::settingsChangeNotifier().bump();
        showSnackBar(this,
                     QStringLiteral("✓ Champ %1 %2 avec succès !").arg(field->label, value ? QStringLiteral("activé") : QStringLiteral("désactivé")),
                     SnackBar::Kind::Success, 2000);
    } else {
        Log::write(QStringLiteral("Erreur mise à jour champ %1: %2").arg(key, prefs.errorString()));
        m_enabled.insert(key, previous);
        showSnackBar(this, QStringLiteral("Erreur lors de la mise à jour"), SnackBar::Kind::Error, 2000);
    }
    // The flag goes down before the last refresh; in the other order the switch would stay
    // disabled.
    m_saving.insert(key, false);
    refreshRow(key);
}
