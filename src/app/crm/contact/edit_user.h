#pragma once

#include "models/people_records.h"
#include "services/sale/customer_slots.h" // the record as a QVariant

#include <QMetaType>
#include <QString>
#include <QWidget>
#include <memory>

class MaskedLineEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// "Modifier contact": corrects the name, the phone and the e-mail of one
// user of any role, writes it and its sign-in account locally, then sends
// "?v1&e=users&update=yes" or queues the change. Pushed as a page by the
// console; it closes with the record as result.
class EditUser : public QWidget
{
    Q_OBJECT
public:
    explicit EditUser(std::shared_ptr<AllUser> user, QWidget *parent = nullptr);
    ~EditUser() override;

    const std::shared_ptr<AllUser> &user() const { return m_user; }
    bool isSaving() const { return m_saving; }

    // Field rules; an empty text when the value passes.
    static QString phoneError(const QString &text);
    static QString emailError(const QString &text);
    // The stored number as the phone field shows it: "+221" or "221" cut
    // off, digits only, at most nine.
    static QString localDigits(const QString &telephone);
    // The icon glyph of a role (a salon's sellers get scissors).
    static QString roleGlyph(const QString &role);

    // What "Mettre à jour" does.
    void submit();

signals:
    // The update ended; `sent` when the server took it.
    void updateFinished(bool sent);

private:
    void updateUser();
    void setSaving(bool saving);
    void close(bool withResult);

    std::shared_ptr<AllUser> m_user;
    QString m_role;
    QString m_upid;
    bool m_saving = false;
    QString m_savedNom, m_savedPhone, m_savedEmail;

    QLineEdit *m_nom = nullptr;
    MaskedLineEdit *m_telController = nullptr;
    QLineEdit *m_email = nullptr;
    QLabel *m_phoneError = nullptr;
    QLabel *m_emailError = nullptr;
    QPushButton *m_submit = nullptr;
};
