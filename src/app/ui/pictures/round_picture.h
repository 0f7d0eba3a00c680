#pragma once

#include <QImage>
#include <QWidget>

// A picture cropped to fill a white disc (logos, avatars); the bare disc
// while it has none.
class RoundPicture : public QWidget
{
    Q_OBJECT
public:
    explicit RoundPicture(QWidget *parent = nullptr) : QWidget(parent) {}

    void setImage(const QImage &image);
    bool showsImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
