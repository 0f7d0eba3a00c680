/*
 * Shows an amber strip while the trial mode is on, and shrinks to nothing while it is off. The
 * constructor builds the row once; after that refresh() asks SandboxService::isActive() and keeps
 * the answer in m_active, which painting and clicks then rely on. refresh() runs at construction,
 * on a relevant preference change and on each show. A click emits tapped() and then opens the page
 * made by the factory, if one was set and a Navigator is found.
 */
#include "services/sandbox/sandbox_banner.h"

#include "platform/preferences.h"
#include "services/sandbox/sandbox_service.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor amber50(0xFF, 0xF8, 0xE1);
const QColor amber200(0xFF, 0xE0, 0x82);
const QColor amber800(0xFF, 0x8F, 0x00);
const QColor amber900(0xFF, 0x6F, 0x00);

// Shared by all banners and empty until setPageFactory() runs; a static inside the function is
// built on first use, whatever the start-up order of the files.
std::function<QWidget *()> &pageFactory()
{
    static std::function<QWidget *()> factory;
    return factory;
}

// A 20-pixel drawn glyph: the flask or the chevron.
class Glyph : public QWidget
{
public:
    enum class Shape { Flask, Chevron };
    Glyph(Shape shape, const QColor &color, QWidget *parent) : QWidget(parent), m_shape(shape), m_color(color)
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        if (m_shape == Shape::Chevron) {
            p.drawPolyline(QPolygonF({QPointF(8, 5), QPointF(13, 10), QPointF(8, 15)}));
            return;
        }
        QPainterPath flask;
        flask.moveTo(8, 3);
        flask.lineTo(8, 8);
        flask.lineTo(3.5, 16);
        flask.lineTo(16.5, 16);
        flask.lineTo(12, 8);
        flask.lineTo(12, 3);
        p.drawPath(flask);
        p.drawLine(QPointF(6.5, 3), QPointF(13.5, 3));
        p.fillRect(QRectF(6, 12, 8, 3), m_color);
    }

private:
    Shape m_shape;
    QColor m_color;
};

} // namespace

SandboxBanner::SandboxBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sandboxBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new Glyph(Glyph::Shape::Flask, amber900, this));
    m_text = new QLabel(
        QStringLiteral("Mode essai actif — vos données de test seront effaçables avant la mise en service."), this);
    m_text->setObjectName(QStringLiteral("sandboxBannerText"));
    m_text->setWordWrap(true);
    QFont font = m_text->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    m_text->setFont(font);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, amber900);
    m_text->setPalette(palette);
    row->addWidget(m_text, 1);
    row->addWidget(new Glyph(Glyph::Shape::Chevron, amber800, this));
    setCursor(Qt::PointingHandCursor);

    // The prefix covers the per-shop flags that isActive() reads; "shopid" counts too, since
    // another shop means other flags.
    connect(&Preferences::instance(), &Preferences::changed, this, [this](const QString &key) {
        if (key.startsWith(u"sandbox_") || key == u"shopid")
            refresh();
    });
    refresh();
}

void SandboxBanner::setPageFactory(std::function<QWidget *()> factory)
{
    pageFactory() = std::move(factory);
}

void SandboxBanner::refresh()
{
    m_active = SandboxService::isActive();
    // Direct children are enough: a widget nested deeper follows its parent's visibility.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setVisible(m_active);
    if (m_active) {
        // setFixedHeight(0) below sets both the minimum and the maximum to 0, so both limits have
        // to be lifted before the strip can grow again.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        layout()->setContentsMargins(14, 10, 14, 10);
    } else {
        layout()->setContentsMargins(0, 0, 0, 0);
        setFixedHeight(0);
    }
    setSizePolicy(QSizePolicy::Preferred, m_active ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void SandboxBanner::paintEvent(QPaintEvent *)
{
    if (!m_active)
        return;
    QPainter p(this);
    p.fillRect(rect(), amber50);
    p.fillRect(QRect(0, height() - 1, width(), 1), amber200);
}

void SandboxBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the strip before release does not count as a click.
    if (!m_active || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    emit tapped();
    if (pageFactory()) {
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(pageFactory()());
    }
}

void SandboxBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}
