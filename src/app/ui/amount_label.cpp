/*
 * Shows a signed amount as plain text. The setters store a value and then rebuild text and tone
 * together, so both match the stored state.
 */
#include "ui/amount_label.h"

#include "common/dazoz_format.h"

AmountLabel::AmountLabel(QWidget *parent, Kind kind, const QString &suffix)
    : QLabel(parent)
    , m_kind(kind)
    , m_suffix(suffix)
{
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

void AmountLabel::refresh()
{
    DazozFormat format;
    // The sign is written apart from the number: -12500 gives "-", then 12500 formatted, then the
    // suffix.
    const qint64 magnitude = m_amount < 0 ? -m_amount : m_amount;
    setText((m_amount < 0 ? QStringLiteral("-") : QString()) + format(magnitude) + m_suffix);
    Style::Tone tone = Style::Tone::Text;
    if (m_kind == Kind::Income || (m_kind == Kind::BySign && m_amount >= 0))
        tone = Style::Tone::Income;
    else if (m_kind == Kind::Expense || (m_kind == Kind::BySign && m_amount < 0))
        tone = Style::Tone::Expense;
    Style::setTone(this, tone);
}
