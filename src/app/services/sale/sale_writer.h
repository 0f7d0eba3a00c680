#pragma once

#include "models/people_records.h"
#include "models/product_record.h"
#include "models/sale_records.h"
#include "models/stock_records.h"
#include "platform/json.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/customer_slots.h"
#include "services/sale/location_stock.h"
#include "services/sale/sale_request.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// How one line of a sale moves its product's stock, when a road moves it
// its own way (a barter takes the customer's product in).
struct SaleLineStock {
    StockMovementType type = StockMovementType::VENTE;
    QString reason;
    double quantity = 0; // signed: below 0 the units leave the stock
    QString notes;
    std::optional<double> unitPrice;
};

// Everything the sale write needs from the counter, taken when it starts.
struct SaleInput {
    // 0: a new id is taken when the write starts (every sale its own id).
    qint64 venteId = 0;
    // Invalid: the moment the sale is recorded.
    QDateTime venteDate;
    std::optional<QString> recu;
    bool tvaSwitch = false;
    std::optional<QString> pointDeVenteId;
    CartLines lines;
    ContactInfo contacInfo;
    std::optional<qint64> reductionAmount;
    // A convention member's sale (counted for the member and the convention).
    bool convention = false;
    // A customer discount set by hand (kept within 0 .. the cart's sum);
    // absent: the customer's percentage applies.
    std::optional<qint64> remiseOverride;
    // The table of a restaurant tab's sale ("" for the counter).
    QString tableId;
    // The API version of the sale request; empty: the counter's.
    QString requestVersion;
    QString type; // "1" paid, "2" credit
    QString mode;
    QString cpar; // second mode, "" for none
    QString mtc;  // second amount, "" for none
    // Known reachability; absent: the connection test runs.
    std::optional<bool> online;
    // Asks the counter's product list to reload once the lines are written,
    // before the sale goes to the server (not waited for).
    std::function<void()> refreshProducts;

    // ---- What a road other than the counter records its own way.
    // False: the sale moves no stock (a payer-scheme sale).
    bool movesStock = true;
    // False: the sale carries no cash-register id (the rule still applies).
    bool stampsCaisse = true;
    // A sale from one location's own screen: its lines sell what the
    // location shows, and are not held to what the location holds (the
    // rest of the units come from where they are).
    bool fromStockedLocationOnly = false;
    // Sets the road's own fields once the writer has filled the sale.
    std::function<void(AllVente &)> shapeSale;
    // The road's own sale row (queue and request); absent: the counter's.
    std::function<Json(const AllVente &)> saleRow;
    // Adds the road's own fields to the sale request and the walk-in customer's.
    std::function<void(ApiRequest &)> shapeRequest;
    std::function<void(ApiRequest &)> shapeWalkInRequest;
    // The road's own test of a confirming answer; absent: the counter's.
    std::function<bool(const ApiReply &, const Json &)> acceptAnswer;
    // False: the receipt does not wait for a payment link.
    bool waitsForPaymentLink = true;
    // The road's own reading of the customer slots; absent: the counter's.
    // A walk-in customer is made when it gives no id and `isList` is set.
    std::function<CheckoutCustomer::Resolved(const ContactInfo &)> resolveCustomer;
    // Sets the road's own fields of the walk-in customer's record.
    std::function<void(AllUser &)> shapeWalkIn;
    // The road's own sale request; absent: the counter's, then shapeRequest.
    std::function<ApiRequest(const AllVente &, const Json &envelope)> saleRequest;
    // Every line its own id (from the one generator), not the sale's vid.
    bool eachLineItsOwnId = false;
    // The acknowledgement of the confirmed sale is filed under its vid.
    bool acknowledgedByVid = false;
    // The road's own stock effect of a line; absent: the line's quantity
    // leaves the stock, from its location. Nothing: the line moves no stock.
    std::function<std::optional<SaleLineStock>(const CartLine &line, const AllProduct &product, double qt)> lineStock;
    // Records of the road written in the sale's batch: before the sale
    // (once the customer is written; may set the lines) and after its lines.
    // A text says why they could not be written, and the whole sale is taken back.
    std::function<QString(SaleInput &input, const QString &vid, RecordBatch &batch)> writeBefore;
    std::function<QString(const AllVente &sale, quint32 key, RecordBatch &batch)> writeAfter;
};

