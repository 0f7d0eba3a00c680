#pragma once

#include "crm/achat/achat_totals.h"

class AchatState;
class QWidget;

// The receipt card: the white card that looks like a printed receipt.
namespace AchatCard {

struct Sizes
{
    int width, radius, margin, shopName, heading, body, small, qr, logo;
    int addressMax, addressKeep, nameMax, nameKeep;
};
Sizes sizes(bool desktop);

// The payment error of the sale as this draw shows it, the link resolved and
// applied; logs the link block. Run before the card is laid out.
struct PaymentState
{
    QString link;
    QString rawError;
    QString message;
};
PaymentState paymentState(AchatState &state);

QWidget *build(AchatState &state, const AchatTotals::Result &totals, const PaymentState &payment, bool desktop,
               QWidget *parent);

// A text cut to `keep` characters and "..." when longer than `max`.
QString shortened(const QString &text, int max, int keep);

} // namespace AchatCard
