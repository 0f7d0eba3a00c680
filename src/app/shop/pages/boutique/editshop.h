#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class EditShopState;

// The shop's identity form: name, phone, address, category (while the shop
// has recorded no sale), e-mail, NINEA, trade register, IBAN, stamp,
// signature and logo. "Mettre à jour" stores the identity on this device at
// once and sends it as "updateShop", or queues it when the server does not
// confirm it; the form then closes with true.
class EditShop : public QWidget
{
    Q_OBJECT
public:
    explicit EditShop(const std::optional<QString> &logo, QWidget *parent = nullptr);
    ~EditShop() override;

    // The messages under the fields; empty when the text is valid.
    static QString validateName(const QString &text);
    static QString validatePhone(const QString &text);
    static QString validateAddress(const QString &text);
    static QString validateEmail(const QString &text);

    // A chosen picture made small enough to send: under 150 KB as it is,
    // else redrawn with its larger side at 400 (then 300) pixels as PNG.
    // Nothing when the file is missing or cannot be read at all.
    static std::optional<QByteArray> optimizeImage(const QString &path);
    static std::optional<QByteArray> optimizeImageWithMaxSize(const QString &path);
    // The file name extension of the picture format of `bytes` ("png",
    // "jpg", ...); empty when the bytes are no picture.
    static QString imageExtension(const QByteArray &bytes);

    bool isSaving() const;
    std::optional<QString> chosenImage() const;
    void setChosenImage(const std::optional<QString> &path);
    void submit();

private:
    void getShop();
    void getCategory();
    void rebuildCategory();
    void refreshLogo();
    void openPhotoSheet();
    void takePhoto(int source);
    void editShop();
    void sendUpdate(const std::optional<QByteArray> &imageBytes);
    void setSaving(bool saving);

    std::unique_ptr<EditShopState> m_state;
};
