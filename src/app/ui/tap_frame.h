#pragma once

#include <QFrame>
#include <functional>

// A card or row that runs an action when it is tapped (pressed and
// released with the left button inside it). Without an action it is a
// plain frame.
class TapFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TapFrame(std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};
