#pragma once

#include "models/people_records.h"
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class MaskedLineEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The form that creates a customer or a supplier ("?v1&e=users&create") or
// corrects one ("?v1&e=users&update=yes"). Shown in a bottom sheet by the
// contact lists and the contact detail; it closes its sheet with true once
// the contact is stored, sent or queued.
class AddeurContact : public QWidget
{
    Q_OBJECT
public:
    // `contactType` "client" makes a customer (role "1", with a discount
    // field), anything else a supplier (role "2"). A `user` means edit mode.
    explicit AddeurContact(const QString &contactType, std::shared_ptr<AllUser> user = nullptr,
                           const std::optional<QString> &initialName = std::nullopt,
                           const std::optional<QString> &initialPhone = std::nullopt, QWidget *parent = nullptr);

    // Shows `form` in a full-height bottom sheet over `context`; `saved`
    // runs when it closes with true while `context` is still shown.
    static void showSheet(QWidget *context, AddeurContact *form, std::function<void()> saved);

    // The 102 dial codes of the dropdown: (ISO country, "+code"), in order.
    static const QList<std::pair<QString, QString>> &dialCodes();
    // The flag of an ISO country code, as regional-indicator letters.
    static QString flagOf(const QString &iso);

    // Field rules; an empty text when the value passes.
    static QString phoneError(const QString &text);
    static QString remiseError(const QString &text);

    bool isEditMode() const { return m_user != nullptr; }
    QString role() const { return m_role; }
    QString selectedDialCode() const { return m_dialCode; }
    bool isSaving() const { return m_saving; }
    // The picture chosen through the camera button (edit mode); it changes
    // nothing of the contact.
    std::optional<QString> pickedImage() const { return m_pickedImage; }

    // Splits a stored or imported number into dial code and local digits.
    void applyTelFromString(const QString &text);

    // What "Ajouter" does: checks the fields, then saves.
    void submit();

    // The bound on the create request (tests shorten it).
    static int &requestTimeoutMs();

signals:
    // The save ended; `sent` when the server took it.
    void saveFinished(bool sent);

private:
    void build(const std::optional<QString> &initialName, const std::optional<QString> &initialPhone);
    void setSaving(bool saving);
    void createCustomer();
    void updateContact();
    void notKept();
    void finishSave(bool sent);
    void openPhotoSheet();
    void fail(const QString &error);

    QString m_contactType;
    std::shared_ptr<AllUser> m_user;
    QString m_role;
    QString m_dialCode = QStringLiteral("+221");
    QString m_upid;
    bool m_saving = false;
    std::optional<QString> m_pickedImage;

    // Values as they stood at the submit.
    QString m_savedPhone, m_savedPrenom, m_savedNom, m_savedEmail, m_savedRemise;

    QComboBox *m_dialBox = nullptr;
    MaskedLineEdit *m_phone = nullptr;
    QLineEdit *m_prenom = nullptr;
    QLineEdit *m_nom = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_remise = nullptr;
    QLabel *m_phoneError = nullptr;
    QLabel *m_remiseError = nullptr;
    QPushButton *m_submit = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_overlay = nullptr;
};
