#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

struct ApiReply;

// The rules of the console's product forms, plain functions of their inputs.
namespace ShopProductRules {

struct UnitChoice {
    QString value;
    QString label;
    QString icon;
};
// The sixteen units, in the order the list shows them; the last is "autre".
const QList<UnitChoice> &unitChoices();

// What a stored `unite` selects: the choice's value (empty: none), whether
// the custom field shows, and the custom text.
struct UnitSelection {
    QString selected;
    bool custom = false;
    QString customText;
};
UnitSelection unitSelectionOf(const QString &stored);
// The unit sent: the custom text (trimmed) when the custom flag is set,
// else the selected value, else empty.
QString unitToSend(const UnitSelection &selection);

// The messages under the fields; empty when valid.
QString validateName(const QString &text);
QString validatePrice(const QString &text);
// A sale price reads as a floating-point number with a point as its
// decimal separator ("1500", "1500.50"; not "1,5").
bool isPrice(const QString &text);

// The product row inside the update envelope.
struct RowInput {
    QString pid;
    QString upcean;
    QString nom;
    QString prix;
    QString quant;
    QString tpd;
    QString image;
    QString description;
    QString categorie;
    QString prixAchat;
    QString marque;
    QString modele;
    QString unite;
    std::optional<QString> pointDeVenteId;
};
Json productRow(const RowInput &input);
Json envelope(const QString &upid, const QString &token, const QString &action, const Json &row);

// What a creation answer says: accepted or not, and the id it names.
struct CreationAnswer {
    bool accepted = false;
    std::optional<QString> id;
    std::optional<QString> parseError; // the body is no JSON
};
CreationAnswer readCreationAnswer(const QByteArray &body);
// An update counts only on a 200 that is no HTML page and carries no
// {success:false} or {status:"error"}.
bool updateAccepted(const ApiReply &reply);

// The file name of the picture part: the last "/" segment of its path,
// "product.png" when that is empty.
QString pictureFileName(const QString &path);

} // namespace ShopProductRules

class ShopProductFormState;

// The console's form of one product of a followed shop: created (add) or
// changed (edit) on the service directly, online only; nothing is stored or
// queued on this device. It closes with true once the service took it.
class ShopProductForm : public QWidget
{
    Q_OBJECT
public:
    ~ShopProductForm() override;

    bool isEditing() const;
    bool isSaving() const;
    QString kind() const;
    std::optional<QString> pickedImage() const;
    // Runs the save of this form (creation or update).
    void save();
    void setPickedImage(const std::optional<QString> &path);
    void generateBarcode();
    void scanBarcodeNow();
    void pickImage(int source);
    void openImagePickerSheet();

protected:
    ShopProductForm(bool editing, const Json &product, const QString &shopId, const std::optional<QString> &shopName,
                    QWidget *parent);

private:
    void build();
    void chooseUnit(int index);
    void setKind(const QString &kind);
    void refreshPreview();
    void setSaving(bool saving);
    void afterConnection(bool online);
    void send(bool online, const QString &token, const QString &deviceId, const QString &imageText,
              const std::optional<QByteArray> &fileBytes);
    void fail(const QString &text);
    void succeed();

    std::unique_ptr<ShopProductFormState> m_state;
};

class ShopAddProductPage : public ShopProductForm
{
    Q_OBJECT
public:
    ShopAddProductPage(const QString &shopId, const std::optional<QString> &shopName, QWidget *parent = nullptr);
    void saveProduct() { save(); }
};

class ShopEditProductPage : public ShopProductForm
{
    Q_OBJECT
public:
    ShopEditProductPage(const Json &product, const QString &shopId, const std::optional<QString> &shopName,
                        QWidget *parent = nullptr);
    void updateProduct() { save(); }
};
