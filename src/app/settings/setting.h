#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class SettingState;

// The settings screen "Paramètres": the owner's control centre. Title bar
// (theme switch, features sheet, staff console, avatar), the shop header,
// the support card and the two sections of tiles that open every
// management screen.
class Setting : public QWidget
{
    Q_OBJECT
public:
    explicit Setting(bool inHomeShell, QWidget *parent = nullptr);
    ~Setting() override;

    bool inHomeShell() const { return m_inHomeShell; }
    SettingState *state() const { return m_state; }

    // Width classes of the screen (logical pixels).
    enum class WidthClass { Narrow, Medium, Wide };
    static WidthClass widthClass(double width);
    // The body's maximum width and side margin at a screen width.
    static double contentMaxWidth(double width);
    static double sideMargin(double width);
    // How a section's tiles are laid out at a screen width.
    struct Grid {
        bool twoPerRow = false; // under 600: two tiles per row sharing the width
        int columns = 2;
        double gap = 12;
        double tileWidth = 0;
    };
    static Grid gridFor(double screenWidth);

    // The logo as the header shows it.
    struct PreparedLogo {
        QByteArray bytes;
        bool inline_ = false;
        std::optional<QString> name;
    };
    static PreparedLogo prepareLogo(const std::optional<QString> &logo);
    static QString typeLabel(const std::optional<QString> &code);
    // The avatar's address; nothing for a name that is not a plain file name.
    static std::optional<QUrl> avatarUrl(const QString &name);
    // The WhatsApp message for a shop name.
    static QString whatsAppMessage(const std::optional<QString> &shopName);
    // The support number: display form and digits only.
    static QString supportPhoneDisplay();
    static QString supportPhoneDigits();

    // The actions of the screen (also reached from its controls).
    void openTile(const QString &label);
    void showFeaturesSheet();
    void openOptionsPage();
    void showShopPresentation();
    void openProfile();
    void openAdmin();
    void openWhatsAppSupport();
    void callSupportPhone();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildAppBar(double width);
    QWidget *buildHeader(double width);
    QWidget *buildSupportCard(double width);
    QWidget *buildSection(const QString &icon, const QString &title, const QStringList &labels, double width);
    QWidget *buildTile(const QString &label, double width, double tileWidth);
    QWidget *buildAvatar();
    void push(QWidget *page);

    bool m_inHomeShell;
    SettingState *m_state = nullptr;
    QVBoxLayout *m_root = nullptr;
    int m_builtClass = -1;
    int m_builtWidth = -1;
};
