/*
 * Opens a cash-register session and supplies the row, date and request builders that the closing
 * uses as well. CaisseOpening::open runs its checks first, then stores the record in the local
 * box, arranges the notice to the other devices, and submits the change to the service. The order
 * matters: a refused opening leaves nothing stored, and the change needs the key the box returns.
 * The session counts as open once the record is kept on the device, whether or not the service has
 * answered.
 */
#include "shop/core/caisse_opening.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/socket/socket_service.h"
#include "shop/core/caisse_sessions.h"
#include "shop/core/home_authorization.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

// A missing value becomes an empty string, so row fields are always JSON strings and never null.
std::string text(const std::optional<QString> &value)
{
    return JsonText::toStd(value.value_or(QString()));
}

// A missing key or a value that is not a string reads as empty, where a direct get would throw.
QString rowText(const Json &row, const char *key)
{
    return row.contains(key) && row[key].is_string() ? JsonText::toQString(row[key].get<std::string>()) : QString();
}

// A balance already checked, as the record stores it: whole digits, 0 when blank.
QString openingBalanceText(const QString &typed)
{
    return QString::number(Money::readTyped(typed, Money::Typed::ZeroAllowed).value_or(0));
}

} // namespace

// Returns the message to show, or an empty string when the amount is accepted. Blank text is
// refused here, while validateBalance lets it pass: the float must be typed, even if it is 0.
QString CaisseOpening::validateFond(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Veuillez entrer un montant");
    // An amount typed as every amount field takes one: whole francs, 0 allowed.
    if (!Money::readTyped(trimmed, Money::Typed::ZeroAllowed))
        return QStringLiteral("Veuillez entrer un nombre valide");
    return QString();
}

// Blank is accepted because open stores it as 0. The parsed amount is ignored; only the message
// readTyped leaves in `error` matters.
QString CaisseOpening::validateBalance(const QString &value)
{
    if (value.trimmed().isEmpty())
        return QString();
    QString error;
    Money::readTyped(value, Money::Typed::ZeroAllowed, &error);
    return error;
}

// Opening and closing records both take their date text from here, so the two have the same form.
QString CaisseOpening::dateText(const QDateTime &when)
{
    return Dates::recordText(when);
}

// Sent, Queued and Lost all leave a session open on this device, so each has a text. The other
// outcomes return an empty string because there is no opened session to announce. With no default
// label, a compiler can warn when an Outcome is added and not handled.
QString CaisseOpening::openedMessage(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Sent:
        return QStringLiteral("Caisse ouverte avec succès");
    case Outcome::Queued:
        return QStringLiteral("Caisse ouverte avec succès. Elle sera envoyée au serveur dès que possible.");
    case Outcome::Lost:
        return QStringLiteral("Caisse ouverte sur cet appareil, mais l'ouverture n'a pas pu être gardée pour être "
                              "envoyée au serveur : les autres appareils ne la verront pas.");
    case Outcome::Refused:
    case Outcome::Failed:
    case Outcome::NotKept:
        break;
    }
    return QString();
}

// Writes every key even when its value is empty, except pointDeVenteId, which is left out when
// blank so that the request built from the row omits it too.
Json CaisseOpening::caisseRow(const AllCaisse &c)
{
    Json row = Json::object();
    row["cid"] = text(c.cid);
    row["datec"] = text(c.datec);
    row["cash"] = text(c.cash);
    row["om"] = text(c.om);
    row["wave"] = text(c.wave);
    row["paypal"] = text(c.paypal);
    row["carte"] = text(c.carte);
    row["etat"] = text(c.etat);
    row["auteur"] = text(c.auteur);
    row["credit"] = text(c.credit);
    row["depense"] = text(c.depense);
    row["commentaire"] = text(c.commentaire);
    row["fond"] = text(c.fond);
    row["vcid"] = text(c.vcid);
    if (c.pointDeVenteId && !c.pointDeVenteId->isEmpty())
        row["pointDeVenteId"] = text(c.pointDeVenteId);
    return row;
}