// The records of one sale, written locally (before any request).
struct RecordedSale {
    std::shared_ptr<AllVente> vente;
    quint32 key = 0;
    QString customerName; // N of the customer rule
    Json row;             // the sale row of the request and the queue
    RecordChange change;
    std::shared_ptr<AllUser> walkIn; // the customer made for the sale, if any
    // Online, the walk-in customer's request: it goes before the sale's.
    std::optional<SaleRequest::WalkInCustomer> walkInToSend;
    // What was written, to be taken back when the sale cannot be kept.
    std::shared_ptr<RecordBatch> written;
};

struct SaleResult {
    enum class Status {
        Recorded, // written locally (sent or queued)
        Refused   // nothing written; `message` says why
    };
    Status status = Status::Refused;
    QString message;
    QString reason; // Refused: why, without the sentence around it
    // Refused because a line's location lacks units the shop holds elsewhere.
    std::optional<LocationStock::Shortage> shortage;
    std::optional<RecordedSale> sale;
    bool sent = false;   // the server confirmed it
    bool queued = false; // waiting in "updates"
    bool lost = false;   // recorded here, but neither confirmed nor kept for sending
    std::optional<QString> paymentError;
    Json receipt; // the receipt data (Recorded only)

    bool recorded() const { return status == Status::Recorded; }
};

// The sale write of the counter: checks, records the sale, its lines and its
// stock effects, then hands it to the server or the change queue.
class SaleWriter : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const SaleResult &)>;

    explicit SaleWriter(QObject *parent = nullptr) : QObject(parent) {}

    // Runs the whole write; `done` runs once on the UI thread (not when this
    // writer is destroyed first; the records and the queue do not depend on it).
    void start(const SaleInput &input, Done done);

    // The refusals that come before anything is written: empty cart, a
    // quantity that is negative or not a number, a negative price, no open
    // register while registers are on, a line short of stock while its
    // product blocks sales at low stock, a line whose location lacks units
    // the shop holds elsewhere (then told in `shortage`). Empty when the
    // sale may go on.
    static QString refusalBeforeWriting(const SaleInput &input, LocationStock::Shortage *shortage = nullptr);
    // The refusals of the lines alone: a quantity that is negative or not a
    // number, a negative price. Empty when every line may be sold.
    static QString lineRefusal(const CartLines &lines);
    static QString lineRefusal(const Json &lines);

    // Writes the sale, its walk-in customer, its lines and their stock
    // effects, all of them or none: a failure takes back what was written
    // and gives nothing, with `error` saying why in French. Once all are
    // written their changes are queued (the customer's, the sale's, the
    // movements'); sending them is left to the caller. A sale without an id
    // or a date gets them here.
    static std::optional<RecordedSale> recordLocally(const SaleInput &input, bool online, QString *error,
                                                     QObject *context = nullptr);

    // What the counter says of a sale written here that could neither be
    // confirmed nor kept for sending.
    static QString lostMessage();

    // The receipt data of a recorded sale.
    static Json receiptData(const RecordedSale &sale, const QString &mode, const std::optional<QString> &paymentError,
                            bool sent);

    // Waits of the hand-over (tests shorten them).
    static void setDelaysForTesting(int offlineMs, int linkRetryMs);

signals:
    // The sale, its lines and stock effects are written on the device; its
    // hand-over to the server or the queue follows.
    void recorded(const QString &vid);
    void finished(const SaleResult &result);

private:
    void handOver(SaleResult result, bool online, const QString &token, const QString &device, const SaleInput &input);
    void waitForLink(SaleResult result, int attempt, bool online);
    void complete(SaleResult result, bool online);

    Done m_done;
};
