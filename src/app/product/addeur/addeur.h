#pragma once

#include "common/dazoz_format.h"
#include "models/product_record.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class MaskedLineEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
struct AddeurPurchase;

// The supplier chooser: the address book or a new supplier typed in. The
// sheet that holds it closes with [name, phone] for a picked contact,
// the text "create" for "Nouveau", or nothing.
class AddContact : public QWidget
{
    Q_OBJECT
public:
    explicit AddContact(QWidget *parent = nullptr);

private:
    void openRepertoire();
};

// The sheet on which one purchase of one product is entered: date,
// quantity, prices, supplier and expiry. "Créer" records it.
class Addeur : public QWidget
{
    Q_OBJECT
public:
    explicit Addeur(const AllProduct &product, QWidget *parent = nullptr);

    const AllProduct &product() const { return m_product; }
    const QDateTime &purchaseDate() const { return m_purchaseDate; }
    void setPurchaseDate(const QDateTime &date);
    const std::optional<QDate> &expiryDate() const { return m_expiryDate; }
    const std::optional<QString> &expiration() const { return m_expiration; }
    qint64 entryId() const { return m_entryId; }
    bool isSaving() const { return m_saving; }
    const std::optional<QStringList> &pickedContact() const { return m_pickedContact; }
    bool newSupplierShown() const { return m_newSupplier; }
    QString selectedSupplierId() const { return m_selectedSupplierId.value_or(QString()); }

    // The chooser's answer (see AddContact).
    void applyChooserResult(const QVariant &result);
    // Validates the shown fields; true when every check passed.
    bool validate();
    void create();

    // The phone checks of the new supplier state; empty when the text passes.
    static QString phoneError(const QString &text);
    static constexpr const char *phoneMask = "00 000 00 00";

    // The whole form's height, so that its sheet opens tall enough to show it.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void rebuildSupplierSection();
    void fillSupplierSection();
    void showPurchaseDateSheet();
    void selectExpirationDate();
    void refreshTexts();
    AddeurPurchase purchase() const;
    QWidget *tile(const QString &name, const QString &icon, const QString &label, QLabel **value);

    AllProduct m_product;
    DazozFormat m_money;
    QDateTime m_purchaseDate;
    qint64 m_entryId = 0;
    std::optional<QDate> m_expiryDate;
    std::optional<QString> m_expiration;
    std::optional<QString> m_selectedSupplierId;
    std::optional<QStringList> m_pickedContact;
    bool m_newSupplier = false;
    bool m_saving = false;

    QWidget *m_body = nullptr;
    QLabel *m_dateValue = nullptr;
    QLabel *m_expiryValue = nullptr;
    QLineEdit *m_quant = nullptr;
    QLabel *m_quantError = nullptr;
    QLineEdit *m_prix = nullptr;
    QLineEdit *m_prixVente = nullptr;
    QWidget *m_supplierSection = nullptr;
    QVBoxLayout *m_supplierLayout = nullptr;
    QLineEdit *m_provi = nullptr;
    QLabel *m_proviError = nullptr;
    MaskedLineEdit *m_phone = nullptr;
    QLabel *m_phoneError = nullptr;
    QPushButton *m_createButton = nullptr;
    QWidget *m_createRing = nullptr;
    QLabel *m_error = nullptr;
};
