/*
 * Turns the payment texts of a sale into a brand key, and that key into a colour, a logo or an
 * icon. The labels of the sale are matched against the rows of PaymentModes, but a payment link
 * whose operator is recognised outranks them; "default" stands for no match. Images come through
 * loadAsset: a replaced source if one is set, else a packaged resource, else a drawing made here.
 * A logo widget falls back to a drawn icon when no path gives an image. The replaced source is the
 * one piece of state kept here, shared by the whole process.
 */
#include "crm/achat/achat_payment.h"

#include "money/payment_modes.h"
#include "platform/settings.h"
#include "ui/app_theme.h"
#include "ui/style.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A key that is absent or null passes the turn to the next: {"mode": null, "name": "Wave"} gives
// "Wave". An empty string does not, so {"mode": "", "name": "Wave"} gives an empty label. A value
// that is no string is dumped as text.
QString achatPaymentLabelOf(const Json &entry)
{
    if (!entry.is_object())
        return {};
    for (const char *key : {"mode", "name"}) {
        auto it = entry.find(key);
        if (it == entry.end() || it->is_null())
            continue;
        return it->is_string() ? JsonText::toQString(it->get<std::string>()) : JsonText::dumpText(*it);
    }
    return {};
}

// Handed out by reference, so that the setter and loadAsset work on the same object. An empty
// function means that no source is set.
AchatPayment::AssetSource &achatAssetOverride()
{
    static AchatPayment::AssetSource source;
    return source;
}

// The white of the drawn logos and icons: part of the picture, in both modes.
QColor achatLogoWhite()
{
    return AppTheme::printColor(PrintRole::Paper);
}

// Our own drawing of a logo: the brand's colours and its name.
QImage achatDrawnLogo(const QColor &background, const QColor &ink, const QString &word, bool wave = false)
{
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this fill the corners around the rounded square
    // would show them.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(4, 4, 152, 152), 28, 28);
    if (wave) {
        QPainterPath path;
        path.moveTo(24, 62);
        path.cubicTo(48, 30, 64, 94, 88, 62);
        path.cubicTo(108, 36, 124, 80, 136, 62);
        p.setPen(QPen(ink, 10, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // A word of 6 characters keeps 34 pixels, one of 7 drops to 24, to fit the 144-pixel text box.
    font.setPixelSize(word.size() > 6 ? 24 : 34);
    p.setFont(font);
    p.setPen(ink);
    // Under a wave the text box runs from y = 78 to 148, clear of the curve; without one it runs
    // from 8 to 152 and centres the word in the picture.
    p.drawText(QRectF(8, wave ? 78 : 8, 144, wave ? 70 : 144), Qt::AlignCenter | Qt::TextWordWrap, word);
    return image;
}

// A row's colour of its drawn logo; 0 is the paper's white.
QColor achatLogoColour(PaymentModes::Rgba colour)
{
    // fromRgba reads the alpha too, so an opaque colour needs ff in its top byte.
    return colour ? QColor::fromRgba(colour) : achatLogoWhite();
}

// Our drawing of the mode whose first logo is `path`.
QImage achatBuiltInAsset(const QString &path)
{
    for (const PaymentModes::Mode &mode : PaymentModes::all()) {
        const QStringList logos = mode.logoList();
        // An empty word means that the mode has no drawing. Since only the first path is compared,
        // a mode's later paths get a null image here.
        if (*mode.logoWord && !logos.isEmpty() && logos.constFirst() == path)
            return achatDrawnLogo(achatLogoColour(mode.logoFill), achatLogoColour(mode.logoInk), mode.logoWordText(),
                                  mode.logoWave);
    }
    return {};
}

// The shapes achatIconPixmap can draw. The two cards share one shape and differ by a single mark.
enum class AchatIcon { Wallet, Phone, CreditCard, PaymentCard, Banknote };

// The icon a brand's row names; the payment card for "default".
QString achatIconName(const QString &brand)
{
    const PaymentModes::Mode *mode = PaymentModes::ofBrand(brand);
    return mode ? mode->iconText() : QStringLiteral("payment");
}

// Names not listed here, "payment" among them, become the payment card. A new icon name in the
// modes table therefore needs a branch here and a case in achatIconPixmap.
AchatIcon achatIconNamed(const QString &name)
{
    if (name == QLatin1String("wallet"))
        return AchatIcon::Wallet;
    if (name == QLatin1String("phone_android"))
        return AchatIcon::Phone;
    if (name == QLatin1String("credit_card"))
        return AchatIcon::CreditCard;
    if (name == QLatin1String("money"))
        return AchatIcon::Banknote;
    return AchatIcon::PaymentCard;
}

// Whether one of the sale's payment labels names the mode.
bool achatLabelsName(const QStringList &labels, const PaymentModes::Mode &mode)
{
    return std::any_of(labels.begin(), labels.end(),
                       [&mode](const QString &label) { return PaymentModes::labelNames(label, mode); });
}

QPixmap achatIconPixmap(AchatIcon icon, const QColor &colour, int side)
{
    // A pixmap with a side of 0 is null and cannot be painted on, hence at least one pixel.
    QPixmap pixmap(qMax(side, 1), qMax(side, 1));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are fractions of the side: at 100 the phone's body is 44 by 88, starting at (28, 6).
    // The white details go over the coloured body, so the order of drawing counts.
    const double s = side;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    switch (icon) {
    case AchatIcon::Phone:
        p.drawRoundedRect(QRectF(s * 0.28, s * 0.06, s * 0.44, s * 0.88), s * 0.08, s * 0.08);
        p.setBrush(achatLogoWhite());
        p.drawRect(QRectF(s * 0.33, s * 0.16, s * 0.34, s * 0.62));
        break;
    case AchatIcon::Wallet:
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.22, s * 0.84, s * 0.62), s * 0.1, s * 0.1);
        p.setBrush(achatLogoWhite());
        p.drawEllipse(QPointF(s * 0.72, s * 0.53), s * 0.07, s * 0.07);
        break;
    case AchatIcon::Banknote:
        p.drawRect(QRectF(s * 0.04, s * 0.26, s * 0.92, s * 0.48));
        p.setBrush(achatLogoWhite());
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
        break;
    case AchatIcon::CreditCard:
    case AchatIcon::PaymentCard:
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.2, s * 0.88, s * 0.6), s * 0.08, s * 0.08);
        p.setBrush(achatLogoWhite());
        p.drawRect(QRectF(s * 0.06, s * 0.32, s * 0.88, s * 0.1));
        if (icon == AchatIcon::CreditCard)
            p.drawRect(QRectF(s * 0.16, s * 0.58, s * 0.24, s * 0.08));
        break;
    }
    return pixmap;
}

} // namespace

