/*
 * Turns the form's texts into messages, the accepted fields into a multipart request, and the
 * service's reply into an outcome with words to show. The two checks return an empty text when a
 * field passes, so a caller can test the result and display it in the same way. request() makes a
 * fresh business id on each call, so two calls describe two withdrawals. read() starts from
 * Refused and reaches Accepted through a single branch, so every doubtful reply stays unconfirmed.
 */
#include "shop/pages/caisse/cashout.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/business_id.h"
#include "money/payment_modes.h"
#include "platform/json.h"

namespace {

// At 0 or below, the default in timeoutMs() applies.
int gCashoutTimeoutMs = 0;

// The object may come wrapped in markup. Once a '<' is seen, only the span from the first '{' to
// the last '}' is parsed: `<br>{"success":true}</p>` becomes `{"success":true}`. With no such span
// the whole body goes to the parser.
std::optional<Json> cashoutDecoded(const ApiReply &reply)
{
    QString body = reply.text().trimmed();
    if (body.contains(u'<')) {
        const qsizetype first = body.indexOf(u'{');
        const qsizetype last = body.lastIndexOf(u'}');
        if (first >= 0 && last > first)
            body = body.mid(first, last - first + 1);
    }
    return JsonText::parse(body);
}

// The first present of "message", "error", "msg", as text.
std::optional<QString> cashoutMessageOf(const Json &object)
{
    for (const char *key : {"message", "error", "msg"}) {
        if (object.contains(key)) {
            // The first key present ends the search even when it is null. It then gives an empty
            // text, which value_or() in read() keeps, whereas nullopt makes it use the default.
            const Json &value = object[key];
            if (value.is_string())
                return JsonText::toQString(value.get<std::string>());
            return value.is_null() ? QString() : JsonText::toQString(value.dump());
        }
    }
    return std::nullopt;
}

} // namespace

namespace Cashout {

int timeoutMs()
{
    return gCashoutTimeoutMs > 0 ? gCashoutTimeoutMs : 15000;
}

void setTimeoutMsForTesting(int ms)
{
    gCashoutTimeoutMs = ms;
}

QString checkAmount(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez entrer un montant");
    // Only the error is wanted here. The dialog reads the amount again under the same Positive
    // rule when it fills the fields.
    QString error;
    (void)Money::readTyped(text, Money::Typed::Positive, &error);
    return error;
}

QString checkPhone(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez entrer un numéro de téléphone");
    // "77 123 45 67" becomes "771234567", nine characters, and passes. The length test comes
    // first, so at(0) and at(1) exist.
    QString compact = text;
    compact.remove(u' ');
    compact.remove(u'-');
    if (compact.size() != 9)
        return QStringLiteral("Le numéro doit contenir 9 chiffres");
    if (compact.at(0) != u'7' || !compact.at(1).isDigit())
        return QStringLiteral("Le numéro doit commencer par 7");
    return QString();
}

QString operatorName(int code)
{
    // Any code but 4 gives the Orange Money name.
    return PaymentModes::of(code == 4 ? PaymentModes::Id::Wave : PaymentModes::Id::OrangeMoney).nameText();
}

ApiRequest request(const Fields &fields, const QString &token, const QString &shopId, const QString &deviceId)
{
    // The id may run a few milliseconds ahead of the clock; the date follows it.
    const qint64 vid = BusinessId::next();
    const QDateTime now = Dates::fromMillis(BusinessId::millisOf(vid));
    ApiRequest r = ApiRequest::multipart(QStringLiteral("cashout"));
    r.version = QStringLiteral("v2");
    r.queryItem(QStringLiteral("token"), token).queryItem(QStringLiteral("shopid"), shopId);
    // An unset phone or note goes out as an empty text, so the set of fields is the same for each
    // request.
    r.field(QStringLiteral("vid"), QString::number(vid))
        .field(QStringLiteral("date"), Dates::isoText(now))
        .field(QStringLiteral("montant"), QString::number(fields.amount))
        .field(QStringLiteral("mode"), QString::number(fields.code))
        .field(QStringLiteral("client"), QStringLiteral("s"))
        .field(QStringLiteral("telephone"), fields.phone.value_or(QString()))
        .field(QStringLiteral("notes"), fields.notes.value_or(QString()))
        .field(QStringLiteral("auteur"), token)
        .field(QStringLiteral("device"), deviceId);
    // The timeout is fixed when the request is built; a later change does not reach it.
    r.timeout(timeoutMs());
    return r;
}

Answer read(const ApiReply &reply)
{
    Answer answer;
    if (!reply.answered()) {
        answer.message = QStringLiteral("Erreur: ") + reply.error;
        return answer;
    }
    const std::optional<Json> decoded = cashoutDecoded(reply);
    if (reply.status == 200) {
        if (!decoded || !decoded->is_object()) {
            answer.outcome = Answer::Outcome::Unreadable;
            answer.message = QStringLiteral("Réponse du serveur illisible : vérifiez la liste avant de réessayer");
            return answer;
        }
        const Json &object = *decoded;
        // Only a JSON boolean counts: the text "true" or the number 1 falls through to the refusal
        // below.
        if (object.contains("success") && object["success"].is_boolean() && object["success"].get<bool>()) {
            answer.outcome = Answer::Outcome::Accepted;
            answer.message = cashoutMessageOf(object).value_or(QStringLiteral("Cashout créé avec succès"));
            return answer;
        }
        answer.message = cashoutMessageOf(object).value_or(QStringLiteral("Erreur lors de la création du cashout"));
        return answer;
    }
    // The status is the fallback; a message from the service replaces it unless it is empty.
    answer.message = QStringLiteral("Erreur serveur: ") + QString::number(reply.status);
    if (decoded && decoded->is_object()) {
        const std::optional<QString> said = cashoutMessageOf(*decoded);
        if (said && !said->isEmpty())
            answer.message = *said;
    }
    return answer;
}

} // namespace Cashout
