#include "support/theme_check.h"

#include "ui/modal_layer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double checkLuminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double checkContrast(QRgb a, QRgb b)
{
    const double la = checkLuminance(a), lb = checkLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString checkName(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    return name;
}

QString checkText(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->pixmap().isNull() && l->movie() == nullptr ? l->text() : QString();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text().isEmpty() ? e->placeholderText() : e->text();
    return {};
}

// A colour emoji is a picture in its own colours: no mode changes them.
bool checkIsEmoji(const QString &text)
{
    const QList<uint> points = text.trimmed().toUcs4();
    if (points.isEmpty())
        return false;
    for (const uint c : points)
        if (c < 0x1F000 && c != 0xFE0F && c != 0x200D)
            return false;
    return true;
}

bool checkNear(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// The pixels of `area` that belong to the widget. A widget with rounded
// corners lets what lies under it show in them: that colour is not its
// text's ink, nor are the blends along the curve. So wherever a corner
// holds another colour than the fill, what is not the fill and is connected
// to the corner within a corner square (as large as a radius can be, at
// most a quarter of the width and half of the height) is left out. A text
// inside the fill is cut off from the corner by the fill and stays.
QList<QRgb> checkPixelsOfText(const QImage &window, const QRect &area)
{
    const int w = area.width(), h = area.height();
    auto at = [&](int x, int y) {
        return reinterpret_cast<const QRgb *>(window.constScanLine(area.top() + y))[area.left() + x] | 0xFF000000u;
    };
    QHash<QRgb, int> counts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ++counts[at(x, y)];
    QRgb fill = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), fill = it.key();

    const int side = std::max(1, std::min(w / 4, h / 2));
    std::vector<char> out(size_t(w) * size_t(h), 0);
    const QPoint corners[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    for (const QPoint corner : corners) {
        if (checkNear(at(corner.x(), corner.y()), fill))
            continue;
        const QRect square(corner.x() == 0 ? 0 : w - side, corner.y() == 0 ? 0 : h - side, side, side);
        QList<QPoint> todo{corner};
        out[size_t(corner.y()) * w + corner.x()] = 1;
        while (!todo.isEmpty()) {
            const QPoint p = todo.takeLast();
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint q = p + step;
                if (!square.contains(q) || out[size_t(q.y()) * w + q.x()] || checkNear(at(q.x(), q.y()), fill))
                    continue;
                out[size_t(q.y()) * w + q.x()] = 1;
                todo << q;
            }
        }
    }
    QList<QRgb> pixels;
    pixels.reserve(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!out[size_t(y) * w + x])
                pixels << at(x, y);
    return pixels;
}

} // namespace

void applyThemeForTest(ThemeMode mode)
{
    if (AppTheme::themeMode() != mode)
        AppTheme::toggleDarkMode();
    AppTheme::applyToApplication();
    QApplication::processEvents();
}

QStringList unreadableTexts(QWidget *root, double least)
{
    QStringList found;
    if (!root)
        return found;
    const QImage window = root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = window.devicePixelRatio();
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // With a modal layer open, what lies under its veil is meant to fade:
    // only the topmost layer's texts count.
    const ModalLayer *top = nullptr;
    for (const ModalLayer *layer : root->findChildren<ModalLayer *>())
        if (layer->isVisibleTo(root) && !layer->isClosing())
            top = layer;
    for (QWidget *w : widgets) {
        // A control that is off is meant to read as off.
        if (!w->isVisibleTo(root) || !w->isEnabled() || checkText(w).trimmed().isEmpty() || checkIsEmoji(checkText(w)))
            continue;
        if (top && !top->isAncestorOf(w))
            continue;
        // Only the part a scroll area or a parent leaves in view.
        const QRect local = w->isVisible() ? w->visibleRegion().boundingRect() : w->rect();
        // A text cut by the edge of a scroll area shows only part of its
        // glyphs: its colours say nothing about how it reads.
        if (local.isEmpty() || local.height() < w->height())
            continue;
        const QRect area(w->mapTo(root, local.topLeft()) * ratio, local.size() * ratio);
        const QRect inside = area.intersected(window.rect());
        if (inside.width() < 4 || inside.height() < 4)
            continue;
        const QList<QRgb> pixels = checkPixelsOfText(window, inside);
        // What lies behind is the colour most of the area holds; the ink is
        // the colour furthest from it.
        QHash<QRgb, int> counts;
        for (const QRgb p : pixels)
            ++counts[p];
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most)
                most = it.value(), background = it.key();
        QRgb ink = background;
        double furthest = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double c = checkContrast(background, it.key());
            if (c > furthest)
                furthest = c, ink = it.key();
        }
        if (furthest < least)
            found << QStringLiteral("%1 \"%2\": %3 on %4 (%5)")
                         .arg(checkName(w), checkText(w).left(40), QColor(ink).name(), QColor(background).name())
                         .arg(furthest, 0, 'f', 2);
    }
    return found;
}
