/*
 * Builds the common widgets of the register pages: badges, painted buttons, labels, app bars,
 * scrolling and centred columns, empty states and tab bars. Functions given an `into` layout add
 * their result to it, so the order of calls is the order on screen; the others return a widget for
 * the caller to place. The scroll builders return the inner layout, which the caller fills
 * afterwards. Both app bars share one back button, and both centred columns share one event filter
 * that limits their width. What is created here hangs under a given parent, and Qt's ownership
 * frees it with that parent.
 */
#include "shop/pages/caisse/caisse_widgets.h"

#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

namespace CaisseWidgets {

// The alpha applies to the ground tint alone. Width and height are both fixed to the diameter, so
// a layout cannot stretch the badge.
TintBadge *disc(const QString &glyph, const Tint &ink, const Tint &ground, double groundAlpha, int diameter,
                int glyphPixels, QWidget *parent)
{
    auto *disc = new TintBadge(glyph, ink, TintBadge::Ground::Pale, parent);
    disc->setGroundTint(ground, groundAlpha);
    disc->setFixedSize(diameter, diameter);
    Style::setFont(disc, glyphPixels);
    return disc;
}

TintBadge *pill(const QString &text, const QColor &from, const QColor &to, int radius, const QMargins &padding,
                QWidget *parent)
{
    auto *pill = new TintBadge(text, from, TintBadge::Ground::Full, parent);
    // Without a valid second colour the gradient runs from the first colour to itself, which gives
    // a plain fill.
    pill->setGradient(from, to.isValid() ? to : from);
    pill->setRadius(radius);
    pill->setContentsMargins(padding);
    return pill;
}

PaintedButton::PaintedButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

// An invalid fill or border is simply not drawn, and an invalid ink falls back to the theme's text
// colour. The tints are kept and turned into colours at each painting.
void PaintedButton::setPaints(const Tint &fill, const Tint &ink, const Tint &border, int borderWidth, int radius,
                              double fillAlpha)
{
    m_fill = fill, m_ink = ink, m_border = border, m_borderWidth = borderWidth, m_radius = radius;
    m_fillAlpha = fillAlpha;
    update();
}

void PaintedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its outline, so half of it would fall outside the widget. With a
    // border of 2 the outline moves in by 1 and the stroke covers pixels 0 to 2.
    const qreal inset = m_border.isValid() ? m_borderWidth / 2.0 : 0.0;
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // An unavailable button is a paler one.
    const double off = isEnabled() ? 1.0 : 0.45;
    if (m_fill.isValid()) {
        p.setPen(Qt::NoPen);
        // The colour's own alpha, the fill alpha and the disabled factor multiply: an opaque fill
        // at 0.5 on a disabled button is drawn at 0.225.
        p.setBrush(AppTheme::withAlpha(m_fill.color(), m_fill.color().alphaF() * m_fillAlpha * off));
        p.drawRoundedRect(area, m_radius, m_radius);
    }
    if (m_border.isValid()) {
        p.setPen(QPen(m_border.color(), m_borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area, m_radius, m_radius);
    }
    QRect textArea = rect().adjusted(8, 4, -8, -4);
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const int textHeight = fontMetrics().boundingRect(textArea, Qt::AlignCenter, text()).height();
        // Icon, a gap of 6 and text are centred as one block. With height 100, icon 32 and text
        // 16, top is (100 - 32 - 6 - 16) / 2 = 23, and the text starts at 61 and ends at 77,
        // leaving 23 below.
        const int top = (height() - size.height() - 6 - textHeight) / 2;
        icon().paint(&p, QRect(QPoint((width() - size.width()) / 2, top), size));
        textArea.setTop(top + size.height() + 6);
        // Set after the top, because setTop() keeps the bottom edge and so changes the height.
        textArea.setHeight(textHeight);
    }
    p.setPen(m_ink.isValid() ? m_ink.color() : AppTheme::color(ColorRole::Text));
    p.setFont(font());
    p.drawText(textArea, Qt::AlignCenter, text());
}

QLabel *text(const QString &text, Style::Tone tone, QWidget *parent, int pixelSize, Style::Weight weight,
             const QString &name)
{
    QLabel *label = Style::label(text, tone, pixelSize, weight, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Empties the holder's layout but keeps the layout itself for new content. The holder must have
// one.
void clear(QWidget *holder)
{
    QLayout *layout = holder->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tree at once, so that nothing finds it any more.
            w->hide();
            w->setParent(nullptr);
            // Deleted later, so that a widget whose own signal led here can still finish its
            // handler.
            w->deleteLater();
        }
        // The layout item is a separate object from its widget, and after takeAt() it belongs to
        // the caller.
        delete item;
    }
}

// Returns the layout of the scrolled body. The area takes the spare height of `into`.
QVBoxLayout *scrollBody(QWidget *owner, QBoxLayout *into, const QMargins &margins, int spacing)
{
    auto *scroll = new QScrollArea(owner);
    // The body follows the width of the viewport, so with the horizontal bar off its content has
    // to fit that width and grows downwards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Style::setSurface(scroll, Style::Surface::Transparent);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(margins);
    v->setSpacing(spacing);
    // The body already has its layout here; a layout given to it after setWidget() would leave the
    // body invisible.
    scroll->setWidget(body);
    into->addWidget(scroll, 1);
    return v;
}

