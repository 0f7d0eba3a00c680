#pragma once

#include <QByteArray>
#include <QImage>

class QWidget;

// A drawn part of a screen as a picture, at a chosen pixel ratio (1 gives
// one image pixel per logical pixel), for label sheets and shared receipts.
namespace WidgetCapture {

// Null when the widget is missing or has no size.
QImage capture(QWidget *widget, double pixelRatio = 1.0);
// The capture encoded as PNG; empty on failure.
QByteArray capturePng(QWidget *widget, double pixelRatio = 1.0);

} // namespace WidgetCapture
