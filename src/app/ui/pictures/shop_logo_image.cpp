/*
 * Shows a shop logo by trying candidate addresses in turn, with a ring while loading and a drawn
 * placeholder when the list runs out. loadCandidate is the hub: the constructor, setLogo and a
 * failed download lead to it, and it sets the state that paintEvent switches on. Downloaded bytes
 * are decoded on a worker thread and the image comes back through a future watcher. A generation
 * number taken at each start lets late answers see that they are out of date.
 */
#include "ui/pictures/shop_logo_image.h"

#include "common/request_helpers.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "ui/app_theme.h"
#include "ui/pictures/product_image.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// images/default.svg: a shop front with an awning, in soft greys.
constexpr char defaultSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200">
<rect width="200" height="200" fill="#EEEEEE"/>
<rect x="45" y="88" width="110" height="72" rx="4" fill="#D6D6D6"/>
<path d="M38 60 h124 l10 30 h-144 z" fill="#BDBDBD"/>
<path d="M38 90 q12 14 24 0 q12 14 24 0 q12 14 24 0 q12 14 24 0 q12 14 24 0 q12 14 24 0 z" fill="#9E9E9E"/>
<rect x="88" y="112" width="26" height="48" rx="2" fill="#ADADAD"/>
<rect x="56" y="108" width="22" height="20" rx="2" fill="#F5F5F5"/>
<rect x="124" y="108" width="22" height="20" rx="2" fill="#F5F5F5"/>
</svg>)";

// Built on first use and then shared, so the SVG is parsed only once.
QSvgRenderer &renderer()
{
    static QSvgRenderer r{QByteArray(defaultSvg)};
    return r;
}
} // namespace

void paintShopLogoPlaceholder(QPainter &painter, const QRectF &box)
{
    painter.fillRect(box, QColor(0xEE, 0xEE, 0xEE));
    // Cover: the square drawing fills the longer side, centred.
    const double side = std::max(box.width(), box.height());
    // A 200x100 box gives side 200 and a target that starts 50 above the box; the clip below cuts
    // what sticks out.
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    // Intersecting keeps a clip the caller has already set on the painter.
    painter.setClipRect(box, Qt::IntersectClip);
    renderer().render(&painter, target);
    painter.restore();
}

namespace {
class Placeholder : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintShopLogoPlaceholder(painter, QRectF(rect()));
    }
};
} // namespace

// The parent owns the widget; without a parent, the caller does.
QWidget *shopLogoPlaceholder(QWidget *parent)
{
    auto *widget = new Placeholder(parent);
    widget->setObjectName(QStringLiteral("shopLogoPlaceholder"));
    return widget;
}

ShopLogoNetworkImage::ShopLogoNetworkImage(const QString &logo, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shopLogo"));
    // The ring must exist before loadCandidate, which starts or stops it at once.
    m_spin = LoadingRing::create(this);
    m_logo = logo;
    m_urls = resolveShopLogoUrlCandidates(logo);
    loadCandidate();
}

void ShopLogoNetworkImage::setLogo(const QString &logo)
{
    // Setting the same reference again does nothing, so it does not retry a logo that failed.
    if (logo == m_logo)
        return;
    m_logo = logo;
    m_urls = resolveShopLogoUrlCandidates(logo);
    m_index = 0;
    loadCandidate();
}

void ShopLogoNetworkImage::loadCandidate()
{
    // Each start takes a new number, even one that ends on the placeholder, so callbacks holding
    // an older number return without touching the state.
    const int generation = ++m_generation;
    m_picture = QImage();
    // This also holds for an empty list, which goes straight to the placeholder.
    if (m_index >= m_urls.size()) {
        m_spin->stop();
        m_shown = Shown::Placeholder;
        update();
        emit settled();
        return;
    }
    m_shown = Shown::Loading;
    m_spin->start();
    update();
    const QString url = m_urls.at(m_index);
    QPointer<ShopLogoNetworkImage> self(this);
    NetworkImageCache::instance().load(QUrl(url), url, {{"Accept", "image/*"}}, this,
                                       [self, generation, url](const NetworkImageCache::Result &result) {
        if (!self || self->m_generation != generation)
            return;
        if (result.ok()) {
            // The box in device pixels is read before the worker starts, because the worker must
            // not touch the widget and gets only copies.
            const QSize box = self->size() * self->devicePixelRatioF();
            auto *watcher = new QFutureWatcher<QImage>(self);
            // Connected before setFuture, so that a decode that finishes at once is still
            // reported.
            QObject::connect(watcher, &QFutureWatcher<QImage>::finished, self, [self, watcher, generation] {
                // Scheduled first so that the outdated path frees the watcher too; it stays usable
                // below because deletion waits for the event loop.
                watcher->deleteLater();
                if (!self || self->m_generation != generation)
                    return;
                self->m_spin->stop();
                self->m_picture = watcher->result();
                self->m_shown = self->m_picture.isNull() ? Shown::Placeholder : Shown::Logo;
                self->update();
                emit self->settled();
            });
            const QByteArray bytes = result.bytes;
            watcher->setFuture(QtConcurrent::run([bytes, box] {
                QImage image = QImage::fromData(bytes);
                // Only pictures more than twice as wide as the box are reduced: for a box of 100
                // pixels, 200 stays as it is and 201 is scaled.
                if (!image.isNull() && box.isValid() && (image.width() > 2 * box.width()))
                    image = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                return image;
            }));
            return;
        }
        if (!isBenignShopLogoLoadError(result.error))
            Log::write(QStringLiteral("❌ Erreur chargement logo réseau: ") + result.error + QStringLiteral(" - URL: ")
                       + url);
        // After the last candidate the index moves past the end, from 2 to 3 with three addresses,
        // so that loadCandidate takes its placeholder branch.
        if (self->m_index + 1 >= self->m_urls.size()) {
            self->m_index = int(self->m_urls.size());
            self->loadCandidate();
            return;
        }
        // The next candidate after this frame, unless the view went away
        // or another logo came in the meantime.
        QTimer::singleShot(0, self, [self, generation] {
            if (!self || self->m_generation != generation || self->m_index + 1 >= self->m_urls.size())
                return;
            ++self->m_index;
            self->loadCandidate();
        });
    });
}

void ShopLogoNetworkImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    switch (m_shown) {
    case Shown::Placeholder:
        paintShopLogoPlaceholder(painter, box);
        return;
    case Shown::Loading: {
        painter.fillRect(box, AppTheme::color(ColorRole::SurfaceVariant));
        LoadingRing::paint(painter, box.center(), m_spin);
        return;
    }
    case Shown::Logo: {
        const QSizeF drawn = QSizeF(m_picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter.setClipRect(box);
        painter.drawImage(QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                                 drawn.width(), drawn.height()),
                          m_picture);
        return;
    }
    }
}
