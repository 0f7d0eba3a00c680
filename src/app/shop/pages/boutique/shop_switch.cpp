#include "shop/pages/boutique/shop_switch.h"

#include "common/change_notifiers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/business/business_type.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/auth_service.h"
#include "services/shop_change_cleanup.h"
#include "services/sync/row_values.h"
#include "services/updates_sync_service.h"
#include "shop/pages/boutique/shop_list_rules.h"

#include <QPointer>

namespace {

qsizetype switchQueueLength()
{
    auto box = Boxes::getUpdates();
    return box.ok() ? box.value().length() : 0;
}

} // namespace

void ShopSwitch::applyEntry(const Json &entry, const Options &options)
{
    Preferences &prefs = Preferences::instance();
    using ShopListRules::text;
    const QString shopId = text(entry, "shopid");
    CurrentSession::setShopId(shopId, prefs);
    CurrentSession::setMyShop(QStringLiteral("active"), prefs);
    CurrentSession::setShopLogo(text(entry, "logo"), prefs);
    CurrentSession::setShopName(text(entry, "nom"), prefs);
    Commons::settingsChangeNotifier().bump();
    CurrentSession::setShopPhone(text(entry, "telephone"), prefs);
    CurrentSession::setShopAddress(text(entry, "adresse"), prefs);
    // The role of the user in the new shop, as the shop list gives it.
    CurrentSession::setRole(text(entry, "role"), prefs);
    const std::optional<QString> typebise = RowValues::text(entry, "typebise");
    CurrentSession::setBusinessType(typebise.value_or(QString()), prefs);
    BusinessContext::updateFromCode(typebise);
    if (options.writeCaisse && !shopId.isEmpty() && entry.is_object() && entry.contains("caisse")) {
        const QString caisse = RowValues::text(entry, "caisse").value_or(QStringLiteral("0"));
        prefs.setBool(FeatureSwitches::prefKey(FeatureSwitches::of(FeatureSwitches::Key::Caisse), shopId), caisse == QLatin1String("1"));
    }
}

void ShopSwitch::run(const Json &entry, QObject *context, std::function<void(const Result &)> done, Options options)
{
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto finish = [guard, hasContext, done](const Result &result) {
        if (hasContext && !guard)
            return;
        if (done)
            done(result);
    };
    const QString newShopId = ShopListRules::text(entry, "shopid");
    Log::sync(QStringLiteral("[Boutique] Changement vers la boutique ") + newShopId);

    // What the old shop still owes the service goes under its own shop id.
    UpdatesSyncService::instance().flush(nullptr, [entry, newShopId, options, finish](UpdatesSyncService::Outcome) {
        if (const qsizetype unsent = switchQueueLength(); unsent > 0 && options.setAsideUnsent) {
            // The clean-up after "switcher" sets them aside under this shop.
            Log::warn(QStringLiteral("[Boutique] %1 modification(s) non envoyée(s) mise(s) de côté avec le changement")
                          .arg(unsent));
        } else if (unsent > 0) {
            Log::warn(QStringLiteral("[Boutique] %1 modification(s) non envoyée(s): changement annulé").arg(unsent));
            finish({Outcome::UnsentChanges, false,
                    QStringLiteral("Des modifications de cette boutique n'ont pas encore été envoyées. "
                                   "Réessayez quand la connexion sera rétablie.")});
            return;
        }
        Preferences &prefs = Preferences::instance();
        const QString token = CurrentSession::token(prefs).value_or(QString());
        const ApiRequest request = ApiRequest::form(QStringLiteral("switcher"))
                                       .field(QStringLiteral("token"), token)
                                       .field(QStringLiteral("shopid"), newShopId);
        ApiClient::instance().send(request, nullptr, [entry, options, finish](const ApiReply &reply) {
            if (!AuthService::switcherAgreed(reply)) {
                Log::warn(QStringLiteral("[Boutique] switcher refusé: ")
                          + (reply.answered() ? QString::number(reply.status) : reply.error));
                finish({Outcome::Refused, false,
                        QStringLiteral("Le changement de boutique a échoué. Vous restez sur la boutique actuelle.")});
                return;
            }
            const bool emptyBody = reply.body.isEmpty();
            const std::optional<QString> leaving = CurrentSession::shopId();
            ShopChangeCleanup::clearAll(leaving, true, nullptr, [entry, options, finish, emptyBody] {
                applyEntry(entry, options);
                Log::ok(QStringLiteral("[Boutique] Boutique active: ") + ShopListRules::text(entry, "shopid"));
                finish({Outcome::Switched, emptyBody, QString()});
            });
        });
    });
}
