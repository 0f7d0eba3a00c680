#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class ShopPresentationState;

// The shop's own presentation: its identity as a profile (logo, name, type,
// phone, address), the call and edit actions, and the services card (merchant
// QR code with its payment QR card and PDF, the Tevo Store marketplace).
// Pushed as a page; closes with true once the shop was edited and saved.
class ShopPresentationPage : public QWidget
{
    Q_OBJECT
public:
    ShopPresentationPage(const std::optional<QString> &name, const std::optional<QString> &address,
                         const std::optional<QString> &phone, const std::optional<QString> &logo,
                         const std::optional<QString> &businessType, const std::optional<QString> &shopId,
                         QWidget *parent = nullptr);
    ~ShopPresentationPage() override;

    // The logo text as a picture: inline base64 data decoded, else a file
    // name on the service, else nothing.
    struct Logo {
        std::optional<QByteArray> bytes;
        std::optional<QString> fileName;
    };
    static Logo processLogo(const QString &logoText);
    // Nine digits (after dropping a leading "0" of ten) in groups of 2, 3, 2
    // and 2; any other number as stored, without surrounding blanks.
    static QString formatPhoneDisplay(const QString &phone);
    // "tel:" with the digits and "+" of `phone`; empty when none is left.
    static QString telAddress(const QString &phone);
    static QString typeLabel(const QString &code);
    // The badge in the centre of the payment QR code.
    static QString qrCodeLogoPath(const QString &businessType);

    QString displayName() const;
    QString displayAddress() const;
    QString displayPhone() const;
    QString displayLogo() const;
    QString displayTypebise() const;
    const Logo &logo() const;

    bool merchantCodeEnabled() const;
    bool merchantCodeBusy() const;
    int servicesTab() const;
    std::optional<QString> marketplaceValue() const;

    void setServicesTab(int tab);
    void updateQrcodeMarchand(bool enabled);
    // Writes the payment QR code PDF to the exports folder and opens it.
    // The path written, empty on failure (the screen says why).
    QString downloadQrCodePdf(const QString &shopId);
    void openEditShop();
    void callPhone(const QString &phone);
    void copyToClipboard(const QString &text);
    void openTevoStoreExternal();

    // The marketplace application link and web domain (settings).
    static QString tevoStoreLink();
    static QString tevoStoreDomain();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void loadTevoStoreInfo();
    void reloadShopIdentityFromPrefs();
    void logShopInfo() const;
    QString resolvedShopId() const;

    QWidget *buildHeader(bool desktop);
    QWidget *buildHeroCard(bool desktop);
    QWidget *buildLogoWidget(int size);
    QWidget *buildLogoPicture(int size);
    QWidget *buildServicesSection(bool desktop);
    QWidget *buildMerchantTab(bool desktop);
    QWidget *buildTevoStoreTab(bool desktop);
    QWidget *buildTicketHighlight(bool desktop);

    std::unique_ptr<ShopPresentationState> m_state;
};
