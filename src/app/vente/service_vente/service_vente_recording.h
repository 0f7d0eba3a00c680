#pragma once

#include "models/sale_records.h"
#include "platform/api_client.h"
#include "platform/json.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class ServiceVenteState;
class QWidget;

// What a service sale sends ("?v2&e=createVente") and queues.
namespace ServiceSaleRequest {

Json authorsJson(const QList<QVariantMap> &authors);
// The sale as the server and the queue carry it.
Json saleMap(const AllVente &vente, const Json &items, const QList<QVariantMap> &authors);
RecordChange saleChange(const AllVente &vente, quint32 storeKey, const Json &map, const QString &token);

struct Fields {
    QString token;
    QString shopId;
    QString device;
    QString client;
    QString rdvId;
};
ApiRequest createVente(const AllVente &vente, const Json &envelope, const QList<QVariantMap> &authors,
                       const Fields &fields);
ApiRequest updateRendezVous(const QString &token, const QString &shopId, const QString &rdvId);

// The whole exchange of each request (the counter's 10 s; tests shorten it).
int timeoutMs();
void setTimeoutForTesting(int ms);

} // namespace ServiceSaleRequest

// One run of the recording of a service sale: checks, walk-in customer,
// sale and lines, the request or the queue, the appointment, the receipt
// and the reset. Owned by the screen; a run ends early when it is closed.
class ServiceSaleRecorder : public QObject
{
    Q_OBJECT
public:
    ServiceSaleRecorder(ServiceVenteState &state, QWidget *screen);

    void createVente();

    // Marks the appointment done, then sends or queues the change; `done`
    // runs once, whatever happened.
    static void updateRendezVousStatus(const QString &rdvId, QObject *context, std::function<void()> done);

    // Whether the cart form accepts the received amount (the cart pane
    // installs it; none: accepted).
    std::function<bool()> validateForm;

    // Receipts opened so far by this screen, and the last one's map.
    int receiptsOpened() const { return m_receiptsOpened; }
    const Json &lastReceipt() const { return m_lastReceipt; }

private:
    void record();
    // The sale as the writer records it, from the state as it stands.
    SaleInput saleInput() const;
    void fail(const QString &error);
    void finish(std::shared_ptr<AllVente> vente, quint32 key, const QString &name, OfflineWrite::Outcome outcome);
    void openReceipt(const Json &receipt);

    ServiceVenteState &m_state;
    QPointer<QWidget> m_screen;
    QString m_token;
    QString m_shopId;
    QString m_device;
    int m_receiptsOpened = 0;
    Json m_lastReceipt;
};
