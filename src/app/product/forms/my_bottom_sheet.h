#pragma once

#include <QColor>
#include <QDate>
#include <QHash>
#include <QString>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The add-product sheet: creates one product, service or consumable with
// the fields the shop has switched on. Closes with true after a creation.
class MyBottomSheet : public QWidget
{
    Q_OBJECT
public:
    explicit MyBottomSheet(const QString &barcode = QString(), QWidget *parent = nullptr);

    QString tpd() const { return m_tpd; }
    QString sheetTitle() const;
    QString nameFieldLabel() const;
    bool isFieldEnabled(const QString &key) const;
    bool isBusy() const { return m_busy; }
    qint64 creationStamp() const { return m_creationStamp; }
    std::optional<QString> businessType() const { return m_businessType; }
    bool settingsLoaded() const { return m_settingsLoaded; }
    std::optional<QDate> expiryDate() const { return m_expiryDate; }

    // The form is at most this wide for a window of `windowWidth`.
    static double maxContentWidth(double windowWidth);
    static double typeCardWidth(double windowWidth, int offeredTypes);
    static QString formatDate(const QDate &date);
    static bool isValidPrice(const QString &text);

    void selectTpd(const QString &type);
    void setExpiryDate(const std::optional<QDate> &date);
    void setPhotoPath(const std::optional<QString> &path);

signals:
    void closedWith(bool created);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadFormSettings();
    void rebuildTypeCards();
    void applySections();
    void save();
    void selectExpirationDate();
    void openPhotoChooser();
    void closeSheet(const QVariant &result);
    QWidget *section(const QString &objectName, QWidget *content);
    // The form's parts, top to bottom.
    QWidget *buildTitleBar(QPushButton **importButton);
    QPushButton *addPhotoSection(QVBoxLayout *column);
    void addTypeSection(QVBoxLayout *column);
    QPushButton *addBarcodeSection(QVBoxLayout *column);
    void addNameAndPrices(QVBoxLayout *column);
    void addMenuCategorySection(QVBoxLayout *column);
    void addTextField(QVBoxLayout *column, const QString &key, const QString &glyph, const QString &label);
    void addLongField(QVBoxLayout *column, const QString &key, const QString &glyph, const QString &label);
    void addUnitSection(QVBoxLayout *column);
    void addHalfUnitSection(QVBoxLayout *column);
    void addThresholdsSection(QVBoxLayout *column);
    void addExpirySection(QVBoxLayout *column);
    void addSaveButton(QVBoxLayout *column);
    // The keyboard's order over the fields; `after` come after them.
    void installKeys(const QList<QWidget *> &after);

    QString m_tpd = QStringLiteral("Produit");
    std::optional<QString> m_businessType;
    QHash<QString, bool> m_switches;
    bool m_settingsLoaded = false;
    bool m_busy = false;
    qint64 m_creationStamp = 0;
    bool m_vendParDemiUnite = false;
    QString m_uniteShown = QStringLiteral("pièce");
    std::optional<QString> m_unite;
    std::optional<QString> m_typec;
    std::optional<QDate> m_expiryDate;
    std::optional<QString> m_photoPath;

    QLabel *m_title = nullptr;
    QWidget *m_column = nullptr;
    QLabel *m_photo = nullptr;
    QWidget *m_typeCards = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_barcode = nullptr;
    QLineEdit *m_nom = nullptr;
    QLabel *m_nomError = nullptr;
    QLineEdit *m_prixAchat = nullptr;
    QLineEdit *m_quant = nullptr;
    QLineEdit *m_prix = nullptr;
    QLabel *m_prixError = nullptr;
    QComboBox *m_typecCombo = nullptr;
    QComboBox *m_uniteCombo = nullptr;
    QCheckBox *m_halfUnit = nullptr;
    QLabel *m_halfUnitIcon = nullptr;
    QPushButton *m_expiryBox = nullptr;
    QPushButton *m_expiryClear = nullptr;
    QPushButton *m_add = nullptr;
    QHash<QString, QLineEdit *> m_texts;        // reference, categorie, ...
    QHash<QString, QPlainTextEdit *> m_longTexts; // description, notes
    QHash<QString, QWidget *> m_sections;
    QWidget *m_thresholdMin = nullptr;
    QWidget *m_thresholdMax = nullptr;
};

namespace ProductUnits {
// The 15 units in selector order with their glyph and colour.
struct Unit {
    QString value;
    QString glyph;
    QColor color; // the unit's own colour, the same in both modes
};
const QList<Unit> &units();
// A unit of weight, volume, length or area ("kg", "litre", "m", ...): what
// such a product sells comes in parts, so the forms show its half-unit
// switch and turn it on when the unit is picked.
bool isMeasured(const std::optional<QString> &unit);
} // namespace ProductUnits
