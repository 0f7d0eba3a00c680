/*
 * Numbers invoices, works out what a sale still bills after returns, and carries an invoice from
 * the local box to the server. Numbering scans the box on each call, so a record has to be stored
 * before the next number is asked for, or the same number comes out again. A new invoice goes
 * through storeNew before submit, because submit takes the record's store key for the change it
 * sends or queues. The request fields and the queued change come from one factureRow, and the
 * outcome goes back to the screen, which reports it through tellUnsent.
 */
#include "crm/facture/facture_common.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/sale_refunds.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/facture_items_storage.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/customer_slots.h"
#include "services/sale/sale_request.h"
#include "services/stock/retour_service.h"
#include "ui/forms/when_kept.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QRegularExpression>
#include <cmath>

namespace FactureCommon {

namespace {

// The caller rules out NaN and infinities first, since llround has no defined result for them.
qint64 fcRound(double value)
{
    return qint64(std::llround(value)); // halves away from zero
}

} // namespace

// Branches on the variant's type so that numbers are not turned into text and read back; what is
// neither floating nor integer goes through its text form to the Money reader.
qint64 parseIntSafe(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    const int type = value.typeId();
    // A double 12.5 gives 13 here, and NaN gives 0 instead of reaching llround.
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        return std::isfinite(d) ? fcRound(d) : 0;
    }
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong)
        return value.toLongLong();
    // These two words are what a missing value looks like once it has been written as text. The
    // match is exact in case; other unreadable texts are left to the Money reader.
    QString text = value.toString().trimmed();
    if (text.isEmpty() || text == QLatin1String("null") || text == QLatin1String("NaN"))
        return 0;
    return Money::readWholeOr0(text, QStringLiteral("[Facture]"));
}

// Returns the stored mark when it has the right shape, else draws one and stores it. A damaged or
// hand-edited preference is therefore replaced, and later numbers carry the new mark.
QString deviceMark()
{
    Preferences &prefs = Preferences::instance();
    const QString key = QStringLiteral("facture_device_mark");
    const QString stored = prefs.getString(key).value_or(QString());
    // The class holds the same 32 characters as the alphabet below. If the two drift apart, a
    // freshly drawn mark can fail this test on the next call and be drawn again.
    static const QRegularExpression shape(QStringLiteral("^[2-9A-HJ-NP-Z]{4}$"));
    if (shape.match(stored).hasMatch())
        return stored;
    // Drawn once per device among about a million marks of letters and
    // digits that cannot be misread (no 0/O, no 1/I), never one that an
    // invoice of another device already carries.
    QSet<QString> taken;
    // Captures the mark inside a number of either series: "FAC-20250131-7KQ2-0005" gives "7KQ2".
    // Numbers without a mark do not match and reserve nothing.
    static const QRegularExpression marked(QStringLiteral("^(?:FAC|PRO)-\\d{8}-([2-9A-HJ-NP-Z]{4})-\\d+$"));
    if (const auto box = Boxes::getFactures()) {
        for (const auto &facture : box.value().values()) {
            const QRegularExpressionMatch match = marked.match(facture ? facture->numero.value_or(QString()).trimmed() : QString());
            if (match.hasMatch())
                taken.insert(match.captured(1));
        }
    }
    // 32 characters, which is why the index below is drawn with bounded(32), giving 0 to 31. A
    // change of length has to change that bound and both patterns above.
    static const char alphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    QString mark;
    // Four draws among 32 give 1,048,576 marks, so a second round is rare. The check only knows
    // invoices already present in this device's box.
    do {
        mark.clear();
        for (int i = 0; i < 4; ++i)
            mark.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(32)]));
    } while (taken.contains(mark));
    // A failed save does not stop the numbering: the mark still serves this call, but a later call
    // that finds nothing stored draws another one.
    if (!prefs.setString(key, mark))
        Log::warn(QStringLiteral("Marque de l'appareil pour les factures non enregistrée"));
    return mark;
}

