#pragma once

#include "shop/pages/laboratoires/laboratoire_helpers.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

// The form of one kitchen, in a sheet over the list: create (no record) or
// edit that very record; it closes with the saved or deleted record.
class LaboratoireFormPage : public QWidget
{
    Q_OBJECT
public:
    explicit LaboratoireFormPage(LaboratoireHelpers::LaboratoirePtr laboratoire = nullptr, QWidget *parent = nullptr);

    bool isEditMode() const { return m_record != nullptr; }
    bool isSaving() const { return m_saving; }
    const QStringList &selection() const { return m_selection; }

    void save();
    void confirmDelete();

private:
    void deleteNow();
    void setSaving(bool saving);
    // Closes the form and says what happened; a saved kitchen is told as a
    // success, a deleted one plainly.
    void closeWith(const LaboratoireHelpers::LaboratoirePtr &record, const QString &message, bool saved);

    LaboratoireHelpers::LaboratoirePtr m_record;
    QStringList m_selection;
    bool m_saving = false;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameError = nullptr;
    QTextEdit *m_description = nullptr;
    QCheckBox *m_actif = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
};
