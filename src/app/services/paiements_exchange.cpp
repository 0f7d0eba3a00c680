/*
 * Builds the GET request for payments and turns the raw body of its answer into lists of JSON
 * objects. `read` sets aside blank bodies and those that open with markup, cuts the JSON out when
 * markup is mixed in, decodes it, then picks the lists by key. The timeout override is the one
 * value kept between calls, and `request` reads it each time it builds a request.
 */
#include "services/paiements_exchange.h"

namespace {

int gPaiementsTimeoutMs = 0;

// From the first `open` to the last `close`, line ends included.
QString paiementsCut(const QString &text, QChar open, QChar close)
{
    const qsizetype first = text.indexOf(open);
    const qsizetype last = text.lastIndexOf(close);
    // Also covers a missing `close` (-1) and one that stands before `open`.
    if (first < 0 || last <= first)
        return QString();
    return text.mid(first, last - first + 1);
}

QList<Json> paiementsObjectsOf(const Json &list)
{
    QList<Json> out;
    if (!list.is_array())
        return out;
    for (const Json &element : list) {
        if (element.is_object())
            out.append(element);
    }
    return out;
}

} // namespace

namespace PaiementsExchange {

int timeoutMs()
{
    return gPaiementsTimeoutMs > 0 ? gPaiementsTimeoutMs : 10000;
}

void setTimeoutMsForTesting(int ms)
{
    gPaiementsTimeoutMs = ms;
}

ApiRequest request(const QString &token, const QString &shopId)
{
    ApiRequest r = ApiRequest::get(QStringLiteral("paiements"));
    r.version = QStringLiteral("v2");
    r.queryItem(QStringLiteral("token"), token).queryItem(QStringLiteral("shopid"), shopId);
    r.timeout(timeoutMs());
    return r;
}

Reading read(const QByteArray &body, const ReadOptions &options)
{
    Reading reading;
    QString text = QString::fromUtf8(body).trimmed();
    if (text.isEmpty() || text.startsWith(u'<'))
        return reading;
    // A '<' further in may be markup around the JSON: `{"data":[]}<br>` is cut down to
    // `{"data":[]}`. Brackets are tried only when no pair of braces is found.
    if (text.contains(u'<')) {
        QString cut = paiementsCut(text, u'{', u'}');
        if (cut.isEmpty())
            cut = paiementsCut(text, u'[', u']');
        if (cut.isEmpty())
            return reading;
        text = cut;
    }

    QString error;
    const std::optional<Json> decoded = JsonText::parse(text, &error);
    if (!decoded) {
        reading.outcome = Reading::Outcome::Unreadable;
        reading.error = error;
        return reading;
    }
    reading.outcome = Reading::Outcome::Read;
    const Json &value = *decoded;
    if (value.is_array()) {
        reading.paiements = paiementsObjectsOf(value);
        return reading;
    }
    // A decoded value that is neither list nor object still counts as Read, with both lists empty.
    if (!value.is_object())
        return reading;

    bool found = false;
    // The first key present wins, even when its value is no list: the result is then empty and the
    // later keys are not tried.
    for (const char *key : {"paiements", "data", "results"}) {
        if (value.contains(key)) {
            reading.paiements = paiementsObjectsOf(value[key]);
            found = true;
            break;
        }
    }
    // `begin()` may only be dereferenced on a non-empty object, hence the `empty()` test.
    if (!found && options.firstValueFallback && !value.empty())
        reading.paiements = paiementsObjectsOf(value.begin().value());

    if (options.readCashouts && value.contains("cashouts")) {
        reading.cashouts = paiementsObjectsOf(value["cashouts"]);
        for (Json &cashout : reading.cashouts) {
            if (!(cashout.contains("client") && cashout["client"].is_string() && cashout["client"].get<std::string>() == "s"))
                cashout["client"] = "s";
        }
    }
    return reading;
}

} // namespace PaiementsExchange
