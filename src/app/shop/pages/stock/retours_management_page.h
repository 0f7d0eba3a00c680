#pragma once

#include "common/dazoz_format.h"
#include "models/document_records.h"
#include "services/retour_service.h"

#include <QList>
#include <QWidget>
#include <memory>

class QTabBar;
class QVBoxLayout;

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
    QWidget *buildRetourCard(const AllRetour &retour, bool desktop);

    bool m_hub = false;
    int m_tab = 0;
    bool m_loading = true;
    RetourService m_service;
    QList<std::shared_ptr<AllRetour>> m_retours;
    DazozFormat m_format;
    QTabBar *m_tabs = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_listHost = nullptr;
};
