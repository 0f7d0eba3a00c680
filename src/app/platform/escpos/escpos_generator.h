#pragma once

#include "platform/escpos/escpos_profile.h"

#include <QByteArray>
#include <QString>
#include <optional>

enum class PaperSize { mm58, mm80 };

struct EscPosStyle
{
    enum class Align { Left = 0, Centre = 1, Right = 2 };
    Align align = Align::Left;
    bool bold = false;
    int height = 1; // 1 normal, 2 double height; width stays normal

    bool operator==(const EscPosStyle &other) const = default;

    static EscPosStyle left() { return {}; }
    static EscPosStyle centre() { return {Align::Centre, false, 1}; }
    static EscPosStyle right() { return {Align::Right, false, 1}; }
    static EscPosStyle boldLeft() { return {Align::Left, true, 1}; }
    static EscPosStyle boldCentre() { return {Align::Centre, true, 1}; }
    static EscPosStyle boldRight() { return {Align::Right, true, 1}; }
    EscPosStyle doubleHeight(bool on = true) const
    {
        EscPosStyle s = *this;
        s.height = on ? 2 : 1;
        return s;
    }
};

struct EscPosColumn
{
    QString text;
    EscPosStyle style;
};

// Builds an ESC/POS byte stream for one paper width. It keeps the printer's
// current style and sends only the style commands that change. Texts go out
// one byte per character through the printer's Windows-1252 table; the first
// text that cannot (œ, €, an emoji...) stops the build, and errorString()
// says which character it was.
class EscPosGenerator
{
public:
    EscPosGenerator(PaperSize paper, EscPosProfile profile);

    int widthDots() const;
    int charsPerLine() const;
    // Characters a column of a two-column row holds on one line.
    int charsPerHalf() const;

    void reset();                              // ESC @
    void setCodeTable(const QString &name);    // ESC t n
    void setFontA();                           // ESC M 0
    void raw(const QByteArray &bytes);
    void text(const QString &text, const EscPosStyle &style);
    void emptyLines(int count);
    void rule();
    // Two halves of the line; a column longer than its half continues on
    // the next lines within the same half.
    void row(const EscPosColumn &left, const EscPosColumn &right);
    void feed(int lines);                      // ESC d n
    void cut();                                // 5 LF, GS V 48

    bool ok() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QByteArray bytes() const { return m_bytes; }

    // The text after the few substitutions a receipt needs, one byte per
    // character; nothing (and `error` set) when a character has no byte.
    static std::optional<QByteArray> encode(const QString &text, QString *error);

private:
    void position(int dots);
    void applyStyle(const EscPosStyle &style);
    void encodedText(const QString &text);
    // Start of a column's text in dots.
    int columnStart(bool rightHalf, const EscPosStyle &style, int length) const;

    PaperSize m_paper;
    EscPosProfile m_profile;
    QByteArray m_bytes;
    EscPosStyle m_style;
    std::optional<int> m_codeTable;
    QString m_error;
};

// Number of characters (code points) of a text, and its first `count` of them:
// cut-offs on the ticket count characters as printed.
int printedLength(const QString &text);
QString printedLeft(const QString &text, int count);
