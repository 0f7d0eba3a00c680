/*
 * Builds a shop's payment QR code in two forms: a widget card for the screen and one-page PDFs. A
 * link made from the shop id is encoded and drawn in card(), which PaymentQrTab shows and exposes
 * through its accessor. pdf() and shopPdf() take a PNG of such a card, not the widget; pdf() draws
 * a framed substitute when the picture cannot be read, while shopPdf() gives up with an error.
 * Both add up the heights of the blocks placed so that the footer lands at the page's foot.
 * writeNewFile() then stores the bytes under a name not yet taken.
 */
#include "shop/pages/caisse/payment_qr.h"
#include "platform/own_files/own_files.h"

#include "common/request_helpers.h"
#include "money/payment_modes.h"
#include "platform/barcode/barcode_image.h"
#include "platform/pdf/pdf_document.h"
#include "platform/pdf/pdf_paint.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "shop/pages/caisse/operator_badge.h"
#include "ui/app_theme.h"
#include "ui/card.h"

#include <QBuffer>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {


// The code, its card and its PDF are paper: the same in both modes.
QColor qrPaper(PrintRole role)
{
    return AppTheme::printColor(role);
}

// Holds just the mode's id; name and colours are looked up in the PaymentModes table at each call,
// so a change there reaches both the card and the PDF.
struct QrMethod {
    PaymentModes::Id mode;

    QString name() const { return PaymentModes::of(mode).nameText(); }
    QColor colour() const { return QColor::fromRgba(PaymentModes::of(mode).colour); }
    // The pale swatch standing in for a missing logo on the PDF.
    QColor pale() const { return AppTheme::over(AppTheme::withAlpha(colour(), 0.3), qrPaper(PrintRole::Paper)); }
};

// The order here is the display order. card() loops over the whole array, but the fallback block
// in pdf() draws exactly 4 chips with a width computed for 4, so a change of length must be
// carried over there.
const QrMethod kQrMethods[] = {
    {PaymentModes::Id::Wave},
    {PaymentModes::Id::OrangeMoney},
    {PaymentModes::Id::PayPal},
    {PaymentModes::Id::Card},
};

// The blue of the code's PDF headings and frames.
QColor qrBlue(int shade)
{
    return AppTheme::hue(Hue::Blue, shade);
}

// The centre of the code: the shop logo in a white ring, or the first
// letter of the application's name when the logo cannot be loaded.
QPixmap qrCentreLogo(const QString &asset, int diameter, const QColor &primary, double ratio)
{
    // Everything below is drawn in physical pixels: a diameter of 35 at ratio 3 gives a 105-pixel
    // pixmap.
    const int pixels = int(std::lround(diameter * ratio));
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring is 3 logical pixels wide, so 9 physical ones at ratio 3, which leaves an inner disc
    // of 105 - 18 = 87 pixels.
    const double border = 3 * ratio;
    const QRectF whole(0, 0, pixels, pixels);
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawEllipse(whole);
    p.setBrush(qrPaper(PrintRole::Paper));
    const QRectF inner = whole.adjusted(border, border, -border, -border);
    p.drawEllipse(inner);
    // The asset name comes without the ":/" resource prefix. A missing resource gives a null
    // pixmap, which selects the lettered disc below.
    const QPixmap logo(QStringLiteral(":/") + asset);
    QPainterPath clip;
    clip.addEllipse(inner);
    // Clipping to the inner disc keeps the corners of a square logo from covering the coloured
    // ring.
    p.setClipPath(clip);
    if (!logo.isNull()) {
        p.drawPixmap(inner.toRect(), logo);
    } else {
        // The paper disc is painted over in the primary colour, as the letter itself is
        // paper-coloured and would not show on it.
        p.setBrush(primary);
        p.drawEllipse(inner);
        QFont font = PdfDocument::font(10, true);
        // The letter is half the disc's height, 43 pixels for a disc of 87. The floor of 1 is
        // there because Qt refuses a pixel size of zero.
        font.setPixelSize(std::max(1, int(inner.height() * 0.5)));
        p.setFont(font);
        p.setPen(qrPaper(PrintRole::Paper));
        p.drawText(inner, Qt::AlignCenter, QStringLiteral("T"));
    }
    p.end();
    // The ratio is set after painting: set earlier, it would make the painter scale all the pixel
    // coordinates above a second time.
    out.setDevicePixelRatio(ratio);
    return out;
}

