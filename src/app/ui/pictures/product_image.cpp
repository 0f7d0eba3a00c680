/*
 * Shows a product's picture by trying sources in order: cached or inline bytes, the network, an
 * inner view with the default picture, and at last a drawn bag. loadImage picks the route, decode
 * turns bytes into an image on a worker thread, and m_shown records what paintEvent has to draw.
 * Network answers and finished decodes arrive later, so each carries the value of m_generation it
 * started with and is dropped when loadImage has run since. The widget's state is touched on the
 * UI thread alone; the worker gets copies.
 */
#include "ui/pictures/product_image.h"

#include "common/product_image_cache.h"
#include "common/request_helpers.h"
#include "models/product_record.h"
#include "platform/image_cache/network_image_cache.h"
#include "ui/app_theme.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace LoadingRing {

// The animation belongs to the view and is returned stopped; the caller starts it. Each new value
// merely asks for a repaint, and paint reads the current angle from the animation itself.
QVariantAnimation *create(QWidget *view)
{
    auto *spin = new QVariantAnimation(view);
    spin->setStartValue(0);
    spin->setEndValue(360);
    spin->setDuration(1000);
    spin->setLoopCount(-1);
    QObject::connect(spin, &QVariantAnimation::valueChanged, view, qOverload<>(&QWidget::update));
    return spin;
}

void paint(QPainter &painter, const QPointF &centre, const QVariantAnimation *spin)
{
    painter.setPen(QPen(AppTheme::color(ColorRole::Accent), 2, Qt::SolidLine, Qt::RoundCap));
    const int angle = spin && spin->currentValue().isValid() ? spin->currentValue().toInt() : 0;
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // negated start makes the ring turn clockwise: at 90 the arc of 270 degrees starts at six
    // o'clock.
    painter.drawArc(QRectF(centre.x() - 11, centre.y() - 11, 22, 22), -angle * 16, 270 * 16);
}

} // namespace LoadingRing

namespace {
// Runs on a worker thread, so it works from its arguments alone. Without a requested side, or when
// the format does not tell its size, the picture is decoded at full size.
QImage decodeAt(const QByteArray &bytes, std::optional<int> width, std::optional<int> height, ImageFit fit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (width || height)) {
        QSize target;
        if (width && height) {
            const QSize box(*width, *height);
            // The expanded size covers the box on both sides, so the later drawing need not
            // enlarge it: 4000 x 3000 for a box of 400 x 400 decodes at 533 x 400. Fill distorts
            // anyway and takes the box as it is.
            target = fit == ImageFit::Fill ? box : full.scaled(box, Qt::KeepAspectRatioByExpanding);
        } else if (width) {
            // The other side follows from the proportions and is kept at 1 or more: 4000 x 3 at
            // width 200 gives 0.15, which would round to an empty size.
            target = QSize(*width, std::max(1, int(std::lround(double(full.height()) * *width / full.width()))));
        } else {
            target = QSize(std::max(1, int(std::lround(double(full.width()) * *height / full.height()))), *height);
        }
        // Never decode larger than the file holds.
        if (target.width() < full.width() || target.height() < full.height())
            reader.setScaledSize(target);
    }
    return reader.read();
}
} // namespace

ProductImage::ProductImage(const Arguments &arguments, QWidget *parent) : QWidget(parent), m_args(arguments)
{
    setObjectName(QStringLiteral("productImage"));
    // An infinite width or height sets no minimum here, and boxSize then uses the widget's own
    // side.
    if (m_args.width && std::isfinite(*m_args.width))
        setMinimumWidth(int(*m_args.width));
    if (m_args.height && std::isfinite(*m_args.height))
        setMinimumHeight(int(*m_args.height));
    // Loading starts in the constructor. With neither inline bytes nor an address the view has
    // settled before a caller can connect to the signal, so shown() is the way to learn it.
    loadImage();
}

ProductImage *ProductImage::forProduct(const AllProduct &product, ImageFit fit, QWidget *parent)
{
    Arguments args;
    args.image = product.image.value_or(QString());
    args.pid = product.pid.value_or(QString());
    args.fit = fit;
    args.imageCacheKey = ProductImageRules::versionTag(product);
    return new ProductImage(args, parent);
}

// The inner view paints itself over this one, so it needs the radius too; showFallback hands it to
// an inner view created later.
void ProductImage::setCornerRadius(double radius)
{
    m_radius = radius;
    if (m_fallback)
        m_fallback->setCornerRadius(radius);
    update();
}

void ProductImage::setArguments(const Arguments &arguments)
{
    const bool reload = arguments.image != m_args.image || arguments.pid != m_args.pid
        || arguments.urlOverride != m_args.urlOverride || arguments.imageCacheKey != m_args.imageCacheKey;
    // Stored before loadImage, which reads m_args. A change of fit, size or filter quality alone
    // repaints the picture already decoded.
    m_args = arguments;
    if (reload)
        loadImage();
    else
        update();
}

