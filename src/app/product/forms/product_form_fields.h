#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The per-shop switches that decide which fields the product forms show.
namespace ProductFormFields {

struct Field {
    QString key;
    QString label;
    QString description;
    QString icon;
    QColor accent;
    bool required = false;
};

// The 23 rows, in display order.
const QList<Field> &fields();
bool isAlwaysOn(const QString &key);
QString perShopKey(const QString &key, const QString &shopId);
QString sharedKey(const QString &key);

// The forms' switch map: always-on keys on, `expiration` from its per-shop
// key else on, every other key from its per-shop key else off.
QHash<QString, bool> loadFormSettings();
bool isFieldEnabled(const QHash<QString, bool> &map, const QString &key);

struct ProductType {
    QString icon;
    QString type;
};
QList<ProductType> availableProductTypes(const std::optional<QString> &businessType);
QString defaultTpdForBusiness(const std::optional<QString> &businessType);

} // namespace ProductFormFields

// The switches page: one row per form field, required rows fixed on.
class ProductFormFieldsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ProductFormFieldsPage(QWidget *parent = nullptr);

    bool fieldEnabled(const QString &key) const { return m_enabled.value(key, true); }
    bool fieldSaving(const QString &key) const { return m_saving.value(key, false); }
    // Stores one switch (what a flip of the row's switch does).
    void updateFieldState(const QString &key, bool value);

private:
    void loadShopData();
    void loadFieldStates();
    void refreshRow(const QString &key);

    QHash<QString, bool> m_enabled;
    QHash<QString, bool> m_saving;
    std::optional<QString> m_shopId;
    QHash<QString, QAbstractButton *> m_switches;
};
