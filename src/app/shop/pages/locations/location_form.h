#pragma once

#include "models/location_records.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class ModalDialog;

// The create and edit dialog of a stock location. A save writes the record
// into "locations" and appends its change record for the server; a location
// is switched off, never deleted.
class LocationForm : public QWidget
{
    Q_OBJECT
public:
    // `saved` runs after a successful save, once the dialog has closed.
    static ModalDialog *openCreate(QWidget *context, std::function<void()> saved);
    static ModalDialog *openEdit(QWidget *context, std::shared_ptr<Location> location, std::function<void()> saved);

private:
    LocationForm(std::shared_ptr<Location> location, QWidget *parent = nullptr);
    static ModalDialog *open(QWidget *context, std::shared_ptr<Location> location, std::function<void()> saved);
    // False (with the message shown) when nothing was written.
    bool save();
    void refreshLook();

    std::shared_ptr<Location> m_location; // null in create mode
    std::function<void()> m_saved;
    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_typeIcon = nullptr;
    QLineEdit *m_address = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_manager = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_email = nullptr;
    QCheckBox *m_active = nullptr;
    QLabel *m_activeSubtitle = nullptr;
    QWidget *m_statusCard = nullptr;
};
