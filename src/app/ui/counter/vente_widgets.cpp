/*
 * Gives the counter its small shared widgets. The check mark and the spinner keep a little state,
 * ask for a repaint when it changes and look their theme colours up while painting, so each paint
 * uses the current mode. The long-press button and the quantity label instead turn Qt's press,
 * release and key events into signals that say what the user asked for.
 */
#include "ui/counter/vente_widgets.h"

#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace VenteWidgets {

QColor iconInk(Style::Button kind)
{
    switch (kind) {
    case Style::Button::Outlined:
    case Style::Button::Text:
        return AppTheme::color(ColorRole::Accent);
    case Style::Button::Subtle:
        return AppTheme::color(ColorRole::Text);
    default:
        return AppTheme::color(ColorRole::OnPrimary);
    }
}

QPushButton *iconButton(VenteIcons::Icon icon, Style::Button kind, int size, const QString &objectName, QWidget *parent)
{
    auto *button = Style::button(QString(), kind, parent);
    button->setObjectName(objectName);
    button->setFixedSize(size, size);
    // The icon takes half the side, so a 40 px button holds a 20 px icon. Its ink is looked up
    // here, at creation.
    button->setIcon(VenteIcons::icon(icon, size / 2, iconInk(kind)));
    button->setIconSize(QSize(size / 2, size / 2));
    return button;
}

} // namespace VenteWidgets

CheckMark::CheckMark(int size, bool checked, QWidget *parent) : QWidget(parent), m_checked(checked)
{
    setFixedSize(size, size);
}

void CheckMark::setChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    update();
}

void CheckMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring's 2 px pen straddles the outline, so a 1 px inset keeps its outer half inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (!m_checked) {
        p.setPen(QPen(AppTheme::color(ColorRole::Border), 2));
        p.setBrush(AppTheme::color(ColorRole::Surface));
        p.drawEllipse(box);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::color(ColorRole::Primary));
    p.drawEllipse(box);
    // The tick takes 60 % of the width and is centred: in a 20 px mark it is 12 px wide and starts
    // 4 px from the left.
    const int tick = int(width() * 0.6);
    p.drawPixmap(QPointF((width() - tick) / 2.0, (height() - tick) / 2.0),
                 VenteIcons::pixmap(VenteIcons::Icon::Check, tick, AppTheme::color(ColorRole::OnPrimary)));
}

LongPressButton::LongPressButton(QWidget *parent) : QPushButton(parent)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(longPressMs);
    // Fires while the button is still held down; m_long then tells the coming click that this
    // press has already been answered.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_long = true;
        emit longPressed();
    });
    connect(this, &QPushButton::pressed, this, [this] {
        m_long = false;
        m_timer->start();
    });
    // Qt emits released before clicked, so a short press stops the timer in time and its click is
    // reported as a tap.
    connect(this, &QPushButton::released, m_timer, &QTimer::stop);
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_long)
            emit tapped();
        m_long = false;
    });
}

QuantityLabel::QuantityLabel(QWidget *parent) : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Cliquez (ou Entrée, ou tapez un chiffre) pour saisir la quantité"));
}

void QuantityLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the label asks for nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit entryAsked(QString());
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void QuantityLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        emit entryAsked(QString());
        return;
    }
    // Ctrl and Alt combinations go on to QLabel, so shortcuts are not taken for entry. Shift is
    // allowed, as some layouts, such as French AZERTY, need it for digits.
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        emit entryAsked(QString(QChar(u'0' + (key - Qt::Key_0))));
        return;
    }
    QLabel::keyPressEvent(event);
}

Spinner::Spinner(int size, double stroke, QWidget *parent) : Spinner(size, stroke, QColor{}, parent) {}

Spinner::Spinner(int size, double stroke, const QColor &color, QWidget *parent)
    : QWidget(parent), m_stroke(stroke), m_color(color)
{
    setFixedSize(size, size);
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // At 8 degrees every 16 ms, a full turn takes 45 ticks, about 720 ms.
        m_angle = (m_angle + 8) % 360;
        update();
    });
    m_timer->start();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid colour, which the shorter constructor passes, stands for the accent.
    const QColor ink = m_color.isValid() ? m_color : AppTheme::color(ColorRole::Accent);
    p.setPen(QPen(ink, m_stroke, Qt::SolidLine, Qt::RoundCap));
    const double inset = m_stroke / 2 + 1;
    // drawArc counts in sixteenths of a degree, anticlockwise, so the negated angle turns
    // clockwise. The 270 degree span leaves a quarter open.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}
