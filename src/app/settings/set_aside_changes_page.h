#pragma once

#include "services/set_aside_changes.h"

#include <QWidget>

class QVBoxLayout;

// "Modifications non envoyées": the changes of this shop that were set
// aside, with what the service said, each with "Renvoyer" to put it back in
// the queue. A change that would overwrite a newer change of its record is
// not sent before the user chooses: drop it, or send it as a new change.
class SetAsideChangesPage : public QWidget
{
    Q_OBJECT
public:
    explicit SetAsideChangesPage(QWidget *parent = nullptr);

    void reload();

private:
    void resendEntry(const SetAsideChanges::Entry &entry, SetAsideChanges::How how);
    void askBeforeOverwriting(const SetAsideChanges::Entry &entry);

    QVBoxLayout *m_list = nullptr;
};
