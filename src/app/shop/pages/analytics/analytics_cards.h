#pragma once

#include "ui/app_theme.h"

#include <QColor>
#include <QString>

class QWidget;

// The Material shades the statistics screen marks its meanings with.
namespace AnalyticsColors {
inline const QColor green400 = AppTheme::hue(Hue::Green, 400), green600 = AppTheme::hue(Hue::Green, 600),
                    green700 = AppTheme::hue(Hue::Green, 700);
inline const QColor red100 = AppTheme::hue(Hue::Red, 100), red400 = AppTheme::hue(Hue::Red, 400),
                    red600 = AppTheme::hue(Hue::Red, 600), red700 = AppTheme::hue(Hue::Red, 700),
                    red800 = AppTheme::hue(Hue::Red, 800);
inline const QColor orange = AppTheme::hue(Hue::Orange), orange600 = AppTheme::hue(Hue::Orange, 600),
                    orange700 = AppTheme::hue(Hue::Orange, 700), orange800 = AppTheme::hue(Hue::Orange, 800);
inline const QColor purple = AppTheme::hue(Hue::Purple), purple400 = AppTheme::hue(Hue::Purple, 400),
                    purple600 = AppTheme::hue(Hue::Purple, 600), purple700 = AppTheme::hue(Hue::Purple, 700);
inline const QColor teal700 = AppTheme::hue(Hue::Teal, 700), indigo = AppTheme::hue(Hue::Indigo),
                    amber = AppTheme::hue(Hue::Amber), amber700 = AppTheme::hue(Hue::Amber, 700);
inline const QColor grey600 = AppTheme::hue(Hue::Grey, 600), brown400 = AppTheme::hue(Hue::Brown, 400),
                    blueGrey400 = AppTheme::hue(Hue::BlueGrey, 400);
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
// A pale chip of `fill`'s colour at `alpha` whose text is `ink`, made
// readable on it; edged with `fill` at `edgeAlpha` when above 0.
void chip(QWidget *chip, const QColor &ink, const QColor &fill, qreal alpha, qreal radius, qreal edgeAlpha = 0);
// Two widgets side by side, equal widths, `gap` pixels apart.
QWidget *pair(QWidget *left, QWidget *right, int gap = 12);

} // namespace AnalyticsCards
