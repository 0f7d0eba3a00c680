#pragma once

#include "models/payment_records.h"
#include "models/sale_records.h"
#include "models/store/store_status.h"
#include "money/sale_refunds.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <QSet>
#include <QString>
#include <memory>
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
// What a customer owes ("Crédit clients") is one figure whoever looks: every
// seller's credit sales less every settlement, whichever seller or device
// recorded it. The seller filter names the seller by one id (the preference
// uid, else the token) and only chooses which customers a seller is shown:
// those with a credit sale whose `auteur` is any id of that user
// (AuthorLabel::authorIdsOf; the sale writer records the token).
//
// A customer whose settlements went beyond what she kept (a return after
// she paid) is owed by the shop: her balance is negative and shown as such,
// never clamped away.
class CreditBalance
{
public:
    CreditBalance() = delete;

    struct PortefeuilleStats {
        qint64 outstanding = 0; // "Crédit clients": what the indebted customers still owe
        qint64 pending = 0;     // open settlements of the indebted customers
        qint64 avoirs = 0;      // what the shop owes the customers who paid beyond what they kept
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
    // The same given what its returns gave back.
    static qint64 resteVente(const AllVente &vente, qint64 refunded);
    // Whether `vente` counts for the seller filter (every sale when none).
    // For many sales, filtreVendeur() once and its `counts`.
    struct FiltreVendeur {
        bool active = false;
        QSet<QString> ids; // every id of the seller
        bool counts(const QString &auteur) const { return !active || ids.contains(auteur); }
    };
    static FiltreVendeur filtreVendeur(const std::optional<QString> &filtreAuteur);

    // Credit sales of `uid` (type "2"), not cancelled, every seller's:
    // resteVente summed. May be negative.
    static qint64 detteBruteDepuisVentes(const QString &uid);
    // Settlements of `uid` whose regled is exactly "0". Never filtered by author.
    static qint64 sumReglementsOuverts(const QString &uid);
    // "Crédit clients" of one customer: gross debt (at least 0) minus open
    // settlements; below 0 the shop owes her the difference.
    static qint64 soldeClient(const QString &uid);
    // What she still has to pay: soldeClient, never below 0.
    static qint64 resteAPayer(const QString &uid);
    // What the shop owes her: −soldeClient when she paid beyond what she kept, else 0.
    static qint64 avoirClient(const QString &uid);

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
    // sumReglementsOuverts, soldeClient and resteAPayer give. The kinds count
    // the sales the seller filter keeps: they choose who is listed.
    struct Customer {
        double listedTotal = 0;      // every credit sale, every author, as the credit list counts it
        double debt = 0;             // every seller's credit sales, not cancelled
        double open = 0;             // open settlements
        KindFigures kinds[2];
        bool conventionSale = false; // a kept credit sale flagged convention

        qint64 grossDebt() const;
        qint64 openSettlements() const;
        // A gross debt below 0 (more received at the counter than sold) was
        // change given back: only settlements beyond her debt make an avoir.
        qint64 solde() const { return std::max<qint64>(0, grossDebt()) - openSettlements(); }
        qint64 reste() const;
        qint64 avoir() const { return solde() < 0 ? -solde() : 0; }
        // The seller filter kept one of her credit sales: she is shown to the seller.
        bool shown() const { return kinds[0].sales + kinds[1].sales > 0; }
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

    // Every customer's figures, as one pass over the sales and the
    // settlements gives them; kept between calls and followed through the
    // boxes' change events, so that a change adds up again the figures of
    // the one customer it touches.
    static StoreResult<Portefeuille> portefeuille(const std::optional<QString> &filtreAuteur);

    // "Reste à encaisser" of sales: what each still waits for, the customer's
    // part and the payer scheme's. A customer settles her account, not a
    // sale: her open settlements pay her oldest credit sales first (by date,
    // then in the order recorded; an unreadable date last), so a period's or
    // a session's sales wait for what her settlements have not reached yet.
    // Whatever she paid beyond all her sales is an avoir, owed by no sale.
    // Read once, asked for many sales: its figures add up with "Crédit
    // clients" (a customer's resteAPayer is the sum of partClient over her
    // credit sales) and "Part des organismes".
    class ResteAEncaisser
    {
    public:
        // Every settlement; of each customer who settled, her credit sales
        // through the sales' index by customer. Kept between calls and
        // followed through the sales and settlements boxes' change events: a
        // change reads again the records of the one customer it touches.
        static StoreResult<ResteAEncaisser> read();
        // The same with the returns given by vid, as the dashboard reads them.
        static StoreResult<ResteAEncaisser> read(const QHash<QString, qint64> &refunds);
        // Where the vids whose settled amount read() changes are told: the
        // vids changed since `from` (a changesAt() of an earlier read), or
        // nothing when they are no longer kept (every vid may have changed).
        static quint64 changesAt();
        static std::optional<QList<QString>> changedSince(quint64 from);
        // Records the kept reading read since the process began (tests).
        static qint64 recordsRead();
        // The same over given sales and settlements (the whole of the boxes).
        static ResteAEncaisser of(const QList<std::shared_ptr<AllVente>> &ventes,
                                  const QList<std::shared_ptr<AllReglement>> &reglements,
                                  const SaleRefunds::Table &refunds);
        // What her settlements paid of `vente`, a credit sale.
        qint64 regle(const AllVente &vente) const;
        // The customer's part of `vente` (resteVente) that her settlements have not reached.
        qint64 partClient(const AllVente &vente) const;
        // The payer scheme's part of `vente`, a credit sale not cancelled.
        qint64 partOrganisme(const AllVente &vente) const;
        qint64 of(const AllVente &vente) const { return partClient(vente) + partOrganisme(vente); }
        // The sales her settlements reached, by vid.
        const QHash<QString, qint64> &regles() const { return m_settledByVid; }

    private:
        class Kept;
        // What `paid` settles of one customer's sales, the oldest first: the
        // index in `ventes` of each sale reached and what it took.
        static QList<std::pair<qsizetype, qint64>> allocate(const QList<std::shared_ptr<AllVente>> &ventes, qint64 paid,
                                                            const SaleRefunds::Table &refunds);
        SaleRefunds::Table m_refunds;
        QHash<QString, qint64> m_settledByVid;
    };

    // Over the customers with a credit total (the users of Boxes::getCreditbyUser).
    // One pass over each box, not one per customer: the portfolio of a shop
    // with thousands of customers is read on every dashboard refresh.
    static StoreResult<PortefeuilleStats> computePortefeuilleStats(const std::optional<QString> &filtreAuteur);

    // Records portefeuille()'s kept figures read since the process began (tests).
    static qint64 portefeuilleRecordsRead();

private:
    class KeptPortefeuille;
};