// The card of the code as paper: white to a pale grey downwards, a light
// rule around; it reads the same in both modes and in the PDF it goes to.
class QrPaperCard : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-pixel outline on whole pixels inside the widget;
        // without it, half the line would be cut off at the edges.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient fill(area.topLeft(), area.bottomLeft());
        fill.setColorAt(0, qrPaper(PrintRole::Paper));
        fill.setColorAt(1, qrPaper(PrintRole::Shade));
        p.setPen(QPen(AppTheme::documentInk(DocumentInk::Line), 1));
        p.setBrush(fill);
        p.drawRoundedRect(area, 16, 16);
    }
};

// Draws one method chip: a 20-point swatch starting 10 points in, then the name 6 points further.
// In an 84-point chip the text starts at 36 and has 48 points left. A null image is replaced by
// the method's pale colour.
void paintPdfChip(QPainter &p, const QRectF &box, const QrMethod &method, const QImage &image)
{
    const QColor colour = method.colour();
    p.setPen(QPen(colour, 1.5));
    p.setBrush(qrPaper(PrintRole::Paper));
    p.drawRoundedRect(box, 6, 6);
    const QRectF swatch(box.left() + 10, box.center().y() - 10, 20, 20);
    if (!image.isNull()) {
        p.drawImage(swatch, image);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(method.pale());
        p.drawRoundedRect(swatch, 4, 4);
    }
    p.setPen(AppTheme::documentInk(DocumentInk::Seller));
    p.setFont(PdfDocument::font(9, true));
    p.drawText(QRectF(swatch.right() + 6, box.top(), box.right() - swatch.right() - 6, box.height()),
               Qt::AlignVCenter | Qt::AlignLeft, method.name());
}

// The footer at the page's foot, after a blank block taking what is left
// of the page (`remaining` points under the blocks already added).
void paymentQrFooter(PdfDocument &doc, double remaining, const QDate &date)
{
    // Rule of 1, gap of 20 and one text line of 13.5 make 34.5 points; the paint callback below
    // uses the same offsets, so the two must change together.
    const double footerHeight = 1 + 20 + 9 * 1.5;
    // Two points stay unused below the footer. With 100 points remaining the spacer is 63.5; when
    // too little is left no spacer is added and the footer follows the last block directly.
    const double spacer = remaining - footerHeight - 2;
    if (spacer > 0)
        doc.addBlock(spacer, [](QPainter &, const QRectF &) {});
    const QString footer = QStringLiteral("Généré le ") + PaymentQr::footerDate(date);
    // The text is captured by value, so the callback does not depend on this function's locals
    // still existing when it paints.
    doc.addBlock(footerHeight, [footer](QPainter &p, const QRectF &area) {
        p.fillRect(QRectF(area.left(), area.top(), area.width(), 1), AppTheme::documentInk(DocumentInk::Line));
        p.setFont(PdfDocument::font(9));
        p.setPen(AppTheme::documentInk(DocumentInk::ReportRule));
        p.drawText(QRectF(area.left(), area.top() + 21, area.width(), 9 * 1.5), Qt::AlignCenter, footer);
    });
}

} // namespace

