#pragma once

#include "shop/pages/caisse/caisse_session.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// What a session card of the list and of the history shows, computed from
// the register records and the sales sorted out once per drawing.
struct SessionCardData {
    bool open = false;
    std::optional<QDateTime> openedAt;
    std::optional<QDateTime> closedAt;
    double fond = 0;
    CaisseSession::CardFigures figures;
    // The closing balance, else the expected balance of an open session,
    // else none.
    std::optional<double> atClosing;
    // Of a session with an opening: what its drawers should hold (the float,
    // what its sales kept, less its expenses); once closed, what was
    // counted less that.
    std::optional<double> expected;
    std::optional<double> gap;

    static SessionCardData compute(const AllCaisse &record, const CaisseSession::Registers &registers,
                                   const CaisseSession::SessionSales &sales);
    // The same from the session's bounds, its open state and its sales.
    static SessionCardData from(const AllCaisse &record, bool open, const CaisseSession::Bounds &bounds,
                                const QList<std::shared_ptr<AllVente>> &sales,
                                const QHash<QString, qint64> &returned = {});
};

namespace SessionCard {

// The card of one session. `person` (the list) is shown at the right of
// the top band; `pointDeVente` (the history), when not "—", under the
// times with a "Voir les détails" link at the bottom. The whole card is
// one tap target; it enters with the card animation (300 ms).
QWidget *build(const SessionCardData &data, const std::optional<QString> &person,
               const std::optional<QString> &pointDeVente, std::function<void()> onTap, QWidget *parent);
// The height a card needs with every line it may show, so that a list of
// them can give each the same row.
int fullHeight(bool withPerson, bool withPointDeVente);

} // namespace SessionCard
