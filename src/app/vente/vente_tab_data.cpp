/*
 * Totals a sales tab's cart and empties the tab in place for another sale.
 */
#include "vente/vente_tab_data.h"

#include "services/sale/cart_line.h"

VenteTabData::VenteTabData(const QString &tabId, const QString &tabName) : id(tabId), name(tabName) {}

qint64 VenteTabData::total() const
{
    return CartLine::total(selected);
}

// The id, name and createdAt stay, and the text controllers are cleared, not replaced.
void VenteTabData::empty()
{
    selected.clear();
    m_recu->clear();
    m_prix->clear();
    contacInfo.reset();
    reductionAmount.reset();
    montantRecu.reset();
    resteOuARendre.reset();
    pendingStockTransfers = Json::array();
    isFinalized = false;
    saleVid.clear();
    isSaleRecorded = false;
}
