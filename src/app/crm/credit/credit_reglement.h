#pragma once

#include "models/payment_records.h"
#include "models/sale_records.h"
#include "platform/json.h"

#include <QDate>
#include <QString>
#include <memory>
#include <optional>

// Recording a customer's settlement: the amount check, the stored record,
// and the closing of the whole debt once the payments reach it.
namespace CreditReglement {

// A settlement above what the customer owes is refused; the French message
// names what is owed.
std::optional<QString> refuseAboveOwed(qint64 amount, qint64 owed);

struct Stored {
    std::shared_ptr<AllReglement> reglement;
    quint32 key = 0;
    // The sales turned into paid sales, as {"vid": ...} maps.
    Json paie = Json::array();
    bool settledInFull = false;
    qint64 totalCredit = 0;
};

struct Input {
    QString rid;          // the settlement id
    QString uid;          // the customer
    QString montant;      // digits
    QDate date;           // the chosen day, at the time of recording; invalid: now
    qint64 paid = 0;      // the open settlements before this one
    QString token;
    QString mode;         // how it was paid: a counter mode key ("Cash", "Wave", …)
};

// The mode a settlement was paid in, as recorded on this device; empty for
// a settlement recorded without one. The record keeps it in its seventh
// field, which the service never sends and the pull leaves as it is.
QString modeOf(const AllReglement &reglement);

// Stores the settlement (refused above what the customer owes); when the payments reach the customer's whole debt
// (every author's credit sales) the non-cancelled credit sales become paid
// sales and every settlement of the customer is closed. The error text
// when nothing could be stored.
std::optional<Stored> store(const Input &input, QString *error);

// The settlement object the service and the queue carry.
Json settlementObject(const AllReglement &reglement, const Json &paie);

} // namespace CreditReglement
