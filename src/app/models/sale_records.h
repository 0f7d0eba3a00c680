#pragma once

#include "models/record_base.h"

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
};

class AllItemAdapter : public TableAdapter<AllItem>
{
public:
    AllItemAdapter();
};
