#pragma once

#include "models/kept_box_file.h"
#include "models/kept_box_view.h"
#include "models/store/store_key.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

class AllReglement;
class AllUser;
class AllVente;
class Box;
class BoxSnapshot;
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
//
// Beside the sales, the same file keeps what the dashboard reads of the
// users (their ids, for its look-ups and the credit totals) and of the
// settlements (an open one's customer and amount), each marked by its own
// box file and caught up the same way: the credit totals and the users'
// look-ups of a start read no record.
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
    // A record of the users box: its ids, texts(); -1 when absent.
    struct Person {
        qint32 uid = -1;
        qint32 telephone = -1;
        qint32 auteur = -1;
        qint32 token = -1;
    };
    // A record of the settlements box (CreditStatsIndex::settlementEntryOf).
    struct Settlement {
        double amount = 0;
        qint32 client = -1; // texts(); an open one's customer
        quint32 open = 0;
    };
    enum class PersonField : quint8 { Uid, Telephone, Auteur, Token };

    // The texts the facts name, each once, by index (KeptTexts).
    using Texts = KeptTexts;

    // Brought up to date with the open sales box for a pharmacy or not;
    // false when the box cannot be opened, or while the facts are made again
    // from every record (building(): ready() tells when they are).
    bool ensure(bool pharmacy);
    // The facts are made again from every record on a worker, from a
    // snapshot of the boxes (BoxSnapshot): nothing is usable meanwhile.
    // The records written after the snapshot are read again on the window's
    // thread once the worker is done.
    bool building() const { return m_build != nullptr; }
    // Tests: waits for the worker and takes its facts now.
    void waitForBuild();
    Box *box() const { return m_box.data(); }
    // In key order.
    const std::vector<StoreKey> &keys() const { return m_keys; }
    const std::vector<Fact> &facts() const { return m_facts; }
    const std::vector<Split> &splits() const { return m_splits; }
    const Texts &texts() const { return m_texts; }
    // The index of a text in texts(), -1 when none holds it.
    qint32 find(const QString &text) const;
    // The users and the settlements, in key order; usable when ensure()
    // said true and their box opened (false: it did not).
    bool hasPeople() const { return m_people.box != nullptr; }
    const std::vector<StoreKey> &personKeys() const { return m_people.keys; }
    const std::vector<Person> &people() const { return m_people.entries; }
    bool hasSettlements() const { return m_settlements.box != nullptr; }
    const std::vector<StoreKey> &settlementKeys() const { return m_settlements.keys; }
    const std::vector<Settlement> &settlements() const { return m_settlements.entries; }
    // The person under `key`, nothing when none.
    const Person *person(const StoreKey &key) const;
    // The keys, in key order, of the users whose field is `text` (an
    // absent field matches nothing).
    std::vector<StoreKey> peopleWith(PersonField field, const QString &text) const;
    // Changes with every sale, user or settlement written, and when the
    // facts are made again.
    quint64 version() const { return m_version; }

    // The facts of one sale (pharmacy or not); its texts interned here.
    Fact factOf(const AllVente &vente);
    Person personOf(const AllUser &user);
    Settlement settlementOf(const AllReglement &reglement);

    // Tests: the facts made from every sale so far; taken from the kept file;
    // written now (the kept file up to date, the writer waited for).
    int fullReads() const { return m_fullReads; }
    bool tookKeptFile() const { return m_tookFile; }
    // Of the users and the settlements: read whole from their boxes.
    int peopleReads() const { return m_people.reads; }
    int settlementReads() const { return m_settlements.reads; }
    void writeNow();
    static QString suffix() { return QStringLiteral("dash"); }
    // Called while the kept file is written (BoxSidecar::placeBeside's stages).
    static void setWriteHook(std::function<void(int stage)> hook);
    // Called on the worker once its snapshots are taken, before it reads them.
    static void setBuildHook(std::function<void(const std::atomic<bool> &stop)> hook);

