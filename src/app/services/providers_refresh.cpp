/*
 * Asks the server for the shop's contacts of role 2 and rewrites the shared box from the answer.
 * The box is opened before the request is sent, so a store failure costs no network call, and the
 * reply handler holds it only weakly.
 */
#include "services/providers_refresh.h"

#include "common/session/session.h"
#include "models/store/record_store.h"
#include "models/store/value_json.h"
#include "platform/api_client.h"
#include "platform/json.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace ProvidersRefresh {

void refresh(QObject *context, std::function<void()> done, int timeoutMs)
{
    const QString shop = CurrentSession::shopId().value_or(QString());
    StoreResult<Box *> providers = RecordStore::instance().openUntypedBox(QStringLiteral("Providers"));
    ApiRequest request = ApiRequest::get(QStringLiteral("contacts"));
    request.queryItem(QStringLiteral("shopid"), shop).queryItem(QStringLiteral("role"), QStringLiteral("2"));
    if (timeoutMs > 0)
        request.timeout(timeoutMs);
    // Answers through a zero timer, so that the caller gets `done` after this call has returned,
    // as with a real reply.
    if (!providers || ApiClient::urlFor(request).isEmpty()) {
        QTimer::singleShot(0, context ? context : qApp, [done] {
            if (done)
                done();
        });
        return;
    }
    QPointer<Box> box(providers.value());
    ApiClient::instance().send(request, context, [box, done](const ApiReply &reply) {
        if (box && reply.status == 200) {
            // Parsed before the box is cleared; an empty list is still a list and empties it.
            if (auto parsed = JsonText::parse(reply.body); parsed && parsed->is_array()) {
                (void)box->clear();
                for (const Json &element : *parsed)
                    (void)box->add(StoreValueJson::fromJson(element));
            }
        }
        if (done)
            done();
    });
}

} // namespace ProvidersRefresh