void ProductImage::loadImage()
{
    ++m_generation; // answers for earlier arguments are dropped
    // Deleted at once, so the old default picture does not stay above the new content; the
    // QPointer becomes null by itself.
    if (m_fallback)
        delete m_fallback.data();
    m_requestedUrl.clear();
    // An override bypasses the inline bytes and their cache. This is also how the inner fallback
    // view goes straight to the network.
    if (!m_args.urlOverride) {
        const QString key = ProductImageRules::memoryCacheKey(m_args.pid, m_args.image, m_args.imageCacheKey);
        std::optional<QByteArray> bytes = ProductImageCache::value(key);
        if (!bytes) {
            bytes = ProductImageRules::tryDecodeBase64(m_args.image);
            if (bytes && !bytes->isEmpty())
                ProductImageCache::insert(key, *bytes);
        }
        // Empty bytes count as no inline picture: they are not put in the cache, and the network
        // is tried next.
        if (bytes && !bytes->isEmpty()) {
            m_decodedBytes = bytes;
            decode(*bytes, Shown::Memory);
            return;
        }
    }
    m_decodedBytes.reset();
    startNetwork();
}

void ProductImage::startNetwork()
{
    const std::optional<QString> url = m_args.urlOverride
        ? m_args.urlOverride
        : ProductImageRules::resolveUrl(m_args.image.trimmed(), m_args.pid.trimmed());
    if (!url || url->isEmpty()) {
        m_picture = QImage();
        m_shown = Shown::DefaultBox;
        update();
        emit settled();
        return;
    }
    // The address sent carries the cache buster, while the cache key is derived from the plain
    // address and the tag.
    m_requestedUrl = ProductImageRules::networkUrlWithCacheBuster(*url, m_args.imageCacheKey);
    const QString key = ProductImageRules::networkCacheKey(*url, m_args.imageCacheKey);
    // A network picture already on show stays in place until the new one has been decoded; from
    // other states the view goes to the placeholder.
    if (m_shown != Shown::Network || m_picture.isNull())
        m_shown = Shown::Placeholder;
    if (!m_spin)
        m_spin = LoadingRing::create(this);
    if (m_shown == Shown::Placeholder)
        m_spin->start();
    update();
    const int generation = m_generation;
    QPointer<ProductImage> self(this);
    // If this request left with generation 3 and new arguments have since raised it to 4, its
    // answer is ignored, so a slow old picture cannot replace a newer one.
    NetworkImageCache::instance().load(QUrl(m_requestedUrl), key, {}, this,
                                       [self, generation](const NetworkImageCache::Result &result) {
        if (!self || self->m_generation != generation)
            return;
        if (result.ok())
            self->decode(result.bytes, Shown::Network);
        else
            self->showFallback();
    });
}

// Reached when a download fails or its bytes do not decode. The first failure creates an inner
// view for the default picture; when that view fails in turn it ends at the drawn box, so no
// further views are nested.
void ProductImage::showFallback()
{
    if (m_spin)
        m_spin->stop();
    m_picture = QImage();
    // Compares the beginning only, since m_requestedUrl went through the cache buster and may
    // differ from the plain default address.
    if (m_requestedUrl.startsWith(ProductImageRules::defaultPictureUrl())) {
        m_shown = Shown::DefaultBox;
        update();
        emit settled();
        return;
    }
    Arguments inner = m_args;
    inner.image.clear();
    inner.urlOverride = ProductImageRules::defaultPictureUrl();
    auto *fallback = new ProductImage(inner, this);
    fallback->setObjectName(QStringLiteral("productImageFallback"));
    fallback->setCornerRadius(m_radius);
    fallback->setGeometry(rect());
    // A child added to a parent that is already visible stays hidden until shown explicitly.
    fallback->show();
    m_fallback = fallback;
    m_shown = Shown::Fallback;
    // This view does not emit settled here; it passes on the signal of the inner view once that
    // has its picture or its box.
    connect(fallback, &ProductImage::settled, this, &ProductImage::settled);
    update();
}

// A finite requested side wins over the widget's, each side on its own, and fractions are cut off:
// 120.7 becomes 120.
QSize ProductImage::boxSize() const
{
    const double w = m_args.width && std::isfinite(*m_args.width) ? *m_args.width : width();
    const double h = m_args.height && std::isfinite(*m_args.height) ? *m_args.height : height();
    return QSize(int(w), int(h));
}

