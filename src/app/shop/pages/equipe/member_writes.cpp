/*
 * Carries a change to a team member from the permission check to the message on screen. row and
 * request build the values and the form to send, submit logs them and hands both to OfflineWrite,
 * and report turns the outcome into a snack bar. submit shows nothing itself: its done callback
 * receives the result that report needs.
 */
#include "shop/pages/equipe/member_writes.h"

#include "common/session/session.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/forms/when_kept.h"
#include "ui/snack_bar.h"

namespace MemberWrites {

bool requireOwner(QWidget *context)
{
    // A session without a role counts as an empty text and is refused. With a null context the
    // refusal is only logged.
    const QString role = CurrentSession::role().value_or(QString());
    if (role == QLatin1String("4"))
        return true;
    Log::warn(QStringLiteral("[Equipe] Modification refusée: le rôle connecté n'est pas gérant"));
    if (context)
        SnackBars::error(context, QStringLiteral("Seul le gérant peut modifier les membres de l'équipe."));
    return false;
}

Json row(const QList<std::pair<const char *, QString>> &values)
{
    Json out = Json::object();
    for (const auto &[key, value] : values)
        out[key] = JsonText::toStd(value);
    return out;
}

ApiRequest request(const QString &endpoint, const QList<Field> &fields)
{
    ApiRequest out = ApiRequest::multipart(endpoint);
    for (const Field &f : fields) {
        // An empty optional field is left out of the form, while an empty required one is still
        // sent as empty text.
        if (f.optional && f.value.isEmpty())
            continue;
        out.field(f.name, f.value);
    }
    return out;
}

void submit(const RecordChange &change, const ApiRequest &request, const QString &logTag,
            std::function<void(const OfflineWrite::Result &)> done)
{
    QStringList shown;
    for (const auto &[name, value] : request.fields) {
        if (name == QLatin1String("token"))
            continue;
        // Masking comes before the cut to 300 characters so that it sees the whole value.
        shown << name + QStringLiteral("=") + LogMask::masked(value).left(300);
    }
    Log::sent(logTag + QStringLiteral(" ") + ApiClient::urlFor(request).toString() + QStringLiteral(" ") + shown.join(QStringLiteral(", ")));
    OfflineWrite::Options options;
    options.storeAcknowledgement = false;
    options.logName = logTag;
    // logTag and done are captured by value because the result can arrive after this function has
    // returned.
    OfflineWrite::submit(change, request, nullptr, [logTag, done](const OfflineWrite::Result &result) {
        if (result.reply.answered())
            Log::received(logTag + QStringLiteral(" Statut %1, %2 octets").arg(result.reply.status).arg(result.reply.body.size()));
        else if (!result.reply.error.isEmpty())
            Log::warn(logTag + QStringLiteral(" Requête échouée: ") + result.reply.error);
        // Tested apart from the reply, so a failed request whose change was then queued logs both
        // lines.
        if (result.outcome == OfflineWrite::Outcome::Queued)
            Log::write(QStringLiteral("📦 ") + logTag + QStringLiteral(" Changement mis en attente"));
        if (done)
            done(result);
    }, options);
}

void report(QWidget *context, const OfflineWrite::Result &result, const QString &sent, const QString &queued)
{
    switch (result.outcome) {
    case OfflineWrite::Outcome::Sent:
        SnackBars::success(context, sent);
        break;
    case OfflineWrite::Outcome::Queued:
        SnackBars::warning(context, queued);
        break;
    case OfflineWrite::Outcome::Lost:
        SnackBars::error(context, OfflineWrite::lostMessage());
        break;
    case OfflineWrite::Outcome::NotKept:
        WhenKept::tellNotKept(context);
        break;
    }
}

} // namespace MemberWrites
