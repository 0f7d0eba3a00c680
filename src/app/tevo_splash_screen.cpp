/*
 * Draws an animated splash whose every frame is computed from elapsed time, not from stored
 * animation state. A ticker requests repaints; paintEvent() asks currentFrame() for the fades,
 * scales and progress of that instant and paints the background, logo, texts and progress line
 * from them. setReady() marks the start of the exit on the same clock, which blurs and fades the
 * scene towards white. When the exit time has passed, tick() stops the ticker and calls the
 * completion callback once.
 */
#include "tevo_splash_screen.h"

#include "ui/app_theme.h"
#include "ui/curves.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {
double clamp01(double v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Gives one element its own share of a longer animation: before `begin` it rests at the curve's
// start, after `end` at its finish. With 0.08 to 0.62, t = 0.35 is halfway, so the curve is read
// at 0.5. `end` must be greater than `begin`. Only the input is clamped, so a curve that
// overshoots still does.
double interval(double t, double begin, double end, const QEasingCurve &curve)
{
    return curve.valueForProgress(clamp01((t - begin) / (end - begin)));
}

// Scales the colour's own alpha instead of replacing it, so a translucent colour stays
// proportionally translucent.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(clamp01(alpha) * color.alphaF()));
    return color;
}

// No live backdrop blur in Qt Widgets: a smooth scale down and up of what
// lies behind gives a close enough look.
QImage roughBlur(const QImage &image, double sigma)
{
    if (sigma < 0.5 || image.isNull())
        return image;
    const double factor = qMax(2.0, sigma);
    // A larger sigma gives a smaller intermediate picture, hence a softer result: 800 pixels at
    // sigma 18 shrink to 45. The added 1 keeps each side at least one pixel.
    const QSize small((image.width() / factor) + 1, (image.height() / factor) + 1);
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void drawStorefront(QPainter &painter, const QRectF &box, const QColor &color)
{
    // A rounded storefront: awning, body, door.
    painter.save();
    QPen pen(color, box.width() * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double w = box.width();
    const double h = box.height();
    const QPointF o = box.topLeft();
    QPainterPath awning;
    awning.moveTo(o + QPointF(0.12 * w, 0.38 * h));
    awning.lineTo(o + QPointF(0.2 * w, 0.15 * h));
    awning.lineTo(o + QPointF(0.8 * w, 0.15 * h));
    awning.lineTo(o + QPointF(0.88 * w, 0.38 * h));
    // Five scallops drawn from right to left, each 0.152 wide with its control point midway. They
    // span 0.88 back to 0.12, which brings the outline to its starting point.
    for (int i = 4; i >= 0; --i)
        awning.quadTo(o + QPointF((0.12 + 0.152 * i + 0.076) * w, 0.5 * h), o + QPointF((0.12 + 0.152 * i) * w, 0.38 * h));
    painter.drawPath(awning);
    painter.drawRoundedRect(QRectF(o + QPointF(0.2 * w, 0.5 * h), QSizeF(0.6 * w, 0.35 * h)), 0.05 * w, 0.05 * w);
    painter.drawLine(o + QPointF(0.5 * w, 0.62 * h), o + QPointF(0.5 * w, 0.85 * h));
    painter.restore();
}
} // namespace

void AuroraPainter::paint(QPainter &painter, const QSizeF &size) const
{
    if (orbFade <= 0)
        return;
    // `ambient` from 0 to 1 is one full turn, so the orbs are back where they began when it wraps
    // and the loop shows no jump.
    const double t = ambient * 2 * M_PI;
    const double s = qMin(size.width(), size.height());
    // Centres are fractions of the width and height, radii of the shorter side; `peak` is the
    // alpha at the centre. At t = 0 the first orb sits at 0.22 of the width and 0.32 of the
    // height.
    const struct {
        QColor color;
        double x, y, radius, peak;
    } orbs[] = {
        {first, 0.22 + 0.06 * qSin(t), 0.28 + 0.04 * qCos(t), 0.42 * s, 0.28},
        {second, 0.78 + 0.05 * qCos(t + 1.2), 0.62 + 0.05 * qSin(t + 0.8), 0.36 * s, 0.22},
        {QColor(Qt::white), 0.5 + 0.08 * qSin(t + 2.1), 0.45 + 0.06 * qCos(t + 1.5), 0.28 * s, 0.08},
    };
    painter.save();
    // Colours are added, so orbs brighten where they overlap instead of covering one another.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    for (const auto &orb : orbs) {
        const QPointF centre(orb.x * size.width(), orb.y * size.height());
        QRadialGradient gradient(centre, orb.radius);
        gradient.setColorAt(0, withAlpha(orb.color, orb.peak * orbFade));
        gradient.setColorAt(1, withAlpha(orb.color, 0));
        painter.setBrush(gradient);
        painter.drawEllipse(centre, orb.radius, orb.radius);
    }
    painter.restore();
}

