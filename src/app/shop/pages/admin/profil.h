#pragma once

#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class ProfilState;
class QVBoxLayout;

// The signed-in user's profile: identity read from the preferences (missing
// values completed from the user's own record in the local boxes and
// written back), quick actions to edit it or call the user's number, and
// the sign-out that wipes the device.
class Profil : public QWidget
{
    Q_OBJECT
public:
    explicit Profil(QWidget *parent = nullptr);
    ~Profil() override;

    // Reads the values again and redraws the page.
    void getProfile();
    bool isLoading() const;

    QString displayName() const;
    QString initials() const;
    // The label of the "role" preference (not upper-cased) and its colour.
    QString roleLabel() const;
    QColor roleColor() const;
    // "initials", "image" or "network": what the avatar shows.
    QString avatarKind() const;

    // "tel:" followed by the digits of `telephone` and a leading "+";
    // nothing when no digit is left.
    static std::optional<QUrl> telUrlFor(const QString &telephone);

    void openEditProfile();
    void callPhone();
    void copyPhone();
    void showLogoutDialog();
    // Pushes the change queue, asks again when changes would be lost, then
    // wipes the device and leaves the welcome screen alone on the stack.
    void logout();

signals:
    // The values were read and the page drawn again.
    void profileLoaded();
    // The sign-out ended (wiped or not).
    void logoutFinished(bool wiped);

private:
    void rebuild();
    QWidget *buildHeaderBand(QWidget *body, bool compact);
    void addIdentity(QWidget *content, QVBoxLayout *v);
    void addQuickActions(QWidget *content, QVBoxLayout *v);
    QWidget *buildInfoCard(QWidget *content);
    void addSignOut(QWidget *content, QVBoxLayout *v);
    void showOpenCaisseDialog();
    void showPlainLogoutDialog();
    void askAboutUnsentChanges(int unsent);
    void wipeAndLeave();

    std::unique_ptr<ProfilState> m_state;
};
