/*
 * Draws and assembles the parts the sign-in screens share. The animated widgets keep a small state
 * (spring, press, angle, busy); their setters change it and ask for a repaint, and paintEvent()
 * works the look out afresh from it. The veil and the gradient button turn the same arc with a 40
 * ms timer that runs only between setBusy(true) and setBusy(false). The free functions build
 * ordinary Qt widgets owned by the parent they are given, and pageFrame() returns the column that
 * a screen then fills.
 */
#include "registration/sign_in_widgets.h"

#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QtMath>
#include <QVBoxLayout>

namespace SignIn {

namespace {

// Draws three quarters of a circle as the busy sign. Qt counts arc angles in sixteenths of a
// degree, counter-clockwise, so the minus sign makes a growing `angle` turn clockwise: 12 starts
// at -192 and spans 4320.
void paintArc(QPainter &p, const QRectF &box, int angle, const QColor &color)
{
    // The stroke grows with the box but stays at least 2 px wide: a 24 px box gives about 2.7, a
    // box under 18 px gives 2.
    QPen pen(color, qMax(2.0, box.width() / 9));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, -angle * 16, 270 * 16);
}
} // namespace

// Shapes are placed by fractions of the box, so a pictogram scales with it. The caller's pen,
// brush and hints come back through save() and restore(), which lets a case change them without
// undoing it.
void paintPictogram(QPainter &p, Pictogram pictogram, const QRectF &b)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // White on the brand disc, in both modes.
    const QColor ink = AppTheme::color(ColorRole::OnPrimary);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double w = b.width();
    const double h = b.height();
    const double x = b.x();
    const double y = b.y();
    switch (pictogram) {
    case Pictogram::Shop: {
        // Awning of four scallops over the shop front with its door.
        QPainterPath roof;
        roof.moveTo(x + w * 0.12, y + h * 0.18);
        roof.lineTo(x + w * 0.88, y + h * 0.18);
        roof.lineTo(x + w * 0.96, y + h * 0.42);
        roof.lineTo(x + w * 0.04, y + h * 0.42);
        roof.closeSubpath();
        p.drawPath(roof);
        // Four widths of 0.23 from 0.04 end at 0.96, the span of the roof's lower edge, so the
        // count and the width have to change together.
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QRectF(x + w * (0.04 + i * 0.23), y + h * 0.34, w * 0.23, h * 0.16));
        p.drawRect(QRectF(x + w * 0.12, y + h * 0.5, w * 0.76, h * 0.34));
        // The door is painted over the front in the primary colour, which makes it look cut out.
        // Both end at 0.84 of the height (0.5 + 0.34 and 0.6 + 0.24).
        p.setBrush(AppTheme::primaryColor());
        p.drawRect(QRectF(x + w * 0.42, y + h * 0.6, w * 0.16, h * 0.24));
        break;
    }
    case Pictogram::Lock: {
        QPen pen(ink, w * 0.1);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The upper half of an ellipse centred at 0.35 of the height, where the two straight legs
        // take over. They run to 0.45, beneath the body that starts at 0.42, so no gap shows.
        p.drawArc(QRectF(x + w * 0.28, y + h * 0.1, w * 0.44, h * 0.5), 0, 180 * 16);
        p.drawLine(QPointF(x + w * 0.28, y + h * 0.35), QPointF(x + w * 0.28, y + h * 0.45));
        p.drawLine(QPointF(x + w * 0.72, y + h * 0.35), QPointF(x + w * 0.72, y + h * 0.45));
        // The body is filled without an outline; the shackle's thick pen would otherwise make it
        // larger by half a stroke on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(x + w * 0.18, y + h * 0.42, w * 0.64, h * 0.48), w * 0.08, w * 0.08);
        break;
    }
    case Pictogram::AddPerson: {
        p.drawEllipse(QRectF(x + w * 0.22, y + h * 0.12, w * 0.32, h * 0.32));
        // The box runs from 0.5 to 1.2 of the height, but just its upper half is filled, so the
        // shoulders end at 0.85, inside the pictogram.
        p.drawChord(QRectF(x + w * 0.06, y + h * 0.5, w * 0.64, h * 0.7), 0, 180 * 16);
        // The two bars of the plus sign share the centre (0.78, 0.45); moving one means moving the
        // other.
        p.drawRect(QRectF(x + w * 0.74, y + h * 0.3, w * 0.08, h * 0.3));
        p.drawRect(QRectF(x + w * 0.63, y + h * 0.41, w * 0.3, h * 0.08));
        break;
    }
    case Pictogram::Sms: {
        p.drawRoundedRect(QRectF(x + w * 0.1, y + h * 0.16, w * 0.8, h * 0.56), w * 0.1, w * 0.1);
        QPainterPath tail;
        // The tail starts at 0.7, a little above the bubble's lower edge at 0.72, so the two join.
        // Filling closes the open path by itself.
        tail.moveTo(x + w * 0.26, y + h * 0.7);
        tail.lineTo(x + w * 0.22, y + h * 0.88);
        tail.lineTo(x + w * 0.46, y + h * 0.7);
        p.drawPath(tail);
        p.setBrush(AppTheme::primaryColor());
        // Both diameters come from the width, so the dots stay round in a box that is not square.
        // They span 0.28 to 0.72, centred in the bubble.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QRectF(x + w * (0.28 + i * 0.17), y + h * 0.39, w * 0.1, w * 0.1));
        break;
    }
    case Pictogram::Star: {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Outer and inner points alternate every 36 degrees, starting straight up: i = 0 lands
            // at (0.5, 0.02), i = 1 on the inner radius. The centre sits at 0.52.
            const double r = (i % 2 == 0) ? 0.5 : 0.2;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(x + w * (0.5 + r * std::cos(a)), y + h * (0.52 + r * std::sin(a)));
            if (i == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
        break;
    }
    }
    p.restore();
}