// Compares all the fields paint() reads; a field added there belongs here too. The size is not
// part of the comparison.
bool AuroraPainter::shouldRepaint(const AuroraPainter &previous) const
{
    return ambient != previous.ambient || orbFade != previous.orbFade || first != previous.first
           || second != previous.second;
}

TevoSplashScreen::TevoSplashScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("splashScreen"));
    // Qt no longer clears the widget before painting, so paintEvent() has to cover every pixel;
    // its full-size background does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // If the picture cannot be loaded, m_logo stays null and paintEvent() draws the storefront
    // instead.
    m_logo.load(QStringLiteral(":/images/qr.png"));
    m_clock.start();
    m_ticker.setInterval(16);
    connect(&m_ticker, &QTimer::timeout, this, &TevoSplashScreen::tick);
    m_ticker.start();
}

QString TevoSplashScreen::tagline()
{
    return QStringLiteral("Vos ventes, votre stock et votre caisse, au même endroit.");
}

int TevoSplashScreen::progressLineWidth(int screenWidth)
{
    // A width of 500 gives 140; from 786 on the line stays at 220.
    return int(qMin(0.28 * screenWidth, 220.0));
}

// The exit starts at the first true and cannot be restarted or called back: a later false changes
// only what isReady() returns.
void TevoSplashScreen::setReady(bool ready)
{
    m_ready = ready;
    if (m_ready && !m_exitStarted) {
        m_exitStarted = true;
        m_exitStartMs = m_clock.elapsed();
    }
}

// Depends on its two arguments alone, so any instant can be computed without waiting for the
// clock. A negative `sinceExitMs` means that the exit has not begun. The bounds below are
// fractions of introMs: the logo grows from 0.08 to 0.62, that is from 168 to 1302 ms.
TevoSplashScreen::Frame TevoSplashScreen::frameAt(qint64 sinceStartMs, qint64 sinceExitMs) const
{
    static const QEasingCurve easeOut = Curves::easeOut();
    static const QEasingCurve easeOutBack = Curves::easeOutBack();
    static const QEasingCurve easeOutCubic = Curves::easeOutCubic();
    static const QEasingCurve easeInOutCubic = Curves::easeInOutCubic();
    const double t = clamp01(double(sinceStartMs) / introMs);
    Frame f;
    f.orbFade = interval(t, 0.00, 0.35, easeOut);
    f.logoScale = 0.55 + 0.45 * interval(t, 0.08, 0.62, easeOutBack);
    f.logoFade = interval(t, 0.08, 0.45, easeOut);
    f.glassFade = interval(t, 0.22, 0.58, easeOut);
    f.titleSlide = 0.35 * (1 - interval(t, 0.32, 0.72, easeOutCubic));
    f.titleFade = interval(t, 0.32, 0.68, easeOut);
    f.subtitleFade = interval(t, 0.42, 0.78, easeOut);
    f.lineProgress = interval(t, 0.50, 1.00, easeInOutCubic);
    // Runs on after the intro has ended and wraps every 9 s: 11250 ms gives 2250 / 9000 = 0.25.
    f.ambient = double(sinceStartMs % ambientMs) / ambientMs;
    f.exit = sinceExitMs < 0 ? 0 : easeInOutCubic.valueForProgress(clamp01(double(sinceExitMs) / exitMs));
    return f;
}

TevoSplashScreen::Frame TevoSplashScreen::currentFrame() const
{
    const qint64 now = m_clock.elapsed();
    return frameAt(now, m_exitStarted ? now - m_exitStartMs : -1);
}

