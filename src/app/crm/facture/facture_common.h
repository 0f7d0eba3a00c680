#pragma once

#include "models/document_records.h"
#include "models/people_records.h"
#include "models/sale_records.h"
#include "platform/api_client.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QColor>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// What every invoice screen shares: the lenient whole-number reading, the
// numbering, the customer a reference names, the states, and the row and
// requests that carry an invoice to the server (sent, or queued when the
// server does not confirm it).
namespace FactureCommon {

// Whole francs of an amount or quantity text: "12 500 F" is 12500, "1,5"
// is 15, "12.5" is 13, "-2.5" is -3; anything unreadable is 0.
qint64 parseIntSafe(const QVariant &value);
inline qint64 parseIntSafe(const QString &text) { return parseIntSafe(QVariant(text)); }
inline qint64 parseIntSafe(const std::optional<QString> &text) { return text ? parseIntSafe(*text) : 0; }

// This device's mark in its invoice numbers: four letters or digits drawn
// once and kept in the preferences.
QString deviceMark();

// "FAC-yyyyMMdd-MMMM-NNNN": the day, this device's mark and a sequence above
// this device's numbers of that day and the count of the day's invoices, so
// a number never repeats on this device nor meets one of another device.
QString nextFactureNumber(const QDate &day = QDate());
// "PRO-yyyyMMdd-MMMM-NNNN": pro formas are numbered apart, so that the
// invoices' own sequence has no gaps.
QString nextProformaNumber(const QDate &day = QDate());
// An invoice without sales (`vid` blank) is a pro forma.
bool isProforma(const AllFacture &facture);

// The local creation time as stored in `date`: "yyyy-MM-dd HH:mm:ss.zzz".
QString creationDateText(const QDateTime &when);

// An invoice covers a sale when its `vid` is that id, or one of the ids it
// joins with "," (the id itself is not trimmed).
bool coversSale(const AllFacture &facture, const QString &vid);
std::shared_ptr<AllFacture> factureOfSale(const QString &vid);

// The customer a reference (`client`) names: the first user whose uid or
// server token equals it; nothing for an empty reference or "s".
std::shared_ptr<AllUser> userOf(const QString &client);
// Users by uid and by token, built once for a pass over many invoices.
class UserIndex
{
public:
    UserIndex();
    std::shared_ptr<AllUser> find(const QString &client) const;
    // The found user's name, or an empty text (no record is read).
    QString nameOf(const QString &client) const;
};

// What an invoice bills of a sale: the lines the customer kept (units taken
// back since are not billed), and the sale's amount, subtotal and VAT less
// what was taken back, its VAT in the share the sale's VAT had. `subtotal`
// stays 0 for a sale that stored none.
struct KeptSale {
    QList<std::shared_ptr<AllItem>> lines;
    qint64 montant = 0;
    qint64 subtotal = 0;
    qint64 tvaAmount = 0;
};
KeptSale keptOfSale(const AllVente &vente, const QList<std::shared_ptr<AllItem>> &soldLines);
// What an invoice takes off its subtotal and VAT to come to its amount: the
// reduction of the sale it was made from, for the units kept (0 when the
// record says none).
qint64 reductionOf(const AllFacture &facture);

// A pro forma turned into an invoice ("payée" or "impayée") takes the next
// number of the invoices then; true when `facture`'s number changed.
bool numberAsInvoice(AllFacture &facture, const QString &newEtat);

// A customer's address as an invoice shows it: empty for a stand-in one.
QString shownEmail(const QString &email);

// The four states, normalised ("proforma" for anything else), and their
// labels.
QString normalizeEtat(const QString &etat);
QString etatLabel(const QString &etat);

// The customer id of a picker answer: the record's uid in slot 0, else the
// text there; empty for an address-book contact.
QString clientIdOfPickerAnswer(const QVariantList &answer);

// A line map {vid, nom, pid, quant, prix} as texts.
Json lineMap(const QString &vid, const QString &nom, const QString &pid, const QString &quant, const QString &prix);

// The invoice row: the record's texts in their fixed order, `convention`
// when asked for, then `items`.
Json factureRow(const AllFacture &facture, const Json &items, bool withConvention);

// Sends the creation or update of an invoice already stored under
// `keyp`; queues it when offline, without a session, or when the server
// does not confirm it. `done` gets what became of it.
struct Submit {
    QString action;            // "create" or "update"
    std::shared_ptr<AllFacture> facture;
    Json items = Json::array();
    QString upid;              // the change id; a new one from the id generator when empty
    std::optional<bool> online;
};
void submit(const Submit &what, std::function<void(OfflineWrite::Outcome)> done = {});

// Stores a new invoice with its lines, both or neither (what was written
// is taken back). Empty when stored, else why, in French.
QString storeNew(const std::shared_ptr<AllFacture> &facture, const QList<Json> &lines);

// The confirmation of a new invoice: the shared test, and an answer that
// names the change by a text "upid".
bool confirmsCreation(const ApiReply &reply, const Json &answer);

// What a screen says of an invoice change the server has not confirmed:
// that it will be sent later, or that it could not even be kept. Nothing
// once sent. `where` may be gone, then `fallback` (the navigator) says it.
void tellUnsent(QWidget *where, QWidget *fallback, OfflineWrite::Outcome outcome);
QString queuedMessage();

// The time-out of the creation's answer (tests shorten it).
int &createAnswerTimeoutMs();

// The lines an update carries: each stored line of the invoice with its
// sale id, so the synchronisation keeps lines with their sale.
Json storedItemsPayload(const QString &fid);

} // namespace FactureCommon
