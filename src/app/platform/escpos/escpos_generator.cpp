/*
 * Builds the printer's byte stream in m_bytes, while m_style mirrors the style those bytes leave
 * the printer in, so that only differences are sent. Each piece of text goes through position,
 * applyStyle and encodedText, in that order. The first failure fills m_error, and from then on the
 * public methods that emit bytes do nothing. Text and row also take back what they had appended,
 * so the stream never ends in half a line.
 */
#include "platform/escpos/escpos_generator.h"

#include "platform/direction_controls.h"

#include <cmath>

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char LF = 0x0A;
// Right-aligned columns stop short of the half's edge by this many dots.
constexpr int rightMarginDots = 5;

} // namespace

int printedLength(const QString &text)
{
    return int(text.toUcs4().size());
}

// Counts code points, so a character stored as a surrogate pair is never cut in two.
QString printedLeft(const QString &text, int count)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), count);
}

EscPosGenerator::EscPosGenerator(PaperSize paper, EscPosProfile profile)
    : m_paper(paper), m_profile(std::move(profile))
{
}

// Both widths give 11.625 dots per character (372 / 32 and 558 / 48), the figure columnStart uses
// for right alignment; change them together with charsPerLine.
int EscPosGenerator::widthDots() const
{
    return m_paper == PaperSize::mm58 ? 372 : 558;
}

int EscPosGenerator::charsPerLine() const
{
    return m_paper == PaperSize::mm58 ? 32 : 48;
}

// One less than half the line (16 or 24), so a full left column still leaves a gap before the
// right one.
int EscPosGenerator::charsPerHalf() const
{
    return m_paper == PaperSize::mm58 ? 15 : 23;
}

std::optional<QByteArray> EscPosGenerator::encode(const QString &text, QString *error)
{
    QByteArray out;
    out.reserve(text.size());
    for (const uint point : text.toUcs4()) {
        uint c = point;
        switch (c) {
        case 0x2019: // right single quotation mark
        case 0x00B4: // acute accent
            c = '\'';
            break;
        case 0x00BB:
            c = '"';
            break;
        case 0x00A0:
            c = ' ';
            break;
        case 0x2022:
            c = '.';
            break;
        // Turned into blanks here, or the control filter below would drop them and join the words
        // on either side.
        case 0x09:
        case 0x0A:
        case 0x0D:
            c = ' ';
            break;
        default:
            break;
        }
        // Data never drives the printer: a control character in a name
        // (ESC p opens the drawer, GS V cuts) is dropped, as are the
        // direction marks, which print nothing.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c <= 0xFFFF && DirectionControls::isControl(char16_t(c))))
            continue;
        // From 0xA0 to 0xFF Windows-1252 equals Latin-1, so the code point is the byte: é (U+00E9)
        // goes out as 0xE9. Anything higher, such as € (U+20AC), ends the encoding.
        if (c > 0xFF) {
            if (error) {
                const char32_t one[1] = {char32_t(point)};
                *error = QStringLiteral("Caractère impossible à imprimer sur le ticket : « %1 » (U+%2)")
                             .arg(QString::fromUcs4(one, 1),
                                  QString::number(point, 16).toUpper().rightJustified(4, QLatin1Char('0')));
            }
            return std::nullopt;
        }
        out.append(char(c));
    }
    return out;
}

// ESC @ returns the printer to its defaults, so the mirrored style must return too, or applyStyle
// would skip commands that are needed. The code table is kept, and encodedText sends it again.
void EscPosGenerator::reset()
{
    if (!ok())
        return;
    m_bytes.append(ESC).append('@');
    m_style = EscPosStyle();
}

void EscPosGenerator::setCodeTable(const QString &name)
{
    if (!ok())
        return;
    const auto number = m_profile.codeTable(name);
    if (!number) {
        m_error = QStringLiteral("Le profil de l'imprimante ne connaît pas la table de caractères %1").arg(name);
        return;
    }
    m_codeTable = *number;
    m_bytes.append(ESC).append('t').append(char(*number));
}

void EscPosGenerator::setFontA()
{
    if (!ok())
        return;
    m_bytes.append(ESC).append('M').append(char(0));
}

// Bytes that change alignment, bold or height leave m_style out of step, since they are not
// interpreted here.
void EscPosGenerator::raw(const QByteArray &bytes)
{
    if (ok())
        m_bytes.append(bytes);
}

// The distance goes out low byte first: 300 dots become 0x2C 0x01. A negative start, possible for
// a long right-aligned text, is raised to 0.
void EscPosGenerator::position(int dots)
{
    dots = std::max(0, dots);
    m_bytes.append(ESC).append('$').append(char(dots & 0xFF)).append(char((dots >> 8) & 0xFF));
}

