#pragma once

#include "models/sale_records.h"
#include "models/store/store_status.h"

#include <QString>
#include <optional>

// A customer's credit position, read afresh from the stored sales and
// settlements at every call: the gross debt of the credit sales, the open
// settlements, what remains to pay, and the totals of the whole portfolio.
// Amounts are read leniently ("1500.0" is 1500); an unreadable one counts 0
// and is logged.
class CreditBalance
{
public:
    CreditBalance() = delete;

    struct PortefeuilleStats {
        qint64 outstanding = 0; // what the customers still owe, never a negative remainder
        qint64 pending = 0;     // open settlements of the indebted customers
    };

    // A credit sale whose motif says it was cancelled ("annul", any case).
    static bool venteCreditAnnulee(const AllVente &vente);

    // Credit sales of `uid` (type "2"), not cancelled, of `filtreAuteur` when
    // it is given and not empty: montant − recu summed. May be negative.
    static qint64 detteBruteDepuisVentes(const QString &uid, const std::optional<QString> &filtreAuteur = std::nullopt);
    // Settlements of `uid` whose regled is exactly "0". Never filtered by author.
    static qint64 sumReglementsOuverts(const QString &uid);
    // Gross debt minus open settlements, never below 0.
    static qint64 resteAPayer(const QString &uid, const std::optional<QString> &filtreAuteur = std::nullopt);

    // Over the customers with a credit total (the users of Boxes::getCreditbyUser).
    // One pass over each box, not one per customer: the portfolio of a shop
    // with thousands of customers is read on every dashboard refresh.
    static StoreResult<PortefeuilleStats> computePortefeuilleStats(const std::optional<QString> &filtreAuteur);
};
