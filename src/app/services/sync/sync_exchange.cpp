/*
 * Turns the server's answers into arrays of table changes and records locally what was applied. A
 * pulled answer first passes a reply check, which gives back text to decode or a kind saying why
 * there is none. The decoded elements then go one by one through the content functions, which
 * yield changes, a text for a worker, or a skip. Text decoded on a worker comes back through
 * fullChangesFromDecoded, the same gate that content decoded in place passes. Nothing is cached
 * here between calls: acknowledgements and the pull cursor live in two boxes, asked of Boxes each
 * time they are needed.
 */
#include "services/sync/sync_exchange.h"

#include "common/json_decode.h"
#include "common/request_helpers.h"
#include "models/store/table_adapter.h"
#include "platform/log.h"
#include "services/sync/row_values.h"

#include <QRegularExpression>

namespace SyncExchange {

namespace {

QString megabytes(qsizetype size)
{
    // Callers pass QString sizes, so this is characters over 1048576, not bytes received: 1572864
    // gives "1.50".
    return QString::number(double(size) / 1048576.0, 'f', 2);
}

// The field of an acknowledgement's upid in the box's records, for the
// box's index of it; -1 when the box is not of that table.
int upidField(const Box &box)
{
    // The cast also yields null when the box has no adapter, so that case ends in -1 too and the
    // caller falls back to a scan.
    const auto *table = dynamic_cast<const TableAdapter<AllIndate> *>(box.adapter());
    return table ? table->fieldOf(&AllIndate::upid) : -1;
}

QString elementText(const Json &element)
{
    // A value without a text form is logged as "null", and the cut at 200 characters keeps a large
    // element from filling the log.
    QString text = RowValues::textForm(element).value_or(QStringLiteral("null"));
    if (text.size() > 200)
        text = text.left(200) + QStringLiteral("...");
    return text;
}

} // namespace

Json acknowledgementList()
{
    Json list = Json::array();
    // A box that does not open gives the same empty array as a box without acknowledgements; the
    // caller cannot tell the two apart.
    StoreResult<TypedBox<AllIndate>> box = Boxes::getIndates();
    if (!box)
        return list;
    for (const auto &[key, ack] : box.value().toMap()) {
        if (!ack)
            continue;
        Json entry = Json::object();
        entry["upid"] = JsonText::toStd(ack->upid.value_or(QString()));
        entry["inid"] = JsonText::toStd(ack->inid.value_or(QString()));
        // The key keeps its own type in the JSON, a number for an integer key and a string
        // otherwise, so key 7 and key "7" stay distinct.
        if (key.isInteger())
            entry["key"] = static_cast<qint64>(key.integer());
        else
            entry["key"] = JsonText::toStd(key.text());
        list.push_back(std::move(entry));
    }
    return list;
}

bool appendCursor(const QString &lastid)
{
    StoreResult<TypedBox<AllLast>> box = Boxes::getLasts();
    if (!box)
        return false;
    auto last = std::make_shared<AllLast>();
    last->lastid = lastid;
    last->auteur = QString();
    return box.value().add(last).ok();
}

QString currentCursor()
{
    StoreResult<TypedBox<AllLast>> box = Boxes::getLasts();
    return box ? AllLast::currentCursor(box.value()) : QStringLiteral("0");
}

QString storeFailureMessage(const QString &detail)
{
    return QStringLiteral("La synchronisation n'a pas pu être enregistrée sur l'appareil (%1). "
                          "Vérifiez la place libre ; elle sera reprise à la prochaine synchronisation.")
        .arg(detail);
}

qint64 cursorNumber(const QString &text)
{
    // Surrounding spaces are accepted, but trailing letters or a number too large for 64 bits make
    // the conversion fail: " 12 " reads as 12, "12a" as 0.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

bool advanceCursor(const QString &lastid)
{
    // False covers several outcomes here: nothing to move to, a cursor already as far, a box that
    // did not open, or a failed write.
    if (lastid.isEmpty() || lastid == QStringLiteral("0"))
        return false;
    StoreResult<TypedBox<AllLast>> box = Boxes::getLasts();
    if (!box)
        return false;
    const QList<std::shared_ptr<AllLast>> all = box.value().values();
    // The last record alone holds the cursor; no record, a null one or one without a lastid counts
    // as "0".
    const QString current = all.isEmpty() || !all.last() ? QStringLiteral("0") : all.last()->lastid.value_or(QStringLiteral("0"));
    // Compared as numbers because text order would go wrong: with the cursor at "9", "10" is
    // greater as a number but smaller as text. A lastid that is not a number reads as 0 and so
    // cannot pass a cursor of 0 or more.
    if (cursorNumber(lastid) <= cursorNumber(current))
        return false;
    if (all.isEmpty() || !all.last())
        return appendCursor(lastid);
    all.last()->lastid = lastid;
    return all.last()->save().ok();
}

bool isAcknowledged(const QString &upid)
{
    // An empty upid is never held, so records saved without one cannot make an element look
    // applied.
    if (upid.isEmpty())
        return false;
    // The box as it is now, asked each time: a clean-up may have emptied or
    // replaced it since the last question.
    StoreResult<TypedBox<AllIndate>> box = Boxes::getIndates();
    Box *raw = box ? box.value().box() : nullptr;
    if (!raw)
        return false;
    const int field = upidField(*raw);
    // With the field known, the index answers; the loop below reads the acknowledgements one by
    // one and serves only when the adapter is not the expected one.
    if (field >= 0)
        return !raw->keysWithText(field, upid).empty();
    for (const auto &ack : box.value().values()) {
        if (ack && ack->upid.value_or(QString()) == upid)
            return true;
    }
    return false;
}

bool acknowledge(const QString &upid, const QString &inid, bool once)
{
    StoreResult<TypedBox<AllIndate>> box = Boxes::getIndates();
    if (!box)
        return false;
    // True here means the acknowledgement is held, not that something was written. An empty upid
    // is never found, so it is recorded even with once.
    if (once && isAcknowledged(upid))
        return true;
    auto ack = std::make_shared<AllIndate>();
    ack->upid = upid;
    ack->inid = inid;
    return box.value().add(ack).ok();
}

bool acknowledgeAll(const QStringList &upids, const QString &inid)
{
    StoreResult<TypedBox<AllIndate>> box = Boxes::getIndates();
    if (!box)
        return false;
    // Unlike acknowledge with once, nothing is looked up first: a upid already held, or listed
    // twice, gets another record. The records are gathered so that a single addAll, with a single
    // result, covers the whole list.
    QList<std::shared_ptr<AllIndate>> acks;
    acks.reserve(upids.size());
    for (const QString &upid : upids) {
        auto ack = std::make_shared<AllIndate>();
        ack->upid = upid;
        ack->inid = inid;
        acks.append(std::move(ack));
    }
    return box.value().addAll(acks).ok();
}

QString kindName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("Null");
    case Json::value_t::object:
        return QStringLiteral("Map");
    case Json::value_t::array:
        return QStringLiteral("List");
    case Json::value_t::string:
        return QStringLiteral("String");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    default:
        return QStringLiteral("inconnu");
    }
}

