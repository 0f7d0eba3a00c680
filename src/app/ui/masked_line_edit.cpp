/*
 * Reformats the field after each text change by rebuilding it through the mask, so typed, pasted
 * and programmatic text end up the same.
 */
#include "ui/masked_line_edit.h"

MaskedLineEdit::MaskedLineEdit(const QString &mask, QWidget *parent)
    : QLineEdit(parent)
    , m_mask(mask)
{
    setMaxLength(int(mask.size()));
    connect(this, &QLineEdit::textChanged, this, &MaskedLineEdit::reformat);
}

// With mask "00/00", "123" becomes "12/3": the slash is written only when the 3 arrives, so a
// separator left at the end can be deleted.
QString MaskedLineEdit::applyMask(const QString &mask, const QString &text)
{
    QString out;
    int pos = 0;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127)
            continue;
        // Separators of the mask come before the next digit, never after the last.
        while (pos < mask.size() && mask.at(pos) != QLatin1Char('0'))
            out += mask.at(pos++);
        if (pos >= mask.size())
            break;
        out += c;
        ++pos;
    }
    return out;
}

void MaskedLineEdit::reformat()
{
    if (m_formatting)
        return;
    const QString shown = applyMask(m_mask, text());
    if (shown == text())
        return;
    // setText() emits textChanged again; the flag stops that nested call.
    m_formatting = true;
    setText(shown);
    setCursorPosition(int(shown.size()));
    m_formatting = false;
}
