#pragma once

#include "money/payment_modes.h"
#include "services/sale/sale_totals.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class CounterCheckout;
class VenteState;

// The payment sheet: amounts, customer, and the four payment-mode cards.
class PaymentSheet : public QWidget
{
    Q_OBJECT
public:
    PaymentSheet(CounterCheckout &checkout, qint64 grossTotal, qint64 reduction, QWidget *parent = nullptr);
    const SaleTotals::SheetAmounts &amounts() const { return m_amounts; }
    void rebuildCustomer();

    struct Mode {
        QString key;
        QString image;
        QString label;
        QColor color; // the mode's own fill, white text on it
        PaymentModes::Id id = PaymentModes::Id::Other;
    };
    static QList<Mode> modes();

private:
    void tapCard(PaymentModes::Id mode);

    CounterCheckout &m_checkout;
    SaleTotals::SheetAmounts m_amounts;
    QWidget *m_customer = nullptr;
    QList<QWidget *> m_cards;
    bool m_processing = false;
};

class QDate;
class QPushButton;

namespace CheckoutDialogs {

// One payment-mode tile of the sheets (the service sale's too).
QPushButton *paymentModeTile(const PaymentSheet::Mode &mode, const QString &objectName, QWidget *parent,
                             bool processing = false);

// The complement dialog of a payment that falls short.
QWidget *complementContent(CounterCheckout &checkout, qint64 missing, PaymentModes::Id firstMode, bool desktop);
// The reduction dialog; `total` is the total shown.
QWidget *reductionContent(CounterCheckout &checkout, qint64 total);
// "Client requis" of a credit sale without customer.
QWidget *customerRequiredContent(std::function<void(const QString &choice)> chosen);

// The due date of a credit sale, shown before the sale is recorded: `end`
// proposed, changeable from `start` on; "Enregistrer le crédit" gives the
// date chosen.
QWidget *creditDueDateContent(const QDate &start, const QDate &end, std::function<void(const QDate &end)> confirmed);

// A sale refused because a line's location lacks the units: "Vendre depuis
// « … »" sells them from where they are.
QWidget *locationShortageContent(const QString &text, const QString &offeredName, std::function<void()> sellThere);

} // namespace CheckoutDialogs