FullCheck checkFullReply(int status, const QString &body)
{
    FullCheck check;
    // A 408 gets its own kind, so the caller can tell a timeout from other HTTP errors; it must be
    // tested before the general status check, which would take it too.
    if (status == 408) {
        check.kind = FullCheck::ServerTimeout;
        return check;
    }
    if (status != 200) {
        Log::warn(QStringLiteral("SYNC: Erreur HTTP %1").arg(status));
        check.kind = FullCheck::ServerError;
        return check;
    }
    const QString cleaned = cleanJsonResponse(body);
    // Only logs: a body that had content but was cleaned to nothing leaves a preview of its first
    // 800 characters, while a blank body does not. Both end as Empty just below.
    if (cleaned.isEmpty() && !body.trimmed().isEmpty()) {
        Log::warn(QStringLiteral("SYNC: Nettoyage a produit une réponse vide. Aperçu brut: ") + body.left(800));
    }
    if (cleaned.isEmpty()) {
        Log::warn(QStringLiteral("SYNC: Réponse vide du serveur après nettoyage"));
        check.kind = FullCheck::Empty;
        return check;
    }
    // Size is tested before depth, so an oversized answer is turned away without being scanned for
    // nesting. Exactly 41943040 characters still pass.
    if (cleaned.size() > fullReplyLimit) {
        Log::warn(QStringLiteral("SYNC: Réponse trop volumineuse (%1 MB), risque de stack overflow").arg(megabytes(cleaned.size())));
        check.kind = FullCheck::TooLarge;
        return check;
    }
    if (!isJsonDepthSafe(cleaned)) {
        Log::warn(QStringLiteral("SYNC: Structure JSON trop profonde dans la réponse du serveur"));
        check.kind = FullCheck::TooDeep;
        return check;
    }
    // kind is Decode from the start, so reaching this point with the text filled in is what marks
    // the answer as usable.
    check.text = cleaned;
    return check;
}

