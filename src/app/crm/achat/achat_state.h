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

    DazozFormat money;
    const Dateur dates;

    std::optional<QString> userName, shopAddress, shopName, shopPhone, shopid, role;
    QList<std::shared_ptr<AllItem>> lines;
    // The shared receipt printer, taken by the printing routes when they run.
    BluetoothPrinterService *printer = nullptr;
    bool paper58 = false;
    bool autoCut = true;
    std::optional<QString> paymentLink;
    std::optional<QString> paymentError;
    bool qrcodeMarchandEnabled = false;

    // One value of the sale, whatever its form; nothing when it has none.
    std::optional<Json> getValue(const AchatSale &sale, const QString &key);
    QString valueText(const QString &key, const QString &fallback = {});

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

    // How many whole passes over the "updates" box the seller search made
    // (the cache keeps it to one until that box or the users change).
    int sellerSearchPasses() const { return m_sellerPasses; }

private:
    struct UserIndex
    {
        bool built = false;
        QHash<QString, std::pair<int, std::shared_ptr<AllUser>>> byUid, byToken;
    };
    struct ProductIndex
    {
        bool built = false;
        QHash<QString, std::pair<int, std::shared_ptr<AllProduct>>> byPid;
        QHash<qint64, int> orderOfKey;
    };
    UserIndex &users();
    ProductIndex &products();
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
    bool m_started = false;
    UserIndex m_users;
    ProductIndex m_products;
    std::optional<QString> m_sellers;
    int m_sellerPasses = 0;
    bool m_ventesScanned = false;
    std::shared_ptr<AllVente> m_storedExact, m_storedTrimmed;
    QMetaObject::Connection m_itemsSubscription, m_ventesSubscription;
    QList<QMetaObject::Connection> m_watches;
};
