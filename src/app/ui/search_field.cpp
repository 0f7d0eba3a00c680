/*
 * Builds a line edit whose leading icon is painted at construction, so the icon keeps the hint
 * colour of the mode in force at that moment.
 */
#include "ui/search_field.h"

#include "common/app_theme.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A magnifier drawn in the hint colour of the current mode.
QIcon searchFieldGlyph()
{
    const qreal ratio = 2.0;
    // 18 by 18 logical pixels at ratio 2 make a 36 by 36 bitmap; the drawing below stays in
    // logical units.
    QPixmap pixmap(QSize(18, 18) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppTheme::color(ColorRole::HintText), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawEllipse(QRectF(2.5, 2.5, 9, 9));
    p.drawLine(QPointF(10.5, 10.5), QPointF(15.5, 15.5));
    return QIcon(pixmap);
}

} // namespace

SearchField::SearchField(const QString &placeholder, QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setClearButtonEnabled(true);
    addAction(searchFieldGlyph(), QLineEdit::LeadingPosition);
}