namespace PaymentQr {

QString link(const QString &shopId)
{
    const QString base = serviceBaseAddress();
    if (shopId.isEmpty())
        return base + QStringLiteral("/?k=shop");
    return base + QStringLiteral("/?k=shop&id=") + shopId;
}

QString secureLink(const QString &shopId)
{
    // Just the host, and sometimes the port, are taken from the configured service address; the
    // scheme is written as https whatever the service itself uses.
    const QUrl api = Settings::instance().apiUrl();
    QString host = api.host();
    // QUrl::port() is -1 when the address names none. An https service on port 8443 keeps ":8443";
    // an http service on 8080 loses its port, since that port does not speak HTTPS.
    if (api.scheme() == QLatin1String("https") && api.port() > 0 && api.port() != 443)
        host += QStringLiteral(":") + QString::number(api.port());
    return QStringLiteral("https://") + host + QStringLiteral("/?k=shop&id=") + shopId;
}

QString logoAsset(const QString &businessType)
{
    // The type is compared as text. Any other value, the empty one included, gets the general logo
    // at the end.
    if (businessType == QStringLiteral("3"))
        return QStringLiteral("images/salon.png");
    if (businessType == QStringLiteral("4"))
        return QStringLiteral("images/Pharma.png");
    return QStringLiteral("images/logo.png");
}

QImage code(const QString &text, const QColor &colour, int side, double pixelRatio)
{
    // The encoder's picture is read as one pixel per module, so its width is the number of modules
    // across. A text it cannot encode gives a null image, which card() turns into its error label.
    const QImage modules = BarcodeImage::encodeQr(text, BarcodeImage::QrLevel::L, 1);
    if (modules.isNull())
        return QImage();
    const int pixels = int(std::lround(side * pixelRatio));
    QImage out(pixels, pixels, QImage::Format_RGB32);
    out.fill(qrPaper(PrintRole::Paper));
    QPainter p(&out);
    // The module size stays fractional so that the code fills the square: 840 pixels over 29
    // modules is about 28.97 pixels each.
    const double module = double(pixels) / modules.width();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int y = 0; y < modules.height(); ++y) {
        // Lines are read as one grey byte per pixel, where a value under 128 is a dark module; an
        // encoder image in another format would be misread here.
        const uchar *line = modules.constScanLine(y);
        for (int x = 0; x < modules.width(); ++x) {
            // Each dark module is drawn 0.01 pixel too large so that rounding of the fractional
            // edges leaves no light seam between neighbours.
            if (line[x] < 128)
                p.drawRect(QRectF(x * module, y * module, module + 0.01, module + 0.01));
        }
    }
    p.end();
    // Set last, so that the loop above could work in physical pixels while the image still shows
    // at `side` logical pixels.
    out.setDevicePixelRatio(pixelRatio);
    return out;
}

QString pdfPath(const QString &shopId, qint64 ms)
{
    // The time in the name is what lets writeNewFile() look for a free file by counting it up;
    // exportPdfPath() builds the same name in another folder.
    return SafeFileName::inside(Settings::instance().dataDir(),
                                QStringLiteral("qr_code_paiement_%1_%2.pdf").arg(shopId).arg(ms));
}

QString exportPdfPath(const QString &shopId, qint64 ms)
{
    return SafeFileName::inside(ShareSheet::exportsDir(), QStringLiteral("qr_code_paiement_%1_%2.pdf").arg(shopId).arg(ms));
}

QString writeNewFile(const std::function<QString(qint64)> &pathFor, qint64 ms, const QByteArray &bytes, QString *error)
{
    // If the files for 1000 and 1001 exist, the one for 1002 is taken. The search ends on a free
    // path or on an empty, refused one, so `pathFor` has to give a different path for each time.
    QString path = pathFor(ms);
    while (!path.isEmpty() && QFile::exists(path))
        path = pathFor(++ms);
    QString failure;
    // A refused name is tested before an empty document, so when both apply the name is the reason
    // reported.
    if (path.isEmpty())
        failure = QStringLiteral("nom de fichier refusé");
    else if (bytes.isEmpty())
        failure = QStringLiteral("document vide");
    if (failure.isEmpty()) {
        // Success is judged by `failure` staying empty, not by a return value; the path returned
        // below depends on it.
        OwnFiles::replace(path, bytes, QStringLiteral("[Paiements]"), &failure);
    }
    // Written on success too, which clears any older text the caller's string held.
    if (error)
        *error = failure;
    return failure.isEmpty() ? path : QString();
}