namespace {

QPushButton *caisseBackButton(QWidget *page, QWidget *bar, Style::Button kind)
{
    auto *back = Style::button(QStringLiteral("←"), kind, bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    Style::setFont(back, 21);
    // The navigator is looked up at the click, so the page may be placed in one after its bar is
    // built. Outside a navigator a click does nothing. With the page as context, the connection
    // ends when the page is destroyed.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    return back;
}

} // namespace

// Returns the row so that the caller can append actions; the title's stretch pushes them to the
// right edge.
QHBoxLayout *appBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName, Style::Tone tone)
{
    auto *bar = new TintFrame(page);
    bar->setObjectName(QStringLiteral("caisseAppBar"));
    bar->setFill(ColorRole::Surface);
    bar->setRadius(0);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 12, 8);
    QPushButton *back = caisseBackButton(page, bar, Style::Button::Text);
    Style::setTone(back, tone);
    row->addWidget(back);
    row->addWidget(text(title, tone, bar, 20, Style::Weight::Bold, titleName), 1);
    into->addWidget(bar);
    into->addWidget(Style::divider(page));
    return row;
}

namespace {

// Paints the theme's primary gradient from corner to corner at the current size: a bar of 400 by
// 56 runs from (0, 0) to (400, 56). The points are set on a local copy at each painting, so a
// resize needs no further handling.
class CaisseGradientBar : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g = AppTheme::primaryGradient();
        g.setCoordinateMode(QGradient::LogicalMode);
        g.setStart(0, 0);
        g.setFinalStop(width(), height());
        p.fillRect(rect(), g);
    }
};

// A tab bar on the card surface, whatever lies behind it.
class CaisseTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QTabBar opens its own, since a widget can
            // have just one active painter at a time.
            QPainter p(this);
            p.fillRect(rect(), AppTheme::color(ColorRole::Surface));
        }
        QTabBar::paintEvent(event);
    }
};

// Keeps a column at most 800 pixels wide while the window is desktop-wide.
class CaisseWidthCap : public QObject
{
public:
    // The filter is a child of the column and goes with it, so callers need not keep the pointer.
    // It watches the outer widget, because the column's own width is what the cap changes.
    CaisseWidthCap(QWidget *column, QWidget *watched) : QObject(column), m_column(column)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Being shown counts as well as a resize, so the cap is worked out again whenever the page
        // appears.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_column->setMaximumWidth(PlatformAdaptive::isDesktop(m_column) ? 800 : QWIDGETSIZE_MAX);
        // Nothing is consumed; the watched widget still gets its events.
        return false;
    }

private:
    QWidget *m_column;
};

} // namespace

// Unlike appBar() it adds no divider and does not hand out its row, so the bar holds the back
// button and the title alone.
void gradientAppBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName)
{
    auto *bar = new CaisseGradientBar(page);
    bar->setObjectName(QStringLiteral("caisseGradientBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 12, 4);
    row->addWidget(caisseBackButton(page, bar, Style::Button::OnBrand));
    row->addWidget(text(title, Style::Tone::OnPrimary, bar, 20, Style::Weight::Bold, titleName), 1);
    into->addWidget(bar);
}

QVBoxLayout *centredScrollBody(QWidget *owner, QBoxLayout *into, int spacing)
{
    auto *scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Style::setSurface(scroll, Style::Surface::Page);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("caisseScrollBody"));
    Style::setSurface(body, Style::Surface::Page);
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget(body);
    column->setObjectName(QStringLiteral("caisseColumn"));
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    outer->addStretch(1);
    // The column takes nearly the whole width until it meets its cap, then the side stretches
    // share the rest equally. Inside 1200 pixels a column capped at 800 has about 200 on each
    // side.
    outer->addWidget(column, 1000);
    outer->addStretch(1);
    new CaisseWidthCap(column, owner);
    scroll->setWidget(body);
    into->addWidget(scroll, 1);
    return v;
}

// The same capped column for a ready-made widget, without a scroll area or margins. The content is
// moved under the new holder.
void centredColumn(QWidget *owner, QBoxLayout *into, QWidget *content)
{
    auto *holder = new QWidget(owner);
    holder->setObjectName(QStringLiteral("caisseListHolder"));
    Style::setSurface(holder, Style::Surface::Page);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(content, 1000);
    row->addStretch(1);
    new CaisseWidthCap(content, owner);
    into->addWidget(holder, 1);
}

QFrame *card(QWidget *parent, const QString &name)
{
    auto *frame = new Card(parent);
    frame->setObjectName(name);
    return frame;
}

// The first text becomes the bold headline and each further one a hint. All hints share one object
// name, and with no texts just the glyph remains.
QWidget *emptyState(QWidget *parent, const QString &icon, const QStringList &texts)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("caisseEmpty"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 80, 0, 0);
    auto *glyph = text(icon, Style::Tone::Hint, box, 64);
    glyph->setAlignment(Qt::AlignCenter);
    v->addWidget(glyph);
    bool first = true;
    for (const QString &t : texts) {
        QLabel *label = first ? text(t, Style::Tone::Secondary, box, 17, Style::Weight::Bold, QStringLiteral("caisseEmptyText"))
                              : text(t, Style::Tone::Hint, box, 0, Style::Weight::Normal, QStringLiteral("caisseEmptyHint"));
        label->setAlignment(Qt::AlignCenter);
        v->addWidget(label);
        first = false;
    }
    return box;
}

QTabBar *tabBar(QWidget *parent, const QString &name, const QStringList &labels)
{
    auto *tabs = new CaisseTabBar(parent);
    tabs->setObjectName(name);
    // Tab indexes follow the order of the labels, starting at 0.
    for (const QString &label : labels)
        tabs->addTab(label);
    tabs->setExpanding(true);
    tabs->setDrawBase(false);
    return tabs;
}

} // namespace CaisseWidgets
