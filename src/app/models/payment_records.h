#pragma once

#include "models/record_base.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

// Settlements, cash-register sessions and deposits.

// One payment of a customer towards its credit sales.
class AllReglement : public Record
{
public:
    static constexpr int typeId = 5;
    static constexpr const char *boxName = "reglments";

    std::optional<QString> rid;                          // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> montant;                      // 2, required
    std::optional<QString> client;                       // 3, required
    std::optional<QString> auteur;                       // 4, required
    std::optional<QString> regled;                       // 5, required
    QString reserve;                                     // 6, required on read

    // What the customer paid (`montant`), kept real; a text that does not
    // read counts 0 and is logged under "[Règlement]".
    double amount() const;
    // When it was paid, in any stored form or ISO-8601; invalid when the
    // text does not read.
    QDateTime dateTime() const;
};

class AllReglementAdapter : public TableAdapter<AllReglement>
{
public:
    AllReglementAdapter();
};

// One record of a cash-register session: the opening or the closing
// record, both with the session's cid.
class AllCaisse : public Record
{
public:
    static constexpr int typeId = 20;
    static constexpr const char *boxName = "caisses";

    std::optional<QString> cid;                          // 0, required
    std::optional<QString> auteur;                       // 1, required
    std::optional<QString> datec;                        // 2, required
    std::optional<QString> cash;                         // 3, required
    std::optional<QString> om;                           // 4, required
    std::optional<QString> wave;                         // 5, required
    std::optional<QString> paypal;                       // 6, required
    std::optional<QString> carte;                        // 7, required
    std::optional<QString> credit;                       // 8, required
    std::optional<QString> depense;                      // 9, required
    std::optional<QString> fond;                         // 10, required
    std::optional<QString> commentaire;                  // 11, required
    std::optional<QString> etat;                         // 12, required
    std::optional<QString> vcid;                         // 13, required
    std::optional<QString> pointDeVenteId;               // 14, may be absent
    std::optional<QString> reserve1;                     // 15, may be absent
    std::optional<QString> reserve2;                     // 16, may be absent

    // `etat` "1": the record that opened the session; "0": the one that
    // closed it.
    bool isOpening() const;
    bool isClosing() const;
    // When this record was written (`datec`): the session's opening or its
    // closing, in any stored form or ISO-8601; invalid when it does not read.
    QDateTime dateTime() const;
    // The drawers' amounts the record holds, kept real: at the opening what
    // each drawer held (the float is the cash), at the closing what was
    // counted. A text that does not read counts 0, logged under "[Caisse]".
    double floatAmount() const; // `fond`
    double cashAmount() const;
    double waveAmount() const;
    double orangeMoneyAmount() const; // `om`
    double cardAmount() const;        // `carte`
    double paypalAmount() const;
    // The amount of any of its text fields, read as the ones above.
    double amountOf(std::optional<QString> AllCaisse::*field) const;
    // At the closing: the credit the session's sales left owed, and what its
    // expenses took out.
    double creditAmount() const;
    double expensesAmount() const; // `depense`

    // Whether the session of `record` is still open, judged against every
    // register record (the record itself may be among them).
    static bool isReellementOuverte(const AllCaisse &record, const QList<std::shared_ptr<AllCaisse>> &all);

    // The first open session of `userKey` (the same judgement), reading the
    // records twice rather than once per session; null when there is none.
    static std::shared_ptr<AllCaisse> findOpenSession(const QString &userKey,
                                                      const QList<std::shared_ptr<AllCaisse>> &all);

    // The trimmed cids that have a closing record ("etat" "0"), gathered once
    // so that the open test of many records stays linear.
    static QSet<QString> closedSessionIds(const QList<std::shared_ptr<AllCaisse>> &all);
    // isReellementOuverte, given closedSessionIds of all records.
    static bool isOpenGiven(const AllCaisse &record, const QSet<QString> &closedIds);
};

class AllCaisseAdapter : public TableAdapter<AllCaisse>
{
public:
    AllCaisseAdapter();
};

// One hand-over of takings to a team member; stored under its vrid.
class VersementRecette : public Record
{
public:
    static constexpr int typeId = 33;
    static constexpr const char *boxName = "versement_recettes";

    std::optional<QString> vrid;                         // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> montant;                      // 2, required
    std::optional<QString> motif;                        // 3, required
    std::optional<QString> auteur;                       // 4, required
    std::optional<QString> mode;                         // 5, required
};

class VersementRecetteAdapter : public TableAdapter<VersementRecette>
{
public:
    VersementRecetteAdapter();
};

// One deposit of takings at a bank; stored under its vbid.
class VersementBanque : public Record
{
public:
    static constexpr int typeId = 39;
    static constexpr const char *boxName = "versement_banques";

    std::optional<QString> vbid;                         // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> montant;                      // 2, required
    std::optional<QString> motif;                        // 3, required
    std::optional<QString> auteur;                       // 4, required
    std::optional<QString> mode;                         // 5, required
    std::optional<QString> numeroCompte;                 // 6, may be absent
    std::optional<QString> reference;                    // 7, may be absent
};

class VersementBanqueAdapter : public TableAdapter<VersementBanque>
{
public:
    VersementBanqueAdapter();
};
