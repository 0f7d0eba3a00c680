#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

class QFrame;
class QPushButton;

// The shop's payment QR code: the link of its public payment page, the card
// shown on screen (captured for the PDF) and the one-page A4 PDF.
namespace PaymentQr {

// "<service host>/?k=shop&id=<shop id>"; "<service host>/?k=shop" without an id.
QString link(const QString &shopId);
// The payment page over HTTPS: "https://<service host>/?k=shop&id=<shop id>"
// (the port is kept only when the service itself is reached over HTTPS).
QString secureLink(const QString &shopId);
// The centre logo by business type.
QString logoAsset(const QString &businessType);
// The code at error-correction level L, dark modules in `colour`, `side` pixels square.
QImage code(const QString &link, const QColor &colour, int side, double pixelRatio = 1.0);

// "qr_code_paiement_<shop id>_<ms>.pdf" inside the data directory; empty
// when the name would leave it.
QString pdfPath(const QString &shopId, qint64 ms);
// "qr_code_paiement_<shop id>_<ms>.pdf" inside the data directory's exports
// folder; empty when the name would leave it.
QString exportPdfPath(const QString &shopId, qint64 ms);
// Writes `bytes` to a file that does not exist yet: `pathFor(ms)` with the
// first free time from `ms` on. The path written, or empty with `error` set.
QString writeNewFile(const std::function<QString(qint64)> &pathFor, qint64 ms, const QByteArray &bytes, QString *error);
// The footer's date: "5/3/2025".
QString footerDate(const QDate &date);

// The A4 page: the title, then the captured card (PNG) or, without one, the
// framed block with "QR CODE" and the link; the method chips; the footer.
QByteArray pdf(const QString &title, const QByteArray &cardPng, const QString &link, const QDate &date,
               QString *error = nullptr);

// The shop's page: a header with the logo (when given), the name and the
// business-type label (when not empty), the card picture (PNG, at most 400
// points wide) and the footer. Empty with `error` set without a card.
struct ShopPdfHeader {
    QString name;
    QString typeLabel;
    QImage logo;
};
QByteArray shopPdf(const ShopPdfHeader &header, const QByteArray &cardPng, const QDate &date, QString *error = nullptr);

// The payment QR card as the screens show it: "Payer ici", the code of
// `link` with the business-type badge in its centre, the four method chips.
// "paymentQrImage" holds the code, or "Erreur QR Code" when it cannot be drawn.
QFrame *card(const QString &link, const QString &businessType, bool desktop, QWidget *parent);

} // namespace PaymentQr

// The "QR Code" tab: the header with its PDF button, the payment QR card
// and the information box.
class PaymentQrTab : public QWidget
{
    Q_OBJECT
public:
    PaymentQrTab(const QString &shopId, const QString &businessType, bool desktop, QWidget *parent = nullptr);

    QWidget *card() const { return m_card; }
    QPushButton *pdfButton() const { return m_pdfButton; }

signals:
    void pdfRequested();

private:
    QWidget *m_card = nullptr;
    QPushButton *m_pdfButton = nullptr;
};