namespace {

// The next number of a series ("FAC" for invoices, "PRO" for pro formas):
// the day, this device's mark and a sequence above this device's numbers
// of that day and the count of the day's records of the series.
QString fcNextNumber(const QString &series, bool proforma, const QDate &day)
{
    // The default argument is an invalid QDate, which means today.
    const QDate date = day.isValid() ? day : Clock::today();
    // The device's mark inside the number keeps two devices of a shop, each
    // counting its own invoices of the day, from ever giving the same one.
    const QString prefix = series + QLatin1Char('-') + date.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-')
                           + deviceMark() + QLatin1Char('-');
    // This device's highest sequence of the day, and the day's records of
    // the series of every device by their dates: the next is above both.
    qint64 highest = 0;
    // Counts records of every device, so the sequence also moves on when the day's invoices came
    // from elsewhere.
    qint64 dated = 0;
    if (const auto box = Boxes::getFactures()) {
        for (const auto &facture : box.value().values()) {
            if (!facture)
                continue;
            const QString numero = facture->numero.value_or(QString()).trimmed();
            // This test stands before the series filter on purpose: a record counted as a pro
            // forma can still hold a "FAC-" number, and that number must not be given again.
            if (numero.startsWith(prefix)) {
                bool ok = false;
                // With the prefix cut off, "0012" reads as 12. A tail that is not a number leaves
                // ok false and is ignored.
                const qint64 sequence = numero.mid(prefix.size()).toLongLong(&ok);
                if (ok && sequence > highest)
                    highest = sequence;
            }
            // A pro forma bills nothing: it takes no number of the invoices.
            if (isProforma(*facture) != proforma)
                continue;
            const QString text = facture->date.value_or(QString()).trimmed();
            if (const std::optional<QDateTime> when = Dates::read(text)) {
                // Looks for a zone: a final "Z", or a sign after the tenth character, so the
                // dashes of the date itself do not count. "2025-01-31T23:30:00-05:00" leaves
                // "T23:30:00-05:00", whose dash at index 9 marks an offset. Zoned texts are
                // compared by their UTC day, others by the day they state.
                const bool zoned = text.contains(QLatin1Char('T'))
                                   && (text.endsWith(QLatin1Char('Z')) || text.mid(10).contains(QLatin1Char('+'))
                                       || text.mid(10).lastIndexOf(QLatin1Char('-')) > 0);
                if ((zoned ? when->toUTC().date() : when->date()) == date)
                    ++dated;
            }
        }
    }
    // With a highest sequence of 3 and 5 records dated that day, the next is 6, written "0006".
    // Four digits are a minimum width: 10000 keeps its five.
    return prefix + QStringLiteral("%1").arg(std::max(highest, dated) + 1, 4, 10, QLatin1Char('0'));
}

} // namespace

// The "PRO-" prefix decides alone. Without it a blank vid is not enough: the state must also
// normalise to "proforma", which an empty or unknown state does.
bool isProforma(const AllFacture &facture)
{
    const QString numero = facture.numero.value_or(QString()).trimmed();
    if (numero.startsWith(QLatin1String("PRO-")))
        return true;
    // Older pro formas took invoice numbers; one turned into an invoice has one.
    return facture.vid.value_or(QString()).trimmed().isEmpty()
           && normalizeEtat(facture.etat.value_or(QString())) == QLatin1String("proforma");
}

// Changes the record in memory only, so the caller has to save it. A second call does nothing, as
// the number no longer starts with "PRO-".
bool numberAsInvoice(AllFacture &facture, const QString &newEtat)
{
    const QString n = normalizeEtat(newEtat);
    if ((n != QStringLiteral("payée") && n != QStringLiteral("impayée"))
        || !facture.numero.value_or(QString()).trimmed().startsWith(QLatin1String("PRO-")))
        return false;
    // The number is taken for today, whatever date the pro forma carries.
    facture.numero = nextFactureNumber();
    return true;
}

