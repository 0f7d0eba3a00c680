/*
 * Declares a widget that keeps candidate users and the uids ticked among them, and passes the
 * matching records to a callback.
 */
#pragma once

#include "models/people_records.h"

#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;

// The sheet that picks sellers to attach to a point of sale.
class AddMemberSheet : public QWidget
{
    Q_OBJECT
public:
    using Users = QList<std::shared_ptr<AllUser>>;
    AddMemberSheet(Users candidates, const QString &pointName, std::function<void(const Users &)> onAdd,
                   QWidget *parent = nullptr);

    void setTicked(const QString &uid, bool ticked);
    QPushButton *addButton() const { return m_add; }

private:
    void refreshButton();

    Users m_candidates;
    std::function<void(const Users &)> m_onAdd;
    // Holds uids, not records; the add button's label and enabled state follow its size.
    QSet<QString> m_selectedUids;
    QPushButton *m_add = nullptr;
};
