#pragma once

#include <QWidget>

class QVBoxLayout;

// "Modifications non envoyées": the changes of this shop that the service
// refused on their own and that were set aside, with what the service said,
// each with "Renvoyer" to put it back in the queue.
class SetAsideChangesPage : public QWidget
{
    Q_OBJECT
public:
    explicit SetAsideChangesPage(QWidget *parent = nullptr);

    void reload();

private:
    QVBoxLayout *m_list = nullptr;
};
