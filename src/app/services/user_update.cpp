/*
 * Builds and sends the correction of one user record, and keeps the matching local sign-in account
 * in step. The functions share no state: a caller settles the rights with rightsText, puts them
 * into Fields, has request() turn those into a multipart form, and hands that with the
 * RecordChange to submit(). Sending or queueing is then left to OfflineWrite. upsertConfig stands
 * apart: it touches the configs box only, and submit() does not call it, so a caller that wants
 * both must call both.
 */
#include "services/user_update.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"

namespace UserUpdate {

bool isTeamRole(const QString &role)
{
    return role == QLatin1String("3") || role == QLatin1String("3.1") || role == QLatin1String("4");
}

QString teamDefaultRights()
{
    Json rights = Json::object();
    rights["ventes"] = true;
    rights["clients"] = true;
    rights["stock"] = true;
    rights["depenses"] = true;
    rights["factures"] = true;
    rights["rapports"] = false;
    rights["equipe"] = false;
    rights["config"] = false;
    rights["pointDeVente"] = true;
    return JsonText::dumpText(rights);
}

std::optional<QString> rightsText(const AllUser &user)
{
    // Presence decides, not content: a stored text that is empty is still returned as it stands
    // and the team default is not used.
    if (user.droits)
        return user.droits;
    if (isTeamRole(user.role.value_or(QString())))
        return teamDefaultRights();
    return std::nullopt;
}

bool upsertConfig(const AllUser &user)
{
    auto configs = Boxes::getConfigs();
    if (!configs.ok()) {
        Log::write(QStringLiteral("Error updating config: ") + configs.errorString());
        return false;
    }
    const QString uid = user.uid.value_or(QString());
    std::shared_ptr<AllConfig> config;
    // The first match wins; a later account with the same uid is left as it was.
    for (const auto &c : configs.value().values()) {
        if (c && c->uid == uid) {
            config = c;
            break;
        }
    }
    const bool existing = config != nullptr;
    if (!config) {
        config = std::make_shared<AllConfig>();
        // Set on a new account only, so that a correction never touches the password or cid of an
        // existing one.
        config->cid = BusinessId::nextText();
        config->uid = uid;
        config->pass = QString();
    }
    // A value the user lacks is written as empty text; the account's old value is not kept.
    config->nom = user.nom.value_or(QString());
    config->telephone = user.telephone.value_or(QString());
    config->avatar = user.avatar.value_or(QString());
    config->role = user.role.value_or(QString());
    const StoreStatus status = existing ? config->save() : configs.value().add(config).status();
    if (!status.ok()) {
        Log::write(QStringLiteral("Error updating config: ") + status.errorString());
        return false;
    }
    return true;
}

ApiRequest request(const Fields &fields, const QString &token, const QString &shopId, const QString &device,
                   const Json &changeList)
{
    ApiRequest out = ApiRequest::multipart(QStringLiteral("users&update=yes"));
    out.field(QStringLiteral("token"), token);
    if (!shopId.isEmpty())
        out.field(QStringLiteral("shopid"), shopId);
    if (!device.isEmpty())
        out.field(QStringLiteral("device"), device);
    out.field(QStringLiteral("avatar"), fields.avatar)
        .field(QStringLiteral("email"), fields.email)
        .field(QStringLiteral("role"), fields.role);
    if (fields.remise)
        out.field(QStringLiteral("remise"), *fields.remise);
    out.field(QStringLiteral("uid"), fields.uid)
        .field(QStringLiteral("cin"), fields.cin)
        .field(QStringLiteral("cit"), fields.cit);
    if (fields.droits)
        out.field(QStringLiteral("droits"), *fields.droits);
    out.field(QStringLiteral("data"), JsonText::dumpText(changeList));
    return out;
}

bool accepts(const ApiReply &reply, const Json &answer)
{
    return OfflineWrite::defaultAccept(reply, answer);
}

void submit(const RecordChange &change, const ApiRequest &request, std::optional<bool> online,
            std::function<void(const OfflineWrite::Result &)> done)
{
    OfflineWrite::Options options;
    options.online = online;
    options.accept = accepts;
    options.storeAcknowledgement = false;
    options.logName = QStringLiteral("utilisateur");
    // The null context ties `done` to no screen, so whatever it captures must stay valid until the
    // answer comes.
    OfflineWrite::submit(change, request, nullptr, std::move(done), options);
}

} // namespace UserUpdate
