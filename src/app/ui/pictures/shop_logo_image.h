#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;
class QVariantAnimation;

// The shop's logo from a file on the service. The stored reference is a
// file name or partial path and the service has kept logos in several
// folders over time, so the candidate addresses are tried one after the
// other (through the network image cache, "Accept: image/*"), ending on the
// placeholder when none loads.
class ShopLogoNetworkImage : public QWidget
{
    Q_OBJECT
public:
    enum class Shown { Loading, Logo, Placeholder };

    explicit ShopLogoNetworkImage(const QString &logo, QWidget *parent = nullptr);

    // A new reference starts over from its first candidate.
    void setLogo(const QString &logo);
    QString logo() const { return m_logo; }

    QStringList urls() const { return m_urls; }
    int candidateIndex() const { return m_index; }
    Shown shown() const { return m_shown; }

signals:
    void settled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadCandidate();

    QString m_logo;
    QStringList m_urls;
    int m_index = 0;
    int m_generation = 0;
    Shown m_shown = Shown::Loading;
    QImage m_picture;
    QVariantAnimation *m_spin = nullptr;
};

// The placeholder: light grey with the application's own drawing
// ("images/default.svg") covering the box.
void paintShopLogoPlaceholder(QPainter &painter, const QRectF &box);
QWidget *shopLogoPlaceholder(QWidget *parent = nullptr);