namespace {

// What lines are worth, each rounded once.
qint64 fcLinesValue(const QList<std::shared_ptr<AllItem>> &lines)
{
    // Each line is rounded before it is added, so the total equals the sum of the line amounts and
    // not a rounded raw sum. Null lines count for nothing.
    qint64 sum = 0;
    for (const auto &line : lines)
        if (line)
            sum += Money::round(Money::readOr0(line->prix, QStringLiteral("[Facture]"))
                                * Money::readQuantityOr0(line->quant, QStringLiteral("[Facture]")));
    return sum;
}

} // namespace

// Compares the value of the lines sold with that of the lines kept, then takes the returned share
// off the stored amounts. With 10000 sold and 2500 returned the share is 0.25: a stored VAT of
// 1800 becomes 1350 and a subtotal of 10000 becomes 7500.
KeptSale keptOfSale(const AllVente &vente, const QList<std::shared_ptr<AllItem>> &soldLines)
{
    KeptSale kept;
    kept.lines = RetourService::keptLines(soldLines, vente.vid.value_or(QString()));
    const qint64 linesValue = fcLinesValue(soldLines);
    // Needs kept.lines filled just above; the returned value is only known as the difference
    // between the two lists.
    const qint64 returnedValue = linesValue - fcLinesValue(kept.lines);
    // Lenient reading: "5000.0" is 5000, not 0.
    const qint64 montant = Money::readWhole(vente.montant.value_or(QString())).value_or(0);
    const qint64 storedSubtotal = Money::readWhole(vente.subtotal).value_or(0);
    const qint64 storedVat = Money::readWhole(vente.tva_amount).value_or(0);
    // Returned units are given back at what the customer paid for them
    // (SaleRefunds): the sale's discount, reduction and VAT lose the share
    // of what came back, and the invoice asks for what he owes for the rest.
    const qint64 refund = SaleRefunds::refundOf(vente, linesValue, returnedValue);
    // Lines worth nothing cannot give a share, so the refund over the sale's amount stands in, and
    // 0 when that is missing too. This also keeps both divisions away from zero.
    const double back = linesValue >= 1 ? double(returnedValue) / double(linesValue)
        : montant >= 1                  ? double(refund) / double(montant)
                                        : 0.0;
    // The cap at 1.0 stops a refund larger than the amount from turning the VAT or the subtotal
    // negative.
    const auto keptOf = [back](qint64 amount) { return amount - Money::round(double(amount) * std::min(back, 1.0)); };
    // The amount loses the refund itself, not the share, because the refund already follows what
    // the customer paid.
    kept.montant = montant - refund;
    kept.tvaAmount = keptOf(storedVat);
    kept.subtotal = storedSubtotal >= 1 ? keptOf(storedSubtotal) : storedSubtotal;
    return kept;
}

// Works back from the stored figures: subtotal 10000 plus VAT 1800 less amount 11000 gives a
// reduction of 800. A subtotal missing or below 1 gives 0, and so does an amount above subtotal
// plus VAT.
qint64 reductionOf(const AllFacture &facture)
{
    const qint64 subtotal = Money::readWhole(facture.subtotal.value_or(QString())).value_or(0);
    const qint64 vat = Money::readWhole(facture.tva_amount.value_or(QString())).value_or(0);
    const qint64 montant = Money::readWhole(facture.montant.value_or(QString())).value_or(0);
    return subtotal >= 1 ? std::max<qint64>(0, subtotal + vat - montant) : 0;
}

QString nextFactureNumber(const QDate &day)
{
    return fcNextNumber(QStringLiteral("FAC"), false, day);
}

QString nextProformaNumber(const QDate &day)
{
    return fcNextNumber(QStringLiteral("PRO"), true, day);
}

QString creationDateText(const QDateTime &when)
{
    return Dates::recordText(when);
}

bool coversSale(const AllFacture &facture, const QString &vid)
{
    // The whole text is compared before it is split, so a caller may also pass the joined ids of
    // an invoice, as the complete view does with its vid. Parts are trimmed: "12, 15" covers "15".
    const QString ids = facture.vid.value_or(QString());
    if (ids == vid)
        return true;
    if (!ids.contains(QLatin1Char(',')))
        return false;
    for (const QString &part : ids.split(QLatin1Char(',')))
        if (part.trimmed() == vid)
            return true;
    return false;
}