Badge::Badge(Pictogram pictogram, int diameter, QWidget *parent) : QWidget(parent), m_pictogram(pictogram)
{
    setDiameter(diameter);
}

void Badge::setDiameter(int diameter)
{
    setFixedSize(diameter, diameter);
    update();
}

void Badge::setSpring(qreal spring)
{
    m_spring = spring;
    update();
}

void Badge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 0.5 the badge is half its size and turned by 0.25 radian, about 14 degrees; at 1.1 it is
    // larger and turned about 3 degrees the other way. At rest no transform is needed.
    if (m_spring != 1.0) {
        // An elastic spring overshoots: the disc may grow past its box a
        // little, and is clipped there.
        const QPointF centre = QRectF(rect()).center();
        // The calls act on a point in reverse order: the centre moves to the origin, then come
        // scale and turn, then the way back. Without the two translations the badge would swing
        // around its top left corner.
        p.translate(centre);
        p.rotate(qRadiansToDegrees(0.5 * (1.0 - m_spring)));
        p.scale(m_spring, m_spring);
        p.translate(-centre);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::primaryGradient());
    p.drawEllipse(rect());
    // A quarter off each side leaves half the diameter for the pictogram: 72 px gives an inset of
    // 18 and a 36 px box.
    const double inset = width() * 0.25;
    paintPictogram(p, m_pictogram, QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

// The label takes the given name and the frame the same name with "Box" added, so each can be
// found on its own. The box starts hidden to agree with its empty text.
ErrorBox::ErrorBox(const QString &objectName, QWidget *parent) : QFrame(parent)
{
    setObjectName(objectName + QStringLiteral("Box"));
    Style::setSurface(this, Style::Surface::Expense);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    auto *icon = new QLabel(QStringLiteral("⚠"), this);
    Style::setTone(icon, Style::Tone::Expense);
    Style::setFont(icon, 18);
    m_text = new QLabel(this);
    m_text->setObjectName(objectName);
    m_text->setWordWrap(true);
    Style::setTone(m_text, Style::Tone::Expense);
    Style::setFont(m_text, 14);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    hide();
}

// Visibility follows from the text, so an empty message is the way to dismiss the box.
void ErrorBox::setMessage(const QString &message)
{
    m_text->setText(message);
    setVisible(!message.isEmpty());
}

QString ErrorBox::message() const
{
    return m_text->text();
}

// `parent` must not be null, as it is used at once. The filter stays installed while the veil is
// hidden too.
BusyVeil::BusyVeil(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busyVeil"));
    m_spin = new QTimer(this);
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
    parent->installEventFilter(this);
    hide();
}

// Calls do not nest: one setBusy(false) lifts the veil however many setBusy(true) came before.
// raise() puts it above siblings created after it.
void BusyVeil::setBusy(bool busy)
{
    if (busy) {
        setGeometry(parentWidget()->rect());
        raise();
        show();
        m_spin->start();
    } else {
        hide();
        m_spin->stop();
    }
}

bool BusyVeil::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is passed on rather than consumed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void BusyVeil::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppTheme::withAlpha(AppTheme::color(ColorRole::Background), 230 / 255.0));
    const QPointF centre = QRectF(rect()).center();
    // The badge and the two lines under it are centred as one group: it reaches from 70 above the
    // centre to 68 below (2 + 44 + 22).
    const QRectF badge(centre.x() - 36, centre.y() - 70, 72, 72);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::primaryGradient());
    p.drawEllipse(badge);
    paintArc(p, badge.adjusted(20, 20, -20, -20), m_angle, AppTheme::color(ColorRole::OnPrimary));
    p.setPen(AppTheme::color(ColorRole::Text));
    QFont font = p.font();
    font.setPixelSize(18);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, badge.bottom() + 16, width(), 26), Qt::AlignCenter, QStringLiteral("Chargement..."));
    font.setPixelSize(14);
    font.setBold(false);
    p.setFont(font);
    p.setPen(AppTheme::color(ColorRole::SecondaryText));
    p.drawText(QRectF(0, badge.bottom() + 44, width(), 22), Qt::AlignCenter, QStringLiteral("Veuillez patienter"));
}

