#pragma once

#include "models/people_records.h"
#include "platform/api_client.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Ajouter un versement banque": one deposit at a bank, with its receipts.
class VersementBanqueModal : public QWidget
{
    Q_OBJECT
public:
    using Saved = std::function<void()>;
    using FilePicker = std::function<QStringList(QWidget *parent)>;

    // Opens the form over `context`; `saved` runs once a deposit is recorded.
    static VersementBanqueModal *show(QWidget *context, Saved saved);

    // The bank names of the preference "versement_banques_list", or the six
    // defaults when it is absent, empty or not a JSON list.
    static QStringList getBanks();
    static void addBank(const QString &name);
    static void saveBanks(const QStringList &banks);
    static QStringList defaultBanks();

    // Tests choose the files without a dialog; nothing: the system picker.
    static void setFilePickerForTesting(FilePicker picker);

    int chosenFileCount() const { return int(m_files.size()); }
    bool isSaving() const { return m_saving; }

private:
    VersementBanqueModal(QWidget *context, Saved saved);
    void reloadBanks(const QString &select);
    void enterAddMode();
    void confirmNewBank();
    void pickFiles();
    void save();
    void close();

    QPointer<QWidget> m_context;
    Saved m_saved;
    QList<ApiRequest::FilePart> m_files;
    QStringList m_banks;
    bool m_saving = false;
    QLineEdit *m_amount = nullptr;
    QComboBox *m_bank = nullptr;
    QWidget *m_addRow = nullptr;
    QLineEdit *m_newBank = nullptr;
    QPushButton *m_pieces = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_reference = nullptr;
    QPushButton *m_save = nullptr;
};

// "Ajouter un versement recette": cash handed over to a team member.
class VersementRecetteModal : public QWidget
{
    Q_OBJECT
public:
    using Saved = std::function<void()>;

    static VersementRecetteModal *show(QWidget *context, Saved saved);
    static QStringList paymentModes();

    bool isSaving() const { return m_saving; }

private:
    VersementRecetteModal(QWidget *context, Saved saved);
    void save();
    void close();

    QPointer<QWidget> m_context;
    Saved m_saved;
    QList<std::shared_ptr<AllUser>> m_members;
    bool m_saving = false;
    QLineEdit *m_amount = nullptr;
    QComboBox *m_member = nullptr;
    QComboBox *m_mode = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QPushButton *m_save = nullptr;
};