// Sends the row's values as separate form fields and the whole change as JSON text in "data". The
// row and the change should therefore come from the same record, as they do in open and in the
// closing's send.
ApiRequest CaisseOpening::createCaisseRequest(const Json &row, const QString &token, const QString &shopId,
                                              const QString &device, const RecordChange &change)
{
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createCaisse"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    for (const char *name : {"cid", "datec", "cash", "om", "wave", "paypal", "carte", "etat", "auteur", "credit",
                             "depense", "commentaire", "fond", "vcid", "pointDeVenteId"}) {
        // In a row made by caisseRow, pointDeVenteId is the only one of these keys that can be
        // absent.
        if (row.contains(name))
            request.field(QString::fromLatin1(name), rowText(row, name));
    }
    request.field(QStringLiteral("device"), device)
        .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    return request;
}

// Waits for the batch's result, so other devices do not hear of a session whose record was not
// committed. The action, row and shop id are captured by value because the callback may outlive
// this call.
void CaisseOpening::tellOtherDevicesOnceKept(const QString &action, const Json &row, const QString &shopId)
{
    RecordBatch::whenCommitted(nullptr, [action, row, shopId](bool committed) {
        if (committed)
            SocketService::instance().emitCaisseSync(action, row, shopId);
    });
}

// Each path ends in `finish`. Refusals before the box is written pass a default Result, box errors
// pass Failed with their text, and the later outcomes come from the submit callback.
void CaisseOpening::open(const Amounts &amounts, const std::optional<QString> &pointDeVenteId, const QString &cid,
                         QObject *context, Done done)
{
    QPointer<QObject> guard(context);
    // A null guard alone cannot tell "no context was given" from "the context has been destroyed".
    // `done` still runs in the first case and is skipped in the second.
    const bool hasContext = context != nullptr;
    auto finish = [guard, hasContext, done](const Result &result) {
        if (done && (!hasContext || guard))
            done(result);
    };

    // A point of sale is required only when the authorised list is not empty; with an empty list
    // the session opens without one.
    const bool hasPointDeVente = pointDeVenteId && !pointDeVenteId->isEmpty();
    if (!hasPointDeVente && !HomeAuthorization::getAuthorizedPointDeVentes().isEmpty()) {
        Log::write(QStringLiteral("❌ Ouverture refusée: un point de vente est requis"));
        finish({});
        return;
    }

    // Whoever calls, an amount the reader refuses never opens a session.
    QString refused = validateFond(amounts.fond);
    // The first refusal wins: once `refused` holds a message the remaining balances are not
    // checked, and the float has already been checked before them.
    for (const QString *balance : {&amounts.om, &amounts.wave, &amounts.paypal, &amounts.carte})
        if (refused.isEmpty())
            refused = validateBalance(*balance);
    if (!refused.isEmpty()) {
        Log::write(QStringLiteral("❌ Ouverture refusée: ") + refused);
        finish({});
        return;
    }

    // One open session per user: this has to come before the box is written, or the new record
    // itself would count as the open one.
    const QString userKey = CaisseSessions::sessionUserKey();
    if (CaisseSessions::userHasOpenCaisse(userKey)) {
        Log::write(QStringLiteral("❌ Ouverture refusée: vous avez déjà une caisse ouverte"));
        finish({});
        return;
    }

    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = CurrentSession::device(prefs).value_or(QString());
    // Only a signed-in user opens a session: the uid alone is not enough.
    if (token.isEmpty() || shopId.isEmpty() || device.isEmpty()) {
        Log::write(QStringLiteral("❌ ERREUR: Paramètres manquants pour ouverture caisse"));
        finish({});
        return;
    }

    auto caisse = std::make_shared<AllCaisse>();
    caisse->cid = cid;
    caisse->auteur = token;
    caisse->datec = dateText(Clock::now());
    caisse->cash = QStringLiteral("0");
    // The four balances are stored as plain digits: "1 500" becomes "1500" and a blank becomes
    // "0".
    caisse->om = openingBalanceText(amounts.om);
    caisse->wave = openingBalanceText(amounts.wave);
    caisse->paypal = openingBalanceText(amounts.paypal);
    caisse->carte = openingBalanceText(amounts.carte);
    caisse->credit = QStringLiteral("0");
    caisse->depense = QStringLiteral("0");
    caisse->fond = amounts.fond;
    caisse->commentaire = QStringLiteral("Ouverture de caisse");
    caisse->etat = QStringLiteral("1");
    caisse->vcid = QString();
    if (hasPointDeVente)
        caisse->pointDeVenteId = pointDeVenteId;

    // The local write comes before the notice and the submission, so an error here ends with
    // Failed and nothing announced or queued.
    auto box = Boxes::getCaisses();
    if (!box.ok()) {
        Log::error(QStringLiteral("Erreur ouverture caisse: %1").arg(box.errorString()));
        finish({Outcome::Failed, box.errorString(), nullptr});
        return;
    }
    const StoreResult<quint32> key = box.value().add(caisse);
    if (!key.ok()) {
        Log::error(QStringLiteral("Erreur ouverture caisse: %1").arg(key.errorString()));
        finish({Outcome::Failed, key.errorString(), nullptr});
        return;
    }

    // The row is built once and shared by the notice, the change and the request, so all three
    // describe the same session.
    const Json row = caisseRow(*caisse);
    tellOtherDevicesOnceKept(QStringLiteral("open"), row, shopId);

    RecordChange change;
    // The opening's change reuses the session's cid as its upid, and the acknowledgement is
    // matched on that cid below. A closing has the same cid and so takes a fresh id instead.
    change.upid = cid;
    change.auteur = token;
    change.table = QStringLiteral("caisse");
    change.action = QStringLiteral("create");
    change.keyp = QString::number(key.value());
    change.data = Json::array({row});

    const ApiRequest request = createCaisseRequest(row, token, shopId, device, change);

    OfflineWriteOptions options;
    options.acknowledgementInid = cid;
    options.logName = QStringLiteral("caisse");
    // No context: the outcome is logged even when the home has gone.
    OfflineWrite::submit(
        change, request, nullptr,
        [finish, caisse](const OfflineWrite::Result &r) {
        // This is tested first because the later outcomes all hand back `caisse` as an open
        // session, which holds only if the record was kept.
        if (!r.kept()) {
            finish({Outcome::NotKept, OfflineWrite::notKeptMessage(), nullptr});
            return;
        }
        if (r.sent()) {
            Log::ok(QStringLiteral("Caisse créée sur serveur: %1").arg(r.reply.text()));
            if (r.answer.is_object() && r.answer.contains("upid"))
                Log::write(QStringLiteral("📥 upid serveur: %1").arg(HomeAuthorization::elementText(r.answer["upid"])));
            finish({Outcome::Sent, QString(), caisse});
            return;
        }
        // These branches only log why the change was not sent; they do not choose the result. A
        // 200 can end up here because a status alone does not make the change count as sent.
        if (r.reply.status == 200)
            Log::error(QStringLiteral("Erreur réseau création caisse: réponse illisible"));
        else if (r.reply.answered())
            Log::error(QStringLiteral("Erreur serveur lors de la création caisse: %1").arg(r.reply.status));
        else if (!r.reply.error.isEmpty())
            Log::error(QStringLiteral("Erreur réseau création caisse: %1").arg(r.reply.error));
        // Lost still returns the record, since the session stands open on this device. What
        // remains after this test is a change waiting in the queue.
        if (r.outcome == OfflineWrite::Outcome::Lost) {
            Log::error(QStringLiteral("Caisse %1 ouverte localement mais non mise en attente")
                           .arg(caisse->cid.value_or(QString())));
            finish({Outcome::Lost, QString(), caisse});
            return;
        }
        finish({Outcome::Queued, QString(), caisse});
        },
        options);
}
