#pragma once

#include "models/organisation_records.h"
#include "platform/json.h"
#include "services/offline_write.h"
#include "services/sale/customer_slots.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QVariantAnimation;
class QScrollArea;

// The split of a cart total between the payer scheme and the customer.
struct IacShares {
    qint64 covered = 0;  // round(total x p / 100), halves away from zero
    qint64 customer = 0; // total - covered: what the customer pays
    int percent = 0;     // p rounded, as shown
    static IacShares of(qint64 total, std::optional<double> prisencharge);
};

// "Vente avec IAC": a pharmacy sells the counter's cart with a payer
// scheme in three steps (scheme, customer, payment mode); the payment card
// records the sale, hands true to the counter and opens the receipt.
class IacVentePage : public QWidget
{
    Q_OBJECT
public:
    IacVentePage(Json cartLines, qint64 cartTotal, QWidget *parent = nullptr);
    ~IacVentePage() override;

    // Pushes the page over `context`; `done(true)` once a sale is recorded,
    // before the screens above the first one close.
    static void open(QWidget *context, const Json &cartLines, qint64 cartTotal, std::function<void(bool)> done);
    void setDone(std::function<void(bool)> done) { m_done = std::move(done); }

    // The receipt page of a recorded sale (tests replace it).
    using OpenReceipt = std::function<void(QWidget *context, const Json &receipt)>;
    static void setOpenReceipt(OpenReceipt open);
    // The bound on the sale request (10 s; tests shorten it).
    static int &requestTimeoutMs();

    // The schemes step 0 offers for a lower-cased search text, box order.
    static QList<std::shared_ptr<AllConvention>> offeredSchemes(const QList<std::shared_ptr<AllConvention>> &all,
                                                                const QString &query);

    int currentStep() const { return m_step; }
    bool isProcessing() const { return m_processing; }
    std::shared_ptr<AllConvention> selectedIac() const { return m_selectedIac; }
    void selectIac(const std::shared_ptr<AllConvention> &scheme);
    void setClientInfo(const ContactInfo &info);
    void goToStep(int step);

    // What a payment card does ("Cash", "Wave", "OrangeMoney", "Carte").
    void processPayment(const QString &mode);

signals:
    // The sale is written and sent or queued.
    void saleRecorded(const QString &vid);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void buildSchemeStep(QVBoxLayout *layout);
    void rebuildSchemeList();
    void buildClientStep(QVBoxLayout *layout);
    void buildPaymentStep(QVBoxLayout *layout);
    QWidget *summaryWithClient();
    void setProcessing(bool on);
    void fail(const QString &message, bool red = false);
    void recordSale(bool online, const QString &token, const QString &shopId, const QString &device, const QString &mode);
    // Opens the receipt; says there when the sale waits in the queue or
    // could not be kept.
    void finish(const Json &receipt, OfflineWrite::Outcome outcome);
    QString clientName() const;
    QString clientPhone() const;

    Json m_cartLines;
    qint64 m_cartTotal = 0;
    std::shared_ptr<AllConvention> m_selectedIac;
    ContactInfo m_clientInfo;
    bool m_processing = false;
    int m_step = 0;
    QString m_searchQuery;
    std::function<void(bool)> m_done;

    QLineEdit *m_search = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_overlayTitle = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    QMetaObject::Connection m_watch;
};
