/*
 * Builds the small widgets that the credit screens share and turns stored dates into the text they
 * show. The two QFrame and QToolButton subclasses paint their own rounded ground, while the free
 * functions create the widgets, name them and set their look through Style. Most widgets come back
 * without a parent, so the caller has to place them in a layout or give them one; titleBar is the
 * exception and hangs its bar on the page. The date functions touch no widget and report
 * unreadable text through an empty string or false.
 */
#include "crm/credit/credit_widgets.h"

#include "common/dateur.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "ui/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace CreditWidgets {

namespace {

// The rounded box behind an amount, painted in the colours of the mode in
// force (rows are made often: no style sheet of their own).
class CreditAmountGround : public QFrame
{
public:
    CreditAmountGround(AmountGround ground, ColorRole role) : m_ground(ground), m_role(role) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_ground == AmountGround::None)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Full asks for the light-mode colour whatever mode is in force, so white text over it
        // keeps the same contrast. Pale takes the current mode's colour at 14 % opacity, which
        // lets the card behind show through.
        if (m_ground == AmountGround::Brand)
            p.setBrush(QBrush(AppTheme::primaryGradient()));
        else if (m_ground == AmountGround::Full)
            p.setBrush(AppTheme::color(m_role, ThemeMode::Light));
        else
            p.setBrush(AppTheme::withAlpha(AppTheme::color(m_role), 0.14));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    AmountGround m_ground;
    ColorRole m_role;
};

// A button of the brand bar, on a pale white ground when asked.
class CreditBarButton : public QToolButton
{
public:
    explicit CreditBarButton(bool pill) : m_pill(pill) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The painter lives only inside this block. It must be gone before QToolButton::paintEvent
        // opens its own on the same widget, and the ground has to be painted first or it would
        // cover the glyph.
        if (m_pill) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.2));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        QToolButton::paintEvent(event);
    }

private:
    bool m_pill;
};

} // namespace

QToolButton *barButton(const QString &glyph, const QString &toolTip, const QString &objectName, int pixelSize, bool pill)
{
    auto *button = new CreditBarButton(pill);
    button->setObjectName(objectName);
    button->setText(glyph);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    Style::setTone(button, Style::Tone::OnPrimary);
    Style::setFont(button, pixelSize);
    return button;
}

QFrame *titleBar(QWidget *page, const QString &text, QLabel **title, int titleSize)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("titleBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 10, 12, 10);
    QToolButton *back = barButton(QStringLiteral("←"), QStringLiteral("Retour"), QStringLiteral("backButton"));
    // The page is the context object as well as the captured pointer, so the connection ends with
    // the page and the lambda can't run on a deleted one.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        // Pops only while this page is the current one. A click that arrives when another page is
        // already on top would otherwise close that page instead.
        if (Navigator *nav = Navigator::enclosing(page); nav && nav->currentPage() == page)
            nav->pop();
    });
    row->addWidget(back);
    QLabel *label = Style::label(text, Style::Tone::OnPrimary, titleSize, Style::Weight::Bold, bar);
    label->setObjectName(QStringLiteral("titleLabel"));
    // The stretch of 1 gives the title all the spare width, so buttons added later by the caller
    // end up at the right edge.
    row->addWidget(label, 1);
    // `title` may be null when the caller never changes the text.
    if (title)
        *title = label;
    return bar;
}

namespace {

TintBadge *creditBadge(TintBadge *badge, int diameter)
{
    badge->setFixedSize(diameter, diameter);
    // The glyph takes half the diameter but never less than 10: a badge of 36 gets 18, one of 16
    // gets 10 rather than 8.
    Style::setFont(badge, qMax(10, diameter / 2), Style::Weight::Bold);
    return badge;
}

TintBadge *creditChip(TintBadge *chip, int pixelSize, bool bold)
{
    chip->setRadius(10);
    chip->setContentsMargins(10, 3, 10, 3);
    Style::setFont(chip, pixelSize, bold ? Style::Weight::Bold : Style::Weight::Normal);
    return chip;
}

} // namespace

