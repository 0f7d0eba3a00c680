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
// The row the server and the queue carry, keys in the server's order; a
// payer scheme (a record with a type) also carries type and prisencharge.
Json rowOf(const AllConvention &convention);
// A percentage as the row and the request carry it: the shortest text that
// reads back as the same number, with at least one decimal ("80.0", "12.5").
QString percentText(double percent);

// Lost: stored here, but neither confirmed nor kept in the queue. NotKept:
// the disk refused the turn that stored it, so it was taken back.
enum class Outcome { Sent, Queued, Lost, NotStored, NotKept };
struct SaveResult {
    Outcome outcome = Outcome::NotStored;
    QString error; // French, set unless Sent
};

struct SaveOptions {
    QString action = QStringLiteral("create");
    // Set: the record is stored again under this key; otherwise appended.
    // Only a created record takes the session as its author.
    std::optional<StoreKey> key;
    // The change's upid; empty: the record's convid.
    QString changeId;
    // Set: the request and its answer are logged in blocks under this title.
    QString logTitle;
};

// Stores `record` and sends it to "?v1&e=convention" with the fields of its
// row; `done` runs once on the UI thread unless `context` is gone, and the
// change is queued in any case the server did not confirm. Fails before
// storing anything without token or shop id.
void save(const std::shared_ptr<AllConvention> &record, const SaveOptions &options, QObject *context,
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
        QString buttonIcon = QStringLiteral("▣");
        QString success = QStringLiteral("Session créée avec succès");
        QString queued = QStringLiteral("Session enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard.");
        QString logTitle; // empty: no request and answer blocks in the log
    };
    // Builds nothing: the twin form calls buildForm() at the end of its own
    // constructor, once its overrides can be reached. With `edited` the form
    // changes that record instead of creating one.
    CreateConvention(const Texts &texts, std::optional<AllConvention> edited, QWidget *parent);
    void buildForm();
    // Adds its inputs at the end of the main card.
    virtual void addExtraInputs(QVBoxLayout *mainCard) { Q_UNUSED(mainCard); }
    // Checks its own inputs (shows their messages); false when one fails.
    virtual bool checkExtraInputs() { return true; }
    // Sets its own members of the record about to be stored; a non-empty
    // result is the error that stops the save before anything is stored.
    virtual QString completeRecord(AllConvention &record)
    {
        Q_UNUSED(record);
        return {};
    }
    // Builds a labelled text input of the form.
    QLineEdit *buildTextField(QVBoxLayout *into, const QString &name, const QString &label, const QString &hint,
                              bool required, QLineEdit *edit = nullptr);
    void setFieldError(QLineEdit *edit, const QString &message);
    QList<QWidget *> m_lockedWhileSaving; // the twin's own inputs

private:
    void selectDate();
    void setSaving(bool saving);
    bool validate();
    void fillFrom(const AllConvention &record);
    void showFailure(const QString &error);

    Texts m_texts;
    std::optional<AllConvention> m_edited;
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
