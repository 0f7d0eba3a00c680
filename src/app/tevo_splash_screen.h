#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

// The animated splash shown while the application starts: orbs drifting on
// the dark background, the glass logo, the name, a subtitle and a progress
// line. Once `ready` turns true it plays its exit and calls onExitComplete.
class TevoSplashScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int introMs = 2100;
    static constexpr int ambientMs = 9000;
    static constexpr int exitMs = 880;

    explicit TevoSplashScreen(QWidget *parent = nullptr);

    void setReady(bool ready);
    bool isReady() const { return m_ready; }
    bool exitStarted() const { return m_exitStarted; }
    void setOnExitComplete(std::function<void()> callback) { m_onExitComplete = std::move(callback); }

    // The values of the current frame (tests and painting).
    struct Frame {
        double orbFade = 0, logoScale = 0.55, logoFade = 0, glassFade = 0;
        double titleSlide = 0.35, titleFade = 0, subtitleFade = 0, lineProgress = 0;
        double ambient = 0, exit = 0; // exit after its ease in-out curve
    };
    Frame frameAt(qint64 sinceStartMs, qint64 sinceExitMs) const;
    Frame currentFrame() const;

    static int progressLineWidth(int screenWidth);
    static QString tagline();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();
    void paintBackground(QPainter &painter, const Frame &frame, const QColor &first, const QColor &second);

    QElapsedTimer m_clock;
    qint64 m_exitStartMs = -1;
    bool m_ready = false;
    bool m_exitStarted = false;
    bool m_exitDone = false;
    QTimer m_ticker;
    std::function<void()> m_onExitComplete;
    QImage m_logo;
};

// The orbs behind the splash: three soft circles, added to what is below.
struct AuroraPainter {
    double ambient = 0;
    double orbFade = 0;
    QColor first;
    QColor second;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const AuroraPainter &previous) const;
};