IncrementalCheck checkIncrementalReply(int status, const QString &body)
{
    IncrementalCheck check;
    if (status == 408) {
        Log::error(QStringLiteral("Timeout lors de la synchronisation"));
        check.kind = IncrementalCheck::Fail;
        check.message = QStringLiteral("Timeout lors de la synchronisation");
        return check;
    }
    if (status != 200) {
        Log::error(QStringLiteral("Erreur serveur: %1").arg(status));
        check.kind = IncrementalCheck::Fail;
        check.message = QStringLiteral("Erreur serveur: %1").arg(status);
        return check;
    }
    QString text = body.trimmed();
    if (text.isEmpty()) {
        Log::warn(QStringLiteral("Réponse vide du serveur"));
        check.kind = IncrementalCheck::Quiet;
        return check;
    }
    // Captures check by reference and returns a copy of it, so both HTML exits below carry the
    // same kind and message.
    auto html = [&] {
        Log::error(QStringLiteral("Réponse HTML au lieu de JSON"));
        check.kind = IncrementalCheck::Fail;
        check.message = QStringLiteral("Réponse serveur invalide (HTML)");
        return check;
    };
    // A valid JSON text starts with neither form, so this exit needs no parse; the second form
    // catches a page whose markup was escaped.
    if (text.startsWith(u'<') || text.startsWith(QStringLiteral("&lt;")))
        return html();
    if (text.size() > incrementalReplyLimit) {
        // Not a success: nothing of it is applied and the cursor stays.
        Log::warn(
            QStringLiteral("SYNC Dashboard: Réponse trop volumineuse (%1 MB) : synchronisation en échec, rien n'est "
                           "appliqué")
                .arg(megabytes(text.size())));
        check.kind = IncrementalCheck::Fail;
        check.message = QStringLiteral("Réponse du serveur trop volumineuse (%1 Mo) : rien n'a été synchronisé")
                            .arg(megabytes(text.size()));
        return check;
    }
    // A reply that is JSON is used as it is, whatever its texts hold (a
    // product named "Riz < 5 kg"): the HTML test and the extraction are for
    // a page around it.
    const bool parses = text.contains(u'<') && isJsonDepthSafe(text) && Json::accept(text.toStdString());
    if (!parses && text.contains(QStringLiteral("<br")))
        return html();
    if (!parses && text.contains(u'<')) {
        const qsizetype brace = text.indexOf(u'{');
        const qsizetype braceEnd = text.lastIndexOf(u'}');
        const qsizetype bracket = text.indexOf(u'[');
        const qsizetype bracketEnd = text.lastIndexOf(u']');
        // Braces are tried before brackets, from the first opening to the last closing one: 'Note
        // <b>x</b> {"data":[]}' is cut to '{"data":[]}'. The result is not parsed here, so
        // decoding may still refuse it.
        if (brace >= 0 && braceEnd > brace) {
            text = text.mid(brace, braceEnd - brace + 1);
        } else if (bracket >= 0 && bracketEnd > bracket) {
            text = text.mid(bracket, bracketEnd - bracket + 1);
        } else {
            Log::error(QStringLiteral("Impossible d'extraire le JSON de la réponse"));
            check.kind = IncrementalCheck::Fail;
            check.message = QStringLiteral("Format de réponse invalide");
            return check;
        }
    }
    // Tested after the extraction, on the text that will really be decoded. Quiet carries no
    // message, unlike Fail.
    if (!isJsonDepthSafe(text)) {
        Log::error(QStringLiteral("SYNC Dashboard: Stack overflow lors du décodage JSON: structure trop profonde"));
        check.kind = IncrementalCheck::Quiet;
        return check;
    }
    check.text = text;
    return check;
}