void ProductImage::decode(const QByteArray &bytes, Shown whenDone)
{
    const QSize box = boxSize();
    std::optional<double> w = m_args.width;
    std::optional<double> h = m_args.height;
    // Sides that were not requested come from the current box; a side of zero stays unset, so it
    // does not limit the decoding.
    if (!w && box.width() > 0)
        w = box.width();
    if (!h && box.height() > 0)
        h = box.height();
    const auto [cacheWidth, cacheHeight] = ProductImageRules::decodeCachePixels(w, h, m_args.fit, devicePixelRatioF());
    const ImageFit fit = m_args.fit;
    const int generation = m_generation;
    QPointer<ProductImage> self(this);
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, generation, whenDone] {
        // Deferred because the watcher is still emitting this signal; its result can therefore
        // still be read below.
        watcher->deleteLater();
        if (!self || self->m_generation != generation)
            return;
        const QImage image = watcher->result();
        // A download that is not a picture, such as an error page, counts as a failure and leads
        // to the default picture.
        if (image.isNull() && whenDone == Shown::Network) {
            self->showFallback();
            return;
        }
        if (self->m_spin)
            self->m_spin->stop();
        // Inline bytes that are not a picture leave the box empty.
        self->m_picture = image;
        self->m_shown = whenDone;
        if (whenDone == Shown::Network) {
            // The fade is created once and restarted for later pictures. Opacity goes to 0 before
            // the start, so the new picture does not flash at full strength first.
            if (!self->m_fade) {
                self->m_fade = new QVariantAnimation(self);
                self->m_fade->setStartValue(0.0);
                self->m_fade->setEndValue(1.0);
                self->m_fade->setDuration(fadeInMs);
                connect(self->m_fade, &QVariantAnimation::valueChanged, self, [raw = self.data()](const QVariant &v) {
                    raw->m_opacity = v.toDouble();
                    raw->update();
                });
            }
            self->m_opacity = 0;
            self->m_fade->start();
        } else {
            self->m_opacity = 1;
        }
        self->update();
        emit self->settled();
    });
    // The future is set after the connection, so even a decode that ends at once is noticed. The
    // worker holds its own copies and can finish after the view is gone.
    watcher->setFuture(QtConcurrent::run(
        [bytes, cacheWidth, cacheHeight, fit] { return decodeAt(bytes, cacheWidth, cacheHeight, fit); }));
}

// No layout manages the inner view, so it is resized by hand. The picture is not decoded again;
// painting scales it to the new box.
void ProductImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fallback)
        m_fallback->setGeometry(rect());
}

void ProductImage::paintDefaultBox(QPainter &painter)
{
    // A product without a picture: a flat quiet ground and the outline of a
    // shopping bag in the hint colour. A picture frame there reads as a
    // picture that failed to load.
    const QRectF box(QPointF(0, 0), QSizeF(boxSize()));
    painter.fillRect(box, AppTheme::color(ColorRole::SurfaceVariant));
    const bool large = !m_args.height || *m_args.height >= 80;
    // The icon takes at most 60 percent of either side: a requested height of 50 in a box of 40 x
    // 50 gives the smallest of 32, 24 and 30, so 24. Below 8 only the ground is painted.
    const double s = std::min({large ? 44.0 : 32.0, box.width() * 0.6, box.height() * 0.6});
    if (s < 8)
        return;
    const QRectF icon(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    painter.setPen(
        QPen(AppTheme::color(ColorRole::HintText), std::max(1.5, s / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF bag(icon.left() + s * 0.14, icon.top() + s * 0.34, s * 0.72, s * 0.58);
    painter.drawRoundedRect(bag, s * 0.08, s * 0.08);
    // The handle is the upper half of an ellipse whose middle lies at 0.33 of the icon's height,
    // so its ends meet the bag's top edge at 0.34.
    const QRectF handle(icon.left() + s * 0.32, icon.top() + s * 0.1, s * 0.36, s * 0.46);
    painter.drawArc(handle, 0, 180 * 16);
}

void ProductImage::paintPlaceholder(QPainter &painter)
{
    const QRectF box(QPointF(0, 0), QSizeF(boxSize()));
    painter.fillRect(box, AppTheme::color(ColorRole::SurfaceVariant));
    LoadingRing::paint(painter, box.center(), m_spin);
}

void ProductImage::paintEvent(QPaintEvent *)
{
    // The inner view covers this one and does the painting.
    if (m_shown == Shown::Fallback)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.setClipPath(clip);
    }
    switch (m_shown) {
    case Shown::Nothing:
    case Shown::Fallback:
        return;
    case Shown::Placeholder:
        paintPlaceholder(painter);
        return;
    case Shown::DefaultBox:
        paintDefaultBox(painter);
        return;
    case Shown::Memory:
    case Shown::Network:
        break;
    }
    if (m_picture.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_args.filterQuality != FilterQuality::None);
    painter.setOpacity(m_opacity);
    const QSizeF box = QSizeF(boxSize());
    const QSizeF source = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
    QSizeF drawn;
    switch (m_args.fit) {
    case ImageFit::Cover:
        drawn = source.scaled(box, Qt::KeepAspectRatioByExpanding);
        break;
    case ImageFit::Contain:
        drawn = source.scaled(box, Qt::KeepAspectRatio);
        break;
    // Scales down only: a picture smaller than the box on both sides keeps its size and is
    // centred.
    case ImageFit::ScaleDown:
        drawn = source.width() <= box.width() && source.height() <= box.height()
            ? source
            : source.scaled(box, Qt::KeepAspectRatio);
        break;
    case ImageFit::Fill:
        drawn = box;
        break;
    }
    // Centring gives negative offsets when the picture overflows: 200 x 150 covering 100 x 100 is
    // drawn 133.3 wide from x = -16.7, and the clip below cuts both edges evenly.
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    // Intersecting keeps the rounded corners set above; replacing the clip would lose them.
    painter.setClipRect(QRectF(QPointF(0, 0), box), Qt::IntersectClip);
    painter.drawImage(target, m_picture);
}
