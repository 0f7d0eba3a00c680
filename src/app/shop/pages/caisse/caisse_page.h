#pragma once

#include "shop/pages/caisse/caisse_session.h"

#include <QTimer>
#include <QWidget>

class QVBoxLayout;

// "Historique des caisses": every cash-register session of the shop, newest
// first, one card per session; a card opens its detail. It follows the box
// "caisses" (sales alone do not redraw it).
class Caisse : public QWidget
{
    Q_OBJECT
public:
    explicit Caisse(QWidget *parent = nullptr);

    const CaisseSession::CurrentUser &currentUser() const { return m_user; }
    // Draws the cards again from the boxes.
    void redraw();

signals:
    void redrawn();

private:
    void openDetail(const std::shared_ptr<AllCaisse> &record);

    CaisseSession::CurrentUser m_user;
    QVBoxLayout *m_column = nullptr;
    QTimer m_redraw;
};
