#pragma once

#include "platform/api_client.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

// Sends one new deposit (a bank deposit or a cash hand-over) once its record
// is stored, or queues it: the path both deposit forms take.
namespace VersementSubmit {

struct Deposit {
    QString table;      // "versement_banque", "versement_recette"
    QString endpoint;   // "versements" (multipart), "versement_recette" (form)
    QString id;         // the record's id: change id and key alike
    Json row;           // the record's fields
    QString token;
    QString shopId;
    QList<ApiRequest::FilePart> files; // sent with the immediate request only
    QString label;      // "Versement banque", "Versement recette"
    QString logError;   // "Erreur envoi versement banque: "
};

// 15 s once the upload is done; tests may shorten it (0 restores it).
int timeoutMs();
void setTimeoutMsForTesting(int ms);

// The "data" field: one creation envelope that also names its key ("keyp").
Json envelope(const Deposit &deposit);
ApiRequest request(const Deposit &deposit);
RecordChange change(const Deposit &deposit);

// What the user is told: green only when the service confirmed it.
struct Message {
    QString text;
    bool confirmed = false;
    bool lost = false;
};
Message messageFor(const Deposit &deposit, const OfflineWrite::Result &result);

void submit(const Deposit &deposit, QObject *context, std::function<void(const OfflineWrite::Result &)> done);

} // namespace VersementSubmit
