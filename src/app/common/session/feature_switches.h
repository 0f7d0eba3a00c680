#pragma once

#include "platform/api_client.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Preferences;

// The per-shop feature switches: their preference keys (prefix + shop id),
// their server keys ("1"/"0" on the wire), fallbacks and defaults, and the
// settings maps built from them. Every reader of a switch goes through here.
namespace FeatureSwitches {

enum class DefaultValue { Off, On, OnForSalon };

struct Switch {
    QString serverKey;
    QString prefix;     // "tva_enabled_": followed by the shop id
    DefaultValue byDefault;
    bool globalFallback; // the prefix without its last "_", read when the per-shop key is empty
    bool loadFallback;   // product-form switches: the same, in the load's request only
    QString signInLabel; // copied from the shop record at sign-in under this log label; empty: the record never holds it
};

// The 18 switches in their order (the order of every map).
const QList<Switch> &switches();

// The switches by name, in the order of switches().
enum class Key {
    Tva, Credit, Expenses, Caisse, QrcodeMarchand, ProductFormUpc, ProductFormQuantity, ProductFormImage,
    StockAdd, StockImport, StockScan, VenteModifier, VenteRetour, VenteAnnuler, Conventions, LaboMenu, Barlo,
    Calendar,
};
const Switch &of(Key key);
// The reading rule below for one switch of the given shop.
bool isOn(Key key, const Preferences &prefs, const QString &shopId, const QString &businessType = {});
// The same for the current shop ("shopid") and its business type ("typebise").
bool isOn(Key key);
// The switch of a server key; nothing when unknown.
std::optional<Switch> byServerKey(const QString &serverKey);
// The 26 product-form fields in their order.
const QStringList &formFields();

QString prefKey(const Switch &sw, const QString &shopId);
// The key without shop id ("stock_add_enabled").
QString globalKey(const Switch &sw);
bool defaultOf(const Switch &sw, const QString &businessType);

QString fieldPrefKey(const QString &field, const QString &shopId);
QString fieldServerKey(const QString &field);
// On for nom, upcean, prix, tpd, prixAchat and expiration.
bool fieldDefault(const QString &field);
// The load's narrower default: nom, upcean, prix and tpd.
bool fieldLoadDefault(const QString &field);

// The reading rule: per-shop key, then (credit, cash register,
// conventions, kitchen menu and stock switches) the key without shop id, then
// the default.
bool read(const Preferences &prefs, const Switch &sw, const QString &shopId, const QString &businessType);
// Older versions could keep the VAT switch only under the key without shop
// id. The signed-in shop without a key of its own takes that value once; the
// key without shop id then goes, so that no other shop ever meets it.
// False when the store cannot be written.
bool adoptVatKeyWithoutShop(Preferences &prefs, const QString &shopId);
// Per-shop key, else the default (the load's comparison step).
bool readPerShop(const Preferences &prefs, const Switch &sw, const QString &shopId, const QString &businessType);
bool readField(const Preferences &prefs, const QString &field, const QString &shopId);

// The full map (44 entries); `overrideKey` takes `overrideValue` when given.
Json fullMap(const Preferences &prefs, const QString &shopId, const QString &businessType,
             const QString &overrideKey = {}, bool overrideValue = false);
// The server map (43 entries: no qrcode_marchand).
Json serverMap(const Preferences &prefs, const QString &shopId, const QString &businessType);
// The server map of the load's request: product-form switches and fields also
// fall back to their keys without shop id, fields to the narrow default.
Json loadMap(const Preferences &prefs, const QString &shopId, const QString &businessType);

// tva, credit, depenses, caisse ("1"/"0") by the reading rule.
Json shopFlagsForUpdateShop(const Preferences &prefs, const QString &shopId);
// Adds those four to the request's fields and to `data`, replacing same names.
void mergeShopFlagsIntoUpdateShop(ApiRequest &request, const Preferences &prefs, const QString &shopId, Json &data);

inline QString wire(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace FeatureSwitches
