#pragma once

#include "crm/achat_sale.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class AchatState;
class QFrame;
class QScrollArea;

// The receipt screen of one recorded sale: its receipt card, the print
// button and the actions menu. Callers push it as a new page.
class Achat : public QWidget
{
    Q_OBJECT
public:
    explicit Achat(AchatSale achat, const QString &ilogo = {}, QWidget *parent = nullptr);
    ~Achat() override;

    const AchatSale &achat() const { return m_achat; }
    QString ilogo() const { return m_ilogo; }
    AchatState &state() { return *m_state; }

    // A rebuild with another sale (the lines load again).
    void setAchat(const AchatSale &achat);

    // Redraws on the next turn of the event loop (several asks, one draw).
    void requestRedraw();
    void redrawNow();
    int drawCount() const { return m_draws; }
    // The receipt card as last drawn (what a shared picture captures).
    QWidget *receiptCard() const { return m_card; }
    bool isCancelledShown() const { return m_cancelled; }

    // The menu entries; until sharing, printing, invoices, edits, returns
    // and cancellation are built they only log.
    void shareWhatsApp();
    void handleImprimer();
    void handleFactureClick();
    void editVente();
    void handleReturn();
    void handleCancellation();
    void closeReceipt();
    void openActionsMenu();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void buildInvalid();
    void logSaleDump();
    void runClosingRepair();
    bool desktop() const;

    AchatSale m_achat;
    QString m_ilogo;
    AchatState *m_state = nullptr;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_card;
    QPointer<QWidget> m_moreButton;
    bool m_redrawQueued = false;
    bool m_cancelled = false;
    bool m_repairDone = false;
    bool m_lastDesktop = false;
    int m_draws = 0;
};