std::shared_ptr<AllFacture> factureOfSale(const QString &vid)
{
    // An empty id would equal the blank vid of a pro forma, so it is refused before the search.
    if (vid.isEmpty())
        return nullptr;
    // When several invoices cover the sale, the first in box order is returned.
    if (const auto box = Boxes::getFactures())
        for (const auto &facture : box.value().values())
            if (facture && coversSale(*facture, vid))
                return facture;
    return nullptr;
}

std::shared_ptr<AllUser> userOf(const QString &client)
{
    if (client.isEmpty() || client == QLatin1String("s"))
        return nullptr;
    // The first user (box order) whose uid or token is the client.
    const std::optional<StoreKey> key = CrmIndexes::UsersIndex::instance().firstByUidOrToken(client);
    return key ? CrmIndexes::UsersIndex::record(*key) : nullptr;
}

// Nothing is held here: both methods ask the shared UsersIndex, so building one costs nothing and
// answers follow that index.
UserIndex::UserIndex() = default;

std::shared_ptr<AllUser> UserIndex::find(const QString &client) const
{
    return userOf(client);
}

QString UserIndex::nameOf(const QString &client) const
{
    if (client.isEmpty() || client == QLatin1String("s"))
        return QString();
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    const std::optional<StoreKey> key = users.firstByUidOrToken(client);
    // The entry is dereferenced without a test because its key has just come from the same index.
    return key ? users.entry(*key)->nom : QString();
}

QString shownEmail(const QString &email)
{
    return SaleRequest::isPlaceholderEmail(email) ? QString() : email;
}

// Trims and lower-cases before comparing, so " Payée " is "payée". Accents count: "payee" is none
// of the four and becomes "proforma".
QString normalizeEtat(const QString &etat)
{
    const QString n = etat.trimmed().toLower();
    if (n == QLatin1String("proforma") || n == QStringLiteral("payée") || n == QStringLiteral("impayée")
        || n == QStringLiteral("annulée"))
        return n;
    return QStringLiteral("proforma");
}

QString etatLabel(const QString &etat)
{
    const QString n = normalizeEtat(etat);
    if (n == QStringLiteral("payée"))
        return QStringLiteral("Payée");
    if (n == QStringLiteral("impayée"))
        return QStringLiteral("Impayée");
    if (n == QStringLiteral("annulée"))
        return QStringLiteral("Annulée");
    return QStringLiteral("Proforma");
}

// A user record in the answer decides alone: if it has no uid the id is empty, and the text of
// slot 0 is not tried.
QString clientIdOfPickerAnswer(const QVariantList &answer)
{
    if (answer.isEmpty())
        return {};
    if (const auto user = CustomerSlots::userOf(answer))
        return user->uid.value_or(QString());
    if (!answer[0].isValid() || answer[0].isNull())
        return {};
    return answer[0].toString();
}

Json lineMap(const QString &vid, const QString &nom, const QString &pid, const QString &quant, const QString &prix)
{
    Json line = Json::object();
    line["vid"] = JsonText::toStd(vid);
    line["nom"] = JsonText::toStd(nom);
    line["pid"] = JsonText::toStd(pid);
    line["quant"] = JsonText::toStd(quant);
    line["prix"] = JsonText::toStd(prix);
    return line;
}

// A missing value is written as an empty text, so each listed key is present in the row. submit
// relies on that when it copies the row into request fields.
Json factureRow(const AllFacture &f, const Json &items, bool withConvention)
{
    Json row = Json::object();
    const auto put = [&row](const char *key, const std::optional<QString> &value) {
        row[key] = JsonText::toStd(value.value_or(QString()));
    };
    put("fid", f.fid);
    put("vid", f.vid);
    put("date", f.date);
    put("numero", f.numero);
    put("montant", f.montant);
    put("client", f.client);
    put("auteur", f.auteur);
    put("etat", f.etat);
    put("tva_enabled", f.tva_enabled);
    put("tva_rate", f.tva_rate);
    put("tva_amount", f.tva_amount);
    put("subtotal", f.subtotal);
    put("mode", f.mode);
    put("commentaire", f.commentaire);
    put("date_echeance", f.date_echeance);
    if (withConvention)
        row["convention"] = JsonText::toStd(f.convention);
    // Anything but an array becomes an empty one, so the receiver has a single shape to read.
    row["items"] = items.is_array() ? items : Json::array();
    return row;
}

