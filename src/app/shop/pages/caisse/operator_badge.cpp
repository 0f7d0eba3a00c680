/*
 * Paints the round badge of a payment mode: a shaded disc, then a sign chosen by the kind. image()
 * works out the side in real pixels and passes it as `s` to one drawing helper. The helpers place
 * everything as fractions of `s`, so the sign keeps its proportions at each size. They do not
 * restore the painter, so each one sets the pen, brush or font it relies on.
 */
#include "shop/pages/caisse/operator_badge.h"

#include "money/payment_modes.h"
#include "platform/pdf/pdf_document.h"
#include "ui/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

QColor badgeInk()
{
    return AppTheme::color(ColorRole::OnPrimary);
}

// For `s` 100 the card spans 22 to 78 across and 32 to 70 down. The band starts at 39.6 and the
// chip at 52.9.
void drawBadgeCard(QPainter &p, double s)
{
    const QRectF card(s * 0.22, s * 0.32, s * 0.56, s * 0.38);
    p.setPen(Qt::NoPen);
    p.setBrush(badgeInk());
    p.drawRoundedRect(card, s * 0.06, s * 0.06);
    p.setBrush(AppTheme::hue(Hue::Indigo));
    p.drawRect(QRectF(card.left(), card.top() + card.height() * 0.2, card.width(), card.height() * 0.18));
    p.setBrush(AppTheme::hue(Hue::Amber));
    p.drawRoundedRect(QRectF(card.left() + card.width() * 0.1, card.top() + card.height() * 0.55, card.width() * 0.22,
                             card.height() * 0.25),
                      s * 0.02, s * 0.02);
}

void drawBadgeWaves(QPainter &p, double s)
{
    QPen pen(badgeInk(), s * 0.07, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // The painter still holds the disc's gradient brush, which would fill the area under the
    // curves.
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < 2; ++row) {
        QPainterPath path;
        const double y = s * (0.42 + 0.17 * row);
        path.moveTo(s * 0.22, y);
        // Each row is two waves of 0.28 s, running from 0.22 s to 0.78 s. As y grows downwards,
        // the first curve is the crest and the second the trough, both ending on the row's line.
        for (int i = 0; i < 2; ++i) {
            const double x = s * (0.22 + 0.28 * i);
            path.cubicTo(x + s * 0.07, y - s * 0.1, x + s * 0.14, y - s * 0.1, x + s * 0.14, y);
            path.cubicTo(x + s * 0.14, y + s * 0.1, x + s * 0.21, y + s * 0.1, x + s * 0.28, y);
        }
        p.drawPath(path);
    }
}

// For `s` 100 the body spans 36 to 64 across and 22 to 78 down, with the button centred at 72. The
// body is drawn first because the screen and button lie on it.
void drawBadgePhone(QPainter &p, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(badgeInk());
    const QRectF body(s * 0.36, s * 0.22, s * 0.28, s * 0.56);
    p.drawRoundedRect(body, s * 0.05, s * 0.05);
    p.setBrush(AppTheme::hue(Hue::Orange));
    p.drawRect(QRectF(body.left() + s * 0.03, body.top() + s * 0.06, body.width() - s * 0.06, body.height() * 0.62));
    p.setBrush(AppTheme::hue(Hue::Grey, 900));
    p.drawEllipse(QPointF(body.center().x(), body.bottom() - s * 0.06), s * 0.025, s * 0.025);
}

void drawBadgeLetter(QPainter &p, double s, const QString &letter)
{
    QFont font = PdfDocument::font(10, true);
    // The pixel size replaces the point size asked for above: an `s` of 44 gives letters of 22.
    font.setPixelSize(std::max(1, int(std::lround(s * 0.5))));
    p.setFont(font);
    p.setPen(badgeInk());
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, letter);
}

} // namespace

namespace OperatorBadge {

QImage image(PaiementEntry::Kind kind, int size, double pixelRatio)
{
    using PaiementEntry::Kind;
    // Callers get a null image, not an empty disc, for a mode without a badge or a size of 0 or
    // less.
    if (!PaiementEntry::kindHasLogo(kind) || size <= 0)
        return QImage();
    // A size of 34 at a ratio of 1.5 gives 51 pixels.
    const int pixels = std::max(1, int(std::lround(size * pixelRatio)));
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent); // around the disc
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = pixels;
    // The disc in the mode's backdrop, else the fill of its logo, else its colour.
    const PaymentModes::Mode &mode = PaymentModes::of(kind);
    // A colour of 0 counts as not set and passes the choice on.
    const PaymentModes::Rgba own = mode.backdrop ? mode.backdrop : mode.logoFill;
    const QColor base = own ? QColor::fromRgba(own) : PaiementEntry::kindColor(kind);
    QLinearGradient fill(0, 0, s, s);
    fill.setColorAt(0, base.lighter(120));
    fill.setColorAt(1, base);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, s, s));
    switch (kind) {
    case Kind::Card:
        drawBadgeCard(p, s);
        break;
    case Kind::Wave:
        drawBadgeWaves(p, s);
        break;
    case Kind::OrangeMoney:
        drawBadgePhone(p, s);
        break;
    default:
        // A mode drawn by no picture of its own shows its glyph ("P" for PayPal).
        drawBadgeLetter(p, s, mode.glyphText());
        break;
    }
    p.end();
    // Set only after painting, because the helpers count in real pixels and a painter opened on an
    // image with a ratio would scale them again. An image of 88 pixels at ratio 2 then shows as
    // 44.
    out.setDevicePixelRatio(pixelRatio);
    return out;
}

} // namespace OperatorBadge
