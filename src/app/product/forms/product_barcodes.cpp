/*
 * Makes EAN-13 codes from a time stamp and checks their last digit, offers them in bottom sheets,
 * and turns a code into a Code 128 picture or PNG file. The action sheet leads either to the
 * preview of a generated code or to the scanner, and both routes end in the caller's apply
 * callback. The widget the sheets were opened from may go away while they are up, so it is held in
 * a QPointer and tested before later use. The picture functions stand apart from the sheets: one
 * draws the bars with their digits, the other writes a given image into the data folder.
 */
#include "product/forms/product_barcodes.h"

#include <functional>

#include "models/business_id.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/painted.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/vente_hooks.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QPushButton *barcodeTile(const QString &objectName, const QString &glyph, const QString &title, const QString &subtitle)
{
    // A QPushButton takes its size hint from its own text and icon, not from a layout placed
    // inside it, so the minimum height keeps room for the two lines of text.
    auto *tile = new QPushButton;
    tile->setObjectName(objectName);
    tile->setMinimumHeight(60);
    tile->setCursor(Qt::PointingHandCursor);
    Style::setButton(tile, Style::Button::Subtle);
    Style::setCorners(tile, 12);
    auto *layout = new QHBoxLayout(tile);
    layout->addWidget(Style::label(glyph, Style::Tone::Accent, 20));
    auto *texts = new QVBoxLayout;
    texts->addWidget(Style::label(title, Style::Tone::Text, 14, Style::Weight::Bold));
    texts->addWidget(Style::label(subtitle, Style::Tone::Secondary, 12));
    layout->addLayout(texts, 1);
    layout->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Secondary, 18));
    // The labels lie on top of the button and would otherwise receive the mouse themselves. The
    // loop has to come after the layouts are filled, because findChildren only sees labels that
    // already belong to the tile.
    for (QLabel *label : tile->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

QLabel *barcodeSheetTitle(const QString &text)
{
    return Style::label(QStringLiteral("▦  ") + text, Style::Tone::Text, 17, Style::Weight::Bold);
}

} // namespace

namespace ProductBarcodes {

// Weights the digits 1, 3, 1, 3... from the left and returns what lifts the sum to the next
// multiple of ten. The characters are not checked here, so the caller must pass digits only.
int ean13CheckDigit(const QString &twelve)
{
    int sum = 0;
    for (int i = 0; i < 12 && i < twelve.size(); ++i)
        sum += (twelve[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    // A sum of 29 gives 10 - 9 = 1. A sum of 30 gives 10, which the outer modulo turns into 0 so
    // that the result stays one digit.
    return (10 - sum % 10) % 10;
}

// Takes the first twelve digits of the stamp followed by its last six, then appends the check
// digit. For 1700000000123 the twelve are 170000000012, the weighted sum is 1 + 21 + 1 + 6 = 29,
// and the code is 1700000000121.
QString generateEan13(qint64 nowMs)
{
    QString text = QString::number(nowMs) + QStringLiteral("%1").arg(nowMs % 1000000, 6, 10, QLatin1Char('0'));
    // Only stamps under seven digits need the padding: 42 gives 42000042, padded to 0000042000042,
    // so twelve digits are there to cut.
    if (text.size() < 13)
        text = text.rightJustified(13, QLatin1Char('0'));
    const QString twelve = text.left(12);
    return twelve + QString::number(ean13CheckDigit(twelve));
}

QString generateEan13() { return generateEan13(BusinessId::millisOf(BusinessId::next())); }

bool isValidEan13(const QString &code)
{
    // The length test comes first because the last line reads the thirteenth character.
    if (code.size() != 13)
        return false;
    for (QChar c : code)
        if (!c.isDigit())
            return false;
    return ean13CheckDigit(code.left(12)) == code[12].unicode() - '0';
}

// The digits label holds the current code: regenerating rewrites it together with the picture, and
// the use button reads it back. Cancelling closes the sheet without calling apply.
void showGeneratedPreview(QWidget *context, std::function<void(const QString &code)> apply)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("barcodePreview"));
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(barcodeSheetTitle(QStringLiteral("Aperçu du code-barres")));
    layout->addWidget(Style::label(QStringLiteral("EAN-13"), Style::Tone::Secondary));
    // The bars stay black on white, as printed, in both modes.
    auto *card = new QLabel;
    card->setObjectName(QStringLiteral("barcodePicture"));
    card->setAlignment(Qt::AlignCenter);
    Style::setPainted(card, [] {
        Style::Painted look;
        look.fill = AppTheme::printColor(PrintRole::Paper);
        look.radius = 10;
        return look;
    });
    card->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(card);
    auto *digits = new QLabel;
    digits->setObjectName(QStringLiteral("generatedCode"));
    digits->setAlignment(Qt::AlignCenter);
    Style::setTone(digits, Style::Tone::Text);
    Style::setFont(digits, 18);
    // The spacing goes on a copy of the label's font, taken after the size is set so that both are
    // kept.
    QFont spaced = digits->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    digits->setFont(spaced);
    layout->addWidget(digits);
    // Captures the two labels by value, since the regenerate button runs this long after the
    // function has returned.
    auto show = [card, digits](const QString &code) {
        digits->setText(code);
        const QImage bars = BarcodeImage::encode(BarcodeImage::Kind::Ean13, code, 3, 72);
        card->setPixmap(QPixmap::fromImage(bars));
    };
    show(generateEan13());
    auto *buttons = new QHBoxLayout;
    auto *again = new QPushButton(QStringLiteral("⟳ Régénérer"));
    again->setObjectName(QStringLiteral("regenerateButton"));
    Style::setButton(again, Style::Button::Outlined);
    auto *use = new QPushButton(QStringLiteral("✓ Utiliser"));
    use->setObjectName(QStringLiteral("useCodeButton"));
    Style::setButton(use, Style::Button::Primary);
    buttons->addWidget(again);
    buttons->addWidget(use);
    layout->addLayout(buttons);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("cancelPreviewButton"));
    Style::setButton(cancel, Style::Button::Text);
    layout->addWidget(cancel);
    QObject::connect(again, &QPushButton::clicked, content, [show] { show(generateEan13()); });
    QPointer<QWidget> guard = context;
    QObject::connect(use, &QPushButton::clicked, content, [content, digits, apply, guard] {
        // The text is copied before the layer is closed, as the label is part of the sheet being
        // closed.
        const QString code = digits->text();
        // Calling an empty std::function throws, so a caller may pass none and the sheet still
        // closes.
        if (apply)
            apply(code);
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        if (guard)
            showSnackBar(guard, QStringLiteral("✓ Code appliqué : ") + code, SnackBar::Kind::Success, 2000);
    });
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    BottomSheet::open(context, content, true, false);
}

