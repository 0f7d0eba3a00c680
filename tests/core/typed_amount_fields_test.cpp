// Every field where a user types an amount takes and refuses the same texts:
// blanks between the thousands are taken, anything that is not a whole
// number of francs is refused, and so is an amount beyond what a shop can
// take (above 10 000 000 000 F).

#include "core/money/money.h"
#include "crm/convention/member_detail.h"
#include "crm/depense/depense.h"
#include "product/addcarte/my_bottom_sheet_card.h"
#include "product/forms/my_bottom_sheet.h"
#include "services/sale/cart_line.h"
#include "services/sale/sale_totals.h"
#include "shop/core/caisse_closing.h"
#include "shop/core/caisse_opening.h"
#include "shop/pages/caisse/cashout.h"
#include "vente/addvente/add_vente.h"
#include "vente/editvente/edit_vente_amounts.h"
#include "vente/service_vente/service_vente_state.h"
#include "vente/ventab/vente_tab_state.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Road {
    const char *name;
    // Whether the road takes the text.
    std::function<bool(const QString &)> takes;
    // Whether 0 is an amount there (a received amount, a drawer counted, a price).
    bool zeroTaken;
};

// A check that answers with a message: taken when it says nothing.
std::function<bool(const QString &)> silent(std::function<QString(const QString &)> check)
{
    return [check](const QString &text) { return check(text).isEmpty(); };
}

const std::vector<Road> &roads()
{
    static const std::vector<Road> all = {
        {"counter received amount", silent([](const QString &t) {
             return SaleTotals::validateMontantRecu(t, SaleTotals::EmptyWording::MontantRequis);
         }),
         true},
        {"counter reduction",
         silent([](const QString &t) { return SaleTotals::validateReduction(t, 20'000'000'000LL); }), true},
        {"service sale received amount", silent(montantRecuError), true},
        {"table tab received amount", silent(VenteTabState::validateRecu), true},
        {"sale editor received amount", silent(EditVenteAmounts::validateRecu), true},
        {"add-vente received amount",
         [](const QString &t) { return Money::readTyped(t, Money::Typed::ZeroAllowed).has_value(); }, true},
        {"cart line price", silent([](const QString &t) { return CartLine::validatePrice(t, QStringLiteral("0")); }),
         true},
        {"product price", MyBottomSheet::isValidPrice, true},
        {"menu card price", MyBottomSheetCard::isValidPrice, true},
        {"register opening fund", silent(CaisseOpening::validateFond), true},
        {"register closing field", [](const QString &t) { return CaisseClosing::cleanAmount(t).has_value(); }, true},
        {"expense", [](const QString &t) { return Depense::readEntryAmount(t).has_value(); }, false},
        {"credit settlement", [](const QString &t) { return Money::readTyped(t, Money::Typed::Positive).has_value(); },
         false},
        {"member settlement", silent(MemberDetail::checkAmount), false},
        {"supplier debt payment",
         [](const QString &t) { return Money::readTyped(t, Money::Typed::Positive).has_value(); }, false},
        {"cash-out", silent(Cashout::checkAmount), false},
    };
    return all;
}

} // namespace

TEST(TypedAmountFields, everyFieldTakesAndRefusesTheSameTexts)
{
    struct Case {
        const char *typed;
        bool taken;
    };
    const Case cases[] = {
        {"1500", true},          {"1 500", true},         {" 12 500 ", true},     {"+20", true},
        {"10000000000", true},   {"10000000001", false},  {"999999999999", false}, {"99999999999999999999999", false},
        {"abc", false},          {"12a", false},          {"12.5", false},        {"12,5", false},
        {"1.500", false},        {"-5", false},           {"1e3", false},         {"nan", false},
    };
    for (const Road &road : roads()) {
        SCOPED_TRACE(road.name);
        for (const Case &c : cases)
            EXPECT_EQ(road.takes(QString::fromUtf8(c.typed)), c.taken) << c.typed;
        EXPECT_EQ(road.takes(QStringLiteral("0")), road.zeroTaken);
        EXPECT_EQ(road.takes(QStringLiteral("000")), road.zeroTaken);
    }
}

// Fields that name their refusal say "Montant invalide" for a text that is
// not an amount and for one beyond the bound.
TEST(TypedAmountFields, refusalsSayMontantInvalide)
{
    const std::vector<std::pair<const char *, std::function<QString(const QString &)>>> checks = {
        {"counter received amount",
         [](const QString &t) { return SaleTotals::validateMontantRecu(t, SaleTotals::EmptyWording::MontantRequis); }},
        {"counter reduction", [](const QString &t) { return SaleTotals::validateReduction(t, 20'000'000'000LL); }},
        {"service sale received amount", montantRecuError},
        {"table tab received amount", VenteTabState::validateRecu},
        {"sale editor received amount", EditVenteAmounts::validateRecu},
        {"member settlement", MemberDetail::checkAmount},
        {"cash-out", Cashout::checkAmount},
    };
    for (const auto &[name, check] : checks) {
        SCOPED_TRACE(name);
        for (const char *typed : {"abc", "12.5", "999999999999"})
            EXPECT_EQ(check(QString::fromUtf8(typed)), QStringLiteral("Montant invalide")) << typed;
    }
}