std::optional<Json> incrementalElements(Json decoded, QString *message)
{
    if (decoded.is_array())
        return decoded;
    if (decoded.is_object()) {
        // The order decides when several of these members are arrays: "data" wins over "results",
        // and "results" over "items". A member of that name that is not an array is passed over.
        for (const char *key : {"data", "results", "items"}) {
            const auto it = decoded.find(key);
            if (it != decoded.end() && it->is_array())
                return *it;
        }
        Log::warn(QStringLiteral("Réponse Map détectée, tentative d'extraction des données..."));
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
            if (it->is_array())
                return *it;
        }
        // Reached only when no member is an array: the object itself is then taken as the single
        // element, so {"upid":"7"} becomes [{"upid":"7"}].
        return Json::array({decoded});
    }
    Log::error(QStringLiteral("Format de réponse inattendu: ") + kindName(decoded));
    if (message)
        *message = QStringLiteral("Format de données invalide");
    return std::nullopt;
}

ElementContent fullElementContent(const Json &element)
{
    // kind starts as Skip, so each early return below skips the element without having to say so.
    ElementContent content;
    const Json *data = element.is_object() ? RowValues::member(element, "data") : nullptr;
    if (!element.is_object()) {
        Log::warn(QStringLiteral("SYNC: Élément ignoré (pas un objet): ") + elementText(element));
        return content;
    }
    if (!data || data->is_null()) {
        Log::warn(QStringLiteral("SYNC: Élément ignoré (data['data'] est null)"));
        return content;
    }
    if (!data->is_string()) {
        // Content already decoded by the outer parse needs no text step, but it must still be an
        // array to become Ready.
        std::optional<Json> changes = fullChangesFromDecoded(*data, QString());
        if (changes) {
            content.kind = ElementContent::Ready;
            content.changes = std::move(*changes);
        }
        return content;
    }
    QString text = JsonText::toQString(data->get_ref<const std::string &>());
    if (text.size() > elementLimit) {
        Log::warn(QStringLiteral("SYNC: Données d'un élément trop volumineuses (%1MB) : élément mis de côté")
                      .arg(megabytes(text.size())));
        return content;
    }
    // From 512000 characters the text leaves undecoded, and the caller must decode it and pass the
    // result to fullChangesFromDecoded; 511999 characters are still decoded here.
    if (text.size() >= uiDecodeLimit) {
        // Images are shortened only strictly between 1048576 and 2097152 characters. The text goes
        // to the worker even if this brings it below the worker threshold.
        if (text.size() > 1048576 && text.size() < 2097152)
            text = trimLargeImages(text);
        content.kind = ElementContent::NeedsWorker;
        content.text = std::move(text);
        return content;
    }
    const JsonDecoded decoded = decodeJsonInIsolate(text);
    std::optional<Json> changes = fullChangesFromDecoded(decoded.value, decoded.error);
    if (changes) {
        content.kind = ElementContent::Ready;
        content.changes = std::move(*changes);
    }
    return content;
}

std::optional<Json> fullChangesFromDecoded(const std::optional<Json> &decoded, const QString &error)
{
    if (!decoded) {
        Log::warn(QStringLiteral("SYNC: Erreur de décodage JSON pour data['data']: ") + error);
        return std::nullopt;
    }
    // A lone object is refused here, whereas the incremental run wraps one into a list.
    if (!decoded->is_array()) {
        Log::warn(QStringLiteral("SYNC: Format de données invalide (attendu List, reçu %1)").arg(kindName(*decoded)));
        return std::nullopt;
    }
    return decoded;
}