signals:
    // The facts the worker made are taken: ensure() says true.
    void ready();

private:
    struct Build;
    // The entries of one of the other boxes, in key order, following it.
    template <class E>
    using Section = KeptEntries<E>;
    // Look-ups of the users by one field: the keys by the index of its text
    // (the text each held when it was made); the users written since are
    // checked as they are now.
    struct PersonRef {
        qint32 text = -1;
        StoreKey key;
    };
    struct PersonIndex {
        std::vector<PersonRef> sorted; // by text, then key
        std::set<StoreKey> changed;    // written since: their refs above may be stale
    };
    // The texts a kept file held by the hash of their bytes (Texts::hashOf),
    // sorted: the look-ups of those texts, none of them made first.
    struct TextHash {
        quint64 hash = 0;
        qint32 text = -1;
        qint32 unused = 0;
        friend bool operator<(const TextHash &a, const TextHash &b)
        {
            return a.hash != b.hash ? a.hash < b.hash : a.text < b.text;
        }
    };

    SalesFacts();
    void follow(Box *box, Box *users, Box *settlements);
    bool takeKeptFile();
    bool keeps(const Fact &fact) const;
    void readWhole();
    // The facts made again on a worker (building()); a build that cannot
    // take its snapshots yet (a box holds writes not in its file) tries again
    // a moment later.
    void startBuild();
    void launchBuild();
    // On the worker, into this holder of its own: the facts of every record
    // of the snapshots; false when one no longer reads or the build stops.
    bool makeFrom(const BoxSnapshot &sales, const BoxSnapshot *people, const BoxSnapshot *settlements,
                  const std::atomic<bool> &stop);
    void takeBuild(quint64 id);
    void stopBuild();
    // Drops every fact, person, settlement and text held.
    void forgetAll();
    void readPeople();
    void readSettlements();
    void onChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void onPersonChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    void onSettlementChanged(const StoreKey &key, const StoreValue &value, bool deleted);
    // A change of one of the boxes followed, told to its `set`.
    template <class R>
    void followChange(void (SalesFacts::*set)(const StoreKey &, const R *), const StoreKey &key,
                      const StoreValue &value, bool deleted);
    void set(const StoreKey &key, const AllVente *vente);
    void setPerson(const StoreKey &key, const AllUser *user);
    void setSettlement(const StoreKey &key, const AllReglement *reglement);
    qint32 textIndex(const QString &text);
    // Every text's hash, sorted: those of the kept file and those added since.
    std::vector<TextHash> textHashes() const;
    const PersonIndex &personIndex(PersonField field) const;
    QByteArray tag() const;
    QByteArray encode(const KeptBoxFile::Mark &people, const KeptBoxFile::Mark &settlements) const;
    bool decode(QByteArrayView payload);
    void scheduleWrite();
    void write();

    QPointer<Box> m_box;
    QMetaObject::Connection m_watch;
    Section<Person> m_people;
    Section<Settlement> m_settlements;
    mutable std::array<std::optional<PersonIndex>, 4> m_personIndexes;
    bool m_built = false;
    bool m_pharmacy = false;
    // The first day kept.
    qint32 m_firstDay = 0;
    std::vector<StoreKey> m_keys;
    std::vector<Fact> m_facts;
    std::vector<Split> m_splits;
    Texts m_texts;
    // The texts added in this process by their value; those taken from a
    // kept file (the first m_keptTexts) by their hash.
    QHash<QString, qint32> m_textIndex;
    std::vector<TextHash> m_keptHashes;
    qint32 m_keptTexts = 0;
    quint64 m_version = 0;
    int m_fullReads = 0;
    bool m_tookFile = false;
    QTimer m_writeTimer;
    std::thread m_writer;
    std::unique_ptr<Build> m_build;
    quint64 m_builds = 0;
    QMetaObject::Connection m_boxGone;
};