QString footerDate(const QDate &date)
{
    // Day and month are not padded with zeros. An invalid date gives "0/0/0", because QDate
    // returns 0 for its parts.
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QByteArray pdf(const QString &title, const QByteArray &cardPng, const QString &qrLink, const QDate &date, QString *error)
{
    PdfDocument doc = PdfDocument::a4(40);
    doc.setTitle(title);
    const double width = doc.contentWidth();
    // The height between the 40-point margins. `used` has to grow with each block added, as the
    // difference is what the footer gets to place itself.
    const double pageContent = PdfDocument::a4Height - 2 * 40;
    double used = 0;

    const double titleHeight = 26 * 1.4 + 30 + 2 + 30;
    doc.addBlock(titleHeight, [title](QPainter &p, const QRectF &area) {
        p.setFont(PdfDocument::font(26, true));
        p.setPen(qrBlue(900));
        p.drawText(QRectF(area.left(), area.top(), area.width(), 26 * 1.4), Qt::AlignCenter, title);
        p.fillRect(QRectF(area.left(), area.top() + 26 * 1.4 + 30, area.width(), 2), AppTheme::documentInk(DocumentInk::Line));
    });
    used += titleHeight;

    // Stays null for an empty array as well as for bytes that are not a readable PNG; both lead to
    // the drawn substitute.
    QImage card;
    if (!cardPng.isEmpty())
        card.loadFromData(cardPng, "PNG");
    if (!card.isNull()) {
        // The card is fitted to 400 points across, then capped at 560 high, and its width is
        // recomputed to keep the proportions. A 320 by 480 picture would be 400 by 600, so it
        // becomes about 373 by 560.
        const double shownWidth = std::min(400.0, width);
        const double shownHeight = std::min(shownWidth * card.height() / std::max(1, card.width()), 560.0);
        const double fitWidth = shownHeight * card.width() / std::max(1, card.height());
        doc.addBlock(shownHeight, [card, fitWidth, shownHeight](QPainter &p, const QRectF &area) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(area.center().x() - fitWidth / 2, area.top(), fitWidth, shownHeight), card);
        });
        used += shownHeight;
    } else {
        // Badges are made here in the order of kQrMethods, so that position i in this list belongs
        // to method i in the callback.
        QList<QImage> images;
        for (const QrMethod &method : kQrMethods)
            images.append(OperatorBadge::image(method.mode, 20, 4.0));
        // The sum follows the vertical steps of the callback: padding 20, heading 22.4, gap 12,
        // box 252, gap 12, chips 36, padding 20, in all 374.4 points. A step changed in one place
        // must be changed in the other.
        const double blockHeight = 20 + 16 * 1.4 + 12 + (16 + 220 + 16) + 12 + 36 + 20;
        doc.addBlock(blockHeight, [qrLink, images](QPainter &p, const QRectF &area) {
            const double blockWidth = std::min(area.width(), 380.0);
            const QRectF frame(area.center().x() - blockWidth / 2, area.top(), blockWidth, area.height());
            QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
            fill.setColorAt(0, qrPaper(PrintRole::Paper));
            fill.setColorAt(1, qrPaper(PrintRole::Shade));
            p.setPen(QPen(qrBlue(300), 3));
            p.setBrush(fill);
            p.drawRoundedRect(frame, 16, 16);
            double y = frame.top() + 20;
            QFont heading = PdfDocument::font(16, true);
            heading.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
            p.setFont(heading);
            p.setPen(qrBlue(900));
            p.drawText(QRectF(frame.left(), y, frame.width(), 16 * 1.4), Qt::AlignCenter, QStringLiteral("Payer ici"));
            y += 16 * 1.4 + 12;
            // 252 is the inner square of 220 with 16 points of padding on both sides, and 126 is
            // half of it, which centres the box.
            const QRectF box(frame.center().x() - 126, y, 252, 252);
            p.setPen(QPen(qrBlue(300), 3));
            p.setBrush(qrBlue(50));
            p.drawRoundedRect(box, 14, 14);
            const QRectF square = box.adjusted(16, 16, -16, -16);
            p.setPen(Qt::NoPen);
            p.setBrush(qrPaper(PrintRole::Paper));
            p.drawRoundedRect(square, 10, 10);
            // No scannable code is drawn in this branch: the square shows the words and the link
            // written out.
            p.setPen(qrPaper(PrintRole::SecondaryInk));
            p.setFont(PdfDocument::font(18, true));
            p.drawText(QRectF(square.left(), square.center().y() - 24, square.width(), 26), Qt::AlignCenter,
                       QStringLiteral("QR CODE"));
            p.setPen(AppTheme::documentInk(DocumentInk::Caption));
            p.setFont(PdfDocument::font(8));
            // A link has no spaces to break at, so it may wrap at any character to stay inside the
            // square.
            p.drawText(QRectF(square.left() + 4, square.center().y() + 10, square.width() - 8, 40),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, qrLink);
            y = box.bottom() + 12;
            const double chipWidth = 84;
            const double gap = 6;
            // Four chips of 84 and three gaps of 6 make 354 points, which leaves 13 on either side
            // of a 380-point frame.
            double x = frame.center().x() - (4 * chipWidth + 3 * gap) / 2;
            for (int i = 0; i < 4; ++i) {
                // value(i) returns a null image when there is none at that position, and the chip
                // then paints its pale swatch.
                paintPdfChip(p, QRectF(x, y, chipWidth, 36), kQrMethods[i], images.value(i));
                x += chipWidth + gap;
            }
        });
        used += blockHeight;
    }

    paymentQrFooter(doc, pageContent - used, date);
    return doc.toPdf(error);
}