void showActionSheet(QWidget *context, std::function<void(const QString &code)> apply)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("barcodeActionSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(barcodeSheetTitle(QStringLiteral("Code-barres")));
    QPushButton *generate = barcodeTile(QStringLiteral("generateBarcodeTile"), QStringLiteral("⟳"),
                                        QStringLiteral("Générer un code"), QStringLiteral("Créer un EAN-13 automatiquement"));
    QPushButton *scan = barcodeTile(QStringLiteral("scanBarcodeTile"), QStringLiteral("▤"), QStringLiteral("Scanner"),
                                    QStringLiteral("Lire un code-barres existant"));
    layout->addWidget(generate);
    layout->addWidget(scan);
    QPointer<QWidget> guard = context;
    // Closes this sheet first and runs the next step from the event loop, once the click handler
    // has returned. The timer is tied to qApp rather than to the sheet, so the step still runs if
    // the sheet is destroyed meanwhile.
    auto closeThen = [content](std::function<void()> then) {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        QTimer::singleShot(0, qApp, then);
    };
    QObject::connect(generate, &QPushButton::clicked, content, [closeThen, guard, apply] {
        closeThen([guard, apply] {
            if (guard)
                showGeneratedPreview(guard, apply);
        });
    });
    QObject::connect(scan, &QPushButton::clicked, content, [closeThen, guard, apply] {
        closeThen([guard, apply] {
            if (!guard)
                return;
            VenteHooks::scanBarcode(guard, [guard, apply](const QString &code) {
                // An empty result or exactly this sentence counts as no code and is dropped. The
                // text must stay letter for letter the same for the comparison to match.
                if (guard && !code.isEmpty() && code != QLatin1String("Une erreur c'est produite") && apply)
                    apply(code);
            });
        });
    });
    BottomSheet::open(context, content, true, false);
}

// Returns a null image when the code can't be encoded, which saveCode128Png reports as an empty
// image.
QImage code128WithDigits(const QString &code, int barsHeight)
{
    const QImage bars = BarcodeImage::encode(BarcodeImage::Kind::Code128, code, 2, barsHeight);
    if (bars.isNull())
        return QImage();
    const int textHeight = 22;
    // Leaves 10 pixels on each side and 5 above and below. Bars 80 high give an image of 112: bars
    // from 5, digits from 85 to 107, then 5 of paper.
    QImage image(bars.width() + 20, bars.height() + textHeight + 10, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the paper colour must be laid down before drawing.
    image.fill(AppTheme::printColor(PrintRole::Paper));
    QPainter painter(&image);
    painter.drawImage(10, 5, bars);
    painter.setPen(AppTheme::printColor(PrintRole::Ink));
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QRect(0, bars.height() + 5, image.width(), textHeight), Qt::AlignCenter, code);
    // Painting ends before the return, so the image handed back is no longer in use by a painter.
    painter.end();
    return image;
}

// Returns the path written, or an empty string with the reason in error, which must not be null.
QString saveCode128Png(const QString &code, const QImage &image, QString *error)
{
    const QString dir = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("barcodes"));
    OwnFiles::makeFolders(Settings::instance().dataDir(), dir, QStringLiteral("[Codes-barres]"));
    const QString path = SafeFileName::inside(dir, code + QStringLiteral(".png"), QStringLiteral("code.png"));
    if (path.isEmpty()) {
        *error = QStringLiteral("nom de fichier refusé");
        return QString();
    }
    // The PNG is built in memory first, so an image that fails to encode leaves a file already at
    // that path untouched.
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *error = image.isNull() ? QStringLiteral("image vide") : QStringLiteral("image non encodée");
        return QString();
    }
    if (!OwnFiles::replace(path, png, QStringLiteral("[Codes-barres]"), error))
        return QString();
    return path;
}

} // namespace ProductBarcodes
