#pragma once

#include "models/payment_records.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The opening of a cash-register session: the checks, the opening record,
// the "caisse_sync" event and the createCaisse request (or the queued
// change when it cannot be confirmed).
class CaisseOpening
{
public:
    CaisseOpening() = delete;

    struct Amounts {
        QString fond; // as typed, checked as a number
        QString om = QStringLiteral("0");
        QString wave = QStringLiteral("0");
        QString paypal = QStringLiteral("0");
        QString carte = QStringLiteral("0");
    };

    enum class Outcome {
        Sent,    // written and confirmed by the server
        Queued,  // written, waiting in "updates" to be sent
        Lost,    // written here, but the change could not even be queued
        Refused, // nothing written
        Failed,  // the record could not be written
        NotKept, // written, but the disk refused the turn: taken back
    };

    struct Result {
        Outcome outcome = Outcome::Refused;
        QString error;                     // Failed: why
        std::shared_ptr<AllCaisse> caisse; // Sent / Queued / Lost
        bool opened() const { return caisse != nullptr; }
    };

    using Done = std::function<void(const Result &)>;

    // `cid` is the session id. `done` runs once on the UI thread unless
    // `context` is gone by then; the request and the queueing go on anyway.
    static void open(const Amounts &amounts, const std::optional<QString> &pointDeVenteId, const QString &cid,
                     QObject *context, Done done);

    // The empty text, or the message of the cash-float check.
    static QString validateFond(const QString &text);
    // The empty text, or the message of the check of a starting balance
    // (Wave, Orange Money, card, PayPal): empty counts 0.
    static QString validateBalance(const QString &text);

    // "2025-03-14 09:05:07.123": local time, milliseconds.
    static QString dateText(const QDateTime &when);

    // What the user reads once a session is open, by outcome.
    static QString openedMessage(Outcome outcome);

    // The caisse row of a stored record, keys in the order the server and
    // the other devices read them.
    static Json caisseRow(const AllCaisse &caisse);
    // Tells the shop's other devices of an opening or closing ("open",
    // "close") on the live link, once the turn that wrote it is on the
    // disk; never when the disk refused it (the session was taken back).
    static void tellOtherDevicesOnceKept(const QString &action, const Json &row, const QString &shopId);

    // The "createCaisse" request of an opening or a closing: the row's
    // fields in order, the device and the change envelope.
    static ApiRequest createCaisseRequest(const Json &row, const QString &token, const QString &shopId,
                                          const QString &device, const RecordChange &change);
};
