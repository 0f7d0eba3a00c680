// Every screen that totals stored amounts reads them as the shared reader
// does: blanks between the thousands, a decimal point, a sign; a text that is
// no amount counts 0 and leaves a line in the log, so a broken record can be
// found without ever blanking a total.

#include "core/money/money.h"
#include "crm/convention/convention_figures.h"
#include "crm/depense/depense_ledger.h"
#include "crm/iac/iac_stats.h"
#include "dashboard/dashboard_figures.h"
#include "platform/log.h"
#include "shop/pages/admin/console/shop_activity.h"
#include "shop/pages/caisse/caisse_session.h"
#include "shop/pages/caisse/versement_rules.h"
#include "shop/pages/pos/pos_detail_figures.h"
#include "shop/pages/pos/pos_stats.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Reader {
    const char *name;
    std::function<double(const QString &)> read;
    bool whole; // rounds to the franc
};

TEST(StoredAmountReaders, readAsTheSharedReaderAndLogWhatIsNoAmount)
{
    const Reader readers[] = {
        {"convention sales", [](const QString &t) { return double(ConventionText::amountOf(t)); }, true},
        {"expenses", [](const QString &t) { return double(DepenseLedger::amountOf(t)); }, true},
        {"insurer sales", [](const QString &t) { return IacStats::amountOf(t); }, false},
        {"shop activity", [](const QString &t) { return double(ShopActivity::amountOf(t)); }, true},
        {"transfers", [](const QString &t) { return double(VersementRules::amountOf(t)); }, true},
        {"till session", [](const QString &t) { return CaisseSession::parseAmount(t); }, false},
        {"point of sale", [](const QString &t) { return PosDetail::parseAmount(t); }, false},
        {"point of sale statistics", [](const QString &t) { return double(PosStats::parseAmountInt(t)); }, true},
        {"dashboard", [](const QString &t) { return double(DashboardRules::amountOf(t)); }, true},
    };
    // Where readers written apart used to part ways: grouped digits, a
    // fraction, a dot that groups thousands elsewhere but is a decimal
    // point here, a sign, a blank, a word.
    const std::pair<const char *, double> cases[] = {
        {" 1 500 ", 1500}, {"1500.0", 1500}, {"1500.5", 1500.5}, {"1.500", 1.5},
        {"-200", -200},    {"", 0},          {"   ", 0},
    };
    for (const Reader &reader : readers) {
        SCOPED_TRACE(reader.name);
        QStringList lines;
        Log::setSink([&](const QString &line) { lines << line; });
        for (const auto &[text, real] : cases) {
            const double expected = reader.whole ? double(Money::round(real)) : real;
            EXPECT_EQ(reader.read(QString::fromUtf8(text)), expected) << text;
        }
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_EQ(reader.read(QStringLiteral("abc")), 0.0);
        Log::setSink({});
        EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.size() == 1 && lines[0].contains(QStringLiteral("Montant illisible compté 0: \"abc\"")));
    }
}

} // namespace
