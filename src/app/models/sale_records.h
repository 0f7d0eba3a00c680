#pragma once

#include "models/record_base.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Sales and their lines.

// Every money movement of the counter: paid and credit sales, expenses,
// payer-scheme sales, the sale side of a barter (told apart by type, mode, motif).
class AllVente : public Record
{
public:
    static constexpr int typeId = 3;
    static constexpr const char *boxName = "allsventes";

    std::optional<QString> vid;                          // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> montant;                      // 2, required
    std::optional<QString> client;                       // 3, required
    std::optional<QString> type;                         // 4, required
    std::optional<QString> recu;                         // 5, required
    std::optional<QString> auteur;                       // 6, required
    std::optional<QString> mode;                         // 7, required
    std::optional<QString> cpar;                         // 8, required
    std::optional<QString> mtc;                          // 9, required
    QString tva_enabled = QStringLiteral("0");           // 10, required on read
    std::optional<QString> motif;                        // 11, required
    QString tva_rate = QStringLiteral("0.18");           // 12, required on read
    QString tva_amount = QStringLiteral("0");            // 13, required on read
    QString subtotal = QStringLiteral("0");              // 14, required on read
    bool convention = false;                             // 15, required on read
    QString retour = QStringLiteral("0");                // 16, required on read
    QString retour_id;                                   // 17, required on read
    QString retour_ids;                                  // 18, required on read
    QString annulation = QStringLiteral("0");            // 19, required on read
    QString debut_echeance;                              // 20, required on read
    QString fin_echeance;                                // 21, required on read
    QString url_paiement;                                // 22, required on read
    QString justificatif;                                // 23, required on read
    QString auteurs;                                     // 24, required on read
    QString modes_paiement;                              // 25, required on read
    std::optional<QString> categoryId;                   // 26, may be absent
    std::optional<QString> pointDeVenteId;               // 27, may be absent
    std::optional<QString> caisseId;                     // 28, may be absent
    std::optional<QString> tableId;                      // 29, may be absent
    QString labo = QStringLiteral("non_commande");       // 30, required on read

    // The stored texts read as every figure reads them: an amount that does
    // not read counts 0 (logged under "[Vente]"), kept real.
    // What the customer owes for the sale (`montant`; an expense: its cost).
    double amount() const;
    // What the main mode took (`recu`).
    double received() const;
    // The second mode's amount, or the reduction it names (`mtc`).
    double secondAmount() const;
    // When the sale was made, in any stored form or ISO-8601; invalid when
    // the text does not read.
    QDateTime dateTime() const;
    // Marked cancelled by `annulation` "1", or by the motif the cancellation
    // writes, which is all older records carry.
    bool isCancelled() const;
    // Type "2": a credit sale (a payer scheme's sale included).
    bool isCredit() const;
    // Type "3": an expense.
    bool isExpense() const;
};

class AllVenteAdapter : public TableAdapter<AllVente>
{
public:
    AllVenteAdapter();
};

// One sold line of a sale; points to its sale through vid.
class AllItem : public Record
{
public:
    static constexpr int typeId = 4;
    static constexpr const char *boxName = "items";

    std::optional<QString> id;                           // 0, required
    std::optional<QString> vid;                          // 1, required
    std::optional<QString> nom;                          // 2, required
    std::optional<QString> pid;                          // 3, required
    std::optional<QString> quant;                        // 4, required
    std::optional<QString> prix;                         // 5, required

    // Real, as sold ("1.5" stays 1.5); unreadable counts 0, logged.
    double quantity() const;
    // The price of one unit; unreadable counts 0, logged.
    double unitPrice() const;
};

class AllItemAdapter : public TableAdapter<AllItem>
{
public:
    AllItemAdapter();
};
