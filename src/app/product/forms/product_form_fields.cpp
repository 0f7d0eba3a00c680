#include "product/forms/product_form_fields.h"

#include "common/app_theme.h"
#include "common/change_notifiers.h"
#include "common/platform_adaptive.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/forms/product_form_widgets.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ProductFormFields {

const QList<Field> &fields()
{
    static const QList<Field> table = {
        {QStringLiteral("nom"), QStringLiteral("Nom du produit"), QStringLiteral("Nom du produit (obligatoire)"), QStringLiteral("✱"), QColor(0x1E88E5), true},
        {QStringLiteral("upcean"), QStringLiteral("Code-barres (UPC/EAN)"), QStringLiteral("Code-barres du produit (obligatoire)"), QStringLiteral("▦"), QColor(0x8E24AA), true},
        {QStringLiteral("prix"), QStringLiteral("Prix de vente"), QStringLiteral("Prix de vente du produit (obligatoire)"), QStringLiteral("¤"), QColor(0x43A047), true},
        {QStringLiteral("quant"), QStringLiteral("Quantité initiale"), QStringLiteral("Quantité initiale en stock"), QStringLiteral("▣"), QColor(0xFB8C00), true},
        {QStringLiteral("image"), QStringLiteral("Image du produit"), QStringLiteral("Photo/image du produit"), QStringLiteral("▣"), QColor(0xD81B60), false},
        {QStringLiteral("tpd"), QStringLiteral("Type de produit"), QStringLiteral("Produit ou Service (obligatoire)"), QStringLiteral("◆"), QColor(0x3949AB), true},
        {QStringLiteral("typec"), QStringLiteral("Type de catégorie"), QStringLiteral("Catégorie du produit"), QStringLiteral("✱"), QColor(0x00897B), false},
        {QStringLiteral("reference"), QStringLiteral("Référence"), QStringLiteral("Référence du produit"), QStringLiteral("№"), QColor(0x00ACC1), false},
        {QStringLiteral("description"), QStringLiteral("Description"), QStringLiteral("Description détaillée du produit"), QStringLiteral("☰"), QColor(0x5E35B1), false},
        {QStringLiteral("categorie"), QStringLiteral("Catégorie"), QStringLiteral("Catégorie du produit"), QStringLiteral("◇"), QColor(0xFFB300), false},
        {QStringLiteral("fournisseur"), QStringLiteral("Fournisseur"), QStringLiteral("Nom du fournisseur"), QStringLiteral("➤"), QColor(0x6D4C41), false},
        {QStringLiteral("prixAchat"), QStringLiteral("Prix d'achat"), QStringLiteral("Prix d'achat du produit (obligatoire)"), QStringLiteral("¤"), QColor(0xE53935), true},
        {QStringLiteral("unite"), QStringLiteral("Unité de mesure"), QStringLiteral("Unité (pièce, kg, litre, etc.) (obligatoire)"), QStringLiteral("↔"), QColor(0xC0CA33), true},
        {QStringLiteral("vendParDemiUnite"), QStringLiteral("Vente par 1/2 unité"), QStringLiteral("Permet de vendre par demi-unité (0.5, 1.5, etc.)"), QStringLiteral("⚖"), QColor(0xFB8C00), false},
        {QStringLiteral("seuilMin"), QStringLiteral("Seuil minimum"), QStringLiteral("Seuil minimum de stock"), QStringLiteral("↓"), QColor(0xEF5350), false},
        {QStringLiteral("seuilMax"), QStringLiteral("Seuil maximum"), QStringLiteral("Seuil maximum de stock"), QStringLiteral("↑"), QColor(0x66BB6A), false},
        {QStringLiteral("marque"), QStringLiteral("Marque"), QStringLiteral("Marque du produit"), QStringLiteral("M"), QColor(0x546E7A), false},
        {QStringLiteral("modele"), QStringLiteral("Modèle"), QStringLiteral("Modèle du produit"), QStringLiteral("⚒"), QColor(0x757575), false},
        {QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("Notes supplémentaires"), QStringLiteral("✍"), QColor(0xF9A825), false},
        {QStringLiteral("tva"), QStringLiteral("TVA"), QStringLiteral("Taux de TVA"), QStringLiteral("%"), QColor(0xF4511E), false},
        {QStringLiteral("codeFournisseur"), QStringLiteral("Code fournisseur"), QStringLiteral("Code fournisseur"), QStringLiteral("▩"), QColor(0xBA68C8), false},
        {QStringLiteral("emplacement"), QStringLiteral("Emplacement"), QStringLiteral("Emplacement physique du produit"), QStringLiteral("⚑"), QColor(), false},
        {QStringLiteral("expiration"), QStringLiteral("Date d'expiration"), QStringLiteral("Date d'expiration du produit"), QStringLiteral("☷"), QColor(0xE53935), false},
    };
    return table;
}

