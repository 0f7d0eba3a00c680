#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <optional>

class QSvgRenderer;

// A customer's picture in a disc: the picture value a customer slot list
// carries (bytes, or a base64 text), else the default avatar
// "images/avatar.svg". The checkout never fetches a picture from the
// service: a file name or an address shows the default avatar.
class CustomerAvatar : public QWidget
{
    Q_OBJECT
public:
    enum class Shown { OwnPicture, DefaultAvatar, Placeholder };

    CustomerAvatar(const QVariant &picture, int diameter, QWidget *parent = nullptr);

    Shown shown() const { return m_shown; }

    // The bytes a picture value stands for; none when the default avatar
    // shows (no picture, "default.png", a short text, not base64).
    static std::optional<QByteArray> pictureBytes(const QVariant &value);
    // The same drawing as a pixmap (for a button's icon).
    static QPixmap pixmap(const QVariant &picture, int diameter);

    static QString defaultAsset();
    // Another file for the default avatar (tests take it away); empty: back.
    static void setDefaultAssetForTesting(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintInto(QPainter &painter, const QRectF &frame) const;

    QImage m_picture;
    QSvgRenderer *m_default = nullptr;
    Shown m_shown = Shown::Placeholder;
};
