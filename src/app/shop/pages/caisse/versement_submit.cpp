/*
 * Turns one deposit into a change that can be queued and a request that can be sent, hands the
 * pair to OfflineWrite, and words the outcome for the user. change() is the base: envelope() adds
 * the author and key to its map, request() puts that envelope in the "data" field, and submit()
 * passes both on. The deposit's id runs through them as change id and key, so the queued change
 * and the request speak of the same record.
 */
#include "shop/pages/caisse/versement_submit.h"

#include "platform/log.h"

namespace {

int gVersementTimeoutMs = 0;

} // namespace

namespace VersementSubmit {

int timeoutMs()
{
    return gVersementTimeoutMs > 0 ? gVersementTimeoutMs : 15000;
}

void setTimeoutMsForTesting(int ms)
{
    gVersementTimeoutMs = ms;
}

RecordChange change(const Deposit &deposit)
{
    RecordChange c;
    c.upid = deposit.id;
    c.table = deposit.table;
    c.action = QStringLiteral("create");
    c.keyp = deposit.id;
    c.data = Json::array({deposit.row});
    c.auteur = deposit.token;
    return c;
}

Json envelope(const Deposit &deposit)
{
    Json map = change(deposit).changeMap();
    map["auteur"] = JsonText::toStd(deposit.token);
    map["keyp"] = JsonText::toStd(deposit.id);
    return Json::array({map});
}

ApiRequest request(const Deposit &deposit)
{
    // The endpoint alone decides the encoding. Files are attached only to the multipart form, so
    // those given with another endpoint are not sent.
    const bool multipart = deposit.endpoint == QStringLiteral("versements");
    ApiRequest r = multipart ? ApiRequest::multipart(deposit.endpoint) : ApiRequest::form(deposit.endpoint);
    r.version = QStringLiteral("v3");
    r.field(QStringLiteral("token"), deposit.token)
        .field(QStringLiteral("shopid"), deposit.shopId)
        .field(QStringLiteral("data"), JsonText::dumpText(envelope(deposit)));
    if (multipart)
        r.files = deposit.files;
    // The upload gets more time with its size; the answer then has 15 s.
    r.timeout(timeoutMs());
    return r;
}

Message messageFor(const Deposit &deposit, const OfflineWrite::Result &result)
{
    Message message;
    if (result.sent()) {
        message.confirmed = true;
        message.text = deposit.label + QStringLiteral(" ajouté avec succès");
        return message;
    }
    if (result.outcome == OfflineWrite::Outcome::Lost) {
        message.lost = true;
        message.text = OfflineWrite::lostMessage();
        return message;
    }
    // A queued deposit keeps its receipts: they go with it.
    message.text = deposit.label + QStringLiteral(" enregistré, il sera envoyé plus tard");
    return message;
}

void submit(const Deposit &deposit, QObject *context, std::function<void(const OfflineWrite::Result &)> done)
{
    OfflineWriteOptions options;
    options.logName = deposit.table;
    options.storeAcknowledgement = false;
    // Copied into the callback, which may run after the caller's deposit is gone.
    const QString logError = deposit.logError;
    OfflineWrite::submit(change(deposit), request(deposit), context,
                         [logError, done](const OfflineWrite::Result &result) {
                             if (!result.sent()) {
                                 QString error;
                                 // A 200 that is still not sent() was answered with a refusal, so
                                 // it gets its own text; another status, such as 500, is logged
                                 // with its number. Without an answer, the timeout or the
                                 // transport error is logged.
                                 if (result.reply.answered() && result.reply.status == 200)
                                     error = QStringLiteral("Erreur serveur: réponse de refus");
                                 else if (result.reply.answered())
                                     error = QStringLiteral("Erreur serveur: ") + QString::number(result.reply.status);
                                 else if (result.reply.timedOut)
                                     error = QStringLiteral("Timeout");
                                 else
                                     error = result.reply.error;
                                 // With no reason to give, nothing is logged instead of a bare
                                 // prefix.
                                 if (!error.isEmpty())
                                     Log::error(logError + error);
                             }
                             // Called for a success and a failure alike, after the log. The test
                             // matters because calling an empty std::function throws.
                             if (done)
                                 done(result);
                         },
                         options);
}

} // namespace VersementSubmit