bool isAlwaysOn(const QString &key)
{
    static const QStringList keys = {QStringLiteral("nom"), QStringLiteral("upcean"), QStringLiteral("prix"),
                                     QStringLiteral("quant"), QStringLiteral("tpd"), QStringLiteral("prixAchat"),
                                     QStringLiteral("unite")};
    return keys.contains(key);
}

QString perShopKey(const QString &key, const QString &shopId)
{
    return FeatureSwitches::fieldPrefKey(key, shopId);
}

QString sharedKey(const QString &key) { return FeatureSwitches::fieldServerKey(key); }

QHash<QString, bool> loadFormSettings()
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    QHash<QString, bool> map;
    for (const Field &field : fields()) {
        if (isAlwaysOn(field.key)) {
            map.insert(field.key, true);
            continue;
        }
        std::optional<bool> stored;
        if (shopId)
            stored = prefs.getBool(perShopKey(field.key, *shopId));
        map.insert(field.key, stored.value_or(field.key == QLatin1String("expiration")));
    }
    return map;
}

bool isFieldEnabled(const QHash<QString, bool> &map, const QString &key)
{
    if (isAlwaysOn(key))
        return true;
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return key == QLatin1String("expiration");
    return *it;
}

QList<ProductType> availableProductTypes(const std::optional<QString> &businessType)
{
    if (businessType && *businessType == QLatin1String("3"))
        return {{QStringLiteral("◆"), QStringLiteral("Produit")}, {QStringLiteral("★"), QStringLiteral("Service")}};
    return {{QStringLiteral("▣"), QStringLiteral("Produit")},
            {QStringLiteral("★"), QStringLiteral("Service")},
            {QStringLiteral("⚗"), QStringLiteral("Consommable")}};
}

QString defaultTpdForBusiness(const std::optional<QString> &businessType)
{
    return businessType && *businessType == QLatin1String("3") ? QStringLiteral("Service") : QStringLiteral("Produit");
}

} // namespace ProductFormFields

ProductFormFieldsPage::ProductFormFieldsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProductFormFieldsPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("ProductFormFieldsPage { background: #F5F6FA; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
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
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("fieldsHeader"));
    header->setStyleSheet(QStringLiteral("#fieldsHeader { background: white; border-radius: 12px; }"));
    auto *headerLayout = new QVBoxLayout(header);
    auto *headerTitle = new QLabel(QStringLiteral("Gestion des champs du formulaire"));
    headerTitle->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    auto *headerText = new QLabel(QStringLiteral("Activez ou désactivez les champs affichés dans le formulaire d'ajout de produit"));
    headerText->setWordWrap(true);
    headerLayout->addWidget(headerTitle);
    headerLayout->addWidget(headerText);
    layout->addWidget(header);

    const bool desktop = PlatformAdaptive::isDesktop(this);
    const QList<QColor> brand = AppTheme::primaryColors();
    for (const ProductFormFields::Field &field : ProductFormFields::fields()) {
        QColor accent = field.accent.isValid() ? field.accent : (brand.size() > 1 ? brand[1] : AppTheme::primaryColor());
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("fieldRow_") + field.key);
        row->setStyleSheet(QStringLiteral("#fieldRow_%1 { background: white; border-radius: 10px; border: %2; }")
                               .arg(field.key, field.required ? QStringLiteral("2px solid #FB8C00") : QStringLiteral("1px solid #E0E0E0")));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, desktop ? 10 : 8, 12, desktop ? 10 : 8);
        auto *icon = new QLabel(field.icon);
        icon->setStyleSheet(QStringLiteral("font-size: 20px; color: %1;").arg(accent.name()));
        icon->setFixedWidth(32);
        rowLayout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *labelRow = new QHBoxLayout;
        auto *label = new QLabel(field.label);
        label->setStyleSheet(QStringLiteral("font-weight: bold;"));
        labelRow->addWidget(label);
        if (field.required) {
            auto *badge = new QLabel(QStringLiteral("Obligatoire"));
            badge->setObjectName(QStringLiteral("requiredBadge_") + field.key);
            badge->setStyleSheet(QStringLiteral("color: white; background: #FB8C00; border-radius: 6px; padding: 1px 6px; font-size: 11px;"));
            labelRow->addWidget(badge);
        }
        labelRow->addStretch();
        texts->addLayout(labelRow);
        auto *description = new QLabel(field.description);
        description->setStyleSheet(QStringLiteral("color: #666; font-size: 12px;"));
        texts->addWidget(description);
        rowLayout->addLayout(texts, 1);
        QCheckBox *toggle = ProductFormWidgets::toggle(QStringLiteral("fieldSwitch_") + field.key, accent);
        toggle->setChecked(true);
        toggle->setEnabled(!field.required);
        const QString key = field.key;
        connect(toggle, &QCheckBox::clicked, this, [this, key](bool checked) { updateFieldState(key, checked); });
        rowLayout->addWidget(toggle);
        m_switches.insert(field.key, toggle);
        layout->addWidget(row);
    }
    layout->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Two loads, each ending with a refresh of the rows.
    QTimer::singleShot(0, this, [this] { loadShopData(); });
    QTimer::singleShot(0, this, [this] { loadFieldStates(); });
}

