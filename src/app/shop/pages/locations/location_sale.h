#pragma once

#include "common/dazoz_format.h"
#include "models/location_records.h"
#include "models/product_record.h"
#include "platform/json.h"
#include "services/sale/customer_slots.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QWidget;

// The sale of one unit of a product straight from a location: the payment
// sheet, the complement dialog and the recording. The sale is written by the
// counter's sale writer (whole or not at all, register rule, its own id);
// the location's own record is lowered when it exists.
class LocationSale : public QObject
{
    Q_OBJECT
public:
    LocationSale(QWidget *screen, std::shared_ptr<Location> location);

    void loadSettings();
    bool tvaEnabled() const { return m_tvaEnabled; }
    bool creditEnabled() const { return m_creditEnabled; }

    void showPaymentBottomSheet(const std::shared_ptr<AllProduct> &product);
    // Opens the complement dialog for the rest of the total.
    void alertComplement(qint64 remaining, const QString &firstMode);
    // Records the sale of the current line and opens its receipt.
    void createVente(const QString &type, const QString &mode, const QString &cpar, const QString &mtc);

    // Sum over the lines of price × quantity, both read leniently.
    qint64 sum() const;
    static qint64 vatOf(qint64 subtotal, bool enabled);

    bool isCreatingVente() const { return m_isCreatingVente; }
    bool isProcessingPayment() const { return m_isProcessingPayment; }
    const Json &items() const { return m_items; }

    // The pause between the recording and the receipt (tests shorten it).
    static void setPauseForTesting(int ms);

signals:
    void busyChanged(bool busy);
    // A sale was recorded (the screen reloads its data).
    void recorded();

private:
    void showPriceDialog(QWidget *over, const std::shared_ptr<qint64> &price, const std::function<void()> &refresh);
    void connectPaymentChoices(QWidget *content, const QList<QPushButton *> &cards, QPushButton *credit,
                               QLineEdit *amount, const std::shared_ptr<qint64> &price,
                               const std::function<void()> &closeSheet);
    void setFlags(bool creating, bool processing);
    void finish(const Json &receipt);

    QPointer<QWidget> m_screen;
    std::shared_ptr<Location> m_location;
    Json m_items = Json::array();
    ContactInfo m_contacInfo;
    std::optional<qint64> m_montantRecu;
    bool m_isCreatingVente = false;
    bool m_isProcessingPayment = false;
    bool m_tvaEnabled = false;
    bool m_creditEnabled = true;
    QString m_ilogo = QStringLiteral("default.png");
    DazozFormat m_format;
};
