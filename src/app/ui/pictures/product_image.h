#pragma once

#include "common/product_image_rules.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

class AllProduct;
class QPainter;
class QVariantAnimation;

// The loading ring of the picture views: a turning arc in the brand colour
// as it reads on a surface of the mode, stroke 2, over the box it is
// painted in.
namespace LoadingRing {
// A looping angle (0 to 360 each second) that repaints `view`.
QVariantAnimation *create(QWidget *view);
void paint(QPainter &painter, const QPointF &centre, const QVariantAnimation *spin);
} // namespace LoadingRing

// A product's picture wherever a product is shown: inline data decoded once
// and cached, else the picture on the service through the network image
// cache (placeholder while it loads, fade-in), falling back to the default
// product picture and then to a drawn default box: at most two requests for
// a picture that fails. Pictures decode off the UI thread at display size.
class ProductImage : public QWidget
{
    Q_OBJECT
public:
    struct Arguments {
        QString image;
        QString pid;
        ImageFit fit = ImageFit::Cover;
        std::optional<double> width; // logical pixels; nothing: the widget's size
        std::optional<double> height;
        std::optional<QString> urlOverride;
        std::optional<QString> imageCacheKey;
        FilterQuality filterQuality = FilterQuality::Medium;
    };
    // What the view shows (tests, and callers that want to know).
    enum class Shown { Nothing, Memory, Placeholder, Network, DefaultBox, Fallback };

    static constexpr int fadeInMs = 220;

    explicit ProductImage(const Arguments &arguments, QWidget *parent = nullptr);
    // The usual call: the product's picture field, id and version tag.
    static ProductImage *forProduct(const AllProduct &product, ImageFit fit, QWidget *parent = nullptr);

    // Loads again only when the picture, the id, the override or the tag changed.
    void setArguments(const Arguments &arguments);
    const Arguments &arguments() const { return m_args; }

    Shown shown() const { return m_shown; }
    bool hasPicture() const { return !m_picture.isNull(); }
    // The address requested by this view (not by its fallback), empty when none.
    QString requestedUrl() const { return m_requestedUrl; }
    // Callers whose cards have round corners clip the picture to them.
    void setCornerRadius(double radius);

    // The inner view drawing the default product picture after a failure.
    ProductImage *fallback() const { return m_fallback; }

signals:
    // The picture, the default box or the fallback is in place.
    void settled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadImage();
    void startNetwork();
    void decode(const QByteArray &bytes, Shown whenDone);
    void showFallback();
    QSize boxSize() const;
    void paintDefaultBox(QPainter &painter);
    void paintPlaceholder(QPainter &painter);

    Arguments m_args;
    std::optional<QByteArray> m_decodedBytes; // inline route
    QImage m_picture;
    Shown m_shown = Shown::Nothing;
    QString m_requestedUrl;
    QPointer<ProductImage> m_fallback;
    QVariantAnimation *m_fade = nullptr;
    QVariantAnimation *m_spin = nullptr;
    double m_opacity = 1.0;
    double m_radius = 0;
    int m_generation = 0;
};
