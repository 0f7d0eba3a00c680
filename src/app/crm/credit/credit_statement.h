#pragma once

#include "models/payment_records.h"
#include "models/sale_records.h"
#include "platform/pdf/pdf_document.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

// The customer's credit statement "REÇU DE CRÉDIT": an A4 document of the
// shop, the customer, the credit sales with their lines, the open
// settlements and what remains to pay.
namespace CreditStatement {

struct Line {
    QString name;
    QString reference; // the product's barcode, when known
    QString prix;      // as stored
};

struct CreditCard {
    std::shared_ptr<AllVente> vente;
    QList<Line> lines;
};

struct SettlementCard {
    std::shared_ptr<AllReglement> reglement;
    QString auteurName; // empty: no "Enregistré par" line
};

struct Data {
    QString shopName, shopPhone, shopAddress;
    QString customerName, customerPhone, customerId, customerDisplayId;
    qint64 statementMs = 0;
    QDateTime issued; // when the account screen was opened
    qint64 totalCredit = 0, amountPaid = 0, remaining = 0;
    QList<CreditCard> credits;
    QList<SettlementCard> settlements;
};

// The customer's name as the statement, the shared copy and its message
// give it: the phone for "aucun", "Client" when nothing is known.
QString customerName(const QVariantMap &client);

// Who recorded a settlement, for the "Enregistré par" line.
QString resolveAuteurName(const QString &auteur, const std::optional<QString> &token,
                          const std::optional<QString> &userId, const std::optional<QString> &userName);

// Reads the preferences and the boxes for one customer. `issued` is the
// moment the account screen was opened; the statement time is now.
Data gather(const QVariantMap &client, const QDateTime &issued);

// "CR-<id>-<last six digits of the statement time>".
QString statementNumber(const Data &data);
PdfDocument document(const Data &data);

// "<data dir>/recu_credit_<id>_<ms>.pdf", the id cleaned so that the file
// stays in the data directory; empty when it cannot.
QString filePath(const Data &data);
// "releve_credit_<name>.pdf", each character other than an ASCII letter,
// digit, "_" or "-" of the name replaced by "_".
QString sharedFileName(const QString &customerName);

} // namespace CreditStatement