QByteArray shopPdf(const ShopPdfHeader &header, const QByteArray &cardPng, const QDate &date, QString *error)
{
    // Unlike pdf(), this page has no substitute for the card: missing or unreadable bytes end
    // here, before any document is begun.
    QImage cardImage;
    if (!cardPng.isEmpty())
        cardImage.loadFromData(cardPng, "PNG");
    if (cardImage.isNull()) {
        if (error)
            *error = QStringLiteral("QR code absent");
        return {};
    }
    const QString name = header.name.isEmpty() ? QStringLiteral("Boutique") : header.name;
    // Margins of 30 points all round, the header 10 more across (40).
    PdfDocument doc = PdfDocument::a4(30);
    doc.setTitle(name);
    const double side = 10;
    const double pageContent = PdfDocument::a4Height - 2 * 30;
    double used = 0;
    const double nameLine = 26 * 1.4;
    // Without a label this line takes no height at all. Name 36.4 plus label 25.6 make 62 points,
    // so a logo raises the row to 80.
    const double typeLine = header.typeLabel.isEmpty() ? 0 : 6 + 14 * 1.4;
    const double rowHeight = std::max(header.logo.isNull() ? 0.0 : 80.0, nameLine + typeLine);
    // The row, a gap of 30 and the 2-point rule: 112 points with a logo, 94 with a name and label
    // alone.
    const double headerHeight = rowHeight + 30 + 2;
    doc.addBlock(headerHeight, [header, name, side, rowHeight, nameLine](QPainter &p, const QRectF &page) {
        const QRectF area = page.adjusted(side, 0, -side, 0);
        double left = area.left();
        if (!header.logo.isNull()) {
            const QRectF box(left, area.top() + (rowHeight - 80) / 2, 80, 80);
            // The clip belongs to the logo alone; without the restore below it would also cut off
            // the outline and the header texts.
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(box, 10, 10);
            p.setClipPath(clip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The logo covers the whole 80-point box and the excess is clipped: a 200 by 100 image
            // becomes 160 by 80 and loses 40 points on each side.
            const QSize fill = header.logo.size().scaled(QSize(80, 80), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center().x() - fill.width() / 2.0, box.center().y() - fill.height() / 2.0, fill.width(),
                               fill.height()),
                        header.logo);
            p.restore();
            PdfPaint::roundedBox(p, box, std::nullopt, qrPaper(PrintRole::Rule), 10, 2);
            left += 80 + 20;
        }
        const QRectF column(left, area.top(), area.right() - left, rowHeight);
        // Repeats the sum behind rowHeight for the texts alone, to centre them beside a taller
        // logo: 62 points in a row of 80 start 9 points down.
        const double textHeight = nameLine + (header.typeLabel.isEmpty() ? 0 : 6 + 14 * 1.4);
        double y = column.top() + (rowHeight - textHeight) / 2;
        p.setPen(qrBlue(900));
        p.setFont(PdfPaint::fittedFont(name, column.width(), 26, true));
        p.drawText(QRectF(column.left(), y, column.width(), nameLine), Qt::AlignCenter, name);
        if (!header.typeLabel.isEmpty()) {
            y += nameLine + 6;
            QFont italic = PdfDocument::font(14);
            italic.setItalic(true);
            p.setFont(italic);
            p.setPen(AppTheme::documentInk(DocumentInk::Caption));
            p.drawText(QRectF(column.left(), y, column.width(), 14 * 1.4), Qt::AlignCenter, header.typeLabel);
        }
        // The rule uses the page's edges and not the inset area, so it runs 10 points further out
        // than the header on both sides.
        p.fillRect(QRectF(page.left(), area.top() + rowHeight + 30, page.width(), 2), AppTheme::documentInk(DocumentInk::Line));
    });
    used += headerHeight;
    // The blank space must be added to `used` as well, or the footer's spacer would come out 30
    // points too tall.
    doc.addBlock(30, [](QPainter &, const QRectF &) {});
    used += 30;
    // Same fitting as in pdf(), but the width limit also respects the header's extra 10-point
    // inset on both sides.
    const double shownWidth = std::min(400.0, doc.contentWidth() - 2 * side);
    const double shownHeight = std::min(shownWidth * cardImage.height() / std::max(1, cardImage.width()), 560.0);
    const double fitWidth = shownHeight * cardImage.width() / std::max(1, cardImage.height());
    doc.addBlock(shownHeight, [cardImage, fitWidth, shownHeight](QPainter &p, const QRectF &area) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(area.center().x() - fitWidth / 2, area.top(), fitWidth, shownHeight), cardImage);
    });
    used += shownHeight;
    paymentQrFooter(doc, pageContent - used, date);
    return doc.toPdf(error);
}

