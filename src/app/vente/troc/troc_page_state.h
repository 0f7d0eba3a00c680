#pragma once

#include "common/dazoz_format.h"
#include "models/people_records.h"
#include "models/product_record.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

// The barter screen's state: what the seller entered and what it matched.
class TrocPageState
{
public:
    std::shared_ptr<AllProduct> foundClientProduct;
    QList<std::shared_ptr<AllProduct>> suggestions;
    QString shopProductName;
    std::shared_ptr<AllProduct> shopProduct;
    QList<std::shared_ptr<AllProduct>> shopSearchResults;
    QString clientName;
    QString clientPhone;
    QString clientEmail;
    std::shared_ptr<AllUser> client;
    bool busy = false;
    // Products with a derived stock of at least 1, by name; their stocks by pid.
    QList<std::shared_ptr<AllProduct>> inStock;
    QHash<QString, double> stocks;
    DazozFormat money;
    qint64 id = 0;
    QDateTime date;

    // Widgets.
    QLineEdit *productName = nullptr;
    QLineEdit *productCode = nullptr;
    QListWidget *suggestionList = nullptr;
    QLabel *foundClient = nullptr;
    QPushButton *shopSelector = nullptr;
    QPushButton *shopClear = nullptr;
    QLineEdit *shopCode = nullptr;
    QLabel *foundShop = nullptr;
    QLineEdit *difference = nullptr;
    QLabel *differenceHint = nullptr;
    // Once the seller types a difference of their own, the prices no longer rewrite it.
    bool differenceTyped = false;
    QLabel *customerTitle = nullptr;
    QPushButton *clientButton = nullptr;
    QPushButton *locked = nullptr;
    QPushButton *valider = nullptr;
    QWidget *payment = nullptr;
    QGridLayout *paymentGrid = nullptr;
    QList<QPushButton *> paymentCards;
    QPushButton *creditCard = nullptr;
    QLabel *steps[3] = {nullptr, nullptr, nullptr};
    QWidget *overlay = nullptr;
    bool writingName = false;
    int paymentLayoutKey = -1;

    double stockOf(const AllProduct &product) const { return stocks.value(product.pid.value_or(QString()).trimmed(), 0); }
    bool customerProductGiven() const;
    bool customerDefined() const { return client || !clientName.trimmed().isEmpty(); }
    bool ready() const { return customerProductGiven() && shopProduct && customerDefined(); }
    qint64 typedDifference() const;
    // What the customer pays on top of their product: the given product's
    // price less the received one's; nothing until the shop product is chosen.
    // A received product not in the catalogue is stored at the shop price.
    std::optional<qint64> proposedDifference() const;
    bool creditOffered() const;
};
