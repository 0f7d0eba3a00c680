#pragma once

#include "core/money/sale_refunds.h"
#include "models/sale_records.h"
#include "models/store/store_status.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

// A customer's credit position, read afresh from the stored sales and
// settlements at every call: the gross debt of the credit sales, the open
// settlements, what remains to pay, and the totals of the whole portfolio.
// Amounts are read leniently ("1500.0" is 1500); an unreadable one counts 0
// and is logged.
//
// A credit sale counts for its customer by what the customer owes of it:
// `montant` − `recu`, less the share a payer scheme covers (a payer sale
// holds it in `cpar`, and the scheme owes it: its figures and invoices follow
// it), less what its returns took back.
//
// The seller filter names the seller by one id (the preference uid, else the
// token); a sale counts for the seller when its `auteur` is any id of that
// user (AuthorLabel::authorIdsOf): the sale writer records the token.
class CreditBalance
{
public:
    CreditBalance() = delete;

    struct PortefeuilleStats {
        qint64 outstanding = 0; // what the customers still owe, never a negative remainder
        qint64 pending = 0;     // open settlements of the indebted customers
    };

    // A credit sale the cancellation marked (SaleMoney::isCancelled).
    static bool venteCreditAnnulee(const AllVente &vente);
    // The share of a payer scheme's sale that the scheme owes: its `cpar`
    // when that is a positive number (a second mode, a reduction or
    // "Crédit" there is no share); 0 for every other sale.
    static double partPayeur(const AllVente &vente);
    // What the customer owes of a credit sale before its returns: `montant`
    // − `recu` − partPayeur. May be negative.
    static double partClient(const AllVente &vente);
    // What the customer still owes of one credit sale: partClient less what
    // its returns took back (never below 0 on their account), in francs.
    static qint64 resteVente(const AllVente &vente, const SaleRefunds::Table &refunds);
    // Whether `vente` counts for the seller filter (every sale when none).
    // For many sales, filtreVendeur() once and its `counts`.
    struct FiltreVendeur {
        bool active = false;
        QSet<QString> ids; // every id of the seller
        bool counts(const QString &auteur) const { return !active || ids.contains(auteur); }
    };
    static FiltreVendeur filtreVendeur(const std::optional<QString> &filtreAuteur);

    // Credit sales of `uid` (type "2"), not cancelled, of `filtreAuteur` when
    // it is given and not empty: montant − recu summed. May be negative.
    static qint64 detteBruteDepuisVentes(const QString &uid, const std::optional<QString> &filtreAuteur = std::nullopt);
    // Settlements of `uid` whose regled is exactly "0". Never filtered by author.
    static qint64 sumReglementsOuverts(const QString &uid);
    // Gross debt minus open settlements, never below 0.
    static qint64 resteAPayer(const QString &uid, const std::optional<QString> &filtreAuteur = std::nullopt);

    // Kinds of credit sale a customer holds: slate ("ardoise" in the mode)
    // or not.
    enum class Kind { Plain = 0, Slate = 1 };

    // Of one kind, the customer's credit sales that the seller filter keeps.
    struct KindFigures {
        int sales = 0;               // cancelled ones included
        int cancelled = 0;
        double total = 0;            // montant − recu of the non-cancelled ones
        std::optional<qint64> latest; // latest readable date, yyyyMMddHHmm
    };

    // Everything the credit screens show of one customer, gathered in one
    // pass; the figures are the ones detteBruteDepuisVentes,
    // sumReglementsOuverts and resteAPayer give for the same filter.
    struct Customer {
        double listedTotal = 0;      // every credit sale, every author, as the credit list counts it
        double debt = 0;             // the sales that count for the filter
        double open = 0;             // open settlements
        KindFigures kinds[2];
        bool conventionSale = false; // a kept credit sale flagged convention

        qint64 grossDebt() const;
        qint64 openSettlements() const;
        qint64 reste() const;
        qint64 creditListTotal() const;
        const KindFigures &of(Kind kind) const { return kinds[int(kind)]; }
    };

    struct Portefeuille {
        QHash<QString, Customer> customers;
        // Any slate credit sale of anybody, cancelled or not.
        bool anySlateSale = false;
        // Absent customers owe nothing.
        const Customer &of(const QString &uid) const;
    };

    // A slate credit sale: its mode, in any case, contains "ardoise".
    static bool venteArdoise(const AllVente &vente);

    // One pass over the sales and the settlements for every customer at once.
    static StoreResult<Portefeuille> portefeuille(const std::optional<QString> &filtreAuteur);

    // Over the customers with a credit total (the users of Boxes::getCreditbyUser).
    // One pass over each box, not one per customer: the portfolio of a shop
    // with thousands of customers is read on every dashboard refresh.
    static StoreResult<PortefeuilleStats> computePortefeuilleStats(const std::optional<QString> &filtreAuteur);
};