QFrame *card(const QString &qrLink, const QString &businessType, bool desktop, QWidget *parent)
{
    const QColor primary = AppTheme::primaryColors().value(0);
    auto *card = new QrPaperCard(parent);
    card->setObjectName(QStringLiteral("paymentQrCard"));
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(20, 18, 20, 18);
    cv->setSpacing(12);
    auto *pay = Style::label(QStringLiteral("Payer ici"), Style::Tone::Text, desktop ? 24 : 21, Style::Weight::Bold, card);
    // A fixed print colour replaces the theme's text tone, because the card keeps its paper
    // background in dark mode too.
    Style::setColors(pay, qrPaper(PrintRole::Accent));
    QFont payFont = pay->font();
    payFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    pay->setFont(payFont);
    pay->setAlignment(Qt::AlignCenter);
    cv->addWidget(pay);

    const int side = desktop ? 280 : 220;
    // The holder has a fixed size and no layout, so the code and the logo can lie on top of each
    // other by explicit geometry.
    auto *codeHolder = new QWidget(card);
    codeHolder->setObjectName(QStringLiteral("paymentQrCode"));
    codeHolder->setFixedSize(side, side);
    auto *codeLabel = new QLabel(codeHolder);
    codeLabel->setObjectName(QStringLiteral("paymentQrImage"));
    codeLabel->setGeometry(0, 0, side, side);
    // Three times the screen's density, and at least 3: on an ordinary screen the 280-pixel code
    // is drawn with 840 pixels, which leaves detail to spare when the card is captured at a higher
    // scale.
    const double ratio = std::max(1.0, card->devicePixelRatioF()) * 3;
    const QImage codeImage = code(qrLink, primary, side, ratio);
    if (!codeImage.isNull()) {
        codeLabel->setPixmap(QPixmap::fromImage(codeImage));
        codeLabel->setToolTip(qrLink);
        // At level L a code recovers only about 7 % of its words: a centre
        // logo wider than an eighth of the code leaves it unreadable (60 on
        // 280 and 50 on 220 both do), so the logo never grows past that.
        const int diameter = std::min(desktop ? 60 : 50, int(side * 0.125));
        // With the cap, the desktop logo is min(60, 35) = 35 pixels and the compact one min(50,
        // 27) = 27. The label is created after the code's label, which puts it on top.
        auto *logo = new QLabel(codeHolder);
        logo->setObjectName(QStringLiteral("paymentQrLogo"));
        logo->setPixmap(qrCentreLogo(logoAsset(businessType), diameter, primary, ratio));
        logo->setGeometry((side - diameter) / 2, (side - diameter) / 2, diameter, diameter);
    } else {
        // In the error case there is no logo and no tooltip; the label keeps the code's full size,
        // so the card's layout does not shift.
        codeLabel->setAlignment(Qt::AlignCenter);
        codeLabel->setText(QStringLiteral("⚠\nErreur QR Code"));
        Style::setColors(codeLabel, AppTheme::documentInk(DocumentInk::Caption), AppTheme::documentInk(DocumentInk::HeaderBand));
    }
    cv->addWidget(codeHolder, 0, Qt::AlignHCenter);

    auto *chips = new QGridLayout;
    chips->setSpacing(8);
    int index = 0;
    const int iconSize = desktop ? 24 : 20;
    for (const QrMethod &method : kQrMethods) {
        auto *chip = new TintFrame(card);
        chip->setObjectName(QStringLiteral("paymentMethodChip"));
        chip->setFill(qrPaper(PrintRole::Paper));
        chip->setBorder(method.colour(), 0.3);
        chip->setRadius(8);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 5, 10, 5);
        row->setSpacing(6);
        auto *badge = new QLabel(chip);
        badge->setPixmap(OperatorBadge::pixmap(method.mode, iconSize, card->devicePixelRatioF()));
        row->addWidget(badge);
        QLabel *name = Style::label(method.name(), Style::Tone::Text, 0, Style::Weight::Medium, chip);
        Style::setColors(name, AppTheme::documentInk(DocumentInk::Seller));
        row->addWidget(name);
        // Two chips per row: indexes 0 and 1 fill the first row, 2 and 3 the second.
        chips->addWidget(chip, index / 2, index % 2);
        ++index;
    }
    cv->addLayout(chips);
    return card;
}

} // namespace PaymentQr