void EscPosGenerator::applyStyle(const EscPosStyle &style)
{
    if (style.align != m_style.align)
        m_bytes.append(ESC).append('a').append(char('0' + int(style.align)));
    if (style.bold != m_style.bold)
        m_bytes.append(ESC).append('E').append(char(style.bold ? 1 : 0));
    if (style.height != m_style.height)
        m_bytes.append(GS).append('!').append(char(style.height - 1));
    m_style = style;
}

// On failure this sets m_error and appends nothing itself; the caller removes the position and
// style bytes already written.
void EscPosGenerator::encodedText(const QString &text)
{
    QString error;
    const auto encoded = encode(text, &error);
    if (!encoded) {
        m_error = error;
        return;
    }
    // Kanji mode off and the table again: some printers fall back to their
    // own table after a style change.
    m_bytes.append(FS).append('.');
    if (m_codeTable)
        m_bytes.append(ESC).append('t').append(char(*m_codeTable));
    m_bytes.append(*encoded);
}

void EscPosGenerator::text(const QString &text, const EscPosStyle &style)
{
    if (!ok())
        return;
    const int mark = int(m_bytes.size());
    const EscPosStyle before = m_style;
    position(0);
    applyStyle(style);
    encodedText(text);
    // Bytes and style are restored together: the style commands just cut off will never reach the
    // printer, so m_style must not claim they did.
    if (!ok()) {
        m_bytes.truncate(mark);
        m_style = before;
        return;
    }
    m_bytes.append(LF);
}

void EscPosGenerator::emptyLines(int count)
{
    if (!ok())
        return;
    for (int i = 0; i < count; ++i)
        m_bytes.append(LF);
}

void EscPosGenerator::rule()
{
    text(QString(charsPerLine(), QLatin1Char('-')), EscPosStyle::left());
}

int EscPosGenerator::columnStart(bool rightHalf, const EscPosStyle &style, int length) const
{
    const int half = widthDots() / 2;
    const int start = rightHalf ? half : 0;
    if (style.align != EscPosStyle::Align::Right)
        return start;
    // Worked case: 58 mm paper, right half, 6 characters. The last dot is 371, and 371 - 5 - 6 *
    // 11.625 = 296.25, so the text starts at dot 296.
    const int lastDot = rightHalf ? widthDots() - 1 : half - 1;
    const double charDots = double(widthDots()) / charsPerLine();
    return int(std::lround(lastDot - rightMarginDots - length * charDots));
}

namespace {

// Cuts a column text into pieces that fit its half: at the last blank that
// fits, else in the middle of a word that is longer than the half.
QStringList splitForHalf(const QString &text, int width)
{
    QStringList pieces;
    QString rest = text;
    while (printedLength(rest) > width) {
        QString head = printedLeft(rest, width);
        const int blank = int(head.lastIndexOf(QLatin1Char(' ')));
        // A blank at index 0 is not used, as it would give an empty piece. With width 15, "Tarte
        // aux pommes maison" is cut at index 9 into "Tarte aux" and "pommes maison".
        if (blank > 0)
            head = head.left(blank);
        pieces << head;
        rest = rest.mid(head.size());
        if (rest.startsWith(QLatin1Char(' ')))
            rest.remove(0, 1);
    }
    pieces << rest;
    return pieces;
}

} // namespace

void EscPosGenerator::row(const EscPosColumn &left, const EscPosColumn &right)
{
    if (!ok())
        return;
    const QStringList leftPieces = splitForHalf(left.text, charsPerHalf());
    const QStringList rightPieces = splitForHalf(right.text, charsPerHalf());
    const int lines = int(std::max(leftPieces.size(), rightPieces.size()));
    const int mark = int(m_bytes.size());
    const EscPosStyle before = m_style;
    for (int line = 0; line < lines && ok(); ++line) {
        const EscPosColumn *columns[2] = {&left, &right};
        const QStringList *pieces[2] = {&leftPieces, &rightPieces};
        for (int c = 0; c < 2 && ok(); ++c) {
            const QString piece = line < pieces[c]->size() ? pieces[c]->at(line) : QString();
            // The first line always places both columns, even an empty one.
            if (piece.isEmpty() && line > 0)
                continue;
            position(columnStart(c == 1, columns[c]->style, printedLength(piece)));
            applyStyle(columns[c]->style);
            encodedText(piece);
        }
        // A single line feed ends both columns, because each was placed on the same line by its
        // absolute position.
        if (ok())
            m_bytes.append(LF);
    }
    // Withdraws the whole row, including lines of it that were already complete.
    if (!ok()) {
        m_bytes.truncate(mark);
        m_style = before;
    }
}

// The count travels in one byte, so 300 feeds 255 lines and a negative count feeds none.
void EscPosGenerator::feed(int lines)
{
    if (!ok())
        return;
    m_bytes.append(ESC).append('d').append(char(std::clamp(lines, 0, 255)));
}

void EscPosGenerator::cut()
{
    if (!ok())
        return;
    emptyLines(5);
    m_bytes.append(GS).append('V').append(char(48));
}
