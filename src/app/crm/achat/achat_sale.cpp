/*
 * Holds a sale that comes either as a JSON map or as a stored record, and turns its values into
 * text. Each factory fills one of the two pointers and leaves the other null. venteField hands out
 * a record's field as JSON, so text and textOr can treat it like a value taken from a map.
 */
#include "crm/achat/achat_sale.h"

AchatSale AchatSale::fromMap(std::shared_ptr<Json> map)
{
    AchatSale sale;
    sale.m_map = std::move(map);
    return sale;
}

AchatSale AchatSale::fromVente(std::shared_ptr<AllVente> vente)
{
    AchatSale sale;
    sale.m_vente = std::move(vente);
    return sale;
}

namespace AchatValues {

std::optional<QString> text(const std::optional<Json> &value)
{
    // An empty string is still a value: textOr returns it as it is and falls back only for null or
    // missing.
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string())
        return JsonText::toQString(value->get<std::string>());
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects also end here and come out as their JSON text.
    return JsonText::dumpText(*value);
}

QString textOr(const std::optional<Json> &value, const QString &fallback)
{
    return text(value).value_or(fallback);
}

std::optional<Json> venteField(const AllVente &v, const QString &key)
{
    auto opt = [](const std::optional<QString> &field) -> std::optional<Json> {
        if (!field)
            return std::nullopt;
        return Json(JsonText::toStd(*field));
    };
    // These fields are not optional in the record, so an unset one gives an empty text and
    // textOr's fallback does not apply.
    auto plain = [](const QString &field) -> std::optional<Json> { return Json(JsonText::toStd(field)); };
    if (key == QLatin1String("vid"))
        return opt(v.vid);
    if (key == QLatin1String("date"))
        return opt(v.date);
    if (key == QLatin1String("montant"))
        return opt(v.montant);
    if (key == QLatin1String("client"))
        return opt(v.client);
    if (key == QLatin1String("type"))
        return opt(v.type);
    if (key == QLatin1String("recu"))
        return opt(v.recu);
    if (key == QLatin1String("auteur"))
        return opt(v.auteur);
    if (key == QLatin1String("mode"))
        return opt(v.mode);
    if (key == QLatin1String("cpar"))
        return opt(v.cpar);
    if (key == QLatin1String("mtc"))
        return opt(v.mtc);
    if (key == QLatin1String("tva_enabled"))
        return plain(v.tva_enabled);
    if (key == QLatin1String("tva_rate"))
        return plain(v.tva_rate);
    if (key == QLatin1String("tva_amount"))
        return plain(v.tva_amount);
    if (key == QLatin1String("subtotal"))
        return plain(v.subtotal);
    if (key == QLatin1String("url_paiement"))
        return plain(v.url_paiement);
    if (key == QLatin1String("debut_echeance"))
        return plain(v.debut_echeance);
    if (key == QLatin1String("fin_echeance"))
        return plain(v.fin_echeance);
    // An unknown key looks the same as an unset field. The record's annulation and motif are not
    // served here.
    return std::nullopt;
}

} // namespace AchatValues
