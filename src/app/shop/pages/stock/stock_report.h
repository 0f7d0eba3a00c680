#pragma once

#include <QDateTime>
#include <QString>

class PdfDocument;

// The stock report: the shop's identity, the global figures and one line
// per product and consumable, as an A4 PDF.
namespace StockReport {

// The document of the report made at `now`.
PdfDocument document(const QDateTime &now);
// Writes "rapport_stock_<ms>.pdf" in the data directory; the path, or an
// empty text with `error` set.
QString generate(const QDateTime &now, QString *error = nullptr);

} // namespace StockReport
