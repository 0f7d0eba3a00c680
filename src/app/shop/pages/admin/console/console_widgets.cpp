#include "shop/pages/admin/console/console_widgets.h"

#include <QLabel>

namespace ConsoleWidgets {

QLabel *label(const QString &text, int pointSize, bool bold, const QColor &color)
{
    auto *result = new QLabel(text);
    QFont font = result->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    result->setFont(font);
    result->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return result;
}

QLabel *iconTile(const QString &icon, const QColor &color, int size, int pointSize)
{
    QLabel *tile = label(icon, pointSize, false, color);
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px;")
                            .arg(QColor(color.red(), color.green(), color.blue(), 38).name(QColor::HexArgb), color.name()));
    return tile;
}

} // namespace ConsoleWidgets
