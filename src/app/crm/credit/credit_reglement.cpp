/*
 * Records what a customer pays on their credit and closes the debt once the payments cover it.
 * store() runs the checks that can refuse the amount first, then adds the settlement and hands
 * each box write to a RecordBatch, so that a later failure can undo the earlier ones. The queue
 * changes are held beside those writes, queued together at the end and only then committed.
 * submit() afterwards sends the change that store() left in Stored, which settlementChange()
 * builds around settlementObject().
 */
#include "crm/credit/credit_reglement.h"

#include "common/dazoz_format.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/credit/credit_balance.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "services/record_batch.h"
#include "services/updates_sync_service.h"

#include <QDateTime>
#include <algorithm>

namespace CreditReglement {

QString aboveOwedMessage(qint64 owed)
{
    DazozFormat format;
    return QStringLiteral("Le montant dépasse ce que le client doit : ") + format(owed) + QStringLiteral(" F");
}

std::optional<QString> refuseAboveOwed(qint64 amount, qint64 owed)
{
    // Paying exactly what is owed passes: 5000 of 5000 is accepted, 5001 is refused. A negative
    // debt counts as zero, so a positive amount is then refused and the message shows 0, not a
    // minus figure.
    if (amount <= std::max<qint64>(owed, 0))
        return std::nullopt;
    return aboveOwedMessage(std::max<qint64>(owed, 0));
}

QString modeOf(const AllReglement &reglement)
{
    // The mode has no field of its own in the record: store() trims it into `reserve`, and this
    // reads it back. A missing or blank mode gives an empty text.
    return reglement.reserve.trimmed();
}

namespace {

// A change of a record the settlement closed: only the member it changed.
RecordChange closingChange(const QString &table, const StoreKey &key, Json row, const QString &token)
{
    RecordChange change;
    // Each closing gets a fresh id, where settlementChange() uses the rid: one settlement can
    // close several records, and each needs its own change.
    change.upid = BusinessId::nextText();
    change.table = table;
    change.action = QStringLiteral("update");
    change.keyp = key.toString();
    change.data = Json::array({std::move(row)});
    change.auteur = token;
    return change;
}

} // namespace

std::optional<Stored> store(const Input &input, QString *error)
{
    // The error pointer may be null, in which case the text is dropped and the empty result alone
    // tells the caller.
    auto fail = [error](const QString &text) -> std::optional<Stored> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (input.token.isEmpty())
        return fail(QStringLiteral("utilisateur non connecté (token absent)"));
    auto reglements = Boxes::getReglements();
    if (!reglements)
        return fail(reglements.errorString());
    // The sales are needed only if the debt is cleared, but they are opened here, before the first
    // write, so that an unavailable box refuses the settlement with nothing to undo.
    auto ventes = Boxes::getVentes();
    if (!ventes)
        return fail(ventes.errorString());

    const std::optional<qint64> typed = Money::readTyped(input.montant, Money::Typed::Positive);
    if (!typed)
        return fail(Money::invalidMessage());
    const qint64 montant = *typed;
    // What the customer will have paid in all: 4000 in open settlements and 6000 now make 10000.
    const qint64 tt = input.paid + montant;
    Log::write(QStringLiteral("DEBUG createReg: regledInt=%1, montantInt=%2, tt=%3").arg(input.paid).arg(montant).arg(tt));
    // The whole debt of the customer, whoever recorded the sales: that is
    // what a full settlement closes, and more than it is never taken.
    const qint64 totalCredit = CreditBalance::detteBruteDepuisVentes(input.uid);
    // Only the unpaid part can still be settled: with a debt of 10000 and 4000 already paid, the
    // limit is 6000.
    if (const auto refused = refuseAboveOwed(montant, totalCredit - input.paid))
        return fail(*refused);

    auto reglement = std::make_shared<AllReglement>();
    reglement->rid = input.rid;
    // The chosen day at the time it is recorded: a settlement of today taken
    // at midnight would fall before the session that took the money.
    const QDateTime now = Clock::now();
    const QDateTime when = input.date.isValid() ? QDateTime(input.date, now.time()) : now;
    reglement->date = Dates::recordText(when);
    reglement->client = input.uid;
    reglement->montant = QString::number(montant);
    // A new settlement starts open, even when it clears the debt; the closing loop below then
    // finds it in the box and turns it to "1".
    reglement->regled = QStringLiteral("0");
    reglement->auteur = input.token;
    reglement->reserve = input.mode.trimmed();
    const auto added = reglements.value().add(reglement);
    if (!added)
        return fail(added.errorString());
    // The settlement and what it closes are written whole or not at all: a
    // sale left on credit beside a closed settlement would owe what was paid.
    RecordBatch written;
    // The key exists only after the add, so the batch learns of this write afterwards; the
    // replacements below are noted before their put.
    written.added(reglements.value(), StoreKey(added.value()));
    // A failure after the add must leave through here and not through fail() alone, which would
    // keep the settlement and the records already closed in the boxes.
    auto takeBack = [&written, &fail](const QString &what, const QString &why) {
        Log::error(QStringLiteral("[createReg] %1: %2").arg(what, why));
        if (!written.rollBack())
            Log::error(QStringLiteral("[createReg] Le règlement n'a pas pu être entièrement retiré de l'appareil"));
        return fail(QStringLiteral("%1 ; le règlement n'a pas été enregistré, vous pouvez réessayer").arg(what));
    };

    Stored stored;
    stored.reglement = reglement;
    stored.key = added.value();
    stored.totalCredit = totalCredit;
    const qint64 nouveauRest = stored.totalCredit - tt;
    Log::write(QStringLiteral("DEBUG createReg: totalCredit=%1, nouveauRest=%2").arg(stored.totalCredit).arg(nouveauRest));
    // With a debt of 10000 and 10000 paid the rest is 0 and everything is closed. With 9000 paid
    // the rest is 1000, this block is skipped and only the new settlement is written.
    if (nouveauRest <= 0) {
        Log::write(QStringLiteral("Dette soldée - Total versé: %1, Total crédit: %2, Nouveau reste: %3")
                       .arg(tt)
                       .arg(stored.totalCredit)
                       .arg(nouveauRest));
        stored.settledInFull = true;
        for (const auto &[key, vente] : ventes.value().toMap()) {
            // Type "2" marks the sales on credit that are to become "1". A missing type reads as
            // empty and is skipped.
            if (!vente || vente->type.value_or(QString()) != QLatin1String("2")
                || vente->client.value_or(QString()) != input.uid)
                continue;
            // A cancelled credit sale was never owed: it stays as it is. A
            // payer scheme's sale of which the customer owes nothing waits
            // for the scheme, whose share this settlement does not pay.
            if (CreditBalance::venteCreditAnnulee(*vente)
                || (CreditBalance::partPayeur(*vente) > 0 && CreditBalance::partClient(*vente) < 1))
                continue;
            // The change is made on a copy because the batch is given `vente` as the old value;
            // editing it in place would alter what a rollback puts back.
            auto paid = std::make_shared<AllVente>(*vente);
            paid->type = QStringLiteral("1");
            const QString vid = vente->vid.value_or(QString());
            written.replacing(ventes.value(), key, vente);
            if (const auto put = ventes.value().put(key, paid); !put.ok())
                return takeBack(QStringLiteral("la vente %1 n'a pas pu être soldée").arg(vid), put.errorString());
            stored.paie.push_back(Json{{"vid", JsonText::toStd(vid)}});
            stored.settled << vid;
            written.hold(closingChange(QStringLiteral("vente"), key, Json{{"vid", JsonText::toStd(vid)}, {"type", "1"}},
                                       input.token));
        }
        for (const auto &[key, other] : reglements.value().toMap()) {
            if (!other || other->client.value_or(QString()) != input.uid)
                continue;
            // The new settlement is recognised by its store key. Keys are not all integers, so the
            // kind is checked before the value is compared.
            const bool itself = key.isInteger() && key.integer() == stored.key;
            // One closed already changes nothing and has nothing to tell.
            if (!itself && other->regled.value_or(QString()) == QLatin1String("1"))
                continue;
            auto closed = std::make_shared<AllReglement>(*other);
            closed->regled = QStringLiteral("1");
            const QString rid = other->rid.value_or(QString());
            written.replacing(reglements.value(), key, other);
            if (const auto put = reglements.value().put(key, closed); !put.ok())
                return takeBack(QStringLiteral("le règlement %1 n'a pas pu être clôturé").arg(rid), put.errorString());
            // The new settlement is closed in the box but gets no "update": its "create" change is
            // built below from this closed copy and so already carries regled "1".
            if (itself) {
                stored.reglement = closed;
                continue;
            }
            stored.closed << rid;
            written.hold(closingChange(QStringLiteral("reglement"), key,
                                       Json{{"rid", JsonText::toStd(rid)}, {"regled", "1"}}, input.token));
        }
    }
    // The settlement's own change first, then what it closed.
    stored.change = settlementChange(*stored.reglement, stored.key, stored.paie, input.token);
    // It is built last, since it needs the full `paie` list and the final regled value, yet it
    // goes to the front of the held changes.
    written.holdAt(0, stored.change);
    if (!written.queueHeld())
        return takeBack(QStringLiteral("le règlement n'a pas pu être gardé pour l'envoi"), QStringLiteral("updates"));
    // Reached only when the boxes and the queue have both taken everything.
    written.commit();
    return stored;
}

Json settlementObject(const AllReglement &reglement, const Json &paie)
{
    Json object = Json::object();
    // Each field goes out as text, the amount included, and a missing one becomes an empty text.
    object["rid"] = JsonText::toStd(reglement.rid.value_or(QString()));
    object["date"] = JsonText::toStd(reglement.date.value_or(QString()));
    object["client"] = JsonText::toStd(reglement.client.value_or(QString()));
    object["montant"] = JsonText::toStd(reglement.montant.value_or(QString()));
    object["regled"] = JsonText::toStd(reglement.regled.value_or(QString()));
    object["auteur"] = JsonText::toStd(reglement.auteur.value_or(QString()));
    // The key is left out when no mode was recorded, rather than sent empty.
    if (const QString mode = modeOf(reglement); !mode.isEmpty())
        object["mode"] = JsonText::toStd(mode);
    object["paie"] = paie;
    return object;
}

void submit(const Stored &stored, ApiRequest request, OfflineWriteOptions options, OfflineWrite::Done done)
{
    // Worked out here so that the callback holds a plain bool and does not depend on `stored`
    // still being alive.
    const bool closedOthers = !stored.closed.isEmpty() || !stored.settled.isEmpty();
    OfflineWrite::submit(
        stored.change, std::move(request), nullptr,
        [closedOthers, done = std::move(done)](const OfflineWrite::Result &result) {
        // Without closed records there is nothing more to push. If the settlement itself was not
        // sent, no flush is asked for here and the closings stay in the queue behind it.
        if (result.sent() && closedOthers)
            UpdatesSyncService::instance().flush();
        if (done)
            done(result);
        },
        std::move(options));
}

RecordChange settlementChange(const AllReglement &reglement, quint32 key, const Json &paie, const QString &token)
{
    RecordChange change;
    change.upid = reglement.rid.value_or(QString());
    change.table = QStringLiteral("reglement");
    change.action = QStringLiteral("create");
    change.keyp = QString::number(key);
    change.auteur = token;
    change.data = Json::array({settlementObject(reglement, paie)});
    return change;
}

} // namespace CreditReglement
