#pragma once

#include "platform/escpos/escpos_generator.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

// The figures of one sale as the receipt ticket lays them out; the receipt
// screen computes them all beforehand. Amounts are whole francs.
struct TicketData
{
    QString shopName;
    std::optional<QString> phone;
    std::optional<QString> address;
    QString receiptNumber;
    QString date;
    QString time;
    std::optional<QString> clientName;
    // The line a credit sale prints under the customer ("Échéance: 15-04-2025").
    std::optional<QString> dueDate;
    // Text values under "nom", "qt", "prix", "modele", "marque".
    QList<QMap<QString, QString>> items;
    qint64 subtotal = 0;
    // The customer's discount off the subtotal, and its line's label.
    qint64 remise = 0;
    QString remiseLabel;
    qint64 tvaAmount = 0;
    double tvaRate = 0; // 0.18 for 18 %
    qint64 reduction = 0;
    qint64 total = 0;
    qint64 receivedAmount = 0;
    qint64 changeAmount = 0;
    QString changeLabel;
    QString paymentMethod;
    std::optional<QString> complementMethod;
    std::optional<qint64> complementAmount;
    QString sellerName;
    bool autoCut = false;
};

// The figures of one closed register session.
struct ClotureData
{
    QString shopName;
    std::optional<QString> phone;
    std::optional<QString> address;
    QString date;
    QString time;
    QVariant caisseId; // printed as its text
    // Each drawer of the register, in its order: what it should hold and
    // what was counted in it.
    struct Drawer {
        QString name;
        qint64 expected = 0;
        qint64 counted = 0;
        qint64 gap() const { return counted - expected; }
    };
    QList<Drawer> drawers;
    // What came in a mode no drawer counts, shown apart by its name.
    QList<std::pair<QString, qint64>> apart;
    qint64 openingFloat = 0;
    qint64 totalExpenses = 0;
    // The customers' credit settlements the session took, and in which mode.
    qint64 settlementsTotal = 0;
    QList<std::pair<QString, qint64>> settlements;
    // "Reste à encaisser" of the session's credit sales: the customers' part
    // their settlements have not reached, and the payer schemes' part.
    qint64 credits = 0;
    qint64 creditsOrganismes = 0;

    qint64 totalExpected() const;
    qint64 totalCounted() const;
    qint64 totalGap() const { return totalCounted() - totalExpected(); }
};

namespace PrinterDocuments {

// An amount text that reads as a whole number with a plain blank before each
// group of three digits ("1234567" and "1234567.0" give "1 234 567"); any
// other text comes back unchanged.
QString formatCurrency(const QString &amountText);
QString formatAmount(qint64 amount);

// The byte streams; nothing, with `error` set, when the profile lacks the
// table or a text holds a character the printer cannot print.
std::optional<QByteArray> buildTicket(const TicketData &data, PaperSize paper, const EscPosProfile &profile,
                                      QString *error);
std::optional<QByteArray> buildCloture(const ClotureData &data, PaperSize paper, const EscPosProfile &profile,
                                       QString *error);

} // namespace PrinterDocuments
