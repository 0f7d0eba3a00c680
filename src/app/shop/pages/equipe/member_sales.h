#pragma once

#include "models/people_records.h"
#include "models/sale_records.h"

#include <QDate>
#include <QList>
#include <memory>

// What a team member sold, as their page shows it. A sale is the member's
// when its author is the member (their own token, or their uid before they
// have one), or when the member is among the sale's credited team
// (`auteurs`). A member made on this device and not yet signed in is
// credited by the salon under their creator's token and their own name.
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
