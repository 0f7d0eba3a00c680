#pragma once

#include "platform/json.h"
#include "registration/city_pickers.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
namespace SignIn {
class ErrorBox;
class GradientButton;
} // namespace SignIn

// The screen on which a signed-in user describes a new shop: logo, name,
// business telephone, category, city and address. "Terminer" on a valid
// form starts the shop creation, which ends on the home shell.
class CreateShop : public QWidget
{
    Q_OBJECT
public:
    explicit CreateShop(QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    std::optional<QString> logoFile() const { return m_logoFile; }
    QString chosenCityId() const { return m_cityId; }
    QString chosenCategoryId() const { return m_categoryId; }
    QString newCategoryName() const { return m_newCategoryName; }
    const Json &categories() const { return m_categorie; }
    bool hasCities() const { return m_villes.is_array(); }
    bool hasCategories() const { return m_categorie.is_array(); }
    qint64 screenStamp() const { return m_stamp; }

    // "Terminer".
    void submit();
    // Adds a category known only to this form until the shop is created.
    void createCategory(const QString &name);
    void openCitySheet();
    void openCategorySheet();
    void openPhotoSheet();

    static QString validateName(const QString &text);
    static QString validatePhone(const QString &text);
    static QString validateAddress(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void getCategory();
    void getVille();
    // One GET of a list, not while the same list is already asked for.
    void loadList(const QString &endpoint, Json CreateShop::*list, bool CreateShop::*loading);
    void refreshLists();
    void takePhoto(int source);
    void setBusy(bool busy);
    bool validate();

    bool m_busy = false;
    std::optional<QString> m_logoFile;
    Json m_categorie;
    Json m_villes;
    QString m_cityId;
    QString m_categoryId;
    QString m_newCategoryName;
    bool m_listError = false;
    QString m_listErrorMessage;
    qint64 m_stamp = 0;
    bool m_categoryLoading = false;
    bool m_villeLoading = false;

    QLabel *m_avatar = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameMessage = nullptr;
    QLineEdit *m_phone = nullptr;
    QLabel *m_phoneMessage = nullptr;
    QWidget *m_categorySlot = nullptr;
    QPushButton *m_categoryField = nullptr;
    QLabel *m_categoryMessage = nullptr;
    QWidget *m_citySlot = nullptr;
    QPushButton *m_cityField = nullptr;
    QLabel *m_cityMessage = nullptr;
    SignIn::ErrorBox *m_categoryError = nullptr;
    SignIn::ErrorBox *m_cityError = nullptr;
    QPlainTextEdit *m_address = nullptr;
    QLabel *m_addressMessage = nullptr;
    SignIn::GradientButton *m_finish = nullptr;
};