PaymentQrTab::PaymentQrTab(const QString &shopId, const QString &businessType, bool desktop, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qrCodeTab"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The helper returns the layout inside the scroll area; its parent widget, taken next, is what
    // the content must be parented to.
    QVBoxLayout *v = CaisseWidgets::scrollBody(this, outer, QMargins(16, 16, 16, 16), 14);
    QWidget *body = v->parentWidget();

    auto *header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("Code QR de paiement"), QStringLiteral("▦"), body, desktop ? 20 : 17), 1);
    m_pdfButton = Style::button(QStringLiteral("PDF"), Style::Button::Danger, body);
    m_pdfButton->setObjectName(QStringLiteral("qrPdfButton"));
    m_pdfButton->setToolTip(QStringLiteral("Télécharger en PDF"));
    // Without a shop id the card still shows the general link, but no PDF can be requested.
    m_pdfButton->setEnabled(!shopId.isEmpty());
    // The tab writes no file itself; it passes the click on as a signal for its user to handle.
    connect(m_pdfButton, &QPushButton::clicked, this, &PaymentQrTab::pdfRequested);
    header->addWidget(m_pdfButton);
    v->addLayout(header);

    // The card is what the PDF shows: keep it self-contained (own background).
    QFrame *card = PaymentQr::card(PaymentQr::link(shopId), businessType, desktop, body);
    m_card = card;
    v->addWidget(card, 0, Qt::AlignHCenter);

    // This box is a sibling of the card, not a child, so a capture of the card does not include
    // it.
    auto *info = new QFrame(body);
    info->setObjectName(QStringLiteral("qrInfoBox"));
    Style::setSurface(info, Style::Surface::Info);
    auto *iv = new QVBoxLayout(info);
    iv->addWidget(CaisseWidgets::text(QStringLiteral("ℹ  Scannez ce code pour payer"), Style::Tone::Info, info, 0,
                                      Style::Weight::Bold));
    iv->addWidget(CaisseWidgets::text(QStringLiteral("Accepte Wave, Orange Money, PayPal et cartes bancaires"),
                                      Style::Tone::Info, info));
    v->addWidget(info);
    v->addStretch(1);
}
