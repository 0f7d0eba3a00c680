#pragma once

#include "shop/pages/caisse/caisse_session.h"

#include <QWidget>

class SessionCardsView;

// "Historique de mes caisses": the signed-in user's cash-register sessions,
// newest first, with the point of sale on each card, the cards made as they
// scroll into view; a card opens its detail. It follows the box "caisses".
class CaisseHistoriquePage : public QWidget
{
    Q_OBJECT
public:
    explicit CaisseHistoriquePage(QWidget *parent = nullptr);

    // The records of the signed-in user (all of them while no id is known).
    static QList<std::shared_ptr<AllCaisse>> filterCaissesByUser(const QList<std::shared_ptr<AllCaisse>> &records,
                                                                 const std::optional<QString> &userId,
                                                                 const std::optional<QString> &token);
    // The name of a point of sale, or "—".
    static QString pointDeVenteName(const std::optional<QString> &id);

    void redraw();

signals:
    void redrawn();

private:
    void openDetail(const std::shared_ptr<AllCaisse> &record);

    std::optional<QString> m_userId;
    std::optional<QString> m_token;
    SessionCardsView *m_view = nullptr;
};
