#pragma once

#include "shop/pages/caisse/caisse_session.h"
#include "shop/pages/caisse/caisse_session_card.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class Box;

// The sales of "allsventes" sorted out for the session cards as SessionSales
// sorts them (by register, else by date; cancelled ones left out), built
// once and then kept current by the box's change events, so that a card
// reads only its own session's sales. One for the whole application; it
// builds itself again when the box is opened anew.
class SessionSalesIndex : public QObject
{
    Q_OBJECT
public:
    static SessionSalesIndex &shared();

    // As SessionSales::of, in box order.
    QList<std::shared_ptr<AllVente>> of(const QString &cid, const std::optional<QDateTime> &start,
                                        const std::optional<QDateTime> &end);
    // Why the sales box could not be read; empty when it could.
    QString error();
    // What the returns of each sale (vid) are worth, read again after a
    // change of the sales or of the returned lines.
    const QHash<QString, qint64> &returned();

private:
    SessionSalesIndex() = default;
    void ensureCurrent();
    void take(const StoreKey &key, const std::shared_ptr<AllVente> &vente);
    void drop(const StoreKey &key);

    struct Placed {
        QString caisse; // the register it names, else empty
        qint64 when = 0; // by date, for those without register
        std::shared_ptr<AllVente> vente;
    };
    QPointer<Box> m_box;
    QPointer<Box> m_returnsBox;
    QString m_error;
    QHash<QString, qint64> m_returned;
    bool m_returnedRead = false;
    QHash<StoreKey, Placed> m_byKey;
    QHash<QString, std::map<StoreKey, std::shared_ptr<AllVente>>> m_byCaisse;
    std::multimap<qint64, StoreKey> m_byDate;
};

// The sessions of "caisses" for a list of cards: one card record per
// session (CaisseSession::oneCardPerSession), newest first by its datec,
// with each session's bounds and open state; built with one pass over the
// box and then changed record by record, each change touching its own
// session only. `passes` chooses the records that may stand for a session
// (the history keeps the user's own); bounds and state read all records.
class SessionList
{
public:
    using Filter = std::function<bool(const AllCaisse &)>;
    explicit SessionList(Filter passes = {});

    void readAll(const QList<std::pair<StoreKey, std::shared_ptr<AllCaisse>>> &records);
    // `record` null: the key was removed.
    void apply(const StoreKey &key, const std::shared_ptr<AllCaisse> &record);

    int count() const { return int(m_order.size()); }
    std::shared_ptr<AllCaisse> card(int index) const;
    SessionCardData data(int index, SessionSalesIndex &sales) const;

private:
    struct Session {
        std::map<StoreKey, std::shared_ptr<AllCaisse>> records; // box order
        std::shared_ptr<AllCaisse> card;
        StoreKey firstKey; // of the first record that passes
        CaisseSession::Bounds bounds;
        bool closed = false;
    };
    void recompute(const QString &cid);
    bool before(const QString &a, const QString &b) const;

    Filter m_passes;
    QHash<QString, Session> m_sessions;
    QHash<StoreKey, QString> m_cidOf;
    std::vector<QString> m_order;
};

class QStackedWidget;
class VirtualCardGrid;

// The cards of a SessionList as the user scrolls, or `empty` when there is
// none. It follows "caisses": each change goes to its session at once, and
// the cards in view are made again on the next turn (redrawn()).
class SessionCardsView : public QWidget
{
    Q_OBJECT
public:
    using CardMaker = std::function<QWidget *(const std::shared_ptr<AllCaisse> &record, const SessionCardData &data,
                                              QWidget *parent)>;
    SessionCardsView(SessionList::Filter passes, int rowHeight, CardMaker makeCard, QWidget *empty,
                     QWidget *parent = nullptr);

    void redraw();
    VirtualCardGrid *grid() const { return m_grid; }

signals:
    void redrawn();

private:
    SessionList m_sessions;
    CardMaker m_makeCard;
    QStackedWidget *m_stack = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    QTimer *m_redraw = nullptr;
};