// Returns a reference to the static value, so an assignment through it changes the bound of later
// creations.
int &createAnswerTimeoutMs()
{
    static int ms = 10000;
    return ms;
}

// Adds the record first, because only the add gives the key by which the batch can take it back.
// The lines follow, and a failure there undoes the add. An empty list of lines skips that step and
// succeeds.
QString storeNew(const std::shared_ptr<AllFacture> &facture, const QList<Json> &lines)
{
    auto box = Boxes::getFactures();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ Facture non enregistrée: ") + box.errorString());
        return QStringLiteral("la facture n'a pas pu être enregistrée sur l'appareil");
    }
    auto writable = box.value();
    const StoreResult<quint32> added = writable.add(facture);
    if (!added.ok()) {
        Log::write(QStringLiteral("❌ Facture non enregistrée: ") + added.errorString());
        return QStringLiteral("la facture n'a pas pu être enregistrée sur l'appareil");
    }
    RecordBatch written;
    written.added(writable, StoreKey(added.value()));
    // An invoice without the lines it was made from is not kept.
    if (!lines.isEmpty() && !FactureItemsStorage::saveItems(facture->fid.value_or(QString()), lines)) {
        // A failed roll-back is only logged; the caller still gets the reason about the lines, as
        // the creation failed either way.
        if (!written.rollBack())
            Log::write(QStringLiteral("❌ La facture n'a pas pu être retirée de l'appareil"));
        return QStringLiteral("les lignes de la facture n'ont pas pu être enregistrées");
    }
    written.commit();
    return QString();
}

