#pragma once

#include "crm/achat/achat_sale.h"
#include "platform/bluetooth/ble_central.h"
#include "services/offline_write.h"
#include "services/sale/customer_slots.h"

#include <QList>
#include <QMap>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <functional>

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class AchatCardView;
class AchatState;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class RecordStore;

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

    // The fields the receipt looks its records up by (a sale's lines, its
    // returns, its record, the sellers and the customer), indexed by the
    // opening of a large box: the first receipt reads no whole box.
    static void indexOnOpen(RecordStore &store);

    // A rebuild with another sale (the lines load again).
    void setAchat(const AchatSale &achat);

    // Redraws on the next turn of the event loop (several asks, one draw).
    // A draw keeps the page and its card and updates what changed.
    void requestRedraw();
    void redrawNow();
    int drawCount() const { return m_draws; }
    // The receipt card as last drawn (what a shared picture captures).
    QWidget *receiptCard() const;
    bool isCancelledShown() const { return m_cancelled; }

    // The menu entries.
    void shareWhatsApp();
    void handleImprimer();
    void handleFactureClick();
    void editVente();
    void handleReturn();
    void handleCancellation();
    void closeReceipt();
    void openActionsMenu();

    // The print routes of the print-options sheet.
    void printViaWired();
    void generateAndPrintTicket();
    void scanForPrinters();
    void printViaBluetooth();
    bool isCancelling() const { return m_cancelling; }
    // The receipt card as a shared picture: paper, in the light look
    // whatever the mode; null when there is no card drawn.
    QImage receiptPicture(double pixelRatio);
    // The pixel ratio a shared picture of the card is captured at.
    static double sharePixelRatio(double devicePixelRatio);
    // The return dialog's answer: the chosen working lines, or nothing.
    void showReturnTypeDialog(const QList<std::shared_ptr<AllItem>> &lines,
                              std::function<void(std::optional<QList<QVariantMap>>)> done);
    // The bound on the cancellation and invoice answers (tests shorten it).
    static int &answerTimeoutMs();
    // The next invoice number of today ("FAC-yyyyMMdd-0001").
    static QString generateFactureNumber();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class PageKind { Invalid, Narrow, Wide };

    void build();
    void buildPage(bool wide);
    void buildInvalid();
    void showPrintButton();
    void logSaleDump();
    void runClosingRepair();
    bool desktop() const;
    void cancelConfirmed(const QString &vid);
    void cancellationAnswered(const OfflineWrite::Result &result);
    void endCancellation(const QString &error, bool confirmed = true);
    void openOverReceipt(QWidget *page);
    void showPrinterSelectionDialog();
    void connectToPrinter(const BleDevice &device);
    void shareWhatsAppViaImage(std::function<void(const QString &error)> done);
    void createFactureFromVente(const QString &customerId, const ContactInfo &answer);
    // A customer typed in the picker (or taken from the address book) gets
    // its record first; the invoice is then made for it.
    void createFactureForNewCustomer(const QString &name, const QString &phone, const ContactInfo &answer);
    void openFactureComplete(const QMap<QString, QString> &factureData);

    AchatSale m_achat;
    QString m_ilogo;
    AchatState *m_state = nullptr;
    QWidget *m_content = nullptr;
    PageKind m_pageKind = PageKind::Invalid;
    QPointer<AchatCardView> m_card;
    QPointer<QWidget> m_moreButton;
    QLabel *m_saleNumber = nullptr;
    QPushButton *m_print = nullptr;
    std::optional<bool> m_printShowsCancelled;
    bool m_redrawQueued = false;
    bool m_cancelled = false;
    bool m_repairDone = false;
    bool m_lastDesktop = false;
    int m_draws = 0;
    bool m_cancelling = false;
    QList<BleDevice> m_foundPrinters;
};
