#pragma once

#include "models/people_records.h"
#include "models/sale_records.h"

#include <QDate>
#include <QList>
#include <memory>

// What a team member sold, as their page shows it. A sale credited to a
// team (`auteurs`) is the member's when the member is in it: by their uid
// for a member the salon credited before they had a token of their own, else
// by their token (sales recorded before the uid was kept: their creator's
// token and their own name). A sale without a team is the member's when its
// author is the member (their own token, or their uid before they have one).
// Expenses and cancelled sales are not sales.
namespace MemberSales {

struct Figures {
    int count = 0;
    double today = 0;
    double month = 0;
    double total = 0;
};

bool isMembers(const AllUser &member, const AllVente &sale);
Figures of(const AllUser &member, const QList<std::shared_ptr<AllVente>> &sales, const QDate &today);

} // namespace MemberSales
