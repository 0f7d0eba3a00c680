#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The Material shades the statistics screen marks its meanings with.
namespace AnalyticsColors {
inline const QColor green400{0x66, 0xBB, 0x6A}, green600{0x43, 0xA0, 0x47}, green700{0x38, 0x8E, 0x3C};
inline const QColor red100{0xFF, 0xCD, 0xD2}, red400{0xEF, 0x53, 0x50}, red600{0xE5, 0x39, 0x35}, red700{0xD3, 0x2F, 0x2F};
inline const QColor orange{0xFF, 0x98, 0x00}, orange600{0xFB, 0x8C, 0x00}, orange700{0xF5, 0x7C, 0x00},
    orange800{0xEF, 0x6C, 0x00};
inline const QColor purple{0x9C, 0x27, 0xB0}, purple400{0xAB, 0x47, 0xBC}, purple600{0x8E, 0x24, 0xAA},
    purple700{0x7B, 0x1F, 0xA2};
inline const QColor teal700{0x00, 0x79, 0x6B}, indigo{0x3F, 0x51, 0xB5}, amber{0xFF, 0xC1, 0x07},
    amber700{0xFF, 0xA0, 0x00};
inline const QColor grey600{0x75, 0x75, 0x75}, brown400{0x8D, 0x6E, 0x63}, blueGrey400{0x78, 0x90, 0x9C};
// The dark (700) shade of a standard swatch, the colour itself otherwise.
QColor dark(const QColor &accent);
} // namespace AnalyticsColors

// The cards of the statistics views.
namespace AnalyticsCards {

// A large figure card: icon tile, badge with a trend arrow (up for a trend
// of 0 or more), the value, the title and a caption chip.
QWidget *mainStatCard(const QColor &accent, int delayMs, const QColor &from, const QColor &to, const QString &icon,
                      const QString &badge, double trend, const QString &caption, const QString &title,
                      const QString &value);
// A figure card: icon tile, value, title and a caption chip.
QWidget *animatedStatCard(const QColor &accent, int delayMs, const QColor &from, const QColor &to, const QString &icon,
                          const QString &chip, const QString &title, const QString &value);
// The opening line of a section: a tinted icon tile and a bold title.
QWidget *sectionHeader(const QString &title, const QString &icon, const QColor &colour);
// Two widgets side by side, equal widths, `gap` pixels apart.
QWidget *pair(QWidget *left, QWidget *right, int gap = 12);

} // namespace AnalyticsCards
