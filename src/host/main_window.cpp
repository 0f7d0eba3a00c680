#include "main_window.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

QEasingCurve MainWindow::fadeInCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    // No title where the window manager lets us hide it.
    setWindowTitle(QString());

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, backgroundColor());
    setPalette(palette);
    setAutoFillBackground(true);

    setMinimumSize(minimumWidthPx, minimumHeightPx);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());

    setWindowOpacity(0.0);
}

void MainWindow::present()
{
    show();
    QTimer::singleShot(0, this, &MainWindow::enterFullScreenAndFadeIn);
}

void MainWindow::enterFullScreenAndFadeIn()
{
    if (!windowState().testFlag(Qt::WindowFullScreen))
        showFullScreen();

    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(fadeInMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(fadeInCurve());
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
    emit presented();
}
