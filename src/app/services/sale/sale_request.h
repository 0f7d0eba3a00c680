#pragma once

#include "models/people_records.h"
#include "models/sale_records.h"
#include "platform/api_client.h"
#include "platform/json.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/cart_line.h"
#include "services/sale/customer_slots.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// What a counter sale and its walk-in customer send to the service
// ("createVente", "users&create") and queue when they cannot.
namespace SaleRequest {

constexpr int timeoutMs = 10000;

// The sale as the server and the queue carry it.
// The lines go as their saved form (CartLine::toJson).
Json saleRow(const AllVente &vente, const QString &mode, const CartLines &items, const QString &token);
RecordChange saleChange(const AllVente &vente, quint32 storeKey, const Json &row, const QString &token);
// "<received> (1x) ↔ <given> (1x)": the products of a barter, as its
// sale's and its record's motifs name them.
QString barterSummary(const QString &received, const QString &given);
// The motif of the expense that records a barter's difference paid to the
// customer: it names the exchange, so the expense can be found again.
QString barterPaidOutMotif(const QString &summary);

// A change of a stored sale or expense record (its store key, else its vid),
// carrying its row without lines.
RecordChange recordChange(const AllVente &vente, const QString &action);

struct SaleFields {
    QString token;
    QString shopId;
    QString device;
    QString type;
    QString mode;
    QString client;
};
ApiRequest createVenteRequest(const AllVente &vente, const CartLines &items, const Json &envelope, const SaleFields &f);
// The request as the log shows it (long values cut to 200 characters).
void logRequest(const QString &title, const ApiRequest &request);
void logDeviceField(const QString &device);

// The one test of a sale answer ("createVente", "ventes&update=yes") on
// every road that sends one: HTTP 200 from the service itself (never a
// redirect nor a web page) and, after cleaning, a JSON object
// - with a text "upid" that no change held on this device has already,
// - naming this sale when it names one ("vid"),
// - not saying the request failed: "success" not a yes, "status" "error",
//   or an "error" member.
// A payment error ("status" 0, "0" or false, or an "error_type") is of a
// sale the server did store: confirmed, its message shown with the receipt.
// Anything else leaves the sale queued.
bool acceptsSaleAnswer(const ApiReply &reply, const Json &answer, const QString &vid);
// The same test, as the queue's writers take it.
OfflineWrite::Accept saleAnswerTest(const QString &vid);

struct SaleAnswer {
    std::optional<QString> upid;
    std::optional<QString> paymentError; // set only when the answer was an object
    bool answerWasObject = false;
    QString paymentUrl;
};
// Reads (and logs) a createVente answer the way the sale screens do.
SaleAnswer readSaleAnswer(const ApiReply &reply, const QString &mode, const QString &vid);

// The customer record a sale makes for a customer who has none.
struct WalkInCustomer {
    std::shared_ptr<AllUser> record;
    Json row;
    RecordChange change;
    ApiRequest request;
};
WalkInCustomer walkInCustomer(qint64 venteId, const QString &name, const QString &phone, const ContactInfo &contacInfo,
                              const QString &token, const QString &shopId, const QString &device);
// A JSON object with a text "upid" that does not say it failed.
bool acceptsUserAnswer(const ApiReply &reply, const Json &answer);
// Sends the walk-in customer's change now when online, else queues it; an
// answer that does not confirm it queues it as well. Not awaited: the change
// is queued on failure even after the screen has moved on (`context` may be
// null). `requestTimeoutMs` 0 keeps the request's own time-out. `then` runs
// once its answer is handled (unless `context` is gone by then).
void sendWalkInCustomer(WalkInCustomer walkIn, bool online, QObject *context, int requestTimeoutMs = 0,
                        std::function<void()> then = {});
// Stores the walk-in customer as one record of `written`, its change held
// there ahead of the others; online the customer is also handed to `toSend`,
// to be sent from the queue once the whole write is done. A failure stores
// nothing.
StoreStatus storeWalkInCustomer(const WalkInCustomer &walkIn, bool online, RecordBatch &written,
                                std::optional<WalkInCustomer> &toSend);

QString placeholderRecordEmail();
QString placeholderRowEmail();
// Whether an address is one of the stand-ins above (or any other under the
// reserved ".invalid" domain): nobody's address, never shown nor printed.
bool isPlaceholderEmail(const QString &email);

} // namespace SaleRequest
