#pragma once

#include "common/product_image.h"

#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QTimer;

// Small widgets the counter's views share.
namespace VenteWidgets {

// The brand gradient as a style-sheet brush.
QString gradientCss();
// A round or square icon button.
QPushButton *iconButton(int icon, const QColor &color, const QString &background, int size, bool round,
                        const QString &objectName, QWidget *parent);

} // namespace VenteWidgets

// A bar painted with the brand gradient.
class GradientBar : public QWidget
{
    Q_OBJECT
public:
    explicit GradientBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A frame that is one tap target.
class ClickableFrame : public QFrame
{
    Q_OBJECT
public:
    explicit ClickableFrame(QWidget *parent = nullptr) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// A button that also tells a long press (500 ms) apart from a tap.
class LongPressButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;
    explicit LongPressButton(QWidget *parent = nullptr);

signals:
    void tapped();
    void longPressed();

private:
    QTimer *m_timer = nullptr;
    bool m_long = false;
};

// A circular spinner (a turning arc).
class Spinner : public QWidget
{
    Q_OBJECT
public:
    Spinner(int size, double stroke, const QColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_angle = 0;
    double m_stroke;
    QColor m_color;
};
