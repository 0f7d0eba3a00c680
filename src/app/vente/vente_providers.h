#pragma once

#include "platform/json.h"

#include <QObject>

// The root state holders of the sales counter. What they hold grows with the
// counter; start-up and the shop change need only what is here.

// The open sale tabs, kept across restarts in the preferences.
class VenteProvider : public QObject
{
    Q_OBJECT
public:
    explicit VenteProvider(QObject *parent = nullptr) : QObject(parent) {}

    // Forgets the saved tabs ("vente_tabs", "vente_current_tab_index",
    // "vente_tabs_shopid"); a preferences failure is ignored.
    void clearSavedTabs();

signals:
    void changed();
};

// A copy of the current tab's cart lines.
class VenteCartProvider : public QObject
{
    Q_OBJECT
public:
    explicit VenteCartProvider(QObject *parent = nullptr) : QObject(parent) {}

    const Json &lines() const { return m_lines; }
    void clear();

signals:
    void changed();

private:
    Json m_lines = Json::array();
};

// The current sale-tab index and whether the counter must start afresh.
class VenteUiProvider : public QObject
{
    Q_OBJECT
public:
    explicit VenteUiProvider(QObject *parent = nullptr) : QObject(parent) {}

    int tabIndex() const { return m_tabIndex; }
    bool needsReset() const { return m_reset; }
    void resetForShopChange();

signals:
    void changed();

private:
    int m_tabIndex = 0;
    bool m_reset = true;
};
