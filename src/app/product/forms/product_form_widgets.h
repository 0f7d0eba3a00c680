#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

// Small pieces the product screens share.
namespace ProductFormWidgets {

// A title bar in the brand gradient with a white back arrow ("backButton").
QWidget *titleBar(const QString &title, std::function<void()> onBack, QLabel **titleLabel = nullptr);
// A round icon button in the brand gradient with a tooltip.
QPushButton *gradientButton(const QString &objectName, const QString &glyph, const QString &tooltip);
// An on/off switch.
QCheckBox *toggle(const QString &objectName, const QColor &accent);
// The label shown under an input when its check fails ("<name>Error").
QLabel *errorLabel(const QString &objectName);

// A picture cropped into a circle of `side`, or the default box on grey.
QPixmap circlePhoto(const QString &path, int side);
// The restaurant menu categories, in selector order.
const QStringList &menuCategories();

} // namespace ProductFormWidgets
