#pragma once

#include "common/dateur.h"
#include "models/box_subset.h"
#include "models/stock_records.h"
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class ModalDialog;
class VirtualCardGrid;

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
    void saveNewGroup(const QString &date, const QString &description, const QString &shopId, const QString &token,
                      QPointer<ModalDialog> dialog);
    void openGroup(const std::shared_ptr<GroupInventaire> &group);
    QWidget *makeCard(int index, QWidget *parent);
    // Count lines by group, read once and followed through the lines' changes.
    void countLine(const StoreKey &key, const std::shared_ptr<AllInventory> &removed, const std::shared_ptr<AllInventory> &added);

    Dateur m_dateur;
    QLineEdit *m_search = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    // The groups newest first with what the search reads, made again after a change of their box.
    struct Listed {
        std::shared_ptr<GroupInventaire> group;
        QString id, description, day; // lower-cased; the day as shown
    };
    const QList<Listed> &listedGroups() const;
    mutable QList<Listed> m_groups;
    mutable bool m_groupsStale = true;
    QList<std::shared_ptr<GroupInventaire>> m_shown;
    std::unique_ptr<BoxSubset<AllInventory>> m_lines;
    QHash<StoreKey, QString> m_groupOfLine;
    QHash<QString, int> m_countByGroup;
};
