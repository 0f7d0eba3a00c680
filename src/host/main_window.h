#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QIcon>
#include <QMainWindow>

class QAction;
class QPropertyAnimation;

// The one window of the program, titled "Tevo" with the application's icon:
// dark, at least 1000 × 700, as large as the primary screen, then full
// screen with a fade-in.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int minimumWidthPx = 1000;
    static constexpr int minimumHeightPx = 700;
    static constexpr int fadeInMs = 580;
    static QColor backgroundColor() { return QColor(0x0A, 0x0C, 0x12); }
    // The ease-out timing curve: cubic Bézier (0, 0) (0.58, 1).
    static QEasingCurve fadeInCurve();
    // The installed theme's icon, else the one built into the program.
    static QIcon applicationIcon();

    explicit MainWindow(QWidget *parent = nullptr);

    // Shows the window invisible; on the next turn of the event loop it goes
    // full screen (unless it already is) and fades in.
    void present();

    QPropertyAnimation *fadeInAnimation() const { return m_fade; }
    // "Quitter" (Ctrl+Q, and the desktop's quit keys): closes the window as the window manager does, so
    // the program ends by the one road that keeps what is queued.
    QAction *quitAction() const { return m_quit; }

signals:
    void presented();

private:
    void enterFullScreenAndFadeIn();

    QPropertyAnimation *m_fade = nullptr;
    QAction *m_quit = nullptr;
};
