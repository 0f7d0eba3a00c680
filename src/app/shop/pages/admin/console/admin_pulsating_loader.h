#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// The console's waiting emblem: two discs in the primary colour pulse in
// scale (0.85 to 1.15) and opacity (0.2 to 0.5), back and forth, 1.5 s each
// way on an ease-in-out curve, behind a spinning ring and the
// administration glyph. 80 pixels square on a desktop, 70 otherwise.
class PulsatingLoaderWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int halfCycleMs = 1500;

    explicit PulsatingLoaderWidget(bool desktop, QWidget *parent = nullptr);

    double pulse() const;   // 0.85 … 1.15
    double opacity() const; // 0.2 … 0.5

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_desktop;
    QVariantAnimation *m_controller = nullptr;
    QTimer *m_spin = nullptr;
    QElapsedTimer m_clock;
};
