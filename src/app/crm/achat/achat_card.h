#pragma once

#include "crm/achat/achat_totals.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class AchatState;
class QLabel;
class QVBoxLayout;

// The receipt card: the card that looks like a printed receipt.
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

// A text cut to `keep` characters and "..." when longer than `max`.
QString shortened(const QString &text, int max, int keep);

} // namespace AchatCard

// The receipt card, kept from one draw to the next: a draw sets the texts
// that changed and shows or hides the rows that come and go; a line or the
// online-payment block is made again only when what it shows changed.
class AchatCardView : public QFrame
{
    Q_OBJECT
public:
    explicit AchatCardView(bool desktop, QWidget *parent = nullptr);

    bool isDesktop() const { return m_desktop; }
    void showSale(AchatState &state, const AchatTotals::Result &totals, const AchatCard::PaymentState &payment);

    // What one line block shows; a block is made again when it changes.
    struct LineView
    {
        bool barter = false, returned = false;
        QString modele, marque, name, quantity, barcode, returnedText, total, returnedValue;
        bool operator==(const LineView &) const = default;
    };
    // What the online-payment block shows.
    struct PaymentView
    {
        QString kind; // "link", "error", "waiting", "unavailable"
        QString payBy, brand, link, message, raw;
        QColor ink;
        bool operator==(const PaymentView &) const = default;
    };

private:
    // The card's parts, top to bottom.
    void buildShopHeader(QVBoxLayout *v);
    void buildSaleHeader(QVBoxLayout *v);
    void buildLinesPart(QVBoxLayout *v);
    QWidget *buildBarterPart();
    QWidget *buildTotalsPart();
    QFrame *buildTotalsBox();
    void buildReceivedAndChange(QVBoxLayout *tp);
    void buildPaymentModesPart(QVBoxLayout *v);
    void buildThanksPart(QVBoxLayout *v);
    // What a draw sets in each part.
    void showShopHeader(AchatState &state);
    void showSaleHeader(AchatState &state, const AchatTotals::Result &t);
    QList<LineView> lineViews(AchatState &state, const AchatTotals::Result &t, bool barter);
    void showBarterBalance(AchatState &state, const AchatTotals::Result &t);
    void showTotals(AchatState &state, const AchatTotals::Result &t);
    void showOnlinePayment(AchatState &state, const AchatTotals::Result &t, const AchatCard::PaymentState &payment);

    QLabel *label(int pixelSize, QWidget *parent, const QString &name = {}, bool bold = false,
                  Qt::Alignment align = Qt::AlignLeft);
    void rule(QVBoxLayout *layout, QWidget *parent);
    QWidget *buildLine(const LineView &line);
    void buildPaymentBlock(const PaymentView &view);
    void showLines(const QList<LineView> &lines);
    void showPaymentLines(const QStringList &lines);

    const bool m_desktop;
    const AchatCard::Sizes m_z;
    const int m_inner;

    QLabel *m_shopName, *m_shopPhone, *m_shopAddress;
    QLabel *m_date, *m_time, *m_saleId, *m_client, *m_dueDate;
    QLabel *m_noLines;
    QVBoxLayout *m_lineLayout;
    QList<QWidget *> m_lineBlocks;
    QList<LineView> m_lineViews;

    QWidget *m_barter;
    QWidget *m_barterRow;
    QLabel *m_barterLabel, *m_barterAmount, *m_barterBalanced;
    QWidget *m_totalsPart;
    QLabel *m_subtotal;
    QWidget *m_remiseRow;
    QLabel *m_remiseLabel, *m_remise;
    QWidget *m_tvaRow;
    QLabel *m_tvaLabel, *m_tva;
    QWidget *m_reductionRow;
    QLabel *m_reduction, *m_total;
    QLabel *m_received, *m_receivedTitle;
    QFrame *m_changeBox;
    QLabel *m_changeTitle, *m_change;

    QVBoxLayout *m_paymentLineLayout;
    QList<QLabel *> m_paymentLines;
    QLabel *m_sellers;

    QWidget *m_onlinePart;
    QFrame *m_paymentBlock = nullptr;
    std::optional<PaymentView> m_paymentView;
};
