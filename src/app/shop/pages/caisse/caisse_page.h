#pragma once

#include "shop/pages/caisse/caisse_session.h"

#include <QWidget>

class SessionCardsView;

// "Historique des caisses": every cash-register session of the shop, newest
// first, one card per session made as it scrolls into view; a card opens
// its detail. It follows the box "caisses" (sales alone do not redraw it).
class Caisse : public QWidget
{
    Q_OBJECT
public:
    explicit Caisse(QWidget *parent = nullptr);

    const CaisseSession::CurrentUser &currentUser() const { return m_user; }
    // Makes the cards in view again.
    void redraw();

signals:
    void redrawn();

private:
    void openDetail(const std::shared_ptr<AllCaisse> &record);

    CaisseSession::CurrentUser m_user;
    CaisseSession::UserNames m_names;
    bool m_namesStale = true;
    SessionCardsView *m_view = nullptr;
};