namespace AchatPayment {

// Empty texts are kept. The order matters to resolvePaymentBrand, which lets the first label that
// names a brand decide.
QStringList paymentLabels(const QString &mode, const QString &cpar, const QList<Json> *modes)
{
    QStringList labels{mode, cpar};
    if (modes)
        for (const Json &entry : *modes)
            labels << achatPaymentLabelOf(entry);
    return labels;
}

bool hasCardPayment(const QString &mode, const QString &cpar, const QList<Json> *modes)
{
    return achatLabelsName(paymentLabels(mode, cpar, modes), PaymentModes::of(PaymentModes::Id::Card));
}

// One mode paid by link is enough, whatever the other labels say.
bool expectsPaymentUrl(const QString &mode, const QString &cpar, const QList<Json> *modes)
{
    const QStringList labels = paymentLabels(mode, cpar, modes);
    for (const PaymentModes::Mode &row : PaymentModes::all())
        if (row.paidByLink && achatLabelsName(labels, row))
            return true;
    return false;
}

QStringList waveLinkFragments()
{
    QStringList fragments;
    for (const char *name : {"TEVO_WAVE_PAY_DOMAIN", "TEVO_WAVE_PAY_HOST"}) {
        // Trimmed before the test, so a setting of blanks alone counts as unset.
        const QString value = Settings::instance().value(QString::fromLatin1(name)).trimmed();
        if (!value.isEmpty())
            fragments << value;
    }
    return fragments;
}

// The link decides first, then a card named by any label, then the labels in order. Without a
// recognised link, a sale in "wave" with a card as second mode is thus the card's.
QString resolvePaymentBrand(const QString &mode, const QString &cpar, const QString &link,
                            const QList<Json> *modes, const QStringList &waveFragments)
{
    if (const PaymentModes::Mode *operatorOfLink = PaymentModes::linkOperator(link, waveFragments))
        return operatorOfLink->brandText();
    if (hasCardPayment(mode, cpar, modes))
        return PaymentModes::of(PaymentModes::Id::Card).brandText();
    // Label by label, a mode's own brand before cash: "cash + wave" is Wave's.
    const PaymentModes::Mode &cash = PaymentModes::of(PaymentModes::Id::Cash);
    for (const QString &label : paymentLabels(mode, cpar, modes)) {
        const QStringList one{label};
        // Cash waits only within its own label. With "cash" as main mode and "wave" as second, the
        // first label already settles on cash and the second is not reached.
        for (const PaymentModes::Mode &row : PaymentModes::all())
            if (row.id != cash.id && *row.brand && achatLabelsName(one, row))
                return row.brandText();
        if (achatLabelsName(one, cash))
            return cash.brandText();
    }
    return QStringLiteral("default");
}

QStringList paymentLogoPathsForBrand(const QString &brand)
{
    const PaymentModes::Mode *mode = PaymentModes::ofBrand(brand);
    return mode ? mode->logoList() : QStringList();
}

QColor brandColor(const QString &brand)
{
    const PaymentModes::Mode *mode = PaymentModes::ofBrand(brand);
    // A colour of 0 means none set: the theme's first primary colour is used, as for an unknown
    // brand.
    if (mode && mode->brandColour)
        return QColor::fromRgba(mode->brandColour);
    return AppTheme::primaryColors().value(0, AppTheme::primaryColor());
}

std::optional<QString> pickNonEmptyUrl(const QList<std::optional<QString>> &candidates)
{
    for (const std::optional<QString> &candidate : candidates) {
        if (!candidate)
            continue;
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

void setAssetSourceForTesting(AssetSource source)
{
    achatAssetOverride() = std::move(source);
}

QImage loadAsset(const QString &path)
{
    // A replaced source answers alone: its null image is not followed by the resources or the
    // drawings, which is how a test takes an asset away.
    if (achatAssetOverride())
        return achatAssetOverride()(path);
    // A packaged picture wins over our drawing.
    if (QFile::exists(QStringLiteral(":/") + path))
        return QImage(QStringLiteral(":/") + path);
    return achatBuiltInAsset(path);
}

QByteArray loadPaymentLogoBytes(const QString &brand)
{
    for (const QString &path : paymentLogoPathsForBrand(brand)) {
        const QImage image = loadAsset(path);
        if (image.isNull())
            continue;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The format is named because a buffer has no file suffix to take it from. If encoding
        // fails, the next path is tried.
        if (image.save(&buffer, "PNG"))
            return bytes;
    }
    return {};
}

QWidget *paymentLogoFallbackIcon(const QString &brand, int size, QWidget *parent)
{
    const QString iconName = achatIconName(brand);
    const AchatIcon icon = achatIconNamed(iconName);
    const int side = qRound(size * 0.55);
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("paymentLogoIcon"));
    // The properties record what was drawn, which the pixmap itself cannot tell.
    label->setProperty("icon", iconName);
    label->setProperty("iconSize", side);
    label->setProperty("iconColor", brandColor(brand).name(QColor::HexArgb));
    label->setPixmap(achatIconPixmap(icon, brandColor(brand), side));
    label->setFixedSize(side, side);
    return label;
}

QWidget *buildPaymentLogoFromPaths(const QStringList &paths, const QString &brand, int size, QWidget *parent)
{
    // Each path in turn; the brand icon when none of them loads.
    for (const QString &path : paths) {
        const QImage image = loadAsset(path);
        if (image.isNull())
            continue;
        auto *label = new QLabel(parent);
        label->setObjectName(QStringLiteral("paymentLogoImage"));
        label->setProperty("assetPath", path);
        // The label stays square while the picture keeps its proportions: a 160 × 80 image at size
        // 40 becomes 40 × 20, centred.
        label->setFixedSize(size, size);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(QPixmap::fromImage(
            image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return label;
    }
    return paymentLogoFallbackIcon(brand, size, parent);
}

QWidget *buildPaymentLogoWidget(const QString &brand, int size, QWidget *parent)
{
    const QStringList paths = paymentLogoPathsForBrand(brand);
    // A logo on a backdrop of its own is drawn smaller, inside the square.
    const PaymentModes::Mode *mode = PaymentModes::ofBrand(brand);
    const PaymentModes::Rgba backdrop = mode ? mode->backdrop : 0;
    // At size 40 a logo with a backdrop is 29 pixels wide; if it falls back to the icon, that is
    // 16 (0.55 × 29).
    const int drawn = backdrop ? qRound(size * 0.72) : size;
    // Built without a parent; the frame takes it over below and deletes it along with itself.
    QWidget *logo = paths.isEmpty() ? paymentLogoFallbackIcon(brand, drawn, nullptr)
                                    : buildPaymentLogoFromPaths(paths, brand, drawn, nullptr);
    auto *frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("paymentLogo"));
    frame->setProperty("brand", brand);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(logo, 0, Qt::AlignCenter);
    logo->setParent(frame);
    // Only a backdrop fixes the frame to the full square. Otherwise the frame follows its content,
    // which for an icon is smaller than `size`.
    if (backdrop) {
        frame->setFixedSize(size, size);
        Style::setColors(frame, {}, QColor::fromRgba(backdrop), 8);
    }
    return frame;
}

} // namespace AchatPayment
