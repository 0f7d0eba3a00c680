#pragma once

#include "platform/json.h"
#include "services/offline_write.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the purchase form hands to the recording.
struct AddeurPurchase {
    QString pid;
    QString quant;                           // as typed
    QString prix;                            // as typed, may be blank
    QString vente;                           // the sale price as typed, may be blank
    QString selectedSupplierId;              // empty: none chosen in the list
    std::optional<QStringList> pickedContact; // [name, phone, ...]
    bool newSupplier = false;                // the new supplier fields are shown
    QString newSupplierName;
    QString newSupplierPhone;
    std::optional<QString> expiration;       // "yyyy-MM-dd"
    QDateTime purchaseDate;
    QString entryId;
};

// Who supplied the purchase.
struct AddeurSupplier {
    QString id;     // a user's uid, the entry id for a new supplier, or ""
    bool create = false;
    QString name;
    QString phone;
};

// Records one stock purchase: the new supplier if any, then in one action
// the stock entry, the purchase movement, the product's prices and expiry
// and the quantity's share at the default location (made when the shop has
// no active one). Every record is written locally first, with its change
// queued; each change is then sent once the action is on the disk, and
// stays queued when the service cannot be reached or does not confirm it.
class AddeurRecording : public QObject
{
    Q_OBJECT
public:
    // Whether the body of the location request must have arrived, once
    // the answer has begun.
    static constexpr int locationAnswerTimeoutMs = 10000;

    // Finished: `error` is empty on success, otherwise a French message;
    // `nothingWritten` tells that the purchase was refused before any write
    // (it may be corrected and sent again); `sending` is the least settled
    // of its changes: Sent when the service confirmed all of them, Queued
    // when one waits to be sent, Lost when one could not even be kept.
    using Done = std::function<void(const QString &error, bool nothingWritten, OfflineWrite::Outcome sending)>;

    // The purchase is checked first; nothing is written when it is refused.
    static void addStock(const AddeurPurchase &purchase, QObject *context, Done done);

    // The supplier of a purchase, with the swap of a name and a phone
    // number given the wrong way round.
    static AddeurSupplier resolveSupplier(const AddeurPurchase &purchase);
    // Only digits, blanks, "+", "-", "(", ")" and ".", at least 7 characters.
    static bool looksLikePhoneNumber(const QString &text);
    // Ok (empty) or the French reason the quantity cannot be recorded.
    static QString checkQuantity(const QString &pid, const QString &quant);
};
