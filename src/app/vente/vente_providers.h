#pragma once

#include "platform/json.h"
#include "services/sale/cart_line.h"

#include <QObject>
#include <QString>
#include <optional>

class QTimer;

// The three root state holders of the sales counter. The application root
// creates one of each; they outlive every counter screen.

// Writes the saved tabs ("vente_tabs", "vente_current_tab_index") with a
// 350 ms delay, and keeps the shop they belong to ("vente_tabs_shopid").
class VenteProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 350;

    explicit VenteProvider(QObject *parent = nullptr);
    ~VenteProvider() override;

    struct Raw {
        int currentIndex = 0;
        std::optional<QString> tabsJson;
    };
    // Reloads the preferences first; defaults on any failure.
    Raw loadRaw();

    // Holds the values (replacing earlier ones) and writes them 350 ms after
    // the last call. Nothing after dispose().
    void scheduleSave(int index, const QString &tabsJson);
    // Writes "vente_tabs" and "vente_current_tab_index" at once. A pending
    // delayed write is dropped first: it holds older tabs and must never land
    // after this one (a sold cart would come back). False when a write failed.
    bool saveNow(int index, const QString &tabsJson);
    // Removes "vente_tabs" alone, dropping a pending delayed write likewise.
    bool removeTabsNow();
    // Writes the shop id at once when it is not empty.
    void persistShopId(const QString &shopId);
    std::optional<QString> loadPersistedShopId();
    // Drops the pending write, then removes the three keys.
    void clearSavedTabs();
    void dispose();

    bool isSavePending() const;
    bool isDisposed() const { return m_disposed; }
    std::optional<QString> pendingTabsJson() const { return m_pendingTabsJson; }
    std::optional<int> pendingIndex() const { return m_pendingIndex; }

private:
    void flushSave();
    void dropPending();

    QTimer *m_saveTimer = nullptr;
    bool m_isFlushing = false;
    // A write fell due while another ran: it runs right after.
    bool m_flushAgain = false;
    bool m_disposed = false;
    std::optional<QString> m_pendingTabsJson;
    std::optional<int> m_pendingIndex;
};

// A copy of the current tab's cart lines.
class VenteCartProvider : public QObject
{
    Q_OBJECT
public:
    explicit VenteCartProvider(QObject *parent = nullptr) : QObject(parent) {}

    const CartLines &selected() const { return m_selected; }
    bool isEmpty() const { return m_selected.empty(); }
    // Copies every line that is an object; notifies.
    void setSelectedFromTab(const CartLines &lines);
    void clear();

signals:
    void changed();

private:
    CartLines m_selected;
};

// The index of the current sales tab.
class VenteUiProvider : public QObject
{
    Q_OBJECT
public:
    explicit VenteUiProvider(QObject *parent = nullptr) : QObject(parent) {}

    int currentTabIndex() const { return m_currentTabIndex; }
    // Notifies only on a change.
    void setCurrentTabIndex(int index);
    // Back to 0; always notifies.
    void resetForShopChange();

signals:
    void changed();

private:
    int m_currentTabIndex = 0;
};