GradientButton::GradientButton(const QString &text, const QString &objectName, int height, QWidget *parent)
    : QPushButton(text, parent)
{
    setObjectName(objectName);
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    m_spin = new QTimer(this);
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

// Busy works through the enabled state, which is what stops clicks. Ending it enables the button
// whatever its state was before, so a caller that wants it disabled must do that after this call.
void GradientButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    if (busy)
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void GradientButton::setPress(qreal press)
{
    m_press = press;
    update();
}

void GradientButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Just the drawing shrinks; the geometry, and with it the layout and the clickable area,
    // stays. At a press of 1 a 200 px button is drawn 190 px wide.
    if (m_press != 0.0) {
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        p.scale(drawnScale(), drawnScale());
        p.translate(-centre);
    }
    p.setPen(Qt::NoPen);
    if (isEnabled())
        p.setBrush(AppTheme::primaryGradient());
    else
        p.setBrush(AppTheme::color(ColorRole::Border));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    // A busy button is disabled as well, so the arc lies on the Border fill; returning here leaves
    // the label out.
    if (m_busy) {
        const double s = 24;
        paintArc(p, QRectF(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s), m_angle, AppTheme::color(ColorRole::OnPrimary));
        return;
    }
    QFont font = this->font();
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(AppTheme::color(isEnabled() ? ColorRole::OnPrimary : ColorRole::HintText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width() - 24);
    p.drawText(rect(), Qt::AlignCenter, shown);
}

// `page` needs its object name before this call, since the title and body names are built from it,
// and it must not have a layout yet.
QVBoxLayout *pageFrame(QWidget *page, int maxWidth, QWidget **bodyOut, const QString &title)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 12, 16, 0);
    auto *back = outlinedButton(QStringLiteral("←"), QStringLiteral("backButton"), page);
    back->setFixedWidth(48);
    // The navigator is looked up at the click, not now, because a page is usually built before it
    // is pushed. With none found, the click does nothing.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *navigator = Navigator::of(page))
            navigator->pop();
    });
    bar->addWidget(back);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, page);
        heading->setObjectName(page->objectName() + QStringLiteral("Title"));
        Style::setTone(heading, Style::Tone::Text);
        Style::setFont(heading, 20, Style::Weight::Bold);
        bar->addWidget(heading, 1);
    } else {
        bar->addStretch();
    }
    outer->addLayout(bar);

    // The body is kept apart from the bar, so a veil laid over it leaves the back button within
    // reach.
    auto *body = new QWidget(page);
    body->setObjectName(page->objectName() + QStringLiteral("Body"));
    outer->addWidget(body, 1);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    bodyLayout->addWidget(scroll);
    auto *content = new QWidget;
    scroll->setWidget(content);
    // setWidget() turns the fill on; the page's gradient shows through.
    content->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(content);
    auto *holder = new QWidget(content);
    // The holder alone has a stretch factor: it takes the width up to `maxWidth`, and what is left
    // over goes to the two sides.
    holder->setMaximumWidth(maxWidth);
    centre->addStretch();
    centre->addWidget(holder, 1);
    centre->addStretch();
    auto *column = new QVBoxLayout(holder);
    const int padding = int(PlatformAdaptive::verticalPadding(page));
    column->setContentsMargins(20, padding, 20, padding);
    column->setSpacing(14);
    if (bodyOut)
        *bodyOut = body;
    return column;
}

