/*
 * Shows a warning strip while test mode is on and folds to zero height otherwise. refresh() is
 * where the mode is read; it stores the answer in m_active, which painting and clicks then obey.
 * It runs at construction, at each show and when a related preference changes. A click emits
 * tapped() and then pushes the page made by an installed factory, so this code needs no knowledge
 * of that page.
 */
#include "shop/pages/admin/sandbox_banner.h"

#include "platform/preferences.h"
#include "services/sandbox/sandbox_service.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// A static inside a function is built on first use, so another file may install its factory during
// static initialisation, whatever order the files are initialised in.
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
    Glyph(Shape shape, QWidget *parent) : QWidget(parent), m_shape(shape) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Read at each paint: the banner follows a change of mode.
        const QColor color = AppTheme::color(ColorRole::Warning);
        QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        if (m_shape == Shape::Chevron) {
            p.drawPolyline(QPolygonF({QPointF(8, 5), QPointF(13, 10), QPointF(8, 15)}));
            return;
        }
        // The outline runs from the left neck round the base to the right neck and stays open at
        // the top, where the rim line is drawn.
        QPainterPath flask;
        flask.moveTo(8, 3);
        flask.lineTo(8, 8);
        flask.lineTo(3.5, 16);
        flask.lineTo(16.5, 16);
        flask.lineTo(12, 8);
        flask.lineTo(12, 3);
        p.drawPath(flask);
        p.drawLine(QPointF(6.5, 3), QPointF(13.5, 3));
        // At y = 12 the walls stand at x = 5.75 and 14.25, so the band from 6 to 14 fits between
        // them.
        p.fillRect(QRectF(6, 12, 8, 3), color);
    }

private:
    Shape m_shape;
};

} // namespace

SandboxBanner::SandboxBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sandboxBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new Glyph(Glyph::Shape::Flask, this));
    m_text = new QLabel(
        QStringLiteral("Mode essai actif — vos données de test seront effaçables avant la mise en service."), this);
    m_text->setObjectName(QStringLiteral("sandboxBannerText"));
    m_text->setWordWrap(true);
    QFont font = m_text->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    m_text->setFont(font);
    Style::setTone(m_text, Style::Tone::Text);
    row->addWidget(m_text, 1);
    row->addWidget(new Glyph(Glyph::Shape::Chevron, this));
    setCursor(Qt::PointingHandCursor);

    // Preferences outlives the banner; passing `this` as the context ends the connection when the
    // banner is destroyed.
    connect(&Preferences::instance(), &Preferences::changed, this, [this](const QString &key) {
        if (key.startsWith(u"sandbox_") || key == u"shopid")
            refresh();
    });
    // Comes last because it walks through the children and the layout made above.
    refresh();
}

void SandboxBanner::setPageFactory(std::function<QWidget *()> factory)
{
    pageFactory() = std::move(factory);
}

void SandboxBanner::refresh()
{
    m_active = SandboxService::isActive();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setVisible(m_active);
    if (m_active) {
        // setFixedHeight(0) sets both the minimum and the maximum height, so both must be released
        // before the strip can grow again.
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
    p.fillRect(rect(), AppTheme::color(ColorRole::WarningSurface));
    p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::color(ColorRole::Warning));
}

void SandboxBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is tested at release, so a press can be cancelled by dragging off the strip.
    if (!m_active || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    emit tapped();
    if (pageFactory()) {
        // The factory is called only once a navigator is found; otherwise a page would be created
        // with nobody to take it.
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(pageFactory()());
    }
}

void SandboxBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The mode is asked again here, as it may have changed while the strip was out of sight.
    refresh();
}
