#pragma once

#include "crm/facture/facture_figures.h"
#include "platform/pdf/pdf_document.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

// The two invoice documents on A4 pages: the full invoice of the invoice
// view and the editor's simpler one. Both flow onto as many pages as their
// lines need.
namespace FactureDocument {

struct Line {
    QString nom, quant, prix;
};

struct Sale {
    QString vid, customer, date, montant;
    QList<Line> lines;
};

struct ViewInput {
    QString shopName, shopPhone, shopAddress;
    QString numberText;      // after "Facture n°: "
    QString barcodeText;     // empty: no barcode
    std::optional<QDateTime> issued;
    QString clientName, clientPhone, clientEmail;
    bool payerWithSales = false;
    bool pharmacy = false;
    QString cpar;
    QList<Line> lines;
    QList<Sale> sales;
    FactureFigures figures;
    QByteArray logo;         // PNG, JPEG or WebP; empty: "BOUTIQUE"
    QColor primary;
};

PdfDocument viewDocument(const ViewInput &in);

struct EditorInput {
    QString shopName, shopPhone, shopAddress;
    QString title;           // "FACTURE PROFORMA", "FACTURE PAYÉE", ...
    QString numero;
    std::optional<QDateTime> date;
    QString clientName, clientPhone, clientEmail;
    QList<Line> lines;
    qint64 subtotal = 0;
    bool proforma = false;
};

PdfDocument editorDocument(const EditorInput &in);

// The invoice number as a Code 128 symbol on a white 200 × 50 picture,
// without the text line; a null image for an empty text or on failure.
QImage barcodePicture(const QString &text);
QByteArray barcodePng(const QString &text);

// Money text of the invoices: "12.500 XOF", "-500 XOF".
QString money(qint64 amount);

} // namespace FactureDocument
