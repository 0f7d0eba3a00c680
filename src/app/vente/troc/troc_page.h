#pragma once

#include "models/document_records.h"
#include "models/product_record.h"
#include "services/sale/customer_slots.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;
class TrocPageState;

// "Barlo (Troc)": one product brought by the customer taken into stock
// against one product given from stock, with a signed price difference
// settled by one side.
class TrocPage : public QWidget
{
    Q_OBJECT
public:
    explicit TrocPage(const ContactInfo &contacInfo, QWidget *parent = nullptr);
    ~TrocPage() override;

    // Pushes the page over `context`; `done` gets true once an exchange was
    // recorded and its receipt left.
    static void open(QWidget *context, const ContactInfo &customer, std::function<void(bool)> done);

    TrocPageState &state() { return *m_state; }
    qint64 instanceId() const;

    // Lookups of the screen, on the products box or the in-stock list.
    void filterProductsByName(const QString &query);
    void filterShopProductsByName(const QString &query);
    void selectProductFromSearch(const std::shared_ptr<AllProduct> &product);
    void selectShopProductFromSearch(const std::shared_ptr<AllProduct> &product);
    void showShopProductSearchMenu();
    void showClientDialog();
    void scanUpcCode();
    void scanShopUpcCode();
    void scanInto(QLineEdit *TrocPageState::*field, std::function<void(TrocPage *)> onFound);

    // Records the exchange with the payment mode ("Cash", "Wave",
    // "OrangeMoney", "Carte", "Crédit").
    void createTroc(const QString &mode);

    // The pause before the receipt (tests shorten it).
    static void setReceiptDelayForTesting(int ms);
    // The requests' 10 s bound (tests shorten it).
    static void setRequestTimeoutForTesting(int ms);

signals:
    void recorded(const AllTroc &troc);

private:
    void build();
    QWidget *buildAppBar();
    void buildSteps(QWidget *content, QVBoxLayout *column);
    void buildReceivedCard(QWidget *content, QVBoxLayout *column);
    void buildGivenCard(QWidget *content, QVBoxLayout *column);
    void buildDifferenceCard(QWidget *content, QVBoxLayout *column);
    void buildCustomerCard(QWidget *content, QVBoxLayout *column);
    void buildValidation(QWidget *content, QVBoxLayout *column);
    void buildBusyOverlay();
    void refresh();
    void showDifference();
    void loadProducts();
    void loadClientInfo(const ContactInfo &contacInfo);
    void takeCustomer(const ContactInfo &result);
    void clientCodeChanged(const QString &text);
    void shopCodeChanged(const QString &text);
    void openReceipt(const AllTroc &troc);
    // The exchange's write, once the connection is known.
    void recordTroc(bool online, const QString &mode, const QString &code);

    std::unique_ptr<TrocPageState> m_state;
};
