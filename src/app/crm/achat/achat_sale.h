#pragma once

#include "models/sale_records.h"
#include "platform/json.h"

#include <QString>
#include <memory>
#include <optional>

// The sale a receipt shows: the sale map a sale screen built right after
// recording it, or the stored record. The map is shared with the screen that
// opened the receipt, which reads back the payment link the receipt writes
// into it.
class AchatSale
{
public:
    AchatSale() = default;
    static AchatSale fromMap(std::shared_ptr<Json> map);
    static AchatSale fromMap(const Json &map) { return fromMap(std::make_shared<Json>(map)); }
    static AchatSale fromVente(std::shared_ptr<AllVente> vente);

    bool isAbsent() const { return !m_map && !m_vente; }
    // A sale map of text keys (a JSON object).
    bool isMap() const { return m_map && m_map->is_object(); }
    bool isVente() const { return m_vente != nullptr; }
    Json *map() const { return isMap() ? m_map.get() : nullptr; }
    const std::shared_ptr<Json> &sharedMap() const { return m_map; }
    const std::shared_ptr<AllVente> &vente() const { return m_vente; }

    // The same object (receipts rebuilt with another sale reload their lines).
    bool operator==(const AchatSale &other) const { return m_map == other.m_map && m_vente == other.m_vente; }
    bool operator!=(const AchatSale &other) const { return !(*this == other); }

private:
    std::shared_ptr<Json> m_map;
    std::shared_ptr<AllVente> m_vente;
};

namespace AchatValues {

// A value of the sale as text: texts unchanged, numbers as written (5000,
// 5000.0), booleans "true" / "false"; nothing for null or a missing value.
std::optional<QString> text(const std::optional<Json> &value);
QString textOr(const std::optional<Json> &value, const QString &fallback);
// The field of a stored sale that the receipt reads under `key`, or nothing
// ("nom" is resolved by the screen, which knows the users).
std::optional<Json> venteField(const AllVente &vente, const QString &key);

} // namespace AchatValues
