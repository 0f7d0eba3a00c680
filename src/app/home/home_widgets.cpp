/*
 * Draws the gradient icon circle, wraps a row of child widgets over several lines, and builds two
 * styled buttons. WrapRow measures and places with the same routine, arrange, so the height it
 * reports to a layout matches what resizeEvent later does with the children.
 */
#include "home/home_widgets.h"

#include "ui/app_theme.h"
#include "ui/pictures/home_icons.h"

#include <QFont>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

GradientCircle::GradientCircle(const QString &iconName, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_icon(iconName)
    , m_diameter(diameter)
{
    // The fixed square is what makes the ellipse drawn over rect() a circle.
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GradientCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(AppTheme::primaryGradient()));
    painter.drawEllipse(rect());
    QFont font(QStringLiteral("DejaVu Sans"));
    // Multiplying before dividing keeps the integer result from collapsing to 0: a diameter of 40
    // gives 18 pixels.
    font.setPixelSize(m_diameter * 9 / 20);
    painter.setFont(font);
    painter.setPen(AppTheme::color(ColorRole::OnPrimary));
    painter.drawText(rect(), Qt::AlignCenter, HomeIcons::glyph(m_icon));
}

WrapRow::WrapRow(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapRow::addWidget(QWidget *widget)
{
    widget->setParent(this);
    m_items.append(widget);
    // Tells the enclosing layout that the size hints have changed, so it asks for them again.
    updateGeometry();
}

// Fills lines greedily by preferred width. With width 200, spacing 8 and children 90, 80 and 60
// wide, the first two use 178; the third would need 246 and starts a new line. The first line then
// begins at x = 11, the second at x = 70.
int WrapRow::arrange(int width, bool apply) const
{
    // Split into lines first, then centre each line.
    QList<QList<QWidget *>> lines(1);
    int used = 0;
    for (QWidget *item : m_items) {
        const int w = item->sizeHint().width();
        // The first child of a line is accepted whatever its width, so one wider than the row gets
        // its own line and is cut to the row's width when placed.
        if (!lines.last().isEmpty() && used + m_spacing + w > width) {
            lines.append(QList<QWidget *>());
            used = 0;
        }
        used += (lines.last().isEmpty() ? 0 : m_spacing) + w;
        lines.last().append(item);
    }
    int y = 0;
    for (const auto &line : lines) {
        int lineWidth = 0;
        int lineHeight = 0;
        for (QWidget *item : line) {
            lineWidth += item->sizeHint().width() + (lineWidth ? m_spacing : 0);
            lineHeight = std::max(lineHeight, item->sizeHint().height());
        }
        int x = std::max(0, (width - lineWidth) / 2);
        for (QWidget *item : line) {
            if (apply)
                item->setGeometry(x, y, std::min(item->sizeHint().width(), width), lineHeight);
            x += item->sizeHint().width() + m_spacing;
        }
        y += lineHeight + m_spacing;
    }
    // The loop adds a spacing after the last line too; it is taken off here. Without children the
    // single empty line comes to 0.
    return std::max(0, y - m_spacing);
}

int WrapRow::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize WrapRow::sizeHint() const
{
    int width = 0;
    for (QWidget *item : m_items)
        width += item->sizeHint().width() + (width ? m_spacing : 0);
    // Every child on one line; arrange breaks only when the width is exceeded, so this exact sum
    // still fits.
    return QSize(width, heightForWidth(width));
}

QSize WrapRow::minimumSizeHint() const
{
    int width = 0;
    for (QWidget *item : m_items)
        width = std::max(width, item->sizeHint().width());
    // As narrow as the widest child, with the height the row needs once wrapped to that width.
    return QSize(width, heightForWidth(width));
}

void WrapRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

namespace HomeWidgets {

QPushButton *primaryButton(const QString &iconName, const QString &text, QWidget *parent)
{
    // The icon is a glyph inside the text, so a later setText replaces it as well.
    auto *button = Style::button(HomeIcons::glyph(iconName) + QStringLiteral("  ") + text, Style::Button::Primary, parent);
    button->setMinimumHeight(48);
    Style::setFont(button, 15, Style::Weight::Medium);
    return button;
}

QPushButton *textButton(const QString &iconName, const QString &text, QWidget *parent)
{
    auto *button = Style::button(HomeIcons::glyph(iconName) + QStringLiteral("  ") + text, Style::Button::Text, parent);
    button->setFlat(true);
    Style::setFont(button, 14);
    return button;
}

} // namespace HomeWidgets
