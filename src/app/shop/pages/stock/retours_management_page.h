#pragma once

#include "common/dazoz_format.h"
#include "models/document_records.h"
#include "services/stock/retour_service.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

class QLabel;
class QTabBar;
class VirtualCardGrid;

// The sale returns held on the device, read only: the returns screen with
// its three tabs by return type and the returned lines, or the stock hub's
// plain list (every return, no lines).
class RetoursManagementPage : public QWidget
{
    Q_OBJECT
public:
    explicit RetoursManagementPage(QWidget *parent = nullptr);
    // The stock hub's own list.
    static RetoursManagementPage *hubList(QWidget *parent = nullptr);

    bool isHubList() const { return m_hub; }
    void loadRetours();
    // The returns of the selected tab (every return in the hub's list).
    QList<std::shared_ptr<AllRetour>> filteredRetours() const;
    void setTab(int index);

    // "Retour #" + the first 8 characters of `id` + "...".
    static QString shortId(const QString &id);

private:
    RetoursManagementPage(bool hub, QWidget *parent);
    void rebuild();
    QWidget *buildRetourCard(const AllRetour &retour, bool desktop, QWidget *parent);
    // Opens or closes the details of the shown return `index`; the list makes room.
    void toggleDetails(int index);

    bool m_hub = false;
    int m_tab = 0;
    bool m_loading = true;
    RetourService m_service;
    QList<std::shared_ptr<AllRetour>> m_retours;
    QHash<QString, QList<std::shared_ptr<AllRetourItem>>> m_items; // retourId -> returned lines
    QList<std::shared_ptr<AllRetour>> m_shown;
    QSet<QString> m_open;               // returns whose details are shown
    QHash<QString, int> m_openHeights;  // their measured heights
    int m_closedHeight = 0;
    DazozFormat m_format;
    QTabBar *m_tabs = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyText = nullptr;
};
