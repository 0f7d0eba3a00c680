#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QrCodeView;
class QGridLayout;

// The public menu page of the shop: its link as text (copy, share) and as
// a QR code that can be exported as a PNG.
class CarteSharePage : public QWidget
{
    Q_OBJECT
public:
    CarteSharePage(const QString &shopId, const std::optional<QString> &shopName, QWidget *parent = nullptr);

    // "<service>/?k=carte&shop=<shop id, percent-encoded>".
    static QString menuLink(const QString &shopId);
    QString shareUrl() const { return m_url; }
    QString cardTitle() const;
    // The exported picture: 512 × 512, level L, 4 modules of white around.
    static QImage exportImage(const QString &link);
    static QString exportFileName(const QString &shopId);
    bool isBusy() const { return m_busy; }

    void copyLink();
    void shareLink();
    void downloadQrCode();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *qrCard(bool large);
    QWidget *linkCard(bool large);

    QString m_shopId;
    std::optional<QString> m_shopName;
    QString m_url;
    bool m_busy = false;
    int m_layoutClass = -1;
    QWidget *m_content = nullptr;
    QPointer<QPushButton> m_download;
};