void TevoSplashScreen::tick()
{
    update();
    // The exit ends at the first tick at or after exitMs, so it may run slightly longer, never
    // shorter.
    if (m_exitStarted && !m_exitDone && m_clock.elapsed() - m_exitStartMs >= exitMs) {
        // Flag and ticker are settled before the callback, so it runs once. The callback stays
        // last, since its receiver may dispose of the splash.
        m_exitDone = true;
        m_ticker.stop();
        if (m_onExitComplete)
            m_onExitComplete();
    }
}

void TevoSplashScreen::paintBackground(QPainter &painter, const Frame &f, const QColor &first, const QColor &second)
{
    // Filled at full opacity; only the orbs and the glow fade with the exit, so the picture stays
    // opaque.
    painter.fillRect(rect(), QColor(0x0A, 0x0C, 0x12));
    painter.save();
    painter.setOpacity(1 - f.exit);
    AuroraPainter{f.ambient, f.orbFade, first, second}.paint(painter, size());
    painter.restore();

    // The glow sits 7.5 % of the height above the middle: at a height of 800, at 340 instead of
    // 400.
    const QPointF centre(width() / 2.0, height() / 2.0 - 0.15 * height() / 2.0);
    const double radius = 1.1 * qMin(width(), height()) / 2.0;
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, withAlpha(first, 0.18));
    glow.setColorAt(1, withAlpha(first, 0));
    painter.save();
    painter.setOpacity(0.85 * (1 - f.exit));
    painter.fillRect(rect(), glow);
    painter.restore();
}

