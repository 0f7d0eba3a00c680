#include "vente/vente_providers.h"

#include "platform/preferences.h"

void VenteProvider::clearSavedTabs()
{
    Preferences &prefs = Preferences::instance();
    for (const char *key : {"vente_tabs", "vente_current_tab_index", "vente_tabs_shopid"})
        (void)prefs.remove(QString::fromLatin1(key));
}

void VenteCartProvider::clear()
{
    m_lines = Json::array();
    emit changed();
}

void VenteUiProvider::resetForShopChange()
{
    m_tabIndex = 0;
    m_reset = true;
    emit changed();
}