ElementContent incrementalElementContent(const Json &element)
{
    ElementContent content;
    if (!element.is_object()) {
        Log::warn(QStringLiteral("Élément de données invalide (pas un Map): ") + elementText(element));
        return content;
    }
    const Json *data = RowValues::member(element, "data");
    // A text is read from its own bytes: no copy of it is made to check it.
    const std::string *dataBytes = data && data->is_string() ? &data->get_ref<const std::string &>() : nullptr;
    // Serves only to tell whether non-string content is empty; the value used later is the
    // original one, not this text.
    const std::optional<QString> otherText = !dataBytes && data ? RowValues::textForm(*data) : std::nullopt;
    const bool empty = dataBytes ? dataBytes->empty() : !otherText || otherText->isEmpty();
    if (empty) {
        Log::warn(QStringLiteral("SYNC Dashboard: Élément sans données (data absent, null ou vide), ignoré"));
        return content;
    }
    Json value;
    if (dataBytes) {
        const QByteArray utf8 = QByteArray::fromRawData(dataBytes->data(), qsizetype(dataBytes->size()));
        // The limit counts characters: a text of more bytes may still be within it.
        const qsizetype characters = utf8.size() > elementLimit ? QString::fromUtf8(utf8).size() : utf8.size();
        if (characters > elementLimit) {
            Log::warn(QStringLiteral("SYNC Dashboard: Élément data trop volumineux (%1 KB), ignoré")
                          .arg(qRound64(double(characters) / 1024.0)));
            return content;
        }
        if (!isJsonDepthSafe(utf8)) {
            Log::error(QStringLiteral("SYNC Dashboard: Stack overflow parsing data JSON: structure trop profonde"));
            return content;
        }
        QString error;
        std::optional<Json> parsed = JsonText::parse(utf8, &error);
        if (!parsed) {
            Log::error(QStringLiteral("Erreur parsing data JSON: ") + error);
            return content;
        }
        value = std::move(*parsed);
    } else {
        value = *data;
    }
    if (value.is_array()) {
        content.changes = std::move(value);
    } else if (value.is_object()) {
        const auto dataIt = value.find("data");
        const auto itemsIt = value.find("items");
        // An inner "data" array is preferred to "items"; an object with neither is taken as one
        // change and wrapped, so changes is an array whenever the kind is Ready.
        if (dataIt != value.end() && dataIt->is_array()) {
            content.changes = *dataIt;
        } else if (itemsIt != value.end() && itemsIt->is_array()) {
            content.changes = *itemsIt;
        } else {
            Log::warn(QStringLiteral("updata est un Map, conversion en liste..."));
            content.changes = Json::array({value});
        }
    } else {
        Log::warn(QStringLiteral("updata n'est ni une liste ni un Map: ") + kindName(value));
        return content;
    }
    // Set last, so the exits above leave the element as Skip.
    content.kind = ElementContent::Ready;
    return content;
}

QString trimLargeImages(const QString &text)
{
    // Works on the raw text without parsing it: what lies between replaced values is copied
    // unchanged, and pos marks how far the input has been consumed.
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    static const QString keys[] = {QStringLiteral("\"image\""), QStringLiteral("\"avatar\"")};
    while (pos < text.size()) {
        qsizetype next = -1;
        qsizetype keyLength = 0;
        // Finds whichever key comes first from pos on, so that the pieces are copied in their
        // original order.
        for (const QString &key : keys) {
            const qsizetype at = text.indexOf(key, pos);
            if (at >= 0 && (next < 0 || at < next)) {
                next = at;
                keyLength = key.size();
            }
        }
        if (next < 0)
            break;
        // The quoted name counts as a member only if a colon and then an opening quote follow,
        // with spaces allowed around the colon. A null or an object after the colon is left alone.
        qsizetype cursor = next + keyLength;
        while (cursor < text.size() && text.at(cursor).isSpace())
            ++cursor;
        bool replaced = false;
        if (cursor < text.size() && text.at(cursor) == u':') {
            ++cursor;
            while (cursor < text.size() && text.at(cursor).isSpace())
                ++cursor;
            if (cursor < text.size() && text.at(cursor) == u'"') {
                const qsizetype close = text.indexOf(u'"', cursor + 1);
                // The length leaves out both quotes. In '{"image" : "' followed by 100000
                // characters and a quote, cursor is 11 and close is 100012, so 100012 - 11 - 1 =
                // 100000 and the value is replaced. Spaces around the colon are dropped with it.
                if (close > 0 && close - cursor - 1 >= 100000) {
                    out += QStringView(text).mid(pos, next - pos);
                    out += text.mid(next, keyLength) + QStringLiteral(":\"") + RowValues::placeholderImage() + u'"';
                    pos = close + 1;
                    replaced = true;
                }
            }
        }
        // Copies up to and including the key and resumes right after it, so the loop moves forward
        // even when nothing is replaced and a short value is kept as it is.
        if (!replaced) {
            out += QStringView(text).mid(pos, next + keyLength - pos);
            pos = next + keyLength;
        }
    }
    // Adds what follows the last key handled, or the whole text when no key was found.
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace SyncExchange
