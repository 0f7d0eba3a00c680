#pragma once

#include "crm/achat/achat.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace ReceiptChecks {

// The receipt of a recorded sale offers every action of its menu; the menu
// is closed again afterwards.
inline void expectEveryActionOffered(Achat *achat)
{
    ASSERT_TRUE(achat);
    achat->openActionsMenu();
    for (const char *action : {"whatsapp", "imprimer", "facture", "retour", "annulation"}) {
        auto *entry = achat->findChild<QPushButton *>(QStringLiteral("achatMenu_") + action);
        ASSERT_TRUE(entry) << action;
        EXPECT_TRUE(entry->isEnabled()) << action;
    }
    if (auto *menu = achat->findChild<QWidget *>("achatActionsMenu"))
        menu->close();
}

} // namespace ReceiptChecks
