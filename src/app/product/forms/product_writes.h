#pragma once

#include "core/dates/clock.h"
#include "models/product_record.h"
#include "services/offline_write.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The product change record shared by creation, update, deletion and the
// spreadsheet import: rows, requests, and the one send-or-queue step. The
// record itself is always written before any of this runs.
namespace ProductWrites {

// Local time as ISO-8601 without zone, with milliseconds.
QString isoTime(const QDateTime &time = Clock::now());
// How long the whole body may take once the answer has begun (10 s).
int answerTimeoutMs();
void setAnswerTimeoutMsForTesting(int ms); // 0: back to 10 s

// Logs a new product's opening quantity (its `quant`, when above 0 and not
// a service) as its first stock movement, from 0 to that quantity.
void logOpeningQuantity(const AllProduct &product);

// The queued or sent change of one product row.
RecordChange change(const QString &upid, const QString &action, const QString &keyp, const Json &row,
                    const QString &token);

// Sends `request` when `online` (unknown: once tested, after the turn that
// wrote the records is on the disk), else queues; anything but a confirmed 200
// with a JSON answer queues the change too (never lost). A confirmed answer
// stores the acknowledgement: the answer's upid, else `fallbackUpid`, for
// `inid`. `done` runs once (also when nothing was sent).
void submit(const RecordChange &change, ApiRequest request, std::optional<bool> online, const QString &inid,
            const QString &fallbackUpid, const QString &logName,
            std::function<void(const OfflineWrite::Result &)> done);

// --- creation --------------------------------------------------------------

// What the add-product sheet hands over.
struct CreationValues {
    QString pid;                      // the sheet's creation stamp
    QString tpd = QStringLiteral("Produit");
    QString nom;
    QString barcodeField;             // the barcode input's text
    std::optional<QString> prix;
    std::optional<QString> quant;
    std::optional<QString> typec;
    std::optional<QString> reference, description, categorie, fournisseur, prixAchat;
    std::optional<QString> seuilMin, seuilMax, marque, modele, notes, tva, codeFournisseur, emplacement;
    std::optional<QString> expiration; // yyyy-MM-dd
    QString uniteShown = QStringLiteral("pièce");
    bool vendParDemiUnite = false;
    std::optional<QString> photoPath; // a picture chosen in the sheet
};

// A photo chosen in a product form: its bytes (empty when none was chosen or
// it cannot be read, which is logged) and the file name its part carries.
struct ChosenPhoto {
    QByteArray bytes;
    QString fileName;
};
ChosenPhoto readChosenPhoto(const std::optional<QString> &path);

// Queued: offline, or the send failed; Refused: answered but not confirmed
// (queued as well); Lost: written here but neither confirmed nor queued.
enum class CreationOutcome { MissingSession, Failed, Sent, Queued, Refused, Lost };
struct CreationResult {
    CreationOutcome outcome = CreationOutcome::Failed;
    std::shared_ptr<AllProduct> product;
    QString error;
    bool written() const { return outcome != CreationOutcome::MissingSession && outcome != CreationOutcome::Failed; }
};

// Writes the product, then sends or queues it. `done` runs on the UI
// thread unless `context` is gone.
void createProduct(const CreationValues &values, QObject *context, std::function<void(const CreationResult &)> done);

// The point of sale of the user's open register session, if any.
std::optional<QString> openSessionPointDeVente(const QString &token, const QString &logTag);

Json creationRow(const AllProduct &product, quint32 key, bool photoChosen);

// --- update ----------------------------------------------------------------

struct UpdateValues {
    QString changeId;                 // the edit screen's change id
    QString upcean, nom, prix, typec, tpd;
    std::optional<QString> quant;
    std::optional<QString> reference, description, categorie, fournisseur, prixAchat, unite;
    std::optional<QString> seuilMin, seuilMax, marque, modele, notes, tva, codeFournisseur, emplacement;
    bool vendParDemiUnite = false;
    std::optional<QDate> selectedExpiry;  // the screen's expiry date
    std::optional<QString> pickedExpiry;  // picked during this edit, yyyy-MM-dd
    std::optional<QString> photoPath;
};

// Photo shrinking: files of 200 KiB or more are redrawn with the longer
// side at most 600 px and encoded as PNG.
constexpr qint64 kShrinkFromBytes = 204800;
constexpr int kShrinkLongerSide = 600;
std::optional<QByteArray> optimizeImageBytes(const QByteArray &bytes);
std::optional<QByteArray> optimizeImage(const QString &path);

// How an update or a deletion ended: not written here (`error`, French, and
// nothing sent), or written and then sent, queued or neither (`send`).
struct WriteResult {
    bool written = false;
    QString error;
    OfflineWrite::Result send;
};

// What a screen says once a product change is written: nothing when the
// service confirmed it, else that it will be sent later, or that it could
// not be kept for sending. `subject` begins the sentence ("Produit supprimé").
QString notice(const OfflineWrite::Result &send, const QString &subject);

// Writes the record in place (the same object), then sends or queues the
// change; when the store refuses, the record keeps its values and nothing
// is sent. `done` runs unless `context` is gone.
void updateProduct(const std::shared_ptr<AllProduct> &product, const UpdateValues &values, QObject *context,
                   std::function<void(const WriteResult &)> done);

// --- deletion --------------------------------------------------------------

// Removes the record and its per-location stock rows together, then sends
// or queues the deletion. When the store refuses, or offline when the
// deletion cannot be queued, nothing is removed and nothing is sent.
void deleteProduct(const std::shared_ptr<AllProduct> &product, QObject *context,
                   std::function<void(const WriteResult &)> done);

} // namespace ProductWrites
