#pragma once

#include "models/kept_box_file.h"
#include "models/store/store_key.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class AllVente;
class Box;
class StoreValue;

// What the dashboard reads of each sale, kept current by the sales box's
// change events and kept beside the box file ("<data file>.dash"): a start
// takes it from there instead of reading every sale again, when that file
// describes the box file as it still is (KeptBoxFile), and reads again
// only the sales written after what it describes. Missing, damaged, of
// another file or another reading, it is made again from every sale.
//
// A sale's facts hold what it counts for in the figures of any period its
// day is in (DashboardRules::saleCountOf: no user, register or return
// applied yet), its day, and the month's expense it is. Sales dated before
// the current year's first week count in no period, now or later: only
// those of that week on are kept, and the credit sales of every day, whose
// entries the customers' credit totals take from here at a start
// (CreditStatsIndex).
class SalesFacts : public QObject
{
    Q_OBJECT
public:
    static SalesFacts &instance();
    ~SalesFacts() override;

    enum Flag : quint8 {
        Counts = 1,     // counts in the figures of the periods its day is in
        Depense = 2,    // an expense in the figures
        CreditSale = 4, // a credit sale: the customers' credit totals
        CreditCancelled = 8,
    };
    struct Fact {
        qint64 collected = 0;
        qint64 montant = 0;
        qint64 credit = 0;
        double expense = 0; // the month's expenses (not cancelled)
        double balance = 0; // a credit sale's part (CreditStatsIndex::saleEntryOf)
        qint32 day = 0;     // Julian day of its date as the periods read it; 0: none
        qint32 expenseDay = 0;
        qint32 auteur = -1; // texts()
        qint32 caisse = -1; // its register id, trimmed
        qint32 client = -1; // a credit sale's customer
        quint32 splitAt = 0;
        quint16 splitCount = 0;
        quint8 flags = 0;
    };
    struct Split {
        qint32 label = -1; // texts()
        qint64 amount = 0;
    };

    // Brought up to date with the open sales box for a pharmacy or not;
    // false when the box cannot be opened.
    bool ensure(bool pharmacy);
    Box *box() const { return m_box.data(); }
    // In key order.
    const std::vector<StoreKey> &keys() const { return m_keys; }
    const std::vector<Fact> &facts() const { return m_facts; }
    const std::vector<Split> &splits() const { return m_splits; }
    const QStringList &texts() const { return m_texts; }
    // Changes with every sale written, and when the facts are made again.
    quint64 version() const { return m_version; }

    // The facts of one sale (pharmacy or not); its texts interned here.
    Fact factOf(const AllVente &vente);

    // Tests: the facts made from every sale so far; taken from the kept file;
    // written now (the kept file up to date, the writer waited for).
    int fullReads() const { return m_fullReads; }
    bool tookKeptFile() const { return m_tookFile; }
    void writeNow();
    static QString suffix() { return QStringLiteral("dash"); }
    // Called while the kept file is written (BoxSidecar::placeBeside's stages).
    static void setWriteHook(std::function<void(int stage)> hook);

private:
    SalesFacts();
    void follow(Box *box);
    bool takeKeptFile();
    bool keeps(const Fact &fact) const;
    void readWhole();
    void onChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void set(const StoreKey &key, const AllVente *vente);
    qint32 textIndex(const QString &text);
    QByteArray tag() const;
    QByteArray encode() const;
    bool decode(const QByteArray &payload);
    void scheduleWrite();
    void write();

    QPointer<Box> m_box;
    QMetaObject::Connection m_watch;
    bool m_built = false;
    bool m_pharmacy = false;
    // The first day kept.
    qint32 m_firstDay = 0;
    std::vector<StoreKey> m_keys;
    std::vector<Fact> m_facts;
    std::vector<Split> m_splits;
    QStringList m_texts;
    QHash<QString, qint32> m_textIndex;
    quint64 m_version = 0;
    int m_fullReads = 0;
    bool m_tookFile = false;
    QTimer m_writeTimer;
    std::thread m_writer;
};