void ProductFormFieldsPage::loadShopData()
{
    m_shopId = CurrentSession::shopId();
}

void ProductFormFieldsPage::loadFieldStates()
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    for (const ProductFormFields::Field &field : ProductFormFields::fields()) {
        bool value = true;
        if (!field.required) {
            bool fallback = true;
            if (field.key == QLatin1String("image")) {
                const FeatureSwitches::Switch &imageSwitch = FeatureSwitches::of(FeatureSwitches::Key::ProductFormImage);
                std::optional<bool> older;
                if (shopId)
                    older = prefs.getBool(FeatureSwitches::prefKey(imageSwitch, *shopId));
                if (!older)
                    older = prefs.getBool(FeatureSwitches::globalKey(imageSwitch));
                fallback = older.value_or(true);
            } else if (field.key == QLatin1String("vendParDemiUnite")) {
                fallback = false;
            }
            std::optional<bool> stored;
            if (shopId)
                stored = prefs.getBool(ProductFormFields::perShopKey(field.key, *shopId));
            if (!stored)
                stored = prefs.getBool(ProductFormFields::sharedKey(field.key));
            value = stored.value_or(fallback);
        }
        m_enabled.insert(field.key, value);
        m_saving.insert(field.key, false);
        refreshRow(field.key);
    }
}

void ProductFormFieldsPage::refreshRow(const QString &key)
{
    QAbstractButton *toggle = m_switches.value(key);
    if (!toggle)
        return;
    toggle->setChecked(fieldEnabled(key));
    const bool required = ProductFormFields::isAlwaysOn(key);
    toggle->setEnabled(!required && !fieldSaving(key));
}

void ProductFormFieldsPage::updateFieldState(const QString &key, bool value)
{
    if (fieldSaving(key)) {
        refreshRow(key);
        return;
    }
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
    const bool previous = fieldEnabled(key);
    m_saving.insert(key, true);
    m_enabled.insert(key, value);
    refreshRow(key);
    Preferences &prefs = Preferences::instance();
    const bool stored = prefs.setBool(ProductFormFields::perShopKey(key, *m_shopId), value)
                        && prefs.setBool(ProductFormFields::sharedKey(key), value);
    if (stored) {
        Commons::settingsChangeNotifier().bump();
        showSnackBar(this,
                     QStringLiteral("✓ Champ %1 %2 avec succès !").arg(field->label, value ? QStringLiteral("activé") : QStringLiteral("désactivé")),
                     SnackBar::Kind::Success, 2000);
    } else {
        Log::write(QStringLiteral("Erreur mise à jour champ %1: %2").arg(key, prefs.errorString()));
        m_enabled.insert(key, previous);
        showSnackBar(this, QStringLiteral("Erreur lors de la mise à jour"), SnackBar::Kind::Error, 2000);
    }
    m_saving.insert(key, false);
    refreshRow(key);
}
