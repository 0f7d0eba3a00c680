#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads an ESC/POS stream back into printed lines, so tests can speak of
// what lands on the paper rather than of byte offsets.
struct PrintedLine {
    QString text;         // the pieces of the line; columns joined by " | "
    QList<int> positions; // ESC $ positions, in dots, in order
    bool bold = false;    // emphasis of the last piece
    int align = 0;
    int height = 1;
};

struct PrintedStream {
    QList<PrintedLine> lines;
    QStringList commands; // every command in order: "ESC @", "ESC t 16", "ESC d 30", "GS V 48", ...
    QString error;        // a command the reader does not know

    QStringList texts() const;
    // The index of the first line whose text equals `text`, or -1.
    int indexOf(const QString &text) const;
};

PrintedStream readEscPos(const QByteArray &bytes);
