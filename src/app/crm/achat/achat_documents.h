#pragma once

#include "crm/achat/achat_totals.h"
#include "models/sale_records.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class AchatState;

// The receipt's printed forms: the roll receipt PDF (58 or 80 mm) and the
// wired receipt PDF (72 mm), each one page exactly as tall as its content,
// and the files they are written to.
namespace AchatDocuments {

constexpr double pointsPerMm = 72.0 / 25.4;

// Everything the wired receipt lays out, gathered before the document is
// made so that the layout depends on nothing else.
struct WiredReceipt
{
    // "nom", "quant", "prix", "modele", "marque".
    QList<QMap<QString, QString>> items;
    QString nomBoutique, tel, adresse, vid, nomClient;
    QString dueDate; // "Échéance: dd-MM-yyyy" of a credit sale, else empty
    qint64 calculatedSubtotal = 0;
    // The lines at their price and the customer's discount off them.
    qint64 linesSubtotal = 0, remise = 0;
    QString remiseLabel;
    bool tvaEnabledInSaleFinal = false;
    qint64 tvaAmount = 0;
    QString tvaRateStr;
    qint64 totalFinal = 0, totalr = 0, rendoit = 0;
    QString rendoitTitre, mode, cpar;
    qint64 mtc = 0;
    QString authorName, urlPaiement;
    // The payment QR is drawn here from the link, never fetched.
    QByteArray qrCodeImageBytes, paymentLogoBytes;
    bool qrcodeMarchandEnabled = false;
    QString ticketDate, ticketTime;
    QList<AchatTotals::PaymentLine> paymentLines;
};

// The roll receipt PDF of the sale the state shows; nothing, with `error`
// set, when the document could not be written.
std::optional<QByteArray> buildRecuPdfBytes(AchatState &state, QString *error);
// True when the roll receipt is 58 mm wide (the screen's flag, or the
// connected printer's paper).
bool recuIs58(const AchatState &state);

// The wired receipt data of the sale (lines loaded when the screen has
// none); nothing, with `error` set ("Aucun article trouvé pour cette
// vente"), when the sale has no line.
std::optional<WiredReceipt> gatherWiredReceipt(AchatState &state, QString *error);
QByteArray buildWiredPdfBytes(const WiredReceipt &receipt, QString *error);

// "ticket_<vid>_<ms>.pdf" in the data directory's "tickets" folder, the
// name cleaned; the path written, or empty with `error` set.
QString writeTicketFile(const QByteArray &bytes, const QString &vid, QString *error);

// The sale's lines in box order without repeats (same vid, pid, name,
// quantity and price); `found`, when given, counts them before that.
QList<std::shared_ptr<AllItem>> distinctSaleLines(const QString &vid, int *found = nullptr);

// "Recu_" and the cleaned sale id ("ticket" when nothing is left).
QString shareRecuFileBaseName(const QString &vid);

// The quantity of a line as the receipts print it: "2", "1.5".
QString quantityText(double quantity);

} // namespace AchatDocuments
