#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
namespace SignIn {
class GradientButton;
}

// The signed-in user's profile form: name, telephone, address and picture,
// sent with `updateUser` and stored once the service accepted them; and the
// password dialog behind the "Sécurité" row. Nothing is queued: both need
// the connection.
class Profile : public QWidget
{
    Q_OBJECT
public:
    explicit Profile(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool hasPassword() const { return m_hasPassword; }
    std::optional<QString> pickedImage() const { return m_picked; }
    std::optional<QString> avatar() const { return m_avatar; }

    void getRole();
    // "Enregistrer les modifications".
    void save();
    void openPictureSheet();
    void showPasswordDialog();

    static bool isLocalPath(const QString &text);
    // PNG bytes of the picture fitted within 800 by 800 pixels; the file's
    // own bytes when the encoder gives nothing; nothing when the file is
    // missing or cannot be decoded.
    static std::optional<QByteArray> optimizeImage(const QString &path);
    // The picture name a 200 answer gives, else `previous`, else "".
    static QString avatarNameFrom(const QByteArray &body, const std::optional<QString> &previous);
    // SHA-1 of the UTF-8 bytes, 40 lowercase hexadecimal characters.
    static QString passwordDigest(const QString &password);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateUser();
    void takePhoto(int source);
    void updatePassword(const QString &password);
    void setLoading(bool loading);
    void refreshPicture();
    void refreshSecurity();

    std::optional<QString> m_picked;
    std::optional<QString> m_name;
    std::optional<QString> m_telephone;
    std::optional<QString> m_address;
    std::optional<QString> m_token;
    std::optional<QString> m_avatar;
    std::optional<QString> m_role;
    std::optional<QString> m_shopId;
    std::optional<QString> m_userId;
    std::optional<QString> m_lastPass;
    bool m_hasPassword = false;
    bool m_loading = false;

    QWidget *m_picture = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_nameMessage = nullptr;
    QLineEdit *m_phoneField = nullptr;
    QLabel *m_phoneMessage = nullptr;
    QLineEdit *m_addressField = nullptr;
    QLabel *m_securityTitle = nullptr;
    QLabel *m_securitySubtitle = nullptr;
    SignIn::GradientButton *m_saveButton = nullptr;
};
