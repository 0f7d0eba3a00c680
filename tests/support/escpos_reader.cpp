/*
 * Walks the bytes once, with text gathering in a piece, pieces in a line, and lines in the result.
 * Commands either change the current style or are merely logged, and a line feed closes the line
 * with the style in force at that moment. An unknown command stops the reading with an error,
 * since its length cannot be known.
 */
#include "support/escpos_reader.h"

QStringList PrintedStream::texts() const
{
    QStringList out;
    for (const auto &line : lines)
        out << line.text;
    return out;
}

int PrintedStream::indexOf(const QString &text) const
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).text == text)
            return i;
    return -1;
}

PrintedStream readEscPos(const QByteArray &bytes)
{
    PrintedStream out;
    PrintedLine line;
    QStringList pieces;
    QString piece;
    bool bold = false;
    int align = 0;
    int height = 1;
    const auto flushPiece = [&] {
        // An empty piece counts once a position was set, so a blank column keeps its place: two
        // ESC $ and then "B" read as " | B".
        if (!piece.isEmpty() || !line.positions.isEmpty())
            pieces << piece;
        piece.clear();
    };
    // Past the end this gives -1, so a command cut short is reported or logged instead of read out
    // of bounds.
    const auto arg = [&](qsizetype i) { return i < bytes.size() ? int(quint8(bytes.at(i))) : -1; };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int b = quint8(bytes.at(i));
        if (b == 0x1B) {
            const int c = arg(i + 1);
            if (c == '@') {
                out.commands << "ESC @";
                bold = false;
                align = 0;
                height = 1;
                // Skips the operands only; the loop's own step passes the ESC byte.
                i += 1;
            } else if (c == 'i') {
                out.commands << "ESC i";
                i += 1;
            } else if (c == 't') {
                out.commands << QStringLiteral("ESC t %1").arg(arg(i + 2));
                i += 2;
            } else if (c == 'M') {
                out.commands << QStringLiteral("ESC M %1").arg(arg(i + 2));
                i += 2;
            } else if (c == 'a') {
                // The operand is an ASCII digit: '1' gives 1.
                align = arg(i + 2) - '0';
                out.commands << QStringLiteral("ESC a %1").arg(align);
                i += 2;
            } else if (c == 'E') {
                bold = arg(i + 2) == 1;
                out.commands << QStringLiteral("ESC E %1").arg(arg(i + 2));
                i += 2;
            } else if (c == 'd') {
                out.commands << QStringLiteral("ESC d %1").arg(arg(i + 2));
                i += 2;
            } else if (c == '$') {
                if (!line.positions.isEmpty() || !piece.isEmpty())
                    flushPiece();
                // Low byte first: 44 then 1 is 44 + 256 = 300 dots.
                const int pos = arg(i + 2) | (arg(i + 3) << 8);
                line.positions << pos;
                out.commands << QStringLiteral("ESC $ %1").arg(pos);
                i += 3;
            } else {
                out.error = QStringLiteral("ESC %1 at %2").arg(c).arg(i);
                return out;
            }
        } else if (b == 0x1D) {
            const int c = arg(i + 1);
            if (c == '!') {
                // Operand 0 is normal height, 1, and operand 1 is double, 2.
                height = arg(i + 2) + 1;
                out.commands << QStringLiteral("GS ! %1").arg(arg(i + 2));
                i += 2;
            } else if (c == 'V') {
                out.commands << QStringLiteral("GS V %1").arg(arg(i + 2));
                i += 2;
            } else {
                out.error = QStringLiteral("GS %1 at %2").arg(c).arg(i);
                return out;
            }
        } else if (b == 0x1C) {
            if (arg(i + 1) != '.') {
                out.error = QStringLiteral("FS at %1").arg(i);
                return out;
            }
            out.commands << "FS .";
            i += 1;
        } else if (b == 0x0A) {
            out.commands << "LF";
            flushPiece();
            line.text = pieces.join(QStringLiteral(" | "));
            line.bold = bold;
            line.align = align;
            line.height = height;
            out.lines << line;
            // Bold, alignment and height are kept outside the line, so they carry over.
            line = PrintedLine();
            pieces.clear();
        } else {
            // Each byte becomes the Latin-1 character of the same value, whatever code page ESC t
            // selected.
            piece += QChar(b);
        }
    }
    return out;
}
