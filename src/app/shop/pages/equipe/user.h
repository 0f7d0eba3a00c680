#pragma once

#include "models/people_records.h"

#include <QList>
#include <QWidget>
#include <memory>

class QGridLayout;
class QLabel;
class QLineEdit;

// The shop's team ("Équipe"): every member (neither customer nor supplier)
// as a card, searched by name or phone; adds a member and opens one.
class User : public QWidget
{
    Q_OBJECT
public:
    explicit User(QWidget *parent = nullptr);

    const QList<std::shared_ptr<AllUser>> &members() const { return m_members; }
    QList<std::shared_ptr<AllUser>> filteredClients() const;
    void loadUsers();
    void openAdd();
    void openDetail(const std::shared_ptr<AllUser> &member);

    static QString countText(qsizetype count);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildUserCard(const std::shared_ptr<AllUser> &member);

    QList<std::shared_ptr<AllUser>> m_members;
    QLineEdit *m_search = nullptr;
    QLabel *m_count = nullptr;
    QGridLayout *m_grid = nullptr;
    int m_columns = 0;
};
