/*
 * Decides which features and product form fields are on for a shop, and turns those choices into
 * the maps exchanged with the service. A table gives each switch its service key, preference
 * prefix and default. A lookup goes from the shop's own preference through an optional key without
 * shop id to the default. The map builders run that lookup over the table and the field list, with
 * different fallbacks for loading and for sending. Preference keys end in the shop id, so one
 * device can hold choices for several shops.
 */
#include "common/session/feature_switches.h"

#include "common/session/session.h"
#include "platform/preferences.h"

namespace FeatureSwitches {

// of() uses the number of a Key as the position in this list, so rows must stay in the order of
// that enum. A row inserted or moved here alone would make keys read a neighbour's preference.
const QList<Switch> &switches()
{
    using D = DefaultValue;
    static const QList<Switch> all = {
        // VAT is the shop's own: the key without shop id may be another shop's.
        {QStringLiteral("tva"), QStringLiteral("tva_enabled_"), D::Off, false, false, QStringLiteral("TVA")},
        {QStringLiteral("credit"), QStringLiteral("credit_enabled_"), D::On, true, false, QStringLiteral("Credit")},
        {QStringLiteral("depenses"), QStringLiteral("expenses_enabled_"), D::On, false, false, QStringLiteral("Depenses")},
        {QStringLiteral("caisse"), QStringLiteral("caisse_enabled_"), D::Off, true, false, QStringLiteral("Caisse")},
        {QStringLiteral("qrcode_marchand"), QStringLiteral("qrcode_marchand_enabled_"), D::Off, false, false, {}},
        {QStringLiteral("product_form_upc"), QStringLiteral("product_form_upc_enabled_"), D::On, false, true,
         QStringLiteral("Product Form UPC")},
        {QStringLiteral("product_form_quantity"), QStringLiteral("product_form_quantity_enabled_"), D::On, false, true,
         QStringLiteral("Product Form Quantity")},
        {QStringLiteral("product_form_image"), QStringLiteral("product_form_image_enabled_"), D::On, false, true,
         QStringLiteral("Product Form Image")},
        {QStringLiteral("stock_add"), QStringLiteral("stock_add_enabled_"), D::On, true, false, QStringLiteral("Stock Add")},
        {QStringLiteral("stock_import"), QStringLiteral("stock_import_enabled_"), D::On, true, false,
         QStringLiteral("Stock Import")},
        {QStringLiteral("stock_scan"), QStringLiteral("stock_scan_enabled_"), D::On, true, false, QStringLiteral("Stock Scan")},
        {QStringLiteral("vente_modifier"), QStringLiteral("vente_modifier_enabled_"), D::On, false, false,
         QStringLiteral("Vente Modifier")},
        {QStringLiteral("vente_retour"), QStringLiteral("vente_retour_enabled_"), D::On, false, false,
         QStringLiteral("Vente Retour")},
        {QStringLiteral("vente_annuler"), QStringLiteral("vente_annuler_enabled_"), D::On, false, false,
         QStringLiteral("Vente Annuler")},
        {QStringLiteral("conventions"), QStringLiteral("conventions_enabled_"), D::Off, true, false,
         QStringLiteral("Conventions")},
        {QStringLiteral("labo_menu"), QStringLiteral("labo_menu_enabled_"), D::Off, true, false, QStringLiteral("Labo Menu")},
        {QStringLiteral("barlo"), QStringLiteral("barlo_enabled_"), D::Off, false, false, QStringLiteral("Barlo")},
        {QStringLiteral("calendar"), QStringLiteral("calendar_enabled_"), D::OnForSalon, false, false,
         QStringLiteral("Calendar")},
    };
    return all;
}

const Switch &of(Key key) { return switches().at(static_cast<qsizetype>(key)); }

bool isOn(Key key, const Preferences &prefs, const QString &shopId, const QString &businessType)
{
    return read(prefs, of(key), shopId, businessType);
}

// Reads the shop and business type anew on each call, so a shop change takes effect at once. A
// missing value becomes an empty string, which leaves the bare prefix as the preference key.
bool isOn(Key key)
{
    const Preferences &prefs = Preferences::instance();
    return isOn(key, prefs, CurrentSession::shopId(prefs).value_or(QString()),
                CurrentSession::businessType(prefs).value_or(QString()));
}

// Returns a copy of the row, or nothing for a key the table does not know.
std::optional<Switch> byServerKey(const QString &serverKey)
{
    for (const Switch &sw : switches())
        if (sw.serverKey == serverKey)
            return sw;
    return std::nullopt;
}

// These names become part of preference and service keys, so renaming one would lose the choices
// already stored under it.
const QStringList &formFields()
{
    static const QStringList fields = {
        QStringLiteral("nom"), QStringLiteral("upcean"), QStringLiteral("prix"), QStringLiteral("quant"),
        QStringLiteral("image"), QStringLiteral("tpd"), QStringLiteral("typec"), QStringLiteral("reference"),
        QStringLiteral("description"), QStringLiteral("categorie"), QStringLiteral("fournisseur"),
        QStringLiteral("prixAchat"), QStringLiteral("unite"), QStringLiteral("vendParDemiUnite"),
        QStringLiteral("seuilMin"), QStringLiteral("seuilMax"), QStringLiteral("marque"), QStringLiteral("modele"),
        QStringLiteral("dateCreation"), QStringLiteral("dateModification"), QStringLiteral("isActive"),
        QStringLiteral("notes"), QStringLiteral("tva"), QStringLiteral("codeFournisseur"),
        QStringLiteral("emplacement"), QStringLiteral("expiration"),
    };
    return fields;
}

// For shop "12" the prefix "tva_enabled_" gives "tva_enabled_12".
QString prefKey(const Switch &sw, const QString &shopId) { return sw.prefix + shopId; }

// Cuts the final "_", so "tva_enabled_" gives "tva_enabled". Each prefix must therefore end in
// exactly one underscore.
QString globalKey(const Switch &sw) { return sw.prefix.chopped(1); }

bool defaultOf(const Switch &sw, const QString &businessType)
{
    switch (sw.byDefault) {
    case DefaultValue::On: return true;
    case DefaultValue::Off: return false;
    // The business type is compared as text, so an empty or unknown type leaves the switch off.
    case DefaultValue::OnForSalon: return businessType == QLatin1String("3");
    }
    return false;
}

// Field "nom" in shop "12" gives "product_form_field_nom_enabled_12".
QString fieldPrefKey(const QString &field, const QString &shopId)
{
    return QStringLiteral("product_form_field_") + field + QStringLiteral("_enabled_") + shopId;
}

QString fieldServerKey(const QString &field) { return QStringLiteral("product_form_field_") + field + QStringLiteral("_enabled"); }

// The default used by readField(), and so by the maps built for sending. It has "prixAchat" and
// "expiration" on, unlike fieldLoadDefault().
bool fieldDefault(const QString &field)
{
    static const QStringList on = {QStringLiteral("nom"), QStringLiteral("upcean"), QStringLiteral("prix"),
                                   QStringLiteral("tpd"), QStringLiteral("prixAchat"), QStringLiteral("expiration")};
    return on.contains(field);
}

// The shorter list that loadMap() uses when nothing is stored for a field.
bool fieldLoadDefault(const QString &field)
{
    static const QStringList on = {QStringLiteral("nom"), QStringLiteral("upcean"), QStringLiteral("prix"),
                                   QStringLiteral("tpd")};
    return on.contains(field);
}

// A stored false counts as an answer and stops the search; only a missing value moves on. A switch
// without globalFallback skips the shared key, which may hold another shop's choice.
bool read(const Preferences &prefs, const Switch &sw, const QString &shopId, const QString &businessType)
{
    if (const auto v = prefs.getBool(prefKey(sw, shopId)))
        return *v;
    if (sw.globalFallback)
        if (const auto v = prefs.getBool(globalKey(sw)))
            return *v;
    return defaultOf(sw, businessType);
}

// Moves the VAT choice from the key without shop id to the given shop. Returns true when there is
// nothing to move or no shop to move it to, and false when a write or the removal fails.
bool adoptVatKeyWithoutShop(Preferences &prefs, const QString &shopId)
{
    const Switch &vat = of(Key::Tva);
    const QString shared = globalKey(vat);
    if (!prefs.contains(shared))
        return true;
    // The shop's own value wins over the shared one. The copy comes before the removal, and a
    // failed copy returns early, so the shared value stays for another try.
    if (!shopId.isEmpty() && !prefs.contains(prefKey(vat, shopId)))
        if (const std::optional<bool> on = prefs.getBool(shared))
            if (!prefs.setBool(prefKey(vat, shopId), *on))
                return false;
    // Without a shop id the shared key stays until a shop is known. Otherwise it goes even if
    // nothing was copied, so the next shop cannot adopt it as well.
    return shopId.isEmpty() || prefs.remove(shared);
}

// Skips the key without shop id even for switches that allow it in read(), so a shop with no
// choice of its own gets the default.
bool readPerShop(const Preferences &prefs, const Switch &sw, const QString &shopId, const QString &businessType)
{
    return prefs.getBool(prefKey(sw, shopId)).value_or(defaultOf(sw, businessType));
}

bool readField(const Preferences &prefs, const QString &field, const QString &shopId)
{
    return prefs.getBool(fieldPrefKey(field, shopId)).value_or(fieldDefault(field));
}

// Builds the entries for all switches and fields, each value as the text that wire() gives.
Json fullMap(const Preferences &prefs, const QString &shopId, const QString &businessType,
             const QString &overrideKey, bool overrideValue)
{
    Json map = Json::object();
    for (const Switch &sw : switches()) {
        // The override lets a caller describe a change before it is stored. It is matched against
        // switch keys only, so a form field cannot be overridden this way.
        const bool on = sw.serverKey == overrideKey ? overrideValue : read(prefs, sw, shopId, businessType);
        map[JsonText::toStd(sw.serverKey)] = JsonText::toStd(wire(on));
    }
    for (const QString &field : formFields())
        map[JsonText::toStd(fieldServerKey(field))] = JsonText::toStd(wire(readField(prefs, field, shopId)));
    return map;
}

Json serverMap(const Preferences &prefs, const QString &shopId, const QString &businessType)
{
    Json map = fullMap(prefs, shopId, businessType);
    // The merchant QR code choice is left out of what goes to the service; fullMap() still
    // contains it.
    map.erase("qrcode_marchand");
    return map;
}

// Differs from serverMap() in its fallbacks: switches marked loadFallback and all form fields may
// also use a value stored without a shop id.
Json loadMap(const Preferences &prefs, const QString &shopId, const QString &businessType)
{
    Json map = Json::object();
    for (const Switch &sw : switches()) {
        if (sw.serverKey == QLatin1String("qrcode_marchand"))
            continue;
        bool on = read(prefs, sw, shopId, businessType);
        // read() may already have settled on the default here, so the shared key is looked up
        // before that default is accepted. A value stored for the shop is left alone.
        if (sw.loadFallback && !prefs.getBool(prefKey(sw, shopId)))
            on = prefs.getBool(globalKey(sw)).value_or(defaultOf(sw, businessType));
        map[JsonText::toStd(sw.serverKey)] = JsonText::toStd(wire(on));
    }
    for (const QString &field : formFields()) {
        // The service key also serves as the preference name without shop id, such as
        // "product_form_field_nom_enabled". With nothing stored, "prixAchat" is off here but on in
        // readField().
        const bool on = prefs.getBool(fieldPrefKey(field, shopId))
                            .value_or(prefs.getBool(fieldServerKey(field)).value_or(fieldLoadDefault(field)));
        map[JsonText::toStd(fieldServerKey(field))] = JsonText::toStd(wire(on));
    }
    return map;
}

// Passes no business type, so the default argument of isOn() applies to these four switches.
Json shopFlagsForUpdateShop(const Preferences &prefs, const QString &shopId)
{
    Json flags = Json::object();
    for (const Key key : {Key::Tva, Key::Credit, Key::Expenses, Key::Caisse})
        flags[JsonText::toStd(of(key).serverKey)] = JsonText::toStd(wire(isOn(key, prefs, shopId)));
    return flags;
}

// Writes the four flags into both the request fields and the JSON data, so the two agree. Other
// fields and entries stay as they were.
void mergeShopFlagsIntoUpdateShop(ApiRequest &request, const Preferences &prefs, const QString &shopId, Json &data)
{
    const Json flags = shopFlagsForUpdateShop(prefs, shopId);
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        const QString name = JsonText::toQString(it.key());
        const QString value = JsonText::toQString(it.value().get<std::string>());
        // field() is called after older entries of that name are gone; otherwise a flag the caller
        // had already set could be sent twice with different values.
        request.fields.removeIf([&](const std::pair<QString, QString> &f) { return f.first == name; });
        request.field(name, value);
        data[it.key()] = it.value();
    }
}

} // namespace FeatureSwitches
