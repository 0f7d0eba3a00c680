#pragma once

#include "common/dateur.h"
#include "models/stock_records.h"
#include "platform/json.h"

#include <QList>
#include <QWidget>
#include <memory>

class QLineEdit;
class QVBoxLayout;

// The shop's inventory groups: searched, created (stored, then sent or
// queued) and opened on their counting lists.
class MesInventairesPage : public QWidget
{
    Q_OBJECT
public:
    explicit MesInventairesPage(QWidget *parent = nullptr);

    // The groups to show: filtered by the search text, newest first.
    QList<std::shared_ptr<GroupInventaire>> filteredGroups() const;
    QString formatDate(const QString &date) const;
    QString formatTime(const QString &date) const;
    static int countInventoriesInGroup(const QString &groupId);

    // Reads the token and shop id, then opens the creation dialog.
    void createNewGroup();

    // The bound of the answer (tests shorten it).
    static void setRequestTimeoutMs(int ms);

    void rebuild();

private:
    void saveNewGroup(const QString &date, const QString &description, const QString &shopId, const QString &token);
    void openGroup(const std::shared_ptr<GroupInventaire> &group);

    Dateur m_dateur;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_listHost = nullptr;
};