TintBadge *badge(const QString &glyph, ColorRole role, int diameter, TintBadge::Ground ground)
{
    return creditBadge(new TintBadge(glyph, role, ground), diameter);
}

TintBadge *badge(const QString &glyph, const QColor &thing, int diameter, TintBadge::Ground ground)
{
    return creditBadge(new TintBadge(glyph, thing, ground), diameter);
}

TintBadge *chip(const QString &text, ColorRole role, int pixelSize, bool bold, TintBadge::Ground ground)
{
    return creditChip(new TintBadge(text, role, ground), pixelSize, bold);
}

TintBadge *chip(const QString &text, const QColor &thing, int pixelSize, bool bold)
{
    return creditChip(new TintBadge(text, thing), pixelSize, bold);
}

QWidget *amountXof(const QString &amount, const QString &amountName, Qt::Alignment align, Style::Tone tone, int pixelSize,
                   AmountGround ground, ColorRole role, bool struck)
{
    auto *box = new CreditAmountGround(ground, role);
    box->setObjectName(amountName + QStringLiteral("Box"));
    auto *column = new QVBoxLayout(box);
    // Without a ground there is no box to keep clear of, so the margins drop to 0 and the amount
    // lines up with the text around it.
    const bool grounded = ground != AmountGround::None;
    column->setContentsMargins(grounded ? 10 : 0, grounded ? 4 : 0, grounded ? 10 : 0, grounded ? 4 : 0);
    column->setSpacing(0);
    QLabel *label = Style::label(amount, tone, pixelSize, Style::Weight::Bold, box);
    label->setObjectName(amountName);
    label->setAlignment(align);
    if (struck) {
        // Starts from a copy of the label's own font so that only the strike changes.
        QFont font = label->font();
        font.setStrikeOut(true);
        label->setFont(font);
    }
    column->addWidget(label);
    // The small type follows the ground: secondary on the card itself, the role's tone on the pale
    // ground, and white on Brand and Full. `tone` applies to the amount alone, so the caller must
    // pick one that suits the ground.
    const Style::Tone xofTone = ground == AmountGround::None   ? Style::Tone::Secondary
                                : ground == AmountGround::Pale ? toneOf(role)
                                                               : Style::Tone::OnPrimary;
    QLabel *xof = Style::label(QStringLiteral("XOF"), xofTone, 9, Style::Weight::Normal, box);
    xof->setAlignment(align);
    column->addWidget(xof);
    return box;
}

QWidget *column(QWidget *content, bool desktop)
{
    // Off the desktop the content itself is returned, with no holder and no width limit, so the
    // caller can't count on the result being a different widget.
    if (!desktop)
        return content;
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(800);
    row->addStretch(1);
    // With stretches of 1, 100 and 1 the content takes nearly the whole width until it reaches its
    // maximum, and the rest goes to the two sides. A window of 1000 gives 800 to the content and
    // 100 to each side.
    row->addWidget(content, 100);
    row->addStretch(1);
    return holder;
}

QString dueDateText(const QString &finEcheance)
{
    const auto day = Dates::read(finEcheance.trimmed());
    // Only the day is shown, even when the stored text has a time: a day of 5 March 2024 gives
    // "Échéance: 05-03-2024".
    return day ? QStringLiteral("Échéance: ") + day->date().toString(QStringLiteral("dd-MM-yyyy")) : QString();
}

bool showDate(const QString &stored, QString *date, QString *time)
{
    // A day alone has no time to show: the caller shows the text as it is.
    const auto read = stored.contains(u':') ? Dates::read(stored) : std::nullopt;
    // On failure neither output is touched, so the caller's earlier values stay.
    if (!read)
        return false;
    static const Dateur formats;
    // Either pointer may be null when the caller wants only the other half.
    if (date)
        *date = read->toString(formats.displayDateFormat);
    if (time)
        *time = read->toString(formats.timeFormat);
    return true;
}

} // namespace CreditWidgets
