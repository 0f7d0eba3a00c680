/*
 * Holds the counter's saved tabs, its current cart copy and its current tab index for the screens
 * that come and go. Tab texts pass through a single-shot timer that joins quick changes into one
 * write, while the direct writes first cancel what is waiting. The cart and index holders keep
 * plain values and signal their listeners.
 */
#include "vente/vente_providers.h"

#include "platform/preferences.h"

#include <QTimer>

namespace {
const QString tabsKey = QStringLiteral("vente_tabs");
const QString indexKey = QStringLiteral("vente_current_tab_index");
const QString shopKey = QStringLiteral("vente_tabs_shopid");
} // namespace

VenteProvider::VenteProvider(QObject *parent) : QObject(parent)
{
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(saveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &VenteProvider::flushSave);
}

VenteProvider::~VenteProvider() = default;

VenteProvider::Raw VenteProvider::loadRaw()
{
    Raw raw;
    Preferences &prefs = Preferences::instance();
    prefs.reload();
    raw.currentIndex = int(prefs.getInt(indexKey).value_or(0));
    raw.tabsJson = prefs.getString(tabsKey);
    return raw;
}

// Each call restarts the timer and replaces the values: calls at 0 ms and 200 ms give one write at
// 550 ms, with the second text.
void VenteProvider::scheduleSave(int index, const QString &tabsJson)
{
    if (m_disposed)
        return;
    m_pendingTabsJson = tabsJson;
    m_pendingIndex = index;
    m_saveTimer->start();
}

// The pending values stay set after the write; only the timer tells whether a save is still
// waiting.
void VenteProvider::flushSave()
{
    if (m_disposed || !m_pendingTabsJson || !m_pendingIndex)
        return;
    // A call arriving during a write leaves a mark, and the loop then writes the newest values.
    if (m_isFlushing) {
        m_flushAgain = true;
        return;
    }
    m_isFlushing = true;
    do {
        m_flushAgain = false;
        const QString text = *m_pendingTabsJson;
        const int index = *m_pendingIndex;
        Preferences &prefs = Preferences::instance();
        // The index goes second, so a failed write of the tabs does not leave a new index beside
        // the old tabs.
        if (prefs.setString(tabsKey, text))
            (void)prefs.setInt(indexKey, index);
    } while (m_flushAgain && !m_disposed && m_pendingTabsJson && m_pendingIndex);
    m_isFlushing = false;
}

void VenteProvider::dropPending()
{
    m_saveTimer->stop();
    m_pendingTabsJson.reset();
    m_pendingIndex.reset();
    m_flushAgain = false;
}

bool VenteProvider::saveNow(int index, const QString &tabsJson)
{
    dropPending();
    Preferences &prefs = Preferences::instance();
    const bool tabs = prefs.setString(tabsKey, tabsJson);
    const bool idx = prefs.setInt(indexKey, index);
    return tabs && idx;
}

bool VenteProvider::removeTabsNow()
{
    dropPending();
    return Preferences::instance().remove(tabsKey);
}

void VenteProvider::persistShopId(const QString &shopId)
{
    if (shopId.isEmpty())
        return;
    (void)Preferences::instance().setString(shopKey, shopId);
}

std::optional<QString> VenteProvider::loadPersistedShopId()
{
    return Preferences::instance().getString(shopKey);
}

void VenteProvider::clearSavedTabs()
{
    dropPending();
    Preferences &prefs = Preferences::instance();
    // The shop id goes last: if an earlier removal fails the loop stops, and the tabs left behind
    // keep the shop they belong to.
    for (const QString &key : {tabsKey, indexKey, shopKey}) {
        if (prefs.contains(key) && !prefs.remove(key))
            return;
    }
}

// Drops the delayed write without flushing it; whoever needs the last tabs kept calls saveNow()
// before.
void VenteProvider::dispose()
{
    m_disposed = true;
    m_saveTimer->stop();
}

bool VenteProvider::isSavePending() const
{
    return m_saveTimer->isActive();
}

void VenteCartProvider::setSelectedFromTab(const CartLines &lines)
{
    m_selected.clear();
    for (const CartLine &line : lines) {
        if (line.isObject())
            m_selected.push_back(line);
    }
    emit changed();
}

void VenteCartProvider::clear()
{
    m_selected.clear();
    emit changed();
}

void VenteUiProvider::setCurrentTabIndex(int index)
{
    if (index == m_currentTabIndex)
        return;
    m_currentTabIndex = index;
    emit changed();
}

void VenteUiProvider::resetForShopChange()
{
    m_currentTabIndex = 0;
    emit changed();
}
