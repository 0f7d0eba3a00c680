/*
 * Builds the program's window and brings it on screen in two steps. The constructor leaves it
 * fully transparent; present() shows it and queues enterFullScreenAndFadeIn(), which raises the
 * opacity to 1. Without present() nothing is ever seen.
 */
#include "main_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QPalette>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

QEasingCurve MainWindow::fadeInCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The start (0, 0) is implicit. The points given are two control points and the end, which
    // must be (1, 1) for the fade to reach full opacity.
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QIcon MainWindow::applicationIcon()
{
    return QIcon::fromTheme(QStringLiteral(TEVO_APP_ID), QIcon(QStringLiteral(":/tevo/tevo.svg")));
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    // The task bar and the window switcher name the program by this.
    setWindowTitle(QStringLiteral("Tevo"));
    setWindowIcon(applicationIcon());

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, backgroundColor());
    setPalette(palette);
    setAutoFillBackground(true);

    setMinimumSize(minimumWidthPx, minimumHeightPx);

    // Without a primary screen the window keeps its default geometry, bounded by the minimum size.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());

    setWindowOpacity(0.0);

    // Full screen leaves no title bar to close: the desktop's own key.
    m_quit = new QAction(QStringLiteral("Quitter"), this);
    m_quit->setObjectName(QStringLiteral("quitAction"));
    // The desktop's own quit keys, and Ctrl+Q where the platform names none.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)))
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcuts(keys);
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only once its action belongs to a widget, and no menu holds this one.
    addAction(m_quit);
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
    // Emitted as the fade begins, not when it ends 580 ms later.
    emit presented();
}