void TevoSplashScreen::paintEvent(QPaintEvent *)
{
    const Frame f = currentFrame();
    const QList<QColor> brand = AppTheme::primaryColors();
    const QColor first = brand.value(0);
    // A theme with a single colour uses it for both.
    const QColor second = brand.value(1, first);

    // The background is drawn apart so that the exit and the glass tile can blur it.
    QImage background(size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter bg(&background);
        bg.setRenderHint(QPainter::Antialiasing);
        paintBackground(bg, f, first, second);
    }
    // Grows from 0 to 18 over the exit, so no blurring is done before it.
    const double sigma = 18 * f.exit;
    if (sigma > 0.5)
        background = roughBlur(background, sigma);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(0, 0, background);

    // The centred column: logo, 36, title, 10, subtitle, 8, tagline, 48, line.
    QFont titleFont = font();
    titleFont.setPixelSize(42);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.2);
    QFont subtitleFont = font();
    subtitleFont.setPixelSize(15);
    subtitleFont.setWeight(QFont::Normal);
    subtitleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    QFont taglineFont = font();
    taglineFont.setPixelSize(13);
    taglineFont.setItalic(true);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subtitleHeight = QFontMetricsF(subtitleFont).height();
    const double taglineHeight = QFontMetricsF(taglineFont).height();
    const double logoSize = 168;
    // The final 3 is the thickness of the progress line. This sum must match the steps by which
    // `y` advances below, or the column is no longer centred.
    const double columnHeight = logoSize + 36 + titleHeight + 10 + subtitleHeight + 8 + taglineHeight + 48 + 3;
    double y = (height() - columnHeight) / 2;
    const double cx = width() / 2.0;

    painter.save();
    painter.setOpacity(1 - f.exit);

    // Glass logo.
    {
        painter.save();
        // setOpacity() replaces the value, so the current one is multiplied in to keep the
        // column's fade. With the logo fully shown and the exit at 0.5, this gives 0.5 * 0.55 =
        // 0.275.
        painter.setOpacity(painter.opacity() * f.logoFade * (1 - 0.9 * f.exit));
        const double scale = f.logoScale * (1 + 0.55 * f.exit);
        // The origin moves to the logo's centre first, so that scaling grows it in place.
        // Coordinates up to the matching restore are relative to that centre.
        painter.translate(cx, y + logoSize / 2);
        painter.scale(scale, scale);
        const QRectF tile(-logoSize / 2, -logoSize / 2, logoSize, logoSize);
        // Shadow: the brand colour, soft, slightly inside the tile.
        for (int i = 6; i >= 1; --i) {
            // From 24 down to about 0.7 pixels beyond the tile. The faint layers pile up towards
            // the middle, which makes the edge look soft; each is shifted 8 down.
            const double grow = -4 + i * 56.0 / 12;
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(first, 0.28 / 6));
            painter.drawRoundedRect(tile.adjusted(-grow, -grow + 8, grow, grow + 8), 36 + grow, 36 + grow);
        }
        QPainterPath clip;
        clip.addRoundedRect(tile, 36, 36);
        painter.save();
        painter.setClipPath(clip);
        // Only the part behind the tile is blurred, with a margin for the spread.
        const QRectF source(cx - logoSize / 2 * scale, y + logoSize / 2 - logoSize / 2 * scale, logoSize * scale,
                            logoSize * scale);
        // The copy is taken in widget pixels, so `source` repeats the scaled tile in those
        // coordinates. The intersection keeps it within the background, and is empty when the tile
        // lies wholly outside.
        const QRect area = source.toAlignedRect().adjusted(-44, -44, 44, 44).intersected(background.rect());
        if (!area.isEmpty()) {
            const QImage behind = roughBlur(background.copy(area), 22);
            // `source` is moved into the copy's coordinates, which leaves the margin out of the
            // drawing and keeps the blurred part aligned with what surrounds the tile.
            painter.drawImage(tile, behind, source.translated(-area.topLeft()));
        }
        painter.fillPath(clip, withAlpha(Qt::white, 0.08 * f.glassFade));
        painter.restore();
        const QRectF inner = tile.adjusted(28, 28, -28, -28);
        if (!m_logo.isNull()) {
            // Fits the picture into the 112-pixel inner square without distortion: 200 by 100
            // becomes 112 by 56.
            const QSizeF fitted = QSizeF(m_logo.size()).scaled(inner.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_logo);
        } else {
            drawStorefront(painter, QRectF(inner.center() - QPointF(36, 36), QSizeF(72, 72)), withAlpha(Qt::white, 0.9));
        }
        painter.restore();
    }
    y += logoSize + 36;

    // Title, sliding up from 0.35 of its height.
    painter.save();
    painter.setOpacity(painter.opacity() * f.titleFade);
    painter.setFont(titleFont);
    painter.setPen(withAlpha(Qt::white, 0.96));
    // The slide shifts only the drawn text, not `y`, so the rows below keep their places while the
    // title moves.
    painter.drawText(QRectF(0, y + f.titleSlide * titleHeight, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Tevo"));
    painter.restore();
    y += titleHeight + 10;

    painter.save();
    // Holds until the restore after the progress line, so the tagline and the line fade in
    // together with the subtitle.
    painter.setOpacity(painter.opacity() * f.subtitleFade);
    painter.setFont(subtitleFont);
    painter.setPen(withAlpha(Qt::white, 0.62));
    painter.drawText(QRectF(0, y, width(), subtitleHeight), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Préparation de votre espace…"));
    y += subtitleHeight + 8;
    painter.setFont(taglineFont);
    painter.setPen(withAlpha(Qt::white, 0.42));
    painter.drawText(QRectF(0, y, width(), taglineHeight), Qt::AlignHCenter | Qt::AlignTop, tagline());
    y += taglineHeight + 48;

    // Progress line.
    const double lineWidth = progressLineWidth(width());
    const QRectF track(cx - lineWidth / 2, y, lineWidth, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.12));
    painter.drawRoundedRect(track, 1.5, 1.5);
    // At least 4 % is filled, so a stub of 8.8 pixels shows on a 220-pixel line before the
    // progress begins.
    const double fill = qBound(0.04, f.lineProgress, 1.0) * lineWidth;
    const QRectF bar(track.left(), y, fill, 3);
    for (int i = 4; i >= 1; --i) {
        // Four faint layers, from 8 down to 2 pixels beyond the bar, add up to a glow that is
        // strongest next to it.
        painter.setBrush(withAlpha(first, 0.45 / 4));
        painter.drawRoundedRect(bar.adjusted(-i * 2, -i * 2, i * 2, i * 2), 1.5 + i * 2, 1.5 + i * 2);
    }
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, withAlpha(first, 0.85));
    gradient.setColorAt(1, withAlpha(second, 0.85));
    painter.setBrush(gradient);
    painter.drawRoundedRect(bar, 1.5, 1.5);
    painter.restore();

    painter.restore();

    // Painted after the column's opacity is restored, so the white veil covers everything at its
    // own strength, up to 0.92 at the end of the exit.
    if (f.exit > 0.01)
        painter.fillRect(rect(), withAlpha(Qt::white, 0.92 * f.exit));
}
