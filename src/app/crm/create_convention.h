#pragma once

#include "models/organisation_records.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class MaskedLineEdit;

// The checks and the save of the convention form, shared with the payer
// scheme form: both write an AllConvention to "conventions" first, then
// send it to "?v1&e=convention" or queue the change.
namespace ConventionForm {

// Empty when the text passes; else the message to show under the field.
QString checkRequired(const QString &text, const QString &message);
QString checkPhone(const QString &text);
QString checkEmail(const QString &text);
// "dd-MM-yyyy" as "yyyy-MM-dd"; nothing when the text is no such date.
std::optional<QString> storedDate(const QString &typed);
// The row the server and the queue carry, keys in the server's order.
Json rowOf(const AllConvention &convention);

enum class Outcome { Sent, Queued, NotStored };
struct SaveResult {
    Outcome outcome = Outcome::NotStored;
    QString error; // French, set unless Sent
};

// Stores `record` (its convid is the change's upid) and sends it with the
// fields of the form plus `extraFields`; `done` runs once on the UI thread
// unless `context` is gone, and the change is queued in any case the server
// did not confirm. Fails before storing anything without token or shop id.
void save(const std::shared_ptr<AllConvention> &record, const QString &action,
          const QList<std::pair<QString, QString>> &extraFields, QObject *context,
          std::function<void(const SaveResult &)> done);

int &requestTimeoutMs();

} // namespace ConventionForm

// "Nouvelle session": creates one convention.
class CreateConvention : public QWidget
{
    Q_OBJECT
public:
    explicit CreateConvention(QWidget *parent = nullptr);
    ~CreateConvention() override;

    bool isSaving() const { return m_saving; }
    void saveConvention();

protected:
    // What a twin form (payer schemes) changes.
    struct Texts {
        QString title = QStringLiteral("Nouvelle session");
        QString button = QStringLiteral("Créer la session");
        QString success = QStringLiteral("Session créée avec succès");
        QString queued = QStringLiteral("Session enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard.");
    };
    // Builds nothing: the twin form calls buildForm() at the end of its own
    // constructor, once its overrides can be reached.
    CreateConvention(const Texts &texts, QWidget *parent);
    void buildForm();
    // Adds its inputs at the end of the main card.
    virtual void addExtraInputs(QVBoxLayout *mainCard) { Q_UNUSED(mainCard); }
    // Checks its own inputs (shows their messages); false when one fails.
    virtual bool checkExtraInputs() { return true; }
    // Sets its own members of the new record and its extra request fields.
    virtual void completeRecord(AllConvention &record, QList<std::pair<QString, QString>> &extraFields)
    {
        Q_UNUSED(record);
        Q_UNUSED(extraFields);
    }
    // Builds a labelled text input of the form.
    QLineEdit *buildTextField(QVBoxLayout *into, const QString &name, const QString &label, const QString &hint,
                              bool required, QLineEdit *edit = nullptr);
    void setFieldError(QLineEdit *edit, const QString &message);

private:
    void selectDate();
    void setSaving(bool saving);
    bool validate();

    Texts m_texts;
    QLineEdit *m_structure = nullptr;
    MaskedLineEdit *m_telephone = nullptr;
    MaskedLineEdit *m_date = nullptr;
    QLineEdit *m_adresse = nullptr;
    QLineEdit *m_nomReferent = nullptr;
    QLineEdit *m_emailReferent = nullptr;
    MaskedLineEdit *m_telephoneReferent = nullptr;
    QTextEdit *m_notes = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_dateButton = nullptr;
    bool m_saving = false;
};
