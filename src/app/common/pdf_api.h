#pragma once

#include "platform/pdf/pdf_document.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

// The label sheet: an A4 grid of one product label, written to the data
// directory as "etiquette" and opened with the desktop's PDF application.
namespace PdfApi {

// The file (empty) or the French error (empty on success).
using Saved = std::function<void(const QString &path, const QString &error)>;

// The grid: 6 columns, square cells, 20 points of padding, 10 points
// between rows and columns; each cell shows the label 50 points high,
// scaled without distortion and centred. The one picture is embedded once.
PdfDocument labelSheet(const QImage &label, int count);
// Cells that fit on one page.
int labelsPerPage();

// Builds the sheet for the quantity text off the UI thread, saves it, and
// answers on the UI thread unless `context` is gone.
void generateTable(const QByteArray &png, const QString &quantity, QObject *context, Saved done);
// Writes the document to <data directory>/etiquette (no extension),
// replacing any earlier one.
void saveDocument(const PdfDocument &document, QObject *context, Saved done);
// Hands the file to the desktop; false when it refused.
bool openFile(const QString &path);

// <data directory>/etiquette.
QString sheetPath();

} // namespace PdfApi
