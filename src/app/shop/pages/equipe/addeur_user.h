#pragma once

#include "models/people_records.h"
#include "services/offline_write.h"

#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

class MaskedLineEdit;
class QComboBox;
class QLabel;
class TintBadge;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The team-member form: creates a member of the current shop, or edits the
// one given (role, phone, names, e-mail, and the points of sale or the
// laboratories he works at). A save writes the records, sends them or
// queues them, and closes the form with true.
class AddeurUser : public QWidget
{
    Q_OBJECT
public:
    explicit AddeurUser(QWidget *parent = nullptr);
    explicit AddeurUser(std::shared_ptr<AllUser> member, QWidget *parent = nullptr);

    bool isEditing() const { return bool(m_member); }
    bool isBusy() const { return m_busy; }
    QString role() const { return m_role; }
    void setRole(const QString &role);
    QString formId() const { return m_formId; }
    QStringList selectedPointDeVenteIds() const;
    QStringList selectedLaboratoireIds() const;

    // The message of the phone rule, empty when the text passes.
    static QString phoneError(const QString &text);

    void submit();

private:
    void build();
    void prefill();
    void rebuildSelector();
    void showSelector();
    void refreshRoleBadge();
    bool validate();
    void createUser();
    void finish(OfflineWrite::Outcome outcome);
    QString submitText() const;

    std::shared_ptr<AllUser> m_member;
    QString m_formId;
    QString m_role = QStringLiteral("3");
    QSet<QString> m_pointDeVenteIds;
    QSet<QString> m_laboratoireIds;
    bool m_busy = false;

    TintBadge *m_badge = nullptr;
    QComboBox *m_roleBox = nullptr;
    MaskedLineEdit *m_phone = nullptr;
    QLineEdit *m_prenom = nullptr;
    QLineEdit *m_nom = nullptr;
    QLineEdit *m_email = nullptr;
    QLabel *m_phoneError = nullptr;
    QLabel *m_prenomError = nullptr;
    QLabel *m_nomError = nullptr;
    QWidget *m_selector = nullptr;
    QVBoxLayout *m_selectorLayout = nullptr;
    QPushButton *m_submit = nullptr;
};
