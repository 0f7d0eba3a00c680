#pragma once

#include "models/product_record.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The edit-product screen: changes one catalogue entry in place (the very
// record object it is given), then sends or queues the change.
class EditProduit : public QWidget
{
    Q_OBJECT
public:
    // How long the photo chooser shows its progress after the picker answers.
    static constexpr int photoSettleMs = 300;

    explicit EditProduit(std::shared_ptr<AllProduct> product, QWidget *parent = nullptr);

    const std::shared_ptr<AllProduct> &product() const { return m_product; }
    qint64 changeId() const { return m_changeId; }
    bool isBusy() const { return m_busy; }
    // The photo chosen during this edit, sent with the update.
    std::optional<QString> photoPath() const { return m_photoPath; }
    bool isFieldEnabled(const QString &key) const;
    std::optional<QDate> selectedExpiry() const { return m_selectedExpiry; }
    QString tpd() const { return m_tpd; }

    // A stored expiry text as a date: ISO, dd/MM/yyyy or dd-MM-yyyy, parts
    // combined by calendar arithmetic; nothing when it is no date.
    static std::optional<QDate> parseExpiry(const QString &text);
    static bool isValidBarcode(const QString &text);

    void setPhotoPath(const QString &path);
    void setPickedExpiry(const QDate &date);
    void createBarcode(); // what "Créer" of the second barcode sheet does
    QString lastBarcodePng() const { return m_lastPng; }

private:
    QWidget *buildHeaderCard();
    QWidget *buildFormCard();
    void addSection(QVBoxLayout *form, const QString &key, QWidget *section);
    void addTextSection(QVBoxLayout *form, const QString &key, const QString &label, const QString &hint,
                        const std::optional<QString> &value);
    void addLongTextSection(QVBoxLayout *form, const QString &key, const QString &label, const QString &hint,
                            const std::optional<QString> &value);
    void addKindSections(QVBoxLayout *form);
    void addCodeNameAndPriceSections(QVBoxLayout *form);
    void addUnitSections(QVBoxLayout *form);
    void addThresholdsSection(QVBoxLayout *form);
    void loadFormSettings();
    void applySections();
    void updateProduct();
    void save();
    void selectExpirationDate();
    void openBarcodeSheet();
    void openCreatedCodeSheet();
    void openPhotoChooser();
    void showExpiry();
    void closeWithProduct();

    std::shared_ptr<AllProduct> m_product;
    qint64 m_changeId = 0;
    bool m_busy = false;
    QString m_tpd;
    QString m_typec;
    std::optional<QString> m_unite;
    bool m_vendParDemiUnite = false;
    std::optional<QDate> m_selectedExpiry;
    std::optional<QString> m_pickedExpiry;
    std::optional<QString> m_photoPath;
    QHash<QString, bool> m_switches;
    QString m_lastPng;

    QLabel *m_photo = nullptr;
    QComboBox *m_kind = nullptr;
    QComboBox *m_menu = nullptr;
    QLineEdit *m_upcean = nullptr;
    QLabel *m_upceanError = nullptr;
    QLineEdit *m_nom = nullptr;
    QLabel *m_nomError = nullptr;
    QLineEdit *m_prixAchat = nullptr;
    QLabel *m_prixAchatError = nullptr;
    QLineEdit *m_prix = nullptr;
    QLabel *m_prixError = nullptr;
    QComboBox *m_uniteCombo = nullptr;
    QCheckBox *m_halfUnit = nullptr;
    QPushButton *m_expiryBox = nullptr;
    QPushButton *m_update = nullptr;
    QHash<QString, QLineEdit *> m_texts;
    QHash<QString, QPlainTextEdit *> m_longTexts;
    QHash<QString, QWidget *> m_sections;
};
