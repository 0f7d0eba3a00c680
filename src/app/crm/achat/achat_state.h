#pragma once

#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "crm/achat/achat_sale.h"
#include "crm/achat/achat_totals.h"
#include "models/boxes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class Achat;
class BluetoothPrinterService;

// The state of the receipt screen: the sale's values whatever their form, its
// lines, sellers and payment link, the shop identity and the listeners that
// keep them fresh. Everything runs on the UI thread; timers and box events
// that arrive after the screen has gone do nothing.
class AchatState : public QObject
{
    Q_OBJECT
public:
    AchatState(Achat *view, AchatSale sale);
    ~AchatState() override;

    const AchatSale &sale() const { return m_sale; }

    // Money text of an amount (see DazozFormat).
    template <typename Amount>
    QString money(const Amount &amount)
    {
        return m_money(amount);
    }
    const Dateur dates;

    // The shop and the user, read at the first show.
    std::optional<QString> userName() const { return m_userName; }
    std::optional<QString> shopAddress() const { return m_shopAddress; }
    std::optional<QString> shopName() const { return m_shopName; }
    std::optional<QString> shopPhone() const { return m_shopPhone; }
    std::optional<QString> shopid() const { return m_shopid; }
    std::optional<QString> role() const { return m_role; }
    // The sale's lines; each setter emits changed() when the value changes.
    const QList<std::shared_ptr<AllItem>> &lines() const { return m_lines; }
    void setLines(const QList<std::shared_ptr<AllItem>> &lines);
    // The shared receipt printer, taken when a printing route first asks for it.
    BluetoothPrinterService &printer() const;
    // The print settings of the print dialog.
    bool paper58() const { return m_paper58; }
    void setPaper58(bool on);
    bool autoCut() const { return m_autoCut; }
    void setAutoCut(bool on);
    std::optional<QString> paymentLink() const { return m_paymentLink; }
    // The sale's own payment error, else the one kept from before (a sale
    // map may lose it on a rebuild). Read while the receipt is drawn: keeping
    // it asks for no redraw, the text returned is the one drawn.
    QString currentPaymentError();
    bool qrcodeMarchandEnabled() const { return m_qrcodeMarchandEnabled; }

    // One value of the sale, whatever its form; nothing when it has none.
    std::optional<Json> getValue(const AchatSale &sale, const QString &key);
    QString valueText(const QString &key, const QString &fallback = {});
    // A sale on credit says by when it is to be paid: "Échéance: dd-MM-yyyy"
    // from its fin_echeance (the stored sale's when the sale map carries
    // none), empty for any other sale or an unreadable date. The card, the
    // PDFs and the ticket all show this one text.
    QString dueDateText();

    void loadItems();
    QString getAuthorsNamesSync(const AchatSale &sale);
    QString getAuthorName(const AchatSale &sale);
    QDateTime dateTimeOfSale(const AchatSale &sale) const;
    static QString formatQuantity(const QString &quantity);
    void getShop();
    void loadQrcodeMarchandSetting();
    void onQrcodeMarchandSettingChanged();
    void setupItemsListener();
    void setupVentesListener();
    void verifyAndFixAuthState();

    // The payment link.
    QString resolveUrlPaiement(const AchatSale &sale);
    std::optional<QString> extractUrlFromSource(const AchatSale &sale);
    static std::optional<QString> extractUrlFromMap(const Json &map);
    void applyResolvedPaymentUrl(const AchatSale &sale, const QString &link);
    void initCachedUrlPaiement();
    void initCachedPaymentError();
    void scheduleUrlPaiementRetries();
    void refreshUrlPaiementFromBox();
    // The payment-mode list of the sale (step 2 of the totals), or nothing.
    std::optional<QList<Json>> paymentModes();

    // The figures of the sale as they stand now.
    AchatTotals::Result totals(const AchatTotals::Options &options = {});
    // Returned quantity by product for this sale, in one pass over the returns.
    QHash<QString, double> returnedByPid();
    // The first product whose store key or pid is `pid`.
    std::shared_ptr<AllProduct> productFor(const QString &pid);
    // The first user whose uid is `uid`: its name.
    std::optional<QString> userNameByUid(const QString &uid);
    // The stored record of this sale says it was cancelled (its motif).
    bool isCancelled();

    // The screen's first show, a rebuild with another sale, a resume.
    void firstShow();
    void replaceSale(const AchatSale &sale);
    bool isShown() const;

    // Delays of the line reloads and payment-link retries (tests shorten them).
    static QList<int> &loadDelaysMs();
    static QList<int> &retryDelaysMs();

    // How many searches of the queued sale changes the seller search made
    // (the cache keeps it to one until that box or the users change).
    int sellerSearchPasses() const { return m_sellerPasses; }

signals:
    // Something the receipt shows changed: the screen redraws (coalesced).
    void changed();

private:
    std::shared_ptr<AllUser> firstUserMatching(const QString &id, bool token, bool uid);
    // First record of "allsventes" whose vid equals the sale id (exactly, or
    // both trimmed); cached until that box changes.
    std::shared_ptr<AllVente> storedSale(bool trimmed);
    void watchBoxes();
    void redraw();
    QString sellersFromList(const Json &list);
    std::optional<Json> sellersFromUpdates(const QString &vid);
    QString authorFallback(const AchatSale &sale, bool freshPreferences);

    QPointer<Achat> m_view;
    AchatSale m_sale;
    DazozFormat m_money;
    std::optional<QString> m_userName, m_shopAddress, m_shopName, m_shopPhone, m_shopid, m_role;
    QList<std::shared_ptr<AllItem>> m_lines;
    mutable BluetoothPrinterService *m_printer = nullptr;
    bool m_paper58 = false;
    bool m_autoCut = true;
    std::optional<QString> m_paymentLink;
    std::optional<QString> m_paymentError;
    bool m_qrcodeMarchandEnabled = false;
    bool m_started = false;
    std::optional<QString> m_sellers;
    int m_sellerPasses = 0;
    bool m_ventesScanned = false;
    std::shared_ptr<AllVente> m_storedExact, m_storedTrimmed;
    QMetaObject::Connection m_itemsSubscription, m_ventesSubscription;
    QList<QMetaObject::Connection> m_watches;
};