// Has to be called from the page's own paintEvent(), where Qt allows a painter on a widget. The
// plain fill comes first because the wash is translucent, from 8 % at the top to nothing.
void paintPageBackground(QWidget *page)
{
    QPainter p(page);
    p.fillRect(page->rect(), AppTheme::color(ColorRole::Background));
    // A wash of the brand colour fading down the page.
    const QColor accent = AppTheme::color(ColorRole::Accent);
    QLinearGradient wash(0, 0, 0, page->height());
    wash.setColorAt(0, AppTheme::withAlpha(accent, 0.08));
    wash.setColorAt(1, AppTheme::withAlpha(accent, 0));
    p.fillRect(page->rect(), wash);
}

QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    Style::setButton(button, Style::Button::Subtle);
    Style::setFont(button, 15);
    return button;
}

QPushButton *linkButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    Style::setButton(button, Style::Button::Text);
    Style::setFont(button, 14, Style::Weight::Medium);
    return button;
}

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("signInCard"));
    Style::setSurface(frame, Style::Surface::Card);
    return frame;
}

void applyLook(QWidget *widget, const Look &look)
{
    Style::setTone(widget, look.tone);
    Style::setFont(widget, look.pixelSize, look.weight);
}

QLineEdit *securityCodeField(const QString &objectName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    // The limit holds for pasted text too, which is cut to six characters.
    field->setMaxLength(6);
    field->setPlaceholderText(QStringLiteral("000000"));
    field->setAlignment(Qt::AlignCenter);
    field->setMinimumHeight(54);
    QFont font = field->font();
    font.setPixelSize(24);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    field->setFont(font);
    return field;
}

CodeCells::CodeCells(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("codeField"));
    setMaxLength(6);
    setFrame(false);
    setMinimumHeight(64);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

QSize CodeCells::sizeHint() const
{
    return {6 * 52 + 5 * 10, 64};
}

// Replaces the line edit's own drawing entirely, so no text cursor or selection appears; the
// underline of the current cell shows the position instead.
void CodeCells::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppTheme::color(ColorRole::Surface));
    // Five gaps of 10 take 50 px, and the cells share the rest up to 52 each. A width of 290 gives
    // cells of 40; at 400 they stay at 52, total 362, and start at x = 19.
    const int cell = qMin(52, (width() - 50) / 6);
    const int total = 6 * cell + 5 * 10;
    int x = (width() - total) / 2;
    QFont font = this->font();
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    const QString code = text();
    for (int i = 0; i < 6; ++i, x += cell + 10) {
        const QRect box(x, 4, cell, height() - 10);
        // The next cell to fill is marked: after "123" that is index 3. With six characters the
        // cap of 5 keeps the mark on the last cell. It follows the length, not the cursor
        // position.
        const bool current = hasFocus() && i == qMin(code.size(), 5);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ColorRole::SurfaceVariant));
        p.drawRoundedRect(box, 8, 8);
        p.setPen(QPen(AppTheme::color(current ? ColorRole::Accent : ColorRole::HintText), current ? 3 : 2));
        p.drawLine(box.left() + 4, box.bottom(), box.right() - 4, box.bottom());
        if (i < code.size()) {
            p.setPen(AppTheme::color(ColorRole::Text));
            p.drawText(box, Qt::AlignCenter, code.mid(i, 1));
        }
    }
}

} // namespace SignIn
