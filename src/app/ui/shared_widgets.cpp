// The shared widgets of the look: card, section title, empty state,
// amount label and search field.
#include "common/dazoz_format.h"
#include "ui/amount_label.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/search_field.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

Card::Card(QWidget *parent, Style::Surface surface, std::function<void()> onTap)
    : TapFrame(std::move(onTap), parent)
{
    Style::setSurface(this, surface);
}

SectionTitle::SectionTitle(const QString &title, const QString &glyph, QWidget *parent, int pixelSize)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Without a glyph no icon is created, so the title starts at the left edge with no gap before
    // it.
    if (!glyph.isEmpty()) {
        auto *icon = Style::label(glyph, Style::Tone::Accent, pixelSize + 1, Style::Weight::Normal, this);
        icon->setObjectName(QStringLiteral("sectionTitleGlyph"));
        icon->setAlignment(Qt::AlignCenter);
        // The square follows the title size: a 16-pixel title gets a 17-pixel glyph in a 34 by 34
        // box.
        icon->setFixedSize(pixelSize * 2 + 2, pixelSize * 2 + 2);
        Style::setSurface(icon, Style::Surface::Tinted);
        row->addWidget(icon);
    }
    m_title = Style::label(title, Style::Tone::Text, pixelSize, Style::Weight::Bold, this);
    m_title->setObjectName(QStringLiteral("sectionTitleText"));
    // The title is the only item with a stretch, so it takes the width the icon leaves.
    row->addWidget(m_title, 1);
}

QString SectionTitle::title() const
{
    return m_title->text();
}

EmptyState::EmptyState(const QString &message, const QString &glyph, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(10);
    // This stretch and its equal at the end of the column share the spare height, which keeps the
    // content vertically centred.
    column->addStretch(1);
    if (!glyph.isEmpty()) {
        auto *icon = Style::label(glyph, Style::Tone::Hint, 44, Style::Weight::Normal, this);
        icon->setObjectName(QStringLiteral("emptyStateGlyph"));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
    }
    m_message = Style::label(message, Style::Tone::Secondary, 15, Style::Weight::Normal, this);
    m_message->setObjectName(QStringLiteral("emptyStateMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addStretch(1);
}

void EmptyState::setMessage(const QString &message)
{
    m_message->setText(message);
}

QString EmptyState::message() const
{
    return m_message->text();
}

AmountLabel::AmountLabel(QWidget *parent, Kind kind, const QString &suffix)
    : QLabel(parent)
    , m_kind(kind)
    , m_suffix(suffix)
{
    // Plain text makes a suffix containing markup characters appear literally instead of being
    // read as rich text.
    setTextFormat(Qt::PlainText);
    refresh();
}

void AmountLabel::setAmount(qint64 francs)
{
    m_amount = francs;
    refresh();
}

void AmountLabel::setKind(Kind kind)
{
    m_kind = kind;
    refresh();
}

// Rebuilds both text and tone from the stored amount, kind and suffix. The constructor and both
// setters end here, so a change to one of them cannot leave the label half updated.
void AmountLabel::refresh()
{
    DazozFormat format;
    // The sign is split off and put back in front of the formatted number: -1500 is formatted as
    // 1500, then gets "-" before it and the suffix after it.
    const qint64 magnitude = m_amount < 0 ? -m_amount : m_amount;
    setText((m_amount < 0 ? QStringLiteral("-") : QString()) + format(magnitude) + m_suffix);
    Style::Tone tone = Style::Tone::Text;
    // A fixed kind wins over the sign: -500 with Kind::Income shows a minus in the income tone.
    // Under Kind::BySign zero counts as income, and a kind matching neither branch keeps the plain
    // text tone.
    if (m_kind == Kind::Income || (m_kind == Kind::BySign && m_amount >= 0))
        tone = Style::Tone::Income;
    else if (m_kind == Kind::Expense || (m_kind == Kind::BySign && m_amount < 0))
        tone = Style::Tone::Expense;
    Style::setTone(this, tone);
}

namespace {

// A magnifier drawn in the hint colour of the current mode.
QIcon searchFieldGlyph()
{
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(18, 18) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppTheme::color(ColorRole::HintText), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The circle is centred on (7, 7) with radius 4.5, so its rim crosses the diagonal near (10.2,
    // 10.2); the handle starts at (10.5, 10.5), where the 2-wide strokes overlap and join.
    p.drawEllipse(QRectF(2.5, 2.5, 9, 9));
    p.drawLine(QPointF(10.5, 10.5), QPointF(15.5, 15.5));
    return QIcon(pixmap);
}

} // namespace

SearchField::SearchField(const QString &placeholder, QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setClearButtonEnabled(true);
    // The icon is painted once, here; a later change of mode does not redraw it.
    addAction(searchFieldGlyph(), QLineEdit::LeadingPosition);
}