// Builds the change once, then sends it, or queues it at once without a session. `what.facture`
// must not be null. The row is a copy made now, so later edits of the record do not alter what is
// sent. `done` may be empty and may run before this function returns.
void submit(const Submit &what, std::function<void(OfflineWrite::Outcome)> done)
{
    const AllFacture &f = *what.facture;
    // Anything other than "update" is treated as a creation.
    const bool update = what.action == QLatin1String("update");
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopid = CurrentSession::shopId(prefs).value_or(QString());

    RecordChange change;
    change.upid = what.upid.isEmpty() ? BusinessId::nextText() : what.upid;
    change.table = QStringLiteral("facture");
    change.action = update ? QStringLiteral("update") : QStringLiteral("create");
    change.keyp = f.key() ? f.key()->toString() : QString();
    change.auteur = token;
    // A payer's invoice names its payer also when it is created.
    const bool withConvention = update || !f.convention.isEmpty();
    change.data = Json::array({factureRow(f, what.items, withConvention)});

    const QString tag = update ? QStringLiteral("mise à jour facture") : QStringLiteral("facture");
    // Without a token or shop id no request can be built, so the change goes straight to the
    // queue, and a queue that refuses it means Lost.
    if (token.isEmpty() || shopid.isEmpty()) {
        Log::write(QStringLiteral("Erreur envoi facture: token ou shopid manquant"));
        const bool queued = OfflineWrite::queue(change);
        if (done)
            done(queued ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost);
        return;
    }

    // Creations and updates go to the same call; only the "action" field added below tells an
    // update apart.
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createFacture"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopid);
    if (update)
        request.field(QStringLiteral("action"), QStringLiteral("update"));
    const QString device = getDeviceInfoForRequest();
    if (!device.isEmpty()) {
        request.field(QStringLiteral("device"), device);
        Log::write(QStringLiteral("📱 ✅ Informations du device ajoutées à la requête"));
    } else {
        Log::write(QStringLiteral("📱 ⚠️ Device info vide, non ajouté à la requête"));
    }
    // The fields are read back from the queued row rather than from the record, so both forms of
    // the invoice carry the same texts. The reference points into change, which must stay
    // unmodified while it is in use.
    const Json &row = change.data[0];
    for (const char *key : {"fid", "vid", "date", "numero", "montant", "client", "auteur", "etat", "tva_enabled",
                            "tva_rate", "tva_amount", "subtotal", "mode", "commentaire", "date_echeance"})
        request.field(QString::fromLatin1(key), JsonText::textOf(row, key));
    // Sent as a field only when filled, whereas the row of an update carries the key even when it
    // is empty.
    if (!f.convention.isEmpty())
        request.field(QStringLiteral("convention"), f.convention);
    request.field(QStringLiteral("items"), JsonText::dumpText(row["items"]));
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    if (!update) {
        // The answer must come, whole, within this bound.
        request.timeout(createAnswerTimeoutMs());
        request.answerTimeoutMs = createAnswerTimeoutMs();
    }

    OfflineWrite::Options options;
    options.logName = tag;
    options.online = what.online;
    options.acknowledgementInid = BusinessId::nextText();
    // A creation is confirmed by the "upid" it is given; an update's is
    // optional, but an error page or an answer that says it failed is no
    // confirmation of either.
    if (!update) {
        options.requireUpid();
        options.accept = confirmsCreation;
    }
    OfflineWrite::submit(change, request, nullptr, [update, done](const OfflineWrite::Result &result) {
        if (result.sent()) {
            if (update)
                Log::write(QStringLiteral("✅ Facture mise à jour au serveur avec succès"));
        } else if (result.reply.answered() || result.reply.timedOut || !result.reply.error.isEmpty()) {
            // A time-out is named first, then the server's status, then the transport error. The
            // answer is masked before it is cut to 200 characters, so the mask sees the whole
            // text.
            const QString error = result.reply.timedOut ? QStringLiteral("Timeout lors de l'envoi de la facture")
                                  : result.reply.answered()
                                      ? QStringLiteral("Erreur serveur: %1 - ").arg(result.reply.status)
                                            + LogMask::masked(result.reply.text()).left(200)
                                      : result.reply.error;
            Log::write((update ? QStringLiteral("Erreur lors de l'envoi de la mise à jour: ")
                               : QStringLiteral("Erreur envoi facture: ")) + error);
        }
        if (done)
            done(result.outcome);
    }, options);
}

// The second test is stricter than the shared one: a "upid" that comes back as a number does not
// confirm a creation.
bool confirmsCreation(const ApiReply &reply, const Json &answer)
{
    return OfflineWrite::acceptsUpid(reply, answer) && answer["upid"].is_string();
}

QString queuedMessage()
{
    return QStringLiteral("Facture enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard.");
}

void tellUnsent(QWidget *where, QWidget *fallback, OfflineWrite::Outcome outcome)
{
    if (outcome == OfflineWrite::Outcome::Sent)
        return;
    // The screen may have been closed before the answer came, so the message moves to the
    // fallback; with neither there is nowhere to show it.
    QWidget *host = where && StillShown::isShown(where) ? where : fallback;
    if (!host)
        return;
    // NotKept and Lost have their own messages; what remains is reported as waiting in the queue.
    if (outcome == OfflineWrite::Outcome::NotKept)
        WhenKept::tellNotKept(host);
    else if (outcome == OfflineWrite::Outcome::Lost)
        showSnackBar(host, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 5000);
    else
        showSnackBar(host, queuedMessage(), SnackBar::Kind::Warning, 3000);
}

// Missing texts become empty ones, and an invoice without stored lines gives an empty array.
Json storedItemsPayload(const QString &fid)
{
    Json items = Json::array();
    for (const auto &line : FactureItemsStorage::loadAllForFacture(fid))
        items.push_back(lineMap(FactureItemsStorage::saleIdOfLine(*line), line->nom.value_or(QString()),
                                line->pid.value_or(QString()), line->quant.value_or(QString()),
                                line->prix.value_or(QString())));
    return items;
}

} // namespace FactureCommon
